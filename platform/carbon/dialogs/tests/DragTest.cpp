#include "platform/carbon/dialogs/Drag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/windows/MacWindows.h"

namespace {

int gSends = 0;

OSErr SendText(FlavorType type, void*, DragItemRef item, DragRef drag) {
  ++gSends;
  const char text[] = "=Distance(C1,C2)";
  return SetDragItemFlavorData(drag, item, type, text, sizeof text, 0);
}

std::string gReceived;
OSErr Receive(DragRef drag, const Rect&) {
  DragItemRef item = 0;
  GetDragItemReferenceNumber(drag, 1, &item);
  char buffer[64] = "";
  Size size = sizeof buffer;
  OSErr err = GetFlavorData(drag, item, 'COL ', buffer, &size, 0);
  gReceived = err == noErr ? std::string(buffer) : "";
  return err;
}

TEST(Drag, PromisedFlavorIsSuppliedWhenAsked) {
  DragRef drag = nullptr;
  ASSERT_EQ(NewDrag(&drag), noErr);
  EXPECT_EQ(AddDragItemFlavor(drag, 1, 'COL ', nullptr, 0, 0), noErr);
  EXPECT_EQ(AddDragItemFlavor(drag, 1, 'COL ', nullptr, 0, 0), duplicateFlavorErr);
  Size size = 0;
  EXPECT_EQ(GetFlavorDataSize(drag, 1, 'COL ', &size), cantGetFlavorErr) << "no sender yet";
  SetDragSendProc(drag, SendText, nullptr);
  gSends = 0;
  EXPECT_EQ(GetFlavorDataSize(drag, 1, 'COL ', &size), noErr);
  EXPECT_EQ(size, Size(17));
  EXPECT_EQ(gSends, 1);
  EXPECT_EQ(GetFlavorDataSize(drag, 1, 'TEXT', &size), badDragFlavorErr);
  EXPECT_EQ(GetFlavorDataSize(drag, 2, 'COL ', &size), badDragFlavorErr);
  UInt16 count = 0;
  CountDragItems(drag, &count);
  EXPECT_EQ(count, 1);
  DragItemRef item = 0;
  EXPECT_EQ(GetDragItemReferenceNumber(drag, 2, &item), badDragItemErr);
  EXPECT_EQ(DisposeDrag(drag), noErr);
  EXPECT_EQ(DisposeDrag(drag), badDragRefErr);
}

TEST(Drag, TrackedByTheInstalledReceiver) {
  DragRef drag = nullptr;
  NewDrag(&drag);
  AddDragItemFlavor(drag, 7, 'COL ', nullptr, 0, 0);
  SetDragSendProc(drag, SendText, nullptr);
  Rect outline = {10, 10, 30, 200};
  OVSetDragReceiver(nullptr);
  EXPECT_EQ(TrackDrag(drag, nullptr, &outline), dragNotAcceptedErr);
  OVSetDragReceiver(Receive);
  EXPECT_EQ(TrackDrag(drag, nullptr, &outline), noErr);
  EXPECT_EQ(gReceived, "=Distance(C1,C2)");
  OVSetDragReceiver(nullptr);
  DisposeDrag(drag);
}

// The image is a copy of the pixel map's rows (the stride dropped); bad
// maps and mask regions are refused and leave the drag without an image.
TEST(Drag, ImageIsACopyOfThePixelMap) {
  DragRef drag = nullptr;
  ASSERT_EQ(NewDrag(&drag), noErr);
  OVDragImage image;
  EXPECT_FALSE(OVGetDragImage(drag, &image)) << "none yet";
  // 3 x 2 pixels with 4 bytes of padding a row; pixel (x, y) holds x, y, 7, 255.
  std::vector<UInt8> pixels(2 * 16, 0xEE);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      UInt8* p = &pixels[size_t(y * 16 + x * 4)];
      p[0] = UInt8(x), p[1] = UInt8(y), p[2] = 7, p[3] = 255;
    }
  PixMap map = {pixels.data(), 16, {0, 0, 2, 3}, 32};
  PixMapPtr mapPtr = &map;
  PixMap narrow = map;
  narrow.rowBytes = 8;  // shorter than a row
  PixMapPtr narrowPtr = &narrow;
  PixMap empty = map;
  empty.bounds.right = 0;
  PixMapPtr emptyPtr = &empty;
  int region = 0;
  const struct {
    const char* name;
    PixMapHandle map;
    RgnHandle mask;
  } refused[] = {{"null map", nullptr, nullptr},
                 {"rows shorter than the width", &narrowPtr, nullptr},
                 {"no pixels", &emptyPtr, nullptr},
                 {"a mask region", &mapPtr, reinterpret_cast<RgnHandle>(&region)}};
  for (const auto& r : refused) {
    EXPECT_EQ(SetDragImage(drag, r.map, r.mask, Point{0, 0}, 0), paramErr) << r.name;
    EXPECT_FALSE(OVGetDragImage(drag, &image)) << r.name;
  }
  ASSERT_EQ(SetDragImage(drag, &mapPtr, nullptr, Point{-5, -12}, kDragStandardTranslucency), noErr);
  std::fill(pixels.begin(), pixels.end(), 0);  // the drag keeps its own copy
  ASSERT_TRUE(OVGetDragImage(drag, &image));
  EXPECT_EQ(image.width, 3);
  EXPECT_EQ(image.height, 2);
  EXPECT_EQ(image.offset.v, -5);
  EXPECT_EQ(image.offset.h, -12);
  ASSERT_EQ(image.rgba.size(), 24u);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      const UInt8* p = &image.rgba[size_t((y * 3 + x) * 4)];
      EXPECT_EQ(p[0], x);
      EXPECT_EQ(p[1], y);
      EXPECT_EQ(p[2], 7);
    }
  DisposeDrag(drag);
  EXPECT_EQ(SetDragImage(drag, &mapPtr, nullptr, Point{0, 0}, 0), badDragRefErr);
  EXPECT_FALSE(OVGetDragImage(drag, &image));
}

