// The LW grid: records, construction, rows and columns, cell access and
// geometry (see LWGrid.h).
#include "CLMacGUI/sheet/LWGrid.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Copied cell by cell into new rows and columns when LWAddRow or LWAddCol gets a null tmpl.
const LWCellData kDefaultTemplate = {nullptr, 0, 'null', LWTextCellProc};

// Keeps the port of the grid's window current for the scope.
class GridPort {
 public:
  // The old port is saved even when the grid or its window is null, so the destructor always has a
  // port to put back. Only the choice of port is restored; font or pen changes made in the
  // window's port stay.
  explicit GridPort(const LWRec* grid) {
    GetPort(&saved_);
    if (grid != nullptr && grid->window != nullptr) SetPort(GetWindowPort(grid->window));
  }
  ~GridPort() { SetPort(saved_); }
  // A copy would put the saved port back a second time, at the end of its own scope.
  GridPort(const GridPort&) = delete;
  GridPort& operator=(const GridPort&) = delete;

 private:
  GrafPtr saved_ = nullptr;
};

// A zeroed edge array for `total` rows or columns.
int32_t* NewEdges(int32_t total) { return static_cast<int32_t*>(std::calloc(static_cast<size_t>(total) + 1, sizeof(int32_t))); }

// Frees the rows but not the pointer array, which stays the caller's to free. Null entries are
// fine, so a partly filled array from calloc can be passed with its full count.
void FreeRows(LWCellData** rows, int32_t count) {
  if (rows == nullptr) return;
  for (int32_t i = 0; i < count; ++i) std::free(rows[i]);
}

// At least one cell is allocated even for zero columns, so a null result can only mean that memory
// ran out.
LWCellData* NewRow(int32_t cols, const LWCellData& tmpl) {
  LWCellData* row = static_cast<LWCellData*>(std::malloc(sizeof(LWCellData) * static_cast<size_t>(cols > 0 ? cols : 1)));
  if (row == nullptr) return nullptr;
  for (int32_t c = 0; c < cols; ++c) row[c] = tmpl;
  return row;
}

void FreeSelection(LWRec* grid) {
  CellListRec* node = grid->selection;
  while (node != nullptr) {
    // The link is read before the node that holds it is deleted.
    CellListRec* next = node->next;
    delete node;
    node = next;
  }
  grid->selection = nullptr;
}

// Clears every selected flag and the selected-cell list.
void DeselectAll(LWRec* grid) {
  for (CellListRec* node = grid->selection; node != nullptr; node = node->next) {
    LWCellData* data = LWGetCellData(grid, node->cell);
    // A listed address outside the current row and column counts gives null and is passed over.
    if (data != nullptr) data->flags &= ~kLWCellSelected;
  }
  FreeSelection(grid);
}

// After a geometry change: the edit rectangle, title rectangles, scroll bars.
void GeometryChanged(LWRec* grid) {
  // LWXlateCellRect indexes the edge arrays without checking, so a current cell of (-1,-1), as
  // during LWNew, must be kept away from it.
  if (LWIsValidCell(grid, grid->currentCell)) {
    const Point origin = {grid->bounds.top, grid->bounds.left};
    LWXlateCellRect(grid, origin, grid->currentCell, &grid->editRect);
  }
  LWSetTitleRects(grid);
  LWSetScrollBars(grid);
}

// The bar lies outside the cell area, along its bottom or right edge. With bounds of 200 high by
// 300 wide at (0,0) and thickness 15, the horizontal bar covers rows 200 to 215 over the full
// width, the vertical one columns 300 to 315 over the full height.
ControlRef NewScrollBar(LWRec* grid, bool horizontal) {
  Rect r = grid->bounds;
  const int16_t thick = static_cast<int16_t>(grid->scrollBarThickness & 0xFFFF);
  if (horizontal) {
    r.top = grid->bounds.bottom;
    r.bottom = static_cast<int16_t>(r.top + thick);
  } else {
    r.left = grid->bounds.right;
    r.right = static_cast<int16_t>(r.left + thick);
  }
  // Made on the first call and shared by the bars of all grids, so disposing of one grid must not
  // dispose of it.
  static ControlActionUPP action = NewControlActionUPP(LWScrollActionProc);
  ControlRef bar = nullptr;
  if (CreateScrollBarControl(grid->window, &r, 0, 0, 0, 0, true, action, &bar) != noErr || bar == nullptr) return nullptr;
  LWRec* self = grid;
  // Stores the grid's address in the bar, because an action procedure is handed only the bar and
  // the part. The property copies the pointer's bytes, so the local variable may go out of scope.
  SetControlProperty(bar, 'OvPr', 'LwPt', sizeof self, &self);
  // Drawing is off after LWNew; the bars show with drawing.
  HideControl(bar);
  return bar;
}

}  // namespace

