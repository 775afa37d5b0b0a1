// The molecule model's records: pools, molecules, structures (the main
// structure and its fragments), atoms (`_Center`), bonds (`_Link`), rings,
// chains, constraints, planes, points, atom groups, folds and energies,
// with the operations on pools, molecules, atoms and chains.
//
// Ownership: every pooled record belongs to its molecule's pool and is
// listed in one live-record array; removal zeroes it and pushes it back on
// its pool's free stack. Strings marked "owned" are heap copies freed with
// their record. The model takes no locks: a molecule is used by one thread
// at a time (the main thread for molecules of views and documents).
// Status: 0 success, -108 out of memory, unless an operation says other.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CLMacGUI/model/CalcSetup.h"
#include "CLMacGUI/model/FontPrefs.h"
#include "CLMacGUI/model/Fraction.h"
#include "CLMacGUI/model/FreeLabel.h"
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/model/Properties.h"
#include "CLMacGUI/model/Residues.h"
#include "CLMacGUI/model/SurfaceLists.h"

struct OVString;
struct _DocInfo;        // the molecule's document (shell)
struct _MoleculeView;   // documents
struct _MoleculeList;   // documents
struct MinRunRec;       // minimizer run (mechanics driver)
struct __OVCell;        // spreadsheet cells of the molecule (sheet)
struct DocSectionTable; // the document's section table (DocumentRecords.h)
struct PCStructuredStorage;  // place inside a compound document (DocumentRecords.h)
struct _IsoEntity;      // surface entities (surfaces)
struct _Transition;     // reaction arrows (ReactionArrows.h)
typedef const struct __CFString* CFStringRef;

struct _Molecule;
struct _Structure;
struct _Center;
struct _Link;
struct _Cycle;

// ================================================================== pools

// One block of records; a table entry is empty while block is null.
struct PoolBlock {
    void* block;
    int32_t count;  // records in the block
};

// A record pool embedded in its owner. Every pooled record begins with a
// pointer-sized link word that chains it into the free stack while free
// (null while in use). Blocks are zero-filled when made and are returned
// to the system only by killPools.
struct RecordPool {
    int32_t capacity;  // entries of the block table
    PoolBlock* table;
    void* freeHead;    // first free record, or null
    // Records in use, and the most in use at once since the blocks were
    // last stacked: only that many records, first in stack order, can have
    // been written (returned ones are zeroed), so recyclePool zeroes no more.
    int32_t live;
    int32_t highWater;
};

// Adds one zero-filled block of count x size bytes to the first empty
// table entry (the table grows by 10 when full). Null when memory runs out.
void* openPool(PoolBlock** table, int32_t* capacity, int32_t count, int32_t size);
// Chains the records of a new block through their first words.
void loadFreeStack(void* block, int32_t count, int32_t size);
// Frees every block and the table; the caller clears the free head.
void killPools(PoolBlock** table, int32_t* capacity);
// Gives the pool an empty table of 10 entries when it has none; 0 or -108.
int preparePool(RecordPool* pool);
// Pops a record (opening a block of `count` records when the stack is
// empty, or, with `first`, of first records and then each block twice the
// last up to count); null when memory runs out. The record is zero.
void* takeRecord(RecordPool* pool, int32_t count, int32_t size, int32_t first = 0);
// Opens the first block of a pool that has none at exactly `records`
// records, for a reader that knows how many it will take (the blocks after
// it follow takeRecord's doubling); a pool with blocks is left alone.
// 0, or -108 when memory runs out (the pool is unchanged).
int reservePoolRecords(RecordPool* pool, int32_t records, int32_t size);
// Zeroes the record and pushes it on the pool's free stack.
void returnRecord(RecordPool* pool, void* record, int32_t size);
// Makes every record of the pool free again, keeping its blocks: the
// records written since the last stacking are zeroed and every block is
// stacked so that records are taken in the order fresh blocks would give
// them. Records still in use must be dropped first.
void recyclePool(RecordPool* pool, int32_t size);

// Appends to a pointer array, growing it by `step` (new slots zeroed); on
// failure the array is unchanged and -108 is returned.
template <typename T>
int pointerArrayAppend(T*** array, int32_t* count, int32_t* capacity, int32_t step, T* item) {
    if (*count + 1 > *capacity) {
        // At least the step, and half again the present size, so that long
        // runs of appends (a 100,000-atom chain) stay linear.
        int32_t more = std::max(step, *capacity / 2);
        if (*capacity > INT32_MAX - more) return -108;
        size_t slots = static_cast<size_t>(*capacity) + static_cast<size_t>(more);
        T** grown = static_cast<T**>(std::realloc(*array, slots * sizeof(T*)));
        if (!grown) return -108;
        std::memset(grown + *capacity, 0, static_cast<size_t>(more) * sizeof(T*));
        *array = grown;
        *capacity += more;
    }
    (*array)[(*count)++] = item;
    return 0;
}

