// Real spherical harmonics Y_lm of unit direction vectors, and their angular
// gradients, for the numerical basis of density-functional archives.
//
// (l, m) conventions: m > 0 the cosine type, m < 0 the sine type, m = 0
// symmetric about z; l = 1: m 1 x, -1 y, 0 z; l = 2: m 0 3z^2-1, 1 xz,
// -1 yz, 2 x^2-y^2, -2 xy. No Condon-Shortley phase: every constant is
// positive. The formulas hold for unit vectors only.
#pragma once

// out[i] = Y_lm(ex[i], ey[i], ez[i]) for i < n; l = 0..4. For l = 0 any m
// gives the constant; |m| > l, l < 0, l > 4 or n <= 0 write nothing.
void ylm(int l, int m, const double* ex, const double* ey, const double* ez, double* out, int n);

// G = r times the Cartesian gradient of Y_lm(d/r), for l = 0..2:
// out[i] = G_x, out[n + i] = G_y, out[2n + i] = G_z (x G_x + y G_y + z G_z
// = 0). For l = 0 all 3n values are 0; |m| > l, l < 0, l > 2 or n <= 0
// write nothing.
void dylm(int l, int m, const double* ex, const double* ey, const double* ez, double* out, int n);
