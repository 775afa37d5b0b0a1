// Opening files into lists; see ListOpening.h.
#include "CLMacGUI/documents/ListOpening.h"

#include "CLMacGUI/documents/ExchangeFile.h"
#include "CLMacGUI/documents/WindowsDocument.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "CLMacGUI/documents/FileType.h"
#include "CLMacGUI/documents/IoHooks.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/documents/OmolFile.h"
#include "CLMacGUI/documents/SheetFile.h"
#include "CLMacGUI/model/ChemName.h"
#include "CLMacGUI/model/FileReadProgress.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/documents/Reports.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/documents/DocumentFiles.h"

namespace {

// Open member files by their real path: the index behind IsMolAlreadyOpen.
std::unordered_map<std::string, int>& OpenFiles() {
    // Maps a resolved path to the number of list members read from it. Entries are dropped once
    // their count reaches zero, so a path found here stands for at least one open member.
    static std::unordered_map<std::string, int> files;
    return files;
}

// Links and relative spellings of one file resolve to a single key. A path that cannot be resolved
// is used as given, and a null path becomes the empty string.
std::string RealPath(const char* path) {
    char real[PATH_MAX];
    return path && realpath(path, real) ? std::string(real) : std::string(path ? path : "");
}

// An empty result means there is no usable path, either from a null reference or a failed
// conversion; callers must test for it.
std::string PathOf(const FSRef* ref) {
    char path[PATH_MAX];
    if (!ref || FSRefMakePath(ref, reinterpret_cast<UInt8*>(path), sizeof path) != noErr) return std::string();
    return path;
}

// Opens path into the member's document: the shell's exclusive open with
// the read-only rules, then the reader of the file's type.
int OpenListMoleculeFile(_DocInfo* doc, const char* path, uint32_t listReadOnly, int* prompted) {
    FSRef ref;
    if (OSStatus s = FSPathMakeRef(reinterpret_cast<const UInt8*>(path), &ref, nullptr)) return int(s);
    int changed = 0;
    OSStatus s;
    if (IsMolAlreadyOpen(path) == -48) {
        // The question is put only for a writable list and only until the user has agreed once. A
        // nonzero answer leaves here before *prompted is set, so agreement is never recorded for a
        // refusal.
        if (listReadOnly == 0 && !*prompted)
            if (OSStatus answer = ReadOnlyDialog(-48, &ref)) return int(answer);
        *prompted = 1;
        s = OpenDocFileReadOnly(doc, &ref, &changed);
        if (s == noErr) doc->readOnly |= kDocReadOnly;
    } else {
        s = OpenDocFile(doc, &ref, &changed);
        if (s != noErr && ErrIsPermissionRelated(s)) {
            // The first error is kept because the second open overwrites s: -49 marks the document
            // as in use elsewhere, other permission errors as plainly read-only.
            OSStatus why = s;
            if (listReadOnly == 0 && !*prompted)
                if (OSStatus answer = ReadOnlyDialog(why, &ref)) return int(answer);
            *prompted = 1;
            s = OpenDocFileReadOnly(doc, &ref, &changed);
            if (s == noErr) doc->readOnly |= why == -49 ? kDocReadOnlyInUse : kDocReadOnly;
        }
    }
    if (s != noErr) return int(s);
    NewFSRefPtr(&ref, &doc->file);
    uint32_t type = 0;
    DetermineFileType(&type, &ref);
    OSType kept = doc->type;
    // Molecule and input files both go through the 'Omol' reader. The document's former type is
    // put back after the read, whether or not it succeeded.
    doc->type = type == kFileTypeMolecule || type == kFileTypeInput ? 'Omol' : type;
    int status = ProcessDataFile(doc);
    doc->type = kept;
    return status;
}

// path is the "input" file inside a molecule directory, while name is that directory's own name,
// which serves as both sort key and molecule name.
struct Item {
    std::string path;
    std::string name;
};

}  // namespace

