// The window manager's liveness check, for the screen tests and the screen
// fuzzer: a _NET_WM_PING sent to a window of the program, answered (to the
// root window) by a program that still reads its events. A window manager
// offers to kill a program whose windows stop answering.
#pragma once

#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <string>

class OVWindowPinger {
 public:
  explicit OVWindowPinger(const std::string& display) {
    d_ = XOpenDisplay(display.c_str());
    if (!d_) return;
    protocols_ = XInternAtom(d_, "WM_PROTOCOLS", False);
    ping_ = XInternAtom(d_, "_NET_WM_PING", False);
    XSelectInput(d_, DefaultRootWindow(d_), SubstructureNotifyMask);
    XSync(d_, False);
  }
  ~OVWindowPinger() {
    if (d_) XCloseDisplay(d_);
  }
  OVWindowPinger(const OVWindowPinger&) = delete;
  OVWindowPinger& operator=(const OVWindowPinger&) = delete;

  bool connected() const { return d_ != nullptr; }

  // True when the window answered within `seconds` (also when there is no
  // connection to ask through).
  bool Ping(unsigned long window, double seconds) {
    if (!d_) return true;
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // a window gone meanwhile
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = protocols_;
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(ping_);
    e.xclient.data.l[1] = ++token_;
    e.xclient.data.l[2] = long(window);
    XSendEvent(d_, window, False, NoEventMask, &e);
    XFlush(d_);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      while (XPending(d_)) {
        XEvent r;
        XNextEvent(d_, &r);
        if (r.type == ClientMessage && r.xclient.data.l[0] == long(ping_) && r.xclient.data.l[1] == token_)
          return true;
      }
      pollfd p = {ConnectionNumber(d_), POLLIN, 0};
      poll(&p, 1, 20);
    }
    return false;
  }

 private:
  Display* d_ = nullptr;
  Atom protocols_ = 0, ping_ = 0;
  long token_ = 0;
};
