// Electron density of a Gaussian-basis wave function at points, from a
// packed density matrix: rho(r) = sum_ij P(i,j) phi_i(r) phi_j(r).
#pragma once

#include "graphics/ArchiveMolecule.h"

// Squared core radii (bohr^2) by atomic number - 1, for atomic numbers 1..109.
constexpr int kCoreRadiusTableSize = 109;
extern const float core_radius_sq_table[kCoreRadiusTableSize];

// values[i] += rho(point i); then, with the core override on, values[i] = 1.0
// for every point closer to some atom than its tabulated core radius.
//   molecule       IN  atomCount is read
//   coordinates    IN  [3 * atomCount], bohr
//   pointCount     IN  n (nothing happens when n < 1)
//   x, y, z        IN  [n] points, bohr
//   values         IN/OUT [n] added to
//   basisCount     IN  F
//   density        IN  [F(F+1)/2] packed lower triangle by rows
//   shells, exponents, rows, ranges IN  the molecule's basis tables
//   coreOverride   IN  non-zero: mark core points
//   unused         IN  not read
//   radiusSq       IN  core_radius_sq_table (by atomic number - 1)
//   atomicNumber   IN  [atomCount]
//   coreFlags      OUT [128] scratch, read only with the core override
//   workspace      OUT [F * 128] basis batch scratch
//   diagonalOnly   IN  non-zero: only the terms P(k,k) phi_k^2
void density_kernel(const ArchiveMolecule* molecule, const float* coordinates,
                    const int* pointCount, const float* x, const float* y, const float* z,
                    float* values, const int* basisCount, const float* density,
                    const BasisShell* shells, const float* exponents, const PrimitiveRow* rows,
                    const AtomShellRange* ranges, const int* coreOverride, const int* unused,
                    const float* radiusSq, const int32_t* atomicNumber, float* coreFlags,
                    float* workspace, const int* diagonalOnly);
