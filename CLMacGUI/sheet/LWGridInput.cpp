// The LW grid's answer to the mouse and the keyboard: hit testing, the
// current cell and its commit, the selected-cell list and the keys.
#include <algorithm>
#include <vector>

#include "CLMacGUI/sheet/LWGrid.h"
#include "platform/carbon/windows/MouseTracking.h"
#include "platform/sound/Sound.h"

namespace {

// Either flag alone is enough to keep a cell from being selected or sent messages.
constexpr uint32_t kUnselectable = kLWCellDisabled | kLWCellLocked;

bool RowMode(const LWRec* grid) { return (grid->options & kLWRowSelect) != 0; }

bool SameCell(Point a, Point b) { return a.v == b.v && a.h == b.h; }

// Passes a message to the cell's procedure with the cell's full rectangle. A cell that has no
// procedure, or is disabled or locked, answers true, which the commit code reads as consent, so
// such cells never hold up a move.
Boolean SendMessage(LWRec* grid, Point cell, EventRef event, uint32_t msg) {
  LWCellData* data = LWGetCellData(grid, cell);
  if (data == nullptr || data->cellProc == nullptr || (data->flags & kUnselectable)) return true;
  Rect r;
  const Point origin = {grid->bounds.top, grid->bounds.left};
  LWXlateCellRect(grid, origin, cell, &r);
  return data->cellProc(grid, cell, &r, data, event, msg);
}

// LWCommitSelectedCell uses this to end editing and redraw only for cells on screen.
bool CellShown(const LWRec* grid, Point cell) {
  const bool row = cell.v < grid->titleRows || (cell.v >= grid->visFirstRow && cell.v <= grid->visLastRow);
  const bool col = cell.h < grid->legendCols || (cell.h >= grid->visFirstCol && cell.h <= grid->visLastCol);
  return row && col;
}

// The cells a selection change touches: the cell, or its whole row.
template <typename F>
void ForSelectionCells(LWRec* grid, Point cell, F f) {
  if (!RowMode(grid)) {
    f(cell);
    return;
  }
  for (int32_t c = 0; c < grid->colCount; ++c) f(LWCell(cell.v, c));
}

// Sets or clears the flag and redraws cell by cell, across the whole row in row mode. LWDraw
// ignores the cells that are scrolled out, but their flags still change.
void SetSelected(LWRec* grid, Point cell, bool on) {
  ForSelectionCells(grid, cell, [&](Point p) {
    LWCellData* data = LWGetCellData(grid, p);
    if (data == nullptr) return;
    if (on) data->flags |= kLWCellSelected;
    else data->flags &= ~kLWCellSelected;
    LWDraw(grid, p);
  });
}

// Row mode sends no activation, because there the row and not a single cell is what gets selected.
void SendActivate(LWRec* grid, Point cell) {
  LWCellData* data = LWGetCellData(grid, cell);
  if (data == nullptr || (data->flags & (kUnselectable | kLWCellNoActivate)) || RowMode(grid)) return;
  SendMessage(grid, cell, nullptr, kLWActivate);
}

// Makes the cell current even when it can't be selected. An existing disabled or locked cell
// beeps; a position without a cell, such as (-1,-1) from a click beside the cells, silently leaves
// the grid with no valid current cell.
void HiliteCell(LWRec* grid, Point cell, bool select) {
  LWCellData* data = LWGetCellData(grid, cell);
  if (data == nullptr || (data->flags & kUnselectable)) {
    grid->currentCell = cell;
    if (data != nullptr) SysBeep(4);
    return;
  }
  grid->currentCell = cell;
  // Must follow the change of currentCell, from which the edit rectangle is worked out, and come
  // before the kLWSetEditRects message that tells the cell about it.
  LWUpdateEditRect(grid);
  SetSelected(grid, cell, select);
  SendMessage(grid, cell, nullptr, kLWSetEditRects);
}

// In row mode every cell of the current row counts as current. A locked current cell never does,
// so a click on it takes the path of a new selection.
bool IsCurrentCell(const LWRec* grid, Point cell) {
  const LWCellData* data = LWIsValidCell(grid, grid->currentCell) ? &grid->cells[grid->currentCell.v][grid->currentCell.h] : nullptr;
  if (data == nullptr || (data->flags & kLWCellLocked)) return false;
  return RowMode(grid) ? grid->currentCell.v == cell.v : SameCell(grid->currentCell, cell);
}

// Walks the links themselves, so the head needs no special case. It goes on after a match because
// pushing doesn't check for duplicates and one cell can be on the list several times.
void RemoveCellListRec(LWRec* grid, Point cell) {
  CellListRec** link = &grid->selection;
  while (*link != nullptr) {
    if (SameCell((*link)->cell, cell)) {
      CellListRec* gone = *link;
      *link = gone->next;
      // The link already points at the following node, so it must not advance after a removal or
      // that node would be missed.
      delete gone;
    } else {
      link = &(*link)->next;
    }
  }
}

bool OnList(const LWRec* grid, Point cell) {
  for (const CellListRec* n = grid->selection; n != nullptr; n = n->next)
    if (SameCell(n->cell, cell)) return true;
  return false;
}

// Empties the list completely. The kept cell, or its row in row mode, retains its selected flag
// but loses its entry too, so callers push it again afterwards. Passing (-1,-1) keeps nothing.
void DeselectOthers(LWRec* grid, Point keep) {
  Point cell;
  while (LWPopCellListRec(grid, &cell)) {
    if (SameCell(cell, keep) || (RowMode(grid) && cell.v == keep.v)) continue;
    LWCellData* data = LWGetCellData(grid, cell);
    // Dropping another cell outside row mode also ends the grid's editing state, which would
    // otherwise send later keys to the new current cell.
    if (data != nullptr && !RowMode(grid)) grid->options &= ~kLWEditing;
    if (data != nullptr) SetSelected(grid, cell, false);
  }
}

// Starts editing only under kLWEditOnSelect and for a cell with both a procedure and a refCon.
// Once kLWEditing is set, LWKey hands keys it has no use for itself to the current cell.
void BeginEditCell(LWRec* grid, Point cell) {
  LWCellData* data = LWGetCellData(grid, cell);
  if (!(grid->options & kLWEditOnSelect) || data == nullptr || (data->flags & kLWCellDisabled) ||
      data->cellProc == nullptr || data->refCon == nullptr)
    return;
  SendMessage(grid, cell, nullptr, kLWBeginEdit);
  grid->options |= kLWEditing;
}

void ToggleCell(LWRec* grid, Point cell, EventRef event) {
  // Commits without clearing the flag, since the cells selected so far stay selected. If the cell
  // refuses, the toggle is dropped and the list is untouched.
  if (!LWCommitSelectedCell(grid, grid->currentCell, false)) return;
  if (OnList(grid, cell)) {
    RemoveCellListRec(grid, cell);
    SetSelected(grid, cell, false);
    // A cell toggled off still becomes the current one, so arrow keys continue from where the user
    // last clicked.
    grid->currentCell = cell;
  } else {
    LWActivateCell(grid, cell);
    SendMessage(grid, cell, event, kLWClick);
    LWPushCellListRec(grid, cell);
  }
}

// Selects, activates, edits (with kLWEditOnSelect) and pushes the target.
void MoveTo(LWRec* grid, Point target) {
  HiliteCell(grid, target, true);
  SendActivate(grid, target);
  BeginEditCell(grid, target);
  LWPushCellListRec(grid, target);
}

// Offers the press to the drag procedure if it lies in a listed cell. The first hit decides, and
// the procedure's answer is returned as it is. In row mode only the listed cell of a row counts,
// not its neighbors.
bool TryDrag(LWRec* grid, Point local, EventRef event) {
  if (grid->dragProc == nullptr) return false;
  const Point origin = {grid->bounds.top, grid->bounds.left};
  for (const CellListRec* n = grid->selection; n != nullptr; n = n->next) {
    Rect r;
    LWXlateCellRect(grid, origin, n->cell, &r);
    if (local.v >= r.top && local.v < r.bottom && local.h >= r.left && local.h < r.right) return grid->dragProc(grid, event);
  }
  return false;
}

// Index of the row (column) holding v: scanned from the scroll position,
// then (kLWExtendGrid) virtual ones of the default size below the last.
int32_t Locate(const int32_t* edges, int32_t count, int32_t from, int32_t v, bool extend, int32_t def) {
  for (int32_t i = from; i < count; ++i)
    if (edges[i] <= v && v <= edges[i + 1]) return i;
  if (!extend || v <= edges[count]) return -1;
  // With two rows ending at 40, def = 20 and v = 75, e goes from 60 to 80 and index from 2 to 3,
  // so the answer is 3. The loop needs a positive def to come to an end.
  int32_t e = edges[count] + def, index = count;
  while (v > e) {
    e += def;
    ++index;
  }
  return index;
}

bool InRect(Point p, const Rect& r) { return p.v >= r.top && p.v < r.bottom && p.h >= r.left && p.h < r.right; }

// The resize zones of the visible boundaries, in order from the first
// visible row (column): a band 2 pixels wide across the legend column for
// each row boundary, across the title row for each column boundary; none
// for fixed rows (columns) or without a legend column (title row). `first`
// receives the index of the first zone's boundary.
std::vector<Rect> ResizeZones(const LWRec* grid, bool rows, int32_t* first = nullptr) {
  std::vector<Rect> zones;
  const Rect& b = grid->bounds;
  const int32_t start = rows ? grid->visFirstRow : grid->visFirstCol;
  // Set before the early returns, so the caller has a defined index even when there are no zones.
  if (first) *first = start;
  if (rows && (grid->legendCols == 0 || (grid->options & kLWFixedRows))) return zones;
  if (!rows && (grid->titleRows == 0 || (grid->options & kLWFixedColumns))) return zones;
  const int32_t* edges = rows ? grid->rowEdges : grid->colEdges;
  const int32_t count = rows ? grid->rowCount : grid->colCount;
  const int32_t last = rows ? grid->visLastRow : grid->visLastCol;
  const int32_t band = rows ? grid->rowEdges[grid->titleRows] : grid->colEdges[grid->legendCols];
  const int32_t across = rows ? grid->colEdges[grid->legendCols] : grid->rowEdges[grid->titleRows];
  // Runs one past the last visible row or column, whose far edge can be dragged too.
  for (int32_t i = start; i <= last + 1 && i <= count; ++i) {
    // Taking off edges[start] removes the scroll offset, and the -1 lets the band straddle the
    // boundary. With b.top 0, a title band of 20, edges[start] = 20 and edges[i] = 40, the zone
    // covers y = 39 and 40.
    const int32_t along = (rows ? b.top : b.left) + band + edges[i] - edges[start] - 1;
    const int32_t side = (rows ? b.left : b.top) - 1;
    zones.push_back(rows ? Rect{static_cast<int16_t>(along), static_cast<int16_t>(side), static_cast<int16_t>(along + 2),
                                static_cast<int16_t>(side + across)}
                         : Rect{static_cast<int16_t>(side), static_cast<int16_t>(along), static_cast<int16_t>(side + across),
                                static_cast<int16_t>(along + 2)});
  }
  return zones;
}

// The boundary whose resize zone holds the local point: the index of the
// row (column) whose top (left) edge it is, or -1.
int32_t BoundaryAt(const LWRec* grid, Point local, bool rows) {
  int32_t first = 0;
  const std::vector<Rect> zones = ResizeZones(grid, rows, &first);
  for (size_t k = 0; k < zones.size(); ++k)
    if (InRect(local, zones[k])) return first + int32_t(k);
  return -1;
}

// Drags the row or column boundary under the point until the mouse goes
// up: the row above (column left of) it grows and shrinks within 19..49
// (6..399) pixels, the boundary stopping at a limit and following the mouse
// again as soon as it turns back. The top edge of the first row shown
// resizes the title row (the left edge of the first column shown, the legend
// column). The grid's change procedure hears of it at the end. Returns the
// boundary's cell ((i,0) rows, (0,i) columns), (-1,-1) when no boundary was
// under the point.
Point TrackResize(LWRec* grid, Point local, EventRef press) {
  if (grid->title == nullptr) return LWCell(-1, -1);
  // Rows are tried first; columns are only looked at when no row boundary is hit.
  bool rows = true;
  int32_t boundary = BoundaryAt(grid, local, true);
  if (boundary < 0) {
    rows = false;
    boundary = BoundaryAt(grid, local, false);
  }
  if (boundary < 0) return LWCell(-1, -1);
  const int32_t first = rows ? grid->visFirstRow : grid->visFirstCol;
  const int32_t headers = rows ? grid->titleRows : grid->legendCols;
  // When the grid is scrolled, the first shown row's top edge coincides with the bottom of the
  // title band. With one title row and row 8 shown first, boundary 8 becomes 1, so the title row
  // changes size and not row 7, which is out of sight.
  if (boundary == first && headers > 0) boundary = headers;  // the header band's own edge
  int32_t* edges = rows ? grid->rowEdges : grid->colEdges;
  const int32_t count = rows ? grid->rowCount : grid->colCount;
  const int32_t low = rows ? 19 : 6, high = rows ? 49 : 399;
  Point previous = {0, 0};
  GetEventParameter(press, kEventParamMouseLocation, typeQDPoint, nullptr, sizeof previous, nullptr, &previous);
  MouseTrackingResult result = kMouseTrackingMouseDragged;
  // Only the release ends the loop: a two-second timeout just goes round again, and movement
  // reported together with the release is still applied.
  while (result != kMouseTrackingMouseUp) {
    Point now = previous;
    if (TrackMouseLocationWithOptions(nullptr, 0, 2.0, &now, nullptr, &result) != noErr) break;
    const int32_t step = rows ? now.v - previous.v : now.h - previous.h;
    previous = now;
    // A step that would pass a limit is dropped whole, not shortened: a row of 47 pixels takes a
    // step of 2 and becomes 49, but a step of 3 leaves it at 47.
    const int32_t size = edges[boundary] - edges[boundary - 1] + step;
    if (step == 0 || size < low || size > high) continue;
    // Moving every later edge by the same amount keeps the sizes of the following rows or columns
    // and updates the total in edges[count].
    for (int32_t e = boundary; e <= count; ++e) edges[e] += step;
    // The edit rectangle, title rectangles and bar ranges all derive from the edges, so they are
    // brought up to date before the redraw.
    LWUpdateEditRect(grid);
    LWSetTitleRects(grid);
    LWSetScrollBars(grid);
    LWUpdate(grid);
  }
  // Called after every drag on a boundary, even one that changed no size.
  if (grid->changeProc != nullptr) grid->changeProc(grid);
  return rows ? LWCell(boundary, 0) : LWCell(0, boundary);
}

// The event carries a global position; taking off the corner of the content area gives window
// coordinates. Without a window the global position is returned.
Point LocalMouse(LWRec* grid, EventRef event) {
  Point where = {0, 0};
  GetEventParameter(event, kEventParamMouseLocation, typeQDPoint, nullptr, sizeof where, nullptr, &where);
  Rect content = {0, 0, 0, 0};
  if (grid->window != nullptr) GetWindowBounds(grid->window, kWindowContentRgn, &content);
  return Point{static_cast<int16_t>(where.v - content.top), static_cast<int16_t>(where.h - content.left)};
}

}  // namespace

