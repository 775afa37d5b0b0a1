#include "geometry/AtomMatch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace {

double length(const double* p) { return std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]); }

}  // namespace

void AtomMatch::build(int count, const int* atomKinds, const double* coords) {
  n = count > 0 ? count : 0;
  kinds = atomKinds;
  x = coords;
  sorted.resize(size_t(n));
  std::iota(sorted.begin(), sorted.end(), 0);
  std::vector<double> r(static_cast<size_t>(n));
  for (int a = 0; a < n; ++a) r[size_t(a)] = length(x + 3 * a);
  std::sort(sorted.begin(), sorted.end(), [&](int a, int b) {
    if (kinds[a] != kinds[b]) return kinds[a] < kinds[b];
    return r[size_t(a)] < r[size_t(b)];
  });
  radius.resize(size_t(n));
  sortedKinds.resize(size_t(n));
  kindList.clear();
  kindStart.clear();
  for (int i = 0; i < n; ++i) {
    radius[size_t(i)] = r[size_t(sorted[size_t(i)])];
    sortedKinds[size_t(i)] = kinds[sorted[size_t(i)]];
    if (i == 0 || sortedKinds[size_t(i)] != sortedKinds[size_t(i - 1)]) {
      kindList.push_back(sortedKinds[size_t(i)]);
      kindStart.push_back(i);
    }
  }
  kindStart.push_back(n);
}

int AtomMatch::search(int kind, const double* y, double t, bool nearest) const {
  // The image matches an atom b when |y - b| <= t (|y| + |b| + 1) / 2: the
  // relative rule of the element tests, taken on the distance rather than
  // per coordinate, so that it does not depend on the orientation. It
  // bounds the radius of a matching atom.
  const double ry = length(y), h = 0.5 * t, slack = 1e-12 * (1.0 + ry);
  if (t != windowT) {
    windowT = t;
    windowLow = 1.0 / (1.0 + h);
    windowHigh = h < 1.0 ? 1.0 / (1.0 - h) : std::numeric_limits<double>::infinity();
  }
  const double lower = (ry * (1.0 - h) - h) * windowLow - slack;
  const double upper = (ry * (1.0 + h) + h) * windowHigh + slack;
  // The kind's range (few kinds: a linear scan), then, its radii being
  // sorted, the start of the window.
  size_t k = 0;
  while (k < kindList.size() && kindList[k] != kind) ++k;
  if (k == kindList.size()) return 0;
  size_t i = size_t(kindStart[k]), end = size_t(kindStart[k + 1]);
  i = size_t(std::lower_bound(radius.begin() + long(i), radius.begin() + long(end), lower) - radius.begin());
  int best = 0;
  double bestDistance = std::numeric_limits<double>::infinity();
  for (; i < end && radius[i] <= upper; ++i) {
    const double* b = x + 3 * sorted[i];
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
