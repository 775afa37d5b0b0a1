// The CLIPBOARD selection of X11 as the scrap's desktop back end; see
// DesktopClipboard.h.
//
// Owner:  offer --> server time (an empty append to our window's property)
//               --> XSetSelectionOwner(CLIPBOARD, our window, time)
//         SelectionRequest --> the bytes into the requestor's property and
//               SelectionNotify; more than one request's worth: INCR, then a
//               piece each time the requestor deletes the property, an empty
//               piece last
//         SelectionClear (a later copy elsewhere) --> nothing offered
// Reader: XConvertSelection(CLIPBOARD, type) --> SelectionNotify --> the
//         property read and deleted; INCR: pieces until an empty one
#include "platform/presenter/sdl/DesktopClipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/scrap/Scrap.h"

namespace {

using Bytes = std::shared_ptr<const std::vector<uint8_t>>;

// Longest wait for another program's answer, and the most we take from it.
constexpr int kAnswerMillis = 3000;
constexpr size_t kMostBytes = size_t(64) << 20;

// A type served in pieces to one requestor.
struct Transfer {
  Window requestor;
  Atom property;
  Atom type;
  Bytes data;
  size_t offset;  // bytes already given
};

struct Clipboard {
  Display* d = nullptr;
  Window window = None;  // unmapped; owns the selection and receives answers
  OVFDWatchRef watch = nullptr;
  OVDisplayGuard guard = nullptr;
  size_t piece = 0;  // bytes that fit in one property change
  bool owner = false;
  Time ownedSince = CurrentTime;
  std::vector<std::pair<Atom, Bytes>> offered;  // in the order given
  std::vector<Transfer> transfers;
  Atom clipboard = None, targets = None, timestamp = None, incr = None, utf8 = None, text = None,
       textPlain = None, textPlainUtf8 = None, answer = None, clock = None;
} g;

XErrorHandler gPreviousErrors = nullptr;  // the handler ours stands in front of

// Errors of this connection (a requestor that went away) are not fatal;
// those of other connections go where they went before.
int OnXError(Display* d, XErrorEvent* e) {
  if (d == g.d) return 0;
  return gPreviousErrors ? gPreviousErrors(d, e) : 0;
}

template <typename F>
bool Guarded(F fn) {
  if (!g.d) return false;
  if (!g.guard) {
    fn();
    return true;
  }
  return g.guard([](void* data) { (*static_cast<F*>(data))(); }, &fn) && g.d;
}

Atom Intern(const char* name) { return XInternAtom(g.d, name, False); }

bool IsTextAlias(Atom a) {
  return a == g.utf8 || a == XA_STRING || a == g.text || a == g.textPlainUtf8;
}

// The offered bytes of a target ("text/plain" answers its aliases too).
Bytes Offered(Atom target) {
  if (!g.owner) return nullptr;
  if (IsTextAlias(target)) target = g.textPlain;
  for (const auto& [type, data] : g.offered)
    if (type == target) return data;
  return nullptr;
}

// --------------------------------------------------------------- waiting

// Waits for an event of our connection that `match` accepts, up to the
// time limit; other events stay queued for Dispatch.
bool WaitForEvent(XEvent* event, Bool (*match)(Display*, XEvent*, XPointer), XPointer arg) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerMillis);
  for (;;) {
    if (XCheckIfEvent(g.d, event, match, arg)) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p = {ConnectionNumber(g.d), POLLIN, 0};
    if (poll(&p, 1, int(left.count())) < 0 && errno != EINTR) return false;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return false;
  }
}

// The server's time now: the time of an empty append to our window.
Time ServerTime() {
  XChangeProperty(g.d, g.window, g.clock, XA_INTEGER, 8, PropModeAppend, nullptr, 0);
  XEvent e;
  auto match = [](Display*, XEvent* e, XPointer) -> Bool {
    return e->type == PropertyNotify && e->xproperty.window == g.window && e->xproperty.atom == g.clock;
  };
  return WaitForEvent(&e, match, nullptr) ? e.xproperty.time : CurrentTime;
}

