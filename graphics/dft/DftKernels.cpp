// The four point kernels share one frame: for each batch of points and each
// atom, the harmonics and radial splines the atom's basis functions need are
// evaluated once into small caches, the basis-function rows of the batch are
// formed from them in single precision, and the rows are contracted with
// the density matrix or the orbital coefficients.
#include "graphics/dft/DftKernels.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "graphics/dft/DftBasis.h"
#include "graphics/dft/Harmonics.h"
#include "graphics/numerics/Blas.h"

namespace {

// Harmonic (l <= 2) of one slot l^2 + l + m: Y/r, and for the gradient
// kernels the three components of dylm.
struct AngularSlot {
  double value[kDftBatch];
  // Packed by the size of the current batch: x components from 0, y from b and z from 2b, so the
  // offsets change with a short last batch.
  double g[3 * kDftBatch];
};

// Radial function of one slot: U = u, and for the gradient kernels
// U' = u' - u/r and U2 = u/r^2.
struct RadialSlot {
  double u[kDftBatch];
  double du[kDftBatch];
  double u2[kDftBatch];
};

// The slot number runs from 0 for s through 1..3 for p to 4..8 for d; a higher l would need more
// slots.
constexpr int kAngularSlots = 9;

// Per-batch scratch of the kernels; the engine runs one kernel at a time.
struct BatchScratch {
  double points[3 * kDftBatch];
  DftDisplacements disp;
  DftRadialIntervals intervals;
  AngularSlot angular[kAngularSlots];
  RadialSlot radial[kDftMaxRadial];
};
// The points stay for a whole batch, while the other members are overwritten for each atom.
BatchScratch g_scratch;

enum RowKind {
  kValueRows,            // W
  kDensityGradientRows,  // W, Wx, Wy, Wz
  kOrbitalGradientRows,  // Wx, Wy, Wz
};

// Rows of atom a's basis functions for the b points in g_scratch.points.
void fill_atom_rows(RowKind kind, int a, const double* centre, int b, float* W, float* Wx, float* Wy,
                    float* Wz) {
  BatchScratch& s = g_scratch;
  const DftAtomBasis& basis = g_dft.basis[g_dft.elemIndex[a]];
  // The first grid radius is passed as the smallest distance, which keeps 1/r bounded when a point
  // falls on a nucleus.
  point_displacements(b, s.points, centre, basis.grid[0], &s.disp);
  locate_radial(basis.grid, basis.n, s.disp.r, &s.intervals, b);
  const bool gradient = kind != kValueRows;
  // The cached values hold for one atom, as the displacements change with the centre, so the flags
  // start false on each call. Within an atom, the three entries of a p function share one radial
  // slot, and different p functions share the same three harmonics.
  bool angularFilled[kAngularSlots] = {};
  bool radialFilled[kDftMaxRadial] = {};
  const double* rinv = s.disp.rinv;

  // k is the archive's basis index, and its row begins at k * kDftBatch. The atoms own separate
  // ranges of k, so their rows do not overlap.
  for (int k = g_dft.isobegin[a]; k < g_dft.isobegin[a + 1]; ++k) {
    const DftIndexEntry& entry = g_dft.iso[k];
    const int slot = entry.l * entry.l + entry.l + entry.m;
    AngularSlot& ang = s.angular[slot];
    if (!angularFilled[slot]) {
      angularFilled[slot] = true;
      ylm(entry.l, entry.m, s.disp.ex, s.disp.ey, s.disp.ez, ang.value, b);
      // A basis function is u/r times Y. Folding 1/r into the harmonic leaves a single product per
      // point for the value rows.
      for (int p = 0; p < b; ++p) ang.value[p] *= rinv[p];
      if (gradient) dylm(entry.l, entry.m, s.disp.ex, s.disp.ey, s.disp.ez, ang.g, b);
    }
    RadialSlot& rad = s.radial[entry.radial];
    if (!radialFilled[entry.radial]) {
      radialFilled[entry.radial] = true;
      const DftRadialFunction& fn = basis.functions[entry.radial];
      spline_at_points(fn.u, fn.u2, &s.intervals, b, rad.u, 0);
      if (gradient) {
        spline_at_points(fn.u, fn.u2, &s.intervals, b, rad.du, 1);
        for (int p = 0; p < b; ++p) {
          // Needs both spline results, so it must come after them. The derivative of u/r is (u' -
          // u/r)/r, and the outer 1/r is already in ang.value.
          rad.du[p] -= rad.u[p] * rinv[p];
          rad.u2[p] = rad.u[p] * (rinv[p] * rinv[p]);
        }
      }
    }
    float* row = W ? W + static_cast<size_t>(k) * kDftBatch : nullptr;
    // Orbital gradients have no value rows; W and therefore row are null in that case.
    if (kind != kOrbitalGradientRows)
      for (int p = 0; p < b; ++p) row[p] = static_cast<float>(rad.u[p] * ang.value[p]);
    if (gradient) {
      float* rx = Wx + static_cast<size_t>(k) * kDftBatch;
      float* ry = Wy + static_cast<size_t>(k) * kDftBatch;
      float* rz = Wz + static_cast<size_t>(k) * kDftBatch;
      const double* gx = ang.g;
      const double* gy = ang.g + b;
      const double* gz = ang.g + 2 * b;
      for (int p = 0; p < b; ++p) {
        // Product rule for (u/r) Y. The radial part points along the unit vector to the point. The
        // angular part is the dylm component times u/r^2, with one 1/r from u/r and the other from
        // the gradient of Y.
        const double radialPart = rad.du[p] * ang.value[p];
        rx[p] = static_cast<float>(s.disp.ex[p] * radialPart + gx[p] * rad.u2[p]);
        ry[p] = static_cast<float>(s.disp.ey[p] * radialPart + gy[p] * rad.u2[p]);
        rz[p] = static_cast<float>(s.disp.ez[p] * radialPart + gz[p] * rad.u2[p]);
      }
    }
  }
}

// The common frame: batches of points, rows of every atom, then contract
// (start, count) for the batch.
template <class Contract>
void run_batches(RowKind kind, const ArchiveMolecule* molecule, const float* coordinates, int n,
                 const float* x, const float* y, const float* z, int basisCount, float* W, float* Wx,
                 float* Wy, float* Wz, Contract contract) {
  // serdft must have set up g_dft for this same molecule, and basisCount must match g_dft.Norbs:
  // the rows written are those listed in isobegin, while the work arrays are cleared for
  // basisCount rows of kDftBatch floats.
  const int atoms = molecule->atomCount;
  std::vector<double> centres(3 * static_cast<size_t>(atoms));
  for (size_t i = 0; i < centres.size(); ++i) centres[i] = coordinates[i];
  if (n <= 0) return;
  const int rowFloats = basisCount * kDftBatch;
  for (int start = 0; start < n; start += kDftBatch) {
    const int b = std::min(n - start, kDftBatch);
    // The last batch can be shorter than kDftBatch; clearing whole rows leaves zeros behind its b
    // points.
    for (float* work : {W, Wx, Wy, Wz})
      if (work) zero_floats(rowFloats, work);
    for (int p = 0; p < b; ++p) {
      g_scratch.points[3 * p] = x[start + p];
      g_scratch.points[3 * p + 1] = y[start + p];
      g_scratch.points[3 * p + 2] = z[start + p];
    }
    // All atoms are finished before contract runs, because the density matrix also couples
    // functions on different centres.
    for (int a = 0; a < atoms; ++a) fill_atom_rows(kind, a, &centres[3 * static_cast<size_t>(a)], b, W, Wx, Wy, Wz);
    contract(start, b);
  }
}

// Unit vector against the gradient and its length; (0, 0, 0) and 0 where
// the gradient vanishes.
void finish_normals(int n, float* gx, float* gy, float* gz, float* lengths) {
  for (int i = 0; i < n; ++i) {
    // A gradient of (0, 3, 4) gives length 5 and normal (0, -0.6, -0.8). lengths keeps the
    // magnitude that the scaling removes.
    const float v = std::sqrt(gx[i] * gx[i] + gy[i] * gy[i] + gz[i] * gz[i]);
    lengths[i] = v;
    const float scale = v > 0.0f ? -1.0f / v : 0.0f;
    gx[i] *= scale;
    gy[i] *= scale;
    gz[i] *= scale;
  }
}

}  // namespace

