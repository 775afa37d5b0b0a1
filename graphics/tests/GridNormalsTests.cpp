// Normals estimated from grids: radial on a sphere, one-sided beside pruned
// points, markers where nothing is left, signs and degenerate grids.
#include <gtest/gtest.h>

#include "graphics/GraphicObject.h"
#include "graphics/GraphicsRequest.h"
#include "graphics/GridNormals.h"
#include "graphics/MarchingCubes.h"
#include "graphics/NoValue.h"

#include <cmath>
#include <cstring>
#include <functional>

namespace {

bool isMarker(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits == 0x7FF00000u;
}

class GridNormalsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    while (!g_graphicObjects.empty()) remove_graphic_object(g_graphicObjects.front());
  }

  // n^3 grid from lo with the given step, values of f.
  GraphicObject* grid(const std::function<double(double, double, double)>& f, int nx, int ny, int nz, double lo,
                      double step) {
    GraphicObject* g = new_graphic_object();
    g->kind = kObjectGrid;
    g->valueType = kValuesFloat;
    g->nx = nx;
    g->ny = ny;
    g->nz = nz;
    g->pointCount = nx * ny * nz;
    g->xmin = g->ymin = g->zmin = float(lo);
    g->stepX = g->stepY = g->stepZ = float(step);
    g->values.resize(size_t(g->pointCount));
    for (int k = 0, m = 0; k < nz; ++k)
      for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i, ++m) g->values[size_t(m)] = float(f(lo + i * step, lo + j * step, lo + k * step));
    return g;
  }

  // A point set of the given vertices with normal arrays.
  GraphicObject* vertices(std::initializer_list<std::array<float, 3>> points) {
    GraphicObject* s = new_graphic_object();
    s->kind = 2;
    s->valueType = 2;
    for (const auto& p : points) {
      s->x.push_back(p[0]);
      s->y.push_back(p[1]);
      s->z.push_back(p[2]);
    }
    s->vertexCount = s->pointCount = int(s->x.size());
    s->normalX.assign(s->x.size(), 0.0f);
    s->normalY.assign(s->x.size(), 0.0f);
    s->normalZ.assign(s->x.size(), 0.0f);
    return s;
  }
};

double sphere(double x, double y, double z) { return 1.5 - std::sqrt(x * x + y * y + z * z); }

TEST_F(GridNormalsTest, SphereNormalsAreRadial) {
  for (float value : {0.0f, -0.25f}) {
    GraphicsRequest r;
    r.result = grid(sphere, 41, 41, 41, -2.05, 0.1);
    r.value = value;
    GraphicObject* s = nullptr;
    ASSERT_EQ(make_surface(&r, &s), 0);
    ASSERT_EQ(estimate_normals_from_grid(&r, s), 0);
    // The gradient of 1.5 - r points inwards; a negative isovalue turns it.
    const double sign = value < 0 ? 1.0 : -1.0;
    double worst = 0;
    for (int v = 0; v < s->vertexCount; ++v) {
      const double x = s->x[size_t(v)], y = s->y[size_t(v)], z = s->z[size_t(v)];
      const double r0 = std::sqrt(x * x + y * y + z * z);
      const double nx = s->normalX[size_t(v)], ny = s->normalY[size_t(v)], nz = s->normalZ[size_t(v)];
      EXPECT_NEAR(nx * nx + ny * ny + nz * nz, 1.0, 1e-5);
      const double cosine = sign * (nx * x + ny * y + nz * z) / r0;
      worst = std::max(worst, std::acos(std::min(1.0, cosine)));
    }
    // Central differences and corner averaging stay within a degree of the
    // radial direction at 15 points per radius.
    EXPECT_LT(worst, 0.02) << value;
  }
}

TEST_F(GridNormalsTest, VertexOnAGridPointTakesThatPointsGradient) {
  GraphicsRequest r;
  r.result = grid([](double x, double y, double z) { return 2 * x + 3 * y * y + z; }, 4, 4, 4, 0.0, 1.0);
  r.value = 1.0f;
  GraphicObject* s = vertices({{1.0f, 1.0f, 1.0f}, {1.0f, 2.0f, 0.5f}});
  ASSERT_EQ(estimate_normals_from_grid(&r, s), 0);
  // At (1, 1, 1) the gradient is (2, 6, 1), central differences exact.
  const double len = std::sqrt(4.0 + 36.0 + 1.0);
  EXPECT_NEAR(s->normalX[0], 2 / len, 1e-6);
  EXPECT_NEAR(s->normalY[0], 6 / len, 1e-6);
  EXPECT_NEAR(s->normalZ[0], 1 / len, 1e-6);
  EXPECT_FALSE(isMarker(s->normalX[1]));
}

TEST_F(GridNormalsTest, PrunedPointsAndMarkers) {
  GraphicsRequest r;
  GraphicObject* g = grid([](double x, double, double) { return x; }, 4, 2, 2, 0.0, 1.0);
  r.result = g;
  r.value = 0.5f;
  // Node 2 of every line pruned: node 1 falls back to (v1 - v0) / step,
  // node 3 has no finite neighbour along x left.
  for (int line = 0; line < 4; ++line) g->values[size_t(line * 4 + 2)] = graphics_no_value();
  GraphicObject* s = vertices({{0.5f, 0.5f, 0.5f},    // beside nodes 0 and 1: slope 1
                               {2.0f, 0.5f, 0.5f},    // on the pruned line: only node 1 of its cell counts
                               {NAN, 0.0f, 0.0f}});   // non-finite coordinate
  ASSERT_EQ(estimate_normals_from_grid(&r, s), 0);
  EXPECT_NEAR(s->normalX[0], 1.0f, 1e-6);
  EXPECT_NEAR(s->normalY[0], 0.0f, 1e-6);
  EXPECT_NEAR(s->normalX[1], 1.0f, 1e-6);
  EXPECT_TRUE(isMarker(s->normalX[2]) && isMarker(s->normalY[2]) && isMarker(s->normalZ[2]));
  // Every corner pruned: a marker normal.
  for (float& v : g->values) v = graphics_no_value();
  ASSERT_EQ(estimate_normals_from_grid(&r, s), 0);
  EXPECT_TRUE(isMarker(s->normalX[0]));
}

TEST_F(GridNormalsTest, FlatGridGivesZeroNotNaN) {
  GraphicsRequest r;
  r.result = grid([](double, double, double) { return 1.0; }, 3, 3, 3, 0.0, 1.0);
  GraphicObject* s = vertices({{0.5f, 0.5f, 0.5f}});
  ASSERT_EQ(estimate_normals_from_grid(&r, s), 0);
  EXPECT_EQ(s->normalX[0], 0.0f);
  EXPECT_EQ(s->normalY[0], 0.0f);
  EXPECT_EQ(s->normalZ[0], 0.0f);
}

TEST_F(GridNormalsTest, SingleLineAlongX) {
  GraphicsRequest r;
  r.result = grid([](double, double y, double z) { return y + 2 * z; }, 1, 3, 3, 0.0, 1.0);
  GraphicObject* s = vertices({{5.0f, 0.5f, 1.5f}});  // outside the one x line: it is used all the same
  ASSERT_EQ(estimate_normals_from_grid(&r, s), 0);
  EXPECT_NEAR(s->normalX[0], 0.0f, 1e-6);
  EXPECT_NEAR(s->normalY[0], 1 / std::sqrt(5.0), 1e-6);
  EXPECT_NEAR(s->normalZ[0], 2 / std::sqrt(5.0), 1e-6);
}

}  // namespace
