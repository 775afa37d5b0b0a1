// Growable strings and the UTF-8 / Windows Latin-1 conversions.
#include "CLMacGUI/model/OVString.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include <iconv.h>
#include <sys/stat.h>

namespace {

// Keeps text in a heap buffer with a length and a capacity, and moves it between encodings, files,
// CFStrings and HFS names. Additions end in AddBytes, which has GrowFor make room and puts a NUL
// after the counted characters. The adding functions create a missing string on demand, so a
// caller may start from a null pointer; an uninitialised one would be taken for an existing
// string. Status results are 0 for success, and converted C text returned by pointer is heap
// memory that the caller frees.
constexpr int kParamErr = -50;
constexpr int kMemFullErr = -108;
constexpr int kNotOpenErr = -38;
constexpr int kEofErr = -39;

// Grows the buffer so that newLength characters and the terminator fit:
// by 4096 bytes, plus 4096 for every full 4096 by which newLength exceeds
// the old capacity. The added bytes are zeroed; on failure nothing changes.
int GrowFor(OVString* s, int64_t newLength) {
    // The test is strict, so a spare byte remains: at capacity 4096, length 4094 fits but 4095
    // grows the buffer to 8192. Length 10000 exceeds 4096 by 5904, which holds one full block, so
    // 8192 bytes are added, giving 12288.
    if (newLength + 1 < s->capacity) return 0;
    int64_t excess = newLength - s->capacity;
    if (excess < 0) excess = 0;
    int64_t grow = int64_t(kOVStringBlock) * (1 + excess / kOVStringBlock);
    int64_t newCapacity = int64_t(s->capacity) + grow;
    if (newCapacity > INT32_MAX) return kMemFullErr;
    char* bigger = static_cast<char*>(realloc(s->buffer, size_t(newCapacity)));
    if (!bigger) return kMemFullErr;
    memset(bigger + s->capacity, 0, size_t(grow));
    s->buffer = bigger;
    s->capacity = int32_t(newCapacity);
    return 0;
}

// The one step through which every adding operation goes.
int AddBytes(OVString* s, const char* bytes, int32_t count, bool atStart) {
    if (count <= 0) return 0;
    int64_t newLength = int64_t(s->length) + count;
    // bytes must not point into s->buffer: growing may move that buffer, and inserting at the
    // start shifts its contents.
    if (int status = GrowFor(s, newLength)) return status;
    if (atStart) {
        memmove(s->buffer + count, s->buffer, size_t(s->length));
        memcpy(s->buffer, bytes, size_t(count));
    } else {
        memcpy(s->buffer + s->length, bytes, size_t(count));
    }
    s->length = int32_t(newLength);
    s->buffer[s->length] = '\0';
    return 0;
}

int EnsureString(OVString** string) { return *string ? 0 : NewOVString(string); }

int AddChars(OVString** string, const char* chars, int32_t count, bool atStart) {
    if (!string) return kParamErr;
    // Only the first character is checked for NUL; beyond that count is taken as given, so chars
    // must have that many readable bytes. Empty input succeeds without creating a string.
    if (!chars || chars[0] == '\0' || count <= 0) return 0;
    if (int status = EnsureString(string)) return status;
    return AddBytes(*string, chars, count, atStart);
}

// Rewrites the string in place, stopping at the first NUL or at the
// length; keepBreaks decides whether CR and LF become LF or are dropped.
void RewriteTerminators(OVString* s, bool keepBreaks) {
    int32_t out = 0;
    char previous = '\0';
    for (int32_t in = 0; in < s->length && s->buffer[in] != '\0'; ++in) {
        char c = s->buffer[in];
        if (c == '\r' || c == '\n') {
            // In "a\r\nb" the LF after the CR is skipped, so the result is "a\nb", or "ab" when
            // breaks are dropped. Since out cannot overtake in, the rewrite needs no second
            // buffer.
            bool secondHalfOfCRLF = c == '\n' && previous == '\r';
            if (keepBreaks && !secondHalfOfCRLF) s->buffer[out++] = '\n';
        } else {
            s->buffer[out++] = c;
        }
        previous = c;
    }
    memset(s->buffer + out, 0, size_t(s->length - out));
    s->length = out;
}

const char* IconvName(OVTextEncoding encoding) {
    switch (encoding) {
        case kOVEncodingMacRoman: return "MACINTOSH";
        case kOVEncodingISOLatin1: return "ISO-8859-1";
        case kOVEncodingWindowsLatin1: return "CP1252";
        case kOVEncodingASCII: return "ASCII";
        case kOVEncodingUTF8: return "UTF-8";
        default: return nullptr;
    }
}

}  // namespace

