// Keyword lines of a mechanics run: flags, values, ranges, errors and the
// scanner's special tokens.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/MmOptions.h"
#include "kx/KXStart.h"
#include "kx/tests/KXTestSupport.h"
#include "property/auxil/CLogPHooks.h"

namespace {

// Lets unique_ptr release the molecule through freeMmMolecule instead of delete, so it is freed on
// each way out of a test, including the early return that a failing ASSERT makes.
struct MolDeleter {
  void operator()(MmMolecule* m) const { freeMmMolecule(m); }
};
using MolPtr = std::unique_ptr<MmMolecule, MolDeleter>;

// Creates a molecule with room for the given number of atoms and no creation keywords (the null
// third argument). The status starts at -1, so the check passes when creation has written 0.
// EXPECT does not leave the function, so the pointer is returned even when the status is wrong.
MolPtr makeMol(int atoms = 20) {
  int status = -1;
  MolPtr mol(createMmMolecule(atoms, 0, nullptr, &status));
  EXPECT_EQ(status, 0);
  return mol;
}

// The run mode is a small number packed into runFlags. Masking before shifting keeps the
// neighbouring flag bits out of it, so the result can be compared with plain numbers such as the 7
// expected for SIMPLE_MIN.
int mode(const MmMolecule* m) { return (m->runFlags & kRunModeMask) >> kRunModeShift; }

}  // namespace

// Pins the state other tests start from. Several expected values further down hold only with these
// defaults, for instance the 0.10 buffer in the NEAR limit and the 25 cycles that SIM_TIME leaves
// alone.
TEST(MmKeywords, DefaultsAfterCreation) {
  MolPtr mol = makeMol();
  const MmOptions& o = mol->options;
  EXPECT_EQ(o.optCycles, 25);
  EXPECT_DOUBLE_EQ(o.distanceTol, 0.0005);
  EXPECT_EQ(o.shakeMode, 0);            // init_FF overrides the block default
  EXPECT_DOUBLE_EQ(o.reserved1, 0.005);
  // A fraction, not a percentage: the BUFFER keyword takes percent, and BUFFER=5 ends up here as
  // 0.05.
  EXPECT_DOUBLE_EQ(mol->NbRanges[kNbBuffer], 0.10);
  EXPECT_DOUBLE_EQ(mol->temperature, 298.15);
  EXPECT_EQ(mol->randomSeed, -1);
  // DEFUNITS=KJ is applied at creation.
  EXPECT_EQ(mol->engineFlags & kEngUnitsMask, 0x10000000);
  // The DEFUNITS=KJ line applied at creation counts as a key line, so a new molecule starts at 1.
  // It also opens keyHistory, which the history tests rely on.
  EXPECT_EQ(mol->nKeyLines, 1);
}

// Sends several words in one call and compares the whole result, to show that they do not disturb
// each other.
TEST(MmKeywords, InteractiveDefaultLine) {
  MolPtr mol = makeMol();
  CapturedOutput out;
  EXPECT_EQ(setMmKeys(mol.get(), "OPT UNROTATE BUILDER_PARENT PARTIAL CONSTRAIN MMFF SECOND"), 0);
  // One bit for each word of the line, in the order UNROTATE, MMFF, BUILDER_PARENT, PARTIAL,
  // CONSTRAIN, OPT, SECOND; together 0x10806A08. The comparison takes runFlags without a mask, so
  // one stray bit from any word fails the test.
  const int expected = 0x10000000 | 0x800000 | 0x4000 | 0x2000 | 0x800 | 0x200 | 0x8;
  EXPECT_EQ(mol->runFlags, expected);
  EXPECT_EQ(mol->options.forceField, 10);
  // Plain MMFF turns this flag on together with force field 10.
  EXPECT_NE(mol->engineFlags & kEngMmff94s, 0);
  EXPECT_DOUBLE_EQ(mol->NbRanges[kNbNear], 8.5);
  EXPECT_EQ(out.take(), "");
}

// Keywords that only set or clear flag bits: line, bits of runFlags set
// and cleared, bits of engineFlags set and cleared, mode (-1: unchanged).
struct FlagRow {
  // The whole line goes to one setMmKeys call, so a row with two words shows how the later word
  // acts on what the earlier one set. "OPT SOPT", for example, needs OPT first to have a bit to
  // clear.
  const char* line;
  // Bits named in neither mask are not looked at. A bit that a word is meant to leave alone must
  // be listed in a clear mask to be guarded.
  int runSet, runClear, engSet, engClear, mode;
};

