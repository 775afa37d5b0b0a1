// The surface windows on a screen (label xvfb: the test starts its own
// Xvfb and the staged program): a water molecule directory with its
// orbital result; Display > Surfaces, Add…, the HOMO through the add
// dialog, the graphics engine's surface drawn in the view, then the view's
// surface menu turns it into a mesh and the surface pane of the properties
// palette makes it solid again. A single-file document: the HOMO and the
// electrostatic potential on the density through the dialog, the density a
// mesh, saved and opened again with the same surfaces in the same styles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/presenter/sdl/tests/support/ScreenSession.h"

namespace {

namespace fs = std::filesystem;

// The two lobes of an orbital surface as the view draws them, lit and
// shaded, against the view's blue-green background.
bool BlueLobe(const uint8_t* p) { return p[2] > p[1] + 25 && p[2] > p[0] + 40; }
bool RedLobe(const uint8_t* p) { return p[0] > p[1] + 8 && p[0] > p[2] + 8; }
// Anything the view draws over its background.
bool Drawn(const uint8_t* p) { return p[0] > 16 || std::abs(p[1] - 0x44) > 16 || std::abs(p[2] - 0x44) > 16; }

// Item k (from 1) of a popup or contextual list opened by a press at y:
// the list's first item lies just below the press point, items 20 high.
int ListItemY(int pressY, int k) { return pressY + 13 + 20 * (k - 1); }

// The add dialog's popups (resources/ui/Surface_Add.json) and their items
// for a closed-shell result; the palette's Add… button.
constexpr int kAddX = 48, kAddY = 196, kKindX = 179, kKindY = 21, kPropertyX = 179, kPropertyY = 53;
constexpr int kOkX = 383, kOkY = 192;
const std::vector<std::string> kKinds = {"density", "density (bond)", "HOMO-", "HOMO", "LUMO", "LUMO+",
                                         "SOMO", "potential", "ionization", "spin", "Slice"};
const std::vector<std::string> kProperties = {"none", "|HOMO-|", "|HOMO|", "|LUMO|", "|LUMO+|",
                                              "|SOMO|", "potential", "ionization", "spin"};
// The save dialog's Where line, name field and Save button (content
// coordinates).
constexpr int kWhereX = 300, kWhereY = 45, kNameX = 300, kNameY = 390, kSaveX = 564, kSaveY = 420;

class SurfaceScreen : public ::testing::Test {
 protected:
  OVScreenSession s;
  std::string water;

  void SetUp() override {
    ASSERT_TRUE(s.Start());
    water = s.dir + "/water";
    fs::create_directories(water);
    const fs::path source = fs::path(OV_SOURCE_DIR) / "graphics/numerics/tests/data/h2o_631gs";
    fs::copy_file(source / "input", water + "/input");
    fs::copy_file(source / "archive", water + "/archive");
  }

