// How the screen tests learn their server's display: the number is read up
// to its newline with the pipe held open, since the server writes the
// newline separately and dies if the pipe has closed by then (a screen test
// then failed to start under load).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/presenter/sdl/tests/support/OwnXvfb.h"

namespace {

struct WriterStep {
  const char* text;
  int pauseMs;  // before the next write
};

struct ReaderCase {
  const char* name;
  std::vector<WriterStep> writes;
  std::string expected;
};

// Runs the writes in a child that ignores SIGPIPE as the server does; true
// when each of its writes went into the pipe.
bool WriteInChild(int fd, const std::vector<WriterStep>& writes, pid_t* child) {
  *child = fork();
  if (*child != 0) return *child > 0;
  signal(SIGPIPE, SIG_IGN);
  for (const WriterStep& step : writes) {
    const size_t length = std::strlen(step.text);
    if (write(fd, step.text, length) != ssize_t(length)) _exit(1);
    if (step.pauseMs) usleep(useconds_t(step.pauseMs) * 1000);
  }
  _exit(0);
}

TEST(OwnXvfb, TheDisplayNumberIsReadToItsNewlineBeforeThePipeCloses) {
  const std::vector<ReaderCase> cases = {
      {"number and newline at once", {{"7\n", 0}}, "7"},
      {"newline written after a pause", {{"12", 200}, {"\n", 0}}, "12"},
      {"server ends without a newline", {{"3", 0}}, ""},
  };
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = -1;
    ASSERT_TRUE(WriteInChild(fds[1], c.writes, &child));
    close(fds[1]);
    EXPECT_EQ(OVReadDisplayNumber(fds[0], 10), c.expected);
    close(fds[0]);
    EXPECT_EQ(OVWaitForProcess(child, 10), 0) << "a write of the server found the pipe closed";
  }
}

// A driver asks "has it ended?" without waiting, between its actions: a
// process that has already ended must be seen at once, with how it ended
// (a look that never looked hid every crash and quit from the fuzzer).
TEST(OwnXvfb, AProcessAlreadyEndedIsSeenWithoutWaiting) {
  struct Case {
    const char* name;
    int signal;  // 0: exits with `status`
    int status;
    int expected;
  };
  const Case cases[] = {
      {"exit 0", 0, 0, 0},
      {"exit 3", 0, 3, 3},
      {"segmentation fault", SIGSEGV, 0, -SIGSEGV},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (c.signal) {
        signal(c.signal, SIG_DFL);
        raise(c.signal);
      }
      _exit(c.status);
    }
    siginfo_t info = {};
    ASSERT_EQ(waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT), 0);  // ended, not yet reaped
    EXPECT_EQ(OVWaitForProcess(child, 0), c.expected);
  }
  // One still running is not taken for ended.
  const pid_t sleeper = fork();
  ASSERT_GE(sleeper, 0);
  if (sleeper == 0) {
    pause();
    _exit(0);
  }
  EXPECT_EQ(OVWaitForProcess(sleeper, 0), -1000);
  kill(sleeper, SIGKILL);
  EXPECT_EQ(OVWaitForProcess(sleeper, 10), -SIGKILL);
}

}  // namespace
