// The model kit library: one list of molecules that the kit offers as
// whole fragments, in a fixed order: C clipboard slots (0 the newest),
// "Fragment Mom" (nucleotide and amino-acid templates), "DB Profile Mom"
// (the 40 structure-profile templates), S custom SMILES slots (the first
// the newest). Made once with the kit window; lasts as long as the
// application. Main thread only.
#pragma once

#include <cstdint>

#include "CLMacGUI/model/FreeLabel.h"

struct _Molecule;
struct MolEntityPools;
struct OVString;

// TODO(documents): the library becomes a `_MoleculeList` of a list
// document (NewListDocument, CreateMoleculeForList) once lists exist; this
// record holds what the builder needs of one.
struct ModelKitLibrary {
    char name[32];            // "Model Kit Library"
    MolEntityPools* pools;    // the kit view's pools (not owned)
    _Molecule** molecules;    // owned array; the molecules belong to the pools
    int32_t count;
    int32_t current;          // the kit's current fragment
    FreeLabelList labels;     // the list's names
    _Molecule* kitPickMolecule;  // the open atom marking where the current
    void* kitPick;               // fragment joins (the kit view's pick), or null
    MolEntityPools* ownPools;    // pools made for a library needed before the kit, or null
};

extern ModelKitLibrary* gModelKitLibrary;
// List indexes fixed when the library is made.
extern int32_t gLibFragmentIndex;
extern int32_t gLibDBProfileIndex;
extern int32_t gLibFirstSmilesIndex;

// Makes the library in the pools and stores it in *holder; the status of
// making a molecule on failure (nothing stored).
int MakeLibraryList(ModelKitLibrary** holder, MolEntityPools* kitPools);
// Makes the library, in pools of its own, when there is none: the kit
// window and a copy made before it share it, and it outlives the window.
// 0 or the status of making it.
int EnsureModelKitLibrary();
// Frees the library's molecules and record, and clears the indexes (tests,
// quitting).
void FreeLibraryList(ModelKitLibrary** holder);
// Recycles the oldest clipboard slot as the newest; *out is its emptied
// molecule. A copy made before the kit window exists makes the library
// first, in pools of its own.
int GetAvailableClipboardMol(_Molecule** out);
// Recycles the oldest SMILES slot as the newest (its structure kept in the
// pending undo slot); *previousSmiles receives its former SMILES text.
int GetAvailableCustomSmilesMol(_Molecule** out, OVString** previousSmiles);
_Molecule* ModelKitLibraryGetDBProfileMolecule();
int ModelKitLibraryCalcSmilesIndex(int k);
// Filled SMILES slots counted from the first, up to the first empty one.
int NumberOfCustomSmilesFragments();
// Makes a library molecule the kit's current fragment (index 0 and the
// bell when out of range).
void SetCurrentLibMolecule(int index);