// Removes the item, moving later entries down and clearing the vacated
// last slot; 1 when found. The arrays hold each record once; the search
// runs from the end, where removals usually happen (emptying a list or a
// structure from its newest member costs no scans).
template <typename T>
int pointerArrayRemove(T** array, int32_t* count, const T* item) {
    for (int32_t i = *count - 1; i >= 0; --i) {
        if (array[i] != item) continue;
        std::memmove(array + i, array + i + 1, static_cast<size_t>(*count - i - 1) * sizeof(T*));
        array[--*count] = nullptr;
        return 1;
    }
    return 0;
}

// ============================================================== pointer arrays

// A growable array of centres.
struct CenterGroup {
    int32_t reserved;
    int32_t count;
    int32_t capacity;
    _Center** centres;
    int32_t reserved2;
    int32_t secondCount;
    void* secondArray;  // freed with the group
};
CenterGroup* NewCenterGroup(int32_t n);
// Appends a centre; an empty address gets a group of 10 slots, a full
// group grows by 50. A failed growth drops the centre.
void CenterGroupAdd(CenterGroup** group, _Center* centre);
void DisposeCenterGroup(CenterGroup** group);

struct LinkPtrArray {
    int32_t count;
    int32_t capacity;
    _Link** links;
};
LinkPtrArray* NewLinkArray(int32_t n);
void LinkPtrArrayAdd(LinkPtrArray** array, _Link* link);
void DisposeLinkArray(LinkPtrArray** array);

struct CyclePtrArray {
    int32_t count;
    int32_t capacity;
    _Cycle** cycles;
};

// ================================================================ records

typedef void (*CenterProc)(void* glx, _Center* centre);
// Bond procedures get the half (0 or 1) they draw.
typedef void (*LinkProc)(void* glx, _Link* link, int half);
struct _Constraint;
typedef void (*ConstraintProc)(void* glx, _Constraint* constraint);

// Centre flag bits.
constexpr uint32_t kCenterNew = 0x1;
constexpr uint32_t kCenterFreeValence = 0x2;
constexpr uint32_t kCenterLabelShown = 0x4;
constexpr uint32_t kCenterFrozen = 0x8;
constexpr uint32_t kCenterSearchMatch = 0x10;
// The source left the atom's configuration open and the build chose one
// (a SMILES centre without '@'): the canonical text does not mark it.
constexpr uint32_t kCenterStereoOpen = 0x100;
// The same for the configuration of the atom's double bond (a SMILES double
// bond without '/' or '\' at both ends).
constexpr uint32_t kCenterDoubleBondOpen = 0x200;

// Geometry codes of the builder.
enum : int32_t {
    kGeometryNone = 0, kGeometryTerminal = 1, kGeometryLinear = 2, kGeometryTrigonal = 3,
    kGeometryTetrahedral = 4, kGeometryFive = 5, kGeometryOctahedral = 6, kGeometryLigandPoint = 7,
    kGeometryRaised = 50
};

// One atom: a real atom, a free valence (atomic number 0 or 1 with the
// free-valence flag), a dummy (0) or a ligand point (0, geometry 7).
struct _Center {
    void* poolLink;
    double x, y, z;           // angstrom
    int32_t atomicNumber;     // 0 dummy or ligand point, 1..103
    char* shortLabel;         // owned: symbol and number given at insertion
    char* label;              // owned: unique name, registered in the molecule's labels
    char* displayLabel;       // owned: text drawn beside the atom
    _Link** links;            // owned, in the order added; grows by 8
    int32_t linkCount;
    int32_t linkCapacity;
    _Link** hLinks;           // owned hydrogen bonds, null until the first; grows by 8
    int32_t hLinkCount;
    int32_t hLinkCapacity;
    uint32_t flags;           // kCenter* bits; other bits belong to the view
    int32_t isotope;          // mass number; the element's default at creation
    float vdwRadius;          // angstrom; 0.5 for atomic number 0
    int32_t geometry;         // geometry code
    int32_t model;            // display model; -1 uses the structure's
    int32_t reserved;
    int32_t visit;            // scratch mark of graph walks
    int32_t marked;           // marked in the view
    int32_t serial;           // scratch number
    int32_t rsLabel;          // SMILES '@' 1, '@@' 2 while read or written; else the R/S label
    int32_t smilesScratch;
    int32_t foldCount;
    int32_t alignMark;        // 0, 1 or 2
    _Molecule* molecule;      // owner
    _Structure* fragment;     // fragment holding the atom
    _resRec* residue;         // or null
    int32_t smilesPartner;
    PropRec* properties;      // owned list
    PropRec* chargeProps[3];  // shortcuts into properties: ESP, Mulliken, natural charge; null when none
    CFraction formalCharge;   // 0x7fff/1: not set
    int32_t explicitHydrogens; // hydrogen count written in a SMILES bracket atom; -1 at creation (not given)
    int32_t hydrogenGrowth;   // hydrogens a reader found missing: 1-20 one linear, 21-30 (code - 20) trigonal, above 30 (code - 30) tetrahedral; 0 none
    uint64_t hash;            // canonical hash (SMILES code)
    int32_t ranking[7];       // rank and depth words of the SMILES code
    int32_t ringProfileMark;
    CenterProc drawProc;
    CenterProc pickProc;
};

constexpr int kLinkLabelSize = 16;
// Longest label a caller may give a bond.
constexpr int kLinkGivenLabelMax = 8;

