// The spreadsheet on a real X server (label xvfb): the staged program with
// a list of molecules, driven through XTEST as a person drives it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/presenter/sdl/tests/support/ClipboardPeer.h"
#include "platform/presenter/sdl/tests/support/ScreenSession.h"

namespace {

const std::string kList = std::string(OV_SOURCE_DIR) + "/CLMacGUI/formats/tests/data/mdl/flat_stereo.sdf";

// Window-content layout of the sheet (see SheetWindow.cpp): the grid starts
// 30 pixels down, its title row is 22 high and data rows 22 high.
constexpr int kGridTop = 30, kRow = 22;

struct Sheet {
  OVScreenSession::Geometry g;
  int legendWidth = 80;
  int RowY(int row) const { return g.y + kGridTop + kRow * row + kRow / 2; }
  int BadgeX() const { return g.x + 9; }
  int ColumnX(int column) const { return g.x + legendWidth + 80 * (column - 1) + 40; }
};

// Mean brightness of a small box of the screen.
int Brightness(const OVTestImage& image, int x, int y, int w, int h) {
  long sum = 0, n = 0;
  for (int j = y; j < y + h && j < image.height; ++j)
    for (int i = x; i < x + w && i < image.width; ++i) {
      const uint8_t* p = &image.rgba[(size_t(j) * image.width + i) * 4];
      sum += p[0] + p[1] + p[2];
      n += 3;
    }
  return n ? int(sum / n) : -1;
}

// The legend column's edge: the first dark line right of "Name" in the
// title row (the names' own text would stop a search in the rows).
void FindLegendEdge(const OVTestImage& screen, Sheet* sheet) {
  for (int x = sheet->g.x + 40; x < sheet->g.x + sheet->g.width; ++x) {
    const uint8_t* p = &screen.rgba[(size_t(sheet->g.y + kGridTop + kRow / 2) * screen.width + x) * 4];
    if (p[0] < 40 && p[1] < 40 && p[2] < 40) {
      sheet->legendWidth = x - sheet->g.x + 1;
      return;
    }
  }
}

bool BadgeMarked(const OVTestImage& image, const Sheet& s, int row) {
  const int x = s.BadgeX() - 2, y = s.RowY(row) - 2;
  const uint8_t* p = &image.rgba[(size_t(y) * image.width + x) * 4];
  return p[2] > 150 && p[0] < 100;  // the blue mark
}

// Display > Spreadsheet, the sheet window titled `title` found (its id in
// `window` when given) and drawn (the current molecule's row marked), its
// legend column measured.
::testing::AssertionResult ShowSheet(const OVScreenSession& s, const std::string& title, Sheet* sheet,
                                     OVTestImage* screen, unsigned long* window = nullptr) {
  if (!s.ChooseMenuItem({"Display", "Spreadsheet"})) return ::testing::AssertionFailure() << "no Spreadsheet item";
  const unsigned long id = s.FindWindow(title);
  if (!id) return ::testing::AssertionFailure() << "no sheet window\n" << s.ProgramLog();
  if (window) *window = id;
  sheet->g = s.WindowGeometry(id);
  if (!s.WaitUntil([&] { return s.Screenshot(screen) && BadgeMarked(*screen, *sheet, 1); }, 8))
    return ::testing::AssertionFailure() << "the current row is not marked";
  FindLegendEdge(*screen, sheet);
  return ::testing::AssertionSuccess();
}

TEST(SheetOnScreen, OpensEditsAndMakesAMoleculeCurrent) {
  OVScreenSession s;
  ASSERT_TRUE(s.Start()) << "Xvfb did not start";
  s.StartProgram({kList});
  ASSERT_TRUE(s.MainWindow().valid()) << s.ProgramLog();
  ASSERT_TRUE(s.ChooseMenuItem({"Display", "Spreadsheet"}));
  const unsigned long id = s.FindWindow("flat_stereo");
  ASSERT_NE(id, 0u) << s.ProgramLog();
  Sheet sheet;
  sheet.g = s.WindowGeometry(id);
  OVTestImage screen;
  // The first molecule is the current one; its row carries the mark.
  ASSERT_TRUE(s.WaitUntil([&] { return s.Screenshot(&screen) && BadgeMarked(screen, sheet, 1); }, 8));
  EXPECT_FALSE(BadgeMarked(screen, sheet, 3));
  // A click on another row's badge makes its molecule current.
  s.Click(sheet.BadgeX(), sheet.RowY(3));
  EXPECT_TRUE(s.WaitUntil([&] { return s.Screenshot(&screen) && BadgeMarked(screen, sheet, 3) && !BadgeMarked(screen, sheet, 1); }, 8))
      << s.ProgramLog();
  s.SaveScreen("sheet_badge");
  // A click past the last column title adds a column; its title and rule
  // are typed in the edit field.
  // The legend column is as wide as the longest name needs: find its edge
  // as the first dark separator right of the badge in the title row.
  for (int x = sheet.g.x + 40; x < sheet.g.x + sheet.g.width; ++x) {
    const uint8_t* p = &screen.rgba[(size_t(sheet.g.y + kGridTop + 30) * screen.width + x) * 4];
    if (p[0] < 40 && p[1] < 40 && p[2] < 40) {
      sheet.legendWidth = x - sheet.g.x + 1;
      break;
    }
  }
  const int cellBefore = Brightness(screen, sheet.ColumnX(1) - 30, sheet.RowY(2) - 6, 60, 12);
  s.Click(sheet.ColumnX(1), sheet.RowY(0));
  s.Type("Double=2*3");
  s.Key("Return");
  EXPECT_TRUE(s.WaitUntil([&] {
    return s.Screenshot(&screen) && Brightness(screen, sheet.ColumnX(1) - 30, sheet.RowY(2) - 6, 60, 12) < cellBefore - 3;
  }, 8)) << s.ProgramLog();
  s.SaveScreen("sheet_column");
  // The wheel scrolls the rows: the legends move up.
  std::vector<uint8_t> before = OVCropTestImage(screen, sheet.g.x + 36, sheet.g.y + kGridTop + kRow, 40, kRow * 4);
  s.MoveTo(sheet.g.x + 60, sheet.RowY(4));
  s.Tool("xdotool click 5");
  EXPECT_TRUE(s.WaitUntil([&] {
    return s.Screenshot(&screen) &&
           OVCropTestImage(screen, sheet.g.x + 36, sheet.g.y + kGridTop + kRow, 40, kRow * 4) != before;
  }, 8));
  s.SaveScreen("sheet_scrolled");
}

// The top-left corner of the newest menu list (lists are the program's only
// untitled windows); `after` is a list already open, skipped.
OVScreenSession::Geometry MenuList(const OVScreenSession& s, unsigned long after, unsigned long* id) {
  OVScreenSession::Geometry found;
  s.WaitUntil(
      [&] {
        std::istringstream in(s.Tool("xdotool search --onlyvisible --class ."));
        std::string w;
        while (in >> w) {
          const unsigned long n = std::strtoul(w.c_str(), nullptr, 10);
          if (n != after && s.WindowName(n).empty()) {
            found = s.WindowGeometry(n);
            *id = n;
          }
        }
        return found.valid();
      },
      5);
  return found;
}

// Row k (from 1) of a menu list, after `separators` separators above it:
// lists have 4 pixels above their first row, rows 20 and separators 9 high.
int MenuRowY(const OVScreenSession::Geometry& list, int k, int separators) { return list.y + 4 + 20 * (k - 1) + 9 * separators + 10; }

// The sheet's own ways to add columns and to size them, as a person uses
// them: the contextual menu's Add Column item, an item dragged from the
// add-item palette (opened by the sheet's Add button), and the boundary
// of a column title dragged wider.
// The cursor the program shows, as its presenter tells the display
// (_OV_CURSOR of the root window).
std::string ShownCursor(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return "";
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string text;
  if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_OV_CURSOR", False), 0, 64, False, AnyPropertyType,
                         &type, &format, &count, &after, &data) == Success && data && format == 8)
    text.assign(reinterpret_cast<const char*>(data), count);
  if (data) XFree(data);
  XCloseDisplay(d);
  return text;
}

