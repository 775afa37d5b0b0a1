/*
 * Checks the search for a molecule's point group, the symmetry operations behind it and the atom
 * look-up by position. Fixture molecules, read once from a data file, run through symaxs_ for
 * group and orientation and through symtryq_ for the operation list, and the results are compared
 * with a table of expected groups and with the geometry itself. The routines take their arguments
 * by pointer and write into buffers the caller must size beforehand. Group codes come back as
 * three characters, which prettygroup_ turns into the label shown. Small hand-made inputs cover
 * degenerate molecules, label formatting, rotation matrices and single symmetry elements.
 */
#include "geometry/PointGroup.h"
#include "geometry/AtomMatch.h"
#include "geometry/tests/MoleculeFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>

namespace {

// Search first, then format: prettygroup_ needs both the raw code and the order that symaxs_
// found. tol is a by-value copy because symaxs_ takes its address. Eight bytes leave room for
// labels longer than the raw code, such as D10d.
std::string labelOf(const FixtureMolecule& m, double tol) {
  const int n = m.atoms(), doSym = 1, doSym2 = 0;
  std::vector<double> out(3 * size_t(n));
  double rot[9];
  char code[8] = {0};
  int order = 0;
  symaxs_(&n, m.kinds.data(), m.xyz.data(), out.data(), rot, code, &order, &tol, &doSym, &doSym2);
  prettygroup_(code, order);
  return code;
}

// Results of one symtryq_ run. The operations in ops, nine numbers each, act on the oriented
// coordinates in x, not on the molecule's input coordinates.
struct Operations {
  char code[8] = {0};
  int order = 0, nops = 0;
  std::vector<double> x;
  double rot[9];
  std::vector<int> ieq;
  std::vector<double> ops = std::vector<double>(9 * kMaxSymOps);
};

// x and ieq are sized before the call because symtryq_ gets bare pointers. ieq needs kSymMapStride
// entries for each atom, however few operations are found.
Operations operationsOf(const FixtureMolecule& m, double tol) {
  Operations o;
  const int n = m.atoms(), one = 1;
  o.x.resize(3 * size_t(n));
  o.ieq.resize(size_t(kSymMapStride) * n);
  std::memcpy(o.code, "C1 ", 3);
  symtryq_(&n, m.kinds.data(), m.xyz.data(), o.code, &o.order, o.x.data(), o.rot, &o.nops, o.ieq.data(),
           o.ops.data(), &tol, &one, &one);
  return o;
}

// The static local reads the file on first use and keeps it, so references to its molecules stay
// valid for the whole run.
const std::vector<FixtureMolecule>& fixtures() {
  static const std::vector<FixtureMolecule> m =
      readPointGroupFixtures(std::string(OV_TEST_DATA_DIR) + "/point_groups.txt");
  return m;
}

// label and reference can differ for one molecule: a single atom is labelled C1 while its
// reference is Kh, and CO is Civ against C*v.
struct Expected {
  const char* label;      // as the status bar shows it
  const char* reference;  // the independent analyser's symbol
  int nops;               // operations that leave the strict search
};

// The linear groups have no full operation list: they are kept as their
// small finite subsets.
const std::map<std::string, Expected> kExpected = {
    {"single atom", {"C1 ", "Kh", 1}},
    {"N2", {"Dih", "D*h", 4}},
    {"CO", {"Civ", "C*v", 5}},
    {"H2O", {"C2v", "C2v", 4}},
    {"NH3", {"C3v", "C3v", 6}},
    {"benzene", {"D6h", "D6h", 24}},
    {"ethane staggered", {"D3d", "D3d", 12}},
    {"ethane eclipsed", {"D3h", "D3h", 12}},
    {"D3 chelate", {"D3 ", "D3", 6}},
    {"CH4", {"Td ", "Td", 24}},
    {"SF6", {"Oh ", "Oh", 48}},
    {"allene", {"D2d", "D2d", 8}},
    {"trans-N2H2", {"C2h", "C2h", 4}},
    {"CO2", {"Dih", "D*h", 4}},
    {"HCN", {"Civ", "C*v", 5}},
    {"H2O2", {"C2 ", "C2", 2}},
    {"C60", {"Ih ", "Ih", 120}},
    {"ferrocene eclipsed", {"D5h", "D5h", 20}},
    {"ferrocene staggered", {"D5d", "D5d", 20}},
    {"HOCl", {"Cs ", "Cs", 2}},
    {"inversion only", {"Ci ", "Ci", 2}},
    {"C3 propeller", {"C3 ", "C3", 3}},
    {"C3h boric acid", {"C3h", "C3h", 6}},
    {"S4 cluster", {"S4 ", "S4", 4}},
    {"pyritohedral", {"TH ", "Th", 24}},
    {"chiral octahedral", {"O  ", "O", 24}},
    {"drug-like", {"C1 ", "C1", 1}},
};

TEST(PointGroupSearch, FixtureMoleculesGetTheirGroup) {
  // Equal sizes together with the look-up of each name catch a molecule added to the file but not
  // to the table, and the reverse.
  ASSERT_EQ(fixtures().size(), kExpected.size());
  for (const FixtureMolecule& m : fixtures()) {
    auto e = kExpected.find(m.name);
    ASSERT_NE(e, kExpected.end()) << m.name;
    EXPECT_EQ(m.referenceSymbol, e->second.reference) << m.name;
    // The group must not depend on the tolerance between these two values.
    for (double tol : {0.08, 0.01}) EXPECT_EQ(labelOf(m, tol), e->second.label) << m.name << " tol " << tol;
  }
}

// Every operation maps every atom onto its partner of the atom map, the
// operations are orthogonal, and there are as many as the group has.
TEST(SymmetryOperations, ListsAreExactAndComplete) {
  for (const FixtureMolecule& m : fixtures()) {
    Operations o = operationsOf(m, 0.01);
    EXPECT_EQ(o.nops, kExpected.at(m.name).nops) << m.name;
    const int n = m.atoms();
    for (int k = 0; k < o.nops; ++k) {
      // Operation k starts at 9 * k, stored row by row.
      const double* op = &o.ops[9 * k];
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
          // Dot product of rows i and j. It is 1 on the diagonal and 0 elsewhere for rotations and
          // also for reflections and inversion, so improper operations pass.
          double d = op[3 * i] * op[3 * j] + op[3 * i + 1] * op[3 * j + 1] + op[3 * i + 2] * op[3 * j + 2];
          EXPECT_NEAR(d, i == j ? 1.0 : 0.0, 1e-9) << m.name << " op " << k;
        }
      for (int a = 0; a < n; ++a) {
        // The map has one row per atom with the operation as the inner index, and its atom numbers
        // start at 1. The check for b >= 1 must come first, since b - 1 is used as an index below.
        int b = o.ieq[size_t(kSymMapStride) * a + k];
        ASSERT_GE(b, 1) << m.name << " op " << k << " atom " << a;
        EXPECT_EQ(m.kinds[b - 1], m.kinds[a]);
        for (int j = 0; j < 3; ++j) {
          double y = op[3 * j] * o.x[3 * a] + op[3 * j + 1] * o.x[3 * a + 1] + op[3 * j + 2] * o.x[3 * a + 2];
          // Atoms need to meet their images to 1e-4 only, while the matrices above are held to
          // 1e-9.
          EXPECT_NEAR(y, o.x[3 * (b - 1) + j], 1e-4) << m.name << " op " << k << " atom " << a;
        }
      }
    }
  }
}

