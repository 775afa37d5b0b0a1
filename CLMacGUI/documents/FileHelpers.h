// Path splitting and the file and folder helpers over POSIX that the
// document readers and writers share. Folder trees are removed without
// following links and without changing the working folder; unique names
// are reserved by creating the file exclusively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/files/Files.h"

// Splits at the last "/"; folder or name may be null.
void pathFile(const char* path, char* folder, size_t folderSize, char* name, size_t nameSize);
// Splits at the last "." that is not the first character; base may be the
// same buffer as fileName.
void basenamePOSIX(const char* fileName, char* base, size_t baseSize, char* extension, size_t extensionSize);

// Deletes a folder tree: 0, 421 when the folder cannot be opened (or is a
// link), else the first error, after which the rest stays in place.
int deletePOSIXDirectory(const char* path);

// Tries base + suffix, base + "1" + suffix, ... and creates the first name
// that is free (O_CREAT | O_EXCL, so no one else can take it between check
// and use); the name is copied into base (4096 bytes). 0, 423 after 1000
// names, or the error of the creation (negative errno).
int MakeUniqueNameFromBasePOSIX(char* base, const char* suffix);

// Opens a document as a stdio stream: "r", or read-write ("r+") with an
// exclusive advisory lock that another opener cannot take. Null on failure.
FILE* OpenPathAsPOSIX(const char* path, int writable);
// OpenPathAsPOSIX on the path of a File Manager reference; null when the
// reference has no path or the open fails.
FILE* OpenFSRefAsPOSIX(const FSRef* ref, int writable);

// The user's Preferences folder (not created when missing) with
// "/MacOrvanta Prefs Folder" appended, into path of size bytes. The File
// Manager's error, or errFSNameTooLong when the path does not fit.
OSErr GetUserPrefsPath(char* path, size_t size);

// Sets a file's Finder type and creator and clears the rest of its Finder
// information; returns the File Manager's status.
OSStatus SetFileCreatorTypePOSIX(const char* path, OSType type, OSType creator);

// Record lock: fills a lock record and calls fcntl with command.
int lock_reg(int fd, int command, short type, int64_t offset, short whence, int64_t length);
