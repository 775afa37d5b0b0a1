// The cut-off grid route against an all-group-pair sum of the same forms
// written out here (touching pairs shifted with plain 6-12; others with the
// group switch and shift, van der Waals only where the cells are
// neighbours or near), free and periodic, gradients by finite differences,
// the refused FARMPM levels, second derivatives against differences of the
// gradient, and the saved levels with their extrapolation.
#include "mechanics/energy/CutGrid.h"

#include "kx/tests/KXTestSupport.h"
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/MmOptions.h"
#include "mechanics/energy/GroupKernels.h"
#include "mechanics/energy/PairKernels.h"
#include "mechanics/energy/SortGrid.h"
#include "mechanics/forcefield/MerckPars.h"
#include "mechanics/energy/tests/GroupedWaters.h"
#include "mechanics/energy/tests/Structures.h"
#include "mechanics/energy/tests/TermCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kK = 332.0716;

// Waters and a few ions spread over a 24 A box; periodic, in a box of
// 24 x 24 x zEdge.
struct WaterBox : GroupedWaters {
    WaterBox(int farmpm, bool periodic, double zEdge = 24.0) : L{24.0, 24.0, zEdge} {
        seed = 99u;
        for (int k = 0; k < 44; ++k) {
            double c[3];
            place(11.0, std::sqrt(7.5), 24.0, c);
            if (k % 11 == 10) {
                addIon(c, k % 2 ? 1.0 : -1.0);
            } else {
                addWater(c);
            }
        }
        const double ranges[10] = {1.2, 0, 0, 0, 4.0, 6.0, 7.0, 9.0, 3.0, 0.5};
        const double none[3] = {0.0, 0.0, 0.0};
        EXPECT_EQ(finish(ranges, farmpm, periodic ? L : none), 0);
    }
    // The waters of an SPC box, in that box or free.
    WaterBox(const Structure& s, bool periodic) : L{s.box[0], s.box[0], s.box[0]} {
        for (size_t a = 0; a + 2 < s.elements.size(); a += 3) addWater(&s.x[3 * a], &s.x[3 * a + 3], &s.x[3 * a + 6]);
        const double ranges[10] = {1.2, 0, 0, 0, 4.0, 6.0, 7.0, 9.0, 3.0, 0.5};
        EXPECT_EQ(finish(ranges, 1, periodic ? L[0] : 0.0), 0);
    }

    double L[3];  // the periodic box edges

