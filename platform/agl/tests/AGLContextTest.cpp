// AGL over OSMesa: pixel formats, renderers, contexts bound to view canvases
// and to off-screen memory, shared display lists, swaps and errors.
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/agl/AGL.h"
#include "platform/quicktime/tests/support/GoldenImage.h"

namespace {

// Attribute lists mix bare flags with name and value pairs and end at AGL_NONE. A context made
// from the window format refuses aglSetOffScreen, so the off-screen tests need the list that
// carries AGL_OFFSCREEN.
const GLint kWindowAttribs[] = {AGL_RGBA, AGL_DOUBLEBUFFER, AGL_DEPTH_SIZE, 32, AGL_NONE};
const GLint kOffscreenAttribs[] = {AGL_RGBA, AGL_PIXEL_SIZE, 32, AGL_OFFSCREEN, AGL_NONE};

// A Rect is ordered top, left, bottom, right, so height goes in before width. EXPECT is used
// because ASSERT cannot return from a function that has a result; after a failure the caller still
// gets `world`. The caller disposes of the canvas.
GWorldPtr NewCanvas(int width, int height) {
  Rect bounds = {0, 0, (int16_t)height, (int16_t)width};
  GWorldPtr world = nullptr;
  EXPECT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), noErr);
  return world;
}

// Rows are stepped by rowBytes, which may exceed width * 4; pixel (5, 5) is at 5 * rowBytes + 20.
// The bytes at the result are red, green, blue, alpha. Coordinates are not checked, and the
// pointer reads the canvas's own memory, so it must not outlive the canvas.
const uint8_t* PixelOf(GWorldPtr world, int x, int yFromTop) {
  const PixMap* pm = GetPortBitMapForCopyBits(world);
  return pm->baseAddr + (size_t)yFromTop * pm->rowBytes + (size_t)x * 4;
}

TEST(AGLPixelFormat, ChoosesWhatSoftwareRenderingOffers) {
  struct Case {
    const char* what;
    std::vector<GLint> attribs;
    bool found;
    // A request that cannot be met gives a null format and no error; only an attribute that is not
    // recognised sets one. That is why `found` and `error` are separate columns.
    GLenum error;
  } cases[] = {
      {"window view", {AGL_RGBA, AGL_DOUBLEBUFFER, AGL_DEPTH_SIZE, 32, AGL_NONE}, true, AGL_NO_ERROR},
      {"off-screen view", {AGL_RGBA, AGL_PIXEL_SIZE, 32, AGL_OFFSCREEN, AGL_NONE}, true, AGL_NO_ERROR},
      {"accelerated", {AGL_RGBA, AGL_DOUBLEBUFFER, AGL_ACCELERATED, AGL_NONE}, false, AGL_NO_ERROR},
      {"colour index", {AGL_DOUBLEBUFFER, AGL_NONE}, false, AGL_NO_ERROR},
      {"16-bit pixels", {AGL_RGBA, AGL_PIXEL_SIZE, 16, AGL_NONE}, false, AGL_NO_ERROR},
      {"unknown attribute", {AGL_RGBA, 9999, AGL_NONE}, false, AGL_BAD_ATTRIBUTE},
  };
  for (const Case& c : cases) {
    AGLPixelFormat pix = aglChoosePixelFormat(nullptr, 0, c.attribs.data());
    EXPECT_EQ(pix != nullptr, c.found) << c.what;
    EXPECT_EQ(aglGetError(), c.error) << c.what;
    aglDestroyPixelFormat(pix);
  }
  AGLPixelFormat pix = aglChoosePixelFormat(nullptr, 0, kWindowAttribs);
  GLint value = -1;
  ASSERT_TRUE(aglDescribePixelFormat(pix, AGL_ACCELERATED, &value));
  EXPECT_EQ(value, 0);
  ASSERT_TRUE(aglDescribePixelFormat(pix, AGL_DOUBLEBUFFER, &value));
  EXPECT_EQ(value, 1);
  ASSERT_TRUE(aglDescribePixelFormat(pix, AGL_DEPTH_SIZE, &value));
  // The list asked for 32 bits of depth and the choice still succeeds with 24, so the requested
  // size is not a strict minimum.
  EXPECT_EQ(value, 24);
  aglDestroyPixelFormat(pix);
}

