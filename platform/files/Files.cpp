// FSRef and friends over POSIX paths.
#include "platform/files/Files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/cf/CFInternal.h"

// ---------------------------------------------------------------- the path table

namespace {
// Guards the three tables below. It is not recursive, so code holding it must not call HandleFor
// or OVFSRefPath, which lock it themselves.
std::mutex gLock;
// Entries are only appended, so a handle keeps its meaning for the life of the process. Handle 0
// is kept free to mean no reference.
std::vector<std::string> gPaths;           // handle - 1 -> path
std::map<std::string, UInt32> gHandles;    // path -> handle
std::map<std::string, std::pair<OSType, OSType>> gExtensionTypes;  // lower-case extension -> type, creator
}  // namespace

// Gives the same path the same handle each time. The first path is stored at index 0 and gets
// handle 1.
static UInt32 HandleFor(const std::string& path) {
  std::lock_guard<std::mutex> guard(gLock);
  auto it = gHandles.find(path);
  if (it != gHandles.end()) return it->second;
  gPaths.push_back(path);
  UInt32 handle = UInt32(gPaths.size());
  gHandles[path] = handle;
  return handle;
}

// Returns a copy, since another thread may grow the vector as soon as the lock is released. An
// empty string stands for a null, zero or unknown reference, and callers test for that.
std::string OVFSRefPath(const FSRef* ref) {
  if (!ref || ref->handle == 0) return std::string();
  std::lock_guard<std::mutex> guard(gLock);
  return ref->handle <= gPaths.size() ? gPaths[ref->handle - 1] : std::string();
}

static OSStatus ErrnoStatus(int e) {
  switch (e) {
    case ENOENT: return fnfErr;
    case ENOTDIR: return dirNFErr;
    case EEXIST: return dupFNErr;
    case EACCES: case EPERM: return permErr;
    case EROFS: return wrPermErr;
    case ENOTEMPTY: return fBsyErr;
    case ENAMETOOLONG: return errFSNameTooLong;
    case ENOSPC: case EDQUOT: return -34;  // dskFulErr
    default: return ioErr;
  }
}

// Makes a reference to an existing object at an absolute path.
static OSStatus MakeRef(const std::string& path, FSRef* ref, Boolean* isDirectory) {
  struct stat st;
  // Follows a symbolic link, so device and inode are those of its target while the handle keeps
  // the path of the link. On failure ref is left as it was.
  if (stat(path.c_str(), &st) != 0) return ErrnoStatus(errno);
  if (ref) *ref = FSRef{HandleFor(path), 0, UInt64(st.st_dev), UInt64(st.st_ino)};
  if (isDirectory) *isDirectory = S_ISDIR(st.st_mode);
  return noErr;
}

OSStatus FSPathMakeRef(const UInt8* path, FSRef* ref, Boolean* isDirectory) {
  if (!path || !*path) return paramErr;
  char resolved[PATH_MAX];
  // Resolves links, dots and relative paths, so different spellings of one existing object end up
  // with one handle. A missing object fails here already.
  if (!realpath(reinterpret_cast<const char*>(path), resolved)) return ErrnoStatus(errno);
  return MakeRef(resolved, ref, isDirectory);
}

OSStatus FSRefMakePath(const FSRef* ref, UInt8* path, UInt32 maxPathSize) {
  std::string p = OVFSRefPath(ref);
  if (p.empty()) return errFSBadFSRef;
  if (!path || p.size() + 1 > maxPathSize) return errFSNameTooLong;
  memcpy(path, p.c_str(), p.size() + 1);
  return noErr;
}

// Equal handles settle the matter without further checks. Otherwise the device comes first,
// because inode numbers are unique only within one device. Two hard links to one file therefore
// compare as equal although their paths differ. The numbers are those recorded when the references
// were made.
OSStatus FSCompareFSRefs(const FSRef* a, const FSRef* b) {
  if (!a || !b || a->handle == 0 || b->handle == 0) return errFSBadFSRef;
  if (a->handle == b->handle) return noErr;
  if (a->device != b->device) return diffVolErr;
  return a->inode == b->inode ? noErr : errFSRefsDifferent;
}

