// The spreadsheet model of a molecule list (see Sheet.h).
#include "CLMacGUI/sheet/Sheet.h"

#include <strings.h>

#include <algorithm>
#include <iterator>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/documents/TextHelpers.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/properties/Plot.h"
#include "CLMacGUI/properties/Regression.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/documents/IoHooks.h"
#include "CLMacGUI/sheet/Cells.h"
#include "CLMacGUI/sheet/Formula.h"
#include "CLMacGUI/sheet/LWGrid.h"
#include "CLMacGUI/sheet/Spreadsheet.h"
#include "platform/carbon/qd/QDThemeText.h"

namespace {

// Both sizes go to LWNew as one Point, vertical first, and become the default cell size of a new
// grid; the columns are then widened by WidenColumn or by saved geometry.
constexpr int16_t kSheetRowHeight = 22;
constexpr int16_t kSheetColumnWidth = 80;
// Extra width added to a molecule's name when column 0 is sized. It is not part of any measured
// text, so code that sizes that column for a molecule row has to add it.
constexpr int32_t kLegendBadgeWidth = 37;

// A list whose molecules array is null counts as empty whatever its count field says, so loops
// bounded by this result can index the array without a further test.
int32_t MoleculeCount(const _MoleculeList* list) { return list != nullptr && list->molecules != nullptr ? list->count : 0; }

bool Inside(const LWRec* grid, Point cell) { return LWIsValidCell(grid, cell); }

// A sheet without a window reports mode 0, so it shows values. ShowInMode treats 1 as formulas and
// any other number as values.
int32_t DisplayMode(const SpreadsheetRec* sheet) { return sheet->window != nullptr ? sheet->window->displayMode : 0; }

// The list's columns changed: what lists them (a plot's Y-axis table) is
// built again.
void columnsChanged(const SpreadsheetRec* sheet) {
  if (auto changed = OVGetIoHooks().columnsChanged; changed != nullptr && sheet->list != nullptr) changed(sheet->list);
}

// The window's procedures (cells, drags, geometry changes); the sheet
// window registers them, so grids made without it draw nothing.
struct SheetProcs {
  LWCellProc cell = nullptr;
  LWDragProc drag = nullptr;
  LWChangeProc change = nullptr;
};
// These are read when a grid is built and again when a row or column is added, so
// SpreadsheetSetGridProcs has to run before SpreadsheetNewGrid for the new grid to get them.
SheetProcs gSheetProcs;

// Slots made from this template have no SSCellRec yet. Whoever adds rows or columns must attach
// one through refCon, since code that reads the sheet skips a slot without a record.
LWCellData SheetTemplate() { return LWCellData{nullptr, 0, 'null', gSheetProcs.cell}; }

// The cell's display in the sheet's mode.
void ShowInMode(SpreadsheetRec* sheet, Point cell) {
  // For a data cell the value branch evaluates nothing: it only marks the cell, and the text
  // changes at the next SpreadsheetUpdate. The formula branch sets the text at once.
  if (DisplayMode(sheet) == 1)
    SpreadsheetShowCellFormula(sheet->grid, cell);
  else
    SpreadsheetShowCellValue(sheet->grid, cell);
}

// With a null molecule this makes the legend of a custom row, still without a name or rule;
// SpreadsheetAddRow fills those in afterwards. The flags are assigned rather than merged, so the
// legend starts as showing its value with no recompute pending.
void MakeLegendCell(SpreadsheetRec* sheet, int32_t row, _Molecule* molecule) {
  LWRec* grid = sheet->grid;
  SSCellRec* cell = addCell(sheet);
  LWCellData* data = LWGetCellData(grid, LWCell(row, 0));
  if (cell == nullptr || data == nullptr) return;
  cell->molecule = molecule;
  cell->point = LWCell(row, 0);
  CellSetName(cell, molecule != nullptr ? molecule->name : nullptr);
  CellSetDisplay(cell, cell->name != nullptr ? cell->name : "");
  cell->flags = kCellShowsValue;
  data->refCon = cell;
  data->flags |= kSheetLegendFlag;
  data->kind = kSheetLegendKind;
}

// Splits a rule line into its leading name (quoted or a word) and the rest.
void SplitRuleLine(const char* line, std::string* name, std::string* rule) {
  // This undoes the header form that SpreadsheetShowCellFormula builds, a name in quotes followed
  // directly by the rule. A null line leaves both results empty.
  name->clear();
  rule->clear();
  if (line == nullptr) return;
  const char* p = line;
  // The buffer is sized from the whole line, so even a line that is nothing but a name fits in it.
  std::vector<char> buffer(std::strlen(line) + 2);
  // parseString moves p past the token it reads, which is why the text left at p is the rule. When
  // no token is found the name stays empty.
  if (parseString(&p, buffer.data(), buffer.size()) != kTokenNone) *name = buffer.data();
  *rule = p;
}

void WidenColumn(LWRec* grid, int32_t column, int32_t width) {
  // Columns only grow here. A column that is already wide enough, perhaps because the user dragged
  // it, keeps its width.
  if (width > grid->colEdges[column + 1] - grid->colEdges[column]) LWAdjustColWidth(grid, LWCell(0, column), width);
}

void CallChange(LWRec* grid) {
  if (grid->changeProc != nullptr) grid->changeProc(grid);
}

void AddListColumns(SpreadsheetRec* sheet, const ListCells& columns);  // below, with the columns

}  // namespace

// ====================================================================
// Grid builders
// ====================================================================

LWRec* SpreadsheetNewGrid(WindowRef window, int32_t rows) {
  // A Rect lists top, left, bottom, right, so this is 400 wide and 300 high, starting 30 below the
  // origin. It stands when there is no window to measure.
  Rect bounds = {30, 0, 330, 400};
  if (window != nullptr) {
    Rect port;
    GetWindowPortBounds(window, &port);
    bounds.right = static_cast<int16_t>(port.right - 15);
    bounds.bottom = static_cast<int16_t>(port.bottom - 40 - 15);
    // In a very small window the subtractions can turn the rectangle inside out. A port bottom of
    // 80 gives 80 - 40 - 15 = 25, above the top at 30, so the bottom becomes 31 and one pixel row
    // remains.
    if (bounds.bottom <= bounds.top) bounds.bottom = static_cast<int16_t>(bounds.top + 1);
    if (bounds.right <= bounds.left) bounds.right = static_cast<int16_t>(bounds.left + 1);
  }
  const TInfo geneva = {3, 9, 0, 0};
  LWCellData tmpl = SheetTemplate();
  // The row count travels in the upper 16 bits of the size argument, with zero in the lower half:
  // 5 rows become 0x00050000. The count must therefore stay at or below 32767.
  return LWNew(window, &bounds, gSheetProcs.change, 0x04AA, rows << 16, Point{kSheetRowHeight, kSheetColumnWidth}, &geneva,
               true, true, 15, &tmpl, gSheetProcs.drag);
}

void SpreadsheetSetGridProcs(LWCellProc cellProc, LWDragProc dragProc, LWChangeProc changeProc) {
  gSheetProcs = SheetProcs{cellProc, dragProc, changeProc};
}

// The grid holds the cell records only as refCon pointers, so they are freed here before the grid
// goes. Each pointer is cleared right after its record is freed, so that LWDispose does not meet a
// dangling one.
void SpreadsheetDisposeGrid(LWRec* grid) {
  if (grid == nullptr) return;
  for (int32_t r = 0; r < grid->rowCount; ++r) {
    for (int32_t c = 0; c < grid->colCount; ++c) {
      freeCell(SheetCell(grid, LWCell(r, c)));
      grid->cells[r][c].refCon = nullptr;
    }
  }
  LWDispose(grid);
}

