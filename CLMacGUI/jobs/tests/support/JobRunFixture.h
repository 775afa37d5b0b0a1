// A list job run end to end through the staged programs: a molecule list
// saved as a package, submitted to the run-list program and run by the job
// monitor (both started by the test, over loopback), its results read back
// into the open list. The monitor the test started is ended at tear-down.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/documents/CmdList.h"
#include "CLMacGUI/documents/ListPackage.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/documents/SectionFile.h"
#include "CLMacGUI/jobs/JobRun.h"
#include "CLMacGUI/jobs/MonitorLink.h"
#include "CLMacGUI/jobs/Submit.h"
#include "CLMacGUI/jobs/Xaction.h"
#include "CLMacGUI/jobs/tests/support/JobsSandbox.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/shell/Documents.h"
#include "platform/carbon/dialogs/Alerts.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/files/Files.h"
#include "platform/presenter/sdl/tests/support/ProgramClock.h"

inline const std::string kJobsShared = std::string(OV_BUNDLE_DIR) + "/SharedSupport";

inline std::string SlurpFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One atom of a test molecule: atomic number and position (angstrom); the
// molecule gets single bonds between atoms at bonding distance.
struct FixtureAtom {
    int z;
    double x, y, w;
};

inline const std::vector<FixtureAtom>& FixtureWater() {
    static const std::vector<FixtureAtom> atoms = {{8, 0.0, 0.0, 0.0}, {1, 0.96, 0.0, 0.0}, {1, -0.24, 0.93, 0.0}};
    return atoms;
}

// The input section of water: the keyword lines (LF between them) with
// every line ended by `end`, the molecule and an empty property block, then
// `afterBlock`.
inline std::string WaterInputSection(std::string keywordLines, const std::string& end,
                                     const std::string& afterBlock = "") {
    for (size_t at = 0; (at = keywordLines.find('\n', at)) != std::string::npos; at += end.size())
        keywordLines.replace(at, 1, end);
    std::string body = keywordLines;
    for (const char* line : {"water", "0 1", "8 0 0 0", "1 0.96 0 0", "1 -0.24 0.93 0", "ENDCART", "BEGINPROPIN",
                             "ENDPROPIN"})
        body += end + line;
    return body + end + afterBlock + (afterBlock.empty() ? "" : end);
}

// The input section of water with the keyword line, the charge line and
// the lines of its property block as written (its marker lines included),
// each line ended by `end`.
inline std::string WaterSectionWithBlock(const std::string& keywords, const std::string& chargeLine,
                                         const std::vector<std::string>& block, const std::string& end) {
    std::vector<std::string> lines = {keywords, "water", chargeLine, "8 0 0 0", "1 0.96 0 0", "1 -0.24 0.93 0",
                                      "ENDCART"};
    lines.insert(lines.end(), block.begin(), block.end());
    std::string text;
    for (const std::string& line : lines) text += line + end;
    return text;
}

// A molecule document holding only its input section and, where propin is
// given, a PROPIN section of its own (its whole text, marker lines
// included), as a file written elsewhere may hold them.
inline void WriteInputSection(const std::string& path, const std::string& body, const std::string* propin = nullptr) {
    const std::string section = "BEGININPUT\n" + body + "ENDINPUT\n";
    HeaderSectionRec table[kSectionCount];
    initKeywordArrayPOSIX(table);
    table[kSectionInput].offset = kHeaderRecordSize;
    table[kSectionInput].length = int32_t(section.size());
    if (propin) {
        table[kSectionPropInput].offset = int32_t(kHeaderRecordSize + section.size());
        table[kSectionPropInput].length = int32_t(propin->size());
    }
    char header[kHeaderRecordSize + 1];
    ASSERT_EQ(WriteHeaderRecToBuf(header, table), 0);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        << std::string(header, kHeaderRecordSize) << section << (propin ? *propin : "");
}

