// Printing Manager stand-in: sessions, page formats, print settings, the
// printer's resolutions, page-setup and print dialogs as sheets, and jobs
// whose pages are drawn into RGBA canvases and printed through CUPS.
//
//   [x] PMCreateSession, PMCreatePageFormat, PMCreatePrintSettings,
//       PMRetain, PMRelease
//   [x] PMSessionDefaultPageFormat, PMSessionValidatePageFormat,
//       PMSessionDefaultPrintSettings, PMSetJobNameCFString,
//       PMSetPageRange, PMGet/SetFirstPage, PMGet/SetLastPage
//   [x] PMSessionGetCurrentPrinter, PMPrinterGetName,
//       PMPrinterGetPrinterResolutionCount,
//       PMPrinterGetIndexedPrinterResolution, PMSetResolution, PMGetResolution,
//       PMGetAdjustedPaperRect, PMGetAdjustedPageRect
//   [x] PMSessionUseSheets, PMSessionPageSetupDialog, PMSessionPrintDialog
//       (answered by the dialog script in tests, by the presenter on screen)
//   [x] PMGetOrientation, PMSetOrientation; the paper by name
//       (OVPaperNames, OVGetPageFormatPaper, OVSetPageFormatPaper)
//   [x] PMSessionBeginDocument, PMSessionBeginPage,
//       PMSessionGetGraphicsContext (a QuickDraw canvas), PMSessionEndPage,
//       PMSessionEndDocument, PMSessionError, PMSessionSetError
//   [x] OVSetBestSquareResolution, OVPrintPages: the printer's best square
//       resolution and the print loop, shared by every printing caller
//   [ ] several copies, collation, scaling, custom paper sizes,
//       Core Graphics contexts
//
// Differences from the Mac behaviour:
//   - Printers come from CUPS: the names from `lpstat -e`, the default from
//     `lpstat -d` (else the first name), resolutions and paper from
//     `lpoptions -p <printer> -l` ("Resolution" choices, 300 dpi when none;
//     the default "PageSize", A4 when none). Without `lp`, `lpstat` or a
//     printer, PMSessionGetCurrentPrinter and PMSessionBeginDocument give
//     kPMNoDefaultPrinter.
//   - A job is a PDF of page images (PDFWriter.h): every page's canvas
//     covers the page rectangle at the page format's resolution (white at
//     the start of the page). PMSessionEndDocument writes the PDF into a new
//     0700 folder, hands it to `lp -d <printer> -t <job name> -- <file>`
//     (started without a shell), waits for lp and removes the file.
//   - Sheets do not wait: the dialog is answered before the dialog call
//     returns and the sheet-done procedure runs then.
//   - Dialogs are answered by the script (OVPushPrintDialogAnswer), else by
//     the presenter (OVSetPrintDialogPresenter), whose window a person
//     answers; with neither they are cancelled (nothing reaches a real
//     printer from an unattended run) and a line on standard error says so.
//   - Paper comes from a small table (A4, Letter, Legal, A3, A5); the
//     printer's default "PageSize" is the default paper.
//
// Main thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/carbon/qd/QDCanvas.h"
#include "platform/carbon/windows/MacWindows.h"
#include "platform/cf/CFString.h"

typedef struct OpaquePMPrintSession* PMPrintSession;
typedef struct OpaquePMPageFormat* PMPageFormat;
typedef struct OpaquePMPrintSettings* PMPrintSettings;
typedef struct OpaquePMPrinter* PMPrinter;
typedef void* PMObject;

struct PMResolution {
  double hRes;  // dots per inch
  double vRes;
};

struct PMRect {
  double top, left, bottom, right;
};

typedef void (*PMSheetDoneProcPtr)(PMPrintSession session, WindowRef window, Boolean accepted);
typedef PMSheetDoneProcPtr PMSheetDoneUPP;

enum : OSStatus {
  kPMCancel = 128,  // the user cancelled (never reported to the user)
  kPMGeneralError = -30870,
  kPMOutOfScope = -30871,        // a call out of its order (a page outside a document)
  kPMNoDefaultPrinter = -30872,  // no lp, no lpstat or no printer
  kPMNoSuchEntry = -30874,       // an index with no entry
  kPMInvalidPrintSettings = -30875,
  kPMInvalidPageFormat = -30876,
  kPMValueOutOfRange = -30877
};
enum : UInt32 { kPMPrintAllPages = 0xFFFFFFFFu };
typedef UInt16 PMOrientation;
enum : PMOrientation { kPMPortrait = 1, kPMLandscape = 2 };

#define kPMGraphicsContextQuickDraw CFSTR("com.apple.graphicscontext.quickdraw")

// Objects. Each create gives a reference count of 1; PMRelease frees at 0.
OSStatus PMCreateSession(PMPrintSession* session);
OSStatus PMCreatePageFormat(PMPageFormat* format);
OSStatus PMCreatePrintSettings(PMPrintSettings* settings);
OSStatus PMRetain(PMObject object);
OSStatus PMRelease(PMObject object);  // null accepted

