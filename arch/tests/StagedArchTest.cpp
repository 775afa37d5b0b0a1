// Runs the staged ov_arch on this machine and checks the lines the
// application reads at fixed positions.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program; passing it on gives the child the same
// environment.
extern char** environ;

namespace {

// Returns what the child wrote to standard output. If the pipe or the spawn fails, the text is
// empty and status keeps the caller's value.
std::string runProgram(const std::string& path, const std::vector<std::string>& args, int* status) {
  int fds[2];
  if (pipe(fds) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed before reading, or read would never report the end of
  // the output.
  close(fds[1]);
  std::string out;
  char buf[512];
  for (ssize_t n; rc == 0 && (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
  close(fds[0]);
  // Waiting comes after the pipe is drained, since a child blocked on a full pipe would never
  // exit.
  if (rc == 0) waitpid(pid, status, 0);
  return out;
}

// A final newline adds no extra entry, but an empty line counts: "a\n\n" gives two.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

TEST(StagedArch, VerboseReportOnThisMachine) {
  const std::string program = std::string(OV_BUNDLE_DIR) + "/SharedSupport/ov_arch";
  // If nothing is spawned, -1 stays here and the WIFEXITED check fails.
  int status = -1;
  std::string out = runProgram(program, {"-v"}, &status);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
#if defined(__x86_64__) || defined(__i386__)
  std::vector<std::string> l = lines(out);
  ASSERT_GE(l.size(), 4u) << out;
  // CPUID returns the vendor as exactly 12 bytes.
  EXPECT_EQ(l[0].size(), 12u) << "vendor line: " << l[0];
  EXPECT_EQ(l[1].rfind("Extensions Supported -", 0), 0u) << l[1];
  // Searches instead of matching the start, because a brandid field may come first.
  EXPECT_NE(l[2].find("family,model,stepping="), std::string::npos) << l[2];
  EXPECT_FALSE(l[3].empty());
  if (l[0] == "GenuineIntel" || l[0] == "AuthenticAMD") {
    ASSERT_EQ(l.size(), 5u) << out;
    EXPECT_TRUE(l[4] == "P2" || l[4] == "P4") << l[4];
  }
  // The application takes the first 20 characters of line 4 as the
  // machine description and the first 9 of line 5 as the build choice.
  EXPECT_EQ(out.back(), '\n');
#endif
}

TEST(StagedArch, TerseReportIsTheClassAlone) {
  const std::string program = std::string(OV_BUNDLE_DIR) + "/SharedSupport/ov_arch";
  int status = -1;
  std::string out = runProgram(program, {"-n"}, &status);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
#if defined(__x86_64__) || defined(__i386__)
  // Empty output is allowed because ancient processors print no class.
  EXPECT_TRUE(out == "P2" || out == "P4" || out.empty()) << out;
#endif
}

}  // namespace
