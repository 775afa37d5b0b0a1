// Residue, peptide and nucleotide records of a molecule: the units of a
// biopolymer with their member atoms, and the operations that make, fill,
// walk and remove them; plus the reaction-arrow records and the
// bond-rotation state the molecule frees.
// The builders that use them: PeptideBuild.h, NucleotideTemplates.h and
// Terminations.h.
#pragma once

#include <cstdint>

#include "CLMacGUI/model/ReactionArrows.h"

struct _Molecule;
struct _Center;
struct _Chain;
struct _Link;
struct CenterGroup;

// Residue kinds.
constexpr int32_t kResiduePlain = 0;
constexpr int32_t kResidueNucleotide = 4;
constexpr int32_t kResiduePeptide = 5;
constexpr int32_t kResidueDropped = 6;  // its biopolymer record no longer forms the unit

// One unit of a biopolymer (or any named group read from a file).
struct _resRec {
    _resRec* poolLink;   // free-stack link while in the pool
    char* name;          // owned residue name ("ALA"), or null
    int32_t sequence;    // number within the chain, 1 for the head
    _Chain* chain;       // not owned; null until assigned
    int32_t secondary;   // 0 none, 1 helix, 2 sheet
    _Molecule* molecule; // owning molecule
    _Center** centres;   // owned member array, in insertion order
    int32_t centreCapacity;
    int32_t centreCount;
    int32_t writerMark;  // scratch of the structure-text writer
    int32_t marked;      // picked in the view
    uint32_t ribbonWord; // as the structure's (style high, shown low); a half that is 0 takes the main structure's
    uint32_t display2;   // further display setting, copied with the residue
    int32_t kind;        // kResiduePlain, kResidueNucleotide, kResiduePeptide, kResidueDropped
    void* record;        // _pepRec (kind 5) or _NucleotideRec (kind 4); null otherwise
};

// Ribbon styles, the high half of a ribbon word (GetResDisplayModel &
// 0xffff0000); the plain style draws the single ribbon colour.
constexpr uint32_t kRibbonPlain = 0x10000;
constexpr uint32_t kRibbonBySecondary = 0x20000;
constexpr uint32_t kRibbonByChain = 0x40000;
constexpr uint32_t kRibbonByResidue = 0x80000;

// One amino acid (`_pepRec`): its backbone atoms and residue code.
struct _PeptideRec {
    _PeptideRec* poolLink;
    _resRec* residue;
    _Center* n;
    _Center* ca;
    _Center* o;          // carbonyl oxygen
    _Center* c;
    int32_t aminoAcid;   // residue code: 0 generic, 1-20 GLY ... PRO
    int32_t reserved;
};
using _pepRec = _PeptideRec;

// One nucleotide (kind-4 residue): the five backbone atoms that identify
// it, its base and the cache of the base-ring search. Taken zeroed from the
// molecule's nucleotide pool; the atom fields are set by the caller.
struct _NucleotideRec {
    _NucleotideRec* poolLink; // free-stack link while in the pool, else null
    _resRec* residue;         // the residue described; it points back
    _Center* phosphorus;      // P of the phosphate on the 5' side; null in a template or a 5' end
    _Center* o1p;             // first non-bridging phosphate oxygen, or null
    _Center* o2p;             // second non-bridging phosphate oxygen, or null
    _Center* o3;              // O3*: bonded toward the following (3') residue
    _Center* o5;              // O5*
    int32_t base;             // 1 A, 2 G, 3 T, 4 C, 5 U; -1 when the name is no nucleotide letter
    // Member index at which the last base-ring search succeeded (0 when
    // new). A cache: searches through a const record update it.
    mutable int32_t ringStart;
};

// ---------------------------------------------------------------- residues

// A new kind-0 residue with a copy of the name (may be null), appended to
// the molecule's residue array; null when out of memory.
_resRec* insertResidue(_Molecule* molecule, const char* name);
// Releases the name, the chain when no other residue uses it and the
// biopolymer record, then the record. Members keep their back pointers.
int removeResidue(_Molecule* molecule, _resRec* residue);
// Deletes the residue's atoms (empty valences first) and the residue.
int deleteResidue(_resRec* residue);
// Appends members; -50 bad argument, -108 out of memory.
int addResidueCenters(_resRec* residue, _Center** centres, int32_t n);
int addSingleResidueCenter(_resRec* residue, _Center* centre);
// Takes a centre out of the members and clears its back pointer; a
// backbone atom leaving drops the biopolymer record (kind 6).
void removeCenterFromResidue(_resRec* residue, _Center* centre);
// Drops the biopolymer record of the centre's residue when it no longer
// forms its unit; 0 when a record was dropped.
int ValidateCenterResidue(_Center* centre);
// Numbers the chain's residues from its head onward; the residue after the
// last one numbered, or null.
_resRec* RenumberResidues(_Chain* chain);
// Residues bonded at the unit's outgoing (next) or incoming (previous) atom.
_resRec* GetNextResidue(_resRec* residue);
_resRec* GetPrevResidue(_resRec* residue);
// The first residue other than `residue` bonded to the centre.
_resRec* ReturnLinkedRes(const _Center* centre, const _resRec* residue);
// The residue's ribbon word with each zero half taken from the main
// structure's.
uint32_t GetResDisplayModel(const _resRec* residue);

// ---------------------------------------------------------------- peptides

