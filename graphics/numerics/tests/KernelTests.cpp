// Hand-built bases: the basis frame, the orbital kernel, the phase rule and
// the density kernel against values derived from their formulas.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "graphics/ExpTable.h"
#include "graphics/numerics/BasisBatch.h"
#include "graphics/numerics/DensityKernel.h"
#include "graphics/numerics/OrbitalKernels.h"
#include "graphics/numerics/tests/TestSupport.h"

namespace {

using kernel_test::make_molecule;
using kernel_test::Points;
using kernel_test::ShellSpec;

// Basis values of every slot at every point (one batch).
std::vector<float> basis_values(const ArchiveMolecule& m, const Points& p) {
  // One row of kBatchSize floats per slot, so p may hold at most kBatchSize points. The zero fill
  // lets a test see that places beyond the last point stay untouched.
  std::vector<float> batch(static_cast<size_t>(m.basisCount) * kBatchSize);
  fill_basis_batch(&m, m.coordinates.data(), p.x.data(), p.y.data(), p.z.data(), 0, p.count(),
                   m.shells.data(), m.exponents.data(), m.coefficients.data(),
                   m.atomShells.data(), m.basisCount, batch.data());
  return batch;
}

std::vector<float> mo_values(const ArchiveMolecule& m, const Points& p, int orbital,
                             const std::vector<float>& coefficients) {
  // mo_kernel adds to its output, so the zeroed start makes the result the orbital value itself.
  std::vector<float> values(p.count()), work(static_cast<size_t>(m.basisCount) * kBatchSize);
  int n = p.count(), nbf = m.basisCount;
  mo_kernel(&m, m.coordinates.data(), &n, p.x.data(), p.y.data(), p.z.data(), values.data(), &nbf,
            &orbital, coefficients.data(), m.shells.data(), m.exponents.data(),
            m.coefficients.data(), m.atomShells.data(), work.data());
  return values;
}

std::vector<float> density_values(const ArchiveMolecule& m, const Points& p,
                                  const std::vector<float>& packed, int coreOverride,
                                  int diagonal, std::vector<float> values = {}) {
  // Without initial values the output starts at zero. A test that wants to see the kernel add
  // passes its own, one per point.
  if (values.empty()) values.assign(p.count(), 0.0f);
  std::vector<float> work(static_cast<size_t>(m.basisCount) * kBatchSize), flags(kBatchSize);
  int n = p.count(), nbf = m.basisCount, unused = 0;
  density_kernel(&m, m.coordinates.data(), &n, p.x.data(), p.y.data(), p.z.data(), values.data(),
                 &nbf, packed.data(), m.shells.data(), m.exponents.data(), m.coefficients.data(),
                 m.atomShells.data(), &coreOverride, &unused, core_radius_sq_table,
                 m.atomicNumber.data(), flags.data(), work.data(), &diagonal);
  return values;
}

class KernelTest : public ::testing::Test {
 protected:
  // The kernels and the expected values below both use the global exponential table, so it has to
  // be filled first.
  static void SetUpTestSuite() { init_exp_table(); }
};

TEST_F(KernelTest, ExpTableEntriesAndLookupEdges) {
  EXPECT_EQ(exp_table[0], 1.0f);
  // Entries are 0.0001 apart, so index 10000 is x = 1. The last nonzero entry, 149999, is x =
  // 14.9999, and the one after it is exactly 0.
  EXPECT_FLOAT_EQ(exp_table[10000], std::exp(-1.0f));
  EXPECT_FLOAT_EQ(exp_table[149999], static_cast<float>(std::exp(-0.0001 * 149999)));
  EXPECT_EQ(exp_table[150000], 0.0f);
  EXPECT_EQ(exp_table_lookup(0.0f), 1.0f);
  // The lookup is cut to zero just below 30. NaN must give 0 as well, since it cannot be turned
  // into a valid index.
  EXPECT_EQ(exp_table_lookup(29.9998f), 0.0f);
  EXPECT_EQ(exp_table_lookup(1e9f), 0.0f);
  EXPECT_EQ(exp_table_lookup(NAN), 0.0f);
  // single precision throughout, also between entries and beyond the table
  double worst = 0;
  // The step grows from 0.00007 at 0 to about 0.0023 near 30, so the samples fall at changing
  // places between entries. The sweep stops at 29.999, before the cut to zero, where the relative
  // error would jump to 1.
  for (float x = 0.0f; x < 29.999f; x += 0.0000731f * (1.0f + x)) {
    worst = std::max(worst, std::fabs(exp_table_lookup(x) / std::exp(-double(x)) - 1.0));
  }
  EXPECT_LT(worst, 1e-6);
  // Halfway between entries 0 and 1, where taking the nearer entry alone would be off by 5e-5.
  EXPECT_NEAR(exp_table_lookup(0.00005f), std::exp(-0.00005), 1e-7);
  // This lies 0.6 of the way from the last nonzero entry to the zero one. Blending those two
  // linearly would give only about 0.4 of the right value.
  EXPECT_NEAR(exp_table_lookup(14.99996f) / std::exp(-14.99996), 1.0, 1e-6);
}

TEST_F(KernelTest, BasisValuesFollowTheAngularTable) {
  const float cd = 0.8f, alpha = 0.5f;
  // atom 1: combined s+p and Cartesian d; atom 2: no shells; atom 3: spherical d
  ArchiveMolecule m = make_molecule(
      {{{6, 0, 0, 0}}, {{1, 5, 5, 5}}, {{6, 0, 0, 0}}},
      {{1, 0, 1, {alpha}, {{0.3f, 0.7f, 0, 0}}},
       {2, 0, 1, {alpha}, {{0, 0, cd, 0}}},
       {2, 1, 3, {alpha}, {{0, 0, cd, 0}}}});
  // Slots 1 to 4 are s and p, 5 to 10 Cartesian d, 11 to 15 spherical d. Atoms 1 and 3 share a
  // position, so both d forms see the same displacement and can be compared directly. Atom 2 has
  // no shells and must not shift the slots after it.
  ASSERT_EQ(m.basisCount, 4 + 6 + 5);
  Points p;
  p.add(0, 0, 0);          // on the atoms
  p.add(1.5f, 0, 0);       // on the x axis
  p.add(0.4f, -0.7f, 1.1f);  // general
  const std::vector<float> b = basis_values(m, p);
  // slot counts from 1, point from 0.
  auto at = [&](int slot, int point) { return b[(slot - 1) * kBatchSize + point]; };
  // at the nucleus only s functions survive, with E = 1
  EXPECT_FLOAT_EQ(at(1, 0), 0.3f);
  // The p and d functions carry factors of the displacement, which is zero here.
  for (int slot = 2; slot <= 15; ++slot) EXPECT_EQ(at(slot, 0), 0.0f) << "slot " << slot;
  // Cartesian xx on the x axis: cd d^2 E
  const float e = exp_table_lookup(alpha * 1.5f * 1.5f);
  // Worked out, 0.8 * 2.25 * exp(-1.125) is about 0.584. The xx form has no extra factor, unlike
  // xy, xz and yz, which carry sqrt(3).
  EXPECT_FLOAT_EQ(at(5, 1), cd * 1.5f * 1.5f * e);
  EXPECT_FLOAT_EQ(at(2, 1), 0.7f * e * 1.5f);
  // Cartesian and spherical xy, xz, yz agree; the spherical z2 and x2-y2 forms
  for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(at(8 + k, 2), at(13 + k, 2)) << k;
  // r2 = 0.16 + 0.49 + 1.21 = 1.86, so 3 dz^2 - r2 = 1.77 and the z2 value is 0.4 * 1.77 *
  // exp(-0.93), about 0.279. The factors 0.8660254 and 1.7320508 are sqrt(3) / 2 and sqrt(3).
  const float dx = 0.4f, dy = -0.7f, dz = 1.1f, r2 = dx * dx + dy * dy + dz * dz;
  const float e2 = exp_table_lookup(alpha * r2);
  EXPECT_NEAR(at(11, 2), 0.5f * cd * e2 * (3 * dz * dz - r2), 1e-6);
  EXPECT_NEAR(at(12, 2), 0.8660254f * cd * e2 * (dx * dx - dy * dy), 1e-6);
  EXPECT_NEAR(at(13, 2), 1.7320508f * cd * e2 * dx * dy, 1e-6);
  // the tail of each row beyond the batch stays zero
  EXPECT_EQ(at(1, 3), 0.0f);
}

TEST_F(KernelTest, OrbitalKernelAddsAndBatchesLikeSinglePoints) {
  ArchiveMolecule m = make_molecule({{{8, 0, 0, 0.2f}}, {{1, 0, 1.4f, -0.9f}}},
                                    {{0, 0, 1, {5.0f, 0.8f}, {{0.9f, 0, 0, 0}, {0.4f, 0, 0, 0}}},
                                     {1, 1, 1, {1.1f}, {{0, 1.2f, 0, 0}}},
                                     {0, 0, 2, {0.6f}, {{0.5f, 0, 0, 0}}}});
  // The basis has 1 + 3 + 1 = 5 functions, so orbital 2 reads c[5] to c[9].
  std::vector<float> c = {0.3f, -0.2f, 0.5f, 0.1f, 0.6f,    // orbital 1
                          -0.4f, 0.7f, 0.1f, -0.3f, 0.2f};  // orbital 2
  Points p;
  for (int i = 0; i < 300; ++i) p.add(0.01f * i - 1.5f, 0.007f * i - 1.0f, 0.5f - 0.004f * i);
  const std::vector<float> all = mo_values(m, p, 2, c);
  // Besides the first and last point, the indices lie on both sides of 128 and 256, where an error
  // in moving from one batch to the next would show.
  for (int i : {0, 127, 128, 255, 256, 299}) {
    Points one;
    one.add(p.x[i], p.y[i], p.z[i]);
    EXPECT_FLOAT_EQ(mo_values(m, one, 2, c)[0], all[i]) << "point " << i;
  }
  // values are added to what the output holds
  std::vector<float> twice(p.count()), work(m.basisCount * kBatchSize);
  int n = p.count(), nbf = m.basisCount, orbital = 2;
  // Two passes over the same zeroed output must leave twice the orbital value. Callers that want a
  // plain value have to clear the output themselves.
  for (int pass = 0; pass < 2; ++pass) {
    mo_kernel(&m, m.coordinates.data(), &n, p.x.data(), p.y.data(), p.z.data(), twice.data(),
              &nbf, &orbital, c.data(), m.shells.data(), m.exponents.data(),
              m.coefficients.data(), m.atomShells.data(), work.data());
  }
  EXPECT_FLOAT_EQ(twice[200], 2 * all[200]);
  // no points: the output is untouched
  int none = 0;
  std::vector<float> untouched = {7.0f};
  mo_kernel(&m, m.coordinates.data(), &none, p.x.data(), p.y.data(), p.z.data(), untouched.data(),
            &nbf, &orbital, c.data(), m.shells.data(), m.exponents.data(), m.coefficients.data(),
            m.atomShells.data(), work.data());
  EXPECT_EQ(untouched[0], 7.0f);
}

TEST_F(KernelTest, PhaseRuleCases) {
  // slots: C (s, s, combined s+p), H (s), O (s)
  const std::vector<ShellSpec> shells = {{0, 0, 1, {1}, {{1, 0, 0, 0}}},
                                         {0, 0, 1, {1}, {{1, 0, 0, 0}}},
                                         {1, 0, 1, {1}, {{1, 1, 0, 0}}},
                                         {0, 0, 2, {1}, {{1, 0, 0, 0}}},
                                         {0, 0, 3, {1}, {{1, 0, 0, 0}}}};
  ArchiveMolecule m =
      make_molecule({{{6, 0, 0, 0}}, {{1, 1, 0, 0}}, {{8, 2, 0, 0}}}, shells);
  // With the combined shell taking four places, c[0] and c[1] are carbon's s shells, c[2] its
  // combined s, c[3] to c[5] its p, c[6] the hydrogen and c[7] the oxygen.
  ASSERT_EQ(m.basisCount, 8);
  struct Case {
    const char* name;
    std::vector<float> c;
    bool flipped;
  };
  // In the first two cases c[0] has a magnitude of just 0.00001 and still decides, against larger
  // values of the opposite sign. In the third, 0.000009 is too small and oxygen's -0.3 flips the
  // orbital. In the last, no tested s shell qualifies, so the largest coefficient, -0.8, decides.
  const Case cases[] = {
      {"first heavy s negative at threshold", {-0.00001f, 0.9f, 0, 0, 0, 0, 0.5f, 0.3f}, true},
      {"first heavy s positive at threshold", {0.00001f, -0.9f, 0, 0, 0, 0, -0.5f, -0.3f}, false},
      // below the threshold: the carbon's second s shell is passed over, the
      // hydrogen is never tested, the oxygen decides
      {"small s moves to the next heavy atom", {0.000009f, 0.9f, 0, 0, 0, 0, 0.5f, -0.3f}, true},
      {"combined s never tested; largest decides",
       {0, -0.2f, -0.8f, 0, 0, 0, 0.6f, 0}, true},
  };
  for (const Case& k : cases) {
    std::vector<float> c = k.c;
    int shellCount = m.shellCount, orbitals = 1, nbf = m.basisCount;
    normalize_mo_phases(&m, &shellCount, &orbitals, &nbf, m.atomicNumber.data(),
                        m.shells.data(), c.data());
    // A flip negates the whole orbital, so two distant coefficients are checked. In the last case
    // c[7] is 0 and -0 compares equal to 0, so there only c[1] can tell.
    EXPECT_EQ(c[7], k.flipped ? -k.c[7] : k.c[7]) << k.name;
    EXPECT_EQ(c[1], k.flipped ? -k.c[1] : k.c[1]) << k.name;
    // applying the rule again changes nothing
    std::vector<float> again = c;
    // After a flip the deciding coefficient is positive, so a second call must find nothing to do.
    normalize_mo_phases(&m, &shellCount, &orbitals, &nbf, m.atomicNumber.data(),
                        m.shells.data(), again.data());
    EXPECT_EQ(again, c) << k.name;
  }
}

TEST_F(KernelTest, PhaseRuleForHydrogenOnlyUsesTheLargestWithinTolerance) {
  ArchiveMolecule m = make_molecule({{{1, 0, 0, 0}}, {{1, 1.4f, 0, 0}}},
                                    {{0, 0, 1, {1}, {{1, 0, 0, 0}}},
                                     {0, 0, 1, {1}, {{1, 0, 0, 0}}},
                                     {0, 0, 2, {1}, {{1, 0, 0, 0}}}});
  struct Case {
    std::vector<float> c;
    bool flipped;
  };
  // In the first case -0.6 is largest and flips. In the second, -0.705 is largest, but 0.700 comes
  // earlier and counts as equal, so its positive sign wins. In the third, 0.65 falls 0.05 short of
  // 0.7, so -0.7 decides. The tolerance keeps rounding from changing the sign when symmetric atoms
  // have nearly equal coefficients.
  const Case cases[] = {{{0.1f, -0.6f, 0.3f}, true},
                        {{0.700f, 0.1f, -0.705f}, false},  // 0.700 is within 0.01 of 0.705
                        {{0.5f, -0.7f, 0.65f}, true}};
  int shellCount = 3, orbitals = 1, nbf = 3;
  for (const Case& k : cases) {
    std::vector<float> c = k.c;
    normalize_mo_phases(&m, &shellCount, &orbitals, &nbf, m.atomicNumber.data(),
                        m.shells.data(), c.data());
    EXPECT_EQ(c[0], k.flipped ? -k.c[0] : k.c[0]);
  }
}

TEST_F(KernelTest, DensityOfTwoFunctionsFullAndDiagonal) {
  ArchiveMolecule m = make_molecule({{{6, 0, 0, 0}}, {{6, 1.2f, 0, 0}}},
                                    {{0, 0, 1, {0.9f}, {{0.8f, 0, 0, 0}}},
                                     {0, 0, 2, {0.4f}, {{0.5f, 0, 0, 0}}}});
  Points p;
  p.add(0.3f, 0.2f, -0.1f);
  p.add(1.5f, -0.4f, 0.6f);
  const std::vector<float> b = basis_values(m, p);
  // Packed as P(1,1), P(2,1), P(2,2). The off-diagonal 0.5 counts twice, which gives f1 * f2 a
  // weight of 1 in the full density, while the diagonal mode leaves that term out.
  const std::vector<float> packed = {1.0f, 0.5f, 1.0f};
  const std::vector<float> full = density_values(m, p, packed, 0, 0);
  const std::vector<float> diagonal = density_values(m, p, packed, 0, 1);
  for (int i = 0; i < 2; ++i) {
    const float f1 = b[i], f2 = b[kBatchSize + i];
    EXPECT_NEAR(full[i], f1 * f1 + f1 * f2 + f2 * f2, 1e-6) << i;
    EXPECT_NEAR(diagonal[i], f1 * f1 + f2 * f2, 1e-6) << i;
  }
  // a one-function basis: both modes give P phi^2
  ArchiveMolecule single = make_molecule({{{1, 0, 0, 0}}}, {{0, 0, 1, {1.0f}, {{0.7f, 0, 0, 0}}}});
  const std::vector<float> one = density_values(single, p, {2.0f}, 0, 0);
  // The first point is 0.14 from the origin in squared distance, so phi = 0.7 * exp(-0.14) = 0.609
  // and the density is about 0.741.
  const float phi = 0.7f * exp_table_lookup(1.0f * (0.09f + 0.04f + 0.01f));
  EXPECT_NEAR(one[0], 2.0f * phi * phi, 1e-7);
  // With one function there is no off-diagonal term, so the two modes must agree to the last bit.
  EXPECT_EQ(one[0], density_values(single, p, {2.0f}, 0, 1)[0]);
  // the kernel adds to the output
  EXPECT_NEAR(density_values(m, p, packed, 0, 0, {1.0f, 2.0f})[1], 2.0f + full[1], 1e-6);
}

TEST_F(KernelTest, CoreOverrideMarksPointsInsideTheTabulatedRadius) {
  // bromine (1.432 bohr^2), carbon (0.02) and hydrogen (0)
  ArchiveMolecule m = make_molecule({{{35, 0, 0, 0}}, {{6, 10, 0, 0}}, {{1, 0, 10, 0}}},
                                    {{0, 0, 1, {0.3f}, {{0.5f, 0, 0, 0}}},
                                     {0, 0, 2, {0.3f}, {{0.5f, 0, 0, 0}}},
                                     {0, 0, 3, {0.3f}, {{0.5f, 0, 0, 0}}}});
  Points p;
  p.add(1.19f, 0, 0);      // r^2 = 1.4161 < 1.432
  p.add(1.2f, 0, 0);       // r^2 = 1.44
  p.add(10.1f, 0, 0);      // 0.01 < 0.02 from carbon
  p.add(0, 10.0f, 0);      // on the hydrogen
  // The packed unit matrix makes the density a plain sum of squares, at most about 0.25 at these
  // points, so a result of exactly 1 can come only from the override.
  const std::vector<float> packed = {1, 0, 1, 0, 0, 1};
  const std::vector<float> on = density_values(m, p, packed, 1, 0);
  const std::vector<float> off = density_values(m, p, packed, 0, 0);
  EXPECT_EQ(on[0], 1.0f);
  // Just outside the radius the override must leave the computed density as it is. The next check
  // shows that this density is not itself 1, so the equality means something.
  EXPECT_EQ(on[1], off[1]);
  EXPECT_NE(off[1], 1.0f);
  EXPECT_EQ(on[2], 1.0f);
  // Hydrogen's radius is 0, so even a point at distance 0 is not marked.
  EXPECT_EQ(on[3], off[3]);
  EXPECT_NE(off[0], 1.0f);
}

TEST_F(KernelTest, CoreRadiusTableSpotValues) {
  struct Row {
    int z;
    float value;
  };
  for (Row r : {Row{1, 0}, Row{2, 0}, Row{3, 0.006f}, Row{6, 0.02f}, Row{12, 0.02f},
                Row{35, 1.432f}, Row{44, 0.49f}, Row{86, 2.6f}, Row{109, 0.9f}}) {
    // The table is indexed by Z - 1, so bromine, Z = 35, is entry 34. The values are stored
    // constants, not computed ones, so exact equality is fair.
    EXPECT_EQ(core_radius_sq_table[r.z - 1], r.value) << "Z " << r.z;
  }
}

}  // namespace
