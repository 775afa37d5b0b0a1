// The spreadsheet window of a molecule list: a floating window with the
// edit field and its cancel and commit buttons on top, the LW grid of the
// list's molecules, and the add-item, sort and display-mode buttons below.
// Cells are edited in the edit field, never in place.
#pragma once
#include <string>

#include "CLMacGUI/sheet/LWGrid.h"
#include "platform/carbon/dialogs/Drag.h"

struct _DocInfo;
struct _MoleculeList;
struct _MoleculeView;
struct _Molecule;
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
// A molecule's data changed (a job's results were read, a minimization
// ended): the open sheet of its list recomputes what depends on it and is
// drawn again. Nothing while the list's sheet is closed.
void SpreadsheetMoleculeChanged(_Molecule* molecule);
// The molecule leaves the list by another way than the sheet's own delete:
// its row goes first, so that no row outlives its molecule.
void SpreadsheetMoleculeLeaving(_MoleculeList* list, _Molecule* molecule);
// Draws the grid and the controls again when the window is visible.
void RedrawSpreadsheet(SpreadsheetRec* sheet);
// The list's current molecule changed: the rows' marks follow and its row
// is scrolled into view.
void SpreadsheetShowCurrentMolecule(_MoleculeList* list);
// The io layer's entries through which an open sheet follows its list's
// members (IoHooks.h: memberAdded, memberLeaving, memberRenamed,
// memberChanged, listOpened).
void OVInstallSheetHooks();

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
// A clone of `source` added to the sheet's list, with its row; false when
// there is no source or the clone failed.
bool SpreadsheetAddCopyOf(SpreadsheetRec* sheet, _Molecule* source);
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
// Find Next from the cell after the last hit to the grid's end: the hit is
// selected and scrolled into view (noErr); a miss beeps (-22008).
OSStatus SpreadsheetFindString(FindContextRec* context);
// The legend cell of the molecule's row, or (-1,-1).
void SpreadsheetFindMolecule(Point* out, SpreadsheetRec* sheet, const _Molecule* molecule);

// ---------------------------------------------------------------- standard items
// Thirteen items: 0..10 add columns (energies, orbital energies, dipole,
// CPK area and volume, weight, Boltzmann distribution), 11 and 12 custom
// rows (totals, averages). Energy and length units are the add-item
// palette's choices, kept for the run.
constexpr int kSheetItemCount = 13;
constexpr OSType kSheetColumnItem = 'Citm', kSheetRowItem = 'Ritm';
// A formula line ("\"Title\"=rule" and its zero byte) dragged from the status
// bar's measurement or a properties pane.
constexpr OSType kSheetFormulaFlavor = 'COL ';
// The item's list text, null past the last item.
const char* SpreadsheetGetAddedItemDesc(unsigned index);
// The new column's (row's) title and formula: the text with the unit, the
// item's formula with the unit's factor; the relative energies are taken
// against the molecule of the reference cell's row.
void SpreadsheetItemTitleAndFormula(SpreadsheetRec* sheet, int index, const char* text, Point reference, std::string* title,
                                    std::string* formula);
void SpreadsheetAddItemByIndex(SpreadsheetRec* sheet, int index, const char* text, Point reference);
// An item dropped from the palette (its grid cell): relative to the current
// cell's row, or to row 1.
void SpreadsheetAddItem(SpreadsheetRec* sheet, Point item);
// Energy unit 0 kcal/mol, 1 au, 2 kJ/mol, 3 eV; length unit 0 Angstrom, 1 nm.
void SpreadsheetSetItemUnits(int energy, int length);
// The "Add Column" palette: one for the program, beside the current sheet.
OSStatus SSItemAddDialogInitDocument(_DocInfo* doc, const void* data);
void SSItemAddShowPalette();
WindowRef IsSSAddItemWindowVisible();  // null when closed or hidden
// Closes the palette (nothing when it is not open).
void SSItemAddClosePalette();
LWRec* SSItemAddGrid();
// Header cells dragged from a sheet: a molecule row's legend, a column's
// title (each a SpreadsheetDragRec, sender only).
constexpr OSType kSheetRowFlavor = 'Srow', kSheetColumnFlavor = 'Ocol';
// The grid's drag procedure: once the mouse moves, drags the selected
// legend and title cells (data cells are not dragged); false when nothing
// was dragged.
Boolean SpreadsheetDragHeaders(LWRec* grid, EventRef press);
// Items, rows and columns dropped on the sheet's window at a global point
// with the keys held: a formula line becomes a column unless the sheet has
// a column of its title; rows and columns of another sheet are copied
// (molecules cloned into this list), this sheet's own are moved to the drop
// cell, or copied with the option key. One undo step.
OSStatus SpreadsheetReceiveDrag(SpreadsheetRec* sheet, DragRef drag, Point global = Point{-1, -1},
                                UInt32 modifiers = 0);
// Whether the sheet would take the drag: always while it has not left its
// own window; else when its first item is a palette item, a formula line or
// a column of another sheet whose title the sheet lacks, or a molecule row
// of another sheet.
bool SpreadsheetCanAcceptDrag(SpreadsheetRec* sheet, DragRef drag);
// A drag resting in a band 8 pixels wide along the grid's edges (window-
// local point) scrolls it one row or column that way: the bottom edge, the
// top edge right of the title row's height, the right edge, and just right
// of the legend column.
void SpreadsheetDragAutoScroll(SpreadsheetRec* sheet, Point local);
// A drag passing over the sheet's window (refCon: the sheet): entering
// decides whether it is acceptable; moving within shows the drop highlight
// over the grid (a drag from elsewhere) or scrolls (a drag still in its own
// sheet); leaving hides the highlight. Always noErr.
OSErr SpreadsheetDragTrackingHandler(DragTrackingMessage message, WindowRef window, void* refCon, DragRef drag);

// ---------------------------------------------------------------- contextual menu
// The menu of a right-click (or control-click) in the grid: delete, sort,
// show values or formulas, add a standard column or row. 0 when cancelled,
// else the menu's result.
OSStatus SpreadsheetContextualMenu(EventRef event, SpreadsheetRec* sheet);

// The edit field's text (UTF-8).
std::string SpreadsheetEditText(SpreadsheetRec* sheet);