// ---------------------------------------------------------------- construction

LWRec* LWNew(WindowRef window, const Rect* bounds, LWChangeProc changeProc, uint32_t options, int32_t size,
             Point cellSize, const TInfo* tinfo, Boolean hScroll, Boolean vScroll, int32_t scrollBarThickness,
             const LWCellData* tmpl, LWDragProc dragProc) {
  // Zeroed memory makes each pointer null and each count 0, which is what lets the failure paths
  // below call LWDispose on a half-built grid.
  LWRec* grid = static_cast<LWRec*>(std::calloc(1, sizeof(LWRec)));
  if (grid == nullptr) return nullptr;
  grid->window = window;
  if (bounds != nullptr) grid->bounds = *bounds;
  grid->changeProc = changeProc;
  // These two bits are state, not creation options: drawing starts off whatever the caller passes
  // and is switched on by LWSetDrawingMode.
  grid->options = options & ~(kLWDrawing | kLWEditing);
  grid->defRowHeight = cellSize.v;
  grid->defColWidth = cellSize.h;
  grid->dragProc = dragProc;
  // The zeroes from calloc would name cell (0,0), a valid address, as the current cell.
  grid->currentCell = LWCell(-1, -1);
  // Needs grid->window to be set. The window's port then stays current to the end of the function,
  // so a null tinfo and the pen state are read from that port, and every return puts the caller's
  // port back.
  GridPort port(grid);
  LWSetTInfo(grid, tinfo);
  LWSetPortTInfo(&grid->tinfo);
  GetPenState(&grid->cellPen);
  grid->textColor = RGBColor{0, 0, 0};
  grid->backColor = RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
  // kLWOffscreen needs no image of its own: a window's port is already an
  // off-screen image that the presenter shows whole, so the grid draws
  // without flicker straight into it.
  int32_t rows = (size >> 16) & 0xFFFF;
  // A size of 0x000A0003 means 10 data rows and 3 data columns; with a title row and a legend
  // column the counts below become 11 and 4.
  int32_t cols = size & 0xFFFF;
  if (options & (kLWLegendColumn | kLWTitleRow)) {
    grid->title = new (std::nothrow) LWTitleRec();
    if (grid->title == nullptr) {
      LWDispose(grid);
      return nullptr;
    }
    grid->title->owner = grid;
    grid->title->titleColor = RGBColor{0, 0, 0};
    // The title pen and text settings are copies, so grid->cellPen and grid->tinfo must be filled
    // in before this block.
    grid->title->titlePen = grid->cellPen;
    grid->title->titlePen.pnSize = Point{2, 2};
    grid->title->titleTInfo = grid->tinfo;
    if (options & kLWLegendColumn) {
      grid->legendCols = 1;
      ++cols;
    }
    if (options & kLWTitleRow) {
      grid->titleRows = 1;
      ++rows;
    }
  }
  grid->scrollBarThickness = scrollBarThickness;
  // Scrolling starts at the first data row and column; the title row and legend column are not
  // part of the scrolled range.
  grid->scrollRow = grid->titleRows;
  grid->scrollCol = grid->legendCols;
  // Each bar is stored in the grid as soon as it is made, so if the second one fails LWDispose
  // still releases the first.
  if ((hScroll && (grid->hScroll = NewScrollBar(grid, true)) == nullptr) ||
      (vScroll && (grid->vScroll = NewScrollBar(grid, false)) == nullptr)) {
    LWDispose(grid);
    return nullptr;
  }
  // The column count and edge array must stand before LWAddRow runs: it sizes each row by colCount
  // and makes a column of its own when there is none.
  grid->colCount = cols;
  grid->colEdges = NewEdges(cols);
  if (grid->colEdges == nullptr || LWAddRow(grid, rows, 0, tmpl) == 0) {
    LWDispose(grid);
    return nullptr;
  }
  // The column edges are still all zero here. For 3 columns of width 60 they become 0, 60, 120,
  // 180. If no columns were asked for, LWAddRow has already set up one and the counts differ.
  if (grid->colCount == cols) {
    for (int32_t c = 0; c < cols; ++c) grid->colEdges[c + 1] = grid->colEdges[c] + grid->defColWidth;
  }
  LWVisibleRange vis;
  LWGetVisibleCells(grid, &vis);
  grid->visFirstRow = vis.firstRow;
  grid->visFirstCol = vis.firstCol;
  grid->visLastRow = vis.lastRow;
  grid->visLastCol = vis.lastCol;
  // LWAddRow already set the bars and title rectangles, but from zero column widths, so both are
  // computed again now that the edges are filled.
  LWSetScrollBars(grid);
  LWSetTitleRects(grid);
  LWSetGridAttrs(grid, &grid->cellPen, RGBColor{0x8000, 0x8000, 0x8000});
  // The editor starts in a rectangle above and left of the window's origin, where none of it
  // shows.
  const Rect offView = {-50, -50, 0, 0};
  grid->editor = TENew(&offView, &offView);
  if (grid->editor == nullptr) {
    LWDispose(grid);
    return nullptr;
  }
  TEAutoView(true, grid->editor);
  return grid;
}

