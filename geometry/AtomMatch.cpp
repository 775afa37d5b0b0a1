#include "geometry/AtomMatch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace {

double length(const double* p) { return std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]); }

// A radius window of more atoms than this sends look-ups through the grid.
constexpr size_t kCrowdedWindow = 6;

}  // namespace

void AtomMatch::build(int count, const int* atomKinds, const double* coords) {
  n = count > 0 ? count : 0;
  kinds = atomKinds;
  x = coords;
  grid.t = -1.0;
  grid.lookups = 0;
  grid.used = false;
  sorted.resize(size_t(n));
  std::iota(sorted.begin(), sorted.end(), 0);
  std::vector<double> r(static_cast<size_t>(n));
  for (int a = 0; a < n; ++a) r[size_t(a)] = length(x + 3 * a);
  std::sort(sorted.begin(), sorted.end(), [&](int a, int b) {
    if (kinds[a] != kinds[b]) return kinds[a] < kinds[b];
    if (r[size_t(a)] != r[size_t(b)]) return r[size_t(a)] < r[size_t(b)];
    return a < b;
  });
  radius.resize(size_t(n));
  position.resize(3 * size_t(n));
  sortedKinds.resize(size_t(n));
  kindList.clear();
  kindStart.clear();
  for (int i = 0; i < n; ++i) {
    radius[size_t(i)] = r[size_t(sorted[size_t(i)])];
    for (int c = 0; c < 3; ++c) position[3 * size_t(i) + size_t(c)] = x[3 * sorted[size_t(i)] + c];
    sortedKinds[size_t(i)] = kinds[sorted[size_t(i)]];
    if (i == 0 || sortedKinds[size_t(i)] != sortedKinds[size_t(i - 1)]) {
      kindList.push_back(sortedKinds[size_t(i)]);
      kindStart.push_back(i);
    }
  }
  kindStart.push_back(n);
}

std::pair<size_t, size_t> AtomMatch::window(int kind, double ry, double t) const {
  // The image matches an atom b when |y - b| <= t (|y| + |b| + 1) / 2: the
  // relative rule of the element tests, taken on the distance rather than
  // per coordinate, so that it does not depend on the orientation. It
  // bounds the radius of a matching atom.
  const double h = 0.5 * t, slack = 1e-12 * (1.0 + ry);
  if (t != windowT) {
    windowT = t;
    windowLow = 1.0 / (1.0 + h);
    windowHigh = h < 1.0 ? 1.0 / (1.0 - h) : std::numeric_limits<double>::infinity();
  }
  const double lower = (ry * (1.0 - h) - h) * windowLow - slack;
  const double upper = (ry * (1.0 + h) + h) * windowHigh + slack;
  // The kind's range (few kinds: a linear scan), then, its radii being
  // sorted, the window.
  size_t k = 0;
  while (k < kindList.size() && kindList[k] != kind) ++k;
  if (k == kindList.size()) return {0, 0};
  const auto first = radius.begin() + kindStart[k], last = radius.begin() + kindStart[k + 1];
  const auto begin = std::lower_bound(first, last, lower);
  size_t end = size_t(begin - radius.begin());
  while (end < size_t(kindStart[k + 1]) && radius[end] <= upper) ++end;
  return {size_t(begin - radius.begin()), end};
}

int AtomMatch::search(int kind, const double* y, double t, bool nearest) const {
  if (grid.t != t) {
    grid.t = t;
    grid.lookups = 0;
    grid.used = false;
  }
  if (++grid.lookups == long(n) / 2 + 1) prepareGrid();
  const double ry = length(y), h = 0.5 * t;
  if (grid.used && ry <= grid.reachOf) return searchGrid(kind, y, ry, h, nearest);
  const std::pair<size_t, size_t> w = window(kind, ry, t);
  int best = 0;
  double bestDistance = std::numeric_limits<double>::infinity();
  for (size_t i = w.first; i < w.second; ++i) {
    const double* b = &position[3 * i];
    const double reach = h * (ry + radius[i] + 1.0);
    const double dx = y[0] - b[0];
    if (dx > reach || -dx > reach) continue;
    const double d2 = dx * dx + (y[1] - b[1]) * (y[1] - b[1]) + (y[2] - b[2]) * (y[2] - b[2]);
    if (d2 > reach * reach || d2 >= bestDistance) continue;
    bestDistance = d2;
    best = sorted[i] + 1;
    if (!nearest) break;
  }
  return best;
}

