// Document records, their type dispatch, document files and the top-level
// open, save and close operations.
#include "CLMacGUI/shell/Documents.h"

#include <fcntl.h>
#include <signal.h>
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

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/builder/ModelKit.h"
#include "CLMacGUI/builder/SmilesDialog.h"
#include "CLMacGUI/documents/CurrentMolecule.h"
#include "CLMacGUI/documents/FileHelpers.h"
#include "CLMacGUI/formats/windows/DBBrowser.h"
#include "CLMacGUI/formats/windows/DBOptions.h"
#include "CLMacGUI/formats/windows/LocateStdNames.h"
#include "CLMacGUI/formats/windows/RetrieveByName.h"
#include "CLMacGUI/MonitorWindow/JobStatusWindow.h"
#include "CLMacGUI/MonitorWindow/MonitorWindow.h"
#include "CLMacGUI/jobs/CalcDialog.h"
#include "CLMacGUI/jobs/CompactCalcDialog.h"
#include "CLMacGUI/jobs/SubmitOptionsDialog.h"
#include "CLMacGUI/documents/FileType.h"
#include "CLMacGUI/documents/ListOpening.h"
#include "CLMacGUI/documents/ListPackage.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/documents/NavDialogs.h"
#include "CLMacGUI/documents/OVString.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/AboutWindow.h"
#include "CLMacGUI/shell/AppFolders.h"
#include "CLMacGUI/shell/ColorPalette.h"
#include "CLMacGUI/shell/FindDialog.h"
#include "CLMacGUI/shell/LabelPalette.h"
#include "CLMacGUI/shell/MainWindow.h"
#include "CLMacGUI/shell/OutputWindow.h"
#include "CLMacGUI/shell/PeriodicTable.h"
#include "CLMacGUI/shell/PrefPalette.h"
#include "CLMacGUI/shell/ProgressWindow.h"
#include "CLMacGUI/shell/StatusBar.h"
#include "CLMacGUI/sheet/windows/SheetWindow.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/system/Processes.h"

