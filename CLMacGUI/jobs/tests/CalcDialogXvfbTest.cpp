// The Calculations dialog through the screen: a charged molecule opened
// from an SD file shows its charge (the sum of the file's formal charges)
// in the dialog's charge field; the field showed "Neutral" for every file.
// A method typed into the options field is the level the job runs (with
// psi4: labels xvfb and engines).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "CLMacGUI/jobs/tests/support/ScreenJobs.h"
#include "platform/presenter/sdl/tests/support/ScreenSession.h"
#include "platform/system/Processes.h"

namespace {

using Geometry = OVScreenSession::Geometry;

// The dialog's controls, in its content (resources/ui/Calculations.json).
constexpr int kChargeFieldX = 112, kChargeFieldY = 402, kChargeFieldWidth = 100, kChargeFieldHeight = 18;

// A value of charge_references.txt (make_charge_references.py).
double Reference(const std::string& name) {
    std::istringstream in(OVScreenSession::ReadFile(std::string(OV_TEST_DATA_DIR) + "/charge_references.txt"));
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, name.size() + 1, name + "|") == 0) return std::atof(line.c_str() + line.rfind('|') + 1);
    return 0;
}

class CalcDialogScreenTest : public testing::Test {
  protected:
    // Types words into the open dialog's options field and presses Submit
    // at once, without Return or Tab, as a person does.
    void TypeAndSubmit(const Geometry& d, const char* words, const char* screenshot) {
        s.Click(d.x + kCalcScreenOptionsX, d.y + kCalcScreenOptionsY);
        s.Type(words);
        s.WaitIdle(5);
        s.SaveScreen(screenshot);
        s.Click(d.x + kCalcScreenSubmitX, d.y + kCalcScreenSubmitY);
    }
    // The refusal's alert, answered: the dialog stays open and nothing is
    // submitted.
    void ExpectRefusedAndKept(const std::string& refusal, const char* screenshot) {
        ASSERT_NE(s.FindWindow(refusal, 20), 0u) << s.ProgramLog();
        s.SaveScreen(screenshot);
        s.Key("Return");
        EXPECT_TRUE(s.WaitGone(refusal)) << s.ProgramLog();
        EXPECT_NE(s.FindWindow("^Calculations$", 10), 0u) << "the dialog stays open";
        EXPECT_EQ(s.FindWindow("^Job Status$", 2), 0u) << "nothing was submitted";
    }
    OVScreenSession s;
};

TEST_F(CalcDialogScreenTest, ChargeFieldShowsTheChargeOfTheFile) {
    ASSERT_TRUE(s.Start());
    const std::string file = s.dir + "/oxalate.sdf";
    std::filesystem::copy_file(std::string(OV_TEST_DATA_DIR) + "/oxalate.sdf", file);
    s.StartProgram({file});
    ASSERT_TRUE(s.MainWindow().valid()) << s.ProgramLog();
    ASSERT_TRUE(s.ChooseMenuItem({"Setup", "Calculations…"}));
    const unsigned long dialog = s.FindWindow("^Calculations$");
    ASSERT_NE(dialog, 0u) << s.ProgramLog();
    const Geometry d = s.WindowGeometry(dialog);
    const Geometry field = {d.x + kChargeFieldX, d.y + kChargeFieldY, kChargeFieldWidth, kChargeFieldHeight};
    EXPECT_TRUE(s.WaitForRegion("calc_dialog_charge_dianion.png", field));
    s.SaveScreen("calc_dialog_oxalate");
}