OSStatus TakeDrop(EventHandlerCallRef, EventRef e, void* data) {
  DragRef drag = nullptr;
  GetEventParameter(e, kEventParamDragRef, typeDragRef, nullptr, sizeof drag, nullptr, &drag);
  Point where = {0, 0};
  GetEventParameter(e, kEventParamMouseLocation, typeQDPoint, nullptr, sizeof where, nullptr, &where);
  *static_cast<std::string*>(data) = drag ? "dropped at " + std::to_string(where.h) + "," + std::to_string(where.v) : "";
  return noErr;
}

TEST(Drag, DropsGoToTheControlUnderThePointOfTheFrontWindow) {
  OVEventLoopReset();
  Rect back = {100, 100, 300, 400}, front = {150, 150, 250, 300};
  WindowRef a = nullptr, b = nullptr;
  CreateNewWindow(kDocumentWindowClass, kWindowStandardHandlerAttribute, &back, &a);
  CreateNewWindow(kDocumentWindowClass, kWindowStandardHandlerAttribute, &front, &b);
  ShowWindow(a);
  ShowWindow(b);
  Rect cb = {0, 0, 100, 150};
  ControlRef underFront = nullptr, underBack = nullptr;
  OVCreateControl(b, &cb, kControlKindUserPane, nullptr, &underFront);
  Rect bb = {0, 0, 200, 300};
  OVCreateControl(a, &bb, kControlKindUserPane, nullptr, &underBack);
  std::string front_log, back_log;
  EventTypeSpec spec = {kEventClassControl, kEventControlDragReceive};
  InstallEventHandler(GetControlEventTarget(underFront), TakeDrop, 1, &spec, &front_log, nullptr);
  InstallEventHandler(GetControlEventTarget(underBack), TakeDrop, 1, &spec, &back_log, nullptr);
  DragRef drag = nullptr;
  ASSERT_EQ(NewDrag(&drag), noErr);
  EXPECT_EQ(OVDropDragAt(drag, Point{200, 200}), noErr);
  EXPECT_EQ(front_log, "dropped at 200,200") << "the front window covers the back one there";
  EXPECT_EQ(back_log, "");
  EXPECT_EQ(OVDropDragAt(drag, Point{120, 120}), noErr);
  EXPECT_EQ(back_log, "dropped at 120,120");
  EXPECT_EQ(OVDropDragAt(drag, Point{10, 10}), dragNotAcceptedErr) << "outside our windows";
  // A window that draws its own content takes drops where no control lies;
  // one that does not take them refuses.
  Rect own = {400, 400, 500, 600};
  WindowRef c = nullptr;
  CreateNewWindow(kDocumentWindowClass, kWindowStandardHandlerAttribute, &own, &c);
  ShowWindow(c);
  EXPECT_EQ(OVDropDragAt(drag, Point{450, 450}), dragNotAcceptedErr);
  std::string window_log;
  InstallEventHandler(GetWindowEventTarget(c), TakeDrop, 1, &spec, &window_log, nullptr);
  EXPECT_EQ(OVDropDragAt(drag, Point{450, 450}), noErr);
  EXPECT_EQ(window_log, "dropped at 450,450");
  DisposeWindow(c);
  DisposeDrag(drag);
  EXPECT_EQ(OVDropDragAt(drag, Point{200, 200}), badDragRefErr);
  DisposeWindow(a);
  DisposeWindow(b);
}

// What each receiver of drag events heard, in order: "name kind" with the
// kinds enter, within, leave and drop.
struct Heard {
  const char* name;
  std::string* log;
};
OSStatus LogDragEvent(EventHandlerCallRef, EventRef e, void* data) {
  const Heard* heard = static_cast<const Heard*>(data);
  const char* kinds[] = {"enter", "within", "leave", "drop"};
  const UInt32 kind = GetEventKind(e);
  DragRef drag = nullptr;
  GetEventParameter(e, kEventParamDragRef, typeDragRef, nullptr, sizeof drag, nullptr, &drag);
  if (!drag || kind < kEventControlDragEnter || kind > kEventControlDragReceive) return eventNotHandledErr;
  *heard->log += std::string(heard->name) + " " + kinds[kind - kEventControlDragEnter] + ", ";
  return noErr;
}

