// Setup > Add Plot on a screen (label xvfb): three molecules read from
// SMILES and optimized, a molecular-weight column added from the sheet's
// contextual menu and a column typed by hand; the typed column as X and the
// weights ticked make a plot whose points stand where the values are; under
// a window manager, after a sort, the plot is drawn and the wheel acts on it
// and on the view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/presenter/sdl/tests/support/ScreenSession.h"
#include "platform/quicktime/tests/support/GoldenImage.h"

namespace {

using Geometry = OVScreenSession::Geometry;

// Places in the sheet's content: the first empty column's title and cells,
// and a point right of the columns for the contextual menu, with its item
// "Add Column" and that item's "Molecular Weight (amu)" relative to it.
constexpr int kEmptyColumnX = 280, kTitleRowY = 41, kRowHeight = 22;
constexpr int kMenuAtX = 140, kAddColumnDX = 60, kAddColumnDY = 42, kWeightDX = 260, kWeightDY = 222;
// The Add Plot dialog's content (resources/ui/AddPlot.json): the X-axis
// popup, the first row's box of the Y table, OK.
constexpr int kXPopupX = 200, kXPopupY = 21, kFirstBoxX = 22, kFirstBoxY = 89, kYRowHeight = 18, kOkX = 290,
              kOkY = 298;
// The sheet's Sort button: from its content's left and bottom edges.
constexpr int kSortX = 114, kSortFromBottom = 11;

struct Spot {
    double x = 0, y = 0;
    int pixels = 0;
};

// The solid patches of a region: pixels of a kind whose whole neighbourhood
// (7 x 7 by default) is of that kind (lines and letters fall away, markers
// stay).
std::vector<Spot> SolidPatches(const OVTestImage& screen, const Geometry& r, bool (*kind)(const uint8_t*),
                               int reach = 3) {
    const int w = r.width, h = r.height;
    auto is = [&](int x, int y) {
        const int sx = r.x + x, sy = r.y + y;
        if (x < 0 || y < 0 || x >= w || y >= h || sx < 0 || sy < 0 || sx >= screen.width || sy >= screen.height)
            return false;
        return kind(&screen.rgba[(size_t(sy) * screen.width + size_t(sx)) * 4]);
    };
    std::vector<char> core(size_t(w) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool solid = true;
            for (int dy = -reach; solid && dy <= reach; ++dy)
                for (int dx = -reach; solid && dx <= reach; ++dx) solid = is(x + dx, y + dy);
            core[size_t(y) * w + x] = solid;
        }
    std::vector<Spot> spots;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!core[size_t(y) * w + x]) continue;
            Spot spot;
            std::vector<std::pair<int, int>> stack = {{x, y}};
            core[size_t(y) * w + x] = 0;
            while (!stack.empty()) {
                const auto [px, py] = stack.back();
                stack.pop_back();
                spot.x += r.x + px, spot.y += r.y + py, ++spot.pixels;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = px + dx, ny = py + dy;
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h || !core[size_t(ny) * w + nx]) continue;
                        core[size_t(ny) * w + nx] = 0;
                        stack.push_back({nx, ny});
                    }
            }
            spot.x /= spot.pixels, spot.y /= spot.pixels;
            spots.push_back(spot);
        }
    return spots;
}

// The first curve's colour (standard colour 1) and the current point's sphere.
bool IsCurveGreen(const uint8_t* p) { return std::abs(p[0] - 0x88) < 30 && p[1] > 225 && std::abs(p[2] - 0x88) < 30; }
bool IsSphereYellow(const uint8_t* p) { return p[0] > 70 && p[1] > 70 && p[2] < 40 && std::abs(p[0] - p[1]) < 40; }

// Oxygen's red: every molecule shown here has one.
bool IsOxygenRed(const uint8_t* p) { return p[0] > 110 && p[1] < 60 && p[2] < 60; }

// The grey of lit carbon and hydrogen spheres and of bonds, any shade (the
// view's background is dark teal, the plot's lines and texts coloured).
bool IsAtomGrey(const uint8_t* p) {
    return p[0] > 30 && std::abs(p[0] - p[1]) < 16 && std::abs(p[1] - p[2]) < 16;
}

