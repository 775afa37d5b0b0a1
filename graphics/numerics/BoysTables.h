// The Boys function F_m(T) = integral_0^1 u^(2m) exp(-T u^2) du of the
// potential integrals: cubic spline tables of F_0 ... F_5 on T = k/40,
// k = 0 ... 801, built once per run, and the evaluation for a batch of
// arguments (the tables below T = 20, the asymptotic form from 20 on).
#pragma once

constexpr int kBoysNodeCount = 806;    // working nodes T_j = 0.025 (j - 2)
constexpr int kBoysEntryCount = 802;   // table entries per order, T = k / 40
constexpr int kBoysOrderCount = 6;     // orders 0 ... 5 (5 is never read)
constexpr float kBoysAsymptoticFrom = 20.0f;

// F_6 at the working nodes (generated, see BoysSeeds.cpp).
extern const float boys_seed_table[kBoysNodeCount];

// Order m at offset m * 802. On interval k the spline is
// value + t (linear + t (quadratic + t cubic)), t = 40 T - k in [0, 1);
// equivalently value + t difference - C_k t(t-1)(t-2) + C_(k+1) (t-1) t (t+1).
extern float boys_value_table[kBoysOrderCount * kBoysEntryCount];
extern float boys_difference_table[kBoysOrderCount * kBoysEntryCount];
extern float boys_curvature_table[kBoysOrderCount * kBoysEntryCount];
extern float boys_linear_table[kBoysOrderCount * kBoysEntryCount];
extern float boys_quadratic_table[kBoysOrderCount * kBoysEntryCount];
extern float boys_cubic_table[kBoysOrderCount * kBoysEntryCount];

// Fills every table above; once per run, before the first potential.
void init_boys_tables();

// Value, difference and curvature tables of nodeCount samples y at equal
// steps: entry b (b = 0 ... nodeCount - 5) belongs to sample b + 2.
// Nothing is written when nodeCount < 5.
void prepare_spline_table(const int* nodeCount, float* value, float* difference,
                          float* curvature, const float* y);

// Highest Boys order a shell-pair type needs (1 s-s ... 6 d-d; other types 0).
int boys_max_order(int pairType);

// F[m * nb + p] = F_m(T[p]) for p < nb and m = 0 ... boys_max_order(pairType).
//   scratch  OUT at least 7 nb floats
void boys_aux_table(const float* T, float* F, const int* pairType, const int* nb, float* scratch);
