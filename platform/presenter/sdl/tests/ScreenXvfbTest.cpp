// The staged program on a real X server: each test starts its own Xvfb
// (never the desktop of whoever runs them), drives the program with xdotool
// through XTEST and reads the screen.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/presenter/sdl/tests/support/OwnXvfb.h"
#include "platform/presenter/sdl/tests/support/ScreenSession.h"
#include "platform/quicktime/tests/support/GoldenImage.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const std::string& path) { return OVScreenSession::ReadFile(path); }

// CPU seconds a process has used (user + system).
double CpuSeconds(pid_t pid) {
  std::istringstream in(ReadFile("/proc/" + std::to_string(pid) + "/stat"));
  const std::string text = in.str();
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string f;
  unsigned long utime = 0, stime = 0;
  for (int k = 3; k <= 15 && fields >> f; ++k) {
    if (k == 14) utime = std::stoul(f);
    if (k == 15) stime = std::stoul(f);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(s.Start()) << "Xvfb did not start"; }
  // The program's temporary folders of runs still on disk.
  std::vector<std::string> Runs() const {
    std::vector<std::string> runs;
    const std::string area = s.dir + "/orvanta-" + std::to_string(getuid()) + "/OrvantaModel";
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(area, ignored)) runs.push_back(entry.path().string());
    return runs;
  }
  std::string Diagnosis() const {
    return s.ProgramLog() + ReadFile(s.dir + "/tools.txt") + s.display + "\nwindows:\n" + s.VisibleTitles();
  }
  OVScreenSession s;
};

TEST_F(ScreenTest, WindowsAppearIdleQuietlyAndTheCloseBoxQuitsInOrder) {
  const std::string fixture = s.dir + "/benzene.xyz";
  fs::copy_file(std::string(OV_SOURCE_DIR) + "/CLMacGUI/model/tests/data/perception/benzene.xyz", fixture);
  const std::string before = ReadFile(fixture);
  const std::string unreadable = s.dir + "/notes.txt";
  std::ofstream(unreadable) << "just words\n";
  s.StartProgram({fixture, unreadable});
  const unsigned long main = s.MainWindowId();
  ASSERT_NE(main, 0u) << Diagnosis();
  const unsigned long tools = s.FindWindow("^Tools$");
  ASSERT_NE(tools, 0u);
  const OVScreenSession::Geometry t = s.WindowGeometry(tools);
  ASSERT_GT(t.width, 0);

  // The XYZ file opens with a note of the bond orders it placed (a file of
  // coordinates states none); the text file after it is in no format we read: its
  // alert is a modal window titled with the message. Behind it the palette
  // already offers the tools that benzene allows. Return, typed with the
  // pointer over the alert, answers it.
  ASSERT_TRUE(s.AnswerNote("modifications have been made to .benzene.xyz", 15)) << Diagnosis();
  const unsigned long alert = s.FindWindow("notes.txt.* recognized by OrvantaModel");
  ASSERT_NE(alert, 0u) << Diagnosis();
  EXPECT_TRUE(s.WaitForRegion("tools.png", t, 12, 0.02)) << "the tools while the next file's alert is up";
  const OVScreenSession::Geometry a = s.WindowGeometry(alert);
  s.Tool("xdotool mousemove " + OVScreenSession::At(a.x + 20, a.y + 20) + " key Return");
  ASSERT_TRUE(s.WaitGone("recognized by")) << "Return answers the alert\n" << Diagnosis();
  // The software renderer's note waits for the alert, and comes now.
  s.AnswerRendererNote(15);
  // The file opened from the command line names the main window.
  EXPECT_EQ(s.WindowName(main), "benzene");

  // The main window: its content and the menu strip above it.
  const OVScreenSession::Geometry g = s.WindowGeometry(main);
  EXPECT_EQ(g.width, 800);
  EXPECT_EQ(g.height, 600 + 22);

  // Frames reach the screen: the strip and the palette as the compositor
  // draws them, the palette with the tools that benzene allows.
  EXPECT_TRUE(s.WaitForRegion("menu_strip.png", {g.x, g.y, 400, 22}, 12, 0.005));
  EXPECT_TRUE(s.WaitForRegion("tools.png", t, 12, 0.02));
  OVTestImage screen;
  ASSERT_TRUE(s.Screenshot(&screen));
  ASSERT_EQ(screen.width, 1280);
  std::set<uint32_t> colours;
  for (size_t k = 0; k < screen.rgba.size(); k += 4 * 97)
    colours.insert(uint32_t(screen.rgba[k]) << 16 | uint32_t(screen.rgba[k + 1]) << 8 | screen.rgba[k + 2]);
  EXPECT_GT(colours.size(), 3u) << "the screen is not blank";

  // Idle, it waits on the display connection: under 1 % of a processor.
  // (Measured over 4 s once it has done what it was given; the clock counts
  // in 10 ms ticks.)
  ASSERT_TRUE(s.WaitIdle());
  const double cpu0 = CpuSeconds(s.program);
  std::this_thread::sleep_for(std::chrono::seconds(4));
  const double cpu1 = CpuSeconds(s.program);
  EXPECT_LT(cpu1 - cpu0, 0.04) << "CPU seconds used in 4 idle seconds";

  // The close box of the main window quits the program in order.
  ASSERT_TRUE(s.SendDeleteWindow(main));
  EXPECT_EQ(s.WaitForExit(10), 0) << s.ProgramLog();
  EXPECT_EQ(ReadFile(fixture), before) << "the document is left as it was";
  EXPECT_TRUE(Runs().empty()) << "the run's temporary folder is removed";
}

