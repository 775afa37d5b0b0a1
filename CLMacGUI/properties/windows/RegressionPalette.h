// The regression palette (document type 'Rgrs', interface "Regression"):
// the linear regression of the current list's spreadsheet. A popup chooses
// the dependent column, a table of check boxes the term columns, a box asks
// for a plot of fitted against observed values, and three texts show the
// standard error of the fit (labelled "Std. error:"), R squared and the
// fitted equation. Every change makes the
// regression anew: the regression object, its fitted-values column in the
// sheet, its evaluation and, when asked, its plot. Main thread only.
#pragma once

#include "CLMacGUI/shell/Documents.h"

struct RegObject;
struct _Molecule;
struct _MoleculeList;

// Controls of the palette's window.
enum : SInt32 {
    kRegDependentPopup = 900, kRegTermTable = 911, kRegRMSDText = 922, kRegRSquaredText = 927, kRegPlotBox = 930,
    kRegEquationText = 941
};

OSStatus RegPaletteInitDocument(_DocInfo* doc, const void* data);
// Brings the palette forward, or opens it ('Rgrs').
OSStatus ShowRegPalette();
// The palette window when it is open, else null.
WindowRef IsRegPaletteVisible();
// Shows the regression of the molecule's list; null closes the palette.
void SwapRegPalette(_Molecule* molecule);
// The list goes away: a palette showing it shows no list until the next
// molecule is handed to it.
void RegPaletteListGone(_MoleculeList* list);
// Makes the regression of the list from the palette's choice: 0; -108 when
// the dependent column, 1 when a term column cannot be added.
int RegPaletteMakeRegressionObject(_MoleculeList* list);
// Removes the regression through its fitted-values column.
int RegPaletteDeleteRegressionObject(RegObject* regression);
// The equation text of a regression ("Fit1(Energy) = 1.5 + 0.25(Volume)").
std::string RegPaletteEquationText(const RegObject* regression);
