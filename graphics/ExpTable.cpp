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

// Compiled with vectorisation and without floating-point traps (see
// CMakeLists.txt), so the loop runs several points at a time; the AVX2
// version reads the table four or eight points at a time.
__attribute__((target_clones("avx2", "default"))) void exp_table_lookup_batch(float alpha, const float* __restrict r2,
                                                                              int count, float* __restrict out) {
  constexpr float kSpan = 14.9999f, kExpMinusSpan = 3.05932912e-07f;
  for (int p = 0; p < count; ++p) {
    // exp_table_lookup's three cases as selections: inside the table, one
    // span beyond it (scaled by exp(-span)), and 0 from the cutoff on (a
    // NaN too), where the argument becomes 0 so the reads stay in the table.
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
