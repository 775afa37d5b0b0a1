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

// Runs the force-field job on small molecules and checks its returned status, energy, method name
// and printed text. A test points ORVA_EXEC at the resources folder of the source tree, builds a
// molecule, applies a keyword string, and hands the record to doFF_ through runJob. The record
// carries state from step to step: keywords fill its options, the job leaves the method name in
// it, and a second job on the same record goes on from the coordinates of the first. Keywords are
// set before checkMmSanity, and a CapturedOutput must exist before the run whose text is wanted.
void useSourceParams() { setenv("ORVA_EXEC", (std::string(OV_SOURCE_DIR) + "/resources").c_str(), 1); }

// Bent water, a little away from its minimum.
MmMolPtr water(const char* keys) {
  // Bond ends are 1-based atom numbers followed by the order, while distance() below takes 0-based
  // indices. The O-H lengths start at 1.0 and sqrt(0.09 + 0.9025) = 0.996, so a minimization
  // toward 0.969 has something to do.
  MmMolPtr mol = buildMolecule({{8, 0, 0, 0}, {1, 1.0, 0, 0}, {1, -0.3, 0.95, 0}}, {{1, 2, 1}, {1, 3, 1}});
  // These are EXPECT checks because a function that returns a value cannot use the ASSERT forms,
  // so a failed setup is reported and the molecule is still returned.
  EXPECT_EQ(setMmKeys(mol.get(), keys), 0) << keys;
  EXPECT_EQ(checkMmSanity(mol.get()), 0);
  return mol;
}

struct JobResult {
  // The -1 starts for status, gnorm and charge keep an output the job never wrote from passing as
  // a success or as a neutral molecule.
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
  // The gradient goes to doFF_ as a bare pointer without a length, so it must hold three values
  // per atom before the call.
  r.g.assign(3 * mol->nAtoms, 0.0);
  // The cycle limit is passed by address; the local copy keeps the record's maxCycles apart from
  // that argument, which matters when the same molecule is run twice.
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
  // The assertion stops here on a failed run, so the geometry checks below never judge coordinates
  // of an unfinished job. The captured text is taken just when the message is needed.
  ASSERT_EQ(r.status, 0) << out.take();
  EXPECT_STREQ(mol->methodName, "MMFF94");
  // MMFF94 water: r0 0.969 A, theta0 103.978 degrees; the minimum is at
  // the reference values (no 1-3 non-bonded term).
  EXPECT_NEAR(distance(mol.get(), 0, 1), 0.969, 2e-3);
  EXPECT_NEAR(distance(mol.get(), 0, 2), 0.969, 2e-3);
  // With both bonds and the angle at their reference values every strain term vanishes, so the
  // energy itself must be close to zero and not merely lower than at the start.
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
  // Unlike in water(), the result is not checked here, so a complaint about the gold atom at this
  // stage does not fail a test; the status of the job is what counts.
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
      {"MM4 (X field, then refused)", false, "OPT MM4INT1 PRINTLEV=1", 5, "X-ForceField", "ERROR: MM4 not implmented\n"},
      {"extensions not allowed", true, "OPT SYBYL NOEXTEND PRINTLEV=1", 5, "Sybyl (with extensions)",
       "..Make sure the bonding is correct.\n..To overide try keywords EXTEND, DEFZERO, or FMISSING\n"
       "..Exiting early\n\n"},
      {"PCGMETHOD", false, "OPT MMFF94 PCGMETHOD=1", 2, "MMFF94", "New PCG alogrithms not yet implemented\n"},
      {"TYPE_ATOMS", false, "TYPE_ATOMS MMFF94", 0, "MMFF94", ""},
      {"Sybyl with extensions", true, "OPT SYBYL EXTEND NOSYMTRY", 0, "Sybyl (with extensions)", ""},
  };
  for (const Row& row : rows) {
    MmMolPtr mol = row.odd ? oddMolecule(row.keys) : water(row.keys);
    // No keyword in this row names a field, so the code is written straight into the options. It
    // has to happen after water() has applied the keywords and before the job reads them.
    if (std::string(row.name) == "unknown code") mol->options.forceField = 56;
    CapturedOutput out;
    const JobResult r = runJob(mol.get());
    const std::string text = out.take();
    EXPECT_EQ(r.status, row.status) << row.name << "\n" << text;
    EXPECT_STREQ(mol->methodName, row.method) << row.name;
    // An empty expected text is found at position 0 in any output, so the rows with "" check the
    // status and the method name alone.
    EXPECT_NE(text.find(row.text), std::string::npos) << row.name << "\n" << text;
    if (std::string(row.name) == "TYPE_ATOMS") {
      EXPECT_EQ(r.cycles, 0);
    }
    if (std::string(row.name) == "Sybyl with extensions") {
      // The flag word is masked before the comparison, so other bits may be set without failing
      // the row.
      EXPECT_EQ(r.flags & kResultSybylExtended, kResultSybylExtended);
    }
  }
}

TEST(ForceFieldJob, ExtensionsRefusedSilentlyAtPrintLevelZero) {
  useSourceParams();
  MmMolPtr mol = oddMolecule("OPT SYBYL NOEXTEND PRINTLEV=0");
  CapturedOutput out;
  EXPECT_EQ(runJob(mol.get()).status, 5);
  // Same molecule and same refusal as the NOEXTEND row of the status map, but at print level 0
  // even the two-dot advice lines must be missing.
  EXPECT_EQ(out.take().find(".."), std::string::npos);
}

