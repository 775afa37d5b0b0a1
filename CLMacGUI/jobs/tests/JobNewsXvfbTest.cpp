// A job's news while the person is busy with something else, through the
// screen (labels xvfb and engines: MOPAC runs the job). The job is an AM1
// energy of a saved water list whose first step waits (SPIN_AND_WATCH)
// until the test lets it go on, so that it ends exactly while a popup or an
// alert is up. The job's words wait until that loop (and the dialog around
// it) has ended; the popup, the alert and the dialog answer meanwhile, and
// the program never freezes. A second Submit while the job runs is refused
// with a word; the package the job writes is never saved over.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

// The Calculations dialog's Cancel button, in its content (resources/ui/Calculations.json).
constexpr int kCalcCancelX = 400, kCalcCancelY = 450;

class JobNewsOnScreen : public ::testing::Test {
  protected:
    // A saved list package "water.olst" holding one water molecule, opened
    // at start; the job programs' folder is the session's own.
    void SetUp() override {
        std::string mopac;
        if (!OVFindProgram("mopac", &mopac)) GTEST_SKIP() << "MOPAC is not installed";
        ASSERT_TRUE(s.Start());
        package = s.dir + "/water.olst";
        fs::create_directories(package);
        fs::copy_file(std::string(OV_SOURCE_DIR) + "/CLMacGUI/documents/tests/data/omol/first_save.omol", member());
        std::ofstream(package + "/listoutput").flush();
        KeepTransactionLog(s);
        s.StartProgram({package}, {"XDG_RUNTIME_DIR=" + s.dir});
        ASSERT_TRUE(s.MainWindow().valid()) << s.ProgramLog();
        s.WaitIdle(10);
    }
    void TearDown() override { EndSessionJobMonitor(s); }

    std::string member() const { return package + "/water.omol"; }
    size_t Logged(const std::string& what, size_t from) const { return LoggedTimes(s, what, from); }
    std::string Logs() const { return s.ProgramLog() + TransactionLog(s); }

    // Setup > Calculations…, its window given the keyboard; its geometry.
    Geometry OpenCalculations() const {
        const unsigned long window = s.OpenFromMenu({"Setup", "Calculations\xE2\x80\xA6"}, "^Calculations$");
        if (!window) return {};
        s.Tool("xdotool windowfocus --sync " + std::to_string(window));
        s.WaitIdle(5);
        return s.WindowGeometry(window);
    }

    // An AM1 energy submitted through the dialog, the question to save
    // answered Save and the start's words dismissed; once its first step
    // waits, the file that lets it go on (empty when a step failed).
    std::string StartWaitingJob() {
        const Geometry c = OpenCalculations();
        if (!c.valid()) return "";
        if (!s.ChoosePopupItem(c.x + kCalcScreenTheoryX, c.y + kCalcScreenTheoryY, PopupItems(kCalcTheoryMenu),
                               "Semi-Empirical"))
            return "";
        s.Click(c.x + kCalcScreenOptionsX, c.y + kCalcScreenOptionsY);
        s.Type("SPIN_AND_WATCH");
        s.WaitIdle(5);
        const size_t logged = TransactionLog(s).size();
        s.Click(c.x + kCalcScreenSubmitX, c.y + kCalcScreenSubmitY);
        if (!s.WaitGone("^Calculations$") || !s.FindWindow("save the changes", 10)) return "";
        s.Key("Return");
        if (!s.WaitUntil([&] { return Logged("Job status shown", logged) >= 1; }, 60)) return "";
        s.FocusWindow("^Job Status$");
        s.WaitIdle(5);
        s.Key("Return");
        if (!s.WaitUntil([&] { return Logged("Job status dismissed", logged) >= 1; }, 20)) return "";
        std::string step;
        s.WaitUntil([&] { return !(step = WaitingJobStepFile(s)).empty(); }, 120);
        return step;
    }

