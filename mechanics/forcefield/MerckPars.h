// The force-field work record of one mechanics job: term lists and their
// parameters, van der Waals tables, pair lists, energies and gradient
// slots, the sparse Hessian map and the minimizer's work arrays. One
// zero-initialised record per MmMolecule; every pointer owns its array
// except the borrowed copies of the molecule's pointers near the end.
// n below is nAtoms.
//
// Packed Hessian as the terms address it (hessBlocks): atom a with
// m = w[a] higher-numbered partners owns 6 + 9m doubles from D = aA[a]:
//   row x: xx xy xz, then x-x' x-y' x-z' per partner   (D .. D+2+3m)
//   row y: yy yz,    then three per partner            (from D+3+3m)
//   row z: zz,       then three per partner            (from D+5+6m)
// ja[ia[a]] is a itself, its partners follow in ascending order.
#pragma once

#include "mechanics/energy/PairList.h"
#include "mechanics/energy/SortGrid.h"
#include "mechanics/energy/TermTypes.h"

#include <cstdint>

struct MmMolecule;   // the job record (mechanics driver)

// Near and touching block store of the cut-off grid (initOffDiagGridVars).
struct CutGridBlocks {
    int32_t capacity;         // entries; 0 until made
    int32_t blockCapacity;    // 9 x capacity
    int32_t count;            // entries in use
    int32_t touchCount;       // of them touching
    double* blocks;           // 81 doubles per entry
    unsigned char* touching;  // per entry
    int32_t* groupA;          // per entry
    int32_t* groupB;          // per entry
    int32_t* groupEntries;    // max(groups, n)
    int32_t* groupStart;      // max(groups, n) + 1
};
struct Ring;         // a perceived ring (RingPerception.h)

// Per-atom ring table width: the rings an atom belongs to, -1 when empty.
constexpr int kRingSlotsPerAtom = 6;

// Rings and fragments found by the typing (buildRingDS); 0-based atoms.
struct MmRingData {
    int32_t ringCount = 0;
    Ring* rings = nullptr;          // ring list, ascending by ring key
    int32_t fragmentCount = 0;
    int32_t* fragments = nullptr;   // per fragment: start, backbone length; then an end record
    int32_t* fragmentAtoms = nullptr;  // atoms in fragment order
    int32_t* atomRings = nullptr;   // kRingSlotsPerAtom per atom
};

// Number of energy components of the dispatcher's table.
constexpr int kEnergyComponents = 29;
// Per-class gradient slots of the dispatcher.
constexpr int kGradientSlots = 9;

struct MerckPars {
    MmMolecule* mol;          // the owning job
    int32_t nAtoms;           // n, ligand points and dummy atoms included
    int32_t nCoords;          // 3n
    int32_t* atomTypes;       // force-field type per atom
    double* solvParams;       // solvation parameters per atom (solvation terms)

    int32_t nGeomTerms;       // terms geomValues can hold
    // Bond list: nBondsQ quartic (MMFF94) entries, then nBondsH harmonic,
    // then nBondRestr distance restraints. Before the set-up nBondsQ holds
    // the bond capacity.
    int32_t nBondsQ;
    int32_t nBondsH;
    int32_t nBondRestr;
    BondTerm* bondAtoms;      // the two atoms of each entry
    double* bondK;            // mdyn/Angstrom
    double* bondR0;           // Angstrom; negative: one-sided upper bound

    // Angle list of nAngleSlots entries: nBends MMFF94 bends (with their
    // stretch-bend constants) from the front, nStrBends linear-angle
    // entries from the back (nAngleSlots-1 downwards). See docs/notes/forcefield.md.
    int32_t nAngleSlots;
    int32_t nBends;
    int32_t nStrBends;
    AngleTerm* angleTerms;
    MmffAngleParams* anglePar;

    int32_t nOops;
    OopTerm* oopTerms;
    double* oopPar;           // one force constant per entry
    double* oopTorPar;        // four torsion-form coefficients per entry (AMBER family)

    int32_t nTors;
    int32_t* torsionTerms;    // torsion entries (torsion set-up)
    double* torsionPar;       // V1..V4 per entry
    double torsEnergyOffset;  // the torsion term starts its energy at half of it

    int32_t nDummies;         // atoms of atomic number 0
    int32_t nLigPts;          // ligand points (centroid records)
    double* ligPtK;           // mdyn/Angstrom per record; <= 0 only defines a centroid
    CentroidRecord* ligPts;

    int32_t nVdwTypes;        // stride of the type-pair tables
    int32_t* vdwType;         // per atom
    double* vdwR0;            // per type pair min*nVdwTypes + max: R* (Angstrom)
    double* vdwEps;           // per type pair: well depth (kcal/mol)
    double* vdwSwitch;        // three switching coefficients per type pair

    int32_t nNbPairs;
    PairList pairs14;
    PairList touchPairs;      // its auxiliary fields also carry the Verlet list
    PairList nearPairs;
    PairList midPairs;
    PairList cutGridPairs;    // touching charge-group pairs of the cut-off grid
    int32_t gridClassCounts[4];
    int32_t nbSorted;
    PairList extra14Pairs;    // merged into pairs14 before shortPairs is built
    PairList extraShortPairs; // merged into shortPairs
    PairList shortPairs;      // pairs handled only by bonded terms (1-2, 1-3, 1-4)
    PairList pairs15x;
    PairList ignoredGroupPairs;

    int32_t nTorsGeom;
    int32_t* torsGeom;        // seven ints per torsion: i j k l, bonds ij jk kl
    void* geomSnapshots;      // GeomSnapshots (driver/MinCoords.h); freeGeomSnapshots releases it

