// Small services shared by the engine routines: process timers and the
// final time report, the date text, a line reader for every line-end
// convention, engineering-notation numbers, the error function under its
// by-reference names, a sleep in hundredths of a second, memory helpers of
// the by-reference calling style and array clearing.
#pragma once

#include <cstddef>
#include <cstdio>

// --- Timers (seconds, from the process tick counts of times()).
double cputime_();  // user time of the process and its waited-for children
double sptim_();    // same as cputime_
double systime_();  // system time of the process and its waited-for children
double elaptime_(); // wall time since the first call; the first call returns 0

// Prints "  <label> CPU Time : h:mm:ss.s" and the Wall Time line through
// KX_printf, then an empty line. The label is at most 60 characters, and at
// most length characters when length > 0; empty or null means "Job".
void printFinalTime(const char* label, int length);
// The same three lines written to a stdio file.
void printFinalTime2(const char* label, int length, std::FILE* file);
// The report of printFinalTime for given times (also used by tests).
void printRunTimes(const char* label, int length, double cpuSeconds, double wallSeconds,
                   std::FILE* file);

// The current local time as the 24 characters of asctime() without the
// newline, copied into text up to size characters (NUL-terminated only when
// shorter than size); count receives the number of characters copied.
void datestr_(char* text, int* count, int size);

// --- Text lines.
long gFTELL(std::FILE* file);
// Reads one line ending at LF, CR, CRLF or form feed (the end is not
// stored). At most size - 2 characters are stored; a longer line is cut and
// the rest is left for the next call. A line that was not cut gets "\n".
// Returns buffer, or null at end of file with nothing read (buffer empty).
char* gFGETS(char* buffer, int size, std::FILE* file);

// --- Numbers in engineering notation ("   2.500e+3", "  12.500   ").
// Size of the buffers these write into, NUL included.
constexpr int kEngBufferSize = 32;
// Writes x into buffer (at least kEngBufferSize bytes); returns the length.
int sprintEng(char* buffer, int digits, double x);
// Formats into the next of 30 static buffers; a result is overwritten by
// the 30th following call. One thread at a time.
const char* dble2eng(int digits, double x);
char* dble2eng_t(char* buffer, int digits, double x);

// --- Error function (the C library's behind the by-reference names).
double derf_(const double* x);
double derfc_(const double* x);
// Self-test of derf_: failures gets 1, 10, 100 and 1000 for each of the
// four reference values missed. Returns -erf(-1e-10).
double testderf_(const double* ignored, int* failures);

// --- Other.
void KXsleep(int hundredths);

// Memory for n doubles, null when it fails or n < 1; free with memfre_.
double* memget_(const int* n);
double* memgetdbg_(const int* n, const char* name, int length);
// Frees *array (null ignored) and clears the reference. Returns 0.
int memfre_(double** array);
// Memory for n doubles, also kept in a process-wide pointer; null when n
// is 0. When the allocation fails: null, or with fatal 1 the condition goes
// to the host: its exit callback (OVSetExitCB) when installed, else the
// engine exit with status 9 when an engine run was started (initKX6);
// a host that never started one (the application) just gets null.
double* memgrab_(const int* n, const int* ignored, const int* fatal, const int* ignored2);
// The allocator behind the memory helpers; tests swap it to make
// allocations fail. Null restores malloc.
typedef void* (*KXAllocator)(std::size_t bytes);
void KXSetAllocator(KXAllocator allocator);

// 0: no memory limit is known.
int spmemq_();
void do_bzero_(const int* count, void* array);
void dobzero_(const int* count, void* array);
