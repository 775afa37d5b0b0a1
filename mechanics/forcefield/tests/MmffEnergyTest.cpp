// MMFF94 and MMFF94s energies of the whole validation suite, set up from
// the parameter file and typing, against the suite's own reference values
// and against RDKit; charges; gradients against central differences.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mechanics/energy/tests/TermCheck.h"
#include "mechanics/forcefield/ForceFieldStatics.h"
#include "mechanics/forcefield/MmffParamFile.h"
#include "mechanics/forcefield/tests/MmffJob.h"
#include "mechanics/forcefield/tests/MmffSuite.h"

namespace {

using mmffjob::Job;
using mmffjob::Terms;

// The order is shared by the log and RDKit arrays and by termOf, and the electrostatic term is
// picked out by its index 5. Reordering one of them means changing all.
const char* const kTermNames[7] = {"stretch", "bend", "stretch-bend", "out-of-plane", "torsion", "electrostatic",
                                   "van der Waals"};

// One reference record, gathered from an E line and the R and G lines that may follow it. The
// optional parts stay empty or false when their lines are absent.
struct EnergyEntry {
    std::string name;
    int variant = 0;   // 0 MMFF94 dative, 1 MMFF94 hypervalent, 2 MMFF94s dative
    bool starred = false;
    double total = 0;
    double log[7] = {};
    bool hasRdkit = false;
    double rdkit[7] = {};
    std::vector<double> rdkitGrad;
    int molecule = -1;   // variant 2: index into the MMFF94s molecules
};

// Entries refer to the MMFF94s molecules by index rather than by pointer, because the vector may
// move its contents while the file is still being read.
struct EnergyFixture {
    std::vector<EnergyEntry> entries;
    std::vector<suite::SuiteMolecule> molecules94s;
};

// Reads a gzipped text file whose lines start with a one-letter tag. R and G lines belong to the
// last E line, A and D lines to the last S line, so the order of lines carries meaning. A file
// that cannot be opened gives an empty fixture, which the entry count in the first test turns into
// a failure.
EnergyFixture loadEnergies(const std::string& path) {
    EnergyFixture fix;
    gzFile f = gzopen(path.c_str(), "rb");
    if (f == nullptr) return fix;
    // A G line holds a whole gradient on one line, so the buffer is a full 1 MiB; gzgets would
    // split anything longer.
    std::vector<char> line(1 << 20);
    while (gzgets(f, line.data(), static_cast<int>(line.size())) != nullptr) {
        std::istringstream in(line.data());
        std::string tag;
        in >> tag;
        if (tag == "E") {
            EnergyEntry e;
            int star;
            in >> e.name >> e.variant >> star >> e.total;
            for (double& v : e.log) in >> v;
            e.starred = star != 0;
            // Binds the entry to the molecule read last, so an S block has to come before its E
            // line: after the third S line the index is 2.
            if (e.variant == 2) e.molecule = static_cast<int>(fix.molecules94s.size()) - 1;
            fix.entries.push_back(e);
        } else if (tag == "R" && !fix.entries.empty()) {
            fix.entries.back().hasRdkit = true;
            for (double& v : fix.entries.back().rdkit) in >> v;
        } else if (tag == "G" && !fix.entries.empty()) {
            // Reads until the line runs out, so the file need not state the number of components.
            double v;
            while (in >> v) fix.entries.back().rdkitGrad.push_back(v);
        } else if (tag == "S") {
            fix.molecules94s.emplace_back();
            in >> fix.molecules94s.back().name;
        } else if (tag == "A" && !fix.molecules94s.empty()) {
            std::string el;
            double x, y, z, q;
            in >> el >> x >> y >> z >> q;
            suite::SuiteMolecule& m = fix.molecules94s.back();
            m.elements.push_back(suite::elementNumber(el.c_str()));
            m.coords.insert(m.coords.end(), {x, y, z});
            m.charges.push_back(q);
        } else if (tag == "D" && !fix.molecules94s.empty()) {
            suite::SuiteBond b;
            in >> b.a >> b.b >> b.order;
            // These molecules have a single bond representation, stored as number 0, which is the
            // one the tests ask for with variant 2.
            fix.molecules94s.back().bonds[0].push_back(b);
        }
    }
    gzclose(f);
    return fix;
}

const std::string kData = std::string(OV_SOURCE_DIR) + "/mechanics/forcefield/tests/data/";

// The committed exemptions: name -> "all", "rdkit" or "rdkit-gradient".
std::map<std::string, std::string> loadExceptions() {
    // A missing file yields an empty map, which the test rejects instead of running without
    // exemptions. If a name occurs twice, the later line wins.
    std::map<std::string, std::string> out;
    std::FILE* f = std::fopen((kData + "mmff94_energy_exceptions.txt").c_str(), "r");
    if (f == nullptr) return out;
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        // The widths in the sscanf format, 63 and 15, leave one character in each buffer for the
        // terminator and must change along with these sizes.
        char name[64], check[16];
        if (line[0] != '#' && std::sscanf(line, "%63s %15s", name, check) == 2) out[name] = check;
    }
    std::fclose(f);
    return out;
}

