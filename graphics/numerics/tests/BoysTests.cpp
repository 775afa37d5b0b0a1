// The Boys-function tables against mpmath and their evaluation paths.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "graphics/numerics/BoysTables.h"
#include "graphics/numerics/PolarizationKernel.h"
#include "graphics/numerics/ShellPairPotential.h"
#include "graphics/numerics/tests/TestSupport.h"
#include "kx/KXStart.h"

namespace {

// The tables are global arrays, so they are filled once before the suite's first test. Without
// that, the tests below would read whatever the arrays hold before initialisation.
class BoysTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { init_boys_tables(); }
};

// F holds one row per order, with F_m of point p at F[m * nb + p]. Each Boys function is positive,
// so the -1 fill marks an entry that was not written.
std::vector<float> evaluate(const std::vector<float>& T, int pairType) {
  const int nb = static_cast<int>(T.size());
  std::vector<float> F(5 * T.size(), -1.0f), scratch(7 * T.size());
  boys_aux_table(T.data(), F.data(), &pairType, &nb, scratch.data());
  return F;
}

TEST_F(BoysTest, SeedsAndNodeValues) {
  EXPECT_FLOAT_EQ(boys_seed_table[2], 0.0769230798f);  // F_6(0) = 1/13
  EXPECT_FLOAT_EQ(boys_seed_table[802], 5.02845353e-07f);
  for (int m = 0; m < kBoysOrderCount; ++m) {
    // Entry 0 of each order's row is T = 0, where F_m(0) = 1 / (2m + 1), for example 0.2 for m =
    // 2.
    EXPECT_FLOAT_EQ(boys_value_table[m * kBoysEntryCount], 1.0f / (2 * m + 1)) << m;
  }
  // at a node the cubic of the interval below meets the node value
  for (int m = 0; m < 5; ++m) {
    for (int k : {1, 137, 400, 799}) {
      // o is the start of the interval that ends at node k. At its far end the interval fraction
      // is 1, so the cubic reduces to the plain sum of its four coefficients.
      const int o = m * kBoysEntryCount + k - 1;
      const float end = boys_value_table[o] + boys_linear_table[o] + boys_quadratic_table[o] +
                        boys_cubic_table[o];
      EXPECT_NEAR(end, boys_value_table[o + 1], 2e-7f * boys_value_table[o + 1]) << m << " " << k;
    }
  }
}

TEST_F(BoysTest, TablesFollowMpmath) {
  const kernel_test::Table ref = kernel_test::read_table(std::string(OV_TEST_DATA_DIR) + "/boys_reference.txt");
  // An unread or truncated reference file must stop here, because with no rows the loops below
  // would pass without comparing anything.
  ASSERT_EQ(ref.rows.size(), 20u);
  std::vector<float> T;
  for (const auto& row : ref.rows) T.push_back(static_cast<float>(row[0]));
  const std::vector<float> F = evaluate(T, 6);
  std::vector<float> R(5 * T.size());
  const int one = 1, unused = 0;
  // RYSPOL puts the five orders of one point side by side, R[5 * p + m], whereas F above keeps all
  // points of one order together.
  for (size_t k = 0; k < T.size(); ++k) RYSPOL(&T[k], &R[5 * k], &unused, &one);
  for (size_t p = 0; p < T.size(); ++p) {
    for (int m = 0; m < 5; ++m) {
      const double exact = ref.rows[p][1 + m];
      // single-precision tables below 20; from 20 on the asymptotic form,
      // whose error is largest for F_4 at T = 20 (7.6e-6 relative)
      const double tolerance = T[p] < 20.0f ? 1.5e-6 : 8e-6;
      EXPECT_NEAR(F[m * T.size() + p], exact, tolerance * exact) << "T " << T[p] << " m " << m;
      EXPECT_NEAR(R[5 * p + m], exact, tolerance * exact) << "RYSPOL T " << T[p] << " m " << m;
    }
  }
}

TEST_F(BoysTest, OrdersByPairTypeAndMixedBatches) {
  struct Case {
    int pairType, orders;
  };
  // Types 3 and 4 both need three orders, and 9, outside 1 to 6, gets one.
  for (const Case& c : {Case{1, 1}, Case{2, 2}, Case{3, 3}, Case{4, 3}, Case{5, 4}, Case{6, 5},
                        Case{9, 1}}) {
    // 0.5 takes the table branch and 30 the asymptotic one, so both must respect the order count.
    const std::vector<float> F = evaluate({0.5f, 30.0f}, c.pairType);
    for (int m = 0; m < 5; ++m) {
      const bool written = m < c.orders;
      EXPECT_EQ(F[2 * m] != -1.0f, written) << c.pairType << " " << m;
      EXPECT_EQ(F[2 * m + 1] != -1.0f, written) << c.pairType << " " << m;
    }
  }
  // each point at its own place whatever its branch
  const std::vector<float> mixed = evaluate({25.0f, 0.0f, 20.0f, 19.99f}, 1);
  EXPECT_FLOAT_EQ(mixed[0], 0.5f * std::sqrt(3.14159265f / 25.0f));
  EXPECT_FLOAT_EQ(mixed[1], 1.0f);
  EXPECT_FLOAT_EQ(mixed[2], 0.19816637f);
  // 19.99 still uses the tables, but there F_0 differs from the asymptotic form by far less than
  // 1e-6, so the two branches must join smoothly.
  EXPECT_NEAR(mixed[3], 0.5f * std::sqrt(3.14159265f / 19.99f), 1e-6f);
}

TEST(SplineTable, WritesFourFewerEntriesThanSamples) {
  std::vector<float> y(806), value(810, -1), difference(810, -1), curvature(810, -1);
  for (int j = 0; j < 806; ++j) y[j] = static_cast<float>(j * j);
  int n = 806;
  prepare_spline_table(&n, value.data(), difference.data(), curvature.data(), y.data());
  // Output entry 0 belongs to sample 2: value 4, first difference 9 - 4 = 5, second difference 9 -
  // 8 + 1 = 2. Two samples are used up at each end, so 806 samples give entries 0 to 801.
  EXPECT_FLOAT_EQ(value[0], 4.0f);
  EXPECT_FLOAT_EQ(difference[0], 5.0f);
  EXPECT_FLOAT_EQ(curvature[0], 2.0f / 6.0f);  // the fourth difference of a square is 0
  EXPECT_NE(value[801], -1.0f);
  EXPECT_EQ(value[802], -1.0f);
  // Four samples leave 4 - 4 = 0 entries, so one array can stand in for all three outputs.
  n = 4;
  std::vector<float> untouched(4, -1);
  prepare_spline_table(&n, untouched.data(), untouched.data(), untouched.data(), y.data());
  EXPECT_EQ(untouched[0], -1.0f);
}

// EXPECT_EXIT matches its pattern against stderr, so the reason has to be printed there.
void report_reason(int, const char* reason) { std::fprintf(stderr, "%s\n", reason); }

TEST(RyspolDeathTest, MoreThan200ArgumentsEndTheRunWith12) {
  std::vector<float> T(201), F(5 * 201);
  const int count = 201, unused = 0;
  // The statement runs in a child process, so the callback set here does not reach the other
  // tests.
  EXPECT_EXIT(
      {
        KXSetExitCB(report_reason, 0);
        RYSPOL(T.data(), F.data(), &unused, &count);
      },
      ::testing::ExitedWithCode(12), "NN exceeds the array sizes in RYSPOL");
}

}  // namespace
