// Volume and area of a union of spheres: entry, work storage, neighbour
// lists, planes of intersection, flat faces, the per-sphere driver and the
// retry of a sphere whose surface stays degenerate.
//
// Each sphere owns the part of itself on its own side of the planes of
// intersection with its overlapping neighbours; the union's volume is the
// sum of these parts and its area the sum of the exposed surface pieces.
// The exposed surface of one sphere comes from CapSurface.cpp.
#include "property/volume/getVolume.h"

#include "kx/KXOutput.h"
#include "property/volume/CapSurface.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace {

constexpr double kFourPi = 12.566370614359172;
constexpr double kFourPiOver3 = 4.1887902047863905;
constexpr double kPi = 3.14159265358979323846;
constexpr double kRadiusGrowth = 0.001;   // Angstrom added to a failing sphere
constexpr int kMaxGrowths = 5;            // retries of one sphere (six evaluations)
// Candidate pairs are kept a little beyond contact so that radius growths
// (at most six of 0.001 per sphere) never need new lists.
constexpr double kPairMargin = 0.02;

// One plane of intersection as seen from the sphere being evaluated.
struct Plane {
  double n[3];   // unit normal, from this sphere's centre toward the neighbour
  double d;      // signed distance of the plane from the centre along n, Angstrom
  double rho2;   // squared radius of the circle it cuts on the sphere, Angstrom^2
  int pair;      // index of the pair (this sphere, neighbour) in the pair lists
};
struct Cut {
  double g0, g1, t;   // half-plane g . y <= t in a face's plane (|g| = 1)
};
struct Pt {
  double x, y;
};

// ---- process-wide work storage ----
struct UnionWork {
  int n = 0;
  std::vector<double> x, y, z, r;   // working copies; r may grow during retries
  std::vector<char> buried;         // sphere lies inside another
  std::vector<int> pairStart;       // candidate neighbours of i: pairs[pairStart[i] .. pairStart[i+1])
  std::vector<int> pairs;           // ascending within each sphere
  std::vector<int> mirror;          // [p]: for pair p = (i, j), the index of (j, i), -1 none
  std::vector<double> pairFace;     // [p]: flat face of pair p, left by the partner that computed it
  std::vector<char> pairFaceSet;    // [p]: pairFace[p] holds the face for the current radii
  std::vector<int> cellOf, cellStart, cellAtoms;   // cell grid: cell of each sphere, spheres by cell
  std::vector<Plane> planes;        // planes of the sphere being evaluated
  ov::volume::CapWork caps;         // its caps, for the exposed area
  std::vector<Cut> cuts;            // face clipping of one plane
  std::vector<Pt> poly, clipped;   // clipping buffers, used in turn
};

UnionWork* gWork = nullptr;
int gFailAllocation = 0;   // test hooks
int gFailSphere = 0;
int gFailTimes = 0;        // evaluations of gFailSphere still to fail
int gAllocationCount = 0;

void say(const char* text) { KXGenericStdout(text); }

// One named allocation of InitRWD; prints the array's name on failure.
template <class T>
bool allocate(std::vector<T>& v, size_t size, const char* name) {
  ++gAllocationCount;
  try {
    if (gFailAllocation != 0 && gAllocationCount == gFailAllocation) throw std::bad_alloc();
    v.assign(size, T());
    return true;
  } catch (const std::bad_alloc&) {
    KX_printf("malloc failed for %s\n", name);
    return false;
  }
}

// ===================================================================
// Candidate neighbours: a cell grid over the centres
// ===================================================================

