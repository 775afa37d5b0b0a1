// Blocked waits of the main thread (see OVEventHarness.h): the waiter looks
// at its condition every few milliseconds and, past the grace, hands the
// presenter a moment to serve the display.
//
//   Begin --grace--> hook(false) --interval--> hook(false) ... End --> hook(true)
//   (nested Begin/End pairs count as one wait; the outermost End ends it)
#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/carbon/events/OVEventHarness.h"

namespace {

using Clock = std::chrono::steady_clock;

OVBlockedWaitProc gHook = nullptr;
void* gHookData = nullptr;
EventTime gGrace = kOVBlockedWaitGrace;
EventTime gInterval = kOVBlockedWaitInterval;

int gDepth = 0;              // nesting of Begin/End
Clock::time_point gStarted;  // when the outermost wait began
Clock::time_point gServed;   // when the hook was called last
bool gHookCalled = false;    // the hook was called during this wait

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// How long a waiter sleeps between two looks at its condition (seconds).
constexpr double kLookInterval = 0.002;

}  // namespace

void OVSetBlockedWaitHook(OVBlockedWaitProc hook, void* userData) {
  gHook = hook;
  gHookData = userData;
}

void OVSetBlockedWaitTiming(EventTime grace, EventTime interval) {
  gGrace = grace >= 0 ? grace : kOVBlockedWaitGrace;
  gInterval = interval >= 0 ? interval : kOVBlockedWaitInterval;
}

void OVBeginBlockedWait() {
  if (gDepth++ > 0) return;
  gStarted = Clock::now();
  gHookCalled = false;
}

void OVServeBlockedWait() {
  if (gDepth == 0 || !gHook) return;
  if (SecondsSince(gStarted) < gGrace) return;
  if (gHookCalled && SecondsSince(gServed) < gInterval) return;
  gHookCalled = true;
  gHook(false, gHookData);
  gServed = Clock::now();
}

void OVEndBlockedWait() {
  if (gDepth == 0 || --gDepth > 0) return;
  if (gHookCalled && gHook) gHook(true, gHookData);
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
