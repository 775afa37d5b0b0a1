// Counting readers: raw values from a stdio file, stored as read (no
// byte-order conversion; the caller swaps when the file's order differs),
// each adding the number of bytes actually read to a running offset.
#pragma once

#include <cstdint>
#include <cstdio>

// One value: 1 when read, 0 otherwise.
int fread_float(float* value, FILE* file, int64_t& offset);
int fread_double(double* value, FILE* file, int64_t& offset);
int fread_int(int32_t* value, FILE* file, int64_t& offset);
int fread_char(char* value, FILE* file, int64_t& offset);
// n values: the number of whole values read (0 to n).
int fread_float_array(float* values, int n, FILE* file, int64_t& offset);
int fread_double_array(double* values, int n, FILE* file, int64_t& offset);
int fread_int_array(int32_t* values, int n, FILE* file, int64_t& offset);
int fread_char_array(char* values, int n, FILE* file, int64_t& offset);
// A NUL-terminated string, consumed whole; its first capacity - 1 bytes are
// stored and the destination is always terminated (capacity at least 1).
// The stored length, or -1 when the file ends first.
int fread_string(char* destination, int capacity, FILE* file, int64_t& offset);
