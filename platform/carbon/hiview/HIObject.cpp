// Registered view classes and the objects made from them.
#include "platform/carbon/hiview/HIView.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "platform/carbon/controls/ControlsInternal.h"
#include "platform/cf/CFInternal.h"

// One registered class, owned by gClasses. Its heap address doubles as the HIObjectClassRef and is
// what a view's objectClass points at, so a record must not move or go while views use it.
struct OVHIObjectClass {
  std::string classID;
  // Kept as a name, not a pointer: walks up the chain look it up again with FindClass.
  std::string baseClassID;
  EventHandlerUPP proc;
  std::vector<EventTypeSpec> events;
  // Reaches proc with the construct event only; other events get the view's instance record.
  void* constructData;
  // Raised in HIObjectCreate, lowered after destruct or a failed construct. Above zero it blocks
  // unregistering, which would leave views with a dangling objectClass.
  int liveObjects = 0;
};

static std::vector<std::unique_ptr<OVHIObjectClass>> gClasses;

// nullptr for an unknown ID is also how a walk up the base names ends.
static OVHIObjectClass* FindClass(const std::string& id) {
  for (auto& c : gClasses)
    if (c->classID == id) return c.get();
  return nullptr;
}

// Climbs from class to base by name until it meets one of the two built-in view classes. With X
// registered over kHIViewClassID, the first round finds X's record and the second matches. An
// unregistered name on the way fails.
static bool DescendsFromView(std::string id) {
  // The limit of 32 names ends the climb however the records are linked.
  for (int depth = 0; depth < 32 && !id.empty(); ++depth) {
    if (id == OVCFStringUTF8(kHIViewClassID) || id == OVCFStringUTF8(kHIMenuViewClassID)) return true;
    OVHIObjectClass* c = FindClass(id);
    if (!c) return false;
    id = c->baseClassID;
  }
  return false;
}

OSStatus HIObjectRegisterSubclass(CFStringRef classID, CFStringRef baseClassID, OptionBits, EventHandlerUPP proc,
                                  UInt32 numEvents, const EventTypeSpec* events, void* constructData,
                                  HIObjectClassRef* outClassRef) {
  if (!classID || !proc || (numEvents > 0 && !events)) return paramErr;
  std::string id = OVCFStringUTF8(classID), base = OVCFStringUTF8(baseClassID);
  // IDs are unique, and a base has to be registered before its subclasses.
  if (FindClass(id) || !DescendsFromView(base)) return paramErr;
  auto c = std::make_unique<OVHIObjectClass>();
  c->classID = id;
  c->baseClassID = base;
  c->proc = proc;
  // Copied, so the caller's array may go away; HIObjectCreate installs from this copy.
  c->events.assign(events, events + numEvents);
  c->constructData = constructData;
  // Has to be read before the move below empties c; the record itself stays at the same address.
  if (outClassRef) *outClassRef = reinterpret_cast<HIObjectClassRef>(c.get());
  gClasses.push_back(std::move(c));
  return noErr;
}

OSStatus HIObjectUnregisterClass(HIObjectClassRef ref) {
  auto* c = reinterpret_cast<OVHIObjectClass*>(ref);
  auto it = std::find_if(gClasses.begin(), gClasses.end(), [&](auto& p) { return p.get() == c; });
  // The search compares addresses only, so an unknown ref is refused before anything is read
  // through it.
  if (it == gClasses.end() || c->liveObjects > 0) return paramErr;
  gClasses.erase(it);
  return noErr;
}

// Calls the class's handler with the instance record (the construct data
// while the object is being constructed).
static OSStatus Trampoline(EventHandlerCallRef call, EventRef e, void* data) {
  auto c = static_cast<ControlRef>(data);
  OVHIObjectClass* cls = c->objectClass;
  // After destruct or a failed construct the record has no class, and later events are declined
  // here.
  if (!cls) return eventNotHandledErr;
  bool constructing = GetEventClass(e) == kEventClassHIObject && GetEventKind(e) == kEventHIObjectConstruct;
  OSStatus st = cls->proc(call, e, constructing ? cls->constructData : c->instance);
  // Runs after proc, which needed the instance. The local cls is still usable once objectClass is
  // cleared.
  if (GetEventClass(e) == kEventClassHIObject && GetEventKind(e) == kEventHIObjectDestruct) {
    c->objectClass = nullptr;  // the handler freed its instance
    c->instance = nullptr;
    --cls->liveObjects;
  }
  return st;
}

