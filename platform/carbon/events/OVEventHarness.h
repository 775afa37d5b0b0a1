// Additions of our own to the event loop: the hooks other platform modules
// use (targets for windows, controls and menus; run frames for modal loops;
// file descriptors watched by poll()) and the test harness (virtual clock,
// running N iterations or until idle, scripted mouse and key state).
#pragma once

#include <poll.h>

#include "platform/carbon/events/CarbonEvents.h"

// ---------------------------------------------------------------- targets

// The standard handler of a target runs after its installed handlers and
// before its parent's (windows use it for the close box and key routing).
typedef OSStatus (*OVStandardHandlerProc)(EventHandlerCallRef callRef, EventRef e, void* owner);

// A new target whose events pass on to parent when not handled. owner is
// handed to the standard handler.
EventTargetRef OVNewEventTarget(EventTargetRef parent, void* owner, OVStandardHandlerProc standard);
// Removes every handler installed on the target, then frees it.
void OVDisposeEventTarget(EventTargetRef target);
void OVSetEventTargetParent(EventTargetRef target, EventTargetRef parent);
// The windows module names the target of the user-focus window here (NULL:
// the application target).
void OVSetUserFocusEventTarget(EventTargetRef target);
// Number of handlers installed on a target (tests of handler lifetimes).
UInt32 OVCountEventHandlers(EventTargetRef target);

// ---------------------------------------------------------------- loops

// A nested run of the loop, ended by OVQuitRunFrame (modal loops).
struct OVRunFrame;
// Runs until the frame is quit; key identifies it (the modal window).
OSStatus OVRunFrameUntilQuit(const void* key);
// Quits the innermost frame with this key; false when there is none.
bool OVQuitRunFrame(const void* key);
// Depth of nested loops now running (0 outside any loop).
int OVRunDepth();
// Whether the innermost loop has been asked to end (its modal window
// answered) and has not returned yet: input read now belongs to the loop
// around it.
bool OVRunFrameEnding();
// For a long operation on the main thread: serves the watched descriptors
// that are ready now (the display's input among them) and presents the
// windows, without waiting, firing timers or dispatching queued events.
// Returns the number of descriptors served.
int OVServeInput();
// Whether a long operation is serving its input now (inside OVServeInput):
// the program is at work, its windows drawn and their input taken, but it
// is not at rest.
bool OVServingLongOperation();

// A quit nobody may refuse (a TERM signal): from now on every nested run
// frame (modal loops, alerts, popup menus, RunCurrentEventLoop) ends at
// once and none waits, mouse tracking and drags end as if the button were
// released, so that the application's own loop can carry out the quit;
// alerts and prompts take their default buttons. Only the application
// frame goes on. OVSetForcedQuit may be called from a signal handler.
// OVEventLoopReset clears it.
void OVSetForcedQuit();
bool OVForcedQuit();

// ---------------------------------------------------------------- modal work
//
// No modal loop starts inside another's loop. Work that may start one of
// its own (an alert, a modal window, a file dialog, a progress window, the
// documents of a job read again) and that comes from whatever the loop
// delivers wherever it runs (a posted event, a timer, a watched
// descriptor) is handed to OVRunModalWork:
//
//   asked at the application's own loop, nothing waiting --> runs at once
//   asked inside a nested loop (modal window, alert, menu or popup being
//   tracked, drag, a long operation serving its input)   --> waits
//   (RunCurrentEventLoop only turns the loop for a while: the loop around
//   it decides)
//   waiting work, oldest first, one piece a turn          --> runs at the
//       first turn of a loop where it may run: the application's own, or
//       the loop its `home` names
//
// `home` (may be null) is asked, each time the work could run, for the key
// of the one nested loop in which the work may also run: its own modal
// window's (new words for a job status window that is up). Ordinary events
// are still delivered inside every loop. A forced quit, the end of the
// application's loop and OVEventLoopReset discard waiting work through
// `discard` (may be null), which frees `data`; work asked during a forced
// quit is discarded at once.
typedef void (*OVModalWorkProc)(void* data);
typedef const void* (*OVModalWorkHomeProc)();
void OVRunModalWork(OVModalWorkProc run, void* data, OVModalWorkProc discard = nullptr,
                    OVModalWorkHomeProc home = nullptr);
// Whether work with this home asked for now would wait.
bool OVModalWorkWaits(OVModalWorkHomeProc home = nullptr);
// The pieces of work waiting.
int OVCountWaitingModalWork();
// A loop that tracks the user's gesture without turning the event loop
// (a drag, a menu or alert whose presenter tracks it in its own way):
// work asked meanwhile waits. Pairs nest.
void OVBeginTrackingLoop();
void OVEndTrackingLoop();
// The pair for a scope.
struct OVTrackingLoop {
  OVTrackingLoop() { OVBeginTrackingLoop(); }
  ~OVTrackingLoop() { OVEndTrackingLoop(); }
  OVTrackingLoop(const OVTrackingLoop&) = delete;
  OVTrackingLoop& operator=(const OVTrackingLoop&) = delete;
};

