// Molecular-orbital values at points and the orbital phase rule.
#include "graphics/numerics/OrbitalKernels.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "graphics/numerics/BasisBatch.h"
#include "graphics/numerics/Blas.h"

// Orbital values are added to the points batch by batch: the basis is evaluated for the functions
// active in the batch, and each function's column, scaled by its coefficient, goes into the
// values. An orbital's overall sign is arbitrary, so normalize_mo_phases settles it in the
// coefficient matrix, from heavy-atom s coefficients first and the largest coefficient second. The
// two share no state; the phase rule shows in the values only if the matrix is normalized before
// mo_kernel reads it.
void mo_kernel(const ArchiveMolecule* molecule, const float* coordinates, const int* pointCount,
               const float* x, const float* y, const float* z, float* values,
               const int* basisCount, const int* orbital, const float* coefficients,
               const BasisShell* shells, const float* exponents, const PrimitiveRow* rows,
               const AtomShellRange* ranges, float* workspace) {
  const int n = *pointCount, nbf = *basisCount;
  if (n < 1) return;
  const float* column = coefficients + static_cast<size_t>(*orbital - 1) * nbf;
  std::vector<int> active(static_cast<size_t>(nbf));
  const int one = 1;
  for (int start = 0; start < n; start += kBatchSize) {
    const int count = std::min(kBatchSize, n - start);
    const int na = fill_active_basis_batch(molecule, coordinates, x, y, z, start, count, shells, exponents, rows,
                                           ranges, nbf, workspace, active.data());
    for (int k = 0; k < na; ++k) {
      saxpy_(&count, &column[active[static_cast<size_t>(k)]], workspace + static_cast<size_t>(k) * kBatchSize,
             &one, values + start, &one);
    }
  }
}

namespace {

constexpr float kPhaseThreshold = 0.00001f;
constexpr float kPhaseTieTolerance = 0.01f;

// -1 when the column must be flipped, +1 when it is decided positive, 0 when
// the s coefficients of the heavy atoms decide nothing.
int phase_from_heavy_atom_s(const float* c, int shellCount, const int32_t* atomicNumber,
                            const BasisShell* shells) {
  int slot = 0, lastTested = 0;
  for (int s = 0; s < shellCount; ++s) {
    const BasisShell& shell = shells[s];
    // lastTested limits the test to an atom's first s shell, which relies on the shells of one
    // atom standing together.
    if (shell.type == 0 && atomicNumber[shell.atom - 1] != 1 && shell.atom != lastTested) {
      const float v = c[slot];
      if (v <= -kPhaseThreshold) return -1;
      if (v >= kPhaseThreshold) return 1;
      lastTested = shell.atom;
    }
    // The slot moves on for shells that were not tested as well; otherwise c[slot] would belong to
    // another function.
    slot += shell_slot_count(shell);
  }
  return 0;
}

// -1 when the first coefficient within the tie tolerance of the largest
// magnitude is negative.
int phase_from_largest(const float* c, int basisCount) {
  float largest = -100000.0f;
  for (int k = 0; k < basisCount; ++k) largest = std::max(largest, std::fabs(c[k]));
  for (int k = 0; k < basisCount; ++k) {
    // Taking the first near-maximum keeps rounding from deciding between almost equal
    // coefficients: for 0.700 and -0.705 the first one wins and the sign is positive.
    if (std::fabs(largest - std::fabs(c[k])) <= kPhaseTieTolerance) return c[k] < 0 ? -1 : 1;
  }
  return 1;
}

}  // namespace

void normalize_mo_phases(const ArchiveMolecule*, const int* shellCount, const int* orbital_count,
                         const int* basisCount, const int32_t* atomicNumber,
                         const BasisShell* shells, float* coefficients) {
  const int nbf = *basisCount;
  const float minusOne = -1.0f;
  const int one = 1;
  for (int m = 0; m < *orbital_count; ++m) {
    float* c = coefficients + static_cast<size_t>(m) * nbf;
    int sign = phase_from_heavy_atom_s(c, *shellCount, atomicNumber, shells);
    if (sign == 0) sign = phase_from_largest(c, nbf);
    // The whole column changes sign, so the orbital's square is unaffected.
    if (sign < 0) sscal_(&nbf, &minusOne, c, &one);
  }
}
