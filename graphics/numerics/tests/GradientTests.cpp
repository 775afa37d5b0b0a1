// Density and orbital gradients: against central differences of the value
// kernels on a basis with every shell type, against psi4 references, and
// the normal and length they leave.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "graphics/ExpTable.h"
#include "graphics/numerics/BasisBatch.h"
#include "graphics/numerics/DensityKernel.h"
#include "graphics/numerics/GradientKernels.h"
#include "graphics/numerics/OrbitalKernels.h"
#include "graphics/numerics/tests/TestSupport.h"

namespace {

using kernel_test::Points;

// Two atoms carrying s, combined, spherical d, p and Cartesian d shells.
ArchiveMolecule every_shell_type() {
  // Each shell gives type, variant, 1-based atom, exponents and one coefficient row per primitive.
  // Variant 1 means p without s for type 1 and spherical for type 2. The slots add up to 1 + 4 + 5
  // + 3 + 6 = 19.
  return kernel_test::make_molecule(
      {{8, 0.0f, 0.0f, 0.2f}, {6, 1.1f, -0.4f, -0.9f}},
      {{0, 0, 1, {5.0f, 0.9f}, {{0.7f, 0, 0, 0}, {0.5f, 0, 0, 0}}},
       {1, 0, 1, {1.3f, 0.35f}, {{-0.3f, 0.8f, 0, 0}, {0.6f, 0.4f, 0, 0}}},
       {2, 1, 1, {0.8f}, {{0, 0, 1.1f, 0}}},
       {1, 1, 2, {0.6f}, {{0, 0.9f, 0, 0}}},
       {2, 0, 2, {0.7f}, {{0, 0, 0.8f, 0}}}});
}

// The fixed seed gives the same points on each run, so a failing point index can be looked up
// again. The box of -2 to 2 surrounds both atoms of every_shell_type.
Points random_points(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-2.0f, 2.0f);
  Points p;
  for (int i = 0; i < n; ++i) p.add(u(rng), u(rng), u(rng));
  return p;
}

// Holds one triangle of a symmetric matrix, n(n + 1) / 2 values, which is 190 for the 19 functions
// above. The matrix need not describe a physical density: the derivative relation holds for any
// symmetric P, even where the value is negative.
std::vector<float> symmetric_packed(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-0.5f, 0.5f);
  std::vector<float> packed(static_cast<size_t>(n) * (n + 1) / 2);
  for (float& v : packed) v = u(rng);
  return packed;
}

// The gradient kernels return a unit normal and a separate length instead of the raw gradient, so
// the comparisons below first have to multiply the two back together.
struct Gradient {
  std::vector<float> x, y, z, length;
  // the gradient itself: normal times length
  float component(int axis, int i) const {
    const std::vector<float>& n = axis == 0 ? x : axis == 1 ? y : z;
    return n[i] * length[i];
  }
};

Gradient density_gradient(const ArchiveMolecule& m, const Points& p, const float* packed) {
  const int n = p.count(), nbf = m.basisCount;
  // A length cannot be negative, so -7 left in the output shows a point the kernel did not reach.
  Gradient g{std::vector<float>(n), std::vector<float>(n), std::vector<float>(n),
             std::vector<float>(n, -7.0f)};
  // One allocation serves as four work arrays of nbf * kBatchSize floats each, handed over at
  // multiples of stride. The orbital version below needs three.
  std::vector<float> w(4 * static_cast<size_t>(nbf) * kBatchSize);
  const size_t stride = static_cast<size_t>(nbf) * kBatchSize;
  density_gradient_kernel(&m, m.coordinates.data(), &n, p.x.data(), p.y.data(), p.z.data(),
                          g.x.data(), g.y.data(), g.z.data(), &nbf, packed, m.shells.data(),
                          m.exponents.data(), m.coefficients.data(), m.atomShells.data(),
                          w.data(), w.data() + stride, w.data() + 2 * stride,
                          w.data() + 3 * stride, g.length.data());
  return g;
}

// orbital counts from 1, and coefficients holds nbf values per orbital, one orbital after another.
Gradient mo_gradient(const ArchiveMolecule& m, const Points& p, int orbital,
                     const float* coefficients) {
  const int n = p.count(), nbf = m.basisCount;
  Gradient g{std::vector<float>(n), std::vector<float>(n), std::vector<float>(n),
             std::vector<float>(n, -7.0f)};
  std::vector<float> w(3 * static_cast<size_t>(nbf) * kBatchSize);
  const size_t stride = static_cast<size_t>(nbf) * kBatchSize;
  mo_gradient_kernel(&m, m.coordinates.data(), &n, p.x.data(), p.y.data(), p.z.data(),
                     g.x.data(), g.y.data(), g.z.data(), &nbf, &orbital, coefficients,
                     m.shells.data(), m.exponents.data(), m.coefficients.data(),
                     m.atomShells.data(), w.data(), w.data() + stride, w.data() + 2 * stride,
                     g.length.data());
  return g;
}