// Page formats: paper and page rectangles in points (1/72 inch) from the
// printer's paper; resolution 72 dpi until set.
OSStatus PMSessionDefaultPageFormat(PMPrintSession session, PMPageFormat format);
OSStatus PMSessionValidatePageFormat(PMPrintSession session, PMPageFormat format, Boolean* changed);
OSStatus PMSetResolution(PMPageFormat format, const PMResolution* resolution);
OSStatus PMGetResolution(PMPageFormat format, PMResolution* resolution);
// Portrait until set; landscape turns the paper and the page a quarter turn.
OSStatus PMGetOrientation(PMPageFormat format, PMOrientation* orientation);
OSStatus PMSetOrientation(PMPageFormat format, PMOrientation orientation, Boolean lock);
// The papers a page format may take, by name, in the order a dialog lists them.
std::vector<std::string> OVPaperNames();
// The name of the format's paper ("" before the format is filled).
std::string OVGetPageFormatPaper(PMPageFormat format);
// Gives the format the named paper; kPMValueOutOfRange for a name not in
// OVPaperNames.
OSStatus OVSetPageFormatPaper(PMPageFormat format, const std::string& name);
// The rectangles in drawing units (points times resolution / 72), of the
// paper as the orientation turns it. The
// paper rectangle is relative to the page's top left, so it starts negative.
OSStatus PMGetAdjustedPaperRect(PMPageFormat format, PMRect* rect);
OSStatus PMGetAdjustedPageRect(PMPageFormat format, PMRect* rect);

// Print settings.
OSStatus PMSessionDefaultPrintSettings(PMPrintSession session, PMPrintSettings settings);
OSStatus PMSetJobNameCFString(PMPrintSettings settings, CFStringRef name);
OSStatus PMSetPageRange(PMPrintSettings settings, UInt32 minPage, UInt32 maxPage);
OSStatus PMGetFirstPage(PMPrintSettings settings, UInt32* first);
OSStatus PMGetLastPage(PMPrintSettings settings, UInt32* last);
OSStatus PMSetFirstPage(PMPrintSettings settings, UInt32 first, Boolean lock);
OSStatus PMSetLastPage(PMPrintSettings settings, UInt32 last, Boolean lock);

// Printers.
OSStatus PMSessionGetCurrentPrinter(PMPrintSession session, PMPrinter* printer);
CFStringRef PMPrinterGetName(PMPrinter printer);  // not retained
OSStatus PMPrinterGetPrinterResolutionCount(PMPrinter printer, UInt32* count);
// index from 1
OSStatus PMPrinterGetIndexedPrinterResolution(PMPrinter printer, UInt32 index, PMResolution* resolution);

// Dialogs.
OSStatus PMSessionUseSheets(PMPrintSession session, WindowRef window, PMSheetDoneUPP done);
OSStatus PMSessionPageSetupDialog(PMPrintSession session, PMPageFormat format, Boolean* accepted);
OSStatus PMSessionPrintDialog(PMPrintSession session, PMPrintSettings settings, PMPageFormat format,
                              Boolean* accepted);

// Jobs.
OSStatus PMSessionBeginDocument(PMPrintSession session, PMPrintSettings settings, PMPageFormat format);
OSStatus PMSessionBeginPage(PMPrintSession session, PMPageFormat format, const PMRect* pageFrame);
// The page's canvas (a GWorldPtr) for kPMGraphicsContextQuickDraw.
OSStatus PMSessionGetGraphicsContext(PMPrintSession session, CFStringRef graphicsContext, void** context);
OSStatus PMSessionEndPage(PMPrintSession session);
OSStatus PMSessionEndDocument(PMPrintSession session);
OSStatus PMSessionError(PMPrintSession session);
OSStatus PMSessionSetError(PMPrintSession session, OSStatus error);

// ------------------------------------------------------- shared print steps
// Sets the current printer's largest resolution whose horizontal and
// vertical values are equal on the page format and returns it in *best
// ({0, 0} and the format unchanged when the printer has none). The first
// failing call's status.
OSStatus OVSetBestSquareResolution(PMPrintSession session, PMPageFormat format, PMResolution* best);

// Draws page `page` (from 1) into the current port, which is the page's
// canvas: the page rectangle at the format's resolution, white at the start.
typedef OSStatus (*OVDrawPrintedPageProc)(void* refCon, UInt32 page);

// The print loop of an accepted print dialog: limits the settings' last
// page to `pages` (and stores first and last back), begins the document,
// draws each page from first to last while nothing has failed, and ends the
// document, which sends the job; a failed page sends nothing. The first
// failure, else the session's error. The session and settings stay the
// caller's to release.
OSStatus OVPrintPages(PMPrintSession session, PMPrintSettings settings, PMPageFormat format, UInt32 pages,
                      OVDrawPrintedPageProc drawPage, void* refCon);

// ------------------------------------------------------------- presenter
// A dialog being shown: what it is for and what it changes.
struct OVPrintDialogRecord {
  OSType kind;               // 'page' or 'prnt'
  WindowRef window;          // the window it is a sheet of, or null
  PMPrintSession session;
  PMPageFormat format;       // the page setup dialog changes it when accepted
  PMPrintSettings settings;  // the print dialog's; null for page setup
};
// Shows the dialog to a person and returns true when it is accepted
// (OK, Print). It changes the format only when accepted.
typedef bool (*OVPrintDialogPresenter)(const OVPrintDialogRecord& record);
void OVSetPrintDialogPresenter(OVPrintDialogPresenter presenter);
// The name of the session's current printer ("" when there is none).
std::string OVCurrentPrinterName(PMPrintSession session);
// The job name of the settings.
std::string OVPrintSettingsJobName(PMPrintSettings settings);

// ---------------------------------------------------------------- testing
// Answers for the next dialogs, in order (true: OK or Print).
void OVPushPrintDialogAnswer(bool accept);
// Dialogs shown since the last clear: 'page' or 'prnt' each.
std::vector<OSType> OVPrintDialogsShown();
// The page range the last print dialog offered (0 and 0 before any).
void OVLastPrintDialogPageRange(UInt32* minPage, UInt32* maxPage);
void OVClearPrintDialogs();
