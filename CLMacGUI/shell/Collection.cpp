// Collection files; see Collection.h.
#include "CLMacGUI/shell/Collection.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/documents/ExchangeFile.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/shell/ListCommands.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/documents/SafeWrite.h"
#include "CLMacGUI/model/FileReadProgress.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/documents/Reports.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/Documents.h"

namespace {

// Exchanging the two characters is its own inverse, so saving and opening both use it. "/Molecule
// Data/Set/a:b.oxf" becomes ":Molecule Data:Set:a/b.oxf", and a second pass gives the first text
// back.
std::string Swapped(std::string text) {
    for (char& c : text) c = c == '/' ? ':' : c == ':' ? '/' : c;
    return text;
}

// The root is a case of its own because cutting at slash 0 would leave an empty string: "/x.ocol"
// gives "/", "/a/x.ocol" gives "/a" and a bare "x.ocol" gives ".".
std::string ParentOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string LeafOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The collection's name: its file name without the extension.
std::string CollectionName(const std::string& path) {
    std::string leaf = LeafOf(path);
    size_t dot = leaf.rfind('.');
    // Only the last extension goes ("Set.v2.ocol" gives "Set.v2"), and a name whose sole dot comes
    // first stays whole instead of becoming empty.
    if (dot != std::string::npos && dot > 0) leaf.resize(dot);
    return leaf;
}

// A folder that exists (never through a link) or is made.
int EnsureFolder(const std::string& path) {
    // EEXIST passes here because the lstat below decides what is already there: lstat does not
    // follow a link, so a link to a folder ends in -48 just as a plain file does. mkdir makes a
    // single level, so the parent must exist.
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return errno == EACCES ? -5000 : -36;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return -43;
    return S_ISDIR(st.st_mode) ? 0 : -48;
}

std::string Format(const char* format, double value) {
    char text[64];
    snprintf(text, sizeof text, format, value);
    return text;
}

// Pairs a list with its exchange file until all members are written; the collection's text is
// composed only after that. The list is borrowed, not owned.
struct Member {
    _MoleculeList* list;
    std::string path;  // the exchange file written
};

// The view record that stands for the whole list in the collection file. A current index out of
// range falls back to molecule 0; null when the list is empty or that molecule has no view, and
// the save then writes a neutral transform.
GLXViewRec* CurrentRecord(const _MoleculeList* list) {
    if (!list || list->count == 0) return nullptr;
    int32_t index = list->current >= 0 && list->current < list->count ? list->current : 0;
    const _Molecule* m = list->molecules[index];
    return m && m->view ? m->view->record : nullptr;
}

}  // namespace

std::string CollectionPathLine(const char* folder, const char* member) {
    std::string base = folder ? folder : "";
    std::string path = member ? member : "";
    // Without its trailing slash the folder "/" becomes an empty base, so the prefix compared next
    // is "/" and not "//".
    if (!base.empty() && base.back() == '/') base.pop_back();
    // The slash in the comparison keeps "/a/Set2/x" from counting as inside "/a/Set". The cut
    // leaves that slash on the path, and swapping turns it into the leading ':' that
    // CollectionMemberPath demands.
    if (path.compare(0, base.size() + 1, base + "/") == 0) path = path.substr(base.size());
    return Swapped(path);
}

