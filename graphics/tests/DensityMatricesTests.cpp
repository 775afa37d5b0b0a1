// Density matrices: packing, the occupied and weighted builds, electron
// moves, post-HF corrections and combinations.
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/DensityMatrices.h"
#include "graphics/GraphicObject.h"

namespace {

// Builds density matrices from made-up orbital coefficients and compares them with sums worked out
// independently in double precision. The tests pass definitions and electron moves to
// select_density_matrix, which appends its result to the molecule's densities; they then read that
// result as the last entry or look it up by name. Later definitions refer to matrices made earlier
// in the same test, so the order of the calls matters. A refused selection is expected to return
// 17, and the move tests also check that the list did not grow.
const int kNone[kTransitionSlots] = {};

// A molecule with F basis functions and J orbitals of made-up coefficients.
ArchiveMolecule make_molecule(int f, int j, bool unrestricted, int alpha, int beta) {
  ArchiveMolecule m;
  m.methodClass = kMethodQuantum;
  m.basisCount = f;
  m.orbitalCount = j;
  m.unrestricted = unrestricted;
  m.alphaOccupied = alpha;
  m.betaOccupied = beta;
  for (int o = 0; o < j; ++o) {
    for (int k = 0; k < f; ++k) {
      // Orbital o fills f consecutive floats, so its coefficient for function k sits at o * f + k,
      // the layout that expected() reads. The beta array stays empty for a closed shell.
      m.alphaMO.push_back(std::sin(1.0f + o * 0.7f + k * 1.3f));
      if (unrestricted) m.betaMO.push_back(std::cos(0.5f + o * 0.9f + k * 0.4f));
    }
  }
  return m;
}

// sum_m w(m) C(m,r) C(m,c) in double precision.
float expected(const std::vector<float>& c, int f, const std::vector<float>& w, int r, int col) {
  // Summing in double keeps the reference's own rounding far below the 1e-5 tolerance of the
  // comparisons.
  double sum = 0;
  for (size_t m = 0; m < w.size(); ++m) sum += w[m] * double(c[m * f + r]) * c[m * f + col];
  return static_cast<float>(sum);
}

// The vector holds pointers, so this reference to a matrix stays valid when a later selection
// makes the vector grow.
const DensityMatrix& last(const ArchiveMolecule& m) { return *m.densities.back(); }

float element(const DensityMatrix& d, int r, int c) {  // 0-based, c <= r
  // Row r starts after the 1 + 2 + ... + r elements of the rows before it: element (5, 4) is at 15
  // + 4 = 19.
  return d.values[r * (r + 1) / 2 + c];
}

TEST(DensityMatrices, PackedOrderOfThreeFunctions) {
  std::vector<float> values(6, 0.0f);
  const std::vector<float> c = {1, 2, 3};
  density_from_orbitals(1, 3, 1.0f, values.data(), c.data(), 0, nullptr);
  // The lower triangle row by row: 1*1, then 2*1 and 2*2, then 3*1, 3*2 and 3*3.
  EXPECT_EQ(values, (std::vector<float>{1, 2, 4, 3, 6, 9}));
}

TEST(DensityMatrices, ClosedShellTransitionsAndTheirErrors) {
  ArchiveMolecule m = make_molecule(8, 8, false, 5, 0);
  // Orbitals are numbered from 1, and the slots left at 0 mean no move. Taking one electron from
  // orbital 5 and putting it in 6 changes the weights 2, 0 to 1, 1.
  int add[kTransitionSlots] = {6}, remove[kTransitionSlots] = {5};
  ASSERT_EQ(select_density_matrix("moved", "d=total", &m, 0, 1, add, remove, kNone, kNone), 0);
  const std::vector<float> w = {2, 2, 2, 2, 1, 1, 0, 0};
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c <= r; ++c) {
      EXPECT_NEAR(element(last(m), r, c), expected(m.alphaMO, 8, w, r, c), 1e-5) << r << c;
    }
  }
  struct Case {
    const char* name;
    int alphaAdd, alphaRemove, betaAdd;
  };
  const Case cases[] = {{"add to an occupied orbital", 5, 0, 0},
                        {"remove from an empty orbital", 0, 6, 0},
                        {"beta move in a closed shell", 0, 0, 6},
                        {"orbital the archive does not store", 9, 0, 0},
                        {"orbital 0 is no move but -1 is", -1, 0, 0}};
  for (const Case& k : cases) {
    int a[kTransitionSlots] = {k.alphaAdd}, r[kTransitionSlots] = {k.alphaRemove},
        b[kTransitionSlots] = {k.betaAdd};
    const size_t before = m.densities.size();
    EXPECT_EQ(select_density_matrix("bad", "d=total", &m, 0, 1, a, r, b, kNone), 17) << k.name;
    // A refused move must not leave a half-built matrix in the list.
    EXPECT_EQ(m.densities.size(), before) << k.name;
  }
  // two removals from one doubly occupied orbital leave it empty: allowed
  int twice[kTransitionSlots] = {5, 5};
  // The weight goes from 2 to 1 to 0; a third removal would have nothing left to take.
  EXPECT_EQ(select_density_matrix("x", "d=total", &m, 0, 1, kNone, twice, kNone, kNone), 0);
}