// One bond, or one hydrogen bond (order 0, in the H-link pool and arrays).
struct _Link {
    void* poolLink;
    _Center* a;
    _Center* b;
    LinkProc drawA;
    LinkProc drawB;
    LinkProc pick;
    LinkProc spare;
    int32_t order;            // 0 zero-order, 1..4, 5 aromatic, 6 and 7 further kinds
    int32_t mark;
    int32_t marked;
    int32_t foldCount;        // settings of the bond's fold; 1 not varied
    int32_t cisTransMark;     // SMILES backslash (10) or slash (11) as written from a to b, else 0
    int32_t search;
    float length;             // angstrom, written by orientLink
    float orient[16];         // takes the z axis onto the bond; third row a->b
    // "Bond" or "HBond" + number, or a given label of at most 8 characters;
    // always NUL-terminated. Room for any generated label ("HBond999999999"),
    // so numbers from 1000 on are not cut and release the number they took.
    char label[kLinkLabelSize];
    int32_t serial;
    int32_t profileDepth;
    int32_t terminal;
    int32_t wedge;            // 0, 1 wedge from a towards b, 2 hash from a (drawings read from files)
    CyclePtrArray* rings;     // owned array of rings the bond lies in
};

// One ring.
struct _Cycle {
    void* poolLink;
    _Molecule* molecule;
    LinkPtrArray* links;      // owned
    int32_t ringSystem;       // fused-system number of the aromaticity passes; 0 none yet
};

// A geometric constraint between two to four centres.
struct _Constraint {
    void* poolLink;
    int32_t kind;             // 1 distance, 2 angle, 4 dihedral; 0x100 dynamic, 0x200 NOE
    int32_t group;
    int32_t created;
    _Center* centres[4];
    double value;
    double endValue;
    double weight;
    int32_t steps;
    char* label;              // owned
    int32_t marked;
    ConstraintProc drawProc;  // draws in the colour of its marked state
    ConstraintProc pickProc;
};

struct _Plane {
    void* poolLink;
    double centre[3];
    _Center** anchors;        // owned
    int32_t anchorCount;
    int32_t marked;
    double equation[4];
    float orient[16];
    char label[8];
};

struct _Point {
    void* poolLink;
    double position[3];
    _Center** anchors;        // owned
    int32_t anchorCount;
    int32_t marked;
    char label[8];
};

// One member of an atom group: an atom (kind 1) or another group (kind 3).
// While a structure text is read, `object` holds the number read (an atom
// serial, or 65536 and up for a group) until the text's end resolves it.
struct GroupMember {
    int32_t kind;
    void* object;
};

// An atom group (object group).
struct _ObjectGroup {
    void* poolLink;
    CenterGroup* centres;     // owned
    void* secondArray;        // owned
    PropRec* properties;      // owned list
    _Molecule* molecule;      // owner
    int32_t kind;             // kind number written to the structure text
    int32_t flag;
    GroupMember* members;     // owned; memberCount entries
    int32_t memberCount;
    int32_t index;            // position in the group array while a text is written
    char* label;              // owned, or null
    int32_t marked;           // on a view's pick stack
    // Draws (and, in a pick, names) the group; chosen by the view, null
    // while the group is not drawn.
    void (*drawProc)(void* glx, _ObjectGroup* group);
};

// One degree of freedom of a conformer search: a bond (b set) or a ring
// atom (b null) with its number of settings. Newest first in the list.
struct _Fold {
    _Molecule* molecule;
    _Center* a;
    _Center* b;
    uint32_t count;
    _Fold* next;
};

// One chain of a peptide or nucleic acid.
struct _Chain {
    char label[12];           // at most 9 characters
    _resRec* head;            // first residue, or null
    int32_t number;           // unique within the molecule
    int32_t nextSequence;     // 1 for a new chain
};

// One computed energy; the list keeps the order of addition.
struct _Energy {
    double energy;            // hartree
    char units[15];           // "kJ/mol", "kcal/mol" or "au"
    char method[20];
    char basis[10];
    char label[33];
    char* displayText;        // owned
    _Energy* next;
};

// A structure: the molecule's main structure, or a fragment (a connected
// component) that refers to the main structure's records.
struct _Structure {
    _Center** centres;        // owned array
    _Link** links;            // owned array
    int32_t centreCount;
    int32_t linkCount;
    int32_t moving;           // 0 while among the moving structures, else 3
    int32_t changed;          // 1: the next frame chooses the draw procedures again
    int32_t model;
    int32_t labels;
    int32_t hydrogens;
    uint32_t displayFlags;    // 0x80000 after initialisation
    // Ribbons: the style in the high half (kRibbonPlain, kRibbonBySecondary,
    // kRibbonByChain or kRibbonByResidue; another value draws the plain
    // ribbon colour), 1 in the low half while they are shown. Only the main
    // structure's is read; new structures start with kRibbonByResidue, hidden.
    uint32_t ribbonWord;
    int32_t hBondDisplay;
    _Structure* previous;
    _Structure* next;
    _Molecule* molecule;
    double centre[3];         // bounding sphere
    double radius;
};