void LWGetCellClick(LWRec* grid, Point local, Point* cell) {
  *cell = LWCell(-1, -1);
  if (grid == nullptr || grid->rowEdges == nullptr) return;
  int32_t row = -1, col = -1;
  if (grid->title != nullptr) {
    // The corner is tested first and gives cell (0,0) at any scroll position.
    if (InRect(local, grid->title->cornerRect)) {
      *cell = LWCell(0, 0);
      return;
    }
    // A hit in a header band fixes that index at 0, and only the other axis is searched below.
    if (grid->titleRows > 0 && InRect(local, grid->title->titleRect)) row = 0;
    if (grid->legendCols > 0 && InRect(local, grid->title->legendRect)) col = 0;
  }
  int32_t v = local.v - grid->bounds.top, h = local.h - grid->bounds.left;
  // Turns the point into an offset along the edges by adding what is scrolled away. With
  // rowEdges[1] = 20, one title row and scrollRow 5 at edge 100, a point 30 pixels below the top
  // becomes 110, which lies in row 5 if that row ends at 120.
  if (grid->scrollRow > grid->titleRows) v += grid->rowEdges[grid->scrollRow] - grid->rowEdges[grid->titleRows];
  if (grid->scrollCol > grid->legendCols) h += grid->colEdges[grid->scrollCol] - grid->colEdges[grid->legendCols];
  const bool extend = (grid->options & kLWExtendGrid) != 0;
  if (row < 0) row = Locate(grid->rowEdges, grid->rowCount, grid->scrollRow, v, extend, grid->defRowHeight);
  if (col < 0) col = Locate(grid->colEdges, grid->colCount, grid->scrollCol, h, extend, grid->defColWidth);
  *cell = LWCell(row, col);
}

