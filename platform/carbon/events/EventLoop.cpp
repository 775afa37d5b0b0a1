// The main event queue, event-loop timers, nested run frames and the wait in
// poll().
//
//   PostEventToQueue (any thread) --lock--> deques by priority --byte--> wake pipe
//                                                                      |
//   one iteration (main thread):  due timers -> one queued event -> poll(wake pipe,
//                                 watched descriptors; timeout = next timer)
//
// Timers and descriptors belong to the main thread; only the queue is shared
// and guarded by its mutex.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/carbon/events/OVEventHarness.h"

// ---------------------------------------------------------------- clock

namespace {
const auto kStart = std::chrono::steady_clock::now();
std::atomic<bool> gVirtual{false};
std::atomic<double> gVirtualNow{0.0};
}  // namespace

EventTime GetCurrentEventTime() {
  if (gVirtual.load()) return gVirtualNow.load();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - kStart).count();
}

UInt32 TickCount() { return UInt32(std::floor(GetCurrentEventTime() * 60.0)); }

void OVEventUseVirtualClock(bool on) {
  if (on && !gVirtual.load()) gVirtualNow.store(std::chrono::duration<double>(std::chrono::steady_clock::now() - kStart).count());
  gVirtual.store(on);
}

void OVEventAdvanceClock(EventTime seconds) {
  if (seconds > 0) gVirtualNow.store(gVirtualNow.load() + seconds);
}

// ---------------------------------------------------------------- queue

struct OpaqueEventQueueRef {
  std::mutex lock;
  std::deque<EventRef> byPriority[3];  // index = EventPriority; high served first
  int wake[2] = {-1, -1};              // wake-up pipe: read end polled by the loop
  bool wakePending = false;            // a byte is in the pipe; posters need not write another
};

static OpaqueEventQueueRef* MainQueue() {
  static OpaqueEventQueueRef* q = [] {
    auto* queue = new OpaqueEventQueueRef();
    if (pipe2(queue->wake, O_CLOEXEC | O_NONBLOCK) != 0) queue->wake[0] = queue->wake[1] = -1;
    return queue;
  }();
  return q;
}

EventQueueRef GetMainEventQueue() { return MainQueue(); }
EventQueueRef GetCurrentEventQueue() { return MainQueue(); }

OSStatus PostEventToQueue(EventQueueRef q, EventRef e, EventPriority priority) {
  if (!q || !e || priority < kEventPriorityLow || priority > kEventPriorityHigh) return paramErr;
  bool wake = false;
  {
    std::lock_guard<std::mutex> guard(q->lock);
    for (auto& d : q->byPriority)
      if (std::find(d.begin(), d.end(), e) != d.end()) return eventAlreadyPostedErr;
    q->byPriority[priority].push_back(RetainEvent(e));
    wake = !q->wakePending;
    q->wakePending = true;
  }
  // The loop looks at the queue before every wait, so one byte per wait is enough.
  if (wake && q->wake[1] >= 0) {
    char byte = 1;
    ssize_t ignored = write(q->wake[1], &byte, 1);  // a full pipe already wakes the loop
    (void)ignored;
  }
  return noErr;
}

void OVWakeEventLoop() {
  OpaqueEventQueueRef* q = MainQueue();
  {
    std::lock_guard<std::mutex> guard(q->lock);
    if (q->wakePending) return;
    q->wakePending = true;
  }
  if (q->wake[1] >= 0) {
    char byte = 1;
    ssize_t ignored = write(q->wake[1], &byte, 1);
    (void)ignored;
  }
}

static EventRef PopEvent(EventQueueRef q) {
  std::lock_guard<std::mutex> guard(q->lock);
  for (int p = kEventPriorityHigh; p >= kEventPriorityLow; --p) {
    if (!q->byPriority[p].empty()) {
      EventRef e = q->byPriority[p].front();
      q->byPriority[p].pop_front();
      return e;
    }
  }
  return nullptr;
}

OSStatus FlushEventQueue(EventQueueRef q) {
  if (!q) return paramErr;
  std::vector<EventRef> dropped;
  {
    std::lock_guard<std::mutex> guard(q->lock);
    for (auto& d : q->byPriority) {
      dropped.insert(dropped.end(), d.begin(), d.end());
      d.clear();
    }
  }
  for (EventRef e : dropped) ReleaseEvent(e);
  return noErr;
}

