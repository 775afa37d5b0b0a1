// Object records behind the CoreFoundation references. Private to platform/.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/cf/CFBase.h"

struct __CFObject {
  explicit __CFObject(CFTypeID t) : typeID(t) {}
  virtual ~__CFObject() = default;
  virtual bool equal(const __CFObject* other) const { return this == other; }
  virtual CFHashCode hash() const { return CFHashCode(reinterpret_cast<uintptr_t>(this)); }
  virtual std::string describe() const;
  CFTypeID typeID;           // one of the kOVCF...TypeID values
  std::atomic<long> rc{1};   // retain count; immortal objects never reach 0
  bool immortal = false;     // CFSTR constants and the boolean singletons
};

struct __CFString : __CFObject {
  __CFString() : __CFObject(kOVCFStringTypeID) {}
  explicit __CFString(std::string s) : __CFObject(kOVCFStringTypeID), utf8(std::move(s)) {}
  bool equal(const __CFObject* o) const override;
  CFHashCode hash() const override;
  std::string describe() const override { return utf8; }
  const std::u16string& utf16() const;  // cached; rebuilt after a change
  void changed() { utf16Valid = false; }
  std::string utf8;  // the text, always valid UTF-8
  mutable std::u16string utf16Cache;
  mutable bool utf16Valid = false;
  bool isMutable = false;
};

const __CFObject* OVCFObject(CFTypeRef cf);
std::string OVUTF16ToUTF8(const std::u16string& s);
std::u16string OVUTF8ToUTF16(const std::string& s);
bool OVIsValidUTF8(const std::string& s);
// A new string object holding the UTF-8 text (retain count 1).
CFStringRef OVCFStringCreate(std::string utf8);
const std::string& OVCFStringUTF8(CFStringRef s);