// Checks the text of the line first and the disk last, so a malformed line is refused without
// touching the file system. collection must already be in the ExchangeSafeName form that the save
// used for the folder; *out is set only when 0 is returned.
int CollectionMemberPath(const char* folder, const char* collection, const char* line, std::string* out,
                         std::string* why) {
    if (!folder || !collection || !line || !out) return -50;
    std::string reason;
    // The checks run in a lambda so that each early return still passes through the one place
    // below that hands the reason to the caller.
    const int status = [&] {
        const std::string name(collection);
        const std::string place = "\"" + std::string(kCollectionDataFolder) + "/" + name + "\" beside the collection";
        if (line[0] != ':') {
            reason = "An absolute path is not opened: a collection opens only the files in " + place + ".";
            return -37;
        }
        const std::string relative = Swapped(line);
        const std::string prefix = std::string("/") + kCollectionDataFolder + "/" + name + "/";
        // A line that does not start with the expected folder gives an empty leaf, so it shares
        // the refusal below. For the collection "Set", ":Molecule Data:Set:b.oxf" leaves "b.oxf",
        // while ":Other:b.oxf" leaves nothing.
        const std::string leaf = relative.compare(0, prefix.size(), prefix) == 0 ? relative.substr(prefix.size()) : "";
        const std::string outside = "It lies outside " + place + ".";
        // A slash in the leaf would mean a deeper folder. The collection's name is tested as well
        // because it is part of the prefix: a name of ".." would make a matching prefix point back
        // up to the collection's own folder.
        if (leaf.empty() || leaf.find('/') != std::string::npos || leaf == "." || leaf == ".." ||
            name.find('/') != std::string::npos || name == ".." || name == ".") {
            reason = outside;
            return -37;
        }
        // Five characters is ".oxf" with at least one before it. The comparison is case-sensitive,
        // so "b.OXF" is refused.
        if (leaf.size() < 5 || leaf.compare(leaf.size() - 4, 4, ".oxf") != 0) {
            reason = "It is not an exchange file (.oxf).";
            return -37;
        }
        const std::string path = std::string(folder) + relative;
        // No link may lead out of the collection's folder.
        char realFolder[PATH_MAX], realFile[PATH_MAX];
        const std::string members = std::string(folder) + prefix;
        // realpath fails for a path that does not exist, so this is also the test for a missing
        // file. The || stops at the first failure, and errno therefore belongs to the call that
        // failed.
        if (!realpath(members.c_str(), realFolder) || !realpath(path.c_str(), realFile)) {
            reason = errno == ENOENT || errno == ENOTDIR ? "The file is missing."
                                                         : "It cannot be reached: " + std::string(strerror(errno)) + ".";
            return -43;
        }
        // A resolved folder has no trailing slash, so the character after the matching part must
        // be one: with the folder "/a/Set", "/a/Set2/b.oxf" matches all n characters but has '2'
        // there.
        const size_t n = strlen(realFolder);
        if (strncmp(realFile, realFolder, n) != 0 || realFile[n] != '/') {
            reason = outside;
            return -37;
        }
        *out = path;
        return 0;
    }();
    if (why) *why = reason;
    return status;
}

std::string CollectionOpenReport(const char* collection, int members, const std::vector<FileFailure>& failed,
                                 std::string* explanation) {
    if (failed.empty()) {
        if (explanation) explanation->clear();
        return std::string();
    }
    const std::string name = collection ? collection : "";
    char message[600];
    // With 3 members, 3 failures give the "None of the lists" wording and 2 give "2 of the 3
    // lists".
    if (int(failed.size()) >= members)
        snprintf(message, sizeof message, "None of the lists of the collection \"%s\" could be opened.", name.c_str());
    else
        snprintf(message, sizeof message, "%d of the %d lists of the collection \"%s\" could not be opened.",
                 int(failed.size()), members, name.c_str());
    if (explanation) *explanation = FileFailureLines(failed);
    return message;
}

