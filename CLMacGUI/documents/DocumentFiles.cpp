// Document records, their type dispatch and their files (see
// DocumentFiles.h).
#include "CLMacGUI/documents/DocumentFiles.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "CLMacGUI/documents/Reports.h"
#include "CLMacGUI/model/ModelHooks.h"

namespace {

// ============================================================ type table

struct DocType {
    OSType type;
    DocInitProc init;  // null while the type's subsystem is not built
    const char* name;  // what the "not available" note calls it
    bool list;         // data is a molecule list
};

// Every row's init function is registered at start-up: the documents' own
// types and the foreign files' by RegisterListDocumentTypes, every window's
// by InstallShellDocumentTypes (the collection file's with the
// application's hooks).
std::vector<DocType>& typeTable() {
    // The table is built on the first call, so start-up code can register init functions whatever
    // the order of static construction. Codes are compared as whole four-byte values, so 'Olst'
    // and 'OLST' are separate rows, and three-letter codes carry a trailing space ('pdb ').
    static std::vector<DocType> table = {
        {'ABOT', nullptr, "About OrvantaModel", false},
        {'Calc', nullptr, "Calculations", false},
        {'Colr', nullptr, "Colors", false},
        {'DBbr', nullptr, "Database Browser", false},
        {'DBop', nullptr, "Database Options", false},
        {'Dblo', nullptr, "Locate Database", false},
        {'FRAG', nullptr, "Model Kit", false},
        {'Find', nullptr, "Find", false},
        {'GEOM', nullptr, "Main Window", false},
        {'Jmon', nullptr, "Monitor", false},
        {'Jsts', nullptr, "Job Status", false},
        {'Labl', nullptr, "Labels", false},
        {'Olst', nullptr, "Molecule List", true},
        {'Omol', nullptr, "Molecule Document", true},
        {'Ostp', nullptr, "Collection File", true},
        {'Outp', nullptr, "Output", false},
        {'Plot', nullptr, "Plots", false},
        {'Pref', nullptr, "Preferences", false},
        {'Prgs', nullptr, "Progress", false},
        {'Prop', nullptr, "Properties", false},
        {'Rgrs', nullptr, "Regression", false},
        {'Rtrv', nullptr, "Retrieve", false},
        {'SSai', nullptr, "Add Columns", false},
        {'SbOp', nullptr, "Submit Options", false},
        {'Scal', nullptr, "Calculations", false},
        {'Sfad', nullptr, "Surfaces", false},
        {'SmCD', nullptr, "Custom SMILES", false},
        {'Spct', nullptr, "Spectra", false},
        {'Sprd', nullptr, "Spreadsheet", false},
        {'Surf', nullptr, "Surfaces", false},
        {'Tpep', nullptr, "Terminate Peptide", false},
        {'mDBB', nullptr, "Database Browser", false},
        {'mplt', nullptr, "Tools", false},
        {'pTab', nullptr, "Periodic Table", false},
        {'OLST', nullptr, "Molecule Directory List", true},
        {'OINP', nullptr, "Input Directory", true},
        {'Oani', nullptr, "Exchange File", true},
        {'PCss', nullptr, "Windows Document", true},
        {'Macr', nullptr, "MacroModel File", true},
        {'Smil', nullptr, "SMILES File", true},
        {'Sybl', nullptr, "Sybyl File", true},
        {'Syb2', nullptr, "Sybyl Mol2 File", true},
        {'pdb ', nullptr, "PDB File", true},
        {'sdf ', nullptr, "SD File", true},
        {'skc ', nullptr, "SKC File", true},
        {'tgf ', nullptr, "TGF File", true},
        {'xyz ', nullptr, "XYZ File", true},
    };
    return table;
}

// Gives a pointer into the table itself, not a copy, because SetDocumentInitProc writes through
// it. The pointer stays good as long as rows are neither added nor removed after the table is
// built.
DocType* findType(OSType type) {
    for (DocType& t : typeTable())
        if (t.type == type) return &t;
    return nullptr;
}

// Creation order, oldest first. The list does not own the records: NewDocument appends one and
// DisposeDocument takes it out just before freeing it.
std::vector<_DocInfo*>& liveDocuments() {
    static std::vector<_DocInfo*> documents;
    return documents;
}

// Takes the code from its high byte down: for 'Omol' the shifts 24, 16, 8 and 0 give O, m, o, l,
// whatever the machine's byte order. The fifth char is the terminator.
void typeText(OSType type, char out[5]) {
    for (int i = 0; i < 4; ++i) out[i] = char(type >> (24 - 8 * i));
    out[4] = 0;
}

// ================================================================= paths

std::string refPath(const FSRef* ref) { return ref ? OVFSRefPath(ref) : std::string(); }

// "/a/b.omol" gives "b.omol"; a path without a slash comes back whole, and one that ends in a
// slash gives an empty string.
std::string lastComponent(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name a person knows a document's file by: a list package's own file
// is its inner "listoutput", a molecule directory's its "input": the
// folder names it.
std::string documentFileName(const std::string& path) {
    const std::string name = lastComponent(path);
    const size_t slash = path.rfind('/');
    // "/x/Set.olst/listoutput" gives "Set.olst". "listoutput" matches in any letter case, "input"
    // only exactly. With the slash at position 0 ("/input") there is no folder name to use, so the
    // file's own name is kept.
    if ((strcasecmp(name.c_str(), "listoutput") == 0 || name == "input") && slash != std::string::npos && slash > 0)
        return lastComponent(path.substr(0, slash));
    return name;
}

// Follows the CoreFoundation Create rule: the caller releases the result. It is null when the
// bytes are not valid UTF-8.
CFStringRef newUTF8(const std::string& text) {
    return CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
}

// The comparison has to come before the assignments, since they overwrite the stamp it compares
// with. The size is recorded but does not count as a change.
void recordStamp(_DocInfo* doc, const struct stat& info, int* changed) {
    if (changed)
        *changed = int32_t(info.st_mtim.tv_sec) != doc->modSeconds ||
                   int32_t(info.st_mtim.tv_nsec) != doc->modNanoseconds;
    doc->modSeconds = int32_t(info.st_mtim.tv_sec);
    doc->modNanoseconds = int32_t(info.st_mtim.tv_nsec);
    doc->fileSize = uint32_t(info.st_size);
}

void freeRef(FSRef** slot) {
    std::free(*slot);
    *slot = nullptr;
}


// Turns errno into a negative status, e.g. ENOENT (2) into -2. A zero errno becomes ioErr, so that
// a failed call is never reported as noErr.
OSStatus errnoStatus(int err) { return err ? OSStatus(-err) : OSStatus(ioErr); }

}  // namespace

// ==================================================== records and dispatch

OSStatus NewDocument(_DocInfo** doc, OSType type, const void* data) {
    *doc = static_cast<_DocInfo*>(std::calloc(1, sizeof(_DocInfo)));
    // With no memory nothing has been listed yet and *doc is null, which DisposeDocument accepts.
    if (!*doc) return memFullErr;
    (*doc)->type = type;
    (*doc)->fd = -1;
    // The record is listed before its init function runs. If init fails, the record still exists
    // and *doc still points to it, so the caller has to pass it to DisposeDocument, as
    // SaveDocument does.
    liveDocuments().push_back(*doc);
    return InitDocument(*doc, data);
}

OSStatus InitDocument(_DocInfo* doc, const void* data) {
    const DocType* t = findType(doc->type);
    if (!t) {
        char code[5];
        typeText(doc->type, code);
        char message[96];
        std::snprintf(message, sizeof message, "No InitDocument method for '%s' type yet.", code);
        debugStr(message);
    }
    // A row without an init function ends here with the alert's kDocUnimplementedErr, and the
    // record's callbacks are left as they were.
    if (!t->init) return AlertNotAvailable(t->name);
    return t->init(doc, data);
}

// The previous function is returned so that a caller can put it back later. Null means either that
// the row had none or that the type is not in the table; DocumentTypeName tells the two apart.
DocInitProc SetDocumentInitProc(OSType type, DocInitProc init) {
    DocType* t = findType(type);
    if (!t) return nullptr;
    DocInitProc old = t->init;
    t->init = init;
    return old;
}

const char* DocumentTypeName(OSType type) {
    const DocType* t = findType(type);
    return t ? t->name : nullptr;
}

bool IsListDocumentType(OSType type) {
    const DocType* t = findType(type);
    return t && t->list;
}

std::vector<OSType> DocumentTypesWithoutInit() {
    std::vector<OSType> missing;
    for (const DocType& t : typeTable())
        if (!t.init) missing.push_back(t.type);
    return missing;
}

OSStatus AlertNotAvailable(const char* name) {
    char message[300];
    std::snprintf(message, sizeof message, "\xE2\x80\x9C%s\xE2\x80\x9D is not available yet.", name ? name : "");
    OVModelAlert(kAlertNoteAlert, message, nullptr, nullptr, nullptr, nullptr, 0);
    // The error is returned rather than noErr so that a caller can write "return
    // AlertNotAvailable(...)" and stop there, as InitDocument does.
    return kDocUnimplementedErr;
}

OSStatus DisposeDocument(_DocInfo** doc) {
    if (!doc || !*doc) return noErr;
    _DocInfo* d = *doc;
    // The file goes first, so the dispose callback runs with the stream closed and the lock
    // released.
    CloseDocInfoPtrFile(d);
    // A failing callback does not keep the record alive: it is still unlisted and freed below, and
    // the caller gets the status with *doc already null.
    OSStatus status = d->dispose ? d->dispose(d) : noErr;
    if (status == noErr) {
        for (DocUPPNode* node = d->upps; node;) {
            // The link is read before the node is freed, as it lives inside the node.
            DocUPPNode* next = node->next;
            DisposeEventHandlerUPP(node->upp);
            std::free(node);
            node = next;
        }
        freeRef(&d->file);
        freeRef(&d->writableFile);
    }
    freeRef(&d->openFile);
    // Searched from the newest: a list's member documents are disposed
    // last first when it is emptied, so that costs no scan of them all.
    auto& live = liveDocuments();
    auto found = std::find(live.rbegin(), live.rend(), d);
    // A reverse iterator's base() is one element past the one it denotes, hence the step before
    // converting. With A, B, C listed and B found, found.base() is C, while next(found).base() is
    // B, the one to erase.
    if (found != live.rend()) live.erase(std::next(found).base());
    std::free(d);
    *doc = nullptr;
    return status;
}

// In this and the other dispatch functions a missing callback counts as success, so a type fills
// in only the operations it needs.
OSStatus DoReadDocument(_DocInfo* doc) { return doc->read ? doc->read(doc) : noErr; }

OSStatus DoCreateFileObjectsForDocument(_DocInfo* doc, const FSRef* folder, HFSUniStr255* name) {
    return doc->createFiles ? doc->createFiles(doc, folder, name) : noErr;
}

OSStatus DoWriteDocument(_DocInfo* doc) {
    OSStatus status = doc->write ? doc->write(doc) : noErr;
    if (status == noErr) {
        // Two steps, because fflush only hands the buffered bytes to the system and fsync then
        // waits for them to reach the disk. A full disk may show up only here, and the document
        // must then stay dirty. A write callback may also leave no stream open, which skips both.
        if (doc->stream && std::fflush(doc->stream) != 0) status = errnoStatus(errno);
        if (doc->stream && status == noErr && fsync(fileno(doc->stream)) != 0) status = errnoStatus(errno);
    }
    if (status == noErr) doc->dirty = 0;
    // Closing comes after fsync, which needs the descriptor, and happens on failure too, so the
    // lock is never held past the write.
    CloseDocInfoPtrFile(doc);
    return status;
}

EventHandlerUPP NewEHUPP(_DocInfo* doc, EventHandlerProcPtr handler) {
    EventHandlerUPP upp = NewEventHandlerUPP(handler);
    if (!upp) return nullptr;
    auto* node = static_cast<DocUPPNode*>(std::malloc(sizeof(DocUPPNode)));
    if (!node) {
        // Without a node nothing would remember the UPP and DisposeDocument could not free it, so
        // it is given back at once.
        DisposeEventHandlerUPP(upp);
        return nullptr;
    }
    node->upp = upp;
    node->next = doc->upps;
    doc->upps = node;
    return upp;
}

int CountDocuments() { return int(liveDocuments().size()); }

// Indexes start at 0, and an index out of range gives null. Disposing a document moves the later
// ones down by one, so a loop that disposes as it goes should run from the last index to the
// first.
_DocInfo* GetIndDocument(int index) {
    auto& live = liveDocuments();
    return index >= 0 && size_t(index) < live.size() ? live[size_t(index)] : nullptr;
}

// ================================================================== files

bool ErrIsPermissionRelated(OSStatus err) {
    // These are the errors after which OpenAndReadDocumentFile offers a read-only open; any other
    // error ends the open without a question.
    return err == -5000 || err == -61 || err == -54 || err == -49 || err == -48;
}

OSStatus OpenDocFile(_DocInfo* doc, const FSRef* ref, int* changed) {
    if (changed) *changed = 0;
    if (!ref) return kDocNilRefErr;
    std::string path = refPath(ref);
    if (path.empty() || path.size() >= 4096) return errFSBadFSRef;
    FSCatalogInfo info;
    // The Finder's lock flag is tested apart from the permission bits, since a locked file may
    // still have its write bits set. If the catalog lookup fails, the access tests below decide
    // alone.
    if (FSGetCatalogInfo(ref, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr) == noErr &&
        (info.nodeFlags & kFSNodeLockedMask))
        return -61;
    // Readability is tested before writability: a file that allows neither must answer -54,
    // because -61 makes OpenAndReadDocumentFile go straight to a read-only open.
    if (access(path.c_str(), R_OK) != 0) return -54;
    if (access(path.c_str(), W_OK) != 0) return -61;
    // The exclusive lock keeps a second writer (another run, another list)
    // from the file while it is open.
    int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -49;
    // LOCK_NB makes a held lock fail at once instead of blocking the application. A flock lock
    // belongs to the one open() call, so a second open conflicts even within this process, and a
    // record must close its file before opening it read-write again.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -49;
    }
    // From here the stream owns the descriptor: fclose closes both, and doc->fd must not be closed
    // on its own.
    FILE* stream = fdopen(fd, "r+");
    if (!stream) {
        close(fd);
        return -49;
    }
    // The record's previous file is let go only now that the new one is open and locked, so every
    // failure above leaves the record as it was.
    CloseDocInfoPtrFile(doc);
    doc->stream = stream;
    doc->fd = fd;
    NewFSRefPtr(ref, &doc->openFile);
    NewFSRefPtr(ref, &doc->writableFile);
    struct stat st;
    if (fstat(fd, &st) == 0) recordStamp(doc, st, changed);
    return noErr;
}

