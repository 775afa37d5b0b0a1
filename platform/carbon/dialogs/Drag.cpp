// The in-process Drag Manager model.
#include "platform/carbon/dialogs/Drag.h"

#include <cstring>
#include <map>
#include <set>

#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/controls/ControlsInternal.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/windows/MacWindows.h"

// Keeps a drag's typed data and reports its progress to the windows and controls under the
// pointer. A sender creates a drag, adds flavors, optionally an image and a send procedure, and
// calls TrackDrag, which blocks in the installed receiver. The receiver moves the drag with
// OVTrackDragAt and ends it with OVDropDragAt; both find the target under the point and send it
// control events, whose handlers read the data back through GetFlavorData. The last target is
// remembered in the record so that enter and leave stay paired, and handles are checked against a
// process-wide set of live drags.
struct OpaqueDragRef {
  struct Flavor {
    std::vector<UInt8> data;
    bool promised;
  };
  std::vector<DragItemRef> items;  // in the order first added
  std::map<std::pair<DragItemRef, FlavorType>, Flavor> flavors;
  DragSendDataUPP sendProc = nullptr;
  void* sendRefCon = nullptr;
  OVDragImage image;  // width 0 until SetDragImage
  // Tracking, reset by TrackDrag:
  WindowRef sender = nullptr;       // the window the drag started in; null when unknown
  DragAttributes attributes = 0;    // kDragHasLeftSenderWindow once the pointer left it
  Point mouse = {0, 0};             // the last point tracked or dropped at (global)
  WindowRef overWindow = nullptr;   // what heard the last enter or within: the window,
  ControlRef overControl = nullptr; // and its control (null: the window itself)
};

namespace {
std::set<DragRef>& liveDrags() {
  static std::set<DragRef> live;
  return live;
}
OVDragReceiver gReceiver = nullptr;

// Looks up the pointer value without reading through it, so a null or disposed handle can be
// refused before its record is touched.
bool live(DragRef drag) { return drag && liveDrags().count(drag); }
}  // namespace

OSErr NewDrag(DragRef* drag) {
  if (!drag) return paramErr;
  *drag = new OpaqueDragRef;
  liveDrags().insert(*drag);
  return noErr;
}

OSErr DisposeDrag(DragRef drag) {
  if (!live(drag)) return badDragRefErr;
  liveDrags().erase(drag);
  delete drag;
  return noErr;
}

OSErr AddDragItemFlavor(DragRef drag, DragItemRef item, FlavorType type, const void* data, Size size, FlavorFlags) {
  if (!live(drag)) return badDragRefErr;
  if (size < 0) return paramErr;
  auto key = std::make_pair(item, type);
  if (drag->flavors.count(key)) return duplicateFlavorErr;
  OpaqueDragRef::Flavor flavor;
  // A null pointer is what makes a promise; the size is then ignored. Data of size 0 with a
  // non-null pointer is a real, empty flavor that the send procedure is not asked for.
  flavor.promised = data == nullptr;
  if (data) flavor.data.assign(static_cast<const UInt8*>(data), static_cast<const UInt8*>(data) + size);
  drag->flavors[key] = flavor;
  // An item is listed once however many flavors it has. Flavors added for items 5, 5 and 9 leave
  // the list 5, 9, so the count is 2 and index 2 gives item 9.
  bool known = false;
  for (DragItemRef i : drag->items) known |= i == item;
  if (!known) drag->items.push_back(item);
  return noErr;
}

OSErr SetDragItemFlavorData(DragRef drag, DragItemRef item, FlavorType type, const void* data, Size size,
                            UInt32 offset) {
  if (!live(drag)) return badDragRefErr;
  auto it = drag->flavors.find({item, type});
  if (it == drag->flavors.end()) return badDragFlavorErr;
  if (size < 0 || (size && !data)) return paramErr;
  auto& bytes = it->second.data;
  // Grows but does not shrink, so data can be supplied in pieces. With 4 bytes held, 6 bytes at
  // offset 2 make 8; a gap left before the offset is filled with zeros.
  if (bytes.size() < offset + size_t(size)) bytes.resize(offset + size_t(size));
  if (size) std::memcpy(bytes.data() + offset, data, size_t(size));
  // Even a write of size 0 fulfils the promise; fetch relies on this flag to tell that the send
  // procedure delivered.
  it->second.promised = false;
  return noErr;
}

OSErr SetDragSendProc(DragRef drag, DragSendDataUPP proc, void* refCon) {
  if (!live(drag)) return badDragRefErr;
  drag->sendProc = proc;
  drag->sendRefCon = refCon;
  return noErr;
}

OSErr CountDragItems(DragRef drag, UInt16* count) {
  if (!live(drag)) return badDragRefErr;
  *count = UInt16(drag->items.size());
  return noErr;
}

OSErr GetDragItemReferenceNumber(DragRef drag, UInt16 index, DragItemRef* item) {
  if (!live(drag)) return badDragRefErr;
  if (index < 1 || index > drag->items.size()) return badDragItemErr;
  *item = drag->items[index - 1];
  return noErr;
}

