// Marching cubes: the cell tables, both surface builders, and their meshes
// against closed forms and scikit-image's marching cubes.
#include <gtest/gtest.h>

#include "graphics/GraphicObject.h"
#include "graphics/GraphicsRequest.h"
#include "graphics/MarchingCubes.h"
#include "graphics/tests/TestObjects.h"

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------

constexpr int kOffset[9][3] = {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1},
                               {0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}};
// Whole-grid bit b -> corner number.
constexpr int kBitCorner[8] = {1, 2, 5, 6, 4, 3, 8, 7};

std::set<int> crossingEdges(const std::array<bool, 9>& high) {
  std::set<int> edges;
  for (int e = 0; e < 12; ++e)
    if (high[size_t(mc_edge_corners[e][0])] != high[size_t(mc_edge_corners[e][1])]) edges.insert(e + 1);
  return edges;
}

std::vector<std::vector<int>> sliceStrips(int entry) {
  std::vector<std::vector<int>> strips;
  const McSliceEntry& e = mc_slice_entries[entry];
  for (int s = 0; s < e.stripCount; ++s)
    strips.emplace_back(e.edges[s], e.edges[s] + e.stripLength[s]);
  return strips;
}

std::vector<std::vector<int>> wholeStrips(int config) {
  std::vector<std::vector<int>> strips;
  const McWholeEntry& e = mc_whole_entries[config];
  const uint8_t* edge = e.edges;
  for (int s = 0; s < e.stripCount; ++s, edge += e.stripLength[s - 1])
    strips.emplace_back(edge, edge + e.stripLength[s]);
  return strips;
}

using Strips = std::vector<std::vector<int>>;

// The published rows, turned from the same start where a strip faced the
// high side; the configurations folded onto 224 and 1 take their loops.
TEST(McTables, DocumentedRows) {
  const std::map<int, Strips> slice = {
      {1, {{1, 9, 4}}},
      {3, {{10, 9, 2, 4}}},
      {5, {{1, 9, 4}, {2, 3, 12}}},
      {15, {{10, 9, 12, 11}}},
      {60, {{2, 4, 12, 11}, {10, 6, 9, 8}}},
      {90, {{1, 2, 10}, {3, 4, 11}, {5, 8, 9}, {6, 12, 7}}},
      {224, {{8, 5, 11, 10, 12}}},
      {31, {{8, 11, 5, 12, 10}}},  // corners 1-5: 224's loop wound the other way
      {254, {{1, 4, 9}}},          // every corner but 1
  };
  for (const auto& [config, strips] : slice) EXPECT_EQ(sliceStrips(config), strips) << config;
  const std::map<int, Strips> whole = {
      {1, {{9, 4, 1}}},
      {3, {{10, 9, 2, 4}}},
      {33, {{2, 3, 12}, {9, 4, 1}}},
      {55, {{8, 11, 5, 12, 10}}},
      {200, {{11, 8, 12, 5, 10}}},
      {150, {{6, 12, 7}, {3, 4, 11}, {5, 8, 9}, {10, 1, 2}}},
  };
  for (const auto& [config, strips] : whole) EXPECT_EQ(wholeStrips(config), strips) << config;
}

// The crossing edges of each strip, as a set.
std::set<std::set<int>> loopEdges(const Strips& strips) {
  std::set<std::set<int>> out;
  for (const auto& s : strips) out.insert(std::set<int>(s.begin(), s.end()));
  return out;
}

TEST(McTables, FoldedConfigurationsTakeTheirComplementsLoops) {
  const std::set<int> folded = {31,  47,  55,  59,  63,  79,  103, 110, 111, 115, 118, 119, 125, 127, 143, 155,
                                157, 159, 179, 185, 187, 190, 191, 205, 206, 207, 215, 217, 220, 221, 223, 230,
                                235, 236, 238, 239, 241, 242, 243, 244, 246, 247, 248, 249, 251, 252, 253, 254};
  ASSERT_EQ(folded.size(), 48u);
  EXPECT_EQ(mc_fold[0], 0);
  EXPECT_EQ(mc_fold[255], 0);
  EXPECT_EQ(mc_slice_entries[0].stripCount, 0);
  EXPECT_EQ(mc_slice_entries[255].stripCount, 0);
  for (int c = 1; c < 255; ++c) {
    EXPECT_EQ(mc_fold[c], folded.count(c) ? 255 - c : c) << c;
    if (folded.count(c)) {
      EXPECT_EQ(loopEdges(sliceStrips(c)), loopEdges(sliceStrips(255 - c))) << c;
    }
  }
  // The folds with ambiguous faces have loops of their own that part the
  // high corners: 91 is a 6-point band and a triangle, not 164's loops.
  EXPECT_NE(loopEdges(sliceStrips(91)), loopEdges(sliceStrips(164)));
  // 250 joins the two low corners 1 and 3 by one band.
  EXPECT_EQ(sliceStrips(250).size(), 1u);
  EXPECT_EQ(sliceStrips(250)[0].size(), 6u);
}

