// The reaction database file: a heap of blocks managed in place (fmem) and
// the transition-state records stored one per in-use block.
//
// Block layout (all numbers least significant byte first):
//   OFFSET  SIZE  MEANING
//   0       4     payload length L (header not counted)
//   4       1     in-use flag: 1 in use, 0 free
//   5       L     payload
// A block is addressed by its payload offset; 0 stands for no block.
//
// Record layout (the payload of an in-use block):
//   SIZE    MEANING
//   2       N: name length with its terminating zero
//   N       name
//   2       K: key entries with the terminating 0 entry
//   2K      key entries, 16 bits each (0xFFFF is -1)
//   2 2 2   A atoms, B bonds, T transitions
//   14A     x, y, z (IEEE single), element (16 bits)
//   6B      atom1, atom2, order (16 bits)
//   8T      four atom indexes (16 bits; A or above, 0xFFFF among them, is -1)
// A record takes N + 2K + 14A + 6B + 8T + 10 bytes; its block may be longer.
#pragma once

#include <cstdint>
#include <cstdio>

#include "CLMacGUI/builder/tslib/CMol.h"

// Largest record payload the readers take (some 400 atoms with bonds).
constexpr uint32_t kTsRecordBuffer = 8192;
constexpr int kTsNameMax = 1023;

struct FileBlockHeader {
    uint32_t length;
    uint8_t inUse;
};

// ---------------------------------------------------------- fmem blocks
// Failures print "Error: (fmem,<site>) <message>" to standard output and
// return 0; FmemLastSite() is the site of the last failure.

int ReadHeader(FileBlockHeader* header, FILE* file);
int WriteHeader(const FileBlockHeader* header, FILE* file);
long Fmalloc(uint32_t size, FILE* file);
int Ffree(long offset, FILE* file);
long Frealloc(long offset, uint32_t size, FILE* file);
int Fread(void* buffer, size_t itemSize, size_t count, long offset, FILE* file);
int Fwrite(const void* data, size_t itemSize, size_t count, long offset, FILE* file);
unsigned short FmemLastSite();

int Fwrite2cF(int value, FILE* file);
unsigned Fread2cF(FILE* file);
int Fwrite4cF(int32_t value, FILE* file);
int32_t Fread4cF(FILE* file);
int Fwrite4fF(double value, FILE* file);
double Fread4fF(FILE* file);
int Fwrite1cBuf(const void* data, size_t n, FILE* file);
int Fread1cBuf(void* buffer, size_t n, FILE* file);

void Bread1cBuf(void* destination, size_t n, const uint8_t** cursor);
unsigned Bread2cF(const uint8_t** cursor);
int32_t Bread4cF(const uint8_t** cursor);
double Bread4fF(const uint8_t** cursor);

// ---------------------------------------------------------------- records

// Appends a record of the molecule (atoms, bonds, transitions) with this
// name and key. Takes over the name (released here). 1, or 0 when the
// record does not fit the format or no block could be written.
int writeDB(FILE* file, char* name, const int* key, const CMol* mol);
// Opens an existing file (no truncation) and appends a record: 1 or 0.
int insertDB(const char* path, const char* name, const int* key, const CMol* mol);
// Frees the n-th in-use record (from 0 in file order): 1 or 0.
int removeDB(const char* path, int n);
// The next in-use record from the current position with this name and key
// (either may be null, not both) as a new molecule, the stream left at the
// next block; null at the end, on a damaged block chain, or for key[0] == 0.
// Damaged records (lengths, indexes, elements out of range) are skipped.
CMol* readDB(FILE* file, const char* name, const int* key);
// All records with the key, in file order: *list becomes a new array of
// new molecules (free each with freeMol, the array with std::free); the
// count, 0 with *list untouched when the file cannot be opened.
int filterDB(const char* path, const int* key, CMol*** list);
// The names of all in-use records (free each and the array with std::free).
int listDB(const char* path, char*** names);
