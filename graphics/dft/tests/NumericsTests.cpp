// Harmonics, radial splines, quadrature, exchange-correlation and the small
// run-time helpers: values from the formulas, scipy, numpy and libxc tables,
// and finite differences.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/dft/DftRuntime.h"
#include "graphics/dft/Harmonics.h"
#include "graphics/dft/RadialNumerics.h"
#include "graphics/dft/tests/DftTestSupport.h"

namespace {

using ::testing::ExitedWithCode;

std::string data_path(const char* name) { return std::string(OV_TEST_DATA_DIR) + "/" + name; }

// Lines of a table file without its '#' comments.
std::vector<std::vector<double>> read_table(const char* name) {
  // A file that cannot be opened gives no rows at all, which is why the tests assert the row count
  // before they index into the table.
  std::ifstream in(data_path(name));
  std::vector<std::vector<double>> rows;
  std::string line;
  while (std::getline(in, line)) {
    // Only the first character is looked at, so a comment has to start in column one. A line of
    // blanks is kept and becomes an empty row.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::vector<double> row;
    double v;
    while (fields >> v) row.push_back(v);
    // Reading stops at the first field that is not a number, so rows may differ in length.
    rows.push_back(row);
  }
  return rows;
}

double y_one(int l, int m, double x, double y, double z) {
  // No harmonic reaches -99, so a call that writes nothing cannot be mistaken for a harmonic that
  // is zero.
  double out = -99;
  ylm(l, m, &x, &y, &z, &out, 1);
  return out;
}

TEST(Ylm, ValuesOnTheAxesBitForBit) {
  struct Case {
    // At l = 0 the order m is ignored: 7 and -3 both give the constant 1 / (2 sqrt(pi)) = 0.2821.
    int l, m;
    double x, y, z;
    double expected;
  } cases[] = {
      {0, 0, 0, 0, 1, 0.282094791773878},   {0, 7, 1, 0, 0, 0.282094791773878},
      {0, -3, 0, 1, 0, 0.282094791773878},  {1, 0, 0, 0, 1, 0.4886025119029176},
      {2, 0, 0, 0, 1, 0.630783130505029},   {3, 0, 0, 0, 1, 0.7463526651802234},
      {1, 1, 0, 0, 1, 0.0},                 {2, 2, 0, 0, 1, 0.0},
      {3, -3, 0, 0, 1, 0.0},                {1, 1, 1, 0, 0, 0.4886025119029176},
      {2, 0, 1, 0, 0, -0.31539156525251844}, {2, 2, 1, 0, 0, 0.5462742152960346},
      {3, 1, 1, 0, 0, -0.45704579946446505}, {3, 3, 1, 0, 0, 0.5900435899266425},
      {3, 0, 1, 0, 0, 0.0},
  };
  // The comparison is exact, so reordering the arithmetic inside ylm can fail here even when the
  // result moves by one last bit only.
  for (const Case& c : cases)
    EXPECT_EQ(y_one(c.l, c.m, c.x, c.y, c.z), c.expected) << "l " << c.l << " m " << c.m;
}

TEST(Ylm, InvalidPairsAndCountsWriteNothing) {
  const double e[5] = {0.6, 0.6, 0.6, 0.6, 0.6};
  const double ez[5] = {0.8, 0.8, 0.8, 0.8, 0.8};
  const double zero[5] = {};
  // The refused inputs are |m| above l, negative l, l above 4, and a count of zero or less.
  struct Case {
    int l, m, n;
  } cases[] = {{1, 2, 5}, {2, -3, 5}, {-1, 0, 5}, {5, 0, 5}, {3, 4, 5}, {1, 0, 0}, {1, 0, -2}};
  for (const Case& c : cases) {
    // One slot more than the largest count, all preset to 7, shows both a write by a refused call
    // and a write past the end.
    double out[6] = {7, 7, 7, 7, 7, 7};
    ylm(c.l, c.m, e, zero, ez, out, c.n);
    for (double v : out) EXPECT_EQ(v, 7) << c.l << ' ' << c.m << ' ' << c.n;
  }
  double out[6] = {7, 7, 7, 7, 7, 7};
  // A valid call fills exactly n slots: the fifth holds the l = 1, m = 0 value c z = 0.4886 * 0.8,
  // and the sixth keeps its 7.
  ylm(1, 0, e, zero, ez, out, 5);
  EXPECT_EQ(out[5], 7);
  EXPECT_EQ(out[4], 0.4886025119029176 * 0.8);
}

// Against scipy's harmonics in real form, every (l, m) up to l = 4, and
// a batch of 128 equals 128 single points bit for bit.
TEST(Ylm, MatchesScipyRealHarmonics) {
  const auto rows = read_table("harmonics.txt");
  ASSERT_EQ(rows.size(), 1000u);
  const int n = 128;
  std::vector<double> ex(n), ey(n), ez(n), out(n);
  for (size_t start = 0; start < rows.size(); start += n) {
    // The 1000 rows make seven full batches and a last one of 104, so a count below the array size
    // is covered too.
    const int b = static_cast<int>(std::min<size_t>(n, rows.size() - start));
    for (int p = 0; p < b; ++p) {
      ex[p] = rows[start + p][0];
      ey[p] = rows[start + p][1];
      ez[p] = rows[start + p][2];
    }
    // Columns 0 to 2 hold the direction. The value for (l, m) follows at column 3 + l * l + l + m,
    // for example column 8 for l = 2, m = -1, so the loop order below must match the table.
    int column = 3;
    for (int l = 0; l <= 4; ++l)
      for (int m = -l; m <= l; ++m, ++column) {
        ylm(l, m, ex.data(), ey.data(), ez.data(), out.data(), b);
        for (int p = 0; p < b; ++p) {
          ASSERT_NEAR(out[p], rows[start + p][column], 1e-12) << "l " << l << " m " << m << " row " << start + p;
          ASSERT_EQ(out[p], y_one(l, m, ex[p], ey[p], ez[p]));
        }
      }
  }
}

TEST(Dylm, ValuesFromTheTable) {
  struct Case {
    int l, m;
    double x, y, z;
    // The gradient of the polynomial less its radial part, l Y e. For l = 2, m = 2 at (0.6, 0.8,
    // 0), x^2 - y^2 is -0.28, so gx = 0.5463 * (2 * 0.6 + 2 * 0.28 * 0.6) = 0.8391.
    double gx, gy, gz;
  } cases[] = {
      {1, 1, 0, 0, 1, 0.4886025119029176, 0, 0},
      {1, 0, 0, 0, 1, 0, 0, 0},
      {2, 1, 1, 0, 0, 0, 0, 1.0925484305920692},
      {2, 2, 0.6, 0.8, 0, 0.8390771946947092, -0.6293078960210319, 0},
      {2, 0, 0, 0.6, 0.8, 0, -0.7266621663418026, 0.5449966247563517},
  };
  for (const Case& c : cases) {
    double g[3] = {-9, -9, -9};
    dylm(c.l, c.m, &c.x, &c.y, &c.z, g, 1);
    EXPECT_NEAR(g[0], c.gx, 1e-15) << c.l << ' ' << c.m;
    EXPECT_NEAR(g[1], c.gy, 1e-15) << c.l << ' ' << c.m;
    EXPECT_NEAR(g[2], c.gz, 1e-15) << c.l << ' ' << c.m;
  }
  // l = 0: all zero; n = 3 lays out x x x y y y z z z
  const double ex[3] = {1, 0, 0}, ey[3] = {0, 1, 0}, ez[3] = {0, 0, 1};
  // Three points need nine values; the tenth slot shows a write past the end.
  double g[10];
  std::fill(g, g + 10, 5.0);
  // As in ylm, m is not checked at l = 0: m = 4 still writes the nine zeros.
  dylm(0, 4, ex, ey, ez, g, 3);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(g[i], 0.0);
  EXPECT_EQ(g[9], 5.0);
  dylm(1, 1, ex, ey, ez, g, 3);
  EXPECT_EQ(g[0], 0.0);                 // G_x at e = x
  EXPECT_EQ(g[1], 0.4886025119029176);  // G_x at e = y
  EXPECT_EQ(g[4], 0.0);                 // G_y at e = y  (-c y x = 0)
  std::fill(g, g + 10, 5.0);
  // These four calls must leave the array alone: m above l, negative l, l = 3 and a count of zero.
  // The gradient ends at l = 2, while ylm goes on to l = 4.
  dylm(1, 2, ex, ey, ez, g, 3);
  dylm(-1, 0, ex, ey, ez, g, 3);
  dylm(3, 0, ex, ey, ez, g, 3);
  dylm(1, 0, ex, ey, ez, g, 0);
  for (double v : g) EXPECT_EQ(v, 5.0);
}

// r times the gradient of Y(d/r) against central differences of ylm, and
// no radial part.
TEST(Dylm, AgreesWithDifferencesOfYlm) {
  // A fixed seed repeats the same trials on each run. Three normal components give directions
  // spread evenly over the sphere, with varying r.
  std::mt19937 random(7);
  std::normal_distribution<double> normal;
  for (int trial = 0; trial < 50; ++trial) {
    double d[3] = {normal(random), normal(random), normal(random)};
    const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const double e[3] = {d[0] / r, d[1] / r, d[2] / r};
    for (int l = 0; l <= 2; ++l)
      for (int m = -l; m <= l; ++m) {
        double g[3];
        dylm(l, m, &e[0], &e[1], &e[2], g, 1);
        EXPECT_NEAR(e[0] * g[0] + e[1] * g[1] + e[2] * g[2], 0.0, 1e-14);
        for (int k = 0; k < 3; ++k) {
          // For r near 1 the truncation error is about h^2 = 1e-10 and the rounding error about
          // 1e-16 / h = 1e-11, both well under the tolerance of 1e-8.
          const double h = 1e-5;
          double plus[3] = {d[0], d[1], d[2]}, minus[3] = {d[0], d[1], d[2]};
          plus[k] += h;
          minus[k] -= h;
          // ylm expects a unit vector, so the shifted point is normalised again. The difference
          // quotient then falls as 1 / r, which the factor r in the comparison cancels.
          auto y_at = [&](const double* q) {
            const double rq = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
            return y_one(l, m, q[0] / rq, q[1] / rq, q[2] / rq);
          };
          EXPECT_NEAR(g[k], r * (y_at(plus) - y_at(minus)) / (2 * h), 1e-8) << "l " << l << " m " << m << " k " << k;
        }
      }
  }
}

struct SplineData {
  // Holds 2n - 1 values for n points: grid[n + k] is 1 / (grid[k + 1] - grid[k]). The spline
  // routines take both parts through one pointer.
  std::vector<double> grid;  // points, then reciprocal spacings
  std::vector<double> y;
  // Slopes at the first and last point, used by the clamped spline.
  double yp1 = 0, ypn = 0;
  std::vector<std::vector<double>> checks;  // t, natural, clamped
};

// Reads in file order: one comment line, n, the points, the values, both end slopes, the number of
// checks, then three numbers per check.
SplineData read_splines() {
  std::ifstream in(data_path("splines.txt"));
  std::string comment;
  std::getline(in, comment);
  SplineData s;
  int n = 0, m = 0;
  in >> n;
  s.grid.resize(2 * n - 1);
  s.y.resize(n);
  for (int k = 0; k < n; ++k) in >> s.grid[k];
  for (int k = 0; k < n; ++k) in >> s.y[k];
  // The file holds only the points. With 25 of them, the 24 reciprocals go to slots 25 to 48.
  for (int k = 0; k + 1 < n; ++k) s.grid[n + k] = 1.0 / (s.grid[k + 1] - s.grid[k]);
  in >> s.yp1 >> s.ypn >> m;
  for (int i = 0; i < m; ++i) {
    std::vector<double> row(3);
    in >> row[0] >> row[1] >> row[2];
    s.checks.push_back(row);
  }
  return s;
}

TEST(Splines, MatchScipyCubicSpline) {
  const SplineData s = read_splines();
  const int n = static_cast<int>(s.y.size());
  ASSERT_EQ(n, 25);
  ASSERT_EQ(s.checks.size(), 48u);
  std::vector<double> natural(n), clamped(n);
  // An end slope of 1e30 asks for the natural condition, a zero second derivative at that end,
  // which the two exact checks below confirm.
  spline_setup(s.grid.data(), s.y.data(), natural.data(), 1e30, 1e30, n);
  spline_setup(s.grid.data(), s.y.data(), clamped.data(), s.yp1, s.ypn, n);
  EXPECT_EQ(natural[0], 0.0);
  EXPECT_EQ(natural[n - 1], 0.0);
  for (const auto& row : s.checks) {
    double a, b;
    spline_eval(s.grid.data(), s.y.data(), natural.data(), n, row[0], &a);
    spline_eval(s.grid.data(), s.y.data(), clamped.data(), n, row[0], &b);
    EXPECT_NEAR(a, row[1], 1e-12) << "t " << row[0];
    EXPECT_NEAR(b, row[2], 1e-12) << "t " << row[0];
  }
  // ends and knots
  double v;
  // Outside the grid the end value is returned and nothing is extrapolated: -1 gives the first
  // value, 1e9 the last.
  spline_eval(s.grid.data(), s.y.data(), natural.data(), n, -1.0, &v);
  EXPECT_EQ(v, s.y[0]);
  spline_eval(s.grid.data(), s.y.data(), natural.data(), n, s.grid[n - 1], &v);
  EXPECT_EQ(v, s.y[n - 1]);
  spline_eval(s.grid.data(), s.y.data(), natural.data(), n, 1e9, &v);
  EXPECT_EQ(v, s.y[n - 1]);
  // At an inner knot the value still comes out of the interpolation formula, so a rounding error
  // is allowed.
  spline_eval(s.grid.data(), s.y.data(), natural.data(), n, s.grid[7], &v);
  EXPECT_NEAR(v, s.y[7], 1e-15);
}

TEST(Splines, StraightLineHasNoCurvature) {
  std::vector<double> grid = {0.5, 1.0, 2.0, 3.5, 5.0, 0, 0, 0, 0};
  // The first spacing is 0.5, so grid[5] becomes 2; the others give 1, 2/3 and 2/3.
  for (int k = 0; k < 4; ++k) grid[5 + k] = 1.0 / (grid[k + 1] - grid[k]);
  // The preset 9.0 would show up if the set-up left an entry unwritten.
  std::vector<double> y, y2(5, 9.0);
  for (int k = 0; k < 5; ++k) y.push_back(3.0 - 2.0 * grid[k]);
  spline_setup(grid.data(), y.data(), y2.data(), 1e30, 1e30, 5);
  for (double v : y2) EXPECT_NEAR(v, 0.0, 1e-15);
  // Clamping both ends to the line's own slope of -2 must not bend it either.
  spline_setup(grid.data(), y.data(), y2.data(), -2.0, -2.0, 5);
  for (double v : y2) EXPECT_NEAR(v, 0.0, 1e-14);
  double value;
  spline_eval(grid.data(), y.data(), y2.data(), 5, 2.7, &value);
  EXPECT_NEAR(value, 3.0 - 5.4, 1e-14);
}

TEST(RadialSimpson, IntegralsOnLogarithmicGrids) {
  for (int n : {401, 400}) {  // odd and even point counts
    // h is the step in ln r, and its reciprocal is what radial_simpson takes.
    const double r0 = 1e-5, rMax = 60.0, h = std::log(rMax / r0) / (n - 1);
    std::vector<double> r(n), f1(n), f2(n), zero(n, 0.0);
    for (int k = 0; k < n; ++k) {
      r[k] = r0 * std::exp(k * h);
      f1[k] = r[k] * r[k] * std::exp(-r[k]);
      f2[k] = std::pow(r[k], 4) * std::exp(-2 * r[k]);
    }
    // The last argument p covers the part below r0. An integrand that starts as r^2 adds r0 f0 / 3
    // there, and one that starts as r^4 adds r0 f0 / 5. The full integrals are 2 and 24 / 32 =
    // 0.75.
    EXPECT_NEAR(radial_simpson(r.data(), f1.data(), n, 1 / h, 3), 2.0, 1e-6) << n;
    EXPECT_NEAR(radial_simpson(r.data(), f2.data(), n, 1 / h, 5), 0.75, 1e-6) << n;
    EXPECT_EQ(radial_simpson(r.data(), zero.data(), n, 1 / h, 3), 0.0);
  }
  // three points: weights 1, 4, 2 of r f over 3 diadl, plus r0 f0 / p
  const double r[3] = {1, 2, 4}, f[3] = {1, 1, 1};
  // r f is 1, 2, 4 and the weighted terms are 1, 8, 8, so the sum is 17 / 1.5 + 0.5 = 11.83.
  EXPECT_DOUBLE_EQ(radial_simpson(r, f, 3, 0.5, 2), (1 + 8 + 8) / 1.5 + 0.5);
}

TEST(GaussLegendre, ThreePointRuleMatchesNumpy) {
  const auto rows = read_table("quadrature.txt");
  ASSERT_EQ(rows.size(), 2u);
  double x[3], w[3];
  gauss_legendre(-1, 1, x, w, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(x[i], rows[0][i], 1e-14);
    EXPECT_NEAR(w[i], rows[1][i], 1e-14);
  }
  // Nodes come in ascending order, so the last is the positive one and the middle weight is 8/9.
  EXPECT_NEAR(x[2], std::sqrt(0.6), 1e-14);
  EXPECT_NEAR(w[1], 8.0 / 9.0, 1e-14);
  // another interval and order: integrates x^9 exactly
  double x5[5], w5[5];
  // Five points are exact up to degree 2 * 5 - 1 = 9, so x^9 is the hardest power this rule must
  // get right.
  gauss_legendre(0, 2, x5, w5, 5);
  double sum = 0;
  for (int i = 0; i < 5; ++i) sum += w5[i] * std::pow(x5[i], 9);
  EXPECT_NEAR(sum, 1024.0 / 10.0, 1e-8);
}

TEST(HedinLundqvist, MatchesLibxc) {
  const auto rows = read_table("hl_xc.txt");
  ASSERT_EQ(rows.size(), 61u);
  for (const auto& row : rows) {
    double exc, vup, vdown;
    hl_xc(row[0], &exc, &vup, &vdown);
    // The tolerance is absolute for values below one and relative above.
    EXPECT_NEAR(exc, row[1], 1e-10 * std::max(1.0, std::fabs(row[1]))) << "rho " << row[0];
    EXPECT_NEAR(vup, row[2], 1e-10 * std::max(1.0, std::fabs(row[2]))) << "rho " << row[0];
    // There is one density and no spin polarisation, so both potentials must be identical to the
    // last bit.
    EXPECT_EQ(vup, vdown);
  }
  // A zero or negative density must set all three outputs to zero; they start at 1 to show that
  // they are written.
  for (double rho : {0.0, -1.0}) {
    double exc = 1, vup = 1, vdown = 1;
    hl_xc(rho, &exc, &vup, &vdown);
    EXPECT_EQ(exc, 0.0);
    EXPECT_EQ(vup, 0.0);
    EXPECT_EQ(vdown, 0.0);
  }
}

// Helpers that touch files run in the fixture's scratch folder.
// (the stops write the run's return-code file there).
using DftRuntimeFiles = dft_test::DftFixture;

TEST_F(DftRuntimeFiles, IntegerPowers) {
  struct Case {
    double x;
    int n;
    double expected;
  } cases[] = {{2, 0, 1}, {2, -3, 0.125}, {2, 10, 1024}, {-1.5, 3, -3.375}, {0.1, 8, 0.1 * 0.1 * 0.1 * 0.1 * 0.1 * 0.1 * 0.1 * 0.1}};
  // 0.1^8 is spelled out as eight factors because the comparison is exact and npow has to round
  // the same way.
  for (const Case& c : cases) EXPECT_EQ(npow(c.x, c.n), c.expected) << c.x << '^' << c.n;
  // A zero base ends the run with status 2 even for power 0, and -0.0 counts as zero. EXPECT_EXIT
  // runs the call in a child process, so the test itself carries on.
  EXPECT_EXIT(npow(0.0, 3), ExitedWithCode(2), "x=0 in npow");
  EXPECT_EXIT(npow(-0.0, 0), ExitedWithCode(2), "x=0 in npow");
}

TEST_F(DftRuntimeFiles, ReadsStopOnShortFiles) {
  {
    std::FILE* f = std::fopen("a", "wb");
    const double two[2] = {1, 2};
    std::fwrite(two, 8, 2, f);
    std::fclose(f);
  }
  std::FILE* f = dft_open("a", "rb", "read");
  // The file holds two doubles and three are asked for; a short read must end the run with the
  // caller's text in the message.
  EXPECT_EXIT(
      {
        double three[3];
        dft_read(three, 8, 3, f, "read 1 in read_basis");
      },
      ExitedWithCode(2), "\n Error: read 1 in read_basis \\.\\.\\. exit to system \\.\\.\\.\n");
  dft_close(f);
  // Closing a null file is accepted and does nothing that ends the run.
  dft_close(nullptr);
  EXPECT_EXIT(dft_open("missing", "rb", "read"), ExitedWithCode(2), "cannot open missing to read");
}

TEST_F(DftRuntimeFiles, ArchiveArraysRoundTrip) {
  const double values[5] = {1.5, -2.25e-7, 3e10, 0, 7};
  const int ints[13] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, -13};
  std::FILE* f = std::fopen("a", "w");
  // The third argument picks the format: 3 for floating-point numbers, 1 for integers.
  write_archive_array(values, 5, 3, f);
  write_archive_array(ints, 13, 1, f);
  std::fclose(f);
  std::ifstream in("a");
  std::stringstream text;
  text << in.rdbuf();
  // Numbers go four to a line and integers twelve to a line, each five wide with a blank after it.
  // Five and thirteen entries therefore leave one on a second line.
  EXPECT_EQ(text.str(),
            "   1.5000000000E+00  -2.2500000000E-07   3.0000000000E+10   0.0000000000E+00\n"
            "   7.0000000000E+00\n"
            "    1     2     3     4     5     6     7     8     9    10    11    12 \n  -13 \n");
  f = std::fopen("a", "r");
  double back[5];
  int backInts[13];
  read_archive_array(back, 5, 3, f);
  read_archive_array(backInts, 13, 1, f);
  // Exact equality is fair because each of these values is fully given by the ten decimals
  // written.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(back[i], values[i]);
  for (int i = 0; i < 13; ++i) EXPECT_EQ(backInts[i], ints[i]);
  // Both arrays have been read, so the file has nothing left and one more value of either kind
  // must stop the run.
  EXPECT_EXIT(read_archive_array(back, 1, 3, f), ExitedWithCode(2), "in reading archive");
  EXPECT_EXIT(read_archive_array(back, 2, 2, f), ExitedWithCode(2), "in reading archive");
  read_archive_array(back, 0, 2, f);  // nothing to read: no stop
  std::fclose(f);
  // 7 is no known format, so the writer stops before a value is accepted.
  EXPECT_EXIT(write_archive_array(values, 1, 7, stdout), ExitedWithCode(2), "in writing archive");
}