// The pointer resting on a boundary of the sheet shows its resize cursor:
// the column resize cursor on the legend column's edge in the title row,
// the row resize cursor on a row's edge in the legend column, the arrow
// over a cell.
TEST(SheetOnScreen, BoundariesShowTheirResizeCursors) {
  OVScreenSession s;
  ASSERT_TRUE(s.Start()) << "Xvfb did not start";
  s.StartProgram({kList});
  ASSERT_TRUE(s.MainWindow().valid()) << s.ProgramLog();
  Sheet sheet;
  OVTestImage screen;
  ASSERT_TRUE(ShowSheet(s, "flat_stereo", &sheet, &screen));
  const struct {
    int x, y;
    const char* cursor;
  } spots[] = {
      {sheet.g.x + sheet.legendWidth, sheet.g.y + kGridTop + kRow / 2, "resource 2100"},  // in the 2-pixel zone
      {sheet.g.x + sheet.legendWidth / 2, sheet.g.y + kGridTop + 2 * kRow, "resource 2101"},
      {sheet.g.x + sheet.legendWidth / 2, sheet.RowY(2), "theme 0"},
  };
  for (const auto& spot : spots) {
    s.MoveTo(spot.x, spot.y);
    std::string shown;
    EXPECT_TRUE(s.WaitUntil([&] { return (shown = ShownCursor(s.display)) == spot.cursor; }, 5))
        << spot.x << "," << spot.y << ": " << shown;
  }
}

