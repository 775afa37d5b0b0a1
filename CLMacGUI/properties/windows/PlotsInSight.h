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
// plots (PlotPlaceInView): every plot of the list beside the molecules
// shown, on the right or below, whichever shows the new plot larger at a
// readable size (half of the part, more where half is too small, up to
// three quarters); the molecules are fitted into the rest when a plot
// would cover them. Without molecules shown, over the whole part.
void PlaceNewPlotInSight(NPlot* plot, _glx* glx);
