// Options of a mechanics run: the option block MmOptions, the bits of the
// two flag words runFlags and engineFlags, the ten effective non-bonded
// radii (NbRanges), the keyword parser readKeys and three small text
// helpers of the engine (sprintFrac, strcpysqz, old-fashioned labels).
#pragma once

#include <cstdint>

struct MmMolecule;

// Width of one hint-table entry: 31 characters and a terminator.
constexpr int kHintWidth = 32;
typedef char MmHintText[kHintWidth];

// --- runFlags bits -------------------------------------------------------
constexpr int kRunPrintMask = 0x7;            // print level 0-7 (0 silent)
constexpr int kRunSecondMin = 0x8;            // minimize again after symmetry changed
constexpr int kRunNoSymmetry = 0x10;
constexpr int kRunIsomerCheck = 0x20;
constexpr int kRunD0 = 0x40;                  // d0 switch in force (set by the sanity check)
constexpr int kRunPropArchive = 0x80;         // write the property archive
constexpr int kRunEcho = 0x100;               // keyword echo and private output
constexpr int kRunOptimize = 0x200;
constexpr int kRunDefZero = 0x400;            // missing parameters default to zero
constexpr int kRunConstrain = 0x800;
constexpr int kRunFMissing = 0x1000;          // missing parameters are estimated
constexpr int kRunPartial = 0x2000;           // frozen atoms in use
constexpr int kRunBuilder = 0x4000;           // interactive run for the builder
constexpr int kRunPrintCoords = 0x8000;
constexpr int kRunModeMask = 0x70000;         // minimization mode, see kMode*
constexpr int kRunModeShift = 16;
constexpr int kRunNoArchive = 0x80000;
constexpr int kRunNewVelocities = 0x100000;
constexpr int kRunTrackFrozenE = 0x200000;    // track non-bonded energy of frozen atoms
constexpr int kRunExtend = 0x800000;          // force-field extension and fall-back allowed
constexpr int kRunFreqMask = 0x3000000;       // 1 numerical, 2 approximate, 3 analytic
constexpr int kRunFreqShift = 24;
constexpr int kRunSetupBit = 0x4000000;       // read by the force-field fill (NO_TERM_ZMAT)
constexpr int kRunOnlyPropIn = 0x8000000;
constexpr int kRunUnrotate = 0x10000000;
constexpr int kRunNoBadKeywords = 0x20000000;
constexpr int kRunSmirc = 0x40000000;

// Minimization modes (runFlags bits 0x70000 >> 16).
constexpr int kModeOrdinary = 0;
constexpr int kModeTransitionState = 1;
constexpr int kModeThaw = 2;
constexpr int kModeStepped = 4;
constexpr int kModeNoHugeHessian = 5;
constexpr int kModeThawNonH = 6;
constexpr int kModeSimple = 7;

// --- engineFlags bits ----------------------------------------------------
constexpr int kEngSolventMask = 0x7;          // 0 none, 1 SASA_FG, 2 SM50R, 3 SM50RCHEAP, 4 water
constexpr int kEngDynamics = 0x8;
constexpr int kEngKeepVerbose = 0x10;
constexpr int kEngIgnoreWarnings = 0x80;
constexpr int kEngFarMultipoleMask = 0x700;   // multipole level of the far terms, 0-5
constexpr int kEngFarMultipoleShift = 8;
constexpr int kEngCnTorsionFix = 0x1000;
constexpr int kEngDumpExtra = 0x2000;
constexpr int kEngMmff94s = 0x4000;           // MMFF94s variant (static torsions)
constexpr int kEngBoundaryMask = 0x30000;     // 0 vacuum, 1 periodic box, 2 soft wall
constexpr int kEngPeriodicBox = 0x10000;
constexpr int kEngSoftWall = 0x20000;
constexpr int kEngExternalField = 0x40000;
constexpr int kEngAddHydrogens = 0x300000;    // ADD_H1..ADD_H3: hydrogens will be added
constexpr int kEngVerletNb = 0x400000;        // non-bonded pairs from Verlet lists
constexpr int kEngLogP = 0x800000;
constexpr int kEngNoNegHessian = 0x1000000;
constexpr int kEngHonorNoes = 0x2000000;
constexpr int kEngTypeOnly = 0x4000000;
constexpr int kEngAlign = 0x8000000;          // pharmacophore alignment task
constexpr int kEngUnitsMask = 0x30000000;     // report units: 0 kcal/mol, 1 kJ/mol, 2 hartree
constexpr int kEngUnitsShift = 28;