// The orientation reproduces the output from the centred input.
TEST(PointGroupSearch, OutputIsTheRotatedCentredInput) {
  for (const FixtureMolecule& m : fixtures()) {
    const int n = m.atoms(), one = 1, zero = 0;
    std::vector<double> out(3 * size_t(n));
    double rot[9], tol = 0.01, centre[3] = {0, 0, 0};
    char code[4] = "C1 ";
    int order;
    symaxs_(&n, m.kinds.data(), m.xyz.data(), out.data(), rot, code, &order, &tol, &one, &zero);
    // The centre is the plain mean of the positions, without atomic masses.
    for (int a = 0; a < n; ++a)
      for (int i = 0; i < 3; ++i) centre[i] += m.xyz[3 * a + i] / n;
    for (int a = 0; a < n; ++a)
      for (int i = 0; i < 3; ++i) {
        double y = 0;
        // rot is read with the input axis j as the outer index, so output component i uses
        // elements i, 3 + i and 6 + i. Swapping them would test the inverse rotation.
        for (int j = 0; j < 3; ++j) y += rot[3 * j + i] * (m.xyz[3 * a + j] - centre[j]);
        EXPECT_NEAR(out[3 * a + i], y, 1e-9) << m.name;
      }
  }
}

TEST(PointGroupSearch, StandardOrientation) {
  const auto& all = fixtures();
  // Returns a copy, and a default-constructed molecule for an unknown name, so the names below
  // must match the fixture file exactly.
  auto find = [&](const std::string& name) {
    for (const auto& m : all)
      if (m.name == name) return m;
    return FixtureMolecule();
  };
  // Linear molecules end on z; the main axis of benzene is z.
  for (const char* name : {"N2", "HCN", "benzene"}) {
    FixtureMolecule m = find(name);
    const int n = m.atoms(), one = 1, zero = 0;
    std::vector<double> out(3 * size_t(n));
    double rot[9], tol = 0.01;
    char code[4] = "C1 ";
    int order;
    symaxs_(&n, m.kinds.data(), m.xyz.data(), out.data(), rot, code, &order, &tol, &one, &zero);
    if (std::string(name) == "benzene") {
      // The main axis is perpendicular to the ring, so with that axis on z each atom must have z =
      // 0.
      for (int a = 0; a < n; ++a) EXPECT_NEAR(out[3 * a + 2], 0.0, 1e-6) << name;  // ring in the xy plane
    } else {
      for (int a = 0; a < n; ++a) {
        EXPECT_NEAR(out[3 * a], 0.0, 1e-9) << name;
        EXPECT_NEAR(out[3 * a + 1], 0.0, 1e-9) << name;
      }
    }
  }
  // A molecule already in its standard orientation is not turned again
  // (molecules with one main axis; linear molecules and spherical tops
  // have no unique second axis).
  for (const char* name : {"H2O", "NH3", "benzene", "ethane eclipsed", "allene", "ferrocene eclipsed",
                           "C3h boric acid", "S4 cluster", "D3 chelate", "trans-N2H2", "H2O2"}) {
    FixtureMolecule m = find(name);
    const int n = m.atoms(), one = 1, zero = 0;
    std::vector<double> first(3 * size_t(n)), second(3 * size_t(n));
    double rot[9], tol = 0.01;
    char code[4] = "C1 ";
    int order;
    symaxs_(&n, m.kinds.data(), m.xyz.data(), first.data(), rot, code, &order, &tol, &one, &zero);
    // tol went in by pointer, so it is set again to give both runs the same starting value.
    tol = 0.01;
    symaxs_(&n, m.kinds.data(), first.data(), second.data(), rot, code, &order, &tol, &one, &zero);
    // Indices 0, 4 and 8 are the diagonal. The second run overwrote rot, so this is the turn
    // applied to the already oriented molecule, which must be the identity.
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(rot[i], i % 4 == 0 ? 1.0 : 0.0, 1e-9) << m.name;
  }
}