void point_displacements(int count, const double* points, const double* centre, double minRadius,
                         DftDisplacements* table) {
  for (int p = 0; p < count; ++p) {
    const double dx = points[3 * p] - centre[0];
    const double dy = points[3 * p + 1] - centre[1];
    const double dz = points[3 * p + 2] - centre[2];
    const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (r > 0.0) {
      const double inv = 1.0 / r;
      table->ex[p] = dx * inv;
      table->ey[p] = dy * inv;
      table->ez[p] = dz * inv;
    } else {
      // The direction is undefined at the centre itself; a fixed unit vector along z avoids 0/0
      // and still gives the harmonics a valid argument.
      table->ex[p] = 0.0;
      table->ey[p] = 0.0;
      table->ez[p] = 1.0;
    }
    // Only the distance is raised to the minimum; the direction above still comes from the true
    // displacement.
    const double used = r < minRadius ? minRadius : r;
    table->r[p] = used;
    table->rinv[p] = 1.0 / used;
  }
}

void locate_radial(const double* grid, int n, const double* distances, DftRadialIntervals* iv, int count) {
  // lo is the upper index of the interval [lo - 1, lo]. It carries over from point to point, so a
  // point near the previous one is found in a few steps. The grid must be increasing, with n of at
  // least 2.
  int lo = 1;
  for (int p = 0; p < count; ++p) {
    double d = distances[p];
    // A distance off either end is moved to the end point, so beyond the last radius the spline
    // gives the last tabulated value instead of extrapolating.
    if (d <= grid[0]) {
      d = grid[0];
      lo = 1;
    } else if (d >= grid[n - 1]) {
      d = grid[n - 1];
      lo = n - 1;
    } else {
      // Bracket d between points a and b (grid[a] <= d < grid[b]), starting
      // from the previous interval, then bisect.
      int a, b;
      if (d >= grid[lo - 1]) {
        a = lo - 1;
        int step = 1;
        b = a + step;
        // The step doubles at each miss: from lo = 5 the brackets tried are 4..5, 5..7 and 7..11.
        // Cutting b back to n - 1 keeps the bracket valid, since d is known to be below the last
        // radius.
        while (b < n - 1 && grid[b] <= d) {
          a = b;
          step *= 2;
          b = a + step;
        }
        if (b > n - 1) b = n - 1;
      } else {
        b = lo - 1;
        int step = 1;
        a = b - step;
        // The same search downwards: from lo = 5 it tries 3..4, then 1..3, then 0..1 after a is
        // raised to 0. That end is valid because d lies above grid[0].
        while (a > 0 && grid[a] > d) {
          b = a;
          step *= 2;
          a = b - step;
        }
        if (a < 0) a = 0;
      }
      while (b - a > 1) {
        const int mid = (a + b) / 2;
        if (d >= grid[mid])
          a = mid;
        else
          b = mid;
      }
      lo = b;
    }
    // read_element stores 1/(r[k+1] - r[k]) at n + k, and here k is lo - 1.
    const double rh = grid[n + lo - 1];
    const double h = grid[lo] - grid[lo - 1];
    // A and B are the linear weights and add up to 1; C and D weight the second derivatives.
    // Halfway through an interval A = B = 0.5, C = D = -h^2/16 and dA = dB = -h/24. They depend on
    // grid and distance alone, so one set serves all functions tabulated on that grid.
    const double A = (grid[lo] - d) * rh;
    const double B = (d - grid[lo - 1]) * rh;
    iv->lo[p] = lo;
    iv->A[p] = A;
    iv->B[p] = B;
    iv->C[p] = (A * A * A - A) * (h * h) / 6.0;
    iv->D[p] = (B * B * B - B) * (h * h) / 6.0;
    iv->dA[p] = (3.0 * A * A - 1.0) * h / 6.0;
    iv->dB[p] = (3.0 * B * B - 1.0) * h / 6.0;
    iv->rh[p] = rh;
  }
}

