// The main of every test program. Each test process gets a home of its
// own: HOME, the XDG folders and TMPDIR point into one fresh private folder
// made before the first test and removed after the last. Whatever the user
// who runs the suite has set (preferences, recent files, job lists, the
// name database, engine rc files, the variables that steer the engines)
// changes no result, and no test writes into the user's home; a test that
// needs a setting sets it.
//
// The user's home is handed on in OV_GUARD_HOME. In the default build the
// main starts itself again with the home guard (HomeGuard.c) preloaded, so
// that every path under that home which this process or a program it
// starts opens is noted in the report file, and the run fails, naming each
// path.
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Variables through which a user steers the program or its engines; a test
// that needs one sets it.
const char* const kUserVariables[] = {
    "ORVA_EXEC",  "ORVA_ROOT",  "ORVA_DFT",      "ORVA_MECHANICS", "ORVA_QCHEMRC", "ORVANTA_MACX_JOB_HEADER",
    "QC",         "DISPLAY",    "WAYLAND_DISPLAY", "XAUTHORITY",   "PSI_SCRATCH",  "PSIDATADIR",
    "XDG_DATA_DIRS", "XDG_CONFIG_DIRS",
};

std::string RealPath(const char* path) {
    char resolved[PATH_MAX];
    return path && realpath(path, resolved) ? std::string(resolved) : std::string();
}

// PATH without the folders inside the user's home (a user's own tools and
// shims): a test runs the system's programs and those the build makes.
void DropHomeFromPath(const std::string& home) {
    const char* path = getenv("PATH");
    if (!path || home.empty()) return;
    std::string kept, entry;
    std::string all = std::string(path) + ":";
    for (char c : all) {
        if (c != ':') {
            entry += c;
            continue;
        }
        // A folder that does not exist (yet) is judged by its name.
        const std::string real = RealPath(entry.c_str());
        const std::string& judged = real.empty() ? entry : real;
        const bool inHome = judged == home || judged.compare(0, home.size() + 1, home + "/") == 0;
        if (!entry.empty() && entry[0] == '/' && !inHome) kept += (kept.empty() ? "" : ":") + entry;
        entry.clear();
    }
    setenv("PATH", kept.c_str(), 1);
}

class OwnHome : public ::testing::Environment {
  public:
    // Makes the folders and points the environment at them. Runs before
    // gtest starts, so that nothing of a test program reads the user's own.
    bool Make() {
        const std::string user = RealPath(getenv("HOME"));
        if (!getenv("OV_GUARD_HOME") && !user.empty() && user != "/") setenv("OV_GUARD_HOME", user.c_str(), 1);
        if (const char* guarded = getenv("OV_GUARD_HOME")) DropHomeFromPath(guarded);
        const char* tmp = getenv("TMPDIR");
        std::string base = tmp && *tmp && std::filesystem::is_directory(tmp) ? tmp : "/tmp";
        std::string pattern = base + "/ov-test-XXXXXX";
        if (!mkdtemp(pattern.data())) return false;
        root_ = pattern;
        maker_ = getpid();
        const std::string home = root_ + "/home";
        const struct {
            const char* variable;  // nullptr: made, not named
            std::string path;
        } folders[] = {
            {"HOME", home},
            {"XDG_CONFIG_HOME", home + "/.config"},
            {"XDG_DATA_HOME", home + "/.local/share"},
            {"XDG_STATE_HOME", home + "/.local/state"},
            {"XDG_CACHE_HOME", home + "/.cache"},
            {"XDG_RUNTIME_DIR", root_ + "/run"},
            {"TMPDIR", root_ + "/tmp"},
        };
        for (const auto& f : folders) {
            std::error_code failed;
            std::filesystem::create_directories(f.path, failed);
            if (failed) return false;
            chmod(f.path.c_str(), 0700);
            setenv(f.variable, f.path.c_str(), 1);
        }
        for (const char* name : kUserVariables) unsetenv(name);
        report_ = root_ + "/home-guard.txt";
        setenv("OV_GUARD_REPORT", report_.c_str(), 1);
        // Paths of the checkout and the build are the test's own, even where
        // they lie inside the user's home.
        std::string exempt = RealPath(OV_SOURCE_DIR) + ":" + RealPath(OV_BUNDLE_DIR "/..") + ":" + RealPath(root_.c_str());
        setenv("OV_GUARD_EXEMPT", exempt.c_str(), 1);
        return true;
    }

    // The paths under the user's home that the guard noted fail the run.
    void TearDown() override {
        std::ifstream in(report_);
        std::string line, all;
        int count = 0;
        while (std::getline(in, line) && count < 50) {
            all += "  " + line + "\n";
            ++count;
        }
        if (count > 0)
            ADD_FAILURE() << "The test reached into the home of the user who runs the suite ("
                          << getenv("OV_GUARD_HOME") << "); a test uses only its own folders:\n"
                          << all;
    }

    // Only the process that made the folder removes it: a child forked by a
    // test that ends through exit() runs this too.
    ~OwnHome() override {
        if (root_.empty() || getpid() != maker_) return;
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);  // removes links, never follows them
    }

  private:
    std::string root_, report_;
    pid_t maker_ = 0;
};

// Starts this program again with the home guard preloaded, unless it is
// already; returns only when it could not.
void PreloadHomeGuard(char** argv) {
#ifdef OV_HOME_GUARD
    const char* preload = getenv("LD_PRELOAD");
    if (preload && std::strstr(preload, OV_HOME_GUARD)) return;
    if (access(OV_HOME_GUARD, R_OK) != 0) return;
    std::string list = OV_HOME_GUARD;
    if (preload && *preload) list += std::string(":") + preload;
    setenv("LD_PRELOAD", list.c_str(), 1);
    execv("/proc/self/exe", argv);
    std::fprintf(stderr, "test main: could not start again with the home guard\n");
#else
    (void)argv;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    PreloadHomeGuard(argv);
    auto* home = new OwnHome;
    if (!home->Make()) {
        std::fprintf(stderr, "test main: could not make the test's own home folder\n");
        return 2;
    }
    ::testing::InitGoogleMock(&argc, argv);
    ::testing::AddGlobalTestEnvironment(home);  // gtest owns and deletes it
    return RUN_ALL_TESTS();
}
