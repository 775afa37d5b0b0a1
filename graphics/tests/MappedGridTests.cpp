// Local ionization through its driver, values carried over from a named
// grid, and the comparisons of two grids.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/ArchiveReader.h"
#include "graphics/ExpTable.h"
#include "graphics/GraphicObject.h"
#include "graphics/GraphicsRequest.h"
#include "graphics/MappedGrids.h"
#include "graphics/NoValue.h"
#include "graphics/tests/TestObjects.h"

namespace {

// Checks three kinds of grid calculation against known answers: local ionization against a
// reference table, a named grid carried onto points, and two grids compared node by node. Helpers
// build cubic grids from a function and point sets with a sentinel value. The calls under test
// return a status code and write results into the values of an object passed in, so each test
// checks the code first and then those values. Objects join a global list, which the fixture
// empties after each test.
GraphicObject* grid(float lo, int n, float step, float (*f)(float, float, float)) {
  GraphicObject* g = new_graphic_object();
  g->kind = kObjectGrid;
  g->valueType = kValuesFloat;
  g->xmin = g->ymin = g->zmin = lo;
  g->nx = g->ny = g->nz = n;
  g->stepX = g->stepY = g->stepZ = step;
  g->xmax = g->ymax = g->zmax = lo + (n - 1) * step;
  g->pointCount = n * n * n;
  // x runs fastest: node (i, j, k) lands at i + n * (j + n * k), so with n = 5 the centre (2, 2,
  // 2) is value 62.
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) g->values.push_back(f(lo + i * step, lo + j * step, lo + k * step));
  return g;
}

// A point set whose values start at -7 (to see what is written).
GraphicObject* points(const std::vector<std::array<float, 3>>& list) {
  GraphicObject* o = test_objects::point_set(list);
  o->values.assign(list.size(), -7.0f);
  return o;
}

class MappedGrids : public ::testing::Test {
 protected:
  void TearDown() override {
    // Loops over a copy, because removing an object changes the global list.
    for (GraphicObject* o : std::vector<GraphicObject*>(g_graphicObjects)) remove_graphic_object(o);
  }
};

TEST_F(MappedGrids, LocalIonizationMatchesTheReference) {
  init_exp_table();
  const std::string dir = std::string(OV_SOURCE_DIR) + "/graphics/numerics/tests/data/h2o_631gs/";
  std::FILE* archive = std::fopen((dir + "archive").c_str(), "r");
  std::FILE* input = std::fopen((dir + "input").c_str(), "r");
  std::unique_ptr<ArchiveMolecule> m;
  read_archive_streams("", archive, input, "input", &m);
  std::fclose(archive);
  std::fclose(input);
  ASSERT_NE(m, nullptr);
  std::ifstream in(dir + "alie.txt");
  std::string line;
  std::getline(in, line);
  std::vector<std::array<float, 3>> list;
  std::vector<double> reference;
  while (std::getline(in, line)) {
    // Fields are read as text since stream extraction into a double does not reliably accept
    // "nan", which the table uses for undefined points.
    std::istringstream row(line);
    std::string x, y, z, v;
    row >> x >> y >> z >> v;
    list.push_back({std::stof(x), std::stof(y), std::stof(z)});
    reference.push_back(v == "nan" ? NAN : std::stod(v));
  }
  // Without this, an unreadable or cut-off table would leave the loop below little or nothing to
  // compare, and the test would pass.
  ASSERT_GT(list.size(), 100u);
  GraphicsRequest request;
  auto t = std::make_unique<RequestTerm>();
  t->molecule = m.get();
  t->b = 1;
  // The request takes over the term; this plain pointer stays valid for changing it later.
  RequestTerm* term = t.get();
  append_request_term(&request, std::move(t));
  GraphicObject* o = points(list);
  ASSERT_EQ(grid_local_ip(&request, 0, o), 0);
  int misses = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (std::isnan(reference[i])) {
      misses += !graphics_non_finite(o->values[i]);
    } else {
      // Relative tolerance of 0.1 % with a floor of 1e-5, which takes over for references below
      // 0.01 in size.
      misses += std::fabs(o->values[i] - reference[i]) > std::max(1e-3 * std::fabs(reference[i]), 1e-5);
    }
  }
  EXPECT_EQ(misses, 0);
  term->b = 2;
  EXPECT_EQ(grid_local_ip(&request, 0, o), 3);
}

// Linear in each coordinate, so expected values at points follow directly from the formula.
float plane(float x, float y, float z) { return 1 + 2 * x - y + 0.5f * z; }

TEST_F(MappedGrids, NamedGridCarriedOntoPoints) {
  GraphicObject* named = grid(-2, 9, 0.5f, plane);
  named->name = "shell";
  GraphicsRequest request;
  auto t = std::make_unique<RequestTerm>();
  // Differs from the grid's name in case only: the lookup must ignore case.
  t->label = "SHELL";
  append_request_term(&request, std::move(t));
  // The grid spans -2 to 2, so the second point lies on its boundary, which still counts as
  // inside.
  GraphicObject* inside = points({{0, 0, 0}, {-2, 2, 1}, {0.5f, -0.5f, 1.5f}});
  ASSERT_EQ(grid_lipophilicity(&request, 0, inside), 0);
  EXPECT_FLOAT_EQ(inside->values[0], plane(0, 0, 0));
  EXPECT_FLOAT_EQ(inside->values[1], plane(-2, 2, 1));
  EXPECT_NEAR(inside->values[2], plane(0.5f, -0.5f, 1.5f), 1e-5);
  // a point past the grid by any amount writes nothing
  GraphicObject* outside = points({{0, 0, 0}, {0, 0, 2.0001f}});
  EXPECT_EQ(grid_lipophilicity(&request, 0, outside), 6);
  EXPECT_EQ(outside->values[0], -7.0f);
  request.terms[0]->label = "other";
  testing::internal::CaptureStdout();
  EXPECT_EQ(grid_lipophilicity(&request, 0, inside), 17);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n   unable to find 'other'\n");
}

float zero(float, float, float) { return 0; }

TEST_F(MappedGrids, ComparedGridsMustShareBoundsAndCount) {
  GraphicObject* a = grid(-1, 5, 0.5f, plane);
  GraphicObject* b = grid(-1, 5, 0.5f, plane);
  ASSERT_EQ(grid_petke_similarity(a, b), 0);
  for (size_t i = 0; i < a->values.size(); ++i) {
    // plane is 0 at (-0.5, 0, 0), where the ratio is undefined even for equal grids.
    if (b->values[i] != 0) {
      EXPECT_FLOAT_EQ(a->values[i], 1.0f) << i;
    }
  }
  GraphicObject* c = grid(-1, 5, 0.5f, zero);
  GraphicObject* d = grid(-1, 5, 0.5f, zero);
  ASSERT_EQ(grid_petke_similarity(c, d), 0);
  EXPECT_TRUE(graphics_non_finite(c->values[0]));  // 0/0 stays undefined
  // Same count and step, but bounds of -0.5 to 1.5 instead of -1 to 1.
  GraphicObject* shifted = grid(-0.5f, 5, 0.5f, plane);
  EXPECT_EQ(grid_local_correlation(b, shifted), 3);
  EXPECT_EQ(grid_petke_similarity(b, nullptr), 3);
  GraphicObject* e = grid(-1, 5, 0.5f, plane);
  ASSERT_EQ(grid_local_correlation(e, b), 0);
  EXPECT_NEAR(e->values[62], 1.0f, 1e-5);
}

}  // namespace
