// Multiple linear regressions of a list's spreadsheet: a dependent column
// explained by a constant and term columns, optionally weighted by an error
// column (standard deviations); coefficients with standard errors, RMSD,
// R squared, and the BEGIN_REGRESSION text stored with the sheet.
//
// Result codes (the formula language's error texts): 0, 5 "Label?",
// 8 "Domain!", 17 "DOF!", 20 "MemSpace Err"; -108 while reading text.
#pragma once

#include <cstdint>

struct _MoleculeList;
struct OVString;

struct RegColumn {
    char* title;       // owned; null for an unweighted error column
    double* values;    // owned, rowCount values, one per list row
    int32_t rowCount;
    RegColumn* next;   // next column of the same chain
};

struct RegObject {
    int32_t dirty;            // coefficients must be computed again
    int32_t rowCount;         // list rows the row map and columns cover
    int32_t* rowMap;          // owned: -1 row left out, else its index among the rows used
    RegColumn* errorColumn;   // owned; always present
    RegColumn* dependent;     // owned; only the head takes part in the fit
    RegColumn* termChain;     // owned, in the order added
    RegColumn** terms;        // owned array over termChain
    int32_t termCount;
    double* coefficients;     // owned, termCount + 1 (constant first); null until computed
    double* stdErrors;        // owned, same order
    _MoleculeList* list;
    char* label;              // owned, reserved in the list's labels; "Fit<n>" by default
    int32_t rowsUsed;
};

constexpr int kRegOK = 0, kRegNoLabel = 5, kRegNoValue = 6, kRegDomain = 8, kRegDOF = 17, kRegMemory = 20;

// A new regression of the list (label null: the next free "Fit<n>").
RegObject* RegObjectNew(_MoleculeList* list, const char* label);
void RegObjectDelete(RegObject** regression);
// The regression of the list's spreadsheet, or null.
RegObject* RegObjectGetSelected(_MoleculeList* list);
// The regression of the list's spreadsheet labelled `label` (case ignored),
// or null.
RegObject* RegObjectByName(_MoleculeList* list, const char* label);
int RegObjectColNameIsRegTerm(const RegObject* regression, const char* title);
void RegObjectModifyTermTitle(RegObject* regression, const char* oldTitle, const char* newTitle);
// "FitVals(<label>)" into buffer of size bytes.
void RegObjectMakeColumnTitle(const RegObject* regression, char* buffer, int size);
RegColumn* RegObjectAddColumn(RegObject* regression, RegColumn** chain, const char* title);
// Grows the row map and every column to the list's rows (new rows unset).
int RegObjectFitRows(RegObject* regression);
int RegObjectComputeCoefficients(RegObject* regression);
// The standard error of the fit, sqrt(SSR / (rows used - terms - 1)): the
// residuals' root-mean-square deviation corrected for the fitted
// coefficients (the palette labels it as such); 8 without degrees of freedom.
int RegObjectGetRMSD(const RegObject* regression, double* rmsd);
int RegObjectGetRSquared(const RegObject* regression, double* rSquared);
// Fitted value of row (from 1): 0 and the value, 8 outside the rows, 6 for
// a row left out, or the fit's code.
int RegObjectFitValue(const RegObject* regression, int row, double* value);
// Appends the BEGIN_REGRESSION text of the regression.
int RegObjectWriteToString(const RegObject* regression, OVString** text);
// Reads one block after its BEGIN_REGRESSION line into *slot (made when
// empty with the list; a block is read past when a regression exists).
// 0, -108, or the line reader's code.
int RegObjectMakeFromString(RegObject** slot, _MoleculeList* list, const char** cursor);
