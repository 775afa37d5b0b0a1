// A list's plots in the main view: the focus moving to another molecule
// reloads the frequency plots, and picked axes and curves are deleted.
#include <gtest/gtest.h>

#include <initializer_list>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/builder/PickActions.h"
#include "CLMacGUI/builder/PickStack.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/documents/tests/ListFixture.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/properties/Plot.h"
#include "CLMacGUI/properties/tests/PlotFixture.h"
#include "CLMacGUI/shell/ViewFocus.h"

namespace {

// The list's pools held by a main view, as in the program.
struct PlotFocus : ListFixture {
    void SetUp() override {
        ListFixture::SetUp();
        glx.pools = pools;
        glx.isMain = 1;
        gGLXArray[0] = &glx;
    }
    void TearDown() override {
        ListFixture::TearDown();
        gGLXArray[0] = nullptr;
    }
    NPlot* plot(const char* x, std::initializer_list<const char*> ys) { return AddTitledPlot(list, x, ys); }
    _glx glx{};
};

TEST_F(PlotFocus, FrequencyPlotsReloadWhenAnotherMoleculeTakesTheFocus) {
    _Molecule* first = NewListMolecule(list, pools, nullptr);
    _Molecule* second = NewListMolecule(list, pools, nullptr);
    ASSERT_TRUE(first && second);
    NPlot* p = plot("FREQ_VAL", {"IR_INTENS"});
    p->dirty = 0;
    ASSERT_EQ(ViewGainingFocus(second->view), 0);
    EXPECT_EQ(list->current, 1);
    EXPECT_EQ(p->dirty, 1);
}

TEST_F(PlotFocus, DeletingPickedAxesAndCurves) {
    _Molecule* molecule = NewListMolecule(list, pools, nullptr);
    NPlot* two = plot("Molecule", {"Energy", "Dipole"});
    NPlot* one = plot("FREQ_VAL", {"IR_INTENS"});
    doc->dirty = 0;
    doStackAction(molecule, PickRecord{0x40000, two->curves[0], nullptr});
    EXPECT_EQ(handlePickDelete(molecule, 0, 0), 1);
    ASSERT_EQ(list->plotCount, 2);
    EXPECT_EQ(two->curveCount, 1);
    EXPECT_EQ(doc->dirty, 1);
    doStackAction(molecule, PickRecord{0x40000, one->curves[0], nullptr});
    EXPECT_EQ(handlePickDelete(molecule, 0, 0), 1);  // its last curve: the plot goes
    ASSERT_EQ(list->plotCount, 1);
    doStackAction(molecule, PickRecord{0x20000, two, nullptr});
    EXPECT_EQ(handlePickDelete(molecule, 0, 0), 1);
    EXPECT_EQ(list->plotCount, 0);
}

}  // namespace
