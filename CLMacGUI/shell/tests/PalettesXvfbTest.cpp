// The Tools palette and the dialogs' keys on a screen without a window
// manager (label xvfb: the staged program on its own Xvfb, driven through
// XTEST as a person drives it): a tool's help tag after the pointer rests
// on it, the palette closed from its own title bar and shown again from
// the Window menu, and Return and Escape in the custom SMILES dialog.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/presenter/sdl/tests/support/ScreenSession.h"

namespace {

// The palette (Resources/ui/MainPalette.json): 36-pixel cells in pairs,
// button i in pair i / 2 and place i % 2 of it (pairs are columns of a
// horizontal palette, rows of a vertical one). Without a window manager
// the program draws the palette's title bar in a window just above it.
constexpr int kCell = 36, kOwnTitleBar = 16;
OVScreenSession::Geometry PaletteButton(const OVScreenSession::Geometry& palette, int index) {
  const bool horizontal = palette.width > palette.height;
  const int column = horizontal ? index / 2 : index % 2, row = horizontal ? index % 2 : index / 2;
  return {palette.x + column * kCell + kCell / 2, palette.y + row * kCell + kCell / 2, 1, 1};
}
constexpr int kMakeBond = 5, kAddFragment = 6;

class PalettesOnScreen : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(s.Start()) << "Xvfb did not start"; }
  // The program with these files, its Tools palette once the program has
  // settled.
  OVScreenSession::Geometry Start(const std::vector<std::string>& files = {}) {
    s.StartProgram(files);
    if (!s.MainWindow().valid()) return {};
    const OVScreenSession::Geometry palette = Window("^Tools$");
    s.WaitIdle(10);
    return palette;
  }
  OVScreenSession::Geometry Window(const std::string& title, double seconds = 15) {
    const unsigned long id = s.FindWindow(title, seconds);
    return id ? s.WindowGeometry(id) : OVScreenSession::Geometry();
  }
  OVScreenSession s;
};

TEST_F(PalettesOnScreen, AToolShowsItsNameAfterThePointerRestsOnIt) {
  const OVScreenSession::Geometry palette = Start();
  ASSERT_TRUE(palette.valid()) << s.ProgramLog();
  const OVScreenSession::Geometry button = PaletteButton(palette, kMakeBond);
  s.MoveTo(button.x - 3, button.y - 3);
  s.MoveTo(button.x, button.y);
  const unsigned long tag = s.FindWindow("^Help tag: Make Bond$", 10);
  s.SaveScreen("help_tag");
  ASSERT_NE(tag, 0u) << s.ProgramLog();
  const OVScreenSession::Geometry g = s.WindowGeometry(tag);
  EXPECT_GT(g.x, button.x) << "beside the pointer";
  EXPECT_GT(g.y, button.y);
  // Moving on hides it.
  s.MoveTo(button.x + 200, button.y + 200);
  EXPECT_TRUE(s.WaitGone("^Help tag:", 5));
}

TEST_F(PalettesOnScreen, AClosedToolsPaletteComesBackFromTheWindowMenu) {
  const OVScreenSession::Geometry palette = Start();
  ASSERT_TRUE(palette.valid()) << s.ProgramLog();
  s.SaveScreen("palette_title_bar");
  // The close box at the left of the palette's own title bar.
  s.Click(palette.x + 10, palette.y - kOwnTitleBar / 2);
  ASSERT_TRUE(s.WaitGone("^Tools$")) << s.ProgramLog();
  // Window: "OrvantaModel", a separator, then "Tools" while it is closed.
  ASSERT_TRUE(s.OpenMenuTitle("Window")) << s.ProgramLog();
  s.Key("Down Down Return");
  const OVScreenSession::Geometry again = Window("^Tools$", 10);
  ASSERT_TRUE(again.valid()) << s.ProgramLog();
  EXPECT_EQ(again.x, palette.x);
  EXPECT_EQ(again.y, palette.y);
}

TEST_F(PalettesOnScreen, APaletteMovesWithItsOwnTitleBar) {
  const OVScreenSession::Geometry palette = Start();
  ASSERT_TRUE(palette.valid()) << s.ProgramLog();
  s.Drag(palette.x + 50, palette.y - kOwnTitleBar / 2, palette.x - 150, palette.y + 100 - kOwnTitleBar / 2);
  ASSERT_TRUE(s.WaitUntil(
      [&] {
        const OVScreenSession::Geometry g = Window("^Tools$", 1);
        return g.x == palette.x - 200 && g.y == palette.y + 100;
      },
      10))
      << s.ProgramLog();
}

// The custom SMILES dialog from the model kit: Return presses OK, Escape
// Cancel.
TEST_F(PalettesOnScreen, ReturnAndEscapePressTheSmilesDialogsButtons) {
  // The model kit's tool needs a molecule to add to.
  const std::string water = s.dir + "/water.sdf";
  std::ofstream(water) << "water\n  hand\n\n  3  2  0  0  0  0  0  0  0  0999 V2000\n"
                          "    0.0000    0.0000    0.1173 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
                          "    0.0000    0.7572   -0.4692 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
                          "    0.0000   -0.7572   -0.4692 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
                          "  1  2  1  0\n  1  3  1  0\nM  END\n$$$$\n";
  const OVScreenSession::Geometry palette = Start({water});
  ASSERT_TRUE(palette.valid()) << s.ProgramLog();
  const OVScreenSession::Geometry add = PaletteButton(palette, kAddFragment);
  s.Click(add.x, add.y);
  const OVScreenSession::Geometry kit = Window("^Model Kit$");
  ASSERT_TRUE(kit.valid()) << s.ProgramLog();
  for (const char* key : {"Escape", "Return"}) {
    SCOPED_TRACE(key);
    s.WaitIdle(5);
    s.Click(kit.x + 175, kit.y + 373);  // "SMILES…"
    ASSERT_NE(s.FindWindow("^Custom SMILES$", 10), 0u) << s.ProgramLog();
    s.WaitIdle(5);
    s.Type("CCO");
    s.Key(key);
    ASSERT_TRUE(s.WaitGone("^Custom SMILES$")) << s.ProgramLog();
  }
}

}  // namespace