// A row's legend, chosen with a click, dragged onto the first row's legend
// moves the row below it: the second and third rows trade places.
TEST(SheetOnScreen, ARowLegendDraggedUpReordersTheRows) {
  OVScreenSession s;
  ASSERT_TRUE(s.Start()) << "Xvfb did not start";
  s.StartProgram({kList});
  ASSERT_TRUE(s.MainWindow().valid()) << s.ProgramLog();
  Sheet sheet;
  OVTestImage screen;
  ASSERT_TRUE(ShowSheet(s, "flat_stereo", &sheet, &screen));
  // The names of a row's legend (right of its badge).
  auto name = [&](const OVTestImage& image, int row) {
    return OVCropTestImage(image, sheet.g.x + 22, sheet.RowY(row) - 7, sheet.legendWidth - 26, 14);
  };
  const std::vector<uint8_t> second = name(screen, 2);
  ASSERT_NE(second, name(screen, 3)) << "two rows of other names";
  const int x = sheet.g.x + sheet.legendWidth / 2 + 10;
  s.Click(x, sheet.RowY(3));
  ASSERT_TRUE(s.WaitIdle());
  s.Drag(x, sheet.RowY(3), x, sheet.RowY(1), 10);
  EXPECT_TRUE(s.WaitUntil([&] { return s.Screenshot(&screen) && name(screen, 3) == second; }, 8))
      << "the second row's molecule is third now " << s.ProgramLog();
  s.SaveScreen("sheet_row_dragged");
}

