// The run consistency check, one case per step that can change or refuse
// a run.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <cstring>
#include <string>

#include "mechanics/driver/MmSanity.h"
#include "kx/tests/KXTestSupport.h"
#include "mechanics/driver/tests/MmTestMolecules.h"

namespace {

// A chain of n carbons 1.5 A apart, with the keywords applied after the
// atoms and bonds.
MmMolPtr chain(int n, const char* keywords, int maxCons = 0) {
  std::vector<TestAtom> atoms;
  std::vector<TestBond> bonds;
  // The y coordinate alternates between 0 and 0.1, which keeps three neighbours from lying on one
  // line. Atom i + 1 has x = 1.5 i, so the third atom is at x = 3.0, the value the pin row
  // expects.
  for (int i = 0; i < n; ++i) atoms.push_back({6, 1.5 * i, 0.1 * (i % 2), 0});
  for (int i = 1; i < n; ++i) bonds.push_back({i, i + 1, 1});
  // The null keeps the keywords out of the creation call; they are applied below, when the atoms
  // that FREEZE=2-3 refers to already exist.
  MmMolPtr mol = buildMolecule(atoms, bonds, nullptr, maxCons);
  EXPECT_EQ(setMmKeys(mol.get(), keywords), 0) << keywords;
  return mol;
}

// The run mode is a bit field inside runFlags: the mask isolates it and the shift brings it down
// to a plain number such as 0 or 4.
int modeOf(const MmMolecule& m) { return (m.runFlags & kRunModeMask) >> kRunModeShift; }

}  // namespace

// Each row: atoms, keywords, constraints to add, expected result, the text
// expected in the output (empty: none checked) and a check of the record.
struct SanityRow {
  // Shown by SCOPED_TRACE when a row fails. The leading number is the step of the check that the
  // row exercises.
  const char* name;
  int atoms;
  const char* keywords;
  // Runs after the keywords and before the check. It makes the changes that the row does not
  // express as keywords, such as adding constraints, zeroing a cycle limit or turning an atom into
  // hydrogen.
  std::function<void(MmMolecule*)> prepare;
  int result;
  // Compared with the whole captured text, not searched for in it, so an additional line of output
  // fails the row.
  const char* message;
  // Evaluated on the record after the check, also in rows where the check refuses the run.
  std::function<bool(const MmMolecule&)> check;
};

