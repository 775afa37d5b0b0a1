// The model kit library: one list of molecules that the kit offers as
// whole fragments, in a fixed order: C clipboard slots (0 the newest),
// "Fragment Mom" (nucleotide and amino-acid templates), "DB Profile Mom"
// (the 40 structure-profile templates), S custom SMILES slots (the first
// the newest). Made once with the kit window (or by a copy made before
// it); lasts until the application quits. Main thread only.
#pragma once

#include <cstdint>

struct _Center;
struct _DocInfo;
struct _glx;
struct _Molecule;
struct _MoleculeList;
struct MolEntityPools;
struct OVString;

// The library is a list named "Model Kit Library", owned by a list
// document of its own that no window shows; the document's disposal ends
// the library.
extern _MoleculeList* gModelKitLibrary;
// List indexes fixed when the library is made.
extern int32_t gLibFragmentIndex;
extern int32_t gLibDBProfileIndex;
extern int32_t gLibFirstSmilesIndex;

// Makes the library in the pools and stores it in *holder; the status of
// making its document or a molecule on failure (nothing stored).
int MakeLibraryList(_MoleculeList** holder, MolEntityPools* kitPools);
// Makes the library, in pools of its own, when there is none: the kit
// window and a copy made before it share it, and it outlives the window.
// 0 or the status of making it.
int EnsureModelKitLibrary();
// Disposes of the library's document, and with it its molecules, and
// clears the indexes (tests, quitting).
void FreeLibraryList(_MoleculeList** holder);
// 1 for the library's document (no one is asked to save it).
int IsModelKitLibraryDocument(const _DocInfo* doc);
// The kit's 3-D view, which shows the current library molecule and whose
// pick chooses the atom where it joins (the kit window sets it; null while
// there is none).
void SetModelKitLibraryView(_glx* kitView);
// The kit view going away: forgotten when it is the library's.
void ForgetModelKitLibraryView(const _glx* kitView);
_glx* ModelKitLibraryView();
// Recycles the oldest clipboard slot as the newest; *out is its emptied
// molecule. A copy made before the kit window exists makes the library
// first, in pools of its own.
int GetAvailableClipboardMol(_Molecule** out);
// Recycles the oldest SMILES slot as the newest (its structure kept in the
// pending undo slot); *previousSmiles receives its former SMILES text.
int GetAvailableCustomSmilesMol(_Molecule** out, OVString** previousSmiles);
_Molecule* ModelKitLibraryGetDBProfileMolecule();
int ModelKitLibraryCalcSmilesIndex(int k);
// Whether the molecule is one of the library's custom SMILES slots (its
// charge and multiplicity are what its text gave it).
bool ModelKitLibraryIsSmilesSlot(const _Molecule* molecule);
// Filled SMILES slots counted from the first, up to the first empty one.
int NumberOfCustomSmilesFragments();
// Makes a library molecule the kit's current fragment (index 0 and the
// bell when out of range): the kit view shows it fitted, its joining atom
// (FirstJoiningAtom) picked. Nothing without a kit view.
void SetCurrentLibMolecule(int index);
// The library's current molecule, or null.
_Molecule* ModelKitLibraryCurrentMolecule();
// The bonds an atom's valence electrons (its formal charge counted) leave
// it room for beyond those it has: 1 for each O of [O][O], 3 for [N],
// 0 for O=O, CF4 and a free valence. Hydrogen and the nonmetals from boron
// to iodine only (the octet rule); 0 for metals and noble gases.
int CenterOpenValences(const _Center* atom);

// Where a library molecule joins a picked free valence. Either the place of
// a hydrogen (or free valence) is taken, and `atom` is the atom it is
// bonded to; or, with `hydrogen` null, `atom` has open valences (a
// radical's) and the new bond reaches it directly. Both null: no join.
struct LibraryJoin {
    _Center* hydrogen;
    _Center* atom;
};
// The join the kit view's top pick names, when the kit window shows the
// library molecule and the pick is one of its atoms: a hydrogen bonded to
// an atom, or an atom with open valences.
LibraryJoin ModelKitLibraryJoin(const _Molecule* library);
// Where the molecule joins unless the user picks elsewhere: its first free
// valence, else its first atom with open valences; null when it has
// neither (O=O, [He], [Na+].[Cl-]): such a fragment is only placed.
_Center* FirstJoiningAtom(const _Molecule* m);
