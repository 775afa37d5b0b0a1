// The table of exp(-x) by which the wave-function kernels evaluate Gaussian
// primitives: one lookup per primitive and point instead of an exponential.
#pragma once

constexpr int kExpTableLast = 150000;      // entry 150000 is 0
constexpr float kExpTableStep = 0.0001f;   // argument step between entries

// exp_table[k] = exp(-k * 0.0001) for k < 150000; exp_table[150000] = 0.
extern float exp_table[kExpTableLast + 1];

// Fills exp_table; called once per run before any kernel.
void init_exp_table();

// exp(-x) for x >= 0 as the kernels read it: the entry at
// trunc(min((x + 0.000049) * 10000, 150000)). Every x from about 15 on gives 0.
inline float exp_table_lookup(float x) {
  float t = (x + 0.000049f) * 10000.0f;
  if (!(t < 150000.0f)) t = 150000.0f;  // also a NaN argument
  return exp_table[static_cast<int>(t)];
}
