// The force-field job doFF_ end to end: a whole run on small molecules,
// the status map, the summary texts by print level, and reuse of the work
// record by a second job.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "kx/tests/KXTestSupport.h"
#include "mechanics/driver/ForceFieldJob.h"
#include "mechanics/driver/MmSanity.h"
#include "mechanics/driver/tests/MmTestMolecules.h"

namespace {

void useSourceParams() { setenv("ORVA_EXEC", (std::string(OV_SOURCE_DIR) + "/resources").c_str(), 1); }

// Bent water, a little away from its minimum.
MmMolPtr water(const char* keys) {
  MmMolPtr mol = buildMolecule({{8, 0, 0, 0}, {1, 1.0, 0, 0}, {1, -0.3, 0.95, 0}}, {{1, 2, 1}, {1, 3, 1}});
  EXPECT_EQ(setMmKeys(mol.get(), keys), 0) << keys;
  EXPECT_EQ(checkMmSanity(mol.get()), 0);
  return mol;
}

struct JobResult {
  int status = -1;
  int flags = 0;
  int cycles = 0;
  double energy = 0.0;
  double gnorm = -1.0;
  int charge = -1;
  std::vector<double> g;
};

JobResult runJob(MmMolecule* mol, int pass = 0x10) {
  JobResult r;
  r.g.assign(3 * mol->nAtoms, 0.0);
  int limit = mol->maxCycles;
  const int extra = 10;
  doFF_(mol, mol->coords, r.g.data(), &mol->nCons, &limit, "a", "d", &pass, nullptr, &extra, &r.cycles, &r.energy,
        &r.gnorm, &r.charge, &r.status, &r.flags);
  return r;
}

double distance(const MmMolecule* m, int a, int b) {
  const double* x = m->coords;
  double s = 0.0;
  for (int k = 0; k < 3; ++k) s += (x[3 * a + k] - x[3 * b + k]) * (x[3 * a + k] - x[3 * b + k]);
  return std::sqrt(s);
}

}  // namespace

TEST(ForceFieldJob, WaterMinimizesToMmff94Geometry) {
  useSourceParams();
  MmMolPtr mol = water("OPT MMFF94 NOSYMTRY");
  CapturedOutput out;
  const JobResult r = runJob(mol.get());
  ASSERT_EQ(r.status, 0) << out.take();
  EXPECT_STREQ(mol->methodName, "MMFF94");
  // MMFF94 water: r0 0.969 A, theta0 103.978 degrees; the minimum is at
  // the reference values (no 1-3 non-bonded term).
  EXPECT_NEAR(distance(mol.get(), 0, 1), 0.969, 2e-3);
  EXPECT_NEAR(distance(mol.get(), 0, 2), 0.969, 2e-3);
  EXPECT_LT(std::fabs(r.energy), 1e-3);
  EXPECT_LT(r.gnorm, 1e-2);
  EXPECT_EQ(r.charge, 0);
  EXPECT_GT(r.cycles, 0);
  // A second job reuses the record and starts at the minimum.
  const JobResult again = runJob(mol.get());
  EXPECT_EQ(again.status, 0);
  EXPECT_NEAR(again.energy, r.energy, 1e-6);
}

namespace {

// Silane bonded to a gold atom: no field has parameters for the gold.
MmMolPtr oddMolecule(const char* keys) {
  MmMolPtr mol = buildMolecule({{14, 0, 0, 0}, {1, 1.48, 0, 0}, {1, -0.5, 1.4, 0}, {1, -0.5, -0.7, 1.2},
                                {79, -0.5, -0.7, -2.2}},
                               {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}});
  EXPECT_EQ(setMmKeys(mol.get(), keys), 0) << keys;
  checkMmSanity(mol.get());
  return mol;
}

}  // namespace

