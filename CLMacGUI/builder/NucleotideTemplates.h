// The nucleotide templates and the strand builder: 20 nucleotides (A, G,
// T, C, U as DNA and RNA, each in an A-form and a B-form helix geometry)
// and 4 phosphates, built once into the kit library's "Fragment Mom"
// molecule; single- and double-stranded helices are made from them at a
// click. Main thread only.
#pragma once

#include <cstdint>

#include "CLMacGUI/model/Molecule.h"

// One entry of the table: the template's atoms as a centre group, so that
// AppendCenterGroup can clone it, and for a nucleotide one object of kind
// kObjectNucleotide naming its template record.
struct NucleotideTemplateEntry {
    _Molecule* owner;         // the library molecule
    CenterGroup group;        // count and atoms (owned array of exactly count pointers); capacity unset
    ObjectCollection objects; // empty for the phosphates
};

constexpr int32_t kNucleotideTemplateEntries = 25;
constexpr int32_t kObjectNucleotide = 4;
// Entry offsets: base code (1-5) + these; the sixth entry of a block is its
// phosphate.
constexpr int32_t kNucleotideBFormBlock = 6;
constexpr int32_t kNucleotideRnaBlock = 12;
constexpr int32_t kNucleotidePhosphateA = 6;
constexpr int32_t kNucleotidePhosphateB = 12;

// The table (entry 0 empty), or null before LoadNucleotides.
extern NucleotideTemplateEntry* gNucleotideTemplates;

// Builds the 24 templates into the library molecule. An entry whose atoms
// or records cannot all be made stays empty; nothing is left half built.
// Without the table nothing is built.
void LoadNucleotides(_Molecule* library);
// Registers the residue and nucleotide record of a built template entry:
// all its atoms as members, O3* and O5* at the given indices. 0 or -108.
int addTemplateNucleotide(NucleotideTemplateEntry* entry, const char* name, int32_t count, int32_t index3,
                          int32_t index5);
// The template record of an entry 1-24 (null for the phosphates).
_NucleotideRec* NucleotideTemplate(int32_t entry);
// Frees the table (the templates stay in their molecule).
void FreeNucleotideTemplates();

// Strand kinds (the kit's strand-kind popup value minus 1).
enum : int32_t {
    kStrandDnaDna = 0, kStrandDna = 1, kStrandDnaRna = 2, kStrandRnaRna = 3, kStrandRna = 4, kStrandRnaDna = 5
};

// Places a helix of nucleotides at point (the origin without one): the
// kit's sequence text when fromText is set, else the one base (code 1-5).
// helixForm 2 takes the B-form templates, any other the A-form; rise in
// angstrom and twist in degrees per step. A valence rings the bell: strands
// are never attached. Returns atom 0 (H5T) of the first residue, or null.
_Center* addNucleotide(_Molecule* m, _Center* valence, const double* point, int fromText, int base, int helixForm,
                       int strandKind, double rise, double twist);
