// List packages; see ListPackage.h.
#include "CLMacGUI/documents/ListPackage.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CLMacGUI/documents/CurrentMolecule.h"
#include "CLMacGUI/documents/FileHelpers.h"
#include "CLMacGUI/documents/IoHooks.h"
#include "CLMacGUI/documents/ListOpening.h"
#include "CLMacGUI/documents/MoleculeDirectory.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/documents/OmolFile.h"
#include "CLMacGUI/documents/SafeWrite.h"
#include "CLMacGUI/documents/SheetFile.h"
#include "CLMacGUI/model/ChemName.h"
#include "CLMacGUI/model/FreeLabel.h"
#include "CLMacGUI/model/FileReadProgress.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/documents/Reports.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/documents/AppFolders.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/model/Undo.h"

// Opens, saves and creates list packages: folders with one ".omol" file per molecule, a "sheet", a
// "listoutput" marker and a Contents/Info.plist. Opening runs from OpenListContainer to
// OpenListPackage, which scans the folder, reads the members in name order and then applies the
// sheet. Saving runs from SaveListContainer to SaveListPackage, which drops empty molecules and
// settles names before writing, because file names come from molecule names. CreateListFiles
// prepares the folder and points the document at its "listoutput", from which a later
// SaveListContainer finds the package again.
const char kListInfoPlist[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist SYSTEM \"file://localhost/System/Library/DTDs/PropertyList.dtd\">\n"
    "<plist version=\"0.9\">\n"
    "<dict>\n"
    "<key>CFBundleName</key>\n"
    "<string>Orvanta Molecule List</string>\n"
    "<key>CFBundlePackageType</key>\n"
    "<string>Olst</string>\n"
    "<key>CFBundleSignature</key>\n"
    "<string>OvPr</string>\n"
    "</dict>\n"
    "</plist>\n";

namespace {

bool EndsWithNoCase(const std::string& name, const char* suffix) {
    size_t n = strlen(suffix);
    // The name must be longer than the suffix, so a file called just ".omol" does not match and
    // cutting the suffix always leaves at least one character.
    return name.size() > n && strcasecmp(name.c_str() + name.size() - n, suffix) == 0;
}

// "M1" and "M204" pass; "M" alone, "m1" and "M1a" do not.
bool IsDefaultMoleculeName(const char* name) {
    if (!name || name[0] != 'M' || !name[1]) return false;
    for (const char* p = name + 1; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

void ReportMember(int status, const std::string& name) {
    HFSUniStr255 file;
    CStringToHFSName(name.c_str(), &file);
    FriendlyError(status, &file, "opened");
}

std::string PathOf(const FSRef* ref) {
    char path[PATH_MAX];
    // The empty string stands for no file; SaveListPackage relies on that to tell a member that
    // has never been saved.
    if (!ref || FSRefMakePath(ref, reinterpret_cast<UInt8*>(path), sizeof path) != noErr) return std::string();
    return path;
}

// FSPathMakeRef needs an existing item, so call this after the file or folder has been created. If
// the path does not resolve, the slot keeps its former reference.
void SetRef(FSRef** slot, const std::string& path) {
    FSRef ref;
    if (FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr) == noErr) NewFSRefPtr(&ref, slot);
}

}  // namespace

int WriteListPackageData(const char* packagePath) {
    if (!packagePath) return -50;
    std::string contents = std::string(packagePath) + "/Contents";
    // An existing Contents folder is normal when a package is saved again.
    if (mkdir(contents.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    if (int s = SafeWriteBytes((contents + "/Info.plist").c_str(), kListInfoPlist, strlen(kListInfoPlist))) return s;
    FSRef ref;
    if (OSStatus s = FSPathMakeRef(reinterpret_cast<const UInt8*>(packagePath), &ref, nullptr)) return int(s);
    // The Finder information is read first and written back with one bit added, so the other flags
    // and the type and creator codes survive.
    FSCatalogInfo info;
    if (OSStatus s = FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr)) return int(s);
    FileInfo* finder = reinterpret_cast<FileInfo*>(info.finderInfo);
    finder->finderFlags |= kHasBundle;
    return int(FSSetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info));
}

int LooksLikeMoleculeFile(const char* path) {
    struct stat info;
    // The regular-file test comes before fopen, since opening a pipe could block.
    if (!path || stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    FILE* file = fopen(path, "r");
    if (!file) return 0;
    char line[1024];
    // Only the first line decides: it must begin with "INPUT=", in capitals. An empty file has no
    // first line and is refused.
    bool yes = fgets(line, sizeof line, file) && strncmp(line, "INPUT=", 6) == 0;
    fclose(file);
    return yes ? 1 : 0;
}

// Collects the package's members without opening them as molecules; items and *totalBytes are
// reset first, so nothing from an earlier scan remains.
int ScanListPackageMembers(const char* folder, std::vector<ListMemberItem>* items, uint64_t* totalBytes) {
    if (!folder || !items) return -50;
    items->clear();
    if (totalBytes) *totalBytes = 0;
    DIR* dir = opendir(folder);
    if (!dir) return -43;
    while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string path = std::string(folder) + "/" + name;
        bool omol = EndsWithNoCase(name, ".omol");
        struct stat info;
        // Links and folders, Contents among them, are not members.
        if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        // The ".omol" extension is enough by itself; other files have to show the molecule first
        // line, which passes over the empty "listoutput" that a save creates.
        if (!omol && !LooksLikeMoleculeFile(path.c_str())) continue;
        // Five characters are cut for ".omol", so "benzene.omol" gives the member "benzene"; a
        // file without that extension keeps its full name.
        items->push_back({path, omol ? name.substr(0, name.size() - 5) : name, uint64_t(info.st_size)});
        if (totalBytes) *totalBytes += uint64_t(info.st_size) & 0xffffffffu;
    }
    closedir(dir);
    // Directory order is arbitrary; the members are opened, and so listed, in chemical name order.
    std::sort(items->begin(), items->end(), [](const ListMemberItem& a, const ListMemberItem& b) {
        return chemNameCmp(a.name.c_str(), b.name.c_str()) < 0;
    });
    return 0;
}

int OpenListPackage(_MoleculeList* list, const char* packagePath) {
    if (!list || !packagePath) return -50;
    gAskedRepairMolQuestion = 0;
    int prompted = 0;
    std::vector<ListMemberItem> items;
    uint64_t total = 0;
    if (int s = ScanListPackageMembers(packagePath, &items, &total)) return s;
    FileReadProgress progress("Opening", "list", list->name, int64_t(items.size()));
    ListOpeningProgressShape(&progress, items.size(), total);
    list->current = -1;
    // Holds the first failure other than a decline. It is returned only if no member could be
    // opened; otherwise failures are reported and the list still opens.
    int firstFailure = 0;
    // Stopped by the user: the members opened so far make the list.
    for (size_t i = 0; i < items.size() && !progress.Stopped(); ++i) {
        const ListMemberItem& item = items[i];
        _Molecule* m = nullptr;
        int s = OpenMoleculeFilesWithProgress(list, item.path.c_str(), item.name.c_str(), int32_t(i), &prompted,
                                              &progress, &m);
        // m can be set although s is not 0, when a structure was read before a later section
        // failed, so this test does not look at the status.
        if (m && m->main->centreCount > 0) SetMainMoleculeProperties(m, Mpreferences.ExpertMode);
        if (s == -128) continue;  // declined: the member is left out
        if (s) {
            // Unrecognised content was reported by its reader already.
            if (s != -39) ReportMember(s, item.path.substr(item.path.rfind('/') + 1));
            if (!firstFailure) firstFailure = s;
        }
    }
    // No members and no failure, as in an empty folder or after an early stop, counts as
    // cancelled.
    if (list->count == 0) return firstFailure ? firstFailure : -128;
    std::string sheet = std::string(packagePath) + "/sheet";
    if (FILE* file = fopen(sheet.c_str(), "r")) {
        int found = 0;
        int s = ReadListSheetFile(list, file, &found);
        fclose(file);
        if (s) return s;
    } else if (list->document) {
        list->document->dirty = 1;  // the next save writes a sheet
    }
    // Every list writes a true encoding from now on.
    list->encoding = kEncodingUTF8;
    // The first member becomes current if nothing has chosen another one.
    if (list->current < 0) list->current = 0;
    // Direction is -1 only when the current member is the last. With 5 members, current 4 gives -1
    // and current 2 gives 1; a lone member gives -1.
    list->direction = list->current == list->count - 1 ? -1 : 1;
    SetRef(&list->folder, packagePath);
    if (auto opened = OVGetIoHooks().listOpened) opened(list);
    // The popup follows the members through the list's news; the application
    // shows the opened list (its current view, near and far planes, redraw).
    return 0;
}

// Works in stages: empty molecules go, default names are replaced, each member is written, then
// "listoutput", the sheet and the bundle data. A failed member write returns at once, leaving the
// members before it saved and the rest still marked as they were.
int SaveListPackage(_MoleculeList* list, const char* packagePath, bool saveAs) {
    if (!list || !packagePath) return -50;
    if (mkdir(packagePath, 0777) != 0 && errno != EEXIST) return -errno;
    int status = 0;
    // Empty molecules go first, their saved files with them. When the one
    // shown goes, the list's remaining current member is shown: a view
    // left with no current molecule drew nothing, and a job's end found no
    // view to read its results back into.
    bool shownGone = false;
    // i advances only past a molecule that is kept, because a deletion moves the next one into the
    // same index.
    for (int32_t i = 0; i < list->count;) {
        _Molecule* m = list->molecules[i];
        if (m->main && m->main->centreCount > 0) {
            ++i;
            continue;
        }
        // The shown view and the saved path are both taken before DeleteListMolecule, after which
        // m can no longer be used.
        const _MoleculeView* shown = GetCurrentMoleculeView();
        shownGone = shownGone || (shown && shown == m->view);
        std::string saved = m->doc ? PathOf(m->doc->file) : std::string();
        DeleteListMolecule(m, list, 1);
        if (!saved.empty() && unlink(saved.c_str()) != 0) status = -errno;
    }
    if (shownGone && list->count > 0 && list->current >= 0 && list->molecules[list->current]->view)
        setCurrentMoleculeView(list->molecules[list->current]->view);
    // A lone molecule with a default name ("M" and a number) takes the list's.
    if (list->count == 1 && list->name && IsDefaultMoleculeName(list->molecules[0]->name) &&
        !ListNameIsTaken(list, list->name))
        MoleculeSetName(list->molecules[0], list, list->name);
    // Other default names give way to the compound's name-database name,
    // numbered when the list has that name already; a name that cannot be
    // a file name is passed over.
    for (int32_t i = 0; i < list->count; ++i) {
        _Molecule* m = list->molecules[i];
        const char* compound = GetOVStringBuffer(m->nameDB.names[1]);
        if (!IsDefaultMoleculeName(m->name) || !compound || !compound[0]) continue;
        // Both branches give a heap string, so one free serves either. Names are set one by one,
        // so when two members are the same compound the second finds the name taken and gets a
        // free variant.
        char* name = ListNameIsTaken(list, compound) ? LabelGetNextFreeString(&list->labels, compound)
                                                     : strdup(compound);
        // The 5 is for ".omol": a name of 249 characters makes 254 and fits, one of 250 makes 255
        // and does not.
        if (name && IsSafeComponentName(name) && strlen(name) + 5 < 255) MoleculeSetName(m, list, name);
        free(name);
    }
    for (int32_t i = 0; i < list->count; ++i) {
        _Molecule* m = list->molecules[i];
        _DocInfo* doc = m->doc;
        // A plain save leaves read-only members alone; a save under a new name writes them too,
        // since their files in the new package are new.
        if (!doc || (doc->readOnly && !saveAs)) continue;
        if (!IsSafeComponentName(m->name) || strlen(m->name) + 5 >= 255) return -37;
        std::string target = std::string(packagePath) + "/" + m->name + ".omol";
        std::string source = PathOf(doc->file);
        // Only a molecule document of our own carries sections over; a
        // member read from another format (an SD or PDB file) has none.
        FILE* previous = source.empty() || !LooksLikeMoleculeFile(source.c_str()) ? nullptr
                                                                                    : fopen(source.c_str(), "r");
        // previous is opened before the target is written because, when a member is saved in
        // place, both are the same file.
        status = SaveOmolAsOwnDocument(m, previous, target.c_str());
        if (previous) fclose(previous);
        if (status) return status;
        // A renamed member leaves no stale file of its old name here.
        if (!source.empty() && source != target) {
            // The old file is removed only if its folder is this package. Both folders are
            // resolved first, so different spellings of one folder compare equal, while a source
            // elsewhere, such as that of an appended file, is kept.
            std::string folder = source.substr(0, source.rfind('/'));
            char real[PATH_MAX], pkg[PATH_MAX];
            if (realpath(folder.c_str(), real) && realpath(packagePath, pkg) && strcmp(real, pkg) == 0)
                unlink(source.c_str());
        }
        // Only now does the target exist for SetRef to find. The flags below are cleared after the
        // write succeeded, so a failed member stays dirty.
        SetRef(&doc->file, target);
        SetFileCreatorTypePOSIX(target.c_str(), 'Omol', kOmolCreator);
        doc->dirty = 0;
        doc->readOnly = 0;
    }
    std::string output = std::string(packagePath) + "/listoutput";
    // The marker is created only if absent, so the contents of an existing one are left untouched.
    if (access(output.c_str(), F_OK) != 0) {
        if ((status = SafeWriteBytes(output.c_str(), "", 0))) return status;
        SetFileCreatorTypePOSIX(output.c_str(), 'Olst', kOmolCreator);
    }
    std::string sheet = std::string(packagePath) + "/sheet";
    // The sheet is also written if its file is missing, even for a clean document, and for a list
    // that has no document.
    bool dirty = !list->document || list->document->dirty || access(sheet.c_str(), F_OK) != 0;
    if (dirty && (status = WriteListSheetFile(list, sheet.c_str()))) return status;
    WriteListPackageData(packagePath);
    if (list->document) {
        list->document->dirty = 0;
        list->document->readOnly = 0;
    }
    // The saved list starts its history afresh, as each member did.
    ClearUndo(kUndoList, reinterpret_cast<long>(list));
    SetRef(&list->folder, packagePath);
    // By now the members and sheet are written; the result of clearing the deleted area becomes
    // the result of the save.
    return PurgeListDeletedArea(list);
}

namespace {

std::string PackageOfDocument(_DocInfo* doc) {
    std::string path = PathOf(doc->file);
    struct stat info;
    // The document's file may be the package folder or a file inside it: "/x/Dyes.olst/listoutput"
    // gives "/x/Dyes.olst", and the folder's own path is returned unchanged.
    if (!path.empty() && stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
        path = path.substr(0, path.rfind('/'));
    return path;
}

}  // namespace

int OpenListContainer(_DocInfo* doc) {
    if (!doc || doc->type != 'Olst') return -1;
    _MoleculeList* list = ListOfDocument(doc);
    if (!list && addMoleculeList(&list, doc, GetMainMEPPtr()) != 0) return -108;
    std::string package = PackageOfDocument(doc);
    if (package.empty()) return -43;
    FSRef ref;
    if (FSPathMakeRef(reinterpret_cast<const UInt8*>(package.c_str()), &ref, nullptr) == noErr) {
        char* name = MakeListName(&ref);
        // The list is named before OpenListPackage runs, because its progress display shows
        // list->name.
        MoleculeListCopyName(list, name);
        free(name);
    }
    return OpenListPackage(list, package.c_str());
}

int SaveListContainer(_DocInfo* doc) {
    _MoleculeList* list = ListOfDocument(doc);
    if (!list) return 0;
    std::string package = PackageOfDocument(doc);
    if (package.empty()) return kDocNilRefErr;
    // The operation 'svas' selects a save under a new name, which also writes read-only members.
    // It is cleared afterwards whatever the outcome, so the next save is a plain one.
    int s = SaveListPackage(list, package.c_str(), doc->operation == 'svas');
    doc->operation = 0;
    return s;
}

int CreateTempListDir(_MoleculeList* list) {
    if (!list) return -50;
    FSRef area;
    if (OSStatus s = GetAppTempArea(&area)) return int(s);
    char name[256];
    OSStatus s = AlterDupLongName(&area, list->name ? list->name : "untitled", ".olst", name);
    // Here -43, not found, is the wanted answer: the proposed name is still free. noErr means that
    // it is taken and becomes -48.
    if (s != -43) return s == noErr ? -48 : int(s);
    std::string path = PathOf(&area) + "/" + name;
    if (!IsSafeComponentName(name)) return -37;
    // Mode 0700 keeps the temporary folder to its owner. SetRef follows, as it needs the folder to
    // exist.
    if (mkdir(path.c_str(), 0700) != 0) return -errno;
    SetRef(&list->temporaryFolder, path);
    return 0;
}

// Looks for the file that stands for the list and stops at the first match. The result is 0 even
// if none was found, so callers must read *found.
int GetListFromPackage(const char* package, std::string* listFile, int* found, int* moleculeSeen) {
    if (!package || !listFile || !found || !moleculeSeen) return -50;
    *found = *moleculeSeen = 0;
    std::string packageName = package;
    packageName = packageName.substr(packageName.rfind('/') + 1);
    char packageBase[1024];
    basenamePOSIX(packageName.c_str(), packageBase, sizeof packageBase, nullptr, 0);
    DIR* dir = opendir(package);
    if (!dir) return -43;
    while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string path = std::string(package) + "/" + name;
        char base[1024], extension[256];
        basenamePOSIX(name.c_str(), base, sizeof base, extension, sizeof extension);
        // These stay zero if the catalog information cannot be read, and the entry is then judged
        // by its name alone.
        OSType type = 0, creator = 0;
        FSRef ref;
        FSCatalogInfo info;
        bool isFolder = false;
        if (FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr) == noErr &&
            FSGetCatalogInfo(&ref, kFSCatInfoNodeFlags | kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr) ==
                noErr) {
            const FileInfo* finder = reinterpret_cast<const FileInfo*>(info.finderInfo);
            type = finder->fileType;
            creator = finder->fileCreator;
            isFolder = info.nodeFlags & kFSNodeIsDirectoryMask;
        }
        (void)creator;
        bool listFileFound = false;
        // Any one sign is enough: the base name "listoutput", the type 'Olst' or the extension
        // "olst", letter case ignored in the names.
        if (strcasecmp(base, "listoutput") == 0 || type == 'Olst' || strcasecmp(extension, "olst") == 0) {
            listFileFound = true;
        } else if (isFolder || strcasecmp(base, packageBase) != 0) {
            if (!*moleculeSeen && LooksLikeMoleculeFile(path.c_str())) *moleculeSeen = 1;
        } else if (LooksLikeMoleculeFile(path.c_str())) {
            *moleculeSeen = 1;
        } else {
            listFileFound = true;  // the older layout
        }
        if (listFileFound) {
            *listFile = path;
            *found = 1;
            // Entries after the list file are not examined, so *moleculeSeen tells only whether a
            // molecule was met before it in directory order.
            break;
        }
    }
    closedir(dir);
    return 0;
}

int createListContainer(_DocInfo* doc, const char* parent, const char* name) {
    _MoleculeList* list = ListOfDocument(doc);
    if (!list) return -43;
    if (!parent || !IsSafeComponentName(name)) return -37;
    std::string folder = std::string(parent) + "/" + name;
    struct stat info;
    // An existing folder is reused with its contents, whereas an existing item that is not a
    // folder is refused with -48.
    if (stat(folder.c_str(), &info) != 0) {
        if (mkdir(folder.c_str(), 0777) != 0) return -errno;
        SetRef(&list->folder, folder);
        // The old reference is dropped first because SetRef would leave it in place if the new
        // path did not resolve.
        free(doc->openFile);
        doc->openFile = nullptr;
        // Every member is written anew into the new folder.
        for (int32_t i = 0; i < list->count; ++i)
            if (list->molecules[i]->doc) list->molecules[i]->doc->dirty = 1;
    } else if (!S_ISDIR(info.st_mode)) {
        return -48;
    }
    // The older list file bears the package's name, with or without its
    // extension.
    char base[1024];
    basenamePOSIX(name, base, sizeof base, nullptr, 0);
    std::string older = folder + "/" + name, output = folder + "/listoutput";
    // For "Dyes.olst" the file "Dyes.olst" inside the folder is tried first, then "Dyes".
    if (access(older.c_str(), F_OK) != 0) older = folder + "/" + base;
    bool hasOlder = access(older.c_str(), F_OK) == 0, hasOutput = access(output.c_str(), F_OK) == 0;
    // The folder ends up with a "listoutput" and no older list file: the older one is deleted if
    // both exist, renamed if it is alone, and an empty marker is written if neither is there.
    if (hasOlder && hasOutput) {
        unlink(older.c_str());
    } else if (hasOlder) {
        if (rename(older.c_str(), output.c_str()) != 0) return -errno;
    } else if (!hasOutput) {
        if (int s = SafeWriteBytes(output.c_str(), "", 0)) return s;
        SetFileCreatorTypePOSIX(output.c_str(), 'Olst', kOmolCreator);
    }
    SetRef(&doc->openFile, output);
    return 0;
}

// "Dyes" becomes "Dyes.olst", but any dot counts as an extension, so "run.2" stays as typed.
std::string ListPackageLeafName(const std::string& typed) {
    // A package without an extension is not known as one by its name alone.
    return typed.find('.') == std::string::npos ? typed + ".olst" : typed;
}

OSStatus CreateListFiles(_DocInfo* doc, const FSRef* folder, HFSUniStr255* name) {
    char* text = nullptr;
    if (!doc || !folder || !name || CreateHFSNameToCString(&text, name) != 0 || !text) return -37;
    const std::string leaf = ListPackageLeafName(text);
    free(text);
    const std::string parent = PathOf(folder);
    if (parent.empty()) return kDocNilRefErr;
    // Must come before the reference is set below, since it creates the "listoutput" that SetRef
    // has to find.
    if (int s = createListContainer(doc, parent.c_str(), leaf.c_str())) return s;
    SetRef(&doc->file, parent + "/" + leaf + "/listoutput");
    if (_MoleculeList* list = ListOfDocument(doc)) {
        char base[1024];
        basenamePOSIX(leaf.c_str(), base, sizeof base, nullptr, 0);
        // The list takes the file name without its extension, so "Dyes.olst" names it "Dyes".
        MoleculeListCopyName(list, base);
    }
    return noErr;
}

int SupplyDefaultName(_DocInfo* doc, std::string* fileName) {
    // For output and text documents, as for a document without a list, the caller's *fileName is
    // left as it was.
    if (!doc || !fileName || doc->type == 'Outp' || doc->type == 'TEXT') return 0;
    _MoleculeList* list = ListOfDocument(doc);
    if (!list) return 0;
    std::string name = list->name ? list->name : "";
    // Only the first 8 characters are compared, so "untitled 2" counts as unnamed too. The first
    // molecule's database name then replaces it, if there is one.
    if (name.compare(0, 8, "untitled") == 0 && list->count > 0) {
        OVString* databaseName = list->molecules[0]->nameDB.names[1];
        if (databaseName && GetOVStringLen(databaseName) > 0) name = GetOVStringBuffer(databaseName);
    }
    *fileName = name + ".olst";
    return 0;
}
