// File operations of the image and movie writers; see QTFileMethods.h.
#include "platform/quicktime/QTFileMethods.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace {
// Sends every file call through one replaceable table that is looked up afresh each time, so a
// swap takes effect at the next call. The setter hands back the old table by value for the caller
// to restore.
OVQTFileMethods gMethods = {nullptr, nullptr, nullptr, nullptr};  // main thread only
}

OVQTFileMethods OVQTSetFileMethods(const OVQTFileMethods* methods) {
  OVQTFileMethods previous = gMethods;
  gMethods = methods ? *methods : OVQTFileMethods{nullptr, nullptr, nullptr, nullptr};
  return previous;
}

ssize_t OVQTWrite(int fd, const void* data, size_t size) {
  return gMethods.write ? gMethods.write(fd, data, size) : ::write(fd, data, size);
}
ssize_t OVQTPWrite(int fd, const void* data, size_t size, off_t offset) {
  return gMethods.pwrite ? gMethods.pwrite(fd, data, size, offset) : ::pwrite(fd, data, size, offset);
}
int OVQTFsync(int fd) { return gMethods.fsync ? gMethods.fsync(fd) : ::fsync(fd); }
int OVQTRename(const char* from, const char* to) {
  return gMethods.rename ? gMethods.rename(from, to) : std::rename(from, to);
}

mode_t OVQTNewFileMode() {
  static const mode_t mode = [] {
    // umask can be read only by setting it, so it is zeroed and put straight back. Mask 022 gives
    // 0644.
    mode_t mask = umask(0);
    umask(mask);
    return (mode_t)(0666 & ~mask);
  }();
  return mode;
}
