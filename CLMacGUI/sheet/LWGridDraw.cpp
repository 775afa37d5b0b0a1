// Drawing of the LW grid: the visible cells through their procedures, the
// grid lines and the title separators, straight into the window's port.
#include <algorithm>
#include <string>

#include "CLMacGUI/sheet/LWGrid.h"
#include "platform/carbon/qd/QDThemeText.h"

namespace {

// Scope guard for drawing in the grid's window: the constructor notes the current port and its two
// colors, then switches to the window's port when there is one, and the destructor puts the noted
// values back on each way out of the scope.
class PortScope {
 public:
  explicit PortScope(const LWRec* grid) {
    GetPort(&saved_);
    GetForeColor(&fore_);
    GetBackColor(&back_);
    if (grid->window != nullptr) SetPort(GetWindowPort(grid->window));
  }
  ~PortScope() {
    RGBForeColor(&fore_);
    RGBBackColor(&back_);
    SetPort(saved_);
  }
  // A copy would run the restore a second time, so copying is ruled out.
  PortScope(const PortScope&) = delete;
  PortScope& operator=(const PortScope&) = delete;

 private:
  GrafPtr saved_ = nullptr;
  RGBColor fore_{}, back_{};
};

// Rectangles that don't meet come out with zero height or width instead of inverted: a bottom of
// 10 against a top of 20 gives top 20, bottom 20. Empty() then reports them.
Rect Intersect(const Rect& a, const Rect& b) {
  Rect r = {std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom), std::min(a.right, b.right)};
  if (r.bottom < r.top) r.bottom = r.top;
  if (r.right < r.left) r.right = r.left;
  return r;
}

bool Empty(const Rect& r) { return r.bottom <= r.top || r.right <= r.left; }

// The area a cell may paint in: titles and legends stay in their bands,
// data cells in the data area.
Rect CellClip(const LWRec* grid, Point cell) {
  Rect clip = grid->bounds;
  // colEdges and rowEdges hold running pixel offsets from the corner of the bounds, so the entry
  // at the header count is the size of the header band. With bounds.left 10 and colEdges[1] = 40,
  // one legend column ends at x = 50.
  const int16_t legend = static_cast<int16_t>(grid->bounds.left + grid->colEdges[grid->legendCols]);
  const int16_t title = static_cast<int16_t>(grid->bounds.top + grid->rowEdges[grid->titleRows]);
  if (cell.h >= grid->legendCols) clip.left = legend;
  else clip.right = std::min(clip.right, legend);
  if (cell.v >= grid->titleRows) clip.top = title;
  else clip.bottom = std::min(clip.bottom, title);
  return clip;
}

// Paints one cell if any of it lies in its band. The procedure gets the whole cell rectangle r,
// not the clipped one, so it can lay out a partly scrolled cell correctly; the clip only decides
// whether it is called. A cell without a procedure is erased within the clip.
void DrawOneCell(LWRec* grid, Point cell, uint32_t msg) {
  LWCellData* data = LWGetCellData(grid, cell);
  if (data == nullptr) return;
  Rect r;
  const Point origin = {grid->bounds.top, grid->bounds.left};
  LWXlateCellRect(grid, origin, cell, &r);
  const Rect clipped = Intersect(r, CellClip(grid, cell));
  if (Empty(clipped)) return;
  if (data->cellProc != nullptr) {
    data->cellProc(grid, cell, &r, data, nullptr, msg);
  } else {
    RGBBackColor(&grid->backColor);
    EraseRect(&clipped);
  }
}