TEST(MmSanityCheck, Steps) {
  auto none = [](MmMolecule*) {};
  auto any = [](const MmMolecule&) { return true; };
  // Several rows sit on either side of a limit. The symmetry limit is 75 atoms, so a chain of 76
  // is the smallest that exceeds it. A long-range cutoff of 16 is refused in a box of 20, whose
  // half is 10, and accepted in a box of 40, whose half is 20. The tolerance row has 100 atoms:
  // the gradient tolerance is 0.0005 / 2 = 0.00025 and the energy tolerance 100 * 0.0005 * 0.0005
  // / 4 = 6.25e-6.
  const SanityRow rows[] = {
      {"1 type-only drops optimize", 3, "OPT PARTIAL TYPE_ATOMS", none, 0, "",
       [](const MmMolecule& m) { return !(m.runFlags & (kRunOptimize | kRunPartial)); }},
      {"2 OPT with DEFZERO", 3, "OPT DEFZERO", none, 1, "OPT AND DEFZERO keywords cannot be combined\n", any},
      {"2 ... goes on with IGNORE_WARN", 3, "OPT DEFZERO IGNORE_WARN", none, 0,
       "OPT AND DEFZERO keywords cannot be combined\n ...continueing because of IGNORE_WARN keyword\n", any},
      {"3 d0 switch", 3, "MAINTAIND0", none, 0, "", [](const MmMolecule& m) { return (m.runFlags & kRunD0) != 0; }},
      {"4 constraint maximum", 3, "CONSTRAIN",
       [](MmMolecule* m) {
         setMmCons(m, 1, 2, 0, 0, 1, 1.5);
         // The constraint goes in first, while the record still has room for three. Lowering the
         // maximum afterwards leaves one constraint above a maximum of 0, and the check has to
         // raise it to 1.
         m->maxCons = 0;
       },
       0, "",
       [](const MmMolecule& m) { return m.maxCons == 1; }},
      {"5 default force field", 3, "OPT", none, 0, "",
       [](const MmMolecule& m) { return m.options.forceField == 10 && (m.engineFlags & kEngMmff94s) &&
                                        (m.runFlags & kRunExtend); }},
      {"6 symmetry limit", 76, "PRINTLEV=1 SECOND", none, 0,
       "\n     Turning Off Symmetry, Too many atoms (76>75)\n     Override with MAXSYMATOMS=76\n",
       [](const MmMolecule& m) { return (m.runFlags & kRunNoSymmetry) && !(m.runFlags & kRunSecondMin); }},
      {"6+11 stepped mode", 76, "OPT", none, 0, "", [](const MmMolecule& m) { return modeOf(m) == 4; }},
      {"7 freeze range", 5, "OPT PARTIAL FREEZE=2-3", none, 0, "",
       [](const MmMolecule& m) { return m.freeFlags[0] == 1 && m.freeFlags[1] == 0 && m.freeFlags[2] == 0 &&
                                        m.freeFlags[3] == 1 && (m.runFlags & kRunPartial); }},
      {"10 all frozen frees them again", 5, "OPT FREEZE=1-5", none, 0, "",
       [](const MmMolecule& m) { return m.freeFlags[4] == 1 && !(m.runFlags & (kRunOptimize | kRunPartial)); }},
      {"10 none frozen clears partial", 5, "OPT PARTIAL", none, 0, "",
       [](const MmMolecule& m) { return !(m.runFlags & kRunPartial); }},
      {"8 thaw of non-hydrogens", 4, "OPT THAW_NON_HS", [](MmMolecule* m) { m->atomicNumbers[3] = 1; }, 0, "",
       [](const MmMolecule& m) { return m.freeFlags[0] == 0 && m.freeFlags[3] == 1; }},
      {"9 pins", 5, "OPT PINHEAVY=0.5", none, 0, "",
       [](const MmMolecule& m) { return m.nPins == 5 && m.pins[2].x == 3.0 && m.pins[2].radius == 0.5 &&
                                        m.options.pinMode == 1 && (m.runFlags & kRunConstrain); }},
      {"9 illegal pinning mode", 5, "OPT", [](MmMolecule* m) { m->options.pinMode = 100; }, 1,
       "Illegal Pinning Mode [error=1]\n", [](const MmMolecule& m) { return m.options.pinMode == 1; }},
      {"11 cycle limit from the options", 3, "OPT", [](MmMolecule* m) { m->maxCycles = 0; }, 0, "",
       [](const MmMolecule& m) { return m.maxCycles == 25; }},
      {"11 cycle limit 250", 3, "OPT", [](MmMolecule* m) { m->maxCycles = 0; m->options.optCycles = 0; }, 0, "",
       [](const MmMolecule& m) { return m.maxCycles == 250; }},
      {"11 simple mode", 3, "OPT SIMPLE_MIN", none, 0, "", [](const MmMolecule& m) { return modeOf(m) == 0; }},
      {"11 NOE constraints removed", 4, "OPT CONSTRAIN NOSYMTRY",
       [](MmMolecule* m) {
         // The three constraints differ in their second atom, so the survivor can be recognised.
         // Those of type 6 and 7 are dropped and the one of type 1 must move to index 0, where its
         // atom2 reads 3.
         setMmCons(m, 1, 2, 0, 0, 6, 3.0);
         setMmCons(m, 1, 3, 0, 0, 1, 3.0);
         setMmCons(m, 1, 4, 0, 0, 7, 3.0);
       },
       0, "", [](const MmMolecule& m) { return m.nCons == 1 && m.cons[0].atom2 == 3; }},
      {"11 NOE constraints honoured", 4, "OPT CONSTRAIN HONOR_NOES NOSYMTRY",
       [](MmMolecule* m) { setMmCons(m, 1, 2, 0, 0, 6, 3.0); }, 0, "",
       [](const MmMolecule& m) { return m.nCons == 1; }},
      {"11 constraints with none given", 3, "OPT CONSTRAIN", none, 0, "",
       [](const MmMolecule& m) { return !(m.runFlags & kRunConstrain); }},
      {"11 symmetry with constraints", 3, "OPT CONSTRAIN PRINTLEV=1",
       [](MmMolecule* m) { setMmCons(m, 1, 2, 0, 0, 1, 1.5); }, 0,
       "\n     Turning Off Symmetry, Can't use with partial minimization\n",
       [](const MmMolecule& m) { return (m.runFlags & kRunNoSymmetry) && m.nCons == 1; }},
      {"11 thaw", 4, "OPT THAW=1 NOSYMTRY",
       [](MmMolecule* m) {
         // One constraint over four atoms and one over three, with 0 filling the unused atom
         // place. Both are present so that the constraint flag has a reason to stay set beside the
         // thaw.
         setMmCons(m, 1, 2, 3, 4, 0, 60.0);
         setMmCons(m, 1, 2, 3, 0, 0, 100.0);
       },
       0, "", [](const MmMolecule& m) { return m.thawDrop == 1 && (m.runFlags & kRunConstrain); }},
      {"12 single point", 3, "CONSTRAIN",
       [](MmMolecule* m) { setMmCons(m, 1, 2, 0, 0, 1, 1.5); m->maxCycles = 7; }, 0, "",
       [](const MmMolecule& m) { return m.nCons == 0 && m.maxCycles == 0 && modeOf(m) == 0; }},
      {"12 Hessian check keeps constraints", 3, "CONSTRAIN CHECK_HESS",
       [](MmMolecule* m) { setMmCons(m, 1, 2, 0, 0, 1, 1.5); }, 0,
       "WARNING: Energy reported includes constraint energy.\n         For debugging (CHECK_HESS) purposes only.\n",
       [](const MmMolecule& m) { return m.nCons == 1; }},
      {"13 multipoles need a 1/r field", 3, "OPT FARMPM", none, 0,
       "WARNING! 6-12 1/r force-field must be used with the\n         multipole method of nonbonded terms.\n"
       "         Turning MMFF94_UB on. (MMFF94 with unbuffered non-bonded\n",
       [](const MmMolecule& m) { return m.options.forceField == 11 && !(m.runFlags & kRunSetupBit); }},
      {"13 grid cut-offs", 3, "OPT MMFFUB FARMPM FARELECT=8", none, 1,
       "WARNING! Using grid methods the VdW cuttof must\n         be less than elecrostatic cutoff region.\n"
       "         9.50000000 is not less than 8.00000000\n\n",
       [](const MmMolecule& m) { return (m.runFlags & kRunSetupBit) != 0; }},
      {"14 no box", 3, "OPT SOFTWALL", none, 1, "ERROR: no BOX info found\n", any},
      {"14 box too small", 3, "OPT PBC CUBE=20 FARELECT2=16", none, 1,
       "ERROR:  When using PBC the long range cutoff (16.000000) must\n        be less than 1/2 the box width (20.000000)\n",
       any},
      {"14 box large enough", 3, "OPT PBC CUBE=40 FARELECT2=16", none, 0, "", any},
      {"14 no charge cut-off", 3, "OPT PBC CUBE=20", none, 0, "", any},
      {"16 dynamics turns symmetry off", 3, "DYNAMICS", none, 0, "",
       [](const MmMolecule& m) { return (m.runFlags & kRunNoSymmetry) != 0; }},
      {"17 set-up bit outside plain optimizations", 3, "OPT FREQ", none, 0, "",
       [](const MmMolecule& m) { return (m.runFlags & kRunSetupBit) != 0; }},
      {"17 ... not in a plain optimization", 3, "OPT", none, 0, "",
       [](const MmMolecule& m) { return !(m.runFlags & kRunSetupBit); }},
      {"18 checkpoints", 3, "OPT OPTCYCLE=100 CHECKPOINT=10 TRACK_NB_FROZEN_E", none, 0, "",
       [](const MmMolecule& m) { return m.maxCheckpoints == 10 && m.checkpointFrames != nullptr &&
                                        m.checkpointRecords != nullptr; }},
      {"18 at least two checkpoints", 3, "OPT CHECKPOINT=100", none, 0, "",
       [](const MmMolecule& m) { return m.maxCheckpoints == 2 && m.checkpointRecords == nullptr; }},
      {"19 MM4 drops thaw and constraints", 4, "OPT MM4EXT THAW NOSYMTRY",
       [](MmMolecule* m) { setMmCons(m, 1, 2, 0, 0, 1, 1.5); }, 0,
       "DEBUG: Thaw not available for MM4_EXT\nDEBUG: no constrainted available for MM4_EXT\n",
       [](const MmMolecule& m) { return modeOf(m) == 0 && m.nCons == 0; }},
      {"20 run print level", 3, "PRINTLEV=2", none, 0, "", [](const MmMolecule& m) { return m.runPrintLevel == 2; }},
      {"21 tolerances", 100, "OPT", none, 0, "",
       [](const MmMolecule& m) { return m.options.gradientTol == 0.00025 &&
                                        m.options.energyTol == 100 * 0.0005 * 0.0005 / 4; }},
  };
  for (const SanityRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Created anew for each row and before the molecule, so text printed while the keywords are
    // read is captured as well.
    CapturedOutput out;
    // Room for three constraints, the largest number that a row adds.
    MmMolPtr mol = chain(row.atoms, row.keywords, 3);
    row.prepare(mol.get());
    // Throws away what the keywords and the preparation printed; the comparison below then sees
    // only the text of the check.
    out.take();
    EXPECT_EQ(checkMmSanity(mol.get()), row.result);
    const std::string text = out.take();
    // An empty message means that the output is not compared, not that the check must be silent.
    if (row.message[0] != '\0') {
      EXPECT_EQ(text, row.message);
    }
    EXPECT_TRUE(row.check(*mol));
  }
}