void buildPairs(UnionWork& w) {
  const int n = w.n;
  double rmax = 0.0;
  for (int i = 0; i < n; ++i) rmax = std::max(rmax, w.r[i]);
  const double cell = std::max(2.0 * rmax + kPairMargin, 1e-3);
  double lo[3] = {w.x[0], w.y[0], w.z[0]}, hi[3] = {lo[0], lo[1], lo[2]};
  for (int i = 1; i < n; ++i) {
    lo[0] = std::min(lo[0], w.x[i]); hi[0] = std::max(hi[0], w.x[i]);
    lo[1] = std::min(lo[1], w.y[i]); hi[1] = std::max(hi[1], w.y[i]);
    lo[2] = std::min(lo[2], w.z[i]); hi[2] = std::max(hi[2], w.z[i]);
  }
  // Cap the grid at about 8 cells per atom: far-spread sparse input
  // (or a huge coordinate) then gets coarser cells, never a huge grid.
  long dim[3];
  double size = cell;
  for (;;) {
    long cells = 1;
    for (int k = 0; k < 3; ++k) {
      double span = (hi[k] - lo[k]) / size;
      dim[k] = span >= 0.0 && span < 1e6 ? static_cast<long>(span) + 1 : (span >= 0.0 ? 1000001 : 1);
      cells *= std::min(dim[k], 1000001L);
      if (cells > 8L * n + 64) break;
    }
    if (cells <= 8L * n + 64) break;
    size *= 2.0;
  }
  // Cell along one axis; a coordinate that is not a finite number goes to cell 0.
  auto axisCell = [&](double v, int k) {
    double t = (v - lo[k]) / size;
    if (!(t >= 0.0)) return 0L;
    return t >= static_cast<double>(dim[k] - 1) ? dim[k] - 1 : static_cast<long>(t);
  };
  auto cellIndex = [&](int i) {
    return static_cast<int>((axisCell(w.z[i], 2) * dim[1] + axisCell(w.y[i], 1)) * dim[0] + axisCell(w.x[i], 0));
  };
  const int ncell = static_cast<int>(dim[0] * dim[1] * dim[2]);
  w.cellOf.assign(n, 0);
  w.cellStart.assign(ncell + 1, 0);
  for (int i = 0; i < n; ++i) ++w.cellStart[(w.cellOf[i] = cellIndex(i)) + 1];
  for (int c = 0; c < ncell; ++c) w.cellStart[c + 1] += w.cellStart[c];
  w.cellAtoms.assign(n, 0);
  std::vector<int> fill(w.cellStart.begin(), w.cellStart.end() - 1);
  for (int i = 0; i < n; ++i) w.cellAtoms[fill[w.cellOf[i]]++] = i;

  w.pairStart.assign(n + 1, 0);
  w.pairs.clear();
  for (int i = 0; i < n; ++i) {
    const int c = w.cellOf[i];
    const long cx = c % dim[0], cy = (c / dim[0]) % dim[1], cz = c / (dim[0] * dim[1]);
    const size_t first = w.pairs.size();
    for (long dz = std::max(0L, cz - 1); dz <= std::min(dim[2] - 1, cz + 1); ++dz)
      for (long dy = std::max(0L, cy - 1); dy <= std::min(dim[1] - 1, cy + 1); ++dy)
        for (long dx = std::max(0L, cx - 1); dx <= std::min(dim[0] - 1, cx + 1); ++dx) {
          const int cc = static_cast<int>((dz * dim[1] + dy) * dim[0] + dx);
          for (int p = w.cellStart[cc]; p < w.cellStart[cc + 1]; ++p) {
            const int j = w.cellAtoms[p];
            if (j == i) continue;
            const double ex = w.x[j] - w.x[i], ey = w.y[j] - w.y[i], ez = w.z[j] - w.z[i];
            const double reach = w.r[i] + w.r[j] + kPairMargin;
            if (ex * ex + ey * ey + ez * ez < reach * reach) w.pairs.push_back(j);
          }
        }
    std::sort(w.pairs.begin() + first, w.pairs.end());
    w.pairStart[i + 1] = static_cast<int>(w.pairs.size());
  }
  // The two spheres of a pair share one flat face: the partner evaluated
  // first leaves it for the other.
  w.mirror.assign(w.pairs.size(), -1);
  for (int i = 0; i < n; ++i)
    for (int p = w.pairStart[i]; p < w.pairStart[i + 1]; ++p) {
      const int j = w.pairs[p];
      const auto lo = w.pairs.begin() + w.pairStart[j], hi = w.pairs.begin() + w.pairStart[j + 1];
      const auto at = std::lower_bound(lo, hi, i);
      if (at != hi && *at == i) w.mirror[p] = static_cast<int>(at - w.pairs.begin());
    }
  w.pairFace.assign(w.pairs.size(), 0.0);
  w.pairFaceSet.assign(w.pairs.size(), 0);
}