UInt32 GetNumEventsInQueue(EventQueueRef q) {
  if (!q) return 0;
  std::lock_guard<std::mutex> guard(q->lock);
  size_t n = 0;
  for (auto& d : q->byPriority) n += d.size();
  return UInt32(n);
}

// The loop's own records (timers, descriptor watches): the list owns what
// is still installed, so a program that ends with a timer or a watch in
// place frees it with the list instead of leaving it behind.
template <typename Record>
struct OwningList : std::vector<Record*> {
  OwningList() = default;
  OwningList(const OwningList&) = delete;
  OwningList& operator=(const OwningList&) = delete;
  ~OwningList() {
    for (Record* r : *this) delete r;
  }
};

// ---------------------------------------------------------------- timers

struct __EventLoopTimer {
  EventLoopTimerUPP proc = nullptr;
  void* userData = nullptr;
  EventTime fireTime = -1;          // absolute event time of the next firing; < 0 asleep
  EventTimerInterval interval = 0;  // > 0 repeats
  bool firing = false;              // its callback is running
  bool removed = false;             // removed while firing; freed when the callback returns
  bool awaitsRest = false;          // fires only when nothing happens first: not work started
};

static OwningList<__EventLoopTimer> gTimers;  // installed timers, main thread only

EventLoopRef GetMainEventLoop() { return reinterpret_cast<EventLoopRef>(MainQueue()); }
EventLoopRef GetCurrentEventLoop() { return GetMainEventLoop(); }

OSStatus InstallEventLoopTimer(EventLoopRef loop, EventTimerInterval fireDelay, EventTimerInterval interval,
                               EventLoopTimerUPP proc, void* userData, EventLoopTimerRef* outTimer) {
  if (!loop || !proc) return paramErr;
  auto* t = new __EventLoopTimer();
  t->proc = proc;
  t->userData = userData;
  t->interval = interval > 0 ? interval : 0;
  t->fireTime = fireDelay < 0 ? -1 : GetCurrentEventTime() + fireDelay;
  gTimers.push_back(t);
  if (outTimer) *outTimer = t;
  return noErr;
}

OSStatus RemoveEventLoopTimer(EventLoopTimerRef t) {
  auto it = std::find(gTimers.begin(), gTimers.end(), t);
  if (!t || it == gTimers.end()) return paramErr;
  gTimers.erase(it);
  if (t->firing) t->removed = true;
  else delete t;
  return noErr;
}

OSStatus SetEventLoopTimerNextFireTime(EventLoopTimerRef t, EventTimerInterval nextFire) {
  if (!t || std::find(gTimers.begin(), gTimers.end(), t) == gTimers.end()) return paramErr;
  t->fireTime = nextFire < 0 ? -1 : GetCurrentEventTime() + nextFire;
  return noErr;
}

// Fires every timer due now, earliest first, each at most once. Returns the
// number fired.
static int FireDueTimers() {
  EventTime now = GetCurrentEventTime();
  std::vector<EventLoopTimerRef> due;
  for (EventLoopTimerRef t : gTimers)
    if (t->fireTime >= 0 && t->fireTime <= now) due.push_back(t);
  std::stable_sort(due.begin(), due.end(), [](auto a, auto b) { return a->fireTime < b->fireTime; });
  int fired = 0;
  for (EventLoopTimerRef t : due) {
    if (std::find(gTimers.begin(), gTimers.end(), t) == gTimers.end()) continue;  // removed by an earlier one
    if (t->interval > 0) {
      t->fireTime += t->interval;
      if (t->fireTime <= now) t->fireTime = now + t->interval;  // fell behind: no burst of catch-up calls
    } else {
      t->fireTime = -1;
    }
    t->firing = true;
    t->proc(t, t->userData);
    t->firing = false;
    ++fired;
    if (t->removed) delete t;
  }
  return fired;
}

void OVExcludeTimerFromPendingWork(EventLoopTimerRef t) {
  if (std::find(gTimers.begin(), gTimers.end(), t) != gTimers.end()) t->awaitsRest = true;
}

int OVCountPendingTimers() {
  int n = 0;
  for (EventLoopTimerRef t : gTimers) n += t->fireTime >= 0 && t->interval <= 0 && !t->awaitsRest;
  return n;
}

