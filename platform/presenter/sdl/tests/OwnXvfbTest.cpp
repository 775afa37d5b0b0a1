// How the screen tests learn their server's display: the number is read up
// to its newline with the pipe held open, since the server writes the
// newline separately and dies if the pipe has closed by then (a screen test
// then failed to start under load).
#include <gtest/gtest.h>
#include <signal.h>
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

}  // namespace