// One step of a scripted drag: the pointer's global point, what it is
// dropped there (or only moved), the events it makes, and whether the drag
// has left its sender window after it.
struct DragStep {
  Point where;
  bool drop;
  const char* heard;
  bool left;
};
const DragStep* gSteps = nullptr;
size_t gStepCount = 0;
std::string* gHeard = nullptr;
OSErr PlaySteps(DragRef drag, const Rect&) {
  for (size_t k = 0; k < gStepCount; ++k) {
    const DragStep& step = gSteps[k];
    gHeard->clear();
    if (step.drop) OVDropDragAt(drag, step.where);
    else OVTrackDragAt(drag, step.where);
    DragAttributes attributes = 99;
    EXPECT_EQ(GetDragAttributes(drag, &attributes), noErr);
    Point mouse = {0, 0};
    GetDragMouse(drag, &mouse, nullptr);
    EXPECT_EQ(*gHeard, step.heard) << "step " << k;
    EXPECT_EQ(attributes == kDragHasLeftSenderWindow, step.left) << "step " << k;
    EXPECT_TRUE(mouse.v == step.where.v && mouse.h == step.where.h) << "step " << k;
  }
  return userCanceledErr;
}

// A drag started in window A moves over A, out of our windows, over B and
// a control of B, back over A and is dropped on B: each hears it enter,
// move within and leave, the one it was over hears the leave before the
// drop elsewhere, and the drag has left A once the pointer first went out.
// A drag that ends without a drop sends the leave still owed.
TEST(Drag, TrackingTellsTheWindowsUnderThePointer) {
  OVEventLoopReset();
  Rect ra = {100, 100, 300, 400}, rb = {100, 500, 300, 800};
  WindowRef a = nullptr, b = nullptr;
  CreateNewWindow(kDocumentWindowClass, kWindowStandardHandlerAttribute, &ra, &a);
  CreateNewWindow(kDocumentWindowClass, kWindowStandardHandlerAttribute, &rb, &b);
  ShowWindow(a);
  ShowWindow(b);
  Rect pr = {0, 0, 50, 100};
  ControlRef pane = nullptr;
  OVCreateControl(b, &pr, kControlKindUserPane, nullptr, &pane);
  std::string log;
  Heard heardA = {"A", &log}, heardB = {"B", &log}, heardPane = {"pane", &log};
  const EventTypeSpec kinds[] = {{kEventClassControl, kEventControlDragEnter},
                                 {kEventClassControl, kEventControlDragWithin},
                                 {kEventClassControl, kEventControlDragLeave},
                                 {kEventClassControl, kEventControlDragReceive}};
  InstallEventHandler(GetWindowEventTarget(a), LogDragEvent, 4, kinds, &heardA, nullptr);
  InstallEventHandler(GetWindowEventTarget(b), LogDragEvent, 4, kinds, &heardB, nullptr);
  InstallEventHandler(GetControlEventTarget(pane), LogDragEvent, 4, kinds, &heardPane, nullptr);
  const DragStep steps[] = {
      {{150, 150}, false, "A enter, ", false},
      {{160, 170}, false, "A within, ", false},
      {{160, 450}, false, "A leave, ", true},  // between the windows
      {{250, 650}, false, "B enter, ", true},
      {{120, 520}, false, "B leave, pane enter, ", true},
      {{121, 521}, false, "pane within, ", true},
      {{200, 200}, false, "pane leave, A enter, ", true},
      {{250, 650}, true, "A leave, B drop, ", true},
  };
  gSteps = steps;
  gStepCount = std::size(steps);
  gHeard = &log;
  OVSetDragReceiver(PlaySteps);
  DragRef drag = nullptr;
  ASSERT_EQ(NewDrag(&drag), noErr);
  EventRecord press{};
  press.where = Point{150, 150};
  EXPECT_EQ(TrackDrag(drag, &press, nullptr), userCanceledErr);
  EXPECT_EQ(log, "A leave, B drop, ") << "nothing owed after the drop";

  // Stopped over B without a drop; no event: no sender window.
  const DragStep cancelled[] = {{{250, 650}, false, "B enter, ", true}};
  gSteps = cancelled;
  gStepCount = std::size(cancelled);
  EXPECT_EQ(TrackDrag(drag, nullptr, nullptr), userCanceledErr);
  EXPECT_EQ(log, "B enter, B leave, ");
  DragAttributes attributes = 0;
  EXPECT_EQ(GetDragAttributes(drag, nullptr), paramErr);
  OVSetDragReceiver(nullptr);
  DisposeDrag(drag);
  EXPECT_EQ(GetDragAttributes(drag, &attributes), badDragRefErr);
  EXPECT_EQ(OVTrackDragAt(drag, Point{150, 150}), badDragRefErr);
  DisposeWindow(a);
  DisposeWindow(b);
}

}  // namespace