int CountPixels(const OVTestImage& screen, const Geometry& r, bool (*kind)(const uint8_t*)) {
    int n = 0;
    for (int y = std::max(r.y, 0); y < std::min(r.y + r.height, screen.height); ++y)
        for (int x = std::max(r.x, 0); x < std::min(r.x + r.width, screen.width); ++x)
            n += kind(&screen.rgba[(size_t(y) * screen.width + size_t(x)) * 4]);
    return n;
}

// A person at the screen with three molecules read from SMILES and
// optimized, the current one (ethanol) in the main view.
class AddPlotOnScreen : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(s.Start()) << "Xvfb did not start"; }

  // `before`: files opened first, as other documents beside the list.
  void StartWithThreeMolecules(const std::vector<std::string>& before = {}) {
    const std::string smiles = s.dir + "/three.smiles";
    std::ofstream(smiles) << "CCO ethanol\nCC(=O)O acetic_acid\nc1ccccc1 benzene\n";
    std::vector<std::string> files = before;
    files.push_back(smiles);
    s.StartProgram(files);
    ASSERT_TRUE(s.MainWindow().valid()) << s.ProgramLog();
    // A file of coordinates opened first says which bond orders it placed.
    for (const std::string& file : before) {
      if (file.size() > 4 && file.compare(file.size() - 4, 4, ".xyz") == 0) {
        ASSERT_TRUE(s.AnswerNote("modifications have been made", 15)) << s.ProgramLog();
      }
    }
    // Optimize, the question's default answer.
    ASSERT_NE(s.FindWindow("auto-optimize"), 0u) << s.ProgramLog();
    s.Key("Return");
    ASSERT_TRUE(s.WaitGone("auto-optimize", 30)) << s.ProgramLog();
    // The software renderer's note waits for the question, and comes now.
    s.AnswerRendererNote(15);
    ASSERT_TRUE(s.WaitUntil([&] { return s.WindowName(s.MainWindowId(5)) == "ethanol"; }, 30)) << s.ProgramLog();
    main = s.MainWindow();
  }

  // The list's sheet (opened with `open`) with a molecular-weight column
  // added from its contextual menu and a column `title` typed by hand.
  void FillSheet(const std::function<void()>& open, const std::string& title, const std::vector<std::string>& values) {
    open();
    const unsigned long sheetId = s.FindOtherWindow("^three$");
    ASSERT_NE(sheetId, 0u) << s.ProgramLog();
    s.WaitIdle(5);
    sheet = s.WindowGeometry(sheetId);
    // Add Column > Molecular Weight (amu) from the contextual menu.
    const int menuX = sheet.x + kMenuAtX, menuY = sheet.y + kTitleRowY;
    s.Click(menuX, menuY, 3);
    ASSERT_TRUE(s.MenuListOpen(5)) << s.ProgramLog();
    s.Click(menuX + kAddColumnDX, menuY + kAddColumnDY);
    s.WaitIdle(5);
    s.Click(menuX + kWeightDX, menuY + kWeightDY);
    ASSERT_TRUE(s.WaitUntil([&] { return !s.MenuListOpen(0.1); }, 5));
    s.WaitIdle(5);
    const int columnX = sheet.x + kEmptyColumnX;
    s.Click(columnX, sheet.y + kTitleRowY);
    s.Type(title);
    s.Key("Return");
    // Each value typed into its cell, clicked first, as soon as the last
    // one's Return is given.
    for (size_t row = 1; row <= values.size(); ++row) {
      s.Click(columnX, sheet.y + kTitleRowY + int(row) * kRowHeight);
      s.Type(values[row - 1]);
      s.Key("Return");
    }
    s.WaitIdle(5);
    s.SaveScreen("add_plot_sheet");
  }

  // Setup > Add Plot, the X axis chosen from the popup's `items`, the Y
  // table's box at `boxY` ticked, OK.
  void AddPlot(const std::vector<std::string>& items, const std::string& x, int boxY) {
    const unsigned long dialogId = s.OpenFromMenu({"Setup", "Add Plot\xE2\x80\xA6"}, "^Add Plot$");
    ASSERT_NE(dialogId, 0u) << "Setup > Add Plot opened no dialog\n" << s.ProgramLog();
    s.WaitIdle(5);
    const Geometry dialog = s.WindowGeometry(dialogId);
    ASSERT_TRUE(s.ChoosePopupItem(dialog.x + kXPopupX, dialog.y + kXPopupY, items, x));
    s.WaitIdle(5);
    s.Click(dialog.x + kFirstBoxX, dialog.y + boxY);
    s.WaitIdle(5);
    s.SaveScreen("add_plot_dialog");
    s.Click(dialog.x + kOkX, dialog.y + kOkY);
    ASSERT_TRUE(s.WaitGone("^Add Plot$")) << "OK closes the dialog\n" << s.ProgramLog();
    s.WaitIdle(5);
  }

  // The main view's part left of the sheet.
  Geometry ViewLeftOfSheet() const { return {main.x, main.y + kOVMenuStripHeight, sheet.x - main.x, 540}; }

  // Ten notches of the wheel up (larger) at a point.
  void WheelUp(int x, int y) {
    s.MoveTo(x, y);
    s.Tool("xdotool click --repeat 10 --delay 150 4");
    s.WaitIdle(5);
  }
  // Ten notches up over the middle of the plot, wherever it was placed in
  // the region: a new plot beside the molecules may be too small for its
  // points to be told apart.
  void WheelUpOverThePlot(const Geometry& region) {
    OVTestImage screen;
    ASSERT_TRUE(s.Screenshot(&screen));
    // Where the plot is drawn: the box of its curve's green (its line,
    // markers and the marker beside its Y axis).
    plot = s.Bounds(screen, region, IsCurveGreen);
    ASSERT_TRUE(plot.valid()) << "no plot was drawn in the view";
    WheelUp(plot.x + plot.width / 2, plot.y + plot.height / 2);
  }

  // The current molecule's point (under its sphere) and the other points'
  // square markers, left to right, in the region; the curve's marker beside
  // the Y axis, left of them all, is left out. False without one sphere.
  bool Points(const Geometry& region, Spot* sphere, std::vector<Spot>* markers) {
    OVTestImage screen;
    if (!s.Screenshot(&screen)) return false;
    const std::vector<Spot> spheres = SolidPatches(screen, region, IsSphereYellow, 2);
    if (spheres.size() != 1u) return false;
    *sphere = spheres[0];
    *markers = SolidPatches(screen, region, IsCurveGreen, 2);
    std::sort(markers->begin(), markers->end(), [](const Spot& a, const Spot& b) { return a.x < b.x; });
    if (!markers->empty()) markers->erase(markers->begin());
    return true;
  }

  OVScreenSession s;
  Geometry main, sheet, plot;
};