TEST(DensityMatrices, WeightedBuildSumsOnlyOverStoredOrbitals) {
  // 3 of 6 orbitals stored: moving an electron to orbital 3 must read nothing beyond
  ArchiveMolecule m = make_molecule(6, 3, false, 2, 0);
  int add[kTransitionSlots] = {3}, remove[kTransitionSlots] = {2};
  ASSERT_EQ(select_density_matrix("moved", "d=total", &m, 0, 1, add, remove, kNone, kNone), 0);
  // The three stored orbitals fill 18 floats, so a fourth row would begin just past the end of the
  // array.
  EXPECT_NEAR(element(last(m), 5, 4), expected(m.alphaMO, 6, {2, 1, 1}, 5, 4), 1e-5);
}

TEST(DensityMatrices, DefinitionsAndCombinations) {
  ArchiveMolecule m = make_molecule(4, 4, true, 2, 1);
  // With no definition the name itself picks the density. The order counts: "spin" becomes
  // densities[3], which is changed by index further down.
  for (const char* name : {"alpha", "beta", "total", "spin"}) {
    ASSERT_EQ(select_density_matrix(name, nullptr, &m, 0, 0, kNone, kNone, kNone, kNone), 0);
  }
  // Returns a copy of the values, so a result stays usable while more matrices are added. The name
  // must exist, since the lookup result is dereferenced unchecked.
  auto values = [&](const char* name) {
    return static_cast<DensityMatrix*>(lookup_graphic_by_name(1, name, &m))->values;
  };
  ASSERT_EQ(select_density_matrix("diff", "d=total.-.spin", &m, 0, 0, kNone, kNone, kNone, kNone), 0);
  for (size_t i = 0; i < values("diff").size(); ++i) {
    EXPECT_FLOAT_EQ(values("diff")[i], values("total")[i] - values("spin")[i]);
    // Total minus spin is (alpha + beta) - (alpha - beta), which leaves twice beta up to float
    // rounding.
    EXPECT_NEAR(values("diff")[i], 2 * values("beta")[i], 1e-5);
  }
  struct Bad {
    const char* definition;
  };
  // In turn an unknown operand, an operator without a right operand, an empty word and an empty
  // operator.
  for (Bad b : {Bad{"d=total.-.nothing"}, Bad{"d=total.-"}, Bad{"d="}, Bad{"d=total..spin"}}) {
    EXPECT_EQ(select_density_matrix("bad", b.definition, &m, 0, 0, kNone, kNone, kNone, kNone), 17)
        << b.definition;
  }
  // a word that names no density of an open shell leaves zeros, no error
  ASSERT_EQ(select_density_matrix("odd", "d=odd", &m, 0, 0, kNone, kNone, kNone, kNone), 0);
  // Four functions pack into 4 * 5 / 2 = 10 values.
  EXPECT_EQ(values("odd"), std::vector<float>(10, 0.0f));
  // division by a zero element gives 0 there; other operators pass over
  m.densities[3]->values[0] = 0.0f;
  ASSERT_EQ(select_density_matrix("q", "d=total./.spin", &m, 0, 0, kNone, kNone, kNone, kNone), 0);
  EXPECT_EQ(values("q")[0], 0.0f);
  EXPECT_FLOAT_EQ(values("q")[1], values("total")[1] / values("spin")[1]);
  ASSERT_EQ(select_density_matrix("skip", "d=total.x.spin", &m, 0, 0, kNone, kNone, kNone, kNone), 0);
  // An operator that is not known leaves the left operand unchanged and still reports success.
  EXPECT_EQ(values("skip"), values("total"));
}

TEST(DensityMatrices, PostHFSwitchAndNames) {
  ArchiveMolecule m = make_molecule(3, 3, false, 1, 0);
  // Three functions need six packed values; a correction array longer than that is accepted.
  m.postHFDensity.assign(6 + 4, 0.5f);
  ASSERT_EQ(select_density_matrix("total", nullptr, &m, 0, 0, kNone, kNone, kNone, kNone), 0);
  // The same name with the post-HF switch on gives a second matrix, densities[1], with the
  // correction added and "_mp2" put after its name.
  ASSERT_EQ(select_density_matrix("total", nullptr, &m, 1, 0, kNone, kNone, kNone, kNone), 0);
  EXPECT_EQ(last(m).name, "total_mp2");
  EXPECT_FLOAT_EQ(last(m).values[2], m.densities[0]->values[2] + 0.5f);
  // "total_mp2" as the word turns the switch off; "total" keeps it
  ASSERT_EQ(select_density_matrix("a", "d=total_mp2", &m, 1, 0, kNone, kNone, kNone, kNone), 0);
  EXPECT_EQ(last(m).values, m.densities[0]->values);
  ASSERT_EQ(select_density_matrix("b", "d=total", &m, 1, 0, kNone, kNone, kNone, kNone), 0);
  EXPECT_EQ(last(m).values, m.densities[1]->values);
  // without "=" the definition means "total"; a restricted molecule knows no "alpha"
  ASSERT_EQ(select_density_matrix("c", "whatever", &m, 0, 0, kNone, kNone, kNone, kNone), 0);
  EXPECT_EQ(last(m).values, m.densities[0]->values);
  EXPECT_EQ(select_density_matrix("e", "d=alpha", &m, 0, 0, kNone, kNone, kNone, kNone), 17);
  // no basis: one zero value
  ArchiveMolecule empty;
  ASSERT_EQ(select_density_matrix("total", nullptr, &empty, 0, 0, kNone, kNone, kNone, kNone), 0);
  EXPECT_EQ(empty.densities[0]->values, std::vector<float>{0.0f});
}

}  // namespace
