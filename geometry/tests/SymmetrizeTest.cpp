#include "geometry/PointGroup.h"
#include "geometry/tests/MoleculeFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

FixtureMolecule fixture(const std::string& name) {
  for (const FixtureMolecule& m : readPointGroupFixtures(std::string(OV_TEST_DATA_DIR) + "/point_groups.txt"))
    if (m.name == name) return m;
  ADD_FAILURE() << "no fixture " << name;
  return {};
}

// Degrees of freedom that keep each molecule's full symmetry: the number of
// totally symmetric vibrations.
TEST(DegreesOfFreedom, UnderTheStrictGroup) {
  struct Case {
    const char* name;
    int ndof, classes;
  };
  const Case cases[] = {{"H2O", 2, 2}, {"NH3", 2, 2}, {"benzene", 2, 2}, {"CO2", 1, 2}, {"HCN", 2, 3},
                        {"CH4", 1, 2}, {"SF6", 1, 2}, {"C60", 2, 1}, {"drug-like", 3 * 33 - 6, 33}};
  for (const Case& c : cases) {
    FixtureMolecule m = fixture(c.name);
    const int n = m.atoms(), one = 1;
    std::vector<double> x(3 * size_t(n)), ops(9 * kMaxSymOps);
    std::vector<int> ieq(size_t(kSymMapStride) * n), uniq(n), work(size_t(n) * n);
    double rot[9], tol = 0.01;
    char code[4] = "C1 ";
    int order, nops, ndof = -1, nclass = -1, ierr = -1;
    symtryq_(&n, m.kinds.data(), m.xyz.data(), code, &order, x.data(), rot, &nops, ieq.data(), ops.data(), &tol,
             &one, &one);
    mmnumdof_(&n, &nops, code, &order, &ndof, &nclass, uniq.data(), ieq.data(), work.data(), &ierr);
    EXPECT_EQ(ierr, 0) << c.name;
    EXPECT_EQ(ndof, c.ndof) << c.name << " " << std::string(code, 3);
    EXPECT_EQ(nclass, c.classes) << c.name;
  }
}

double maxSymmetryError(const std::vector<double>& x, int nops, const std::vector<int>& ieq,
                        const std::vector<double>& ops) {
  double worst = 0;
  const int n = int(x.size() / 3);
  for (int k = 0; k < nops; ++k)
    for (int a = 0; a < n; ++a) {
      int b = ieq[size_t(kSymMapStride) * a + k] - 1;
      for (int j = 0; j < 3; ++j) {
        const double* op = &ops[9 * k];
        double y = op[3 * j] * x[3 * a] + op[3 * j + 1] * x[3 * a + 1] + op[3 * j + 2] * x[3 * a + 2];
        worst = std::fmax(worst, std::fabs(y - x[3 * b + j]));
      }
    }
  return worst;
}

// A benzene ring with 0.02 A of noise is strictly C1 or close to it. Like
// the minimizer, search again from each improvement (at most six times):
// the ring ends in D6h with every atom placed exactly.
TEST(SymmetrySearch, PerturbedBenzeneBecomesD6h) {
  FixtureMolecule m = fixture("benzene");
  std::mt19937 random(5);
  std::uniform_real_distribution<double> noise(-0.02, 0.02);
  for (double& v : m.xyz) v += noise(random);
  const int n = m.atoms();
  std::vector<double> x = m.xyz, xs2(3 * size_t(n));
  char code1[kPointGroupLabelSize], code2[kPointGroupLabelSize];
  int nops1 = 0, nuniq1, ndof1, nops2 = 0, nuniq2 = 0, ndof2 = 0, improvements = 0;
  double dev1 = -1, dev2 = -1;
  std::string last;
  while (improvements < 6 && symsearch_(n, m.kinds.data(), x.data(), code1, &nops1, &nuniq1, &ndof1, xs2.data(),
                                        code2, &nops2, &nuniq2, &ndof2, &dev1, &dev2)) {
    EXPECT_GT(dev2, 0.0);
    EXPECT_LT(dev2, 0.1);
    EXPECT_LE(dev1, dev2 + 1e-12);
    x = xs2;
    last = code2;
    ++improvements;
  }
  ASSERT_GE(improvements, 1);
  EXPECT_EQ(last, "D6h");
  EXPECT_STREQ(code1, "D6h");  // the last search started from the D6h ring
  EXPECT_EQ(nops1, 24);
  EXPECT_EQ(nuniq1, 2);
  EXPECT_EQ(ndof1, 2);

  // The symmetrised ring is D6h at a tight tolerance, exactly.
  const int one = 1;
  std::vector<double> out(3 * size_t(n)), ops(9 * kMaxSymOps);
  std::vector<int> ieq(size_t(kSymMapStride) * n);
  double rot[9], tol = 1e-6;
  char code[4] = "C1 ";
  int order, nops;
  symtryq_(&n, m.kinds.data(), x.data(), code, &order, out.data(), rot, &nops, ieq.data(), ops.data(), &tol, &one,
           &one);
  EXPECT_EQ(std::string(code, 3), "DNH");
  EXPECT_EQ(nops, 24);
  EXPECT_LT(maxSymmetryError(out, nops, ieq, ops), 1e-9);
}

