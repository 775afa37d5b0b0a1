// Model display commands: the display model (wire, ball and wire, tube,
// ball and spoke, space-filling, hidden) and the toggles for labels,
// hydrogens, hydrogen bonds and ribbons, applied to the current molecule
// and committed (document dirty, bounds, redraw).
#pragma once

#include <cstdint>

#include "CLMacGUI/documents/ListDisplay.h"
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
// True when the command's item in menu 132 carries the check mark.
bool GetMenuCommandMark(OSType command);
// The display model of the atoms picked in the molecule's view (and so of
// their bonds); -1 gives them back the structure's. Committed.
void ModelChangeSelectedItems(_Molecule* molecule, int32_t model);
