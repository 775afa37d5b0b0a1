// The File Manager calls the documents use, over POSIX paths.
//
// [x] FSRef: a path (kept in a table, named by a 32-bit handle) plus the
//     device and inode of the object when the reference was made
// [x] FSPathMakeRef, FSRefMakePath, FSCompareFSRefs, FSMakeFSRefUnicode
// [x] FSCreateFileUnicode, FSCreateDirectoryUnicode, FSRenameUnicode,
//     FSDeleteObject (names are single components, never followed links)
// [x] FSGetCatalogInfo / FSSetCatalogInfo: flags, sizes, dates, permissions,
//     Finder type, creator and flags, name, parent
// [x] FSOpenIterator, FSGetCatalogInfoBulk, FSCloseIterator (flat)
// [x] FSFindFolder: Preferences ($XDG_CONFIG_HOME/orvanta) and Temporary
//     Items (${TMPDIR:-/tmp}/orvanta-<uid>), both per user and 0700;
//     Application Support, Documents and Desktop
// [ ] FSSpecs, forks, volumes, aliases
// Finder type and creator live in the extended attributes user.orvanta.type,
// user.orvanta.creator and user.orvanta.flags; where the file system has no
// user attributes, reading derives type and creator from the extension
// (OVRegisterFinderTypeForExtension) and writing them is a silent no-op.
// Differences from the Mac behaviour:
// - An FSRef names a path: it does not follow the object when it is renamed
//   or moved (FSRenameUnicode hands back the new reference). Comparison uses
//   device and inode, so two paths to the same object compare equal.
// - There is no creation date on every file system: createDate is the birth
//   time where statx reports one, else the modification time.
#pragma once

#include <string>

#include "platform/carbon/qd/QDTypes.h"
#include "platform/system/MacTypes.h"

struct FSRef {
  UInt32 handle;      // index + 1 into the path table; 0 for an empty reference
  UInt32 reserved;
  UInt64 device;      // st_dev when made
  UInt64 inode;       // st_ino when made
};

struct HFSUniStr255 {
  UInt16 length;
  UniChar unicode[255];
};

struct UTCDateTime {
  UInt16 highSeconds;  // seconds since 1904-01-01 00:00 UTC, high 16 bits
  UInt32 lowSeconds;   // low 32 bits
  UInt16 fraction;     // 1/65536 seconds
};

struct FileInfo {
  OSType fileType;
  OSType fileCreator;
  UInt16 finderFlags;  // kHasBundle 0x2000 marks list packages
  Point location;
  UInt16 reservedField;
};

struct FSPermissionInfo {
  UInt32 userID;
  UInt32 groupID;
  UInt16 mode;  // POSIX mode bits
};

struct FSCatalogInfo {
  UInt16 nodeFlags;         // kFSNodeIsDirectoryMask, kFSNodeLockedMask
  SInt16 volume;            // low bits of the device number
  UInt32 parentDirID;       // low 32 bits of the parent's inode
  UInt32 nodeID;            // low 32 bits of the inode
  UTCDateTime createDate;
  UTCDateTime contentModDate;
  UTCDateTime attributeModDate;
  UTCDateTime accessDate;
  FSPermissionInfo permissions;
  UInt8 finderInfo[16];     // a FileInfo
  UInt32 valence;           // folders: number of entries
  UInt64 dataLogicalSize;
  UInt64 dataPhysicalSize;
};

typedef UInt32 FSCatalogInfoBitmap;
enum : FSCatalogInfoBitmap {
  kFSCatInfoNone = 0,
  kFSCatInfoTextEncoding = 0x00000001,
  kFSCatInfoNodeFlags = 0x00000002,
  kFSCatInfoVolume = 0x00000004,
  kFSCatInfoParentDirID = 0x00000008,
  kFSCatInfoNodeID = 0x00000010,
  kFSCatInfoCreateDate = 0x00000020,
  kFSCatInfoContentMod = 0x00000040,
  kFSCatInfoAttrMod = 0x00000080,
  kFSCatInfoAccessDate = 0x00000100,
  kFSCatInfoPermissions = 0x00000400,
  kFSCatInfoFinderInfo = 0x00000800,
  kFSCatInfoValence = 0x00002000,
  kFSCatInfoDataSizes = 0x00004000,
  kFSCatInfoGettableInfo = 0x0003FFFF,
  kFSCatInfoSettableInfo = 0x00001FE3,
};

