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

const std::vector<FixtureMolecule>& symmetrisingCases() {
  static const std::vector<FixtureMolecule> m =
      readPointGroupFixtures(std::string(OV_TEST_DATA_DIR) + "/symmetrising_cases.txt");
  return m;
}

// A group's label as the search writes it ("Oh" -> "Oh ").
std::string label(std::string symbol) {
  if (symbol.size() < 3) symbol.resize(3, ' ');
  return symbol;
}

struct Search {
  int result = 0;
  char code1[kPointGroupLabelSize] = {0}, code2[kPointGroupLabelSize] = {0};
  int nops1 = 0, nuniq1 = 0, ndof1 = 0, nops2 = 0, nuniq2 = 0, ndof2 = 0;
  double dev1 = 0, dev2 = 0;
  std::vector<double> xs2;
};

Search search(const FixtureMolecule& m, const std::vector<double>& x) {
  Search s;
  const int n = m.atoms();
  s.xs2.assign(3 * size_t(n), 0.0);
  s.result = symsearch_(n, m.kinds.data(), x.data(), s.code1, &s.nops1, &s.nuniq1, &s.ndof1, s.xs2.data(), s.code2,
                        &s.nops2, &s.nuniq2, &s.ndof2, &s.dev1, &s.dev2);
  return s;
}

// A larger group is one of more operations. Two structures exactly Cs
// (made from noisy ferrocene and SF6 by an earlier search) were offered a
// C2, and the caller's calls ran out (SF6 ended at D4h); structures exactly
// symmetric under a subgroup (benzene C2v, C60 C3v, ferrocene Cs) and noisy
// copies (strict group C1) get their full group in one call.
TEST(SymmetrySearch, ALargerGroupHasMoreOperations) {
  std::vector<FixtureMolecule> cases =
      readPointGroupFixtures(std::string(OV_TEST_DATA_DIR) + "/equal_order_steps.txt");
  ASSERT_EQ(cases.size(), 2u);
  ASSERT_EQ(symmetrisingCases().size(), 9u);
  cases.insert(cases.end(), symmetrisingCases().begin(), symmetrisingCases().end());
  for (const FixtureMolecule& m : cases) {
    SCOPED_TRACE(m.name);
    const Search s = search(m, m.xyz);
    EXPECT_EQ(std::string(s.code1), label(m.more.size() == 4 ? m.more[3] : "Cs"));
    ASSERT_EQ(s.result, 1);
    EXPECT_GT(s.nops2, s.nops1) << s.code1 << " -> " << s.code2;
    EXPECT_EQ(std::string(s.code2), label(m.referenceSymbol));
  }
}

// The driver searches again from each improvement, at most six times. Every
// case reaches its group, exactly, and no atom moves further than in the
// least-squares projection onto the group (made with scipy, an independent
// minimisation over the frame): averaging the images once, in the best
// frame, rather than chaining projections through subgroups (ammonia moved
// 0.06 A where 0.02 A suffice).
TEST(SymmetrySearch, SixCallsReachTheLeastSquaresProjection) {
  for (const FixtureMolecule& m : symmetrisingCases()) {
    SCOPED_TRACE(m.name);
    const int n = m.atoms();
    std::vector<double> noisy = m.xyz, x = m.xyz;
    double centre[3];
    center_(&n, m.kinds.data(), noisy.data(), centre);
    std::string last;
    for (int call = 0; call < 6; ++call) {
      const Search s = search(m, x);
      if (s.result != 1) break;
      x = s.xs2;
      last = s.code2;
      if (last == "Oh " || last == "Ih ") break;
    }
    EXPECT_EQ(last, label(m.referenceSymbol));
    FixtureMolecule done = m;
    done.xyz = x;
    const Search again = search(done, x);
    EXPECT_EQ(again.result, 0);
    EXPECT_EQ(std::string(again.code1), last);
    double largest = 0.0, sum = 0.0;
    for (int a = 0; a < n; ++a) {
      double d2 = 0.0;
      for (int i = 0; i < 3; ++i) d2 += std::pow(x[3 * size_t(a) + i] - noisy[3 * size_t(a) + i], 2);
      largest = std::fmax(largest, std::sqrt(d2));
      sum += d2;
    }
    const double lsqLargest = std::stod(m.more[1]), lsqRms = std::stod(m.more[2]);
    EXPECT_LE(largest, lsqLargest + 1e-3);
    EXPECT_NEAR(std::sqrt(sum / n), lsqRms, 1e-4);
  }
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
