// Where a new plot goes.
#include "CLMacGUI/properties/windows/PlotsInSight.h"

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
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

void PlaceNewPlotInSight(NPlot* plot, const _glx* glx) {
    if (glx) PlotPlaceInView(plot, glx, ViewAreaInSight(glx));
}