TEST(PointGroupSearch, DegenerateInputs) {
  const int one = 1, zero = 0;
  struct Case {
    const char* label;
    std::vector<int> kinds;
    std::vector<double> xyz;
    const char* code;
  };
  // The codes are compared raw, hence DIH and not Dih. Coincident atoms have no direction between
  // them, so a normalised axis would divide by zero; the finite check below guards against that.
  const Case cases[] = {
      {"one atom", {6}, {1, 2, 3}, "C1 "},
      {"two equal atoms", {1, 1}, {0, 0, 0, 0.3, 0.4, 0.5}, "DIH"},
      {"two different atoms", {1, 9}, {0, 0, 0, 0.3, 0.4, 0.5}, "CIV"},
      {"coincident atoms", {6, 6, 6}, {1, 1, 1, 1, 1, 1, 1, 1, 1}, "C1 "},
  };
  for (const Case& c : cases) {
    const int n = int(c.kinds.size());
    std::vector<double> out(3 * size_t(n));
    double rot[9], tol = 0.01;
    // The filler and the order of -1 show that symaxs_ sets both results itself. Just three
    // characters are compared, as the code has no terminator to rely on.
    char code[4] = "xxx";
    int order = -1;
    symaxs_(&n, c.kinds.data(), c.xyz.data(), out.data(), rot, code, &order, &tol, &one, &zero);
    EXPECT_EQ(std::string(code, 3), c.code) << c.label;
    EXPECT_EQ(order, 1) << c.label;
    for (double v : out) EXPECT_TRUE(std::isfinite(v)) << c.label;
  }
  // No search asked for.
  std::vector<int> kinds = {1, 1};
  std::vector<double> xyz = {0, 0, 0, 0, 0, 1}, out(6);
  double rot[9], tol = 0.5;
  char code[4] = "xxx";
  int order = 0;
  const int two = 2;
  // With the search flag at 0, two equal atoms that would otherwise give DIH stay at C1, and the
  // tolerance is left alone.
  symaxs_(&two, kinds.data(), xyz.data(), out.data(), rot, code, &order, &tol, &zero, &zero);
  EXPECT_EQ(std::string(code, 3), "C1 ");
  EXPECT_EQ(tol, 0.5);
}