  OVScreenSession::Geometry palette;
  // The main window's view (below the menu strip, above the status bar),
  // left of the palette where the palette covers it.
  OVScreenSession::Geometry View() const {
    const OVScreenSession::Geometry main = s.MainWindow(5);
    int width = main.width;
    if (palette.valid() && palette.x > main.x && palette.x < main.x + width) width = palette.x - main.x;
    return {main.x, main.y + 22, width, main.height - 80};
  }
  // Pixels of the view in which two screens differ by more than tolerance
  // in a channel.
  int ViewDifference(const OVTestImage& a, const OVTestImage& b, int tolerance = 40) const {
    const OVScreenSession::Geometry v = View();
    int n = 0;
    for (int y = std::max(v.y, 0); y < std::min({v.y + v.height, a.height, b.height}); ++y)
      for (int x = std::max(v.x, 0); x < std::min({v.x + v.width, a.width, b.width}); ++x) {
        const uint8_t* p = &a.rgba[(size_t(y) * size_t(a.width) + size_t(x)) * 4];
        const uint8_t* q = &b.rgba[(size_t(y) * size_t(b.width) + size_t(x)) * 4];
        n += std::abs(p[0] - q[0]) > tolerance || std::abs(p[1] - q[1]) > tolerance || std::abs(p[2] - q[2]) > tolerance;
      }
    return n;
  }
  // Presses a button once; true when the window of that title goes.
  bool PressAndWaitGone(int x, int y, const std::string& title) const {
    s.Click(x, y);
    return s.WaitGone(title);
  }
  // Through the palette's Add… button (palette at p): the kind, the mapped
  // property (none when empty), OK.
  bool AddSurface(const OVScreenSession::Geometry& p, const std::string& kind, const std::string& property) const {
    s.Click(p.x + kAddX, p.y + kAddY);
    const unsigned long add = s.FindWindow("^Add Surface$");
    if (!add) return false;
    const OVScreenSession::Geometry a = s.WindowGeometry(add);
    if (!s.ChoosePopupItem(a.x + kKindX, a.y + kKindY, kKinds, kind)) return false;
    if (!property.empty() && !s.ChoosePopupItem(a.x + kPropertyX, a.y + kPropertyY, kProperties, property))
      return false;
    return PressAndWaitGone(a.x + kOkX, a.y + kOkY, "^Add Surface$");
  }
  // A still press on the view at (x, y) and the item k of the surface menu
  // it opens.
  bool SurfaceMenuItem(int x, int y, int k) const {
    s.Tool("xdotool mousemove " + OVScreenSession::At(x, y) + " mousedown 1");
    const bool open = s.ListShownWithin(20);  // the still press's menu comes after a second
    s.Tool(open ? "xdotool mousemove " + OVScreenSession::At(x + 36, ListItemY(y, k)) + " sleep 0.3 mouseup 1"
                : std::string("xdotool mouseup 1"));
    return open;
  }
  // The centre of the view's pixels for which the test holds; false when
  // there are none.
  bool Centre(bool (*test)(const uint8_t*), int* x, int* y) const {
    OVTestImage screen;
    if (!s.Screenshot(&screen)) return false;
    const OVScreenSession::Geometry v = View();
    long sumX = 0, sumY = 0, count = 0;
    for (int py = std::max(v.y, 0); py < std::min(v.y + v.height, screen.height); ++py)
      for (int px = std::max(v.x, 0); px < std::min(v.x + v.width, screen.width); ++px)
        if (test(&screen.rgba[(size_t(py) * size_t(screen.width) + size_t(px)) * 4])) sumX += px, sumY += py, ++count;
    if (!count) return false;
    *x = int(sumX / count);
    *y = int(sumY / count);
    return true;
  }
  // Pixels of the view for which the test holds.
  int ViewPixels(bool (*test)(const uint8_t*)) const {
    OVTestImage screen;
    if (!s.Screenshot(&screen)) return -1;
    const OVScreenSession::Geometry v = View();
    int n = 0;
    for (int y = std::max(v.y, 0); y < std::min(v.y + v.height, screen.height); ++y)
      for (int x = std::max(v.x, 0); x < std::min(v.x + v.width, screen.width); ++x)
        n += test(&screen.rgba[(size_t(y) * size_t(screen.width) + size_t(x)) * 4]);
    return n;
  }
};

TEST_F(SurfaceScreen, AddDialogComputesTheHomoAndTheViewMenuMakesItAMesh) {
  s.StartProgram({water + "/input"});
  ASSERT_TRUE(s.MainWindow().valid()) << s.ProgramLog();
  const unsigned long paletteWindow = s.OpenFromMenu({"Display", "Surfaces"}, "^Surfaces$");
  s.SaveScreen("surface_palette");
  ASSERT_NE(paletteWindow, 0u) << s.ProgramLog();
  const OVScreenSession::Geometry p = s.WindowGeometry(paletteWindow);
  palette = p;
  s.Click(p.x + 48, p.y + 196);  // Add…
  const unsigned long dialog = s.FindWindow("^Add Surface$");
  ASSERT_NE(dialog, 0u) << s.ProgramLog();
  const OVScreenSession::Geometry d = s.WindowGeometry(dialog);
  // The kind popup: its fourth item is the HOMO; then OK, once.
  ASSERT_TRUE(s.ChoosePopupItem(d.x + kKindX, d.y + kKindY, kKinds, "HOMO"));
  ASSERT_TRUE(PressAndWaitGone(d.x + kOkX, d.y + kOkY, "^Add Surface$"));
  // The engine computes the orbital's grid; the view then shows both lobes.
  ASSERT_TRUE(s.WaitUntil([&] { return ViewPixels(BlueLobe) > 1500; }, 40)) << s.ProgramLog();
  EXPECT_GT(ViewPixels(RedLobe), 500);
  EXPECT_TRUE(fs::exists(water + "/gr_request.1"));
  s.SaveScreen("surface_solid");
  const int solid = ViewPixels(BlueLobe);

  // The view's surface menu (a still press on the surface): Mesh.
  // The press goes to the middle of the blue lobe.
  int pressX = 0, pressY = 0;
  ASSERT_TRUE(Centre(BlueLobe, &pressX, &pressY));
  ASSERT_TRUE(SurfaceMenuItem(pressX, pressY, 2));
  // A mesh leaves most of the lobe's area open.
  EXPECT_TRUE(s.WaitUntil([&] { return ViewPixels(BlueLobe) < solid / 2; }, 10))
      << ViewPixels(BlueLobe) << " of " << solid;
  s.SaveScreen("surface_mesh");
  const int mesh = ViewPixels(BlueLobe);

  // The surface is the view's pick: Display > Properties shows its pane,
  // and Solid from the pane's style popup fills the lobes again.
  const unsigned long pane = s.OpenFromMenu({"Display", "Properties"}, "^Surface Properties$");
  ASSERT_NE(pane, 0u) << s.ProgramLog();
  s.SaveScreen("surface_pane");
  const OVScreenSession::Geometry q = s.WindowGeometry(pane);
  // The style popup: content 84..106 x 74..220, its third item Solid.
  const int popupX = q.x + 140, popupY = q.y + 95;
  s.Click(popupX, popupY);
  ASSERT_TRUE(s.MenuListOpen());
  s.Click(popupX + 30, ListItemY(popupY, 3));
  EXPECT_TRUE(s.WaitUntil([&] { return ViewPixels(BlueLobe) > 2 * mesh; }, 10))
      << ViewPixels(BlueLobe) << " after a mesh of " << mesh;
  s.SaveScreen("surface_pane_solid");
}

// An isovalue typed into the surface pane remakes the HOMO: at 0.08 instead
// of the engine's 0.032 both lobes shrink to about half their area (the
// pane's area goes from 28.5 to 14.0 square angstroms).
TEST_F(SurfaceScreen, TypedIsovalueShrinksTheHomo) {
  s.StartProgram({water + "/input"});
  ASSERT_TRUE(s.MainWindow().valid()) << s.ProgramLog();
  const unsigned long paletteWindow = s.OpenFromMenu({"Display", "Surfaces"}, "^Surfaces$");
  ASSERT_NE(paletteWindow, 0u) << s.ProgramLog();
  palette = s.WindowGeometry(paletteWindow);
  ASSERT_TRUE(AddSurface(palette, "HOMO", "")) << s.ProgramLog();
  ASSERT_TRUE(s.WaitUntil([&] { return ViewPixels(BlueLobe) > 1500; }, 40)) << s.ProgramLog();
  ASSERT_TRUE(s.WaitIdle(5));
  const int before = ViewPixels(BlueLobe);
  // A click on the blue lobe picks the surface; Display > Properties shows
  // its pane.
  int x = 0, y = 0;
  ASSERT_TRUE(Centre(BlueLobe, &x, &y));
  s.Click(x, y);
  const unsigned long pane = s.OpenFromMenu({"Display", "Properties"}, "^Surface Properties$");
  s.SaveScreen("surface_isovalue_pane");
  ASSERT_NE(pane, 0u) << s.ProgramLog();
  const OVScreenSession::Geometry q = s.WindowGeometry(pane);
  // The isovalue box (content 156..236 x 58..78 of "PropPalette.json").
  s.Click(q.x + 196, q.y + 68);
  ASSERT_TRUE(s.WaitIdle(5));
  s.Key("ctrl+a");
  s.Type("0.08");
  s.Key("Return");
  EXPECT_TRUE(s.WaitUntil([&] { return s.WaitIdle(2) && ViewPixels(BlueLobe) < before * 3 / 4; }, 10))
      << ViewPixels(BlueLobe) << " of " << before;
  s.SaveScreen("surface_isovalue");
  EXPECT_GT(ViewPixels(BlueLobe), before / 4) << "the lobe is still there";
}

// A single-file document with its result (water RHF/6-31G*): the HOMO and
// the electrostatic potential on the density through the add dialog, the
// density made a mesh, File > Save As…, quit, and the saved document opened
// again shows the same surfaces in the same styles.
TEST_F(SurfaceScreen, TheHomoAndThePotentialOnTheDensityKeepTheirStylesThroughSaveAndReopen) {
  const std::string opened = s.dir + "/water.omol";
  fs::copy_file(fs::path(OV_SOURCE_DIR) / "CLMacGUI/surfaces/windows/tests/data/water.omol", opened);
  s.StartProgram({opened});
  ASSERT_TRUE(s.MainWindow().valid()) << s.ProgramLog();
  const unsigned long paletteWindow = s.OpenFromMenu({"Display", "Surfaces"}, "^Surfaces$");
  ASSERT_NE(paletteWindow, 0u) << s.ProgramLog();
  const OVScreenSession::Geometry p = s.WindowGeometry(paletteWindow);
  palette = p;
  ASSERT_TRUE(AddSurface(p, "HOMO", "")) << s.ProgramLog();
  ASSERT_TRUE(s.WaitUntil([&] { return ViewPixels(BlueLobe) > 1500; }, 40)) << s.ProgramLog();

  // The potential on the density: its surface encloses the molecule and
  // its colours change the view.
  OVTestImage homoAlone;
  ASSERT_TRUE(s.Screenshot(&homoAlone));
  ASSERT_TRUE(AddSurface(p, "density", "potential")) << s.ProgramLog();
  OVTestImage withDensity;
  const bool density = s.WaitUntil(
      [&] { return s.Screenshot(&withDensity) && ViewDifference(homoAlone, withDensity) > 3000; }, 40);
  s.SaveScreen("surface_density_potential");
  ASSERT_TRUE(density) << ViewDifference(homoAlone, withDensity) << " pixels changed\n" << s.ProgramLog();
  // The density made a mesh from the view's surface menu (a press in the
  // middle of what the view draws lands on it).
  int pressX = 0, pressY = 0;
  ASSERT_TRUE(Centre(Drawn, &pressX, &pressY));
  ASSERT_TRUE(SurfaceMenuItem(pressX, pressY, 2));
  OVTestImage densityMesh;
  EXPECT_TRUE(s.WaitUntil(
      [&] { return s.Screenshot(&densityMesh) && ViewDifference(withDensity, densityMesh) > 3000; }, 10))
      << ViewDifference(withDensity, densityMesh) << " pixels changed";
  s.MoveTo(p.x + 10, p.y + 10);  // the pointer off the view
  s.SaveScreen("surface_density_mesh");
  OVTestImage saved;
  ASSERT_TRUE(s.WaitIdle(5) && s.Screenshot(&saved));
  const int savedBlue = ViewPixels(BlueLobe);

  // File > Save As… into a folder of its own, then quit.
  const std::string folder = s.dir + "/saved";
  fs::create_directories(folder);
  const unsigned long saveAs = s.OpenFromMenu({"File", "Save As\xE2\x80\xA6"}, "^Save As$");
  ASSERT_NE(saveAs, 0u) << s.ProgramLog();
  const OVScreenSession::Geometry d2 = s.WindowGeometry(saveAs);
  s.MoveTo(d2.x + kNameX, d2.y + kNameY);
  s.Type("water");
  s.Click(d2.x + kWhereX, d2.y + kWhereY);
  s.Tool("xdotool key --repeat 120 --delay 5 BackSpace key --repeat 120 --delay 5 Delete");
  s.Type(folder);
  s.Key("Return");
  s.SaveScreen("surface_save_as");
  ASSERT_TRUE(PressAndWaitGone(d2.x + kSaveX, d2.y + kSaveY, "^Save As$")) << s.ProgramLog();
  std::string document;
  ASSERT_TRUE(s.WaitUntil(
      [&] {
        for (const auto& e : fs::directory_iterator(folder)) document = e.path().string();
        return !document.empty();
      },
      10));
  s.FocusMain();
  s.Key("ctrl+q");
  ASSERT_EQ(s.WaitForExit(20), 0) << s.ProgramLog();

  // Opened again: the same surfaces in the same styles.
  s.StartProgram({document});
  ASSERT_TRUE(s.MainWindow().valid()) << s.ProgramLog();
  OVTestImage reopened;
  const bool same = s.WaitUntil(
      [&] { return s.WaitIdle(2) && s.Screenshot(&reopened) && ViewDifference(saved, reopened) < 1000; },
      30);
  s.SaveScreen("surface_reopened");
  EXPECT_TRUE(same) << ViewDifference(saved, reopened) << " pixels differ\n" << s.ProgramLog();
  EXPECT_NEAR(ViewPixels(BlueLobe), savedBlue, savedBlue / 10 + 50);
}

// A graphics run that fails says so in an alert from its end; while that
// alert is up the program's screen report already counts the run as ended
// ("graphics.runs" 0). (The count came down only once the alert was
// answered, so a driver that waits for the runs to end sat out its guard
// under the alert.) The run is made to fail as a person's files can: the
// engine's private folder loses the result the next request reads.
TEST_F(SurfaceScreen, TheReportCountsAFailedRunAsEndedWhileItsAlertIsUp) {
  const std::string opened = s.dir + "/water.omol";
  fs::copy_file(fs::path(OV_SOURCE_DIR) / "CLMacGUI/surfaces/windows/tests/data/water.omol", opened);
  s.StartProgram({opened});
  ASSERT_TRUE(s.MainWindow().valid()) << s.ProgramLog();
  const unsigned long paletteWindow = s.OpenFromMenu({"Display", "Surfaces"}, "^Surfaces$");
  ASSERT_NE(paletteWindow, 0u) << s.ProgramLog();
  const OVScreenSession::Geometry p = s.WindowGeometry(paletteWindow);
  palette = p;
  ASSERT_TRUE(AddSurface(p, "HOMO", "")) << s.ProgramLog();
  ASSERT_TRUE(s.WaitForState("graphics.runs", [](const std::string& v) { return v == "0"; }));
  ASSERT_TRUE(s.WaitUntil([&] { return ViewPixels(BlueLobe) > 1500; }, 40)) << s.ProgramLog();
  // The private folder's archive (the document is a single file) goes.
  int removed = 0;
  std::error_code ignored;
  for (const auto& e : fs::recursive_directory_iterator(s.dir, ignored))
    if (e.path().filename() == "archive" && e.path().parent_path() != fs::path(s.dir)) removed += fs::remove(e.path(), ignored);
  ASSERT_GT(removed, 0) << "the engine's private folder";

  ASSERT_TRUE(AddSurface(p, "LUMO", "")) << s.ProgramLog();
  const unsigned long alert = s.FindWindow("could not be computed", 60);
  ASSERT_NE(alert, 0u) << s.ProgramLog();
  s.SaveScreen("surface_failed_run_alert");
  EXPECT_EQ(s.State("graphics.runs"), "0") << "the run has ended while its alert is up";
  const OVScreenSession::Report r = s.ReadReport();
  EXPECT_FALSE(r.record.value("alerts", nlohmann::json::array()).empty()) << r.record.dump();
  s.FocusWindow("could not be computed");
  s.Key("Return");
  EXPECT_TRUE(s.WaitGone("could not be computed")) << s.ProgramLog();
  EXPECT_EQ(s.State("graphics.runs"), "0");
}

}  // namespace
