// The transition-state library: a small chemistry library of the builder
// that works on its own molecule record, CMol, never on the application's
// model. The application copies a structure in (builder/LibraryCopy.h),
// runs one operation and reads the results back. It serves the reaction
// database look-up and transition-state guess, R/S labels, rotatable bonds
// and flexible rings for conformer searches, and the superposition of the
// molecules of a list.
//
// Conventions: atom indexes are 0-based; bond orders 0 no bond (a record
// kept), 1-4, 5 delocalised; status results 1 done, 0 nothing done or
// found, -10 (kCMolError) a neighbour list or ring list cannot be built, an
// argument names no ring, or no bond joins two atoms. Single-threaded: one
// output buffer, one scratch registry and one pending reaction per program,
// used from the main thread (the tools program is single-threaded too).
#pragma once

#include <cstdint>

constexpr int kCMolError = -10;
constexpr int kCMolOutputSize = 1024;

struct CMolAtom {
    int32_t element;  // atomic number; 0 a dummy or ligand point
    int32_t frozen;   // 1 held fixed (set by freezeSub for placed atoms)
    int32_t rs;       // stored R/S label: 0 none, 1 R, 2 S (createRS, mirrorRS)
    char* label;      // owned, may be null
    double x, y, z;   // Angstrom
};

struct CMolBond {
    int32_t atom1, atom2;
    int32_t fold;   // torsion settings chosen by BRToMol; 0 when not selected
    int32_t order;  // 0..5; negative candidate codes only inside T_recheckBonds
};

// The bonds at one atom in ascending bond index (pointers into bonds).
struct CMolBondList {
    CMolBond** bonds;
    int32_t count;
    int32_t capacity;
};

struct CMolRing {
    int32_t* atoms;     // owned: ring order from the root atom
    int32_t size;
    int32_t fold;       // ring conformations chosen; 0 when not selected
    CMolRing* partner;  // opposite flap ring of a six-membered pair, or null
};

struct CMolConstraint {
    int32_t atom1, atom2, atom3, atom4;  // -1 where not used: 2 distance, 3 angle, 4 dihedral
    double value;                        // Angstrom or degrees
    double value2;                       // carried through unchanged
};

struct CMolTransition {
    int32_t atom1, atom2;  // source: a bond whose order falls, or an atom and -1
    int32_t atom3, atom4;  // destination pair (or an atom and -1; -1 none)
};

struct CMol {
    char* name;  // owned, null when unnamed
    CMolAtom* atoms;
    int32_t atomCount;
    // Atom slots allocated (atoms, and bondlink when built); slots past
    // atomCount have no label and empty bond lists. C_resetMolecule keeps them.
    int32_t atomCapacity;
    CMolBond** bonds;  // each owned, also the spare records past bondCount
    int32_t bondCount;
    int32_t bondCapacity;    // bond records allocated
    CMolBondList* bondlink;  // one per atom slot, or null while not built
    // The lists of the last bondlink, emptied (count 0, memory kept) by
    // freeBondlink for createBondlink to fill again; null when none.
    CMolBondList* spareBondlink;
    CMolRing** rings;        // owned; null until createRings
    int32_t ringCount;
    CMolBond** selectedBonds;  // into bonds, not owned
    int32_t selectedBondCount;
    CMolRing** selectedRings;  // into rings, not owned
    int32_t selectedRingCount;
    CMolConstraint* constraints;
    int32_t constraintCount;
    CMolTransition* transitions;
    int32_t transitionCount;
};

// ------------------------------------------------------------ entry points

void C_startAlloc();
void C_endAlloc();
CMol* C_createMolecule(int atoms, int bonds, int constraints, int transitions);
int C_setName(CMol* mol, const char* name);
int C_setAtom(CMol* mol, int index, int element, int frozen, const char* label, double x, double y, double z);
int C_setBond(CMol* mol, int index, int atom1, int atom2, int order);
int C_setConstraint(CMol* mol, int index, int a1, int a2, int a3, int a4, double value, double value2);
int C_setTransition(CMol* mol, int index, int a1, int a2, int a3, int a4);
int C_getName(const CMol* mol, const char** name);
int C_getAtom(const CMol* mol, int index, int* element, int* frozen, const char** label, double* x, double* y,
              double* z);
