// Core charges, the bounding box and grid allocation.
#include <gtest/gtest.h>

#include "graphics/ArchiveMolecule.h"
#include "graphics/CoreCharges.h"
#include "graphics/GraphicObject.h"
#include "graphics/GraphicsRequest.h"

namespace {

// Checks core charges by basis word, the box around an atom, and the size of a grid made from
// bounds and steps. The inputs are built in memory, with no fixture files. In the grid test one
// object goes through several refused calls, so its value type has to be set again where a later
// result depends on it.
TEST(CoreCharges, TablesByBasisWord) {
  struct Case {
    const char* basis;
    int z, charge;
  };
  // The word picks the table: zinc keeps 12 with PM3D but 2 with PM3. Elements without a core keep
  // Z, as LACVP does for 11, while 19 loses ten electrons and gives 9.
  const Case cases[] = {
      {"PM3D", 30, 12}, {"PM3D", 8, 6},    {"PM3", 30, 2},     {"AM1", 80, 2},
      {"MNDO", 57, 3},  {"CEP-31G", 30, 12}, {"LANL1DZ", 48, 12}, {"LANL2DZ", 26, 16},
      {"LANL2DZ", 53, 7}, {"LANL2DZ", 57, 11}, {"LACVP", 11, 11}, {"LACVP", 19, 9},
      {"LAV3P", 10, 10}, {"LAV3P", 11, 1},  {"6-31G*", 53, 53}, {"6-31G*", 0, 0},
      {"CES", 86, 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(core_charge_for_method(c.basis, c.z), c.charge) << c.basis << " Z " << c.z;
  }
}

TEST(CoreCharges, BoundingBoxOfOneCarbon) {
  ArchiveMolecule m;
  m.atomCount = 1;
  m.atomicNumber = {6};
  m.coordinates = {0, 0, 0};
  float b[6] = {};
  atoms_bounding_box(&m, 2.0f, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], 1);
  // Radius 1.7 Angstrom, in bohr, times the scale 2.0: about 6.43.
  const float r = static_cast<float>(1.7f * 1.8897259885789233 * 2.0);
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(b[i], i % 2 ? r : -r) << i;
  // without reset the given bounds are only widened
  float w[6] = {-100, 100, -100, 100, -100, 100};
  atoms_bounding_box(&m, 2.0f, &w[0], &w[1], &w[2], &w[3], &w[4], &w[5], 0);
  EXPECT_EQ(w[0], -100.0f);
}

TEST(CoreCharges, GridAllocation) {
  GraphicsRequest request;
  request.stepX = request.stepY = request.stepZ = 3.0f;
  struct Case {
    float max;
    int n;
  };
  // Both give floor(max / 3) + 1 = 4 points; for 10 the last point lies at 9, though xmax stays
  // 10.
  for (Case c : {Case{10.0f, 4}, Case{9.0f, 4}}) {
    GraphicObject grid;
    grid.valueType = kValuesFloat;
    ASSERT_EQ(allocate_grid(0, c.max, 0, 3, 0, 3, &request, &grid), 0);
    EXPECT_EQ(grid.nx, c.n);
    EXPECT_EQ(grid.pointCount, c.n * 2 * 2);
    EXPECT_EQ(grid.values.size(), static_cast<size_t>(grid.pointCount));
    EXPECT_EQ(grid.xmax, c.max);
  }
  GraphicObject grid;
  grid.valueType = kValuesFloat;
  // Equal bounds have no extent and are refused with their own code.
  EXPECT_EQ(allocate_grid(1, 1, 0, 3, 0, 3, &request, &grid), 5);
  EXPECT_EQ(grid.nx, 0);
  grid.valueType = 7;
  EXPECT_EQ(allocate_grid(0, 3, 0, 3, 0, 3, &request, &grid), 3);
  // products that overflow 32 bits are refused, not wrapped
  GraphicsRequest fine;
  // About 100000 points per axis, or 1e15 in all.
  fine.stepX = fine.stepY = fine.stepZ = 0.001f;
  grid.valueType = kValuesFloat;
  EXPECT_EQ(allocate_grid(0, 100, 0, 100, 0, 100, &fine, &grid), 2);
  fine.stepX = 0.0f;
  EXPECT_EQ(allocate_grid(0, 1, 0, 1, 0, 1, &fine, &grid), 2);
}

}  // namespace
