/*
 * Checks the harmonic and quartic bond terms, and the routine that adds coupling blocks to the
 * Hessian, against numbers worked out independently. wrap adapts a bond term to the shared
 * derivative checker, while pairAt and energyOf evaluate a single bond of known length for the
 * spot values. HessianMap supplies the Hessian storage together with the parameter record that
 * describes it, so the two are passed as a pair from the same map.
 */
#include "mechanics/energy/BondStretch.h"

#include "mechanics/energy/HessianBlocks.h"
#include "mechanics/energy/tests/TermCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using termcheck::checkTerm;
using termcheck::HessianMap;

// Parallel arrays: entry n of terms, r0 and kb belongs to the same bond. A negative r0 given to
// EGbond1 is an upper bound at |r0| instead of a reference length.
struct BondList {
    std::vector<BondTerm> terms;
    std::vector<double> r0, kb;
};

using BondFn = void (*)(int, const double*, const BondTerm*, const double*, const double*, int, int,
                        BondGeometry*, double*, double*, double*, MerckPars*);

// The closure holds its own copy of the list, so it may outlive the caller's. Geometry is scratch
// output, sized afresh for each evaluation.
termcheck::TermEval wrap(BondFn fn, const BondList& list) {
    return [fn, list](const double* x, double* grad, double* hess, MerckPars* pars, bool g, bool h) {
        std::vector<BondGeometry> geom(list.terms.size());
        double e = -1.0;
        fn(static_cast<int>(list.terms.size()), x, list.terms.data(), list.r0.data(), list.kb.data(), g, h,
           geom.data(), &e, grad, hess, pars);
        return e;
    };
}

// A bent, twisted chain of four atoms: stretched, compressed and skewed bonds.
const std::vector<double> kChain = {0.0, 0.0, 0.0,  1.62, 0.1, -0.05,  2.1, 1.3, 0.2,  3.4, 1.1, 1.05};
const std::vector<double> kCompact = {0.3, -0.2, 0.1,  1.0, 0.9, 0.0,  -0.4, 1.2, 0.8,  0.2, 0.4, 1.9};

TEST(BondStretch, GradientAndHessianFollowFromEnergy) {
    // The third bond has a zero constant, and {3, 1} names the higher atom first, so its coupling
    // block has to be stored transposed.
    const BondList bonds{{{0, 1}, {1, 2}, {2, 3}, {3, 1}}, {1.5, 1.4, 1.1, 2.6}, {4.258, 5.2, 0.0, 3.1}};
    // The 2.5 bound on atoms 0 and 3 is exceeded in kChain (about 3.73 apart) and slack in
    // kCompact (1.9). The bound of 5 is slack in both, and the positive 2.0 is an ordinary
    // reference length.
    const BondList restraints{{{0, 3}, {2, 0}, {1, 3}}, {-2.5, 2.0, -5.0}, {2.0, 1.5, 3.0}};
    struct Case {
        const char* name;
        BondFn fn;
        const BondList& list;
        const std::vector<double>& x;
    };
    const Case cases[] = {
        {"EGbond3 chain", EGbond3, bonds, kChain},
        {"EGbond3 compact", EGbond3, bonds, kCompact},
        {"EGbond1 chain", EGbond1, bonds, kChain},
        {"EGbond1 compact", EGbond1, bonds, kCompact},
        {"distance restraints chain", EGbond1, restraints, kChain},
        {"distance restraints compact", EGbond1, restraints, kCompact},
    };
    for (const Case& c : cases) checkTerm(wrap(c.fn, c.list), c.x, c.name);
}

// One bond along a general direction at length r.
std::vector<double> pairAt(double r) {
    // 0.2304 + 0.36 + 0.4096 = 1, so r is the distance itself, and no component is zero, which
    // exercises all three axes.
    const double u[3] = {0.48, -0.6, 0.64};  // unit vector
    return {0.2, 0.1, -0.3, 0.2 + r * u[0], 0.1 + r * u[1], -0.3 + r * u[2]};
}

double energyOf(BondFn fn, double r, double r0, double kb) {
    const BondTerm t{0, 1};
    BondGeometry g{};
    double e = -1.0;
    std::vector<double> grad(6, 0.0);
    HessianMap map(2);
    fn(1, pairAt(r).data(), &t, &r0, &kb, 1, 1, &g, &e, grad.data(), map.hessian(), map.pars());
    return e;
}