// The display words a structure takes from its molecule's settings.
struct StructureDisplay {
    int32_t model;
    int32_t labels;
    int32_t hydrogens;
    uint32_t displayFlags;
    int32_t hBondDisplay;
};

// One of the molecule's two display boxes.
// An axis-aligned box a molecule carries twice: its boundary box (first)
// and its unit-cell box (second). Corners are numbered 1-8 by x, then y,
// then z, minimum before maximum.
struct DisplayBox {
    float minimum[3];
    float maximum[3];
    int32_t show;                // drawn only when non-zero
    int32_t edgeHighlight[3];    // the four edges parallel to x, to y, to z
    int32_t cornerHighlight[8];  // corners 1 to 8
};

// One undo slot: the state of a molecule kept before an edit (Undo.h).
struct MolUndoSlot {
    char title[84];              // Edit-menu text ("Undo Add Plane"); empty in the pending slot
    OVString* text;              // owned; structure text with the display blocks; null or empty: no state
    OVString* cachedSections[12]; // owned; the molecule's cached section texts when the state was kept
    uint32_t editFlags;          // the molecule's kEdit* bits when the state was kept
    int32_t charge;              // the calculation set-up's charge and multiplicity when the state was kept
    int32_t multiplicity;
};

// The tautomer mode's state (Tautomers.h); set up by IsTautomer.
constexpr int kTautomerMaxSites = 32;
struct TautomerState {
    int32_t count;            // 1 when IsTautomer found tautomers (enables 'Taut'), else 0
    uint64_t donorSubset;     // current subset of donors, a bit mask over donors[]
    uint64_t donorSubsets;    // 2 to the power of donorCount
    uint64_t acceptorSubset;  // current subset of acceptors, over acceptors[]
    uint64_t acceptorSubsets; // 2 to the power of acceptorCount
    int32_t donorCount;       // at most kTautomerMaxSites
    int32_t acceptorCount;    // at most kTautomerMaxSites
    int32_t stepping;         // 1 once the first step kept the undo state; 0 after IsTautomer
    int32_t resume;           // 1: the last step ran out of its budget; the next goes on from the subsets
    char label[9];            // "Tautomer" or empty (status-bar control 29)
    OVString* base;           // owned; structure text when the mode was entered; every tautomer starts from it
    _Center* donors[kTautomerMaxSites];     // of the structure last rebuilt from base
    _Center* acceptors[kTautomerMaxSites];
};

struct ListUndoState {
    int32_t pending;
    int32_t index;
};

struct NameDBResults {
    OVString* names[3];       // owned
    void* cluster;            // name cluster of the last look-up
};

// Edit flags of a molecule.
constexpr uint32_t kEditStructure = 0x1;
constexpr uint32_t kEditConstraints = 0x2;
constexpr uint32_t kEditFrozen = 0x4;
constexpr uint32_t kEditBonds = 0x8;
constexpr uint32_t kEditIsotopes = 0x10;  // isotopes changed: drops only the vibrations
constexpr uint32_t kEditSurfaces = 0x40;
constexpr uint32_t kEditProperties = 0x80;
constexpr uint32_t kEditVibrationFrame = 0x100;
constexpr uint32_t kEditWildcards = 0x1000000;
constexpr uint32_t kEditAlignment = 0x40000000;

// Records per block (and array growth steps) of the molecule's pools.
constexpr int32_t kCentresPerBlock = 50;
constexpr int32_t kLinksPerBlock = 100;
// The first block of the centre and link pools: a molecule of a few dozen
// atoms (most records of a file) holds no more than it uses.
constexpr int32_t kFirstRecordBlock = 16;
constexpr int32_t kHLinksPerBlock = 100;
constexpr int32_t kConstraintsPerBlock = 25;
constexpr int32_t kPointsPerBlock = 25;
constexpr int32_t kPlanesPerBlock = 25;
constexpr int32_t kPeptidesPerBlock = 10;
constexpr int32_t kNucleotidesPerBlock = 25;
constexpr int32_t kResiduesPerBlock = 25;
constexpr int32_t kGroupsPerBlock = 10;
constexpr int32_t kCyclesPerBlock = 25;
constexpr int32_t kChainStep = 25;
constexpr int32_t kCenterLinkStep = 8;

constexpr uint32_t kDocTypeMolecule = 0x4f6d6f6c;  // 'Omol'
constexpr int kMolDisplaySettingsSize = 64;

