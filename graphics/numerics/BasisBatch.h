// The frame shared by the Gaussian-shell point kernels: points go in
// batches of at most 128, and for each batch the value of every basis
// function at every point is accumulated into the caller's workspace.
//
// Slot order (the row order of orbital columns and density matrices): atoms
// in turn; each atom's shells in archive order; within a shell
//   s                     s
//   combined s+p          s, x, y, z
//   p                     x, y, z
//   Cartesian d           xx, yy, zz, xy, xz, yz   (the last three times sqrt 3)
//   spherical d           (3zz - rr)/2, (xx - yy) sqrt(3)/2, xy, xz, yz
//                         (the last three times sqrt 3)
// Each function is the contracted radial part sum_q c_q exp(-a_q r^2), with
// the coefficient column of its angular type, times its angular factor, so
// every slot holds a unit-normalised function when the coefficients carry
// the normalisation of x^l.
//
// Workspace layout ("basis batch"): basisCount rows of 128 floats; slot k
// (1-based) at point p of the batch is element (k - 1) * 128 + p. Rows keep
// the stride 128 when the last batch is shorter; their tail stays zero.
#pragma once

#include <cstdint>
#include <cstring>

#include "graphics/ArchiveMolecule.h"

constexpr int kBatchSize = 128;

// Optional core-region marking of the density kernel: while an atom's
// displacements are formed, points with r^2 < radiusSq[Z - 1] get flag 1.0.
struct CoreMarking {
  const float* radiusSq;     // squared core radius by atomic number - 1, bohr^2
  const int32_t* atomicNumber;  // per atom
  float* flags;              // kBatchSize flags of the batch
};

// The smallest of count >= 1 squared distances, passing over NaN. The
// values are compared as unsigned bit patterns, which order non-negative
// floats as their values do, so the loop runs several points at once.
inline float smallest_square(const float* r2, int count) {
  uint32_t least = 0xffffffffu;
  for (int p = 0; p < count; ++p) {
    uint32_t bits;
    std::memcpy(&bits, r2 + p, sizeof bits);
    least = bits < least ? bits : least;
  }
  float value;
  std::memcpy(&value, &least, sizeof value);
  return value;
}

// Sets basis row k at batch point p to basis function k at point start + p,
// for p < count (count <= kBatchSize). Allocates nothing.
void fill_basis_batch(const ArchiveMolecule* molecule, const float* coordinates, const float* x,
                      const float* y, const float* z, int start, int count,
                      const BasisShell* shells, const float* exponents, const PrimitiveRow* rows,
                      const AtomShellRange* ranges, int basisCount, float* basisBatch,
                      const CoreMarking* core = nullptr);

// The rows of fill_basis_batch that can be non-zero, packed: only the shells
// with a primitive inside the exponential table's reach at some point of
// the batch get rows, one after another (the others are exactly zero at
// every point and are neither written nor cleared). active[r] (0-based) is
// the function of packed row r; returns the number of rows. Allocates
// nothing.
int fill_active_basis_batch(const ArchiveMolecule* molecule, const float* coordinates, const float* x,
                            const float* y, const float* z, int start, int count, const BasisShell* shells,
                            const float* exponents, const PrimitiveRow* rows, const AtomShellRange* ranges,
                            int basisCount, float* basisBatch, int* active, const CoreMarking* core = nullptr);
