// Graphics-engine runs; see GraphicsRun.h.
#include "CLMacGUI/jobs/GraphicsRun.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "CLMacGUI/documents/ListPackage.h"
#include "CLMacGUI/documents/MoleculeDirectory.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/jobs/Submit.h"
#include "CLMacGUI/jobs/Xaction.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/documents/AppFolders.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/formats/NameDatabaseRetrieve.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/shell/StandardNamesDB.h"
#include "CLMacGUI/shell/StatusBar.h"
#include "CLMacGUI/shell/MoleculePalettes.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/surfaces/Surfaces.h"
#include "platform/presenter/ScreenReport.h"
#include "platform/system/Processes.h"

// Runs the external ov_graphics program on a molecule's directory and takes the surfaces it made
// back into the molecule when it ends. The retrieve button builds a database hit into the current
// molecule and hands it to OrvantaModelAutogenSurfacesForMol, which prepares the directory and
// starts the child through SubmitModelGraphics. watchChild then registers the child with the event
// loop, and exited does the work of its end. Start and end are joined by the pid alone: it is
// stored in the molecule's jobPid, and exited looks through the main view's lists for it, so no
// molecule pointer has to stay valid during the run.
extern char** environ;

namespace {

int gRunsWatched = 0;  // graphics engine runs whose end is still to come

// Allocated by watchChild and owned by the exit callback, which deletes it after its last use. An
// empty folder means that there are no surfaces to read back or remove.
struct Watch {
    GraphicsRunEndProc done;
    void* userData;
    std::string folder;  // the molecule directory the engine runs in
};

// The molecule directory of a run: the document path when it is a folder,
// else the folder that holds it.
std::string runFolder(const char* documentPath) {
    // A file "/t/list/mol/input" gives "/t/list/mol", and a directory "/t/list/mol" gives itself.
    // A null path ends as ".".
    std::string path = documentPath ? documentPath : "";
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return path;
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Every molecule of the main view's lists whose graphics child this was.
template <typename Visit>
void forEachMoleculeOfRun(pid_t pid, Visit visit) {
    // A jobPid already negated no longer equals the pid, so a molecule whose run has ended is not
    // visited again. Without pools both loops end at once.
    MolEntityPools* pools = GetMainMEPPtr();
    for (int i = 0; pools && i < pools->listCount; ++i)
        for (int j = 0; pools->lists[i] && j < pools->lists[i]->count; ++j)
            if (_Molecule* m = pools->lists[i]->molecules[j]; m && m->jobPid == int32_t(pid)) visit(m);
}

// The surfaces the engine made, read back from its directory in place of
// the requests; the engine's files stay the records' data. Mapped
// properties take the range -40 to 40.
void readRunSurfaces(_Molecule* m, const std::string& folder) {
    // The requests go first, so that the surfaces loaded next replace them and do not add to them.
    // A failed load is logged and the steps below still run.
    freeMoleculeSurfaceData(m);
    if (int s = loadORVANTAGraphics(m, (folder + "/input").c_str()))
        log_msg("TerminateFunction: the surfaces of %s could not be read: %d\n", folder.c_str(), s);
    // workFolder is a C string owned by the surfaces record, so the old one is freed before the
    // copy takes its place. An equal path is left alone.
    if (!m->surfaces->workFolder || folder != m->surfaces->workFolder) {
        std::free(m->surfaces->workFolder);
        m->surfaces->workFolder = strdup(folder.c_str());
    }
    char value[kIsoValueMax + 1];
    // The range is set just on surfaces whose keywords carry PROP=; the others keep theirs.
    for (_IsoEntity* e = m->isoEntities; e; e = e->next)
        if (GetIEKeywordValue(e->keywords, value, sizeof value, "PROP=")) SetIEKeywordValue(e, "PVAL=", "-40.00@40.00");
    RefreshMoleculePalettes(m, kModelChangedSurfaces);
}

// The end of a run: its molecules get the pid negated; one whose structure
// was edited since the run began has the run's files removed (they belong
// to the structure it had), the others read their surfaces back. The run
// has ended before any of that: the count drops first, since the end's
// work may hold the loop (a failure's alert) and the screen report must
// not say meanwhile that the engine still runs.
void exited(pid_t pid, int waitStatus, void* userData) {
    Watch* w = static_cast<Watch*>(userData);
    OVReportState("graphics.runs", std::to_string(--gRunsWatched));
    TerminateFunction(pid, waitStatus);
    forEachMoleculeOfRun(pid, [&](_Molecule* m) {
        // The negative value still tells which run the molecule had, but marks it as over.
        m->jobPid = -int32_t(pid);
        if (!w || w->folder.empty()) return;
        // OrvantaModelAutogenSurfacesForMol cleared the edit flags when it started the run, so a
        // structure bit found here comes from a later edit.
        if (m->editFlags & kEditStructure)
            DeleteTemporaryMoleculeFolder(w->folder);
        else
            readRunSurfaces(m, w->folder);
    });
    // The caller's procedure runs after the molecules are up to date, and before the watch that
    // holds its userData is deleted.
    if (w && w->done) w->done(pid, waitStatus, w->userData);
    delete w;
}

// Returns 0 or a status. When the watch cannot be installed exited will not be called, so the
// record is deleted here.
int watchChild(pid_t pid, GraphicsRunEndProc done, void* userData, const std::string& folder) {
    Watch* w = new (std::nothrow) Watch{done, userData, folder};
    if (!w) return -108;
    OSStatus s = OVWatchProcessExit(pid, exited, w, nullptr);
    if (s != noErr) {
        log_msg("WatchChildUsingKqueue:couldn't set the kevent: %d\n", int(s));
        delete w;
        return int(s);
    }
    // Counted once the watch stands, so that each increment is matched by the decrement in exited.
    OVReportState("graphics.runs", std::to_string(++gRunsWatched));
    return 0;
}

std::string folderPath(const FSRef* ref) { return ref ? OVFSRefPath(ref) : std::string(); }

}  // namespace

// The <= lets a later entry of equal energy win: of -5, -7 and -7 the third is returned. A null or
// empty cluster skips the loop and gives null.
CNameEntry* LowestEnergyEntry(const CNameCluster* cluster) {
    CNameEntry* best = nullptr;
    for (CNameEntry* entry : cluster ? cluster->entries : std::vector<CNameEntry*>())
        if (!best || entry->energy <= best->energy) best = entry;
    return best;
}

bool MoleculeHasDatabaseHits(const _Molecule* molecule) {
    const auto* cluster = molecule ? static_cast<const CNameCluster*>(molecule->nameDB.cluster) : nullptr;
    return StandardNamesDBLoaded() && GetStandardNamesDB() && cluster && !cluster->entries.empty();
}

// Everything that can refuse is checked before the molecule is touched. From the build on the
// molecule is changed, so a non-zero result of the graphics run at the end does not mean that
// nothing was retrieved.
int OrvantaModelDatabaseRetrieveButton() {
    _MoleculeView* view = GetCurrentMoleculeView();
    _Molecule* molecule = view ? view->molecule : nullptr;
    if (!MoleculeHasDatabaseHits(molecule)) return -50;
    CNameDatabase* database = GetStandardNamesDB();
    auto* cluster = static_cast<CNameCluster*>(molecule->nameDB.cluster);
    if (molecule->doc && molecule->doc->readOnly) return -54;
    CNameEntry* best = LowestEnergyEntry(cluster);
    // Must come before the build, which overwrites the geometry that undo goes back to.
    saveUndoGeometry(molecule);
    DatabaseRetrieveBuildOmolFromHit(molecule, database, best, Mpreferences.ExpertMode);
    GeometryChangeSMILES(molecule, "Undo Retrieve");
    SetDatabaseFieldsAndControls(molecule);
    InvalGLXView(GetMainGLX());
    return OrvantaModelAutogenSurfacesForMol(molecule);
}

// A molecule that fails does not stop those after it, and its status is overwritten by theirs:
// results of 0, -50 and 0 return 0.
int OrvantaModelAutogenSurfacesForList(_MoleculeList* list) {
    if (!list) return -50;
    if (int s = CreateTempListDir(list)) return s;
    int status = 0;
    for (int i = 0; i < list->count; ++i) status = OrvantaModelAutogenSurfacesForMol(list->molecules[i]);
    return status;
}

int OrvantaModelAutogenSurfacesForMol(_Molecule* molecule, const char* sharedSupport) {
    _MoleculeList* list = molecule && molecule->view ? molecule->view->list : nullptr;
    if (!list || !molecule->name) return -50;
    // The name becomes a folder name in the path below, so it is checked before the path is made.
    if (!IsSafeComponentName(molecule->name)) return -37;
    if (!list->temporaryFolder)
        if (int s = CreateTempListDir(list)) return s;
    const std::string folder = folderPath(list->temporaryFolder) + "/" + molecule->name;
    // An existing directory counts as done: the call returns 0 and starts no second engine in it.
    // Mode 0700 keeps the directory to its owner.
    if (mkdir(folder.c_str(), 0700) != 0) return errno == EEXIST ? 0 : -errno;
    if (int s = AutogenOrvantaModelSurfaces(molecule, folder.c_str())) return s;
    if (molecule->doc) molecule->doc->dirty = 0;
    // The starting point for exited, which takes a structure flag set after this as an edit made
    // during the run.
    molecule->editFlags = 0;
    std::string support = sharedSupport ? sharedSupport : "";
    if (support.empty()) {
        char image[PATH_MAX];
        if (OSStatus s = GetImagePath(image, sizeof image)) return int(s);
        support = std::string(image) + "/../SharedSupport";
    }
    pid_t pid = 0;
    const std::string engine = GraphicsEngineFolder(support.c_str(), SubmitOptionsGetDefault());
    // The directory itself is the document path here, so runFolder returns it unchanged, while the
    // child's working folder is its parent.
    if (int s = SubmitModelGraphics(engine.c_str(), folder.c_str(), nullptr, nullptr, &pid)) return s;
    // The end is delivered by the event loop, not during this call, so the pid is in place before
    // exited searches for it.
    molecule->jobPid = int32_t(pid);
    return 0;
}

// The trailing slash is needed, since SubmitModelGraphics appends the program name directly. "/S"
// with a choice of "P" gives "/S/P4/"; a null or empty choice gives "/S/G3/".
std::string GraphicsEngineFolder(const char* sharedSupport, const char* choice) {
    std::string base = sharedSupport ? sharedSupport : "";
    return base + (choice && choice[0] == 'P' ? "/P4/" : "/G3/");
}

// waitStatus is the raw wait status, not the exit code, hence the macros: an exit code of 1
// arrives as 256.
void TerminateFunction(pid_t pid, int waitStatus) {
    log_msg("TerminateFunction: PID %d returned\n", int(pid));
    if (WIFEXITED(waitStatus)) {
        int status = WEXITSTATUS(waitStatus);
        if (status == 0) log_msg("TerminateFunction: PID %d returned success status %d\n", int(pid), status);
        else log_msg("TerminateFunction: PID %d returned error status of %d\n", int(pid), status);
    } else if (WIFSIGNALED(waitStatus)) {
        log_msg("TerminateFunction: PID %d returned on SIGNAL [%d]\n", int(pid), WTERMSIG(waitStatus));
    }
}

// The empty folder makes exited skip the surface work; it still negates a matching jobPid and
// calls done.
int WatchChildUsingKqueue(pid_t pid, GraphicsRunEndProc done, void* userData) {
    return watchChild(pid, done, userData, std::string());
}

// Bad arguments have their own codes, -1 for the pid and -2 for the callback. No path returns
// success, and the callback is neither kept nor called.
int InstallMachTerminationNotifier(pid_t pid, void (*callback)(pid_t), void*, int* systemError) {
    if (systemError) *systemError = 0;
    if (pid <= 0) return -1;
    if (!callback) return -2;
    return -3;
}

int SubmitModelGraphics(const char* engineFolder, const char* documentPath, GraphicsRunEndProc done,
                        void* userData, pid_t* pid) {
    // Cleared first, so that a failed start leaves 0 and not an old pid.
    if (pid) *pid = 0;
    if (!engineFolder || !documentPath) return -50;
    std::string program = std::string(engineFolder) + "ov_graphics";
    std::string folder = documentPath;
    size_t slash = folder.rfind('/');
    // "/a/b" gives "/a", "/b" gives "/" and "b" gives ".".
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    // ORVA_EXEC goes to the child alone; our own environment stays as it is.
    std::vector<std::string> env;
    // An inherited ORVA_EXEC is dropped, so that the child finds one entry and not two. The 10 is
    // the length of "ORVA_EXEC=".
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, "ORVA_EXEC=", 10) != 0) env.push_back(*e);
    env.push_back("ORVA_EXEC=" + std::string(engineFolder));
    std::vector<const char*> envp;
    // The pointers are taken after env has its last entry: a push_back that grows it would move
    // the strings and leave earlier pointers dangling.
    for (const std::string& e : env) envp.push_back(e.c_str());
    envp.push_back(nullptr);
    const char* argv[] = {program.c_str(), documentPath, nullptr};
    log_msg("SubmitModelGraphics: %s %s in %s\n", program.c_str(), documentPath, folder.c_str());
    pid_t child = 0;
    OSStatus s = OVSpawnProcess(program.c_str(), argv, envp.data(), folder.c_str(), &child, nullptr);
    if (s != noErr) {
        log_msg("fork child failed exec'ing %s %s %s\n", program.c_str(), program.c_str(), documentPath);
        return int(s);
    }
    log_msg("SubmitModelGraphics:after fork\n");
    if (pid) *pid = child;
    watchChild(child, done, userData, runFolder(documentPath));
    return 0;
}
