#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/carbon/dialogs/Alerts.h"
#include "platform/carbon/dialogs/Drag.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/menus/Menus.h"

namespace {

class EventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OVEventLoopReset();
    OVEventUseVirtualClock(true);
  }
  void TearDown() override {
    for (EventHandlerRef h : installed_) RemoveEventHandler(h);
    OVSetUserFocusEventTarget(nullptr);
    OVEventLoopReset();
    OVEventUseVirtualClock(false);
  }
  EventHandlerRef Install(EventTargetRef t, EventHandlerUPP proc, EventClass c, EventKind k, void* data) {
    EventTypeSpec spec = {c, k};
    EventHandlerRef h = nullptr;
    EXPECT_EQ(InstallEventHandler(t, proc, 1, &spec, data, &h), noErr);
    installed_.push_back(h);
    return h;
  }
  std::vector<EventHandlerRef> installed_;
};

// A handler that records its name and answers with a fixed status, or calls
// the next handler first when asked.
struct Recorder {
  std::string name;
  OSStatus answer;
  bool callNextFirst;
  std::string* log;
};
OSStatus Record(EventHandlerCallRef next, EventRef e, void* data) {
  auto* r = static_cast<Recorder*>(data);
  *r->log += r->name + " ";
  if (r->callNextFirst) {
    OSStatus st = CallNextEventHandler(next, e);
    *r->log += "(" + std::to_string(st) + ") ";
  }
  return r->answer;
}

EventRef NewCommandEvent(UInt32 command) {
  EventRef e = nullptr;
  CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, 0, 0, &e);
  HICommand cmd = {0, command, {nullptr, 0}};
  SetEventParameter(e, kEventParamDirectObject, typeHICommand, sizeof cmd, &cmd);
  return e;
}