std::vector<float> density_at(const ArchiveMolecule& m, const Points& p, const float* packed) {
  // The values must start at zero because density_kernel adds to what its output already holds.
  std::vector<float> values(p.count()), work(static_cast<size_t>(m.basisCount) * kBatchSize),
      flags(kBatchSize);
  // off = 0 switches off the core override and the diagonal-only mode. With the override on,
  // points near a heavy nucleus would be set to a constant, and their difference quotient would no
  // longer be the derivative of the density.
  int n = p.count(), nbf = m.basisCount, off = 0;
  density_kernel(&m, m.coordinates.data(), &n, p.x.data(), p.y.data(), p.z.data(), values.data(),
                 &nbf, packed, m.shells.data(), m.exponents.data(), m.coefficients.data(),
                 m.atomShells.data(), &off, &off, core_radius_sq_table, m.atomicNumber.data(),
                 flags.data(), work.data(), &off);
  return values;
}

std::vector<float> orbital_at(const ArchiveMolecule& m, const Points& p, int orbital,
                              const float* coefficients) {
  // mo_kernel also adds to its output, hence the zeroed values.
  std::vector<float> values(p.count()), work(static_cast<size_t>(m.basisCount) * kBatchSize);
  int n = p.count(), nbf = m.basisCount;
  mo_kernel(&m, m.coordinates.data(), &n, p.x.data(), p.y.data(), p.z.data(), values.data(), &nbf,
            &orbital, coefficients, m.shells.data(), m.exponents.data(), m.coefficients.data(),
            m.atomShells.data(), work.data());
  return values;
}

// Central differences of a value function along each axis, step h.
template <typename Values>
std::array<std::vector<float>, 3> central_differences(const Points& p, float h, Values values) {
  // Each axis shifts a fresh copy of all points and evaluates the whole set at once, so values is
  // called six times and must return one entry per point in the same order.
  std::array<std::vector<float>, 3> d;
  for (int axis = 0; axis < 3; ++axis) {
    Points plus = p, minus = p;
    std::vector<float>& cp = axis == 0 ? plus.x : axis == 1 ? plus.y : plus.z;
    std::vector<float>& cm = axis == 0 ? minus.x : axis == 1 ? minus.y : minus.z;
    for (int i = 0; i < p.count(); ++i) {
      cp[i] += h;
      cm[i] -= h;
    }
    const std::vector<float> vp = values(plus), vm = values(minus);
    d[axis].resize(p.count());
    for (int i = 0; i < p.count(); ++i) {
      // Divides by the step actually taken, not by 2h. For a coordinate between 1 and 2, floats
      // lie about 1.2e-7 apart, so each shifted value can be off by 6e-8, which together is up to
      // 6e-5 of the 0.002 step.
      const float step = (axis == 0 ? plus.x[i] - minus.x[i]
                          : axis == 1 ? plus.y[i] - minus.y[i]
                                      : plus.z[i] - minus.z[i]);
      d[axis][i] = (vp[i] - vm[i]) / step;
    }
  }
  return d;
}

// Every component within 1e-3 of the difference quotient, relative, with a
// floor of 1e-3 of the largest component seen.
void expect_matches_differences(const Gradient& g, const std::array<std::vector<float>, 3>& d) {
  // The maximum runs over all three axes together. A component that nearly cancels is then judged
  // against the size of the gradients as a whole, since its quotient is mostly rounding noise from
  // subtracting two close floats.
  float largest = 0;
  for (const auto& axis : d)
    for (float v : axis) largest = std::max(largest, std::fabs(v));
  for (int axis = 0; axis < 3; ++axis) {
    for (size_t i = 0; i < d[axis].size(); ++i) {
      EXPECT_TRUE(kernel_test::close_to(g.component(axis, static_cast<int>(i)), d[axis][i], 1e-3,
                                        1e-3 * largest))
          << "axis " << axis << " point " << i << ": " << g.component(axis, static_cast<int>(i))
          << " against " << d[axis][i];
    }
  }
}

class GradientTest : public ::testing::Test {
 protected:
  // The kernels draw their exponentials from a global table, which has to be filled before the
  // first evaluation.
  static void SetUpTestSuite() { init_exp_table(); }
};