TEST_F(ScreenTest, SubmenusOpenBesideTheirItemAndCloseALevelAtATime) {
  // A molecule open, so that Export has items on and opens (an SD file: it
  // states its bond orders, so no note stands over the window).
  const std::string molecule = s.dir + "/caffeine.sdf";
  fs::copy_file(std::string(OV_SOURCE_DIR) + "/resources/samples/caffeine.sdf", molecule);
  s.StartProgram({molecule});
  const unsigned long main = s.MainWindowId();
  ASSERT_NE(main, 0u) << Diagnosis();
  ASSERT_NE(s.FindWindow("^Tools$"), 0u);
  const OVScreenSession::Geometry g = s.WindowGeometry(main);
  // Open menu lists: the windows of role "menu", counted in one pass.
  auto waitLists = [&](int want) {
    int n = -1;
    s.WaitUntil([&] { return (n = OVCountWindowsWithRole(s.display, "menu")) == want; }, 10);
    return n;
  };
  // File's list: Export, its twelfth item, after nine rows and two
  // separators; the pointer resting on it opens its submenu.
  const std::string file = OVScreenSession::At(g.x + 20, g.y + 11);
  const std::string exportRow = OVScreenSession::At(g.x + 40, g.y + 22 + 4 + 9 * 20 + 2 * 9 + 10);
  s.Tool("xdotool mousemove " + file + " click 1");
  ASSERT_EQ(waitLists(1), 1) << "File's list opens";
  s.Tool("xdotool mousemove " + exportRow + " sleep 0.2 mousemove_relative 2 0");
  EXPECT_EQ(waitLists(2), 2) << "Export's submenu opens beside it";
  s.Key("Escape");
  EXPECT_EQ(waitLists(1), 1) << "Escape closes one level";
  s.Tool("xdotool click 1");
  EXPECT_EQ(waitLists(2), 2) << "a click on the item opens it again";
  // (Clicks on other programs' windows never reach us: click our own.)
  s.Tool("xdotool mousemove " + OVScreenSession::At(g.x + 600, g.y + 500) + " click 1");
  EXPECT_EQ(waitLists(0), 0) << "a click outside closes every level";
  ASSERT_TRUE(s.SendDeleteWindow(main));
  EXPECT_EQ(s.WaitForExit(10), 0) << s.ProgramLog();
}

TEST_F(ScreenTest, ALostDisplayEndsInTheOrderlyQuit) {
  s.StartProgram({});
  ASSERT_NE(s.MainWindowId(), 0u) << Diagnosis();
  kill(s.xvfb.pid, SIGKILL);
  waitpid(s.xvfb.pid, nullptr, 0);
  s.xvfb.pid = -1;
  EXPECT_EQ(s.WaitForExit(10), 0) << s.ProgramLog();
  const std::string log = s.ProgramLog();
  EXPECT_NE(log.find("running headless, prompts take their defaults"), std::string::npos) << log;
  EXPECT_TRUE(Runs().empty()) << "the run's temporary folder is removed";
}