// Also used by LWNew on a partly built grid, so members may still be null. Rows go before the
// pointer array that leads to them, and the title record is deleted rather than freed because it
// came from new.
void LWDispose(LWRec* grid) {
  if (grid == nullptr) return;
  FreeRows(grid->cells, grid->rowCount);
  std::free(grid->cells);
  std::free(grid->rowEdges);
  std::free(grid->colEdges);
  delete grid->title;
  if (grid->hScroll != nullptr) DisposeControl(grid->hScroll);
  if (grid->vScroll != nullptr) DisposeControl(grid->vScroll);
  TEDispose(grid->editor);
  FreeSelection(grid);
  if (grid->offscreen != nullptr) DisposeGWorld(grid->offscreen);
  std::free(grid);
}

// ---------------------------------------------------------------- rows and columns

int32_t LWAddRow(LWRec* grid, int32_t count, int32_t after, const LWCellData* tmpl) {
  if (grid == nullptr || count <= 0) return 0;
  const LWCellData& cell = tmpl != nullptr ? *tmpl : kDefaultTemplate;
  // New rows need at least one column. If LWDelCol removed all columns, the old rows still own
  // their zeroed cells, so a count of 1 stays within their memory.
  if (grid->colCount <= 0 || grid->colEdges == nullptr) {
    int32_t* edges = NewEdges(1);
    if (edges == nullptr) return 0;
    edges[1] = grid->defColWidth;
    std::free(grid->colEdges);
    grid->colEdges = edges;
    grid->colCount = 1;
  }
  const int32_t n = grid->rowCount;
  // The sum is taken in 64 bits so that a huge count cannot overflow before the test.
  if (static_cast<int64_t>(n) + count > 32767) return 0;  // addresses are 16-bit halves
  // With 5 rows, after = 1 inserts at row 2, while after = -1 or 9 appends at row 5. Nothing can
  // be inserted ahead of an existing row 0.
  const int32_t at = n == 0 ? 0 : (after >= 0 && after < n ? after + 1 : n);
  LWCellData** rows = static_cast<LWCellData**>(std::calloc(static_cast<size_t>(n + count), sizeof(LWCellData*)));
  int32_t* edges = NewEdges(n + count);
  if (rows == nullptr || edges == nullptr) {
    std::free(rows);
    std::free(edges);
    return 0;
  }
  for (int32_t i = 0; i < count; ++i) {
    rows[at + i] = NewRow(grid->colCount, cell);
    // The existing rows have not been linked into the new array yet, so only the new ones are
    // freed and the grid keeps its old rows.
    if (rows[at + i] == nullptr) {
      for (int32_t j = 0; j < i; ++j) std::free(rows[at + j]);
      std::free(rows);
      std::free(edges);
      return 0;
    }
  }
  // Only row pointers move, not the cells, so cell pointers obtained earlier stay good although
  // their row numbers may change.
  for (int32_t i = 0; i < at; ++i) rows[i] = grid->cells[i];
  for (int32_t i = at; i < n; ++i) rows[i + count] = grid->cells[i];
  for (int32_t i = 0; i <= at; ++i) edges[i] = grid->rowEdges != nullptr ? grid->rowEdges[i] : 0;
  for (int32_t i = 0; i < count; ++i) edges[at + i + 1] = edges[at + i] + grid->defRowHeight;
  // Later rows keep their own heights. Inserting one 18-pixel row after row 0 into edges 0, 20, 50
  // gives 0, 20, 38, 68.
  for (int32_t i = at; i < n; ++i) edges[i + count + 1] = edges[i + count] + (grid->rowEdges[i + 1] - grid->rowEdges[i]);
  std::free(grid->cells);
  std::free(grid->rowEdges);
  grid->cells = rows;
  grid->rowEdges = edges;
  grid->rowCount = n + count;
  GeometryChanged(grid);
  return count;
}

