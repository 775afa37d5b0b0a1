/*
 * Accumulates the weighted correlation of two point sets, then turns it into a symmetric 4 x 4
 * matrix whose leading eigenvector, read as a quaternion, is expanded into the rotation; the
 * second stage can also be entered directly with a ready correlation.
 */
#include "geometry/BestRotation.h"

#include "geometry/PointGroup.h"  // jacobi_

double bestRotation(int n, const double* p, const double* q, const double* weight, double* r) {
  // Correlation s[3a + b] = sum w p_a q_b.
  double s[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < n; ++i) {
    const double w = weight ? weight[i] : 1.0;
    const double* a = p + 3 * i;
    const double* b = q + 3 * i;
    for (int u = 0; u < 3; ++u)
      for (int v = 0; v < 3; ++v) s[3 * u + v] += w * a[u] * b[v];
  }
  return rotationFromCorrelation(s, r);
}

double rotationFromCorrelation(const double* s, double* r) {
  const double xx = s[0], xy = s[1], xz = s[2], yx = s[3], yy = s[4], yz = s[5], zx = s[6], zy = s[7], zz = s[8];
  // Lower triangle of Horn's matrix, column-major.
  double m[16] = {xx + yy + zz, yz - zy,       zx - xz,        xy - yx,  //
                  0,            xx - yy - zz,  xy + yx,        zx + xz,  //
                  0,            0,             -xx + yy - zz,  yz + zy,  //
                  0,            0,             0,              -xx - yy + zz};
  double eig[4], v[16];
  const int four = 4, mode = 0;
  jacobi_(&four, m, eig, v, &four, &four, &mode);
  int top = 0;
  for (int k = 1; k < 4; ++k)
    if (eig[k] > eig[top]) top = k;
  // Column top of v is the quaternion, scalar part first. For p equal to q and spread in three
  // dimensions, only the scalar part is non-zero and r becomes the identity.
  const double* e = v + 4 * top;
  const double q0 = e[0], q1 = e[1], q2 = e[2], q3 = e[3];
  const double norm = q0 * q0 + q1 * q1 + q2 * q2 + q3 * q3;
  // Dividing by the squared length makes the eigenvector's sign and scale irrelevant; a zero
  // vector gives an all-zero r, not a division by zero.
  const double f = norm > 0.0 ? 1.0 / norm : 1.0;
  r[0] = f * (q0 * q0 + q1 * q1 - q2 * q2 - q3 * q3);
  r[1] = f * 2.0 * (q1 * q2 + q0 * q3);
  r[2] = f * 2.0 * (q1 * q3 - q0 * q2);
  r[3] = f * 2.0 * (q1 * q2 - q0 * q3);
  r[4] = f * (q0 * q0 - q1 * q1 + q2 * q2 - q3 * q3);
  r[5] = f * 2.0 * (q2 * q3 + q0 * q1);
  r[6] = f * 2.0 * (q1 * q3 + q0 * q2);
  r[7] = f * 2.0 * (q2 * q3 - q0 * q1);
  r[8] = f * (q0 * q0 - q1 * q1 - q2 * q2 + q3 * q3);
  return eig[top];
}
