// The seeded screen fuzzer: starts the staged program on an X server of its
// own (Xvfb, optionally with openbox as window manager) with a fresh home
// holding a few sample documents, and sends it a sequence of user actions
// drawn from a seed and from what the screen shows at each step: menu
// commands from the menus as they stand, clicks, double clicks and drags
// in every shown window's controls, keys and typed text, closing windows,
// answering alerts, quitting and starting again with other documents.
// Where psi4 or MOPAC is installed it also runs small jobs (AM1, or
// HF/STO-3G) through the Calculations dialog, follows each to its end and
// acts on what comes back: surfaces, spectra, output, properties, the
// sheet, or the list saved, the program started again on it and a surface
// added. A job's steps wait (SPIN_AND_WATCH) until the fuzzer lets them
// go on: first, after the job's start is dismissed, a draw of the job
// sequence may hold a menu or a popup open, or leave a dialog open; that is
// let go once the program reports the job's end (its results written, its
// news waiting behind what is held). Those draws come from a second
// sequence of the seed, so a seed's other actions stay as they were until
// its first job. A third sequence quits now and then with one kind of
// window in front of the others (an alert, a list, a dialog, a palette, a
// document).
//
// What the screen shows comes from the program itself: started with
// OV_SCREEN_LAYOUT, it writes at each rest of its loop its windows,
// controls, menus and alerts, the newest input mark it has handled and the
// states of its background work (ScreenPresenter.cpp, "the screen
// report"). After each action the fuzzer sends a mark and waits for the
// rest that answers it, then for the background work the action started
// (a job, a graphics engine run, a thread) to end, and for a program that
// shows nothing to end: the next action is drawn from a settled record, so
// the same seed gives the same actions whatever the machine's load. A long
// operation at work meanwhile (its progress window up, the record saying
// "working") is stopped with its Stop, not taken for a hang. Time limits,
// counted in the program's own time, only guard against a hang.
//
// It stops at the first of: a sanitizer report, a crash (the program ends
// with a signal or a failure status, also after a quit the fuzzer asked
// for), a hang (a window does not answer the X server's ping, the program
// does not come to rest, or shows nothing and does not end, each within
// its guard), an alert that asks for the message to be reported as a bug,
// or a surface that the program cannot compute right after a job that
// completed because the engine finds no structure for it (a molecule never
// computed has none: there the refusal is expected). The seed, the action
// log, the program's output, the last layout and the last screenshots
// (and a crash's stack, where the system writes cores as files) are then
// in the output folder, and `--seed N` (with the same options) replays the
// sequence.
//
//   ov_screen_fuzz --seed N [--actions K] [--wm] [--out DIR]
//                  [--known TEXT]... [--keep]
//
// --known TEXT: a finding whose report holds TEXT is already known: it is
// logged with its report, and the run goes on with the program started
// again (so that long runs get past a fault being mended elsewhere).
// Exit status: 0 no finding, 1 a finding, 2 the session could not start.
#include <gtest/gtest.h>  // before Xlib: its None macro breaks gtest

#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CLMacGUI/shell/tests/support/JobSession.h"
#include "platform/presenter/sdl/tests/support/ScreenSession.h"
#include "platform/presenter/sdl/tests/support/WindowPinger.h"
#include "platform/system/Processes.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// ------------------------------------------------------------------ seeds

// splitmix64: the same numbers for a seed on every machine and library.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 .. n-1 (0 when n is 0).
  size_t Index(size_t n) { return n ? size_t(Next() % n) : 0; }
  int Within(int lo, int hi) { return hi <= lo ? lo : lo + int(Index(size_t(hi - lo + 1))); }
  bool Chance(int percent) { return int(Index(100)) < percent; }

 private:
  uint64_t state_;
};

// A program's end as OVWaitForProcess gives it (the exit status, or the
// signal negated) as a finding: "" for a quit with status 0.
std::string ExitFinding(int status) {
  if (status == 0) return std::string();
  return status < 0 ? "crash: signal " + std::to_string(-status) : "exit status " + std::to_string(status);
}

// ---------------------------------------------------------- the documents

// The sample documents, from the source tree: a small molecule, a list
// (several molecules in one SD file), a protein, and a saved list package
// whose molecule carries a job's results.
struct Sample {
  const char* name;    // its name in the fresh home
  const char* source;  // from the repository root; a folder for a package
};
const Sample kSamples[] = {
    {"caffeine.sdf", "resources/samples/caffeine.sdf"},
    {"ten.sdf", "CLMacGUI/formats/tests/data/mdl/pubchem_10.sdf"},
    {"ubiquitin.pdb", "CLMacGUI/formats/tests/data/pdb/1ubq.pdb"},
    {"water.olst", nullptr},  // made below: the surfaces' water with its results
};

// A small molecule in a foreign file for the jobs (drawn from the job
// sequence, so the draws of the samples above stay as they were).
const Sample kJobSample = {"methanol.xyz", "CLMacGUI/jobs/tests/data/arrivals/methanol.xyz"};

bool MakeHome(const std::string& home) {
  std::error_code e;
  fs::create_directories(home + "/water.olst", e);
  const std::string src = OV_SOURCE_DIR;
  for (const Sample& s : kSamples)
    if (s.source) fs::copy_file(src + "/" + s.source, home + "/" + s.name, fs::copy_options::overwrite_existing, e);
  fs::copy_file(src + "/" + kJobSample.source, home + "/" + kJobSample.name, fs::copy_options::overwrite_existing, e);
  fs::copy_file(src + "/CLMacGUI/surfaces/windows/tests/data/water.omol", home + "/water.olst/water.omol",
                fs::copy_options::overwrite_existing, e);
  std::ofstream(home + "/water.olst/listoutput");
  return !e && fs::exists(home + "/water.olst/water.omol");
}

// ------------------------------------------------------------ the screen

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
};
struct SeenControl {
  std::string kind, title;
  Box box;
  bool enabled = false;
};
struct SeenWindow {
  std::string title;
  unsigned long xid = 0;
  Box box;
  bool main = false, modal = false, floating = false;
  std::vector<SeenControl> controls;
};
struct SeenItem {
  std::string text;
  int top = 0, bottom = 0;
  bool enabled = false, submenu = false;
};
struct SeenLevel {
  Box box;
  std::vector<SeenItem> items;
};
struct SeenTitle {
  std::string text;
  Box box;
  bool enabled = false;
};
struct SeenAlert {
  std::string message, explanation;
  std::vector<std::pair<std::string, Box>> buttons;
};
struct SeenLayout {
  std::vector<SeenWindow> windows;
  std::vector<SeenTitle> strip;
  std::vector<SeenLevel> menu;  // the levels of the innermost open menu
  std::vector<SeenAlert> alerts;
};

Box BoxOf(const json& j) { return {j.value("x", 0), j.value("y", 0), j.value("w", 0), j.value("h", 0)}; }