int IsMolAlreadyOpen(const char* path) {
    // Looking up with find rather than operator[] keeps a mere question from adding an empty entry
    // to the map.
    auto found = OpenFiles().find(RealPath(path));
    return found != OpenFiles().end() && found->second > 0 ? -48 : 0;
}

void NoteMemberFileOpen(const std::string& real, int delta);
// Expects a path already passed through RealPath, since it is used as the key unchanged. Two opens
// of one file give 2, and closing both erases the entry; a decrement for an unknown path also
// leaves nothing behind. count must not be used after the erase.
void NoteMemberFileOpen(const std::string& real, int delta) {
    int& count = OpenFiles()[real];
    count += delta;
    if (count <= 0) OpenFiles().erase(real);
}

// The molecule is created and named before its file is read, then deleted again if the read yields
// nothing worth keeping. When no molecule can be created the status is 0 with *molecule null, so
// callers check both.
int OpenMoleculeFileInList(_MoleculeList* list, const char* path, const char* name, int* prompted,
                           _Molecule** molecule) {
    if (molecule) *molecule = nullptr;
    if (!list || !path || !prompted) return -50;
    _Molecule* m = CreateMoleculeForList(list, list->pools);
    if (!m) return 0;
    const char* wanted = name && *name ? name : "M";
    char* unique = nullptr;
    if (ListNameIsTaken(list, wanted) || MoleculeNameProblem(wanted)) unique = MakeMoleculeCopyName(list, wanted);
    if (MoleculeSetName(m, list, unique ? unique : wanted) != 0) {
        // If even the adjusted name is refused, the molecule takes the next free "M" label of the
        // list.
        char* fresh = LabelGetNextFreeString(&list->labels, "M");
        if (fresh) MoleculeSetName(m, list, fresh);
        free(fresh);
    }
    free(unique);
    uint32_t listReadOnly = list->document ? list->document->readOnly : 0;
    int s = OpenListMoleculeFile(m->doc, path, listReadOnly, prompted);
    // Clearing the flag makes the next member that needs a read-only open ask again.
    if (s == -128) *prompted = 0;
    if (m->doc) CloseDocInfoPtrFile(m->doc);
    // A failed read is discarded when it gave no centres or was cancelled. For example, status -39
    // with 12 centres keeps the molecule and still returns -39, while -128 with the same 12
    // centres deletes it.
    if (s && !(m->main && m->main->centreCount > 0 && s != -128)) {
        DeleteListMolecule(m, list, 1);
        return s;
    }
    // A member whose structure was read stays, even when a later section failed.
    NoteMemberFileOpen(RealPath(path), 1);
    if (molecule) *molecule = m;
    return s;
}

int OpenMoleculeFilesWithProgress(_MoleculeList* list, const char* path, const char* name, int32_t index,
                                  int* prompted, FileReadProgress* progress, _Molecule** molecule) {
    // Called for indexes 0, 3, 6 and so on, not for each member.
    if (index % 3 == 0) OVModelBusy();
    if (progress) progress->Step("Opening item", name && *name ? name : "M", index);
    int status = OpenMoleculeFileInList(list, path, name, prompted, molecule);
    // The bar moves on even after a failure, so with 5 members the last one, index 4, ends it at
    // 5.
    if (progress) progress->Step(nullptr, nullptr, index + 1);
    return status;
}

void ListOpeningProgressShape(FileReadProgress* progress, size_t members, uint64_t bytes) {
    constexpr size_t kManyMembers = 10;
    constexpr uint64_t kManyBytes = 2097152;
    progress->AllowStop();
    // Both limits are exclusive: 10 members totalling exactly 2097152 bytes wait for the usual
    // delay, and 11 members do not.
    if (members > kManyMembers || bytes > kManyBytes) progress->ShowNow();
}