TEST(PointGroupLabel, Formatting) {
  struct Case {
    const char* code;
    int order;
    const char* label;
  };
  // The order replaces N, but S2N takes twice the order: 2 gives S4 and 5 gives S10. Codes without
  // N ignore it, as TD with order 3 does.
  const Case cases[] = {
      {"C1 ", 1, "C1 "},  {"CS ", 1, "Cs "},  {"CI ", 1, "Ci "},  {"CN ", 3, "C3 "},  {"CNV", 2, "C2v"},
      {"CNH", 2, "C2h"},  {"S2N", 2, "S4 "},  {"S2N", 5, "S10"},  {"DN ", 3, "D3 "},  {"DND", 3, "D3d"},
      {"DNH", 6, "D6h"},  {"TD ", 3, "Td "},  {"TH ", 3, "TH "},  {"O  ", 4, "O  "},  {"OH ", 4, "Oh "},
      {"IH ", 5, "Ih "},  {"KH ", 1, "Kh "},  {"CIV", 1, "Civ"},  {"DIH", 1, "Dih"},  {"CNV", 10, "C10v"},
      {"DNH", 12, "D12h"}, {"DNH", 20, "D20h"}, {"S2N", 10, "S20"}, {"CN ", 12, "C12"}, {"DND", 10, "D10d"},
  };
  for (const Case& c : cases) {
    char code[8] = {0};
    std::memcpy(code, c.code, 3);
    // The x after the code shows that prettygroup_ ends the string itself; otherwise C3 would be
    // followed by a stray x.
    code[3] = 'x';
    prettygroup_(code, c.order);
    EXPECT_STREQ(code, c.label) << c.code << " " << c.order;
  }
}

TEST(SymmetryOperations, RotationAxisAndAngle) {
  struct Case {
    double angle;
    double axis[3];
  };
  // At a half turn the matrix is symmetric, so its antisymmetric part can't supply the axis, and
  // at 3.1 that part is already small. These two cases cover that range.
  const Case cases[] = {{M_PI / 2, {0, 0, 1}}, {M_PI / 3, {1, 0, 0}}, {M_PI, {0, 1, 0}}, {3.1, {0.6, 0.8, 0}}};
  for (const Case& c : cases) {
    double r[9], axis[3], angle, scale;
    grotmat_(r, &c.angle, c.axis);
    rm2vec_(r, axis, &angle, &scale);
    EXPECT_NEAR(angle, c.angle, 1e-9);
    EXPECT_NEAR(scale, 1.0, 1e-12);
    // The transposed action of the matrix: the axis comes back reversed,
    // except for a half turn, where both senses are the same rotation.
    double dotAxis = axis[0] * c.axis[0] + axis[1] * c.axis[1] + axis[2] * c.axis[2];
    EXPECT_NEAR(std::fabs(dotAxis), 1.0, 1e-6) << c.angle;
  }
  double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, axis[3], angle, scale;
  // No turn has no axis of its own; z is the agreed answer, with an angle of exactly 0.
  rm2vec_(identity, axis, &angle, &scale);
  EXPECT_EQ(angle, 0.0);
  EXPECT_EQ(axis[2], 1.0);
}

