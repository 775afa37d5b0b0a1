// One curve of a plot and the line it draws through its points: spline,
// steps, segments, weighted least-squares polynomials and Fourier series
// (with their equation text), and Lorentzian, Gaussian or stick spectra.
//
// The line is computed as strips of points in plot coordinates, which the
// plot drawing then sends to OpenGL.
#pragma once

#include <cstdint>
#include <vector>

#include "CLMacGUI/properties/PlotAxis.h"

struct OVString;

// Fit types (index 7 + fit in the marker and fit name table).
enum PlotFit {
    kFitNone = 0, kFitSpline, kFitSkyline, kFitPointToPoint, kFitLinear, kFitQuadratic, kFitCubic,
    kFitFourier, kFitLennardJones, kFitSmoothGrid, kFitSmoothPatch, kFitLorentzian, kFitGaussian
};
constexpr int kPlotFitCount = 13;
constexpr int kPlotMarkerCount = 7;
// "None", "Square", ... "Bar", then the fit names "None", "Spline", ...
extern const char* const kPlotMarkerFitNames[kPlotMarkerCount + kPlotFitCount];

struct PlotCurve {
    PlotAxis* yAxis;              // owned; its data are the Y values, its error vector the errors
    int32_t fit;                  // PlotFit; 1
    float lineWidth;              // pixels; 2.0
    int32_t marker;               // 0-6; 0 draws none
    int32_t pointLabels;          // 1: points carry their labels
    double fullWidthHalfHeight;   // line-shape width in X data units; <= 0 draws sticks; 4.0
    int32_t marked;               // selected in the view
    int32_t labelOrient;          // 4: labels centred below their points; 1
    int32_t sphere;               // 1: the current molecule's point gets a sphere
    void* plot;                   // the plot holding the curve
    OVString* fitText;            // owned: equation of the last least-squares fit
};

// Index of the first free marker type 1-6 (0 when all are taken), taken.
int PlotGetNextMarkerHint(uint32_t* hints);
PlotCurve* PlotCurveNew(PlotAxis* yAxis, uint32_t* markerHints);
void PlotCurveInit(PlotCurve* curve, uint32_t* markerHints);
// Disposes of and frees the Y axis (its colour hint in the plot's hints)
// and releases the fit text.
void PlotCurveDispose(uint32_t* plotColorHints, PlotCurve* curve);

// One line strip, x and y in plot coordinates.
struct PlotStrip {
    std::vector<double> x, y;
};

// The curve's line for n samples (X and Y in data units, errors > 0),
// by its fit type; empties and rewrites fitText.
void PlotCurveLine(PlotCurve* curve, int n, const double* x, const double* y, const double* errors,
                   const PlotAxis* xAxis, std::vector<PlotStrip>* strips);

// Natural cubic spline on the knots 0..n-1: second derivatives into y2.
// 0, or 1 when memory runs out.
int splineCoef(int n, const double* y, double* y2);
double splineEval(const double* y, const double* y2, double t);
