// The Apple-event model: descriptors, handler table and delivery through
// the main event loop.
#include "platform/carbon/appleevents/AppleEvents.h"

#include <cstring>
#include <map>
#include <mutex>
#include <set>

// Keeps Apple events in memory and runs the handler registered for their class and ID within this
// process. A descriptor is a type plus a pointer to one heap block of this struct, which serves
// plain data, lists and events alike. Each descriptor owns its block: AEDuplicateDesc copies it in
// depth, AEDisposeDesc frees it, and a plain struct assignment only moves the pointer, so just one
// side may dispose of it afterwards. OVSendAppleEvent calls the handler at once, while
// OVPostAppleEvent queues a copy inside a Carbon event that AEProcessAppleEvent later unpacks and
// sends the same way.
struct OVAEStorage {
  std::vector<UInt8> bytes;                     // a plain descriptor's data
  std::vector<AEDesc> items;                    // a list's items
  std::map<AEKeyword, AEDesc> params;           // an event's parameters
  std::set<AEKeyword> read;                     // parameters fetched by the handler
  AEEventClass eventClass = 0;
  AEEventID eventID = 0;
};

namespace {

struct HandlerEntry {
  AEEventHandlerUPP handler;
  SRefCon refCon;
};

std::mutex gTableLock;  // the table is read by the main thread, written anywhere at start
// Built on the first call, so a handler installed during static initialisation already finds a
// table. Callers hold gTableLock for as long as they use the reference or an iterator.
std::map<std::pair<AEEventClass, AEEventID>, HandlerEntry>& table() {
  static std::map<std::pair<AEEventClass, AEEventID>, HandlerEntry> t;
  return t;
}
// Only stored and handed back by the two accessors below; delivery does not consult it.
AEInteractAllowed gInteraction = kAEInteractWithLocal;
// The key under which a queued Carbon event carries its AppleEvent pointer; posting and processing
// must agree on it.
constexpr EventParamName kParamAppleEvent = 'aevt';

// Both pointers are non-null, so AEDuplicateDesc cannot refuse and sets both fields of out. It
// calls back here for nested items, which is how the copy reaches every level.
AEDesc copyOf(const AEDesc& d) {
  AEDesc out;
  AEDuplicateDesc(&d, &out);
  return out;
}

// Carbon handler that hands queued Apple events to their handlers.
OSStatus appleEventCarbonHandler(EventHandlerCallRef, EventRef event, void*) {
  return AEProcessAppleEvent(event);
}

// Called by each handler installation but registers with the application target only once, so
// posted Apple events have a route from the first installation on.
void installCarbonDispatch() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  EventTypeSpec spec = {kEventClassAppleEvent, kEventAppleEvent};
  InstallEventHandler(GetApplicationEventTarget(), NewEventHandlerUPP(appleEventCarbonHandler), 1, &spec, nullptr,
                      nullptr);
}

}  // namespace

OSErr AEInstallEventHandler(AEEventClass cls, AEEventID id, AEEventHandlerUPP handler, SRefCon refCon, Boolean) {
  if (!handler) return paramErr;
  installCarbonDispatch();
  std::lock_guard<std::mutex> lock(gTableLock);
  // A second installation for the same class and ID replaces the first.
  table()[{cls, id}] = HandlerEntry{handler, refCon};
  return noErr;
}

OSErr AERemoveEventHandler(AEEventClass cls, AEEventID id, AEEventHandlerUPP handler, Boolean) {
  std::lock_guard<std::mutex> lock(gTableLock);
  auto it = table().find({cls, id});
  // A null handler removes whatever is registered; a non-null one must match, so a caller cannot
  // remove an entry that has since been replaced.
  if (it == table().end() || (handler && it->second.handler != handler)) return errAEHandlerNotFound;
  table().erase(it);
  return noErr;
}

OSErr AEGetEventHandler(AEEventClass cls, AEEventID id, AEEventHandlerUPP* handler, SRefCon* refCon, Boolean) {
  std::lock_guard<std::mutex> lock(gTableLock);
  auto it = table().find({cls, id});
  if (it == table().end()) return errAEHandlerNotFound;
  if (handler) *handler = it->second.handler;
  if (refCon) *refCon = it->second.refCon;
  return noErr;
}

