// Volume and area of a union of spheres: entry, work storage, neighbour
// lists, planes of intersection, the per-sphere driver and the retry of a
// sphere whose surface comes out inconsistent.
//
// Each sphere owns the part of itself on its own side of the planes of
// intersection with its overlapping neighbours; the union's volume is the
// sum of these parts and its area the sum of the exposed surface pieces. The surface
// geometry of one sphere lives in SphereSurface.cpp.
#include "property/volume/getVolume.h"

#include "kx/KXOutput.h"
#include "property/volume/SphereWork.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

using ov::volume::SphereResult;
using ov::volume::SphereWork;

namespace {

constexpr double kFourPi = 12.566370614359172;
constexpr double kFourPiOver3 = 4.1887902047863905;
constexpr double kRadiusGrowth = 0.001;   // Angstrom added to a failing sphere
constexpr int kMaxGrowths = 5;            // retries of one sphere (six evaluations)
// Candidate pairs are kept a little beyond contact so that radius growths
// (at most six of 0.001 per sphere) never need new lists.
constexpr double kPairMargin = 0.02;

// ---- process-wide work storage ----
struct UnionWork {
  int n = 0;
  std::vector<double> x, y, z, r;   // working copies; r may grow during retries
  std::vector<char> buried;         // sphere lies inside another
  std::vector<int> pairStart;       // candidate neighbours of i: pairs[pairStart[i] .. pairStart[i+1])
  std::vector<int> pairs;           // ascending within each sphere
  std::vector<int> cellOf, cellStart, cellAtoms;   // cell grid: cell of each sphere, spheres by cell
  SphereWork sphere;
};

UnionWork* gWork = nullptr;
int gFailAllocation = 0;   // test hooks
int gFailSphere = 0;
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
  SphereWork& s = w.sphere;
  int count = 0;
  for (int p = w.pairStart[j]; p < w.pairStart[j + 1]; ++p)
    if (!w.buried[w.pairs[p]]) ++count;
  s.reserveSphere(count);
  int np = 0;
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
    ov::volume::LocalPlane& pl = s.plane[++np];
    pl.n[0] = ex * sign;
    pl.n[1] = ey * sign;
    pl.n[2] = ez * sign;
    pl.s = side1 ? s1 : s2;
    pl.m = side1 ? m1 : m2;
    pl.rho2 = rho2;
    pl.nEdges = 0;
  }
  s.np = np;
}

// Evaluates sphere j into the caller's arrays. False on a geometric failure
// (nothing written).
bool volume_(UnionWork& w, int j, double* atomArea, double* atomVolume) {
  const double r = w.r[j];
  if (j + 1 == gFailSphere) return false;
  double a, v;
  if (w.buried[j]) {
    a = v = 0.0;
  } else {
    find_planes_(w, j);
    if (w.sphere.np == 0) {
      a = v = 1.0;
    } else {
      SphereResult res;
      if (!ov::volume::dosphere_(w.sphere, r, res)) return false;
      a = res.area;
      v = res.volume;
    }
  }
  atomArea[j] = a * kFourPi * r * r;
  atomVolume[j] = v * kFourPiOver3 * r * r * r;
  return true;
}

}  // namespace

// ===================================================================
// Entry
// ===================================================================

void OVVolumeFailAllocation(int nth) { gFailAllocation = nth; }
void OVVolumeFailSphere(int sphere) { gFailSphere = sphere; }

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
  try {
    gWork->sphere.reserveSphere(8);
  } catch (const std::bad_alloc&) {
    KX_printf("malloc failed for %s\n", "apex");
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
        w.r[j] += kRadiusGrowth;
        findBuried(w);
        if (++growths > kMaxGrowths) {
          inaccurate = true;
          break;
        }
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
