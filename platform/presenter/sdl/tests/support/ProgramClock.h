// Time as a program under test lives it: wall time less the time that the
// program, its children, the X server and the window manager waited for a
// processor they wanted. A screen driver's wait is a patience for what the
// program does, so on a starved machine (a test at nice 19 beside work that
// fills every core) it must stretch with the program's share of the
// processors; on a quiet machine, or while the program sleeps, it is plain
// wall time. The waits are read from each thread's schedstat (run-queue
// time), so nothing is guessed from load averages.
//
// The kernel adds a wait to schedstat only when the wait ends, when the
// thread gets a processor. A thread still waiting is seen by its state:
// runnable at two looks without having run between them, it has waited
// since the first of them, and that time counts as it passes (a program
// that waits long and then ends, or a thread that goes, is not counted at
// wall speed). What schedstat reports later of a wait already counted so
// is not counted again.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

class OVProgramClock {
 public:
  // `pids`: the processes whose waits for a processor do not count (their
  // children are followed as they come and go); non-positive ids are left out.
  explicit OVProgramClock(std::vector<pid_t> pids) : pids_(std::move(pids)), last_(Now()) { Starved(last_); }

  // Seconds since the clock was made, less the time the watched processes
  // were kept from running. Reads the processes: call it every few tenths.
  double Elapsed() {
    const auto now = Now();
    const double wall = std::chrono::duration<double>(now - last_).count();
    last_ = now;
    // A wait reported after the look that ended it is left out of the next
    // interval: it lies no further back than the interval before.
    const double starved = Starved(now) + owed_;
    const double left = std::min(wall, starved);
    owed_ = std::min(starved - left, wall);
    elapsed_ += wall - left;
    return elapsed_;
  }

 private:
  using Time = std::chrono::steady_clock::time_point;
  static Time Now() { return std::chrono::steady_clock::now(); }

  // One thread as a look saw it.
  struct Thread {
    uint64_t running = 0;  // ns on a processor
    double waited = 0;     // seconds in the run queue, as schedstat reports them
    bool runnable = false;
    Time stalledSince;     // the first look since which it has been runnable and not run
    double counted = 0;    // waiting counted so far: reported and seen
  };

  static std::string Read(const std::string& path) {
    std::string text;
    if (std::FILE* in = std::fopen(path.c_str(), "rb")) {
      char buffer[512];
      for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
      std::fclose(in);
    }
    return text;
  }
  // A thread's processor and run-queue times from its schedstat, and
  // whether its state is runnable; false when it is gone.
  static bool ReadThread(const std::string& task, Thread* t) {
    std::istringstream in(Read(task + "/schedstat"));
    uint64_t waiting = 0;
    if (!(in >> t->running >> waiting)) return false;
    t->waited = double(waiting) * 1e-9;
    const std::string stat = Read(task + "/stat");
    const size_t close = stat.rfind(')');
    t->runnable = close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'R';
    return true;
  }

  // How long the watched processes waited for a processor since the last
  // look: for each process the longest wait of one of its threads (its
  // threads wait side by side), summed over the processes (a click goes
  // from the server to the program and back, each waiting in turn). A
  // thread first seen now counts all its reported waiting.
  double Starved(Time now) {
    std::map<std::string, Thread> seen;
    std::vector<pid_t> pending;
    for (pid_t p : pids_)
      if (p > 0) pending.push_back(p);
    double total = 0;
    for (size_t k = 0; k < pending.size() && k < 256; ++k) {
      const std::string dir = "/proc/" + std::to_string(pending[k]) + "/task";
      std::error_code e;
      double most = 0;
      for (const auto& task : std::filesystem::directory_iterator(dir, e)) {
        const std::string path = task.path().string();
        Thread t;
        if (!ReadThread(path, &t)) continue;
        const auto before = threads_.find(path);
        most = std::max(most, Waited(before == threads_.end() ? nullptr : &before->second, now, &t));
        seen[path] = t;
        std::istringstream children(Read(path + "/children"));
        for (pid_t child; children >> child;) pending.push_back(child);
      }
      total += most;
    }
    threads_.swap(seen);
    return total;
  }
  // The waiting of thread `t` since its last look `before` (none when it is
  // new): what schedstat reports and, while it stays runnable without
  // running, the time since it stalled.
  static double Waited(const Thread* before, Time now, Thread* t) {
    double stalled = 0;
    if (before && t->runnable && before->runnable && t->running == before->running) {
      t->stalledSince = before->stalledSince;
      stalled = std::chrono::duration<double>(now - t->stalledSince).count();
    } else {
      t->stalledSince = now;
    }
    const double counted = before ? before->counted : 0;
    t->counted = std::max(counted, t->waited + stalled);
    return t->counted - counted;
  }

  std::vector<pid_t> pids_;
  Time last_;
  double elapsed_ = 0;
  double owed_ = 0;  // waiting reported beyond the last interval's wall time
  std::map<std::string, Thread> threads_;  // each thread at the last look, by /proc path
};
