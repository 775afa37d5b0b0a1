// The job planner deciding what a saved molecule document keeps: results
// that no longer fit the molecule are dropped.
#include <gtest/gtest.h>

#include <string>

#include "CLMacGUI/documents/tests/OmolFileFixture.h"

TEST_F(OmolFileTest, AChargeThatNoLongerFitsDropsTheResultsOnSave) {
    // The archive stays for its Hessian, from which the new run may start.
    cacheAllSections(molecule);
    molecule->calc.charge = 1;
    std::string path = folder.File("charged.omol");
    ASSERT_EQ(SaveOmolToPath(molecule, nullptr, path.c_str()), 0);
    std::string text = Text(ReadAll(path));
    EXPECT_NE(text.find("BEGINARCHIVE"), std::string::npos);
    EXPECT_EQ(text.find("BEGINOUTPUT"), std::string::npos);
    EXPECT_EQ(text.find("BEGINISODATA"), std::string::npos);
}
