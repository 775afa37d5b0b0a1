// Average local ionization potential at points.
#include "graphics/numerics/LocalIonization.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/ExpTable.h"
#include "graphics/numerics/BasisBatch.h"
#include "graphics/numerics/Blas.h"

namespace {

// Points are taken in batches of kBatchSize. For each batch the basis functions are evaluated,
// screen_shells marks those large enough to count there, and the survivors are packed to the front
// together with their density and orbital coefficients. rho and the weighted orbital sum then come
// from matrix products or, for other pair rules, from diagonal terms, and their ratio replaces the
// value. local_ip_weights must run first, since it fixes the orbital range that sizes psi and
// offsets the coefficient columns.
constexpr float kScreen = 5e-7f;
constexpr float kElectronVoltsPerHartree = 27.212f;

// Flags the functions of every shell that passes the screening for this
// batch (-1 active, 0 screened out); returns the number of active functions.
int screen_shells(const ArchiveMolecule* molecule, const float* coordinates, const float* x,
                  const float* y, const float* z, int count, const BasisShell* shells,
                  const float* exponents, const AtomShellRange* ranges, int* flags) {
  int f = 0, active = 0;
  for (int a = 0; a < molecule->atomCount; ++a) {
    const float* c = coordinates + 3 * a;
    // Squared distances above 100 count as 100, so an atom farther than 10 bohr from the whole
    // batch is screened as if it stood at 10 bohr.
    float r2min = 100.0f;
    for (int p = 0; p < count; ++p) {
      const float dx = x[p] - c[0], dy = y[p] - c[1], dz = z[p] - c[2];
      r2min = std::min(r2min, dx * dx + dy * dy + dz * dz);
    }
    const AtomShellRange& range = ranges[a];
    // A negative lastOffset marks an atom without shells. Otherwise the range is inclusive and
    // 1-based, so lastOffset 0 means one shell.
    for (int s = range.firstShell; range.lastOffset >= 0 && s <= range.firstShell + range.lastOffset;
         ++s) {
      const BasisShell& shell = shells[s - 1];
      float largest = 0.0f;
      for (int q = shell.firstPrimitive; q < shell.firstPrimitive + shell.primitiveCount; ++q) {
        // Only the exponents enter the estimate; contraction coefficients are not considered.
        largest = std::max(largest, exp_table_lookup(exponents[q - 1] * r2min));
      }
      // Beyond 1 bohr r^2 exceeds r, so this one factor covers the angular growth of p as well as
      // d shells. Nearer than that it would only shrink the estimate.
      if (r2min > 1.0f && shell.type > 0) largest *= r2min;
      const int w = shell_slot_count(shell);
      const int flag = largest >= kScreen ? -1 : 0;
      // A shell is kept or dropped as a whole. f advances for dropped shells too, so flags stay
      // aligned with the function numbers.
      for (int k = 0; k < w; ++k) flags[f + k] = flag;
      if (flag) active += w;
      f += w;
    }
  }
  return active;
}

}  // namespace

// Weights are stored at the orbital's own index, and entries outside first ... last are left
// untouched. With energy -0.5 and semiempiricalClass -1, w = 0.5 * 2 * 27.212 = 27.212, and
// variant 3 turns it into 1 / 27.712 = 0.0361. The 0.5 added in variants 2, 3 and 4 bounds the
// weight at 2 when the energy goes to zero.
void local_ip_weights(int variant, int occupied, int orbital_count, int semiempiricalClass,
                      const float* energies, float* weights, int* first, int* last) {
  switch (variant) {
    case 1:
    case 2:
      *first = occupied + 1;
      *last = orbital_count;
      break;
    case 4:
      *first = 1;
      *last = orbital_count;
      break;
    default:
      *first = 1;
      *last = std::min(occupied, orbital_count);
      break;
  }
  for (int k = *first; k <= *last; ++k) {
    float w = std::fabs(energies[k - 1]) * 2.0f;
    if (semiempiricalClass == -1) w *= kElectronVoltsPerHartree;
    switch (variant) {
      case 1: w = 1.0f / w; break;
      case 2:
      case 3: w = 1.0f / (w + 0.5f); break;
      case 4: w = (k <= occupied ? 1.0f : -1.0f) / (w + 0.5f); break;
      default: break;
    }
    weights[k - 1] = w;
  }
}