// Edge e's midpoint in the cell, and the direction from its high corner to
// its low one.
std::array<double, 3> edgeMidpoint(int e) {
  std::array<double, 3> p{};
  for (int c : mc_edge_corners[e - 1])
    for (int a = 0; a < 3; ++a) p[size_t(a)] += 0.5 * kOffset[c][a];
  return p;
}

// Triangles of the strips (strip alternation) that do not face the low side
// of the cell: their normal on the edge midpoints against the sum of the
// high-to-low corner directions of their three edges.
int trianglesFacingHigh(const Strips& strips, const std::array<bool, 9>& high) {
  int wrong = 0;
  for (const auto& s : strips) {
    for (size_t t = 0; t + 2 < s.size(); ++t) {
      int e[3] = {s[t], s[t + 1], s[t + 2]};
      if (t % 2) std::swap(e[0], e[1]);
      const auto a = edgeMidpoint(e[0]), b = edgeMidpoint(e[1]), c = edgeMidpoint(e[2]);
      const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
      const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
      double low[3] = {0, 0, 0};
      for (int k : e) {
        const int c0 = mc_edge_corners[k - 1][0], c1 = mc_edge_corners[k - 1][1];
        const int h = high[size_t(c0)] ? c0 : c1, l = h == c0 ? c1 : c0;
        for (int a3 = 0; a3 < 3; ++a3) low[a3] += kOffset[l][a3] - kOffset[h][a3];
      }
      wrong += n[0] * low[0] + n[1] * low[1] + n[2] * low[2] <= 0;
    }
  }
  return wrong;
}

TEST(McTables, EveryTriangleOfBothTablesFacesTheLowSide) {
  for (int config = 1; config < 255; ++config) {
    std::array<bool, 9> sliceHigh{}, wholeHigh{};
    for (int c = 1; c <= 8; ++c) sliceHigh[size_t(c)] = config >> (c - 1) & 1;
    for (int b = 0; b < 8; ++b) wholeHigh[size_t(kBitCorner[b])] = config >> b & 1;
    EXPECT_EQ(trianglesFacingHigh(sliceStrips(config), sliceHigh), 0) << "slice-wise " << config;
    EXPECT_EQ(trianglesFacingHigh(wholeStrips(config), wholeHigh), 0) << "whole-grid " << config;
  }
}

TEST(McTables, StripsUseExactlyTheCrossingEdgesWithinTheLimits) {
  for (int config = 1; config < 255; ++config) {
    std::array<bool, 9> sliceHigh{}, wholeHigh{};
    for (int c = 1; c <= 8; ++c) sliceHigh[size_t(c)] = config >> (c - 1) & 1;
    for (int b = 0; b < 8; ++b) wholeHigh[size_t(kBitCorner[b])] = config >> b & 1;
    const int maxLength[4] = {6, 5, 3, 3};
    const Strips slice = sliceStrips(config);
    const Strips whole = wholeStrips(config);
    std::set<int> usedSlice, usedWhole;
    size_t sliceVertices = 0, wholeVertices = 0;
    for (size_t s = 0; s < slice.size(); ++s) {
      EXPECT_GE(slice[s].size(), 3u);
      EXPECT_LE(int(slice[s].size()), maxLength[s]) << config;
      usedSlice.insert(slice[s].begin(), slice[s].end());
      sliceVertices += slice[s].size();
    }
    for (const auto& strip : whole) {
      EXPECT_GE(strip.size(), 3u);
      EXPECT_LE(strip.size(), 7u);
      usedWhole.insert(strip.begin(), strip.end());
      wholeVertices += strip.size();
    }
    EXPECT_LE(slice.size(), 4u);
    EXPECT_LE(whole.size(), 4u);
    EXPECT_LE(sliceVertices, 12u);
    EXPECT_LE(wholeVertices, 12u);
    EXPECT_EQ(usedSlice, crossingEdges(sliceHigh)) << config;
    EXPECT_EQ(usedWhole, crossingEdges(wholeHigh)) << config;
  }
}

// ---------------------------------------------------------------------------
// Grids and meshes
// ---------------------------------------------------------------------------

using Field = std::function<double(double, double, double)>;

double sphere(double x, double y, double z) { return 1.5 - std::sqrt(x * x + y * y + z * z); }
double touchingSpheres(double x, double y, double z) {
  return std::max(1.0 - std::sqrt((x + 1) * (x + 1) + y * y + z * z), 1.0 - std::sqrt((x - 1) * (x - 1) + y * y + z * z));
}
double orbital2pz(double x, double y, double z) { return z * std::exp(-std::sqrt(x * x + y * y + z * z)); }
double negativeOrbital(double x, double y, double z) { return -orbital2pz(x, y, z); }

// A cubic grid of n nodes a side from lo with the given step, values of f
// rounded to float (the reference script makes the same numbers).
GraphicObject* makeGrid(const Field& f, int n, double lo, double step) {
  GraphicObject* g = new_graphic_object();
  g->kind = kObjectGrid;
  g->valueType = kValuesFloat;
  g->nx = g->ny = g->nz = n;
  g->pointCount = n * n * n;
  g->xmin = g->ymin = g->zmin = float(lo);
  g->stepX = g->stepY = g->stepZ = float(step);
  g->xmax = g->ymax = g->zmax = float(lo + (n - 1) * step);
  g->values.resize(size_t(n) * n * n);
  // Coordinates in double from the float minimum and step, as the builders do.
  for (int k = 0, m = 0; k < n; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i, ++m)
        g->values[size_t(m)] = float(f(lo + i * step, lo + j * step, lo + k * step));
  return g;
}