enum : UInt16 { kFSNodeLockedMask = 0x0001, kFSNodeIsDirectoryMask = 0x0010 };
enum : UInt16 { kHasBundle = 0x2000, kIsInvisible = 0x4000 };

constexpr OSStatus fBsyErr = -47;
constexpr OSStatus errFSNameTooLong = -2110;

typedef struct OpaqueFSIterator* FSIterator;
typedef UInt32 FSIteratorFlags;
enum : FSIteratorFlags { kFSIterateFlat = 0, kFSIterateSubtree = 1 };

typedef UInt32 TextEncoding;
const TextEncoding kTextEncodingUnknown = 0xFFFF;

OSStatus FSPathMakeRef(const UInt8* path, FSRef* ref, Boolean* isDirectory);
OSStatus FSRefMakePath(const FSRef* ref, UInt8* path, UInt32 maxPathSize);
// noErr for the same object; diffVolErr or errFSRefsDifferent otherwise.
OSStatus FSCompareFSRefs(const FSRef* a, const FSRef* b);
OSStatus FSMakeFSRefUnicode(const FSRef* parent, UniCharCount nameLength, const UniChar* name,
                            TextEncoding hint, FSRef* newRef);
OSStatus FSCreateFileUnicode(const FSRef* parent, UniCharCount nameLength, const UniChar* name,
                             FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* catalogInfo, FSRef* newRef,
                             void* newSpec);
OSStatus FSCreateDirectoryUnicode(const FSRef* parent, UniCharCount nameLength, const UniChar* name,
                                  FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* catalogInfo, FSRef* newRef,
                                  void* newSpec, UInt32* newDirID);
// dupFNErr when the new name is taken; the object is never replaced.
OSStatus FSRenameUnicode(const FSRef* ref, UniCharCount nameLength, const UniChar* name, TextEncoding hint,
                         FSRef* newRef);
// Files and empty folders; fBsyErr for a folder that is not empty.
OSStatus FSDeleteObject(const FSRef* ref);
OSStatus FSGetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo, FSCatalogInfo* catalogInfo,
                          HFSUniStr255* outName, void* fsSpec, FSRef* parentRef);
OSStatus FSSetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* catalogInfo);

OSStatus FSOpenIterator(const FSRef* container, FSIteratorFlags flags, FSIterator* iterator);
OSStatus FSCloseIterator(FSIterator iterator);
// Entries in name order; errFSNoMoreItems once all were handed out.
OSStatus FSGetCatalogInfoBulk(FSIterator iterator, UInt32 maximumObjects, UInt32* actualObjects,
                              Boolean* containerChanged, FSCatalogInfoBitmap whichInfo, FSCatalogInfo* catalogInfos,
                              FSRef* refs, void* specs, HFSUniStr255* names);

enum : SInt16 { kOnSystemDisk = -32768, kOnAppropriateDisk = -32767, kUserDomain = -32763 };
enum : OSType {
  kPreferencesFolderType = 'pref',
  kTemporaryFolderType = 'temp',
  kChewableItemsFolderType = 'flnt',
  kApplicationSupportFolderType = 'asup',
  kDocumentsFolderType = 'docs',
  kDesktopFolderType = 'desk',
};
const Boolean kCreateFolder = true;
const Boolean kDontCreateFolder = false;
OSErr FSFindFolder(SInt16 vRefNum, OSType folderType, Boolean createFolder, FSRef* foundRef);

// Type and creator reported for files of an extension (without the dot,
// case-insensitive) that carry none of their own.
void OVRegisterFinderTypeForExtension(const char* extension, OSType type, OSType creator);
// The path of a reference ("" for an invalid one).
std::string OVFSRefPath(const FSRef* ref);
// Conversions of dates.
UTCDateTime OVUTCDateTimeFromUnix(SInt64 seconds, SInt64 nanoseconds);
SInt64 OVUnixSecondsFromUTCDateTime(const UTCDateTime& t);
