/*
 * Registers a sample view class and takes its objects through creation, clicks in a window, a
 * failed initialisation and drawing into a canvas. One handler serves the class: it allocates a
 * record on construct, frees it on destruct and appends a word to a shared log for some of the
 * events between. The tests compare that log and a count of live records with what they expect, so
 * the order of events is checked as well as their effect. The class is registered once for the
 * suite, and the log is emptied before each test.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/hiview/HIView.h"
#include "platform/carbon/windows/MacWindows.h"
#include "platform/carbon/windows/OVInput.h"

namespace {

#define kTestViewClassID CFSTR("com.orvanta.test.swatch")

// A colour swatch view: fills itself with its colour, hits only its left
// half, counts its instances.
struct Swatch {
  // Filled from the construct event; the later handlers reach their view through it.
  HIViewRef view;
  Rect initBounds;
  UInt8 rgba[4];
  // Points at gLog, which arrives as the class's construct data.
  std::string* log;
};
int gLiveSwatches = 0;
std::string gLog;

// The meaning of data changes: it is the construct data (the log) during construct and the Swatch
// record afterwards, so the construct case has to come before the cast to Swatch.
OSStatus SwatchHandler(EventHandlerCallRef next, EventRef e, void* data) {
  EventClass cls = GetEventClass(e);
  EventKind kind = GetEventKind(e);
  if (cls == kEventClassHIObject && kind == kEventHIObjectConstruct) {
    auto* s = new Swatch{nullptr, {0, 0, 0, 0}, {255, 0, 0, 255}, static_cast<std::string*>(data)};
    // Read first: the next call stores the record under the same parameter name and replaces the
    // view reference.
    GetEventParameter(e, kEventParamHIObjectInstance, typeHIObjectRef, nullptr, sizeof s->view, nullptr, &s->view);
    SetEventParameter(e, kEventParamHIObjectInstance, typeVoidPtr, sizeof s, &s);
    ++gLiveSwatches;
    return noErr;
  }
  auto* s = static_cast<Swatch*>(data);
  if (cls == kEventClassHIObject && kind == kEventHIObjectInitialize) {
    // The inner handlers initialise first, and their failure ends the creation.
    OSStatus st = CallNextEventHandler(next, e);
    if (st != noErr) return st;
    // The bounds are required. Without them the error goes back through HIObjectCreate, and "init
    // " is not logged.
    if (GetEventParameter(e, 'Boun', typeQDRectangle, nullptr, sizeof s->initBounds, nullptr, &s->initBounds) != noErr)
      return eventParameterNotFoundErr;
    SetControlBounds(s->view, &s->initBounds);
    *s->log += "init ";
    return noErr;
  }
  if (cls == kEventClassHIObject && kind == kEventHIObjectDestruct) {
    *s->log += "destruct ";
    delete s;
    --gLiveSwatches;
    return noErr;
  }
  if (cls == kEventClassControl && kind == kEventControlDraw) {
    CGrafPtr canvas = nullptr;
    GetEventParameter(e, kEventParamGrafPort, typeGrafPtr, nullptr, sizeof canvas, nullptr, &canvas);
    GrafPtr saved;
    // The current port is global state, so it is put back after painting.
    GetPort(&saved);
    SetPort(canvas);
    RGBColor red = {65535, 0, 0};
    RGBForeColor(&red);
    HIRect bounds;
    HIViewGetBounds(s->view, &bounds);
    // Starts at 0, 0 because the canvas's origin is the view's top-left corner.
    Rect r = {0, 0, SInt16(bounds.size.height), SInt16(bounds.size.width)};
    PaintRect(&r);
    SetPort(saved);
    return noErr;
  }
  if (cls == kEventClassControl && kind == kEventControlHitTest) {
    HIPoint where;
    GetEventParameter(e, kEventParamMouseLocation, typeHIPoint, nullptr, sizeof where, nullptr, &where);
    HIRect bounds;
    HIViewGetBounds(s->view, &bounds);
    // Part 0 means a miss. In a view 100 wide, x = 10 gives part 26 and x = 80 gives 0.
    ControlPartCode part = where.x < bounds.size.width / 2 ? 26 : 0;
    SetEventParameter(e, kEventParamControlPart, typeControlPartCode, sizeof part, &part);
    return noErr;
  }
  if (cls == kEventClassControl && kind == kEventControlTrack) {
    *s->log += "track ";
    return noErr;
  }
  if (cls == kEventClassControl && kind == kEventControlContextualMenuClick) {
    *s->log += "menu ";
    // Logged but declined, so the click reports that nobody handled it.
    return eventNotHandledErr;
  }
  return eventNotHandledErr;
}

// The handler is installed for these events only; a new case in SwatchHandler needs an entry here
// too.
const EventTypeSpec kSwatchEvents[] = {
    {kEventClassControl, kEventControlContextualMenuClick},
    {kEventClassHIObject, kEventHIObjectConstruct}, {kEventClassHIObject, kEventHIObjectInitialize},
    {kEventClassHIObject, kEventHIObjectDestruct},  {kEventClassControl, kEventControlDraw},
    {kEventClassControl, kEventControlHitTest},     {kEventClassControl, kEventControlTrack},
};

class HIViewTest : public ::testing::Test {
 protected:
  // Done once per suite, because registering the same class ID again returns paramErr.
  static void SetUpTestSuite() {
    ASSERT_EQ(HIObjectRegisterSubclass(kTestViewClassID, kHIViewClassID, 0, SwatchHandler,
                                       sizeof kSwatchEvents / sizeof kSwatchEvents[0], kSwatchEvents, &gLog, nullptr),
              noErr);
  }
  // Emptied in place: the class holds the address of gLog.
  void SetUp() override { gLog.clear(); }
  HIViewRef MakeSwatch(Rect bounds) {
    EventRef init = nullptr;
    CreateEvent(nullptr, kEventClassHIObject, kEventHIObjectInitialize, 0, 0, &init);
    SetEventParameter(init, 'Boun', typeQDRectangle, sizeof bounds, &bounds);
    HIObjectRef object = nullptr;
    EXPECT_EQ(HIObjectCreate(kTestViewClassID, init, &object), noErr);
    // Drops only this function's reference; HIObjectCreate retains and releases its own.
    ReleaseEvent(init);
    return reinterpret_cast<HIViewRef>(object);
  }
};

TEST_F(HIViewTest, ViewsAreConstructedInitialisedAndDestructedWithTheirWindow) {
  Rect wr = {100, 100, 300, 400};
  WindowRef w = nullptr;
  CreateNewWindow(kDocumentWindowClass, kWindowStandardHandlerAttribute | kWindowCompositingAttribute, &wr, &w);
  // Top 10, left 20, bottom 50, right 120: the view is 100 wide, so its clickable half ends at
  // window x = 70.
  HIViewRef view = MakeSwatch(Rect{10, 20, 50, 120});
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(gLiveSwatches, 1);
  ControlRef root;
  GetRootControl(w, &root);
  ASSERT_EQ(HIViewAddSubview(root, view), noErr);
  EXPECT_EQ(HIViewGetWindow(view), w);
  EXPECT_TRUE(HIObjectIsOfClass(reinterpret_cast<HIObjectRef>(view), kTestViewClassID));
  EXPECT_FALSE(HIObjectIsOfClass(reinterpret_cast<HIObjectRef>(view), CFSTR("com.orvanta.other")));
  auto* s = static_cast<Swatch*>(HIObjectDynamicCast(reinterpret_cast<HIObjectRef>(view), kTestViewClassID));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->view, view);
  EXPECT_EQ(s->initBounds.right, 120);

  ShowWindow(w);
  // Points are v, h: x = 100 lies 80 into the view, past the middle at 50.
  EXPECT_EQ(OVClickWindow(w, Point{30, 100}, 0, kEventMouseButtonPrimary, 1), noErr);
  EXPECT_EQ(gLog, "init ") << "the right half is not part of the view";
  // x = 30 lies 10 into the view, inside the left half, so tracking starts.
  EXPECT_EQ(OVClickWindow(w, Point{30, 30}, 0, kEventMouseButtonPrimary, 1), noErr);
  EXPECT_EQ(gLog, "init track ");
  EXPECT_EQ(OVClickWindow(w, Point{30, 30}, 0, kEventMouseButtonSecondary, 1), eventNotHandledErr);
  EXPECT_EQ(gLog, "init track menu ") << "a secondary click asks for the menu and tracks nothing";

  // The view belongs to the window by now, so disposing the window destructs it.
  DisposeWindow(w);
  EXPECT_EQ(gLog, "init track menu destruct ");
  EXPECT_EQ(gLiveSwatches, 0);
}

TEST_F(HIViewTest, AFailedInitialisationDisposesTheView) {
  // Starts as a non-null value to prove that a failure resets it.
  HIObjectRef object = reinterpret_cast<HIObjectRef>(1);
  EXPECT_EQ(HIObjectCreate(kTestViewClassID, nullptr, &object), eventParameterNotFoundErr) << "no 'Boun' parameter";
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(gLiveSwatches, 0);
  // Construct succeeded, so the record exists and the destruct event has to free it.
  EXPECT_EQ(gLog, "destruct ");
  EXPECT_EQ(HIObjectCreate(CFSTR("com.orvanta.unknown"), nullptr, &object), paramErr);
  EXPECT_EQ(HIObjectRegisterSubclass(CFSTR("com.orvanta.orphan"), CFSTR("com.orvanta.nobase"), 0, SwatchHandler, 0,
                                     nullptr, nullptr, nullptr),
            paramErr);
}

TEST_F(HIViewTest, ViewsDrawIntoCanvasesAndNameTheirRenderedOnes) {
  // Two rows of three pixels, never put in a window: drawing needs only the canvas.
  HIViewRef view = MakeSwatch(Rect{0, 0, 2, 3});
  GWorldPtr canvas = nullptr;
  Rect bounds = {0, 0, 4, 4};  // larger than the view
  ASSERT_EQ(NewGWorld(&canvas, 32, &bounds, nullptr, nullptr, 0), noErr);
  const UInt8* pixels = reinterpret_cast<const UInt8*>(GetPixBaseAddr(GetGWorldPixMap(canvas)));
  SInt32 rowBytes = GetPixRowBytes(GetGWorldPixMap(canvas));
  // The first pixel of row 2, just under the view, saved before drawing for comparison.
  std::vector<UInt8> below(pixels + 2 * rowBytes, pixels + 2 * rowBytes + 4);
  ASSERT_EQ(OVHIViewDraw(view, canvas), noErr);
  EXPECT_FALSE(HIViewGetNeedsDisplay(view));
  EXPECT_EQ(pixels[0], 255);
  EXPECT_EQ(pixels[1], 0);
  // Row 1, column 2, at 4 bytes a pixel.
  EXPECT_EQ(pixels[rowBytes + 2 * 4], 255) << "the last pixel of the view's second row";
  EXPECT_EQ(std::vector<UInt8>(pixels + 2 * rowBytes, pixels + 2 * rowBytes + 4), below)
      << "below the view is left alone";

  EXPECT_EQ(OVHIViewGetContentCanvas(view), nullptr);
  ASSERT_EQ(OVHIViewSetContentCanvas(view, canvas), noErr);
  EXPECT_EQ(OVHIViewGetContentCanvas(view), canvas);
  EXPECT_TRUE(HIViewGetNeedsDisplay(view));
  // The view goes first, as it still names the canvas.
  DisposeControl(view);
  DisposeGWorld(canvas);
  EXPECT_EQ(gLiveSwatches, 0);
}

}  // namespace