// Order within a line matters in many rows. CUBE=20 alone selects the 0x20000 wall bit, but after
// PBC it keeps the 0x10000 bit and leaves the wall bit clear. BUILDER_PARENT clears the three
// print level bits even if PRINTLEV=2 came just before.
TEST(MmKeywords, FlagKeywords) {
  // The low three bits of runFlags hold the print level: PRINTLEV=5 gives binary 101, so 1 and 4
  // are set, 2 is clear, and 0x8000 is added as PRINTCOORDS does. DEFUNITS rows start from the
  // 0x10000000 set at creation: AU moves to 0x20000000, while KCAL and an unknown unit leave both
  // bits clear. FARMPM stores its number in units of 0x100: 1 gives 0x100, 5 gives 0x500, and no
  // value acts as 2. The last row has empty masks and shows just that its words are accepted.
  const FlagRow rows[] = {
      {"BUILDER_PARENT", 0x4000, 0x7, 0, 0, -1},
      {"PRINTLEV=2 BUILDER_PARENT", 0x4000, 0x7, 0, 0, -1},
      {"BUILDER_PARENT NOT_INTERACTIVE", 0, 0x4000, 0, 0, -1},
      {"NO_ARCHIVE", 0x80000, 0, 0, 0, -1},
      {"OPT SOPT", 0, 0x200, 0, 0, -1},
      {"OPT NOOPT", 0, 0x200, 0, 0, -1},
      {"CONSTRAIN PARTIAL NOCONSTRAINTS", 0, 0x2800, 0, 0, -1},
      {"HONOR_NOES", 0, 0, 0x2000000, 0, -1},
      {"USEFROZEN", 0x2000, 0, 0, 0, -1},
      {"FREEZE", 0x2000, 0, 0, 0, -1},
      {"OPT CHECK_HESS", 0x1000010, 0x200, 0, 0, -1},
      {"SECOND", 0x8, 0, 0, 0, -1},
      {"NOSYMTRY", 0x10, 0, 0, 0, -1},
      {"NOMOVE", 0x10, 0, 0, 0, -1},
      {"MIN2SYM", 0x18, 0, 0, 0, -1},
      {"THAW", 0x800, 0, 0, 0, 2},
      {"STEPPED_MIN THAW_NON_HS", 0x2000, 0, 0, 0, 6},
      {"STEPPED_MIN", 0, 0, 0, 0, 4},
      {"SIMPLE_MIN", 0, 0, 0, 0, 7},
      {"NOHUGEHESS", 0, 0, 0, 0, 5},
      {"TSOPT=0.3", 0x200, 0, 0, 0, 1},
      {"UNROTATE", 0x10000000, 0, 0, 0, -1},
      {"MMFF94", 0x800000, 0, 0, 0x4000, -1},
      {"MMFF MERCK", 0x800000, 0, 0, 0x4000, -1},
      {"MMFF94S", 0x800000, 0, 0x4000, 0, -1},
      {"MMFF_CN_TORSION_FIX", 0, 0, 0x1000, 0, -1},
      {"MMFF PURE", 0, 0x800000, 0, 0, -1},
      {"NOEXTEND USE_X", 0x800000, 0, 0, 0, -1},
      {"FMISSING DEFZERO", 0x1400, 0, 0, 0, -1},
      {"FREQ_APPROX", 0x2000000, 0, 0, 0, -1},
      {"FREQ_ANALYTIC", 0x3000000, 0, 0, 0, -1},
      {"NUMERICALFREQ", 0x1000000, 0, 0, 0, -1},
      {"NO_NEG_HESS", 0, 0, 0x1000000, 0, -1},
      {"TRACK_NB_FROZEN_E", 0x202000, 0, 0, 0, -1},
      {"ISOMERCHECK", 0x20, 0, 0, 0, -1},
      {"ISOMERCHECK NOISOMERCHECK", 0, 0x20, 0, 0, -1},
      {"ALIGNPHARM", 0, 0, 0x8000000, 0, -1},
      {"TEST_CLOGP", 0, 0, 0x800000, 0, -1},
      {"LOGP=MMFF94", 0, 0, 0x800000, 0, -1},
      {"LOGP=OTHER", 0, 0, 0, 0x800000, -1},
      {"PRINTCOORDS", 0x8000, 0, 0, 0, -1},
      {"PRINTCOORDS NOPRINTCOORDS", 0, 0x8000, 0, 0, -1},
      {"TYPE_ATOMS", 0x8000, 0, 0x4000000, 0, -1},
      {"PRINTCOORDS NOCOORDS", 0, 0x8000, 0, 0, -1},
      {"SMIRC", 0x40000000, 0, 0, 0, -1},
      {"NOBADKEYWORDS", 0x20000000, 0, 0, 0, -1},
      {"NOBADKEYWORDS FLAGBADKEYWORDS", 0, 0x20000000, 0, 0, -1},
      {"KEEPVERBOSE", 0, 0, 0x10, 0, -1},
      {"KEEPVERBOSE DELETEVERBOSE", 0, 0, 0, 0x10, -1},
      {"PRINTLEV=NORMAL", 1, 6, 0, 0, -1},
      {"PRINTLEV=VERBOSE", 3, 4, 0, 0, -1},
      {"PRINTLEV=3 PRINTLEV=TERSE", 0, 7, 0, 0, -1},
      {"PRINTLEV=3 PRINTLEV=OFF", 0, 7, 0, 0, -1},
      {"PRINTLEV=5", 0x8005, 2, 0, 0, -1},
      {"DEFUNITS=KCAL", 0, 0, 0, 0x30000000, -1},
      {"DEFUNITS=AU", 0, 0, 0x20000000, 0x10000000, -1},
      {"DEFUNITS=HARTREE", 0, 0, 0x20000000, 0x10000000, -1},
      {"DEFUNITS=PARSEC", 0, 0, 0, 0x30000000, -1},
      {"DUMP_XTRA", 0, 0, 0x2000, 0, -1},
      {"ADD_H1 ADD_H2", 0, 0, 0x300000, 0, -1},
      {"NO_PROPARC", 0, 0x80, 0, 0, -1},
      {"DO_PROPARC", 0x80, 0, 0, 0, -1},
      {"DOPROPARC", 0x80, 0, 0, 0, -1},
      {"ONLYPROPIN", 0x8000080, 0, 0, 0, -1},
      {"OPT DO_DYNAMICS", 0, 0x200, 0x8, 0, -1},
      {"OPT DYNAMICS", 0, 0x200, 0x8, 0, -1},
      {"PBC", 0, 0, 0x10000, 0x20000, -1},
      {"BOXPBC VAC", 0, 0, 0, 0x30000, -1},
      {"SOFTWALL", 0, 0, 0x20000, 0x10000, -1},
      {"CUBE=20", 0, 0, 0x20000, 0x10000, -1},
      {"PBC CUBE=20", 0, 0, 0x10000, 0x20000, -1},
      {"NEW_VELOCITIES", 0x100000, 0, 0, 0, -1},
      {"EXTERNAL_FIELD=GRAVITY EXTERNAL_FIELD=NONE", 0, 0, 0, 0x40000, -1},
      {"USE_MASA_NB", 0, 0, 0x400000, 0, -1},
      {"USE_MASA_NB USE_SORTED_NB", 0, 0, 0, 0x400000, -1},
      {"NO_TERM_ZMAT", 0x4000000, 0, 0, 0, -1},
      {"NO_TERM_ZMAT TERM_ZMAT", 0, 0x4000000, 0, 0, -1},
      {"FARMPM", 0, 0, 0x200, 0x500, -1},
      {"FARMPM=1", 0, 0, 0x100, 0x600, -1},
      {"FARMPM=5", 0, 0, 0x500, 0x200, -1},
      {"IGNORE_WARNINGS", 0, 0, 0x80, 0, -1},
      {"DUMPINPUT READX ORVANTA GAS RERUN=2 PRESS_INT=4", 0, 0, 0, 0, -1},
  };
  // A new molecule and a new capture for each row keep flags and text of one row from reaching the
  // next. SCOPED_TRACE names the keyword line in a failure, since the checks below have the same
  // source line for the whole table.
  for (const FlagRow& row : rows) {
    SCOPED_TRACE(row.line);
    MolPtr mol = makeMol();
    CapturedOutput out;
    // The streamed text is evaluated when the check fails, so the message the scan printed appears
    // next to the wrong status.
    EXPECT_EQ(setMmKeys(mol.get(), row.line), 0) << out.take();
    // Masking with runSet and comparing with runSet demands the full set of bits; a test for
    // nonzero would pass with one of several. For the clear masks the same expression must give 0.
    EXPECT_EQ(mol->runFlags & row.runSet, row.runSet);
    EXPECT_EQ(mol->runFlags & row.runClear, 0);
    EXPECT_EQ(mol->engineFlags & row.engSet, row.engSet);
    EXPECT_EQ(mol->engineFlags & row.engClear, 0);
    // Rows with -1 make no statement about the mode, as 0 is a possible value of the field and
    // could not serve as the marker.
    if (row.mode >= 0) {
      EXPECT_EQ(mode(mol.get()), row.mode);
    }
  }
}

// Keywords with values: line and a check of what they set.
struct ValueRow {
  // Read from left to right in one call, as in the flag table, so a later word may override an
  // earlier one.
  const char* line;
  // Gets the molecule rather than its options, because keywords also store values in the molecule
  // itself, such as maxCycles, box and multiStep, and in NbRanges.
  std::function<bool(const MmMolecule&)> check;
};

// Each row's line is accepted and sets what its check asks.
template <size_t N>
void expectEveryRowApplies(const ValueRow (&rows)[N]) {
  // The array is taken by reference so that its length is deduced; adding a row to a table needs
  // no count to be changed.
  for (const ValueRow& row : rows) {
    SCOPED_TRACE(row.line);
    MolPtr mol = makeMol();
    CapturedOutput out;
    EXPECT_EQ(setMmKeys(mol.get(), row.line), 0) << out.take();
    // Runs even if the status was wrong, because EXPECT goes on. A row can therefore report both a
    // refused line and a missing value.
    EXPECT_TRUE(row.check(*mol));
  }
}

