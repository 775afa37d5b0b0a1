// Graphics-engine runs of added surfaces; see SurfaceRun.h.
#include "CLMacGUI/surfaces/windows/SurfaceRun.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

#include "CLMacGUI/documents/MoleculeDirectory.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/documents/OmolFile.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/documents/SafeWrite.h"
#include "CLMacGUI/jobs/GraphicsRun.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/documents/AppFolders.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/shell/OutputWindow.h"
#include "CLMacGUI/surfaces/Surfaces.h"
#include "CLMacGUI/surfaces/windows/SurfacePalette.h"
#include "CLMacGUI/shell/MoleculePalettes.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/cf/CFBundle.h"

namespace {

constexpr const char kRequestPrefix[] = "gr_request.";

// The molecule directory the molecule's document lives in: its folder, or
// the folder of its input file.
std::string documentFolder(const _Molecule* m) {
    const std::string path = SurfaceDocumentPath(m);
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0) return "";
    if (S_ISDIR(st.st_mode)) return path;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// A private molecule directory for a molecule whose document is a single
// file: its input, results and cells as a job would have them, made once in
// this run's temporary folder. Empty when it cannot be made.
std::string makeWorkFolder(_Molecule* m) {
    const char* area = AppTempAreaPath();
    if (!area || !*area) return "";
    std::string parent = std::string(area) + "/surfaces.XXXXXX";
    if (!mkdtemp(parent.data())) return "";
    const std::string document = SurfaceDocumentPath(m);
    FILE* previous = document.empty() ? nullptr : std::fopen(document.c_str(), "r");
    const int status = SaveORVANTAMol(m, previous, "molecule", parent.c_str());
    if (previous) std::fclose(previous);
    if (status) return "";
    const std::string folder = parent + "/molecule";
    m->surfaces->workFolder = strdup(folder.c_str());
    return m->surfaces->workFolder ? folder : std::string();
}

// The bundle's SharedSupport folder, or empty.
std::string sharedSupportFolder() {
    CFURLRef shared = CFBundleCopySharedSupportURL(CFBundleGetMainBundle());
    UInt8 folder[PATH_MAX] = "";
    const bool ok = shared && CFURLGetFileSystemRepresentation(shared, true, folder, sizeof folder);
    if (shared) CFRelease(shared);
    return ok ? std::string(reinterpret_cast<char*>(folder)) : std::string();
}

// Where the molecule's requests are computed: the folder its surfaces were
// computed in (a retrieved molecule's own run, a single-file document's
// private folder), else its directory.
std::string moleculeFolder(_Molecule* m) {
    if (!m || !m->surfaces) return "";
    if (m->surfaces->workFolder) return m->surfaces->workFolder;
    if (m->docType == kDocTypeDirectory) return documentFolder(m);
    return makeWorkFolder(m);
}

// The molecules whose engine run started here has not ended yet. A
// negated pid alone does not tell: a retrieved molecule's ended run
// leaves one too.
std::set<const _Molecule*>& runningMolecules() {
    static std::set<const _Molecule*> running;
    return running;
}

int requestNumber(const char* name) {
    if (!name || std::strncmp(name, kRequestPrefix, sizeof kRequestPrefix - 1) != 0) return 0;
    return std::atoi(name + sizeof kRequestPrefix - 1);
}

void nameRequest(char** name, int* next) {
    if (*name && **name) return;
    char fresh[32];
    std::snprintf(fresh, sizeof fresh, "%s%d", kRequestPrefix, (*next)++);
    std::free(*name);
    *name = strdup(fresh);
}

// Records of the molecule's lists by request file name.
template <typename Visit>
void forEachRecord(_Molecule* m, Visit visit) {
    if (!m->surfaces) return;
    for (sur* s = m->surfaces->surfaces; s; s = s->next) visit(s->requestName, &s->status, &s->dataSize);
    for (_vl* v = m->surfaces->volumes; v; v = v->next) visit(v->requestName, &v->status, &v->dataSize);
}

int32_t* recordStatus(IsoHost* host) {
    if (!host || !host->data) return nullptr;
    switch (host->kind) {
    case kIsoHostSurface: return &static_cast<sur*>(host->data)->status;
    case kIsoHostVolume: return &static_cast<_vl*>(host->data)->status;
    case kIsoHostSlice: return &static_cast<SliceRec*>(host->data)->status;
    default: return nullptr;
    }
}

// An entity whose data the engine has not given yet.
bool waiting(const _IsoEntity* e) { return e->disp < 0 && e->hostCount > 0 && e->hosts[0]->status == 2; }

struct RunWatch {
    _Molecule* molecule;
    std::string folder;
    std::vector<_IsoEntity*> requested;  // the entities waiting when the run started
};

// The last lines the engine wrote to its output (at most three), or "". Its
// run times after the reason line are left out: the lines before the reason
// say what failed when the reason itself is "No Message Returned".
std::string engineMessage(const std::string& folder) {
    std::ifstream in(folder + "/output");
    std::vector<std::string> last;
    std::string line;
    bool afterReason = false;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.empty()) continue;
        if (afterReason && line.find(" Time") != std::string::npos) continue;
        afterReason = line.find("Reason for exit:") != std::string::npos;
        last.push_back(line);
        if (last.size() > 3) last.erase(last.begin());
    }
    std::string text;
    for (const std::string& l : last) text += (text.empty() ? "" : "\n") + l;
    return text;
}