struct Triangle {
  std::array<float, 3> p[3];
};

std::vector<Triangle> trianglesOf(const GraphicObject& s) {
  std::vector<Triangle> out;
  int base = 0;
  for (int strip = 0; strip < s.stripCount; ++strip) {
    const int length = s.stripLength[size_t(strip)];
    for (int t = 0; t + 2 < length; ++t) {
      int idx[3] = {base + t, base + t + 1, base + t + 2};
      if (t % 2) std::swap(idx[0], idx[1]);  // strip alternation
      Triangle tri;
      for (int v = 0; v < 3; ++v) tri.p[v] = {s.x[size_t(idx[v])], s.y[size_t(idx[v])], s.z[size_t(idx[v])]};
      out.push_back(tri);
    }
    base += length;
  }
  EXPECT_EQ(base, s.vertexCount);
  return out;
}

std::array<double, 3> normalOf(const Triangle& t) {
  const double ux = t.p[1][0] - t.p[0][0], uy = t.p[1][1] - t.p[0][1], uz = t.p[1][2] - t.p[0][2];
  const double vx = t.p[2][0] - t.p[0][0], vy = t.p[2][1] - t.p[0][1], vz = t.p[2][2] - t.p[0][2];
  return {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
}

// Area, the enclosed volume from the triangles as they are wound (the
// divergence theorem: positive when they face away from the enclosed
// values), and the triangles that face rising values of f.
struct Measures {
  double area = 0, volume = 0;
  int againstLowSide = 0;  // triangles whose own winding faces rising values
};

Measures measure(const GraphicObject& s, const Field& f) {
  Measures m;
  for (const Triangle& t : trianglesOf(s)) {
    const auto n = normalOf(t);
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (len < 1e-12) continue;
    m.area += 0.5 * len;
    double c[3] = {0, 0, 0};
    for (const auto& p : t.p)
      for (int a = 0; a < 3; ++a) c[a] += p[size_t(a)] / 3.0;
    const double h = 1e-4;
    const double gx = f(c[0] + h, c[1], c[2]) - f(c[0] - h, c[1], c[2]);
    const double gy = f(c[0], c[1] + h, c[2]) - f(c[0], c[1] - h, c[2]);
    const double gz = f(c[0], c[1], c[2] + h) - f(c[0], c[1], c[2] - h);
    if (n[0] * gx + n[1] * gy + n[2] * gz >= 0) ++m.againstLowSide;
    m.volume += (c[0] * n[0] + c[1] * n[1] + c[2] * n[2]) / 6.0;
  }
  return m;
}

// Edges of the mesh welded by exact vertex coordinates that are not shared
// by exactly two triangles (degenerate triangles left out).
int openEdges(const GraphicObject& s) {
  std::map<std::array<float, 3>, int> ids;
  auto id = [&](const std::array<float, 3>& p) { return ids.emplace(p, int(ids.size())).first->second; };
  std::map<std::pair<int, int>, int> uses;
  for (const Triangle& t : trianglesOf(s)) {
    const int a = id(t.p[0]), b = id(t.p[1]), c = id(t.p[2]);
    if (a == b || b == c || a == c) continue;
    for (auto [u, v] : {std::pair{a, b}, std::pair{b, c}, std::pair{c, a}}) ++uses[{std::min(u, v), std::max(u, v)}];
  }
  int open = 0;
  for (const auto& [edge, count] : uses) open += count != 2;
  return open;
}

struct Reference {
  std::string name;
  int n;
  double lo, step, level, area, volume;
};

std::vector<Reference> readReferences() {
  std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/mc_reference.txt");
  std::vector<Reference> out;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    Reference r;
    s >> r.name >> r.n >> r.lo >> r.step >> r.level >> r.area >> r.volume;
    if (s) out.push_back(r);
  }
  return out;
}

const std::map<std::string, Field>& fields() {
  static const std::map<std::string, Field> f = {{"sphere", sphere},
                                                 {"touching_spheres", touchingSpheres},
                                                 {"orbital_2pz_positive", orbital2pz},
                                                 {"orbital_2pz_negative", negativeOrbital}};
  return f;
}

class MarchingCubesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_newMarchingCubes = 0;
    mc_set_slice_capacities(0, 50000, 20000);
    mc_set_slice_capacities(1, 50000, 20000);
  }
  void TearDown() override {
    g_newMarchingCubes = 0;
    while (!g_graphicObjects.empty()) remove_graphic_object(g_graphicObjects.front());
  }
  GraphicsRequest request(GraphicObject* grid, float value) {
    GraphicsRequest r;
    r.result = grid;
    r.value = value;
    return r;
  }
};

