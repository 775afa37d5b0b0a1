// The electrostatic and polarization potentials: closed forms, the
// workspace check, the Cartesian copy of pure bases, and psi4 references.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "graphics/ExpTable.h"
#include "graphics/numerics/BoysTables.h"
#include "graphics/numerics/CartesianDensity.h"
#include "graphics/numerics/ElpotDriver.h"
#include "graphics/numerics/PolarizationKernel.h"
#include "graphics/numerics/tests/TestSupport.h"
#include "kx/KXStart.h"

namespace {

using kernel_test::make_molecule;
using kernel_test::Points;

// Tests the potential driver from simple to realistic input: s functions with analytic integrals,
// the index tables and workspace sizes underneath, the Cartesian density and matrix products, then
// tabulated references for whole molecules. Most driver calls pass through one helper that
// allocates the workspace and returns the values in kcal/mol. The exponential and Boys tables are
// process-wide and must be filled before integrals are evaluated, which the fixtures do once per
// suite. The workspace failure is tested in a child process, because the driver ends the program
// there.
class PotentialTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    init_exp_table();
    init_boys_tables();
  }
};

// elpot_driver on the molecule's own arrays; a workspace of `size` elements
// (0: exactly the requirement).
std::vector<float> potential(const ArchiveMolecule& m, const Points& p, const float* density,
                             int property, int size = 0, std::vector<float> values = {}) {
  // Allocating exactly the required number makes every default call a check that the requirement
  // is large enough for the driver to accept.
  if (size == 0) size = static_cast<int>(elpot_workspace_required(m.basisCount, m.shellCount, m.shells.data()));
  std::vector<int> workspace(size);
  // Resizing keeps entries the caller passed in and sets new ones to zero. This matters because
  // the driver adds to what the array holds, so a plain call starts from zero.
  values.resize(p.count());
  const float scale = 1.0f;
  const int n = p.count(), pairRule = m.semiEmpiricalFamily, occupied = m.alphaOccupied;
  elpot_driver(&m, m.nuclearCharge.data(), m.coordinates.data(), &m.basisCount, &m.shellCount,
               m.shells.data(), m.exponents.data(), m.coefficients.data(), workspace.data(), &size,
               density, &scale, &n, p.x.data(), p.y.data(), p.z.data(), values.data(), &pairRule,
               &property, m.alphaMO.data(), m.alphaEnergies.data(), &occupied);
  return values;
}

// The Boys function of order zero, the reference for the integrals over s functions. The closed
// form divides by t, so near zero the limit 1 is returned instead.
double boys0(double t) { return t < 1e-12 ? 1.0 : 0.5 * std::sqrt(M_PI / t) * std::erf(std::sqrt(t)); }

TEST_F(PotentialTest, SingleSShellClosedForm) {
  ArchiveMolecule m = make_molecule({{1, 0.2f, -0.1f, 0.3f}}, {{0, 0, 1, {0.8f}, {{1.3f, 0, 0, 0}}}});
  // A zero nuclear charge removes the nuclear term and leaves only the electronic part to compare.
  m.nuclearCharge = {0};
  Points p;
  // The step (0.6, 0.8) has length 1, so r is the true distance from the centre: r = 2.5 moves the
  // point by (1.5, 2.0). The Boys argument 1.6 r^2 then runs from 0 to about 230, covering both
  // the limit and the long-range tail.
  for (float r : {0.0f, 0.3f, 1.0f, 2.5f, 6.0f, 12.0f}) p.add(0.2f + 0.6f * r, -0.1f + 0.8f * r, 0.3f);
  const std::vector<float> density = {1.0f};
  const std::vector<float> v = potential(m, p, density.data(), kElpot);
  for (int i = 0; i < p.count(); ++i) {
    const double dx = p.x[i] - 0.2, dy = p.y[i] + 0.1, r2 = dx * dx + dy * dy;
    // The product of the function with itself has exponent 0.8 + 0.8 = 1.6 and prefactor 1.3 * 1.3
    // = 1.69. The sign is negative because electrons lower the potential.
    const double expected = -1.69 * (2 * M_PI / 1.6) * boys0(1.6 * r2) * 627.51;
    EXPECT_NEAR(v[i], expected, 2e-5 * std::fabs(expected)) << "r^2 " << r2;
  }
}

