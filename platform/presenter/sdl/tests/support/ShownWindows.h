// The titles of the top-level windows an X server maps from the moment this
// is made, however briefly each stays: a window that comes and goes between
// two looks at the screen (a progress bar of a short read on a busy
// machine) is still seen. A thread of its own follows the server's
// structure events on a connection of its own and reads each window's title
// as soon as the window is made, titled or mapped.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

class OVShownWindows {
 public:
  explicit OVShownWindows(const std::string& display) {
    // A window may be gone before its title is read: that error is
    // expected here and says nothing about the program.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    d_ = XOpenDisplay(display.c_str());
    if (!d_) return;
    netName_ = XInternAtom(d_, "_NET_WM_NAME", False);
    utf8_ = XInternAtom(d_, "UTF8_STRING", False);
    XSelectInput(d_, DefaultRootWindow(d_), SubstructureNotifyMask);
    XSync(d_, False);
    thread_ = std::thread([this] { Follow(); });
  }
  ~OVShownWindows() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (d_) XCloseDisplay(d_);
  }
  OVShownWindows(const OVShownWindows&) = delete;
  OVShownWindows& operator=(const OVShownWindows&) = delete;

  // Whether a window titled to match `pattern` (an extended regular
  // expression, as xdotool takes) was mapped, waiting up to `seconds`.
  bool Seen(const std::string& pattern, double seconds) const {
    const std::regex match(pattern, std::regex::extended);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(m_);
        for (const std::string& title : mapped_)
          if (std::regex_search(title, match)) return true;
      }
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  struct Window_ {
    Window id;
    bool mapped;
    std::string title;
  };

  void Follow() {
    pollfd p = {ConnectionNumber(d_), POLLIN, 0};
    while (!stop_) {
      if (!XPending(d_)) {
        poll(&p, 1, 50);
        continue;
      }
      XEvent e;
      XNextEvent(d_, &e);
      if (e.type == CreateNotify) {
        XSelectInput(d_, e.xcreatewindow.window, PropertyChangeMask);
        windows_.push_back({e.xcreatewindow.window, false, Title(e.xcreatewindow.window)});
      } else if (e.type == MapNotify) {
        Note(e.xmap.window, true);
      } else if (e.type == PropertyNotify && (e.xproperty.atom == netName_ || e.xproperty.atom == XA_WM_NAME)) {
        Note(e.xproperty.window, false);
      } else if (e.type == DestroyNotify) {
        for (size_t k = 0; k < windows_.size(); ++k)
          if (windows_[k].id == e.xdestroywindow.window) windows_.erase(windows_.begin() + long(k)), --k;
      }
    }
  }

  // A window's title read again; a mapped titled window is recorded. A
  // window made before the recorder is known from its first mapping.
  void Note(Window id, bool mapping) {
    if (mapping && std::none_of(windows_.begin(), windows_.end(), [id](const Window_& w) { return w.id == id; })) {
      XSelectInput(d_, id, PropertyChangeMask);
      windows_.push_back({id, false, Title(id)});
    }
    for (Window_& w : windows_) {
      if (w.id != id) continue;
      const std::string title = Title(id);
      if (!title.empty()) w.title = title;
      w.mapped = w.mapped || mapping;
      if (w.mapped && !w.title.empty()) {
        std::lock_guard<std::mutex> lock(m_);
        mapped_.push_back(w.title);
      }
      return;
    }
  }

  std::string Title(Window id) const {
    std::string title;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d_, id, netName_, 0, 1024, False, utf8_, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
      if (type == utf8_ && format == 8) title.assign(reinterpret_cast<char*>(data), count);
      XFree(data);
    }
    if (!title.empty()) return title;
    char* name = nullptr;
    if (XFetchName(d_, id, &name) && name) {
      title = name;
      XFree(name);
    }
    return title;
  }

  Display* d_ = nullptr;
  Atom netName_ = None, utf8_ = None;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::vector<Window_> windows_;  // the follower's own, unlocked
  mutable std::mutex m_;
  std::vector<std::string> mapped_;
};