TEST_F(MarchingCubesTest, MeshesAreClosedAndMatchTheReference) {
  const std::vector<Reference> refs = readReferences();
  ASSERT_EQ(refs.size(), 4u);
  for (const Reference& ref : refs) {
    const Field& f = fields().at(ref.name);
    GraphicsRequest r = request(makeGrid(f, ref.n, ref.lo, ref.step), float(ref.level));
    GraphicObject* slice = nullptr;
    GraphicObject* whole = nullptr;
    ASSERT_EQ(make_surface(&r, &slice), kSurfaceOk) << ref.name;
    ASSERT_EQ(march_grid_new(&r, &whole), kSurfaceOk) << ref.name;
    for (const GraphicObject* s : {slice, whole}) {
      const char* builder = s == slice ? "slice-wise" : "whole-grid";
      EXPECT_EQ(s->kind, 2);
      EXPECT_EQ(s->valueType, 2);
      EXPECT_EQ(s->pointCount, s->vertexCount);
      EXPECT_EQ(s->normalX.size(), size_t(s->vertexCount));
      EXPECT_EQ(s->values.size(), size_t(s->vertexCount));
      EXPECT_EQ(openEdges(*s), 0) << ref.name << " " << builder;
      const Measures m = measure(*s, f);
      EXPECT_NEAR(m.area, ref.area, 0.005 * ref.area) << ref.name << " " << builder;
      EXPECT_NEAR(m.volume, ref.volume, 0.005 * ref.volume) << ref.name << " " << builder;
      EXPECT_EQ(m.againstLowSide, 0) << ref.name << " " << builder;  // every triangle faces the low side
    }
  }
}

// A 24^3 grid of noise in [-0.5, 0.5) inside a border of -1: it meets every
// configuration, the ambiguous faces included, and its surfaces must close.
GraphicObject* noiseGrid(uint32_t seed) {
  const int n = 24;
  GraphicObject* g = makeGrid(sphere, n, 0.0, 0.5);
  uint32_t state = seed;
  for (int k = 0, m = 0; k < n; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i, ++m) {
        state = state * 1664525u + 1013904223u;
        const bool border = i == 0 || j == 0 || k == 0 || i == n - 1 || j == n - 1 || k == n - 1;
        g->values[size_t(m)] = border ? -1.0f : float(state >> 8) / float(1 << 24) - 0.5f;
      }
  return g;
}

TEST_F(MarchingCubesTest, NoiseGivesClosedMeshes) {
  GraphicObject* g = noiseGrid(12345);
  for (float value : {0.0f, 0.2f, -0.2f}) {
    GraphicsRequest r = request(g, value);
    GraphicObject *slice = nullptr, *whole = nullptr;
    ASSERT_EQ(make_surface(&r, &slice), kSurfaceOk);
    ASSERT_EQ(march_grid_new(&r, &whole), kSurfaceOk);
    EXPECT_EQ(openEdges(*slice), 0) << value;
    EXPECT_EQ(openEdges(*whole), 0) << value;
  }
}

// The volume enclosed by the wound triangles of a sphere of radius 1.5,
// from every builder and both sides of a pair, within 0.5 % of 4/3 pi r^3
// (the chords cut by linear interpolation take about 0.2 % off).
TEST_F(MarchingCubesTest, SphereAgainstItsClosedForm) {
  GraphicObject* grid = makeGrid(sphere, 41, -2.05, 0.1);
  GraphicObject* inverted = makeGrid([](double x, double y, double z) { return -sphere(x, y, z); }, 41, -2.05, 0.1);
  GraphicsRequest r = request(grid, 0.0f);
  GraphicsRequest pair = request(inverted, 0.0f);
  GraphicObject *slice = nullptr, *whole = nullptr, *positive = nullptr, *negative = nullptr;
  ASSERT_EQ(make_surface(&r, &slice), kSurfaceOk);
  ASSERT_EQ(march_grid_new(&r, &whole), kSurfaceOk);
  ASSERT_EQ(make_surface_pair(&pair, &positive, &negative), kSurfaceOk);
  ASSERT_NE(negative, nullptr);  // the sphere is where -f <= 0, the negative side
  const double radius = 1.5, pi = std::acos(-1.0);
  const double area = 4 * pi * radius * radius, volume = 4.0 / 3.0 * pi * radius * radius * radius;
  for (const GraphicObject* s : {slice, whole, negative}) {
    const Measures m = measure(*s, sphere);  // the negative side faces away from -f <= 0: falling f
    EXPECT_NEAR(m.area, area, 0.005 * area);
    EXPECT_NEAR(m.volume, volume, 0.005 * volume);
    EXPECT_EQ(m.againstLowSide, 0);
  }
  // Linear interpolation along an edge cuts the chord: vertices lie within
  // step^2 / (8 r) inside the sphere.
  for (int v = 0; v < slice->vertexCount; ++v) {
    const double r2 = double(slice->x[size_t(v)]) * slice->x[size_t(v)] +
                      double(slice->y[size_t(v)]) * slice->y[size_t(v)] +
                      double(slice->z[size_t(v)]) * slice->z[size_t(v)];
    EXPECT_NEAR(std::sqrt(r2), radius - 0.0004, 0.0005);
  }
}