TEST_F(EventsTest, HandlerChainsRunNewestFirstAndPassOn) {
  struct Row {
    const char* name;
    OSStatus windowAnswer;
    bool windowCallsNext;
    OSStatus appAnswer;
    const char* expectedLog;
    OSStatus expectedStatus;
  };
  const Row rows[] = {
      {"window handles", noErr, false, noErr, "window2 ", noErr},
      {"window passes on", eventNotHandledErr, false, 7, "window2 window1 app ", 7},
      {"window calls next first", 5, true, noErr, "window2 window1 app (0) ", 5},
      {"nobody handles", eventNotHandledErr, false, eventNotHandledErr, "window2 window1 app ", eventNotHandledErr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string log;
    EventTargetRef window = OVNewEventTarget(GetApplicationEventTarget(), nullptr, nullptr);
    Recorder app{"app", r.appAnswer, false, &log};
    Recorder w1{"window1", eventNotHandledErr, false, &log};
    Recorder w2{"window2", r.windowAnswer, r.windowCallsNext, &log};
    EventHandlerRef ha = Install(GetApplicationEventTarget(), Record, kEventClassCommand, kEventCommandProcess, &app);
    Install(window, Record, kEventClassCommand, kEventCommandProcess, &w1);
    Install(window, Record, kEventClassCommand, kEventCommandProcess, &w2);
    OVSetUserFocusEventTarget(window);
    HICommand cmd = {0, 'Wire', {nullptr, 0}};
    EXPECT_EQ(ProcessHICommand(&cmd), r.expectedStatus);
    EXPECT_EQ(log, r.expectedLog);
    OVSetUserFocusEventTarget(nullptr);
    OVDisposeEventTarget(window);
    RemoveEventHandler(ha);
  }
}

TEST_F(EventsTest, DisposingATargetReleasesItsHandlers) {
  std::string log;
  Recorder r{"w", noErr, false, &log};
  EventTargetRef window = OVNewEventTarget(GetApplicationEventTarget(), nullptr, nullptr);
  EventTypeSpec spec = {kEventClassWindow, kEventWindowClosed};
  EventHandlerRef h = nullptr;
  ASSERT_EQ(InstallEventHandler(window, Record, 1, &spec, &r, &h), noErr);
  EXPECT_EQ(OVCountEventHandlers(window), 1u);
  OVDisposeEventTarget(window);
  EXPECT_EQ(RemoveEventHandler(h), paramErr) << "the handler went with its window";
}

OSStatus RemoveSelfAndOther(EventHandlerCallRef, EventRef, void* data) {
  auto* pair = static_cast<EventHandlerRef*>(data);
  RemoveEventHandler(pair[0]);
  RemoveEventHandler(pair[1]);
  return eventNotHandledErr;
}

TEST_F(EventsTest, HandlerRemovedDuringDispatchIsSkipped) {
  std::string log;
  Recorder older{"older", noErr, false, &log};
  EventTargetRef t = OVNewEventTarget(nullptr, nullptr, nullptr);
  EventHandlerRef pair[2];
  pair[1] = Install(t, Record, kEventClassCommand, kEventCommandProcess, &older);
  pair[0] = Install(t, RemoveSelfAndOther, kEventClassCommand, kEventCommandProcess, pair);
  EventRef e = NewCommandEvent('Wire');
  EXPECT_EQ(SendEventToEventTarget(e, t), eventNotHandledErr);
  EXPECT_EQ(log, "");
  EXPECT_EQ(OVCountEventHandlers(t), 0u);
  ReleaseEvent(e);
  OVDisposeEventTarget(t);
}

TEST_F(EventsTest, ParametersKeepTheirTypeAndSize) {
  EventRef e = nullptr;
  ASSERT_EQ(CreateEvent(nullptr, 'Orvt', 'JSup', 0, kEventAttributeUserEvent, &e), noErr);
  int record = 42;
  void* ptr = &record;
  ASSERT_EQ(SetEventParameter(e, 'JbPt', typeUInt32, sizeof ptr, &ptr), noErr);
  void* back = nullptr;
  EXPECT_EQ(GetEventParameter(e, 'JbPt', typeUInt32, nullptr, sizeof back, nullptr, &back), noErr);
  EXPECT_EQ(back, ptr) << "a pointer travels whole";
  UInt32 small = 0;
  EXPECT_EQ(GetEventParameter(e, 'JbPt', typeUInt32, nullptr, sizeof small, nullptr, &small), paramErr)
      << "a 32-bit read must not cut the pointer";
  EXPECT_EQ(GetEventParameter(e, 'JbPt', typeSInt32, nullptr, sizeof back, nullptr, &back), errAECoercionFail);
  EventParamType type = 0;
  UInt32 size = 0;
  EXPECT_EQ(GetEventParameter(e, 'JbPt', typeWildCard, &type, 0, &size, nullptr), noErr);
  EXPECT_EQ(type, typeUInt32);
  EXPECT_EQ(size, sizeof(void*));
  EXPECT_EQ(GetEventParameter(e, 'Mlst', typeUInt32, nullptr, sizeof back, nullptr, &back), eventParameterNotFoundErr);
  ReleaseEvent(e);
}

// ---------------------------------------------------------------- queue

struct Arrivals {
  std::vector<int> perThread[2];
  int count = 0;
};
OSStatus CollectCustom(EventHandlerCallRef, EventRef e, void* data) {
  auto* a = static_cast<Arrivals*>(data);
  SInt32 thread = 0, seq = 0;
  GetEventParameter(e, 'Thrd', typeSInt32, nullptr, sizeof thread, nullptr, &thread);
  GetEventParameter(e, 'Seqn', typeSInt32, nullptr, sizeof seq, nullptr, &seq);
  a->perThread[thread].push_back(seq);
  if (++a->count == 2000) QuitApplicationEventLoop();
  return noErr;
}

TEST_F(EventsTest, EventsPostedFromOtherThreadsArriveOnceAndInOrder) {
  OVEventUseVirtualClock(false);
  Arrivals arrivals;
  Install(GetApplicationEventTarget(), CollectCustom, 'Orvt', 'DBht', &arrivals);
  std::vector<std::thread> workers;
  for (SInt32 thread = 0; thread < 2; ++thread) {
    workers.emplace_back([thread] {
      for (SInt32 seq = 0; seq < 1000; ++seq) {
        EventRef e = nullptr;
        CreateEvent(nullptr, 'Orvt', 'DBht', 0, kEventAttributeUserEvent, &e);
        SetEventParameter(e, 'Thrd', typeSInt32, sizeof thread, &thread);
        SetEventParameter(e, 'Seqn', typeSInt32, sizeof seq, &seq);
        PostEventToQueue(GetMainEventQueue(), e, kEventPriorityStandard);
        ReleaseEvent(e);
      }
    });
  }
  RunApplicationEventLoop();
  for (auto& w : workers) w.join();
  EXPECT_EQ(GetNumEventsInQueue(GetMainEventQueue()), 0u);
  for (int thread = 0; thread < 2; ++thread) {
    ASSERT_EQ(arrivals.perThread[thread].size(), 1000u);
    for (int seq = 0; seq < 1000; ++seq) ASSERT_EQ(arrivals.perThread[thread][size_t(seq)], seq);
  }
}

OSStatus LogKind(EventHandlerCallRef, EventRef e, void* data) {
  UInt32 k = GetEventKind(e);
  static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(&k), 1);
  return noErr;
}

TEST_F(EventsTest, HighPriorityEventsGoFirstAndAPostedEventCannotBePostedTwice) {
  std::string log;
  Install(GetApplicationEventTarget(), LogKind, 'Orvt', 'a', &log);
  Install(GetApplicationEventTarget(), LogKind, 'Orvt', 'b', &log);
  EventRef a = nullptr, b = nullptr;
  CreateEvent(nullptr, 'Orvt', 'a', 0, 0, &a);
  CreateEvent(nullptr, 'Orvt', 'b', 0, 0, &b);
  EXPECT_EQ(PostEventToQueue(GetMainEventQueue(), a, kEventPriorityStandard), noErr);
  EXPECT_EQ(PostEventToQueue(GetMainEventQueue(), a, kEventPriorityStandard), eventAlreadyPostedErr);
  EXPECT_EQ(PostEventToQueue(GetMainEventQueue(), b, kEventPriorityHigh), noErr);
  ReleaseEvent(a);
  ReleaseEvent(b);
  OVRunEventLoopUntilIdle(0);
  EXPECT_EQ(log, "ba");
}

