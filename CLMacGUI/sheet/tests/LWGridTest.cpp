/*
 * Builds a grid in a real window, changes it through its functions and compares its record with
 * sizes worked out by hand. The fixture owns one window and one grid; Make fills the grid and
 * TearDown disposes of it before the window. Positions come from two cumulative arrays, rowEdges
 * and colEdges, where entry i is the start of row or column i and the entry after the last is the
 * total size. Title row and legend column count as row 0 and column 0, so data starts at index 1
 * when they are present. The drag tests script the mouse first and then deliver the press.
 */
#include "CLMacGUI/sheet/LWGrid.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/carbon/events/OVEventHarness.h"

namespace {

// A document window and a spreadsheet-style grid (title row, legend column)
// of `rows` data rows and `cols` data columns, cells 20 high and 60 wide.
class GridFixture : public ::testing::Test {
 protected:
  // Rect fields run top, left, bottom, right, so the window is 400 high and 600 wide.
  void SetUp() override {
    Rect wb = {40, 40, 440, 640};
    ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &wb, &window_), noErr);
  }
  // The grid goes first because it was created in the window. A test that disposes of its grid
  // itself must reset grid_ to null, or the same grid would be disposed of twice.
  void TearDown() override {
    LWDispose(grid_);
    DisposeWindow(window_);
  }
  // Replaces grid_ without disposing of an earlier grid, so a second call in one test needs an
  // LWDispose in between. The row count goes into the high 16 bits and the column count into the
  // low 16: 10 rows and 4 columns give 0xA0004. Title row and legend column come on top of these
  // counts.
  LWRec* Make(int32_t rows, int32_t cols, uint32_t options = kLWTitleRow | kLWLegendColumn | kLWGridLines,
              bool bars = true) {
    const Rect bounds = {0, 0, 200, 300};
    const TInfo geneva = {3, 9, 0, 0};
    grid_ = LWNew(window_, &bounds, nullptr, options, (rows << 16) | cols, Point{20, 60}, &geneva, bars, bars, 15,
                  nullptr, nullptr);
    return grid_;
  }
  WindowRef window_ = nullptr;
  LWRec* grid_ = nullptr;
};

// Sizes are not read from a field but are the difference of neighbouring edges, which is why r + 1
// must be a valid index; it is for the last row, as the array has one more entry than there are
// rows.
int32_t RowHeight(const LWRec* g, int r) { return g->rowEdges[r + 1] - g->rowEdges[r]; }
int32_t ColWidth(const LWRec* g, int c) { return g->colEdges[c + 1] - g->colEdges[c]; }

// Ten data rows and four data columns become 11 and 5 with title and legend, so the last edges are
// 11 * 20 = 220 and 5 * 60 = 300. The scroll position starts at 1, the first row and column that
// can scroll.
TEST_F(GridFixture, NewAddsTitleRowAndLegendColumn) {
  LWRec* g = Make(10, 4);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->rowCount, 11);
  EXPECT_EQ(g->colCount, 5);
  EXPECT_EQ(g->scrollRow, 1);
  EXPECT_EQ(g->scrollCol, 1);
  EXPECT_EQ(g->rowEdges[11], 220);
  EXPECT_EQ(g->colEdges[5], 300);
  EXPECT_EQ(g->currentCell.v, -1);
  EXPECT_EQ(g->options & kLWDrawing, 0u);
  ASSERT_NE(g->title, nullptr);
  // Legend 60 wide, title 20 high, with their 2-pixel overlaps.
  EXPECT_EQ(g->title->legendRect.right, 60);
  EXPECT_EQ(g->title->legendRect.top, 18);
  EXPECT_EQ(g->title->titleRect.left, 58);
  EXPECT_EQ(g->title->titleRect.bottom, 20);
  EXPECT_EQ(g->title->cornerRect.right, 58);
  EXPECT_EQ(g->title->cornerRect.bottom, 18);
  EXPECT_EQ(g->title->titlePen.pnSize.h, 2);
  ASSERT_NE(g->editor, nullptr);
  EXPECT_TRUE((*g->editor)->autoView);
  EXPECT_EQ((*g->editor)->viewRect.top, -50);
  ASSERT_NE(g->vScroll, nullptr);
  LWRec* back = nullptr;
  UInt32 got = 0;
  // The scroll bar carries the grid's address as a control property, so code that is handed only
  // the control can find its grid.
  ASSERT_EQ(GetControlProperty(g->vScroll, 'OvPr', 'LwPt', sizeof back, &got, &back), noErr);
  EXPECT_EQ(back, g);
  LWCellData* corner = LWGetCellData(g, LWCell(0, 0));
  ASSERT_NE(corner, nullptr);
  EXPECT_EQ(corner->kind, static_cast<OSType>('null'));
  EXPECT_EQ(corner->cellProc, &LWTextCellProc);
}

