// Display settings of a molecule and of every molecule of a list (model,
// labels, hydrogens, hydrogen bonds, ribbons), each change committed: the
// document marked, the bounds recomputed, the molecule drawn again.
#pragma once

#include <cstdint>

struct _Molecule;
struct _MoleculeList;
struct _Structure;

// The document is unsaved, the structure changed for the next frame, the
// bounds and the view's sphere recomputed, and the molecule drawn again.
void ModelChangeCommit(_Molecule* molecule);
// List-wide changes, each molecule committed in list order.
void SetListModel(_MoleculeList* list, int32_t model);
void DisplayListLabels(_MoleculeList* list, int32_t on);
void DisplayListHydrogens(_MoleculeList* list, int32_t on);
void DisplayListHydBonds(_MoleculeList* list, int32_t on);
// The ribbon word of a molecule's main structure: the high half the colour
// mode (kRibbonBySecondary, kRibbonByChain or kRibbonByResidue; style 0
// keeps the molecule's), the low half 1 while the ribbons are shown. Each
// molecule is committed.
void SetMoleculeRibbons(_Molecule* molecule, uint32_t style, int32_t shown);
void SetListRibbons(_MoleculeList* list, uint32_t style, int32_t shown);
// Every molecule of the list under the list's global model, else its
// current molecule only.
void ChangeListRibbons(_MoleculeList* list, uint32_t style, int32_t shown);
// The labels shown on every atom of the structure, or on none.
void SetStructureLabels(_Structure* main, int32_t on);
// The molecule's hydrogen bonds found and shown, or removed.
void SetMoleculeHydrogenBonds(_Molecule* molecule, int32_t on);
