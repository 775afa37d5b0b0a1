// The one way documents reach the disk: every file this subsystem writes
// (molecule documents in place or under a new name, repairs, compactions,
// sheet files, package property lists, marker files) is written into a
// temporary file beside its target, flushed and synced, and then renamed
// over the target. A failure at any step removes the temporary file and
// leaves the target exactly as it was; a new name is never left half made.
//
// When the target is a document held open by a stream with its exclusive
// advisory lock, the new file takes the lock before it takes the name and
// the caller's stream is moved onto it, so the lock is never given up.
//
// The file calls sit in a table that tests replace to fail a chosen
// temporary file, write, fsync or rename (null entries are the system's own
// calls).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>

struct OVDocFileMethods {
    ssize_t (*write)(int fd, const void* data, size_t size);
    int (*fsync)(int fd);
    int (*rename)(const char* from, const char* to);
    int (*mkostemp)(char* pattern, int flags);  // makes the temporary file
};

// Installs methods (null: all system calls); returns the previous table.
// Main thread only, like every writer of this subsystem.
OVDocFileMethods OVDocSetFileMethods(const OVDocFileMethods* methods);

// An open temporary file beside a target. stream reads, writes and seeks
// like an ordinary stdio stream; its writes go through the table.
struct SafeWriteFile {
    std::string target;
    std::string temp;
    int fd = -1;
    FILE* stream = nullptr;
    SafeWriteFile() = default;
    SafeWriteFile(const SafeWriteFile&) = delete;
    SafeWriteFile& operator=(const SafeWriteFile&) = delete;
    ~SafeWriteFile();  // aborts when neither committed nor aborted
};

// Creates the temporary file ".<name>.XXXXXX" in the target's folder with
// the target's permissions (or those of a new file). 0, -50 for a target
// that is not an absolute path to a file, -38 when the file cannot be made.
int SafeWriteBegin(SafeWriteFile* file, const char* target);
// Flushes, syncs, locks and renames the temporary file onto the target.
// With replace (the document's open stream), replace is moved onto the
// new file at its start and keeps the exclusive lock. 0 or a negative
// system code; on failure the target is untouched and the temporary file
// removed.
int SafeWriteCommit(SafeWriteFile* file, FILE* replace);
void SafeWriteAbort(SafeWriteFile* file);

// A whole file from memory through the same steps.
int SafeWriteBytes(const char* target, const void* data, size_t size);

// The path of an open stream's file ("" when it has none).
std::string SafeWritePathOfStream(FILE* stream);
