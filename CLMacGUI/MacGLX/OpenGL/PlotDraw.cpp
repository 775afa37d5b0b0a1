// Plot drawing: reloading dirty plots and drawing curves and axes through
// the view's call table (see PlotDraw.h for the selection names).
//
// Texture texts are drawn one text height tall (the view's text height, 1)
// and `ratio` text heights wide, both times the axis's label scale, so the
// drawn texts have the sizes H and W the layout reckons with.
#include "CLMacGUI/MacGLX/OpenGL/PlotDraw.h"

#include <GL/gl.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/MacGLX/OpenGL/ViewHooks.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/properties/Plot.h"
#include "CLMacGUI/model/Properties.h"

namespace {

constexpr double kTick = 0.025;  // tick length and the inset of the first and last tick

// A vector without a title reads as an empty string, so callers can dereference or compare the
// result without testing for null.
const char* titleOf(const PlotVector* vector) { return vector->title ? GetOVStringBuffer(vector->title) : ""; }

// An untitled vector counts as one value per molecule, just like one titled "Molecule".
// PlotAxisLoadLabels and PlotAxisDrawLabels both ask this, and their answers must agree: one makes
// a name for each molecule, the other draws the first and last of them.
bool isRowTitle(const PlotVector* vector) {
    const char* title = titleOf(vector);
    return !*title || strcasecmp(title, "Molecule") == 0;
}

// The points of such a plot are vibration modes instead of rows of the list, which changes what
// PlotCurrentIndex returns.
bool isFrequencyPlot(const NPlot* plot) {
    return plot->xAxis && strcasecmp(titleOf(&plot->xAxis->data), "FREQ_VAL") == 0;
}

// While the colour palette is shown, marked plots are not highlighted, so
// that the colour being edited is seen as it is.
bool colorPaletteVisible() { return OVViewColorPaletteShown() != 0; }

// The alpha is unpacked with the rest but not passed on; plots are drawn in plain RGB.
void setColor(_glx* glx, uint32_t packed) {
    uint8_t r, g, b, a;
    unpackColor(packed, &r, &g, &b, &a);
    glx->oglProcs.color3ub(glx, r, g, b);
}

// Turns the frame by `degrees` about a coordinate axis (0 x, 2 z).
void rotate(_glx* glx, float degrees, int axis) {
    const float r = degrees * static_cast<float>(M_PI / 180.0);
    const float c = std::cos(r), s = std::sin(r);
    // Whole turns stay exact, so mirrored texts keep their pixels.
    const float cr = std::fabs(c) < 1e-6f ? 0.0f : c, sr = std::fabs(s) < 1e-6f ? 0.0f : s;
    // Column-major, as OpenGL takes it: m[0..3] is the image of the x axis, m[4..7] that of y,
    // m[8..11] that of z.
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (axis == 0) {
        m[5] = cr, m[6] = sr, m[9] = -sr, m[10] = cr;
    } else {
        // A turn of 90 gives m[0] = 0 and m[1] = 1, so what is drawn along x then runs up y.
        // drawYAxis relies on this to stand an axis upright.
        m[0] = cr, m[1] = sr, m[4] = -sr, m[5] = cr;
    }
    // The turn is multiplied onto the right of the current matrix, so it acts on the coordinates
    // before the moves already made. Swapping a move and a turn in a caller changes the place.
    glx->oglProcs.multMatrixf(glx, m);
}

// Blending goes with smoothing because OpenGL puts a smooth line's coverage into its alpha.
// Switching off clears both states whatever they were before.
void smoothLines(bool on) {
    if (on) {
        glEnable(GL_LINE_SMOOTH);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_LINE_SMOOTH);
        glDisable(GL_BLEND);
    }
}

void line(_glx* glx, double x0, double y0, double x1, double y1) {
    const OGLProcs& gl = glx->oglProcs;
    gl.begin(glx, GL_LINE_STRIP);
    gl.vertex3d(glx, x0, y0, 0);
    gl.vertex3d(glx, x1, y1, 0);
    gl.end(glx);
}

// Pushes three names with `third` and two without, and the caller must pop the same number. The
// two-name form leaves the third place to names pushed point by point, so a hit on a curve has the
// same depth either way.
void pushNames(_glx* glx, uint32_t kind, const void* record, bool third, uint32_t name = 0) {
    glx->oglProcs.pushName(glx, kind);
    GLXPushRecordName(glx, record);
    if (third) glx->oglProcs.pushName(glx, name);
}

void popNames(_glx* glx, int count) {
    for (int i = 0; i < count; ++i) glx->oglProcs.popName(glx);
}

// The first three columns of the placement, each normalised.
struct PlotFrame {
    double c0[3], c1[3], c2[3];
};

// Takes the scale out of the placement, so the signs and directions can be tested alone. A column
// of zero length stays zero instead of being divided by.
PlotFrame frameOf(const NPlot* plot) {
    PlotFrame f;
    double* columns[3] = {f.c0, f.c1, f.c2};
    for (int c = 0; c < 3; ++c) {
        const double* m = plot->matrix + 4 * c;
        const double length = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
        for (int k = 0; k < 3; ++k) columns[c][k] = length > 0 ? m[k] / length : 0.0;
    }
    return f;
}

// Text orientation of a Y axis from the plot's turn (upright 3, upside down
// 4, mirrored 7 and 8), by quadrant.
int yAxisOrientation(int quadrant, const PlotFrame& f) {
    // The first row serves axes on the left, the second (quadrant 1) those on the right. An
    // unturned plot has c1[0] = 0 and c2[2] = 1, hence column 0: code 3 on the right and 8 on the
    // left, where the half turn about x in code 8 undoes the one drawYAxis makes on that side.
    static const int kCodes[2][4] = {{8, 3, 7, 4}, {3, 8, 4, 7}};
    const int column = (f.c1[0] >= 0 ? 0 : 2) + (f.c2[2] >= 0 ? 0 : 1);
    return kCodes[quadrant == 1 ? 1 : 0][column];
}

// An unturned plot gives 3. A negative c0[0] means the axis runs leftwards on the screen, so the
// texts get a half turn about z (4 or 7); a negative c2[2] means the plot is seen from behind, so
// they get one about x (8 or 7).
int xAxisOrientation(const PlotFrame& f) {
    if (f.c0[0] >= 0) return f.c2[2] >= 0 ? 3 : 8;
    return f.c2[2] >= 0 ? 4 : 7;
}

// Angles about z, then about x, of each text orientation code.
const float kTurnZ[9] = {0, 90, -90, 0, 180, 90, -90, 180, 0};
// Codes 5, 6, 7 and 8 take the z turns of 1, 2, 4 and 3 and add a half turn about x. Code 0 turns
// nothing and is what PlotAxisDrawLabel falls back to.
const float kTurnX[9] = {0, 0, 0, 0, 0, 180, 180, 180, 180};

void drawTexture(const GLXTextureText* label) {
    if (label) GLXTextureTextDraw(label, 1.0f, label->ratio);
}

