// Quitting while something the program started is still at work (label
// xvfb: the staged program on its own Xvfb): the program ends cleanly,
// with nothing left behind for the leak checker of the sanitize build.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "platform/presenter/sdl/tests/support/ScreenSession.h"

namespace {

// Help hands its page to the desktop's opener; a quit that comes before the
// opener ends must not lose what the program keeps about it.
TEST(QuitOnScreen, QuitWhileTheHelpOpenerRunsLeaksNothing) {
  OVScreenSession s;
  ASSERT_TRUE(s.Start()) << "Xvfb did not start";
  // An opener that is still at work when the program quits.
  const std::string bin = s.dir + "/bin";
  ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
  std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nsleep 20\n";
  ASSERT_EQ(chmod((bin + "/xdg-open").c_str(), 0700), 0);
  s.StartProgram({std::string(OV_SOURCE_DIR) + "/resources/samples/caffeine.sdf"},
                 {"PATH=" + bin + ":/usr/bin:/bin"});
  ASSERT_TRUE(s.MainWindow().valid()) << s.ProgramLog();
  // A slow start (the sanitize build) may bring the software-renderer note
  // after StartProgram stopped waiting for it.
  if (s.FindWindow("video hardware", 20)) {
    s.Key("Return");
    ASSERT_TRUE(s.WaitGone("video hardware"));
  }
  s.WaitIdle(10);
  const bool chosen = s.ChooseMenuItem({"Help", "OrvantaModel Help"});
  s.SaveScreen("help_chosen");
  ASSERT_TRUE(chosen) << s.ProgramLog();
  s.WaitIdle(10);
  s.FocusMain();
  s.Key("ctrl+q");
  EXPECT_EQ(s.WaitForExit(60), 0) << s.ProgramLog();
  EXPECT_EQ(s.ProgramLog().find("LeakSanitizer"), std::string::npos) << s.ProgramLog();
}

}  // namespace
