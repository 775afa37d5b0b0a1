// Drawing plots in the GL view of their list, after the molecules: curves
// with their lines, error bars, markers and point labels, each curve's Y
// axis beside the plot, the X axis with its grid, labels and title. The same
// drawing runs in selection mode, pushing these names:
//   curve lines and error bars: kPlotNameCurveLine, curve, 0
//   points and point labels:    kPlotNameCurvePoints, curve, point name
//   Y axes and the X axis:      kPlotNamePlot, plot, 0
// Records (curve, plot) are named by the view's handles (GLXPushRecordName),
// never by address. Every call goes through the view's call table, so
// picking and tiled rendering see the same drawing. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

struct _glx;
struct _MoleculeList;
struct NPlot;
struct PlotAxis;
struct PlotCurve;
struct GLXTextureText;

constexpr uint32_t kPlotNamePlot = 0x20000;
constexpr uint32_t kPlotNameCurveLine = 0x40000;
constexpr uint32_t kPlotNameCurvePoints = 0x80000;
// Packed highlight of a selected plot or curve (red 0xa0, green 0xa0).
constexpr uint32_t kPlotHighlightColor = 0xff00a0a0;

// Makes the numeric tick labels as textures of the view.
void PlotAxisLoadNumericLabels(PlotAxis* axis, _glx* glx, uint32_t colour, int encoding);
// Makes the tick labels, the data's point labels and the title texture of
// the axis from its data and the list (molecule names for a row axis).
void PlotAxisLoadLabels(PlotAxis* axis, _MoleculeList* list, _glx* glx, uint32_t colour);

// Every plot of the list, in list order, in the view of its current molecule,
// over the molecules drawn before.
void PlotDrawAll(_MoleculeList* list);

// Texts of a plot are drawn at least this many pixels tall (a text height
// is the line of the glyphs), however small the plot is shown.
constexpr double kPlotLeastTextPixels = 15;

// Where a plot stands in the view: the box, in view pixels (h right, v
// down), of its axes with their labels and titles.
struct PlotViewBox {
    double left, top, right, bottom;
};
PlotViewBox PlotBoxInView(const NPlot* plot, const _glx* glx);
// The plot of the view's list whose box holds the view point (the one
// drawn last where boxes overlap); null when none does or plots are hidden.
NPlot* PlotAtViewPoint(_glx* glx, int h, int v);
// Shrinks a plot about its position until its box fits the view, with a
// margin; a plot that fits keeps its size.
void PlotFitToView(NPlot* plot, const _glx* glx);
// Fits a new plot of a list to a part of the view (view pixels); where it,
// or another plot of its list, would then stand partly outside that part
// or over another plot of the list, the list's plots are laid out in a grid
// over it, each shrunk to its cell, so that every plot shows whole, in that
// part and apart from the others.
void PlotPlaceInView(NPlot* plot, const _glx* glx, const PlotViewBox& inSight);
// Reloads a dirty plot (data, limits, labels, point names), then draws it.
void PlotDraw(NPlot* plot, _MoleculeList* list);
// Reloads the plot's data, limits, label textures and point names in the view.
void PlotReload(NPlot* plot, _MoleculeList* list, _glx* glx);
// The curves with their Y axes, then the X axis; `current` is the value
// index whose point gets the sphere marker (-1 none).
void PlotDraw2D(NPlot* plot, _glx* glx, int current);
void PlotDrawAxes(NPlot* plot, _glx* glx);
uint32_t GetPlotColor(const NPlot* plot);
uint32_t GetPlotCurveColor(const PlotCurve* curve);
// The index whose point is highlighted: the list's current molecule, or for
// a frequency plot the mode that molecule shows.
int PlotCurrentIndex(const NPlot* plot, const _MoleculeList* list);
// A lit sphere of `size` (scaled like the frame) at a point of the frame.
void PlotDrawSphereMarker(_glx* glx, double x, double y, double z, double size);

// Axes, in the axis's own frame (the axis along x, centred on 0).
void PlotAxisDrawAxis(_glx* glx, const PlotAxis* axis);
void PlotAxisDrawGrid(_glx* glx, const PlotAxis* axis, double extent);
void PlotAxisDrawLabels(_glx* glx, const PlotAxis* axis);
// The tick labels of a row axis (the first and the last molecule) and of a
// numeric axis.
void PlotAxisDrawNameLabels(_glx* glx, const PlotAxis* axis);
void PlotAxisDrawNumericLabels(_glx* glx, const PlotAxis* axis);
// Where a tick label stands along its axis.
struct PlotLabelSpan {
    double start, end;
};
// The numeric tick labels drawn, by index: the first and the last, and each
// between them at least `gap` clear of the one drawn before it and of the
// last.
std::vector<int> PlotTickLabelsShown(const std::vector<PlotLabelSpan>& spans, double gap);
void PlotAxisDrawTitle(_glx* glx, const PlotAxis* axis, int extra);
void PlotAxisDrawLabel(_glx* glx, const PlotAxis* axis, const GLXTextureText* label, double x, double y, double z);
// Text height and the width of a label (1.0 without one), in plot units.
double PlotAxisHeightGLString(const PlotAxis* axis);
double PlotAxisWidthGLString(const PlotAxis* axis, const GLXTextureText* label);

// Curves: samples are parallel arrays of n values in data units; names (or
// null for 0) one per sample.
void PlotCurveDraw(_glx* glx, PlotCurve* curve, int n, const double* x, const double* y, const double* errors,
                   const PlotAxis* xAxis);
void PlotCurvePoints(_glx* glx, const PlotCurve* curve, int n, const double* x, const double* y,
                     const PlotAxis* xAxis, const uint32_t* names);
void PlotCurvePointLabels(_glx* glx, const PlotCurve* curve, int n, const double* x, const double* y,
                          GLXTextureText* const* labels, const PlotAxis* xAxis, const uint32_t* names);
void PlotCurveError(_glx* glx, const PlotCurve* curve, int n, const double* x, const double* y,
                    const double* errors, const PlotAxis* xAxis);
void PlotCurveYMarker(_glx* glx, const PlotCurve* curve);
void PlotCurveDrawMarker(_glx* glx, const PlotCurve* curve);
void PlotCurveDrawPointLabel(_glx* glx, const PlotAxis* yAxis, const GLXTextureText* label, double dx, double dy,
                             double dz);
