// The spreadsheet window of a molecule list: a floating window with the
// edit field and its cancel and commit buttons on top, the LW grid of the
// list's molecules, and the add-item, sort and display-mode buttons below.
// Cells are edited in the edit field, never in place.
#pragma once
#include <string>

#include "CLMacGUI/sheet/LWGrid.h"

struct _DocInfo;
struct _MoleculeList;
struct _MoleculeView;
struct SSCellRec;
struct SpreadsheetRec;

// Control references of the window (interface file "Spreadsheet").
enum : SInt32 {
  kSheetDisplayButton = 1300,  // 'SDsp'
  kSheetAddItemButton = 1301,  // 'SAFn'
  kSheetSortButton = 1302,     // 'SSrt'
  kSheetCancelButton = 1303,   // 'Scnc'
  kSheetCommitButton = 1304,   // 'Scmt'
  kSheetEditField = 1305
};

// The 'Sprd' document of a list (data: the list).
OSStatus SpreadsheetInitDocument(_DocInfo* doc, const void* list);
// Shows the spreadsheet of the view's list, making it on first use.
OSStatus ShowSpreadsheet(_MoleculeView* view);
WindowRef SpreadsheetWindowForList(const _MoleculeList* list);
// Closes the list's spreadsheet window and frees its document (the list
// is going away).
void CloseListSpreadsheet(_MoleculeList* list);
void SetSpreadsheetPaletteName(_MoleculeList* list);
// Draws the grid and the controls again when the window is visible.
void RedrawSpreadsheet(SpreadsheetRec* sheet);

// The cell procedure of every spreadsheet cell.
Boolean SSCellProc(LWRec* grid, Point cell, Rect* rect, LWCellData* data, EventRef event, uint32_t msg);

// ---------------------------------------------------------------- editing
void StartSpreadsheetEditArea(Point cell, _MoleculeList* list, SSCellRec* data);
// 1 when nothing was typed or the entry was taken, 0 when refused.
int CommitSpreadsheetEditArea(_MoleculeList* list, Point cell);
void SpreadsheetClearEditArea(_MoleculeList* list);
// Cancels the entry: the field shows the current cell again.
void SpreadsheetEditCurrentCell(_MoleculeList* list, LWRec* grid);
// Stores an entry typed for the cell: a column title and rule, a row
// legend and rule, a molecule's name, or a data cell's rule. 1 taken, 0
// refused.
int SpreadsheetNewAlterCell(_MoleculeList* list, LWRec* grid, Point cell, SSCellRec* data, const char* entry);
// A data cell's entry: an empty one drops the shown value (the rule
// stays), anything else becomes the cell's own rule and is evaluated.
void SpreadsheetAlterDataCell(_MoleculeList* list, LWRec* grid, Point cell, SSCellRec* data, const char* entry);
void SpreadsheetToggleDisplayMode(SpreadsheetRec* sheet);
// ---------------------------------------------------------------- clipboard
// Copy puts the selected data cells as tab-separated text (or, with none,
// the field's text), the selected column titles ('Ccol') and molecule rows
// ('Crow'); the text also goes to the desktop clipboard. 1 on success.
int SpreadsheetCopy(_DocInfo* doc);
// Cut (copy first) or clear: selected data cells lose their rules;
// selected rows (after asking) and columns are deleted.
int SpreadsheetCutClear(_DocInfo* doc, Boolean copy);
// Rows and columns from the clipboard, or text: into the field while it
// is being edited, else cell by cell from the current cell.
OSStatus SpreadsheetPaste(_DocInfo* doc);
int SpreadsheetCanReadClipboard();
// Delete Molecule: the molecules of the selected rows leave the list, after
// asking (the list's own rows only; at least one molecule stays).
OSStatus SpreadsheetDeleteSelectedMolecules(_MoleculeList* list);
int SpreadsheetHasSelection(_DocInfo* doc);
// Pastes tab-separated text into the data cells from the given cell on
// (rows down, columns right; cells past the grid are dropped). The number
// of cells changed.
int SpreadsheetPasteTable(SpreadsheetRec* sheet, Point from, const std::string& text);

// ---------------------------------------------------------------- export
// Writes the whole sheet of the list document (titles, legends, cells as
// shown, tab-separated, see SheetText.h) as a text file named `name` in
// `folder`. A list whose sheet was never opened has nothing to write: the
// user is told and paramErr returned.
struct FSRef;
OSStatus ExportSpreadsheetData(_DocInfo* listDoc, CFStringRef name, const FSRef* folder);

// ---------------------------------------------------------------- find
struct FindContextRec;
struct _Molecule;
// Find Next from the cell after the last hit to the grid's end: the hit is
// selected and scrolled into view (noErr); a miss beeps (-22008).
OSStatus SpreadsheetFindString(FindContextRec* context);
// The legend cell of the molecule's row, or (-1,-1).
void SpreadsheetFindMolecule(Point* out, SpreadsheetRec* sheet, const _Molecule* molecule);

// The edit field's text (UTF-8).
std::string SpreadsheetEditText(SpreadsheetRec* sheet);