void local_ip_kernel(const ArchiveMolecule* molecule, const float* coordinates,
                     const int* pointCount, const float* x, const float* y, const float* z,
                     float* values, const int* basisCount, const float* density,
                     const float* orbitals, const BasisShell* shells, const float* exponents,
                     const PrimitiveRow* rows, const AtomShellRange* ranges, float* workspace,
                     const int* semiempiricalClass, const int* occupied, const float* energies,
                     const int* variant, float* weights, float* activeOrbitals,
                     int* functionFlags, float* activeDensity, const float* fill) {
  const int n = *pointCount, nbf = *basisCount;
  int first = 1, last = 0;
  local_ip_weights(*variant, *occupied, molecule->orbitalCount, *semiempiricalClass, energies,
                   weights, &first, &last);
  if (n < 1) return;
  // An empty range (first > last) becomes zero orbitals, so the loops over k do nothing.
  const int orbitalsUsed = std::max(0, last - first + 1);
  const bool full = molecule->pairRule == -1;
  std::vector<float> fullDensity, product, psi(static_cast<size_t>(kBatchSize) * std::max(1, orbitalsUsed));
  if (full) {
    fullDensity.resize(static_cast<size_t>(nbf) * nbf);
    product.resize(static_cast<size_t>(nbf) * kBatchSize);
  }
  std::vector<int> activeList(nbf);
  const float one = 1.0f, zero = 0.0f;
  // Columns stay kBatchSize apart even when the last batch fills only count rows, so the BLAS
  // calls need this leading dimension rather than count.
  const int ld = kBatchSize;
  float rho[kBatchSize], sum[kBatchSize];

  for (int start = 0; start < n; start += kBatchSize) {
    const int count = std::min(kBatchSize, n - start);
    fill_basis_batch(molecule, coordinates, x, y, z, start, count, shells, exponents, rows,
                     ranges, nbf, workspace);
    screen_shells(molecule, coordinates, x + start, y + start, z + start, count, shells,
                  exponents, ranges, functionFlags);
    // compact: active rows to the front of the batch, density and orbitals to them
    int A = 0;
    for (int mu = 0; mu < nbf; ++mu) {
      if (!functionFlags[mu]) continue;
      // A never exceeds mu, so a column moves only towards the front and overwrites none that is
      // still to be visited. The test also keeps memcpy from copying a column onto itself.
      if (A != mu) {
        std::memcpy(workspace + static_cast<size_t>(A) * kBatchSize,
                    workspace + static_cast<size_t>(mu) * kBatchSize, sizeof(float) * kBatchSize);
      }
      activeList[A++] = mu;
    }
    size_t t = 0;
    for (int a = 0; a < A; ++a) {
      const size_t mu = activeList[a];
      // activeList ascends, so its entry b never exceeds mu and the packed lower-triangle index is
      // valid. Active functions 0 and 2 pick elements 0, 3 and 5.
      for (int b = 0; b <= a; ++b) activeDensity[t++] = density[mu * (mu + 1) / 2 + activeList[b]];
      for (int k = 0; k < orbitalsUsed; ++k) {
        // Columns are packed A apart, not nbf, so the array must be refilled for each batch; A has
        // to be final before this loop starts.
        activeOrbitals[static_cast<size_t>(k) * A + a] =
            orbitals[static_cast<size_t>(first - 1 + k) * nbf + mu];
      }
    }
    std::fill(rho, rho + count, 0.0f);
    std::fill(sum, sum + count, 0.0f);
    if (A > 0 && full) {
      t = 0;
      for (int a = 0; a < A; ++a) {
        for (int b = 0; b <= a; ++b, ++t) {
          // sgemm needs the square matrix, so each packed element is written to both halves; the
          // diagonal is simply written twice.
          fullDensity[static_cast<size_t>(b) * A + a] = activeDensity[t];
          fullDensity[static_cast<size_t>(a) * A + b] = activeDensity[t];
        }
      }
      // product = phi D, one column per active function. Multiplying it elementwise by phi and
      // summing the columns gives rho without forming all pairs at each point.
      sgemm_("N", "N", &count, &A, &A, &one, workspace, &ld, fullDensity.data(), &A, &zero,
             product.data(), &ld, 1, 1);
      for (int a = 0; a < A; ++a) {
        const float* phi = workspace + static_cast<size_t>(a) * kBatchSize;
        const float* tp = product.data() + static_cast<size_t>(a) * kBatchSize;
        for (int p = 0; p < count; ++p) rho[p] += phi[p] * tp[p];
      }
      if (orbitalsUsed > 0) {
        // psi holds one column per orbital of the range; column k belongs to weight first - 1 + k.
        sgemm_("N", "N", &count, &orbitalsUsed, &A, &one, workspace, &ld, activeOrbitals, &A,
               &zero, psi.data(), &ld, 1, 1);
        for (int k = 0; k < orbitalsUsed; ++k) {
          const float w = weights[first - 1 + k];
          const float* column = psi.data() + static_cast<size_t>(k) * kBatchSize;
          for (int p = 0; p < count; ++p) sum[p] += w * column[p] * column[p];
        }
      }
    } else if (A > 0) {  // diagonal terms only
      for (int a = 0; a < A; ++a) {
        // Without cross terms the orbital sum at a point reduces to one fixed factor per function,
        // so the orbitals are summed once here and not again for each point.
        float w = 0.0f;
        for (int k = 0; k < orbitalsUsed; ++k) {
          const float c = activeOrbitals[static_cast<size_t>(k) * A + a];
          w += c * c * weights[first - 1 + k];
        }
        // a (a + 3) / 2 equals a (a + 1) / 2 + a, the packed position of the diagonal: 0, 2, 5 for
        // a = 0, 1, 2.
        const float diagonal = activeDensity[static_cast<size_t>(a) * (a + 3) / 2];
        const float* phi = workspace + static_cast<size_t>(a) * kBatchSize;
        for (int p = 0; p < count; ++p) {
          const float square = phi[p] * phi[p];
          rho[p] += diagonal * square;
          sum[p] += w * square;
        }
      }
    }
    for (int p = 0; p < count; ++p) {
      float& v = values[start + p];
      // What values held on entry joins the numerator before the division. A batch with no active
      // function has rho = 0 and gets the fill value throughout.
      v = rho[p] >= kLocalIpDensityFloor ? (v + sum[p]) / rho[p] : *fill;
    }
  }
}