// The points of a curve that are drawn, packed to the front.
struct DrawnPoints {
    // The vectors run in parallel, one entry for each drawn point, except that `labels` stays
    // empty when the curve shows no point labels.
    std::vector<double> x, y, e;
    std::vector<uint32_t> names;
    std::vector<GLXTextureText*> labels;
};

bool valid(double v) { return !propIsNoValue(v); }

// Drops points that are filtered out or lack an x or y value. The rest move up, but their names
// keep the original index: with three rows and row 1 filtered out, the packed points 0 and 1 are
// named 0 and 2, so a hit still leads to the right row.
DrawnPoints gatherPoints(const NPlot* plot, const PlotCurve* curve, int n) {
    DrawnPoints p;
    const PlotVector* xs = &plot->xAxis->data;
    const PlotVector* ys = &curve->yAxis->data;
    for (int k = 0; k < n; ++k) {
        const double x = GetPlotVectorDataValue(xs, k), y = GetPlotVectorDataValue(ys, k);
        if (GetPlotVectorDataValue(&plot->filter, k) == 0 || !valid(x) || !valid(y)) continue;
        p.x.push_back(x);
        p.y.push_back(y);
        // A missing error does not drop the point; PlotCurveError leaves out the bar for it.
        p.e.push_back(GetPlotVectorDataValue(&curve->yAxis->error, k));
        p.names.push_back(plot->pointNames ? static_cast<uint32_t>(plot->pointNames[k]) : 0u);
        // A null is pushed where the Y vector has no label for the row, which keeps the labels in
        // step with the points.
        if (curve->pointLabels)
            p.labels.push_back(ys->pointLabels && k < ys->count ? ys->pointLabels[k] : nullptr);
    }
    return p;
}

void drawCurveSphere(_glx* glx, const NPlot* plot, const PlotCurve* curve, int current) {
    // A negative index means that nothing is current, as PlotCurrentIndex reports it.
    if (!curve->sphere || current < 0) return;
    const double x = GetPlotVectorDataValue(&plot->xAxis->data, current);
    const double y = GetPlotVectorDataValue(&curve->yAxis->data, current);
    // The same test as in gatherPoints, so the sphere does not mark a point that is not drawn.
    if (GetPlotVectorDataValue(&plot->filter, current) == 0 || !valid(x) || !valid(y)) return;
    // pointNames holds one entry for each X value, so an index past the count must not be looked
    // up; the sphere is then named 0.
    const bool named = plot->pointNames && current < plot->xAxis->data.count;
    glx->oglProcs.pushName(glx, named ? static_cast<uint32_t>(plot->pointNames[current]) : 0u);
    PlotDrawSphereMarker(glx, PlotAxisMapValue(plot->xAxis, x), PlotAxisMapValue(curve->yAxis, y), 0, 0.05);
    glx->oglProcs.popName(glx);
    // The sphere is drawn with lighting and a material of its own, so the curve's colour is set
    // again for the Y axis that follows.
    setColor(glx, GetPlotCurveColor(curve));
}

// The curve's Y axis beside the plot, `distance` beyond the end of the X axis.
void drawYAxis(_glx* glx, const NPlot* plot, const PlotCurve* curve, const PlotFrame& f, double distance,
               bool last) {
    const OGLProcs& gl = glx->oglProcs;
    const double halfX = GetPlotHalfX(plot), halfZ = GetPlotHalfZ(plot);
    PlotAxis* axis = curve->yAxis;
    gl.pushMatrix(glx);
    // The axis is drawn along its own x and stood up by the quarter turn about z, after which its
    // ticks, at negative y, point right. That is outward on the right side; on the left the extra
    // half turn about x makes them point left.
    if (plot->quadrant == 1) {
        gl.translated(glx, halfX + distance, 0, -halfZ);
        rotate(glx, 90, 2);
    } else {
        gl.translated(glx, -halfX - distance, 0, -halfZ);
        rotate(glx, 90, 2);
        rotate(glx, 180, 0);
    }
    // Must be set before the labels and the title, since both choose their positions by it.
    axis->labelOrient = yAxisOrientation(plot->quadrant, f);
    PlotAxisDrawLabels(glx, axis);
    // The 10 moves the title to the end of the axis. Only the last, outermost axis has room for
    // its title beside the labels; between two axes it would run into the next one.
    PlotAxisDrawTitle(glx, axis, last ? 0 : 10);
    PlotCurveYMarker(glx, curve);
    gl.lineWidth(glx, 2.0f);
    // Smoothing covers the axis line and its ticks alone, and is off again before the next curve
    // is drawn.
    smoothLines(true);
    PlotAxisDrawAxis(glx, axis);
    smoothLines(false);
    gl.popMatrix(glx);
}

}  // namespace

// ------------------------------------------------------------ sizes on the screen

namespace {

// The least text height in the units of the plot being drawn (0 outside a
// drawing, where texts take their axis's label scale).
double gLeastTextHeight = 0;

// Pixels of the view per unit of the eye's frame at the plots' depth.
double pixelsPerUnit(const _glx* glx) {
    // Zero stands for "not known", and the callers test for it before dividing.
    if (glx->height <= 0) return 0;
    // An orthographic view 600 pixels high that spans 20 units gives 30 pixels a unit.
    if (glx->orthographic) {
        const double span = glx->orthoTop - glx->orthoBottom;
        return span > 0 ? glx->height / span : 0;
    }
    // The field of view is the full vertical angle in degrees, hence pi / 360 for its half. With
    // 90 degrees, an eye distance of 10 and 600 pixels, half the height is 10 units, which gives
    // 30 pixels a unit.
    const double half = std::tan(glx->fieldOfView * M_PI / 360.0) * glx->eyeDistance;
    return half > 0 ? glx->height / (2 * half) : 0;
}

// The plot's scale: the length of its matrix's first column.
double magnificationOf(const NPlot* plot) {
    // One column is enough because the plot is taken to be scaled alike in all directions.
    const double* m = plot->matrix;
    return std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
}

double largestLabelScale(const NPlot* plot) {
    double scale = plot->xAxis ? plot->xAxis->labelScale : 0;
    for (int32_t i = 0; i < plot->curveCount; ++i)
        if (plot->curves[i] && plot->curves[i]->yAxis) scale = std::max(scale, plot->curves[i]->yAxis->labelScale);
    return scale;
}

// Half the width and height, in pixels, of the plot's box at a
// magnification: the axes scale with it; the texts beside and below them
// (tick labels and titles, about five text heights, and three more for each
// further Y axis) keep at least their least size.
void halfBoxPixels(const NPlot* plot, double magnification, double pixels, double* halfWidth, double* halfHeight) {
    // Pixels per unit of the plot's own coordinates, in which the half lengths and the label
    // scales are given.
    const double unit = magnification * pixels;
    const double text = std::max(largestLabelScale(plot) * unit, kPlotLeastTextPixels);
    // A plot without curves still gets the room of one axis. One axis takes 3 + 2 = 5 text heights
    // on either side, two take 8; the 3 matches the step between Y axes in PlotDraw2D.
    const int axes = std::max<int32_t>(plot->curveCount, 1);
    *halfWidth = (GetPlotHalfX(plot) + 0.03) * unit + (3 * axes + 2) * text;
    *halfHeight = GetPlotHalfY(plot) * unit + 5 * text;
}

}  // namespace

