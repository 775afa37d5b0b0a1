// Exposed solid angle of a probe sphere (areal1_) and effective Born radii
// (effbornrad_, maxrad_).
//
// areal1_ works on the unit sphere of directions around the probe centre:
// each overlapping atom covers a cap (a circle of angular radius theta).
// Nested caps are dropped, isolated circles contribute their cap area, and
// the boundary of the exposed region (arcs between crossing points) gives
// the rest by Gauss-Bonnet: area = 4 pi - sum of cap terms - geodesic turns.
#include "property/volume/BornRadius.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The system's constants: 4 pi and 2 pi as 10-decimal values, and the
// divisor of the exposed fraction in effbornrad_.
constexpr double kFourPi10 = 12.5663706144;
constexpr double kTwoPi10 = 6.2831853072;
constexpr double kBornFourPi = 12.566370616;
constexpr double kEps = 1e-9;
constexpr int kMaxN = kArealMaxNeighbours;
constexpr int kMaxRestarts = 40;   // a probe that stays degenerate (bad input) gives 0.0

// One atom as seen from the probe centre.
struct Rel {
  double x, y, z;   // position relative to the probe centre
  double d;         // distance from the probe centre
  double r;         // radius
};

// ---- the process-wide work block ----
struct ArealWork {
  int k = 0;                               // neighbours (circles)
  double u[kMaxN][3];                      // unit direction of each cap
  double h[kMaxN], s[kMaxN];               // cos and sin of the cap's angular radius
  char buried[kMaxN];
  char active[kMaxN];
  char inter[kMaxN][kMaxN];                // a < b: the circles cross
  double cg[kMaxN][kMaxN];                 // a < b: u_a . u_b
  double pts[kMaxN][kMaxN][2][3];          // a < b: P_ab, P_ba
  int count[kMaxN];                        // points on each circle
  int nAdj[kMaxN];                         // active circles crossing each active circle,
  int adj[kMaxN][kMaxN];                   //   in ascending order
  int nPairs;                              // crossing pairs (a < b), in loop order
  int pairA[kMaxN * (kMaxN - 1) / 2], pairB[kMaxN * (kMaxN - 1) / 2];
  int entry[kMaxN][2 * kMaxN + 1];         // [1..count]: signed partner (1-based)
  double phi[2 * kMaxN + 1];
  char used[kMaxN][2 * kMaxN + 1];
};

ArealWork gAreal;
std::vector<Rel> gRecords;   // scratch records of areal1_ and effbornrad_

enum class Outcome { Done, Degenerate };
Outcome exposedSolidAngle(double& result);

inline double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline bool crosses(const ArealWork& w, int a, int b) { return a < b ? w.inter[a][b] : w.inter[b][a]; }

// Point named by entry e (signed 1-based partner) on circle x (0-based):
// +y names P_xy, -y names P_yx.
inline const double* pointOf(const ArealWork& w, int x, int e) {
  const int y = (e > 0 ? e : -e) - 1;
  if (e > 0) return x < y ? w.pts[x][y][0] : w.pts[y][x][1];
  return y < x ? w.pts[y][x][0] : w.pts[x][y][1];
}

inline double circleAngle(const ArealWork& w, int a, int b) {
  double c = (dot3(w.u[a], w.u[b]) - w.h[a] * w.h[b]) / (w.s[a] * w.s[b]);
  return std::acos(std::max(-1.0, std::min(1.0, c)));
}

// One evaluation at probe radius R. Degenerate when an intersection point
// lies on a third circle within the tolerance.
Outcome arealOnce(const Rel* rec, int n, double R, double& result) {
  ArealWork& w = gAreal;
  const double epsR = kEps * R;
  // ---- neighbours ----
  int k = 0;
  for (int j = 0; j < n; ++j) {
    const Rel& a = rec[j];
    if (!(a.r > 0.0)) continue;
    if (R + a.r - a.d < epsR) continue;
    if (a.d - std::fabs(R - a.r) < epsR) {
      if (R <= a.r) {
        result = 0.0;
        return Outcome::Done;
      }
      continue;
    }
    if (k == kMaxN) {
      result = 0.0;
      return Outcome::Done;
    }
    const double inv = 1.0 / a.d;
    w.u[k][0] = a.x * inv;
    w.u[k][1] = a.y * inv;
    w.u[k][2] = a.z * inv;
    const double h = (0.5 / R) * ((R * R - a.r * a.r) / a.d + a.d);
    w.h[k] = h;
    w.s[k] = std::sqrt(std::max(0.0, 1.0 - h * h));
    w.buried[k] = 0;
    ++k;
  }
  w.k = k;
  if (k == 0) {
    result = kFourPi10;
    return Outcome::Done;
  }
  return exposedSolidAngle(result);
}