TEST_F(AddPlotOnScreen, ATypedColumnAgainstMolecularWeightsPlotsEveryPointWhereItsValuesAre) {
  StartWithThreeMolecules();
  FillSheet([&] { s.ChooseMenuItem({"Display", "Spreadsheet"}); }, "n", {"1", "2", "3"});
  AddPlot({"Molecule", "Molecular Weight (amu)", "n"}, "n", kFirstBoxY);
  // The plot stands whole beside the molecule, left of the sheet; the
  // wheel over it makes it larger about its middle.
  const Geometry view = ViewLeftOfSheet();
  WheelUpOverThePlot(view);
  s.SaveScreen("add_plot_done");

  // The points: the first (the current molecule's) under its sphere, the
  // others as square markers; the curve's marker beside the Y axis stands
  // left of them all.
  OVTestImage screen;
  ASSERT_TRUE(s.Screenshot(&screen));
  const std::vector<Spot> spheres = SolidPatches(screen, view, IsSphereYellow, 1);
  ASSERT_EQ(spheres.size(), 1u) << "the current molecule's point";
  const Spot first = spheres[0];
  std::vector<Spot> markers;
  for (const Spot& m : SolidPatches(screen, view, IsCurveGreen, 1))
    if (m.x > first.x + 10) markers.push_back(m);
  ASSERT_EQ(markers.size(), 2u) << "the other two points";
  std::sort(markers.begin(), markers.end(), [](const Spot& a, const Spot& b) { return a.x < b.x; });
  // n = 1, 2, 3: evenly spaced to the right; the weights 46.07, 60.05 and
  // 78.11 upwards, the second 0.436 of the way from the first to the third.
  EXPECT_NEAR(markers[0].x - first.x, markers[1].x - markers[0].x, 4);
  EXPECT_LT(markers[0].y, first.y - 20);
  EXPECT_LT(markers[1].y, markers[0].y - 20);
  EXPECT_NEAR((first.y - markers[0].y) / (first.y - markers[1].y), (60.052 - 46.069) / (78.114 - 46.069), 0.03);
}

