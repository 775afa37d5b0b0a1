// Spreadsheet records, cells and the registry (see Spreadsheet.h).
#include "CLMacGUI/sheet/Spreadsheet.h"

#include <cstdlib>
#include <cstring>

#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/properties/Regression.h"
#include "CLMacGUI/sheet/LWGrid.h"
#include "CLMacGUI/sheet/Sheet.h"

// Keeps the process's sheets and the cell records behind their grids. Sheet records come from the
// pool in this registry, which also lists the live sheets, while each sheet has a pool of its own
// for its cells. addSpreadsheet takes a record, a window record and a registry slot in that order,
// and freeSpreadsheet gives all three back. Grid cells hold their records as reference values, so
// SheetCell leads from a position to a record. The texts of a cell are heap copies outside the
// pools, released by freeCell or replaced by the setters.
SpreadsheetInfo gSpreadsheetInfo = {};
SpreadsheetInfo* gSpreadsheetInfoPtr = &gSpreadsheetInfo;

namespace {

constexpr int32_t kSheetBlock = 10;
constexpr int32_t kCellBlock = 100;

// Stores empty text as null, so readers of a name or rule need to test for null only.
char* CopyOrNull(const char* text) {
  if (text == nullptr || text[0] == '\0') return nullptr;
  return strdup(text);
}

}  // namespace

int addSpreadsheet(SpreadsheetRec** out) {
  if (out == nullptr) return -50;
  *out = nullptr;
  SpreadsheetInfo& info = gSpreadsheetInfo;
  if (preparePool(&info.pool) != 0) return -108;
  RegisterSheetUndoCodec();  // lists with a sheet keep their undo state
  SpreadsheetRec* sheet = static_cast<SpreadsheetRec*>(takeRecord(&info.pool, kSheetBlock, sizeof(SpreadsheetRec)));
  if (sheet == nullptr) return -108;
  sheet->window = static_cast<SpreadsheetWindowRec*>(std::calloc(1, sizeof(SpreadsheetWindowRec)));
  if (sheet->window == nullptr) {
    returnRecord(&info.pool, sheet, sizeof(SpreadsheetRec));
    return -108;
  }
  // The sheet is registered last, when it is complete; a failure here undoes the two earlier
  // steps, and the caller's pointer stays null.
  if (pointerArrayAppend(&info.sheets, &info.count, &info.capacity, 10, sheet) != 0) {
    std::free(sheet->window);
    returnRecord(&info.pool, sheet, sizeof(SpreadsheetRec));
    return 1;
  }
  *out = sheet;
  return 0;
}

void freeSpreadsheet(SpreadsheetRec** slot) {
  if (slot == nullptr || *slot == nullptr) return;
  SpreadsheetRec* sheet = *slot;
  SpreadsheetInfo& info = gSpreadsheetInfo;
  for (int32_t i = 0; i < info.count; ++i) {
    if (info.sheets[i] != sheet) continue;
    // Closes the gap and keeps the order: removing A from A, B, C leaves B, C, null with a count
    // of 2.
    for (int32_t j = i + 1; j < info.count; ++j) info.sheets[j - 1] = info.sheets[j];
    info.sheets[--info.count] = nullptr;
    break;
  }
  std::free(sheet->window);
  RegObjectDelete(&sheet->regression);
  // Drops the cell blocks as a whole. The pool does not know the names, rules and displays its
  // cells own, so cells with texts have to go through freeCell before this.
  killPools(&sheet->cellPool.table, &sheet->cellPool.capacity);
  // The free stack ran through the blocks just released, and killPools is not given its head.
  sheet->cellPool.freeHead = nullptr;
  returnRecord(&info.pool, sheet, sizeof(SpreadsheetRec));
  *slot = nullptr;
}

void InitSpreadsheetRegistry() {
  gSpreadsheetInfoPtr = &gSpreadsheetInfo;
  const SpreadsheetInfo& info = gSpreadsheetInfo;
  if (info.count == 0 && info.sheets == nullptr && info.pool.table == nullptr) gSpreadsheetInfo = SpreadsheetInfo{};
}

void ReleaseSpreadsheetRegistry() {
  SpreadsheetInfo& info = gSpreadsheetInfo;
  while (info.count > 0) {
    // Taking the last sheet means nothing has to be shifted, and freeSpreadsheet lowers the count
    // that ends the loop. The sheets go before the registry's pool because their records lie in
    // it.
    SpreadsheetRec* last = info.sheets[info.count - 1];
    freeSpreadsheet(&last);
  }
  std::free(info.sheets);
  killPools(&info.pool.table, &info.pool.capacity);
  info = SpreadsheetInfo{};
}

SpreadsheetRec* SpreadsheetOfList(const _MoleculeList* list) {
  if (list == nullptr) return nullptr;
  for (int32_t i = 0; i < gSpreadsheetInfo.count; ++i) {
    if (gSpreadsheetInfo.sheets[i] != nullptr && gSpreadsheetInfo.sheets[i]->list == list) return gSpreadsheetInfo.sheets[i];
  }
  return nullptr;
}

