// Calculations through the application's whole job path with the real
// engines (ctest label "engines"): the list saved, the job monitor and the
// run-list program started, ov_engine running psi4 or MOPAC, the document
// read back; the results against direct psi4 and MOPAC runs
// (tools/jobs/make_job_references.py). Each test skips when its engine is
// not installed.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CLMacGUI/documents/OmolFile.h"
#include "CLMacGUI/formats/ForeignFile.h"
#include "CLMacGUI/jobs/GraphicsRun.h"
#include "CLMacGUI/shell/FindDialog.h"
#include "CLMacGUI/shell/OutputWindow.h"
#include "CLMacGUI/shell/tests/support/SendCommand.h"
#include "CLMacGUI/surfaces/windows/SurfaceAddDialog.h"
#include "platform/carbon/mlte/MLTE.h"
#include "platform/cf/CFBundle.h"
#include "CLMacGUI/jobs/MonitorLink.h"
#include "CLMacGUI/surfaces/Surfaces.h"
#include "CLMacGUI/surfaces/SurfaceRequests.h"
#include "CLMacGUI/surfaces/windows/SurfaceRun.h"
#include "CLMacGUI/jobs/MonitorRecords.h"
#include "CLMacGUI/jobs/tests/support/JobRunFixture.h"
#include "CLMacGUI/model/FixedText.h"
#include "CLMacGUI/model/Properties.h"
#include "graphics/ArchiveReader.h"
#include "kx/PropArchive.h"
#include "platform/system/Processes.h"

namespace {

// A reference line: name|keywords|values (blank-separated).
struct Reference {
    std::string keywords;
    std::vector<double> values;
};

std::map<std::string, Reference> references() {
    std::map<std::string, Reference> table;
    std::istringstream in(SlurpFile(std::string(OV_TEST_DATA_DIR) + "/job_references.txt"));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        size_t a = line.find('|'), b = line.find('|', a + 1);
        if (b == std::string::npos) continue;
        Reference r{line.substr(a + 1, b - a - 1), {}};
        std::istringstream values(line.substr(b + 1));
        for (double v; values >> v;) r.values.push_back(v);
        table[line.substr(0, a)] = r;
    }
    return table;
}

// The first energy after ENERGY in an archive text.
double archiveEnergy(const std::string& archive) {
    size_t at = archive.find("\nENERGY\n");
    double e = NAN;
    if (at != std::string::npos) std::sscanf(archive.c_str() + at + 8, "%lf", &e);
    return e;
}

const std::vector<FixtureAtom>& Butane() {
    static const std::vector<FixtureAtom> atoms = {
        {6, 0.0, 0.0, 0.0},     {6, 1.53, 0.0, 0.0},     {6, 2.04, 1.44, 0.0},    {6, 3.57, 1.44, 0.0},
        {1, -0.36, -1.03, 0.0}, {1, -0.36, 0.51, 0.89},  {1, -0.36, 0.51, -0.89}, {1, 1.89, -0.51, 0.89},
        {1, 1.89, -0.51, -0.89}, {1, 1.68, 1.95, 0.89},  {1, 1.68, 1.95, -0.89},  {1, 3.93, 0.41, 0.0},
        {1, 3.93, 1.95, 0.89},  {1, 3.93, 1.95, -0.89}};
    return atoms;
}

std::vector<FixtureAtom> Caffeine() {
    std::vector<FixtureAtom> atoms;
    std::istringstream in(SlurpFile(std::string(OV_TEST_DATA_DIR) + "/caffeine.txt"));
    for (std::string line; std::getline(in, line);) {
        FixtureAtom a{};
        if (line[0] != '#' && std::sscanf(line.c_str(), "%d %lf %lf %lf", &a.z, &a.x, &a.y, &a.w) == 4)
            atoms.push_back(a);
    }
    return atoms;
}

// The job's archive as the graphics engine reads it, with the job's input.
std::unique_ptr<ArchiveMolecule> graphicsArchive(const std::string& archive, const std::string& input) {
    FILE* a = fmemopen(const_cast<char*>(archive.data()), archive.size(), "r");
    FILE* i = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
    std::unique_ptr<ArchiveMolecule> m;
    int status = a && i ? read_archive_streams("", a, i, "input", &m) : -1;
    if (a) std::fclose(a);
    if (i) std::fclose(i);
    return status == kArchiveOk ? std::move(m) : nullptr;
}

// The values of a property of the job's property archive.
std::vector<double> property(const std::string& proparc, const char* name, int* width) {
    std::vector<double> values;
    FILE* f = fmemopen(const_cast<char*>(proparc.data()), proparc.size(), "r");
    PropDict dict;
    int count = 0;
    if (f) {
        parsePropArc(f, &dict, &count, nullptr);
        std::fclose(f);
    }
    if (PropEntry* e = findProp(name, &dict)) {
        values = e->values;
        *width = e->width;
    }
    deletePropDict(&dict);
    return values;
}

// count waters on a 3-angstrom grid.
std::vector<FixtureAtom> waters(int count) {
    std::vector<FixtureAtom> atoms;
    for (int k = 0; k < count; ++k) {
        const double x = 3.0 * (k % 10), y = 3.0 * (k / 10 % 10), z = 3.0 * (k / 100);
        atoms.push_back({8, x, y, z});
        atoms.push_back({1, x + 0.96, y, z});
        atoms.push_back({1, x - 0.24, y + 0.93, z});
    }
    return atoms;
}

class JobEngines : public JobRunFixture {
  protected:
    void SetUp() override {
        JobRunFixture::SetUp();
        table = references();
    }
    void require(const char* program) {
        std::string path;
        if (!OVFindProgram(program, &path)) GTEST_SKIP() << program << " is not installed";
    }
    // Runs the reference case through the job path (with other keywords
    // when given); its molecule is m.
    void runCase(const char* name, const std::vector<FixtureAtom>& atoms = FixtureWater(),
                 const char* molecule = "water", const char* keywords = nullptr) {
        ASSERT_TRUE(table.count(name)) << name;
        reference = table[name];
        list = savedList(name, keywords ? keywords : reference.keywords.c_str(), atoms, molecule);
        m = list->molecules[0];
        ASSERT_TRUE(submit(list));
        ASSERT_TRUE(runUntilJobsEnd(60)) << logs();
        archive = memberSection(kSectionArchive);
    }

    std::map<std::string, Reference> table;
    Reference reference;
    _MoleculeList* list = nullptr;
    _Molecule* m = nullptr;
    std::string archive;
};

}  // namespace

TEST_F(JobEngines, HartreeFockOptimisationEndsAtPsi4sEnergy) {
    require("psi4");
    runCase("water_opt_hf");
    EXPECT_EQ(lastAlert(), "Analysis for job \"water_opt_hf\" has completed.") << logs();
    EXPECT_EQ(m->jobRetCode, 0);
    EXPECT_NEAR(archiveEnergy(archive), reference.values[0], 1e-6) << archive.substr(0, 400);
    EXPECT_NE(archive.find("Optimised geometry"), std::string::npos);
    // The quantum step alone ran, under the name the command list gives it:
    // no mechanics Hessian, no guess and no property pre-step.
    EXPECT_EQ(stepsRun(), std::vector<std::string>{"RunAbinitio"}) << logs();
    // The monitor shows the processor time psi4 spent (the step only waited
    // for it) on the step and on its molecule and list.
    MonitorDoc doc = {};
    ASSERT_EQ(GETBLK(&doc), 0);
    int records = 0;
    for (MonitorRec* r = doc.head; r; r = r->next, ++records)
        EXPECT_GT(r->cpu[0] + r->cpu[1] / 1e6, 0.2) << r->description << ": " << r->times;
    EXPECT_EQ(records, 3) << "the list, its molecule and the step";
    FreeMonitorRecs(&doc);
}

