// Event targets, handler chains and dispatch.
//
// A dispatch builds the chain once: the handlers of the target, most recently
// installed first, then its standard handler, then the same for its parent
// and so on up to the application. Each handler returning eventNotHandledErr
// passes the event to the next; CallNextEventHandler runs the rest of the
// chain at once. Handlers removed during a dispatch are skipped.
#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "platform/carbon/events/OVEventHarness.h"

// Delivers events through targets linked by parent pointers. Sending an event collects the
// matching handlers into a call record, then runs them until one returns something other than
// eventNotHandledErr. Targets and running chains share ownership of handler records, so a handler
// removed in mid-dispatch stays in memory and is skipped by its flag. The dispatcher target uses
// its standard handler to send events on to a posted target, the user focus or the application.
// The live-handler set, the focus pointer and the targets have no locking.
struct OpaqueEventHandlerRef {
  EventHandlerUPP proc = nullptr;
  OVStandardHandlerProc standard = nullptr;  // set for a target's standard handler
  void* userData = nullptr;                  // handed to proc (the owner for a standard handler)
  std::vector<EventTypeSpec> types;          // empty for a standard handler: it sees every event
  EventTargetRef target = nullptr;
  bool removed = false;
  bool matches(EventRef e) const {
    if (standard) return true;
    for (const auto& t : types)
      if (t.eventClass == GetEventClass(e) && t.eventKind == GetEventKind(e)) return true;
    return false;
  }
};

struct OpaqueEventTargetRef {
  std::vector<std::shared_ptr<OpaqueEventHandlerRef>> handlers;  // in install order
  std::shared_ptr<OpaqueEventHandlerRef> standard;
  EventTargetRef parent = nullptr;
};

// One dispatch in progress. The index is shared by the outer loop and every CallNextEventHandler
// made from inside it, so no entry runs twice.
struct OpaqueEventHandlerCallRef {
  std::vector<std::shared_ptr<OpaqueEventHandlerRef>> chain;
  size_t next = 0;
};

// Lets a handle from a caller be looked up by address before it is dereferenced. Standard handlers
// are not entered here, so RemoveEventHandler refuses them.
static std::set<OpaqueEventHandlerRef*> gLiveHandlers;  // installed and not yet removed
static EventTargetRef gUserFocus = nullptr;

EventTargetRef OVNewEventTarget(EventTargetRef parent, void* owner, OVStandardHandlerProc standard) {
  auto* t = new OpaqueEventTargetRef();
  t->parent = parent;
  if (standard) {
    t->standard = std::make_shared<OpaqueEventHandlerRef>();
    t->standard->standard = standard;
    t->standard->userData = owner;
    t->standard->target = t;
  }
  return t;
}

// Flags the handlers before freeing the target, because a chain already built may still hold them.
// Child targets are not visited, so their parent pointers must be changed separately.
void OVDisposeEventTarget(EventTargetRef t) {
  if (!t) return;
  for (auto& h : t->handlers) {
    h->removed = true;
    gLiveHandlers.erase(h.get());
  }
  if (t->standard) t->standard->removed = true;
  // Without this the focus pointer would dangle; cleared, it makes lookups fall back to the
  // application target.
  if (gUserFocus == t) gUserFocus = nullptr;
  delete t;
}

void OVSetEventTargetParent(EventTargetRef t, EventTargetRef parent) {
  if (t) t->parent = parent;
}

UInt32 OVCountEventHandlers(EventTargetRef t) { return t ? UInt32(t->handlers.size()) : 0; }

EventTargetRef GetApplicationEventTarget() {
  // Created on first use and has no parent, so propagation ends here.
  static EventTargetRef app = OVNewEventTarget(nullptr, nullptr, nullptr);
  return app;
}

void OVSetUserFocusEventTarget(EventTargetRef t) { gUserFocus = t; }

EventTargetRef GetUserFocusEventTarget() { return gUserFocus ? gUserFocus : GetApplicationEventTarget(); }

// The dispatcher routes what its own handlers leave: to the post target, to
// the user focus for commands and keys, else to the application.
static OSStatus RouteFromDispatcher(EventHandlerCallRef, EventRef e, void*) {
  EventTargetRef target = nullptr;
  // Succeeds only if the parameter has exactly this type and fits a pointer. A null target stored
  // in it falls through to routing by class.
  if (GetEventParameter(e, kEventParamPostTarget, typeEventTargetRef, nullptr, sizeof target, nullptr, &target) ==
          noErr &&
      target) {
    return SendEventToEventTarget(e, target);
  }
  EventClass c = GetEventClass(e);
  if (c == kEventClassCommand || c == kEventClassKeyboard || c == kEventClassTextInput)
    return SendEventToEventTarget(e, GetUserFocusEventTarget());
  return SendEventToEventTarget(e, GetApplicationEventTarget());
}

EventTargetRef GetEventDispatcherTarget() {
  // It has no parent: events leave it through RouteFromDispatcher, which runs after the handlers
  // installed on the dispatcher itself.
  static EventTargetRef dispatcher = OVNewEventTarget(nullptr, nullptr, RouteFromDispatcher);
  return dispatcher;
}

