// The spreadsheet window driven as a person drives it: opening from the
// current view, clicks and keys on the grid, typing entries, scrolling.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/sheet/LWGrid.h"
#include "CLMacGUI/sheet/Sheet.h"
#include "CLMacGUI/sheet/Spreadsheet.h"
#include "CLMacGUI/sheet/tests/SheetFixture.h"
#include "CLMacGUI/sheet/windows/SheetWindow.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/documents/SheetFile.h"
#include "CLMacGUI/shell/ExportFile.h"
#include "CLMacGUI/sheet/SheetText.h"
#include "CLMacGUI/shell/Commands.h"
#include "CLMacGUI/shell/FindDialog.h"
#include "CLMacGUI/shell/Modes.h"
#include "CLMacGUI/shell/tests/support/SendCommand.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/model/StructureText.h"
#include "CLMacGUI/shell/UndoCommand.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/menus/Menus.h"
#include "platform/carbon/dialogs/Navigation.h"
#include "platform/carbon/scrap/Scrap.h"
#include "platform/carbon/dialogs/Alerts.h"
#include "platform/carbon/dialogs/Drag.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/windows/MouseTracking.h"
#include "platform/carbon/windows/OVInput.h"
#include "platform/cf/CFBundle.h"

namespace {

class SheetWindowTest : public SheetFixture {
 protected:
  void SetUp() override {
    OVSetMainBundlePath(OV_BUNDLE_DIR);
    SheetFixture::SetUp();
    OVClearAlerts();
    UseMainView();
    ASSERT_EQ(ShowSpreadsheet(mol(1)->view), noErr);
    sheet = SpreadsheetOfList(list);
    ASSERT_NE(sheet, nullptr);
    grid = sheet->grid;
    ASSERT_NE(grid, nullptr);
    window = SpreadsheetWindowForList(list);
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override {
    SheetFixture::TearDown();
    gGLXArray[0] = nullptr;
  }
  // The main view shows the list's first molecule.
  void UseMainView() {
    glx.pools = pools;
    glx.isMain = 1;
    gGLXArray[0] = &glx;
    for (int i = 0; i < list->count; ++i) list->molecules[i]->view->glx = &glx;
    setCurrentMoleculeView(mol(1)->view);
    ASSERT_EQ(GetCurrentMoleculeView(), mol(1)->view);
  }
  _glx glx{};
  // The centre of a cell, window-local.
  Point Centre(int row, int col) {
    Rect r;
    LWXlateCellRect(grid, Point{grid->bounds.top, grid->bounds.left}, LWCell(row, col), &r);
    return Point{int16_t((r.top + r.bottom) / 2), int16_t((r.left + r.right) / 2)};
  }
  void ClickCell(int row, int col, UInt32 modifiers = 0) {
    OVClickWindow(window, Centre(row, col), modifiers, kEventMouseButtonPrimary, 1);
  }
  std::string Field() { return SpreadsheetEditText(sheet); }
  std::string Shown(int row, int col) {
    SSCellRec* c = SheetCell(grid, LWCell(row, col));
    return c && c->display ? c->display : "";
  }
  void Type(const char* text) {
    CFStringRef s = CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
    OVTypeText(s);
    CFRelease(s);
  }
  SpreadsheetRec* sheet = nullptr;
  LWRec* grid = nullptr;
  WindowRef window = nullptr;
};

TEST_F(SheetWindowTest, OpensWithOneRowPerMoleculeAndTheListTitle) {
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_EQ(grid->rowCount, 6);
  EXPECT_EQ(Shown(0, 0), "Name");
  for (int r = 1; r <= 5; ++r) EXPECT_EQ(Shown(r, 0), "M" + std::to_string(r));
  // Showing again brings back the same grid.
  OVClickCloseBox(window);
  EXPECT_FALSE(IsWindowVisible(window));
  ASSERT_EQ(ShowSpreadsheet(mol(1)->view), noErr);
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_EQ(sheet->grid, grid);
}

// The pointer on a row boundary in the legend column shows the row resize
// cursor (2101), on a column boundary in the title row the column resize
// cursor (2100), elsewhere the arrow; the zones follow the grid as it
// scrolls.
TEST_F(SheetWindowTest, ResizeCursorsOverTheBoundaries) {
  SpreadsheetAddColumn(sheet, "A", nullptr, 0);
  SpreadsheetAddColumn(sheet, "B", nullptr, 0);
  LWUpdate(grid);
  auto cell = [&](int row, int col) {
    Rect r;
    LWXlateCellRect(grid, Point{grid->bounds.top, grid->bounds.left}, LWCell(row, col), &r);
    return r;
  };
  const Rect rowTwo = cell(2, 0), columnTwo = cell(0, 2);
  const struct {
    Point where;
    bool fromResource;
    SInt32 cursor;
  } cases[] = {
      {Point{rowTwo.top, int16_t((rowTwo.left + rowTwo.right) / 2)}, true, 2101},
      {Point{int16_t((columnTwo.top + columnTwo.bottom) / 2), columnTwo.left}, true, 2100},
      {Centre(2, 1), false, SInt32(kThemeArrowCursor)},
      {Point{rowTwo.top, Centre(2, 1).h}, false, SInt32(kThemeArrowCursor)},  // a row's edge among the cells
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    OVMoveMouse(window, Centre(1, 1), 0);
    InitCursor();
    OVMoveMouse(window, cases[i].where, 0);
    EXPECT_EQ(OVCurrentCursor().fromResource, cases[i].fromResource) << i;
    EXPECT_EQ(OVCurrentCursor().id, cases[i].cursor) << i;
  }
  OVMoveMouse(window, Centre(1, 1), 0);
  EXPECT_EQ(OVCurrentCursor().id, SInt32(kThemeArrowCursor)) << "leaving the zone";
  // A taller first row pushes the boundaries below it down: the old place
  // of row 2's top edge is no longer a zone.
  LWAdjustRowHeight(grid, LWCell(1, 0), 40);
  LWUpdate(grid);
  OVMoveMouse(window, cases[0].where, 0);
  EXPECT_EQ(OVCurrentCursor().id, SInt32(kThemeArrowCursor));
  OVMoveMouse(window, Point{cell(2, 0).top, cases[0].where.h}, 0);
  EXPECT_EQ(OVCurrentCursor().id, 2101);
}

// Where the drags of the test drop: this sheet, at a global point, with
// these keys.
SpreadsheetRec* gDropSheet = nullptr;
Point gDropAt = {0, 0};
UInt32 gDropKeys = 0;
OSErr DropOnSheet(DragRef drag, const Rect&) { return SpreadsheetReceiveDrag(gDropSheet, drag, gDropAt, gDropKeys); }

// A selected row legend pressed and moved drags its row: dropped on row 1
// it lands below that row (list and sheet alike, one undo step); with the
// option key it is copied. A column title dragged onto another column
// moves its column there. A drag of data cells only starts no drag.
TEST_F(SheetWindowTest, DraggedLegendsAndTitlesMoveOrCopyTheirRowsAndColumns) {
  SpreadsheetAddColumn(sheet, "A", "=1", 0);
  SpreadsheetAddColumn(sheet, "B", "=2", 0);
  LWUpdate(grid);
  Rect content;
  GetWindowBounds(window, kWindowContentRgn, &content);
  auto global = [&](Point local) { return Point{int16_t(local.v + content.top), int16_t(local.h + content.left)}; };
  auto names = [&] {
    std::string rows, members;
    for (int r = 1; r < grid->rowCount; ++r) rows += Shown(r, 0) + " ";
    for (int i = 0; i < list->count; ++i) members += std::string(list->molecules[i]->name) + " ";
    EXPECT_EQ(rows, members) << "the sheet's rows follow the list";
    return rows;
  };
  // A press on a selected header, the mouse then moving away.
  auto drag = [&](int row, int col, Point dropCell, UInt32 keys) {
    gDropSheet = sheet;
    gDropAt = global(Centre(dropCell.v, dropCell.h));
    gDropKeys = keys;
    OVClearMouseTrackingScript();
    const Point from = global(Centre(row, col));
    OVPostMouseTrackingEvent(kMouseTrackingMouseDragged, Point{int16_t(from.v + 30), int16_t(from.h + 20)}, 0, 0);
    ClickCell(row, col);
    OVClearMouseTrackingScript();
  };
  OVSetDragReceiver(DropOnSheet);
  ASSERT_EQ(names(), "M1 M2 M3 M4 M5 ");
  ClickCell(3, 0);
  drag(3, 0, LWCell(1, 0), 0);
  EXPECT_EQ(names(), "M1 M3 M2 M4 M5 ");
  EXPECT_STREQ(ListUndoTitle(list), "Undo Drag");

  ClickCell(4, 0);
  drag(4, 0, LWCell(2, 0), optionKey);
  EXPECT_EQ(grid->rowCount, 7) << "the option key copies the row";
  EXPECT_EQ(list->count, 6);
  EXPECT_EQ(Shown(6, 0).substr(0, 2), "M4") << "the copy comes last: " << Shown(6, 0);

  ClickCell(0, 2);
  drag(0, 2, LWCell(0, 1), 0);
  EXPECT_EQ(Shown(0, 1), "B");
  EXPECT_EQ(Shown(0, 2), "A");

  // Data cells do not drag: the press goes on as a click.
  const std::string before = names();
  ClickCell(2, 1);
  drag(2, 1, LWCell(5, 0), 0);
  EXPECT_EQ(names(), before);
  OVSetDragReceiver(nullptr);
}

TEST_F(SheetWindowTest, ClicksAndKeysMoveTheCurrentCell) {
  SpreadsheetAddColumn(sheet, "A", nullptr, 0);
  SpreadsheetAddColumn(sheet, "B", nullptr, 0);
  struct Step {
    const char* what;
    int row, col;       // a click, or
    UInt16 key;         // a key (0: none)
    int wantRow, wantCol;
  } const steps[] = {
      {"click B2", 2, 1, 0, 2, 1},
      {"right", 0, 0, kOVKeyCodeRightArrow, 2, 2},
      {"right at the edge stays", 0, 0, kOVKeyCodeRightArrow, 2, 2},
      {"down", 0, 0, kOVKeyCodeDownArrow, 3, 2},
      {"left", 0, 0, kOVKeyCodeLeftArrow, 3, 1},
      {"up", 0, 0, kOVKeyCodeUpArrow, 2, 1},
      {"return goes down", 0, 0, kOVKeyCodeReturn, 3, 1},
      {"tab goes right", 0, 0, kOVKeyCodeTab, 3, 2},
      {"click a legend", 4, 0, 0, 4, 0},
  };
  for (const Step& s : steps) {
    if (s.key) OVPressKey(s.key, 0, 0);
    else ClickCell(s.row, s.col);
    EXPECT_EQ(grid->currentCell.v, s.wantRow) << s.what;
    EXPECT_EQ(grid->currentCell.h, s.wantCol) << s.what;
    // Exactly the current cell is selected.
    int selected = 0;
    for (int r = 0; r < grid->rowCount; ++r)
      for (int c = 0; c < grid->colCount; ++c) selected += (grid->cells[r][c].flags & kLWCellSelected) ? 1 : 0;
    EXPECT_EQ(selected, 1) << s.what;
  }
}

TEST_F(SheetWindowTest, TypedEntriesCommitWithReturnAndCancelWithEscape) {
  SpreadsheetAddColumn(sheet, "X", nullptr, 0);
  ClickCell(1, 1);
  Type("2*3");
  EXPECT_EQ(Field(), "2*3");
  OVPressKey(kOVKeyCodeReturn, 13, 0);
  EXPECT_EQ(Shown(1, 1), "6.00000000");
  EXPECT_EQ(grid->currentCell.v, 2);
  // Escape drops the entry: the cell keeps its value.
  ClickCell(1, 1);
  Type("99");
  OVPressKey(kOVKeyCodeEscape, 27, 0);
  EXPECT_EQ(Field(), "=2*3");
  ClickCell(3, 1);
  EXPECT_EQ(Shown(1, 1), "6.00000000");
  // A bad formula shows its error in the cell; the neighbours keep theirs.
  ClickCell(2, 1);
  Type("=2+");
  OVPressKey(kOVKeyCodeTab, 9, 0);
  EXPECT_NE(Shown(2, 1), "");
  EXPECT_NE(Shown(2, 1), "6.00000000");
  EXPECT_EQ(Shown(1, 1), "6.00000000");
}

// A click on the current cell, however many clicks the mouse counts (a
// second click soon after the first is a double click), leaves the cell
// ready for typing: the keys that follow make its entry.
TEST_F(SheetWindowTest, KeysTypedAfterClicksOnTheCurrentCellMakeItsEntry) {
  SpreadsheetAddColumn(sheet, "X", nullptr, 0);
  for (UInt32 clicks : {1u, 2u, 3u}) {
    ClickCell(1, 1);
    OVClickWindow(window, Centre(1, 1), 0, kEventMouseButtonPrimary, clicks);
    Type("12");
    EXPECT_EQ(Field(), "12") << clicks << " clicks";
    OVPressKey(kOVKeyCodeReturn, 13, 0);
    EXPECT_EQ(Shown(1, 1), "12.0000000") << clicks << " clicks";
    EXPECT_EQ(grid->currentCell.v, 2) << clicks << " clicks";
    SpreadsheetNewAlterCell(list, grid, LWCell(1, 1), SheetCell(grid, LWCell(1, 1)), "");
  }
}

// A click that comes while Return shows the commit button pressed is taken
// once Return has chosen the cell below: the click on that cell and the keys
// typed after it fill that cell, not the one after it.
TEST_F(SheetWindowTest, AClickRightAfterReturnWaitsForReturnToChooseTheCell) {
  SpreadsheetAddColumn(sheet, "X", nullptr, 0);
  ClickCell(1, 1);
  Type("7");
  // The click, due at once, reaches the loop as soon as anything runs it.
  struct Click {
    WindowRef window;
    Point where;
  } click = {window, Centre(2, 1)};
  EventLoopTimerRef timer = nullptr;
  InstallEventLoopTimer(
      GetMainEventLoop(), 0, 0,
      [](EventLoopTimerRef, void* data) {
        const Click* c = static_cast<const Click*>(data);
        OVClickWindow(c->window, c->where, 0, kEventMouseButtonPrimary, 1);
      },
      &click, &timer);
  OVPressKey(kOVKeyCodeReturn, 13, 0);
  OVRunEventLoopIterations(1);
  EXPECT_EQ(grid->currentCell.v, 2);
  Type("12");
  OVPressKey(kOVKeyCodeReturn, 13, 0);
  EXPECT_EQ(Shown(1, 1), "7.00000000");
  EXPECT_EQ(Shown(2, 1), "12.0000000");
  EXPECT_EQ(Shown(3, 1), "");
}

TEST_F(SheetWindowTest, TitlesRenameColumnsAndAMissingLegendIsRefused) {
  SpreadsheetAddColumn(sheet, "Old", "=2", 0);
  ClickCell(0, 1);
  Type("New");
  OVPressKey(kOVKeyCodeReturn, 13, 0);
  EXPECT_EQ(Shown(0, 1), "New");
  EXPECT_STREQ(SheetCell(grid, LWCell(0, 1))->rule, "=2");
  EXPECT_EQ(Shown(3, 1), "2.00000000");
  ClickCell(0, 1);
  Type("=3");
  OVPressKey(kOVKeyCodeReturn, 13, 0);
  EXPECT_EQ(OVShownAlerts().size(), 1u);
  EXPECT_EQ(grid->currentCell.v, 0);
}

// Only the 16 by 12 badge (3 to 18 across, 5 to 16 down in the legend
// cell) answers a click; the icon place beside it, the space below or above
// it and the name leave the current molecule as it was.
TEST_F(SheetWindowTest, OnlyAClickOnTheBadgeMakesTheMoleculeCurrent) {
  const struct {
    const char* where;
    int16_t down, across;  // from the legend cell's top left corner
    bool makesCurrent;
  } kClicks[] = {
      {"inside", 10, 9, true},
      {"top left corner", 5, 3, true},
      {"bottom right corner", 16, 18, true},
      {"left of it", 10, 2, false},
      {"on the icon beside it", 10, 19, false},
      {"further right", 10, 30, false},
      {"above it", 4, 9, false},
      {"below it", 17, 9, false},
  };
  Rect r;
  LWXlateCellRect(grid, Point{grid->bounds.top, grid->bounds.left}, LWCell(3, 0), &r);
  for (const auto& click : kClicks) {
    SCOPED_TRACE(click.where);
    setCurrentMoleculeView(mol(1)->view);
    list->current = 0;
    OVClickWindow(window, Point{int16_t(r.top + click.down), int16_t(r.left + click.across)}, 0,
                  kEventMouseButtonPrimary, 1);
    ASSERT_NE(GetCurrentMoleculeView(), nullptr);
    EXPECT_EQ(GetCurrentMoleculeView()->molecule, click.makesCurrent ? mol(3) : mol(1));
    EXPECT_EQ(list->current, click.makesCurrent ? 2 : 0);
  }
}

TEST_F(SheetWindowTest, ClickingPastTheLastColumnTitleAddsAColumn) {
  const int before = grid->colCount;
  Rect r;
  LWXlateCellRect(grid, Point{grid->bounds.top, grid->bounds.left}, LWCell(0, before - 1), &r);
  OVClickWindow(window, Point{int16_t(r.top + 5), int16_t(r.right + 20)}, 0, kEventMouseButtonPrimary, 1);
  EXPECT_EQ(grid->colCount, before + 1);
  EXPECT_EQ(grid->currentCell.v, 0);
  EXPECT_EQ(grid->currentCell.h, before);
}

void PutClipboardText(const std::string& text) {
  ClearCurrentScrap();
  ScrapRef scrap = nullptr;
  ASSERT_EQ(GetCurrentScrap(&scrap), noErr);
  ASSERT_EQ(PutScrapFlavor(scrap, kScrapFlavorTypeText, 0, Size(text.size()), text.data()), noErr);
}

std::string ClipboardText() {
  ScrapRef scrap = nullptr;
  Size size = 0;
  if (GetCurrentScrap(&scrap) != noErr || GetScrapFlavorSize(scrap, kScrapFlavorTypeText, &size) != noErr) return "";
  std::string text(size_t(size), '\0');
  GetScrapFlavorData(scrap, kScrapFlavorTypeText, &size, text.data());
  return text;
}

TEST_F(SheetWindowTest, CopiedCellsPasteBackAsTheyWere) {
  SpreadsheetAddColumn(sheet, "A", nullptr, 0);
  SpreadsheetAddColumn(sheet, "B", nullptr, 0);
  // Text as another program puts it: quotes, tabs, a cell with a line end.
  PutClipboardText("1.5\t\"say \"\"hi\"\"\"\r\n\"two\nlines\"\t=2*4\n");
  ClickCell(2, 1);
  SendCommandToWindow(window, 'past');
  EXPECT_EQ(Shown(2, 1), "1.50000000");
  // Entries read as typed ones: blanks outside quotes go.
  EXPECT_EQ(SheetCell(grid, LWCell(2, 2))->rule, std::string("=say\"hi\""));
  EXPECT_EQ(SheetCell(grid, LWCell(3, 1))->rule, std::string("=two\nlines"));
  EXPECT_EQ(Shown(3, 2), "8.00000000");
  EXPECT_EQ(Shown(1, 1), "") << "cells outside the pasted block stay";
  // Copy two cells (a click and a command-click) and read them back.
  ClickCell(2, 1);
  ClickCell(3, 2, cmdKey);
  SendCommandToWindow(window, 'copy');
  const SheetTable copied = ParseSheetText(ClipboardText());
  ASSERT_EQ(copied.size(), 2u);
  EXPECT_EQ(copied[0][0], "1.50000000");
  EXPECT_EQ(copied[1][1], "8.00000000");
  // Clear drops their rules; the other cells keep theirs.
  SendCommandToWindow(window, 'clea');
  EXPECT_EQ(SheetCell(grid, LWCell(2, 1))->rule, nullptr);
  EXPECT_EQ(SheetCell(grid, LWCell(3, 2))->rule, nullptr);
  EXPECT_NE(SheetCell(grid, LWCell(3, 1))->rule, nullptr);
}

TEST_F(SheetWindowTest, ExportWritesWhatTheSheetShowsAndReadsBack) {
  SpreadsheetAddColumn(sheet, "Twice", "=2*2", 0);
  SpreadsheetAddColumn(sheet, "Note", nullptr, 0);
  ClickCell(4, 2);
  Type("=1/0");
  OVPressKey(kOVKeyCodeReturn, 13, 0);
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("ov_sheet_export_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  OVNavAnswer answer;
  answer.folder = folder.string();
  answer.saveName = "table.txt";
  answer.action = kNavUserActionSaveAs;
  OVScriptNavAnswer(answer);
  ASSERT_EQ(ExportFile('Stab', list), noErr);
  std::ifstream in(folder / "table.txt", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const SheetTable read = ParseSheetText(text.str());
  ASSERT_EQ(read.size(), size_t(grid->rowCount));
  for (int r = 0; r < grid->rowCount; ++r) {
    ASSERT_EQ(read[size_t(r)].size(), size_t(grid->colCount)) << r;
    for (int c = 0; c < grid->colCount; ++c) EXPECT_EQ(read[size_t(r)][size_t(c)], Shown(r, c)) << r << "," << c;
  }
  EXPECT_EQ(read[1][1], "4.00000000");
  std::filesystem::remove_all(folder);
}

TEST_F(SheetWindowTest, SortButtonOrdersRowsByTheCurrentColumn) {
  SpreadsheetAddColumn(sheet, "K", nullptr, 0);
  const char* keys[] = {"3", "1", "2", "1", "0"};
  for (int r = 1; r <= 5; ++r) {
    ClickCell(r, 1);
    Type(keys[r - 1]);
    OVPressKey(kOVKeyCodeReturn, 13, 0);
  }
  ClickCell(0, 1);
  ControlRef sort = GetControlByRefID(window, kSheetSortButton);
  ASSERT_NE(sort, nullptr);
  EXPECT_TRUE(IsControlActive(sort));
  SendCommandToWindow(window, 'SSrt');
  // Ascending, and the two rows of key 1 keep their order (M2 before M4).
  const char* names[] = {"M5", "M2", "M4", "M3", "M1"};
  for (int r = 1; r <= 5; ++r) EXPECT_EQ(Shown(r, 0), names[r - 1]) << r;
  EXPECT_STREQ(list->molecules[0]->name, "M5");
  // Edit > Undo gives the rows and the list their old order back.
  EXPECT_STREQ(GetUndoMenuState()->title, "Undo Sort");
  ASSERT_EQ(DoUndo(), 0);
  grid = sheet->grid;
  for (int r = 1; r <= 5; ++r) EXPECT_EQ(Shown(r, 0), "M" + std::to_string(r)) << r;
  EXPECT_STREQ(list->molecules[0]->name, "M1");
  EXPECT_EQ(Shown(1, 1), "3.00000000");
}

TEST_F(SheetWindowTest, FindNextSelectsEachMatchThenBeeps) {
  SpreadsheetAddColumn(sheet, "Energy", nullptr, 0);
  FindSetSearchText(CFSTR("m3"));
  gFindContext.ignoreCase = 1;
  SetUserFocusWindow(window);
  ASSERT_TRUE(FindDialogCanFindNext(window));
  EXPECT_EQ(FindDialogFindNext(), noErr);
  EXPECT_EQ(grid->currentCell.v, 3);
  EXPECT_EQ(grid->currentCell.h, 0);
  EXPECT_EQ(FindDialogFindNext(), -22008);
}

TEST_F(SheetWindowTest, TheSheetIsKeptWithTheListAndComesBackAsItWas) {
  SpreadsheetAddColumn(sheet, "Half", "=@ROW/2", 0);
  SpreadsheetAddRow(sheet, nullptr, "Total", "=@SUM(Half)", 0);
  ClickCell(2, 1);
  Type("=7");
  OVPressKey(kOVKeyCodeReturn, 13, 0);
  LWAdjustColWidth(grid, LWCell(0, 1), 123);
  // What the list's file gets holds the open sheet's state.
  OVString* text = nullptr;
  ASSERT_EQ(ComposeListSheetText(list, &text), 0);
  const std::string written = GetOVStringBuffer(text);
  DisposeOVString(&text);
  EXPECT_NE(written.find("Half"), std::string::npos);
  EXPECT_NE(written.find("Total"), std::string::npos);
  EXPECT_NE(written.find(" 123 "), std::string::npos);
  std::vector<std::string> shown;
  for (int r = 0; r < grid->rowCount; ++r)
    for (int c = 0; c < grid->colCount; ++c) shown.push_back(Shown(r, c));
  // Closed for good and made again from the list.
  DisposeDocumentWindow(window);
  ASSERT_EQ(SpreadsheetOfList(list), nullptr);
  ASSERT_EQ(ShowSpreadsheet(mol(1)->view), noErr);
  sheet = SpreadsheetOfList(list);
  grid = sheet->grid;
  ASSERT_NE(grid, nullptr);
  std::vector<std::string> again;
  for (int r = 0; r < grid->rowCount; ++r)
    for (int c = 0; c < grid->colCount; ++c) again.push_back(Shown(r, c));
  EXPECT_EQ(again, shown);
  EXPECT_STREQ(SheetCell(grid, LWCell(2, 1))->rule, "=7");
  EXPECT_EQ(grid->colEdges[2] - grid->colEdges[1], 123);
  window = SpreadsheetWindowForList(list);
}

// Delete Molecule takes the selected rows at once, names one or several
// in the Undo item, and Undo brings back the rows and their molecules.
TEST_F(SheetWindowTest, DeleteMoleculeRemovesTheSelectedRowsAndUndoBringsThemBack) {
  const struct {
    std::vector<int> rows;
    const char* undo;
    std::vector<const char*> left;
  } cases[] = {{{3}, "Undo Delete Molecule", {"M1", "M2", "M4", "M5"}},
               {{2, 4}, "Undo Delete Molecules", {"M1", "M3", "M5"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.undo);
    for (size_t k = 0; k < c.rows.size(); ++k) ClickCell(c.rows[k], 0, k ? UInt32(cmdKey) : 0u);
    HICommand command = {};
    command.commandID = 'Dmol';
    DoShellCommand(command);
    EXPECT_TRUE(OVShownAlerts().empty()) << "no question: the deletion can be undone";
    ASSERT_EQ(list->count, int(c.left.size()));
    EXPECT_EQ(grid->rowCount, int(c.left.size()) + 1);
    for (int r = 1; r <= list->count; ++r) {
      EXPECT_STREQ(list->molecules[r - 1]->name, c.left[size_t(r - 1)]);
      EXPECT_EQ(Shown(r, 0), c.left[size_t(r - 1)]);
    }
    EXPECT_STREQ(GetUndoMenuState()->title, c.undo);
    ASSERT_EQ(DoUndo(), 0);
    grid = sheet->grid;
    ASSERT_EQ(list->count, 5);
    for (int r = 1; r <= 5; ++r) {
      EXPECT_STREQ(list->molecules[r - 1]->name, ("M" + std::to_string(r)).c_str());
      EXPECT_EQ(Shown(r, 0), "M" + std::to_string(r)) << r;
    }
  }
}

// The File menu's Delete Molecule item after a status update: enabled only
// while the list's sheet is the front floating window, the list may be
// written and rows that may go are selected; it then names one molecule or
// several. Disabled, it keeps the text it had.
TEST_F(SheetWindowTest, DeleteMoleculeItemFollowsTheFrontSheetsSelectedRows) {
  MenuRef menu = nullptr;
  ASSERT_EQ(CreateNewMenu(9902, 0, &menu), noErr);
  AppendMenuItemTextWithCFString(menu, CFSTR("Delete Molecule"), 0, 'Dmol', nullptr);
  Rect bounds = {100, 100, 200, 300};
  WindowRef palette = nullptr;
  ASSERT_EQ(CreateNewWindow(kFloatingWindowClass, kWindowStandardHandlerAttribute, &bounds, &palette), noErr);
  auto update = [&](std::string* text) {
    HICommand command = {kHICommandFromMenu, 'Dmol', {menu, 1}};
    EventRef e = nullptr;
    CreateEvent(nullptr, kEventClassCommand, kEventCommandUpdateStatus, 0, 0, &e);
    SetEventParameter(e, kEventParamDirectObject, typeHICommand, sizeof command, &command);
    const UInt32 context = kMenuContextPullDown;
    SetEventParameter(e, kEventParamMenuContext, typeUInt32, sizeof context, &context);
    HandleCommandUpdateStatus(nullptr, e, nullptr);
    ReleaseEvent(e);
    CFStringRef item = nullptr;
    CopyMenuItemTextAsCFString(menu, 1, &item);
    char buffer[64] = "";
    if (item) {
      CFStringGetCString(item, buffer, sizeof buffer, kCFStringEncodingUTF8);
      CFRelease(item);
    }
    *text = buffer;
    return IsMenuItemEnabled(menu, 1) != 0;
  };
  enum Front { kSheet, kPalette, kSheetHidden };
  const struct {
    const char* what;
    std::vector<int> rows;  // row legends clicked (cmd-click after the first); none: a column title
    Front front;
    bool readOnly;
    bool enabled;
    const char* text;  // after the update
  } cases[] = {
      {"no row, the sheet in front", {}, kSheet, false, false, "Delete Molecule"},
      {"several rows, the sheet in front", {2, 4}, kSheet, false, true, "Delete Molecules"},
      {"several rows, a palette in front", {2, 4}, kPalette, false, false, "Delete Molecules"},
      {"several rows, the sheet hidden", {2, 4}, kSheetHidden, false, false, "Delete Molecules"},
      {"one row, the sheet in front", {3}, kSheet, false, true, "Delete Molecule"},
      {"one row, a palette in front", {3}, kPalette, false, false, "Delete Molecule"},
      {"several rows of a read-only list", {1, 5}, kSheet, true, false, "Delete Molecule"},
      {"every row, one must stay", {1, 2, 3, 4, 5}, kSheet, false, false, "Delete Molecule"},
      {"several rows again", {1, 5}, kSheet, false, true, "Delete Molecules"},
      {"no row again", {}, kSheet, false, false, "Delete Molecules"},
  };
  SpreadsheetAddColumn(sheet, "A", nullptr, 0);  // a column title to click
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ShowWindow(window);
    if (c.rows.empty()) ClickCell(0, 1);
    for (size_t k = 0; k < c.rows.size(); ++k) ClickCell(c.rows[k], 0, k == 0 ? UInt32(0) : UInt32(cmdKey));
    if (c.front == kPalette) {
      ShowWindow(palette);
      SelectWindow(palette);
    } else if (c.front == kSheetHidden) {
      HideWindow(window);
    } else {
      SelectWindow(window);
    }
    doc->readOnly = c.readOnly ? 1 : 0;
    std::string text;
    EXPECT_EQ(update(&text), c.enabled);
    EXPECT_EQ(text, c.text);
    HideWindow(palette);
  }
  doc->readOnly = 0;
  DisposeWindow(palette);
  DisposeMenu(menu);
}

class SheetScrollTest : public SheetWindowTest {
 protected:
  void SetUp() override {
    SheetFixture::SetUp();
    for (int i = 6; i <= 60; ++i) {
      _Molecule* m = NewListMolecule(list, pools, nullptr);
      ASSERT_NE(m, nullptr);
      ASSERT_EQ(MoleculeSetName(m, list, ("M" + std::to_string(i)).c_str()), 0);
    }
    OVSetMainBundlePath(OV_BUNDLE_DIR);
    UseMainView();
    ASSERT_EQ(ShowSpreadsheet(mol(1)->view), noErr);
    sheet = SpreadsheetOfList(list);
    grid = sheet->grid;
    window = SpreadsheetWindowForList(list);
    ASSERT_NE(window, nullptr);
  }
};

TEST_F(SheetScrollTest, WheelPageKeysAndBarsScrollByWholeRows) {
  EXPECT_EQ(grid->scrollRow, 1);
  OVScrollWheel(window, Centre(2, 0), kEventMouseWheelAxisY, -3, 0);
  EXPECT_EQ(grid->scrollRow, 2);
  OVScrollWheel(window, Centre(2, 0), kEventMouseWheelAxisY, +1, 0);
  EXPECT_EQ(grid->scrollRow, 1);
  OVScrollWheel(window, Centre(2, 0), kEventMouseWheelAxisY, +1, 0);
  EXPECT_EQ(grid->scrollRow, 1);  // nothing above the first row
  ClickCell(1, 0);
  OVPressKey(kOVKeyCodePageDown, 0, 0);
  const int32_t page = grid->scrollRow;
  EXPECT_GT(page, 5);
  EXPECT_EQ(GetControl32BitValue(grid->vScroll), grid->rowEdges[page] );
  OVPressKey(kOVKeyCodePageUp, 0, 0);
  EXPECT_EQ(grid->scrollRow, 1);
  // Arrow keys keep the current cell in view.
  for (int i = 0; i < 30; ++i) OVPressKey(kOVKeyCodeDownArrow, 0, 0);
  EXPECT_EQ(grid->currentCell.v, 31);
  EXPECT_LE(grid->scrollRow, 31);
  Rect r;
  LWXlateCellRect(grid, Point{grid->bounds.top, grid->bounds.left}, grid->currentCell, &r);
  EXPECT_LE(r.bottom, grid->bounds.bottom);
  EXPECT_GE(r.top, grid->bounds.top + grid->rowEdges[1]);
  // The bar's end lands on a row boundary: the last page is full.
  LWHandleScroll(grid, grid->vScroll, kControlPageDownPart);
  for (int i = 0; i < 10; ++i) LWHandleScroll(grid, grid->vScroll, kControlPageDownPart);
  EXPECT_EQ(grid->visLastRow, grid->rowCount - 1);
}

}  // namespace

namespace {

// The standard items: titles with the chosen units, formulas with their
// factors, the relative energies against the reference row's molecule.
TEST_F(SheetWindowTest, StandardItemsBuildTitlesAndFormulas) {
  struct Case {
    int index, energy, length;
    Point reference;
    const char* title;
    const char* formula;
  };
  const Case cases[] = {
      {0, 2, 0, {1, 0}, "E (kJ/mol)", "=@energy*@hart2kj"},
      {0, 3, 0, {1, 0}, "E (eV)", "=@energy*@hart2ev"},
      {1, 1, 0, {1, 0}, "E aq (au)", "=(@energyaq+@energy)"},
      {2, 0, 0, {4, 0}, "rel. E (kcal/mol)", "=(@energy-@ref(@row(\"M4\"),@energy))*@hart2kcal"},
      {3, 2, 0, {2, 0}, "rel. E aq (kJ/mol)",
       "=((@energy-@ref(@row(\"M2\"),@energy))+(@energyaq-@ref(@row(\"M2\"),@energyaq)))*@hart2kj"},
      {6, 3, 1, {1, 0}, "Dipole (debye)", "=@dipole"},
      {7, 2, 0, {1, 0}, "CPK Area (\xC3\x85\xC2\xB2)", "=@cpkarea"},
      {8, 2, 1, {1, 0}, "CPK Volume (nm\xC2\xB3)", "=@cpkvolume*0.001"},
      {10, 2, 0, {1, 0}, "Boltzmann Dist.", "=@boltzDist(298.15)"},
      {12, 2, 0, {0, 0}, "Averages", "=@avg"},
  };
  for (const Case& c : cases) {
    SpreadsheetSetItemUnits(c.energy, c.length);
    std::string title, formula;
    SpreadsheetItemTitleAndFormula(sheet, c.index, SpreadsheetGetAddedItemDesc(c.index), c.reference, &title, &formula);
    EXPECT_EQ(title, c.title) << c.index;
    EXPECT_EQ(formula, c.formula) << c.index;
  }
  EXPECT_EQ(SpreadsheetGetAddedItemDesc(13), nullptr);
  SpreadsheetSetItemUnits(2, 0);
}

// The Add button opens one palette beside the sheet; an item dropped on
// the sheet becomes a column (relative to the current row) or a custom row,
// one undo step each.
TEST_F(SheetWindowTest, PaletteItemsDroppedOnTheSheetAddColumnsAndRows) {
  SendCommandToWindow(window, 'SAFn');
  WindowRef palette = IsSSAddItemWindowVisible();
  ASSERT_NE(palette, nullptr);
  SendCommandToWindow(window, 'SAFn');
  EXPECT_EQ(IsSSAddItemWindowVisible(), palette);  // brought forward, not made again
  Rect s, p;
  GetWindowBounds(window, kWindowStructureRgn, &s);
  GetWindowBounds(palette, kWindowStructureRgn, &p);
  EXPECT_TRUE(p.left == s.right + 2 || p.right == s.left - 2) << p.left << " " << s.right;
  LWRec* items = SSItemAddGrid();
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(items->rowCount, kSheetItemCount);

  ClickCell(3, 0);  // the current row: M3
  const int columns = grid->colCount, rows = grid->rowCount;
  auto drop = [&](int item) {
    DragRef drag = nullptr;
    NewDrag(&drag);
    const SpreadsheetDragRec record = {items, LWCell(item, 0)};
    AddDragItemFlavor(drag, 1, item < 11 ? kSheetColumnItem : kSheetRowItem, &record, sizeof record, 1);
    const OSStatus status = SpreadsheetReceiveDrag(sheet, drag);
    DisposeDrag(drag);
    return status;
  };
  EXPECT_EQ(drop(2), noErr);
  ASSERT_EQ(grid->colCount, columns + 1);
  EXPECT_STREQ(SheetCell(grid, LWCell(0, columns))->rule, "=(@energy-@ref(@row(\"M3\"),@energy))*@hart2kj");
  EXPECT_STREQ(ListUndoTitle(list), "Undo Add Column");
  EXPECT_EQ(drop(11), noErr);
  ASSERT_EQ(grid->rowCount, rows + 1);
  EXPECT_EQ(Shown(rows, 0), "Totals");
  // A record of another grid is not an item of the palette.
  DragRef stray = nullptr;
  NewDrag(&stray);
  const SpreadsheetDragRec other = {grid, LWCell(1, 0)};
  AddDragItemFlavor(stray, 1, kSheetColumnItem, &other, sizeof other, 1);
  EXPECT_EQ(SpreadsheetReceiveDrag(sheet, stray), dragNotAcceptedErr);
  DisposeDrag(stray);
  DisposeDocumentWindow(palette);
  EXPECT_EQ(IsSSAddItemWindowVisible(), nullptr);
}

// A dragged formula line becomes a column with the line's title and rule,
// once: a line whose title the sheet has already adds nothing.
TEST_F(SheetWindowTest, FormulaLinesDroppedOnTheSheetAddAColumnPerTitle) {
  const int columns = grid->colCount;
  auto drop = [&](std::initializer_list<const char*> lines) {
    DragRef drag = nullptr;
    NewDrag(&drag);
    DragItemRef item = 1;
    for (const char* line : lines) AddDragItemFlavor(drag, item++, kSheetFormulaFlavor, line, Size(strlen(line) + 1), 1);
    const OSStatus status = SpreadsheetReceiveDrag(sheet, drag);
    DisposeDrag(drag);
    return status;
  };
  EXPECT_EQ(drop({"\"Distance C1-C2\"=@distance(C1,C2)"}), noErr);
  ASSERT_EQ(grid->colCount, columns + 1);
  EXPECT_STREQ(SheetCell(grid, LWCell(0, columns))->name, "Distance C1-C2");
  EXPECT_STREQ(SheetCell(grid, LWCell(0, columns))->rule, "=@distance(C1,C2)");
  EXPECT_STREQ(ListUndoTitle(list), "Undo Add Column");
  EXPECT_EQ(drop({"\"distance c1-c2\"=@distance(C2,C1)"}), dragNotAcceptedErr) << "the title is taken";
  EXPECT_EQ(grid->colCount, columns + 1);
  EXPECT_EQ(drop({"\"Distance C1-C2\"=@distance(C1,C2)", "\"Angle C1-C2-C3\"=@angle(C1,C2,C3)"}), noErr)
      << "the items are taken one by one";
  EXPECT_EQ(grid->colCount, columns + 2);
}

// A drag run through the Drag Manager as the presenter runs it: started
// by a press at `pressAt` (global; outside our windows for a drag from
// elsewhere), then `during` moves it (OVTrackDragAt, OVDropDragAt) while
// the button is held.
std::function<void(DragRef)> gDuringDrag;
OSErr RunDuringDrag(DragRef drag, const Rect&) {
  gDuringDrag(drag);
  return noErr;
}
void RunDrag(DragRef drag, Point pressAt, std::function<void(DragRef)> during) {
  gDuringDrag = std::move(during);
  OVSetDragReceiver(RunDuringDrag);
  EventRecord press{};
  press.where = pressAt;
  TrackDrag(drag, &press, nullptr);
  OVSetDragReceiver(nullptr);
  gDuringDrag = nullptr;
}
const Point kOutside = {30000, 30000};  // under none of our windows

class SheetDragTest : public SheetWindowTest {
 protected:
  Point Global(Point local) {
    Rect content;
    GetWindowBounds(window, kWindowContentRgn, &content);
    return Point{int16_t(local.v + content.top), int16_t(local.h + content.left)};
  }
  // The window port's pixel (window-local), as RGB.
  std::array<int, 3> Pixel(Point local) {
    const PixMap* map = GetPortBitMapForCopyBits(GetWindowPort(window));
    const uint8_t* p = reinterpret_cast<const uint8_t*>(map->baseAddr) + size_t(local.v) * size_t(map->rowBytes) +
                       size_t(local.h) * 4;
    return {p[0], p[1], p[2]};
  }
  // The left side of the drop highlight's frame, half way down the grid.
  bool FrameShown() {
    const std::array<int, 3> hilite = {0x20, 0x60, 0xE0};
    return Pixel(Point{int16_t((grid->bounds.top + grid->bounds.bottom) / 2), int16_t(grid->bounds.left + 1)}) == hilite;
  }
};

// Entering the sheet decides whether the drag is acceptable: any drag
// still in the sheet it started from; from elsewhere, by its first item:
// palette items, formula lines and other sheets' columns whose titles the
// sheet lacks, other sheets' molecule rows.
TEST_F(SheetDragTest, EnteringDecidesByWhatTheDragCarries) {
  SpreadsheetAddColumn(sheet, "A", "=1", 0);
  // A second list with its sheet, out of the way.
  _DocInfo* otherDoc = nullptr;
  ASSERT_EQ(NewDocument(&otherDoc, 'Olst', nullptr), noErr);
  _MoleculeList* other = nullptr;
  ASSERT_EQ(addMoleculeList(&other, otherDoc, pools), 0);
  _Molecule* m = NewListMolecule(other, pools, nullptr);
  ASSERT_NE(m, nullptr);
  m->view->glx = &glx;
  ASSERT_EQ(ShowSpreadsheet(m->view), noErr);
  SpreadsheetRec* otherSheet = SpreadsheetOfList(other);
  ASSERT_NE(otherSheet, nullptr);
  LWRec* otherGrid = otherSheet->grid;
  SpreadsheetAddColumn(otherSheet, "A", "=1", 0);
  SpreadsheetAddColumn(otherSheet, "B", "=2", 0);
  HideWindow(SpreadsheetWindowForList(other));
  setCurrentMoleculeView(mol(1)->view);

  struct Item {
    FlavorType flavour;
    std::string line;         // a formula line, or
    SpreadsheetDragRec cell;  // a header cell
  };
  auto line = [](const char* text) { return Item{kSheetFormulaFlavor, text, {}}; };
  auto header = [](FlavorType flavour, LWRec* g, int row, int col) { return Item{flavour, "", {g, LWCell(row, col)}}; };
  const struct {
    const char* name;
    bool fromElsewhere;
    std::vector<Item> items;
    bool acceptable;
  } cases[] = {
      {"a formula line of a new title", true, {line("\"Dipole (debye)\"=@DIPOLE")}, true},
      {"a formula line of a title the sheet has", true, {line("\"a\"=2")}, false},
      {"a column of another sheet the sheet lacks", true, {header(kSheetColumnFlavor, otherGrid, 0, 2)}, true},
      {"a column of another sheet the sheet has", true, {header(kSheetColumnFlavor, otherGrid, 0, 1)}, false},
      {"a molecule row of another sheet", true, {header(kSheetRowFlavor, otherGrid, 1, 0)}, true},
      {"a molecule row of this sheet", true, {header(kSheetRowFlavor, grid, 1, 0)}, false},
      {"a palette item", true, {header(kSheetColumnItem, SSItemAddGrid(), 2, 0)}, true},
      {"a second item cannot spoil the first", true, {line("\"New\"=1"), line("\"A\"=1")}, true},
      {"nor make a refused first one acceptable", true, {line("\"A\"=1"), line("\"New\"=1")}, false},
      {"a row still in its own sheet", false, {header(kSheetRowFlavor, grid, 1, 0)}, true},
      {"a taken title still in its own sheet", false, {line("\"A\"=1")}, true},
  };
  for (const auto& c : cases) {
    DragRef drag = nullptr;
    ASSERT_EQ(NewDrag(&drag), noErr);
    DragItemRef ref = 1;
    for (const Item& item : c.items) {
      if (item.flavour == kSheetFormulaFlavor)
        AddDragItemFlavor(drag, ref++, item.flavour, item.line.c_str(), Size(item.line.size() + 1), 1);
      else
        AddDragItemFlavor(drag, ref++, item.flavour, &item.cell, sizeof item.cell, 1);
    }
    int acceptable = -1;
    RunDrag(drag, c.fromElsewhere ? kOutside : Global(Centre(2, 1)), [&](DragRef d) {
      OVTrackDragAt(d, Global(Centre(3, 1)));
      acceptable = sheet->dropAcceptable;
      EXPECT_EQ(SpreadsheetCanAcceptDrag(sheet, d), c.acceptable) << c.name;
    });
    EXPECT_EQ(acceptable, c.acceptable ? 1 : 0) << c.name;
    EXPECT_EQ(sheet->dropAcceptable, 0) << c.name << ": cleared as the drag left";
    DisposeDrag(drag);
  }
  DisposeDocument(&otherDoc);
}

// An acceptable drag from elsewhere shows the highlight frame once it moves
// within the grid, not beside it, and not after it left; the drop hides it.
// A drag the sheet would refuse never shows it.
TEST_F(SheetDragTest, TheDropHighlightShowsWhereADragFromElsewhereWouldLand) {
  SpreadsheetAddColumn(sheet, "A", "=1", 0);
  auto formula = [](const char* text) {
    DragRef drag = nullptr;
    NewDrag(&drag);
    AddDragItemFlavor(drag, 1, kSheetFormulaFlavor, text, Size(strlen(text) + 1), 1);
    return drag;
  };
  Rect port;
  GetWindowPortBounds(window, &port);
  const Point beside = {int16_t(port.bottom - 12), int16_t(port.right - 60)};  // the button band
  const struct {
    const char* name;
    Point where;
    bool shown;
  } steps[] = {
      {"entering over the grid", Centre(2, 1), false},
      {"moving within the grid", Centre(3, 1), true},
      {"beside the grid", beside, false},
      {"back over the grid", Centre(1, 0), true},
      {"out of the window", kOutside, false},
      {"entering again", Centre(2, 1), false},
      {"within again", Centre(2, 0), true},
  };
  DragRef drag = formula("\"Dipole (debye)\"=@DIPOLE");
  const int columns = grid->colCount;
  RunDrag(drag, kOutside, [&](DragRef d) {
    for (const auto& step : steps) {
      OVTrackDragAt(d, step.where.v == kOutside.v ? kOutside : Global(step.where));
      EXPECT_EQ(sheet->dropHilited, step.shown ? 1 : 0) << step.name;
      EXPECT_EQ(FrameShown(), step.shown) << step.name;
    }
    EXPECT_EQ(OVDropDragAt(d, Global(Centre(2, 1))), noErr);
    EXPECT_EQ(sheet->dropHilited, 0) << "hidden before the drop";
    EXPECT_FALSE(FrameShown());
  });
  EXPECT_EQ(grid->colCount, columns + 1) << "the drop was taken";
  DisposeDrag(drag);

  drag = formula("\"Dipole (debye)\"=@DIPOLE");  // its title is the sheet's now
  RunDrag(drag, kOutside, [&](DragRef d) {
    for (const auto& step : steps) {
      OVTrackDragAt(d, step.where.v == kOutside.v ? kOutside : Global(step.where));
      EXPECT_EQ(sheet->dropHilited, 0) << step.name;
      EXPECT_FALSE(FrameShown()) << step.name;
    }
  });
  DisposeDrag(drag);
}

// A drag of the sheet's own row in the bottom band of a sheet with more
// rows than fit scrolls it a row at a time; at the end it stays. The top
// band scrolls back. A drag from elsewhere there shows the highlight
// instead of scrolling.
TEST_F(SheetScrollTest, ADragRestingAtTheGridsEdgeScrollsItsOwnSheet) {
  SpreadsheetAddColumn(sheet, "A", "=1", 0);
  Rect content;
  GetWindowBounds(window, kWindowContentRgn, &content);
  auto global = [&](Point local) { return Point{int16_t(local.v + content.top), int16_t(local.h + content.left)}; };
  const Point bottom = global(Point{int16_t(grid->bounds.bottom - 3), Centre(1, 1).h});
  const Point top = global(Point{int16_t(grid->bounds.top + 3), Centre(1, 1).h});
  DragRef drag = nullptr;
  ASSERT_EQ(NewDrag(&drag), noErr);
  const SpreadsheetDragRec record = {grid, LWCell(2, 0)};
  AddDragItemFlavor(drag, 1, kSheetRowFlavor, &record, sizeof record, 1);
  ASSERT_EQ(grid->scrollRow, 1);
  RunDrag(drag, global(Centre(2, 0)), [&](DragRef d) {
    OVTrackDragAt(d, global(Centre(2, 0)));
    OVTrackDragAt(d, bottom);
    EXPECT_EQ(grid->scrollRow, 2);
    OVTrackDragAt(d, bottom);
    EXPECT_EQ(grid->scrollRow, 3);
    OVTrackDragAt(d, global(Centre(5, 1)));
    EXPECT_EQ(grid->scrollRow, 3) << "away from the edges";
    OVTrackDragAt(d, top);
    EXPECT_EQ(grid->scrollRow, 2);
    EXPECT_EQ(sheet->dropHilited, 0) << "no highlight in its own sheet";
    for (int i = 0; i < 10; ++i) LWHandleScroll(grid, grid->vScroll, kControlPageDownPart);
    const int32_t end = grid->scrollRow;
    ASSERT_EQ(grid->visLastRow, grid->rowCount - 1);
    OVTrackDragAt(d, bottom);
    EXPECT_EQ(grid->scrollRow, end) << "nothing below the last row";
  });
  DisposeDrag(drag);
  LWHandleScroll(grid, grid->vScroll, kControlPageUpPart);
  const int32_t before = grid->scrollRow;
  ASSERT_EQ(NewDrag(&drag), noErr);
  const char line[] = "\"Dipole (debye)\"=@DIPOLE";
  AddDragItemFlavor(drag, 1, kSheetFormulaFlavor, line, sizeof line, 1);
  RunDrag(drag, kOutside, [&](DragRef d) {
    OVTrackDragAt(d, bottom);
    OVTrackDragAt(d, bottom);
    EXPECT_EQ(grid->scrollRow, before) << "a drag from elsewhere does not scroll";
    EXPECT_EQ(sheet->dropHilited, 1);
  });
  DisposeDrag(drag);
}

// The contextual menu by the cell clicked: a column title offers delete
// and sort; a custom row's legend offers delete; a data cell adds columns
// relative to its row's molecule.
TEST_F(SheetWindowTest, ContextualMenuActsOnTheClickedCell) {
  SpreadsheetAddColumn(sheet, "K", "=@row", 0);
  SpreadsheetAddRow(sheet, nullptr, "Sum", "=@sum", 0);
  SpreadsheetUpdate(sheet, nullptr);
  const int columns = grid->colCount;
  // Data cell of row 4: item 3 of the Add Column submenu names M4.
  OVScriptMenuPath({3, 3});
  OVClickWindow(window, Centre(4, 1), 0, kEventMouseButtonSecondary, 1);
  ASSERT_EQ(grid->colCount, columns + 1);
  EXPECT_EQ(Shown(0, columns), "rel. E (kJ/mol)");
  EXPECT_STREQ(SheetCell(grid, LWCell(0, columns))->rule, "=(@energy-@ref(@row(\"M4\"),@energy))*@hart2kj");
  EXPECT_STREQ(ListUndoTitle(list), "Undo Add Column");
  // The title of column 1: Sort by column "K" > Descending.
  OVScriptMenuPath({2, 2});
  OVClickWindow(window, Centre(0, 1), controlKey, kEventMouseButtonPrimary, 1);
  EXPECT_EQ(Shown(1, 0), "M5");
  const std::vector<std::string> shown = OVLastPoppedUpMenu();
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(shown[0], "Delete column \"K\"");
  // Delete column "K".
  OVScriptMenuPath({1});
  OVClickWindow(window, Centre(0, 1), 0, kEventMouseButtonSecondary, 1);
  EXPECT_EQ(grid->colCount, columns);
  EXPECT_STREQ(ListUndoTitle(list), "Undo Delete Column");
  // The custom row's legend: Delete row "Sum"; a molecule's legend has no delete item.
  const int rows = grid->rowCount;
  OVScriptMenuPath({1});
  OVClickWindow(window, Centre(rows - 1, 0), 0, kEventMouseButtonSecondary, 1);
  EXPECT_EQ(grid->rowCount, rows - 1);
  OVScriptMenuAnswer(0);
  OVClickWindow(window, Centre(2, 0), 0, kEventMouseButtonSecondary, 1);
  const std::vector<std::string> legendMenu = OVLastPoppedUpMenu();
  ASSERT_FALSE(legendMenu.empty());
  EXPECT_EQ(legendMenu[0], "Show Formulas");
  EXPECT_EQ(legendMenu.back(), "Add Row");
}

}  // namespace

namespace {

// An entry still being typed is taken before a new column or row changes
// the grid, as Return would take it.
TEST_F(SheetWindowTest, AnEntryBeingTypedIsTakenBeforeAColumnIsAdded) {
  SpreadsheetAddColumn(sheet, "K", nullptr, 0);
  ClickCell(1, 1);
  Type("=6*7");
  OVPressKey(kOVKeyCodeReturn, 13, 0);
  ClickCell(3, 1);
  Type("=6*7");
  OVScriptMenuPath({3, 7});  // Add Column > Dipole (debye)
  OVClickWindow(window, Centre(3, 1), 0, kEventMouseButtonSecondary, 1);
  ASSERT_EQ(grid->colCount, 3);
  EXPECT_EQ(Shown(3, 1), Shown(1, 1));
  EXPECT_EQ(Shown(3, 1), "42.0000000");
}

}  // namespace

namespace {

// Whatever changes the list while its sheet is open, the sheet follows:
// one row per member in list order, each showing its name and values.
TEST_F(SheetWindowTest, FollowsTheListsMembers) {
  SpreadsheetAddColumn(sheet, "W", "=@WEIGHT", 0);
  SpreadsheetAddColumn(sheet, "R", "=@REF(\"M3\",W)", 0);
  _Molecule* copy = nullptr;
  struct Step {
    const char* what;
    std::function<void()> act;
    const char* order;   // the legends, rows 1..
    int row;             // a row to look at, and its weight shown
    const char* weight;
  } const steps[] = {
      {"an edit recomputes the row", [&] {
         ASSERT_EQ(readInput(mol(3), "  SOPT HF 6-31G*\nwater\n0 1\n8 0 0 0.1173\n1 0 0.7572 -0.4692\n"
                                     "1 0 -0.7572 -0.4692\nENDCART\n"), 0);
         GeometryChange(mol(3), "Undo Build");
       }, "M1 M2 M3 M4 M5", 3, "18.0149996"},
      {"a rename reaches legend and formulas", [&] { ASSERT_EQ(MoleculeSetName(mol(3), list, "Water"), 0); },
       "M1 M2 Water M4 M5", 3, "18.0149996"},
      {"a new molecule gets its row", [&] { ASSERT_NE(NewListMolecule(list, pools, nullptr), nullptr); },
       "M1 M2 Water M4 M5 M6", 6, "0.00000000"},
      {"a copy gets its row and values", [&] { ASSERT_EQ(cloneMolecule(mol(3), list, &copy, 0), 0); },
       "M1 M2 Water M4 M5 M6 Water copy", 7, "18.0149996"},
      {"a deleted molecule takes its row along", [&] { ASSERT_EQ(DeleteListMolecule(mol(2), list, 0), 0); },
       "M1 Water M4 M5 M6 Water copy", 2, "18.0149996"},
  };
  for (const Step& s : steps) {
    s.act();
    std::string order;
    for (int r = 1; r < grid->rowCount; ++r) order += (r > 1 ? " " : "") + Shown(r, 0);
    EXPECT_EQ(order, s.order) << s.what;
    for (int r = 1; r < grid->rowCount; ++r) {
      const SSCellRec* legend = SheetCell(grid, LWCell(r, 0));
      EXPECT_EQ(legend->molecule, list->molecules[r - 1]) << s.what << " row " << r;
    }
    EXPECT_EQ(Shown(s.row, 1), s.weight) << s.what;
    EXPECT_EQ(Shown(1, 2), "18.0149996") << s.what << ": the column reading the water's row";
  }
  EXPECT_STREQ(SheetCell(grid, LWCell(0, 2))->rule, "=@REF(\"Water\",W)");
}

// Energies read anew (a job's, or an undo's reading back what the restored
// state had) or dropped reach the molecule's row.
TEST_F(SheetWindowTest, EnergiesReadOrDroppedReachTheRow) {
  SpreadsheetAddColumn(sheet, "E", "=@ENERGY", 0);
  _Energy* e = NewEnergy(mol(1));
  ASSERT_NE(e, nullptr);
  e->energy = -1.5;
  mol(1)->docType = 0x4f6d6f6c;  // 'Omol'
  OVModelChanged(mol(1), kModelChangedEnergy);
  EXPECT_EQ(Shown(1, 1), "-1.50000000") << "read";
  InvalidateArchiveData(mol(1));
  EXPECT_EQ(Shown(1, 1), "Pending") << "dropped";
}

// The current molecule's row is scrolled into view when the view changes.
TEST_F(SheetWindowTest, TheCurrentMoleculesRowComesIntoView) {
  for (int i = 0; i < 40; ++i) ASSERT_NE(NewListMolecule(list, pools, nullptr), nullptr);
  for (int i = 0; i < list->count; ++i) list->molecules[i]->view->glx = &glx;
  ASSERT_EQ(grid->rowCount, 46);
  auto shows = [this](int row) {
    LWVisibleRange range;
    LWGetVisibleCells(grid, &range);
    return range.firstRow <= row && row <= range.lastRow;
  };
  ASSERT_FALSE(shows(40));
  setCurrentMoleculeView(list->molecules[39]->view);
  EXPECT_TRUE(shows(40));
  setCurrentMoleculeView(mol(2)->view);
  EXPECT_TRUE(shows(2));
}

// Leaving the add mode on an emptied molecule drops it from the list: its
// row leaves the open sheet first, so no row keeps a freed molecule.
TEST_F(SheetWindowTest, ADiscardedEmptyMoleculeTakesItsRowAlong) {
  _Molecule* leaving = mol(3);
  ASSERT_TRUE(leaving->main == nullptr || leaving->main->centreCount == 0) << "fixture molecules are empty";
  // The others hold atoms: the list stays.
  ASSERT_NE(insertAtom(mol(1), nullptr, 6, kGeometryTetrahedral, 0, 0, 0, 0), nullptr);
  setCurrentMoleculeView(leaving->view);
  const int rows = grid->rowCount, count = list->count;
  switchMainMode('Addf');
  switchMainMode('View');
  ASSERT_EQ(list->count, count - 1);
  EXPECT_EQ(grid->rowCount, rows - 1);
  for (int r = 1; r < grid->rowCount; ++r) {
    const SSCellRec* legend = SheetCell(grid, LWCell(r, 0));
    ASSERT_NE(legend, nullptr);
    EXPECT_NE(legend->molecule, leaving) << r;
  }
}

}  // namespace
