// Van der Waals and solvent surface distance grids.
#include "graphics/SurfaceGrids.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <utility>

#include "graphics/ArchiveMolecule.h"
#include "graphics/DriverSupport.h"
#include "graphics/GraphicObject.h"
#include "graphics/GraphicsRequest.h"
#include "graphics/NoValue.h"
#include "graphics/RequestList.h"
#include "graphics/VdwRadii.h"
#include "kx/KXOutput.h"

namespace {

constexpr int kRadiusTableCount = 100;
constexpr int kMarblesPerAtom = 180;
constexpr int kPairNeighbours = 90;
constexpr int kNearestAtoms = 12;
constexpr float kVdwCell = 10.0f;

struct Vec {
  float x, y, z;
};
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator*(float s, Vec a) { return {s * a.x, s * a.y, s * a.z}; }
float dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float length(Vec a) { return std::sqrt(dot(a, a)); }
// a / |a|; the zero vector stays zero.
Vec unit(Vec a) {
  const float l = length(a);
  return l > 0 ? (1.0f / l) * a : Vec{0, 0, 0};
}
Vec atom_at(const ArchiveMolecule* m, int i) {
  const float* c = &m->coordinates[3 * static_cast<size_t>(i)];
  return {c[0], c[1], c[2]};
}

// Van der Waals radius of every atom, bohr. False (after its message) out
// of memory.
bool atom_radii(const ArchiveMolecule* m, std::vector<float>* radii) {
  try {
    radii->assign(static_cast<size_t>(m->atomCount), 0.0f);
  } catch (const std::bad_alloc&) {
    std::printf("!!Memory allocating scratch space\n");
    return false;
  }
  double table[kRadiusTableCount];
  const int count = kRadiusTableCount;
  fill_vdw_radii(table, &count);
  for (int i = 0; i < m->atomCount; ++i) {
    const int z = m->atomicNumber[static_cast<size_t>(i)];
    // Atomic numbers outside 0 to 99 would read past the table, so they take entry 0; the table is
    // in Angstrom, the result in bohr.
    const double r = z >= 0 && z < kRadiusTableCount ? table[z] : table[0];
    (*radii)[static_cast<size_t>(i)] = static_cast<float>(r * kBohrPerAngstrom);
  }
  return true;
}

// Calls visit(point) for every point in the 27 cells around p.
template <typename F>
void for_each_near(const SortedGrid* g, Vec p, F visit) {
  if (g->count == 0 || g->cellTotal == 0) return;
  const int c[3] = {sorted_grid_axis_cell(g, 0, p.x), sorted_grid_axis_cell(g, 1, p.y),
                    sorted_grid_axis_cell(g, 2, p.z)};
  const int n[3] = {g->nx, g->ny, g->nz};
  int lo[3], hi[3];
  for (int a = 0; a < 3; ++a) {
    // The neighbour range is cut at the grid edge, so fewer than 27 cells are visited there.
    // Points more than a cell away can lie outside the range, which ties the reach of the search
    // to the cell size.
    lo[a] = std::max(c[a] - 1, 0);
    hi[a] = std::min(c[a] + 1, n[a] - 1);
  }
  for (int k = lo[2]; k <= hi[2]; ++k) {
    for (int j = lo[1]; j <= hi[1]; ++j) {
      for (int i = lo[0]; i <= hi[0]; ++i) {
        for (int q = g->head[static_cast<size_t>(i + g->nx * j + g->nxy * k)]; q >= 0;
             q = g->next[static_cast<size_t>(q)]) {
          visit(q);
        }
      }
    }
  }
}

// The atom grid of the molecule, built with cells of cellSize when it has
// none. False when it cannot be built (nothing cached).
bool atom_grid(ArchiveMolecule* m, float cellSize) {
  // The first caller sets the cell size; once a grid is there, cellSize has no effect.
  if (m->atomGrid) return true;
  std::unique_ptr<SortedGrid, SortedGridDeleter> grid(new (std::nothrow) SortedGrid);
  if (!grid || build_sorted_grid(grid.get(), m->atomCount, m->coordinates.data(), cellSize) != 0) return false;
  m->atomGrid = std::move(grid);
  return true;
}

}  // namespace

