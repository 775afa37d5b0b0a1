// Spreadsheet records: the sheet of one molecule list, its cells and the
// process-wide registry of sheets.
//
// Grid layout while the window is open: row 0 titles, column 0 legends,
// corner (0,0) "Name"; rows 1..n the list's molecules in list order; then
// custom rows (legend carries a row rule); columns 1.. data columns (title
// carries an optional column rule). Every grid cell's reference value is
// an SSCellRec (null only when a pool allocation failed; readers skip it).
#pragma once

#include <cstdint>

#include "CLMacGUI/model/Molecule.h"
#include "platform/carbon/qd/QDTypes.h"
#include "platform/cf/CFString.h"

struct LWRec;
struct _DocInfo;
struct _MoleculeList;
struct RegObject;
struct CellGeometryRec;
struct OpaqueWindowPtr;
struct OpaqueControlRef;

// SSCellRec flags.
enum : uint32_t {
  kCellShowsValue = 0x001,    // shows its computed value; only such cells are evaluated
  kCellShowsFormula = 0x002,  // shows its formula text
  kCellRecompute = 0x100,     // the value must be recomputed at the next update
  kCellRowLocal = 0x200       // the last evaluation depended on the row's own molecule only
};

// Grid data of spreadsheet cells.
enum : uint32_t { kSheetLegendFlag = 0x20 };
constexpr OSType kSheetTitleKind = 'Ocol';
constexpr OSType kSheetLegendKind = 'Srow';

struct SpreadsheetRec;

struct SpreadsheetWindowRec {
  void* window;         // WindowRef of the sheet's window
  void* rootControl;
  void* cancelButton;   // 'Scnc'
  void* commitButton;   // 'Scmt'
  void* editField;      // reference 1305
  void* displayButton;  // 'SDsp'
  void* addItemButton;  // 'SAFn'
  void* sortButton;     // 'SSrt'
  int32_t displayMode;  // 1 formulas shown, 0 values shown (0 when the window opens)
  int32_t trackingRegions;  // set by the grid's change callback; never cleared
};

struct SSCellRec {
  void* poolLink;           // free-stack link while pooled
  SpreadsheetRec* sheet;    // owning sheet; null only while pooled
  _Molecule* molecule;      // the row's molecule; null in row 0 and custom rows
  Point point;              // the cell's grid position (refreshed after reordering)
  char* name;               // owned: title, legend, or (data cells) the column title
  char* rule;               // owned: "=..." or null
  char* display;            // owned: the shown text, or null
  CFStringRef value;        // made from display when first drawn; released with it
  uint32_t flags;           // kCell* bits
};

struct SpreadsheetRec {
  void* poolLink;
  LWRec* grid;                    // null while the window is closed
  _DocInfo* document;             // the 'Sprd' document
  SpreadsheetWindowRec* window;   // allocated with the sheet
  uint8_t dropAcceptable;         // drag state
  uint8_t dropHilited;
  _MoleculeList* list;            // owning list
  RecordPool cellPool;            // SSCellRec blocks of 100
  RegObject* regression;          // at most one
  int32_t regressionCount;        // 0 or 1
};

struct SpreadsheetInfo {
  RecordPool pool;           // SpreadsheetRec blocks of 10
  SpreadsheetRec** sheets;   // live sheets; grows by 10, new slots zeroed
  int32_t count;
  int32_t capacity;
};
extern SpreadsheetInfo gSpreadsheetInfo;
extern SpreadsheetInfo* gSpreadsheetInfoPtr;

// 0; -108 when no record or window record can be had; 1 when the registry
// cannot grow.
int addSpreadsheet(SpreadsheetRec** sheet);
void freeSpreadsheet(SpreadsheetRec** sheet);  // null address or sheet ignored
// At start-up: the registry is the process's record and starts empty. A
// registry that still holds sheets (a second start-up in one process) is
// kept as it is: their windows may be open.
void InitSpreadsheetRegistry();
// At quit: every sheet still registered, the registry and its pool go (the
// grids and documents went with their windows). The registry starts empty
// again.
void ReleaseSpreadsheetRegistry();
// The registered sheet of a list, or null.
SpreadsheetRec* SpreadsheetOfList(const _MoleculeList* list);
// The sheet's grid when its window is open, else null.
LWRec* SpreadsheetGridOfList(const _MoleculeList* list);

SSCellRec* addCell(SpreadsheetRec* sheet);  // zeroed, sheet set; null on failure
void freeCell(SSCellRec* cell);              // null and sheetless cells ignored
void CellDisposeCellValue(SSCellRec* cell);
// Replaces the cell's name or rule with a copy (null or "" clears it).
void CellSetName(SSCellRec* cell, const char* name);
void CellSetRule(SSCellRec* cell, const char* rule);
// Replaces the display text (the value CFString goes with the old one).
void CellSetDisplay(SSCellRec* cell, const char* text);

CellGeometryRec* newCellGeometry(int32_t rows, int32_t columns);
void FreeCellGeometry(CellGeometryRec** geometry);

// The SSCellRec of a grid cell, or null.
SSCellRec* SheetCell(LWRec* grid, Point cell);
// Stores each cell's position and marks it for recomputation.
void SpreadsheetSetCellDataPositions(LWRec* grid);
// The grid's selected-cell list from the cells' selected flags.
void SpreadsheetRebuildSelectedCellArray(LWRec* grid);