// Adds the cell at the head without looking for an existing entry. Returns null when the cell
// doesn't exist, can't be selected or memory runs out; the list is then unchanged. The list owns
// its nodes.
CellListRec* LWPushCellListRec(LWRec* grid, Point cell) {
  LWCellData* data = grid != nullptr ? LWGetCellData(grid, cell) : nullptr;
  if (data == nullptr || (data->flags & kUnselectable)) return nullptr;
  CellListRec* node = new (std::nothrow) CellListRec{cell, grid->selection};
  if (node != nullptr) grid->selection = node;
  return node;
}

// Removes and frees the newest entry. On an empty list it returns false and leaves (-1,-1) in the
// cell, which makes it usable as a loop condition.
Boolean LWPopCellListRec(LWRec* grid, Point* cell) {
  *cell = LWCell(-1, -1);
  if (grid == nullptr || grid->selection == nullptr) return false;
  CellListRec* node = grid->selection;
  *cell = node->cell;
  grid->selection = node->next;
  delete node;
  return true;
}

// Drops the selection without committing, messaging or redrawing.
void LWDeselectAll(LWRec* grid) {
  if (grid == nullptr) return;
  Point cell;
  while (LWPopCellListRec(grid, &cell)) {}
  grid->currentCell = LWCell(-1, -1);
  // Sweeps the whole grid because in row mode the list holds one cell for a row while all the
  // cells of that row carry the flag.
  for (int32_t r = 0; r < grid->rowCount; ++r)
    for (int32_t c = 0; c < grid->colCount; ++c) grid->cells[r][c].flags &= ~kLWCellSelected;
}

