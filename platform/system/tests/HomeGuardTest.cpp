// The test main gives each test program a home of its own, and the home
// guard notes every path a test, or a program it starts, opens in the home
// of the user who runs the suite.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

std::string Env(const char* name) {
  const char* value = getenv(name);
  return value ? value : "";
}

bool Under(const std::string& path, const std::string& folder) {
  return !folder.empty() && path.compare(0, folder.size() + 1, folder + "/") == 0;
}

TEST(OwnHome, EveryFolderAUserSetsIsTheTestsOwn) {
  const std::string home = Env("HOME");
  ASSERT_FALSE(home.empty());
  EXPECT_NE(fs::canonical(home), fs::path(Env("OV_GUARD_HOME"))) << "the user's own home";
  const fs::path root = fs::path(home).parent_path();
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                           "XDG_RUNTIME_DIR", "TMPDIR"}) {
    EXPECT_TRUE(Under(Env(name), root.string())) << name << " = " << Env(name);
    EXPECT_TRUE(fs::is_directory(Env(name))) << name;
  }
  EXPECT_TRUE(Under(fs::temp_directory_path().string(), root.string()));
  for (const char* name : {"ORVA_QCHEMRC", "ORVA_EXEC", "QC", "DISPLAY"})
    EXPECT_EQ(getenv(name), nullptr) << name << " comes from the user";
  EXPECT_TRUE(fs::is_empty(Env("XDG_CONFIG_HOME"))) << "no preferences of anyone's";
  // No program is looked for in the user's home, in folders that exist or
  // not (a missing ~/.cargo/bin was kept, and every program started was
  // looked for there first).
  std::stringstream path(Env("PATH"));
  for (std::string entry; std::getline(path, entry, ':');) {
    EXPECT_FALSE(entry.empty() || entry[0] != '/') << "PATH holds the relative entry \"" << entry << "\"";
    EXPECT_FALSE(entry == Env("OV_GUARD_HOME") || Under(entry, Env("OV_GUARD_HOME"))) << "PATH holds " << entry;
  }
}

#ifdef OV_HOME_GUARD
// A stand-in for the user's home, a shell run with the guard preloaded in
// it, and the lines the guard noted.
class HomeGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    user_ = fs::temp_directory_path() / "user";
    fs::create_directories(user_ / "own");
    std::ofstream(user_ / "settings") << "x\n";
    std::ofstream(user_ / "own" / "data") << "x\n";
    report_ = fs::temp_directory_path() / "guard.txt";
    fs::remove(report_);
  }
  void TearDown() override { fs::remove_all(user_); }

  std::string Run(const std::string& script, const std::string& folder) {
    const std::vector<std::string> env = {
        std::string("LD_PRELOAD=") + OV_HOME_GUARD, "OV_GUARD_HOME=" + user_.string(),
        "OV_GUARD_REPORT=" + report_.string(), "OV_GUARD_EXEMPT=/nowhere:" + (user_ / "own").string(),
        "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const std::string command = "cd '" + folder + "' && " + script;
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), envp.data()), 0);
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream in(report_);
    std::stringstream noted;
    noted << in.rdbuf();
    return noted.str();
  }

  fs::path user_, report_;
};

TEST_F(HomeGuard, NotesPathsInTheUsersHomeAndNoOthers) {
  const std::string settings = (user_ / "settings").string();
  const struct {
    const char* what;
    std::string script, folder;
    bool noted;
  } cases[] = {
      {"an absolute path", "cat " + settings + " >/dev/null", "/", true},
      {"a relative path", "cat ../settings >/dev/null", (user_ / "own").string(), true},
      {"dot-dot out of a folder outside", "cat /tmp/../" + settings.substr(1) + " >/dev/null", "/", true},
      {"a file written", "echo y > " + (user_ / "new").string(), "/", true},
      {"a folder listed", "ls " + user_.string() + " >/dev/null", "/", true},
      {"an exempt folder", "cat own/data >/dev/null", user_.string(), false},
      {"elsewhere", "cat /etc/hostname >/dev/null", "/", false},
  };
  for (const auto& c : cases) {
    fs::remove(report_);
    const std::string noted = Run(c.script, c.folder);
    EXPECT_EQ(noted.find(user_.string()) != std::string::npos, c.noted) << c.what << "\n" << noted;
  }
}
#endif

}  // namespace
