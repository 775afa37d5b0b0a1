// CFString over UTF-8 text, with iconv for the 8-bit Mac and Windows encodings.
#include "platform/cf/CFString.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/cf/CFInternal.h"

// ---------------------------------------------------------------- UTF helpers

bool OVIsValidUTF8(const std::string& s) {
  // Walks from lead byte to lead byte. The high bits of each lead byte tell how many continuation
  // bytes must follow, and any other lead pattern is refused.
  size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = s[i];
    int extra;
    if (c < 0x80) extra = 0;
    else if ((c >> 5) == 6) extra = 1;
    else if ((c >> 4) == 14) extra = 2;
    else if ((c >> 3) == 30) extra = 3;
    else return false;
    // i + extra is the index of the sequence's last byte, so it must lie inside the text. A lone
    // 0xC3 gives 0 + 1 >= 1 and fails.
    if (i + extra >= n) return false;
    for (int k = 1; k <= extra; ++k)
      if ((UInt8(s[i + k]) & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

// Does no checking of its own: any lead byte that is not a one-, two- or three-byte form is taken
// as four bytes long. Callers should pass valid UTF-8.
std::u16string OVUTF8ToUTF16(const std::string& s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0, n = s.size();
  while (i < n) {
    UInt32 c = UInt8(s[i]);
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : 3;
    // Strips the length marker from the lead byte, leaving 7, 5, 4 or 3 bits of the character;
    // each continuation byte then adds six more.
    c = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    // The bound on i + k keeps a sequence cut off at the end from reading past the text.
    for (int k = 1; k <= extra && i + k < n; ++k) c = (c << 6) | (UInt8(s[i + k]) & 0x3F);
    i += extra + 1;
    // Characters above 0xFFFF need a surrogate pair. For U+1F600 the remainder is 0xF600, whose
    // upper part 0x3D gives 0xD83D and whose lower ten bits 0x200 give 0xDE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(char16_t(0xD800 + (c >> 10)));
      out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(char16_t(c));
    }
  }
  return out;
}

std::string OVUTF16ToUTF8(const std::u16string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    UInt32 c = s[i];
    // A high surrogate counts only together with the low one right after it. 0xD83D 0xDE00 becomes
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the extra increment skips the second half.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;  // a lone surrogate cannot be written as UTF-8
    }
    // The size of the code point picks one to four bytes. U+00E9 takes two: 0xC0 | 3 = 0xC3, then
    // 0x80 | 0x29 = 0xA9.
    if (c < 0x80) {
      out.push_back(char(c));
    } else if (c < 0x800) {
      out.push_back(char(0xC0 | (c >> 6)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(char(0xE0 | (c >> 12)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (c >> 18)));
      out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Gives the name that iconv_open expects. A null result means the encoding is not handled through
// iconv, and the converters then report failure.
static const char* IconvName(CFStringEncoding enc) {
  switch (enc) {
    case kCFStringEncodingMacRoman: return "MACINTOSH";
    case kCFStringEncodingWindowsLatin1: return "CP1252";
    case kCFStringEncodingISOLatin1: return "ISO-8859-1";
    default: return nullptr;
  }
}

// Converts in a single call and assigns out only on success, so a caller's string is untouched
// after a failure.
static bool Iconv(const char* from, const char* to, const char* bytes, size_t length, std::string* out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == (iconv_t)-1) return false;
  // Four output bytes per input byte are enough in both directions: an 8-bit character needs at
  // most three in UTF-8, and the way back never grows. The extra four keep the buffer from being
  // empty.
  std::string result(length * 4 + 4, '\0');
  char* in = const_cast<char*>(bytes);
  size_t inLeft = length;
  char* dst = &result[0];
  size_t outLeft = result.size();
  size_t r = iconv(cd, &in, &inLeft, &dst, &outLeft);
  iconv_close(cd);
  // iconv returns -1 for input it cannot convert. Leftover input is refused as well, so a partial
  // result is not passed on.
  if (r == size_t(-1) || inLeft != 0) return false;
  // outLeft counts the unused bytes: 3 input bytes give a buffer of 16, and if 11 are left the
  // text is 5 bytes long.
  result.resize(result.size() - outLeft);
  *out = std::move(result);
  return true;
}

// UTF-8 and ASCII are only checked and copied; the 8-bit encodings go through iconv. UTF-16 is not
// handled here, so callers such as CFStringCreateWithBytes must deal with it first.
bool OVConvertToUTF8(const char* bytes, size_t length, CFStringEncoding enc, std::string* out) {
  if (enc == kCFStringEncodingUTF8) {
    std::string s(bytes, length);
    if (!OVIsValidUTF8(s)) return false;
    *out = std::move(s);
    return true;
  }
  if (enc == kCFStringEncodingASCII) {
    for (size_t i = 0; i < length; ++i)
      if (UInt8(bytes[i]) >= 0x80) return false;
    out->assign(bytes, length);
    return true;
  }
  const char* name = IconvName(enc);
  return name && Iconv(name, "UTF-8", bytes, length, out);
}

bool OVConvertFromUTF8(const std::string& utf8, CFStringEncoding enc, std::string* out) {
  if (enc == kCFStringEncodingUTF8) {
    *out = utf8;
    return true;
  }
  // ASCII text has the same bytes in UTF-8, so testing for bytes of 0x80 and above is the whole
  // conversion.
  if (enc == kCFStringEncodingASCII) {
    for (char c : utf8)
      if (UInt8(c) >= 0x80) return false;
    *out = utf8;
    return true;
  }
  const char* name = IconvName(enc);
  return name && Iconv("UTF-8", name, utf8.data(), utf8.size(), out);
}

// ---------------------------------------------------------------- objects

bool __CFString::equal(const __CFObject* o) const {
  // The cast is unchecked, so o must already be known to be a string.
  return utf8 == static_cast<const __CFString*>(o)->utf8;
}

// Hashes the same bytes that equal compares, so equal strings hash alike.
CFHashCode __CFString::hash() const { return std::hash<std::string>()(utf8); }

const std::u16string& __CFString::utf16() const {
  // Converts on first use and keeps the result. Code that edits utf8 must call changed()
  // afterwards, as the mutators below do, or lengths and indices would come from the old text.
  if (!utf16Valid) {
    utf16Cache = OVUTF8ToUTF16(utf8);
    utf16Valid = true;
  }
  return utf16Cache;
}

CFStringRef OVCFStringCreate(std::string utf8) { return new __CFString(std::move(utf8)); }

// The reference points into the string object and must not outlive it. A null string gives a
// shared empty one, so callers need no check of their own.
const std::string& OVCFStringUTF8(CFStringRef s) {
  static const std::string empty;
  return s ? s->utf8 : empty;
}

CFStringRef __OVConstantString(const char* utf8) {
  // Never destroyed: constant strings live as long as the process.
  static std::mutex* lock = new std::mutex();
  static auto* table = new std::unordered_map<std::string, __CFString*>();
  // The lock covers both the search and the insertion, so two threads asking for the same text get
  // one object.
  std::lock_guard<std::mutex> guard(*lock);
  auto it = table->find(utf8);
  // Equal text yields the same pointer each time, however many places use the constant.
  if (it != table->end()) return it->second;
  auto* s = new __CFString(utf8);
  s->immortal = true;
  table->emplace(utf8, s);
  return s;
}

CFTypeID CFStringGetTypeID() { return kOVCFStringTypeID; }

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex numBytes, CFStringEncoding enc,
                                    Boolean) {
  if (!bytes && numBytes > 0) return nullptr;
  std::string utf8;
  if (enc == kCFStringEncodingUnicode) {
    // Takes the bytes as 16-bit units in the machine's own order. The count is halved, so an odd
    // last byte is ignored.
    std::u16string u(reinterpret_cast<const char16_t*>(bytes), size_t(numBytes) / 2);
    return OVCFStringCreate(OVUTF16ToUTF8(u));
  }
  if (!OVConvertToUTF8(reinterpret_cast<const char*>(bytes), size_t(numBytes), enc, &utf8)) return nullptr;
  return OVCFStringCreate(std::move(utf8));
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr, CFStringEncoding enc) {
  if (!cStr) return nullptr;
  return CFStringCreateWithBytes(alloc, reinterpret_cast<const UInt8*>(cStr), CFIndex(strlen(cStr)), enc, false);
}

CFStringRef CFStringCreateWithPascalString(CFAllocatorRef alloc, ConstStringPtr p, CFStringEncoding enc) {
  if (!p) return nullptr;
  // The first byte is the length, from 0 to 255, and the text starts right after it with no
  // terminator.
  return CFStringCreateWithBytes(alloc, p + 1, p[0], enc, false);
}

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar* chars, CFIndex n) {
  if (!chars && n > 0) return nullptr;
  return OVCFStringCreate(OVUTF16ToUTF8(std::u16string(reinterpret_cast<const char16_t*>(chars), size_t(n))));
}

CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef s) {
  if (!s) return nullptr;
  // Makes a new object each time, so later edits to a mutable source do not reach the copy.
  return OVCFStringCreate(s->utf8);
}

// A character above U+FFFF counts as two: U+1F600 takes four bytes in utf8 and has length 2.
CFIndex CFStringGetLength(CFStringRef s) { return s ? CFIndex(s->utf16().size()) : 0; }

UniChar CFStringGetCharacterAtIndex(CFStringRef s, CFIndex idx) {
  // An index outside the text returns 0, which cannot be told apart from a stored zero character.
  if (!s || idx < 0 || size_t(idx) >= s->utf16().size()) return 0;
  return s->utf16()[size_t(idx)];
}

// Refuses a range that does not fit rather than shortening it; the outputs are set only on
// success. An empty range at the very end is valid, so location may equal the length.
static bool ClampRange(CFStringRef s, CFRange r, size_t* start, size_t* count) {
  if (!s || r.location < 0 || r.length < 0) return false;
  size_t n = s->utf16().size();
  if (size_t(r.location) > n || size_t(r.location + r.length) > n) return false;
  *start = size_t(r.location);
  *count = size_t(r.length);
  return true;
}

void CFStringGetCharacters(CFStringRef s, CFRange range, UniChar* buffer) {
  size_t start, count;
  if (!buffer || !ClampRange(s, range, &start, &count)) return;
  // The buffer must hold range.length units; no terminator is added.
  std::copy_n(s->utf16().begin() + long(start), count, buffer);
}

CFStringRef CFStringCreateWithSubstring(CFAllocatorRef, CFStringRef s, CFRange range) {
  size_t start, count;
  if (!ClampRange(s, range, &start, &count)) return nullptr;
  // Positions are UTF-16 units, so a range that splits a surrogate pair leaves a lone half, which
  // becomes U+FFFD.
  return OVCFStringCreate(OVUTF16ToUTF8(s->utf16().substr(start, count)));
}

Boolean CFStringGetCString(CFStringRef s, char* buffer, CFIndex bufferSize, CFStringEncoding enc) {
  if (!s || !buffer || bufferSize <= 0) return false;
  std::string bytes;
  // The extra one is for the terminator: five bytes of text need a buffer of six. The size is
  // checked before copying, so a failure leaves the buffer unchanged.
  if (!OVConvertFromUTF8(s->utf8, enc, &bytes) || CFIndex(bytes.size()) + 1 > bufferSize) return false;
  memcpy(buffer, bytes.data(), bytes.size());
  buffer[bytes.size()] = '\0';
  return true;
}

Boolean CFStringGetPascalString(CFStringRef s, StringPtr buffer, CFIndex bufferSize, CFStringEncoding enc) {
  if (!s || !buffer || bufferSize <= 0) return false;
  std::string bytes;
  // The length must fit in one byte, hence the limit of 255. Here the extra byte of room holds
  // that length, not a terminator.
  if (!OVConvertFromUTF8(s->utf8, enc, &bytes) || bytes.size() > 255 || CFIndex(bytes.size()) + 1 > bufferSize)
    return false;
  buffer[0] = UInt8(bytes.size());
  memcpy(buffer + 1, bytes.data(), bytes.size());
  return true;
}

const char* CFStringGetCStringPtr(CFStringRef s, CFStringEncoding enc) {
  if (!s) return nullptr;
  // No copy is made: the pointer leads into the string object and needs no freeing.
  if (enc == kCFStringEncodingUTF8) return s->utf8.c_str();
  if (enc == kCFStringEncodingASCII) {
    for (char c : s->utf8)
      if (UInt8(c) >= 0x80) return nullptr;
    return s->utf8.c_str();
  }
  return nullptr;
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding enc) {
  // The worst case is three bytes for each unit. A surrogate pair takes four bytes for two units,
  // which is still below six. Room for a terminator is not included.
  if (enc == kCFStringEncodingUTF8) return length * 3;
  if (enc == kCFStringEncodingUnicode) return length * 2;
  return length;
}

CFIndex CFStringGetBytes(CFStringRef s, CFRange range, CFStringEncoding enc, UInt8, Boolean, UInt8* buffer,
                         CFIndex maxBufLen, CFIndex* usedBufLen) {
  size_t start, count;
  // Cleared first so that every failing return leaves a count of zero.
  if (usedBufLen) *usedBufLen = 0;
  if (!ClampRange(s, range, &start, &count)) return 0;
  std::string utf8 = OVUTF16ToUTF8(s->utf16().substr(start, count)), bytes;
  if (enc == kCFStringEncodingUnicode) {
    std::u16string u = s->utf16().substr(start, count);
    bytes.assign(reinterpret_cast<const char*>(u.data()), u.size() * 2);
  } else if (!OVConvertFromUTF8(utf8, enc, &bytes)) {
    return 0;
  }
  // A null buffer asks only for the size, which comes back through usedBufLen. With a buffer it is
  // all or nothing: text that does not fit copies no bytes.
  if (buffer) {
    if (CFIndex(bytes.size()) > maxBufLen) return 0;
    memcpy(buffer, bytes.data(), bytes.size());
  }
  if (usedBufLen) *usedBufLen = CFIndex(bytes.size());
  // Counts UTF-16 units of the source, not bytes written; those are in usedBufLen.
  return CFIndex(count);
}

// ---------------------------------------------------------------- comparing

static std::u16string Folded(const std::u16string& s) {
  std::u16string out(s);
  // Each unit is replaced by exactly one unit, so a position found in folded text is also valid in
  // the original. CFStringFind depends on this.
  for (auto& c : out) {
    // Capital and small letters lie 32 apart in both ranges. 0xD7 is left out because it is the
    // multiplication sign, which has no small form.
    if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    else if (c >= 0xC0 && c <= 0xDE && c != 0xD7) c = char16_t(c + 32);  // Latin-1 capitals
  }
  return out;
}

CFComparisonResult CFStringCompare(CFStringRef a, CFStringRef b, CFStringCompareFlags options) {
  // A null string compares as an empty one, so two nulls are equal.
  std::u16string x = a ? a->utf16() : std::u16string(), y = b ? b->utf16() : std::u16string();
  if (options & kCFCompareCaseInsensitive) {
    x = Folded(x);
    y = Folded(y);
  }
  // Order follows the numeric value of the UTF-16 units, not the alphabet of a language.
  int c = x.compare(y);
  return c < 0 ? kCFCompareLessThan : c > 0 ? kCFCompareGreaterThan : kCFCompareEqualTo;
}

CFRange CFStringFind(CFStringRef s, CFStringRef toFind, CFStringCompareFlags options) {
  // An empty search text is reported as not found, although the library search would match it at
  // once.
  if (!s || !toFind || toFind->utf16().empty()) return CFRangeMake(kCFNotFound, 0);
  std::u16string hay = s->utf16(), needle = toFind->utf16();
  if (options & kCFCompareCaseInsensitive) {
    hay = Folded(hay);
    needle = Folded(needle);
  }
  size_t pos = (options & kCFCompareBackwards) ? hay.rfind(needle) : hay.find(needle);
  if (pos == std::u16string::npos) return CFRangeMake(kCFNotFound, 0);
  // Checking the first match is enough: if the text starts with the needle, find returns 0.
  if ((options & kCFCompareAnchored) && !(options & kCFCompareBackwards) && pos != 0)
    return CFRangeMake(kCFNotFound, 0);
  // Backwards, the anchor is the end of the text. Looking for "ab" in "abcab" gives position 3,
  // and 3 + 2 equals the length 5, so it matches.
  if ((options & kCFCompareAnchored) && (options & kCFCompareBackwards) && pos + needle.size() != hay.size())
    return CFRangeMake(kCFNotFound, 0);
  return CFRangeMake(CFIndex(pos), CFIndex(needle.size()));
}

Boolean CFStringHasPrefix(CFStringRef s, CFStringRef prefix) {
  // Comparing UTF-8 bytes gives the same answer as comparing characters. When s is shorter than
  // the prefix, compare sees only what is there and the result is not zero.
  return s && prefix && s->utf8.compare(0, prefix->utf8.size(), prefix->utf8) == 0;
}

Boolean CFStringHasSuffix(CFStringRef s, CFStringRef suffix) {
  // The size test must come first, because the subtraction below is unsigned and would wrap for a
  // longer suffix.
  return s && suffix && s->utf8.size() >= suffix->utf8.size() &&
         s->utf8.compare(s->utf8.size() - suffix->utf8.size(), suffix->utf8.size(), suffix->utf8) == 0;
}

// Reads a leading decimal number and ignores what follows: "12px" gives 12, and text without a
// leading number gives 0.
SInt32 CFStringGetIntValue(CFStringRef s) { return s ? SInt32(strtol(s->utf8.c_str(), nullptr, 10)) : 0; }

double CFStringGetDoubleValue(CFStringRef s) { return s ? strtod(s->utf8.c_str(), nullptr) : 0.0; }

// ---------------------------------------------------------------- formatting

// Formats one printf-style argument or a %@ object; walks the format once.
static std::string FormatText(const std::string& fmt, va_list args) {
  std::string out;
  size_t i = 0;
  char buf[512];
  while (i < fmt.size()) {
    char c = fmt[i];
    if (c != '%') {
      out.push_back(c);
      ++i;
      continue;
    }
    // start keeps the position of the percent sign, so that the whole specification can be cut out
    // and handed to snprintf unchanged.
    size_t start = i++;
    while (i < fmt.size() && strchr("-+ #0123456789.*", fmt[i])) ++i;
    std::string lengthMod;
    while (i < fmt.size() && strchr("hlLqjzt", fmt[i])) lengthMod.push_back(fmt[i++]);
    // The format ended before a conversion letter; the unfinished specification is dropped.
    if (i >= fmt.size()) break;
    char conv = fmt[i++];
    std::string spec = fmt.substr(start, i - start);
    bool star = spec.find('*') != std::string::npos;
    int starValue = 0;
    // The width or precision given by a star comes before the value in the argument list, so it
    // must be fetched first.
    if (star && conv != '%') starValue = va_arg(args, int);
    // A generic lambda, so that value keeps the exact type fetched by va_arg; snprintf needs that
    // type to match the length modifier in spec.
    auto emit = [&](auto value) {
      if (star) snprintf(buf, sizeof buf, spec.c_str(), starValue, value);
      else snprintf(buf, sizeof buf, spec.c_str(), value);
      out += buf;
    };
    switch (conv) {
      case '%': out.push_back('%'); break;
      case '@': {
        // Objects describe themselves. Flags and width written before the @ have no effect, as
        // snprintf is not involved.
        CFTypeRef obj = va_arg(args, CFTypeRef);
        if (obj) out += OVCFObject(obj)->describe();
        else out += "(null)";
        break;
      }
      // Types shorter than int are promoted when passed as variable arguments, so %c and the h
      // modifiers also fetch an int.
      case 'd': case 'i': case 'c':
        if (lengthMod == "ll" || lengthMod == "q" || lengthMod == "j") emit(va_arg(args, long long));
        else if (lengthMod == "l" || lengthMod == "z" || lengthMod == "t") emit(va_arg(args, long));
        else emit(va_arg(args, int));
        break;
      case 'u': case 'x': case 'X': case 'o':
        if (lengthMod == "ll" || lengthMod == "q" || lengthMod == "j") emit(va_arg(args, unsigned long long));
        else if (lengthMod == "l" || lengthMod == "z" || lengthMod == "t") emit(va_arg(args, unsigned long));
        else emit(va_arg(args, unsigned int));
        break;
      case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
        // A float argument arrives as a double, so only L needs a case of its own.
        if (lengthMod == "L") emit(va_arg(args, long double));
        else emit(va_arg(args, double));
        break;
      case 's': {
        const char* text = va_arg(args, const char*);
        emit(text ? text : "(null)");
        break;
      }
      case 'p': emit(va_arg(args, void*)); break;
      default: out += spec; break;  // unknown conversion: kept as written
    }
  }
  return out;
}

CFStringRef CFStringCreateWithFormatAndArguments(CFAllocatorRef, CFTypeRef, CFStringRef format, va_list args) {
  if (!format) return nullptr;
  va_list copy;
  // Works on a copy, so the caller's list is not advanced by the formatting.
  va_copy(copy, args);
  std::string text = FormatText(format->utf8, copy);
  va_end(copy);
  return OVCFStringCreate(std::move(text));
}

CFStringRef CFStringCreateWithFormat(CFAllocatorRef alloc, CFTypeRef options, CFStringRef format, ...) {
  va_list args;
  va_start(args, format);
  CFStringRef s = CFStringCreateWithFormatAndArguments(alloc, options, format, args);
  va_end(args);
  return s;
}

// ---------------------------------------------------------------- mutable

CFMutableStringRef CFStringCreateMutable(CFAllocatorRef, CFIndex) {
  // The maximum length is ignored; the string grows as needed.
  auto* s = new __CFString();
  s->isMutable = true;
  return s;
}

CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef, CFIndex, CFStringRef src) {
  auto* s = new __CFString(src ? src->utf8 : std::string());
  s->isMutable = true;
  return s;
}