// The suite's coordinates are given to 1e-4 Angstrom. At these minimum-energy
// structures the total hardly moves with that rounding but single terms
// move by up to about 6e-3 kcal/mol (RDKit, on the same coordinates, agrees
// with us to 1e-4), so the per-term check against the log is that loose.
constexpr double kTotalTolerance = 1e-3;
constexpr double kLogTermTolerance = 1e-2;
constexpr double kChargeTolerance = 5e-5;
// Serves both the single terms and the gradient components.
constexpr double kRdkitTolerance = 1e-4;

// The static initializer runs once per process however often this is called. It has to happen
// before the first job is built, because setup locates the parameter file through the variable.
void useSourceParameters() {
    static const bool set = [] {
        setenv("ORVA_EXEC", (std::string(OV_SOURCE_DIR) + "/resources").c_str(), 1);
        return true;
    }();
    (void)set;
}

// The representation selects one of the bond lists of a suite molecule, 0 for dative and 1 for
// hypervalent, while the atoms and coordinates are the same for both.
std::unique_ptr<Job> makeJob(const suite::SuiteMolecule& m, int representation, uint32_t engineFlags) {
    std::vector<mmffjob::Bond> bonds;
    for (const suite::SuiteBond& b : m.bonds[representation]) bonds.push_back({b.a, b.b, b.order});
    return std::make_unique<Job>(m.elements, m.coords, bonds, engineFlags);
}

// Maps the named fields to the index order of kTermNames; k has to lie in 0 to 6, as it is not
// checked.
double termOf(const Terms& t, int k) {
    const double v[7] = {t.stretch, t.bend, t.stretchBend, t.oop, t.torsion, t.elec, t.vdw};
    return v[k];
}

// Loads both reference files once for the whole suite and shares them through static pointers, as
// parsing them for each test would be wasteful. The tests only read them, so they do not depend on
// the order they run in.
class MmffSuiteEnergies : public ::testing::Test {
protected:
    // Statics left by other suites are cleared and the parameter path is set before any test
    // builds a job. The parameter data then stays loaded across tests until the suite's teardown
    // frees it.
    static void SetUpTestSuite() {
        resetForceFieldStatics();
        useSourceParameters();
        molecules_ = new std::vector<suite::SuiteMolecule>(suite::loadSuite(kData + "mmff94_suite.txt.gz"));
        energies_ = new EnergyFixture(loadEnergies(kData + "mmff94_energies.txt.gz"));
    }
    static void TearDownTestSuite() {
        delete molecules_;
        delete energies_;
        freeFmercks();
        resetForceFieldStatics();
    }
    // MMFF94s entries go straight to their own molecule; the others are found by name, with null
    // for an unknown one. The pointers stay valid because neither vector grows after loading.
    const suite::SuiteMolecule* moleculeOf(const EnergyEntry& e) {
        if (e.variant == 2) return &energies_->molecules94s[e.molecule];
        for (const suite::SuiteMolecule& m : *molecules_)
            if (m.name == e.name) return &m;
        return nullptr;
    }
    static std::vector<suite::SuiteMolecule>* molecules_;
    static EnergyFixture* energies_;
};
std::vector<suite::SuiteMolecule>* MmffSuiteEnergies::molecules_ = nullptr;
EnergyFixture* MmffSuiteEnergies::energies_ = nullptr;

