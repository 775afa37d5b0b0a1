// The mechanics interface: the one record of a mechanics run (MmMolecule)
// and the plain functions through which a host fills it with atoms, bonds,
// constraints and keyword lines, checks it and frees it. Atoms are numbered
// 1..n by the caller; per-atom arrays are 0-based (entry i-1 for atom i).
#pragma once

#include <cstdint>

#include "mechanics/driver/MmOptions.h"

struct MerckPars;
struct PropDict;
struct cfdHolder;
struct PairRecord;
struct PinTarget;

// One constraint entry. Its 36-byte layout is fixed (it is copied into the
// shared segment of a separate mechanics program), hence 4-byte packing.
#pragma pack(push, 4)
struct MmConstraint {
  int32_t kind;    // 1 distance, 2 angle, 3 dihedral, 4 planar, 6 and 7 NOE
  int32_t atom1;   // atom ids 1..n, 0 = none
  int32_t atom2;
  int32_t atom3;
  int32_t atom4;
  double target;   // Angstrom or degrees
  float weight;    // zeroed when set; the constraint report's weight (<= 0 unset)
  int32_t spare;   // zeroed when set
};
#pragma pack(pop)
static_assert(sizeof(MmConstraint) == 36, "MmConstraint is a fixed 36-byte entry");

// Constraint kinds of MmConstraint.
constexpr int kConsDistance = 1;
constexpr int kConsAngle = 2;
constexpr int kConsDihedral = 3;
constexpr int kConsPlanar = 4;
constexpr int kConsNoeUpper = 6;
constexpr int kConsNoe = 7;

// One bond record of setMmBond: record index, first and second atom
// (0-based current positions) and the bond type.
struct MmBondRecord {
  int32_t index;
  int32_t atom1;
  int32_t atom2;
  int32_t type;
};

// Node of an atom's bond list (newest first).
struct MmBondNode {
  int32_t bond;          // index into bonds
  MmBondNode* next;
};

// One pinned atom of PINHEAVY (sanity check).
struct MmPin {
  int32_t atom;          // 0-based
  double x, y, z;        // pin position (the atom's coordinates when made)
  double radius;         // Angstrom
  double value1, value2; // start at 0
  double weight;         // the constraint report's weight (<= 0 unset)
};

// Charge groups: runs of consecutive atoms in the group order (a heavy atom
// with its terminal neighbours), and the fragments they belong to. Made by
// sortIntoChargeGroups; every array is owned and null until then.
struct MmChargeGroups {
  int32_t count;             // groups
  int32_t* first;            // per group: first position
  int32_t* last;             // per group: last position
  int32_t* groupOfAtom;      // per position: its group
  int32_t* fragmentOfGroup;  // per group: its fragment
  int32_t* order;            // per position: the atom there (0-based)
  int32_t* position;         // per atom: its position
  int32_t fragmentCount;
  int32_t* fragmentFirst;    // per fragment: first position
  int32_t* fragmentLast;     // per fragment: last position
  double* centres;           // 3 per group + 3 spare, filled by the non-bonded terms
  double* fragmentCentres;   // 3 per fragment + 3 spare
};

// State of the explicit-list non-bonded terms (USE_MASA_NB path). Zeroed
// with the record; zero values mean the defaults noted.
struct MmExplicitNb {
  int32_t noElectrostatics;  // 1: charges take no part
  int32_t vdwForm;           // <= 0: type-pair tables; >= 1: per-atom radius and well, 6-12 form
  double* atomRadius;        // per atom, Angstrom (vdwForm >= 1)
  double* atomWell;          // per atom, kcal/mol (vdwForm >= 1)
  double* atomWeight;        // per atom weight in the group centres; null: all 1
  int32_t openAxes[3];       // 1: no minimum image along x, y, z in a periodic box
  int32_t contactFlag;       // 1: record close contacts
  double contactDistance;    // Angstrom; 0 means 7.0
  double innerContact;       // Angstrom; contact weights of EGnb3 below the contact distance
  PairRecord* hbondList;     // rebuilt at every evaluation
  PairRecord* contactList;   // rebuilt at every evaluation
  int32_t histogram[200];    // group-centre distances, accumulated over the run
  double histogramRange;     // H: bin width 0.005 H
  double virial;             // accumulated by the terms, zeroed by calceg_
  int32_t softStart;         // 1 while the interactions are ramped in
  int32_t step;              // step counter of the run
  double skin;               // Verlet skin, Angstrom; 0 means 2.0
  double* refCoords;         // 3 per atom, taken when the list was first built; null: no refresh test
  double displacement;       // accumulated since the last rebuild
  int32_t* verletStart;      // per group (atom for EGnb4A) + 1: start in verletList
  int32_t* verletList;       // neighbour groups t >= g (atoms for EGnb4A), ascending
};

// Width of an atom label slot.
constexpr int kMmLabelWidth = 32;
// Largest length of the keyword history before it is cut.
constexpr int kKeyHistoryLimit = 2047;

