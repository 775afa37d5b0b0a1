// The staged program: command line, signals and the temporary area of two
// runs side by side.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/quicktime/tests/support/GoldenImage.h"

namespace fs = std::filesystem;

namespace {

// Returns a new string on each call, so a caller that needs a pointer into the path has to keep
// the result in a variable first, as Start does.
std::string Program() { return std::string(OV_BUNDLE_DIR) + "/bin/OrvantaModel"; }

// Gives a test its own scratch directory, which Start passes to the program as TMPDIR. Two runs
// within one test therefore share a temporary area, while Runs sees nothing from other tests.
class StagedProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char pattern[] = "/tmp/ov_program_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    // A program a failed check left running is ended: it would run on and
    // hold the test's output open.
    void TearDown() override {
        // With WNOHANG, 0 means the child is still running. A pid that Wait has already collected
        // gives -1 and is skipped, so no signal goes to a number the system may have reused.
        for (pid_t pid : started_)
            if (waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    // Starts the program with its output in a file; returns the pid.
    pid_t Start(const std::vector<std::string>& args, const std::string& log) {
        pid_t pid = fork();
        if (pid == 0) {
            // Set after the fork, so these changes reach the child alone and the test process
            // keeps its own environment.
            setenv("TMPDIR", dir_.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
            setenv("OV_BUNDLE_DIR", OV_BUNDLE_DIR, 1);
            // Headless: never the desktop of whoever runs the tests.
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            // Only stderr goes to the log; stdout stays the test's own. Mode "w" empties the file,
            // so two runs in one test need different log names.
            FILE* out = freopen((dir_ + "/" + log).c_str(), "w", stderr);
            (void)out;
            std::vector<char*> argv;
            std::string program = Program();
            argv.push_back(program.data());
            // argv holds pointers into these strings. The copies are complete before the first
            // pointer is taken, and they live until execv replaces the process.
            std::vector<std::string> copies(args);
            for (std::string& a : copies) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            // Reached only if execv fails. _exit skips the exit handlers inherited from the test
            // process, and Wait then reports 127.
            _exit(127);
        }
        // A failed fork gives -1, which must stay out of the list: kill(-1, SIGKILL) in TearDown
        // would address every process the user may signal.
        if (pid > 0) started_.push_back(pid);
        return pid;
    }
    // Returns the exit code, or the negated signal number if a signal ended the program (SIGTERM
    // gives -15). -1000 lies outside both ranges and means the time ran out and the program was
    // killed.
    int Wait(pid_t pid) {
        int status = 0;
        for (int i = 0; i < 400; ++i) {  // 20 s: generous for a loaded machine
            if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1000;
    }
    // The run folders in the temporary area.
    std::vector<std::string> Runs() {
        std::vector<std::string> runs;
        std::string area = dir_ + "/orvanta-" + std::to_string(getuid()) + "/OrvantaModel";
        // Until a run has created the area the iterator fails to open it; with the error code that
        // yields an empty list instead of an exception.
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(area, ignored)) runs.push_back(entry.path().string());
        return runs;
    }
    // Within 30 s: a sanitized build on a loaded machine starts slowly.
    bool WaitForRuns(size_t n) {
        for (int i = 0; i < 600; ++i) {
            if (Runs().size() >= n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    std::string dir_;
    std::vector<pid_t> started_;
};

TEST_F(StagedProgram, UnknownOptionPrintsUsage) {
    pid_t pid = Start({"--frobnicate"}, "usage.txt");
    EXPECT_EQ(Wait(pid), 2);
    std::ifstream in(dir_ + "/usage.txt");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("usage: OrvantaModel [--snapshot file.png] [file ...]"), std::string::npos) << text;
}

TEST_F(StagedProgram, TerminateQuitsInOrderAndKeepsTheFile) {
    // A copy of the water document the documents' tests keep.
    std::string file = dir_ + "/water.omol";
    fs::copy_file(std::string(OV_SOURCE_DIR) + "/CLMacGUI/documents/tests/data/omol/first_save.omol", file);
    std::string original;
    {
        std::ifstream in(file);
        original.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Time and content are both compared, because a save that wrote identical bytes would show
    // only in the time.
    auto before = fs::last_write_time(file);
    pid_t pid = Start({file, dir_ + "/missing.omol"}, "run.txt");
    ASSERT_TRUE(WaitForRuns(1));
    // The folder shows only that the run has begun; the pause lets it get on to opening the files
    // before the signal.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(pid, SIGTERM);
    // 0 needs a normal exit: a program simply killed by the signal would give -15.
    EXPECT_EQ(Wait(pid), 0);
    EXPECT_EQ(fs::last_write_time(file), before);
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, original);
    EXPECT_TRUE(Runs().empty()) << "the run's folder is removed at quit";
    std::ifstream log(dir_ + "/run.txt");
    std::string output((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(output.find("\"missing.omol\" couldn't be opened."), std::string::npos) << output;
    EXPECT_EQ(output.find("water"), std::string::npos) << "the document opened without a word: " << output;
}

TEST_F(StagedProgram, TwoRunsKeepEachOthersFolders) {
    pid_t first = Start({}, "first.txt");
    ASSERT_TRUE(WaitForRuns(1));
    // Taken while only one run exists, since directory order is unspecified and index 0 could
    // later be either folder.
    std::string firstRun = Runs()[0];
    // The temporary stream closes at the end of this statement, so the file is on disk before the
    // second run starts.
    std::ofstream(firstRun + "/work") << "x";
    pid_t second = Start({}, "second.txt");
    ASSERT_TRUE(WaitForRuns(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(fs::exists(firstRun + "/work")) << "the second start leaves a live run's folder";
    // SIGINT here and SIGTERM below, so both signals are shown to end a run in order.
    kill(second, SIGINT);
    EXPECT_EQ(Wait(second), 0);
    EXPECT_TRUE(fs::exists(firstRun + "/work"));
    kill(first, SIGTERM);
    EXPECT_EQ(Wait(first), 0);
    EXPECT_TRUE(Runs().empty());
}

TEST_F(StagedProgram, SnapshotDrawsTheScreenIntoAPngAndQuitsInOrder) {
    const std::string fixture = dir_ + "/benzene.xyz";
    fs::copy_file(std::string(OV_SOURCE_DIR) + "/CLMacGUI/model/tests/data/perception/benzene.xyz", fixture);
    std::ifstream original(fixture);
    const std::string before((std::istreambuf_iterator<char>(original)), {});
    const std::string png = dir_ + "/screen.png";
    pid_t pid = Start({"--snapshot", png, fixture}, "snapshot.txt");
    // No signal is sent: the snapshot timer makes the program quit by itself. main turns a 0 into
    // 1 when no snapshot was written, so 0 also vouches for the PNG.
    ASSERT_EQ(Wait(pid), 0);
    std::ifstream log(dir_ + "/snapshot.txt");
    const std::string output((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(output.find("snapshot written to " + png), std::string::npos) << output;
    OVTestImage image;
    ASSERT_TRUE(OVReadPNGFile(png, &image));
    ASSERT_EQ(image.width, 1280);
    ASSERT_EQ(image.height, 800);
    // The menu strip and the tools palette, as drawn by the compositor.
    std::vector<uint8_t> strip = OVCropTestImage(image, 0, 0, 1280, 22);
    // The last argument is the row length in bytes, four per pixel: 1280 * 4 = 5120.
    EXPECT_TRUE(OVMatchesGolden("snapshot_menu_strip.png", strip.data(), 1280, 22, 1280 * 4));
    std::vector<uint8_t> tools = OVCropTestImage(image, 800, 30, 300, 120);
    EXPECT_TRUE(OVMatchesGolden("snapshot_tools.png", tools.data(), 300, 120, 300 * 4));
    std::ifstream after(fixture);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), {}), before);
    EXPECT_TRUE(Runs().empty()) << "the run's folder is removed at quit";
}

TEST_F(StagedProgram, SnapshotRefusesAMissingOrUnwritableFile) {
    // With no argument after the option, main returns 2 before it starts the application.
    pid_t pid = Start({"--snapshot"}, "missing.txt");
    EXPECT_EQ(Wait(pid), 2);
    // The folders in this path don't exist, so writing the PNG fails after the screen is drawn;
    // the run still quits in order, and main changes its 0 to 1.
    pid = Start({"--snapshot", dir_ + "/no/such/folder/screen.png"}, "unwritable.txt");
    EXPECT_EQ(Wait(pid), 1) << "a snapshot that was not written is a failure";
    std::ifstream log(dir_ + "/unwritable.txt");
    const std::string output((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(output.find("could not write the snapshot"), std::string::npos) << output;
    EXPECT_TRUE(Runs().empty());
}

}  // namespace
