// A chemist's calculation through the screen: a water document set up for
// mechanics is changed in Setup > Calculations… to a Hartree-Fock/3-21G
// energy and submitted; the monitor window lists the job and its end, the
// job status window tells of its start and then of its end (each dismissed
// with Return), and the document's energy is psi4's own for that geometry
// (tools/jobs/make_calc_window_reference.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "CLMacGUI/jobs/CalcDialog.h"
#include "CLMacGUI/jobs/CalcDialogModel.h"
#include "CLMacGUI/jobs/tests/support/ScreenJobs.h"
#include "CLMacGUI/shell/tests/support/JobSession.h"
#include "platform/presenter/sdl/tests/support/ScreenSession.h"
#include "platform/system/Processes.h"

namespace {

using Geometry = OVScreenSession::Geometry;

// The status cell of the monitor's first row (the list), in its content.
constexpr int kStatusCellX = 305, kStatusCellY = 58, kStatusCellWidth = 100, kRowHeight = 16;

class CalcJobScreenTest : public testing::Test {
  protected:
    OVScreenSession s;
};

TEST_F(CalcJobScreenTest, WaterEnergyThroughTheDialogTheMonitorAndTheStatusWindow) {
    std::string psi4;
    if (!OVFindProgram("psi4", &psi4)) GTEST_SKIP() << "psi4 is not installed";
    ASSERT_TRUE(s.Start());
    const std::string document = s.dir + "/water.omol";
    std::filesystem::copy_file(std::string(OV_TEST_DATA_DIR) + "/water.omol", document);
    // The monitor's and the run-list program's folder is the session's own;
    // the transaction log tells when the status window shows and goes.
    KeepTransactionLog(s);
    s.StartProgram({document}, {"XDG_RUNTIME_DIR=" + s.dir});
    ASSERT_TRUE(s.MainWindow().valid()) << s.ProgramLog();

    // The monitor first, so that it shows the job from its start.
    ASSERT_TRUE(s.ChooseMenuItem({"Activities", "Monitor"}));
    const unsigned long monitor = s.FindWindow("^Monitor$");
    ASSERT_NE(monitor, 0u) << s.ProgramLog();

    const Geometry d = OpenCalculationsWithHartreeFock(s, "Energy", "3-21G");
    ASSERT_TRUE(d.valid()) << s.ProgramLog();
    s.SaveScreen("calc_dialog_chosen");
    const size_t logged = TransactionLog(s).size();
    s.Click(d.x + kCalcScreenSubmitX, d.y + kCalcScreenSubmitY);
    ASSERT_TRUE(s.WaitGone("^Calculations$")) << s.ProgramLog();

    // The changed set-up is saved before the job takes the document.
    const unsigned long save = s.FindWindow("save the changes", 10);
    ASSERT_NE(save, 0u) << s.ProgramLog();
    s.Key("Return");
    ASSERT_NE(s.FindWindow("^Job Status$", 20), 0u) << s.ProgramLog();
    s.SaveScreen("calc_job_started");

    // The job ends within seconds: its energy is in the document, the status
    // window says so, and the monitor shows the list completed.
    ASSERT_TRUE(s.WaitUntil([&] { return DocumentEnergy(document) != 0; }, 45)) << s.ProgramLog();
    const std::string reference = OVScreenSession::ReadFile(std::string(OV_TEST_DATA_DIR) + "/water_energy.txt");
    EXPECT_NEAR(DocumentEnergy(document), std::stod(reference), 1e-6);

    const Geometry m = s.WindowGeometry(monitor);
    const Geometry status = {m.x + kStatusCellX, m.y + kStatusCellY, kStatusCellWidth, kRowHeight};
    EXPECT_TRUE(s.WaitForRegion("monitor_list_completed.png", status, 12, 0.01, 15));
    s.SaveScreen("calc_job_ended");
    EXPECT_EQ(DismissTheJobsStatus(s, logged, 20), "") << "the start's and the end's words, each gone with Return";
    EXPECT_NE(TransactionLog(s).find("has completed", logged), std::string::npos) << TransactionLog(s);
}

}  // namespace
