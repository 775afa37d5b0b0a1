// List commands of the menus and modes: a new list, a new molecule of a
// list, and an empty molecule dropped; each new molecule is shown in the
// main view and made current.
#pragma once

#include "CLMacGUI/MacGLX/OpenGL/SceneLayout.h"

struct _DocInfo;
struct _Molecule;
struct _MoleculeList;
struct _glx;

// The one way a molecule that arrived in a list of the main view is shown
// (a file opened, a new document, a retrieve, a paste, an append, SMILES,
// the kit's library, a job's results read back): it becomes its list's
// current molecule and the current view, its list stands in a place of its
// own beside the other lists shown (CenterNewMoleculeInGLX, the view
// following as fit says), and the main window is named after it.
void ShowArrivedMolecule(_Molecule* molecule, SceneFit fit = kSceneFitAll);

// A list the person opened or made, which the Window menu, list stepping
// and collections offer: one with a document of its own that belongs to no
// molecule (not a playing mode's frame list, nor the database browser's
// working list).
bool IsUserList(const _MoleculeList* list);

// Drops an empty molecule (disposed) and makes the first remaining one
// current; with none left nothing is current.
int MoleculeListDiscardEmptyMolecule(_Molecule* molecule, _MoleculeList* list);

// The File menu's new list: an 'Olst' document (dirty, "untitled n") in
// the pools of glx (null: the main view) with one empty molecule, made
// current. 0, -50 without a view, or the failure (nothing is left behind).
int MenuNewListDocument(_DocInfo** doc, _glx* glx);
// Every tautomer of the molecule, each a copy in a new list document named
// after the molecule's list with "[Tautomers]" (at most
// kMostTautomerCandidates copies; a molecule without tautomers gives one
// copy), the first shown and current, and View mode. 0, -50, -108.
constexpr int kMostTautomerCandidates = 1000;
int MakeListFromAllTautomerCandidates(_Molecule* molecule);
// 1 when there is a current molecule view and its molecule has no atoms.
int CurrentMoleculeIsEmpty();
// A new empty molecule in the list, made current, with the list's undo
// record ("Undo Add Molecule"); null (with a beep) when the current
// molecule has no atoms yet, or when it cannot be made.
_Molecule* MenuAddNewListMolecule(_MoleculeList* list);
// The Edit menu's Paste: the molecule on the clipboard (ClipboardMolecule:
// another program's copy, or the scrap's from any list) added to the list
// and made current, with the list's undo record ("Undo Paste"); the list's
// empty current molecule takes it instead, as an edit of that molecule.
// Null when the clipboard holds no molecule or its text does not read.
_Molecule* MenuPasteMolecule(_MoleculeList* list);
