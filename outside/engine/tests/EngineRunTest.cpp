// The engine program with the real engines (ctest label "engines"): its
// results against direct runs of psi4 and MOPAC (tools/engine), the files
// it leaves read back by the graphics engine and the property-archive
// reader, and every way a step can fail. Each test skips when its engine
// is not installed.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "graphics/ArchiveReader.h"
#include "graphics/CoreCharges.h"
#include "graphics/ExpTable.h"
#include "graphics/numerics/BasisBatch.h"
#include "graphics/numerics/BoysTables.h"
#include "graphics/numerics/DensityKernel.h"
#include "graphics/tests/SemiEmpiricalCases.h"
#include "kx/PropArchive.h"
#include "platform/system/Processes.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

const char* const kWater = "8 0.0 0.0 0.1173\n1 0.0 0.7572 -0.4692\n1 0.0 -0.7572 -0.4692\nENDCART\n";

std::string slurp(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool installed(const char* program) {
    std::string path;
    return OVFindProgram(program, &path);
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream s(text);
    for (std::string part; std::getline(s, part, separator);) parts.push_back(part);
    return parts;
}

// A molecule folder with its input; removed at the end.
class JobFolder {
 public:
    explicit JobFolder(const std::string& input) {
        static int serial = 0;
        dir_ = fs::temp_directory_path() / ("ov-engine-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
        fs::create_directories(dir_);
        std::ofstream(dir_ / "input") << input;
    }
    ~JobFolder() { fs::remove_all(dir_); }
    const fs::path& dir() const { return dir_; }
    std::string file(const char* name) const { return slurp(dir_ / name); }
    // The first number and the reason of ret_code.
    int status() const { return std::atoi(file("ret_code").c_str()); }
    std::string reason() const {
        std::string r = file("ret_code");
        size_t line = r.find('\n');
        return line == std::string::npos ? "" : r.substr(line + 1, r.find('\n', line + 1) - line - 1);
    }

    // Starts the engine program; extraEnv replaces variables of ours.
    pid_t start(const std::vector<std::string>& extraEnv = {}) const {
        const std::string program = std::string(OV_BUNDLE_DIR) + "/SharedSupport/ov_engine";
        const std::string folder = dir_.string() + "/";
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            bool replaced = false;
            for (const std::string& x : extraEnv)
                if (std::string(*e).compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0) replaced = true;
            if (!replaced) env.push_back(*e);
        }
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        std::vector<const char*> envp;
        for (const std::string& e : env) envp.push_back(e.c_str());
        envp.push_back(nullptr);
        const char* argv[] = {program.c_str(), "-d", folder.c_str(), nullptr};
        pid_t pid = 0;
        EXPECT_EQ(OVSpawnProcess(program.c_str(), argv, envp.data(), dir_.c_str(), &pid, nullptr), noErr);
        return pid;
    }
    int run(const std::vector<std::string>& extraEnv = {}) const { return wait(start(extraEnv)); }
    static int wait(pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

 private:
    fs::path dir_;
};

// The engine's environment giving the job the application's default
// memory limit (512 MB; without a limit psi4 gets its least, 256 MB).
std::vector<std::string> applicationDefaultMemory(const JobFolder& job) {
    fs::create_directories(job.dir() / "rc");
    std::ofstream(job.dir() / "rc" / "qchemrc") << "$rem\nMEMORY 67108864\n$end\n";
    return {"ORVA_QCHEMRC=" + (job.dir() / "rc").string()};
}

std::string waterJob(const std::string& keywords, int multiplicity = 1, const std::string& title = "water") {
    return keywords + "\n" + title + "\n0 " + std::to_string(multiplicity) + "\n" + kWater;
}

std::string jobFor(const std::string& name, const std::string& keywords, int multiplicity) {
    if (name.compare(0, 5, "water") == 0) return waterJob(keywords, multiplicity);
    if (name.compare(0, 12, "formaldehyde") == 0)
        return keywords + "\nformaldehyde\n0 1\n6 0 0 -0.529\n8 0 0 0.677\n1 0 0.935 -1.118\n1 0 -0.935 -1.118\nENDCART\n";
    return keywords + "\nmethylene\n0 " + std::to_string(multiplicity) +
           "\n6 0 0 0.1027\n1 0 0.9956 -0.3081\n1 0 -0.9956 -0.3081\nENDCART\n";
}

// The two energies after ENERGY in an archive.
std::pair<double, double> archiveEnergies(const std::string& archive) {
    size_t at = archive.find("\nENERGY\n");
    double e1 = NAN, e2 = NAN;
    if (at != std::string::npos) std::sscanf(archive.c_str() + at + 8, "%lf %lf", &e1, &e2);
    return {e1, e2};
}

std::unique_ptr<ArchiveMolecule> readArchive(const JobFolder& job) {
    std::FILE* archive = std::fopen((job.dir() / "archive").c_str(), "r");
    std::FILE* input = std::fopen((job.dir() / "input").c_str(), "r");
    std::unique_ptr<ArchiveMolecule> m;
    EXPECT_EQ(read_archive_streams("", archive, input, "input", &m), kArchiveOk);
    if (archive) std::fclose(archive);
    if (input) std::fclose(input);
    return m;
}

// The total density summed over a 0.12-bohr grid around the atoms.
double integratedDensity(const ArchiveMolecule& m) {
    init_exp_table();
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (int a = 0; a < m.atomCount; ++a)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], m.coordinates[3 * a + k] - 5.0f);
            hi[k] = std::max(hi[k], m.coordinates[3 * a + k] + 5.0f);
        }
    const float step = 0.12f;
    std::vector<float> x, y, z;
    for (float px = lo[0]; px <= hi[0]; px += step)
        for (float py = lo[1]; py <= hi[1]; py += step)
            for (float pz = lo[2]; pz <= hi[2]; pz += step) {
                x.push_back(px);
                y.push_back(py);
                z.push_back(pz);
            }
    int n = int(x.size()), nbf = m.basisCount, unused = 0, core = 0, diagonal = 0;
    std::vector<float> rho(n, 0.0f), work(size_t(nbf) * kBatchSize), flags(kBatchSize);
    const DensityMatrix* total = nullptr;
    for (const auto& d : m.densities)
        if (d->name == "total") total = d.get();
    if (!total) return 0;
    density_kernel(&m, m.coordinates.data(), &n, x.data(), y.data(), z.data(), rho.data(), &nbf, total->values.data(), m.shells.data(), m.exponents.data(), m.coefficients.data(),
                   m.atomShells.data(), &core, &unused, core_radius_sq_table, m.atomicNumber.data(), flags.data(),
                   work.data(), &diagonal);
    double sum = 0;
    for (float v : rho) sum += v;
    return sum * step * step * step;
}

// The job's property archive, read by the engines' reader.
struct Properties {
    explicit Properties(const JobFolder& job) {
        std::string text = job.file("proparc");
        std::FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
        int count = 0;
        if (f) {
            parsePropArc(f, &dict, &count, nullptr);
            std::fclose(f);
        }
    }
    ~Properties() { deletePropDict(&dict); }
    PropEntry* operator[](const char* name) { return findProp(name, &dict); }
    PropDict dict;
};

class Psi4Run : public ::testing::Test {
 protected:
    void SetUp() override {
        if (!installed("psi4")) GTEST_SKIP() << "psi4 is not installed";
    }
    // Water's energy, vibrations and modes against psi4's (the reference
    // line's fields), the vibrations within `tolerance` cm-1.
    static void checkWaterFrequencies(const JobFolder& job, const std::vector<std::string>& f, double tolerance);
};

