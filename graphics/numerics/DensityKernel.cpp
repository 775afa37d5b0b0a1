// Electron density at points. The full contraction is done per batch as
// one matrix product, T = Phi * P (Phi the 128 x F basis batch, P the full
// symmetric matrix), followed by rho_p = sum_k Phi(p,k) T(p,k): the same sum
// as the pairwise form sum_{i>=j} f P(i,j) phi_i phi_j, at BLAS speed.
#include "graphics/numerics/DensityKernel.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/numerics/BasisBatch.h"
#include "graphics/numerics/Blas.h"

namespace {

// Full column-major F x F matrix from the packed lower triangle.
void unpack_symmetric(const float* packed, int n, float* full) {
  size_t index = 0;
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c <= r; ++c, ++index) {
      full[static_cast<size_t>(c) * n + r] = packed[index];
      full[static_cast<size_t>(r) * n + c] = packed[index];
    }
  }
}

// rho[p] = sum_ij phi_i(p) P(i,j) phi_j(p) over the functions that are not
// zero throughout the batch (those far from every point contribute exactly
// nothing): T = Phi_a * P_aa by one matrix product, then rho = sum_k Phi .* T.
void contract_full(const float* phi, int nbf, int count, const float* full,
                   std::vector<int>* active, std::vector<float>* packedPhi,
                   std::vector<float>* activeP, float* product, float* rho) {
  active->clear();
  for (int k = 0; k < nbf; ++k) {
    const float* row = phi + static_cast<size_t>(k) * kBatchSize;
    for (int p = 0; p < count; ++p) {
      if (row[p] != 0.0f) {
        active->push_back(k);
        break;
      }
    }
  }
  const int na = static_cast<int>(active->size());
  if (na == 0) return;
  const float* a = phi;
  const float* pa = full;
  int ldp = nbf;
  if (na < nbf) {  // gather the active rows of Phi and the active block of P
    for (int i = 0; i < na; ++i) {
      std::memcpy(packedPhi->data() + static_cast<size_t>(i) * kBatchSize,
                  phi + static_cast<size_t>((*active)[i]) * kBatchSize, sizeof(float) * count);
      const float* column = full + static_cast<size_t>((*active)[i]) * nbf;
      float* out = activeP->data() + static_cast<size_t>(i) * na;
      for (int j = 0; j < na; ++j) out[j] = column[(*active)[j]];
    }
    a = packedPhi->data();
    pa = activeP->data();
    ldp = na;
  }
  const float one = 1.0f, zero = 0.0f;
  const int ld = kBatchSize;
  sgemm_("N", "N", &count, &na, &na, &one, a, &ld, pa, &ldp, &zero, product, &ld, 1, 1);
  for (int k = 0; k < na; ++k) {
    const float* f = a + static_cast<size_t>(k) * kBatchSize;
    const float* t = product + static_cast<size_t>(k) * kBatchSize;
    for (int p = 0; p < count; ++p) rho[p] += f[p] * t[p];
  }
}

}  // namespace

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

void density_kernel(const ArchiveMolecule* molecule, const float* coordinates,
                    const int* pointCount, const float* x, const float* y, const float* z,
                    float* values, const int* basisCount, const float* density,
                    const BasisShell* shells, const float* exponents, const PrimitiveRow* rows,
                    const AtomShellRange* ranges, const int* coreOverride, const int*,
                    const float* radiusSq, const int32_t* atomicNumber, float* coreFlags,
                    float* workspace, const int* diagonalOnly) {
  const int n = *pointCount, nbf = *basisCount;
  if (n < 1) return;
  const bool diagonal = *diagonalOnly != 0;
  CoreMarking marking{radiusSq, atomicNumber, coreFlags};
  const CoreMarking* core = *coreOverride ? &marking : nullptr;

  std::vector<float> full, product, packedPhi, activeP;
  std::vector<int> active;
  std::vector<float> diag(nbf);
  for (int k = 0; k < nbf; ++k) diag[k] = density[static_cast<size_t>(k) * (k + 3) / 2];
  if (!diagonal) {
    full.resize(static_cast<size_t>(nbf) * nbf);
    product.resize(static_cast<size_t>(nbf) * kBatchSize);
    packedPhi.resize(static_cast<size_t>(nbf) * kBatchSize);
    activeP.resize(static_cast<size_t>(nbf) * nbf);
    active.reserve(nbf);
    unpack_symmetric(density, nbf, full.data());
  }

  float rho[kBatchSize];
  for (int start = 0; start < n; start += kBatchSize) {
    const int count = std::min(kBatchSize, n - start);
    if (core) std::memset(coreFlags, 0, sizeof(float) * kBatchSize);
    fill_basis_batch(molecule, coordinates, x, y, z, start, count, shells, exponents, rows,
                     ranges, nbf, workspace, core);
    std::fill(rho, rho + count, 0.0f);
    if (diagonal) {
      for (int k = 0; k < nbf; ++k) {
        const float* phi = workspace + static_cast<size_t>(k) * kBatchSize;
        for (int p = 0; p < count; ++p) rho[p] += diag[k] * phi[p] * phi[p];
      }
    } else {
      contract_full(workspace, nbf, count, full.data(), &active, &packedPhi, &activeP,
                    product.data(), rho);
    }
    float* out = values + start;
    for (int p = 0; p < count; ++p) out[p] += rho[p];
    if (core) {
      for (int p = 0; p < count; ++p) {
        if (coreFlags[p] != 0.0f) out[p] = 1.0f;
      }
    }
  }
}