// Mismatches are counted and described per entry instead of stopping at the first, so one run
// shows the full extent of a change. Failures to set up a molecule do stop it.
TEST_F(MmffSuiteEnergies, TotalsTermsAndChargesMatchTheSuiteAndRdkit) {
    // The exact count catches a missing or shortened reference file, which would otherwise pass
    // with little or nothing compared.
    ASSERT_EQ(energies_->entries.size(), 1787u);
    const auto exceptions = loadExceptions();
    ASSERT_FALSE(exceptions.empty());
    int badTotal = 0, badTerm = 0, badCharge = 0, badRdkit = 0, badGrad = 0;
    std::map<std::string, int> badByTerm;
    for (const EnergyEntry& e : energies_->entries) {
        const suite::SuiteMolecule* m = moleculeOf(e);
        ASSERT_NE(m, nullptr) << e.name;
        auto job = makeJob(*m, e.variant == 1 ? 1 : 0, e.variant == 2 ? mmffjob::kMmff94s : 0u);
        ASSERT_EQ(job->status, 0) << e.name;
        const auto ex = exceptions.find(e.name);
        const std::string exempt = ex != exceptions.end() ? ex->second : "";
        // This comes after the status check, so an entry exempt from everything still has to set
        // up without error.
        if (exempt == "all") continue;
        std::vector<double> g;
        const Terms t = job->evaluate(&g);
        std::string why;
        if (std::fabs(t.total - e.total) > kTotalTolerance) {
            ++badTotal;
            why += " total " + std::to_string(t.total) + " vs " + std::to_string(e.total);
        }
        for (int k = 0; k < 7; ++k) {
            double ref = e.log[k];
            // For starred entries the logged electrostatic term is not used; the reference is the
            // total less the six other terms. With a total of 10 and the others summing to 7.5, it
            // becomes 2.5.
            if (k == 5 && e.starred) ref = e.total - (e.log[0] + e.log[1] + e.log[2] + e.log[3] + e.log[4] + e.log[6]);
            if (std::fabs(termOf(t, k) - ref) > kLogTermTolerance) {
                ++badTerm;
                ++badByTerm[kTermNames[k]];
                why += std::string(" ") + kTermNames[k] + " " + std::to_string(termOf(t, k)) + " vs " +
                       std::to_string(ref);
            }
        }
        for (int a = 0; a < job->atoms(); ++a)
            if (std::fabs(job->pars()->charges[a] - m->charges[a]) > kChargeTolerance) {
                ++badCharge;
                why += " q" + std::to_string(a + 1) + " " + std::to_string(job->pars()->charges[a]) + " vs " +
                       std::to_string(m->charges[a]);
                // Stops at the first wrong charge, so badCharge counts entries, while badTerm
                // counts single terms.
                break;
            }
        // An "rdkit" exemption skips both the terms and the gradient, while "rdkit-gradient" still
        // lets the terms be compared.
        if (e.hasRdkit && exempt != "rdkit") {
            for (int k = 0; k < 7; ++k)
                if (std::fabs(termOf(t, k) - e.rdkit[k]) > kRdkitTolerance) {
                    ++badRdkit;
                    why += std::string(" rdkit-") + kTermNames[k] + " " + std::to_string(termOf(t, k)) + " vs " +
                           std::to_string(e.rdkit[k]);
                }
            // Runs over the shorter of the two gradients, so an entry without a G line compares
            // nothing here.
            for (size_t c = 0; c < g.size() && c < e.rdkitGrad.size() && exempt != "rdkit-gradient"; ++c)
                if (std::fabs(g[c] - e.rdkitGrad[c]) > kRdkitTolerance) {
                    ++badGrad;
                    why += " grad[" + std::to_string(c) + "] " + std::to_string(g[c]) + " vs " + std::to_string(e.rdkitGrad[c]);
                    break;
                }
        }
        if (!why.empty()) ADD_FAILURE() << e.name << " variant " << e.variant << ":" << why;
    }
    EXPECT_EQ(badTotal + badTerm + badCharge + badRdkit + badGrad, 0)
        << "totals " << badTotal << ", terms " << badTerm << ", charges " << badCharge << ", RDKit terms " << badRdkit
        << ", RDKit gradients " << badGrad;
}