namespace {

// The regression block of the list's carried sheet text (from
// "BEGIN_REGRESSION" to "END_REGRESSION"), as offsets; false when none.
bool FindRegressionBlock(const _MoleculeList* list, size_t* begin, size_t* end) {
  // Markers count only at the start of a line, in upper or lower case. In
  // "A\nBEGIN_REGRESSION\nx\nEND_REGRESSION\nB\n" begin is 2 and end is 36, just past the END
  // line's newline, so erasing that range leaves "A\nB\n" with whole lines. When false is
  // returned, begin and end are not written.
  const char* text = list->carriedSheetBlocks != nullptr ? GetOVStringBuffer(list->carriedSheetBlocks) : nullptr;
  if (text == nullptr) return false;
  for (const char* line = text; *line != '\0';) {
    const char* next = std::strchr(line, '\n');
    // A last line without a newline makes next point at the terminator, which ends the loop
    // instead of running past the text.
    next = next != nullptr ? next + 1 : line + std::strlen(line);
    if (strncasecmp(line, "BEGIN_REGRESSION", 16) == 0) {
      *begin = static_cast<size_t>(line - text);
      for (const char* tail = next; *tail != '\0';) {
        const char* after = std::strchr(tail, '\n');
        after = after != nullptr ? after + 1 : tail + std::strlen(tail);
        if (strncasecmp(tail, "END_REGRESSION", 14) == 0) {
          *end = static_cast<size_t>(after - text);
          return true;
        }
        tail = after;
      }
      *end = std::strlen(text);
      // A block whose END line is missing runs to the end of the text, so whatever follows its
      // BEGIN line counts as part of it.
      return true;
    }
    line = next;
  }
  return false;
}

// Only the first block is removed. If nothing else was in the text the string is disposed, so the
// list then carries no sheet text at all rather than an empty one.
void DropRegressionBlock(_MoleculeList* list) {
  size_t begin = 0, end = 0;
  if (!FindRegressionBlock(list, &begin, &end)) return;
  std::string text = GetOVStringBuffer(list->carriedSheetBlocks);
  text.erase(begin, end - begin);
  if (text.empty()) DisposeOVString(&list->carriedSheetBlocks);
  else SetOVString(&list->carriedSheetBlocks, text.c_str());
}

// The list's regression, read with its sheet text, becomes the sheet's:
// from now on the sheet writes it back (SpreadsheetStoreIntoList).
void TakeRegressionFromList(SpreadsheetRec* sheet) {
  size_t begin = 0, end = 0;
  // A sheet that already has a regression keeps it, and the block in the list is not touched.
  if (sheet->regression != nullptr || !FindRegressionBlock(sheet->list, &begin, &end)) return;
  // The block is copied out because the parser's cursor walks through it, and the copy has to
  // outlive that walk. The cursor starts after the BEGIN line, so the parser sees only the body.
  const std::string block(GetOVStringBuffer(sheet->list->carriedSheetBlocks) + begin, end - begin);
  const char* cursor = std::strchr(block.c_str(), '\n');
  cursor = cursor != nullptr ? cursor + 1 : "";
  if (RegObjectMakeFromString(&sheet->regression, sheet->list, &cursor) == 0 && sheet->regression != nullptr) {
    sheet->regressionCount = 1;
    // The text is dropped only once the parse has given a regression; otherwise the same
    // regression would exist both as an object and as carried text. After a failed parse the text
    // stays in the list and any half-made object is deleted.
    DropRegressionBlock(sheet->list);
  } else {
    RegObjectDelete(&sheet->regression);
  }
}

void MakeCornerCell(SpreadsheetRec* sheet) {
  SSCellRec* corner = addCell(sheet);
  LWCellData* data = LWGetCellData(sheet->grid, LWCell(0, 0));
  if (corner == nullptr || data == nullptr) return;
  // The corner's name and its display differ on purpose: look-ups that start at column 0 match
  // "Molecule", while the user reads "Name". SpreadsheetShowCellValue leaves this cell alone, so
  // the display is not overwritten by the name.
  CellSetName(corner, "Molecule");
  CellSetDisplay(corner, "Name");
  corner->flags = kCellShowsValue;
  corner->point = LWCell(0, 0);
  data->refCon = corner;
  data->flags |= kLWCellNoActivate;
}

}  // namespace

// The order of steps matters. Row legends come first because FillColumnCells copies each row's
// molecule from its legend. Columns come before the molecules' own cells because those are matched
// by column title. Saved geometry comes after the automatic name width so that the saved widths
// win, and the regression has to be loaded before its column header can be disabled.
void SpreadsheetFillFromList(SpreadsheetRec* sheet) {
  if (sheet == nullptr || sheet->grid == nullptr || sheet->list == nullptr) return;
  _MoleculeList* list = sheet->list;
  LWRec* grid = sheet->grid;
  MakeCornerCell(sheet);
  // The grid is expected to have been made with a row per molecule plus the title row. If it is
  // shorter, the molecules that do not fit get no legend here.
  const int32_t n = std::min(MoleculeCount(list), grid->rowCount - 1);
  for (int32_t i = 0; i < n; ++i) MakeLegendCell(sheet, i + 1, list->molecules[i]);
  SpreadsheetAdjustNameWidth(sheet);
  for (int32_t i = 0; i < list->customRowCells.count; ++i) {
    const ListCell& cell = list->customRowCells.cells[i];
    // A missing name is passed as "" and not as null, because a null legend would make
    // SpreadsheetAddRow split a name off the front of the rule.
    SpreadsheetAddRow(sheet, nullptr, cell.name != nullptr ? cell.name : "", cell.rule, 0);
  }
  AddListColumns(sheet, list->columnCells);
  for (int32_t i = 0; i < n; ++i) SpreadsheetSetCustomMolCells(sheet, list->molecules[i], i);
  SpreadsheetApplyCellGeometry(grid, list->cellGeometry);
  // SpreadsheetApplyCellGeometry has freed the record, so the list must let go of its pointer to
  // it.
  list->cellGeometry = nullptr;
  TakeRegressionFromList(sheet);
  SpreadsheetDisableRegColumnHeaders(sheet);
  SpreadsheetUpdate(sheet, nullptr);
}

// ====================================================================
// Recomputing
// ====================================================================

void SpreadsheetShowCellFormula(LWRec* grid, Point cell) {
  // Titles and legends show the quoted name and then the rule, so a name LogS with the rule A+1
  // reads "LogS"A+1. Other cells show only their own rule, which leaves a cell that inherits its
  // rule blank in this mode.
  SSCellRec* data = SheetCell(grid, cell);
  if (data == nullptr) return;
  std::string text;
  if ((cell.v == 0 || cell.h == 0) && data->name != nullptr) text = std::string("\"") + data->name + "\"";
  if (data->rule != nullptr) text += data->rule;
  CellSetDisplay(data, nullptr);
  CellSetDisplay(data, text.c_str());
  // The recompute mark is cleared because SpreadsheetUpdate skips cells that show formulas.
  // SpreadsheetShowCellValue sets it again, so nothing is lost when the mode goes back.
  data->flags = (data->flags & ~(kCellShowsValue | kCellRecompute)) | kCellShowsFormula;
}