// Works only on a cell that has an entry on the list, and leaves the redraw to the caller.
Boolean LWDeselectCell(LWRec* grid, Point cell) {
  if (grid == nullptr || !OnList(grid, cell)) return false;
  RemoveCellListRec(grid, cell);
  if (LWCellData* data = LWGetCellData(grid, cell)) data->flags &= ~kLWCellSelected;
  return true;
}

// Asks the cell, or each cell of its row in row mode, to accept its contents. False means a
// procedure refused, and most callers then stay where they are. A cell outside the grid counts as
// committed, so a grid without a current cell can still take a new selection.
Boolean LWCommitSelectedCell(LWRec* grid, Point cell, Boolean clear) {
  if (grid == nullptr || !LWIsValidCell(grid, cell)) return true;
  if (!RowMode(grid)) {
    LWCellData* data = LWGetCellData(grid, cell);
    if (data->cellProc != nullptr && data->refCon != nullptr && !SendMessage(grid, cell, nullptr, kLWCommit)) return false;
    if (clear) data->flags &= ~kLWCellSelected;
    // For a cell out of view the editing state stays on, so callers that want the entry finished
    // scroll the cell into view first.
    if (CellShown(grid, cell)) {
      // The end message goes out while kLWEditing is still set; the flag is cleared right after.
      if (grid->options & kLWEditing) SendMessage(grid, cell, nullptr, kLWEndEdit);
      grid->options &= ~kLWEditing;
      LWDraw(grid, cell);
    }
    return true;
  }
  // The row is asked completely before any flag changes, so a refusal in its last column leaves
  // the selection of the whole row intact.
  for (int32_t c = 0; c < grid->colCount; ++c) {
    LWCellData* data = LWGetCellData(grid, LWCell(cell.v, c));
    if (data->cellProc != nullptr && data->refCon != nullptr && !SendMessage(grid, LWCell(cell.v, c), nullptr, kLWCommit))
      return false;
  }
  for (int32_t c = 0; c < grid->colCount; ++c) {
    if (clear) grid->cells[cell.v][c].flags &= ~kLWCellSelected;
    LWDraw(grid, LWCell(cell.v, c));
  }
  return true;
}