static EventTime NextTimerTime() {
  EventTime next = -1;
  for (EventLoopTimerRef t : gTimers)
    if (t->fireTime >= 0 && (next < 0 || t->fireTime < next)) next = t->fireTime;
  return next;
}

// ---------------------------------------------------------------- descriptors

struct OpaqueOVFDWatch {
  int fd;
  short events;
  OVFDCallback callback;
  void* userData;
  bool removed = false;
};
static OwningList<OpaqueOVFDWatch> gWatches;

OVFDWatchRef OVEventLoopAddFD(int fd, short events, OVFDCallback callback, void* userData) {
  if (fd < 0 || !callback) return nullptr;
  auto* w = new OpaqueOVFDWatch{fd, events, callback, userData};
  gWatches.push_back(w);
  return w;
}

void OVEventLoopRemoveFD(OVFDWatchRef w) {
  auto it = std::find(gWatches.begin(), gWatches.end(), w);
  if (it == gWatches.end()) return;
  gWatches.erase(it);
  w->removed = true;
  delete w;
}

// Waits up to timeout seconds (< 0: no limit) for the wake pipe or a watched
// descriptor; serves ready descriptors. Returns the number served plus one
// when the wake pipe was readable.
static int WaitAndServe(EventTime timeout) {
  OpaqueEventQueueRef* q = MainQueue();
  std::vector<pollfd> fds;
  std::vector<OVFDWatchRef> watches(gWatches);
  fds.push_back({q->wake[0], POLLIN, 0});
  for (OVFDWatchRef w : watches) fds.push_back({w->fd, w->events, 0});
  int ms = timeout < 0 ? -1 : int(std::ceil(timeout * 1000.0));
  int n = poll(fds.data(), nfds_t(fds.size()), ms);
  if (n <= 0) return 0;
  int served = 0;
  if (fds[0].revents) {
    char buf[64];
    while (read(q->wake[0], buf, sizeof buf) > 0) {
    }
    std::lock_guard<std::mutex> guard(q->lock);
    q->wakePending = false;
    ++served;
  }
  for (size_t k = 1; k < fds.size(); ++k) {
    OVFDWatchRef w = watches[k - 1];
    if (!fds[k].revents || std::find(gWatches.begin(), gWatches.end(), w) == gWatches.end()) continue;
    w->callback(w->fd, fds[k].revents, w->userData);
    ++served;
  }
  return served;
}

// ---------------------------------------------------------------- iterations

static bool DispatchOneEvent() {
  EventRef e = PopEvent(MainQueue());
  if (!e) return false;
  SendEventToEventTarget(e, GetEventDispatcherTarget());
  ReleaseEvent(e);
  return true;
}

// One turn of the loop that may wait until deadline (event time; < 0 none).
// Returns true when it did some work.
static OVEventLoopPresentProc gPresentHook = nullptr;
static void* gPresentData = nullptr;

void OVSetEventLoopPresentHook(OVEventLoopPresentProc hook, void* userData) {
  gPresentHook = hook;
  gPresentData = userData;
}

static void Present() {
  if (gPresentHook) gPresentHook(gPresentData);
}

struct OVRunFrame {
  const void* key;  // what the frame runs for (a modal window), or null
  bool quit = false;
};
static std::vector<OVRunFrame*> gFrames;
static OVRunFrame* gAppFrame = nullptr;
// Set from the TERM signal's handler as well as from the loop: lock-free.
static std::atomic<bool> gForcedQuit{false};

static bool InnermostFrameEnds() { return !gFrames.empty() && gFrames.back()->quit; }

// ---------------------------------------------------------------- modal work

namespace {
struct ModalWork {
  OVModalWorkProc run;
  void* data;
  OVModalWorkProc discard;
  OVModalWorkHomeProc home;
};
std::deque<ModalWork> gModalWork;  // waiting, oldest first; main thread only
int gTrackingDepth = 0;            // OVBeginTrackingLoop pairs open now
int gServingDepth = 0;             // OVServeInput serving a long operation's input
}  // namespace