// A Unicode name that must be one path component.
static OSStatus ComponentName(UniCharCount length, const UniChar* name, std::string* out) {
  if (!name || length == 0 || length > 255) return bdNamErr;
  *out = OVUTF16ToUTF8(std::u16string(reinterpret_cast<const char16_t*>(name), length));
  // Without this a name could lead out of the parent folder, and an embedded null would cut the
  // path short in the system calls.
  if (*out == "." || *out == ".." || out->find('/') != std::string::npos || out->find('\0') != std::string::npos)
    return bdNamErr;
  return noErr;
}

// Joins without doubling the root's slash: "a" in / gives /a, in /tmp it gives /tmp/a. The child
// need not exist, so the create calls can use this as well.
static OSStatus ChildPath(const FSRef* parent, UniCharCount length, const UniChar* name, std::string* out) {
  std::string dir = OVFSRefPath(parent), leaf;
  if (dir.empty()) return errFSBadFSRef;
  OSStatus st = ComponentName(length, name, &leaf);
  if (st != noErr) return st;
  *out = (dir == "/" ? std::string() : dir) + "/" + leaf;
  return noErr;
}

OSStatus FSMakeFSRefUnicode(const FSRef* parent, UniCharCount length, const UniChar* name, TextEncoding,
                            FSRef* newRef) {
  std::string path;
  OSStatus st = ChildPath(parent, length, name, &path);
  // The object must exist, as MakeRef looks it up. The text encoding argument is ignored.
  return st != noErr ? st : MakeRef(path, newRef, nullptr);
}

// ---------------------------------------------------------------- Finder information

static const char kTypeAttr[] = "user.orvanta.type";
static const char kCreatorAttr[] = "user.orvanta.creator";
static const char kFlagsAttr[] = "user.orvanta.flags";

// The extension is given without its dot and stored in lower case, matching the lookup in
// ReadFinderInfo. Registering it again replaces the earlier pair.
void OVRegisterFinderTypeForExtension(const char* extension, OSType type, OSType creator) {
  if (!extension) return;
  std::string ext(extension);
  // The unsigned char parameter matters, since tolower is undefined for negative values other than
  // EOF.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(tolower(c)); });
  std::lock_guard<std::mutex> guard(gLock);
  gExtensionTypes[ext] = {type, creator};
}

static bool ReadCode(const std::string& path, const char* attr, OSType* out) {
  UInt8 b[4];
  // Only a value of exactly four bytes counts. A missing one gives -1, as does a longer one, which
  // does not fit the buffer; out then keeps its value.
  if (lgetxattr(path.c_str(), attr, b, sizeof b) != 4) return false;
  *out = (OSType(b[0]) << 24) | (OSType(b[1]) << 16) | (OSType(b[2]) << 8) | OSType(b[3]);
  return true;
}

// Stores the high byte first, so 'abcd' is kept as those letters in that order on any machine.
// Returns 0 or the errno value, not -1.
static int WriteCode(const std::string& path, const char* attr, OSType code) {
  UInt8 b[4] = {UInt8(code >> 24), UInt8(code >> 16), UInt8(code >> 8), UInt8(code)};
  return lsetxattr(path.c_str(), attr, b, sizeof b, 0) == 0 ? 0 : errno;
}

static FileInfo ReadFinderInfo(const std::string& path) {
  FileInfo info = {};
  bool haveType = ReadCode(path, kTypeAttr, &info.fileType);
  bool haveCreator = ReadCode(path, kCreatorAttr, &info.fileCreator);
  OSType flags = 0;
  if (ReadCode(path, kFlagsAttr, &flags)) info.finderFlags = UInt16(flags);
  // The extension decides only when neither code is stored. If just one is present, the other
  // stays zero.
  if (!haveType && !haveCreator) {
    size_t slash = path.rfind('/'), dot = path.rfind('.');
    // The dot must lie in the last component and not begin it: in /a/.profile the slash is at 2
    // and the dot at 3, so there is no extension, while in /a.b/c the dot comes before the slash.
    if (dot != std::string::npos && dot > slash + 1) {
      std::string ext = path.substr(dot + 1);
      std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(tolower(c)); });
      std::lock_guard<std::mutex> guard(gLock);
      auto it = gExtensionTypes.find(ext);
      if (it != gExtensionTypes.end()) {
        info.fileType = it->second.first;
        info.fileCreator = it->second.second;
      }
    }
  }
  return info;
}