// Takes no lock, so it works while another writer holds the file. To show that, fd stays -1 even
// though a stream is open, and writableFile is not touched.
OSStatus OpenDocFileReadOnly(_DocInfo* doc, const FSRef* ref, int* changed) {
    if (changed) *changed = 0;
    if (!ref) return kDocNilRefErr;
    std::string path = refPath(ref);
    if (path.empty()) return errFSBadFSRef;
    if (access(path.c_str(), R_OK) != 0) return -54;
    FILE* stream = std::fopen(path.c_str(), "re");
    if (!stream) return -38;
    CloseDocInfoPtrFile(doc);
    doc->stream = stream;
    doc->fd = -1;
    NewFSRefPtr(ref, &doc->openFile);
    struct stat st;
    if (fstat(fileno(stream), &st) == 0) recordStamp(doc, st, changed);
    return noErr;
}

// Does nothing and returns noErr when no file is open, so callers may call it at any point, even
// twice.
OSStatus CloseDocInfoPtrFile(_DocInfo* doc) {
    if (!doc) return noErr;
    if (doc->stream) {
        std::fclose(doc->stream);  // also lets the lock go
        doc->stream = nullptr;
        doc->fd = -1;
    }
    OSStatus status = noErr;
    if (doc->openFile) {
        // The file is examined after fclose, which may still have written buffered bytes, so the
        // stamp includes the document's own last write. A file that has vanished meanwhile gives a
        // negative errno status, and openFile is freed all the same.
        struct stat st;
        if (stat(refPath(doc->openFile).c_str(), &st) == 0)
            recordStamp(doc, st, nullptr);
        else
            status = errnoStatus(errno);
        freeRef(&doc->openFile);
    }
    return status;
}

