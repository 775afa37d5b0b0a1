// Multilingual Text Engine stand-in: a read-mostly text object that holds
// UTF-16 text, a selection and a scroll position, finds text, copies to the
// scrap and draws itself into its frame of the window's canvas.
//
//   [x] TXNInitTextension, TXNTerminateTextension
//   [x] TXNNewObject (window and frame), TXNDeleteObject, TXNSetFrameBounds,
//       TXNAttachObjectToWindow, TXNActivate, TXNFocus,
//       TXNSetTXNObjectControls (kTXNNoUserIOTag), TXNSetTypeAttributes
//       (font name and size, whole text)
//   [x] TXNSetData ('TEXT' as Mac Roman, 'utxt' as UTF-16) over an offset
//       range (kTXNStartOffset .. kTXNEndOffset replaces everything;
//       kTXNEndOffset twice appends), TXNDataSize, OVTXNCopyText
//   [x] TXNFind in UTF-16 with kTXNIgnoreCaseMask, TXNSetSelection,
//       TXNGetSelection, TXNSelectAll, TXNIsSelectionEmpty,
//       TXNShowSelection (scrolls the selection into view), TXNCopy
//       ('utxt' and 'TEXT' on the scrap)
//   [x] TXNDraw: white frame, text lines in the object's font, selection
//       highlighted; TXNUpdate and TXNForceUpdate draw into the window
//   [x] TXNPageSetup, TXNPrint: the whole text through the Printing Manager
//   [ ] editing by the user, word wrap on screen, styles on ranges,
//       embedded objects, printing the selection only
//
// Differences from the Mac behaviour:
//   - Offsets count UTF-16 units, as on the Mac; on screen lines break only
//     at LF.
//   - Printing uses the printer's best square resolution (72 dpi when it
//     has none): the text is set in the object's font at its size in points
//     at that resolution, lines longer than the page rectangle's width wrap
//     (after the last space that fits, else at the last character that
//     fits), and each page holds as many whole lines as the page
//     rectangle's height allows, so no line is ever cut across pages. A
//     final LF starts no line of its own; an empty text prints one blank
//     page. The dialogs are modal (no sheets) and answered as every print
//     dialog is (Printing.h); the object keeps its page format between
//     jobs. A cancelled dialog gives kPMCancel; without lp or a printer,
//     TXNPrint gives kPMNoDefaultPrinter before any dialog. Neither reports
//     anything itself.
//   - Scrolling is vertical, by whole lines; the scroll bars are not drawn.
//   - A find that meets no match answers noErr with both offsets
//     kTXNUseCurrentSelection, as MLTE does.
//
// Main thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/carbon/qd/QDCanvas.h"
#include "platform/carbon/windows/MacWindows.h"

typedef UInt32 ItemCount;
typedef UInt32 ByteCount;
typedef struct OpaqueTXNObject* TXNObject;
typedef UInt32 TXNFrameID;
typedef UInt32 TXNOffset;
typedef OSType TXNDataType;
typedef UInt32 TXNFrameOptions;
typedef UInt32 TXNMatchOptions;
typedef OSType TXNTypeRunAttributes;
typedef OSType TXNControlTag;

enum : TXNOffset {
  kTXNStartOffset = 0,
  kTXNEndOffset = 0x7FFFFFFF,
  kTXNUseCurrentSelection = 0xFFFFFFFF
};
enum : TXNDataType {
  kTXNTextData = OVFourCC('T', 'E', 'X', 'T'),
  kTXNUnicodeTextData = OVFourCC('u', 't', 'x', 't')
};
enum : TXNMatchOptions { kTXNIgnoreCaseMask = 1 };
enum : TXNFrameOptions {
  kTXNShowWindowMask = 1u << 28,
  kTXNWantHScrollBarMask = 1u << 2,
  kTXNWantVScrollBarMask = 1u << 3,
  kTXNDrawGrowIconMask = 1u << 0
};
enum : TXNTypeRunAttributes {
  kTXNQDFontNameAttribute = OVFourCC('f', 'n', 't', 'n'),
  kTXNQDFontSizeAttribute = OVFourCC('s', 'i', 'z', 'e')
};
enum : TXNControlTag { kTXNNoUserIOTag = OVFourCC('n', 'u', 'i', 'o') };
enum : OSStatus {
  kTXNInvalidRunIndex = -6002,
  kTXNNoMatchErr = -22000,  // not returned by TXNFind; kept for callers that map a miss
  kTXNIllegalToCrossDataBoundariesErr = -6000,
  kTXNInvalidFrameIDErr = -6001
};