TEST_F(MarchingCubesTest, PairBuildsBothLobesWhateverTheSignOfTheValue) {
  for (float value : {0.05f, -0.05f}) {
    GraphicsRequest r = request(makeGrid(orbital2pz, 57, -7.05, 0.25), value);
    GraphicObject *positive = nullptr, *negative = nullptr;
    ASSERT_EQ(make_surface_pair(&r, &positive, &negative), kSurfaceOk);
    ASSERT_NE(positive, nullptr);
    ASSERT_NE(negative, nullptr);
    EXPECT_EQ(openEdges(*positive), 0);
    EXPECT_EQ(openEdges(*negative), 0);
    for (int v = 0; v < positive->vertexCount; ++v) EXPECT_GT(positive->z[size_t(v)], 0.0f);
    for (int v = 0; v < negative->vertexCount; ++v) EXPECT_LT(negative->z[size_t(v)], 0.0f);
    // each lobe's triangles face out of it, the way its normals point
    EXPECT_EQ(measure(*positive, orbital2pz).againstLowSide, 0) << value;
    EXPECT_EQ(measure(*negative, negativeOrbital).againstLowSide, 0) << value;
    EXPECT_GT(measure(*positive, orbital2pz).volume, 0) << value;
    EXPECT_GT(measure(*negative, negativeOrbital).volume, 0) << value;
    // Vertices sit at +|value| and -|value| of the field.
    const GraphicObject* sides[2] = {positive, negative};
    for (int side = 0; side < 2; ++side)
      for (int v = 0; v < sides[side]->vertexCount; v += 97)
        EXPECT_NEAR(orbital2pz(sides[side]->x[size_t(v)], sides[side]->y[size_t(v)], sides[side]->z[size_t(v)]),
                    side == 0 ? 0.05 : -0.05, 0.004);
  }
}

// Vertex normals from the triangles as they are wound (each triangle's
// normal added at its corners), and values that name each vertex.
void normalsFromTheWinding(GraphicObject* s) {
  s->normalX.assign(size_t(s->vertexCount), 0.0f);
  s->normalY.assign(size_t(s->vertexCount), 0.0f);
  s->normalZ.assign(size_t(s->vertexCount), 0.0f);
  int base = 0;
  for (int strip = 0; strip < s->stripCount; ++strip) {
    const int length = s->stripLength[size_t(strip)];
    for (int t = 0; t + 2 < length; ++t) {
      size_t idx[3] = {size_t(base + t), size_t(base + t + 1), size_t(base + t + 2)};
      if (t % 2) std::swap(idx[0], idx[1]);
      Triangle tri;
      for (int v = 0; v < 3; ++v) tri.p[v] = {s->x[idx[v]], s->y[idx[v]], s->z[idx[v]]};
      const auto n = normalOf(tri);
      for (size_t i : idx) {
        s->normalX[i] += float(n[0]);
        s->normalY[i] += float(n[1]);
        s->normalZ[i] += float(n[2]);
      }
    }
    base += length;
  }
  for (size_t v = 0; v < size_t(s->vertexCount); ++v) s->values[v] = s->x[v] + 3 * s->y[v] + 7 * s->z[v];
}

// A file may give a surface's normals the other way; the strips then turn
// to face them, each vertex keeping its normal and value, and the mesh
// stays closed and unpinched (noise reaches every configuration and every
// strip length of both builders).
TEST_F(MarchingCubesTest, SurfacesTurnToFaceTheirNormals) {
  GraphicsRequest r = request(makeGrid(sphere, 41, -2.05, 0.1), 0.0f);
  GraphicsRequest rough = request(noiseGrid(777), 0.1f);
  GraphicObject *slice = nullptr, *whole = nullptr, *noisySlice = nullptr, *noisyWhole = nullptr;
  ASSERT_EQ(make_surface(&r, &slice), kSurfaceOk);
  ASSERT_EQ(march_grid_new(&r, &whole), kSurfaceOk);
  ASSERT_EQ(make_surface(&rough, &noisySlice), kSurfaceOk);
  ASSERT_EQ(march_grid_new(&rough, &noisyWhole), kSurfaceOk);
  for (GraphicObject* s : {slice, whole, noisySlice, noisyWhole}) {
    normalsFromTheWinding(s);
    const std::vector<float> before = s->values;
    const int triangles = int(trianglesOf(*s).size());
    EXPECT_EQ(wind_surface_with_normals(s, 1.0f), 0);  // already along them
    EXPECT_EQ(s->values, before);
    EXPECT_EQ(wind_surface_with_normals(s, -1.0f), 1);  // the file turns them round
    EXPECT_EQ(wind_surface_with_normals(s, -1.0f), 0);
    EXPECT_EQ(openEdges(*s), 0);
    for (int v = 0; v < s->vertexCount; ++v) {
      const size_t i = size_t(v);
      ASSERT_EQ(s->values[i], s->x[i] + 3 * s->y[i] + 7 * s->z[i]) << v;
    }
    if (s == slice || s == whole) {
      const Measures m = measure(*s, sphere);
      EXPECT_EQ(m.againstLowSide, triangles);  // every triangle faces into the sphere now
      EXPECT_LT(m.volume, 0);
    }
  }
}