TEST_F(PotentialTest, OffDiagonalPairsCountTwiceAndSemiEmpiricalSkipsThem) {
  ArchiveMolecule m = make_molecule({{1, 0, 0, 0}, {1, 1.4f, 0, 0}},
                                    {{0, 0, 1, {1.0f}, {{0.7f, 0, 0, 0}}},
                                     {0, 0, 2, {1.0f}, {{0.7f, 0, 0, 0}}}});
  m.nuclearCharge = {0, 0};
  Points p;
  p.add(0.7f, 0.5f, 0.0f);
  // Packed lower triangle in the order (1,1), (2,1), (2,2), so only the mixed element is set. It
  // stands for both (2,1) and (1,2), hence the factor 2 in the expected value.
  const std::vector<float> offDiagonal = {0, 1, 0};
  const float both = potential(m, p, offDiagonal.data(), kElpot)[0];
  // (1 2 | 1/r) with P = 0.7 0.7 exp(-0.5 * 1.96) ... at the midpoint product centre
  const double K = std::exp(-0.5 * 1.96), T = 2.0 * 0.25;
  EXPECT_NEAR(both, -2.0 * 0.49 * (2 * M_PI / 2.0) * K * boys0(T) * 627.51, 1e-3);
  // Family 0 leaves out pairs of different functions. Both diagonal densities are zero, so nothing
  // remains and the result is exactly 0.
  m.semiEmpiricalFamily = 0;
  EXPECT_EQ(potential(m, p, offDiagonal.data(), kElpot)[0], 0.0f);
}

TEST_F(PotentialTest, IndexTablesAndOffsets) {
  // The second number of a shell separates its forms: a p shell with 0 also carries an s function
  // and has 4 members, with 1 it has 3; a d shell has 6 or 5.
  const ArchiveMolecule m = make_molecule(
      {{6, 0, 0, 0}}, {{0, 0, 1, {1}, {{1, 0, 0, 0}}}, {1, 0, 1, {1}, {{1, 1, 0, 0}}},
                       {1, 1, 1, {1}, {{0, 1, 0, 0}}}, {2, 0, 1, {1}, {{0, 0, 1, 0}}},
                       {2, 1, 1, {1}, {{0, 0, 1, 0}}}});
  int first[5], count[5], cartesianFirst[5], cartesian = 0;
  shell_function_offsets(&m.shellCount, m.shells.data(), first, count);
  cartesian_shell_offsets(&m.shellCount, m.shells.data(), &cartesian, cartesianFirst);
  EXPECT_EQ(std::vector<int>(first, first + 5), (std::vector<int>{1, 2, 6, 9, 15}));
  EXPECT_EQ(std::vector<int>(count, count + 5), (std::vector<int>{1, 4, 3, 6, 5}));
  // In the Cartesian numbering a p shell takes 4 places and a d shell 6 in either form, so the
  // offsets part from the ones above after the third shell: 1 + 4 + 4 + 6 + 6 = 21.
  EXPECT_EQ(std::vector<int>(cartesianFirst, cartesianFirst + 5), (std::vector<int>{1, 2, 6, 10, 16}));
  EXPECT_EQ(cartesian, 21);
  const int size = 4, triangle = 10;
  std::vector<int> index(16), rows(10), columns(10);
  packed_pair_index(&size, &triangle, index.data(), rows.data(), columns.data());
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= i; ++j) {
      // Packed positions count from 1. Row 4, column 2 gives 4 * 3 / 2 + 2 = 8, and the square
      // table must return 8 for (2,4) as well.
      const int k = i * (i - 1) / 2 + j;
      EXPECT_EQ(index[(j - 1) * 4 + i - 1], k);
      EXPECT_EQ(index[(i - 1) * 4 + j - 1], k);
      EXPECT_EQ(rows[k - 1], i);
      EXPECT_EQ(columns[k - 1], j);
    }
}