void SpreadsheetShowCellValue(LWRec* grid, Point cell) {
  SSCellRec* data = SheetCell(grid, cell);
  if (data == nullptr || (cell.v == 0 && cell.h == 0)) return;
  // Titles and legends have no value to compute, so their name is put back at once. Data cells are
  // only marked, and they keep their old text until SpreadsheetUpdate evaluates them.
  if (cell.v == 0 || cell.h == 0) {
    CellSetDisplay(data, nullptr);
    CellSetDisplay(data, data->name != nullptr ? data->name : "");
    data->flags = (data->flags & ~kCellShowsFormula) | kCellShowsValue;
    return;
  }
  data->flags = (data->flags & ~kCellShowsFormula) | kCellShowsValue | kCellRecompute;
}

// A cell's own rule comes first. Without one, a cell in a molecule's row takes the rule of its
// column title, and a cell in a custom row takes the rule of that row's legend. The molecule
// pointer alone decides which of the two headers is asked.
void SpreadsheetUpdateCell(_MoleculeList* list, LWRec* grid, Point cell, SSCellRec* data) {
  if (data == nullptr) return;
  const char* rule = data->rule;
  bool own = rule != nullptr;
  if (!own) {
    const SSCellRec* header = SheetCell(grid, data->molecule != nullptr ? LWCell(0, cell.h) : LWCell(cell.v, 0));
    if (header == nullptr) {
      // Without a header record it is not yet known whether a rule applies, so the cell stays
      // marked and is tried again. A header that has no rule settles the matter, and the mark is
      // cleared with the display left as it is.
      data->flags |= kCellRecompute;
      return;
    }
    if (header->rule == nullptr) {
      data->flags &= ~kCellRecompute;
      return;
    }
    rule = header->rule;
  }
  const std::string copy = rule;  // the evaluation may not change the cell, but be safe
  std::string text;
  const int code = formulaParse(list, cell, data->name, copy.c_str(), &text);
  // Text typed into a single cell is stored as its rule, so a rule that does not parse is shown as
  // typed: "hello" displays hello. A bad rule inherited from a title or legend shows the text from
  // formulaParse instead, so the rule is not repeated down the whole column or row.
  if (code == kFormulaBad && own && cell.v > 0 && cell.h > 0) text = copy;
  CellSetDisplay(data, text.c_str());
  // Any non-zero code keeps the cell marked, so a value that failed because its data were not
  // ready is tried again at the next update.
  if (code != 0)
    data->flags |= kCellRecompute;
  else
    data->flags &= ~kCellRecompute;
  PlotSetDirtyForList(list);
}

// Cells that show formulas are skipped. The result is the number of cells evaluated, and the grid
// is redrawn only when that is above zero.
int SpreadsheetUpdate(SpreadsheetRec* sheet, _Molecule* molecule) {
  if (sheet == nullptr || sheet->grid == nullptr) return 0;
  LWRec* grid = sheet->grid;
  int evaluated = 0;
  for (int32_t r = 1; r < grid->rowCount; ++r) {
    for (int32_t c = 1; c < grid->colCount; ++c) {
      SSCellRec* data = SheetCell(grid, LWCell(r, c));
      if (data == nullptr || !(data->flags & kCellShowsValue)) continue;
      const bool rowLocal = (data->flags & kCellRowLocal) != 0;
      bool due = (data->flags & kCellRecompute) != 0;
      // A null molecule does not mean all rows. For row-local cells it picks those in custom rows;
      // a row-local cell in a molecule's row is then evaluated only if it carries the recompute
      // mark. Pass the molecule when its own data have changed.
      if (rowLocal && molecule != nullptr && data->molecule == molecule) due = true;
      if (rowLocal && molecule == nullptr && data->molecule == nullptr) due = true;
      // A cell that reads other rows may change with any molecule.
      if (!rowLocal) due = true;
      if (!due) continue;
      SpreadsheetUpdateCell(sheet->list, grid, LWCell(r, c), data);
      ++evaluated;
    }
  }
  if (evaluated > 0) LWUpdate(grid);
  return evaluated;
}

// Unlike SpreadsheetUpdate, this evaluates each value cell whether or not it is due. Cells showing
// formulas are only marked, so their values are worked out after the display switches back.
void SpreadsheetRecalcAllCells(SpreadsheetRec* sheet, _MoleculeList* list) {
  if (sheet == nullptr || sheet->grid == nullptr) return;
  LWRec* grid = sheet->grid;
  for (int32_t r = 1; r < grid->rowCount; ++r) {
    for (int32_t c = 1; c < grid->colCount; ++c) {
      SSCellRec* data = SheetCell(grid, LWCell(r, c));
      if (data == nullptr) continue;
      data->flags |= kCellRecompute;
      if (data->flags & kCellShowsValue) SpreadsheetUpdateCell(list, grid, LWCell(r, c), data);
    }
  }
  // The new values are shown at once (a regression's fitted values, say).
  LWUpdate(grid);
}

// ====================================================================
// Rows and columns
// ====================================================================

namespace {

// An entry being typed for the current cell is taken (or refused) before
// the grid changes shape under it.
void CommitPendingEntry(LWRec* grid) {
  if (LWIsValidCell(grid, grid->currentCell)) LWCommitSelectedCell(grid, grid->currentCell, false);
}

}  // namespace

// The result includes the grid's fixed padding, the amount SpreadsheetAdjustNameWidth finds by
// measuring an empty text.
int SpreadsheetCellGetStringWidth(LWRec* grid, const char* text) {
  if (text == nullptr || grid == nullptr) return 0;
  return LWGetTextWidth(grid, text, static_cast<int32_t>(std::strlen(text)), false);
}

// A molecule's row goes in above the custom rows, and a custom row goes at the end. This keeps
// molecules in rows 1 to n, which ReorderMoleculeListRows and the index + 1 arithmetic elsewhere
// depend on. A molecule that already has a row is not added twice.
void SpreadsheetAddRow(SpreadsheetRec* sheet, _Molecule* molecule, const char* legend, const char* ruleLine, int widen) {
  if (sheet == nullptr || sheet->grid == nullptr) return;
  LWRec* grid = sheet->grid;
  CommitPendingEntry(grid);
  const bool drawing = (grid->options & kLWDrawing) != 0;
  LWSetDrawingMode(grid, false);
  int32_t at = grid->rowCount;  // the new row's index
  if (molecule != nullptr) {
    for (int32_t r = 1; r < grid->rowCount; ++r) {
      const SSCellRec* l = SheetCell(grid, LWCell(r, 0));
      if (l != nullptr && l->molecule == molecule) {
        LWSetDrawingMode(grid, drawing);
        return;
      }
      // The first row without a molecule is noted but the loop goes on, because the molecule's own
      // row might still be found. With 3 molecules and 1 custom row, rowCount is 5 and the new
      // row's index is 4, pushing the custom row down to 5.
      if ((l == nullptr || l->molecule == nullptr) && at == grid->rowCount) at = r;
    }
  }
  LWCellData tmpl = SheetTemplate();
  if (LWAddRow(grid, 1, at - 1, &tmpl) != 1) {
    LWSetDrawingMode(grid, drawing);
    return;
  }
  // Rows below the new one have moved down, so the positions stored in their cells are brought up
  // to date before anything uses them.
  SpreadsheetSetCellDataPositions(grid);
  std::string name, rule;
  // A given legend is used whole, with ruleLine as a plain rule. Only when the legend is null is
  // ruleLine treated as one typed line holding both name and rule.
  if (legend != nullptr) {
    name = legend;
    rule = ruleLine != nullptr ? ruleLine : "";
  } else if (ruleLine != nullptr) {
    SplitRuleLine(ruleLine, &name, &rule);
  }
  if (molecule != nullptr) {
    MakeLegendCell(sheet, at, molecule);
  } else {
    MakeLegendCell(sheet, at, nullptr);
    SSCellRec* l = SheetCell(grid, LWCell(at, 0));
    CellSetName(l, name.c_str());
    CellSetRule(l, rule.c_str());
  }
  ShowInMode(sheet, LWCell(at, 0));
  for (int32_t c = 1; c < grid->colCount; ++c) {
    SSCellRec* cell = addCell(sheet);
    if (cell == nullptr) continue;
    const SSCellRec* title = SheetCell(grid, LWCell(0, c));
    cell->molecule = molecule;
    cell->point = LWCell(at, c);
    // Data cells carry their column's title as their name, because SpreadsheetUpdateCell hands it
    // to formulaParse.
    CellSetName(cell, title != nullptr ? title->name : nullptr);
    LWSetCellRefCon(grid, LWCell(at, c), cell);
    ShowInMode(sheet, LWCell(at, c));
  }
  if (widen) {
    const SSCellRec* l = SheetCell(grid, LWCell(at, 0));
    const int32_t w = SpreadsheetCellGetStringWidth(grid, l != nullptr ? l->display : nullptr) +
                      (molecule != nullptr ? kLegendBadgeWidth : 0);
    WidenColumn(grid, 0, w);
  }
  LWSetDrawingMode(grid, true);
  CallChange(grid);
}