TEST(MmSanityCheck, DummyAtoms) {
  // Atom 2 is the dummy; the others are its partners.
  struct Row {
    const char* name;
    std::vector<TestAtom> atoms;
    std::vector<TestBond> bonds;
    // The expected atomic number follows the bonding of the dummy: a single bond to carbon gives
    // hydrogen (1), a double bond oxygen (8) and a triple bond nitrogen (7). A single bond to
    // iodine gives chlorine (17) instead, so the partner's element counts too.
    int element;  // after the check (0: kept as dummy)
  } rows[] = {
      {"single bond to carbon", {{6, 0, 0, 0}, {0, 1, 0, 0}}, {{1, 2, 1}}, 1},
      {"single bond to iodine", {{53, 0, 0, 0}, {0, 1, 0, 0}}, {{1, 2, 1}}, 17},
      {"double bond", {{6, 0, 0, 0}, {0, 1, 0, 0}}, {{1, 2, 2}}, 8},
      {"triple bond", {{6, 0, 0, 0}, {0, 1, 0, 0}}, {{1, 2, 3}}, 7},
      {"quadruple bond", {{6, 0, 0, 0}, {0, 1, 0, 0}}, {{1, 2, 4}}, 82},
      {"no bonds", {{6, 0, 0, 0}, {0, 1, 0, 0}}, {}, 18},
      {"four bonds", {{6, 0, 0, 0}, {0, 1, 0, 0}, {6, 2, 0, 0}, {6, 3, 0, 0}, {6, 4, 0, 0}},
       {{1, 2, 1}, {2, 3, 1}, {2, 4, 1}, {2, 5, 1}}, 40},
      {"ligand point", {{6, 0, 0, 0}, {0, 1, 0, 0}, {6, 2, 0, 0}, {6, 3, 0, 0}},
       {{1, 2, 1}, {2, 3, 0}, {2, 4, 0}}, 0},
      {"lone pair", {{7, 0, 0, 0}, {0, 1, 0, 0}}, {{1, 2, -100}}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Here the keywords go in when the record is created, before it has atoms, unlike in chain.
    MmMolPtr mol = buildMolecule(row.atoms, row.bonds, "NOSYMTRY MMFF");
    CapturedOutput out;
    EXPECT_EQ(checkMmSanity(mol.get()), 0);
    // Atom numbers start at 1 but the arrays at 0, so index 1 is the dummy, atom 2.
    EXPECT_EQ(mol->atomicNumbers[1], row.element);
    if (row.element != 0) {
      // The replacement must leave the original 0 in the saved numbers, so the record still tells
      // that this atom was a dummy. Rows that keep the dummy have no replacement to check.
      EXPECT_EQ(mol->savedAtomicNumbers[1], 0);
    }
  }
}

TEST(MmSanityCheck, DummyAtomsWithoutExtensionsAreRefused) {
  MmMolPtr mol = buildMolecule({{6, 0, 0, 0}, {0, 1, 0, 0}, {0, 2, 0, 0}}, {{1, 2, 1}}, "MMFF PURE");
  // Labels lie in one flat array with labelWidth characters for each atom, so this offset is the
  // label of atom 3. Emptying it selects the message form without a quoted name.
  std::strcpy(mol->labels + 2 * mol->labelWidth, "");
  CapturedOutput out;
  EXPECT_EQ(checkMmSanity(mol.get()), 1);
  // Both dummies are reported, so the check goes on after the first refused atom. Atom 2 shows the
  // form with a label and atom 3 the one without.
  EXPECT_EQ(out.take(), " Error: Dummy Atom 'Du2' (2) not allowed\n Error: Dummy Atom (3) not allowed\n");
}

TEST(MmSanityCheck, RunsTwiceWithoutChangingTheResult) {
  // Combines settings that the check turns into other record data: frozen atoms with the partial
  // flag, and a pin list built from the heavy atoms.
  MmMolPtr mol = chain(5, "OPT PARTIAL FREEZE=2-3 PINHEAVY");
  EXPECT_EQ(checkMmSanity(mol.get()), 0);
  // The reference is taken after the first check, since that one may change the flags. Only the
  // second check has to leave them alone.
  const int run = mol->runFlags;
  const int pins = mol->nPins;
  EXPECT_EQ(checkMmSanity(mol.get()), 0);
  EXPECT_EQ(mol->runFlags, run);
  // A second check that added pins to the existing list instead of building it again would raise
  // this count.
  EXPECT_EQ(mol->nPins, pins);
}
