// CFNumber, CFBoolean, CFArray, CFDictionary and CFData.
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/cf/CFArray.h"
#include "platform/cf/CFData.h"
#include "platform/cf/CFDictionary.h"
#include "platform/cf/CFInternal.h"
#include "platform/cf/CFNumber.h"

// ---------------------------------------------------------------- CFNumber


struct __CFNumber : __CFObject {
  __CFNumber() : __CFObject(kOVCFNumberTypeID) {}
  // Keeps the creation type even though the value is widened, so CFNumberGetType reports what the
  // creator passed. The value itself sits in either i or d, and isFloat says which one counts.
  CFNumberType type = kCFNumberSInt32Type;  // the type given at creation
  bool isFloat = false;
  SInt64 i = 0;    // the value when !isFloat
  double d = 0.0;  // the value when isFloat
  double asDouble() const { return isFloat ? d : double(i); }
  bool equal(const __CFObject* o) const override {
    // The cast does not check the type, so o must already be known to be a number.
    auto* n = static_cast<const __CFNumber*>(o);
    // Two integers are compared as SInt64, because double cannot tell large neighbours apart:
    // 9007199254740993 and 9007199254740992 become the same double. If either side is a float,
    // both are compared as doubles, so integer 2 equals 2.0.
    if (!isFloat && !n->isFloat) return i == n->i;
    return asDouble() == n->asDouble();
  }
  // Hashing goes through double even for integers, since integer 2 and float 2.0 are equal and
  // must hash alike. Large integers that round to the same double merely collide.
  CFHashCode hash() const override { return std::hash<double>()(asDouble()); }
  std::string describe() const override {
    if (!isFloat) return std::to_string(i);
    char buf[64];
    // Seventeen significant digits are enough to read the same double back; the price is that 0.1
    // prints as 0.10000000000000001.
    snprintf(buf, sizeof buf, "%.17g", d);
    return buf;
  }
};

CFTypeID CFNumberGetTypeID() { return kOVCFNumberTypeID; }

// Reads p at exactly the width that type names, so p must point at a variable of that C type.
// Integers are widened into i and floats into d. The caller owns the result; a null p or an
// unlisted type gives null.
CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void* p) {
  if (!p) return nullptr;
  auto* n = new __CFNumber();
  n->type = type;
  switch (type) {
    case kCFNumberSInt8Type: case kCFNumberCharType: n->i = *static_cast<const SInt8*>(p); break;
    case kCFNumberSInt16Type: case kCFNumberShortType: n->i = *static_cast<const SInt16*>(p); break;
    case kCFNumberSInt32Type: case kCFNumberIntType: n->i = *static_cast<const SInt32*>(p); break;
    case kCFNumberSInt64Type: case kCFNumberLongLongType: n->i = *static_cast<const SInt64*>(p); break;
    case kCFNumberLongType: n->i = *static_cast<const long*>(p); break;
    case kCFNumberCFIndexType: n->i = *static_cast<const CFIndex*>(p); break;
    case kCFNumberFloat32Type: case kCFNumberFloatType: n->isFloat = true; n->d = *static_cast<const float*>(p); break;
    case kCFNumberFloat64Type: case kCFNumberDoubleType: n->isFloat = true; n->d = *static_cast<const double*>(p); break;
    default: delete n; return nullptr;
  }
  return n;
}

CFNumberType CFNumberGetType(CFNumberRef n) { return n ? n->type : 0; }
Boolean CFNumberIsFloatType(CFNumberRef n) { return n && n->isFloat; }

// The size follows the creation type, not the wider field that holds the value. The types not
// listed here, among them the 64-bit ones and CFIndex, report 8.
CFIndex CFNumberGetByteSize(CFNumberRef n) {
  if (!n) return 0;
  switch (n->type) {
    case kCFNumberSInt8Type: case kCFNumberCharType: return 1;
    case kCFNumberSInt16Type: case kCFNumberShortType: return 2;
    case kCFNumberSInt32Type: case kCFNumberIntType: case kCFNumberFloat32Type: case kCFNumberFloatType: return 4;
    default: return 8;
  }
}

