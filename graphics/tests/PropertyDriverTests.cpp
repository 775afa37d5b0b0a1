// The property drivers on real wave functions and hand-built molecules:
// densities against psi4's cubes, the total-density cache, orbitals and
// their normals, potentials against psi4's GRID_ESP, pruning and point
// charges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/ArchiveReader.h"
#include "graphics/DriverSupport.h"
#include "graphics/ElpotGrids.h"
#include "graphics/EngineState.h"
#include "graphics/ExpTable.h"
#include "graphics/GraphicObject.h"
#include "graphics/GraphicsRequest.h"
#include "graphics/MarchingCubes.h"
#include "graphics/NoValue.h"
#include "graphics/PointBatches.h"
#include "graphics/PropertyGrids.h"
#include "graphics/RequestList.h"
#include "graphics/SurfaceGrids.h"
#include "graphics/tests/SemiEmpiricalCases.h"
#include "graphics/tests/TestObjects.h"
#include "graphics/tests/ArchiveText.h"
#include "graphics/numerics/BoysTables.h"
#include "graphics/numerics/DensityKernel.h"
#include "graphics/numerics/ElpotDriver.h"
#include "graphics/numerics/GradientKernels.h"
#include "graphics/numerics/OrbitalKernels.h"
#include "kx/PropArchive.h"

