// AGL window contexts on an on-screen back end (AGLNative.h), with a
// recording back end in place of the desktop's: which contexts it makes,
// the port and place it binds them to, what a swap hands over, renderer
// reports, and that off-screen contexts and switches back stay on OSMesa.
#include <gtest/gtest.h>

#include <vector>

#include "platform/agl/AGLNative.h"

namespace {

const GLint kWindowAttribs[] = {AGL_RGBA, AGL_DOUBLEBUFFER, AGL_DEPTH_SIZE, 32, AGL_NONE};
const GLint kOffscreenAttribs[] = {AGL_RGBA, AGL_PIXEL_SIZE, 32, AGL_OFFSCREEN, AGL_NONE};
const GLint kAcceleratedAttribs[] = {AGL_RGBA, AGL_DOUBLEBUFFER, AGL_ACCELERATED, AGL_NONE};

// What the recording back end saw.
struct Record {
  int made = 0, destroyed = 0, released = 0;
  std::vector<std::vector<GLint>> binds;       // rectangles of makeCurrent
  AGLDrawable boundTo = nullptr;               // drawable of the last makeCurrent
  std::vector<std::vector<GLint>> presents;    // rectangles of present
  AGLDrawable presentedTo = nullptr;
};
Record gRecord;
int gContexts[8];

OVAGLNativeBackEnd RecordingBackEnd(bool accelerated) {
  OVAGLNativeBackEnd b;
  b.create = []() -> void* { return &gContexts[gRecord.made++ % 8]; };
  b.destroy = [](void*) { ++gRecord.destroyed; };
  b.makeCurrent = [](void*, AGLDrawable drawable, const GLint rect[4], bool* inWindow) {
    gRecord.binds.emplace_back(rect, rect + 4);
    gRecord.boundTo = drawable;
    *inWindow = false;  // nothing is drawn here: no frame to move calls into
    return true;
  };
  b.release = [] { ++gRecord.released; };
  b.present = [](void*, AGLDrawable drawable, const GLint rect[4]) {
    gRecord.presents.emplace_back(rect, rect + 4);
    gRecord.presentedTo = drawable;
  };
  b.renderer = accelerated ? "card" : "llvmpipe";
  b.accelerated = accelerated;
  return b;
}

class AGLNativeTest : public testing::Test {
 protected:
  void SetUp() override {
    gRecord = Record{};
    Rect bounds = {0, 0, 60, 100};
    ASSERT_EQ(NewGWorld(&canvas_, 32, &bounds, nullptr, nullptr, 0), noErr);
  }
  void TearDown() override {
    OVAGLSetNativeBackEnd(nullptr);
    aglSetCurrentContext(nullptr);
    DisposeGWorld(canvas_);
    aglGetError();
  }
  AGLContext Make(const GLint* attribs, AGLContext share = nullptr) {
    AGLPixelFormat pix = aglChoosePixelFormat(nullptr, 0, attribs);
    AGLContext c = aglCreateContext(pix, share);
    aglDestroyPixelFormat(pix);
    return c;
  }
  GWorldPtr canvas_ = nullptr;
};

TEST_F(AGLNativeTest, WindowContextsDrawThroughTheBackEnd) {
  const OVAGLNativeBackEnd backEnd = RecordingBackEnd(false);
  OVAGLSetNativeBackEnd(&backEnd);
  AGLContext window = Make(kWindowAttribs);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(gRecord.made, 1);
  ASSERT_TRUE(aglSetDrawable(window, canvas_));
  EXPECT_TRUE(OVAGLPortHasNativeContext(canvas_));
  ASSERT_TRUE(aglSetCurrentContext(window));
  ASSERT_FALSE(gRecord.binds.empty());
  EXPECT_EQ(gRecord.binds.back(), (std::vector<GLint>{0, 0, 100, 60}));  // the whole canvas
  EXPECT_EQ(gRecord.boundTo, canvas_);
  EXPECT_EQ(OVAGLBackBuffer(window, nullptr, nullptr, nullptr), nullptr);  // no buffer in memory
  // A buffer rectangle sizes the frame and places it in the window.
  const GLint rect[4] = {10, 5, 40, 30};
  ASSERT_TRUE(aglSetInteger(window, AGL_BUFFER_RECT, rect));
  ASSERT_TRUE(aglEnable(window, AGL_BUFFER_RECT));
  EXPECT_EQ(gRecord.binds.back(), (std::vector<GLint>{10, 5, 40, 30}));
  const uint32_t before = canvas_->changeCount;
  aglSwapBuffers(window);
  ASSERT_EQ(gRecord.presents.size(), 1u);
  EXPECT_EQ(gRecord.presents[0], (std::vector<GLint>{10, 5, 40, 30}));
  EXPECT_EQ(gRecord.presentedTo, canvas_);
  EXPECT_EQ(canvas_->changeCount, before);  // the canvas is not drawn into
  OVAGLNativeView views[2];
  ASSERT_EQ(OVAGLNativeViewsOfPort(canvas_, views, 2), 1);
  EXPECT_EQ(views[0].context, &gContexts[0]);
  EXPECT_EQ(std::vector<GLint>(views[0].rect, views[0].rect + 4), (std::vector<GLint>{10, 5, 40, 30}));
  // Off-screen contexts stay on OSMesa and cannot share a native one.
  AGLContext offscreen = Make(kOffscreenAttribs);
  ASSERT_NE(offscreen, nullptr);
  EXPECT_EQ(gRecord.made, 1);
  AGLContext shared = Make(kWindowAttribs, offscreen);
  EXPECT_EQ(shared, nullptr);
  EXPECT_EQ(aglGetError(), GLenum(AGL_BAD_MATCH));
  // Binding the OSMesa one releases the native one first.
  const int released = gRecord.released;
  std::vector<uint8_t> memory(16 * 16 * 4);
  ASSERT_TRUE(aglSetOffScreen(offscreen, 16, 16, 64, memory.data()));
  ASSERT_TRUE(aglSetCurrentContext(offscreen));
  EXPECT_GT(gRecord.released, released);
  aglSetCurrentContext(nullptr);
  EXPECT_TRUE(aglDestroyContext(offscreen));
  EXPECT_TRUE(aglDestroyContext(window));
  EXPECT_EQ(gRecord.destroyed, 1);
  EXPECT_FALSE(OVAGLPortHasNativeContext(canvas_));
}

TEST_F(AGLNativeTest, AccelerationFollowsTheRenderer) {
  struct Case {
    const char* what;
    bool installed, accelerated;
    GLint reported;
    bool acceleratedFormat;
  } cases[] = {{"headless", false, false, 0, false},
               {"llvmpipe", true, false, 0, false},
               {"graphics card", true, true, 1, true}};
  for (const Case& c : cases) {
    const OVAGLNativeBackEnd backEnd = RecordingBackEnd(c.accelerated);
    OVAGLSetNativeBackEnd(c.installed ? &backEnd : nullptr);
    AGLRendererInfo info = aglQueryRendererInfo(nullptr, 0);
    GLint value = -1;
    ASSERT_TRUE(aglDescribeRenderer(info, AGL_ACCELERATED, &value)) << c.what;
    EXPECT_EQ(value, c.reported) << c.what;
    aglDestroyRendererInfo(info);
    AGLPixelFormat pix = aglChoosePixelFormat(nullptr, 0, kAcceleratedAttribs);
    EXPECT_EQ(pix != nullptr, c.acceleratedFormat) << c.what;
    aglDestroyPixelFormat(pix);
  }
}

}  // namespace