// Compares each analytic gradient component with (E(x + h) - E(x - h)) / 2h, whose error shrinks
// with the square of h. That costs two energy evaluations per coordinate, 120 for a molecule of 20
// atoms.
TEST_F(MmffSuiteEnergies, GradientFollowsTheEnergy) {
    // Every MMFF94 molecule (dative) and every MMFF94s one.
    const double h = 1e-5;
    for (const EnergyEntry& e : energies_->entries) {
        if (e.variant == 1) continue;
        const suite::SuiteMolecule* m = moleculeOf(e);
        auto job = makeJob(*m, 0, e.variant == 2 ? mmffjob::kMmff94s : 0u);
        ASSERT_EQ(job->status, 0) << e.name;
        std::vector<double> g;
        job->evaluate(&g);
        std::vector<double> x = job->coords();
        double worst = 0.0;
        int worstAt = -1;
        for (size_t c = 0; c < x.size(); ++c) {
            std::vector<double> xp = x, xm = x;
            xp[c] += h;
            xm[c] -= h;
            const double d = (job->evaluate(nullptr, xp.data()).total - job->evaluate(nullptr, xm.data()).total) / (2 * h);
            // The error is relative for large slopes and absolute below 1: a slope of 200 may be
            // off by 2e-3, one of 0.1 by 1e-5. Dividing by a tiny slope would otherwise blow up
            // harmless rounding.
            const double err = std::fabs(d - g[c]) / std::fmax(1.0, std::fabs(d));
            if (err > worst) worst = err, worstAt = static_cast<int>(c);
        }
        EXPECT_LT(worst, 1e-5) << e.name << " variant " << e.variant << " coordinate " << worstAt;
    }
}

// One calceg_ call fills the packed second derivatives, the map expands them to a full matrix, and
// each column is checked against central differences of the gradient.
TEST_F(MmffSuiteEnergies, HessianBlocksFollowTheGradient) {
    // A sample of MMFF94 and MMFF94s molecules, every pair in the packed
    // Hessian (all pairs touching).
    int checked = 0;
    // With 1787 entries a step of 157 visits 12 of them, indices 0 to 1727. Hypervalent ones are
    // passed over, and the final check demands that at least six remain.
    for (size_t k = 0; k < energies_->entries.size(); k += 157) {
        const EnergyEntry& e = energies_->entries[k];
        if (e.variant == 1) continue;
        auto job = makeJob(*moleculeOf(e), 0, e.variant == 2 ? mmffjob::kMmff94s : 0u);
        ASSERT_EQ(job->status, 0) << e.name;
        MerckPars* p = job->pars();
        const int n = job->atoms(), N = 3 * n;
        termcheck::HessianMap map(n);
        // The range is made far larger than any of these molecules and the sorted mark is cleared
        // before the lists are rebuilt, so that distance excludes no pair.
        p->nbRanges[0] = 1e3;
        p->nbSorted = 0;
        sortNonBonded(p, job->coords().data());
        p->Mtype = 7;
        // Each unordered pair counts once: 10 atoms make 45.
        p->nPcgPairs = n * (n - 1) / 2;
        p->w = map.pars()->w;
        p->aA = map.pars()->aA;
        p->ia = map.pars()->ia;
        p->ja = map.pars()->ja;
        p->hessBlocks = map.hessian();
        double E[30] = {};
        int status = 0, word = 2;
        std::vector<double> g(N, 0.0);
        calceg_(&N, job->coords().data(), E, g.data(), nullptr, nullptr, nullptr, &word, &status, p);
        // The matrix is taken out before the differences start, because evaluate works on the same
        // record, which still points at the map's storage.
        const std::vector<double> H = map.dense();
        const double h = 1e-5;
        double worst = 0.0;
        for (int c = 0; c < N; ++c) {
            std::vector<double> xp = job->coords(), xm = job->coords(), gp, gm;
            xp[c] += h;
            xm[c] -= h;
            job->evaluate(&gp, xp.data());
            job->evaluate(&gm, xm.data());
            for (int r = 0; r < N; ++r) {
                const double fd = (gp[r] - gm[r]) / (2 * h);
                // Column c belongs to the coordinate that was moved and row r to the gradient
                // component that responded, in a row-major matrix.
                worst = std::fmax(worst, std::fabs(H[static_cast<size_t>(r) * N + c] - fd) / std::fmax(1.0, std::fabs(fd)));
            }
        }
        EXPECT_LT(worst, 1e-5) << e.name << " variant " << e.variant;
        // The map belongs to the test.
        p->w = p->aA = p->ia = p->ja = nullptr;
        // The map is declared after the job and so is destroyed before it; cleared pointers keep
        // the job's own cleanup from meeting storage that is already gone.
        p->hessBlocks = nullptr;
        ++checked;
    }
    EXPECT_GE(checked, 6);
}

}  // namespace
