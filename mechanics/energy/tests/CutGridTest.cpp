// The cut-off grid route against an all-group-pair sum of the same forms
// written out here (touching pairs shifted with plain 6-12; others with the
// group switch and shift, van der Waals only where the cells are
// neighbours or near), free and periodic, gradients by finite differences,
// and the refused FARMPM levels.
#include "mechanics/energy/CutGrid.h"

#include "kx/tests/KXTestSupport.h"
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/MmOptions.h"
#include "mechanics/energy/GroupKernels.h"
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

// Waters and a few ions spread over a 24 A box, every group its own
// fragment; the O-H and H-H pairs of a water are short pairs.
struct WaterBox {
    int n = 0;
    std::vector<double> x, q, r0 = {3.1, 2.2, 0.0, 1.6}, eps = {0.16, 0.05, 0.0, 0.02}, coefs, slots;
    std::vector<int32_t> types, first, last, fragment;
    std::unique_ptr<MmMolecule> mol{new MmMolecule{}};
    MerckPars pars{};

    explicit WaterBox(int farmpm, bool periodic) {
        unsigned s = 99u;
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
        for (int k = 0; k < 44; ++k) {
            double c[3];
            for (bool clear = false; !clear;) {
                for (double& v : c) v = 22 * rnd() - 11;
                clear = true;
                for (int a = 0; a < n && clear; a += 1) {
                    double r2 = 0.0;
                    for (int m = 0; m < 3; ++m) {
                        double d = std::fabs(c[m] - x[3 * a + m]);
                        d = std::fmin(d, 24 - d);
                        r2 += d * d;
                    }
                    clear = r2 > 7.5;
                }
            }
            fragment.push_back(k);
            if (k % 11 == 10) {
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
        for (int m = 0; m < 3; ++m) mol->box[m] = 24.0;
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
        const double ranges[9] = {1.2, 0, 0, 0, 4.0, 6.0, 7.0, 9.0, 3.0};
        for (int k = 0; k < 9; ++k) pars.nbRanges[k] = ranges[k];
        pars.engineFlags = (farmpm << 8) | (periodic ? kEngPeriodicBox : 0);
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
    ~WaterBox() {
        for (PairList* l : {&pars.shortPairs, &pars.pairs14, &pars.pairs15x, &pars.ignoredGroupPairs,
                            &pars.cutGridPairs, &pars.touchPairs})
            freePairList(l);
        cleanOctGrid(&pars.sortGrid);
        std::free(pars.cutGridCells);
        mol->groups = MmChargeGroups{};
    }

    double evaluate(const double* xs, std::vector<double>* grad) {
        std::fill(slots.begin(), slots.end(), 0.0);
        EXPECT_EQ(calcEGnbGridCut(n, 0, grad != nullptr, 0, xs, nullptr, 0, 5, &pars), 0);
        double e = 0.0;
        for (int k = 5; k <= 14; ++k) e += pars.eComp[k];
        if (grad != nullptr) {
            grad->assign(3 * n, 0.0);
            for (int sl = 1; sl <= 5; ++sl)
                for (int i = 0; i < 3 * n; ++i) (*grad)[i] += slots[sl * 3 * n + i];
        }
        return e;
    }

    double reference() {
        const SortGrid& grid = pars.sortGrid;
        const bool periodic = (pars.engineFlags & kEngBoundaryMask) == kEngPeriodicBox;
        const int G = static_cast<int>(first.size());
        std::vector<double> c(3 * G, 0.0), Q(G, 0.0), inv(G);
        for (int g = 0; g < G; ++g) {
            inv[g] = 1.0 / (last[g] - first[g] + 1);
            for (int a = first[g]; a <= last[g]; ++a) {
                Q[g] += q[a];
                for (int m = 0; m < 3; ++m) c[3 * g + m] += x[3 * a + m] * inv[g];
            }
        }
        const int dims[3] = {grid.nx, grid.ny, grid.nz};
        double e = 0.0;
        for (int I = 0; I < G; ++I)
            for (int J = I + 1; J < G; ++J) {
                double D[3], shift[3];
                for (int m = 0; m < 3; ++m) {
                    D[m] = c[3 * I + m] - c[3 * J + m];
                    const double raw = D[m];
                    if (periodic) D[m] -= 24.0 * std::round(D[m] / 24.0);
                    shift[m] = D[m] - raw;
                }
                const double R = std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]);
                const bool touching = isPair(&pars.cutGridPairs, I, J);
                double S = 1.0;
                if (!touching) {
                    if (R > 9.0) continue;
                    if (R > 7.0) {
                        const double y = (R - 8.0);
                        S = 0.5 - (3 * std::pow(y, 5) - 10 * y * y * y + 15 * y) / 16;
                    }
                }
                // Cells of the two groups: neighbours, or near by nearest corners.
                const int ci = grid.itemCell[I], cj = grid.itemCell[J];
                const int pi[3] = {ci % grid.nx, (ci / grid.nx) % grid.ny, ci / grid.nxy};
                const int pj[3] = {cj % grid.nx, (cj / grid.nx) % grid.ny, cj / grid.nxy};
                double J2 = 0.0;
                bool neighbours = true;
                for (int m = 0; m < 3; ++m) {
                    int d = std::abs(pi[m] - pj[m]);
                    if (periodic) d = std::min(d, dims[m] - d);
                    if (d > 1) neighbours = false;
                    J2 += d > 0 ? std::pow((d - 1) * 3.0, 2) : 0.0;
                }
                const bool vdw = touching || neighbours || std::sqrt(J2) <= 6.0;
                const double sigma = kK * Q[I] * Q[J] * inv[I] * inv[J] / 9.0;
                for (int a = first[I]; a <= last[I]; ++a)
                    for (int b = first[J]; b <= last[J]; ++b) {
                        double r2 = 0.0;
                        for (int m = 0; m < 3; ++m) r2 += std::pow(x[3 * a + m] - x[3 * b + m] + shift[m], 2);
                        const double r = std::sqrt(r2);
                        e += S * (kK * q[a] * q[b] / r - sigma);
                        if (!vdw) continue;
                        const int tp = std::min(types[a], types[b]) * 2 + std::max(types[a], types[b]);
                        double v[2];
                        if (touching) {
                            lennardJones612(eps[tp], r0[tp], r, v);
                        } else {
                            switchedLennardJones612(eps[tp], r0[tp], r, &coefs[3 * tp], 4.0, 6.0, v);
                        }
                        e += v[0];
                    }
            }
        return e;
    }
};

TEST(CutGrid, LevelsMatchTheAllPairsSum) {
    for (bool periodic : {false, true}) {
        SCOPED_TRACE(periodic);
        WaterBox f(1, periodic);
        ASSERT_GT(f.pars.cutGridPairs.count, 0);
        EXPECT_EQ(f.pars.pairs15x.count, 0);
        std::vector<double> g;
        const double e = f.evaluate(f.x.data(), &g);
        const double want = f.reference();
        EXPECT_NEAR(e, want, 1e-9 * std::fabs(want));
        for (int k = 0; k < 4; ++k) EXPECT_GT(f.pars.gridClassCounts[k], 0) << "level " << k + 1;
        // Gradient by central differences on a sample of coordinates.
        std::vector<double> x = f.x;
        for (int k = 0; k < 3 * f.n; k += 7) {
            const double h = 1e-6, keep = x[k];
            x[k] = keep + h;
            const double ep = f.evaluate(x.data(), nullptr);
            x[k] = keep - h;
            const double em = f.evaluate(x.data(), nullptr);
            x[k] = keep;
            EXPECT_NEAR(g[k], (ep - em) / (2 * h), 1e-6 * std::fmax(1.0, std::fabs(g[k]))) << "coordinate " << k;
        }
    }
}

TEST(CutGrid, MultipoleLevelsAreRefusedWithCutoffs) {
    for (int level : {3, 4, 5}) {
        WaterBox f(level, false);
        CapturedOutput out;
        EXPECT_EQ(calcEGnbGridCut(f.n, 0, 1, 0, f.x.data(), nullptr, 0, 5, &f.pars), 1);
        EXPECT_NE(out.take().find("Multipole expansion not valid with NB-cuttofs"), std::string::npos);
    }
    WaterBox f(2, false);
    CapturedOutput out;
    std::vector<double> g;
    f.evaluate(f.x.data(), &g);
    EXPECT_NE(out.take().find("DEBUG: farmpm==2 not yet implemented!"), std::string::npos);
    EXPECT_EQ(f.pars.eComp[7], 0.0);
}

TEST(CutGrid, ResortCountsMovedGroups) {
    WaterBox f(1, false);
    EXPECT_EQ(resortCutGrid2(&f.pars, f.x.data()), 0);
    std::vector<double> x = f.x;
    // Move the first water by a cell and a half along x.
    for (int a = f.first[0]; a <= f.last[0]; ++a) x[3 * a] += 6.0;
    EXPECT_GE(resortCutGrid2(&f.pars, x.data()), 1);
    int changed = -1;
    resortGrid2TouchNear(&f.pars, x.data(), 1, &changed);
    EXPECT_GE(changed, 0);
}

}  // namespace