int NewOVStringWithSize(OVString** string, int32_t size) {
    if (!string || size < 1) return kParamErr;
    // The old string goes first, so its contents are lost even when allocation fails, and *string
    // is then null. size includes room for the terminator.
    DisposeOVString(string);
    OVString* s = static_cast<OVString*>(malloc(sizeof(OVString)));
    if (!s) return kMemFullErr;
    s->buffer = static_cast<char*>(calloc(size_t(size), 1));
    if (!s->buffer) {
        free(s);
        return kMemFullErr;
    }
    s->length = 0;
    s->capacity = size;
    *string = s;
    return 0;
}

int NewOVString(OVString** string) { return NewOVStringWithSize(string, kOVStringBlock); }

void DisposeOVString(OVString** string) {
    if (!string || !*string) return;
    free((*string)->buffer);
    free(*string);
    *string = nullptr;
}

int32_t GetOVStringLen(const OVString* string) { return string ? string->length : 0; }

char* GetOVStringBuffer(OVString* string) { return string ? string->buffer : nullptr; }

void ClearOVString(OVString* string) {
    if (!string) return;
    memset(string->buffer, 0, size_t(string->capacity));
    string->length = 0;
}

void TrimOVString(OVString* string) {
    if (!string) return;
    // The loop stops before index 0, so the first character stays even if it is a space: "ab  "
    // becomes "ab", but three spaces become one. Tabs and line breaks are not trimmed.
    for (int32_t i = string->length - 1; i > 0 && string->buffer[i] == ' '; --i)
        string->buffer[i] = '\0';
    string->length = int32_t(strlen(string->buffer));
}

char* TruncateOVStringBeforeToken(OVString* string, const char* token) {
    if (!string || !token) return nullptr;
    char* match = strstr(string->buffer, token);
    if (!match) return nullptr;
    *match = '\0';
    string->length = int32_t(match - string->buffer);
    // Points at the cut inside the string's own buffer, so growing or disposing the string can
    // invalidate it. An empty token matches at the start and empties the string.
    return match;
}

int AddToOVString(OVString** string, const char* text) {
    if (!string) return kParamErr;
    if (!text || !*text) return 0;
    size_t n = strlen(text);
    if (n > size_t(INT32_MAX)) return kMemFullErr;
    return AddChars(string, text, int32_t(n), false);
}

int SetOVString(OVString** string, const char* text) {
    if (!string) return kParamErr;
    // text must not lie in this string's buffer, which is wiped before the copy. Null text leaves
    // an existing string empty and a null one null.
    if (*string) ClearOVString(*string);
    return AddToOVString(string, text);
}

int AddCharsToOVString(OVString** string, const char* chars, int32_t count) {
    return AddChars(string, chars, count, false);
}

int AddCharsToBeginningOfOVString(OVString** string, const char* chars, int32_t count) {
    return AddChars(string, chars, count, true);
}

int AddLineToOVString(OVString** string, const char* text) {
    int status = AddToOVString(string, text);
    if (status) return status;
    return AddToOVString(string, "\n");
}