int32_t LWDelRow(LWRec* grid, int32_t count, int32_t first) {
  if (grid == nullptr || count <= 0 || first < 0 || first >= grid->rowCount) return 0;
  const int32_t n = grid->rowCount;
  // Clamped to the rows that exist: with 10 rows, first = 8 and count = 5 deletes 2.
  const int32_t del = count < n - first ? count : n - first;
  for (int32_t i = first; i < first + del; ++i) std::free(grid->cells[i]);
  // Works in place and must run upward: each step writes edge i - del + 1, which is at most i, and
  // reads edge i + 1, so no unread edge is overwritten. Deleting row 1 from 0, 20, 50, 68 leaves
  // 0, 20, 38.
  for (int32_t i = first + del; i < n; ++i) {
    grid->cells[i - del] = grid->cells[i];
    grid->rowEdges[i - del + 1] = grid->rowEdges[i - del] + (grid->rowEdges[i + 1] - grid->rowEdges[i]);
  }
  for (int32_t i = n - del; i < n; ++i) grid->cells[i] = nullptr;
  grid->rowCount = n - del;
  // While data rows remain, a scroll position past the end moves to the last row: with 4 rows
  // left, a scrollRow of 6 becomes 3.
  if (grid->scrollRow >= grid->rowCount && grid->rowCount > grid->titleRows) grid->scrollRow = grid->rowCount - 1;
  if (grid->scrollRow < grid->titleRows) grid->scrollRow = grid->titleRows;
  DeselectAll(grid);
  GeometryChanged(grid);
  return del;
}

int32_t LWAddCol(LWRec* grid, int32_t count, int32_t after, const LWCellData* tmpl) {
  if (grid == nullptr || count <= 0) return 0;
  const LWCellData& cell = tmpl != nullptr ? *tmpl : kDefaultTemplate;
  if (grid->rowCount <= 0) {
    // A grid whose rows were all deleted: count columns of the default width.
    int32_t* edges = NewEdges(count);
    if (edges == nullptr) return 0;
    for (int32_t c = 0; c < count; ++c) edges[c + 1] = edges[c] + grid->defColWidth;
    std::free(grid->colEdges);
    grid->colEdges = edges;
    grid->colCount = count;
    // Columns have no cells without a row, so one is added; LWAddRow then also refreshes the
    // geometry for the new columns.
    return LWAddRow(grid, 1, 0, tmpl) == 1 ? count : 0;
  }
  const int32_t n = grid->colCount;
  if (static_cast<int64_t>(n) + count > 32767) return 0;
  const int32_t at = after >= 0 && after < n ? after + 1 : n;
  // A row is one contiguous block, so inserting columns means building every row anew. The old
  // rows are left alone until all allocations have succeeded.
  int32_t* edges = NewEdges(n + count);
  LWCellData** rows = static_cast<LWCellData**>(std::calloc(static_cast<size_t>(grid->rowCount), sizeof(LWCellData*)));
  bool ok = edges != nullptr && rows != nullptr;
  for (int32_t r = 0; ok && r < grid->rowCount; ++r) {
    rows[r] = static_cast<LWCellData*>(std::malloc(sizeof(LWCellData) * static_cast<size_t>(n + count)));
    if (rows[r] == nullptr) {
      ok = false;
      break;
    }
    for (int32_t c = 0; c < at; ++c) rows[r][c] = grid->cells[r][c];
    for (int32_t c = 0; c < count; ++c) rows[r][at + c] = cell;
    for (int32_t c = at; c < n; ++c) rows[r][c + count] = grid->cells[r][c];
  }
  if (!ok) {
    // The array came from calloc, so rows not reached are null and the full count can be passed.
    if (rows != nullptr) FreeRows(rows, grid->rowCount);
    std::free(rows);
    std::free(edges);
    return 0;
  }
  for (int32_t c = 0; c <= at; ++c) edges[c] = grid->colEdges[c];
  for (int32_t c = 0; c < count; ++c) edges[at + c + 1] = edges[at + c] + grid->defColWidth;
  for (int32_t c = at; c < n; ++c) edges[c + count + 1] = edges[c + count] + (grid->colEdges[c + 1] - grid->colEdges[c]);
  // From here on, cell pointers obtained before the call are dangling.
  FreeRows(grid->cells, grid->rowCount);
  std::free(grid->cells);
  std::free(grid->colEdges);
  grid->cells = rows;
  grid->colEdges = edges;
  grid->colCount = n + count;
  GeometryChanged(grid);
  return count;
}