// Two plots, the second the weights as X against the typed column (the
// third row of its Y table), both whole in the view left of the sheet and
// apart: each plot's current point under its small sphere, its other points
// under their markers.
TEST_F(AddPlotOnScreen, ASecondPlotShowsApartFromTheFirstWhereTheSheetLeavesTheViewInSight) {
  StartWithThreeMolecules();
  FillSheet([&] { s.ChooseMenuItem({"Display", "Spreadsheet"}); }, "n", {"1", "2", "3"});
  AddPlot({"Molecule", "Molecular Weight (amu)", "n"}, "n", kFirstBoxY);
  AddPlot({"Molecule", "Molecular Weight (amu)", "n"}, "Molecular Weight (amu)", kFirstBoxY + 2 * kYRowHeight);
  s.SaveScreen("second_plot_added");

  OVTestImage screen;
  ASSERT_TRUE(s.Screenshot(&screen));
  const Geometry view = ViewLeftOfSheet();
  const std::vector<Spot> spheres = SolidPatches(screen, view, IsSphereYellow, 1);
  ASSERT_EQ(spheres.size(), 2u) << "each plot's current point in sight";
  EXPECT_GT(std::hypot(spheres[0].x - spheres[1].x, spheres[0].y - spheres[1].y), 100) << "the plots stand apart";
  // Both curves rise: each plot's two other points, right of its sphere
  // and nearer to it than to the other plot's, show as small squares.
  int others[2] = {0, 0};
  for (const Spot& m : SolidPatches(screen, view, IsCurveGreen, 1)) {
    if (m.x < std::min(spheres[0].x, spheres[1].x) + 10) continue;  // the curves' markers, texts
    const auto distance = [&](const Spot& p) { return std::hypot(m.x - p.x, m.y - p.y); };
    others[distance(spheres[0]) < distance(spheres[1]) ? 0 : 1] += 1;
  }
  EXPECT_EQ(others[0], 2) << "the first plot's other points";
  EXPECT_EQ(others[1], 2) << "the second plot's other points";
}

// Two documents side by side (formic acid opened first, then the list of
// three): plots of the list stand clear of both molecules, two made with
// the sheet closed and a third with the sheet open over the view's right
// end (a second plot moved the first over the other document's molecule,
// and one made with the sheet open was drawn over the molecule).
TEST_F(AddPlotOnScreen, PlotsStandClearOfEveryMoleculeWithAndWithoutTheSheet) {
  const std::string acid = s.dir + "/formic_acid.xyz";
  std::ofstream(acid) << "5\nformic acid\nC 0 0 0\nO 1.203 0 0\nO -0.770 1.100 0\nH -0.550 -0.940 0\n"
                         "H -0.200 1.880 0\n";
  StartWithThreeMolecules({acid});
  FillSheet([&] { s.ChooseMenuItem({"Display", "Spreadsheet"}); }, "n", {"1", "2", "3"});
  ASSERT_TRUE(s.SendDeleteWindow(s.FindOtherWindow("^three$")));
  ASSERT_TRUE(s.WaitGone("^three$")) << s.ProgramLog();
  s.FocusMain();
  s.WaitIdle(5);
  const Geometry whole = {main.x, main.y + kOVMenuStripHeight, 800, 540};
  // Every oxygen drawn stands outside the box of the plots' curves.
  auto clear = [&](const Geometry& view, const char* shot) {
    s.SaveScreen(shot);
    OVTestImage screen;
    ASSERT_TRUE(s.Screenshot(&screen));
    const Geometry plots = s.Bounds(screen, view, IsCurveGreen);
    ASSERT_TRUE(plots.valid()) << "the plots are drawn";
    const std::vector<OVScreenSession::Blob> oxygens = s.Blobs(view, IsOxygenRed);
    ASSERT_GE(oxygens.size(), 3u) << "both molecules' oxygens in sight";
    for (const auto& o : oxygens)
      EXPECT_FALSE(o.x >= plots.x && o.x < plots.x + plots.width && o.y >= plots.y && o.y < plots.y + plots.height)
          << "an oxygen at " << o.x << ", " << o.y << " under the plots " << plots.x << ", " << plots.y << " "
          << plots.width << " x " << plots.height;
  };
  AddPlot({"Molecule", "Molecular Weight (amu)", "n"}, "n", kFirstBoxY);
  AddPlot({"Molecule", "Molecular Weight (amu)", "n"}, "Molecular Weight (amu)", kFirstBoxY + 2 * kYRowHeight);
  clear(whole, "two_plots_two_molecules");

  ASSERT_TRUE(s.ChooseMenuItem({"Display", "Spreadsheet"}));
  const unsigned long sheetId = s.FindOtherWindow("^three$");
  ASSERT_NE(sheetId, 0u) << s.ProgramLog();
  sheet = s.WindowGeometry(sheetId);
  s.FocusMain();
  AddPlot({"Molecule", "Molecular Weight (amu)", "n"}, "n", kFirstBoxY + kYRowHeight);
  clear(ViewLeftOfSheet(), "three_plots_two_molecules_sheet_open");
}

