#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/carbon/events/OVEventHarness.h"
#include "platform/system/Processes.h"
#include "platform/system/SystemInfo.h"

extern char** environ;

namespace {

// Prints "fds" and the numbers of the descriptors open in this process
// (but the one that reads the list).
void PrintOpenDescriptors() {
  DIR* folder = opendir("/proc/self/fd");
  if (!folder) return;
  std::vector<int> open;
  while (dirent* entry = readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = atoi(entry->d_name);
    if (fd != dirfd(folder)) open.push_back(fd);
  }
  closedir(folder);
  std::sort(open.begin(), open.end());
  printf("fds");
  for (int fd : open) printf(" %d", fd);
  printf("\n");
}

// This test program is also its own child: with OV_TEST_CHILD set it acts
// before the tests start and exits.
struct ChildMode {
  ChildMode() {
    const char* mode = getenv("OV_TEST_CHILD");
    if (!mode) return;
    if (!strcmp(mode, "report")) {  // prints its arguments, environment size and folder
      std::string args;
      std::string cmdline;
      if (FILE* f = fopen("/proc/self/cmdline", "r")) {
        int c;
        while ((c = fgetc(f)) != EOF) cmdline.push_back(c ? char(c) : '|');
        fclose(f);
      }
      int envCount = 0;
      for (char** e = environ; *e; ++e) ++envCount;
      char cwd[1024];
      printf("%s\n%d\n%s\n", cmdline.c_str(), envCount, getcwd(cwd, sizeof cwd) ? cwd : "?");
      fflush(stdout);
      _exit(0);
    }
    if (!strcmp(mode, "echo") || !strcmp(mode, "echo-fds")) {  // copies its standard input to its standard output
      char buf[256];
      ssize_t n;
      while ((n = read(0, buf, sizeof buf)) > 0) fwrite(buf, 1, size_t(n), stdout);
      if (!strcmp(mode, "echo-fds")) PrintOpenDescriptors();
      fflush(stdout);
      _exit(0);
    }
    if (!strcmp(mode, "fds")) {
      PrintOpenDescriptors();
      fflush(stdout);
      _exit(0);
    }
    // The three below say "ready" on their standard output once their
    // signals are set up, so a test never stops a child that is still
    // starting (slow under the sanitizers).
    if (!strcmp(mode, "exit3")) {
      puts("ready");
      fflush(stdout);
      usleep(100000);
      _exit(3);
    }
    if (!strcmp(mode, "sleep")) {
      puts("ready");
      fflush(stdout);
      sleep(30);
      _exit(0);
    }
    if (!strcmp(mode, "deaf")) {  // ignores TERM
      signal(SIGTERM, SIG_IGN);
      puts("ready");
      fflush(stdout);
      sleep(30);
      _exit(0);
    }
  }
} gChildMode;

std::string ReadAll(int fd) {
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
  close(fd);
  return out;
}

TEST(Processes, ArgumentsTravelLiterallyWithTheGivenEnvironmentAndFolder) {
  const char* argv[] = {"child", "two words", "$(rm -rf ~); echo", nullptr};
  const char* envp[] = {"OV_TEST_CHILD=report", "GREETING=hi", nullptr};
  pid_t pid = 0;
  int out = -1;
  ASSERT_EQ(OVSpawnProcess("/proc/self/exe", argv, envp, "/", &pid, &out), noErr);
  std::string text = ReadAll(out);
  int status = 0;
  ASSERT_EQ(OVWaitStartedProcess(pid, &status), noErr);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(text, "child|two words|$(rm -rf ~); echo|\n2\n/\n");
  EXPECT_EQ(OVSpawnProcess("/nonexistent/program", argv, envp, nullptr, &pid, nullptr), fnfErr);
}

TEST(Processes, InputGoesThroughAPipeAndProgramsAreFoundOnThePath) {
  const char* argv[] = {"child", nullptr};
  const char* envp[] = {"OV_TEST_CHILD=echo", nullptr};
  pid_t pid = 0;
  int in = -1, out = -1;
  ASSERT_EQ(OVSpawnProcessWithInput("/proc/self/exe", argv, envp, nullptr, &pid, &in, &out), noErr);
  ASSERT_EQ(write(in, "PNG bytes\0here", 14), 14);
  close(in);
  EXPECT_EQ(ReadAll(out), std::string("PNG bytes\0here", 14));
  int status = 0;
  ASSERT_EQ(OVWaitStartedProcess(pid, &status), noErr);

  std::string saved = getenv("PATH") ? getenv("PATH") : "";
  std::string found;
  setenv("PATH", "relative:/nonexistent:/bin:/usr/bin", 1);
  EXPECT_TRUE(OVFindProgram("sh", &found));
  EXPECT_EQ(found, "/bin/sh");
  EXPECT_FALSE(OVFindProgram("no-such-program-here", &found));
  EXPECT_FALSE(OVFindProgram("/bin/sh", &found)) << "a name, not a path";
  setenv("PATH", saved.c_str(), 1);
}

// A child keeps only its standard descriptors, whatever the parent holds
// open without close-on-exec (a listening socket, the display's
// connection, a test runner's pipe): a child that outlives us (the job
// monitor) would keep them open. The pipes handed to it on purpose, its
// input and output, still arrive.
TEST(Processes, AChildInheritsOnlyItsStandardDescriptors) {
  int stray[2];
  ASSERT_EQ(pipe(stray), 0);  // no close-on-exec, as a library may leave it
  const int file = open("/dev/null", O_RDONLY);
  ASSERT_GE(file, 0);
  const struct {
    const char* mode;
    const char* input;  // null: no input pipe
    const char* expected;
  } cases[] = {
      {"fds", nullptr, "fds 0 1 2\n"},
      {"echo-fds", "handed on purpose\n", "handed on purpose\nfds 0 1 2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string variable = std::string("OV_TEST_CHILD=") + c.mode;
    const char* argv[] = {"child", nullptr};
    const char* envp[] = {variable.c_str(), nullptr};
    pid_t pid = 0;
    int in = -1, out = -1;
    ASSERT_EQ(OVSpawnProcessWithInput("/proc/self/exe", argv, envp, nullptr, &pid, c.input ? &in : nullptr, &out),
              noErr);
    if (c.input) {
      const ssize_t length = ssize_t(strlen(c.input));
      EXPECT_EQ(write(in, c.input, size_t(length)), length);
      close(in);
    }
    EXPECT_EQ(ReadAll(out), c.expected);
    int status = 0;
    ASSERT_EQ(OVWaitStartedProcess(pid, &status), noErr);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  // A pipe reaches its end once we close our end, though a child of ours
  // still runs.
  const char* argv[] = {"child", nullptr};
  const char* envp[] = {"OV_TEST_CHILD=sleep", nullptr};
  pid_t pid = 0;
  int out = -1;
  ASSERT_EQ(OVSpawnProcess("/proc/self/exe", argv, envp, nullptr, &pid, &out), noErr);
  char ready[6] = {};
  EXPECT_EQ(read(out, ready, 6), 6);
  close(out);
  close(stray[1]);
  pollfd end = {stray[0], POLLIN, 0};
  EXPECT_EQ(poll(&end, 1, 0), 1);
  EXPECT_TRUE(end.revents & POLLHUP) << "the sleeping child holds the pipe's write end";
  EXPECT_EQ(OVKillStartedProcess(pid, SIGKILL), noErr);
  int status = 0;
  EXPECT_EQ(OVWaitStartedProcess(pid, &status), noErr);
  close(stray[0]);
  close(file);
}

struct ExitSeen {
  pid_t pid = 0;
  int status = -1;
};
void OnExit(pid_t pid, int status, void* data) {
  auto* seen = static_cast<ExitSeen*>(data);
  seen->pid = pid;
  seen->status = status;
  QuitEventLoop(GetCurrentEventLoop());
}

TEST(Processes, TheLoopSeesAChildsExit) {
  OVEventLoopReset();
  const char* argv[] = {"child", nullptr};
  const char* envp[] = {"OV_TEST_CHILD=exit3", nullptr};
  pid_t pid = 0;
  ASSERT_EQ(OVSpawnProcess("/proc/self/exe", argv, envp, nullptr, &pid, nullptr), noErr);
  ExitSeen seen;
  ASSERT_EQ(OVWatchProcessExit(pid, OnExit, &seen, nullptr), noErr);
  EXPECT_EQ(RunCurrentEventLoop(20.0), eventLoopQuitErr);
  EXPECT_EQ(seen.pid, pid);
  EXPECT_TRUE(WIFEXITED(seen.status) && WEXITSTATUS(seen.status) == 3);
  EXPECT_EQ(OVKillStartedProcess(pid, SIGTERM), permErr) << "reaped: the pid is no longer ours";
}

// A child may take seconds (tar of a big list, lpstat with a slow server):
// the main thread reading its output and waiting for it keeps serving the
// display; the output (up to the limit) and the exit status still come.
TEST(Processes, WaitingForAChildServesTheDisplay) {
  struct Served {
    int serves = 0, endings = 0;
  } served;
  OVSetBlockedWaitTiming(0, 0);
  OVSetBlockedWaitHook(
      [](bool ending, void* data) {
        auto* s = static_cast<Served*>(data);
        ++(ending ? s->endings : s->serves);
      },
      &served);
  const char* argv[] = {"child", nullptr};
  const char* envp[] = {"OV_TEST_CHILD=exit3", nullptr};
  pid_t pid = 0;
  int fd = -1;
  ASSERT_EQ(OVSpawnProcess("/proc/self/exe", argv, envp, nullptr, &pid, &fd), noErr);
  std::string output;
  OVReadChildOutput(fd, 3, &output);  // the child writes, then lingers before it exits
  EXPECT_EQ(output, "rea");
  EXPECT_GE(served.serves, 1) << "while the output was read";
  EXPECT_EQ(served.endings, 1);
  int status = 0;
  EXPECT_EQ(OVWaitStartedProcess(pid, &status), noErr);
  served = Served();
  ASSERT_EQ(OVSpawnProcess("/proc/self/exe", argv, envp, nullptr, &pid, nullptr), noErr);
  EXPECT_EQ(OVWaitStartedProcess(pid, &status), noErr);
  OVSetBlockedWaitHook(nullptr, nullptr);
  OVSetBlockedWaitTiming(-1, -1);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
  EXPECT_GE(served.serves, 2) << "while the child was waited for";
  EXPECT_EQ(served.endings, 1);
}

TEST(Processes, OnlyOurOwnChildrenCanBeSignalled) {
  OVEventLoopReset();
  EXPECT_EQ(OVKillStartedProcess(getppid(), SIGTERM), permErr);
  EXPECT_EQ(OVKillStartedProcess(1, SIGTERM), permErr);
  EXPECT_EQ(OVWatchProcessExit(getppid(), OnExit, nullptr, nullptr), paramErr);
  const char* argv[] = {"child", nullptr};
  const char* envp[] = {"OV_TEST_CHILD=sleep", nullptr};
  pid_t pid = 0;
  ASSERT_EQ(OVSpawnProcess("/proc/self/exe", argv, envp, nullptr, &pid, nullptr), noErr);
  ExitSeen seen;
  ASSERT_EQ(OVWatchProcessExit(pid, OnExit, &seen, nullptr), noErr);
  EXPECT_EQ(OVKillStartedProcess(pid, SIGTERM), noErr);
  EXPECT_EQ(RunCurrentEventLoop(20.0), eventLoopQuitErr);
  EXPECT_TRUE(WIFSIGNALED(seen.status) && WTERMSIG(seen.status) == SIGTERM);
}

// The end of a process we did not start (the job monitor is detached) is
// seen without reaping it; a process that is gone cannot be watched.
TEST(Processes, TheLoopSeesTheEndOfAProcessNotOurs) {
  OVEventLoopReset();
  pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    pause();
    _exit(0);
  }
  ExitSeen seen;
  ASSERT_EQ(OVWatchProcessEnd(other, OnExit, &seen, nullptr), noErr);
  EXPECT_EQ(OVKillStartedProcess(other, SIGTERM), permErr) << "watched, still not ours";
  kill(other, SIGKILL);
  EXPECT_EQ(RunCurrentEventLoop(20.0), eventLoopQuitErr);
  EXPECT_EQ(seen.pid, other);
  EXPECT_EQ(seen.status, -1);
  int status = 0;
  EXPECT_EQ(waitpid(other, &status, 0), other) << "left for its parent to reap";
  EXPECT_EQ(OVWatchProcessEnd(other, OnExit, &seen, nullptr), paramErr);
}

// A program that ends while it still watches a process that outlives it
// (the job monitor) frees the watch: the leak checker of the sanitize
// build fails the child otherwise.
TEST(Processes, AWatchOfAProcessThatOutlivesTheProgramIsFreedAtExit) {
  EXPECT_EXIT(
      {
        OVEventLoopReset();
        ExitSeen seen;
        if (OVWatchProcessEnd(getppid(), OnExit, &seen, nullptr) != noErr) std::exit(2);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// A stop requested before the wait begins is still seen; a child deaf to
// TERM gets KILL after the grace period; an unstopped child just ends.
TEST(Processes, PolledWaitSeesAStopRequestedAtAnyMoment) {
  const struct {
    const char* mode;
    bool stop;
    bool stopSent;
    int endSignal;  // 0: exited
  } cases[] = {{"sleep", true, true, SIGTERM}, {"deaf", true, true, SIGKILL}, {"exit3", false, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    std::string variable = std::string("OV_TEST_CHILD=") + c.mode;
    const char* argv[] = {"child", nullptr};
    const char* envp[] = {variable.c_str(), nullptr};
    pid_t pid = 0;
    int out = -1;
    ASSERT_EQ(OVSpawnProcess("/proc/self/exe", argv, envp, nullptr, &pid, &out), noErr);
    char ready[6] = {};
    EXPECT_EQ(read(out, ready, 6), 6) << "the child has set up its signals";
    close(out);
    volatile sig_atomic_t stop = c.stop;
    int ticks = 0, status = 0;
    bool sent = !c.stopSent;
    time_t began = time(nullptr);
    ASSERT_EQ(OVWaitStartedProcessPolling(pid, &stop, 1, [&] { ++ticks; }, &status, &sent), noErr);
    EXPECT_LT(time(nullptr) - began, 10);
    EXPECT_EQ(sent, c.stopSent);
    EXPECT_GT(ticks, 0);
    if (c.endSignal) EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.endSignal);
    else EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
    EXPECT_EQ(OVWaitStartedProcessPolling(pid, &stop, 1, {}, &status, nullptr), permErr) << "reaped and forgotten";
  }
}

TEST(Processes, OnlyThisApplicationCanBeBroughtForward) {
  ProcessSerialNumber me;
  ASSERT_EQ(GetCurrentProcess(&me), noErr);
  EXPECT_EQ(SetFrontProcess(&me), noErr);
  ProcessSerialNumber other = {0, 4711};
  EXPECT_EQ(SetFrontProcess(&other), procNotFound);
}

TEST(SystemQueries, VersionMachineNameProcessorsAndClock) {
  SInt32 version = 0;
  ASSERT_EQ(Gestalt(gestaltSystemVersion, &version), noErr);
  EXPECT_GT(version, 0x102F) << "the program refuses to run below 10.3";
  SInt32 handle = 0;
  ASSERT_EQ(Gestalt(gestaltUserVisibleMachineName, &handle), noErr);
  ConstStringPtr name = OVGestaltString(handle);
  ASSERT_NE(name, nullptr);
  EXPECT_GT(name[0], 0);
  EXPECT_EQ(OVGestaltString(12345), nullptr);
  EXPECT_GE(MPProcessors(), 1u);
  int mib[2] = {CTL_HW, HW_CPU_FREQ};
  uint64_t hertz = 0;
  size_t size = sizeof hertz;
  if (sysctl(mib, 2, &hertz, &size, nullptr, 0) == 0) EXPECT_GT(hertz, 1000000u);
  else EXPECT_EQ(errno, ENOENT);
}

}  // namespace