OSStatus CreateFileFSRef(const FSRef* folder, FSRef* out, const HFSUniStr255* name, OSType type, OSType creator) {
    FSCatalogInfo info {};
    FileInfo finder {};
    finder.fileType = type;
    finder.fileCreator = creator;
    // The catalog record holds the Finder information as raw bytes, hence the memcpy instead of an
    // assignment.
    std::memcpy(info.finderInfo, &finder, sizeof finder);
    OSStatus status =
        FSCreateFileUnicode(folder, name->length, name->unicode, kFSCatInfoFinderInfo, &info, out, nullptr);
    // Only a name already in use leads on to the deletion; success and every other error return
    // here. Creation is retried just once, so a second failure goes to the caller.
    if (status != dupFNErr) return status;
    FSRef existing;
    status = FSMakeFSRefUnicode(folder, name->length, name->unicode, kTextEncodingUnknown, &existing);
    if (status == noErr) status = FSDeleteObject(&existing);
    if (status != noErr) return status;
    return FSCreateFileUnicode(folder, name->length, name->unicode, kFSCatInfoFinderInfo, &info, out, nullptr);
}

OSStatus Create_OpenFileFSRef(_DocInfo* doc, const FSRef* folder, HFSUniStr255* name) {
    FSRef file;
    OSStatus status = CreateFileFSRef(folder, &file, name, doc->type, 'OvMd');
    if (status != noErr) return status;
    status = OpenDocFile(doc, &file, nullptr);
    // doc->file is set only once the new file is open, so a failed save keeps pointing to the
    // earlier file.
    if (status == noErr) NewFSRefPtr(&file, &doc->file);
    return status;
}