// Writes the value as T and returns whether it survived unchanged. Something is written even when
// the result is false, so callers that care about loss must test the result and not the output.
template <typename T>
static bool StoreInt(const __CFNumber* n, void* p) {
  if (n->isFloat) {
    double v = n->d;
    // Exact means finite, without a fraction and within the range of T: 2.0 passes, 2.5 does not.
    bool exact = std::isfinite(v) && std::trunc(v) == v && v >= double(std::numeric_limits<T>::min()) &&
                 v <= double(std::numeric_limits<T>::max());
    // Converting an out-of-range double to an integer is undefined in C++, so the value is forced
    // into range first and NaN becomes 0. For SInt8, 300.0 stores 127 and 2.5 stores 2, both with
    // a false result.
    double clamped = std::isnan(v) ? 0.0
                     : std::fmax(double(std::numeric_limits<T>::min()),
                                 std::fmin(v, double(std::numeric_limits<T>::max())));
    *static_cast<T*>(p) = T(clamped);
    return exact;
  }
  // Integers are not clamped like floats: the cast keeps the low bits, so integer 300 read as
  // SInt8 stores 44 and returns false.
  bool fits = n->i >= SInt64(std::numeric_limits<T>::min()) && n->i <= SInt64(std::numeric_limits<T>::max());
  *static_cast<T*>(p) = T(n->i);
  return fits;
}

// Converts through double and checks the round trip: 0.5 survives as float, while 0.1 is stored
// rounded and returns false. NaN never equals itself, so it needs its own test to count as a
// success.
template <typename T>
static bool StoreFloat(const __CFNumber* n, void* p) {
  double v = n->asDouble();
  *static_cast<T*>(p) = T(v);
  return double(T(v)) == v || std::isnan(v);
}

// The requested type may differ from the stored one; the helper chosen here converts, and its
// result says whether the conversion was lossless. With a null argument or an unlisted type, p is
// left untouched.
Boolean CFNumberGetValue(CFNumberRef n, CFNumberType type, void* p) {
  if (!n || !p) return false;
  switch (type) {
    case kCFNumberSInt8Type: case kCFNumberCharType: return StoreInt<SInt8>(n, p);
    case kCFNumberSInt16Type: case kCFNumberShortType: return StoreInt<SInt16>(n, p);
    case kCFNumberSInt32Type: case kCFNumberIntType: return StoreInt<SInt32>(n, p);
    case kCFNumberSInt64Type: case kCFNumberLongLongType: return StoreInt<SInt64>(n, p);
    case kCFNumberLongType: return StoreInt<long>(n, p);
    case kCFNumberCFIndexType: return StoreInt<CFIndex>(n, p);
    case kCFNumberFloat32Type: case kCFNumberFloatType: return StoreFloat<float>(n, p);
    case kCFNumberFloat64Type: case kCFNumberDoubleType: return StoreFloat<double>(n, p);
    default: return false;
  }
}

CFComparisonResult CFNumberCompare(CFNumberRef a, CFNumberRef b, void*) {
  // A null number takes part as 0.
  double x = a ? a->asDouble() : 0, y = b ? b->asDouble() : 0;
  // Two integers skip the double path for the same reason as in equal(): large neighbours would
  // otherwise compare as equal.
  if (a && b && !a->isFloat && !b->isFloat)
    return a->i < b->i ? kCFCompareLessThan : a->i > b->i ? kCFCompareGreaterThan : kCFCompareEqualTo;
  return x < y ? kCFCompareLessThan : x > y ? kCFCompareGreaterThan : kCFCompareEqualTo;
}

// ---------------------------------------------------------------- CFBoolean

struct __CFBoolean : __CFObject {
  // The two booleans are static objects and must never be deleted, so they are marked immortal.
  // Equality stays the inherited pointer comparison, which suffices while these are the only
  // instances.
  explicit __CFBoolean(bool v) : __CFObject(kOVCFBooleanTypeID), value(v) { immortal = true; }
  bool value;
  std::string describe() const override { return value ? "true" : "false"; }
};

static __CFBoolean gTrue(true), gFalse(false);
const CFBooleanRef kCFBooleanTrue = &gTrue;
const CFBooleanRef kCFBooleanFalse = &gFalse;
CFTypeID CFBooleanGetTypeID() { return kOVCFBooleanTypeID; }
// A null reference reads as false, so the result alone does not separate null from
// kCFBooleanFalse.
Boolean CFBooleanGetValue(CFBooleanRef b) { return b && b->value; }

