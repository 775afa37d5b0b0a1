// The van der Waals and solvent distance grids: closed forms for one and
// two atoms, the probe's marbles, the ISA cut, and the surfaces marched
// from them against the exact areas and volumes of unions of spheres.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "graphics/ArchiveMolecule.h"
#include "graphics/ArchiveReader.h"
#include "graphics/GraphicObject.h"
#include "graphics/GraphicsRequest.h"
#include "graphics/GridNormals.h"
#include "graphics/MarchingCubes.h"
#include "graphics/NoValue.h"
#include "graphics/RequestList.h"
#include "graphics/SurfaceGrids.h"
#include "graphics/VdwRadii.h"
#include "graphics/tests/TestObjects.h"
#include "property/volume/getVolume.h"

namespace {

// Bohr per Angstrom. Coordinates are in bohr, while radii, probe sizes and grid values are in
// Angstrom, so the tests convert in both directions.
constexpr double kBohr = 1.8897269;

// Atoms only: (Z, x, y, z in bohr).
std::unique_ptr<ArchiveMolecule> atoms(const std::vector<std::array<float, 4>>& list) {
  // The coordinates end up flat, x, y, z per atom, so axis a of atom i is at 3 * i + a.
  auto m = std::make_unique<ArchiveMolecule>();
  m->atomCount = static_cast<int>(list.size());
  m->methodClass = kMethodMechanics;
  for (const auto& a : list) {
    m->atomicNumber.push_back(static_cast<int>(a[0]));
    m->nuclearCharge.push_back(static_cast<int>(a[0]));
    m->coordinates.insert(m->coordinates.end(), {a[1], a[2], a[3]});
  }
  return m;
}

// The table is indexed by atomic number, so z must stay below 100. The product is rounded to
// single precision before it widens to double again.
double radius_bohr(int z) {
  double table[100];
  const int count = 100;
  fill_vdw_radii(table, &count);
  return double(float(table[z] * kBohr));
}

// One request with a single term. The tests pass kind 0 with grid_vdw_surface and 1 with
// grid_sas_marbles. The term takes a plain pointer to a molecule that the test holds in a
// unique_ptr, so the molecule must outlive the request's use.
struct Request {
  GraphicsRequest request;
  explicit Request(ArchiveMolecule* m, int kind = 0) {
    auto t = std::make_unique<RequestTerm>();
    t->kind = 1;
    t->propertyFlags = 0x100000;
    t->c = kind;
    t->molecule = m;
    append_request_term(&request, std::move(t));
  }
};

GraphicObject* points(const std::vector<std::array<float, 3>>& list) { return test_objects::point_set(list); }

// A regular grid around the atoms with the margin (bohr) and step.
GraphicObject* grid_around(const ArchiveMolecule& m, float margin, float step) {
  float lo[3], hi[3];
  for (int a = 0; a < 3; ++a) {
    // The box starts from the first atom, so the molecule must have at least one.
    lo[a] = hi[a] = m.coordinates[static_cast<size_t>(a)];
    for (int i = 1; i < m.atomCount; ++i) {
      lo[a] = std::min(lo[a], m.coordinates[3 * static_cast<size_t>(i) + static_cast<size_t>(a)]);
      hi[a] = std::max(hi[a], m.coordinates[3 * static_cast<size_t>(i) + static_cast<size_t>(a)]);
    }
  }
  int n[3];
  float start[3], steps[3] = {step, step, step};
  for (int a = 0; a < 3; ++a) {
    // The division truncates, so the last point may fall up to a step short of the upper margin.
    // For the water below, z runs from -0.8867 to 0.2217; with margin 6.5 and step 0.2 that gives
    // 14.1084 / 0.2 = 70.5, hence 71 points ending at 6.61 instead of 6.72.
    n[a] = static_cast<int>((hi[a] - lo[a] + 2 * margin) / step) + 1;
    start[a] = lo[a] - margin;
  }
  return test_objects::regular_grid(start, n, steps);
}

class SurfaceGrids : public ::testing::Test {
 protected:
  void TearDown() override {
    reset_graphics_commands();
    g_newMarchingCubes = 0;
    // Walks a copy of the list, because removing an object changes the list itself. This also
    // frees the grids and point sets the tests never remove.
    for (GraphicObject* o : std::vector<GraphicObject*>(g_graphicObjects)) remove_graphic_object(o);
  }
};

TEST_F(SurfaceGrids, VanDerWaalsDistanceOfOneAndTwoAtoms) {
  auto m = atoms({{8, 0, 0, 0}, {1, 0, 0, 2.0f}});
  Request r(m.get());
  const std::vector<std::array<float, 3>> list = {{0, 0, 0.5f}, {0, 0, 1.6f}, {4, 0, 0}, {0, 0, 6}, {0, 3, 2}};
  GraphicObject* o = points(list);
  ASSERT_EQ(grid_vdw_surface(&r.request, 0, o), 0);
  const double rO = radius_bohr(8), rH = radius_bohr(1);
  for (size_t i = 0; i < list.size(); ++i) {
    const auto& p = list[i];
    const double dO = std::hypot(p[0], p[1], p[2]) - rO;
    const double dH = std::hypot(p[0], p[1], p[2] - 2.0) - rH;
    // The value is the signed distance to the nearest sphere, negative inside. With the default
    // radii 1.52 and 1.2, the point (4, 0, 0) is 2.117 Angstrom from the oxygen centre, so it gets
    // 0.597; the hydrogen sphere is farther away.
    EXPECT_NEAR(o->values[i], std::min(dO, dH) / kBohr, 1e-5) << i;
  }
}

TEST_F(SurfaceGrids, SolventDistanceWithoutCrevicesIsTheVanDerWaalsOne) {
  const std::vector<std::array<float, 3>> list = {{0, 0, 0.5f}, {3, 0, 1}, {0, 4.5f, 0}, {0, 0, -7}, {2, 2, 2}};
  struct Case {
    const char* what;
    std::vector<std::array<float, 4>> atoms;
    float probe;
  } cases[] = {{"one atom", {{6, 0, 0, 0}}, 1.4f},
               {"probe 0", {{8, 0, 0, 0}, {1, 0, 0, 2.0f}, {1, 1.9f, 0, -0.6f}}, 0.0f}};
  // A lone atom has no neighbour to form a crevice with, and a probe of radius 0 fits into every
  // crevice, so both cases must reduce to the plain distance.
  for (const Case& c : cases) {
    g_graphicsSettings.solventRadius = c.probe;
    auto m = atoms(c.atoms);
    Request vdw(m.get(), 0), sas(m.get(), 1);
    GraphicObject* a = points(list);
    GraphicObject* b = points(list);
    ASSERT_EQ(grid_sas_marbles(&sas.request, 0, b), 0);
    ASSERT_EQ(grid_vdw_surface(&vdw.request, 0, a), 0);
    for (size_t i = 0; i < list.size(); ++i) EXPECT_FLOAT_EQ(b->values[i], a->values[i]) << c.what << " " << i;
    if (c.atoms.size() == 1) {
      EXPECT_TRUE(m->marblePositions.empty());
    }
  }
}

TEST_F(SurfaceGrids, MarblesRestOnThreeAtoms) {
  g_graphicsSettings.solventRadius = 1.0f;
  const float s = 4.0f, circum = s / std::sqrt(3.0f);
  // An equilateral triangle of side 4 bohr around the origin in the plane z = 0. Each atom is at
  // the circumradius 4 / sqrt(3) = 2.309 from the centre, so a probe touching all three must sit
  // on the z axis.
  auto m = atoms({{1, circum, 0, 0}, {1, -circum / 2, s / 2, 0}, {1, -circum / 2, -s / 2, 0}});
  Request r(m.get(), 1);
  ASSERT_EQ(grid_sas_marbles(&r.request, 0, points({{0, 0, 0}})), 0);
  // R is the distance from an atom to the centre of a touching probe. With the default hydrogen
  // radius R = 2.2 Angstrom = 4.157 bohr, so h = sqrt(17.28 - 5.33) = 3.46 bohr. The two
  // positions, above and below the plane, make six floats.
  const double R = radius_bohr(1) + 1.0 * kBohr, h = std::sqrt(R * R - circum * circum);
  ASSERT_EQ(m->marblePositions.size(), 6u);
  for (int k = 0; k < 2; ++k) {
    EXPECT_NEAR(m->marblePositions[3 * size_t(k)], 0, 1e-4);
    EXPECT_NEAR(m->marblePositions[3 * size_t(k) + 1], 0, 1e-4);
    EXPECT_NEAR(std::fabs(m->marblePositions[3 * size_t(k) + 2]), h, 1e-4);
  }
  // A negative product of the two z values means one marble on each side; the fabs checks above
  // can't tell.
  EXPECT_LT(m->marblePositions[2] * m->marblePositions[5], 0);
  // three atoms on a line rest no marble
  auto line = atoms({{1, 0, 0, 0}, {1, 3, 0, 0}, {1, 6, 0, 0}});
  Request l(line.get(), 1);
  ASSERT_EQ(grid_sas_marbles(&l.request, 0, points({{0, 0, 0}})), 0);
  EXPECT_TRUE(line->marblePositions.empty());
}

TEST_F(SurfaceGrids, TheProbeBridgesTheGapBetweenTwoAtoms) {
  g_graphicsSettings.solventRadius = 1.4f;
  // half is the distance from each centre to the midpoint, which lies 0.25 Angstrom outside both
  // spheres. Only the probe can make its value negative.
  const double r = radius_bohr(6) / kBohr, gap = 0.5, half = r + gap / 2;  // Angstrom
  const float sep = static_cast<float>(2 * half * kBohr);
  auto m = atoms({{6, 0, 0, 0}, {6, sep, 0, 0}});
  Request sas(m.get(), 1);
  const float mid = sep / 2;
  GraphicObject* o = points({{mid, 0, 0}, {mid, static_cast<float>(0.5 * kBohr), 0}});
  ASSERT_EQ(grid_sas_marbles(&sas.request, 0, o), 0);
  // the probe touching both atoms sits on the circle of radius h about the axis
  const double R = r + 1.4, h = std::sqrt(R * R - half * half);
  // With the default carbon radius 1.92, half = 2.17 and R = 3.32, so h = 2.513 and the midpoint
  // gets 1.4 - 2.513 = -1.113. The second point is 0.5 nearer to the probe centre and gets -0.613.
  EXPECT_NEAR(o->values[0], 1.4 - h, 1e-4);
  EXPECT_NEAR(o->values[1], 1.4 - (h - 0.5), 1e-4);
}

TEST_F(SurfaceGrids, IsaScaleMarksThePointsFarOut) {
  g_graphicsSettings.isaScale = 2.0f;
  auto m = atoms({{6, 0, 0, 0}});
  Request r(m.get(), 1);
  GraphicObject* g = grid_around(*m, 10, 0.8f);
  // regular_grid leaves the coordinates empty and this call fills them, so x, y and z can be read
  // only afterwards.
  ASSERT_EQ(grid_sas_marbles(&r.request, 0, g), 0);
  const double rC = radius_bohr(6);
  int wrong = 0;
  for (int i = 0; i < g->pointCount; ++i) {
    const size_t s = static_cast<size_t>(i);
    const double d = (std::hypot(g->x[s], g->y[s], g->z[s]) - rC) / kBohr;
    // Points this close to the cutoff may fall on either side through rounding, so they aren't
    // judged.
    if (std::fabs(d - 2.0) < 1e-4) continue;
    // Counts disagreement in both directions: a finite value beyond 2 Angstrom from the sphere, or
    // a missing one within it.
    wrong += (d > 2.0) != graphics_non_finite(g->values[s]);
  }
  EXPECT_EQ(wrong, 0);
}

// Area and enclosed volume of a surface, each triangle turned along its
// vertices' normals (outwards).
struct Measures {
  double area = 0, volume = 0;
};

// Vertices of all strips lie one after another, and base is where the current strip starts. A
// strip of n vertices gives n - 2 triangles, each sharing two vertices with the one before.
Measures measure(const GraphicObject& s) {
  Measures m;
  int base = 0;
  for (int strip = 0; strip < s.stripCount; ++strip) {
    const int length = s.stripLength[size_t(strip)];
    for (int t = 0; t + 2 < length; ++t) {
      double p[3][3], nv[3] = {0, 0, 0};
      for (int v = 0; v < 3; ++v) {
        const size_t i = size_t(base + t + v);
        p[v][0] = s.x[i];
        p[v][1] = s.y[i];
        p[v][2] = s.z[i];
        nv[0] += s.normalX[i];
        nv[1] += s.normalY[i];
        nv[2] += s.normalZ[i];
      }
      const double u[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
      const double w[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
      double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
      const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      // A triangle with no area has no usable direction and adds nothing.
      if (len < 1e-12) continue;
      // Winding alternates along a strip, so the cross product points inwards on some triangles.
      // The summed vertex normals decide the sign, which the volume depends on.
      if (n[0] * nv[0] + n[1] * nv[1] + n[2] * nv[2] < 0) {
        for (double& c : n) c = -c;
      }
      m.area += 0.5 * len;
      // Signed volume of the tetrahedron from the origin to the triangle. Over a closed surface
      // the parts outside cancel, so the origin need not lie inside.
      m.volume += (p[0][0] * n[0] + p[0][1] * n[1] + p[0][2] * n[2]) / 6.0;
    }
    base += length;
  }
  const double a = kBohr * kBohr;
  m.area /= a;
  m.volume /= a * kBohr;
  return m;
}

// Exact area and volume of the union of the spheres r + grow, Angstrom.
Measures exact(const ArchiveMolecule& m, double grow) {
  double table[100];
  const int count = 100;
  fill_vdw_radii(table, &count);
  std::vector<double> radii(kVolumeRadiusTableSize, 1.0), centres, atomArea(size_t(m.atomCount)),
      atomVolume(size_t(m.atomCount));
  // getvolume_ takes the radius of element z at index z - 1, whereas the filled table has it at z.
  for (int z = 1; z < 100; ++z) radii[size_t(z - 1)] = double(float(table[z])) + grow;
  for (float c : m.coordinates) centres.push_back(c / kBohr);
  Measures e;
  EXPECT_EQ(getvolume_(&m.atomCount, centres.data(), m.atomicNumber.data(), radii.data(), &e.volume, &e.area,
                       atomArea.data(), atomVolume.data()),
            kVolumeOK);
  return e;
}

// The surface of the request's grid at the value, with grid normals.
Measures surface_of(GraphicsRequest* r, GraphicObject* grid, float value) {
  r->result = grid;
  r->value = value;
  GraphicObject* s = nullptr;
  EXPECT_EQ(make_surface(r, &s), 0);
  // Without a surface the measures stay zero, so the comparisons in the caller fail instead of
  // reading a null pointer.
  if (!s) return {};
  // Must come before measure, which orients the triangles by these normals.
  EXPECT_EQ(estimate_normals_from_grid(r, s), 0);
  const Measures m = measure(*s);
  remove_graphic_object(s);
  return m;
}

TEST_F(SurfaceGrids, MarchedSurfacesMatchTheExactSphereUnions) {
  std::unique_ptr<ArchiveMolecule> water = atoms({{8, 0, 0, 0.2217f}, {1, 0, 1.4309f, -0.8867f}, {1, 0, -1.4309f, -0.8867f}});
  g_graphicsSettings.solventRadius = 1.4f;
  Request vdw(water.get(), 0), sas(water.get(), 1);
  // The margin of 6.5 bohr leaves room for the largest surface: oxygen grown by the probe reaches
  // 1.52 + 1.4 = 2.92 Angstrom, or 5.52 bohr.
  GraphicObject* grid = grid_around(*water, 6.5f, 0.2f);
  ASSERT_EQ(grid_vdw_surface(&vdw.request, 0, grid), 0);
  const Measures bare = exact(*water, 0), grown = exact(*water, 1.4);
  for (int builder : {0, 1}) {
    g_newMarchingCubes = builder;
    const Measures at0 = surface_of(&vdw.request, grid, 0.0f);
    // The same grid serves both surfaces, since the points at distance 1.4 from the nearest sphere
    // bound the union of spheres grown by 1.4.
    const Measures at14 = surface_of(&vdw.request, grid, 1.4f);
    EXPECT_NEAR(at0.area, bare.area, 0.01 * bare.area) << builder;
    EXPECT_NEAR(at0.volume, bare.volume, 0.01 * bare.volume) << builder;
    EXPECT_NEAR(at14.area, grown.area, 0.01 * grown.area) << builder;
    EXPECT_NEAR(at14.volume, grown.volume, 0.01 * grown.volume) << builder;
  }
  g_newMarchingCubes = 0;
  // the probe fills the crevices: more than the bare spheres, less than the grown ones
  GraphicObject* solvent = grid_around(*water, 6.5f, 0.2f);
  ASSERT_EQ(grid_sas_marbles(&sas.request, 0, solvent), 0);
  const Measures rolled = surface_of(&sas.request, solvent, 0.0f);
  EXPECT_GT(rolled.volume, bare.volume);
  EXPECT_LT(rolled.volume, grown.volume);
}

}  // namespace