struct _Molecule {
    void* poolLink;                 // 1
    _Structure* main;               // 2 every atom and bond
    _Structure** moving;            // 3 null-terminated; owned
    int32_t movingCapacity;         // 4
    _Structure* fragments;          // 5 head of the fragment list
    int32_t fragmentCount;          // 6
    RecordPool centrePool;          // 7-9
    RecordPool linkPool;            // 10-12
    RecordPool hLinkPool;           // 13-15
    int32_t hLinkCount;             // 16
    _Link** hLinks;                 // 17
    RecordPool constraintPool;      // 18-20
    int32_t constraintCount;
    _Constraint** constraints;
    RecordPool pointPool;           // 23-25
    int32_t pointCount;
    _Point** points;
    RecordPool planePool;           // 28-30
    int32_t planeCount;
    _Plane** planes;
    RecordPool peptidePool;         // 33-35
    int32_t peptideCount;
    _PeptideRec** peptides;
    RecordPool nucleotidePool;      // 38-40
    int32_t nucleotideCount;
    _NucleotideRec** nucleotides;
    RecordPool residuePool;         // 43-45
    int32_t residueCount;
    _resRec** residues;
    RecordPool groupPool;           // 48-50
    int32_t groupCount;
    _ObjectGroup** groups;
    RecordPool cyclePool;           // 53-55
    int32_t cycleCount;
    _Cycle** cycles;
    int32_t centreCapacity;         // 58 main structure's centre array
    int32_t linkCapacity;           // 59 main structure's link array
    int32_t hLinkCapacity;
    int32_t constraintCapacity;
    int32_t pointCapacity;
    int32_t planeCapacity;
    int32_t groupCapacity;
    int32_t peptideCapacity;
    int32_t nucleotideCapacity;
    int32_t residueCapacity;
    int32_t cycleCapacity;          // 68
    _Chain** chains;                // 69
    int32_t chainCount;
    int32_t chainCapacity;
    TautomerState tautomers;        // 72
    ListUndoState listUndo;         // 73
    GLXFontPrefs labelFont;         // 74 copy of gMolLabelPrefs
    int32_t labelKind;              // 75
    FreeLabelList labels;           // 76
    __OVCell* cells;                // 77
    _Transition* transitions;       // 78
    _Fold* folds;                   // 79
    PropRec* properties;            // 80
    _IsoEntity* isoEntities;        // 81
    MCsurface* surfaces;            // 82 owned
    VibrationState vibration;       // 83
    CalcSetup calc;                 // 84
    _Energy* energies;              // energy list; follows the set-up
    int32_t transitionMetal;        // the structure read holds a transition metal
    int32_t jobRetCode;             // return code of the last job, 0 when it ended normally
    char jobMessage[132];           // its message line
    DisplayBox boxes[2];            // 85
    float viewMatrix[16];           // 86
    PropArchiveState archive;       // 87
    char* name;                     // 88 owned
    CFStringRef nameString;         // 89
    CFStringRef windowTitle;        // 90
    NameDBResults nameDB;           // 91
    uint32_t docType;               // 92 'Omol' after clearing
    uint32_t editFlags;             // 93 kEdit* bits
    _DocInfo* doc;                  // 94
    MinRunRec* minRun;              // 95
    int32_t jobPid;                 // 96
    _MoleculeView* view;            // 97
    BondRotation bondRotation;      // 98
    MolUndoSlot undo[2];            // 99 undo slot, pending slot
    DocSectionTable* sections;      // 100
    OVString* cachedSections[12];   // 101 owned
    PCStructuredStorage* storage;   // 102
    // Beyond the classic record: the drag's motion kind (kMotion* bits of
    // GLXMotion.h; cleared at mouse-down, read at mouse-up) and the
    // atomic-number-weighted centre of the main structure (centerMolecule).
    int32_t motionKind;
    double weightedCentre[3];
    // 1 while the molecule is among those its list shows together (the
    // list's multiple mode); set by that mode and read from documents.
    int8_t multipleDisplay;
    // The display settings a new molecule of a list with the global model
    // takes over (MoleculeStoreDisplaySettings fills it, and only
    // MoleculeApplyDisplaySettings reads it); zero until first stored.
    uint8_t displaySettings[kMolDisplaySettingsSize];
};

constexpr int kMolDocSections = 12;

// ============================================================== molecules

struct MolEntityPools;

// The global settings a new molecule copies. initMolecule reads them from
// the globals, which the preferences palette changes on the main thread; a
// worker thread that builds molecules of its own (the name-database scan)
// takes a snapshot on the main thread before it starts and passes it to
// initMoleculeFrom, so it never reads the globals while they change.
struct MoleculeDefaults {
    NewMoleculeDisplay display;
    CalcSetup calc;
    GLXFontPrefs labelFont;
};
// Main thread only.
MoleculeDefaults SnapshotMoleculeDefaults();

// Sets up a molecule; with clear, zeroes it first and gives it the default
// set-up, type 'Omol', label font and identity view matrix. 0 or -108.
// Main thread only; other threads use initMoleculeFrom with a snapshot.
int initMolecule(_Molecule* molecule, int clear);
int initMoleculeFrom(_Molecule* molecule, int clear, const MoleculeDefaults* defaults);
_Structure* newFragment(_Molecule* molecule, const StructureDisplay* display, int append);
// Rebuilds the fragment list as the connected components of the main
// structure (zero-order links included).
void verifyFragments(_Molecule* molecule);
void freeFragmentData(_Structure* structure);
// Frees everything but the name, strings and the record itself.
void freeMoleculeData(_Molecule* molecule);
// freeMoleculeData followed by initMoleculeFrom(molecule, 0, defaults),
// keeping the memory of the centre and link pools and of the label register,
// so a scratch molecule refilled for every conversion allocates little.
// 0 or -108.
int recycleMolecule(_Molecule* molecule, const MoleculeDefaults* defaults);
// Frees all and returns the record to the molecule pool of the pools.
void freeMolecule(_Molecule* molecule, MolEntityPools* pools);
void freeMoleculeCachedDBData(OVString** cached);
// The archive-derived results (energies, orbitals, surfaces, output) no
// longer fit the molecule: it is not of a results-holding document type,
// or its structure, constraints (with CONSTRAIN) or frozen atoms (with
// PARTIAL) changed, or it is a frame of a vibration list. 1 or 0.
int compDataInvalid(const _Molecule* molecule);
// The property results no longer fit: properties edited or compDataInvalid.
int propDataInvalid(const _Molecule* molecule);
// Copies the nine text fields of a set-up.
void cloneCalcSetup(const CalcSetup* source, CalcSetup* destination);
// Resets the moving structures to the whole molecule (null) or to one
// structure.
void setMovingFragment(_Molecule* molecule, _Structure* structure);