// Stores type, creator and flags; a file system without user attributes
// keeps nothing and that is not an error.
static OSStatus WriteFinderInfo(const std::string& path, const FileInfo& info) {
  const std::pair<const char*, OSType> items[] = {
      {kTypeAttr, info.fileType}, {kCreatorAttr, info.fileCreator}, {kFlagsAttr, info.finderFlags}};
  for (const auto& item : items) {
    int e = WriteCode(path, item.first, item.second);
    if (e == ENOTSUP || e == EOPNOTSUPP) return noErr;
    // Compares pointers, not text, which works because the table above holds this same array. The
    // flags come last, so returning here skips no other item.
    if (e == EPERM && item.first == kFlagsAttr) return noErr;  // symbolic links and special files
    if (e != 0) return ErrnoStatus(e);
  }
  return noErr;
}

// ---------------------------------------------------------------- catalog information

static const SInt64 kSeconds1904To1970 = 2082844800;

// Shifts the epoch and splits the seconds into 16 high and 32 low bits. Unix time 0 gives high 0
// and low 2082844800; at 2212122496 the low part wraps to 0 and high becomes 1. The fraction
// counts 1/65536 seconds, so 500000000 ns becomes 32768.
UTCDateTime OVUTCDateTimeFromUnix(SInt64 seconds, SInt64 nanoseconds) {
  UInt64 s = UInt64(seconds + kSeconds1904To1970);
  return UTCDateTime{UInt16(s >> 32), UInt32(s & 0xFFFFFFFFu), UInt16((nanoseconds * 65536) / 1000000000)};
}

// The inverse for whole seconds; the fraction is dropped.
SInt64 OVUnixSecondsFromUTCDateTime(const UTCDateTime& t) {
  return SInt64((UInt64(t.highSeconds) << 32) | t.lowSeconds) - kSeconds1904To1970;
}

// Clears the record first, so parts not asked for read as zero. What the caller's stat result
// already holds is mostly filled in whatever the mask says, while work that needs further system
// calls waits for its bit.
static void FillInfo(const std::string& path, const struct stat& st, FSCatalogInfoBitmap which, FSCatalogInfo* info) {
  memset(info, 0, sizeof *info);
  if (which & kFSCatInfoNodeFlags) {
    if (S_ISDIR(st.st_mode)) info->nodeFlags |= kFSNodeIsDirectoryMask;
    // Looks only at the owner's write bit, not at whether this process could write.
    if (!(st.st_mode & S_IWUSR)) info->nodeFlags |= kFSNodeLockedMask;
  }
  // This and the node ID are cut down to fit their fields, so they can coincide for different
  // objects. FSCompareFSRefs uses the full numbers in the FSRef instead.
  info->volume = SInt16(st.st_dev & 0x7FFF);
  info->nodeID = UInt32(st.st_ino);
  if (which & kFSCatInfoParentDirID) {
    struct stat parent;
    // Keeps at least one character: /tmp has its last slash at 0 and yields /, as does the root
    // itself.
    std::string dir = path.substr(0, std::max<size_t>(1, path.rfind('/')));
    if (stat(dir.c_str(), &parent) == 0) info->parentDirID = UInt32(parent.st_ino);
  }
  info->contentModDate = OVUTCDateTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  info->attributeModDate = OVUTCDateTimeFromUnix(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
  info->accessDate = OVUTCDateTimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
  info->createDate = info->contentModDate;
  struct statx sx;
  // The modification date set above stays in place unless the file system reports a birth time.
  // statx can succeed without one, hence the test of stx_mask.
  if ((which & kFSCatInfoCreateDate) && statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx) == 0 &&
      (sx.stx_mask & STATX_BTIME))
    info->createDate = OVUTCDateTimeFromUnix(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
  info->permissions = FSPermissionInfo{UInt32(st.st_uid), UInt32(st.st_gid), UInt16(st.st_mode & 07777)};
  if (which & kFSCatInfoFinderInfo) {
    FileInfo fi = ReadFinderInfo(path);
    memcpy(info->finderInfo, &fi, sizeof fi);
  }
  // Counting means reading the whole folder, so it is done only on request. Hidden names count;
  // the two dot entries do not.
  if ((which & kFSCatInfoValence) && S_ISDIR(st.st_mode)) {
    if (DIR* d = opendir(path.c_str())) {
      while (struct dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) ++info->valence;
      closedir(d);
    }
  }
  if (!S_ISDIR(st.st_mode)) {
    info->dataLogicalSize = UInt64(st.st_size);
    // st_blocks counts units of 512 bytes whatever the block size of the file system, so a sparse
    // file can show less here than its logical size.
    info->dataPhysicalSize = UInt64(st.st_blocks) * 512u;
  }
}

static void FillName(const std::string& path, HFSUniStr255* name) {
  std::u16string leaf = OVUTF8ToUTF16(path == "/" ? std::string("/") : path.substr(path.rfind('/') + 1));
  // The field holds 255 UTF-16 units, so a longer name is cut.
  name->length = UInt16(std::min<size_t>(leaf.size(), 255));
  memcpy(name->unicode, leaf.data(), name->length * sizeof(UniChar));
}

OSStatus FSGetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap which, FSCatalogInfo* info, HFSUniStr255* outName,
                          void*, FSRef* parentRef) {
  std::string path = OVFSRefPath(ref);
  if (path.empty()) return errFSBadFSRef;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return ErrnoStatus(errno);
  if (info) FillInfo(path, st, which, info);
  if (outName) FillName(path, outName);
  // Comes last, so info and outName are already filled if the parent can't be reached and an error
  // is returned.
  if (parentRef) {
    std::string dir = path.substr(0, std::max<size_t>(1, path.rfind('/')));
    OSStatus status = MakeRef(dir, parentRef, nullptr);
    if (status != noErr) return status;
  }
  return noErr;
}

