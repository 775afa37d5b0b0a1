// Where a new plot goes.
#include "CLMacGUI/properties/windows/PlotsInSight.h"

#include <algorithm>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/MacGLX/OpenGL/SceneLayout.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "platform/carbon/windows/MacWindows.h"

namespace {

long areaOf(const Rect& r) { return r.right > r.left && r.bottom > r.top ? long(r.right - r.left) * (r.bottom - r.top) : 0; }

// Windows a plot should not hide under: not the view's own, nor dialogs
// and alerts, which go away.
bool coversPlots(WindowRef window, WindowRef own) {
    if (window == own || !IsWindowVisible(window)) return false;
    WindowClass kind = 0;
    GetWindowClass(window, &kind);
    return kind == kDocumentWindowClass || kind == kFloatingWindowClass || kind == kUtilityWindowClass;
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

// The strip of `area` beside the molecules' box (left, right, above or
// below) in which a plot of the box's proportions is shown largest, when
// that is at least a third of the size it would have over the whole area;
// else the whole area.
PlotViewBox besideMolecules(const PlotViewBox& area, const PlotViewBox& molecules, const PlotViewBox& plot) {
    const double width = std::max(plot.right - plot.left, 1.0), height = std::max(plot.bottom - plot.top, 1.0);
    auto room = [&](const PlotViewBox& b) {
        return b.right > b.left && b.bottom > b.top ? std::min((b.right - b.left) / width, (b.bottom - b.top) / height)
                                                    : 0.0;
    };
    const PlotViewBox strips[] = {{area.left, area.top, std::min(area.right, molecules.left), area.bottom},
                                  {std::max(area.left, molecules.right), area.top, area.right, area.bottom},
                                  {area.left, area.top, area.right, std::min(area.bottom, molecules.top)},
                                  {area.left, std::max(area.top, molecules.bottom), area.right, area.bottom}};
    PlotViewBox best = area;
    double bestRoom = 0;
    for (const PlotViewBox& strip : strips)
        if (room(strip) > bestRoom) best = strip, bestRoom = room(strip);
    return bestRoom * 3 >= room(area) ? best : area;
}

}  // namespace

PlotViewBox ViewAreaInSight(const _glx* glx) {
    const PlotViewBox whole = {0, 0, double(glx->width), double(glx->height)};
    if (!glx->window) return whole;
    Rect content;
    GetWindowContentRect(&content, glx->window);
    const short left = short(content.left + glx->originLeft), top = short(content.top + glx->originTop);
    Rect area = {top, left, short(top + glx->height), short(left + glx->width)};
    for (WindowRef window = GetWindowList(); window; window = GetNextWindow(window)) {
        if (!coversPlots(window, glx->window)) continue;
        Rect cover;
        GetWindowStructureRect(&cover, window);
        area = besideCover(area, cover);
    }
    return {double(area.left - left), double(area.top - top), double(area.right - left), double(area.bottom - top)};
}

void PlaceNewPlotInSight(NPlot* plot, _glx* glx) {
    if (!glx || !plot) return;
    // Beside the molecules shown, where that leaves room enough.
    PlotViewBox area = ViewAreaInSight(glx), molecules;
    if (ShownSceneBoxInView(glx, &molecules)) area = besideMolecules(area, molecules, PlotBoxInView(plot, glx));
    PlotPlaceInView(plot, glx, area);
}
