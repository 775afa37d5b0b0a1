// The spreadsheet model of a molecule list: building the grid from the
// list, recomputing cells, rows and columns, sorting and reordering, and
// the sheet undo text.
//
// Sheet undo text: lines ending "\n", fields ending "~".
//   1  molecule count ~ handle of the current molecule ~
//   2  grid rows ~ grid columns ~
//   3  title-row height ~ then per column from 0: title ~ rule ~ width ~
//   4+ molecule row: height ~ shown ~ handle ~ own rule per data column ~
//      custom row:   height ~ 0 ~ 0 ~ legend ~ row rule ~ own rule per data column ~
//   then the regression's BEGIN_REGRESSION block, when there is one.
// Handles are this process's molecule handles (hexadecimal), checked when
// read: the text is valid only inside the running application. Inside a
// field '~', '\' and line ends are escaped as "\~", "\\", "\n", "\r".
#pragma once

#include <cstdint>
#include <string>

#include "CLMacGUI/sheet/LWGrid.h"
#include "platform/carbon/qd/QDTypes.h"

struct _Molecule;
struct _MoleculeList;
struct LWRec;
struct OVString;
struct SSCellRec;
struct SpreadsheetRec;
struct CellGeometryRec;
typedef struct OpaqueWindowPtr* WindowRef;

// ---------------------------------------------------------------- grid builders

// A spreadsheet grid in the window with `rows` molecule rows; null on failure.
LWRec* SpreadsheetNewGrid(WindowRef window, int32_t rows);
// The procedures every new sheet grid and its new cells get (the window's
// cell drawing and commits, row drags, boundary changes).
void SpreadsheetSetGridProcs(LWCellProc cellProc, LWDragProc dragProc, LWChangeProc changeProc);
// Fills a new grid from the list: legends, custom rows, columns, the
// molecules' own rules, saved geometry, regression headers; then updates.
void SpreadsheetFillFromList(SpreadsheetRec* sheet);
// Frees every cell of the grid, then the grid. Null accepted.
void SpreadsheetDisposeGrid(LWRec* grid);

// ---------------------------------------------------------------- recomputing

void SpreadsheetShowCellFormula(LWRec* grid, Point cell);
void SpreadsheetShowCellValue(LWRec* grid, Point cell);
void SpreadsheetUpdateCell(_MoleculeList* list, LWRec* grid, Point cell, SSCellRec* data);
// Evaluates the value cells marked for recomputation, those that depend on
// the given molecule alone, and (whatever the molecule) every value cell
// that depends on other rows. Returns the number of cells evaluated.
int SpreadsheetUpdate(SpreadsheetRec* sheet, _Molecule* molecule);
void SpreadsheetRecalcAllCells(SpreadsheetRec* sheet, _MoleculeList* list);

// ---------------------------------------------------------------- rows and columns

// A molecule's row goes after the last molecule row; a molecule that has a
// row already gets no second one.
void SpreadsheetAddRow(SpreadsheetRec* sheet, _Molecule* molecule, const char* legend, const char* ruleLine, int widen);
void SpreadsheetAddColumn(SpreadsheetRec* sheet, const char* title, const char* ruleLine, int widen);
void SpreadsheetDeleteRow(SpreadsheetRec* sheet, int32_t row);
void SpreadsheetDeleteColumn(SpreadsheetRec* sheet, int32_t column);
void SpreadsheetSetCustomMolCells(SpreadsheetRec* sheet, _Molecule* molecule, int32_t index);
void SpreadsheetApplyCellGeometry(LWRec* grid, CellGeometryRec* geometry);  // frees the record
void SpreadsheetAdjustNameWidth(SpreadsheetRec* sheet);
// The open grid's column titles and custom rows (with their rules) into the
// list's rule lists, its row heights and column widths into the list's
// geometry; the list's files then hold the sheet as it is.
void SaveSheetListCells(_MoleculeList* list, LWRec* grid);
void SaveSheetCellGeometry(_MoleculeList* list, LWRec* grid);
// Both, and each molecule row's own rules into its molecule's cells; does
// nothing while the list's sheet is closed.
void SpreadsheetStoreIntoList(_MoleculeList* list);
void SpreadsheetDisableRegColumnHeaders(SpreadsheetRec* sheet);
int SpreadsheetCellGetStringWidth(LWRec* grid, const char* text);

