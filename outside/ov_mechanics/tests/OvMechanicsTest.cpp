// ov_mechanics end to end: runs on molecule directories (archive, property
// archive, return code), the table of bad inputs, a run killed or stopped
// part-way, and run mode 1 of the engine library over a shared segment.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mechanics/driver/MmDriver.h"
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/MmRunModes.h"
#include "mechanics/driver/tests/MmffSuiteMin.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string program() { return std::string(OV_BUNDLE_DIR) + "/SharedSupport/ov_mechanics"; }

struct Dir {
    fs::path path;
    Dir() {
        char tmpl[] = "/tmp/ovmechXXXXXX";
        path = mkdtemp(tmpl);
    }
    ~Dir() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

pid_t start(const Dir& d) {
    const std::string input = (d.path / "input").string();
    const pid_t pid = fork();
    if (pid == 0) {
        execl(program().c_str(), "ov_mechanics", input.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// Waits until the program catches SIGTERM (its handler is set a moment
// after it starts, later under the sanitizers); false after ten seconds.
bool catchesTerm(pid_t pid) {
    const std::string status = "/proc/" + std::to_string(pid) + "/status";
    for (int i = 0; i < 1000; ++i) {
        std::ifstream in(status);
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("SigCgt:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int runIn(const Dir& d, const std::string& input) {
    std::ofstream(d.path / "input") << input;
    const pid_t pid = start(d);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const char* kWaterAtoms =
    "8 0.0 0.0 0.1\n1 0.8 0.0 -0.5\n1 -0.8 0.0 -0.5\nENDCART\nBONDS\n1 2 1\n1 3 1\nENDBONDS\n";

// A long chain of carbons with hydrogens: many cycles to its minimum.
std::string chain(int carbons, const char* keys) {
    std::string s = std::string(keys) + "\nchain\n0 1\n";
    char line[128];
    for (int i = 0; i < carbons; ++i) {
        std::snprintf(line, sizeof line, "6 %f %f 0.0\n", 1.35 * i, 0.45 * (i % 2));
        s += line;
    }
    for (int i = 0; i < carbons; ++i)
        for (int h = 0; h < 2; ++h) {
            std::snprintf(line, sizeof line, "1 %f %f %f\n", 1.35 * i, 0.45 * (i % 2) + (i % 2 ? 0.7 : -0.7),
                          h ? 0.95 : -0.95);
            s += line;
        }
    s += "ENDCART\nBONDS\n";
    for (int i = 1; i < carbons; ++i) s += std::to_string(i) + " " + std::to_string(i + 1) + " 1\n";
    for (int i = 0; i < carbons; ++i)
        for (int h = 0; h < 2; ++h) s += std::to_string(i + 1) + " " + std::to_string(carbons + 1 + 2 * i + h) + " 1\n";
    s += "ENDBONDS\n";
    return s;
}

}  // namespace

TEST(OvMechanics, WaterArchivePropertiesAndReturnCode) {
    Dir d;
    ASSERT_EQ(runIn(d, std::string("OPT MMFF94 DO_PROPARC\nwater\n0 1\n") + kWaterAtoms), 0)
        << slurp(d.path / "output");
    const std::string archive = slurp(d.path / "archive");
    EXPECT_EQ(archive.rfind("water\n ..\n   3   0   0   0", 0), 0u) << archive;
    EXPECT_NE(archive.find(" MECH     MMFF94"), std::string::npos) << archive;
    EXPECT_NE(archive.find("GEOMETRY\n"), std::string::npos);
    EXPECT_NE(archive.find("ENERGY  \n"), std::string::npos);
    EXPECT_NE(archive.find("GEOMETRY2 \n"), std::string::npos);
    const std::string props = slurp(d.path / "proparc");
    for (const char* name : {"MM_ENERGY", "GNORM", "MM_ATOM_TYPES", "MM_CHARGE", "DIPOLE_MAG", "MECH_CPUTIME_1"})
        EXPECT_NE(props.find(name), std::string::npos) << name;
    EXPECT_NE(slurp(d.path / "ret_code").find("   0 0"), std::string::npos) << slurp(d.path / "ret_code");
}

// AMBER cannot type a zinc with four waters, and without EXTEND the run
// ends with status 6: no archive claims a result (the input geometry with
// energy 0.0 once did).
TEST(OvMechanics, AFailedAmberRunWritesNoArchive) {
    Dir d;
    const std::string input =
        "OPT AMBER99 NOSYMTRY\nzinc\n2 1\n30 0 0 0\n8 2.0 0 0\n8 -2.0 0 0\n8 0 2.0 0\n8 0 -2.0 0\n"
        "1 2.6 0.7 0\n1 2.6 -0.7 0\n1 -2.6 0.7 0\n1 -2.6 -0.7 0\n1 0.7 2.6 0\n1 -0.7 2.6 0\n1 0.7 -2.6 0\n"
        "1 -0.7 -2.6 0\nENDCART\nBONDS\n1 2 1\n1 3 1\n1 4 1\n1 5 1\n2 6 1\n2 7 1\n3 8 1\n3 9 1\n4 10 1\n4 11 1\n"
        "5 12 1\n5 13 1\nENDBONDS\n";
    EXPECT_EQ(runIn(d, input), 6) << slurp(d.path / "output");
    EXPECT_FALSE(fs::exists(d.path / "archive")) << slurp(d.path / "archive");
    EXPECT_NE(slurp(d.path / "ret_code").find("   6 "), std::string::npos) << slurp(d.path / "ret_code");
}

TEST(OvMechanics, MetalComplexWithExtendedTypes) {
    Dir d;
    // A zinc with four waters: MMFF94 falls back to the generic field (EXTEND).
    const std::string input =
        "OPT MMFF94 EXTEND NOSYMTRY\nzinc\n2 1\n30 0 0 0\n8 2.0 0 0\n8 -2.0 0 0\n8 0 2.0 0\n8 0 -2.0 0\n"
        "1 2.6 0.7 0\n1 2.6 -0.7 0\n1 -2.6 0.7 0\n1 -2.6 -0.7 0\n1 0.7 2.6 0\n1 -0.7 2.6 0\n1 0.7 -2.6 0\n"
        "1 -0.7 -2.6 0\nENDCART\nBONDS\n1 2 1\n1 3 1\n1 4 1\n1 5 1\n2 6 1\n2 7 1\n3 8 1\n3 9 1\n4 10 1\n4 11 1\n"
        "5 12 1\n5 13 1\nENDBONDS\n";
    const int status = runIn(d, input);
    EXPECT_TRUE(status == 0 || status == 2) << status << "\n" << slurp(d.path / "output");
    EXPECT_NE(slurp(d.path / "archive").find("\n 30 "), std::string::npos);
}

TEST(OvMechanics, BadInputs) {
    struct Row {
        const char* name;
        const char* input;   // null: no input file
        int status;
        const char* text;    // in the output or the return code
    };
    const Row rows[] = {
        {"missing input", nullptr, 2, "could not be read"},
        {"truncated before the charge line", "OPT MMFF94\ntitle\n", 2, "charge and multiplicity"},
        {"no ENDCART", "OPT MMFF94\nt\n0 1\n8 0 0 0\n", 2, "ENDCART"},
        {"non-numeric coordinate", "OPT MMFF94\nt\n0 1\n8 0 zero 0\nENDCART\n", 2, "is not an atom"},
        {"bond to a missing atom", "OPT MMFF94\nt\n0 1\n8 0 0 0\nENDCART\nBONDS\n1 9 1\nENDBONDS\n", 2,
         "is not a bond"},
        {"unknown alignment-centre code", "OPT MMFF94\nt\n0 1\n8 0 0 0\nENDCART\nPHARMACOPHORE\n"
                                          "NOCODE 0 1 2 3 1.0 1.0 0\nENDPHARMACOPHORE\n",
         2, "is not an alignment centre"},
        {"alignment centre without its priority", "OPT MMFF94\nt\n0 1\n8 0 0 0\nENDCART\nPHARMACOPHORE\n"
                                                  "HBA_center 0 1 2 3 1.0 1.0\nENDPHARMACOPHORE\n",
         2, "is not an alignment centre"},
        {"alignment centre priority out of range", "OPT MMFF94\nt\n0 1\n8 0 0 0\nENDCART\nPHARMACOPHORE\n"
                                                   "HBA_center 0 1 2 3 1.0 1.0 9\nENDPHARMACOPHORE\n",
         2, "is not an alignment centre"},
        {"unknown type without extensions", "OPT SYBYL NOEXTEND PRINTLEV=1\nt\n0 1\n79 0 0 0\n14 2.3 0 0\nENDCART\n"
                                            "BONDS\n1 2 1\nENDBONDS\n",
         5, "..Make sure the bonding is correct.\n..To overide try keywords EXTEND, DEFZERO, or FMISSING\n"},
    };
    for (const Row& r : rows) {
        Dir d;
        int status;
        if (r.input == nullptr) {
            const pid_t pid = start(d);
            int ws = 0;
            waitpid(pid, &ws, 0);
            status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
        } else {
            status = runIn(d, r.input);
        }
        EXPECT_EQ(status, r.status) << r.name;
        const std::string said = slurp(d.path / "output") + slurp(d.path / "ret_code");
        EXPECT_NE(said.find(r.text), std::string::npos) << r.name << "\n" << said;
    }
}

// The pharmacophore alignment task (ALIGNPHARM) as the job path runs it:
// paracetamol against a pharmacophore of four of its own features (placed
// by RDKit and moved by a known rigid motion; tools/geometry/
// make_pharmacophore_fixture.py). The best match puts all four within
// tolerance with a least-squares score of zero and names the ligand centres
// on the pharmacophore's ring, acceptor, donor and hydrophobe: the centres
// are listed heteroatoms first in atom order (carbonyl O 1, amide N 2,
// phenol O 3), then the ring (4) and the acetyl group (5). Element codes
// find no candidates for feature sets, and a run without a pharmacophore
// says so.
TEST(OvMechanics, AlignmentTaskPutsALigandOnAPharmacophore) {
    const std::string fixture = slurp(fs::path(OV_TEST_DATA_DIR) / "align_paracetamol.input");
    ASSERT_EQ(fixture.rfind("MMFF94 NOOPT ALIGNPHARM=1\n", 0), 0u);
    const size_t block = fixture.find("PHARMACOPHORE\n"), end = fixture.find("ENDPHARMACOPHORE\n");
    ASSERT_NE(end, std::string::npos);
    const std::string body = fixture.substr(fixture.find('\n') + 1);
    struct Row {
        const char* name;
        std::string input;
        const char* said;
    };
    const Row rows[] = {
        {"feature codes", fixture, "\n Found 3 matches:\n"},
        {"element codes", "MMFF94 NOOPT ALIGNPHARM\n" + body,
         " Internal error in pharmacaphroe matching: Not enough centers for type HPHOBE_ring."},
        {"no pharmacophore", fixture.substr(0, block) + fixture.substr(end + 17),
         "There is no pharmacaphore to match to!\n"},
    };
    for (const Row& r : rows) {
        Dir d;
        EXPECT_EQ(runIn(d, r.input), 0) << r.name;
        const std::string output = slurp(d.path / "output");
        EXPECT_NE(output.find(r.said), std::string::npos) << r.name << "\n" << output;
        EXPECT_EQ(output.find("not available"), std::string::npos) << r.name;
        if (&r != &rows[0]) continue;
        const size_t best = output.find("\n       1 : ");
        ASSERT_NE(best, std::string::npos) << output;
        int index = 0, within = 0, map[4] = {0, 0, 0, 0};
        double quality = 0.0, score = 1.0;
        ASSERT_EQ(std::sscanf(output.c_str() + best, " %d : %lf %lf %d { %d %d %d %d }", &index, &quality, &score, &within,
                              &map[0], &map[1], &map[2], &map[3]),
                  8)
            << output.substr(best, 80);
        EXPECT_NEAR(quality, 1.0, 1e-3);
        EXPECT_LT(score, 1e-6);
        EXPECT_EQ(within, 4);
        EXPECT_EQ(std::vector<int>(map, map + 4), (std::vector<int>{4, 1, 3, 5}));
    }
}

TEST(OvMechanics, AKilledRunLeavesThePreviousFilesAndAStoppedOneWritesThemWhole) {
    Dir d;
    std::ofstream(d.path / "archive") << "previous archive\n";
    std::ofstream(d.path / "proparc") << "previous properties\n";
    std::ofstream(d.path / "input") << chain(400, "OPT MMFF94 NOSYMTRY DO_PROPARC OPTCYCLE=100000");
    pid_t pid = start(d);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, SIGKILL);
    int ws = 0;
    waitpid(pid, &ws, 0);
    ASSERT_TRUE(WIFSIGNALED(ws)) << "the run ended before it was killed";
    EXPECT_EQ(slurp(d.path / "archive"), "previous archive\n");
    EXPECT_EQ(slurp(d.path / "proparc"), "previous properties\n");
    // SIGTERM: the minimizer stops at the end of a cycle and the files are whole.
    pid = start(d);
    ASSERT_TRUE(catchesTerm(pid));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, SIGTERM);
    waitpid(pid, &ws, 0);
    ASSERT_TRUE(WIFEXITED(ws));
    const std::string archive = slurp(d.path / "archive");
    EXPECT_NE(archive.find("GEOMETRY2 \n"), std::string::npos);
    EXPECT_NE(slurp(d.path / "ret_code").find("stopped on request"), std::string::npos) << slurp(d.path / "ret_code");
    for (const auto& e : fs::directory_iterator(d.path))
        EXPECT_EQ(e.path().filename().string().find(".XXXXXX"), std::string::npos);
}

TEST(OvMechanics, RunModeOneOverASharedSegment) {
    setenv("ORVA_MECHANICS", (std::string(OV_BUNDLE_DIR) + "/SharedSupport").c_str(), 1);
    int st = 0;
    MmMolecule* mm = createMmMolecule(3, 0, nullptr, &st);
    const double xyz[3][3] = {{0, 0, 0.1}, {0.8, 0, -0.5}, {-0.8, 0, -0.5}};
    const int z[3] = {8, 1, 1};
    for (int i = 0; i < 3; ++i) setMmAtom(mm, i + 1, z[i], nullptr, nullptr, xyz[i], 0);
    setMmBond(mm, 1, 2, 1);
    setMmBond(mm, 1, 3, 1);
    ASSERT_EQ(setMmKeys(mm, "OPT MMFF94 NOSYMTRY"), 0);
    ASSERT_EQ(checkMmSanity(mm), 0);
    ASSERT_EQ(startMmMinimize(mm, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    const std::string name = "/dev/shm/ov_mm." + std::to_string(getuid()) + "." + std::to_string(getpid()) + ".0";
    struct stat sb;
    if (stat(name.c_str(), &sb) == 0) {
        EXPECT_EQ(sb.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(finishMmMinimize(mm), -1);   // mode 1 ends with -1, the engine's end state taken
    EXPECT_NE(stat(name.c_str(), &sb), 0);  // the segment is gone
    EXPECT_EQ(mmStatus(mm), 3);
    double r = 0.0;
    for (int k = 0; k < 3; ++k) r += std::pow(mm->coords[3 + k] - mm->coords[k], 2);
    EXPECT_NEAR(std::sqrt(r), 0.969, 2e-3);
    freeMmMolecule(mm);
}

TEST(OvMechanics, SuiteMoleculesReachRdkitsMinimum) {
    setenv("ORVA_EXEC", (std::string(OV_SOURCE_DIR) + "/resources").c_str(), 1);
    const suitemin::Suite s = suitemin::loadSuite();
    ASSERT_GT(s.molecules.size(), 200u);
    int checked = 0;
    for (size_t k : {size_t(0), size_t(150)}) {
        const suite::SuiteMolecule& m = s.molecules[k];
        const auto ref = s.minima.find(m.name);
        ASSERT_NE(ref, s.minima.end()) << m.name;
        std::ostringstream in;
        in << "OPT MMFF94S LONGVDW NOSYMTRY OPTCYCLE=1000 DEFUNITS=KCAL\n" << m.name << "\n0 1\n";
        in.precision(10);
        for (size_t i = 0; i < m.elements.size(); ++i)
            in << m.elements[i] << " " << m.coords[3 * i] << " " << m.coords[3 * i + 1] << " " << m.coords[3 * i + 2]
               << "\n";
        in << "ENDCART\nBONDS\n";
        for (const suite::SuiteBond& b : m.bonds[0]) in << b.a << " " << b.b << " " << b.order << "\n";
        in << "ENDBONDS\n";
        Dir d;
        ASSERT_EQ(runIn(d, in.str()), 0) << m.name << "\n" << slurp(d.path / "output");
        const std::string archive = slurp(d.path / "archive");
        const size_t at = archive.find("ENERGY  \n");
        ASSERT_NE(at, std::string::npos) << archive;
        const double e = std::strtod(archive.c_str() + at + 9, nullptr);
        EXPECT_LT(e, ref->second.energy + 1e-3) << m.name;
        ++checked;
    }
    EXPECT_EQ(checked, 2);
}

namespace {

// One molecule of the amine fixture as a job's input, after its keywords.
struct FixtureMolecule {
    std::string name, variant, atoms, bonds;
    int charge = 0;
    double reference = 0.0;

    std::string input(const std::string& keywords, const std::string& atomLines) const {
        return keywords + "\n" + name + "\n" + std::to_string(charge) + " 1\n" + atomLines + "ENDCART\nBONDS\n" + bonds +
               "ENDBONDS\n";
    }
};

std::vector<FixtureMolecule> loadAmineFixture() {
    std::ifstream in(fs::path(OV_TEST_DATA_DIR) / "mmff_amines.txt");
    std::vector<FixtureMolecule> out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "M") {
            out.emplace_back();
            int count = 0;
            words >> out.back().name >> count >> out.back().charge >> out.back().variant >> out.back().reference;
        } else if (kind == "A" && !out.empty()) {
            out.back().atoms += line.substr(2) + "\n";
        } else if (kind == "B" && !out.empty()) {
            out.back().bonds += line.substr(2) + "\n";
        }
    }
    return out;
}

// The energy and, in Angstrom, the full-precision geometry of a completed
// job's archive; false (with a failure) when the run did not complete.
bool runJob(const std::string& input, double* energy, std::string* angstromAtoms) {
    Dir d;
    const int status = runIn(d, input);
    EXPECT_EQ(status, 0) << slurp(d.path / "output");
    EXPECT_NE(slurp(d.path / "ret_code").find("Mechanics run completed."), std::string::npos);
    const std::string archive = slurp(d.path / "archive");
    const size_t at = archive.find("ENERGY  \n");
    EXPECT_NE(at, std::string::npos) << archive;
    if (status != 0 || at == std::string::npos) return false;
    *energy = std::strtod(archive.c_str() + at + 9, nullptr);
    if (angstromAtoms != nullptr) {
        angstromAtoms->clear();
        const size_t from = archive.find("GEOMETRY2 \n");
        EXPECT_NE(from, std::string::npos) << archive;
        if (from == std::string::npos) return false;
        std::istringstream rows(archive.substr(from + 11));
        int z = 0;
        double xyz[3];
        char row[128];
        const double bohr = 1.8897259885789233;
        while (rows >> z >> xyz[0] >> xyz[1] >> xyz[2]) {
            std::snprintf(row, sizeof row, "%d %.14f %.14f %.14f\n", z, xyz[0] / bohr, xyz[1] / bohr, xyz[2] / bohr);
            *angstromAtoms += row;
        }
    }
    return true;
}

}  // namespace

// Small amines and nitrogen compounds minimized by RDKit under MMFF94 and
// under MMFF94s (tools/mechanics/make_amine_fixture.py), run as jobs:
// "MMFF94" selects MMFF94, "MMFF" (the word of the application's minimizer)
// MMFF94s. The N-aryl amines, amides and the enamine differ between the
// variants (aniline at its MMFF94 minimum: 6.90 kcal/mol, under MMFF94s
// 9.74), so an energy of the wrong variant fails here.
// - Without symmetry and without a van der Waals cut-off a single point is
//   RDKit's energy of the same variant.
// - With symmetry (as the job code runs) a structure symmetric only within
//   the search's tolerance has its images rebuilt from the unique atoms:
//   the reported energy is that of the structure written, and close to
//   RDKit's.
// - An optimization completes (methylamine's once ended with status 2 and
//   an empty output) no higher than the symmetric single point; the
//   symmetric optimum of a structure whose minimum is slightly less
//   symmetric (4-nitroaniline, acetanilide) may lie a little above RDKit's.
TEST(OvMechanics, SmallAminesOptimizeAndSinglePointAsJobs) {
    const std::vector<FixtureMolecule> molecules = loadAmineFixture();
    ASSERT_EQ(molecules.size(), 36u);
    for (const FixtureMolecule& m : molecules) {
        ASSERT_TRUE(m.variant == "MMFF94" || m.variant == "MMFF94s") << m.variant;
        const std::string field = m.variant == "MMFF94" ? "MMFF94" : "MMFF";
        SCOPED_TRACE(m.name + " " + field);
        double exact = 0.0, symmetric = 0.0, written = 0.0, optimized = 0.0;
        std::string symmetricAtoms;
        if (runJob(m.input("SOPT NOSYMTRY LONGVDW " + field, m.atoms), &exact, nullptr)) {
            EXPECT_NEAR(exact, m.reference, 1e-5);
        }
        if (runJob(m.input("SOPT " + field, m.atoms), &symmetric, &symmetricAtoms)) {
            EXPECT_NEAR(symmetric, m.reference, 1e-2);
            if (runJob(m.input("SOPT NOSYMTRY " + field, symmetricAtoms), &written, nullptr)) {
                EXPECT_NEAR(written, symmetric, 1e-5);
            }
        }
        if (runJob(m.input("OPT " + field, m.atoms), &optimized, nullptr)) {
            EXPECT_LT(optimized, symmetric + 1e-5);
            EXPECT_GT(optimized, m.reference - 1e-2);
        }
    }

    // An optimization that cannot converge in its cycles: the reason is in
    // the output, not only "status 2".
    Dir d;
    EXPECT_EQ(runIn(d, chain(12, "OPT MMFF OPTCYCLE=1")), 2);
    EXPECT_NE(slurp(d.path / "output").find("Mechanics run ended with status 2: the minimizer stopped before the "
                                            "gradient met its tolerance"),
              std::string::npos)
        << slurp(d.path / "output");
}

// A cycle limit in every form the checks of a job accept runs that many
// cycles: OPTCYCLE=1e3 once ended after one cycle with exactly the
// OPTCYCLE=1 energy, as did 2E2 at MMFF94. Each form's run is the plain
// number's, to the archive's last digit; the one-cycle run stops short.
TEST(OvMechanics, ACycleLimitInAnyFormRunsThatManyCycles) {
    struct Run {
        int status;
        std::string archive;
    };
    auto run = [](const std::string& keywords) {
        Dir d;
        const int status = runIn(d, chain(12, keywords.c_str()));
        return Run{status, slurp(d.path / "archive")};
    };
    const struct {
        const char* plain;
        std::vector<const char*> forms;
    } rows[] = {
        {"OPT MMFF OPTCYCLE=1000",
         {"OPT MMFF OPTCYCLE=1e3", "OPT MMFF OPTCYCLE=1E3", "OPT MMFF OPTCYCLE=+1000", "OPT MMFF OPTCYCLE=001000",
          "OPT MMFF OPTCYCLE=1000.0", "OPT MMFF GEOMETRYCYCLE=1e3"}},
        {"OPT MMFF94 OPTCYCLE=200", {"OPT MMFF94 OPTCYCLE=2E2", "OPT MMFF94 OPTCYCLE=2e+2"}},
    };
    const Run one = run("OPT MMFF OPTCYCLE=1");
    EXPECT_EQ(one.status, 2);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.plain);
        const Run plain = run(row.plain);
        ASSERT_EQ(plain.status, 0);
        ASSERT_NE(plain.archive.find("ENERGY  \n"), std::string::npos);
        EXPECT_NE(plain.archive, one.archive);
        for (const char* form : row.forms) {
            SCOPED_TRACE(form);
            const Run r = run(form);
            EXPECT_EQ(r.status, plain.status);
            EXPECT_EQ(r.archive, plain.archive);
        }
    }
}
