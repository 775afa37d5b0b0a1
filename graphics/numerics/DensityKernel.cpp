// Electron density at points. The full contraction is done per batch as
// one matrix product, T = Phi * P (Phi the 128 x F basis batch, P the full
// symmetric matrix), followed by rho_p = sum_k Phi(p,k) T(p,k): the same sum
// as the pairwise form sum_{i>=j} f P(i,j) phi_i phi_j, at BLAS speed.
#include "graphics/numerics/DensityKernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "graphics/numerics/BasisBatch.h"
#include "graphics/numerics/Blas.h"

namespace {

// Full column-major F x F matrix from the packed lower triangle.
void unpack_symmetric(const float* packed, int n, float* full) {
  // The packed order is (0,0), (1,0), (1,1), (2,0) and so on, so element (r,c) with c <= r sits at
  // r(r+1)/2 + c; (2,1) is element 4.
  size_t index = 0;
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c <= r; ++c, ++index) {
      full[static_cast<size_t>(c) * n + r] = packed[index];
      full[static_cast<size_t>(r) * n + c] = packed[index];
    }
  }
}

// rho[p] = sum_ij phi_i(p) P(i,j) phi_j(p) over the packed rows of the
// batch (the functions that reach it; the others contribute exactly
// nothing): T = Phi_a * P_aa by one matrix product, then rho = sum_k Phi .* T.
void contract_full(const float* phi, const int* active, int na, int count, const float* full, int nbf,
                   float* activeP, float* product, float* rho) {
  // With every function active the full matrix is multiplied in place, which relies on active
  // listing the functions in slot order.
  const float* pa = full;
  int ldp = nbf;
  if (na < nbf) {  // the active block of P
    for (int i = 0; i < na; ++i) {
      // Gathers the rows and columns named by active into a dense na x na block, so its leading
      // dimension becomes na instead of nbf.
      const float* column = full + static_cast<size_t>(active[i]) * nbf;
      float* out = activeP + static_cast<size_t>(i) * na;
      for (int j = 0; j < na; ++j) out[j] = column[active[j]];
    }
    pa = activeP;
    ldp = na;
  }
  const float one = 1.0f, zero = 0.0f;
  // Phi and the product keep the row stride 128 even when count is smaller. Since beta is zero,
  // the product buffer needs no clearing before the call.
  const int ld = kBatchSize;
  sgemm_("N", "N", &count, &na, &na, &one, phi, &ld, pa, &ldp, &zero, product, &ld, 1, 1);
  for (int k = 0; k < na; ++k) {
    const float* f = phi + static_cast<size_t>(k) * kBatchSize;
    const float* t = product + static_cast<size_t>(k) * kBatchSize;
    // Adds to rho, so the caller has to zero it for each batch.
    for (int p = 0; p < count; ++p) rho[p] += f[p] * t[p];
  }
}

// rho[p] = sum_j w_j (sum_k phi_k(p) V(k,j))^2 over the packed rows:
// T = Phi_a * V_a by one matrix product.
void contract_factors(const float* phi, const int* active, int na, int count, const PreparedDensity& d,
                      float* activeV, float* product, float* rho) {
  // With P = sum_j w_j v_j v_j^T the quadratic form becomes a weighted sum of squares, and the
  // matrix product has rank columns instead of na. Weights may be negative, so they stay outside
  // the square.
  const int nbf = d.basisCount, r = d.rank;
  const float* va = d.vectors.data();
  int ldv = nbf;
  if (na < nbf) {
    for (int j = 0; j < r; ++j) {
      const float* column = d.vectors.data() + static_cast<size_t>(j) * nbf;
      float* out = activeV + static_cast<size_t>(j) * na;
      // Only the function index is reduced to the active set; all rank columns are kept.
      for (int i = 0; i < na; ++i) out[i] = column[active[i]];
    }
    va = activeV;
    ldv = na;
  }
  const float one = 1.0f, zero = 0.0f;
  const int ld = kBatchSize;
  sgemm_("N", "N", &count, &r, &na, &one, phi, &ld, va, &ldv, &zero, product, &ld, 1, 1);
  for (int j = 0; j < r; ++j) {
    const float w = d.weights[static_cast<size_t>(j)];
    const float* t = product + static_cast<size_t>(j) * kBatchSize;
    for (int p = 0; p < count; ++p) rho[p] += w * t[p] * t[p];
  }
}

