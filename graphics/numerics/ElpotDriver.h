// The electrostatic and polarization potential of a Gaussian-shell wave
// function at points, in kcal/mol: nuclei (core charges) +Z/r, electrons by
// the shell-pair integrals, the polarization energy by polpot_kernel.
#pragma once

#include <cstdint>

#include "graphics/ArchiveMolecule.h"

// Property codes of the potential driver.
enum ElpotProperty { kElpot = 3, kPolpot = 5, kElpotPolpot = 6 };

// Integer elements of the workspace the driver needs (the index tables of
// the basis, of its Cartesian copy when some shell is pure, and the batch
// scratch), in 64 bits.
int64_t elpot_workspace_required(int basisCount, int shellCount, const BasisShell* shells);

// values[p] += potential at point p, kcal/mol. Ends the run with code 12,
// "Insufficient workspace", before writing anything when the workspace is
// smaller than elpot_workspace_required. A point closer than 2e-5 bohr to a
// nucleus takes that nucleus at 4e-5 bohr.
//   molecule       IN  atomCount (and orbitalCount for the polarization)
//   charges        IN  [atoms] core charges
//   coordinates    IN  [3 * atoms] bohr
//   basisCount     IN  n
//   shellCount     IN  s
//   shells, exponents, rows IN  the basis
//   workspace      OUT [workspaceSize] index tables and scratch; the first s
//                      elements keep the first function of each shell
//   workspaceSize  IN
//   density        IN  [n(n+1)/2] packed
//   scale          IN  charge scale (1.0 from the grid driver)
//   pointCount, x, y, z IN  the points, bohr
//   values         IN/OUT [pointCount] added to
//   pairRule       IN  -1 every shell pair, else one-atom pairs (the molecule's pairRule)
//   property       IN  3 electrostatic, 5 polarization, 6 both
//   orbitals, energies, occupied IN  alpha orbitals for the polarization
void elpot_driver(const ArchiveMolecule* molecule, const int32_t* charges,
                  const float* coordinates, const int* basisCount, const int* shellCount,
                  const BasisShell* shells, const float* exponents, const PrimitiveRow* rows,
                  int* workspace, const int* workspaceSize, const float* density,
                  const float* scale, const int* pointCount, const float* x, const float* y,
                  const float* z, float* values, const int* pairRule, const int* property,
                  const float* orbitals, const float* energies, const int* occupied);

// first[k] = first basis function (1-based) of shell k; count[k] = its
// functions (1, 4 or 3, 6 or 5).
void shell_function_offsets(const int* shellCount, const BasisShell* shells, int* first,
                            int* count);

// first[k] = first function of shell k in the all-Cartesian numbering
// (s 1, p and combined 4, d 6); *cartesianSize = the total.
void cartesian_shell_offsets(const int* shellCount, const BasisShell* shells,
                             int* cartesianSize, int* first);

// M(i, j) = M(j, i) = i(i-1)/2 + j for j <= i <= m (column-major m x m),
// rowList[k-1] = i and columnList[k-1] = j for packed position k.
void packed_pair_index(const int* m, const int* triangle, int* pairIndex, int* rowList,
                       int* columnList);