// Sixteen Cartesian functions in five shells, or fourteen (sixteen
// Cartesian) when the second is a p shell and the third a spherical d shell.
ArchiveMolecule sixteen_function_basis(bool pure) {
  // The counts add up to 1 + 4 + 6 + 1 + 4 = 16, or 1 + 3 + 5 + 1 + 4 = 14 for the pure form.
  return make_molecule({{8, 0, 0, 0}, {1, 0, 1.4f, 1.1f}},
                       {{0, 0, 1, {7.0f}, {{0.9f, 0, 0, 0}}},
                        {1, pure ? 1 : 0, 1, {1.2f}, {{0.5f, 0.8f, 0, 0}}},
                        {2, pure ? 1 : 0, 1, {0.9f}, {{0, 0, 1.0f, 0}}},
                        {0, 0, 2, {0.6f}, {{0.7f, 0, 0, 0}}},
                        {1, 0, 2, {0.3f}, {{0.4f, 0.3f, 0, 0}}}});
}

TEST_F(PotentialTest, WorkspaceRequirements) {
  const ArchiveMolecule cartesian = sixteen_function_basis(false), pure = sixteen_function_basis(true);
  ASSERT_EQ(cartesian.basisCount, 16);
  ASSERT_EQ(pure.basisCount, 14);
  EXPECT_EQ(elpot_workspace_required(16, 5, cartesian.shells.data()), 2210);
  // Fewer functions need more space here, because a basis with pure shells also has to hold the
  // data of its Cartesian copy.
  EXPECT_EQ(elpot_workspace_required(14, 5, pure.shells.data()), 2761);
  Points p;
  p.add(0.5f, 0.5f, 0.5f);
  const std::vector<float> density(16 * 17 / 2, 0.01f);
  // Exactly 2210 elements must be accepted; the death test below takes one element less, so
  // together they fix the limit.
  EXPECT_TRUE(std::isfinite(potential(cartesian, p, density.data(), kElpot, 2210)[0]));
}

// The exit callback receives only a code and a text, so it finds the workspace through this
// pointer. It refers to a local vector of the function that sets it and is valid only while that
// function is running.
std::vector<int>* g_watchedWorkspace = nullptr;

// Writes to stderr because the death test matches its pattern against that stream. A single
// changed element turns the text into "written" and fails the match.
void report_untouched(int, const char* reason) {
  bool untouched = true;
  for (int v : *g_watchedWorkspace) untouched = untouched && v == 0x5a5a5a5a;
  std::fprintf(stderr, "%s; workspace %s\n", reason, untouched ? "untouched" : "written");
}

// Runs the driver with 2209 elements where 2210 are needed, the workspace
// filled with a pattern that the exit report checks.
void run_with_small_workspace() {
  const ArchiveMolecule m = sixteen_function_basis(false);
  const std::vector<float> density(16 * 17 / 2, 0.01f);
  std::vector<int> workspace(2209, 0x5a5a5a5a);
  // The pointer has to be set before the driver runs, since the callback dereferences it without a
  // check.
  g_watchedWorkspace = &workspace;
  KXSetExitCB(report_untouched, 0);
  float x = 1, value = 0;
  const float scale = 1.0f;
  const int n = 1, size = 2209, rule = -1, property = kElpot, occupied = 0;
  elpot_driver(&m, m.nuclearCharge.data(), m.coordinates.data(), &m.basisCount, &m.shellCount,
               m.shells.data(), m.exponents.data(), m.coefficients.data(), workspace.data(), &size,
               density.data(), &scale, &n, &x, &x, &x, &value, &rule, &property, nullptr, nullptr,
               &occupied);
}

// EXPECT_EXIT runs the statement in a child process, so the exit, the callback and the global
// pointer do not affect the other tests. No tables are set up, as the run should end at the size
// check.
TEST(PotentialDeathTest, TooSmallWorkspaceEndsTheRunBeforeWriting) {
  EXPECT_EXIT(run_with_small_workspace(), ::testing::ExitedWithCode(12),
              "Insufficient workspace; workspace untouched");
}