TEST_F(MarchingCubesTest, NoSurface) {
  struct Case {
    const char* what;
    int n, nz;
    float value;
  } cases[] = {{"all below", 5, 5, 10.0f}, {"single slice", 5, 1, 0.0f}};
  for (const Case& c : cases) {
    GraphicObject* g = makeGrid(sphere, c.n, -1.0, 0.5);
    g->nz = c.nz;
    g->values.resize(size_t(c.n) * c.n * c.nz);
    GraphicsRequest r = request(g, c.value);
    GraphicObject *s = nullptr, *p = nullptr, *q = nullptr;
    EXPECT_EQ(make_surface(&r, &s), kSurfaceNone) << c.what;
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(march_grid_new(&r, &s), kSurfaceNone) << c.what;
    EXPECT_EQ(make_surface_pair(&r, &p, &q), kSurfaceOk) << c.what;
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(q, nullptr);
  }
  EXPECT_EQ(g_graphicObjects.size(), 2u);  // only the two grids
}

// A 2 x 2 x 2 grid with nodes 0 or 1 at the corners given (whole-grid bits).
GraphicObject* cellGrid(int highBits, float high) {
  GraphicObject* g = new_graphic_object();
  g->kind = kObjectGrid;
  g->valueType = kValuesFloat;
  g->nx = g->ny = g->nz = 2;
  g->pointCount = 8;
  g->stepX = g->stepY = g->stepZ = 1.0f;
  g->values.resize(8);
  for (int b = 0; b < 8; ++b) g->values[size_t(b)] = (highBits >> b & 1) ? high : 0.0f;
  return g;
}

TEST_F(MarchingCubesTest, SingleHighNodeFacesAwayFromIt) {
  GraphicsRequest r = request(cellGrid(1, 1.0f), 0.25f);
  GraphicObject* s = nullptr;
  ASSERT_EQ(march_grid_new(&r, &s), kSurfaceOk);
  ASSERT_EQ(s->stripCount, 1);
  ASSERT_EQ(s->vertexCount, 3);
  // Edges 9 (y), 4 (z), 1 (x) of the first node, at a quarter of the step.
  const float expected[3][3] = {{0, 0.75f, 0}, {0, 0, 0.75f}, {0.75f, 0, 0}};
  for (int v = 0; v < 3; ++v) {
    EXPECT_FLOAT_EQ(s->x[size_t(v)], expected[v][0]);
    EXPECT_FLOAT_EQ(s->y[size_t(v)], expected[v][1]);
    EXPECT_FLOAT_EQ(s->z[size_t(v)], expected[v][2]);
  }
  const auto n = normalOf(trianglesOf(*s)[0]);
  EXPECT_GT(n[0], 0);
  EXPECT_GT(n[1], 0);
  EXPECT_GT(n[2], 0);
}

TEST_F(MarchingCubesTest, ValueEqualToTheIsovalueIsHighSliceWiseAndLowWholeGrid) {
  GraphicsRequest r = request(cellGrid(1, 1.0f), 1.0f);
  GraphicObject* s = nullptr;
  EXPECT_EQ(march_grid_new(&r, &s), kSurfaceNone);
  g_newMarchingCubes = 1;  // make_surface hands over to the whole-grid builder
  EXPECT_EQ(make_surface(&r, &s), kSurfaceNone);
  g_newMarchingCubes = 0;
  ASSERT_EQ(make_surface(&r, &s), kSurfaceOk);
  ASSERT_EQ(s->vertexCount, 3);
  for (int v = 0; v < 3; ++v) {  // t = 0: every vertex on the node itself
    EXPECT_EQ(s->x[size_t(v)], 0.0f);
    EXPECT_EQ(s->y[size_t(v)], 0.0f);
    EXPECT_EQ(s->z[size_t(v)], 0.0f);
  }
}

TEST_F(MarchingCubesTest, InvalidNodeOpensOnlyTheCellsAroundIt) {
  const int n = 41;
  GraphicObject* g = makeGrid(sphere, n, -2.05, 0.1);
  GraphicsRequest r = request(g, 0.0f);
  GraphicObject *full = nullptr, *holed = nullptr, *wholeHoled = nullptr;
  ASSERT_EQ(make_surface(&r, &full), kSurfaceOk);
  // Node (35, 20, 20) at (1.45, -0.05, -0.05), just inside the surface.
  const size_t node = 35 + 20 * n + 20 * size_t(n) * n;
  const float cx = 1.45f, cy = -0.05f, cz = -0.05f;
  for (float bad : {std::nanf(""), INFINITY}) {
    g->values[node] = bad;
    ASSERT_EQ(make_surface(&r, &holed), kSurfaceOk);
    ASSERT_EQ(march_grid_new(&r, &wholeHoled), kSurfaceOk);
    for (const GraphicObject* s : {holed, wholeHoled}) {
      EXPECT_GT(openEdges(*s), 0);
      for (int v = 0; v < s->vertexCount; ++v) {
        const bool insideBox = std::fabs(s->x[size_t(v)] - cx) < 0.0999f &&
                               std::fabs(s->y[size_t(v)] - cy) < 0.0999f && std::fabs(s->z[size_t(v)] - cz) < 0.0999f;
        EXPECT_FALSE(insideBox);
      }
      EXPECT_LT(s->stripCount, full->stripCount);
      EXPECT_GE(s->stripCount, full->stripCount - 8 * 4);
    }
  }
}

