// Temporary file, sync and rename for every document write; see SafeWrite.h.
#include "CLMacGUI/documents/SafeWrite.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

OVDocFileMethods gMethods = {nullptr, nullptr, nullptr, nullptr};

ssize_t DoWrite(int fd, const void* data, size_t size) {
    return gMethods.write ? gMethods.write(fd, data, size) : ::write(fd, data, size);
}
int DoFsync(int fd) { return gMethods.fsync ? gMethods.fsync(fd) : ::fsync(fd); }
int DoRename(const char* from, const char* to) {
    return gMethods.rename ? gMethods.rename(from, to) : ::rename(from, to);
}
int DoMkostemp(char* pattern, int flags) {
    return gMethods.mkostemp ? gMethods.mkostemp(pattern, flags) : ::mkostemp(pattern, flags);
}

// The mask can only be read by setting another, so it is set to 0 and put back at once. With a
// mask of 022 a new file gets 0644.
mode_t NewFileMode() {
    mode_t mask = umask(0);
    umask(mask);
    return mode_t(0666 & ~mask);
}

// The stdio stream over the temporary descriptor: writes through the table,
// and closing the stream leaves the descriptor to the SafeWriteFile.
ssize_t CookieRead(void* cookie, char* buffer, size_t size) {
    // The cookie is the address of the SafeWriteFile's fd field, so the descriptor is looked up at
    // each call and that object must outlive the stream.
    int fd = *static_cast<int*>(cookie);
    for (;;) {
        ssize_t n = ::read(fd, buffer, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

// Goes on until the whole block is written, taking up short writes where they stopped and
// repeating interrupted ones. A failure after part of the block returns the shorter count.
ssize_t CookieWrite(void* cookie, const char* data, size_t size) {
    int fd = *static_cast<int*>(cookie);
    size_t done = 0;
    while (done < size) {
        ssize_t n = DoWrite(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, so one is supplied for the callers that turn
            // errno into a status.
            if (n == 0) errno = EIO;
            return done ? ssize_t(done) : -1;
        }
        done += size_t(n);
    }
    return ssize_t(done);
}

// Stdio expects the resulting absolute position back through offset, whatever whence was.
int CookieSeek(void* cookie, off64_t* offset, int whence) {
    int fd = *static_cast<int*>(cookie);
    off_t at = lseek(fd, off_t(*offset), whence);
    if (at < 0) return -1;
    *offset = at;
    return 0;
}

// SafeWriteCommit closes the stream first and still needs the descriptor afterwards to move the
// caller's stream onto it.
int CookieClose(void*) { return 0; }

// The rename is an entry in the folder, so the folder is synced as well as the file. "/a/b" gives
// "/a", and "/b" gives "/".
int FsyncFolder(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -errno;
    int status = DoFsync(fd) == 0 ? 0 : -errno;
    ::close(fd);
    return status;
}

}  // namespace

OVDocFileMethods OVDocSetFileMethods(const OVDocFileMethods* methods) {
    OVDocFileMethods previous = gMethods;
    gMethods = methods ? *methods : OVDocFileMethods{nullptr, nullptr, nullptr, nullptr};
    return previous;
}

SafeWriteFile::~SafeWriteFile() { SafeWriteAbort(this); }

std::string SafeWritePathOfStream(FILE* stream) {
    if (!stream || fileno(stream) < 0) return std::string();
    char link[64], target[PATH_MAX + 1];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(stream));
    // readlink adds no terminator, so the string is built from the returned length.
    ssize_t n = readlink(link, target, PATH_MAX);
    if (n <= 0) return std::string();
    return std::string(target, size_t(n));
}

int SafeWriteBegin(SafeWriteFile* file, const char* target) {
    if (!file || !target || target[0] != '/') return -50;
    // An object used before first drops its earlier temporary file.
    SafeWriteAbort(file);
    std::string path(target);
    // A document reached through a link is replaced where it really lives,
    // so the link keeps pointing at it.
    struct stat link;
    char real[PATH_MAX];
    if (lstat(target, &link) == 0 && S_ISLNK(link.st_mode) && realpath(target, real)) path = real;
    size_t slash = path.rfind('/');
    // A path ending in a slash names no file: "/a/" has its last slash at 2, and 3 >= 3 refuses
    // it.
    if (slash + 1 >= path.size()) return -50;
    // "/a/b" becomes "/a/.b.XXXXXX". Staying in the same folder keeps both names on one file
    // system, which rename needs.
    std::string pattern = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = DoMkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return -38;
    // Recorded before anything else can fail, so that SafeWriteAbort finds both the descriptor and
    // the name to remove.
    file->fd = fd;
    file->temp = name.data();
    file->target = path;
    struct stat info;
    // mkostemp creates the file with mode 0600, which the target would otherwise take on with the
    // rename.
    fchmod(fd, stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : NewFileMode());
    cookie_io_functions_t io = {CookieRead, CookieWrite, CookieSeek, CookieClose};
    file->stream = fopencookie(&file->fd, "w+", io);
    if (!file->stream) {
        SafeWriteAbort(file);
        return -38;
    }
    return 0;
}

void SafeWriteAbort(SafeWriteFile* file) {
    if (!file) return;
    // The stream goes first because fclose may still flush through the descriptor. Each field is
    // reset, so a second call, or the destructor after a commit, does nothing.
    if (file->stream) fclose(file->stream);
    file->stream = nullptr;
    if (file->fd >= 0) ::close(file->fd);
    file->fd = -1;
    if (!file->temp.empty()) unlink(file->temp.c_str());
    file->temp.clear();
}

int SafeWriteCommit(SafeWriteFile* file, FILE* replace) {
    if (!file || !file->stream || file->fd < 0) return -38;
    int status = 0;
    if (fflush(file->stream) != 0 || ferror(file->stream)) status = errno ? -errno : -36;
    // A failure that leaves errno at 0 is still a failure.
    if (status == 0 && DoFsync(file->fd) != 0) status = errno ? -errno : -36;
    // The new file holds the lock before it holds the name.
    if (status == 0 && replace) flock(file->fd, LOCK_EX | LOCK_NB);
    if (status == 0 && DoRename(file->temp.c_str(), file->target.c_str()) != 0) status = errno ? -errno : -36;
    if (status) {
        SafeWriteAbort(file);
        return status;
    }
    file->temp.clear();  // now the target's name: never removed
    FsyncFolder(file->target);
    fclose(file->stream);
    file->stream = nullptr;
    if (replace) {
        // Pending output is flushed while the descriptor still refers to the old file, so it
        // cannot land in the new one.
        fflush(replace);
        // dup2 clears close-on-exec: the stream keeps its own, or every
        // program started later would hold the document and its lock.
        const int flags = fcntl(fileno(replace), F_GETFD);
        // Both descriptors now share one open file and its flock, so closing file->fd below does
        // not release the lock.
        if (dup2(file->fd, fileno(replace)) < 0) status = -errno;
        else if (flags >= 0) fcntl(fileno(replace), F_SETFD, flags);
        // The shared offset stands where the writing left it, so the caller's stream is put back
        // to the start.
        fseeko(replace, 0, SEEK_SET);
    }
    ::close(file->fd);
    file->fd = -1;
    return status;
}

int SafeWriteBytes(const char* target, const void* data, size_t size) {
    SafeWriteFile file;
    if (int status = SafeWriteBegin(&file, target)) return status;
    // With size 0 the write is skipped, and the commit puts an empty file in place.
    if (size && fwrite(data, 1, size, file.stream) != size) {
        int status = errno ? -errno : -36;
        SafeWriteAbort(&file);
        return status;
    }
    return SafeWriteCommit(&file, nullptr);
}