// The checks compare doubles with ==, so a number in a line must be converted to the same double
// as the literal in the check. Keep this in mind when adding a value that the keyword scales.
TEST(MmKeywords, ValueKeywords) {
  // Several values are derived. TIME_STEP=2 is divided by 1000 and gives dynStep 0.002, while
  // DYN_STEP is stored unchanged. With DYNAMICS, SIM_TIME=10 at a step of 0.5 is 20 steps, and
  // maxCycles becomes 22; without DYNAMICS, SIM_TIME leaves optCycles at 25. FARELECT2=20 starts
  // the switching region at 16, but FARELECT2=12 starts it at 10.5, not at four fifths of 12. The
  // rows with # cover the scanner: #@B1 skips forward to ##B1, and a tag that is not found drops
  // the rest of the line.
  const ValueRow rows[] = {
      {"FREEZE=5", [](const MmMolecule& m) { return m.options.freezeFirst == 1 && m.options.freezeLast == 5 &&
                                                    (m.runFlags & kRunPartial); }},
      {"FREEZE=3-7", [](const MmMolecule& m) { return m.options.freezeFirst == 3 && m.options.freezeLast == 7; }},
      {"FREEZE=0x3~0x7", [](const MmMolecule& m) { return m.options.freezeFirst == 3 && m.options.freezeLast == 7; }},
      // Numbers in C notation: a leading 0 is octal.
      {"FREEZE=010", [](const MmMolecule& m) { return m.options.freezeFirst == 1 && m.options.freezeLast == 8; }},
      {"USEONLY=2-4", [](const MmMolecule& m) { return m.options.useOnlyFirst == 2 && m.options.useOnlyLast == 4; }},
      {"PINHEAVY", [](const MmMolecule& m) { return m.options.pinMode == 2 && m.options.pinRadius == 0.02 &&
                                                    (m.runFlags & kRunConstrain); }},
      {"PINHEAVY=0.5", [](const MmMolecule& m) { return m.options.pinRadius == 0.5; }},
      {"CHECK_HESS", [](const MmMolecule& m) { return m.options.hessCheck == 2; }},
      {"CHECK_HESS=5", [](const MmMolecule& m) { return m.options.hessCheck == 5; }},
      {"NUM_GRAD_STEP=0.01", [](const MmMolecule& m) { return m.options.hessCheck == 99 &&
                                                              m.options.numGradStep == 0.01 &&
                                                              (m.runFlags & kRunNoSymmetry); }},
      {"CHECK_HESS=3 NUM_GRAD_STEP=0.01", [](const MmMolecule& m) { return m.options.hessCheck == 3; }},
      {"THAW=4", [](const MmMolecule& m) { return m.options.thawCount == 4; }},
      {"PCGMETHOD=3", [](const MmMolecule& m) { return m.options.pcgMethod == 3; }},
      {"MMFFAQ", [](const MmMolecule& m) { return m.options.forceField == 10 && m.options.postSolvent == 2; }},
      {"MMFFUB", [](const MmMolecule& m) { return m.options.forceField == 11 && (m.engineFlags & kEngMmff94s); }},
      {"MM4EXT", [](const MmMolecule& m) { return m.options.forceField == 128 && !(m.runFlags & kRunExtend); }},
      {"MM4INT1", [](const MmMolecule& m) { return m.options.forceField == 129; }},
      {"MM4INT3", [](const MmMolecule& m) { return m.options.forceField == 131; }},
      {"MM4", [](const MmMolecule& m) { return m.options.forceField == 130; }},
      {"SYBYL", [](const MmMolecule& m) { return m.options.forceField == 20; }},
      {"SBYLX", [](const MmMolecule& m) { return m.options.forceField == 20; }},
      {"XONLY", [](const MmMolecule& m) { return m.options.forceField == 1; }},
      {"CHARMM", [](const MmMolecule& m) { return m.options.forceField == 40 && (m.runFlags & kRunExtend); }},
      {"AMBER", [](const MmMolecule& m) { return m.options.forceField == 52 && (m.engineFlags & kEngMmff94s) &&
                                                 !(m.runFlags & kRunExtend) && m.options.amberVariant[0] == 0; }},
      {"AMBER99=xyz", [](const MmMolecule& m) { return m.options.forceField == 52 &&
                                                       std::string(m.options.amberVariant) == "xyz"; }},
      {"AMBER98", [](const MmMolecule& m) { return m.options.forceField == 50 && !(m.engineFlags & kEngMmff94s); }},
      {"AMBER99=abcdefghijklmnop", [](const MmMolecule& m) {
         // Sixteen characters are given and eleven kept: a longer variant name is cut, not
         // refused.
         return std::string(m.options.amberVariant) == "abcdefghijk"; }},
      {"MAINTAIND0", [](const MmMolecule& m) { return m.options.maintainD0 == 1; }},
      {"MAINTAIND0 FREED0", [](const MmMolecule& m) { return m.options.maintainD0 == 0; }},
      {"ALIGNPHARM=3", [](const MmMolecule& m) { return m.options.alignFeatures == 3; }},
      {"CHECKPOINT=5 MAX_CHECKPOINTS=7", [](const MmMolecule& m) { return m.checkpointEvery == 5 &&
                                                                          m.maxCheckpoints == 7; }},
      {"PRINT=4", [](const MmMolecule& m) { return m.options.printEvery == 4; }},
      {"VDW=6 VDW2=8", [](const MmMolecule& m) { return m.NbRanges[kNbVdwStart] == 6 && m.NbRanges[kNbVdwCut] == 8; }},
      {"CUT_OFF=2", [](const MmMolecule& m) { return m.options.vdwStart == 7.0 && m.options.vdwCut == 9.5; }},
      {"CUT_OFF=10", [](const MmMolecule& m) { return m.NbRanges[kNbVdwStart] == 8 && m.NbRanges[kNbVdwCut] == 10; }},
      {"TOUCH=1.0 NEAR=9 FAR=14 BUFFER=5", [](const MmMolecule& m) {
         // BUFFER is the one value here kept in two forms: 5 percent as typed in options, and the
         // fraction 0.05 in NbRanges, where the range rules use it.
         return m.NbRanges[kNbTouch] == 1.0 && m.NbRanges[kNbNear] == 9 && m.NbRanges[kNbFar] == 14 &&
                m.NbRanges[kNbBuffer] == 0.05 && m.options.buffer == 5; }},
      {"LONGVDW", [](const MmMolecule& m) { return m.options.vdwStart == 50 && m.options.vdwCut == 80 &&
                                                   m.options.nearRadius == 15 && m.options.farRadius == 100; }},
      {"KEEPFARELECT", [](const MmMolecule& m) { return m.options.elecStart == 2e34 && m.options.elecCut == 4e36; }},
      {"FARELECT", [](const MmMolecule& m) { return m.options.elecStart == 7.0 && m.options.elecCut == 9.5; }},
      {"FARELECT=10", [](const MmMolecule& m) { return m.options.elecStart == 10 && m.options.elecCut == 14; }},
      {"FARELECT2=20", [](const MmMolecule& m) { return m.NbRanges[kNbElecStart] == 16 &&
                                                        m.NbRanges[kNbElecCut] == 20; }},
      {"FARELECT2=12", [](const MmMolecule& m) { return m.options.elecStart == 10.5 && m.options.elecCut == 12; }},
      {"OPTCYCLE=100", [](const MmMolecule& m) { return m.options.optCycles == 100 && m.maxCycles == 100; }},
      {"OPT GEOMETRYCYCLE=0", [](const MmMolecule& m) { return m.options.optCycles == 0 &&
                                                               !(m.runFlags & kRunOptimize); }},
      {"TOLE=1e-6 TOLG=2e-4 TOLB=3e-3 TOLSYM=0.01", [](const MmMolecule& m) {
         // Each tolerance has its own field, so four different values in one line show that none
         // lands in the wrong place.
         return m.options.energyTol == 1e-6 && m.options.gradientTol == 2e-4 && m.options.distanceTol == 3e-3 &&
                m.options.symmetryTol == 0.01; }},
      {"GRADIENTOL=1 DISTANCETOL=2 STOLERANCE=3", [](const MmMolecule& m) {
         // The long spellings must reach the same fields as TOLG, TOLB and TOLSYM in the row
         // above.
         return m.options.gradientTol == 1 && m.options.distanceTol == 2 && m.options.symmetryTol == 3; }},
      {"TOLE=1 TOLG=2 TOLB=3 UPTOL=10", [](const MmMolecule& m) {
         // UPTOL multiplies the energy, gradient and distance tolerances already set: 1, 2 and 3
         // become 10, 20 and 30. It stands last so that the factor meets the values typed before
         // it.
         return m.options.energyTol == 10 && m.options.gradientTol == 20 && m.options.distanceTol == 30; }},
      {"INITIALE=-5.5", [](const MmMolecule& m) { return m.options.initialEnergy == -5.5; }},
      {"MAXSYMATOMS=200 AROMOOPSUM=3", [](const MmMolecule& m) { return m.options.maxSymAtoms == 200 &&
                                                                        m.options.aromOopSum == 3; }},
      {"FFHINT=\"C.ar\"", [](const MmMolecule& m) { return m.nHints == 1 && std::string(m.hints[0]) == "C.ar"; }},
      {"TSOPT=0.25", [](const MmMolecule& m) { return m.options.tsMix == 0.25; }},
      {"RAND_SEED=42", [](const MmMolecule& m) { return m.randomSeed == 42; }},
      {"ISEED=7", [](const MmMolecule& m) { return m.randomSeed == 7; }},
      {"REFRESH_TIME=2 REFRESH_TIME", [](const MmMolecule& m) { return m.options.refreshTime == 0.25; }},
      {"SAVETEMP=3", [](const MmMolecule& m) { return m.options.refreshTime == 3.0; }},
      {"DYN_STEP=0.002", [](const MmMolecule& m) { return m.options.dynStep == 0.002; }},
      {"TIME_STEP=2", [](const MmMolecule& m) { return m.options.dynStep == 0.002; }},
      {"DYNAMICS DYN_STEP=0.5 SIM_TIME=10", [](const MmMolecule& m) { return m.maxCycles == 22; }},
      {"SIM_TIME=1", [](const MmMolecule& m) { return m.options.optCycles == 25; }},
      {"DYN_TEMP=310 PRESSURE=2", [](const MmMolecule& m) { return m.options.dynTemp == 310 &&
                                                                   m.options.pressure == 2; }},
      {"TEMP_INIT=200", [](const MmMolecule& m) { return m.options.dynTemp == 200; }},
      {"MULTISTEP=3,4", [](const MmMolecule& m) { return m.multiStep[0] == 3 && m.multiStep[1] == 4; }},
      {"WALL_SIGMA=0.2 WALL_EPS=0.5", [](const MmMolecule& m) { return m.options.wallSigma == 0.2 &&
                                                                       m.options.wallEps == 0.5; }},
      {"CUBE=20", [](const MmMolecule& m) { return m.box[0] == 20 && m.box[1] == 20 && m.box[2] == 20; }},
      {"BOX_XYZ=10,20,30", [](const MmMolecule& m) { return m.box[0] == 10 && m.box[1] == 20 && m.box[2] == 30; }},
      {"NVT", [](const MmMolecule& m) { return m.options.ensemble == 1 && m.options.integrator == -1; }},
      {"NVT2", [](const MmMolecule& m) { return m.options.ensemble == 11; }},
      {"NVTCOLLISION", [](const MmMolecule& m) { return m.options.ensemble == 12; }},
      {"H_NPT", [](const MmMolecule& m) { return m.options.integrator == 4; }},
      {"H_NVT NPH", [](const MmMolecule& m) { return m.options.integrator == -1 && m.options.ensemble == 2; }},
      {"NH_W=3 NH_Q=4 SHAKE_TOL=1e-6", [](const MmMolecule& m) {
         return m.barostatMass == 3 && m.thermostatMass == 4 && m.shakeTol == 1e-6; }},
      {"SHAKE_H_ANGLE_BOND", [](const MmMolecule& m) { return m.options.shakeMode == 4; }},
      {"SHAKE_H_BOND", [](const MmMolecule& m) { return m.options.shakeMode == 3; }},
      {"EXTERNAL_FIELD=GRAVITY", [](const MmMolecule& m) { return m.options.fieldKind == 1 &&
                                                                  (m.engineFlags & kEngExternalField); }},
      {"EXTERNAL_FIELD=ELECTRIC", [](const MmMolecule& m) { return m.options.fieldKind == 2; }},
      {"EXTERNAL_FIELD=7 FIELD_STRENGTH=0.5", [](const MmMolecule& m) { return m.options.fieldKind == 7 &&
                                                                               m.options.fieldStrength == 0.5; }},
      {"FLAG_COLLISION FLAG_HBOND", [](const MmMolecule& m) { return m.collisionFlag == 1 && m.hbondFlag == 1; }},
      {"FLAG_COLLISION FLAG_HYDRO FLAG_NONE", [](const MmMolecule& m) { return m.collisionFlag == 0 && m.hbondFlag == 0; }},
      {"ADDFROZENLP", [](const MmMolecule& m) { return m.options.addFrozenLp == 1; }},
      {"SOLVENT=SM50R", [](const MmMolecule& m) { return (m.engineFlags & kEngSolventMask) == 2; }},
      {"ADDSOLVENT=EXPLICIT_WATER", [](const MmMolecule& m) { return (m.engineFlags & kEngSolventMask) == 4; }},
      {"POSTSOLVENT=SASA_FG", [](const MmMolecule& m) { return m.options.postSolvent == 1 &&
                                                              (m.engineFlags & kEngSolventMask) == 0; }},
      {"MMFFAQ SOLVENT=SM5OR", [](const MmMolecule& m) { return m.options.postSolvent == 0 &&
                                                               (m.engineFlags & kEngSolventMask) == 2; }},
      {"NOBADKEYWORDS SOLVENT=WATERY", [](const MmMolecule& m) { return (m.engineFlags & kEngSolventMask) == 0; }},
      {"GRID_STEP=3 GRID_ALPHA=0.4", [](const MmMolecule& m) { return m.NbRanges[kNbGridStep] == 3 &&
                                                                      m.NbRanges[kNbGridAlpha] == 0.4; }},
      {"ADD2SOLVBOX='box one.pdb'", [](const MmMolecule& m) { return std::string(m.solventBoxFile) == "box one.pdb"; }},
      {"MM:OPT", [](const MmMolecule& m) { return (m.runFlags & kRunOptimize) != 0; }},
      {"C OPT", [](const MmMolecule& m) { return (m.runFlags & kRunOptimize) != 0; }},
      {"NOBADKEYWORDS WHATEVER OPT", [](const MmMolecule& m) { return (m.runFlags & kRunOptimize) != 0; }},
      {"#ignored OPT", [](const MmMolecule& m) { return (m.runFlags & kRunOptimize) != 0; }},
      {"# BOGUS WORDS\nOPT", [](const MmMolecule& m) { return (m.runFlags & kRunOptimize) != 0; }},
      {"OPT ##SECOND", [](const MmMolecule& m) { return (m.runFlags & kRunOptimize) && !(m.runFlags & 0x8); }},
      {"#@B1 BOGUS ##B1 OPT", [](const MmMolecule& m) { return (m.runFlags & kRunOptimize) != 0; }},
      {"#@B2 SECOND ##B1 OPT", [](const MmMolecule& m) { return !(m.runFlags & (kRunOptimize | 0x8)); }},
  };
  expectEveryRowApplies(rows);
}

