// The spreadsheet on a real X server (label xvfb): the staged program with
// a list of molecules, driven through XTEST as a person drives it.
#include <gtest/gtest.h>

#include <string>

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

bool BadgeMarked(const OVTestImage& image, const Sheet& s, int row) {
  const int x = s.BadgeX() - 2, y = s.RowY(row) - 2;
  const uint8_t* p = &image.rgba[(size_t(y) * image.width + x) * 4];
  return p[2] > 150 && p[0] < 100;  // the blue mark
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

}  // namespace
