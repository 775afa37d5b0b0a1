// The point group of structures with exact symmetry does not depend on their
// orientation or atom order, every operation listed is a symmetry, and
// symmetrising a noisy copy converges on the group of the clean structure.
#include "geometry/PointGroup.h"
#include "geometry/tests/MoleculeFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <set>
#include <string>

namespace {

const std::vector<FixtureMolecule>& cases() {
  static const std::vector<FixtureMolecule> m =
      readPointGroupFixtures(std::string(OV_TEST_DATA_DIR) + "/symmetry_cases.txt");
  return m;
}

FixtureMolecule named(const std::string& name) {
  for (const FixtureMolecule& m : cases())
    if (m.name == name) return m;
  ADD_FAILURE() << "no structure " << name;
  return {};
}

// The label the search gives for the analyser's symbol. The code table has
// no T: a pure T structure gets its largest subgroup with a code, D2.
std::string expectedLabel(const std::string& symbol) {
  if (symbol == "C*v") return "Civ";
  if (symbol == "D*h") return "Dih";
  if (symbol == "T") return "D2 ";
  if (symbol == "Th") return "TH ";
  std::string label = symbol;
  if (label.size() < 3) label.resize(3, ' ');
  return label;
}

// Operations in the list of that label (the linear groups keep a small
// finite subset).
int expectedOperations(const std::string& symbol) {
  if (symbol == "C*v") return 5;
  if (symbol == "D*h") return 4;
  if (symbol == "T") return 4;
  if (symbol == "C1") return 1;
  if (symbol == "Cs" || symbol == "Ci") return 2;
  if (symbol == "Td" || symbol == "Th" || symbol == "O") return 24;
  if (symbol == "Oh") return 48;
  if (symbol == "Ih") return 120;
  std::string letters;
  int n = 0;
  for (char c : symbol) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      n = 10 * n + (c - '0');
    } else {
      letters += c;
    }
  }
  if (letters == "C" || letters == "S") return n;
  if (letters == "Dh" || letters == "Dd") return 4 * n;
  return 2 * n;  // Cv, Ch, D
}

