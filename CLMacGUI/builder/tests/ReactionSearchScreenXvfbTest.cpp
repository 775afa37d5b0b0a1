// A long reaction search under a window manager (label xvfb: its own Xvfb
// and openbox): the minimisations of a long alkane hold the main thread for
// seconds (minutes for a protein), and all that time the program must answer the window manager's
// pings (or it offers to kill a working program) and show a busy cursor;
// afterwards the cursor is the model's again and the program takes input.
#include <gtest/gtest.h>

#include <X11/Xatom.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "platform/presenter/sdl/tests/support/ScreenSession.h"
#include "platform/presenter/sdl/tests/support/WindowPinger.h"

namespace {

// The cursor the presenter publishes on the root window ("theme <n>").
std::string PublishedCursor(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return "";
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string text;
  if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_OV_CURSOR", False), 0, 64, False, XA_STRING,
                         &type, &format, &count, &after, &data) == Success && data)
    text.assign(reinterpret_cast<const char*>(data), count);
  if (data) XFree(data);
  XCloseDisplay(d);
  return text;
}

constexpr const char* kBusyCursor = "theme 7";
// How long a ping may wait for its answer while the search runs: far below
// the window manager's patience, far above one serving interval.
constexpr double kPingPatience = 1.0;

}  // namespace

TEST(ReactionSearchOnScreen, ALongSearchKeepsAnsweringTheWindowManager) {
  OVScreenSession s;
  ASSERT_TRUE(s.Start());
  ASSERT_TRUE(s.StartWindowManager()) << "openbox did not start: " << OVScreenSession::ReadFile(s.dir + "/openbox.txt");
  const std::string alkane = s.dir + "/tetracontane.sdf";
  std::filesystem::copy_file(std::string(OV_SOURCE_DIR) + "/CLMacGUI/builder/tests/data/tetracontane.sdf", alkane);
  s.StartProgram({alkane});
  const unsigned long main = s.MainWindowId();
  ASSERT_NE(main, 0u) << s.ProgramLog();
  ASSERT_TRUE(s.WaitIdle(60));
  OVWindowPinger pinger(s.display);
  ASSERT_TRUE(pinger.connected());
  ASSERT_TRUE(pinger.Ping(main, 5)) << "the idle program answers";

  // The search is watched while it runs: the choice returns once it is
  // made, and ProgramIdle tells when the program has handled it.
  s.settleEachAction = false;
  ASSERT_TRUE(s.ChooseMenuItem({"Build", "Reaction Search"}));
  s.settleEachAction = true;
  const auto started = std::chrono::steady_clock::now();
  int pingsWhileBusy = 0;
  bool busyCursorSeen = false;
  while (!s.ProgramIdle()) {
    const auto asked = std::chrono::steady_clock::now();
    const bool answered = pinger.Ping(main, kPingPatience);
    ASSERT_TRUE(answered) << "no answer to a ping within " << kPingPatience << " s, "
                          << std::chrono::duration<double>(asked - started).count() << " s into the search";
    if (PublishedCursor(s.display) == kBusyCursor) busyCursorSeen = true;
    ++pingsWhileBusy;
    ASSERT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 120)
        << "the search did not end";
  }
  EXPECT_GE(pingsWhileBusy, 2) << "the search ended before the pings could tell anything";
  EXPECT_TRUE(busyCursorSeen);
  EXPECT_NE(PublishedCursor(s.display), kBusyCursor) << "the busy cursor stays after the search";
  // The program goes on taking commands (the search's undo).
  EXPECT_TRUE(pinger.Ping(main, 5));
  EXPECT_TRUE(s.ChooseMenuItem({"Edit", "Undo"})) << s.ProgramLog();
  EXPECT_TRUE(s.WaitIdle());
}

