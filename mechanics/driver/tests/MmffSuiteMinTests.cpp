// MMFF94s minimizations of the validation suite's MMFF94s molecules through
// the truncated-Newton minimizer, set up as an "OPT MMFF94S LONGVDW
// NOSYMTRY" run, against RDKit's minima from the same starts
// (tools/mmff94/make_min_fixture.py); and the numerical Hessian against the
// analytic blocks of the minimizer's pattern on suite molecules.
#include "kx/tests/KXTestSupport.h"
#include "mechanics/driver/MinCoords.h"
#include "mechanics/driver/MmOptions.h"
#include "mechanics/driver/NumHessian.h"
#include "mechanics/driver/PairClasses.h"
#include "mechanics/driver/SymEigen.h"
#include "mechanics/driver/TruncatedNewton.h"
#include "mechanics/driver/tests/EtkdgDrugs.h"
#include "mechanics/driver/tests/MmffSuiteMin.h"
#include "mechanics/energy/tests/TermCheck.h"
#include "mechanics/forcefield/ForceFieldStatics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using suitemin::MinRun;

const std::string kDriverData = std::string(OV_SOURCE_DIR) + "/mechanics/driver/tests/data/";

// Where the minimizer may end above RDKit's minimum.
constexpr double kEnergySlack = 1e-4;

// A minimum recorded as another local minimum than RDKit's.
struct OtherMinimum {
    double ours, rdkit, rmsd;
};

std::map<std::string, OtherMinimum> loadOtherMinima(const std::string& path) {
    std::map<std::string, OtherMinimum> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        std::string name;
        OtherMinimum m;
        if (s >> name >> m.ours >> m.rdkit >> m.rmsd) out[name] = m;
    }
    return out;
}

// Lowest eigenvalue of the analytic Hessian at xyz with the six rigid
// motions projected out (they then sit at zero).
double lowestInternalEigenvalue(const suite::SuiteMolecule& m, const std::vector<double>& xyz) {
    auto job = suitemin::makeJob(m, xyz);
    if (job->status != 0) return -1e30;
    MerckPars* p = job->pars();
    const int n = job->atoms(), N = 3 * n;
    termcheck::HessianMap map(n);
    p->nbRanges[0] = 1e3;
    p->nbSorted = 0;
    sortNonBonded(p, xyz.data());
    p->Mtype = 7;
    p->nPcgPairs = n * (n - 1) / 2;
    p->w = map.pars()->w;
    p->aA = map.pars()->aA;
    p->ia = map.pars()->ia;
    p->ja = map.pars()->ja;
    p->hessBlocks = map.hessian();
    double E[30] = {};
    int status = 0, word = 2;
    std::vector<double> g(N, 0.0);
    calceg_(&N, xyz.data(), E, g.data(), nullptr, nullptr, nullptr, &word, &status, p);
    std::vector<double> H = map.dense();
    p->w = p->aA = p->ia = p->ja = nullptr;
    p->hessBlocks = nullptr;
    // Orthonormal rigid motions about the centroid.
    double c[3] = {};
    for (int a = 0; a < n; ++a)
        for (int k = 0; k < 3; ++k) c[k] += xyz[3 * a + k] / n;
    std::vector<std::vector<double>> rigid;
    for (int k = 0; k < 6; ++k) {
        std::vector<double> v(N, 0.0);
        for (int a = 0; a < n; ++a) {
            const double r[3] = {xyz[3 * a] - c[0], xyz[3 * a + 1] - c[1], xyz[3 * a + 2] - c[2]};
            if (k < 3) {
                v[3 * a + k] = 1.0;
            } else {
                const int i = (k - 3 + 1) % 3, j = (k - 3 + 2) % 3;   // rotation about axis k - 3
                v[3 * a + i] = -r[j];
                v[3 * a + j] = r[i];
            }
        }
        for (const auto& u : rigid) {
            double d = 0.0;
            for (int q = 0; q < N; ++q) d += u[q] * v[q];
            for (int q = 0; q < N; ++q) v[q] -= d * u[q];
        }
        double len = 0.0;
        for (double x : v) len += x * x;
        if (len < 1e-10) continue;   // linear molecule: two rotations only
        for (double& x : v) x /= std::sqrt(len);
        rigid.push_back(v);
    }
    // H <- P H P with P = I - sum u u^T.
    auto project = [&](std::vector<double>& M, bool rows) {
        for (const auto& u : rigid)
            for (int t = 0; t < N; ++t) {
                double d = 0.0;
                for (int q = 0; q < N; ++q) d += u[q] * (rows ? M[static_cast<size_t>(q) * N + t] : M[static_cast<size_t>(t) * N + q]);
                for (int q = 0; q < N; ++q) (rows ? M[static_cast<size_t>(q) * N + t] : M[static_cast<size_t>(t) * N + q]) -= d * u[q];
            }
    };
    project(H, true);
    project(H, false);
    std::vector<double> w(N, 0.0);
    if (ssqeig2_(&N, H.data(), w.data()) != 0) return -1e30;
    return *std::min_element(w.begin(), w.end());
}