// ---------------------------------------------------------------- CFArray

static const void* RetainCB(CFAllocatorRef, const void* v) { return CFRetain(v); }
static void ReleaseCB(CFAllocatorRef, const void* v) { CFRelease(v); }
static Boolean EqualCB(const void* a, const void* b) { return CFEqual(a, b); }
static CFHashCode HashCB(const void* v) { return CFHash(v); }

// The containers below do not call through these records. They look at the retain pointer, and
// finding RetainCB there means that the contents are CF objects handled with CFRetain, CFRelease
// and CFEqual.
const CFArrayCallBacks kCFTypeArrayCallBacks = {0, RetainCB, ReleaseCB, CFCopyDescription, EqualCB};
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0, RetainCB, ReleaseCB, CFCopyDescription, EqualCB,
                                                                HashCB};
// A copy of the record above, so string keys are retained like any other key.
const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks = kCFTypeDictionaryKeyCallBacks;
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0, RetainCB, ReleaseCB, CFCopyDescription,
                                                                    EqualCB};

struct __CFArray : __CFObject {
  __CFArray() : __CFObject(kOVCFArrayTypeID) {}
  // Drops the one reference per slot that put() or CFArraySetValueAtIndex took. Plain pointers are
  // left to their owner.
  ~__CFArray() override {
    if (cfTypes)
      for (const void* v : values) CFRelease(v);
  }
  bool cfTypes = false;  // values are CF objects: retained, compared with CFEqual
  std::vector<const void*> values;
  bool same(const void* a, const void* b) const { return cfTypes ? bool(CFEqual(a, b)) : a == b; }
  // Order matters: elements are compared pairwise by position, after the sizes have been found
  // equal.
  bool equal(const __CFObject* o) const override {
    auto* x = static_cast<const __CFArray*>(o);
    if (x->values.size() != values.size()) return false;
    for (size_t k = 0; k < values.size(); ++k)
      if (!same(values[k], x->values[k])) return false;
    return true;
  }
  // Equal arrays have equal sizes, so the count is a valid hash, though all arrays of one length
  // collide. It also stays independent of changes inside the elements.
  CFHashCode hash() const override { return values.size(); }
  std::string describe() const override {
    std::string s = "(";
    for (size_t k = 0; k < values.size(); ++k) {
      if (k) s += ", ";
      s += cfTypes && values[k] ? OVCFObject(values[k])->describe() : std::string("<ptr>");
    }
    return s + ")";
  }
  // Takes the array's own reference and shifts later elements up. There is no bounds check, so
  // callers must ensure that idx is at most the current size; idx equal to the size appends.
  void put(size_t idx, const void* v) {
    if (cfTypes) CFRetain(v);
    values.insert(values.begin() + long(idx), v);
  }
};

CFTypeID CFArrayGetTypeID() { return kOVCFArrayTypeID; }

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex, const CFArrayCallBacks* cb) {
  auto* a = new __CFArray();
  // Testing the retain pointer as well recognises a caller's copy of the standard record. Null or
  // any other record gives an array of plain pointers, neither retained nor released.
  a->cfTypes = cb == &kCFTypeArrayCallBacks || (cb && cb->retain == RetainCB);
  return a;
}

CFArrayRef CFArrayCreate(CFAllocatorRef alloc, const void** values, CFIndex n, const CFArrayCallBacks* cb) {
  CFMutableArrayRef a = CFArrayCreateMutable(alloc, n, cb);
  // A null values pointer or a count of zero or less gives an empty array, not a failure.
  for (CFIndex k = 0; k < n && values; ++k) a->put(size_t(k), values[k]);
  return a;
}

// The copy is shallow: both arrays hold the same elements, and for CF objects the copy takes its
// own references. The capacity argument is ignored, as the vector grows on demand.
CFMutableArrayRef CFArrayCreateMutableCopy(CFAllocatorRef alloc, CFIndex, CFArrayRef src) {
  if (!src) return nullptr;
  CFMutableArrayRef a = CFArrayCreateMutable(alloc, 0, src->cfTypes ? &kCFTypeArrayCallBacks : nullptr);
  for (const void* v : src->values) a->put(a->values.size(), v);
  return a;
}

