// The per-user private folder shared with the job machinery.
#include "CLMacGUI/documents/HostParamsPath.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Creates or accepts a private folder and builds the per-user path that is put through that check.
// The owner and mode checks work on the opened folder itself, so the folder examined is the one
// whose mode is narrowed.
int EnsurePrivateFolder(const char* folder) {
    if (!folder || folder[0] != '/') return EINVAL;
    if (mkdir(folder, 0700) != 0 && errno != EEXIST) return errno;
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // With O_DIRECTORY, a link may be reported as ENOTDIR; a plain file at this path also ends up
    // as ELOOP.
    if (fd < 0) return errno == ENOTDIR ? ELOOP : errno;
    struct stat info;
    int status = 0;
    if (fstat(fd, &info) != 0) {
        status = errno;
    } else if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
        status = EACCES;
    } else if ((info.st_mode & 077) != 0 && fchmod(fd, 0700) != 0) {
        status = errno;
    }
    close(fd);
    return status;
}

int GetHostParamsPath(char* path, size_t size) {
    if (!path || size == 0) return EINVAL;
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    int n;
    if (runtime && runtime[0] == '/')
        n = snprintf(path, size, "%s/ORVANTA", runtime);
    else
        n = snprintf(path, size, "/tmp/ORVANTA-%u", unsigned(geteuid()));
    // snprintf returns the full length needed, so a result equal to size already means a cut path.
    if (n < 0 || size_t(n) >= size) {
        path[0] = '\0';
        return ENAMETOOLONG;
    }
    return EnsurePrivateFolder(path);
}
