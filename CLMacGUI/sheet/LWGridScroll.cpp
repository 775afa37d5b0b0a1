// Scrolling of the LW grid: the scroll bars work in pixels along the row
// and column edges, the grid's position is a whole row and column.
#include <algorithm>

#include "CLMacGUI/sheet/LWGrid.h"

namespace {

// One axis of the grid as the scroll code sees it.
struct Axis {
  // Holds count + 1 running offsets: item i spans edges[i] to edges[i + 1], and edges[count] is
  // the full length, headers included.
  int32_t* edges;
  int32_t count;
  int32_t first;      // the title-row or legend-column count
  // Points into the grid, so writing through it moves the grid itself.
  int32_t* scroll;    // scroll row or column
  // The visible indexes are copies, so StoreVisible has to run before AxisOf when they matter.
  int32_t visFirst;
  int32_t visLast;
  int32_t view;       // pixels of data shown
};

// Any bar other than hScroll is taken as the vertical one; LWHandleScroll checks for that before
// calling.
Axis AxisOf(LWRec* grid, ControlRef bar) {
  const bool horizontal = bar == grid->hScroll;
  Axis a{};
  if (horizontal) {
    a = Axis{grid->colEdges, grid->colCount, grid->legendCols, &grid->scrollCol, grid->visFirstCol, grid->visLastCol,
             (grid->bounds.right - grid->bounds.left) - grid->colEdges[grid->legendCols]};
  } else {
    a = Axis{grid->rowEdges, grid->rowCount, grid->titleRows, &grid->scrollRow, grid->visFirstRow, grid->visLastRow,
             (grid->bounds.bottom - grid->bounds.top) - grid->rowEdges[grid->titleRows]};
  }
  return a;
}

void StoreVisible(LWRec* grid) {
  LWVisibleRange vis;
  LWGetVisibleCells(grid, &vis);
  grid->visFirstRow = vis.firstRow;
  grid->visFirstCol = vis.firstCol;
  grid->visLastRow = vis.lastRow;
  grid->visLastCol = vis.lastCol;
}

void SetBarRange(LWRec* grid, ControlRef bar) {
  if (bar == nullptr) return;
  Axis a = AxisOf(grid, bar);
  if (a.edges == nullptr) return;
  // Bar values are edge offsets, headers included, so the range starts at the header size and not
  // at 0.
  const int32_t minimum = a.edges[a.first];
  const int32_t total = a.edges[a.count];
  const int32_t view = a.view;
  SetControl32BitMinimum(bar, minimum);
  SetControlViewSize(bar, view);
  int32_t maximum = 0;
  if (total - view > 0) {
    // The end position lands on a boundary, so the last page is full.
    maximum = total - view;
    // Takes the first edge at or past total - view. With edges 20 apart, a total of 200 and a view
    // of 90, the target is 110 and the maximum 120; from there the last 80 pixels fit completely.
    for (int32_t i = a.first; i < a.count; ++i) {
      if (a.edges[i] >= total - view) {
        maximum = a.edges[i];
        break;
      }
    }
  } else if (*a.scroll > a.first) {
    // Everything fits but the grid is still scrolled: the maximum stays at the current position so
    // that the user can scroll back.
    maximum = a.edges[*a.scroll];
  }
  SetControl32BitMaximum(bar, std::max(maximum, minimum));
  // Must follow the new maximum, against which the value is limited.
  LWSetScrollValue(grid, bar);
}

}  // namespace

// The edge arrays are checked here because AxisOf reads them straight away.
void LWSetScrollBars(LWRec* grid) {
  if (grid == nullptr || grid->rowEdges == nullptr || grid->colEdges == nullptr) return;
  SetBarRange(grid, grid->hScroll);
  SetBarRange(grid, grid->vScroll);
}

void LWSetScrollValue(LWRec* grid, ControlRef bar) {
  if (grid == nullptr || bar == nullptr) return;
  Axis a = AxisOf(grid, bar);
  SetControl32BitValue(bar, std::min(a.edges[*a.scroll], GetControl32BitMaximum(bar)));
}

// Without a valid current cell the previous edit rectangle is left as it was.
void LWUpdateEditRect(LWRec* grid) {
  if (grid == nullptr || !LWIsValidCell(grid, grid->currentCell)) return;
  const Point origin = {grid->bounds.top, grid->bounds.left};
  LWXlateCellRect(grid, origin, grid->currentCell, &grid->editRect);
}