// A mechanics pre-optimisation runs with its own keywords and hands its
// geometry to the quantum step, which ends at the same minimum.
TEST_F(JobEngines, PreOptimisedHartreeFockEndsAtPsi4sEnergy) {
    require("psi4");
    runCase("water_opt_hf", FixtureWater(), "water", "OPT HF 3-21G PREOPT=MMFF");
    EXPECT_EQ(m->jobRetCode, 0) << m->jobMessage << "\n" << memberSection(kSectionOutput).substr(0, 3000);
    EXPECT_NEAR(archiveEnergy(archive), reference.values[0], 1e-6);
    EXPECT_EQ(stepsRun(), (std::vector<std::string>{"RunMechanics", "RunAbinitio"})) << logs();
}

TEST_F(JobEngines, SemiEmpiricalOptimisationEndsAtMopacsHeat) {
    require("mopac");
    runCase("water_opt_am1");
    EXPECT_EQ(lastAlert(), "Analysis for job \"water_opt_am1\" has completed.") << logs();
    EXPECT_NEAR(archiveEnergy(archive), reference.values[0], 1e-4);
    EXPECT_EQ(stepsRun(), std::vector<std::string>{"RunSemiempirical"}) << logs();
}

TEST_F(JobEngines, OptimisationWithFrequenciesEndsAtPsi4sEnergyAndVibrations) {
    require("psi4");
    runCase("water_opt_freq_hf");
    EXPECT_EQ(m->jobRetCode, 0) << logs();
    EXPECT_NEAR(archiveEnergy(archive), reference.values[0], 1e-6);
    int width = 0;
    const std::vector<double> modes = property(memberSection(kSectionPropArchive), "VIBFREQ", &width);
    ASSERT_EQ(width, 10);
    ASSERT_EQ(modes.size(), 3u * 10);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(modes[size_t(k) * 10], reference.values[size_t(k) + 1], 0.1) << k;
}

// All of MOPAC's orbitals reach the archive: the HOMO is MOPAC's HOMO and
// the orbital count is the basis's.
TEST_F(JobEngines, SemiEmpiricalOrbitalsAreAllOfMopacs) {
    require("mopac");
    runCase("butane_am1", Butane(), "butane");
    ASSERT_EQ(m->jobRetCode, 0) << logs();
    EXPECT_NEAR(archiveEnergy(archive), reference.values[0], 1e-4);
    std::unique_ptr<ArchiveMolecule> a = graphicsArchive(archive, memberSection(kSectionInput));
    ASSERT_NE(a, nullptr) << archive.substr(0, 600);
    EXPECT_EQ(a->basisCount, 26);  // C4H10: four s and p sets, ten s
    EXPECT_EQ(a->orbitalCount, a->basisCount);
    ASSERT_EQ(a->alphaOccupied, 13);
    EXPECT_NEAR(a->alphaEnergies[12], reference.values[1], 1e-4);
}

// Caffeine has more than ten occupied orbitals: its HOMO surface is made.
TEST_F(JobEngines, SemiEmpiricalSurfacesOfALargerMolecule) {
    require("mopac");
    const std::vector<FixtureAtom> atoms = Caffeine();
    ASSERT_EQ(atoms.size(), 24u);
    _MoleculeList* caffeine = savedList("Caffeine", "SOPT AM1", atoms, "caffeine");
    const char* infos[] = {"surface=HOMO value=0.032 resolution=low"};
    ASSERT_NE(AddIsoEntity(caffeine->molecules[0], "TYPE=HOMO~ISOVAL=0.032~DMODE=3~REZ=low~DISP=0~SWAP=0~", infos, 1),
              nullptr);
    ASSERT_EQ(SaveListPackage(caffeine, package.c_str(), false), 0);
    ASSERT_TRUE(submit(caffeine));
    ASSERT_TRUE(runUntilJobsEnd(60)) << logs();
    EXPECT_EQ(lastAlert(), "Analysis for job \"Caffeine\" has completed.") << logs();
    const std::string after = SlurpFile(memberPath());
    const size_t at = after.find("BEGINISODATA");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(after.find("surface=HOMO value=0.032 resolution=low completed~", at), std::string::npos)
        << after.substr(at, 400);
}

namespace {

// A process as /proc tells it: its parent and its command line's words.
struct ProcessInfo {
    pid_t pid = 0;
    pid_t parent = 0;
    bool zombie = false;
    std::vector<std::string> args;
    std::string cwd;
};

std::vector<ProcessInfo> processes() {
    std::vector<ProcessInfo> all;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        ProcessInfo p;
        p.pid = pid_t(std::atoi(name.c_str()));
        const std::string stat = SlurpFile(entry.path() / "stat");
        const size_t close = stat.rfind(')');
        char state = 0;
        long parent = 0;
        if (close == std::string::npos || std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &parent) != 2)
            continue;
        p.parent = pid_t(parent);
        p.zombie = state == 'Z' || state == 'X';
        std::error_code error;
        p.cwd = std::filesystem::read_symlink(entry.path() / "cwd", error).string();
        const std::string cmdline = SlurpFile(entry.path() / "cmdline");
        for (size_t at = 0; at < cmdline.size();) {
            const size_t end = cmdline.find('\0', at);
            p.args.push_back(cmdline.substr(at, end - at));
            at = end == std::string::npos ? cmdline.size() : end + 1;
        }
        all.push_back(p);
    }
    return all;
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The living process whose first argument ends with program and that
// works in a folder inside `within`; 0 when there is none.
pid_t findProcess(const std::string& program, const std::filesystem::path& within) {
    const std::string folder = within.string() + "/";
    for (const ProcessInfo& p : processes())
        if (!p.zombie && !p.args.empty() && p.cwd.compare(0, folder.size(), folder) == 0 &&
            (endsWith(p.args[0], "/" + program) || p.args[0] == program))
            return p.pid;
    return 0;
}

// The living children of a process.
std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> children;
    for (const ProcessInfo& p : processes())
        if (p.parent == parent && !p.zombie) children.push_back(p.pid);
    return children;
}

bool alive(pid_t pid) {
    for (const ProcessInfo& p : processes())
        if (p.pid == pid) return !p.zombie;
    return false;
}

// The molecules' working folders left in the private folder.
std::vector<std::string> workingFolders(const std::filesystem::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().find("_Fld.") != std::string::npos) found.push_back(entry.path());
    return found;
}

// A psi4 job long enough to be killed while psi4 runs.
constexpr const char* kLongPsi4Job = "SOPT CCSD(T) CC-PVTZ";

}  // namespace

// A level written as one word is that method in that basis: both forms
// give psi4's own HF/6-31G* energy, never the dialog's default basis, and
// the level that runs is the one its energy is named by.
TEST_F(JobEngines, LevelWrittenAsOneWordRunsThatLevel) {
    require("psi4");
    for (const char* keywords : {"SOPT HF/6-31G*", "SOPT HF 6-31G*"}) {
        SCOPED_TRACE(keywords);
        runCase("water_hf_631gs", FixtureWater(), "water", keywords);
        EXPECT_EQ(m->jobRetCode, 0) << m->jobMessage << logs();
        EXPECT_NEAR(archiveEnergy(archive), reference.values[0], 1e-8) << archive.substr(0, 300);
        ASSERT_NE(m->energies, nullptr);
        EXPECT_NEAR(m->energies->energy, reference.values[0], 1e-8);
        EXPECT_STREQ(m->energies->label, "6-31G*");
    }
}