// Whether a box's middle is on the session's screen (OVScreenSession's
// 1280 x 800): a window dragged partly off the screen keeps controls there,
// and xdotool moves a click meant for one of them to the screen's edge,
// onto whatever stands there.
bool MiddleOnScreen(const Box& b) {
  constexpr int kScreenWidth = 1280, kScreenHeight = 800;
  const int x = b.x + b.w / 2, y = b.y + b.h / 2;
  return x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenHeight;
}

// The title of the document window shown, or "".
std::string MainTitle(const SeenLayout& l) {
  for (const SeenWindow& w : l.windows)
    if (w.main) return w.title;
  return std::string();
}

// What a record of the program's report shows (empty for no record).
SeenLayout ReadLayout(const json& j) {
  SeenLayout l;
  if (!j.is_object()) return l;
  for (const json& w : j.value("windows", json::array())) {
    SeenWindow win;
    win.title = w.value("title", "");
    // A help tag shows once the pointer has rested long enough, which
    // depends on the machine's load: a seed's actions must not.
    if (win.title.rfind("Help tag: ", 0) == 0) continue;
    win.xid = w.value("xid", 0ul);
    win.box = BoxOf(w);
    win.main = w.value("main", false);
    win.modal = w.value("modal", false);
    win.floating = w.value("floating", false);
    for (const json& c : w.value("controls", json::array()))
      win.controls.push_back({c.value("kind", ""), c.value("title", ""), BoxOf(c), c.value("enabled", false)});
    l.windows.push_back(win);
  }
  for (const json& t : j.value("strip", json::array()))
    l.strip.push_back({t.value("title", ""), BoxOf(t), t.value("enabled", false)});
  const json menus = j.value("menus", json::array());
  if (!menus.empty())
    for (const json& level : menus.back()) {
      SeenLevel m;
      m.box = BoxOf(level);
      for (const json& i : level.value("items", json::array()))
        m.items.push_back({i.value("text", ""), i.value("top", 0), i.value("bottom", 0), i.value("enabled", false),
                           i.value("submenu", false)});
      l.menu.push_back(m);
    }
  for (const json& a : j.value("alerts", json::array())) {
    SeenAlert alert{a.value("message", ""), a.value("explanation", ""), {}};
    for (const json& b : a.value("buttons", json::array())) alert.buttons.push_back({b.value("text", ""), BoxOf(b)});
    l.alerts.push_back(alert);
  }
  return l;
}

// ------------------------------------------------------------ the fuzzer

struct Options {
  uint64_t seed = 1;
  int actions = 200;
  bool wm = false;
  std::string out = "fuzz-out";
  std::vector<std::string> known;
  bool keep = false;  // keep the output folder of a run without finding
};

const char* const kKeys[] = {"Return", "Escape", "Delete", "BackSpace", "ctrl+z", "ctrl+w", "ctrl+q", "ctrl+c",
                             "ctrl+v", "ctrl+x", "ctrl+a", "Left",      "Right",  "Up",     "Down",   "Tab",
                             "shift+Tab", "ctrl+n", "ctrl+o", "ctrl+s", "space"};
const char* const kTexts[] = {"C", "12.5", "abc", "-3", "0", "CCO", "1e9", "water", "  ", "Zz9"};

class Fuzzer {
 public:
  explicit Fuzzer(const Options& o)
      : o_(o), rng_(o.seed), jobRng_(o.seed ^ 0x6A6F6273ull), quitRng_(o.seed ^ 0x71756974ull) {
    std::string path;
    psi4_ = OVFindProgram("psi4", &path);
    mopac_ = OVFindProgram("mopac", &path);
  }

  int Run() {
    folder_ = o_.out + "/seed-" + std::to_string(o_.seed) + (o_.wm ? "-wm" : "");
    std::error_code e;
    fs::remove_all(folder_, e);
    fs::create_directories(folder_, e);
    log_.open(folder_ + "/actions.log");
    std::ofstream(folder_ + "/seed.txt") << o_.seed << "\n"
                                         << "replay: ov_screen_fuzz --seed " << o_.seed << " --actions " << o_.actions
                                         << (o_.wm ? " --wm" : "") << "\n";
    if (!s_.Start()) return Finish(2, "no X server");
    s_.unanswered = [this](const std::string& action) {
      Hang("the mark after \"" + action + "\" was not answered within " +
           std::to_string(int(OVScreenSession::kSettleGuard)) + " s of its time");
    };
    s_.whileWorking = [this](const OVScreenSession::Report& r) { StopLongOperation(ReadLayout(r.record)); };
    KeysDoNotRepeat();
    // Openbox through the session: its waits count it too.
    if (o_.wm && !s_.StartWindowManager()) return Finish(2, "openbox did not start");
    home_ = s_.dir + "/home";
    if (!MakeHome(home_)) return Finish(2, "the sample documents could not be copied");
    KeepTransactionLog(s_);  // it holds the words a job's status window showed
    pinger_ = std::make_unique<OVWindowPinger>(s_.display);
    StartProgram();
    for (step_ = 1; step_ <= o_.actions; ++step_) {
      Log(Act(Layout()));
      Rest();
      const std::string finding = Check();
      KeepScreen();
      if (!finding.empty()) {
        if (!Known(finding)) return Finish(1, finding);
        RestartAfterKnown(finding);
      }
    }
    s_.Tool("import -window root " + folder_ + "/final.png");
    return Finish(0, "");
  }

 private:
  // Guards against a hang, in the program's own seconds: its start, a rest
  // after an action, the end of a program that shows nothing (it is
  // quitting), a window's answer to the X server's ping; and, in the time
  // of the program and of the job monitor with every step it runs, the
  // background work an action started (a job, a graphics engine run).
  static constexpr double kStartGuard = OVScreenSession::kStartGuard, kRestGuard = 300, kQuitGuard = 120,
                          kPingGuard = 20, kWorkGuard = 900;

  void Log(const std::string& line) {
    log_ << step_ << ": " << line << "\n";
    log_.flush();
  }

  // Turns the X server's key repeat off (it keeps the setting: it never
  // resets). A key is pressed and released by xdotool: starved between the
  // two, it would leave the key down long enough for the server to repeat
  // it, and the program would read other keys and text than the seed's.
  void KeysDoNotRepeat() const {
    if (Display* d = XOpenDisplay(s_.display.c_str())) {
      XAutoRepeatOff(d);
      XCloseDisplay(d);
    }
  }

  // What the program's last record shows.
  SeenLayout Layout() const { return ReadLayout(s_.ReadReport().record); }
  // A count the program reports as a state (0 when it has reported none).
  int Count(const std::string& key) const { return std::atoi(s_.State(key).c_str()); }

  // -------------------------------------------------------------- session