// Force-field codes of the options.
constexpr int kFFNone = 0;                    // the sanity check makes it MMFF94s
constexpr int kFFGeneric = 1;                 // XONLY
constexpr int kFFMmff94 = 10;
constexpr int kFFMmffUb = 11;
constexpr int kFFSybyl = 20;
constexpr int kFFCharmm = 40;
constexpr int kFFAmber98 = 50;
constexpr int kFFAmber99 = 52;
constexpr int kFFMm4Ext = 128;

// Charge switching values at or above this count as "not given".
constexpr double kNotGivenCutoff = 2e32;

// Indices of NbRanges.
enum NbRangeIndex {
  kNbTouch = 0,      // touch radius (van der Waals units)
  kNbNear = 1,       // Angstrom
  kNbFar = 2,        // Angstrom
  kNbBuffer = 3,     // fraction (option / 100)
  kNbVdwStart = 4,
  kNbVdwCut = 5,
  kNbElecStart = 6,
  kNbElecCut = 7,
  kNbGridStep = 8,
  kNbGridAlpha = 9,
  kNbRangeCount = 10
};

// The option block of every MmMolecule. Fields in their fixed order; the
// comment gives the default of initMmOptions and its unit.
struct MmOptions {
  double distanceTol;      // 0.0005 A: the minimizer's step-size test
  double energyTol;        // 0 (completed by the sanity check)
  double gradientTol;      // 0 (completed by the sanity check)
  double symmetryTol;      // 0.008
  int32_t optCycles;       // 25: cycle limit of the optimization
  int32_t extraCycles;     // 0: added for a secondary minimization
  int32_t maintainD0;      // 0: d0 switch (runFlags kRunD0 follows it)
  int32_t pcgMatrixType;   // 7: preconditioner matrix type
  int32_t pcgMaxClass;     // 6: highest pair class in the preconditioner
  int32_t maxSymAtoms;     // 75: symmetry atom limit
  double touch;            // 1.2 van der Waals units
  double nearRadius;       // 8.5 A
  double farRadius;        // 12.0 A
  double buffer;           // 10.0 percent
  double vdwStart;         // 7.0 A: start of van der Waals switching
  double vdwCut;           // 9.5 A: van der Waals cut-off
  double elecStart;        // 2e32 A: start of charge switching
  double elecCut;          // 4e32 A: charge cut-off
  double scale14Elec;      // -1: negative means the force field's own value
  double scale14Vdw;       // -1: as above
  double gridStep;         // 4.0
  double gridAlpha;        // 0.5
  double aromOopSum;       // 5.0: aromatic out-of-plane sum
  int32_t printEvery;      // 10 cycles between progress lines
  double refreshTime;      // 0.25 s: refresh of the interactive view
  double initialEnergy;    // 0
  double dynStep;          // 0.001 ps
  double dynTemp;          // 300 K
  double pressure;         // 0
  int32_t integrator;      // -1; H_NVE 1, H_NVT 2, H_NPH 3, H_NPT 4
  int32_t ensemble;        // 0 NVE, 1 NVT, 2 NPH, 3 NPT, 11 NVT2, 12 NVTCOL
  int32_t shakeMode;       // 1 (init_FF: 0)
  double reserved1;        // 5.0 (init_FF: 0.005)
  double reserved2;        // 5.0 (init_FF: 100.0)
  double wallSigma;        // 0.1
  double wallEps;          // 0.0001
  int32_t fieldKind;       // 0; 1 gravity, 2 electric, else as given
  double fieldStrength;    // 0
  double tsMix;            // 0.5: transition-state mixing value (0..1)
  int32_t thawCount;       // 0
  int32_t reserved3;       // 0
  int32_t forceField;      // 0: force-field code (kFF*)
  char amberVariant[12];   // empty: value of an AMBER* keyword, cut to 11
  int32_t pcgMethod;       // 0
  int32_t useOnlyFirst;    // 0: use-only range, 1-based atoms
  int32_t useOnlyLast;     // 0
  int32_t freezeFirst;     // 0: freeze range, 1-based atoms
  int32_t freezeLast;      // 0
  int32_t addFrozenLp;     // 0: lone pairs on frozen atoms
  int32_t postSolvent;     // 0: post-run solvation method (low three bits)
  int32_t hessCheck;       // 0: Hessian check level
  double numGradStep;      // 0: numerical gradient step
  double reserved4;        // 0
  int32_t alignMatchType;  // 0: match type of the alignment (0 means 4)
  int32_t alignFeatures;   // 0: nonzero gives generated centres feature codes
  int32_t pinMode;         // 0; PINHEAVY 2 (1 after the pin list was made)
  double pinRadius;        // 0 A
};