// A surface's strips and vertices, or nothing.
struct Mesh {
  std::vector<int32_t> strips;
  std::vector<float> x, y, z;
  bool operator==(const Mesh& o) const { return strips == o.strips && x == o.x && y == o.y && z == o.z; }
};
Mesh meshOf(const GraphicObject* s) { return s ? Mesh{s->stripLength, s->x, s->y, s->z} : Mesh{}; }

// Both slice-wise builders keep their arrays from call to call: nothing of
// an earlier grid (larger, of another shape, with an invalid node, with a
// surface that overflowed the capacities) may show in a later surface.
TEST_F(MarchingCubesTest, RepeatedCallsGiveTheSurfacesOfAFreshRun) {
  GraphicObject* holed = makeGrid(sphere, 21, -2.0, 0.2);
  holed->values[10 + 10 * 21 + 10 * 21 * 21 + 7] = std::nanf("");
  struct Case {
    const char* what;
    GraphicObject* grid;
    float value;
  } cases[] = {
      {"large sphere", makeGrid(sphere, 41, -2.05, 0.1), 0.0f},
      {"orbital lobes", makeGrid(orbital2pz, 57, -7.05, 0.25), 0.02f},
      {"sphere with an invalid node", holed, 0.0f},
      {"small sphere", makeGrid(sphere, 7, -1.5, 0.5), 0.0f},
      {"touching spheres", makeGrid(touchingSpheres, 33, -2.0, 0.125), 0.1f},
  };
  // Each case in a run of its own, its capacities so small that every
  // surface grows them.
  auto freshRun = [] {
    mc_set_slice_capacities(0, 30, 10);
    mc_set_slice_capacities(1, 30, 10);
  };
  std::vector<std::array<Mesh, 3>> fresh;
  for (const Case& c : cases) {
    freshRun();
    GraphicsRequest r = request(c.grid, c.value);
    GraphicObject *single = nullptr, *positive = nullptr, *negative = nullptr;
    ASSERT_EQ(make_surface(&r, &single), kSurfaceOk) << c.what;
    ASSERT_EQ(make_surface_pair(&r, &positive, &negative), kSurfaceOk) << c.what;
    fresh.push_back({meshOf(single), meshOf(positive), meshOf(negative)});
  }
  // All cases in one run, forwards and back.
  freshRun();
  const size_t n = std::size(cases);
  for (size_t step = 0; step < 2 * n; ++step) {
    const size_t i = step < n ? step : 2 * n - 1 - step;
    const Case& c = cases[i];
    GraphicsRequest r = request(c.grid, c.value);
    GraphicObject *single = nullptr, *positive = nullptr, *negative = nullptr;
    ASSERT_EQ(make_surface(&r, &single), kSurfaceOk) << c.what;
    ASSERT_EQ(make_surface_pair(&r, &positive, &negative), kSurfaceOk) << c.what;
    EXPECT_TRUE(meshOf(single) == fresh[i][0]) << c.what;
    EXPECT_TRUE(meshOf(positive) == fresh[i][1]) << c.what;
    EXPECT_TRUE(meshOf(negative) == fresh[i][2]) << c.what;
  }
}

TEST_F(MarchingCubesTest, CapacitiesGrowByTheSlabAndPersist) {
  GraphicsRequest r = request(makeGrid(sphere, 41, -2.05, 0.1), 0.0f);
  GraphicObject* reference = nullptr;
  ASSERT_EQ(make_surface(&r, &reference), kSurfaceOk);
  const int strips = reference->stripCount, vertices = reference->vertexCount;
  struct Case {
    const char* what;
    int vertexCapacity, stripCapacity;
  } cases[] = {
      {"tiny capacities", 30, 10},
      {"exactly the strips needed", 1000000, strips},
      {"exactly the vertices needed", vertices, 1000000},
  };
  for (const Case& c : cases) {
    mc_set_slice_capacities(0, c.vertexCapacity, c.stripCapacity);
    GraphicObject* s = nullptr;
    ASSERT_EQ(make_surface(&r, &s), kSurfaceOk) << c.what;
    EXPECT_EQ(s->stripLength, reference->stripLength) << c.what;
    EXPECT_EQ(s->x, reference->x) << c.what;
    EXPECT_EQ(s->z, reference->z) << c.what;
    int v = 0, st = 0;
    mc_slice_capacities(0, &v, &st);
    EXPECT_GT(v, vertices) << c.what;  // a count equal to the capacity overflows
    EXPECT_GT(st, strips) << c.what;
    // The grown capacities are where the next call starts.
    ASSERT_EQ(make_surface(&r, &s), kSurfaceOk);
    int v2 = 0, st2 = 0;
    mc_slice_capacities(0, &v2, &st2);
    EXPECT_EQ(v2, v);
    EXPECT_EQ(st2, st);
  }
  int pairVertices = 0;
  mc_slice_capacities(1, &pairVertices, nullptr);
  EXPECT_EQ(pairVertices, 50000);  // the pair builder keeps its own
}

