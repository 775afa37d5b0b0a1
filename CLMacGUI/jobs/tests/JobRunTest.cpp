// End to end through the staged programs: a list package submitted to the
// run-list program, run by the job monitor (both started here, over
// loopback), its engine step run and reported, the results read back into
// the open list; and a step stopped mid-run from the monitor's records.
#include "CLMacGUI/jobs/JobRun.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/MonitorWindow/MonitorWindow.h"
#include "CLMacGUI/documents/CmdList.h"
#include "CLMacGUI/documents/CurrentMolecule.h"
#include "CLMacGUI/documents/IoHooks.h"
#include "CLMacGUI/documents/ListPackage.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/jobs/CalcApply.h"
#include "CLMacGUI/jobs/MonitorLink.h"
#include "CLMacGUI/jobs/MonitorRecords.h"
#include "CLMacGUI/jobs/Submit.h"
#include "CLMacGUI/jobs/Xaction.h"
#include "CLMacGUI/model/FixedText.h"
#include "CLMacGUI/jobs/tests/support/JobRunFixture.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/shell/Commands.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/GLXPickModes.h"
#include "CLMacGUI/shell/Modes.h"
#include "CLMacGUI/shell/NavDialogs.h"
#include "CLMacGUI/shell/UndoCommand.h"
#include "CLMacGUI/sheet/Sheet.h"
#include "CLMacGUI/sheet/Spreadsheet.h"
#include "CLMacGUI/sheet/windows/SheetWindow.h"
#include "platform/carbon/dialogs/Navigation.h"
#include "platform/cf/CFBundle.h"
#include "platform/cf/CFNumber.h"
#include "platform/cf/CFPreferences.h"
#include "CLMacGUI/model/tests/support/PreferencesSandbox.h"
#include "CLMacGUI/surfaces/Surfaces.h"
#include "platform/carbon/appleevents/AppleEvents.h"
#include "platform/carbon/dialogs/Alerts.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/files/Files.h"

namespace fs = std::filesystem;

