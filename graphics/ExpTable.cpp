// Fills the exp(-x) table of the wave-function kernels.
#include "graphics/ExpTable.h"

#include <cmath>

float exp_table[kExpTableLast + 1];

void init_exp_table() {
  for (int k = 0; k < kExpTableLast; ++k) {
    // correctly rounded to single precision: the argument is formed exactly
    exp_table[k] = static_cast<float>(std::exp(-0.0001 * k));
  }
  exp_table[kExpTableLast] = 0.0f;
}

namespace {

// exp_table_lookup's three cases as selections: inside the table, one span
// beyond it (scaled by exp(-span)), and 0 from the cutoff on (a NaN too),
// where the argument becomes 0 so the reads stay in the table. Compiled
// with vectorisation and without floating-point traps (see CMakeLists.txt),
// so the loop takes several points at once.
__attribute__((always_inline)) inline void lookup_points(float alpha, const float* __restrict r2, int count,
                                                         float* __restrict out) {
  constexpr float kSpan = 14.9999f, kExpMinusSpan = 3.05932912e-07f;
  for (int p = 0; p < count; ++p) {
    const float x = alpha * r2[p];
    const bool near = x < kSpan, reached = x < kExpTableCutoff;
    const float shifted = x - (near ? 0.0f : kSpan);
    const float argument = reached ? shifted : 0.0f;
    const float scale = reached ? (near ? 1.0f : kExpMinusSpan) : 0.0f;
    const float t = argument * 10000.0f;
    const int i = static_cast<int>(t);
    out[p] = scale * (exp_table[i] + (t - static_cast<float>(i)) * (exp_table[i + 1] - exp_table[i]));
  }
}

// Eight points at a time where the processor has AVX2, four otherwise.
__attribute__((target("avx2"))) void lookup_points_avx2(float alpha, const float* r2, int count, float* out) {
  lookup_points(alpha, r2, count, out);
}

void lookup_points_plain(float alpha, const float* r2, int count, float* out) { lookup_points(alpha, r2, count, out); }

}  // namespace

void exp_table_lookup_batch(float alpha, const float* r2, int count, float* out) {
  // chosen on first use (not by an ifunc, which runs before the sanitizers
  // are ready)
  static void (*const version)(float, const float*, int, float*) =
      __builtin_cpu_supports("avx2") ? lookup_points_avx2 : lookup_points_plain;
  version(alpha, r2, count, out);
}