TEST_F(Psi4Run, EnergiesEqualDirectPsi4Runs) {
    for (const std::string& line : split(slurp(std::string(OV_TEST_DATA_DIR) + "/psi4_reference.txt"), '\n')) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f = split(line, '|');
        if (f.size() != 4) continue;  // the frequency case has its own test
        const int multiplicity = std::atoi(f[2].c_str());
        JobFolder job(jobFor(f[0], f[1], multiplicity));
        ASSERT_EQ(job.run(), 0) << f[0] << "\n" << job.file("output");
        EXPECT_EQ(job.reason(), "Successful completion");
        const bool correlated = f[0].find("mp2") != std::string::npos;
        std::pair<double, double> e = archiveEnergies(job.file("archive"));
        EXPECT_NEAR(correlated ? e.second : e.first, std::atof(f[3].c_str()), 1e-8) << f[0];
        if (correlated) {
            EXPECT_LT(e.first, -75.9);  // the SCF energy before it
        }
        std::unique_ptr<ArchiveMolecule> m = readArchive(job);
        ASSERT_NE(m, nullptr) << f[0];
        EXPECT_EQ(m->unrestricted, multiplicity > 1 ? 1 : 0) << f[0];
        const int electrons = f[0].compare(0, 5, "water") == 0 ? 10 : f[0].compare(0, 12, "formaldehyde") == 0 ? 16 : 8;
        if (f[0] == "water_rhf" || f[0] == "methylene_uhf") {
            EXPECT_NEAR(integratedDensity(*m), electrons, 0.1) << f[0];
        }
        Properties props(job);
        PropEntry* dipole = props["DIPOLE"];
        ASSERT_NE(dipole, nullptr) << f[0];
        EXPECT_GT(std::fabs(dipole->values[2]), 0.5) << f[0];
        PropEntry* charges = props["MULLIKEN"];
        ASSERT_NE(charges, nullptr);
        EXPECT_EQ(charges->count, m->atomCount);
        // The orbital energies the molecule pane and the sheet show: the
        // water run is the SCF whose orbitals psi4 gave for the fixture.
        ASSERT_NE(props["E_HOMO"], nullptr) << f[0];
        ASSERT_NE(props["E_LUMO"], nullptr) << f[0];
        EXPECT_LT(props["E_HOMO"]->value, props["E_LUMO"]->value) << f[0];
        EXPECT_EQ(props["E_HOMO_BETA"] != nullptr, multiplicity > 1) << f[0];
        if (f[0] == "water_rhf") {
            const std::string orbitals = slurp(std::string(OV_TEST_DATA_DIR) + "/h2o_631gs_orbitals.txt");
            std::vector<std::string> energies;
            for (const std::string& l : split(orbitals, '\n'))
                if (l.compare(0, 7, "ENERGY ") == 0) energies.push_back(l.substr(7));
            ASSERT_EQ(energies.size(), 19u);
            EXPECT_NEAR(props["E_HOMO"]->value, std::atof(energies[4].c_str()), 1e-6);
            EXPECT_NEAR(props["E_LUMO"]->value, std::atof(energies[5].c_str()), 1e-6);
            EXPECT_EQ(props["HOMO_N"]->value, 5.0);
        }
        EXPECT_NE(job.file("output").find("Psi4"), std::string::npos);
    }
}

// The Hessian comes from psi4's analytic second derivatives where the job's
// memory holds them, else from differences of gradients: at the least
// memory (no setting) and at the application's default of 512 MB. psi4
// itself gives frequencies 0.054 cm-1 apart by the two routes
// (tools/engine/psi4_algorithm_spread.py); its integral algorithms, in core
// or direct, move them by less than 1e-4 cm-1. The property archive keeps
// two decimals.
TEST_F(Psi4Run, FrequenciesAndModesAreThoseOfPsi4) {
    std::vector<std::string> f;
    for (const std::string& line : split(slurp(std::string(OV_TEST_DATA_DIR) + "/psi4_reference.txt"), '\n'))
        if (line.compare(0, 11, "water_freq|") == 0) f = split(line, '|');
    ASSERT_EQ(f.size(), 5u);
    for (bool defaultMemory : {false, true}) {
        SCOPED_TRACE(defaultMemory ? "512 MB, analytic Hessian" : "the least memory, differences of gradients");
        JobFolder job(waterJob(f[1]));
        ASSERT_EQ(job.run(defaultMemory ? applicationDefaultMemory(job) : std::vector<std::string>{}), 0)
            << job.file("output");
        EXPECT_NE(job.file("output").find(defaultMemory ? ", analytic Hessian," : ", Hessian from differences of gradients,"),
                  std::string::npos)
            << job.file("output").substr(0, 2000);
        checkWaterFrequencies(job, f, defaultMemory ? 0.0051 : 0.06);
    }
}

void Psi4Run::checkWaterFrequencies(const JobFolder& job, const std::vector<std::string>& f, double tolerance) {
    EXPECT_NEAR(archiveEnergies(job.file("archive")).first, std::atof(f[3].c_str()), 1e-8);
    Properties props(job);
    PropEntry* modes = props["VIBFREQ"];
    ASSERT_NE(modes, nullptr) << job.file("proparc");
    std::vector<std::string> want = split(f[4], ' ');
    ASSERT_EQ(modes->count, int(want.size()));
    ASSERT_EQ(modes->width, 10);
    for (int m = 0; m < modes->count; ++m) {
        EXPECT_NEAR(modes->values[m * 10], std::atof(want[m].c_str()), tolerance) << m;
        // psi4's displacements: a mode moves the atoms, the centre of mass stays.
        double moved = 0, centre[3] = {0, 0, 0};
        const double mass[3] = {15.9949, 1.00783, 1.00783};
        for (int a = 0; a < 3; ++a)
            for (int k = 0; k < 3; ++k) {
                double d = modes->values[m * 10 + 1 + 3 * a + k];
                moved += d * d;
                centre[k] += mass[a] * d;
            }
        EXPECT_GT(moved, 0.01);
        for (double c : centre) EXPECT_NEAR(c, 0.0, 1e-3);
    }
    ASSERT_NE(props["IR_INTENS"], nullptr);
    PropEntry* zpe = props["ZEROPOINT"];
    ASSERT_NE(zpe, nullptr);
    EXPECT_NEAR(zpe->value, 0.5 * (std::atof(want[0].c_str()) + std::atof(want[1].c_str()) + std::atof(want[2].c_str())) *
                                2.8591e-3, 0.05);  // kcal/mol per cm-1
    EXPECT_NE(props["S_VIB"], nullptr);
    EXPECT_NE(props["G_THERMO"], nullptr);
}

