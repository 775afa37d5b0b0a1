// The amino-acid templates: one complete residue with hydrogens per amino
// acid, built once into the kit library's "Fragment Mom" molecule, found by
// slot number (1-23; slot 0 is empty).
#pragma once

#include <cstdint>

#include "CLMacGUI/model/Molecule.h"

struct PeptideTemplateSlot {
    _Molecule* molecule;      // the library molecule
    int32_t atomCount;
    int32_t atomCount2;       // the same number
    _Center** atoms;          // owned, in index order
    ObjectCollection objects; // one object of type kObjectPeptide: the template's _pepRec
};

constexpr int32_t kPeptideTemplateSlots = 24;
constexpr int32_t kObjectPeptide = 5;

// The table, or null before LoadPeptides.
extern PeptideTemplateSlot* peptideTemplates;

// Builds the table and the 23 templates into the library molecule; a
// template whose atoms or records cannot be made leaves its slot empty.
// Returns 0, or -108 when the table itself cannot be made.
int LoadPeptides(_Molecule* molecule);
// The template peptide of a slot, or null.
_pepRec* PeptideTemplate(int32_t slot);
// Frees the table (the templates stay in their molecule).
void FreePeptideTemplates();
// Perceives the amino acids of the molecule by matching the templates in
// slot order, making or reusing residues, putting them in chains numbered
// from 1 and relabelling the atoms; returns the number perceived.
int FindPeptides(_Molecule* molecule);