// ---------------------------------------------------------------- owner

void EndTransfer(std::vector<Transfer>::iterator t) {
  const Window requestor = t->requestor;
  g.transfers.erase(t);
  const bool more = std::any_of(g.transfers.begin(), g.transfers.end(),
                                [&](const Transfer& o) { return o.requestor == requestor; });
  if (!more) XSelectInput(g.d, requestor, NoEventMask);
}

// The requestor took the last piece (deleted the property): the next one,
// or the empty piece that ends the transfer.
void NextPiece(const XPropertyEvent& p) {
  const auto t = std::find_if(g.transfers.begin(), g.transfers.end(), [&](const Transfer& o) {
    return o.requestor == p.window && o.property == p.atom;
  });
  if (t == g.transfers.end()) return;
  const size_t n = std::min(g.piece, t->data->size() - t->offset);
  XChangeProperty(g.d, t->requestor, t->property, t->type, 8, PropModeReplace, t->data->data() + t->offset, int(n));
  t->offset += n;
  if (n == 0) EndTransfer(t);
}

// Puts the answer to a request into the requestor's property; false when
// this program has nothing of that type.
bool Answer(const XSelectionRequestEvent& r, Atom property) {
  if (!g.owner || r.selection != g.clipboard || r.owner != g.window) return false;
  if (r.time != CurrentTime && g.ownedSince != CurrentTime && r.time < g.ownedSince) return false;
  if (r.target == g.targets) {
    std::vector<long> atoms = {long(g.targets), long(g.timestamp)};
    for (const auto& [type, data] : g.offered) {
      atoms.push_back(long(type));
      if (type == g.textPlain)
        for (Atom alias : {g.utf8, Atom(XA_STRING), g.text, g.textPlainUtf8}) atoms.push_back(long(alias));
    }
    XChangeProperty(g.d, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()), int(atoms.size()));
    return true;
  }
  if (r.target == g.timestamp) {
    const long time = long(g.ownedSince);
    XChangeProperty(g.d, r.requestor, property, XA_INTEGER, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&time), 1);
    return true;
  }
  const Bytes data = Offered(r.target);
  if (!data) return false;
  // TEXT leaves the encoding to the owner: UTF-8.
  const Atom type = r.target == g.text ? g.utf8 : r.target;
  if (data->size() <= g.piece) {
    XChangeProperty(g.d, r.requestor, property, type, 8, PropModeReplace, data->data(), int(data->size()));
    return true;
  }
  // Too large for one request: announced with its size, then sent in
  // pieces as the requestor deletes each one.
  XSelectInput(g.d, r.requestor, PropertyChangeMask | StructureNotifyMask);
  const long size = long(data->size());
  XChangeProperty(g.d, r.requestor, property, g.incr, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&size), 1);
  g.transfers.push_back({r.requestor, property, type, data, 0});
  return true;
}

void Request(const XSelectionRequestEvent& r) {
  // An old client names no property: the target is the property then.
  const Atom property = r.property != None ? r.property : r.target;
  XEvent reply = {};
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = g.d;
  reply.xselection.requestor = r.requestor;
  reply.xselection.selection = r.selection;
  reply.xselection.target = r.target;
  reply.xselection.property = Answer(r, property) ? property : None;
  reply.xselection.time = r.time;
  XSendEvent(g.d, r.requestor, False, NoEventMask, &reply);
}

void Dispatch(XEvent& e) {
  switch (e.type) {
  case SelectionRequest: Request(e.xselectionrequest); break;
  case SelectionClear:
    // A clear from before our latest copy is old news.
    if (e.xselectionclear.selection == g.clipboard &&
        (g.ownedSince == CurrentTime || e.xselectionclear.time == CurrentTime ||
         e.xselectionclear.time >= g.ownedSince)) {
      g.owner = false;
      g.offered.clear();
    }
    break;
  case PropertyNotify:
    if (e.xproperty.state == PropertyDelete && e.xproperty.window != g.window) NextPiece(e.xproperty);
    break;
  case DestroyNotify:
    for (auto t = g.transfers.begin(); t != g.transfers.end();)
      t = t->requestor == e.xdestroywindow.window ? g.transfers.erase(t) : t + 1;
    break;
  default: break;
  }
}