TEST(SheetOnScreen, ContextualMenuPaletteAndColumnBoundaries) {
  OVScreenSession s;
  ASSERT_TRUE(s.Start()) << "Xvfb did not start";
  s.StartProgram({kList});
  ASSERT_TRUE(s.MainWindow().valid()) << s.ProgramLog();
  ASSERT_TRUE(s.ChooseMenuItem({"Display", "Spreadsheet"}));
  s.FocusMain();
  const unsigned long id = s.FindWindow("flat_stereo");
  ASSERT_NE(id, 0u) << s.ProgramLog();
  Sheet sheet;
  sheet.g = s.WindowGeometry(id);
  OVTestImage screen;
  ASSERT_TRUE(s.WaitUntil([&] { return s.Screenshot(&screen) && BadgeMarked(screen, sheet, 1); }, 8));
  FindLegendEdge(screen, &sheet);
  auto cellInk = [&](int column, int row) {
    return s.Screenshot(&screen) ? Brightness(screen, sheet.ColumnX(column) - 30, sheet.RowY(row) - 6, 60, 12) : -1;
  };
  const int blank = cellInk(1, 2);

  // Right-click where the first data column will be: Add Column > E.
  s.Click(sheet.ColumnX(1), sheet.RowY(2), 3);
  unsigned long top = 0, sub = 0;
  const OVScreenSession::Geometry list = MenuList(s, 0, &top);
  ASSERT_TRUE(list.valid()) << s.ProgramLog();
  s.SaveScreen("sheet_context_menu");
  // Show Formulas, a separator, Add Column.
  s.Tool("xdotool mousemove " + OVScreenSession::At(list.x + 30, MenuRowY(list, 2, 1)) +
         " sleep 0.25 mousemove_relative 2 0 sleep 0.2");
  const OVScreenSession::Geometry items = MenuList(s, top, &sub);
  ASSERT_TRUE(items.valid());
  s.SaveScreen("sheet_context_submenu");
  s.Tool("xdotool mousemove " + OVScreenSession::At(items.x + 30, MenuRowY(items, 1, 0)) +
         " sleep 0.15 mousemove_relative 1 0 sleep 0.1 click 1");
  EXPECT_TRUE(s.WaitUntil([&] { return cellInk(1, 2) < blank - 3; }, 8)) << s.ProgramLog();
  s.SaveScreen("sheet_context_added");

  // Build > Minimize on the current molecule: its energy cell turns from
  // "Pending" into the minimized energy.
  const std::vector<uint8_t> pending = OVCropTestImage(screen, sheet.ColumnX(1) - 36, sheet.RowY(1) - 8, 72, 16);
  ASSERT_TRUE(s.ChooseMenuItem({"Build", "Minimize"}));
  // Without a window manager the main window may come up over the floating
  // sheet after its menu: a click on the sheet's empty button band brings
  // it forward, as a person would.
  const std::string raise = "xdotool windowraise " + std::to_string(id);
  s.WaitUntil([&] { return !s.MenuListOpen(0.1); }, 3);
  s.Tool(raise);
  s.Click(sheet.g.x + sheet.g.width - 60, sheet.g.y + sheet.g.height - 12);
  EXPECT_TRUE(s.WaitUntil([&] {
    return s.Screenshot(&screen) && OVCropTestImage(screen, sheet.ColumnX(1) - 36, sheet.RowY(1) - 8, 72, 16) != pending;
  }, 40)) << s.ProgramLog();
  s.SaveScreen("sheet_minimized");

  // The Add button opens the palette; its "Dipole (debye)" item (row 7)
  // dragged onto the sheet adds the second column.
  s.Tool(raise);
  s.Click(sheet.g.x + 40, sheet.g.y + sheet.g.height - 12);
  const unsigned long paletteId = s.FindWindow("^Add Column$");
  ASSERT_NE(paletteId, 0u) << s.ProgramLog();
  const OVScreenSession::Geometry palette = s.WindowGeometry(paletteId);
  s.SaveScreen("sheet_palette");
  const int second = cellInk(2, 2);
  // Row 7 lies below the five shown: scroll the list by the wheel first.
  s.MoveTo(palette.x + 60, palette.y + 30);
  s.Tool("xdotool click 5 sleep 0.2 click 5 sleep 0.2");
  const int itemY = palette.y + 20 + 16 * 4 + 8;  // row 7, two rows scrolled
  s.Click(palette.x + 60, itemY);
  s.Drag(palette.x + 60, itemY, sheet.ColumnX(1), sheet.RowY(3), 12);
  EXPECT_TRUE(s.WaitUntil([&] { return cellInk(2, 2) < second - 3; }, 8)) << s.ProgramLog();
  s.SaveScreen("sheet_palette_dropped");

  // The right boundary of column 1's title dragged 50 pixels right: the
  // second column's text moves with it.
  const int edge = sheet.g.x + sheet.legendWidth + 80;  // inside the 2-pixel zone on the line
  const std::vector<uint8_t> before = OVCropTestImage(screen, edge + 2, sheet.g.y + kGridTop + kRow, 60, kRow * 3);
  s.Drag(edge, sheet.g.y + kGridTop + kRow / 2, edge + 50, sheet.g.y + kGridTop + kRow / 2, 10);
  EXPECT_TRUE(s.WaitUntil([&] {
    return s.Screenshot(&screen) &&
           OVCropTestImage(screen, edge + 2, sheet.g.y + kGridTop + kRow, 60, kRow * 3) != before &&
           Brightness(screen, edge + 10, sheet.RowY(2) - 6, 30, 12) > 240;  // column 1 is wider: blank there now
  }, 8)) << s.ProgramLog();
  s.SaveScreen("sheet_boundary");
}