void DrawLines(LWRec* grid) {
  const Rect& b = grid->bounds;
  RGBForeColor(&grid->gridColor);
  PenNormal();
  const int32_t titleH = grid->rowEdges[grid->titleRows];
  const int32_t legendW = grid->colEdges[grid->legendCols];
  // Pixels scrolled out of the data area. With a title band of 20 and rowEdges[scrollRow] = 100,
  // rowOff is 80, which puts the scroll row right under the band at b.top + 20.
  const int32_t rowOff = grid->rowEdges[grid->scrollRow] - titleH;
  const int32_t colOff = grid->colEdges[grid->scrollCol] - legendW;
  int16_t right = b.right, bottom = b.bottom;
  // Lines end with the last cell when the grid is smaller than its bounds.
  right = static_cast<int16_t>(std::min<int32_t>(right, b.left + grid->colEdges[grid->colCount] - colOff));
  bottom = static_cast<int16_t>(std::min<int32_t>(bottom, b.top + grid->rowEdges[grid->rowCount] - rowOff));
  if (grid->options & kLWGridLines) {
    // The line at edge r is the bottom line of row r - 1, so the loop runs one past the last
    // visible row to close it.
    for (int32_t r = grid->scrollRow; r <= grid->visLastRow + 1 && r <= grid->rowCount; ++r) {
      const int32_t y = b.top + grid->rowEdges[r] - rowOff - 1;
      // The line at the scroll row's own top edge falls on the last pixel of the title band and is
      // skipped here; it belongs to the separator painted below.
      if (y < b.top + titleH || y >= b.bottom) continue;
      MoveTo(b.left, static_cast<int16_t>(y));
      LineTo(static_cast<int16_t>(right - 1), static_cast<int16_t>(y));
    }
    for (int32_t c = grid->scrollCol; c <= grid->visLastCol + 1 && c <= grid->colCount; ++c) {
      const int32_t x = b.left + grid->colEdges[c] - colOff - 1;
      if (x < b.left + legendW || x >= b.right) continue;
      MoveTo(static_cast<int16_t>(x), b.top);
      LineTo(static_cast<int16_t>(x), static_cast<int16_t>(bottom - 1));
    }
  }
  // The separators come after the grid lines so that they cover them where the two cross. Each
  // takes the last two pixels of its header band.
  if (grid->title != nullptr) {
    RGBForeColor(&grid->title->titleColor);
    if (grid->titleRows > 0) {
      const Rect line = {static_cast<int16_t>(b.top + titleH - 2), b.left, static_cast<int16_t>(b.top + titleH), right};
      PaintRect(&line);
    }
    if (grid->legendCols > 0) {
      const Rect line = {b.top, static_cast<int16_t>(b.left + legendW - 2), bottom, static_cast<int16_t>(b.left + legendW)};
      PaintRect(&line);
    }
  }
}

// Header rows and columns count as shown at every scroll position. The test relies on the range
// that was last stored in the grid, so it is only as fresh as the last scroll or update.
bool CellVisible(const LWRec* grid, Point cell) {
  const bool rowShown = cell.v < grid->titleRows || (cell.v >= grid->visFirstRow && cell.v <= grid->visLastRow);
  const bool colShown = cell.h < grid->legendCols || (cell.h >= grid->visFirstCol && cell.h <= grid->visLastCol);
  return rowShown && colShown;
}

}  // namespace

// Full repaint. While drawing is switched off it returns before storing the visible range, so
// nothing in the grid changes.
void LWUpdate(LWRec* grid) {
  if (grid == nullptr || grid->window == nullptr || !(grid->options & kLWDrawing)) return;
  PortScope port(grid);
  LWVisibleRange vis;
  LWGetVisibleCells(grid, &vis);
  // Stored before any painting because DrawLines and the resize regions refreshed at the end read
  // the range from the grid, not from vis.
  grid->visFirstRow = vis.firstRow;
  grid->visFirstCol = vis.firstCol;
  grid->visLastRow = vis.lastRow;
  grid->visLastCol = vis.lastCol;
  LWSetPortTInfo(&grid->tinfo);
  RGBBackColor(&grid->backColor);
  EraseRect(&grid->bounds);
  auto drawRow = [&](int32_t r) {
    for (int32_t c = 0; c < grid->legendCols; ++c) DrawOneCell(grid, LWCell(r, c), kLWDraw);
    for (int32_t c = vis.firstCol; c <= vis.lastCol; ++c) DrawOneCell(grid, LWCell(r, c), kLWDraw);
  };
  for (int32_t r = 0; r < grid->titleRows; ++r) drawRow(r);
  for (int32_t r = vis.firstRow; r <= vis.lastRow; ++r) drawRow(r);
  // Lines go on top of the finished cells; drawn earlier, they would be covered by the cells' own
  // painting.
  DrawLines(grid);
  LWRefreshMouseTrackingRegions(grid);
}

// Repaints a single cell that is on screen, leaving the grid lines and separators to LWUpdate.
void LWDraw(LWRec* grid, Point cell) {
  if (grid == nullptr || grid->window == nullptr || !(grid->options & kLWDrawing) || !LWIsValidCell(grid, cell)) return;
  if (!CellVisible(grid, cell)) return;
  PortScope port(grid);
  LWSetPortTInfo(&grid->tinfo);
  DrawOneCell(grid, cell, kLWDraw);
}

// The bars change state even when the grid can't draw, since LWUpdate makes its own checks for
// window and drawing mode.
void LWActivate(LWRec* grid, Boolean active) {
  if (grid == nullptr) return;
  for (ControlRef bar : {grid->hScroll, grid->vScroll}) {
    if (bar == nullptr) continue;
    if (active) ActivateControl(bar);
    else DeactivateControl(bar);
  }
  LWUpdate(grid);
}