int32_t LWDelCol(LWRec* grid, int32_t count, int32_t first) {
  if (grid == nullptr || count <= 0 || first < 0 || first >= grid->colCount) return 0;
  const int32_t n = grid->colCount;
  const int32_t del = count < n - first ? count : n - first;
  for (int32_t r = 0; r < grid->rowCount; ++r) {
    LWCellData* row = grid->cells[r];
    for (int32_t c = first + del; c < n; ++c) row[c - del] = row[c];
    // The row blocks are not shrunk; the vacated cells at the end are cleared so that no stale
    // reference values or procedures remain there.
    std::memset(row + (n - del), 0, sizeof(LWCellData) * static_cast<size_t>(del));
  }
  for (int32_t c = first + del; c < n; ++c)
    grid->colEdges[c - del + 1] = grid->colEdges[c - del] + (grid->colEdges[c + 1] - grid->colEdges[c]);
  grid->colCount = n - del;
  if (grid->scrollCol >= grid->colCount && grid->colCount > grid->legendCols) grid->scrollCol = grid->colCount - 1;
  if (grid->scrollCol < grid->legendCols) grid->scrollCol = grid->legendCols;
  DeselectAll(grid);
  GeometryChanged(grid);
  return del;
}

// ---------------------------------------------------------------- cells

bool LWIsValidCell(const LWRec* grid, Point cell) {
  // Title and legend cells count as valid. The cell accessors below rely on this test for both
  // bounds and a null grid.
  return grid != nullptr && cell.v >= 0 && cell.h >= 0 && cell.v < grid->rowCount && cell.h < grid->colCount &&
         grid->cells != nullptr;
}

// Points straight into the row's storage. Fetch it again after LWAddCol, which replaces the rows,
// or LWDelCol, which shifts cells within them.
LWCellData* LWGetCellData(LWRec* grid, Point cell) {
  return LWIsValidCell(grid, cell) ? &grid->cells[cell.v][cell.h] : nullptr;
}

void* LWGetCellRefCon(LWRec* grid, Point cell) {
  LWCellData* data = LWGetCellData(grid, cell);
  // Null can mean an invalid cell or a valid one without a value.
  return data != nullptr ? data->refCon : nullptr;
}

void LWSetCellRefCon(LWRec* grid, Point cell, void* value) {
  LWCellData* data = LWGetCellData(grid, cell);
  if (data != nullptr) data->refCon = value;
}

// ---------------------------------------------------------------- text settings

void LWGetDefaultTInfo(TInfo* out) {
  if (out == nullptr) return;
  *out = TInfo{0, 12, 0, 0};
  GrafPtr port = nullptr;
  GetPort(&port);
  if (port == nullptr) return;
  out->font = port->txFont;
  // A port size of 0 stands for the system's default size in QuickDraw, so a real point size is
  // put in its place.
  out->size = port->txSize != 0 ? port->txSize : 12;
  out->face = port->txFace;
}