LWRec* SpreadsheetGridOfList(const _MoleculeList* list) {
  SpreadsheetRec* sheet = SpreadsheetOfList(list);
  return sheet != nullptr ? sheet->grid : nullptr;
}

SSCellRec* addCell(SpreadsheetRec* sheet) {
  if (sheet == nullptr || preparePool(&sheet->cellPool) != 0) return nullptr;
  SSCellRec* cell = static_cast<SSCellRec*>(takeRecord(&sheet->cellPool, kCellBlock, sizeof(SSCellRec)));
  if (cell != nullptr) cell->sheet = sheet;
  return cell;
}

void CellDisposeCellValue(SSCellRec* cell) {
  if (cell == nullptr) return;
  std::free(cell->display);
  cell->display = nullptr;
  if (cell->value != nullptr) CFRelease(cell->value);
  cell->value = nullptr;
}

void freeCell(SSCellRec* cell) {
  if (cell == nullptr || cell->sheet == nullptr) return;
  // Read before the record goes back to the pool, which may reuse its contents.
  SpreadsheetRec* sheet = cell->sheet;
  std::free(cell->name);
  std::free(cell->rule);
  CellDisposeCellValue(cell);
  returnRecord(&sheet->cellPool, cell, sizeof(SSCellRec));
}

void CellSetName(SSCellRec* cell, const char* name) {
  if (cell == nullptr) return;
  // Copied before the old name is freed, so a caller may pass the cell's own name.
  char* copy = CopyOrNull(name);
  std::free(cell->name);
  cell->name = copy;
}

void CellSetRule(SSCellRec* cell, const char* rule) {
  if (cell == nullptr) return;
  char* copy = CopyOrNull(rule);
  std::free(cell->rule);
  cell->rule = copy;
}

void CellSetDisplay(SSCellRec* cell, const char* text) {
  if (cell == nullptr) return;
  // Unchanged text keeps the CFString already made from it, and this also covers a caller passing
  // the cell's own display text.
  if (cell->display != nullptr && text != nullptr && std::strcmp(cell->display, text) == 0) return;
  CellDisposeCellValue(cell);
  // Unlike a name or rule, empty text is kept here as an empty string; only null leaves the cell
  // without a display.
  if (text != nullptr) cell->display = strdup(text);
}

CellGeometryRec* newCellGeometry(int32_t rows, int32_t columns) {
  CellGeometryRec* g = static_cast<CellGeometryRec*>(std::calloc(1, sizeof(CellGeometryRec)));
  if (g == nullptr) return nullptr;
  g->rowCount = rows;
  g->columnCount = columns;
  if (rows > 0) g->rowHeights = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * static_cast<size_t>(rows)));
  if (columns > 0) g->columnWidths = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * static_cast<size_t>(columns)));
  // A count of zero leaves its array null on purpose, so null means failure only where the count
  // is positive. The zeroed record lets FreeCellGeometry take a half-built one. The array contents
  // are not initialised; the caller fills them.
  if ((rows > 0 && g->rowHeights == nullptr) || (columns > 0 && g->columnWidths == nullptr)) {
    FreeCellGeometry(&g);
    return nullptr;
  }
  return g;
}

void FreeCellGeometry(CellGeometryRec** geometry) {
  if (geometry == nullptr || *geometry == nullptr) return;
  std::free((*geometry)->rowHeights);
  std::free((*geometry)->columnWidths);
  std::free(*geometry);
  *geometry = nullptr;
}

SSCellRec* SheetCell(LWRec* grid, Point cell) { return static_cast<SSCellRec*>(LWGetCellRefCon(grid, cell)); }

void SpreadsheetSetCellDataPositions(LWRec* grid) {
  if (grid == nullptr) return;
  for (int32_t r = 0; r < grid->rowCount; ++r) {
    for (int32_t c = 0; c < grid->colCount; ++c) {
      SSCellRec* cell = SheetCell(grid, LWCell(r, c));
      if (cell == nullptr) continue;
      cell->point = LWCell(r, c);
      cell->flags |= kCellRecompute;
    }
  }
}

void SpreadsheetRebuildSelectedCellArray(LWRec* grid) {
  if (grid == nullptr) return;
  while (grid->selection != nullptr) {
    CellListRec* next = grid->selection->next;
    delete grid->selection;
    grid->selection = next;
  }
  for (int32_t r = 0; r < grid->rowCount; ++r) {
    for (int32_t c = 0; c < grid->colCount; ++c) {
      // Each cell is put at the head, so the list runs backwards: with (1,1), (1,2) and (2,1)
      // selected, (2,1) comes first.
      if (grid->cells[r][c].flags & kLWCellSelected) grid->selection = new CellListRec{LWCell(r, c), grid->selection};
    }
  }
}