// Extents are measured from the origin, not between the outermost records, so a scene to one side
// counts as if mirrored: x = 3 with radius 2 reaches 5, which makes w = 10. Callers that want a
// tight fit centre the records first.
float CollectionFitScale(GLXViewRec* const* records, int count, float aspect, float initialSize, float scale) {
    double xBound = 0, yBound = 0;
    for (int i = 0; i < count; ++i) {
        const GLXViewRec* r = records[i];
        if (!r) continue;
        xBound = std::fmax(xBound, std::fabs(double(r->translation[0]) - r->radius));
        xBound = std::fmax(xBound, std::fabs(double(r->translation[0]) + r->radius));
        yBound = std::fmax(yBound, std::fabs(double(r->translation[1]) - r->radius));
        yBound = std::fmax(yBound, std::fabs(double(r->translation[1]) + r->radius));
    }
    const double w = 2 * xBound, h = 2 * yBound;
    // Leaves before the divisions below when there is no extent (no records, or only null ones) or
    // the view has no usable shape.
    if (w <= 0 || h <= 0 || aspect <= 0 || scale <= 0) return scale;
    // The shorter side of the view spans initialSize at scale 1. With size 10, aspect 0.5 gives 20
    // wide by 10 high, and aspect 2 gives 10 wide by 20 high.
    const double usableWidth = aspect < 1 ? initialSize / aspect : initialSize;
    const double usableHeight = aspect < 1 ? initialSize : initialSize * aspect;
    // A view taller in proportion than the scene is limited by width, otherwise by height. With
    // aspect 0.5, size 10, scale 1, w = 30 and h = 10, 0.5 > 0.33 and 30 > 20, so the result is
    // 0.9 * 20 / 30 = 0.6; the 0.9 leaves a margin. A changed scale is smaller than the old one,
    // so this never zooms in.
    if (aspect > h / w) {
        if (w > usableWidth / scale) return float(0.9 * usableWidth / w);
    } else if (h > usableHeight / scale) {
        return float(0.9 * usableHeight / h);
    }
    return scale;
}

// ================================================================= saving

int SaveCollectionFile(const char* path) {
    if (!path || path[0] != '/') return -50;
    MolEntityPools* pools = GetMainMEPPtr();
    if (!pools) return -50;
    const std::string folder = ParentOf(path);
    const std::string name = CollectionName(path);
    // OpenCollectionFile derives the folder name from the collection file's name in the same way;
    // the two must stay in step or the path lines written here are refused on opening.
    const std::string safeName = ExchangeSafeName(name);
    if (safeName.empty()) return -37;
    const std::string data = folder + "/" + kCollectionDataFolder;
    const std::string members = data + "/" + safeName;
    // The outer folder comes first because EnsureFolder makes one level at a time.
    if (int status = EnsureFolder(data)) return status;
    if (int status = EnsureFolder(members)) return status;

    FileReadProgress progress("Saving", "Collection", name.c_str(), pools->listCount);
    std::vector<Member> written;
    int status = 0;
    for (int32_t i = 0; i < pools->listCount && status == 0; ++i) {
        _MoleculeList* list = pools->lists[i];
        if (!IsUserList(list)) continue;
        progress.Step("Saving item", list->name ? list->name : "untitled", i);
        std::string leaf = ExchangeSafeName(list->name ? list->name : "untitled");
        if (leaf.empty()) leaf = "untitled";
        const std::string member = members + "/" + leaf + ".oxf";
        status = SaveExchangeFile(list, member.c_str());
        if (status == 0) written.push_back({list, member});
    }
    // Nothing has touched the collection file up to here, so a failed member cannot leave it
    // naming files that were not written.
    if (status) return status;

    std::string text = "Ostp\n";
    for (const Member& m : written) {
        text += CollectionPathLine(folder.c_str(), m.path.c_str()) + "\n";
        static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // A list without a record still gets its view lines, as zeros and the identity, because
        // the reader counts on three lines per member.
        const GLXViewRec* r = CurrentRecord(m.list);
        for (int k = 0; k < 3; ++k)
            text += Format(k ? " %12.8f" : "%12.8f", r ? r->translation[k] : 0.0);
        text += "\n";
        for (int k = 0; k < 16; ++k) text += Format(k ? " %12.8f" : "%12.8f", r ? r->rotation[k] : kIdentity[k]);
        text += "\n";
    }
    return SafeWriteBytes(path, text.data(), text.size());
}