// Every form of a number the checks of a job accept is the same number
// here: OPTCYCLE=1e3 is 1000 cycles (it was 1: the job ended after one
// cycle with exactly the OPTCYCLE=1 energy), TOLE=1.0D-4 is 0.0001 (it
// was 1.0), and lists of numbers read each piece alike.
TEST(MmKeywords, NumbersAreReadAsTheChecksReadThem) {
  // Contrast OPTCYCLE=0010, which is decimal 10, with FREEZE=010 in the table above, which is
  // octal 8: plain numbers and atom ranges follow different rules. A D exponent is read like an E
  // exponent. OPTCYCLE=5.0 passes because its value is whole, whereas OPTCYCLE=1.5 is among the
  // refused lines below.
  const ValueRow rows[] = {
      {"OPT MMFF OPTCYCLE=1e3", [](const MmMolecule& m) { return m.options.optCycles == 1000 && m.maxCycles == 1000; }},
      {"OPT MMFF94 GEOMETRYCYCLE=2E2", [](const MmMolecule& m) { return m.options.optCycles == 200; }},
      {"OPTCYCLE=0010", [](const MmMolecule& m) { return m.options.optCycles == 10; }},
      {"OPTCYCLE=+5", [](const MmMolecule& m) { return m.options.optCycles == 5; }},
      {"OPTCYCLE=5.0", [](const MmMolecule& m) { return m.options.optCycles == 5; }},
      {"TOLE=1.0D-4 TOLG=5e-5", [](const MmMolecule& m) { return m.options.energyTol == 1e-4 &&
                                                                 m.options.gradientTol == 5e-5; }},
      {"PRINTLEV=2E0", [](const MmMolecule& m) { return mmPrintLevel(&m) == 2; }},
      {"MULTISTEP=1e1,2", [](const MmMolecule& m) { return m.multiStep[0] == 10 && m.multiStep[1] == 2; }},
      {"BOX_XYZ=1e1,2.5,3D0", [](const MmMolecule& m) { return m.box[0] == 10 && m.box[1] == 2.5 && m.box[2] == 3; }},
  };
  expectEveryRowApplies(rows);
}

// Lines that stop the scan with status 4, and the message they print.
struct ErrorRow {
  // Typed in mixed case where it matters: the messages show words in upper case, so "many" comes
  // back as MANY.
  const char* line;
  // The complete output of the call, compared character by character, with its leading newline and
  // spacing. Any additional line printed before or after it fails the row.
  const char* message;
};

