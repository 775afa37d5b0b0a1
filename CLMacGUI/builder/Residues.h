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

struct _PeptideRec;     // from the molecule's peptide pool
struct _NucleotideRec;  // from the molecule's nucleotide pool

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
};

// A reaction arrow between four centres.
struct _Transition {
    _Center* centres[4];
    char* label;         // owned, "Transition " + number
    _Transition* next;
};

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