namespace {

std::string data_path(const std::string& molecule, const char* file) {
  return std::string(OV_SOURCE_DIR) + "/graphics/numerics/tests/data/" + molecule + "/" + file;
}

// The reader's status is dropped here, so callers have to test the returned pointer before they
// use the molecule. The streams stay this function's own and are closed after the read.
std::unique_ptr<ArchiveMolecule> load(const std::string& molecule) {
  std::FILE* archive = std::fopen(data_path(molecule, "archive").c_str(), "r");
  std::FILE* input = std::fopen(data_path(molecule, "input").c_str(), "r");
  std::unique_ptr<ArchiveMolecule> m;
  read_archive_streams("", archive, input, "input", &m);
  if (archive) std::fclose(archive);
  if (input) std::fclose(input);
  return m;
}

// 2e-4 relative with an absolute floor of 1e-6.
bool close(double value, double reference) {
  // The floor decides for references below 0.005 in size, where 2e-4 of the value drops under
  // 1e-6; a reference of 0.5 may be missed by 1e-4.
  return std::fabs(value - reference) <= std::max(2e-4 * std::fabs(reference), 1e-6);
}

// A request with one term on the molecule.
struct OneTerm {
  GraphicsRequest request;
  // Borrowed: the request owns the term once it is appended, so this pointer is good only as long
  // as the request keeps it.
  RequestTerm* term;
  explicit OneTerm(ArchiveMolecule* m) {
    auto t = std::make_unique<RequestTerm>();
    t->kind = 1;
    t->molecule = m;
    // The raw pointer is taken before the move, which leaves t empty.
    term = t.get();
    append_request_term(&request, std::move(t));
  }
};

using test_objects::point_set;
using test_objects::regular_grid;

class PropertyDrivers : public ::testing::Test {
 protected:
  // The kernels read these tables, and one filling serves the whole suite, so this is not repeated
  // for each test.
  static void SetUpTestSuite() {
    init_exp_table();
    init_boys_tables();
  }
  void SetUp() override {
    // The cache is process-wide. Without this a test could be answered with values left by the one
    // before it.
    reset_total_density_cache();
    g_dftFlag = 0;
  }
  void TearDown() override {
    reset_total_density_cache();
    reset_graphics_commands();
    // The loop runs over a copy of the list, because removing objects from the list being walked
    // would upset the iteration. Tests therefore never free the grids and point sets they make.
    for (GraphicObject* o : std::vector<GraphicObject*>(g_graphicObjects)) remove_graphic_object(o);
  }
};

// The psi4 total-density cube as our grid (x fastest) and its values.
struct Cube {
  float lo[3], step[3];
  int n[3];
  std::vector<double> values;  // x fastest
};

// Reads the cube in file order: two title lines, the atom count with the origin, three axis lines,
// the atom lines, then the values. A file that cannot be opened gives no values, which the
// caller's size check catches.
Cube read_cube(const std::string& molecule) {
  Cube c{};
  std::ifstream in(data_path(molecule, "Dt.cube"));
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  int atoms = 0;
  double origin[3], axis[3][3];
  in >> atoms >> origin[0] >> origin[1] >> origin[2];
  for (int a = 0; a < 3; ++a) in >> c.n[a] >> axis[a][0] >> axis[a][1] >> axis[a][2];
  // Extraction stops before the newline of the last axis line. This call eats that rest; otherwise
  // the first pass of the loop below would take it for an atom, and the last atom's numbers would
  // be read as densities.
  std::getline(in, line);
  for (int a = 0; a < atoms; ++a) std::getline(in, line);
  for (int a = 0; a < 3; ++a) {
    c.lo[a] = static_cast<float>(origin[a]);
    // Only the diagonal of the axes is kept, so the cube has to be aligned with x, y and z.
    c.step[a] = static_cast<float>(axis[a][a]);
  }
  c.values.resize(static_cast<size_t>(c.n[0]) * c.n[1] * c.n[2]);
  for (int i = 0; i < c.n[0]; ++i) {
    for (int j = 0; j < c.n[1]; ++j) {
      // The file runs z fastest and the store x fastest, so the index is computed and not counted
      // up. With n = 2, 3, 4 the node (1, 2, 3) goes to 1 + 2 * (2 + 3 * 3) = 23, the last of 24.
      for (int k = 0; k < c.n[2]; ++k) in >> c.values[static_cast<size_t>(i + c.n[0] * (j + c.n[1] * k))];
    }
  }
  return c;
}

TEST_F(PropertyDrivers, DensityGridsMatchPsi4Cubes) {
  for (const char* molecule : {"h2o_631gs", "ch2o_ccpvdz", "ch2_uhf"}) {
    std::unique_ptr<ArchiveMolecule> m = load(molecule);
    ASSERT_NE(m, nullptr) << molecule;
    const Cube cube = read_cube(molecule);
    // An unreadable or cut-off cube would leave little to compare, and the loop below would pass
    // on nothing.
    ASSERT_GT(cube.values.size(), 1000u);
    OneTerm r(m.get());
    // The grid takes the cube's own origin, counts and steps, so index i is the same node in both
    // arrays and no interpolation is needed.
    GraphicObject* grid = regular_grid(cube.lo, cube.n, cube.step);
    ASSERT_EQ(grid_density(&r.request, 0, grid, 0), 0) << molecule;
    int misses = 0;
    // Misses are counted and tested once, so a bad kernel gives one failure for the molecule and
    // not thousands.
    for (size_t i = 0; i < cube.values.size(); ++i) misses += !close(grid->values[i], cube.values[i]);
    EXPECT_EQ(misses, 0) << molecule;
  }
}

TEST_F(PropertyDrivers, BlockedAndThreadedGridsEqualThePlainKernel) {
  std::unique_ptr<ArchiveMolecule> m = load("h2o_631gs");
  ASSERT_NE(m, nullptr);
  m->maxReducedCoreZ = 11;  // core marks on: each thread keeps its own
  const auto* total = static_cast<const DensityMatrix*>(lookup_graphic_by_name(1, "total", m.get()));
  OneTerm r(m.get());
  r.term->a = m->alphaOccupied;
  r.term->b = 1;
  const float lo[3] = {-3.1f, -3.3f, -2.9f}, step[3] = {0.31f, 0.29f, 0.33f};
  const int n[3] = {21, 51, 38};  // no multiple of the blocks, work enough for 8 threads
  GraphicObject* plain = regular_grid(lo, n, step);
  // The kernels read explicit coordinates, while a regular grid is described by its origin and
  // steps, so the points are written out first.
  ASSERT_EQ(make_grid_points(plain, 0), 0);
  std::vector<float> work(static_cast<size_t>(m->basisCount) * 128), marks(128), mo(plain->values.size());
  // The kernels take their scalars by address, which is why plain constants are given names here.
  const int count = plain->pointCount, core = 1, unused = 0, diagonal = 0, orbital = m->alphaOccupied;
  // The reference: one call on this thread over the full point list, with none of the splitting
  // that the grid drivers do.
  density_kernel(m.get(), m->coordinates.data(), &count, plain->x.data(), plain->y.data(), plain->z.data(),
                 plain->values.data(), &m->basisCount, total->values.data(), m->shells.data(), m->exponents.data(),
                 m->coefficients.data(), m->atomShells.data(), &core, &unused, core_radius_sq_table,
                 m->atomicNumber.data(), marks.data(), work.data(), &diagonal);
  mo_kernel(m.get(), m->coordinates.data(), &count, plain->x.data(), plain->y.data(), plain->z.data(), mo.data(),
            &m->basisCount, &orbital, m->alphaMO.data(), m->shells.data(), m->exponents.data(),
            m->coefficients.data(), m->atomShells.data(), work.data());
  // the gradients: unit normals and lengths
  const size_t points = plain->values.size();
  // Each gradient array holds four runs of `points` floats: x, y and z of the normal, then the
  // length. For 21 * 51 * 38 = 40698 points the y run starts at 40698 and the lengths at 122094.
  // The workspace w is cut the same way into slices of `stride`; the density kernel uses four of
  // them and the orbital kernel three.
  std::vector<float> densityGradient(4 * points), orbitalGradient(4 * points), w(4 * work.size());
  float* dg = densityGradient.data();
  float* og = orbitalGradient.data();
  const size_t stride = work.size();
  density_gradient_kernel(m.get(), m->coordinates.data(), &count, plain->x.data(), plain->y.data(), plain->z.data(),
                          dg, dg + points, dg + 2 * points, &m->basisCount, total->values.data(), m->shells.data(),
                          m->exponents.data(), m->coefficients.data(), m->atomShells.data(), w.data(),
                          w.data() + stride, w.data() + 2 * stride, w.data() + 3 * stride, dg + 3 * points);
  mo_gradient_kernel(m.get(), m->coordinates.data(), &count, plain->x.data(), plain->y.data(), plain->z.data(), og,
                     og + points, og + 2 * points, &m->basisCount, &orbital, m->alphaMO.data(), m->shells.data(),
                     m->exponents.data(), m->coefficients.data(), m->atomShells.data(), w.data(), w.data() + stride,
                     w.data() + 2 * stride, og + 3 * points);
  // unit normals to 1e-5 (a component near 0 has no relative precision),
  // lengths to 1e-5 of themselves
  auto differ = [](float a, float b, float floor) { return std::fabs(a - b) > 1e-5f * std::fabs(b) + floor; };
  // The three components and the length are counted separately, so one bad node can add up to four
  // misses.
  auto gradientMisses = [&](const GraphicObject* o, const float* g) {
    int misses = 0;
    for (size_t i = 0; i < points; ++i) {
      misses += differ(o->normalX[i], g[i], 1e-5f) + differ(o->normalY[i], g[points + i], 1e-5f) +
                differ(o->normalZ[i], g[2 * points + i], 1e-5f) + differ(o->values[i], g[3 * points + i], 1e-10f);
    }
    return misses;
  };
  // Grids that hold the values and normals of an earlier evaluation: every
  // node is written afresh, nothing adds to what was there.
  auto staleGrid = [&] {
    GraphicObject* g = regular_grid(lo, n, step);
    // The value 7 is far outside the tolerances, so a driver that adds to the old contents, or
    // skips a node, shows up as a miss. The assignment also gives the normals their size.
    for (std::vector<float>* a : {&g->values, &g->normalX, &g->normalY, &g->normalZ}) a->assign(points, 7.0f);
    return g;
  };
  for (int threads : {1, 3, 8}) {
    set_kernel_thread_count(threads);
    // Makes sure the grid is large enough to be split over the full number of threads; with fewer
    // at work the comparison would prove less than it says.
    ASSERT_EQ(point_batch_threads(plain), threads);
    GraphicObject* density = staleGrid();
    GraphicObject* orbitalGrid = staleGrid();
    ASSERT_EQ(grid_density(&r.request, 0, density, 0), 0);
    ASSERT_EQ(grid_mo(&r.request, 0, orbitalGrid), 0);
    int misses = 0;
    for (size_t i = 0; i < plain->values.size(); ++i) {
      // Tighter than the gradient check: one part in a million, with a tiny floor for nodes where
      // the value all but vanishes.
      misses += std::fabs(density->values[i] - plain->values[i]) > 1e-6f * std::fabs(plain->values[i]) + 1e-12f;
      misses += std::fabs(orbitalGrid->values[i] - mo[i]) > 1e-6f * std::fabs(mo[i]) + 1e-12f;
    }
    EXPECT_EQ(misses, 0) << threads;
    GraphicObject* densityNormals = staleGrid();
    GraphicObject* orbitalNormals = staleGrid();
    // The null is a density matrix in this call, but the second mesh in the orbital call below.
    ASSERT_EQ(grid_density_gradient(&r.request, 0, densityNormals, nullptr), 0);
    ASSERT_EQ(grid_mo_gradient(&r.request, 0, orbitalNormals, nullptr, m->alphaOccupied, 1), 0);
    EXPECT_EQ(gradientMisses(densityNormals, dg), 0) << threads;
    EXPECT_EQ(gradientMisses(orbitalNormals, og), 0) << threads;
  }
  // The setting outlives the test; without this line later tests would run with the loop's last
  // value of 8.
  set_kernel_thread_count(0);
}

TEST_F(PropertyDrivers, TotalDensityCacheHitsOnlyAnEqualGrid) {
  std::unique_ptr<ArchiveMolecule> m = load("h2o_631gs");
  ASSERT_NE(m, nullptr);
  // Not const, since the test scales the matrix in place to tell cached values from evaluated
  // ones.
  auto* total = static_cast<DensityMatrix*>(lookup_graphic_by_name(1, "total", m.get()));
  ASSERT_NE(total, nullptr);
  OneTerm r(m.get());
  // The term names the same matrix object throughout. Its contents change behind the driver's
  // back, and that is what makes a cache hit visible.
  r.term->density = total;
  const float lo[3] = {-2, -2, -2}, step[3] = {0.5f, 0.5f, 0.5f};
  const int n[3] = {6, 5, 4};
  GraphicObject* first = regular_grid(lo, n, step);
  ASSERT_EQ(grid_density(&r.request, 0, first, 0), 0);
  ASSERT_EQ(total_density_cache_filled(), 1);
  // doubled matrix: a hit keeps the first values, a miss doubles them
  for (float& v : total->values) v *= 2;
  // A probe grid differs from the cached one in at most one respect, so a wrong hit points to the
  // property that was not compared.
  struct Case {
    const char* what;
    float lo[3], step[3];
    int n[3];
    bool hit;
  } cases[] = {
      {"equal grid", {-2, -2, -2}, {0.5f, 0.5f, 0.5f}, {6, 5, 4}, true},
      {"other ymin", {-2, -1.5f, -2}, {0.5f, 0.5f, 0.5f}, {6, 5, 4}, false},
      {"other nz", {-2, -2, -2}, {0.5f, 0.5f, 0.5f}, {6, 5, 5}, false},
      {"other step", {-2, -2, -2}, {0.5f, 0.5f, 0.4f}, {6, 5, 4}, false},
  };
  // Each pass starts and ends with the doubled matrix. It halves it, fills the cache, doubles it
  // again and then probes: an element of 0.3 is 0.3 for the filling and 0.6 for the probe. Scaling
  // by 2 is exact in binary floating point, so nothing drifts over the passes.
  for (const Case& c : cases) {
    reset_total_density_cache();
    for (float& v : total->values) v /= 2;
    GraphicObject* again = regular_grid(lo, n, step);
    ASSERT_EQ(grid_density(&r.request, 0, again, 0), 0);  // refill with the plain matrix
    for (float& v : total->values) v *= 2;
    GraphicObject* probe = regular_grid(c.lo, c.n, c.step);
    ASSERT_EQ(grid_density(&r.request, 0, probe, 0), 0);
    GraphicObject* fresh = regular_grid(c.lo, c.n, c.step);
    // Emptied again so that `fresh` cannot be answered from the cache and really shows the doubled
    // matrix on the probe's grid.
    reset_total_density_cache();
    ASSERT_EQ(grid_density(&r.request, 0, fresh, 0), 0);  // the doubled matrix, evaluated
    // One node near the middle is enough, as a hit and a miss differ by a factor of 2 there. For 6
    // * 5 * 4 = 120 points it is node 60.
    const size_t mid = static_cast<size_t>(probe->pointCount / 2);
    if (c.hit) {
      EXPECT_FLOAT_EQ(probe->values[mid], first->values[mid]) << c.what;
    } else {
      EXPECT_FLOAT_EQ(probe->values[mid], fresh->values[mid]) << c.what;
    }
  }
  // a point set of the grid's count never hits
  for (float& v : total->values) v /= 2;
  reset_total_density_cache();
  GraphicObject* base = regular_grid(lo, n, step);
  ASSERT_EQ(grid_density(&r.request, 0, base, 0), 0);
  for (float& v : total->values) v *= 2;
  // The set starts empty and takes over the coordinates of base, so it has the same points and
  // count as the cached grid and differs in being a point set.
  GraphicObject* points = point_set({});
  ASSERT_EQ(make_grid_points(base, 0), 0);
  points->x = base->x;
  points->y = base->y;
  points->z = base->z;
  points->pointCount = points->vertexCount = base->pointCount;
  ASSERT_EQ(grid_density(&r.request, 0, points, 0), 0);
  // A false hit would return base's values, half of what is expected here.
  EXPECT_NEAR(points->values[10], 2 * base->values[10], 1e-5f * base->values[10]);
  // a term without its own matrix evaluates, yet refills the cache
  reset_total_density_cache();
  // Without a matrix in the term the driver falls back on the molecule's \"total\" one, and that
  // evaluation must fill the emptied cache too.
  r.term->density = nullptr;
  GraphicObject* unnamed = regular_grid(lo, n, step);
  ASSERT_EQ(grid_density(&r.request, 0, unnamed, 0), 0);
  EXPECT_EQ(total_density_cache_filled(), 1);
}

TEST_F(PropertyDrivers, DensityChecksItsArchive) {
  std::unique_ptr<ArchiveMolecule> m = load("h2o_631gs");
  ASSERT_NE(m, nullptr);
  OneTerm r(m.get());
  // The second point lies off the axes, so the comparison does not rest on a single place.
  GraphicObject* points = point_set({{0.1f, 0.2f, 0.3f}, {1, 1, 1}});
  // "fdensity" on an ab-initio archive is the full density
  ASSERT_EQ(grid_density(&r.request, 0, points, 0), 0);
  const std::vector<float> full = points->values;
  ASSERT_EQ(grid_density(&r.request, 0, points, 1), 0);
  // Exact equality is asked for: the last argument must make no difference at all for this
  // archive.
  EXPECT_EQ(points->values, full);
  // on orbitals of an orthogonal semi-empirical basis only the diagonal counts
  m->pairRule = 1;
  ASSERT_EQ(grid_density(&r.request, 0, points, 1), 0);
  EXPECT_NE(points->values[0], full[0]);
  // Puts the rule back, so that the refusals below have one cause each.
  m->pairRule = -1;
  // no "total" matrix and none given
  auto densities = std::move(m->densities);
  EXPECT_EQ(grid_density(&r.request, 0, points, 0), 3);
  // The matrices return before the basis count is cleared; otherwise status 3 could still come
  // from the missing matrix.
  m->densities = std::move(densities);
  m->basisCount = 0;
  // Capturing starts after the missing-matrix case, so the text below holds one message from each
  // of the two drivers and nothing else.
  testing::internal::CaptureStdout();
  EXPECT_EQ(grid_density(&r.request, 0, points, 0), 3);
  EXPECT_EQ(grid_mo(&r.request, 0, points), 3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " Invalid archive for this surface\n Invalid archive for this surface\n");
}

TEST_F(PropertyDrivers, OrbitalsSignedAloneSquaredAmongTerms) {
  std::unique_ptr<ArchiveMolecule> m = load("h2o_631gs");
  ASSERT_NE(m, nullptr);
  OneTerm r(m.get());
  r.term->a = m->alphaOccupied;
  r.term->b = 1;
  // the highest occupied orbital of water is the p lobe pair across the plane
  GraphicObject* points = point_set({{1.0f, 0.0f, 0.2f}, {-1.0f, 0.0f, 0.2f}, {1.5f, 0.2f, 0.1f}});
  ASSERT_EQ(grid_mo(&r.request, 0, points), 0);
  const std::vector<float> signed_ = points->values;
  EXPECT_LT(signed_[0] * signed_[1], 0.0f);
  r.term->c = 1;
  ASSERT_EQ(grid_mo(&r.request, 0, points), 0);
  // Squaring is checked against the signed values of the same points: an amplitude of -0.2 has to
  // come back as 0.04.
  for (size_t i = 0; i < signed_.size(); ++i) EXPECT_FLOAT_EQ(points->values[i], signed_[i] * signed_[i]);
}

TEST_F(PropertyDrivers, GradientNormalsAreFreshUnitVectorsOnBothMeshes) {
  std::unique_ptr<ArchiveMolecule> m = load("h2o_631gs");
  ASSERT_NE(m, nullptr);
  OneTerm r(m.get());
  // The meshes differ in size, two points and one, so a driver that used the first one's count for
  // both would be noticed.
  GraphicObject* first = point_set({{0.5f, 1.0f, -0.5f}, {2.0f, 0.0f, 0.0f}});
  GraphicObject* second = point_set({{0.0f, -1.5f, 1.0f}});
  // stale normals from an earlier evaluation must not add in
  first->normalX.assign(2, 5.0f);
  ASSERT_EQ(grid_mo_gradient(&r.request, 0, first, second, m->alphaOccupied, 1), 0);
  // The first mesh now holds good normals from the call above. Evaluating again must replace them;
  // adding one unit vector to an equal one would give length 2.
  ASSERT_EQ(grid_mo_gradient(&r.request, 0, first, nullptr, m->alphaOccupied, 1), 0);
  for (GraphicObject* o : {first, second}) {
    for (int i = 0; i < o->pointCount; ++i) {
      const size_t s = static_cast<size_t>(i);
      const float l = std::hypot(o->normalX[s], o->normalY[s], o->normalZ[s]);
      EXPECT_NEAR(l, 1.0f, 1e-5f);
      EXPECT_GT(o->values[s], 0.0f);
    }
  }
  // the density gradient points inwards at a point beyond the molecule
  ASSERT_EQ(grid_density_gradient(&r.request, 0, first, nullptr), 0);
  // Point 1 is (2, 0, 0), so outwards is +x. The density falls that way and its gradient points
  // along -x.
  EXPECT_LT(first->normalX[1], -0.9f);
  // Repeated on the same object, as a second evaluation must give the same unit normal and not
  // build on the first.
  ASSERT_EQ(grid_density_gradient(&r.request, 0, first, nullptr), 0);
  EXPECT_LT(first->normalX[1], -0.9f);
  EXPECT_NEAR(std::hypot(first->normalX[1], first->normalY[1], first->normalZ[1]), 1.0f, 1e-5f);
}

TEST_F(PropertyDrivers, PotentialMatchesPsi4GridEsp) {
  for (const char* molecule : {"h2o_631gs", "ch2_uhf"}) {
    std::unique_ptr<ArchiveMolecule> m = load(molecule);
    ASSERT_NE(m, nullptr);
    std::ifstream in(data_path(molecule, "esp.txt"));
    std::string line;
    // The first line is a heading and holds no point.
    std::getline(in, line);
    std::vector<std::array<float, 3>> points;
    std::vector<double> reference;
    // Stops at the first row that does not give four numbers, so points and reference always grow
    // together and share their index.
    for (double x, y, z, v; in >> x >> y >> z >> v;) {
      points.push_back({static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)});
      reference.push_back(v);
    }
    ASSERT_GT(points.size(), 100u);
    OneTerm r(m.get());
    r.term->b = 3;
    GraphicObject* o = point_set(points);
    ASSERT_EQ(grid_elpot(&r.request, 0, o), 0);
    int misses = 0;
    for (size_t i = 0; i < reference.size(); ++i) {
      // The absolute limit of 0.05 holds up to a potential of 50 in size; beyond it the relative
      // one takes over, so 200 may be off by 0.2.
      misses += std::fabs(o->values[i] - reference[i]) > std::max(0.05, 1e-3 * std::fabs(reference[i]));
    }
    EXPECT_EQ(misses, 0) << molecule;
  }
}

