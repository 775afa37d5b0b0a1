// Submission and the end of jobs; see JobRun.h.
#include "CLMacGUI/jobs/JobRun.h"
#include "CLMacGUI/jobs/CalcApply.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/MacGLX/OpenGL/SceneLayout.h"
#include "CLMacGUI/MonitorWindow/JobStatusWindow.h"
#include "CLMacGUI/MonitorWindow/MonitorWindow.h"
#include "CLMacGUI/documents/Archive.h"
#include "CLMacGUI/documents/CmdList.h"
#include "CLMacGUI/documents/CurrentMolecule.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/documents/FileType.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/jobs/JobEnd.h"
#include "CLMacGUI/jobs/MonitorLink.h"
#include "CLMacGUI/jobs/Submit.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/sheet/windows/SheetWindow.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/App.h"
#include "CLMacGUI/documents/AppFolders.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/shell/MainWindow.h"
#include "CLMacGUI/shell/Modes.h"
#include "CLMacGUI/shell/StatusBar.h"
#include "CLMacGUI/shell/MoleculePalettes.h"
#include "platform/carbon/appleevents/AppleEvents.h"
#include "platform/carbon/events/CarbonEvents.h"
#include "platform/files/Files.h"
#include "platform/presenter/ScreenReport.h"

int gMonitorPort = 0;