TEST_F(EventsTest, PostTargetRoutesAQueuedEvent) {
  std::string log;
  Recorder r{"window", noErr, false, &log};
  EventTargetRef window = OVNewEventTarget(GetApplicationEventTarget(), nullptr, nullptr);
  Install(window, Record, 'Orvt', 'NFrn', &r);
  EventRef e = nullptr;
  CreateEvent(nullptr, 'Orvt', 'NFrn', 0, 0, &e);
  SetEventParameter(e, kEventParamPostTarget, typeEventTargetRef, sizeof window, &window);
  PostEventToQueue(GetMainEventQueue(), e, kEventPriorityStandard);
  ReleaseEvent(e);
  OVRunEventLoopUntilIdle(0);
  EXPECT_EQ(log, "window ");
  OVDisposeEventTarget(window);
}

// ---------------------------------------------------------------- timers

struct TimerLog {
  std::vector<EventTime> times;
  int removeAfter = -1;  // removes itself on this firing
  const void* quitFrame = nullptr;
};
void Tick(EventLoopTimerRef t, void* data) {
  auto* log = static_cast<TimerLog*>(data);
  log->times.push_back(GetCurrentEventTime());
  if (int(log->times.size()) == log->removeAfter) {
    EXPECT_EQ(RemoveEventLoopTimer(t), noErr);
    if (log->quitFrame) OVQuitRunFrame(log->quitFrame);
  }
}

TEST_F(EventsTest, OneShotAndRepeatingTimersFireOnTheVirtualClock) {
  TimerLog once, every;
  EventTime start = GetCurrentEventTime();
  EventLoopTimerRef t1 = nullptr, t2 = nullptr;
  ASSERT_EQ(InstallEventLoopTimer(GetMainEventLoop(), 1.0, 0, Tick, &once, &t1), noErr);
  ASSERT_EQ(InstallEventLoopTimer(GetMainEventLoop(), 0, 0.1, Tick, &every, &t2), noErr);
  OVRunEventLoopUntilIdle(1.05);
  ASSERT_EQ(once.times.size(), 1u);
  EXPECT_NEAR(once.times[0] - start, 1.0, 1e-9);
  EXPECT_EQ(every.times.size(), 11u) << "at 0, 0.1, ... 1.0";
  EXPECT_NEAR(every.times[5] - start, 0.5, 1e-9);
  // A sleeping one-shot can be set again.
  ASSERT_EQ(SetEventLoopTimerNextFireTime(t1, 0.25), noErr);
  RemoveEventLoopTimer(t2);
  OVRunEventLoopUntilIdle(1.0);
  EXPECT_EQ(once.times.size(), 2u);
  EXPECT_EQ(SetEventLoopTimerNextFireTime(t2, 0.1), paramErr) << "removed timers are refused";
  RemoveEventLoopTimer(t1);
}

TEST_F(EventsTest, RepeatingTimerFiresInsideANestedLoopAndStopsWhenRemovedFromItsCallback) {
  TimerLog log;
  static int modalKey;
  log.removeAfter = 5;
  log.quitFrame = &modalKey;
  ASSERT_EQ(InstallEventLoopTimer(GetMainEventLoop(), 0.1, 0.1, Tick, &log, nullptr), noErr);
  EXPECT_EQ(OVRunFrameUntilQuit(&modalKey), noErr);
  EXPECT_EQ(log.times.size(), 5u);
  OVRunEventLoopUntilIdle(10.0);
  EXPECT_EQ(log.times.size(), 5u) << "removed from its own callback, it never fires again";
}

TEST_F(EventsTest, RunCurrentEventLoopTimesOutOrQuits) {
  EventTime start = GetCurrentEventTime();
  EXPECT_EQ(RunCurrentEventLoop(0.5), eventLoopTimedOutErr);
  EXPECT_NEAR(GetCurrentEventTime() - start, 0.5, 1e-9);
  EventLoopTimerRef t = nullptr;
  InstallEventLoopTimer(GetMainEventLoop(), 0.2, 0, [](EventLoopTimerRef, void*) { QuitEventLoop(GetCurrentEventLoop()); },
                        nullptr, &t);
  EXPECT_EQ(RunCurrentEventLoop(kEventDurationForever), eventLoopQuitErr);
  RemoveEventLoopTimer(t);
}

