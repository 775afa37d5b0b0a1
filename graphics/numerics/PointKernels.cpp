// Point-charge potential, its gradient, and grid values at points.
#include "graphics/numerics/PointKernels.h"

#include <algorithm>
#include <cmath>

// Sums over charges are accumulated for each point on top of what the output arrays already hold,
// and only then converted to kcal/mol, so earlier contents are scaled along. Both charge kernels
// pass distances through floored_distance to stay finite at a charge. lipophilicity_kernel works
// separately: it finds the cell of one point with cell_of and averages the cell's corner values.
void point_charge_potential(const int* chargeCount, const float* positions, const float* charges,
                            const int32_t*, const float* scale, const int* pointCount,
                            const float* x, const float* y, const float* z, float* out) {
  const int c = *chargeCount, n = *pointCount;
  for (int i = 0; i < n; ++i) {
    float a = out[i];
    for (int j = 0; j < c; ++j) {
      const float dx = positions[3 * j] - x[i], dy = positions[3 * j + 1] - y[i],
                  dz = positions[3 * j + 2] - z[i];
      const float r = std::sqrt(dx * dx + dy * dy + dz * dz);
      a += charges[j] * *scale / floored_distance(r);
    }
    out[i] = a;
  }
  for (int i = 0; i < n; ++i) out[i] *= kHartreeToKcal;
}

void elpot_gradient_kernel(const ArchiveMolecule* molecule, const float* positions,
                           const float* charges, const float* scale, const int* pointCount,
                           const float* x, const float* y, const float* z, float* gx, float* gy,
                           float* gz, float* v) {
  const int c = molecule->atomCount, n = *pointCount;
  for (int i = 0; i < n; ++i) {
    float sx = 0.0f, sy = 0.0f, sz = 0.0f, sv = 0.0f;
    for (int j = 0; j < c; ++j) {
      // The vector runs from the point to the charge, so q d / r^3 is the gradient of q / r
      // itself, not its negative.
      const float dx = positions[3 * j] - x[i], dy = positions[3 * j + 1] - y[i],
                  dz = positions[3 * j + 2] - z[i];
      // Only r is floored, not the components: exactly on a charge the gradient term is zero,
      // while the potential term is t / 4e-5.
      const float r = floored_distance(std::sqrt(dx * dx + dy * dy + dz * dz));
      const float t = charges[j] * *scale;
      const float over3 = t / (r * r * r);
      sx += over3 * dx;
      sy += over3 * dy;
      sz += over3 * dz;
      sv += t / r;
    }
    gx[i] += sx;
    gy[i] += sy;
    gz[i] += sz;
    v[i] += sv;
  }
  for (int i = 0; i < n; ++i) {
    const float length = std::sqrt(gx[i] * gx[i] + gy[i] * gy[i] + gz[i] * gz[i]);
    const float inverse = length > 0.0f ? 1.0f / length : 0.0f;
    gx[i] *= inverse;
    gy[i] *= inverse;
    gz[i] *= inverse;
    // Until here v held the potential, and only its sign survives. A potential of exactly zero
    // leaves the length positive.
    v[i] = v[i] > 0.0f ? -(kHartreeToKcal * length) : kHartreeToKcal * length;
  }
}

namespace {

// 0-based index of the lower node of the cell holding t: the largest m with
// axis[m] <= t <= axis[m + 1]; past either end, the end cell.
int cell_of(const float* axis, int count, float t) {
  if (count < 2) return 0;
  // Searching downwards settles shared nodes: on the axis 0, 1, 2 the value 1 gives cell 1, not
  // cell 0.
  for (int m = count - 2; m >= 0; --m) {
    if (axis[m] <= t && t <= axis[m + 1]) return m;
  }
  return t > axis[count - 1] ? count - 2 : 0;
}

}  // namespace

void lipophilicity_kernel(const float* x, const float* y, const float* z,
                          const float* nodeValues, float* out, const float* axisX,
                          const float* axisY, const float* axisZ, const int* nx, const int* ny,
                          const int* nz) {
  const int i = cell_of(axisX, *nx, *x), j = cell_of(axisY, *ny, *y), k = cell_of(axisZ, *nz, *z);
  // On an axis with a single node the upper corner falls back on the lower one. Corners then
  // repeat equally often, which leaves the weighted mean unchanged.
  const int iHigh = std::min(i + 1, *nx - 1), jHigh = std::min(j + 1, *ny - 1),
            kHigh = std::min(k + 1, *nz - 1);
  float distance[8], value[8];
  int corner = 0;
  for (int kk : {k, kHigh}) {
    for (int jj : {j, jHigh}) {
      for (int ii : {i, iHigh}) {
        const float dx = axisX[ii] - *x, dy = axisY[jj] - *y, dz = axisZ[kk] - *z;
        distance[corner] = dx * dx + dy * dy + dz * dz;
        value[corner] = nodeValues[ii + static_cast<size_t>(jj) * *nx +
                                   static_cast<size_t>(kk) * *nx * *ny];
        ++corner;
      }
    }
  }
  float nearest = 100000.0f;
  for (int c = 0; c < 8; ++c) {
    // This exit must precede the weights, which divide by the distance.
    if (distance[c] == 0.0f) {  // on a node: its own value
      *out = value[c];
      return;
    }
    nearest = std::min(nearest, distance[c]);
  }
  float sum = 0.0f, weights = 0.0f;
  for (int c = 0; c < 8; ++c) {
    // Scaling by the nearest squared distance cancels in the mean but keeps the weights moderate.
    // In a unit cell with the point at (0.25, 0, 0), the nearest corner weighs 1 and the next
    // along x 0.0625 / 0.5625 = 1/9.
    const float w = nearest / distance[c];
    sum += w * value[c];
    weights += w;
  }
  *out = sum * (1.0f / weights);
}
