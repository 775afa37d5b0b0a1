// DISTANCE, ANGLE and DIHEDRAL against RDKit's rdMolTransforms on embedded
// molecules (tools/sheet/make_geometry_fixture.py).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "CLMacGUI/sheet/Formula.h"
#include "CLMacGUI/sheet/LWGrid.h"
#include "CLMacGUI/sheet/tests/SheetFixture.h"

namespace {

class GeometryFixture : public SheetFixture {};

// The file drives the test line by line: MOL moves on to the next row, ATOM adds an atom to that
// row's molecule, and any other keyword becomes a rule evaluated there. A molecule's atoms must
// therefore precede its measurements.
TEST_F(GeometryFixture, MatchesRdkit) {
  std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/geometry_rdkit.txt");
  ASSERT_TRUE(in.good());
  std::string line;
  int row = 0, atoms = 0, checked = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "MOL") {
      ++row;
      atoms = 0;
      // The fixture's list holds five molecules, so a sixth MOL line stops the test here, before
      // mol(row) reads past them.
      ASSERT_LE(row, list->count);
      continue;
    }
    if (kind == "ATOM") {
      int z = 0;
      double x = 0, y = 0, w = 0;
      fields >> z >> x >> y >> w;
      _Center* c = insertAtom(mol(row), nullptr, z, kGeometryTetrahedral, 0, x, y, w);
      ASSERT_NE(c, nullptr);
      // Labels count from A1 in file order, so the indices on a measurement line are 1-based.
      SetCenterLabel(mol(row), c, ("A" + std::to_string(++atoms)).c_str());
      continue;
    }
    const int n = kind == "DISTANCE" ? 2 : (kind == "ANGLE" ? 3 : 4);
    std::string rule = "=@" + kind + "(";
    for (int i = 0; i < n; ++i) {
      int index = 0;
      fields >> index;
      rule += (i > 0 ? ",A" : "A") + std::to_string(index);
    }
    rule += ")";
    double expected = 0;
    fields >> expected;
    std::string text;
    ASSERT_EQ(formulaParse(list, LWCell(row, 1), "G", rule.c_str(), &text), 0) << rule;
    // The tolerance is absolute up to 1 and relative above it: 1.2e-4 for an angle of 120 degrees.
    EXPECT_NEAR(std::stod(text), expected, 1e-6 * std::max(1.0, std::fabs(expected))) << rule << " of molecule " << row;
    ++checked;
  }
  EXPECT_GT(checked, 200);
}

}  // namespace
