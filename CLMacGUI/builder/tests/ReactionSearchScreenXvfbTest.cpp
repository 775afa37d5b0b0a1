// A long reaction search under a window manager (label xvfb: its own Xvfb
// and openbox): the minimisations of a long alkane hold the main thread for
// seconds (minutes for a protein), and all that time the program must answer the window manager's
// pings (or it offers to kill a working program) and show a busy cursor;
// afterwards the cursor is the model's again and the program takes input.
#include <gtest/gtest.h>

#include <X11/Xatom.h>

#include <chrono>
#include <filesystem>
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
