// A SMILES file read with "Optimize": the reader's minimization is the
// interactive minimizer's, waited for structure by structure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CLMacGUI/documents/tests/ListFixture.h"
#include "CLMacGUI/formats/SmilesFile.h"
#include "CLMacGUI/mechanics/Minimizer.h"
#include "CLMacGUI/model/Molecule.h"
#include "platform/carbon/dialogs/Alerts.h"

namespace {

constexpr DialogItemIndex kFirstButton = 1;   // Optimize
constexpr DialogItemIndex kThirdButton = 3;   // Don't Optimize

class SmilesFileMinimizeTest : public ListFixture {
  protected:
    void SetUp() override {
        ListFixture::SetUp();
        ASSERT_NE(CreateMoleculeForList(list, pools), nullptr);
        OVClearAlerts();
    }
    int readText(const std::string& text) {
        FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
        int status = ReadSmilesFile(list, f);
        std::fclose(f);
        return status;
    }
};

// "Optimize" minimises each structure before the next record: the bonds
// leave the builder's standard lengths, each keeps its mechanics energy
// (the sheet's E column read "Pending" without it), and no run is left
// behind.
TEST_F(SmilesFileMinimizeTest, OptimizeMinimisesEachStructure) {
    setenv("ORVA_EXEC", (std::string(OV_SOURCE_DIR) + "/resources").c_str(), 1);
    auto bondLengths = [&](int i) {
        _Structure* s = list->molecules[i]->main;
        std::vector<double> lengths;
        for (int32_t k = 0; k < s->linkCount; ++k) {
            const _Center* a = s->links[k]->a;
            const _Center* b = s->links[k]->b;
            lengths.push_back(std::sqrt((a->x - b->x) * (a->x - b->x) + (a->y - b->y) * (a->y - b->y) +
                                        (a->z - b->z) * (a->z - b->z)));
        }
        return lengths;
    };
    const std::string text = "CCO ethanol\nC1CCCCC1 cyclohexane\n";
    OVScriptAlertAnswer(kThirdButton);  // don't optimise
    ASSERT_EQ(readText(text), 0);
    const std::vector<double> built = bondLengths(1);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(GetMolEnergy(list->molecules[i], 0), HUGE_VAL) << "as built";
    while (list->count > 1) DeleteListMolecule(list->molecules[list->count - 1], list, 1);
    OVScriptAlertAnswer(kFirstButton);  // optimise
    ASSERT_EQ(readText(text), 0);
    ASSERT_EQ(list->count, 2);
    EXPECT_EQ(isMinimizerRunning(), nullptr);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(list->molecules[i]->minRun, nullptr);
        const double energy = GetMolEnergy(list->molecules[i], 0);
        EXPECT_TRUE(std::isfinite(energy)) << i;
        ASSERT_NE(list->molecules[i]->energies, nullptr);
        EXPECT_STREQ(list->molecules[i]->energies->method, "Molecular Mechanics");
    }
    const std::vector<double> relaxed = bondLengths(1);
    ASSERT_EQ(relaxed.size(), built.size());
    double moved = 0;
    for (size_t k = 0; k < built.size(); ++k) {
        moved = std::max(moved, std::fabs(relaxed[k] - built[k]));
        EXPECT_GT(relaxed[k], 1.0) << k;  // still whole bonds
        EXPECT_LT(relaxed[k], 1.7) << k;
    }
    EXPECT_GT(moved, 0.001);
}

}  // namespace