namespace {

class JobRunTest : public JobRunFixture {
  protected:
    // Under a quota of one: a list that runs ("Running", its step spinning)
    // and one that must wait behind it ("Queued"), submitted; true once the
    // second waits "Pending". *running: the first list's program.
    bool submitRunningAndQueued(_MoleculeList** queued, pid_t* running);
    // The list's program (level 0) and its running step (level 2) from the
    // monitor's records, once the step runs; false when none runs in time.
    bool waitForRunningStep(pid_t* list, pid_t* step) {
        MonitorDoc doc = {};
        bool found = runUntil(
            [&] {
                FreeMonitorRecs(&doc);
                if (GETBLK(&doc) != 0) return false;
                *list = *step = 0;
                for (MonitorRec* r = doc.head; r; r = r->next) {
                    if (std::strcmp(r->status, "In Progress") != 0 || !r->pid) continue;
                    if (r->level == 0) *list = r->pid;
                    if (r->level == 2) *step = r->pid;
                }
                return *list && *step;
            },
            60);
        FreeMonitorRecs(&doc);
        return found;
    }
    // Whether a process has ended (gone, or a zombie not yet reaped).
    static bool ended(pid_t pid) {
        std::string stat = SlurpFile("/proc/" + std::to_string(pid) + "/stat");
        size_t close = stat.rfind(')');
        return stat.empty() || close == std::string::npos || stat[close + 2] == 'Z';
    }
    // Stops a process (SIGSTOP) at a moment it does not hold the list
    // table's lock, which would hold up every other user of the table.
    static bool stopOutsideTheListTable(pid_t pid) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (kill(pid, SIGSTOP) != 0) return false;
            for (int wait = 0; !stopped(pid); ++wait) {
                if (wait == 2000) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            int fd = open(ListPIDTablePath().c_str(), O_RDONLY | O_CLOEXEC);
            struct flock lock = {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            const bool held = fd >= 0 && fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
            if (fd >= 0) close(fd);
            if (!held) return true;
            kill(pid, SIGCONT);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    static bool stopped(pid_t pid) {
        std::string stat = SlurpFile("/proc/" + std::to_string(pid) + "/stat");
        size_t close = stat.rfind(')');
        return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
    }
    // Saves the list as it is and runs it to its end, nothing said but the
    // job's own words.
    void saveAndRun(_MoleculeList* list) {
        SetListDocDirtyAll(list->document);
        OVClearAlerts();
        EXPECT_EQ(SaveListDocument(list->document), noErr);
        EXPECT_EQ(lastAlert(), "");
        ASSERT_TRUE(submit(list)) << logs();
        ASSERT_TRUE(runUntilJobsEnd(60)) << logs();
    }
    bool workingFolderLeft() const {
        for (const auto& entry : fs::directory_iterator(sandbox.privateFolder()))
            if (entry.path().filename().string().find("_Fld.") != std::string::npos) return true;
        return false;
    }
};

// The application's preference of concurrent lists while it lives; the
// monitor reads it from the preferences file.
class ListQuota {
  public:
    explicit ListQuota(int32_t quota) { store(CFNumberCreate(nullptr, kCFNumberSInt32Type, &quota)); }
    ~ListQuota() { store(nullptr); }

  private:
    static void store(CFNumberRef value) {
        CFPreferencesSetAppValue(CFSTR("concListQuota"), value, kCFPreferencesCurrentApplication);
        if (value) CFRelease(value);
        CFPreferencesAppSynchronize(kCFPreferencesCurrentApplication);
    }
};

// A list's own record (level 0) in the monitor's database, found by the
// list's name in its description.
struct ListRecord {
    bool found = false;
    std::string status;
    double start = 0, end = 0;  // wall clock, seconds
    pid_t pid = 0;
};

ListRecord listRecord(const char* name) {
    ListRecord found;
    MonitorDoc doc = {};
    if (GETBLK(&doc) == 0)
        for (MonitorRec* r = doc.head; r; r = r->next)
            if (r->level == 0 && std::strstr(r->description, name)) {
                found = {true, r->status, r->wallStart[0] + 1e-6 * r->wallStart[1],
                         r->wallEnd[0] + 1e-6 * r->wallEnd[1], r->pid};
            }
    FreeMonitorRecs(&doc);
    return found;
}

// The record of the list that waits "Pending" in the monitor's records,
// or null.
const MonitorRec* pendingListRecord(const MonitorDoc& doc) {
    const MonitorRec* pending = nullptr;
    for (const MonitorRec* r = doc.head; r; r = r->next)
        if (r->level == 0 && std::strcmp(r->status, "Pending") == 0) pending = r;
    return pending;
}

bool JobRunTest::submitRunningAndQueued(_MoleculeList** queued, pid_t* running) {
    _MoleculeList* first = savedList("Running", "SOPT AM1 SPIN_AND_WATCH=120");
    *queued = savedList("Queued", "SOPT EDF1 6-31G*");
    pid_t step = 0;
    return submit(first) && submit(*queued) && waitForRunningStep(running, &step) &&
           runUntil([] { return listRecord("Queued").status == "Pending"; }, 30);
}

// Whether the database holds any molecule record of the named list.
bool anyMoleculeRecordOf(const char* name) {
    MonitorDoc doc = {};
    bool any = false;
    if (GETBLK(&doc) == 0)
        for (MonitorRec* r = doc.head; r; r = r->next) any |= r->level == 1 && std::strstr(r->description, name);
    FreeMonitorRecs(&doc);
    return any;
}

// Peers that connect and say nothing, count of them kept open to a port
// the whole time (one that is dropped is replaced), as any local user can.
class SilentPeers {
  public:
    SilentPeers(int port, int count) : port_(port), count_(count), thread_([this] { run(); }) {}
    ~SilentPeers() {
        stop_ = true;
        thread_.join();
        for (int fd : fds_) close(fd);
    }
    int dropped() const { return dropped_; }

  private:
    void run() {
        while (!stop_) {
            for (size_t i = 0; i < fds_.size();) {
                char byte;
                if (recv(fds_[i], &byte, 1, MSG_DONTWAIT) == 0) {  // the server hung up
                    close(fds_[i]);
                    fds_.erase(fds_.begin() + long(i));
                    ++dropped_;
                } else {
                    ++i;
                }
            }
            while (int(fds_.size()) < count_) {
                std::string message;
                int fd = ConnectXactionSocket("silent", std::to_string(port_).c_str(), &message);
                if (fd <= 0) break;
                fds_.push_back(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    int port_, count_;
    std::atomic<bool> stop_{false};
    std::atomic<int> dropped_{0};
    std::vector<int> fds_;
    std::thread thread_;
};

}  // namespace

TEST_F(JobRunTest, ListRunsThroughMonitorAndComesBack) {
    // A level no engine here has: the engine step refuses it, whatever is installed.
    _MoleculeList* list = savedList("Waters", "SOPT EDF1 6-31G*");
    _Molecule* m = list->molecules[0];

    // The monitor window is open behind another window.
    OVSetMainBundlePath(OV_BUNDLE_DIR);
    ASSERT_EQ(ShowMonitor(), noErr);
    const Rect bounds = {40, 40, 240, 340};
    WindowRef front = nullptr;
    ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, kWindowStandardDocumentAttributes, &bounds, &front), noErr);
    ShowWindow(front);
    SelectWindow(front);
    ASSERT_EQ(FrontWindow(), front);

    int port = 0;
    ASSERT_EQ(EstablishMonitorConnectionFrom(kJobsShared.c_str(), &port), 0);
    EXPECT_GT(port, 0);
    ASSERT_EQ(ExecBGJobFrom(list, kJobsShared.c_str(), port), 0);
    EXPECT_EQ(FrontWindow(), IsMonitorVisible()) << "the monitor comes forward to show the job";
    DisposeDocumentWindow(IsMonitorVisible());
    DisposeWindow(front);
    // Marked submitted only now, with a started record.
    EXPECT_TRUE(m->doc->readOnly & kDocReadOnlyInUse);
    ASSERT_NE(gJobListHead, nullptr);
    EXPECT_EQ(lastAlert(), " List \"Waters\" has started.");

    ASSERT_TRUE(runUntil([] { return gJobListHead == nullptr; }, 60)) << SlurpFile(sandbox.privateFolder() / "ov_batcher.log");
    // The engine step ran no calculation and said why; the molecule came back.
    EXPECT_EQ(lastAlert(), "Job \"water\" terminated with \"EDF1/6-31G* is not available on this system\".");
    EXPECT_EQ(m->jobRetCode, 7);
    EXPECT_EQ(m->doc->readOnly, 0u);
    EXPECT_EQ(m->main->centreCount, 3);
    // The document holds the merged results and no reference to the working folder.
    std::string document = SlurpFile(memberPath());
    EXPECT_NE(document.find("ov_engine: EDF1/6-31G* with no engine"), std::string::npos);
    EXPECT_EQ(document.find("_Fld."), std::string::npos);
    // The working folder is gone and the monitor's records say how it went.
    for (const auto& entry : fs::directory_iterator(sandbox.privateFolder()))
        EXPECT_EQ(entry.path().filename().string().find("_Fld."), std::string::npos) << entry.path();
    std::string database;
    ASSERT_EQ(ReadMonitorDatabase(&database), 0);
    EXPECT_NE(database.find("JSTAT=\"Failed\""), std::string::npos) << database;
    EXPECT_EQ(database.find("In Progress"), std::string::npos) << database;
}

// The end of a job takes the list's file back without keeping it open: a
// handle left open (and locked) made the next save fail as "file already
// open for writing", so a saved list could not be submitted a second time.
TEST_F(JobRunTest, AListIsSavedAndRunAgainAfterItsJobEnded) {
    _MoleculeList* list = savedList("Again", "SOPT EDF1 6-31G*");
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        saveAndRun(list);
        EXPECT_EQ(lastAlert(), "Job \"water\" terminated with \"EDF1/6-31G* is not available on this system\".");
        EXPECT_EQ(list->document->stream, nullptr) << "the list's file stays closed between operations";
    }
}

// A job's results come back with the molecule read again from its
// document: no undo kept from before (an edit the person did not save)
// reaches past them, neither the molecule's nor its list's, so none brings
// back a structure the results do not describe.
TEST_F(JobRunTest, ResultsReadBackLeaveNoUndoThatWouldOrphanThem) {
    _MoleculeList* list = savedList("Kept", "SOPT EDF1 6-31G*");
    _Molecule* m = list->molecules[0];
    SetListUndoSheetCodec([](_MoleculeList*, OVString** text) { return SetOVString(text, "sheet"); },
                          [](_MoleculeList*, const char*) { return 0; });
    saveUndoList(list);
    ListChange(list, "Undo Add Molecule");
    saveUndoGeometry(m);
    insertAtom(m, nullptr, 6, kGeometryTetrahedral, 0, 3, 0, 0);
    m->editFlags |= kEditStructure;
    GeometryChange(m, "Undo Add Fragment");
    ASSERT_EQ(GetUndoMenuState()->target, kUndoStructure);

    ASSERT_TRUE(submit(list)) << logs();
    ASSERT_TRUE(runUntilJobsEnd(60)) << logs();
    EXPECT_EQ(m->main->centreCount, 3) << "the document's water came back";
    EXPECT_EQ(GetUndoMenuState()->target, kUndoNothing) << GetUndoMenuState()->title;
    EXPECT_STREQ(ListUndoTitle(list), "");
    EXPECT_EQ(UndoStructure(m), 0);
    EXPECT_EQ(m->main->centreCount, 3);
    SetListUndoSheetCodec(nullptr, nullptr);
}

// Submit saves a changed list first: that save, like any other, leaves no
// undo reaching back past it.
TEST_F(JobRunTest, TheSaveOfASubmissionLeavesNoUndo) {
    _MoleculeList* list = savedList("Submitted", "SOPT EDF1 6-31G*");
    _Molecule* m = list->molecules[0];
    saveUndoGeometry(m);
    insertAtom(m, nullptr, 6, kGeometryTetrahedral, 0, 3, 0, 0);
    m->editFlags |= kEditStructure;
    GeometryChange(m, "Undo Add Fragment");
    ASSERT_EQ(GetUndoMenuState()->target, kUndoStructure);
    ASSERT_TRUE(IsAnyListObjectDirty(list->document));
    OVClearAlerts();  // the question to save takes its default: Save
    SubmitList(list);
    EXPECT_FALSE(IsAnyListObjectDirty(list->document)) << "saved";
    EXPECT_EQ(GetUndoMenuState()->target, kUndoNothing) << GetUndoMenuState()->title;
    EXPECT_EQ(UndoStructure(m), 0);
    EXPECT_EQ(m->main->centreCount, 4) << "the saved structure stays";
}

// The mark a job puts on its documents comes off at its end, whatever
// became of them: a rename saved, a molecule a surface run left (as Search
// > Retrieve does) renamed and not saved (Don't Save let go of its file
// reference), a list saved under another name, a change not saved, a
// molecule whose file reference went while the job ran. One step past: the
// list saves whole and a second job starts and ends.
TEST_F(JobRunTest, EveryDocumentAJobMarkedIsWritableAtItsEnd) {
    const struct {
        const char* name;
        std::function<void(_MoleculeList*, _Molecule*)> before;
        DialogItemIndex answer;  // to the question to save the changes first
        std::function<void(_Molecule*)> whileRunning = nullptr;
    } cases[] = {
        {"Renamed", [](_MoleculeList* list, _Molecule* m) { MoleculeSetName(m, list, "Oxidane"); },
         kAlertStdAlertOKButton},
        {"Retrieved",
         [](_MoleculeList* list, _Molecule* m) {
             MoleculeSetName(m, list, "Oxidane");
             m->jobPid = -1;  // the negated pid a finished surface run leaves
         },
         kAlertStdAlertOtherButton},
        {"SavedAs",
         [this](_MoleculeList* list, _Molecule*) {
             package = (work / "Elsewhere.olst").string();
             ASSERT_EQ(SaveListPackage(list, package.c_str(), true), 0);
             FSRef ref;
             ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>((package + "/listoutput").c_str()), &ref,
                                     nullptr),
                       noErr);
             NewFSRefPtr(&ref, &list->document->file);
         },
         kAlertStdAlertOKButton},
        {"NotSaved", [](_MoleculeList*, _Molecule* m) { m->main->centres[1]->x += 0.1; },
         kAlertStdAlertOtherButton},
        {"FileLetGo", [](_MoleculeList*, _Molecule*) {}, kAlertStdAlertOKButton,
         [](_Molecule* m) {
             std::free(m->doc->file);
             m->doc->file = nullptr;
         }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        _MoleculeList* list = savedList(row.name, "SOPT EDF1 6-31G*");
        _Molecule* m = list->molecules[0];
        row.before(list, m);
        SetListDocDirtyAll(list->document);
        OVClearAlerts();
        OVScriptAlertAnswer(row.answer);
        ASSERT_EQ(SaveWithAutoPrompt(list->document, 'save', nullptr), noErr);
        ASSERT_TRUE(submit(list)) << logs();
        ASSERT_TRUE(m->doc->readOnly & kDocReadOnlyInUse);
        if (row.whileRunning) row.whileRunning(m);
        ASSERT_TRUE(runUntilJobsEnd(60)) << logs();

        EXPECT_EQ(m->doc->readOnly, 0u);
        EXPECT_EQ(list->document->readOnly, 0u);
        EXPECT_NE(m->doc->file, nullptr) << "the molecule has its document back";
        EXPECT_EQ(m->jobRetCode, 7) << "the job's results were read back";
        saveAndRun(list);
        EXPECT_EQ(m->doc->readOnly, 0u);
    }
}

// A monitor that cannot be found or started is said: the submission ended
// in silence, and the list never ran.
TEST_F(JobRunTest, AMonitorThatCannotBeStartedIsSaid) {
    int port = 1;
    EXPECT_EQ(EstablishMonitorConnectionFrom((sandbox.root() / "no-monitor-here").c_str(), &port), -43);
    EXPECT_EQ(port, 0);
    EXPECT_EQ(lastAlert(), "OrvantaModel was unable to make a connection to the Orvanta Job Monitor.");
}

// Levels no engine here has are refused by the engine's own words before
// any step runs (nothing computes something else in their place).
TEST_F(JobRunTest, UnavailableLevelsAreRefusedBeforeAnyStepRuns) {
    const struct {
        const char* keywords;
        const char* reason;
    } cases[] = {
        {"SOPT G3", "G3 is not available on this system"},
        {"SOPT EDF1 6-31G*", "EDF1/6-31G* is not available on this system"},
    };
    size_t refused = 0;
    for (const auto& c : cases) {
        _MoleculeList* list = savedList("Refused", c.keywords);
        _Molecule* m = list->molecules[0];
        ASSERT_TRUE(submit(list)) << c.keywords;
        ASSERT_TRUE(runUntilJobsEnd(60)) << logs();
        EXPECT_EQ(lastAlert(), std::string("Job \"water\" terminated with \"") + c.reason + "\".") << c.keywords;
        EXPECT_EQ(m->jobRetCode, 7) << c.keywords;
        EXPECT_EQ(stepsRun().size(), ++refused) << c.keywords;  // the refused steps' records
        EXPECT_NE(SlurpFile(memberPath()).find(c.reason), std::string::npos) << c.keywords;
    }
    const std::string batcherLog = SlurpFile(sandbox.privateFolder() / "ov_batcher.log");
    EXPECT_EQ(batcherLog.find("step Run"), std::string::npos) << "a step ran:\n" << batcherLog;
}

// A word no part of the system knows beside no method word was submitted
// with the default level, and the monitor recorded a step of that level
// (PM6 as RunAbinitio). The word is refused before submission: no job, no
// step.
TEST_F(JobRunTest, UnknownWordsAreRefusedBeforeSubmission) {
    const struct {
        const char* keywords;
        const char* reason;
    } cases[] = {
        {"SOPT PM6", "PM6 is not available on this system."},
        {"SOPT M06 6-31G*", "M06 is not available on this system."},
        {"OPT HF 3-21G PREOPT=MMFF PM7", "PM7 is not available on this system."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keywords);
        _MoleculeList* list = savedList("Refused", c.keywords);
        EXPECT_FALSE(submit(list));
        EXPECT_EQ(lastAlert(), c.reason);
        EXPECT_EQ(gJobListHead, nullptr);
        EXPECT_EQ(list->molecules[0]->doc->readOnly, 0u);
    }
    EXPECT_TRUE(stepsRun().empty());
}

// Methanol at AM1 with NMR=1 typed in Options, and the same six words at
// MMFF, were submitted: at AM1 the job ended "Successful completion" with
// nothing of them done, at MMFF it failed during the run (UVVIS, LOCALIZED
// and IRC as "MMFF is not available on this system"). Submission refuses
// them by the word as typed and its reason; so is a document that holds
// one on disk, which is what runs (it was submitted and refused by the
// run-list program).
TEST_F(JobRunTest, AWordNoStepHonoursIsRefusedBeforeSubmission) {
    const std::vector<FixtureAtom> methanol = {{6, 0.0, 0.0, 0.0},    {8, 1.43, 0.0, 0.0},   {1, -0.36, 1.03, 0.0},
                                               {1, -0.36, -0.51, 0.89}, {1, -0.36, -0.51, -0.89}, {1, 1.75, 0.0, 0.9}};
    const struct {
        const char* keywords;
        const char* reason;
    } cases[] = {
        {"SOPT AM1 NMR=1", "NMR=1 is not available on this system: neither psi4 nor MOPAC here computes NMR shieldings."},
        {"SOPT AM1 uvvis=1", "uvvis=1 is not available on this system: UVVIS is written without a value."},
        {"SOPT AM1 ADDSOLVENT=WATER",
         "ADDSOLVENT=WATER at AM1 is not available on this system: psi4 and MOPAC here have no solvent model."},
        {"OPT MMFF IRC=5", "IRC=5 is not available on this system: the engine steps here follow no reaction path."},
        {"OPT MMFF UVVIS=1",
         "UVVIS=1 at MMFF is not available on this system: UV-vis spectra come from CIS at Hartree-Fock and "
         "semi-empirical levels only."},
        {"OPT MMFF LOCALIZED=1",
         "LOCALIZED=1 is not available on this system: the engine steps here write canonical orbitals only."},
        {"OPT MMFF POLAR", "POLAR is not available on this system: no engine step here computes polarizabilities."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keywords);
        _MoleculeList* list = savedList("Refused", c.keywords, methanol, "methanol");
        EXPECT_FALSE(submit(list));
        EXPECT_EQ(lastAlert(), c.reason);
        EXPECT_EQ(gJobListHead, nullptr) << "no job was recorded";
        EXPECT_EQ(list->molecules[0]->doc->readOnly, 0u);
    }
    // The document on disk asks for NMR=1; the molecule in memory was mended.
    _MoleculeList* list = savedList("Stored", "SOPT AM1 NMR=1", methanol, "methanol");
    _Molecule* m = list->molecules[0];
    SetFixedText(m->calc.options, "");
    EXPECT_FALSE(submit(list));
    EXPECT_EQ(lastAlert(), cases[0].reason);
    EXPECT_EQ(gJobListHead, nullptr) << "no job was recorded";
    EXPECT_TRUE(stepsRun().empty()) << logs();
}

TEST_F(JobRunTest, NothingToDoIsNoNewTasks) {
    _MoleculeList* list = savedList("Empty", "SOPT AM1");
    int port = 0;
    ASSERT_EQ(EstablishMonitorConnectionFrom(kJobsShared.c_str(), &port), 0);
    // A list package without molecule documents has no task.
    fs::remove(memberPath());
    ASSERT_EQ(ExecBGJobFrom(list, kJobsShared.c_str(), port), 0);
    ASSERT_TRUE(runUntil([] { return gJobListHead == nullptr; }, 60));
    EXPECT_EQ(lastAlert(), "There were no new tasks to perform for job \"Empty\".");
}

TEST_F(JobRunTest, FailedStartLeavesDocumentsAsTheyWere) {
    _MoleculeList* list = savedList("Nowhere", "SOPT AM1");
    _Molecule* m = list->molecules[0];
    // No monitor answers at this port: the launcher fails and says so.
    EXPECT_NE(ExecBGJobFrom(list, kJobsShared.c_str(), 1), 0);
    EXPECT_EQ(gJobListHead, nullptr);
    EXPECT_EQ(m->doc->readOnly, 0u);
}

// A monitor that takes the list and does not answer may still run it: the
// list counts as submitted and its files stay with the job (a refusal, as
// in FailedStartLeavesDocumentsAsTheyWere, gives them back).
TEST_F(JobRunTest, UnansweredSubmissionKeepsTheFilesWithTheJob) {
    _MoleculeList* list = savedList("Unanswered", "SOPT AM1");
    _Molecule* m = list->molecules[0];
    int mute = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(mute, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(mute, 4), 0);  // never accepts, never answers
    ASSERT_EQ(getsockname(mute, reinterpret_cast<sockaddr*>(&address), &size), 0);
    EXPECT_EQ(ExecBGJobFrom(list, kJobsShared.c_str(), ntohs(address.sin_port)), 0);
    close(mute);
    ASSERT_NE(gJobListHead, nullptr);
    EXPECT_TRUE(m->doc->readOnly & kDocReadOnlyInUse);
    EXPECT_EQ(lastAlert(), " List \"Unanswered\" has started.");
}

TEST_F(JobRunTest, StepStoppedMidRunLeavesWholeDocument) {
    _MoleculeList* list = savedList("Spinning", "SOPT AM1 SPIN_AND_WATCH=120");
    _Molecule* m = list->molecules[0];
    int port = 0;
    ASSERT_EQ(EstablishMonitorConnectionFrom(kJobsShared.c_str(), &port), 0);
    ASSERT_EQ(ExecBGJobFrom(list, kJobsShared.c_str(), port), 0);

    // The monitor's records show the running step; stop it as the monitor window does.
    MonitorDoc doc = {};
    const MonitorRec* molecule = nullptr;
    ASSERT_TRUE(runUntil(
        [&] {
            FreeMonitorRecs(&doc);
            if (GETBLK(&doc) != 0) return false;
            molecule = nullptr;
            for (MonitorRec* r = doc.head; r; r = r->next)
                if (r->level == 1 && std::strcmp(r->status, "In Progress") == 0 && r->next && r->next->level == 2 &&
                    r->next->pid && std::strcmp(r->next->status, "In Progress") == 0)
                    molecule = r;
            return molecule != nullptr;
        },
        60));
    // While it runs, the molecule's output is the working folder's.
    ASSERT_TRUE(runUntil([&] { return !JobOutputPath(m, 'M').empty(); }, 10));
    EXPECT_NE(JobOutputPath(m, 'M').find("/water_Fld."), std::string::npos) << JobOutputPath(m, 'M');
    std::string reason;
    ASSERT_EQ(killMol(molecule, FindMonitorPid(), &reason), 0) << reason;
    FreeMonitorRecs(&doc);

    ASSERT_TRUE(runUntil([] { return gJobListHead == nullptr; }, 60));
    // The step died before writing its return code: the run-list program
    // names what ended it, under the code of a step ended by a signal.
    EXPECT_EQ(lastAlert(), "Job \"water\" terminated with \"ov_engine was killed by signal 9.\".")
        << SlurpFile(sandbox.privateFolder() / "ov_batcher.log") << SlurpFile(sandbox.privateFolder() / "OrvantaJobMonitor.log");
    EXPECT_EQ(m->jobRetCode, 125);
    EXPECT_EQ(JobOutputPath(m, 'M'), "");  // forgotten with the job
    EXPECT_EQ(m->main->centreCount, 3);
    // Read back as it was submitted, with the step's return code; never half-written.
    std::string after = SlurpFile(memberPath());
    EXPECT_NE(after.find(" 125 0"), std::string::npos);
    EXPECT_EQ(after.find("This should be rewritten"), std::string::npos);
    EXPECT_NE(after.find(" ov_engine was killed by signal 9.\n"), std::string::npos);  // the output says why too
    EXPECT_EQ(after.find("Quantum engine stand-in archive"), std::string::npos);
    EXPECT_EQ(after.find("_Fld."), std::string::npos);
    EXPECT_NE(after.find("SPIN_AND_WATCH"), std::string::npos);
}

TEST_F(JobRunTest, MechanicsStepMinimisesWithOvMechanics) {
    if (access((kJobsShared + "/ov_mechanics").c_str(), X_OK) != 0)
        GTEST_SKIP() << "ov_mechanics is not staged in this build";
    _MoleculeList* list = savedList("Mech", "OPT MMFF94");
    _Molecule* m = list->molecules[0];
    int port = 0;
    ASSERT_EQ(EstablishMonitorConnectionFrom(kJobsShared.c_str(), &port), 0);
    ASSERT_EQ(ExecBGJobFrom(list, kJobsShared.c_str(), port), 0);
    ASSERT_TRUE(runUntil([] { return gJobListHead == nullptr; }, 120)) << SlurpFile(sandbox.privateFolder() / "ov_batcher.log");
    EXPECT_EQ(lastAlert(), "Analysis for job \"Mech\" has completed.");
    EXPECT_EQ(m->jobRetCode, 0);
    EXPECT_EQ(m->main->centreCount, 3);
    EXPECT_NE(m->energies, nullptr);  // the minimised energy, read from the archive
    // The mechanics step is the job's property pass too: charges and dipole.
    const std::string properties = memberSection(kSectionPropArchive);
    for (const char* name : {"MM_CHARGE", "DIPOLE_VEC", "MM_ENERGY"})
        EXPECT_NE(properties.find(name), std::string::npos) << name << "\n" << properties;
}

// The graphics leg: a van der Waals surface requested with a mechanics job
// is made by the staged ov_graphics and comes back in the document.
TEST_F(JobRunTest, GraphicsStepBringsTheSurfaceBack) {
    if (access((kJobsShared + "/ov_mechanics").c_str(), X_OK) != 0 || access((kJobsShared + "/P4/ov_graphics").c_str(), X_OK) != 0)
        GTEST_SKIP() << "ov_mechanics or ov_graphics is not staged in this build";
    _MoleculeList* list = savedList("Surf", "OPT MMFF94");
    _Molecule* m = list->molecules[0];
    const char* infos[] = {"surface=VDW resolution=low"};
    ASSERT_NE(AddIsoEntity(m, "TYPE=VDW~ISOVAL=0.000~DMODE=3~REZ=low~DISP=0~SWAP=0~", infos, 1), nullptr);
    ASSERT_EQ(SaveListPackage(list, package.c_str(), false), 0);
    int port = 0;
    ASSERT_EQ(EstablishMonitorConnectionFrom(kJobsShared.c_str(), &port), 0);
    ASSERT_EQ(ExecBGJobFrom(list, kJobsShared.c_str(), port), 0);
    ASSERT_TRUE(runUntil([] { return gJobListHead == nullptr; }, 120)) << SlurpFile(sandbox.privateFolder() / "ov_batcher.log");
    EXPECT_EQ(lastAlert(), "Analysis for job \"Surf\" has completed.") << SlurpFile(sandbox.privateFolder() / "ov_batcher.log");
    const std::string after = SlurpFile(memberPath());
    const size_t at = after.find("BEGINISODATA");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(after.find("surface=VDW resolution=low completed~", at), std::string::npos) << after.substr(at, 400);
    // The molecule, read again at the job's end, holds the made surface
    // once, its data in the document.
    ASSERT_NE(m->surfaces, nullptr);
    int meshes = 0;
    for (const sur* s = m->surfaces->surfaces; s; s = s->next, ++meshes) {
        EXPECT_EQ(s->status, 3);
        EXPECT_GT(s->dataSize, 0);
    }
    EXPECT_EQ(meshes, 1);
    ASSERT_NE(m->isoEntities, nullptr);
    EXPECT_EQ(m->isoEntities->next, nullptr);
}

TEST_F(JobRunTest, StopListEndsItsRunningStep) {
    _MoleculeList* list = savedList("Stopped", "SOPT AM1 SPIN_AND_WATCH=120");
    _Molecule* m = list->molecules[0];
    int port = 0;
    ASSERT_EQ(EstablishMonitorConnectionFrom(kJobsShared.c_str(), &port), 0);
    ASSERT_EQ(ExecBGJobFrom(list, kJobsShared.c_str(), port), 0);
    MonitorDoc doc = {};
    const MonitorRec* listRecord = nullptr;
    ASSERT_TRUE(runUntil(
        [&] {
            FreeMonitorRecs(&doc);
            if (GETBLK(&doc) != 0 || !doc.head) return false;
            bool running = false;
            for (MonitorRec* r = doc.head; r; r = r->next)
                running |= r->level == 2 && r->pid && std::strcmp(r->status, "In Progress") == 0;
            listRecord = doc.head;
            return running;
        },
        60));
    // A step that shrugs off the first TERM is killed after it.
    std::string reason;
    ASSERT_EQ(killList(listRecord, FindMonitorPid(), &reason), 0) << reason;
    FreeMonitorRecs(&doc);
    ASSERT_TRUE(runUntil([] { return gJobListHead == nullptr; }, 60));
    EXPECT_EQ(m->jobRetCode, 125) << logs();
    std::string database;
    ASSERT_EQ(ReadMonitorDatabase(&database), 0);
    EXPECT_NE(database.find("JSTAT=\"Aborted\""), std::string::npos) << database;
}

// While a list's job runs, the job writes its package: a second Submit, a
// Save and a Save As of the list are refused with a note, and no save
// dialog may replace the package, for this document or another. (A second
// Submit asked to save, offered the list's own package in Save As and,
// with OK, saved over it and started a second job on it.) Once the job's
// end has been taken in, the list saves again.
TEST_F(JobRunTest, ASecondSubmitOrSaveWhileTheJobRunsIsRefused) {
    _MoleculeList* list = savedList("Running", "SOPT AM1 SPIN_AND_WATCH=120");
    _Molecule* m = list->molecules[0];
    ASSERT_TRUE(submit(list)) << logs();
    pid_t program = 0, step = 0;
    ASSERT_TRUE(waitForRunningStep(&program, &step)) << logs();
    const std::string member = SlurpFile(memberPath());
    m->editFlags |= kEditStructure;  // a change since the submission
    SetListDocDirtyAll(list->document);
    OVClearAlerts();
    OVScriptAlertAnswer(kAlertStdAlertOKButton);
    SubmitList(list);
    EXPECT_EQ(SaveListDocument(list->document), userCanceledErr);
    EXPECT_EQ(SaveListDocumentAs(list->document), userCanceledErr);
    std::vector<std::string> said;
    for (const OVAlertRecord& a : OVShownAlerts()) said.push_back(a.message);
    EXPECT_EQ(said, (std::vector<std::string>{"The job of \xE2\x80\x9CRunning\xE2\x80\x9D is still running.",
                                             "\xE2\x80\x9CRunning\xE2\x80\x9D can't be saved while its job is running.",
                                             "\xE2\x80\x9CRunning\xE2\x80\x9D can't be saved while its job is running."}));
    ASSERT_NE(gJobListHead, nullptr);
    EXPECT_EQ(gJobListHead->next, nullptr) << "one job";
    EXPECT_EQ(SlurpFile(memberPath()), member);
    // The package, a file in it, and a folder holding it: none is replaced.
    _DocInfo* other = nullptr;
    ASSERT_EQ(NewDocument(&other, 'Olst', nullptr), noErr);
    docs.push_back(other);
    for (const std::string& target : {package, memberPath(), work.string()}) {
        EXPECT_EQ(NavTargetCannotBeOverwritten(target.c_str(), other), 1) << target;
        EXPECT_EQ(NavTargetCannotBeOverwritten(target.c_str(), list->document), 1) << target;
    }

    ASSERT_EQ(kill(program, SIGTERM), 0);
    ASSERT_TRUE(runUntilJobsEnd(60)) << logs();
    EXPECT_FALSE(ListJobRuns(list->document));
    EXPECT_EQ(NavTargetCannotBeOverwritten(package.c_str(), list->document), 0) << "its own package again";
    OVClearAlerts();
    EXPECT_EQ(SaveListDocument(list->document), noErr) << lastAlert();
}

TEST_F(JobRunTest, JobEndedAppleEventReloadsTheMolecule) {
    _MoleculeList* list = savedList("Events", "SOPT AM1");
    _Molecule* m = list->molecules[0];
    insertAtom(m, nullptr, 1, kGeometryTetrahedral, 0, 2.0, 2.0, 0.0);  // not saved
    m->view->glx = &main;  // shown in the main view, which is never drawn here
    // Zoomed out by the person, short of what would fit the molecule.
    const float zoom = 0.5f;
    m->view->record->scale = zoom;
    ASSERT_EQ(m->main->centreCount, 4);
    ASSERT_EQ(InitOrvantaAppleEvents(), 0);
    auto send = [](const std::string& path, bool withResult) {
        AppleEvent event, reply;
        AEInitializeDescInline(&reply);
        EXPECT_EQ(AECreateAppleEvent('Orvt', 'BgTe', nullptr, kAutoGenerateReturnID, kAnyTransactionID, &event), noErr);
        AEPutParamPtr(&event, 'Jnam', typeChar, path.data(), Size(path.size()));
        const SInt32 result = 0;
        if (withResult) AEPutParamPtr(&event, 'Jres', typeSInt32, &result, Size(sizeof result));
        OSErr err = OVSendAppleEvent(&event, &reply);
        AEDisposeDesc(&event);
        return err;
    };
    EXPECT_EQ(send(memberPath(), false), errAEDescNotFound);
    EXPECT_EQ(send("/" + std::string(100, 'x'), true), paramErr);  // never cut to another path
    EXPECT_EQ(m->main->centreCount, 4);
    ASSERT_LE(memberPath().size(), 80u);
    EXPECT_EQ(send(memberPath(), true), noErr);
    EXPECT_EQ(m->main->centreCount, 3);  // read back from its document
    // The view the person had stays as it was: results are not zoomed in on.
    ASSERT_NE(m->view->record, nullptr);
    EXPECT_FLOAT_EQ(m->view->record->scale, zoom);
    AERemoveEventHandler('Orvt', 'BgTe', NewAEEventHandlerUPP(JobEndedAppleEventHandler), false);
    AERemoveEventHandler(kCoreEventClass, 'ansr', NewAEEventHandlerUPP(AnswerAppleEventHandler), false);
}

TEST_F(JobRunTest, EndOfAListNotOpenIsNamedAfterItsFolder) {
    struct Case {
        long status;
        const char* words;
    } cases[] = {
        {0, "Job \"Old List\" has completed."},
        {109, "There were no new tasks to perform for job \"Old List\"."},
        {3, "Job \"Old List\" terminated with errors."},
    };
    for (const Case& c : cases) {
        OVClearAlerts();
        BGListEnd({c.status, 0, 0x1234, "/nowhere/Old List.olst/listoutput"});
        EXPECT_EQ(lastAlert(), c.words) << c.status;
        EXPECT_EQ(gJobListHead, nullptr);  // shown once, then gone
    }
}

TEST_F(JobRunTest, SubmissionRefusalsSayWhy) {
    _MoleculeList* list = savedList("Refused", "SOPT AM1");
    // An unknown processor stops the submission before anything is saved.
    const std::string choice = SubmitOptionsGetDefault();
    SubmitOptionsSetChoice("unknown (x86)");
    SubmitList(list);
    ASSERT_FALSE(OVShownAlerts().empty());
    EXPECT_EQ(lastAlert().rfind("OrvantaModel can't determine which processor is in your Mac.", 0), 0u) << lastAlert();
    EXPECT_EQ(OVShownAlerts().back().explanation.rfind("Please report this message", 0), 0u);
    SubmitOptionsSetChoice(choice.c_str());

    // A new document without atoms (the Calculations dialog's Submit is
    // there for it) said "Error -1401 occurred during the submittal
    // request.": it has nothing to calculate, and nothing is saved.
    _DocInfo* emptyDoc = nullptr;
    ASSERT_EQ(NewDocument(&emptyDoc, 'Olst', nullptr), noErr);
    docs.push_back(emptyDoc);
    _MoleculeList* empty = nullptr;
    ASSERT_EQ(addMoleculeList(&empty, emptyDoc, pools), 0);
    ASSERT_NE(NewListMolecule(empty, pools, nullptr), nullptr);
    OVClearAlerts();
    SubmitList(empty);
    OVRunEventLoopIterations(3);
    EXPECT_EQ(lastAlert(), "There is nothing to calculate: the document holds no atoms.");
    EXPECT_EQ(OVShownAlerts().size(), 1u);
    EXPECT_EQ(emptyDoc->file, nullptr);
    EXPECT_EQ(gJobListHead, nullptr);

    // A molecule opened from another format, its save declined (Don't
    // Save): the run-list program was given the XYZ file as its list.
    _DocInfo* xyzDoc = nullptr;
    ASSERT_EQ(NewDocument(&xyzDoc, 'xyz ', nullptr), noErr);
    docs.push_back(xyzDoc);
    _MoleculeList* opened = nullptr;
    ASSERT_EQ(addMoleculeList(&opened, xyzDoc, pools), 0);
    MoleculeListCopyName(opened, "opened");
    _Molecule* water = NewListMolecule(opened, pools, nullptr);
    for (const FixtureAtom& a : FixtureWater()) insertAtom(water, nullptr, a.z, kGeometryTetrahedral, 0, a.x, a.y, a.w);
    water->docType = 'xyz ';
    const std::string xyz = (work / "water.xyz").string();
    std::ofstream(xyz) << "3\nwater\nO 0 0 0\nH 0.96 0 0\nH -0.24 0.93 0\n";
    FSRef ref;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(xyz.c_str()), &ref, nullptr), noErr);
    NewFSRefPtr(&ref, &xyzDoc->file);
    xyzDoc->write = nullptr;  // a foreign file is never written in place
    OVClearAlerts();
    OVScriptAlertAnswer(kAlertStdAlertOtherButton);  // Don't Save
    SubmitList(opened);
    OVRunEventLoopIterations(3);
    EXPECT_EQ(OVShownAlerts().size(), 1u) << lastAlert();
    EXPECT_EQ(gJobListHead, nullptr) << "nothing was submitted";

