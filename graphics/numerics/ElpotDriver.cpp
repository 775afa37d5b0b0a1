// The electrostatic-potential driver.
#include "graphics/numerics/ElpotDriver.h"

#include <algorithm>
#include <cmath>

#include "graphics/GraphicsMain.h"
#include "graphics/numerics/BasisBatch.h"
#include "graphics/numerics/CartesianDensity.h"
#include "graphics/numerics/PointKernels.h"
#include "graphics/numerics/PolarizationKernel.h"
#include "graphics/numerics/ShellPairPotential.h"

namespace {

// Batch scratch: Boys arguments (129), Boys values (641), lookup (897).
constexpr int64_t kArgumentsSize = 129, kBoysSize = 641, kLookupSize = 897;
// This is the offset of the last scratch element from the first, not a count, hence the minus one:
// 129 + 641 + 897 - 1 = 1666.
constexpr int64_t kScratchSize = kArgumentsSize + kBoysSize + kLookupSize - 1;  // S + 1666 last

bool has_pure_shell(int shellCount, const BasisShell* shells) {
  for (int k = 0; k < shellCount; ++k) {
    if (shells[k].variant != 0) return true;
  }
  return false;
}

// Counts by type alone, so a pure p shell still takes 4 places and a pure d shell 6, and the total
// can exceed the basis count. A type outside 0 to 2 adds nothing.
int cartesian_size(int shellCount, const BasisShell* shells) {
  int total = 0;
  for (int k = 0; k < shellCount; ++k) total += shells[k].type == 0 ? 1 : shells[k].type == 1 ? 4 : shells[k].type == 2 ? 6 : 0;
  return total;
}

// 1-based positions of the workspace layout.
struct Layout {
  int64_t first, counts, pairIndex, rows, columns;                     // basis tables
  int64_t cartFirst, cartIndex, cartRows, cartColumns, cartDensity;  // pure bases only
  int64_t scratch, required;
};

// With n = 2, s = 1 and no pure shell, t is 3: first is at 1, counts at 3, pairIndex at 5, rows at
// 10, columns at 13, scratch at 17, and required is 17 + 1666 + 1 = 1684. Each start depends on
// the sizes before it, so a table that grows must push the later ones along.
Layout layout_for(int64_t n, int64_t s, bool pure, int64_t c) {
  Layout l{};
  const int64_t t = n * (n + 1) / 2;
  l.first = 1;
  l.counts = s + 2;
  l.pairIndex = 2 * s + 3;
  l.rows = n * n + 2 * s + 4;
  l.columns = l.rows + t;
  const int64_t p0 = n * n + 2 * s + 4 + 2 * t;
  if (pure) {
    const int64_t tc = c * (c + 1) / 2;
    l.cartFirst = p0 + 1;
    l.cartIndex = p0 + s + 2;
    l.cartRows = c * c + p0 + s + 3;
    l.cartColumns = l.cartRows + tc;
    const int64_t q = c * c + p0 + s + 3 + 2 * tc;
    l.cartDensity = q + 1;
    l.scratch = q + tc + 2;
  } else {
    l.scratch = p0 + 1;
  }
  l.required = l.scratch + kScratchSize + 1;
  return l;
}

}  // namespace

// Uses the same layout_for as elpot_driver, so the size reserved by a caller and the size checked
// by the driver come from one formula.
int64_t elpot_workspace_required(int basisCount, int shellCount, const BasisShell* shells) {
  const bool pure = has_pure_shell(shellCount, shells);
  return layout_for(basisCount, shellCount, pure, pure ? cartesian_size(shellCount, shells) : 0)
      .required;
}

void shell_function_offsets(const int* shellCount, const BasisShell* shells, int* first,
                            int* count) {
  int next = 1;
  for (int k = 0; k < *shellCount; ++k) {
    first[k] = next;
    count[k] = shell_slot_count(shells[k]);
    next += count[k];
  }
}

void cartesian_shell_offsets(const int* shellCount, const BasisShell* shells,
                             int* cartesianSize, int* first) {
  // Shells s, pure p, pure d start at 1, 2 and 6 here, with a total of 11, while
  // shell_function_offsets puts them at 1, 2 and 5.
  int next = 1;
  for (int k = 0; k < *shellCount; ++k) {
    first[k] = next;
    next += cartesian_size(1, &shells[k]);
  }
  *cartesianSize = next - 1;
}

void packed_pair_index(const int* m, const int*, int* pairIndex, int* rowList, int* columnList) {
  const size_t size = static_cast<size_t>(*m);
  int k = 0;
  for (int i = 1; i <= *m; ++i) {
    for (int j = 1; j <= i; ++j) {
      // Both halves of the square are filled so that a pair can be looked up in either order. For
      // m = 3, the pair i = 3, j = 2 gets k = 5, stored at elements 5 and 7.
      ++k;
      pairIndex[(j - 1) * size + (i - 1)] = k;
      pairIndex[(i - 1) * size + (j - 1)] = k;
      rowList[k - 1] = i;
      columnList[k - 1] = j;
    }
  }
}

