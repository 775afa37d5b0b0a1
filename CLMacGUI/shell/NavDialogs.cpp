// The documents' file dialogs; see NavDialogs.h.
#include "CLMacGUI/shell/NavDialogs.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/documents/FileHelpers.h"
#include "CLMacGUI/documents/ListOpening.h"
#include "CLMacGUI/documents/ListPackage.h"
#include "CLMacGUI/documents/MoleculeDirectory.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/jobs/JobRun.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/model/Preferences.h"
#include "platform/cf/CFBundle.h"
#include "platform/cf/CFURL.h"
#include "platform/carbon/events/OVEventHarness.h"

namespace {

// Runs the dialogs that open, append, save and choose folders, and decides what they list and what
// a save may replace. Each Display function builds the options, runs the dialog and releases what
// it made; for opening, appending and saving, the work itself happens in an event callback while
// the dialog is up. Callbacks report back through the user-data pointer: an int for opening, a
// PutContext for saving. The open dialog's filter and popup share one stored preference, the
// current kind, whose codes and labels come from a JSON resource. Saving first classifies the
// target, then asks, and only then removes or writes anything.
constexpr uint32_t kMultipleKind = 0x4F6C7374;  // 'Olst'
// Until the person picks a kind, the open dialog shows every file, so the
// structure files a new user brings (SD, PDB, XYZ...) are there to open.
constexpr uint32_t kFirstOpenKind = 0x54455854;  // 'TEXT'
constexpr uint32_t kMoleculeType = 0x4F6D6F6C;     // 'Omol'

// Parsed on the first call and kept for the life of the program. A missing file leaves a null
// value and a malformed one a discarded value, as parsing is told not to throw; neither is an
// object, so the readers test is_object() and fall back to empty texts.
const nlohmann::json& Texts() {
    static nlohmann::json texts = [] {
        nlohmann::json j;
        CFURLRef url = CFBundleCopyResourceURL(CFBundleGetMainBundle(), CFSTR("NavDialogs"), CFSTR("json"),
                                               CFSTR("ui"));
        char path[PATH_MAX] = "";
        if (url) {
            CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8*>(path), sizeof path);
            CFRelease(url);
        }
        std::ifstream in(path);
        if (in) j = nlohmann::json::parse(in, nullptr, false);
        if (!j.is_object()) std::fprintf(stderr, "OrvantaModel: the dialog texts (ui/NavDialogs.json) are missing\n");
        return j;
    }();
    return texts;
}

// Packs four characters with the first in the highest byte: "Olst" gives 0x4F6C7374. Any other
// length gives 0, which the popup handler takes as no kind. The uint8_t casts keep characters
// above 127 from being sign-extended.
uint32_t Code(const std::string& four) {
    if (four.size() != 4) return 0;
    return (uint32_t(uint8_t(four[0])) << 24) | (uint32_t(uint8_t(four[1])) << 16) | (uint32_t(uint8_t(four[2])) << 8) |
           uint32_t(uint8_t(four[3]));
}

// Fills in the first %@ only. A format without one comes back unchanged, so a missing text stays
// empty and the caller can notice it.
std::string Replaced(std::string format, const std::string& name) {
    size_t at = format.find("%@");
    if (at != std::string::npos) format.replace(at, 2, name);
    return format;
}

// The caller owns the result and must release it. It is null when the bytes are not valid UTF-8.
CFStringRef NewText(const std::string& text) {
    return CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
}

// An empty string stands for a null reference or one that cannot be resolved; callers test for it
// instead of a status.
std::string PathOf(const FSRef* ref) {
    char path[PATH_MAX];
    if (!ref || FSRefMakePath(ref, reinterpret_cast<UInt8*>(path), sizeof path) != noErr) return "";
    return path;
}

// Gives 0 when the file's information cannot be read, which NavShowsFile treats as a file without
// a type.
uint32_t FileTypeOf(const FSRef* ref) {
    FSCatalogInfo info;
    if (FSGetCatalogInfo(ref, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr) != noErr) return 0;
    FileInfo finder;
    memcpy(&finder, info.finderInfo, sizeof finder);
    return finder.fileType;
}

std::string LeafOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The extension after the last dot of the leaf; "" without one.
std::string ExtensionOf(const std::string& leaf) {
    // "a.tar.gz" gives "gz". A leading dot does not count, so ".profile" has no extension, and
    // "name." gives an empty one too.
    size_t dot = leaf.rfind('.');
    return dot == std::string::npos || dot == 0 ? "" : leaf.substr(dot + 1);
}

