// Plots of a molecule list.
#include "CLMacGUI/properties/Plot.h"

#include <algorithm>

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "CLMacGUI/documents/IoHooks.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/FreeLabel.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/model/Molecule.h"

namespace {

// Creates, places, finds, moves and frees the plots that a molecule list owns, together with their
// curves and axes. PlotAdd initialises and names a plot before it enters the list, and curves join
// a plot through PlotAssociateCurve. Both pointer arrays grow in steps of this size. Each plot
// carries colour and marker hints that its axes and curves share, so deleting a curve has to
// update them. Moves and turns multiply the plot's column-order matrix from the left, with the
// position in elements 12 to 14.
constexpr int kPlotGrowth = 25;

const char* axisTitle(const PlotAxis* axis) {
    return axis && axis->data.title ? GetOVStringBuffer(axis->data.title) : nullptr;
}

// Case is ignored, and an absent or empty axis title matches nothing, not even an empty search
// title.
bool titleIs(const PlotAxis* axis, const char* title) {
    const char* t = axisTitle(axis);
    return t && *t && title && strcasecmp(t, title) == 0;
}

bool hasCurveTitled(const NPlot* plot, const char* title) {
    for (int i = 0; i < plot->curveCount; ++i)
        if (titleIs(plot->curves[i]->yAxis, title)) return true;
    return false;
}

// Makes room for one more pointer: with count and capacity both 25, the capacity becomes 50 and
// the new slots are null. If realloc fails, the old array and capacity stay valid, so the caller
// can simply give up.
template <typename T>
bool grow(T*** array, int32_t count, int32_t* capacity) {
    if (count < *capacity) return true;
    T** bigger = static_cast<T**>(std::realloc(*array, static_cast<size_t>(*capacity + kPlotGrowth) * sizeof(T*)));
    if (!bigger) return false;
    std::memset(bigger + *capacity, 0, kPlotGrowth * sizeof(T*));
    *array = bigger;
    *capacity += kPlotGrowth;
    return true;
}

// m = a . m for column-order 4x4 matrices.
void premultiply(const double a[16], double m[16]) {
    // The product is built aside because every element of m is still needed while its column is
    // being computed.
    double out[16];
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * m[col * 4 + k];
            out[col * 4 + row] = s;
        }
    std::memcpy(m, out, sizeof out);
}

void translation(double x, double y, double z, double t[16]) {
    std::memset(t, 0, 16 * sizeof(double));
    t[0] = t[5] = t[10] = t[15] = 1;
    t[12] = x;
    t[13] = y;
    t[14] = z;
}

// m = T(p) . a . T(-p) . m, p the plot's position.
void aboutPosition(NPlot* plot, const double a[16]) {
    // The position is saved first, since the first premultiply moves it to the origin. Scaling by
    // 2 at x = 10 goes 10, 0, 0, 10, while a diagonal element of 5 becomes 10.
    const double px = plot->matrix[12], py = plot->matrix[13], pz = plot->matrix[14];
    double t[16];
    translation(-px, -py, -pz, t);
    premultiply(t, plot->matrix);
    premultiply(a, plot->matrix);
    translation(px, py, pz, t);
    premultiply(t, plot->matrix);
}

}  // namespace

// Overwrites the plot without freeing anything, so it is meant for fresh memory. Clearing it first
// lets PlotDispose handle a plot that was only partly built. A failed axis shows as a null xAxis,
// which PlotAdd checks.
void PlotInit(NPlot* plot) {
    std::memset(plot, 0, sizeof *plot);
    plot->matrix[0] = plot->matrix[5] = plot->matrix[10] = 5;
    plot->matrix[15] = 1;
    PlotVectorInit(&plot->filter);
    if (PlotAddXAxis(plot)) plot->xAxis->length = 2.5;
    plot->dirty = 1;
    plot->showGrid = 1;
}

namespace {

// The span of a plot's X axis along the view's x, from its position.
void xSpan(const NPlot* plot, double* left, double* right) {
    // The reach is negative when the axis points left, as after a half turn: position 10 and reach
    // -12.5 span -2.5 to 10.
    const double reach = plot->matrix[0] * (plot->xAxis ? plot->xAxis->length : 0);
    *left = plot->matrix[12] + std::min(0.0, reach);
    *right = plot->matrix[12] + std::max(0.0, reach);
}

// A new plot stands to the right of the list's other plots, level with
// the first, half its width apart (room for its Y-axis labels), so no two
// plots are drawn over each other.
void placeBesideOtherPlots(NPlot* plot, const _MoleculeList* list) {
    if (list->plotCount == 0) return;
    double edge = -1e300, left, right;
    for (int32_t i = 0; i < list->plotCount; ++i) {
        xSpan(list->plots[i], &left, &right);
        edge = std::max(edge, right);
    }
    xSpan(plot, &left, &right);
    // With one plot spanning 0 to 12.5 and a new one of the same span, the shift is 12.5 + 6.25 -
    // 0 = 18.75, which leaves a gap of 6.25.
    plot->matrix[12] += edge + (right - left) / 2 - left;
    plot->matrix[13] = list->plots[0]->matrix[13];
    plot->matrix[14] = list->plots[0]->matrix[14];
}

}  // namespace