// Highlights and activates, but doesn't put the cell on the selection list; callers push it
// themselves.
void LWActivateCell(LWRec* grid, Point cell) {
  if (grid == nullptr) return;
  HiliteCell(grid, cell, true);
  SendActivate(grid, cell);
}

Boolean LWSelectAndMakeCellVisible(LWRec* grid, Point cell) {
  if (grid == nullptr || !LWIsValidCell(grid, cell)) return false;
  // The commit comes first because it may be refused, and at that point nothing has been
  // deselected yet. The old cell's flag is cleared only if the target is a different cell.
  if (!LWCommitSelectedCell(grid, grid->currentCell, !SameCell(grid->currentCell, cell))) return false;
  DeselectOthers(grid, cell);
  HiliteCell(grid, cell, true);
  SendActivate(grid, cell);
  LWMakeCellVisibleScroll(grid, cell);
  LWPushCellListRec(grid, cell);
  grid->currentCell = cell;
  return true;
}

Boolean LWClick(LWRec* grid, EventRef event) {
  if (grid == nullptr) return false;
  const Point local = LocalMouse(grid, event);
  // A press on a row or column boundary drags it; dragging the last
  // boundary goes on as an ordinary click at the same point.
  if (LWIsValidCell(grid, TrackResize(grid, local, event))) return false;
  // These defaults stand when the event lacks a parameter, which makes it a plain single click.
  UInt32 modifiers = 0, clicks = 1;
  GetEventParameter(event, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr, &modifiers);
  GetEventParameter(event, kEventParamClickCount, typeUInt32, nullptr, sizeof clicks, nullptr, &clicks);
  Point cell;
  LWGetCellClick(grid, local, &cell);
  const bool extending = (modifiers & cmdKey) != 0;
  // Tried before the commit and the deselection, so that a press inside a multiple selection can
  // drag all of it instead of reducing it to one cell.
  if (!extending && TryDrag(grid, local, event)) return false;
  // Taken now because activating the clicked cell further down changes currentCell.
  const bool inCurrent = IsCurrentCell(grid, cell);
  if (!extending) {
    if (!LWCommitSelectedCell(grid, grid->currentCell, !inCurrent)) return false;
    DeselectOthers(grid, cell);
  }
  Boolean result = false;
  if (!inCurrent && !extending) {
    LWActivateCell(grid, cell);
    SendMessage(grid, cell, event, kLWClick);
  } else if (extending) {
    ToggleCell(grid, cell, event);
  } else if ((grid->options & kLWEditing) && !RowMode(grid) && LWIsValidCell(grid, cell)) {
    SendMessage(grid, cell, event, kLWEditClick);
  } else if (clicks >= 2) {
    if (grid->options & kLWEditOnSelect) {
      BeginEditCell(grid, cell);
    } else {
      // The commit above ended the cell's entry: the second click of a
      // double click takes it up again, as a single click does, so that
      // keys typed next reach it.
      SendActivate(grid, cell);
      SendMessage(grid, cell, event, kLWDoubleClick);
    }
    result = true;
  } else {
    SendActivate(grid, cell);
    SendMessage(grid, cell, event, kLWClick);
  }
  // DeselectOthers emptied the list, so the clicked cell goes back on it even if it was already
  // selected. With the command key ToggleCell has maintained the list itself.
  if (!extending) LWPushCellListRec(grid, cell);
  // The press may now lie in a selected cell: a drag starts from it.
  if (!extending && !result) TryDrag(grid, local, event);
  return result;
}

