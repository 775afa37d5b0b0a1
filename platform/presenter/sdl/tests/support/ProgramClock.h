// Time as a program under test lives it: wall time less the time that the
// program, its children, the X server and the window manager waited for a
// processor they wanted. A screen driver's wait is a patience for what the
// program does, so on a starved machine (a test at nice 19 beside work that
// fills every core) it must stretch with the program's share of the
// processors; on a quiet machine, or while the program sleeps, it is plain
// wall time. The waits are read from each thread's schedstat (run-queue
// time), so nothing is guessed from load averages.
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
  explicit OVProgramClock(std::vector<pid_t> pids) : pids_(std::move(pids)), last_(Now()) { Starved(); }

  // Seconds since the clock was made, less the time the watched processes
  // were kept from running. Reads the processes: call it every few tenths.
  double Elapsed() {
    const auto now = Now();
    const double wall = std::chrono::duration<double>(now - last_).count();
    last_ = now;
    elapsed_ += std::max(0.0, wall - Starved());
    return elapsed_;
  }

 private:
  static std::chrono::steady_clock::time_point Now() { return std::chrono::steady_clock::now(); }

  static std::string Read(const std::string& path) {
    std::string text;
    if (std::FILE* in = std::fopen(path.c_str(), "rb")) {
      char buffer[512];
      for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
      std::fclose(in);
    }
    return text;
  }
  // A thread's run-queue time from its schedstat ("on-cpu waiting slices",
  // nanoseconds), in seconds; -1 when it is gone.
  static double ThreadWait(const std::string& task) {
    std::istringstream in(Read(task + "/schedstat"));
    uint64_t running = 0, waiting = 0;
    if (!(in >> running >> waiting)) return -1;
    return double(waiting) * 1e-9;
  }

  // How long the watched processes waited for a processor since the last
  // look: for each process the longest wait of one of its threads (its
  // threads wait side by side), summed over the processes (a click goes
  // from the server to the program and back, each waiting in turn). A
  // thread first seen now counts all its waiting.
  double Starved() {
    std::map<std::string, double> seen;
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
        const double waited = ThreadWait(path);
        if (waited < 0) continue;
        seen[path] = waited;
        const auto before = waits_.find(path);
        most = std::max(most, waited - (before == waits_.end() ? 0.0 : before->second));
        std::istringstream children(Read(path + "/children"));
        for (pid_t child; children >> child;) pending.push_back(child);
      }
      total += most;
    }
    waits_.swap(seen);
    return total;
  }

  std::vector<pid_t> pids_;
  std::chrono::steady_clock::time_point last_;
  double elapsed_ = 0;
  std::map<std::string, double> waits_;  // each thread's run-queue time at the last look, by /proc path
};
