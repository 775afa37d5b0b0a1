// Curves of a plot and the lines they draw.
#include "CLMacGUI/properties/PlotCurve.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/VectorMath.h"

// Turns a curve's samples into strips of points to draw and, for the least-squares fits, an
// equation kept in fitText. PlotCurveLine is the entry: it clears the old result, maps the samples
// through both axes and hands a LineContext to the routine for curve->fit. The Fourier fit takes
// its angles, and the line shapes their sums, from the data values; the other routines work on the
// mapped points. Both axes must have been through PlotAxisSetLimits first. The name table holds
// marker names, then fit names, so the fits start kPlotMarkerCount entries in.
const char* const kPlotMarkerFitNames[kPlotMarkerCount + kPlotFitCount] = {
    "None", "Square", "Circle", "Diamond", "Triangle", "Cross", "Bar",
    "None", "Spline", "Skyline", "Point_to_Point", "Linear_LS", "Quadratic_LS", "Cubic_LS",
    "Fourier_LS", "Lennard_Jones_LS", "3d_Smoothgrid", "3d_Smoothpatch", "Lorentzian", "Gaussian"};

namespace {

constexpr double kDegree = 0.017453293;     // radians per degree
constexpr int kLineShapePoints = 4000;
constexpr double kStickMergeDistance = 0.02;

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
    char text[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

// Weighted sums over the samples.
struct Sums {
    int n;
    const double* x;
    const double* y;
    const double* w;
    double of(double (*f)(double, double, int), int k = 0) const {
        double s = 0;
        for (int i = 0; i < n; ++i) s += w[i] * f(x[i], y[i], k);
        return s;
    }
};

double xPower(double x, double, int k) { return std::pow(x, k); }
double yxPower(double x, double y, int k) { return y * std::pow(x, k); }

double det3(const double m[3][3]) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// Solves the n x n row-major system in place of b by the LU solve; a row
// of zeros stops the decomposition and the substitution runs regardless.
void luSolve(std::vector<double>& a, int n, std::vector<double>& b) {
    std::vector<int> index(static_cast<size_t>(n));
    double parity;
    // No status comes back from this solve, so callers put the coefficients through solvable
    // before they use them.
    ludcmpd(a.data(), n, index.data(), &parity);
    lubksbd(a.data(), n, index.data(), b.data());
}

// The order (constant, three cosines, three sines) is also that of the fit's coefficients, which
// the equation text relies on. At 90 degrees the terms are about 1, 0, -1, 0, 1, 0, -1.
void fourierBasis(double x, double phi[7]) {
    const double t = kDegree * x;
    phi[0] = 1;
    phi[1] = std::cos(t);
    phi[2] = std::cos(2 * t);
    phi[3] = std::cos(3 * t);
    phi[4] = std::sin(t);
    phi[5] = std::sin(2 * t);
    phi[6] = std::sin(3 * t);
}

}  // namespace

// ------------------------------------------------------------ records

int PlotGetNextMarkerHint(uint32_t* hints) {
    // Starts at 1 because 0 stands for no marker and is also the answer when the others are taken.
    for (int i = 1; i < kPlotMarkerCount; ++i)
        if (!(*hints & (1u << i))) {
            *hints |= 1u << i;
            return i;
        }
    return 0;
}

void PlotCurveInit(PlotCurve* curve, uint32_t* markerHints) {
    std::memset(curve, 0, sizeof *curve);
    curve->fit = kFitSpline;
    curve->lineWidth = 2.0f;
    curve->fullWidthHalfHeight = 4.0;
    curve->labelOrient = 1;
    curve->sphere = 1;
    curve->marker = markerHints ? PlotGetNextMarkerHint(markerHints) : 0;
}

// The curve takes over yAxis, which PlotCurveDispose frees; on a null result the axis still
// belongs to the caller.
PlotCurve* PlotCurveNew(PlotAxis* yAxis, uint32_t* markerHints) {
    PlotCurve* curve = static_cast<PlotCurve*>(std::malloc(sizeof(PlotCurve)));
    if (!curve) return nullptr;
    PlotCurveInit(curve, markerHints);
    curve->yAxis = yAxis;
    return curve;
}

void PlotCurveDispose(uint32_t* plotColorHints, PlotCurve* curve) {
    if (!curve) return;
    if (curve->yAxis) {
        PlotAxisDispose(plotColorHints, curve->yAxis);
        std::free(curve->yAxis);
        curve->yAxis = nullptr;
    }
    DisposeOVString(&curve->fitText);
}

// ------------------------------------------------------------ spline

int splineCoef(int n, const double* y, double* y2) {
    if (n < 1) return 0;
    double* u = static_cast<double*>(std::malloc(static_cast<size_t>(n) * sizeof(double)));
    if (!u) return 1;
    u[0] = 0;
    y2[0] = 0;
    for (int i = 1; i < n - 1; ++i) {
        const double p = 0.5 * y2[i - 1] + 2.0;
        y2[i] = -0.5 / p;
        u[i] = (3.0 * (y[i + 1] - 2 * y[i] + y[i - 1]) - 0.5 * u[i - 1]) / p;
    }
    y2[n - 1] = 0;
    for (int k = n - 2; k >= 0; --k) y2[k] = y2[k] * y2[k + 1] + u[k];
    std::free(u);
    return 0;
}

// Needs 0 <= t < n - 1, because it reads y[i + 1]. With y = 0, 1, 0 and t = 0.5, the straight line
// gives 0.5 and the cubic part adds 0.1875, so the answer is 0.6875.
double splineEval(const double* y, const double* y2, double t) {
    const int i = static_cast<int>(t);
    const double a = (i + 1) - t;
    const double b = t - i;
    return a * y[i] + b * y[i + 1] + ((a * a * a - a) * y2[i] + (b * b * b - b) * y2[i + 1]) / 6.0;
}

// ------------------------------------------------------------ lines

namespace {

struct LineContext {
    PlotCurve* curve;
    int n;
    const double* x;   // data values
    const double* y;
    const double* errors;
    const double* px;  // plot coordinates
    const double* py;
    const PlotAxis* xAxis;
    std::vector<PlotStrip>* strips;