// Two kinds of refusal are covered. A bad word or value stops the scan at that word; the range
// rows consist of acceptable numbers that contradict each other or the defaults, which shows when
// the ranges are checked together.
TEST(MmKeywords, ErrorsReturnFourWithTheirMessage) {
  // The NEAR=7 row can be followed by hand: touch 1.2 times the largest radius 5.0 times (1 +
  // 2*0.1) is 7.2, and near must not begin below that. FARELECT2=10 fails against the default VdW
  // end of 9.5, and VDW=9 with VDW2=8 fails because the region would end before it begins.
  // PRINTLEV=8 does not fit the three bits of the print level.
  const ErrorRow rows[] = {
      {"BOGUS", "\nInvalid ORVANTA Mechanics option: BOGUS\n"},
      {"PRINTLEV=8", "\nInvalid print level\n"},
      {"PRINTLEV=X", "\n Invalid option for 'PRINTLEV=X'\n"},
      {"OPTCYCLE=many", "\n Invalid option for 'OPTCYCLE=MANY'\n"},
      // Values no check takes: never cut to the digits in front.
      {"OPTCYCLE=1.5", "\n Invalid option for 'OPTCYCLE=1.5'\n"},
      {"OPTCYCLE=40x", "\n Invalid option for 'OPTCYCLE=40X'\n"},
      {"TOLE=1.0.0", "\n Invalid option for 'TOLE=1.0.0'\n"},
      {"MULTISTEP=2,x", "\n Invalid option for 'MULTISTEP=2,X'\n"},
      {"FREEZE=a-b", "\n Invalid option for 'FREEZE=A-B'\n"},
      // A range is the whole value: nothing after it is passed over.
      {"FREEZE=5x", "\n Invalid option for 'FREEZE=5X'\n"},
      {"USEONLY=1-5,8-9", "\n Invalid option for 'USEONLY=1-5,8-9'\n"},
      {"FREEZE=3-", "\n Invalid option for 'FREEZE=3-'\n"},
      {"AMBER94", " Bad AMBER keyword 'AMBER94'\n"},
      {"TSOPT=1.5", "\nInvlaid value for TSOPT keyword (1.500000)\n"},
      {"BOX_XYZ=1,2", " Bad value for BOX_XYZ=1,2\n"},
      {"NOSE_HOOVER=1", " Internal keyword 'NOSE_HOOVER=1' not implemented.\n"},
      {"SOLVENT=WATERY", "\nInvalid Solvation Method 'WATERY'  (SOLVENT=WATERY)\n"},
      {"NEAR=7",
       "\nEnd of 'touch' region (1.200000 VdW) is too large,\n"
       "  beginning of 'near' region (7.000000 A) is too small\n"
       "  VdW cuttof must occur in near section\n"
       "  ..1.200000 *5.0*(1+2*0.100000)\n"
       "  ..   5.0 = Max. VdW radii\n"},
      {"FAR=10", "\nEnd of 'near' region (8.500000 VdW) is too large,\nor beginning of 'far' region (10.000000 A) is too small\n"},
      {"VDW=9 VDW2=8", "\nVan-der-Wall cuttof region is incorrect [9.000000..8.000000]\n"},
      {"CUT_OFF=11",
       "\nEnd of 'VdW-switching region' region (11.000000 VdW) is too large,\n"
       "or beginning of 'far' region (12.000000 A) is too small\n"},
      {"FARELECT2=10", "\nElectrostatic cuttoff (10.000000) range is too close to the VdW (9.500000)\n"},
      {"FARELECT=8 FARELECT2=6", "\nBeginning of the charge cuttof region (8.000000..6.000000) A) is invalid\n"},
  };
  // Each line gets a new molecule, because the range messages contain default values (8.5, 12,
  // 9.5) that an earlier row could have changed.
  for (const ErrorRow& row : rows) {
    SCOPED_TRACE(row.line);
    MolPtr mol = makeMol();
    CapturedOutput out;
    EXPECT_EQ(setMmKeys(mol.get(), row.line), 4);
    EXPECT_EQ(out.take(), row.message);
  }
}

// The default radius is 0.02, and 0.1 and 0.5 are accepted elsewhere in these tests; 0.001 is too
// small and ends the scan.
TEST(MmKeywords, PinRadiusBelowLimitStops) {
  MolPtr mol = makeMol();
  CapturedOutput out;
  EXPECT_EQ(setMmKeys(mol.get(), "PINHEAVY=0.001"), 4);
  // Taken once into a string because two searches follow. Looking for fragments leaves the wording
  // of the message and the limit it may quote free to change.
  const std::string text = out.take();
  EXPECT_NE(text.find("0.001"), std::string::npos);
  EXPECT_NE(text.find("PINHEAVY=0.001"), std::string::npos);
}

// A refused line is not rolled back. Words before the bad one keep their effect, words after it
// are not reached, and the step that carries options into NbRanges does not run.
TEST(MmKeywords, StopKeepsEarlierSettingsAndSkipsRangeRules) {
  MolPtr mol = makeMol();
  CapturedOutput out;
  // NEAR=20 is itself beyond the default far radius of 12, yet the scan ends at BOGUS before the
  // ranges are compared.
  EXPECT_EQ(setMmKeys(mol.get(), "NEAR=20 OPT BOGUS SECOND"), 4);
  EXPECT_NE(mol->runFlags & kRunOptimize, 0);
  EXPECT_EQ(mol->runFlags & kRunSecondMin, 0);
  // The typed value sits in options at once; NbRanges still holds the old 8.5. After a status of 4
  // the two can therefore disagree.
  EXPECT_EQ(mol->options.nearRadius, 20.0);
  EXPECT_EQ(mol->NbRanges[kNbNear], 8.5);  // range rules skipped
}

// The lower limit of NEAR is 1.2*5.0*(1+2*buffer). With the default buffer of 0.10 that is 7.2;
// with a buffer of 0 it falls to 6.0.
TEST(MmKeywords, BufferZeroLowersTheNearLimit) {
  MolPtr mol = makeMol();
  CapturedOutput out;
  // Exactly on the limit is accepted, so the comparison must not refuse equality; 5.9 in the next
  // call is just below it.
  EXPECT_EQ(setMmKeys(mol.get(), "BUFFER=0 NEAR=6.0"), 0);
  EXPECT_EQ(setMmKeys(mol.get(), "BUFFER=0 NEAR=5.9"), 4);
}

// The word is passed over with a warning and status 0, so the caller cannot tell from the status
// that no solvent was set. ADDSOLVENT is the form the warning offers for use with optimization.
TEST(MmKeywords, SolventIgnoredWhileOptimizing) {
  MolPtr mol = makeMol();
  CapturedOutput out;
  EXPECT_EQ(setMmKeys(mol.get(), "OPT SOLVENT=SM50R"), 0);
  EXPECT_EQ(mol->engineFlags & kEngSolventMask, 0);
  EXPECT_EQ(out.take(), "\nWARNING: Ignoring SOLVENT keyword.\n         Try ADDSOLVENT or turn off optimization\n");
  // History holds the creation line first and a blank after each word. The ignored SOLVENT word is
  // left out, so history lists what took effect.
  EXPECT_EQ(std::string(mol->keyHistory), "DEFUNITS=KJ OPT ");
}

// #@Tag1 searches the rest of the line for ##Tag1. When there is none, the remaining words are
// dropped, but the line still counts as accepted.
TEST(MmKeywords, TagNotFoundEndsScanButAccepts) {
  MolPtr mol = makeMol();
  CapturedOutput out;
  EXPECT_EQ(setMmKeys(mol.get(), "OPT #@Tag1 SECOND"), 0);
  // The tag is printed as typed, in mixed case, unlike the keywords in the refusal messages, which
  // appear in upper case.
  EXPECT_EQ(out.take(), "ERROR: tag 'Tag1' not found.  Ignoring remaining keywords.\n");
  EXPECT_EQ(mol->runFlags & kRunSecondMin, 0);
}

// GAS is a word for other parts of a job: it is accepted but not recorded.
TEST(MmKeywords, HistoryRecordsEveryLineAndSkipsJobWords) {
  MolPtr mol = makeMol();
  CapturedOutput out;
  setMmKeys(mol.get(), "OPT GAS SECOND");
  // The same line again is appended in full; history does not remove repeats.
  setMmKeys(mol.get(), "OPT GAS SECOND");
  EXPECT_EQ(std::string(mol->keyHistory), "DEFUNITS=KJ OPT SECOND OPT SECOND ");
}