// The open sheet follows its list and its sort is undone by Edit > Undo: a
// weight column sorted by the Sort button reorders the rows, Undo Sort
// brings the file's order back, and File > New Molecule adds a row that
// carries the current mark.
TEST(SheetOnScreen, SortUndoneAndANewMoleculesRow) {
  OVScreenSession s;
  ASSERT_TRUE(s.Start()) << "Xvfb did not start";
  s.StartProgram({std::string(OV_SOURCE_DIR) + "/CLMacGUI/formats/tests/data/mdl/pubchem_10.sdf"});
  ASSERT_TRUE(s.MainWindow().valid()) << s.ProgramLog();
  Sheet sheet;
  OVTestImage screen;
  unsigned long id = 0;
  ASSERT_TRUE(ShowSheet(s, "pubchem_10", &sheet, &screen, &id));
  // The names of rows 1-10, as drawn.
  auto legends = [&] {
    return OVCropTestImage(screen, sheet.g.x + 36, sheet.g.y + kGridTop + kRow, sheet.legendWidth - 40, kRow * 10);
  };
  const std::vector<uint8_t> fileOrder = legends();
  const int blank = Brightness(screen, sheet.ColumnX(1) - 30, sheet.RowY(2) - 6, 60, 12);
  // A weight column, typed as a title and rule past the last column.
  s.Click(sheet.ColumnX(1), sheet.RowY(0));
  s.Type("W=@weight");
  s.Key("Return");
  ASSERT_TRUE(s.WaitUntil([&] {
    return s.Screenshot(&screen) && Brightness(screen, sheet.ColumnX(1) - 30, sheet.RowY(2) - 6, 60, 12) < blank - 3;
  }, 8)) << s.ProgramLog();
  // Its title made current, the Sort button orders the rows by weight.
  s.Click(sheet.ColumnX(1), sheet.RowY(0));
  const std::string raise = "xdotool windowraise " + std::to_string(id);
  s.Tool(raise);
  s.WaitIdle(5);
  s.Click(sheet.g.x + 114, sheet.g.y + sheet.g.height - 12);
  EXPECT_TRUE(s.WaitUntil([&] { return s.Screenshot(&screen) && legends() != fileOrder; }, 10)) << s.ProgramLog();
  s.SaveScreen("sheet_sorted");
  // Edit > Undo (the item then reads "Undo Sort"; the harness finds items
  // by their texts in the interface description): the file's order again.
  ASSERT_TRUE(s.ChooseMenuItem({"Edit", "Undo"})) << s.ProgramLog();
  EXPECT_TRUE(s.WaitUntil([&] {
    s.Tool(raise);
    return s.Screenshot(&screen) && legends() == fileOrder;
  }, 10)) << s.ProgramLog();
  s.SaveScreen("sheet_sort_undone");
  // File > New Molecule: an eleventh row, marked as the current molecule.
  EXPECT_FALSE(BadgeMarked(screen, sheet, 11));
  ASSERT_TRUE(s.ChooseMenuItem({"File", "New Molecule"})) << s.ProgramLog();
  EXPECT_TRUE(s.WaitUntil([&] {
    s.Tool(raise);
    return s.Screenshot(&screen) && BadgeMarked(screen, sheet, 11) && !BadgeMarked(screen, sheet, 1);
  }, 10)) << s.ProgramLog();
  s.SaveScreen("sheet_new_molecule");
}