// Returns null on failure with the list's count unchanged, because the plot is stored only after
// every step that can fail.
NPlot* PlotAdd(_MoleculeList* list) {
    if (!list || !grow(&list->plots, list->plotCount, &list->plotCapacity)) return nullptr;
    NPlot* plot = static_cast<NPlot*>(std::malloc(sizeof(NPlot)));
    if (!plot) return nullptr;
    PlotInit(plot);
    char* name = LabelGetNextFreeString(&list->labels, "Plot");
    if (!plot->xAxis || !name || SetOVString(&plot->name, name)) {
        std::free(name);
        PlotDispose(plot);
        std::free(plot);
        return nullptr;
    }
    std::free(name);
    plot->list = list;
    // Has to run before the plot is counted, or its own span would be taken for that of a
    // neighbour.
    placeBesideOtherPlots(plot, list);
    list->plots[list->plotCount++] = plot;
    return plot;
}

// Frees what the plot holds but not the NPlot itself, which the caller must free afterwards.
void PlotDispose(NPlot* plot) {
    if (!plot) return;
    // The hook is told while the plot is still whole; a null curve stands for the entire plot.
    if (auto forget = OVGetIoHooks().forgetPlot) forget(plot, nullptr);
    while (plot->curveCount > 0) PlotCurveDelete(plot->curves[0], plot);
    // PlotCurveDelete shifts the array down after each removal, so deleting entry 0 repeatedly has
    // emptied it and just the pointer array is left.
    std::free(plot->curves);
    plot->curves = nullptr;
    plot->curveCapacity = 0;
    std::free(plot->pointNames);
    plot->pointNames = nullptr;
    PlotVectorDispose(&plot->filter);
    for (PlotAxis** axis : {&plot->xAxis, &plot->thirdAxis}) {
        PlotAxisDispose(&plot->colorHints, *axis);
        std::free(*axis);
        *axis = nullptr;
    }
    DisposeOVString(&plot->name);
}

void PlotDelete(NPlot* plot) {
    if (!plot || !plot->list) return;
    // Kept in a local because plot is freed before the list's array is closed up.
    _MoleculeList* list = plot->list;
    for (int i = 0; i < list->plotCount; ++i) {
        if (list->plots[i] != plot) continue;
        PlotDispose(plot);
        std::free(plot);
        std::memmove(list->plots + i, list->plots + i + 1, static_cast<size_t>(list->plotCount - i - 1) * sizeof(NPlot*));
        list->plots[--list->plotCount] = nullptr;
        return;
    }
}

// Resetting the capacity with the array lets a later PlotAdd start again from a null pointer.
void PlotDeleteAll(_MoleculeList* list) {
    if (!list) return;
    for (int i = 0; i < list->plotCount; ++i) {
        PlotDispose(list->plots[i]);
        std::free(list->plots[i]);
    }
    std::free(list->plots);
    list->plots = nullptr;
    list->plotCount = list->plotCapacity = 0;
}

// Replaces any X axis the plot has. The old one is disposed of first, so its pointer must not be
// used after this call.
PlotAxis* PlotAddXAxis(NPlot* plot) {
    if (plot->xAxis) {
        PlotAxisDispose(&plot->colorHints, plot->xAxis);
        std::free(plot->xAxis);
    }
    plot->xAxis = PlotAxisNew(&plot->colorHints);
    return plot->xAxis;
}

// On null the curve was not taken over and still belongs to the caller.
PlotCurve* PlotAssociateCurve(NPlot* plot, PlotCurve* curve) {
    if (!grow(&plot->curves, plot->curveCount, &plot->curveCapacity)) return nullptr;
    plot->curves[plot->curveCount++] = curve;
    curve->plot = plot;
    plot->dirty = 1;
    return curve;
}

PlotCurve* PlotAddCurve(NPlot* plot, PlotAxis* yAxis) {
    // PlotCurveNew works on a copy of the hints, so a failed addition leaves the plot's own marker
    // hints unchanged.
    uint32_t hints = plot->markerHints;
    PlotCurve* curve = PlotCurveNew(yAxis, &hints);
    if (!curve) return nullptr;
    if (!PlotAssociateCurve(plot, curve)) {
        curve->yAxis = nullptr;  // the caller keeps its axis
        std::free(curve);
        return nullptr;
    }
    plot->markerHints = hints;
    return curve;
}

void PlotClearMarkerHint(NPlot* plot, const PlotCurve* curve) {
    // Marker 0 and values outside the range have no bit to clear; marker 3 clears bit value 8. The
    // range check also keeps the shift valid.
    if (plot && curve && curve->marker > 0 && curve->marker < kPlotMarkerCount) plot->markerHints &= ~(1u << curve->marker);
}