// Eigenvectors of the full matrix whose eigenvalues are not negligible
// (above 1e-6 of the largest in magnitude), kept when they are fewer than
// 60% of the functions; otherwise rank stays 0 and the full matrix serves.
void factor_low_rank(PreparedDensity* d) {
  const int n = d->basisCount;
  if (n < 8) return;
  // The decomposition works on a double-precision copy because it overwrites its input, and
  // d->full must survive for the case where no factors are kept.
  std::vector<double> a(d->full.begin(), d->full.end()), w(static_cast<size_t>(n));
  int lwork = -1, liwork = -1, iquery = 0, info = 0;
  double query = 0;
  // Lengths of -1 make this call a size query only; the second call does the decomposition and
  // leaves the eigenvectors in the columns of a.
  dsyevd_("V", "L", &n, a.data(), &n, w.data(), &query, &lwork, &iquery, &liwork, &info, 1, 1);
  if (info != 0) return;
  lwork = static_cast<int>(query);
  liwork = iquery;
  std::vector<double> work(static_cast<size_t>(std::max(lwork, 1)));
  std::vector<int> iwork(static_cast<size_t>(std::max(liwork, 1)));
  dsyevd_("V", "L", &n, a.data(), &n, w.data(), work.data(), &lwork, iwork.data(), &liwork, &info, 1, 1);
  // A failed decomposition is not an error for the caller: rank is still 0 and the full matrix is
  // used.
  if (info != 0) return;
  double largest = 0;
  for (double v : w) largest = std::max(largest, std::fabs(v));
  std::vector<int> kept;
  for (int j = 0; j < n; ++j) {
    // The comparison is strict, so an all-zero matrix keeps nothing and falls back to the full
    // form.
    if (std::fabs(w[static_cast<size_t>(j)]) > 1e-6 * largest) kept.push_back(j);
  }
  // Integer form of the 60% limit: for n = 100, 59 kept vectors pass and 60 are rejected.
  if (kept.empty() || kept.size() * 10 >= static_cast<size_t>(n) * 6) return;
  d->rank = static_cast<int>(kept.size());
  d->vectors.resize(static_cast<size_t>(n) * kept.size());
  d->weights.resize(kept.size());
  for (size_t j = 0; j < kept.size(); ++j) {
    d->weights[j] = static_cast<float>(w[static_cast<size_t>(kept[j])]);
    for (int k = 0; k < n; ++k) {
      d->vectors[j * static_cast<size_t>(n) + static_cast<size_t>(k)] =
          static_cast<float>(a[static_cast<size_t>(kept[j]) * n + static_cast<size_t>(k)]);
    }
  }
}

}  // namespace

// Indexed by atomic number - 1. The zero entries for Z = 1 and 2 mark no point, since r^2 < 0
// cannot hold.
const float core_radius_sq_table[kCoreRadiusTableSize] = {
    0.0f, 0.0f, 0.006f, 0.006f, 0.01f, 0.02f, 0.02f, 0.02f, 0.02f, 0.02f,  // Z 1-10
    0.02f, 0.02f, 0.15f, 0.25f, 0.32f, 0.32f, 0.35f, 0.35f, 0.1f, 0.1f,  // Z 11-20
    0.1f, 0.1f, 0.09f, 0.08f, 0.07f, 0.06f, 0.05f, 0.05f, 0.05f, 0.05f,  // Z 21-30
    1.3f, 1.3f, 1.4f, 1.4f, 1.432f, 1.5f, 1.18f, 0.98f, 0.65f, 0.5f,  // Z 31-40
    0.48f, 0.48f, 0.39f, 0.49f, 0.4f, 0.4f, 0.4f, 0.4f, 2.48f, 2.44f,  // Z 41-50
    2.44f, 2.4f, 2.4f, 2.4f, 1.0f, 1.0f, 1.0f, 0.9f, 0.9f, 0.9f,  // Z 51-60
    0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.8f, 0.8f, 0.8f, 0.8f,  // Z 61-70
    0.8f, 0.8f, 0.7f, 0.7f, 0.63f, 0.63f, 0.63f, 0.6f, 0.5f, 0.7f,  // Z 71-80
    2.7f, 2.7f, 2.7f, 2.7f, 2.7f, 2.6f, 1.1f, 1.1f, 1.1f, 0.9f,  // Z 81-90
    0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f,  // Z 91-100
    0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f,  // Z 101-109
};

// Single-call form that prepares the matrix and allocates scratch each time. Callers evaluating
// the same density repeatedly save the eigendecomposition by calling prepare_density and
// size_density_scratch once, then density_kernel_prepared. Allocation failure, reported as false
// by those two, becomes std::bad_alloc here.
void density_kernel(const ArchiveMolecule* molecule, const float* coordinates,
                    const int* pointCount, const float* x, const float* y, const float* z,
                    float* values, const int* basisCount, const float* density,
                    const BasisShell* shells, const float* exponents, const PrimitiveRow* rows,
                    const AtomShellRange* ranges, const int* coreOverride, const int*,
                    const float* radiusSq, const int32_t* atomicNumber, float* coreFlags,
                    float* workspace, const int* diagonalOnly) {
  if (*pointCount < 1) return;
  PreparedDensity prepared;
  DensityScratch scratch;
  if (!prepare_density(density, *basisCount, *diagonalOnly, &prepared) || !size_density_scratch(prepared, &scratch))
    throw std::bad_alloc();
  density_kernel_prepared(molecule, coordinates, *pointCount, x, y, z, values, prepared, shells, exponents,
                          rows, ranges, *coreOverride, radiusSq, atomicNumber, coreFlags, workspace, &scratch);
}