// Saved keyword lines that passed the check and failed in the job: past
// 1,023 bytes the run took the rest as the title ("The job's charge and
// multiplicity line cannot be read."), a line of 1,025 characters made no
// command list, and a lower-case continuation mark left FREQ alone ("FREQ
// is not available on this system"). Each runs AM1 with its frequencies.
TEST_F(JobEngines, SavedKeywordLinesRunAsTheCheckReadsThem) {
    require("mopac");
    const struct {
        const char* name;
        std::string lines;
    } cases[] = {
        {"blanks", "OPT AM1" + std::string(4100, ' ') + "FREQ"},
        {"long line", "  OPT" + std::string(1012, ' ') + "AM1 FREQ"},
        {"lower case", "c FREQ\n OPT AM1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        list = savedList(c.name, "SOPT AM1");
        m = list->molecules[0];
        WriteInputSection(memberPath(), WaterInputSection(c.lines, "\r\n"));
        ASSERT_TRUE(submit(list)) << lastAlert();
        ASSERT_TRUE(runUntilJobsEnd(120)) << logs();
        EXPECT_EQ(m->jobRetCode, 0) << m->jobMessage << logs();
        EXPECT_NE(memberSection(kSectionPropArchive).find("VIBFREQ"), std::string::npos) << logs();
    }
}

// Property blocks closed every way a file closes them, and a PROPIN
// section of the member's own, run as written in MOPAC: each job does the
// block's FREQ and its energy reads back into the molecule. " ENDPROPIN"
// and a tab-indented marker ran "OPT AM1 DOPROPIN" without FREQ, and the
// results could not be read back ("End of data encountered"); a PROPIN
// section beside the block reached the engine as a second block. A block
// never closed is refused before submission, naming what is missing.
TEST_F(JobEngines, PropertyBlocksClosedEveryWayRunAsWritten) {
    require("mopac");
    const struct {
        const char* name;
        std::vector<std::string> block;
        const char* propin;  // a PROPIN section of its own, or null
        const char* end;
    } cases[] = {
        {"blank_before_marker", {"BEGINPROPIN", "FREQ", " ENDPROPIN"}, nullptr, "\n"},
        {"tab_before_marker", {"BEGINPROPIN", "FREQ", "\tENDPROPIN"}, nullptr, "\r\n"},
        {"propin_section", {"BEGINPROPIN", "ENDPROPIN"}, "BEGINPROPIN\r\nFREQ\r\nENDPROPIN\n", "\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        list = savedList(c.name, "SOPT AM1");
        m = list->molecules[0];
        const std::string propin = c.propin ? c.propin : "";
        WriteInputSection(memberPath(), WaterSectionWithBlock("OPT AM1", "0 1", c.block, c.end),
                          c.propin ? &propin : nullptr);
        ASSERT_TRUE(submit(list)) << lastAlert();
        ASSERT_TRUE(runUntilJobsEnd(120)) << logs();
        EXPECT_EQ(lastAlert(), "Analysis for job \"" + std::string(c.name) + "\" has completed.") << logs();
        EXPECT_EQ(m->jobRetCode, 0) << m->jobMessage << logs();
        EXPECT_NE(memberSection(kSectionPropArchive).find("VIBFREQ"), std::string::npos) << logs();
        ASSERT_NE(m->energies, nullptr) << "the results read back";
        EXPECT_LT(m->energies->energy, 0.0);
    }
    // Never closed: nothing is submitted and the alert says what is missing.
    list = savedList("never_closed", "SOPT AM1");
    WriteInputSection(memberPath(), WaterSectionWithBlock("OPT AM1", "0 1", {"BEGINPROPIN", "FREQ"}, "\n"));
    EXPECT_FALSE(submit(list));
    EXPECT_EQ(lastAlert(),
              "The property block of the job's input is not closed: no line begins with ENDPROPIN after its "
              "BEGINPROPIN line.");
    EXPECT_EQ(gJobListHead, nullptr);
}

// Level words that disagree, and options that would be left out, refuse
// the job before submission, naming the words (a second level word of a
// saved list passed the checks and was refused only once the job ran).
TEST_F(JobEngines, ConflictingLevelWordsRefuseTheJobByName) {
    const struct {
        const char* keywords;
        const char* message;
    } cases[] = {
        {"SOPT B3LYP HF 6-31G*", "The level words B3LYP and HF conflict: a job runs one method in one basis set."},
        {"SOPT HF B3LYP 6-31G*", "The level words HF and B3LYP conflict: a job runs one method in one basis set."},
        {"SOPT AM1 PM3", "The level words AM1 and PM3 conflict: a job runs one method in one basis set."},
        // Two basis words ran the last one as if it were the only one.
        {"SOPT HF/6-31G* 3-21G", "The level words 6-31G* and 3-21G conflict: a job runs one method in one basis set."},
        {"SOPT HF 3-21G 6-31G*", "The level words 3-21G and 6-31G* conflict: a job runs one method in one basis set."},
        {"SOPT B3LYP/6-31G* CC-PVDZ",
         "The level words 6-31G* and CC-PVDZ conflict: a job runs one method in one basis set."},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keywords);
        const std::string name = "conflict" + std::to_string(++n);
        list = savedList(name.c_str(), c.keywords);
        EXPECT_FALSE(submit(list));
        EXPECT_EQ(lastAlert(), c.message);
        EXPECT_EQ(gJobListHead, nullptr) << "no job was recorded";
    }
    // Options that would be left out ran to the engine's refusal; they are
    // refused before submission, with their value.
    const struct {
        const char* keywords;
        const char* refusal;
    } options[] = {
        {"SOPT HF 6-31G* METHOD=M06", "METHOD=M06 is not available on this system: no engine step here searches conformers."},
        {"SOPT HF 6-31G* SCF_TYPE=DF", "SCF_TYPE=DF is not available on this system."},
    };
    for (const auto& c : options) {
        SCOPED_TRACE(c.keywords);
        list = savedList("option", c.keywords);
        EXPECT_FALSE(submit(list));
        EXPECT_EQ(lastAlert(), c.refusal);
        EXPECT_EQ(gJobListHead, nullptr) << "no job was recorded";
    }
}

// The density-fitted MP2 energy is the molecule's energy, named by its
// level; the SCF energy before it is named Hartree-Fock's.
TEST_F(JobEngines, DensityFittedMp2EnergyIsTheMoleculesEnergy) {
    require("psi4");
    runCase("water_rimp2");
    ASSERT_EQ(m->jobRetCode, 0) << m->jobMessage << logs();
    ASSERT_NE(m->energies, nullptr);
    ASSERT_NE(m->energies->next, nullptr);
    EXPECT_NEAR(m->energies->energy, reference.values[1], 1e-8);
    EXPECT_STREQ(m->energies->label, "HF/6-31G*");
    EXPECT_NEAR(m->energies->next->energy, reference.values[0], 1e-8);
    EXPECT_STREQ(m->energies->next->label, "RI-MP2/6-31G*");
}

// psi4 crashes writing the checkpoint of a closed-shell UMP2 wavefunction;
// the job still delivers psi4's energy.
TEST_F(JobEngines, ClosedShellUmp2DeliversPsi4sEnergy) {
    require("psi4");
    runCase("water_ump2");
    ASSERT_EQ(m->jobRetCode, 0) << m->jobMessage << logs();
    ASSERT_NE(m->energies, nullptr);
    ASSERT_NE(m->energies->next, nullptr);
    EXPECT_NEAR(m->energies->next->energy, reference.values[0], 1e-8);
    EXPECT_STREQ(m->energies->next->label, "MP2/6-31G*");
}

// An engine killed outright leaves no psi4 behind and no working folder;
// its molecule records the failure.
TEST_F(JobEngines, KilledEngineLeavesNoProcessOrScratchBehind) {
    require("psi4");
    list = savedList("killed_engine", kLongPsi4Job);
    m = list->molecules[0];
    ASSERT_TRUE(submit(list));
    pid_t engine = 0, psi4 = 0;
    ASSERT_TRUE(runUntil(
        [&] {
            engine = findProcess("ov_engine", sandbox.privateFolder());
            std::vector<pid_t> children = engine ? childrenOf(engine) : std::vector<pid_t>{};
            psi4 = children.empty() ? 0 : children[0];
            return psi4 != 0;
        },
        60))
        << logs();
    ASSERT_EQ(kill(engine, SIGKILL), 0);
    const auto killed = std::chrono::steady_clock::now();
    EXPECT_TRUE(runUntil([&] { return !alive(psi4); }, 2.0)) << "psi4 outlived its engine";
    EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(2));
    ASSERT_TRUE(runUntilJobsEnd(30)) << logs();
    EXPECT_FALSE(alive(psi4));
    EXPECT_EQ(workingFolders(sandbox.privateFolder()), std::vector<std::string>{});
    EXPECT_EQ(m->jobRetCode, 125) << m->jobMessage;
}