    // 'SubL' for a program folder without the run-list program: the error
    // is shown and the documents stay as they were.
    EventRef event = nullptr;
    ASSERT_EQ(CreateEvent(nullptr, 'Orvt', 'SubL', 0, kEventAttributeUserEvent, &event), noErr);
    ASSERT_EQ(SetEventParameter(event, 'Mlst', 'magn', sizeof list, &list), noErr);
    EXPECT_NE(HandleSubmitListEvent(event), 0);
    ReleaseEvent(event);
    EXPECT_EQ(lastAlert().rfind("Error ", 0), 0u) << lastAlert();
    EXPECT_NE(lastAlert().find("occurred during the submittal request."), std::string::npos);
    EXPECT_EQ(gJobListHead, nullptr);
    EXPECT_EQ(list->molecules[0]->doc->readOnly, 0u);
}

// A submission posted for a list that closes before the event is handled
// does nothing: the closed list is not read.
TEST_F(JobRunTest, ASubmissionOfAListClosedMeanwhileDoesNothing) {
    _MoleculeList* list = savedList("Closed", "SOPT AM1");
    EventRef event = nullptr;
    ASSERT_EQ(CreateEvent(nullptr, 'Orvt', 'SubL', 0, kEventAttributeUserEvent, &event), noErr);
    ASSERT_EQ(SetEventParameter(event, 'Mlst', 'magn', sizeof list, &list), noErr);
    _DocInfo* doc = docs.back();
    docs.pop_back();
    ASSERT_EQ(DisposeDocument(&doc), noErr);
    OVClearAlerts();
    EXPECT_EQ(HandleSubmitListEvent(event), 0);
    ReleaseEvent(event);
    EXPECT_TRUE(OVShownAlerts().empty()) << lastAlert();
    EXPECT_EQ(gJobListHead, nullptr);
}