// A failed run: a molecule directory's output window shows the engine's
// output; a single-file document's output window shows the document's own,
// so the engine's words from the private folder are shown in the alert.
void reportFailedRun(_Molecule* m, const std::string& folder) {
    if (m->docType == kDocTypeDirectory) {
        OpenOutputWindow();
        return;
    }
    const std::string message = engineMessage(folder);
    NewCenteredAlert(kAlertNoteAlert, "The surface could not be computed.",
                     message.empty() ? "The graphics engine ended without saying why." : message.c_str(), nullptr,
                     nullptr, nullptr, 0, 0);
}

struct RunEnd {
    pid_t pid;
    int waitStatus;
    RunWatch* watch;
};

void showRunEnd(pid_t pid, int waitStatus, RunWatch* watch) {
    _Molecule* m = watch->molecule;
    runningMolecules().erase(m);
    // The molecule may have been closed while its engine ran.
    if (validMolecule(m) && m->jobPid == -int32_t(pid)) {
        m->jobPid = 0;
        std::vector<_IsoEntity*> waited;
        for (_IsoEntity* e = m->isoEntities; e; e = e->next)
            if (waiting(e)) waited.push_back(e);
        if (ReadSurfaceRequestStatuses(m, watch->folder) == 0) ShowCompletedSurfaces(m, waited);
        if (!WIFEXITED(waitStatus) || WEXITSTATUS(waitStatus) != 0) reportFailedRun(m, watch->folder);
        // Requests added while the engine ran go to the next run.
        bool later = false;
        for (_IsoEntity* e = m->isoEntities; e && !later; e = e->next)
            later = waiting(e) &&
                    std::find(watch->requested.begin(), watch->requested.end(), e) == watch->requested.end();
        if (later) StartSurfaceGraphics(m);
    }
    delete watch;
}

// The end of an engine run is noticed wherever the loop runs; reading its
// surfaces and its failure's alert are modal work, which waits until no
// other loop (a menu, a popup, an alert, a dialog) holds the program.
void runEnded(pid_t pid, int waitStatus, void* data) {
    OVRunModalWork(
        [](void* end) {
            std::unique_ptr<RunEnd> e(static_cast<RunEnd*>(end));
            showRunEnd(e->pid, e->waitStatus, e->watch);
        },
        new RunEnd{pid, waitStatus, static_cast<RunWatch*>(data)},
        [](void* end) {
            std::unique_ptr<RunEnd> e(static_cast<RunEnd*>(end));
            runningMolecules().erase(e->watch->molecule);
            delete e->watch;
        });
}

}  // namespace

std::string SurfaceRequestListText(_Molecule* m) {
    if (!m || !m->surfaces) return "";
    int next = 1;
    forEachRecord(m, [&](char* name, int32_t*, int32_t*) { next = std::max(next, requestNumber(name) + 1); });
    for (sur* s = m->surfaces->surfaces; s; s = s->next)
        if (IsStoredEngineMesh(m, s)) nameRequest(&s->requestName, &next);
    for (_vl* v = m->surfaces->volumes; v; v = v->next) nameRequest(&v->requestName, &next);
    OVString* text = nullptr;
    std::string out;
    if (composeSurfaceInfoString(m, &text) == 0 && GetOVStringBuffer(text)) out = GetOVStringBuffer(text);
    DisposeOVString(&text);
    return out;
}