  // Starts the program with a seeded choice of the sample documents, or
  // with the one given, and waits for its first rest.
  void StartProgram(const std::string& only = std::string()) {
    std::vector<std::string> args = {std::string(OV_BUNDLE_DIR) + "/bin/OrvantaModel"};
    std::string names;
    if (!only.empty()) {
      args.push_back(only);
      names = " " + fs::path(only).filename().string();
    }
    for (const Sample& sample : kSamples)
      if (only.empty() && rng_.Chance(40)) {
        args.push_back(home_ + "/" + sample.name);
        names += std::string(" ") + sample.name;
      }
    if (only.empty() && CanRunJobs() && jobRng_.Chance(40)) {
      args.push_back(home_ + "/" + kJobSample.name);
      names += std::string(" ") + kJobSample.name;
    }
    Log("start program with" + (names.empty() ? std::string(" no document") : names));
    std::vector<std::string> env = s_.Env();  // with OV_SCREEN_LAYOUT: the report
    env.push_back("HOME=" + home_);
    // The job monitor and the run-list program work in the session's folder.
    env.push_back("XDG_RUNTIME_DIR=" + s_.dir);
    env.push_back("BROWSER=true");  // Help opens no web browser
    std::error_code e;
    fs::remove(s_.ReportPath(), e);
    const std::string output = s_.dir + "/program.txt";
    s_.program = fork();
    if (s_.program == 0) {
      for (const std::string& v : env) putenv(strdup(v.c_str()));
      // What the program writes beside itself stays in the session.
      if (chdir(home_.c_str()) != 0) _exit(126);
      // A crash leaves a core there, for its stack (KeepCrashStack).
      rlimit core = {};
      getrlimit(RLIMIT_CORE, &core);
      core.rlim_cur = core.rlim_max;
      setrlimit(RLIMIT_CORE, &core);
      const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
      }
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(strdup(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    Settle(kStartGuard);
    // The name database loads on a thread once the program has started
    // ("running" until it is loaded): what it enables (Retrieve) is in the
    // record the first action is drawn from.
    Rest();
  }

  // Waits until the program has done what it was given: it rests with the
  // fuzzer's last mark handled and no one-shot timer pending
  // (OVScreenSession::Settle). A program that rests showing nothing is
  // quitting: its end is waited for, so that the next action is drawn for
  // the program that ended. Past a guard, the hang is a finding.
  void Settle(double guard = kRestGuard) {
    if (s_.ProgramEnded()) return;
    if (!s_.Settle(guard)) {
      if (!s_.ProgramEnded())
        Hang("the program did not come to rest within " + std::to_string(int(guard)) + " s of its time");
      return;
    }
    const json record = s_.ReadReport().record;
    for (const char* shown : {"windows", "alerts", "menus"})
      if (!record.value(shown, json::array()).empty()) return;
    if (!s_.WaitUntil([&] { return s_.ProgramEnded(); }, kQuitGuard))
      Hang("the program showed nothing and did not end within " + std::to_string(int(kQuitGuard)) + " s of its time");
  }
  void Hang(const std::string& what) {
    if (hangFinding_.empty()) hangFinding_ = "hang: " + what;
  }
  // A long operation at work holds the program (its progress window up,
  // modal, its input served, the record says "working"): work the person
  // may stop, not a hang. The enabled Stop of that window is pressed once
  // for each progress window, where the record shows it, with input that
  // does not wait for a rest (the wait it is called from goes on); the
  // operation's end then brings the rest. One that cannot stop is waited
  // for.
  void StopLongOperation(const SeenLayout& l) {
    for (const SeenWindow& w : l.windows)
      for (const SeenControl& c : w.controls) {
        if (!w.modal) break;
        if (c.kind != "push" || c.title != "Stop" || !c.enabled || !MiddleOnScreen(c.box)) continue;
        if (w.xid == stoppedWindow_) return;
        stoppedWindow_ = w.xid;
        Log("press Stop in \"" + w.title + "\" (a long operation at work)");
        s_.RunTool("xdotool mousemove " + OVScreenSession::At(c.box.x + c.box.w / 2, c.box.y + c.box.h / 2) +
                   " click 1");
        return;
      }
  }

  // Settles, and waits for the work in the background that the action
  // started (a job, a graphics engine run, a thread the program reports as
  // running) to end, then settles again: the next action is drawn from a
  // record that holds its end, whatever the load. Job steps that wait for
  // the fuzzer are let go on. Work still running past its guard is logged
  // and no longer waited for until it has ended.
  void Rest() {
    Settle();
    if (s_.ProgramEnded() || !BackgroundWork()) {
      workGivenUp_ = false;
      return;
    }
    if (workGivenUp_) return;
    if (WaitForWork([&] { return !BackgroundWork(); })) {
      Settle();
    } else if (!s_.ProgramEnded()) {
      workGivenUp_ = true;
      Log("work in the background still running after " + std::to_string(int(kWorkGuard)) + " s");
    }
  }
  bool BackgroundWork() const {
    const json record = s_.ReadReport().record;
    const json states = record.is_object() ? record.value("state", json::object()) : json::object();
    for (const auto& [key, value] : states.items())
      if (value.is_string() && value.get<std::string>().rfind("running", 0) == 0) return true;
    return Count("jobs.started") > Count("jobs.ended") || Count("graphics.runs") > 0;
  }
  // Waits until `done` holds (job steps that wait are let go on meanwhile)
  // or the program ends; false when the program ended or kWorkGuard seconds
  // passed in the time the program, the X server, the window manager, the
  // job monitor and all they started lived (their waits for a processor
  // left out).
  bool WaitForWork(const std::function<bool()>& done, bool letStepsGoOn = true) {
    std::vector<pid_t> watched = s_.Watched();
    for (const pid_t monitor : SessionJobMonitors(s_)) watched.push_back(monitor);
    OVProgramClock clock(watched);
    for (;;) {
      if (letStepsGoOn) LetStepsGoOn();
      if (done()) return true;
      if (s_.ProgramEnded() || clock.Elapsed() > kWorkGuard) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  // ------------------------------------------------------------- actions

  // Draws the next action from the seed and the screen, does it and says
  // what it did.
  std::string Act(const SeenLayout& l) {
    if (s_.program <= 0) {
      StartProgram();
      return "start again";
    }
    if (quitRng_.Chance(3)) return QuitWithInFront(l);
    if (!l.alerts.empty()) return AnswerAlert(l.alerts.back());
    if (!l.menu.empty()) return ChooseInMenu(l.menu);
    // While a modal dialog is up, clicks elsewhere only beep: act on it.
    std::vector<const SeenWindow*> windows;
    for (const SeenWindow& w : l.windows)
      if (w.modal) windows.push_back(&w);
    if (windows.empty())
      for (const SeenWindow& w : l.windows) windows.push_back(&w);
    const int roll = rng_.Within(0, 99);
    if (windows.empty()) return PressKey();
    // Right after a pick in a 3-D view, what ends a document with a
    // selection often follows: closing it, or quitting.
    const bool afterPick = picked_;
    picked_ = false;
    if (afterPick && !windows.front()->modal && rng_.Chance(30)) return EndAfterPick(windows);
    if (!windows.front()->modal && CanRunJobs() && jobRng_.Chance(5)) return RunJob(l);
    if (roll < 22 && !windows.front()->modal) return OpenMenu(l.strip);
    if (roll < 52) return ClickControl(windows, rng_.Chance(10) ? 3 : 1);
    if (roll < 62) return DragInControl(windows);
    if (roll < 66) return DoubleClickControl(windows);
    if (roll < 86) return PressKey();
    if (roll < 93) return TypeText();
    return CloseWindow(windows);
  }

  // Quits from the keyboard with one kind of what is shown in front of the
  // others: an alert, an open menu or popup list, a modal dialog, a
  // palette, a document window or another window (a drawn kind that is
  // shown; a window is raised first). Drawn from a sequence of its own, so
  // that the seed's other draws stay as they were.
  std::string QuitWithInFront(const SeenLayout& l) {
    std::vector<std::pair<std::string, const SeenWindow*>> fronts;
    if (!l.alerts.empty()) fronts.push_back({"alert", nullptr});
    if (!l.menu.empty()) fronts.push_back({"open list", nullptr});
    for (const SeenWindow& w : l.windows)
      if (w.xid)
        fronts.push_back({w.modal ? "modal dialog" : w.floating ? "palette" : w.main ? "document" : "window", &w});
    if (fronts.empty()) return PressKey("ctrl+q");
    const auto& [kind, w] = fronts[quitRng_.Index(fronts.size())];
    std::string what = kind;
    if (w) {
      s_.Tool("xdotool windowraise " + std::to_string(w->xid));
      what += " \"" + w->title + "\"";
    }
    s_.Key("ctrl+q");
    return "quit with " + what + " in front";
  }

  std::string AnswerAlert(const SeenAlert& a) {
    if (a.buttons.empty() || rng_.Chance(25)) return PressKey(rng_.Chance(50) ? "Return" : "Escape");
    const auto& [text, box] = a.buttons[rng_.Index(a.buttons.size())];
    return Click("alert button \"" + text + "\"", box, 1);
  }

  std::string OpenMenu(const std::vector<SeenTitle>& strip) {
    std::vector<const SeenTitle*> titles;
    for (const SeenTitle& t : strip)
      if (t.enabled && !t.text.empty()) titles.push_back(&t);
    if (titles.empty()) return PressKey();
    const SeenTitle* t = titles[rng_.Index(titles.size())];
    return Click("menu \"" + t->text + "\"", t->box, 1);
  }

  // A list is open: an enabled item of its deepest level (pointing at one
  // with a submenu opens it), or Escape.
  std::string ChooseInMenu(const std::vector<SeenLevel>& levels) {
    const SeenLevel& level = levels.back();
    std::vector<const SeenItem*> items;
    for (const SeenItem& i : level.items)
      if (i.enabled) items.push_back(&i);
    if (items.empty() || rng_.Chance(8)) return PressKey("Escape");
    const SeenItem* item = items[rng_.Index(items.size())];
    const int x = level.box.x + std::min(level.box.w / 2, 40), y = (item->top + item->bottom) / 2;
    if (item->submenu) {
      s_.Tool("xdotool mousemove " + OVScreenSession::At(x, y) + " sleep 0.25 mousemove_relative 2 0");
      return "point at submenu \"" + item->text + "\" " + OVScreenSession::At(x, y);
    }
    s_.Tool("xdotool mousemove " + OVScreenSession::At(x, y) + " sleep 0.15 mousemove_relative 1 0 sleep 0.1 click 1");
    return "choose \"" + item->text + "\" " + OVScreenSession::At(x, y);
  }

  // An enabled control of a window, or the window's content when it has
  // none; false when there is no window.
  bool PickTarget(const std::vector<const SeenWindow*>& windows, const SeenWindow** w, Box* box, std::string* what) {
    if (windows.empty()) return false;
    *w = windows[rng_.Index(windows.size())];
    std::vector<const SeenControl*> controls;
    for (const SeenControl& c : (*w)->controls)
      if (c.enabled && c.box.w > 0 && c.box.h > 0) controls.push_back(&c);
    targetView_ = false;
    if (controls.empty()) {
      *box = (*w)->box;
      *what = "window \"" + (*w)->title + "\"";
      return true;
    }
    // Half the time by area, so that the view, where most of the work is
    // done, gets its share beside the many small buttons.
    const SeenControl* c = controls[rng_.Index(controls.size())];
    if (rng_.Chance(50)) {
      uint64_t total = 0;
      for (const SeenControl* k : controls) total += uint64_t(k->box.w) * uint64_t(k->box.h);
      uint64_t at = rng_.Next() % std::max<uint64_t>(total, 1);
      for (const SeenControl* k : controls) {
        const uint64_t area = uint64_t(k->box.w) * uint64_t(k->box.h);
        if (at < area) {
          c = k;
          break;
        }
        at -= area;
      }
    }
    *box = c->box;
    // A 3-D view draws its molecules about its middle, fitted: half the
    // time a point there, so that atoms and bonds are hit and picked.
    targetView_ = c->kind == "hivw" && c->box.w >= 200 && c->box.h >= 200;
    if (targetView_ && rng_.Chance(50))
      *box = {c->box.x + c->box.w / 3, c->box.y + c->box.h / 3, c->box.w / 3, c->box.h / 3};
    *what = "control " + c->kind + (c->title.empty() ? "" : " \"" + c->title + "\"") + " of \"" + (*w)->title + "\"";
    return true;
  }

  std::string ClickControl(const std::vector<const SeenWindow*>& windows, int button) {
    const SeenWindow* w = nullptr;
    Box box;
    std::string what;
    if (!PickTarget(windows, &w, &box, &what)) return PressKey();
    picked_ = targetView_ && button == 1;
    return Click(what, box, button);
  }

  // Closing the document shown (from the keyboard or the main window's
  // close box) or quitting.
  std::string EndAfterPick(const std::vector<const SeenWindow*>& windows) {
    const int way = rng_.Within(0, 2);
    if (way == 0) return PressKey("ctrl+w");
    if (way == 1) return PressKey("ctrl+q");
    for (const SeenWindow* w : windows)
      if (w->main) return CloseWindow({w});
    return PressKey("ctrl+w");
  }

  std::string Click(const std::string& what, const Box& box, int button) {
    const int x = box.x + rng_.Within(1, std::max(1, box.w - 2)), y = box.y + rng_.Within(1, std::max(1, box.h - 2));
    s_.Click(x, y, button);
    return (button == 1 ? "click " : "right-click ") + what + " at " + OVScreenSession::At(x, y);
  }

  std::string DoubleClickControl(const std::vector<const SeenWindow*>& windows) {
    const SeenWindow* w = nullptr;
    Box box;
    std::string what;
    if (!PickTarget(windows, &w, &box, &what)) return PressKey();
    const int x = box.x + rng_.Within(1, std::max(1, box.w - 2)), y = box.y + rng_.Within(1, std::max(1, box.h - 2));
    s_.DoubleClick(x, y);
    return "double-click " + what + " at " + OVScreenSession::At(x, y);
  }

  // A drag from a point of a control to another point of its window, some
  // with a modifier held (the view rotates, translates, zooms with them).
  std::string DragInControl(const std::vector<const SeenWindow*>& windows) {
    const SeenWindow* w = nullptr;
    Box box;
    std::string what;
    if (!PickTarget(windows, &w, &box, &what)) return PressKey();
    const int x0 = box.x + rng_.Within(1, std::max(1, box.w - 2)), y0 = box.y + rng_.Within(1, std::max(1, box.h - 2));
    const int x1 = w->box.x + rng_.Within(0, std::max(0, w->box.w - 1));
    const int y1 = w->box.y + rng_.Within(0, std::max(0, w->box.h - 1));
    const char* const modifiers[] = {"", "shift", "ctrl", "alt"};
    const std::string modifier = rng_.Chance(30) ? modifiers[rng_.Within(1, 3)] : "";
    if (!modifier.empty()) s_.Tool("xdotool keydown " + modifier);
    s_.Drag(x0, y0, x1, y1);
    if (!modifier.empty()) s_.Tool("xdotool keyup " + modifier);
    return "drag" + (modifier.empty() ? "" : " with " + modifier) + " in " + what + " from " +
           OVScreenSession::At(x0, y0) + " to " + OVScreenSession::At(x1, y1);
  }

  // ---------------------------------------------------------------- jobs

  // The option word that makes a job's engine and mechanics steps wait
  // until a file "spin" is in their folder, and where the Calculations
  // dialog's options field is in its content (resources/ui/Calculations.json).
  static constexpr const char* kWaitWord = "SPIN_AND_WATCH";
  static constexpr int kOptionsX = 200, kOptionsY = 366;

  bool CanRunJobs() const { return psi4_ || mopac_; }

  // The enabled strip title, menu item, window or control of that text.
  static const SeenTitle* TitleNamed(const SeenLayout& l, const std::string& text) {
    for (const SeenTitle& t : l.strip)
      if (t.enabled && t.text == text) return &t;
    return nullptr;
  }
  static const SeenWindow* WindowNamed(const SeenLayout& l, const std::string& title) {
    for (const SeenWindow& w : l.windows)
      if (w.title == title) return &w;
    return nullptr;
  }
  static const SeenControl* ControlNamed(const SeenWindow& w, const std::string& title) {
    for (const SeenControl& c : w.controls)
      if (c.enabled && c.title == title && c.box.w > 0 && c.box.h > 0) return &c;
    return nullptr;
  }

  // Clicks the item of that text in the innermost open menu list (the
  // popup or menu a click just opened); false when there is none.
  bool ChooseOpenItem(const std::string& text) {
    const SeenLayout l = Layout();
    if (l.menu.empty()) return false;
    const SeenLevel& level = l.menu.back();
    for (const SeenItem& i : level.items)
      if (i.enabled && i.text == text) {
        const int x = level.box.x + std::min(level.box.w / 2, 40), y = (i.top + i.bottom) / 2;
        if (i.submenu) {
          s_.Tool("xdotool mousemove " + OVScreenSession::At(x, y) + " sleep 0.25 mousemove_relative 2 0");
        } else {
          s_.Tool("xdotool mousemove " + OVScreenSession::At(x, y) +
                  " sleep 0.15 mousemove_relative 1 0 sleep 0.1 click 1");
        }
        Settle();
        return true;
      }
    PressKey("Escape");
    Settle();
    return false;
  }
  // A menu command through the strip, one click per step.
  bool ChooseCommand(const std::vector<std::string>& path) {
    const SeenLayout l = Layout();
    const SeenTitle* t = TitleNamed(l, path[0]);
    if (!t) return false;
    s_.Click(t->box.x + t->box.w / 2, t->box.y + t->box.h / 2);
    Settle();
    for (size_t k = 1; k < path.size(); ++k)
      if (!ChooseOpenItem(path[k])) return false;
    return true;
  }
  // The window of that title as the settled program shows it; false when
  // it shows none.
  bool Shown(const std::string& title, SeenWindow* out) const {
    const SeenLayout l = Layout();
    const SeenWindow* w = WindowNamed(l, title);
    if (w) *out = *w;
    return w != nullptr;
  }
  bool ClickNamed(const SeenWindow& w, const std::string& control) {
    const SeenControl* c = ControlNamed(w, control);
    if (!c) return false;
    s_.Click(c->box.x + c->box.w / 2, c->box.y + c->box.h / 2);
    Settle();
    return true;
  }
  // Opens a popup of a window at (dx, dy) in its content and chooses the
  // item of that text.
  bool ChoosePopupItem(const SeenWindow& w, int dx, int dy, const std::string& text) {
    s_.Click(w.box.x + dx, w.box.y + dy);
    Settle();
    return ChooseOpenItem(text);
  }

  // Setup > Calculations…, a small level, the options word that makes the
  // job's steps wait for the fuzzer, Submit; the job followed to its end;
  // then what comes back is used.
  std::string RunJob(const SeenLayout& l) {
    if (!TitleNamed(l, "Setup")) return PressKey();
    const bool semiEmpirical = !psi4_ || (mopac_ && jobRng_.Chance(50));
    std::string line = std::string("job ") + (semiEmpirical ? "AM1" : "HF/STO-3G");
    if (!ChooseCommand({"Setup", "Calculations\xE2\x80\xA6"})) return line + ": no Calculations command";
    SeenWindow dialog;
    if (!Shown("Calculations", &dialog)) return line + ": no dialog";
    const bool chosen = ChoosePopupItem(dialog, 170, 70, semiEmpirical ? "Semi-Empirical" : "Hartree-Fock") &&
                        (semiEmpirical || ChoosePopupItem(dialog, 330, 70, "STO-3G"));
    if (!chosen) return line + ": the level could not be chosen";
    s_.Click(dialog.box.x + kOptionsX, dialog.box.y + kOptionsY);
    s_.Key("ctrl+a");
    s_.Type(kWaitWord);
    Settle();
    const size_t logged = TransactionLog(s_).size();
    const int started = Count("jobs.started"), ended = Count("jobs.ended");
    if (!ClickNamed(dialog, "Submit")) return line + ": no Submit";
    line += ", submitted";
    ++jobs_;
    bool followed = false;
    line += FollowJob(started, ended, &followed);
    // Its end's words, the last the status window showed.
    const std::string log = TransactionLog(s_);
    const size_t at = log.rfind("Job status shown: ");
    const std::string words =
        at == std::string::npos || at < logged ? "" : log.substr(at + 18, log.find('\n', at) - at - 18);
    completed_ = followed && words.find("has completed") != std::string::npos;
    if (!completed_) computed_.clear();
    return line + ActOnResults();
  }

  // Follows a submitted job (`started` and `ended`: the program's counts
  // before it) to its end; what happened, in words that depend on the seed
  // and the job alone, never on when it ended. The submission's questions
  // are answered; then either a step of the job waits for the fuzzer, and
  // the job cannot end before it is let go on, or the job ends on its own
  // (nothing to compute, or refused by the run-list program). The status
  // window shows the start's words first; an end's words that come
  // meanwhile wait behind them. Where a step waits, once the start's words
  // are dismissed a draw of the job sequence may hold a menu or a popup
  // open or leave a dialog open, the steps are let go on, and what is held
  // is let go once the program reports the job's end (its results written,
  // its news waiting behind what is held). The end's words are dismissed
  // last. `*followed`: to its end.
  std::string FollowJob(int started, int ended, bool* followed) {
    std::string said;
    const auto jobEnded = [&] { return Count("jobs.ended") > ended; };
    if (!AnswerSubmission(&said)) return said;
    if (s_.ProgramEnded()) return said + ", the program ended";
    if (Count("jobs.started") == started) return said + ", no job started";
    computed_ = MainTitle(Layout());  // named as the questions left it
    const auto guardPassed = [&](const std::string& what) {
      return said + (s_.ProgramEnded() ? ", the program ended"
                                       : ", " + what + " within " + std::to_string(int(kWorkGuard)) + " s");
    };
    if (!WaitForWork([&] { return jobEnded() || !WaitingSteps().empty(); }, false))
      return guardPassed("no step waiting and no end");
    Settle();
    const bool endedOnItsOwn = jobEnded();
    if (endedOnItsOwn) said += ", ended with no step waiting";
    said += DismissStatus("its start's");
    if (!endedOnItsOwn) {
      const std::string held = ActDuringJob(&said);
      const bool end = WaitForWork(jobEnded);
      said = end ? said + ", its end reported" : guardPassed("no end");
      if (!held.empty() && !s_.ProgramEnded()) said += ", " + ReleaseHeld(held);
      if (!end) return said;
      Settle();
    }
    said += DismissStatus("its end's");
    *followed = true;
    return said;
  }

  // Answers what the submission asks (the save question, Save As) until
  // it asks nothing more. A Save refused (the name is taken by what cannot
  // be replaced) brings Save As back: the second time it is cancelled.
  // False when the follow ends here: an alert that is no question of the
  // submission is left to the checks, as are questions that keep coming.
  bool AnswerSubmission(std::string* said) {
    for (int answers = 0, saves = 0; !s_.ProgramEnded(); Settle()) {
      if (++answers > 8) {
        *said += ", questions still coming after 8 answers";
        return false;
      }
      const SeenLayout l = Layout();
      if (!l.alerts.empty()) {
        const SeenAlert& a = l.alerts.back();
        if (a.explanation.find("Unable to load structural information") != std::string::npos) return false;
        *said += ", alert \"" + a.message + "\" answered " + AnswerSubmissionAlert(a);
        continue;
      }
      const SeenWindow* save = WindowNamed(l, "Save As");
      if (!save) return true;
      const SeenWindow w = *save;
      const char* button = saves++ == 0 ? "Save" : "Cancel";
      if (!ClickNamed(w, button)) {
        *said += std::string(", no ") + button + " button";
        return false;
      }
      *said += saves == 1 ? ", saved" : ", Save As cancelled";
    }
    return true;
  }

  // The button that answers a question of the submission: Save or Replace
  // where offered, else the first; Return when there is none.
  std::string AnswerSubmissionAlert(const SeenAlert& a) {
    std::string pick;
    for (const auto& [text, box] : a.buttons)
      if (pick.empty() && (text == "Save" || text == "Replace")) pick = text;
    if (pick.empty() && !a.buttons.empty()) pick = a.buttons.front().first;
    for (const auto& [text, box] : a.buttons)
      if (text == pick) {
        s_.Click(box.x + box.w / 2, box.y + box.h / 2);
        return pick;
      }
    PressKey("Return");
    return "Return";
  }

  // Dismisses the words the job status window shows with its OK, or with
  // Return where a modal window over it takes the click (the transaction
  // log counts each dismissal); `words`: whose words they are.
  std::string DismissStatus(const std::string& words) {
    SeenWindow w;
    if (!Shown("Job Status", &w)) return ", no status window with " + words + " words";
    const size_t dismissed = LoggedTimes(s_, "Job status dismissed");
    if (ClickNamed(w, "OK") && LoggedTimes(s_, "Job status dismissed") > dismissed)
      return ", " + words + " words dismissed";
    PressKey("Return");
    Settle();
    return ", " + words + " words dismissed with Return";
  }

  // The job steps of the session that wait for the fuzzer, or will:
  // engine and mechanics programs working in a folder of the session whose
  // input holds kWaitWord. Their process ids and folders.
  std::vector<std::pair<pid_t, std::string>> WaitingSteps() const {
    std::vector<std::pair<pid_t, std::string>> steps;
    std::error_code e;
    for (const auto& entry : fs::directory_iterator("/proc", e)) {
      const std::string pid = entry.path().filename().string();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string comm = OVScreenSession::ReadFile(entry.path().string() + "/comm");
      if (comm.rfind("ov_engine", 0) != 0 && comm.rfind("ov_mechanics", 0) != 0) continue;
      std::error_code gone;
      const std::string folder = fs::read_symlink(entry.path() / "cwd", gone).string();
      if (gone || folder.rfind(s_.dir + "/", 0) != 0) continue;
      if (OVScreenSession::ReadFile(folder + "/input").find(kWaitWord) == std::string::npos) continue;
      steps.push_back({pid_t(std::stol(pid)), folder});
    }
    return steps;
  }
  // Lets each waiting step go on, once.
  void LetStepsGoOn() {
    for (const auto& [pid, folder] : WaitingSteps())
      if (letGoOn_.insert(pid).second) LetJobStepGoOn(folder + "/spin");
  }

  // While a job's steps wait, one of (a draw of the job sequence): a menu
  // of the strip held open, a popup of a window held open, the
  // Calculations dialog left open, or nothing. What is held until the job
  // ends ("" for none).
  std::string ActDuringJob(std::string* said) {
    const SeenLayout l = Layout();
    switch (jobRng_.Within(0, 3)) {
      case 0: {
        std::vector<const SeenTitle*> titles;
        for (const SeenTitle& t : l.strip)
          if (t.enabled && !t.text.empty()) titles.push_back(&t);
        if (titles.empty()) return std::string();
        const SeenTitle* t = titles[jobRng_.Index(titles.size())];
        s_.Click(t->box.x + t->box.w / 2, t->box.y + t->box.h / 2);
        Settle();
        *said += ", menu \"" + t->text + "\" held open";
        return "menu";
      }
      case 1: {
        std::vector<std::pair<const SeenWindow*, const SeenControl*>> popups;
        for (const SeenWindow& w : l.windows)
          for (const SeenControl& c : w.controls)
            if (c.kind == "popb" && c.enabled && c.box.w > 0 && c.box.h > 0 && MiddleOnScreen(c.box))
              popups.push_back({&w, &c});
        if (popups.empty()) return std::string();
        const auto [w, c] = popups[jobRng_.Index(popups.size())];
        s_.Click(c->box.x + c->box.w / 2, c->box.y + c->box.h / 2);
        Settle();
        *said += ", popup \"" + c->title + "\" of \"" + w->title + "\" held open";
        return "popup";
      }
      case 2:
        if (!ChooseCommand({"Setup", "Calculations\xE2\x80\xA6"})) return std::string();
        *said += ", Calculations dialog left open";
        return "dialog";
      default: return std::string();
    }
  }
  // Lets go of what ActDuringJob held: a list is closed with Escape, the
  // dialog with its Cancel.
  std::string ReleaseHeld(const std::string& held) {
    if (held == "dialog") {
      SeenWindow d;
      if (Shown("Calculations", &d) && ClickNamed(d, "Cancel")) return "dialog cancelled";
      return "no dialog to cancel";
    }
    const bool open = !Layout().menu.empty();
    if (open) {
      PressKey("Escape");
      Settle();
    }
    return held + (open ? " let go" : " already closed");
  }

  // Uses what came back, a few of: a surface, the spectra, the output, the
  // properties, the sheet; or the list saved, the program started again
  // on it and a surface added.
  std::string ActOnResults() {
    std::string said;
    const int count = jobRng_.Within(1, 3);
    for (int k = 0; k < count && !s_.ProgramEnded() && Layout().alerts.empty(); ++k) {
      switch (jobRng_.Within(0, 5)) {
        case 0: said += "; " + AddSurface(); break;
        case 1: said += ChooseCommand({"Display", "Spectra"}) ? "; spectra" : "; no spectra"; break;
        case 2: said += ChooseCommand({"Display", "Output"}) ? "; output" : "; no output"; break;
        case 3: said += ChooseCommand({"Display", "Properties"}) ? "; properties" : "; no properties"; break;
        case 4: said += ChooseCommand({"Display", "Spreadsheet"}) ? "; sheet" : "; no sheet"; break;
        default: said += "; " + SaveAndReopen(); break;
      }
    }
    return said;
  }

  // Display > Surfaces, Add…, a kind the dialog offers, OK; the engine's
  // run waited for (Rest).
  std::string AddSurface() {
    if (!ChooseCommand({"Display", "Surfaces"})) return "no Surfaces command";
    SeenWindow palette, dialog;
    if (!Shown("Surfaces", &palette) || !ClickNamed(palette, "Add\xE2\x80\xA6")) return "no Add button";
    if (!Shown("Add Surface", &dialog)) return "no Add Surface dialog";
    s_.Click(dialog.box.x + 179, dialog.box.y + 21);
    Settle();
    const SeenLayout l = Layout();
    std::vector<std::string> kinds;
    if (!l.menu.empty())
      for (const SeenItem& i : l.menu.back().items)
        if (i.enabled && !i.submenu) kinds.push_back(i.text);
    const std::string kind = kinds.empty() ? std::string() : kinds[jobRng_.Index(kinds.size())];
    if (kind.empty() || !ChooseOpenItem(kind)) return "no surface kind";
    if (!Shown("Add Surface", &dialog) || !ClickNamed(dialog, "OK")) return "no OK";
    Rest();
    // Only the molecule the job computed has results to refuse (the
    // document shown may be another one by now).
    const SeenLayout shown = Layout();
    const bool computed = completed_ && MainTitle(shown) == computed_;
    for (const SeenAlert& a : shown.alerts)
      if (computed && a.explanation.find("Unable to load structural information") != std::string::npos)
        jobFinding_ = "surface " + kind + " refused right after a completed job: " + a.message + " / " + a.explanation;
    return "surface " + kind;
  }

  // Ctrl+S, then quit (saving when asked) and start again on the list
  // saved last in the home folder; then a surface on it.
  std::string SaveAndReopen() {
    PressKey("ctrl+s");
    Settle();
    PressKey("ctrl+q");
    Settle();
    for (int k = 0; k < 5 && !s_.ProgramEnded(); ++k) {
      const SeenLayout l = Layout();
      if (l.alerts.empty()) break;
      for (const auto& [text, box] : l.alerts.back().buttons)
        if (text == "Save" || text == "Don't Save") {
          s_.Click(box.x + box.w / 2, box.y + box.h / 2);
          break;
        }
      Settle();
    }
    // A quitting program's end has been waited for (Settle): one still
    // running at rest with its windows did not quit.
    if (!s_.ProgramEnded()) return "did not quit";
    const int status = s_.WaitForExit(kQuitGuard);
    // How it ended counts as anywhere else: Check reports it.
    if (!(exitFinding_ = ExitFinding(status)).empty()) return "quit: " + exitFinding_;
    std::string newest;
    fs::file_time_type when;
    std::error_code e;
    for (const auto& entry : fs::directory_iterator(home_, e))
      if (entry.path().extension() == ".olst" && (newest.empty() || entry.last_write_time() > when))
        newest = entry.path().string(), when = entry.last_write_time();
    if (newest.empty()) return "quit, no list saved";
    StartProgram(newest);
    return "reopened " + fs::path(newest).filename().string() + ", " + AddSurface();
  }

  std::string PressKey(const std::string& key = std::string()) {
    const std::string k = key.empty() ? kKeys[rng_.Index(std::size(kKeys))] : key;
    s_.Key(k);
    return "key " + k;
  }

  std::string TypeText() {
    const std::string text = kTexts[rng_.Index(std::size(kTexts))];
    s_.Type(text);
    return "type \"" + text + "\"";
  }

  // Asks a window to close as a window manager's close box does.
  std::string CloseWindow(const std::vector<const SeenWindow*>& windows) {
    if (windows.empty()) return PressKey();
    const SeenWindow* w = windows[rng_.Index(windows.size())];
    if (!w->xid) return PressKey("ctrl+w");
    s_.SendDeleteWindow(w->xid);
    return "close window \"" + w->title + "\"";
  }

  // -------------------------------------------------------------- checks

  // What went wrong after the action, or "".
  std::string Check() {
    const std::string output = s_.ProgramLog();
    for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                             "WARNING: ThreadSanitizer", "ERROR: UndefinedBehaviorSanitizer"})
      if (output.find(mark) != std::string::npos) {
        Drain();
        return std::string("sanitizer report (") + mark + ")";
      }
    if (!exitFinding_.empty()) return std::exchange(exitFinding_, std::string());
    const int status = OVWaitForProcess(s_.program, 0);
    if (status != -1000) {
      s_.program = -1;
      if (status == 0) Log("the program quit");
      return ExitFinding(status);
    }
    if (!hangFinding_.empty()) return std::exchange(hangFinding_, std::string());
    // One window's answer shows that the program reads the display (all
    // its windows share one connection). A window closed meanwhile does
    // not answer: a hang is a window still shown, in the layout that a
    // program that reads its events keeps up to date.
    const SeenLayout now = Layout();
    for (const SeenWindow& w : now.windows) {
      if (!w.xid) continue;
      if (Answers(w.xid)) break;
      for (const SeenWindow& still : Layout().windows)
        if (still.xid == w.xid && !s_.ProgramEnded())
          return "hang: \"" + w.title + "\" did not answer the X server's ping for " +
                 std::to_string(int(kPingGuard)) + " s of the program's time";
    }
    for (const SeenAlert& a : now.alerts)
      if ((a.message + " " + a.explanation).find("as a bug") != std::string::npos)
        return "alert: " + a.message + " / " + a.explanation;
    if (!jobFinding_.empty()) return std::exchange(jobFinding_, std::string());
    return std::string();
  }

  // Whether a window answers the X server's ping within kPingGuard seconds
  // of the program's time.
  bool Answers(unsigned long window) {
    OVProgramClock clock(s_.Watched());
    do {
      if (pinger_->Ping(window, 1)) return true;
    } while (clock.Elapsed() < kPingGuard && !s_.ProgramEnded());
    return false;
  }

  // After a sanitizer report the program ends (halt_on_error); its whole
  // report is wanted.
  void Drain() {
    if (s_.program <= 0) return;
    if (s_.WaitForExit(30) == -1000) {
      kill(s_.program, SIGKILL);
      s_.WaitForExit(5);
    }
  }

  bool Known(const std::string& finding) {
    const std::string output = s_.ProgramLog() + "\n" + finding;
    for (const std::string& k : o_.known)
      if (output.find(k) != std::string::npos) return true;
    return false;
  }

  // A known finding: its report is kept beside the log, and the sequence
  // goes on with the program started again.
  void RestartAfterKnown(const std::string& finding) {
    ++known_;
    Log("known finding: " + finding + " (report in known-" + std::to_string(known_) + ".txt)");
    std::ofstream(folder_ + "/known-" + std::to_string(known_) + ".txt") << s_.ProgramLog();
    KeepCrashStack("");
    if (s_.program > 0) {
      kill(s_.program, SIGKILL);
      s_.WaitForExit(5);
    }
    s_.program = -1;
    std::ofstream(s_.dir + "/program.txt", std::ios::trunc);
    StartProgram();
  }

  // The stack of a crashed program from the core it left in its home,
  // where a system that writes cores as plain files puts them; the core is
  // then removed (`to` empty: only removed).
  void KeepCrashStack(const std::string& to) {
    std::error_code e;
    std::vector<fs::path> cores;
    for (const auto& entry : fs::directory_iterator(home_, e)) {
      const std::string name = entry.path().filename().string();
      if (name == "core" || name.rfind("core.", 0) == 0) cores.push_back(entry.path());
    }
    for (const fs::path& core : cores) {
      if (!to.empty())
        s_.Tool("gdb -batch -ex bt " + std::string(OV_BUNDLE_DIR) + "/bin/OrvantaModel " + core.string() + " > " + to);
      fs::remove(core, e);
    }
  }

  // The last three screens, named by step.
  void KeepScreen() {
    const std::string name = folder_ + "/screen-" + std::to_string(step_) + ".png";
    s_.Tool("import -window root " + name);
    screens_.push_back(name);
    if (screens_.size() > 3) {
      std::error_code e;
      fs::remove(screens_.front(), e);
      screens_.pop_front();
    }
  }

  int Finish(int status, const std::string& finding) {
    std::error_code e;
    if (!s_.dir.empty()) {
      fs::copy_file(s_.dir + "/program.txt", folder_ + "/program.txt", fs::copy_options::overwrite_existing, e);
      fs::copy_file(s_.ReportPath(), folder_ + "/layout.json", fs::copy_options::overwrite_existing, e);
      // The jobs' side of the story: the program's transaction log.
      fs::copy_file(s_.dir + "/ORVANTA/FEXactionLog", folder_ + "/FEXactionLog", fs::copy_options::overwrite_existing,
                    e);
    }
    if (status == 1 && finding.rfind("crash", 0) == 0) KeepCrashStack(folder_ + "/crash-stack.txt");
    if (status == 1 && finding.rfind("hang", 0) == 0 && s_.program > 0)
      s_.Tool("gdb -batch -ex 'thread apply all bt' /proc/" + std::to_string(s_.program) + "/exe " +
              std::to_string(s_.program) + " > " + folder_ + "/hang-stacks.txt 2>&1");
    std::ofstream(folder_ + "/verdict.txt")
        << (status == 0 ? "no finding" : status == 1 ? "finding: " + finding : "not run: " + finding) << "\n"
        << "actions: " << std::min(step_, o_.actions) << "\n"
        << "known findings: " << known_ << "\n"
        << "jobs submitted: " << jobs_ << "\n";
    std::printf("seed %llu%s: %s after %d actions%s%s\n", static_cast<unsigned long long>(o_.seed),
                o_.wm ? " (openbox)" : "", status == 0 ? "no finding" : finding.c_str(), std::min(step_, o_.actions),
                known_ ? (", " + std::to_string(known_) + " known findings").c_str() : "",
                jobs_ ? (", " + std::to_string(jobs_) + " jobs submitted").c_str() : "");
    if (status != 0) std::printf("output in %s\n", folder_.c_str());
    log_.close();
    if (s_.program > 0) {
      kill(s_.program, SIGKILL);
      s_.WaitForExit(5);
    }
    s_.program = -1;
    EndSessionJobMonitor(s_);
    pinger_.reset();  // its connection goes before the server: Xlib exits on a lost display
    s_.Stop();
    if (status == 0 && !o_.keep && known_ == 0) fs::remove_all(folder_, e);
    return status;
  }

  Options o_;
  Rng rng_;
  Rng jobRng_;                       // the jobs' draws (and the job sample's)
  Rng quitRng_;                      // when to quit with a window in front, and which
  bool psi4_ = false, mopac_ = false;  // the engines installed
  bool completed_ = false;             // the last job's end said it completed
  std::string computed_;               // the title of the document that job computed
  std::string jobFinding_;             // what acting on a job's results found
  std::string exitFinding_;            // how a program reaped outside Check ended, when that is a finding
  std::string hangFinding_;            // a wait that passed its guard
  unsigned long stoppedWindow_ = 0;    // the progress window whose Stop was pressed last
  bool workGivenUp_ = false;           // background work passed its guard and is no longer waited for
  std::set<pid_t> letGoOn_;            // the waiting job steps let go on
  OVScreenSession s_;
  std::unique_ptr<OVWindowPinger> pinger_;
  std::string home_, folder_;
  std::ofstream log_;
  std::deque<std::string> screens_;
  int step_ = 0, known_ = 0, jobs_ = 0;
  bool targetView_ = false;  // the last target drawn was a 3-D view
  bool picked_ = false;      // the last action was a click in a 3-D view
};

int Usage() {
  std::fprintf(stderr, "usage: ov_screen_fuzz --seed N [--actions K] [--wm] [--out DIR] [--known TEXT]... [--keep]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool value = i + 1 < argc;
    if (a == "--seed" && value)
      o.seed = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--actions" && value)
      o.actions = std::max(1, std::atoi(argv[++i]));
    else if (a == "--out" && value)
      o.out = argv[++i];
    else if (a == "--known" && value)
      o.known.push_back(argv[++i]);
    else if (a == "--wm")
      o.wm = true;
    else if (a == "--keep")
      o.keep = true;
    else
      return Usage();
  }
  signal(SIGPIPE, SIG_IGN);
  return Fuzzer(o).Run();
}