TEST(SymmetrySearch, ExactStructuresAndSingleAtom) {
  // Exactly symmetric in its largest group: nothing larger is offered.
  FixtureMolecule m = fixture("CH4");
  const int n = m.atoms();
  std::vector<double> xs2(3 * size_t(n));
  char code1[kPointGroupLabelSize], code2[kPointGroupLabelSize];
  int nops1, nuniq1, ndof1, nops2, nuniq2, ndof2;
  double dev1, dev2;
  EXPECT_EQ(symsearch_(n, m.kinds.data(), m.xyz.data(), code1, &nops1, &nuniq1, &ndof1, xs2.data(), code2, &nops2,
                       &nuniq2, &ndof2, &dev1, &dev2),
            0);
  EXPECT_STREQ(code1, "Td ");
  EXPECT_EQ(nops1, 24);
  EXPECT_EQ(nuniq1, 2);

  int kinds[1] = {6};
  double xyz[3] = {1, 2, 3}, one[3];
  EXPECT_EQ(symsearch_(1, kinds, xyz, code1, &nops1, &nuniq1, &ndof1, one, code2, &nops2, &nuniq2, &ndof2, &dev1,
                       &dev2),
            0);
  EXPECT_STREQ(code1, "C1 ");
  EXPECT_EQ(nops1, 1);
  EXPECT_EQ(nuniq1, 1);
  EXPECT_EQ(ndof1, 0);
}

TEST(Symmetrize, TidyRules) {
  // nuniq = n: only near-zero coordinates change.
  {
    const int n = 2, nuniq = 2, nops = 1;
    int uniq[2] = {1, 2}, work[2], ieq[2 * kSymMapStride] = {0};
    ieq[0] = 1;
    ieq[kSymMapStride] = 2;
    double ops[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double x[6] = {1e-5, 1.0, -2.0, 0.3, -4e-6, 0.5};
    const double tol = 1e-4;
    tidysym_(&n, &nuniq, uniq, &nops, ieq, ops, work, x, &tol);
    const double expected[6] = {0.0, 1.0, -2.0, 0.3, 0.0, 0.5};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(x[i], expected[i]) << i;
  }
  // Equal magnitudes follow the earliest coordinate, on any atom and axis;
  // the orbit is then rebuilt from one atom by the operations (a mirror in
  // the yz plane here).
  {
    const int n = 2, nuniq = 1, nops = 2;
    const double tol = 1e-3;
    int uniq[1] = {1}, work[2], ieq[2 * kSymMapStride] = {0};
    ieq[0] = 1;
    ieq[1] = 2;
    ieq[kSymMapStride] = 2;
    ieq[kSymMapStride + 1] = 1;
    double ops[18] = {1, 0, 0, 0, 1, 0, 0, 0, 1, -1, 0, 0, 0, 1, 0, 0, 0, 1};
    double x[6] = {1.0, 0.7, 0.2, -1.0 + 0.001 * tol, 0.7, 0.2 + 1e-6};
    tidysym_(&n, &nuniq, uniq, &nops, ieq, ops, work, x, &tol);
    EXPECT_EQ(x[3], -1.0);
    EXPECT_EQ(x[4], 0.7);
    EXPECT_EQ(x[5], 0.2);
  }
}

}  // namespace
