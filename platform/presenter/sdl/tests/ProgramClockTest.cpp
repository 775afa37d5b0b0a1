// The screen tests' patience: a wait counts the watched process's own time.
// A process kept from a processor (at nice 19 beside busy processes on the
// same core) must see its clock run far slower than the wall, even while
// the kernel has not yet reported the wait; a sleeping one sees wall time.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/presenter/sdl/tests/support/ProgramClock.h"

namespace {

// A child on one core: busy, or asleep; at nice 19, or (where it may: a
// test run at nice 19 makes its children so) at nice 0.
pid_t Child(int cpu, bool busy, bool nice19) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof set, &set);
  setpriority(PRIO_PROCESS, 0, nice19 ? 19 : 0);
  for (volatile unsigned long k = 0;; ++k)
    if (!busy) pause();
}

// Waits (up to 10 s) until the process sleeps: a child that has not yet
// reached its pause waits for the busy core, which is no part of the case.
void WaitAsleep(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  for (int k = 0; k < 1000; ++k) {
    std::ifstream in(path);
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S') return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void End(pid_t pid) {
  if (pid <= 0) return;  // fork failed: there is nothing to end
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

TEST(ProgramClockTest, CountsTheWatchedProcessOwnTime) {
  struct Case {
    const char* name;
    bool busy;           // the watched child spins at nice 19 beside spinning neighbours
    double least, most;  // its clock as a share of the wall time (3 s or more)
  };
  const Case cases[] = {
      {"a sleeping process lives wall time", false, 0.8, 1.0},
      {"a starved process lives a fraction of it", true, 0.0, 0.4},
  };
  const int cpu = std::max(0, sched_getcpu());
  for (const Case& c : cases) {
    std::vector<pid_t> neighbours;
    for (int k = 0; k < 3; ++k) neighbours.push_back(Child(cpu, true, false));
    const pid_t watched = Child(cpu, c.busy, true);
    if (!c.busy && watched > 0) WaitAsleep(watched);
    const auto start = std::chrono::steady_clock::now();  // before the clock: its time lies within the wall's
    OVProgramClock clock({watched});
    double elapsed = 0, wall = 0;
    while (wall < 3) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      elapsed = clock.Elapsed();
      wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    End(watched);
    for (pid_t n : neighbours) End(n);
    ASSERT_GT(watched, 0) << "fork";
    EXPECT_GE(elapsed / wall, c.least) << c.name;
    EXPECT_LE(elapsed / wall, c.most) << c.name;
  }
}

}  // namespace
