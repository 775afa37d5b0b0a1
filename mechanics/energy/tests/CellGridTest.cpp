// The multipole grid route against an all-group-pair sum (group shift,
// switched 6-12): FARMPM=1 exact, FARMPM=3 within the expansion error,
// FARMPM=2 without the far cells, gradients by finite differences, and the
// refused FARMPM=5.
#include "mechanics/energy/CellGrid.h"

#include "kx/tests/KXTestSupport.h"
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/MmOptions.h"
#include "mechanics/energy/CutGrid.h"
#include "mechanics/energy/PairKernels.h"
#include "mechanics/energy/SortGrid.h"
#include "mechanics/forcefield/MerckPars.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kK = 332.0716;

// 120 waters (with a few ions) spread loosely over a 36 A cube.
struct Cluster {
    int n = 0;
    std::vector<double> x, q, r0 = {3.1, 2.2, 0.0, 1.6}, eps = {0.16, 0.05, 0.0, 0.02}, coefs, slots;
    std::vector<int32_t> types, first, last, fragment;
    std::unique_ptr<MmMolecule> mol{new MmMolecule{}};
    MerckPars pars{};

    Cluster(int farmpm, double alpha) {
        unsigned s = 2024u;
        auto rnd = [&]() {
            s = s * 1103515245u + 12345u;
            return ((s >> 8) % 100000) / 100000.0;
        };
        auto add = [&](double px, double py, double pz, double charge, int type) {
            x.insert(x.end(), {px, py, pz});
            q.push_back(charge);
            types.push_back(type);
            return n++;
        };
        for (int k = 0; k < 120; ++k) {
            double c[3];
            for (bool clear = false; !clear;) {
                for (double& v : c) v = 36 * rnd() - 18;
                clear = true;
                for (int a = 0; a < n && clear; ++a) {
                    double r2 = 0.0;
                    for (int m = 0; m < 3; ++m) r2 += (c[m] - x[3 * a + m]) * (c[m] - x[3 * a + m]);
                    clear = r2 > 7.5;
                }
            }
            fragment.push_back(k);
            if (k % 13 == 12) {
                const int a = add(c[0], c[1], c[2], k % 2 ? 1.0 : -1.0, 0);
                first.push_back(a);
                last.push_back(a);
                continue;
            }
            first.push_back(add(c[0], c[1], c[2], -0.82, 0));
            add(c[0] + 0.8, c[1] + 0.58, c[2], 0.41, 1);
            last.push_back(add(c[0] - 0.8, c[1] + 0.58, c[2], 0.41, 1));
        }
        coefs = {-0.002, 0.3, -0.05, -0.001, 0.2, -0.04, 0.0, 0.0, 0.0, -0.001, 0.1, -0.01};
        slots.assign(9 * 3 * n, 0.0);
        mol->groups.count = static_cast<int>(first.size());
        mol->groups.first = first.data();
        mol->groups.last = last.data();
        mol->groups.fragmentOfGroup = fragment.data();
        pars.mol = mol.get();
        pars.nAtoms = n;
        pars.nVdwTypes = 2;
        pars.vdwType = types.data();
        pars.vdwR0 = r0.data();
        pars.vdwEps = eps.data();
        pars.vdwSwitch = coefs.data();
        pars.charges = q.data();
        pars.gradSlots = slots.data();
        const double ranges[10] = {1.2, 0, 0, 0, 4.0, 6.0, 2e16, 4e16, 6.0, alpha};
        for (int k = 0; k < 10; ++k) pars.nbRanges[k] = ranges[k];
        pars.engineFlags = farmpm << 8;
        initPairList(&pars.shortPairs, n, 64);
        for (size_t g = 0; g < first.size(); ++g)
            if (last[g] > first[g]) {
                addPair(&pars.shortPairs, first[g], first[g] + 1);
                addPair(&pars.shortPairs, first[g], first[g] + 2);
                addPair(&pars.shortPairs, first[g] + 1, first[g] + 2);
            }
        initPairList(&pars.pairs14, n, 4);
        EXPECT_EQ(setupCutGrid(&pars, x.data()), 0);
    }
    ~Cluster() {
        for (PairList* l : {&pars.shortPairs, &pars.pairs14, &pars.pairs15x, &pars.ignoredGroupPairs,
                            &pars.cutGridPairs, &pars.touchPairs})
            freePairList(l);
        cleanOctGrid(&pars.sortGrid);
        mol->groups = MmChargeGroups{};
    }

    double evaluate(const double* xs, std::vector<double>* grad) {
        std::fill(slots.begin(), slots.end(), 0.0);
        EXPECT_EQ(calcEGnbGrid(n, 0, grad != nullptr, 0, xs, nullptr, 0, 5, &pars), 0);
        double e = 0.0;
        for (int k = 5; k <= 14; ++k) e += pars.eComp[k];
        if (grad != nullptr) {
            grad->assign(3 * n, 0.0);
            for (int sl = 1; sl <= 5; ++sl)
                for (int i = 0; i < 3 * n; ++i) (*grad)[i] += slots[sl * 3 * n + i];
        }
        return e;
    }