// A water density surface repeats each vertex in every strip that meets
// it; the potential and its normals are evaluated once per distinct vertex
// on the kernel threads and must equal the plain driver at every copy.
TEST_F(PropertyDrivers, PotentialOnceAtEachDistinctVertexOfASurface) {
  std::unique_ptr<ArchiveMolecule> m = load("h2o_631gs");
  ASSERT_NE(m, nullptr);
  OneTerm r(m.get());
  const float lo[3] = {-4.0f, -4.5f, -4.0f}, step[3] = {0.45f, 0.45f, 0.45f};
  const int n[3] = {18, 21, 18};
  GraphicObject* grid = regular_grid(lo, n, step);
  ASSERT_EQ(grid_density(&r.request, 0, grid, 0), 0);
  // make_surface contours the grid it finds as the request's result, so the density has to be
  // evaluated and hung in first.
  r.request.result = grid;
  r.request.value = 0.02f;
  r.request.stepX = r.request.stepY = r.request.stepZ = step[0];
  GraphicObject* mesh = nullptr;
  ASSERT_EQ(make_surface(&r.request, &mesh), 0);
  const int vertices = mesh->vertexCount;
  DistinctPoints distinct;
  ASSERT_TRUE(find_distinct_points(vertices, mesh->x.data(), mesh->y.data(), mesh->z.data(), &distinct));
  // At least half of the mesh's vertices must be repeats; on a mesh without copies the test would
  // show nothing about skipping them.
  ASSERT_LT(2 * distinct.x.size(), static_cast<size_t>(vertices));  // the copies are there to skip
  for (int i = 0; i < vertices; ++i) {
    // `of` leads from a mesh vertex to its entry among the distinct points. The copies must match
    // exactly, not just closely, since one evaluated value is handed to them all.
    const size_t k = static_cast<size_t>(distinct.of[static_cast<size_t>(i)]);
    ASSERT_EQ(mesh->x[static_cast<size_t>(i)], distinct.x[k]);
    ASSERT_EQ(mesh->z[static_cast<size_t>(i)], distinct.z[k]);
  }
  // the plain drivers at every copy, one call over all the points
  const auto* total = static_cast<const DensityMatrix*>(lookup_graphic_by_name(1, "total", m.get()));
  // The driver wants its workspace sized beforehand for this basis; the size goes along with the
  // buffer in both calls below.
  int size = static_cast<int>(elpot_workspace_required(m->basisCount, m->shellCount, m->shells.data()));
  std::vector<int> workspace(static_cast<size_t>(size));
  std::vector<float> plain(static_cast<size_t>(vertices)), gx(plain.size()), gy(plain.size()), gz(plain.size()),
      lengths(plain.size()), sx(plain.size()), sy(plain.size()), sz(plain.size());
  const float scale = 1.0f;
  const int kind = 3;
  elpot_driver(m.get(), m->nuclearCharge.data(), m->coordinates.data(), &m->basisCount, &m->shellCount,
               m->shells.data(), m->exponents.data(), m->coefficients.data(), workspace.data(), &size,
               total->values.data(), &scale, &vertices, mesh->x.data(), mesh->y.data(), mesh->z.data(), plain.data(),
               &m->semiEmpiricalFamily, &kind, m->alphaMO.data(), m->alphaEnergies.data(), &m->alphaOccupied);
  // Takes the grid steps for its differences. The request carries the same 0.45 on each axis, and
  // with another step the normals and lengths would not be comparable.
  elpot_gradient_driver(m.get(), m->nuclearCharge.data(), m->coordinates.data(), &m->basisCount, &m->shellCount,
                        m->shells.data(), m->exponents.data(), m->coefficients.data(), total->values.data(), &scale,
                        &vertices, mesh->x.data(), mesh->y.data(), mesh->z.data(), gx.data(), gy.data(), gz.data(),
                        lengths.data(), sx.data(), sy.data(), sz.data(), &step[0], &step[1], &step[2],
                        workspace.data(), &size, &m->semiEmpiricalFamily, &kind, m->alphaMO.data(),
                        m->alphaEnergies.data(), &m->alphaOccupied);
  r.term->b = 3;
  r.request.result = nullptr;  // the request's own step for the differences
  auto differ = [](float a, float b) { return std::fabs(a - b) > 1e-5f * std::fabs(b) + 1e-6f; };
  for (int threads : {1, 8}) {
    set_kernel_thread_count(threads);
    GraphicObject* values = nullptr;
    GraphicObject* normals = nullptr;
    // The drivers write into the object they are given, so they work on copies and the mesh stays
    // as it was for the next thread count.
    ASSERT_EQ(copy_graphic_object(&values, mesh), 0);
    ASSERT_EQ(copy_graphic_object(&normals, mesh), 0);
    ASSERT_EQ(grid_elpot(&r.request, 0, values), 0);
    ASSERT_EQ(grid_elpot_gradient(&r.request, 0, normals, nullptr, 3), 0);
    int misses = 0;
    for (size_t i = 0; i < plain.size(); ++i) {
      misses += differ(values->values[i], plain[i]);
      misses += differ(normals->normalX[i], gx[i]) + differ(normals->normalY[i], gy[i]) +
                differ(normals->normalZ[i], gz[i]) + differ(normals->values[i], lengths[i]);
    }
    EXPECT_EQ(misses, 0) << threads;
  }
  set_kernel_thread_count(0);
}

