// Where a new plot goes: the part of its view that the application's other
// windows leave in sight, beside the molecules shown.
#pragma once

#include "CLMacGUI/MacGLX/OpenGL/PlotDraw.h"

struct _glx;
struct NPlot;

// The largest part of the view, in view pixels, clear of the visible
// document (unless floatingOnly), floating and utility windows over it (a
// window that would leave less than a quarter of it is not avoided); the
// whole view without a window.
PlotViewBox ViewAreaInSight(const _glx* glx, bool floatingOnly = false);
// Fits the new plot to that part of its view, apart from its list's other
// plots (PlotPlaceInView): beside the molecules shown, in the right or the
// lower half, whichever shows it larger (the molecules fitted into the
// other half when the plot would cover them), where the plot keeps a
// readable size; else over the whole part.
void PlaceNewPlotInSight(NPlot* plot, _glx* glx);