namespace {

// The cells of a column just added to the grid: its title (with the
// column's rule) and a data cell per row.
void FillColumnCells(SpreadsheetRec* sheet, int32_t c, const char* title, const char* ruleLine, int widen) {
  LWRec* grid = sheet->grid;
  std::string name, rule;
  if (title != nullptr) {
    name = title;
    rule = ruleLine != nullptr ? ruleLine : "";
  } else if (ruleLine != nullptr) {
    SplitRuleLine(ruleLine, &name, &rule);
  }
  // Row 0 is part of the loop. Its cell is the title and the only one given the rule; the cells
  // below find it there through SpreadsheetUpdateCell, so changing a column's formula means
  // changing one cell.
  for (int32_t r = 0; r < grid->rowCount; ++r) {
    SSCellRec* cell = addCell(sheet);
    if (cell == nullptr) continue;
    const SSCellRec* legend = SheetCell(grid, LWCell(r, 0));
    cell->molecule = legend != nullptr ? legend->molecule : nullptr;
    cell->point = LWCell(r, c);
    CellSetName(cell, name.c_str());
    LWCellData* data = LWGetCellData(grid, LWCell(r, c));
    data->refCon = cell;
    if (r == 0) {
      CellSetRule(cell, rule.c_str());
      data->flags |= kSheetLegendFlag;
      data->kind = kSheetTitleKind;
    }
    ShowInMode(sheet, LWCell(r, c));
  }
  if (widen && !name.empty()) WidenColumn(grid, c, SpreadsheetCellGetStringWidth(grid, name.c_str()));
}

// The list's columns, added to the grid at once (one pass over the rows,
// not one per column).
void AddListColumns(SpreadsheetRec* sheet, const ListCells& columns) {
  LWRec* grid = sheet->grid;
  LWCellData tmpl = SheetTemplate();
  const int32_t first = grid->colCount;
  // Unless the grid reports exactly the number of columns asked for, nothing is filled in, since
  // the indices from first onward could not be relied on.
  if (columns.count <= 0 || LWAddCol(grid, columns.count, first - 1, &tmpl) != columns.count) return;
  for (int32_t i = 0; i < columns.count; ++i) {
    const ListCell& cell = columns.cells[i];
    FillColumnCells(sheet, first + i, cell.name != nullptr ? cell.name : "", cell.rule, 0);
  }
}

}  // namespace

void SpreadsheetAddColumn(SpreadsheetRec* sheet, const char* title, const char* ruleLine, int widen) {
  if (sheet == nullptr || sheet->grid == nullptr) return;
  LWRec* grid = sheet->grid;
  CommitPendingEntry(grid);
  const bool drawing = (grid->options & kLWDrawing) != 0;
  LWSetDrawingMode(grid, false);
  LWCellData tmpl = SheetTemplate();
  if (LWAddCol(grid, 1, grid->colCount - 1, &tmpl) != 1) {
    LWSetDrawingMode(grid, drawing);
    return;
  }
  // The column was appended at the right edge and colCount already includes it, so its index is
  // colCount - 1.
  FillColumnCells(sheet, grid->colCount - 1, title, ruleLine, widen);
  LWSetDrawingMode(grid, drawing);
  CallChange(grid);
  columnsChanged(sheet);
}

// This removes the row from the grid only; a molecule shown in it stays in the list until the
// caller deletes it. Row 0 holds the titles and is refused.
void SpreadsheetDeleteRow(SpreadsheetRec* sheet, int32_t row) {
  if (sheet == nullptr || sheet->grid == nullptr || row < 1 || row >= sheet->grid->rowCount) return;
  LWRec* grid = sheet->grid;
  for (int32_t c = 0; c < grid->colCount; ++c) {
    // The grid knows nothing of what refCon points to, so the records are freed before LWDelRow
    // drops the slots and, with them, the last way to reach them.
    freeCell(SheetCell(grid, LWCell(row, c)));
    LWSetCellRefCon(grid, LWCell(row, c), nullptr);
  }
  LWDelRow(grid, 1, row);
  SpreadsheetSetCellDataPositions(grid);
}

void SpreadsheetDeleteColumn(SpreadsheetRec* sheet, int32_t column) {
  if (sheet == nullptr || sheet->grid == nullptr || column < 1 || column >= sheet->grid->colCount) return;
  LWRec* grid = sheet->grid;
  const SSCellRec* title = SheetCell(grid, LWCell(0, column));
  // Whatever refers to the column by name goes first: the regression, plots with it as X axis, and
  // curves. The title cell owns the name being searched for, so this has to happen before the
  // cells are freed below.
  if (title != nullptr && title->name != nullptr) {
    if (sheet->regression != nullptr && RegObjectColNameIsRegTerm(sheet->regression, title->name))
      RegObjectDelete(&sheet->regression);
    NPlot* plot;
    while ((plot = PlotFindXAxisByName(sheet->list, title->name)) != nullptr) PlotDelete(plot);
    PlotCurve* curve = nullptr;
    // The search starts afresh after each deletion, because the plot or curve just found may no
    // longer exist. A plot that loses its last curve is deleted too.
    while ((plot = PlotFindCurveByName(sheet->list, title->name, &curve)) != nullptr) {
      PlotCurveDelete(curve, plot);
      if (plot->curveCount == 0) PlotDelete(plot);
    }
  }
  for (int32_t r = 0; r < grid->rowCount; ++r) {
    freeCell(SheetCell(grid, LWCell(r, column)));
    LWSetCellRefCon(grid, LWCell(r, column), nullptr);
  }
  LWDelCol(grid, 1, column);
  SpreadsheetSetCellDataPositions(grid);
  columnsChanged(sheet);
}

// Rules kept with the molecule are moved into its row, and index counts from 0, so molecule 4
// fills row 5. The cached chain is detached from the molecule first and freed at the end, so a
// second call finds nothing, and a rule whose column is not in the grid is dropped.
void SpreadsheetSetCustomMolCells(SpreadsheetRec* sheet, _Molecule* molecule, int32_t index) {
  if (sheet == nullptr || sheet->grid == nullptr || molecule == nullptr) return;
  LWRec* grid = sheet->grid;
  __OVCell* cells = molecule->cells;
  molecule->cells = nullptr;
  for (const __OVCell* cached = cells; cached != nullptr; cached = cached->next) {
    if (cached->name == nullptr) continue;
    for (int32_t c = 1; c < grid->colCount; ++c) {
      const SSCellRec* title = SheetCell(grid, LWCell(0, c));
      // Titles are compared exactly here, case included, unlike in FindColumnByName. The loop does
      // not stop at a match, so two columns with the same title both receive the rule.
      if (title == nullptr || title->name == nullptr || std::strcmp(title->name, cached->name) != 0) continue;
      SSCellRec* cell = SheetCell(grid, LWCell(index + 1, c));
      if (cell != nullptr) {
        CellSetRule(cell, cached->rule);
        cell->flags |= kCellRecompute;
      }
    }
  }
  FreeCellTree(&cells);
}