// Moves by one step and doesn't look beyond a cell that is disabled, locked or not activatable:
// there, at the border, or without a current cell, it commits in place and beeps.
void LWArrowKey(LWRec* grid, int32_t columnStep, int32_t rowStep) {
  if (grid == nullptr) return;
  const Point target = LWCell(grid->currentCell.v + rowStep, grid->currentCell.h + columnStep);
  LWCellData* data = LWIsValidCell(grid, grid->currentCell) ? LWGetCellData(grid, target) : nullptr;
  if (data != nullptr && !(data->flags & (kUnselectable | kLWCellNoActivate))) {
    LWCommitSelectedCell(grid, grid->currentCell, true);
    LWMakeCellVisibleScroll(grid, target);
    DeselectOthers(grid, target);
    MoveTo(grid, target);
    return;
  }
  LWCommitSelectedCell(grid, grid->currentCell, false);
  SysBeep(4);
}

Boolean LWKey(LWRec* grid, EventRef event) {
  if (grid == nullptr) return false;
  UInt32 code = 0;
  char character = 0;
  GetEventParameter(event, kEventParamKeyCode, typeUInt32, nullptr, sizeof code, nullptr, &code);
  GetEventParameter(event, kEventParamKeyMacCharCodes, typeChar, nullptr, sizeof character, nullptr, &character);
  // Character 3 is handled like code 76 whatever key code the event reports.
  if (character == 3) code = 76;
  const bool current = LWIsValidCell(grid, grid->currentCell);
  switch (code) {
    case 36:
    case 76: {
      Point target = grid->currentCell;
      if (current) {
        // Scrolling into view first matters because the commit ends editing only for a shown cell.
        LWMakeCellVisibleScroll(grid, grid->currentCell);
        if (!LWCommitSelectedCell(grid, grid->currentCell, true)) return true;
        DeselectOthers(grid, LWCell(-1, -1));
        const Point below = LWCell(grid->currentCell.v + 1, grid->currentCell.h);
        // In the last row the target stays the current cell, which has just been deselected, so
        // MoveTo below selects and pushes it again after the beep.
        if (LWIsValidCell(grid, below)) target = below;
        else SysBeep(4);
        LWMakeCellVisibleScroll(grid, target);
      }
      if (LWIsValidCell(grid, target)) MoveTo(grid, target);
      return true;
    }
    case 48:
    case 124: LWArrowKey(grid, 1, 0); return true;
    case 123: LWArrowKey(grid, -1, 0); return true;
    case 125: LWArrowKey(grid, 0, 1); return true;
    case 126: LWArrowKey(grid, 0, -1); return true;
    case 115: {
      // With a current cell the move stays in its row and goes to the first data column; without
      // one both axes return to the first data cell.
      Point target = LWCell(grid->titleRows, grid->legendCols);
      if (current) {
        target = LWCell(grid->currentCell.v, grid->legendCols);
        grid->scrollCol = grid->legendCols;
        DeselectOthers(grid, LWCell(-1, -1));
      } else {
        grid->scrollCol = grid->legendCols;
        grid->scrollRow = grid->titleRows;
      }
      // No bar is passed because the scroll position was set directly; LWScroll then derives the
      // visible range and both bars from it.
      LWScroll(grid, nullptr, 0);
      if (LWIsValidCell(grid, target)) MoveTo(grid, target);
      return true;
    }
    case 116:
      if (grid->vScroll != nullptr) LWHandleScroll(grid, grid->vScroll, kControlPageUpPart);
      return true;
    case 121:
      if (grid->vScroll != nullptr) LWHandleScroll(grid, grid->vScroll, kControlPageDownPart);
      return true;
    // These codes are used up without any effect, so they don't reach a cell that is being edited.
    case 114:
    case 117:
    case 119: return true;
    default:
      // Other keys count as handled only while a cell is being edited; otherwise false tells the
      // caller the grid did nothing with the event.
      if ((grid->options & kLWEditing) && current) {
        LWMakeCellVisibleScroll(grid, grid->currentCell);
        SendMessage(grid, grid->currentCell, event, kLWEditKey);
        return true;
      }
      return false;
  }
}