// Two charges on the z axis.
std::unique_ptr<ArchiveMolecule> charged_pair() {
  // The matrix is a single zero and there are no shells: it is present only because the potential
  // driver refuses a molecule without a density matrix, even when it sums point charges.
  auto m = std::make_unique<ArchiveMolecule>();
  m->atomCount = 2;
  m->methodClass = kMethodQuantum;
  m->atomicNumber = {8, 1};
  m->nuclearCharge = {8, 1};
  // Three coordinates for each atom in turn: the first sits at the origin, the second at z = 1.8.
  m->coordinates = {0, 0, 0, 0, 0, 1.8f};
  m->mullikenCharges = {-0.4f, 0.4f};
  m->basisCount = 1;
  auto total = std::make_unique<DensityMatrix>();
  total->name = "total";
  total->values = {0};
  m->densities.push_back(std::move(total));
  return m;
}

TEST_F(PropertyDrivers, PointChargesAndTheirSets) {
  std::unique_ptr<ArchiveMolecule> m = charged_pair();
  OneTerm r(m.get());
  r.term->b = 7;
  GraphicObject* o = point_set({{3, 0, 0}, {0, 0, -2}});
  // absent set, "q2", unknown type, no Q1 set in the property archive
  for (int type : {3, 7, 9, 6}) {
    r.term->c = type;
    EXPECT_EQ(grid_elpot(&r.request, 0, o), 1) << type;
  }
  r.term->c = 2;
  ASSERT_EQ(grid_elpot(&r.request, 0, o), 0);
  const double d1 = std::hypot(3.0, 1.8);
  // The first point is 3 from the negative charge and sqrt(9 + 3.24) = 3.499 from the positive
  // one, which gives about -11.92. The second lies at 2 and 3.8 and gives about -59.45.
  EXPECT_NEAR(o->values[0], 627.51 * (-0.4 / 3.0 + 0.4 / d1), 1e-3);
  EXPECT_NEAR(o->values[1], 627.51 * (-0.4 / 2.0 + 0.4 / 3.8), 1e-3);
  // "charges" (a retrieved molecule's default map after a job): the
  // electrostatic set, else Mulliken's, else the natural one
  const float mulliken = o->values[1];
  r.term->c = 4;
  ASSERT_EQ(grid_elpot(&r.request, 0, o), 0) << "Mulliken's in place of the electrostatic set";
  EXPECT_FLOAT_EQ(o->values[1], mulliken);
  // Half of Mulliken's charges, so the potential, linear in the charges, must halve. That shows
  // which set was used while both are present.
  m->chelpCharges = {-0.2f, 0.2f};
  ASSERT_EQ(grid_elpot(&r.request, 0, o), 0);
  EXPECT_NEAR(o->values[1], 0.5 * mulliken, 1e-3) << "the electrostatic set first";
  m->chelpCharges.clear();
  m->naturalCharges = {-0.8f, 0.8f};
  // Mulliken's set comes before the natural one, so it has to be gone for the natural charges,
  // twice as large, to show.
  m->mullikenCharges.clear();
  ASSERT_EQ(grid_elpot(&r.request, 0, o), 0);
  EXPECT_NEAR(o->values[1], 2 * mulliken, 1e-3) << "else the natural set";
  m->naturalCharges.clear();
  EXPECT_EQ(grid_elpot(&r.request, 0, o), 1) << "no set at all";
  // Put back so that the last check of this test fails for the missing density matrix and not for
  // a missing charge set.
  m->mullikenCharges = {-0.4f, 0.4f};
  // the Q1 set of the property archive
  const double count = 2, coords[6] = {0, 0, 0, 0, 0, 2}, charges[2] = {1, -1};
  add2propC("Q1_POINTS", 1, 1, 1, &count, nullptr);
  add2propC("Q1_COORDS", 2, 3, 2, coords, nullptr);
  add2propC("Q1_CHARGES", 2, 1, 2, charges, nullptr);
  r.term->c = 6;
  ASSERT_EQ(grid_elpot(&r.request, 0, o), 0);
  EXPECT_NEAR(o->values[1], 627.51 * (1 / 2.0 - 1 / 4.0), 1e-3);
  // The property archive outlives the test. Left in place, these entries would make the \"no Q1
  // set\" case above fail if the test ran again.
  deleteDprop("Q1_POINTS");
  deleteDprop("Q1_COORDS");
  deleteDprop("Q1_CHARGES");
  // still needs a density matrix
  m->densities.clear();
  r.term->c = 2;
  EXPECT_EQ(grid_elpot(&r.request, 0, o), 3);
}

