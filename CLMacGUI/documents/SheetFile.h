// The sheet file of a molecule list: display switches, the spreadsheet
// window's place and geometry, the shown molecules, the column and custom
// row rules, plots and regression, the molecule order and each molecule's
// position and orientation. One item a line, LF written; CR and CR LF read.
//
//   MULTIPLE= ANIMATE= GLOBALCALC= GLOBALSURF= GLOBALMODEL=   ON/OFF
//   BEGINSHEETSTATE  STRUCTREC t l b r  [ROWHEIGHTS n h.. ]  [COLWIDTHS n w.. ]
//                    VISIBLE=YES/NO  ENDSHEETSTATE
//   DECOUPLE=NO/YES   SELECTED "name".. ENDSELECTED   ENCODING=<hex>
//   ---- WriteSheetData (also the "sheet" of a list directory) ----
//   BEGIN_COLUMN_TITLES ""name"rule".. END_COLUMN_TITLES
//   BEGIN_CALC_LABELS .. END_CALC_LABELS   BEGIN_CALC_RULES END_CALC_RULES
//   [plot and regression blocks]
//   BEGIN_MOLECULE_ORDERING "name".. END_MOLECULE_ORDERING
//   BEGIN_MOL_POSITIONS "name" / x y z / 16 rotation numbers .. END_MOL_POSITIONS
//
// Names are written with quotes and backslashes escaped and read back
// unescaped.
#pragma once

#include <cstdio>

struct _MoleculeList;
struct OVString;

// The whole sheet text.
int ComposeListSheetText(_MoleculeList* list, OVString** text);
int WriteSheetData(_MoleculeList* list, OVString** text);
// Replaces the file at path with the sheet text (through SafeWrite).
int WriteListSheetFile(_MoleculeList* list, const char* path);
// Reads a sheet text into the list; found gets 1 added for a molecule
// ordering and 2 for positions.
int ReadListSheetText(_MoleculeList* list, const char* text, int* found);
int ReadListSheetFile(_MoleculeList* list, FILE* file, int* found);