// Cell numbers start one in from the edge: with 5 cells, t = 0.4 gives cell 1 and t = 4.2 gives 5,
// cut to 4. Values below or above the grid go to the first or last cell, so for a grid that has
// cells the result is a valid index whatever v is.
int sorted_grid_axis_cell(const SortedGrid* g, int axis, float v) {
  const int n = axis == 0 ? g->nx : axis == 1 ? g->ny : g->nz;
  const float t = (v - g->origin[axis]) * g->reciprocal[axis];
  if (!(t > -1.0f)) return 0;  // also NaN
  if (t >= static_cast<float>(n)) return n - 1;
  return std::min(std::max(static_cast<int>(t) + 1, 0), n - 1);
}

// Puts each point into one cell as a linked list over indexes. An empty set succeeds with a grid
// of count 0; running out of memory resets the grid and returns 2. positions holds x, y, z in turn
// and is not kept.
int build_sorted_grid(SortedGrid* g, int count, const float* positions, float cellSize) {
  *g = SortedGrid();
  if (count <= 0) return 0;
  float lo[3], hi[3];
  for (int a = 0; a < 3; ++a) lo[a] = hi[a] = positions[a];
  for (int i = 1; i < count; ++i) {
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], positions[3 * i + a]);
      hi[a] = std::max(hi[a], positions[3 * i + a]);
    }
  }
  int n[3];
  for (int a = 0; a < 3; ++a) {
    // The box is widened and centred on the points: an extent of 8 gives (8 + 2) * 1.1 = 11, and
    // with a cell of 10 that makes 1 + 3 = 4 cells.
    g->size[a] = (hi[a] - lo[a] + 2.0f) * 1.1f;
    g->origin[a] = (lo[a] + hi[a]) / 2 - g->size[a] / 2;
    g->cell[a] = cellSize;
    g->reciprocal[a] = 1.0f / cellSize;
    n[a] = static_cast<int>(g->size[a] / cellSize) + 3;
  }
  g->nx = n[0];
  g->ny = n[1];
  g->nz = n[2];
  g->nxy = n[0] * n[1];
  g->cellTotal = g->nxy * n[2];
  try {
    g->head.assign(static_cast<size_t>(g->cellTotal), -1);
    g->cellOfPoint.assign(static_cast<size_t>(count), 0);
    g->next.assign(static_cast<size_t>(count), -1);
    g->previous.assign(static_cast<size_t>(count), -1);
  } catch (const std::bad_alloc&) {
    *g = SortedGrid();
    std::printf(" ERROR: Ran out of memory in sorted grid\n");
    return 2;
  }
  g->count = count;
  for (int j = 0; j < count; ++j) {
    const float* p = positions + 3 * j;
    const int c = sorted_grid_axis_cell(g, 0, p[0]) + g->nx * sorted_grid_axis_cell(g, 1, p[1]) +
                  g->nxy * sorted_grid_axis_cell(g, 2, p[2]);
    const int h = g->head[static_cast<size_t>(c)];
    g->cellOfPoint[static_cast<size_t>(j)] = c;
    // The new point goes in front of the chain, so the old head becomes its successor and needs
    // its back link set to j; the chain thus runs from the highest point number down.
    g->next[static_cast<size_t>(j)] = h;
    if (h >= 0) g->previous[static_cast<size_t>(h)] = j;
    g->head[static_cast<size_t>(c)] = j;
  }
  return 0;
}

// Fills each value with the distance from the nearest van der Waals sphere in Angstrom, negative
// inside an atom. The work is done in bohr: a point 5.0 from an atom of radius 3.2 has 1.8, stored
// as about 0.95.
int grid_vdw_surface(GraphicsRequest* request, int index, GraphicObject* object) {
  RequestTerm* t = driver_term(request, index);
  if (!t || !object) return 2;
  ArchiveMolecule* m = t->molecule;
  std::vector<float> radii;
  if (!atom_radii(m, &radii)) return 2;
  if (!atom_grid(m, kVdwCell)) return 2;  // a later request builds it again
  if (prepare_points(object, false) != 0) {
    std::printf("!!Creating grid error?\n");
    return 2;
  }
  const SortedGrid* g = m->atomGrid.get();
  for (int i = 0; i < object->pointCount; ++i) {
    const Vec p{object->x[static_cast<size_t>(i)], object->y[static_cast<size_t>(i)],
                object->z[static_cast<size_t>(i)]};
    float w = 1e22f;
    for_each_near(g, p, [&](int a) { w = std::min(w, length(p - atom_at(m, a)) - radii[static_cast<size_t>(a)]); });
    object->values[static_cast<size_t>(i)] = w / kBohrPerAngstrom;
  }
  return 0;
}