void spline_at_points(const double* y, const double* y2, const DftRadialIntervals* iv, int count,
                      double* result, int derivative) {
  if (derivative == 0) {
    for (int p = 0; p < count; ++p) {
      const int lo = iv->lo[p];
      result[p] = iv->A[p] * y[lo - 1] + iv->B[p] * y[lo] + iv->C[p] * y2[lo - 1] + iv->D[p] * y2[lo];
    }
  } else {
    for (int p = 0; p < count; ++p) {
      const int lo = iv->lo[p];
      // First derivative in r: the slope between the two grid points, corrected by
      // second-derivative terms that enter with opposite signs. Any non-zero derivative argument
      // selects this branch.
      result[p] = (y[lo] - y[lo - 1]) * iv->rh[p] - iv->dA[p] * y2[lo - 1] + iv->dB[p] * y2[lo];
    }
  }
}

void spline_accumulate(const double* y, const double* y2, const DftRadialIntervals* iv, const double* weights,
                       double* out, double c, int count) {
  for (int p = 0; p < count; ++p) {
    const int lo = iv->lo[p];
    const double value = iv->A[p] * y[lo - 1] + iv->B[p] * y[lo] + iv->C[p] * y2[lo - 1] + iv->D[p] * y2[lo];
    // Adds to out instead of replacing it, so repeated calls sum several functions and out must be
    // initialised beforehand.
    out[p] += value * weights[p] * c;
  }
}

