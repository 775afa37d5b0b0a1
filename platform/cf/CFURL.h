// CFURL: file URLs over POSIX paths.
//
// [x] from and to POSIX paths and file-system representations
// [x] append and delete path components, last component, extension
// [ ] URLs with schemes other than file:
// Differences from the Mac behaviour:
// - Only kCFURLPOSIXPathStyle is understood; the other path styles are
//   treated as POSIX paths.
// - A relative path is made absolute against the working directory at
//   creation.
#pragma once

#include "platform/cf/CFString.h"

typedef const struct __CFURL* CFURLRef;
typedef CFIndex CFURLPathStyle;
enum : CFIndex { kCFURLPOSIXPathStyle = 0, kCFURLHFSPathStyle = 1, kCFURLWindowsPathStyle = 2 };

CFTypeID CFURLGetTypeID();
CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef alloc, CFStringRef path, CFURLPathStyle style,
                                       Boolean isDirectory);
CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef alloc, const UInt8* buffer, CFIndex length,
                                                 Boolean isDirectory);
CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle style);
Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolveAgainstBase, UInt8* buffer, CFIndex maxLen);
CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef alloc, CFURLRef url, CFStringRef component,
                                               Boolean isDirectory);
CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef alloc, CFURLRef url);
CFStringRef CFURLCopyLastPathComponent(CFURLRef url);
CFStringRef CFURLCopyPathExtension(CFURLRef url);
Boolean CFURLHasDirectoryPath(CFURLRef url);
// The "file://" form, owned by the URL.
CFStringRef CFURLGetString(CFURLRef url);
