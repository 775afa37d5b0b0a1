// Exposed solid angle of a unit sphere outside a set of caps (see
// CapSurface.h): pairs of circles, crossing points outside every other cap,
// exposed arcs, boundary loops and Gauss-Bonnet:
//
//     Omega = 4 pi - A - (G mod 4 pi)
//     A = sum of (1 - h) * exposed azimuth   (isolated circles: 2 pi (1 - h))
//     G = sum of covered azimuths + turning angles at the points
//         + 2 pi (boundary loops - circles with points)
#include "property/volume/CapSurface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ov::volume {

namespace {

constexpr double kEps = 1e-9;

inline double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

template <class T>
void atLeast(std::vector<T>& v, size_t size) {
  if (v.size() < size) v.resize(size);
}

inline bool crosses(const CapWork& w, int a, int b) {
  return a < b ? w.inter[static_cast<size_t>(a) * w.k + b] : w.inter[static_cast<size_t>(b) * w.k + a];
}

// Point named by entry e (signed 1-based partner) on circle x (0-based):
// +y names P_xy, -y names P_yx.
inline const double* pointOf(const CapWork& w, int x, int e) {
  const int y = (e > 0 ? e : -e) - 1;
  const int lo = std::min(x, y), hi = std::max(x, y);
  const int p = w.pairOf[static_cast<size_t>(lo) * w.k + hi];
  // P_lo,hi is the first point of the pair, P_hi,lo the second.
  const bool first = (e > 0) == (x < y);
  return &w.pts[6 * static_cast<size_t>(p) + (first ? 0 : 3)];
}

inline double circleAngle(const CapWork& w, int a, int b) {
  double c = (dot3(&w.u[3 * a], &w.u[3 * b]) - w.h[a] * w.h[b]) / (w.s[a] * w.s[b]);
  return std::acos(std::max(-1.0, std::min(1.0, c)));
}

}  // namespace

void CapWork::setCaps(int caps) {
  k = caps;
  atLeast(u, 3 * static_cast<size_t>(caps));
  atLeast(h, caps);
  atLeast(s, caps);
}