namespace {
// The flavor's data, asking the sender for promised data first.
OSErr fetch(DragRef drag, DragItemRef item, FlavorType type, const std::vector<UInt8>** out) {
  if (!live(drag)) return badDragRefErr;
  auto it = drag->flavors.find({item, type});
  if (it == drag->flavors.end()) return badDragFlavorErr;
  if (it->second.promised) {
    if (!drag->sendProc) return cantGetFlavorErr;
    // The procedure is expected to call SetDragItemFlavorData on this same drag, which clears the
    // promise seen through the iterator. Later requests then use the stored bytes without asking
    // again, whereas after an error the promise stands and the next request asks once more.
    OSErr err = drag->sendProc(type, drag->sendRefCon, item, drag);
    if (err != noErr) return err;
    // Returning noErr without storing anything is still a failure.
    if (it->second.promised) return cantGetFlavorErr;
  }
  *out = &it->second.data;
  return noErr;
}
}  // namespace

OSErr GetFlavorDataSize(DragRef drag, DragItemRef item, FlavorType type, Size* size) {
  const std::vector<UInt8>* data = nullptr;
  OSErr err = fetch(drag, item, type, &data);
  if (err == noErr) *size = Size(data->size());
  return err;
}

OSErr GetFlavorData(DragRef drag, DragItemRef item, FlavorType type, void* buffer, Size* size, UInt32 offset) {
  const std::vector<UInt8>* data = nullptr;
  OSErr err = fetch(drag, item, type, &data);
  if (err != noErr) return err;
  // An offset at or past the end yields 0 bytes and noErr. With 10 bytes stored, offset 6 and room
  // for 8, 4 are available and 4 are copied.
  Size available = offset < data->size() ? Size(data->size() - offset) : 0;
  Size n = *size < available ? *size : available;
  if (n > 0) std::memcpy(buffer, data->data() + offset, size_t(n));
  *size = n;
  return noErr;
}

namespace {
// The frontmost visible window whose content holds the global point, and
// the control under it there (null where none lies); false outside our
// windows.
bool TargetAt(Point global, WindowRef* window, ControlRef* control) {
  // The walk relies on the window list running front to back: the first match wins. On false the
  // outputs are left as they were, so callers set them to null beforehand.
  for (WindowRef w = GetWindowList(); w; w = GetNextWindow(w)) {
    Rect content;
    if (!IsWindowVisible(w) || GetWindowBounds(w, kWindowContentRgn, &content) != noErr) continue;
    // Right and bottom are exclusive, so a point on the shared edge of two adjoining windows
    // belongs to one of them.
    if (global.h < content.left || global.h >= content.right || global.v < content.top || global.v >= content.bottom)
      continue;
    // The control search takes window coordinates: with the content's top at 50 and left at 100,
    // the global point v 70, h 130 becomes v 20, h 30.
    Point local = {SInt16(global.v - content.top), SInt16(global.h - content.left)};
    ControlPartCode part = 0;
    *window = w;
    *control = FindControlUnderMouse(local, w, &part);
    return true;
  }
  return false;
}

OSStatus SendDragEvent(EventKind kind, DragRef drag, WindowRef window, ControlRef control, Point global) {
  EventRef e = nullptr;
  CreateEvent(nullptr, kEventClassControl, kind, 0, 0, &e);
  // An event for a bare window carries no direct object, which lets a handler tell it from one
  // aimed at a control.
  if (control) SetEventParameter(e, kEventParamDirectObject, typeControlRef, sizeof control, &control);
  SetEventParameter(e, kEventParamDragRef, typeDragRef, sizeof drag, &drag);
  SetEventParameter(e, kEventParamMouseLocation, typeQDPoint, sizeof global, &global);
  const OSStatus st = SendEventToEventTarget(e, control ? GetControlEventTarget(control) : GetWindowEventTarget(window));
  ReleaseEvent(e);
  return st;
}

// The pointer is at `global`, over `window` (null: none of ours).
void NotePointer(DragRef drag, Point global, WindowRef window) {
  drag->mouse = global;
  // The flag is only ever set here and cleared by TrackDrag, so coming back to the sender does not
  // undo it. A null sender counts as left at the first point.
  if (window != drag->sender || !drag->sender) drag->attributes |= kDragHasLeftSenderWindow;
}

// The leave owed to what the drag was last over, if it is still there.
void LeaveTarget(DragRef drag) {
  WindowRef w = drag->overWindow;
  ControlRef c = drag->overControl;
  // Forgotten before the event goes out, so that a handler that moves or ends the drag cannot
  // cause a second leave for the same target.
  drag->overWindow = nullptr;
  drag->overControl = nullptr;
  // Handlers may have closed the window or removed the control since the enter; a target that is
  // gone gets no event.
  if (!w || !OVIsLiveWindow(w) || (c && !OVIsLiveControl(c))) return;
  SendDragEvent(kEventControlDragLeave, drag, w, c, drag->mouse);
}
}  // namespace

