// A job on a molecule opened from a file, through the screen alone (labels
// xvfb and engines): the file given at start, Setup > Calculations…,
// Submit, the question to save answered Save and the list saved where the
// file lies; once the job has ended, with nothing reopened, Display >
// Surfaces adds the HOMO and Display > Output shows the engine's output.
// Once with an XYZ file and psi4 without a window manager, once with an SD
// file and MOPAC under openbox. And a quit after a job and a search in the
// database browser, which was closed first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "CLMacGUI/jobs/CalcDialogModel.h"
#include "CLMacGUI/jobs/tests/support/ScreenJobs.h"
#include "CLMacGUI/shell/tests/support/JobSession.h"
#include "platform/presenter/sdl/tests/support/ScreenSession.h"
#include "platform/system/Processes.h"

namespace {

namespace fs = std::filesystem;
using Geometry = OVScreenSession::Geometry;

// The Calculations dialog's controls, in its content (resources/ui/Calculations.json).
constexpr int kTheoryPopupX = 170, kTheoryPopupY = 70, kBasisPopupX = 330, kBasisPopupY = 70;
constexpr int kSubmitX = 310, kSubmitY = 450;
// The save dialog's Save button, in its content (resources/ui/NavDialogs.json).
constexpr int kActionX = 564, kActionY = 420;
// The surface palette's Add… button; the add dialog's kind popup and OK.
constexpr int kSurfaceAddX = 48, kSurfaceAddY = 196, kSurfaceKindX = 179, kSurfaceKindY = 21;
constexpr int kSurfaceOkX = 383, kSurfaceOkY = 192;
// The database browser's Search button and hit count, from its left and
// bottom edges (resources/ui/DBBrowser.json); the save question's Don't Save.
constexpr int kBrowserSearchX = 535, kBrowserSearchFromBottom = 26;
constexpr int kBrowserCountX = 340, kBrowserCountFromBottom = 92;
constexpr int kDontSaveX = 115, kDontSaveY = 99;
// Below the output window's header bar.
constexpr int kOutputHeaderHeight = 30;

bool IsOxygenRed(const uint8_t* p) { return p[0] > 110 && p[1] < 60 && p[2] < 60; }
// An orbital's lobes, lit and shaded, against the view's background.
bool IsBlueLobe(const uint8_t* p) { return p[2] > p[1] + 25 && p[2] > p[0] + 40; }
// Text on the output window's white.
bool IsInk(const uint8_t* p) { return p[0] < 90 && p[1] < 90 && p[2] < 90; }

class JobResultsOnScreen : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(s.Start()); }
    void TearDown() override { EndSessionJobMonitor(s); }
    size_t Logged(const std::string& what, size_t from) const { return LoggedTimes(s, what, from); }

    bool Choose(const std::vector<std::string>& path) const { return ChooseAndFocusMain(s, path); }
    Geometry OpenWindow(const std::vector<std::string>& path, const std::string& title) const {
        return OpenWindowFromMenu(s, path, title);
    }
    Geometry View() const { return {main.x, main.y + kOVMenuStripHeight, 600, 540}; }
    int Count(const Geometry& r, bool (*kind)(const uint8_t*)) const { return CountScreenPixels(s, r, kind); }

    // The job status window of the start, then that of the end (or the
    // start's window with the end's words), each dismissed with Return.
    void WaitForTheJobsEnd(size_t logged) const { ASSERT_EQ(DismissTheJobsStatus(s, logged, 120), ""); }

    // Opens the file and runs the job at the level chosen in the dialog
    // (`basis` null: the theory's default), to the job's end.
    void RunJobOnAnOpenedFile(const std::string& file, const char* theory, const char* basis) {
        const std::string source = std::string(OV_SOURCE_DIR) + "/CLMacGUI/jobs/tests/data/arrivals/" + file;
        fs::copy_file(source, s.dir + "/" + file);
        KeepTransactionLog(s);
        s.StartProgram({s.dir + "/" + file}, {"XDG_RUNTIME_DIR=" + s.dir});
        main = s.MainWindow();
        ASSERT_TRUE(main.valid()) << s.ProgramLog();
        ASSERT_TRUE(s.WaitUntil([&] { return Count(View(), IsOxygenRed) > 20; }, 20)) << s.ProgramLog();

        const Geometry c = OpenWindow({"Setup", "Calculations\xE2\x80\xA6"}, "^Calculations$");
        ASSERT_TRUE(c.valid()) << s.ProgramLog();
        ASSERT_TRUE(s.ChoosePopupItem(c.x + kTheoryPopupX, c.y + kTheoryPopupY, PopupItems(kCalcTheoryMenu), theory));
        if (basis) {
            ASSERT_TRUE(s.ChoosePopupItem(c.x + kBasisPopupX, c.y + kBasisPopupY, PopupItems(kCalcBasisMenu), basis));
        }
        s.WaitIdle(5);
        const size_t logged = TransactionLog(s).size();
        s.Click(c.x + kSubmitX, c.y + kSubmitY);
        ASSERT_TRUE(s.WaitGone("^Calculations$")) << s.ProgramLog();
        // The opened file becomes a list: the question, then Save As, which
        // offers the file's name and folder.
        ASSERT_NE(s.FindWindow("save the changes", 10), 0u) << s.ProgramLog();
        s.Key("Return");
        ASSERT_TRUE(s.WaitGone("save the changes")) << s.ProgramLog();
        const unsigned long save = s.FindWindow("^Save As$", 15);
        ASSERT_NE(save, 0u) << s.ProgramLog();
        const Geometry d = s.WindowGeometry(save);
        s.WaitIdle(5);
        s.Click(d.x + kActionX, d.y + kActionY);
        ASSERT_TRUE(s.WaitGone("^Save As$")) << s.ProgramLog();
        WaitForTheJobsEnd(logged);
        ASSERT_FALSE(HasFatalFailure());
        const std::string stem = file.substr(0, file.rfind('.'));
        std::string shot = file;
        std::replace(shot.begin(), shot.end(), '.', '_');
        ASSERT_TRUE(fs::exists(s.dir + "/" + stem + ".olst/" + stem + ".omol")) << s.ProgramLog();
        s.SaveScreen("job_results_" + shot + "_ended");
    }

    // Runs the job on the file, then uses the results.
    void JobOnAnOpenedFile(const std::string& file, const char* theory, const char* basis) {
        RunJobOnAnOpenedFile(file, theory, basis);
        ASSERT_FALSE(HasFatalFailure());
        std::string shot = file;
        std::replace(shot.begin(), shot.end(), '.', '_');

        // Display > Surfaces, Add…, the HOMO: drawn, no alert.
        const Geometry p = OpenWindow({"Display", "Surfaces"}, "^Surfaces$");
        ASSERT_TRUE(p.valid()) << s.ProgramLog();
        s.Click(p.x + kSurfaceAddX, p.y + kSurfaceAddY);
        const unsigned long add = s.FindWindow("^Add Surface$");
        ASSERT_NE(add, 0u) << s.ProgramLog();
        const Geometry a = s.WindowGeometry(add);
        const std::vector<std::string> kinds = {"density", "density (bond)", "HOMO-",     "HOMO",       "LUMO", "LUMO+",
                                                "SOMO",    "potential",      "ionization", "spin", "Slice"};
        ASSERT_TRUE(s.ChoosePopupItem(a.x + kSurfaceKindX, a.y + kSurfaceKindY, kinds, "HOMO"));
        s.Click(a.x + kSurfaceOkX, a.y + kSurfaceOkY);
        ASSERT_TRUE(s.WaitGone("^Add Surface$")) << s.ProgramLog();
        const bool drawn = s.WaitUntil([&] { return Count(View(), IsBlueLobe) > 500; }, 40);
        s.SaveScreen("job_results_" + shot + "_homo");
        EXPECT_EQ(s.FindWindow("could not be computed", 1), 0u) << s.ProgramLog();
        EXPECT_TRUE(drawn) << Count(View(), IsBlueLobe) << " blue pixels\n" << s.ProgramLog();
        s.SendDeleteWindow(s.FindOtherWindow("^Surfaces$", 1));
        EXPECT_TRUE(s.WaitGone("^Surfaces$"));

        // Display > Output: pages of the engine's output, not the one line
        // that says the results are not the molecule's.
        const Geometry o = OpenWindow({"Display", "Output"}, "^Output for");
        ASSERT_TRUE(o.valid()) << s.ProgramLog();
        const Geometry text = {o.x, o.y + kOutputHeaderHeight, o.width, o.height - kOutputHeaderHeight};
        const bool shown = s.WaitUntil([&] { return Count(text, IsInk) > 8000; }, 20);
        s.SaveScreen("job_results_" + shot + "_output");
        EXPECT_TRUE(shown) << Count(text, IsInk) << " pixels of text\n" << s.ProgramLog();
    }

    OVScreenSession s;
    Geometry main;
};

