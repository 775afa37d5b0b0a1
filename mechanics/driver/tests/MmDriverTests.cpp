// The minimization driver: symmetry kept and tidied by a SECOND run, a
// staged run, the thaw of temporary constraints, frequencies, the
// NO_NEG_HESS mapping, dynamics refused by mechWrapper; and the end of a
// record (destroy_hold).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "kx/MMNumDof.h"
#include "kx/tests/KXTestSupport.h"
#include "mechanics/driver/MmDriver.h"
#include "mechanics/driver/MmSanity.h"
#include "mechanics/driver/tests/MmTestMolecules.h"
#include "mechanics/forcefield/MerckPars.h"

namespace {

void useSourceParams() { setenv("ORVA_EXEC", (std::string(OV_SOURCE_DIR) + "/resources").c_str(), 1); }

MmMolPtr prepared(MmMolPtr mol, const char* keys) {
  EXPECT_EQ(setMmKeys(mol.get(), keys), 0) << keys;
  EXPECT_EQ(checkMmSanity(mol.get()), 0) << keys;
  return mol;
}

MmMolPtr water(const char* keys) {
  return prepared(buildMolecule({{8, 0, 0, 0.1}, {1, 0.8, 0, -0.5}, {1, -0.8, 0, -0.5}}, {{1, 2, 1}, {1, 3, 1}}), keys);
}

double dist(const MmMolecule* m, int a, int b) {
  double s = 0.0;
  for (int k = 0; k < 3; ++k) s += std::pow(m->coords[3 * a + k] - m->coords[3 * b + k], 2);
  return std::sqrt(s);
}

// Largest distance between an atom's image under each operation and the
// atom the image table names: 0 for exactly symmetric coordinates.
double symmetryError(const MmMolecule* m) {
  double worst = 0.0;
  for (int op = 0; op < m->nSymOps; ++op)
    for (int a = 0; a < m->nAtoms; ++a) {
      const int b = m->symImageTable[kSymMapStride * a + op] - 1;
      if (b < 0) return 1e9;
      const double* R = m->symOpMatrices + 9 * op;
      for (int r = 0; r < 3; ++r) {
        const double v = R[3 * r] * m->coords[3 * a] + R[3 * r + 1] * m->coords[3 * a + 1] +
                         R[3 * r + 2] * m->coords[3 * a + 2];
        worst = std::fmax(worst, std::fabs(v - m->coords[3 * b + r]));
      }
    }
  return worst;
}

}  // namespace

TEST(MmDriver, SecondMinimizationKeepsAndTidiesThePointGroup) {
  useSourceParams();
  struct Row {
    const char* name;
    MmMolPtr mol;
    const char* group;
    int order, ops;
  };
  std::vector<Row> rows;
  rows.push_back({"water", water("OPT MMFF94 SECOND"), "CNV", 2, 4});
  rows.push_back({"benzene", prepared(benzene(), "OPT MMFF94 SECOND"), "DNH", 6, 24});
  for (Row& row : rows) {
    CapturedOutput out;
    const int status = mechWrapper(row.mol.get());
    ASSERT_EQ(status, 0) << row.name << "\n" << out.take();
    EXPECT_EQ(std::string(row.mol->pointGroup, 3), row.group) << row.name;
    EXPECT_EQ(row.mol->groupOrder, row.order) << row.name;
    EXPECT_EQ(row.mol->nSymOps, row.ops) << row.name;
    EXPECT_LT(symmetryError(row.mol.get()), 1e-12) << row.name;
    EXPECT_EQ(row.mol->runResult & kResultOk, kResultOk);
  }
  // Water ends at the MMFF94 O-H length.
  EXPECT_NEAR(dist(rows[0].mol.get(), 0, 1), 0.969, 2e-3);
}

