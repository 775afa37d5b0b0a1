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

#include <cstdint>
#include <cstdio>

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

// TODO(platform): SetOVStringFromCFString, CFStringCreateCString,
// HFSNameToCString, CreateHFSNameToCString, CStringToHFSName,
// GetFSRefCFString, GetFSRefCName and CreateFSRefCName join this module when
// the platform's CFString and FSRef types are in place.