TEST_F(PotentialTest, OnePureShellSwitchesToTheCartesianCopyWithTheSameResult) {
  // the same Cartesian basis, once alone and once with a p shell of zero
  // density, which sends the integrals through the Cartesian copy
  ArchiveMolecule plain = sixteen_function_basis(false);
  // The extra p shell comes last, so the first sixteen functions keep their numbers and only
  // functions 17 to 19 are new.
  ArchiveMolecule switched = make_molecule(
      {{8, 0, 0, 0}, {1, 0, 1.4f, 1.1f}},
      {{0, 0, 1, {7.0f}, {{0.9f, 0, 0, 0}}}, {1, 0, 1, {1.2f}, {{0.5f, 0.8f, 0, 0}}},
       {2, 0, 1, {0.9f}, {{0, 0, 1.0f, 0}}}, {0, 0, 2, {0.6f}, {{0.7f, 0, 0, 0}}},
       {1, 0, 2, {0.3f}, {{0.4f, 0.3f, 0, 0}}}, {1, 1, 2, {0.5f}, {{0, 1.0f, 0, 0}}}});
  ASSERT_EQ(switched.basisCount, 19);
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-0.3f, 0.3f);
  std::vector<float> d16(16 * 17 / 2), d19(19 * 20 / 2, 0.0f);
  for (float& v : d16) v = u(rng);
  // A packed position depends on row and column but not on the matrix size, so the 136 values keep
  // their places. The remaining 54 of the 190 belong to the added shell and stay zero.
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j <= i; ++j) d19[i * (i + 1) / 2 + j] = d16[i * (i + 1) / 2 + j];
  Points p;
  for (int i = 0; i < 40; ++i) p.add(u(rng) * 8, u(rng) * 8, u(rng) * 8);
  const std::vector<float> a = potential(plain, p, d16.data(), kElpot);
  const std::vector<float> b = potential(switched, p, d19.data(), kElpot);
  for (int i = 0; i < p.count(); ++i) EXPECT_NEAR(a[i], b[i], 1e-4f * std::fabs(a[i]) + 1e-4f) << i;
}

TEST(CartesianDensity, SphericalDBlockAndPShell) {
  // one p shell and one spherical d shell: 8 functions, 4 + 6 Cartesian
  const ArchiveMolecule m = make_molecule(
      {{6, 0, 0, 0}}, {{1, 1, 1, {1}, {{0, 1, 0, 0}}}, {2, 1, 1, {1}, {{0, 0, 1, 0}}}});
  const int n = 8, t = 36, s = 2;
  int c = 0, first[2], count[2], cfirst[2];
  shell_function_offsets(&s, m.shells.data(), first, count);
  cartesian_shell_offsets(&s, m.shells.data(), &c, cfirst);
  ASSERT_EQ(c, 10);
  const int tc = 55;
  std::vector<int> index(64), rows(t), cols(t), cindex(100), crows(tc), ccols(tc);
  packed_pair_index(&n, &t, index.data(), rows.data(), cols.data());
  packed_pair_index(&c, &tc, cindex.data(), crows.data(), ccols.data());
  // The target starts at -99 so that an element the conversion never writes can be told from one
  // it sets to zero.
  std::vector<float> D(t), Dc(tc, -99.0f);
  // Each element gets a different value, so a mixed-up index shows as a wrong number.
  for (int k = 0; k < t; ++k) D[k] = 0.1f * (k + 1);
  elpot_shell_pairs_b(&s, m.shells.data(), &n, index.data(), first, D.data(), &c, cindex.data(),
                      cfirst, Dc.data());
  // Both lookups take row and column counted from 1 and subtract 1 from the stored position. Here
  // d(4,4) = 1.0, d(5,4) = 1.4 and d(5,5) = 1.5, so the xx diagonal comes to 0.25 - 1.2124 + 1.125
  // = 0.1626, with xx weighing -0.5 in z2 and 0.8660 in x2-y2.
  auto d = [&](int i, int j) { return D[index[(j - 1) * n + i - 1] - 1]; };
  auto dc = [&](int i, int j) { return Dc[cindex[(j - 1) * c + i - 1] - 1]; };
  // d functions 4 ... 8 (z2, x2-y2, xy, xz, yz); Cartesian 5 ... 10 (xx ... yz)
  EXPECT_NEAR(dc(5, 5), 0.25f * d(4, 4) - 0.433013f * 2 * d(5, 4) + 0.75f * d(5, 5), 1e-5f);
  EXPECT_NEAR(dc(8, 8), d(6, 6), 1e-6f);
  EXPECT_NEAR(dc(7, 7), d(4, 4), 1e-6f);
  for (int k = 1; k <= 10; ++k) EXPECT_EQ(dc(1, k), 0.0f) << k;  // the p shell's s row
  // Cartesian 1 is the empty s place of the p shell, so x, y and z move up by one: Cartesian 2 is
  // function 1.
  EXPECT_NEAR(dc(2, 2), d(1, 1), 1e-6f);
  EXPECT_NEAR(dc(3, 7), d(4, 2), 1e-6f);  // y with zz: only the z2 function has zz
  for (float v : Dc) EXPECT_NE(v, -99.0f);
}