struct MmMolecule {
  int32_t maxAtoms;          // atom capacity: every per-atom array has this many entries
  int32_t nAtoms;            // highest atom id passed to setMmAtom
  int32_t runFlags;          // first flag word (kRun*)
  int32_t engineFlags;       // second flag word (kEng*)
  int32_t ffInitialised;     // 1 once init_FF ran
  int32_t maxCycles;         // cycle limit of the run (setMmKeys)
  int32_t runPrintLevel;     // print level of the run (sanity check)
  MmOptions options;         // option block (init_FF, readKeys)
  double NbRanges[kNbRangeCount];  // effective non-bonded radii (readKeys' range rules)

  int32_t* atomicNumbers;    // per atom; 0 is a dummy atom
  int32_t* hintCodes;        // 1 none; -1000-k numeric type k; -2000-i hint text i
  double* auxVectors;        // optional, three per atom; never filled here
  char* labels;              // (maxAtoms+1) slots of labelWidth bytes, zeroed
  int32_t labelWidth;        // 32
  double* coords;            // x, y, z per atom, Angstrom
  double* driverVectors;     // three per atom, kept by the driver

  int32_t nBonds, maxBonds;  // bond records in use, capacity (10 x maxAtoms)
  MmBondRecord* bonds;
  MmBondNode** atomBonds;    // per atom: head of its bond list
  int32_t* bondTable;        // connection table (BondTable.h)
  int32_t bondTableInts;     // total ints of the bond table

  int32_t nCons, maxCons;    // constraint entries in use, capacity
  int32_t thawDrop;          // constraints dropped at the thaw step (sanity check)
  MmConstraint* cons;
  int32_t* freeFlags;        // 1 free (initial), 0 frozen, other values as given

  int32_t* chargeGroupOf;    // per atom: charge group
  int32_t* chargeGroupNext;  // per atom: next atom of the group
  double* atomWork;          // per atom, 8 bytes of driver work

  // Driver state: symmetry and run state of the minimization driver.
  char pointGroup[4];        // "C1" when none
  int32_t groupOrder;
  int32_t nSymOps;
  // Symmetry block of a minimization, made by the driver before the
  // force-field job (null when none): the unique atoms (numbers from 1),
  // kSymMapStride (120) image slots per atom (image atom from 1 under each operation, 0 for
  // none) and the operation matrices (9 doubles each, row-major, operation
  // 0 the identity).
  int32_t nSymUnique;
  int32_t* symUnique;
  int32_t* symImageTable;
  double* symOpMatrices;
  int32_t runFlags3;         // third flag word of the driver
  int32_t publishedStep;
  double* cartHessian;       // dense 3n x 3n Hessian, made for frequencies

  int32_t runMode;           // 0-8
  double* coordBuffer;       // published coordinates, (maxAtoms+1) x 3
  double energy;             // last published energy, kcal/mol
  double gradient;           // last published gradient
  int32_t iteration;         // last published step; -1 when the thread starts
  int32_t status;            // 0 set up, 1 running, 3 finished, 4 stopped; through mmStatus/mmSetStatus
  double* extraCopyB;
  double* extraCopyA;
  double stepValue;

  int32_t checkpointEvery;   // CHECKPOINT interval
  int32_t maxCheckpoints;    // MAX_CHECKPOINT count
  int32_t nCheckpoints;      // checkpoints stored
  unsigned char* checkpointFrames;   // (56 x atoms + 56) bytes per checkpoint
  unsigned char* checkpointRecords;  // 80 bytes per checkpoint (frozen-atom energy tracking)

  MmHintText* hints;         // hint texts
  int32_t nHints, maxHints;
  char* keyHistory;          // accepted keywords, blank-separated
  int32_t keyHistoryCap;     // bytes allocated
  int32_t keyHistoryCut;     // 1 once " ......" was appended

  double backRotation[9];    // applied to published coordinates under UNROTATE
  double backTranslation[3];
  int32_t* origToCur;        // maxAtoms+1 ints each, made when frozen atoms move to the end
  int32_t* curToOrig;
  int32_t frozenMoved;       // 1 once remapFrozenAts ran for this record

  MerckPars* merckPars;      // force-field work record of the run
  PropDict* propDict;        // property dictionary (setMMpropDict); not owned
  int32_t keyStatus;         // creation keywords' status, or 12 after a failed allocation
  char* resultText;          // text buffer of the driver
  cfdHolder* cfd;            // alignment centres of the run
  int32_t serial;            // 1, 2, 3 ... per process
  int32_t nKeyLines;         // keyword lines applied by setMmKeys

  // Run settings of readKeys kept outside the options.
  double temperature;        // 298.15 K
  int32_t randomSeed;        // -1
  int32_t multiStep[2];
  double box[3];             // box edges x, y, z, Angstrom
  double thermostatMass;     // -1
  double barostatMass;       // -1
  double shakeTol;           // 1e-8
  int32_t collisionFlag;
  int32_t hbondFlag;
  char solventBoxFile[1025];