void CFStringAppend(CFMutableStringRef s, CFStringRef appended) {
  if (!s || !appended) return;
  s->utf8 += appended->utf8;
  s->changed();
}

void CFStringAppendCString(CFMutableStringRef s, const char* cStr, CFStringEncoding enc) {
  std::string utf8;
  // Bytes that are not valid in the encoding leave the string as it was; nothing is appended in
  // part.
  if (!s || !cStr || !OVConvertToUTF8(cStr, strlen(cStr), enc, &utf8)) return;
  s->utf8 += utf8;
  s->changed();
}

void CFStringAppendCharacters(CFMutableStringRef s, const UniChar* chars, CFIndex n) {
  if (!s || !chars) return;
  // Each call is converted on its own, so both halves of a surrogate pair must come in the same
  // call; split over two calls, each half becomes U+FFFD.
  s->utf8 += OVUTF16ToUTF8(std::u16string(reinterpret_cast<const char16_t*>(chars), size_t(n)));
  s->changed();
}

void CFStringAppendFormat(CFMutableStringRef s, CFTypeRef, CFStringRef format, ...) {
  if (!s || !format) return;
  va_list args;
  va_start(args, format);
  s->utf8 += FormatText(format->utf8, args);
  va_end(args);
  s->changed();
}

void CFStringReplaceAll(CFMutableStringRef s, CFStringRef replacement) {
  if (!s) return;
  // A null replacement empties the string.
  s->utf8 = replacement ? replacement->utf8 : std::string();
  s->changed();
}

void CFStringDelete(CFMutableStringRef s, CFRange range) {
  size_t start, count;
  if (!ClampRange(s, range, &start, &count)) return;
  // The range counts UTF-16 units while the text is stored as UTF-8, so the edit is made on a
  // UTF-16 copy and converted back. Deleting one unit at index 1 of "aéb" gives "ab", although é
  // takes two bytes.
  std::u16string u = s->utf16();
  u.erase(start, count);
  s->utf8 = OVUTF16ToUTF8(u);
  s->changed();
}

void CFStringInsert(CFMutableStringRef s, CFIndex idx, CFStringRef inserted) {
  // An index equal to the length is allowed and appends.
  if (!s || !inserted || idx < 0 || size_t(idx) > s->utf16().size()) return;
  std::u16string u = s->utf16();
  // Editing the copy u leaves the cached text intact, so inserting a string into itself works.
  u.insert(size_t(idx), inserted->utf16());
  s->utf8 = OVUTF16ToUTF8(u);
  s->changed();
}
