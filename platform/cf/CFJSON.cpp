// Property lists to and from JSON, plain (Info.json) and typed (preferences).
#include "platform/cf/CFJSON.h"

#include <cstdio>

#include "platform/cf/CFArray.h"
#include "platform/cf/CFData.h"
#include "platform/cf/CFDictionary.h"
#include "platform/cf/CFInternal.h"
#include "platform/cf/CFNumber.h"
#include "platform/cf/CFString.h"

using nlohmann::json;

// Builds the object tree recursively; the caller owns the result. JSON null has no counterpart
// here and gives null.
CFTypeRef OVCFCreateFromPlainJSON(const json& j) {
  switch (j.type()) {
    case json::value_t::string: return OVCFStringCreate(j.get<std::string>());
    // The singletons are retained so that callers can release the result like a newly created
    // object.
    case json::value_t::boolean: return CFRetain(j.get<bool>() ? kCFBooleanTrue : kCFBooleanFalse);
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: {
      SInt64 v = j.get<SInt64>();
      return CFNumberCreate(nullptr, kCFNumberSInt64Type, &v);
    }
    case json::value_t::number_float: {
      double v = j.get<double>();
      return CFNumberCreate(nullptr, kCFNumberFloat64Type, &v);
    }
    case json::value_t::array: {
      CFMutableArrayRef a = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
      for (const auto& e : j) {
        CFTypeRef v = OVCFCreateFromPlainJSON(e);
        // The array takes its own reference, and the release below gives up the one from creation,
        // leaving the array as owner. Null items are skipped and later ones move up: [1, null, 2]
        // gives two elements.
        if (v) CFArrayAppendValue(a, v);
        CFRelease(v);
      }
      return a;
    }
    case json::value_t::object: {
      CFMutableDictionaryRef d =
          CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
      for (auto it = j.begin(); it != j.end(); ++it) {
        CFStringRef k = OVCFStringCreate(it.key());
        CFTypeRef v = OVCFCreateFromPlainJSON(it.value());
        // A member whose value is null is left out, so its key will be absent.
        if (v) CFDictionarySetValue(d, k, v);
        CFRelease(k);
        CFRelease(v);
      }
      return d;
    }
    default: return nullptr;
  }
}

struct NumberTag {
  const char* name;
  CFNumberType type;
};
// Used for reading. NumberTagFor is the reverse mapping, and both must agree on the names, or
// written numbers will not load again.
static const NumberTag kNumberTags[] = {
    {"sint8", kCFNumberSInt8Type},     {"sint16", kCFNumberSInt16Type},   {"sint32", kCFNumberSInt32Type},
    {"sint64", kCFNumberSInt64Type},   {"float32", kCFNumberFloat32Type}, {"float64", kCFNumberFloat64Type},
};

// Aliases share the tag of their fixed-width type, so a number created as kCFNumberIntType reads
// back as kCFNumberSInt32Type. Integer types without a case of their own, such as CFIndex, are
// written as sint64.
static const char* NumberTagFor(CFNumberType t) {
  switch (t) {
    case kCFNumberSInt8Type: case kCFNumberCharType: return "sint8";
    case kCFNumberSInt16Type: case kCFNumberShortType: return "sint16";
    case kCFNumberSInt32Type: case kCFNumberIntType: return "sint32";
    case kCFNumberFloat32Type: case kCFNumberFloatType: return "float32";
    case kCFNumberFloat64Type: case kCFNumberDoubleType: return "float64";
    default: return "sint64";
  }
}

// Two lowercase digits per byte, high half first: 175 becomes "af". With n at 0, p is not read and
// may be null, as it is for empty data.
static std::string Hex(const UInt8* p, CFIndex n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (CFIndex k = 0; k < n; ++k) {
    s.push_back(digits[p[k] >> 4]);
    s.push_back(digits[p[k] & 15]);
  }
  return s;
}

// Accepts just what Hex writes: an even number of digits, lowercase only. On failure, out may
// already hold the bytes decoded so far.
static bool Unhex(const std::string& s, std::vector<UInt8>* out) {
  if (s.size() % 2) return false;
  auto nibble = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
  for (size_t k = 0; k < s.size(); k += 2) {
    int hi = nibble(s[k]), lo = nibble(s[k + 1]);
    if (hi < 0 || lo < 0) return false;
    // For "af" this is 10 * 16 + 15 = 175.
    out->push_back(UInt8(hi * 16 + lo));
  }
  return true;
}