void NewFSRefPtr(const FSRef* src, FSRef** slot) {
    if (!src || !slot) debugStr("caught a NIL parameter to NewFSRefPtr");
    // A caller may pass the slot's own reference, as when a document is opened again from its
    // file; there is nothing to copy then. Otherwise the copy is made before the old one is freed,
    // and if memory is short the slot keeps what it held.
    if (*slot == src) return;
    auto* copy = static_cast<FSRef*>(std::malloc(sizeof(FSRef)));
    if (!copy) return;
    *copy = *src;
    std::free(*slot);
    *slot = copy;
}

OSStatus ComposeDisplayNameFromFSRef(const FSRef* ref, char** out) {
    static const char* const kKnownDocumentExtensions[] = {
        "olst", "omol", "oxf", "ocol", "pdb", "mol", "mol2", "macromodel", "mac", "orvanta", "skc", "tgf",
        "smiles", "smi", "xyz"};
    *out = nullptr;
    std::string name = documentFileName(refPath(ref));
    size_t dot = name.rfind('.');
    // A leading dot does not start an extension, so ".pdb" stays whole. One known extension at
    // most is removed: "a.mol.pdb" gives "a.mol", "notes.txt" is unchanged, and
    // ".../Set.olst/listoutput" gives "Set".
    if (dot != std::string::npos && dot > 0) {
        std::string extension = name.substr(dot + 1);
        for (const char* known : kKnownDocumentExtensions)
            if (strcasecmp(extension.c_str(), known) == 0) {
                name.resize(dot);
                break;
            }
    }
    if (name.empty()) return memFullErr;
    *out = strdup(name.c_str());
    return *out ? noErr : memFullErr;
}

