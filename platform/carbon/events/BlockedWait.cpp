// Blocked waits of the main thread (see OVEventHarness.h): the waiter looks
// at its condition every few milliseconds and, past the grace, hands the
// presenter a moment to serve the display.
//
//   Begin --grace--> hook(false) --interval--> hook(false) ... End --> hook(true)
//   (nested Begin/End pairs count as one wait; the outermost End ends it)
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/carbon/events/OVEventHarness.h"

namespace {

using Clock = std::chrono::steady_clock;

OVBlockedWaitProc gHook = nullptr;
void* gHookData = nullptr;
// The thread that installed the hook, the only one served (read by waiters
// on any thread).
std::atomic<std::thread::id> gHookThread{std::thread::id()};
EventTime gGrace = kOVBlockedWaitGrace;
EventTime gInterval = kOVBlockedWaitInterval;

int gDepth = 0;              // nesting of Begin/End
Clock::time_point gStarted;  // when the outermost wait began
Clock::time_point gServed;   // when the hook was called last
bool gHookCalled = false;    // the hook was called during this wait

// Waits of other threads (a worker waiting for a child) are theirs alone.
bool OnHookThread() { return std::this_thread::get_id() == gHookThread.load() && gHook; }

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// How long a waiter sleeps between two looks at its condition (seconds).
constexpr double kLookInterval = 0.002;

}  // namespace

void OVSetBlockedWaitHook(OVBlockedWaitProc hook, void* userData) {
  gHook = hook;
  gHookData = userData;
  gHookThread = hook ? std::this_thread::get_id() : std::thread::id();
  gDepth = 0;
  gHookCalled = false;
}

void OVSetBlockedWaitTiming(EventTime grace, EventTime interval) {
  gGrace = grace >= 0 ? grace : kOVBlockedWaitGrace;
  gInterval = interval >= 0 ? interval : kOVBlockedWaitInterval;
}

void OVBeginBlockedWait() {
  if (!OnHookThread() || gDepth++ > 0) return;
  gStarted = Clock::now();
  gHookCalled = false;
}

void OVServeBlockedWait() {
  if (!OnHookThread() || gDepth == 0) return;
  if (SecondsSince(gStarted) < gGrace) return;
  if (gHookCalled && SecondsSince(gServed) < gInterval) return;
  gHookCalled = true;
  gHook(false, gHookData);
  gServed = Clock::now();
}

void OVEndBlockedWait() {
  if (!OnHookThread() || gDepth == 0 || --gDepth > 0) return;
  if (gHookCalled) gHook(true, gHookData);
  gHookCalled = false;
}

void OVWaitUntil(bool (*done)(void* data), void* data) {
  if (!done) return;
  OVBeginBlockedWait();
  while (!done(data)) {
    OVServeBlockedWait();
    std::this_thread::sleep_for(std::chrono::duration<double>(kLookInterval));
  }
  OVEndBlockedWait();
}