void elpot_driver(const ArchiveMolecule* molecule, const int32_t* charges,
                  const float* coordinates, const int* basisCount, const int* shellCount,
                  const BasisShell* shells, const float* exponents, const PrimitiveRow* rows,
                  int* workspace, const int* workspaceSize, const float* density,
                  const float* scale, const int* pointCount, const float* x, const float* y,
                  const float* z, float* values, const int* pairRule, const int* property,
                  const float* orbitals, const float* energies, const int* occupied) {
  const int n = *basisCount, s = *shellCount;
  const bool pure = has_pure_shell(s, shells);
  const int c = pure ? cartesian_size(s, shells) : 0;
  const Layout l = layout_for(n, s, pure, c);
  if (l.required > *workspaceSize) {  // before anything is written
    const int status = kGraphicsNoWorkspace;
    graphics_fatal_exit(&status, "Insufficient workspace", 22);
  }
  int* w = workspace - 1;  // 1-based positions
  shell_function_offsets(shellCount, shells, w + l.first, w + l.counts);
  const int triangle = n * (n + 1) / 2;
  packed_pair_index(basisCount, &triangle, w + l.pairIndex, w + l.rows, w + l.columns);

  const int* first = w + l.first;
  const int* pairIndex = w + l.pairIndex;
  const float* pairDensity = density;
  int size = n;
  if (pure) {  // the integrals see the all-Cartesian copy of the basis
    int cartesian = 0;
    cartesian_shell_offsets(shellCount, shells, &cartesian, w + l.cartFirst);
    const int cartTriangle = c * (c + 1) / 2;
    packed_pair_index(&cartesian, &cartTriangle, w + l.cartIndex, w + l.cartRows,
                      w + l.cartColumns);
    // The floats share the integer workspace and are counted in the same positions, which relies
    // on float and int having equal size.
    float* cartDensity = reinterpret_cast<float*>(w + l.cartDensity);
    // Needs the native and the Cartesian index tables filled beforehand, since it converts the
    // density from one numbering to the other.
    elpot_shell_pairs_b(shellCount, shells, basisCount, w + l.pairIndex, w + l.first, density,
                        &cartesian, w + l.cartIndex, w + l.cartFirst, cartDensity);
    first = w + l.cartFirst;
    pairIndex = w + l.cartIndex;
    pairDensity = cartDensity;
    size = cartesian;
  }
  float* arguments = reinterpret_cast<float*>(w + l.scratch);
  float* boys = arguments + kArgumentsSize;
  float* lookup = boys + kBoysSize;

  const int code = *property;
  const int pureFlag = pure ? 1 : 0;
  // 300 points run as batches of 128, 128 and 44, with the same scratch reused from batch to
  // batch.
  for (int b = 0; b < *pointCount; b += kBatchSize) {
    const int nb = std::min(kBatchSize, *pointCount - b);
    if (code == kElpot || code == kElpotPolpot) {
      elpot_shell_pairs(coordinates, shellCount, shells, exponents, rows, first, &size,
                        pairIndex, pairDensity, scale, &nb, x + b, y + b, z + b, values + b,
                        arguments, boys, lookup, pairRule);
    }
    if (code == kPolpot || code == kElpotPolpot) {
      // Receives the native basisCount and the workspace, whose first s elements still hold the
      // native shell offsets; the Cartesian offsets were written elsewhere to keep them intact.
      polpot_kernel(molecule, coordinates, shellCount, shells, exponents, rows, workspace,
                    basisCount, scale, &nb, x + b, y + b, z + b, values + b, pairRule, &pureFlag,
                    orbitals, energies, occupied);
    }
  }
  // Nuclei are left out for the polarization alone. For property 6 they are added once, although
  // two kernels ran.
  if (code != kPolpot) {
    for (int a = 0; a < molecule->atomCount; ++a) {
      // The scale given to the electron kernels also applies here, which keeps nuclei and
      // electrons in proportion.
      const float charge = static_cast<float>(charges[a]) * *scale;
      const float* ca = coordinates + 3 * a;
      for (int p = 0; p < *pointCount; ++p) {
        const float dx = x[p] - ca[0], dy = y[p] - ca[1], dz = z[p] - ca[2];
        values[p] += charge / floored_distance(std::sqrt(dx * dx + dy * dy + dz * dz));
      }
    }
  }
  for (int p = 0; p < *pointCount; ++p) values[p] *= kHartreeToKcal;
}