void SpreadsheetApplyCellGeometry(LWRec* grid, CellGeometryRec* geometry) {
  if (grid == nullptr || geometry == nullptr) return;
  // The saved record may describe a grid of another size, so only the rows and columns both have
  // are adjusted. The record is freed afterwards, and the caller must not use it again.
  for (int32_t c = 0; c < std::min(grid->colCount, geometry->columnCount); ++c)
    LWAdjustColWidth(grid, LWCell(0, c), geometry->columnWidths[c]);
  for (int32_t r = 0; r < std::min(grid->rowCount, geometry->rowCount); ++r)
    LWAdjustRowHeight(grid, LWCell(r, 0), geometry->rowHeights[r]);
  FreeCellGeometry(&geometry);
}

void SaveSheetListCells(_MoleculeList* list, LWRec* grid) {
  if (list == nullptr || grid == nullptr) return;
  FreeListCells(&list->columnCells);
  for (int32_t c = 1; c < grid->colCount; ++c) {
    const SSCellRec* title = SheetCell(grid, LWCell(0, c));
    // An entry is added even for a column without a title, so that entry i keeps standing for
    // column i + 1. titleGetIndexByName counts on this when the list has no grid.
    AddListCell(&list->columnCells, title != nullptr ? title->name : nullptr, title != nullptr ? title->rule : nullptr);
  }
  FreeListCells(&list->customRowCells);
  for (int32_t r = 1; r < grid->rowCount; ++r) {
    const SSCellRec* legend = SheetCell(grid, LWCell(r, 0));
    if (legend != nullptr && legend->molecule == nullptr) AddListCell(&list->customRowCells, legend->name, legend->rule);
  }
}

void SaveSheetCellGeometry(_MoleculeList* list, LWRec* grid) {
  if (list == nullptr || grid == nullptr) return;
  // The new record is made before the old one is freed, so if it cannot be allocated the list
  // keeps the geometry it had.
  CellGeometryRec* g = newCellGeometry(grid->rowCount, grid->colCount);
  if (g == nullptr) return;
  // The edge arrays hold one entry more than there are rows or columns, and a size is the
  // difference between neighbours. Edges at 0, 22 and 62 mean heights of 22 and 40.
  for (int32_t r = 0; r < grid->rowCount; ++r) g->rowHeights[r] = grid->rowEdges[r + 1] - grid->rowEdges[r];
  for (int32_t c = 0; c < grid->colCount; ++c) g->columnWidths[c] = grid->colEdges[c + 1] - grid->colEdges[c];
  FreeCellGeometry(&list->cellGeometry);
  list->cellGeometry = g;
}

// This is the reverse of SpreadsheetFillFromList: columns, custom rows, sizes, the regression and
// each molecule's own rules go back into the list. A list without a grid is left as it is, so what
// it already carries is kept.
void SpreadsheetStoreIntoList(_MoleculeList* list) {
  LWRec* grid = SpreadsheetGridOfList(list);
  if (grid == nullptr) return;
  SaveSheetListCells(list, grid);
  SaveSheetCellGeometry(list, grid);
  // The sheet's regression (or none) replaces the one the list carried.
  DropRegressionBlock(list);
  if (const SpreadsheetRec* sheet = SpreadsheetOfList(list); sheet->regression != nullptr)
    RegObjectWriteToString(sheet->regression, &list->carriedSheetBlocks);
  for (int32_t r = 1; r < grid->rowCount; ++r) {
    const SSCellRec* legend = SheetCell(grid, LWCell(r, 0));
    if (legend != nullptr && legend->molecule != nullptr && validMolecule(legend->molecule))
      SaveMolCells(legend->molecule, grid, LWCell(r, 0));
  }
}

void SpreadsheetAdjustNameWidth(SpreadsheetRec* sheet) {
  if (sheet == nullptr || sheet->grid == nullptr) return;
  LWRec* grid = sheet->grid;
  // A text's width is its characters' advances added up (the grid's text
  // is measured without kerning), so each character is measured once, not
  // each of thousands of names.
  const int32_t padding = LWGetTextWidth(grid, nullptr, 0, false);
  int32_t advance[256];
  std::fill(std::begin(advance), std::end(advance), -1);
  int32_t widest = 0;
  for (int32_t r = 1; r < grid->rowCount; ++r) {
    const SSCellRec* l = SheetCell(grid, LWCell(r, 0));
    if (l == nullptr || l->name == nullptr) continue;
    int32_t width = padding;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(l->name); *p != '\0'; ++p) {
      // A measured width includes the padding, so it is taken off each character and counted once
      // per name. With padding 6 and two characters measured as 13 and 14, the name is 6 + 7 + 8 =
      // 21 wide. Bytes are read as unsigned so that those above 127 index the table correctly, and
      // -1 marks a character not yet measured.
      if (advance[*p] < 0) advance[*p] = LWGetTextWidth(grid, reinterpret_cast<const char*>(p), 1, false) - padding;
      width += advance[*p];
    }
    widest = std::max(widest, width);
  }
  if (widest > 0) WidenColumn(grid, 0, widest + kLegendBadgeWidth);
}

void SpreadsheetDisableRegColumnHeaders(SpreadsheetRec* sheet) {
  if (sheet == nullptr || sheet->grid == nullptr || sheet->regression == nullptr) return;
  char title[256];
  RegObjectMakeColumnTitle(sheet->regression, title, sizeof title);
  const Point at = FindColumnByName(sheet->grid, title);
  // The slot is tested because the title may match no column, in which case FindColumnByName gives
  // (-1, -1).
  if (LWCellData* data = LWGetCellData(sheet->grid, at)) data->flags |= kLWCellNoActivate;
}

// ---------------------------------------------------------------- column look-ups

namespace {

// Only trailing blanks, control characters and DEL are removed; leading ones stay. Null becomes an
// empty string.
std::string TrimmedName(const char* text) {
  std::string s = text != nullptr ? text : "";
  while (!s.empty() && (static_cast<unsigned char>(s.back()) <= 32 || s.back() == 127)) s.pop_back();
  return s;
}

}  // namespace

// The result is the cell of the first matching title, or (-1, -1). Case and trailing blanks are
// ignored, so "LogP " finds "logp". Column 0 is left out, so "Molecule" does not find the corner,
// and an empty name matches the first untitled column.
Point FindColumnByName(LWRec* grid, const char* name) {
  if (grid == nullptr || name == nullptr) return LWCell(-1, -1);
  const std::string wanted = TrimmedName(name);
  for (int32_t c = 1; c < grid->colCount; ++c) {
    const SSCellRec* t = SheetCell(grid, LWCell(0, c));
    if (t != nullptr && strcasecmp(TrimmedName(t->name).c_str(), wanted.c_str()) == 0) return LWCell(0, c);
  }
  return LWCell(-1, -1);
}