int StartSurfaceGraphics(_Molecule* m) {
    const std::string folder = moleculeFolder(m);
    if (folder.empty()) {
        NewCenteredAlert(kAlertNoteAlert, "The surface could not be computed.",
                         "No folder could be made for the graphics engine's files.", nullptr, nullptr, nullptr, 0, 0);
        return -50;
    }
    if (runningMolecules().count(m)) return 0;  // the running engine's list is read again at its end
    const std::string list = SurfaceRequestListText(m);
    int status = SafeWriteBytes((folder + "/info").c_str(), list.data(), list.size());
    const std::string shared = sharedSupportFolder();
    if (!status && shared.empty()) status = fnfErr;
    pid_t pid = 0;
    RunWatch* watch = status ? nullptr : new RunWatch{m, folder, {}};
    for (_IsoEntity* e = m->isoEntities; watch && e; e = e->next)
        if (waiting(e)) watch->requested.push_back(e);
    if (!status) {
        const std::string engine = GraphicsEngineFolder(shared.c_str(), "P4");
        status = SubmitModelGraphics(engine.c_str(), (folder + "/input").c_str(), runEnded, watch, &pid);
    }
    if (status) {
        delete watch;
        ErrAlert("The surface could not be computed.", "Surfaces", status);
        return status;
    }
    m->jobPid = -int32_t(pid);
    runningMolecules().insert(m);
    if (m->docType == kDocTypeDirectory) m->surfaces->dataElsewhere = 1;
    return 0;
}

int ReadSurfaceRequestStatuses(_Molecule* m, const std::string& folder) {
    if (!m || !m->surfaces) return -50;
    std::ifstream in(folder + "/info");
    if (!in) return -43;
    std::string line, name;
    while (std::getline(in, line) && std::getline(in, name)) {
        while (!name.empty() && (name.back() == '\r' || name.back() == ' ')) name.pop_back();
        std::vector<char> text(line.begin(), line.end());
        text.push_back('\0');
        const int status = StripSurfaceStatus(text.data());
        if (status < 1 || status > 3 || name.empty()) continue;
        // A completed request's data are its file in the directory.
        struct stat st;
        const bool made = status == 3 && stat((folder + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
        forEachRecord(m, [&](char* requestName, int32_t* recordStatusField, int32_t* dataSize) {
            if (!requestName || name != requestName) return;
            *recordStatusField = status == 3 && !made ? 1 : status;
            // A directory's record is its file; a single-file document's
            // keeps its own block until it is saved again.
            if (m->docType == kDocTypeDirectory) *dataSize = made ? int32_t(std::min<off_t>(st.st_size, INT32_MAX)) : 0;
        });
    }
    for (_IsoEntity* e = m->isoEntities; e; e = e->next) {
        // A mesh made here is as far as its volumes are.
        if (e->kind != kIsoEntityFixed && e->hostCount > 1) {
            int32_t made = 3;
            for (int i = 1; i < e->hostCount; ++i)
                if (int32_t* s = recordStatus(e->hosts[i])) made = *s == 1 || made == 1 ? 1 : std::min(made, *s);
            if (int32_t* first = recordStatus(e->hosts[0])) *first = made;
        }
        for (int i = 0; i < e->hostCount; ++i)
            if (int32_t* s = recordStatus(e->hosts[i])) e->hosts[i]->status = *s;
        SetIsoEntityStatus(e);
    }
    return 0;
}

void ShowCompletedSurfaces(_Molecule* m, const std::vector<_IsoEntity*>& entities) {
    for (_IsoEntity* e : entities) {
        if (e->disp != 0 || e->hostCount < 1 || e->hosts[0]->status != 3) continue;
        if (DisplayORVANTASurface(m, e) != 0) continue;
        ShowLoadedEntity(m, e);
        if (m->doc) m->doc->dirty = 1;
    }
    RefreshMoleculePalettes(m, kModelChangedSurfaces);
}
