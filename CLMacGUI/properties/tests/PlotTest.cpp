// Plots of a list: names, growth, hints, look-ups, dirty marks, matrix.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/properties/Plot.h"
#include "CLMacGUI/properties/tests/PlotFixture.h"
#include "CLMacGUI/documents/tests/ListFixture.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/model/tests/support/PreferencesSandbox.h"

namespace {

// Names are copied out as std::string, so that a name read earlier does not depend on the plot
// still existing.
struct Plots : ListFixture {
    static std::string name(const NPlot* plot) { return GetOVStringBuffer(plot->name); }
    NPlot* plot(const char* x, std::initializer_list<const char*> ys) { return AddTitledPlot(list, x, ys); }
};

// Plots added one after another were all placed at the same spot and drawn
// over each other (their Y labels mixed): each now stands to the right of
// the list's others, level with the first.
TEST_F(Plots, ANewPlotStandsBesideTheOthers) {
    NPlot* first = PlotAdd(list);
    NPlot* second = PlotAdd(list);
    NPlot* third = PlotAdd(list);
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(first->matrix[12], 0) << "the first stays where plots start";
    // matrix[12] is the plot's X position and matrix[0] its scale. A plot is centred on its
    // position, so two plots of equal size are clear of each other once their positions differ by
    // a full scaled length: the first sits at 0, and the second must lie beyond 5 * 2.5 = 12.5.
    auto right = [](const NPlot* p) { return p->matrix[12] + p->matrix[0] * p->xAxis->length; };
    EXPECT_GT(second->matrix[12], right(first));
    EXPECT_GT(third->matrix[12], right(second));
    EXPECT_EQ(second->matrix[13], first->matrix[13]);
}

TEST_F(Plots, NamesNumbersAndGrowth) {
    NPlot* first = PlotAdd(list);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(name(first), "Plot1");
    EXPECT_EQ(first->xAxis->length, 2.5);
    EXPECT_EQ(first->matrix[0], 5);
    EXPECT_TRUE(first->dirty && first->showGrid);
    EXPECT_EQ(name(PlotAdd(list)), "Plot2");
    PlotDelete(first);
    EXPECT_EQ(name(PlotAdd(list)), "Plot3");  // numbers are not given back
    // Adds 24 plots to Plot2 and Plot3, which makes 26. The last is Plot27 because the number of
    // the deleted Plot1 stays used.
    for (int i = 2; i < 26; ++i) ASSERT_NE(PlotAdd(list), nullptr);
    EXPECT_EQ(list->plotCount, 26);
    EXPECT_EQ(list->plotCapacity, 50);
    EXPECT_EQ(name(list->plots[0]), "Plot2");
    EXPECT_EQ(name(list->plots[25]), "Plot27");
    // This is Plot3; deleting it moves the later plots down one place, so Plot4 takes its index.
    NPlot* middle = list->plots[1];
    PlotDelete(middle);
    EXPECT_EQ(list->plotCount, 25);
    EXPECT_EQ(name(list->plots[1]), "Plot4");
    // PlotDelete has to find the pointer in the list before it removes anything. This record lives
    // on the stack and is released by the test with PlotDispose.
    NPlot stray;
    PlotInit(&stray);
    stray.list = list;
    PlotDelete(&stray);  // not in the list: left alone
    EXPECT_EQ(list->plotCount, 25);
    PlotDispose(&stray);
}

TEST_F(Plots, SevenCurvesShareSixMarkersAndColours) {
    NPlot* p = plot("Molecule", {"A", "B", "C", "D", "E", "F", "G"});
    ASSERT_EQ(p->curveCount, 7);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(p->curves[i]->marker, i + 1);
    EXPECT_EQ(p->curves[6]->marker, 0);
    // The X axis took colour 0; the curves 1-5, then 0 again.
    EXPECT_EQ(p->curves[0]->yAxis->colorIndex, 1);
    // Curve 5 finds all six colours taken and falls back to 0 without reserving it.
    EXPECT_EQ(p->curves[5]->yAxis->colorIndex, 0);
    EXPECT_EQ(p->curves[6]->yAxis->colorIndex, 0);
    // This curve holds marker 2 and colour 2, so bit 2 must be cleared in both hint words for a
    // later curve to get them.
    PlotCurveDelete(p->curves[1], p);
    EXPECT_EQ(p->curveCount, 6);
    EXPECT_EQ(p->markerHints & (1u << 2), 0u);
    EXPECT_EQ(p->colorHints & (1u << 2), 0u);
    EXPECT_EQ(GetPlotHalfY(p), 1.0);
    EXPECT_EQ(GetPlotHalfX(p), 1.25);
}

// Titles are compared without regard to case, and the first match in list order wins: Freq_Val
// fits both freq and lower, and freq was added earlier.
TEST_F(Plots, LookUpsByTitle) {
    NPlot* ir = plot("IR_INTENS", {"FREQ_VAL"});
    NPlot* freq = plot("FREQ_VAL", {"IR_INTENS", "Energy"});
    NPlot* lower = plot("freq_val", {});
    EXPECT_EQ(PlotFindXAxisByName(list, "Freq_Val"), freq);
    PlotCurve* curve = nullptr;
    EXPECT_EQ(PlotFindCurveByName(list, "energy", &curve), freq);
    EXPECT_EQ(curve, freq->curves[1]);
    // A failed search sets the curve to null instead of leaving the one found before.
    EXPECT_EQ(PlotFindCurveByName(list, "nothing", &curve), nullptr);
    EXPECT_EQ(curve, nullptr);
    // The two titles may sit on either axis: ir has them the other way round and is found first.
    // Once it is marked as 3D the search passes it over and reaches freq.
    EXPECT_EQ(Find2DPlotByAxesName(list, "FREQ_VAL", "IR_INTENS"), ir);
    ir->threeD = 1;
    EXPECT_EQ(Find2DPlotByAxesName(list, "FREQ_VAL", "IR_INTENS"), freq);
    EXPECT_EQ(Find2DPlotByAxesName(list, "IR_INTENS", nullptr), nullptr);
    for (int i = 0; i < list->plotCount; ++i) list->plots[i]->dirty = 0;
    PlotSetFreqPlotsDirtyForList(list);
    EXPECT_EQ(freq->dirty, 1);
    EXPECT_EQ(lower->dirty, 0);
    PlotSetDirtyForList(list);
    EXPECT_EQ(lower->dirty, 1);
    // A null list is accepted and nothing is done.
    PlotSetDirtyForList(nullptr);
}

// Scaling acts on the axes and leaves the position alone: 5 * 0.5 = 2.5 on the diagonal, while the
// shift of 1.5 and -2 stays and matrix[15] remains 1.
TEST_F(Plots, PlacementMatrix) {
    NPlot* p = PlotAdd(list);
    PlotDeltaTranslate(p, 1.5, -2);
    PlotScale(p, 0.5);
    EXPECT_EQ(p->matrix[0], 2.5);
    EXPECT_EQ(p->matrix[10], 2.5);
    EXPECT_EQ(p->matrix[15], 1);
    EXPECT_EQ(p->matrix[12], 1.5);
    EXPECT_EQ(p->matrix[13], -2);
    // A quarter turn about Z, stored by columns: the X axis turns to Y, so the scale of 2.5 moves
    // from matrix[0] to matrix[1].
    const double quarter[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    double before[16];
    std::memcpy(before, p->matrix, sizeof before);
    PlotDeltaRotate(p, quarter);
    // A flat plot ignores rotation altogether, so the whole matrix is compared byte for byte.
    EXPECT_EQ(std::memcmp(before, p->matrix, sizeof before), 0);
    p->threeD = 1;
    PlotDeltaRotate(p, quarter);
    EXPECT_EQ(p->matrix[1], 2.5);
    EXPECT_EQ(p->matrix[12], 1.5);  // turned about its position
}

}  // namespace