// Zero means not found, and also the corner cell, so a usable column index starts at 1. Trailing
// blanks count here, unlike in FindColumnByName.
int titleGetIndexByName(_MoleculeList* list, const char* title) {
  if (list == nullptr || title == nullptr) return 0;
  if (LWRec* grid = SpreadsheetGridOfList(list)) {
    for (int32_t c = 0; c < grid->colCount; ++c) {
      const SSCellRec* t = SheetCell(grid, LWCell(0, c));
      if (t != nullptr && t->name != nullptr && strcasecmp(t->name, title) == 0) return c;
    }
    return 0;
  }
  const int i = ListCellsIndexByName(&list->columnCells, title);
  // Without a grid the list's saved columns are searched. They do not include the name column,
  // hence the shift: entry 0 is column 1.
  return i >= 0 ? i + 1 : 0;
}

const char* titleGetRuleByName(_MoleculeList* list, const char* title) {
  LWRec* grid = SpreadsheetGridOfList(list);
  if (grid == nullptr || title == nullptr) return nullptr;
  for (int32_t c = 0; c < grid->colCount; ++c) {
    const SSCellRec* t = SheetCell(grid, LWCell(0, c));
    // A column with the right title but no rule is passed over, so a later column of the same name
    // can still answer. The returned text belongs to the cell and lasts only as long as its rule
    // does.
    if (t != nullptr && t->name != nullptr && t->rule != nullptr && strcasecmp(t->name, title) == 0) return t->rule;
  }
  return nullptr;
}

const char* cellGetRule(LWRec* grid, Point cell) {
  const SSCellRec* c = SheetCell(grid, cell);
  return c != nullptr ? c->rule : nullptr;
}

// ====================================================================
// Order
// ====================================================================

namespace {

bool IsNumericText(const char* text) {
  char* end = nullptr;
  const double v = formulaStrtod(text, &end);
  // Text counts as a number only if formatting the parsed value gives the same text back. "12abc"
  // parses as 12, but 12 is formatted without the letters, so it sorts as text.
  return end != text && formulaFormatNumber(v) == text;
}

bool IsErrorText(const char* text) {
  for (const FormulaErr& e : formulaErrs) {
    if (strcasecmp(e.text, text) == 0) return true;
  }
  return false;
}

// Rebuilds the grid's rows in the order given (indices of old rows).
bool RebuildRows(LWRec* grid, const std::vector<int32_t>& order) {
  std::vector<LWCellData*> rows(order.size());
  std::vector<int32_t> heights(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    rows[i] = grid->cells[order[i]];
    heights[i] = grid->rowEdges[order[i] + 1] - grid->rowEdges[order[i]];
  }
  for (size_t i = 0; i < order.size(); ++i) {
    grid->cells[i] = rows[i];
    grid->rowEdges[i + 1] = grid->rowEdges[i] + heights[i];
  }
  SpreadsheetSetCellDataPositions(grid);
  SpreadsheetRebuildSelectedCellArray(grid);
  return true;
}

}  // namespace

// Ascending order is: no display, error texts, other text, then numbers. Numbers compare by value,
// so 9 comes before 10, though as text it would come after. Two errors count as equal, which
// leaves their order to the stable sort.
int SpreadsheetCompareCellValues(const SSCellRec* a, const SSCellRec* b) {
  const char* x = a != nullptr ? a->display : nullptr;
  const char* y = b != nullptr ? b->display : nullptr;
  if (x == nullptr || y == nullptr) return (x == nullptr ? 0 : 1) - (y == nullptr ? 0 : 1);
  const bool nx = IsNumericText(x), ny = IsNumericText(y);
  if (nx != ny) return nx ? 1 : -1;
  if (nx) {
    const double vx = formulaStrtod(x, nullptr), vy = formulaStrtod(y, nullptr);
    return vx < vy ? -1 : (vx > vy ? 1 : 0);
  }
  const bool ex = IsErrorText(x), ey = IsErrorText(y);
  if (ex != ey) return ex ? -1 : 1;
  if (ex) return 0;
  const int c = strcasecmp(x, y);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// legends[i] is the legend cell of the molecule that is to come i-th. The whole request is checked
// before anything is written, so a bad one leaves both list and grid as they were, with no report
// to the caller.
void ReorderMoleculeListRows(_MoleculeList* list, int32_t count, SSCellRec** legends) {
  LWRec* grid = SpreadsheetGridOfList(list);
  const int32_t n = MoleculeCount(list);
  if (grid == nullptr || legends == nullptr || count != n || n + 1 > grid->rowCount) return;
  std::vector<int32_t> order = {0};
  for (int32_t i = 0; i < count; ++i) {
    if (legends[i] == nullptr || legends[i]->molecule == nullptr || legends[i]->point.v < 1 || legends[i]->point.v > n)
      return;
    // The grid order is built from the rows the legends now occupy. Legends at rows 3, 1, 2 give
    // 0, 3, 1, 2, and the custom rows are added behind in their present order.
    order.push_back(legends[i]->point.v);
  }
  std::vector<int32_t> seen(static_cast<size_t>(n) + 1, 0);
  for (int32_t i = 1; i <= n; ++i) {
    if (seen[static_cast<size_t>(order[static_cast<size_t>(i)])]++) return;  // not a permutation
  }
  for (int32_t r = n + 1; r < grid->rowCount; ++r) order.push_back(r);
  // The current molecule is remembered by pointer because its index is about to change. If there
  // was none, index 0 becomes current.
  _Molecule* current = list->current >= 0 && list->current < n ? list->molecules[list->current] : nullptr;
  for (int32_t i = 0; i < n; ++i) list->molecules[i] = legends[i]->molecule;
  list->current = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (list->molecules[i] == current) list->current = i;
  }
  RebuildListNameIndex(list);
  RebuildRows(grid, order);
  // Listeners are told last, when the molecules array, the name index and the grid rows agree
  // again.
  TellListNews(list, kListMembersChanged);
  TellListNews(list, kListCurrentChanged);
}

// Only the column of the given cell is used. The return value is 0 whether or not a sort took
// place.
int SpreadsheetSortByColumn(SpreadsheetRec* sheet, Point cell, int direction) {
  if (sheet == nullptr || sheet->grid == nullptr || !Inside(sheet->grid, cell)) return 0;
  LWRec* grid = sheet->grid;
  std::vector<SSCellRec*> keys;
  for (int32_t r = 1; r < grid->rowCount; ++r) {
    const SSCellRec* legend = SheetCell(grid, LWCell(r, 0));
    SSCellRec* key = SheetCell(grid, LWCell(r, cell.h));
    if (legend != nullptr && legend->molecule != nullptr && key != nullptr) keys.push_back(key);
  }
  // Each molecule must have a row and a cell in this column. Otherwise nothing is sorted, and this
  // is settled before an undo step is saved.
  if (keys.empty() || static_cast<int32_t>(keys.size()) != MoleculeCount(sheet->list)) return 0;
  saveUndoList(sheet->list);
  const int sign = direction < 0 ? -1 : 1;
  // A descending sort negates the comparison instead of reversing the result, so rows with equal
  // values keep their earlier order in both directions.
  std::stable_sort(keys.begin(), keys.end(),
                   [sign](const SSCellRec* a, const SSCellRec* b) { return sign * SpreadsheetCompareCellValues(a, b) < 0; });
  std::vector<SSCellRec*> legends;
  for (SSCellRec* key : keys) legends.push_back(SheetCell(grid, LWCell(key->point.v, 0)));
  ReorderMoleculeListRows(sheet->list, static_cast<int32_t>(legends.size()), legends.data());
  // Cells that read other rows may give new values now that the order has changed.
  SpreadsheetUpdate(sheet, nullptr);
  SetListDocDirtyAll(sheet->list->document);
  ListChange(sheet->list, "Undo Sort");
  return 0;
}

