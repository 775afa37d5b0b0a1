// The rotation that best superposes one point set on another in the least-
// squares sense (both sets centred on the same origin): Horn's unit
// quaternion, the eigenvector of the largest eigenvalue of a symmetric 4 x 4
// matrix built from the correlation of the two sets. Closed form, no
// iteration on the fit itself.
#pragma once

// r (3 x 3, column-major) minimises sum_i w_i |r p_i - q_i|^2 over proper
// rotations. p and q hold n points (x, y, z each); weight may be null (all
// 1). Returns the largest eigenvalue, sum_i w_i (p_i . r^T q_i), so that the
// least-squares residual is sum w (|p|^2 + |q|^2) - 2 x the value.
double bestRotation(int n, const double* p, const double* q, const double* weight, double* r);
// The same from the correlation s[3a + b] = sum_i w_i p_ia q_ib.
double rotationFromCorrelation(const double* s, double* r);