// No rows means no grid at all, while no columns are rounded up to one, here without a legend
// column.
TEST_F(GridFixture, ZeroRowsGivesNoGridAndZeroColumnsOneColumn) {
  EXPECT_EQ(Make(0, 4, kLWRowSelect), nullptr);
  grid_ = nullptr;
  LWRec* g = Make(3, 0, kLWRowSelect, false);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->colCount, 1);
  EXPECT_EQ(ColWidth(g, 0), 60);
  EXPECT_EQ(g->title, nullptr);
  EXPECT_EQ(g->scrollRow, 0);
}

// Two rows go in at a time, and both must carry the given cell data. A position outside the grid,
// on either side, appends: with five rows the new ones become 5 and 6, while after row 0 they
// become 1 and 2.
TEST_F(GridFixture, AddRowPlacesRowsByAfter) {
  struct Case {
    const char* name;
    int32_t after;
    int32_t insertedAt;
  } cases[] = {{"before the start appends", -1, 5}, {"past the end appends", 99, 5}, {"after row 0", 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LWRec* g = Make(5, 2, kLWRowSelect, false);
    ASSERT_NE(g, nullptr);
    LWAdjustRowHeight(g, LWCell(0, 0), 30);  // row 0 keeps its height wherever rows go
    LWCellData mark = {nullptr, 0, 'mark', nullptr};
    EXPECT_EQ(LWAddRow(g, 2, c.after, &mark), 2);
    EXPECT_EQ(g->rowCount, 7);
    EXPECT_EQ(LWGetCellData(g, LWCell(c.insertedAt, 1))->kind, static_cast<OSType>('mark'));
    EXPECT_EQ(LWGetCellData(g, LWCell(c.insertedAt + 1, 0))->kind, static_cast<OSType>('mark'));
    EXPECT_EQ(RowHeight(g, 0), 30);
    // One row of 30 and six of 20 make 150, wherever the new rows went.
    EXPECT_EQ(g->rowEdges[7], 30 + 6 * 20);
    EXPECT_EQ(LWAddRow(g, 0, 0, nullptr), 0);
    // Each case starts with a new grid; clearing the pointer keeps TearDown from disposing of the
    // last one again.
    LWDispose(g);
    grid_ = nullptr;
  }
}

// Deleting three rows from row 4 of five finds only one, and the return value is the number really
// deleted. A start outside the grid or a count of zero deletes nothing and returns 0.
TEST_F(GridFixture, DeleteRowsClampsCountAndClearsSelection) {
  LWRec* g = Make(5, 2, kLWRowSelect, false);
  ASSERT_NE(g, nullptr);
  LWAdjustRowHeight(g, LWCell(4, 0), 40);
  // A selection is recorded twice, as a flag in the cell and as an entry in the list, so both are
  // set here. The deletion must clear both, even though row 1 itself stays.
  g->cells[1][0].flags |= kLWCellSelected;
  g->selection = new CellListRec{LWCell(1, 0), nullptr};
  EXPECT_EQ(LWDelRow(g, 3, 4), 1);
  EXPECT_EQ(g->rowCount, 4);
  EXPECT_EQ(g->selection, nullptr);
  EXPECT_EQ(g->cells[1][0].flags & kLWCellSelected, 0u);
  EXPECT_EQ(g->rowEdges[4], 80);
  // Rows after the deleted ones keep their heights.
  LWAdjustRowHeight(g, LWCell(3, 0), 45);
  // Row 3, 45 high, moves up to index 2 and must bring its height along.
  EXPECT_EQ(LWDelRow(g, 1, 1), 1);
  EXPECT_EQ(RowHeight(g, 2), 45);
  EXPECT_EQ(LWDelRow(g, 1, -1), 0);
  EXPECT_EQ(LWDelRow(g, 1, 3), 0);
  EXPECT_EQ(LWDelRow(g, 0, 0), 0);
}

// Widths start as 60, 60, 90, 120. Inserting after column 1 gives 60, 60, 60, 90, 120, so the new
// column takes the default width and the others shift with theirs. Deleting nine columns from
// column 3 removes the two that exist and leaves 3 * 60 = 180.
TEST_F(GridFixture, ColumnsInsertDeleteAndKeepWidths) {
  LWRec* g = Make(2, 4, kLWRowSelect, false);
  ASSERT_NE(g, nullptr);
  LWAdjustColWidth(g, LWCell(0, 2), 90);
  LWAdjustColWidth(g, LWCell(0, 3), 120);
  LWCellData mark = {nullptr, 0, 'mark', nullptr};
  EXPECT_EQ(LWAddCol(g, 1, 1, &mark), 1);  // new column 2
  EXPECT_EQ(g->colCount, 5);
  EXPECT_EQ(LWGetCellData(g, LWCell(1, 2))->kind, static_cast<OSType>('mark'));
  EXPECT_EQ(ColWidth(g, 2), 60);
  EXPECT_EQ(ColWidth(g, 3), 90);
  EXPECT_EQ(ColWidth(g, 4), 120);
  EXPECT_EQ(LWDelCol(g, 9, 3), 2);
  EXPECT_EQ(g->colCount, 3);
  EXPECT_EQ(g->colEdges[3], 180);
  // Every row deleted, then columns added: one fresh row of count columns.
  EXPECT_EQ(LWDelRow(g, 2, 0), 2);
  // With no rows left there is nothing to widen, so the old three columns are not kept and the
  // count starts again at two.
  EXPECT_EQ(LWAddCol(g, 2, 0, nullptr), 2);
  EXPECT_EQ(g->rowCount, 1);
  EXPECT_EQ(g->colCount, 2);
  EXPECT_EQ(g->colEdges[2], 120);
}

// A size outside the limits is refused rather than clamped: 18 and 50 leave the height at 20, not
// at 19 or 49. The refused heights come first in the table so that 20 is still the height they
// leave behind.
TEST_F(GridFixture, WidthAndHeightLimits) {
  LWRec* g = Make(3, 2);
  ASSERT_NE(g, nullptr);
  struct Case {
    int32_t height;
    int32_t expected;
  } heights[] = {{18, 20}, {50, 20}, {19, 19}, {49, 49}};
  for (const Case& c : heights) {
    LWAdjustRowHeight(g, LWCell(1, 0), c.height);
    EXPECT_EQ(RowHeight(g, 1), c.expected) << c.height;
  }
  // Columns need at least 6 pixels, and a width of 5000 shows that the upper limit of the rows has
  // no counterpart at that size.
  LWAdjustColWidth(g, LWCell(0, 1), 5);
  EXPECT_EQ(ColWidth(g, 1), 60);
  LWAdjustColWidth(g, LWCell(0, 1), 6);
  EXPECT_EQ(ColWidth(g, 1), 6);
  LWAdjustColWidth(g, LWCell(0, 1), 5000);
  EXPECT_EQ(ColWidth(g, 1), 5000);
  LWAdjustColWidth(g, LWCell(0, 99), 80);  // ignored
  EXPECT_EQ(g->colCount, 3);
}

// Reading outside the grid yields null and writing there has no effect. The indices just past the
// end, colCount and rowCount, are tried along with negative ones.
TEST_F(GridFixture, CellAccessIgnoresInvalidCells) {
  LWRec* g = Make(3, 2);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(LWGetCellData(g, LWCell(-1, -1)), nullptr);
  EXPECT_EQ(LWGetCellData(g, LWCell(0, g->colCount)), nullptr);
  EXPECT_EQ(LWGetCellData(g, LWCell(g->rowCount, 0)), nullptr);
  int value = 7;
  LWSetCellRefCon(g, LWCell(2, 1), &value);
  EXPECT_EQ(LWGetCellRefCon(g, LWCell(2, 1)), &value);
  LWSetCellRefCon(g, LWCell(9, 9), &value);
  EXPECT_EQ(LWGetCellRefCon(g, LWCell(9, 9)), nullptr);
}

TEST_F(GridFixture, ScrolledRectanglesAndVisibleRange) {
  LWRec* g = Make(30, 8);
  ASSERT_NE(g, nullptr);
  const Point origin = {0, 0};
  Rect title, first;
  LWXlateCellRect(g, origin, LWCell(0, 1), &title);
  LWXlateCellRect(g, origin, LWCell(1, 1), &first);
  EXPECT_EQ(first.top, 20);
  LWVisibleRange vis;
  LWGetVisibleCells(g, &vis);
  // 200 pixels of data: rows 1..10 end at 220 > 200, so row 10 is the last.
  EXPECT_EQ(vis.firstRow, 1);
  EXPECT_EQ(vis.lastRow, 10);
  // The same rule across: column 4 ends at exactly 300, so column 5 is the first to end past the
  // right edge.
  EXPECT_EQ(vis.lastCol, 5);
  // Set directly, so only the geometry functions are tested and nothing is redrawn. Row 4 takes
  // the place under the title at 20, row 1 moves up by 60 to end at -20, and the title row does
  // not move.
  g->scrollRow = 4;  // scrolled down three rows
  Rect titleAfter, firstAfter, fourth;
  LWXlateCellRect(g, origin, LWCell(0, 1), &titleAfter);
  LWXlateCellRect(g, origin, LWCell(1, 1), &firstAfter);
  LWXlateCellRect(g, origin, LWCell(4, 1), &fourth);
  EXPECT_EQ(titleAfter.top, title.top);
  EXPECT_EQ(titleAfter.bottom, title.bottom);
  EXPECT_LT(firstAfter.bottom, 20);
  EXPECT_EQ(fourth.top, 20);
  LWGetVisibleCells(g, &vis);
  EXPECT_EQ(vis.firstRow, 4);
  EXPECT_EQ(vis.lastRow, 13);
}

// A sheet of molecules with no columns yet: bringing a row's legend cell
// into view scrolls the rows and reads no column past the legend.
TEST_F(GridFixture, ALegendCellOfASheetWithoutColumnsScrollsItsRowIntoView) {
  // With a legend column, zero data columns stay zero, unlike the grid without a legend, which
  // gets one.
  LWRec* g = Make(30, 0);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->colCount, g->legendCols) << "only the legend column";
  LWMakeCellVisibleScroll(g, LWCell(25, 0));
  LWVisibleRange vis;
  LWGetVisibleCells(g, &vis);
  EXPECT_LE(vis.firstRow, 25);
  EXPECT_GE(vis.lastRow, 25);
  // The scroll column equals colCount here, so it names no existing column; code that uses it as
  // an index has to check first.
  EXPECT_EQ(g->scrollCol, g->legendCols);
}