// Frees nothing, so it is for new or already emptied descriptors; on a live one it would lose the
// storage.
void AEInitializeDescInline(AEDesc* desc) {
  desc->descriptorType = typeNull;
  desc->dataHandle = nullptr;
}

// The target address, return ID and transaction ID are ignored, as delivery stays in this process.
// The caller owns the result and must dispose of it.
OSErr AECreateAppleEvent(AEEventClass cls, AEEventID id, const AEAddressDesc*, AEReturnID, AETransactionID,
                         AppleEvent* result) {
  if (!result) return paramErr;
  result->descriptorType = typeAppleEvent;
  result->dataHandle = new OVAEStorage;
  result->dataHandle->eventClass = cls;
  result->dataHandle->eventID = id;
  return noErr;
}

OSErr AEDisposeDesc(AEDesc* desc) {
  if (!desc) return noErr;
  if (desc->dataHandle) {
    // Items and parameters own storage of their own, so they are freed before the block that lists
    // them.
    for (AEDesc& item : desc->dataHandle->items) AEDisposeDesc(&item);
    for (auto& param : desc->dataHandle->params) AEDisposeDesc(&param.second);
    delete desc->dataHandle;
  }
  // Back to typeNull with no storage, so disposing of the same descriptor again does nothing.
  AEInitializeDescInline(desc);
  return noErr;
}

// Whatever result held before is overwritten, not freed, so pass an empty descriptor.
OSErr AEDuplicateDesc(const AEDesc* desc, AEDesc* result) {
  if (!desc || !result) return paramErr;
  result->descriptorType = desc->descriptorType;
  result->dataHandle = nullptr;
  if (!desc->dataHandle) return noErr;
  auto* copy = new OVAEStorage;
  copy->bytes = desc->dataHandle->bytes;
  copy->eventClass = desc->dataHandle->eventClass;
  copy->eventID = desc->dataHandle->eventID;
  // The read marks go along, so keyMissedKeywordAttr gives the same answer on the copy as on the
  // source.
  copy->read = desc->dataHandle->read;
  for (const AEDesc& item : desc->dataHandle->items) copy->items.push_back(copyOf(item));
  for (const auto& param : desc->dataHandle->params) copy->params[param.first] = copyOf(param.second);
  result->dataHandle = copy;
  return noErr;
}

OSErr AECreateList(const void*, Size, Boolean isRecord, AEDescList* result) {
  // Records are refused; only plain lists can be made.
  if (!result || isRecord) return paramErr;
  result->descriptorType = typeAEList;
  result->dataHandle = new OVAEStorage;
  return noErr;
}

OSErr AECountItems(const AEDescList* list, long* count) {
  if (!list || !count || list->descriptorType != typeAEList || !list->dataHandle) return errAEWrongDataType;
  *count = long(list->dataHandle->items.size());
  return noErr;
}

// Indexes count from 1, and 0 means append. With three items, 0 or 4 appends, 2 replaces items[1],
// and 5 gives errAEIllegalIndex.
OSErr AEPutPtr(AEDescList* list, long index, DescType type, const void* data, Size size) {
  if (!list || list->descriptorType != typeAEList || !list->dataHandle || size < 0 || (size && !data))
    return paramErr;
  auto& items = list->dataHandle->items;
  if (index < 0 || index > long(items.size()) + 1) return errAEIllegalIndex;
  AEDesc item;
  item.descriptorType = type;
  item.dataHandle = new OVAEStorage;
  item.dataHandle->bytes.assign(static_cast<const UInt8*>(data), static_cast<const UInt8*>(data) + size);
  if (index == 0 || index == long(items.size()) + 1) {
    // The list takes over the new item's storage here, so item is not disposed of.
    items.push_back(item);
  } else {
    // The old item's storage must go before its pointer is overwritten, or it would leak.
    AEDisposeDesc(&items[size_t(index - 1)]);
    items[size_t(index - 1)] = item;
  }
  return noErr;
}