CapOutcome exposedSolidAngle(CapWork& w, const CapConstants& pi, double& result) {
  const int k = w.k;
  w.pairCover = false;
  if (k == 0) {
    result = pi.fourPi;
    return CapOutcome::Done;
  }
  const size_t kk = static_cast<size_t>(k) * k;
  atLeast(w.buried, k);
  atLeast(w.active, k);
  atLeast(w.inter, kk);
  atLeast(w.pairOf, kk);
  std::fill(w.buried.begin(), w.buried.begin() + k, 0);
  std::memset(w.inter.data(), 0, kk);
  w.pairA.clear();
  w.pairB.clear();
  w.pairCos.clear();
  w.touchA.clear();
  w.touchB.clear();
  // ---- pairs of circles ----
  // Local pointers: the stores into the char tables below could otherwise
  // alias every table and force reloads in this, the hottest loop.
  const double* U = w.u.data();
  const double* H = w.h.data();
  const double* Sn = w.s.data();
  char* buried = w.buried.data();
  char* inter = w.inter.data();
  for (int a = 0; a < k; ++a) {
    if (buried[a]) continue;
    const double* ua = U + 3 * a;
    const double ha = H[a], sa = Sn[a];
    for (int b = a + 1; b < k; ++b) {
      if (buried[b]) continue;
      const double* ub = U + 3 * b;
      const double cg = ua[0] * ub[0] + ua[1] * ub[1] + ua[2] * ub[2];
      const double hb = H[b], sb = Sn[b];
      const double delta = cg - ha * hb;
      const double ss = sa * sb;
      const double S = sa * hb + ha * sb;
      // Far apart (the common case): neither nested, covering nor crossing.
      // Circles that touch from outside (within the tolerance) are kept
      // apart, and remembered: a third circle through the touching point
      // would leave two crossing points there in no telling order.
      if (S >= 0 && delta <= kEps * S - ss) {
        if (delta + ss >= -kEps * (S + ss)) {
          w.touchA.push_back(a);
          w.touchB.push_back(b);
        }
        continue;
      }
      // Nested caps. The slack also holds for two equal caps (whose
      // rims coincide): one is dropped instead of crossing the other.
      if (delta > ss - kEps * (std::fabs(ha * sb - sa * hb) + ss)) {
        if (hb <= ha) {
          buried[a] = 1;
          break;
        }
        buried[b] = 1;
        continue;
      }
      if (S < 0 && delta <= -ss - kEps * S) {   // the two caps cover the sphere
        w.pairCover = true;
        result = 0.0;
        return CapOutcome::Done;
      }
      // The circles cross.
      inter[static_cast<size_t>(a) * k + b] = 1;
      w.pairOf[static_cast<size_t>(a) * k + b] = static_cast<int>(w.pairA.size());
      w.pairA.push_back(a);
      w.pairB.push_back(b);
      w.pairCos.push_back(cg);
    }
  }
  const int nPairs = static_cast<int>(w.pairA.size());
  // ---- isolated circles; the others (active) with their crossing lists ----
  atLeast(w.adjStart, k + 1);
  std::fill(w.adjStart.begin(), w.adjStart.begin() + k + 1, 0);
  std::fill(w.active.begin(), w.active.begin() + k, 0);
  for (int p = 0; p < nPairs; ++p) {
    const int a = w.pairA[p], b = w.pairB[p];
    if (w.buried[a] || w.buried[b]) continue;
    w.active[a] = w.active[b] = 1;
    ++w.adjStart[a + 1];
    ++w.adjStart[b + 1];
  }
  for (int x = 0; x < k; ++x) w.adjStart[x + 1] += w.adjStart[x];
  const int adjTotal = w.adjStart[k];
  atLeast(w.adj, adjTotal);
  atLeast(w.count, k);
  std::fill(w.count.begin(), w.count.begin() + k, 0);
  for (int p = 0; p < nPairs; ++p) {   // count[] doubles as the fill position here
    const int a = w.pairA[p], b = w.pairB[p];
    if (w.buried[a] || w.buried[b]) continue;
    w.adj[w.adjStart[a] + w.count[a]++] = b;
    w.adj[w.adjStart[b] + w.count[b]++] = a;
  }
  double A = 0.0;
  int nActive = 0;
  for (int x = 0; x < k; ++x) {
    if (w.buried[x]) continue;
    if (w.active[x]) ++nActive;
    else A += 1.0 - w.h[x];
  }
  A *= pi.twoPi;
  if (nActive == 0) {
    result = pi.fourPi - A;
    return CapOutcome::Done;
  }
  for (size_t t = 0; t < w.touchA.size(); ++t)
    if (w.active[w.touchA[t]] && w.active[w.touchB[t]] && !w.buried[w.touchA[t]] && !w.buried[w.touchB[t]])
      return CapOutcome::Degenerate;
  // Entries of circle x: entry[entryStart[x] + 1 .. + count[x]], at most
  // two per crossing partner.
  atLeast(w.entryStart, k);
  for (int x = 0; x < k; ++x) {
    w.entryStart[x] = 2 * w.adjStart[x] + x;
    w.count[x] = 0;
  }
  atLeast(w.entry, 2 * static_cast<size_t>(adjTotal) + k + 1);
  atLeast(w.used, 2 * static_cast<size_t>(adjTotal) + k + 1);
  atLeast(w.pts, 6 * static_cast<size_t>(nPairs));
  // ---- intersection points not inside a third cap ----
  int surviving = 0;
  int lastCoverP = -1, lastCoverQ = -1;   // the caps that last covered a first, a second point
  for (int p = 0; p < nPairs; ++p) {
    const int a = w.pairA[p], b = w.pairB[p];
    if (!w.active[a] || !w.active[b]) continue;
    const double cg = w.pairCos[p];
    const double sin2 = 1.0 - cg * cg;
    const double la = (w.h[a] - w.h[b] * cg) / sin2;
    const double lb = (w.h[b] - w.h[a] * cg) / sin2;
    const double t = std::sqrt(std::max(0.0, (1.0 - la * w.h[a] - lb * w.h[b]) / sin2));
    const double* ua = &w.u[3 * a];
    const double* ub = &w.u[3 * b];
    const double c[3] = {ua[1] * ub[2] - ua[2] * ub[1], ua[2] * ub[0] - ua[0] * ub[2], ua[0] * ub[1] - ua[1] * ub[0]};
    // Local copies while testing: stores into the table would make every
    // cap's numbers be read again.
    double P[3], Q[3];
    for (int q = 0; q < 3; ++q) {
      const double mid = la * ua[q] + lb * ub[q];
      P[q] = mid - t * c[q];
      Q[q] = mid + t * c[q];
    }
    // Test both points against every circle that crosses a and b, walking
    // the shorter crossing list; the circles that last covered a point are
    // tried first, since neighbouring points tend to lie under one cap.
    bool keepP = true, keepQ = true, degenerate = false;
    auto test = [&](int m) {
      const double* um = &w.u[3 * m];
      const double hi = w.h[m] + kEps * w.s[m], lo = w.h[m] - kEps * w.s[m];
      if (keepP) {
        const double z = dot3(um, P);
        if (z > hi) keepP = false;
        else if (!(z < lo)) degenerate = true;
      }
      if (keepQ) {
        const double z = dot3(um, Q);
        if (z > hi) keepQ = false;
        else if (!(z < lo)) degenerate = true;
      }
    };
    auto tryFirst = [&](int m) {
      if (m >= 0 && m != a && m != b && crosses(w, m, a) && crosses(w, m, b)) test(m);
    };
    tryFirst(lastCoverP);
    if (lastCoverQ != lastCoverP && (keepP || keepQ)) tryFirst(lastCoverQ);
    const bool walkA = w.adjStart[a + 1] - w.adjStart[a] <= w.adjStart[b + 1] - w.adjStart[b];
    const int x = walkA ? a : b, other = walkA ? b : a;
    for (int q = w.adjStart[x]; q < w.adjStart[x + 1] && (keepP || keepQ) && !degenerate; ++q) {
      const int m = w.adj[q];
      if (m == other || !crosses(w, m, other)) continue;
      const bool hadP = keepP, hadQ = keepQ;
      test(m);
      if (hadP && !keepP) lastCoverP = m;
      if (hadQ && !keepQ) lastCoverQ = m;
    }
    if (degenerate) return CapOutcome::Degenerate;
    std::copy(P, P + 3, &w.pts[6 * static_cast<size_t>(p)]);
    std::copy(Q, Q + 3, &w.pts[6 * static_cast<size_t>(p) + 3]);
    surviving += keepP + keepQ;
    int* ea = &w.entry[w.entryStart[a]];
    int* eb = &w.entry[w.entryStart[b]];
    if (keepP) {
      ea[++w.count[a]] = b + 1;
      eb[++w.count[b]] = -(a + 1);
    }
    if (keepQ) {
      ea[++w.count[a]] = -(b + 1);
      eb[++w.count[b]] = a + 1;
    }
  }
  // No crossing point survives: the rims of the crossing caps lie wholly
  // inside other caps, so those caps cover the whole sphere.
  if (surviving == 0) {
    result = 0.0;
    return CapOutcome::Done;
  }
  // ---- exposed arcs of each circle ----
  double G = 0.0;
  int withPoints = 0;
  for (int x = 0; x < k; ++x) {
    const int cnt = w.count[x];
    if (!w.active[x] || cnt == 0) continue;
    ++withPoints;
    int* list = &w.entry[w.entryStart[x]];
    atLeast(w.phi, cnt + 1);
    double* phi = w.phi.data();
    const double* P0 = pointOf(w, x, list[1]);
    const int y = (list[1] > 0 ? list[1] : -list[1]) - 1;
    const double* ux = &w.u[3 * x];
    const double e[3] = {ux[1] * P0[2] - ux[2] * P0[1], ux[2] * P0[0] - ux[0] * P0[2], ux[0] * P0[1] - ux[1] * P0[0]};
    const double h2 = w.h[x] * w.h[x];
    for (int j = 2; j <= cnt; ++j) {
      const double* Pj = pointOf(w, x, list[j]);
      double f = std::atan2(dot3(e, Pj), dot3(P0, Pj) - h2);
      if (f <= 0) f += pi.twoPi;
      phi[j] = f;
    }
    // Insertion sort of entries 2..cnt by angle (stable, as the exchange
    // sort it replaces).
    for (int i = 3; i <= cnt; ++i) {
      const double f = phi[i];
      const int en = list[i];
      int j = i - 1;
      while (j >= 2 && phi[j] > f) {
        phi[j + 1] = phi[j];
        list[j + 1] = list[j];
        --j;
      }
      phi[j + 1] = f;
      list[j + 1] = en;
    }
    double F = 0.0;
    if (cnt >= 2) {
      F = phi[2];
      for (int j = 1; j <= (cnt - 2) / 2; ++j) F += phi[2 * j + 2] - phi[2 * j + 1];
    }
    if (dot3(e, &w.u[3 * y]) > 0) {
      G += F;
      A += (pi.twoPi - F) * (1.0 - w.h[x]);
    } else {
      G += pi.twoPi - F;
      A += F * (1.0 - w.h[x]);
      const int first = list[1];
      for (int j = 1; j < cnt; ++j) list[j] = list[j + 1];
      list[cnt] = first;
    }
    std::memset(&w.used[w.entryStart[x]], 0, cnt + 1);
  }
  // ---- boundary loops and the turns between circles ----
  // After the ordering above, the exposed arcs of circle x run from each
  // even position p to p + 1 (the last to the first). An arc starts where
  // the walk leaves a cap (entry -y, the point P_yx) and ends where it
  // enters one (entry +z, the point P_xz); on circle z that point is the
  // entry -x, where z's next exposed arc starts. Following these links
  // traces each boundary loop once, turning once at each vertex.
  int loops = 0;
  for (int x = 0; x < k; ++x) {
    if (!w.active[x]) continue;
    for (int p = 2; p <= w.count[x]; p += 2) {
      if (w.used[w.entryStart[x] + p]) continue;
      int cur = x, pos = p;
      for (;;) {
        w.used[w.entryStart[cur] + pos] = 1;
        const int* list = &w.entry[w.entryStart[cur]];
        const int endEntry = list[pos == w.count[cur] ? 1 : pos + 1];
        const int next = std::abs(endEntry) - 1;
        G += circleAngle(w, cur, next);
        const int* nextList = &w.entry[w.entryStart[next]];
        int found = 0;
        for (int q = 2; q <= w.count[next]; q += 2)
          if (nextList[q] == -(cur + 1)) {
            found = q;
            break;
          }
        if (found == 0 || w.used[w.entryStart[next] + found]) break;
        cur = next;
        pos = found;
      }
      ++loops;
    }
  }
  // Gauss-Bonnet: each boundary loop adds 2 pi, and each circle with points
  // took 2 pi minus its exposed arcs into G above.
  G += pi.twoPi * (loops - withPoints);
  double omega = pi.fourPi - A - (G - std::trunc(G / pi.fourPi) * pi.fourPi);
  // The reduction mod 4 pi stands in for the Euler characteristic, so an
  // exposed region that shrinks to a point (a hole closing where circles
  // meet) can come out near 4 pi instead of near 0. No exposed area exceeds
  // the sphere less its largest cap; beyond that the result wrapped.
  double largest = 0.0;
  for (int x = 0; x < k; ++x)
    if (!w.buried[x]) largest = std::max(largest, 1.0 - w.h[x]);
  if (omega > pi.fourPi - pi.twoPi * largest + 1e-9) omega -= pi.fourPi;
  result = std::max(0.0, omega);
  return CapOutcome::Done;
}

