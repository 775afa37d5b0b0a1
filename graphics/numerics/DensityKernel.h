// Electron density of a Gaussian-basis wave function at points, from a
// packed density matrix: rho(r) = sum_ij P(i,j) phi_i(r) phi_j(r).
#pragma once

#include <vector>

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

// A density matrix made ready for many calls: the full symmetric matrix
// and, when its rank is low (a wave function's density has the rank of its
// occupied orbitals), its eigenvectors and eigenvalues. With them a batch
// costs 128 x F x rank multiply-adds in place of 128 x F x F:
// rho = sum_k lambda_k (v_k . phi)^2.
struct PreparedDensity {
  int basisCount = 0;
  int diagonalOnly = 0;
  std::vector<float> diagonal;  // [F] P(k,k)
  std::vector<float> full;      // [F * F] column-major; empty for the diagonal form
  int rank = 0;                 // eigenvectors kept; 0: the full matrix is used
  std::vector<float> vectors;   // [F * rank] column-major
  std::vector<float> weights;   // [rank] eigenvalues
};

// Fills prepared from the packed matrix. False out of memory.
bool prepare_density(const float* density, int basisCount, int diagonalOnly, PreparedDensity* prepared);

// Working storage of density_kernel_prepared, one per concurrent caller,
// sized by size_density_scratch for the matrix it serves.
struct DensityScratch {
  std::vector<int> active;         // [F] functions of the packed basis rows
  std::vector<float> product;      // [128 * columns] Phi times the matrix or its vectors
  std::vector<float> activeBlock;  // [F * columns] the matrix or vectors of the active functions
};

// Sizes scratch for the prepared matrix. False out of memory.
bool size_density_scratch(const PreparedDensity& density, DensityScratch* scratch);

// density_kernel with a prepared matrix; reentrant (one workspace, one
// core-flag array and one scratch per concurrent call). Allocates nothing.
void density_kernel_prepared(const ArchiveMolecule* molecule, const float* coordinates, int pointCount,
                             const float* x, const float* y, const float* z, float* values,
                             const PreparedDensity& density, const BasisShell* shells,
                             const float* exponents, const PrimitiveRow* rows, const AtomShellRange* ranges,
                             int coreOverride, const float* radiusSq, const int32_t* atomicNumber,
                             float* coreFlags, float* workspace, DensityScratch* scratch);