// The drop position is a gap between rows: 0 is before the first molecule and n after the last.
// With 4 molecules, dragging row 1 to gap 3 gives 2, 3, 1, 4. Several dragged rows end up
// together, in the order of the records.
int SpreadsheetSortByDraggedRows(SpreadsheetRec* sheet, Point drop, const SpreadsheetDragRec* records, int32_t count) {
  if (sheet == nullptr || sheet->grid == nullptr || records == nullptr) return 0;
  LWRec* grid = sheet->grid;
  const int32_t n = MoleculeCount(sheet->list);
  std::vector<int32_t> moved;
  std::vector<bool> isMoved(static_cast<size_t>(n) + 2, false);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t r = records[i].cell.v;
    const SSCellRec* l = SheetCell(grid, LWCell(r, 0));
    // Custom rows, rows out of range and repeated records are passed over, so each molecule enters
    // the new order exactly once, as ReorderMoleculeListRows requires.
    if (r < 1 || r > n || l == nullptr || l->molecule == nullptr || isMoved[static_cast<size_t>(r)]) continue;
    moved.push_back(r);
    isMoved[static_cast<size_t>(r)] = true;
  }
  const int32_t dropRow = std::min<int32_t>(std::max<int32_t>(drop.v, 0), n);
  std::vector<SSCellRec*> legends;
  for (int32_t j = 0; j <= n; ++j) {
    if (j == dropRow) {
      for (int32_t r : moved) legends.push_back(SheetCell(grid, LWCell(r, 0)));
    }
    if (j < n && !isMoved[static_cast<size_t>(j) + 1]) legends.push_back(SheetCell(grid, LWCell(j + 1, 0)));
  }
  const SSCellRec* current = SheetCell(grid, grid->currentCell);
  ReorderMoleculeListRows(sheet->list, static_cast<int32_t>(legends.size()), legends.data());
  // The legend record was fetched before the reorder and its point has since been renumbered, so
  // the current cell follows its molecule to the new row.
  if (current != nullptr && grid->currentCell.h == 0) grid->currentCell = current->point;
  return static_cast<int>(moved.size());
}

// Here too the drop position is a gap, before column drop.h. With columns 0 to 4, dragging column
// 1 to gap 4 gives 0, 2, 3, 1, 4. Column 0 holds the legends and stays first, even for a drop at
// 0.
int SpreadsheetSortByDraggedCols(SpreadsheetRec* sheet, Point drop, const SpreadsheetDragRec* records, int32_t count) {
  if (sheet == nullptr || sheet->grid == nullptr || records == nullptr) return count;
  LWRec* grid = sheet->grid;
  const int32_t columns = grid->colCount;
  const int32_t dropCol = std::min<int32_t>(std::max<int32_t>(drop.h, 0), columns);
  std::vector<bool> dragged(static_cast<size_t>(columns) + 1, false);
  std::vector<int32_t> movedCols;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t c = records[i].cell.h;
    if (c < 1 || c >= columns || dragged[static_cast<size_t>(c)]) continue;
    dragged[static_cast<size_t>(c)] = true;
    movedCols.push_back(c);
  }
  std::vector<int32_t> order = {0};
  for (int32_t c = 0; c <= columns; ++c) {
    if (c == dropCol) order.insert(order.end(), movedCols.begin(), movedCols.end());
    if (c > 0 && c < columns && !dragged[static_cast<size_t>(c)]) order.push_back(c);
  }
  if (static_cast<int32_t>(order.size()) != columns) return count;
  std::vector<LWCellData> row(static_cast<size_t>(columns));
  for (int32_t r = 0; r < grid->rowCount; ++r) {
    // Each row is gathered in a scratch copy first, because writing straight into the row would
    // overwrite slots still to be read.
    for (int32_t c = 0; c < columns; ++c) row[static_cast<size_t>(c)] = grid->cells[r][order[static_cast<size_t>(c)]];
    std::copy(row.begin(), row.end(), grid->cells[r]);
  }
  std::vector<int32_t> widths(static_cast<size_t>(columns));
  for (int32_t c = 0; c < columns; ++c)
    widths[static_cast<size_t>(c)] = grid->colEdges[order[static_cast<size_t>(c)] + 1] - grid->colEdges[order[static_cast<size_t>(c)]];
  for (int32_t c = 0; c < columns; ++c) grid->colEdges[c + 1] = grid->colEdges[c] + widths[static_cast<size_t>(c)];
  const SSCellRec* current = SheetCell(grid, grid->currentCell);
  SpreadsheetSetCellDataPositions(grid);
  SpreadsheetRebuildSelectedCellArray(grid);
  if (current != nullptr && grid->currentCell.v == 0) grid->currentCell = current->point;
  return count;
}

void DeleteSpreadsheetMoleculeRow(_MoleculeList* list, _Molecule* molecule) {
  SpreadsheetRec* sheet = SpreadsheetOfList(list);
  if (sheet == nullptr || molecule == nullptr) return;
  // A grid that is null or has no row for the molecule gives -1, so the call then does nothing.
  // The molecule itself stays in the list.
  const int32_t row = SpreadsheetMoleculeRow(sheet->grid, molecule);
  if (row > 0) SpreadsheetDeleteRow(sheet, row);
}

int32_t SpreadsheetMoleculeRow(LWRec* grid, const _Molecule* molecule) {
  if (grid == nullptr || molecule == nullptr) return -1;
  for (int32_t r = 1; r < grid->rowCount; ++r) {
    const SSCellRec* l = SheetCell(grid, LWCell(r, 0));
    if (l != nullptr && l->molecule == molecule) return r;
  }
  return -1;
}

namespace {

// The legend of the molecule's row shows its name; false without a row.
bool ShowMoleculeName(SpreadsheetRec* sheet, _Molecule* molecule) {
  const int32_t row = SpreadsheetMoleculeRow(sheet->grid, molecule);
  SSCellRec* legend = row > 0 ? SheetCell(sheet->grid, LWCell(row, 0)) : nullptr;
  if (legend == nullptr) return false;
  // True is returned even when the name was already right, since callers use the result only to
  // learn whether the molecule has a row.
  if (molecule->name == nullptr || legend->name == nullptr || std::strcmp(legend->name, molecule->name) != 0) {
    CellSetName(legend, molecule->name);
    ShowInMode(sheet, LWCell(row, 0));
    SpreadsheetAdjustNameWidth(sheet);
  }
  return true;
}

// Only ASCII letters and digits are word characters. An underscore is not, so ReplaceWholeWord
// finds A as a whole word in A_1.
bool IsWordChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

void RenameInRule(SSCellRec* cell, const char* oldName, const char* newName) {
  if (cell == nullptr || cell->rule == nullptr) return;
  const std::string renamed = ReplaceWholeWord(cell->rule, oldName, newName);
  // A rule that does not mention the name is not stored again and its cell is not marked, so a
  // rename disturbs only the formulas it concerns.
  if (renamed != cell->rule) {
    CellSetRule(cell, renamed.c_str());
    cell->flags |= kCellRecompute;
  }
}

}  // namespace

