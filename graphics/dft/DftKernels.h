// Density, orbitals and their gradients of a density-functional wave
// function at points, over the numerical basis that serdft set up. The grid
// drivers call these in place of the Gaussian-shell kernels with the same
// arguments in the same places; the shell and primitive arguments are not
// read. Every kernel walks the points in batches of kDftBatch.
#pragma once

#include "graphics/ArchiveMolecule.h"

constexpr int kDftBatch = 128;

// Distances of one batch of points from one centre.
struct DftDisplacements {
  double r[kDftBatch];     // distance, bohr (at least the grid's first point)
  double ex[kDftBatch];    // unit vector centre -> point
  double ey[kDftBatch];
  double ez[kDftBatch];
  double rinv[kDftBatch];  // 1/r
};

// Cubic-spline interval of each point's distance on one radial grid: the
// distance lies between grid points lo - 1 and lo, with h the spacing.
struct DftRadialIntervals {
  int lo[kDftBatch];      // 1..n-1
  double A[kDftBatch];    // (r[lo] - d)/h
  double B[kDftBatch];    // (d - r[lo-1])/h
  double C[kDftBatch];    // (A^3 - A) h^2/6
  double D[kDftBatch];    // (B^3 - B) h^2/6
  double dA[kDftBatch];   // (3A^2 - 1) h/6
  double dB[kDftBatch];   // (3B^2 - 1) h/6
  double rh[kDftBatch];   // 1/h
};

// Fills table for count points (x, y, z interleaved) about centre. A point
// nearer than minRadius is taken at minRadius along its own direction, and
// along +z when it coincides with the centre, so nothing divides by zero.
void point_displacements(int count, const double* points, const double* centre, double minRadius,
                         DftDisplacements* table);

// Intervals of count distances on a grid of n points (reciprocal spacings
// after the points). Distances below grid[0] are taken as grid[0], those at
// or above grid[n-1] as grid[n-1]. Each search starts from the previous
// point's interval, widens by doubling and then bisects.
void locate_radial(const double* grid, int n, const double* distances, DftRadialIntervals* intervals,
                   int count);

// Spline of (y, y2) at the located points: the value (derivative 0) or the
// first derivative (derivative != 0).
void spline_at_points(const double* y, const double* y2, const DftRadialIntervals* intervals, int count,
                      double* result, int derivative);

// out[p] += (spline value of (y, y2) at point p) * weights[p] * c.
void spline_accumulate(const double* y, const double* y2, const DftRadialIntervals* intervals,
                       const double* weights, double* out, double c, int count);

void zero_floats(int count, float* array);

// values[p] += sum_ij P_ij W_i(p) W_j(p) over the full symmetric matrix: each
// stored off-diagonal element counts twice. W rows have stride kDftBatch.
// Both contractions form P W with one BLAS product per batch (static
// scratch of N^2 + 128 N floats).
void accumulate_density(int count, int basisCount, const float* density, float* values, const float* W);
// The gradient of that density: gx[p] += 2 sum_ij P_ij Wx_i(p) W_j(p), and
// likewise y and z.
void accumulate_density_gradient(int count, int basisCount, const float* density, float* gx, float* gy,
                                 float* gz, const float* Wx, const float* Wy, const float* Wz,
                                 const float* W);

// values[i] += rho(point i).  W: [basisCount * kDftBatch] work array.
void dft_density(const ArchiveMolecule* molecule, const float* coordinates, const int* pointCount,
                 const float* x, const float* y, const float* z, float* values, const int* basisCount,
                 const float* density, const BasisShell* shells, const float* exponents,
                 const PrimitiveRow* rows, const AtomShellRange* ranges, float* W);

// Adds the density gradient into gx, gy, gz, then leaves there the unit
// vector against the gradient ((0, 0, 0) where it vanishes) and writes the
// gradient's length into lengths.
void dft_density_gradient(const ArchiveMolecule* molecule, const float* coordinates, const int* pointCount,
                          const float* x, const float* y, const float* z, float* gx, float* gy, float* gz,
                          const int* basisCount, const float* density, const BasisShell* shells,
                          const float* exponents, const PrimitiveRow* rows, const AtomShellRange* ranges,
                          float* Wx, float* Wy, float* Wz, float* W, float* lengths);

// values[i] += psi_mo(point i); coefficients of orbital mo (1-based) at
// j + N (mo - 1).
void dft_mo(const ArchiveMolecule* molecule, const float* coordinates, const int* pointCount,
            const float* x, const float* y, const float* z, float* values, const int* basisCount,
            const int* orbital, const float* coefficients, const BasisShell* shells, const float* exponents,
            const PrimitiveRow* rows, const AtomShellRange* ranges, float* W);

// The orbital's gradient, left as dft_density_gradient leaves it.
void dft_mo_gradient(const ArchiveMolecule* molecule, const float* coordinates, const int* pointCount,
                     const float* x, const float* y, const float* z, float* gx, float* gy, float* gz,
                     const int* basisCount, const int* orbital, const float* coefficients,
                     const BasisShell* shells, const float* exponents, const PrimitiveRow* rows,
                     const AtomShellRange* ranges, float* Wx, float* Wy, float* Wz, float* lengths);