// After a job, the database browser's search, a click into the browser and
// Ctrl+W (which hides it), Quit and Don't Save: the program ends with
// status 0 and, under the sanitize build, without a report. (Quit freed the
// browser's list, and the plots hung on it, after the main window had
// freed the pools that held it.)
TEST_F(JobResultsOnScreen, QuitAfterAJobAndABrowserSearchWithTheBrowserClosedEndsCleanly) {
    std::string mopac;
    if (!OVFindProgram("mopac", &mopac)) GTEST_SKIP() << "MOPAC is not installed";
    RunJobOnAnOpenedFile("methanol.sdf", "Semi-Empirical", nullptr);
    ASSERT_FALSE(HasFatalFailure());
    s.FocusMain();
    ASSERT_TRUE(Choose({"Search", "Search Database"}));
    const unsigned long browser = s.FindWindow("^Database Browser$");
    ASSERT_NE(browser, 0u) << s.ProgramLog();
    const Geometry b = s.WindowGeometry(browser);
    s.WaitIdle(10);
    s.Click(b.x + kBrowserSearchX, b.y + b.height - kBrowserSearchFromBottom);
    // The methanol is the one hit; at the search's end its row is selected
    // (blue while the table is active, grey otherwise).
    const Geometry table = {b.x + 308, b.y + 30, 372, 226};
    OVTestImage screen;
    const bool listed = s.WaitUntil([&] {
        return s.Screenshot(&screen) &&
               s.CountColour(screen, table, 0x3E79D8, 30) + s.CountColour(screen, table, 0xA0A0A0, 8) > 2000;
    }, 60);
    s.SaveScreen("job_then_browser_search");
    ASSERT_TRUE(listed) << "a row of hits\n" << s.ProgramLog();
    s.WaitIdle(10);
    s.Click(b.x + kBrowserCountX, b.y + b.height - kBrowserCountFromBottom);
    s.FocusWindow("^Database Browser$");
    s.Key("ctrl+w");
    ASSERT_TRUE(s.WaitGone("^Database Browser$")) << s.ProgramLog();
    s.FocusMain();
    s.WaitIdle(10);
    s.Key("ctrl+q");
    int status = -1000;
    unsigned long question = 0;
    s.WaitUntil([&] {
        if ((status = s.WaitForExit(0)) != -1000) return true;
        return (question = s.FindWindow("save the changes", 0)) != 0;
    }, 60);
    if (status == -1000 && question) {
        const Geometry q = s.WindowGeometry(question);
        s.WaitIdle(5);
        s.Click(q.x + kDontSaveX, q.y + kDontSaveY);
    }
    if (status == -1000) status = s.WaitForExit(60);
    const std::string log = s.ProgramLog();
    EXPECT_EQ(status, 0) << log;
    EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
    EXPECT_EQ(log.find("runtime error"), std::string::npos) << log;
}

TEST_F(JobResultsOnScreen, SurfaceAndOutputRightAfterAJobOnAnXyzFile) {
    std::string psi4;
    if (!OVFindProgram("psi4", &psi4)) GTEST_SKIP() << "psi4 is not installed";
    JobOnAnOpenedFile("methanol.xyz", "Hartree-Fock", "STO-3G");
}

TEST_F(JobResultsOnScreen, SurfaceAndOutputRightAfterAJobOnAnSdFileUnderAWindowManager) {
    std::string mopac;
    if (!OVFindProgram("mopac", &mopac)) GTEST_SKIP() << "MOPAC is not installed";
    ASSERT_TRUE(s.StartWindowManager());
    JobOnAnOpenedFile("methanol.sdf", "Semi-Empirical", nullptr);
}

}  // namespace
