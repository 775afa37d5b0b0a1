// Path splitting and file and folder helpers.
#include "CLMacGUI/documents/FileHelpers.h"

#include "CLMacGUI/documents/SectionFile.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Splits paths into caller-sized buffers, removes folder trees, reserves unique names, opens and
// locks files, and sets Finder data through the File Manager. The splitters write through one
// clipping copy that ends the text with a NUL and skips a null or zero-size output. Tree removal
// works from open folder descriptors: each folder is emptied before it is removed, and the first
// failure travels back up unchanged. Opening by file reference is path lookup followed by the
// plain path open, so both share the same locking.
void CopyOut(const char* from, size_t n, char* out, size_t outSize) {
    if (!out || outSize == 0) return;
    n = std::min(n, outSize - 1);
    memmove(out, from, n);
    out[n] = '\0';
}

constexpr int kMaxTreeDepth = 512;

// Removes everything inside the open folder dirFd; path is for messages.
int DeleteTreeAt(int dirFd, const std::string& path, int depth) {
    // The top folder has depth 0, so depth 513 is the first refused. The limit bounds the
    // recursion, in which each level keeps two descriptors open.
    if (depth > kMaxTreeDepth) return ELOOP;
    // closedir also closes the descriptor under the stream. Listing through a duplicate leaves
    // dirFd open for the calls below and for the caller, who closes it.
    int listFd = dup(dirFd);
    DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0) close(listFd);
        return kDocCannotOpenFolder;
    }
    int status = 0;
    while (struct dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (!strcmp(name, ".") || !strcmp(name, "..")) continue;
        std::string child = path + "/" + name;
        struct stat info;
        if (fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            status = -errno;
            printf("deletePOSIXDirectory:stat on %s returned %d\n", child.c_str(), status);
            break;
        }
        if (!S_ISDIR(info.st_mode)) {
            // Files, links and everything else that is not a folder: the
            // entry itself goes; a link's target is never touched.
            if (unlinkat(dirFd, name, 0) != 0) {
                status = -errno;
                printf("deletePOSIXDirectory:delete on %s returned %d\n", child.c_str(), status);
                break;
            }
            continue;
        }
        // If the entry has become a link since the check above, this open fails instead of
        // following it.
        int childFd = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (childFd < 0) {
            status = kDocCannotOpenFolder;
            break;
        }
        status = DeleteTreeAt(childFd, child, depth + 1);
        close(childFd);
        // A folder can be removed only when empty, so this waits for the recursion to report 0.
        if (status == 0 && unlinkat(dirFd, name, AT_REMOVEDIR) != 0) status = -errno;
        if (status != 0) break;
    }
    closedir(dir);
    return status;
}

}  // namespace

// "/a/b.txt" gives "/a" and "b.txt"; "/b" gives an empty folder and "b"; "/a/" gives "/a" and an
// empty name. Without a slash the whole text is the name.
void pathFile(const char* path, char* folder, size_t folderSize, char* name, size_t nameSize) {
    if (!path) path = "";
    const char* slash = strrchr(path, '/');
    if (!slash) {
        CopyOut("", 0, folder, folderSize);
        CopyOut(path, strlen(path), name, nameSize);
        return;
    }
    std::string tail(slash + 1);
    CopyOut(path, size_t(slash - path), folder, folderSize);
    CopyOut(tail.c_str(), tail.size(), name, nameSize);
}

void basenamePOSIX(const char* fileName, char* base, size_t baseSize, char* extension, size_t extensionSize) {
    std::string name = fileName ? fileName : "";
    size_t dot = name.rfind('.');
    // ".profile" keeps its whole name as base with no extension, while "a.tar.gz" splits into
    // "a.tar" and "gz".
    if (dot == std::string::npos || dot == 0) {
        CopyOut("", 0, extension, extensionSize);
        CopyOut(name.c_str(), name.size(), base, baseSize);
        return;
    }
    CopyOut(name.c_str() + dot + 1, name.size() - dot - 1, extension, extensionSize);
    CopyOut(name.c_str(), dot, base, baseSize);
}