// The main view on the screen: the distance tool and Escape change the
// status-bar prompt, Ctrl+5 and the Model menu's "Wire" redraw the view in
// those styles, and after such a change the close box asks to save, which
// Return answers by saving.
TEST_F(ScreenTest, ToolsKeysAndMenusReachTheViewAndReturnSaves) {
  const std::string fixture = s.dir + "/water.omol";
  fs::copy_file(std::string(OV_SOURCE_DIR) + "/CLMacGUI/documents/tests/data/omol/first_save.omol", fixture);
  const std::string before = ReadFile(fixture);
  s.StartProgram({fixture});
  const unsigned long main = s.MainWindowId();
  ASSERT_NE(main, 0u) << Diagnosis();
  const unsigned long tools = s.FindWindow("^Tools$");
  ASSERT_NE(tools, 0u);
  const OVScreenSession::Geometry g = s.WindowGeometry(main);
  const OVScreenSession::Geometry t = s.WindowGeometry(tools);
  // Content coordinates start under the 22-pixel menu strip.
  const int top = g.y + 22;
  auto at = [](int x, int y) { return OVScreenSession::At(x, y); };
  // The prompt line of the status area and the middle of the view.
  const OVScreenSession::Geometry prompt = {g.x, top + 540, 560, 20};
  const OVScreenSession::Geometry view = {g.x + 300, top + 200, 200, 150};

  // The distance tool (the palette's eleventh button) shows its prompt;
  // Escape over the view goes back to View and its empty prompt.
  s.Tool("xdotool mousemove " + at(t.x + 198, t.y + 18) + " click 1");
  EXPECT_TRUE(s.WaitForRegion("status_dist.png", prompt));
  s.Tool("xdotool mousemove " + at(g.x + 600, top + 400) + " key Escape");
  EXPECT_TRUE(s.WaitForRegion("status_view.png", prompt));

  // Ctrl+5: space filling. The Model menu's first item: wire.
  s.Key("ctrl+5");
  EXPECT_TRUE(s.WaitForRegion("view_spacefill.png", view));
  s.Tool("xdotool mousemove " + at(g.x + 115, g.y + 11) + " click 1");
  ASSERT_TRUE(s.WaitUntil([&] { return OVCountWindowsWithRole(s.display, "menu") > 0; }, 5)) << "the Model menu opens";
  s.Tool("xdotool mousemove " + at(g.x + 130, top + 4 + 10) + " sleep 0.2 click 1");
  EXPECT_TRUE(s.WaitForRegion("view_wire.png", view));

  // The model changed: closing asks to save; Return saves.
  ASSERT_TRUE(s.SendDeleteWindow(main));
  const unsigned long question = s.FindWindow("save the changes");
  ASSERT_NE(question, 0u) << s.ProgramLog();
  const OVScreenSession::Geometry p = s.WindowGeometry(question);
  s.Tool("xdotool mousemove " + at(p.x + 20, p.y + 20) + " key Return");
  EXPECT_EQ(s.WaitForExit(10), 0) << s.ProgramLog();
  const std::string after = ReadFile(fixture);
  EXPECT_NE(after, before) << "the document was saved with its new model";
  EXPECT_EQ(after.compare(0, 6, "INPUT="), 0);
  EXPECT_TRUE(Runs().empty()) << "the run's temporary folder is removed";
}

}  // namespace

// The shared session of the screen tests finds menu items by their texts,
// as a person does: a top-level item, and one at the end of a submenu.
TEST(ScreenSessionTest, MenuItemsAreChosenByTheirTexts) {
  OVScreenSession s;
  ASSERT_TRUE(s.Start()) << "Xvfb did not start";
  s.StartProgram({});
  ASSERT_TRUE(s.MainWindow().valid()) << s.ProgramLog();
  const unsigned long tools = s.FindWindow("^Tools$");
  EXPECT_TRUE(s.MenuTitle("Display").valid());
  EXPECT_FALSE(s.MenuTitle("Nonsense").valid());
  EXPECT_FALSE(s.ChooseMenuItem({"File", "No Such Item"}));
  ASSERT_TRUE(s.ChooseMenuItem({"Options", "Periodic Table"}));
  const unsigned long table = s.FindWindow("^Periodic Table$");
  EXPECT_NE(table, 0u) << s.ProgramLog();
  ASSERT_TRUE(s.ChooseMenuItem({"Help", "About OrvantaModel"}));
  const unsigned long about = s.FindWindow("^About OrvantaModel$");
  ASSERT_NE(about, 0u) << s.ProgramLog();
  const OVScreenSession::Geometry a = s.WindowGeometry(about);
  s.Click(a.x + a.width - 46, a.y + a.height - 25);  // its OK button
  EXPECT_TRUE(s.WaitGone("^About OrvantaModel$"));
  // The lists and the dialog that closed left the keyboard to nobody: the
  // program stayed active and its palettes are the same windows, never
  // hidden and made again under the pointer.
  ASSERT_TRUE(s.WaitIdle());
  EXPECT_EQ(s.FindWindow("^Tools$", 1), tools);
  EXPECT_EQ(s.FindWindow("^Periodic Table$", 1), table);
  const unsigned long main = s.MainWindowId(1);
  ASSERT_TRUE(s.SendDeleteWindow(main));
  EXPECT_EQ(s.WaitForExit(10), 0) << s.ProgramLog();
}

