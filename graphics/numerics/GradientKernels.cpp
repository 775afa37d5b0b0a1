// Density and orbital gradients at points.
#include "graphics/numerics/GradientKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/ExpTable.h"
#include "graphics/numerics/BasisBatch.h"
#include "graphics/numerics/Blas.h"

namespace {

constexpr float kSqrt3 = 1.7320508f;
constexpr float kHalfSqrt3 = 0.8660254f;

// One atom's displacements for a batch, and the radial value E and radial
// derivative factor D = -2 alpha E of the current primitive.
struct GradientTables {
  // Filled once per atom and shared by its shells; e and d are overwritten for each primitive that
  // is not skipped.
  float dx[kBatchSize], dy[kBatchSize], dz[kBatchSize];
  float r2[kBatchSize];
  float e[kBatchSize], d[kBatchSize];
};

// The four rows of one basis function in the batch arrays.
struct Rows {
  float *v, *x, *y, *z;
  // A null value row has to stay null here, because add_function tests the pointer to decide
  // whether values are wanted. Plain pointer addition would turn it into a bogus address.
  Rows next() const {
    return {v ? v + kBatchSize : nullptr, x + kBatchSize, y + kBatchSize, z + kBatchSize};
  }
};

// Adds coefficient * (value, d/dx, d/dy, d/dz) of one primitive of one
// function, the four terms given per point by `terms`.
template <typename Terms>
inline void add_function(const Rows& r, float c, int n, Terms terms) {
  // Adds instead of storing, so that the primitives of a contracted shell build up in the same
  // rows.
  for (int p = 0; p < n; ++p) {
    float v, gx, gy, gz;
    terms(p, &v, &gx, &gy, &gz);
    if (r.v) r.v[p] += c * v;
    r.x[p] += c * gx;
    r.y[p] += c * gy;
    r.z[p] += c * gz;
  }
}

// Each term is a polynomial times e, differentiated by the product rule: the polynomial's
// derivative times e, plus the polynomial times the displacement times d. Rows is taken by value,
// so stepping r through the shell's functions leaves the caller's position alone, and the next
// primitive starts again at the first function.
void add_primitive(const BasisShell& shell, const PrimitiveRow& c, const GradientTables& t, int n,
                   Rows r) {
  const float *e = t.e, *d = t.d, *X = t.dx, *Y = t.dy, *Z = t.dz;
  auto s_terms = [&](int p, float* v, float* gx, float* gy, float* gz) {
    *v = e[p];
    *gx = d[p] * X[p];
    *gy = d[p] * Y[p];
    *gz = d[p] * Z[p];
  };
  switch (shell.type) {
    case 0:
      add_function(r, c.s, n, s_terms);
      break;
    case 1:
      // Variant 0 is the combined shell with an s function ahead of x, y and z, 4 rows in total;
      // otherwise the x function takes the first of 3 rows.
      if (shell.variant == 0) {
        add_function(r, c.s, n, s_terms);
        r = r.next();
      }
      add_function(r, c.p, n, [&](int p, float* v, float* gx, float* gy, float* gz) {
        *v = X[p] * e[p];
        *gx = e[p] + d[p] * X[p] * X[p];
        *gy = d[p] * X[p] * Y[p];
        *gz = d[p] * X[p] * Z[p];
      });
      r = r.next();
      add_function(r, c.p, n, [&](int p, float* v, float* gx, float* gy, float* gz) {
        *v = Y[p] * e[p];
        *gx = d[p] * X[p] * Y[p];
        *gy = e[p] + d[p] * Y[p] * Y[p];
        *gz = d[p] * Y[p] * Z[p];
      });
      r = r.next();
      add_function(r, c.p, n, [&](int p, float* v, float* gx, float* gy, float* gz) {
        *v = Z[p] * e[p];
        *gx = d[p] * X[p] * Z[p];
        *gy = d[p] * Y[p] * Z[p];
        *gz = e[p] + d[p] * Z[p] * Z[p];
      });
      break;
    case 2: {
      // Variant 0 writes xx, yy, zz and then the three mixed products, 6 rows. The other form
      // replaces the squares by two combinations, giving 5 rows.
      if (shell.variant == 0) {
        add_function(r, c.d, n, [&](int p, float* v, float* gx, float* gy, float* gz) {
          // With alpha = 0.5 at displacement (1, 0, 0), e is about 0.607 and d about -0.607, so gx
          // = 1 * (2 * 0.607 - 0.607) = 0.607, which matches (2x - x^3) e.
          const float xx = X[p] * X[p];
          *v = xx * e[p];
          *gx = X[p] * (2.0f * e[p] + d[p] * xx);
          *gy = d[p] * xx * Y[p];
          *gz = d[p] * xx * Z[p];
        });
        r = r.next();
        add_function(r, c.d, n, [&](int p, float* v, float* gx, float* gy, float* gz) {
          const float yy = Y[p] * Y[p];
          *v = yy * e[p];
          *gx = d[p] * X[p] * yy;
          *gy = Y[p] * (2.0f * e[p] + d[p] * yy);
          *gz = d[p] * yy * Z[p];
        });
        r = r.next();
        add_function(r, c.d, n, [&](int p, float* v, float* gx, float* gy, float* gz) {
          const float zz = Z[p] * Z[p];
          *v = zz * e[p];
          *gx = d[p] * X[p] * zz;
          *gy = d[p] * Y[p] * zz;
          *gz = Z[p] * (2.0f * e[p] + d[p] * zz);
        });
        r = r.next();
      } else {
        add_function(r, 0.5f * c.d, n, [&](int p, float* v, float* gx, float* gy, float* gz) {
          // As r2 contains z^2, a equals 2z^2 - x^2 - y^2. Its derivatives are -2x, -2y and 4z,
          // the source of the -2 and +4 factors below.
          const float a = 3.0f * Z[p] * Z[p] - t.r2[p];
          *v = a * e[p];
          *gx = X[p] * (a * d[p] - 2.0f * e[p]);
          *gy = Y[p] * (a * d[p] - 2.0f * e[p]);
          *gz = Z[p] * (a * d[p] + 4.0f * e[p]);
        });
        r = r.next();
        add_function(r, kHalfSqrt3 * c.d, n, [&](int p, float* v, float* gx, float* gy, float* gz) {
          // The derivatives of b are 2x, -2y and 0, so the z component keeps just the radial part.
          const float b = X[p] * X[p] - Y[p] * Y[p];
          *v = b * e[p];
          *gx = X[p] * (b * d[p] + 2.0f * e[p]);
          *gy = Y[p] * (b * d[p] - 2.0f * e[p]);
          *gz = Z[p] * b * d[p];
        });
        r = r.next();
      }
      // A normalized xy Gaussian has sqrt(3) times the factor of a normalized xx one. The mixed
      // products therefore need this extra factor on the shared coefficient c.d, in both variants.
      const float c3 = kSqrt3 * c.d;
      add_function(r, c3, n, [&](int p, float* v, float* gx, float* gy, float* gz) {
        *v = X[p] * Y[p] * e[p];
        *gx = Y[p] * (e[p] + d[p] * X[p] * X[p]);
        *gy = X[p] * (e[p] + d[p] * Y[p] * Y[p]);
        *gz = d[p] * X[p] * Y[p] * Z[p];
      });
      r = r.next();
      add_function(r, c3, n, [&](int p, float* v, float* gx, float* gy, float* gz) {
        *v = X[p] * Z[p] * e[p];
        *gx = Z[p] * (e[p] + d[p] * X[p] * X[p]);
        *gy = d[p] * X[p] * Y[p] * Z[p];
        *gz = X[p] * (e[p] + d[p] * Z[p] * Z[p]);
      });
      r = r.next();
      add_function(r, c3, n, [&](int p, float* v, float* gx, float* gy, float* gz) {
        *v = Y[p] * Z[p] * e[p];
        *gx = d[p] * X[p] * Y[p] * Z[p];
        *gy = Z[p] * (e[p] + d[p] * Y[p] * Y[p]);
        *gz = Y[p] * (e[p] + d[p] * Z[p] * Z[p]);
      });
      break;
    }
    default:
      break;  // the archive reader refuses f shells
  }
}

}  // namespace

