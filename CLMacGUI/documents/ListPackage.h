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

#include "platform/files/Files.h"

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

// A fresh folder "<list>.olst" (or "<list>_<n>.olst") in the application's
// temporary area, kept as the list's temporary folder; removed after the
// next successful save. -48 when every name is taken.
int CreateTempListDir(_MoleculeList* list);
// The list file of a folder opened as a document: "listoutput", a file of
// type 'Olst' or extension "olst", or (older layout) a file named like the
// package that is no molecule document. moleculeSeen tells whether the
// folder holds molecule documents.
int GetListFromPackage(const char* package, std::string* listFile, int* found, int* moleculeSeen);
// Makes or reuses the package folder name in parent and its listoutput
// file (renaming the older list file of the package's own name), and makes
// listoutput the document's file. A new folder makes every member write
// itself anew.
int createListContainer(_DocInfo* doc, const char* parent, const char* name);
// The create-files step of a list document saved under a new name: the
// package <name> in the folder (".olst" added to a name without an
// extension) becomes the document's file and names the list.
OSStatus CreateListFiles(_DocInfo* doc, const FSRef* folder, HFSUniStr255* name);
// The package name a list saved under `typed` gets: ".olst" added to a name
// without an extension. The save dialog asks about this name, not the typed one.
std::string ListPackageLeafName(const std::string& typed);
// "<list name>.olst" (or that of the first molecule's database name for an
// "untitled" list) for the save dialog; nothing for output and text
// documents or documents without a list.
int SupplyDefaultName(_DocInfo* doc, std::string* fileName);

// The read and write callbacks of list documents: the document's file is
// the package's listoutput (or the package folder itself).
int OpenListContainer(_DocInfo* doc);
int SaveListContainer(_DocInfo* doc);