// Reading a job's molecules back gives the focus back to the view that had
// it, and a focus change can close the job's own list. The job's end then
// reads nothing of the freed list: no words of its own, and the record is
// left for the caller to end.
namespace {
_MoleculeList* gListToClose = nullptr;
std::vector<_DocInfo*>* gOpenDocs = nullptr;
int (*gFocusBefore)(_MoleculeView*) = nullptr;
int focusThatClosesTheList(_MoleculeView* view) {
    const int status = gFocusBefore ? gFocusBefore(view) : 0;
    for (auto d = gOpenDocs->begin(); gListToClose && d != gOpenDocs->end(); ++d)
        if ((*d)->data == gListToClose) {
            _DocInfo* doc = *d;
            gOpenDocs->erase(d);
            gListToClose = nullptr;
            DisposeDocument(&doc);
            break;
        }
    return status;
}
}  // namespace

TEST_F(JobRunTest, JobEndReadsNothingOfAListItsReadBackClosed) {
    _MoleculeList* list = savedList("Closing", "SOPT AM1");
    _DocInfo* listDoc = docs.back();
    // As a started job leaves them: every document with the job.
    listDoc->readOnly |= kDocReadOnlyInUse;
    list->molecules[0]->doc->readOnly |= kDocReadOnlyInUse;
    JobRec* record = NewJobRec(-1, (package + "/listoutput").c_str(), "Closing", listDoc);
    ASSERT_NE(record, nullptr);

    OVIoHooks hooks = OVGetIoHooks();
    gFocusBefore = hooks.makeCurrent;
    hooks.makeCurrent = focusThatClosesTheList;
    const OVIoHooks before = OVSetIoHooks(hooks);
    gListToClose = list;
    gOpenDocs = &docs;
    std::string message, explanation;
    const int sound = ListCleanup(record, &message, &explanation);
    OVSetIoHooks(before);
    gOpenDocs = nullptr;

    EXPECT_EQ(gListToClose, nullptr) << "the list was not closed by the focus change";
    EXPECT_EQ(sound, 0);
    EXPECT_TRUE(message.empty()) << message;  // nothing read of the freed list
    EXPECT_EQ(gJobListHead, record);          // the caller ends the record
}

