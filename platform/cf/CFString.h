// CFString: immutable and mutable Unicode text, UTF-8 inside.
//
// [x] CFSTR constants, creation from C strings, UTF-16 characters and bytes
// [x] conversions UTF-8, ASCII, Mac Roman, Windows Latin-1, ISO Latin-1 (iconv)
// [x] CFStringCreateWithFormat with %@ and the printf conversions
// [x] length and characters in UTF-16 units, compare (case-insensitive too),
//     find, prefix/suffix, substring, integer and double values
// [x] mutable strings: append, append C string, append format, replace all
// Differences from the Mac behaviour:
// - Lengths and indices count UTF-16 code units, as on the Mac; each call
//   that needs them converts once and caches the result.
// - Positional format arguments (%1$@) are not supported.
// - Conversion to an 8-bit encoding fails (returns false or NULL) when a
//   character cannot be represented; no lossy byte is ever substituted.
#pragma once

#include <cstdarg>
#include <string>

#include "platform/cf/CFBase.h"

typedef UInt32 CFStringEncoding;
enum : CFStringEncoding {
  kCFStringEncodingMacRoman = 0,
  kCFStringEncodingWindowsLatin1 = 0x0500,
  kCFStringEncodingISOLatin1 = 0x0201,
  kCFStringEncodingASCII = 0x0600,
  kCFStringEncodingUTF8 = 0x08000100,
  kCFStringEncodingUnicode = 0x0100,
  kCFStringEncodingUTF16 = 0x0100,
  kCFStringEncodingInvalidId = 0xffffffffU,
};

typedef CFOptionFlags CFStringCompareFlags;
enum : CFOptionFlags {
  kCFCompareCaseInsensitive = 1,
  kCFCompareBackwards = 4,
  kCFCompareAnchored = 8,
  kCFCompareNonliteral = 16,
  kCFCompareNumerically = 64,
};

CFStringRef __OVConstantString(const char* utf8);
#define CFSTR(s) __OVConstantString("" s "")

CFTypeID CFStringGetTypeID();
CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr, CFStringEncoding enc);
CFStringRef CFStringCreateWithBytes(CFAllocatorRef alloc, const UInt8* bytes, CFIndex numBytes,
                                    CFStringEncoding enc, Boolean isExternalRepresentation);
CFStringRef CFStringCreateWithCharacters(CFAllocatorRef alloc, const UniChar* chars, CFIndex numChars);
CFStringRef CFStringCreateWithPascalString(CFAllocatorRef alloc, ConstStringPtr pStr, CFStringEncoding enc);
CFStringRef CFStringCreateCopy(CFAllocatorRef alloc, CFStringRef s);
CFStringRef CFStringCreateWithSubstring(CFAllocatorRef alloc, CFStringRef s, CFRange range);
CFStringRef CFStringCreateWithFormat(CFAllocatorRef alloc, CFTypeRef formatOptions, CFStringRef format, ...);
CFStringRef CFStringCreateWithFormatAndArguments(CFAllocatorRef alloc, CFTypeRef formatOptions,
                                                 CFStringRef format, va_list args);

CFIndex CFStringGetLength(CFStringRef s);
UniChar CFStringGetCharacterAtIndex(CFStringRef s, CFIndex idx);
void CFStringGetCharacters(CFStringRef s, CFRange range, UniChar* buffer);
// Copies the text, zero-terminated, into buffer; false when it does not fit
// or cannot be represented in the encoding.
Boolean CFStringGetCString(CFStringRef s, char* buffer, CFIndex bufferSize, CFStringEncoding enc);
Boolean CFStringGetPascalString(CFStringRef s, StringPtr buffer, CFIndex bufferSize, CFStringEncoding enc);
// The inner zero-terminated text when the encoding is UTF-8 (or ASCII and the
// text is pure ASCII); NULL otherwise. Valid while the string is unchanged.
const char* CFStringGetCStringPtr(CFStringRef s, CFStringEncoding enc);
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding enc);
// Bytes of the text in the encoding; returns the number of characters converted.
CFIndex CFStringGetBytes(CFStringRef s, CFRange range, CFStringEncoding enc, UInt8 lossByte,
                         Boolean isExternal, UInt8* buffer, CFIndex maxBufLen, CFIndex* usedBufLen);

CFComparisonResult CFStringCompare(CFStringRef a, CFStringRef b, CFStringCompareFlags options);
CFRange CFStringFind(CFStringRef s, CFStringRef toFind, CFStringCompareFlags options);
Boolean CFStringHasPrefix(CFStringRef s, CFStringRef prefix);
Boolean CFStringHasSuffix(CFStringRef s, CFStringRef suffix);
SInt32 CFStringGetIntValue(CFStringRef s);
double CFStringGetDoubleValue(CFStringRef s);

CFMutableStringRef CFStringCreateMutable(CFAllocatorRef alloc, CFIndex maxLength);
CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef alloc, CFIndex maxLength, CFStringRef s);
void CFStringAppend(CFMutableStringRef s, CFStringRef appended);
void CFStringAppendCString(CFMutableStringRef s, const char* cStr, CFStringEncoding enc);
void CFStringAppendCharacters(CFMutableStringRef s, const UniChar* chars, CFIndex numChars);
void CFStringAppendFormat(CFMutableStringRef s, CFTypeRef formatOptions, CFStringRef format, ...);
void CFStringReplaceAll(CFMutableStringRef s, CFStringRef replacement);
void CFStringDelete(CFMutableStringRef s, CFRange range);
void CFStringInsert(CFMutableStringRef s, CFIndex idx, CFStringRef inserted);

// Text conversion helpers used by other stand-ins (menus, controls, files).
// Each returns false when the text cannot be converted.
bool OVConvertToUTF8(const char* bytes, size_t length, CFStringEncoding enc, std::string* out);
bool OVConvertFromUTF8(const std::string& utf8, CFStringEncoding enc, std::string* out);