// Handles Finder information, the two dates and permissions; other bits are ignored. The steps run
// in that order and stop at the first failure, leaving earlier ones in effect.
OSStatus FSSetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap which, const FSCatalogInfo* info) {
  std::string path = OVFSRefPath(ref);
  if (path.empty()) return errFSBadFSRef;
  if (!info) return paramErr;
  if (which & kFSCatInfoFinderInfo) {
    FileInfo fi;
    memcpy(&fi, info->finderInfo, sizeof fi);
    OSStatus st = WriteFinderInfo(path, fi);
    if (st != noErr) return st;
  }
  if (which & (kFSCatInfoContentMod | kFSCatInfoAccessDate)) {
    // UTIME_OMIT leaves a time untouched, so setting one date does not disturb the other. Slot 0
    // is access, slot 1 modification.
    struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
    if (which & kFSCatInfoAccessDate) times[0] = {OVUnixSecondsFromUTCDateTime(info->accessDate), 0};
    if (which & kFSCatInfoContentMod) times[1] = {OVUnixSecondsFromUTCDateTime(info->contentModDate), 0};
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return ErrnoStatus(errno);
  }
  // Goes after the Finder information, because a mode without write permission would keep an
  // ordinary user from storing the attributes.
  if ((which & kFSCatInfoPermissions) && chmod(path.c_str(), info->permissions.mode & 07777) != 0)
    return ErrnoStatus(errno);
  return noErr;
}

// ---------------------------------------------------------------- create, rename, delete

OSStatus FSCreateFileUnicode(const FSRef* parent, UniCharCount length, const UniChar* name, FSCatalogInfoBitmap which,
                             const FSCatalogInfo* info, FSRef* newRef, void*) {
  std::string path;
  OSStatus st = ChildPath(parent, length, name, &path);
  if (st != noErr) return st;
  // O_EXCL makes an existing name fail with dupFNErr, even if it is a dangling link, so nothing is
  // overwritten. The umask still narrows the mode.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return ErrnoStatus(errno);
  close(fd);
  FSRef made;
  st = MakeRef(path, &made, nullptr);
  if (st == noErr && info && which) st = FSSetCatalogInfo(&made, which & kFSCatInfoSettableInfo, info);
  // The caller's reference is set only when the catalog information was stored too.
  if (st == noErr && newRef) *newRef = made;
  return st;
}

