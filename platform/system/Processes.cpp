// Child processes: posix_spawn, exit watches on the event loop, signals.
#include "platform/system/Processes.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <vector>

#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/qd/QDTypes.h"
#include "platform/carbon/windows/MacWindows.h"

extern char** environ;

namespace {
std::mutex gLock;
std::set<pid_t> gStarted;  // children started here and not yet reaped
}  // namespace

static bool IsOurs(pid_t pid) {
  std::lock_guard<std::mutex> guard(gLock);
  return gStarted.count(pid) != 0;
}

static void Forget(pid_t pid) {
  std::lock_guard<std::mutex> guard(gLock);
  gStarted.erase(pid);
}

OSStatus OVSpawnProcess(const char* path, const char* const argv[], const char* const envp[],
                        const char* workingFolder, pid_t* outPid, int* outputFd) {
  return OVSpawnProcessWithInput(path, argv, envp, workingFolder, outPid, nullptr, outputFd);
}

OSStatus OVSpawnProcessWithInput(const char* path, const char* const argv[], const char* const envp[],
                                 const char* workingFolder, pid_t* outPid, int* inputFd, int* outputFd) {
  if (!path || !argv || !argv[0] || !outPid) return paramErr;
  int out[2] = {-1, -1};
  int in[2] = {-1, -1};
  if (outputFd && pipe2(out, O_CLOEXEC) != 0) return ioErr;
  if (inputFd && pipe2(in, O_CLOEXEC) != 0) {
    if (outputFd) close(out[0]), close(out[1]);
    return ioErr;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (outputFd) posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  if (inputFd) posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  if (workingFolder) posix_spawn_file_actions_addchdir_np(&actions, workingFolder);
  // The child keeps 0, 1 and 2 only: a descriptor of ours that lacks
  // close-on-exec (a socket, the display's connection, a pipe of whoever
  // started us) would otherwise stay open as long as the child runs.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);  // the child starts with no blocked signals
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int rc;
  {
    std::lock_guard<std::mutex> guard(gLock);  // the child is ours before anyone can reap it
    rc = posix_spawn(&pid, path, &actions, &attr, const_cast<char* const*>(argv),
                     envp ? const_cast<char* const*>(envp) : environ);
    if (rc == 0) gStarted.insert(pid);
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (outputFd) close(out[1]);
  if (inputFd) close(in[0]);
  if (rc != 0) {
    if (outputFd) close(out[0]);
    if (inputFd) close(in[1]);
    return rc == ENOENT || rc == EACCES || rc == ENOEXEC ? fnfErr : OSStatus(ioErr);
  }
  *outPid = pid;
  if (outputFd) *outputFd = out[0];
  if (inputFd) *inputFd = in[1];
  return noErr;
}

bool OVFindProgram(const char* name, std::string* outPath) {
  if (!name || !*name || strchr(name, '/')) return false;
  const char* env = getenv("PATH");
  std::string dirs = env ? env : "/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    size_t end = dirs.find(':', start);
    std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty() && dir[0] == '/') {  // relative entries would depend on the working folder
      std::string candidate = dir + "/" + name;
      struct stat st;
      if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0) {
        if (outPath) *outPath = candidate;
        return true;
      }
    }
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

struct OpaqueOVProcessWatch {
  pid_t pid;
  OVProcessExitProc proc;
  void* userData;
  bool reap = true;  // our child: reaped here; otherwise only its end is seen
  int pidfd = -1;
  OVFDWatchRef fdWatch = nullptr;
  EventLoopTimerRef timer = nullptr;  // used where pidfds are missing
};

// The watches in force, owned here: a watch of a process that outlives
// the program (the job monitor) is freed with this list at exit, without
// the event loop, whose own lists free its descriptor watch and timer.
struct LiveWatches {
  std::vector<OVProcessWatchRef> all;
  ~LiveWatches() {
    for (OVProcessWatchRef w : all) {
      if (w->pidfd >= 0) close(w->pidfd);
      delete w;
    }
  }
};
static LiveWatches gLiveWatches;

static void EndWatch(OVProcessWatchRef w) {
  auto& all = gLiveWatches.all;
  all.erase(std::remove(all.begin(), all.end(), w), all.end());
  if (w->fdWatch) OVEventLoopRemoveFD(w->fdWatch);
  if (w->timer) RemoveEventLoopTimer(w->timer);
  if (w->pidfd >= 0) close(w->pidfd);
  delete w;
}

// Whether a process that is not ours has ended (gone, or a zombie its
// parent has not reaped yet).
static bool Ended(pid_t pid) {
  if (kill(pid, 0) != 0) return errno == ESRCH;
  char path[64], stat[512] = "";
  std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
  FILE* f = std::fopen(path, "re");
  if (!f) return true;
  size_t n = std::fread(stat, 1, sizeof stat - 1, f);
  std::fclose(f);
  stat[n] = '\0';
  const char* close = std::strrchr(stat, ')');
  return close && close[1] == ' ' && (close[2] == 'Z' || close[2] == 'X');
}

// Reaps the child when it has ended (or sees the end of a process that is
// not ours); calls back and ends the watch.
static void Check(OVProcessWatchRef w) {
  int status = -1;
  if (!w->reap) {
    if (w->pidfd < 0 && !Ended(w->pid)) return;  // a readable pidfd means it ended
    OVProcessExitProc proc = w->proc;
    void* data = w->userData;
    pid_t pid = w->pid;
    EndWatch(w);
    proc(pid, -1, data);
    return;
  }
  pid_t r = waitpid(w->pid, &status, WNOHANG);
  if (r == 0 || (r < 0 && errno == EINTR)) return;
  Forget(w->pid);
  OVProcessExitProc proc = w->proc;
  void* data = w->userData;
  pid_t pid = w->pid;
  EndWatch(w);
  proc(pid, r == pid ? status : -1, data);
}

static void OnPidfd(int, short, void* data) { Check(static_cast<OVProcessWatchRef>(data)); }
static void OnTimer(EventLoopTimerRef, void* data) { Check(static_cast<OVProcessWatchRef>(data)); }

static OSStatus StartWatch(pid_t pid, OVProcessExitProc proc, void* userData, bool reap,
                           OVProcessWatchRef* outWatch) {
  auto* w = new OpaqueOVProcessWatch{pid, proc, userData, reap};
  gLiveWatches.all.push_back(w);
  w->pidfd = int(syscall(SYS_pidfd_open, pid, 0));
  if (w->pidfd >= 0) {
    fcntl(w->pidfd, F_SETFD, FD_CLOEXEC);
    w->fdWatch = OVEventLoopAddFD(w->pidfd, POLLIN, OnPidfd, w);
  } else {
    InstallEventLoopTimer(GetMainEventLoop(), 0.1, 0.1, OnTimer, w, &w->timer);
  }
  if (outWatch) *outWatch = w;
  return noErr;
}

OSStatus OVWatchProcessExit(pid_t pid, OVProcessExitProc proc, void* userData, OVProcessWatchRef* outWatch) {
  if (!proc || !IsOurs(pid)) return paramErr;
  return StartWatch(pid, proc, userData, true, outWatch);
}

OSStatus OVWatchProcessEnd(pid_t pid, OVProcessExitProc proc, void* userData, OVProcessWatchRef* outWatch) {
  if (!proc || pid <= 0 || Ended(pid)) return paramErr;
  return StartWatch(pid, proc, userData, false, outWatch);
}

void OVRemoveProcessWatch(OVProcessWatchRef w) {
  if (w) EndWatch(w);
}

OSStatus OVKillStartedProcess(pid_t pid, int signal) {
  std::lock_guard<std::mutex> guard(gLock);  // no reaping (and pid reuse) while we signal
  if (!gStarted.count(pid)) return permErr;
  return kill(pid, signal) == 0 ? noErr : OSStatus(ioErr);
}

void OVReadChildOutput(int fd, size_t limit, std::string* out) {
  if (fd < 0) return;
  char buffer[4096];
  OVBeginBlockedWait();
  for (;;) {
    pollfd p = {fd, POLLIN, 0};
    const int ready = poll(&p, 1, int(kOVBlockedWaitInterval * 1000));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) {
      OVServeBlockedWait();
      continue;
    }
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (out && out->size() < limit) out->append(buffer, std::min(size_t(n), limit - out->size()));
    OVServeBlockedWait();
  }
  OVEndBlockedWait();
  close(fd);
}

