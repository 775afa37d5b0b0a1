// List packages (<name>.olst, a folder shown as one document, has-bundle
// bit set):
//
//   Contents/Info.plist   the twelve-line property list (Contents is 0700)
//   listoutput            the list's output file, the document's own file
//   sheet                 the sheet file
//   <molecule>.omol       one molecule document per member
//
// Members are opened in chemical name order of their file names; the
// sheet's molecule ordering then restores the saved order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct _DocInfo;
struct _MoleculeList;

extern const char kListInfoPlist[];

int WriteListPackageData(const char* packagePath);
// 1 for a plain file whose first line begins with "INPUT=".
int LooksLikeMoleculeFile(const char* path);

struct ListMemberItem {
    std::string path;
    std::string name;  // without ".omol"
    uint64_t size;
};
// The member files of a package, in chemical name order.
int ScanListPackageMembers(const char* folder, std::vector<ListMemberItem>* items, uint64_t* totalBytes);

// Opens every member into the list and reads the sheet. A member that
// fails is reported by name and kept when its structure was read; 0 when at
// least one molecule loaded, else -128 or the failure.
int OpenListPackage(_MoleculeList* list, const char* packagePath);
// Writes the members (empty ones dropped with their files), the sheet,
// listoutput and the property list; stops at the first member that fails.
// saveAs writes read-only members too.
int SaveListPackage(_MoleculeList* list, const char* packagePath, bool saveAs);

// The read and write callbacks of list documents: the document's file is
// the package's listoutput (or the package folder itself).
int OpenListContainer(_DocInfo* doc);
int SaveListContainer(_DocInfo* doc);