TEST(ForceFieldJob, StatusMap) {
  useSourceParams();
  struct Row {
    const char* name;
    bool odd;
    const char* keys;
    int status;
    const char* method;
    const char* text;   // expected in the output
  };
  const Row rows[] = {
      {"unknown code", false, "OPT", 4, "X???", "\n !! unknown Force-Field\n"},
      {"MM4 (X field, then refused)", false, "OPT MM4INT1 PRINTLEV=1", 5, "MM4 [1]", "ERROR: MM4 not implmented\n"},
      {"extensions not allowed", true, "OPT SYBYL NOEXTEND PRINTLEV=1", 5, "Sybyl",
       "..Make sure the bonding is correct.\n..To overide try keywords EXTEND, DEFZERO, or FMISSING\n"
       "..Exiting early\n\n"},
      {"PCGMETHOD", false, "OPT MMFF94 PCGMETHOD=1", 2, "MMFF94", "New PCG alogrithms not yet implemented\n"},
      {"TYPE_ATOMS", false, "TYPE_ATOMS MMFF94", 0, "MMFF94", ""},
      {"Sybyl with extensions", true, "OPT SYBYL EXTEND NOSYMTRY", 0, "Sybyl", ""},
  };
  for (const Row& row : rows) {
    MmMolPtr mol = row.odd ? oddMolecule(row.keys) : water(row.keys);
    if (std::string(row.name) == "unknown code") mol->options.forceField = 56;
    CapturedOutput out;
    const JobResult r = runJob(mol.get());
    const std::string text = out.take();
    EXPECT_EQ(r.status, row.status) << row.name << "\n" << text;
    EXPECT_STREQ(mol->methodName, row.method) << row.name;
    EXPECT_NE(text.find(row.text), std::string::npos) << row.name << "\n" << text;
    if (std::string(row.name) == "TYPE_ATOMS") {
      EXPECT_EQ(r.cycles, 0);
    }
    if (std::string(row.name) == "Sybyl with extensions") {
      EXPECT_EQ(r.flags & kResultSybylExtended, kResultSybylExtended);
    }
  }
}

TEST(ForceFieldJob, ExtensionsRefusedSilentlyAtPrintLevelZero) {
  useSourceParams();
  MmMolPtr mol = oddMolecule("OPT SYBYL NOEXTEND PRINTLEV=0");
  CapturedOutput out;
  EXPECT_EQ(runJob(mol.get()).status, 5);
  EXPECT_EQ(out.take().find(".."), std::string::npos);
}

TEST(ForceFieldJob, SummaryByPrintLevel) {
  useSourceParams();
  struct Row {
    const char* keys;
    int cons;
    std::vector<const char*> present, absent;
  };
  const Row rows[] = {
      {"OPT MMFF94 NOSYMTRY PRINTLEV=0", 0, {}, {"Run Type", "Method"}},
      {"OPT MMFF94 NOSYMTRY PRINTLEV=1", 0,
       {" Run Type            :    Optimization\n", " Method              :          MMFF94\n",
        " Stoichiometry       :            H2 O\n", " Number of Atoms     :               3\n",
        " Point Group         :              C1\n"},
       {"Ranges used", "Calculation Summary"}},
      {"OPT MMFF94 NOSYMTRY CONSTRAIN PRINTLEV=1", 2, {"    Optimization with 2 constraints\n"}, {}},
      {"MMFF94 NOSYMTRY PRINTLEV=2", 0,
       {"    Single Point\n", "\n  Ranges used in the Non-bonded calculation:\n", " - touch -+-- near "},
       {"Calculation Summary"}},
      {"OPT MMFF94 NOSYMTRY PRINTLEV=3", 0,
       {"\n Calculation Summary : \n", "Short-Range-Only atom pairs:\n"}, {}},
  };
  for (const Row& row : rows) {
    MmMolPtr mol = buildMolecule({{8, 0, 0, 0}, {1, 1.0, 0, 0}, {1, -0.3, 0.95, 0}}, {{1, 2, 1}, {1, 3, 1}}, nullptr,
                                 row.cons);
    if (row.cons > 0) {
      setMmCons(mol.get(), 1, 2, 0, 0, kConsDistance, 1.0);
      setMmCons(mol.get(), 1, 3, 0, 0, kConsDistance, 1.0);
    }
    ASSERT_EQ(setMmKeys(mol.get(), row.keys), 0);
    checkMmSanity(mol.get());
    CapturedOutput out;
    const JobResult r = runJob(mol.get());
    const std::string text = out.take();
    EXPECT_EQ(r.status, 0) << row.keys << "\n" << text;
    for (const char* s : row.present) EXPECT_NE(text.find(s), std::string::npos) << row.keys << ": " << s << "\n" << text;
    for (const char* s : row.absent) EXPECT_EQ(text.find(s), std::string::npos) << row.keys << ": " << s;
  }
}
