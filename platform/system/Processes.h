// Processes: start with an argument vector and an environment, watch for
// the end on the event loop, signal only what we started.
//
// [x] OVSpawnProcess: posix_spawn, never through a shell; optional working
//     folder and a pipe from the child's standard output; the child gets
//     no descriptor of ours but 0, 1 and 2
// [x] OVSpawnProcessWithInput: the same with a pipe to the child's standard
//     input; OVFindProgram: a program's path from PATH
// [x] OVWatchProcessExit: the event loop reaps the child and calls back
//     (pidfd in poll(); a 0.1-second timer where pidfds are missing)
// [x] OVWatchProcessEnd: the end of a process that is not our child (the job
//     monitor), seen by the loop without reaping it
// [x] OVKillStartedProcess: signals a child of ours that was not yet reaped
// [x] OVReadChildOutput: a child's output to its end, as a blocked wait
// [x] OVWaitStartedProcess: blocking wait for one of our children (a
//     blocked wait of the event loop: the display is served meanwhile)
// [x] OVWaitStartedProcessPolling: the same, polled, so that a stop request
//     set by a signal handler at any moment is seen; TERM, then KILL
// [x] MPProcessors, GetCurrentProcess, SetFrontProcess, ExitToShell
// Differences from the Mac behaviour:
// - Stands in for fork/execve, popen, wait4 and kqueue process watches with
//   one small interface; callers never build command lines.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <functional>
#include <string>

#include "platform/system/MacTypes.h"

// Starts path with argv (argv[0] included, NULL-terminated) and envp
// (NULL-terminated; NULL passes our own environment). workingFolder NULL
// keeps ours. With outputFd, the child's standard output goes to a pipe whose
// read end (close-on-exec) is stored there. The child's descriptors above 2
// are closed, whether ours had close-on-exec or not. Returns noErr, fnfErr
// when the program cannot be run, or another status.
OSStatus OVSpawnProcess(const char* path, const char* const argv[], const char* const envp[],
                        const char* workingFolder, pid_t* outPid, int* outputFd);

// OVSpawnProcess with, when inputFd is given, the child's standard input
// read from a pipe whose write end (close-on-exec) is stored there; the
// caller writes and closes it.
OSStatus OVSpawnProcessWithInput(const char* path, const char* const argv[], const char* const envp[],
                                 const char* workingFolder, pid_t* outPid, int* inputFd, int* outputFd);

// Reads a child's output pipe to its end and closes it, keeping at most
// `limit` bytes in *out (the rest is read and dropped, so that the child is
// never stuck on a full pipe). A blocked wait: the display is served while
// the child is slow to write.
void OVReadChildOutput(int fd, size_t limit, std::string* out);

// The first executable regular file `name` in the absolute folders of PATH
// (/usr/bin:/bin when PATH is unset). False for a name with a '/'.
bool OVFindProgram(const char* name, std::string* outPath);

typedef struct OpaqueOVProcessWatch* OVProcessWatchRef;
// waitStatus is the raw status of waitpid (WIFEXITED, WEXITSTATUS, ...).
typedef void (*OVProcessExitProc)(pid_t pid, int waitStatus, void* userData);
// Calls proc from the event loop once the child has ended and was reaped.
// The watch removes itself after calling back. Only children started by
// OVSpawnProcess can be watched (paramErr otherwise).
OSStatus OVWatchProcessExit(pid_t pid, OVProcessExitProc proc, void* userData, OVProcessWatchRef* outWatch);
// Calls proc from the event loop once the process pid, which need not be
// our child, has ended; waitStatus is then -1 (its parent reaps it). The
// watch removes itself after calling back. paramErr when no process pid
// exists.
OSStatus OVWatchProcessEnd(pid_t pid, OVProcessExitProc proc, void* userData, OVProcessWatchRef* outWatch);
void OVRemoveProcessWatch(OVProcessWatchRef watch);

// permErr for any process we did not start or already reaped.
OSStatus OVKillStartedProcess(pid_t pid, int signal);
// Blocks until the child ends, as a blocked wait (OVWaitUntil): the
// display is served meanwhile. permErr for a process that is not ours.
OSStatus OVWaitStartedProcess(pid_t pid, int* waitStatus);
// Waits for a child of ours by polling (every 20 ms), calling tick (may be
// empty) on every poll. Once *stop is non-zero the child gets TERM, and
// KILL when it is still there graceSeconds later. A blocking wait would
// miss a stop request that arrives just before it. *stopSent (may be null)
// says whether TERM was sent. permErr for a process that is not ours.
OSStatus OVWaitStartedProcessPolling(pid_t pid, const volatile sig_atomic_t* stop, int graceSeconds,
                                     const std::function<void()>& tick, int* waitStatus, bool* stopSent);

typedef UInt32 ItemCount;
ItemCount MPProcessors();

// The Process Manager calls the shell makes about itself.
struct ProcessSerialNumber {
  UInt32 highLongOfPSN;
  UInt32 lowLongOfPSN;
};
enum : UInt32 { kNoProcess = 0, kSystemProcess = 1, kCurrentProcess = 2 };
OSErr GetCurrentProcess(ProcessSerialNumber* psn);
// Brings this application forward (its floating windows show again);
// procNotFound for any other process.
OSErr SetFrontProcess(const ProcessSerialNumber* psn);
// Ends the program at once with status 0 (after flushing standard streams).
[[noreturn]] void ExitToShell();