// The run-list program killed outright: its molecule records the failure
// in its own return code and document, as any failed job does, and
// nothing of the job is left running or on disk.
TEST_F(JobEngines, KilledRunListProgramFailsItsMolecule) {
    require("psi4");
    list = savedList("killed_batcher", kLongPsi4Job);
    m = list->molecules[0];
    ASSERT_TRUE(submit(list));
    pid_t batcher = 0, engine = 0, psi4 = 0;
    ASSERT_TRUE(runUntil(
        [&] {
            engine = findProcess("ov_engine", sandbox.privateFolder());
            std::vector<pid_t> children = engine ? childrenOf(engine) : std::vector<pid_t>{};
            psi4 = children.empty() ? 0 : children[0];
            return psi4 != 0;
        },
        60))
        << logs();
    for (const ProcessInfo& p : processes())
        if (p.pid == engine) batcher = p.parent;
    ASSERT_GT(batcher, 1);
    ASSERT_EQ(kill(batcher, SIGKILL), 0);
    ASSERT_TRUE(runUntilJobsEnd(30)) << logs();
    EXPECT_EQ(m->jobRetCode, 128 + SIGKILL) << m->jobMessage;
    const std::string retCode = memberSection(kSectionRetCode);
    EXPECT_EQ(std::atoi(retCode.c_str()), 128 + SIGKILL) << retCode;
    EXPECT_FALSE(alive(psi4));
    EXPECT_FALSE(alive(engine));
    EXPECT_EQ(workingFolders(sandbox.privateFolder()), std::vector<std::string>{});
}

// A semi-empirical job whose matrices cannot fit the memory a job may use
// is refused before MOPAC starts, with the estimate and the machine's
// memory: 1,000 waters are 6,000 orbitals, about 4.4 GB, against a job
// limit of 2 GB (the engines' rc file in the home folder).
TEST_F(JobEngines, SemiEmpiricalJobTooLargeForItsMemoryIsRefused) {
    std::ofstream(sandbox.home() / ".qchemrc") << "$rem\nMEMORY 268435456\n$end\n";
    list = savedList("too_large", "SOPT AM1", waters(1000), "waters");
    m = list->molecules[0];
    ASSERT_TRUE(submit(list));
    ASSERT_TRUE(runUntilJobsEnd(120)) << logs();
    EXPECT_EQ(m->jobRetCode, 7);
    // The reason whole, as the end's note shows it; the molecule keeps its
    // first 131 characters (the path of the rc file can be long).
    const std::string retCode = memberSection(kSectionRetCode);
    const size_t start = retCode.find('\n') + 1;
    const std::string reason = retCode.substr(start, retCode.find('\n', start) - start);
    EXPECT_EQ(reason, "The job needs about 4427 MB (6000 orbitals) and a job may use 2048 MB: raise MEMORY in " +
                          (sandbox.home() / ".qchemrc").string() + ".")
        << retCode;
    EXPECT_EQ(reason.substr(0, 131), m->jobMessage);
    EXPECT_EQ(stepsRun(), std::vector<std::string>{"RunSemiempirical"}) << "refused, never run";
    EXPECT_EQ(memberSection(kSectionArchive), "");
}

// psi4 runs in the memory setting its input gives it: 100 waters in
// 6-31G* are 1,900 basis functions whose SCF matrices alone outgrow a
// 256 MB job, so the job is refused before submission by the engine
// step's own estimate, naming the setting that raises it (the rc file's
// MEMORY that set the limit); nothing runs.
TEST_F(JobEngines, Psi4JobTooLargeForItsMemoryIsRefused) {
    require("psi4");
    std::ofstream(sandbox.home() / ".qchemrc") << "$rem\nMEMORY 33554432\n$end\n";
    list = savedList("too_large", "SOPT HF/6-31G*", waters(100), "waters");
    m = list->molecules[0];
    EXPECT_FALSE(submit(list));
    EXPECT_EQ(lastAlert(), "The job needs about 1863 MB (1900 basis functions) and a job may use 256 MB: raise "
                           "MEMORY in " + (sandbox.home() / ".qchemrc").string() + ".");
    EXPECT_EQ(gJobListHead, nullptr) << "no job was recorded";
    EXPECT_TRUE(stepsRun().empty()) << logs();
}

// At the edge of a small setting: 8 waters in 6-31G* (152 functions) at a
// 256 MB job limit. With psi4's fitted guess first they held 260 MB (the
// guess is kept through the direct iterations, as it was when a 101-atom
// alkane failed inside psi4 at 512 MB); the estimate counts it (272 MB),
// so the job runs integral-direct without it and psi4 stays within the
// setting.
TEST_F(JobEngines, Psi4JobAtTheEdgeOfItsMemoryFits) {
    require("psi4");
    std::ofstream(sandbox.home() / ".qchemrc") << "$rem\nMEMORY 33554432\n$end\n";
    list = savedList("edge", "SOPT HF/6-31G*", waters(8), "waters");
    m = list->molecules[0];
    ASSERT_TRUE(submit(list)) << lastAlert();
    ASSERT_TRUE(runUntilJobsEnd(300)) << logs();
    const std::string output = memberSection(kSectionOutput);
    ASSERT_EQ(m->jobRetCode, 0) << m->jobMessage << "\n" << output.substr(0, 2000);
    const size_t at = output.find(" Memory: integrals direct, ");
    ASSERT_NE(at, std::string::npos) << output.substr(0, 2000);
    const std::string line = output.substr(at, output.find('\n', at) - at);
    long estimate = 0, setting = 0, peak = 0;
    const size_t about = line.find("about ");
    ASSERT_EQ(std::sscanf(line.c_str() + about, "about %ld MB estimated in a setting of %ld MB; psi4 held at most %ld MB",
                          &estimate, &setting, &peak),
              3)
        << line;
    std::printf("[ memory   ]%s\n", line.c_str());
    EXPECT_EQ(setting, 256);
    EXPECT_LE(estimate, setting) << line;
    EXPECT_GT(peak, 0) << line;
    EXPECT_LE(peak, setting) << line;
}

// A long MOPAC run shows how far it is: while 200 waters (1,200 orbitals)
// run, the monitor's step record carries MOPAC's SCF iterations, each
// later than the one before.
TEST_F(JobEngines, LongSemiEmpiricalJobShowsItsProgressInTheMonitor) {
    require("mopac");
    list = savedList("progress", "SOPT AM1", waters(200), "waters");
    m = list->molecules[0];
    ASSERT_TRUE(submit(list));
    std::vector<std::string> shown;
    auto watch = [&] {
        MonitorDoc doc = {};
        if (GETBLK(&doc) == 0)
            for (MonitorRec* r = doc.head; r; r = r->next)
                if (r->level == 2 && std::strcmp(r->status, "In Progress") == 0 && r->analysis[0] &&
                    (shown.empty() || shown.back() != r->analysis))
                    shown.push_back(r->analysis);
        FreeMonitorRecs(&doc);
        return gJobListHead == nullptr;
    };
    ASSERT_TRUE(runUntil(watch, 600)) << logs();
    EXPECT_EQ(m->jobRetCode, 0) << m->jobMessage;
    ASSERT_FALSE(shown.empty()) << "no progress while MOPAC ran";
    int last = -1;
    for (const std::string& text : shown) {
        int iteration = -1;
        ASSERT_EQ(std::sscanf(text.c_str(), "SCF iteration %d", &iteration), 1) << text;
        EXPECT_GT(iteration, last) << text;
        last = iteration;
    }
}

// ------------------------------------------------- results besides the energy