// The element tests accept a mapping that is not one-to-one, and any
// input without atoms.
TEST(PointGroupSearch, ElementTests) {
  // The element tests take no tolerance argument, so the shared threshold is set before they are
  // called.
  CSYMTHRSH = 1e-3;
  const double axisZ[3] = {0, 0, 1};
  std::vector<int> kinds = {6, 6, 6, 6};
  std::vector<double> square = {1, 0, 0, 0, 1, 0, -1, 0, 0, 0, -1, 0};
  const int n = 4, zero = 0;
  int four = 4, three = 3, two = 2;
  // A quarter turn carries the corners onto each other and a third of a turn does not. ihs2n_ with
  // 2 means a quarter turn plus reflection, which also holds because the square lies in the plane
  // z = 0.
  EXPECT_TRUE(ihcn_(&four, axisZ, &n, kinds.data(), square.data()));
  EXPECT_FALSE(ihcn_(&three, axisZ, &n, kinds.data(), square.data()));
  EXPECT_TRUE(ihs2n_(&two, axisZ, &n, kinds.data(), square.data()));
  EXPECT_TRUE(ihsig_(axisZ, &n, kinds.data(), square.data()));
  EXPECT_TRUE(ihinv_(&n, kinds.data(), square.data()));
  kinds[1] = 1;
  // The changed kind breaks the fourfold axis although no position moved: a quarter turn puts a 6
  // where the 1 is.
  EXPECT_FALSE(ihcn_(&four, axisZ, &n, kinds.data(), square.data()));
  EXPECT_TRUE(ihcn_(&four, axisZ, &zero, kinds.data(), square.data()));
}

// After n / 2 look-ups at one tolerance, an index over many atoms at one
// radius answers through its cell grid: it must give what a fresh index
// (radius window) gives, for images of atoms under random turns (noisy
// C60 and a sandwich of two rings), for points at about the match distance
// from an atom and for points anywhere, at tight and loose tolerances.
TEST(AtomMatch, GridAnswersAsTheRadiusWindow) {
  // The fixed seed repeats the same noise and queries in every run.
  std::mt19937 random(41);
  std::normal_distribution<double> normal;
  for (const char* name : {"C60", "ferrocene staggered"}) {
    FixtureMolecule m;
    for (const FixtureMolecule& f : fixtures())
      if (f.name == name) m = f;
    ASSERT_GT(m.atoms(), 0) << name;
    // m is a copy, so the noise doesn't reach the shared fixtures. It is added once and then kept
    // for all tolerances.
    for (double& v : m.xyz) v += 0.01 * normal(random);
    const int n = m.atoms();
    for (double t : {1e-4, 0.01, 0.08, 0.3}) {
      // Built anew for each tolerance, because the switch to the cell grid depends on repeated
      // look-ups at one tolerance. With 40 * n queries, nearly all come after it.
      AtomMatch grid(n, m.kinds.data(), m.xyz.data());
      int matched = 0;
      for (int q = 0; q < 40 * n; ++q) {
        double y[3], axis[3] = {normal(random), normal(random), normal(random)};
        const double len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
        for (double& v : axis) v /= len;
        const int a = q % n;
        if (q % 4 == 3) {  // near an atom, inside or outside its match distance
          // The spread of 2 * t puts points on both sides of the match distance, where the two
          // methods could most easily disagree.
          for (int i = 0; i < 3; ++i) y[i] = m.xyz[3 * a + i] + 2.0 * t * normal(random);
        } else if (q % 4 == 2) {
          for (double& v : y) v = 4.0 * normal(random);
        } else {
          // Turns of order 2 to 7. When q % 3 is 1 the angle is exact, otherwise it is off by a
          // little noise.
          double r[9], angle = 2 * M_PI / (2 + q % 6) + (q % 3 == 1 ? 0.0 : 0.02 * normal(random));
          grotmat_(r, &angle, axis);
          for (int i = 0; i < 3; ++i)
            y[i] = r[i] * m.xyz[3 * a] + r[3 + i] * m.xyz[3 * a + 1] + r[6 + i] * m.xyz[3 * a + 2];
        }
        // Built for each query, so it never gathers enough look-ups to change over to the grid.
        const AtomMatch fresh(n, m.kinds.data(), m.xyz.data());
        const int expected = fresh.find(m.kinds[a], y, t);
        ASSERT_EQ(grid.find(m.kinds[a], y, t), expected) << name << " t " << t << " query " << q;
        ASSERT_EQ(grid.any(m.kinds[a], y, t), expected != 0) << name << " t " << t << " query " << q;
        matched += expected != 0;
      }
      // Without a single match the comparisons above would be of zeros alone.
      EXPECT_GT(matched, 0) << name << " t " << t;
    }
  }
}

}  // namespace
