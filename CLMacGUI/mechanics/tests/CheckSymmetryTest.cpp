/*
 * Tests the point-group label that checkSymmetry leaves in the molecule's calc record. Atoms go in
 * without links, from the fixture file or by hand, and then both the return code and the exact
 * label are compared. Passing 1 as the second argument applies the maxsymatoms limit, while 0
 * searches regardless of it.
 */
#include "CLMacGUI/model/CheckSymmetry.h"

#include "CLMacGUI/model/tests/ModelFixture.h"
#include "CLMacGUI/model/Preferences.h"
#include "geometry/PointGroup.h"
#include "geometry/tests/MoleculeFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

class CheckSymmetryTest : public MoleculeFixture {
 protected:
  void SetUp() override {
    MoleculeFixture::SetUp();
    SetMainPreferenceDefaults();
  }
  void TearDown() override {
    MoleculeFixture::TearDown();
    // The preferences outlive the fixture, so a limit lowered by one test would otherwise reach
    // tests that don't set the defaults themselves.
    SetMainPreferenceDefaults();
  }
  void add(const FixtureMolecule& m) {
    for (int a = 0; a < m.atoms(); ++a)
      insertAtom(molecule, nullptr, m.kinds[a], kGeometryTetrahedral, 0, m.xyz[3 * a], m.xyz[3 * a + 1],
                 m.xyz[3 * a + 2]);
  }
  std::string label() const { return molecule->calc.pointGroup; }
  static FixtureMolecule fixture(const std::string& name) {
    for (const FixtureMolecule& m : readPointGroupFixtures(std::string(OV_SOURCE_DIR) + "/geometry/tests/data/point_groups.txt"))
      if (m.name == name) return m;
    return {};
  }
};

TEST_F(CheckSymmetryTest, LabelsOfMoleculesOnScreen) {
  EXPECT_EQ(checkSymmetry(nullptr, 1), 0);
  EXPECT_EQ(checkSymmetry(molecule, 1), 0);
  EXPECT_EQ(label(), "--");

  add(fixture("single atom"));
  EXPECT_EQ(checkSymmetry(molecule, 1), 0);
  // The trailing space is part of the comparison; a search skipped by the atom limit leaves "C1"
  // without it.
  EXPECT_EQ(label(), "C1 ");

  for (const char* name : {"H2O", "benzene", "CH4"}) {
    SCOPED_TRACE(name);
    // Rebuilding the fixture empties the molecule; otherwise each name's atoms would pile onto the
    // previous ones.
    TearDown();
    SetUp();
    add(fixture(name));
    EXPECT_EQ(checkSymmetry(molecule, 1), 0);
  }
  // The label is that of CH4, the last name in the loop.
  EXPECT_EQ(label(), "Td ");
}

TEST_F(CheckSymmetryTest, AtomLimitSkipsTheSearch) {
  add(fixture("benzene"));
  // Benzene has 12 atoms, one over this limit.
  preferences.maxsymatoms = 11;
  EXPECT_EQ(checkSymmetry(molecule, 1), 0);
  EXPECT_EQ(label(), "C1");
  EXPECT_EQ(checkSymmetry(molecule, 0), 0);
  EXPECT_EQ(label(), "D6h");
}

// A free valence counts as a hydrogen: water drawn as O with one H and one
// free valence is still C2v.
TEST_F(CheckSymmetryTest, FreeValenceCountsAsHydrogen) {
  FixtureMolecule water = fixture("H2O");
  insertAtom(molecule, nullptr, 8, kGeometryTetrahedral, 0, water.xyz[0], water.xyz[1], water.xyz[2]);
  insertAtom(molecule, nullptr, 1, kGeometryTerminal, 0, water.xyz[3], water.xyz[4], water.xyz[5]);
  insertAtom(molecule, nullptr, 1, kGeometryTerminal, 1, water.xyz[6], water.xyz[7], water.xyz[8]);
  EXPECT_EQ(checkSymmetry(molecule, 1), 0);
  EXPECT_EQ(label(), "C2v");
}

// Orders of ten and more keep the suffix letter: a planar ring of ten CH.
TEST_F(CheckSymmetryTest, LongLabelsKeepTheirSuffix) {
  for (int k = 0; k < 10; ++k) {
    // Steps of 36 degrees close the ring after ten; each H lies on its carbon's ray, in the same
    // plane.
    const double angle = k * M_PI / 5;
    insertAtom(molecule, nullptr, 6, kGeometryTrigonal, 0, 2.25 * std::cos(angle), 2.25 * std::sin(angle), 0.0);
    insertAtom(molecule, nullptr, 1, kGeometryTerminal, 0, 3.33 * std::cos(angle), 3.33 * std::sin(angle), 0.0);
  }
  EXPECT_EQ(checkSymmetry(molecule, 0), 0);
  EXPECT_EQ(label(), "D10h");
}

// A coordinate that is not a number gives an error and no label.
TEST_F(CheckSymmetryTest, CoordinateThatIsNotANumber) {
  FixtureMolecule water = fixture("H2O");
  // Index 4 is 3 * 1 + 1, the second atom's y.
  water.xyz[4] = std::numeric_limits<double>::quiet_NaN();
  add(water);
  EXPECT_EQ(checkSymmetry(molecule, 1), kSymmetryBadInput);
  EXPECT_EQ(label(), "");
}

}  // namespace