TEST(SquareMatrixProducts, AgainstTripleLoops) {
  // Sizes 7 and 182 are not multiples of 4 or 8, so loops working in such groups would also have
  // to handle a remainder.
  for (int n : {1, 7, 182}) {
    std::mt19937 rng(n);
    std::uniform_real_distribution<float> u(-1, 1);
    std::vector<float> A(n * n), B(n * n), C(n * n), Ct(n * n);
    for (float& v : A) v = u(rng);
    for (float& v : B) v = u(rng);
    square_matrix_product(&n, C.data(), A.data(), B.data());
    square_matrix_product_blocked(&n, Ct.data(), A.data(), B.data());
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        double ab = 0, atb = 0;
        for (int k = 0; k < n; ++k) {
          // Matrices are stored by columns, so A[k * n + i] is row i, column k. The first sum is A
          // times B; the second swaps the indices of A and gives its transpose times B, which is
          // what the blocked routine returns.
          ab += A[k * n + i] * B[j * n + k];
          atb += A[i * n + k] * B[j * n + k];
        }
        ASSERT_NEAR(C[j * n + i], ab, 1e-4) << n;
        ASSERT_NEAR(Ct[j * n + i], atb, 1e-4) << n;
      }
  }
}

class PotentialReferenceTest : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() {
    init_exp_table();
    init_boys_tables();
  }
};

TEST_P(PotentialReferenceTest, ElectrostaticPotentialMatchesPsi4) {
  const std::string molecule = GetParam();
  const auto m = kernel_test::load_fixture(molecule);
  ASSERT_NE(m, nullptr);
  const kernel_test::Table ref = kernel_test::read_table(kernel_test::data_path(molecule, "esp.txt"));
  ASSERT_GE(ref.rows.size(), 100u);
  const Points p = ref.points();
  const std::vector<float> v = potential(*m, p, kernel_test::density_matrix(*m, "total"), kElpot);
  int misses = 0;
  double worst = 0;
  // Misses are only counted, so a failure prints one line per molecule. The largest difference is
  // taken over all points, including those within tolerance.
  for (size_t i = 0; i < ref.rows.size(); ++i) {
    const double r = ref.rows[i][3];
    if (!kernel_test::close_to(v[i], r, 1e-3, 0.05)) ++misses;
    worst = std::max(worst, std::fabs(v[i] - r));
  }
  EXPECT_EQ(misses, 0) << molecule << ": largest difference " << worst << " kcal/mol";
}

INSTANTIATE_TEST_SUITE_P(Psi4, PotentialReferenceTest,
                         ::testing::Values("h2o_631gs", "h2o_ccpvdz", "ch2o_631gs", "ch2o_ccpvdz",
                                           "ch2_uhf", "benzene_631gs", "benzene_ccpvdz"));

// Test parameters are bound to the fixture class, so a class of its own lets these tests run on a
// shorter list of molecules while inheriting the table setup.
class PolarizationReferenceTest : public PotentialReferenceTest {};