TEST_F(PropertyDrivers, PruningKeepsTheBandAroundTheSurface) {
  std::unique_ptr<ArchiveMolecule> m = charged_pair();
  OneTerm r(m.get());
  r.term->c = 2;
  const float lo[3] = {-6, -6, -6}, step[3] = {0.6f, 0.6f, 0.6f};
  const int n[3] = {21, 21, 24};
  GraphicObject* distance = regular_grid(lo, n, step);
  // The van der Waals driver supplies the distance at each node, which serves as the yardstick for
  // what pruning should have kept.
  ASSERT_EQ(grid_vdw_surface(&r.request, 0, distance), 0);
  struct Case {
    int code;
    float prune;
    float lower, upper;
  } cases[] = {{207, 1.5f, 1.5f, 1e30f}, {307, 0, -0.75f, 2.5f}, {207, 100.0f, 100.0f, 1e30f}};
  for (const Case& c : cases) {
    g_graphicsSettings.pruneByVdw = c.prune;
    r.term->b = c.code;
    GraphicObject* grid = regular_grid(lo, n, step);
    // Pruning is not a failure: the status stays 0 even when every node is dropped.
    ASSERT_EQ(grid_elpot(&r.request, 0, grid), 0);
    int wrong = 0, kept = 0;
    for (int i = 0; i < grid->pointCount; ++i) {
      const float d = distance->values[static_cast<size_t>(i)];
      const bool keep = d >= c.lower && d <= c.upper;
      const bool marked = graphics_non_finite(grid->values[static_cast<size_t>(i)]);
      // Wrong in either direction: a node to keep that is marked non-finite, or a node to prune
      // that holds a number.
      wrong += keep == marked;
      kept += keep;
    }
    EXPECT_EQ(wrong, 0) << c.code << " " << c.prune;
    if (c.prune == 100.0f) {
      EXPECT_EQ(kept, 0);
    }
  }
}

