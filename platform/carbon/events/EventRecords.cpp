// Event records: class, kind, time, attributes and typed parameters.
#include <atomic>
#include <cstring>
#include <map>
#include <vector>

#include "platform/carbon/events/CarbonEvents.h"

// Keeps each event as a heap record holding a reference count and a map of typed byte strings.
// Creating or copying an event yields a count of 1 that the caller must release, and the last
// release deletes the record. Parameters are copied in and out by name, so callers keep ownership
// of their buffers. Only the count is atomic; the other fields have no lock.
struct OpaqueEventRef {
  EventClass cls = 0;
  EventKind kind = 0;
  EventTime time = 0;
  EventAttributes attributes = 0;
  std::atomic<UInt32> rc{1};  // events travel between threads through the queue
  struct Param {
    EventParamType type;
    std::vector<UInt8> bytes;
  };
  std::map<EventParamName, Param> params;
};

OSStatus CreateEvent(void*, EventClass cls, EventKind kind, EventTime when, EventAttributes flags,
                     EventRef* outEvent) {
  if (!outEvent) return paramErr;
  auto* e = new OpaqueEventRef();
  e->cls = cls;
  e->kind = kind;
  // A time of 0 means now here, whereas SetEventTime stores a 0 as given.
  e->time = when == 0 ? GetCurrentEventTime() : when;
  e->attributes = flags;
  *outEvent = e;
  return noErr;
}

EventRef RetainEvent(EventRef e) {
  if (e) e->rc.fetch_add(1, std::memory_order_relaxed);
  return e;
}

void ReleaseEvent(EventRef e) {
  // fetch_sub returns the count before the decrement, so 1 marks the last reference.
  // Acquire-release ordering makes other threads' earlier writes visible to the thread that
  // deletes.
  if (e && e->rc.fetch_sub(1, std::memory_order_acq_rel) == 1) delete e;
}

EventRef CopyEvent(EventRef e) {
  if (!e) return nullptr;
  auto* c = new OpaqueEventRef();
  c->cls = e->cls;
  c->kind = e->kind;
  c->time = e->time;
  c->attributes = e->attributes;
  // Copies the parameter bytes too, so later changes to either event leave the other alone.
  c->params = e->params;
  return c;
}

UInt32 GetEventRetainCount(EventRef e) { return e ? e->rc.load() : 0; }
EventClass GetEventClass(EventRef e) { return e ? e->cls : 0; }
EventKind GetEventKind(EventRef e) { return e ? e->kind : 0; }
EventTime GetEventTime(EventRef e) { return e ? e->time : 0; }
EventAttributes GetEventAttributes(EventRef e) { return e ? e->attributes : 0; }

OSStatus SetEventTime(EventRef e, EventTime when) {
  if (!e) return paramErr;
  e->time = when;
  return noErr;
}

OSStatus SetEventParameter(EventRef e, EventParamName name, EventParamType type, UInt32 size, const void* data) {
  if (!e || (size > 0 && !data)) return paramErr;
  // Creates the entry or reuses the one with this name, replacing both type and bytes. With size 0
  // the parameter still exists, just empty.
  auto& p = e->params[name];
  p.type = type;
  p.bytes.assign(static_cast<const UInt8*>(data), static_cast<const UInt8*>(data) + size);
  return noErr;
}

OSStatus GetEventParameter(EventRef e, EventParamName name, EventParamType desiredType, EventParamType* actualType,
                           UInt32 bufferSize, UInt32* actualSize, void* data) {
  if (!e) return paramErr;
  auto it = e->params.find(name);
  if (it == e->params.end()) return eventParameterNotFoundErr;
  const auto& p = it->second;
  if (desiredType != typeWildCard && desiredType != p.type) return errAECoercionFail;
  if (actualType) *actualType = p.type;
  // Set before the buffer check, so a caller can pass null data to learn the size first. For 8
  // stored bytes and a bufferSize of 4, actualSize becomes 8, data stays untouched and paramErr is
  // returned.
  if (actualSize) *actualSize = UInt32(p.bytes.size());
  if (data) {
    if (bufferSize < p.bytes.size()) return paramErr;
    if (!p.bytes.empty()) memcpy(data, p.bytes.data(), p.bytes.size());
  }
  return noErr;
}

OSStatus RemoveEventParameter(EventRef e, EventParamName name) {
  if (!e) return paramErr;
  return e->params.erase(name) ? noErr : eventParameterNotFoundErr;
}
