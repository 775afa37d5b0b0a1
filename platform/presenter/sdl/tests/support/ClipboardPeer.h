// Another program at the desktop clipboard, for the screen tests: a plain
// Xlib requestor (TARGETS, one type, INCR pieces) and a plain owner of one
// small type, each on a connection of its own, written from the selection
// conventions, independent of the program's own clipboard code.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

class OVClipboardReader {
 public:
  explicit OVClipboardReader(const std::string& display) {
    d_ = XOpenDisplay(display.c_str());
    if (!d_) return;
    XSetWindowAttributes a = {};
    a.event_mask = PropertyChangeMask;
    window_ = XCreateWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                            CWEventMask, &a);
    property_ = XInternAtom(d_, "TEST_CLIPBOARD", False);
  }
  ~OVClipboardReader() {
    if (d_) XCloseDisplay(d_);
  }
  OVClipboardReader(const OVClipboardReader&) = delete;
  OVClipboardReader& operator=(const OVClipboardReader&) = delete;

  // The bytes of one type of the CLIPBOARD selection; false when the owner
  // refused it or gave no answer within `seconds`. `type` receives the
  // type the answer was given in.
  bool Read(const std::string& target, std::vector<uint8_t>* bytes, std::string* type = nullptr,
            double seconds = 10) {
    bytes->clear();
    if (!d_) return false;
    const Atom clipboard = XInternAtom(d_, "CLIPBOARD", False), incr = XInternAtom(d_, "INCR", False);
    XConvertSelection(d_, clipboard, XInternAtom(d_, target.c_str(), False), property_, window_, CurrentTime);
    XEvent e;
    if (!Wait(&e, SelectionNotify, seconds) || e.xselection.property == None) return false;
    Atom got = None;
    if (!Take(bytes, &got)) return false;
    if (got == incr) {
      bytes->clear();
      // Each piece comes as a new value of the property, the last one empty.
      for (;;) {
        if (!Wait(&e, PropertyNotify, seconds)) return false;
        if (e.xproperty.atom != property_ || e.xproperty.state != PropertyNewValue) continue;
        const size_t before = bytes->size();
        if (!Take(bytes, &got)) return false;
        // (The note of the announcement itself finds the property gone.)
        if (got != None && bytes->size() == before) break;
      }
    }
    if (type) {
      char* name = got != None ? XGetAtomName(d_, got) : nullptr;
      *type = name ? name : "";
      if (name) XFree(name);
    }
    return true;
  }
  bool ReadText(const std::string& target, std::string* text) {
    std::vector<uint8_t> bytes;
    if (!Read(target, &bytes)) return false;
    text->assign(bytes.begin(), bytes.end());
    return true;
  }
  // The names of the owner's TARGETS.
  std::vector<std::string> Targets() {
    std::vector<uint8_t> bytes;
    std::vector<std::string> names;
    if (!Read("TARGETS", &bytes)) return names;
    for (size_t k = 0; k + sizeof(long) <= bytes.size(); k += sizeof(long)) {
      long atom = 0;
      std::memcpy(&atom, bytes.data() + k, sizeof atom);
      char* name = XGetAtomName(d_, Atom(atom));
      if (name) names.push_back(name), XFree(name);
    }
    return names;
  }

 private:
  bool Wait(XEvent* e, int type, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      if (XCheckTypedWindowEvent(d_, window_, type, e)) return true;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p = {ConnectionNumber(d_), POLLIN, 0};
      poll(&p, 1, int(left.count()));
    }
  }
  // Reads and deletes the property (items of format 32 as native longs).
  bool Take(std::vector<uint8_t>* bytes, Atom* type) {
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d_, window_, property_, 0, 1L << 26, True, AnyPropertyType, type, &format, &count, &after,
                           &data) != Success)
      return false;
    const size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
    if (data) bytes->insert(bytes->end(), data, data + count * unit), XFree(data);
    return after == 0;
  }

  Display* d_ = nullptr;
  Window window_ = None;
  Atom property_ = None;
};

// Owns the CLIPBOARD selection with one type of small text (and TARGETS),
// answering on a thread of its own until it is destroyed.
class OVClipboardOwner {
 public:
  OVClipboardOwner(const std::string& display, const std::string& type, const std::string& text) : text_(text) {
    d_ = XOpenDisplay(display.c_str());
    if (!d_) return;
    window_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
    type_ = XInternAtom(d_, type.c_str(), False);
    targets_ = XInternAtom(d_, "TARGETS", False);
    XSetSelectionOwner(d_, XInternAtom(d_, "CLIPBOARD", False), window_, CurrentTime);
    XSync(d_, False);
    thread_ = std::thread([this] { Serve(); });
  }
  ~OVClipboardOwner() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (d_) XCloseDisplay(d_);
  }
  OVClipboardOwner(const OVClipboardOwner&) = delete;
  OVClipboardOwner& operator=(const OVClipboardOwner&) = delete;
  // Requests answered so far.
  int answered() const { return answered_; }

 private:
  void Serve() {
    while (!stop_) {
      while (XPending(d_)) {
        XEvent e;
        XNextEvent(d_, &e);
        if (e.type != SelectionRequest) continue;
        const XSelectionRequestEvent& r = e.xselectionrequest;
        XEvent reply = {};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = r.requestor;
        reply.xselection.selection = r.selection;
        reply.xselection.target = r.target;
        reply.xselection.time = r.time;
        reply.xselection.property = r.property;
        if (r.target == targets_) {
          const long atoms[] = {long(targets_), long(type_)};
          XChangeProperty(d_, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(atoms), 2);
        } else if (r.target == type_) {
          XChangeProperty(d_, r.requestor, r.property, type_, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(text_.data()), int(text_.size()));
        } else {
          reply.xselection.property = None;
        }
        XSendEvent(d_, r.requestor, False, NoEventMask, &reply);
        XFlush(d_);
        ++answered_;
      }
      pollfd p = {ConnectionNumber(d_), POLLIN, 0};
      poll(&p, 1, 50);
    }
  }

  Display* d_ = nullptr;
  Window window_ = None;
  Atom type_ = None, targets_ = None;
  std::string text_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> answered_{0};
};