int AppendMolToList(const char* path, _MoleculeList* list) {
    if (!path || !list) return -50;
    std::string name = path;
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
    name = name.substr(name.rfind('/') + 1);
    size_t dot = name.rfind('.');
    // Only the last extension is cut, so "a.b.omol" becomes "a.b". A dot in first place does not
    // count, so ".omol" keeps its name instead of becoming empty.
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    // The flag is local, so an earlier agreement to open read-only does not carry over to this
    // append.
    int prompted = 0;
    _Molecule* m = nullptr;
    int s = OpenMoleculeFileInList(list, path, name.empty() ? "M" : name.c_str(), &prompted, &m);
    if (s || !m) return s;
    // The popup item comes through the list's news.
    if (auto changed = OVGetIoHooks().memberChanged) changed(list, m);
    // The next save writes the molecule into the list's folder: the file
    // it came from is only its source.
    m->doc->dirty = 1;
    return 0;
}

int LooksLikeMoleculeDirectory(const char* folder) {
    if (!folder) return 0;
    std::string input = std::string(folder) + "/input";
    struct stat info;
    // stat follows links, so a link to a regular file is accepted, while a folder called "input"
    // is not.
    return stat(input.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(input.c_str(), R_OK) == 0 ? 1 : 0;
}

int OpenListDirectory(_MoleculeList* list, const char* folder) {
    if (!list || !folder) return -50;
    // Reset before the first member is read, so that nothing left from an earlier list open
    // affects this one.
    gAskedRepairMolQuestion = 0;
    std::vector<Item> items;
    DIR* dir = opendir(folder);
    if (!dir) return -43;
    while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string path = std::string(folder) + "/" + name;
        struct stat info;
        // lstat does not follow links, so a link to a molecule directory is left out; only real
        // directories are members.
        if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || !LooksLikeMoleculeDirectory(path.c_str()))
            continue;
        items.push_back({path + "/input", name});
    }
    closedir(dir);
    // readdir promises no order, and the members are created in the order of this vector, so the
    // sort decides the list's order.
    std::sort(items.begin(), items.end(),
              [](const Item& a, const Item& b) { return chemNameCmp(a.name.c_str(), b.name.c_str()) < 0; });
    // Below zero means no current member yet; the first one is taken near the end if the value is
    // still negative by then.
    list->current = -1;
    int prompted = 0, last = 0;
    // Folders have no data size: only the member count can show the bar at once.
    FileReadProgress progress("Opening", "list", list->name, int64_t(items.size()));
    ListOpeningProgressShape(&progress, items.size(), 0);
    // Stopped by the user: the members opened so far make the list.
    for (size_t i = 0; i < items.size() && !progress.Stopped(); ++i) {
        const Item& item = items[i];
        _Molecule* m = nullptr;
        last = OpenMoleculeFilesWithProgress(list, item.path.c_str(), item.name.c_str(), int32_t(i), &prompted,
                                             &progress, &m);
        // A declined member is passed over silently; other failures are reported under the
        // directory's name and the loop goes on.
        if (last && last != -128) {
            HFSUniStr255 name;
            CStringToHFSName(item.name.c_str(), &name);
            FriendlyError(last, &name, "opened");
        }
    }
    // An empty list returns the status of the last member tried. If that is 0, as when no
    // directory qualified or the user stopped before the first, it counts as cancelled.
    if (list->count == 0) return last ? last : -128;
    std::string sheet = std::string(folder) + "/sheet";
    // Read after the members so that they are already in the list. A folder without a sheet is
    // still a valid list.
    if (FILE* file = fopen(sheet.c_str(), "r")) {
        int found = 0;
        int s = ReadListSheetFile(list, file, &found);
        fclose(file);
        if (s) return s;
    }
    list->encoding = kEncodingUTF8;
    if (list->current < 0) list->current = 0;
    FSRef ref;
    if (FSPathMakeRef(reinterpret_cast<const UInt8*>(folder), &ref, nullptr) == noErr) NewFSRefPtr(&ref, &list->folder);
    // The hook runs last, when members, current index and folder reference have been set, and is
    // skipped if none is installed.
    if (auto opened = OVGetIoHooks().listOpened) opened(list);
    return 0;
}