void AtomMatch::prepareGrid() const {
  const double h = 0.5 * grid.t;
  if (n <= int(kCrowdedWindow) || !(h < 0.5)) return;
  // The largest radius window: both of its ends grow with the radius.
  size_t crowd = 0;
  for (size_t k = 0; k + 1 < kindStart.size(); ++k) {
    size_t lo = size_t(kindStart[k]), hi = lo;
    const size_t end = size_t(kindStart[k + 1]);
    for (size_t i = lo; i < end; ++i) {
      const double r = radius[i];
      const double lower = (r * (1.0 - h) - h) / (1.0 + h), upper = (r * (1.0 + h) + h) / (1.0 - h);
      while (radius[lo] < lower) ++lo;
      hi = std::max(hi, i);
      while (hi < end && radius[hi] <= upper) ++hi;
      crowd = std::max(crowd, hi - lo);
    }
  }
  if (crowd <= kCrowdedWindow) return;
  grid.used = true;
  double low[3], high[3], largest = 0.0;
  for (int i = 0; i < 3; ++i) low[i] = high[i] = x[i];
  for (int a = 0; a < n; ++a)
    for (int i = 0; i < 3; ++i) {
      low[i] = std::min(low[i], x[3 * a + i]);
      high[i] = std::max(high[i], x[3 * a + i]);
    }
  for (double r : radius) largest = std::max(largest, r);
  // Images of atoms lie at most this far from the centre (rounding aside);
  // a match lies within h (|y| + |b| + 1) of the image, |b| bounded by the
  // radius window.
  grid.reachOf = largest * (1.0 + 1e-9) + 1e-9;
  const double farthest = (grid.reachOf * (1.0 + h) + h) / (1.0 - h);
  const double reach = h * (grid.reachOf + farthest + 1.0) * (1.0 + 1e-9) + 1e-9;
  double extent = 0.0;
  for (int i = 0; i < 3; ++i) extent = std::max(extent, high[i] - low[i] + 2.0 * reach);
  // Cells at least twice the reach wide: a match box touches at most two
  // per axis. Sparse structures take wider cells (about 8 n of them).
  const double width = std::max(2.0 * reach, extent / std::cbrt(8.0 * n));
  grid.inverse = 1.0 / width;
  size_t cells = 1;
  for (int i = 0; i < 3; ++i) {
    grid.origin[i] = low[i] - reach;
    grid.dims[i] = int((high[i] - low[i] + 2.0 * reach) * grid.inverse) + 1;
    cells *= size_t(grid.dims[i]);
  }
  // The cells a match box touches, per axis.
  auto span = [&](const double* p, int* lo, int* hi) {
    for (int i = 0; i < 3; ++i) {
      lo[i] = std::max(0, int((p[i] - reach - grid.origin[i]) * grid.inverse));
      hi[i] = std::min(grid.dims[i] - 1, int((p[i] + reach - grid.origin[i]) * grid.inverse));
    }
  };
  auto forEachCell = [&](const double* p, auto&& visit) {
    int lo[3], hi[3];
    span(p, lo, hi);
    for (int cz = lo[2]; cz <= hi[2]; ++cz)
      for (int cy = lo[1]; cy <= hi[1]; ++cy)
        for (int cx = lo[0]; cx <= hi[0]; ++cx)
          visit((size_t(cz) * size_t(grid.dims[1]) + size_t(cy)) * size_t(grid.dims[0]) + size_t(cx));
  };
  grid.start.assign(cells + 1, 0);
  for (int a = 0; a < n; ++a) forEachCell(x + 3 * a, [&](size_t c) { ++grid.start[c + 1]; });
  for (size_t c = 0; c < cells; ++c) grid.start[c + 1] += grid.start[c];
  grid.entries.resize(size_t(grid.start[cells]));
  std::vector<int> fill(grid.start.begin(), grid.start.end() - 1);
  for (int i = 0; i < n; ++i) {
    const double* p = &position[3 * size_t(i)];
    const Entry e = {{p[0], p[1], p[2]}, radius[size_t(i)], sortedKinds[size_t(i)], i};
    forEachCell(p, [&](size_t c) { grid.entries[size_t(fill[c]++)] = e; });
  }
}

int AtomMatch::searchGrid(int kind, const double* y, double ry, double h, bool nearest) const {
  size_t cell = 0;
  for (int i = 2; i >= 0; --i) {
    const double c = (y[i] - grid.origin[i]) * grid.inverse;
    if (!(c >= 0.0 && c < grid.dims[i])) return 0;  // no atom's match box reaches here
    cell = cell * size_t(grid.dims[i]) + size_t(c);
  }
  int best = 0, bestRank = 0;
  double bestDistance = std::numeric_limits<double>::infinity();
  for (int j = grid.start[cell], end = grid.start[cell + 1]; j < end; ++j) {
    const Entry& e = grid.entries[size_t(j)];
    if (e.kind != kind) continue;
    const double reach = h * (ry + e.r + 1.0);
    const double dx = y[0] - e.p[0];
    if (dx > reach || -dx > reach) continue;
    const double d2 = dx * dx + (y[1] - e.p[1]) * (y[1] - e.p[1]) + (y[2] - e.p[2]) * (y[2] - e.p[2]);
    if (d2 > reach * reach || d2 > bestDistance || (d2 == bestDistance && e.rank > bestRank)) continue;
    if (!nearest) return sorted[size_t(e.rank)] + 1;
    bestDistance = d2;
    bestRank = e.rank;
    best = sorted[size_t(e.rank)] + 1;
  }
  return best;
}