TEST_F(GradientTest, DensityGradientIsTheDerivativeOfTheDensityKernel) {
  const ArchiveMolecule m = every_shell_type();
  const Points p = random_points(60, 3);
  const std::vector<float> packed = symmetric_packed(m.basisCount, 5);
  const Gradient g = density_gradient(m, p, packed.data());
  // The lambda fixes molecule and matrix, so only the points vary. Value and gradient kernels thus
  // see the same basis, and a shell type whose derivative is wrong shows up as a mismatch.
  const auto d = central_differences(
      p, 1e-3f, [&](const Points& q) { return density_at(m, q, packed.data()); });
  expect_matches_differences(g, d);
}

TEST_F(GradientTest, OrbitalGradientIsTheDerivativeOfTheOrbitalKernel) {
  const ArchiveMolecule m = every_shell_type();
  const Points p = random_points(60, 4);
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  // Two orbitals of random coefficients. Orbital 2 starts at c[nbf], so the second pass of the
  // loop also checks that the kernel offsets into the coefficients correctly.
  std::vector<float> c(2 * static_cast<size_t>(m.basisCount));
  for (float& v : c) v = u(rng);
  for (int orbital : {1, 2}) {
    const Gradient g = mo_gradient(m, p, orbital, c.data());
    const auto d = central_differences(
        p, 1e-3f, [&](const Points& q) { return orbital_at(m, q, orbital, c.data()); });
    expect_matches_differences(g, d);
  }
}

TEST_F(GradientTest, NormalsAreUnitAndZeroGradientsStayDefined) {
  const ArchiveMolecule m = every_shell_type();
  Points p = random_points(20, 6);
  // Even the smallest exponent, 0.35, gives an argument near 3.5e5 here, far past the point where
  // the exponential lookup returns 0.
  p.add(1000.0f, 0.0f, 0.0f);  // beyond every primitive: gradient exactly zero
  const std::vector<float> packed = symmetric_packed(m.basisCount, 7);
  const std::vector<float> c(m.basisCount, 0.3f);
  // Both kernels go through the same checks, since they must agree on how normal and length are
  // left.
  for (const Gradient& g : {density_gradient(m, p, packed.data()), mo_gradient(m, p, 1, c.data())}) {
    // Stops one short of the end, because the last point is the distant one with no direction to
    // normalise.
    for (int i = 0; i + 1 < p.count(); ++i) {
      ASSERT_GT(g.length[i], 0.0f);
      EXPECT_NEAR(g.x[i] * g.x[i] + g.y[i] * g.y[i] + g.z[i] * g.z[i], 1.0f, 1e-5f);
    }
    const int far = p.count() - 1;
    // Dividing a zero gradient by its zero length would give NaN, which compares unequal to 0 and
    // would fail these checks. The normal must be exactly zero instead.
    EXPECT_EQ(g.length[far], 0.0f);
    EXPECT_EQ(g.x[far], 0.0f);
    EXPECT_EQ(g.y[far], 0.0f);
    EXPECT_EQ(g.z[far], 0.0f);
  }
}

TEST_F(GradientTest, NoPointsTouchNothingAndBatchesMatchSinglePoints) {
  const ArchiveMolecule m = every_shell_type();
  const std::vector<float> packed = symmetric_packed(m.basisCount, 8);
  const Gradient none = density_gradient(m, Points{}, packed.data());
  EXPECT_TRUE(none.length.empty());
  {  // n = 0 leaves the output alone
    int n = 0, nbf = m.basisCount;
    // Single floats stand in for every array, including the work space. That is enough only
    // because n = 0 must return without writing a batch.
    float gx = 5, gy = 5, gz = 5, v = 5, work = 0, x = 0;
    density_gradient_kernel(&m, m.coordinates.data(), &n, &x, &x, &x, &gx, &gy, &gz, &nbf,
                            packed.data(), m.shells.data(), m.exponents.data(),
                            m.coefficients.data(), m.atomShells.data(), &work, &work, &work,
                            &work, &v);
    EXPECT_EQ(v, 5.0f);
    EXPECT_EQ(gx, 5.0f);
  }
  // 129 points leave one point past a group of 128. Indices 127 and 128 sit on either side of that
  // step, where a wrong batch offset or stale work data would change the result.
  const Points p = random_points(129, 10);
  const Gradient all = density_gradient(m, p, packed.data());
  for (int i : {0, 127, 128}) {
    Points one;
    one.add(p.x[i], p.y[i], p.z[i]);
    // Evaluated alone, the point is the first of its own batch, so its result cannot depend on its
    // neighbours.
    const Gradient single = density_gradient(m, one, packed.data());
    EXPECT_FLOAT_EQ(single.length[0], all.length[i]) << i;
    EXPECT_FLOAT_EQ(single.x[0], all.x[i]) << i;
  }
}

