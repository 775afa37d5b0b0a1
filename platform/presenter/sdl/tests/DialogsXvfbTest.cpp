// Dialogs, alerts, fields and menus as a person meets them on a real X
// server, with and without a window manager: each test starts its own Xvfb
// (and openbox where it says so) and drives the staged program with the
// pointer and keys.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/carbon/dialogs/Alerts.h"
#include "platform/presenter/Compositor.h"
#include "platform/presenter/sdl/tests/support/ScreenSession.h"

namespace fs = std::filesystem;

namespace {

const char kWater[] =
    "water\n  hand\n\n  3  2  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.1173 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    0.0000    0.7572   -0.4692 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    0.0000   -0.7572   -0.4692 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0\n  1  3  1  0\nM  END\n$$$$\n";

// The Open dialog's name field, in its content coordinates (see
// Resources/ui/NavWindow.json).
constexpr int kNameX = 300, kNameY = 390;

class DialogsOnScreen : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(s.Start()) << "Xvfb did not start"; }

  // Ctrl+O from the main window; the Open dialog once it is up (0 when it
  // did not come).
  unsigned long OpenDialog() {
    s.FocusMain();
    s.Key("ctrl+o");
    return s.FindOtherWindow("^Open$", 15);
  }
  // The main window's title, once it matches.
  bool TitleBecomes(const std::string& title, double seconds = 15) {
    return s.WaitUntil(
        [&] { return !s.Tool("xdotool search --onlyvisible --name '^" + title + "$'").empty(); }, seconds);
  }

  OVScreenSession s;
};

// An alert speaks for the window that raised it: under a window manager it
// opens above that window, not under it, and the first click on its button
// answers it.
TEST_F(DialogsOnScreen, AnAlertOverTheOpenDialogIsAboveItAndTakesTheClickUnderAWindowManager) {
  ASSERT_TRUE(s.StartWindowManager()) << "openbox did not start: " << OVScreenSession::ReadFile(s.dir + "/openbox.txt");
  s.StartProgram({});
  ASSERT_TRUE(s.MainWindow().valid()) << s.ProgramLog();
  const unsigned long open = OpenDialog();
  ASSERT_NE(open, 0u) << s.ProgramLog();
  const OVScreenSession::Geometry d = s.WindowGeometry(open);
  s.WaitIdle(5);
  s.Click(d.x + kNameX, d.y + kNameY);
  s.Type("no such molecule.sdf");
  s.Key("Return");
  const unsigned long alert = s.FindOtherWindow("does not exist", 15);
  ASSERT_NE(alert, 0u) << s.ProgramLog();
  s.WaitIdle(5);
  s.SaveScreen("alert_over_open");
  EXPECT_TRUE(s.StackedAbove(alert, open)) << "the alert opened under the Open dialog";

  // Its OK button, where the alert lays it out.
  OVAlertRecord record = {kAlertNoteAlert, s.WindowName(alert), "Check the name, or choose an item from the list.",
                          {"OK"}, {}, 0};
  OVImage image;
  std::vector<Rect> buttons;
  OVComposeAlert(record, &image, &buttons);
  ASSERT_FALSE(buttons.empty());
  const OVScreenSession::Geometry a = s.WindowGeometry(alert);
  s.Click(a.x + (buttons[0].left + buttons[0].right) / 2, a.y + (buttons[0].top + buttons[0].bottom) / 2);
  EXPECT_TRUE(s.WaitGone("does not exist")) << "the click on OK did not reach the alert";
  EXPECT_NE(s.FindOtherWindow("^Open$", 5), 0u) << "the Open dialog stays for another name";
  s.Key("Escape");
  EXPECT_TRUE(s.WaitGone("^Open$"));
}