void zero_floats(int count, float* array) {
  for (int i = 0; i < count; ++i) array[i] = 0.0f;
}

namespace {

// T = P W for the batch through BLAS: P unpacked to the full symmetric
// matrix (each off-diagonal element in both places), W and T with the
// point index running fastest (leading dimension kDftBatch).
const float* density_times_rows(int count, int basisCount, const float* density, const float* W) {
  // Static storage is reused from batch to batch, so the returned pointer is good only until the
  // next call.
  static std::vector<float> full, product;
  const size_t n = static_cast<size_t>(basisCount);
  full.resize(n * n);
  product.resize(n * kDftBatch);
  // The packed matrix holds the lower triangle row by row: element (2, 1) sits at 2 * 3 / 2 + 1 =
  // 4.
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j <= i; ++j) full[i * n + j] = full[j * n + i] = density[i * (i + 1) / 2 + j];
  const float one = 1.0f, zero = 0.0f;
  const int ld = kDftBatch;
  // BLAS stores matrices by columns, so W has one column per basis function, and a short batch
  // uses just the first count entries of each. With beta zero the old contents of product are
  // ignored. The closing 1, 1 are the hidden lengths of the two character arguments.
  sgemm_("N", "N", &count, &basisCount, &basisCount, &one, W, &ld, full.data(), &basisCount, &zero,
         product.data(), &ld, 1, 1);
  return product.data();
}

}  // namespace

void accumulate_density(int count, int basisCount, const float* density, float* values, const float* W) {
  if (count <= 0 || basisCount <= 0) return;
  const float* T = density_times_rows(count, basisCount, density, W);
  for (int i = 0; i < basisCount; ++i) {
    const float* wi = W + static_cast<size_t>(i) * kDftBatch;
    const float* ti = T + static_cast<size_t>(i) * kDftBatch;
    // Off-diagonal elements count twice through the two halves of the full matrix, so the packed
    // values must not be doubled beforehand. With packed density 1, 0.5, 2 and both functions
    // equal to 1, T is 1.5 and 2.5 and the point gains 4.
    for (int p = 0; p < count; ++p) values[p] += wi[p] * ti[p];
  }
}

void accumulate_density_gradient(int count, int basisCount, const float* density, float* gx, float* gy,
                                 float* gz, const float* Wx, const float* Wy, const float* Wz,
                                 const float* W) {
  if (count <= 0 || basisCount <= 0) return;
  const float* T = density_times_rows(count, basisCount, density, W);
  for (int i = 0; i < basisCount; ++i) {
    const size_t offset = static_cast<size_t>(i) * kDftBatch;
    for (int p = 0; p < count; ++p) {
      // The gradient of a product of two functions has two terms, which sum to the same value
      // because the density matrix is symmetric; hence the factor 2 and a single matrix product
      // made from the value rows.
      const float t = 2.0f * T[offset + p];
      gx[p] += Wx[offset + p] * t;
      gy[p] += Wy[offset + p] * t;
      gz[p] += Wz[offset + p] * t;
    }
  }
}

