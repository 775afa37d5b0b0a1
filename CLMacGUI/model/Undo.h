// One-level undo of a molecule's structure and of a list's spreadsheet, the
// Edit menu's Undo item, and the invalidation of computed data that every
// completed edit runs. Every structure edit is bracketed:
//
//   saveUndoGeometry(m);            state before the edit -> pending slot
//   ... edit, set m->editFlags ...
//   GeometryChange(m, "Undo Add Plane");   pending -> undo slot, invalidate,
//                                          recompute geometry-derived data
//
// Undo toggles: undoing makes the undone state the redo state.
#pragma once

#include <cstdint>

struct _Molecule;
struct OVString;

// What item 1 of the Edit menu refers to.
enum UndoTarget : int32_t { kUndoNothing = -1, kUndoStructure = 0, kUndoList = 1 };

constexpr int kUndoTitleSize = 84;

struct UndoMenuState {
    UndoTarget target;           // kUndoNothing: the item reads "Can't Undo"
    long object;                 // the molecule or list the item refers to; 0 with kUndoNothing
    char title[kUndoTitleSize];  // the item's text
};
const UndoMenuState* GetUndoMenuState();

// ------------------------------------------------------- structure undo

// Keeps the current state in the pending slot; 0 (also for null) or the
// status of writing the structure text, after which the pending slot is
// empty and the edit goes on without an undo state.
int saveUndoGeometry(_Molecule* m);
// Moves the 12 cached-section words from source to destination, freeing
// what the destination held; the source words become null.
void SaveUndoCachedDBData(OVString** source, OVString** destination);
// The pending slot becomes the undo slot under title; what the undo slot
// held is freed. The Edit menu then names the molecule, or "Can't Undo"
// when there was no state to keep.
void SwapPendingUndotoUndo(_Molecule* m, const char* title);
// Completes an edit: swap, drop invalid computed data, recompute the
// geometry-derived data, hydrogen bonds and the name look-up. An edit that
// left the structure text and the set-up as kept records nothing:
// the molecule takes back its edit flags and cached sections, and the undo
// slot, Edit menu, results and modified mark stay. Returns m.
_Molecule* GeometryChange(_Molecule* m, const char* title);
// As GeometryChange for an edit made from a SMILES string: no invalidation
// and no name-database steps.
_Molecule* GeometryChangeSMILES(_Molecule* m, const char* title);
// Recomputes what follows from the geometry: changed mark, point group,
// points, planes, ligand points, bounds.
void AdjustMolComputedGeomProperties(_Molecule* m);
// Undo or redo of the last edit: 0, or the status of reading the kept
// text back (the molecule then holds what was read; the undo slot stays).
int UndoStructure(_Molecule* m);
// Rebuilds the molecule from a structure text (name, set-up, undo slots and
// surfaces stay); the centre of the structure before the rebuild goes to
// centre and stays the rebuilt structure's centre until it is recomputed
// (which keeps the atoms in place on the screen). 0 or the reader's status.
int ReloadMolFromString(_Molecule* m, const OVString* text, double centre[3]);
// After an undo: re-reads what is still valid and re-centres the molecule
// on its atoms, each keeping its place on the screen.
int ReloadComputationalData(_Molecule* m);
// The title an undo shows next: a leading "Undo"/"Redo" (any case) swaps,
// the pairs "Unfreeze Atom"/"Re-freeze Atom", "Unalign Atom"/"Realign
// Atom" and "Unset wildcarded valence"/"Reset wildcarded valence" swap with
// each other, any other title gets "Redo " in front. out holds
// kUndoTitleSize bytes.
void ToggleUndoTitle(const char* title, char* out);

// ----------------------------------------------------------- list undo

// The spreadsheet's text codec: write the list's spreadsheet as text, or
// rebuild it from such a text; 0 or a status. The spreadsheet registers it;
// until then a list keeps no undo state.
struct _MoleculeList;
typedef int (*ListSheetWriter)(_MoleculeList* list, OVString** text);
typedef int (*ListSheetReader)(_MoleculeList* list, const char* text);
void SetListUndoSheetCodec(ListSheetWriter writer, ListSheetReader reader);
// Keeps the list's spreadsheet as it is now in its pending text; 0 or the
// writer's status (then nothing is kept).
int saveUndoList(_MoleculeList* list);
// The pending text becomes the list's undo text under title, and the Edit
// menu names the list.
void ListChange(_MoleculeList* list, const char* title);
// Undo or redo of the list's last change; "Can't Undo" when it kept none. 0.
int UndoList(_MoleculeList* list);
// The list's undo title ("" when none).
const char* ListUndoTitle(const _MoleculeList* list);

// ------------------------------------------------------ invalidation

// Whether the edits alone make the results no longer fit: what they
// describe changed (structure, or a vibration frame), or constraints a
// CONSTRAIN job obeyed, or frozen atoms a PARTIAL job kept. Freezing,
// constraints and display otherwise leave the results valid. 1 or 0.
int editsInvalidateResults(const _Molecule* molecule);
void InvalidateMolData(_Molecule* m);
void InvalidateArchiveData(_Molecule* m);
void InvalidatePropertyData(_Molecule* m);
void InvalidateVibData(_Molecule* m);

// ---------------------------------------------------------- Edit menu

// Sets the item's state; the application shows it (kModelChangedUndo).
void ChangeUndoMenu(const char* title, UndoTarget target, long object);
// Resets the item when it refers to this target and object (called when a
// molecule or list goes away); a list's undo texts are freed with it.
void ClearUndo(UndoTarget target, long object);
// Empties the molecule's undo and pending slots and the Edit menu's item
// when it names the molecule (a molecule saved under a new name starts
// afresh).
void ForgetMoleculeUndo(_Molecule* m);

// ------------------------------------------------------------- freeze

// freezeState 'Frz ' freezes every atom, 'FrzH' the heavy atoms, 'Thaw'
// thaws every atom, 'ThwH' the heavy atoms; an undoable edit. Other codes
// do nothing.
void SetMolFreezeState(_Molecule* m, uint32_t freezeState);