// UV-vis asked for in Options ended in "Successful completion" with the
// energy alone. CIS gives the excited singlets at Hartree-Fock (psi4's
// determinant CI; its memory needs a 512 MB setting) and at AM1 (MOPAC);
// the molecule holds them as the spectra read them, at the references'
// values (tools/jobs/make_job_references.py).
TEST_F(JobEngines, UvVisSpectraReachTheMolecule) {
    std::ofstream(sandbox.home() / ".qchemrc") << "$rem\nMEMORY 67108864\n$end\n";
    const struct {
        const char* engine;
        const char* reference;
        double wavelength, strength;  // of the lowest excited singlet
    } cases[] = {
        {"psi4", "water_uvvis_hf", 0, 0},
        {"mopac", "water_uvvis_am1", 0, 0},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.reference);
        std::string path;
        if (!OVFindProgram(c.engine, &path)) continue;
        ASSERT_TRUE(table.count(c.reference));
        const std::vector<double>& v = table[c.reference].values;
        if (std::string(c.engine) == "psi4") {
            ASSERT_EQ(v.size(), 2u);
            c.wavelength = 45.56335253 / v[0];
            c.strength = v[1];
        } else {
            ASSERT_EQ(v.size(), 4u);
            c.wavelength = 1239.841984 / v[0];
            c.strength = 2.0 / 3.0 * v[0] / 27.211386245988 * (v[1] + v[2] + v[3]) / (0.529177210903 * 0.529177210903);
        }
        runCase(c.reference);
        ASSERT_EQ(m->jobRetCode, 0) << m->jobMessage << logs();
        int rows = 0, cols = 0, kind = 0, strengthRows = 0;
        propGetAttrs(m->properties, "UVVIS_WAVELENGTH", &rows, &cols, &kind);
        propGetAttrs(m->properties, "UVVIS_INTENSITY", &strengthRows, &cols, &kind);
        ASSERT_GE(rows, 4) << "the excited singlets reach the molecule";
        EXPECT_EQ(strengthRows, rows);
        const double* wavelengths = propGetValueArray(m->properties, "UVVIS_WAVELENGTH");
        const double* strengths = propGetValueArray(m->properties, "UVVIS_INTENSITY");
        ASSERT_NE(wavelengths, nullptr);
        ASSERT_NE(strengths, nullptr);
        EXPECT_NEAR(wavelengths[0], c.wavelength, 1e-3);
        EXPECT_NEAR(strengths[0], c.strength, 1e-4);
        for (int k = 1; k < rows; ++k) EXPECT_LE(wavelengths[k], wavelengths[k - 1]) << "ascending energy";
        EXPECT_NE(memberSection(kSectionOutput).find(" UV-vis: "), std::string::npos);
    }
}

// UHF typed beside AM1 or HF/3-21G for methanol (a singlet) was dropped:
// the jobs ran restricted. MOPAC and psi4 run the unrestricted closed
// shell: the archive holds the beta orbitals beside the alpha ones, and the
// engines' own output says UHF.
TEST_F(JobEngines, ReferenceWordTypedInTheOptionsRunsUnrestricted) {
    const std::vector<FixtureAtom> methanol = {{6, 0.0, 0.0, 0.0},    {8, 1.43, 0.0, 0.0},   {1, -0.36, 1.03, 0.0},
                                               {1, -0.36, -0.51, 0.89}, {1, -0.36, -0.51, -0.89}, {1, 1.75, 0.0, 0.9}};
    const struct {
        const char* engine;
        const char* keywords;
        const char* said;  // in the engine's output
    } cases[] = {
        {"mopac", "SOPT AM1 UHF", "UHF CALCULATION"},
        {"psi4", "SOPT HF 3-21G UHF", "UHF Reference"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keywords);
        std::string path;
        if (!OVFindProgram(c.engine, &path)) continue;
        list = savedList("methanol_uhf", c.keywords, methanol, "methanol");
        m = list->molecules[0];
        ASSERT_TRUE(submit(list)) << lastAlert();
        ASSERT_TRUE(runUntilJobsEnd(120)) << logs();
        ASSERT_EQ(m->jobRetCode, 0) << m->jobMessage << logs();
        archive = memberSection(kSectionArchive);
        EXPECT_NE(archive.find("\nBETA"), std::string::npos) << archive.substr(0, 400);
        EXPECT_NE(memberSection(kSectionOutput).find(c.said), std::string::npos);
    }
}

// A word tagged "be:" in lower case passed every check and was lost on
// the way: OPT AM1 be:FREQ and SOPT HF STO-3G be:FREQ ended rc 0 without
// frequencies, be:MAXCYCLE=1 was not applied, and OPT MMFF be:FREQ failed
// "The keywords of the input were not accepted." Through the job path each
// tagged word acts as it does untagged.
TEST_F(JobEngines, TaggedWordsActThroughTheJobPath) {
    const struct {
        const char* engine;
        const char* keywords;
        int status;
        const char* record;  // a property archive record the job must hold, or null
        const char* archive = nullptr;  // text its archive must hold, or null
    } cases[] = {
        {"mopac", "OPT AM1 be:FREQ", 0, "VIBFREQ"},
        {"psi4", "SOPT HF STO-3G be:FREQ", 0, "VIBFREQ"},
        {"mopac", "OPT AM1 Be:MAXCYCLE=1", 8, nullptr},  // one cycle does not optimise water from here
        {nullptr, "OPT MMFF be:FREQ", 0, nullptr, " FREQ "},  // the mechanics archive's header names its vibrations
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keywords);
        std::string path;
        if (c.engine && !OVFindProgram(c.engine, &path)) continue;
        list = savedList(("tagged" + std::to_string(++n)).c_str(), c.keywords);
        m = list->molecules[0];
        ASSERT_TRUE(submit(list)) << lastAlert();
        ASSERT_TRUE(runUntilJobsEnd(120)) << logs();
        EXPECT_EQ(m->jobRetCode, c.status) << m->jobMessage << logs();
        int width = 0;
        if (c.record) {
            EXPECT_FALSE(property(memberSection(kSectionPropArchive), c.record, &width).empty()) << logs();
        }
        if (c.archive) {
            const std::string archive = memberSection(kSectionArchive);
            EXPECT_NE(archive.find(c.archive), std::string::npos) << archive.substr(0, 400);
        }
    }
}

// A list saved with NMR in its set-up (the dialog refuses it now) ran to
// "Successful completion" without shifts. The document on disk is what
// runs: it is refused by name before submission, also when the molecule
// in memory was mended without saving (it was submitted, and refused by
// the run-list program); nothing runs.
TEST_F(JobEngines, ResultNoEngineGivesNeverEndsInSuccess) {
    list = savedList("water_nmr", "OPT HF 6-31G* NMR");
    m = list->molecules[0];
    EXPECT_FALSE(submit(list));
    const std::string refusal = "NMR is not available on this system: neither psi4 nor MOPAC here computes NMR shieldings.";
    EXPECT_EQ(lastAlert(), refusal);
    EXPECT_EQ(gJobListHead, nullptr) << "no job was recorded";
    // The molecule mended in memory; its document still asks for shifts.
    SetFixedText(m->calc.options, "");
    EXPECT_FALSE(submit(list));
    EXPECT_EQ(lastAlert(), refusal);
    EXPECT_EQ(gJobListHead, nullptr) << "no job was recorded";
    EXPECT_TRUE(stepsRun().empty()) << logs();
}

// Both hydrogens on one point at AM1: the user read "MOPAC's results
// cannot be read: It holds no heat of formation." while MOPAC had said why.
TEST_F(JobEngines, MopacsOwnReasonReachesTheUser) {
    require("mopac");
    list = savedList("coincident", "SOPT AM1", {{8, 0, 0, 0}, {1, 0.96, 0, 0}, {1, 0.96, 0, 0}}, "coincident");
    m = list->molecules[0];
    ASSERT_TRUE(submit(list)) << lastAlert();
    ASSERT_TRUE(runUntilJobsEnd(60)) << logs();
    EXPECT_EQ(m->jobRetCode, 8);
    const std::string reason = "MOPAC stopped the job: ATOMS 3 AND 2 ARE SEPARATED BY 0.0000 ANGSTROMS. GEOMETRY IN "
                               "ERROR, FIX FAULT BEFORE CONTINUING. Atoms: 3 and 2";
    EXPECT_EQ(lastAlert(), "Job \"coincident\" terminated with \"" + reason + "\".");
    EXPECT_EQ(memberSection(kSectionArchive), "");
}

