// Plots of a molecule list: NPlot, one X axis against the Y axes of its
// curves, placed in the list's view by a 4x4 column-order matrix. The list
// owns its plots; a plot owns its name, axes, curves, filter and point names.
#pragma once

#include <cstdint>

#include "CLMacGUI/properties/PlotAxis.h"
#include "CLMacGUI/properties/PlotCurve.h"

struct _MoleculeList;
struct OVString;

struct NPlot {
    OVString* name;           // owned: "Plot<n>" or the name read from the plot text
    _MoleculeList* list;      // owner
    int32_t dirty;            // data, limits and labels reload before the next drawing
    double matrix[16];        // placement, column order; 12-14 the position
    int32_t threeD;           // rotation allowed
    int32_t quadrant;         // 0: Y axes at the -X end; 1: at the +X end
    int32_t showGrid;
    int32_t marked;           // selected in the view
    PlotAxis* xAxis;          // owned
    PlotAxis* thirdAxis;      // owned; null in every plot the system makes
    PlotCurve** curves;       // owned; grows by 25
    int32_t curveCount;
    int32_t curveCapacity;
    uint32_t colorHints;      // bit i: standard colour i taken
    uint32_t markerHints;     // bit i (1-6): marker type i taken
    PlotVector filter;        // a row whose filter value is 0 is not drawn
    int32_t* pointNames;      // owned: a selection name per X value
};

void PlotInit(NPlot* plot);
// A new plot appended to the list, named "Plot<n>"; null when memory runs out.
NPlot* PlotAdd(_MoleculeList* list);
// Removes the plot from its list and frees it; nothing when the list does not hold it.
void PlotDelete(NPlot* plot);
// Frees every plot of the list and the plot array.
void PlotDeleteAll(_MoleculeList* list);
void PlotDispose(NPlot* plot);
PlotAxis* PlotAddXAxis(NPlot* plot);
PlotCurve* PlotAddCurve(NPlot* plot, PlotAxis* yAxis);
PlotCurve* PlotAssociateCurve(NPlot* plot, PlotCurve* curve);
// Removes the curve from the plot and frees it; the remaining axes take
// their standard colours again.
void PlotCurveDelete(PlotCurve* curve, NPlot* plot);
void PlotClearMarkerHint(NPlot* plot, const PlotCurve* curve);

double GetPlotHalfX(const NPlot* plot);
double GetPlotHalfY(const NPlot* plot);
double GetPlotHalfZ(const NPlot* plot);

NPlot* PlotFindXAxisByName(_MoleculeList* list, const char* title);
NPlot* PlotFindCurveByName(_MoleculeList* list, const char* title, PlotCurve** curve);
NPlot* Find2DPlotByAxesName(_MoleculeList* list, const char* title, const char* second);

void PlotSetDirtyForList(_MoleculeList* list);
void PlotSetFreqPlotsDirtyForList(_MoleculeList* list);

void PlotScale(NPlot* plot, double factor);
void PlotDeltaRotate(NPlot* plot, const double rotation[16]);
void PlotDeltaTranslate(NPlot* plot, double dx, double dy);