void LWSetPortTInfo(const TInfo* tinfo) {
  // Acts on whichever port is current; LWNew and LWGetTextWidth hold a GridPort so that it is the
  // grid's.
  if (tinfo == nullptr) return;
  TextFont(tinfo->font);
  TextFace(tinfo->face);
  TextSize(tinfo->size);
  // The canvas draws in one transfer mode; the mode is kept in the settings.
}

void LWSetTInfo(LWRec* grid, const TInfo* tinfo) {
  // Only stores the settings: the port is untouched, and the title's separate copy in titleTInfo
  // keeps its values.
  if (grid == nullptr) return;
  if (tinfo != nullptr)
    grid->tinfo = *tinfo;
  else
    LWGetDefaultTInfo(&grid->tinfo);
}

void LWGetTInfo(const LWRec* grid, TInfo* out) {
  if (grid != nullptr && out != nullptr) *out = grid->tinfo;
}

void LWSetGridAttrs(LWRec* grid, const PenState* pen, RGBColor color) {
  if (grid == nullptr) return;
  if (pen != nullptr) grid->gridPen = *pen;
  grid->gridColor = color;
}

int32_t LWGetTextWidth(LWRec* grid, const char* text, int32_t length, Boolean titleSettings) {
  if (grid == nullptr) return 0;
  GridPort port(grid);
  const bool title = titleSettings && grid->title != nullptr;
  LWSetPortTInfo(title ? &grid->title->titleTInfo : &grid->tinfo);
  int32_t width = 0;
  if (text != nullptr && length > 0) width = OVMacRomanTextWidth(text, static_cast<size_t>(length));
  // One W in the same font is added as a margin, so empty or null text still has a width. Text of
  // 40 pixels with an 11-pixel W gives 51.
  return width + OVMacRomanTextWidth("W", 1);
}

// ---------------------------------------------------------------- geometry

void LWAdjustColWidth(LWRec* grid, Point cell, int32_t width) {
  if (grid == nullptr || cell.h < 0 || cell.h >= grid->colCount || width <= 5) return;
  const int32_t diff = width - (grid->colEdges[cell.h + 1] - grid->colEdges[cell.h]);
  if (diff == 0) return;
  // The column's left edge stays and everything from its right edge on moves by the difference.
  // Widening column 1 to 80 turns 0, 60, 120, 180 into 0, 60, 140, 200.
  for (int32_t c = cell.h + 1; c <= grid->colCount; ++c) grid->colEdges[c] += diff;
  GeometryChanged(grid);
}

void LWAdjustRowHeight(LWRec* grid, Point cell, int32_t height) {
  // Only the row half of the address is used. The limits apply to this call alone; LWAddRow takes
  // defRowHeight as it is.
  if (grid == nullptr || cell.v < 0 || cell.v >= grid->rowCount || height < 19 || height > 49) return;
  const int32_t diff = height - (grid->rowEdges[cell.v + 1] - grid->rowEdges[cell.v]);
  if (diff == 0) return;
  for (int32_t r = cell.v + 1; r <= grid->rowCount; ++r) grid->rowEdges[r] += diff;
  GeometryChanged(grid);
}

void LWXlateCellRect(const LWRec* grid, Point origin, Point cell, Rect* out) {
  // The offset is the height of the data rows scrolled away; title cells get 0 and stay put. With
  // 20-pixel rows, one title row and scrollRow 4 it is 80 - 20 = 60, so row 4 lands at 20, just
  // under the title.
  const int32_t rowOff = cell.v >= grid->titleRows ? grid->rowEdges[grid->scrollRow] - grid->rowEdges[grid->titleRows] : 0;
  const int32_t colOff =
      cell.h >= grid->legendCols ? grid->colEdges[grid->scrollCol] - grid->colEdges[grid->legendCols] : 0;
  // Rows scrolled far out of view may leave QuickDraw's 16-bit range; they
  // are clamped there, which keeps them outside the visible area.
  auto clamp16 = [](int64_t v) -> int16_t { return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); };
  out->top = clamp16(static_cast<int64_t>(origin.v) + grid->rowEdges[cell.v] - rowOff);
  out->bottom = clamp16(static_cast<int64_t>(origin.v) + grid->rowEdges[cell.v + 1] - rowOff);
  out->left = clamp16(static_cast<int64_t>(origin.h) + grid->colEdges[cell.h] - colOff);
  out->right = clamp16(static_cast<int64_t>(origin.h) + grid->colEdges[cell.h + 1] - colOff);
}

