// The surface windows on a screen (label xvfb: the test starts its own
// Xvfb and the staged program): a water molecule directory with its
// orbital result; Display > Surfaces, Add…, the HOMO through the add
// dialog, the graphics engine's surface drawn in the view, then the view's
// surface menu turns it into a mesh and the surface pane of the properties
// palette makes it solid again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/presenter/sdl/tests/support/ScreenSession.h"

namespace {

namespace fs = std::filesystem;

// The two lobes of an orbital surface as the view draws them, lit and
// shaded, against the view's blue-green background.
bool BlueLobe(const uint8_t* p) { return p[2] > p[1] + 25 && p[2] > p[0] + 40; }
bool RedLobe(const uint8_t* p) { return p[0] > p[1] + 8 && p[0] > p[2] + 8; }

// Item k (from 1) of a popup or contextual list opened by a press at y:
// the list's first item lies just below the press point, items 20 high.
int ListItemY(int pressY, int k) { return pressY + 13 + 20 * (k - 1); }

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
  unsigned long paletteWindow = 0;
  for (int attempt = 0; attempt < 3 && !paletteWindow; ++attempt) {
    ASSERT_TRUE(s.ChooseMenuItem({"Display", "Surfaces"}));
    paletteWindow = s.FindWindow("^Surfaces$", 5);
  }
  s.SaveScreen("surface_palette");
  ASSERT_NE(paletteWindow, 0u) << s.ProgramLog();
  const OVScreenSession::Geometry p = s.WindowGeometry(paletteWindow);
  palette = p;
  s.Click(p.x + 48, p.y + 196);  // Add…
  const unsigned long dialog = s.FindWindow("^Add Surface$");
  ASSERT_NE(dialog, 0u) << s.ProgramLog();
  const OVScreenSession::Geometry d = s.WindowGeometry(dialog);
  // The kind popup: its fourth item is the HOMO.
  s.Click(d.x + 179, d.y + 21);
  ASSERT_TRUE(s.MenuListOpen());
  s.Click(d.x + 220, ListItemY(d.y + 21, 4));
  // OK; a click right after the list closed may be lost, so it is repeated
  // until the dialog is gone.
  ASSERT_TRUE(OVScreenSession::WaitUntil(
      [&] {
        s.Click(d.x + 383, d.y + 192);
        return s.WaitGone("^Add Surface$", 2);
      },
      20));
  // The engine computes the orbital's grid; the view then shows both lobes.
  ASSERT_TRUE(OVScreenSession::WaitUntil([&] { return ViewPixels(BlueLobe) > 1500; }, 40)) << s.ProgramLog();
  EXPECT_GT(ViewPixels(RedLobe), 500);
  EXPECT_TRUE(fs::exists(water + "/gr_request.1"));
  s.SaveScreen("surface_solid");
  const int solid = ViewPixels(BlueLobe);

  // The view's surface menu (a still press on the surface): Mesh.
  // The press goes to the middle of the blue lobe.
  OVTestImage screen;
  ASSERT_TRUE(s.Screenshot(&screen));
  const OVScreenSession::Geometry v = View();
  long sumX = 0, sumY = 0, count = 0;
  for (int y = v.y; y < v.y + v.height; ++y)
    for (int x = v.x; x < v.x + v.width; ++x)
      if (BlueLobe(&screen.rgba[(size_t(y) * size_t(screen.width) + size_t(x)) * 4])) sumX += x, sumY += y, ++count;
  ASSERT_GT(count, 0);
  const int pressX = int(sumX / count), pressY = int(sumY / count);
  // A press may be lost while the focus moves between windows: it is
  // pressed again until the menu opens.
  bool open = false;
  for (int attempt = 0; attempt < 3 && !open; ++attempt) {
    s.Tool("xdotool mousemove " + OVScreenSession::At(pressX, pressY) + " mousedown 1");
    open = s.ListShownWithin(4);  // the still press's menu comes after a second
    if (!open) s.Tool("xdotool mouseup 1");
  }
  ASSERT_TRUE(open);
  s.Tool("xdotool mousemove " + OVScreenSession::At(pressX + 36, ListItemY(pressY, 2)) + " sleep 0.3 mouseup 1");
  // A mesh leaves most of the lobe's area open.
  EXPECT_TRUE(OVScreenSession::WaitUntil([&] { return ViewPixels(BlueLobe) < solid / 2; }, 10))
      << ViewPixels(BlueLobe) << " of " << solid;
  s.SaveScreen("surface_mesh");
  const int mesh = ViewPixels(BlueLobe);

  // The surface is the view's pick: Display > Properties shows its pane,
  // and Solid from the pane's style popup fills the lobes again.
  unsigned long pane = 0;
  for (int attempt = 0; attempt < 3 && !pane; ++attempt) {
    ASSERT_TRUE(s.ChooseMenuItem({"Display", "Properties"}));
    pane = s.FindWindow("^Surface Properties$", 5);
  }
  ASSERT_NE(pane, 0u) << s.ProgramLog();
  s.SaveScreen("surface_pane");
  const OVScreenSession::Geometry q = s.WindowGeometry(pane);
  // The style popup: content 84..106 x 74..220, its third item Solid.
  const int popupX = q.x + 140, popupY = q.y + 95;
  bool listed = false;
  for (int attempt = 0; attempt < 3 && !listed; ++attempt) {
    s.Click(popupX, popupY);
    listed = s.MenuListOpen(4);
  }
  ASSERT_TRUE(listed);
  s.Click(popupX + 30, ListItemY(popupY, 3));
  EXPECT_TRUE(OVScreenSession::WaitUntil([&] { return ViewPixels(BlueLobe) > 2 * mesh; }, 10))
      << ViewPixels(BlueLobe) << " after a mesh of " << mesh;
  s.SaveScreen("surface_pane_solid");
}

}  // namespace
