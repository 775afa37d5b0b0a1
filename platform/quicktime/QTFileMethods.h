// The narrow table of file operations beneath the image and movie writers.
// A null entry means the system's own call. Tests replace entries to make a
// chosen call fail and show that a failed write leaves the target intact.
#pragma once

#include <sys/types.h>

#include <cstddef>

struct OVQTFileMethods {
  ssize_t (*write)(int fd, const void* data, size_t size);
  ssize_t (*pwrite)(int fd, const void* data, size_t size, off_t offset);
  int (*fsync)(int fd);
  int (*rename)(const char* from, const char* to);
};

// Installs `methods` (null: all system calls) and returns the previous table.
OVQTFileMethods OVQTSetFileMethods(const OVQTFileMethods* methods);

// Thin wrappers that the writers call.
ssize_t OVQTWrite(int fd, const void* data, size_t size);
ssize_t OVQTPWrite(int fd, const void* data, size_t size, off_t offset);
int OVQTFsync(int fd);
int OVQTRename(const char* from, const char* to);

// The permissions of a new file: 0666 less the process's umask (a temporary
// file from mkstemp is 0600 until it is given these).
mode_t OVQTNewFileMode();