void dft_density(const ArchiveMolecule* molecule, const float* coordinates, const int* pointCount,
                 const float* x, const float* y, const float* z, float* values, const int* basisCount,
                 const float* density, const BasisShell*, const float*, const PrimitiveRow*,
                 const AtomShellRange*, float* W) {
  // The unnamed parameters are not used, as shells and radial functions come from g_dft. The
  // density is added to values, which must be zeroed beforehand if only this density is wanted.
  const int N = *basisCount;
  run_batches(kValueRows, molecule, coordinates, *pointCount, x, y, z, N, W, nullptr, nullptr, nullptr,
              [&](int start, int b) { accumulate_density(b, N, density, values + start, W); });
}

void dft_density_gradient(const ArchiveMolecule* molecule, const float* coordinates, const int* pointCount,
                          const float* x, const float* y, const float* z, float* gx, float* gy, float* gz,
                          const int* basisCount, const float* density, const BasisShell*, const float*,
                          const PrimitiveRow*, const AtomShellRange*, float* Wx, float* Wy, float* Wz,
                          float* W, float* lengths) {
  const int N = *basisCount;
  run_batches(kDensityGradientRows, molecule, coordinates, *pointCount, x, y, z, N, W, Wx, Wy, Wz,
              [&](int start, int b) {
                accumulate_density_gradient(b, N, density, gx + start, gy + start, gz + start, Wx, Wy, Wz, W);
              });
  // Turns the sums into unit normals in place. Anything gx, gy and gz held on entry is part of
  // those sums, so they must start at zero to give the density's own direction.
  if (*pointCount > 0) finish_normals(*pointCount, gx, gy, gz, lengths);
}

void dft_mo(const ArchiveMolecule* molecule, const float* coordinates, const int* pointCount,
            const float* x, const float* y, const float* z, float* values, const int* basisCount,
            const int* orbital, const float* coefficients, const BasisShell*, const float*,
            const PrimitiveRow*, const AtomShellRange*, float* W) {
  const int N = *basisCount;
  // orbital counts from 1 and each orbital has N consecutive coefficients: with N = 7, orbital 3
  // starts at index 14.
  const float* c = coefficients + static_cast<size_t>(N) * (*orbital - 1);
  run_batches(kValueRows, molecule, coordinates, *pointCount, x, y, z, N, W, nullptr, nullptr, nullptr,
              [&](int start, int b) {
                float* out = values + start;
                for (int j = 0; j < N; ++j) {
                  const float cj = c[j];
                  const float* wj = W + static_cast<size_t>(j) * kDftBatch;
                  for (int p = 0; p < b; ++p) out[p] += cj * wj[p];
                }
              });
}

void dft_mo_gradient(const ArchiveMolecule* molecule, const float* coordinates, const int* pointCount,
                     const float* x, const float* y, const float* z, float* gx, float* gy, float* gz,
                     const int* basisCount, const int* orbital, const float* coefficients,
                     const BasisShell*, const float*, const PrimitiveRow*, const AtomShellRange*, float* Wx,
                     float* Wy, float* Wz, float* lengths) {
  const int N = *basisCount;
  const float* c = coefficients + static_cast<size_t>(N) * (*orbital - 1);
  // Passes no W, since the sum needs just the gradients of the functions; fill_atom_rows still
  // evaluates u and Y as ingredients of those gradients.
  run_batches(kOrbitalGradientRows, molecule, coordinates, *pointCount, x, y, z, N, nullptr, Wx, Wy, Wz,
              [&](int start, int b) {
                for (int j = 0; j < N; ++j) {
                  const float cj = c[j];
                  const size_t offset = static_cast<size_t>(j) * kDftBatch;
                  for (int p = 0; p < b; ++p) {
                    gx[start + p] += cj * Wx[offset + p];
                    gy[start + p] += cj * Wy[offset + p];
                    gz[start + p] += cj * Wz[offset + p];
                  }
                }
              });
  // The normals point towards falling orbital values, so in a negative lobe they point to larger
  // magnitude, not away from the lobe.
  if (*pointCount > 0) finish_normals(*pointCount, gx, gy, gz, lengths);
}