OSErr AEGetNthPtr(const AEDescList* list, long index, DescType desiredType, AEKeyword* keyword, DescType* type,
                  void* data, Size maximumSize, Size* actualSize) {
  if (!list || list->descriptorType != typeAEList || !list->dataHandle) return errAEWrongDataType;
  const auto& items = list->dataHandle->items;
  if (index < 1 || index > long(items.size())) return errAEIllegalIndex;
  const AEDesc& item = items[size_t(index - 1)];
  // No conversion between types is attempted: the caller asks for the stored type or typeWildCard.
  if (desiredType != typeWildCard && desiredType != item.descriptorType) return errAECoercionFail;
  // List items have no keyword, so 0 is reported.
  if (keyword) *keyword = 0;
  if (type) *type = item.descriptorType;
  Size size = Size(item.dataHandle ? item.dataHandle->bytes.size() : 0);
  if (actualSize) *actualSize = size;
  if (data && size) std::memcpy(data, item.dataHandle->bytes.data(), size_t(size < maximumSize ? size : maximumSize));
  return noErr;
}

OSErr AEPutParamDesc(AppleEvent* event, AEKeyword keyword, const AEDesc* desc) {
  if (!event || !event->dataHandle || !desc) return paramErr;
  auto& params = event->dataHandle->params;
  auto it = params.find(keyword);
  if (it != params.end()) AEDisposeDesc(&it->second);
  // The event stores its own copy; the caller still has to dispose of desc.
  params[keyword] = copyOf(*desc);
  return noErr;
}

OSErr AEGetParamDesc(const AppleEvent* event, AEKeyword keyword, DescType desiredType, AEDesc* result) {
  if (!event || !event->dataHandle || !result) return paramErr;
  auto& params = event->dataHandle->params;
  auto it = params.find(keyword);
  if (it == params.end()) return errAEDescNotFound;
  if (desiredType != typeWildCard && desiredType != it->second.descriptorType) return errAECoercionFail;
  // Marked only once the type has matched, so a refused request still counts as missed. The mark
  // lands in the shared storage even though the event is const.
  event->dataHandle->read.insert(keyword);
  return AEDuplicateDesc(&it->second, result);
}

OSErr AECreateDesc(DescType type, const void* data, Size size, AEDesc* result) {
  if (!result || size < 0 || (size && !data)) return paramErr;
  result->descriptorType = type;
  result->dataHandle = new OVAEStorage;
  const UInt8* bytes = static_cast<const UInt8*>(data);
  result->dataHandle->bytes.assign(bytes, bytes + size);
  return noErr;
}

OSErr AEPutParamPtr(AppleEvent* event, AEKeyword keyword, DescType type, const void* data, Size size) {
  AEDesc desc;
  // A failed AECreateDesc has allocated nothing, so there is nothing to dispose of.
  if (OSErr err = AECreateDesc(type, data, size, &desc)) return err;
  OSErr err = AEPutParamDesc(event, keyword, &desc);
  AEDisposeDesc(&desc);
  return err;
}

OSErr AEGetParamPtr(const AppleEvent* event, AEKeyword keyword, DescType desiredType, DescType* type, void* data,
                    Size maximumSize, Size* actualSize) {
  if (!event || !event->dataHandle || maximumSize < 0) return paramErr;
  auto& params = event->dataHandle->params;
  auto it = params.find(keyword);
  if (it == params.end()) return errAEDescNotFound;
  if (desiredType != typeWildCard && desiredType != it->second.descriptorType) return errAECoercionFail;
  event->dataHandle->read.insert(keyword);
  const AEDesc& d = it->second;
  const Size size = Size(d.dataHandle ? d.dataHandle->bytes.size() : 0);
  if (type) *type = d.descriptorType;
  // The full size is reported even when the copy is cut short: a 10-byte parameter read into 4
  // bytes copies 4 and reports 10. A null data pointer thus asks for the size alone, though it
  // also marks the parameter as read.
  if (actualSize) *actualSize = size;
  if (data && size) std::memcpy(data, d.dataHandle->bytes.data(), size_t(size < maximumSize ? size : maximumSize));
  return noErr;
}

