// OVString: the growable, always NUL-terminated text buffer in which the
// plain-function modules build and hold text (structure text, keyword lines,
// section bodies, job output, spreadsheet text), plus the conversions
// between UTF-8 (inside the application) and the Windows Latin-1 of the
// Windows version's documents and the name-database files.
//
// Ownership: an OVString belongs to whoever holds the pointer. Most calls
// take the address of that pointer so they can create the string on demand
// or dispose of it; read-only queries take the pointer and accept null.
// Status: 0 success, -50 a required argument missing, -108 out of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/cf/CFString.h"
#include "platform/files/Files.h"

struct OVString {
    char* buffer;      // owned; buffer[length] is always NUL; bytes added by growth are zeroed
    int32_t length;    // characters before the terminating NUL
    int32_t capacity;  // bytes allocated for buffer (>= length + 1)
};

// Size of a new string's buffer and the step in which buffers grow.
constexpr int32_t kOVStringBlock = 4096;

// Line-terminator kinds of OVStringConvertTerminatorsToNewString.
enum : int { kOVTermLF = 0, kOVTermCRLF = 1, kOVTermCR = 2 };

int NewOVString(OVString** string);
int NewOVStringWithSize(OVString** string, int32_t size);
void DisposeOVString(OVString** string);

int32_t GetOVStringLen(const OVString* string);
char* GetOVStringBuffer(OVString* string);
void ClearOVString(OVString* string);
void TrimOVString(OVString* string);
// Cuts the string before the first occurrence of token; returns where the
// token began, or null when it does not occur (the string is unchanged).
char* TruncateOVStringBeforeToken(OVString* string, const char* token);

int AddToOVString(OVString** string, const char* text);
int SetOVString(OVString** string, const char* text);
int AddCharsToOVString(OVString** string, const char* chars, int32_t count);
int AddCharsToBeginningOfOVString(OVString** string, const char* chars, int32_t count);
int AddLineToOVString(OVString** string, const char* text);
// Appends text broken into lines of at most width characters; a 'C' in the
// first column marks a line that the next one continues.
int BuftoContinuatedOVString(const char* text, int width, OVString** string);
// Replaces the string by the whole content of file; the file position is kept.
int OVStringGetFileBuffer(OVString** string, FILE* file);
int OVStringConvertLineTerminators(OVString** string);
int OVStringRemoveLineTerminators(OVString** string);
int OVStringConvertTerminatorsToNewString(const char* text, OVString** string, int kind);

// Text encodings, numbered as the platform's string encodings are.
typedef uint32_t OVTextEncoding;
constexpr OVTextEncoding kOVEncodingMacRoman = 0;
constexpr OVTextEncoding kOVEncodingISOLatin1 = 0x0201;
constexpr OVTextEncoding kOVEncodingWindowsLatin1 = 0x0500;
constexpr OVTextEncoding kOVEncodingASCII = 0x0600;
constexpr OVTextEncoding kOVEncodingUTF8 = 0x08000100;

// An allocated copy of text converted between encodings (free() it), or null
// when the text is not valid in the source encoding, cannot be represented
// in the target one, or memory runs out.
char* OVUnicodeConvertBetweenEncodings(const char* text, OVTextEncoding source, OVTextEncoding target);
// UTF-8 to Windows Latin-1 and back; null for a missing text or a failed
// conversion (callers then use the text they passed in).
char* MacToWinText(const char* text);
char* WinToMacText(const char* text);

// Replaces the string's content by text converted to encoding. -50 without a
// reference; 0 otherwise, with an empty (or still missing) string when there
// is no text or the text cannot be represented in the encoding; -108 when
// memory runs out.
int SetOVStringFromCFString(OVString** string, CFStringRef text, CFStringEncoding encoding);
// An allocated (free() it), exactly sized C string of text in encoding; null
// when there is no text, it cannot be represented, or memory runs out.
char* CFStringCreateCString(CFStringRef text, CFStringEncoding encoding);

// File names (UTF-16, at most 255 units) and UTF-8 C strings. Each returns 0,
// -50 for a missing argument, or errFSNameTooLong (-2110) when the name does
// not fit; a failed conversion leaves an empty output.
int HFSNameToCString(char* buffer, size_t size, const HFSUniStr255* name);
// An allocated UTF-8 copy (free() it) in *text; null when the name is not
// valid UTF-16 (-50) or memory runs out (-108).
int CreateHFSNameToCString(char** text, const HFSUniStr255* name);
// Length 0 and -50 for text that is missing or not valid UTF-8; length 0 and
// errFSNameTooLong for more than 255 UTF-16 units (never a cut name).
int CStringToHFSName(const char* text, HFSUniStr255* name);
// The name of the object ref stands for; File Manager errors are returned
// (and the output is null or empty).
OSStatus GetFSRefCFString(const FSRef* ref, CFStringRef* name);  // caller releases *name
OSStatus GetFSRefCName(const FSRef* ref, char* buffer, size_t* size);  // *size: the buffer's size
OSStatus CreateFSRefCName(const FSRef* ref, char** name);            // free() *name