namespace {

// Probe centres touching three atoms that no other atom's probe sphere
// cuts: the crevice positions of the solvent surface. 0, or 2 when memory
// runs out or an atom has too many.
int build_marbles(ArchiveMolecule* m, const std::vector<float>& r, float rp) {
  const SortedGrid* g = m->atomGrid.get();
  const size_t capacity = static_cast<size_t>(m->atomCount) * kMarblesPerAtom;
  std::vector<float> marbles;
  try {
    marbles.reserve(3 * capacity);
  } catch (const std::bad_alloc&) {
    KX_printf("!!Creating grid error?\n");
    return 2;
  }
  auto R = [&](int a) { return r[static_cast<size_t>(a)] + rp; };
  for (int i = 0; i < m->atomCount; ++i) {
    const Vec ai = atom_at(m, i);
    int neighbours[kPairNeighbours];
    int count = 0;
    for_each_near(g, ai, [&](int j) {
      if (j <= i || count >= kPairNeighbours) return;
      if (length(atom_at(m, j) - ai) <= r[static_cast<size_t>(i)] + r[static_cast<size_t>(j)] + 2 * rp) {
        neighbours[count++] = j;
      }
    });
    for (int p = 0; p < count; ++p) {
      for (int q = p + 1; q < count; ++q) {
        const int j = neighbours[p], k = neighbours[q];
        const Vec aj = atom_at(m, j), ak = atom_at(m, k);
        if (length(aj - ak) > r[static_cast<size_t>(j)] + r[static_cast<size_t>(k)] + 2 * rp) continue;
        const float dij = length(aj - ai), dik = length(ak - ai);
        // u, w and n form a right-angled frame at atom i: u points to j, w lies in the plane of
        // the three atoms on the side of k, and n stands on that plane.
        const Vec u = unit(aj - ai), v = unit(ak - ai);
        const Vec n = unit(cross(u, v));
        Vec w = cross(n, u);
        if (dot(w, v) < 0) w = -1.0f * w;
        const float wv = dot(w, v);
        if (!(wv * wv >= 2e-16f)) continue;  // on one line (or a zero vector)
        // a is the centre's offset along u, found by subtracting the sphere equations of i and j;
        // with equal radii it is half of dij. b is the same along v, and s turns it into an offset
        // along w.
        const float a = (R(i) * R(i) - R(j) * R(j) + dij * dij) / (2 * dij);
        const float b = (R(i) * R(i) - R(k) * R(k) + dik * dik) / (2 * dik);
        const float s = (b - a * dot(u, v)) / wv;
        // What remains of the squared radius is the squared height above the plane. Below zero the
        // probe cannot touch all three atoms; the negated test also drops NaN.
        const float h2 = R(i) * R(i) - a * a - s * s;
        if (!(h2 >= 0)) continue;
        const float h = std::sqrt(h2);
        const Vec base = ai + a * u + s * w;
        for (const Vec c : {base + h * n, base - h * n}) {
          bool free = true;
          for_each_near(g, c, [&](int o) {
            if (!free || o == i || o == j || o == k) return;
            const Vec d = c - atom_at(m, o);
            if (R(o) * R(o) - dot(d, d) > -4e-06f) free = false;
          });
          if (!free) continue;
          if (marbles.size() / 3 >= capacity) {
            KX_printf(" Too many 3-touch marbles %d\n", static_cast<int>(marbles.size() / 3));
            return 2;
          }
          marbles.insert(marbles.end(), {c.x, c.y, c.z});
        }
      }
    }
  }
  std::unique_ptr<SortedGrid, SortedGridDeleter> grid(new (std::nothrow) SortedGrid);
  const int total = static_cast<int>(marbles.size() / 3);
  // Zero marbles still give a grid, with count 0, so the molecule is marked as done and the search
  // is not repeated.
  if (!grid || build_sorted_grid(grid.get(), total, marbles.data(), 0.5f + 1.2f * rp) != 0) return 2;
  m->marbleGrid = std::move(grid);
  m->marblePositions = std::move(marbles);
  return 0;
}

// The distance of point p from the solvent surface, bohr.
float solvent_distance(const ArchiveMolecule* m, const std::vector<float>& r, float rp, Vec p) {
  float key[kNearestAtoms];
  int atom[kNearestAtoms];
  for (int s = 0; s < kNearestAtoms; ++s) {
    // key holds distances from atom surfaces in rising order, atom the matching numbers; -1 marks
    // a free slot, and the huge rising start values keep key sorted.
    key[s] = static_cast<float>(s + 1) * 1e30f;
    atom[s] = -1;
  }
  for_each_near(m->atomGrid.get(), p, [&](int a) {
    const float d = length(p - atom_at(m, a)), ra = r[static_cast<size_t>(a)];
    // Once the point is inside an atom, key[0] is negative and the list no longer matters; only
    // the deepest value is tracked from then on.
    if (key[0] > 0) {
      if (d < ra) {
        key[0] = d - ra;
        return;
      }
      int slot = 0;
      while (slot < kNearestAtoms && atom[slot] >= 0 && key[slot] <= d - ra) ++slot;
      if (slot == kNearestAtoms) return;
      for (int s = kNearestAtoms - 1; s > slot; --s) {
        key[s] = key[s - 1];
        atom[s] = atom[s - 1];
      }
      key[slot] = d - ra;
      atom[slot] = a;
    } else if (d < ra) {
      key[0] = std::min(key[0], d - ra);
    }
  });
  int listed = 0;
  while (listed < kNearestAtoms && atom[listed] >= 0 && key[listed] <= 3.5f * rp) ++listed;
  // These points need no probe: ones with no listed atom, inside an atom, a probe diameter or more
  // away, or with the second atom that far, take the plain distance in key[0].
  if (listed == 0 || key[0] <= 0 || key[0] >= 2 * rp || (listed >= 2 && key[1] >= 2 * rp)) return key[0];

  float best = key[0], worst = -3.5f * kBohrPerAngstrom;
  int candidates = 0, blockedCount = 0;
  bool unblockedSeen = false;
  auto blocked = [&](Vec c, int skipA, int skipB) {
    for (int s = 0; s < listed; ++s) {
      const int k = atom[s];
      if (k == skipA || k == skipB) continue;
      if (length(c - atom_at(m, k)) < r[static_cast<size_t>(k)] + rp) return true;
    }
    return false;
  };
  // One examined centre: blocked, or its value v.
  auto examine = [&](bool isBlocked, float v, bool marked) {
    ++candidates;
    if (isBlocked) {
      ++blockedCount;
    } else if (v < 0) {
      worst = std::max(worst, v);
      ++blockedCount;
    } else {
      // The first open centre, if not marked, replaces the start value even when it is smaller;
      // after that only a larger one does. Marked centres count as open but leave best alone.
      if (!marked && (v > best || !unblockedSeen)) best = v;
      unblockedSeen = true;
    }
  };
  // stage 1: the probe on the nearest atom
  const int a0 = atom[0];
  // The probe is set on the nearest atom in the direction of p. If nothing blocks it, the distance
  // to that atom is already the answer and the later stages are skipped.
  const Vec c1 = atom_at(m, a0) + (r[static_cast<size_t>(a0)] + rp) * unit(p - atom_at(m, a0));
  const bool firstBlocked = blocked(c1, a0, -1);
  examine(firstBlocked, key[0], false);
  if (firstBlocked && listed >= 2) {
    // stage 2: the probe on two atoms
    for (int i1 = 0; i1 < listed; ++i1) {
      for (int i2 = i1 + 1; i2 < listed; ++i2) {
        const int A = atom[i1], B = atom[i2];
        const Vec a = atom_at(m, A), b = atom_at(m, B);
        const float rA = r[static_cast<size_t>(A)], rB = r[static_cast<size_t>(B)];
        const Vec u = unit(p - a);
        const float d = length(b - a);
        // Passes over pairs where B does not reach beyond A in the direction of p, where the probe
        // cannot bridge the gap, or where the centres coincide, which would divide by zero.
        if (!(rA < rB + dot(u, b - a)) || !(d <= rA + rB + 2 * rp) || d <= 0) continue;
        const Vec e = (1.0f / d) * (b - a);
        Vec t = unit(u - dot(u, e) * e);
        if (dot(t, t) == 0) {
          // p on the line of the two centres: every direction about it is
          // the same, take any one at right angles
          t = unit(cross(e, std::fabs(e.x) < 0.9f ? Vec{1, 0, 0} : Vec{0, 1, 0}));
        }
        const float RA = rA + rp, RB = rB + rp;
        // Law of cosines for the angle at A: with RA = RB = 6 and d = 6 it gives 0.5, so the
        // centre lies 3 along e and about 5.2 along t.
        const float cosine = (RA * RA - RB * RB + d * d) / (2 * d * RA);
        if (!(std::fabs(cosine) <= 1)) continue;  // the probe spheres do not meet
        const Vec c = a + RA * cosine * e + RA * std::sqrt(1 - cosine * cosine) * t;
        if (blocked(c, A, B)) {
          examine(true, 0, false);
          continue;
        }
        // marked means p lies beyond the probe centre as seen from the axis of the two atoms.
        // Otherwise the value is p's depth inside the probe: with rp = 2.6 a distance of 3.0 gives
        // -0.4, which examine counts as blocked.
        const bool marked = dot(p - c, t) > 0;
        examine(false, marked ? rp + length(p - c) : rp - length(p - c), marked);
      }
    }
    // stage 3: the nearest fitting marble
    if (m->marbleGrid && m->marbleGrid->count > 0) {
      int kept = -1;
      float keptDistance = 0;
      // A marble within rp beats one outside; outside the nearer wins, inside the farther. With rp
      // = 2.6 and distances 4.0, 2.0 and 2.4 in turn, 2.4 is kept and the value is 0.2.
      for_each_near(m->marbleGrid.get(), p, [&](int q) {
        const float* c = &m->marblePositions[3 * static_cast<size_t>(q)];
        const float dm = length(p - Vec{c[0], c[1], c[2]});
        if (kept < 0 || (keptDistance > rp && (dm <= rp || dm < keptDistance)) ||
            (keptDistance <= rp && dm <= rp && dm > keptDistance)) {
          kept = q;
          keptDistance = dm;
        }
      });
      if (kept >= 0) examine(false, rp - keptDistance, false);
    }
  }
  // worst is the negative value nearest to zero, or its start of -3.5 Angstrom when the centres
  // were blocked without one.
  return candidates == blockedCount ? worst : best;
}

}  // namespace