// Follows symbolic links and wants the right sort of item, a folder or a regular file.
bool Exists(const std::string& path, bool folder) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && (folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode));
}

// Looks at the entry itself, so a symbolic link counts even when its target is missing.
bool AnyExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Item i (from 1) of a reply's selection.
OSErr NthItem(const NavReplyRecord* reply, long i, FSRef* ref) {
    AEKeyword keyword;
    DescType type;
    Size size;
    return AEGetNthPtr(&reply->selection, i, typeFSRef, &keyword, &type, ref, sizeof *ref, &size);
}

}  // namespace

// Opens the selected items in order. An item that cannot be fetched is noted and passed over, and
// a cancelled open (-128) is passed over silently, but the first document that fails gets an alert
// and ends the loop: if the second of three fails, the third is not tried. A non-null reply is
// disposed of here, so callers must not do it again.
int NavOpenUserAction(NavReplyRecord* reply) {
    if (!reply) return -50;
    int status = 0;
    long count = 0;
    AECountItems(&reply->selection, &count);
    for (long i = 1; i <= count; ++i) {
        FSRef ref;
        if (int fetched = NthItem(reply, i, &ref)) {
            status = fetched;
            continue;
        }
        _DocInfo* doc = nullptr;
        int opened = OpenDocument(&doc, &ref);
        if (opened == 0 || opened == -128) continue;
        HFSUniStr255 name{};
        FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, &name, nullptr, nullptr);
        FriendlyError(opened, &name, "opened");
        status = opened;
        break;
    }
    int disposed = NavDisposeReply(reply);
    return status ? status : disposed;
}

namespace {

void AlertNote(const std::string& text, const char* cancel) {
    NewCenteredAlert(kAlertNoteAlert, text.c_str(), nullptr, "OK", cancel, nullptr, 8, 0);
}

}  // namespace

// ================================================================= texts

std::string NavDialogText(const char* key) {
    const nlohmann::json& j = Texts();
    if (!key || !j.is_object() || !j.contains(key) || !j[key].is_string()) return "";
    return j[key].get<std::string>();
}

// 0 means that the index is out of range or the entry has no usable four-letter code.
uint32_t NavOpenKindCode(int index) {
    const nlohmann::json& j = Texts();
    if (!j.is_object() || !j.contains("openKinds") || index < 0 || index >= int(j["openKinds"].size())) return 0;
    const nlohmann::json& k = j["openKinds"][size_t(index)];
    return k.contains("kind") && k["kind"].is_string() ? Code(k["kind"].get<std::string>()) : 0;
}

std::string NavOpenKindText(int index) {
    const nlohmann::json& j = Texts();
    if (!j.is_object() || !j.contains("openKinds") || index < 0 || index >= int(j["openKinds"].size())) return "";
    const nlohmann::json& k = j["openKinds"][size_t(index)];
    return k.contains("text") && k["text"].is_string() ? k["text"].get<std::string>() : "";
}

// Finds the popup position of a kind, or -1. Pass a real code, since 0 would match an entry that
// has none.
int NavOpenKindIndex(uint32_t kind) {
    for (int i = 0; i < kNavOpenKindCount; ++i)
        if (NavOpenKindCode(i) == kind) return i;
    return -1;
}

uint32_t NavCurrentOpenKind() {
    // The default is put in place before the call, so it stands if the call leaves the variable
    // untouched.
    int32_t kind = int32_t(kFirstOpenKind);
    GetMainPrefNum(&kind, "OpenTypePref", kPrefInt32);
    return uint32_t(kind);
}

void NavSetOpenKind(uint32_t kind) {
    // Choosing the current kind again costs no write of the preferences.
    if (kind == NavCurrentOpenKind()) return;
    int32_t value = int32_t(kind);
    SetMainPrefNum(&value, "OpenTypePref", kPrefInt32);
    SyncMainPrefs();
}

// ================================================================ filters

int NavPassesMultipleTest(const char* path) {
    // Only the start of the first line counts, in any case: "multiple=3" passes, while a blank
    // before the word fails. A path that cannot be opened or read, a folder for instance, gives 0.
    FILE* f = path ? fopen(path, "rb") : nullptr;
    if (!f) return 0;
    char line[1024] = "";
    bool read = fgets(line, sizeof line, f) != nullptr;
    fclose(f);
    return read && strncasecmp(line, "MULTIPLE=", 9) == 0 ? 1 : 0;
}

