// Submitting a list to the run-list program and the work at the end of its
// jobs: the handlers of the monitor's transactions (a molecule done, a
// list done, a document to open, an output file known).
//
// A submitted document is in the "in use elsewhere" state
// (kDocReadOnlyInUse) with its file closed: the run-list program writes it.
// Its file reference (doc->file) stays and is how reports find it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "CLMacGUI/jobs/Xaction.h"
#include "platform/carbon/events/OVEventHarness.h"

struct _DocInfo;
struct _Molecule;
struct _MoleculeList;
struct FSRef;
struct JobRec;

// The monitor port found at the last submission.
extern int gMonitorPort;

// Saves the list, finds or starts the monitor and posts 'SubL' for the
// list; an unknown processor, and a list whose job still runs, stop with
// their alerts.
void SubmitList(_MoleculeList* list);

// Whether a job started here still runs on the list's document: from its
// start until its end has been taken in (its job record lives). A list
// closed during its job and opened again is found by its file.
bool ListJobRuns(const _DocInfo* listDoc);
// A list closing, or a molecule leaving its list: what the jobs code keeps
// of it by its address (its job record's document, its output paths) lets
// go, so a list or molecule made later at the same address inherits
// nothing. Its job goes on; its end is told as that of a list not open,
// and a list opened again on its file reads what the job wrote.
void JobListClosing(const _MoleculeList* list);
void JobMoleculeLeaving(const _Molecule* molecule);
// While its job runs, the job writes the list's package: a second Submit
// and a Save (or Save As, which would move the document away from the
// job's results) are refused with a note that says why. True when refused;
// false, and nothing shown, when no job runs on it.
//
// The rule for changes: what the package holds is the job's until its end
// has been taken in, since the results read back then would replace it.
// Every change of it is refused, before anything changes, with the one
// note ("“water” can't be changed while its job is running."): a
// molecule's structure, frozen atoms, constraints, measures and set-up;
// the list's members (new, appended, pasted, dropped, deleted), their
// names and order; the sheet's rows, columns and cells. How it is shown
// (turning, model styles, labels, the sheet's formulas or values) and
// what only reads it (measuring, copying, the output, the windows) go on
// without a note. Fields and buttons that would make a change stay usable
// and their change is refused with the note, never dropped in silence.
enum ListJobRefusal { kJobRefusesSubmit, kJobRefusesSave, kJobRefusesEdit };
bool RefuseWhileListJobRuns(_DocInfo* listDoc, ListJobRefusal what);
// The check of a change of the list itself (members, names, order, sheet).
bool RefuseListChangeWhileJobRuns(const _MoleculeList* list);
// The same for a molecule, by the list it belongs to.
bool MoleculeJobRuns(const _Molecule* m);
bool RefuseEditWhileJobRuns(const _Molecule* m);
// A document read-only only because its list's job runs: its fields stay
// open, so that a typed change reaches the check and its note.
bool ReadOnlyForItsJobAlone(const _Molecule* m);
// Whether a path (a file or package, real or not) is, holds or lies in the
// list package of a job that runs here: never to be replaced.
bool PathWrittenByRunningJob(const char* path);
int PostSubmitListEvent(_MoleculeList* list);
// Posts an 'Orvt' event of the kind with the list as its 'Mlst' parameter.
int PostListEvent(uint32_t kind, _MoleculeList* list);
// Starts the run-list program on the saved list ('SubL'): its molecules'
// set-ups are checked first (CheckListBeforeSubmit: a refusal is its alert
// and kSubmitRefused); its files are released and taken back when the
// start fails; only a started list is marked submitted and gets its job
// record. 0 or the failing status.
constexpr int kSubmitRefused = -128;
int ExecBGJob(_MoleculeList* list);
// The handler of 'SubL' (parameter 'Mlst', the list): ExecBGJob, whose
// failure other than a refusal is reported as "Error %d occurred during the
// submittal request.".
struct OpaqueEventRef;
int HandleSubmitListEvent(OpaqueEventRef* event);
int ExecBGJobFrom(_MoleculeList* list, const char* sharedSupport, int monitorPort);

// Reopens a document's file after a job by its state: read-write (a
// permission failure opens it read-only, state 1), or read-only for a
// read-only document. 0 or the open status.
int ReopenReturningDocPtrFile(_DocInfo* doc, const FSRef* file);

// Reloads every molecule of the main view whose document is the file at
// path. The number reloaded, or a negative path status.
int JobCleanup(const char* moleculePath);
// The end of a list's job: reopens the list, composes the words (see
// JobEnd.h), reloads its submitted molecules and deletes the record. The
// sound to play, or 0 when no open list matched (the record then stays).
int ListCleanup(JobRec* record, std::string* message, std::string* explanation);

// The job monitor at pid has ended: every list job still running here has
// failed (status kJobMonitorEnded); each is shown and its documents taken
// back as at a list's end. The monitor's process is watched from the
// connection to it on (EstablishMonitorConnection).
void MonitorEnded(int pid);

// Transaction handlers (installed, through DeliverAsJobNews, as the
// default XactionHandlers).
void UnlockMoleculeXaction(const UnlockMoleculeRec& report);
void BGListEnd(const ListEndRec& report);
void OpenListXaction(const OpenListRec& report);
void SetOutputPath(const OutputPathRec& report);

// A job's news (its words, its documents read back, a document it opens)
// arrives wherever the loop runs, and may read documents and show alerts,
// progress and the job status window: it is modal work (OVRunModalWork).
// It waits until no other loop holds the program (a menu, a popup, an
// alert, a drag, a modal dialog, a long operation) and runs, in the order
// it came, at the application's own loop, or in the job status window's
// loop while that window is up (its words then go into the window).
void RunAsJobNews(OVModalWorkProc run, void* data, OVModalWorkProc discard);
// The key of the job status window's loop while it is up, else null.
const void* JobStatusLoopKey();
// A report handed to its handler as job news (a copy travels with it).
template <typename Report, void (*Handle)(const Report&)>
void DeliverAsJobNews(const Report& report) {
    RunAsJobNews([](void* data) { std::unique_ptr<Report> r(static_cast<Report*>(data)); Handle(*r); },
                 new Report(report), [](void* data) { delete static_cast<Report*>(data); });
}

// Apple events of the job machinery: 'Orvt'/'BgTe' (a molecule's job
// ended: 'Jnam' its document path as TEXT, at most 80 bytes, 'Jres' a long)
// runs JobCleanup; 'aevt'/'ansr' (answers to our own events) is ignored.
// Installed on demand, never at start-up; a failure shows its alert.
int InitOrvantaAppleEvents();
struct AEDesc;
short JobEndedAppleEventHandler(const AEDesc* event, AEDesc* reply, void* refCon);
short AnswerAppleEventHandler(const AEDesc* event, AEDesc* reply, void* refCon);

// The output path last reported for a list (kind 'L') or a molecule ('M',
// 'V'); "" when none. Forgotten when the list's job ends.
std::string JobOutputPath(const void* owner, char kind);

// Shows a job record's news: started (negative pid, kept and made
// positive), or ended (ListCleanup, or the words of a list that is not
// open; the record is then deleted).
void ShowJobStatus(JobRec* record);
// Where the words of a job's news go: the job status window once the
// application installs it, an alert with their sound before that.
struct ListEndWords;
typedef void (*JobStatusPresenter)(const ListEndWords& words);
void SetJobStatusPresenter(JobStatusPresenter presenter);
void PresentJobStatus(const ListEndWords& words);
