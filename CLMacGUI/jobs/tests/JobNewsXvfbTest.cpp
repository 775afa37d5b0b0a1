// A job's news while the person is busy with something else, through the
// screen (labels xvfb and engines: MOPAC runs the job). The job is an AM1
// energy of a saved water list whose first step waits (SPIN_AND_WATCH)
// until the test lets it go on, so that it ends exactly while a popup or an
// alert is up. The job's words wait until that loop (and the dialog around
// it) has ended; the popup, the alert and the dialog answer meanwhile, and
// the program never freezes. A second Submit while the job runs is refused
// with a word; the package the job writes is never saved over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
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

// The Calculations dialog's Cancel button and Global Calculations box, in
// its content (resources/ui/Calculations.json).
constexpr int kCalcCancelX = 400, kCalcCancelY = 450;
constexpr int kCalcGlobalX = 30, kCalcGlobalY = 451;

bool IsOxygenRed(const uint8_t* p) { return p[0] > 110 && p[1] < 60 && p[2] < 60; }
// Text on the output window's white.
bool IsInk(const uint8_t* p) { return p[0] < 90 && p[1] < 90 && p[2] < 90; }
// The Open dialog's name field, in its content (resources/ui/NavWindow.json).
constexpr int kOpenNameX = 300, kOpenNameY = 390;

class JobNewsOnScreen : public ::testing::Test {
  protected:
    // Saved list packages ("water.olst", and the others ListNames gives)
    // holding one water molecule each, opened at start, the last current;
    // the job programs' folder is the session's own.
    virtual std::vector<std::string> ListNames() const { return {"water"}; }
    // The files the program opens at its start: the packages made.
    virtual std::vector<std::string> OpenedAtStart(const std::vector<std::string>& packages) const { return packages; }
    // The molecules of each package ("water" unless a fixture says more).
    virtual std::vector<std::string> MemberNames() const { return {"water"}; }
    // Whether openbox runs on the display before the program starts.
    virtual bool UnderAWindowManager() const { return false; }
    void SetUp() override {
        std::string mopac;
        if (!OVFindProgram("mopac", &mopac)) GTEST_SKIP() << "MOPAC is not installed";
        ASSERT_TRUE(s.Start());
        if (UnderAWindowManager()) {
            ASSERT_TRUE(s.StartWindowManager());
        }
        std::vector<std::string> packages;
        for (const std::string& name : ListNames()) {
            packages.push_back(s.dir + "/" + name + ".olst");
            fs::create_directories(packages.back());
            for (const std::string& member : MemberNames())
                fs::copy_file(std::string(OV_SOURCE_DIR) + "/CLMacGUI/documents/tests/data/omol/first_save.omol",
                              packages.back() + "/" + member + ".omol");
            std::ofstream(packages.back() + "/listoutput").flush();
        }
        package = packages.front();
        KeepTransactionLog(s);
        s.StartProgram(OpenedAtStart(packages), {"XDG_RUNTIME_DIR=" + s.dir});
        main = s.MainWindow();
        ASSERT_TRUE(main.valid()) << s.ProgramLog();
        s.WaitIdle(10);
    }
    void TearDown() override { EndSessionJobMonitor(s); }

    std::string member(const std::string& list = "water") const { return s.dir + "/" + list + ".olst/water.omol"; }
    size_t Logged(const std::string& what, size_t from) const { return LoggedTimes(s, what, from); }
    std::string Logs() const { return s.ProgramLog() + TransactionLog(s); }
    // The part of the view left of the palettes, which open at its right.
    Geometry View() const { return {main.x, main.y + kOVMenuStripHeight, 600, 540}; }
    std::vector<OVScreenSession::Blob> Oxygens() const { return s.Blobs(View(), IsOxygenRed); }

    bool Choose(const std::vector<std::string>& path) const { return ChooseAndFocusMain(s, path); }
    Geometry OpenWindow(const std::vector<std::string>& path, const std::string& title) const {
        return OpenWindowFromMenu(s, path, title);
    }
    // The box of the text an output window shows (its header is hidden).
    Geometry OutputText(const Geometry& o) const {
        OVTestImage screen;
        if (!s.Screenshot(&screen)) return {};
        return OVScreenSession::Bounds(screen, o, IsInk);
    }