bool NavShowsFile(uint32_t kind, uint32_t fileType, const char* path) {
    if (!path) return false;
    // The stored file type decides first, and the name is consulted only if it does not match.
    // Type 0 means no type and must not match a kind of 0.
    if (fileType != 0 && fileType == kind) return true;
    const std::string leaf = LeafOf(path);
    const std::string extension = ExtensionOf(leaf);
    switch (kind) {
    case 0x4F616E69: return extension == "oxf";          // 'Oani'
    case 0x50437373: return extension == "orvanta";      // 'PCss'
    case 0x4F6D6F6C: return extension == "omol";         // 'Omol'
    case 0x4F737470: return extension == "ocol";         // 'Ostp'
    case 0x4F494E50: return leaf == "input";             // 'OINP'
    case 0x4F4C5354: return leaf == "_orvantadir";       // 'OLST'
    case 0x4F6C7374: return NavPassesMultipleTest(path); // 'Olst'
    case 0x54455854: return true;                        // 'TEXT'
    default: return false;                               // the separator
    }
}

// Returns bits: 1 for an entry named input, 2 for _orvantadir, 4 for a list package. They add up,
// so a folder with both of the first two has 3.
int NavFolderMarks(const char* path) {
    if (!path) return 0;
    const std::string folder = path;
    const std::string leaf = LeafOf(folder);
    int marks = 0;
    if (AnyExists(folder + "/input")) marks |= 1;
    if (AnyExists(folder + "/_orvantadir")) marks |= 2;
    const std::string extension = ExtensionOf(leaf);
    if (strcasecmp(extension.c_str(), "olst") == 0) {
        marks |= 4;
    } else if (extension.empty()) {
        // A folder without an extension is a list package if it holds a file of its own name, such
        // as water/water, or a sheet file that starts with MULTIPLE=. A folder with some other
        // extension is not examined for this.
        if (Exists(folder + "/" + leaf, false) || NavPassesMultipleTest((folder + "/sheet").c_str())) marks |= 4;
    }
    return marks;
}

// Unmarked folders stay visible under every kind, or the user could not walk through them. A
// folder with only an input entry (marks 1) shows under 'OINP' but not under 'OLST'.
bool NavShowsFolder(uint32_t kind, int marks) {
    // The every-file kind (a new user's first) shows the program's own
    // documents too: lists, molecule directories and input folders.
    if (marks == 0 || kind == 0x54455854) return true;  // 'TEXT'
    if (kind == 0x4F494E50) return (marks & 3) != 0;  // 'OINP'
    if (kind == 0x4F4C5354) return (marks & 2) != 0;  // 'OLST'
    if (kind == kMultipleKind) return (marks & 4) != 0;
    return false;
}

bool NavAppendShows(bool isFolder, uint32_t fileType) { return isFolder || fileType == kMoleculeType; }

// Called for one item at a time. An item without a reference is shown, one whose path cannot be
// found is hidden. The kind is read from the preference on each call, so a new popup choice
// applies to the next filtering.
Boolean myNavFilterProc(const FSRef* item, const NavFileOrFolderInfo* info, void*, NavFilterModes) {
    if (!item) return true;
    const std::string path = PathOf(item);
    if (path.empty() || !info) return false;
    const uint32_t kind = NavCurrentOpenKind();
    if (info->isFolder) return NavShowsFolder(kind, NavFolderMarks(path.c_str()));
    return NavShowsFile(kind, FileTypeOf(item), path.c_str());
}

Boolean myNavAppendMolFilterProc(const FSRef* item, const NavFileOrFolderInfo* info, void*, NavFilterModes) {
    if (!item) return true;
    if (!info) return false;
    // Folders pass whatever their type, so their catalog information is not read.
    return NavAppendShows(info->isFolder, info->isFolder ? 0 : FileTypeOf(item));
}

// ============================================================ open dialog