OSStatus FSCreateDirectoryUnicode(const FSRef* parent, UniCharCount length, const UniChar* name,
                                  FSCatalogInfoBitmap which, const FSCatalogInfo* info, FSRef* newRef, void*,
                                  UInt32* newDirID) {
  std::string path;
  OSStatus st = ChildPath(parent, length, name, &path);
  if (st != noErr) return st;
  if (mkdir(path.c_str(), 0777) != 0) return ErrnoStatus(errno);
  FSRef made;
  st = MakeRef(path, &made, nullptr);
  if (st == noErr && info && which) st = FSSetCatalogInfo(&made, which & kFSCatInfoSettableInfo, info);
  if (st == noErr && newRef) *newRef = made;
  // The low 32 bits of the inode, the same number FillInfo reports as nodeID.
  if (st == noErr && newDirID) *newDirID = UInt32(made.inode);
  return st;
}

// The object stays in its folder. The old reference goes on naming the old path, so callers must
// continue with newRef.
OSStatus FSRenameUnicode(const FSRef* ref, UniCharCount length, const UniChar* name, TextEncoding, FSRef* newRef) {
  std::string from = OVFSRefPath(ref), leaf;
  if (from.empty() || from == "/") return errFSBadFSRef;
  OSStatus st = ComponentName(length, name, &leaf);
  if (st != noErr) return st;
  std::string to = from.substr(0, from.rfind('/') + 1) + leaf;
  // RENAME_NOREPLACE refuses a name already taken. An unchanged name has to skip the call, since
  // it would count as taken by the object itself.
  if (to != from && renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
    return ErrnoStatus(errno);
  return MakeRef(to, newRef, nullptr);
}

OSStatus FSDeleteObject(const FSRef* ref) {
  std::string path = OVFSRefPath(ref);
  if (path.empty()) return errFSBadFSRef;
  struct stat st;
  // Does not follow links, so deleting a link removes the link and not its target. A folder must
  // be empty, otherwise the result is fBsyErr.
  if (lstat(path.c_str(), &st) != 0) return ErrnoStatus(errno);
  if (S_ISDIR(st.st_mode) ? rmdir(path.c_str()) != 0 : unlink(path.c_str()) != 0) return ErrnoStatus(errno);
  return noErr;
}

// ---------------------------------------------------------------- iteration

struct OpaqueFSIterator {
  std::string folder;
  std::vector<std::string> names;  // sorted
  // Index of the next name to look at. It also moves past names that are skipped.
  size_t next = 0;
};

// Reads all the names at once, so entries added later do not appear in this iteration.
OSStatus FSOpenIterator(const FSRef* container, FSIteratorFlags flags, FSIterator* iterator) {
  if (!iterator) return paramErr;
  if (flags != kFSIterateFlat) return paramErr;
  std::string folder = OVFSRefPath(container);
  if (folder.empty()) return errFSBadFSRef;
  DIR* d = opendir(folder.c_str());
  if (!d) return errno == ENOTDIR ? errFSNotAFolder : ErrnoStatus(errno);
  auto* it = new OpaqueFSIterator();
  it->folder = folder;
  while (struct dirent* e = readdir(d))
    if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) it->names.push_back(e->d_name);
  closedir(d);
  // readdir promises no order. Sorting by bytes makes listings repeatable, with capitals before
  // small letters.
  std::sort(it->names.begin(), it->names.end());
  *iterator = it;
  return noErr;
}

OSStatus FSCloseIterator(FSIterator iterator) {
  delete iterator;
  return noErr;
}