// Lays words out in lines that start with two spaces, the first replaced by C when the line is
// continued. With width 10, "alpha beta" gives "C alpha " and "  beta ": the first line is 8 long,
// and 8 + 4 + 1 exceeds 10. A word longer than the width is not split. Empty text adds a bare line
// feed; text of blanks alone adds nothing.
int BuftoContinuatedOVString(const char* text, int width, OVString** string) {
    if (!string || width < 4) return kParamErr;
    if (!text || !*text) return AddLineToOVString(string, text);

    auto isBreak = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\0'; };
    std::string line = "  ";
    auto emit = [&](bool continued) {
        if (continued) line[0] = 'C';
        int status = AddLineToOVString(string, line.c_str());
        line = "  ";
        return status;
    };

    size_t n = strlen(text);
    for (size_t i = 0; i < n;) {
        if (isBreak(text[i])) {
            ++i;
            continue;
        }
        size_t start = i;
        while (i < n && !isBreak(text[i])) ++i;
        size_t wordLength = i - start;
        bool wrapped = false;
        // A word too long for any line is set on its own line rather than
        // leaving an empty continuation line before it.
        if (line.size() + wordLength + 1 > size_t(width) && line.size() > 2) {
            if (int status = emit(true)) return status;
            wrapped = true;
        }
        line.append(text + start, wordLength);
        line += ' ';
        // A newline directly after a word ends the line, unless that word has just opened a
        // wrapped line; there it acts as a space.
        if (i < n && text[i] == '\n' && !wrapped) {
            if (int status = emit(i + 1 < n)) return status;
        }
    }
    if (line.size() > 2) return emit(false);
    return 0;
}

int OVStringGetFileBuffer(OVString** string, FILE* file) {
    if (!string) return kParamErr;
    if (!file) return kNotOpenErr;
    struct stat info;
    if (fstat(fileno(file), &info) != 0) return errno;
    // Keeps size + 1, which includes the terminator, within 32 bits.
    if (info.st_size < 0 || info.st_size >= INT32_MAX) return kMemFullErr;
    int32_t size = int32_t(info.st_size);
    if (int status = NewOVStringWithSize(string, size + 1)) return status;
    long saved = ftell(file);
    rewind(file);
    size_t got = fread((*string)->buffer, 1, size_t(size), file);
    if (got < size_t(size)) {
        // A short read is a failure even when the stream shows no error
        // (the file shrank): report end of file rather than success.
        int status = ferror(file) ? ferror(file) : kEofErr;
        // The length is still 0 here, so wiping the partial data leaves a proper empty string.
        memset((*string)->buffer, 0, size_t(size));
        return status;
    }
    // Puts the caller's read position back; saved is -1 when ftell could not tell it.
    if (saved >= 0) fseek(file, saved, SEEK_SET);
    (*string)->buffer[size] = '\0';
    (*string)->length = size;
    return 0;
}

int OVStringConvertLineTerminators(OVString** string) {
    if (!string) return kParamErr;
    if (*string) RewriteTerminators(*string, true);
    return 0;
}

int OVStringRemoveLineTerminators(OVString** string) {
    if (!string) return kParamErr;
    if (*string) RewriteTerminators(*string, false);
    return 0;
}

int OVStringConvertTerminatorsToNewString(const char* text, OVString** string, int kind) {
    if (!text || !string) return kParamErr;
    // This disposes the old string, so text must not point into it.
    if (int status = NewOVString(string)) return status;
    const char* terminator = kind == kOVTermCRLF ? "\r\n" : kind == kOVTermCR ? "\r" : "\n";
    int32_t terminatorLength = int32_t(strlen(terminator));
    // Each CR LF pair, lone CR and lone LF is one break; runs of breaks
    // (CR CR, LF LF, LF CR) keep their empty lines.
    const char* runStart = text;
    const char* p = text;
    for (; *p; ++p) {
        if (*p != '\r' && *p != '\n') continue;
        // Text is added in whole runs between breaks; between two adjacent breaks the run is empty
        // and AddBytes adds nothing. With kOVTermCRLF, "a\r\nb\rc" becomes "a\r\nb\r\nc".
        if (int status = AddBytes(*string, runStart, int32_t(p - runStart), false)) return status;
        if (int status = AddBytes(*string, terminator, terminatorLength, false)) return status;
        if (*p == '\r' && p[1] == '\n') ++p;
        runStart = p + 1;
    }
    return AddBytes(*string, runStart, int32_t(p - runStart), false);
}