CFArrayRef CFArrayCreateCopy(CFAllocatorRef alloc, CFArrayRef src) { return CFArrayCreateMutableCopy(alloc, 0, src); }

CFIndex CFArrayGetCount(CFArrayRef a) { return a ? CFIndex(a->values.size()) : 0; }

const void* CFArrayGetValueAtIndex(CFArrayRef a, CFIndex idx) {
  if (!a || idx < 0 || size_t(idx) >= a->values.size()) return nullptr;
  return a->values[size_t(idx)];
}

// Positions outside the array are filled with null, so out must have room for r.length pointers,
// however short the array is.
void CFArrayGetValues(CFArrayRef a, CFRange r, const void** out) {
  for (CFIndex k = 0; k < r.length && out; ++k) out[k] = CFArrayGetValueAtIndex(a, r.location + k);
}

CFIndex CFArrayGetFirstIndexOfValue(CFArrayRef a, CFRange r, const void* v) {
  // The range is clipped to the array at both ends: location -2 with length 4 on three elements
  // tests only indexes 0 and 1. The result is an index into the array, not an offset into the
  // range.
  for (CFIndex k = r.location; a && k < r.location + r.length && k < CFIndex(a->values.size()); ++k)
    if (k >= 0 && a->same(a->values[size_t(k)], v)) return k;
  return kCFNotFound;
}

Boolean CFArrayContainsValue(CFArrayRef a, CFRange r, const void* v) {
  return CFArrayGetFirstIndexOfValue(a, r, v) != kCFNotFound;
}

void CFArrayAppendValue(CFMutableArrayRef a, const void* v) {
  if (a) a->put(a->values.size(), v);
}

void CFArrayInsertValueAtIndex(CFMutableArrayRef a, CFIndex idx, const void* v) {
  if (a && idx >= 0 && size_t(idx) <= a->values.size()) a->put(size_t(idx), v);
}

void CFArraySetValueAtIndex(CFMutableArrayRef a, CFIndex idx, const void* v) {
  if (!a || idx < 0 || size_t(idx) > a->values.size()) return;
  // An index one past the end appends; anything beyond that was rejected above.
  if (size_t(idx) == a->values.size()) {
    a->put(size_t(idx), v);
    return;
  }
  if (a->cfTypes) {
    // Retain before release: if v is the object already in the slot and the array holds its last
    // reference, releasing first would destroy it before it is stored again.
    CFRetain(v);
    CFRelease(a->values[size_t(idx)]);
  }
  a->values[size_t(idx)] = v;
}

void CFArrayRemoveValueAtIndex(CFMutableArrayRef a, CFIndex idx) {
  if (!a || idx < 0 || size_t(idx) >= a->values.size()) return;
  // The slot is erased before the release, so if the release destroys the object, the array no
  // longer contains a dangling pointer.
  const void* v = a->values[size_t(idx)];
  a->values.erase(a->values.begin() + idx);
  if (a->cfTypes) CFRelease(v);
}

void CFArrayRemoveAllValues(CFMutableArrayRef a) {
  while (a && !a->values.empty()) CFArrayRemoveValueAtIndex(a, CFIndex(a->values.size()) - 1);
}

// ---------------------------------------------------------------- CFDictionary