    double mapX(double v) const { return PlotAxisMapValue(xAxis, v); }
    double mapY(double v) const { return PlotAxisMapValue(curve->yAxis, v); }
    // The reference holds until the next call, which may move the strips; callers fill one strip
    // before they ask for another.
    PlotStrip& strip() {
        strips->emplace_back();
        return strips->back();
    }
    void text(const std::string& t) { SetOVString(&curve->fitText, t.c_str()); }
};

// The spline runs through the mapped points: on a linear axis the same
// curve as through the data values (the map is affine), and on a
// logarithmic axis it never overshoots below zero or loops back.
void PlotCurveSmooth(LineContext& c) {
    if (c.n < 2) return;
    // X and Y are splined separately over the sample index, so X need not increase from sample to
    // sample.
    std::vector<double> x2(static_cast<size_t>(c.n)), y2(static_cast<size_t>(c.n));
    if (splineCoef(c.n, c.px, x2.data()) || splineCoef(c.n, c.py, y2.data())) return;
    PlotStrip& s = c.strip();
    for (int k = 0; k <= 20 * (c.n - 1); ++k) {
        // Just under 1/20, so the last t stays below n - 1 and splineEval does not read past the
        // end: with 3 samples, k = 40 gives 1.99996.
        const double t = k * 0.049999;
        s.x.push_back(splineEval(c.px, x2.data(), t));
        s.y.push_back(splineEval(c.py, y2.data(), t));
    }
}

// The step lies midway between neighbours: points (0, 1) and (2, 3) give (0, 1), (1, 1), (1, 3),
// (2, 3). A single sample draws nothing.
void PlotCurveHeight(LineContext& c) {
    for (int i = 0; i + 1 < c.n; ++i) {
        const double middle = (c.px[i] + c.px[i + 1]) / 2;
        PlotStrip& s = c.strip();
        s.x = {c.px[i], middle, middle, c.px[i + 1]};
        s.y = {c.py[i], c.py[i], c.py[i + 1], c.py[i + 1]};
    }
}

void PlotCurveLinear(LineContext& c) {
    if (c.n <= 1) return;
    PlotStrip& s = c.strip();
    s.x.assign(c.px, c.px + c.n);
    s.y.assign(c.py, c.py + c.n);
}

// Samples the fitted function over [lo, hi] in 100 steps.
template <typename F>
void drawFunction(LineContext& c, double lo, double hi, F f) {
    PlotStrip& s = c.strip();
    const double step = (hi - lo) * 0.01;
    for (int k = 0; k <= 100; ++k) {
        const double x = lo + k * step;
        s.x.push_back(x);
        s.y.push_back(f(x));
    }
}

// What every least-squares fit starts from: names, weights and ranges.
struct FitFrame {
    std::string xName, yName;
    std::vector<double> w;
    double xMin, xMax, yMin, yMax;
};

// The common part of the least-squares fits: false when the fit ends here
// (fewer than two samples, or every sample at one X, which writes "x = "
// and, for the linear and quadratic fits, draws the vertical segment).
bool beginFit(LineContext& c, FitFrame* f) {
    if (c.n < 2) return false;
    const bool logX = c.xAxis->scaleType == 1, logY = c.curve->yAxis->scaleType == 1;
    f->xName = logX ? "log(x)" : "x";
    const char* title = c.curve->yAxis->data.title ? GetOVStringBuffer(c.curve->yAxis->data.title) : "";
    f->yName = *title ? title : "Molecule";
    if (logY) f->yName = "log(" + f->yName + ")";
    f->w.resize(static_cast<size_t>(c.n));
    // The weight is the inverse square of the error: 0.5 counts 4, and 2 counts 0.25. An error of
    // 0 would give an infinite weight, so errors must be nonzero.
    for (int i = 0; i < c.n; ++i) f->w[i] = 1.0 / (c.errors[i] * c.errors[i]);
    f->xMin = f->xMax = c.px[0];
    f->yMin = f->yMax = c.py[0];
    for (int i = 1; i < c.n; ++i) {
        f->xMin = std::fmin(f->xMin, c.px[i]);
        f->xMax = std::fmax(f->xMax, c.px[i]);
        f->yMin = std::fmin(f->yMin, c.py[i]);
        f->yMax = std::fmax(f->yMax, c.py[i]);
    }
    if (f->xMin != f->xMax) return true;
    // Samples all at one point have no line to show, so neither text nor strip is written.
    if (f->yMin == f->yMax) return false;
    c.text(format("x = %+.2g", f->xMin));
    const int fit = c.curve->fit;
    if (fit == kFitLinear || fit == kFitQuadratic) {
        PlotStrip& s = c.strip();
        s.x = {f->xMin, f->xMin};
        s.y = {f->yMax, f->yMin};
    }
    return false;
}

// Distinct values among the first n (exactly equal ones count once).
int distinctCount(int n, const double* v) {
    std::vector<double> sorted(v, v + n);
    std::sort(sorted.begin(), sorted.end());
    return static_cast<int>(std::unique(sorted.begin(), sorted.end()) - sorted.begin());
}

// A fit with fewer distinct abscissas than parameters has no unique
// solution, and one whose coefficients are not finite numbers has none at
// all: no equation and no line rather than an arbitrary curve.
bool solvable(int distinct, int parameters, const double* coefficients) {
    // Rounding can leave a singular system with finite coefficients, so the count is tested as
    // well: X values 1, 1, 2 are two distinct ones, too few for a quadratic's three parameters.
    if (distinct < parameters) return false;
    for (int k = 0; k < parameters; ++k)
        if (!std::isfinite(coefficients[k])) return false;
    return true;
}

void PlotCurveLinearFit(LineContext& c) {
    FitFrame f;
    if (!beginFit(c, &f)) return;
    const Sums sums{c.n, c.px, c.py, f.w.data()};
    // Closed form of the normal equations. Points (0, 1), (1, 3), (2, 5) with weight 1 give the
    // sums 3, 3, 5, 9 and 13, then d = 6, a = 1 and b = 2.
    const double s1 = sums.of(xPower, 0), sx = sums.of(xPower, 1), sxx = sums.of(xPower, 2);
    const double sy = sums.of(yxPower, 0), sxy = sums.of(yxPower, 1);
    const double d = s1 * sxx - sx * sx;
    const double coefficients[2] = {(sy * sxx - sx * sxy) / d, (s1 * sxy - sx * sy) / d};
    if (!solvable(distinctCount(c.n, c.px), 2, coefficients)) return;
    const double a = coefficients[0], b = coefficients[1];
    if (std::fabs(b) > 1e-10) c.text(format("%s = %+.2g%s %+.2g", f.yName.c_str(), b, f.xName.c_str(), a));
    else c.text(format("%s = %+.2g", f.yName.c_str(), a));
    PlotStrip& s = c.strip();
    s.x = {f.xMin, f.xMax};
    s.y = {a + b * f.xMin, a + b * f.xMax};
}

void PlotCurveQuadraticFit(LineContext& c) {
    FitFrame f;
    if (!beginFit(c, &f)) return;
    const Sums sums{c.n, c.px, c.py, f.w.data()};
    double m[3][3], r[3];
    // Builds the normal equations: entry j, k is the weighted sum of x to the power j + k.
    for (int j = 0; j < 3; ++j) {
        r[j] = sums.of(yxPower, j);
        for (int k = 0; k < 3; ++k) m[j][k] = sums.of(xPower, j + k);
    }
    const double d = det3(m);
    double coef[3];
    // Cramer's rule: the column of one unknown is replaced by r and the determinants are divided.
    // A zero d gives a value that is not finite, which solvable rejects.
    for (int col = 0; col < 3; ++col) {
        double mc[3][3];
        std::memcpy(mc, m, sizeof mc);
        for (int j = 0; j < 3; ++j) mc[j][col] = r[j];
        coef[col] = det3(mc) / d;
    }
    if (!solvable(distinctCount(c.n, c.px), 3, coef)) return;
    const double a = coef[0], b = coef[1], cc = coef[2];
    const bool logX = c.xAxis->scaleType == 1;
    c.text(format(logX ? "%s = %+.2g(%s)\u00b2 %+.2g%s %+.2g" : "%s = %+.2g%s\u00b2 %+.2g%s %+.2g", f.yName.c_str(),
                  cc, f.xName.c_str(), b, f.xName.c_str(), a));
    drawFunction(c, f.xMin, f.xMax, [&](double x) { return a + b * x + cc * x * x; });
}

void PlotCurveCubicFit(LineContext& c) {
    FitFrame f;
    if (!beginFit(c, &f)) return;
    const Sums sums{c.n, c.px, c.py, f.w.data()};
    std::vector<double> m(16), r(4);
    for (int j = 0; j < 4; ++j) {
        r[j] = sums.of(yxPower, j);
        for (int k = 0; k < 4; ++k) m[j * 4 + k] = sums.of(xPower, j + k);
    }
    // r goes in as the right-hand side and comes out as the coefficients, constant first.
    luSolve(m, 4, r);
    if (!solvable(distinctCount(c.n, c.px), 4, r.data())) return;
    const char* xn = f.xName.c_str();
    c.text(format("%s = %+.2g(%s)\u00b3 %+.2g(%s)\u00b2 %+.2g%s %+.2g", f.yName.c_str(), r[3], xn, r[2], xn, r[1], xn,
                  r[0]));
    drawFunction(c, f.xMin, f.xMax, [&](double x) { return ((r[3] * x + r[2]) * x + r[1]) * x + r[0]; });
}

// The number of distinct angles (degrees, taken modulo 360) among the samples.
int distinctAngles(int n, const double* x) {
    std::vector<double> angles(static_cast<size_t>(n));
    // The inner fmod keeps the sign, so 360 is added and the outer one brings 360 back to 0: -90
    // becomes 270. Samples from 0 to 360 in steps of 60 are seven, yet they make six angles, too
    // few for seven parameters.
    for (int i = 0; i < n; ++i) angles[i] = std::fmod(std::fmod(x[i], 360.0) + 360.0, 360.0);
    return distinctCount(n, angles.data());
}

// The angle comes from the data X in degrees; y and the drawn line stay in
// plot coordinates.
void PlotCurveFourierFit(LineContext& c) {
    FitFrame f;
    if (!beginFit(c, &f)) return;
    std::vector<double> m(49, 0.0), r(7, 0.0);
    for (int i = 0; i < c.n; ++i) {
        double phi[7];
        fourierBasis(c.x[i], phi);
        for (int j = 0; j < 7; ++j) {
            r[j] += f.w[i] * c.py[i] * phi[j];
            for (int k = 0; k < 7; ++k) m[j * 7 + k] += f.w[i] * phi[j] * phi[k];
        }
    }
    luSolve(m, 7, r);
    if (!solvable(distinctAngles(c.n, c.x), 7, r.data())) return;
    const char* xn = f.xName.c_str();
    // Cosine terms are rewritten with 1 - cos, so their coefficients change sign and are added to
    // the constant. With r[0] = 5 and r[1] = 2, 5 + 2cos becomes 7 - 2(1-cos).
    std::string t = format("%s = %+.2g %+.2g(1-cos(%s)) %+.2g(1-cos(2%s))", f.yName.c_str(),
                           r[0] + r[1] + r[2] + r[3], -r[1], xn, -r[2], xn);
    t += format(" %+.2g(1-cos(3%s))\n%+.2gsin(%s)", -r[3], xn, r[4], xn);
    t += format(" %+.2gsin(2%s) %+.2gsin(3%s)\n", r[5], xn, r[6], xn);
    c.text(t);
    // The line runs over the data X range, drawn at plot X.
    double dMin = c.x[0], dMax = c.x[0];
    for (int i = 1; i < c.n; ++i) {
        dMin = std::fmin(dMin, c.x[i]);
        dMax = std::fmax(dMax, c.x[i]);
    }
    PlotStrip& s = c.strip();
    const double step = (dMax - dMin) * 0.01;
    for (int k = 0; k <= 100; ++k) {
        const double x = dMin + k * step;
        double phi[7];
        fourierBasis(x, phi);
        double v = 0;
        for (int j = 0; j < 7; ++j) v += r[j] * phi[j];
        // x is a data value and needs the map; v already comes out in plot coordinates and must
        // not be mapped again.
        s.x.push_back(c.mapX(x));
        s.y.push_back(v);
    }
}

void lineShapes(LineContext& c, bool gaussian) {
    const double from = GetPlotAxisFrom(c.xAxis), to = GetPlotAxisTo(c.xAxis);
    const double base = GetPlotAxisFrom(c.curve->yAxis);
    const double w = c.curve->fullWidthHalfHeight;
    const double g = w > 0 ? 1.0 / (w * w) : 0.0;
    if (g != 0) {
        PlotStrip& s = c.strip();
        s.x.resize(kLineShapePoints);
        s.y.resize(kLineShapePoints);
        // Set so that a line falls to half its height at half the width from its centre: for w = 4
        // the Lorentzian k4 is 0.25, and at d = 2 the factor is 1 / (1 + 1) = 0.5. The log(2) does
        // the same for the Gaussian.
        const double k4 = gaussian ? 4 * std::log(2.0) * g : 4 * g;
        // Samples outside the X limits still count here, as their tails reach into view; the stick
        // branch leaves them out.
        for (int k = 0; k < kLineShapePoints; ++k) {
            const double x = from + k * (to - from) / (kLineShapePoints - 1);
            double sum = 0;
            if (gaussian)
                for (int i = 0; i < c.n; ++i) {
                    const double d = x - c.x[i];
                    sum += c.y[i] * std::exp(-k4 * d * d);
                }
            else
                for (int i = 0; i < c.n; ++i) {
                    const double d = x - c.x[i];
                    sum += c.y[i] / (1 + k4 * d * d);
                }
            s.x[k] = c.mapX(x);
            s.y[k] = c.mapY(base + sum);
        }
        return;
    }
    // Sticks: lines closer than 0.02 on X add up.
    std::vector<double> position, height;
    for (int i = 0; i < c.n; ++i) {
        if (c.x[i] < from || c.x[i] > to) continue;
        size_t j = 0;
        while (j < position.size() && !(std::fabs(c.x[i] - position[j]) < kStickMergeDistance)) ++j;
        // A stick keeps the X of its first sample: 100.00 and 100.01 with heights 3 and 4 make one
        // stick of 7 at 100.00, while a later 100.025 lies 0.025 from it and starts its own.
        if (j < position.size()) {
            height[j] += c.y[i];
        } else {
            position.push_back(c.x[i]);
            height.push_back(c.y[i]);
        }
    }
    for (size_t j = 0; j < position.size(); ++j) {
        PlotStrip& s = c.strip();
        s.x = {c.mapX(position[j]), c.mapX(position[j])};
        s.y = {c.mapY(base), c.mapY(height[j])};
    }
}

void PlotCurveLorentzianFit(LineContext& c) { lineShapes(c, false); }
void PlotCurveGaussianFit(LineContext& c) { lineShapes(c, true); }

}  // namespace

void PlotCurveLine(PlotCurve* curve, int n, const double* x, const double* y, const double* errors,
                   const PlotAxis* xAxis, std::vector<PlotStrip>* strips) {
    // Cleared before the checks, so an early return or a fit that gives up leaves no line or
    // equation from the last call.
    strips->clear();
    if (curve->fitText) ClearOVString(curve->fitText);
    if (!curve->yAxis || !xAxis || n < 0) return;
    std::vector<double> px(static_cast<size_t>(n)), py(static_cast<size_t>(n));
    PlotAxisTransform(xAxis, n, x, px.data());
    PlotAxisTransform(curve->yAxis, n, y, py.data());
    LineContext c{curve, n, x, y, errors, px.data(), py.data(), xAxis, strips};
    switch (curve->fit) {
    case kFitSpline: return PlotCurveSmooth(c);
    case kFitSkyline: return PlotCurveHeight(c);
    case kFitPointToPoint: return PlotCurveLinear(c);
    case kFitLinear: return PlotCurveLinearFit(c);
    case kFitQuadratic: return PlotCurveQuadraticFit(c);
    case kFitCubic: return PlotCurveCubicFit(c);
    case kFitFourier: return PlotCurveFourierFit(c);
    case kFitLorentzian: return PlotCurveLorentzianFit(c);
    case kFitGaussian: return PlotCurveGaussianFit(c);
    default: return;
    }
}