class MmffSuiteMinimization : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        resetForceFieldStatics();
        setenv("ORVA_EXEC", (std::string(OV_SOURCE_DIR) + "/resources").c_str(), 1);
        suite_ = new suitemin::Suite(suitemin::loadSuite());
    }
    static void TearDownTestSuite() {
        delete suite_;
        freeFmercks();
        resetForceFieldStatics();
    }
    static suitemin::Suite* suite_;
};
suitemin::Suite* MmffSuiteMinimization::suite_ = nullptr;

TEST_F(MmffSuiteMinimization, EveryMoleculeReachesRdkitsMinimumOrAnotherMinimum) {
    const suitemin::Suite& s = *suite_;
    ASSERT_GE(s.molecules.size(), 260u);
    ASSERT_GE(s.minima.size(), 260u);
    const auto others = loadOtherMinima(kDriverData + "mmff94s_other_minima.txt");
    int runs = 0, higher = 0;
    double worstG = 0.0;
    for (size_t k = 0; k < s.molecules.size(); ++k) {
        const suite::SuiteMolecule& m = s.molecules[k];
        const MinRun r = suitemin::minimize(m);
        ++runs;
        ASSERT_EQ(r.setupStatus, 0) << m.name;
        // Status 0: the minimizer's convergence tests were met.
        EXPECT_EQ(r.status, 0) << m.name << " after " << r.iterations << " iterations";
        ASSERT_TRUE(std::isfinite(r.energy)) << m.name;
        // Converged means the gradient test was met: every atom's
        // gradient below TOLG.
        EXPECT_LT(r.gMax, suitemin::kTolG) << m.name;
        worstG = std::fmax(worstG, r.gMax);
        // The Cartesian result carries the minimizer's energy.
        EXPECT_NEAR(suitemin::makeJob(m, r.xyz)->evaluate().total, r.energy, 1e-6) << m.name;
        // A sample of the end points: minima, not saddle points.
        if (k % 16 == 0) {
            EXPECT_GT(lowestInternalEigenvalue(m, r.xyz), -1e-3) << m.name;
        }
        const auto ref = s.minima.find(m.name);
        if (ref == s.minima.end()) continue;   // RDKit cannot set it up
        const double rdkit = ref->second.energy;
        if (r.energy <= rdkit + kEnergySlack) continue;
        ++higher;
        const double rmsd = suitemin::rmsd(r.xyz, ref->second.coords);
        const auto other = others.find(m.name);
        if (other == others.end()) {
            ADD_FAILURE() << m.name << " ends at " << r.energy << ", above RDKit's " << rdkit << " (RMSD " << rmsd
                          << "); not in the table of other minima";
            continue;
        }
        EXPECT_NEAR(r.energy, other->second.ours, 1e-3) << m.name;
        EXPECT_NEAR(rdkit, other->second.rdkit, 1e-5) << m.name;
        EXPECT_GT(lowestInternalEigenvalue(m, r.xyz), -1e-3) << m.name << " is not a minimum";
    }
    EXPECT_EQ(runs, static_cast<int>(s.molecules.size()));
    std::printf("%d minimizations, %d at another local minimum above RDKit's, largest final gradient %.2e\n", runs,
                higher, worstG);
}

