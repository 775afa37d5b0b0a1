// The open, append, save and choose-folder dialogs of the documents: what
// each shows (the open dialog's document kinds and filter, the append
// filter), what a choice does, and the save dialog's decision on an item
// that already has the name. Texts come from the bundle's
// Resources/ui/NavDialogs.json; the open dialog's kind is kept in the
// preference "OpenTypePref" (a 32-bit number).
#pragma once

#include <cstdint>
#include <string>

#include "platform/carbon/dialogs/Navigation.h"

struct _DocInfo;
struct _MoleculeList;

constexpr int kNavOpenKindCount = 9;
constexpr uint32_t kNavSeparatorKind = 0x3F20203F;  // '?  ?'

// The dialog text of a key of NavDialogs.json ("" when missing); the open
// kinds' codes and popup texts in popup order.
std::string NavDialogText(const char* key);
uint32_t NavOpenKindCode(int index);
std::string NavOpenKindText(int index);
int NavOpenKindIndex(uint32_t kind);  // -1 when none

// The open dialog's current kind: read from the preferences ('TEXT', every
// file, until the person picks one), and remembered there when it changes.
uint32_t NavCurrentOpenKind();
void NavSetOpenKind(uint32_t kind);

// ---------------------------------------------------------- pure decisions

// 1 when the file's first line (at most 1023 bytes) begins with
// "MULTIPLE=", without regard to case.
int NavPassesMultipleTest(const char* path);
// Whether the open dialog shows a file of that Finder type and path while
// the kind is current.
bool NavShowsFile(uint32_t kind, uint32_t fileType, const char* path);
// Marks of a folder: 1 it holds "input", 2 it holds "_orvantadir", 4 it is
// a list package ("olst" extension, or without extension a file named like
// the folder, or a "sheet" that passes the multiple test).
int NavFolderMarks(const char* path);
bool NavShowsFolder(uint32_t kind, int marks);
// The append dialog shows folders and files of type 'Omol'.
bool NavAppendShows(bool isFolder, uint32_t fileType);

// What the save dialog does about the name chosen in a folder.
enum NavSaveDecision {
    kNavSaveGo = 0,            // nothing has the name
    kNavSaveAskFile,           // a plain file: ask, then delete it
    kNavSaveFolderInUse,       // a folder of no kind of ours: refuse
    kNavSaveCannotReplace,     // a list package that cannot be overwritten: refuse
    kNavSaveAskTree,           // a list package or directory: ask, then delete the tree
    kNavSaveAskOwn,            // the document's own package or directory: ask, then save in place
    kNavSaveAskMoleculeFolder, // a folder holding molecule documents: ask, then save into it
};
// ownPath: the document's own file or package ("" for none).
NavSaveDecision NavClassifySaveTarget(const char* target, const char* ownPath);
// 1 when the target cannot be overwritten: its path cannot be made, a list
// of another document has it as its file, or it cannot be opened for
// reading and writing with an exclusive non-blocking lock.
int NavTargetCannotBeOverwritten(const char* target, const _DocInfo* own);

// ---------------------------------------------------------------- dialogs

// The open dialog: the chosen items open as documents (NavOpenUserAction).
// 0, -128 when cancelled, or the first error met (already reported).
int DisplayNavGetFile();
// Opens every item of an open dialog's reply (OpenDocument); an item of an
// unknown format (reported) or declined goes on with the next; any other
// error is reported with FriendlyError ("opened") and ends the loop. The
// reply is disposed. The loop's error, else the disposal's status.
int NavOpenUserAction(NavReplyRecord* reply);
void myNavGetEventProc(NavEventCallbackMessage message, NavCBRecPtr params, void* callBackUD);
Boolean myNavFilterProc(const FSRef* item, const NavFileOrFolderInfo* info, void* callBackUD, NavFilterModes mode);

int DisplayNavAppendMol(_MoleculeList* list);
int AppendMolUserAction(NavReplyRecord* reply, _MoleculeList* list);
void myNavAppendMolGetEventProc(NavEventCallbackMessage message, NavCBRecPtr params, void* callBackUD);
Boolean myNavAppendMolFilterProc(const FSRef* item, const NavFileOrFolderInfo* info, void* callBackUD,
                                 NavFilterModes mode);

// A save dialog shows first the folder that holds the document's file, or
// its package (nothing changes for a document without a file); for a file
// of the program's own bundle (a sample) the person's home folder.
void NavShowDocumentFolder(NavDialogRef dialog, const _DocInfo* doc);

// The save dialog of a document: the default name offered, the overwrite
// check, then SaveDocument with the file type. -128 when cancelled, else 0
// or the save's error.
int DisplayNavPutFile(_DocInfo* doc, const HFSUniStr255* name, uint32_t fileType, uint32_t operation);
void myNavPutEventProc(NavEventCallbackMessage message, NavCBRecPtr params, void* callBackUD);

// A folder chosen by the person (for the preferences' folders): 0 with its
// path, -128 when cancelled.
int DisplayNavChooseFolder(const char* title, std::string* folder);