// A forced quit ends every nested frame, including one nobody would ever
// quit (an alert nobody answers), and no new one waits; the application
// frame goes on until it is quit itself.
TEST_F(EventsTest, ForcedQuitEndsNestedFramesButNotTheApplicationFrame) {
  static int modalKey;
  struct Run {
    int nestedEnded = 0;
    bool appQuit = false;
  } run;
  // From the application frame: a modal frame nobody quits, then another.
  InstallEventLoopTimer(GetMainEventLoop(), 0.1, 0, [](EventLoopTimerRef, void* data) {
    auto* r = static_cast<Run*>(data);
    OVRunFrameUntilQuit(&modalKey);
    ++r->nestedEnded;
    EXPECT_EQ(RunCurrentEventLoop(kEventDurationForever), eventLoopQuitErr);
    OVRunFrameUntilQuit(&modalKey);  // returns at once
    ++r->nestedEnded;
  }, &run, nullptr);
  InstallEventLoopTimer(GetMainEventLoop(), 0.5, 0, [](EventLoopTimerRef, void*) { OVSetForcedQuit(); }, nullptr,
                        nullptr);
  InstallEventLoopTimer(GetMainEventLoop(), 2.0, 0, [](EventLoopTimerRef, void* data) {
    static_cast<Run*>(data)->appQuit = true;
    QuitApplicationEventLoop();
  }, &run, nullptr);
  RunApplicationEventLoop();
  EXPECT_EQ(run.nestedEnded, 2);
  EXPECT_TRUE(run.appQuit) << "the application frame ran on after the forced quit";
  EXPECT_TRUE(OVForcedQuit());
  OVEventLoopReset();
  EXPECT_FALSE(OVForcedQuit());
}