TEST_F(JobRunTest, MoleculeThatCannotBeOpenedFailsTheList) {
    _MoleculeList* list = savedList("Locked", "SOPT AM1");
    const std::string before = SlurpFile(memberPath());
    // Someone else holds the document: the run cannot write a result into
    // it, so the list's status says so.
    int holder = open(memberPath().c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    int port = 0;
    ASSERT_EQ(EstablishMonitorConnectionFrom(kJobsShared.c_str(), &port), 0);
    ASSERT_EQ(ExecBGJobFrom(list, kJobsShared.c_str(), port), 0);
    ASSERT_TRUE(runUntil([] { return gJobListHead == nullptr; }, 60));
    close(holder);
    EXPECT_EQ(lastAlert(), "List \"Locked\" failed with error code [1].");
    EXPECT_EQ(SlurpFile(memberPath()), before);
}

// Silent connections held open to the monitor and to the application the
// whole time a job runs hold up neither: the job starts (its documents go
// with it), runs and completes, and its end is known within two seconds.
TEST_F(JobRunTest, SilentConnectionsHoldUpNeitherTheMonitorNorTheApplication) {
    if (access((kJobsShared + "/ov_mechanics").c_str(), X_OK) != 0)
        GTEST_SKIP() << "ov_mechanics is not staged in this build";
    _MoleculeList* list = savedList("Pressed", "OPT MMFF94 SPIN_AND_WATCH=2");
    _Molecule* m = list->molecules[0];
    int port = 0;
    ASSERT_EQ(EstablishMonitorConnectionFrom(kJobsShared.c_str(), &port), 0);
    SilentPeers atMonitor(port, 3), atApplication(XactionServerPort(gServerSock), 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // all of them connected
    // Started, and its files stay with the job (not taken back on a
    // submission the monitor was too busy to answer).
    ASSERT_EQ(ExecBGJobFrom(list, kJobsShared.c_str(), port), 0) << logs();
    EXPECT_TRUE(m->doc->readOnly & kDocReadOnlyInUse);
    timeval learned = {};
    ASSERT_TRUE(runUntil(
        [&] {
            if (gJobListHead) return false;
            gettimeofday(&learned, nullptr);
            return true;
        },
        60))
        << logs();
    EXPECT_EQ(lastAlert(), "Analysis for job \"Pressed\" has completed.") << logs();
    EXPECT_EQ(m->jobRetCode, 0);
    // The list's end as the run-list program recorded it, against the moment
    // the application learned of it.
    MonitorDoc doc = {};
    ASSERT_EQ(GETBLK(&doc), 0);
    ASSERT_NE(doc.head, nullptr);
    const double end = doc.head->wallEnd[0] + doc.head->wallEnd[1] * 1e-6;
    FreeMonitorRecs(&doc);
    EXPECT_LT(learned.tv_sec + learned.tv_usec * 1e-6 - end, 2.0);
    EXPECT_GT(atMonitor.dropped() + atApplication.dropped(), 0) << "the silent peers were never hung up on";
}

// A run-list program killed outright takes its steps with it: nothing of
// the job keeps running, its working folder goes, and the job shows failed.
TEST_F(JobRunTest, KilledRunListProgramLeavesNoProcessAndFails) {
    _MoleculeList* list = savedList("Killed", "SOPT AM1 SPIN_AND_WATCH=120");
    ASSERT_TRUE(submit(list));
    pid_t batcher = 0, step = 0;
    ASSERT_TRUE(waitForRunningStep(&batcher, &step)) << logs();
    ASSERT_EQ(kill(batcher, SIGKILL), 0);
    ASSERT_TRUE(runUntilJobsEnd(30)) << logs();
    // The molecule records the failure, as for any failed job.
    EXPECT_EQ(lastAlert(), "Job \"water\" terminated with \"The run-list program ended (status 137) before the job "
                           "was done.\".") << logs();
    EXPECT_EQ(list->molecules[0]->jobRetCode, 137);
    EXPECT_TRUE(runUntil([&] { return ended(step) && !workingFolderLeft(); }, 15))
        << "step " << step << (ended(step) ? " ended" : " still runs") << "\n" << logs();
    EXPECT_EQ(list->molecules[0]->doc->readOnly, 0u) << logs();
}

// The application notices the monitor's end at once: its running job is
// shown failed within seconds, its documents are taken back, and the job's
// programs stop.
TEST_F(JobRunTest, KilledMonitorFailsTheRunningJobAtOnce) {
    _MoleculeList* list = savedList("Orphaned", "SOPT AM1 SPIN_AND_WATCH=120");
    ASSERT_TRUE(submit(list));
    pid_t batcher = 0, step = 0;
    ASSERT_TRUE(waitForRunningStep(&batcher, &step)) << logs();
    ASSERT_EQ(kill(FindMonitorPid(), SIGKILL), 0);
    const std::string failed = "List \"Orphaned\" failed: the Orvanta Job Monitor ended while it ran.";
    EXPECT_TRUE(runUntil([&] { return lastAlert() == failed; }, 5)) << lastAlert();
    // The documents come back writable once the list's program has let them go.
    ASSERT_TRUE(runUntilJobsEnd(30)) << logs();
    EXPECT_EQ(list->molecules[0]->doc->readOnly, 0u);
    EXPECT_EQ(OVShownAlerts().size(), 2u) << "the failure is shown once";
    EXPECT_TRUE(runUntil([&] { return ended(batcher) && ended(step) && !workingFolderLeft(); }, 15))
        << "the job's programs run on\n" << logs();
}

// With room for one list at a time, lists submitted meanwhile wait
// "Pending" and start in the order they came as the running one ends.
TEST_F(JobRunTest, ListsBeyondTheQuotaWaitAndStartInSubmissionOrder) {
    ListQuota quota(1);
    _MoleculeList* first = savedList("First", "SOPT AM1 SPIN_AND_WATCH=120");
    _MoleculeList* second = savedList("Second", "SOPT EDF1 6-31G*");
    _MoleculeList* third = savedList("Third", "SOPT EDF1 6-31G*");
    for (_MoleculeList* list : {first, second, third}) ASSERT_TRUE(submit(list)) << logs();
    pid_t list = 0, step = 0;
    ASSERT_TRUE(waitForRunningStep(&list, &step)) << logs();
    // While the first runs, the others wait and run nothing, however long.
    ASSERT_TRUE(runUntil(
        [] { return listRecord("Second").status == "Pending" && listRecord("Third").status == "Pending"; }, 30))
        << logs();
    for (int look = 0; look < 2; ++look) {
        for (const char* name : {"Second", "Third"}) {
            EXPECT_EQ(listRecord(name).status, "Pending") << name << "\n" << logs();
            EXPECT_FALSE(anyMoleculeRecordOf(name)) << name;
        }
        runUntil([] { return false; }, 1.5);
    }
    EXPECT_EQ(listRecord("First").status, "In Progress");
    // The first stopped, the second and then the third run.
    ASSERT_EQ(kill(list, SIGTERM), 0);
    ASSERT_TRUE(runUntilJobsEnd(90)) << logs();
    const ListRecord a = listRecord("First"), b = listRecord("Second"), c = listRecord("Third");
    ASSERT_TRUE(a.found && b.found && c.found) << logs();
    EXPECT_EQ(a.status, "Aborted");
    EXPECT_GE(b.start, a.end);
    EXPECT_GE(c.start, b.end);
    for (_MoleculeList* done : {second, third}) EXPECT_EQ(done->molecules[0]->jobRetCode, 7);
}

// A list stopped while it waits never runs: its records leave the monitor
// and its document comes back untouched.
TEST_F(JobRunTest, AQueuedListStoppedBeforeItsTurnLeavesTheMonitor) {
    ListQuota quota(1);
    _MoleculeList* first = savedList("Running", "SOPT AM1 SPIN_AND_WATCH=120");
    _MoleculeList* queued = savedList("Queued", "SOPT EDF1 6-31G*");
    const std::string queuedMember = memberPath(), before = SlurpFile(queuedMember);
    ASSERT_TRUE(submit(first)) << logs();
    ASSERT_TRUE(submit(queued)) << logs();
    pid_t list = 0, step = 0;
    ASSERT_TRUE(waitForRunningStep(&list, &step)) << logs();
    ListRecord waiting;
    ASSERT_TRUE(runUntil([&] { return (waiting = listRecord("Queued")).status == "Pending"; }, 30)) << logs();
    ASSERT_GT(waiting.pid, 0);
    ASSERT_EQ(kill(waiting.pid, SIGTERM), 0);
    _Molecule* m = queued->molecules[0];
    ASSERT_TRUE(runUntil([&] { return m->doc->readOnly == 0 && !listRecord("Queued").found; }, 30)) << logs();
    EXPECT_EQ(m->jobRetCode, 0);
    EXPECT_EQ(SlurpFile(queuedMember), before);
    EXPECT_EQ(listRecord("Running").status, "In Progress") << "the running list goes on";
    ASSERT_EQ(kill(list, SIGTERM), 0);
    ASSERT_TRUE(runUntilJobsEnd(60)) << logs();
}

// The monitor window's Start List lets a waiting list run at once, beside
// the running one, whatever the quota.
TEST_F(JobRunTest, StartListRunsAQueuedListBesideTheRunningOne) {
    ListQuota quota(1);
    _MoleculeList* queued = nullptr;
    pid_t list = 0;
    ASSERT_TRUE(submitRunningAndQueued(&queued, &list)) << logs();
    MonitorDoc doc = {};
    ASSERT_EQ(GETBLK(&doc), 0);
    const MonitorRec* pending = pendingListRecord(doc);
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(StartList(pending), 0);
    FreeMonitorRecs(&doc);
    _Molecule* m = queued->molecules[0];
    ASSERT_TRUE(runUntil([&] { return m->jobRetCode == 7 && m->doc->readOnly == 0; }, 60)) << logs();
    EXPECT_EQ(listRecord("Running").status, "In Progress") << "the running list goes on";
    ASSERT_EQ(kill(list, SIGTERM), 0);
    ASSERT_TRUE(runUntilJobsEnd(60)) << logs();
}

// A waiting list stopped just as the monitor lets it run never runs: its
// records go as those of any list stopped while it waited, and its
// document comes back untouched. Its "Pending" row stayed for good. (The
// list's program is held still while the monitor lets it run, and the
// list table is set back, as it was when the program last looked.)
TEST_F(JobRunTest, AListStoppedAsItIsLetRunLeavesTheMonitor) {
    ListQuota quota(1);
    _MoleculeList* first = savedList("Running", "SOPT AM1 SPIN_AND_WATCH=120");
    _MoleculeList* queued = savedList("Queued", "SOPT EDF1 6-31G*");
    const std::string queuedMember = memberPath(), before = SlurpFile(queuedMember);
    ASSERT_TRUE(submit(first)) << logs();
    ASSERT_TRUE(submit(queued)) << logs();
    pid_t list = 0, step = 0;
    ASSERT_TRUE(waitForRunningStep(&list, &step)) << logs();
    ListRecord waiting;
    ASSERT_TRUE(runUntil([&] { return (waiting = listRecord("Queued")).status == "Pending"; }, 30)) << logs();
    ASSERT_TRUE(stopOutsideTheListTable(waiting.pid));
    ASSERT_EQ(kill(list, SIGTERM), 0);  // the running list ends: the monitor lets the waiting one run
    const bool letRun = runUntil([&] { return ListPIDState(waiting.pid) == kListReleased; }, 30);
    const int setBack = SetListPIDTable(waiting.pid, kListPending);
    kill(waiting.pid, SIGCONT);
    ASSERT_TRUE(letRun) << logs();
    ASSERT_EQ(setBack, 0);
    ASSERT_EQ(kill(waiting.pid, SIGTERM), 0);
    _Molecule* m = queued->molecules[0];
    ASSERT_TRUE(runUntil([&] { return m->doc->readOnly == 0 && ended(waiting.pid); }, 30)) << logs();
    ASSERT_TRUE(runUntilJobsEnd(60)) << logs();
    EXPECT_FALSE(listRecord("Queued").found) << listRecord("Queued").status << "\n" << logs();
    EXPECT_EQ(m->jobRetCode, 0) << logs();
    EXPECT_EQ(SlurpFile(queuedMember), before);
}

// A waiting list let run by hand can run and end before the monitor looks
// at the list table again (here the monitor is held still meanwhile): it
// ran, so its records stay and tell how it ended; they were taken for
// those of a list stopped while it waited, and went.
TEST_F(JobRunTest, AListStartedByHandThatEndsUnseenKeepsItsRecords) {
    ListQuota quota(1);
    _MoleculeList* queued = nullptr;
    pid_t list = 0;
    ASSERT_TRUE(submitRunningAndQueued(&queued, &list)) << logs();
    MonitorDoc doc = {};
    ASSERT_EQ(GETBLK(&doc), 0);
    const MonitorRec* pending = pendingListRecord(doc);
    ASSERT_NE(pending, nullptr);
    const pid_t waiting = pending->pid;
    const int monitor = FindMonitorPid();
    ASSERT_GT(monitor, 0);
    ASSERT_EQ(kill(monitor, SIGSTOP), 0);
    const int started = StartList(pending);
    FreeMonitorRecs(&doc);
    const bool endedUnseen = started == 0 && runUntil([&] { return ended(waiting); }, 30);
    kill(monitor, SIGCONT);
    ASSERT_TRUE(endedUnseen) << logs();
    _Molecule* m = queued->molecules[0];
    ASSERT_TRUE(runUntil([&] { return m->jobRetCode == 7 && m->doc->readOnly == 0; }, 60)) << logs();
    const ListRecord ran = listRecord("Queued");
    EXPECT_TRUE(ran.found) << logs();
    EXPECT_EQ(ran.status, "Failed");
    EXPECT_TRUE(anyMoleculeRecordOf("Queued"));
    ASSERT_EQ(kill(list, SIGTERM), 0);
    ASSERT_TRUE(runUntilJobsEnd(60)) << logs();
}

// While its job runs a molecule is the job's: its results come back into
// the document at the end and would replace any change made meanwhile. So
// every way of changing it (a building mode, Undo, a new set-up, aligning
// the list) is refused with a word, never accepted and then dropped. (The
// Delete tool took an atom away and Edit offered its undo; the job's end
// brought the atom back in silence and the undo was gone.)
TEST_F(JobRunTest, AMoleculeWhoseJobRunsIsNotChangedAndSaysWhy) {
    _MoleculeList* list = savedList("Running", "SOPT AM1 SPIN_AND_WATCH=120");
    _Molecule* m = list->molecules[0];
    // An undo kept from before the job (a Submit saves first, and the save
    // forgets it; this job is started without one).
    saveUndoGeometry(m);
    m->main->centres[0]->flags ^= kCenterFrozen;
    GeometryChange(m, "Undo Delete Atom");
    ASSERT_EQ(GetUndoMenuState()->target, kUndoStructure);
    ASSERT_TRUE(submit(list)) << logs();
    pid_t program = 0, step = 0;
    ASSERT_TRUE(waitForRunningStep(&program, &step)) << logs();
    const std::string member = SlurpFile(memberPath());

    OVClearAlerts();
    EXPECT_TRUE(MoleculeJobRuns(m));
    EXPECT_TRUE(RefuseEditWhileJobRuns(m));
    const OSType mode = GetCurrentMode();
    ASSERT_NE(mode, OSType('Dele'));
    switchMainMode('Dele');
    EXPECT_EQ(GetCurrentMode(), mode) << "no mode that changes it is entered";
    EXPECT_EQ(DoUndo(), 0);
    CalcSetup setup = m->calc;
    const CalcApplyInput input = {"0", "1", false, false, false};
    EXPECT_EQ(CalcApplyToList(list, &setup, input, 0), -128) << "the dialog stays";
    HICommand align = {};
    align.commandID = 'aLst';
    DoShellCommand(align);
    const std::string refused = "\xE2\x80\x9CRunning\xE2\x80\x9D can't be changed while its job is running.";
    std::vector<std::string> said;
    for (const OVAlertRecord& a : OVShownAlerts()) said.push_back(a.message);
    EXPECT_EQ(said, std::vector<std::string>(5, refused));
    EXPECT_EQ(m->main->centreCount, 3);
    EXPECT_EQ(GetUndoMenuState()->target, kUndoStructure) << "the undo waits for the job's end";
    EXPECT_EQ(SlurpFile(memberPath()), member);

    ASSERT_EQ(kill(program, SIGTERM), 0);
    ASSERT_TRUE(runUntilJobsEnd(60)) << logs();
    OVClearAlerts();
    EXPECT_FALSE(MoleculeJobRuns(m));
    EXPECT_FALSE(RefuseEditWhileJobRuns(m));
    EXPECT_TRUE(OVShownAlerts().empty()) << lastAlert();
}

// The rule holds for every route to a change of a list whose job runs:
// each is refused with the same note before anything changes, and the
// sheet keeps what it showed. (New Molecule said so and then added
// "M1(Empty)"; Append Molecules, a renamed row and a new column were taken
// in silence; Freeze All, Constrain and a typed distance did nothing and
// said nothing.) What only shows the list (the sheet's formulas) goes on
// without a note.
TEST_F(JobRunTest, EveryChangeOfAListWhoseJobRunsIsRefusedWithTheSameNote) {
    _MoleculeList* list = savedList("Running", "SOPT AM1 SPIN_AND_WATCH=120");
    _Molecule* m = list->molecules[0];
    for (int i = 0; i < list->count; ++i) list->molecules[i]->view->glx = &main;
    OVSetMainBundlePath(OV_BUNDLE_DIR);
    ASSERT_EQ(ShowSpreadsheet(m->view), noErr);
    SpreadsheetRec* sheet = SpreadsheetOfList(list);
    ASSERT_TRUE(sheet && sheet->grid);
    SpreadsheetAddColumn(sheet, "Twice", "=2*2", 0);
    const int columns = sheet->grid->colCount;
    ASSERT_EQ(columns, 2) << "the names and the column added";
    ASSERT_TRUE(submit(list)) << logs();
    pid_t program = 0, step = 0;
    ASSERT_TRUE(waitForRunningStep(&program, &step)) << logs();
    const std::string member = SlurpFile(memberPath());
    const std::string refused = "\xE2\x80\x9CRunning\xE2\x80\x9D can't be changed while its job is running.";
    auto frozen = [&] {
        int n = 0;
        for (int32_t i = 0; i < m->main->centreCount; ++i) n += (m->main->centres[i]->flags & kCenterFrozen) != 0;
        return n;
    };
    const int frozenBefore = frozen();
    auto command = [](OSType code) {
        HICommand c = {};
        c.commandID = code;
        return [c] { DoShellCommand(c); };
    };
    const struct {
        const char* route;
        std::function<void()> act;
    } routes[] = {
        {"File > New Molecule", command('Nmol')},
        {"File > Append Molecules", command('Amol')},
        {"Geometry > Freeze All", command('Frz ')},
        {"Geometry > Thaw All", command('Thaw')},
        {"Geometry > Constrain", command('!Con')},
        {"Geometry > Remove Constraint", command('Con ')},
        {"the typed distance", [] { ProcessNumericTextData(nullptr, "1.5", 2); }},
        {"a row renamed in the sheet",
         [&] {
             EXPECT_EQ(SpreadsheetNewAlterCell(list, sheet->grid, LWCell(1, 0), SheetCell(sheet->grid, LWCell(1, 0)),
                                               "renamed"),
                       0);
         }},
        {"a column retitled in the sheet",
         [&] {
             EXPECT_EQ(SpreadsheetNewAlterCell(list, sheet->grid, LWCell(0, 1), SheetCell(sheet->grid, LWCell(0, 1)),
                                               "Thrice=3*3"),
                       0);
             EXPECT_STREQ(SheetCell(sheet->grid, LWCell(0, 1))->name, "Twice");
         }},
        {"a column's title cleared, which deletes it",
         [&] {
             EXPECT_EQ(
                 SpreadsheetNewAlterCell(list, sheet->grid, LWCell(0, 1), SheetCell(sheet->grid, LWCell(0, 1)), ""),
                 0);
         }},
        {"columns pasted into the sheet", [&] { SpreadsheetPaste(sheet->document); }},
    };
    for (const auto& r : routes) {
        SCOPED_TRACE(r.route);
        OVClearAlerts();
        OVClearNavDialogs();
        r.act();
        std::vector<std::string> said;
        for (const OVAlertRecord& a : OVShownAlerts()) said.push_back(a.message);
        EXPECT_EQ(said, std::vector<std::string>{refused});
        EXPECT_TRUE(OVShownNavDialogs().empty()) << "no dialog opened";
        EXPECT_EQ(list->count, 1);
        EXPECT_STREQ(m->name, "water");
        EXPECT_EQ(sheet->grid->colCount, columns);
        EXPECT_EQ(frozen(), frozenBefore);
        EXPECT_EQ(GetCurrentMoleculeView(), m->view);
    }
    // Showing the formulas changes nothing the job holds: no note.
    OVClearAlerts();
    SpreadsheetToggleDisplayMode(sheet);
    EXPECT_TRUE(OVShownAlerts().empty()) << lastAlert();
    EXPECT_EQ(SlurpFile(memberPath()), member);

    ASSERT_EQ(kill(program, SIGTERM), 0);
    ASSERT_TRUE(runUntilJobsEnd(60)) << logs();
}

// A list closed while its job runs: its job goes on and ends unseen, and
// the list opened again afterwards is read from what the job wrote. (The
// reopened molecule, made at the closed one's address, took over its
// output path into the job's removed folder: the Output window said there
// was none.)
TEST_F(JobRunTest, AListClosedDuringItsJobOpensAgainOnWhatTheJobWrote) {
    _MoleculeList* list = savedList("Closed", "SOPT AM1 SPIN_AND_WATCH=120");
    _Molecule* m = list->molecules[0];
    ASSERT_TRUE(submit(list)) << logs();
    ASSERT_TRUE(runUntil([&] { return !JobOutputPath(m, 'M').empty(); }, 60)) << logs();
    const std::string folder = fs::path(JobOutputPath(m, 'M')).parent_path().string();
    _DocInfo* closed = docs.back();
    docs.pop_back();
    ASSERT_EQ(DisposeDocument(&closed), noErr);
    EXPECT_EQ(JobOutputPath(m, 'M'), "") << "nothing kept of the closed molecule";

    // The step goes on to its engine (the file it waits for) and the job ends.
    std::ofstream(folder + "/spin") << "0 0\n";
    OVClearAlerts();
    ASSERT_TRUE(runUntilJobsEnd(120)) << logs();
    EXPECT_EQ(lastAlert(), "Job \"Closed\" has completed.") << "the words of a list not open";

    FSRef ref;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(package.c_str()), &ref, nullptr), noErr);
    _DocInfo* again = nullptr;
    ASSERT_EQ(OpenDocument(&again, &ref), noErr);
    docs.push_back(again);
    _MoleculeList* reopened = ListOfDocument(again);
    ASSERT_NE(reopened, nullptr);
    _Molecule* molecule = reopened->molecules[0];
    EXPECT_EQ(JobOutputPath(molecule, 'M'), "") << "no path of the job that ended";
    EXPECT_FALSE(ListJobRuns(again));
    EXPECT_EQ(molecule->doc->readOnly, 0u);
    const std::string output = memberSection(kSectionOutput);
    EXPECT_NE(output.find("JOB ENDED NORMALLY"), std::string::npos) << output.substr(0, 300);
    EXPECT_EQ(output.find("_Fld."), std::string::npos);
}

