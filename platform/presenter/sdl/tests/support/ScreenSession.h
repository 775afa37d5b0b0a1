// One person at the screen, for the screen tests of every folder: a private
// Xvfb, the staged program started on it, and what a person does and sees
// (pointer moves and clicks, keys and typed text through XTEST with
// xdotool, window titles, screenshots through ImageMagick's import).
//
// Nothing here calls into the program. Menu items are found where a person
// finds them: the geometry of the strip and of each list comes from the
// same compositor and menu description the program uses, laid out in this
// process (the bundle's MainMenu).
//
// The session waits for the program, never for time. The program runs with
// OV_SCREEN_LAYOUT=<dir>/layout.json and writes there, each time its loop
// comes to rest, what it shows and the newest mark it has read
// (ScreenPresenter.cpp, "the screen report"). After every action (a click,
// keys, typed text, a drag, any xdotool command) the session sends a mark
// with the next serial (a ClientMessage to the program's mark window, which
// the X server delivers behind the action's input) and waits until the
// record names that serial with no one-shot timer pending (Settle): then
// the program has handled the action and all it started, and every window
// it shows is drawn on the server. A record written while a long operation
// is at work (its progress window up) is no rest: the session waits on, or
// a driver stops the operation (whileWorking). What finishes on a thread of
// the program (a database search, a minimisation, a job) is asked from the
// record's states (State, WaitForState), which the program sets as it
// finishes. A time limit is only a guard against a hang, counted in the
// program's own time (OVProgramClock: the time the program, its children,
// the X server and the window manager waited for a processor is left out)
// and long enough that load never reaches it. Each action is one click: one
// that the program does not take is a fault to find, not to click again.
//
// Use it as a member of a test fixture:
//   OVScreenSession s;
//   ASSERT_TRUE(s.Start()) ; s.StartProgram({file});
//   OVScreenSession::Geometry main = s.MainWindow();
//   s.ChooseMenuItem({"File", "Open…"});
// For what happens under a window manager, StartWindowManager() runs
// openbox on the session's display before the program starts.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <regex.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/carbon/menus/Menus.h"
#include "platform/carbon/ui/Nib.h"
#include "platform/cf/CFBundle.h"
#include "platform/cf/CFString.h"
#include "platform/presenter/Compositor.h"
#include "platform/presenter/sdl/tests/support/OwnXvfb.h"
#include "platform/presenter/sdl/tests/support/ProgramClock.h"
#include "platform/quicktime/tests/support/GoldenImage.h"

class OVScreenSession {
 public:
  struct Geometry {
    int x = -1, y = -1, width = 0, height = 0;
    bool valid() const { return width > 0 && height > 0; }
  };

  // Guards against a hang, in the program's own seconds: an action's rest,
  // and the program's start (a cold start reads its libraries and fonts).
  static constexpr double kSettleGuard = 120, kStartGuard = 300;

  // What the program reported at its last rest (see the header comment).
  struct Report {
    bool valid = false;
    long pid = 0;
    long mark = 0;             // the newest mark read before the rest
    int pending = 0;           // one-shot timers armed: work still to come
    bool held = false;         // a gesture holds the button
    bool working = false;      // a long operation at work (its progress window up): not a rest
    unsigned long markWindow = 0;
    nlohmann::json record;     // the whole record: windows, menus, alerts, state
  };

  std::string dir;      // private temporary folder: TMPDIR and XDG_CONFIG_HOME of the program
  std::string display;  // ":<n>"
  OVOwnXvfb xvfb;
  pid_t program = -1;
  pid_t windowManager = -1;  // openbox, when StartWindowManager ran
  bool rendererNoted = false;  // the software-renderer note was answered (or never came)
  // Whether an action returns only once the program has handled it
  // (Settle). A test that watches the program while it is still busy with
  // an action (a long search answering the window manager) turns it off
  // for that action.
  bool settleEachAction = true;
  // What the session does while it waits for a rest and the program reports
  // a long operation at work (its progress window up, serving its input):
  // called with each such record it reads. By default nothing: the wait
  // goes on until the operation ends. A driver may stop the operation here
  // (its Stop), with input that does not wait for a rest (RunTool).
  std::function<void(const Report& working)> whileWorking;

  ~OVScreenSession() { Stop(); }

  // A fresh folder and an X server of 1280 x 800 x 24. False when Xvfb
  // cannot start.
  bool Start(const char* screen = "1280x800x24") {
    char pattern[] = "/tmp/ov_screen.XXXXXX";
    if (!mkdtemp(pattern)) return false;
    dir = pattern;
    if (!xvfb.Start(screen)) return false;
    display = xvfb.display;
    return true;
  }
  // Ends the program (SIGKILL if it is still running), the server and the
  // folder.
  void Stop() {
    if (program > 0 && OVWaitForProcess(program, 0) == -1000) {
      kill(program, SIGKILL);
      waitpid(program, nullptr, 0);
    }
    program = -1;
    if (windowManager > 0) {
      kill(windowManager, SIGKILL);
      waitpid(windowManager, nullptr, 0);
      windowManager = -1;
    }
    xvfb.Stop();
    if (!dir.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
      dir.clear();
    }
  }