TEST(AGLRenderer, OneSoftwareRendererPerScreen) {
  AGLDevice screen = GetMainDevice();
  AGLRendererInfo info = aglQueryRendererInfo(&screen, 1);
  ASSERT_NE(info, nullptr);
  GLint accelerated = -1, memory = 0;
  EXPECT_TRUE(aglDescribeRenderer(info, AGL_ACCELERATED, &accelerated));
  EXPECT_EQ(accelerated, 0);
  EXPECT_TRUE(aglDescribeRenderer(info, AGL_VIDEO_MEMORY, &memory));
  EXPECT_GT(memory, 0);
  // The renderer info is walked like a list, so a null successor to the first entry proves there
  // is exactly one renderer.
  EXPECT_EQ(aglNextRendererInfo(info), nullptr);
  aglDestroyRendererInfo(info);
  EXPECT_EQ(GetNextDevice(screen), nullptr);
  EXPECT_EQ(OVDeviceDepth(screen), 32);
}

// A lit sphere and a cylinder, compiled once in the first context and drawn
// through the shared lists in two views of different sizes.
TEST(AGLContext, SharedListsDrawInTwoViews) {
  // The sizes and aspect ratios differ so that a buffer or viewport carried over from the other
  // view would show up in the image.
  GWorldPtr canvas1 = NewCanvas(64, 64), canvas2 = NewCanvas(96, 72);
  AGLPixelFormat pix = aglChoosePixelFormat(nullptr, 0, kWindowAttribs);
  AGLContext first = aglCreateContext(pix, nullptr);
  AGLContext second = aglCreateContext(pix, first);
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(aglSetDrawable(first, canvas1));
  ASSERT_TRUE(aglSetDrawable(second, canvas2));

  ASSERT_TRUE(aglSetCurrentContext(first));
  GLUquadric* q = gluNewQuadric();
  GLuint lists = glGenLists(2);
  glNewList(lists, GL_COMPILE);
  gluSphere(q, 1.0, 24, 16);
  glEndList();
  glNewList(lists + 1, GL_COMPILE);
  gluCylinder(q, 0.5, 0.5, 2.0, 24, 1);
  glEndList();
  // The quadric is needed only while the lists are compiled; they hold the resulting geometry.
  gluDeleteQuadric(q);

  const AGLContext contexts[] = {first, second};
  const GWorldPtr canvases[] = {canvas1, canvas2};
  const char* goldens[] = {"shared_lists_view1.png", "shared_lists_view2.png"};
  for (int v = 0; v < 2; ++v) {
    // Sharing covers the lists but not the state, so viewport, enables, light, matrices and
    // material are set again in each context.
    ASSERT_TRUE(aglSetCurrentContext(contexts[v]));
    Rect b;
    GetPortBounds(canvases[v], &b);
    glViewport(0, 0, b.right, b.bottom);
    glClearColor(0.1f, 0.1f, 0.2f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_NORMALIZE);
    const GLfloat lightPos[] = {1, 1, 1, 0};
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // OpenGL transforms a light position by the modelview matrix current at this call, so the
    // identity must be loaded first. The zero w makes it a direction rather than a point.
    glLightfv(GL_LIGHT0, GL_POSITION, lightPos);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const double aspect = (double)b.right / b.bottom;
    // Six units always span the height, and the width follows the aspect ratio: 64 x 64 shows -3
    // to 3 across, 96 x 72 shows -4 to 4. The sphere therefore stays round in both.
    glOrtho(-3 * aspect, 3 * aspect, -3, 3, -5, 5);
    glMatrixMode(GL_MODELVIEW);
    const GLfloat red[] = {0.9f, 0.15f, 0.1f, 1}, grey[] = {0.7f, 0.7f, 0.7f, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, red);
    glPushMatrix();
    glTranslatef(-1.2f, 0, 0);
    glCallList(lists);
    glPopMatrix();
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, grey);
    glPushMatrix();
    glTranslatef(1.4f, -1, 0);
    // gluCylinder builds along z from 0 to 2; this turn maps z onto y, and the translation then
    // puts the cylinder between y = -1 and y = 1.
    glRotatef(-90, 1, 0, 0);
    glCallList(lists + 1);
    glPopMatrix();
    aglSwapBuffers(contexts[v]);
    const PixMap* pm = GetPortBitMapForCopyBits(canvases[v]);
    EXPECT_TRUE(OVMatchesGolden(goldens[v], pm->baseAddr, b.right, b.bottom, (size_t)pm->rowBytes));
  }
  // The sphere's centre is lit red in both views, whatever their sizes.
  EXPECT_GT(PixelOf(canvas1, 32 - 13, 32)[0], 150);
  // The sphere sits 1.2 units left of centre. At 64 / 6 pixels a unit that is about 13 pixels, at
  // 72 / 6 about 14.
  EXPECT_GT(PixelOf(canvas2, 48 - 14, 36)[0], 150);

  // Destroying the first context keeps the lists for the second.
  aglSetCurrentContext(nullptr);
  ASSERT_TRUE(aglDestroyContext(first));
  ASSERT_TRUE(aglSetCurrentContext(second));
  EXPECT_TRUE(glIsList(lists));
  aglSetCurrentContext(nullptr);
  aglDestroyContext(second);
  aglDestroyPixelFormat(pix);
  DisposeGWorld(canvas1);
  DisposeGWorld(canvas2);
}