// A distance measured in the view, its formula dragged from the status bar
// onto the sheet: the title follows the pointer in a window of its own
// while the button is held, and the drop makes the measurement a column.
TEST(SheetOnScreen, AMeasurementDraggedFromTheStatusBarBecomesAColumn) {
  OVScreenSession s;
  ASSERT_TRUE(s.Start()) << "Xvfb did not start";
  s.StartProgram({kList});
  const OVScreenSession::Geometry main = s.MainWindow();
  ASSERT_TRUE(main.valid()) << s.ProgramLog();
  const unsigned long tools = s.FindWindow("^Tools$");
  ASSERT_NE(tools, 0u);
  const OVScreenSession::Geometry t = s.WindowGeometry(tools);
  // The distance tool (the palette's eleventh button).
  s.Click(t.x + 198, t.y + 18);
  // Two oxygens of the first molecule: the first red pixels of the view,
  // and the first ones well away from them.
  OVTestImage screen;
  std::vector<std::pair<int, int>> oxygens;
  ASSERT_TRUE(s.WaitUntil([&] {
    oxygens.clear();
    if (!s.Screenshot(&screen)) return false;
    for (int y = main.y + 40; y < main.y + 500 && oxygens.size() < 2; y += 2)
      for (int x = main.x + 20; x < main.x + main.width - 20 && oxygens.size() < 2; x += 2) {
        const uint8_t* p = &screen.rgba[(size_t(y) * screen.width + x) * 4];
        if (p[0] < 150 || p[1] > 60 || p[2] > 60) continue;
        if (oxygens.empty() || std::abs(x - oxygens[0].first) + std::abs(y - oxygens[0].second) > 30)
          oxygens.push_back({x + 4, y + 4});
      }
    return oxygens.size() == 2;
  }, 8)) << "two red atoms in the view";
  for (const auto& o : oxygens) s.Click(o.first, o.second);
  // The info text: its control sits in the status area below the prompt.
  const int infoX = main.x + 441, infoY = main.y + 577;
  const int infoBefore = Brightness(screen, infoX - 40, infoY - 5, 80, 10);
  ASSERT_TRUE(s.WaitUntil([&] { return s.Screenshot(&screen) && Brightness(screen, infoX - 40, infoY - 5, 80, 10) < infoBefore - 3; }, 8))
      << "the distance shows in the status bar";

  Sheet sheet;
  ASSERT_TRUE(ShowSheet(s, "flat_stereo", &sheet, &screen));
  const int blank = Brightness(screen, sheet.ColumnX(1) - 30, sheet.RowY(1) - 6, 60, 12);

  const std::string at = std::to_string(infoX) + " " + std::to_string(infoY);
  const int midX = (infoX + sheet.ColumnX(1)) / 2, midY = (infoY + sheet.RowY(2)) / 2;
  s.Tool("xdotool mousemove " + at + " mousedown 1 sleep 0.1 mousemove " + std::to_string(infoX + 20) + " " +
         std::to_string(infoY - 20) + " sleep 0.1 mousemove " + std::to_string(midX) + " " + std::to_string(midY));
  unsigned long image = 0;
  EXPECT_TRUE(s.WaitUntil([&] {
    const std::vector<unsigned long> found = OVWindowsWithRole(s.display, "drag");
    image = found.size() == 1 ? found[0] : 0;
    return image != 0;
  }, 5)) << "the drag shows its image";
  if (image) {
    OVScreenSession::Geometry g;
    EXPECT_TRUE(s.WaitUntil([&] {
      g = s.WindowGeometry(image);
      return g.x <= midX && g.x + g.width >= midX && std::abs(g.y + g.height / 2 - midY) <= 12;
    }, 5)) << "the image follows the pointer: " << g.x << "," << g.y << " " << g.width << "x" << g.height;
    EXPECT_EQ(g.height, 20) << "as high as the info text";
  }
  s.SaveScreen("sheet_formula_dragging");
  s.Tool("xdotool mousemove " + std::to_string(sheet.ColumnX(1)) + " " + std::to_string(sheet.RowY(2)) +
         " sleep 0.2 mouseup 1");
  EXPECT_TRUE(s.WaitUntil([&] {
    return s.Screenshot(&screen) && Brightness(screen, sheet.ColumnX(1) - 30, sheet.RowY(1) - 6, 60, 12) < blank - 3;
  }, 8)) << "the drop makes a column of values " << s.ProgramLog();
  EXPECT_EQ(OVCountWindowsWithRole(s.display, "drag"), 0) << "the image goes with the drop";
  s.SaveScreen("sheet_formula_dropped");
}

