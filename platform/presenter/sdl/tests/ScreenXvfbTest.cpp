// The staged program on a real X server: each test starts its own Xvfb
// (never the desktop of whoever runs them), drives the program with xdotool
// through XTEST and reads the screen with ImageMagick's import.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Starts a program with an environment of its own; output into a file.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& log) {
  pid_t pid = fork();
  if (pid == 0) {
    for (const std::string& e : env) putenv(strdup(e.c_str()));
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
      close(fd);
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(strdup(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// Waits up to `seconds` for a child: its exit status, or -1000 on timeout.
// CPU seconds a process has used (user + system).
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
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
  void SetUp() override {
    char pattern[] = "/tmp/ov_screen_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_TRUE(xvfb_.Start()) << "Xvfb did not start";
    display_ = xvfb_.display;
  }
  void TearDown() override {
    if (program_ > 0 && OVWaitForProcess(program_, 0) == -1000) {
      kill(program_, SIGKILL);
      waitpid(program_, nullptr, 0);
    }
    xvfb_.Stop();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::vector<std::string> Env() const {
    return {"DISPLAY=" + display_, "TMPDIR=" + dir_, "XDG_CONFIG_HOME=" + dir_ + "/config",
            std::string("OV_BUNDLE_DIR=") + OV_BUNDLE_DIR, "SDL_AUDIODRIVER=dummy"};
  }
  // Runs a tool against our display; its standard output.
  std::string Tool(const std::string& command) {
    std::string line = "DISPLAY=" + display_ + " timeout 60 " + command + " 2>>" + dir_ + "/tools.txt";
    FILE* p = popen(line.c_str(), "r");
    if (!p) return std::string();
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
    return out;
  }
  // Starts the program and answers the software renderer's note; with
  // `noteFirst` false the caller answers what comes before it (the note
  // never starts inside another alert) and then calls AnswerRendererNote.
  void StartProgram(const std::vector<std::string>& files, bool noteFirst = true) {
    std::vector<std::string> args = {std::string(OV_BUNDLE_DIR) + "/bin/OrvantaModel"};
    args.insert(args.end(), files.begin(), files.end());
    program_ = Spawn(args, Env(), dir_ + "/program.txt");
    if (noteFirst) AnswerRendererNote();
  }
  void AnswerRendererNote() {
    // The main view's context finds only the software renderer: its note
    // comes once at start; Return answers it.
    const unsigned long note = WaitForWindow("video hardware");
    if (note) {
      const Geometry n = WindowGeometry(note);
      Tool("xdotool mousemove " + std::to_string(n.x + 20) + " " + std::to_string(n.y + 20) + " key Return");
      for (int waited = 0; waited < 200; ++waited) {
        if (Tool("xdotool search --onlyvisible --name 'video hardware'").empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    // The program is active again once its main window has the focus (its
    // floating palettes hid while the note had it).
    if (note) {
      const unsigned long main = OVMainWindowId(display_);
      if (main) Tool("xdotool windowfocus --sync " + std::to_string(main));
    }
  }
  // The X window of the first visible native window whose title matches
  // the pattern (a regular expression without quotes).
  unsigned long WaitForWindow(const std::string& pattern) {
    std::string out = Tool("xdotool search --sync --onlyvisible --name '" + pattern + "'");
    return std::strtoul(out.c_str(), nullptr, 10);
  }
  struct Geometry {
    int x = -1, y = -1, width = 0, height = 0;
  };
  Geometry WindowGeometry(unsigned long window) {
    Geometry g;
    std::istringstream in(Tool("xdotool getwindowgeometry --shell " + std::to_string(window)));
    std::string line;
    while (std::getline(in, line)) {
      const size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = line.substr(0, eq);
      const int value = std::atoi(line.c_str() + eq + 1);
      if (key == "X") g.x = value;
      if (key == "Y") g.y = value;
      if (key == "WIDTH") g.width = value;
      if (key == "HEIGHT") g.height = value;
    }
    return g;
  }
  bool Screenshot(OVTestImage* image) {
    const std::string path = dir_ + "/root.png";
    Tool("import -window root " + path);
    return OVReadPNGFile(path, image);
  }
  // Asks the window to close as a window manager does (WM_DELETE_WINDOW).
  bool SendDeleteWindow(unsigned long window) {
    Display* d = XOpenDisplay(display_.c_str());
    if (!d) return false;
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(d, window, False, NoEventMask, &e);
    XFlush(d);
    XCloseDisplay(d);
    return sent != 0;
  }
  std::vector<std::string> Runs() {
    std::vector<std::string> runs;
    std::string area = dir_ + "/orvanta-" + std::to_string(getuid()) + "/OrvantaModel";
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(area, ignored)) runs.push_back(entry.path().string());
    return runs;
  }
  std::string dir_, display_;
  OVOwnXvfb xvfb_;
  pid_t program_ = -1;
};

TEST_F(ScreenTest, WindowsAppearIdleQuietlyAndTheCloseBoxQuitsInOrder) {
  const std::string fixture = dir_ + "/benzene.xyz";
  fs::copy_file(std::string(OV_SOURCE_DIR) + "/CLMacGUI/model/tests/data/perception/benzene.xyz", fixture);
  const std::string before = ReadFile(fixture);
  const std::string unreadable = dir_ + "/notes.txt";
  std::ofstream(unreadable) << "just words\n";
  StartProgram({fixture, unreadable}, false);
  const unsigned long main = OVMainWindowId(display_);
  ASSERT_NE(main, 0u) << ReadFile(dir_ + "/program.txt") << ReadFile(dir_ + "/tools.txt") << display_;
  const unsigned long tools = WaitForWindow("^Tools$");
  ASSERT_NE(tools, 0u);

  // The XYZ file opens; the text file after it is in no format we read: its
  // alert is a modal window titled with the message; Return, typed with the
  // pointer over it, answers it. The software renderer's note waits for it.
  const unsigned long alert = WaitForWindow("notes.txt.* recognized by OrvantaModel");
  ASSERT_NE(alert, 0u);
  const Geometry a = WindowGeometry(alert);
  Tool("xdotool mousemove " + std::to_string(a.x + 20) + " " + std::to_string(a.y + 20) + " key Return");
  bool gone = false;
  for (int attempt = 0; attempt < 100 && !gone; ++attempt) {
    gone = Tool("xdotool search --onlyvisible --name 'recognized by'").empty();
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(gone) << "Return answers the alert";
  AnswerRendererNote();
  // The file opened from the command line names the main window.
  EXPECT_EQ(Tool("xdotool getwindowname " + std::to_string(main)), "benzene\n");

  // The main window: its content and the menu strip above it.
  const Geometry g = WindowGeometry(main);
  EXPECT_EQ(g.width, 800);
  EXPECT_EQ(g.height, 600 + 22);
  const Geometry t = WindowGeometry(tools);
  ASSERT_GT(t.width, 0);

  // Frames reach the screen: the strip and the palette as the compositor
  // draws them. The loop may still be showing the first frame; retry.
  OVTestImage screen;
  bool matched = false;
  for (int attempt = 0; attempt < 50 && !matched; ++attempt) {
    ASSERT_TRUE(Screenshot(&screen));
    ASSERT_EQ(screen.width, 1280);
    std::vector<uint8_t> strip = OVCropTestImage(screen, g.x, g.y, 400, 22);
    matched = OVMatchesGolden("menu_strip.png", strip.data(), 400, 22, 400 * 4).operator bool();
    if (!matched) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(matched) << "the menu strip never matched its golden";
  std::set<uint32_t> colours;
  for (size_t k = 0; k < screen.rgba.size(); k += 4 * 97)
    colours.insert(uint32_t(screen.rgba[k]) << 16 | uint32_t(screen.rgba[k + 1]) << 8 | screen.rgba[k + 2]);
  EXPECT_GT(colours.size(), 3u) << "the screen is not blank";
  std::vector<uint8_t> palette = OVCropTestImage(screen, t.x, t.y, t.width, t.height);
  EXPECT_TRUE(OVMatchesGolden("tools.png", palette.data(), t.width, t.height, size_t(t.width) * 4, 12, 0.02));

  // Idle, it waits on the display connection: under 1 % of a processor.
  // (Measured over 4 s once the first frames are out; the clock counts in
  // 10 ms ticks.)
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double cpu0 = CpuSeconds(program_);
  std::this_thread::sleep_for(std::chrono::seconds(4));
  const double cpu1 = CpuSeconds(program_);
  EXPECT_LT(cpu1 - cpu0, 0.04) << "CPU seconds used in 4 idle seconds";

  // The close box of the main window quits the program in order.
  ASSERT_TRUE(SendDeleteWindow(main));
  EXPECT_EQ(OVWaitForProcess(program_, 10), 0) << ReadFile(dir_ + "/program.txt");
  program_ = -1;
  EXPECT_EQ(ReadFile(fixture), before) << "the document is left as it was";
  EXPECT_TRUE(Runs().empty()) << "the run's temporary folder is removed";
}

TEST_F(ScreenTest, SubmenusOpenBesideTheirItemAndCloseALevelAtATime) {
  StartProgram({});
  const unsigned long main = OVMainWindowId(display_);
  ASSERT_NE(main, 0u) << ReadFile(dir_ + "/program.txt") << ReadFile(dir_ + "/tools.txt") << display_;
  ASSERT_NE(WaitForWindow("^Tools$"), 0u);
  const Geometry g = WindowGeometry(main);
  // Open menu lists: the windows of role "menu", counted in one pass (no
  // tool run per window that a loaded machine could make slow).
  auto lists = [&] { return OVCountWindowsWithRole(display_, "menu"); };
  auto waitLists = [&](int want) {
    int n = -1;
    for (int attempt = 0; attempt < 100 && n != want; ++attempt) {
      n = lists();
      if (n != want) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return n;
  };
  // File's list: Export, its twelfth item, after nine rows and two
  // separators; the pointer resting on it opens its submenu.
  const std::string file = std::to_string(g.x + 20) + " " + std::to_string(g.y + 11);
  const std::string exportRow = std::to_string(g.x + 40) + " " + std::to_string(g.y + 22 + 4 + 9 * 20 + 2 * 9 + 10);
  Tool("xdotool mousemove " + file + " click 1");
  ASSERT_EQ(waitLists(1), 1) << "File's list opens";
  Tool("xdotool mousemove " + exportRow + " sleep 0.2 mousemove_relative 2 0");
  EXPECT_EQ(waitLists(2), 2) << "Export's submenu opens beside it";
  Tool("xdotool key Escape");
  EXPECT_EQ(waitLists(1), 1) << "Escape closes one level";
  Tool("xdotool click 1");
  EXPECT_EQ(waitLists(2), 2) << "a click on the item opens it again";
  // (Clicks on other programs' windows never reach us: click our own.)
  Tool("xdotool mousemove " + std::to_string(g.x + 600) + " " + std::to_string(g.y + 500) + " click 1");
  EXPECT_EQ(waitLists(0), 0) << "a click outside closes every level";
  ASSERT_TRUE(SendDeleteWindow(main));
  EXPECT_EQ(OVWaitForProcess(program_, 10), 0) << ReadFile(dir_ + "/program.txt");
  program_ = -1;
}

TEST_F(ScreenTest, ALostDisplayEndsInTheOrderlyQuit) {
  StartProgram({});
  ASSERT_NE(OVMainWindowId(display_), 0u)
      << ReadFile(dir_ + "/program.txt") << ReadFile(dir_ + "/tools.txt") << display_;
  kill(xvfb_.pid, SIGKILL);
  waitpid(xvfb_.pid, nullptr, 0);
  xvfb_.pid = -1;
  EXPECT_EQ(OVWaitForProcess(program_, 10), 0) << ReadFile(dir_ + "/program.txt");
  program_ = -1;
  const std::string log = ReadFile(dir_ + "/program.txt");
  EXPECT_NE(log.find("running headless, prompts take their defaults"), std::string::npos) << log;
  EXPECT_TRUE(Runs().empty()) << "the run's temporary folder is removed";
}

// The main view on the screen: the distance tool and Escape change the
// status-bar prompt, Ctrl+5 and the Model menu's "Wire" redraw the view in
// those styles, and after such a change the close box asks to save, which
// Return answers by saving.
TEST_F(ScreenTest, ToolsKeysAndMenusReachTheViewAndReturnSaves) {
  const std::string fixture = dir_ + "/water.omol";
  fs::copy_file(std::string(OV_SOURCE_DIR) + "/CLMacGUI/documents/tests/data/omol/first_save.omol", fixture);
  const std::string before = ReadFile(fixture);
  StartProgram({fixture});
  const unsigned long main = OVMainWindowId(display_);
  ASSERT_NE(main, 0u) << ReadFile(dir_ + "/program.txt") << ReadFile(dir_ + "/tools.txt") << display_;
  const unsigned long tools = WaitForWindow("^Tools$");
  ASSERT_NE(tools, 0u);
  const Geometry g = WindowGeometry(main);
  const Geometry t = WindowGeometry(tools);
  // Content coordinates start under the 22-pixel menu strip.
  const int top = g.y + 22;
  auto at = [](int x, int y) { return std::to_string(x) + " " + std::to_string(y); };
  // Waits until a region of the screen matches its golden.
  auto waitFor = [&](const std::string& golden, int x, int y, int width, int height) {
    OVTestImage screen;
    ::testing::AssertionResult result = ::testing::AssertionFailure() << "no screenshot";
    for (int attempt = 0; attempt < 40; ++attempt) {
      if (!Screenshot(&screen)) continue;
      std::vector<uint8_t> region = OVCropTestImage(screen, x, y, width, height);
      result = OVMatchesGolden(golden, region.data(), width, height, size_t(width) * 4, 12, 0.01);
      if (result) return result;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return result;
  };
  // The prompt line of the status area and the middle of the view.
  const int promptY = top + 540, promptWidth = 560, promptHeight = 20;
  const int viewX = g.x + 300, viewY = top + 200, viewWidth = 200, viewHeight = 150;

  // The distance tool (the palette's eleventh button) shows its prompt;
  // Escape over the view goes back to View and its empty prompt.
  Tool("xdotool mousemove " + at(t.x + 198, t.y + 18) + " click 1");
  EXPECT_TRUE(waitFor("status_dist.png", g.x, promptY, promptWidth, promptHeight));
  Tool("xdotool mousemove " + at(g.x + 600, top + 400) + " key Escape");
  EXPECT_TRUE(waitFor("status_view.png", g.x, promptY, promptWidth, promptHeight));

  // Ctrl+5: space filling. The Model menu's first item: wire.
  Tool("xdotool key ctrl+5");
  EXPECT_TRUE(waitFor("view_spacefill.png", viewX, viewY, viewWidth, viewHeight));
  // An open menu list: a window of role "menu".
  auto listOpen = [&] {
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (OVCountWindowsWithRole(display_, "menu") > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  };
  Tool("xdotool mousemove " + at(g.x + 115, g.y + 11) + " click 1");
  ASSERT_TRUE(listOpen()) << "the Model menu opens";
  Tool("xdotool mousemove " + at(g.x + 130, top + 4 + 10) + " sleep 0.2 click 1");
  EXPECT_TRUE(waitFor("view_wire.png", viewX, viewY, viewWidth, viewHeight));

  // The model changed: closing asks to save; Return saves.
  ASSERT_TRUE(SendDeleteWindow(main));
  const unsigned long prompt = WaitForWindow("save the changes");
  ASSERT_NE(prompt, 0u) << ReadFile(dir_ + "/program.txt");
  const Geometry p = WindowGeometry(prompt);
  Tool("xdotool mousemove " + at(p.x + 20, p.y + 20) + " key Return");
  EXPECT_EQ(OVWaitForProcess(program_, 10), 0) << ReadFile(dir_ + "/program.txt");
  program_ = -1;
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
