// Spectrum plots: the layouts of the IR, UV/vis and NMR plots, and the
// height of an NMR plot from its coinciding shifts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/properties/Plot.h"
#include "CLMacGUI/model/Properties.h"
#include "CLMacGUI/properties/SpectrumPlots.h"
#include "CLMacGUI/documents/tests/ListFixture.h"

namespace {

// A list with a single molecule, which has no shifts until a test declares some with shifts().
struct SpectrumPlots : ListFixture {
    void SetUp() override {
        ListFixture::SetUp();
        molecule = NewListMolecule(list, pools, nullptr);
        ASSERT_NE(molecule, nullptr);
    }
    // The list takes a malloc'd array.
    void shifts(const char* name, const std::vector<double>& values) {
        double* copy = static_cast<double*>(std::malloc(values.size() * sizeof(double)));
        std::copy(values.begin(), values.end(), copy);
        // One row per shift in a single column. The array now belongs to the property list, so it
        // isn't freed here.
        propDeclareValue(&molecule->properties, name, int(values.size()), 1, copy);
    }
    static std::string title(const PlotAxis* axis) { return GetOVStringBuffer(axis->data.title); }
    _Molecule* molecule = nullptr;
};

// One row per kind of spectrum. The shift name is passed for all three, but only the NMR plot
// shows it as its x title.
TEST_F(SpectrumPlots, LayoutsOfTheThreeKinds) {
    struct Case {
        SpectrumKind kind;
        const char* x;
        const char* y;
        double diagonal[3];
        int quadrant, ticks, fit, scaleType;
        double xFrom, width;
    } cases[] = {
        {kSpectrumIR, "FREQ_VAL", "IR_INTENS", {-2.5, -2.5, 2.5}, 1, 8, kFitLorentzian, 0, 500, 4.0},
        {kSpectrumUV, "UVVIS_WAVELENGTH", "UVVIS_INTENSITY", {2.5, 2.5, 2.5}, 0, 6, kFitGaussian, 1, 200, 40.0},
        {kSpectrumNMR, "NMR_SHIFTS_6", "Intensity", {-2.5, 2.5, -2.5}, 1, 10, kFitLorentzian, 0, kPropNoValue, 0.0},
    };
    for (const Case& c : cases) {
        NPlot* plot = AddSpectrumPlot(list, molecule, c.kind, "NMR_SHIFTS_6");
        ASSERT_NE(plot, nullptr);
        EXPECT_EQ(title(plot->xAxis), c.x);
        // Steps of five pick the diagonal of a matrix four wide: elements 0, 5 and 10. A negative
        // entry mirrors that axis, so IR has x and y reversed, UV/vis none, and NMR x and z.
        for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(plot->matrix[5 * k], c.diagonal[k]) << c.x << " " << k;
        EXPECT_EQ(plot->threeD, 0);
        EXPECT_EQ(plot->quadrant, c.quadrant) << c.x;
        EXPECT_EQ(plot->xAxis->ticks, c.ticks);
        EXPECT_EQ(plot->xAxis->length, 7.5);
        // The NMR axis has no fixed start. The second half accepts that without relying on the
        // no-value mark being equal to itself.
        EXPECT_TRUE(c.xFrom == plot->xAxis->from || (propIsNoValue(c.xFrom) && propIsNoValue(plot->xAxis->from)));
        ASSERT_EQ(plot->curveCount, 1);
        const PlotCurve* curve = plot->curves[0];
        EXPECT_EQ(title(curve->yAxis), c.y);
        EXPECT_EQ(curve->fit, c.fit);
        EXPECT_EQ(curve->yAxis->scaleType, c.scaleType);
        EXPECT_EQ(curve->fullWidthHalfHeight, c.width);
        EXPECT_EQ(curve->marker, 0);
        EXPECT_EQ(plot->markerHints, 0u) << "the curve's marker hint is released";
        EXPECT_EQ(curve->sphere, c.kind == kSpectrumNMR ? 0 : 1);
    }
    // A plot is found again by the titles of its x and y axes, so these must stay as in the table
    // above.
    EXPECT_NE(Find2DPlotByAxesName(list, "FREQ_VAL", "IR_INTENS"), nullptr);
    EXPECT_EQ(doc->dirty, 1);
}

// The y axis ends 0.2 above the size of the largest group of coinciding shifts, which is why a
// molecule without shifts still gets an axis of some height.
TEST_F(SpectrumPlots, NMRHeightCountsShiftsWithinTwoHundredthsOfAGroup) {
    NPlot* missing = AddSpectrumPlot(list, molecule, kSpectrumNMR, "NMR_SHIFTS_1");
    EXPECT_EQ(missing->curves[0]->yAxis->from, 0);
    EXPECT_NEAR(missing->curves[0]->yAxis->to, 0.2, 1e-12) << "no shifts: 0 to 0.2";
    // The three shifts around 7.26 form one group and 2.10 stands alone, so the axis ends at 3 +
    // 0.2 = 3.2.
    shifts("NMR_SHIFTS_1", {7.26, 7.27, 7.25, 2.10});
    EXPECT_EQ(NMRLargestShiftGroup(molecule, "NMR_SHIFTS_1"), 3);
    NPlot* plot = AddSpectrumPlot(list, molecule, kSpectrumNMR, "NMR_SHIFTS_1");
    EXPECT_NEAR(plot->curves[0]->yAxis->to, 3.2, 1e-12);
    // Neighbours are 0.015 apart, so chaining them would give one group of four. Measured from
    // 10.0, the shift 10.015 is inside but 10.03 is not; it opens a second group with 10.045, and
    // the largest size is 2.
    shifts("NMR_SHIFTS_6", {10.0, 10.015, 10.03, 10.045});
    EXPECT_EQ(NMRLargestShiftGroup(molecule, "NMR_SHIFTS_6"), 2) << "a group is measured from its first shift";
}

}  // namespace
