// Boys-function spline tables and their evaluation.
#include "graphics/numerics/BoysTables.h"

#include <cmath>
#include <cstring>

// Turns one row of F_6 samples into spline tables for six orders and evaluates batches of
// arguments from them. init_boys_tables steps a single work row down through the orders, sends
// each row through prepare_spline_table and rewrites the result as polynomial coefficients.
// boys_aux_table reads only the value, linear, quadratic and cubic tables. All tables are shared
// globals that start as zero, so an evaluation before init_boys_tables returns zeros below T = 20.
float boys_value_table[kBoysOrderCount * kBoysEntryCount];
float boys_difference_table[kBoysOrderCount * kBoysEntryCount];
float boys_curvature_table[kBoysOrderCount * kBoysEntryCount];
float boys_linear_table[kBoysOrderCount * kBoysEntryCount];
float boys_quadratic_table[kBoysOrderCount * kBoysEntryCount];
float boys_cubic_table[kBoysOrderCount * kBoysEntryCount];

void prepare_spline_table(const int* nodeCount, float* value, float* difference,
                          float* curvature, const float* y) {
  // Two extra samples on each side feed the fourth difference, so 806 nodes give 802 entries.
  for (int b = 0; b + 4 < *nodeCount; ++b) {
    value[b] = y[b + 2];
    difference[b] = y[b + 3] - y[b + 2];
    const float second = y[b + 3] - 2.0f * y[b + 2] + y[b + 1];
    const float fourth = y[b + 4] - 4.0f * y[b + 3] + 6.0f * y[b + 2] - 4.0f * y[b + 1] + y[b];
    // Part of the fourth difference is folded into the second, so evaluation needs one curvature
    // per interval end; the 6 is the denominator of the cubic weights.
    curvature[b] = (second - 0.18393f * fourth) / 6.0f;
  }
}

void init_boys_tables() {
  float work[kBoysNodeCount];
  std::memcpy(work, boys_seed_table, sizeof work);
  const int nodes = kBoysNodeCount;
  // downward recursion F_m = (2T F_(m+1) + exp(-T)) / (2m + 1), stable for all T
  for (int m = kBoysOrderCount - 1; m >= 0; --m) {
    for (int j = 0; j < kBoysNodeCount; ++j) {
      const float t = 0.025f * static_cast<float>(j - 2);
      // On entry work[j] holds F_(m+1), on exit F_m, so the orders must run downward without a
      // gap.
      work[j] = (2.0f * t * work[j] + std::exp(-t)) / static_cast<float>(2 * m + 1);
    }
    const int offset = m * kBoysEntryCount;
    prepare_spline_table(&nodes, boys_value_table + offset, boys_difference_table + offset,
                         boys_curvature_table + offset, work);
    // The last entry has no right neighbour and keeps zero coefficients; lookups stay below T = 20
    // and reach k = 799 at most.
    for (int k = 0; k + 1 < kBoysEntryCount; ++k) {
      const float c0 = boys_curvature_table[offset + k], c1 = boys_curvature_table[offset + k + 1];
      // Collects the powers of t from the two curvature terms; at t = 1 the three coefficients add
      // up to the difference, so neighbouring intervals join.
      boys_linear_table[offset + k] = boys_difference_table[offset + k] - 2.0f * c0 - c1;
      boys_quadratic_table[offset + k] = 3.0f * c0;
      boys_cubic_table[offset + k] = c1 - c0;
    }
  }
}

int boys_max_order(int pairType) {
  switch (pairType) {
    case 2: return 1;
    case 3:
    case 4: return 2;
    case 5: return 3;
    case 6: return 4;
    default: return 0;
  }
}

void boys_aux_table(const float* T, float* F, const int* pairType, const int* nb, float* scratch) {
  const int n = *nb, top = boys_max_order(*pairType);
  float* interval = scratch;       // table interval k (exact in a float), -1 from T = 20 on
  float* fraction = scratch + n;   // t = 40 T - k
  float* inverse = scratch + 2 * n;  // (pi/4) / T of the asymptotic points
  for (int p = 0; p < n; ++p) {
    // T = 1.01 gives u = 40.4, hence k = 40 and t = 0.4. A NaN fails this comparison, takes the
    // asymptotic branch and comes out as NaN.
    if (T[p] < kBoysAsymptoticFrom) {
      const float u = 40.0f * T[p];
      const float k = std::floor(u);
      interval[p] = k;
      fraction[p] = u - k;
    } else {
      interval[p] = -1.0f;
      inverse[p] = 0.78539816f / T[p];
    }
  }
  // Orders must ascend, because the asymptotic branch builds F_m from the F_(m-1) already written
  // to F.
  for (int m = 0; m <= top; ++m) {
    const float* v = boys_value_table + m * kBoysEntryCount;
    const float* l = boys_linear_table + m * kBoysEntryCount;
    const float* q = boys_quadratic_table + m * kBoysEntryCount;
    const float* c = boys_cubic_table + m * kBoysEntryCount;
    float* out = F + m * n;
    for (int p = 0; p < n; ++p) {
      if (interval[p] >= 0.0f) {
        const int k = static_cast<int>(interval[p]);
        const float t = fraction[p];
        out[p] = v[k] + t * (l[k] + t * (q[k] + t * c[k]));
      } else if (m == 0) {
        out[p] = std::sqrt(inverse[p]);  // (1/2) sqrt(pi / T)
      } else {
        // F_m = F_(m-1) (2m - 1) / (2T) = F_(m-1) x 2(2m - 1) / pi
        out[p] = F[(m - 1) * n + p] * inverse[p] * (2.0f * (2 * m - 1) / 3.14159265f);
      }
    }
  }
}