void myNavGetEventProc(NavEventCallbackMessage message, NavCBRecPtr params, void* callBackUD) {
    // `callBackUD` points to the `result` variable of DisplayNavGetFile. The popup's menuType
    // carries the index into the openKinds table, both when the start message selects an item and
    // when a selection comes back.
    switch (message) {
    case kNavCBStart: {
        NavMenuItemSpec spec{};
        int index = NavOpenKindIndex(NavCurrentOpenKind());
        // A stored kind that is not in the table leaves the popup as the dialog set it.
        if (index < 0) break;
        spec.menuType = OSType(index);
        NavCustomControl(params->context, kNavCtlSelectCustomType, &spec);
        break;
    }
    case kNavCBPopupMenuSelect: {
        const NavMenuItemSpec* spec = static_cast<const NavMenuItemSpec*>(params->param);
        uint32_t kind = spec ? NavOpenKindCode(int(spec->menuType)) : 0;
        // An entry without a code, such as the separator, does not change the stored kind.
        if (kind) NavSetOpenKind(kind);
        break;
    }
    case kNavCBCancel:
        if (callBackUD) *static_cast<int*>(callBackUD) = -128;
        break;
    case kNavCBUserAction: {
        if (params->userAction != kNavUserActionOpen) break;
        NavReplyRecord reply;
        if (NavDialogGetReply(params->context, &reply) == noErr) {
            // NavOpenUserAction disposes of the reply, so only the failing branch below does so
            // itself.
            const int opened = NavOpenUserAction(&reply);
            if (callBackUD) *static_cast<int*>(callBackUD) = opened;
        } else {
            NavDisposeReply(&reply);
        }
        break;
    }
    default: break;
    }
}

int DisplayNavGetFile() {
    NavDialogCreationOptions options;
    if (NavGetDefaultDialogCreationOptions(&options) != noErr) return 0;
    options.optionFlags &= ~NavDialogOptionFlags(kNavAllowPreviews);
    options.optionFlags |= kNavSupportPackages | kNavDontAutoTranslate | kNavDontAddTranslateItems;
    options.modality = kWindowModalityAppModal;
    CFStringRef client = NewText(NavDialogText("clientName"));
    options.clientName = client;
    CFMutableArrayRef popup = CFArrayCreateMutable(nullptr, kNavOpenKindCount, &kCFTypeArrayCallBacks);
    // One label is appended for each index, even an empty one, so that popup positions agree with
    // the indices NavOpenKindCode expects. The array retains the text, which allows its release
    // right away.
    for (int i = 0; i < kNavOpenKindCount; ++i) {
        CFStringRef text = NewText(NavOpenKindText(i));
        CFArrayAppendValue(popup, text);
        CFRelease(text);
    }
    options.popupExtension = popup;
    NavDialogRef dialog = nullptr;
    int result = 0;
    OSStatus status = NavCreateGetFileDialog(&options, nullptr, myNavGetEventProc, nullptr, myNavFilterProc, &result,
                                             &dialog);
    if (status == noErr) {
        status = NavDialogRun(dialog);
        NavDialogDispose(dialog);
    }
    // A failure of the dialog itself wins; otherwise the outcome of the callback is returned: -128
    // after a cancel, or the status of opening the documents.
    if (status == noErr) status = result;
    CFRelease(popup);
    if (client) CFRelease(client);
    return status;
}

// ========================================================== append dialog

namespace {

// The message of the alert that names the files an append could not take.
std::string AppendReport(const _MoleculeList* list, int files, const std::vector<FileFailure>& failed) {
    // With 5 files and 2 failures it reads "2 of the 5 files could not be appended"; when all
    // failed, the other sentence is used. A very long list name is cut to fit the buffer.
    const std::string name = list->name ? list->name : "";
    char message[600];
    if (int(failed.size()) >= files)
        snprintf(message, sizeof message, "None of the files could be appended to the list \"%s\".", name.c_str());
    else
        snprintf(message, sizeof message, "%d of the %d files could not be appended to the list \"%s\".",
                 int(failed.size()), files, name.c_str());
    return message;
}

}  // namespace

