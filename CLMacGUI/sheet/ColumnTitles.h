// The column titles of a list's spreadsheet, left to right, for the choosers
// of plots and regressions.
#pragma once

#include <string>
#include <vector>

struct _MoleculeList;

// With a spreadsheet grid, the titles of its title row; without one,
// "Molecule" and then the list's stored column definitions in order.
void GetSpreadsheetColumnVector(_MoleculeList* list, std::vector<std::string>* titles);
// The data columns of the list's spreadsheet: its columns less the legends.
int SpreadsheetCountDataColumns(_MoleculeList* list);