class JobRunFixture : public testing::Test {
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
        std::filesystem::create_directories(work);
        FEXactionLog(nullptr);  // the application's side of the story, for failure messages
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
        CloseXactionLog();
        deleteJobRec(nullptr);
        for (_DocInfo* d : docs) DisposeDocument(&d);
        gGLXArray[0] = nullptr;
        freeMolEntityPools(pools);
        OVEventLoopReset();
    }

    // A list of one molecule with the keywords, saved as a package.
    _MoleculeList* savedList(const char* name, const char* keywords,
                             const std::vector<FixtureAtom>& atoms = FixtureWater(), const char* molecule = "water") {
        return savedListOf(name, keywords, [&](_MoleculeList* list, _Molecule* m) {
            EXPECT_EQ(MoleculeSetName(m, list, molecule), 0);
            std::vector<_Center*> centres;
            for (const FixtureAtom& a : atoms)
                centres.push_back(insertAtom(m, nullptr, a.z, kGeometryTetrahedral, 0, a.x, a.y, a.w));
            // Single bonds where a drawn molecule has them: atoms closer than
            // their covalent radii allow.
            auto radius = [](int z) { return z == 1 ? 0.31 : z == 6 ? 0.76 : z == 7 ? 0.71 : 0.66; };
            for (size_t i = 0; i < atoms.size(); ++i)
                for (size_t j = i + 1; j < atoms.size(); ++j) {
                    const double d =
                        std::hypot(atoms[i].x - atoms[j].x, atoms[i].y - atoms[j].y, atoms[i].w - atoms[j].w);
                    if (d < 1.2 * (radius(atoms[i].z) + radius(atoms[j].z))) insertLink(m, centres[i], centres[j], 1);
                }
        });
    }
    // The same with the molecule made by fill (which names it), e.g. read
    // from a file.
    _MoleculeList* savedListOf(const char* name, const char* keywords,
                               const std::function<void(_MoleculeList*, _Molecule*)>& fill) {
        _DocInfo* doc = nullptr;
        EXPECT_EQ(NewDocument(&doc, 'Olst', nullptr), noErr);
        docs.push_back(doc);
        _MoleculeList* list = nullptr;
        EXPECT_EQ(addMoleculeList(&list, doc, pools), 0);
        MoleculeListCopyName(list, name);
        _Molecule* m = NewListMolecule(list, pools, nullptr);
        fill(list, m);
        TakeKeywordsLine(m, keywords);
        memberName = m->name ? m->name : "";
        package = (work / (std::string(name) + ".olst")).string();
        EXPECT_EQ(SaveListPackage(list, package.c_str(), false), 0);
        FSRef ref;
        EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>((package + "/listoutput").c_str()), &ref, nullptr),
                  noErr);
        NewFSRefPtr(&ref, &doc->file);
        setCurrentMoleculeView(m->view);
        return list;
    }
    std::string memberPath() const { return package + "/" + memberName + ".omol"; }

    // Submits a saved list as the application does; false when it did not start.
    bool submit(_MoleculeList* list) {
        int port = 0;
        return EstablishMonitorConnectionFrom(kJobsShared.c_str(), &port) == 0 && port > 0 &&
               ExecBGJobFrom(list, kJobsShared.c_str(), port) == 0;
    }

    // Runs the loop until `done`. `seconds` only guards against a hang: it
    // counts the time this test and the programs it started had a processor
    // when they wanted one (ProgramClock.h), so a loaded machine stretches it.
    bool runUntil(const std::function<bool()>& done, double seconds) {
        OVProgramClock clock({getpid()});
        for (int turn = 1; turn % 10 != 0 || clock.Elapsed() < seconds; ++turn) {
            OVRunEventLoopIterations(5);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    bool runUntilJobsEnd(double seconds) {
        return runUntil([] { return gJobListHead == nullptr; }, seconds);
    }
    std::string lastAlert() {
        std::vector<OVAlertRecord> alerts = OVShownAlerts();
        return alerts.empty() ? "" : alerts.back().message;
    }
    // The logs of the job's programs, for failure messages.
    std::string logs() const {
        return SlurpFile(sandbox.privateFolder() / "ov_batcher.log") +
               SlurpFile(sandbox.privateFolder() / "OrvantaJobMonitor.log") +
               SlurpFile(sandbox.privateFolder() / "FEXactionLog");
    }
    // The step records of the job in the monitor's database (level 2): the
    // command each step ran, in order.
    static std::vector<std::string> stepsRun() {
        std::string database;
        ReadMonitorDatabase(&database);
        std::vector<std::string> steps;
        std::istringstream in(database);
        for (std::string line; std::getline(in, line);) {
            if (line.size() < 62 || line.compare(48, 4, "0000") == 0) continue;  // lists and molecules
            size_t at = line.find("DESC=\"");
            if (at != std::string::npos) steps.push_back(line.substr(at + 6, line.find('"', at + 6) - at - 6));
        }
        return steps;
    }
    // A section of the member document (kSectionArchive ...), "" when absent.
    std::string memberSection(int index) const {
        std::string text;
        FILE* file = std::fopen(memberPath().c_str(), "r");
        HeaderSectionRec table[kSectionCount];
        char* buffer = nullptr;
        if (file && ParseHeaderRecordPOSIX(file, table) == 0 && MakeSectionBufPOSIX(file, table, index, &buffer) == 0 &&
            buffer)
            text = buffer;
        std::free(buffer);
        if (file) std::fclose(file);
        return text;
    }

    JobsSandbox sandbox{"ov-jobrun"};
    std::filesystem::path work = sandbox.root() / "lists";
    _glx main{};
    MolEntityPools* pools = nullptr;
    std::vector<_DocInfo*> docs;
    std::string package, memberName;
};