namespace {

// The About box as a person meets it: one click on the Help title opens its
// list, one on the item opens the box, one on OK closes it.
class AboutBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(s.Start()) << "Xvfb did not start";
    s.StartProgram({});
    ASSERT_TRUE(s.MainWindow().valid()) << s.ProgramLog();
  }
  // Opens the box with one click on the title and one on the item; its
  // geometry, invalid when a click was lost.
  OVScreenSession::Geometry OpenAbout() const {
    if (!s.ChooseMenuItem({"Help", "About OrvantaModel"})) return {};
    const unsigned long about = s.FindWindow("^About OrvantaModel$", 20);
    return about ? s.WindowGeometry(about) : OVScreenSession::Geometry();
  }
  static int OkX(const OVScreenSession::Geometry& a) { return a.x + a.width - 46; }
  static int OkY(const OVScreenSession::Geometry& a) { return a.y + a.height - 25; }
  OVScreenSession s;
};

// OK closes the box on its press; the release then belongs to a window that
// is gone. Released off every window of the program, it must still reach
// the program: a press it has not seen released makes it ignore the next
// one, the first click after the box closed.
TEST_F(AboutBoxTest, AReleaseAfterTheBoxClosedOnThePressIsNotLost) {
  const OVScreenSession::Geometry a = OpenAbout();
  ASSERT_TRUE(a.valid()) << s.ProgramLog();
  s.Tool("xdotool mousemove " + OVScreenSession::At(OkX(a), OkY(a)) + " mousedown 1 sleep 0.5 mousemove 1275 795" +
         " sleep 0.2 mouseup 1");
  ASSERT_TRUE(s.WaitGone("^About OrvantaModel$"));
  const OVScreenSession::Geometry help = s.MenuTitle("Help");
  s.Click(help.x + help.width / 2, help.y + help.height / 2);
  EXPECT_TRUE(s.ListShownWithin(10)) << "one click on a title opens its list";
  s.Key("Escape");
}

// OK closes the box on its press; the release goes off every window of the
// program, and a whole click on the Help title follows while the program
// is busy (stopped here). When it reads them, the server holds no button
// and a release for one of its windows waits (the title's): SDL, still
// holding the first press, would ignore the title's press. It must take it.
TEST_F(AboutBoxTest, AClickThatComesWhileTheProgramIsBusyAfterAReleaseElsewhereIsNotLost) {
  const OVScreenSession::Geometry a = OpenAbout();
  ASSERT_TRUE(a.valid()) << s.ProgramLog();
  const OVScreenSession::Geometry help = s.MenuTitle("Help");
  ASSERT_TRUE(help.valid());
  s.Tool("xdotool mousemove " + OVScreenSession::At(OkX(a), OkY(a)) + " mousedown 1");
  ASSERT_TRUE(s.WaitGone("^About OrvantaModel$")) << "OK closes the box on its press";
  ASSERT_EQ(kill(s.program, SIGSTOP), 0);
  s.settleEachAction = false;
  s.Tool("xdotool mousemove 1275 795 mouseup 1 mousemove " +
         OVScreenSession::At(help.x + help.width / 2, help.y + help.height / 2) + " click 1");
  s.settleEachAction = true;
  ASSERT_EQ(kill(s.program, SIGCONT), 0);
  EXPECT_TRUE(s.MenuListOpen()) << "the click on the title was lost";
  s.Key("Escape");
}

// Title, item and button, each clicked once right after another window had
// the focus, a hundred times over: no click is lost (run it beside a
// loaded machine to see it hold).
TEST_F(AboutBoxTest, EveryFirstClickAfterAWindowChangeCounts) {
  for (int round = 0; round < 100; ++round) {
    const OVScreenSession::Geometry a = OpenAbout();
    ASSERT_TRUE(a.valid()) << "round " << round << ": the title or the item lost its click\n" << s.ProgramLog();
    s.Click(OkX(a), OkY(a));
    ASSERT_TRUE(s.WaitGone("^About OrvantaModel$")) << "round " << round << ": OK lost its click";
  }
}

}  // namespace