// Regression: positions past about 1,490 rows overflowed 16-bit sums.
TEST_F(GridFixture, LongSheetsKeepExactGeometry) {
  // Edges reach 5001 * 20 = 100,020, beyond what 16 bits hold. Only the difference to the scroll
  // position has to fit a Rect: row 4001 begins at 80,020 - 80,000 + 20 = 40.
  LWRec* g = Make(5000, 3);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->rowEdges[5001], 5001 * 20);
  g->scrollRow = 4000;
  LWVisibleRange vis;
  LWGetVisibleCells(g, &vis);
  EXPECT_EQ(vis.firstRow, 4000);
  EXPECT_EQ(vis.lastRow, 4009);
  Rect r;
  LWXlateCellRect(g, Point{0, 0}, LWCell(4001, 1), &r);
  EXPECT_EQ(r.top, 40);
  EXPECT_EQ(r.bottom, 60);
}

// A new grid keeps its scroll bars hidden until drawing is turned on, so a caller can fill it
// before anything shows.
TEST_F(GridFixture, DrawingModeShowsScrollBars) {
  LWRec* g = Make(3, 2);
  ASSERT_NE(g, nullptr);
  EXPECT_FALSE(IsControlVisible(g->vScroll));
  LWSetDrawingMode(g, true);
  EXPECT_TRUE(g->options & kLWDrawing);
  EXPECT_TRUE(IsControlVisible(g->vScroll));
  LWSetDrawingMode(g, false);
  EXPECT_FALSE(g->options & kLWDrawing);
}