// Column look-ups.
Point FindColumnByName(LWRec* grid, const char* name);
int titleGetIndexByName(_MoleculeList* list, const char* title);
const char* titleGetRuleByName(_MoleculeList* list, const char* title);
const char* cellGetRule(LWRec* grid, Point cell);

// ---------------------------------------------------------------- order

// Display-text order of sort keys (ascending; negate for descending).
int SpreadsheetCompareCellValues(const SSCellRec* a, const SSCellRec* b);
int SpreadsheetSortByColumn(SpreadsheetRec* sheet, Point cell, int direction);
// Reorders the molecule rows (and the list) to the given legend cells.
void ReorderMoleculeListRows(_MoleculeList* list, int32_t count, SSCellRec** legends);
struct SpreadsheetDragRec {
  LWRec* grid;
  Point cell;
};
int SpreadsheetSortByDraggedRows(SpreadsheetRec* sheet, Point drop, const SpreadsheetDragRec* records, int32_t count);
int SpreadsheetSortByDraggedCols(SpreadsheetRec* sheet, Point drop, const SpreadsheetDragRec* records, int32_t count);
// Deletes the selected molecule rows (legend cells) and their molecules.
int DeleteSelectedListMolecules(SpreadsheetRec* sheet);
void DeleteSpreadsheetMoleculeRow(_MoleculeList* list, _Molecule* molecule);
// The grid row (1..) whose legend is the molecule's; -1 when none.
int32_t SpreadsheetMoleculeRow(LWRec* grid, const _Molecule* molecule);
// The molecule's row after its data were read, copied or replaced: its
// legend shows its name, cells it brought along (its cached cells) take
// their columns, and what depends on it is recomputed.
void SpreadsheetRefreshMoleculeRow(SpreadsheetRec* sheet, _Molecule* molecule);
// The molecule was renamed from oldName: its legend shows the new name and
// every formula naming the old one as a whole word names the new one
// (oldName null or "": a first name, only the legend changes). A rename
// then recomputes.
void SpreadsheetRenameMolecule(SpreadsheetRec* sheet, _Molecule* molecule, const char* oldName);
// The text with every whole-word occurrence of word replaced: an occurrence
// counts when the nearest characters before and after it that are not
// blanks or tabs are not ASCII letters or digits.
std::string ReplaceWholeWord(const char* text, const char* word, const char* with);
// How many molecules' rows are selected and may be deleted (their
// documents writable, and one molecule stays); 0 when none may go.
int SpreadsheetHasDeletableRowSelection(SpreadsheetRec* sheet);
// The same rows counted as if every document were writable: a list whose
// job holds its documents offers the deletion, to refuse it with its note.
int SpreadsheetSelectedMoleculeRows(SpreadsheetRec* sheet);
void ListEnsureCurrentMolecule(_MoleculeList* list);

// ---------------------------------------------------------------- undo text

uint32_t SheetMoleculeHandle(_Molecule* molecule);
// The molecule of a handle when it is still live and belongs to the list
// (as a member or in its deleted area); null otherwise.
_Molecule* SheetMoleculeOfHandle(_MoleculeList* list, uint32_t handle);
// The molecule of a handle while it is still live, in whatever list.
_Molecule* SheetLiveMoleculeOfHandle(uint32_t handle);
int SaveSpreadsheetToString(SpreadsheetRec* sheet, OVString** out);
int ReadSpreadsheetFromString(SpreadsheetRec* sheet, const char* text);
// Gives the list undo the sheet's state string as its codec; every new
// sheet does it.
void RegisterSheetUndoCodec();
void SpreadsheetPrunePlots(_MoleculeList* list, LWRec* grid);