TEST_F(DftRuntimeFiles, WorkingDirectoryPaths) {
  char buffer[256];
  const std::string dir = dir_.string();
  // Flag 0 joins the folder and the name; flag 1 puts the folder's own name before it. In
  // /tmp/run, "x" gives /tmp/run/x and /tmp/run/run.x. The buffer may be null.
  const std::string flat = ov_cwd(buffer, "x", 0);
  EXPECT_EQ(flat, dir + "/x");
  EXPECT_EQ(std::string(buffer), flat);
  const std::string last = dir.substr(dir.rfind('/') + 1);
  EXPECT_EQ(std::string(ov_cwd(nullptr, "x", 1)), dir + "/" + last + ".x");
}

TEST(DftRuntime, MessagesAndVectors) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // A warning goes to both output streams, a plain line to standard output only.
  dft_warning("careful");
  dft_print_line("a line");
  const double v[5] = {1, 2, 3, 4, 5};
  // The last two arguments are the stride and the values per line: elements 1 and 3, then 5, each
  // line led by its one-based index. A title that starts with a blank, as in the next call, drops
  // the empty line before it.
  dft_print_vector(v, 5, "values", 2, 2);
  dft_print_vector(v, 2, " quiet", 1, 4);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "\n Warning: careful!\n");
  EXPECT_EQ(out,
            "\n Warning: careful!\n a line\n"
            "\n values (5)\n  1   1.000000e+00  3.000000e+00\n  5   5.000000e+00\n"
             " quiet (2)\n  1   1.000000e+00  2.000000e+00\n");
  double y[3] = {1, 1, 1};
  const double x[3] = {1, 2, 3};
  // vec_axpy adds to y, giving 1 + 2 * 3 = 7, while vec_scale below overwrites y with the scaled
  // x.
  vec_axpy(3, 2.0, x, y);
  EXPECT_EQ(y[2], 7.0);
  vec_scale(3, 0.0, x, y);
  EXPECT_EQ(y[1], 0.0);
  vec_scale(3, -1.0, x, y);
  EXPECT_EQ(y[1], -2.0);
  EXPECT_EQ(vec_dot(3, x, x), 14.0);
  const float a[2] = {2, 3}, b[2] = {4, 5};
  float c[2];
  vec_product(2, a, b, c);
  EXPECT_EQ(c[1], 15.0f);
}

}  // namespace