OSStatus AlterDupLongName(const FSRef* folder, const char* base, const char* suffix, char* out) {
    std::string dir = refPath(folder);
    if (dir.empty()) return errFSBadFSRef;
    auto isFree = [&](const std::string& name) {
        struct stat st;
        // lstat does not follow links, so a dangling link counts as taken. So does a name whose
        // lookup fails for any reason but ENOENT, and one of 256 bytes or more, which would not
        // fit in out.
        return name.size() < 256 && lstat((dir + "/" + name).c_str(), &st) != 0 && errno == ENOENT;
    };
    std::string candidate = std::string(base) + suffix;
    // The pass with n = -1 tries the plain name. For base "Mol" and suffix ".omol" the order is
    // "Mol.omol", "Mol_0.omol", "Mol_1.omol" and so on up to "Mol_999.omol".
    for (int n = -1; n <= 999; ++n) {
        if (n >= 0) {
            char numbered[300];
            std::snprintf(numbered, sizeof numbered, "%s_%d", base, n);
            candidate = std::string(numbered) + suffix;
        }
        if (isFree(candidate)) {
            std::snprintf(out, 256, "%s", candidate.c_str());
            // fnfErr is the success answer here: no file of that name was found, so it can be
            // used. Callers must not test for noErr.
            return fnfErr;
        }
    }
    return dupFNErr;
}