// ===================================================================
// Planes of intersection
// ===================================================================

// Overlap of spheres i and j with the current radii (d2: squared distance).
inline bool overlapping(double d2, double ri, double rj) {
  const double s = ri + rj;
  return d2 - s * s < -1e-8;
}

// Marks every sphere that lies inside another. Pairs are taken in the
// order (i ascending, j > i ascending), skipping spheres already buried;
// of two equal spheres at one centre the higher-numbered is buried.
void findBuried(UnionWork& w) {
  std::fill(w.buried.begin(), w.buried.end(), 0);
  for (int i = 0; i < w.n; ++i) {
    if (w.buried[i]) continue;
    for (int p = w.pairStart[i]; p < w.pairStart[i + 1]; ++p) {
      const int j = w.pairs[p];
      if (j < i || w.buried[j]) continue;
      const double ex = w.x[j] - w.x[i], ey = w.y[j] - w.y[i], ez = w.z[j] - w.z[i];
      const double d2 = ex * ex + ey * ey + ez * ez;
      if (!overlapping(d2, w.r[i], w.r[j])) continue;
      const double dr = w.r[j] - w.r[i];
      if (d2 - dr * dr < 1e-8) {
        if (dr <= 0) {
          w.buried[j] = 1;
        } else {
          w.buried[i] = 1;
          break;
        }
      }
    }
  }
}

// The local planes of sphere j: one per overlapping sphere that is not
// buried, in neighbour order. Each plane is computed from its pair
// (lower-numbered sphere first), as seen from j.
void find_planes_(UnionWork& w, int j) {
  w.planes.clear();
  for (int p = w.pairStart[j]; p < w.pairStart[j + 1]; ++p) {
    const int k = w.pairs[p];
    if (w.buried[k]) continue;
    const int lo = std::min(j, k), hi = std::max(j, k);
    const double ex = w.x[hi] - w.x[lo], ey = w.y[hi] - w.y[lo], ez = w.z[hi] - w.z[lo];
    const double d2 = ex * ex + ey * ey + ez * ez;
    const double rl = w.r[lo], rh = w.r[hi];
    if (!overlapping(d2, rl, rh)) continue;
    const double t = (rh - rl) * (rh + rl);
    const double h1 = (d2 - t) * 0.5, h2 = (d2 + t) * 0.5;
    const double D = std::sqrt(d2);
    int s1, s2;
    double m1, m2, rho2;
    if (std::fabs(h1) < 1e-8) {
      s1 = 0; s2 = 1; m1 = 0.0; m2 = D; rho2 = rl * rl;
    } else if (std::fabs(h2) < 1e-8) {
      s1 = 1; s2 = 0; m1 = D; m2 = 0.0; rho2 = rh * rh;
    } else {
      s1 = h1 < 0 ? -1 : 1;
      s2 = h2 < 0 ? -1 : 1;
      m1 = std::fabs(h1) / D;
      m2 = std::fabs(h2) / D;
      rho2 = rl * rl - m1 * m1;
    }
    const bool side1 = (j == lo);
    const double sign = side1 ? 1.0 / D : -1.0 / D;
    Plane pl;
    pl.n[0] = ex * sign;
    pl.n[1] = ey * sign;
    pl.n[2] = ez * sign;
    pl.d = side1 ? s1 * m1 : s2 * m2;
    pl.rho2 = rho2;
    pl.pair = p;
    w.planes.push_back(pl);
  }
}

// ===================================================================
// Flat faces
// ===================================================================