// Frequencies beyond restricted Hartree-Fock: psi4 has no analytic
// Hessian or dipole derivatives there. UHF of closed-shell water is RHF by
// other routes (differences of gradients, dipole steps): the same
// frequencies and intensities. B3LYP gets intensities by dipole steps;
// MP2 none, shown as absent, never as zero.
TEST_F(Psi4Run, FrequenciesBeyondRestrictedHartreeFockAreDelivered) {
    const struct {
        const char* keywords;
        bool intensities;
    } cases[] = {
        {"SOPT FREQ HF 3-21G", true},
        {"SOPT FREQ UHF 3-21G", true},
        {"OPT FREQ B3LYP STO-3G", true},
        {"OPT FREQ MP2 STO-3G", false},
    };
    std::vector<double> rhfFrequencies, rhfIntensities;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keywords);
        JobFolder job(waterJob(c.keywords));
        // A functional's frequencies and optimisation are counted at 313 MB.
        ASSERT_EQ(job.run(applicationDefaultMemory(job)), 0) << job.file("output");
        EXPECT_EQ(job.reason(), "Successful completion");
        Properties props(job);
        PropEntry* modes = props["VIBFREQ"];
        ASSERT_NE(modes, nullptr);
        ASSERT_EQ(modes->count, 3);
        for (int m = 0; m < 3; ++m) EXPECT_GT(modes->values[m * 10], 1000.0) << m;
        for (const char* name : {"ZEROPOINT", "G_THERMO", "S_VIB"}) EXPECT_NE(props[name], nullptr) << name;
        EXPECT_FALSE(std::isnan(archiveEnergies(job.file("archive")).first));
        PropEntry* intensities = props["IR_INTENS"];
        ASSERT_EQ(intensities != nullptr, c.intensities);
        if (!intensities) {
            EXPECT_NE(job.file("output").find("No IR intensities"), std::string::npos);
            continue;
        }
        ASSERT_EQ(intensities->count, 3);
        for (int m = 0; m < 3; ++m) EXPECT_GE(intensities->values[m], 0.0);
        if (rhfFrequencies.empty()) {
            for (int m = 0; m < 3; ++m) {
                rhfFrequencies.push_back(modes->values[m * 10]);
                rhfIntensities.push_back(intensities->values[m]);
            }
        } else if (std::string(c.keywords).find("UHF") != std::string::npos) {
            for (int m = 0; m < 3; ++m) {
                EXPECT_NEAR(modes->values[m * 10], rhfFrequencies[m], 0.5) << m;
                EXPECT_NEAR(intensities->values[m], rhfIntensities[m], 0.01 * rhfIntensities[m] + 0.01) << m;
            }
        }
    }
}

// N-methylacetamide: the start geometry and the engines' own optimised ones.
const char* const kNmaStart =
    "6 -1.8940 -0.3630 0.0\n6 -0.4190 -0.0580 0.0\n8 0.0200 1.0870 0.0\n7 0.3950 -1.1450 0.0\n"
    "6 1.8310 -0.9780 0.0\n1 -0.0120 -2.0720 0.0\n1 -2.4390 0.5820 0.0\n1 -2.1680 -0.9390 0.8860\n"
    "1 -2.1680 -0.9390 -0.8860\n1 2.1280 0.0720 0.0\n1 2.2550 -1.4590 0.8850\n1 2.2550 -1.4590 -0.8850\nENDCART\n";

// The largest distance (angstrom) between the archive's atoms and the
// engine's own optimised geometry.
double distanceFromReference(const ArchiveMolecule& m, const std::string& engine) {
    double worst = 0;
    int atom = 0;
    for (const std::string& line : split(slurp(std::string(OV_TEST_DATA_DIR) + "/nma_opt.txt"), '\n')) {
        std::vector<std::string> w = split(line, ' ');
        if (w.size() != 5 || w[0] != engine) continue;
        if (atom >= m.atomCount) return 1e9;
        double d2 = 0;
        for (int k = 0; k < 3; ++k) d2 += std::pow(m.coordinates[3 * atom + k] / 1.889726878 - std::atof(w[2 + k].c_str()), 2);
        worst = std::max(worst, std::sqrt(d2));
        ++atom;
    }
    return atom == m.atomCount ? worst : 1e9;
}

// An atom's position in the archive, angstrom.
std::vector<double> atomAt(const ArchiveMolecule& m, int atom) {
    std::vector<double> r;
    for (int k = 0; k < 3; ++k) r.push_back(m.coordinates[3 * atom + k] / 1.889726878);
    return r;
}

double distance(const std::vector<double>& a, const std::vector<double>& b) {
    return std::sqrt(std::pow(a[0] - b[0], 2) + std::pow(a[1] - b[1], 2) + std::pow(a[2] - b[2], 2));
}

// Frequencies at a geometry that is not a stationary point: psi4 leaves
// the rotations in (the HF molecule at 1 angstrom, MP2 without OPT, gave
// three "vibrations", two of them imaginary rotations). The output says
// the geometry is not a stationary point; at the optimised one it does not.
TEST_F(Psi4Run, FrequenciesAwayFromAStationaryPointSaySo) {
    for (const char* task : {"SOPT", "OPT"}) {
        SCOPED_TRACE(task);
        JobFolder job(std::string(task) + " FREQ MP2 STO-3G\nhydrogen fluoride\n0 1\n9 0 0 0\n1 0 0 1.0\nENDCART\n");
        ASSERT_EQ(job.run(), 0) << job.file("output");
        const bool noted = job.file("output").find("The geometry is not a stationary point") != std::string::npos;
        EXPECT_EQ(noted, std::string(task) == "SOPT") << job.file("output").substr(0, 1500);
    }
}

TEST_F(Psi4Run, OptimisationEndsAtPsi4sGeometry) {
    JobFolder job(std::string("OPT HF 3-21G\nN-methylacetamide\n0 1\n") + kNmaStart);
    ASSERT_EQ(job.run(), 0) << job.file("output");
    std::unique_ptr<ArchiveMolecule> m = readArchive(job);
    ASSERT_NE(m, nullptr);
    EXPECT_LT(distanceFromReference(*m, "psi4"), 1e-4);
    EXPECT_NE(job.file("archive").find("Optimised geometry"), std::string::npos);
}

// Jobs whose SCFs outgrow the memory setting in one psi4 process (each
// keeps a functional's grid) run in several: the results are those of
// psi4 run directly in one process (tools/engine/make_psi4_one_process.py),
// psi4 stays within the setting and the output says how the work ran.
TEST_F(Psi4Run, JobsInSeveralProcessesEqualOneDirectPsi4Run) {
    int rows = 0;
    for (const std::string& line : split(slurp(std::string(OV_TEST_DATA_DIR) + "/psi4_one_process.txt"), '\n')) {
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> f = split(line, '|');
        ASSERT_EQ(f.size(), 8u) << line;
        SCOPED_TRACE(f[0]);
        ++rows;
        std::string atoms;
        for (const std::string& atom : split(f[3], ';')) atoms += atom + "\n";
        JobFolder job(f[1] + "\n" + f[0] + "\n0 1\n" + atoms + "ENDCART\n");
        fs::create_directories(job.dir() / "rc");
        std::ofstream(job.dir() / "rc" / "qchemrc") << "$rem\nMEMORY " << std::atol(f[2].c_str()) * 131072 << "\n$end\n";
        ASSERT_EQ(job.run({"ORVA_QCHEMRC=" + (job.dir() / "rc").string()}), 0) << job.file("output");
        EXPECT_EQ(job.reason(), "Successful completion");
        const std::string output = job.file("output");
        long processes = 0, peak = 0, setting = 0;
        const size_t ran = output.find(" Processes: psi4 ran the job in ");
        ASSERT_NE(ran, std::string::npos) << output.substr(0, 1500);
        std::sscanf(output.c_str() + ran, " Processes: psi4 ran the job in %ld", &processes);
        EXPECT_GE(processes, 2);
        const size_t held = output.find("in a setting of ");
        ASSERT_NE(held, std::string::npos);
        std::sscanf(output.c_str() + held, "in a setting of %ld MB; psi4 held at most %ld", &setting, &peak);
        EXPECT_EQ(setting, std::atol(f[2].c_str()));
        EXPECT_GT(peak, 0);
        EXPECT_LE(peak, setting);
        EXPECT_NEAR(archiveEnergies(job.file("archive")).first, std::atof(f[4].c_str()), 1e-8);
        Properties props(job);
        if (f[5] != "-") {
            const std::vector<std::string> frequencies = split(f[5], ' '), intensities = split(f[6], ' ');
            PropEntry* modes = props["VIBFREQ"];
            PropEntry* ir = props["IR_INTENS"];
            ASSERT_NE(modes, nullptr);
            ASSERT_NE(ir, nullptr);
            ASSERT_EQ(modes->count, int(frequencies.size()));
            ASSERT_EQ(ir->count, int(intensities.size()));
            for (int m = 0; m < modes->count; ++m) {
                EXPECT_NEAR(modes->values[m * modes->width], std::atof(frequencies[m].c_str()), 0.1) << m;
                EXPECT_NEAR(ir->values[m], std::atof(intensities[m].c_str()), 0.1) << m;
            }
        }
        if (f[7] != "-") {
            const std::vector<std::string> want = split(f[7], ' ');
            std::unique_ptr<ArchiveMolecule> m = readArchive(job);
            ASSERT_NE(m, nullptr);
            ASSERT_EQ(size_t(3 * m->atomCount), want.size());
            for (size_t k = 0; k < want.size(); ++k)
                EXPECT_NEAR(m->coordinates[k] / 1.889726878, std::atof(want[k].c_str()), 1e-5) << k;
        }
    }
    EXPECT_GE(rows, 2);
}

