// Selection picking through display lists on Mesa: lists are replayed from
// their records in GL_SELECT mode and give the hits that immediate-mode
// drawing of the same geometry gives.
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/agl/AGL.h"
#include "platform/agl/GLRecord.h"

namespace {

struct Hit {
  std::vector<GLuint> names;
  GLuint zmin, zmax;
  bool operator==(const Hit& o) const { return names == o.names && zmin == o.zmin && zmax == o.zmax; }
};

std::vector<Hit> ParseHits(const GLuint* buf, GLint count) {
  std::vector<Hit> hits;
  for (GLint i = 0, at = 0; i < count; ++i) {
    Hit h;
    GLuint n = buf[at];
    h.zmin = buf[at + 1];
    h.zmax = buf[at + 2];
    h.names.assign(buf + at + 3, buf + at + 3 + n);
    at += 3 + (GLint)n;
    hits.push_back(h);
  }
  return hits;
}

// Three unit spheres on the x axis at different depths, named 10, 20, 30
// (under a first name 7), drawn in the order 30, 10, 20.
struct SphereScene {
  float x, z;
  GLuint name;
};
const SphereScene kScene[] = {{2.5f, -1.0f, 30}, {-2.5f, 1.0f, 10}, {0.0f, 0.0f, 20}};

class GLSelectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const GLint attribs[] = {AGL_RGBA, AGL_DOUBLEBUFFER, AGL_DEPTH_SIZE, 24, AGL_NONE};
    Rect bounds = {0, 0, 60, 160};
    ASSERT_EQ(NewGWorld(&port_, 32, &bounds, nullptr, nullptr, 0), noErr);
    pix_ = aglChoosePixelFormat(nullptr, 0, attribs);
    ASSERT_NE(pix_, nullptr);
    ctx_ = aglCreateContext(pix_, nullptr);
    ASSERT_NE(ctx_, nullptr);
    ASSERT_TRUE(aglSetDrawable(ctx_, port_));
    ASSERT_TRUE(aglSetCurrentContext(ctx_));
    glViewport(0, 0, 160, 60);
    quadric_ = gluNewQuadric();
    sphere_ = glGenLists(1);
    glNewList(sphere_, GL_COMPILE);
    gluSphere(quadric_, 1.0, 16, 12);  // quad strips and triangle fans
    glEndList();
  }
  void TearDown() override {
    if (quadric_) gluDeleteQuadric(quadric_);
    aglSetCurrentContext(nullptr);
    if (ctx_) aglDestroyContext(ctx_);
    aglDestroyPixelFormat(pix_);
    DisposeGWorld(port_);
  }

  // Picks with a pick box of `w` x `h` pixels at (x, y) of the viewport
  // (OpenGL window coordinates), drawing the scene with `draw`.
  template <typename Draw>
  std::vector<Hit> Pick(double x, double y, double w, double h, Draw draw) {
    GLuint buffer[512] = {0};
    glSelectBuffer(512, buffer);
    glRenderMode(GL_SELECT);
    glInitNames();
    glPushName(7);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    GLint viewport[4] = {0, 0, 160, 60};
    gluPickMatrix(x, y, w, h, viewport);
    glOrtho(-8, 8, -3, 3, -4, 4);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    draw();
    GLint count = glRenderMode(GL_RENDER);
    EXPECT_GE(count, 0);
    return ParseHits(buffer, count);
  }

  void DrawScene(bool withList) {
    for (const SphereScene& s : kScene) {
      glPushName(s.name);
      glPushMatrix();
      glTranslatef(s.x, 0, s.z);
      if (withList) glCallList(sphere_);
      else gluSphere(quadric_, 1.0, 16, 12);
      glPopMatrix();
      glPopName();
    }
  }

  GWorldPtr port_ = nullptr;
  AGLPixelFormat pix_ = nullptr;
  AGLContext ctx_ = nullptr;
  GLUquadric* quadric_ = nullptr;
  GLuint sphere_ = 0;
};

TEST_F(GLSelectTest, CompiledListsAreRecorded) {
  EXPECT_GT(OVGLRecordCommandCount(sphere_), 100u);
  EXPECT_EQ(OVGLRecordCommandCount(sphere_ + 1000), 0u);
}