    // Clicks the item with this text in the popup list open now.
    bool ChooseInOpenList(const std::vector<std::string>& items, const std::string& text) const {
        const unsigned long list = s.UntitledWindow();
        size_t k = 0;
        while (k < items.size() && items[k] != text) ++k;
        if (!list || k == items.size()) return false;
        const Geometry g = s.WindowGeometry(list);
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
        if (tops.size() <= k + 1) return false;
        s.Tool("xdotool mousemove " + OVScreenSession::At(g.x + 20, g.y + (tops[k] + tops[k + 1]) / 2) +
               " sleep 0.1 mousemove_relative 1 0 sleep 0.1 click 1");
        return s.WaitUntil([&] { return s.UntitledWindow() == 0; }, 20);
    }

    // The job's end words, shown once nothing else holds the program, and
    // dismissed with Return; the results are in the document. `shot` names
    // the screenshot of the words shown.
    void ExpectTheJobsEndShownAndItsResults(size_t logged, const std::string& shot) const {
        ASSERT_TRUE(s.WaitUntil([&] { return Logged("Job status shown", logged) >= 1; }, 30)) << Logs();
        EXPECT_NE(TransactionLog(s).find("has completed", logged), std::string::npos) << Logs();
        ASSERT_NE(s.FindWindow("^Job Status$", 20), 0u) << Logs();
        s.FocusWindow("^Job Status$");
        s.WaitIdle(5);
        s.SaveScreen(shot);
        s.Key("Return");
        EXPECT_TRUE(s.WaitUntil([&] { return Logged("Job status dismissed", logged) >= 1; }, 20)) << Logs();
        EXPECT_TRUE(s.WaitGone("^Job Status$")) << Logs();
        EXPECT_NE(DocumentEnergy(member()), 0) << "the job's energy in the document\n" << Logs();
    }

    OVScreenSession s;
    std::string package;
};

// The job ends while the Calculations dialog's Calculate popup is open: the
// popup still chooses, the dialog still cancels, and only then do the
// job's words come, and answer. (The job status window's loop ran inside
// the popup's, which kept every key and click: the program froze.)
TEST_F(JobNewsOnScreen, AJobEndingUnderAnOpenPopupWaitsForThePopupAndItsDialog) {
    const std::string step = StartWaitingJob();
    ASSERT_FALSE(step.empty()) << Logs();
    const Geometry c = OpenCalculations();
    ASSERT_TRUE(c.valid()) << Logs();
    s.WaitIdle(5);
    s.Click(c.x + kCalcScreenTaskX, c.y + kCalcScreenTaskY);
    ASSERT_TRUE(s.WaitUntil([&] { return s.UntitledWindow() != 0; }, 20)) << "the popup opened\n" << Logs();

    const size_t logged = TransactionLog(s).size();
    ASSERT_TRUE(LetJobStepGoOn(step));
    ASSERT_TRUE(s.WaitUntil([&] { return Logged("UNLLST", logged) >= 1; }, 120)) << "the job ended\n" << Logs();
    s.WaitIdle(10);
    s.SaveScreen("job_news_under_popup");
    EXPECT_EQ(s.FindWindow("^Job Status$", 1), 0u) << "the job's words wait for the popup";

    ASSERT_TRUE(ChooseInOpenList(PopupItems(kCalcTaskMenu), "Equilibrium Geometry")) << "the popup answers\n" << Logs();
    EXPECT_EQ(s.FindWindow("^Job Status$", 1), 0u) << "the job's words wait for the dialog";
    s.WaitIdle(5);
    s.Click(c.x + kCalcCancelX, c.y + kCalcCancelY);
    ASSERT_TRUE(s.WaitGone("^Calculations$")) << "the dialog answers\n" << Logs();
    ExpectTheJobsEndShownAndItsResults(logged, "job_news_after_popup");
}