OSStatus HIObjectCreate(CFStringRef classID, EventRef initEvent, HIObjectRef* outObject) {
  if (!outObject) return paramErr;
  *outObject = nullptr;
  OVHIObjectClass* cls = FindClass(OVCFStringUTF8(classID));
  if (!cls) return paramErr;
  ControlRef c = OVNewControlRecord(nullptr, nullptr, kControlKindHIView);
  c->kind.signature = 'OvPr';
  // Must be set before the construct event goes out: Trampoline finds proc through it.
  c->objectClass = cls;
  ++cls->liveObjects;
  InstallEventHandler(c->target, Trampoline, UInt32(cls->events.size()), cls->events.data(), c, nullptr);

  EventRef construct = nullptr;
  CreateEvent(nullptr, kEventClassHIObject, kEventHIObjectConstruct, 0, 0, &construct);
  HIObjectRef object = reinterpret_cast<HIObjectRef>(c);
  // The parameter goes out holding the view as typeHIObjectRef; the handler answers under the same
  // name with its record as typeVoidPtr.
  SetEventParameter(construct, kEventParamHIObjectInstance, typeHIObjectRef, sizeof object, &object);
  OSStatus st = SendEventToEventTargetWithOptions(construct, c->target, kEventTargetDontPropagate);
  void* instance = nullptr;
  if (st == noErr &&
      GetEventParameter(construct, kEventParamHIObjectInstance, typeVoidPtr, nullptr, sizeof instance, nullptr,
                        &instance) == noErr)
    c->instance = instance;
  ReleaseEvent(construct);
  if (st != noErr) {
    c->objectClass = nullptr;  // nothing was constructed: no destruct event
    --cls->liveObjects;
    OVControlDisposeTree(c);
    // A handler that ignores the construct event counts as a bad class, so the caller gets
    // paramErr.
    return st == eventNotHandledErr ? paramErr : st;
  }

  // Retained so that the single ReleaseEvent below balances both the caller's event and a fresh
  // one.
  EventRef init = initEvent ? RetainEvent(initEvent) : nullptr;
  if (!init) CreateEvent(nullptr, kEventClassHIObject, kEventHIObjectInitialize, 0, 0, &init);
  st = SendEventToEventTargetWithOptions(init, c->target, kEventTargetDontPropagate);
  ReleaseEvent(init);
  if (st != noErr) {
    OVControlDisposeTree(c);  // sends the destruct event
    return st;
  }
  OVSendControlEvent(c, kEventControlInitialize, 0, 0);
  *outObject = object;
  return noErr;
}

Boolean HIObjectIsOfClass(HIObjectRef object, CFStringRef classID) {
  auto c = reinterpret_cast<ControlRef>(object);
  if (!c || !classID) return false;
  std::string want = OVCFStringUTF8(classID);
  // Objects here are views, so these two names hold even without a registered class.
  if (want == OVCFStringUTF8(kHIViewClassID) || want == OVCFStringUTF8(kHIObjectClassID)) return true;
  // Each round compares the base name too, because a built-in base such as kHIMenuViewClassID may
  // have no record for FindClass to return.
  for (OVHIObjectClass* cls = c->objectClass; cls; cls = FindClass(cls->baseClassID))
    if (cls->classID == want || cls->baseClassID == want) return true;
  return false;
}

CFStringRef HIObjectCopyClassID(HIObjectRef object) {
  auto c = reinterpret_cast<ControlRef>(object);
  if (!c) return nullptr;
  return OVCFStringCreate(c->objectClass ? c->objectClass->classID : OVCFStringUTF8(kHIViewClassID));
}

void* HIObjectDynamicCast(HIObjectRef object, CFStringRef classID) {
  auto c = reinterpret_cast<ControlRef>(object);
  // A plain view passes the class test for kHIViewClassID but has no registered class, so it
  // yields nullptr.
  return c && c->objectClass && HIObjectIsOfClass(object, classID) ? c->instance : nullptr;
}

OSStatus OVHIViewDraw(HIViewRef v, CGrafPtr canvas) {
  if (!v || !canvas) return paramErr;
  EventRef e = nullptr;
  CreateEvent(nullptr, kEventClassControl, kEventControlDraw, 0, 0, &e);
  SetEventParameter(e, kEventParamDirectObject, typeControlRef, sizeof v, &v);
  SetEventParameter(e, kEventParamGrafPort, typeGrafPtr, sizeof canvas, &canvas);
  OSStatus st = SendEventToEventTargetWithOptions(e, v->target, kEventTargetDontPropagate);
  ReleaseEvent(e);
  // A failed draw leaves the mark set.
  if (st == noErr) v->needsDisplay = false;
  return st;
}

OSStatus OVHIViewSetContentCanvas(HIViewRef v, CGrafPtr canvas) {
  if (!v) return paramErr;
  // Only the pointer is kept, so clear it or dispose the view before the canvas goes.
  v->contentCanvas = canvas;
  v->needsDisplay = true;
  OVInvalidateWindow(v->window);
  return noErr;
}

CGrafPtr OVHIViewGetContentCanvas(HIViewRef v) { return v ? v->contentCanvas : nullptr; }

OSType OVControlDataTag(EventRef e) {
  OSType tag = 0;
  GetEventParameter(e, kEventParamControlDataTag, typeEnumeration, nullptr, sizeof tag, nullptr, &tag);
  return tag;
}

OSStatus OVAnswerControlData(EventRef e, void* value, Size size, bool* changed) {
  if (changed) *changed = false;
  void* buffer = nullptr;
  Size asked = 0;
  GetEventParameter(e, kEventParamControlDataBuffer, typeVoidPtr, nullptr, sizeof buffer, nullptr, &buffer);
  GetEventParameter(e, kEventParamControlDataBufferSize, typeSInt64, nullptr, sizeof asked, nullptr, &asked);
  if (GetEventKind(e) == kEventControlGetData) {
    // Written before the checks, so the caller learns the real size even on a mismatch.
    SetEventParameter(e, kEventParamControlDataBufferSize, typeSInt64, sizeof size, &size);
    if (!buffer) return noErr;
    // Sizes must agree exactly: 2 bytes asked for a 4-byte value copies nothing.
    if (asked != size) return errDataSizeMismatch;
    memcpy(buffer, value, size_t(size));
    return noErr;
  }
  // Any kind other than GetData is handled as a set; without a buffer the value and *changed stay
  // as they are.
  if (!buffer) return noErr;
  if (asked != size) return errDataSizeMismatch;
  memcpy(value, buffer, size_t(size));
  if (changed) *changed = true;
  return noErr;
}