TEST_F(GLSelectTest, SphereListsPickLikeImmediateDrawing) {
  const size_t replaysBefore = OVGLRecordReplayCount();
  // Whole-view pick box: every sphere is hit.
  auto listHits = Pick(80, 30, 160, 60, [&] { DrawScene(true); });
  auto immediateHits = Pick(80, 30, 160, 60, [&] { DrawScene(false); });
  EXPECT_EQ(OVGLRecordReplayCount() - replaysBefore, 3u);
  ASSERT_EQ(listHits.size(), 3u);
  EXPECT_EQ(listHits, immediateHits);
  // Hits come in drawing order, with the names pushed around each sphere.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(listHits[i].names, (std::vector<GLuint>{7, kScene[i].name})) << i;
  // Depths: glOrtho near -4 / far 4 maps eye z to window depth
  // (4 - z) / 8; the nearest point of a sphere at z is z + 1.
  for (size_t i = 0; i < 3; ++i) {
    double zmin = listHits[i].zmin / 4294967295.0, zmax = listHits[i].zmax / 4294967295.0;
    EXPECT_NEAR(zmin, (4.0 - (kScene[i].z + 1.0)) / 8.0, 0.01) << kScene[i].name;
    EXPECT_NEAR(zmax, (4.0 - (kScene[i].z - 1.0)) / 8.0, 0.01) << kScene[i].name;
  }
}

TEST_F(GLSelectTest, SmallPickBoxHitsOnlyTheSphereUnderIt) {
  // Viewport x of a scene x: (x + 8) / 16 * 160.
  struct Case {
    const char* what;
    double x;
    std::vector<GLuint> names;
  } cases[] = {{"left sphere", 55, {10}}, {"middle sphere", 80, {20}}, {"right sphere", 105, {30}},
               {"gap", 67.5, {}}};
  for (const Case& c : cases) {
    auto hits = Pick(c.x, 30, 4, 4, [&] { DrawScene(true); });
    std::vector<GLuint> names;
    for (const Hit& h : hits) names.push_back(h.names.back());
    EXPECT_EQ(names, c.names) << c.what;
  }
}

TEST_F(GLSelectTest, NestedListsWithNamesAndListBase) {
  // A scene list that loads names itself and calls the sphere list, and a
  // second pass through glCallLists with a list base.
  GLuint scene = glGenLists(1);
  glNewList(scene, GL_COMPILE);
  for (const SphereScene& s : kScene) {
    glPushName(s.name);
    glPushMatrix();
    glTranslatef(s.x, 0, s.z);
    glCallList(sphere_);
    glPopMatrix();
    glPopName();
  }
  glEndList();
  auto nested = Pick(80, 30, 160, 60, [&] { glCallList(scene); });
  auto immediate = Pick(80, 30, 160, 60, [&] { DrawScene(false); });
  EXPECT_EQ(nested, immediate);

  const GLubyte offsets[] = {0};
  auto viaBase = Pick(80, 30, 160, 60, [&] {
    glListBase(scene);
    glCallLists(1, GL_UNSIGNED_BYTE, offsets);
    glListBase(0);
  });
  EXPECT_EQ(viaBase, immediate);
  glDeleteLists(scene, 1);
  EXPECT_EQ(OVGLRecordCommandCount(scene), 0u);
}

TEST_F(GLSelectTest, RenderModeCallsTheCompiledList) {
  const size_t replaysBefore = OVGLRecordReplayCount();
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-8, 8, -3, 3, -4, 4);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glColor3f(1, 1, 1);
  glCallList(sphere_);
  aglSwapBuffers(ctx_);
  EXPECT_EQ(OVGLRecordReplayCount(), replaysBefore);
  // The centre of the view is white, a corner black.
  const PixMap* pm = GetPortBitMapForCopyBits(port_);
  const uint8_t* centre = pm->baseAddr + 30 * pm->rowBytes + 80 * 4;
  EXPECT_EQ(centre[0], 255);
  EXPECT_EQ(pm->baseAddr[0], 0);
}

}  // namespace