    double evaluate(const double* xs, std::vector<double>* grad) {
        clearSlots();
        EXPECT_EQ(calcEGnbGridCut(n, 0, grad != nullptr, 0, xs, nullptr, 0, 5, &pars), 0);
        return total(grad);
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
                    if (periodic) D[m] -= L[m] * std::round(D[m] / L[m]);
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

// Free, in a cubic box, and in a box whose edges differ (kept as it is,
// each axis with its own cell count, never made cubic).
TEST(CutGrid, LevelsMatchTheAllPairsSum) {
    const struct {
        const char* what;
        bool periodic;
        double zEdge;
    } kBoxes[] = {{"free", false, 24.0}, {"cubic box", true, 24.0}, {"24 x 24 x 28 box", true, 28.0}};
    for (const auto& box : kBoxes) {
        SCOPED_TRACE(box.what);
        const bool periodic = box.periodic;
        WaterBox f(1, periodic, box.zEdge);
        if (periodic) {
            EXPECT_EQ(f.mol->box[2], box.zEdge);
            EXPECT_EQ(f.pars.sortGrid.nz, static_cast<int>(box.zEdge / 3.0 + 1e-4)) << "cells of its own edge";
        }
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

// Liquid water (the SPC box tiled 2 x 2 x 2, 37.2 A): every level against
// the all-pairs sum, in its periodic box and as a free cluster.
TEST(CutGrid, LevelsOnLiquidWater) {
    Structure s;
    ASSERT_TRUE(loadStructure("spc_water_2.txt.gz", &s));
    for (bool periodic : {false, true}) {
        SCOPED_TRACE(periodic);
        WaterBox f(s, periodic);
        std::vector<double> g;
        const double e = f.evaluate(f.x.data(), &g);
        const double want = f.reference();
        EXPECT_NEAR(e, want, 1e-9 * std::fabs(want));
        for (int k = 0; k < 4; ++k) EXPECT_GT(f.pars.gridClassCounts[k], 0) << "level " << k + 1;
    }
}

// Diagonal blocks (packed and level slices together) and the coupling
// blocks of the touching pairs against central differences of the
// gradient, free and periodic.
TEST(CutGrid, SecondDerivativesFollowTheGradient) {
    for (bool periodic : {false, true}) {
        SCOPED_TRACE(periodic);
        WaterBox f(1, periodic);
        std::vector<std::pair<int, int>> touching;
        for (int k = 0; k < f.pars.touchPairs.count; ++k) {
            const int a = f.pars.touchPairs.keys[k] / f.pars.touchPairs.stride;
            touching.emplace_back(a, f.pars.touchPairs.keys[k] - a * f.pars.touchPairs.stride);
        }
        ASSERT_FALSE(touching.empty());
        termcheck::HessianMap map(f.n, touching);
        const MerckPars* mp = map.pars();
        f.pars.w = mp->w;
        f.pars.ia = mp->ia;
        f.pars.ja = mp->ja;
        f.pars.aA = mp->aA;
        f.pars.Mtype = 2;
        const size_t slice = 6 * static_cast<size_t>(f.n) + 9;
        std::vector<double> farDiag(5 * slice, 7.0);  // stale values must be cleared
        f.pars.farDiag = farDiag.data();
        f.clearSlots();
        ASSERT_EQ(calcEGnbGridCut(f.n, 0, 1, 1, f.x.data(), map.hessian(), 0, 5, &f.pars), 0);
        std::vector<double> H = map.dense();
        const int N = 3 * f.n;
        for (int a = 0; a < f.n; ++a)
            for (int L = 0; L < 5; ++L) {
                const double* d = farDiag.data() + L * slice + 6 * a;
                const double B[9] = {d[0], d[1], d[2], d[1], d[3], d[4], d[2], d[4], d[5]};
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 3; ++c) H[static_cast<size_t>(3 * a + r) * N + 3 * a + c] += B[3 * r + c];
            }
        std::vector<double> x = f.x, gp, gm;
        for (int col = 0; col < N; col += 2) {
            const double h = 1e-5, keep = x[col];
            x[col] = keep + h;
            f.evaluate(x.data(), &gp);
            x[col] = keep - h;
            f.evaluate(x.data(), &gm);
            x[col] = keep;
            const int atom = col / 3;
            auto check = [&](int row) {
                const double numeric = (gp[row] - gm[row]) / (2 * h), analytic = H[static_cast<size_t>(row) * N + col];
                EXPECT_NEAR(analytic, numeric, 2e-5 * std::fmax(1.0, std::fabs(numeric))) << row << ", " << col;
            };
            for (int r = 0; r < 3; ++r) check(3 * atom + r);
            for (auto [a, b] : touching) {
                if (a != atom && b != atom) continue;
                for (int r = 0; r < 3; ++r) check(3 * (a == atom ? b : a) + r);
            }
        }
        // Levels left out leave no blocks behind.
        map.clear();
        ASSERT_EQ(calcEGnbGridCut(f.n, 0, 1, 1, f.x.data(), map.hessian(), 0, 1, &f.pars), 0);
        for (size_t k = slice; k < 5 * slice; ++k) {
            if (k % slice < 6 * static_cast<size_t>(f.n)) {
                ASSERT_EQ(farDiag[k], 0.0) << k;
            }
        }
        f.pars.w = f.pars.ia = f.pars.ja = f.pars.aA = nullptr;
        f.pars.farDiag = nullptr;
    }
}

// Levels 1 to 4 saved, then taken from their models: exact at the saved
// geometry; with one ion moved, the model's error falls as the cube of the
// move (a second-order model); a level without a model is evaluated.
TEST(CutGrid, SavedLevelsExtrapolate) {
    WaterBox f(1, true);
    const size_t slice = 6 * static_cast<size_t>(f.n) + 9;
    std::vector<double> farDiag(5 * slice, 0.0);
    f.pars.farDiag = farDiag.data();
    const int saveAll = 0xf * kEvalGridSaveLevel1;
    const int N = 3 * f.n;

    // Without a model, extrapolation evaluates the levels.
    std::vector<double> g0, g1;
    const double direct = f.evaluate(f.x.data(), &g0);
    f.clearSlots();
    ASSERT_EQ(calcEGnbGridCut(f.n, 0, 1, 0, f.x.data(), nullptr, kEvalGridExtrapolate, 1, &f.pars), 0);
    EXPECT_DOUBLE_EQ(f.total(&g1), direct);

    f.clearSlots();
    ASSERT_EQ(calcEGnbGridCut(f.n, 0, 1, 0, f.x.data(), nullptr, saveAll, 5, &f.pars), 0);
    const std::vector<double> saved(f.pars.eComp + 5, f.pars.eComp + 15);
    std::vector<double> gSaved;
    EXPECT_NEAR(f.total(&gSaved), direct, 1e-12 * std::fabs(direct));
    f.clearSlots();
    ASSERT_EQ(calcEGnbGridCut(f.n, 0, 1, 0, f.x.data(), nullptr, kEvalGridExtrapolate, 1, &f.pars), 0);
    for (int k = 0; k < 10; ++k) EXPECT_NEAR(f.pars.eComp[5 + k], saved[k], 1e-10) << "component " << 5 + k;
    for (int k = 25; k <= 28; ++k) EXPECT_EQ(f.pars.eComp[k], 0.0);
    for (int L = 0; L < 4; ++L)
        for (int s = 0; s < 4; ++s) EXPECT_EQ(f.pars.approxStats[L][s], 0.0);
    f.total(&g1);
    for (int i = 0; i < N; ++i) EXPECT_NEAR(g1[i], gSaved[i], 1e-10 * std::fmax(1.0, std::fabs(gSaved[i])));

    // Move one ion (group 10, a single atom) and compare with the direct sum.
    const int ion = f.first[10];
    ASSERT_EQ(f.first[10], f.last[10]);
    auto modelError = [&](double delta) {
        std::vector<double> x = f.x;
        for (int m = 0; m < 3; ++m) x[3 * ion + m] += delta * (m + 1) / std::sqrt(14.0);
        std::vector<double> gd, gm;
        const double want = f.evaluate(x.data(), &gd);
        f.clearSlots();
        EXPECT_EQ(calcEGnbGridCut(f.n, 0, 1, 0, x.data(), nullptr, kEvalGridExtrapolate, 1, &f.pars), 0);
        double model = f.total(&gm);
        for (int k = 24; k <= 28; ++k) model += f.pars.eComp[k];
        EXPECT_GT(f.pars.approxStats[3][2], 0.0);
        return std::fabs(model - want);
    };
    const double e1 = modelError(0.02), e2 = modelError(0.01);
    EXPECT_GT(e1, 0.0);
    EXPECT_GT(e1 / e2, 6.0) << e1 << " " << e2;
    EXPECT_LT(e1, 1e-3);
    f.pars.farDiag = nullptr;
}

// With the blocks inside each group and level 2's blocks between
// neighbouring groups kept, moving a whole water (three atoms, each its own
// way) is second order too: the energy error falls as the cube of the move,
// and level 2's gradient at every atom, the neighbours' included, as its
// square. The level-2 store starts with room for one entry and grows.
TEST(CutGrid, SavedLevelsKeepGroupAndNeighbourBlocks) {
    WaterBox f(1, true);
    const int n = f.n, N = 3 * n, G = static_cast<int>(f.first.size());
    const size_t slice = 6 * static_cast<size_t>(n) + 9;
    std::vector<double> farDiag(5 * slice, 0.0);
    std::vector<int32_t> blockStart(G + 1, -1);
    int pairs = 0;
    for (int g = 0; g < G; ++g) {
        const int s = f.last[g] - f.first[g] + 1;
        if (s < 2) continue;
        blockStart[g] = pairs;
        pairs += s * (s - 1) / 2;
    }
    std::vector<double> groupBlocks(9 * 5 * (pairs + 1), 0.0);
    CutGridBlocks store{};
    store.capacity = 1;
    store.blockCapacity = 9;
    store.blocks = static_cast<double*>(std::calloc(81, sizeof(double)));
    store.touching = static_cast<unsigned char*>(std::calloc(1, 1));
    store.groupA = static_cast<int32_t*>(std::calloc(1, sizeof(int32_t)));
    store.groupB = static_cast<int32_t*>(std::calloc(1, sizeof(int32_t)));
    f.pars.farDiag = farDiag.data();
    f.pars.groupBlocks = groupBlocks.data();
    f.pars.groupBlockStart = blockStart.data();
    f.pars.nGroupPairs = pairs;
    f.pars.cutGridBlocks = &store;

    f.clearSlots();
    ASSERT_EQ(calcEGnbGridCut(n, 0, 1, 0, f.x.data(), nullptr, 0xf * kEvalGridSaveLevel1, 5, &f.pars), 0);
    EXPECT_GT(store.count, 1);
    const int water = 0;
    ASSERT_EQ(f.last[water] - f.first[water], 2);
    const double* level2 = f.pars.gradSlots + 3 * static_cast<size_t>(N);
    auto modelErrors = [&](double delta, double* energyError, double* gradError) {
        std::vector<double> x = f.x;
        for (int a = f.first[water]; a <= f.last[water]; ++a)
            for (int m = 0; m < 3; ++m) x[3 * a + m] += delta * std::cos(1.0 + 2.0 * a + m);
        std::vector<double> gd, gm;
        const double want = f.evaluate(x.data(), &gd);
        const std::vector<double> direct2(level2, level2 + N);
        f.clearSlots();
        EXPECT_EQ(calcEGnbGridCut(n, 0, 1, 0, x.data(), nullptr, kEvalGridExtrapolate, 1, &f.pars), 0);
        double model = f.total(&gm);
        for (int k = 24; k <= 28; ++k) model += f.pars.eComp[k];
        *energyError = std::fabs(model - want);
        *gradError = 0.0;
        for (int i = 0; i < N; ++i) *gradError = std::fmax(*gradError, std::fabs(level2[i] - direct2[i]));
    };
    double e1, g1, e2, g2;
    modelErrors(0.02, &e1, &g1);
    modelErrors(0.01, &e2, &g2);
    EXPECT_GT(e1, 0.0);
    EXPECT_GT(e1 / e2, 6.0) << e1 << " " << e2;
    EXPECT_GT(g1, 0.0);
    EXPECT_GT(g1 / g2, 3.2) << g1 << " " << g2;
    EXPECT_GT(f.pars.gridClassCounts[1], 0);

    f.pars.farDiag = nullptr;
    f.pars.groupBlocks = nullptr;
    f.pars.groupBlockStart = nullptr;
    f.pars.cutGridBlocks = nullptr;
    for (void* p : {static_cast<void*>(store.blocks), static_cast<void*>(store.touching),
                    static_cast<void*>(store.groupA), static_cast<void*>(store.groupB)})
        std::free(p);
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