// Returns the first failure met, though later files are still tried. A file that cannot be fetched
// from the reply affects only the status and is not named in the alert. The reply is disposed of
// here, unless an argument was null.
int AppendMolUserAction(NavReplyRecord* reply, _MoleculeList* list) {
    if (!reply || !list) return -50;
    int status = 0;
    long count = 0;
    AECountItems(&reply->selection, &count);
    // Every file that can be read is appended, in order; one alert
    // afterwards names each of the others and why.
    std::vector<FileFailure> failed;
    for (long i = 1; i <= count; ++i) {
        FSRef ref;
        int fetched = NthItem(reply, i, &ref);
        if (fetched != noErr) {
            if (!status) status = fetched;
            continue;
        }
        const std::string path = PathOf(&ref);
        int appended = 0;
        // Two results come back: `why` is the text for the alert, empty on success, and `appended`
        // is the code of AppendMolToList, caught by the lambda.
        const std::string why = ReadOneOfManyFiles(path, [&] { return appended = AppendMolToList(path.c_str(), list); });
        if (why.empty()) continue;
        failed.push_back({path.substr(path.rfind('/') + 1), why});
        // `appended` is still 0 if the file was turned down without an error code from the append
        // itself; -43 then makes sure that the call reports a failure.
        if (!status) status = appended ? appended : -43;
    }
    if (!failed.empty())
        NewCenteredAlert(kAlertNoteAlert, AppendReport(list, int(count), failed).c_str(), FileFailureLines(failed).c_str(),
                         nullptr, nullptr, nullptr, 6, 0);
    int disposed = NavDisposeReply(reply);
    return status ? status : disposed;
}

void myNavAppendMolGetEventProc(NavEventCallbackMessage message, NavCBRecPtr params, void* callBackUD) {
    // Only the Open action matters here. A cancel is not recorded, and the status of the append is
    // not passed on to DisplayNavAppendMol.
    if (message != kNavCBUserAction || params->userAction != kNavUserActionOpen) return;
    NavReplyRecord reply;
    if (NavDialogGetReply(params->context, &reply) == noErr)
        AppendMolUserAction(&reply, static_cast<_MoleculeList*>(callBackUD));
    else
        NavDisposeReply(&reply);
}

int DisplayNavAppendMol(_MoleculeList* list) {
    NavDialogCreationOptions options;
    // The job check comes before any dialog is built. A refusal returns 0, the same as a dialog
    // that ran without error.
    if (!list || RefuseListChangeWhileJobRuns(list) || NavGetDefaultDialogCreationOptions(&options) != noErr) return 0;
    options.optionFlags &= ~NavDialogOptionFlags(kNavAllowPreviews);
    options.optionFlags |= kNavSupportPackages | kNavAllowOpenPackages | kNavDontAutoTranslate;
    options.modality = kWindowModalityAppModal;
    CFStringRef client = NewText(NavDialogText("clientName"));
    CFStringRef title = NewText(Replaced(NavDialogText("appendTitle"), list->name ? list->name : ""));
    CFStringRef message = NewText(NavDialogText("appendMessage"));
    options.clientName = client;
    options.windowTitle = title;
    options.message = message;
    NavDialogRef dialog = nullptr;
    OSStatus status = NavCreateGetFileDialog(&options, nullptr, myNavAppendMolGetEventProc, nullptr,
                                             myNavAppendMolFilterProc, list, &dialog);
    if (status == noErr) {
        status = NavDialogRun(dialog);
        NavDialogDispose(dialog);
    }
    for (CFStringRef s : {client, title, message})
        if (s) CFRelease(s);
    return status;
}

// ============================================================ save dialog