// ---------------------------------------------------------------- blocked waits

// The main thread held until another thread or a child process ends
// something (a minimisation run to its end on the spot, a program waited
// for). The loop does not turn meanwhile: no timer fires, no queued event is
// dispatched, no user input is acted on. Once a wait has lasted
// kOVBlockedWaitGrace seconds (real time, also under the virtual clock), the
// blocked-wait hook is called about every kOVBlockedWaitInterval seconds, so
// that the presenter keeps the desktop's connection answered (the window
// manager's pings, exposed windows shown again, a busy cursor) while the
// user's input waits in the queue; after a wait in which it was called, it is called
// once more with `ending` true. One hook; NULL removes it. Only waits of
// the thread that installed it (the main thread) are served; on other
// threads, and with no hook, these calls only wait.
constexpr EventTime kOVBlockedWaitGrace = 0.25;
constexpr EventTime kOVBlockedWaitInterval = 0.05;
typedef void (*OVBlockedWaitProc)(bool ending, void* userData);
void OVSetBlockedWaitHook(OVBlockedWaitProc hook, void* userData);
// Blocks until done(data) is true, looking every few milliseconds.
void OVWaitUntil(bool (*done)(void* data), void* data);
// A wait made of pieces the caller blocks in itself (a child's pipe read,
// a bounded waitpid): Begin, Serve between pieces, End. Nested pairs make
// one wait.
void OVBeginBlockedWait();
void OVServeBlockedWait();
void OVEndBlockedWait();

// ---------------------------------------------------------------- file descriptors

typedef struct OpaqueOVFDWatch* OVFDWatchRef;
// Called on the main thread from the loop with the poll() revents.
typedef void (*OVFDCallback)(int fd, short revents, void* userData);
OVFDWatchRef OVEventLoopAddFD(int fd, short events, OVFDCallback callback, void* userData);
void OVEventLoopRemoveFD(OVFDWatchRef watch);

// ---------------------------------------------------------------- presenter

// Called by the loop (and the test iterations below) after every turn that
// did work and before every wait, on the main thread: the screen presenter reads its input and shows the
// windows that changed. One hook; NULL removes it.
typedef void (*OVEventLoopPresentProc)(void* userData);
void OVSetEventLoopPresentHook(OVEventLoopPresentProc hook, void* userData);

// For a driver that waits until the program has done what it was given
// (the screen report, ScreenPresenter.cpp): whether the loop is at rest.
// True only inside the present hook that the loop runs right before it
// waits, once nothing is queued, no timer is due, no waiting modal work may
// run here and the innermost frame goes on: what the program was given so
// far is done, but for what waits on a timer, a thread or a child.
bool OVEventLoopAtRest();
// The one-shot timers armed now, less those excluded below: work the
// program has started and finishes when they fire (a button's pressed look
// taken back, a typing pause that starts a search, a note shown once the
// loop runs). Repeating timers (animations, polls) do not count.
int OVCountPendingTimers();
// Leaves a one-shot timer out of that count: one that fires only when the
// person does nothing first (a help tag after the pointer rests).
void OVExcludeTimerFromPendingWork(EventLoopTimerRef timer);
// Wakes the loop from any thread, so that it turns and presents once.
void OVWakeEventLoop();

// Where TrackMouseLocationWithOptions gets the mouse when no scripted event
// is waiting: the presenter waits up to timeout seconds (< 0 forever) for
// the next mouse event. Returns false when it has none to give (no screen).
typedef bool (*OVMouseTrackingSourceProc)(EventTimeout timeout, Point* globalPoint, UInt32* modifiers,
                                          MouseTrackingResult* result);
void OVSetMouseTrackingSource(OVMouseTrackingSourceProc source);

// ---------------------------------------------------------------- tests

// The virtual clock stands still until advanced, and the loop jumps it to the
// next timer instead of sleeping.
void OVEventUseVirtualClock(bool on);
void OVEventAdvanceClock(EventTime seconds);
// Runs n iterations without waiting for time to pass: due timers, one queued
// event, ready file descriptors. Returns the number of timers fired, events
// dispatched and descriptors served.
int OVRunEventLoopIterations(int n);
// Runs until no event is queued and no timer is due; with the virtual clock
// it also jumps to timers due within maxTime. Returns the work done.
int OVRunEventLoopUntilIdle(EventTime maxTime);
// Forgets timers, queued events, watches, scripted input and run frames.
void OVEventLoopReset();

// Grace and interval of blocked waits (seconds; negative: the defaults).
void OVSetBlockedWaitTiming(EventTime grace, EventTime interval);

void OVSetKeyModifiers(UInt32 modifiers);
void OVSetKeyDown(UInt16 keyCode, bool down);
// Appends a mouse event for TrackMouseLocationWithOptions; delay is the time
// the mouse stays still before it (a delay longer than the tracking timeout
// makes the tracking call time out first).
void OVPostMouseTrackingEvent(MouseTrackingResult kind, Point globalPoint, UInt32 modifiers, EventTime delay);
void OVClearMouseTrackingScript();