TEST_F(GridFixture, TextSettingsAndWidths) {
  LWRec* g = Make(3, 2);
  ASSERT_NE(g, nullptr);
  TInfo t;
  LWGetTInfo(g, &t);
  EXPECT_EQ(t.font, 3);
  EXPECT_EQ(t.size, 9);
  const int32_t w = LWGetTextWidth(g, "", 0, false);
  EXPECT_GT(w, 0);  // the width of 'W' alone
  EXPECT_GT(LWGetTextWidth(g, "Energy", 6, false), w);
  EXPECT_EQ(LWGetTextWidth(g, "Energy", 6, true), LWGetTextWidth(g, "Energy", 6, false));
}

}  // namespace

namespace {

// A global because the change procedure is a plain function with no place for a test's own data.
// Each case resets it before its drag.
int gChanges = 0;
void CountChange(LWRec*) { ++gChanges; }

// A press at a window-local point, its drag steps (vertical or horizontal
// offsets from the press, in order) and the release at the last of them.
void PressAndDrag(LWRec* grid, Point local, const std::vector<Point>& steps) {
  Rect content;
  GetWindowBounds(grid->window, kWindowContentRgn, &content);
  // Mouse events use screen coordinates, so the window's content origin is added to the local
  // point.
  const Point global = {static_cast<int16_t>(content.top + local.v), static_cast<int16_t>(content.left + local.h)};
  // The script must be complete before the press is sent, because the drag reads it from within
  // LWClick. Clearing it first keeps events left by an earlier drag out of this one.
  OVClearMouseTrackingScript();
  for (size_t k = 0; k < steps.size(); ++k) {
    const Point at = {static_cast<int16_t>(global.v + steps[k].v), static_cast<int16_t>(global.h + steps[k].h)};
    OVPostMouseTrackingEvent(k + 1 == steps.size() ? kMouseTrackingMouseUp : kMouseTrackingMouseDragged, at, 0, 0.01);
  }
  EventRef press = nullptr;
  CreateEvent(nullptr, kEventClassWindow, kEventWindowClickContentRgn, 0, 0, &press);
  SetEventParameter(press, kEventParamMouseLocation, typeQDPoint, sizeof global, &global);
  LWClick(grid, press);
  ReleaseEvent(press);
}

}  // namespace

