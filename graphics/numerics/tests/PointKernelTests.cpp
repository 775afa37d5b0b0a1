// Point-charge potential and its gradient, grid values at points, and the
// two-grid comparisons.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "graphics/numerics/GridComparison.h"
#include "graphics/numerics/PointKernels.h"
#include "graphics/numerics/tests/TestSupport.h"

namespace {

using kernel_test::Points;

std::vector<float> charge_potential(const std::vector<float>& positions,
                                    const std::vector<float>& charges, const Points& p,
                                    std::vector<float> out = {}) {
  int c = static_cast<int>(charges.size()), n = p.count();
  out.resize(n);
  const float scale = 1.0f;
  point_charge_potential(&c, positions.data(), charges.data(), nullptr, &scale, &n, p.x.data(),
                         p.y.data(), p.z.data(), out.data());
  return out;
}

TEST(PointChargePotential, CoulombSumFloorAndUnit) {
  Points p;
  p.add(1, 0, 0);     // distance 1
  p.add(0, 1e-5f, 0);  // below the floor: the charge counts at 4e-5
  p.add(0, 0, 3e-5f);  // above the floor: its own distance
  const std::vector<float> v = charge_potential({0, 0, 0}, {0.5f}, p);
  EXPECT_NEAR(v[0], 627.51f * 0.5f, 1e-3f);
  EXPECT_FLOAT_EQ(v[1], 627.51f * 0.5f / 4e-5f);
  EXPECT_NEAR(v[2], 627.51f * 0.5f / 3e-5f, 1.0f);
  // no charges: each entry value times 627.51
  const std::vector<float> scaled = charge_potential({}, {}, p, {1.0f, -2.0f, 0.0f});
  EXPECT_FLOAT_EQ(scaled[0], 627.51f);
  EXPECT_FLOAT_EQ(scaled[1], -2.0f * 627.51f);
}

struct FieldCase {
  float charge;
  float expectSign;  // of the normal's projection on the direction to the charge
};

TEST(PotentialGradient, NormalsAndSignedLengthsOfOneCharge) {
  ArchiveMolecule m;
  m.atomCount = 1;
  const std::vector<float> position = {1.0f, 2.0f, -1.0f};
  for (const FieldCase& fc : {FieldCase{0.8f, 1.0f}, FieldCase{-0.8f, -1.0f}}) {
    Points p;
    p.add(3.0f, 2.0f, -1.0f);
    p.add(1.0f, -1.0f, 3.0f);
    int n = p.count();
    std::vector<float> gx(n), gy(n), gz(n), v(n);
    const float scale = 1.0f;
    elpot_gradient_kernel(&m, position.data(), &fc.charge, &scale, &n, p.x.data(), p.y.data(),
                          p.z.data(), gx.data(), gy.data(), gz.data(), v.data());
    for (int i = 0; i < n; ++i) {
      const float dx = position[0] - p.x[i], dy = position[1] - p.y[i], dz = position[2] - p.z[i];
      const float r = std::sqrt(dx * dx + dy * dy + dz * dz);
      EXPECT_NEAR(gx[i] * dx / r + gy[i] * dy / r + gz[i] * dz / r, fc.expectSign, 1e-5f);
      EXPECT_NEAR(v[i], -627.51f * fc.charge / (r * r), 1e-3f);
    }
  }
}

TEST(PotentialGradient, MidpointOfTwoChargesAndAPointOnACharge) {
  ArchiveMolecule m;
  m.atomCount = 2;
  const std::vector<float> positions = {-1, 0, 0, 1, 0, 0}, charges = {1, 1};
  Points p;
  p.add(0, 0, 0);   // gradient zero: normal (0, 0, 0), value 0
  p.add(1, 0, 0);   // on the second charge: finite through the floor distance
  int n = p.count();
  std::vector<float> gx(n), gy(n), gz(n), v(n);
  const float scale = 1.0f;
  elpot_gradient_kernel(&m, positions.data(), charges.data(), &scale, &n, p.x.data(), p.y.data(),
                        p.z.data(), gx.data(), gy.data(), gz.data(), v.data());
  EXPECT_EQ(gx[0], 0.0f);
  EXPECT_EQ(gy[0], 0.0f);
  EXPECT_EQ(gz[0], 0.0f);
  EXPECT_EQ(v[0], -0.0f);
  for (float value : {gx[1], gy[1], gz[1], v[1]}) EXPECT_TRUE(std::isfinite(value));
  EXPECT_NEAR(gx[1], -1.0f, 1e-6f);  // towards the other charge
}

class LipophilicityTest : public ::testing::Test {
 protected:
  // a 3 x 3 x 3 grid of unit steps, node value i + 10 j + 100 k
  std::vector<float> axis{0.0f, 1.0f, 2.0f}, values;
  int n3 = 3;
  void SetUp() override {
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) values.push_back(static_cast<float>(i + 10 * j + 100 * k));
  }
  float at(float x, float y, float z) {
    float out = -1;
    lipophilicity_kernel(&x, &y, &z, values.data(), &out, axis.data(), axis.data(), axis.data(),
                         &n3, &n3, &n3);
    return out;
  }
};