    // Setup > Calculations…, its window given the keyboard; its geometry.
    Geometry OpenCalculations() const {
        const unsigned long window = s.OpenFromMenu({"Setup", "Calculations\xE2\x80\xA6"}, "^Calculations$");
        if (!window) return {};
        s.Tool("xdotool windowfocus --sync " + std::to_string(window));
        s.WaitIdle(5);
        return s.WindowGeometry(window);
    }

    // An AM1 energy of the current list submitted through the dialog (of
    // every molecule of the list with `all`, the dialog's Global
    // Calculations box), the question to save answered Save and the start's
    // words dismissed; once its first step waits, the file that lets it go
    // on (empty when a step failed). Steps of other jobs may wait already.
    std::string StartWaitingJob(bool all = false) {
        const std::vector<std::string> before = WaitingJobStepFiles(s);
        const Geometry c = OpenCalculations();
        if (!c.valid()) return "";
        if (!s.ChoosePopupItem(c.x + kCalcScreenTheoryX, c.y + kCalcScreenTheoryY, PopupItems(kCalcTheoryMenu),
                               "Semi-Empirical"))
            return "";
        s.Click(c.x + kCalcScreenOptionsX, c.y + kCalcScreenOptionsY);
        s.Type("SPIN_AND_WATCH");
        if (all) s.Click(c.x + kCalcGlobalX, c.y + kCalcGlobalY);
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
        s.WaitUntil(
            [&] {
                for (const std::string& f : WaitingJobStepFiles(s))
                    if (std::find(before.begin(), before.end(), f) == before.end()) step = f;
                return !step.empty();
            },
            120);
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

    void EveryChangeRefusedWithTheSameNote();

    OVScreenSession s;
    std::string package;
    Geometry main;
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

// A change of the molecule while its job runs is refused with a word,
// never made and then lost: Submit leaves the Delete tool chosen before,
// the delete key on the selected oxygen says why nothing happens, and so
// does a click of Define Point, chosen on the other list and kept while
// PageUp shows the running water. Once the results are in, the Delete tool
// takes the oxygen and Ctrl+Z brings it back. (The Delete tool took an
// atom during the job; its end brought the atom back and "Can't Undo", in
// silence.) A building mode draws the current molecule alone, where it
// stands then: its oxygen is looked for afresh.
class TwoListsOnScreen : public JobNewsOnScreen {
  protected:
    std::vector<std::string> ListNames() const override { return {"water", "ice"}; }
    // The note of a refused change is up: it is read and dismissed.
    void ExpectRefusalNoted(const std::string& shot) const {
        const std::string note = "can't be changed while its job is running";
        ASSERT_NE(s.FindWindow(note, 20), 0u) << Logs();
        s.SaveScreen(shot);
        s.FocusWindow(note);
        s.Key("Return");
        ASSERT_TRUE(s.WaitGone(note)) << Logs();
        s.FocusMain();
    }
    static void ClickOn(const OVScreenSession& on, const OVScreenSession::Blob& b) {
        on.Click(int(std::lround(b.x)), int(std::lround(b.y)));
    }
};

TEST_F(TwoListsOnScreen, AChangeWhileTheJobRunsIsRefusedAndMadeAfterIt) {
    // "ice", opened last, is current; PageUp shows "water", which stands
    // to its left.
    s.FocusMain();
    s.Key("Prior");
    s.WaitIdle(5);
    std::vector<OVScreenSession::Blob> oxygens = Oxygens();
    ASSERT_EQ(oxygens.size(), 2u) << "both lists' waters are drawn\n" << Logs();
    std::sort(oxygens.begin(), oxygens.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
    const OVScreenSession::Blob water = oxygens[0], ice = oxygens[1];
    ASSERT_TRUE(Choose({"Build", "Delete"}));
    const std::string step = StartWaitingJob();
    ASSERT_FALSE(step.empty()) << Logs();

    // The Submit left the Delete tool: a click selects the oxygen, and the
    // delete key is refused with the note.
    s.FocusMain();
    ClickOn(s, water);
    s.WaitIdle(5);
    ASSERT_EQ(Oxygens().size(), 2u) << "nothing deleted by the click\n" << Logs();
    s.Key("BackSpace");
    ExpectRefusalNoted("job_news_delete_key_refused");
    EXPECT_EQ(Oxygens().size(), 2u);

    // Define Point chosen on "ice" stays when PageUp shows the running
    // "water" alone: a click on its oxygen is refused.
    ClickOn(s, ice);
    s.WaitIdle(5);
    ASSERT_TRUE(Choose({"Geometry", "Define Point"}));
    s.Key("Prior");
    s.WaitIdle(5);
    std::vector<OVScreenSession::Blob> shown = Oxygens();
    ASSERT_EQ(shown.size(), 1u) << "the water alone\n" << Logs();
    ClickOn(s, shown[0]);
    ExpectRefusalNoted("job_news_define_point_refused");
    EXPECT_EQ(Oxygens().size(), 1u) << "the running water keeps its oxygen";

    // The results come in; then the same click deletes the oxygen, and
    // Ctrl+Z undoes it.
    const size_t logged = TransactionLog(s).size();
    ASSERT_TRUE(LetJobStepGoOn(step));
    ASSERT_TRUE(s.WaitUntil([&] { return Logged("Job status shown", logged) >= 1; }, 120)) << Logs();
    EXPECT_NE(TransactionLog(s).find("Analysis for job \"water\" has completed.", logged), std::string::npos)
        << Logs();
    s.FocusWindow("^Job Status$");
    s.WaitIdle(5);
    s.Key("Return");
    ASSERT_TRUE(s.WaitGone("^Job Status$")) << Logs();
    EXPECT_NE(DocumentEnergy(member()), 0) << Logs();
    ASSERT_TRUE(Choose({"Build", "Delete"}));
    shown = Oxygens();
    ASSERT_EQ(shown.size(), 1u) << "the water alone\n" << Logs();
    ClickOn(s, shown[0]);
    EXPECT_TRUE(s.WaitUntil([&] { return Oxygens().empty(); }, 10)) << "deleted after the job\n" << Logs();
    s.Key("ctrl+z");
    EXPECT_TRUE(s.WaitUntil([&] { return Oxygens().size() == 1; }, 10)) << "and undone\n" << Logs();
    s.SaveScreen("job_news_change_after_the_job");
}

// Every route a person takes to change the list whose job runs says the
// same note and changes nothing: File > New Molecule, File > Append
// Molecules…, Geometry > Freeze All and Constrain, a row renamed and a
// column added in the sheet. Build > Continue Minimizing is off, as
// Minimize is. (New Molecule said the note and then added "M1(Empty)";
// Append Molecules, the renamed row and the new column were taken without
// a word; Freeze All, Constrain and Continue Minimizing did nothing and
// said nothing.)
class JobNewsUnderAWindowManager : public JobNewsOnScreen {
  protected:
    bool UnderAWindowManager() const override { return true; }
};

TEST_F(JobNewsOnScreen, EveryChangeWhileTheJobRunsIsRefusedWithTheSameNote) { EveryChangeRefusedWithTheSameNote(); }
TEST_F(JobNewsUnderAWindowManager, EveryChangeWhileTheJobRunsIsRefusedWithTheSameNote) {
    EveryChangeRefusedWithTheSameNote();
}

void JobNewsOnScreen::EveryChangeRefusedWithTheSameNote() {
    const std::string step = StartWaitingJob();
    ASSERT_FALSE(step.empty()) << Logs();
    const std::string note = "can't be changed while its job is running";
    auto noted = [&](const std::string& shot) {
        if (!s.FindWindow(note, 20)) return false;
        s.SaveScreen(shot);
        s.FocusWindow(note);
        s.Key("Return");
        return s.WaitGone(note);
    };
    const struct {
        std::vector<std::string> path;
        const char* shot;
    } commands[] = {
        {{"File", "New Molecule"}, "job_refuses_new_molecule"},
        {{"File", "Append Molecules\xE2\x80\xA6"}, "job_refuses_append"},
        {{"Geometry", "Freeze All"}, "job_refuses_freeze_all"},
        {{"Geometry", "Constrain"}, "job_refuses_constrain"},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.shot);
        ASSERT_TRUE(Choose(c.path)) << Logs();
        EXPECT_TRUE(noted(c.shot)) << Logs();
        EXPECT_EQ(s.FindWindow("^Append", 1), 0u) << "no dialog to choose molecules";
        s.FocusMain();
        EXPECT_EQ(Oxygens().size(), 1u) << "the water is still the one shown\n" << Logs();
    }
    ASSERT_TRUE(s.OpenMenuTitle("Build")) << Logs();
    const std::map<std::string, bool> build = s.OpenMenuItems();
    s.Key("Escape");
    ASSERT_TRUE(build.count("Continue Minimizing") && build.count("Minimize")) << Logs();
    EXPECT_FALSE(build.at("Continue Minimizing"));
    EXPECT_FALSE(build.at("Minimize"));

    // The sheet: the first row's name retyped, then a click past the last
    // column title; the grid shows what it showed.
    ASSERT_TRUE(s.ChooseMenuItem({"Display", "Spreadsheet"})) << Logs();
    // The sheet's content, as the program reports it (its title is the list's).
    Geometry g;
    ASSERT_TRUE(s.WaitUntil(
        [&] {
            const auto r = s.ReadReport();
            if (!r.valid) return false;
            for (const auto& w : r.record.value("windows", nlohmann::json::array()))
                if (w.value("floating", false) && w.value("title", std::string()) == "water")
                    g = {w.value("x", 0), w.value("y", 0), w.value("w", 0), w.value("h", 0)};
            return g.valid();
        },
        20))
        << Logs();
    s.WaitIdle(5);
    constexpr int kGridTop = 30, kRow = 22;  // the sheet's grid (SheetWindow.cpp)
    // Where a new column's title would be drawn.
    const Geometry titles = {g.x + 110, g.y + kGridTop, 300, kRow};
    OVTestImage screen;
    ASSERT_TRUE(s.Screenshot(&screen));
    const std::vector<uint8_t> shown = OVCropTestImage(screen, titles.x, titles.y, titles.width, titles.height);
    s.Click(g.x + 40, g.y + kGridTop + kRow + kRow / 2);
    s.WaitIdle(5);
    s.Type("renamed");
    s.Key("Return");
    EXPECT_TRUE(noted("job_refuses_row_name")) << Logs();
    s.Click(g.x + 120, g.y + kGridTop + kRow / 2);
    EXPECT_TRUE(noted("job_refuses_new_column")) << Logs();
    s.WaitIdle(5);
    ASSERT_TRUE(s.Screenshot(&screen));
    EXPECT_TRUE(OVCropTestImage(screen, titles.x, titles.y, titles.width, titles.height) == shown)
        << "no column was added";
    s.SaveScreen("job_refuses_sheet_after");

    const size_t logged = TransactionLog(s).size();
    ASSERT_TRUE(LetJobStepGoOn(step));
    ExpectTheJobsEndShownAndItsResults(logged, "job_refuses_then_ends");
}

// Two jobs that end while the Calculations dialog is held: once it is
// cancelled both ends are told, in the order they came, each with its own
// words; Ctrl+Q under the first dismisses it and asks the quit, which
// waits until the second has been read too. (The second's words replaced
// the first's in the one window: one end was never told.)
TEST_F(TwoListsOnScreen, TwoJobsEndingBehindADialogAreBothTold) {
    const std::string iceStep = StartWaitingJob();
    ASSERT_FALSE(iceStep.empty()) << Logs();
    s.FocusMain();
    s.Key("Prior");
    s.WaitIdle(5);
    const std::string waterStep = StartWaitingJob();
    ASSERT_FALSE(waterStep.empty()) << Logs();
    ASSERT_NE(iceStep, waterStep);

    const Geometry c = OpenCalculations();
    ASSERT_TRUE(c.valid()) << Logs();
    const size_t logged = TransactionLog(s).size();
    ASSERT_TRUE(LetJobStepGoOn(iceStep));
    ASSERT_TRUE(s.WaitUntil([&] { return Logged("UNLLST", logged) >= 1; }, 120)) << Logs();
    ASSERT_TRUE(LetJobStepGoOn(waterStep));
    ASSERT_TRUE(s.WaitUntil([&] { return Logged("UNLLST", logged) >= 2; }, 120)) << Logs();
    s.WaitIdle(10);
    EXPECT_EQ(s.FindWindow("^Job Status$", 1), 0u) << "the words wait for the dialog";
    s.Click(c.x + kCalcCancelX, c.y + kCalcCancelY);
    ASSERT_TRUE(s.WaitGone("^Calculations$")) << Logs();

    ASSERT_TRUE(s.WaitUntil([&] { return Logged("Job status shown", logged) >= 1; }, 30)) << Logs();
    ASSERT_NE(s.FindWindow("^Job Status$", 20), 0u) << Logs();
    s.FocusWindow("^Job Status$");
    s.WaitIdle(5);
    s.SaveScreen("job_news_first_of_two");
    s.Key("ctrl+q");
    ASSERT_TRUE(s.WaitUntil([&] { return Logged("Job status shown", logged) >= 2; }, 20)) << Logs();
    s.WaitIdle(5);
    s.SaveScreen("job_news_second_of_two");
    EXPECT_NE(s.FindWindow("^Job Status$", 1), 0u) << "the second end is told before the quit";
    s.FocusWindow("^Job Status$");
    s.Key("Return");
    EXPECT_EQ(s.WaitForExit(30), 0) << "the quit asked under the words\n" << Logs();

    // Both ends told, ice's (which came first) first.
    const std::string log = TransactionLog(s);
    const size_t ice = log.find("Job status shown: Analysis for job \"ice\" has completed.", logged);
    const size_t water = log.find("Job status shown: Analysis for job \"water\" has completed.", logged);
    EXPECT_NE(ice, std::string::npos) << log.substr(logged);
    EXPECT_NE(water, std::string::npos) << log.substr(logged);
    EXPECT_LT(ice, water);
    EXPECT_NE(DocumentEnergy(member("ice")), 0);
    EXPECT_NE(DocumentEnergy(member("water")), 0);
}

// Three jobs that end while the Calculations dialog is held: Ctrl+Q under
// the first one's words dismisses them and asks the quit, which waits until
// the second's and the third's have been shown and answered, in the order
// the jobs ended. (The second's words were never shown, and the program
// quit with the third's unanswered.)
class ThreeListsOnScreen : public JobNewsOnScreen {
  protected:
    std::vector<std::string> ListNames() const override { return {"water", "ice", "snow"}; }
    void CtrlQUnderTheFirstOfThree();
    // Clicks the OK button of the job status window, found in the
    // program's report; false when it is not shown.
    bool ClickStatusOK() const {
        const nlohmann::json record = s.ReadReport().record;
        for (const nlohmann::json& w : record.value("windows", nlohmann::json::array())) {
            if (w.value("title", "") != "Job Status") continue;
            for (const nlohmann::json& c : w.value("controls", nlohmann::json::array()))
                if (c.value("title", "") == "OK") {
                    s.Click(c.value("x", 0) + c.value("w", 0) / 2, c.value("y", 0) + c.value("h", 0) / 2);
                    return true;
                }
        }
        return false;
    }
};

class ThreeListsUnderAWindowManager : public ThreeListsOnScreen {
  protected:
    bool UnderAWindowManager() const override { return true; }
};

TEST_F(ThreeListsOnScreen, CtrlQUnderTheFirstOfThreeEndsLosesNoneOfThem) { CtrlQUnderTheFirstOfThree(); }
TEST_F(ThreeListsUnderAWindowManager, CtrlQUnderTheFirstOfThreeEndsLosesNoneOfThem) { CtrlQUnderTheFirstOfThree(); }

void ThreeListsOnScreen::CtrlQUnderTheFirstOfThree() {
    // "snow", opened last, is current; PageUp shows "ice", then "water".
    std::vector<std::string> steps;
    for (int k = 0; k < 3; ++k) {
        if (k > 0) {
            s.FocusMain();
            s.Key("Prior");
            s.WaitIdle(5);
        }
        steps.push_back(StartWaitingJob());
        ASSERT_FALSE(steps.back().empty()) << "job " << k + 1 << "\n" << Logs();
    }
    const Geometry c = OpenCalculations();
    ASSERT_TRUE(c.valid()) << Logs();
    const size_t logged = TransactionLog(s).size();
    for (size_t k = 0; k < steps.size(); ++k) {
        ASSERT_TRUE(LetJobStepGoOn(steps[k]));
        ASSERT_TRUE(s.WaitUntil([&] { return Logged("UNLLST", logged) >= k + 1; }, 120)) << Logs();
    }
    s.WaitIdle(10);
    EXPECT_EQ(s.FindWindow("^Job Status$", 1), 0u) << "the words wait for the dialog";
    s.Click(c.x + kCalcCancelX, c.y + kCalcCancelY);
    ASSERT_TRUE(s.WaitGone("^Calculations$")) << Logs();

    ASSERT_TRUE(s.WaitUntil([&] { return Logged("Job status shown", logged) >= 1; }, 30)) << Logs();
    ASSERT_NE(s.FindWindow("^Job Status$", 20), 0u) << Logs();
    s.FocusWindow("^Job Status$");
    s.WaitIdle(5);
    s.SaveScreen("job_news_first_of_three");
    s.Key("ctrl+q");
    // Each answer shows the next words; the quit waits for the last.
    for (size_t shown = 2; shown <= 3; ++shown) {
        ASSERT_TRUE(s.WaitUntil([&] { return Logged("Job status shown", logged) >= shown; }, 20))
            << "words " << shown << "\n" << Logs();
        s.WaitIdle(5);
        ASSERT_NE(s.FindWindow("^Job Status$", 1), 0u) << "words " << shown << " are up\n" << Logs();
        EXPECT_FALSE(s.ProgramEnded()) << "no quit while words " << shown << " are unanswered\n" << Logs();
        s.SaveScreen("job_news_" + std::to_string(shown) + "_of_three");
        ASSERT_TRUE(ClickStatusOK()) << Logs();
    }
    EXPECT_EQ(s.WaitForExit(30), 0) << "the quit asked under the words\n" << Logs();

    // Every end told and answered, in the order the monitor reported them.
    const std::string log = TransactionLog(s);
    EXPECT_EQ(Logged("Job status shown", logged), 3u) << log.substr(logged);
    EXPECT_EQ(Logged("Job status dismissed", logged), 3u) << log.substr(logged);
    std::vector<std::string> ended;
    for (size_t u = log.find("UNLLST|", logged); u != std::string::npos; u = log.find("UNLLST|", u + 1)) {
        const size_t end = log.find(".olst/", u), slash = log.rfind('/', end);
        if (end != std::string::npos && slash != std::string::npos && slash < end)
            ended.push_back(log.substr(slash + 1, end - slash - 1));
    }
    ASSERT_EQ(ended.size(), 3u) << log.substr(logged);
    size_t at = logged;
    for (const std::string& list : ended) {
        at = log.find("Job status shown: Analysis for job \"" + list + "\" has completed.", at);
        EXPECT_NE(at, std::string::npos) << list << "\n" << log.substr(logged);
        if (at == std::string::npos) break;
        EXPECT_NE(DocumentEnergy(member(list)), 0) << list;
    }
}

// A list closed while its job runs, opened again after the job ended:
// Display > Output shows the engine's output. While the job ran, the
// window said the job runs. (The reopened list's output window showed
// "(No output available)", following a path into the job's removed folder.)
TEST_F(JobNewsOnScreen, AListClosedDuringItsJobShowsItsOutputWhenOpenedAgain) {
    const std::string step = StartWaitingJob();
    ASSERT_FALSE(step.empty()) << Logs();
    Geometry o = OpenWindow({"Display", "Output"}, "^Output for");
    ASSERT_TRUE(o.valid()) << Logs();
    ASSERT_TRUE(s.WaitIdle(5));
    s.SaveScreen("job_news_output_while_running");
    EXPECT_GT(OutputText(o).width, 300) << "one line that says the job runs, wider than \"(No output available)\"";
    EXPECT_LT(OutputText(o).height, 30);

    const size_t logged = TransactionLog(s).size();
    s.FocusMain();
    s.Key("ctrl+w");
    ASSERT_TRUE(s.WaitGone("^Output for")) << Logs();
    ASSERT_TRUE(s.WaitUntil([&] { return Oxygens().empty(); }, 10)) << "the list closed\n" << Logs();
    ASSERT_TRUE(LetJobStepGoOn(step));
    ASSERT_TRUE(s.WaitUntil([&] { return Logged("Job status shown", logged) >= 1; }, 120)) << Logs();
    EXPECT_NE(TransactionLog(s).find("Job \"water\" has completed.", logged), std::string::npos) << Logs();
    s.FocusWindow("^Job Status$");
    s.WaitIdle(5);
    s.Key("Return");
    ASSERT_TRUE(s.WaitGone("^Job Status$")) << Logs();

    ASSERT_TRUE(Choose({"File", "Open\xE2\x80\xA6"}));
    const unsigned long open = s.FindWindow("^Open$", 20);
    ASSERT_NE(open, 0u) << Logs();
    const Geometry d = s.WindowGeometry(open);
    s.Click(d.x + kOpenNameX, d.y + kOpenNameY);
    s.Type(package);
    s.Key("Return");
    ASSERT_TRUE(s.WaitGone("^Open$")) << Logs();
    ASSERT_TRUE(s.WaitUntil([&] { return !Oxygens().empty(); }, 20)) << "the list is open again\n" << Logs();
    o = OpenWindow({"Display", "Output"}, "^Output for");
    ASSERT_TRUE(o.valid()) << Logs();
    const bool pages = s.WaitUntil([&] { return OutputText(o).height > 200; }, 20);
    s.SaveScreen("job_news_output_reopened");
    EXPECT_TRUE(pages) << "the engine's output, pages of it\n" << Logs();
}

// A list of two molecules closed while its job runs; the first member's
// step is stopped, the second's ends well. The end's words name the member
// that failed and why, read from the package the job ran. (The words of a
// list no longer open said 'Job "target" has completed.', from the list's
// status alone, which is 0 when its members' failures are in their
// documents.)
class TwoMemberListOnScreen : public JobNewsOnScreen {
  protected:
    std::vector<std::string> ListNames() const override { return {"target"}; }
    std::vector<std::string> MemberNames() const override { return {"ice", "water"}; }
};

TEST_F(TwoMemberListOnScreen, TheEndOfAClosedListNamesItsFailedMember) {
    const std::string first = StartWaitingJob(true);
    ASSERT_FALSE(first.empty()) << Logs();
    const size_t logged = TransactionLog(s).size();
    s.FocusMain();
    s.Key("ctrl+w");
    ASSERT_TRUE(s.WaitUntil([&] { return Oxygens().empty(); }, 10)) << "the list closed\n" << Logs();
    // A step that reads a non-zero status from its file stops as failed.
    {
        std::ofstream(first + ".partial") << "14 0\n";
    }
    ASSERT_EQ(std::rename((first + ".partial").c_str(), first.c_str()), 0);
    std::string second;
    ASSERT_TRUE(s.WaitUntil(
        [&] {
            for (const std::string& f : WaitingJobStepFiles(s))
                if (f != first) second = f;
            return !second.empty();
        },
        120))
        << "the second member's step\n" << Logs();
    ASSERT_TRUE(LetJobStepGoOn(second));
    ASSERT_TRUE(s.WaitUntil([&] { return Logged("Job status shown", logged) >= 1; }, 120)) << Logs();
    ASSERT_NE(s.FindWindow("^Job Status$", 20), 0u) << Logs();
    s.SaveScreen("job_news_failed_member_named");
    const std::string log = TransactionLog(s).substr(logged);
    EXPECT_NE(log.find("Job status shown: Job \"ice\" terminated with \""), std::string::npos) << log;
    EXPECT_EQ(log.find("has completed"), std::string::npos) << log;
    s.FocusWindow("^Job Status$");
    s.Key("Return");
    EXPECT_TRUE(s.WaitGone("^Job Status$")) << Logs();
    EXPECT_NE(DocumentEnergy(s.dir + "/target.olst/water.omol"), 0) << "the member that ended well";
}

// The path of the screen fuzzer's seed 51005: a molecule added to the
// saved list (File > New Molecule, left empty), a job submitted and ended,
// then the list changed and submitted again. The empty molecule went with
// the first save and with it the molecule shown: the first job's end read
// nothing back, its documents stayed with the job, and the second Submit's
// save left the molecule out in silence, so no job started and nothing
// said why. Both jobs start and come back.
TEST_F(JobNewsOnScreen, ASecondSubmitOfAListThatLostItsEmptyMoleculeStartsItsJob) {
    ASSERT_TRUE(Choose({"File", "New Molecule"}));
    for (const char* level : {"Semi-Empirical", "Hartree-Fock"}) {
        SCOPED_TRACE(level);
        const Geometry c = OpenCalculations();
        ASSERT_TRUE(c.valid()) << Logs();
        ASSERT_TRUE(s.ChoosePopupItem(c.x + kCalcScreenTheoryX, c.y + kCalcScreenTheoryY,
                                      PopupItems(kCalcTheoryMenu), level));
        if (std::string(level) == "Hartree-Fock") {
            ASSERT_TRUE(s.ChoosePopupItem(c.x + kCalcScreenBasisX, c.y + kCalcScreenBasisY,
                                          PopupItems(kCalcBasisMenu), "STO-3G"));
        }
        s.WaitIdle(5);
        const size_t logged = TransactionLog(s).size();
        s.Click(c.x + kCalcScreenSubmitX, c.y + kCalcScreenSubmitY);
        ASSERT_TRUE(s.WaitGone("^Calculations$")) << Logs();
        ASSERT_NE(s.FindWindow("save the changes", 20), 0u) << Logs();
        s.FocusWindow("save the changes");
        s.Key("Return");
        EXPECT_EQ(s.FindWindow("^Save As$", 2), 0u) << "the list is saved where it is";
        EXPECT_EQ(DismissTheJobsStatus(s, logged, 120), "");
        const std::string log = TransactionLog(s).substr(logged);
        EXPECT_NE(log.find("has started"), std::string::npos) << log;
        EXPECT_NE(log.find("Analysis for job \"water\" has completed."), std::string::npos) << log;
        EXPECT_NE(DocumentEnergy(member()), 0) << Logs();
        ASSERT_TRUE(s.WaitUntil([&] { return !Oxygens().empty(); }, 10)) << "the water is shown\n" << Logs();
        s.SaveScreen(std::string("job_news_seed_path_") + (level[0] == 'S' ? "am1" : "hf"));
    }
    // Nothing is left unsaved: the quit asks nothing.
    s.FocusMain();
    s.Key("ctrl+q");
    EXPECT_EQ(s.WaitForExit(20), 0) << Logs();
}

// Save As from inside Submit onto a list that exists ("save the changes?",
// Save, and the name typed without its ".olst"): the question every Save
// As asks comes, and the list replaced holds only the molecule saved, the
// one the job computes. (The typed name was looked up as typed, found
// free, and the molecule was written into the old package beside its
// water, which the job computed too.)
class SubmitSaveAsOnScreen : public JobNewsOnScreen {
  protected:
    std::vector<std::string> ListNames() const override { return {"target"}; }
    std::vector<std::string> OpenedAtStart(const std::vector<std::string>&) const override {
        const std::string pdb = s.dir + "/methanol.pdb";
        fs::copy_file(std::string(OV_SOURCE_DIR) + "/CLMacGUI/jobs/tests/data/arrivals/methanol.pdb", pdb);
        return {pdb};
    }
    std::vector<std::string> Members() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(package))
            if (entry.path().extension() == ".omol") names.push_back(entry.path().filename().string());
        return names;
    }
    void SaveAsOntoAnExistingList();
};

