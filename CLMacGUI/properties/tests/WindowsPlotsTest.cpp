// The plots of a Windows-version document: a list's plot with its axes and
// curve written and read back.
#include <gtest/gtest.h>

#include <string>

#include "CLMacGUI/documents/tests/WindowsDocumentFixture.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/properties/Plot.h"
#include "CLMacGUI/properties/PlotAxis.h"
#include "CLMacGUI/properties/PlotCurve.h"

// Builds a list with one atom and one plot, sets values on the plot, its X axis, a Y axis and a
// curve, exports the list to a file and imports that file into a second list. The first list stays
// alive, so the imported values can be compared with it as well as with literals.
TEST_F(WindowsDocumentTest, PlotsRoundTrip) {
    _Molecule* m = NewListMolecule(list, pools, nullptr);
    insertAtom(m, nullptr, 6, 4, 0, 0, 0, 0);
    NPlot* plot = PlotAdd(list);
    ASSERT_NE(plot, nullptr);
    SetOVString(&plot->xAxis->data.title, "Molecule");
    PlotAxis* yAxis = PlotAxisNew(&plot->colorHints);
    SetOVString(&yAxis->data.title, "Energy");
    yAxis->from = -10;
    yAxis->to = 5;
    PlotCurve* curve = PlotAddCurve(plot, yAxis);
    ASSERT_NE(curve, nullptr);
    curve->marker = 3;
    curve->fullWidthHalfHeight = 7.5;
    plot->quadrant = 1;
    plot->matrix[12] = 0.25;
    const std::string path = folder.File("plots.orvanta");
    ASSERT_EQ(PCOrvantaExportPath(path.c_str(), list), 0);
    // Starts at a failing value, so an import that never sets it cannot pass the check below.
    int status = 1;
    _MoleculeList* l = Import(path, &status);
    ASSERT_EQ(status, 0);
    // Asserted rather than expected, because the next line indexes the array.
    ASSERT_EQ(l->plotCount, 1);
    NPlot* p = l->plots[0];
    EXPECT_STREQ(p->xAxis->data.title->buffer, "Molecule");  // written empty, read back
    ASSERT_EQ(p->curveCount, 1);
    EXPECT_STREQ(p->curves[0]->yAxis->data.title->buffer, "Energy");
    EXPECT_DOUBLE_EQ(p->curves[0]->yAxis->from, -10);
    EXPECT_DOUBLE_EQ(p->curves[0]->yAxis->to, 5);
    EXPECT_EQ(p->curves[0]->marker, 3);
    EXPECT_DOUBLE_EQ(p->curves[0]->fullWidthHalfHeight, 7.5);
    // This field was never set here, so the imported curve is compared with whatever value the
    // original holds.
    EXPECT_EQ(p->curves[0]->labelOrient, curve->labelOrient);
    EXPECT_EQ(p->quadrant, 1);
    EXPECT_DOUBLE_EQ(p->matrix[12], 0.25);
}