int SaveCollectionContainer(_DocInfo* doc) {
    if (!doc) return -50;
    std::string path = TakeSaveTarget(doc);
    // The stream is asked for its path before the document's file is closed below. A target named
    // for this save takes precedence over the file already open.
    if (path.empty() && doc->stream) path = SafeWritePathOfStream(doc->stream);
    CloseDocInfoPtrFile(doc);
    if (path.empty()) return -38;
    int status = SaveCollectionFile(path.c_str());
    FSRef ref;
    // An FSRef can be made only for a file that exists, so this follows the write. If it fails,
    // the save still reports success and doc->file is not renewed.
    if (status == 0 && FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr) == noErr)
        NewFSRefPtr(&ref, &doc->file);
    return status;
}

// ================================================================ opening

namespace {

// Opens one member file as a list document and gives its molecules the
// view lines' translation and rotation. The reader's notes are kept: of a
// member that fails they are why (with the status when there are none);
// of one that opens they are shown as they came. "" once it is open.
std::string OpenMember(const std::string& member, const std::vector<std::string>& lines, size_t at) {
    _DocInfo* doc = nullptr;
    bool opened = false;
    const std::string why = ReadOneOfManyFiles(member, [&] {
        FSRef ref;
        OSStatus status = FSPathMakeRef(reinterpret_cast<const UInt8*>(member.c_str()), &ref, nullptr);
        if (status == noErr) status = OpenDocument(&doc, &ref);
        opened = status == noErr && doc;
        // A successful status without a document counts as a failure too, so that ListOfDocument
        // below is reached only with a document.
        return int(status != noErr ? status : doc ? 0 : -43);
    });
    if (!opened) return why;
    if (at + 2 >= lines.size()) return std::string();  // no view lines: the list keeps its own
    float translation[3] = {0, 0, 0};
    float rotation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    sscanf(lines[at + 1].c_str(), "%f %f %f", &translation[0], &translation[1], &translation[2]);
    const char* p = lines[at + 2].c_str();
    // %n reports how many characters were consumed, which moves p to the next number. A short or
    // unreadable line ends the loop and leaves the remaining entries at their identity values.
    for (float& v : rotation) {
        int used = 0;
        if (sscanf(p, "%f%n", &v, &used) != 1) break;
        p += used;
    }
    // The saved transform came from one view, the list's current one, and is given to all
    // molecules of the list that have a record.
    _MoleculeList* list = ListOfDocument(doc);
    for (int32_t i = 0; list && i < list->count; ++i) {
        _Molecule* m = list->molecules[i];
        if (!m || !m->view || !m->view->record) continue;
        memcpy(m->view->record->translation, translation, sizeof translation);
        memcpy(m->view->record->rotation, rotation, sizeof rotation);
    }
    return std::string();
}

}  // namespace