// A peptide record for the residue (kind becomes 5); null when out of memory.
_pepRec* insertPeptide(_Molecule* molecule, int32_t code, _resRec* residue);
int removePeptide(_Molecule* molecule, _pepRec* peptide);
// Residue code 1-20 of a three-letter name (any case), -1 when none.
int PepNameToCode(const char* name);
const char* GetPepLabel(const _pepRec* peptide);
// The three-letter name of a residue code 1-20, else null.
const char* PepCodeToName(int code);
// Chain neighbours of peptides, found through their bonds (null when none).
_pepRec* GetNitrogenNeighbor(const _pepRec* peptide);
_pepRec* GetCarbonNeighbor(const _pepRec* peptide);
inline _pepRec* GetNitrogenNeighbor(const _Molecule*, const _pepRec* peptide) { return GetNitrogenNeighbor(peptide); }
inline _pepRec* GetCarbonNeighbor(const _Molecule*, const _pepRec* peptide) { return GetCarbonNeighbor(peptide); }
// A free-valence atom bonded to the peptide's N or C: an open chain end.
_Center* GetNitrogenValence(const _pepRec* peptide);
_Center* GetCarbonValence(const _pepRec* peptide);
// A copy of a template peptide (from the library molecule) in the molecule,
// with its own residue; null when out of memory (nothing is left behind).
_pepRec* PeptideCopy(_Molecule* molecule, const _pepRec* templ);
// Sets psi (N-CA-C-Xc) and phi (Xn-N-CA-C), in degrees, of a freshly copied
// peptide by turning the direct neighbours of C and N; proline keeps phi.
void PeptideSetPsiPhi(_pepRec* peptide, double psi, double phi);
// N, CA, C and O exist and N-CA, CA-C and C-O are bonded.
bool IsValidPeptide(const _pepRec* peptide);

// ------------------------------------------------------------- nucleotides

// A nucleotide record for the residue (kind becomes 4, base code from the
// name); null when out of memory, the residue then left as it was.
_NucleotideRec* insertNucleotide(_Molecule* molecule, const char* name, _resRec* residue);
// Returns the record to the pool and takes it out of the nucleotide array;
// the residue's kind and record pointer are the caller's. Always 0.
int removeNucleotide(_Molecule* molecule, _NucleotideRec* nucleotide);
// Base code of a residue name: "A" 1, "G" 2, "T" 3, "C" 4, "U" 5 (any
// case, optionally after one "+"); -1 otherwise.
int NucLetterToCode(const char* name);
// The residue's name, or null.
const char* GetNucLabel(const _NucleotideRec* nucleotide);
// All five identifying atoms are set.
int IsValidNucleotide(const _NucleotideRec* nucleotide);
// A copy of a nucleotide residue (a template) in the molecule, with its own
// residue and record, in no chain; null when out of memory (nothing is
// left behind).
_NucleotideRec* NucleotideCopy(_Molecule* molecule, const _NucleotideRec* templ);
// Sets the destination's identifying atoms to the copies of the source's:
// while a copy runs, a source atom's serial slot holds 1 + the index of its
// copy among the destination residue's members. Empty source fields leave
// the destination's.
void NucleotideCopyIDAtoms(const _NucleotideRec* source, _NucleotideRec* destination);
// The nucleotide bonded on the 3' side (through O3*) and on the 5' side
// (through P), or null.
_NucleotideRec* GetOxygenNeighbor(const _NucleotideRec* nucleotide);
_NucleotideRec* GetPhosphorusNeighbor(const _NucleotideRec* nucleotide);
inline _NucleotideRec* GetOxygenNeighbor(const _Molecule*, const _NucleotideRec* n) { return GetOxygenNeighbor(n); }
inline _NucleotideRec* GetPhosphorusNeighbor(const _Molecule*, const _NucleotideRec* n) {
    return GetPhosphorusNeighbor(n);
}
// The six-membered carbon and nitrogen ring of the base, in walk order;
// 1 when found. The search starts at the cached member index.
int NucleotideRingFind(const _NucleotideRec* nucleotide, _Center** ring);
// Depth-first step of the ring search (depth 1 at the start atom).
int NucleotideRingWalk(const _NucleotideRec* nucleotide, _Center* atom, int depth, _Center** ring);
// Centre, unit normal ((p3 - p1) x (p5 - p1)) or both of the base ring; 0
// without a ring, the outputs then untouched.
int NucleotideGetRingCenter(const _NucleotideRec* nucleotide, double* centre);
int NucleotideGetRingNormal(const _NucleotideRec* nucleotide, double* normal);
int NucleotideGetRingCenterNormal(const _NucleotideRec* nucleotide, double* centre, double* normal);
// 1 when the sums of ring atoms 1, 3, 5 and of 2, 4, 6 lie at most 0.5 A
// apart (a flat ring).
int NucleotideRingVerify(const void* unused, _Center* const* ring);

// The builder's bond-rotation state (see builder/BondRotation.h).
struct BondRotation {
    _Center** centres;   // owned, null-terminated: the bond's fixed end, its
                         // other end, then the centres that move; or null
    _Link** links;       // owned, null-terminated: the bond, then the links
                         // that move with the side; or null
    _Center* picked;     // atom of the last builder click, or null
    _Link* bond;         // the rotating bond (drawn highlighted), or null
    int32_t dragUndoSaved;  // a drag step saved undo; cleared when a drag starts or ends
};

// Ends the molecule's bond rotation: frees both side lists and clears the
// lists and the rotating bond.
void noBondRotate(_Molecule* molecule);