// Boundaries dragged in the legend column and the title row: the row above
// (column left of) the boundary follows the mouse within its limits; the
// edge under the title row resizes the title row; the change procedure
// hears once per drag, also when nothing moved.
TEST_F(GridFixture, BoundaryDragsResizeWithinLimits) {
  // Steps are offsets from the press, but the size changes by the movement since the previous
  // step, and a step that would break a limit is dropped. For a row 20 high, offsets -5, -2, 6
  // mean: 15 is refused, +3 gives 23, +8 gives 31. Offsets 40, 40 ask for 60, are refused, then
  // move by 0, so 20 remains.
  struct Case {
    const char* what;
    bool rows;
    Point press;
    std::vector<Point> steps;
    int index;     // the row or column that changes
    int32_t size;  // its size afterwards
  };
  const Case cases[] = {
      {"row 2 grows", true, {59, 10}, {{4, 0}, {10, 0}}, 2, 30},
      {"row 2 stops at 19, then follows back", true, {59, 10}, {{-5, 0}, {-2, 0}, {6, 0}}, 2, 31},
      {"row 2 stops at 49", true, {59, 10}, {{40, 0}, {40, 0}}, 2, 20},
      {"the title row", true, {19, 10}, {{8, 0}}, 0, 28},
      {"column 1 widens", false, {10, 119}, {{0, 25}}, 1, 85},
      {"column 1 keeps 6 pixels", false, {10, 119}, {{0, -54}, {0, -60}}, 1, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Null in the first round, the previous case's grid afterwards; the last grid is left to
    // TearDown.
    LWDispose(grid_);
    const Rect bounds = {0, 0, 200, 300};
    const TInfo geneva = {3, 9, 0, 0};
    // Calls LWNew directly because Make passes no change procedure.
    grid_ = LWNew(window_, &bounds, CountChange, kLWTitleRow | kLWLegendColumn | kLWGridLines, (6 << 16) | 4,
                  Point{20, 60}, &geneva, true, true, 15, nullptr, nullptr);
    ASSERT_NE(grid_, nullptr);
    LWSetDrawingMode(grid_, true);
    // Reset after drawing is turned on, so that only the drag is counted.
    gChanges = 0;
    PressAndDrag(grid_, c.press, c.steps);
    EXPECT_EQ(c.rows ? RowHeight(grid_, c.index) : ColWidth(grid_, c.index), c.size);
    EXPECT_EQ(gChanges, 1);
    // Only that row or column changed size.
    EXPECT_EQ(c.rows ? RowHeight(grid_, c.index + 1) : ColWidth(grid_, c.index + 1), c.rows ? 20 : 60);
  }
}

// A press away from every boundary is an ordinary click.
TEST_F(GridFixture, PressOffABoundaryOnlySelects) {
  LWRec* g = Make(6, 4);
  LWSetDrawingMode(g, true);
  // The point lies inside row 3 (60 to 80) and column 1 (60 to 120), well away from their edges.
  // The drag of 30 pixels that follows must not be taken for a resize.
  PressAndDrag(g, Point{70, 100}, {{30, 0}});
  EXPECT_EQ(RowHeight(g, 3), 20);
  EXPECT_EQ(g->currentCell.v, 3);
  EXPECT_EQ(g->currentCell.h, 1);
}