void fill_basis_gradient_batch(const ArchiveMolecule* molecule, const float* coordinates,
                               const float* x, const float* y, const float* z, int start,
                               int count, const BasisShell* shells, const float* exponents,
                               const PrimitiveRow* rows, const AtomShellRange* ranges,
                               int basisCount, float* dx, float* dy, float* dz, float* values) {
  // Clears full rows of 128 even for a short batch, so entries from count onward read as zero.
  const size_t bytes = sizeof(float) * static_cast<size_t>(basisCount) * kBatchSize;
  std::memset(dx, 0, bytes);
  std::memset(dy, 0, bytes);
  std::memset(dz, 0, bytes);
  if (values) std::memset(values, 0, bytes);
  GradientTables t;
  // Rows are handed out in the order shells are visited, atom by atom. The density matrix and
  // orbital coefficients must use this same function order.
  Rows row{values, dx, dy, dz};
  for (int a = 0; a < molecule->atomCount; ++a) {
    const float ax = coordinates[3 * a], ay = coordinates[3 * a + 1], az = coordinates[3 * a + 2];
    for (int p = 0; p < count; ++p) {
      t.dx[p] = x[start + p] - ax;
      t.dy[p] = y[start + p] - ay;
      t.dz[p] = z[start + p] - az;
      t.r2[p] = t.dx[p] * t.dx[p] + t.dy[p] * t.dy[p] + t.dz[p] * t.dz[p];
    }
    // The smallest squared distance gives the largest exponential in the batch, so a single test
    // per primitive can rule out the whole batch.
    const float nearest = smallest_square(t.r2, count);
    const AtomShellRange& range = ranges[a];
    // lastOffset is the distance to the atom's last shell, and a negative one means no shells.
    // With firstShell 4 and lastOffset 2, shells 4, 5 and 6 are read from elements 3, 4 and 5.
    for (int s = range.firstShell; range.lastOffset >= 0 && s <= range.firstShell + range.lastOffset;
         ++s) {
      const BasisShell& shell = shells[s - 1];
      for (int q = shell.firstPrimitive; q < shell.firstPrimitive + shell.primitiveCount; ++q) {
        const float alpha = exponents[q - 1];
        if (alpha * nearest >= kExpTableCutoff) continue;  // zero at every point
        exp_table_lookup_batch(alpha, t.r2, count, t.e);
        // The derivative of exp(-alpha r^2) along x is -2 alpha x times the exponential. The
        // displacement is left out here and multiplied in by add_primitive.
        for (int p = 0; p < count; ++p) t.d[p] = -2.0f * alpha * t.e[p];
        add_primitive(shell, rows[q - 1], t, count, row);
      }
      // Stands outside the primitive loop so that a shell whose primitives were all skipped still
      // uses up its rows. The step must equal the number of rows add_primitive fills, or later
      // functions land in the wrong slots.
      const size_t advance = static_cast<size_t>(shell_slot_count(shell)) * kBatchSize;
      if (row.v) row.v += advance;
      row.x += advance;
      row.y += advance;
      row.z += advance;
    }
  }
}

