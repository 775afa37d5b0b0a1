// Gradients of the electron density and of one molecular orbital at points,
// turned into unit normals and lengths: the analytic normals of density and
// orbital surfaces and the values of gradient grids. Arguments by reference,
// as the grid drivers call them; sizes and indices are the caller's
// responsibility (the archive reader has checked the basis).
#pragma once

#include "graphics/ArchiveMolecule.h"

// Values (optional) and x, y, z derivatives of every basis function at the
// batch points start .. start + count - 1, in the slot order and row layout
// of the basis batch (row k at element k * 128 + p). The rows are cleared
// first; a null `values` skips the value rows.
void fill_basis_gradient_batch(const ArchiveMolecule* molecule, const float* coordinates,
                               const float* x, const float* y, const float* z, int start,
                               int count, const BasisShell* shells, const float* exponents,
                               const PrimitiveRow* rows, const AtomShellRange* ranges,
                               int basisCount, float* dx, float* dy, float* dz, float* values);

// Gradient of rho = sum_ij P(i,j) phi_i phi_j (the density of density_kernel)
// at the n points; on return gx, gy, gz hold the unit vector along it and
// values its length. A point where the gradient is exactly zero gets the
// normal (0, 0, 0) and length 0.
//   molecule       IN  atomCount is read
//   coordinates    IN  [3 * atomCount], bohr
//   pointCount     IN  n (nothing is touched when n < 1)
//   x, y, z        IN  [n] points, bohr
//   gx, gy, gz     IN/OUT [n] zero on entry (what they hold is added in)
//   basisCount     IN  F
//   density        IN  [F(F+1)/2] packed lower triangle by rows
//   shells, exponents, rows, ranges IN  the molecule's basis tables
//   wx, wy, wz     OUT [F * 128] derivative scratch
//   workspace      OUT [F * 128] basis batch scratch
//   values         OUT [n] gradient lengths
void density_gradient_kernel(const ArchiveMolecule* molecule, const float* coordinates,
                             const int* pointCount, const float* x, const float* y,
                             const float* z, float* gx, float* gy, float* gz,
                             const int* basisCount, const float* density,
                             const BasisShell* shells, const float* exponents,
                             const PrimitiveRow* rows, const AtomShellRange* ranges, float* wx,
                             float* wy, float* wz, float* workspace, float* values);

// density_gradient_kernel with the full symmetric F x F matrix
// (column-major) instead of the packed one; product is F * 128 floats of
// scratch. Allocates nothing: reentrant with scratch of its own per call.
void density_gradient_kernel_full(const ArchiveMolecule* molecule, const float* coordinates, int pointCount,
                                  const float* x, const float* y, const float* z, float* gx, float* gy, float* gz,
                                  int basisCount, const float* full, const BasisShell* shells,
                                  const float* exponents, const PrimitiveRow* rows, const AtomShellRange* ranges,
                                  float* wx, float* wy, float* wz, float* workspace, float* product,
                                  float* values);

// Gradient of orbital m at the n points, left as unit normal and length like
// density_gradient_kernel.
//   orbital        IN  m, 1-based
//   coefficients   IN  [orbital_count * F] orbital after orbital
//   wx, wy, wz     OUT [F * 128] derivative scratch
//   (the other arguments as for density_gradient_kernel)
void mo_gradient_kernel(const ArchiveMolecule* molecule, const float* coordinates,
                        const int* pointCount, const float* x, const float* y, const float* z,
                        float* gx, float* gy, float* gz, const int* basisCount,
                        const int* orbital, const float* coefficients, const BasisShell* shells,
                        const float* exponents, const PrimitiveRow* rows,
                        const AtomShellRange* ranges, float* wx, float* wy, float* wz,
                        float* values);

// Turns the gradient sums of n points into unit normals and lengths; a zero
// gradient gives (0, 0, 0) and 0.
void normalize_gradients(int n, float* gx, float* gy, float* gz, float* values);