// Gives each test a 40 x 30 canvas with a window context bound to it and current. TearDown also
// runs when an ASSERT in SetUp fails, so the members start out null.
class AGLWindowContext : public ::testing::Test {
 protected:
  void SetUp() override {
    canvas_ = NewCanvas(40, 30);
    pix_ = aglChoosePixelFormat(nullptr, 0, kWindowAttribs);
    ctx_ = aglCreateContext(pix_, nullptr);
    ASSERT_NE(ctx_, nullptr);
    ASSERT_TRUE(aglSetDrawable(ctx_, canvas_));
    ASSERT_TRUE(aglSetCurrentContext(ctx_));
  }
  void TearDown() override {
    // The context is released before it is destroyed, and the canvas it draws into goes last.
    aglSetCurrentContext(nullptr);
    aglDestroyContext(ctx_);
    aglDestroyPixelFormat(pix_);
    DisposeGWorld(canvas_);
    // Reading the error clears it, so one left by this test cannot show up in the next.
    aglGetError();
  }
  // glClear obeys the scissor test, which lets a test paint just part of the buffer with this.
  void ClearTo(float r, float g, float b) {
    glClearColor(r, g, b, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  GWorldPtr canvas_ = nullptr;
  AGLPixelFormat pix_ = nullptr;
  AGLContext ctx_ = nullptr;
};

TEST_F(AGLWindowContext, FrontBufferChangesOnlyAtSwap) {
  ClearTo(1, 0, 0);
  glFinish();
  // Green is the byte to look at: red is 255 in both the white canvas and the red clear.
  EXPECT_EQ(PixelOf(canvas_, 5, 5)[1], 255) << "the canvas is still white before the swap";
  aglSwapBuffers(ctx_);
  const uint8_t* p = PixelOf(canvas_, 5, 5);
  EXPECT_EQ(p[0], 255);
  EXPECT_EQ(p[1], 0);
  EXPECT_EQ(p[3], 255);
}

TEST_F(AGLWindowContext, RowsReachTheCanvasTopFirst) {
  // Red in the top half of the OpenGL buffer (larger y), blue below.
  ClearTo(0, 0, 1);
  glEnable(GL_SCISSOR_TEST);
  // Covers OpenGL rows 15 to 29, which become canvas rows 0 to 14.
  glScissor(0, 15, 40, 15);
  ClearTo(1, 0, 0);
  glDisable(GL_SCISSOR_TEST);
  aglSwapBuffers(ctx_);
  EXPECT_EQ(PixelOf(canvas_, 0, 0)[0], 255);
  EXPECT_EQ(PixelOf(canvas_, 0, 29)[2], 255);
  // glReadPixels keeps OpenGL's order: row 0 is the bottom.
  uint8_t bottom[4];
  glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, bottom);
  EXPECT_EQ(bottom[2], 255);
}

TEST_F(AGLWindowContext, BufferFollowsTheCanvasSize) {
  Rect bigger = {0, 0, 50, 70};
  ASSERT_EQ(UpdateGWorld(&canvas_, 32, &bigger, nullptr, nullptr, 0), 0u);
  // The context takes up the new canvas size through this call, before the back buffer is
  // measured.
  ASSERT_TRUE(aglUpdateContext(ctx_));
  GLint w = 0, h = 0;
  ASSERT_NE(OVAGLBackBuffer(ctx_, &w, &h, nullptr), nullptr);
  EXPECT_EQ(w, 70);
  EXPECT_EQ(h, 50);
  glViewport(0, 0, 70, 50);
  ClearTo(0, 1, 0);
  aglSwapBuffers(ctx_);
  // The last pixel of the new size lies outside the old 40 x 30 area. Green alone would also match
  // white, hence the check that red is 0.
  EXPECT_EQ(PixelOf(canvas_, 69, 49)[1], 255);
  EXPECT_EQ(PixelOf(canvas_, 69, 49)[0], 0);
}

TEST_F(AGLWindowContext, BufferRectangleDrawsIntoPartOfTheCanvas) {
  const GLint rect[4] = {10, 5, 20, 10};  // x, y from the bottom, width, height
  ASSERT_TRUE(aglSetInteger(ctx_, AGL_BUFFER_RECT, rect));
  ASSERT_TRUE(aglEnable(ctx_, AGL_BUFFER_RECT));
  EXPECT_TRUE(aglIsEnabled(ctx_, AGL_BUFFER_RECT));
  GLint w = 0, h = 0;
  OVAGLBackBuffer(ctx_, &w, &h, nullptr);
  EXPECT_EQ(w, 20);
  EXPECT_EQ(h, 10);
  ClearTo(0, 0, 0);
  aglSwapBuffers(ctx_);
  // Canvas rows 15 to 24 (30 - 5 - 10 from the top), columns 10 to 29.
  struct Probe {
    int x, y;
    // The red byte: 0 where the black clear arrived, 255 where the canvas is still white. The
    // first two probes are opposite corners of the rectangle; the others lie one pixel beyond its
    // left, right, top and bottom edges.
    int expected;
  } probes[] = {{10, 15, 0}, {29, 24, 0}, {9, 15, 255}, {30, 20, 255}, {15, 14, 255}, {15, 25, 255}};
  for (const Probe& p : probes) EXPECT_EQ(PixelOf(canvas_, p.x, p.y)[0], p.expected) << p.x << "," << p.y;
  GLint back[4];
  ASSERT_TRUE(aglGetInteger(ctx_, AGL_BUFFER_RECT, back));
  EXPECT_EQ(back[2], 20);
}

TEST_F(AGLWindowContext, SwapIntervalAndErrors) {
  const GLint one = 1;
  GLint value = 0;
  EXPECT_TRUE(aglSetInteger(ctx_, AGL_SWAP_INTERVAL, &one));
  EXPECT_TRUE(aglGetInteger(ctx_, AGL_SWAP_INTERVAL, &value));
  EXPECT_EQ(value, 1);
  EXPECT_EQ(aglGetError(), AGL_NO_ERROR);

  EXPECT_FALSE(aglSetInteger(ctx_, 12345, &one));
  // `value` is a single GLint, far less than four rows of 16 bytes, so this relies on the call
  // being refused before anything is drawn there.
  EXPECT_FALSE(aglSetOffScreen(ctx_, 4, 4, 16, &value));  // a window format
  EXPECT_EQ(aglGetError(), AGL_BAD_ENUM) << "the first error is kept";
  EXPECT_EQ(aglGetError(), AGL_NO_ERROR) << "reading clears it";
  EXPECT_FALSE(aglDestroyContext(nullptr));
  EXPECT_EQ(aglGetError(), AGL_BAD_CONTEXT);
  EXPECT_STREQ(reinterpret_cast<const char*>(aglErrorString(AGL_BAD_MATCH)), "invalid share context");
  EXPECT_STREQ(reinterpret_cast<const char*>(aglErrorString(AGL_NO_ERROR)), "no error");
}

TEST_F(AGLWindowContext, EmptyCanvasLeavesTheContextWithoutDrawable) {
  // Despite the name these are the full 10 x 10 bounds, put back before the canvas is disposed of.
  Rect empty = {0, 0, 10, 10};
  GWorldPtr other = NewCanvas(10, 10);
  other->pixMap.bounds = {0, 0, 0, 10};  // as a view collapsed to no height
  EXPECT_FALSE(aglSetDrawable(ctx_, other));
  EXPECT_EQ(aglGetError(), AGL_BAD_DRAWABLE);
  // A failed bind does not fall back to the canvas bound in SetUp; the context is left with none.
  EXPECT_EQ(aglGetDrawable(ctx_), nullptr);
  EXPECT_EQ(OVAGLBackBuffer(ctx_, nullptr, nullptr, nullptr), nullptr);
  glClear(GL_COLOR_BUFFER_BIT);  // still safe to draw: nothing is shown
  aglSwapBuffers(ctx_);
  other->pixMap.bounds = empty;
  DisposeGWorld(other);
}

TEST(AGLOffscreen, RendersIntoTheCallersMemoryTopFirst) {
  GWorldPtr world = NewCanvas(16, 8);
  AGLPixelFormat pix = aglChoosePixelFormat(nullptr, 0, kOffscreenAttribs);
  AGLContext ctx = aglCreateContext(pix, nullptr);
  ASSERT_NE(ctx, nullptr);
  PixMapHandle pm = GetGWorldPixMap(world);
  // The context draws straight into the canvas's pixels, so PixelOf can read the result without a
  // swap, and the canvas must outlive the context.
  ASSERT_TRUE(aglSetOffScreen(ctx, 16, 8, GetPixRowBytes(pm), GetPixBaseAddr(pm)));
  ASSERT_TRUE(aglSetCurrentContext(ctx));
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 4, 16, 4);  // upper half in OpenGL terms
  glClearColor(1, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // Drawing has to be finished before the memory is read, as there is no swap to complete it.
  glFinish();
  EXPECT_EQ(PixelOf(world, 3, 0)[0], 255);  // yellow at the top row
  EXPECT_EQ(PixelOf(world, 3, 0)[1], 255);
  EXPECT_EQ(PixelOf(world, 3, 7)[2], 255);  // blue at the bottom row
  EXPECT_EQ(PixelOf(world, 3, 7)[0], 0);
  EXPECT_EQ(aglGetDrawable(ctx), nullptr);
  aglSetCurrentContext(nullptr);
  aglDestroyContext(ctx);
  aglDestroyPixelFormat(pix);
  DisposeGWorld(world);
}

TEST(AGLOffscreen, RefusesBadMemory) {
  AGLPixelFormat pix = aglChoosePixelFormat(nullptr, 0, kOffscreenAttribs);
  AGLContext ctx = aglCreateContext(pix, nullptr);
  uint8_t memory[64];
  // Four pixels of 4 bytes need 16 bytes a row, and 8 are offered. The next call has long enough
  // rows, so its null address is the only reason to refuse.
  EXPECT_FALSE(aglSetOffScreen(ctx, 4, 4, 8, memory));  // rows too short
  EXPECT_EQ(aglGetError(), AGL_BAD_VALUE);
  EXPECT_FALSE(aglSetOffScreen(ctx, 4, 4, 16, nullptr));
  EXPECT_EQ(aglGetError(), AGL_BAD_VALUE);
  aglDestroyContext(ctx);
  aglDestroyPixelFormat(pix);
}

}  // namespace