namespace {

// Reshapes the window's resize regions to the zones shown now; without
// `create` only regions the host made are reshaped.
void ShapeResizeRegions(LWRec* grid, SInt32 rowRegionID, SInt32 columnRegionID, bool create) {
  if (grid == nullptr || grid->window == nullptr) return;
  const struct {
    OSType tag;
    SInt32 id;
    bool rows;
  } kinds[] = {{kLWRowRegionTag, rowRegionID, true}, {kLWColumnRegionTag, columnRegionID, false}};
  for (const auto& kind : kinds) {
    MouseTrackingRef region = nullptr;
    UInt32 actual = 0;
    // The region is kept as a window property, so it is created once for each tag and found again
    // on later calls.
    if (GetWindowProperty(grid->window, 'OvPr', kind.tag, sizeof region, &actual, &region) != noErr || !region) {
      const Rect none = {0, 0, 0, 0};
      // Created with an empty rectangle, since the code below gives new and existing regions their
      // real shape in the same way.
      if (!create || CreateMouseTrackingRegion(grid->window, &none, kMouseTrackingOptionsLocalClip, {'OvPr', kind.id},
                                               nullptr, nullptr, &region) != noErr)
        continue;
      SetWindowProperty(grid->window, 'OvPr', kind.tag, sizeof region, &region);
    }
    // Fixed rows or columns yield no zones, which leaves the region with no rectangles.
    const std::vector<Rect> zones = ResizeZones(grid, kind.rows);
    OVSetMouseTrackingRegionRects(region, zones.data(), zones.size());
    SetMouseTrackingRegionEnabled(region, true);
  }
}

}  // namespace

void LWSetMouseTrackingRegions(LWRec* grid, SInt32 rowRegionID, SInt32 columnRegionID) {
  ShapeResizeRegions(grid, rowRegionID, columnRegionID, true);
}

// Runs at the end of each LWUpdate, so the regions follow scrolling and resizing. The zero IDs are
// never used, because IDs matter only at creation.
void LWRefreshMouseTrackingRegions(LWRec* grid) { ShapeResizeRegions(grid, 0, 0, false); }

// Tests rows before columns just as TrackResize does, so the shape agrees with the boundary a
// press at that point would drag.
int32_t LWCursorShapeAt(LWRec* grid, Point local) {
  if (grid == nullptr || grid->title == nullptr || grid->window == nullptr || !IsWindowVisible(grid->window)) return 0;
  if (BoundaryAt(grid, local, true) >= 0) return 2101;
  if (BoundaryAt(grid, local, false) >= 0) return 2100;
  return 0;
}