namespace {

// The ways a person stops the search from its progress window.
enum class StopBy { kEscape, kControlPeriod, kStopButton };

std::string StopName(const testing::TestParamInfo<StopBy>& info) {
  switch (info.param) {
    case StopBy::kEscape: return "Escape";
    case StopBy::kControlPeriod: return "ControlPeriod";
    case StopBy::kStopButton: return "StopButton";
  }
  return "";
}

// The first bar's Stop button in the progress window's content (the
// bundle's Resources.json, 'CNTL' 353: 34, 214, 56, 280).
constexpr int kStopX = 247, kStopY = 45;

// The protein of the issue: ubiquitin, its hydrogens added as it opens.
const std::string kProtein = std::string(OV_SOURCE_DIR) + "/CLMacGUI/formats/tests/data/pdb/1ubq.pdb";

// The PDB completion's questions (missing bonds, hydrogens, water
// hydrogens), each answered with Return as they come, then the software
// renderer's note.
void AnswerProteinQuestions(const OVScreenSession& s) {
  s.AnswerQuestions("appear to be missing|need hydrogens", 5);
  s.AnswerRendererNote(5);
}

// The program started on the protein, its questions answered, at rest.
void StartOnTheProtein(OVScreenSession& s) {
  ASSERT_TRUE(s.Start());
  s.StartProgram({kProtein});
  AnswerProteinQuestions(s);
  ASSERT_TRUE(s.MainWindow().valid()) << s.ProgramLog();
  ASSERT_TRUE(s.WaitIdle(60));
}

// Whether the Edit menu offers the search's undo step.
bool UndoReactionOffered(const OVScreenSession& s) {
  if (!s.OpenMenuTitle("Edit")) return false;
  const std::map<std::string, bool> items = s.OpenMenuItems();
  s.Key("Escape");
  return items.count("Undo Reaction") && items.at("Undo Reaction");
}

class ReactionSearchStop : public testing::TestWithParam<StopBy> {};

// A long search shows its progress and stops when the person asks, by
// Escape, Control-period or the Stop button: the program answers, the
// progress window goes, and the search's one undo step is there to take.
// (It held the program for minutes on a protein with no way out.)
TEST_P(ReactionSearchStop, StopsFromItsProgressWindowAndCanBeUndone) {
  OVScreenSession s;
  ASSERT_NO_FATAL_FAILURE(StartOnTheProtein(s));

  // The search is watched while it runs: nothing here waits for the
  // program to rest, which it does only once the search has ended.
  s.settleEachAction = false;
  ASSERT_TRUE(s.ChooseMenuItem({"Build", "Reaction Search"}));
  unsigned long progress = 0;
  ASSERT_TRUE(s.WaitUntil(
      [&] {
        progress = std::strtoul(s.RunTool("xdotool search --onlyvisible --name '^Minimizing'").c_str(), nullptr, 10);
        return progress != 0;
      },
      120))
      << "no progress window: " << s.ProgramLog();
  switch (GetParam()) {
    case StopBy::kEscape: s.Key("Escape"); break;
    case StopBy::kControlPeriod: s.Key("ctrl+period"); break;
    case StopBy::kStopButton: {
      const OVScreenSession::Geometry g = s.WindowGeometry(progress);
      s.Click(g.x + kStopX, g.y + kStopY);
      break;
    }
  }
  s.settleEachAction = true;
  // The search of the protein runs for a minute or more (four on a slow
  // machine): it ends this soon only when stopped.
  EXPECT_TRUE(s.WaitGone("^Minimizing", 20)) << "the search goes on after the stop";
  ASSERT_TRUE(s.WaitIdle()) << s.ProgramLog();
  EXPECT_TRUE(UndoReactionOffered(s)) << "the search's undo step";
  EXPECT_TRUE(s.ChooseMenuItem({"Edit", "Undo"})) << s.ProgramLog();
  EXPECT_TRUE(s.WaitIdle());
}

INSTANTIATE_TEST_SUITE_P(Ways, ReactionSearchStop,
                         testing::Values(StopBy::kEscape, StopBy::kControlPeriod, StopBy::kStopButton), StopName);

// While the search's progress window is up, the program's report says it
// is at work, with the window and its Stop: a driver that waits for the
// program's rest after the choice (as the screen fuzzer does after every
// action) learns so while it waits, and may stop the search there; its
// wait then ends with the search, not at its guard as a hang.
TEST(ReactionSearchOnScreen, TheReportSaysALongSearchIsAtWorkAndADriverStopsIt) {
  OVScreenSession s;
  ASSERT_NO_FATAL_FAILURE(StartOnTheProtein(s));

  std::string atWork;  // the window the record showed at work, with its Stop
  s.whileWorking = [&](const OVScreenSession::Report& r) {
    if (!atWork.empty()) return;
    for (const nlohmann::json& w : r.record.value("windows", nlohmann::json::array()))
      for (const nlohmann::json& c : w.value("controls", nlohmann::json::array())) {
        if (!w.value("modal", false)) break;  // the window that holds the program
        if (c.value("title", std::string()) != "Stop" || !c.value("enabled", false)) continue;
        atWork = w.value("title", std::string());
        s.RunTool("xdotool mousemove " +
                  OVScreenSession::At(c.value("x", 0) + c.value("w", 0) / 2, c.value("y", 0) + c.value("h", 0) / 2) +
                  " click 1");
        return;
      }
  };
  // Each step of the choice waits for the program's rest.
  ASSERT_TRUE(s.ChooseMenuItem({"Build", "Reaction Search"}));
  s.whileWorking = nullptr;
  EXPECT_EQ(atWork.rfind("Minimizing", 0), 0u) << "the record named the search's progress window: " << atWork;
  EXPECT_FALSE(s.ReadReport().working) << "the wait ended at a rest";
  EXPECT_TRUE(s.WaitGone("^Minimizing", 20)) << "the search goes on after the stop";
  EXPECT_TRUE(UndoReactionOffered(s)) << "the search's undo step";
}

}  // namespace