OSStatus OVWaitStartedProcess(pid_t pid, int* waitStatus) {
  if (!IsOurs(pid)) return permErr;
  int status = 0;
  pid_t r;
  // A child may take seconds (tar of a big folder, a launcher waiting for
  // its peer): the wait is a blocked wait, the display served meanwhile.
  OVBeginBlockedWait();
  for (;;) {
    r = waitpid(pid, &status, WNOHANG);
    if (r == 0) {
      OVServeBlockedWait();
      usleep(2000);
    } else if (!(r < 0 && errno == EINTR)) {
      break;
    }
  }
  OVEndBlockedWait();
  Forget(pid);
  if (r != pid) return ioErr;
  if (waitStatus) *waitStatus = status;
  return noErr;
}

OSStatus OVWaitStartedProcessPolling(pid_t pid, const volatile sig_atomic_t* stop, int graceSeconds,
                                     const std::function<void()>& tick, int* waitStatus, bool* stopSent) {
  if (!IsOurs(pid)) return permErr;
  if (stopSent) *stopSent = false;
  int status = 0;
  pid_t r;
  time_t termSentAt = 0;
  bool killed = false;
  for (;;) {
    if (tick) tick();
    r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) break;
    if (stop && *stop && !termSentAt) {
      kill(pid, SIGTERM);
      termSentAt = time(nullptr);
      if (stopSent) *stopSent = true;
    } else if (termSentAt && !killed && time(nullptr) - termSentAt >= graceSeconds) {
      kill(pid, SIGKILL);
      killed = true;
    }
    usleep(20000);
  }
  if (tick) tick();
  Forget(pid);
  if (r != pid) return ioErr;
  if (waitStatus) *waitStatus = status;
  return noErr;
}

ItemCount MPProcessors() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? ItemCount(n) : 1;
}

OSErr GetCurrentProcess(ProcessSerialNumber* psn) {
  if (!psn) return OSErr(paramErr);
  *psn = ProcessSerialNumber{0, kCurrentProcess};
  return OSErr(noErr);
}

OSErr SetFrontProcess(const ProcessSerialNumber* psn) {
  if (!psn) return OSErr(paramErr);
  if (psn->highLongOfPSN != 0 || psn->lowLongOfPSN != kCurrentProcess) return OSErr(procNotFound);
  OVSetApplicationActive(true);
  return OSErr(noErr);
}

void ExitToShell() {
  fflush(nullptr);
  _exit(0);
}