// Works in place: (3, 4, 0) becomes (0.6, 0.8, 0) with length 5. The length is stored before
// scaling, since afterwards it could not be recovered.
void normalize_gradients(int n, float* gx, float* gy, float* gz, float* values) {
  for (int i = 0; i < n; ++i) {
    const float length = std::sqrt(gx[i] * gx[i] + gy[i] * gy[i] + gz[i] * gz[i]);
    values[i] = length;
    const float inverse = length > 0.0f ? 1.0f / length : 0.0f;
    gx[i] *= inverse;
    gy[i] *= inverse;
    gz[i] *= inverse;
  }
}

void density_gradient_kernel(const ArchiveMolecule* molecule, const float* coordinates,
                             const int* pointCount, const float* x, const float* y,
                             const float* z, float* gx, float* gy, float* gz,
                             const int* basisCount, const float* density,
                             const BasisShell* shells, const float* exponents,
                             const PrimitiveRow* rows, const AtomShellRange* ranges, float* wx,
                             float* wy, float* wz, float* workspace, float* values) {
  const int n = *pointCount, nbf = *basisCount;
  if (n < 1) return;
  // Unpacks the triangle into both halves of the square matrix. For F = 3, packed element 4 is r =
  // 2, c = 1 and goes to elements 5 and 7.
  std::vector<float> full(static_cast<size_t>(nbf) * nbf);
  size_t index = 0;
  for (int r = 0; r < nbf; ++r) {
    for (int c = 0; c <= r; ++c, ++index) {
      full[static_cast<size_t>(c) * nbf + r] = density[index];
      full[static_cast<size_t>(r) * nbf + c] = density[index];
    }
  }
  // Holds a single batch, as density_gradient_kernel_full overwrites it for each one.
  std::vector<float> product(static_cast<size_t>(nbf) * kBatchSize);
  density_gradient_kernel_full(molecule, coordinates, n, x, y, z, gx, gy, gz, nbf, full.data(), shells, exponents,
                               rows, ranges, wx, wy, wz, workspace, product.data(), values);
}