// Frozen atoms stay, fixed coordinates end at their values; the progress
// file followed psi4's optimiser.
TEST_F(Psi4Run, FrozenAtomsAndConstraintsHoldThroughTheOptimisation) {
    JobFolder job(waterJob("OPT HF 3-21G PARTIAL CONSTRAIN") +
                  "FROZEN\n    2\nENDFROZEN\nBEGINCONSTRAINTS\n DIST    1    3   1.050000\n"
                  " ANGL    2    1    3 100.000000\nENDCONSTRAINTS\n");
    ASSERT_EQ(job.run(), 0) << job.file("output");
    std::unique_ptr<ArchiveMolecule> m = readArchive(job);
    ASSERT_NE(m, nullptr);
    const std::vector<double> o = atomAt(*m, 0), h1 = atomAt(*m, 1), h2 = atomAt(*m, 2);
    EXPECT_LT(distance(h1, {0.0, 0.7572, -0.4692}), 1e-6);
    EXPECT_NEAR(distance(o, h2), 1.05, 1e-4);
    const double cosine = ((h1[0] - o[0]) * (h2[0] - o[0]) + (h1[1] - o[1]) * (h2[1] - o[1]) +
                           (h1[2] - o[2]) * (h2[2] - o[2])) / (distance(o, h1) * distance(o, h2));
    EXPECT_NEAR(std::acos(cosine) * 180 / M_PI, 100.0, 1e-2);
    EXPECT_EQ(job.file("progress").compare(0, 14, "Geometry step "), 0) << job.file("progress");
}

TEST_F(Psi4Run, FailuresNameTheEngineAndLeaveTheArchive) {
    const struct {
        const char* keywords;
        int multiplicity;
        const char* path;  // PATH for the engine program, or nullptr
        int status;
        const char* reason;
    } cases[] = {
        {"SOPT HF 6-31G*", 1, "/nonexistent", 7, "psi4 is not installed on this system."},
        {"SOPT EDF1 6-31G*", 1, nullptr, 7, "EDF1/6-31G* is not available on this system"},
        {"SOPT HF 4-31G", 1, nullptr, 7, "4-31G is not available on this system: psi4 here has no basis set of that name."},
        {"SOPT G2", 1, nullptr, 7, "G2 is not available on this system"},
        {"SOPT HF STO-3G MAXCYCLE=x", 1, nullptr, 2, "The value of MAXCYCLE= is not a whole number from 1 to 10000."},
    };
    for (const auto& c : cases) {
        JobFolder job(waterJob(c.keywords, c.multiplicity));
        std::ofstream(job.dir() / "archive") << "previous archive\n";
        std::vector<std::string> env;
        if (c.path) env.push_back(std::string("PATH=") + c.path);
        EXPECT_EQ(job.run(env), c.status) << c.keywords;
        EXPECT_EQ(job.status(), c.status) << c.keywords;
        EXPECT_EQ(job.reason(), c.reason) << c.keywords;
        EXPECT_EQ(job.file("archive"), "previous archive\n") << c.keywords;
        EXPECT_NE(job.file("output").find(c.reason), std::string::npos) << c.keywords;
        if (c.status == 8) {
            EXPECT_NE(job.file("output").find("Last lines"), std::string::npos);
        }
    }
}

// A job psi4 refuses ends with psi4's own reason in its message, the
// output keeping psi4's last lines.
TEST_F(Psi4Run, Psi4sOwnReasonIsInTheMessage) {
    const struct {
        std::string input;
        const char* reason;
    } cases[] = {
        // (A charge and multiplicity the electrons cannot make, which psi4
        // refused in its own words, is refused before psi4 starts now.)
        {"SOPT HF STO-3G\ncrowded\n0 1\n1 0 0 0\n1 0 0 0\nENDCART\n",
         "psi4 ended with status 1: ValidationError: Following atoms are too close: [(0, 1, 0.0)]"},
        {"SOPT HF 6-31G*\nxenon\n0 1\n54 0 0 0\nENDCART\n",
         "psi4 ended with status 1: BasisSetNotFound: BasisSet::construct: Unable to find a basis set for atom 1 for "
         "key BASIS among"},
    };
    for (const auto& c : cases) {
        JobFolder job(c.input);
        EXPECT_EQ(job.run(), 8) << c.input;
        EXPECT_EQ(job.reason(), c.reason) << c.input;
        EXPECT_NE(job.file("output").find("Last lines"), std::string::npos) << c.input;
    }
}