TEST_P(PolarizationReferenceTest, PolarizationPotentialMatchesTheSumOverStates) {
  const std::string molecule = GetParam();
  const auto m = kernel_test::load_fixture(molecule);
  ASSERT_NE(m, nullptr);
  const kernel_test::Table ref = kernel_test::read_table(kernel_test::data_path(molecule, "polpot.txt"));
  ASSERT_GE(ref.rows.size(), 30u);
  const Points p = ref.points();
  const float* total = kernel_test::density_matrix(*m, "total");
  const std::vector<float> pol = potential(*m, p, total, kPolpot);
  for (size_t i = 0; i < ref.rows.size(); ++i) {
    EXPECT_TRUE(kernel_test::close_to(pol[i], ref.rows[i][3], 1e-3, 1e-4))
        << molecule << " point " << i << ": " << pol[i] << " against " << ref.rows[i][3];
  }
  // both: the sum of the two, each already in kcal/mol
  const std::vector<float> esp = potential(*m, p, total, kElpot);
  const std::vector<float> sum = potential(*m, p, total, kElpotPolpot);
  for (size_t i = 0; i < ref.rows.size(); ++i) EXPECT_NEAR(sum[i], esp[i] + pol[i], 1e-3f * std::fabs(sum[i]) + 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(Psi4, PolarizationReferenceTest, ::testing::Values("h2o_631gs", "h2o_ccpvdz"));

TEST_F(PotentialTest, NucleusFloorBatchesAndAccumulation) {
  const auto m = kernel_test::load_fixture("h2o_631gs");
  ASSERT_NE(m, nullptr);
  const float* total = kernel_test::density_matrix(*m, "total");
  Points p;
  std::mt19937 rng(2);
  std::uniform_real_distribution<float> u(-3, 3);
  for (int i = 0; i < 129; ++i) p.add(u(rng), u(rng), u(rng));
  // Copying the coordinates unchanged makes the distance exactly zero, where 1/r would be infinite
  // without a smallest distance.
  p.x[5] = m->coordinates[0];  // exactly on the oxygen nucleus
  p.y[5] = m->coordinates[1];
  p.z[5] = m->coordinates[2];
  const std::vector<float> v = potential(*m, p, total, kElpot);
  EXPECT_TRUE(std::isfinite(v[5]));
  // With charge 8 and the floor 4e-5 the nuclear term is about 1.255e8; the factor 0.99 leaves
  // room for the negative electronic part.
  EXPECT_GT(v[5], 627.51f * 8.0f / 4e-5f * 0.99f);
  for (int i : {0, 128}) {
    Points one;
    one.add(p.x[i], p.y[i], p.z[i]);
    EXPECT_NEAR(potential(*m, one, total, kElpot)[0], v[i], 1e-4f * std::fabs(v[i]) + 1e-4f);
  }
  // Starts from the finished values v. The new raw sum is v / 627.51, so the driver returns (v + v
  // / 627.51) * 627.51 = 628.51 v.
  const std::vector<float> twice = potential(*m, p, total, kElpot, 0, v);
  // values are added to, then the whole array is turned into kcal/mol
  for (int i = 0; i < p.count(); ++i) {
    EXPECT_NEAR(twice[i], 628.51f * v[i], 1e-4f * std::fabs(twice[i]) + 1e-2f) << i;
  }
}

TEST_F(PotentialTest, PolarizationRunsOnMoreThan800Functions) {
  // 161 atoms of an s and a combined shell: 805 functions; orbital k is
  // function k, ten of them occupied
  std::vector<std::array<float, 4>> atoms;
  std::vector<kernel_test::ShellSpec> shells;
  for (int a = 0; a < 161; ++a) {
    // Places the atoms on a grid of spacing 2 with 7 * 5 = 35 per layer; the last one, a = 160,
    // lands at (12, 4, 8). No two atoms coincide.
    atoms.push_back({1, 2.0f * (a % 7), 2.0f * ((a / 7) % 5), 2.0f * (a / 35)});
    shells.push_back({0, 0, a + 1, {1.0f}, {{0.7f, 0, 0, 0}}});
    shells.push_back({1, 0, a + 1, {0.4f}, {{0.3f, 0.5f, 0, 0}}});
  }
  ArchiveMolecule m = make_molecule(atoms, shells);
  ASSERT_GT(m.basisCount, 800);
  const int n = m.basisCount;
  m.orbitalCount = n;
  m.alphaOccupied = 10;
  m.alphaMO.assign(static_cast<size_t>(n) * n, 0.0f);
  m.alphaEnergies.assign(n, 1.0f);
  // The identity matrix makes each orbital a single basis function, which avoids needing a
  // converged wave function of this size.
  for (int k = 0; k < n; ++k) m.alphaMO[static_cast<size_t>(k) * n + k] = 1.0f;
  for (int k = 0; k < 10; ++k) m.alphaEnergies[k] = -1.0f;
  Points p;
  p.add(1.0f, 1.0f, 1.0f);
  // A zero density is enough, because the polarization part is built from the orbitals and their
  // energies.
  const std::vector<float> density(static_cast<size_t>(n) * (n + 1) / 2, 0.0f);
  const float pol = potential(m, p, density.data(), kPolpot)[0];
  EXPECT_TRUE(std::isfinite(pol));
  // Every occupied orbital lies 2 below every virtual one, so the sum over states has squares over
  // negative differences and must come out below zero.
  EXPECT_LT(pol, 0.0f);
}

}  // namespace
