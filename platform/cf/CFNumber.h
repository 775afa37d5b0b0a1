// CFNumber and CFBoolean: numbers that remember the type they were made with.
//
// [x] every CFNumberType; CFNumberGetValue converts and reports exactness
// [x] CFNumberGetType, CFNumberIsFloatType, CFNumberCompare
// [x] kCFBooleanTrue, kCFBooleanFalse, CFBooleanGetValue
// Differences from the Mac behaviour:
// - The Mac stores a few types widened (a SInt16 reports kCFNumberSInt16Type
//   here, where the Mac may answer kCFNumberSInt32Type); the type given at
//   creation is always the type reported, so preference files keep it.
#pragma once

#include "platform/cf/CFBase.h"

typedef const struct __CFNumber* CFNumberRef;
typedef const struct __CFBoolean* CFBooleanRef;

typedef CFIndex CFNumberType;
enum : CFIndex {
  kCFNumberSInt8Type = 1,
  kCFNumberSInt16Type = 2,
  kCFNumberSInt32Type = 3,
  kCFNumberSInt64Type = 4,
  kCFNumberFloat32Type = 5,
  kCFNumberFloat64Type = 6,
  kCFNumberCharType = 7,
  kCFNumberShortType = 8,
  kCFNumberIntType = 9,
  kCFNumberLongType = 10,
  kCFNumberLongLongType = 11,
  kCFNumberFloatType = 12,
  kCFNumberDoubleType = 13,
  kCFNumberCFIndexType = 14,
};

CFTypeID CFNumberGetTypeID();
CFNumberRef CFNumberCreate(CFAllocatorRef alloc, CFNumberType type, const void* valuePtr);
CFNumberType CFNumberGetType(CFNumberRef n);
Boolean CFNumberIsFloatType(CFNumberRef n);
// Stores the value converted to type; false when the conversion lost
// information (a fraction dropped, or the value out of range).
Boolean CFNumberGetValue(CFNumberRef n, CFNumberType type, void* valuePtr);
CFComparisonResult CFNumberCompare(CFNumberRef a, CFNumberRef b, void* context);
CFIndex CFNumberGetByteSize(CFNumberRef n);

CFTypeID CFBooleanGetTypeID();
extern const CFBooleanRef kCFBooleanTrue;
extern const CFBooleanRef kCFBooleanFalse;
Boolean CFBooleanGetValue(CFBooleanRef b);
