// End to end through the staged programs: a list package submitted to the
// run-list program, run by the job monitor (both started here, over
// loopback), its engine step run and reported, the results read back into
// the open list; and a step stopped mid-run from the monitor's records.
#include "CLMacGUI/jobs/JobRun.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/documents/CmdList.h"
#include "CLMacGUI/documents/ListPackage.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/jobs/MonitorLink.h"
#include "CLMacGUI/jobs/MonitorRecords.h"
#include "CLMacGUI/jobs/Submit.h"
#include "CLMacGUI/jobs/Xaction.h"
#include "CLMacGUI/jobs/tests/support/JobsSandbox.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/model/tests/support/PreferencesSandbox.h"
#include "CLMacGUI/surfaces/Surfaces.h"
#include "platform/carbon/appleevents/AppleEvents.h"
#include "platform/carbon/dialogs/Alerts.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/files/Files.h"

namespace fs = std::filesystem;

namespace {

const std::string kShared = std::string(OV_BUNDLE_DIR) + "/SharedSupport";

std::string slurp(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class JobRunTest : public testing::Test {
  protected:
    void SetUp() override {
        RegisterListDocumentTypes();
        pools = initMolEntityPools();
        main.pools = pools;
        main.isMain = 1;
        gGLXArray[0] = &main;
        OVClearAlerts();
        ASSERT_EQ(RawMakeTCPServerSocketForCarbonApp(0, &gServerSock), 0);
        SetXactionHandlers({nullptr, UnlockMoleculeXaction, BGListEnd, OpenListXaction, SetOutputPath});
        fs::create_directories(work);
    }
    void TearDown() override {
        // The monitor this test started (it serves only the sandbox's folder).
        if (int pid = FindMonitorPid()) {
            kill(pid, SIGTERM);
            std::string proc = "/proc/" + std::to_string(pid);
            for (int i = 0; i < 300 && access(proc.c_str(), F_OK) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ReleaseCarbonAppTCPSocket(&gServerSock);
        deleteJobRec(nullptr);
        for (_DocInfo* d : docs) DisposeDocument(&d);
        gGLXArray[0] = nullptr;
        freeMolEntityPools(pools);
        OVEventLoopReset();
    }

    // A list of one water molecule with the keywords, saved as a package.
    _MoleculeList* savedList(const char* name, const char* keywords) {
        _DocInfo* doc = nullptr;
        EXPECT_EQ(NewDocument(&doc, 'Olst', nullptr), noErr);
        docs.push_back(doc);
        _MoleculeList* list = nullptr;
        EXPECT_EQ(addMoleculeList(&list, doc, pools), 0);
        MoleculeListCopyName(list, name);
        _Molecule* m = NewListMolecule(list, pools, nullptr);
        EXPECT_EQ(MoleculeSetName(m, list, "water"), 0);
        insertAtom(m, nullptr, 8, kGeometryTetrahedral, 0, 0.0, 0.0, 0.0);
        insertAtom(m, nullptr, 1, kGeometryTetrahedral, 0, 0.96, 0.0, 0.0);
        insertAtom(m, nullptr, 1, kGeometryTetrahedral, 0, -0.24, 0.93, 0.0);
        TakeKeywordsLine(m, keywords);
        package = (work / (std::string(name) + ".olst")).string();
        EXPECT_EQ(SaveListPackage(list, package.c_str(), false), 0);
        FSRef ref;
        EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>((package + "/listoutput").c_str()), &ref, nullptr),
                  noErr);
        NewFSRefPtr(&ref, &doc->file);
        setCurrentMoleculeView(m->view);
        return list;
    }
    std::string memberPath() const { return package + "/water.omol"; }

    bool runUntil(const std::function<bool()>& done, int seconds) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            OVRunEventLoopIterations(5);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    std::string lastAlert() {
        std::vector<OVAlertRecord> alerts = OVShownAlerts();
        return alerts.empty() ? "" : alerts.back().message;
    }

    JobsSandbox sandbox{"ov-jobrun"};
    fs::path work = sandbox.root() / "lists";
    _glx main{};
    MolEntityPools* pools = nullptr;
    std::vector<_DocInfo*> docs;
    std::string package;
};

}  // namespace

TEST_F(JobRunTest, ListRunsThroughMonitorAndComesBack) {
    // A level no engine here has: the engine step refuses it, whatever is installed.
    _MoleculeList* list = savedList("Waters", "SOPT EDF1 6-31G*");
    _Molecule* m = list->molecules[0];

    int port = 0;
    ASSERT_EQ(EstablishMonitorConnectionFrom(kShared.c_str(), &port), 0);
    EXPECT_GT(port, 0);
    ASSERT_EQ(ExecBGJobFrom(list, kShared.c_str(), port), 0);
    // Marked submitted only now, with a started record.
    EXPECT_TRUE(m->doc->readOnly & kDocReadOnlyInUse);
    ASSERT_NE(gJobListHead, nullptr);
    EXPECT_EQ(lastAlert(), " List \"Waters\" has started.");

    ASSERT_TRUE(runUntil([] { return gJobListHead == nullptr; }, 60)) << slurp(sandbox.privateFolder() / "ov_batcher.log");
    // The engine step ran no calculation and said why; the molecule came back.
    EXPECT_EQ(lastAlert(), "Job \"water\" terminated with \"EDF1/6-31G* is not available on this system\".");
    EXPECT_EQ(m->jobRetCode, 7);
    EXPECT_EQ(m->doc->readOnly, 0u);
    EXPECT_EQ(m->main->centreCount, 3);
    // The document holds the merged results and no reference to the working folder.
    std::string document = slurp(memberPath());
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

TEST_F(JobRunTest, NothingToDoIsNoNewTasks) {
    _MoleculeList* list = savedList("Empty", "SOPT AM1");
    int port = 0;
    ASSERT_EQ(EstablishMonitorConnectionFrom(kShared.c_str(), &port), 0);
    // A list package without molecule documents has no task.
    fs::remove(memberPath());
    ASSERT_EQ(ExecBGJobFrom(list, kShared.c_str(), port), 0);
    ASSERT_TRUE(runUntil([] { return gJobListHead == nullptr; }, 60));
    EXPECT_EQ(lastAlert(), "There were no new tasks to perform for job \"Empty\".");
}

TEST_F(JobRunTest, FailedStartLeavesDocumentsAsTheyWere) {
    _MoleculeList* list = savedList("Nowhere", "SOPT AM1");
    _Molecule* m = list->molecules[0];
    // No monitor answers at this port: the launcher fails and says so.
    EXPECT_NE(ExecBGJobFrom(list, kShared.c_str(), 1), 0);
    EXPECT_EQ(gJobListHead, nullptr);
    EXPECT_EQ(m->doc->readOnly, 0u);
}

TEST_F(JobRunTest, StepStoppedMidRunLeavesWholeDocument) {
    _MoleculeList* list = savedList("Spinning", "SOPT AM1 SPIN_AND_WATCH=120");
    _Molecule* m = list->molecules[0];
    int port = 0;
    ASSERT_EQ(EstablishMonitorConnectionFrom(kShared.c_str(), &port), 0);
    ASSERT_EQ(ExecBGJobFrom(list, kShared.c_str(), port), 0);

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
    // The step's provisional return code, as the engine left it when it died.
    EXPECT_EQ(lastAlert(), "Job \"water\" terminated with \" Job terminated via a system signal, see output.\".")
        << slurp(sandbox.privateFolder() / "ov_batcher.log") << slurp(sandbox.privateFolder() / "OrvantaJobMonitor.log");
    EXPECT_EQ(m->jobRetCode, 125);
    EXPECT_EQ(JobOutputPath(m, 'M'), "");  // forgotten with the job
    EXPECT_EQ(m->main->centreCount, 3);
    // Read back as it was submitted, with the step's return code; never half-written.
    std::string after = slurp(memberPath());
    EXPECT_NE(after.find(" 125 0"), std::string::npos);
    EXPECT_EQ(after.find("Quantum engine stand-in archive"), std::string::npos);
    EXPECT_EQ(after.find("_Fld."), std::string::npos);
    EXPECT_NE(after.find("SPIN_AND_WATCH"), std::string::npos);
}

TEST_F(JobRunTest, MechanicsStepMinimisesWithOvMechanics) {
    if (access((kShared + "/ov_mechanics").c_str(), X_OK) != 0)
        GTEST_SKIP() << "ov_mechanics is not staged in this build";
    _MoleculeList* list = savedList("Mech", "OPT MMFF94");
    _Molecule* m = list->molecules[0];
    int port = 0;
    ASSERT_EQ(EstablishMonitorConnectionFrom(kShared.c_str(), &port), 0);
    ASSERT_EQ(ExecBGJobFrom(list, kShared.c_str(), port), 0);
    ASSERT_TRUE(runUntil([] { return gJobListHead == nullptr; }, 120)) << slurp(sandbox.privateFolder() / "ov_batcher.log");
    EXPECT_EQ(lastAlert(), "Analysis for job \"Mech\" has completed.");
    EXPECT_EQ(m->jobRetCode, 0);
    EXPECT_EQ(m->main->centreCount, 3);
    EXPECT_NE(m->energies, nullptr);  // the minimised energy, read from the archive
}

// The graphics leg: a van der Waals surface requested with a mechanics job
// is made by the staged ov_graphics and comes back in the document.
TEST_F(JobRunTest, GraphicsStepBringsTheSurfaceBack) {
    if (access((kShared + "/ov_mechanics").c_str(), X_OK) != 0 || access((kShared + "/P4/ov_graphics").c_str(), X_OK) != 0)
        GTEST_SKIP() << "ov_mechanics or ov_graphics is not staged in this build";
    _MoleculeList* list = savedList("Surf", "OPT MMFF94");
    _Molecule* m = list->molecules[0];
    const char* infos[] = {"surface=VDW resolution=low"};
    ASSERT_NE(AddIsoEntity(m, "TYPE=VDW~ISOVAL=0.000~DMODE=3~REZ=low~DISP=0~SWAP=0~", infos, 1), nullptr);
    ASSERT_EQ(SaveListPackage(list, package.c_str(), false), 0);
    int port = 0;
    ASSERT_EQ(EstablishMonitorConnectionFrom(kShared.c_str(), &port), 0);
    ASSERT_EQ(ExecBGJobFrom(list, kShared.c_str(), port), 0);
    ASSERT_TRUE(runUntil([] { return gJobListHead == nullptr; }, 120)) << slurp(sandbox.privateFolder() / "ov_batcher.log");
    EXPECT_EQ(lastAlert(), "Analysis for job \"Surf\" has completed.") << slurp(sandbox.privateFolder() / "ov_batcher.log");
    const std::string after = slurp(memberPath());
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
    ASSERT_EQ(EstablishMonitorConnectionFrom(kShared.c_str(), &port), 0);
    ASSERT_EQ(ExecBGJobFrom(list, kShared.c_str(), port), 0);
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
    EXPECT_EQ(m->jobRetCode, 125);
    std::string database;
    ASSERT_EQ(ReadMonitorDatabase(&database), 0);
    EXPECT_NE(database.find("JSTAT=\"Aborted\""), std::string::npos) << database;
}

TEST_F(JobRunTest, JobEndedAppleEventReloadsTheMolecule) {
    _MoleculeList* list = savedList("Events", "SOPT AM1");
    _Molecule* m = list->molecules[0];
    insertAtom(m, nullptr, 1, kGeometryTetrahedral, 0, 2.0, 2.0, 0.0);  // not saved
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

TEST_F(JobRunTest, MoleculeThatCannotBeOpenedFailsTheList) {
    _MoleculeList* list = savedList("Locked", "SOPT AM1");
    const std::string before = slurp(memberPath());
    // Someone else holds the document: the run cannot write a result into
    // it, so the list's status says so.
    int holder = open(memberPath().c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    int port = 0;
    ASSERT_EQ(EstablishMonitorConnectionFrom(kShared.c_str(), &port), 0);
    ASSERT_EQ(ExecBGJobFrom(list, kShared.c_str(), port), 0);
    ASSERT_TRUE(runUntil([] { return gJobListHead == nullptr; }, 60));
    close(holder);
    EXPECT_EQ(lastAlert(), "List \"Locked\" failed with error code [1].");
    EXPECT_EQ(slurp(memberPath()), before);
}