TEST(MmKeywords, HistoryIsCutOnceAfter2047Characters) {
  MolPtr mol = makeMol();
  CapturedOutput out;
  std::string line;
  // Eleven characters repeated 300 times make 3300, so the limit is crossed within the first line
  // already.
  for (int i = 0; i < 300; ++i) line += "OPT SECOND ";
  setMmKeys(mol.get(), line.c_str());
  // A second overlong line must leave the closed history as it is, with no further words and no
  // second marker.
  setMmKeys(mol.get(), line.c_str());
  const std::string history = mol->keyHistory;
  // The bound is 2066 characters: the 2047 of the limit, 12 more, and 7 for the " ......" marker.
  EXPECT_LE(history.size(), 2047u + 12 + 7);
  EXPECT_EQ(history.substr(history.size() - 7), " ......");
  // find returns the first occurrence, so finding it at the very end proves that the marker was
  // added once.
  EXPECT_EQ(history.find(" ......"), history.size() - 7);
}

// The echo includes GAS, which history leaves out, so the two are not interchangeable records of a
// line. In this line the break comes after the fourth word, and the continuation starts with dots.
TEST(MmKeywords, EchoPrintsAcceptedKeywordsFiveToALine) {
  MolPtr mol = makeMol();
  CapturedOutput out;
  EXPECT_EQ(setMmKeys(mol.get(), "DUMPKEYS OPT SECOND GAS UNROTATE NOSYMTRY PARTIAL"), 0);
  EXPECT_EQ(out.take(), "KEYWORDS: DUMPKEYS OPT SECOND GAS \n      ... UNROTATE NOSYMTRY PARTIAL \n");
}

// DUMPKEYS starts the echo at the point where it is read. Words already accepted in the same call
// are shown first, followed by a note with their number, here 2 for OPT and NOSYMTRY.
TEST(MmKeywords, EchoTurnedOnLateShowsTheLineBefore) {
  MolPtr mol = makeMol();
  CapturedOutput out;
  setMmKeys(mol.get(), "SECOND");
  // Empties the capture, so the comparison below sees the second call alone. SECOND, from the
  // earlier call, is not part of the expected echo.
  out.take();
  EXPECT_EQ(setMmKeys(mol.get(), "OPT NOSYMTRY DUMPKEYS UNROTATE"), 0);
  EXPECT_EQ(out.take(), "KEYWORDS: OPT NOSYMTRY   [Missing at least 2 keywords]DUMPKEYS UNROTATE \n");
}

// Without OPTCYCLE the limit follows from the capacity passed at creation, since no atoms are set
// here. For 20 atoms it is 640, which is 32 times 20, and 1920, three times as much, under
// BUILDER_PARENT. A typed OPTCYCLE is taken as it is, although it is lower than either.
TEST(MmKeywords, CycleLimitFromCapacity) {
  struct Row {
    const char* creation;
    const char* line;
    int expected;
  } rows[] = {
      {nullptr, "OPT", 640},
      {"BUILDER_PARENT", "OPT", 1920},
      {nullptr, "OPT OPTCYCLE=100", 100},
      {nullptr, "OPT OPTCYCLE=300", 300},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    int status = 0;
    // BUILDER_PARENT is given at creation and OPT in a later call, so the second row also shows
    // that the flag lasts from one call to the next.
    MolPtr mol(createMmMolecule(20, 0, row.creation, &status));
    EXPECT_EQ(mol->maxCycles, 0);  // creation keywords derive nothing
    setMmKeys(mol.get(), row.line);
    EXPECT_EQ(mol->maxCycles, row.expected);
  }
}

// In this state a PRINT line is swallowed: it returns 0 like an accepted one but leaves no trace
// in the settings.
TEST(MmKeywords, BuilderDynamicsIgnoresPrintDigitUntilAtomsAreSet) {
  MolPtr mol = makeMol();
  CapturedOutput out;
  setMmKeys(mol.get(), "BUILDER_PARENT DYNAMICS");
  // Remembered instead of written as a number, because creation and the line above both add to the
  // count.
  const int lines = mol->nKeyLines;
  EXPECT_EQ(setMmKeys(mol.get(), "PRINT=3"), 0);
  // An unchanged count shows that the line was dropped before being recorded, not merely that its
  // value was ignored.
  EXPECT_EQ(mol->nKeyLines, lines);
  // 10 is the value from before the call. On a molecule without these two words, PRINT=4 does
  // change this field.
  EXPECT_EQ(mol->options.printEvery, 10);
}

// The bare word and the word with a value behave differently: the first is quiet about debugging,
// the second announces it and prints the state of the molecule.
TEST(MmKeywords, PrivateIoAnnouncesDebugging) {
  MolPtr mol = makeMol();
  {
    CapturedOutput out;
    setMmKeys(mol.get(), "PRIVATEIO");  // callback installed, word ends: quiet
    EXPECT_EQ(out.take().find("DEBUG"), std::string::npos);
    setMmKeys(mol.get(), "PRIVATEIO=1");
    const std::string text = out.take();
    EXPECT_NE(text.find("+++++++"), std::string::npos);
    EXPECT_NE(text.find("DEBUG: turning on debugging noise!!"), std::string::npos);
    // The first pair reads as no atoms set out of the 20 that makeMol reserves; changing the
    // default capacity changes this text.
    EXPECT_NE(text.find("DEBUG: curstate 0 (20), 0 (0)\n"), std::string::npos);
  }
}

// The answer covers the value as well as the name: a known keyword with an impossible value is
// answered with 0.
TEST(MmKeywords, IsMMkeyword) {
  EXPECT_EQ(isMMkeyword("OPT"), 1);
  EXPECT_EQ(isMMkeyword("PRINTLEV=3"), 1);
  EXPECT_EQ(isMMkeyword("FFHINT=X"), 1);
  // Installed before the words that are refused, to keep any message of theirs out of the test
  // log; the text itself is not checked.
  CapturedOutput out;
  EXPECT_EQ(isMMkeyword("NOTAKEYWORD"), 0);
  // NEAR is a valid name, but 2 lies below the limit of 7.2 that follows from the default touch
  // and buffer values.
  EXPECT_EQ(isMMkeyword("NEAR=2"), 0);
  EXPECT_EQ(isMMkeyword(""), 0);
}

// The job checks ask how a run at a mechanics level would take a word the
// user typed (ADDSOLVENT=WATER stopped the run, CONVERGE was passed over
// unsaid): asking prints nothing and changes nothing outside the scan.
TEST(MmKeywords, UseOfAWordIsJudgedWithoutEffects) {
  CapturedOutput out;
  // Read before the loop and compared afterwards, so the test holds whatever earlier tests in the
  // same process left in the flag.
  const int savedFiles = isSavefileFlagSet();
  const struct {
    // Handed over as the user typed it: lower case and the MM: prefix are both accepted, as "opt"
    // and "MM:FREEZE=1-3" show.
    const char* word;
    // Three answers are possible. Applied means that the mechanics scan would act on the word,
    // refused that it would stop the run, and ignored that the word would pass without influence
    // on the mechanics run, as with CONVERGE.
    MmKeywordUse use;
  } rows[] = {
      {"OPT", kMmKeywordApplied},
      {"opt", kMmKeywordApplied},
      {"MM:FREEZE=1-3", kMmKeywordApplied},
      {"OPTCYCLE=50", kMmKeywordApplied},
      {"ADDSOLVENT=SM50R", kMmKeywordApplied},
      {"ADDSOLVENT=WATER", kMmKeywordRefused},
      {"PRINTLEV=9", kMmKeywordRefused},
      {"TSOPT=2", kMmKeywordRefused},
      {"NMR=1", kMmKeywordRefused},
      {"UVVIS", kMmKeywordRefused},
      {"MAXCYCLE=50", kMmKeywordRefused},
      {"CONVERGE", kMmKeywordIgnored},
      {"GUESS=CORE", kMmKeywordIgnored},
      {"HESS=MMFF", kMmKeywordIgnored},
      {"C", kMmKeywordIgnored},
      {"", kMmKeywordRefused},
      // The words with effects beyond the scan: none takes place.
      {"SAVEFILES", kMmKeywordApplied},
      {"SPIN_AND_WATCH=600", kMmKeywordApplied},
      {"XXXTESTDERF", kMmKeywordApplied},
      {"MMFF94_LOGP=SETMODEL:nowhere", kMmKeywordApplied},
  };
  for (const auto& r : rows) EXPECT_EQ(mmKeywordUse(r.word), r.use) << r.word;
  // Refused words print a message when given to setMmKeys; here even they must stay silent, and
  // one check after the loop covers the whole table.
  EXPECT_EQ(out.take(), "");
  EXPECT_EQ(isSavefileFlagSet(), savedFiles);
}

