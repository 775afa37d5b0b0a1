// Run-time helpers of the density-functional graphics path: the one fatal
// exit (status 2), warnings, checked allocation and file access, integer
// powers, small vector helpers and the text array reader and writer of the
// archive. Output goes to the process's own standard streams.
#pragma once

#include <cstddef>
#include <cstdio>

// Prints "\n Error: <message> ... exit to system ...\n" on standard output
// (flushed), then on standard error, and ends ov_graphics with status 2.
[[noreturn]] void dft_fatal(const char* message);
// Prints "\n Warning: <message>!\n" on standard error, then on standard
// output (flushed), and returns.
void dft_warning(const char* message);

// Allocation that never returns null: a failure ends the run through
// dft_fatal. Blocks are released with free().
void* malloc1(size_t bytes);
void* calloc1(size_t count, size_t size);

// fopen that ends the run with "cannot open <path> to <purpose>" on failure.
std::FILE* dft_open(const char* path, const char* mode, const char* purpose);
// fread/fwrite that end the run with message when fewer items move.
void dft_read(void* buffer, size_t size, size_t count, std::FILE* file, const char* message);
void dft_write(const void* data, size_t size, size_t count, std::FILE* file, const char* message);
// Closes file when there is one.
void dft_close(std::FILE* file);

// Byte-order hooks after binary reads of the basis file. The file is
// little-endian, as is every machine we build for, so they change nothing.
void swap_int32(void* buffer, int count);
void swap_double(void* buffer, int count);

// x^n by repeated multiplication (n > 0) or division (n < 0), one factor at
// a time; 1 for n = 0. x = 0 ends the run ("x=0 in npow").
double npow(double x, int n);

// " <text>\n" on standard output, flushed.
void dft_print_line(const char* text);
// A labelled list of numbers: values[0], values[stride], ... below n,
// perLine to a line, each line opened by its 1-based index.
void dft_print_vector(const double* values, int n, const char* label, int stride, int perLine);

// Path from the current working directory: flag 0 "<cwd>/<name>", else
// "<cwd>/<last component of cwd>.<name>". The result lives until the next
// call; destination (may be null) gets a copy and must hold the whole path.
const char* ov_cwd(char* destination, const char* name, int flag);

// --- Vector helpers (n <= 0: nothing happens) ---------------------------------
void vec_axpy(int n, double a, const double* x, double* y);      // y += a x
void vec_scale(int n, double a, const double* x, double* y);     // y = a x
double vec_dot(int n, const double* x, const double* y);         // x . y
void vec_product(int n, const float* x, const float* y, float* z);  // z = x * y

// --- Text arrays of the archive ---------------------------------------------
// Type 3: n doubles ("%le"); type 1: n ints ("%d"). Any other type with
// n != 0 ends the run ("in reading archive"); so does a scan that fails.
void read_archive_array(void* buffer, int n, int type, std::FILE* file);
// Type 3: "%19.10E", four to a line; type 1: "%5d ", twelve to a line; a
// line end after the last value. Any other type with n != 0 ends the run
// ("in writing archive").
void write_archive_array(const void* values, int n, int type, std::FILE* file);