OSStatus RenameExistingFile(FSRef** slot, const char* name) {
    if (!slot || !*slot) return kDocNilRefErr;
    CFStringRef text = newUTF8(name);
    if (!text) return paramErr;
    HFSUniStr255 unicode {};
    // Lengths count UTF-16 units, and an HFSUniStr255 holds 255 of them; a longer name is cut to
    // fit.
    CFIndex length = std::min<CFIndex>(CFStringGetLength(text), 255);
    CFStringGetCharacters(text, CFRange {0, length}, unicode.unicode);
    unicode.length = UInt16(length);
    CFRelease(text);
    FSRef renamed;
    OSStatus status = FSRenameUnicode(*slot, unicode.length, unicode.unicode, kTextEncodingUnknown, &renamed);
    // The caller's reference is replaced only after a successful rename, so it follows the file to
    // its new name.
    if (status == noErr) NewFSRefPtr(&renamed, slot);
    return status;
}

OSStatus ReadOnlyDialog(OSStatus err, const FSRef* ref) {
    std::string path = refPath(ref);
    if (path.empty()) return errFSBadFSRef;
    std::string name = documentFileName(path);
    char message[600];
    const char* explanation;
    if (err == -49 || err == -48) {
        std::snprintf(message, sizeof message, "The document \"%s\" is currently in use.", name.c_str());
        explanation = "Would you like to open it read-only?";
    } else if (err == -61) {
        std::snprintf(message, sizeof message, "\"%s\" is read-only.", name.c_str());
        explanation = "Would you like to open it anyway?";
    } else {
        std::snprintf(message, sizeof message, "%s encountered an error [%d] while trying to access \"%s\".",
                      "OrvantaModel", int(err), name.c_str());
        explanation = "Would you like to try to open it anyway?";
    }
    // Only asks; opening the file is left to the caller. Any answer other than the default button,
    // "Open", counts as a cancel.
    int answer = OVModelAlert(kAlertNoteAlert, message, explanation, "Open", "Cancel", nullptr, 8);
    return answer == kAlertResultDefault ? noErr : userCanceledErr;
}

OSStatus HaveChmodAccess(const FSRef* ref) {
    if (!ref) return kDocNilRefErr;
    struct stat st;
    if (stat(refPath(ref).c_str(), &st) != 0) return errnoStatus(errno);
    // chmod is reserved for a file's owner, so the effective user is compared with st_uid. noErr
    // means yes.
    return st.st_uid == geteuid() ? noErr : permErr;
}

OSStatus SetFileReadOnly(const FSRef* ref, Boolean readOnly) {
    if (!ref) return kDocNilRefErr;
    std::string path = refPath(ref);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return OSStatus(errno);
    if (st.st_uid != geteuid()) return permErr;
    FSCatalogInfo info {};
    if (FSGetCatalogInfo(ref, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr) == noErr) {
        // The lock flag and the permission bits are both changed, because OpenDocFile refuses a
        // read-write open on either one.
        info.nodeFlags = readOnly ? (info.nodeFlags | kFSNodeLockedMask) : (info.nodeFlags & ~kFSNodeLockedMask);
        FSSetCatalogInfo(ref, kFSCatInfoNodeFlags, &info);
    }
    mode_t mode = st.st_mode & 07777;
    if (readOnly) {
        // Clears the three write bits and keeps the rest: 0644 becomes 0444.
        mode &= 0555;
    } else {
        // umask can be read only by setting it, so it is put back at once. With a mask of 022,
        // 0222 & ~022 is 0200, and 0444 becomes 0644. The mode from before the file was made
        // read-only is not remembered.
        mode_t mask = umask(0);
        umask(mask);
        mode |= 0222 & ~mask;
    }
    return chmod(path.c_str(), mode) == 0 ? noErr : -61;
}

