// Fixed-width big-endian binary reads and writes on stdio streams (the
// exchange file and its surface dump are big-endian on every machine), a
// forward key search in a stream, and base64 spooling of binary data into
// text files and back (lines of 80 characters, as "base64 -w 80" writes).
// Every function returns -1 when it is given no stream.
#pragma once

#include <cstdint>
#include <cstdio>

int PfreadInt(FILE* file, int32_t* value);  // bytes read: 4 or 0
int PfreadUInt(FILE* file, uint32_t* value);
int PfreadFloat(FILE* file, float* value);
int PfreadIntCount(FILE* file, int32_t* values, int count);  // 4 x values read
int PfreadFloatCount(FILE* file, float* values, int count);
int PfreadDouble(FILE* file, double* value);
int PfreadDoubleCount(FILE* file, double* values, int count);
int PfreadByteCount(FILE* file, void* bytes, int count);
int PfwriteInt(FILE* file, int32_t value);
int PfwriteFloat(FILE* file, float value);
int PfwriteIntCount(FILE* file, const int32_t* values, int count);
int PfwriteFloatCount(FILE* file, const float* values, int count);
int PfwriteDouble(FILE* file, double value);
int PfwriteDoubleCount(FILE* file, const double* values, int count);
int PfwriteByteCount(FILE* file, const void* bytes, int count);
// Bytes up to and including a NUL, at most size - 1: 0, or -1 when the end
// of the file came first (what was read is terminated).
int PfgetNullTermString(FILE* file, char* buffer, int size);
int PfseekFromCurrent(FILE* file, int64_t delta);
// Searches forward for key and leaves the stream right after it: 0, 417
// for a key over 4096 characters, 418 when not found, or a stream error.
int PstrfileFromCurrent(FILE* file, const char* key);

// Encodes count bytes into out. Without last, one or two bytes that do not
// fill a group of three stay unencoded and count is set to their number.
bool encodeB64POSIX(const uint8_t* data, int32_t* count, FILE* out, bool last);
// Copies size bytes from in's position to out, encoding (encode != 0) or
// decoding base64 text. 0; -108 without memory, -39 when in ends early,
// -61 when out cannot be written.
int SpoolB64DataPOSIX(FILE* in, int64_t size, FILE* out, int encode);