// The sheet's drop highlight: a blue frame two pixels wide just inside the
// grid, whose left side runs down the window's second column of pixels from
// the grid's top (30 down) to its bottom (55 above the window's bottom:
// the scroll bar and the button band).
bool DropHighlightShown(const OVTestImage& image, const Sheet& sheet) {
  const int x = sheet.g.x + 1, top = sheet.g.y + kGridTop + 4, bottom = sheet.g.y + sheet.g.height - 55 - 4;
  int blue = 0;
  for (int y = top; y < bottom; ++y) {
    const uint8_t* p = &image.rgba[(size_t(y) * image.width + x) * 4];
    blue += std::abs(p[0] - 0x20) < 24 && std::abs(p[1] - 0x60) < 24 && p[2] > 200;
  }
  return bottom > top && blue >= (bottom - top) * 9 / 10;
}

// The properties palette's energy caption pressed and moved in steps over
// the open sheet: while the button is still held, the sheet shows its drop
// highlight; the release drops the energy's column and the frame goes.
TEST(SheetOnScreen, ACaptionHeldOverTheSheetShowsTheDropHighlight) {
  OVScreenSession s;
  ASSERT_TRUE(s.Start()) << "Xvfb did not start";
  const std::string document = s.dir + "/water.omol";
  std::filesystem::copy_file(std::string(OV_SOURCE_DIR) + "/CLMacGUI/surfaces/windows/tests/data/water.omol", document);
  s.StartProgram({document});
  ASSERT_TRUE(s.MainWindow().valid()) << s.ProgramLog();
  ASSERT_TRUE(s.ChooseMenuItem({"Display", "Spreadsheet"}));
  const unsigned long sheetId = s.FindOtherWindow("water");
  ASSERT_NE(sheetId, 0ul) << s.ProgramLog();
  ASSERT_TRUE(s.ChooseMenuItem({"Display", "Properties"}));
  const unsigned long palette = s.FindWindow("^Molecule Properties$");
  ASSERT_NE(palette, 0ul) << s.ProgramLog();
  ASSERT_TRUE(s.WaitIdle());
  Sheet sheet;
  sheet.g = s.WindowGeometry(sheetId);
  const OVScreenSession::Geometry p = s.WindowGeometry(palette);
  OVTestImage screen;
  ASSERT_TRUE(s.WaitUntil([&] { return s.Screenshot(&screen) && BadgeMarked(screen, sheet, 1); }, 8));
  FindLegendEdge(screen, &sheet);
  EXPECT_FALSE(DropHighlightShown(screen, sheet));
  const int blank = Brightness(screen, sheet.ColumnX(1) - 30, sheet.RowY(1) - 6, 60, 12);

  // The caption (content 232..248 x 14..80), pressed and moved in steps to
  // the sheet's first empty column, held there.
  const int fromX = p.x + 40, fromY = p.y + 240;
  const int toX = sheet.ColumnX(1), toY = sheet.RowY(1);
  ASSERT_TRUE(toX < p.x || toY < p.y || toY > p.y + p.height) << "the palette covers the sheet";
  std::string moves = "xdotool mousemove " + OVScreenSession::At(fromX, fromY) + " mousedown 1";
  for (int k = 1; k <= 5; ++k)
    moves += " sleep 0.1 mousemove " + OVScreenSession::At(fromX + (toX - fromX) * k / 5, fromY + (toY - fromY) * k / 5);
  s.Tool(moves);
  EXPECT_TRUE(s.WaitUntil([&] { return s.Screenshot(&screen) && DropHighlightShown(screen, sheet); }, 8))
      << "the highlight while the button is held\n" << s.ProgramLog();
  s.SaveScreen("sheet_drop_highlight");
  s.Tool("xdotool mouseup 1");
  EXPECT_TRUE(s.WaitUntil([&] {
    return s.Screenshot(&screen) && !DropHighlightShown(screen, sheet) &&
           Brightness(screen, sheet.ColumnX(1) - 30, sheet.RowY(1) - 6, 60, 12) < blank - 3;
  }, 8)) << "the drop makes the energy column, the frame gone\n" << s.ProgramLog();
  s.SaveScreen("sheet_drop_taken");
}