class SubmitSaveAsUnderAWindowManager : public SubmitSaveAsOnScreen {
  protected:
    bool UnderAWindowManager() const override { return true; }
};

TEST_F(SubmitSaveAsOnScreen, SaveAsOntoAnExistingListAsksAndReplacesItWhole) { SaveAsOntoAnExistingList(); }
TEST_F(SubmitSaveAsUnderAWindowManager, SaveAsOntoAnExistingListAsksAndReplacesItWhole) {
    SaveAsOntoAnExistingList();
}

void SubmitSaveAsOnScreen::SaveAsOntoAnExistingList() {
    ASSERT_EQ(Members(), std::vector<std::string>{"water.omol"});
    const Geometry c = OpenCalculations();
    ASSERT_TRUE(c.valid()) << Logs();
    ASSERT_TRUE(s.ChoosePopupItem(c.x + kCalcScreenTheoryX, c.y + kCalcScreenTheoryY, PopupItems(kCalcTheoryMenu),
                                  "Semi-Empirical"));
    s.WaitIdle(5);
    const size_t logged = TransactionLog(s).size();
    s.Click(c.x + kCalcScreenSubmitX, c.y + kCalcScreenSubmitY);
    ASSERT_TRUE(s.WaitGone("^Calculations$")) << Logs();
    ASSERT_NE(s.FindWindow("save the changes", 20), 0u) << Logs();
    s.FocusWindow("save the changes");
    s.Key("Return");
    ASSERT_NE(s.FindWindow("^Save As$", 20), 0u) << Logs();
    s.FocusWindow("^Save As$");
    s.WaitIdle(5);
    s.Key("ctrl+a");
    s.Type(s.dir + "/target");
    s.Key("Return");
    ASSERT_NE(s.FindWindow("already exists", 20), 0u) << "the question of every Save As\n" << Logs();
    s.SaveScreen("submit_save_as_replace_question");
    EXPECT_EQ(Logged("has started", logged), 0u) << "no job before the answer";
    s.FocusWindow("already exists");
    s.Key("Return");
    EXPECT_EQ(DismissTheJobsStatus(s, logged, 120), "");
    const std::string log = TransactionLog(s).substr(logged);
    EXPECT_NE(log.find("Analysis for job \"target\" has completed."), std::string::npos) << log;
    const std::vector<std::string> members = Members();
    ASSERT_EQ(members.size(), 1u) << "the old package's water is gone";
    EXPECT_NE(members[0], "water.omol");
    EXPECT_NE(DocumentEnergy(package + "/" + members[0]), 0) << "the job computed the molecule saved\n" << Logs();
    EXPECT_EQ(Logged("UNLMOL", logged), 1u) << "and that one alone\n" << log;
}

}  // namespace
