// Model display commands: the display model (wire, ball and wire, tube,
// ball and spoke, space-filling, hidden) and the toggles for labels,
// hydrogens, hydrogen bonds and ribbons, applied to the current molecule
// and committed (document dirty, bounds, redraw).
#pragma once

#include <cstdint>

#include "platform/system/MacTypes.h"

struct _MoleculeView;
struct _Molecule;
struct _MoleculeList;

// Display model -> its Model-menu command ('Wire' ... 'Hide'); 0 outside 0..5.
OSType ModelStyleCommand(int32_t model);
void ChangeMolModel(_MoleculeView* view, int32_t model);
// Toggles 'Hydr', 'HBnd', 'sLab', 'Ribn' or 'Gmod' against the check mark of
// its item in the Model menu (id 132).
void ChangeMolModelCheckCmd(_MoleculeView* view, OSType command);
void ModelChangeCommit(_Molecule* molecule);
// List-wide changes, each molecule committed in list order.
void SetListModel(_MoleculeList* list, int32_t model);
void DisplayListLabels(_MoleculeList* list, int32_t on);
void DisplayListHydrogens(_MoleculeList* list, int32_t on);
void DisplayListHydBonds(_MoleculeList* list, int32_t on);
// Ribbons on (1) or off (0) for every molecule of the list, coloured by
// mode (kRibbonBySecondary, kRibbonByChain or kRibbonByResidue; 0 keeps
// each molecule's).
void ChangeListRibbons(_MoleculeList* list, uint32_t mode, int32_t on);
// True when the command's item in menu 132 carries the check mark.
bool GetMenuCommandMark(OSType command);