// An alert of the main window (a file that could not be read) opens above
// the palettes under a window manager, which keeps palettes above the
// program's plain windows.
TEST_F(DialogsOnScreen, AnAlertIsAboveAPaletteUnderAWindowManager) {
  ASSERT_TRUE(s.StartWindowManager()) << "openbox did not start: " << OVScreenSession::ReadFile(s.dir + "/openbox.txt");
  const std::string water = s.dir + "/water.sdf", bad = s.dir + "/bad.sdf";
  std::ofstream(water) << kWater;
  std::ofstream(bad) << "this is not\na molecule\n";
  s.StartProgram({water});
  ASSERT_TRUE(s.MainWindow().valid()) << s.ProgramLog();
  ASSERT_TRUE(s.ChooseMenuItem({"Display", "Properties"}));
  const unsigned long palette = s.FindOtherWindow("^Molecule Properties$", 15);
  ASSERT_NE(palette, 0u) << s.ProgramLog();
  ASSERT_NE(OpenDialog(), 0u) << s.ProgramLog();
  s.Type(bad);
  s.Key("Return");
  const unsigned long alert = s.FindOtherWindow("could not read", 15);
  ASSERT_NE(alert, 0u) << s.ProgramLog();
  s.WaitIdle(5);
  s.SaveScreen("alert_over_palette");
  EXPECT_TRUE(s.StackedAbove(alert, palette)) << "the alert opened under the palette";
  s.Key("Return");
  EXPECT_TRUE(s.WaitGone("could not read"));
}

// Name has the keys as the Open dialog opens: a path typed at once (after
// Ctrl+A over what was typed first) and Return open that file.
TEST_F(DialogsOnScreen, APathTypedAtOnceIntoTheOpenDialogOpensThatFile) {
  const std::string folder = s.dir + "/files";
  fs::create_directories(folder);
  std::ofstream(folder + "/water.sdf") << kWater;
  s.StartProgram({});
  ASSERT_TRUE(s.MainWindow().valid()) << s.ProgramLog();
  ASSERT_NE(OpenDialog(), 0u) << s.ProgramLog();
  s.Type("wrong");
  s.Key("ctrl+a");
  s.Type(folder + "/water.sdf");
  s.Key("Return");
  EXPECT_TRUE(s.WaitGone("^Open$")) << s.ProgramLog();
  s.SaveScreen("typed_path_opened");
  EXPECT_TRUE(TitleBecomes("water.*")) << s.ProgramLog();
}

// Ctrl+W after a click in a palette's field closes the document of the
// main window (the palette closes by its close box only).
TEST_F(DialogsOnScreen, CtrlWAfterAClickInAPaletteFieldClosesTheDocument) {
  const std::string file = s.dir + "/water.sdf";
  std::ofstream(file) << kWater;
  s.StartProgram({file});
  const OVScreenSession::Geometry main = s.MainWindow();
  ASSERT_TRUE(main.valid()) << s.ProgramLog();
  // The water's oxygen: red pixels in the main window.
  auto oxygenPixels = [&] {
    OVTestImage screen;
    int n = 0;
    if (s.Screenshot(&screen))
      n = s.CountColour(screen, main, 0xA02020, 40);
    return n;
  };
  ASSERT_TRUE(s.WaitUntil([&] { return oxygenPixels() > 30; }, 15)) << "the molecule is not shown";
  ASSERT_TRUE(s.ChooseMenuItem({"Display", "Properties"}));
  const unsigned long palette = s.FindOtherWindow("^Molecule Properties$", 15);
  ASSERT_NE(palette, 0u) << s.ProgramLog();
  const OVScreenSession::Geometry p = s.WindowGeometry(palette);
  s.WaitIdle(5);
  s.Click(p.x + 200, p.y + 18);  // its Name field
  s.WaitIdle(5);
  s.Key("ctrl+w");
  EXPECT_TRUE(s.WaitUntil([&] { return oxygenPixels() == 0; }, 10))
      << "Ctrl+W closed the palette and left the document open";
  s.SaveScreen("ctrl_w_from_palette");
}

