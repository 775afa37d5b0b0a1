// Spectrum plots.
#include "CLMacGUI/properties/SpectrumPlots.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/properties/Plot.h"
#include "CLMacGUI/model/Properties.h"
#include "CLMacGUI/documents/DocumentFiles.h"

namespace {

// Measured from a group's first value, not between neighbouring shifts, so a group cannot creep
// along a row of close values.
constexpr double kShiftGroupWidth = 0.02;

// layoutOf fills this with brace lists in field order, so a field moved or inserted here needs the
// same change in all three lists.
struct SpectrumLayout {
    int quadrant;
    double turn[3];  // diagonal of the turn; all 1: none
    const char* xTitle;
    int xTicks;
    double xFrom, xTo;
    const char* yTitle;
    int yScaleType;
    double yFrom, yTo;
    int fit;
    int labelOrient;
    double width;
};

// NMR falls under default. Its upper Y limit is only a placeholder, which AddSpectrumPlot replaces
// with a height counted from the molecule's shifts.
SpectrumLayout layoutOf(SpectrumKind kind, const char* shiftProperty) {
    switch (kind) {
    case kSpectrumIR:
        return {1, {-1, -1, 1}, "FREQ_VAL", 8, 500, 4000, "IR_INTENS", 0, kPropNoValue, kPropNoValue,
                kFitLorentzian, 4, 4.0};
    case kSpectrumUV:
        // The Y range starts at 1e-6 because a logarithmic axis cannot start at zero.
        return {0, {1, 1, 1}, "UVVIS_WAVELENGTH", 6, 200, 700, "UVVIS_INTENSITY", 1, 1e-6, 1.0, kFitGaussian, 4, 40.0};
    default:
        return {1, {-1, 1, -1}, shiftProperty ? shiftProperty : "", 10, kPropNoValue, kPropNoValue, "Intensity", 0, 0,
                kPropNoValue, kFitLorentzian, 1, 0.0};
    }
}

void setTitle(PlotAxis* axis, const char* title) { SetOVString(&axis->data.title, title); }

void markSheetChanged(_MoleculeList* list) {
    if (list->document) list->document->dirty = 1;
}

}  // namespace

int NMRLargestShiftGroup(_Molecule* molecule, const char* shiftProperty) {
    if (!molecule || !shiftProperty) return 0;
    int rows = 0, cols = 0, kind = 0;
    propGetAttrs(molecule->properties, shiftProperty, &rows, &cols, &kind);
    const double* values = propGetValueArray(molecule->properties, shiftProperty);
    if (!values || rows <= 0) return 0;
    std::vector<double> first;
    std::vector<int> count;
    for (int i = 0; i < rows; ++i) {
        // Each shift joins the first group whose opening value is near enough, so the order of
        // rows matters: 1.00, 1.015, 1.03 gives groups of 2 and 1, since 1.03 is compared with
        // 1.00 and not with 1.015.
        size_t g = 0;
        while (g < first.size() && !(std::fabs(values[i] - first[g]) <= kShiftGroupWidth)) ++g;
        if (g < first.size()) {
            ++count[g];
        } else {
            first.push_back(values[i]);
            count.push_back(1);
        }
    }
    int largest = 0;
    for (int c : count) largest = c > largest ? c : largest;
    return largest;
}

NPlot* AddSpectrumPlot(_MoleculeList* list, _Molecule* molecule, SpectrumKind kind, const char* shiftProperty) {
    if (!list) return nullptr;
    NPlot* plot = PlotAdd(list);
    if (!plot) return nullptr;
    const SpectrumLayout layout = layoutOf(kind, shiftProperty);
    PlotScale(plot, 0.5);
    if (layout.turn[0] != 1 || layout.turn[1] != 1 || layout.turn[2] != 1) {
        plot->quadrant = layout.quadrant;
        // A 4 by 4 matrix with only its diagonal set. The 3D flag is raised just for the turn and
        // lowered again, so the plot stays a flat one.
        double turn[16] = {0};
        turn[0] = layout.turn[0], turn[5] = layout.turn[1], turn[10] = layout.turn[2], turn[15] = 1;
        plot->threeD = 1;
        PlotDeltaRotate(plot, turn);
        plot->threeD = 0;
    }
    PlotAxis* x = plot->xAxis;
    setTitle(x, layout.xTitle);
    x->length = 7.5;
    x->ticks = layout.xTicks;
    x->labelScale = 0.07;
    x->from = layout.xFrom;
    x->to = layout.xTo;
    markSheetChanged(list);

    double yTo = layout.yTo;
    // The 0.2 leaves room above the tallest stick: three coinciding shifts give 3.2. Without any
    // shifts the range is still 0 to 0.2, not empty.
    if (kind == kSpectrumNMR) yTo = NMRLargestShiftGroup(molecule, shiftProperty) + 0.2;
    PlotAxis* y = PlotAxisNew(&plot->colorHints);
    if (!y) return plot;
    setTitle(y, layout.yTitle);
    y->labelScale = 0.07;
    PlotCurve* curve = PlotAddCurve(plot, y);
    // Without a curve nothing else holds the axis, so it is released here: first its contents and
    // colour hint, then the record.
    if (!curve) {
        PlotAxisDispose(&plot->colorHints, y);
        std::free(y);
        return plot;
    }
    curve->fit = layout.fit;
    curve->lineWidth = 1.0f;
    curve->labelOrient = layout.labelOrient;
    curve->fullWidthHalfHeight = layout.width;
    // The hint is cleared while the curve still carries its marker number, which the next line
    // overwrites.
    PlotClearMarkerHint(plot, curve);
    curve->marker = 0;
    if (kind == kSpectrumNMR) curve->sphere = 0;
    y->from = layout.yFrom;
    y->to = yTo;
    y->scaleType = layout.yScaleType;
    plot->dirty = 1;
    return plot;
}