// Energies.
_Energy* NewEnergy(_Molecule* molecule);
void freeEnergy(_Molecule* molecule);
// kind 1 the first record's energy, 2 the second's, else the second when
// there is one, else the first; +infinity when missing.
double GetMolEnergy(_Molecule* molecule, int kind);
const char* SetupEnergyUnits(const char* method, const char* basis, const char* label, _Energy* record);

// Folds (degrees of freedom of a conformer search).
// newFold: a new fold at the head of the list (null when out of memory);
// it sets the fold count of the bond a-b, or of a when b is null.
_Fold* newFold(_Molecule* molecule, _Center* a, _Center* b, uint32_t count);
// The first fold on the two centres in either order (b null: a ring atom).
_Fold* findFold(_Molecule* molecule, const _Center* a, const _Center* b);
void freeFold(_Molecule* molecule, _Fold* fold);
void freeFoldList(_Molecule* molecule);
// Replaces the folds by the conformer kernel's choice (see Bounds.cpp).
void GetDefaultFolds(_Molecule* molecule);

// Atom groups and typed object collections.
_ObjectGroup* AddGroup(_Molecule* molecule);
// Replaces the members by `count` zeroed ones; 0 or -108 (then none).
int AddGroupArray(_ObjectGroup* group, int32_t count);
struct ObjectCollectionEntry {
    int32_t type;
    void* object;
};
struct ObjectCollection {
    int32_t capacity;
    int32_t count;
    ObjectCollectionEntry* entries;  // owned; grows by 10
};
int ObjectCollectionAdd(ObjectCollectionEntry entry, ObjectCollection* collection);
void* GetFirstObjectByType(const ObjectCollection* collection, int32_t type);
void* GetNextObjectByType(const ObjectCollection* collection, int32_t type, int32_t* position);

// Bounds. boundFragment raises *maximum to the largest extent of an atom
// from the structure's centroid (atom and centroid in the molecule's
// frame, model radii included); boundMolecule stores 1.02 times the
// largest extent (reference points included) as the bounding radius.
void boundFragment(_Structure* structure, float* maximum);
void boundMolecule(_Molecule* molecule);
void MakeBoundaryBox(_Molecule* molecule);
void TranslateFragment(_Structure* structure, const double* displacement);
void encompassingSphere(_Molecule* molecule);
void RecalcBoundingSphere(_Molecule* molecule);
// The boundary box with every atom shown: the molecule bounded as space
// filling, so a change of model never leaves an atom outside the box. The
// structure's model and bounding radius, and the view's sphere (its callers
// set the scene size), stay as they were.
void MoleculeSetMaxBounds(_Molecule* molecule);

// The display-settings block, little-endian 32-bit words: 1 (stored), the
// main structure's model, labels, hydrogens, display flags, ribbon word and
// hydrogen-bond display, the molecule's label kind; the rest of the 64 bytes
// is zero. Store fills the block from the molecule; apply sets them from it
// (a block never stored changes nothing).
void MoleculeStoreDisplaySettings(_Molecule* molecule);
void MoleculeApplyDisplaySettings(_Molecule* molecule);

// ================================================================== atoms

_Center* insertAtom(_Molecule* molecule, const char* shortLabel, int atomicNumber, int geometry,
                    int freeValence, double x, double y, double z);
_Center* cloneAtom(_Molecule* molecule, _Center* centre);
// The builder's delete: 0, 1 (a free valence without a link) or -108.
int deleteAtom(_Molecule* molecule, _Center* centre);
// Removes a centre that has no links left (it stays when it has some).
void removeAtom(_Molecule* molecule, _Center* centre);
void RemoveReferencedAtom(_Molecule* molecule, _Center* centre);