// The structure turned and moved at random, its atoms in a random order
// (the first copy keeps the order).
FixtureMolecule transformed(const FixtureMolecule& m, std::mt19937& random, bool reorder) {
  std::normal_distribution<double> normal;
  double q[4], norm = 0;
  for (double& v : q) {
    v = normal(random);
    norm += v * v;
  }
  for (double& v : q) v /= std::sqrt(norm);
  const double w = q[0], x = q[1], y = q[2], z = q[3];
  const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                          {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                          {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
  const double shift[3] = {3 * normal(random), 3 * normal(random), 3 * normal(random)};
  std::vector<int> order(m.kinds.size());
  std::iota(order.begin(), order.end(), 0);
  if (reorder) std::shuffle(order.begin(), order.end(), random);
  FixtureMolecule t;
  t.name = m.name;
  t.referenceSymbol = m.referenceSymbol;
  for (int a : order) {
    t.kinds.push_back(m.kinds[size_t(a)]);
    for (int i = 0; i < 3; ++i)
      t.xyz.push_back(r[i][0] * m.xyz[3 * size_t(a)] + r[i][1] * m.xyz[3 * size_t(a) + 1] +
                      r[i][2] * m.xyz[3 * size_t(a) + 2] + shift[i]);
  }
  return t;
}

std::string labelOf(const FixtureMolecule& m, double tol) {
  const int n = m.atoms(), one = 1, zero = 0;
  std::vector<double> out(3 * size_t(n));
  double rot[9];
  char code[kPointGroupLabelSize] = {0};
  int order = 0;
  EXPECT_EQ(symaxs_(&n, m.kinds.data(), m.xyz.data(), out.data(), rot, code, &order, &tol, &one, &zero), 0);
  prettygroup_(code, order);
  return code;
}

// Checks every listed operation against the coordinates themselves: it is
// orthogonal and carries each atom onto a distinct atom of its kind, the one
// its atom map names, to 1e-6. Returns the number of operations.
int checkedOperations(const FixtureMolecule& m, double tol) {
  const int n = m.atoms(), one = 1;
  std::vector<double> x(3 * size_t(n)), ops(9 * size_t(kMaxSymOps));
  std::vector<int> ieq(size_t(kSymMapStride) * size_t(n));
  double rot[9];
  char code[kPointGroupLabelSize] = "C1 ";
  int order = 0, nops = 0;
  symtryq_(&n, m.kinds.data(), m.xyz.data(), code, &order, x.data(), rot, &nops, ieq.data(), ops.data(), &tol, &one,
           &one);
  for (int k = 0; k < nops; ++k) {
    const double* op = &ops[9 * size_t(k)];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        double d = op[3 * i] * op[3 * j] + op[3 * i + 1] * op[3 * j + 1] + op[3 * i + 2] * op[3 * j + 2];
        if (std::fabs(d - (i == j ? 1.0 : 0.0)) > 1e-9) ADD_FAILURE() << m.name << " op " << k << " not orthogonal";
      }
    std::set<int> images;
    for (int a = 0; a < n; ++a) {
      const int b = ieq[size_t(kSymMapStride) * size_t(a) + size_t(k)];
      if (b < 1 || b > n || m.kinds[size_t(b - 1)] != m.kinds[size_t(a)]) {
        ADD_FAILURE() << m.name << " op " << k << " atom " << a << " has no image";
        return nops;
      }
      images.insert(b);
      for (int j = 0; j < 3; ++j) {
        double y = op[3 * j] * x[3 * a] + op[3 * j + 1] * x[3 * a + 1] + op[3 * j + 2] * x[3 * a + 2];
        if (std::fabs(y - x[3 * size_t(b - 1) + j]) > 1e-6) {
          ADD_FAILURE() << m.name << " op " << k << " moves atom " << a << " off atom " << b;
          return nops;
        }
      }
    }
    if (int(images.size()) != n) ADD_FAILURE() << m.name << " op " << k << " sends two atoms onto one";
  }
  return nops;
}

TEST(PointGroupOrientation, OneLabelInEveryFrameAndAtomOrder) {
  ASSERT_GE(cases().size(), 40u);
  std::mt19937 random(19);
  for (const FixtureMolecule& m : cases()) {
    SCOPED_TRACE(m.name);
    const std::string expected = expectedLabel(m.referenceSymbol);
    std::set<std::string> strict, loose;
    // The construction frame first (axes on the coordinate axes, where
    // per-coordinate matching once gave cubane T_h), then random ones.
    strict.insert(labelOf(m, 0.01));
    loose.insert(labelOf(m, 0.08));
    EXPECT_EQ(checkedOperations(m, 0.01), expectedOperations(m.referenceSymbol));
    for (int order = 0; order < 3; ++order)
      for (int turn = 0; turn < 24; ++turn) {
        FixtureMolecule t = transformed(m, random, order > 0);
        strict.insert(labelOf(t, 0.01));
        loose.insert(labelOf(t, 0.08));
        if (turn % 8 == 0) {
          for (double tol : {0.01, 0.08}) EXPECT_EQ(checkedOperations(t, tol), expectedOperations(m.referenceSymbol));
        }
      }
    EXPECT_EQ(strict, std::set<std::string>{expected});
    EXPECT_EQ(loose, std::set<std::string>{expected});
  }
}

// Near-symmetric structures too: with every coordinate moved by noise of
// 0.01 angstrom, the label at the application's tolerance is one label in
// every frame and atom order (the match of an image does not depend on the
// frame).
TEST(PointGroupOrientation, NearSymmetricStructuresGetOneLabel) {
  std::mt19937 random(31);
  std::normal_distribution<double> noise(0.0, 0.01);
  for (const char* name : {"benzene", "SF6", "C60", "ferrocene staggered", "cyclooctatetraene tub", "NH3"}) {
    SCOPED_TRACE(name);
    FixtureMolecule m = named(name);
    for (double& v : m.xyz) v += noise(random);
    std::set<std::string> labels;
    for (int turn = 0; turn < 12; ++turn) labels.insert(labelOf(transformed(m, random, turn % 2 == 1), 0.08));
    EXPECT_EQ(labels.size(), 1u) << *labels.begin() << " ... " << *labels.rbegin();
  }
}

// Symmetrising a copy with every atom moved 0.01-0.03 angstrom in a random
// direction, again from each improvement as the minimizer does.
TEST(SymmetrySearch, NoisyCopiesConvergeOnTheCleanGroup) {
  const char* names[] = {"H2O",   "NH3",         "CH4",        "benzene", "SF6", "ethane staggered", "allene",
                         "naphthalene", "ferrocene staggered", "C60"};
  std::mt19937 random(23);
  for (const char* name : names) {
    SCOPED_TRACE(name);
    FixtureMolecule m = transformed(named(name), random, true);
    const std::string expected = expectedLabel(m.referenceSymbol);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> size(0.01, 0.03);
    const int n = m.atoms();
    for (int a = 0; a < n; ++a) {
      double d[3] = {normal(random), normal(random), normal(random)};
      const double scale = size(random) / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      for (int i = 0; i < 3; ++i) m.xyz[3 * size_t(a) + i] += scale * d[i];
    }
    std::vector<double> noisy = m.xyz, x = m.xyz, xs2(3 * size_t(n));
    double centre[3];
    center_(&n, m.kinds.data(), noisy.data(), centre);
    char code1[kPointGroupLabelSize], code2[kPointGroupLabelSize];
    int nops1 = 0, nuniq1, ndof1, nops2, nuniq2, ndof2, result = 1, calls = 0;
    double dev1, dev2;
    while (result == 1 && calls < 10) {
      result = symsearch_(n, m.kinds.data(), x.data(), code1, &nops1, &nuniq1, &ndof1, xs2.data(), code2, &nops2,
                          &nuniq2, &ndof2, &dev1, &dev2);
      ++calls;
      if (result == 1) x = xs2;
    }
    // The last call started from the converged structure: it finds the
    // group strictly and offers nothing larger.
    EXPECT_EQ(result, 0);
    EXPECT_GE(calls, 2);
    EXPECT_EQ(std::string(code1), expected);
    EXPECT_EQ(nops1, expectedOperations(m.referenceSymbol));
    double largest = 0.0;
    for (int a = 0; a < n; ++a) {
      double d2 = 0.0;
      for (int i = 0; i < 3; ++i) d2 += std::pow(x[3 * size_t(a) + i] - noisy[3 * size_t(a) + i], 2);
      largest = std::fmax(largest, std::sqrt(d2));
    }
    EXPECT_LE(largest, 0.05);
    FixtureMolecule converged = m;
    converged.xyz = x;
    EXPECT_EQ(labelOf(converged, 1e-6), expected);
  }
}

TEST(PointGroupSearch, BadAndEmptyInput) {
  const int one = 1;
  const double kBad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity()};
  for (double bad : kBad) {
    SCOPED_TRACE(bad);
    const int n = 3;
    int kinds[3] = {8, 1, 1};
    double xyz[9] = {0, 0, 0.12, 0, 0.76, -0.47, 0, -0.76, -0.47};
    xyz[4] = bad;
    double out[9], rot[9], tol = 0.08;
    std::fill(out, out + 9, 7.0);
    char code[kPointGroupLabelSize] = "xxx";
    int order = -1;
    EXPECT_EQ(symaxs_(&n, kinds, xyz, out, rot, code, &order, &tol, &one, &one), kSymmetryBadInput);
    EXPECT_STREQ(code, "   ");
    for (double v : out) EXPECT_EQ(v, 7.0);

    std::vector<double> ops(9 * size_t(kMaxSymOps));
    std::vector<int> ieq(size_t(kSymMapStride) * 3);
    int nops = -1;
    EXPECT_EQ(symtryq_(&n, kinds, xyz, code, &order, out, rot, &nops, ieq.data(), ops.data(), &tol, &one, &one),
              kSymmetryBadInput);
    EXPECT_EQ(nops, 0);
    for (double v : out) EXPECT_EQ(v, 7.0);

    char code1[kPointGroupLabelSize] = "xx", code2[kPointGroupLabelSize] = "xx";
    int nops1, nuniq1, ndof1, nops2, nuniq2, ndof2;
    double dev1, dev2;
    EXPECT_EQ(symsearch_(n, kinds, xyz, code1, &nops1, &nuniq1, &ndof1, out, code2, &nops2, &nuniq2, &ndof2, &dev1,
                         &dev2),
              kSymmetryBadInput);
    EXPECT_STREQ(code1, "");
    for (double v : out) EXPECT_EQ(v, 7.0);
  }

  // Finite coordinates whose squares overflow (an exchange file of the fuzz
  // corpus) give no direction to test, and no crash.
  for (double huge : {1e160, -1e300}) {
    SCOPED_TRACE(huge);
    const int n = 4;
    int kinds[4] = {6, 6, 1, 1};
    double xyz[12] = {huge, 0, 0, 0, huge, 0, 0, 0, 1.0, 1.0, 2.0, 3.0};
    double out[12], rot[9], tol = 0.08;
    char code[kPointGroupLabelSize] = "";
    int order = -1;
    EXPECT_EQ(symaxs_(&n, kinds, xyz, out, rot, code, &order, &tol, &one, &one), 0);
    EXPECT_EQ(std::string(code, 3).size(), 3u);
  }

  // No atoms: C1, no degrees of freedom, and no access to the (absent)
  // coordinates.
  const int none = 0;
  double rot[9], tol = 0.08;
  char code[kPointGroupLabelSize] = "xxx";
  int order = -1, nops = -1;
  EXPECT_EQ(symaxs_(&none, nullptr, nullptr, nullptr, rot, code, &order, &tol, &one, &one), 0);
  EXPECT_STREQ(code, "C1 ");
  EXPECT_EQ(order, 1);
  std::vector<double> ops(9 * size_t(kMaxSymOps));
  EXPECT_EQ(symtryq_(&none, nullptr, nullptr, code, &order, nullptr, rot, &nops, nullptr, ops.data(), &tol, &one,
                     &one),
            0);
  EXPECT_STREQ(code, "C1 ");
  EXPECT_EQ(nops, 1);
  char code1[kPointGroupLabelSize], code2[kPointGroupLabelSize];
  int nops1, nuniq1, ndof1 = -1, nops2, nuniq2, ndof2;
  double dev1, dev2;
  EXPECT_EQ(symsearch_(0, nullptr, nullptr, code1, &nops1, &nuniq1, &ndof1, nullptr, code2, &nops2, &nuniq2, &ndof2,
                       &dev1, &dev2),
            0);
  EXPECT_STREQ(code1, "C1 ");
  EXPECT_EQ(ndof1, 0);
  EXPECT_EQ(nuniq1, 0);
}

}  // namespace