char* OVUnicodeConvertBetweenEncodings(const char* text, OVTextEncoding source, OVTextEncoding target) {
    if (!text) return nullptr;
    const char* from = IconvName(source);
    const char* to = IconvName(target);
    if (!from || !to) return nullptr;
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1)) return nullptr;
    size_t inLeft = strlen(text);
    // UTF-8 needs at most 3 bytes for any character of the single-byte sets.
    size_t room = inLeft * 4 + 1;
    char* result = static_cast<char*>(calloc(room, 1));
    char* in = const_cast<char*>(text);
    char* out = result;
    size_t outLeft = room - 1;
    // Input that iconv rejects fails the whole conversion: partial output is freed and null
    // returned. The second call, with null input, flushes any pending shift state.
    bool ok = result && iconv(cd, &in, &inLeft, &out, &outLeft) != size_t(-1) &&
              iconv(cd, nullptr, nullptr, &out, &outLeft) != size_t(-1);
    iconv_close(cd);
    if (!ok) {
        free(result);
        return nullptr;
    }
    *out = '\0';
    return result;
}

// The source is UTF-8, not Mac Roman: the two bytes C3 A9 become the single byte E9. The result is
// null when the conversion fails.
char* MacToWinText(const char* text) {
    return OVUnicodeConvertBetweenEncodings(text, kOVEncodingUTF8, kOVEncodingWindowsLatin1);
}

char* WinToMacText(const char* text) {
    return OVUnicodeConvertBetweenEncodings(text, kOVEncodingWindowsLatin1, kOVEncodingUTF8);
}

// Platform strings and file names.

int SetOVStringFromCFString(OVString** string, CFStringRef text, CFStringEncoding encoding) {
    if (!string) return -50;
    if (*string) ClearOVString(*string);
    if (!text) return 0;
    CFIndex maximum = CFStringGetMaximumSizeForEncoding(CFStringGetLength(text), encoding);
    if (maximum <= 0) return 0;
    if (!*string) {
        int status = NewOVString(string);
        if (status) return status;
    }
    char* converted = static_cast<char*>(malloc(size_t(maximum) + 1));
    if (!converted) return -108;
    int status = 0;
    // Text that cannot be written in the encoding leaves the string empty with status 0, so
    // callers see the same outcome as for empty text.
    if (CFStringGetCString(text, converted, maximum + 1, encoding) && converted[0]) {
        status = AddToOVString(string, converted);
    }
    free(converted);
    return status;
}

char* CFStringCreateCString(CFStringRef text, CFStringEncoding encoding) {
    if (!text) return nullptr;
    CFIndex maximum = CFStringGetMaximumSizeForEncoding(CFStringGetLength(text), encoding);
    if (maximum < 0) return nullptr;
    char* converted = static_cast<char*>(malloc(size_t(maximum) + 1));
    if (!converted) return nullptr;
    char* result = nullptr;
    // The worst-case buffer can be much larger than the text; strdup keeps a copy of the exact
    // size for the caller.
    if (CFStringGetCString(text, converted, maximum + 1, encoding)) result = strdup(converted);
    free(converted);
    return result;
}