// The exposed solid angle of the unit sphere outside the caps loaded into
// the work block (u, h, s of gAreal.k caps).
Outcome exposedSolidAngle(double& result) {
  ArealWork& w = gAreal;
  const int k = w.k;
  // ---- pairs of circles ----
  for (int a = 0; a < k; ++a) std::memset(w.inter[a], 0, k);
  w.nPairs = 0;
  for (int a = 0; a < k; ++a) {
    if (w.buried[a]) continue;
    for (int b = a + 1; b < k; ++b) {
      if (w.buried[b]) continue;
      const double cg = dot3(w.u[a], w.u[b]);
      w.cg[a][b] = cg;
      const double ha = w.h[a], hb = w.h[b], sa = w.s[a], sb = w.s[b];
      const double delta = cg - ha * hb;
      const double ss = sa * sb;
      if (delta > ss - kEps * std::fabs(ha * sb - sa * hb)) {   // nested caps
        if (hb <= ha) {
          w.buried[a] = 1;
          break;
        }
        w.buried[b] = 1;
        continue;
      }
      const double S = sa * hb + ha * sb;
      if (S < 0) {
        if (delta <= -ss - kEps * S) {   // the two caps cover the probe
          result = 0.0;
          return Outcome::Done;
        }
        w.inter[a][b] = 1;
      } else if (delta > kEps * S - ss) {
        w.inter[a][b] = 1;
      }
      if (w.inter[a][b]) {
        w.pairA[w.nPairs] = a;
        w.pairB[w.nPairs] = b;
        ++w.nPairs;
      }
    }
  }
  // ---- isolated circles; the others (active) with their crossing lists ----
  for (int x = 0; x < k; ++x) {
    w.active[x] = 0;
    w.count[x] = 0;
    w.nAdj[x] = 0;
  }
  for (int p = 0; p < w.nPairs; ++p) {
    const int a = w.pairA[p], b = w.pairB[p];
    if (w.buried[a] || w.buried[b]) continue;
    w.active[a] = w.active[b] = 1;
    w.adj[a][w.nAdj[a]++] = b;
    w.adj[b][w.nAdj[b]++] = a;
  }
  double A = 0.0;
  int nActive = 0;
  for (int x = 0; x < k; ++x) {
    if (w.buried[x]) continue;
    if (w.active[x]) ++nActive;
    else A += 1.0 - w.h[x];
  }
  A *= kTwoPi10;
  if (nActive == 0) {
    result = kFourPi10 - A;
    return Outcome::Done;
  }
  // ---- intersection points not inside a third cap ----
  int surviving = 0;
  for (int p = 0; p < w.nPairs; ++p) {
    const int a = w.pairA[p], b = w.pairB[p];
    if (!w.active[a] || !w.active[b]) continue;
    const double cg = w.cg[a][b];
    const double sin2 = 1.0 - cg * cg;
    const double la = (w.h[a] - w.h[b] * cg) / sin2;
    const double lb = (w.h[b] - w.h[a] * cg) / sin2;
    const double t = std::sqrt(std::max(0.0, (1.0 - la * w.h[a] - lb * w.h[b]) / sin2));
    const double* ua = w.u[a];
    const double* ub = w.u[b];
    const double c[3] = {ua[1] * ub[2] - ua[2] * ub[1], ua[2] * ub[0] - ua[0] * ub[2], ua[0] * ub[1] - ua[1] * ub[0]};
    double* P = w.pts[a][b][0];
    double* Q = w.pts[a][b][1];
    for (int q = 0; q < 3; ++q) {
      const double mid = la * ua[q] + lb * ub[q];
      P[q] = mid - t * c[q];
      Q[q] = mid + t * c[q];
    }
    bool keepP = true, keepQ = true;
    for (int q = 0; q < w.nAdj[a] && (keepP || keepQ); ++q) {
      const int m = w.adj[a][q];
      if (m == b || !crosses(w, m, b)) continue;
      const double hi = w.h[m] + kEps * w.s[m], lo = w.h[m] - kEps * w.s[m];
      if (keepP) {
        const double z = dot3(w.u[m], P);
        if (z > hi) keepP = false;
        else if (!(z < lo)) return Outcome::Degenerate;
      }
      if (keepQ) {
        const double z = dot3(w.u[m], Q);
        if (z > hi) keepQ = false;
        else if (!(z < lo)) return Outcome::Degenerate;
      }
    }
    surviving += keepP + keepQ;
    if (keepP) {
      w.entry[a][++w.count[a]] = b + 1;
      w.entry[b][++w.count[b]] = -(a + 1);
    }
    if (keepQ) {
      w.entry[a][++w.count[a]] = -(b + 1);
      w.entry[b][++w.count[b]] = a + 1;
    }
  }
  // No crossing point survives: the rims of the crossing caps lie wholly
  // inside other caps, so those caps cover the whole probe.
  if (surviving == 0) {
    result = 0.0;
    return Outcome::Done;
  }
  // ---- exposed arcs of each circle ----
  double G = 0.0;
  int withPoints = 0;
  for (int x = 0; x < k; ++x) {
    const int cnt = w.count[x];
    if (!w.active[x] || cnt == 0) continue;
    ++withPoints;
    int* list = w.entry[x];
    const double* P0 = pointOf(w, x, list[1]);
    const int y = (list[1] > 0 ? list[1] : -list[1]) - 1;
    const double* ux = w.u[x];
    const double e[3] = {ux[1] * P0[2] - ux[2] * P0[1], ux[2] * P0[0] - ux[0] * P0[2], ux[0] * P0[1] - ux[1] * P0[0]};
    const double h2 = w.h[x] * w.h[x];
    for (int j = 2; j <= cnt; ++j) {
      const double* Pj = pointOf(w, x, list[j]);
      double f = std::atan2(dot3(e, Pj), dot3(P0, Pj) - h2);
      if (f <= 0) f += kTwoPi10;
      w.phi[j] = f;
    }
    for (int i = 2; i < cnt; ++i)
      for (int j = i + 1; j <= cnt; ++j)
        if (w.phi[j] < w.phi[i]) {
          std::swap(w.phi[i], w.phi[j]);
          std::swap(list[i], list[j]);
        }
    double F = 0.0;
    if (cnt >= 2) {
      F = w.phi[2];
      for (int j = 1; j <= (cnt - 2) / 2; ++j) F += w.phi[2 * j + 2] - w.phi[2 * j + 1];
    }
    if (dot3(e, w.u[y]) > 0) {
      G += F;
      A += (kTwoPi10 - F) * (1.0 - w.h[x]);
    } else {
      G += kTwoPi10 - F;
      A += F * (1.0 - w.h[x]);
      const int first = list[1];
      for (int j = 1; j < cnt; ++j) list[j] = list[j + 1];
      list[cnt] = first;
    }
    std::memset(w.used[x], 0, cnt + 1);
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
      if (w.used[x][p]) continue;
      int cur = x, pos = p;
      for (;;) {
        w.used[cur][pos] = 1;
        const int endEntry = w.entry[cur][pos == w.count[cur] ? 1 : pos + 1];
        const int next = std::abs(endEntry) - 1;
        G += circleAngle(w, cur, next);
        int found = 0;
        for (int q = 2; q <= w.count[next]; q += 2)
          if (w.entry[next][q] == -(cur + 1)) {
            found = q;
            break;
          }
        if (found == 0 || w.used[next][found]) break;
        cur = next;
        pos = found;
      }
      ++loops;
    }
  }
  // Gauss-Bonnet: each boundary loop adds 2 pi, and each circle with points
  // took 2 pi minus its exposed arcs into G above.
  G += kTwoPi10 * (loops - withPoints);
  result = kFourPi10 - A - (G - std::trunc(G / kFourPi10) * kFourPi10);
  return Outcome::Done;
}