// Ammonia's frequencies at HF/6-31G* held 421 MB with the job limit unset
// (psi4 at its 256 MB) while the estimate said 100: psi4's analytic
// Hessian alone takes about 430 MB. The estimate counts it, so the job
// takes its Hessian from differences of gradients and psi4 stays within
// the setting. The geometry is not optimised (gradient rms about 5e-3, too
// small for psi4 to stop projecting the rotations): the output says so.
TEST_F(JobEngines, FrequencyJobStaysWithinItsMemorySetting) {
    require("psi4");
    list = savedList("ammonia_freq", "SOPT FREQ HF/6-31G*",
                     {{7, 0.0, 0.0, 0.1162}, {1, 0.0, 0.9377, -0.2711}, {1, 0.8121, -0.4689, -0.2711},
                      {1, -0.8121, -0.4689, -0.2711}},
                     "ammonia");
    m = list->molecules[0];
    ASSERT_TRUE(submit(list)) << lastAlert();
    ASSERT_TRUE(runUntilJobsEnd(600)) << logs();
    const std::string output = memberSection(kSectionOutput);
    ASSERT_EQ(m->jobRetCode, 0) << m->jobMessage << "\n" << output.substr(0, 2000);
    const size_t at = output.find(" Memory: ");
    ASSERT_NE(at, std::string::npos) << output.substr(0, 2000);
    const std::string line = output.substr(at, output.find('\n', at) - at);
    std::printf("[ memory   ]%s\n", line.c_str());
    long estimate = 0, setting = 0, peak = 0;
    ASSERT_EQ(std::sscanf(line.c_str() + line.find("about "),
                          "about %ld MB estimated in a setting of %ld MB; psi4 held at most %ld MB", &estimate, &setting,
                          &peak),
              3)
        << line;
    EXPECT_NE(line.find("Hessian from differences of gradients"), std::string::npos) << line;
    EXPECT_GT(peak, 0);
    EXPECT_LE(peak, setting) << line;
    EXPECT_LE(peak, estimate) << line;
    EXPECT_LE(estimate, setting) << line;
    int width = 0;
    const std::vector<double> modes = property(memberSection(kSectionPropArchive), "VIBFREQ", &width);
    EXPECT_EQ(width, 13);
    EXPECT_EQ(modes.size(), 6u * 13) << "ammonia's six vibrations";
    EXPECT_NE(output.find("The geometry is not a stationary point (psi4's gradient rms "), std::string::npos)
        << output.substr(0, 2000);
}

// ------------------------------------------------------------ charged molecules

namespace {

// The reference values of the charged molecules (make_charge_references.py).
std::map<std::string, double> chargeReferences() {
    std::map<std::string, double> table;
    std::istringstream in(SlurpFile(std::string(OV_TEST_DATA_DIR) + "/charge_references.txt"));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        table[line.substr(0, line.find('|'))] = std::atof(line.substr(line.rfind('|') + 1).c_str());
    }
    return table;
}

// Fills the list's molecule from an SD file of the test data, as opening it does.
std::function<void(_MoleculeList*, _Molecule*)> fromSDFile(const char* file) {
    return [file](_MoleculeList* list, _Molecule* m) {
        FILE* f = std::fopen((std::string(OV_TEST_DATA_DIR) + "/" + file).c_str(), "r");
        ASSERT_NE(f, nullptr) << file;
        EXPECT_NE(ReadMDLFile(list, m, f, 'sdf '), 0) << file;
        std::fclose(f);
    };
}

}  // namespace

