// Average local ionization potential: variants against the references of
// the psi4 wave functions, the diagonal form, the fill value and the
// orbital ranges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/ExpTable.h"
#include "graphics/numerics/BasisBatch.h"
#include "graphics/numerics/LocalIonization.h"
#include "graphics/numerics/tests/TestSupport.h"

namespace {

using kernel_test::Points;

// Checks the local ionization kernel at three levels: against tabulated reference columns, against
// a one-function molecule whose value can be worked out by hand, and through the orbital range and
// weights chosen for each variant. Kernel calls go through one wrapper that sizes the scratch
// arrays and passes a recognisable NaN for points without density; only the check with zero points
// calls the kernel directly. The exponential table has to be filled before the kernel runs, so a
// test does that itself or leaves it to its suite's setup.
float fill_value() {
  const uint32_t bits = 0x7FF00000u;
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// A NaN compares unequal to everything, itself included, so the marker can only be recognised by
// its bits. A NaN with another pattern, such as 0x7FC00000, does not pass as the fill value.
bool is_fill(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits == 0x7FF00000u;
}

// A semi-empirical class other than -1 stands for orbitals of the method's
// orthogonal basis: energies in eV and diagonal densities.
std::vector<float> local_ip(ArchiveMolecule& m, const Points& p, const float* density,
                            int variant, int semiempiricalClass) {
  // The class goes into the molecule as well as into the argument list, so the two agree. The
  // molecule keeps it after the return; tests that reuse one molecule with another class depend on
  // each call setting it again.
  m.pairRule = semiempiricalClass;
  const int n = p.count(), nbf = m.basisCount, occupied = m.alphaOccupied;
  // The scratch sizes follow the basis: kBatchSize values per function for work, a full square for
  // orbitals and a packed triangle for active. With nbf = 13 the last two take 169 and 91 floats.
  std::vector<float> values(n), work(static_cast<size_t>(nbf) * kBatchSize), weights(nbf),
      orbitals(static_cast<size_t>(nbf) * nbf), active(static_cast<size_t>(nbf) * (nbf + 1) / 2);
  std::vector<int> flags(nbf);
  const float fill = fill_value();
  local_ip_kernel(&m, m.coordinates.data(), &n, p.x.data(), p.y.data(), p.z.data(), values.data(),
                  &nbf, density, m.alphaMO.data(), m.shells.data(), m.exponents.data(),
                  m.coefficients.data(), m.atomShells.data(), work.data(), &semiempiricalClass,
                  &occupied, m.alphaEnergies.data(), &variant, weights.data(), orbitals.data(),
                  flags.data(), active.data(), &fill);
  return values;
}

class LocalIpTest : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() { init_exp_table(); }
};

// Compares one column; NaN rows of the reference must hold the fill value.
void expect_column(const std::vector<float>& v, const kernel_test::Table& ref, int column,
                   const std::string& what) {
  // Only NaN rows of the reference add to fills, so a table without such rows fails at the end
  // instead of leaving the fill value untested.
  int misses = 0, fills = 0;
  for (size_t i = 0; i < ref.rows.size(); ++i) {
    const double r = ref.rows[i][column];
    if (std::isnan(r)) {
      fills += is_fill(v[i]);
      EXPECT_TRUE(is_fill(v[i])) << what << " point " << i << ": " << v[i];
    } else if (!kernel_test::close_to(v[i], r, 1e-3, 1e-5)) {
      ++misses;
      ADD_FAILURE() << what << " point " << i << ": " << v[i] << " against " << r;
      // The sixth mismatch ends the comparison, which also skips the check on the fill count.
      if (misses > 5) return;
    }
  }
  EXPECT_GT(fills, 0) << what;
}

TEST_P(LocalIpTest, VariantsMatchTheReferences) {
  const std::string molecule = GetParam();
  const auto m = kernel_test::load_fixture(molecule);
  ASSERT_NE(m, nullptr);
  const kernel_test::Table ref = kernel_test::read_table(kernel_test::data_path(molecule, "alie.txt"));
  ASSERT_GT(ref.rows.size(), 200u);
  const Points p = ref.points();
  const float* total = kernel_test::density_matrix(*m, "total");
  for (int variant = 0; variant <= 4; ++variant) {
    // The variants sit side by side in the table: variant 0 in column 3, variant 4 in column 7.
    expect_column(local_ip(*m, p, total, variant, -1), ref, 3 + variant,
                  molecule + " variant " + std::to_string(variant));
  }
  // variants 5 ... 9 are variant 0
  const std::vector<float> zero = local_ip(*m, p, total, 0, -1);
  for (int variant : {5, 9}) {
    const std::vector<float> same = local_ip(*m, p, total, variant, -1);
    // The bytes are compared because the arrays may hold the NaN fill value, which would never be
    // equal by value.
    EXPECT_EQ(std::memcmp(zero.data(), same.data(), zero.size() * sizeof(float)), 0) << variant;
  }
}

INSTANTIATE_TEST_SUITE_P(Psi4, LocalIpTest, ::testing::Values("h2o_631gs", "ch2o_ccpvdz"));

TEST(LocalIp, DiagonalFormOfASemiEmpiricalCopy) {
  init_exp_table();
  const auto m = kernel_test::load_fixture("h2o_631gs");
  ASSERT_NE(m, nullptr);
  const kernel_test::Table ref = kernel_test::read_table(kernel_test::data_path("h2o_631gs", "alie.txt"));
  const Points p = ref.points();
  const float* total = kernel_test::density_matrix(*m, "total");
  // Classes 0 and 2 are both compared with the diagonal columns, which are looked up by name and
  // not by position.
  expect_column(local_ip(*m, p, total, 0, 0), ref, ref.column("diag0"), "diagonal variant 0");
  expect_column(local_ip(*m, p, total, 4, 2), ref, ref.column("diag4"), "diagonal variant 4");
}

TEST(LocalIp, OneFunctionRangesAndNoPoints) {
  init_exp_table();
  ArchiveMolecule m = kernel_test::make_molecule({{1, 0, 0, 0}}, {{0, 0, 1, {1.0f}, {{0.8f, 0, 0, 0}}}});
  m.orbitalCount = 1;
  m.alphaOccupied = 1;
  m.alphaMO = {0.9f};
  m.alphaEnergies = {-0.5f};
  Points p;
  p.add(0.1f, 0.2f, 0.0f);
  p.add(30.0f, 0.0f, 0.0f);  // no density: the fill value
  const std::vector<float> density = {1.5f};
  // value = 2 |e| C^2 / P wherever the density passes the floor
  const std::vector<float> hartree = local_ip(m, p, density.data(), 0, -1);
  // Orbital density and total density contain the same squared basis function, so it cancels and
  // the position drops out: 2 * 0.5 * 0.81 / 1.5 = 0.54, times 27.212 gives about 14.69.
  EXPECT_NEAR(hartree[0], 2 * 0.5f * 0.81f / 1.5f * 27.212f, 1e-4f);
  EXPECT_TRUE(is_fill(hartree[1]));
  // With a class other than -1 the energy is already in eV, so the factor 27.212 is absent and
  // 0.54 remains.
  EXPECT_NEAR(local_ip(m, p, density.data(), 0, 1)[0], 2 * 0.5f * 0.81f / 1.5f, 1e-5f);
  // variant 1 with every stored orbital occupied: an empty range gives 0
  EXPECT_EQ(local_ip(m, p, density.data(), 1, -1)[0], 0.0f);
  // the virtual range ends at the stored orbitals
  EXPECT_EQ(local_ip(m, p, density.data(), 2, -1)[0], 0.0f);
  std::vector<float> values = {5.0f};
  const int none = 0;
  int nbf = 1, rule = -1, occupied = 1, variant = 0, flags = 0;
  // With one basis function the square and the triangle each shrink to a single element, so plain
  // floats can stand in for these arrays; work still needs a full batch.
  float work[kBatchSize], weights = 0, orbitals = 0, active = 0, x = 0;
  const float fill = fill_value();
  local_ip_kernel(&m, m.coordinates.data(), &none, &x, &x, &x, values.data(), &nbf, density.data(),
                  m.alphaMO.data(), m.shells.data(), m.exponents.data(), m.coefficients.data(),
                  m.atomShells.data(), work, &rule, &occupied, m.alphaEnergies.data(), &variant,
                  &weights, &orbitals, &flags, &active, &fill);
  EXPECT_EQ(values[0], 5.0f);
}

TEST(LocalIp, WeightsOfTheVariants) {
  const float energies[4] = {-1.0f, -0.5f, 0.25f, 0.0f};  // the last one not stored
  struct Case {
    int variant, first, last;
    float w1, w3;
  };
  const float h = 27.212f;
  // Ranges count from 1 and include both ends; with two occupied and three stored orbitals, the
  // occupied range is 1 to 2 and the virtual one 3 to 3. The weights follow from 2 |e| h: orbital
  // 1 gives 2h and orbital 3 gives 0.5h, then inverted, shifted by 0.5 or negated depending on the
  // variant.
  for (const Case& c : {Case{0, 1, 2, 2 * h, 0}, Case{1, 3, 3, 0, 1 / (0.5f * h)},
                        Case{2, 3, 3, 0, 1 / (0.5f * h + 0.5f)}, Case{3, 1, 2, 1 / (2 * h + 0.5f), 0},
                        Case{4, 1, 3, 1 / (2 * h + 0.5f), -1 / (0.5f * h + 0.5f)},
                        Case{7, 1, 2, 2 * h, 0}}) {
    float w[4] = {};
    int first = 0, last = 0;
    local_ip_weights(c.variant, 2, 3, -1, energies, w, &first, &last);
    EXPECT_EQ(first, c.first) << c.variant;
    EXPECT_EQ(last, c.last) << c.variant;
    // A weight is compared only when its orbital lies in the expected range; orbital 1 is at w[0]
    // and orbital 3 at w[2].
    if (c.first == 1) {
      EXPECT_FLOAT_EQ(w[0], c.w1) << c.variant;
    }
    if (c.last == 3) {
      EXPECT_FLOAT_EQ(w[2], c.w3) << c.variant;
    }
  }
}

TEST(LocalIp, BatchesGiveThePointsTheirOwnValues) {
  init_exp_table();
  const auto m = kernel_test::load_fixture("h2o_631gs");
  ASSERT_NE(m, nullptr);
  Points p;
  for (int i = 0; i < 129; ++i) p.add(0.02f * i - 1.2f, 0.5f, 0.3f);
  const float* total = kernel_test::density_matrix(*m, "total");
  const std::vector<float> all = local_ip(*m, p, total, 0, -1);
  for (int i : {0, 64, 128}) {
    Points one;
    one.add(p.x[i], p.y[i], p.z[i]);
    // The tolerance scales with the value itself, so the sampled points must have a positive
    // result; a fill value here would make the comparison fail.
    EXPECT_NEAR(local_ip(*m, one, total, 0, -1)[0], all[i], 1e-4f * all[i]) << i;
  }
}

}  // namespace
