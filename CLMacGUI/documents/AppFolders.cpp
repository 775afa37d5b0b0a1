// The application's folder and its per-run temporary area.
#include "CLMacGUI/documents/AppFolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "CLMacGUI/documents/FileHelpers.h"

namespace {

constexpr const char* kAreaName = "OrvantaModel";
constexpr const char* kLockName = "lock";
// A run folder exists for a moment before its lock file does. The grace time keeps another run
// from taking such a folder for an abandoned one.
constexpr time_t kLocklessGraceSeconds = 60;

// The descriptor stays open for as long as the area is in use, because the lock on it marks the
// folder as belonging to a live run.
struct TempArea {
    std::string parent;  // .../OrvantaModel
    std::string run;     // .../OrvantaModel/run.XXXXXX
    int lockFd = -1;
};
// An empty run means that no folder has been made. A failed attempt leaves it empty, so the next
// request tries again.
TempArea gArea;

// .../OrvantaModel inside the per-user temporary folder, made 0700 when
// missing; it must be a real folder the user owns.
OSStatus areaParent(std::string* out) {
    FSRef temp;
    OSErr err = FSFindFolder(kUserDomain, kTemporaryFolderType, kCreateFolder, &temp);
    if (err != noErr) return err;
    std::string path = OVFSRefPath(&temp) + "/" + kAreaName;
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return -errno;
    struct stat info;
    // lstat looks at the entry itself, so a symbolic link in place of the folder fails the test
    // below.
    if (lstat(path.c_str(), &info) != 0) return -errno;
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid()) return permErr;
    *out = path;
    return noErr;
}

OSStatus makeRunFolder() {
    std::string parent;
    OSStatus err = areaParent(&parent);
    if (err != noErr) return err;
    std::string pattern = parent + "/run.XXXXXX";
    // mkdtemp writes the final name over the X characters, so it needs a writable copy that ends
    // in a null.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (!mkdtemp(name.data())) return -errno;
    std::string run = name.data();
    int dirFd = open(run.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) return -errno;
    // Created relative to the opened folder, so it lands there whatever happens to the path.
    // O_CLOEXEC keeps a program started later from inheriting the descriptor and holding the lock
    // after this run has ended.
    int fd = openat(dirFd, kLockName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    close(dirFd);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, because the cleanup calls can change errno.
        int saved = errno;
        if (fd >= 0) close(fd);
        deletePOSIXDirectory(run.c_str());
        return -saved;
    }
    gArea.parent = parent;
    gArea.run = run;
    gArea.lockFd = fd;
    return noErr;
}

// True when the run that made folder (an entry of the area, opened without
// following links) has ended: its lock file can be locked, or it has none
// and is older than the grace time.
bool runHasEnded(int parentFd, const char* name) {
    // Every doubtful case answers false, which keeps the folder.
    struct stat info;
    if (fstatat(parentFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid()) return false;
    int dirFd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) return false;
    int lockFd = openat(dirFd, kLockName, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    close(dirFd);
    if (lockFd < 0) return errno == ENOENT && time(nullptr) - info.st_mtime > kLocklessGraceSeconds;
    // A live run holds the lock, and LOCK_NB makes the attempt fail at once instead of waiting for
    // it.
    bool free = flock(lockFd, LOCK_EX | LOCK_NB) == 0;
    close(lockFd);  // lets the lock go again
    return free;
}

}  // namespace

OSStatus GetImagePath(char* buffer, size_t size) {
    char exe[PATH_MAX];
    // readlink adds no terminating null, so one byte is kept back for it.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return fnfErr;
    exe[n] = 0;
    char* slash = std::strrchr(exe, '/');
    if (!slash) return fnfErr;
    *slash = 0;
    // The terminating null needs room too: a path of 10 characters takes a buffer of 11. If it
    // does not fit, the buffer is left untouched.
    if (std::strlen(exe) + 1 > size) return -37;
    std::memcpy(buffer, exe, std::strlen(exe) + 1);
    return noErr;
}

OSStatus GetAppTempArea(FSRef* folder) {
    if (gArea.run.empty()) {
        OSStatus err = makeRunFolder();
        if (err != noErr) return err;
    }
    return FSPathMakeRef(reinterpret_cast<const UInt8*>(gArea.run.c_str()), folder, nullptr);
}

const char* AppTempAreaPath() {
    FSRef ignored;
    // The pointer goes into gArea and holds until ReleaseAppTempArea clears it.
    return GetAppTempArea(&ignored) == noErr ? gArea.run.c_str() : "";
}

int CleanAppTempArea() {
    std::string parent;
    if (areaParent(&parent) != noErr) return 0;
    int parentFd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (parentFd < 0) return 0;
    // closedir closes the descriptor it was given, and parentFd is still needed for the checks, so
    // the listing gets a duplicate.
    DIR* dir = fdopendir(dup(parentFd));
    int removed = 0;
    std::string own = gArea.run.empty() ? "" : gArea.run.substr(gArea.run.rfind('/') + 1);
    // Names are collected first and deleted after the listing is closed, so the folder does not
    // change while it is being read.
    std::vector<std::string> ended;
    if (dir) {
        while (dirent* entry = readdir(dir)) {
            const char* name = entry->d_name;
            if (!std::strcmp(name, ".") || !std::strcmp(name, "..") || own == name) continue;
            if (runHasEnded(parentFd, name)) ended.push_back(name);
        }
        closedir(dir);
    }
    close(parentFd);
    for (const std::string& name : ended)
        if (deletePOSIXDirectory((parent + "/" + name).c_str()) == 0) ++removed;
    return removed;
}

void ReleaseAppTempArea() {
    if (gArea.run.empty()) return;
    // The lock is held until the folder is gone. If it were closed first, another run's cleanup
    // could take the folder as ended and delete it at the same time.
    deletePOSIXDirectory(gArea.run.c_str());
    if (gArea.lockFd >= 0) close(gArea.lockFd);
    gArea = TempArea();
}