int grid_sas_marbles(GraphicsRequest* request, int index, GraphicObject* object) {
  RequestTerm* t = driver_term(request, index);
  if (!t || !object) return 2;
  ArchiveMolecule* m = t->molecule;
  std::vector<float> radii;
  if (!atom_radii(m, &radii)) return 2;
  const float rp = g_graphicsSettings.solventRadius * kBohrPerAngstrom;
  if (!atom_grid(m, (rp + 2.5f) * 2)) return 2;
  if (prepare_points(object, false) != 0) {
    KX_printf("!!Creating grid error?\n");
    return 2;
  }
  if (!m->marbleGrid) {
    const int status = build_marbles(m, radii, rp);
    if (status != 0) return status;
  }
  const float cut = g_graphicsSettings.isaScale;
  for (int i = 0; i < object->pointCount; ++i) {
    const size_t s = static_cast<size_t>(i);
    float v = solvent_distance(m, radii, rp, Vec{object->x[s], object->y[s], object->z[s]}) / kBohrPerAngstrom;
    // The cut is compared in Angstrom, after the division above, and 0 turns it off.
    if (cut != 0 && v > cut) v = graphics_no_value();
    object->values[s] = v;
  }
  return 0;
}

void SortedGridDeleter::operator()(SortedGrid* grid) const { delete grid; }