TEST_F(PropertyDrivers, PotentialGradientNeedsAStepAndPointsDownhill) {
  std::unique_ptr<ArchiveMolecule> m = charged_pair();
  OneTerm r(m.get());
  r.term->b = 7;
  r.term->c = 2;
  GraphicObject* o = point_set({{0, 0, 4}});
  // A point set has no spacing of its own and the request has none yet, so there is nothing to
  // take differences with.
  EXPECT_EQ(grid_elpot_gradient(&r.request, 0, o, nullptr, 7), 3);  // no step anywhere
  r.request.stepX = r.request.stepY = r.request.stepZ = 0.3f;
  ASSERT_EQ(grid_elpot_gradient(&r.request, 0, o, nullptr, 7), 0);
  // beyond the positive charge the potential is positive and falls
  // outwards; the charge kernel's normal points up the potential
  EXPECT_LT(o->normalZ[0], -0.99f);
  // The stored length carries the opposite sign of the potential. Here the charges are 4 and 2.2
  // away, -0.4 / 4 + 0.4 / 2.2 is positive, and so the value is negative.
  EXPECT_LT(o->values[0], 0.0f);
  r.term->c = 3;
  EXPECT_EQ(grid_elpot_gradient(&r.request, 0, o, nullptr, 7), 1);
}