// Converts the packed matrix into the form the contraction will use: the diagonal in each case,
// the full matrix unless only the diagonal is wanted, and low-rank factors where they pay off. The
// result does not refer to the packed input afterwards.
bool prepare_density(const float* density, int nbf, int diagonalOnly, PreparedDensity* d) {
  *d = PreparedDensity();
  d->basisCount = nbf;
  d->diagonalOnly = diagonalOnly != 0;
  try {
    d->diagonal.resize(static_cast<size_t>(nbf));
    // The diagonal element k lies at k(k+1)/2 + k = k(k+3)/2 of the packed triangle; k = 3 gives
    // 9.
    for (int k = 0; k < nbf; ++k) d->diagonal[static_cast<size_t>(k)] = density[static_cast<size_t>(k) * (k + 3) / 2];
    if (d->diagonalOnly || nbf == 0) return true;
    d->full.resize(static_cast<size_t>(nbf) * nbf);
    unpack_symmetric(density, nbf, d->full.data());
    factor_low_rank(d);
  } catch (const std::bad_alloc&) {
    *d = PreparedDensity();
    // The reset above discards partly filled arrays, including a rank that was set before its
    // vectors could be allocated.
    return false;
  }
  return true;
}

// Sizes the buffers for the worst case of all functions active, so the batch loop never has to
// grow them. The sizes depend on rank, so the scratch must be sized from the same prepared density
// it is used with.
bool size_density_scratch(const PreparedDensity& d, DensityScratch* scratch) {
  const size_t nbf = static_cast<size_t>(d.basisCount);
  // The product has one column per factor or, without factors, per function. With 100 functions
  // and rank 30 it takes 30 x 128 floats and the active block 100 x 30.
  const size_t columns = d.rank > 0 ? static_cast<size_t>(d.rank) : nbf;
  try {
    scratch->active.resize(nbf);
    if (!d.diagonalOnly) {
      scratch->product.resize(columns * kBatchSize);
      scratch->activeBlock.resize(nbf * columns);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Walks the points in batches, fills the packed basis rows, contracts them by the cheapest
// prepared form and adds the result to values. The prepared density is only read, while workspace,
// scratch and coreFlags are overwritten by each batch, so concurrent calls need their own.
void density_kernel_prepared(const ArchiveMolecule* molecule, const float* coordinates, int n,
                             const float* x, const float* y, const float* z, float* values,
                             const PreparedDensity& d, const BasisShell* shells, const float* exponents,
                             const PrimitiveRow* rows, const AtomShellRange* ranges, int coreOverride,
                             const float* radiusSq, const int32_t* atomicNumber, float* coreFlags,
                             float* workspace, DensityScratch* scratch) {
  const int nbf = d.basisCount;
  if (n < 1) return;
  CoreMarking marking{radiusSq, atomicNumber, coreFlags};
  // A null marking turns the core test off; the radius, atomic number and flag arrays are then not
  // used.
  const CoreMarking* core = coreOverride ? &marking : nullptr;
  int* active = scratch->active.data();
  float rho[kBatchSize];
  for (int start = 0; start < n; start += kBatchSize) {
    // 300 points run as batches of 128, 128 and 44.
    const int count = std::min(kBatchSize, n - start);
    // Flags are only ever raised while a batch is filled, so without this reset marks would carry
    // over from the previous batch.
    if (core) std::memset(coreFlags, 0, sizeof(float) * kBatchSize);
    const int na = fill_active_basis_batch(molecule, coordinates, x, y, z, start, count, shells, exponents, rows,
                                           ranges, nbf, workspace, active, core);
    std::fill(rho, rho + count, 0.0f);
    if (na == 0) {
      // no function reaches the batch: the density is zero there
    } else if (d.diagonalOnly) {
      for (int k = 0; k < na; ++k) {
        const float* phi = workspace + static_cast<size_t>(k) * kBatchSize;
        // Packed row k belongs to function active[k]; indexing the diagonal by k itself would pair
        // the wrong weight as soon as a shell is skipped.
        const float weight = d.diagonal[static_cast<size_t>(active[k])];
        for (int p = 0; p < count; ++p) rho[p] += weight * phi[p] * phi[p];
      }
    } else if (d.rank > 0) {
      contract_factors(workspace, active, na, count, d, scratch->activeBlock.data(), scratch->product.data(), rho);
    } else {
      contract_full(workspace, active, na, count, d.full.data(), nbf, scratch->activeBlock.data(),
                    scratch->product.data(), rho);
    }
    float* out = values + start;
    // Accumulates into values, so the caller decides the starting content, zero for a plain
    // density.
    for (int p = 0; p < count; ++p) out[p] += rho[p];
    // Runs after the sum and also when no function reaches the batch. A flagged point is set to
    // exactly 1, replacing whatever values held before the call as well.
    if (core) {
      for (int p = 0; p < count; ++p) {
        if (coreFlags[p] != 0.0f) out[p] = 1.0f;
      }
    }
  }
}