// A scripted cLogP model component for the LOGP keywords.
namespace {
// Counts the loads and at the same time supplies an object whose address can stand for a loaded
// model.
int gLoads = 0;
// The prefix increment yields the variable itself, so its address can be taken. Each call returns
// the same non-null pointer, and there is nothing to release, which is why fakeFinish can ignore
// its argument.
void* fakeLoad(const char*) { return &++gLoads; }
int fakeFinish(void*) { return 0; }
int fakeWrite(void*, const char*) { return 0; }
// Null stands for "no error text", so the hooks report success throughout.
const char* noErrors(const void*) { return nullptr; }
}  // namespace

// Runs the LOGP words first without a model component and then with the scripted one. The hooks
// are shared by the whole process, so the test sets them at its start and clears them at its end.
TEST(MmKeywords, LogPKeywordsDriveTheModelHooks) {
  CapturedOutput out;
  // Removes any component left from before, so that the STARTMODEL failure in the first block does
  // not depend on the order of tests.
  setCLogPModelOps(nullptr);
  {
    MolPtr mol = makeMol();
    EXPECT_EQ(setMmKeys(mol.get(), "OPT MMFF94_LOGP"), 0);
    // OPT stood earlier in the same line; the LOGP word takes it back, as this calculation runs
    // without optimization.
    EXPECT_EQ(mol->runFlags & kRunOptimize, 0);
    EXPECT_EQ(mol->options.forceField, 10);
    // The mask holds three flags and the expected value two, so the check also proves that the 94s
    // flag is off.
    EXPECT_EQ(mol->engineFlags & (kEngLogP | kEngTypeOnly | kEngMmff94s), kEngLogP | kEngTypeOnly);
    // A number after the equals sign is a goal value, whereas a word such as STARTMODEL asks for a
    // model operation.
    EXPECT_EQ(setMmKeys(mol.get(), "MMFF94_LOGP=2.5"), 0);
    // The goal is read through a function without a molecule argument: it is shared state, not
    // part of this molecule.
    EXPECT_FLOAT_EQ(getCLogPGoal(), 2.5f);
    // Without a model component the model operations fail.
    EXPECT_EQ(setMmKeys(mol.get(), "MMFF94_LOGP=STARTMODEL"), 4);
    // The capture has been open since the start of the test, so an exact match also shows that the
    // accepted lines above printed nothing.
    EXPECT_EQ(out.take(), "\nProblem setting up LOGP calculation (1) 'MMFF94_LOGP=STARTMODEL'\n");
  }
  // Two hooks stay null; the model words below must succeed without them.
  CLogPModelOps ops = {fakeLoad, nullptr, nullptr, fakeFinish, fakeWrite, noErrors};
  setCLogPModelOps(&ops);
  MolPtr mol = makeMol();
  // The four operations share one molecule and follow the order of a real session: start a model,
  // build it, select it, write it.
  EXPECT_EQ(setMmKeys(mol.get(), "MMFF94_LOGP=STARTMODEL"), 0);
  EXPECT_EQ(setMmKeys(mol.get(), "MMFF94_LOGP=BUILDMODEL"), 0);
  // Here # is part of the value, because it does not begin the word, and so does not start a
  // comment. The LOGD spelling goes through the same hooks.
  EXPECT_EQ(setMmKeys(mol.get(), "MMFF94_LOGD=SETMODEL:#"), 0);
  // The value contains a second equals sign, so the word must be split at the first one. fakeWrite
  // creates no file at the path.
  EXPECT_EQ(setMmKeys(mol.get(), "MMFF94_LOGP=WRITE=/tmp/model"), 0);
  // Leaves the process without a component, as later tests may expect.
  setCLogPModelOps(nullptr);
}

// Each result fills four characters, so that columns line up. Whole numbers carry a sign even when
// positive, simple fractions show a blank or a minus, and a value with no simple fraction, such as
// 0.123456, falls back to decimals cut to the same width.
TEST(MmTextHelpers, SprintFrac) {
  struct Row {
    // -1.0/3 is not exact in binary, so the helper has to recognise a fraction from its rounded
    // value.
    double x;
    const char* text;
  } rows[] = {{1.0, "  +1"}, {-1.0, "  -1"}, {0.0, "  +0"}, {2.0, "  +2"}, {0.5, " 1/2"},
              {-1.0 / 3, "-1/3"}, {0.75, " 3/4"}, {0.123456, "0.12"}};
  for (const Row& row : rows) {
    char text[32];
    sprintFrac(row.x, text);
    EXPECT_STREQ(text, row.text) << row.x;
  }
}

// A text that is too long keeps its beginning and end with ~ between them. Width 5 gives two
// characters, ~ and two characters; at width 4 the tail loses one.
TEST(MmTextHelpers, StrcpysqzKeepsHeadAndTail) {
  char field[16];
  // The filler makes a write beyond the given width visible.
  std::memset(field, '#', sizeof field);
  strcpysqz(field, "ABCDEFGHIJ", 5);
  // Six characters are compared for a width of 5: the # behind the result shows that a cut text
  // fills the field without a terminating zero. That is why the string is built with an explicit
  // length.
  EXPECT_EQ(std::string(field, 6), "AB~IJ#");
  strcpysqz(field, "ABCDEFGHIJ", 4);
  EXPECT_EQ(std::string(field, 4), "AB~J");
  strcpysqz(field, "ABC", 5);
  // A text that fits does get its terminating zero. The field still held J at that position from
  // the call before, so STREQ would fail without it.
  EXPECT_STREQ(field, "ABC");
}

// A label is the element symbol followed by the position of the atom counted from 1, not a count
// for each element: the third atom is Cl3 although it is the only chlorine.
TEST(MmTextHelpers, OldFashionLabels) {
  // One block of three labels of 8 bytes each; label i starts at byte 8*i, which is how the checks
  // below step through it.
  char table[3 * 8];
  // Atomic number 0 is not an element and is labelled Du.
  const int32_t z[3] = {6, 0, 17};
  load_old_fashion_labels(table, 8, 3, z);
  EXPECT_STREQ(table, "C1");
  EXPECT_STREQ(table + 8, "Du2");
  EXPECT_STREQ(table + 16, "Cl3");
}

