// Document records, their type dispatch and their files.
//
// Every document and every window of the application is described by one
// `_DocInfo`: a four-character type, the file it came from and the file
// open now, a data pointer owned by the type's code, window parameters and
// six per-type callbacks filled by the type's init function. The generic
// read, create-files, write and dispose operations call them; files are
// open only for the span of one read or write.
//
//   NewDocument -> InitDocument (type table) -> [window, Part of the type]
//        |                                          |
//   OpenDocFile / OpenDocFileReadOnly -> DoReadDocument / DoWriteDocument
//        |                                          |
//   CloseDocInfoPtrFile <---------------------------+
//        |
//   DisposeDocument (dispose callback, UPPs and file copies freed)
//
// The application's own windows register their types' init functions at
// start-up (InstallShellDocumentTypes); opening, saving and closing
// documents as commands is the shell's (shell/Documents.h). Main thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/carbon/events/CarbonEvents.h"
#include "platform/carbon/windows/MacWindows.h"
#include "platform/files/Files.h"

struct _DocInfo;

typedef OSStatus (*DocSetUpProc)(_DocInfo* doc, WindowRef window);
typedef OSStatus (*DocReadProc)(_DocInfo* doc);
typedef OSStatus (*DocCreateFilesProc)(_DocInfo* doc, const FSRef* folder, HFSUniStr255* name);
typedef OSStatus (*DocWriteProc)(_DocInfo* doc);
typedef OSStatus (*DocDisposeProc)(_DocInfo* doc);
typedef OSStatus (*DocClosedProc)(_DocInfo* doc, WindowRef window);
// Fills a record's callbacks and window fields (and, for a few types,
// allocates the type's data from the data argument).
typedef OSStatus (*DocInitProc)(_DocInfo* doc, const void* data);

// One event-handler UPP made for a document, freed with it.
struct DocUPPNode {
    EventHandlerUPP upp;
    DocUPPNode* next;
};

// Read-only flags.
constexpr uint32_t kDocReadOnly = 1u << 0;       // locked, not writable, or chosen read-only
constexpr uint32_t kDocReadOnlyInUse = 1u << 1;  // the exclusive open failed: in use elsewhere

struct _DocInfo {
    OSType type;                 // document or window type (dispatch key); SaveDocument may change it
    uint32_t readOnly;           // kDocReadOnly, kDocReadOnlyInUse
    uint8_t dirty;               // unsaved changes; cleared by a successful write
    FSRef* file;                 // owned copy: the document's file or package, once opened
    FSRef* openFile;             // owned copy: the file open now; freed by CloseDocInfoPtrFile
    FSRef* writableFile;         // owned copy: the file last opened read-write
    int32_t modSeconds;          // modification time when last opened or closed, seconds
    int32_t modNanoseconds;      //   and nanoseconds
    uint32_t fileSize;           // low 32 bits of the size, recorded with the time
    FILE* stream;                // the open file, or null
    OSType operation;            // 'Xprt' while being exported, else 0
    int16_t windowResID;         // 'WIND' resource of the window; 0 for none
    WindowClass windowClass;     // for CreateNewWindow
    WindowAttributes windowAttributes;
    Rect windowRect;             // content rectangle of the window
    void* data;                  // the content, owned by the type's code
    DocSetUpProc setUp;          // once the window exists, before it is shown
    DocReadProc read;            // reads the open file into data
    DocCreateFilesProc createFiles;  // creates and opens the files a save writes
    DocWriteProc write;          // writes data into the open file(s)
    DocDisposeProc dispose;      // frees data
    DocClosedProc closed;        // after the window was closed
    DocUPPNode* upps;            // handlers made through NewEHUPP
    int fd;                      // descriptor under stream holding the exclusive lock; -1 for none
};

// Known error codes of this layer.
constexpr OSStatus kDocNilRefErr = -1401;      // a missing file reference
constexpr OSStatus kDocUnimplementedErr = -4;  // unimpErr: the type's subsystem is not built yet

// ---------------------------------------------------- records and dispatch

