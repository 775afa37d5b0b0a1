// Local correlation and Petke similarity of two grids.
//
// The correlation sums are formed in double precision from values less
// their box mean: the same coefficient in exact arithmetic as
// (n Sab - Sa Sb) / sqrt((n Saa - Sa^2)(n Sbb - Sb^2)), whose single-precision
// differences cancel into spurious +-1 on fine smooth grids.
#include "graphics/numerics/GridComparison.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

struct Grid {
  int nx, ny, nz;
  size_t at(int i, int j, int k) const {
    return static_cast<size_t>(i) + static_cast<size_t>(j) * nx +
           static_cast<size_t>(k) * nx * ny;
  }
};

// Correlation over the box of (i, j, k), 0-based, clipped to the grid.
float box_correlation(const Grid& g, const float* a, const float* b, int i, int j, int k) {
  const int i0 = std::max(i - 1, 0), i1 = std::min(i + 1, g.nx - 1);
  const int j0 = std::max(j - 1, 0), j1 = std::min(j + 1, g.ny - 1);
  const int k0 = std::max(k - 1, 0), k1 = std::min(k + 1, g.nz - 1);
  double sa = 0, sb = 0;
  int n = 0;
  for (int kk = k0; kk <= k1; ++kk) {
    for (int jj = j0; jj <= j1; ++jj) {
      for (int ii = i0; ii <= i1; ++ii) {
        sa += a[g.at(ii, jj, kk)];
        sb += b[g.at(ii, jj, kk)];
        ++n;
      }
    }
  }
  const double ma = sa / n, mb = sb / n;
  double saa = 0, sbb = 0, sab = 0;
  for (int kk = k0; kk <= k1; ++kk) {
    for (int jj = j0; jj <= j1; ++jj) {
      for (int ii = i0; ii <= i1; ++ii) {
        const double da = a[g.at(ii, jj, kk)] - ma, db = b[g.at(ii, jj, kk)] - mb;
        saa += da * da;
        sbb += db * db;
        sab += da * db;
      }
    }
  }
  const double d2 = saa * sbb;
  if (!(d2 > 0)) return -1.0f;
  return static_cast<float>(std::clamp(sab / std::sqrt(d2), -1.0, 1.0));
}

}  // namespace

void local_correlation_sums(const int* nx, const int* ny, const int* nz, const float* a,
                            const float* b, float* r, const int* faceAxis, const int* faceIndex) {
  const Grid g{*nx, *ny, *nz};
  const int f = *faceIndex - 1;
  switch (*faceAxis) {
    case 1:
      for (int k = 0; k < g.nz; ++k)
        for (int j = 0; j < g.ny; ++j) r[g.at(f, j, k)] = box_correlation(g, a, b, f, j, k);
      break;
    case 2:
      for (int k = 0; k < g.nz; ++k)
        for (int i = 0; i < g.nx; ++i) r[g.at(i, f, k)] = box_correlation(g, a, b, i, f, k);
      break;
    case 3:
      for (int j = 0; j < g.ny; ++j)
        for (int i = 0; i < g.nx; ++i) r[g.at(i, j, f)] = box_correlation(g, a, b, i, j, f);
      break;
    default:
      break;
  }
}

void local_correlation_kernel(const int* nx, const int* ny, const int* nz, const float* a,
                              const float* b, float* r) {
  const Grid g{*nx, *ny, *nz};
  for (int k = 1; k < g.nz - 1; ++k)
    for (int j = 1; j < g.ny - 1; ++j)
      for (int i = 1; i < g.nx - 1; ++i) r[g.at(i, j, k)] = box_correlation(g, a, b, i, j, k);
  const int faces[6][2] = {{1, 1}, {1, g.nx}, {2, 1}, {2, g.ny}, {3, 1}, {3, g.nz}};
  for (const auto& face : faces) local_correlation_sums(nx, ny, nz, a, b, r, &face[0], &face[1]);
}

void petke_similarity_kernel(const int* n, const float* a, const float* b, float* r) {
  for (int t = 0; t < *n; ++t) r[t] = (a[t] * b[t]) / std::max(a[t] * a[t], b[t] * b[t]);
}