// Whether work of this home may run now: at the application's own loop
// (or outside every loop), or in the nested loop its home names, and
// never while a gesture is tracked or a long operation serves its input.
// A RunCurrentEventLoop frame (no key) only lets the loop turn for a while:
// what holds the program is the innermost frame with a key.
static bool ModalWorkMayRun(OVModalWorkHomeProc home) {
  if (gTrackingDepth > 0 || gServingDepth > 0) return false;
  for (auto it = gFrames.rbegin(); it != gFrames.rend(); ++it) {
    if (*it == gAppFrame) return true;
    if (!(*it)->key) continue;
    const void* key = home ? home() : nullptr;
    return key && (*it)->key == key;
  }
  return true;
}

static void DiscardModalWork() {
  while (!gModalWork.empty()) {
    ModalWork w = gModalWork.front();
    gModalWork.pop_front();
    if (w.discard) w.discard(w.data);
  }
}

// Runs the oldest waiting piece when it may run here. True when one ran.
static bool RunWaitingModalWork() {
  if (gModalWork.empty()) return false;
  if (gForcedQuit.load()) {
    DiscardModalWork();
    return false;
  }
  if (!ModalWorkMayRun(gModalWork.front().home)) return false;
  ModalWork w = gModalWork.front();
  gModalWork.pop_front();
  w.run(w.data);
  return true;
}

void OVRunModalWork(OVModalWorkProc run, void* data, OVModalWorkProc discard, OVModalWorkHomeProc home) {
  if (!run) return;
  if (gForcedQuit.load()) {
    if (discard) discard(data);
    return;
  }
  // Older work goes first; it runs at the next turn that may run it.
  if (gModalWork.empty() && ModalWorkMayRun(home)) {
    run(data);
    return;
  }
  gModalWork.push_back({run, data, discard, home});
}

bool OVModalWorkWaits(OVModalWorkHomeProc home) { return !gModalWork.empty() || !ModalWorkMayRun(home); }

int OVCountWaitingModalWork() { return int(gModalWork.size()); }

void OVBeginTrackingLoop() { ++gTrackingDepth; }
void OVEndTrackingLoop() {
  if (gTrackingDepth > 0) --gTrackingDepth;
}

// True during the present hook that the loop runs before it waits.
static bool gPresentingBeforeWait = false;

// The loop decided to wait with no timer due; one that falls due during the
// hook is either a one-shot (counted by OVCountPendingTimers) or a repeating
// one, which never keeps the loop from rest (a slow present would otherwise
// never rest beside an animation).
bool OVEventLoopAtRest() {
  if (!gPresentingBeforeWait || GetNumEventsInQueue(MainQueue()) > 0 || InnermostFrameEnds()) return false;
  return gModalWork.empty() || !ModalWorkMayRun(gModalWork.front().home);
}

// Whether the present hook runs right before the wait, for a scope. The
// hook may read input that runs a loop of its own (a click that brings an
// alert): that loop's turns leave the flag as they found it, so that once
// the alert is answered the turn around it still owes its rest (it slept
// without it), and none of them is taken for the rest of the turn around.
class BeforeWaitScope {
 public:
  explicit BeforeWaitScope(bool beforeWait) : outer_(std::exchange(gPresentingBeforeWait, beforeWait)) {}
  ~BeforeWaitScope() { gPresentingBeforeWait = outer_; }
  BeforeWaitScope(const BeforeWaitScope&) = delete;
  BeforeWaitScope& operator=(const BeforeWaitScope&) = delete;

 private:
  bool outer_;
};

static void PresentAs(bool beforeWait) {
  BeforeWaitScope scope(beforeWait);
  Present();
}

static bool Iterate(EventTime deadline) {
  BeforeWaitScope turn(false);
  if (FireDueTimers() > 0 || RunWaitingModalWork() || DispatchOneEvent()) {
    Present();
    return true;
  }
  PresentAs(true);
  // The presenter may have read input that ended the frame (a dialog's
  // button): no wait, or the loop would sleep with its answer given.
  if (InnermostFrameEnds()) return true;
  EventTime now = GetCurrentEventTime();
  EventTime next = NextTimerTime();
  EventTime until = next >= 0 && (deadline < 0 || next < deadline) ? next : deadline;
  if (gVirtual.load()) {
    if (WaitAndServe(0) > 0) return true;
    if (until >= 0) {
      OVEventAdvanceClock(until - now);
      return until == next;
    }
    // Nothing scheduled: only another thread can wake us.
    if (WaitAndServe(10.0) > 0) return true;
    fprintf(stderr, "event loop: stalled on the virtual clock with nothing scheduled\n");
    return false;
  }
  return WaitAndServe(until < 0 ? -1 : std::max(0.0, until - now)) > 0;
}

