// A context framed in part of a larger framebuffer (a view drawn straight
// into its window): clears and drawing stay inside the frame, viewport and
// scissor are the program's own in frame coordinates, reads start at the
// frame's corner, and removing the frame gives the framebuffer back.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/agl/AGL.h"
#include "platform/agl/GLRecord.h"

namespace {

constexpr int kWidth = 100, kHeight = 60;
const GLint kFrame[4] = {10, 5, 40, 30};  // x, y from the bottom, width, height

using GetIntegerv = void (*)(GLenum, GLint*);
using IsEnabled = GLboolean (*)(GLenum);

class GLFrameTest : public testing::Test {
 protected:
  void SetUp() override {
    const GLint attribs[] = {AGL_RGBA, AGL_PIXEL_SIZE, 32, AGL_OFFSCREEN, AGL_NONE};
    AGLPixelFormat pix = aglChoosePixelFormat(nullptr, 0, attribs);
    ASSERT_NE(pix, nullptr);
    ctx_ = aglCreateContext(pix, nullptr);
    aglDestroyPixelFormat(pix);
    ASSERT_NE(ctx_, nullptr);
    memory_.assign(size_t(kWidth) * kHeight * 4, 0);
    ASSERT_TRUE(aglSetOffScreen(ctx_, kWidth, kHeight, kWidth * 4, memory_.data()));
    ASSERT_TRUE(aglSetCurrentContext(ctx_));
    record_ = OVGLRecordContextNew(nullptr);
    ASSERT_NE(record_, nullptr);
    OVGLRecordMakeCurrent(record_);
  }
  void TearDown() override {
    OVGLRecordMakeCurrent(nullptr);
    OVGLRecordContextFree(record_);
    aglSetCurrentContext(nullptr);
    aglDestroyContext(ctx_);
  }
  // Clears to a colour with the program's current state.
  void Clear(float r, float g, float b) {
    glClearColor(r, g, b, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
  }
  // The red, green and blue of the framebuffer's pixel at (x, y) from the
  // bottom left (memory holds the top row first).
  uint32_t At(int x, int y) const {
    const uint8_t* p = memory_.data() + (size_t(kHeight - 1 - y) * kWidth + size_t(x)) * 4;
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
  AGLContext ctx_ = nullptr;
  OVGLRecordContext* record_ = nullptr;
  std::vector<uint8_t> memory_;
};

constexpr uint32_t kBlack = 0, kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;

TEST_F(GLFrameTest, DrawingReadsAndQueriesStayInTheFrame) {
  const auto realGetIntegerv = reinterpret_cast<GetIntegerv>(OVGLRealProc("glGetIntegerv"));
  const auto realIsEnabled = reinterpret_cast<IsEnabled>(OVGLRealProc("glIsEnabled"));
  OVGLRecordSetFrame(record_, kFrame);

  // A new frame's viewport is the whole frame; a clear fills the frame only.
  GLint viewport[4] = {-1, -1, -1, -1};
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{0, 0, 40, 30}));
  realGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{10, 5, 40, 30}));
  EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
  EXPECT_TRUE(realIsEnabled(GL_SCISSOR_TEST));
  Clear(1, 0, 0);
  struct Pixel {
    const char* what;
    int x, y;
    uint32_t rgb;
  };
  const Pixel afterClear[] = {{"frame's bottom left", 10, 5, kRed}, {"frame's top right", 49, 34, kRed},
                              {"left of the frame", 9, 5, kBlack},  {"below the frame", 10, 4, kBlack},
                              {"right of the frame", 50, 34, kBlack}, {"above the frame", 49, 35, kBlack}};
  for (const Pixel& p : afterClear) EXPECT_EQ(At(p.x, p.y), p.rgb) << p.what;

  // The program's scissor box is in frame coordinates and cut to the frame.
  glEnable(GL_SCISSOR_TEST);
  glScissor(-5, 0, 10, 5);
  EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
  GLint box[4];
  glGetIntegerv(GL_SCISSOR_BOX, box);
  EXPECT_EQ(std::vector<GLint>(box, box + 4), (std::vector<GLint>{-5, 0, 10, 5}));
  Clear(0, 1, 0);
  const Pixel afterScissor[] = {{"inside the box", 14, 9, kGreen},
                                {"box right of its edge", 15, 9, kRed},
                                {"box left of the frame", 9, 5, kBlack}};
  for (const Pixel& p : afterScissor) EXPECT_EQ(At(p.x, p.y), p.rgb) << p.what;

  // Turning the program's test off still keeps drawing in the frame.
  glDisable(GL_SCISSOR_TEST);
  EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
  EXPECT_TRUE(realIsEnabled(GL_SCISSOR_TEST));
  glViewport(0, 0, 20, 10);
  GLfloat viewportf[4];
  glGetFloatv(GL_VIEWPORT, viewportf);
  EXPECT_EQ(viewportf[2], 20.0f);
  EXPECT_EQ(viewportf[0], 0.0f);

  // Reads start at the frame's corner.
  uint8_t rgba[4] = {0, 0, 0, 0};
  glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  EXPECT_EQ(uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 | rgba[2], kGreen);
  glReadPixels(39, 29, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  EXPECT_EQ(uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 | rgba[2], kRed);

  // Without the frame the context owns the framebuffer again, with the
  // program's viewport and scissor setting.
  OVGLRecordSetFrame(record_, nullptr);
  realGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{0, 0, 20, 10}));
  EXPECT_FALSE(realIsEnabled(GL_SCISSOR_TEST));
  Clear(0, 0, 1);
  EXPECT_EQ(At(0, 0), kBlue);
  EXPECT_EQ(At(kWidth - 1, kHeight - 1), kBlue);
}

// A frame that moves (the view's window grew) keeps the program's viewport
// at the frame's new place.
TEST_F(GLFrameTest, AMovedFrameCarriesTheViewport) {
  OVGLRecordSetFrame(record_, kFrame);
  glViewport(0, 0, 40, 30);
  const GLint moved[4] = {30, 20, 40, 30};
  OVGLRecordSetFrame(record_, moved);
  Clear(1, 0, 0);
  EXPECT_EQ(At(30, 20), kRed);
  EXPECT_EQ(At(69, 49), kRed);
  EXPECT_EQ(At(10, 5), kBlack);
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{0, 0, 40, 30}));
}

}  // namespace
