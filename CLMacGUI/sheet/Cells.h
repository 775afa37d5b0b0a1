// The cells of the spreadsheet: a molecule's cell list stored from its
// grid row, objects of a molecule by label and the rule look-ups of the
// evaluator. The cached cell lists are the model's (CachedCells.h); the
// cell lines, cell sections, cell files and cards of documents are the
// documents' (CellFiles.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "CLMacGUI/documents/CellFiles.h"
#include "CLMacGUI/model/CachedCells.h"
#include "platform/carbon/qd/QDTypes.h"

struct _Molecule;
struct _MoleculeList;
struct LWRec;

// Entity kinds of ObjPtrByName.
enum : int {
  kEntityNone = 0,
  kEntityAtom = 1,
  kEntityPoint = 2,
  kEntityBond = 8,
  kEntityConstraint = 0x70,
  kEntitySurface = 0xF000
};

// ---------------------------------------------------------------- molecule cells

// Rebuilds the molecule's cell list from the data cells of its grid row
// that hold a rule of their own.
void SaveMolCells(_Molecule* molecule, LWRec* grid, Point row);
// The molecule's cell list from its row of its list's open sheet, when
// there is one (before the documents write the list; IoHooks.h storeCells).
void StoreMolCellsFromSheet(_Molecule* molecule);

// ---------------------------------------------------------------- objects by label

// The first atom, bond, point, constraint or named surface of the molecule
// whose label equals name (case ignored); its kind, 0 when none.
int ObjPtrByName(_Molecule* molecule, const char* name, void** object);

// ---------------------------------------------------------------- rules

// The rule that defines a cell of the list's sheet, and the rule a label
// stands for when evaluated at a cell. Without an open grid the cached
// lists answer. Null when there is none.
const char* GetRule(_MoleculeList* list, Point cell);
const char* GetRuleByName(_MoleculeList* list, Point cell, const char* name);