int OVRunDepth() { return int(gFrames.size()); }

bool OVRunFrameEnding() { return InnermostFrameEnds(); }

void OVSetForcedQuit() { gForcedQuit.store(true); }
bool OVForcedQuit() { return gForcedQuit.load(); }

OSStatus OVRunFrameUntilQuit(const void* key) {
  OVRunFrame frame{key};
  gFrames.push_back(&frame);
  while (!frame.quit && !gForcedQuit) {
    if (!Iterate(-1) && gVirtual.load() && GetNumEventsInQueue(MainQueue()) == 0 && NextTimerTime() < 0) {
      frame.quit = true;  // a stalled test ends the frame instead of hanging
    }
  }
  gFrames.pop_back();
  return noErr;
}

bool OVQuitRunFrame(const void* key) {
  for (auto it = gFrames.rbegin(); it != gFrames.rend(); ++it) {
    if ((*it)->key == key && *it != gAppFrame) {
      (*it)->quit = true;
      return true;
    }
  }
  return false;
}

OSStatus RunCurrentEventLoop(EventTimeout timeout) {
  OVRunFrame frame{nullptr};
  gFrames.push_back(&frame);
  EventTime deadline = timeout < 0 ? -1 : GetCurrentEventTime() + timeout;
  OSStatus result = eventLoopTimedOutErr;
  for (;;) {
    if (frame.quit || gForcedQuit) {
      result = eventLoopQuitErr;
      break;
    }
    if (deadline >= 0 && GetCurrentEventTime() >= deadline) break;
    if (!Iterate(deadline) && gVirtual.load() && deadline < 0 && NextTimerTime() < 0) break;
  }
  gFrames.pop_back();
  return result;
}

OSStatus QuitEventLoop(EventLoopRef loop) {
  if (!loop) return paramErr;
  if (!gFrames.empty()) gFrames.back()->quit = true;
  return noErr;
}

void RunApplicationEventLoop() {
  OVRunFrame frame{&gAppFrame};
  OVRunFrame* outer = gAppFrame;
  gAppFrame = &frame;
  gFrames.push_back(&frame);
  while (!frame.quit) {
    if (!Iterate(-1) && gVirtual.load() && GetNumEventsInQueue(MainQueue()) == 0 && NextTimerTime() < 0) break;
  }
  gFrames.pop_back();
  gAppFrame = outer;
  if (!gAppFrame) DiscardModalWork();  // nothing is left to run it
}

void QuitApplicationEventLoop() {
  if (gAppFrame) gAppFrame->quit = true;
}

int OVServeInput() {
  // Whatever the descriptors deliver runs inside the operation: its modal
  // work waits for the operation's end.
  ++gServingDepth;
  BeforeWaitScope serving(false);
  const int served = WaitAndServe(0);
  Present();
  --gServingDepth;
  return served;
}

bool OVServingLongOperation() { return gServingDepth > 0; }

int OVRunEventLoopIterations(int n) {
  int work = 0;
  for (int k = 0; k < n; ++k) {
    work += FireDueTimers();
    if (RunWaitingModalWork()) ++work;
    if (DispatchOneEvent()) ++work;
    PresentAs(false);
    work += WaitAndServe(0);
  }
  return work;
}

int OVRunEventLoopUntilIdle(EventTime maxTime) {
  int work = 0;
  EventTime limit = GetCurrentEventTime() + (maxTime > 0 ? maxTime : 0);
  for (;;) {
    int done = FireDueTimers();
    if (RunWaitingModalWork()) ++done;
    if (DispatchOneEvent()) ++done;
    PresentAs(false);
    done += WaitAndServe(0);
    work += done;
    if (done > 0) continue;
    EventTime next = NextTimerTime();
    if (gVirtual.load() && next >= 0 && next <= limit) {
      OVEventAdvanceClock(next - GetCurrentEventTime());
      continue;
    }
    return work;
  }
}