OSErr AEGetAttributePtr(const AppleEvent* event, AEKeyword keyword, DescType, DescType* type, void* data,
                        Size maximumSize, Size* actualSize) {
  if (!event || !event->dataHandle) return paramErr;
  DescType value = 0;
  if (keyword == keyMissedKeywordAttr) {
    // Walks the parameters in keyword order and returns the first one not yet fetched. Once all
    // are read it gives errAEDescNotFound, which tells a handler that it missed nothing.
    for (const auto& param : event->dataHandle->params)
      if (!event->dataHandle->read.count(param.first)) {
        value = param.first;
        break;
      }
    if (!value) return errAEDescNotFound;
  } else if (keyword == keyEventClassAttr) {
    value = event->dataHandle->eventClass;
  } else if (keyword == keyEventIDAttr) {
    value = event->dataHandle->eventID;
  } else {
    return errAEDescNotFound;
  }
  if (type) *type = typeType;
  if (actualSize) *actualSize = sizeof value;
  // Unlike a parameter, an attribute is copied whole or not at all.
  if (data && maximumSize >= Size(sizeof value)) std::memcpy(data, &value, sizeof value);
  return noErr;
}

OSErr AESetInteractionAllowed(AEInteractAllowed level) {
  if (level < kAEInteractWithSelf || level > kAEInteractWithAll) return paramErr;
  gInteraction = level;
  return noErr;
}

OSErr AEGetInteractionAllowed(AEInteractAllowed* level) {
  if (!level) return paramErr;
  *level = gInteraction;
  return noErr;
}

OSErr OVSendQuitAppleEvent() {
  AppleEvent quit;
  OSErr status = AECreateAppleEvent(kCoreEventClass, kAEQuitApplication, nullptr, kAutoGenerateReturnID,
                                    kAnyTransactionID, &quit);
  if (status != noErr) return status;
  status = OVSendAppleEvent(&quit, nullptr);
  AEDisposeDesc(&quit);
  return status;
}

OSErr OVSendAppleEvent(const AppleEvent* event, AppleEvent* reply) {
  if (!event || !event->dataHandle) return paramErr;
  HandlerEntry entry{};
  {
    // The entry is copied and the lock released before the handler runs. A handler may install or
    // remove handlers, and taking this non-recursive mutex again on the same thread would
    // deadlock.
    std::lock_guard<std::mutex> lock(gTableLock);
    auto it = table().find({event->dataHandle->eventClass, event->dataHandle->eventID});
    if (it == table().end()) return errAEEventNotHandled;
    entry = it->second;
  }
  // Stands in when the caller wants no reply, so the handler never gets a null pointer. It has no
  // storage, so putting a parameter into it returns paramErr.
  AppleEvent emptyReply;
  AEInitializeDescInline(&emptyReply);
  OSErr status = entry.handler(event, reply ? reply : &emptyReply, entry.refCon);
  AEDisposeDesc(&emptyReply);
  return status;
}

OSStatus OVPostAppleEvent(const AppleEvent* event) {
  if (!event || !event->dataHandle) return paramErr;
  // The caller may dispose of its event as soon as this returns, so the queue gets a heap copy.
  // The Carbon event carries only the pointer to it.
  auto* copy = new AppleEvent;
  AEDuplicateDesc(event, copy);
  EventRef carbon = nullptr;
  OSStatus status = CreateEvent(nullptr, kEventClassAppleEvent, kEventAppleEvent, 0, 0, &carbon);
  if (status == noErr)
    status = SetEventParameter(carbon, kParamAppleEvent, typeVoidPtr, sizeof copy, &copy);
  if (status == noErr) status = PostEventToQueue(GetMainEventQueue(), carbon, kEventPriorityStandard);
  // The queue keeps its own reference to a posted event, so the one from CreateEvent is dropped
  // either way.
  if (carbon) ReleaseEvent(carbon);
  // On failure nobody will receive the copy, so it is freed here; on success AEProcessAppleEvent
  // frees it.
  if (status != noErr) {
    AEDisposeDesc(copy);
    delete copy;
  }
  return status;
}

OSStatus AEProcessAppleEvent(EventRef event) {
  AppleEvent* copy = nullptr;
  OSStatus status = GetEventParameter(event, kParamAppleEvent, typeVoidPtr, nullptr, sizeof copy, nullptr, &copy);
  // A Carbon event without the pointer did not come from OVPostAppleEvent and is left to other
  // handlers.
  if (status != noErr || !copy) return eventNotHandledErr;
  status = OVSendAppleEvent(copy, nullptr);
  // Ownership ends here whatever the handler returned, so a given Carbon event may be processed
  // only once.
  AEDisposeDesc(copy);
  delete copy;
  return status;
}
