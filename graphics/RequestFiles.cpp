// Files named by requests: one component of the working directory.
#include "graphics/RequestFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Reads and replaces files by bare name in the working directory. Opening for reading and starting
// an output both test the name here first. An output runs from begin_request_output, through the
// caller's writes to its file, to finish or abandon; both clear the file pointer, so abandoning
// after a finish does nothing.
int valid_request_file_name(const char* name) {
  if (!name || !*name || std::strchr(name, '/')) return 0;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return 0;
  return 1;
}

std::FILE* open_request_file(const char* name) {
  if (!valid_request_file_name(name)) return nullptr;
  const int fd = openat(AT_FDCWD, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "r");
  if (!file) close(fd);
  return file;
}

int begin_request_output(const char* target, RequestOutput* out) {
  *out = RequestOutput();
  if (!valid_request_file_name(target)) return -EINVAL;
  char pattern[] = ".ov_graphics.XXXXXX";
  const int fd = mkstemp(pattern);
  if (fd < 0) return -errno;
  // the finished file gets the mode a plain create would have given it
  const mode_t mask = umask(0);
  umask(mask);
  // mkstemp creates the file for its owner alone, so the mode is widened here; with a umask of 022
  // it becomes 0644.
  fchmod(fd, 0666 & ~mask);
  out->file = fdopen(fd, "wb");
  if (!out->file) {
    // Saved first, because close and unlink may overwrite errno.
    const int error = errno;
    close(fd);
    unlink(pattern);
    return -error;
  }
  out->temp = pattern;
  out->target = target;
  return 0;
}

int finish_request_output(RequestOutput* out) {
  if (!out->file) return -EBADF;
  int status = 0;
  if (std::fflush(out->file) != 0 || std::ferror(out->file)) status = -(errno ? errno : EIO);
  // Syncing comes before the rename, which is skipped once status holds an error; the first error
  // is the one returned.
  if (status == 0 && fsync(fileno(out->file)) != 0) status = -errno;
  if (std::fclose(out->file) != 0 && status == 0) status = -(errno ? errno : EIO);
  out->file = nullptr;
  if (status == 0 && std::rename(out->temp.c_str(), out->target.c_str()) != 0) status = -errno;
  if (status != 0) unlink(out->temp.c_str());
  return status;
}

void abandon_request_output(RequestOutput* out) {
  if (!out->file) return;
  std::fclose(out->file);
  out->file = nullptr;
  unlink(out->temp.c_str());
}
