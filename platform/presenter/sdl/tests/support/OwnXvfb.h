// A private X server for the screen tests and benchmarks: Xvfb on a free
// display (it names the display through -displayfd), never the user's.
#pragma once

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/presenter/sdl/tests/support/ProgramClock.h"

// Exit status of pid once it ends within seconds (negative signal number for
// a killed process), or -1000 when it is still running.
inline int OVWaitForProcess(pid_t pid, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  // Looks at least once: with no time to wait it still sees a process that
  // has ended.
  for (;;) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    if (std::chrono::steady_clock::now() >= end) return -1000;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The WM_WINDOW_ROLE of a window on the display ("" when it has none).
inline std::string OVWindowRole(Display* d, unsigned long window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string role;
  if (XGetWindowProperty(d, window, XInternAtom(d, "WM_WINDOW_ROLE", False), 0, 64, False, AnyPropertyType, &type,
                         &format, &count, &after, &data) == Success &&
      data && format == 8)
    role.assign(reinterpret_cast<const char*>(data), count);
  if (data) XFree(data);
  return role;
}
inline std::string OVWindowRole(const std::string& display, unsigned long window) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return std::string();
  const std::string role = OVWindowRole(d, window);
  XCloseDisplay(d);
  return role;
}

// Viewable windows on the display whose role is `role` (the program's open
// menu lists are "menu", a drag's image "drag"), found in one pass over the
// window tree.
inline std::vector<unsigned long> OVWindowsWithRole(const std::string& display, const std::string& role) {
  std::vector<unsigned long> found;
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return found;
  // A window may go while it is looked at: its error is not fatal here.
  const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  std::vector<Window> pending = {DefaultRootWindow(d)};
  while (!pending.empty()) {
    const Window window = pending.back();
    pending.pop_back();
    XWindowAttributes attributes;
    if (window != DefaultRootWindow(d) &&
        (!XGetWindowAttributes(d, window, &attributes) || attributes.map_state != IsViewable))
      continue;
    if (OVWindowRole(d, window) == role) found.push_back(window);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(d, window, &root, &parent, &children, &n)) {
      pending.insert(pending.end(), children, children + n);
      if (children) XFree(children);
    }
  }
  XSync(d, False);
  XSetErrorHandler(previous);
  XCloseDisplay(d);
  return found;
}
inline int OVCountWindowsWithRole(const std::string& display, const std::string& role) {
  return int(OVWindowsWithRole(display, role).size());
}

// The program's main window (role "main"; its title follows the molecule
// shown) once it is mapped on the display, waiting up to `seconds`; 0 when
// none came.
inline unsigned long OVMainWindowId(const std::string& display, double seconds = 20) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // A window may go while it is looked at: its error is not fatal here.
  const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  unsigned long found = 0;
  do {
    std::vector<Window> pending = {DefaultRootWindow(d)};
    while (!found && !pending.empty()) {
      const Window window = pending.back();
      pending.pop_back();
      XWindowAttributes attributes;
      if (window != DefaultRootWindow(d) &&
          (!XGetWindowAttributes(d, window, &attributes) || attributes.map_state != IsViewable))
        continue;
      if (OVWindowRole(d, window) == "main") {
        found = window;
        break;
      }
      Window root = 0, parent = 0, *children = nullptr;
      unsigned int count = 0;
      if (XQueryTree(d, window, &root, &parent, &children, &count)) {
        pending.insert(pending.end(), children, children + count);
        if (children) XFree(children);
      }
    }
    if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (!found && std::chrono::steady_clock::now() < end);
  XSetErrorHandler(previous);
  XCloseDisplay(d);
  return found;
}

// The display number an X server writes to `fd` for -displayfd, read up to
// its newline within `seconds` of the server's own time (OVProgramClock:
// a starved server takes long to start); "" when the server ended or stayed
// silent. The server writes the number and the newline in two writes and
// dies when the second finds the pipe closed, so the pipe must stay open
// until the newline has come.
inline std::string OVReadDisplayNumber(int fd, double seconds, pid_t server = -1) {
  OVProgramClock clock({server});
  std::string text;
  while (text.find('\n') == std::string::npos && text.size() < 32) {
    pollfd p = {fd, POLLIN, 0};
    const int ready = poll(&p, 1, 100);
    if (ready < 0) return std::string();
    if (ready == 0) {
      if (clock.Elapsed() >= seconds) return std::string();
      continue;
    }
    char buffer[32];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return std::string();
    text.append(buffer, size_t(n));
  }
  const size_t newline = text.find('\n');
  return newline == std::string::npos ? std::string() : text.substr(0, newline);
}

struct OVOwnXvfb {
  pid_t pid = -1;
  std::string display;  // ":<n>"

  // A server that fails to start (a display taken between its check and its
  // lock, say) is started again. True once a client can connect.
  bool Start(const char* screen = "1280x800x24") {
    for (int attempt = 0; attempt < 5; ++attempt)
      if (StartOnce(screen)) return true;
    return false;
  }
  void Stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    if (OVWaitForProcess(pid, 10) == -1000) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    pid = -1;
  }
  ~OVOwnXvfb() { Stop(); }

 private:
  bool StartOnce(const char* screen) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid = fork();
    if (pid == 0) {
      close(fds[0]);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", "-ac",
             "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    const std::string number = OVReadDisplayNumber(fds[0], 30, pid);
    close(fds[0]);
    display = ":" + number;
    Display* d = nullptr;
    OVProgramClock clock({pid});
    while (!number.empty() && !d && clock.Elapsed() < 5) {
      d = XOpenDisplay(display.c_str());
      if (!d) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (d) XCloseDisplay(d);
    // Ours must be the one that answered: alive, not given up on a display
    // another server holds.
    int status = 0;
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (d && ended == 0) return true;
    if (ended == pid) pid = -1;  // already gone
    Stop();
    return false;
  }
};
