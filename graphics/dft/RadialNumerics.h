// Radial numerics of the density-functional path: cubic splines on radial
// grids, the Simpson integral on a logarithmic grid, the Gauss-Legendre rule
// and the Hedin-Lundqvist local exchange-correlation potential.
//
// A radial grid is an array of 2n - 1 doubles: the n increasing points
// x[0..n-1], then at index n + k the reciprocal spacing 1/(x[k+1] - x[k]).
// A spline is the pair (y, y2) of values and second derivatives on a grid.
#pragma once

// End slopes above this request a natural end (second derivative 0).
constexpr double kSplineNaturalEnd = 0.99e30;

// y2[0..n-1] of the cubic spline through (x[k], y[k]) with end slopes yp1
// and ypn (above kSplineNaturalEnd: natural). n < 2 gives y2 = 0.
void spline_setup(const double* x, const double* y, double* y2, double yp1, double ypn, int n);

// The spline's value at t; the end values outside [x[0], x[n-1]]. Reads the
// reciprocal spacings after the n points of the grid x.
void spline_eval(const double* x, const double* y, const double* y2, int n, double t, double* result);

// Integral of f over the logarithmic grid r (Simpson's rule in ln r) plus
// r[0] f[0] / p, the part from 0 to r[0] of a function going as r^(p-1).
double radial_simpson(const double* r, const double* f, int n, double diadl, int p);

// Nodes x[0..n-1] (increasing) and weights w of the n-point Gauss-Legendre
// rule on [x1, x2].
void gauss_legendre(double x1, double x2, double* x, double* w, int n);

// Hedin-Lundqvist local exchange-correlation for the density rho (bohr^-3):
// energy per electron and the two spin potentials, hartree. rho <= 0 gives 0.
void hl_xc(double rho, double* exc, double* vup, double* vdown);