bool exposedSolidAngleResolved(CapWork& w, const CapConstants& pi, double& result) {
  if (exposedSolidAngle(w, pi, result) == CapOutcome::Done) return true;
  const int k = w.k;
  std::vector<double> h0(w.h.begin(), w.h.begin() + k), s0(w.s.begin(), w.s.begin() + k);
  bool done = false;
  static const double kOffsets[] = {1e-7, 1e-6, 1e-5};
  for (int trial = 0; trial < 3 && !done; ++trial) {
    const double delta = kOffsets[trial];
    double sum = 0.0;
    bool both = true;
    for (int sign = -1; sign <= 1 && both; sign += 2) {
      for (int c = 0; c < k; ++c) {
        // Weights in [0.5, 1.5), different for every cap and every trial.
        const double frac = std::fmod((c + 1) * 0.6180339887498949 + trial * 0.2763932022500210, 1.0);
        const double hc = std::max(-1.0, std::min(1.0, h0[c] + sign * delta * (0.5 + frac)));
        w.h[c] = hc;
        w.s[c] = std::sqrt(std::max(0.0, 1.0 - hc * hc));
      }
      double one = 0.0;
      both = exposedSolidAngle(w, pi, one) == CapOutcome::Done;
      sum += one;
    }
    if (both) {
      result = 0.5 * sum;
      done = true;
    }
  }
  std::copy(h0.begin(), h0.end(), w.h.begin());
  std::copy(s0.begin(), s0.end(), w.s.begin());
  return done;
}

}  // namespace ov::volume
