// Molecular-orbital values at points, and the sign rule that gives every
// orbital a definite phase. Arguments by reference, as the grid drivers
// call them; sizes and indices are the caller's responsibility (the archive
// reader has checked the basis).
#pragma once

#include "graphics/ArchiveMolecule.h"

// values[i] += psi_m(point i) for the n points (nothing when n < 1).
//   molecule      IN  atomCount is read
//   coordinates   IN  [3 * atomCount] atom positions, bohr
//   pointCount    IN  n
//   x, y, z       IN  [n] points, bohr
//   values        IN/OUT [n] added to
//   basisCount    IN  F
//   orbital       IN  m, 1-based, 1 <= m <= orbital_count
//   coefficients  IN  [orbital_count * F] orbital after orbital
//   shells, exponents, rows, ranges IN  the molecule's basis tables
//   workspace     OUT [F * 128] basis batch scratch
void mo_kernel(const ArchiveMolecule* molecule, const float* coordinates, const int* pointCount,
               const float* x, const float* y, const float* z, float* values,
               const int* basisCount, const int* orbital, const float* coefficients,
               const BasisShell* shells, const float* exponents, const PrimitiveRow* rows,
               const AtomShellRange* ranges, float* workspace);

// Flips every orbital of the coefficient matrix whose deciding coefficient
// is negative: the first s coefficient of magnitude >= 1e-5 among the first
// s shells of the atoms other than hydrogen (archive order), or, when none
// decides, the first coefficient within 0.01 of the largest magnitude.
//   molecule      IN  not read
//   shellCount, orbital_count, basisCount IN
//   atomicNumber  IN  [atomCount]
//   shells        IN  [shellCount]
//   coefficients  IN/OUT [orbital_count * basisCount]
void normalize_mo_phases(const ArchiveMolecule* molecule, const int* shellCount,
                         const int* orbital_count, const int* basisCount,
                         const int32_t* atomicNumber, const BasisShell* shells,
                         float* coefficients);