CFTypeRef OVCFCreateFromTypedJSON(const json& j) {
  // A typed value is an object with exactly one member, whose name is the type, as in {"sint32":
  // 5}.
  if (!j.is_object() || j.size() != 1) return nullptr;
  const std::string& tag = j.begin().key();
  const json& v = j.begin().value();
  if (tag == "string" && v.is_string()) return OVCFStringCreate(v.get<std::string>());
  if (tag == "bool" && v.is_boolean()) return CFRetain(v.get<bool>() ? kCFBooleanTrue : kCFBooleanFalse);
  for (const NumberTag& t : kNumberTags) {
    // is_number accepts integers too, so {"float64": 2} is valid and gives 2.0.
    if (tag != t.name || !v.is_number()) continue;
    if (t.type == kCFNumberFloat32Type) {
      float f = v.get<float>();
      return CFNumberCreate(nullptr, t.type, &f);
    }
    if (t.type == kCFNumberFloat64Type) {
      double d = v.get<double>();
      return CFNumberCreate(nullptr, t.type, &d);
    }
    // An integer tag rejects a value written with a fraction, such as 3.5, instead of rounding it.
    if (!v.is_number_integer()) return nullptr;
    SInt64 i = v.get<SInt64>();
    // CFNumberCreate reads only as many bytes as the type has, so it needs a variable of that very
    // width. Passing &i for a narrow type would make the result depend on byte order.
    SInt8 i8 = SInt8(i);
    SInt16 i16 = SInt16(i);
    SInt32 i32 = SInt32(i);
    const void* p = t.type == kCFNumberSInt8Type ? (const void*)&i8 : t.type == kCFNumberSInt16Type ? (const void*)&i16
                    : t.type == kCFNumberSInt32Type ? (const void*)&i32 : (const void*)&i;
    return CFNumberCreate(nullptr, t.type, p);
  }
  if (tag == "data" && v.is_string()) {
    std::vector<UInt8> bytes;
    if (!Unhex(v.get<std::string>(), &bytes)) return nullptr;
    // For an empty string the vector may hand over a null pointer, which CFDataCreate accepts
    // because the length is 0.
    return CFDataCreate(nullptr, bytes.data(), CFIndex(bytes.size()));
  }
  if (tag == "array" && v.is_array()) {
    CFMutableArrayRef a = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    for (const auto& e : v) {
      CFTypeRef item = OVCFCreateFromTypedJSON(e);
      // An item that cannot be read is dropped and the rest is kept, whereas writing fails as a
      // whole.
      if (item) CFArrayAppendValue(a, item);
      CFRelease(item);
    }
    return a;
  }
  if (tag == "dict" && v.is_object()) {
    CFMutableDictionaryRef d =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    for (auto it = v.begin(); it != v.end(); ++it) {
      CFTypeRef item = OVCFCreateFromTypedJSON(it.value());
      CFStringRef k = OVCFStringCreate(it.key());
      if (item) CFDictionarySetValue(d, k, item);
      CFRelease(k);
      CFRelease(item);
    }
    return d;
  }
  // Reached for unknown tags and also for known ones with the wrong kind of value, such as
  // {"bool": 1}.
  return nullptr;
}

// Writes the form that OVCFCreateFromTypedJSON reads, recursing into containers. It assigns *out
// only once the whole value has been converted, so a false result leaves it unchanged.
bool OVCFToTypedJSON(CFTypeRef cf, json* out) {
  if (!cf) return false;
  CFTypeID t = CFGetTypeID(cf);
  if (t == kOVCFStringTypeID) {
    *out = json{{"string", OVCFStringUTF8(static_cast<CFStringRef>(cf))}};
  } else if (t == kOVCFBooleanTypeID) {
    *out = json{{"bool", bool(CFBooleanGetValue(static_cast<CFBooleanRef>(cf)))}};
  } else if (t == kOVCFNumberTypeID) {
    auto n = static_cast<CFNumberRef>(cf);
    // The tag comes from the creation type, so a number keeps its width across a save. The value
    // itself is fetched in the widest type of its kind, which loses nothing.
    const char* tag = NumberTagFor(CFNumberGetType(n));
    if (CFNumberIsFloatType(n)) {
      double d;
      CFNumberGetValue(n, kCFNumberFloat64Type, &d);
      *out = json{{tag, d}};
    } else {
      SInt64 i;
      CFNumberGetValue(n, kCFNumberSInt64Type, &i);
      *out = json{{tag, i}};
    }
  } else if (t == kOVCFDataTypeID) {
    auto d = static_cast<CFDataRef>(cf);
    *out = json{{"data", Hex(CFDataGetBytePtr(d), CFDataGetLength(d))}};
  } else if (t == kOVCFArrayTypeID) {
    json items = json::array();
    auto a = static_cast<CFArrayRef>(cf);
    for (CFIndex k = 0; k < CFArrayGetCount(a); ++k) {
      json item;
      // One element that cannot be represented, including a null one, fails the entire array.
      if (!OVCFToTypedJSON(CFArrayGetValueAtIndex(a, k), &item)) return false;
      items.push_back(item);
    }
    *out = json{{"array", items}};
  } else if (t == kOVCFDictionaryTypeID) {
    auto d = static_cast<CFDictionaryRef>(cf);
    CFIndex n = CFDictionaryGetCount(d);
    std::vector<const void*> keys(static_cast<size_t>(n)), values(static_cast<size_t>(n));
    CFDictionaryGetKeysAndValues(d, keys.data(), values.data());
    json items = json::object();
    for (CFIndex k = 0; k < n; ++k) {
      json item;
      // JSON member names must be text, so a key that is not a string fails the dictionary. This
      // test comes first because the cast below relies on it.
      if (CFGetTypeID(keys[size_t(k)]) != kOVCFStringTypeID || !OVCFToTypedJSON(values[size_t(k)], &item))
        return false;
      // The JSON object sorts its members by name, so the dictionary's insertion order is not
      // preserved.
      items[OVCFStringUTF8(static_cast<CFStringRef>(keys[size_t(k)]))] = item;
    }
    *out = json{{"dict", items}};
  } else {
    return false;
  }
  return true;
}