// Returns the next batch; the arrays given must have room for maximum entries. With 5 names and a
// maximum of 2, calls yield 2, 2 and 1, and the one after that errFSNoMoreItems.
OSStatus FSGetCatalogInfoBulk(FSIterator it, UInt32 maximum, UInt32* actual, Boolean* changed,
                              FSCatalogInfoBitmap which, FSCatalogInfo* infos, FSRef* refs, void*,
                              HFSUniStr255* names) {
  if (!it || !actual) return paramErr;
  *actual = 0;
  if (changed) *changed = false;
  while (*actual < maximum && it->next < it->names.size()) {
    // Moves on before the stat below, so a vanished entry is not tried again. It takes no slot in
    // the output either.
    std::string path = (it->folder == "/" ? std::string() : it->folder) + "/" + it->names[it->next++];
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {  // removed or a dangling link since the listing
      if (changed) *changed = true;
      continue;
    }
    if (infos) FillInfo(path, st, which, &infos[*actual]);
    if (refs) refs[*actual] = FSRef{HandleFor(path), 0, UInt64(st.st_dev), UInt64(st.st_ino)};
    if (names) FillName(path, &names[*actual]);
    ++*actual;
  }
  return *actual == 0 ? errFSNoMoreItems : noErr;
}

// ---------------------------------------------------------------- special folders

// Makes the folders of an absolute path; the last one with the mode.
static bool MakeFolders(const std::string& path, mode_t lastMode) {
  size_t pos = 1;
  while (pos != std::string::npos) {
    // Makes one prefix per round: /a/b/c gives /a, /a/b and finally the whole path, where find
    // returns npos and lastMode applies. Existing folders are accepted and keep their mode.
    pos = path.find('/', pos + 1);
    std::string part = path.substr(0, pos);
    if (mkdir(part.c_str(), pos == std::string::npos ? lastMode : 0777) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// A per-user private folder: ours, a real folder (not a link) and 0700.
static OSStatus PrivateFolder(const std::string& path, bool create, FSRef* ref) {
  struct stat st;
  // Looks at the name itself, so a link put in its place is seen as a link and refused below.
  if (lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT || !create) return ErrnoStatus(errno);
    if (!MakeFolders(path, 0700)) return ErrnoStatus(errno);
    // Looks again after creating, because MakeFolders also accepts a folder that someone else made
    // in the meantime. The checks below must judge what is really there.
    if (lstat(path.c_str(), &st) != 0) return ErrnoStatus(errno);
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid()) return permErr;
  if ((st.st_mode & 0777) != 0700 && chmod(path.c_str(), 0700) != 0) return ErrnoStatus(errno);
  return MakeRef(path, ref, nullptr);
}

// Ignores a variable that is unset or not absolute. With HOME at /home/u and no XDG_CONFIG_HOME,
// ".config" gives /home/u/.config; without a usable HOME the base is /tmp.
static std::string EnvFolder(const char* var, const char* fallbackUnderHome) {
  const char* v = var ? getenv(var) : nullptr;
  if (v && v[0] == '/') return v;
  const char* home = getenv("HOME");
  return std::string(home && home[0] == '/' ? home : "/tmp") + "/" + fallbackUnderHome;
}

// The volume argument is ignored. Preferences and temporary files go through PrivateFolder and its
// ownership checks, while the other folders are only created on request and then referenced. An
// unknown type gives fnfErr.
OSErr FSFindFolder(SInt16, OSType type, Boolean create, FSRef* ref) {
  if (!ref) return OSErr(paramErr);
  std::string path;
  switch (type) {
    case kPreferencesFolderType: return OSErr(PrivateFolder(EnvFolder("XDG_CONFIG_HOME", ".config") + "/orvanta", create, ref));
    case kTemporaryFolderType: case kChewableItemsFolderType: {
      const char* tmp = getenv("TMPDIR");
      std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
      // The user ID in the name keeps users apart in a shared temporary directory.
      return OSErr(PrivateFolder(base + "/orvanta-" + std::to_string(getuid()), create, ref));
    }
    case kApplicationSupportFolderType: path = EnvFolder("XDG_DATA_HOME", ".local/share") + "/orvanta"; break;
    case kDocumentsFolderType: path = EnvFolder(nullptr, "Documents"); break;
    case kDesktopFolderType: path = EnvFolder(nullptr, "Desktop"); break;
    default: return OSErr(fnfErr);
  }
  if (create && !MakeFolders(path, 0777) && errno != EEXIST) return OSErr(ErrnoStatus(errno));
  // Without create, a folder that does not exist is reported here as fnfErr.
  return OSErr(MakeRef(path, ref, nullptr));
}