void PlotCurveDelete(PlotCurve* curve, NPlot* plot) {
    if (!plot) return;
    for (int i = 0; i < plot->curveCount; ++i) {
        if (plot->curves[i] != curve) continue;
        // The hook runs while the curve is still in the plot and its memory is valid.
        if (auto forget = OVGetIoHooks().forgetPlot) forget(plot, curve);
        PlotCurveDispose(&plot->colorHints, curve);
        PlotClearMarkerHint(plot, curve);
        std::memmove(plot->curves + i, plot->curves + i + 1,
                     static_cast<size_t>(plot->curveCount - i - 1) * sizeof(PlotCurve*));
        plot->curves[--plot->curveCount] = nullptr;
        // Freed last, because PlotClearMarkerHint still reads the curve's marker.
        std::free(curve);
        break;
    }
    // Colours of the axes that stay are not handed out again.
    for (int i = 0; i < plot->curveCount; ++i)
        if (plot->curves[i]->yAxis) PlotAxisReserveStandardColor(&plot->colorHints, plot->curves[i]->yAxis);
    if (plot->xAxis) PlotAxisReserveStandardColor(&plot->colorHints, plot->xAxis);
}

double GetPlotHalfX(const NPlot* plot) { return plot->xAxis ? plot->xAxis->length / 2 : 1.0; }

double GetPlotHalfY(const NPlot* plot) {
    // The first curve's Y axis stands for the plot's height, with 1.0 when there is none.
    if (plot->curveCount == 0 || !plot->curves[0]->yAxis) return 1.0;
    return plot->curves[0]->yAxis->length / 2;
}

double GetPlotHalfZ(const NPlot*) { return 0.01; }

NPlot* PlotFindXAxisByName(_MoleculeList* list, const char* title) {
    for (int i = 0; list && i < list->plotCount; ++i)
        if (titleIs(list->plots[i]->xAxis, title)) return list->plots[i];
    return nullptr;
}

NPlot* PlotFindCurveByName(_MoleculeList* list, const char* title, PlotCurve** curve) {
    // Cleared before the search, so a caller never sees a stale curve when nothing matches.
    if (curve) *curve = nullptr;
    for (int i = 0; list && i < list->plotCount; ++i)
        for (int c = 0; c < list->plots[i]->curveCount; ++c)
            if (titleIs(list->plots[i]->curves[c]->yAxis, title)) {
                if (curve) *curve = list->plots[i]->curves[c];
                return list->plots[i];
            }
    return nullptr;
}

// The two titles match either way round: X axis "A" with curve "B", or X axis "B" with curve "A".
// Without a second title the X axis alone decides, and 3D plots are skipped.
NPlot* Find2DPlotByAxesName(_MoleculeList* list, const char* title, const char* second) {
    for (int i = 0; list && i < list->plotCount; ++i) {
        NPlot* plot = list->plots[i];
        if (plot->threeD) continue;
        if (!second) {
            if (titleIs(plot->xAxis, title)) return plot;
        } else if (titleIs(plot->xAxis, title)) {
            if (hasCurveTitled(plot, second)) return plot;
        } else if (titleIs(plot->xAxis, second) && hasCurveTitled(plot, title)) {
            return plot;
        }
    }
    return nullptr;
}

void PlotSetDirtyForList(_MoleculeList* list) {
    if (!list) return;
    for (int i = 0; i < list->plotCount; ++i) list->plots[i]->dirty = 1;
    if (_Molecule* shown = ListCurrentMolecule(list)) OVModelDrawAgain(shown);
}

// The comparison is case-sensitive here, unlike in the searches above, and no redraw is requested.
void PlotSetFreqPlotsDirtyForList(_MoleculeList* list) {
    if (!list) return;
    for (int i = 0; i < list->plotCount; ++i) {
        const char* t = axisTitle(list->plots[i]->xAxis);
        if (t && std::strcmp(t, "FREQ_VAL") == 0) list->plots[i]->dirty = 1;
    }
}

// Factors multiply over successive calls, so 2 and then 0.5 restores the size. A factor of 0
// flattens the plot for good, as later scaling multiplies zeros.
void PlotScale(NPlot* plot, double factor) {
    double s[16] = {0};
    s[0] = s[5] = s[10] = factor;
    s[15] = 1;
    aboutPosition(plot, s);
}

void PlotDeltaRotate(NPlot* plot, const double rotation[16]) {
    // A flat plot ignores rotation, so callers need not check first.
    if (plot->threeD == 1) aboutPosition(plot, rotation);
}

void PlotDeltaTranslate(NPlot* plot, double dx, double dy) {
    double t[16];
    translation(dx, dy, 0, t);
    // Multiplying from the left moves the plot along the view's axes: dx = 1 adds 1 to matrix[12],
    // even though the plot is scaled by 5.
    premultiply(t, plot->matrix);
}
