// Logical file table and file-name resolution. Engines never hard-code a
// file name: they ask for a logical name (INPUT, OUT, ARCHIVE, PROPARC,
// RETURN, MMFF94 ...) and getfilename2_ turns it into a path from the
// file-name mode, the molecule directory, the -i/-o overrides and, for
// parameter files, the folder of the engine programs. The job globals it
// reads are set by the engine start (KXStart.h).
#pragma once

#include <cstdio>

// One row of the logical file table.
struct KXLogicalFile {
  const char* logicalName;  // upper case, at most 15 characters
  const char* dirName;      // file name inside a molecule directory (mode 0)
  const char* suffix;       // suffix or file name for single-file naming (mode 1)
  const char* altName;      // alternate name (mode 2); parameter file name for kind > 0
  int kind;                 // 0 a file of the job, else a parameter-set code
};

// Number of rows of the table; kKXLogicalFiles[kKXLogicalFileCount] is the
// end row, whose logical name is empty.
constexpr int kKXLogicalFileCount = 58;
extern const KXLogicalFile kKXLogicalFiles[kKXLogicalFileCount + 1];

// Capacity assumed for a NUL-terminated path result (bytes, NUL included).
constexpr int kKXPathMax = 4096;

// The row of a logical name (exact, case-sensitive), or null.
const KXLogicalFile* findLogicalFile(const char* logicalName);

// Resolves a logical name into path. nameLength <= 0: name is
// NUL-terminated. With nameLength >= 1 and pathCapacity > 0 the path is
// blank-padded to pathCapacity; otherwise it is NUL-terminated and at most
// pathCapacity - 1 characters (kKXPathMax - 1 when pathCapacity <= 0).
// pathLength (may be null) receives the length of the path. An unknown name
// prints a warning and gives an empty path.
void getfilename2_(const char* name, char* path, int* pathLength, int nameLength, int pathCapacity);

// Resolves name (at most 1024 characters) and opens it for binary reading;
// a path shorter than 2 characters gives null without opening.
std::FILE* openCascadingFile(const char* name);

// The file name of a logical name for a directory in the current file-name
// mode. With a directory: a new string ("<dir>/<file>") that the caller
// frees with std::free; without one: the table's own text (not to be
// freed). A name not in the table is used as the file name itself.
const char* FileName(const char* directory, const char* name);

// 1 unless the file-name mode is 1 (single-file names).
int molsInDirectoriesByDefault();