TEST_F(LipophilicityTest, CellCentreNodesAndEdges) {
  EXPECT_NEAR(at(0.5f, 0.5f, 0.5f), 55.5f, 1e-4f);  // plain mean of the eight nodes
  EXPECT_FLOAT_EQ(at(1.0f, 2.0f, 0.0f), 21.0f);      // on a node: its value
  // on the inner plane x = 1 the upper cell 1 ... 2 is used: nodes with i = 1, 2
  const float upper = at(1.0f, 0.5f, 0.5f);
  EXPECT_GT(upper, 55.5f);
  EXPECT_LT(upper, 56.5f);
  // one rounding step past the last node uses the last cell
  EXPECT_NEAR(at(std::nextafter(2.0f, 3.0f), 1.5f, 1.5f), at(2.0f, 1.5f, 1.5f), 1e-4f);
  // an inverse-square weighting: nearer nodes weigh more
  EXPECT_LT(at(0.1f, 0.5f, 0.5f), 55.5f);
}

std::vector<float> correlation(int nx, int ny, int nz, const std::vector<float>& a,
                               const std::vector<float>& b) {
  std::vector<float> r(a.size(), 99.0f);
  local_correlation_kernel(&nx, &ny, &nz, a.data(), b.data(), r.data());
  return r;
}

TEST(LocalCorrelation, IdenticalOppositeAndConstantGrids) {
  const int nx = 4, ny = 3, nz = 5;
  std::vector<float> a(nx * ny * nz), b(a.size()), constant(a.size(), 2.0f);
  for (size_t t = 0; t < a.size(); ++t) a[t] = static_cast<float>((t * 7) % 5);
  for (size_t t = 0; t < a.size(); ++t) b[t] = 1.0f - 2.0f * a[t];
  for (float r : correlation(nx, ny, nz, a, a)) EXPECT_NEAR(r, 1.0f, 1e-6f);
  for (float r : correlation(nx, ny, nz, a, b)) EXPECT_NEAR(r, -1.0f, 1e-6f);
  for (float r : correlation(nx, ny, nz, constant, a)) EXPECT_EQ(r, -1.0f);
  EXPECT_EQ(correlation(1, 1, 1, {3.0f}, {4.0f})[0], -1.0f);
  // two points wide along x: the face planes cover every point
  const std::vector<float> two = correlation(2, 3, 3, std::vector<float>(a.begin(), a.begin() + 18),
                                             std::vector<float>(a.begin(), a.begin() + 18));
  for (float r : two) EXPECT_NEAR(r, 1.0f, 1e-6f);
}

TEST(LocalCorrelation, BoxesHold27_18_12_8Points) {
  // b differs from a only at one point; the points whose boxes hold it are
  // exactly as many as that point's own box holds
  const int n = 5;
  std::vector<float> a(n * n * n);
  for (size_t t = 0; t < a.size(); ++t) a[t] = static_cast<float>((t * 13) % 7);
  struct Case {
    int i, j, k, expected;
  };
  for (const Case& c : {Case{2, 2, 2, 27}, Case{0, 2, 2, 18}, Case{0, 0, 2, 12}, Case{0, 0, 0, 8}}) {
    std::vector<float> b = a;
    b[c.i + n * c.j + n * n * c.k] += 5.0f;
    int affected = 0;
    for (float r : correlation(n, n, n, a, b)) affected += r < 0.99999f;
    EXPECT_EQ(affected, c.expected) << c.i << c.j << c.k;
  }
}

TEST(LocalCorrelation, SmoothGridsMatchTheReference) {
  const kernel_test::Table t =
      kernel_test::read_table(kernel_test::data_path("h2o_631gs", "compare.txt"));
  ASSERT_EQ(t.rows.size(), 7u * 6u * 5u);
  std::vector<float> a, b;
  for (const auto& row : t.rows) {
    a.push_back(static_cast<float>(row[0]));
    b.push_back(static_cast<float>(row[1]));
  }
  const std::vector<float> r = correlation(7, 6, 5, a, b);
  std::vector<float> petke(a.size());
  int n = static_cast<int>(a.size());
  petke_similarity_kernel(&n, a.data(), b.data(), petke.data());
  for (size_t i = 0; i < r.size(); ++i) {
    EXPECT_NEAR(r[i], t.rows[i][2], 1e-5) << i;
    EXPECT_NEAR(petke[i], t.rows[i][3], 1e-6) << i;
  }
  // a face plane alone writes only that plane; another axis writes nothing
  std::vector<float> face(a.size(), 99.0f);
  int nx = 7, ny = 6, nz = 5, axis = 2, index = 6, none = 4;
  local_correlation_sums(&nx, &ny, &nz, a.data(), b.data(), face.data(), &axis, &index);
  local_correlation_sums(&nx, &ny, &nz, a.data(), b.data(), face.data(), &none, &index);
  for (int k = 0; k < nz; ++k)
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) {
        const size_t at = i + nx * j + nx * ny * k;
        if (j == 5) EXPECT_EQ(face[at], r[at]);
        else EXPECT_EQ(face[at], 99.0f);
      }
}

TEST(PetkeSimilarity, Table) {
  struct Case {
    float a, b, expected;
  };
  const std::vector<Case> cases = {{2, 2, 1}, {2, -2, -1}, {1, 3, 1.0f / 3.0f}, {0, 5, 0},
                                   {-4, -1, 0.25f}, {7, 7, 1}, {1, 2, 0.5f}, {3, 1, 1.0f / 3.0f},
                                   {0.5f, 0.5f, 1}};  // nine values: past the groups of eight
  std::vector<float> a, b, r(cases.size() + 1);
  for (const Case& c : cases) {
    a.push_back(c.a);
    b.push_back(c.b);
  }
  a.push_back(0);
  b.push_back(0);
  int n = static_cast<int>(a.size());
  petke_similarity_kernel(&n, a.data(), b.data(), r.data());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_FLOAT_EQ(r[i], cases[i].expected) << i;
  EXPECT_TRUE(std::isnan(r.back()));  // no value where both grids are 0
}

}  // namespace