OSErr TrackDrag(DragRef drag, const EventRecord* event, const Rect* outline) {
  if (!live(drag)) return badDragRefErr;
  if (!gReceiver) return dragNotAcceptedErr;
  drag->attributes = 0;
  drag->overWindow = nullptr;
  drag->overControl = nullptr;
  drag->sender = nullptr;
  if (event) {
    ControlRef control = nullptr;
    drag->mouse = event->where;
    TargetAt(event->where, &drag->sender, &control);
  }
  Rect empty = {0, 0, 0, 0};
  OSErr result = dragNotAcceptedErr;
  {
    const OVTrackingLoop tracking;  // no modal work starts while the drag is tracked
    result = gReceiver(drag, outline ? *outline : empty);
  }
  // The receiver may have disposed the drag, hence the new check. After a drop the target is
  // already cleared and nothing is sent.
  if (live(drag)) LeaveTarget(drag);  // a drag that ended without a drop
  return result;
}

OSErr SetDragImage(DragRef drag, PixMapHandle imagePixMap, RgnHandle imageRgn, Point imageOffsetPt,
                   DragImageFlags flags) {
  if (!live(drag)) return badDragRefErr;
  const PixMap* map = imagePixMap ? *imagePixMap : nullptr;
  if (!map || !map->baseAddr || imageRgn) return paramErr;
  const int width = map->bounds.right - map->bounds.left, height = map->bounds.bottom - map->bounds.top;
  // Pixels are 4 bytes wide. A refused map leaves an earlier image in place, since the record is
  // not written until the checks have passed.
  if (width <= 0 || height <= 0 || map->rowBytes < width * 4) return paramErr;
  OVDragImage& image = drag->image;
  image.rgba.resize(size_t(width) * size_t(height) * 4);
  // Rows are copied one at a time to drop padding: with width 10 and rowBytes 64, 40 bytes are
  // taken and 24 skipped per row.
  for (int y = 0; y < height; ++y)
    std::memcpy(image.rgba.data() + size_t(y) * size_t(width) * 4, map->baseAddr + size_t(y) * size_t(map->rowBytes),
                size_t(width) * 4);
  image.width = width;
  image.height = height;
  image.offset = imageOffsetPt;
  image.flags = flags;
  return noErr;
}

bool OVGetDragImage(DragRef drag, OVDragImage* image) {
  if (!live(drag) || drag->image.width == 0 || !image) return false;
  *image = drag->image;
  return true;
}

void OVSetDragReceiver(OVDragReceiver receiver) { gReceiver = receiver; }

OSErr OVTrackDragAt(DragRef drag, Point global) {
  if (!live(drag)) return badDragRefErr;
  WindowRef w = nullptr;
  ControlRef c = nullptr;
  TargetAt(global, &w, &c);
  NotePointer(drag, global, w);
  // Both window and control must match. Moving from a control to bare content of the same window
  // is a change of target and gives a leave and an enter.
  if (w && w == drag->overWindow && c == drag->overControl) {
    SendDragEvent(kEventControlDragWithin, drag, w, c, global);
    return noErr;
  }
  // The leave goes out before the new target's enter, and it carries the new point because
  // NotePointer has already stored it.
  LeaveTarget(drag);
  if (!w) return noErr;
  // Recorded before the enter is sent, so the leave is owed even if the handler ends the drag's
  // tracking.
  drag->overWindow = w;
  drag->overControl = c;
  SendDragEvent(kEventControlDragEnter, drag, w, c, global);
  return noErr;
}

OSErr OVDropDragAt(DragRef drag, Point global) {
  if (!live(drag)) return badDragRefErr;
  WindowRef w = nullptr;
  ControlRef c = nullptr;
  const bool over = TargetAt(global, &w, &c);
  NotePointer(drag, global, w);
  // This also clears the remembered target, which keeps TrackDrag from sending another leave when
  // the receiver returns.
  LeaveTarget(drag);
  // Where no control lies (a window that draws its own content) the
  // window itself is offered the drop.
  if (!over) return dragNotAcceptedErr;
  // The handler's own error is not passed on: a result other than noErr, including an unhandled
  // event, means the drop was refused.
  return SendDragEvent(kEventControlDragReceive, drag, w, c, global) == noErr ? noErr : dragNotAcceptedErr;
}

OSErr GetDragAttributes(DragRef drag, DragAttributes* flags) {
  if (!live(drag)) return badDragRefErr;
  if (!flags) return paramErr;
  *flags = drag->attributes;
  return noErr;
}

OSErr GetDragMouse(DragRef drag, Point* mouse, Point* globalPinnedMouse) {
  if (!live(drag)) return badDragRefErr;
  if (mouse) *mouse = drag->mouse;
  if (globalPinnedMouse) *globalPinnedMouse = drag->mouse;
  return noErr;
}
