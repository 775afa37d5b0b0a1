// Cartesian density conversion and square-matrix products.
#include "graphics/numerics/CartesianDensity.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kBlock = 181;  // shared-index block of the transposed product

// Functions of a shell in the basis numbering, and in the Cartesian one.
int basis_count(const BasisShell& s) { return s.type <= 2 ? shell_slot_count(s) : 0; }
int cartesian_count(const BasisShell& s) {
  static const int kCount[3] = {1, 4, 6};
  return s.type >= 0 && s.type <= 2 ? kCount[s.type] : 0;
}

// X (basis functions of F x of G, 6 x 6) -> Y (Cartesian x Cartesian).
void transform_block(const BasisShell& F, const BasisShell& G, const float* X, float* Y) {
  const int n = 6;
  const float* U = d_transform_matrix();
  float T[36];
  std::memcpy(Y, X, sizeof T);
  if (G.type == 1 && G.variant != 0) {  // p: columns move to 2 ... 4
    for (int l = 0; l < 6; ++l) {
      for (int k = 3; k >= 1; --k) Y[k * 6 + l] = Y[(k - 1) * 6 + l];
      Y[l] = 0.0f;
    }
  } else if (G.type == 2 && G.variant != 0) {
    std::memcpy(T, Y, sizeof T);
    square_matrix_product(&n, Y, T, U);
  }
  if (F.type == 1 && F.variant != 0) {  // p: rows move to 2 ... 4
    for (int k = 0; k < 6; ++k) {
      for (int l = 3; l >= 1; --l) Y[k * 6 + l] = Y[k * 6 + l - 1];
      Y[k * 6] = 0.0f;
    }
  } else if (F.type == 2 && F.variant != 0) {
    std::memcpy(T, Y, sizeof T);
    square_matrix_product_blocked(&n, Y, U, T);
  }
}

}  // namespace

const float* d_transform_matrix() {
  static const float kU[36] = {
      // column xx, then yy, zz, xy, xz, yz; rows z2, x2-y2, xy, xz, yz, (none)
      -0.5f, 0.866025388f, 0, 0, 0, 0,   //
      -0.5f, -0.866025388f, 0, 0, 0, 0,  //
      1.0f, 0, 0, 0, 0, 0,               //
      0, 0, 1.0f, 0, 0, 0,               //
      0, 0, 0, 1.0f, 0, 0,               //
      0, 0, 0, 0, 1.0f, 0};
  return kU;
}

void elpot_shell_pairs_b(const int* shellCount, const BasisShell* shells, const int* size,
                         const int* pairIndex, const int* firstFunction, const float* density,
                         const int* cartesianSize, const int* cartesianIndex,
                         const int* cartesianFirst, float* cartesianDensity) {
  const int n = *size, c = *cartesianSize;
  float X[36], Y[36];
  for (int i = 0; i < *shellCount; ++i) {
    for (int j = i; j < *shellCount; ++j) {
      const bool swap = shells[j].type < shells[i].type;
      const int f = swap ? j : i, g = swap ? i : j;
      const BasisShell& F = shells[f];
      const BasisShell& G = shells[g];
      std::memset(X, 0, sizeof X);
      for (int k = 0; k < basis_count(G); ++k) {
        for (int l = 0; l < basis_count(F); ++l) {
          const int r = firstFunction[f] + l, s = firstFunction[g] + k;
          X[k * 6 + l] = density[pairIndex[static_cast<size_t>(s - 1) * n + (r - 1)] - 1];
        }
      }
      transform_block(F, G, X, Y);
      for (int b = 0; b < cartesian_count(G); ++b) {
        for (int a = 0; a < cartesian_count(F); ++a) {
          const int r = cartesianFirst[f] + a, s = cartesianFirst[g] + b;
          cartesianDensity[cartesianIndex[static_cast<size_t>(s - 1) * c + (r - 1)] - 1] =
              Y[b * 6 + a];
        }
      }
    }
  }
}

void square_matrix_product(const int* n, float* C, const float* A, const float* B) {
  const size_t m = static_cast<size_t>(*n);
  std::memset(C, 0, sizeof(float) * m * m);
  for (size_t i = 0; i < m; ++i) {
    float* ci = C + i * m;
    for (size_t j = 0; j < m; ++j) {
      const float b = B[i * m + j];
      const float* aj = A + j * m;
      for (size_t k = 0; k < m; ++k) ci[k] += aj[k] * b;
    }
  }
}

void square_matrix_product_blocked(const int* n, float* C, const float* A, const float* B) {
  const int m = *n;
  std::memset(C, 0, sizeof(float) * static_cast<size_t>(m) * m);
  // C(i, j) = sum_k A(k, i) B(k, j): dot products of columns, the shared
  // index cut into blocks that keep the working columns in cache
  for (int k0 = 0; k0 < m; k0 += kBlock) {
    const int k1 = std::min(m, k0 + kBlock);
    for (int j0 = 0; j0 < m; j0 += kBlock) {
      const int j1 = std::min(m, j0 + kBlock);
      for (int i0 = 0; i0 < m; i0 += kBlock) {
        const int i1 = std::min(m, i0 + kBlock);
        for (int j = j0; j < j1; ++j) {
          const float* bj = B + static_cast<size_t>(j) * m;
          for (int i = i0; i < i1; ++i) {
            const float* ai = A + static_cast<size_t>(i) * m;
            float sum = 0.0f;
            for (int k = k0; k < k1; ++k) sum += ai[k] * bj[k];
            C[static_cast<size_t>(j) * m + i] += sum;
          }
        }
      }
    }
  }
}