// Runs arealOnce, growing R on a degenerate configuration.
double arealWithRestarts(const Rel* rec, int n, double* R) {
  if (!(*R > 0.0)) return 0.0;
  for (int restart = 0;; ++restart) {
    double result = 0.0;
    if (arealOnce(rec, n, *R, result) == Outcome::Done) return result;
    if (restart == kMaxRestarts) return 0.0;
    *R = *R * (1.0 + 4.0 * kEps * std::pow(5.0, restart));
  }
}

inline Rel relative(const double* xyz, const double* c, double r) {
  Rel a;
  a.x = xyz[0] - c[0];
  a.y = xyz[1] - c[1];
  a.z = xyz[2] - c[2];
  a.d = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
  a.r = r;
  return a;
}

}  // namespace

double areal1_(const double* atoms, const int* n, const int* stride, const double* radii, double* R,
               const double* centre) {
  if (!(*R > 0.0)) return 0.0;
  const int count = std::max(*n, 0);
  gRecords.resize(count);
  for (int j = 0; j < count; ++j) {
    const double* a = atoms + static_cast<size_t>(j) * *stride;
    if (*stride <= 3) {
      gRecords[j] = relative(a, centre, radii[j]);
    } else {
      gRecords[j] = Rel{a[0], a[1], a[2], a[3], radii[j]};
    }
  }
  return arealWithRestarts(gRecords.data(), count, R);
}

