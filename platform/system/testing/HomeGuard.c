// The home guard: a small library that ctest preloads into every test
// program (and so into the programs they start) in the default build. It
// notes each path under the home of the user who runs the suite
// (OV_GUARD_HOME, set by the test main) that a process opens, makes, lists
// or looks up, in the report file OV_GUARD_REPORT; the test main fails the
// run when the file holds a line. Paths under OV_GUARD_EXEMPT (the checkout,
// the build, the test's own folder; colon-separated) are the test's own.
// Until the test main has named the home nothing is checked.
//
// Each call is passed on unchanged to the C library's own function.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dirent.h>
#include <stdbool.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>


// A path made absolute against the folder `dirfd` (or the working folder)
// and with "." and ".." taken out lexically; false when it cannot be.
static bool Absolute(int dirfd, const char* path, char* out, size_t size) {
    char joined[2 * PATH_MAX];
    if (path[0] == '/') {
        if (strlen(path) >= sizeof joined) return false;
        strcpy(joined, path);
    } else {
        char base[PATH_MAX];
        if (dirfd == AT_FDCWD) {
            if (!getcwd(base, sizeof base)) return false;
        } else {
            char link[64];
            snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
            const ssize_t n = readlink(link, base, sizeof base - 1);
            if (n <= 0) return false;
            base[n] = '\0';
        }
        if (snprintf(joined, sizeof joined, "%s/%s", base, path) >= (int)sizeof joined) return false;
    }
    // Lexical clean-up: components pushed onto `out`, ".." pops one.
    size_t length = 0;
    out[0] = '\0';
    for (char* part = joined; *part;) {
        while (*part == '/') ++part;
        if (!*part) break;
        char* end = strchr(part, '/');
        const size_t n = end ? (size_t)(end - part) : strlen(part);
        if (n == 1 && part[0] == '.') {
        } else if (n == 2 && part[0] == '.' && part[1] == '.') {
            while (length > 0 && out[length - 1] != '/') --length;
            if (length > 0) --length;
            out[length] = '\0';
        } else {
            if (length + 1 + n + 1 > size) return false;
            out[length++] = '/';
            memcpy(out + length, part, n);
            length += n;
            out[length] = '\0';
        }
        part += n;
    }
    if (length == 0) strcpy(out, "/");
    return true;
}

// Whether `path` is `folder` or lies below it.
static bool Under(const char* path, const char* folder, size_t n) {
    return n > 0 && strncmp(path, folder, n) == 0 && (path[n] == '\0' || path[n] == '/');
}

static bool Exempt(const char* path) {
    const char* list = getenv("OV_GUARD_EXEMPT");
    while (list && *list) {
        const char* end = strchr(list, ':');
        const size_t n = end ? (size_t)(end - list) : strlen(list);
        if (Under(path, list, n)) return true;
        list = end ? end + 1 : NULL;
    }
    return false;
}

// Appends one line to the report with raw system calls, so that the guard
// never calls back into itself.
static void Note(const char* call, const char* path) {
    const char* report = getenv("OV_GUARD_REPORT");
    if (!report || !*report) return;
    char line[PATH_MAX + 128];
    const int n = snprintf(line, sizeof line, "%s %s (process %d)\n", call, path, (int)getpid());
    if (n <= 0) return;
    const long fd = syscall(SYS_openat, AT_FDCWD, report, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    syscall(SYS_write, fd, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
    syscall(SYS_close, fd);
}

static void Check(const char* call, int dirfd, const char* path) {
    if (!path || !*path) return;
    const char* home = getenv("OV_GUARD_HOME");
    if (!home || home[0] != '/' || home[1] == '\0') return;
    char absolute[PATH_MAX];
    if (!Absolute(dirfd, path, absolute, sizeof absolute)) return;
    if (Under(absolute, home, strlen(home)) && !Exempt(absolute)) Note(call, absolute);
}

static mode_t ModeArgument(int flags, va_list args) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}



#define OV_GUARD_OPEN(name)                                                   \
    int name(const char* path, int flags, ...) {                              \
        va_list args;                                                         \
        va_start(args, flags);                                                \
        const mode_t mode = ModeArgument(flags, args);                        \
        va_end(args);                                                         \
        Check(#name, AT_FDCWD, path);                                         \
        static int (*real)(const char*, int, ...);                            \
        if (!real) real = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, #name); \
        return real(path, flags, mode);                                       \
    }
#define OV_GUARD_OPENAT(name)                                                 \
    int name(int dirfd, const char* path, int flags, ...) {                   \
        va_list args;                                                         \
        va_start(args, flags);                                                \
        const mode_t mode = ModeArgument(flags, args);                        \
        va_end(args);                                                         \
        Check(#name, dirfd, path);                                            \
        static int (*real)(int, const char*, int, ...);                       \
        if (!real) real = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, #name); \
        return real(dirfd, path, flags, mode);                                \
    }
#define OV_GUARD_PATH_CALL(result, name, params, args)                        \
    result name params {                                                      \
        Check(#name, AT_FDCWD, path);                                         \
        static result(*real) params;                                          \
        if (!real) real = (result(*) params)dlsym(RTLD_NEXT, #name);         \
        return real args;                                                     \
    }

OV_GUARD_OPEN(open)
OV_GUARD_OPEN(open64)
OV_GUARD_OPEN(__open_2)
OV_GUARD_OPEN(__open64_2)
OV_GUARD_OPENAT(openat)
OV_GUARD_OPENAT(openat64)
OV_GUARD_PATH_CALL(FILE*, fopen, (const char* path, const char* mode), (path, mode))
OV_GUARD_PATH_CALL(FILE*, fopen64, (const char* path, const char* mode), (path, mode))
OV_GUARD_PATH_CALL(FILE*, freopen, (const char* path, const char* mode, FILE* stream), (path, mode, stream))
OV_GUARD_PATH_CALL(int, creat, (const char* path, mode_t mode), (path, mode))
OV_GUARD_PATH_CALL(int, creat64, (const char* path, mode_t mode), (path, mode))
OV_GUARD_PATH_CALL(int, mkdir, (const char* path, mode_t mode), (path, mode))
OV_GUARD_PATH_CALL(DIR*, opendir, (const char* path), (path))
OV_GUARD_PATH_CALL(int, access, (const char* path, int mode), (path, mode))
OV_GUARD_PATH_CALL(int, stat, (const char* path, struct stat* buffer), (path, buffer))
OV_GUARD_PATH_CALL(int, lstat, (const char* path, struct stat* buffer), (path, buffer))
OV_GUARD_PATH_CALL(int, stat64, (const char* path, struct stat64* buffer), (path, buffer))
OV_GUARD_PATH_CALL(int, lstat64, (const char* path, struct stat64* buffer), (path, buffer))
OV_GUARD_PATH_CALL(int, unlink, (const char* path), (path))
OV_GUARD_PATH_CALL(int, rmdir, (const char* path), (path))

