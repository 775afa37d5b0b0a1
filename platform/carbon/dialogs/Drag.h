// The Drag Manager: drags of typed data (flavors) from one control to
// another receiver in this process.
//
// [x] NewDrag, DisposeDrag, AddDragItemFlavor (data now, or promised and
//     supplied by the send procedure when a receiver asks), SetDragSendProc,
//     CountDragItems, GetDragItemReferenceNumber, GetFlavorDataSize,
//     GetFlavorData
// [x] TrackDrag hands the drag to the receiver a test or the presenter
//     installed (OVSetDragReceiver); the outline is recorded
// [x] tracking as the drag moves (OVTrackDragAt): enter, within and leave
//     reach the control or window under the pointer; GetDragAttributes
//     (has left the sender's window), GetDragMouse
// [x] SetDragImage (a copy of the pixels; the presenter shows it under the
//     pointer while the drag is tracked), OVGetDragImage
// [ ] drags to other applications, the Finder, clippings
// Differences from the Mac behaviour:
// - The outline is a rectangle (global coordinates), not a region.
// - The image mask region must be null (the whole image); the translucency
//   flags are kept but the presenter draws the image opaque.
// - Without a receiver the drag is not accepted (dragNotAcceptedErr).
// - There are no window tracking handlers (InstallTrackingHandler): a window
//   hears a drag through the control events below, sent to it where no
//   control lies and passed on to it by the controls that do not take them.
#pragma once

#include <vector>

#include "platform/carbon/events/CarbonEvents.h"
#include "platform/carbon/qd/QDCanvas.h"

typedef struct OpaqueDragRef* DragRef;
typedef UInt32 DragItemRef;
typedef FourCharCode FlavorType;
typedef UInt32 FlavorFlags;

constexpr OSStatus badDragRefErr = -1850;
constexpr OSStatus badDragItemErr = -1851;
constexpr OSStatus badDragFlavorErr = -1852;
constexpr OSStatus duplicateFlavorErr = -1853;
constexpr OSStatus cantGetFlavorErr = -1854;
constexpr OSStatus dragNotAcceptedErr = -1857;

// Supplies promised data: calls SetDragItemFlavorData, or returns an error.
typedef OSErr (*DragSendDataProcPtr)(FlavorType type, void* refCon, DragItemRef item, DragRef drag);
typedef DragSendDataProcPtr DragSendDataUPP;
inline DragSendDataUPP NewDragSendDataUPP(DragSendDataProcPtr p) { return p; }
inline void DisposeDragSendDataUPP(DragSendDataUPP) {}

OSErr NewDrag(DragRef* drag);
OSErr DisposeDrag(DragRef drag);
// data null promises the flavor (the send procedure supplies it on demand).
OSErr AddDragItemFlavor(DragRef drag, DragItemRef item, FlavorType type, const void* data, Size size,
                        FlavorFlags flags);
OSErr SetDragItemFlavorData(DragRef drag, DragItemRef item, FlavorType type, const void* data, Size size,
                            UInt32 offset);
OSErr SetDragSendProc(DragRef drag, DragSendDataUPP proc, void* refCon);
OSErr CountDragItems(DragRef drag, UInt16* count);
OSErr GetDragItemReferenceNumber(DragRef drag, UInt16 index, DragItemRef* item);
OSErr GetFlavorDataSize(DragRef drag, DragItemRef item, FlavorType type, Size* size);
// Copies at most *size bytes from offset; *size becomes the bytes copied.
OSErr GetFlavorData(DragRef drag, DragItemRef item, FlavorType type, void* buffer, Size* size, UInt32 offset);
// Runs the drag: the installed receiver decides (noErr: dropped).
OSErr TrackDrag(DragRef drag, const EventRecord* event, const Rect* outline);

// The image that follows the pointer: the pixels of `imagePixMap` within its
// bounds are copied (the caller may dispose of it afterwards), placed with
// their top-left at `imageOffsetPt` from the mouse. paramErr for a null or
// empty pixel map or a mask region.
typedef struct OVRegion** RgnHandle;  // regions are not modelled: always null here
typedef UInt32 DragImageFlags;
enum : DragImageFlags {
  kDragStandardTranslucency = 0,
  kDragDarkTranslucency = 1,
  kDragDarkerTranslucency = 2,
  kDragOpaqueTranslucency = 3
};
OSErr SetDragImage(DragRef drag, PixMapHandle imagePixMap, RgnHandle imageRgn, Point imageOffsetPt,
                   DragImageFlags flags);
// A drag's image: RGBA pixels in the platform's pixel contract (top row
// first, rowBytes = width * 4), owned by the record.
struct OVDragImage {
  std::vector<UInt8> rgba;
  int width = 0;
  int height = 0;
  Point offset = {0, 0};  // of the top-left from the mouse (v, h)
  DragImageFlags flags = kDragStandardTranslucency;
};
// false when the drag is not live or has no image.
bool OVGetDragImage(DragRef drag, OVDragImage* image);

// The receiver of drags (a test's or the presenter's); null for none.
typedef OSErr (*OVDragReceiver)(DragRef drag, const Rect& outline);
void OVSetDragReceiver(OVDragReceiver receiver);

// Where a drag is, as the pointer moves over our windows (the presenter's
// receiver calls these; a test calls them itself):
// - OVTrackDragAt: {'cntl', kEventControlDragEnter} to the control under
//   the point of the frontmost visible window there, or to that window
//   where no control lies, when it is not the one the drag was over;
//   {'cntl', kEventControlDragLeave} to the one it was over before; and
//   {'cntl', kEventControlDragWithin} while it stays over the same one.
// - OVDropDragAt, the drop: the one the drag was over hears the leave
//   first; then {'cntl', kEventControlDragReceive} goes to the control or
//   window under the point (its window and the application may take it
//   when the control does not). noErr when taken, else dragNotAcceptedErr.
// Each event carries kEventParamDragRef (typeDragRef) and
// kEventParamMouseLocation (global). A drag that ends without a drop
// (TrackDrag returns) sends the leave still owed.
enum : EventKind {
  kEventControlDragEnter = 18,
  kEventControlDragWithin = 19,
  kEventControlDragLeave = 20,
  kEventControlDragReceive = 21
};
enum : EventParamName { kEventParamDragRef = 'drag' };
enum : EventParamType { typeDragRef = 'drag' };
OSErr OVTrackDragAt(DragRef drag, Point global);
OSErr OVDropDragAt(DragRef drag, Point global);

// The window the drag started in is the one under the TrackDrag event's
// point; once the pointer is seen outside it (tracked or dropped), the drag
// has left it for good. A drag tracked without an event has no sender
// window and counts as having left it.
typedef UInt32 DragAttributes;
enum : DragAttributes { kDragHasLeftSenderWindow = 1 };
OSErr GetDragAttributes(DragRef drag, DragAttributes* flags);
// The last point the drag was tracked or dropped at, before that the
// TrackDrag event's point (global; both arguments get it, either may be
// null).
OSErr GetDragMouse(DragRef drag, Point* mouse, Point* globalPinnedMouse);

// What a window's drag tracking procedure is told (the sheet's handler
// takes these from the control events above).
typedef SInt16 DragTrackingMessage;
enum : DragTrackingMessage { kDragTrackingEnterWindow = 2, kDragTrackingInWindow = 3, kDragTrackingLeaveWindow = 4 };
