// Reference counting, equality and hashing shared by all CF types.
#include "platform/cf/CFInternal.h"
#include "platform/cf/CFString.h"

// Entry points that accept null and view an opaque CFTypeRef as the common object header, then
// either work on its count or ask the object itself to compare, hash or describe. CFRetain and
// CFRelease both skip objects marked immortal, so their count stays put.
std::string __CFObject::describe() const {
  return "<CFType " + std::to_string(typeID) + ">";
}

const __CFObject* OVCFObject(CFTypeRef cf) { return static_cast<const __CFObject*>(cf); }

CFTypeRef CFRetain(CFTypeRef cf) {
  if (cf) {
    auto* o = const_cast<__CFObject*>(OVCFObject(cf));
    if (!o->immortal) o->rc.fetch_add(1, std::memory_order_relaxed);
  }
  return cf;
}

void CFRelease(CFTypeRef cf) {
  if (!cf) return;
  auto* o = const_cast<__CFObject*>(OVCFObject(cf));
  if (o->immortal) return;
  // fetch_sub returns the count before the decrement: 2 means another owner remains, 1 means this
  // was the last reference.
  if (o->rc.fetch_sub(1, std::memory_order_acq_rel) == 1) delete o;
}

CFIndex CFGetRetainCount(CFTypeRef cf) { return cf ? OVCFObject(cf)->rc.load() : 0; }

CFTypeID CFGetTypeID(CFTypeRef cf) { return cf ? OVCFObject(cf)->typeID : 0; }

Boolean CFEqual(CFTypeRef a, CFTypeRef b) {
  if (a == b) return true;
  if (!a || !b) return false;
  const __CFObject* oa = OVCFObject(a);
  const __CFObject* ob = OVCFObject(b);
  return oa->typeID == ob->typeID && oa->equal(ob);
}

CFHashCode CFHash(CFTypeRef cf) { return cf ? OVCFObject(cf)->hash() : 0; }

CFStringRef CFCopyDescription(CFTypeRef cf) {
  if (!cf) return OVCFStringCreate("(null)");
  return OVCFStringCreate(OVCFObject(cf)->describe());
}