  MmPin* pins;               // pin list (sanity check), nAtoms + 1 records
  int32_t nPins;
  // Position restraints of the run, one target per pinned atom (0-based).
  int32_t nPinTargets;
  int32_t* pinTargetAtoms;
  PinTarget* pinTargets;

  // Flagging by the non-bonded pair driver (FLAG_COLL*, FLAG_HBON*).
  double collisionDistance;  // Angstrom; touching pairs closer than this are collisions
  char* hbRoles;             // per atom 'A' acceptor, 'D' donor hydrogen, else none; may be null
  int32_t* hbParents;        // per atom: the heavy atom of a donor hydrogen, -1 none; may be null
  PairRecord* collisions;    // found by the last tracking evaluation
  PairRecord* hbonds;
  MmChargeGroups groups;
  MmExplicitNb explicitNb;
  int32_t* savedAtomicNumbers;  // input atomic numbers before dummies got elements

  // Force-field job and minimization driver (ForceFieldJob.h, MmDriver.h).
  int32_t newFFRecord;       // 1: the next force-field job makes a fresh MerckPars (set at creation)
  int32_t presetBondCapacity;// bond entries of the work record when > 0, else counted from the bonds
  char methodName[33];       // force field used, e.g. "MMFF94s" or "MMFF94s (with extensions)" (estimated
                             // parameters); set by the force-field job
  double* groupCharges;      // per charge group + 1: sum of partial charges (force-field job)
  double* groupInvSize;      // per charge group + 1: 1 / atoms in the group
  int32_t runResult;         // run-result word (kResult*): status bits and outcome flags
  int32_t cyclesUsed;        // minimizer cycles used so far by this run
  double gradNorm;           // gradient norm of the last force-field job
  int32_t totalCharge;       // rounded sum of the formal charges (force-field job)
  double* gradCopy;          // optional: the last stage's gradient (3n), kept when allocated
  double* atomScratch;       // per atom, zeroed at the start of each run
  double solvEnergy;         // post-run solvation energy, kcal/mol
  int32_t* fingerprint;      // per atom isomer code (mechWrapper with ISOMER check)
  double cpuTime;            // CPU seconds at the end of the run
  int32_t symmetrize;        // 1: symmetrize the coordinates on every pass (frequencies)
  struct MmRunState* run;    // thread, lock and segment of a started run (MmRunModes.cpp); null when none
  int32_t enginePid;         // process id of ov_mechanics in run mode 1
  int32_t stopRequest;       // nonzero: stop at the end of the current cycle; through mmStopRequested
};

// --- Creation and release ----------------------------------------------
// Allocates a zeroed record with the next serial and initialises it. Null
// only when the record itself cannot be allocated. status may be null.
MmMolecule* createMmMolecule(int maxAtoms, int maxCons, const char* keywords, int* status);
void initMmMolecule(MmMolecule* mol, int maxAtoms, int maxCons, const char* keywords, int* status);
// Frees every array the record owns and the record; null is ignored.
void freeMmMolecule(MmMolecule* mol);

// --- Atoms, bonds, constraints -----------------------------------------
int setMmAtom(MmMolecule* mol, int id, int atomicNumber, const char* label, const char* hint, const double* xyz,
              int frozen);
int modMmAtom(MmMolecule* mol, int id, int offset, const double* xyz, double value);
void getMmAtom(const MmMolecule* mol, int index, double* xyz);
int setMmBond(MmMolecule* mol, int atom1, int atom2, int type);
int delMmBond(MmMolecule* mol, int atom1, int atom2);
void setMmCons(MmMolecule* mol, int atom1, int atom2, int atom3, int atom4, int kind, double value);
void resetMmCons(MmMolecule* mol, int n);
int remapFrozenAts(MmMolecule* mol, int n, int capacity, double* coords, int32_t* atomicNumbers);

// --- Keywords, check, results ------------------------------------------
int setMmKeys(MmMolecule* mol, const char* line);
int checkMmSanity(MmMolecule* mol);
int setMMpropDict(MmMolecule* mol, PropDict* dict);
// 8 ints per atom: the 0-based members of its smallest 3- to 6-membered
// ring, -1 after the last; -1 first when in no such ring. 0, 1 (no
// record), 2 (no MerckPars) or 3 (ring perception failed).
int getMmSmallRings(MmMolecule* mol, int32_t* rings);

// Print level of a record (low bits of runFlags).
inline int mmPrintLevel(const MmMolecule* mol) { return mol->runFlags & kRunPrintMask; }

// The run status and the stop request are shared between the host and the
// minimizer thread without the lock: always read and write them atomically.
inline int mmStatus(const MmMolecule* mol) { return __atomic_load_n(&mol->status, __ATOMIC_ACQUIRE); }
inline void mmSetStatus(MmMolecule* mol, int value) { __atomic_store_n(&mol->status, value, __ATOMIC_RELEASE); }
inline int mmStopRequested(const MmMolecule* mol) { return __atomic_load_n(&mol->stopRequest, __ATOMIC_ACQUIRE); }
inline void mmRequestStop(MmMolecule* mol, int value) { __atomic_store_n(&mol->stopRequest, value, __ATOMIC_RELEASE); }
