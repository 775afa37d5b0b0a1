// Reference-counted CoreFoundation objects: the base calls shared by all types.
//
// [x] CFRetain, CFRelease, CFGetRetainCount, CFGetTypeID, CFEqual, CFHash
// [x] CFCopyDescription (strings, numbers, booleans; others name their type)
// [x] type ids of CFString, CFNumber, CFBoolean, CFArray, CFDictionary, CFData, CFURL, CFBundle
// [ ] allocators other than the default (every allocator argument is ignored)
// Differences from the Mac behaviour:
// - CFRelease(NULL) is accepted and does nothing (the Mac crashes).
// - Retain counts are atomic, so objects may be shared between threads, but
//   mutable objects are not locked; one thread at a time may change them.
#pragma once

#include "platform/system/MacTypes.h"

typedef const void* CFTypeRef;
typedef long CFIndex;
typedef unsigned long CFTypeID;
typedef unsigned long CFHashCode;
typedef unsigned long CFOptionFlags;
typedef const struct __CFAllocator* CFAllocatorRef;
typedef const struct __CFString* CFStringRef;
typedef struct __CFString* CFMutableStringRef;

#define kCFAllocatorDefault ((CFAllocatorRef) nullptr)
#define kCFAllocatorNull ((CFAllocatorRef) nullptr)

struct CFRange {
  CFIndex location;
  CFIndex length;
};
inline CFRange CFRangeMake(CFIndex loc, CFIndex len) { return CFRange{loc, len}; }

enum : CFIndex { kCFNotFound = -1 };

typedef CFIndex CFComparisonResult;
enum : CFIndex { kCFCompareLessThan = -1, kCFCompareEqualTo = 0, kCFCompareGreaterThan = 1 };

enum : CFTypeID {
  kOVCFStringTypeID = 7,
  kOVCFNumberTypeID = 22,
  kOVCFBooleanTypeID = 21,
  kOVCFArrayTypeID = 19,
  kOVCFDictionaryTypeID = 18,
  kOVCFDataTypeID = 20,
  kOVCFURLTypeID = 29,
  kOVCFBundleTypeID = 31,
};

CFTypeRef CFRetain(CFTypeRef cf);
void CFRelease(CFTypeRef cf);
CFIndex CFGetRetainCount(CFTypeRef cf);
CFTypeID CFGetTypeID(CFTypeRef cf);
Boolean CFEqual(CFTypeRef a, CFTypeRef b);
CFHashCode CFHash(CFTypeRef cf);
// A new string describing the object (the caller releases it).
CFStringRef CFCopyDescription(CFTypeRef cf);