int deletePOSIXDirectory(const char* path) {
    if (!path) return kDocCannotOpenFolder;
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return kDocCannotOpenFolder;
    int status = DeleteTreeAt(fd, path, 0);
    close(fd);
    // The top folder goes last, by path, and only if everything inside it went.
    if (status == 0 && rmdir(path) != 0) status = -errno;
    return status;
}

// With base "/t/job" and suffix ".txt" the tries are "/t/job.txt", "/t/job1.txt", up to
// "/t/job999.txt". The file made stays behind, empty, to hold the name, and base changes only on
// success.
int MakeUniqueNameFromBasePOSIX(char* base, const char* suffix) {
    if (!base) return -50;
    if (!suffix) suffix = "";
    std::string stem = base;
    for (int i = 0; i < 1000; ++i) {
        std::string candidate = stem + (i ? std::to_string(i) : std::string()) + suffix;
        // Leaves room for the ending NUL in the 4096-byte buffer.
        if (candidate.size() >= 4096) return -ENAMETOOLONG;
        int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            memcpy(base, candidate.c_str(), candidate.size() + 1);
            return 0;
        }
        // Only a taken name leads to the next number; a missing folder or a refused permission
        // would fail for each candidate.
        if (errno != EEXIST) return -errno;
    }
    return kDocNoUniqueName;
}

FILE* OpenPathAsPOSIX(const char* path, int writable) {
    if (!path) return nullptr;
    if (!writable) return fopen(path, "r");
    int fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // LOCK_NB gives up at once when another opener holds the lock. The lock belongs to the open
    // file, so it lasts until the returned stream is closed.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return nullptr;
    }
    int flags = fcntl(fd, F_GETFL);
    // Non-blocking mode was wanted for the open alone; the stream's reads and writes should wait
    // as usual.
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE* file = fdopen(fd, "r+");
    if (!file) close(fd);
    return file;
}

// Returns fcntl's own result, -1 with errno set on failure. A length of 0 covers everything from
// the offset to the end of the file.
int lock_reg(int fd, int command, short type, int64_t offset, short whence, int64_t length) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_start = off_t(offset);
    lock.l_whence = whence;
    lock.l_len = off_t(length);
    return fcntl(fd, command, &lock);
}

FILE* OpenFSRefAsPOSIX(const FSRef* ref, int writable) {
    if (!ref) return nullptr;
    UInt8 path[4096];
    if (FSRefMakePath(ref, path, sizeof path) != noErr) return nullptr;
    return OpenPathAsPOSIX(reinterpret_cast<const char*>(path), writable);
}

OSErr GetUserPrefsPath(char* path, size_t size) {
    if (!path || size == 0) return -50;
    path[0] = '\0';
    FSRef folder;
    OSErr status = FSFindFolder(kOnAppropriateDisk, kPreferencesFolderType, kDontCreateFolder, &folder);
    if (status != noErr) return status;
    static const char kPrefsFolder[] = "/MacOrvanta Prefs Folder";
    UInt8 found[4096];
    status = OSErr(FSRefMakePath(&folder, found, sizeof found));
    if (status != noErr) return status;
    size_t length = strlen(reinterpret_cast<const char*>(found));
    // sizeof counts the ending NUL, so the suffix needs 25 bytes: a 10-character folder path fits
    // in 35 bytes but not in 34.
    if (length + sizeof kPrefsFolder > size) return OSErr(errFSNameTooLong);
    memcpy(path, found, length);
    memcpy(path + length, kPrefsFolder, sizeof kPrefsFolder);
    return noErr;
}

OSStatus SetFileCreatorTypePOSIX(const char* path, OSType type, OSType creator) {
    if (!path) return -50;
    FSRef ref;
    OSStatus status = FSPathMakeRef(reinterpret_cast<const UInt8*>(path), &ref, nullptr);
    if (status != noErr) return status;
    FSCatalogInfo info {};
    FileInfo finder {};
    finder.fileType = type;
    finder.fileCreator = creator;
    memcpy(info.finderInfo, &finder, sizeof finder);
    // The mask limits the change to the Finder information, so the other zeroed fields of info are
    // not applied.
    return FSSetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info);
}