// Under a window manager, with the sheet opened by its key and sorted on the
// typed column first: the list's first member is then one the view never
// showed, and the plot must still be drawn in the view that shows the list;
// the wheel then shrinks the plot under the pointer and zooms the molecule
// elsewhere.
TEST_F(AddPlotOnScreen, APlotOfASortedListIsDrawnAndTheWheelActsUnderAWindowManager) {
  ASSERT_TRUE(s.StartWindowManager()) << "openbox did not start: " << OVScreenSession::ReadFile(s.dir + "/openbox.txt");
  StartWithThreeMolecules();
  FillSheet([&] { s.FocusMain(); s.Key("ctrl+y"); }, "Exp", {"3.1", "1.2", "2.0"});
  // The typed column chosen by its title, then Sort (bottom left of the
  // sheet): acetic acid (1.2), benzene (2.0), ethanol (3.1).
  s.Click(sheet.x + kEmptyColumnX, sheet.y + kTitleRowY);
  s.WaitIdle(5);
  s.Click(sheet.x + kSortX, sheet.y + sheet.height - kSortFromBottom);
  s.WaitIdle(5);
  // The Y table lists Exp (the X axis, dimmed), then the weights.
  AddPlot({"Molecule", "Molecular Weight (amu)", "Exp"}, "Exp", kFirstBoxY + kYRowHeight);
  s.SaveScreen("sorted_plot_added");

  const Geometry view = ViewLeftOfSheet();
  OVTestImage screen;
  ASSERT_TRUE(s.Screenshot(&screen));
  ASSERT_GT(CountPixels(screen, view, IsCurveGreen), 200) << "no plot was drawn in the view";

  // Over the plot the wheel makes it larger: its points spread.
  WheelUpOverThePlot(view);
  s.SaveScreen("sorted_plot_larger");
  Spot current;
  std::vector<Spot> markers;
  ASSERT_TRUE(Points(view, &current, &markers)) << "the current molecule's point";
  ASSERT_EQ(markers.size(), 2u) << "the other two points";
  // Exp 1.2 and 2.0 left of ethanol's 3.1; the weights 60.05 and 78.11
  // above ethanol's 46.07, benzene's the highest.
  EXPECT_LT(markers[1].x, current.x - 20);
  EXPECT_LT(markers[0].y, current.y - 20);
  EXPECT_LT(markers[1].y, markers[0].y - 20);
  EXPECT_NEAR((current.y - markers[0].y) / (current.y - markers[1].y), (60.052 - 46.069) / (78.114 - 46.069), 0.03);

  // Away from the plot (the view's corner farthest from its middle) the
  // wheel zooms the molecule: twelve notches up, about 1.4 times as
  // large, twice the area.
  ASSERT_TRUE(s.Screenshot(&screen));
  const int atomsBefore = CountPixels(screen, view, IsAtomGrey);
  ASSERT_GT(atomsBefore, 500) << "ethanol is in the view";
  const bool plotLeft = plot.x + plot.width / 2 < view.x + view.width / 2;
  const bool plotHigh = plot.y + plot.height / 2 < view.y + view.height / 2;
  s.MoveTo(plotLeft ? view.x + view.width - 15 : view.x + 15, plotHigh ? view.y + view.height - 15 : view.y + 15);
  s.Tool("xdotool click --repeat 12 --delay 100 4");
  s.WaitIdle(5);
  s.SaveScreen("sorted_view_zoomed");
  ASSERT_TRUE(s.Screenshot(&screen));
  EXPECT_GT(CountPixels(screen, view, IsAtomGrey), atomsBefore * 3 / 2) << "the wheel did not zoom the view";
}

}  // namespace