int C_getBond(const CMol* mol, int index, int* atom1, int* atom2, int* order);
int C_getConstraint(const CMol* mol, int index, int* a1, int* a2, int* a3, int* a4, double* value, double* value2);
int C_getTransition(const CMol* mol, int index, int* a1, int* a2, int* a3, int* a4);
char* C_getOutput();
void C_setOutput(const char* text);
void C_flushOutput();
void C_printError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void C_freeMolecule(CMol* mol);
// Empties a molecule for atoms and bonds to be set again (as after
// C_createMolecule(0, 0, 0, 0)), keeping its atom slots and bond records,
// so that a caller refilling one molecule allocates only when it grows.
void C_resetMolecule(CMol* mol);

// ------------------------------------------------------------------ kernel

CMol* createMol();
void cleanMol(CMol* mol);
void freeMol(CMol* mol);
void initAtom(CMolAtom* atom);
void freeAtom(CMolAtom* atom);
int addAtom(CMol* mol, double x, double y, double z, int element);  // 1, or 0 out of memory
void initBond(CMolBond* bond);
void freeBond(CMolBond* bond);
int addBond(CMol* mol, int atom1, int atom2, int order);  // 1, or 0 out of memory
int removeBond(CMol* mol, int index);                     // 1, or 0 for a bad index
int createBondlink(CMol* mol);                            // 1, or -10 out of memory
void freeBondlink(CMol* mol);  // the lists become the spare ones
int ensureBondlink(CMol* mol);  // builds the lists when missing: 1 or -10
CMolBond* getBond(const CMol* mol, int a, int b);
int getBondNumber(const CMol* mol, int a, int b);
int getBondAdjAtom(const CMol* mol, const CMolBond* bond, int atom);
// The atom at the other end of a bond.
inline int otherAtom(const CMolBond* bond, int atom) { return bond->atom1 == atom ? bond->atom2 : bond->atom1; }
void calcVector(const CMolAtom* atom, double* out);
double calcDist(const CMolAtom* a, const CMolAtom* b);
double calcAngle(const CMolAtom* a, const CMolAtom* b, const CMolAtom* c);
double calcDihedral(const CMolAtom* a, const CMolAtom* b, const CMolAtom* c, const CMolAtom* d);
void calcCenter(CMolAtom* atoms, int n, double* centre);
void printOV(const char* format, ...) __attribute__((format(printf, 1, 2)));
void printOVWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void printOVError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The scratch registry: the same block back (enlarged when smaller than
// size) when block is registered, else a new registered block; null when
// memory is short. staticFree releases every registered block.
void* staticMalloc(void* block, long size);
void staticFree();
int staticBlockCount();
// Changes with every staticFree.
int staticGeneration();

// ------------------------------------------------------ bond chemistry

double T_bondLengthGuess(const CMol* mol, const CMolBond* bond);
int T_bondOrderGuess(const CMol* mol, const CMolBond* bond);
void T_recheckBonds(CMol* mol);
// The library's element tables (110 entries; 0 beyond them).
double T_covalentRadius(int element);
double T_electronegativity(int element);

// ----------------------------------------------------- reactions on a CMol

int* getTransitionCode(const CMol* mol);  // 0-terminated key (caller frees with std::free), or null
CMol* mapTransition(CMol* mol, int* codes, int inCode, int outCode);
int applyTransition(CMol* mol);
CMolConstraint* getConstraint(CMol* mol, int a, int b, int c, int d);
int genTransition(CMol* mol, const char* text);
// Appends a constraint; 1, or 0 out of memory.
int addConstraint(CMol* mol, int a1, int a2, int a3, int a4, double value, double value2);

// ------------------------------------------------------ ranking and R/S

int cmpAtoms(CMol* mol, int* branches, int n, const int* premarked, int m, int centre, unsigned char* visited);
int calcChirality(const CMolAtom* centre, const CMolAtom* a, const CMolAtom* b, const CMolAtom* c,
                  const CMolAtom* d);
int getRS(CMol* mol, int atom, int mode);
int createRS(CMol* mol, int mode);
int C_getRS(CMol* mol, int* labels);
int mirrorRS(CMol* mol);
int C_mirrorRS(CMol* mol, double* xyz);
int calcIsomerism(const CMolAtom* a, const CMolAtom* b, const CMolAtom* c, const CMolAtom* d);

// ----------------------------------------- rotatable bonds, flexible rings

int createRings(CMol* mol);
void freeRings(CMol* mol);
CMolRing* getRing(const CMol* mol, int atom);
int inRing(const CMolRing* ring, int atom);
CMolRing* atomInRing(const CMol* mol, int atom);
CMolRing* bondInRing(const CMol* mol, const CMolBond* bond);
int checkRing(const CMol* mol, const CMolRing* ring);
int isRingSmall(const CMolRing* ring);
int isRingLigand(const CMol* mol, const CMolRing* ring);
int isRingRigid(const CMol* mol, const CMolRing* ring);
int isRingMulti(const CMol* mol, const CMolRing* ring);
int isBondLigand(const CMol* mol, const CMolBond* bond);
int isBondTerminal(const CMol* mol, const CMolBond* bond);
int isBondRigid(const CMolBond* bond);
int isBondAmide(const CMol* mol, const CMolBond* bond);
int isBondLinear(const CMol* mol, const CMolBond* bond);
int bondFold(const CMol* mol, const CMolBond* bond);
int isBondSelected(const CMol* mol, int atom, int from, const int* bondFolds, unsigned char* visited);
int isBondSymmetric(CMol* mol, int a, int b, int fold, const int* bondFolds);
int molToBR(CMol* mol, int* bondFolds, int* atomFolds);
int BRToMol(CMol* mol, int* bondFolds, int* atomFolds);
int getMethodBR(const CMol* mol);
int getCyclesBR(const CMol* mol, int method);
int C_selectBR(CMol* mol, int* bondFolds, int* atomFolds, int* method);
int C_getBondFold(CMol* mol, int bondIndex, int* fold);
int C_getRingFold(CMol* mol, int atom, int* fold);
int C_getCyclesBR(CMol* mol, int* bondFolds, int* atomFolds, int* method, int* cycles);

// ------------------------------------------------- substructure mapping

// Template codes: >= 0 mapped; -7/-4 exact (element and bond orders),
// -6/-3 any element, -5/-2 heavy atom not onto H or dummy; -7, -6, -5
// must be mapped, -4, -3, -2 may stay unmapped; -1 excluded.
int mapSub(CMol* tmpl, CMol* target, int* codes, int** solutions, int* depths, int* count, int capacity,
           int* targetCodes, int chirality, int mirror);
int mapSingleSub(CMol* tmpl, CMol* target, int* codes, int* targetCodes, int chirality, int mirror);
int verifySub(CMol* tmpl, CMol* target, int* codes, int* targetCodes);

// ---------------------------------------------------------- superposition

struct AlignTransform {
    double shift[3];                // brings the set's first point to the origin
    double angleX, angleY, angleZ;  // canonical rotation, radians
    double fit[6];                  // fitted angles (x, y, z) and translation
    double fitValue;                // sqrt(sum d^2) / n after the fit (not an RMSD)
    double gradientNorm;
    double stepLength;
};

struct AlignWork {
    int n;
    double* reference;  // 3n: reference points in the canonical frame
    double* moving;     // 3n
    double* scratch;    // 3n
    int* referenceAtoms;  // n: the reference atoms in point order
};

void align_mol(double* points, int n, AlignTransform* transform);
int alignMapStart(CMol* reference, const int* codes, double* matrix, AlignWork* work, AlignTransform* transform);
double alignMapMol(CMol* molecule, const int* mapping, int count, double* matrix, AlignWork* work,
                   AlignTransform* transform);
void alignMapEnd(AlignWork* work, AlignTransform* transform);
double alignMapMols(CMol* reference, CMol* molecule, const int* mapping, double* referenceMatrix,
                    double* moleculeMatrix);
int alignMols(CMol** molecules, int n, int ref, int* codes, double** matrices, int continueOnFailure);
int C_alignMols(CMol** molecules, int n, int ref, int* selection, double** matrices, int continueOnFailure);
double doSuperR_T(AlignWork* work, AlignTransform* transform);
void calcFGH(int* n, double* x, double* values, double* gradient, double* hessian, double* s1, double* s2, int* mode,
             double* s3, void* work);

// ------------------------------------------------------ reaction matching

int C_startReaction(CMol* query, const char* path);
int startReaction(CMol* query, const char* path);
int C_finishReaction(CMol* query);
int finishReaction(CMol* query);
int mapDB(const char* path, CMol* query, CMol** entry, int** mapping);
int constrainSub(CMol* mol, const CMol* entry, const int* mapping, int flags);
int freezeSub(CMol* mol, CMol* entry, const int* mapping);
