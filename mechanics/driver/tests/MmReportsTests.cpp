// Mechanics reports: unit factors, the energy report, the minimization
// table, the convergence tests, the constraint report and the Hessian dump.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mechanics/driver/MmReports.h"
#include "kx/tests/KXTestSupport.h"
#include "mechanics/driver/tests/MmTestMolecules.h"

namespace {

// Checks the text and the numbers of the mechanics reports. Most tests prepare a small molecule or
// plain argument values, capture what the report prints and compare it with a golden file or with
// short fragments. EnergyFixture fills a work record by hand, so the energy report can be tested
// without running a calculation. The constraint tests also look at the weights that
// testConstraints leaves in the molecule, which later steps depend on.
std::string golden(const std::string& name) {
  std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Compares a report with its golden file. With OV_WRITE_GOLDEN set in the
// environment the file is (re)written instead; review the diff by hand.
void expectGolden(const std::string& text, const std::string& name) {
  // In this mode nothing is compared, so the tests that use golden files pass whatever the report
  // printed.
  if (std::getenv("OV_WRITE_GOLDEN") != nullptr) {
    std::ofstream(std::string(OV_TEST_DATA_DIR) + "/" + name) << text;
    return;
  }
  // A golden file that cannot be opened reads as empty text, so it shows up here as a difference.
  EXPECT_EQ(text, golden(name)) << text;
}

// A work record of two atoms with a known energy table and gradients.
struct EnergyFixture {
  MmMolPtr mol;
  // Owned by the fixture and only lent to the work record through gradSlots.
  std::vector<double> grad;
  double approx[4][9] = {};

  explicit EnergyFixture(const char* keywords) {
    mol = buildMolecule({{6, 0, 0, 0}, {8, 1.2, 0, 0}}, {{1, 2, 2}});
    setMmKeys(mol.get(), keywords);  // after creation, which applies DEFUNITS=KJ
    attachWorkRecord(mol.get());
    MerckPars* r = mol->merckPars;
    // The flags and the print level are copied by hand because merckpre_ is given only the work
    // record. This has to follow setMmKeys, or the copies would miss the keywords.
    r->engineFlags = static_cast<uint32_t>(mol->engineFlags);
    r->printLevel = mol->runFlags & kRunPrintMask;
    r->eTotal = 0.0;
    for (int k = 0; k < kEnergyComponents; ++k) r->eComp[k] = 0.0;
    const double parts[][2] = {{1, 1.5}, {2, 2.25}, {3, -0.5}, {4, 0.125}, {5, 3.0}, {6, -10.0}, {7, 4.0},
                               {8, -1.0}, {9, 0.5}, {10, -2.0}, {11, 0.25}, {14, -3.0}, {15, 0.75}, {17, 0.1}};
    // Each pair is a component number counted from 1 and its energy in kcal/mol. Components not
    // listed stay 0, and the total comes to -4.025.
    for (const auto& p : parts) {
      r->eComp[static_cast<int>(p[0]) - 1] = p[1];
      r->eTotal += p[1];
    }
    r->nNbPairs = 10;
    r->touchPairs.count = 2;
    r->nearPairs.count = 3;
    r->pairs14.count = 4;
    grad.assign(kGradientSlots * 6, 0.0);
    for (int slot = 0; slot < kGradientSlots; ++slot) {
      // Each slot holds six values, three for each of the two atoms. The size grows by 0.1 per
      // slot and the sign alternates, so a column taken from the wrong slot shows in the report.
      for (int c = 0; c < 6; ++c) grad[slot * 6 + c] = (slot + 1) * 0.1 * (c % 2 == 0 ? 1 : -1);
    }
    for (int c = 0; c < 6; ++c) grad[8 * 6 + c] = 0.0;  // slot 8 empty: no "c" column
    r->gradSlots = grad.data();
  }
  // Members are destroyed in reverse order, grad before mol, so without this the work record would
  // still point at the released vector while mol is being freed.
  ~EnergyFixture() { mol->merckPars->gradSlots = nullptr; }
};

}  // namespace

TEST(MmReports, UnitFactors) {
  struct Row {
    int flags;
    double e, g, l;
  } rows[] = {{0, 1, 1, 1},
              {0x10000000, 4.184, 4.184, 1},
              {0x20000000, 0.0015936012188902426, 0.0008432975090153853, 1.8897259885789233},
              {0x30000000, 1, 1, 1}};
  for (const Row& row : rows) {
    double e = 0, g = 0, l = 0;
    // The extra bit 0x4000 must not come back: only the unit bits are returned. With both unit
    // bits set the factors are 1, yet the bits are still returned as given.
    EXPECT_EQ(getUnitCnv(row.flags | 0x4000, &e, &g, &l), row.flags);
    EXPECT_EQ(e, row.e);
    EXPECT_EQ(g, row.g);
    EXPECT_EQ(l, row.l);
  }
  // Each factor pointer may be null when only the unit bits are wanted.
  EXPECT_EQ(getUnitCnv(0x20000000, nullptr, nullptr, nullptr), 0x20000000);
  EXPECT_NEAR(627.5 * kHartreePerKcal, 1.0, 1e-3);
  // A gradient is energy over length, so its factor must equal the energy factor divided by the
  // length factor.
  EXPECT_NEAR(kHartreePerKcal / kBohrPerAngstrom, kHartreeBohrPerKcalA, 1e-15);
}

TEST(MmReports, EnergyComponentsGolden) {
  struct Row {
    const char* keywords;
    const char* file;
  } rows[] = {
      {"PRINTLEV=2 DEFUNITS=KCAL", "merckpre_level2_kcal.txt"},
      {"PRINTLEV=4", "merckpre_level4_kj.txt"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    EnergyFixture f(row.keywords);
    // The capture starts after the fixture is built, so that output from the setup cannot get into
    // the golden text.
    CapturedOutput out;
    merckpre_(f.mol->merckPars);
    const std::string text = out.take();
    expectGolden(text, row.file);
  }
}

TEST(MmReports, EnergyComponentsInKilojoulesAndHartree) {
  EnergyFixture kcal("PRINTLEV=4 DEFUNITS=KCAL");
  EnergyFixture kj("PRINTLEV=4");
  CapturedOutput out;
  merckpre_(kcal.mol->merckPars);
  const std::string a = out.take();
  merckpre_(kj.mol->merckPars);
  const std::string b = out.take();
  // Stretching 1.5 kcal/mol is 6.276 kJ/mol; the near electrostatics -2.0
  // are -8.368.
  EXPECT_NE(a.find("1.5"), std::string::npos);
  EXPECT_NE(b.find("6.276"), std::string::npos);
  EXPECT_NE(b.find("-8.368"), std::string::npos);
  EnergyFixture au("PRINTLEV=1 DEFUNITS=AU");
  // 627.5 times 0.0015936012 is 0.99998476, just below 1, which the report prints scaled as
  // 999.98e-3.
  au.mol->merckPars->eTotal = 627.5;
  merckpre_(au.mol->merckPars);
  const std::string c = out.take();
  EXPECT_NE(c.find("Totals      999.98476485e-3"), std::string::npos) << c;  // about 1 hartree
}

TEST(MmReports, EnergyComponentsSilentAtLevelZero) {
  EnergyFixture f("DEFUNITS=KCAL");
  CapturedOutput out;
  merckpre_(f.mol->merckPars);
  EXPECT_EQ(out.take(), "");
}

namespace {

// Runs tnprstep_ with the values of one table line.
std::string stepLine(int kind, int level, int M, double fraction) {
  const int cycle = 7, cg = 3, third = 2, lines = 1, lines2 = 0, digit = 0, letter = 2, units = 0;
  // Printed as one sign per flag, + for 1 and - for 0, which gives +-++-- in the Tests column.
  const int tests[6] = {1, 0, 1, 1, 0, 0};
  const double e = -12.345678, gmax = 0.0123, gavg = 0.004, absX = 1.5, unused = 0, maxDist = 0.02,
               dx = 0.005, ang = 0.3, extra = 0.1, maxTors = 1.25, maxAng = 0.6, rn = 0.5;
  CapturedOutput out;
  tnprstep_(&kind, &level, &cycle, &e, &gmax, &gavg, &absX, &unused, &maxDist, &dx, &ang, &extra, &maxTors, &maxAng,
            &cg, &M, &third, &rn, &fraction, &lines, &lines2, tests, &digit, &letter, &units);
  return out.take();
}

}  // namespace

// Kind 3 prints the header alone. Level 0 prints nothing, and each higher level adds columns.
TEST(MmReports, MinimizationTableHeaders) {
  EXPECT_EQ(stepLine(3, 0, 0, 0), "");
  EXPECT_EQ(stepLine(3, 1, 0, 0), "Cycle    E           Gmax    maxDist   MaxTors      \n");
  EXPECT_EQ(stepLine(3, 2, 0, 0),
            "Cycle    E           Gmax    maxDist   MaxTors   #CG    M |R|n      %P  Line    Tests\n");
  EXPECT_EQ(stepLine(3, 3, 0, 0),
            "Cycle    E           Gmax      <G>     maxDist     <dX>    maxTors  "
            " #CG    M |R|n      %P  Line    Tests\n");
  EXPECT_EQ(stepLine(3, 4, 0, 0),
            "Cycle    E           Gmax      <G>     maxDist   <dX>      maxTors   maxAng    <Ang>    "
            " absX     s #CG    M |R|n      %P  Line    Tests\n");
}

TEST(MmReports, MinimizationStepLines) {
  const std::string line = stepLine(0, 3, 12, 0.005);
  // Inner-iteration column for M = 12, the percentage 0.5 as 5e-1, the
  // letter code 2 as 'c' and the six test flags.
  EXPECT_NE(line.find("  3+12   2"), std::string::npos) << line;
  EXPECT_NE(line.find(" 5e-1 "), std::string::npos) << line;
  EXPECT_NE(line.find("c+-++-- "), std::string::npos) << line;
  EXPECT_EQ(line.substr(0, 5), "   7 ");
  // The +M part is left out when M is 0. All the variants fill ten characters, so the columns
  // after them stay aligned.
  struct Row {
    int M;
    const char* column;
  } rows[] = {{0, "    3    2"}, {5, "  3+5    2"}, {123, "  3+123  2"}};
  for (const Row& row : rows) {
    EXPECT_NE(stepLine(0, 2, row.M, 0.5).find(row.column), std::string::npos) << row.M;
  }
  // The fraction is printed as a percentage whose form depends on its size: 0.5 becomes 50.0, 2.5
  // becomes 250 without decimals, and 12.34, which is 1234 percent, becomes 1e+3.
  struct Percent {
    double fraction;
    const char* text;
  } percents[] = {{0.5, " 50.0 "}, {2.5, " 250  "}, {0.0, "  0.0 "}, {12.34, " 1e+3 "}};
  for (const Percent& p : percents) {
    EXPECT_NE(stepLine(0, 2, 0, p.fraction).find(p.text), std::string::npos) << p.fraction;
  }
  const std::string first = stepLine(1, 1, 0, 0);
  // Kind 1 prints the header first and then the step line, so the cycle number is looked for after
  // the first line break.
  EXPECT_EQ(first.substr(first.find('\n') + 1).substr(0, 5), "   7 ");
  const std::string summary = stepLine(2, 2, 0, 0);
  EXPECT_EQ(summary.substr(0, 5), " ====");
  EXPECT_EQ(summary.substr(summary.size() - 8), "      1\n");
}

TEST(MmReports, ConvergenceTests) {
  const int level = 2, units = 0;
  // The arguments come as pairs of a value and its tolerance. Four values lie within theirs, for
  // example dE with 1e-7 against 1e-6, and three exceed it, for example dX with 0.01 against
  // 0.001, so the golden text covers both outcomes.
  const double dE = 1e-7, tolE = 1e-6, dX = 0.01, tolE2 = 0.001, gE = 0.5, tolE3 = 0.01, gmax = 0.01,
               tolG = 0.1, g = 0.01, tolG2 = 0.05, dXmax = 0.5, tolB = 0.1, dXavg = 0.001, tolB2 = 0.005;
  CapturedOutput out;
  reporttests_(&level, &dE, &tolE, &dX, &tolE2, &gE, &tolE3, &gmax, &tolG, &g, &tolG2, &dXmax, &tolB, &dXavg, &tolB2,
               &units);
  const std::string text = out.take();
  expectGolden(text, "reporttests_level2.txt");
  // This report starts at level 2, so level 1 must stay silent.
  const int quiet = 1;
  reporttests_(&quiet, &dE, &tolE, &dX, &tolE2, &gE, &tolE3, &gmax, &tolG, &g, &tolG2, &dXmax, &tolB, &dXavg, &tolB2,
               &units);
  EXPECT_EQ(out.take(), "");
}

TEST(MmReports, ConstraintReport) {
  // A butane-like chain: dihedral 1-2-3-4 is 180 degrees.
  MmMolPtr mol = buildMolecule({{6, 0, 1, 0}, {6, 0, 0, 0}, {6, 1.5, 0, 0}, {6, 1.5, -1, 0}}, {}, "PRINTLEV=1", 5);
  setMmCons(mol.get(), 1, 2, 0, 0, 1, 1.0);      // met
  // Atoms 1 and 3 are about 1.80 apart, well inside the bound of 3.0.
  setMmCons(mol.get(), 1, 3, 0, 0, 6, 3.0);      // NOE bound longer than r: never violated
  setMmCons(mol.get(), 1, 2, 3, 0, 0, 100.0);    // 90 degrees: violated
  setMmCons(mol.get(), 1, 2, 3, 4, 0, 80.0);     // 180 vs 80: violated
  setMmCons(mol.get(), 1, 2, 3, 4, 9, 0.0);      // unknown kind
  CapturedOutput out;
  int violations = -1, failed = -1;
  EXPECT_EQ(testConstraints(mol.get(), nullptr, 0, 10, 0, 2, 5, 0, &violations, &failed), 1);
  // The angle and the dihedral count. The constraint of unknown kind does not, and a violation is
  // counted even when its weight stays 0.
  EXPECT_EQ(violations, 2);
  EXPECT_EQ(failed, 0);
  const std::string text = out.take();
  expectGolden(text, "constraints_report.txt");
  EXPECT_EQ(mol->cons[0].weight, 0.0f);
  EXPECT_EQ(mol->cons[1].weight, 0.0f);
  EXPECT_FLOAT_EQ(mol->cons[2].weight, -2000.0f);  // -2 * 10^(2+1)
  EXPECT_EQ(mol->cons[3].weight, 0.0f);             // step 2: dihedrals wait for the first violation
}

TEST(MmReports, ThawPassMarksDihedrals) {
  MmMolPtr mol = buildMolecule({{6, 0, 1, 0}, {6, 0, 0, 0}, {6, 1.5, 0, 0}, {6, 1.5, -1, 0}}, {}, nullptr, 1);
  setMmCons(mol.get(), 1, 2, 3, 4, 0, 80.0);  // 100 degrees away
  CapturedOutput out;
  int violations = 0, failed = 0;
  // The run mode is kept in the upper part of the flags, so it has to be shifted into place.
  const int thaw = kModeThaw << kRunModeShift;
  testConstraints(mol.get(), nullptr, thaw, 10, 1, 5, 1, 0, &violations, &failed);
  EXPECT_FLOAT_EQ(mol->cons[0].weight, -0.03f);
  EXPECT_EQ(failed, 0);
  // Only the fifth argument differs from the call before, 3 instead of 1, and that turns the same
  // violation into a failure.
  testConstraints(mol.get(), nullptr, thaw, 10, 3, 5, 1, 0, &violations, &failed);
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(out.take(), "");  // print level 0: nothing reported
  // The print level is raised on the existing record, and the same call then reports the failure
  // it had counted silently.
  setMmKeys(mol.get(), "PRINTLEV=1");
  testConstraints(mol.get(), nullptr, thaw, 10, 3, 5, 1, 0, &violations, &failed);
  EXPECT_NE(out.take().find("(  80.00  ) !Failed!\n"), std::string::npos);
}

TEST(MmReports, SparseHessianDump) {
  // Atom 1 with partners 2, 3 and 4 (two bands), atom 2 with none.
  const int32_t ia[5] = {0, 4, 5, 6, 7};
  // Columns count from 0 and each row starts with its own diagonal entry. Row 0 takes entries 0 to
  // 3, and the other three rows hold only their diagonal.
  const int32_t ja[7] = {0, 1, 2, 3, 1, 2, 3};
  // A diagonal block stores 6 values and an off-diagonal one 9. The first row needs 6 + 27 and the
  // three others 18, 51 in all.
  std::vector<double> blocks(6 + 9 * 3 + 6 * 3);
  // The values simply count up from 1, so each printed number tells which element of the array it
  // came from.
  for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<double>(i + 1);
  CapturedOutput out;
  printSparse(2, blocks.data(), ia, ja);
  const std::string text = out.take();
  expectGolden(text, "printsparse.txt");
}