double* GetCenterXYZ(_Center* centre, double* out);
double GetCenterDistance(const _Center* a, const _Center* b);
uint32_t GetCenterBondProfile(const _Center* centre);
int GetCenterBondTypeCount(const _Center* centre, uint32_t nibbleMask);
int GetCenterNumCycles(const _Center* centre);
_Cycle* CenterIsInCycle(const _Center* centre);
int GetCenterModel(const _Center* centre);
void SetCenterModelAndLightNeigbors(_Center* centre, int model);
CenterGroup* GetCenterNeighborList(const _Center* centre);
int GetCenterNeighborListVector(const _Center* centre, _Center** vector);
int GetCenterNeighborListVectorNoLigands(const _Center* centre, _Center** vector);
int IsCenterNeighbor(const _Center* a, const _Center* b);
_Link* GetCenterNeighborLink(const _Center* a, const _Center* b);
int CenterIsEmptyValence(const _Center* centre);
int CenterIsExplicitHydrogen(const _Center* centre);
int CenterIsSp2(const _Center* centre);
int CenterDeduceType(const _Center* centre);
int CenterDeduceNewValency(_Center* centre, int* add, int* remove, int* geometry, int mode);
double CenterValence(const _Center* centre);
int GetCenterPerpendicular(const _Center* centre, double* out);
CFraction GetCenterFormalCharge(const _Center* centre);
int GetCenterFormalChargeNumerator(const _Center* centre);
int GetCenterFormalChargeDenominator(const _Center* centre);
double GetCenterFormalChargeDouble(const _Center* centre);
int CenterHasFormalCharge(const _Center* centre);
int isBuilderMetal(int atomicNumber);
void calcCentroid(_Center** centres, int n, double* out);
void CenterArrayTransform(_Center** centres, int n, const double* matrix);
// Writes the formatted message to stderr and ends the process.
[[noreturn]] void FatalAbort(const char* format, const char* text, int number, const char* text2);

// Van der Waals radii (atomic numbers 1..102; 0 outside).
constexpr int kVdWTableSize = 103;
void initVDW();
double GetVDW(int atomicNumber);
double GetVDWDefault(int atomicNumber);
void SetVDW(int atomicNumber, double radius);
void loadVDWRadius(_Structure* structure);
// Stores the current radii of 1..102 in the current user's van der Waals
// domain (key: element name) and synchronises it. 0 on success.
int WriteVDWPrefs();

// Atom labels.
char* SetCenterLabel(_Molecule* molecule, _Center* centre, const char* label);
void SetCenterShortLabel(_Center* centre, const char* label);
void SetCenterUniqueResLabel(_Molecule* molecule, _Center* centre, _resRec* residue, _Chain* chain);
void SetCenterUniqueLabel(_Molecule* molecule, _Center* centre);
void ClearAtomLabel(_Molecule* molecule, _Center* centre);
void SetLinkLabel(_Link* link, const char* label);
void fillLabels(_Structure* structure);

// ================================================ bonds, rings and the rest
// The least of bonds, rings, constraints, planes and points that atoms and
// freeing need; perception, ring search and the editors come with their
// own issue.

_Link* insertLink(_Molecule* molecule, _Center* a, _Center* b, int order);
_Link* insertNamedLink(_Molecule* molecule, _Center* a, _Center* b, int order, const char* label);
// A bond with an empty label and no drawing orientation, for scratch copies
// that are never shown, saved or edited (the canonical SMILES writer's).
_Link* insertUnlabelledLink(_Molecule* molecule, _Center* a, _Center* b, int order);
int addLinkToCenter(_Link* link, _Center* centre);
void removeLink(_Molecule* molecule, _Link* link);
_Link* GetLink(const _Center* a, const _Center* b);
int isBonded(const _Center* a, const _Center* b);
int IsLigandBond(const _Link* link);
int prefVal(int atomicNumber);
void orientLink(_Link* link);
// Standard length of a bond between two elements: the pair table, else the
// periodic-row table, scaled by the order.
void findBondLength(int z1, int geometry1, int z2, int geometry2, int order, double* length);
void SetLinkOrientd(_Link* link, const double* matrix);
void SetLinkOrient(_Link* link, const float* matrix);
// The centre's links that are not ligand bonds; returns their number.
int NewLinkVectorFromCenterNoLigands(const _Center* centre, std::vector<_Link*>* out);
void GetLinkInLine(const _Link* link, double* out);
void removeHLink(_Molecule* molecule, _Link* link);
void removeAllHLinks(_Molecule* molecule);
_Link* insertHLink(_Molecule* molecule, _Center* hydrogen, _Center* acceptor);

// Bond perception. bondTypeGuess: the order two atoms at p1, p2 would be
// bonded with (0 none; -5 provisional aromatic in mode 2). linkSet2 bonds
// every close pair of the structure and settles the orders (recheckBonds);
// count receives the number of links made. AddHydrogenBonds replaces the
// molecule's hydrogen bonds by the ones its geometry shows.
int bondTypeGuess(int z1, const double* p1, int z2, const double* p2, int mode);
void linkSet2(_Structure* structure, int* count);
void recheckBonds(_Structure* structure);
void AddHydrogenBonds(_Molecule* molecule);
// Closed paths through the bond by size: byte k counts rings of k + 3 bonds.
uint64_t LinkCycleProfile(_Link* link);
void orientLinks(_Structure* structure);
int AllocateCyclePools(_Molecule* molecule);
// Rings: records, perception (GrowCycles returns the number of rings made;
// call DisposeAllCycles first to perceive anew) and queries.
_Cycle* insertCycle(_Molecule* molecule);
CyclePtrArray* NewCycleArray(int32_t n);
void DisposeCycleArray(CyclePtrArray** array);
void CyclePtrArrayAdd(CyclePtrArray** array, _Cycle* ring);
void addCycleToLink(_Cycle* ring, _Link* link);
void addLinkToCycle(_Link* link, _Cycle* ring);
int GrowCycles(_Molecule* molecule);
uint64_t CycleGetHash(const _Cycle* ring);
int CycleIntersection(const _Cycle* first, const _Cycle* second);
void DisposeAllCycles(_Molecule* molecule);
void removeConstraint(_Molecule* molecule, _Constraint* constraint);
void removePlane(_Molecule* molecule, _Plane* plane);
void removePoint(_Molecule* molecule, _Point* point);

