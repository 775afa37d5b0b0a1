// Quitting and closing on a screen (label xvfb: the staged program on its
// own Xvfb): a quit while something the program started is still at work,
// and TERM while something holds the program, end cleanly, with nothing
// left behind for the leak checker of the sanitize build; the save
// question names the document as its window does; Ctrl+W with the
// spreadsheet clicked closes the sheet alone.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/presenter/sdl/tests/support/ScreenSession.h"

namespace {

using Geometry = OVScreenSession::Geometry;

// The Calculations dialog's Calculate popup, in its content (resources/ui/Calculations.json).
constexpr int kCalculatePopupX = 200, kCalculatePopupY = 42;

// What holds the program when TERM comes: an alert (the question to save
// before a Submit), the question to replace a file asked over Save As, a
// popup's list, a modal dialog, a view rotation whose button is still down.
// Each returns whether it is up.
struct Holding {
  const char* name;
  const char* shot;  // the screenshot's name
  bool (*hold)(const OVScreenSession& s);
  bool keepsTaken = false;  // whether the file in use (below) is asked about
};
// The file in use that Save As is pointed at; TERM must not replace it.
constexpr const char* kTaken = "taken.olst";
constexpr const char* kTakenText = "in use\n";
bool OpenCalculations(const OVScreenSession& s) {
  return s.ChooseMenuItem({"Setup", "Calculations\xE2\x80\xA6"}) && s.FindWindow("^Calculations$") != 0;
}
const Holding kHoldings[] = {
    {"an alert", "term_with_alert",
     [](const OVScreenSession& s) {
       return s.ChooseMenuItem({"Setup", "Submit"}) && s.FindWindow("save the changes", 20) != 0;
     }},
    {"the replace question over Save As", "term_with_replace_question",
     [](const OVScreenSession& s) {
       std::ofstream(s.dir + "/" + kTaken) << kTakenText;
       if (!s.ChooseMenuItem({"File", "Save As\xE2\x80\xA6"}) || !s.FindWindow("^Save As$", 20)) return false;
       s.FocusWindow("^Save As$");
       s.WaitIdle(5);
       s.Key("ctrl+a");
       s.Type(s.dir + "/" + kTaken);
       s.Key("Return");
       return s.FindWindow("already exists", 20) != 0;
     },
     true},
    {"a popup's list", "term_with_popup",
     [](const OVScreenSession& s) {
       if (!OpenCalculations(s)) return false;
       const Geometry d = s.WindowGeometry(s.FindWindow("^Calculations$"));
       s.WaitIdle(5);
       s.Click(d.x + kCalculatePopupX, d.y + kCalculatePopupY);
       return s.WaitUntil([&] { return s.UntitledWindow() != 0; }, 20);
     }},
    {"a modal dialog", "term_with_dialog", OpenCalculations},
    {"a view rotation", "term_with_rotation",
     [](const OVScreenSession& s) {
       const Geometry main = s.MainWindow();
       const int x = main.x + 300, y = main.y + 300;
       s.Tool("xdotool mousemove " + OVScreenSession::At(x, y) + " mousedown 1 sleep 0.2 mousemove " +
              OVScreenSession::At(x + 40, y + 10) + " sleep 0.2 mousemove " + OVScreenSession::At(x + 60, y + 20));
       s.WaitIdle(5);
       return true;
     }},
};

// TERM ends the program in order whatever holds it: the alert takes its
// default (a question to replace a file is answered no), the loops end, the
// gesture ends, and the program exits with 0. (A view rotation held the
// quit until the button came up; the replace question's default replaced
// the file.)
TEST(QuitOnScreen, TermEndsTheProgramWhateverHoldsIt) {
  OVScreenSession s;
  ASSERT_TRUE(s.Start()) << "Xvfb did not start";
  const std::string document = s.dir + "/caffeine.sdf";
  std::filesystem::copy_file(std::string(OV_SOURCE_DIR) + "/resources/samples/caffeine.sdf", document);
  for (const Holding& holding : kHoldings) {
    SCOPED_TRACE(holding.name);
    s.StartProgram({document});
    ASSERT_TRUE(s.MainWindow().valid()) << s.ProgramLog();
    s.WaitIdle(10);
    ASSERT_TRUE(holding.hold(s)) << s.ProgramLog();
    s.SaveScreen(holding.shot);
    kill(s.program, SIGTERM);
    EXPECT_EQ(s.WaitForExit(60), 0) << s.ProgramLog();
    if (holding.keepsTaken) {
      EXPECT_EQ(OVScreenSession::ReadFile(s.dir + "/" + kTaken), kTakenText) << "the file in use was kept";
    }
    s.Tool("xdotool mouseup 1");
    if (s.program > 0) {
      kill(s.program, SIGKILL);
      s.WaitForExit(10);
    }
  }
}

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

// The model kit's sp3 carbon (resources/ui/ModelKit.json), in its content.
constexpr int kCarbonX = 30, kCarbonY = 153;

// The program on a fresh screen, its main window once it has settled.
OVScreenSession::Geometry Started(OVScreenSession& s, const std::vector<std::string>& files) {
  s.StartProgram(files);
  const OVScreenSession::Geometry main = s.MainWindow();
  if (!main.valid()) return main;
  if (s.FindWindow("video hardware", 2)) {
    s.Key("Return");
    s.WaitGone("video hardware");
  }
  s.WaitIdle(10);
  s.FocusMain();
  return main;
}

// A new document with a carbon from the kit: the main window is titled
// "M1" (its list is "untitled 1"), and Quit asks about "M1" (it asked about
// "untitled 1", a name the window never showed).
TEST(QuitOnScreen, TheSaveQuestionNamesTheDocumentAsItsWindowDoes) {
  OVScreenSession s;
  ASSERT_TRUE(s.Start()) << "Xvfb did not start";
  const OVScreenSession::Geometry main = Started(s, {});
  ASSERT_TRUE(main.valid()) << s.ProgramLog();
  s.Key("ctrl+n");
  const unsigned long kitId = s.FindWindow("^Model Kit$");
  ASSERT_NE(kitId, 0u) << s.ProgramLog();
  const OVScreenSession::Geometry kit = s.WindowGeometry(kitId);
  s.WaitIdle(5);
  s.Click(kit.x + kCarbonX, kit.y + kCarbonY);
  s.WaitIdle(5);
  s.FocusMain();
  s.Click(main.x + 300, main.y + 300);
  s.WaitIdle(5);
  const std::string title = s.WindowName(s.MainWindowId());
  ASSERT_EQ(title, "M1");
  s.Key("ctrl+q");
  const unsigned long question = s.FindWindow("save the changes");
  s.SaveScreen("save_question_names_the_window");
  ASSERT_NE(question, 0u) << s.ProgramLog();
  EXPECT_NE(s.WindowName(question).find("\xE2\x80\x9C" + title + "\xE2\x80\x9D"), std::string::npos)
      << s.WindowName(question);
  s.Key("Escape");  // Cancel: the program stays
  EXPECT_TRUE(s.WaitGone("save the changes"));
}

// The spreadsheet of an opened file, clicked, then Ctrl+W: the sheet closes
// and the document stays in the main window (the whole document closed).
TEST(QuitOnScreen, CtrlWWithTheSheetClickedClosesTheSheetAlone) {
  OVScreenSession s;
  ASSERT_TRUE(s.Start()) << "Xvfb did not start";
  ASSERT_TRUE(Started(s, {std::string(OV_SOURCE_DIR) + "/resources/samples/caffeine.sdf"}).valid()) << s.ProgramLog();
  s.Key("ctrl+y");
  const unsigned long sheet = s.FindOtherWindow("^caffeine");
  ASSERT_NE(sheet, 0u) << s.ProgramLog();
  const OVScreenSession::Geometry g = s.WindowGeometry(sheet);
  s.WaitIdle(5);
  s.Click(g.x + g.width / 2, g.y + g.height * 3 / 4);
  s.WaitIdle(5);
  s.Key("ctrl+w");
  EXPECT_TRUE(s.WaitUntil([&] { return s.FindOtherWindow("^caffeine", 0) == 0; }, 10)) << "the sheet closed";
  s.WaitIdle(5);
  s.SaveScreen("ctrl_w_sheet");
  EXPECT_EQ(s.WindowName(s.MainWindowId()), "caffeine") << "the document stays";
}

}  // namespace