int NavTargetCannotBeOverwritten(const char* target, const _DocInfo* own) {
    char real[PATH_MAX];
    if (!target || !realpath(target, real)) return 1;
    // A running job writes its list's package (the package of this very
    // document included) and another program may hold it.
    if (PathWrittenByRunningJob(real)) return 1;
    // The document's own file, or the package holding it: replaced only
    // by the document itself, and never while it is in use elsewhere.
    const std::string ownPath = own ? PathOf(own->file) : "";
    char ownReal[PATH_MAX];
    if (!ownPath.empty() && realpath(ownPath.c_str(), ownReal)) {
        const std::string ownFile = ownReal;
        // With the document at /a/w.olst/w, both that file and the folder /a/w.olst count as its
        // own. The answer is given here, before the lock test, because flock would also refuse if
        // this program held the file through another descriptor.
        if (ownFile == real || ownFile.substr(0, ownFile.rfind('/')) == real)
            return (own->readOnly & kDocReadOnlyInUse) ? 1 : 0;
    }
    for (_glx* glx : gGLXArray) {
        // The views fill the array from the front, so the first null ends the search.
        if (!glx) break;
        MolEntityPools* pools = glx->pools;
        for (int32_t i = 0; pools && i < pools->listCount; ++i) {
            const _MoleculeList* list = pools->lists[i];
            if (!list || !list->document || list->document == own || !list->document->file) continue;
            char other[PATH_MAX];
            const std::string path = PathOf(list->document->file);
            // Matches the same path or one inside the target. Asking for the slash after the
            // prefix keeps /a/w.olst2/x from counting as part of /a/w.olst.
            if (realpath(path.c_str(), other) &&
                (strcmp(other, real) == 0 || (strncmp(other, real, strlen(real)) == 0 && other[strlen(real)] == '/')))
                return 1;
        }
    }
    // The list file inside a package, or the file itself, must take an
    // exclusive lock now.
    std::string lockPath = real;
    struct stat st;
    if (stat(real, &st) == 0 && S_ISDIR(st.st_mode)) {
        std::string listFile;
        int found = 0, seen = 0;
        // A folder without a list file has nothing to lock, so this test does not hold it back.
        if (GetListFromPackage(real, &listFile, &found, &seen) != 0 || !found) return 0;
        lockPath = listFile;
    }
    // A file that cannot be opened for writing, or that is itself a symbolic link, counts as not
    // replaceable.
    int fd = open(lockPath.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 1;
    // LOCK_NB makes the call fail instead of waiting for another holder. The lock is only a probe
    // and is given up at once.
    int locked = flock(fd, LOCK_EX | LOCK_NB);
    if (locked == 0) flock(fd, LOCK_UN);
    close(fd);
    return locked == 0 ? 0 : 1;
}

// Decides from what is on disk which question the save has to ask, and changes nothing. lstat is
// used so that a symbolic link, even one to a folder, is treated as a file: replacing it then
// removes the link and not what it points to.
NavSaveDecision NavClassifySaveTarget(const char* target, const char* ownPath) {
    struct stat st;
    if (!target || lstat(target, &st) != 0) return kNavSaveGo;
    if (!S_ISDIR(st.st_mode)) return kNavSaveAskFile;
    std::string listFile;
    int package = 0, molecules = 0, ours = 0;
    GetListFromPackage(target, &listFile, &package, &molecules);
    DirIsORVANTAMolOrList(target, &ours);
    // A folder that shows no sign of a list or a molecule belongs to something else and is never
    // offered for replacement.
    if (!package && !molecules && !ours) return kNavSaveFolderInUse;
    char real[PATH_MAX], own[PATH_MAX];
    const bool isOwn = ownPath && *ownPath && realpath(target, real) && realpath(ownPath, own) &&
                       (strcmp(real, own) == 0 || (strncmp(own, real, strlen(real)) == 0 && own[strlen(real)] == '/'));
    // Tested before the tree case, because that answer leads to the folder's deletion, which would
    // take the open document's own files with it.
    if (isOwn && (package || ours)) return kNavSaveAskOwn;
    if (package || ours) return kNavSaveAskTree;
    // Reached when the folder holds molecules but is neither a package nor one of the program's
    // own directories; the caller does not delete it.
    return kNavSaveAskMoleculeFolder;
}

namespace {

// Shared between DisplayNavPutFile and its callback. `again` asks for a fresh dialog after a
// refusal or a "Cancel" to the replace question; a nonzero `status` ends the attempt. With both
// clear, the save is done.
struct PutContext {
    _DocInfo* doc;
    uint32_t fileType;
    bool again;
    int status;
};

}  // namespace

void myNavPutEventProc(NavEventCallbackMessage message, NavCBRecPtr params, void* callBackUD) {
    // The order is: read the reply, fix the final name, classify the target, ask, clear the way,
    // save. An early return sets either `again` or `status`, which tells the loop in
    // DisplayNavPutFile whether to go on.
    PutContext* ctx = static_cast<PutContext*>(callBackUD);
    if (message == kNavCBCancel) ctx->status = -128;
    if (message != kNavCBUserAction || params->userAction != kNavUserActionSaveAs) return;
    NavReplyRecord reply;
    if (NavDialogGetReply(params->context, &reply) != noErr) {
        ctx->status = -128;
        return;
    }
    FSRef folder;
    char name[1024] = "";
    OSStatus status = NthItem(&reply, 1, &folder);
    // The name becomes one path component, so an empty name, one with a slash, or one that does
    // not fit the buffer as UTF-8 is refused with -37.
    if (status == noErr && (!reply.saveFileName ||
                            !CFStringGetCString(reply.saveFileName, name, sizeof name, kCFStringEncodingUTF8) ||
                            !name[0] || strchr(name, '/')))
        status = -37;
    // The folder and the name have been copied out by now, so the reply is no longer needed on any
    // path below.
    NavDisposeReply(&reply);
    if (status != noErr) {
        ctx->status = status;
        return;
    }
    // A list is saved as a package: asked about and replaced is the name
    // the save writes, "target.olst" for a typed "target".
    const std::string leaf = ctx->fileType == 'Olst' ? ListPackageLeafName(name) : std::string(name);
    // The final name goes back into `name`, so that the question, the target path and the save all
    // speak of the same item.
    std::snprintf(name, sizeof name, "%s", leaf.c_str());
    const std::string target = PathOf(&folder) + "/" + name;
    const std::string ownPath = PathOf(ctx->doc->file);
    const NavSaveDecision decision = NavClassifySaveTarget(target.c_str(), ownPath.c_str());
    const std::string question = Replaced(NavDialogText("replaceQuestion"), name);
    auto ask = [&]() {
        // The plain question serves when the text with the name is missing from the resource.
        const std::string text = question.empty() ? NavDialogText("replaceQuestionPlain") : question;
        const bool yes = NewCenteredAlert(kAlertNoteAlert, text.c_str(), nullptr, "OK", "Cancel", nullptr, 8, 0) ==
                         kAlertResultDefault;
        // A quit nobody may refuse (TERM), before or while the question is
        // up, answers no: it never replaces a file or folder for the user.
        return yes && !OVForcedQuit();
    };
    switch (decision) {
    case kNavSaveGo: break;
    case kNavSaveFolderInUse:
        AlertNote(Replaced(NavDialogText("folderInUse"), name), nullptr);
        ctx->again = true;
        return;
    case kNavSaveAskFile:
        if (!ask()) {
            ctx->again = true;
            return;
        }
        // Removed only after a yes. If this fails, the save ends with -47 and the dialog does not
        // come back.
        if (unlink(target.c_str()) != 0) {
            ctx->status = -47;
            return;
        }
        break;
    case kNavSaveAskTree:
    case kNavSaveAskOwn:
    case kNavSaveAskMoleculeFolder: {
        if (NavTargetCannotBeOverwritten(target.c_str(), ctx->doc) && decision != kNavSaveAskMoleculeFolder) {
            AlertNote(Replaced(NavDialogText("cannotReplace"), name), nullptr);
            ctx->again = true;
            return;
        }
        if (!ask()) {
            ctx->again = true;
            return;
        }
        // Only a foreign tree is deleted before the save. The document's own package and a folder
        // of molecules stay in place, and the operation is set to 'save' for SaveDocument to see.
        if (decision == kNavSaveAskTree) {
            if (int s = deletePOSIXDirectory(target.c_str())) {
                ctx->status = s;
                return;
            }
        } else {
            ctx->doc->operation = 'save';
        }
        break;
    }
    case kNavSaveCannotReplace:
        AlertNote(Replaced(NavDialogText("cannotReplace"), name), nullptr);
        ctx->again = true;
        return;
    }
    HFSUniStr255 hfsName;
    CStringToHFSName(name, &hfsName);
    // `again` is still false here, so a failed save is reported once and closes the dialog for
    // good.
    status = SaveDocument(ctx->doc, &hfsName, &folder, ctx->fileType);
    if (status != noErr) FriendlyError(status, &hfsName, "saved");
    ctx->status = status;
}

namespace {

// The folder of the program's bundle (its Resources, samples and support
// programs live there); empty when it is not known.
std::string bundleFolder() {
    CFURLRef url = CFBundleCopyBundleURL(CFBundleGetMainBundle());
    char path[PATH_MAX] = "";
    if (url) {
        if (!CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8*>(path), sizeof path)) path[0] = 0;
        CFRelease(url);
    }
    char real[PATH_MAX];
    // Links are resolved so that the path can be compared with the resolved folder of a document.
    // If that fails, the plain path is returned.
    return path[0] && realpath(path, real) ? std::string(real) : std::string(path);
}

// The person's own folder: $HOME, else the password entry's.
std::string homeFolder() {
    const char* home = getenv("HOME");
    // An empty HOME counts as not set.
    if (home && *home) return home;
    const struct passwd* entry = getpwuid(getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

}  // namespace

// Chooses where the save dialog starts. A document at /a/b/w.olst/w first gives /a/b/w.olst, which
// is marked as a package, so the dialog starts in /a/b. Without a document file, the dialog keeps
// its own starting place.
void NavShowDocumentFolder(NavDialogRef dialog, const _DocInfo* doc) {
    std::string location = doc ? PathOf(doc->file) : "";
    if (location.empty()) return;
    location = location.substr(0, location.rfind('/'));
    if (NavFolderMarks(location.c_str()) & 4) location = location.substr(0, location.rfind('/'));  // a package
    // A document opened from the program's own folders (a bundled sample)
    // is saved elsewhere: the dialog starts in the person's home folder.
    const std::string bundle = bundleFolder();
    char real[PATH_MAX];
    const std::string folder = realpath(location.c_str(), real) ? std::string(real) : location;
    // The slash after the bundle's path keeps a neighbour apart: /opt/app2 does not lie inside
    // /opt/app.
    if (!bundle.empty() && (folder == bundle || folder.rfind(bundle + "/", 0) == 0)) location = homeFolder();
    FSRef ref;
    if (!location.empty() && FSPathMakeRef(reinterpret_cast<const UInt8*>(location.c_str()), &ref, nullptr) == noErr)
        NavCustomControl(dialog, kNavCtlSetLocation, &ref);
}

// Shows the save dialog until the callback has saved, failed or been cancelled. `doc->operation`
// holds the caller's value only during this time; the callback may change it to 'save', and it is
// 0 again on return.
int DisplayNavPutFile(_DocInfo* doc, const HFSUniStr255* name, uint32_t fileType, uint32_t operation) {
    if (!doc) return -50;
    NavDialogCreationOptions options;
    if (NavGetDefaultDialogCreationOptions(&options) != noErr) return 0;
    options.optionFlags |= kNavSupportPackages | kNavDontConfirmReplacement | kNavPreserveSaveFileExtension;
    options.modality = kWindowModalityAppModal;
    CFStringRef client = NewText(NavDialogText("clientName"));
    char* defaultName = nullptr;
    if (name) CreateHFSNameToCString(&defaultName, name);
    // The CFString has its own copy of the characters, so the C string can be freed right after.
    CFStringRef saveName = NewText(defaultName ? defaultName : "");
    free(defaultName);
    options.clientName = client;
    options.saveFileName = saveName;
    doc->operation = operation;
    PutContext ctx{doc, fileType, true, 0};
    // `again` starts as true to let the first round in, and is cleared before the dialog runs. A
    // refused target sets it again, and a new dialog opens with the same options.
    while (ctx.again && ctx.status == 0) {
        ctx.again = false;
        NavDialogRef dialog = nullptr;
        ctx.status = NavCreatePutFileDialog(&options, fileType, 'OvPr', myNavPutEventProc, &ctx, &dialog);
        if (ctx.status != noErr) break;
        NavShowDocumentFolder(dialog, doc);
        NavDialogRun(dialog);
        NavDialogDispose(dialog);
    }
    doc->operation = 0;
    if (client) CFRelease(client);
    if (saveName) CFRelease(saveName);
    return ctx.status;
}

// ==================================================== choose-folder dialog

int DisplayNavChooseFolder(const char* title, std::string* folder) {
    // Has no event callback: the reply is read after the dialog has finished. If there is no reply
    // or no item in it, the error is returned and `folder` keeps its old value.
    if (!folder) return -50;
    NavDialogCreationOptions options;
    if (NavGetDefaultDialogCreationOptions(&options) != noErr) return -50;
    options.modality = kWindowModalityAppModal;
    CFStringRef client = NewText(NavDialogText("clientName"));
    CFStringRef text = NewText(title ? title : "");
    options.clientName = client;
    options.windowTitle = text;
    NavDialogRef dialog = nullptr;
    int status = NavCreateChooseFolderDialog(&options, nullptr, nullptr, nullptr, &dialog);
    if (status == noErr) {
        NavDialogRun(dialog);
        NavReplyRecord reply;
        status = NavDialogGetReply(dialog, &reply);
        if (status == noErr) {
            FSRef ref;
            status = NthItem(&reply, 1, &ref);
            if (status == noErr) *folder = PathOf(&ref);
        }
        // The reply is disposed of even if it could not be read, as in the other dialogs.
        NavDisposeReply(&reply);
        NavDialogDispose(dialog);
    }
    if (client) CFRelease(client);
    if (text) CFRelease(text);
    return status;
}