TEST(ForceFieldJob, SummaryByPrintLevel) {
  useSourceParams();
  struct Row {
    const char* keys;
    int cons;
    std::vector<const char*> present, absent;
  };
  // The levels build on each other: 1 prints the header, 2 adds the non-bonded ranges, 3 adds the
  // calculation summary. The absent lists pin the level at which a section first appears. The row
  // without OPT must report a single point.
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
      // Both O-H distances are held at 1.0; the two unused atom places are 0. The count of 2 was
      // already given to buildMolecule, and it must match the number printed in the run-type line.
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

namespace {

// Molecules with atoms that fall to generic X types under MMFF94 typing
// (selenium and boron, which no MMFF94 type covers), as RDKit builds them.
struct XTypedMolecule {
  const char* name;
  std::vector<TestAtom> atoms;
  std::vector<TestBond> bonds;
};

std::vector<XTypedMolecule> xTypedMolecules() {
  auto atomsOf = [](std::vector<int> z, std::vector<double> x) {
    std::vector<TestAtom> out;
    // Coordinates are taken three per atom without a length check, so x must hold at least 3 times
    // as many values as z, as with 9 elements and 27 numbers for the selenide.
    for (size_t i = 0; i < z.size(); ++i) out.push_back({z[i], x[3 * i], x[3 * i + 1], x[3 * i + 2]});
    return out;
  };
  return {
      {"dimethyl selenide",
       atomsOf({6, 34, 6, 1, 1, 1, 1, 1, 1},
               {1.3156, 0.4491, 0.2407, -0.0057, 0.6062, -1.1811, -1.3158, -0.4314, -0.1816, 1.5526, -0.6203, 0.4184,
                2.2409, 0.9815, -0.0607, 0.9216, 0.9035, 1.1732, -0.9165, -1.4465, 0.0221, -2.2453, -0.5196, -0.7806,
                -1.5475, 0.0773, 0.7769}),
       {{1, 2, 1}, {2, 3, 1}, {1, 4, 1}, {1, 5, 1}, {1, 6, 1}, {3, 7, 1}, {3, 8, 1}, {3, 9, 1}}},
      {"trimethylborane",
       atomsOf({6, 5, 6, 6, 1, 1, 1, 1, 1, 1, 1, 1, 1},
               {-0.3306, 1.5368, 0.3480, -0.0085, -0.0001, 0.0855, 1.5016, -0.4979, 0.1245, -1.1779, -1.0391, -0.2143,
                0.1863, 2.1567, -0.4133, 0.0301, 1.8215, 1.3579, -1.4224, 1.7243, 0.2871, 2.0890, 0.0426, -0.6460,
                1.5524, -1.5881, -0.0774, 1.9327, -0.2928, 1.1261, -1.0159, -1.4984, -1.2113, -1.1722, -1.8337, 0.5601,
                -2.1646, -0.5318, -0.2054}),
       {{1, 2, 1}, {2, 3, 1}, {2, 4, 1}, {1, 5, 1}, {1, 6, 1}, {1, 7, 1}, {3, 8, 1}, {3, 9, 1}, {3, 10, 1},
        {4, 11, 1}, {4, 12, 1}, {4, 13, 1}}},
  };
}

}  // namespace

TEST(ForceFieldJob, EstimatedParametersAreNamedInTheMethod) {
  // Atoms that no MMFF94 rule fits get generic (X) types with estimated
  // parameters: a run that allows extensions minimizes them and its
  // method says so; one that does not is refused. A fully typed molecule
  // keeps the plain name.
  useSourceParams();
  // The rows below keep pointers into this vector, so it has to outlive them and must not grow
  // once they are made.
  const std::vector<XTypedMolecule> xTyped = xTypedMolecules();
  struct Row {
    const XTypedMolecule* molecule;   // null: water
    const char* keys;
    int status;
    const char* method;
    const char* text;
  };
  // The refused row still expects the name with extensions, so the method name is settled before
  // the job gives up. The row that asks for MMFF and not MMFF94S expects the same name as its
  // neighbours.
  const Row rows[] = {
      {&xTyped[0], "OPT MMFF94S NOSYMTRY PRINTLEV=1", 0, "MMFF94s (with extensions)",
       " Method              :         MMFF94s (with extensions)\n"},
      {&xTyped[1], "OPT MMFF94S NOSYMTRY PRINTLEV=1", 0, "MMFF94s (with extensions)",
       " Method              :         MMFF94s (with extensions)\n"},
      {&xTyped[1], "OPT UNROTATE BUILDER_PARENT PARTIAL CONSTRAIN MMFF SECOND", 0, "MMFF94s (with extensions)", ""},
      {&xTyped[0], "OPT MMFF94S NOEXTEND NOSYMTRY PRINTLEV=1", 5, "MMFF94s (with extensions)", "..Exiting early\n"},
      {nullptr, "OPT MMFF94S NOSYMTRY PRINTLEV=1", 0, "MMFF94s", " Method              :         MMFF94s\n"},
  };
  for (const Row& row : rows) {
    const std::string name = std::string(row.molecule != nullptr ? row.molecule->name : "water") + ", " + row.keys;
    MmMolPtr mol = row.molecule != nullptr ? buildMolecule(row.molecule->atoms, row.molecule->bonds)
                                           : water(row.keys);
    // water() has already applied the keywords and the sanity check, so those steps are done here
    // just for the molecules built from the table.
    if (row.molecule != nullptr) {
      ASSERT_EQ(setMmKeys(mol.get(), row.keys), 0) << name;
      checkMmSanity(mol.get());
    }
    CapturedOutput out;
    const JobResult r = runJob(mol.get());
    const std::string text = out.take();
    EXPECT_EQ(r.status, row.status) << name << "\n" << text;
    EXPECT_STREQ(mol->methodName, row.method) << name;
    EXPECT_NE(text.find(row.text), std::string::npos) << name << "\n" << text;
  }
}
