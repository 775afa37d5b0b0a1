// The palettes that show one molecule at a time (properties, surfaces,
// spectra) and the plots of its list: the one place that hands them the
// current molecule and tells them that it changed. The lower layers reach
// it through the model's and the documents' hook tables (kModelChanged*
// bits, columnsChanged), which OVInstallAppHooks fills.
#pragma once

#include <cstdint>

#include "CLMacGUI/model/ModelHooks.h"

struct _Molecule;
struct _MoleculeList;

// The palettes show the molecule whose view just became current (null:
// nothing changes).
void setCurMoleculePalettes(_Molecule* molecule);
// The palettes that show the molecule refill after the news of `what`
// (kModelChanged* bits): an edit, results read anew or dropped, surfaces
// added, dropped or changed.
void RefreshMoleculePalettes(_Molecule* molecule, uint32_t what);
// The list's spreadsheet gained or lost a column: the plot pane lists the
// columns again.
void RefreshListColumnPalettes(_MoleculeList* list);