int OpenCollectionFile(const char* path) {
    if (!path) return -50;
    FILE* file = fopen(path, "r");
    if (!file) return -43;
    MolEntityPools* pools = GetMainMEPPtr();
    // Must be noted before the members open, since they add views of their own; a scene that
    // already held something is not shifted later.
    const bool wasEmpty = !pools || pools->viewCount == 0;
    const std::string folder = ParentOf(path);
    const std::string collection = ExchangeSafeName(CollectionName(path));
    std::vector<std::string> lines;
    char buffer[1024];
    while (fgets(buffer, sizeof buffer, file)) {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        lines.push_back(line);
    }
    fclose(file);
    // A file of n members has 3n + 1 lines: 7 lines give 8 / 3 = 2. A last member cut short still
    // counts, as 5 lines give 6 / 3 = 2, which matches the passes of the loop below.
    const int members = int(lines.empty() ? 0 : (lines.size() + 1) / 3);
    FileReadProgress progress("Opening", "Collection", LeafOf(path).c_str(), members);
    // Every member that can be opened is, in order; one alert afterwards
    // names each of the others and why.
    std::vector<FileFailure> failed;
    // Starts past the header line. The step is 3 even for a refused member, so the next path line
    // is still found.
    for (size_t at = 1; at < lines.size(); at += 3) {
        std::string member, why;
        const std::string& line = lines[at];
        if (int refused = CollectionMemberPath(folder.c_str(), collection.c_str(), line.c_str(), &member, &why)) {
            // A missing file by its name; a refused line as written, a
            // relative one as a path from the collection's folder.
            const std::string written = line.empty()        ? "(an empty line)"
                                        : refused == -43    ? LeafOf(Swapped(line))
                                        : line[0] == ':'    ? Swapped(line).substr(1)
                                                            : line;
            failed.push_back({written, why});
            continue;
        }
        progress.Step("Opening item", LeafOf(member).c_str(), int64_t(at / 3));
        why = OpenMember(member, lines, at);
        if (!why.empty()) failed.push_back({LeafOf(member), why});
    }
    std::string explanation;
    const std::string message = CollectionOpenReport(CollectionName(path).c_str(), members, failed, &explanation);
    if (!message.empty())
        NewCenteredAlert(kAlertNoteAlert, message.c_str(), explanation.c_str(), nullptr, nullptr, nullptr, 6, 0);
    // Tested only after the alert, so that failed members are reported even when there is no scene
    // to adjust.
    if (!pools) return -128;

    // Each view record once (vibration lists share theirs).
    std::vector<GLXViewRec*> records;
    for (int32_t i = 0; i < pools->viewCount; ++i) {
        GLXViewRec* r = pools->views[i] ? pools->views[i]->record : nullptr;
        // A null record starts as seen, which skips it. A shared record listed twice would have
        // the centring offset subtracted twice.
        bool seen = !r;
        for (GLXViewRec* x : records) seen = seen || x == r;
        if (!seen) records.push_back(r);
    }
    // Centres on the middle of the translations' bounding box, radii left out: x values of 2 and 8
    // lose 5 and become -3 and 3.
    if (wasEmpty && !records.empty()) {
        float low[3], high[3];
        for (int k = 0; k < 3; ++k) low[k] = high[k] = records[0]->translation[k];
        for (GLXViewRec* r : records)
            for (int k = 0; k < 3; ++k) {
                low[k] = std::fmin(low[k], r->translation[k]);
                high[k] = std::fmax(high[k], r->translation[k]);
            }
        for (GLXViewRec* r : records)
            for (int k = 0; k < 3; ++k) r->translation[k] -= 0.5f * (low[k] + high[k]);
    }
    _glx* glx = GetMainGLX();
    if (glx && !records.empty()) {
        // Follows the centring because CollectionFitScale measures from the origin. It returns the
        // very same value when everything fits, so the exact comparison below is enough to skip a
        // needless redraw.
        float scale = CollectionFitScale(records.data(), int(records.size()), glx->aspect, initScale, glx->scale);
        if (scale != glx->scale) {
            glx->scale = scale;
            setNearAndFar(nullptr, glx);
            InvalGLXView(glx);
        }
    }
    return -128;
}

int OpenCollectionContainer(_DocInfo* doc) {
    if (!doc) return -50;
    char path[PATH_MAX];
    const FSRef* ref = doc->file ? doc->file : doc->openFile;
    if (!ref || FSRefMakePath(ref, reinterpret_cast<UInt8*>(path), sizeof path) != noErr) return -43;
    return OpenCollectionFile(path);
}

namespace {

// The target returned by TakeSaveTarget is dropped, and data is only cleared, not freed.
OSStatus CollectionDispose(_DocInfo* doc) {
    TakeSaveTarget(doc);
    doc->data = nullptr;
    return 0;
}

}  // namespace

// Naming a target and writing to it are separate steps: NameSaveTarget serves as createFiles, and
// SaveCollectionContainer later takes the target and writes the files. OVInstallAppHooks registers
// this function for documents of type 'Ostp'.
int CollectionFileInitDocument(_DocInfo* doc, const void*) {
    if (!doc) return -50;
    doc->read = OpenCollectionContainer;
    doc->write = SaveCollectionContainer;
    doc->createFiles = NameSaveTarget;
    doc->dispose = CollectionDispose;
    return 0;
}