// A frequency run leaves the record's symmetrize switch set; the next
// minimization of the record tidies the structure into the group found at
// the run's tolerance and checks it again at 1e-5. A group the tidied
// structure does not have exactly (methane's Td) left the minimizer
// without a step that keeps it, so the run used up its cycles; one it has
// beyond the loose group (ammonia's C3v over C3) was not used.
TEST(MmDriver, MinimizationAfterFrequenciesRechecksTheTidiedSymmetry) {
  useSourceParams();
  struct Row {
    const char* name;
    std::vector<TestAtom> atoms;
    const char* line;
    const char* group;
    int ops;
  };
  const std::vector<Row> rows = {
      {"methane",
       {{6, -0.0008, 0.0010, 0.0001},
        {1, 0.6293, 0.6296, 0.6301},
        {1, -0.6279, -0.6310, 0.6292},
        {1, -0.6311, 0.6298, -0.6312},
        {1, 0.6296, -0.6291, -0.6298}},
       " High Tolerance Symmetry Changed. from Td,24 to C1,1\n",
       "C1 ",
       1},
      {"ammonia",
       {{7, -0.0005, 0.0001, 0.1171},
        {1, 0.9392, 0.0014, -0.2728},
        {1, -0.4675, 0.8143, -0.2714},
        {1, -0.4700, -0.8114, -0.2723}},
       " Increasing symmetry. from C3,3 to C3v,6\n",
       "CNV",
       6},
  };
  for (const Row& row : rows) {
    std::vector<TestBond> bonds;
    for (int h = 2; h <= static_cast<int>(row.atoms.size()); ++h) bonds.push_back({1, h, 1});
    MmMolPtr mol = prepared(buildMolecule(row.atoms, bonds), "MMFF94 FREQ PRINTLEV=2");
    CapturedOutput out;
    ASSERT_EQ(mechWrapper(mol.get()), 0) << row.name << "\n" << out.take();
    EXPECT_EQ(mol->symmetrize, 1) << row.name;
    // The next run of the record minimizes with symmetry, no frequencies.
    ASSERT_EQ(setMmKeys(mol.get(), "OPT"), 0);
    mol->runFlags &= ~(kRunNoSymmetry | kRunFreqMask);
    ASSERT_EQ(checkMmSanity(mol.get()), 0);
    out.take();
    const int status = mechWrapper(mol.get());
    const std::string text = out.take();
    EXPECT_EQ(status, 0) << row.name;
    EXPECT_NE(text.find(row.line), std::string::npos) << row.name << "\n" << text;
    EXPECT_EQ(std::string(mol->pointGroup, 3), row.group) << row.name;
    EXPECT_EQ(mol->nSymOps, row.ops) << row.name;
    if (row.ops > 1) {
      EXPECT_LT(symmetryError(mol.get()), 1e-9) << row.name;
    }
  }
}

TEST(MmDriver, DynamicsIsRefusedBySynchronousRuns) {
  useSourceParams();
  MmMolPtr mol = water("MMFF94 DYNAMICS");
  CapturedOutput out;
  EXPECT_EQ(mechWrapper(mol.get()), kDriverDynamics);
  EXPECT_NE(out.take().find(" Dynamics not implemented in this product.\n"), std::string::npos);
}

TEST(MmDriver, NoNegativeHessianMapping) {
  // Diagonal -0.5, 1e-7 and 0.3: 1.6, 0 and 2.0.
  std::vector<double> H = {-0.5, 0, 0, 0, 1e-7, 0, 0, 0, 0.3};
  CapturedOutput out;
  EXPECT_EQ(adjustNegativeHessian(3, H.data(), 0), 3);
  std::vector<double> d = {H[0], H[4], H[8]};
  std::sort(d.begin(), d.end());
  EXPECT_NEAR(d[0], 0.0, 1e-12);
  EXPECT_NEAR(d[1], 1.6, 1e-12);
  EXPECT_NEAR(d[2], 2.0, 1e-12);
  EXPECT_NE(out.take().find("  Adjusted 3 (out of 3) low frequency modes\n"), std::string::npos);
}

TEST(MmDriver, NumericalFrequenciesMatchTheAnalyticHessian) {
  useSourceParams();
  // Water near its minimum: the numerical Hessian (FREQ) and the analytic
  // blocks (FREQ_ANA) of the same structure agree.
  MmMolPtr num = water("MMFF94 FREQ");
  MmMolPtr ana = water("MMFF94 FREQ_ANALYTIC");
  CapturedOutput out;
  ASSERT_EQ(mechWrapper(num.get()), 0) << out.take();
  ASSERT_EQ(mechWrapper(ana.get()), 0) << out.take();
  ASSERT_NE(num->cartHessian, nullptr);
  ASSERT_NE(ana->cartHessian, nullptr);
  double worst = 0.0, largest = 0.0;
  for (int k = 0; k < 81; ++k) {
    worst = std::fmax(worst, std::fabs(num->cartHessian[k] - ana->cartHessian[k]));
    largest = std::fmax(largest, std::fabs(ana->cartHessian[k]));
  }
  EXPECT_GT(largest, 100.0);
  EXPECT_LT(worst, 1e-3 * largest);
}