TEST_F(PropertyDrivers, PotentialGradientByDifferencesOfTheWaveFunction) {
  std::unique_ptr<ArchiveMolecule> m = load("h2o_631gs");
  ASSERT_NE(m, nullptr);
  OneTerm r(m.get());
  r.term->b = 3;
  r.request.stepX = r.request.stepY = r.request.stepZ = 0.2f;
  GraphicObject* o = point_set({{0, 0, -5}, {0, 0, 6}});
  ASSERT_EQ(grid_elpot_gradient(&r.request, 0, o, nullptr, 3), 0);
  // The first two points are those of the gradient call; the other two lie 0.02 further out on the
  // same sides. Entry s + 2 therefore pairs with entry s for the slope.
  GraphicObject* v = point_set({{0, 0, -5}, {0, 0, 6}, {0, 0, -5.02f}, {0, 0, 6.02f}});
  ASSERT_EQ(grid_elpot(&r.request, 0, v), 0);
  for (int i = 0; i < 2; ++i) {
    const size_t s = static_cast<size_t>(i);
    const float slope = (v->values[s + 2] - v->values[s]) / (v->z[s + 2] - v->z[s]);
    // the normal points down the potential along z; the length is the slope's
    EXPECT_NEAR(o->normalZ[s], slope > 0 ? -1.0f : 1.0f, 0.05f) << i;
    // The driver's step is 0.2 and the slope here is taken over 0.02, so the two agree only to a
    // few per cent.
    EXPECT_NEAR(std::fabs(o->values[s]), std::fabs(slope), 0.05f * std::fabs(slope)) << i;
    // Sign rule of the stored length: negative where the potential is positive, and the other way
    // round.
    EXPECT_EQ(o->values[s] < 0, v->values[s] > 0) << i;
  }
}

}  // namespace