int OpenORVANTAListContainer(_DocInfo* doc) {
    if (!doc) return -50;
    _MoleculeList* list = ListOfDocument(doc);
    if (!list && addMoleculeList(&list, doc, GetMainMEPPtr()) != 0) return -108;
    // The marker file stands for its folder, which names the list.
    const std::string path = PathOf(doc->file ? doc->file : doc->openFile);
    const size_t slash = path.rfind('/');
    // Also catches the empty string PathOf returns on failure.
    if (slash == std::string::npos) return -43;
    // A marker directly under the root has its slash at 0, where substr would give an empty folder
    // name, hence the explicit "/".
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    FSRef ref;
    if (FSPathMakeRef(reinterpret_cast<const UInt8*>(folder.c_str()), &ref, nullptr) == noErr) {
        char* name = MakeListName(&ref);
        // The name is set before OpenListDirectory runs because its progress display shows
        // list->name.
        MoleculeListCopyName(list, name);
        free(name);
    }
    return OpenListDirectory(list, folder.c_str());
}

int OpenForeignContainer(_DocInfo* doc) {
    if (!doc || !doc->stream) return -38;
    _MoleculeList* list = ListOfDocument(doc);
    if (!list && addMoleculeList(&list, doc, GetMainMEPPtr()) != 0) return -108;
    std::string path = PathOf(doc->file ? doc->file : doc->openFile);
    std::string folder = path.substr(0, path.rfind('/'));
    FSRef ref;
    if (FSPathMakeRef(reinterpret_cast<const UInt8*>(folder.c_str()), &ref, nullptr) == noErr) {
        NewFSRefPtr(&ref, &list->folder);
        if (doc->type == kFileTypeInput) {
            char* name = MakeListName(&ref);
            MoleculeListCopyName(list, name);
            free(name);
        }
    }
    if (doc->type == kFileTypeExchange || doc->type == kFileTypeWindows) {
        // These two readers fill the list themselves, so no molecule is created here, and the
        // opened hook runs only if they succeed.
        int s = doc->type == kFileTypeExchange ? ReadExchangeFile(doc->stream, list) : ReadStructuredStorageFile(list, doc);
        if (s == 0)
            if (auto opened = OVGetIoHooks().listOpened) opened(list);
        return s;
    }
    // The document's own open file is read into one molecule.
    _Molecule* m = CreateMoleculeForList(list, list->pools);
    if (!m) return -108;
    std::string name = path.substr(path.rfind('/') + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    // Every molecule directory's file is "input": the directory names its
    // molecule, as it names the list and as it names a member of a list
    // directory.
    if (doc->type == kFileTypeInput && list->name && *list->name) name = list->name;
    if (MoleculeSetName(m, list, name.c_str()) != 0) {
        char* fresh = LabelGetNextFreeString(&list->labels, "M");
        if (fresh) MoleculeSetName(m, list, fresh);
        free(fresh);
    }
    // The stream is only lent to the molecule's document. It is taken back right after the read,
    // before DeleteListMolecule can run, because it still belongs to doc.
    m->doc->stream = doc->stream;
    m->doc->readOnly = doc->readOnly;
    NewFSRefPtr(doc->file ? doc->file : doc->openFile, &m->doc->file);
    OSType kept = m->doc->type;
    m->doc->type = doc->type;
    int s = ProcessDataFile(m->doc);
    m->doc->type = kept;
    m->doc->stream = nullptr;
    if (s && !(m->main && m->main->centreCount > 0)) {
        DeleteListMolecule(m, list, 1);
        // Unrecognised content has been reported by its reader already.
        return s == -39 ? -128 : s;
    }
    list->encoding = kEncodingUTF8;
    list->current = 0;
    if (auto opened = OVGetIoHooks().listOpened) opened(list);
    // A partly read molecule is kept and the list announced as opened, yet the reader's status is
    // still passed on.
    return s;
}