// Signed area of the part of the triangle (origin, a, b) inside the circle
// of radius rho about the origin.
double circleTriangle(const double* a, const double* b, double rho) {
  auto cross2 = [](const double* p, const double* q) { return p[0] * q[1] - p[1] * q[0]; };
  auto sector = [&](const double* p, const double* q) {
    return 0.5 * rho * rho * std::atan2(cross2(p, q), p[0] * q[0] + p[1] * q[1]);
  };
  const double r2 = rho * rho;
  const double a2 = a[0] * a[0] + a[1] * a[1], b2 = b[0] * b[0] + b[1] * b[1];
  if (a2 <= r2 && b2 <= r2) return 0.5 * cross2(a, b);
  const double d[2] = {b[0] - a[0], b[1] - a[1]};
  const double A = d[0] * d[0] + d[1] * d[1];
  if (!(A > 0.0)) return 0.0;
  const double B = a[0] * d[0] + a[1] * d[1], C = a2 - r2;
  const double disc = B * B - A * C;
  if (disc <= 0.0) return sector(a, b);
  const double root = std::sqrt(disc);
  const double t1 = (-B - root) / A, t2 = (-B + root) / A;
  if (t2 <= 0.0 || t1 >= 1.0) return sector(a, b);
  const double u1 = std::max(t1, 0.0), u2 = std::min(t2, 1.0);
  const double p1[2] = {a[0] + u1 * d[0], a[1] + u1 * d[1]};
  const double p2[2] = {a[0] + u2 * d[0], a[1] + u2 * d[1]};
  return sector(a, p1) + 0.5 * cross2(p1, p2) + sector(p2, b);
}

// Area of the flat face of plane L: the disc that the plane cuts from the
// sphere, on this sphere's side of every other plane (the sphere's power
// cell is convex, so the face is the disc clipped by half-planes). Only
// planes whose circles cross circle L on the sphere can cut the disc: the
// line two planes share meets the ball exactly then. A circle inside
// another's cap has no face (its disc lies beyond that plane), and the
// others leave the disc whole; the cap evaluation has sorted them out.
double faceArea(UnionWork& w, int L, double r) {
  const ov::volume::CapWork& caps = w.caps;
  const Plane& pl = w.planes[L];
  if (caps.buried[L] || !(pl.rho2 > 0.0)) return 0.0;
  const double rho = std::sqrt(pl.rho2);
  const double* n = pl.n;
  // An orthonormal basis (e1, e2) of the plane.
  double e1[3];
  if (std::fabs(n[0]) < 0.6) {
    e1[0] = 0.0; e1[1] = n[2]; e1[2] = -n[1];
  } else {
    e1[0] = -n[2]; e1[1] = 0.0; e1[2] = n[0];
  }
  const double len = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
  for (double& v : e1) v /= len;
  const double e2[3] = {n[1] * e1[2] - n[2] * e1[1], n[2] * e1[0] - n[0] * e1[2], n[0] * e1[1] - n[1] * e1[0]};
  // Half-planes g . y <= t about the disc centre.
  w.cuts.clear();
  (void)r;
  for (int q = caps.adjStart[L]; q < caps.adjStart[L + 1]; ++q) {
    const Plane& pk = w.planes[caps.adj[q]];
    const double c = pk.n[0] * n[0] + pk.n[1] * n[1] + pk.n[2] * n[2];
    const double rhs = pk.d - pl.d * c;
    const double g0 = pk.n[0] * e1[0] + pk.n[1] * e1[1] + pk.n[2] * e1[2];
    const double g1 = pk.n[0] * e2[0] + pk.n[1] * e2[1] + pk.n[2] * e2[2];
    const double gl = std::sqrt(g0 * g0 + g1 * g1);
    if (!(gl > 0.0)) continue;
    const double t = rhs / gl;
    if (t >= rho) continue;
    if (t <= -rho) return 0.0;
    w.cuts.push_back({g0 / gl, g1 / gl, t});
  }
  if (w.cuts.empty()) return kPi * pl.rho2;
  // Clip a square around the disc by every half-plane.
  const double big = 1.5 * rho;
  // A cut adds at most one corner to a convex polygon, and never more than
  // the polygon has (rounding could bend it): the buffers are kept at twice
  // the corners.
  if (w.poly.size() < 8) {
    w.poly.resize(8);
    w.clipped.resize(8);
  }
  Pt* poly = w.poly.data();
  Pt* next = w.clipped.data();
  poly[0] = {-big, -big};
  poly[1] = {big, -big};
  poly[2] = {big, big};
  poly[3] = {-big, big};
  size_t m = 4;
  for (const Cut& cut : w.cuts) {
    if (w.poly.size() < 2 * m) {
      const bool inPoly = poly == w.poly.data();
      std::vector<Pt>& cur = inPoly ? w.poly : w.clipped;
      std::vector<Pt>& other = inPoly ? w.clipped : w.poly;
      cur.resize(4 * m);
      other.resize(4 * m);
      poly = cur.data();
      next = other.data();
    }
    size_t kept = 0;
    const Pt* p = &poly[m - 1];
    double fp = cut.g0 * p->x + cut.g1 * p->y - cut.t;
    for (size_t i = 0; i < m; ++i) {
      const Pt* q = &poly[i];
      const double fq = cut.g0 * q->x + cut.g1 * q->y - cut.t;
      if ((fp < 0.0 && fq > 0.0) || (fp > 0.0 && fq < 0.0)) {
        const double f = fp / (fp - fq);
        next[kept++] = {p->x + f * (q->x - p->x), p->y + f * (q->y - p->y)};
      }
      if (fq <= 0.0) next[kept++] = *q;
      p = q;
      fp = fq;
    }
    std::swap(poly, next);
    m = kept;
    if (m < 3) return 0.0;
  }
  double area = 0.0;
  for (size_t i = 0; i < m; ++i) {
    const Pt& p = poly[i == 0 ? m - 1 : i - 1];
    const Pt& q = poly[i];
    const double a[2] = {p.x, p.y}, b[2] = {q.x, q.y};
    area += circleTriangle(a, b, rho);
  }
  return std::max(area, 0.0);
}