// The box is in view pixels with v growing downwards, so the plot's y is subtracted. It is
// symmetric about the plot's position, although the Y axes stand on one side.
PlotViewBox PlotBoxInView(const NPlot* plot, const _glx* glx) {
    const double pixels = pixelsPerUnit(glx);
    double halfWidth = 0, halfHeight = 0;
    halfBoxPixels(plot, magnificationOf(plot), pixels, &halfWidth, &halfHeight);
    // The plot moves in the view plane only, at the plots' depth.
    const double h = glx->width / 2.0 + plot->matrix[12] * pixels, v = glx->height / 2.0 - plot->matrix[13] * pixels;
    return {h - halfWidth, v - halfHeight, h + halfWidth, v + halfHeight};
}

NPlot* PlotAtViewPoint(_glx* glx, int h, int v) {
    if (!glx || !glx->current || !glx->current->list || !GLXDrawsResult(glx->displayFlags, kGLXPlots)) return nullptr;
    _MoleculeList* list = glx->current->list;
    // Goes backwards through the list, against the drawing order of PlotDrawAll, so where boxes
    // overlap the plot drawn last is found first.
    for (int32_t i = list->plotCount - 1; i >= 0; --i) {
        NPlot* plot = list->plots[i];
        if (!plot) continue;
        const PlotViewBox box = PlotBoxInView(plot, glx);
        if (h >= box.left && h <= box.right && v >= box.top && v <= box.bottom) return plot;
    }
    return nullptr;
}