// Brings the display in line with a scroll position that the caller has already stored; it doesn't
// change scrollRow or scrollCol itself.
void LWScroll(LWRec* grid, ControlRef bar, int32_t value) {
  if (grid == nullptr) return;
  StoreVisible(grid);
  LWSetScrollBars(grid);
  // Comes after LWSetScrollBars, which sets the value from the scroll position and would overwrite
  // this one.
  if (bar != nullptr) SetControl32BitValue(bar, value);
  LWUpdateEditRect(grid);
  LWUpdate(grid);
}

void LWHandleScroll(LWRec* grid, ControlRef bar, ControlPartCode part) {
  if (grid == nullptr || bar == nullptr || (bar != grid->hScroll && bar != grid->vScroll)) return;
  StoreVisible(grid);
  Axis a = AxisOf(grid, bar);
  const int32_t c = a.first;
  const int32_t index = std::max(a.visFirst, c);
  const int32_t e = a.edges[index];
  const int32_t last = a.visLast;
  int32_t to = index;
  switch (part) {
    case kControlUpButtonPart:
      if (index > c) to = index - 1;
      break;
    case kControlDownButtonPart:
      // Stops once the first visible edge has reached the bar's maximum, where the last page is
      // showing.
      if (e < GetControl32BitMaximum(bar) && index + 1 < a.count) to = index + 1;
      break;
    case kControlPageUpPart: {
      // Goes back to the earliest index whose edge lies past e - view, so that everything up to
      // the old first row fits. With edges 20 apart, e = 120 and a view of 90, p is 30 and the new
      // first edge is 40.
      const int32_t p = e - a.view;
      if (p <= GetControl32BitMinimum(bar)) {
        to = c;
      } else {
        int32_t j = index - 1;
        while (j > c && a.edges[j] > p) --j;
        to = j + 1;
      }
      break;
    }
    case kControlPageDownPart: {
      const int32_t h = a.edges[last];
      const int32_t total = a.edges[a.count];
      // The room left for the last visible row. At 0 that row starts right at the end of the view,
      // so the page begins one row earlier to avoid skipping anything.
      const int32_t m = a.view - (h - e);
      // True if at least as much remains from the last visible row on as the page moves over. With
      // e = 20, h = 100 and a total of 200 the result is 20, so the last visible row becomes the
      // first. Otherwise the search below finds the final page.
      if (total - 2 * h + e >= 0) {
        to = std::max(m == 0 ? last - 1 : last, c);
      } else {
        int32_t j = a.count - 1;
        while (j > c && a.edges[j] > total - a.view) --j;
        to = m == 0 ? j : j + 1;
      }
      to = std::max(std::min(to, a.count - 1), c);
      break;
    }
    case kControlIndicatorPart: {
      const int32_t v = GetControl32BitValue(bar);
      // Dragging forward picks the last edge at or before the value, dragging back the first edge
      // at or after it. With edges 20 apart, going from 40 to 75 lands on 60, and from 80 to 50
      // also on 60.
      if (v > e) {
        while (to + 1 < a.count && a.edges[to + 1] <= v) ++to;
      } else if (v < e && to > c && a.edges[to - 1] >= v) {
        while (to > c && a.edges[to - 1] >= v) --to;
      }
      break;
    }
    default:
      return;
  }
  // Both must match before stopping: if the stored scroll index differs from the first visible
  // one, it still has to be corrected.
  if (to == *a.scroll && to == index) {
    if (part == kControlIndicatorPart) LWSetScrollValue(grid, bar);  // snap back to the boundary
    return;
  }
  *a.scroll = to;
  LWScroll(grid, bar, std::min(a.edges[to], GetControl32BitMaximum(bar)));
}

// The bar carries its grid as a control property; a bar without it is ignored.
void LWScrollActionProc(ControlRef bar, ControlPartCode part) {
  LWRec* grid = nullptr;
  if (bar == nullptr || GetControlProperty(bar, 'OvPr', 'LwPt', sizeof grid, nullptr, &grid) != noErr) return;
  LWHandleScroll(grid, bar, part);
}

void LWMouseWheel(ControlRef bar, int32_t delta) {
  LWRec* grid = nullptr;
  if (bar == nullptr || delta == 0 || !IsControlActive(bar) ||
      GetControlProperty(bar, 'OvPr', 'LwPt', sizeof grid, nullptr, &grid) != noErr)
    return;
  // Only the sign of delta counts: each call moves one row or column, however large the value.
  LWHandleScroll(grid, bar, delta > 0 ? kControlUpButtonPart : kControlDownButtonPart);
}

