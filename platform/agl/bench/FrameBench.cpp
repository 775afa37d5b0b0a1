// Frames per second of a 1000-atom ball-and-stick scene in an 800 x 600
// view (OSMesa software rendering), and the time of one selection pick of
// the same scene through the display-list records.
//
// Atoms are lit spheres from one display list scaled per atom, bonds lit
// cylinders from one list oriented per bond, as the view draws them; a
// frame clears, draws and swaps into the view's canvas.
#include <GL/glu.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "platform/agl/AGL.h"

namespace {

constexpr int kWidth = 800, kHeight = 600, kAtoms = 1000;

struct Atom {
  float x, y, z, radius, r, g, b;
};
struct Bond {
  int a, b;
};

// A random close packing of atoms in a box, bonded to neighbours closer
// than 1.45 (about one bond an atom, as in an organic molecule).
void MakeMolecule(std::vector<Atom>* atoms, std::vector<Bond>* bonds) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<float> u(-9.0f, 9.0f);
  const float colours[3][3] = {{0.5f, 0.5f, 0.5f}, {0.9f, 0.1f, 0.1f}, {0.2f, 0.3f, 0.9f}};
  while ((int)atoms->size() < kAtoms) {
    Atom a{u(rng), u(rng), u(rng) * 0.6f, 0.3f, 0, 0, 0};
    bool clash = false;
    for (const Atom& o : *atoms) {
      float dx = a.x - o.x, dy = a.y - o.y, dz = a.z - o.z;
      if (dx * dx + dy * dy + dz * dz < 1.1f * 1.1f) {
        clash = true;
        break;
      }
    }
    if (clash) continue;
    const float* c = colours[atoms->size() % 3];
    a.r = c[0];
    a.g = c[1];
    a.b = c[2];
    atoms->push_back(a);
  }
  for (int i = 0; i < kAtoms; ++i)
    for (int j = i + 1; j < kAtoms; ++j) {
      const Atom &p = (*atoms)[i], &q = (*atoms)[j];
      float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
      if (dx * dx + dy * dy + dz * dz < 1.45f * 1.45f) bonds->push_back({i, j});
    }
}

class Scene {
 public:
  Scene() {
    MakeMolecule(&atoms_, &bonds_);
    Rect bounds = {0, 0, kHeight, kWidth};
    NewGWorld(&canvas_, 32, &bounds, nullptr, nullptr, 0);
    const GLint attribs[] = {AGL_RGBA, AGL_DOUBLEBUFFER, AGL_DEPTH_SIZE, 32, AGL_NONE};
    pix_ = aglChoosePixelFormat(nullptr, 0, attribs);
    ctx_ = aglCreateContext(pix_, nullptr);
    aglSetDrawable(ctx_, canvas_);
    aglSetCurrentContext(ctx_);
    glViewport(0, 0, kWidth, kHeight);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_NORMALIZE);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    const GLfloat light[] = {1, 1, 1, 0};
    glLightfv(GL_LIGHT0, GL_POSITION, light);
    GLUquadric* q = gluNewQuadric();
    sphere_ = glGenLists(2);
    cylinder_ = sphere_ + 1;
    glNewList(sphere_, GL_COMPILE);
    gluSphere(q, 1.0, 16, 12);
    glEndList();
    glNewList(cylinder_, GL_COMPILE);
    gluCylinder(q, 1.0, 1.0, 1.0, 12, 1);
    glEndList();
    gluDeleteQuadric(q);
  }
  ~Scene() {
    aglSetCurrentContext(nullptr);
    aglDestroyContext(ctx_);
    aglDestroyPixelFormat(pix_);
    DisposeGWorld(canvas_);
  }

  void Projection() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(21.8, (double)kWidth / kHeight, 20, 80);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0, 0, -50);
    glRotatef(angle_, 0.3f, 1, 0);
  }

  void Draw() {
    for (int i = 0; i < kAtoms; ++i) {
      const Atom& a = atoms_[i];
      glLoadName((GLuint)i);
      glColor3f(a.r, a.g, a.b);
      glPushMatrix();
      glTranslatef(a.x, a.y, a.z);
      glScalef(a.radius, a.radius, a.radius);
      glCallList(sphere_);
      glPopMatrix();
    }
    glColor3f(0.7f, 0.7f, 0.7f);
    for (const Bond& bond : bonds_) {
      const Atom &p = atoms_[bond.a], &q = atoms_[bond.b];
      float dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
      float len = std::sqrt(dx * dx + dy * dy + dz * dz);
      // Turn z onto the bond: about the axis z x d by the angle between them.
      float angle = std::acos(dz / len) * 57.29578f;
      glPushMatrix();
      glTranslatef(p.x, p.y, p.z);
      glRotatef(angle, -dy, dx, 0);
      glScalef(0.1f, 0.1f, len);
      glCallList(cylinder_);
      glPopMatrix();
    }
  }

  void Frame() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    Projection();
    Draw();
    aglSwapBuffers(ctx_);
    angle_ += 1.0f;
  }

  int Pick() {
    static GLuint buffer[4 * kAtoms + 64];
    glSelectBuffer(sizeof buffer / sizeof buffer[0], buffer);
    glRenderMode(GL_SELECT);
    glInitNames();
    glPushName(0);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    GLint viewport[4] = {0, 0, kWidth, kHeight};
    gluPickMatrix(kWidth / 2.0, kHeight / 2.0, 6, 6, viewport);
    gluPerspective(21.8, (double)kWidth / kHeight, 20, 80);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0, 0, -50);
    glRotatef(angle_, 0.3f, 1, 0);
    Draw();
    return glRenderMode(GL_RENDER);
  }

  size_t bondCount() const { return bonds_.size(); }

 private:
  std::vector<Atom> atoms_;
  std::vector<Bond> bonds_;
  GWorldPtr canvas_ = nullptr;
  AGLPixelFormat pix_ = nullptr;
  AGLContext ctx_ = nullptr;
  GLuint sphere_ = 0, cylinder_ = 0;
  float angle_ = 0;
};

void BM_BallAndStickFrame(benchmark::State& state) {
  Scene scene;
  scene.Frame();  // warm up
  for (auto _ : state) scene.Frame();
  state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  state.counters["bonds"] = (double)scene.bondCount();
}
BENCHMARK(BM_BallAndStickFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_BallAndStickPick(benchmark::State& state) {
  Scene scene;
  int hits = 0;
  for (auto _ : state) hits = scene.Pick();
  state.counters["hits"] = hits;
}
BENCHMARK(BM_BallAndStickPick)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