// A program that ends with a timer and a descriptor watch still installed
// frees them with the loop's lists (under the sanitizer build's leak
// checker the child's exit fails otherwise).
TEST_F(EventsTest, TimersAndWatchesLeftInstalledAtExitAreFreed) {
  EXPECT_EXIT(
      {
        InstallEventLoopTimer(GetMainEventLoop(), 10.0, 0, [](EventLoopTimerRef, void*) {}, nullptr, nullptr);
        OVEventLoopAddFD(0, POLLIN, [](int, short, void*) {}, nullptr);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------- descriptors, input

TEST_F(EventsTest, WatchedDescriptorIsServedByTheLoop) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  int calls = 0;
  OVFDWatchRef w = OVEventLoopAddFD(p[0], POLLIN, [](int fd, short, void* data) {
    char c;
    EXPECT_EQ(read(fd, &c, 1), 1);
    ++*static_cast<int*>(data);
  }, &calls);
  EXPECT_EQ(OVRunEventLoopIterations(1), 0);
  ASSERT_EQ(write(p[1], "x", 1), 1);
  EXPECT_EQ(OVRunEventLoopIterations(1), 1);
  EXPECT_EQ(calls, 1);
  OVEventLoopRemoveFD(w);
  close(p[0]);
  close(p[1]);
}

TEST_F(EventsTest, MouseTrackingFollowsTheScriptAndTimesOut) {
  OVPostMouseTrackingEvent(kMouseTrackingMouseDragged, Point{10, 20}, 0, 0);
  OVPostMouseTrackingEvent(kMouseTrackingMouseUp, Point{12, 22}, shiftKey, 1.5);
  struct Row {
    MouseTrackingResult result;
    SInt16 v;
    UInt32 modifiers;
  };
  const Row expected[] = {{kMouseTrackingMouseDragged, 10, 0},
                          {kMouseTrackingTimedOut, 10, 0},
                          {kMouseTrackingMouseUp, 12, shiftKey},
                          {kMouseTrackingMouseUp, 12, shiftKey}};
  EventTime start = GetCurrentEventTime();
  for (const Row& r : expected) {
    Point pt;
    UInt32 mods;
    MouseTrackingResult result;
    ASSERT_EQ(TrackMouseLocationWithOptions(nullptr, 0, 1.0, &pt, &mods, &result), noErr);
    EXPECT_EQ(result, r.result);
    EXPECT_EQ(pt.v, r.v);
    EXPECT_EQ(mods, r.modifiers);
  }
  EXPECT_NEAR(GetCurrentEventTime() - start, 1.5, 1e-9);
  EXPECT_EQ(GetCurrentEventKeyModifiers(), UInt32(shiftKey));
}

TEST_F(EventsTest, KeysAndTicks) {
  OVSetKeyDown(49, true);  // space
  KeyMap keys;
  GetKeys(keys);
  const UInt8* bytes = reinterpret_cast<const UInt8*>(keys);
  EXPECT_TRUE(bytes[49 >> 3] & (1 << (49 & 7)));
  OVSetKeyDown(49, false);
  GetKeys(keys);
  EXPECT_FALSE(bytes[49 >> 3] & (1 << (49 & 7)));
  UInt32 t0 = TickCount();
  OVEventAdvanceClock(1.0);
  EXPECT_EQ(TickCount() - t0, 60u);
}

TEST_F(EventsTest, ThePresentHookRunsAfterWorkAndBeforeEveryWait) {
  int calls = 0;
  OVSetEventLoopPresentHook([](void* data) { ++*static_cast<int*>(data); }, &calls);
  EventRef e = NewCommandEvent('tst1');
  PostEventToQueue(GetMainEventQueue(), e, kEventPriorityStandard);
  ReleaseEvent(e);
  EXPECT_GE(OVRunEventLoopIterations(1), 1);
  EXPECT_EQ(calls, 1) << "after the dispatched event";
  OVRunEventLoopIterations(1);
  EXPECT_EQ(calls, 2) << "before waiting with nothing to do";
  OVSetEventLoopPresentHook(nullptr, nullptr);
  OVRunEventLoopIterations(1);
  EXPECT_EQ(calls, 2) << "removed";
}

// What a driver at the screen waits for: the loop is at rest only in the
// present hook before a wait, once an event's follow-up (a second event it
// posted) is handled too and no timer is due; one-shot timers armed then
// count as work to come until they fire, but repeating ones and those that
// wait for the person's rest do not.
TEST_F(EventsTest, TheLoopRestsOnlyOnceWhatItWasGivenIsDoneAndCountsOneShotTimersToCome) {
  struct Seen {
    std::string log;
    std::vector<int> pendingAtRest;
  } seen;
  // 'tst1' posts 'tst2', as a click's handler posts its command.
  Install(
      GetApplicationEventTarget(),
      [](EventHandlerCallRef, EventRef e, void* data) {
        HICommand cmd;
        GetEventParameter(e, kEventParamDirectObject, typeHICommand, nullptr, sizeof cmd, nullptr, &cmd);
        static_cast<Seen*>(data)->log += cmd.commandID == 'tst1' ? "one " : "two ";
        if (cmd.commandID == 'tst1') {
          EventRef next = NewCommandEvent('tst2');
          PostEventToQueue(GetMainEventQueue(), next, kEventPriorityStandard);
          ReleaseEvent(next);
        }
        return OSStatus(noErr);
      },
      kEventClassCommand, kEventCommandProcess, &seen);
  OVSetEventLoopPresentHook(
      [](void* data) {
        auto* s = static_cast<Seen*>(data);
        if (!OVEventLoopAtRest()) return;
        s->log += "rest ";
        s->pendingAtRest.push_back(OVCountPendingTimers());
      },
      &seen);
  EventLoopTimerRef once = nullptr, every = nullptr, rest = nullptr;
  InstallEventLoopTimer(GetMainEventLoop(), 0.3, 0, [](EventLoopTimerRef, void*) {}, nullptr, &once);
  InstallEventLoopTimer(GetMainEventLoop(), 0.25, 0.25, [](EventLoopTimerRef, void*) {}, nullptr, &every);
  InstallEventLoopTimer(GetMainEventLoop(), 0.5, 0, [](EventLoopTimerRef, void*) {}, nullptr, &rest);
  OVExcludeTimerFromPendingWork(rest);
  EventRef e = NewCommandEvent('tst1');
  PostEventToQueue(GetMainEventQueue(), e, kEventPriorityStandard);
  ReleaseEvent(e);
  EXPECT_EQ(RunCurrentEventLoop(0.4), eventLoopTimedOutErr);
  OVSetEventLoopPresentHook(nullptr, nullptr);
  EXPECT_EQ(seen.log.rfind("one two rest", 0), 0u) << seen.log;
  ASSERT_GE(seen.pendingAtRest.size(), 3u) << "before the one-shot, between the repeating one's firings, after";
  EXPECT_EQ(seen.pendingAtRest.front(), 1) << "the one-shot is still to come";
  EXPECT_EQ(seen.pendingAtRest.back(), 0) << "fired; the repeating timer and the rest's timer never count";
  EXPECT_FALSE(OVEventLoopAtRest()) << "outside the present hook";
  for (EventLoopTimerRef t : {once, every, rest}) RemoveEventLoopTimer(t);
}

// Input read in the present hook before a wait may run a loop of its own
// (a click that brings an alert). Once that loop has ended, the turn
// around it is still before its wait and owes its rest: the alert's turns
// cleared the flag, and the program slept with the closed alert in its
// report. A turn of the inner loop that did work is no rest either.
TEST_F(EventsTest, ALoopRunInsideThePresentHookLeavesTheOuterTurnItsRest) {
  struct Seen {
    int depth = 0;
    bool ran = false;                   // the inner loop ran once
    std::vector<bool> atRestAfterInner;  // the outer hook, after the inner loop
    std::vector<bool> innerWork;         // inner presents after a timer fired
  } seen;
  OVSetEventLoopPresentHook(
      [](void* data) {
        auto* s = static_cast<Seen*>(data);
        if (s->depth > 0) {
          if (!OVEventLoopAtRest()) s->innerWork.push_back(false);
          return;
        }
        if (s->ran || !OVEventLoopAtRest()) return;
        s->ran = true;
        ++s->depth;
        static int key;
        InstallEventLoopTimer(GetMainEventLoop(), 0.05, 0, [](EventLoopTimerRef t, void*) {
          OVQuitRunFrame(&key);
          RemoveEventLoopTimer(t);
        }, nullptr, nullptr);
        OVRunFrameUntilQuit(&key);
        --s->depth;
        s->atRestAfterInner.push_back(OVEventLoopAtRest());
      },
      &seen);
  EXPECT_EQ(RunCurrentEventLoop(0.2), eventLoopTimedOutErr);
  OVSetEventLoopPresentHook(nullptr, nullptr);
  ASSERT_TRUE(seen.ran);
  ASSERT_EQ(seen.atRestAfterInner.size(), 1u);
  EXPECT_TRUE(seen.atRestAfterInner[0]) << "the outer turn owes its rest";
  EXPECT_FALSE(seen.innerWork.empty()) << "the inner loop's turn that fired the timer is no rest";
}

TEST_F(EventsTest, MouseTrackingAsksTheSourceOnlyWithoutAScript) {
  static int asked = 0;
  asked = 0;
  OVSetMouseTrackingSource([](EventTimeout, Point* where, UInt32* mods, MouseTrackingResult* result) {
    ++asked;
    *where = Point{7, 8};
    *mods = optionKey;
    *result = kMouseTrackingMouseDragged;
    return true;
  });
  Point pt = {0, 0};
  UInt32 mods = 0;
  MouseTrackingResult result = 0;
  OVPostMouseTrackingEvent(kMouseTrackingMouseUp, Point{1, 2}, 0, 0);
  TrackMouseLocationWithOptions(nullptr, 0, 1.0, &pt, &mods, &result);
  EXPECT_EQ(result, kMouseTrackingMouseUp) << "the script comes first";
  EXPECT_EQ(asked, 0);
  TrackMouseLocationWithOptions(nullptr, 0, 1.0, &pt, &mods, &result);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(result, kMouseTrackingMouseDragged);
  EXPECT_EQ(pt.h, 8);
  EXPECT_EQ(mods, UInt32(optionKey));
  OVSetMouseTrackingSource(nullptr);
}

}  // namespace

// What the presenter saw of a blocked wait: the serving calls, then the end.
struct BlockedServes {
  int serves = 0;
  int endings = 0;
  bool servedAfterEnd = false;
  static void Hook(bool ending, void* data) {
    auto* b = static_cast<BlockedServes*>(data);
    if (ending) {
      ++b->endings;
    } else {
      if (b->endings > 0) b->servedAfterEnd = true;
      ++b->serves;
    }
  }
};

// A wait shorter than the grace leaves the display alone (no busy cursor
// flashing for every short run); a long one is served repeatedly and ends
// once; nested waits are one wait. Real time: the virtual clock stands still.
TEST_F(EventsTest, ABlockedWaitServesTheDisplayOnlyOnceItLasts) {
  struct Case {
    const char* name;
    int workerMs;
    int minServes, maxServes;
    int endings;
  };
  const Case cases[] = {
      {"shorter than the grace", 0, 0, 0, 0},
      {"well past the grace", 500, 2, 1000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlockedServes seen;
    OVSetBlockedWaitHook(BlockedServes::Hook, &seen);
    OVSetBlockedWaitTiming(0.1, 0.02);
    std::atomic<bool> done{false};
    std::thread worker([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(c.workerMs));
      done = true;
    });
    OVBeginBlockedWait();  // an outer wait around the inner one
    OVWaitUntil([](void* d) { return static_cast<std::atomic<bool>*>(d)->load(); }, &done);
    EXPECT_EQ(seen.endings, 0) << "the outer wait still holds";
    OVEndBlockedWait();
    worker.join();
    EXPECT_GE(seen.serves, c.minServes);
    EXPECT_LE(seen.serves, c.maxServes);
    EXPECT_EQ(seen.endings, c.endings);
    EXPECT_FALSE(seen.servedAfterEnd);
    OVSetBlockedWaitHook(nullptr, nullptr);
    OVSetBlockedWaitTiming(-1, -1);
  }
}

TEST_F(EventsTest, ABlockedWaitDispatchesNothing) {
  int fired = 0;
  EventLoopTimerRef timer = nullptr;
  ASSERT_EQ(InstallEventLoopTimer(GetMainEventLoop(), 0, 0,
                                  [](EventLoopTimerRef, void* d) { ++*static_cast<int*>(d); }, &fired, &timer),
            noErr);
  EventRef e = NewCommandEvent('tst2');
  PostEventToQueue(GetMainEventQueue(), e, kEventPriorityStandard);
  ReleaseEvent(e);
  int looks = 0;
  OVWaitUntil([](void* d) { return ++*static_cast<int*>(d) > 20; }, &looks);
  EXPECT_EQ(fired, 0);
  EXPECT_GE(OVRunEventLoopIterations(1), 2) << "the timer and the event wait for the loop";
  EXPECT_EQ(fired, 1);
}

// ---------------------------------------------------------------- modal work

namespace {

// What happened, in order, in the modal-work tests.
std::vector<std::string> gHappened;
int gTrackingKey;  // the presenter's nested loop (a menu's list, an alert)

constexpr EventClass kOrdinaryClass = 'tOrd';

// An ordinary event: delivered in whatever loop runs; it ends the
// presenter's loop when one runs.
OSStatus OrdinaryHandler(EventHandlerCallRef, EventRef, void*) {
  gHappened.push_back("ordinary");
  OVQuitRunFrame(&gTrackingKey);
  return noErr;
}

void PostOrdinary() {
  EventRef e = nullptr;
  CreateEvent(nullptr, kOrdinaryClass, 1, 0, 0, &e);
  PostEventToQueue(GetMainEventQueue(), e, kEventPriorityStandard);
  ReleaseEvent(e);
}

// Modal work: the alert of a job's end, say, arriving inside the loop.
void AskModalWork(const char* name) {
  OVRunModalWork([](void* data) { gHappened.push_back(static_cast<const char*>(data)); }, const_cast<char*>(name),
                 [](void* data) { gHappened.push_back(std::string("discarded ") + static_cast<const char*>(data)); });
}

// While a presenter tracks the person, the news arrives (modal work and an
// ordinary event); the presenter's loop runs until the ordinary event has
// been delivered in it.
void NewsArriveInsideAPresentersLoop() {
  AskModalWork("modal");
  PostOrdinary();
  OVRunFrameUntilQuit(&gTrackingKey);
  gHappened.push_back("loop ended");
}

// The loops a person is held in: a popup menu's list, an alert, a drag.
// The menu and the alert run nested frames, as the screen's presenter does;
// the drag turns no frame of its own, but the test turns the loop inside it.
struct HoldingLoop {
  const char* name;
  void (*hold)();
};
const HoldingLoop kHoldingLoops[] = {
    {"popup menu",
     [] {
       OVSetMenuPresenter([](MenuRef menu, Point) {
         NewsArriveInsideAPresentersLoop();
         return OVMenuChoice{menu, 1};
       });
       MenuRef menu = nullptr;
       CreateNewMenu(300, 0, &menu);
       AppendMenuItemTextWithCFString(menu, CFSTR("Energy"), 0, 0, nullptr);
       PopUpMenuSelect(menu, 10, 10, 0);
       DisposeMenu(menu);
       OVSetMenuPresenter(nullptr);
     }},
    {"alert",
     [] {
       OVSetAlertPresenter([](const OVAlertRecord&) -> DialogItemIndex {
         NewsArriveInsideAPresentersLoop();
         return 1;
       });
       DialogRef alert = nullptr;
       CreateStandardAlert(0, CFSTR("The name already exists."), nullptr, nullptr, &alert);
       DialogItemIndex hit = 0;
       RunStandardAlert(alert, nullptr, &hit);
       OVSetAlertPresenter(nullptr);
     }},
    {"drag",
     [] {
       OVSetDragReceiver([](DragRef, const Rect&) -> OSErr {
         AskModalWork("modal");
         PostOrdinary();
         OVRunEventLoopIterations(3);
         gHappened.push_back("loop ended");
         return dragNotAcceptedErr;
       });
       DragRef drag = nullptr;
       NewDrag(&drag);
       TrackDrag(drag, nullptr, nullptr);
       DisposeDrag(drag);
       OVSetDragReceiver(nullptr);
     }},
};

class ModalWorkTest : public EventsTest {
 protected:
  void SetUp() override {
    EventsTest::SetUp();
    gHappened.clear();
    Install(GetApplicationEventTarget(), OrdinaryHandler, kOrdinaryClass, 1, nullptr);
  }
};

// Modal work that arrives while a popup menu, an alert or a drag holds the
// person starts only after that loop has ended; ordinary events that
// arrive with it are delivered inside the loop. (A job's end window started
// inside a popup's loop, which then took every key and click.)
TEST_F(ModalWorkTest, WorkArrivingInsideAMenuAnAlertOrADragWaitsUntilItEnds) {
  for (const HoldingLoop& loop : kHoldingLoops) {
    SCOPED_TRACE(loop.name);
    gHappened.clear();
    loop.hold();
    gHappened.push_back("after");
    EXPECT_EQ(OVCountWaitingModalWork(), 1);
    OVRunEventLoopUntilIdle(1.0);
    EXPECT_EQ(gHappened, (std::vector<std::string>{"ordinary", "loop ended", "after", "modal"}));
    EXPECT_EQ(OVCountWaitingModalWork(), 0);
  }
}

// At the application's own loop work runs at once; inside a modal dialog it
// waits for the dialog, then runs before the next event, in the order it
// was asked. Work whose home is the dialog's loop runs inside it.
TEST_F(ModalWorkTest, WorkRunsAtTheApplicationsLoopInOrderOrInItsOwnLoop) {
  static int dialog;
  InstallEventLoopTimer(GetMainEventLoop(), 0.1, 0, [](EventLoopTimerRef, void*) {
    AskModalWork("at once");
    OVRunFrameUntilQuit(&dialog);
    gHappened.push_back("dialog ended");
  }, nullptr, nullptr);
  InstallEventLoopTimer(GetMainEventLoop(), 0.2, 0, [](EventLoopTimerRef, void*) {
    AskModalWork("first");
    AskModalWork("second");
    OVRunModalWork([](void*) { gHappened.push_back("in its dialog"); }, nullptr, nullptr,
                   [] { return static_cast<const void*>(&dialog); });
    PostOrdinary();
  }, nullptr, nullptr);
  InstallEventLoopTimer(GetMainEventLoop(), 0.3, 0, [](EventLoopTimerRef, void*) { OVQuitRunFrame(&dialog); },
                        nullptr, nullptr);
  InstallEventLoopTimer(GetMainEventLoop(), 1.0, 0, [](EventLoopTimerRef, void*) { QuitApplicationEventLoop(); },
                        nullptr, nullptr);
  RunApplicationEventLoop();
  // The work at home in the dialog waited behind the older two.
  EXPECT_EQ(gHappened, (std::vector<std::string>{"at once", "ordinary", "dialog ended", "first", "second",
                                                 "in its dialog"}));

  // A loop turned for a while (RunCurrentEventLoop) holds nothing: inside
  // it work runs as it would around it.
  gHappened.clear();
  InstallEventLoopTimer(GetMainEventLoop(), 0.1, 0, [](EventLoopTimerRef, void*) {
    AskModalWork("at once");
    QuitEventLoop(GetCurrentEventLoop());
  }, nullptr, nullptr);
  EXPECT_EQ(RunCurrentEventLoop(1.0), eventLoopQuitErr);
  EXPECT_EQ(gHappened, (std::vector<std::string>{"at once"}));

  // Alone, work whose home is the loop running now runs in it at once.
  gHappened.clear();
  InstallEventLoopTimer(GetMainEventLoop(), 0.1, 0, [](EventLoopTimerRef, void*) {
    OVRunModalWork([](void*) { gHappened.push_back("in its dialog"); }, nullptr, nullptr,
                   [] { return static_cast<const void*>(&dialog); });
    gHappened.push_back("asked");
    OVQuitRunFrame(&dialog);
  }, nullptr, nullptr);
  OVRunFrameUntilQuit(&dialog);
  EXPECT_EQ(gHappened, (std::vector<std::string>{"in its dialog", "asked"}));
}

// A long operation that serves its input (a progress window's Stop) runs
// nothing modal of what arrives meanwhile, and says it is at work to what
// its input and its presenting run; a forced quit discards what waits,
// and what is asked after it.
TEST_F(ModalWorkTest, WorkWaitsForALongOperationAndAForcedQuitDiscardsIt) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  static std::vector<bool> serving;
  serving.clear();
  OVFDWatchRef watch = OVEventLoopAddFD(pipeFds[0], POLLIN, [](int fd, short, void*) {
    char byte;
    serving.push_back(OVServingLongOperation());
    if (read(fd, &byte, 1) == 1) AskModalWork("modal");
  }, nullptr);
  OVSetEventLoopPresentHook([](void*) { serving.push_back(OVServingLongOperation()); }, nullptr);
  ASSERT_EQ(write(pipeFds[1], "x", 1), 1);
  EXPECT_FALSE(OVServingLongOperation());
  EXPECT_EQ(OVServeInput(), 1);
  OVSetEventLoopPresentHook(nullptr, nullptr);
  EXPECT_EQ(serving, (std::vector<bool>{true, true})) << "the input, then the presenting";
  EXPECT_FALSE(OVServingLongOperation());
  EXPECT_TRUE(gHappened.empty()) << "nothing modal inside the operation";
  EXPECT_EQ(OVCountWaitingModalWork(), 1);
  OVSetForcedQuit();
  OVRunEventLoopIterations(1);
  AskModalWork("late");
  EXPECT_EQ(gHappened, (std::vector<std::string>{"discarded modal", "discarded late"}));
  EXPECT_EQ(OVCountWaitingModalWork(), 0);
  OVEventLoopRemoveFD(watch);
  close(pipeFds[0]);
  close(pipeFds[1]);
}

// A forced quit (the TERM signal) ends a tracked gesture as if the button
// were released: a drag or a view rotation never holds the quit.
TEST_F(EventsTest, ForcedQuitEndsMouseTracking) {
  OVPostMouseTrackingEvent(kMouseTrackingMouseDragged, Point{10, 10}, 0, 0);
  OVSetForcedQuit();
  MouseTrackingResult result = kMouseTrackingMouseDragged;
  Point where = {0, 0};
  TrackMouseLocation(nullptr, &where, &result);
  EXPECT_EQ(result, kMouseTrackingMouseUp);
}

}  // namespace