// A job's end takes its documents back whatever the view shows. (A list
// saved for its job dropped the empty new molecule shown: with no molecule
// current, the end read nothing back, the documents stayed "in use", and
// every later save of the list left its molecule out in silence, so the
// next Submit neither saved nor started.)
TEST_F(JobRunTest, AJobsEndIsTakenInWhateverTheViewShows) {
    const struct {
        const char* name;
        bool emptyMemberShown;  // else no molecule is current at all
    } rows[] = {{"Shown", true}, {"Unseen", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        _MoleculeList* list = savedList(row.name, "SOPT AM1");
        _Molecule* m = list->molecules[0];
        if (row.emptyMemberShown) {
            _Molecule* empty = NewListMolecule(list, pools, nullptr);
            setCurrentMoleculeView(empty->view);
            SetListDocDirtyAll(list->document);
            ASSERT_EQ(SaveListDocument(list->document), noErr) << lastAlert();
            ASSERT_EQ(list->count, 1) << "the empty molecule is not saved";
            EXPECT_EQ(GetCurrentMoleculeView(), m->view) << "the list's molecule is shown in its place";
        } else {
            main.current = nullptr;
        }
        OVClearAlerts();
        ASSERT_TRUE(submit(list)) << logs();
        ASSERT_TRUE(runUntilJobsEnd(60)) << logs();
        EXPECT_EQ(lastAlert(), "Analysis for job \"" + std::string(row.name) + "\" has completed.");
        EXPECT_EQ(m->doc->readOnly, 0u);
        EXPECT_EQ(list->document->readOnly, 0u);
        EXPECT_NE(m->energies, nullptr) << "the results were read back";

        // Changed and saved again: the molecule is written.
        m->editFlags |= kEditStructure;
        SetListDocDirtyAll(list->document);
        const std::string before = SlurpFile(memberPath());
        OVClearAlerts();
        EXPECT_EQ(SaveListDocument(list->document), noErr) << lastAlert();
        EXPECT_FALSE(IsAnyListObjectDirty(list->document));
        EXPECT_NE(SlurpFile(memberPath()), before);
    }
}

// A save that cannot write a changed molecule (read-only, or in use
// elsewhere) says so and keeps the list's changes; the close or quit it
// belongs to stops. (It left the molecule out and answered nothing.)
TEST_F(JobRunTest, ASaveThatLeavesAChangedMoleculeUnwrittenSaysWhich) {
    _MoleculeList* list = savedList("Held", "SOPT AM1");
    _Molecule* m = list->molecules[0];
    const std::string before = SlurpFile(memberPath());
    m->doc->readOnly |= kDocReadOnlyInUse;
    SetListDocDirtyAll(list->document);
    OVClearAlerts();
    EXPECT_EQ(SaveListDocument(list->document), -61);
    ASSERT_EQ(OVShownAlerts().size(), 1u);
    EXPECT_EQ(OVShownAlerts()[0].message, "\xE2\x80\x9Cwater\xE2\x80\x9D couldn't be saved whole.");
    EXPECT_NE(OVShownAlerts()[0].explanation.find("\xE2\x80\x9Cwater\xE2\x80\x9D is in use elsewhere"),
              std::string::npos)
        << OVShownAlerts()[0].explanation;
    EXPECT_TRUE(IsAnyListObjectDirty(list->document)) << "the changes are kept";
    EXPECT_EQ(SlurpFile(memberPath()), before);
    OVClearAlerts();  // the question to save takes its default: Save
    EXPECT_EQ(SaveWithAutoPrompt(list->document, 'clos', nullptr), userCanceledErr) << "the close stops";
    m->doc->readOnly = 0;
}