    // Ranges: touch factor, near radius, far radius, buffer fraction,
    // vdW switch start and end, charge switch start and end, cell edge,
    // grid alpha.
    double nbRanges[10];
    double elecSwitch[3];     // A, B and the constant shift C of the smoothed electrostatics
    PairList pairMoves[6];    // class moves of the last reclassifying evaluation

    double* charges;          // partial charges (e)
    double* formalCharges;    // formal charges (e), fractions allowed
    BondGeometry* geomValues; // r and 1/r per bond entry, this evaluation
    double eTotal;
    double eComp[kEnergyComponents];
    double eFarSaved;
    double solvEnergy;
    double* gradSlots;        // kGradientSlots x 3n
    double* keptGrad;         // 6n
    double gradSlotMax[kGradientSlots];
    double gradSlotSumSq[kGradientSlots];
    double* approxStats[4];   // nine doubles each
    double* farGradSaved;
    double* atomEnergies;
    double* farCoordsSaved;
    double* polDipoles;       // polarization arrays (AMBER codes 51-59)
    double* polarizabilities;
    double* polField;
    double* polFieldGradient;
    double* polBlocks;

    // Harmonic angles; angle restraints follow the nAngles1 terms for the
    // fields with harmonic angles.
    int32_t nAngles1;
    int32_t nAngleRestr;
    AngleTerm* angle1Terms;
    HarmonicAngleParams* angle1Par;
    // Cosine-series (Urey-Bradley form) angles; restraints of the MMFF94
    // family, the X field and MM4 from ubRestrBase on.
    int32_t nUbAngles;
    int32_t ubRestrBase;
    AngleTerm* ubTerms;
    CosineAngleParams* ubPar;
    int32_t nTorsRestr;
    int32_t* torsRestrTerms;
    double* torsRestrPar;     // theta0 (rad), cos, sin, force constant per entry

    int32_t consKindCount[4]; // constraints of kinds 1..4
    int32_t* consMap;
    double* consSaved;
    MmRingData ringData;

    // Coordinate map of the minimization.
    int32_t ni3;
    int32_t nzOffDiagCopy;
    int32_t* crdMap;
    int32_t* atomCrd;
    double* refCart;
    int32_t symActive, nSymUnique, nSymOps;
    double* symOps;
    int32_t* symImages;
    double* symWeights;
    unsigned char* siteFlags;

    // Sparse Hessian map.
    int32_t Mtype;            // Hessian class depth: angles get blocks above 1, oop/torsions above 2
    PairList pcgPairs;
    int32_t pcgMaxClass;
    int32_t nPcgPairs;        // -1 until the first map
    int32_t pcgPairCap;
    int32_t nzOffDiag;
    int32_t* w;               // partners per atom
    int32_t* ia;              // start of each atom's entries in ja; ia[n] is the total
    int32_t* ja;              // each atom, then its partners ascending
    int32_t* pairClass;
    int32_t* aA;              // start of each atom's segment in hessBlocks
    double* hessBlocks;       // the packed Hessian
    double* midDiag;
    double* farDiag;
    double* groupBlocks;
    int32_t* groupBlockStart;
    int32_t nGroupPairs;
    CutGridBlocks* cutGridBlocks; // off-diagonal store of the cut-off grid, null until made
    double diagMax;
    int32_t pcgCap;
    int32_t* pcgIA;
    int32_t* pcgJA;
    double* pcgA;
    double* atomVec3;
    SortGrid sortGrid;
    void* cutGridCells;       // relative-cell lists of the cut-off grid (energy/CutGrid.cpp), freed on reset
    void* pcgWorkArrays;      // PcgWork (driver/TruncatedNewton.h); freePcgWork releases it
    double* solvWork;

    // Borrowed from the molecule, except typeSymbols.
    const int32_t* bondTable;
    int32_t* hintCodes;
    int32_t* atomicNumbers;
    char* typeSymbols;        // eight characters per atom, owned
    int32_t* freeFlags;       // 1 free, 0 frozen, other values a rigid group
    const char* labels;       // fixed-width atom labels
    int32_t labelWidth;

    uint32_t runFlags;        // first flag word of the job
    uint32_t engineFlags;     // second flag word
    int32_t printLevel;
    int32_t nEnergyEvals, nGradEvals, nHessEvals;
    int32_t ffSubCode;

    // Set-up fields the force-field fillers need beyond the list above.
    int32_t* bondTypeIndex;   // MMFF94 bond-type index per bond entry
    int32_t* firstBondOfAtom; // per atom, first bond entry whose first atom it is, -1 for none
    int32_t oopCapacity;
    int32_t bondCapacity;     // entries the bond arrays hold (restraints after the bond terms)
    // Rigid-term removal (fixCons): per list, the original index of each
    // entry, so that unsetCons puts every list back in its order.
    int32_t* dropOrigins;
    int32_t dropOriginStart[7];
    double* torsionOffsets;   // per torsion, constant energy offset (Sybyl)
    int32_t* ligPtElements;   // per centroid record, the element of its ligand point
    int32_t nAngles1Capacity;
    int32_t nUbCapacity;
    PairList ignoredPairs14;  // 1-4 pairs removed because they lie in rigid parts
    PairList ignoredPairs15x;
    PairList ligandAnglePairs;// 1-3 pairs around ligand centres without a term
    PairList noAnglePairs;    // 1-3 pairs whose angle gets no term
    int32_t nKeyTorsions;
    int32_t* keyTorsions;
    int32_t droppedBends, droppedLinear, droppedTorsions, droppedOops, droppedBonds, droppedUbAngles;
    double* bornRadii;        // intrinsic radii of the solvation term
};
