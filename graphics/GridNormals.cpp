// Normals estimated from grids; see GridNormals.h.
#include "graphics/GridNormals.h"

#include "graphics/GraphicObject.h"
#include "graphics/GraphicsRequest.h"
#include "graphics/NoValue.h"

#include <cmath>
#include <new>
#include <vector>

namespace {

// One gradient component at a node: central where both neighbours are
// finite, one-sided beside a missing or non-finite one; 0 along an axis of a
// single line, where the grid cannot vary.
float derivative(float v, const float* lower, const float* upper, float step) {
  if (!lower && !upper) return 0.0f;
  const bool hasUpper = upper && !graphics_non_finite(*upper);
  const bool hasLower = lower && !graphics_non_finite(*lower);
  // The axis has neighbours but none is usable, so the slope is unknown and gets the no-value
  // marker, unlike the zero of a single-line axis.
  if (!hasUpper && !hasLower) return graphics_no_value();
  if (!hasUpper) return float((double(v) - *lower) / step);
  if (!hasLower) return float((double(*upper) - v) / step);
  // With neighbours 1 and 4 and a step of 0.5 this gives 0.5 * 3 / 0.5 = 3. The difference is
  // taken in double so that close values lose less to rounding.
  return float(0.5 * (double(*upper) - *lower) / step);
}

// The bracketing interval along one axis: the smallest u in 1..n-1 with
// line[u-1] <= c <= line[u], or 0 outside the lines.
int bracket(const std::vector<float>& line, float c) {
  for (size_t u = 1; u < line.size(); ++u)
    if (line[u - 1] <= c && c <= line[u]) return int(u);
  return 0;
}

std::vector<float> axisLine(int n, float origin, float step) {
  std::vector<float> line(static_cast<size_t>(n));
  // Each line is computed from its index, so rounding does not build up along the axis.
  for (int i = 0; i < n; ++i) line[size_t(i)] = float(double(origin) + double(i) * step);
  return line;
}

}  // namespace

int estimate_normals_from_grid(const GraphicsRequest* request, GraphicObject* surface) {
  const GraphicObject* grid = request ? request->result : nullptr;
  if (!grid || !surface) return 2;
  const int nx = grid->nx, ny = grid->ny, nz = grid->nz;
  const int64_t nxy = int64_t(nx) * ny, count = nxy * nz;
  if (nx < 1 || ny < 1 || nz < 1 || int64_t(grid->values.size()) < count) return 2;
  const size_t vertices = size_t(surface->vertexCount);
  // These checks and the allocations below come before the first write to the surface, so a return
  // of 2 leaves its normals as they were.
  if (surface->x.size() < vertices || surface->normalX.size() < vertices || surface->normalY.size() < vertices ||
      surface->normalZ.size() < vertices)
    return 2;

  std::vector<float> gx, gy, gz, lineX, lineY, lineZ;
  try {
    gx.resize(size_t(count));
    gy.resize(size_t(count));
    gz.resize(size_t(count));
    lineX = axisLine(nx, grid->xmin, grid->stepX);
    lineY = axisLine(ny, grid->ymin, grid->stepY);
    lineZ = axisLine(nz, grid->zmin, grid->stepZ);
  } catch (const std::bad_alloc&) {
    return 2;
  }

  const float* v = grid->values.data();
  const float marker = graphics_no_value();
  for (int k = 0; k < nz; ++k) {
    for (int j = 0; j < ny; ++j) {
      for (int i = 0; i < nx; ++i) {
        // x runs fastest, so neighbours lie 1, nx and nxy apart. With nx = 4 and ny = 3, node (1,
        // 2, 1) is 1 + 8 + 12 = 21.
        const int64_t n = i + j * int64_t(nx) + k * nxy;
        if (graphics_non_finite(v[n])) {
          gx[size_t(n)] = gy[size_t(n)] = gz[size_t(n)] = marker;
          continue;
        }
        // A null pointer stands for a neighbour beyond the edge of the box, which makes the
        // difference there one-sided.
        gx[size_t(n)] = derivative(v[n], i > 0 ? &v[n - 1] : nullptr, i + 1 < nx ? &v[n + 1] : nullptr, grid->stepX);
        gy[size_t(n)] = derivative(v[n], j > 0 ? &v[n - nx] : nullptr, j + 1 < ny ? &v[n + nx] : nullptr, grid->stepY);
        gz[size_t(n)] = derivative(v[n], k > 0 ? &v[n - nxy] : nullptr, k + 1 < nz ? &v[n + nxy] : nullptr, grid->stepZ);
      }
    }
  }

  // Normals follow the gradient towards rising values. For a negative isovalue the sign is turned,
  // so they again point towards values of larger magnitude.
  const bool negate = request->value < 0;
  for (size_t m = 0; m < vertices; ++m) {
    const float x = surface->x[m], y = surface->y[m], z = surface->z[m];
    float* out[3] = {&surface->normalX[m], &surface->normalY[m], &surface->normalZ[m]};
    if (graphics_non_finite(x) || graphics_non_finite(y) || graphics_non_finite(z)) {
      *out[0] = *out[1] = *out[2] = marker;
      continue;
    }
    const int u = bracket(lineX, x), w = bracket(lineY, y), t = bracket(lineZ, z);
    double d2[8], nearest = 100000.0;
    int64_t corner[8];
    int corners = 0;
    for (int i = u - 1; i <= u; ++i) {
      if (i < 0) continue;
      for (int j = w - 1; j <= w; ++j) {
        if (j < 0) continue;
        for (int k = t - 1; k <= t; ++k) {
          if (k < 0) continue;
          const int64_t n = i + j * int64_t(nx) + k * nxy;
          // A corner with a finite value may still have a non-finite
          // gradient component (no finite neighbour on an axis).
          if (graphics_non_finite(v[n]) || graphics_non_finite(gx[size_t(n)]) ||
              graphics_non_finite(gy[size_t(n)]) || graphics_non_finite(gz[size_t(n)]))
            continue;
          const double dx = x - lineX[size_t(i)], dy = y - lineY[size_t(j)], dz = z - lineZ[size_t(k)];
          double d = dx * dx + dy * dy + dz * dz;
          // The floor keeps the weight finite for a vertex that lies on a grid node.
          if (d <= 2e-08) d = 2e-08;
          nearest = std::min(nearest, d);
          d2[corners] = d;
          corner[corners++] = n;
        }
      }
    }
    if (corners == 0) {
      *out[0] = *out[1] = *out[2] = marker;
      continue;
    }
    double sum = 0, n3[3] = {0, 0, 0};
    for (int c = 0; c < corners; ++c) {
      // Weights fall with the squared distance and are scaled by the nearest corner: squared
      // distances 0.01 and 0.04 give weights 1 and 0.25.
      const double weight = nearest / d2[c];
      sum += weight;
      n3[0] += weight * gx[size_t(corner[c])];
      n3[1] += weight * gy[size_t(corner[c])];
      n3[2] += weight * gz[size_t(corner[c])];
    }
    const double length = std::sqrt(n3[0] * n3[0] + n3[1] * n3[1] + n3[2] * n3[2]) / sum;
    // The sum cancels, leaving a unit vector: n3 = (3, 0, 4) with sum 2 has length 2.5 and scale
    // 0.2, giving (0.6, 0, 0.8). A vanishing gradient yields a zero normal instead of a division
    // by zero.
    const double scale = length > 0 ? (negate ? -1.0 : 1.0) / (length * sum) : 0.0;
    for (int a = 0; a < 3; ++a) *out[a] = float(n3[a] * scale);
  }
  return 0;
}