// ============================================================ whole files

bool IsDocumentFileOpen(const FSRef* ref, const _DocInfo* except) {
    // Compares each document's own file, not openFile, because files are closed again after every
    // read or write and openFile is then null.
    for (_DocInfo* d : liveDocuments())
        if (d != except && IsListDocumentType(d->type) && d->file && FSCompareFSRefs(d->file, ref) == noErr)
            return true;
    return false;
}

OSStatus OpenAndReadDocumentFile(const FSRef* file, _DocInfo** doc) {
    _DocInfo* d = *doc;
    OSStatus status;
    if (IsDocumentFileOpen(file, d)) {
        // No open was tried here; -48 is passed to get the "currently in use" wording.
        status = ReadOnlyDialog(-48, file);
        if (status == noErr) {
            status = OpenDocFileReadOnly(d, file, nullptr);
            d->readOnly |= kDocReadOnly;
        }
    } else {
        status = OpenDocFile(d, file, nullptr);
        // A locked or unwritable file is opened read-only without a question; the dialog is kept
        // for the other permission errors.
        if (status == -61) {
            d->readOnly |= kDocReadOnly;
            status = OpenDocFileReadOnly(d, file, nullptr);
        } else if (status != noErr && ErrIsPermissionRelated(status)) {
            // Kept because the dialog's answer overwrites status, while the flag chosen below
            // depends on why the open failed.
            OSStatus opened = status;
            status = ReadOnlyDialog(opened, file);
            if (status == noErr) {
                d->readOnly |= opened == -49 ? kDocReadOnlyInUse : kDocReadOnly;
                status = OpenDocFileReadOnly(d, file, nullptr);
            }
        }
    }
    if (status == noErr) {
        // Set before reading, so the read callback can already see which file the document belongs
        // to. It stays set if the read fails.
        NewFSRefPtr(file, &d->file);
        status = DoReadDocument(d);
    }
    // Runs on every path, cancel and failed read included, so the lock is gone on return. The
    // record itself stays with the caller.
    CloseDocInfoPtrFile(d);
    return status;
}

void AlertUnrecognizedDocument(const FSRef* ref) {
    // Uses the plain last component, so a package's inner file is reported under its own name and
    // not its folder's.
    std::string name = lastComponent(refPath(ref));
    char message[600];
    std::snprintf(message, sizeof message, "\"%s\" wasn't in a format recognized by OrvantaModel.", name.c_str());
    OVModelAlert(kAlertNoteAlert, message, "This document will be skipped.", nullptr, nullptr, nullptr, 9);
}

OSStatus SaveDocument(_DocInfo* doc, HFSUniStr255* name, const FSRef* folder, OSType type) {
    _DocInfo* writer = doc;
    // An export, or any save as 'Ostp', goes through a second record of the target type, so the
    // document keeps its type, file and callbacks. DoWriteDocument then clears the writer's dirty
    // flag and not the document's, which still counts as unsaved.
    bool temporary = type == 'Ostp' || (type != doc->type && doc->operation == 'Xprt');
    if (temporary) {
        OSStatus status = NewDocument(&writer, type, doc->data);
        if (status != noErr) {
            // The writer may be null if NewDocument ran out of memory. Otherwise its data is
            // cleared before disposal, so that the dispose callback cannot free what the document
            // still uses; those callbacks therefore have to accept null data.
            if (writer) writer->data = nullptr;
            DisposeDocument(&writer);
            return status;
        }
        writer->data = doc->data;
    } else if (type != doc->type) {
        // A plain save under another type changes the document itself: InitDocument runs again for
        // the new type, and later reads and saves dispatch on it.
        doc->type = type;
        OSStatus status = InitDocument(doc, nullptr);
        if (status != noErr) return status;
    }
    OSStatus status = DoCreateFileObjectsForDocument(writer, folder, name);
    if (status == noErr) status = DoWriteDocument(writer);
    if (temporary) {
        writer->data = nullptr;  // the data stays the document's
        DisposeDocument(&writer);
    }
    return status;
}