namespace {

// Whether units are well-formed UTF-16 (every surrogate in a pair).
bool IsWellFormedUTF16(const UniChar* units, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // A low surrogate met here has no high one before it, since the ++i below steps over the
        // second half of a pair. So D83D DE00 passes, and DE00 D83D fails at once.
        if (units[i] >= 0xDC00 && units[i] <= 0xDFFF) return false;
        if (units[i] >= 0xD800 && units[i] <= 0xDBFF) {
            if (i + 1 == count || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return false;
            ++i;
        }
    }
    return true;
}

// The name as a platform string; null when it is not valid UTF-16 (which
// the platform would otherwise carry as replacement characters).
CFStringRef CreateNameString(const HFSUniStr255* name) {
    // unicode holds 255 units, so a larger length would read past it. The caller owns the result
    // and must release it.
    if (name->length > 255 || !IsWellFormedUTF16(name->unicode, name->length)) return nullptr;
    return CFStringCreateWithCharacters(nullptr, name->unicode, name->length);
}

}  // namespace

int HFSNameToCString(char* buffer, size_t size, const HFSUniStr255* name) {
    if (!buffer || size == 0 || !name) return -50;
    buffer[0] = '\0';
    CFStringRef text = CreateNameString(name);
    if (!text) return -50;
    char* converted = CFStringCreateCString(text, kCFStringEncodingUTF8);
    CFRelease(text);
    if (!converted) return -50;
    size_t length = strlen(converted);
    int status = errFSNameTooLong;
    // length excludes the terminator, hence the strict test: a 9-byte name needs size 10. A name
    // that does not fit is not cut; buffer stays empty.
    if (length < size) {
        memcpy(buffer, converted, length + 1);
        status = 0;
    }
    free(converted);
    return status;
}

int CreateHFSNameToCString(char** text, const HFSUniStr255* name) {
    if (!text) return -50;
    *text = nullptr;
    if (!name) return -50;
    CFStringRef string = CreateNameString(name);
    if (!string) return -50;
    *text = CFStringCreateCString(string, kCFStringEncodingUTF8);
    CFRelease(string);
    // A null here comes after the name has passed the UTF-16 check, so it is reported as lack of
    // memory, not as bad input.
    return *text ? 0 : -108;
}

int CStringToHFSName(const char* text, HFSUniStr255* name) {
    if (!name) return -50;
    name->length = 0;
    if (!text) return -50;
    CFStringRef string = CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
    if (!string) return -50;
    CFIndex units = CFStringGetLength(string);
    int status = errFSNameTooLong;
    // The limit counts UTF-16 units, not bytes or characters: a character beyond U+FFFF takes two.
    // No NUL is added after the units, and length is 0 after a failure.
    if (units <= 255) {
        CFStringGetCharacters(string, CFRangeMake(0, units), name->unicode);
        name->length = UInt16(units);
        status = 0;
    }
    CFRelease(string);
    return status;
}

OSStatus GetFSRefCFString(const FSRef* ref, CFStringRef* name) {
    if (!name) return -50;
    *name = nullptr;
    HFSUniStr255 hfsName;
    OSStatus status = FSGetCatalogInfo(ref, kFSCatInfoNone, nullptr, &hfsName, nullptr, nullptr);
    if (status != noErr) return status;
    *name = CreateNameString(&hfsName);
    // A name that is not valid UTF-16 gives -50; on success the caller owns the string and
    // releases it.
    return *name ? noErr : -50;
}

OSStatus GetFSRefCName(const FSRef* ref, char* buffer, size_t* size) {
    if (!buffer || !size || *size == 0) return -50;
    buffer[0] = '\0';
    HFSUniStr255 hfsName;
    OSStatus status = FSGetCatalogInfo(ref, kFSCatInfoNone, nullptr, &hfsName, nullptr, nullptr);
    if (status != noErr) return status;
    // *size is read as the buffer's capacity and is not updated with the name's length.
    return HFSNameToCString(buffer, *size, &hfsName);
}

OSStatus CreateFSRefCName(const FSRef* ref, char** name) {
    if (!name) return -50;
    *name = nullptr;
    HFSUniStr255 hfsName;
    OSStatus status = FSGetCatalogInfo(ref, kFSCatInfoNone, nullptr, &hfsName, nullptr, nullptr);
    if (status != noErr) return status;
    // On success *name is heap text for the caller to free; on failure it is null.
    return CreateHFSNameToCString(name, &hfsName);
}
