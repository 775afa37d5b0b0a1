// Exposed solid angle of a probe sphere (areal1_) and effective Born radii
// (effbornrad_, maxrad_).
//
// areal1_ works on the unit sphere of directions around the probe centre:
// each overlapping atom covers a cap (a circle of angular radius theta).
// Nested caps are dropped, isolated circles contribute their cap area, and
// the boundary of the exposed region (arcs between crossing points) gives
// the rest by Gauss-Bonnet: area = 4 pi - sum of cap terms - geodesic turns.
#include "property/volume/BornRadius.h"

#include "property/volume/CapSurface.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The system's constants: 4 pi and 2 pi as 10-decimal values, and the
// divisor of the exposed fraction in effbornrad_.
constexpr ov::volume::CapConstants kArealPi = {12.5663706144, 6.2831853072};
constexpr double kBornFourPi = 12.566370616;
constexpr double kEps = 1e-9;
constexpr int kMaxRestarts = 40;   // a probe that stays degenerate (bad input) gives 0.0

// One atom as seen from the probe centre.
struct Rel {
  double x, y, z;   // position relative to the probe centre
  double d;         // distance from the probe centre
  double r;         // radius
  int index;        // position in the caller's atom list
};

ov::volume::CapWork gCaps;   // the process-wide work block of areal1_
std::vector<Rel> gRecords;   // scratch records of areal1_ and effbornrad_

enum class Outcome { Done, Degenerate };

// One evaluation at probe radius R. Degenerate when an intersection point
// lies on a third circle within the tolerance. An atom equal to the probe
// and at its centre (the probe's twin) buries the probe when it comes
// before the probe's own record (self, -1 when the list holds none), and is
// ignored otherwise: of coincident equal spheres the first keeps the area,
// as in the union.
Outcome arealOnce(const Rel* rec, int n, double R, int self, double& result) {
  ov::volume::CapWork& w = gCaps;
  const double epsR = kEps * R;
  int k = 0;
  w.setCaps(0);
  for (int j = 0; j < n; ++j) {
    const Rel& a = rec[j];
    if (!(a.r > 0.0)) continue;
    if (R + a.r - a.d < epsR) continue;
    if (a.d - std::fabs(R - a.r) < epsR) {
      const bool twin = a.d < epsR && std::fabs(R - a.r) < epsR;
      if (twin ? a.index < self : R <= a.r) {
        result = 0.0;
        return Outcome::Done;
      }
      continue;
    }
    w.setCaps(k + 1);
    const double inv = 1.0 / a.d;
    w.u[3 * k] = a.x * inv;
    w.u[3 * k + 1] = a.y * inv;
    w.u[3 * k + 2] = a.z * inv;
    const double h = (0.5 / R) * ((R * R - a.r * a.r) / a.d + a.d);
    w.h[k] = h;
    w.s[k] = std::sqrt(std::max(0.0, 1.0 - h * h));
    ++k;
  }
  return ov::volume::exposedSolidAngle(w, kArealPi, result) == ov::volume::CapOutcome::Done ? Outcome::Done
                                                                                             : Outcome::Degenerate;
}

// Runs arealOnce, growing R on a degenerate configuration.
double arealWithRestarts(const Rel* rec, int n, double* R, int self) {
  if (!(*R > 0.0)) return 0.0;
  for (int restart = 0;; ++restart) {
    double result = 0.0;
    if (arealOnce(rec, n, *R, self, result) == Outcome::Done) return result;
    if (restart == kMaxRestarts) return 0.0;
    *R = *R * (1.0 + 4.0 * kEps * std::pow(5.0, restart));
  }
}

inline bool finite3(const double* p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

inline Rel relative(const double* xyz, const double* c, double r, int index) {
  Rel a;
  a.index = index;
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
  if (std::isnan(*R) || *R == HUGE_VAL) return kArealBadInput;
  if (!(*R > 0.0)) return 0.0;
  const int count = std::max(*n, 0);
  if (*stride <= 3 && !finite3(centre)) return kArealBadInput;
  gRecords.resize(count);
  int self = -1;
  for (int j = 0; j < count; ++j) {
    const double* a = atoms + static_cast<size_t>(j) * *stride;
    const double r = radii[j];
    if (std::isnan(r) || r == HUGE_VAL) return kArealBadInput;
    if (*stride <= 3) {
      if (r > 0.0 && !finite3(a)) return kArealBadInput;
      gRecords[j] = relative(a, centre, r, j);
    } else {
      if (r > 0.0 && !(finite3(a) && std::isfinite(a[3]))) return kArealBadInput;
      gRecords[j] = Rel{a[0], a[1], a[2], a[3], r, j};
    }
    // The probe's own record: an ignored atom at the probe centre.
    if (self < 0 && !(r > 0.0) && gRecords[j].d < kEps * *R) self = j;
  }
  return arealWithRestarts(gRecords.data(), count, R, self);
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
  for (int j = 0; j < count; ++j)
    if (!finite3(xyz + 3 * j) || std::isnan(radii[j]) || radii[j] == HUGE_VAL) return kArealBadInput;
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
    atoms.push_back(relative(xyz + 3 * j, c, radii[j], j));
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
  double fPrev = arealWithRestarts(first.data(), static_cast<int>(first.size()), &R0, self) / kBornFourPi;
  double integral = fPrev / rho;
  if (L >= 0.001) {
    const int N = static_cast<int>(std::log(L / 0.001) / std::log(1.01) + 1.0);
    double h = L / std::pow(1.01, N);
    double RPrev = rho;
    for (int k = 1; k <= N; ++k) {
      double R = rho + h;
      h *= 1.01;
      const std::vector<Rel>& recsNow = shell(R);
      const double f = arealWithRestarts(recsNow.data(), static_cast<int>(recsNow.size()), &R, self) / kBornFourPi;
      integral += ((f - fPrev) / (R - RPrev)) * (std::log(R) - std::log(RPrev));
      fPrev = f;
      RPrev = R;
    }
  }
  radii[self] = rho;
  return 1.0 / integral;
}