namespace {

// Output paths reported by the monitor, by list or molecule and kind.
std::map<std::pair<const void*, char>, std::string> gOutputPaths;

std::string pathOf(const FSRef* ref) {
    UInt8 path[PATH_MAX];
    if (!ref || FSRefMakePath(ref, path, sizeof path) != noErr) return "";
    return reinterpret_cast<const char*>(path);
}

bool sameFile(const _DocInfo* doc, const FSRef* ref) {
    return doc && doc->file && ref && FSCompareFSRefs(doc->file, ref) == noErr;
}

bool submitted(const _DocInfo* doc) { return doc && (doc->readOnly & kDocReadOnlyInUse); }

// Whether another process (a run-list program that is still stopping)
// holds the file locked.
bool heldElsewhere(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return held;
}

// Marks the document in use for the job and keeps the mark on its record;
// a document in use already (opened so) is not the job's to give back.
void markForJob(_DocInfo* doc, std::vector<JobDocMark>* marks) {
    if (!doc || submitted(doc)) return;
    doc->readOnly |= kDocReadOnlyInUse;
    marks->push_back({doc, pathOf(doc->file)});
}

// Every record lets go of the document (it is closing).
void forgetJobMarks(const _DocInfo* doc) {
    if (!doc) return;
    for (JobRec* r = gJobListHead; r; r = r->next)
        r->marks.erase(std::remove_if(r->marks.begin(), r->marks.end(),
                                      [doc](const JobDocMark& mark) { return mark.doc == doc; }),
                       r->marks.end());
}

// The molecule documents the job marked, each with a file to read its
// results back from: one whose file reference went meanwhile (a Don't
// Save of a molecule left by a surface run drops it) gets back the file
// the job wrote. Their paths, once each.
std::vector<std::string> markedMoleculeFiles(JobRec* record) {
    std::vector<std::string> paths;
    for (const JobDocMark& mark : record->marks) {
        if (mark.doc == record->listDoc || !submitted(mark.doc)) continue;
        if (!mark.doc->file && !mark.path.empty()) {
            FSRef ref;
            if (FSPathMakeRef(reinterpret_cast<const UInt8*>(mark.path.c_str()), &ref, nullptr) == noErr)
                NewFSRefPtr(&ref, &mark.doc->file);
        }
        const std::string path = pathOf(mark.doc->file);
        if (!path.empty() && std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
    }
    return paths;
}

// The job's end takes its marks off: a document the reading back did not
// free (its file gone or unreadable) is given back writable unless another
// process still holds its file.
void releaseJobMarks(JobRec* record) {
    for (const JobDocMark& mark : record->marks)
        if (submitted(mark.doc) && !heldElsewhere(pathOf(mark.doc->file)))
            mark.doc->readOnly &= ~uint32_t(kDocReadOnlyInUse);
    record->marks.clear();
}

void forgetOutputPaths(const _MoleculeList* list) {
    for (auto it = gOutputPaths.begin(); it != gOutputPaths.end();) {
        bool mine = it->first.first == list;
        for (int i = 0; list && !mine && i < list->count; ++i) mine = it->first.first == list->molecules[i];
        it = mine ? gOutputPaths.erase(it) : std::next(it);
    }
}

// Releases (or takes back) the files of a list and its molecules.
void releaseFiles(_MoleculeList* list) {
    for (int i = 0; i < list->count; ++i)
        if (_DocInfo* d = list->molecules[i]->doc) CloseDocInfoPtrFile(d);
    CloseDocInfoPtrFile(list->document);
}

void takeBackFile(_DocInfo* doc) {
    if (!doc || !doc->file) return;
    ReopenReturningDocPtrFile(doc, doc->file);
    CloseDocInfoPtrFile(doc);  // taken back, not held: a save opens it again
}

void takeBackFiles(_MoleculeList* list) {
    for (int i = 0; i < list->count; ++i) takeBackFile(list->molecules[i]->doc);
    takeBackFile(list->document);
}

// The name the job's messages use: the list's, or for a document without
// one (a single molecule) its file's display name.
std::string jobName(const _MoleculeList* list) {
    if (list->name && list->name[0]) return list->name;
    char* shown = nullptr;
    std::string name;
    if (list->document->file && ComposeDisplayNameFromFSRef(list->document->file, &shown) == noErr) name = shown;
    std::free(shown);
    return name;
}

}  // namespace

bool ListJobRuns(const _DocInfo* listDoc) {
    // A list closed during its job and opened again is another record of
    // the same file: the job is found by its path.
    if (!listDoc || !gJobListHead) return false;
    return findJobRecForListDocPtr(listDoc) || (listDoc->file && findJobRecForPath(pathOf(listDoc->file).c_str()));
}

void JobListClosing(const _MoleculeList* list) {
    if (!list) return;
    forgetOutputPaths(list);
    for (JobRec* r = gJobListHead; r; r = r->next)
        if (list->document && r->listDoc == list->document) r->listDoc = nullptr;
    forgetJobMarks(list->document);
    for (int i = 0; i < list->count; ++i) forgetJobMarks(list->molecules[i]->doc);
}

void JobMoleculeLeaving(const _Molecule* molecule) {
    if (molecule) forgetJobMarks(molecule->doc);
    for (auto it = gOutputPaths.begin(); it != gOutputPaths.end();)
        it = it->first.first == molecule ? gOutputPaths.erase(it) : std::next(it);
}

bool RefuseWhileListJobRuns(_DocInfo* listDoc, ListJobRefusal what) {
    if (!ListJobRuns(listDoc)) return false;
    const _MoleculeList* list = ListOfDocument(listDoc);
    const std::string name = "\xE2\x80\x9C" + (list ? jobName(list) : std::string("Untitled")) + "\xE2\x80\x9D";
    struct Words {
        std::string message;
        const char* explanation;
    };
    const Words words[] = {
        {"The job of " + name + " is still running.",
         "Its results come back into the document when it ends; submit it again after that."},
        {name + " can't be saved while its job is running.",
         "The job writes its results into the document; save it once the job has ended."},
        {name + " can't be changed while its job is running.",
         "The job's results come back into the document when it ends and would replace the change; change it "
         "after that."},
    };
    const Words& said = words[what];
    NewCenteredAlert(kAlertNoteAlert, said.message.c_str(), said.explanation, nullptr, nullptr, nullptr, 6, 0);
    return true;
}

namespace {
_DocInfo* listDocumentOf(const _Molecule* m) {
    const _MoleculeList* list = m && m->view ? m->view->list : nullptr;
    return list ? list->document : nullptr;
}
}  // namespace

bool MoleculeJobRuns(const _Molecule* m) { return ListJobRuns(listDocumentOf(m)); }

bool RefuseEditWhileJobRuns(const _Molecule* m) { return RefuseWhileListJobRuns(listDocumentOf(m), kJobRefusesEdit); }

bool RefuseListChangeWhileJobRuns(const _MoleculeList* list) {
    return list && RefuseWhileListJobRuns(list->document, kJobRefusesEdit);
}

bool ReadOnlyForItsJobAlone(const _Molecule* m) {
    return m && m->doc && m->doc->readOnly == kDocReadOnlyInUse && MoleculeJobRuns(m);
}

bool PathWrittenByRunningJob(const char* path) {
    if (!path || !*path) return false;
    char real[PATH_MAX];
    const std::string target = realpath(path, real) ? real : path;
    auto within = [](const std::string& inner, const std::string& outer) {
        return inner == outer || (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
                                  inner[outer.size()] == '/');
    };
    for (const JobRec* r = gJobListHead; r; r = r->next) {
        char listReal[PATH_MAX];
        const std::string list = realpath(r->listPath.c_str(), listReal) ? listReal : r->listPath;
        // A list file inside a package: the whole package is the job's.
        const std::string folder = list.substr(0, list.rfind('/'));
        const bool package = folder.size() > 5 && strcasecmp(folder.c_str() + folder.size() - 5, ".olst") == 0;
        const std::string written = package ? folder : list;
        if (within(target, written) || within(written, target)) return true;
    }
    return false;
}

void SubmitList(_MoleculeList* list) {
    if (!list || !list->document) return;
    // The package is the running job's until its end has been taken in.
    if (RefuseWhileListJobRuns(list->document, kJobRefusesSubmit)) return;
    if (strncasecmp(SubmitOptionsGetDefault(), "Unknown", 7) == 0) {
        std::string why = "Please report this message and your Mac model to " + SupportAddress() +
                          " so we can detect this processor type in a future version.";
        NewCenteredAlert(kAlertStopAlert,
                         "OrvantaModel can't determine which processor is in your Mac. You can select a default type "
                         "by holding down the Option key and choosing Setup->Submit.",
                         why.c_str(), nullptr, nullptr, nullptr, 8, 0);
        return;
    }
    // A document without atoms has nothing to compute: Setup > Submit is
    // off for it, and the dialogs' Submit stops here (it has no file to
    // give the run-list program).
    if (ListHasNoStructure(list->document)) {
        NewCenteredAlert(kAlertNoteAlert, "There is nothing to calculate: the document holds no atoms.", nullptr,
                         nullptr, nullptr, nullptr, 0, 0);
        return;
    }
    _DocInfo* doc = list->document;
    if (!doc->file) {
        SetListDocDirtyAll(doc);
    } else if (list->count > 0 && list->molecules[0]->docType != kDocTypeMolecule) {
        SetListDocDirtyAll(doc);
        CloseDocInfoPtrFile(doc);
    }
    if (SaveWithAutoPrompt(doc, 'save', nullptr) != noErr) return;
    // Declined (Don't Save): a document that never became a saved list (a
    // new one, or a file of another format) has nothing the run-list
    // program can read, and the submission ends there.
    if (!doc->file || !doc->write) return;
    // The structure is the job's from here on: no building mode stays.
    switchMainMode('View');
    int port = 0;
    if (EstablishMonitorConnection(&port) != 0) return;
    gMonitorPort = port;
    PostSubmitListEvent(list);
}

int PostSubmitListEvent(_MoleculeList* list) { return PostListEvent('SubL', list); }

int PostListEvent(uint32_t kind, _MoleculeList* list) {
    EventRef event = nullptr;
    OSStatus status = CreateEvent(nullptr, kEventClassOrvanta, kind, 0, kEventAttributeUserEvent, &event);
    if (status == noErr) status = SetEventParameter(event, 'Mlst', 'magn', sizeof list, &list);
    if (status == noErr) status = PostEventToQueue(GetMainEventQueue(), event, kEventPriorityStandard);
    if (event) ReleaseEvent(event);
    return int(status);
}

int ExecBGJob(_MoleculeList* list) {
    char image[PATH_MAX];
    if (OSStatus s = GetImagePath(image, sizeof image)) return int(s);
    return ExecBGJobFrom(list, (std::string(image) + "/../SharedSupport").c_str(), gMonitorPort);
}

namespace {

// 'SubL' carried out: ExecBGJob, its failure in an alert.
int startListJob(_MoleculeList* list) {
    // The list may have been closed while the event waited.
    if (!ListIsOpen(list)) return noErr;
    const int s = ExecBGJob(list);
    if (s != noErr && s != kSubmitRefused) {
        char text[128];
        snprintf(text, sizeof text, "Error %d occurred during the submittal request.", s);
        NewCenteredAlert(kAlertStopAlert, text, nullptr, nullptr, nullptr, nullptr, 5, 0);
    }
    return s;
}

}  // namespace

int HandleSubmitListEvent(EventRef event) {
    _MoleculeList* list = nullptr;
    OSStatus s = GetEventParameter(event, 'Mlst', 'magn', nullptr, sizeof list, nullptr, &list);
    if (s != noErr) return int(s);
    // The start's alerts and words are modal work: they wait until no other
    // loop holds the program.
    if (OVModalWorkWaits()) {
        OVRunModalWork([](void* data) { startListJob(static_cast<_MoleculeList*>(data)); }, list);
        return noErr;
    }
    return startListJob(list);
}

int ExecBGJobFrom(_MoleculeList* list, const char* sharedSupport, int monitorPort) {
    if (!list || !list->document) return -50;
    _DocInfo* doc = list->document;
    std::string path = pathOf(doc->file);
    if (path.empty()) return kDocNilRefErr;
    // A job that would compute something else than its set-up asks for
    // (another charge, a missing element) never starts; the alert says why.
    // What runs is what the documents hold as saved ("Don't Save" leaves
    // the set-ups shown unsaved): they are judged as the run-list program
    // reads them.
    if (const std::string saved = SavedListRefusal(path.c_str()); !saved.empty()) {
        NewCenteredAlert(kAlertStopAlert, saved.c_str(), nullptr, nullptr, nullptr, nullptr, 0, 0);
        return kSubmitRefused;
    }
    if (!CheckListBeforeSubmit(list)) return kSubmitRefused;
    // The run-list program takes the files; they come back if it cannot start.
    releaseFiles(list);
    pid_t pid = 0;
    if (int s = StartBatcher(sharedSupport, path.c_str(), monitorPort, &pid)) {
        takeBackFiles(list);
        return s;
    }
    std::vector<JobDocMark> marks;
    for (int i = 0; i < list->count; ++i) markForJob(list->molecules[i]->doc, &marks);
    markForJob(doc, &marks);
    JobRec* record = NewJobRec(-int(pid), path.c_str(), jobName(list).c_str(), doc);
    if (!record) return -108;
    record->marks = std::move(marks);
    MainPaletteEnableTools();  // the building tools are off for its molecules
    static int started = 0;  // lists started here; one runs until as many have ended (Xaction.cpp)
    OVReportState("jobs.started", std::to_string(++started));
    // The new job shows in the monitor: an open monitor comes forward.
    if (WindowRef monitor = IsMonitorVisible()) SelectWindow(monitor);
    ShowJobStatus(record);
    return 0;
}

int ReopenReturningDocPtrFile(_DocInfo* doc, const FSRef* file) {
    if (!doc || !file) return -50;
    int changed = 0;
    OSStatus s;
    if (doc->readOnly & kDocReadOnly) {
        s = OpenDocFileReadOnly(doc, file, &changed);
        log_msg("ReopenReturningDocPtrFile: read-only open returned %d\n", int(s));
        return int(s);
    }
    s = OpenDocFile(doc, file, &changed);
    log_msg("ReopenReturningDocPtrFile: open returned %d\n", int(s));
    if (s != noErr && ErrIsPermissionRelated(s)) {
        s = OpenDocFileReadOnly(doc, file, &changed);
        log_msg("ReopenReturningDocPtrFile: read-only open returned %d\n", int(s));
        if (s == noErr) doc->readOnly = kDocReadOnly;
        return int(s);
    }
    if (s == noErr) doc->readOnly = 0;
    return int(s);
}

int JobCleanup(const char* moleculePath) {
    FSRef ref;
    if (!moleculePath) return -50;
    if (OSStatus s = FSPathMakeRef(reinterpret_cast<const UInt8*>(moleculePath), &ref, nullptr)) return int(s);
    // Every molecule of the main view is looked at, whether or not one is
    // current: a job's end never goes untaken.
    _MoleculeView* current = GetCurrentMoleculeView();
    MolEntityPools* pools = GetMainMEPPtr();
    if (!pools) return 0;
    int reloaded = 0;
    for (int i = 0; i < pools->viewCount; ++i) {
        _Molecule* m = pools->views[i]->molecule;
        _DocInfo* doc = m ? m->doc : nullptr;
        if (!sameFile(doc, &ref)) continue;
        log_msg("JobCleanup: matched molecule %s\n", m->name ? m->name : "");
        if (ReopenReturningDocPtrFile(doc, doc->file) != 0) continue;
        // The molecule stays where it stands in the view (the reading puts
        // it back at its list's place).
        GLXViewRec* record = m->view ? m->view->record : nullptr;
        float place[3] = {0, 0, 0};
        if (record) std::memcpy(place, record->translation, sizeof place);
        freeMoleculeData(m);
        // The molecule is its document again, results and all: no undo
        // reaches back past it to a structure they do not describe.
        ForgetMoleculeUndo(m);
        int s = initMolecule(m, 0);
        if (!s) s = ProcessDataFile(doc);
        CloseDocInfoPtrFile(doc);
        if (s) log_msg("JobCleanup: reading %s back returned %d\n", moleculePath, s);
        if (record) std::memcpy(record->translation, place, sizeof place);
        SetMainMoleculeProperties(m, 0);
        // The person's view stays: a molecule grown past it is only zoomed out to.
        SetScaleForMolecule(m, 0, initScale);
        // It keeps its list's place, moved aside only if it grew over another list.
        if (m->view && m->view->glx) CenterNewMoleculeInGLX(m, m->view->glx, kSceneKeepView);
        if (current && m == current->molecule) SetStatusBarEnergy(m);
        SpreadsheetMoleculeChanged(m);
        RefreshMoleculePalettes(m, kModelChangedResults | kModelChangedSurfaces);
        ++reloaded;
    }
    if (current) setCurrentMoleculeView(current);
    if (reloaded && gGLXArray[0]) InvalGLXView(gGLXArray[0]);
    return reloaded;
}

int ListCleanup(JobRec* record, std::string* message, std::string* explanation) {
    if (explanation) explanation->clear();
    MolEntityPools* pools = GetMainMEPPtr();
    if (!record || !pools) return 0;
    FSRef ref;
    if (FSPathMakeRef(reinterpret_cast<const UInt8*>(record->listPath.c_str()), &ref, nullptr) != noErr) return 0;
    for (int l = 0; l < pools->listCount; ++l) {
        _MoleculeList* list = pools->lists[l];
        _DocInfo* doc = list->document;
        if (!sameFile(doc, &ref) || ReopenReturningDocPtrFile(doc, doc->file) != 0) continue;
        // The molecules come back first: their return codes are in their
        // documents. Those of a list opened again on the job's file carry no
        // mark of this record and are found by their own.
        std::vector<std::string> paths = markedMoleculeFiles(record);
        for (int i = 0; i < list->count; ++i) {
            _DocInfo* d = list->molecules[i]->doc;
            const std::string path = submitted(d) ? pathOf(d->file) : "";
            if (!path.empty() && std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
        }
        for (const std::string& p : paths) JobCleanup(p.c_str());
        releaseJobMarks(record);
        // Reading the molecules back moves the focus, which can close the
        // list (an empty document a mode leaves behind): then nothing of it
        // is left to read, and the caller gives a finished job's words.
        if (!ListIsOpen(list)) return 0;
        ClearUndo(kUndoList, reinterpret_cast<long>(list));
        // The list's file was opened to take it back from the job, not to
        // stay open: a later save opens and locks it again.
        CloseDocInfoPtrFile(doc);
        // The members' failures are read from the package the job ran,
        // each member's document as the run-list program left it: members
        // the package holds beyond the molecules open here count too.
        ListEndWords words =
            ListEndMessage(record->name.c_str(), record->status, FailedListMembers(record->listPath.c_str()));
        if (message) *message = words.message;
        if (explanation) *explanation = words.explanation;
        forgetOutputPaths(list);
        deleteJobRec(record);
        MainPaletteEnableTools();  // its molecules may be built on again
        return words.sound;
    }
    return 0;
}

void UnlockMoleculeXaction(const UnlockMoleculeRec& report) { JobCleanup(report.path.c_str()); }

namespace {

// The list of a job record among the main view's lists, or null.
_MoleculeList* listOfRecord(const JobRec* record) {
    MolEntityPools* pools = GetMainMEPPtr();
    FSRef ref;
    if (!pools || FSPathMakeRef(reinterpret_cast<const UInt8*>(record->listPath.c_str()), &ref, nullptr) != noErr)
        return nullptr;
    for (int l = 0; l < pools->listCount; ++l)
        if (sameFile(pools->lists[l]->document, &ref)) return pools->lists[l];
    return nullptr;
}

// Whether no other process (a run-list program that is still stopping)
// holds the submitted documents of a job's list.
bool documentsFree(const JobRec* record) {
    _MoleculeList* list = listOfRecord(record);
    for (int i = 0; list && i < list->count; ++i) {
        _DocInfo* d = list->molecules[i]->doc;
        if (submitted(d) && d->file && heldElsewhere(pathOf(d->file))) return false;
    }
    return true;
}

// The failure of a job whose monitor ended is shown once its documents
// are free (its run-list program stops its step and merges what it has),
// and after kMonitorEndShown whether they are or not; the documents come
// back once free, and after kMonitorEndGiveUp in any case (read-only when
// still held).
constexpr EventTime kMonitorEndShown = 4.0;
constexpr EventTime kMonitorEndGiveUp = 60.0;
EventTime gMonitorEndedAt = 0;
EventLoopTimerRef gMonitorEndTimer = nullptr;
std::set<const JobRec*> gShownEarly;  // failure shown, documents still held

// The jobs of the ended monitor, one at a time from the head: showing one
// may run the loop, in which other records can end.
void showJobsOfEndedMonitor(EventLoopTimerRef, void*) {
    // Job news: it waits (for the next tick) while another loop holds the program.
    if (OVModalWorkWaits(JobStatusLoopKey)) return;
    const EventTime waited = GetCurrentEventTime() - gMonitorEndedAt;
    for (;;) {
        JobRec* r = gJobListHead;
        bool free = false;
        for (; r; r = r->next) {
            if (r->status != kJobMonitorEnded) continue;
            free = waited >= kMonitorEndGiveUp || documentsFree(r);
            if (free || (waited >= kMonitorEndShown && !gShownEarly.count(r))) break;
        }
        if (!r) break;
        if (!free) {
            gShownEarly.insert(r);
            PresentJobStatus(ListEndMessage(r->name.c_str(), kJobMonitorEnded, {}));
        } else if (gShownEarly.erase(r)) {
            std::string message, explanation;  // shown already
            if (!ListCleanup(r, &message, &explanation)) deleteJobRec(r);
        } else {
            ShowJobStatus(r);
        }
    }
    for (JobRec* r = gJobListHead; r; r = r->next)
        if (r->status == kJobMonitorEnded) return;  // waiting for its documents
    gShownEarly.clear();
    if (gMonitorEndTimer) RemoveEventLoopTimer(gMonitorEndTimer);
    gMonitorEndTimer = nullptr;
}

}  // namespace

void MonitorEnded(int pid) {
    log_msg("MonitorEnded: the job monitor (PID %d) ended\n", pid);
    for (JobRec* r = gJobListHead; r; r = r->next) {
        r->status = kJobMonitorEnded;
        if (r->pid < 0) r->pid = -r->pid;  // shown as ended, not as started
    }
    gMonitorEndedAt = GetCurrentEventTime();
    if (gMonitorEndTimer) RemoveEventLoopTimer(gMonitorEndTimer);
    InstallEventLoopTimer(GetMainEventLoop(), 0, 0.2, showJobsOfEndedMonitor, nullptr, &gMonitorEndTimer);
}

void BGListEnd(const ListEndRec& report) {
    JobRec* record = findJobRecForPath(report.path.c_str());
    if (record) {
        log_msg("BGListEnd: matched open JobRec for %s\n", report.path.c_str());
        record->pid = int(report.pid);
    } else {
        FSRef ref;
        MolEntityPools* pools = GetMainMEPPtr();
        bool found = FSPathMakeRef(reinterpret_cast<const UInt8*>(report.path.c_str()), &ref, nullptr) == noErr;
        for (int l = 0; found && pools && l < pools->listCount && !record; ++l)
            if (sameFile(pools->lists[l]->document, &ref)) {
                log_msg("BGListEnd: matched [reopened] list %s\n", report.path.c_str());
                record = NewJobRec(int(report.pid), report.path.c_str(), pools->lists[l]->name,
                                   pools->lists[l]->document);
            }
        if (!record) {
            log_msg("BGListEnd: no matches found for %s\n", report.path.c_str());
            // Named after the folder that holds the list, without its extension.
            std::string folder = report.path.substr(0, report.path.rfind('/'));
            std::string name = folder.substr(folder.rfind('/') + 1);
            name = name.substr(0, name.rfind('.'));
            record = NewJobRec(0, report.path.c_str(), name.c_str(), nullptr);
        }
    }
    if (!record) return;
    // A monitor-made record (pid 0) keeps its pid; one of ours is positive now.
    if (record->pid < 0) record->pid = -record->pid;
    record->status = int(report.status);
    ShowJobStatus(record);
}

void OpenListXaction(const OpenListRec& report) {
    FSRef ref;
    if (FSPathMakeRef(reinterpret_cast<const UInt8*>(report.path.c_str()), &ref, nullptr) != noErr) return;
    _DocInfo* doc = nullptr;
    OpenDocument(&doc, &ref);
}

void SetOutputPath(const OutputPathRec& report) {
    MolEntityPools* pools = GetMainMEPPtr();
    FSRef ref;
    if (!pools || FSPathMakeRef(reinterpret_cast<const UInt8*>(report.document.c_str()), &ref, nullptr) != noErr)
        return;
    if (report.kind == 'L') {
        for (int l = 0; l < pools->listCount; ++l)
            if (sameFile(pools->lists[l]->document, &ref)) {
                log_msg("SetOutputPath: found list for %s\n", report.document.c_str());
                gOutputPaths[{pools->lists[l], 'L'}] = report.output;
                return;
            }
        return;
    }
    for (int i = 0; i < pools->viewCount; ++i) {
        _Molecule* m = pools->views[i]->molecule;
        if (m && sameFile(m->doc, &ref)) {
            log_msg("SetOutputPath: found mol for %s\n", report.document.c_str());
            gOutputPaths[{m, report.kind}] = report.output;
            return;
        }
    }
}

std::string JobOutputPath(const void* owner, char kind) {
    auto it = gOutputPaths.find({owner, kind});
    return it == gOutputPaths.end() ? "" : it->second;
}

void ShowJobStatus(JobRec* record) {
    if (!record) return;
    log_msg("In SetJobStatusMessage, docJobPtr is %p, pid is %d\n", static_cast<void*>(record), record->pid);
    ListEndWords words;
    if (record->pid > 0) {
        log_msg("SetJobStatusMessage: entering ListCleanup with JobReturnPtr of %d\n", record->status);
        std::string message, explanation;
        int sound = ListCleanup(record, &message, &explanation);
        if (!sound) {
            // The list is not open (any more): the words of a finished job,
            // or of its failed members, read from the package it ran (the
            // list's own status is 0 when its members' documents hold
            // their failures).
            const std::vector<FailedMember> failed = FailedListMembers(record->listPath.c_str());
            words = failed.empty() || record->status == kJobMonitorEnded
                        ? JobStatusMessage(0, record->status, record->name.c_str()).words
                        : ListEndMessage(record->name.c_str(), record->status, failed);
            deleteJobRec(record);
        } else {
            words = {message, explanation, sound};
        }
    } else {
        JobStatusWords w = JobStatusMessage(record->pid, record->status, record->name.c_str());
        words = w.words;
        if (w.keep) record->pid = -record->pid;
        else deleteJobRec(record);
    }
    PresentJobStatus(words);
}

namespace {
JobStatusPresenter gJobStatusPresenter = nullptr;
}

void SetJobStatusPresenter(JobStatusPresenter presenter) { gJobStatusPresenter = presenter; }

void PresentJobStatus(const ListEndWords& words) {
    if (gJobStatusPresenter) {
        gJobStatusPresenter(words);
        return;
    }
    NewCenteredAlert(kAlertNoteAlert, words.message.c_str(),
                     words.explanation.empty() ? nullptr : words.explanation.c_str(), nullptr, nullptr, nullptr,
                     short(words.sound), 0);
}

const void* JobStatusLoopKey() { return IsJobStatusWindowVisible(); }

void RunAsJobNews(OVModalWorkProc run, void* data, OVModalWorkProc discard) {
    OVRunModalWork(run, data, discard, JobStatusLoopKey);
}

namespace {
void jobCleanupOfPath(const std::string& path) { JobCleanup(path.c_str()); }
}  // namespace

OSErr JobEndedAppleEventHandler(const AppleEvent* event, AppleEvent*, SRefCon) {
    char path[81] = {0};
    Size size = 0;
    SInt32 result = 0;
    OSErr err = AEGetParamPtr(event, 'Jnam', typeChar, nullptr, path, 80, &size);
    // A path longer than the field is refused, never cut to another file's.
    if (err == noErr && (size <= 0 || size > 80)) err = paramErr;
    if (err == noErr) err = AEGetParamPtr(event, 'Jres', typeSInt32, nullptr, &result, sizeof result, nullptr);
    if (err == noErr) {
        path[size] = '\0';
        DeliverAsJobNews<std::string, jobCleanupOfPath>(path);
    }
    return err;
}

OSErr AnswerAppleEventHandler(const AppleEvent*, AppleEvent*, SRefCon) { return noErr; }

int InitOrvantaAppleEvents() {
    struct Row {
        AEEventClass cls;
        AEEventID id;
        AEEventHandlerUPP handler;
    } rows[] = {{'Orvt', 'BgTe', NewAEEventHandlerUPP(JobEndedAppleEventHandler)},
                {kCoreEventClass, 'ansr', NewAEEventHandlerUPP(AnswerAppleEventHandler)}};
    for (const Row& r : rows)
        if (OSErr err = AEInstallEventHandler(r.cls, r.id, r.handler, nullptr, false)) {
            NewCenteredAlert(kAlertStopAlert, "OrvantaModel couldn't set up the Orvanta AE Handlers.", nullptr,
                             nullptr, nullptr, nullptr, 7, 0);
            return err;
        }
    return 0;
}