  // Starts openbox on the session's display, for what happens under a
  // window manager, and waits until it manages windows (it names itself on
  // the root window). False when it did not come up within `seconds`.
  bool StartWindowManager(double seconds = 20) {
    const std::vector<std::string> env = {"DISPLAY=" + display, "HOME=" + dir, "XDG_CONFIG_HOME=" + dir + "/config",
                                          "XDG_CACHE_HOME=" + dir + "/cache"};
    windowManager = Spawn({"openbox", "--sm-disable"}, env, dir + "/openbox.txt");
    return windowManager > 0 && WaitUntil([&] { return WindowManagerRunning(); }, seconds);
  }
  bool WindowManagerRunning() const {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False),
                                          0, 1, False, AnyPropertyType, &type, &format, &count, &after,
                                          &data) == Success && count == 1;
    if (data) XFree(data);
    XCloseDisplay(d);
    return found;
  }

  std::vector<std::string> Env() const {
    return {"DISPLAY=" + display, "TMPDIR=" + dir, "XDG_CONFIG_HOME=" + dir + "/config",
            std::string("OV_BUNDLE_DIR=") + OV_BUNDLE_DIR, "SDL_AUDIODRIVER=dummy", "OV_SCREEN_LAYOUT=" + ReportPath()};
  }
  // Where the program writes its report.
  std::string ReportPath() const { return dir + "/layout.json"; }

  // Starts the staged program with these files (more environment entries in
  // `env`) and answers the software-renderer note if it comes. Output goes
  // to ProgramLog().
  void StartProgram(const std::vector<std::string>& files, const std::vector<std::string>& env = {}) {
    std::vector<std::string> args = {std::string(OV_BUNDLE_DIR) + "/bin/OrvantaModel"};
    args.insert(args.end(), files.begin(), files.end());
    std::vector<std::string> all = Env();
    all.insert(all.end(), env.begin(), env.end());
    std::error_code ignored;
    std::filesystem::remove(ReportPath(), ignored);
    program = Spawn(args, all, dir + "/program.txt");
    // The start is done once the program rests with what it was given.
    if (!Settle(kStartGuard)) std::fprintf(stderr, "StartProgram: the program did not come to rest\n");
    // With only a software renderer the program says so at its first start
    // in a settings folder (the session keeps one).
    if (rendererNoted) return;
    rendererNoted = true;
    AnswerRendererNote(15);
  }
  // Answers the software-renderer note when the program, at rest, shows it.
  // The program starts no alert inside another: a note held behind a
  // question of the start (a PDB file's) comes once that is answered, and
  // the test answers it then. False when it is not up. (`seconds`: a guard.)
  bool AnswerRendererNote(double seconds) const { return AnswerNote("video hardware", seconds); }
  // Answers with Return the note whose title matches `title` when the
  // program, at rest, shows it (a file's modifications note, say); false
  // when it is not up. (`seconds`: a guard.)
  bool AnswerNote(const std::string& title, double seconds) const {
    Settle(std::max(seconds, kSettleGuard));
    const unsigned long note = FindWindow(title, 0);
    if (!note) return false;
    const Geometry n = WindowGeometry(note);
    Tool("xdotool mousemove " + At(n.x + 20, n.y + 20) + " key Return");
    if (!WaitGone(title)) std::fprintf(stderr, "AnswerNote: the note \"%s\" stayed after Return\n", title.c_str());
    FocusMain();
    return true;
  }
  // Answers with Return, as they come, up to `most` questions whose titles
  // match `pattern` (a PDB file's completion asks several in a row; the
  // first may take `firstSeconds` to come, each next one a few seconds).
  void AnswerQuestions(const std::string& pattern, int most, double firstSeconds = 20) const {
    for (int asked = 0; asked < most; ++asked) {
      const unsigned long w = FindWindow(pattern, asked == 0 ? firstSeconds : 4);
      if (!w) break;
      const std::string title = WindowName(w);
      const Geometry g = WindowGeometry(w);
      Tool("xdotool mousemove " + At(g.x + 20, g.y + 20) + " key Return");
      WaitGone(title.substr(0, title.find('"')), 10);
    }
  }
  // The program's exit status once it ends within `seconds` (of its own
  // time, as every wait here), or -1000.
  int WaitForExit(double seconds) {
    int status = -1000;
    if (program <= 0) return status;
    WaitUntil([&] { return (status = OVWaitForProcess(program, 0)) != -1000; }, seconds);
    if (status != -1000) program = -1;
    return status;
  }
  std::string ProgramLog() const { return ReadFile(dir + "/program.txt"); }

  // Runs a tool against our display; its standard output. A tool that
  // still runs after ten minutes is stopped (a starved machine may take
  // minutes to start one and serve its requests). After an xdotool command
  // (input, a focus change) the session waits until the program has handled
  // it (Settle).
  // A mark the program never answered within the guard is a failure (the
  // program did not come to rest: a hang, or work that never ends), never
  // passed over; an ended program is no failure here (a quit ends it).
  std::string Tool(const std::string& command) const {
    std::string out = RunTool(command);
    if (settleEachAction && command.rfind("xdotool ", 0) == 0 && !Settle() && !ProgramEnded() && unanswered)
      unanswered(command);
    return out;
  }
  // What an action whose mark was never answered is: by default a failure
  // of the running test; a driver of its own (the screen fuzzer) makes it a
  // finding.
  std::function<void(const std::string& action)> unanswered = [](const std::string& action) {
    ADD_FAILURE() << "the program never came to rest after: " << action;
  };
  // Runs the tool only.
  std::string RunTool(const std::string& command) const {
    std::string line = "DISPLAY=" + display + " timeout 600 " + command + " 2>>" + dir + "/tools.txt";
    FILE* p = popen(line.c_str(), "r");
    if (!p) return std::string();
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
    return out;
  }

  // ---------------------------------------------------------------- windows

  // The first visible window whose title matches the regular expression
  // (no quotes in it), waiting up to `seconds` (a window that a thread or a
  // timer of the program brings); 0 when none appeared. A window found is
  // drawn once this returns (the program has come to rest since).
  unsigned long FindWindow(const std::string& pattern, double seconds = 20) const {
    unsigned long id = 0;
    WaitUntil(
        [&] {
          const std::vector<unsigned long> found = VisibleWindows(pattern);
          id = found.empty() ? 0 : found.front();
          return id != 0;
        },
        seconds);
    if (id) Settle();
    return id;
  }
  // As FindWindow, but never the main window: its title follows the
  // molecule shown and may be another window's too (a list's sheet).
  unsigned long FindOtherWindow(const std::string& pattern, double seconds = 20) const {
    const unsigned long main = MainWindowId(0);
    unsigned long id = 0;
    WaitUntil(
        [&] {
          for (unsigned long w : VisibleWindows(pattern))
            if (w != main) return (id = w) != 0;
          return false;
        },
        seconds);
    if (id) Settle();
    return id;
  }
  // True once no visible window matches within `seconds`.
  // (A display that cannot be read shows no window gone.)
  bool WaitGone(const std::string& pattern, double seconds = 10) const {
    return WaitUntil(
        [&] {
          bool read = false;
          return VisibleWindows(pattern, &read).empty() && read;
        },
        seconds);
  }
  // The window's content on the screen (under a window manager, inside its
  // frame); invalid when the window is gone.
  Geometry WindowGeometry(unsigned long window) const {
    Geometry g;
    Display* d = OpenProbe();
    if (!d) return g;
    XWindowAttributes a;
    Window child = 0;
    if (XGetWindowAttributes(d, Window(window), &a) &&
        XTranslateCoordinates(d, Window(window), DefaultRootWindow(d), 0, 0, &g.x, &g.y, &child)) {
      g.width = a.width;
      g.height = a.height;
    }
    CloseProbe(d);
    return g;
  }
  // The titles of the visible windows, one a line (for a test's failure
  // message).
  std::string VisibleTitles() const {
    std::string titles;
    if (Display* d = OpenProbe()) {
      EachVisibleWindow(d, [&](Window w) {
        titles += std::to_string(w) + " \"" + Title(d, w) + "\" " + OVWindowRole(d, w) + "\n";
        return true;
      });
      CloseProbe(d);
    }
    return titles;
  }
  std::string WindowName(unsigned long window) const {
    Display* d = OpenProbe();
    if (!d) return std::string();
    const std::string name = Title(d, Window(window));
    CloseProbe(d);
    return name;
  }
  // The window's WM_WINDOW_ROLE ("" when it has none).
  std::string WindowRole(unsigned long window) const { return OVWindowRole(display, window); }
  // The main window, the one with the menu strip (its role is "main"; its
  // title follows the molecule shown), once it is there; 0 when none came.
  unsigned long MainWindowId(double seconds = 20) const {
    unsigned long id = 0;
    WaitUntil(
        [&] {
          const std::vector<unsigned long> mains = OVWindowsWithRole(display, "main");
          id = mains.empty() ? 0 : mains.front();
          return id != 0;
        },
        seconds);
    return id;
  }
  // The main window (menu strip on top, 22 pixels), once it is there.
  Geometry MainWindow(double seconds = 20) const {
    const unsigned long id = MainWindowId(seconds);
    return id ? WindowGeometry(id) : Geometry();
  }
  // Gives the main window the keyboard as a window manager would.
  void FocusMain() const {
    if (const unsigned long main = MainWindowId(5)) Tool("xdotool windowfocus --sync " + std::to_string(main));
  }
  // Whether window `upper` is stacked above window `lower` on the screen
  // (their frames, under a window manager, compared in the root's order).
  bool StackedAbove(unsigned long upper, unsigned long lower) const {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    auto topLevel = [&](Window w) {
      for (;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(d, w, &root, &parent, &children, &n)) return Window(0);
        if (children) XFree(children);
        if (parent == root || !parent) return w;
        w = parent;
      }
    };
    const Window a = topLevel(upper), b = topLevel(lower);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    int ia = -1, ib = -1;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n))
      for (unsigned int k = 0; k < n; ++k) {  // bottom to top
        if (children[k] == a) ia = int(k);
        if (children[k] == b) ib = int(k);
      }
    if (children) XFree(children);
    XCloseDisplay(d);
    return ia >= 0 && ib >= 0 && ia > ib;
  }
  // Asks a window to close as a window manager does (WM_DELETE_WINDOW).
  bool SendDeleteWindow(unsigned long window) const {
    Display* d = XOpenDisplay(display.c_str());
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

  // ------------------------------------------------------------ the person

  static std::string At(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }
  void MoveTo(int x, int y) const { Tool("xdotool mousemove " + At(x, y)); }
  // A click as a person makes it: the button is held for a tenth of a
  // second, long enough for what the press opens to come up under it.
  void Click(int x, int y, int button = 1) const {
    const std::string b = std::to_string(button);
    Tool("xdotool mousemove " + At(x, y) + " mousedown " + b + " sleep 0.1 mouseup " + b);
  }
  void DoubleClick(int x, int y) const { Tool("xdotool mousemove " + At(x, y) + " click --repeat 2 --delay 80 1"); }
  // A drag with the button held, in `steps` moves.
  void Drag(int x0, int y0, int x1, int y1, int steps = 8) const {
    std::string line = "xdotool mousemove " + At(x0, y0) + " mousedown 1";
    for (int k = 1; k <= steps; ++k)
      line += " sleep 0.02 mousemove " + At(x0 + (x1 - x0) * k / steps, y0 + (y1 - y0) * k / steps);
    Tool(line + " mouseup 1");
  }
  // Keys in xdotool's names ("Return", "ctrl+o", "shift+Tab"), in order.
  void Key(const std::string& keys) const { Tool("xdotool key --delay 30 " + keys); }
  // Text as typed on the keyboard.
  void Type(const std::string& text) const { Tool("xdotool type --delay 30 '" + Quote(text) + "'"); }

  // ------------------------------------------------------------------ menus

  // Where a person clicks a menu title of the main window's strip, and an
  // item of its list (a path of item texts through submenus). Empty
  // geometry when the title or item is not in the bundle's main menu.
  Geometry MenuTitle(const std::string& title) const {
    const Geometry main = MainWindow(5);
    std::vector<MenuRef> menus;
    std::vector<int> lefts;
    if (!main.valid() || !MenuStrip(&menus, &lefts)) return Geometry();
    for (size_t k = 0; k < menus.size() && k + 1 < lefts.size(); ++k)
      if (MenuTitleText(menus[k]) == title)
        return {main.x + lefts[k], main.y, lefts[k + 1] - lefts[k], kOVMenuStripHeight};
    return Geometry();
  }
  // The window a menu choice opens, by its title pattern; 0 when none came.
  unsigned long OpenFromMenu(const std::vector<std::string>& path, const std::string& title) const {
    return ChooseMenuItem(path) ? FindWindow(title) : 0;
  }
  // Opens a title's list with one click and chooses the item at the end of
  // `path` (title first: {"File", "Export", "PNG Image…"}). False when some
  // part of the path is not in the menu or the list did not open.
  bool ChooseMenuItem(const std::vector<std::string>& path) const {
    if (path.size() < 2) return false;
    const Geometry main = MainWindow(5);
    std::vector<MenuRef> menus;
    std::vector<int> lefts;
    if (!main.valid() || !MenuStrip(&menus, &lefts)) return false;
    MenuRef menu = nullptr;
    int left = 0;
    for (size_t k = 0; k < menus.size() && k + 1 < lefts.size(); ++k)
      if (MenuTitleText(menus[k]) == path[0]) {
        menu = menus[k];
        left = main.x + lefts[k];
        Click(left + (lefts[k + 1] - lefts[k]) / 2, main.y + kOVMenuStripHeight / 2);
      }
    if (!menu || !ListShownWithin(20)) return false;
    int top = main.y + kOVMenuStripHeight;
    for (size_t level = 1; level < path.size(); ++level) {
      OVImage list;
      std::vector<int> tops;
      OVComposeMenu(menu, 0, &list, &tops);
      MenuItemIndex item = 0;
      for (MenuItemIndex k = 1; k <= CountMenuItems(menu); ++k)
        if (MenuItemText(menu, k) == path[level]) item = k;
      if (!item || tops.size() <= item) {
        Key("Escape Escape Escape");
        return false;
      }
      // tops[k - 1] is item k's top edge; the last entry is the list's height.
      const int y = top + (tops[item - 1] + tops[item]) / 2;
      const int x = left + 12 + std::min(list.width - 24, 40);
      if (level + 1 == path.size()) {
        Tool("xdotool mousemove " + At(x, y) + " sleep 0.15 mousemove_relative 1 0 sleep 0.1 click 1");
        return true;
      }
      MenuRef sub = nullptr;
      if (GetMenuItemHierarchicalMenu(menu, item, &sub) != noErr || !sub) return false;
      Tool("xdotool mousemove " + At(x, y) + " sleep 0.25 mousemove_relative 2 0 sleep 0.2");
      int subLeft = 0, subTop = 0;
      OVSubmenuPlace(list.width, tops, item, &subLeft, &subTop);
      left += subLeft;
      top += subTop;
      menu = sub;
    }
    return false;
  }

  // Opens the list of the menu strip's title with one click, for menus
  // whose items the program makes as the list opens (the Window menu):
  // its items are then chosen with the keys. False when the title is not
  // in the strip or no list opened.
  bool OpenMenuTitle(const std::string& title) const {
    const Geometry main = MainWindow(5);
    std::vector<MenuRef> menus;
    std::vector<int> lefts;
    if (!main.valid() || !MenuStrip(&menus, &lefts)) return false;
    for (size_t k = 0; k < menus.size() && k + 1 < lefts.size(); ++k)
      if (MenuTitleText(menus[k]) == title) {
        Click(main.x + (lefts[k] + lefts[k + 1]) / 2, main.y + kOVMenuStripHeight / 2);
        return MenuListOpen();
      }
    return false;
  }

  // True once a menu or popup list shows (the program has come to rest
  // with it; a still press opens its menu from a timer of its own, which
  // the rest waits for). `seconds`: a guard.
  bool ListShownWithin(double seconds) const {
    Settle(std::max(seconds, kSettleGuard));
    return WaitUntil([&] { return ListShown(); }, seconds);
  }

  // True when a menu list is open (lists are the program's only windows
  // without a title) once the program has done everything it was given.
  bool MenuListOpen(double seconds = 20) const {
    Settle(std::max(seconds, kSettleGuard));
    return ListShown();
  }

  // The items of the menu lists open now, by their text, with whether the
  // program shows each enabled (its own record, not pixels).
  std::map<std::string, bool> OpenMenuItems() const {
    std::map<std::string, bool> items;
    const Report r = ReadReport();
    if (!r.valid) return items;
    for (const nlohmann::json& levels : r.record.value("menus", nlohmann::json::array()))
      for (const nlohmann::json& level : levels)
        for (const nlohmann::json& item : level.value("items", nlohmann::json::array()))
          items[item.value("text", std::string())] = item.value("enabled", false);
    return items;
  }

  // Waits until the program has done all it was given and every window it
  // shows is drawn (Settle). `seconds`: a guard against a hang, never less
  // than kSettleGuard.
  bool WaitIdle(double seconds = 20) const { return Settle(std::max(seconds, kSettleGuard)); }

  // True when the program has done all it was given: a mark sent by an
  // earlier call has come back in a rest with nothing pending. Polled (it
  // does not wait): the first call sends the mark.
  bool ProgramIdle() const {
    if (program <= 0) return false;
    if (idleMark_ == 0) {
      const Report r = ReadReport();
      if (!r.valid || r.pid != program || !r.markWindow || !SendMark(r.markWindow, ++markSerial_)) return false;
      idleMark_ = markSerial_;
    }
    const Report r = ReadReport();
    if (!r.valid || r.mark < idleMark_ || r.pending > 0 || r.working) return false;
    idleMark_ = 0;
    return true;
  }

  // Sends a mark behind every input given so far and waits until the
  // program has read it and come to rest with no one-shot timer pending:
  // it has handled that input and all it started, and every window it
  // shows is drawn (see the header comment). False when the program ended
  // or, after `seconds` of its own time (a guard against a hang), said so
  // on the standard error with the last record.
  bool Settle(double seconds = kSettleGuard) const {
    if (program <= 0 || ProgramEnded()) return false;
    const long serial = ++markSerial_;
    bool sent = false;
    OVProgramClock clock(Watched());
    auto looked = std::chrono::steady_clock::now();
    Report r;
    for (;;) {
      r = ReadReport();
      if (r.valid && r.pid == program) {
        if (!sent && r.markWindow) sent = SendMark(r.markWindow, serial);
        if (sent && r.mark >= serial && r.pending == 0 && !r.working) return true;
        if (r.working && whileWorking) whileWorking(r);
      }
      if (ProgramEnded()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const auto now = std::chrono::steady_clock::now();
      if (now - looked < std::chrono::milliseconds(100)) continue;
      looked = now;
      if (clock.Elapsed() > seconds) break;
    }
    std::fprintf(stderr, "Settle: mark %ld %s within %g s of the program's time; last record: mark %ld, pending %d%s\n",
                 serial, sent ? "not answered at a rest" : "never sent (no mark window)", seconds, r.mark, r.pending,
                 r.held ? ", a gesture held" : r.working ? ", a long operation at work" : "");
    return false;
  }

  // The program's last record (see the header comment); not valid before
  // the program first came to rest. Read again only when the file changed.
  Report ReadReport() const {
    struct stat st = {};
    if (stat(ReportPath().c_str(), &st) != 0) return Report();
    if (st.st_ino == reportStat_.st_ino && st.st_size == reportStat_.st_size &&
        st.st_mtim.tv_sec == reportStat_.st_mtim.tv_sec && st.st_mtim.tv_nsec == reportStat_.st_mtim.tv_nsec)
      return report_;
    Report r;
    r.record = nlohmann::json::parse(ReadFile(ReportPath()), nullptr, false);
    if (!r.record.is_object() || !r.record.contains("mark")) return Report();
    r.valid = true;
    r.pid = r.record.value("pid", 0L);
    r.mark = r.record.value("mark", 0L);
    r.pending = r.record.value("pending", 0);
    r.held = r.record.value("held", false);
    r.working = r.record.value("working", false);
    r.markWindow = r.record.value("markWindow", 0UL);
    reportStat_ = st;
    report_ = r;
    return r;
  }

  // A state the program reported ("" when it has reported none by that
  // name), as of its last rest: what threads and windows finished (see
  // ScreenReport.h).
  std::string State(const std::string& key) const {
    const Report r = ReadReport();
    if (!r.valid || !r.record.contains("state")) return std::string();
    return r.record["state"].value(key, std::string());
  }
  // Waits until the reported state satisfies `wanted`, up to `seconds` of
  // the program's time (a guard), and then until the program rests.
  bool WaitForState(const std::string& key, const std::function<bool(const std::string&)>& wanted,
                    double seconds = kSettleGuard) const {
    const bool reached = WaitUntil([&] { return wanted(State(key)); }, seconds);
    Settle();
    return reached;
  }

  // Whether the program has ended (its status is left for WaitForExit).
  bool ProgramEnded() const {
    if (program <= 0) return true;
    siginfo_t info = {};
    return waitid(P_PID, id_t(program), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == program;
  }

  // The first visible window without a title (an open menu or popup
  // list), or 0.
  unsigned long UntitledWindow() const {
    unsigned long found = 0;
    Display* d = OpenProbe();
    if (!d) return 0;
    EachVisibleWindow(d, [&](Window w) {
      XClassHint hint = {nullptr, nullptr};
      const bool classed = XGetClassHint(d, w, &hint) && hint.res_class && *hint.res_class;
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
      if (classed && Title(d, w).empty()) found = w;
      return found == 0;
    });
    CloseProbe(d);
    return found;
  }
  // Opens a popup with a click at (x, y) as a person does and clicks the
  // item with this text in the list that opens (`items`: the popup's items
  // in order, as its description gives them). False when the list did not
  // open or close.
  bool ChoosePopupItem(int x, int y, const std::vector<std::string>& items, const std::string& text) const {
    const auto found = std::find(items.begin(), items.end(), text);
    if (found == items.end()) return false;
    unsigned long list = 0;
    // A window just opened may still be laying out its controls: the click
    // goes once the program has drawn what it was given, as a person
    // clicks what they see.
    WaitIdle(5);
    // The list opens under the pointer while the button is still down; the
    // release where it was pressed leaves it open.
    Click(x, y);
    if (!WaitUntil([&] { return (list = UntitledWindow()) != 0; }, 20)) {
      SaveScreen("popup_list_not_opened");
      std::fprintf(stderr, "ChoosePopupItem: no list opened for \"%s\"\n", text.c_str());
      return false;
    }
    const Geometry g = WindowGeometry(list);
    MenuRef menu = nullptr;
    CreateNewMenu(9001, 0, &menu);
    for (const std::string& item : items) {
      CFStringRef t = CFStringCreateWithCString(nullptr, item.c_str(), kCFStringEncodingUTF8);
      AppendMenuItemTextWithCFString(menu, t, 0, 0, nullptr);
      CFRelease(t);
    }
    OVImage image;
    std::vector<int> tops;
    OVComposeMenu(menu, 0, &image, &tops);
    DisposeMenu(menu);
    const size_t k = size_t(found - items.begin()) + 1;
    if (tops.size() <= k) return false;
    Tool("xdotool mousemove " + At(g.x + 20, g.y + (tops[k - 1] + tops[k]) / 2) +
         " sleep 0.1 mousemove_relative 1 0 sleep 0.1 click 1");
    if (WaitUntil([&] { return UntitledWindow() == 0; }, 20)) return true;
    std::fprintf(stderr, "ChoosePopupItem: the list stayed open after the click on \"%s\"\n", text.c_str());
    SaveScreen("popup_list_left_open");
    return false;
  }
  // Gives the keyboard to the first visible window whose title matches, as
  // a window manager does for the window clicked (there is none here).
  void FocusWindow(const std::string& pattern) const {
    const unsigned long window = FindWindow(pattern, 5);
    if (window) Tool("xdotool windowfocus --sync " + std::to_string(window));
  }

  // ----------------------------------------------------------- the screen

  // A connected patch of one kind of pixel, in screen coordinates.
  struct Blob {
    double x = 0, y = 0;
    int pixels = 0;
  };
  // The box of a screenshot's pixels of a kind in a region (where a plot or
  // a molecule is drawn); invalid without one.
  static Geometry Bounds(const OVTestImage& screen, const Geometry& r, const std::function<bool(const uint8_t*)>& kind) {
    int left = r.x + r.width, top = r.y + r.height, right = r.x - 1, bottom = r.y - 1;
    for (int y = std::max(r.y, 0); y < std::min(r.y + r.height, screen.height); ++y)
      for (int x = std::max(r.x, 0); x < std::min(r.x + r.width, screen.width); ++x)
        if (kind(&screen.rgba[(size_t(y) * screen.width + size_t(x)) * 4]))
          left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    if (right < left) return {};
    return {left, top, right - left + 1, bottom - top + 1};
  }
  // The connected patches (8 pixels or more) of a region for which `kind`
  // holds (it gets RGBA pixels), largest first.
  std::vector<Blob> Blobs(const Geometry& r, const std::function<bool(const uint8_t*)>& kind) const {
    OVTestImage screen;
    std::vector<Blob> blobs;
    if (!Screenshot(&screen)) return blobs;
    const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
    const int w = std::min(r.x + r.width, screen.width) - x0, h = std::min(r.y + r.height, screen.height) - y0;
    if (w <= 0 || h <= 0) return blobs;
    std::vector<char> seen(size_t(w) * size_t(h), 0);
    auto pixel = [&](int x, int y) {
      return &screen.rgba[(size_t(y0 + y) * size_t(screen.width) + size_t(x0 + x)) * 4];
    };
    for (int sy = 0; sy < h; ++sy)
      for (int sx = 0; sx < w; ++sx) {
        if (seen[size_t(sy) * w + sx] || !kind(pixel(sx, sy))) continue;
        Blob b;
        std::vector<std::pair<int, int>> stack = {{sx, sy}};
        seen[size_t(sy) * w + sx] = 1;
        while (!stack.empty()) {
          const auto [x, y] = stack.back();
          stack.pop_back();
          b.x += x, b.y += y, ++b.pixels;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
              const int nx = x + dx, ny = y + dy;
              if (nx < 0 || ny < 0 || nx >= w || ny >= h || seen[size_t(ny) * w + nx]) continue;
              if (!kind(pixel(nx, ny))) continue;
              seen[size_t(ny) * w + nx] = 1;
              stack.push_back({nx, ny});
            }
        }
        if (b.pixels < 8) continue;
        b.x = x0 + b.x / b.pixels;
        b.y = y0 + b.y / b.pixels;
        blobs.push_back(b);
      }
    std::sort(blobs.begin(), blobs.end(), [](const Blob& a, const Blob& b) { return a.pixels > b.pixels; });
    return blobs;
  }

  // The whole screen as the X server holds it (read in this process).
  bool Screenshot(OVTestImage* image) const {
    Display* d = OpenProbe();
    if (!d) return false;
    XWindowAttributes root;
    XImage* x = nullptr;
    if (XGetWindowAttributes(d, DefaultRootWindow(d), &root))
      x = XGetImage(d, DefaultRootWindow(d), 0, 0, unsigned(root.width), unsigned(root.height), AllPlanes, ZPixmap);
    CloseProbe(d);
    if (!x) return false;
    image->width = x->width;
    image->height = x->height;
    image->rgba.assign(size_t(x->width) * size_t(x->height) * 4, 255);
    // The channel of a mask, scaled to 8 bits.
    auto channel = [](unsigned long pixel, unsigned long mask) {
      if (!mask) return uint8_t(0);
      int shift = 0;
      while (!(mask >> shift & 1)) ++shift;
      const unsigned long top = mask >> shift;
      return uint8_t(((pixel >> shift) & top) * 255 / top);
    };
    for (int y = 0; y < x->height; ++y)
      for (int k = 0; k < x->width; ++k) {
        const unsigned long p = XGetPixel(x, k, y);
        uint8_t* out = &image->rgba[(size_t(y) * size_t(x->width) + size_t(k)) * 4];
        out[0] = channel(p, x->red_mask);
        out[1] = channel(p, x->green_mask);
        out[2] = channel(p, x->blue_mask);
      }
    XDestroyImage(x);
    return true;
  }
  // Saves the whole screen under a name in the session folder (kept with
  // OV_SCREEN_KEEP=<folder>, for looking at after a failure).
  void SaveScreen(const std::string& name) const {
    const char* keep = std::getenv("OV_SCREEN_KEEP");
    const std::string path = std::string(keep && *keep ? keep : dir.c_str()) + "/" + name + ".png";
    Tool("import -window root " + path);
  }
  // Waits until a region of the screen matches its golden (see
  // GoldenImage.h for tolerance and OV_UPDATE_GOLDEN=1).
  ::testing::AssertionResult WaitForRegion(const std::string& golden, const Geometry& r, int tolerance = 12,
                                           double fraction = 0.01, double seconds = 8) const {
    ::testing::AssertionResult result = ::testing::AssertionFailure() << "no screenshot";
    OVTestImage screen;
    WaitUntil(
        [&] {
          if (!Screenshot(&screen)) return false;
          std::vector<uint8_t> region = OVCropTestImage(screen, r.x, r.y, r.width, r.height);
          result = OVMatchesGolden(golden, region.data(), r.width, r.height, size_t(r.width) * 4, tolerance,
                                   fraction);
          return bool(result);
        },
        seconds);
    return result;
  }
  // How many pixels of a region lie within `tolerance` of a colour
  // (0xRRGGBB).
  int CountColour(const OVTestImage& screen, const Geometry& r, uint32_t rgb, int tolerance = 24) const {
    int n = 0;
    for (int y = std::max(r.y, 0); y < std::min(r.y + r.height, screen.height); ++y)
      for (int x = std::max(r.x, 0); x < std::min(r.x + r.width, screen.width); ++x) {
        const uint8_t* p = &screen.rgba[(size_t(y) * size_t(screen.width) + size_t(x)) * 4];
        if (std::abs(int(p[0]) - int(rgb >> 16 & 255)) <= tolerance &&
            std::abs(int(p[1]) - int(rgb >> 8 & 255)) <= tolerance && std::abs(int(p[2]) - int(rgb & 255)) <= tolerance)
          ++n;
      }
    return n;
  }

  // ------------------------------------------------------------- helpers

  // What can be read of the file ("" when it cannot be opened). A read
  // error ends the text without throwing: a thread's /proc file fails
  // with ESRCH when the thread ends while it is read.
  static std::string ReadFile(const std::string& path) {
    std::string text;
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
    std::fclose(in);
    return text;
  }
  // Polls `done` every 100 ms until it is true or `seconds` of the
  // program's own time pass (OVProgramClock: the time the program, its
  // children, the X server and the window manager waited for a processor
  // is left out).
  bool WaitUntil(const std::function<bool()>& done, double seconds) const {
    OVProgramClock clock(Watched());
    do {
      if (done()) return true;
      Pause();
    } while (clock.Elapsed() < seconds);
    return done();
  }
  // The processes whose starvation a wait leaves out.
  std::vector<pid_t> Watched() const { return {program, xvfb.pid, windowManager}; }

 private:
  static void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }
  bool ListShown() const { return UntitledWindow() != 0; }

  // Sends mark `serial` to the program's mark window; false when the
  // window is not there.
  bool SendMark(unsigned long window, long serial) const {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    static bool failed;
    failed = false;
    XErrorHandler before = XSetErrorHandler([](Display*, XErrorEvent*) { return (failed = true), 0; });
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = Window(window);
    e.xclient.message_type = XInternAtom(d, "_OV_SCREEN_MARK", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = serial;
    XSendEvent(d, Window(window), False, NoEventMask, &e);
    XSync(d, False);
    XSetErrorHandler(before);
    XCloseDisplay(d);
    return !failed;
  }

  mutable long markSerial_ = 0;  // the last mark sent
  mutable long idleMark_ = 0;    // the mark ProgramIdle waits for; 0 when none
  mutable struct stat reportStat_ = {};
  mutable Report report_;

  // A connection of its own for one look at the screen (the server may go
  // between looks: a test that takes it away must not take the test down
  // with a connection left open). A window that goes while it is looked at
  // is no error here.
  Display* OpenProbe() const {
    Display* d = XOpenDisplay(display.c_str());
    if (d) XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    return d;
  }
  static void CloseProbe(Display* d) {
    XSync(d, False);
    XCloseDisplay(d);
  }
  // A window's title as the desktop shows it: _NET_WM_NAME, else WM_NAME.
  static std::string Title(Display* d, Window w) {
    std::string title;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(d, "UTF8_STRING", False), &type, &format, &count, &after, &data) == Success &&
        data && format == 8 && count > 0)
      title.assign(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    if (!title.empty()) return title;
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) title = name;
    if (name) XFree(name);
    return title;
  }
  // Calls `each` for every viewable window below the root, parents before
  // their children, in the server's stacking order (bottom first), until
  // it returns false.
  static void EachVisibleWindow(Display* d, const std::function<bool(Window)>& each) {
    std::vector<Window> pending = {DefaultRootWindow(d)};
    while (!pending.empty()) {
      const Window w = pending.front();
      pending.erase(pending.begin());
      if (w != DefaultRootWindow(d)) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) continue;
        if (!each(w)) return;
      }
      Window root = 0, parent = 0, *children = nullptr;
      unsigned int n = 0;
      if (XQueryTree(d, w, &root, &parent, &children, &n)) {
        pending.insert(pending.end(), children, children + n);
        if (children) XFree(children);
      }
    }
  }
  // The viewable windows whose title matches an extended regular
  // expression, case aside (as xdotool's search matches). `read` says
  // whether the display could be read at all.
  std::vector<unsigned long> VisibleWindows(const std::string& pattern, bool* read = nullptr) const {
    std::vector<unsigned long> found;
    if (read) *read = false;
    regex_t re;
    if (regcomp(&re, pattern.c_str(), REG_EXTENDED | REG_ICASE | REG_NOSUB) != 0) return found;
    if (Display* d = OpenProbe()) {
      EachVisibleWindow(d, [&](Window w) {
        const std::string title = Title(d, w);
        if (!title.empty() && regexec(&re, title.c_str(), 0, nullptr, 0) == 0) found.push_back(w);
        return true;
      });
      CloseProbe(d);
      if (read) *read = true;
    }
    regfree(&re);
    return found;
  }
  static std::string Quote(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out;
  }
  static pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
                     const std::string& log) {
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
  static std::string Text(CFStringRef s) {
    if (!s) return std::string();
    char buffer[512] = {0};
    CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8);
    CFRelease(s);
    return buffer;
  }
  static std::string MenuTitleText(MenuRef menu) {
    CFStringRef title = nullptr;
    CopyMenuTitleAsCFString(menu, &title);
    return Text(title);
  }
  static std::string MenuItemText(MenuRef menu, MenuItemIndex item) {
    CFStringRef text = nullptr;
    CopyMenuItemTextAsCFString(menu, item, &text);
    return Text(text);
  }
  // The bundle's main menu laid out as the program lays it out (loaded
  // once into this process, and given back when the process ends).
  static bool MenuStrip(std::vector<MenuRef>* menus, std::vector<int>* lefts) {
    static bool loaded = [] {
      OVSetMainBundlePath(OV_BUNDLE_DIR);
      IBNibRef nib = nullptr;
      if (CreateNibReference(CFSTR("MainMenu"), &nib) != noErr) return false;
      const bool ok = SetMenuBarFromNib(nib, CFSTR("MainMenu")) == noErr;
      DisposeNibReference(nib);
      std::atexit([] { ClearMenuBar(); });
      return ok;
    }();
    if (!loaded) return false;
    *menus = OVMenuBarMenus();
    OVImage strip;
    OVComposeMenuStrip(1280, -1, &strip, lefts);
    return !menus->empty() && lefts->size() == menus->size() + 1;
  }
};