// B3LYP typed in the dialog's options field while the menus show
// Hartree-Fock (they hold no density functional) is the level the job runs:
// the word was dropped and the job ran HF. The word is typed and Submit
// pressed at once, without Return or Tab, as a person does (labels xvfb
// and engines: psi4 runs the job).
TEST_F(CalcDialogScreenTest, MethodTypedInTheOptionsIsTheLevelThatRuns) {
    std::string psi4;
    if (!OVFindProgram("psi4", &psi4)) GTEST_SKIP() << "psi4 is not installed";
    ASSERT_TRUE(s.Start());
    const std::string document = s.dir + "/water.omol";
    std::filesystem::copy_file(std::string(OV_TEST_DATA_DIR) + "/../../../MonitorWindow/tests/data/water.omol", document);
    s.StartProgram({document}, {"XDG_RUNTIME_DIR=" + s.dir});
    ASSERT_TRUE(s.MainWindow().valid()) << s.ProgramLog();
    const Geometry d = OpenCalculationsWithHartreeFock(s, "Energy", "STO-3G");
    ASSERT_TRUE(d.valid()) << s.ProgramLog();
    TypeAndSubmit(d, "B3LYP", "calc_dialog_b3lyp_typed");
    ASSERT_TRUE(s.WaitGone("^Calculations$")) << s.ProgramLog();
    // The changed set-up is saved before the job takes the document.
    ASSERT_NE(s.FindWindow("save the changes", 10), 0u) << s.ProgramLog();
    s.Key("Return");
    ASSERT_NE(s.FindWindow("^Job Status$", 20), 0u) << s.ProgramLog();

    // psi4's B3LYP/STO-3G energy, far from Hartree-Fock's (about -74.96).
    ASSERT_TRUE(s.WaitUntil([&] { return DocumentEnergy(document) != 0; }, 60)) << s.ProgramLog();
    EXPECT_NEAR(DocumentEnergy(document), Reference("water_b3lyp_sto3g"), 1e-6);
    s.Key("Return");
}

// NMR typed in the options field at HF/6-31G* ran and reported success
// with the energy alone. Submit now shows why no engine here computes it
// and the dialog stays open, nothing saved or submitted.
TEST_F(CalcDialogScreenTest, ResultNoEngineGivesIsRefusedWhenSubmitted) {
    ASSERT_TRUE(s.Start());
    const std::string document = s.dir + "/water.omol";
    std::filesystem::copy_file(std::string(OV_TEST_DATA_DIR) + "/../../../MonitorWindow/tests/data/water.omol", document);
    s.StartProgram({document}, {"XDG_RUNTIME_DIR=" + s.dir});
    ASSERT_TRUE(s.MainWindow().valid()) << s.ProgramLog();
    const Geometry d = OpenCalculationsWithHartreeFock(s, "Equilibrium Geometry", "6-31G*");
    ASSERT_TRUE(d.valid()) << s.ProgramLog();
    TypeAndSubmit(d, "NMR", "calc_dialog_nmr_typed");
    ExpectRefusedAndKept("NMR is not available on this system", "calc_dialog_nmr_refused");
    s.WaitIdle(5);
    s.SaveScreen("calc_dialog_nmr_kept");  // the word stays in the options field
}

// Methanol at AM1 with NMR=1 typed in the options passed OK and Submit and
// ended "Successful completion" without shifts. Submit shows the word as
// typed and why no engine step here gives it; the dialog stays open and
// nothing is submitted.
TEST_F(CalcDialogScreenTest, WordWithAValueNoStepHonoursIsRefusedWhenSubmitted) {
    ASSERT_TRUE(s.Start());
    const std::string file = s.dir + "/methanol.sdf";
    std::ofstream(file) << "methanol\n  hand\n\n  6  5  0  0  0  0  0  0  0  0999 V2000\n"
                           "    0.0000    0.0000    0.0000 C   0  0\n    1.4300    0.0000    0.0000 O   0  0\n"
                           "   -0.3600    1.0300    0.0000 H   0  0\n   -0.3600   -0.5100    0.8900 H   0  0\n"
                           "   -0.3600   -0.5100   -0.8900 H   0  0\n    1.7500    0.0000    0.9000 H   0  0\n"
                           "  1  2  1  0\n  1  3  1  0\n  1  4  1  0\n  1  5  1  0\n  2  6  1  0\nM  END\n$$$$\n";
    s.StartProgram({file}, {"XDG_RUNTIME_DIR=" + s.dir});
    ASSERT_TRUE(s.MainWindow().valid()) << s.ProgramLog();
    const Geometry d = OpenCalculationsAt(s, "Energy", "Semi-Empirical", "AM1");
    ASSERT_TRUE(d.valid()) << s.ProgramLog();
    TypeAndSubmit(d, "NMR=1", "calc_dialog_nmr_value_typed");
    ExpectRefusedAndKept("NMR=1 is not available on this system: neither psi4 nor MOPAC", "calc_dialog_nmr_value_refused");
}

}  // namespace