// One type attribute: a font name (C string, data.dataPtr) or a size in
// points (data.dataValue, whole points).
struct TXNTypeAttributes {
  TXNTypeRunAttributes tag;
  ByteCount size;
  union {
    UInt32 dataValue;
    const void* dataPtr;
  } data;
};

// The text to find: UTF-16 units.
struct TXNMatchTextRecord {
  const void* iTextPtr;
  SInt32 iTextToMatchLength;  // bytes
  UInt32 iTextEncoding;       // unused: the text is UTF-16
};

OSStatus TXNInitTextension(const void* defaultFonts, ItemCount countDefaultFonts, UInt32 options);
void TXNTerminateTextension();

// A text object of the window drawn in `frame` (window content
// coordinates). fileSpec must be null: objects start empty.
OSStatus TXNNewObject(const void* fileSpec, WindowRef window, const Rect* frame, TXNFrameOptions frameOptions,
                      UInt32 frameType, OSType fileType, UInt32 permanentEncoding, TXNObject* object,
                      TXNFrameID* frameID, void* refCon);
void TXNDeleteObject(TXNObject object);  // null accepted
OSStatus TXNAttachObjectToWindow(TXNObject object, WindowRef window, Boolean isActualWindow);
void TXNSetFrameBounds(TXNObject object, SInt32 top, SInt32 left, SInt32 bottom, SInt32 right, TXNFrameID frameID);
OSStatus TXNActivate(TXNObject object, TXNFrameID frameID, Boolean scrollBarsActive);
void TXNFocus(TXNObject object, Boolean becomingFocused);
OSStatus TXNSetTXNObjectControls(TXNObject object, Boolean clearAll, ItemCount count, const TXNControlTag tags[],
                                 const UInt32 values[]);
OSStatus TXNSetTypeAttributes(TXNObject object, ItemCount count, const TXNTypeAttributes attributes[],
                              TXNOffset start, TXNOffset end);

// Replaces the units start .. end (clamped to the text) with the data;
// the selection becomes an insertion point after it.
OSStatus TXNSetData(TXNObject object, TXNDataType type, const void* data, ByteCount size, TXNOffset start,
                    TXNOffset end);
ByteCount TXNDataSize(TXNObject object);  // bytes of the text as UTF-16
std::string OVTXNCopyText(TXNObject object);  // the whole text, UTF-8

OSStatus TXNFind(TXNObject object, const TXNMatchTextRecord* match, TXNDataType type, TXNMatchOptions options,
                 TXNOffset start, TXNOffset end, void* findProc, SInt32 refCon, TXNOffset* foundStart,
                 TXNOffset* foundEnd);
OSStatus TXNSetSelection(TXNObject object, TXNOffset start, TXNOffset end);
void TXNGetSelection(TXNObject object, TXNOffset* start, TXNOffset* end);
void TXNSelectAll(TXNObject object);
Boolean TXNIsSelectionEmpty(TXNObject object);
// Scrolls so that the selection's start (or end) line is visible.
void TXNShowSelection(TXNObject object, Boolean showEnd);
// The first line shown (0 at the top).
SInt32 OVTXNTopLine(TXNObject object);
// Puts the selection on the scrap ('utxt' and 'TEXT' in Mac Roman).
OSStatus TXNCopy(TXNObject object);

// Page setup for the object's page format (made on first use, kept until
// the object is deleted). noErr when accepted, kPMCancel when cancelled, or
// the Printing Manager's failure.
OSStatus TXNPageSetup(TXNObject object);
// Prints the whole text: lays it out for the printer, offers the page range
// 1 .. pages in the print dialog (the job is named after the window's
// title) and prints the chosen pages. noErr once lp has the job, kPMCancel
// when the dialog was cancelled (nothing printed), kPMNoDefaultPrinter
// without lp or a printer (no dialog shown), or the job's failure.
OSStatus TXNPrint(TXNObject object);

// Draws into `port` (null: the window's canvas) within the frame.
void TXNDraw(TXNObject object, GWorldPtr port);
void TXNUpdate(TXNObject object);
void TXNForceUpdate(TXNObject object);
