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
  HIViewRef view;
  Rect initBounds;
  UInt8 rgba[4];
  std::string* log;
};
int gLiveSwatches = 0;
std::string gLog;

OSStatus SwatchHandler(EventHandlerCallRef next, EventRef e, void* data) {
  EventClass cls = GetEventClass(e);
  EventKind kind = GetEventKind(e);
  if (cls == kEventClassHIObject && kind == kEventHIObjectConstruct) {
    auto* s = new Swatch{nullptr, {0, 0, 0, 0}, {255, 0, 0, 255}, static_cast<std::string*>(data)};
    GetEventParameter(e, kEventParamHIObjectInstance, typeHIObjectRef, nullptr, sizeof s->view, nullptr, &s->view);
    SetEventParameter(e, kEventParamHIObjectInstance, typeVoidPtr, sizeof s, &s);
    ++gLiveSwatches;
    return noErr;
  }
  auto* s = static_cast<Swatch*>(data);
  if (cls == kEventClassHIObject && kind == kEventHIObjectInitialize) {
    OSStatus st = CallNextEventHandler(next, e);
    if (st != noErr) return st;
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
    OVPixelBuffer* buffer = nullptr;
    GetEventParameter(e, kEventParamCGContextRef, typeCGContextRef, nullptr, sizeof buffer, nullptr, &buffer);
    for (SInt32 y = 0; y < buffer->height; ++y)
      for (SInt32 x = 0; x < buffer->width; ++x)
        std::copy(s->rgba, s->rgba + 4, buffer->pixels + y * buffer->rowBytes + x * 4);
    return noErr;
  }
  if (cls == kEventClassControl && kind == kEventControlHitTest) {
    HIPoint where;
    GetEventParameter(e, kEventParamMouseLocation, typeHIPoint, nullptr, sizeof where, nullptr, &where);
    HIRect bounds;
    HIViewGetBounds(s->view, &bounds);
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
    return eventNotHandledErr;
  }
  return eventNotHandledErr;
}

const EventTypeSpec kSwatchEvents[] = {
    {kEventClassControl, kEventControlContextualMenuClick},
    {kEventClassHIObject, kEventHIObjectConstruct}, {kEventClassHIObject, kEventHIObjectInitialize},
    {kEventClassHIObject, kEventHIObjectDestruct},  {kEventClassControl, kEventControlDraw},
    {kEventClassControl, kEventControlHitTest},     {kEventClassControl, kEventControlTrack},
};

class HIViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(HIObjectRegisterSubclass(kTestViewClassID, kHIViewClassID, 0, SwatchHandler,
                                       sizeof kSwatchEvents / sizeof kSwatchEvents[0], kSwatchEvents, &gLog, nullptr),
              noErr);
  }
  void SetUp() override { gLog.clear(); }
  HIViewRef MakeSwatch(Rect bounds) {
    EventRef init = nullptr;
    CreateEvent(nullptr, kEventClassHIObject, kEventHIObjectInitialize, 0, 0, &init);
    SetEventParameter(init, 'Boun', typeQDRectangle, sizeof bounds, &bounds);
    HIObjectRef object = nullptr;
    EXPECT_EQ(HIObjectCreate(kTestViewClassID, init, &object), noErr);
    ReleaseEvent(init);
    return reinterpret_cast<HIViewRef>(object);
  }
};

TEST_F(HIViewTest, ViewsAreConstructedInitialisedAndDestructedWithTheirWindow) {
  Rect wr = {100, 100, 300, 400};
  WindowRef w = nullptr;
  CreateNewWindow(kDocumentWindowClass, kWindowStandardHandlerAttribute | kWindowCompositingAttribute, &wr, &w);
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
  EXPECT_EQ(OVClickWindow(w, Point{30, 100}, 0, kEventMouseButtonPrimary, 1), noErr);
  EXPECT_EQ(gLog, "init ") << "the right half is not part of the view";
  EXPECT_EQ(OVClickWindow(w, Point{30, 30}, 0, kEventMouseButtonPrimary, 1), noErr);
  EXPECT_EQ(gLog, "init track ");
  EXPECT_EQ(OVClickWindow(w, Point{30, 30}, 0, kEventMouseButtonSecondary, 1), eventNotHandledErr);
  EXPECT_EQ(gLog, "init track menu ") << "a secondary click asks for the menu and tracks nothing";

  DisposeWindow(w);
  EXPECT_EQ(gLog, "init track menu destruct ");
  EXPECT_EQ(gLiveSwatches, 0);
}

TEST_F(HIViewTest, AFailedInitialisationDisposesTheView) {
  HIObjectRef object = reinterpret_cast<HIObjectRef>(1);
  EXPECT_EQ(HIObjectCreate(kTestViewClassID, nullptr, &object), eventParameterNotFoundErr) << "no 'Boun' parameter";
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(gLiveSwatches, 0);
  EXPECT_EQ(gLog, "destruct ");
  EXPECT_EQ(HIObjectCreate(CFSTR("com.orvanta.unknown"), nullptr, &object), paramErr);
  EXPECT_EQ(HIObjectRegisterSubclass(CFSTR("com.orvanta.orphan"), CFSTR("com.orvanta.nobase"), 0, SwatchHandler, 0,
                                     nullptr, nullptr, nullptr),
            paramErr);
}

TEST_F(HIViewTest, ViewsDrawIntoRGBABuffersAndHandOverFrames) {
  HIViewRef view = MakeSwatch(Rect{0, 0, 2, 3});
  std::vector<UInt8> pixels(2 * 16, 0);
  OVPixelBuffer buffer = {pixels.data(), 3, 2, 16};
  ASSERT_EQ(OVHIViewDraw(view, &buffer), noErr);
  EXPECT_EQ(pixels[0], 255);
  EXPECT_EQ(pixels[16 + 8 + 3], 255) << "alpha of the last pixel of the second row";
  EXPECT_EQ(pixels[12], 0) << "padding beyond the width is left alone";

  const UInt8 frame[] = {1, 2, 3, 4, 5, 6, 7, 8, 0xEE, 9, 10, 11, 12, 13, 14, 15, 16, 0xEE};  // rowBytes 9
  EXPECT_EQ(OVHIViewSetContentPixels(view, frame, 2, 2, 7), paramErr) << "rows shorter than the width";
  const UInt8 packed[] = {1, 2, 3, 4, 5, 6, 7, 8, 0xEE, 0xEE, 9, 10, 11, 12, 13, 14, 15, 16, 0xEE, 0xEE};
  ASSERT_EQ(OVHIViewSetContentPixels(view, packed, 2, 2, 10), noErr);
  std::vector<UInt8> back;
  SInt32 w = 0, h = 0;
  ASSERT_TRUE(OVHIViewGetContentPixels(view, &back, &w, &h));
  EXPECT_EQ(back, (std::vector<UInt8>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
  DisposeControl(view);
  EXPECT_EQ(gLiveSwatches, 0);
}

}  // namespace