TEST_F(GradientTest, SingleElementMatricesWeighTheirProductsLikeTheDensity) {
  // P with only P(2,1) = 1: rho = 2 phi_1 phi_2, so grad rho = 2 (phi_1 grad phi_2 + phi_2 grad phi_1)
  const ArchiveMolecule m = kernel_test::make_molecule(
      {{1, 0, 0, 0}, {1, 1.4f, 0, 0}},
      {{0, 0, 1, {1.0f}, {{1, 0, 0, 0}}}, {0, 0, 2, {1.0f}, {{1, 0, 0, 0}}}});
  Points p;
  p.add(0.5f, 0.3f, 0.0f);
  // Packed order is P(1,1), P(2,1), P(2,2). The kernel has to count the off-diagonal element
  // twice, once for each half of the matrix.
  const std::vector<float> offDiagonal = {0, 1, 0};
  const Gradient g = density_gradient(m, p, offDiagonal.data());
  // The point lies at (0.5, 0.3) from atom 1 and (-0.9, 0.3) from atom 2, so e1 * e2 = exp(-0.34 -
  // 0.90) = 0.2894. That gives gx = 2 (1.8 - 1.0) * 0.2894 = 0.463 and gy = 2 (-0.6 - 0.6) *
  // 0.2894 = -0.695. Both atoms and the point have z = 0, so the z component vanishes.
  const float e1 = std::exp(-(0.25f + 0.09f)), e2 = std::exp(-(0.81f + 0.09f));
  const float gx = 2.0f * (e1 * (-2.0f * -0.9f * e2) + e2 * (-2.0f * 0.5f * e1));
  const float gy = 2.0f * (e1 * (-2.0f * 0.3f * e2) + e2 * (-2.0f * 0.3f * e1));
  EXPECT_NEAR(g.component(0, 0), gx, 1e-5f);
  EXPECT_NEAR(g.component(1, 0), gy, 1e-5f);
  EXPECT_NEAR(g.component(2, 0), 0.0f, 1e-6f);
}

class GradientReferenceTest : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() { init_exp_table(); }
};

TEST_P(GradientReferenceTest, GradientsMatchPsi4Wavefunctions) {
  const std::string molecule = GetParam();
  const auto m = kernel_test::load_fixture(molecule);
  // m is dereferenced from here on, so a fixture that fails to load must end the test.
  ASSERT_NE(m, nullptr);
  const kernel_test::Table ref = kernel_test::read_table(kernel_test::data_path(molecule, "gradients.txt"));
  // Guards against a short or empty reference table, for which the miss counts below would be zero
  // without proving anything.
  ASSERT_GT(ref.rows.size(), 300u);
  const Points p = ref.points();
  std::vector<std::pair<std::string, Gradient>> computed;
  // The name is the prefix of the reference columns; an axis letter is appended later to find each
  // one.
  computed.emplace_back("dt", density_gradient(*m, p, kernel_test::density_matrix(*m, "total")));
  // From column 6 on, each orbital has three columns, x first. Dropping the last letter leaves the
  // orbital's name, and the digits after its first two characters are the 1-based orbital number
  // passed to the kernel.
  for (size_t c = 6; c < ref.columns.size(); c += 3) {
    const std::string name = ref.columns[c].substr(0, ref.columns[c].size() - 1);
    // The coefficients are the alpha set for each fixture, including the one named ch2_uhf.
    computed.emplace_back(name, mo_gradient(*m, p, std::stoi(name.substr(2)), m->alphaMO.data()));
  }
  for (const auto& [name, g] : computed) {
    for (int axis = 0; axis < 3; ++axis) {
      const int column = ref.column(name + "xyz"[axis]);
      // A column that is not found must stop the test before its index is used as a subscript.
      ASSERT_GE(column, 0) << name;
      // Misses are counted and reported once per axis, so a wrong kernel gives one line and not
      // hundreds.
      int misses = 0;
      for (size_t i = 0; i < ref.rows.size(); ++i) {
        if (!kernel_test::close_to(g.component(axis, static_cast<int>(i)), ref.rows[i][column],
                                   2e-4, 1e-6)) {
          ++misses;
        }
      }
      EXPECT_EQ(misses, 0) << molecule << " " << name << " axis " << axis;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Psi4, GradientReferenceTest,
                         ::testing::Values("h2o_631gs", "ch2o_ccpvdz", "ch2_uhf"));

}  // namespace