// Replaces A with X in "(A+AB)" to give "(X+AB)", because the second A is followed by a letter.
// The search runs over the original text, so a replacement that contains the word is not replaced
// again. An empty word returns the text unchanged.
std::string ReplaceWholeWord(const char* text, const char* word, const char* with) {
  std::string out;
  if (text == nullptr) return out;
  const size_t n = word != nullptr ? std::strlen(word) : 0;
  if (n == 0) return text;
  const size_t length = std::strlen(text);
  size_t copied = 0;
  for (const char* hit = std::strstr(text, word); hit != nullptr; hit = std::strstr(hit + n, word)) {
    // Blanks beside the hit are skipped before its neighbours are judged, because names may hold
    // several words. Renaming acid leaves "acetic acid + 1" alone, since the nearest character
    // before it is the c of acetic.
    const char* before = hit;
    while (before > text && (before[-1] == ' ' || before[-1] == '\t')) --before;
    const char* after = hit + n;
    while (*after == ' ' || *after == '\t') ++after;
    const bool whole = (before == text || !IsWordChar(before[-1])) && !IsWordChar(*after);
    if (!whole) continue;
    // Text is copied from the end of the last replacement up to this hit. Hits that were rejected
    // lie inside that stretch and so come through unchanged.
    const size_t at = static_cast<size_t>(hit - text);
    out.append(text + copied, at - copied);
    out += with != nullptr ? with : "";
    copied = at + n;
  }
  out.append(text + copied, length - copied);
  return out;
}

void SpreadsheetRefreshMoleculeRow(SpreadsheetRec* sheet, _Molecule* molecule) {
  if (sheet == nullptr || sheet->grid == nullptr || molecule == nullptr || !ShowMoleculeName(sheet, molecule)) return;
  if (molecule->cells != nullptr)
    SpreadsheetSetCustomMolCells(sheet, molecule, SpreadsheetMoleculeRow(sheet->grid, molecule) - 1);
  SpreadsheetUpdate(sheet, molecule);
}

void SpreadsheetRenameMolecule(SpreadsheetRec* sheet, _Molecule* molecule, const char* oldName) {
  if (sheet == nullptr || sheet->grid == nullptr || molecule == nullptr || !ShowMoleculeName(sheet, molecule)) return;
  LWRec* grid = sheet->grid;
  // A first name (a member being read) changes no formula: the values
  // follow when its data are in.
  if (oldName == nullptr || oldName[0] == '\0') return;
  if (molecule->name != nullptr && std::strcmp(oldName, molecule->name) != 0) {
    // Column rules (titles), custom-row rules (their legends) and the cells' own rules.
    for (int32_t r = 0; r < grid->rowCount; ++r) {
      for (int32_t c = 0; c < grid->colCount; ++c) {
        SSCellRec* cell = SheetCell(grid, LWCell(r, c));
        // Column 0 holds a rule only in the legend of a custom row, so the corner and the
        // molecules' legends are passed over. Row 0 is searched from column 1 on, for the column
        // rules.
        if (c == 0 && (r == 0 || cell == nullptr || cell->molecule != nullptr)) continue;
        RenameInRule(cell, oldName, molecule->name);
      }
    }
  }
  SpreadsheetUpdate(sheet, nullptr);
}

namespace {

// A molecule with no document behind it counts as writable.
bool Writable(const _Molecule* m) { return m != nullptr && (m->doc == nullptr || m->doc->readOnly == 0); }

}  // namespace

namespace {

// Selected molecule rows that `counts` lets go, when one molecule of those
// it counts stays; else 0.
int selectedRowsThatMayGo(SpreadsheetRec* sheet, bool (*counts)(const _Molecule*)) {
  // At least one counted molecule has to remain. With 5 molecules of which 2 are read-only, m is 3
  // under Writable: selecting 2 writable rows gives 2, but selecting all 3 gives 0, even though
  // the read-only ones would stay. Custom rows have a null molecule and are not counted.
  if (sheet == nullptr || sheet->grid == nullptr) return 0;
  LWRec* grid = sheet->grid;
  const int32_t n = MoleculeCount(sheet->list);
  int m = 0, s = 0;
  for (int32_t i = 0; i < n; ++i) m += counts(sheet->list->molecules[i]) ? 1 : 0;
  for (int32_t r = 1; r < grid->rowCount; ++r) {
    const LWCellData* d = LWGetCellData(grid, LWCell(r, 0));
    const SSCellRec* l = SheetCell(grid, LWCell(r, 0));
    if (d != nullptr && (d->flags & kLWCellSelected) && l != nullptr && counts(l->molecule)) ++s;
  }
  return s < m ? s : 0;
}

bool AnyMolecule(const _Molecule* m) { return m != nullptr; }

}  // namespace

int SpreadsheetHasDeletableRowSelection(SpreadsheetRec* sheet) { return selectedRowsThatMayGo(sheet, Writable); }

int SpreadsheetSelectedMoleculeRows(SpreadsheetRec* sheet) { return selectedRowsThatMayGo(sheet, AnyMolecule); }

int DeleteSelectedListMolecules(SpreadsheetRec* sheet) {
  if (sheet == nullptr || sheet->grid == nullptr) return 0;
  LWRec* grid = sheet->grid;
  // Callers commit a pending entry first and record the undo step.
  std::vector<int32_t> rows;
  for (int32_t r = 1; r < grid->rowCount; ++r) {
    const LWCellData* d = LWGetCellData(grid, LWCell(r, 0));
    if (d != nullptr && (d->flags & kLWCellSelected)) rows.push_back(r);
  }
  if (rows.empty()) return 0;
  // The selection and the current cell are cleared before any row goes, so that the grid does not
  // keep pointing at rows that no longer exist.
  for (int32_t r = 1; r < grid->rowCount; ++r) grid->cells[r][0].flags &= ~kLWCellSelected;
  SpreadsheetRebuildSelectedCellArray(grid);
  grid->currentCell = LWCell(-1, -1);
  // Rows are deleted from the bottom up. With rows 2 and 5 selected, removing 5 first leaves 2
  // where it was; the other way round, the second row would have moved to 4.
  std::sort(rows.rbegin(), rows.rend());
  for (int32_t r : rows) {
    SSCellRec* l = SheetCell(grid, LWCell(r, 0));
    // The molecule is read before SpreadsheetDeleteRow frees the legend that holds it. The row
    // goes before the molecule, so no cell is left pointing at a deleted molecule. A selected
    // custom row has none and only loses its row, yet it counts in the result.
    _Molecule* m = l != nullptr ? l->molecule : nullptr;
    SpreadsheetDeleteRow(sheet, r);
    if (m != nullptr) DeleteListMolecule(m, sheet->list, 0);
  }
  ListEnsureCurrentMolecule(sheet->list);
  SetListDocDirtyAll(sheet->list->document);
  return static_cast<int>(rows.size());
}

void ListEnsureCurrentMolecule(_MoleculeList* list) {
  if (list == nullptr) return;
  if (list->count > 0) {
    // The molecule in the current view stays current if it is still in this list; otherwise the
    // first one takes over.
    _MoleculeView* view = GetCurrentMoleculeView();
    const int index = view != nullptr ? GetListIndexForMolecule(list, view->molecule) : -1;
    list->current = index >= 0 ? index : 0;
  } else if (list->pools != nullptr) {
    // An emptied list gets one new molecule, with a row in the sheet if there is one, so that
    // something can be current. Without pools the list stays empty.
    _Molecule* fresh = NewListMolecule(list, list->pools, nullptr);
    if (fresh != nullptr) {
      list->current = 0;
      SpreadsheetRec* sheet = SpreadsheetOfList(list);
      if (sheet != nullptr && sheet->grid != nullptr) SpreadsheetAddRow(sheet, fresh, nullptr, nullptr, 1);
    }
  }
  // The news goes out even if the index is the same as before, since after a deletion it may stand
  // for another molecule.
  TellListNews(list, kListCurrentChanged);
  SpreadsheetUpdate(SpreadsheetOfList(list), nullptr);
}