void OVEventLoopReset() {
  FlushEventQueue(MainQueue());
  DiscardModalWork();
  gTrackingDepth = gServingDepth = 0;
  gForcedQuit = false;
  for (EventLoopTimerRef t : gTimers) {
    if (t->firing) t->removed = true;
    else delete t;
  }
  gTimers.clear();
  for (OVFDWatchRef w : gWatches) delete w;
  gWatches.clear();
  OVClearMouseTrackingScript();
  OVSetKeyModifiers(0);
  KeyMap none = {0, 0, 0, 0};
  for (UInt16 k = 0; k < 128; ++k) OVSetKeyDown(k, false);
  (void)none;
}

// ---------------------------------------------------------------- input state

namespace {
UInt32 gModifiers = 0;
UInt8 gKeys[16] = {0};
struct ScriptedMouse {
  MouseTrackingResult kind;
  Point where;
  UInt32 modifiers;
  EventTime delay;
};
std::deque<ScriptedMouse> gMouseScript;
Point gLastMouse = {0, 0};
}  // namespace

UInt32 GetCurrentEventKeyModifiers() { return gModifiers; }
UInt32 GetCurrentKeyModifiers() { return gModifiers; }
void OVSetKeyModifiers(UInt32 modifiers) { gModifiers = modifiers; }

void OVSetKeyDown(UInt16 keyCode, bool down) {
  if (keyCode >= 128) return;
  if (down) gKeys[keyCode >> 3] |= UInt8(1u << (keyCode & 7));
  else gKeys[keyCode >> 3] &= UInt8(~(1u << (keyCode & 7)));
}

void GetKeys(KeyMap keys) {
  if (keys) memcpy(keys, gKeys, sizeof gKeys);
}

void OVPostMouseTrackingEvent(MouseTrackingResult kind, Point where, UInt32 modifiers, EventTime delay) {
  gMouseScript.push_back({kind, where, modifiers, delay > 0 ? delay : 0});
}

void OVClearMouseTrackingScript() { gMouseScript.clear(); }

static void LetTimePass(EventTime seconds) {
  if (seconds <= 0) return;
  if (gVirtual.load()) OVEventAdvanceClock(seconds);
  else std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

static OVMouseTrackingSourceProc gTrackingSource = nullptr;

void OVSetMouseTrackingSource(OVMouseTrackingSourceProc source) { gTrackingSource = source; }

OSStatus TrackMouseLocationWithOptions(GrafPtr, OptionBits, EventTimeout timeout, Point* outPoint,
                                       UInt32* outModifiers, MouseTrackingResult* outResult) {
  MouseTrackingResult result = kMouseTrackingMouseUp;
  if (gForcedQuit.load()) {
    // The gesture ends where it is: the quit waits for nobody's button.
    if (outPoint) *outPoint = gLastMouse;
    if (outModifiers) *outModifiers = gModifiers;
    if (outResult) *outResult = result;
    return noErr;
  }
  if (gMouseScript.empty() && gTrackingSource) {
    Point where = gLastMouse;
    UInt32 modifiers = gModifiers;
    if (gTrackingSource(timeout, &where, &modifiers, &result)) {
      gLastMouse = where;
      gModifiers = modifiers;
      if (outPoint) *outPoint = gLastMouse;
      if (outModifiers) *outModifiers = gModifiers;
      if (outResult) *outResult = result;
      return noErr;
    }
    result = kMouseTrackingMouseUp;
  }
  if (!gMouseScript.empty()) {
    ScriptedMouse& next = gMouseScript.front();
    if (timeout >= 0 && next.delay > timeout) {
      LetTimePass(timeout);
      next.delay -= timeout;
      result = kMouseTrackingTimedOut;
    } else {
      LetTimePass(next.delay);
      result = next.kind;
      gLastMouse = next.where;
      gModifiers = next.modifiers;
      gMouseScript.pop_front();
    }
  }
  if (outPoint) *outPoint = gLastMouse;
  if (outModifiers) *outModifiers = gModifiers;
  if (outResult) *outResult = result;
  return noErr;
}

OSStatus TrackMouseLocation(GrafPtr port, Point* outPoint, MouseTrackingResult* outResult) {
  return TrackMouseLocationWithOptions(port, 0, kEventDurationForever, outPoint, nullptr, outResult);
}

Boolean EventAvail(EventMask, EventRecord* event) {
  if (event) *event = EventRecord{0, 0, TickCount(), {0, 0}, EventModifiers(gModifiers)};
  return GetNumEventsInQueue(MainQueue()) > 0;
}