// What another program reads from a cell: the cell chosen with a click,
// Edit > Copy, the desktop clipboard's text.
std::string CopiedCell(const OVScreenSession& s, const Sheet& sheet, int row, int column) {
  s.Click(sheet.ColumnX(column), sheet.RowY(row));
  s.WaitIdle(5);
  if (!s.ChooseMenuItem({"Edit", "Copy"})) return "(no Edit > Copy)";
  s.WaitIdle(5);
  OVClipboardReader other(s.display);
  std::string text;
  if (!other.ReadText("UTF8_STRING", &text)) return "(nothing on the clipboard)";
  return text;
}

// A person clicks the cell that Return has just chosen and types at once:
// every key reaches the cell, in order, however soon after the click it
// comes. Each click follows the Return before it at once (while the commit
// button shows pressed, and close enough in time and place to the click
// above for the mouse to count a double click), the keys in the same burst.
TEST(SheetOnScreen, KeysTypedRightAfterAClickOnTheChosenCellAllReachIt) {
  OVScreenSession s;
  ASSERT_TRUE(s.Start()) << "Xvfb did not start";
  s.StartProgram({kList});
  ASSERT_TRUE(s.MainWindow().valid()) << s.ProgramLog();
  Sheet sheet;
  OVTestImage screen;
  ASSERT_TRUE(ShowSheet(s, "flat_stereo", &sheet, &screen));
  // A column titled past the last one; Return chooses its first cell.
  s.Click(sheet.ColumnX(1), sheet.RowY(0));
  s.Type("n");
  s.Key("Return");
  const struct {
    int row;
    const char* typed;
    double value;
  } entries[] = {{1, "12", 12}, {2, "34", 34}, {3, "56", 56}};
  for (const auto& e : entries) {
    s.Tool("xdotool mousemove " + OVScreenSession::At(sheet.ColumnX(1), sheet.RowY(e.row)) + " click 1 type " + e.typed);
    s.Key("Return");
  }
  s.WaitIdle(5);
  s.SaveScreen("sheet_typed_at_once");
  for (const auto& e : entries) {
    const std::string copied = CopiedCell(s, sheet, e.row, 1);
    EXPECT_EQ(std::strtod(copied.c_str(), nullptr), e.value)
        << "row " << e.row << " typed " << e.typed << ", holds \"" << copied << "\"\n" << s.ProgramLog();
  }
}

}  // namespace
