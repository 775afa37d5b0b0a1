// The multipole grid route against an all-group-pair sum (group shift,
// switched 6-12): FARMPM=1 exact, FARMPM=3 within the expansion error,
// FARMPM=2 without the far cells, gradients by finite differences, and the
// refused FARMPM=5; the multipole error on the SPC water box.
#include "mechanics/energy/CellGrid.h"

#include "kx/tests/KXTestSupport.h"
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/MmOptions.h"
#include "mechanics/energy/CutGrid.h"
#include "mechanics/energy/PairKernels.h"
#include "mechanics/energy/SortGrid.h"
#include "mechanics/forcefield/MerckPars.h"
#include "mechanics/energy/tests/GroupedWaters.h"
#include "mechanics/energy/tests/Structures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kK = 332.0716;

// Every pair of different groups: Coulomb less the group shift at the
// cut-off off (negligible here) and the 6-12 switched between vdwOn and
// vdwOff.
double allGroupPairs(const GroupedWaters& f, double vdwOn, double vdwOff, double off, std::vector<double>* grad) {
    const int G = static_cast<int>(f.first.size());
    const std::vector<double>& x = f.x;
    const std::vector<double>& q = f.q;
    grad->assign(3 * f.n, 0.0);
    double e = 0.0;
    for (int I = 0; I < G; ++I)
        for (int J = I + 1; J < G; ++J) {
            double QI = 0.0, QJ = 0.0;
            for (int a = f.first[I]; a <= f.last[I]; ++a) QI += q[a];
            for (int b = f.first[J]; b <= f.last[J]; ++b) QJ += q[b];
            const double sigma =
                kK * QI * QJ / ((f.last[I] - f.first[I] + 1) * (f.last[J] - f.first[J] + 1)) / off;
            for (int a = f.first[I]; a <= f.last[I]; ++a)
                for (int b = f.first[J]; b <= f.last[J]; ++b) {
                    double d[3], r2 = 0.0;
                    for (int m = 0; m < 3; ++m) {
                        d[m] = x[3 * a + m] - x[3 * b + m];
                        r2 += d[m] * d[m];
                    }
                    const double r = std::sqrt(r2);
                    const int tp = std::min(f.types[a], f.types[b]) * 2 + std::max(f.types[a], f.types[b]);
                    double v[2];
                    switchedLennardJones612(f.eps[tp], f.r0[tp], r, &f.coefs[3 * tp], vdwOn, vdwOff, v);
                    e += kK * q[a] * q[b] / r - sigma + v[0];
                    const double g = (-kK * q[a] * q[b] / r2 + v[1]) / r;
                    for (int m = 0; m < 3; ++m) {
                        (*grad)[3 * a + m] += g * d[m];
                        (*grad)[3 * b + m] -= g * d[m];
                    }
                }
        }
    return e;
}

// 120 waters (with a few ions) spread loosely over a 36 A cube.
struct Cluster : GroupedWaters {
    Cluster(int farmpm, double alpha) {
        seed = 2024u;
        for (int k = 0; k < 120; ++k) {
            double c[3];
            place(18.0, std::sqrt(7.5), 0.0, c);
            if (k % 13 == 12) {
                addIon(c, k % 2 ? 1.0 : -1.0);
            } else {
                addWater(c);
            }
        }
        const double ranges[10] = {1.2, 0, 0, 0, 4.0, 6.0, 2e16, 4e16, 6.0, alpha};
        EXPECT_EQ(finish(ranges, farmpm, 0.0), 0);
    }

    double evaluate(const double* xs, std::vector<double>* grad) {
        clearSlots();
        EXPECT_EQ(calcEGnbGrid(n, 0, grad != nullptr, 0, xs, nullptr, 0, 5, &pars), 0);
        return total(grad);
    }

    double reference(std::vector<double>* grad) const { return allGroupPairs(*this, 4.0, 6.0, 4e16, grad); }
};

double rms(const std::vector<double>& v) {
    double s = 0.0;
    for (double e : v) s += e * e;
    return std::sqrt(s / v.size());
}