void LWSetTitleRects(LWRec* grid) {
  if (grid == nullptr || grid->title == nullptr || grid->rowEdges == nullptr || grid->colEdges == nullptr) return;
  LWTitleRec* t = grid->title;
  // Edge 0 is 0, so without a legend column this is 0, and with one it is that column's width; the
  // title height works the same way.
  const int16_t legendWidth = static_cast<int16_t>(grid->colEdges[grid->legendCols]);
  const int16_t titleHeight = static_cast<int16_t>(grid->rowEdges[grid->titleRows]);
  const Rect b = grid->bounds;
  t->legendRect = t->titleRect = t->cornerRect = Rect{0, 0, 0, 0};
  if (grid->legendCols > 0) {
    t->legendRect = b;
    t->legendRect.right = static_cast<int16_t>(b.left + legendWidth);
    t->legendRect.top = static_cast<int16_t>(b.top + titleHeight - 2);
  }
  if (grid->titleRows > 0) {
    t->titleRect = b;
    t->titleRect.left = static_cast<int16_t>(b.left + legendWidth - 2);
    t->titleRect.bottom = static_cast<int16_t>(b.top + titleHeight);
  }
  if (grid->legendCols > 0 && grid->titleRows > 0) {
    t->cornerRect = b;
    // Uses the edges set above, so it must come last. With a 40-pixel legend and a 20-pixel title
    // at (0,0), the legend starts at 18, the title at 38, and the corner is 38 wide by 18 high.
    t->cornerRect.bottom = t->legendRect.top;
    t->cornerRect.right = t->titleRect.left;
  }
}

void LWGetVisibleCells(const LWRec* grid, LWVisibleRange* out) {
  *out = LWVisibleRange{grid->scrollRow, grid->scrollCol, grid->scrollRow, grid->scrollCol};
  // The view's bottom expressed along the row edges: its height plus the pixels scrolled away. A
  // height of 110 with 60 scrolled gives 170.
  const int32_t rowLimit = (grid->bounds.bottom - grid->bounds.top) + grid->rowEdges[grid->scrollRow] - grid->rowEdges[grid->titleRows];
  int32_t last = grid->scrollRow;
  while (last < grid->rowCount && grid->rowEdges[last + 1] <= rowLimit) ++last;
  // The scan stops at the first row whose bottom passes the limit, so a partly shown row counts:
  // with 20-pixel rows and limit 170 that is row 8, from 160 to 180. If the rows end sooner, the
  // last row is taken.
  out->lastRow = last >= grid->rowCount ? grid->rowCount - 1 : last;
  const int32_t colLimit = (grid->bounds.right - grid->bounds.left) + grid->colEdges[grid->scrollCol] - grid->colEdges[grid->legendCols];
  last = grid->scrollCol;
  while (last < grid->colCount && grid->colEdges[last + 1] <= colLimit) ++last;
  out->lastCol = last >= grid->colCount ? grid->colCount - 1 : last;
}

void LWSetDrawingMode(LWRec* grid, Boolean drawing) {
  if (grid == nullptr) return;
  if (drawing)
    grid->options |= kLWDrawing;
  else
    grid->options &= ~kLWDrawing;
  for (ControlRef bar : {grid->hScroll, grid->vScroll}) {
    if (bar == nullptr) continue;
    if (drawing)
      ShowControl(bar);
    else
      HideControl(bar);
  }
  // Comes last, so that the update runs with the option bit set and the bars shown. Switching
  // drawing off requests no update.
  if (drawing) LWUpdate(grid);
}

Boolean LWTextCellProc(LWRec* /*grid*/, Point /*cell*/, Rect* /*rect*/, LWCellData* /*data*/, EventRef /*event*/,
                       uint32_t msg) {
  // The default template's procedure. Every grid of the application has its
  // own cell procedure (the sheet's, the add-item palette's) and edits in a
  // field of its window, never in place; a cell of this procedure stores
  // nothing, so its commit never refuses and it draws nothing.
  return msg == kLWCommit;
}
