#include "CLMacGUI/jobs/GraphicsRun.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/carbon/events/OVEventHarness.h"
#include "platform/presenter/ScreenReport.h"

namespace {

// The screen report is kept only with OV_SCREEN_LAYOUT set, which is read
// once: it is set before any test of this program runs. Headless, nothing
// writes the file.
const bool kReportKept = setenv("OV_SCREEN_LAYOUT", "/dev/null", 1) == 0;

struct Ended {
    pid_t pid = 0;
    int status = -1;
    std::string runsAtEnd;  // "graphics.runs" as the end's work found it
};

std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void noteEnd(pid_t pid, int status, void* data) {
    auto* e = static_cast<Ended*>(data);
    e->pid = pid;
    e->status = status;
    e->runsAtEnd = OVReportedStates()["graphics.runs"];
}

void waitForEnd(Ended* ended, int seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (ended->pid == 0 && std::chrono::steady_clock::now() < until) {
        OVRunEventLoopIterations(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

TEST(GraphicsRun, EngineStartsWithItsArgumentEnvironmentAndFolder) {
    EXPECT_EQ(GraphicsEngineFolder("/s", "P4"), "/s/P4/");
    EXPECT_EQ(GraphicsEngineFolder("/s", "G4"), "/s/G3/");
    int error = 1;
    EXPECT_EQ(InstallMachTerminationNotifier(0, nullptr, nullptr, &error), -1);
    EXPECT_EQ(InstallMachTerminationNotifier(5, [](pid_t) {}, nullptr, &error), -3);

    std::filesystem::path root = std::filesystem::temp_directory_path() / ("ov-grun-" + std::to_string(getpid()));
    std::filesystem::path engine = root / "P4", docs = root / "list_tmp" / "water";
    std::filesystem::create_directories(engine);
    std::filesystem::create_directories(docs);
    std::filesystem::path report = root / "report";
    std::ofstream(engine / "ov_graphics") << "#!/bin/sh\necho \"$1|$ORVA_EXEC|$(pwd)\" > '" << report.string()
                                          << "'\nexit 3\n";
    chmod((engine / "ov_graphics").c_str(), 0700);
    unsetenv("ORVA_EXEC");

    Ended ended;
    pid_t pid = 0;
    std::string document = (docs / "input").string();
    std::string engineFolder = GraphicsEngineFolder(root.c_str(), "P4");
    ASSERT_EQ(SubmitModelGraphics(engineFolder.c_str(), document.c_str(),
                                  noteEnd,
                                  &ended, &pid),
              0);
    EXPECT_EQ(std::getenv("ORVA_EXEC"), nullptr);  // the child's alone
    waitForEnd(&ended, 10);
    EXPECT_EQ(ended.pid, pid);
    ASSERT_TRUE(WIFEXITED(ended.status));
    EXPECT_EQ(WEXITSTATUS(ended.status), 3);
    // The end's work (which may hold the loop with a failure's alert) finds
    // the run counted as ended: the report never says it still runs.
    ASSERT_TRUE(kReportKept);
    EXPECT_EQ(ended.runsAtEnd, "0");
    char real[PATH_MAX];
    ASSERT_NE(realpath(docs.c_str(), real), nullptr);
    EXPECT_EQ(Slurp(report), document + "|" + engineFolder + "|" + real + "\n");

    EXPECT_NE(SubmitModelGraphics((root / "G3/").c_str(), document.c_str(), nullptr, nullptr, &pid), 0);
    OVEventLoopReset();
    std::filesystem::remove_all(root);
}

TEST(GraphicsRun, StagedEngineRunsFromItsProcessorFolder) {
    // Both processor folders hold the staged ov_graphics.
    const std::string shared = std::string(OV_BUNDLE_DIR) + "/SharedSupport";
    for (const char* choice : {"P4", "G4"}) {
        std::string engine = GraphicsEngineFolder(shared.c_str(), choice) + "ov_graphics";
        EXPECT_EQ(access(engine.c_str(), X_OK), 0) << engine;
    }
    // A molecule folder without a structure: the engine starts there, says
    // why it stops in its return code, and its end is seen.
    std::filesystem::path docs = std::filesystem::temp_directory_path() / ("ov-grun-staged-" + std::to_string(getpid()));
    std::filesystem::create_directories(docs);
    std::ofstream(docs / "input") << "SOPT MMFF\nempty\n0 1\nENDCART\n";
    Ended ended;
    pid_t pid = 0;
    std::string engineFolder = GraphicsEngineFolder(shared.c_str(), "P4");
    ASSERT_EQ(SubmitModelGraphics(engineFolder.c_str(), (docs / "input").c_str(),
                                  noteEnd,
                                  &ended, &pid),
              0);
    waitForEnd(&ended, 30);
    EXPECT_EQ(ended.pid, pid);
    ASSERT_TRUE(WIFEXITED(ended.status));
    EXPECT_NE(WEXITSTATUS(ended.status), 0);
    std::string code = Slurp(docs / "ret_code");
    EXPECT_NE(code.find("ov_graphics"), std::string::npos) << code;
    EXPECT_EQ(code.find(" 125 "), std::string::npos) << code;  // rewritten at its exit
    OVEventLoopReset();
    std::filesystem::remove_all(docs);
}
