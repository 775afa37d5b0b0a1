// Basis functions of the Gaussian-shell archive at a batch of points.
#include "graphics/numerics/BasisBatch.h"

#include <algorithm>
#include <cstring>

#include "graphics/ExpTable.h"

namespace {

// Displacements of one batch from one atom, and the radial values of the
// current primitive.
struct DisplacementTables {
  float dx[kBatchSize], dy[kBatchSize], dz[kBatchSize];
  float dxx[kBatchSize], dyy[kBatchSize], dzz[kBatchSize];
  float dxy[kBatchSize], dxz[kBatchSize], dyz[kBatchSize];
  float r2[kBatchSize];
  // Rewritten for each primitive, while the other arrays stay valid for the whole atom. Only the
  // first count entries of a batch are filled.
  float e[kBatchSize];
};

constexpr float kSqrt3 = 1.7320508f;
constexpr float kHalfSqrt3 = 0.8660254f;

// row += factor * e * a
inline void add_term(float* row, float factor, const float* e, const float* a, int n) {
  // Rows accumulate over the primitives of a shell, so they must be zero before the first one.
  for (int p = 0; p < n; ++p) row[p] += factor * e[p] * a[p];
}

// Adds one primitive of a shell whose first slot row is `row`.
void add_primitive(const BasisShell& shell, const PrimitiveRow& c, const DisplacementTables& t,
                   int n, float* row) {
  const float* e = t.e;
  switch (shell.type) {
    case 0:
      for (int p = 0; p < n; ++p) row[p] += c.s * e[p];
      break;
    case 1:
      // Variant 0 is a combined shell: one s row comes first and the three p rows follow, four in
      // all.
      if (shell.variant == 0) {
        for (int p = 0; p < n; ++p) row[p] += c.s * e[p];
        row += kBatchSize;
      }
      add_term(row, c.p, e, t.dx, n);
      add_term(row + kBatchSize, c.p, e, t.dy, n);
      add_term(row + 2 * kBatchSize, c.p, e, t.dz, n);
      break;
    case 2: {
      const float s3 = kSqrt3 * c.d;
      // Variant 0 has six rows in the order xx, yy, zz, xy, xz, yz. Otherwise there are five: 3zz
      // - r2, xx - yy, xy, xz, yz. Both end with the same three cross rows, so row is moved on to
      // them first.
      if (shell.variant == 0) {
        add_term(row, c.d, e, t.dxx, n);
        add_term(row + kBatchSize, c.d, e, t.dyy, n);
        add_term(row + 2 * kBatchSize, c.d, e, t.dzz, n);
        row += 3 * kBatchSize;
      } else {
        const float half = 0.5f * c.d, hs3 = kHalfSqrt3 * c.d;
        // Straight above the atom at distance 1 this is 0.5 * (3 - 1) = 1 times the coefficient
        // and e.
        for (int p = 0; p < n; ++p) row[p] += half * e[p] * (3.0f * t.dzz[p] - t.r2[p]);
        row += kBatchSize;
        for (int p = 0; p < n; ++p) row[p] += hs3 * e[p] * (t.dxx[p] - t.dyy[p]);
        row += kBatchSize;
      }
      add_term(row, s3, e, t.dxy, n);
      add_term(row + kBatchSize, s3, e, t.dxz, n);
      add_term(row + 2 * kBatchSize, s3, e, t.dyz, n);
      break;
    }
    default:
      break;  // the archive reader refuses f shells
  }
}

// Basis rows of one batch, either every function at its own row (active
// null: all rows cleared first) or only the shells that reach the batch,
// packed (see fill_active_basis_batch). Returns the rows written.
int fill_rows(const ArchiveMolecule* molecule, const float* coordinates, const float* x, const float* y,
              const float* z, int start, int count, const BasisShell* shells, const float* exponents,
              const PrimitiveRow* rows, const AtomShellRange* ranges, int basisCount, float* basisBatch,
              int* active, const CoreMarking* core) {
  // Skipped shells and primitives write nothing, so their rows must already be zero.
  if (!active) std::memset(basisBatch, 0, sizeof(float) * static_cast<size_t>(basisCount) * kBatchSize);
  DisplacementTables t;
  const float* px = x + start;
  const float* py = y + start;
  const float* pz = z + start;
  // slot counts all basis functions, packed only the rows written.
  int slot = 0, packed = 0;
  for (int a = 0; a < molecule->atomCount; ++a) {
    const float ax = coordinates[3 * a], ay = coordinates[3 * a + 1], az = coordinates[3 * a + 2];
    for (int p = 0; p < count; ++p) {
      const float dx = px[p] - ax, dy = py[p] - ay, dz = pz[p] - az;
      t.dx[p] = dx;
      t.dy[p] = dy;
      t.dz[p] = dz;
      t.dxx[p] = dx * dx;
      t.dyy[p] = dy * dy;
      t.dzz[p] = dz * dz;
      t.dxy[p] = dx * dy;
      t.dxz[p] = dx * dz;
      t.dyz[p] = dy * dz;
      t.r2[p] = t.dxx[p] + t.dyy[p] + t.dzz[p];
    }
    // One distance decides for the whole batch: if the closest point is past the cutoff, so are
    // the others.
    const float nearest = smallest_square(t.r2, count);
    // Flags are only set here, so the caller has to clear them. This runs before the shells, so
    // skipping shells does not affect it.
    if (core) {
      // The radius table starts at atomic number 1, hence the minus one.
      const float radiusSq = core->radiusSq[core->atomicNumber[a] - 1];
      for (int p = 0; p < count; ++p) {
        if (t.r2[p] < radiusSq) core->flags[p] = 1.0f;
      }
    }
    const AtomShellRange& range = ranges[a];
    // Shell numbers count from one and the range includes its end: firstShell 4 with lastOffset 2
    // covers shells 4, 5 and 6. A negative lastOffset means the atom has no shells.
    for (int s = range.firstShell; range.lastOffset >= 0 && s <= range.firstShell + range.lastOffset;
         ++s) {
      const BasisShell& shell = shells[s - 1];
      const int slots = shell_slot_count(shell);
      // Primitive numbers also count from one, but last is excluded: first 7 with three primitives
      // reads entries 6 to 8.
      const int first = shell.firstPrimitive, last = shell.firstPrimitive + shell.primitiveCount;
      float* row = basisBatch + static_cast<size_t>(slot) * kBatchSize;
      if (active) {
        // beyond the end of the table at every point: exactly zero, no row
        bool reaches = false;
        for (int q = first; q < last && !reaches; ++q) reaches = exponents[q - 1] * nearest < kExpTableCutoff;
        if (!reaches) {
          // A skipped shell still uses up its function numbers; without this, later shells would
          // be recorded under the wrong ones.
          slot += slots;
          continue;
        }
        row = basisBatch + static_cast<size_t>(packed) * kBatchSize;
        std::memset(row, 0, sizeof(float) * static_cast<size_t>(slots) * kBatchSize);
        // Records which function each packed row belongs to. After a skipped shell of four, a p
        // shell of three stores 4, 5, 6 in active[0] to active[2].
        for (int f = 0; f < slots; ++f) active[packed + f] = slot + f;
        packed += slots;
      }
      for (int q = first; q < last; ++q) {
        const float alpha = exponents[q - 1];
        // beyond the end of the table at every point: adds exactly nothing
        if (alpha * nearest >= kExpTableCutoff) continue;
        exp_table_lookup_batch(alpha, t.r2, count, t.e);
        add_primitive(shell, rows[q - 1], t, count, row);
      }
      slot += slots;
    }
  }
  return active ? packed : basisCount;
}

}  // namespace

// Function f at point p of the batch ends up at basisBatch[f * kBatchSize + p], zero where no
// primitive reaches.
void fill_basis_batch(const ArchiveMolecule* molecule, const float* coordinates, const float* x,
                      const float* y, const float* z, int start, int count,
                      const BasisShell* shells, const float* exponents, const PrimitiveRow* rows,
                      const AtomShellRange* ranges, int basisCount, float* basisBatch,
                      const CoreMarking* core) {
  fill_rows(molecule, coordinates, x, y, z, start, count, shells, exponents, rows, ranges, basisCount, basisBatch,
            nullptr, core);
}

// Returns the number of packed rows. Since every shell may reach the batch, active needs room for
// basisCount entries and basisBatch for as many rows.
int fill_active_basis_batch(const ArchiveMolecule* molecule, const float* coordinates, const float* x,
                            const float* y, const float* z, int start, int count, const BasisShell* shells,
                            const float* exponents, const PrimitiveRow* rows, const AtomShellRange* ranges,
                            int basisCount, float* basisBatch, int* active, const CoreMarking* core) {
  return fill_rows(molecule, coordinates, x, y, z, start, count, shells, exponents, rows, ranges, basisCount,
                   basisBatch, active, core);
}
