// Residue, peptide, nucleotide and transition records of a molecule, and
// the bond-rotation state, as far as the molecule model holds and frees
// them.
// TODO(builder): peptides, nucleotides, terminations and transition
// templates are not built yet; these records carry only what the model's
// chains, atom removal and freeing need.
#pragma once

#include <cstdint>

struct _Molecule;
struct _Center;
struct _Chain;
struct _Link;
struct CenterGroup;

struct _resRec;

// Residue kinds that chains renumber.
constexpr int32_t kResidueNucleotide = 4;
constexpr int32_t kResiduePeptide = 5;

struct _resRec {
    void* poolLink;      // free-stack link while in the pool
    char* name;          // owned residue name ("ALA")
    _Center** centres;   // owned array of the residue's atoms
    int32_t centreCount;
    int32_t kind;        // 4 nucleotide, 5 peptide
    int32_t sequence;    // sequence number within the chain
    _Chain* chain;
    _resRec* previous;   // previous residue of the run, or null
    // What ribbons read. TODO(builder): set by the peptide and nucleotide
    // builders and the structure formats when they land.
    int32_t marked;      // picked in the view
    int32_t secondary;   // 0 none, 1 helix, 2 sheet, 3 turn
    uint32_t display;    // display word; the high 16 bits give the ribbon colour mode
};

// Ribbon colour modes (GetResDisplayModel & 0xffff0000).
constexpr uint32_t kRibbonBySecondary = 0x20000;
constexpr uint32_t kRibbonByChain = 0x40000;
constexpr uint32_t kRibbonByResidue = 0x80000;

// One amino acid of a peptide chain: its backbone atoms.
// TODO(builder): the least the ribbons read.
struct _PeptideRec {
    void* poolLink;
    _resRec* residue;
    _Center* n;
    _Center* ca;
    _Center* o;          // carbonyl oxygen
    _Center* c;
    int32_t aminoAcid;   // row of the peptide colours (0 generic)
};

// One nucleotide: its backbone atoms and base ring.
// TODO(builder): the least the ribbons read.
struct _NucleotideRec {
    void* poolLink;
    _resRec* residue;
    _Center* phosphorus;
    _Center* o3;         // the O3' atom
    _Center* backbone;   // fall-back backbone atom
    _Center* ring[6];    // base ring atoms; null past the ring's size
    int32_t base;        // row of the nucleotide colours (0 generic)
};

// Chain neighbours of residues, found through their bonds (null when none).
_PeptideRec* GetNitrogenNeighbor(const _Molecule* molecule, const _PeptideRec* peptide);
_PeptideRec* GetCarbonNeighbor(const _Molecule* molecule, const _PeptideRec* peptide);
// A free-valence atom bonded to the peptide's N or C: an open chain end.
_Center* GetNitrogenValence(const _PeptideRec* peptide);
_Center* GetCarbonValence(const _PeptideRec* peptide);
// N, CA and C exist and N-CA, CA-C and C-O are bonded.
bool IsValidPeptide(const _PeptideRec* peptide);
_NucleotideRec* GetOxygenNeighbor(const _Molecule* molecule, const _NucleotideRec* nucleotide);
_NucleotideRec* GetPhosphorusNeighbor(const _Molecule* molecule, const _NucleotideRec* nucleotide);
// Centre and unit normal of the base ring; false without a ring of three atoms.
bool NucleotideGetRingCenterNormal(const _NucleotideRec* nucleotide, double* centre, double* normal);
uint32_t GetResDisplayModel(const _resRec* residue);

// A reaction arrow: from an atom or a bond (centres 0 and 1) to an atom, a
// bond or the gap between two atoms (centres 2 and 3).
struct _Transition {
    _Center* centres[4];
    char* label;         // owned, "Transition " + number
    _Transition* next;
    // TODO(builder): set by the transition mode and the structure text.
    int32_t sourceKind;  // 1 an atom, else a bond
    int32_t targetKind;  // 1 an atom, 8 a bond, else a gap
    int32_t state;       // 0 unfinished
    int32_t selected;
    int32_t shown;
};

// Directions in which a reaction arrow leaves or enters an atom, a bond or
// the gap between two atoms, given a preferred unit direction; each writes
// a unit direction and returns 1 when it had to turn away from the
// preferred one.
int GetCenterConnection(const _Center* atom, const double* preferred, double* out);
int GetLinkConnection(const _Center* a, const _Center* b, const double* preferred, double* out);
int GetGapConnection(const _Center* a, const _Center* b, const double* preferred, double* out);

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

_resRec* GetPrevResidue(_resRec* residue);
// Renumbers the residues of the chain's run from its head, 1 upward.
void RenumberResidues(_Molecule* molecule, _Chain* chain);
// Takes a centre out of its residue's atom array and clears its residue.
void removeCenterFromResidue(_Molecule* molecule, _Center* centre);
// Unlinks and frees one transition.
void freeTransition(_Molecule* molecule, _Transition* transition);
void freeTransitionList(_Molecule* molecule);
// Ends the molecule's bond rotation: frees both side lists and clears the
// lists and the rotating bond.
void noBondRotate(_Molecule* molecule);