// ===================================================================
// One sphere
// ===================================================================

// Evaluates sphere j into the caller's arrays. The exposed area is the
// solid angle outside the caps that the planes cut, times r^2; the owned
// volume follows by the divergence theorem over the exposed surface and the
// flat faces: V = (r A + sum of d_L F_L) / 3, d_L the signed distance of
// plane L from the centre. False on a configuration that stays degenerate
// (nothing written).
bool volume_(UnionWork& w, int j, double* atomArea, double* atomVolume) {
  const double r = w.r[j];
  if (j + 1 == gFailSphere && gFailTimes > 0) {
    --gFailTimes;
    return false;
  }
  if (w.buried[j]) {
    atomArea[j] = atomVolume[j] = 0.0;
    return true;
  }
  find_planes_(w, j);
  const int np = static_cast<int>(w.planes.size());
  if (np == 0) {
    atomArea[j] = kFourPi * r * r;
    atomVolume[j] = kFourPiOver3 * r * r * r;
    return true;
  }
  ov::volume::CapWork& caps = w.caps;
  caps.setCaps(np);
  for (int L = 0; L < np; ++L) {
    const Plane& pl = w.planes[L];
    std::copy(pl.n, pl.n + 3, &caps.u[3 * L]);
    const double h = std::max(-1.0, std::min(1.0, pl.d / r));
    caps.h[L] = h;
    caps.s[L] = std::sqrt(pl.rho2) / r;
  }
  double omega;
  const ov::volume::CapOutcome outcome = ov::volume::exposedSolidAngle(caps, ov::volume::kCapExact, omega);
  // Faces first: the cap tables describe these caps now (a degenerate
  // point is found after the pairs are sorted out), not after resolving.
  double faces = 0.0;
  if (!caps.pairCover) {
    for (int L = 0; L < np; ++L) {
      const int p = w.planes[L].pair;
      double F;
      if (caps.buried[L]) {   // no face (of two coincident planes, the one kept has it)
        F = 0.0;
      } else if (w.pairFaceSet[p]) {
        F = w.pairFace[p];
      } else {
        F = faceArea(w, L, r);
        const int q = w.mirror[p];
        if (q >= 0) {
          w.pairFace[q] = F;
          w.pairFaceSet[q] = 1;
        }
      }
      faces += w.planes[L].d * F;
    }
  }
  if (outcome == ov::volume::CapOutcome::Degenerate &&
      !ov::volume::exposedSolidAngleResolved(caps, ov::volume::kCapExact, omega))
    return false;
  const double area = omega * r * r;
  atomArea[j] = area;
  atomVolume[j] = (r * area + faces) / 3.0;
  return true;
}

}  // namespace

