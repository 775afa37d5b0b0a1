/*
 * Numerical routines for functions tabulated on radial grids, plus a quadrature rule and a local
 * exchange-correlation formula. spline_setup must run first to fill the second derivatives that
 * spline_eval reads, and spline_eval also needs the reciprocal spacings stored behind the grid
 * points. The routines keep no state between calls, and their output goes to arrays and pointers
 * the caller owns.
 */
#include "graphics/dft/RadialNumerics.h"

#include <cmath>
#include <vector>

void spline_setup(const double* x, const double* y, double* y2, double yp1, double ypn, int n) {
  if (n < 2) {
    if (n == 1) y2[0] = 0.0;
    return;
  }
  // Sweep terms; the radial grids hold at most 300 points.
  constexpr int kLocal = 512;
  double local[kLocal];
  std::vector<double> heap;
  double* u = local;
  if (n > kLocal) {
    heap.resize(n);
    u = heap.data();
  }
  if (yp1 > kSplineNaturalEnd) {
    y2[0] = 0.0;
    u[0] = 0.0;
  } else {
    y2[0] = -0.5;
    u[0] = (3.0 / (x[1] - x[0])) * ((y[1] - y[0]) / (x[1] - x[0]) - yp1);
  }
  // Forward elimination of the tridiagonal spline equations. Until the back substitution below, y2
  // and u hold the elimination coefficients, not second derivatives.
  for (int k = 1; k < n - 1; ++k) {
    const double sig = (x[k] - x[k - 1]) / (x[k + 1] - x[k - 1]);
    const double p = sig * y2[k - 1] + 2.0;
    y2[k] = (sig - 1.0) / p;
    u[k] = (y[k + 1] - y[k]) / (x[k + 1] - x[k]) - (y[k] - y[k - 1]) / (x[k] - x[k - 1]);
    u[k] = (6.0 * u[k] / (x[k + 1] - x[k - 1]) - sig * u[k - 1]) / p;
  }
  double qn = 0.0, un = 0.0;
  if (ypn <= kSplineNaturalEnd) {
    qn = 0.5;
    un = (3.0 / (x[n - 1] - x[n - 2])) * (ypn - (y[n - 1] - y[n - 2]) / (x[n - 1] - x[n - 2]));
  }
  y2[n - 1] = (un - qn * u[n - 2]) / (qn * y2[n - 2] + 1.0);
  // Runs downwards because each y2[k] needs the finished y2[k + 1].
  for (int k = n - 2; k >= 0; --k) y2[k] = y2[k] * y2[k + 1] + u[k];
}

void spline_eval(const double* x, const double* y, const double* y2, int n, double t, double* result) {
  if (n < 1) {
    *result = 0.0;
    return;
  }
  if (t >= x[n - 1]) {
    *result = y[n - 1];
    return;
  }
  if (t <= x[0]) {
    *result = y[0];
    return;
  }
  int lo = 0, hi = n - 1;
  // Bisection keeps x[lo] <= t < x[hi]; the end tests above make that true at the start.
  while (hi - lo > 1) {
    const int mid = (hi + lo) / 2;
    if (t < x[mid])
      hi = mid;
    else
      lo = mid;
  }
  const double h = x[hi] - x[lo];
  const double rh = x[n + lo];
  const double a = (x[hi] - t) * rh;
  const double b = (t - x[lo]) * rh;
  *result = a * y[lo] + b * y[hi] + ((a * a * a - a) * y2[lo] + (b * b * b - b) * y2[hi]) * (h * h) / 6.0;
}

double radial_simpson(const double* r, const double* f, int n, double diadl, int p) {
  if (n < 1) return 0.0;
  const int m = (n - 1) / 2;
  double s = r[0] * f[0];
  for (int j = 1; j <= 2 * m; ++j) s += (j % 2 ? 4.0 : 2.0) * r[j] * f[j];
  if (n % 2 == 0) s += 4.0 * r[n - 1] * f[n - 1];
  // The factor r in the sum comes from dr = r d(ln r), and 1 / diadl is the step in ln r.
  return s / (3.0 * diadl) + r[0] * f[0] / p;
}

void gauss_legendre(double x1, double x2, double* x, double* w, int n) {
  const int half = (n + 1) / 2;
  const double xm = 0.5 * (x2 + x1);
  const double xl = 0.5 * (x2 - x1);
  // The roots are symmetric about 0, so half of them suffice. For n = 5 the third pass writes the
  // middle node twice, x[2] from both sides.
  for (int i = 1; i <= half; ++i) {
    double z = std::cos(3.14159265359 * (i - 0.25) / (n + 0.5));
    double pp = 0.0, z1 = 0.0;
    do {
      double p1 = 1.0, p2 = 0.0;
      for (int j = 1; j <= n; ++j) {
        const double p3 = p2;
        p2 = p1;
        p1 = ((2.0 * j - 1.0) * z * p2 - (j - 1.0) * p3) / j;
      }
      // After the recurrence p1 is P_n(z) and p2 is P_(n-1)(z), which together give the derivative
      // for the Newton step.
      pp = n * (z * p1 - p2) / (z * z - 1.0);
      z1 = z;
      z = z1 - p1 / pp;
    } while (std::fabs(z - z1) > 3e-11);
    x[i - 1] = xm - xl * z;
    x[n - i] = xm + xl * z;
    w[i - 1] = 2.0 * xl / ((1.0 - z * z) * pp * pp);
    w[n - i] = w[i - 1];
  }
}

void hl_xc(double rho, double* exc, double* vup, double* vdown) {
  if (rho <= 0.0) {
    *exc = *vup = *vdown = 0.0;
    return;
  }
  // Radius of the sphere holding one electron, from (4 pi / 3) rs^3 rho = 1.
  const double rs = 1.0 / std::cbrt(4.188790204786387 * rho);
  const double ex = -0.458165293283143 / rs;
  const double x = rs / 21.0;
  const double ec = -0.0225 * ((1.0 + x * x * x) * std::log(1.0 + 1.0 / x) - 1.0 / 3.0 + (0.5 - x) * x);
  const double vc = -0.0225 * std::log((1.0 + x) / x);
  *exc = ex + ec;
  *vup = *vdown = (4.0 / 3.0) * ex + vc;
}