// A charged molecule read from a file ran neutral and reported success: the
// file's formal charges are the job's charge, and the energy is the ion's.
TEST_F(JobEngines, IonReadFromAFileRunsWithItsCharge) {
    const std::map<std::string, double> values = chargeReferences();
    const struct {
        const char* engine;
        const char* file;
        const char* keywords;
        const char* reference;
        int charge;
        double tolerance;
    } cases[] = {
        {"psi4", "oxalate.sdf", "SOPT HF 6-31G*", "oxalate_hf_631gs", -2, 1e-6},
        {"mopac", "oxalate.sdf", "SOPT AM1", "oxalate_am1", -2, 1e-3},
        {"mopac", "ammonium.sdf", "SOPT AM1", "ammonium_am1", 1, 1e-3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        std::string path;
        if (!OVFindProgram(c.engine, &path)) continue;
        list = savedListOf(c.reference, c.keywords, fromSDFile(c.file));
        m = list->molecules[0];
        EXPECT_EQ(m->calc.charge, c.charge);
        ASSERT_TRUE(submit(list)) << lastAlert();
        ASSERT_TRUE(runUntilJobsEnd(120)) << logs();
        EXPECT_EQ(m->jobRetCode, 0) << m->jobMessage << logs();
        EXPECT_EQ(m->calc.charge, c.charge) << "read back with its charge";
        const double energy = archiveEnergy(memberSection(kSectionArchive));
        // The archive of a semi-empirical job holds its heat in kcal/mol.
        EXPECT_NEAR(energy, values.at(c.reference), c.tolerance);
        EXPECT_GT(std::fabs(values.at("oxalate_neutral_hf") - values.at("oxalate_hf_631gs")), 0.1)
            << "the neutral molecule's energy is far from the ion's";
    }
}

// An ion saved with the charge 0 (as lists written before the charge was
// taken from the file hold it) cannot run: its electrons do not pair up as
// a singlet. It is refused before anything starts, naming both numbers.
TEST_F(JobEngines, OddElectronIonStoredNeutralIsRefusedBeforeItRuns) {
    list = savedList("ammonium_neutral", "SOPT AM1",
                     {{7, 0, 0, 0}, {1, 0.5947, 0.5947, 0.5947}, {1, -0.5947, -0.5947, 0.5947},
                      {1, -0.5947, 0.5947, -0.5947}, {1, 0.5947, -0.5947, -0.5947}},
                     "ammonium");
    m = list->molecules[0];
    ASSERT_EQ(m->calc.charge, 0);
    EXPECT_FALSE(submit(list));
    const std::string refusal = "The multiplicity value [1] is not valid for \"ammonium\" with a charge value of [0]: "
                                "its 9 valence electrons make even (doublet, quartet ...) multiplicities only.";
    EXPECT_EQ(lastAlert(), refusal);
    EXPECT_EQ(gJobListHead, nullptr) << "no job was recorded";
    EXPECT_EQ(m->doc->readOnly, 0u) << "its documents stay with the application";

    // The document on disk is what runs: it still says 0 while the
    // molecule in memory was mended without saving, and is refused before
    // submission (it was submitted, and refused by the run-list program).
    m->calc.charge = 1;
    EXPECT_FALSE(submit(list));
    EXPECT_EQ(lastAlert(), refusal);
    EXPECT_EQ(gJobListHead, nullptr) << "no job was recorded";
    EXPECT_EQ(memberSection(kSectionArchive), "") << "nothing ran";
    EXPECT_TRUE(stepsRun().empty()) << logs();
}

// An element the engine has no parameters for at the level failed after
// MOPAC ran ("It holds no heat of formation"); it is refused before
// submission, naming the element and the method.
TEST_F(JobEngines, ElementTheEngineLacksIsRefusedBeforeSubmission) {
    const std::vector<FixtureAtom> ticl4 = {
        {22, 0, 0, 0}, {17, 1.24, 1.24, 1.24}, {17, -1.24, -1.24, 1.24}, {17, -1.24, 1.24, -1.24},
        {17, 1.24, -1.24, -1.24}};
    for (const char* method : {"AM1", "PM3"}) {
        SCOPED_TRACE(method);
        list = savedList((std::string("ticl4_") + method).c_str(), (std::string("SOPT ") + method).c_str(), ticl4,
                         "TiCl4");
        EXPECT_FALSE(submit(list));
        EXPECT_EQ(lastAlert(), std::string("The ") + method + " method does not support Titanium in molecule \"TiCl4\".");
        EXPECT_EQ(gJobListHead, nullptr);
    }
}

// A multiplicity the electrons the engine treats cannot make ran and
// "succeeded" (H2 as a quintet at AM1: MOPAC with -1 beta electrons, an H
// atom as a quartet) or killed the engine (water as a septet at AM1, as a
// nonet at HF/STO-3G). It is refused before submission, naming both
// numbers; the run-list program refuses a document that holds it on disk.
TEST_F(JobEngines, ImpossibleMultiplicityIsRefusedBeforeSubmission) {
    const std::vector<FixtureAtom> h2 = {{1, 0, 0, 0}, {1, 0.74, 0, 0}}, h = {{1, 0, 0, 0}};
    const struct {
        const char* name;
        const char* keywords;
        std::vector<FixtureAtom> atoms;
        int multiplicity;
        const char* refusal;
    } cases[] = {
        {"h2_quintet", "SOPT AM1", h2, 5,
         "The multiplicity value [5] is not valid for \"h2_quintet\" with a charge value of [0]: a multiplicity of 5 "
         "needs 4 unpaired electrons and AM1 treats 2 valence electrons."},
        {"h_quartet", "SOPT AM1", h, 4,
         "The multiplicity value [4] is not valid for \"h_quartet\" with a charge value of [0]: a multiplicity of 4 "
         "needs 3 unpaired electrons and AM1 treats 1 valence electron."},
        {"water_septet", "SOPT AM1", FixtureWater(), 7,
         "The multiplicity value [7] is not valid for \"water_septet\" with a charge value of [0]: 7 of its 8 "
         "valence electrons would have one spin and AM1 has 6 orbitals."},
        {"water_nonet", "SOPT HF STO-3G", FixtureWater(), 9,
         "The multiplicity value [9] is not valid for \"water_nonet\" with a charge value of [0]: 9 of its 10 "
         "electrons would have one spin and STO-3G has 7 orbitals."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        list = savedListOf(c.name, c.keywords, [&](_MoleculeList* l, _Molecule* mol) {
            EXPECT_EQ(MoleculeSetName(mol, l, c.name), 0);
            for (const FixtureAtom& a : c.atoms) insertAtom(mol, nullptr, a.z, kGeometryTetrahedral, 0, a.x, a.y, a.w);
            mol->calc.multiplicity = c.multiplicity;
        });
        m = list->molecules[0];
        EXPECT_FALSE(submit(list));
        EXPECT_EQ(lastAlert(), c.refusal);
        EXPECT_EQ(gJobListHead, nullptr) << "no job was recorded";
    }
    // The document on disk holds the nonet, the molecule in memory was
    // mended without saving: the document is what runs, refused before
    // submission with its whole reason (longer than the molecule's
    // 131-character message field).
    m->calc.multiplicity = 1;
    EXPECT_FALSE(submit(list));
    const std::string refusal = cases[3].refusal;
    ASSERT_GT(refusal.size(), 131u);
    EXPECT_EQ(lastAlert(), refusal);
    EXPECT_EQ(gJobListHead, nullptr) << "no job was recorded";
    EXPECT_TRUE(stepsRun().empty()) << logs();
}

// psi4's reason was cut at 131 characters where the user reads it (the
// molecule's message field holds 132 bytes): four hydrogens on one point
// make psi4 list every pair that is too close, and the end-of-job alert
// gives the reason whole.
TEST_F(JobEngines, LongPsi4ReasonIsShownWhole) {
    require("psi4");
    list = savedList("crowded", "SOPT HF STO-3G", std::vector<FixtureAtom>(4, FixtureAtom{1, 0, 0, 0}), "crowded");
    m = list->molecules[0];
    ASSERT_TRUE(submit(list)) << lastAlert();
    ASSERT_TRUE(runUntilJobsEnd(60)) << logs();
    EXPECT_NE(m->jobRetCode, 0) << m->jobMessage;
    const std::string reason = "psi4 ended with status 1: ValidationError: Following atoms are too close: [(0, 1, 0.0), "
                               "(0, 2, 0.0), (0, 3, 0.0), (1, 2, 0.0), (1, 3, 0.0), (2, 3, 0.0)]";
    ASSERT_GT(reason.size(), 131u);
    EXPECT_EQ(std::string(m->jobMessage), reason.substr(0, 131)) << "the document's field as it was";
    EXPECT_EQ(lastAlert(), "Job \"crowded\" terminated with \"" + reason + "\".");
}

// A radical read from an SD file ("M  RAD") arrived as a singlet, which
// its odd electron count refuses: it runs as a doublet (UHF), at psi4's
// own energy.
TEST_F(JobEngines, RadicalFromAnSDFileRunsAsADoublet) {
    require("psi4");
    list = savedListOf("methyl", "SOPT HF 6-31G*", fromSDFile("methyl.sdf"));
    m = list->molecules[0];
    EXPECT_EQ(m->calc.multiplicity, 2);
    ASSERT_TRUE(submit(list)) << lastAlert();
    ASSERT_TRUE(runUntilJobsEnd(60)) << logs();
    ASSERT_EQ(m->jobRetCode, 0) << m->jobMessage << logs();
    EXPECT_EQ(m->calc.multiplicity, 2) << "read back as a doublet";
    EXPECT_NEAR(archiveEnergy(memberSection(kSectionArchive)), chargeReferences().at("methyl_uhf_631gs"), 1e-6);
    EXPECT_NE(memberSection(kSectionOutput).find("Multiplicity: 2"), std::string::npos);
}

// A CCSD(T) job leaves its SCF orbitals and no density of its own: its
// density surface failed with "Unable to complete all graphics" until an
// HF job replaced the result. Right after the job the density and the
// potential on it are made from the SCF density, and the graphics output
// says so.
TEST_F(JobEngines, SurfacesRightAfterACorrelatedJobAreOfItsScfDensity) {
    require("psi4");
    list = savedListOf("ammonium_ccsdt", "SOPT CCSD(T) 3-21G", fromSDFile("ammonium.sdf"));
    m = list->molecules[0];
    ASSERT_TRUE(submit(list)) << lastAlert();
    ASSERT_TRUE(runUntilJobsEnd(120)) << logs();
    ASSERT_EQ(m->jobRetCode, 0) << m->jobMessage << logs();
    OVClearAlerts();
    SurfaceRequestChoice choice;  // as Display > Surfaces > Add... makes it
    choice.kind = "density";
    choice.property = "potential";
    _IsoEntity* e = makeSurfaceEntry(m, SurfaceRequestKeywords(choice).c_str(), SurfaceRequestInfos(choice));
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(StartSurfaceGraphics(m), 0);
    ASSERT_TRUE(runUntil([&] { return m->jobPid >= 0; }, 60)) << "the graphics engine did not end";
    ASSERT_NE(m->surfaces->workFolder, nullptr);
    const std::string output = SlurpFile(std::string(m->surfaces->workFolder) + "/output");
    EXPECT_EQ(e->disp, 1) << (OVShownAlerts().empty() ? "" : OVShownAlerts()[0].explanation) << output;
    EXPECT_TRUE(OVShownAlerts().empty()) << OVShownAlerts()[0].explanation;
    EXPECT_NE(output.find("The archive holds no CCSD(T) density: the surface is of the SCF density."),
              std::string::npos)
        << output;
    // The cation's potential is positive all over its surface.
    const sur* s = IsoEntityMesh(e);
    ASSERT_NE(s, nullptr);
    EXPECT_GT(s->vertexCounts[0], 100);
    EXPECT_GT(s->propMin, 50.0f);
    EXPECT_LT(s->propMax, 300.0f);
}

// ------------------------------------------------- results used at once, by arrival

namespace {

// Fills the list's molecule as opening a file of that type does: the
// molecule carries the file's type until it is saved in a list.
std::function<void(_MoleculeList*, _Molecule*)> openedFile(const char* file, uint32_t type) {
    return [file, type](_MoleculeList* list, _Molecule* m) {
        const std::string path = std::string(OV_TEST_DATA_DIR) + "/arrivals/" + file;
        FILE* f = std::fopen(path.c_str(), "r");
        ASSERT_NE(f, nullptr) << path;
        _DocInfo doc{};
        doc.type = type;
        doc.data = m;
        doc.stream = f;
        EXPECT_EQ(ReadForeignFile(&doc, m, f), 0) << file;
        std::fclose(f);
        EXPECT_EQ(list->count, 1) << file;
        EXPECT_EQ(m->main->centreCount, 6) << file;
    };
}

// Methanol placed atom by atom, as the kit, a SMILES or a paste leave it.
void buildMethanol(_MoleculeList* list, _Molecule* m) {
    const FixtureAtom atoms[] = {{6, -0.0467, 0.6628, 0.0},   {8, -0.0467, -0.7570, 0.0},
                                 {1, 0.9006, -1.0318, 0.0},   {1, -1.0869, 0.9935, 0.0},
                                 {1, 0.4336, 1.0779, 0.8920}, {1, 0.4336, 1.0779, -0.8920}};
    EXPECT_EQ(MoleculeSetName(m, list, "methanol"), 0);
    std::vector<_Center*> c;
    for (const FixtureAtom& a : atoms) c.push_back(insertAtom(m, nullptr, a.z, kGeometryTetrahedral, 0, a.x, a.y, a.w));
    for (int k : {1, 3, 4, 5}) insertLink(m, c[0], c[size_t(k)], 1);
    insertLink(m, c[1], c[2], 1);
}

}  // namespace

// A molecule opened from a file and saved as a list at submission kept its
// file's type: the results read back counted as made for another
// structure, so the output window said "modified" and a surface failed
// with "Unable to load structural information [1]" until the list was
// opened again. Every way a molecule arrives, through psi4 and MOPAC: its
// output, a surface and its spectrum's modes right after the job.
TEST_F(JobEngines, ResultsOfEveryArrivalAreUsableRightAfterTheJob) {
    OVSetMainBundlePath(OV_BUNDLE_DIR);  // the windows' descriptions
    const std::string shared = kJobsShared;
    const struct {
        const char* name;
        const char* engine;
        const char* keywords;
        std::function<void(_MoleculeList*, _Molecule*)> fill;
    } cases[] = {
        {"from_xyz", "psi4", "SOPT HF STO-3G", openedFile("methanol.xyz", 'xyz ')},
        {"from_sdf", "mopac", "SOPT AM1", openedFile("methanol.sdf", 'sdf ')},
        {"from_mol2", "psi4", "OPT FREQ HF STO-3G", openedFile("methanol.mol2", 'Syb2')},
        {"from_pdb", "mopac", "SOPT AM1", openedFile("methanol.pdb", 'pdb ')},
        {"built", "psi4", "SOPT HF STO-3G", buildMethanol},
        // A retrieved molecule computes its surfaces in a directory of its own.
        {"retrieved", "mopac", "SOPT AM1",
         [&shared](_MoleculeList* list, _Molecule* m) {
             buildMethanol(list, m);
             EXPECT_EQ(OrvantaModelAutogenSurfacesForMol(m, shared.c_str()), 0);
             EXPECT_EQ(m->docType, kDocTypeDirectory);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path;
        if (!OVFindProgram(c.engine, &path)) continue;
        OVClearAlerts();
        list = savedListOf(c.name, c.keywords, c.fill);
        m = list->molecules[0];
        ASSERT_TRUE(submit(list)) << lastAlert();
        ASSERT_TRUE(runUntilJobsEnd(120)) << logs();
        const std::string engineOutput = memberSection(kSectionOutput);
        const size_t tail = std::min<size_t>(engineOutput.size(), 3000);
        ASSERT_EQ(m->jobRetCode, 0) << m->jobMessage << "\n" << engineOutput.substr(engineOutput.size() - tail);
        EXPECT_EQ(m->docType, kDocTypeMolecule);
        EXPECT_FALSE(compDataInvalid(m)) << "the results read back are the molecule's";
        // The energy the properties pane and the sheet's ENERGY show.
        EXPECT_LT(GetMolEnergy(m, 0), 0.0);

        // Display > Output: the engine's output, not "modified".
        ASSERT_EQ(OpenOutputWindow(), noErr);
        WindowRef output = GetListOutputWindow(list);
        ASSERT_NE(output, nullptr);
        OVRunEventLoopIterations(3);
        TXNObject text = nullptr;
        GetWindowProperty(output, 'OvPr', kTextObjectTag, sizeof text, nullptr, &text);
        const std::string shown = text ? OVTXNCopyText(text) : "";
        EXPECT_EQ(shown.find(kOutputModified), std::string::npos) << shown.substr(0, 200);
        EXPECT_GT(shown.size(), 500u) << shown;
        CloseListOutputWindow(list);

        // Display > Surfaces > Add…, OK: the density is computed and shown.
        OVClearAlerts();
        ASSERT_NE(OpenSurfaceAddDialog(), nullptr);
        ASSERT_EQ(SendCommandToWindow(SurfaceAddDialogWindow(), 'ok  '), noErr);
        ASSERT_TRUE(runUntil([&] { return m->jobPid >= 0; }, 60)) << "the graphics engine did not end";
        const _IsoEntity* surface = m->isoEntities;
        while (surface && surface->next) surface = surface->next;
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ(surface->disp, 1) << (OVShownAlerts().empty() ? "" : OVShownAlerts()[0].explanation);
        EXPECT_TRUE(OVShownAlerts().empty()) << OVShownAlerts()[0].message << " " << OVShownAlerts()[0].explanation;

        // A frequency job's modes are there for the spectra.
        if (std::strstr(c.keywords, "FREQ")) {
            EXPECT_TRUE(m->vibration.present);
            EXPECT_EQ(m->vibration.modeCount, 12);
        }
    }
}

// Two words of one force field run that field, and the set-up shows the
// level that runs; two words of different force fields are refused before
// submission. SOPT MMFF MERCK passed every check and ran MMFF94 while the
// set-up showed MMFF (MMFF94s) with MERCK among its options. Energies of
// formamide against RDKit's MMFF94 and MMFF94s single points of the same
// geometry (tools/jobs/make_level_pair_references.py).
TEST_F(JobEngines, TwoWordsOfOneForceFieldRunTheLevelTheSetUpShows) {
    if (access((kJobsShared + "/ov_mechanics").c_str(), X_OK) != 0)
        GTEST_SKIP() << "ov_mechanics is not staged in this build";
    std::map<std::string, double> rdkit;
    std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/level_pair_references.txt");
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') rdkit[line.substr(0, line.find('|'))] = std::stod(line.substr(line.find('|') + 1));
    ASSERT_EQ(rdkit.size(), 2u);
    const struct {
        const char* name;
        const char* keywords;
        const char* shown;    // the set-up's method
        const char* variant;  // what runs
    } cases[] = {
        {"mmff94_merck", "SOPT MMFF94 MERCK", "MMFF94", "MMFF94"},
        {"merck", "SOPT MERCK", "MERCK", "MMFF94"},
        {"mmff_mmff94s", "SOPT MMFF MMFF94S", "MMFF", "MMFF94s"},
        {"mmff94s_mmff", "SOPT MMFF94S MMFF", "MMFF94S", "MMFF94s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keywords);
        list = savedListOf(c.name, c.keywords, fromSDFile("formamide.sdf"));
        m = list->molecules[0];
        EXPECT_STREQ(m->calc.method, c.shown);
        ASSERT_TRUE(submit(list)) << lastAlert();
        ASSERT_TRUE(runUntilJobsEnd(120)) << logs();
        EXPECT_EQ(m->jobRetCode, 0) << m->jobMessage << logs();
        ASSERT_NE(m->energies, nullptr) << logs();
        constexpr double kHartreePerKcal = 0.0015936012188902426;  // the molecule's energy is in hartree
        EXPECT_NEAR(m->energies->energy, rdkit[c.variant] * kHartreePerKcal, 1e-4 * kHartreePerKcal);
    }
    for (const char* keywords : {"SOPT MMFF MERCK", "SOPT MMFF94S MERCK", "SOPT MERCK MMFF"}) {
        SCOPED_TRACE(keywords);
        list = savedListOf("refused", keywords, fromSDFile("formamide.sdf"));
        EXPECT_FALSE(submit(list));
        EXPECT_NE(lastAlert().find("conflict: a job runs one method in one basis set."), std::string::npos)
            << lastAlert();
        EXPECT_EQ(gJobListHead, nullptr);
    }
}