void density_gradient_kernel_full(const ArchiveMolecule* molecule, const float* coordinates, int n, const float* x,
                                  const float* y, const float* z, float* gx, float* gy, float* gz, int nbf,
                                  const float* full, const BasisShell* shells, const float* exponents,
                                  const PrimitiveRow* rows, const AtomShellRange* ranges, float* wx, float* wy,
                                  float* wz, float* workspace, float* product, float* values) {
  if (n < 1) return;
  // grad rho = 2 sum_k (Phi P)_k grad phi_k, with P the full symmetric matrix:
  // every off-diagonal product counts twice, as in the density itself.
  const float one = 1.0f, zero = 0.0f;
  // Rows stay 128 apart even when the last batch is shorter, so the leading dimension must not
  // follow count.
  const int ld = kBatchSize;
  for (int start = 0; start < n; start += kBatchSize) {
    const int count = std::min(kBatchSize, n - start);
    fill_basis_gradient_batch(molecule, coordinates, x, y, z, start, count, shells, exponents,
                              rows, ranges, nbf, wx, wy, wz, workspace);
    // Gives product(p, k) = sum_j phi_j(p) P(j, k). The zero beta means product needs no clearing,
    // and the trailing ones are the hidden lengths of the two character arguments.
    sgemm_("N", "N", &count, &nbf, &nbf, &one, workspace, &ld, full, &nbf, &zero, product, &ld, 1, 1);
    for (int k = 0; k < nbf; ++k) {
      const size_t offset = static_cast<size_t>(k) * kBatchSize;
      const float* t = product + offset;
      for (int p = 0; p < count; ++p) {
        // The factor 2 comes from the product rule: phi_i and phi_j are each differentiated, and
        // the symmetry of P makes the two sums equal. With one function, rho = P phi^2 has the
        // gradient 2 P phi grad phi.
        const float twice = 2.0f * t[p];
        gx[start + p] += twice * wx[offset + p];
        gy[start + p] += twice * wy[offset + p];
        gz[start + p] += twice * wz[offset + p];
      }
    }
  }
  // Has to wait until the batches are summed, because it replaces the sums by unit vectors.
  // Calling the kernel again without zeroing gx, gy and gz would add to those unit vectors.
  normalize_gradients(n, gx, gy, gz, values);
}

void mo_gradient_kernel(const ArchiveMolecule* molecule, const float* coordinates,
                        const int* pointCount, const float* x, const float* y, const float* z,
                        float* gx, float* gy, float* gz, const int* basisCount,
                        const int* orbital, const float* coefficients, const BasisShell* shells,
                        const float* exponents, const PrimitiveRow* rows,
                        const AtomShellRange* ranges, float* wx, float* wy, float* wz,
                        float* values) {
  const int n = *pointCount, nbf = *basisCount;
  if (n < 1) return;
  // Orbitals lie one after another, nbf coefficients each: orbital 3 with nbf = 10 starts at
  // element 20.
  const float* column = coefficients + static_cast<size_t>(*orbital - 1) * nbf;
  const int one = 1;
  for (int start = 0; start < n; start += kBatchSize) {
    const int count = std::min(kBatchSize, n - start);
    // An orbital is linear in the basis functions, so its gradient needs their derivatives but not
    // their values, and the value rows are skipped.
    fill_basis_gradient_batch(molecule, coordinates, x, y, z, start, count, shells, exponents,
                              rows, ranges, nbf, wx, wy, wz, nullptr);
    for (int k = 0; k < nbf; ++k) {
      const size_t offset = static_cast<size_t>(k) * kBatchSize;
      // Adds coefficient k times the derivative row of function k to the batch's part of the
      // output. A negative coefficient subtracts, so the final normal points towards increasing
      // orbital value.
      saxpy_(&count, &column[k], wx + offset, &one, gx + start, &one);
      saxpy_(&count, &column[k], wy + offset, &one, gy + start, &one);
      saxpy_(&count, &column[k], wz + offset, &one, gz + start, &one);
    }
  }
  normalize_gradients(n, gx, gy, gz, values);
}
