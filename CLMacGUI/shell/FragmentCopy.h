// Copy and cut of the selected part of a molecule (the main window's Copy
// and Cut): the marked atoms are cloned into a clipboard molecule of the
// model kit's library, with a hydrogen capping every bond that leaves the
// selection, and the copy's structure text is kept for pasting. Cut then
// removes the copied atoms from the source as one undoable edit. The copy
// travels on the scrap beside its picture: as structure text in the
// application's own flavour (pasted into a list) and as SMILES text for
// other programs.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/carbon/scrap/Scrap.h"

struct _Molecule;
struct OVString;
struct _Center;

// The structure text of the last copied fragment; replaced at every copy.
extern OVString* gHaveScrapStructure;
// At quit: the copied structure text goes (nothing is left to paste).
void ReleaseScrapStructure();

// Clones the marked atoms of source into target (an empty molecule); a
// ribbon on the pick stack of the source's view counts as all the atoms of
// its residue.
// *atoms receives a null-terminated list of the source atoms taken (the
// caller frees it with std::free; null when it cannot be allocated). A
// marked terminal hydrogen whose partner is not marked is listed but not
// cloned. Bonds between clones are copied; a bond to an atom left behind
// becomes a free-valence hydrogen at the standard length. Constraints,
// points and planes are copied only when all their atoms have clones; so
// are residues, with their chain label and peptide or nucleotide record
// (the clones of a peptide or nucleotide copied in part lose their short
// labels).
// 0 (also when nothing was cloned: the bell sounds), -108 when out of
// memory, else the status of writing the structure text. With the option
// key among modifiers the text also goes to "geom.out" in this run's
// temporary folder.
int CopySelectedFragment(_Molecule* source, _Molecule* target, _Center*** atoms, uint32_t modifiers);

// The scrap flavour of a copied molecule: its structure text.
constexpr ScrapFlavorType kScrapFlavorTypeMolecule = OVFourCC('O', 'V', 'm', 'o');

// Puts the copied fragment (the clipboard molecule CopySelectedFragment
// filled) on the current scrap, after its picture: the structure text as
// kScrapFlavorTypeMolecule and the SMILES as 'TEXT'. A fragment without
// atoms puts nothing. noErr or the scrap's status.
OSStatus PutFragmentOnScrap(_Molecule* fragment);
// The structure text of the molecule on the scrap; "" when it holds none.
std::string ScrapMoleculeText();

// The desktop clipboard's types of a copied molecule: this program's own
// (the structure text) and a molfile; its SMILES goes as text.
constexpr const char* kMoleculeMimeType = "application/x-orvanta-molecule";
constexpr const char* kMolfileMimeType = "chemical/x-mdl-molfile";

// Appends the copied fragment's flavours for other programs: the structure
// text, a molfile and the SMILES as "text/plain" (each one that could be
// made). A fragment without atoms adds none.
void AddFragmentDesktopFlavors(_Molecule* fragment, std::vector<OVDesktopFlavor>* flavors);

// A molecule to paste, in the form it was found.
struct PastedMolecule {
    bool structureText = false;  // this program's structure text; else another program's
                                 // text (a molfile or a SMILES)
    std::string text;
};
// The molecule Paste takes: another program's copy while it owns the
// desktop clipboard (this program's own type first, then a molfile, then
// text), else the scrap's. False when there is none.
bool ClipboardMolecule(PastedMolecule* pasted);
// Whether Paste has a molecule to take, without reading it: another
// program's copy offering one of the types above, else the scrap's.
bool ClipboardHoldsMolecule();
// Reads a pasted molecule into an empty molecule: 0, or the reader's status.
int ReadPastedMolecule(_Molecule* molecule, const PastedMolecule& pasted);

// Removes the atoms of a copy's list from molecule as the edit "Undo Cut":
// atoms bonded only inside the list go; an atom bonded to one outside it is
// deleted as the builder deletes (its partners get free valences). Frees
// the list and clears *atoms. 0, or -108 when out of memory.
int CutSelectedFragment(_Molecule* molecule, _Center*** atoms);