namespace {

// ============================================================ type table

struct DocType {
    OSType type;
    DocInitProc init;  // null while the type's subsystem is not built
    const char* name;  // what the "not available" note calls it
    bool list;         // data is a molecule list
};

// The documents' own types register their init functions at start-up
// (InstallDocumentHandlers); the foreign formats' rows stay empty until
// their readers exist. TODO(formats): the foreign file types.
// TODO(jobs), TODO(builder), TODO(formats), TODO(shell): the dialogs,
// palettes and windows of those subsystems fill theirs.
std::vector<DocType>& typeTable() {
    static std::vector<DocType> table = {
        {'ABOT', AboutBoxInitDocument, "About OrvantaModel", false},
        {'Calc', CalcDialogInitDocument, "Calculations", false},
        {'Colr', ColorPaletteInitDocument, "Colors", false},
        {'DBbr', DBBrowserInitDocument, "Database Browser", false},
        {'DBop', DBOptionsDialogNibInitDocument, "Database Options", false},
        {'Dblo', LocateStdNamesInitDocument, "Locate Database", false},
        {'FRAG', ModelKitInitDocument, "Model Kit", false},
        {'Find', FindDialogInitDocument, "Find", false},
        {'GEOM', MainWindowInitDocument, "Main Window", false},
        {'Jmon', MonitorWindowInitDocument, "Monitor", false},
        {'Jsts', JobStatusInitDocument, "Job Status", false},
        {'Labl', LabelPaletteNibInitDocument, "Labels", false},
        {'Olst', nullptr, "Molecule List", true},
        {'Omol', nullptr, "Molecule Document", true},
        {'Ostp', nullptr, "Collection File", true},
        {'Outp', OutputWinInitDocument, "Output", false},
        {'Plot', nullptr, "Plots", false},
        {'Pref', PrefPaletteInitDocument, "Preferences", false},
        {'Prgs', ProgressWindowInitDocument, "Progress", false},
        {'Prop', nullptr, "Properties", false},
        {'Rgrs', nullptr, "Regression", false},
        {'Rtrv', RetrieveByNameInitDocument, "Retrieve", false},
        {'SSai', nullptr, "Add Columns", false},
        {'SbOp', SubmitOptionsInitDocument, "Submit Options", false},
        {'Scal', CompactCalcDialogInitDocument, "Calculations", false},
        {'Sfad', nullptr, "Surfaces", false},
        {'SmCD', SmilesCustomDialogNibInitDocument, "Custom SMILES", false},
        {'Spct', nullptr, "Spectra", false},
        {'Sprd', SpreadsheetInitDocument, "Spreadsheet", false},
        {'Surf', nullptr, "Surfaces", false},
        {'Tpep', nullptr, "Terminate Peptide", false},
        {'mDBB', nullptr, "Database Browser", false},
        {'mplt', MainPaletteInitDocument, "Tools", false},
        {'pTab', PerTablePaletteInitDocument, "Periodic Table", false},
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

DocType* findType(OSType type) {
    for (DocType& t : typeTable())
        if (t.type == type) return &t;
    return nullptr;
}

std::vector<_DocInfo*>& liveDocuments() {
    static std::vector<_DocInfo*> documents;
    return documents;
}

void typeText(OSType type, char out[5]) {
    for (int i = 0; i < 4; ++i) out[i] = char(type >> (24 - 8 * i));
    out[4] = 0;
}

// ================================================================= paths

std::string refPath(const FSRef* ref) { return ref ? OVFSRefPath(ref) : std::string(); }

std::string lastComponent(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parentOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

CFStringRef newUTF8(const std::string& text) {
    return CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
}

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

// A document the user closes: a list's own document, or any other list-type
// document that is not the document of a list's molecule.
bool isTopListDocument(_DocInfo* doc) {
    if (ListOfDocument(doc)) return true;
    if ((doc->type == 'Omol' || doc->type == 'OINP') && doc->data) {
        const _Molecule* molecule = static_cast<const _Molecule*>(doc->data);
        if (molecule->doc == doc && molecule->view && molecule->view->list) return false;
    }
    return true;
}

OSStatus errnoStatus(int err) { return err ? OSStatus(-err) : OSStatus(ioErr); }

}  // namespace

// ==================================================== records and dispatch

OSStatus NewDocument(_DocInfo** doc, OSType type, const void* data) {
    *doc = static_cast<_DocInfo*>(std::calloc(1, sizeof(_DocInfo)));
    if (!*doc) return memFullErr;
    (*doc)->type = type;
    (*doc)->fd = -1;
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
    if (!t->init) return AlertNotAvailable(t->name);
    return t->init(doc, data);
}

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

OSStatus AlertNotAvailable(const char* name) {
    char message[300];
    std::snprintf(message, sizeof message, "\xE2\x80\x9C%s\xE2\x80\x9D is not available yet.", name ? name : "");
    NewCenteredAlert(kAlertNoteAlert, message, nullptr, nullptr, nullptr, nullptr, 0, 0);
    return kDocUnimplementedErr;
}

OSStatus DisposeDocument(_DocInfo** doc) {
    if (!doc || !*doc) return noErr;
    _DocInfo* d = *doc;
    CloseDocInfoPtrFile(d);
    OSStatus status = d->dispose ? d->dispose(d) : noErr;
    if (status == noErr) {
        for (DocUPPNode* node = d->upps; node;) {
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
    if (found != live.rend()) live.erase(std::next(found).base());
    std::free(d);
    *doc = nullptr;
    return status;
}

OSStatus DoReadDocument(_DocInfo* doc) { return doc->read ? doc->read(doc) : noErr; }

OSStatus DoCreateFileObjectsForDocument(_DocInfo* doc, const FSRef* folder, HFSUniStr255* name) {
    return doc->createFiles ? doc->createFiles(doc, folder, name) : noErr;
}

OSStatus DoWriteDocument(_DocInfo* doc) {
    OSStatus status = doc->write ? doc->write(doc) : noErr;
    if (status == noErr) {
        if (doc->stream && std::fflush(doc->stream) != 0) status = errnoStatus(errno);
        if (doc->stream && status == noErr && fsync(fileno(doc->stream)) != 0) status = errnoStatus(errno);
    }
    if (status == noErr) doc->dirty = 0;
    CloseDocInfoPtrFile(doc);
    return status;
}

EventHandlerUPP NewEHUPP(_DocInfo* doc, EventHandlerProcPtr handler) {
    EventHandlerUPP upp = NewEventHandlerUPP(handler);
    if (!upp) return nullptr;
    auto* node = static_cast<DocUPPNode*>(std::malloc(sizeof(DocUPPNode)));
    if (!node) {
        DisposeEventHandlerUPP(upp);
        return nullptr;
    }
    node->upp = upp;
    node->next = doc->upps;
    doc->upps = node;
    return upp;
}

int CountDocuments() { return int(liveDocuments().size()); }

_DocInfo* GetIndDocument(int index) {
    auto& live = liveDocuments();
    return index >= 0 && size_t(index) < live.size() ? live[size_t(index)] : nullptr;
}

// ================================================================== files

bool ErrIsPermissionRelated(OSStatus err) {
    return err == -5000 || err == -61 || err == -54 || err == -49 || err == -48;
}

OSStatus OpenDocFile(_DocInfo* doc, const FSRef* ref, int* changed) {
    if (changed) *changed = 0;
    if (!ref) return kDocNilRefErr;
    std::string path = refPath(ref);
    if (path.empty() || path.size() >= 4096) return errFSBadFSRef;
    FSCatalogInfo info;
    if (FSGetCatalogInfo(ref, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr) == noErr &&
        (info.nodeFlags & kFSNodeLockedMask))
        return -61;
    if (access(path.c_str(), R_OK) != 0) return -54;
    if (access(path.c_str(), W_OK) != 0) return -61;
    // The exclusive lock keeps a second writer (another run, another list)
    // from the file while it is open.
    int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -49;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -49;
    }
    FILE* stream = fdopen(fd, "r+");
    if (!stream) {
        close(fd);
        return -49;
    }
    CloseDocInfoPtrFile(doc);
    doc->stream = stream;
    doc->fd = fd;
    NewFSRefPtr(ref, &doc->openFile);
    NewFSRefPtr(ref, &doc->writableFile);
    struct stat st;
    if (fstat(fd, &st) == 0) recordStamp(doc, st, changed);
    return noErr;
}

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

OSStatus CloseDocInfoPtrFile(_DocInfo* doc) {
    if (!doc) return noErr;
    if (doc->stream) {
        std::fclose(doc->stream);  // also lets the lock go
        doc->stream = nullptr;
        doc->fd = -1;
    }
    OSStatus status = noErr;
    if (doc->openFile) {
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
    std::memcpy(info.finderInfo, &finder, sizeof finder);
    OSStatus status =
        FSCreateFileUnicode(folder, name->length, name->unicode, kFSCatInfoFinderInfo, &info, out, nullptr);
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
    if (status == noErr) NewFSRefPtr(&file, &doc->file);
    return status;
}

void NewFSRefPtr(const FSRef* src, FSRef** slot) {
    if (!src || !slot) debugStr("caught a NIL parameter to NewFSRefPtr");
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
        "smiles", "xyz"};
    *out = nullptr;
    std::string name = lastComponent(refPath(ref));
    size_t dot = name.rfind('.');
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
        return name.size() < 256 && lstat((dir + "/" + name).c_str(), &st) != 0 && errno == ENOENT;
    };
    std::string candidate = std::string(base) + suffix;
    for (int n = -1; n <= 999; ++n) {
        if (n >= 0) {
            char numbered[300];
            std::snprintf(numbered, sizeof numbered, "%s_%d", base, n);
            candidate = std::string(numbered) + suffix;
        }
        if (isFree(candidate)) {
            std::snprintf(out, 256, "%s", candidate.c_str());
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
    CFIndex length = std::min<CFIndex>(CFStringGetLength(text), 255);
    CFStringGetCharacters(text, CFRange {0, length}, unicode.unicode);
    unicode.length = UInt16(length);
    CFRelease(text);
    FSRef renamed;
    OSStatus status = FSRenameUnicode(*slot, unicode.length, unicode.unicode, kTextEncodingUnknown, &renamed);
    if (status == noErr) NewFSRefPtr(&renamed, slot);
    return status;
}

OSStatus ReadOnlyDialog(OSStatus err, const FSRef* ref) {
    std::string path = refPath(ref);
    if (path.empty()) return errFSBadFSRef;
    std::string name = lastComponent(path);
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
    int answer = NewCenteredAlert(kAlertNoteAlert, message, explanation, "Open", "Cancel", nullptr, 8, 0);
    return answer == kAlertResultDefault ? noErr : userCanceledErr;
}

OSStatus HaveChmodAccess(const FSRef* ref) {
    if (!ref) return kDocNilRefErr;
    struct stat st;
    if (stat(refPath(ref).c_str(), &st) != 0) return errnoStatus(errno);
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
        info.nodeFlags = readOnly ? (info.nodeFlags | kFSNodeLockedMask) : (info.nodeFlags & ~kFSNodeLockedMask);
        FSSetCatalogInfo(ref, kFSCatInfoNodeFlags, &info);
    }
    mode_t mode = st.st_mode & 07777;
    if (readOnly) {
        mode &= 0555;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode |= 0222 & ~mask;
    }
    return chmod(path.c_str(), mode) == 0 ? noErr : -61;
}

// ============================================================== top level

bool IsDocumentFileOpen(const FSRef* ref, const _DocInfo* except) {
    for (_DocInfo* d : liveDocuments())
        if (d != except && IsListDocumentType(d->type) && d->file && FSCompareFSRefs(d->file, ref) == noErr)
            return true;
    return false;
}

OSStatus OpenAndReadDocumentFile(const FSRef* file, _DocInfo** doc) {
    _DocInfo* d = *doc;
    OSStatus status;
    if (IsDocumentFileOpen(file, d)) {
        status = ReadOnlyDialog(-48, file);
        if (status == noErr) {
            status = OpenDocFileReadOnly(d, file, nullptr);
            d->readOnly |= kDocReadOnly;
        }
    } else {
        status = OpenDocFile(d, file, nullptr);
        if (status == -61) {
            d->readOnly |= kDocReadOnly;
            status = OpenDocFileReadOnly(d, file, nullptr);
        } else if (status != noErr && ErrIsPermissionRelated(status)) {
            OSStatus opened = status;
            status = ReadOnlyDialog(opened, file);
            if (status == noErr) {
                d->readOnly |= opened == -49 ? kDocReadOnlyInUse : kDocReadOnly;
                status = OpenDocFileReadOnly(d, file, nullptr);
            }
        }
    }
    if (status == noErr) {
        NewFSRefPtr(file, &d->file);
        status = DoReadDocument(d);
    }
    CloseDocInfoPtrFile(d);
    return status;
}

void AlertUnrecognizedDocument(const FSRef* ref) {
    std::string name = lastComponent(refPath(ref));
    char message[600];
    std::snprintf(message, sizeof message, "\"%s\" wasn't in a format recognized by OrvantaModel.", name.c_str());
    NewCenteredAlert(kAlertNoteAlert, message, "This document will be skipped.", nullptr, nullptr, nullptr, 9, 0);
}

namespace {

// The list of a document just opened becomes what the main view shows.
void showOpenedList(_DocInfo* doc) {
    _MoleculeList* list = ListOfDocument(doc);
    if (!list || list->count == 0) return;
    // A list read from a file of another format is named after the file.
    char* display = nullptr;
    if ((!list->name || !*list->name) && doc->file && ComposeDisplayNameFromFSRef(doc->file, &display) == noErr &&
        display) {
        std::string base = display;
        const size_t dot = base.rfind('.');
        if (dot != std::string::npos && dot > 0) base.erase(dot);
        MoleculeListCopyName(list, base.c_str());
    }
    std::free(display);
    if (list->current < 0 || list->current >= list->count) list->current = 0;
    _Molecule* molecule = list->molecules[list->current];
    if (!molecule || !molecule->view) return;
    if (!molecule->view->glx) {
        // The reader had no view to fit: a large molecule is fitted now.
        molecule->view->glx = GetMainGLX();
        SetScaleForMolecule(molecule, 0, initScale);
    }
    setCurrentMoleculeView(molecule->view);
    InvalGLXView(molecule->view->glx);
}

// A folder: a list package (its list file is the document's file), or a
// folder of molecule directories read as a list of its own.
OSStatus openFolder(_DocInfo** doc, const FSRef* ref) {
    std::string folder = refPath(ref);
    std::string listFile;
    int found = 0, moleculeSeen = 0;
    OSStatus status = GetListFromPackage(folder.c_str(), &listFile, &found, &moleculeSeen);
    if (status != noErr) return status;
    if (found) {
        FSRef file;
        status = FSPathMakeRef(reinterpret_cast<const UInt8*>(listFile.c_str()), &file, nullptr);
        if (status == noErr) status = NewDocument(doc, 'Olst', nullptr);
        if (status == noErr) status = OpenAndReadDocumentFile(&file, doc);
        return status;
    }
    if (!moleculeSeen) {
        AlertUnrecognizedDocument(ref);
        return userCanceledErr;
    }
    // A directory of molecule directories has no list file: it opens as a
    // new list that a save writes as a package.
    status = NewDocument(doc, 'Olst', nullptr);
    _MoleculeList* list = nullptr;
    if (status == noErr) status = addMoleculeList(&list, *doc, GetMainMEPPtr());
    if (status == noErr) status = OpenListDirectory(list, folder.c_str());
    if (status == noErr) (*doc)->dirty = 1;
    return status;
}

}  // namespace

OSStatus OpenDocument(_DocInfo** doc, const FSRef* ref) {
    *doc = nullptr;
    FSCatalogInfo info;
    OSStatus status =
        FSGetCatalogInfo(ref, kFSCatInfoNodeFlags | kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr);
    if (status != noErr) return status;
    if (info.nodeFlags & kFSNodeIsDirectoryMask) {
        status = openFolder(doc, ref);
    } else {
        FileInfo finder;
        std::memcpy(&finder, info.finderInfo, sizeof finder);
        OSType type = finder.fileType;
        // A file without a known list type is recognised by its name and content.
        if (!findType(type) || !IsListDocumentType(type)) {
            uint32_t determined = 0;
            DetermineFileType(&determined, ref);
            type = determined;
        }
        if (!findType(type) || !IsListDocumentType(type)) {
            AlertUnrecognizedDocument(ref);
            return userCanceledErr;
        }
        status = NewDocument(doc, type, nullptr);
        if (status == noErr) status = OpenAndReadDocumentFile(ref, doc);
    }
    if (*doc) CloseDocInfoPtrFile(*doc);
    if (status != noErr) {
        DisposeDocument(doc);
    } else {
        showOpenedList(*doc);
    }
    return status;
}

OSStatus SaveListDocumentAs(_DocInfo* doc) {
    if (!doc) return paramErr;
    std::string fileName;
    SupplyDefaultName(doc, &fileName);
    if (fileName.empty() || fileName[0] == '.') {
        // A list without a name of its own offers its file's.
        char* display = nullptr;
        const bool named = doc->file && ComposeDisplayNameFromFSRef(doc->file, &display) == noErr && display &&
                           *display;
        std::string base = named ? display : "untitled";
        std::free(display);
        const size_t dot = base.rfind('.');
        if (dot != std::string::npos && dot > 0) base.erase(dot);  // "three.sdf" offers "three.olst"
        fileName = base + ".olst";
    }
    HFSUniStr255 name {};
    CStringToHFSName(fileName.c_str(), &name);
    // Whatever it came from, the document is saved as a molecule list.
    OSStatus status = DisplayNavPutFile(doc, &name, 'Olst', 'svas');
    if (status == noErr) {
        _MoleculeView* view = GetCurrentMoleculeView();
        SetOrvantaMainWindowName(view ? view->molecule : nullptr);
        StatusBarSetMoleculeView(view);
    }
    return status;
}

OSStatus SaveListDocument(_DocInfo* doc) {
    if (!doc) return paramErr;
    // Without a file, read-only, or of a kind this program does not write
    // back in place (a foreign file): the save dialog asks where.
    if (!doc->file || (doc->readOnly & (kDocReadOnly | kDocReadOnlyInUse)) || !doc->write)
        return SaveListDocumentAs(doc);
    FSRef file = *doc->file;
    OSStatus status = OpenDocFile(doc, &file, nullptr);
    if (status == noErr) status = DoWriteDocument(doc);
    CloseDocInfoPtrFile(doc);
    if (status != noErr && status != userCanceledErr) {
        HFSUniStr255 name {};
        FSGetCatalogInfo(&file, kFSCatInfoNone, nullptr, &name, nullptr, nullptr);
        FriendlyError(status, &name, "saved");
    }
    return status;
}

OSStatus SaveWithAutoPrompt(_DocInfo* listDoc, OSType command, const char* /*message*/) {
    if (!listDoc) return noErr;
    // A list is dirty with its own changes or those of any molecule; a list
    // with no structure at all has nothing worth keeping.
    bool dirty = ListOfDocument(listDoc) ? IsAnyListObjectDirty(listDoc) != 0 : listDoc->dirty != 0;
    if (command == 'svas' || !dirty || (ListOfDocument(listDoc) && ListHasNoStructure(listDoc))) {
        CloseDocInfoPtrFile(listDoc);
        return noErr;
    }
    char* display = nullptr;
    std::string name = "Untitled";
    _MoleculeList* list = ListOfDocument(listDoc);
    if (listDoc->file && ComposeDisplayNameFromFSRef(listDoc->file, &display) == noErr)
        name = display;
    else if (list && list->name)
        name = list->name;
    std::free(display);
    char question[600];
    std::snprintf(question, sizeof question, "Do you want to save the changes to \xE2\x80\x9C%s\xE2\x80\x9D?",
                  name.c_str());
    int answer = NewCenteredAlert(kAlertCautionAlert, question, nullptr, "Save", "Cancel", "Don't Save", 1, 0);
    if (answer == kAlertResultCancel || answer == 0) return userCanceledErr;
    if (answer == kAlertResultDefault) {
        if (SaveListDocument(listDoc) != noErr) return userCanceledErr;
        // A save that could not be done here (Save As not yet possible)
        // leaves changes behind: the close stops.
        if (list ? IsAnyListObjectDirty(listDoc) : listDoc->dirty) return userCanceledErr;
        return noErr;
    }
    // Don't Save: the changes go, and so do the molecules' running jobs.
    listDoc->dirty = 0;
    listDoc->readOnly = 0;
    if (list)
        for (int32_t i = 0; i < list->count; ++i)
            if (list->molecules[i] && list->molecules[i]->doc) CleanupOrvantaModelMolFiles(list->molecules[i]->doc);
    CloseDocInfoPtrFile(listDoc);
    return noErr;
}

OSStatus SaveDocument(_DocInfo* doc, HFSUniStr255* name, const FSRef* folder, OSType type) {
    _DocInfo* writer = doc;
    bool temporary = type == 'Ostp' || (type != doc->type && doc->operation == 'Xprt');
    if (temporary) {
        OSStatus status = NewDocument(&writer, type, doc->data);
        if (status != noErr) {
            if (writer) writer->data = nullptr;
            DisposeDocument(&writer);
            return status;
        }
        writer->data = doc->data;
    } else if (type != doc->type) {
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

OSStatus CloseAllDocuments() {
    auto& live = liveDocuments();
    // The main view's lists from the last, then any other list-type document
    // from the last. Walk again after every close: a close disposes the
    // list's molecule documents with it; a molecule document is closed only
    // through its list.
    for (;;) {
        _DocInfo* last = nullptr;
        if (MolEntityPools* pools = GetMainMEPPtr())
            for (int32_t i = pools->listCount - 1; i >= 0 && !last; --i)
                if (pools->lists[i] && pools->lists[i]->document) last = pools->lists[i]->document;
        for (auto it = live.rbegin(); it != live.rend() && !last; ++it)
            if (IsListDocumentType((*it)->type) && isTopListDocument(*it)) last = *it;
        if (!last) return noErr;
        OSStatus status = SaveWithAutoPrompt(last, 'quit', nullptr);
        if (status != noErr) {
            // A quit nobody may refuse (a TERM signal) goes on past a
            // document that could not be saved, and says so.
            if (!OVForcedQuit()) return status;
            std::fprintf(stderr, "OrvantaModel: quitting; the changes to a document could not be saved (%d)\n",
                         int(status));
        }
        DisposeDocument(&last);
    }
}

OSStatus CleanupOrvantaModelMolFiles(_DocInfo* moleculeDoc) {
    if (!moleculeDoc || !moleculeDoc->data) return noErr;
    const _Molecule* molecule = static_cast<const _Molecule*>(moleculeDoc->data);
    int32_t pid = molecule->jobPid;
    if (pid > 0) {
        // Only a job process this run started is signalled; a stored process
        // id may name someone else's process by now.
        if (OVKillStartedProcess(pid, SIGTERM) != noErr)
            std::fprintf(stderr, "OrvantaModel: job process %d is not ours; left alone\n", int(pid));
        return noErr;
    }
    if (pid == 0 || !moleculeDoc->file) return noErr;
    FSRef area;
    if (GetAppTempArea(&area) != noErr) return noErr;
    std::string file = refPath(moleculeDoc->file);
    std::string folder = parentOf(file);
    char above[PATH_MAX], temp[PATH_MAX];
    if (realpath(parentOf(parentOf(folder)).c_str(), above) && realpath(AppTempAreaPath(), temp) &&
        std::strcmp(above, temp) == 0)
        deletePOSIXDirectory(folder.c_str());
    freeRef(&moleculeDoc->file);
    return noErr;
}