// The engine's child once it has started (its first child process).
pid_t childOf(pid_t parent) {
    for (int tries = 0; tries < 400; ++tries) {
        std::string children = slurp("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
        if (!children.empty()) return pid_t(std::atoi(children.c_str()));
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return 0;
}

TEST_F(Psi4Run, KilledOrStoppedMidRun) {
    {
        JobFolder job(waterJob("SOPT MP2 CC-PVTZ"));
        pid_t engine = job.start();
        pid_t psi4 = childOf(engine);
        ASSERT_GT(psi4, 0);
        kill(psi4, SIGKILL);
        EXPECT_EQ(JobFolder::wait(engine), 8);
        EXPECT_EQ(job.reason(), "psi4 was killed by signal 9.");
    }
    {
        JobFolder job(waterJob("SOPT MP2 CC-PVTZ"));
        pid_t engine = job.start();
        ASSERT_GT(childOf(engine), 0);
        kill(engine, SIGTERM);
        EXPECT_EQ(JobFolder::wait(engine), 4);
        EXPECT_EQ(job.reason(), "psi4 was stopped.");
        EXPECT_FALSE(fs::exists(job.dir() / "archive"));
    }
}

TEST_F(Psi4Run, TitleWithQuotesAndCodeIsOnlyText) {
    // No CR: every reader of an input takes it as a line end, so no title
    // line holds one.
    const std::string title = "x\"); open('pwned', 'w') #''' \\n \"\"\" molecule { memory 1 kb";
    JobFolder job(waterJob("SOPT HF STO-3G", 1, title));
    ASSERT_EQ(job.run(), 0) << job.file("output");
    EXPECT_FALSE(fs::exists(job.dir() / "pwned"));
    EXPECT_NE(job.file("output").find("Job title: " + title), std::string::npos);
}

class MopacRun : public ::testing::Test {
 protected:
    void SetUp() override {
        if (!installed("mopac")) GTEST_SKIP() << "mopac is not installed";
    }
};

const char* moleculeAtoms(const std::string& name) {
    if (name == "water") return kWater;
    if (name == "methane")
        return "6 0 0 0\n1 0.629 0.629 0.629\n1 -0.629 -0.629 0.629\n1 -0.629 0.629 -0.629\n"
               "1 0.629 -0.629 -0.629\nENDCART\n";
    if (name == "benzene")
        return "6 0.0 1.3968 0.0\n6 1.2097 0.6984 0.0\n6 1.2097 -0.6984 0.0\n6 0.0 -1.3968 0.0\n"
               "6 -1.2097 -0.6984 0.0\n6 -1.2097 0.6984 0.0\n1 0.0 2.4842 0.0\n1 2.1514 1.2421 0.0\n"
               "1 2.1514 -1.2421 0.0\n1 0.0 -2.4842 0.0\n1 -2.1514 -1.2421 0.0\n1 -2.1514 1.2421 0.0\nENDCART\n";
    if (name == "formaldehyde") return "6 0 0 -0.529\n8 0 0 0.677\n1 0 0.935 -1.118\n1 0 -0.935 -1.118\nENDCART\n";
    if (name == "carbon_dioxide") return "6 0 0 0\n8 0 0 1.2\n8 0 0 -1.2\nENDCART\n";
    return "6 -1.4044 -0.1520 0.0\n6 0.0868 0.0410 0.0\n8 0.6260 1.1270 0.0\n8 0.7660 -1.1180 0.0\n"
           "1 1.7050 -0.8860 0.0\n1 -1.8750 0.8310 0.0\n1 -1.7020 -0.7130 0.8890\n1 -1.7020 -0.7130 -0.8890\nENDCART\n";
}

TEST_F(MopacRun, HeatsChargesAndDipolesEqualMopacsOwn) {
    for (const std::string& line : split(slurp(std::string(OV_TEST_DATA_DIR) + "/mopac_reference.txt"), '\n')) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f = split(line, '|');
        ASSERT_EQ(f.size(), 5u);
        JobFolder job("SOPT " + f[1] + "\n" + f[0] + "\n0 1\n" + moleculeAtoms(f[0]));
        ASSERT_EQ(job.run(), 0) << f[0] << " " << f[1] << "\n" << job.file("output");
        EXPECT_NEAR(archiveEnergies(job.file("archive")).first, std::atof(f[2].c_str()), 1e-4) << line;
        std::unique_ptr<ArchiveMolecule> m = readArchive(job);
        ASSERT_NE(m, nullptr) << line;
        EXPECT_EQ(m->semiEmpiricalFamily, f[1] == "AM1" ? 1 : 2);
        Properties props(job);
        PropEntry* dipole = props["DIPOLE"];
        PropEntry* charges = props["MULLIKEN"];
        ASSERT_TRUE(dipole && charges) << line;
        std::vector<std::string> wantDipole = split(f[3], ' '), wantCharges = split(f[4], ' ');
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(dipole->values[k], std::atof(wantDipole[k].c_str()), 1e-6) << line;
        ASSERT_EQ(charges->count, int(wantCharges.size()));
        for (int a = 0; a < charges->count; ++a) EXPECT_NEAR(charges->values[a], std::atof(wantCharges[a].c_str()), 1e-6);
        // The orbital energies the molecule pane and the sheet show.
        ASSERT_TRUE(props["E_HOMO"] && props["E_LUMO"] && props["HOMO_N"]) << line;
        EXPECT_LT(props["E_HOMO"]->value, props["E_LUMO"]->value) << line;
    }
}

TEST_F(MopacRun, OptimisationEndsAtMopacsGeometryAndTheDensityHoldsTheValenceElectrons) {
    JobFolder job(std::string("OPT AM1\nN-methylacetamide\n0 1\n") + kNmaStart);
    ASSERT_EQ(job.run(), 0) << job.file("output");
    std::unique_ptr<ArchiveMolecule> m = readArchive(job);
    ASSERT_NE(m, nullptr);
    // MOPAC's optimiser stops within its gradient tolerance, not always at the
    // same point of the flat methyl rotations: a few thousandths of an angstrom.
    EXPECT_LT(distanceFromReference(*m, "mopac"), 5e-3);
    EXPECT_NEAR(integratedDensity(*m), 30, 0.1);  // C3 N O H7: 12 + 5 + 6 + 7 valence electrons
}

// The potential of MNDO, AM1 and PM3 results from this MOPAC at the points
// of the cases the independent evaluation made (tools/graphics/
// make_semiempirical_potentials.py): valence density on the overlapping
// Slater functions and valence cores.
TEST_F(MopacRun, PotentialOfSemiEmpiricalResultsIsThatOfTheirValenceDensityAndCores) {
    init_exp_table();
    init_boys_tables();
    const std::vector<semiempirical_cases::Case> cases = semiempirical_cases::cases();
    ASSERT_FALSE(cases.empty());
    for (const semiempirical_cases::Case& c : cases) {
        SCOPED_TRACE(c.name + " " + c.method);
        JobFolder job(c.file("input"));
        ASSERT_EQ(job.run(), 0) << job.file("output");
        std::unique_ptr<ArchiveMolecule> m = readArchive(job);
        ASSERT_NE(m, nullptr);
        const std::vector<float> values = semiempirical_cases::potential_at(m.get(), c.points);
        ASSERT_EQ(values.size(), c.potentials.size());
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_TRUE(semiempirical_cases::agrees(values[i], c.potentials[i]))
                << "point " << i << ": " << values[i] << " against " << c.potentials[i];
    }
}

// Xenon's valence s shell is MOPAC's 6s: its orbitals are kept, and
// their density holds the valence electrons.
TEST_F(MopacRun, XenonValenceShellsKeepTheOrbitals) {
    JobFolder job("SOPT AM1\nxenon difluoride\n0 1\n54 0 0 0\n9 0 0 1.98\n9 0 0 -1.98\nENDCART\n");
    ASSERT_EQ(job.run(), 0) << job.file("output");
    EXPECT_EQ(job.file("output").find("holds no orbitals"), std::string::npos) << job.file("output").substr(0, 400);
    std::unique_ptr<ArchiveMolecule> m = readArchive(job);
    ASSERT_NE(m, nullptr);
    EXPECT_NEAR(integratedDensity(*m), 22, 0.1);  // Xe F2: 8 + 2 x 7 valence electrons
}

TEST_F(MopacRun, FrozenAtomsStayAndProgressFollowsTheCycles) {
    JobFolder job(waterJob("OPT AM1 PARTIAL") + "FROZEN\n    1    2\nENDFROZEN\n");
    ASSERT_EQ(job.run(), 0) << job.file("output");
    std::unique_ptr<ArchiveMolecule> m = readArchive(job);
    ASSERT_NE(m, nullptr);
    EXPECT_LT(distance(atomAt(*m, 0), {0.0, 0.0, 0.1173}), 1e-6);
    EXPECT_LT(distance(atomAt(*m, 1), {0.0, 0.7572, -0.4692}), 1e-6);
    EXPECT_GT(distance(atomAt(*m, 2), {0.0, -0.7572, -0.4692}), 1e-3) << "the free hydrogen moved";
    EXPECT_EQ(job.file("progress").compare(0, 6, "Cycle "), 0) << job.file("progress");
}

std::vector<double> numbersOf(const std::string& text) {
    std::vector<double> values;
    for (const std::string& w : split(text, ' '))
        if (!w.empty()) values.push_back(std::atof(w.c_str()));
    return values;
}

// MOPAC's own masses of the elements of the test molecules.
double mopacMass(int z) { return z == 1 ? 1.0079 : z == 6 ? 12.011 : 15.9994; }

// Vibrations, intensities and thermochemistry against direct MOPAC runs
// (tools/engine/make_mopac_vibrations.py): AM1 at 400 K, PM3 at the
// default temperature.
TEST_F(MopacRun, FrequenciesAndThermochemistryAreMopacsOwn) {
    for (const std::string& line : split(slurp(std::string(OV_TEST_DATA_DIR) + "/mopac_vibrations.txt"), '\n')) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f = split(line, '|');
        ASSERT_EQ(f.size(), 7u);
        const bool hot = f[1] == "AM1";
        const double kelvin = hot ? 400 : 298;
        JobFolder job("OPT FREQ " + f[1] + (hot ? " TEMPERATURE=400" : "") + "\n" + f[0] + "\n0 1\n" +
                      moleculeAtoms(f[0]));
        ASSERT_EQ(job.run(), 0) << line << "\n" << job.file("output");
        std::unique_ptr<ArchiveMolecule> m = readArchive(job);
        ASSERT_NE(m, nullptr) << line;
        Properties props(job);
        const std::vector<double> want = numbersOf(f[2]), intensities = numbersOf(f[3]);
        const int n = m->atomCount, width = 1 + 3 * n;
        PropEntry* modes = props["VIBFREQ"];
        ASSERT_NE(modes, nullptr) << line;
        ASSERT_EQ(modes->count, int(want.size())) << line;
        EXPECT_EQ(modes->count, f[0] == "carbon_dioxide" ? 3 * n - 5 : 3 * n - 6) << line;
        ASSERT_EQ(modes->width, width);
        // Displacements in the archive's frame: unit length, orthogonal with
        // the masses, neither moving the centre of mass nor turning the
        // molecule (to the four decimals the property archive keeps).
        std::vector<double> mass, r;
        double total = 0, centre[3] = {0, 0, 0};
        for (int a = 0; a < n; ++a) {
            mass.push_back(mopacMass(m->atomicNumber[a]));
            total += mass[a];
            for (int k = 0; k < 3; ++k) centre[k] += mass[a] * m->coordinates[3 * a + k] / 1.889726878;
        }
        for (int a = 0; a < n; ++a)
            for (int k = 0; k < 3; ++k) r.push_back(m->coordinates[3 * a + k] / 1.889726878 - centre[k] / total);
        for (int i = 0; i < modes->count; ++i) {
            const double* d = &modes->values[size_t(i) * width + 1];
            EXPECT_NEAR(modes->values[size_t(i) * width], want[size_t(i)], 0.1) << line << " mode " << i;
            double length2 = 0, moved[3] = {0, 0, 0}, turned[3] = {0, 0, 0};
            for (int a = 0; a < n; ++a) {
                const double* x = &r[3 * a];
                const double* u = &d[3 * a];
                for (int k = 0; k < 3; ++k) {
                    length2 += u[k] * u[k];
                    moved[k] += mass[a] * u[k];
                }
                turned[0] += mass[a] * (x[1] * u[2] - x[2] * u[1]);
                turned[1] += mass[a] * (x[2] * u[0] - x[0] * u[2]);
                turned[2] += mass[a] * (x[0] * u[1] - x[1] * u[0]);
            }
            EXPECT_NEAR(length2, 1.0, 1e-3) << line << " mode " << i;
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(moved[k], 0.0, 5e-3) << line << " mode " << i;
                EXPECT_NEAR(turned[k], 0.0, 5e-3) << line << " mode " << i;
            }
            for (int j = 0; j < i; ++j) {
                const double* e = &modes->values[size_t(j) * width + 1];
                double dot = 0, di = 0, dj = 0;
                for (int s = 0; s < 3 * n; ++s) {
                    dot += mass[s / 3] * d[s] * e[s];
                    di += mass[s / 3] * d[s] * d[s];
                    dj += mass[s / 3] * e[s] * e[s];
                }
                EXPECT_NEAR(dot / std::sqrt(di * dj), 0.0, 5e-3) << line << " modes " << i << " " << j;
            }
        }
        PropEntry* ir = props["IR_INTENS"];
        ASSERT_NE(ir, nullptr) << line;
        ASSERT_EQ(ir->count, modes->count);
        for (int i = 0; i < ir->count; ++i) {
            EXPECT_GE(ir->values[i], 0.0) << line;
            EXPECT_NEAR(ir->values[i], intensities[size_t(i)], std::max(0.2, 0.03 * intensities[size_t(i)]))
                << line << " mode " << i;
        }
        const double zeroPoint = std::atof(f[4].c_str());
        const std::vector<double> here = numbersOf(hot ? f[6] : f[5]), other = numbersOf(hot ? f[5] : f[6]);
        PropEntry *zpe = props["ZEROPOINT"], *g = props["G_THERMO"];
        PropEntry *sTran = props["S_TRAN"], *sRot = props["S_ROT"], *sVib = props["S_VIB"];
        ASSERT_TRUE(zpe && g && sTran && sRot && sVib) << line << "\n" << job.file("proparc");
        EXPECT_NEAR(zpe->value, zeroPoint, 1e-5) << line;
        EXPECT_NEAR(sTran->value, here[2], 1e-4) << line;
        EXPECT_NEAR(sRot->value, here[3], 1e-4) << line;
        EXPECT_NEAR(sVib->value, here[4], 1e-4) << line;
        EXPECT_NEAR(sTran->value + sRot->value + sVib->value, here[1], 2e-4) << line;
        EXPECT_NEAR(g->value, zeroPoint + (here[0] - kelvin * here[1]) / 1000, 1e-3) << line;
        const double otherKelvin = hot ? 298 : 400;
        EXPECT_GT(std::fabs(g->value - (zeroPoint + (other[0] - otherKelvin * other[1]) / 1000)), 1.0) << line;
        EXPECT_GT(std::fabs(sTran->value - other[2]), 1.0) << line;
        EXPECT_NE(job.file("output").find(" Thermochemistry at " + std::to_string(int(kelvin)) + " K"),
                  std::string::npos);
        EXPECT_EQ(job.file("progress").compare(0, 22, "Force constants, step "), 0) << job.file("progress");
    }
}