// A zeroed record of the type, filled by InitDocument. -108 when memory is
// short (*doc is then null). Every live record is listed (EveryDocument).
OSStatus NewDocument(_DocInfo** doc, OSType type, const void* data);
// Dispatches on the type. A type of the table whose subsystem is not built
// answers kDocUnimplementedErr after the note alert "“<name>” is not
// available yet."; a type outside the table is a fatal internal error.
OSStatus InitDocument(_DocInfo* doc, const void* data);
// Replaces the init function of a type of the table (a subsystem that
// registers its own, or a test); returns the previous one.
DocInitProc SetDocumentInitProc(OSType type, DocInitProc init);
// The display name of a type ("molecule list document"), or null when the
// type is not in the table.
const char* DocumentTypeName(OSType type);
// True for the types whose data is a molecule list (list, molecule and
// foreign structure documents).
bool IsListDocumentType(OSType type);
// The table's types that have no init function, in table order (empty once
// every subsystem has registered its own).
std::vector<OSType> DocumentTypesWithoutInit();
// Closes the file, runs the dispose callback and frees the record; on a
// zero dispose status also the UPPs and file copies. *doc is cleared.
OSStatus DisposeDocument(_DocInfo** doc);
OSStatus DoReadDocument(_DocInfo* doc);
OSStatus DoCreateFileObjectsForDocument(_DocInfo* doc, const FSRef* folder, HFSUniStr255* name);
// Writes through the write callback; success clears dirty. The file is
// closed afterwards in every case.
OSStatus DoWriteDocument(_DocInfo* doc);
// An event-handler UPP kept on the document's list and freed with it.
EventHandlerUPP NewEHUPP(_DocInfo* doc, EventHandlerProcPtr handler);
// Live records, oldest first.
int CountDocuments();
_DocInfo* GetIndDocument(int index);

// ------------------------------------------------------------------ files

// Opens read-write with an exclusive lock (steps of OpenDocFile): -1401 no
// reference, -61 locked or not writable, -54 not readable, -49 in use.
// changed = 1 when the modification time differs from the recorded one.
OSStatus OpenDocFile(_DocInfo* doc, const FSRef* ref, int* changed);
OSStatus OpenDocFileReadOnly(_DocInfo* doc, const FSRef* ref, int* changed);
bool ErrIsPermissionRelated(OSStatus err);
// Closes the stream and records the file's time and size.
OSStatus CloseDocInfoPtrFile(_DocInfo* doc);
OSStatus Create_OpenFileFSRef(_DocInfo* doc, const FSRef* folder, HFSUniStr255* name);
// Creates the file with the Finder type and creator; an existing file of
// the name is deleted and the creation retried.
OSStatus CreateFileFSRef(const FSRef* folder, FSRef* out, const HFSUniStr255* name, OSType type, OSType creator);
// Stores a fresh copy of src in *slot, freeing the previous one.
void NewFSRefPtr(const FSRef* src, FSRef** slot);
// The file's last path component, without a known document extension, as
// a new string (the caller frees it). 0 or -108.
OSStatus ComposeDisplayNameFromFSRef(const FSRef* ref, char** out);
// A free name in the folder: base + suffix, then "%s_%d" with 0..999 +
// suffix. -43 with the name in out (out holds 256 bytes), -48 when all are
// taken.
OSStatus AlterDupLongName(const FSRef* folder, const char* base, const char* suffix, char* out);
OSStatus RenameExistingFile(FSRef** slot, const char* name);
// Asks whether to open a file that cannot be opened normally: 0 to go on,
// -128 to cancel.
OSStatus ReadOnlyDialog(OSStatus err, const FSRef* ref);
OSStatus HaveChmodAccess(const FSRef* ref);
OSStatus SetFileReadOnly(const FSRef* ref, Boolean readOnly);

// ------------------------------------------------------------ whole files

// True when another live list document has this file open (its file).
bool IsDocumentFileOpen(const FSRef* ref, const _DocInfo* except);
// Opens and reads a document's file with the read-only rules.
OSStatus OpenAndReadDocumentFile(const FSRef* file, _DocInfo** doc);
void AlertUnrecognizedDocument(const FSRef* ref);
// Writes the document under a type into a new file of the folder.
OSStatus SaveDocument(_DocInfo* doc, HFSUniStr255* name, const FSRef* folder, OSType type);
// Short note "“<name>” is not available yet." for a command or type whose
// subsystem is not built; returns kDocUnimplementedErr.
OSStatus AlertNotAvailable(const char* name);
