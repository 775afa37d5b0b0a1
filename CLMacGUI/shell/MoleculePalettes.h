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

// The palettes show the molecule whose view just became current. Null (no
// molecule is left): the model kit hides, the Add Column window, the
// properties palette and the palettes of one molecule (surfaces, spectra,
// labels, regression) close, and the mini database browser hides.
void setCurMoleculePalettes(_Molecule* molecule);
// The molecule leaves its list, or its list closes: the palettes that show
// it (or its list) let go of it at once, so that nothing they draw before
// the next molecule is handed to them reads it.
void MoleculePalettesMoleculeGone(_Molecule* molecule);
void MoleculePalettesListGone(_MoleculeList* list);
// The palettes that show the molecule refill after the news of `what`
// (kModelChanged* bits): an edit, results read anew or dropped, surfaces
// added, dropped or changed. An Add Surface dialog open for the molecule
// offers what its results can give now.
void RefreshMoleculePalettes(_Molecule* molecule, uint32_t what);
// The list's spreadsheet gained or lost a column: the plot pane lists the
// columns again.
void RefreshListColumnPalettes(_MoleculeList* list);