namespace {

// Closing a dialog by its close box and answering an alert each bring the
// program to rest by themselves: its report stops listing the window with
// no further input to wake the loop (no mark is sent while the test waits).
// Windows gone in the loop's last look at the screen left events in SDL's
// own queue, which the wait on the display connection does not see: the
// program slept with the window still in its report until the next input.
// With and without a window manager (the parameter).
class RestAfterCloseScreenTest : public testing::TestWithParam<bool> {
  protected:
    // Whether the program, at a rest, shows a window titled `title` or an alert.
    bool Shows(const std::string& title, bool alert) const {
        const OVScreenSession::Report r = s.ReadReport();
        if (!r.valid) return true;
        if (alert) return !r.record["alerts"].empty();
        for (const auto& w : r.record["windows"])
            if (w.value("title", std::string()) == title) return true;
        return false;
    }
    // Waits, sending nothing, until the program reports it no longer shows it.
    bool GoneWithoutFurtherInput(const std::string& title, bool alert) const {
        return s.WaitUntil([&] { return !Shows(title, alert); }, 20);
    }
    // Clicks the first button of the alert up now, as the report places it,
    // without waiting for the program.
    bool ClickAlertButton() {
        const OVScreenSession::Report r = s.ReadReport();
        if (!r.valid || r.record["alerts"].empty() || r.record["alerts"][0]["buttons"].empty()) return false;
        const auto& b = r.record["alerts"][0]["buttons"][0];
        s.settleEachAction = false;
        s.Click(b.value("x", 0) + b.value("w", 0) / 2, b.value("y", 0) + b.value("h", 0) / 2);
        s.settleEachAction = true;
        return true;
    }
    OVScreenSession s;
};

TEST_P(RestAfterCloseScreenTest, ClosedDialogsAndAnsweredAlertsLeaveTheReportWithNoFurtherInput) {
    const bool windowManager = GetParam();
    ASSERT_TRUE(s.Start());
    if (windowManager) {
        ASSERT_TRUE(s.StartWindowManager()) << "openbox did not start: "
                                            << OVScreenSession::ReadFile(s.dir + "/openbox.txt");
    }
    const std::string document = s.dir + "/water.omol";
    std::filesystem::copy_file(std::string(OV_TEST_DATA_DIR) + "/../../../MonitorWindow/tests/data/water.omol", document);
    s.StartProgram({document}, {"XDG_RUNTIME_DIR=" + s.dir});
    ASSERT_TRUE(s.MainWindow().valid()) << s.ProgramLog();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const Geometry d = OpenCalculationsWithHartreeFock(s, "Equilibrium Geometry", "6-31G*");
        ASSERT_TRUE(d.valid()) << s.ProgramLog();
        s.Click(d.x + kCalcScreenOptionsX, d.y + kCalcScreenOptionsY);
        s.Type("NMR");
        for (int answer = 0; answer < 3; ++answer) {
            s.Click(d.x + kCalcScreenSubmitX, d.y + kCalcScreenSubmitY);
            ASSERT_NE(s.FindWindow("NMR is not available", 20), 0u) << s.ProgramLog();
            ASSERT_TRUE(ClickAlertButton());
            EXPECT_TRUE(GoneWithoutFurtherInput("", true)) << "answer " << answer << ": the alert stays in the report";
            ASSERT_TRUE(s.WaitIdle()) << s.ProgramLog();
        }
        const unsigned long dialog = s.FindWindow("^Calculations$", 5);
        ASSERT_NE(dialog, 0u);
        ASSERT_TRUE(s.SendDeleteWindow(dialog));
        EXPECT_TRUE(GoneWithoutFurtherInput("Calculations", false)) << "the closed dialog stays in the report";
        ASSERT_TRUE(s.WaitIdle()) << s.ProgramLog();
        EXPECT_EQ(s.FindWindow("^Calculations$", 1), 0u);
    }
}

std::string WindowManagerName(const testing::TestParamInfo<bool>& info) {
    return info.param ? "Openbox" : "NoWindowManager";
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutWindowManager, RestAfterCloseScreenTest, testing::Values(false, true),
                         WindowManagerName);

}  // namespace