// ================================================================= chains

_Chain* insertChain(_Molecule* molecule, int number, const char* label);
int removeChain(_Molecule* molecule, _Chain* chain);
_Chain* FindChainByID(_Molecule* molecule, int number);
_Chain* FindChainByLabel(_Molecule* molecule, const char* label);
_Chain* FindChainByLabelNoCreate(_Molecule* molecule, const char* label);
_Chain* FindChainByIDNoCreate(_Molecule* molecule, int number);
int NextChainSeqNo(_Chain* chain);
_Chain* GetNextUnusedChain(_Molecule* molecule);
void VerifyChainHeads(_Molecule* molecule);
_resRec* FindChainHead(_resRec* residue);

// The ring's centres in ring order; 1 when its bonds close into one chain.
int GetCycleCentersVector(const _Cycle* ring, std::vector<_Center*>* out);
// The centres strictly between start and target on a shortest bond path,
// from the target's side; 0 when the two are not connected. Uses serials.
int FollowAndCollectShortestPath(_Molecule* molecule, _Center* start, _Center* target,
                                 std::vector<_Center*>* out);

// Constraints, planes and points (labels: "Constraint", "Pln", "Pnt" with
// the lowest free number unless a free label is given).
_Constraint* insertNamedConstraint(_Molecule* molecule, int group, int kind, _Center* a, _Center* b, _Center* c,
                                   _Center* d, double value, double endValue, double weight, int steps,
                                   const char* label);
_Constraint* insertConstraint(_Molecule* molecule, int group, int kind, _Center* a, _Center* b, _Center* c,
                              _Center* d, double value, double endValue, int steps, double weight);
// Least-squares plane of the centres: centroid into x, y, z and the
// equation A x + B y + C z + D = 0 with (A, B, C) a unit normal. A plane of
// two or of collinear centres holds their line and passes through their
// centroid.
int calcPlane(_Center** centres, int n, double* x, double* y, double* z, double plane[4]);
void orientPlane(_Plane* plane, const double equation[4]);
_Plane* insertPlane(_Molecule* molecule, _Center** centres, int count);
_Point* insertPoint(_Molecule* molecule, _Center** centres, int count);
void GetPointXYZ(const _Point* point, double out[3]);
// Puts every ligand point at the centroid of its zero-order neighbours and
// orients its bonds again.
void UpdateLigandCoords(_Structure* structure);
// Anchors as 0-based indices of the main structure's centres.
_Plane* insertPlaneWithAnchorIndexVector(_Molecule* molecule, const std::vector<int>& indices, const char* label);
_Point* insertPointWithAnchorIndexVector(_Molecule* molecule, const std::vector<int>& indices, const char* label);
CenterGroup* GetCycleCenters(const _Cycle* ring);
// 1 when no bond of the ring lies in another ring.
int CycleIsSimple(const _Cycle* ring);
// The distinct rings of the centre's bonds (bond order, then ring order).
int GetCenterCycleVector(const _Center* centre, std::vector<_Cycle*>* out);
// Depth-first walk from start over unmarked links (marking them) until the
// target; centres and links met are appended. The caller clears the link
// marks and centre visit marks first. 1 when the target was reached.
int followLinkPath(_Center* target, _Center* start, std::vector<_Center*>* centres, std::vector<_Link*>* links);
// Floods from c1 without crossing the bond c0-c1; out receives the centres
// reached (c1 excluded, in the order reached). 1 when c0 was reached, that
// is when the bond lies in a ring. Touches no marks.
int followLinkPathWithCenterVector(_Molecule* molecule, _Center* c0, _Center* c1, std::vector<_Center*>* out);
// Copies the group's centres and the bonds among them into the molecule;
// the caller owns the returned group of copies.
CenterGroup* AppendCenterGroup(const CenterGroup* source, _Molecule* molecule);
// Finds a structure centre, from `first` on (then from 0 when wrap is set),
// at which the template fragment maps onto the structure; out receives its
// index and partners (optional) the structure centre of each template centre.
int MatchFragment(_Structure* structure, _Center** tmpl, int n, int first, int* out, int wrap,
                  std::vector<_Center*>* partners);

// The builder's bonding of two picked centres: 0, 1 refused, 2 order too
// high (alerts tell the user why).
int makeLink(_Molecule* molecule, _Center* const pair[2]);
int makeLinkCenters(_Molecule* molecule, _Center* a, _Center* b);
// Breaks a bond, leaving a free valence on each atom; 0, or 1 for a bond
// to a free valence.
int breakBond(_Molecule* molecule, _Link* link);