OSStatus InstallEventHandler(EventTargetRef target, EventHandlerUPP proc, UInt32 numTypes, const EventTypeSpec* list,
                             void* userData, EventHandlerRef* outRef) {
  if (!target || !proc || (numTypes > 0 && !list)) return paramErr;
  auto h = std::make_shared<OpaqueEventHandlerRef>();
  h->proc = proc;
  h->userData = userData;
  // The type list is copied, so the caller may free its own. With numTypes 0 the handler matches
  // nothing until AddEventTypesToHandler gives it types.
  h->types.assign(list, list + numTypes);
  h->target = target;
  target->handlers.push_back(h);
  gLiveHandlers.insert(h.get());
  // The handle is a plain pointer that owns nothing; the target's list keeps the record alive.
  if (outRef) *outRef = h.get();
  return noErr;
}

OSStatus RemoveEventHandler(EventHandlerRef handler) {
  if (!handler || !gLiveHandlers.count(handler)) return paramErr;
  gLiveHandlers.erase(handler);
  // Must come before the list erase below, which may drop the last shared pointer and free the
  // record.
  handler->removed = true;
  auto& list = handler->target->handlers;
  list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == handler; }), list.end());
  return noErr;
}

OSStatus AddEventTypesToHandler(EventHandlerRef handler, UInt32 numTypes, const EventTypeSpec* list) {
  if (!handler || !gLiveHandlers.count(handler) || (numTypes > 0 && !list)) return paramErr;
  // Duplicates are kept, which is harmless since matching stops at the first hit. A dispatch under
  // way is unaffected, because types are tested only while its chain is built.
  handler->types.insert(handler->types.end(), list, list + numTypes);
  return noErr;
}

OSStatus RemoveEventTypesFromHandler(EventHandlerRef handler, UInt32 numTypes, const EventTypeSpec* list) {
  if (!handler || !gLiveHandlers.count(handler) || (numTypes > 0 && !list)) return paramErr;
  for (UInt32 k = 0; k < numTypes; ++k) {
    auto& v = handler->types;
    // Drops every copy of the pair, so one added twice goes in a single call. Pairs that were
    // never registered are ignored and the result is still noErr.
    v.erase(std::remove_if(v.begin(), v.end(),
                           [&](const EventTypeSpec& t) {
                             return t.eventClass == list[k].eventClass && t.eventKind == list[k].eventKind;
                           }),
            v.end());
  }
  return noErr;
}

static OSStatus RunChain(EventHandlerCallRef call, EventRef e) {
  while (call->next < call->chain.size()) {
    // The index moves on before the handler is called, so a nested CallNextEventHandler starts at
    // the following entry. In a chain of three, if the first calls it and the other two decline,
    // the index is 3 and the outer loop finds nothing left.
    std::shared_ptr<OpaqueEventHandlerRef> h = call->chain[call->next++];
    if (h->removed) continue;
    OSStatus st = h->standard ? h->standard(call, e, h->userData) : h->proc(call, e, h->userData);
    if (st != eventNotHandledErr) return st;
  }
  return eventNotHandledErr;
}

OSStatus CallNextEventHandler(EventHandlerCallRef call, EventRef e) {
  if (!call || !e) return paramErr;
  return RunChain(call, e);
}

OSStatus SendEventToEventTargetWithOptions(EventRef e, EventTargetRef target, OptionBits options) {
  if (!e || !target) return paramErr;
  OpaqueEventHandlerCallRef call;
  // With handlers A then B installed, a standard handler S and a parent holding C, all matching,
  // the chain is B, A, S, C. kEventTargetDontPropagate stops it after S.
  for (EventTargetRef t = target; t; t = (options & kEventTargetDontPropagate) ? nullptr : t->parent) {
    for (auto it = t->handlers.rbegin(); it != t->handlers.rend(); ++it)
      if ((*it)->matches(e)) call.chain.push_back(*it);
    if (t->standard) call.chain.push_back(t->standard);
  }
  return RunChain(&call, e);
}

OSStatus SendEventToEventTarget(EventRef e, EventTargetRef target) {
  return SendEventToEventTargetWithOptions(e, target, 0);
}

OSStatus ProcessHICommand(const HICommand* command) {
  if (!command) return paramErr;
  EventRef e = nullptr;
  // Time 0 stamps the event with the current time.
  CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, 0, kEventAttributeUserEvent, &e);
  SetEventParameter(e, kEventParamDirectObject, typeHICommand, sizeof *command, command);
  UInt32 modifiers = GetCurrentEventKeyModifiers();
  SetEventParameter(e, kEventParamKeyModifiers, typeUInt32, sizeof modifiers, &modifiers);
  // Goes straight to the focus target, so handlers installed on the dispatcher do not see this
  // event.
  OSStatus st = SendEventToEventTarget(e, GetUserFocusEventTarget());
  // Gives up the creation reference; a handler that wants the event after the dispatch must retain
  // it.
  ReleaseEvent(e);
  return st;
}