TEST(MmDriver, ThawDropsTemporaryConstraintsAfterTheSecondStage) {
  useSourceParams();
  struct Row {
    const char* keys;
    int left;
  };
  for (const Row& row : {Row{"OPT MMFF94 NOSYMTRY THAW=4", 6}, Row{"OPT MMFF94 NOSYMTRY THAW", 0}}) {
    // Decane with ten distance constraints on its carbons.
    std::vector<TestAtom> atoms;
    std::vector<TestBond> bonds;
    for (int i = 0; i < 10; ++i) atoms.push_back({6, 1.27 * i, 0.42 * (i % 2), 0.0});
    for (int i = 1; i < 10; ++i) bonds.push_back({i, i + 1, 1});
    MmMolPtr mol = buildMolecule(atoms, bonds, nullptr, 10);
    for (int i = 1; i <= 9; ++i) setMmCons(mol.get(), i, i + 1, 0, 0, kConsDistance, 1.53);
    setMmCons(mol.get(), 1, 3, 0, 0, kConsDistance, 2.5);
    mol = prepared(std::move(mol), row.keys);
    ASSERT_EQ(mol->nCons, 10);
    CapturedOutput out;
    const int status = mechWrapper(mol.get());
    const std::string text = out.take();
    EXPECT_TRUE(status == 0 || status == 2) << row.keys << " " << status << "\n" << text;
    EXPECT_EQ(mol->nCons, row.left) << row.keys;
  }
}

TEST(MmDriver, ALargeMoleculeRunsEveryStageToTheFinalCriterion) {
  useSourceParams();
  // C32H66: 98 atoms, above the symmetry limit, so the run is staged.
  std::vector<TestAtom> atoms;
  std::vector<TestBond> bonds;
  const int nc = 32;
  for (int i = 0; i < nc; ++i) atoms.push_back({6, 1.27 * i, 0.42 * (i % 2), 0.0});
  for (int i = 1; i < nc; ++i) bonds.push_back({i, i + 1, 1});
  for (int i = 0; i < nc; ++i) {
    const int hs = (i == 0 || i == nc - 1) ? 3 : 2;
    for (int h = 0; h < hs; ++h) {
      atoms.push_back({1, 1.27 * i + (h == 2 ? (i == 0 ? -0.9 : 0.9) : 0.0),
                       0.42 * (i % 2) + (h == 2 ? 0.0 : (i % 2 ? 0.6 : -0.6)), h == 2 ? 0.0 : (h ? 0.9 : -0.9)});
      bonds.push_back({i + 1, static_cast<int>(atoms.size()), 1});
    }
  }
  MmMolPtr mol = prepared(buildMolecule(atoms, bonds), "OPT MMFF94 PRINTLEV=2");
  ASSERT_EQ(mol->nAtoms, 98);
  EXPECT_EQ((mol->runFlags & kRunModeMask) >> kRunModeShift, kModeStepped);
  const double tolG = mol->options.gradientTol;
  CapturedOutput out;
  const int status = mechWrapper(mol.get());
  const std::string text = out.take();
  EXPECT_EQ(status, 0) << text.substr(text.size() > 3000 ? text.size() - 3000 : 0);
  for (const char* stage : {" Optimization Mode 1)", " Optimization Mode 2)", " Optimization Mode 3)",
                            " Optimization Mode 4)"})
    EXPECT_NE(text.find(stage), std::string::npos) << stage;
  // The tolerances are back and the end meets the final criterion.
  EXPECT_EQ(mol->options.gradientTol, tolG);
  EXPECT_LT(mol->gradNorm, 50 * tolG);
}

TEST(MmDriver, DestroyHoldReleasesWhatARunAttached) {
  useSourceParams();
  MmMolPtr mol = water("OPT MMFF94 SECOND FREQ_APPROX");
  CapturedOutput out;
  ASSERT_EQ(mechWrapper(mol.get()), 0) << out.take();
  ASSERT_NE(mol->merckPars, nullptr);
  EXPECT_EQ(destroy_hold(mol.get()), 0);
  EXPECT_EQ(mol->merckPars, nullptr);
  EXPECT_EQ(mol->symUnique, nullptr);
  EXPECT_EQ(mol->symImageTable, nullptr);
  EXPECT_EQ(mol->cartHessian, nullptr);
  EXPECT_EQ(mol->atomScratch, nullptr);
  EXPECT_NE(mol->bondTable, nullptr);   // kept
  // The record runs again from scratch.
  mol->newFFRecord = 1;
  EXPECT_EQ(mechWrapper(mol.get()), 0);
}