void maxrad_(const int* n, const double* xyz, const int* i, const double* radii, double* Rmax) {
  const double* ci = xyz + 3 * (*i - 1);
  double best = radii[*i - 1];
  for (int j = 0; j < *n; ++j) {
    const double dx = xyz[3 * j] - ci[0], dy = xyz[3 * j + 1] - ci[1], dz = xyz[3 * j + 2] - ci[2];
    best = std::max(best, std::sqrt(dx * dx + dy * dy + dz * dz) + radii[j]);
  }
  *Rmax = best;
}

// The integration runs over about a thousand probe radii. Each step hands
// areal1_'s core only the atoms whose spheres can meet the probe (the shell
// D - r <= R <= D + r, with a small margin), in atom order, which gives
// the same result as the full list: the others are dropped by its first
// test anyway.
double effbornrad_(const int* n, const double* xyz, double* radii, const int* i) {
  const int count = std::max(*n, 0);
  const int self = *i - 1;
  const double rho = radii[self];
  radii[self] = -rho;
  double Rmax;
  maxrad_(n, xyz, i, radii, &Rmax);
  // maxrad_ sees the atom's own radius as -rho: Rmax is the reach of the
  // other atoms, or -rho for an atom alone (no integration steps then).
  const double L = Rmax - rho;

  // The other atoms, relative to the centre, sorted by where they enter.
  const double* c = xyz + 3 * self;
  std::vector<Rel> atoms;
  atoms.reserve(count);
  std::vector<int> byEntry;
  byEntry.reserve(count);
  for (int j = 0; j < count; ++j) {
    if (!(radii[j] > 0.0)) continue;
    atoms.push_back(relative(xyz + 3 * j, c, radii[j]));
    byEntry.push_back(static_cast<int>(atoms.size()) - 1);
  }
  std::sort(byEntry.begin(), byEntry.end(),
            [&](int a, int b) { return atoms[a].d - atoms[a].r < atoms[b].d - atoms[b].r; });
  std::vector<int> window, merged, entering;
  std::vector<Rel> recs;
  size_t nextEntry = 0;
  auto shell = [&](double R) -> const std::vector<Rel>& {
    const double margin = 1e-6 * R;
    entering.clear();
    while (nextEntry < byEntry.size() &&
           atoms[byEntry[nextEntry]].d - atoms[byEntry[nextEntry]].r <= R + margin)
      entering.push_back(byEntry[nextEntry++]);
    std::sort(entering.begin(), entering.end());
    merged.clear();
    auto stays = [&](int a) { return atoms[a].d + atoms[a].r >= R - margin; };
    size_t p = 0, q = 0;
    while (p < window.size() || q < entering.size()) {
      int a = (q == entering.size() || (p < window.size() && window[p] < entering[q])) ? window[p++] : entering[q++];
      if (stays(a)) merged.push_back(a);
    }
    window.swap(merged);
    recs.clear();
    for (int a : window) recs.push_back(atoms[a]);
    return recs;
  };

  double R0 = rho;
  const std::vector<Rel>& first = shell(R0);
  double fPrev = arealWithRestarts(first.data(), static_cast<int>(first.size()), &R0) / kBornFourPi;
  double integral = fPrev / rho;
  if (L >= 0.001) {
    const int N = static_cast<int>(std::log(L / 0.001) / std::log(1.01) + 1.0);
    double h = L / std::pow(1.01, N);
    double RPrev = rho;
    for (int k = 1; k <= N; ++k) {
      double R = rho + h;
      h *= 1.01;
      const std::vector<Rel>& recsNow = shell(R);
      const double f = arealWithRestarts(recsNow.data(), static_cast<int>(recsNow.size()), &R) / kBornFourPi;
      integral += ((f - fPrev) / (R - RPrev)) * (std::log(R) - std::log(RPrev));
      fPrev = f;
      RPrev = R;
    }
  }
  radii[self] = rho;
  return 1.0 / integral;
}
