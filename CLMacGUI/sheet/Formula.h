// The spreadsheet's formula evaluator: rules evaluated for a row of a
// molecule list, with labels (other columns of the row) and the full
// function set (mathematics, constants, list aggregates, rows, regression
// and molecule data). The grammar, readers and result texts are the
// language's own (mechanics/driver/MmFormula.h).
//
// One process-wide context, main thread only. Functions that visit other
// rows save and restore the context's row and molecule. A custom row (a
// row after the list's molecules) has no molecule: functions that read the
// evaluated molecule give "Domain!" there.
#pragma once

#include <string>

#include "mechanics/driver/MmFormula.h"
#include "platform/carbon/qd/QDTypes.h"

struct _MoleculeList;
struct _Molecule;
struct RegObject;

// Evaluates rule for the cell of list; text receives the display text
// (every code writes its text). label is the cell's name (used by
// aggregates without an argument); null stands for empty. With an open
// grid the cell's kCellRowLocal flag follows the evaluation. Returns the
// result code.
int formulaParse(_MoleculeList* list, Point cell, const char* label, const char* rule, std::string* text);
// Evaluates a rule, or a label, in the current context.
int evalFormula(const char* rule, double* value);
int evalFormulaLabel(double* value, const char* label);
void GetEvalCell(Point* cell);
// 1 while the last evaluation depended on its own row's molecule only.
int FormulaOwnRowFlag();

// Regression of the current context's list.
int LoadRegression(RegObject* regression);
int regressionFittedValue(RegObject* regression, int row, double* value);
int loadRegressionColumn(const char* title, double* values);

// Sums the atom property "ATOMIC_CPK_AREA" over the atoms of an element
// (and with withHydrogens over their bonded hydrogens that have it). 1 and
// the area; 0 when the molecule has no such atom or one lacks the property.
int MoleculeGetPolarCPKArea(_Molecule* molecule, int element, double* area, int withHydrogens);