TEST_F(MmffSuiteMinimization, DrugLikeEtkdgStartsConvergeToRdkitsMinima) {
    // RDKit's ETKDG conformers of drug-like molecules lie further from a
    // minimum than the suite geometries (strained rings, clashes, negative
    // curvature): every run must converge, end at a minimum, and most at
    // the one RDKit's minimizer finds from the same start. Molecules whose
    // start energy differs from RDKit's (a parameter differs) are left out
    // of the comparison.
    const std::vector<etkdg::Drug> drugs = etkdg::loadDrugs();
    ASSERT_GE(drugs.size(), 150u);
    int compared = 0, same = 0, higher = 0;
    for (size_t k = 0; k < drugs.size(); ++k) {
        const etkdg::Drug& d = drugs[k];
        const MinRun r = suitemin::minimize(d.mol);
        ASSERT_EQ(r.setupStatus, 0) << d.mol.name;
        EXPECT_EQ(r.status, 0) << d.mol.name << " after " << r.iterations << " iterations";
        EXPECT_LT(r.gMax, suitemin::kTolG) << d.mol.name;
        if (k % 25 == 0) {
            EXPECT_GT(lowestInternalEigenvalue(d.mol, r.xyz), -1e-3) << d.mol.name;
        }
        const double start = suitemin::makeJob(d.mol, d.mol.coords)->evaluate().total;
        if (std::fabs(start - d.rdkitStart) > 1e-3) continue;
        ++compared;
        if (std::fabs(r.energy - d.rdkitMinimum) <= 0.05)
            ++same;
        else if (r.energy > d.rdkitMinimum)
            ++higher;
    }
    std::printf("%d compared with RDKit: %d at its minimum, %d higher, %d lower\n", compared, same, higher,
                compared - same - higher);
    EXPECT_GE(compared, 145);
    // When written: 150 compared, 131 at RDKit's minimum, 12 higher, 7 lower.
    EXPECT_GE(same, compared * 82 / 100);
    EXPECT_LE(higher, compared * 10 / 100);
}

TEST_F(MmffSuiteMinimization, FreeingTheRecordLeavesTheLastPatternToItsOwner) {
    // calcPat only records the arrays it was given (the minimizer's work
    // arrays, or a caller's); freeing the record must not free them too.
    const suite::SuiteMolecule& m = suite_->molecules.front();
    std::vector<int32_t> IA(8, 0), JA(8, 0);
    std::vector<double> A(8, 0.0);
    {
        auto job = suitemin::makeJob(m, m.coords);
        ASSERT_EQ(job->status, 0);
        job->pars()->pcgIA = IA.data() + 1;
        job->pars()->pcgJA = JA.data() + 1;
        job->pars()->pcgA = A.data() + 1;
    }
    // Minimizing and freeing twice in a row (pattern in the work arrays).
    for (int k = 0; k < 2; ++k) EXPECT_EQ(suitemin::minimize(m).status, 0);
}

TEST_F(MmffSuiteMinimization, NumericalHessianMatchesEveryBlockOfThePattern) {
    int checked = 0;
    for (size_t k = 3; k < suite_->molecules.size(); k += 53) {
        const suite::SuiteMolecule& m = suite_->molecules[k];
        auto job = suitemin::makeJob(m, m.coords);
        ASSERT_EQ(job->status, 0) << m.name;
        MerckPars* p = job->pars();
        p->Mtype = 7;
        p->pcgMaxClass = 6;
        ASSERT_EQ(getMatoms(p), 0) << m.name;
        const int N = 3 * job->atoms();
        std::vector<double> g(N, 0.0), x = job->coords();
        double E[30] = {};
        int status = 0, word = 2;
        calceg_(&N, x.data(), E, g.data(), nullptr, nullptr, nullptr, &word, &status, p);
        ASSERT_EQ(status, 0) << m.name;
        p->eTotal = E[0];
        std::copy(x.begin(), x.end(), p->refCart);   // the job made refCart
        std::vector<double> H(static_cast<size_t>(N) * N, 0.0);
        CapturedOutput out;
        p->printLevel = 1;
        EXPECT_EQ(calcNumHessian(nullptr, p, 1, 1, 0, g.data(), H.data()), 0) << m.name;
        const std::string text = out.take();
        EXPECT_EQ(text.find("HESSIAN WARNING"), std::string::npos) << m.name << "\n" << text;
        EXPECT_EQ(text.find("GRADIENT WARNING"), std::string::npos) << m.name << "\n" << text;
        const std::string blocks = "(" + std::to_string(job->atoms() + p->nPcgPairs) + " blocks)";
        EXPECT_NE(text.find(blocks), std::string::npos) << m.name << "\n" << text;
        ++checked;
    }
    EXPECT_GE(checked, 4);
}

}  // namespace
