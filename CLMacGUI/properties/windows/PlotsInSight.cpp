// Where a new plot goes.
#include "CLMacGUI/properties/windows/PlotsInSight.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/MacGLX/OpenGL/SceneLayout.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/properties/Plot.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "platform/carbon/windows/MacWindows.h"

namespace {

long areaOf(const Rect& r) { return r.right > r.left && r.bottom > r.top ? long(r.right - r.left) * (r.bottom - r.top) : 0; }

// Windows that hide the view under them: not the view's own, nor dialogs
// and alerts, which go away; document windows unless only the floating
// ones count.
bool coversView(WindowRef window, WindowRef own, bool floatingOnly) {
    if (window == own || !IsWindowVisible(window)) return false;
    WindowClass kind = 0;
    GetWindowClass(window, &kind);
    return (kind == kDocumentWindowClass && !floatingOnly) || kind == kFloatingWindowClass ||
           kind == kUtilityWindowClass;
}

// The largest of the strips of `area` beside `cover` (left, right, above,
// below); `area` itself when `cover` misses it or leaves less than a quarter.
Rect besideCover(const Rect& area, const Rect& cover) {
    if (cover.left >= area.right || cover.right <= area.left || cover.top >= area.bottom || cover.bottom <= area.top)
        return area;
    const Rect strips[] = {{area.top, area.left, area.bottom, cover.left},
                           {area.top, cover.right, area.bottom, area.right},
                           {area.top, area.left, cover.top, area.right},
                           {cover.bottom, area.left, area.bottom, area.right}};
    Rect best = area;
    long bestArea = 0;
    for (const Rect& strip : strips)
        if (areaOf(strip) > bestArea) best = strip, bestArea = areaOf(strip);
    return bestArea * 4 >= areaOf(area) ? best : area;
}

// The least size, in view pixels, of a plot placed beside the molecules:
// below it the axes' tick labels crowd into each other. The plots' side
// takes half of the part in sight, or more where half would leave a plot
// below that size, up to kMostPlotShare of it: the molecules keep the rest,
// so that no plot stands over them, however narrow the part in sight.
constexpr double kLeastPlotWidth = 300, kLeastPlotHeight = 200;
constexpr double kMostPlotShare = 0.75;
// The room a placed plot keeps from the edges of its part (PlotPlaceInView).
constexpr double kPlotMargins = 20;

bool overlaps(const PlotViewBox& a, const PlotViewBox& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// A split of the part in sight: the plots' side and the molecules' side.
struct Split {
    PlotViewBox plot, molecules;
};

// The plots' side on the right or below, the molecules' on the left or
// above.
std::vector<Split> splitsOf(const PlotViewBox& a) {
    const double width = a.right - a.left, height = a.bottom - a.top;
    const double plotWidth = std::min(std::max(width / 2, kLeastPlotWidth + kPlotMargins), width * kMostPlotShare);
    const double plotHeight =
        std::min(std::max(height / 2, kLeastPlotHeight + kPlotMargins), height * kMostPlotShare);
    const double x = a.right - plotWidth, y = a.bottom - plotHeight;
    return {{{x, a.top, a.right, a.bottom}, {a.left, a.top, x, a.bottom}},
            {{a.left, y, a.right, a.bottom}, {a.left, a.top, a.right, y}}};
}

// The placements of the list's plots, to undo a trial.
std::vector<std::vector<double>> placesOf(const _MoleculeList* list) {
    std::vector<std::vector<double>> places;
    for (int32_t i = 0; i < list->plotCount; ++i)
        if (list->plots[i]) places.emplace_back(list->plots[i]->matrix, list->plots[i]->matrix + 16);
    return places;
}

void restorePlaces(_MoleculeList* list, const std::vector<std::vector<double>>& places) {
    size_t next = 0;
    for (int32_t i = 0; i < list->plotCount; ++i)
        if (list->plots[i]) std::memcpy(list->plots[i]->matrix, places[next++].data(), sizeof list->plots[i]->matrix);
}

bool anyPlotOver(const _MoleculeList* list, const _glx* glx, const PlotViewBox& molecules) {
    for (int32_t i = 0; i < list->plotCount; ++i)
        if (list->plots[i] && overlaps(PlotBoxInView(list->plots[i], glx), molecules)) return true;
    return false;
}

// Lays the list's plots out in the plots' side of the split where the new
// plot is drawn largest, preferring a split where it keeps a readable size
// (kLeastPlotWidth x kLeastPlotHeight, or its own size when that is
// smaller), and fits the molecules into the other side when a plot would
// stand over them.
void placeBesideMolecules(NPlot* plot, _glx* glx, const PlotViewBox& area, const PlotViewBox& molecules) {
    const PlotViewBox own = PlotBoxInView(plot, glx);
    const double leastWidth = std::min(kLeastPlotWidth, own.right - own.left) - 0.5;
    const double leastHeight = std::min(kLeastPlotHeight, own.bottom - own.top) - 0.5;
    const std::vector<std::vector<double>> places = placesOf(plot->list);
    const std::vector<Split> splits = splitsOf(area);
    const Split* best = nullptr;
    double bestWidth = 0;
    bool bestReadable = false;
    for (const Split& split : splits) {
        PlotPlaceInView(plot, glx, split.plot);
        const PlotViewBox box = PlotBoxInView(plot, glx);
        const double width = box.right - box.left;
        const bool readable = width >= leastWidth && box.bottom - box.top >= leastHeight;
        if (!best || (readable && !bestReadable) || (readable == bestReadable && width > bestWidth))
            best = &split, bestWidth = width, bestReadable = readable;
        restorePlaces(plot->list, places);
    }
    PlotPlaceInView(plot, glx, best->plot);
    if (anyPlotOver(plot->list, glx, molecules)) GLXFitSceneInArea(glx, best->molecules, 0);
}

}  // namespace

PlotViewBox ViewAreaInSight(const _glx* glx, bool floatingOnly) {
    const PlotViewBox whole = {0, 0, double(glx->width), double(glx->height)};
    if (!glx->window) return whole;
    Rect content;
    GetWindowContentRect(&content, glx->window);
    const short left = short(content.left + glx->originLeft), top = short(content.top + glx->originTop);
    Rect area = {top, left, short(top + glx->height), short(left + glx->width)};
    for (WindowRef window = GetWindowList(); window; window = GetNextWindow(window)) {
        if (!coversView(window, glx->window, floatingOnly)) continue;
        Rect cover;
        GetWindowStructureRect(&cover, window);
        area = besideCover(area, cover);
    }
    return {double(area.left - left), double(area.top - top), double(area.right - left), double(area.bottom - top)};
}

void PlaceNewPlotInSight(NPlot* plot, _glx* glx) {
    if (!glx || !plot || !plot->list) return;
    const PlotViewBox area = ViewAreaInSight(glx);
    PlotViewBox molecules;
    if (ShownSceneBoxInView(glx, &molecules))
        placeBesideMolecules(plot, glx, area, molecules);
    else
        PlotPlaceInView(plot, glx, area);
}
