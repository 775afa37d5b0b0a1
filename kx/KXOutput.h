// Engine text output, exit callbacks and the small print routines of the
// by-reference calling style. Every engine routine writes its text through
// KX_printf; the host program decides where it goes by installing an
// output callback (none installed: the text is dropped).
#pragma once

#include <cstddef>
#include <cstdio>

// Size of the KX_printf buffer, NUL included: longer output is cut.
constexpr int kKXPrintfBufferSize = 2046;

// Receives one NUL-terminated piece of engine text.
typedef void (*OVOutputCallback)(const char* text);

// Called on a fatal engine condition with the code and an optional reason
// (may be null). A callback that ends the process does not return; one that
// returns hands its result back to the caller of OV_GLB_EXIT.
typedef int (*OVExitCallback)(int code, const char* reason);

// Formats with printf rules into a stack buffer of kKXPrintfBufferSize bytes
// and hands it to KXGenericStdout. Returns the length the full output would
// have had (negative on a format error).
int KX_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Calls the output callback with the text when one is installed.
void KXGenericStdout(const char* text);

// An output callback for hosts that want the engine's text on the standard
// output; a single non-blank character is flushed at once.
void unixPrintOut(const char* text);

// Installs the output callback; null removes it. Safe to read from the
// minimizer thread while the main thread runs.
void OVSetOutputCB(OVOutputCallback callback);
int isOVOutputSet();

// Installs the exit callback; null removes it.
void OVSetExitCB(OVExitCallback callback);
OVExitCallback OVGetExitCB();

// With an exit callback: calls it and returns its result. Without one:
// returns 0 at once, so every caller must be able to go on.
int OV_GLB_EXIT(int code, const char* reason = nullptr);
int FORT_EXIT(int code, const char* reason = nullptr);

// The private output file of an engine program (none by default; the
// caller keeps ownership). privateIO writes and flushes when it is open.
void setPrivateIOFile(std::FILE* file);
void privateIO(const char* text);

// Writes quote + source (backslashes and quote characters escaped) + quote
// + NUL into destination, never more than size bytes. Returns 1 when the
// source did not fit whole, else 0.
int kxQuoteStr(const char* source, char* destination, char quote, int size);

// Turns the escapes backslash-n into a newline and a doubled backslash into
// one, in place, over at most limit characters or up to the NUL.
void unescapeFortranText(char* text, int limit);

// Print routines of the by-reference calling style: the text is a character
// array of the given length (0 or less: NUL-terminated), blank-padded.
void println_(const char* text, int length);
void prints_(const char* text, int length);
// The text is a printf format for one double / one int. A format that does
// not hold exactly one conversion of the right kind is printed as text.
void printd_(const char* format, const double* value, int length);
void printi_(const char* format, const int* value, int length);

// Error handler of the linear-algebra routines: prints and returns instead
// of stopping. C linkage so that it takes the place of the library's own.
extern "C" void xerbla_(const char* name, const int* info, std::size_t nameLength);
