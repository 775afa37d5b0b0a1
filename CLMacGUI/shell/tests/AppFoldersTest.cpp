/*
 * Checks the per-run temporary folder and the lookup of the executable's folder against the real
 * file system. The fixture points TMPDIR at a fresh directory, so the run folder and the siblings
 * made beside it stay inside that root. Whether a run counts as live is tested through flock on
 * its lock file: a held lock keeps the folder, an unheld one lets cleaning remove it.
 */
#include "CLMacGUI/documents/AppFolders.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class AppTempArea : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ov_temp_area.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        const char* old = getenv("TMPDIR");
        // Copied before setenv, which may invalidate the pointer getenv returned.
        oldTmp_ = old ? old : "";
        hadTmp_ = old != nullptr;
        setenv("TMPDIR", root_.c_str(), 1);
    }
    void TearDown() override {
        // Released first, while TMPDIR and the root are still those the run folder was made under.
        ReleaseAppTempArea();
        if (hadTmp_)
            setenv("TMPDIR", oldTmp_.c_str(), 1);
        else
            unsetenv("TMPDIR");
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    // A folder beside this run's, as another run leaves it.
    std::string sibling(const char* name, bool withLock) {
        std::string path = area() + "/" + name;
        fs::create_directories(path);
        std::ofstream(path + "/data") << "x";
        // The temporary stream creates an empty file and closes it at once; no flock is taken, so
        // the run looks ended.
        if (withLock) std::ofstream(path + "/lock");
        return path;
    }
    std::string area() { return fs::path(AppTempAreaPath()).parent_path().string(); }

    std::string root_, oldTmp_;
    // Tells an unset TMPDIR from an empty one, as oldTmp_ is "" for both.
    bool hadTmp_ = false;
};

TEST_F(AppTempArea, RunFolderIsPrivateAndLocked) {
    FSRef ref;
    ASSERT_EQ(GetAppTempArea(&ref), noErr);
    std::string run = AppTempAreaPath();
    EXPECT_EQ(fs::path(run).parent_path().filename(), "OrvantaModel");
    struct stat info;
    ASSERT_EQ(stat(run.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Another opener cannot take the lock while the run lives.
    int fd = open((run + "/lock").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // flock belongs to the open file description, so this second open conflicts even within one
    // process.
    EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);
    close(fd);
    // The same folder on every call.
    FSRef again;
    ASSERT_EQ(GetAppTempArea(&again), noErr);
    EXPECT_EQ(AppTempAreaPath(), run);

    ReleaseAppTempArea();
    EXPECT_FALSE(fs::exists(run));
}

TEST_F(AppTempArea, CleanRemovesOnlyEndedRuns) {
    std::string run = AppTempAreaPath();
    ASSERT_FALSE(run.empty());
    std::string ended = sibling("run.ended", true);
    std::string live = sibling("run.live", true);
    std::string fresh = sibling("run.fresh", false);  // no lock yet: a run being made
    int held = open((live + "/lock").c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    // A link in the area is never followed.
    std::string outside = root_ + "/outside";
    fs::create_directories(outside);
    std::ofstream(outside + "/keep") << "x";
    // With an unheld lock here, following the link would make the target look like an ended run
    // and delete "keep".
    std::ofstream(outside + "/lock");
    fs::create_directory_symlink(outside, area() + "/run.link");

    // Of the four siblings only run.ended counts: run.live is locked, run.fresh has no lock file,
    // run.link is a link.
    EXPECT_EQ(CleanAppTempArea(), 1);
    EXPECT_FALSE(fs::exists(ended));
    EXPECT_TRUE(fs::exists(live + "/data"));
    EXPECT_TRUE(fs::exists(fresh + "/data"));
    EXPECT_TRUE(fs::exists(outside + "/keep"));
    EXPECT_TRUE(fs::exists(run + "/lock"));
    // Closing the only descriptor drops the flock, so the next pass removes run.live.
    close(held);
    EXPECT_EQ(CleanAppTempArea(), 1) << "the live run has ended now";
    EXPECT_FALSE(fs::exists(live));
}

TEST(GetImagePath, FolderOfTheExecutable) {
    char path[4096];
    ASSERT_EQ(GetImagePath(path, sizeof path), noErr);
    EXPECT_TRUE(fs::exists(std::string(path) + "/shell_tests"));
    char tiny[4];
    EXPECT_EQ(GetImagePath(tiny, sizeof tiny), -37);
}

}  // namespace