// One word for every pattern of the vocabulary, in matching order: each is
// accepted on its own. (SAVEFILES and SPIN_AND_WATCH act on the process
// and are left out.)
TEST(MmKeywords, EveryPatternIsAccepted) {
  // Values are chosen to agree with the default ranges, since each word is judged alone:
  // FARELECT2=16, for instance, lies well beyond the VdW end of 9.5. A new word that needs a
  // partner to be valid does not belong in this list.
  const char* const words[] = {
      "BUILDER_PARENT", "NOT_INTERACTIVE", "NO_ARCHIVE", "OPT", "SOPT", "NOOPT", "CONSTRAIN", "NOCONSTRAINTS",
      "HONOR_NOES", "PARTIAL", "USEFROZEN", "FREEZE", "FREEZE=3", "PINHEAVY", "PINHEAVY=0.1", "CHECK_HESS",
      "CHECK_HESS=1", "NUM_GRAD_STEP=0.001", "SECOND", "NOSYMTRY", "NOMOVE", "MIN2SYM", "THAW", "THAW=2",
      "THAW_NON_HS", "STEPPED_MIN", "SIMPLE_MIN", "NO_HUGEHESS", "NOHUGEHESS", "PCGMETHOD=1", "UNROTATE", "MMFF94",
      "MERCK", "MMFF94S", "MMFF", "MMFFAQ", "MMFFUB", "MM4EXT", "MM4INT0", "MM4INT1", "MM4INT2", "MM4INT3", "MM4",
      "MMFF_CN_TORSION_FIX", "SYBYL", "SBYLX", "XONLY", "CHARMM", "AMBER", "AMBER99", "AMBER98", "EXTEND", "USE_X",
      "NOEXTEND", "PURE", "FMISSING", "DEFZERO", "MAINTAIND0", "FREED0", "FREQ_APPROX", "FREQ_ANALYTIC", "FREQ",
      "NUMERICALFREQ", "NO_NEG_HESS", "TRACK_NB_FROZEN_E", "ISOMERCHECK", "NOISOMERCHECK", "ALIGNPHARM",
      "TEST_CLOGP", "LOGP=MMFF94", "MMFF94_LOGP", "MMFF94_LOGP=1.5", "MMFF94_LOGD=2", "CHECKPOINT=5",
      "CHECKPOINTS=5", "MAX_CHECKPOINT=3", "MAX_CHECKPOINTS=3", "PRINTCOORDS", "NOPRINTCOORDS", "TYPE_ATOMS",
      "NOCOORDS", "SMIRC", "NOBADKEYWORDS", "FLAGBADKEYWORDS", "KEEPVERBOSE", "DELETEVERBOSE", "PRINTLEV=NORMAL",
      "PRINTLEV=VERBOSE", "PRINTLEV=TERSE", "PRINTLEV=OFF", "PRINTLEV=0", "DUMPKEYWORDS", "PRIVATEIO",
      "PRIVATEIO=1", "PRIVATE_IO", "PRINT=5", "DEFUNITS=KJ", "VDW=6", "VDW2=9", "CUT_OFF=9", "BUFFER=5",
      "TOUCH=1.1", "NEAR=9", "FAR=13", "LONGVDW", "KEEPFARELECT", "FARELECT=12", "FARELECT2=16", "FARELECT",
      "GEOMETRYCYCLE=10", "OPTCYCLE=10", "TOLE=1e-6", "GRADIENTOL=1e-4", "TOLG=1e-4", "DISTANCETOL=1e-3",
      "TOLB=1e-3", "STOLERANCE=0.01", "TOLSYM=0.01", "UPTOL=2", "INITIALE=1", "INITIAL=1", "DEBUGEG=1",
      "MAXSYMATOMS=50", "AROMOOPSUM=4", "FFHINT=C.3", "USEONLY=1-3", "DUMP_XTRA", "ADD_H1", "ADD_H2", "ADD_H3",
      "TSOPT=0.5", "NO_PROPARC", "DO_PROPARC", "DOPROPARC", "ONLYPROPIN", "RAND_SEED=1", "ISEED=1",
      "REFRESH_TIME", "REFRESH_TIME=1", "SAVETEMP=1", "DO_DYNAMICS", "DYNAMICS", "DYN_STEP=0.001",
      "TIME_STEP=1", "SIM_TIME=1", "DYN_TEMP=300", "TEMP_INIT=300", "MULTISTEP=2,3", "PRESSURE=1", "VACUME", "VAC",
      "BOXPBC", "PBC", "SOFTWALL", "WALL_SIGMA=0.1", "WALL_EPS=0.1", "CUBE=10", "BOX_XYZ=1,2,3",
      "NEW_VELOCITIES", "NVE", "NVT", "NPH", "NPT", "NVT2", "NVTCOLL", "H_NVE", "H_NVT", "H_NPH", "H_NPT",
      "BAROSTAT=1", "NH_W=1", "THERMOSTAT=1", "NH_Q=1", "NO_SHAKE", "SHAKE_BOND", "SHAKE_ANGLE_BOND",
      "SHAKE_H_BOND", "SHAKE_H_ANGLE_BOND", "SHAKE_TOL=1e-6", "EXTERNAL_FIELD=NONE", "EXTERNAL_FIELD=0",
      "EXTERNAL_FIELD=GRAVITY", "FIELD_STRENGTH=1", "USE_MASA_NB", "USE_SORTED_NB", "FLAG_COLLISIONS",
      "FLAG_HBONDS", "FLAG_HYDROGEN", "FLAG_NONE", "ADDFROZENLP", "SOLVENT=NONE", "ADDSOLVENT=SM50RCHEAP",
      "POSTSOLVENT=SM50R", "TERM_ZMAT", "NO_TERM_ZMAT", "FARMPM=1", "FARMPM", "FARMPM=2", "FARMPM=3", "FARMPM=4",
      "FARMPM=5", "GRID_STEP=3", "GRID_ALPHA=0.3", "ADD2SOLVBOX=box.pdb", "READKEYS=x", "READX", "DUMPINPUT",
      "IGNORE_WARNINGS", "XXXTESTDERF",
      // Job-level words of other engines.
      "FINDBEST=3", "PREOPT=AM1", "GUESS=CORE", "RERUN", "MSTATE=2", "HESS=READ", "ORVANTA", "ACCEPT", "CONVERGE",
      "SKIPPROP", "GASES", "GAS", "MOLECULE", "PROTEINS", "NUCLEIC", "MONATOMIC_GAS", "COMP_NAME=x", "LIQUID",
      "LIQUIDS_SOLUBLE", "SOLID", "SOLUTION", "POLYMER", "OPLSAA", "TEMP_MIN=1", "TEMP_MAX=2", "PRESS_INT=1",
      "VOLUME_MAX=1", "VOLUME_MIN=1"};
  CapturedOutput out;
  for (const char* word : words) {
    // A shared molecule would make the result depend on order: LONGVDW moves the VdW end to 80,
    // and FARELECT2=16 would then be compared with that.
    MolPtr mol = makeMol();
    EXPECT_EQ(setMmKeys(mol.get(), word), 0) << word << ": " << out.take();
  }
  // Words such as DUMPKEYWORDS and PRIVATEIO=1 print text even when accepted; it is dropped here.
  out.take();
}

// Hostile values: out-of-range numbers, overlong tokens and ranges outside
// the molecule never crash and never store garbage.
TEST(MmKeywords, HostileValues) {
  const struct {
    const char* line;
    // Numbers too large to store, empty values and lists with a missing last piece are refused. An
    // empty line, and the scanner marks #@ and ## with no name behind them, are accepted without
    // effect on the status.
    int status;
  } rows[] = {
      {"OPTCYCLE=99999999999999", 4},
      {"FREEZE=99999999999-3", 4},
      {"PRINTLEV=-1", 4},
      {"MAXSYMATOMS=", 4},
      {"BOX_XYZ=1,2,", 4},
      {"MULTISTEP=,", 4},
      {"#@", 0},
      {"##", 0},
      {"", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    MolPtr mol = makeMol();
    CapturedOutput out;
    EXPECT_EQ(setMmKeys(mol.get(), row.line), row.status);
  }
  MolPtr mol = makeMol();
  CapturedOutput out;
  // 307 characters without a blank, more than the scanner takes as one word.
  const std::string longWord = "FFHINT=" + std::string(300, 'Q');
  EXPECT_EQ(setMmKeys(mol.get(), longWord.c_str()), 4);  // the tail is a word of its own
  // ASSERT rather than EXPECT, because the next line reads the first hint and must not run if none
  // was stored.
  ASSERT_EQ(mol->nHints, 1);
  // The hint is cut to 31 characters. It was stored before the remaining Qs were refused, so it
  // survives the status of 4.
  EXPECT_EQ(std::string(mol->hints[0]).size(), 31u);
}

// FREEZE takes its range before the number of atoms is known, so 2-99 is accepted for a molecule
// of three and limited to atoms 2 and 3 when the flags are filled.
TEST(MmKeywords, FreezeRangeBeyondTheMoleculeIsClamped) {
  int status = 0;
  MolPtr mol(createMmMolecule(3, 0, "FREEZE=2-99", &status));
  const double xyz[3] = {0, 0, 0};
  // Atoms are numbered from 1 here, as in the FREEZE range, while freeFlags below is indexed from
  // 0. The shared position at the origin does not matter, as no energy is computed.
  for (int i = 1; i <= 3; ++i) setMmAtom(mol.get(), i, 6, nullptr, nullptr, xyz, 0);
  CapturedOutput out;
  // The flags are read after this call, with the atoms and a first bond in place.
  EXPECT_EQ(setMmBond(mol.get(), 1, 2, 1), 0);
  // 1 means free to move: atom 1 lies outside the range and stays free, while atoms 2 and 3 have
  // 0.
  EXPECT_EQ(mol->freeFlags[0], 1);
  EXPECT_EQ(mol->freeFlags[1], 0);
  EXPECT_EQ(mol->freeFlags[2], 0);
}