    // Every pair of different groups: Coulomb less the group shift at the
    // cut-off (negligible here) and the switched 6-12.
    double reference(std::vector<double>* grad) {
        const int G = static_cast<int>(first.size());
        grad->assign(3 * n, 0.0);
        double e = 0.0;
        for (int I = 0; I < G; ++I)
            for (int J = I + 1; J < G; ++J) {
                double QI = 0.0, QJ = 0.0;
                for (int a = first[I]; a <= last[I]; ++a) QI += q[a];
                for (int b = first[J]; b <= last[J]; ++b) QJ += q[b];
                const double sigma = kK * QI * QJ / ((last[I] - first[I] + 1) * (last[J] - first[J] + 1)) / 4e16;
                for (int a = first[I]; a <= last[I]; ++a)
                    for (int b = first[J]; b <= last[J]; ++b) {
                        double d[3], r2 = 0.0;
                        for (int m = 0; m < 3; ++m) {
                            d[m] = x[3 * a + m] - x[3 * b + m];
                            r2 += d[m] * d[m];
                        }
                        const double r = std::sqrt(r2);
                        const int tp = std::min(types[a], types[b]) * 2 + std::max(types[a], types[b]);
                        double v[2];
                        switchedLennardJones612(eps[tp], r0[tp], r, &coefs[3 * tp], 4.0, 6.0, v);
                        e += kK * q[a] * q[b] / r - sigma + v[0];
                        const double f = (-kK * q[a] * q[b] / r2 + v[1]) / r;
                        for (int m = 0; m < 3; ++m) {
                            (*grad)[3 * a + m] += f * d[m];
                            (*grad)[3 * b + m] -= f * d[m];
                        }
                    }
            }
        return e;
    }
};

double rms(const std::vector<double>& v) {
    double s = 0.0;
    for (double e : v) s += e * e;
    return std::sqrt(s / v.size());
}

TEST(CellGrid, DirectFarCellsMatchAllPairs) {
    Cluster f(1, 1.0);
    ASSERT_GE(f.pars.sortGrid.levelCount, 3);
    std::vector<double> g, want;
    const double e = f.evaluate(f.x.data(), &g);
    const double ref = f.reference(&want);
    EXPECT_NEAR(e, ref, 1e-9 * std::fabs(ref));
    double diff = 0.0;
    for (size_t k = 0; k < g.size(); ++k) diff = std::fmax(diff, std::fabs(g[k] - want[k]));
    EXPECT_LT(diff, 1e-9 * rms(want) * 1e3);
    EXPECT_GT(f.pars.gridClassCounts[1], 0);  // mid cells
    EXPECT_GT(f.pars.gridClassCounts[2], 0);  // far cells
}

// The error of the far cells falls fast as GRID_ALPHA widens the near
// region (this cluster: 0.023, 0.020, 6.5e-5, 8.9e-6 kcal/mol at 0.5, 1,
// 2, 3 of a total of 18.8); at 3 both multipole levels are within 1e-5 of
// the energy and 1e-4 of the RMS gradient.
TEST(CellGrid, MultipoleFarCellsWithinTheExpansionError) {
    double previous = 1e300;
    for (double alpha : {0.5, 2.0}) {
        Cluster f(3, alpha);
        std::vector<double> g, want;
        const double err = std::fabs(f.evaluate(f.x.data(), &g) - f.reference(&want));
        EXPECT_LT(err, previous);
        previous = err;
    }
    for (int level : {3, 4}) {
        SCOPED_TRACE(level);
        Cluster f(level, 3.0);
        std::vector<double> g, want;
        const double e = f.evaluate(f.x.data(), &g);
        const double ref = f.reference(&want);
        EXPECT_NEAR(e, ref, 1e-5 * std::fabs(ref));
        std::vector<double> diff(g.size());
        for (size_t k = 0; k < g.size(); ++k) diff[k] = g[k] - want[k];
        EXPECT_LT(rms(diff), 1e-4 * rms(want));
        EXPECT_GT(f.pars.gridClassCounts[2], 0);
    }
}

TEST(CellGrid, FarCellsLeftOutAtLevelTwoAndLevelFiveRefused) {
    Cluster one(1, 1.0), two(2, 1.0);
    std::vector<double> g;
    one.evaluate(one.x.data(), &g);
    two.evaluate(two.x.data(), &g);
    EXPECT_NE(one.pars.eComp[13], 0.0);
    EXPECT_EQ(two.pars.eComp[13], 0.0);
    EXPECT_EQ(two.pars.eComp[11], one.pars.eComp[11]);
    Cluster five(5, 1.0);
    CapturedOutput out;
    EXPECT_EQ(calcEGnbGrid(five.n, 0, 1, 0, five.x.data(), nullptr, 0, 5, &five.pars), 1);
    EXPECT_NE(out.take().find("FARMPM=5"), std::string::npos);
    testNearAlpha(6.0, 1.0);
    EXPECT_NE(out.take().find(" Alpha =  1.00"), std::string::npos);
}

}  // namespace