// MNDO, AM1 and PM3 archives hold MOPAC's orbitals carried onto its
// overlapping Slater functions: their potential is that of the valence
// density those orbitals give and of the valence cores, as evaluated apart
// (tools/graphics/make_semiempirical_potentials.py). The neglect of
// cross-atom pairs, right only for orbitals of the orthogonal basis, left
// out the bonds' electrons: formic acid AM1 read +232 to +451 kcal/mol on
// its density surface.
TEST_F(PropertyDrivers, SemiEmpiricalPotentialIsThatOfTheValenceDensityAndCores) {
  const std::vector<semiempirical_cases::Case> cases = semiempirical_cases::cases();
  // A case list that came back short or empty would otherwise let the loop pass without testing
  // anything.
  ASSERT_EQ(cases.size(), 6u);
  for (const semiempirical_cases::Case& c : cases) {
    // Adds molecule and method to the failures below, which otherwise give only a point number.
    SCOPED_TRACE(c.name + " " + c.method);
    std::unique_ptr<ArchiveMolecule> m;
    ASSERT_EQ(archive_text::read(c.file("archive"), c.file("input"), &m), kArchiveOk);
    EXPECT_EQ(m->pairRule, -1) << "every shell pair";
    const std::vector<float> values = semiempirical_cases::potential_at(m.get(), c.points);
    // Fatal on a mismatch, because the loop indexes both arrays by the same i.
    ASSERT_EQ(values.size(), c.potentials.size());
    for (size_t i = 0; i < values.size(); ++i)
      EXPECT_TRUE(semiempirical_cases::agrees(values[i], c.potentials[i]))
          << "point " << i << ": " << values[i] << " against " << c.potentials[i];
  }
}