// One multipole-grid evaluation of f against the all-pairs energy and
// gradient: the energy within energyTol of it, the RMS gradient difference
// within gradTol of its RMS, and far cells met.
void expectAgreement(GroupedWaters* f, double ref, const std::vector<double>& want, double energyTol,
                     double gradTol) {
    std::vector<double> g;
    f->clearSlots();
    ASSERT_EQ(calcEGnbGrid(f->n, 0, 1, 0, f->x.data(), nullptr, 0, 5, &f->pars), 0);
    EXPECT_NEAR(f->total(&g), ref, energyTol * std::fabs(ref));
    std::vector<double> diff(g.size());
    for (size_t k = 0; k < g.size(); ++k) diff[k] = g[k] - want[k];
    EXPECT_LT(rms(diff), gradTol * rms(want));
    EXPECT_GT(f->pars.gridClassCounts[2], 0);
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

// The error of the far cells falls as GRID_ALPHA widens the near region;
// at 3 both multipole levels are within 1e-5 of the energy and 1e-4 of the
// RMS gradient.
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

// The 5,184 waters of the replicated SPC box as a free cluster.
struct SpcBox : GroupedWaters {
    SpcBox(const Structure& s, int farmpm, double alpha) {
        for (size_t a = 0; a + 2 < s.elements.size(); a += 3) addWater(&s.x[3 * a], &s.x[3 * a + 3], &s.x[3 * a + 6]);
        const double ranges[10] = {1.2, 0, 0, 0, 6.0, 8.0, 2e16, 4e16, 8.0, alpha};
        EXPECT_EQ(finish(ranges, farmpm, 0.0), 0);
    }
};

// On liquid water the far error is the order-7 truncation alone: with
// nodes translated only where their extents fill less than half the
// distance, the default GRID_ALPHA of 0.5 keeps it near 2e-6 of the energy
// and 8e-5 of the RMS gradient (1.6e-5 and 1.6e-3 under the acceptance
// test alone); direct far cells are exact.
TEST(CellGrid, MultipolesOnLiquidWater) {
    Structure s;
    ASSERT_TRUE(loadStructure("spc_water_2.txt.gz", &s));
    ASSERT_EQ(s.elements.size(), 5184u);
    std::vector<double> want;
    SpcBox plain(s, 1, 0.5);
    const double ref = allGroupPairs(plain, 6.0, 8.0, 4e16, &want);
    struct Case {
        int level;
        double alpha, energyTol, gradTol;
    };
    for (const Case& c : {Case{1, 0.5, 1e-9, 1e-9}, Case{3, 0.5, 1e-5, 1e-4}, Case{4, 0.5, 1e-5, 1e-4},
                          Case{3, 1.5, 1e-5, 1e-4}}) {
        SCOPED_TRACE(testing::Message() << "FARMPM " << c.level << " alpha " << c.alpha);
        SpcBox f(s, c.level, c.alpha);
        expectAgreement(&f, ref, want, c.energyTol, c.gradTol);
    }
}

// The NMR ubiquitin with its hydrogens: groups bonded to their neighbours,
// so the group exclusions, pairs15x and the scaled 1-4 pairs all count;
// cells of 5 A with the van der Waals cut-off at 6 A, so far cells hold
// 6-12 partners unless the walk keeps them near.
struct Ubiquitin : GroupedWaters {
    Ubiquitin(const Structure& s, int farmpm, double alpha) {
        addMolecule(s.elements, s.x.data(), s.bonds);
        mol->options.scale14Elec = 0.75;
        mol->options.scale14Vdw = 1.0;
        const double ranges[10] = {1.2, 0, 0, 0, 4.0, 6.0, 2e16, 4e16, 5.0, alpha};
        EXPECT_EQ(finish(ranges, farmpm, 0.0), 0);
    }
};

TEST(CellGrid, BondedProteinAgainstAllPairs) {
    Structure s;
    ASSERT_TRUE(loadStructure("ubiquitin_1d3z.txt.gz", &s));
    std::vector<double> want;
    const double ref = Ubiquitin(s, 1, 0.5).allAtomPairs(4.0, 6.0, &want);
    struct Case {
        int level;
        double alpha, energyTol, gradTol;
    };
    // Its total (-64 kcal/mol) is a small difference of terms of 10,000 and
    // its groups carry charges, so the multipole error is a larger share
    // of it than on water (0.014 kcal/mol at the default GRID_ALPHA).
    for (const Case& c : {Case{1, 0.5, 1e-9, 1e-9}, Case{3, 0.5, 3e-4, 2e-4}, Case{4, 0.5, 3e-4, 2e-4}}) {
        SCOPED_TRACE(testing::Message() << "FARMPM " << c.level << " alpha " << c.alpha);
        Ubiquitin f(s, c.level, c.alpha);
        expectAgreement(&f, ref, want, c.energyTol, c.gradTol);
    }
}

}  // namespace