// ===================================================================
// Entry
// ===================================================================

void OVVolumeFailAllocation(int nth) { gFailAllocation = nth; }
void OVVolumeFailSphere(int sphere, int evaluations) {
  gFailSphere = sphere;
  gFailTimes = evaluations;
}

int InitRWD(int n) {
  FreeRWD();
  gAllocationCount = 0;
  try {
    if (gFailAllocation == 1) throw std::bad_alloc();
    ++gAllocationCount;
    gWork = new UnionWork();
  } catch (const std::bad_alloc&) {
    KX_printf("malloc failed for %s\n", "work");
    return 1;
  }
  gWork->n = n;
  const size_t count = static_cast<size_t>(std::max(n, 1));
  if (!allocate(gWork->buried, count, "buried") || !allocate(gWork->pairStart, count + 1, "pairStart") ||
      !allocate(gWork->cellOf, count, "cellOf")) {
    return 1;
  }
  return 0;
}

void FreeRWD() {
  delete gWork;
  gWork = nullptr;
}

int getvolume_(const int* n, const double* centres, const int* atomicNum, const double* radiusTable,
               double* totalVolume, double* totalArea, double* atomArea, double* atomVolume) {
  static const char* const kNoMemory = "Memory error: not enough memory to calculate volumes\n";
  const int count = std::max(*n, 0);
  for (int i = 0; i < count; ++i) {
    if (atomicNum[i] < 1 || atomicNum[i] > kVolumeRadiusTableSize) {
      KX_printf("Volume: atom %d has atomic number %d, outside 1..%d\n", i + 1, atomicNum[i],
                kVolumeRadiusTableSize);
      return kVolumeBadElement;
    }
    const double* c = centres + 3 * i;
    if (!std::isfinite(c[0]) || !std::isfinite(c[1]) || !std::isfinite(c[2])) {
      KX_printf("Volume: atom %d has a centre that is not a finite number\n", i + 1);
      return kVolumeBadCentre;
    }
  }
  if (InitRWD(count) != 0) {
    say(kNoMemory);
    FreeRWD();
    return kVolumeNoMemory;
  }
  UnionWork& w = *gWork;
  if (!allocate(w.x, count, "x") || !allocate(w.y, count, "y") || !allocate(w.z, count, "z") ||
      !allocate(w.r, count, "radius")) {
    say(kNoMemory);
    FreeRWD();
    *totalVolume = 0.0;
    *totalArea = 0.0;
    return kVolumeNoMemory;
  }
  for (int i = 0; i < count; ++i) {
    atomArea[i] = 0.0;
    atomVolume[i] = 0.0;
    w.x[i] = centres[3 * i];
    w.y[i] = centres[3 * i + 1];
    w.z[i] = centres[3 * i + 2];
    w.r[i] = radiusTable[atomicNum[i] - 1];
  }
  bool inaccurate = false;
  try {
    if (count > 0) {
      buildPairs(w);
      findBuried(w);
    }
    for (int j = 0; j < count; ++j) {
      int growths = 0;
      while (!volume_(w, j, atomArea, atomVolume)) {
        // The failing sphere is always j itself: grow it a little and retry.
        // A grown radius changes the result, so any growth is reported.
        inaccurate = true;
        w.r[j] += kRadiusGrowth;
        findBuried(w);
        std::fill(w.pairFaceSet.begin(), w.pairFaceSet.end(), 0);
        if (++growths > kMaxGrowths) break;
      }
    }
  } catch (const std::bad_alloc&) {
    say(kNoMemory);
    FreeRWD();
    *totalVolume = 0.0;
    *totalArea = 0.0;
    return kVolumeNoMemory;
  }
  if (inaccurate) say("\nWARNING: Possible inaccuracies in volume calculation\n\n");
  double volume = 0.0, area = 0.0;
  for (int i = 0; i < count; ++i) {
    volume += atomVolume[i];
    area += atomArea[i];
  }
  *totalVolume = volume;
  *totalArea = area;
  FreeRWD();
  return kVolumeOK;
}