struct __CFDictionary : __CFObject {
  __CFDictionary() : __CFObject(kOVCFDictionaryTypeID) {}
  ~__CFDictionary() override { clear(); }
  // Keys and values are judged separately, so a dictionary can have CF keys and plain pointer
  // values. The flags must be set before the first entry, since they decide what gets retained and
  // later released.
  bool cfKeys = false, cfValues = false;
  std::vector<std::pair<const void*, const void*>> entries;  // in insertion order
  // Returns the position of the key or -1. Since set() searches here before adding, a key occurs
  // at most once.
  long find(const void* key) const {
    for (size_t k = 0; k < entries.size(); ++k)
      if (cfKeys ? bool(CFEqual(entries[k].first, key)) : entries[k].first == key) return long(k);
    return -1;
  }
  void clear() {
    for (auto& e : entries) {
      if (cfKeys) CFRelease(e.first);
      if (cfValues) CFRelease(e.second);
    }
    entries.clear();
  }
  // The common path behind Set (add and replace), Add (add only) and Replace (replace only). A
  // call that its flags do not permit leaves the dictionary unchanged.
  void set(const void* key, const void* value, bool add, bool replace) {
    long at = find(key);
    // The value is retained before the old one is released, so storing the same object again
    // cannot destroy it. The paths that store nothing must give this reference back.
    if (cfValues) CFRetain(value);
    if (at >= 0) {
      if (!replace) {
        if (cfValues) CFRelease(value);
        return;
      }
      if (cfValues) CFRelease(entries[size_t(at)].second);
      // Only the value changes: the key object stored first stays, and so does the entry's
      // position.
      entries[size_t(at)].second = value;
    } else if (add) {
      if (cfKeys) CFRetain(key);
      entries.emplace_back(key, value);
    } else if (cfValues) {
      CFRelease(value);
    }
  }
  bool equal(const __CFObject* o) const override {
    auto* d = static_cast<const __CFDictionary*>(o);
    if (d->entries.size() != entries.size()) return false;
    // Insertion order is ignored. With equal counts and unique keys, finding each key of one side
    // in the other with an equal value is enough.
    for (auto& e : entries) {
      long at = d->find(e.first);
      if (at < 0) return false;
      const void* v = d->entries[size_t(at)].second;
      if (cfValues ? !CFEqual(v, e.second) : v != e.second) return false;
    }
    return true;
  }
  CFHashCode hash() const override { return entries.size(); }
  std::string describe() const override {
    std::string s = "{";
    for (auto& e : entries) {
      // The text starts as a single brace, so a length above 1 means that an entry has already
      // been written.
      if (s.size() > 1) s += ", ";
      s += cfKeys && e.first ? OVCFObject(e.first)->describe() : "<ptr>";
      s += " = ";
      s += cfValues && e.second ? OVCFObject(e.second)->describe() : "<ptr>";
    }
    return s + "}";
  }
};

CFTypeID CFDictionaryGetTypeID() { return kOVCFDictionaryTypeID; }

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex, const CFDictionaryKeyCallBacks* kcb,
                                                 const CFDictionaryValueCallBacks* vcb) {
  auto* d = new __CFDictionary();
  d->cfKeys = kcb && kcb->retain == RetainCB;
  d->cfValues = vcb && vcb->retain == RetainCB;
  return d;
}

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef alloc, const void** keys, const void** values, CFIndex n,
                                   const CFDictionaryKeyCallBacks* kcb, const CFDictionaryValueCallBacks* vcb) {
  CFMutableDictionaryRef d = CFDictionaryCreateMutable(alloc, n, kcb, vcb);
  // With duplicate keys the last value wins, in the place of the first: a=1, b=2, a=3 yields a=3,
  // b=2.
  for (CFIndex k = 0; k < n && keys && values; ++k) d->set(keys[k], values[k], true, true);
  return d;
}

CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef, CFIndex, CFDictionaryRef src) {
  if (!src) return nullptr;
  auto* d = new __CFDictionary();
  d->cfKeys = src->cfKeys;
  d->cfValues = src->cfValues;
  // Going through set() gives the copy its own references; the keys and values themselves are
  // shared with the source.
  for (auto& e : src->entries) d->set(e.first, e.second, true, true);
  return d;
}

CFDictionaryRef CFDictionaryCreateCopy(CFAllocatorRef alloc, CFDictionaryRef src) {
  return CFDictionaryCreateMutableCopy(alloc, 0, src);
}

CFIndex CFDictionaryGetCount(CFDictionaryRef d) { return d ? CFIndex(d->entries.size()) : 0; }

// Separates a missing key from one stored with a null value, which CFDictionaryGetValue cannot do.
// The value is not retained for the caller.
Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef d, const void* key, const void** value) {
  long at = d ? d->find(key) : -1;
  if (at < 0) return false;
  if (value) *value = d->entries[size_t(at)].second;
  return true;
}

const void* CFDictionaryGetValue(CFDictionaryRef d, const void* key) {
  const void* v = nullptr;
  CFDictionaryGetValueIfPresent(d, key, &v);
  return v;
}

Boolean CFDictionaryContainsKey(CFDictionaryRef d, const void* key) { return d && d->find(key) >= 0; }