// Everything read from the connection so far; `read` also reads the socket.
void DispatchQueued(bool read) {
  while (g.d && (read ? XPending(g.d) : XQLength(g.d)) > 0) {
    XEvent e;
    XNextEvent(g.d, &e);
    Dispatch(e);
  }
}

void Readable(int, short revents, void*) {
  if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
    OVAbandonDesktopClipboard();
    return;
  }
  Guarded([] { DispatchQueued(true); });
}

// --------------------------------------------------------------- reader

// Asks the owner for `target` into our property; the reply's property
// (None: refused), or false when it did not answer.
bool Convert(Atom target, Atom* property) {
  XDeleteProperty(g.d, g.window, g.answer);
  XConvertSelection(g.d, g.clipboard, target, g.answer, g.window, CurrentTime);
  struct Wanted {
    Atom target;
  } wanted = {target};
  auto match = [](Display*, XEvent* e, XPointer arg) -> Bool {
    return e->type == SelectionNotify && e->xselection.requestor == g.window &&
           e->xselection.selection == g.clipboard && e->xselection.target == reinterpret_cast<Wanted*>(arg)->target;
  };
  XEvent e;
  if (!WaitForEvent(&e, match, reinterpret_cast<XPointer>(&wanted))) return false;
  *property = e.xselection.property;
  return true;
}

// Reads and deletes our answer property: its type, and its items appended
// to `out` (bytes of format 8; longs of format 32 as the native longs).
bool TakeProperty(Atom* type, int* format, std::vector<uint8_t>* out) {
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(g.d, g.window, g.answer, 0, long(kMostBytes / 4), True, AnyPropertyType, type, format,
                         &count, &after, &data) != Success)
    return false;
  const size_t unit = *format == 32 ? sizeof(long) : *format == 16 ? sizeof(short) : 1;
  const bool fits = after == 0 && out->size() + count * unit <= kMostBytes;
  if (fits && data) out->insert(out->end(), data, data + count * unit);
  if (data) XFree(data);
  return fits;
}

// The pieces of an INCR answer, each waited for, until the empty one.
bool TakePieces(std::vector<uint8_t>* out) {
  for (;;) {
    auto match = [](Display*, XEvent* e, XPointer) -> Bool {
      return e->type == PropertyNotify && e->xproperty.window == g.window && e->xproperty.atom == g.answer &&
             e->xproperty.state == PropertyNewValue;
    };
    XEvent e;
    if (!WaitForEvent(&e, match, nullptr)) return false;
    Atom type = None;
    int format = 0;
    const size_t before = out->size();
    if (!TakeProperty(&type, &format, out)) return false;
    // (A note of the INCR announcement itself finds the property gone.)
    if (type != None && out->size() == before) return true;
  }
}

// Whether another program owns the clipboard.
bool Foreign() {
  const Window owner = XGetSelectionOwner(g.d, g.clipboard);
  return owner != None && owner != g.window;
}

OSStatus ReadType(Atom target, std::vector<uint8_t>* bytes) {
  if (!Foreign()) return noTypeErr;
  Atom property = None;
  if (!Convert(target, &property)) return ioErr;
  if (property == None) return noTypeErr;
  Atom type = None;
  int format = 0;
  if (!TakeProperty(&type, &format, bytes)) return ioErr;
  if (type == g.incr) {
    bytes->clear();
    if (!TakePieces(bytes)) return ioErr;
  }
  return noErr;
}

// ------------------------------------------------------------- back end