// Zeroes the block and stores the defaults; null is ignored.
void initMmOptions(MmOptions* options);

// Sets every default of a molecule's run (options, NbRanges and the run
// settings outside the options) and empties the lists of a previous run.
void init_FF(MmMolecule* mol);

// Applies one keyword line. Returns 0 when it was accepted and the ranges
// are consistent, else 4 (the reason printed through KX_printf). The hint
// references may be null, and FFHINT=* is then ignored. cycleLimit gets
// the cycle limit given by the line, else keeps its value. mol may be null
// (settings kept outside the options are then not stored).
int readKeys(const char* line, MmOptions* options, int* runFlags, int* engineFlags, double* nbRanges,
             double* initialEnergy, int* cycleLimit, MmHintText** hints, int* nHints, int* maxHints,
             MmMolecule* mol);

// 1 when readKeys accepts the word on scratch records whose flag words
// start at 0, else 0.
int isMMkeyword(const char* word);

// How a run of the mechanics engine takes one keyword (its value
// included), judged without printing or changing anything: applied, taken
// as another engine's word and passed over (CONVERGE, GUESS=...), or
// refused, which stops the run ("Invalid ORVANTA Mechanics option", a
// value it cannot use). The job checks judge mechanics-level words by it.
enum MmKeywordUse { kMmKeywordRefused, kMmKeywordIgnored, kMmKeywordApplied };
MmKeywordUse mmKeywordUse(const char* word);

// The force field one keyword chooses when the engine's scan takes it
// alone, as one number: the kFF code, with kEngMmff94s where it chooses
// the MMFF94s variant and kMmPostSolventUnit times the post-run solvent
// (MMFFAQ); 0 when the word chooses none. Two words of one number run one
// level: MERCK and MMFF94, MMFF and MMFF94S.
constexpr int kMmPostSolventUnit = 0x10000;
int mmKeywordForceField(const char* word);

// Writes a charge for the geometry printout: "  +1", " +0", " 1/2", "-1/3",
// else "%4.2f". text must hold 32 bytes.
void sprintFrac(double x, char* text);

// Copies text into a field of width characters: with its terminator when it
// fits, else exactly width characters, head and tail joined by '~'.
void strcpysqz(char* field, const char* text, int width);

// Label of one atom: element symbol ("Du" for 0) and serial, "%s%d".
void load_old_fashion_label1(char* slot, int atomicNumber, int serial);
// Labels atom i (from 0) with serial i+1 into slot i of a table.
void load_old_fashion_labels(char* table, int slotWidth, int count, const int32_t* atomicNumbers);