// Each non-null output array must have room for CFDictionaryGetCount entries. Both are filled in
// the same order, so keys[k] belongs to values[k], and no references are handed over.
void CFDictionaryGetKeysAndValues(CFDictionaryRef d, const void** keys, const void** values) {
  for (size_t k = 0; d && k < d->entries.size(); ++k) {
    if (keys) keys[k] = d->entries[k].first;
    if (values) values[k] = d->entries[k].second;
  }
}

void CFDictionarySetValue(CFMutableDictionaryRef d, const void* key, const void* value) {
  if (d) d->set(key, value, true, true);
}
void CFDictionaryAddValue(CFMutableDictionaryRef d, const void* key, const void* value) {
  if (d) d->set(key, value, true, false);
}
void CFDictionaryReplaceValue(CFMutableDictionaryRef d, const void* key, const void* value) {
  if (d) d->set(key, value, false, true);
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef d, const void* key) {
  long at = d ? d->find(key) : -1;
  if (at < 0) return;
  // The pair is copied out so that the entry can be erased first and its references dropped
  // afterwards.
  auto e = d->entries[size_t(at)];
  d->entries.erase(d->entries.begin() + at);
  if (d->cfKeys) CFRelease(e.first);
  if (d->cfValues) CFRelease(e.second);
}

void CFDictionaryRemoveAllValues(CFMutableDictionaryRef d) {
  if (d) d->clear();
}

// ---------------------------------------------------------------- CFData

struct __CFData : __CFObject {
  __CFData() : __CFObject(kOVCFDataTypeID) {}
  std::vector<UInt8> bytes;
  bool equal(const __CFObject* o) const override { return bytes == static_cast<const __CFData*>(o)->bytes; }
  CFHashCode hash() const override { return bytes.size(); }
  std::string describe() const override { return "<CFData " + std::to_string(bytes.size()) + " bytes>"; }
};

CFTypeID CFDataGetTypeID() { return kOVCFDataTypeID; }

CFMutableDataRef CFDataCreateMutable(CFAllocatorRef, CFIndex) { return new __CFData(); }

CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length) {
  // Null bytes are accepted with a length of 0 and give an empty object, so an empty buffer can be
  // passed on as it is.
  if (!bytes && length > 0) return nullptr;
  auto* d = new __CFData();
  if (length > 0) d->bytes.assign(bytes, bytes + length);
  return d;
}

CFMutableDataRef CFDataCreateMutableCopy(CFAllocatorRef, CFIndex, CFDataRef src) {
  auto* d = new __CFData();
  // A null source gives an empty buffer, unlike the array and dictionary copies, which return
  // null.
  if (src) d->bytes = src->bytes;
  return d;
}

CFIndex CFDataGetLength(CFDataRef d) { return d ? CFIndex(d->bytes.size()) : 0; }
// Empty data yields null. The pointer leads into the vector's storage, so appending or changing
// the length can invalidate it.
const UInt8* CFDataGetBytePtr(CFDataRef d) { return d && !d->bytes.empty() ? d->bytes.data() : nullptr; }
UInt8* CFDataGetMutableBytePtr(CFMutableDataRef d) { return d && !d->bytes.empty() ? d->bytes.data() : nullptr; }

void CFDataGetBytes(CFDataRef d, CFRange r, UInt8* buffer) {
  // A range that does not fit copies nothing, not even the part that would: location 8 with length
  // 4 on 10 bytes leaves the buffer as it was.
  if (!d || !buffer || r.location < 0 || r.length < 0 || size_t(r.location + r.length) > d->bytes.size()) return;
  memcpy(buffer, d->bytes.data() + r.location, size_t(r.length));
}

void CFDataAppendBytes(CFMutableDataRef d, const UInt8* bytes, CFIndex length) {
  // The bytes must not come from d's own buffer, since the vector may move its storage while
  // inserting.
  if (d && bytes && length > 0) d->bytes.insert(d->bytes.end(), bytes, bytes + length);
}

void CFDataSetLength(CFMutableDataRef d, CFIndex length) {
  // Growing fills the new bytes with zero and shrinking drops the tail; a negative length is
  // ignored.
  if (d && length >= 0) d->bytes.resize(size_t(length), 0);
}