OSStatus Offer(const std::vector<OVDesktopFlavor>& flavors) {
  OSStatus status = ioErr;
  Guarded([&] {
    std::vector<std::pair<Atom, Bytes>> offered;
    for (const OVDesktopFlavor& f : flavors)
      if (!f.mime.empty()) offered.push_back({Intern(f.mime.c_str()), std::make_shared<std::vector<uint8_t>>(f.data)});
    const Time time = ServerTime();
    XSetSelectionOwner(g.d, g.clipboard, g.window, time);
    g.owner = XGetSelectionOwner(g.d, g.clipboard) == g.window;
    g.ownedSince = time;
    g.offered = g.owner ? std::move(offered) : std::vector<std::pair<Atom, Bytes>>();
    status = g.owner ? noErr : ioErr;
    DispatchQueued(false);
  });
  return status;
}

bool ForeignTypes(std::vector<std::string>* types) {
  bool foreign = false;
  Guarded([&] {
    std::vector<uint8_t> bytes;
    if (ReadType(g.targets, &bytes) == noErr) {
      foreign = true;
      std::vector<Atom> atoms(bytes.size() / sizeof(long));
      for (size_t k = 0; k < atoms.size(); ++k) {
        long a = 0;
        std::memcpy(&a, bytes.data() + k * sizeof(long), sizeof a);
        atoms[k] = Atom(a);
      }
      std::vector<char*> names(atoms.size(), nullptr);
      if (!atoms.empty() && XGetAtomNames(g.d, atoms.data(), int(atoms.size()), names.data()))
        for (char* name : names)
          if (name) types->push_back(name), XFree(name);
    }
    DispatchQueued(false);
  });
  return foreign;
}

OSStatus Read(const char* type, std::vector<uint8_t>* bytes) {
  OSStatus status = ioErr;
  Guarded([&] {
    status = ReadType(Intern(type), bytes);
    DispatchQueued(false);
  });
  return status;
}

}  // namespace

int OVStartDesktopClipboard(OVDisplayGuard guard) {
  if (g.d) return 0;
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return -1;
  Display* d = XOpenDisplay(name);
  if (!d) return -1;
  g = Clipboard();
  g.d = d;
  g.guard = guard;
  const XErrorHandler before = XSetErrorHandler(OnXError);
  if (before != OnXError) gPreviousErrors = before;
  // What one request carries, less the request's own fields.
  g.piece = std::min<size_t>(size_t(XMaxRequestSize(d)) * 4 - 1024, size_t(256) << 10);
  const char* names[] = {"CLIPBOARD", "TARGETS", "TIMESTAMP", "INCR", "UTF8_STRING", "TEXT", "text/plain",
                         "text/plain;charset=utf-8", "OV_CLIPBOARD_ANSWER", "OV_CLIPBOARD_CLOCK"};
  Atom atoms[10];
  XInternAtoms(d, const_cast<char**>(names), 10, False, atoms);
  g.clipboard = atoms[0], g.targets = atoms[1], g.timestamp = atoms[2], g.incr = atoms[3], g.utf8 = atoms[4];
  g.text = atoms[5], g.textPlain = atoms[6], g.textPlainUtf8 = atoms[7], g.answer = atoms[8], g.clock = atoms[9];
  XSetWindowAttributes attributes = {};
  attributes.event_mask = PropertyChangeMask;
  g.window = XCreateWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                           CWEventMask, &attributes);
  XFlush(d);
  g.watch = OVEventLoopAddFD(ConnectionNumber(d), POLLIN, Readable, nullptr);
  const OVDesktopClipboardBackEnd backEnd = {Offer, ForeignTypes, Read};
  OVSetDesktopClipboard(&backEnd);
  return 0;
}

void OVStopDesktopClipboard() {
  if (!g.d) return;
  Display* d = g.d;
  Guarded([&] {
    XDestroyWindow(d, g.window);
    XSync(d, False);
  });
  if (!g.d) return;  // lost on the way
  OVAbandonDesktopClipboard();
  XCloseDisplay(d);
}

void OVAbandonDesktopClipboard() {
  if (!g.d) return;
  OVSetDesktopClipboard(nullptr);
  if (g.watch) OVEventLoopRemoveFD(g.watch);
  // Our handler stays only where another was put in front of it since.
  const XErrorHandler current = XSetErrorHandler(gPreviousErrors);
  if (current != OnXError) XSetErrorHandler(current);
  g = Clipboard();
}
