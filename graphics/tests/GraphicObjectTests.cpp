// Graphic objects: the object list, combining, grid points and lookups.
#include <gtest/gtest.h>

#include "graphics/ArchiveMolecule.h"
#include "graphics/EngineState.h"
#include "graphics/GraphicObject.h"
#include "graphics/GraphicsRequest.h"

namespace {

// Exercises the global list of graphic objects and the functions that create, copy, combine, fill,
// find and release its entries. Creating or copying an object puts it on g_graphicObjects, so most
// checks compare the list's content or length with what the test expects. The fixture supplies
// small one-row grids and empties the list after each test, which lets tests leave their objects
// behind. It also clears the global molecule list, because a test may put the address of a local
// molecule there.
class GraphicObjectTest : public ::testing::Test {
 protected:
  void TearDown() override {
    while (!g_graphicObjects.empty()) remove_graphic_object(g_graphicObjects.front());
    g_moleculeList.clear();
  }
  // Sets sizes, steps and values but no coordinates, which is enough for combining and lookups;
  // the test of the grid points fills them itself.
  static GraphicObject* grid(int nx, float value) {
    GraphicObject* g = new_graphic_object();
    g->kind = kObjectGrid;
    g->valueType = kValuesFloat;
    g->nx = nx;
    g->ny = g->nz = 1;
    g->pointCount = nx;
    g->stepX = g->stepY = g->stepZ = 0.5f;
    g->values.assign(nx, value);
    return g;
  }
};

TEST_F(GraphicObjectTest, ListKeepsOrderWhenTheMiddleGoes) {
  GraphicObject* a = new_graphic_object();
  GraphicObject* b = new_graphic_object();
  GraphicObject* c = new_graphic_object();
  EXPECT_EQ(remove_graphic_object(b), 0);
  // Removing the middle entry must close the gap without reordering the others.
  EXPECT_EQ(g_graphicObjects, (std::vector<GraphicObject*>{a, c}));
  GraphicObject stranger;
  // An object on the stack was never listed, so it is refused with 2 and the list stays as it is.
  EXPECT_EQ(remove_graphic_object(&stranger), 2);
  EXPECT_EQ(g_graphicObjects.size(), 2u);
  remove_graphic_object(a);
  remove_graphic_object(c);
  EXPECT_TRUE(g_graphicObjects.empty());
  // Creation must still work after the list has been emptied completely.
  EXPECT_NE(new_graphic_object(), nullptr);
  EXPECT_EQ(g_graphicObjects.size(), 1u);
}

TEST_F(GraphicObjectTest, CopyIsUnnamedListedAndOwnsItsArrays) {
  GraphicObject* g = grid(3, 2.0f);
  g->name = "keep";
  GraphicObject* copy = nullptr;
  ASSERT_EQ(copy_graphic_object(&copy, g), 0);
  // The copy drops the name, so a lookup of "keep" still has one match, the original.
  EXPECT_TRUE(copy->name.empty());
  copy->values[0] = 9.0f;
  EXPECT_EQ(g->values[0], 2.0f);
  EXPECT_EQ(g_graphicObjects.size(), 2u);
  EXPECT_EQ(copy_graphic_object(&copy, nullptr), 2);
}

TEST_F(GraphicObjectTest, CombineOperationsAndMismatches) {
  GraphicObject* t = grid(2, 6.0f);
  GraphicObject* o = grid(2, 2.0f);
  o->values[1] = 0.0f;
  // Rows are add, subtract, multiply and divide; columns are 6 with 2 and 6 with 0. Division by
  // zero gives 0, not infinity.
  const float expected[][2] = {{8, 6}, {4, 6}, {12, 0}, {3, 0}};
  for (int op = 1; op <= 4; ++op) {
    // The result overwrites the first operand, so it is reset before each operation.
    t->values = {6.0f, 6.0f};
    ASSERT_EQ(combine_graphic_objects(t, o, op), 0) << op;
    EXPECT_EQ(t->values[0], expected[op - 1][0]) << op;
    EXPECT_EQ(t->values[1], expected[op - 1][1]) << op;
  }
  EXPECT_EQ(combine_graphic_objects(t, o, 5), 3);
  GraphicObject* other = grid(2, 1.0f);
  // Equal point counts are not enough: a different step on one axis makes the grids incompatible.
  other->stepY = 0.25f;
  EXPECT_EQ(combine_graphic_objects(t, other, 1), 3);
  other = grid(2, 1.0f);
  other->kind = kObjectPoints;
  EXPECT_EQ(combine_graphic_objects(t, other, 1), 3);
  EXPECT_EQ(combine_graphic_objects(t, grid(3, 1.0f), 1), 3);
  // The 3 is 6 / 2 from the last successful operation.
  EXPECT_EQ(t->values[0], 3.0f);  // unchanged by the failures
  GraphicObject* ints = grid(2, 0);
  GraphicObject* ints2 = grid(2, 0);
  ints->valueType = ints2->valueType = kValuesInt;
  ints->intValues = {1, 2};
  ints2->intValues = {3, 4};
  EXPECT_EQ(combine_graphic_objects(ints, ints2, 1), 0);
  // Integer objects are accepted with status 0 but keep their values, so success does not imply
  // that anything was combined.
  EXPECT_EQ(ints->intValues, (std::vector<int32_t>{1, 2}));
}

TEST_F(GraphicObjectTest, GridPointsAreFilledOnce) {
  GraphicObject* g = grid(2, 0);
  // The count starts at 0 to show that the call works it out from nx * ny * nz.
  g->pointCount = 0;
  g->xmin = 1.0f;
  g->ymin = -2.0f;
  g->zmin = 3.0f;
  ASSERT_EQ(make_grid_points(g, 0), 0);
  EXPECT_EQ(g->pointCount, 2);
  EXPECT_EQ(g->x, (std::vector<float>{1.0f, 1.5f}));
  EXPECT_EQ(g->y, (std::vector<float>{-2.0f, -2.0f}));
  EXPECT_EQ(g->z, (std::vector<float>{3.0f, 3.0f}));
  // Coordinates that exist are kept: moving the origin afterwards has no effect, and asking again
  // with 1 adds no normals either.
  g->xmin = 7.0f;
  ASSERT_EQ(make_grid_points(g, 1), 0);
  EXPECT_EQ(g->x[0], 1.0f);
  EXPECT_TRUE(g->normalX.empty());
}

TEST_F(GraphicObjectTest, LookupByKind) {
  ArchiveMolecule m;
  m.densities.push_back(std::make_unique<DensityMatrix>(DensityMatrix{"elpot", {1}}));
  m.densities.push_back(std::make_unique<DensityMatrix>(DensityMatrix{"Total", {2}}));
  // Kind 1 searches the molecule's densities without regard to case, and "potential" also finds a
  // matrix stored as "elpot".
  EXPECT_EQ(lookup_graphic_by_name(1, "POTENTIAL", &m), m.densities[0].get());
  EXPECT_EQ(lookup_graphic_by_name(1, "total", &m), m.densities[1].get());
  EXPECT_EQ(lookup_graphic_by_name(1, "total", nullptr), nullptr);
  ArchiveMolecule other;
  other.densities.push_back(std::make_unique<DensityMatrix>(DensityMatrix{"potential", {1}}));
  // The alias works in one direction: "elpot" does not find a matrix stored as "potential".
  EXPECT_EQ(lookup_graphic_by_name(1, "elpot", &other), nullptr);
  GraphicObject* named = grid(1, 0);
  named->name = "Shell1";
  grid(1, 0);  // unnamed objects never match
  // Kind 2 searches the global object list, so it needs no molecule.
  EXPECT_EQ(lookup_graphic_by_name(2, "shell1", nullptr), named);
  EXPECT_EQ(lookup_graphic_by_name(2, "", nullptr), nullptr);
  g_moleculeList = {&m};  // the run's molecule has an empty name
  EXPECT_EQ(lookup_graphic_by_name(3, "", nullptr), nullptr);
  EXPECT_EQ(lookup_graphic_by_name(4, "shell1", nullptr), nullptr);
}

TEST_F(GraphicObjectTest, RequestObjectsGoUnlessNamedOrLabelled) {
  GraphicsRequest request;
  request.result = grid(1, 0);
  auto named = std::make_unique<RequestTerm>();
  named->object = grid(1, 0);
  named->object->name = "kept";
  auto unnamed = std::make_unique<RequestTerm>();
  unnamed->object = grid(1, 0);
  // Taken before the term moves into the request, since the unique_ptr is null after that.
  GraphicObject* keptObject = named->object;
  request.terms.push_back(std::move(named));
  request.terms.push_back(std::move(unnamed));
  ASSERT_EQ(free_request_objects(&request), 0);
  EXPECT_EQ(g_graphicObjects, (std::vector<GraphicObject*>{keptObject}));

  GraphicsRequest labelled;
  labelled.label = "mine";
  labelled.result = grid(1, 0);
  ASSERT_EQ(free_request_objects(&labelled), 0);
  // One object kept for its name and one for its request's label.
  EXPECT_EQ(g_graphicObjects.size(), 2u);
  EXPECT_EQ(free_request_objects(nullptr), 0);
}

}  // namespace