// A grid of nx x ny x nz nodes with steps of their own along each axis and
// noise values; `levels` > 0 rounds them to that many steps in [-0.5, 0.5],
// so that many nodes equal the isovalue.
GraphicObject* boxOfNoise(const int n[3], const float lo[3], const float step[3], uint32_t seed, int levels) {
  GraphicObject* g = test_objects::regular_grid(lo, n, step);
  uint32_t state = seed;
  for (float& v : g->values) {
    state = state * 1664525u + 1013904223u;
    v = float(state >> 8) / float(1 << 24) - 0.5f;
    if (levels > 0) v = std::round(v * float(levels)) / float(levels);
  }
  return g;
}

// FNV-1a over a surface's strip lengths and the bits of its coordinates:
// equal only for the same triangles in the same order.
uint64_t surfaceFingerprint(const GraphicObject& s) {
  uint64_t hash = 14695981039346656037ull;
  auto add = [&hash](uint32_t word) {
    for (int b = 0; b < 4; ++b) hash = (hash ^ ((word >> (8 * b)) & 0xffu)) * 1099511628211ull;
  };
  for (int32_t length : s.stripLength) add(uint32_t(length));
  for (const std::vector<float>* axis : {&s.x, &s.y, &s.z})
    for (float v : *axis) {
      uint32_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      add(bits);
    }
  return hash;
}

// The whole-grid builder's surfaces, vertex for vertex, on grids that reach
// every configuration: uneven counts and steps per axis, nodes equal to the
// isovalue, invalid nodes, and surfaces larger than the builder's first
// arrays. The fingerprints were taken from the builder that marched each
// cell from its eight values; a faster walk must give the same triangles.
TEST_F(MarchingCubesTest, WholeGridSurfacesKeepTheirTriangles) {
  const int uneven[3] = {13, 9, 7}, flat[3] = {40, 3, 2};
  const float lo[3] = {-1.3f, 0.7f, 2.1f}, step[3] = {0.3f, 0.45f, 0.2f};
  GraphicObject* holed = makeGrid(sphere, 41, -2.05, 0.1);
  holed->values[35 + 20 * 41 + 20 * 41 * 41] = std::nanf("");
  holed->values[5 + 20 * 41 + 20 * 41 * 41] = INFINITY;
  struct Case {
    const char* what;
    GraphicObject* grid;
    float value;
    int vertices, strips;
    uint64_t fingerprint;
  } cases[] = {
      {"uneven noise", boxOfNoise(uneven, lo, step, 99, 0), 0.0f, 3580, 868, 0x53498d60f5abe44cull},
      {"uneven noise, high level", boxOfNoise(uneven, lo, step, 7, 0), 0.3f, 2260, 664, 0x5c7ddd4328224600ull},
      {"nodes equal to the isovalue", boxOfNoise(uneven, lo, step, 5, 2), 0.0f, 2529, 729, 0xd825a1f9509f58b2ull},
      {"flat box", boxOfNoise(flat, lo, step, 3, 0), -0.1f, 417, 91, 0xf740f98ca45af67eull},
      {"sphere with invalid nodes", holed, 0.0f, 17152, 4290, 0xe91bb381367ae4e5ull},
      {"orbital lobe", makeGrid(orbital2pz, 57, -7.05, 0.25), 0.02f, 16520, 4132, 0x12b2f55655152415ull},
      {"closed noise", noiseGrid(4242), 0.1f, 63264, 16132, 0xe0bfe13f235ead37ull},
  };
  for (const Case& c : cases) {
    for (bool tinyArrays : {false, true}) {
      if (tinyArrays) mc_set_slice_capacities(0, 30, 10);
      GraphicsRequest r = request(c.grid, c.value);
      GraphicObject* s = nullptr;
      ASSERT_EQ(march_grid_new(&r, &s), kSurfaceOk) << c.what;
      EXPECT_EQ(s->vertexCount, c.vertices) << c.what;
      EXPECT_EQ(s->stripCount, c.strips) << c.what;
      EXPECT_EQ(surfaceFingerprint(*s), c.fingerprint) << c.what << (tinyArrays ? ", tiny arrays" : "");
      mc_set_slice_capacities(0, 50000, 20000);
    }
  }
}

TEST(GridPoints, CoordinatesAreOriginPlusIndexTimesStep) {
  GraphicObject g;
  g.nx = 1001;
  g.ny = g.nz = 1;
  g.xmin = -50.0f;
  g.stepX = g.stepY = g.stepZ = 0.1f;
  ASSERT_EQ(make_grid_points(&g, 0), 0);
  for (int i : {0, 1, 500, 999, 1000}) EXPECT_EQ(g.x[size_t(i)], float(-50.0 + i * double(0.1f))) << i;
}

}  // namespace