// With one list open, one click on another title of the strip opens that
// title's list.
TEST_F(DialogsOnScreen, OneClickOnAnotherMenuTitleSwitchesToItsList) {
  s.StartProgram({});
  ASSERT_TRUE(s.MainWindow().valid()) << s.ProgramLog();
  ASSERT_TRUE(s.OpenMenuTitle("Edit")) << "the Edit list did not open";
  const OVScreenSession::Geometry model = s.MenuTitle("Model");
  ASSERT_TRUE(model.valid());
  s.WaitIdle(5);
  s.Click(model.x + model.width / 2, model.y + model.height / 2);
  s.WaitIdle(5);
  unsigned long list = 0;
  ASSERT_TRUE(s.WaitUntil([&] { return (list = s.UntitledWindow()) != 0; }, 5))
      << "the click closed Edit and opened nothing";
  const OVScreenSession::Geometry shown = s.WindowGeometry(list);
  EXPECT_EQ(shown.x, model.x) << "the list open is not Model's";
  s.Key("Escape");
  EXPECT_TRUE(s.WaitUntil([&] { return s.UntitledWindow() == 0; }, 5));
}

// Without a window manager another client may raise a window of ours over
// the question that holds the program: a click on that window, where the
// question's button is, brings the question back to the front without
// answering it (the release may come to the question raised under the
// pointer), and the next click there answers it. (The question stayed
// hidden under the Monitor: each click only beeped, and the quit seemed
// never to come.)
TEST_F(DialogsOnScreen, AClickOnAWindowRaisedOverTheQuitsQuestionBringsItBack) {
  const std::string water = s.dir + "/water.sdf";
  std::ofstream(water) << kWater;
  s.StartProgram({water});
  ASSERT_TRUE(s.MainWindow().valid()) << s.ProgramLog();
  // A new document with the water pasted in: the quit asks about it.
  for (const char* item : {"Select All", "Copy"}) ASSERT_TRUE(s.ChooseMenuItem({"Edit", item}));
  ASSERT_TRUE(s.ChooseMenuItem({"File", "New"}));
  ASSERT_TRUE(s.ChooseMenuItem({"Edit", "Paste"}));
  ASSERT_TRUE(s.ChooseMenuItem({"Activities", "Monitor"}));
  const unsigned long monitor = s.FindOtherWindow("^Monitor$", 15);
  ASSERT_NE(monitor, 0u) << s.ProgramLog();
  s.FocusMain();
  s.Key("ctrl+q");
  const unsigned long question = s.FindOtherWindow("save the changes", 15);
  ASSERT_NE(question, 0u) << s.ProgramLog();
  s.Tool("xdotool windowraise " + std::to_string(monitor));
  ASSERT_TRUE(s.StackedAbove(monitor, question)) << "the Monitor covers the question";

  // Don't Save, where the program's report lays it out.
  int x = -1, y = -1;
  for (const nlohmann::json& a : s.ReadReport().record.value("alerts", nlohmann::json::array()))
    for (const nlohmann::json& b : a.value("buttons", nlohmann::json::array()))
      if (b.value("text", "") == "Don't Save") {
        x = b.value("x", 0) + b.value("w", 0) / 2;
        y = b.value("y", 0) + b.value("h", 0) / 2;
      }
  ASSERT_GE(x, 0) << s.ProgramLog();
  const OVScreenSession::Geometry m = s.WindowGeometry(monitor);
  ASSERT_TRUE(x >= m.x && x < m.x + m.width && y >= m.y && y < m.y + m.height) << "the button is under the Monitor";
  s.Click(x, y);
  s.SaveScreen("question_brought_back");
  EXPECT_TRUE(s.StackedAbove(question, monitor)) << "the click brought the question back";
  EXPECT_FALSE(s.ProgramEnded());
  s.Click(x, y);
  EXPECT_EQ(s.WaitForExit(20), 0) << "Don't Save answered the question and the quit went on\n" << s.ProgramLog();
  EXPECT_EQ(OVScreenSession::ReadFile(water), kWater);
}

}  // namespace