// A folder holding a stand-in engine program that runs script; removed at
// the end.
class FakeProgram {
 public:
    FakeProgram(const std::string& name, const std::string& script) {
        dir_ = fs::temp_directory_path() / ("ov-fake-" + name + "-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        std::ofstream(dir_ / name) << "#!/bin/sh\n" << script << "\n";
        fs::permissions(dir_ / name, fs::perms::owner_all);
    }
    ~FakeProgram() { fs::remove_all(dir_); }
    std::string path() const { return "PATH=" + dir_.string() + ":/usr/bin:/bin"; }

 private:
    fs::path dir_;
};

TEST_F(MopacRun, FailedFrequenciesNameMopacAndLeaveTheArchive) {
    const struct {
        const char* keywords;
        const char* atoms;   // nullptr: water
        const char* script;  // a stand-in for mopac, or nullptr
        int status;
        const char* reason;
    } cases[] = {
        {"SOPT FREQ AM1", "8 0 0 0.1173\n1 0 0.9572 -0.4692\n1 0 -0.7572 -0.4692\nENDCART\n", nullptr, 8,
         "MOPAC stopped the job: Gradient in FORCE is too large, geometry is not at a stationary point on the "
         "P.E.S."},
        {"OPT FREQ AM1 TEMPERATURE=-5", nullptr, nullptr, 2,
         "The value of TEMPERATURE= is not a number from 1 to 100000."},
        {"OPT FREQ AM1", nullptr, "kill -9 $$", 8, "MOPAC was killed by signal 9."},
        {"OPT FREQ AM1", nullptr, "exit 3", 8, "MOPAC ended with status 3."},
    };
    for (const auto& c : cases) {
        JobFolder job(c.atoms ? std::string(c.keywords) + "\nwater\n0 1\n" + c.atoms : waterJob(c.keywords));
        std::ofstream(job.dir() / "archive") << "previous archive\n";
        std::ofstream(job.dir() / "proparc") << "previous proparc\n";
        std::unique_ptr<FakeProgram> fake(c.script ? new FakeProgram("mopac", c.script) : nullptr);
        EXPECT_EQ(job.run(fake ? std::vector<std::string>{fake->path()} : std::vector<std::string>{}), c.status)
            << c.keywords;
        EXPECT_EQ(job.reason(), c.reason) << c.keywords;
        EXPECT_EQ(job.file("archive"), "previous archive\n") << c.keywords;
        EXPECT_EQ(job.file("proparc"), "previous proparc\n") << c.keywords;
        EXPECT_NE(job.file("output").find(c.reason), std::string::npos) << c.keywords;
    }
}

// psi4 parallelises with its own OpenMP threads: the BLAS it calls inside
// them keeps one thread whatever the engine's environment says.
TEST_F(Psi4Run, Psi4sBlasKeepsOneThreadInsideItsOwn) {
    FakeProgram fake("psi4", "echo \"$OPENBLAS_NUM_THREADS\" > blas_threads; exit 3");
    JobFolder job(waterJob("SOPT HF STO-3G"));
    std::string data;
    ASSERT_TRUE(OVFindProgram("psi4", &data));
    char real[PATH_MAX];
    data = realpath(data.c_str(), real) ? real : data;
    data = data.substr(0, data.rfind('/'));
    data = data.substr(0, data.rfind('/')) + "/share/psi4";
    EXPECT_EQ(job.run({fake.path(), "PSIDATADIR=" + data, "OPENBLAS_NUM_THREADS=8"}), 8) << job.reason();
    EXPECT_EQ(job.file("blas_threads"), "1\n");
}

TEST_F(MopacRun, FailuresNameMopac) {
    {
        JobFolder job(waterJob("SOPT AM1"));
        EXPECT_EQ(job.run({"PATH=/nonexistent"}), 7);
        EXPECT_EQ(job.reason(), "MOPAC is not installed on this system.");
    }
    {
        // An even electron count cannot be a doublet: refused before MOPAC
        // runs, as before submission.
        JobFolder job(waterJob("SOPT AM1", 2));
        EXPECT_EQ(job.run(), 7);
        EXPECT_EQ(job.reason(), "The multiplicity value [2] is not valid for \"water\" with a charge value of [0]: its 8 "
                                "valence electrons make odd (singlet, triplet ...) multiplicities only.");
    }
    {
        // Both hydrogens on one point: MOPAC's own words, where its results
        // "held no heat of formation".
        JobFolder job("SOPT AM1\nwater\n0 1\n8 0 0 0.1173\n1 0 0.7572 -0.4692\n1 0 0.7572 -0.4692\nENDCART\n");
        EXPECT_EQ(job.run(), 8);
        EXPECT_EQ(job.reason(), "MOPAC stopped the job: ATOMS 3 AND 2 ARE SEPARATED BY 0.0000 ANGSTROMS. GEOMETRY IN "
                                "ERROR, FIX FAULT BEFORE CONTINUING. Atoms: 3 and 2");
        EXPECT_NE(job.file("output").find("Last lines"), std::string::npos);
    }
    {
        JobFolder job(waterJob("SOPT AM1", 1, "water + & AM1 SETUP"));
        EXPECT_EQ(job.run(), 0) << job.file("output");
    }
}

// What no engine here gives ended in a bare success (NMR, LOCALIZED), or
// in "not available" without its reason (CCSD(T) of an open shell): an
// engine step handed it, as from a list saved before the dialog refused
// it, ends with status 7 naming the word or level and why; nothing runs.
TEST(EngineRequests, WhatNoEngineGivesEndsWithItsReason) {
    const struct {
        const char* keywords;
        int multiplicity;
        const char* reason;
        const char* properties = "";  // the property line after the atoms
    } cases[] = {
        {"OPT HF 6-31G* NMR", 1, "NMR is not available on this system: neither psi4 nor MOPAC here computes NMR shieldings."},
        {"SOPT AM1 NMR", 1, "NMR is not available on this system: neither psi4 nor MOPAC here computes NMR shieldings."},
        {"SOPT HF 3-21G LOCALIZED", 1,
         "LOCALIZED is not available on this system: the engine steps here write canonical orbitals only."},
        {"SOPT B3LYP 6-31G* UVVIS", 1,
         "UVVIS at B3LYP/6-31G* is not available on this system: psi4 here has no time-dependent DFT, and UV-vis "
         "spectra come from CIS at Hartree-Fock and semi-empirical levels only."},
        {"SOPT CCSD(T) 3-21G", 3,
         "CCSD(T)/3-21G is not available on this system for an open shell (multiplicity 3): psi4 runs the correlated "
         "levels beyond MP2 on closed shells only."},
        // Words the step took and did nothing of: OPT=1 ran a single
        // point, FREQ=1 no frequencies, the guesses and the property
        // line's words were passed over, FREQ with NOFREQ ran frequencies.
        {"OPT=1 AM1", 1, "OPT=1 is not available on this system: OPT is written without a value."},
        {"SOPT AM1 FREQ=1", 1, "FREQ=1 is not available on this system: FREQ is written without a value."},
        {"C SOPT AM1\n  GUESS=CORE", 1,
         "GUESS=CORE is not available on this system: psi4 and MOPAC here make their own starting orbitals."},
        {"SOPT AM1 DFUNCTION", 1, "DFUNCTION is not available on this system: MOPAC here takes d functions at MNDOD."},
        {"SOPT AM1", 1, "POLAR is not available on this system: no engine step here computes polarizabilities.",
         "POLAR NBO\n"},
        {"SOPT AM1 FREQ", 1, "The words FREQ and NOFREQ contradict each other: a job computes its frequencies or not.",
         "NOFREQ\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keywords);
        JobFolder job(waterJob(c.keywords, c.multiplicity) + c.properties);
        EXPECT_EQ(job.run({"PATH=/nonexistent"}), 7) << "refused before any engine is looked for";
        EXPECT_EQ(job.reason(), c.reason);
        EXPECT_NE(job.file("output").find(c.reason), std::string::npos);
        EXPECT_EQ(job.file("proparc"), "");
    }
}

// UV-vis at a MOPAC level: CIS of its closed shell, MOPAC's excited
// singlets as wavelengths and oscillator strengths (the water of the
// recorded CIS run: 6.733613 eV, <0|x|n>^2 = 0.0097 A^2).
TEST_F(MopacRun, UvVisSpectrumIsMopacsCis) {
    JobFolder job(waterJob("SOPT AM1 UVVIS"));
    ASSERT_EQ(job.run(), 0) << job.file("output");
    Properties props(job);
    PropEntry* wavelengths = props["UVVIS_WAVELENGTH"];
    PropEntry* strengths = props["UVVIS_INTENSITY"];
    ASSERT_NE(wavelengths, nullptr);
    ASSERT_NE(strengths, nullptr);
    ASSERT_EQ(wavelengths->values.size(), strengths->values.size());
    ASSERT_GE(wavelengths->values.size(), 4u);
    EXPECT_NEAR(wavelengths->values[0], 1239.841984 / 6.733613, 1e-3);
    EXPECT_NEAR(strengths->values[0], 2.0 / 3.0 * 6.733613 / 27.211386 * 0.0097 / (0.529177 * 0.529177), 1e-4);
    EXPECT_EQ(strengths->values[1], 0.0) << "the A2 state is dipole-forbidden";
    EXPECT_NE(job.file("output").find("excited singlets by CIS over 4 occupied and 2 empty orbitals"), std::string::npos);
    EXPECT_NE(props["DIPOLE"], nullptr) << "the job's own results stay";
}

// A small molecule's spectrum comes in seconds: acrolein and pyridine at
// AM1 and PM3 asked MOPAC for CIS over 8 occupied and 8 empty orbitals and
// took 198-252 s (MOPAC directly: 6 and 6 in 2.2 s, 7 and 7 in 22 s). By
// default 6 and 6; the output names them, the bands are MOPAC's own CIS
// over them (tools/engine/make_mopac_spectra.py), and OCCUPIED= and
// UNOCCUPIED= choose another space.
TEST_F(MopacRun, UvVisOfASmallMoleculeComesInSecondsOverTheOrbitalsNamed) {
    std::istringstream recorded(slurp(std::string(OV_TEST_DATA_DIR) + "/mopac_spectra.txt"));
    std::string line, atoms;
    std::vector<double> singlets;
    bool first = false;
    while (std::getline(recorded, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "ATOM" && first) {
            atoms += line.substr(5) + "\n";
        } else if (key == "SINGLET" && first) {
            double ev = 0;
            words >> ev;
            singlets.push_back(ev);
        } else if (key != "ATOM" && key != "SINGLET") {
            if (first) break;  // the next molecule
            first = line == "acrolein AM1 6 6";
        }
    }
    ASSERT_GE(singlets.size(), 3u);
    JobFolder job("SOPT AM1 UVVIS\nacrolein\n0 1\n" + atoms + "ENDCART\n");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(job.run(), 0) << job.file("output");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 60.0) << "minutes for an 8-atom molecule's spectrum";
    EXPECT_NE(job.file("output").find(" excited singlets by CIS over 6 occupied and 6 empty orbitals (orbitals 6 to 17 of "
                                      "20; OCCUPIED=n and UNOCCUPIED=n choose more"),
              std::string::npos)
        << job.file("output").substr(0, 600);
    Properties props(job);
    PropEntry* wavelengths = props["UVVIS_WAVELENGTH"];
    ASSERT_NE(wavelengths, nullptr);
    ASSERT_EQ(wavelengths->values.size(), singlets.size());
    for (size_t k = 0; k < singlets.size(); ++k)
        EXPECT_NEAR(wavelengths->values[k], 1239.841984 / singlets[k], 1e-3) << "singlet " << k + 1;

    JobFolder smaller("SOPT AM1 UVVIS OCCUPIED=4 UNOCCUPIED=3\nacrolein\n0 1\n" + atoms + "ENDCART\n");
    ASSERT_EQ(smaller.run(), 0) << smaller.file("output");
    EXPECT_NE(smaller.file("output").find("by CIS over 4 occupied and 3 empty orbitals (orbitals 8 to 14 of 20;"),
              std::string::npos);
    JobFolder refused("SOPT AM1 UVVIS OCCUPIED=0\nacrolein\n0 1\n" + atoms + "ENDCART\n");
    EXPECT_EQ(refused.run(), 2) << "refused by its value";
    EXPECT_EQ(refused.reason(), "The value of OCCUPIED= is not a whole number from 1 to 50.");
}

// MOPAC names spin states up to the nonet: C2 as a nonet was refused
// after submission ("MOPAC takes multiplicities up to 7"); it runs.
TEST_F(MopacRun, NonetRuns) {
    JobFolder job("SOPT AM1\ndicarbon\n0 9\n6 0 0 0\n6 0 0 1.25\nENDCART\n");
    ASSERT_EQ(job.run(), 0) << job.file("output");
    EXPECT_NE(job.file("output").find("NONET"), std::string::npos);
}

// What a job's words ask, wherever its input holds them, and what the step
// must show for it: a result in the property archive, a word in the
// engine's output, or the refusal it ends with.
struct PlacedWordRun {
    const char* keywords;  // the keyword lines as written
    const char* block;     // the BEGINPROPIN block, "" for none
    int status;
    const char* shows;     // a property archive record, or text of the output or of the reason
};

// The words a job's input holds are one set wherever they stand. The
// property block's FREQ, UVVIS, UHF and MAXCYCLE=1, a lower-case "be:" tag
// and tab-separated words passed every check and then ended "Successful
// completion" with none of them done; the block's PM3 ran AM1 and its OPT
// a single point.
void runPlacedWords(const std::string& molecule, const std::vector<PlacedWordRun>& rows) {
    for (const PlacedWordRun& r : rows) {
        SCOPED_TRACE(std::string(r.keywords) + " | " + r.block);
        std::string input = waterJob(r.keywords, 1, molecule);
        if (r.block[0]) input += std::string("BEGINPROPIN\n") + r.block + "\nENDPROPIN\nENDINPUT\n";
        JobFolder job(input);
        ASSERT_EQ(job.run(), r.status) << job.reason() << "\n" << job.file("output");
        Properties props(job);
        const bool shown = props[r.shows] || job.file("output").find(r.shows) != std::string::npos ||
                           job.reason().find(r.shows) != std::string::npos;
        EXPECT_TRUE(shown) << r.shows << "\n" << job.reason();
    }
}

TEST_F(MopacRun, WordsActWhereverTheInputHoldsThem) {
    runPlacedWords("water", {
        {"SOPT AM1", "FREQ", 0, "VIBFREQ"},
        {"SOPT AM1", "UVVIS", 0, "UVVIS_WAVELENGTH"},
        {"SOPT AM1 be:UVVIS", "", 0, "UVVIS_WAVELENGTH"},
        {"C SOPT AM1\n  Be:FREQ", "", 0, "VIBFREQ"},
        {"SOPT\tAM1\tFREQ", "", 0, "VIBFREQ"},
        {"SOPT AM1", "UHF", 0, "UHF CALCULATION"},
        // One cycle cannot optimise water from here: MOPAC says so.
        {"OPT AM1 be:MAXCYCLE=1", "", 8, "EXCESS NUMBER OF OPTIMIZATION CYCLES"},
        {"OPT AM1", "MAXCYCLE=1", 8, "EXCESS NUMBER OF OPTIMIZATION CYCLES"},
        {"SOPT AM1", "PM3", 7, "The level words AM1 and PM3 conflict: a job runs one method in one basis set."},
        {"SOPT AM1", "OPT", 7, "The words SOPT and OPT contradict each other: a job runs one task."},
        {"SOPT AM1", "MAXCYCLE=0", 2, "The value of MAXCYCLE= is not a whole number from 1 to 10000."},
    });
}

TEST_F(Psi4Run, WordsActWhereverTheInputHoldsThem) {
    runPlacedWords("water", {
        {"SOPT HF STO-3G", "FREQ", 0, "VIBFREQ"},
        {"SOPT HF STO-3G be:freq", "", 0, "VIBFREQ"},
    });
}

}  // namespace