// The job ends while "… already exists. Do you want to replace it?" is up
// over Save As (of another document): the question still answers, Save As
// still cancels, and then the job's words come. (They came under the
// question, which then took nothing again.)
TEST_F(JobNewsOnScreen, AJobEndingUnderTheReplaceQuestionWaitsForItAndSaveAs) {
    const std::string step = StartWaitingJob();
    ASSERT_FALSE(step.empty()) << Logs();
    // Another document with the water in it, saved as a name in use.
    const std::string taken = s.dir + "/taken.olst";
    std::ofstream(taken) << "in use\n";
    s.FocusMain();
    ASSERT_TRUE(s.ChooseMenuItem({"Edit", "Copy"}));
    s.WaitIdle(10);
    ASSERT_TRUE(s.ChooseMenuItem({"File", "New"}));
    s.WaitIdle(10);
    ASSERT_TRUE(s.ChooseMenuItem({"Edit", "Paste"}));
    s.WaitIdle(10);
    ASSERT_TRUE(s.ChooseMenuItem({"File", "Save As\xE2\x80\xA6"}));
    ASSERT_NE(s.FindWindow("^Save As$", 20), 0u) << Logs();
    s.FocusWindow("^Save As$");
    s.WaitIdle(5);
    s.Key("ctrl+a");
    s.Type(taken);
    s.Key("Return");
    ASSERT_NE(s.FindWindow("already exists", 20), 0u) << Logs();

    const size_t logged = TransactionLog(s).size();
    ASSERT_TRUE(LetJobStepGoOn(step));
    ASSERT_TRUE(s.WaitUntil([&] { return Logged("UNLLST", logged) >= 1; }, 120)) << "the job ended\n" << Logs();
    s.WaitIdle(10);
    s.SaveScreen("job_news_under_replace_question");
    EXPECT_EQ(s.FindWindow("^Job Status$", 1), 0u) << "the job's words wait for the question";

    s.FocusWindow("already exists");
    s.Key("Escape");
    ASSERT_TRUE(s.WaitGone("already exists")) << "the question answers\n" << Logs();
    EXPECT_EQ(s.FindWindow("^Job Status$", 1), 0u) << "the job's words wait for Save As";
    s.FocusWindow("^Save As$");
    s.WaitIdle(5);
    s.Key("Escape");
    ASSERT_TRUE(s.WaitGone("^Save As$")) << "Save As answers\n" << Logs();
    EXPECT_EQ(OVScreenSession::ReadFile(taken), "in use\n") << "nothing was replaced";
    ExpectTheJobsEndShownAndItsResults(logged, "job_news_after_save_as");
}

// Submit again while the list's job runs: a word says why not, nothing is
// saved over the package the job writes and no second job starts; the
// first job's results arrive.
TEST_F(JobNewsOnScreen, ASecondSubmitWhileTheJobRunsIsRefused) {
    const std::string step = StartWaitingJob();
    ASSERT_FALSE(step.empty()) << Logs();
    const size_t before = TransactionLog(s).size();
    const Geometry c = OpenCalculations();
    ASSERT_TRUE(c.valid()) << Logs();
    s.Click(c.x + kCalcScreenSubmitX, c.y + kCalcScreenSubmitY);
    ASSERT_NE(s.FindWindow("is still running", 20), 0u) << Logs();
    s.SaveScreen("job_news_second_submit");
    EXPECT_EQ(s.FindWindow("^Save As$", 1), 0u);
    EXPECT_EQ(s.FindWindow("already exists", 1), 0u);
    s.FocusWindow("is still running");
    s.Key("Return");
    ASSERT_TRUE(s.WaitGone("is still running")) << Logs();
    if (s.FindWindow("^Calculations$", 2)) {
        s.FocusWindow("^Calculations$");
        s.Click(c.x + kCalcCancelX, c.y + kCalcCancelY);
        ASSERT_TRUE(s.WaitGone("^Calculations$")) << Logs();
    }
    ASSERT_TRUE(fs::exists(member())) << "the job's package is there";
    const size_t logged = TransactionLog(s).size();
    ASSERT_TRUE(LetJobStepGoOn(step));
    ExpectTheJobsEndShownAndItsResults(logged, "job_news_after_second_submit");
    EXPECT_EQ(Logged("has started", before), 0u) << "no second job\n" << Logs();
}

}  // namespace