TEST(BondStretch, SpotValues) {
    struct Case {
        const char* name;
        BondFn fn;
        double r, r0, kb, energy;
    };
    const double d = 0.12;
    // The deviation is 0.12, so the harmonic row is 287.865 * 0.0144 = 4.145256. The quartic
    // factor is 1 - 0.24 + 0.0336 = 0.7936 when stretched and 1.2736 when compressed. For the
    // bound, 2.7 exceeds 2.5 by 0.2, hence 0.04.
    const Case cases[] = {
        {"harmonic", EGbond1, 1.62, 1.5, 4.0, 71.96625 * 4.0 * d * d},
        {"quartic", EGbond3, 1.62, 1.5, 4.0, 71.96625 * 4.0 * d * d * (1 - 2 * d + 2.333333333333 * d * d)},
        {"quartic compressed", EGbond3, 1.38, 1.5, 4.0,
         71.96625 * 4.0 * d * d * (1 + 2 * d + 2.333333333333 * d * d)},
        {"upper bound below", EGbond1, 2.4, -2.5, 3.0, 0.0},
        {"upper bound at", EGbond1, 2.5, -2.5, 3.0, 0.0},
        {"upper bound beyond", EGbond1, 2.7, -2.5, 3.0, 71.96625 * 3.0 * 0.04},
        {"zero constant", EGbond3, 1.9, 1.5, 0.0, 0.0},
        {"negative constant", EGbond1, 1.9, 1.5, -1.0, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(energyOf(c.fn, c.r, c.r0, c.kb), c.energy, 1e-9) << c.name;
    }
}

// Angle and torsion terms read the geometry that the bond terms leave behind, so an entry without
// energy must still fill it in. The -1 starting values expose a skipped write.
TEST(BondStretch, ZeroConstantStillUpdatesGeometry) {
    const BondTerm t{0, 1};
    const double r0 = 1.5, kb = 0.0;
    BondGeometry g{-1.0, -1.0};
    double e = -1.0;
    std::vector<double> grad(6, 0.0);
    EGbond3(1, pairAt(2.0).data(), &t, &r0, &kb, 1, 0, &g, &e, grad.data(), nullptr, nullptr);
    EXPECT_NEAR(g.r, 2.0, 1e-12);
    EXPECT_NEAR(g.invR, 0.5, 1e-12);
    EXPECT_EQ(e, 0.0);
    for (double v : grad) EXPECT_EQ(v, 0.0);
}

TEST(BondStretch, QuarticAtReferenceLengthHasOnlyRadialCurvature) {
    const BondTerm t{0, 1};
    const double r = 1.5, r0 = 1.5, kb = 4.0;
    const std::vector<double> x = pairAt(r);
    BondGeometry g{};
    double e = -1.0;
    std::vector<double> grad(6, 0.0);
    HessianMap map(2);
    EGbond3(1, x.data(), &t, &r0, &kb, 1, 1, &g, &e, grad.data(), map.hessian(), map.pars());
    EXPECT_NEAR(e, 0.0, 1e-15);
    for (double v : grad) EXPECT_NEAR(v, 0.0, 1e-12);
    const std::vector<double> H = map.dense();
    for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) {
            const double da = x[a] - x[3 + a], db = x[b] - x[3 + b];
            // At r = r0 the first derivative is zero and so is the curvature across the bond. What
            // remains is E'' = 2 * 71.96625 * kb times the outer product of the unit bond vector.
            const double block = 143.9325 * kb * da * db / (r * r);
            EXPECT_NEAR(H[a * 6 + b], block, 1e-9) << a << "," << b;
            EXPECT_NEAR(H[(3 + a) * 6 + 3 + b], block, 1e-9);
            EXPECT_NEAR(H[a * 6 + 3 + b], -block, 1e-9);
        }
    }
}

// The Hessian flag has no effect without the gradient flag. The preset 7.0 shows that the gradient
// is neither added to nor cleared.
TEST(BondStretch, GradientFlagOffLeavesGradientAndHessianAlone) {
    const BondTerm t{0, 1};
    const double r0 = 1.5, kb = 4.0;
    BondGeometry g{};
    double e = -1.0;
    std::vector<double> grad(6, 7.0);
    HessianMap map(2);
    EGbond1(1, pairAt(1.8).data(), &t, &r0, &kb, 0, 1, &g, &e, grad.data(), map.hessian(), map.pars());
    EXPECT_GT(e, 0.0);
    for (double v : grad) EXPECT_EQ(v, 7.0);
    for (double v : map.dense()) EXPECT_EQ(v, 0.0);
}

TEST(BondStretch, PairListedTwiceContributesTwice) {
    // The second entry is the same pair reversed; entries are summed as listed, without removing
    // duplicates.
    const BondTerm t[2] = {{0, 1}, {1, 0}};
    const double r0[2] = {1.5, 1.5}, kb[2] = {4.0, 4.0};
    BondGeometry g[2];
    double once = 0.0, twice = 0.0;
    std::vector<double> grad(6, 0.0);
    EGbond3(1, pairAt(1.7).data(), t, r0, kb, 0, 0, g, &once, grad.data(), nullptr, nullptr);
    EGbond3(2, pairAt(1.7).data(), t, r0, kb, 0, 0, g, &twice, grad.data(), nullptr, nullptr);
    EXPECT_NEAR(twice, 2.0 * once, 1e-12);
}

TEST(HessianBlocks, CouplingOutsideTheMapIsRefused) {
    // The map holds the coupling of atoms 0 and 1 and no other, so a block for atoms 0 and 2 has
    // no place to go.
    HessianMap map(3, {{0, 1}});
    const double B[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(hessAddCoupling(map.pars(), map.hessian(), 0, 2, B, 1.0), -1);
    for (double v : map.dense()) EXPECT_EQ(v, 0.0);
}

TEST(HessianBlocks, CouplingIsTransposedWhenTheSecondAtomIsLower) {
    HessianMap map(3);
    const double B[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_EQ(hessAddCoupling(map.pars(), map.hessian(), 2, 1, B, 1.0), 0);
    const std::vector<double> H = map.dense();
    // Row (atom 2, r), column (atom 1, c) holds B[r][c].
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(H[(6 + r) * 9 + 3 + c], B[3 * r + c]) << r << c;
}

}  // namespace