namespace {

constexpr double kViewMargin = 10;

// Shrinks a plot about its position until its box's half sizes are within
// the given ones; a plot that fits keeps its size.
void shrinkToFit(NPlot* plot, double pixels, double maxHalfWidth, double maxHalfHeight) {
    // A plot without size, or a view whose scale is not known, is left alone; the divisions below
    // need both above zero.
    const double magnification = magnificationOf(plot);
    if (pixels <= 0 || magnification <= 0) return;
    double fitted = magnification;
    // Texts that keep their least size do not shrink with the plot: the
    // magnification is found again with the text heights it gives.
    for (int pass = 0; pass < 40; ++pass) {
        // With 100 pixels of axes, 50 of fixed text and a limit of 100, the first pass gives k =
        // 100 / 150 and a box of about 117, the next about 107, closing in on 50 + 50. A single
        // pass would leave the plot too large.
        double halfWidth = 0, halfHeight = 0;
        halfBoxPixels(plot, fitted, pixels, &halfWidth, &halfHeight);
        const double k = std::min(maxHalfWidth / halfWidth, maxHalfHeight / halfHeight);
        // Stops once the box fits, with a little tolerance for rounding, or when the limits leave
        // no room at all and k would turn the size to zero or below.
        if (k >= 1 - 1e-12 || k <= 0) break;
        fitted *= k;
    }
    // A view too small for the texts alone keeps a plot of some size.
    fitted = std::max(fitted, magnification / 10);
    // PlotScale takes a factor on the present size, hence the quotient. A plot that fits is not
    // touched, and none is enlarged.
    if (fitted < magnification) PlotScale(plot, fitted / magnification);
}

// Moves a plot's position to a view point (h right, v down).
void moveToViewPoint(NPlot* plot, const _glx* glx, double pixels, double h, double v) {
    // The inverse of the centre reckoned in PlotBoxInView. `pixels` must be above zero, which
    // PlotPlaceInView checks before it lays plots out.
    plot->matrix[12] = (h - glx->width / 2.0) / pixels;
    plot->matrix[13] = (glx->height / 2.0 - v) / pixels;
}

// The comparisons are strict, so boxes that merely touch do not overlap.
bool boxesOverlap(const PlotViewBox& a, const PlotViewBox& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Whether every plot of the list lies within the area less its margin and
// clear of the others.
bool plotsStandApartInArea(const _MoleculeList* list, const _glx* glx, const PlotViewBox& area) {
    // Half a pixel of slack: plots laid out by tilePlotsInArea can lie exactly on the margin, and
    // rounding alone must not cause a new layout.
    constexpr double kSlack = 0.5;
    for (int32_t i = 0; i < list->plotCount; ++i) {
        if (!list->plots[i]) continue;
        const PlotViewBox box = PlotBoxInView(list->plots[i], glx);
        if (box.left < area.left + kViewMargin - kSlack || box.top < area.top + kViewMargin - kSlack ||
            box.right > area.right - kViewMargin + kSlack || box.bottom > area.bottom - kViewMargin + kSlack)
            return false;
        // Compares with earlier plots only, so each pair is looked at once.
        for (int32_t k = 0; k < i; ++k)
            if (list->plots[k] && boxesOverlap(box, PlotBoxInView(list->plots[k], glx))) return false;
    }
    return true;
}

// The number of grid columns for `count` plots in the area that leaves each
// cell most room for a box of the plot's proportions.
int bestColumnCount(const NPlot* plot, const _glx* glx, const PlotViewBox& area, int count) {
    // The box includes the texts at their least size, so its proportions are those at the plot's
    // present magnification.
    const PlotViewBox box = PlotBoxInView(plot, glx);
    const double boxWidth = std::max(box.right - box.left, 1.0), boxHeight = std::max(box.bottom - box.top, 1.0);
    int best = 1;
    double bestRoom = 0;
    for (int columns = 1; columns <= count; ++columns) {
        // Rounds up: 5 plots in 2 columns need (5 + 1) / 2 = 3 rows.
        const int rows = (count + columns - 1) / columns;
        // The room is how many times the box fits into a cell, by its tighter side. For 3 plots
        // with boxes of 300 by 300 in an area of 900 by 300, one column gives 0.33, two give 0.5
        // and three give 1, so three are taken.
        const double room = std::min((area.right - area.left) / columns / boxWidth,
                                     (area.bottom - area.top) / rows / boxHeight);
        // A strict comparison, so of equally good counts the one with fewer columns stays.
        if (room > bestRoom) best = columns, bestRoom = room;
    }
    return best;
}

// Lays the list's plots out in a grid over the area, in list order: each
// stands in the middle of its cell, shrunk to fit it.
void tilePlotsInArea(_MoleculeList* list, const NPlot* shape, const _glx* glx, const PlotViewBox& area,
                     double pixels) {
    int count = 0;
    // Empty slots of the list are not counted and get no cell, so they leave no holes in the grid.
    for (int32_t i = 0; i < list->plotCount; ++i) count += list->plots[i] != nullptr;
    if (count == 0) return;
    const int columns = bestColumnCount(shape, glx, area, count), rows = (count + columns - 1) / columns;
    // Half the margin is left at each outer edge and half inside each cell's edges. An area 610
    // wide with two columns has cells of 300; boxes of at most 290 then stand at 10 to 300 and 310
    // to 600, a full margin from the edges and from each other.
    const double cellWidth = (area.right - area.left - kViewMargin) / columns;
    const double cellHeight = (area.bottom - area.top - kViewMargin) / rows;
    int cell = 0;
    for (int32_t i = 0; i < list->plotCount; ++i) {
        NPlot* plot = list->plots[i];
        if (!plot) continue;
        const int column = cell % columns, row = cell / columns;
        ++cell;
        moveToViewPoint(plot, glx, pixels, area.left + kViewMargin / 2 + (column + 0.5) * cellWidth,
                        area.top + kViewMargin / 2 + (row + 0.5) * cellHeight);
        // shrinkToFit keeps at least a tenth of the size, so in a very small cell a plot can stay
        // larger than the cell.
        shrinkToFit(plot, pixels, (cellWidth - kViewMargin) / 2, (cellHeight - kViewMargin) / 2);
        // The next PlotDraw then reloads the plot's data and labels.
        plot->dirty = 1;
    }
}

}  // namespace

// Changes the size and not the position; the limits are half the view less the margin, as for a
// plot in the middle.
void PlotFitToView(NPlot* plot, const _glx* glx) {
    if (!plot || !glx) return;
    shrinkToFit(plot, pixelsPerUnit(glx), glx->width / 2.0 - kViewMargin, glx->height / 2.0 - kViewMargin);
}

// Fits the one plot first and leaves the others where they are if all stand apart within
// `inSight`. Otherwise the whole list is laid out anew, so other plots may move and shrink too;
// `plot` then also lends its proportions to the choice of columns.
void PlotPlaceInView(NPlot* plot, const _glx* glx, const PlotViewBox& inSight) {
    const double pixels = glx ? pixelsPerUnit(glx) : 0;
    if (!plot || !plot->list || pixels <= 0) return;
    shrinkToFit(plot, pixels, (inSight.right - inSight.left) / 2 - kViewMargin,
                (inSight.bottom - inSight.top) / 2 - kViewMargin);
    if (!plotsStandApartInArea(plot->list, glx, inSight)) tilePlotsInArea(plot->list, plot, glx, inSight, pixels);
}

// ------------------------------------------------------------ colours

uint32_t GetPlotColor(const NPlot* plot) {
    // The highlight colour also serves a plot that has no X axis to take a colour from.
    if (plot->marked && !colorPaletteVisible()) return kPlotHighlightColor;
    return plot->xAxis ? plot->xAxis->color : kPlotHighlightColor;
}

uint32_t GetPlotCurveColor(const PlotCurve* curve) {
    // Without a Y axis the curve has no colour of its own and shows as highlighted.
    if (!curve->yAxis || (curve->marked == 1 && !colorPaletteVisible())) return kPlotHighlightColor;
    return curve->yAxis->color;
}

// ------------------------------------------------------------ plots

void PlotDrawAll(_MoleculeList* list) {
    // Returns before the depth buffer is cleared, so a list without plots leaves the scene's depth
    // as it is.
    if (!list || list->plotCount <= 0) return;
    // Plots stand in the eye's frame at the scene's depth; they are drawn
    // over the molecules, so that no atom in front of that plane hides a
    // point, a line or a label of theirs.
    glClear(GL_DEPTH_BUFFER_BIT);
    for (int32_t i = 0; i < list->plotCount; ++i)
        if (list->plots[i]) PlotDraw(list->plots[i], list);
}

// Reads everything the plot shows from the list again. For each axis the values come first, then
// the limits, then the labels, since the labels are made from the loaded values and their count.
// Texts take their colour here and not when they are drawn. It needs the view because textures are
// generated in it.
void PlotReload(NPlot* plot, _MoleculeList* list, _glx* glx) {
    PlotVectorFilterLoadData(&plot->filter, list);
    for (int32_t i = 0; i < plot->curveCount; ++i) {
        PlotCurve* curve = plot->curves[i];
        if (!curve || !curve->yAxis) continue;
        PlotVectorLoadData(&curve->yAxis->data, list);
        PlotAxisSetLimits(curve->yAxis);
        PlotAxisLoadLabels(curve->yAxis, list, glx, GetPlotCurveColor(curve));
        PlotVectorErrorLoadData(&curve->yAxis->error, list);
    }
    if (plot->xAxis) {
        PlotVectorLoadData(&plot->xAxis->data, list);
        PlotAxisSetLimits(plot->xAxis);
        PlotAxisLoadLabels(plot->xAxis, list, glx, GetPlotColor(plot));
    }
    // Points are named by their value's index: the vibration mode of a
    // frequency plot, the row of a per-molecule plot; the view resolves a
    // row through the list, so no molecule address is cut to 32 bits.
    std::free(plot->pointNames);
    // Stays null when there are no X values or the allocation fails; the code that reads the names
    // tests for null and uses 0 instead.
    plot->pointNames = nullptr;
    const int n = plot->xAxis ? plot->xAxis->data.count : 0;
    if (n > 0) plot->pointNames = static_cast<int32_t*>(std::malloc(static_cast<size_t>(n) * sizeof(int32_t)));
    for (int k = 0; plot->pointNames && k < n; ++k) plot->pointNames[k] = k;
    // Cleared at the end, so PlotDraw does not reload again until something marks the plot dirty.
    plot->dirty = 0;
}

// Gives the index of the point that gets the sphere: the current row for a per-molecule plot, the
// current molecule's vibration mode for a frequency plot, or -1 where neither can be told.
int PlotCurrentIndex(const NPlot* plot, const _MoleculeList* list) {
    if (!list) return -1;
    if (!isFrequencyPlot(plot)) return list->current;
    if (list->current < 0 || list->current >= list->count || !list->molecules[list->current]) return -1;
    return list->molecules[list->current]->vibration.mode;
}

void PlotDraw(NPlot* plot, _MoleculeList* list) {
    // The view that shows the list: a member never shown (the first after
    // a sort, say) has no view to draw in.
    const _Molecule* shown = ListCurrentMolecule(list);
    _glx* glx = shown && shown->view ? shown->view->glx : nullptr;
    if (!glx) return;
    // Data is reloaded at the moment of drawing, when a view is at hand to make the label textures
    // in.
    if (plot->dirty) PlotReload(plot, list, glx);
    PlotDraw2D(plot, glx, PlotCurrentIndex(plot, list));
}

void PlotDraw2D(NPlot* plot, _glx* glx, int current) {
    if (!plot->xAxis) return;
    const OGLProcs& gl = glx->oglProcs;
    const int n = plot->xAxis->data.count;
    GLXLights(glx, 0);
    gl.pushMatrix(glx);
    // Starting from the identity keeps the scene's rotation out of the plot. It is then put at the
    // eye distance, the depth for which pixelsPerUnit reckons.
    gl.loadIdentityMatrix(glx);
    gl.translate(glx, 0, 0, -glx->eyeDistance);
    float placement[16];
    for (int k = 0; k < 16; ++k) placement[k] = static_cast<float>(plot->matrix[k]);
    gl.multMatrixf(glx, placement);
    // Pixels per unit of the plot. If a unit covers 100 pixels, the least text height is
    // kPlotLeastTextPixels / 100 units.
    const double pixels = pixelsPerUnit(glx) * magnificationOf(plot);
    // Must be set before any text is placed: PlotAxisHeightGLString reads it for every height and
    // width below.
    gLeastTextHeight = pixels > 0 ? kPlotLeastTextPixels / pixels : 0;
    const PlotFrame f = frameOf(plot);
    // The gap between the plot's edge and its first Y axis, the same 0.03 that halfBoxPixels
    // allows for.
    double distance = 0.03;
    for (int32_t i = 0; i < plot->curveCount; ++i) {
        PlotCurve* curve = plot->curves[i];
        if (!curve || !curve->yAxis) continue;
        // Set again for each curve, because drawYAxis of the curve before leaves a width of its
        // own.
        gl.lineWidth(glx, curve->lineWidth);
        setColor(glx, GetPlotCurveColor(curve));
        DrawnPoints p = gatherPoints(plot, curve, n);
        const int m = static_cast<int>(p.x.size());
        // A hit on the line or its error bars reads kind, curve, 0.
        pushNames(glx, kPlotNameCurveLine, curve, true);
        PlotCurveDraw(glx, curve, m, p.x.data(), p.y.data(), p.e.data(), plot->xAxis);
        PlotCurveError(glx, curve, m, p.x.data(), p.y.data(), p.e.data(), plot->xAxis);
        popNames(glx, 3);
        // Here the third name is the point's and is pushed inside the calls below, so only two are
        // popped. The sphere lies within the same names and is picked as the current point.
        pushNames(glx, kPlotNameCurvePoints, curve, false);
        PlotCurvePoints(glx, curve, m, p.x.data(), p.y.data(), plot->xAxis, p.names.data());
        if (curve->pointLabels)
            PlotCurvePointLabels(glx, curve, m, p.x.data(), p.y.data(), p.labels.data(), plot->xAxis, p.names.data());
        drawCurveSphere(glx, plot, curve, current);
        popNames(glx, 2);
        // The Y axis is picked as part of the plot, not of its curve.
        pushNames(glx, kPlotNamePlot, plot, true);
        drawYAxis(glx, plot, curve, f, distance, i == plot->curveCount - 1);
        // Three text heights to the next axis. With texts held at their least size the step grows
        // in the plot's units, so the axes do not close up on a small plot.
        distance += 3 * PlotAxisHeightGLString(curve->yAxis);
        popNames(glx, 3);
    }
    pushNames(glx, kPlotNamePlot, plot, true);
    PlotDrawAxes(plot, glx);
    popNames(glx, 3);
    gl.popMatrix(glx);
    // Back to zero, so that text sizes asked for outside a drawing follow the label scale alone.
    gLeastTextHeight = 0;
}

void PlotDrawAxes(NPlot* plot, _glx* glx) {
    if (!plot->xAxis) return;
    const OGLProcs& gl = glx->oglProcs;
    const double halfX = GetPlotHalfX(plot), halfY = GetPlotHalfY(plot), halfZ = GetPlotHalfZ(plot);
    const PlotFrame f = frameOf(plot);
    PlotAxis* x = plot->xAxis;
    gl.lineWidth(glx, 3.0f);
    setColor(glx, GetPlotColor(plot));
    gl.pushMatrix(glx);
    // The X axis lies along the bottom edge; its grid lines rise from there through the full
    // height, 2 * halfY.
    gl.translated(glx, 0, -halfY, -halfZ);
    smoothLines(true);
    PlotAxisDrawAxis(glx, x);
    if (plot->showGrid == 1) PlotAxisDrawGrid(glx, x, 2 * halfY);
    // Blending goes off before the label textures are drawn.
    glDisable(GL_BLEND);
    x->labelOrient = xAxisOrientation(f);
    // Seen from behind with its Y axis still up, the plot gets labels and title 1.5 text heights
    // further below the axis. The line and ticks are drawn already and do not move.
    if (f.c0[0] < 0 && f.c1[1] >= 0) gl.translated(glx, 0, -1.5 * PlotAxisHeightGLString(x), 0);
    PlotAxisDrawLabels(glx, x);
    PlotAxisDrawTitle(glx, x, 0);
    gl.popMatrix(glx);
    // The first curve's Y axis sets the horizontal grid lines and the length of the upright edge
    // line.
    const PlotAxis* q = plot->curveCount > 0 && plot->curves[0] ? plot->curves[0]->yAxis : nullptr;
    if (!q) {
        // This way out must also switch smoothing off, since the end of the method is not reached.
        smoothLines(false);
        return;
    }
    gl.pushMatrix(glx);
    smoothLines(true);
    // Starts from the left edge on either quadrant. After the two turns the axis's own y points
    // right, so the grid lines cross the plot through 2 * halfX.
    gl.translated(glx, -halfX, 0, -halfZ);
    rotate(glx, 90, 2);
    rotate(glx, 180, 0);
    if (plot->showGrid == 1) PlotAxisDrawGrid(glx, q, 2 * halfX);
    gl.popMatrix(glx);
    gl.pushMatrix(glx);
    // A bare line at the plot's edge, on the side where the Y axes stand. The axes with ticks and
    // labels are drawn further out by drawYAxis.
    gl.translated(glx, plot->quadrant == 1 ? halfX : -halfX, 0, -halfZ);
    rotate(glx, 90, 2);
    rotate(glx, 180, 0);
    line(glx, -q->length / 2, 0, q->length / 2, 0);
    smoothLines(false);
    gl.popMatrix(glx);
}

// Takes the point into the eye's frame by hand and draws the sphere there under a fresh matrix
// with one scale for all directions. It thus follows the plot's place and size but not its turn.
void PlotDrawSphereMarker(_glx* glx, double x, double y, double z, double size) {
    const OGLProcs& gl = glx->oglProcs;
    GLXLights(glx, 1);
    if (glx->materialDefault) glCallList(glx->materialDefault);
    double m[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    const double at[3] = {m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
                          m[2] * x + m[6] * y + m[10] * z + m[14]};
    // For a turn with an even scale the length of the first row is that scale: a plot magnified by
    // 2 makes a size of 0.05 into 0.1.
    const double s = size * std::sqrt(m[0] * m[0] + m[4] * m[4] + m[8] * m[8]);
    gl.pushMatrix(glx);
    gl.loadIdentityMatrix(glx);
    gl.translated(glx, at[0], at[1], at[2]);
    gl.scaled(glx, s, s, s);
    // Keeps the level within the three sphere lists: -1 gives 0, 1 stays 1 and 5 gives 2.
    const int level = glx->redrawLevel <= 0 ? 0 : (glx->redrawLevel >= 2 ? 2 : 1);
    if (glx->sphere[level]) glCallList(glx->sphere[level]);
    gl.popMatrix(glx);
    // Curves and axes are drawn unlit, so the lights go off again after the sphere.
    GLXLights(glx, 0);
}

// ------------------------------------------------------------ axes

double PlotAxisHeightGLString(const PlotAxis* axis) { return std::max(axis->labelScale, gLeastTextHeight); }

// The width follows the height in use, including the least one, so layout and drawing agree. A
// missing label counts as one unit wide.
double PlotAxisWidthGLString(const PlotAxis* axis, const GLXTextureText* label) {
    return label ? label->ratio * PlotAxisHeightGLString(axis) : 1.0;
}

namespace {

// Positions along the axis from its middle: a0 and aN are the first and last tick, lim is how far
// left the first label may reach.
struct TickLayout {
    double half, a0, aN, lim, step;
    int ticks;
};

// An axis of length 2 with 5 ticks has half 1, a0 -0.975, aN 0.975, lim -1.025 and step 1.95 / 4 =
// 0.4875. There must be at least two ticks, as the step divides by one less than their number.
TickLayout layoutOf(const PlotAxis* axis) {
    TickLayout t;
    t.ticks = PlotAxisTickCount(axis);
    t.half = axis->length / 2;
    t.a0 = kTick - t.half;
    t.aN = t.half - kTick;
    t.lim = -kTick - t.half;
    t.step = (axis->length - 2 * kTick) / (t.ticks - 1);
    return t;
}

// Places one tick label by its position and the axis's orientation code.
void drawTickLabel(_glx* glx, const PlotAxis* axis, const GLXTextureText* label, double p, bool first, bool numeric,
                   double k) {
    const TickLayout t = layoutOf(axis);
    const double H = PlotAxisHeightGLString(axis), W = PlotAxisWidthGLString(axis, label);
    double x, y;
    switch (axis->labelOrient) {
    case 1:
    case 5:
    case 2:
    case 6: {
        // Codes 1 and 5 read upwards, so the text starts its whole width below the axis; 2 and 6
        // read downwards and start just under the ticks.
        const bool along = axis->labelOrient == 1 || axis->labelOrient == 5;
        x = first ? (t.a0 - H / 2 < t.lim ? t.lim + H / 2 : t.a0) : p;
        y = along ? -kTick - W - H : -kTick - H / 2;
        break;
    }
    case 4:
    case 7:
        // A text turned by half runs left from its origin, so the origin is the right end and the
        // half width is added instead of taken off.
        x = first ? std::max(t.a0 + W / 2, t.lim + W) : p + W / 2;
        y = -kTick - k * H;
        break;
    default:
        // The first label is centred on its tick unless it would pass lim. With a0 = -0.975 and W
        // = 0.2 its start would be -1.075, so it is moved to -1.025.
        x = first ? std::max(t.a0 - W / 2, t.lim) : p - W / 2;
        y = axis->labelOrient == 3 && numeric ? -2 * H : -kTick - k * H;
        break;
    }
    PlotAxisDrawLabel(glx, axis, label, x, y, 0);
}

}  // namespace

void PlotAxisDrawAxis(_glx* glx, const PlotAxis* axis) {
    const OGLProcs& gl = glx->oglProcs;
    const TickLayout t = layoutOf(axis);
    line(glx, -t.half, 0, t.half, 0);
    gl.begin(glx, GL_LINES);
    // Runs one past the last index so that a tick is drawn at aN itself, where the last label
    // stands, whatever rounding the summed steps have.
    for (int i = 0; i <= t.ticks; ++i) {
        const double x = i < t.ticks ? t.a0 + i * t.step : t.aN;
        gl.vertex3d(glx, x, 0, 0);
        gl.vertex3d(glx, x, -kTick, 0);
    }
    gl.end(glx);
}

void PlotAxisDrawGrid(_glx* glx, const PlotAxis* axis, double extent) {
    const OGLProcs& gl = glx->oglProcs;
    const TickLayout t = layoutOf(axis);
    // One bit in four, each stretched to two pixels: dots 2 pixels long with gaps of 6.
    glLineStipple(2, 0x8888);
    glEnable(GL_LINE_STIPPLE);
    gl.lineWidth(glx, 1.0f);
    gl.begin(glx, GL_LINES);
    for (int i = 0; i < t.ticks; ++i) {
        const double x = t.a0 + i * t.step;
        // Grid lines stop one tick length short of both edges, clear of the frame lines.
        gl.vertex3d(glx, x, extent - kTick, 0);
        gl.vertex3d(glx, x, kTick, 0);
    }
    gl.end(glx);
    // The solid pattern and the width of 3 are what PlotDrawAxes draws with, so it can go on after
    // the grid.
    glLineStipple(2, 0xffff);
    glDisable(GL_LINE_STIPPLE);
    gl.lineWidth(glx, 3.0f);
}

void PlotAxisDrawLabel(_glx* glx, const PlotAxis* axis, const GLXTextureText* label, double x, double y, double z) {
    const OGLProcs& gl = glx->oglProcs;
    // An orientation outside the tables is drawn unturned instead of reading past their ends.
    const int code = axis->labelOrient >= 0 && axis->labelOrient <= 8 ? axis->labelOrient : 0;
    gl.pushMatrix(glx);
    gl.translated(glx, x, y, z);
    const double h = PlotAxisHeightGLString(axis);
    gl.scaled(glx, h, h, h);
    if (kTurnZ[code] != 0) rotate(glx, kTurnZ[code], 2);
    if (kTurnX[code] != 0) rotate(glx, kTurnX[code], 0);
    // Comes after the turns, so the quarter of a text height is taken along the text's own
    // downward direction.
    gl.translate(glx, 0, -0.25f, 0);
    drawTexture(label);
    gl.popMatrix(glx);
}

// Only the first and the last molecule are named.
void PlotAxisDrawNameLabels(_glx* glx, const PlotAxis* axis) {
    const TickLayout t = layoutOf(axis);
    const int last = axis->tickLabelCount - 1;
    if (last < 0) return;
    drawTickLabel(glx, axis, GetPlotAxisLabel(axis, 0), t.a0, true, false, 1.2);
    // With a single molecule the first label is also the last and is drawn once.
    if (last > 0) drawTickLabel(glx, axis, GetPlotAxisLabel(axis, last), t.aN, false, false, 1.2);
}

// The first and last labels are kept even if they collide. One between them is shown if it clears
// both the last one shown and the final one by the gap: with spans 0-2, 1.5-3.5, 3-5 and 6-8 and a
// gap of 0.5, labels 0, 2 and 3 are shown.
std::vector<int> PlotTickLabelsShown(const std::vector<PlotLabelSpan>& spans, double gap) {
    std::vector<int> shown;
    if (spans.empty()) return shown;
    shown.push_back(0);
    const size_t last = spans.size() - 1;
    for (size_t i = 1; i < last; ++i)
        if (spans[i].start >= spans[size_t(shown.back())].end + gap && spans[i].end + gap <= spans[last].start)
            shown.push_back(int(i));
    if (last > 0) shown.push_back(int(last));
    return shown;
}

void PlotAxisDrawNumericLabels(_glx* glx, const PlotAxis* axis) {
    const TickLayout t = layoutOf(axis);
    // Labels and ticks may differ in number; the smaller count decides.
    const int last = std::min(axis->tickLabelCount - 1, t.ticks - 1);
    if (last < 0) return;
    // Where each label stands along the axis (as drawTickLabel places it):
    // labels turned across the axis take their height, the others their
    // width.
    const double H = PlotAxisHeightGLString(axis);
    const int o = axis->labelOrient;
    const bool across = o == 1 || o == 2 || o == 5 || o == 6;
    std::vector<PlotLabelSpan> spans;
    for (int i = 0; i <= last; ++i) {
        const double size = across ? H : PlotAxisWidthGLString(axis, GetPlotAxisLabel(axis, i));
        const double p = i == last ? t.aN : t.a0 + i * t.step;
        if (i == 0) {
            // The same limit drawTickLabel puts on the first label, written for its end. Both must
            // change together, or the overlap test works with places that are not drawn.
            const double end = std::max(t.a0 + size / 2, t.lim + size);
            spans.push_back({end - size, end});
        } else {
            spans.push_back({p - size / 2, p + size / 2});
        }
    }
    // A small plot shows fewer labels rather than labels over each other.
    for (int i : PlotTickLabelsShown(spans, H / 2))
        drawTickLabel(glx, axis, GetPlotAxisLabel(axis, i), i == last ? t.aN : t.a0 + i * t.step, i == 0, true, 0.7);
}

void PlotAxisDrawLabels(_glx* glx, const PlotAxis* axis) {
    if (isRowTitle(&axis->data)) PlotAxisDrawNameLabels(glx, axis);
    else PlotAxisDrawNumericLabels(glx, axis);
}

void PlotAxisDrawTitle(_glx* glx, const PlotAxis* axis, int extra) {
    const GLXTextureText* title = axis->data.titleTexture;
    // Codes from 10 up place the title beyond the end of the axis: orientation 3 with an extra of
    // 10 becomes 13.
    const int c = axis->labelOrient + (extra > 0 ? extra : 0);
    const double H = PlotAxisHeightGLString(axis), W = PlotAxisWidthGLString(axis, title);
    const double half = axis->length / 2;
    // By default the title is centred under the labels; half-turned texts start from their right
    // end, hence W / 2 in cases 4 and 7.
    double x = -W / 2, y = -(2.3 * H + kTick);
    switch (c) {
    case 1: case 2: case 5: case 6: y = -(6 * H + kTick); break;
    case 3: y = -(3.5 * H + kTick); break;
    case 4: case 7: x = W / 2; break;
    case 10: case 13: case 18: x = half + 0.165, y = H - kTick; break;
    case 11: case 12: case 15: case 16: x = half + 0.2 - W / 2, y = 0.2 * H - kTick; break;
    case 14: case 17: x = half + 0.2 + W, y = 0.2 * H - kTick; break;
    default: break;
    }
    PlotAxisDrawLabel(glx, axis, title, x, y, 0);
}

// ------------------------------------------------------------ curves

void PlotCurveDraw(_glx* glx, PlotCurve* curve, int n, const double* x, const double* y, const double* errors,
                   const PlotAxis* xAxis) {
    const OGLProcs& gl = glx->oglProcs;
    std::vector<PlotStrip> strips;
    // The line may come back in several strips; each is drawn by itself, so no line joins one to
    // the next.
    PlotCurveLine(curve, n, x, y, errors, xAxis, &strips);
    for (const PlotStrip& s : strips) {
        gl.begin(glx, GL_LINE_STRIP);
        for (size_t k = 0; k < s.x.size(); ++k) gl.vertex3d(glx, s.x[k], s.y[k], 0);
        gl.end(glx);
    }
}

void PlotCurvePoints(_glx* glx, const PlotCurve* curve, int n, const double* x, const double* y,
                     const PlotAxis* xAxis, const uint32_t* names) {
    if (curve->marker == 0) return;
    const OGLProcs& gl = glx->oglProcs;
    for (int i = 0; i < n; ++i) {
        gl.pushName(glx, names ? names[i] : 0u);
        gl.pushMatrix(glx);
        gl.translated(glx, PlotAxisMapValue(xAxis, x[i]), PlotAxisMapValue(curve->yAxis, y[i]), 0);
        // Together with the 0.75 in PlotCurveDrawMarker this makes a square marker 0.075 plot
        // units wide.
        gl.scale(glx, 0.1f, 0.1f, 0.1f);
        PlotCurveDrawMarker(glx, curve);
        gl.popMatrix(glx);
        gl.popName(glx);
    }
}

void PlotCurveDrawMarker(_glx* glx, const PlotCurve* curve) {
    const OGLProcs& gl = glx->oglProcs;
    // Takes corners as x, y pairs, so the list must have an even number of entries.
    auto polygon = [&](GLenum mode, std::initializer_list<float> xy) {
        gl.begin(glx, mode);
        for (auto p = xy.begin(); p != xy.end(); p += 2) gl.vertex3f(glx, p[0], p[1], 0);
        gl.end(glx);
    };
    gl.pushMatrix(glx);
    gl.scale(glx, 0.75f, 0.75f, 0.75f);
    switch (curve->marker) {
    case 1: polygon(GL_QUADS, {-0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f}); break;
    case 2: drawFilledCircle(glx, 0.5f); break;
    case 3: polygon(GL_QUADS, {-0.5f, 0, 0, -0.5f, 0.5f, 0, 0, 0.5f}); break;
    case 4: polygon(GL_TRIANGLES, {-0.5f, -0.433f, 0.5f, -0.433f, 0, 0.433f}); break;
    // Draws the upright bar and falls through to the level one, which together make a plus sign;
    // marker 6 is the level bar alone.
    case 5: polygon(GL_QUADS, {-0.2f, -0.5f, 0.2f, -0.5f, 0.2f, 0.5f, -0.2f, 0.5f}); [[fallthrough]];
    case 6: polygon(GL_QUADS, {-0.5f, -0.2f, 0.5f, -0.2f, 0.5f, 0.2f, -0.5f, 0.2f}); break;
    default: break;
    }
    gl.popMatrix(glx);
}

void PlotCurveYMarker(_glx* glx, const PlotCurve* curve) {
    if (curve->marker == 0) return;
    const OGLProcs& gl = glx->oglProcs;
    setColor(glx, GetPlotCurveColor(curve));
    gl.pushMatrix(glx);
    // Along the axis's own x, which drawYAxis has turned upright, so the marker stands above the
    // axis's middle by 1.1 units.
    gl.translate(glx, 1.1f, 0, 0);
    gl.scale(glx, 0.08f, 0.08f, 0.08f);
    PlotCurveDrawMarker(glx, curve);
    gl.popMatrix(glx);
}

void PlotCurveDrawPointLabel(_glx* glx, const PlotAxis* yAxis, const GLXTextureText* label, double dx, double dy,
                             double dz) {
    if (!label) return;
    const OGLProcs& gl = glx->oglProcs;
    gl.pushMatrix(glx);
    gl.translated(glx, dx, dy, dz);
    const double h = PlotAxisHeightGLString(yAxis);
    gl.scaled(glx, h, h, h);
    drawTexture(label);
    gl.popMatrix(glx);
}

void PlotCurvePointLabels(_glx* glx, const PlotCurve* curve, int n, const double* x, const double* y,
                          GLXTextureText* const* labels, const PlotAxis* xAxis, const uint32_t* names) {
    const OGLProcs& gl = glx->oglProcs;
    const double h = PlotAxisHeightGLString(curve->yAxis);
    double m[16];
    // Read once before the loop, because each point replaces the current matrix with its own.
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    // Labels keep their size and face the viewer however the plot is turned.
    const double s = std::sqrt(m[0] * m[0] + m[4] * m[4] + m[8] * m[8]);
    gl.pushMatrix(glx);
    for (int i = 0; i < n; ++i) {
        const double px = PlotAxisMapValue(xAxis, x[i]), py = PlotAxisMapValue(curve->yAxis, y[i]);
        gl.loadIdentityMatrix(glx);
        // Takes the point into the eye's frame. Its z is 0, so the third column plays no part.
        gl.translated(glx, m[0] * px + m[4] * py + m[12], m[1] * px + m[5] * py + m[13], m[2] * px + m[6] * py + m[14]);
        gl.scaled(glx, s, s, s);
        const GLXTextureText* label = labels ? labels[i] : nullptr;
        // Orientation 4 centres the label below its point; any other puts it to the upper right.
        const bool below = curve->labelOrient == 4;
        const double dx = below ? -0.5 * PlotAxisWidthGLString(curve->yAxis, label) : 0.5 * h;
        const double dy = below ? -1.5 * h : 0.5 * h;
        gl.pushName(glx, names ? names[i] : 0u);
        PlotCurveDrawPointLabel(glx, curve->yAxis, label, dx, dy, 0);
        gl.popName(glx);
    }
    gl.popMatrix(glx);
}

void PlotCurveError(_glx* glx, const PlotCurve* curve, int n, const double* x, const double* y,
                    const double* errors, const PlotAxis* xAxis) {
    // An untitled error vector means that the curve has no error bars.
    if (!*titleOf(&curve->yAxis->error)) return;
    for (int i = 0; i < n; ++i) {
        const double e = errors[i];
        if (!valid(e)) continue;
        const double px = PlotAxisMapValue(xAxis, x[i]);
        // Both ends go through the axis's map by themselves, so the bar is right even where the
        // map is not even: y = 5 with an error of 1 runs from the place of 4 to that of 6.
        const double top = PlotAxisMapValue(curve->yAxis, y[i] + e);
        const double bottom = PlotAxisMapValue(curve->yAxis, y[i] - e);
        line(glx, px, top, px, bottom);
        line(glx, px - 0.05, top, px + 0.05, top);
        line(glx, px - 0.05, bottom, px + 0.05, bottom);
    }
}

// ------------------------------------------------------------ labels

void PlotAxisLoadNumericLabels(PlotAxis* axis, _glx* glx, uint32_t colour, int encoding) {
    const int ticks = PlotAxisTickCount(axis);
    PlotAxisAddLabels(axis, ticks);
    // Runs to the count the axis holds after PlotAxisAddLabels, not to the number asked for.
    for (int i = 0; i < axis->tickLabelCount; ++i) {
        char text[64];
        PlotAxisNumericLabelText(axis, i, text, sizeof text);
        axis->tickLabels[i] = GLXTextureTextGenTexture(glx, text, colour, encoding);
    }
}

namespace {

// A missing molecule or name gives an empty text. The row must lie within the list.
const char* moleculeName(const _MoleculeList* list, int row) {
    const _Molecule* molecule = list->molecules[row];
    return molecule && molecule->name ? molecule->name : "";
}

// Frequencies of the current molecule's modes, as point labels of an
// intensity axis: the last column of each "FREQ_VAL" row; empty when the
// rows do not match the axis's values.
std::vector<double> frequencyLabels(const PlotAxis* axis, _MoleculeList* list) {
    if (!list || list->current < 0 || list->current >= list->count) return {};
    _Molecule* molecule = list->molecules[list->current];
    if (!molecule) return {};
    int rows = 0, cols = 0, kind = 0;
    propGetAttrs(molecule->properties, "FREQ_VAL", &rows, &cols, &kind);
    const double* values = propGetValueArray(molecule->properties, "FREQ_VAL");
    // The labels are matched to the intensities by index, so a differing number of rows would put
    // frequencies at the wrong points.
    if (!values || rows <= 0 || cols <= 0 || rows != axis->data.count) return {};
    std::vector<double> labels(static_cast<size_t>(rows));
    // The values are stored row by row: with 2 columns, row 3 reads index 3 * 2 + 1 = 7.
    for (int r = 0; r < rows; ++r) labels[static_cast<size_t>(r)] = values[static_cast<size_t>(r) * cols + cols - 1];
    return labels;
}

}  // namespace

// Makes the tick texts, the point texts and the title anew. A per-molecule axis uses molecule
// names for ticks and points alike; other axes have numbers, and an axis titled "IR_INTENS" labels
// its points with frequencies.
void PlotAxisLoadLabels(PlotAxis* axis, _MoleculeList* list, _glx* glx, uint32_t colour) {
    const int encoding = list ? static_cast<int>(list->encoding) : 0;
    PlotVector* data = &axis->data;
    PlotVectorAddPointLabels(data);
    if (isRowTitle(&axis->data)) {
        const int n = list ? list->count : 0;
        PlotAxisAddLabels(axis, n);
        for (int i = 0; i < axis->tickLabelCount; ++i)
            axis->tickLabels[i] = GLXTextureTextGenTexture(glx, moleculeName(list, i), colour, encoding);
        // Bounded by both the axis's values and the list, which may differ in length.
        for (int i = 0; data->pointLabels && i < data->count && i < n; ++i)
            data->pointLabels[i] = GLXTextureTextGenTexture(glx, moleculeName(list, i), colour, encoding);
    } else {
        PlotAxisLoadNumericLabels(axis, glx, colour, encoding);
        std::vector<double> shown(data->values, data->values + data->count);
        // If no matching frequencies are found the list is empty, and the loop below makes no
        // point texts.
        if (strcasecmp(titleOf(data), "IR_INTENS") == 0) shown = frequencyLabels(axis, list);
        for (size_t i = 0; data->pointLabels && i < shown.size(); ++i) {
            char text[64];
            std::snprintf(text, sizeof text, "%.*g", axis->labelDigits, shown[i]);
            data->pointLabels[i] = GLXTextureTextGenTexture(glx, text, colour, encoding);
        }
    }
    // The old title texture is disposed of before the pointer is overwritten, or it would be lost.
    GLXTextureTextDispose(&data->titleTexture);
    const char* title = PlotVectorShownTitle(titleOf(data));
    data->titleTexture = GLXTextureTextGenTexture(glx, *title ? title : " ", colour, encoding);
}
