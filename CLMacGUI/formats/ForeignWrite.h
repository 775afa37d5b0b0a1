// Writing a foreign structure file chosen in the export dialog: the target
// is one name in a folder, written into a temporary file beside it and
// renamed over it, so a failed or cancelled write keeps the old file.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "platform/cf/CFString.h"
#include "platform/files/Files.h"
#include "platform/system/MacTypes.h"

class CStream;

// The path of name inside folder. 0; -37 (bdNamErr) when the name is empty,
// ".", ".." or holds a "/"; -43 when the folder has no path.
int ForeignTargetPath(const FSRef* folder, CFStringRef name, std::string* path);
int ForeignTargetPath(const FSRef* folder, const char* name, std::string* path);

// Runs body on the open temporary file and, when it returns 0, renames the
// file onto path and gives it the Finder type and creator. body's status,
// or the failure of the temporary file or rename (-38 when it cannot be
// made); on any failure the target is untouched.
int WriteForeignFile(const std::string& path, OSType type, OSType creator, const std::function<int(FILE*)>& body);
// The same for a writer that opens the temporary file by its path itself
// (a program started to write it).
int WriteForeignPath(const std::string& path, OSType type, OSType creator,
                     const std::function<int(const std::string& temp)>& body);
// The same with a CStream open on the temporary file.
int WriteForeignStream(const std::string& path, OSType type, OSType creator,
                       const std::function<int(CStream*)>& body);
