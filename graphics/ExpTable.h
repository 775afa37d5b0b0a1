// The table of exp(-x) by which the wave-function kernels evaluate Gaussian
// primitives: one lookup per primitive and point instead of an exponential.
#pragma once

constexpr int kExpTableLast = 150000;      // entry 150000 is 0
constexpr float kExpTableStep = 0.0001f;   // argument step between entries
constexpr float kExpTableCutoff = 29.9998f;  // exp_table_lookup gives 0 from here on

// exp_table[k] = exp(-k * 0.0001) for k < 150000; exp_table[150000] = 0.
extern float exp_table[kExpTableLast + 1];

// Fills exp_table; called once per run before any kernel.
void init_exp_table();

// exp(-x) for 0 <= x < 14.9999 by linear interpolation between the two
// entries around x: exact to about 1e-9 relative, where the entry nearest to
// x alone is off by up to 5e-5.
inline float exp_table_interpolate(float x) {
  const float t = x * 10000.0f;
  const int i = static_cast<int>(t);
  return exp_table[i] + (t - static_cast<float>(i)) * (exp_table[i + 1] - exp_table[i]);
}

// exp(-x) for x >= 0 as the kernels read it, to single precision out to
// x = 29.9998 (exp(-14.9999) times the value at x - 14.9999 beyond the
// table); 0 from there on (exp(-30) ~ 1e-13) and for a NaN argument. Cutting
// at 15 instead leaves errors of up to 1e-5 in high virtual orbitals far
// from the nuclei.
inline float exp_table_lookup(float x) {
  constexpr float kSpan = 14.9999f, kExpMinusSpan = 3.05932912e-07f;
  if (x < kSpan) return exp_table_interpolate(x);
  if (x < kExpTableCutoff) return kExpMinusSpan * exp_table_interpolate(x - kSpan);
  return 0.0f;
}

// out[p] = exp_table_lookup(alpha * r2[p]) for p < count (out and r2 do not
// overlap), the same values bit for bit, computed without branches so that
// several points go at once (eight where the processor has AVX2, picked on
// first use).
void exp_table_lookup_batch(float alpha, const float* r2, int count, float* out);
