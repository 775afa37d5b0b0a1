// Printing of a window: its print info record (window property
// ('OvPr', 'pIwp')), the page-setup and print sheets, and the print loop
// that draws each page through the window's drawPage procedure.
//
//   DoPageSetup -> SetupPageFormatForPrinting -> sheet -> PageSetupDoneProc
//   DoPrint -> SetupPageFormatForPrinting -> settings -> sheet
//           -> PrintDialogDoneProc -> DoPrintLoop -> drawPage per page
//
// Main thread only.
#pragma once

#include "platform/carbon/printing/Printing.h"
#include "platform/carbon/windows/MacWindows.h"

struct PrintInfo;
// Draws one page (numbered from 1) into the current port.
typedef OSStatus (*PrintDrawPageProc)(PrintInfo* info, UInt32 page);

struct PrintInfo {
    WindowRef window;              // the window that prints
    PMPrintSession session;        // while a dialog or job runs, else null
    PMPageFormat pageFormat;       // kept between jobs; null until the first set-up
    PMPrintSettings printSettings; // the current job's, else null
    PMSheetDoneUPP pageSetupDone;  // sheet-done procedure of the page-setup sheet
    PMSheetDoneUPP printDialogDone;// sheet-done procedure of the print sheet
    PrintDrawPageProc drawPage;    // draws one page
};

// The largest square resolution of the current printer found by the last
// MaxPrintResolution, dots per inch; 0 until one is found.
extern int32_t gMaxDPI;

// The window property tag of the record.
constexpr OSType kPrintInfoTag = OVFourCC('p', 'I', 'w', 'p');

// -108 when the record cannot be allocated; a failed property store frees it.
OSStatus CreatePrintInfoForWindow(WindowRef window, PrintDrawPageProc drawPage, PMSheetDoneUPP pageSetupDone,
                                  PMSheetDoneUPP printDialogDone);
OSStatus DisposePrintInfoForWindow(WindowRef window);
PrintInfo* GetPrintInfo(WindowRef window);  // null when the window has none

OSStatus SetupPageFormatForPrinting(PrintInfo* info);
OSStatus DoPageSetup(WindowRef window);
OSStatus DoPrint(WindowRef window);
void PageSetupDoneProc(PMPrintSession session, WindowRef window, Boolean accepted);
void PrintDialogDoneProc(PMPrintSession session, WindowRef window, Boolean accepted);
// Sets the printer's best square resolution and reads the rectangles; 1.
UInt32 PagesInDoc(PrintInfo* info);
OSStatus MaxPrintResolution(PMPrintSession session, PMPageFormat pageFormat);
OSStatus DoPrintLoop(PrintInfo* info);
// Shows "Error format" with the status in a stop alert, except for 0 and
// 128 (cancelled); a missing printer gets its own note. Returns 0.
OSStatus PostPrintingError(OSStatus status);

// Where an image of imageWidth x imageHeight goes in a port of portWidth x
// portHeight: centred at its own size when it fits, else scaled down with
// its aspect kept to the side that overflows (both sides: the one that
// needs the larger reduction) and centred along the other.
Rect PlacePrintedImage(int imageWidth, int imageHeight, int portWidth, int portHeight);