void LWMakeCellVisibleScroll(LWRec* grid, Point cell) {
  if (grid == nullptr || !LWIsValidCell(grid, cell)) return;
  StoreVisible(grid);
  int32_t row = cell.v, col = cell.h;
  // A header cell scrolls its line into view along the other axis only;
  // a grid without data cells on an axis (a sheet of no columns) has its
  // first shown index past its last cell there.
  if (grid->legendCols > 0 && col == 0) col = std::min(grid->scrollCol, grid->colCount - 1);
  if (grid->titleRows > 0 && row == 0) row = std::min(grid->scrollRow, grid->rowCount - 1);
  const int32_t viewW = (grid->bounds.right - grid->bounds.left) - grid->colEdges[grid->legendCols];
  const int32_t viewH = (grid->bounds.bottom - grid->bounds.top) - grid->rowEdges[grid->titleRows];
  const int32_t cellW = grid->colEdges[col + 1] - grid->colEdges[col];
  const int32_t cellH = grid->rowEdges[row + 1] - grid->rowEdges[row];
  const bool inRange = row >= grid->visFirstRow && row <= grid->visLastRow && col >= grid->visFirstCol &&
                       col <= grid->visLastCol;
  if (inRange) {
    // A cell larger than the view can never fit, so once it is in the visible range the grid stays
    // put.
    if (cellW > viewW || cellH > viewH) return;
    Rect r;
    const Point origin = {grid->bounds.top, grid->bounds.left};
    LWXlateCellRect(grid, origin, LWCell(row, col), &r);
    const Rect& b = grid->bounds;
    if (r.left >= b.left + grid->colEdges[grid->legendCols] && r.right <= b.right &&
        r.top >= b.top + grid->rowEdges[grid->titleRows] && r.bottom <= b.bottom)
      return;
  }
  // One axis: the first visible index moves until the cell's far edge fits.
  auto adjust = [](const int32_t* edges, int32_t count, int32_t index, int32_t first, int32_t view, int32_t size,
                   int32_t* scroll) {
    // A cell before the visible range, or too large for the view, goes to the front.
    if (index < first || size > view) {
      *scroll = index;
      return;
    }
    // Pixels by which the far edge sticks out. With edges 20 apart, scroll at 20, a view of 90 and
    // a cell ending at 160 it is 50, so three rows scroll off and the view starts at 80. Zero or
    // less means no movement on this axis.
    const int32_t overshoot = edges[index + 1] - edges[*scroll] - view;
    int32_t sum = 0;
    while (overshoot > 0 && sum < overshoot && *scroll < count - 1) {
      sum += edges[*scroll + 1] - edges[*scroll];
      ++*scroll;
    }
  };
  adjust(grid->colEdges, grid->colCount, col, grid->visFirstCol, viewW, cellW, &grid->scrollCol);
  adjust(grid->rowEdges, grid->rowCount, row, grid->visFirstRow, viewH, cellH, &grid->scrollRow);
  // Header cells past index 0 aren't redirected above and may have put the scroll index inside the
  // header band; data starts after it.
  grid->scrollCol = std::max(grid->scrollCol, grid->legendCols);
  grid->scrollRow = std::max(grid->scrollRow, grid->titleRows);
  StoreVisible(grid);
  LWSetScrollBars(grid);
  LWUpdateEditRect(grid);
  LWSetDrawingMode(grid, true);
}

// The bounds exclude the bars, which lie just outside, below and to the right. LWUpdate isn't
// called here.
void LWResize(LWRec* grid, const Rect* bounds) {
  if (grid == nullptr || bounds == nullptr) return;
  grid->bounds = *bounds;
  const int16_t thick = static_cast<int16_t>(grid->scrollBarThickness);
  if (grid->hScroll != nullptr) {
    const Rect r = {bounds->bottom, bounds->left, static_cast<int16_t>(bounds->bottom + thick), bounds->right};
    SetControlBounds(grid->hScroll, &r);
  }
  if (grid->vScroll != nullptr) {
    const Rect r = {bounds->top, bounds->right, bounds->bottom, static_cast<int16_t>(bounds->right + thick)};
    SetControlBounds(grid->vScroll, &r);
  }
  // Needs the new bounds in place, because the visible range depends on them.
  StoreVisible(grid);
  LWSetTitleRects(grid);
  LWSetScrollBars(grid);
  LWUpdateEditRect(grid);
}
