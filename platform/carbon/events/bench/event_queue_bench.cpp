// Costs of the event machinery the application leans on: posting and
// dispatching custom events, sending through a handler chain, parameters.
#include <benchmark/benchmark.h>

#include "platform/carbon/events/OVEventHarness.h"

namespace {

// Returning noErr marks the event as handled, which ends the chain here; data must point to a long
// that outlives the handler.
OSStatus Count(EventHandlerCallRef, EventRef, void* data) {
  ++*static_cast<long*>(data);
  return noErr;
}

// Declining with eventNotHandledErr makes the dispatcher carry on to the next handler, then to the
// parent target.
OSStatus PassOn(EventHandlerCallRef, EventRef, void*) { return eventNotHandledErr; }

void BM_PostAndDispatch(benchmark::State& state) {
  long seen = 0;
  EventTypeSpec spec = {'Orvt', 'DBht'};
  EventHandlerRef h;
  InstallEventHandler(GetApplicationEventTarget(), Count, 1, &spec, &seen, &h);
  for (auto _ : state) {
    for (int k = 0; k < 1000; ++k) {
      EventRef e;
      CreateEvent(nullptr, 'Orvt', 'DBht', 0, kEventAttributeUserEvent, &e);
      SInt32 index = k;
      SetEventParameter(e, 'Indx', typeSInt32, sizeof index, &index);
      PostEventToQueue(GetMainEventQueue(), e, kEventPriorityStandard);
      // Posting retains the event, so this gives up only the creator's reference.
      ReleaseEvent(e);
    }
    // Draining inside the timed loop charges dispatch to each batch and keeps the queue from
    // growing across iterations.
    OVRunEventLoopUntilIdle(0);
  }
  RemoveEventHandler(h);
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_PostAndDispatch);

void BM_SendThroughChain(benchmark::State& state) {
  long seen = 0;
  EventTargetRef window = OVNewEventTarget(GetApplicationEventTarget(), nullptr, nullptr);
  EventTargetRef control = OVNewEventTarget(window, nullptr, nullptr);
  EventTypeSpec spec = {kEventClassCommand, kEventCommandProcess};
  EventHandlerRef h[5];
  // Handlers 0 and 2 go on the control, 1 and 3 on the window, so each send passes four refusals
  // before Count.
  for (int k = 0; k < 4; ++k) InstallEventHandler(k % 2 ? window : control, PassOn, 1, &spec, nullptr, &h[k]);
  InstallEventHandler(GetApplicationEventTarget(), Count, 1, &spec, &seen, &h[4]);
  EventRef e;
  CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, 0, 0, &e);
  for (auto _ : state) benchmark::DoNotOptimize(SendEventToEventTarget(e, control));
  ReleaseEvent(e);
  // The application target outlives this function and seen does not; the other four handlers go
  // with their targets.
  RemoveEventHandler(h[4]);
  OVDisposeEventTarget(control);
  OVDisposeEventTarget(window);
}
BENCHMARK(BM_SendThroughChain);

}  // namespace

BENCHMARK_MAIN();
