// The pair-class driver: however the pairs are split among the classes the
// total equals one all-pairs kernel call; pairs change class only past the
// BUFFER bands; the far save point reproduces the far class; and the Sybyl
// and far kernels' derivatives follow from their energies.
#include "mechanics/energy/NonBondedPairs.h"

#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/MmOptions.h"
#include "mechanics/driver/PairClasses.h"
#include "mechanics/energy/PairKernels.h"
#include "mechanics/energy/PairRecords.h"
#include "mechanics/energy/Switching.h"
#include "mechanics/energy/tests/TermCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using termcheck::checkTerm;
using termcheck::HessianMap;
using termcheck::nearlyEqual;

constexpr double kNoCutoff = 1e33;

// A cluster of n atoms on a jittered lattice with two van der Waals types,
// switched van der Waals (on 3.5, cut-off 5.5) and unswitched charges.
struct PairSystem {
    int n;
    std::vector<double> x, charges, r0, eps, coefs;
    std::vector<int32_t> types;
    std::vector<double> gradSlots, midDiag, farDiag, farCoords, farGrad;
    std::unique_ptr<MmMolecule> mol{new MmMolecule{}};
    HessianMap map;

    explicit PairSystem(int count, int ff = 0) : n(count), map(count) {
        for (int a = 0; a < n; ++a) {
            const double j = 0.37 * std::sin(1.7 * a + 0.3);
            x.insert(x.end(), {(a % 3) * 2.6 + j, ((a / 3) % 3) * 2.9 - j, (a / 9) * 3.1 + 0.5 * j});
            charges.push_back(0.35 * std::cos(2.1 * a + 0.4));
            types.push_back(a % 2);
        }
        r0 = {3.3, 3.6, 0.0, 3.0};
        eps = {0.09, 0.06, 0.0, 0.12};
        coefs.assign(12, 0.0);
        mol->options.forceField = ff;
        MerckPars* p = pars();
        p->mol = mol.get();
        p->nVdwTypes = 2;
        p->vdwType = types.data();
        p->vdwR0 = r0.data();
        p->vdwEps = eps.data();
        p->vdwSwitch = coefs.data();
        p->charges = charges.data();
        p->nbRanges[3] = 0.1;
        p->nbRanges[4] = 3.5;
        p->nbRanges[5] = 5.5;
        p->nbRanges[6] = kNoCutoff;
        p->nbRanges[7] = 2 * kNoCutoff;
        p->Mtype = 7;
        gradSlots.assign(9 * 3 * n, 0.0);
        midDiag.assign(6 * n, 0.0);
        farDiag.assign(6 * n, 0.0);
        farCoords.assign(3 * n, 0.0);
        farGrad.assign(3 * n, 0.0);
        p->gradSlots = gradSlots.data();
        p->midDiag = midDiag.data();
        p->farDiag = farDiag.data();
        p->farCoordsSaved = farCoords.data();
        p->farGradSaved = farGrad.data();
        fitSwitch(ff);
        if (ff == kFFMmffUb) {
            seteqsm_ub(&p->nbRanges[6], &p->nbRanges[7], p);
        } else {
            seteqsm_(&p->nbRanges[6], &p->nbRanges[7], p);
        }
        // A few bonded pairs that no class may hold.
        initPairList(&p->shortPairs, n, 16);
        addPair(&p->shortPairs, 0, 1);
        addPair(&p->shortPairs, 1, 2);
        addPair(&p->shortPairs, 0, 2);
        addPair(&p->shortPairs, 4, 7);
    }
    ~PairSystem() {
        MerckPars* p = pars();
        for (PairList* l : {&p->shortPairs, &p->pairs14, &p->touchPairs, &p->nearPairs, &p->midPairs, &p->pcgPairs})
            freePairList(l);
        for (PairList& l : p->pairMoves) freePairList(&l);
    }
    MerckPars* pars() { return map.pars(); }

    // Switching polynomials fitted to the field's own function at 3.5.
    void fitSwitch(int ff) {
        for (int tp : {0, 1, 3}) {
            auto f = [&](double r) {
                if (ff == kFFMmffUb) {
                    const double q = std::pow(r0[tp] / r, 6);
                    return eps[tp] * (q * q - 2 * q + q * q * q / 30.0);
                }
                double v[3];
                mmffBuffered147(eps[tp], r0[tp], r, v);
                return v[0];
            };
            const double on = 3.5, h = 1e-4;
            const double target[3] = {f(on), (f(on + h) - f(on - h)) / (2 * h),
                                      (f(on + h) - 2 * f(on) + f(on - h)) / (h * h)};
            fitSmooth(on, 5.5, target, &coefs[3 * tp], 0);
        }
    }

    void sortInto(double touch, double nearR, double farR) {
        MerckPars* p = pars();
        p->nbRanges[0] = touch;
        p->nbRanges[1] = nearR;
        p->nbRanges[2] = farR;
        p->nbSorted = 0;
        sortNonBonded(p, x.data());
    }

    // Total non-bonded energy and gradient of the driver's classes.
    double evaluate(int evalWord, int track, std::vector<double>* grad) {
        std::fill(gradSlots.begin(), gradSlots.end(), 0.0);
        calcEGnbPairs(n, track, 1, 0, x.data(), nullptr, evalWord, 4, pars());
        double e = 0.0;
        for (int k = 5; k <= 14; ++k) e += pars()->eComp[k];
        grad->assign(3 * n, 0.0);
        for (int s = 1; s <= 5; ++s)
            for (int i = 0; i < 3 * n; ++i) (*grad)[i] += gradSlots[s * 3 * n + i];
        return e;
    }
};

// The same pairs through one kernel call over a list of all non-bonded pairs.
double allPairsReference(PairSystem& sys, int ff, std::vector<double>* grad) {
    MerckPars* p = sys.pars();
    PairList all;
    initPairList(&all, sys.n, sys.n * sys.n);
    for (int i = 0; i < sys.n; ++i)
        for (int j = i + 1; j < sys.n; ++j)
            if (!isPair(&p->shortPairs, i, j)) addPair(&all, i, j);
    grad->assign(3 * sys.n, 0.0);
    double eq = 0.0, ev = 0.0;
    if (ff == kFFMmffUb) {
        EGnbs6_12_se(&all, sys.x.data(), p->charges, p->vdwType, p->vdwR0, p->vdwEps, p->vdwSwitch, 1, 0, 1, 0,
                     nullptr, nullptr, 0, 0, &eq, &ev, grad->data(), nullptr, nullptr, p);
    } else {
        EGnb2(&all, sys.x.data(), 1.0, p->charges, p->vdwType, p->vdwR0, p->vdwEps, p->vdwSwitch, 1, 0, 1, 0, nullptr,
              nullptr, 0, 0, &eq, &ev, grad->data(), nullptr, nullptr, p);
    }
    freePairList(&all);
    return eq + ev;
}

TEST(NonBondedPairs, ClassSplitDoesNotChangeTheTotal) {
    struct Split {
        double touch, nearR, farR;
    };
    // FAR stays at or beyond the van der Waals cut-off, so the far class
    // holds charges only, as the far kernels do.
    const Split splits[] = {{1.2, 8.5, 12.0}, {0.5, 5.6, 5.6}, {2.0, 6.0, 7.5}, {1.0, 3.0, 6.5}, {3.0, 30.0, 40.0}};
    for (int ff : {0, kFFMmffUb}) {
        PairSystem sys(18, ff);
        std::vector<double> gRef;
        const double eRef = allPairsReference(sys, ff, &gRef);
        for (const Split& s : splits) {
            sys.sortInto(s.touch, s.nearR, s.farR);
            std::vector<double> g;
            const double e = sys.evaluate(0, 0, &g);
            const std::string what = "ff " + std::to_string(ff) + " touch " + std::to_string(s.touch) + " near " +
                                     std::to_string(s.nearR) + " far " + std::to_string(s.farR);
            EXPECT_TRUE(nearlyEqual(e, eRef, 1e-10)) << what << ": " << e << " vs " << eRef;
            for (int i = 0; i < 3 * sys.n; ++i) EXPECT_TRUE(nearlyEqual(g[i], gRef[i], 1e-10)) << what << " g" << i;
        }
    }
}

// Two atoms of one type pair (R* = 3.0) at distance r along x, sorted with
// TOUCH 1.2, NEAR 6, FAR 9 and BUFFER 0.1.
struct TwoAtoms : PairSystem {
    TwoAtoms() : PairSystem(2) {
        types = {1, 1};
        initPairList(&pars()->shortPairs, 2, 4);
    }
    void at(double r) {
        x = {0, 0, 0, r, 0, 0};
    }
    int classOf() {
        MerckPars* p = pars();
        if (isPair(&p->touchPairs, 0, 1)) return 1;
        if (isPair(&p->nearPairs, 0, 1)) return 2;
        if (isPair(&p->midPairs, 0, 1)) return 3;
        return 4;
    }
    // One tracking evaluation at r, then the moves applied.
    int trackAt(double r) {
        at(r);
        std::vector<double> g;
        evaluate(0, 1, &g);
        moveNBpairs(pars());
        return classOf();
    }
};

TEST(NonBondedPairs, PairsChangeClassOnlyPastTheBufferBands) {
    struct Step {
        double r;
        int classAfter;
    };
    // R* 3.0: touching below 3.6, leaving beyond 3.96; near/mid at 6 +- 0.6;
    // mid/far at 9: leaving beyond 9.9, entering below 8.1.
    const Step path[] = {{3.5, 1}, {3.9, 1}, {4.0, 2}, {3.7, 2}, {3.55, 1}, {6.5, 2}, {6.7, 3},
                         {5.5, 3}, {5.3, 2}, {9.5, 3}, {9.95, 4}, {8.5, 4}, {8.0, 3}};
    TwoAtoms sys;
    sys.at(3.5);
    sys.sortInto(1.2, 6.0, 9.0);
    ASSERT_EQ(sys.classOf(), 1);
    for (const Step& s : path) EXPECT_EQ(sys.trackAt(s.r), s.classAfter) << "r = " << s.r;
}

TEST(NonBondedPairs, FarSavePointIsExactAtItsGeometry) {
    PairSystem sys(18);
    sys.sortInto(1.2, 4.0, 6.0);
    MerckPars* p = sys.pars();
    std::fill(sys.gradSlots.begin(), sys.gradSlots.end(), 0.0);
    calcEGnbPairs(sys.n, 0, 1, 1, sys.x.data(), sys.map.hessian(), kEvalFarStoreSave, 4, p);
    const double eFar = p->eComp[13];
    const std::vector<double> gFar(sys.gradSlots.begin() + 5 * 3 * sys.n, sys.gradSlots.begin() + 6 * 3 * sys.n);
    EXPECT_NE(eFar, 0.0);
    EXPECT_EQ(p->eFarSaved, eFar);
    p->eComp[13] = 0.0;
    std::fill(sys.gradSlots.begin(), sys.gradSlots.end(), 0.0);
    calcEGnbPairs(sys.n, 0, 1, 0, sys.x.data(), nullptr, kEvalFarFromSave, 4, p);
    EXPECT_EQ(p->eComp[13], eFar);
    for (int i = 0; i < 3 * sys.n; ++i) EXPECT_EQ(sys.gradSlots[5 * 3 * sys.n + i], gFar[i]) << i;

    // Away from it: the saved gradient and diagonal blocks give a
    // second-order estimate close to the exact far energy.
    for (double& v : sys.x) v += 0.002;
    sys.x[4] -= 0.003;
    calcEGnbPairs(sys.n, 0, 1, 0, sys.x.data(), nullptr, kEvalFarFromSave, 4, p);
    const double estimate = p->eComp[13];
    calcEGnbPairs(sys.n, 0, 1, 0, sys.x.data(), nullptr, 0, 4, p);
    EXPECT_NEAR(estimate, p->eComp[13], 1e-5);
}

TEST(NonBondedPairs, ClassCountsAndSkipBits) {
    PairSystem sys(18);
    sys.sortInto(1.2, 4.0, 6.0);
    MerckPars* p = sys.pars();
    for (int k = 0; k < 29; ++k) p->eComp[k] = -99.0;
    std::fill(sys.gradSlots.begin(), sys.gradSlots.end(), 0.0);
    calcEGnbPairs(sys.n, 0, 1, 0, sys.x.data(), nullptr, kEvalSkip14, 3, p);
    EXPECT_EQ(p->eComp[5], -99.0);  // 1-4 class skipped
    EXPECT_EQ(p->eComp[6], -99.0);
    EXPECT_EQ(p->eComp[13], -99.0);  // fewer than four classes: no far class
    EXPECT_EQ(p->eComp[14], -99.0);
    EXPECT_NE(p->eComp[9], -99.0);
    EXPECT_EQ(p->eComp[11], -99.0);  // class 3 not asked for
    EXPECT_EQ(p->eComp[20], 0.0);
}

TEST(NonBondedPairs, SybylAndFrozenFarPairs) {
    // Sybyl: no far charge sum, tracking only.
    {
        PairSystem sys(18, kFFSybyl);
        sys.sortInto(1.2, 4.0, 6.0);
        std::vector<double> g;
        sys.evaluate(0, 0, &g);
        EXPECT_EQ(sys.pars()->eComp[13], 0.0);
        EXPECT_EQ(sys.pars()->eComp[7 + 0], 0.0);  // touching electrostatics
    }
    // Far pairs of two frozen atoms and of one rigid group are skipped.
    PairSystem sys(18);
    sys.sortInto(1.2, 4.0, 6.0);
    std::vector<double> g;
    sys.evaluate(0, 0, &g);
    const double all = sys.pars()->eComp[13];
    std::vector<int32_t> freeFlags(18, 1);
    freeFlags[0] = freeFlags[17] = 0;  // two frozen atoms, far apart
    freeFlags[2] = freeFlags[16] = 3;  // one rigid group
    sys.pars()->freeFlags = freeFlags.data();
    sys.pars()->runFlags = kRunPartial;
    sys.evaluate(0, 0, &g);
    const double c = 332.0716;
    auto pairE = [&](int i, int j) {
        double r2 = 0;
        for (int m = 0; m < 3; ++m) r2 += std::pow(sys.x[3 * i + m] - sys.x[3 * j + m], 2);
        return c * sys.charges[i] * sys.charges[j] / (std::sqrt(r2) + 0.05);
    };
    ASSERT_GT(std::sqrt(std::pow(sys.x[0] - sys.x[51], 2) + std::pow(sys.x[1] - sys.x[52], 2) +
                        std::pow(sys.x[2] - sys.x[53], 2)),
              6.0);
    EXPECT_NEAR(sys.pars()->eComp[13], all - pairE(0, 17) - pairE(2, 16), 1e-9);
}

TEST(NonBondedPairs, SybylAndFarKernelDerivatives) {
    PairSystem sys(9, kFFSybyl);
    MerckPars* p = sys.pars();
    sys.fitSwitch(kFFMmffUb);
    PairList all;
    initPairList(&all, 9, 81);
    for (int i = 0; i < 9; ++i)
        for (int j = i + 1; j < 9; ++j) addPair(&all, i, j);
    termcheck::TermEval sybyl = [&](const double* x, double* grad, double* hess, MerckPars* pars, bool g, bool h) {
        pars->nVdwTypes = 2;
        pars->nbRanges[4] = 3.5;
        pars->nbRanges[5] = 5.5;
        double e = 0.0;
        EGnb1(&all, x, p->vdwType, p->vdwR0, p->vdwEps, p->vdwSwitch, g, h, 1, 0, 0, nullptr, nullptr, 0, 0, &e, grad,
              hess, nullptr, pars);
        return e;
    };
    checkTerm(sybyl, sys.x, "EGnb1");

    // The far kernels keep only diagonal blocks: compare them with the
    // diagonal blocks of central differences.
    for (bool buffered : {true, false}) {
        std::vector<double> grad(27, 0.0), diag(54, 0.0);
        double e = 0.0;
        auto far = [&](const double* x, double* g, double* d, int wantHessian) {
            double out = 0.0;
            (buffered ? EGnbFar : EGnbFar2)(9, x, p->charges, 1, wantHessian, 0, nullptr, 0.0, &out, g, d, p);
            return out;
        };
        e = far(sys.x.data(), grad.data(), diag.data(), 1);
        EXPECT_NE(e, 0.0);
        std::vector<double> x = sys.x;
        const double h = 1e-5;
        for (int c = 0; c < 27; ++c) {
            const double keep = x[c];
            std::vector<double> gp(27, 0.0), gm(27, 0.0), scratch(54, 0.0);
            x[c] = keep + h;
            const double ep = far(x.data(), gp.data(), scratch.data(), 0);
            x[c] = keep - h;
            const double em = far(x.data(), gm.data(), scratch.data(), 0);
            x[c] = keep;
            EXPECT_TRUE(nearlyEqual(grad[c], (ep - em) / (2 * h), 1e-6)) << "far gradient " << c;
            const int a = c / 3, col = c % 3;
            for (int row = 0; row < 3; ++row) {
                static const int slot[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};
                const double numeric = (gp[3 * a + row] - gm[3 * a + row]) / (2 * h);
                EXPECT_TRUE(nearlyEqual(diag[6 * a + slot[row][col]], numeric, 1e-5)) << "far block " << c << row;
            }
        }
    }
    freePairList(&all);
}

}  // namespace

namespace {

TEST(NonBondedPairs, CollisionAndHydrogenBondFlags) {
    // Acceptor 0, donor hydrogen 1 on heavy atom 2, and atom 3 close to 0.
    PairSystem sys(4);
    sys.x = {0.0, 0.0, 0.0,  1.9, 0.0, 0.0,  2.9, 0.05, 0.0,  0.0, 0.9, 0.0};
    sys.types = {1, 1, 1, 1};
    initPairList(&sys.pars()->shortPairs, 4, 4);
    addPair(&sys.pars()->shortPairs, 1, 2);
    sys.sortInto(1.2, 6.0, 9.0);
    std::vector<char> roles = {'A', 'D', ' ', ' '};
    std::vector<int32_t> parents = {-1, 2, -1, -1};
    MmMolecule* mol = sys.mol.get();
    mol->hbRoles = roles.data();
    mol->hbParents = parents.data();
    mol->collisionFlag = mol->hbondFlag = 1;
    mol->collisionDistance = 1.0;
    auto count = [](PairRecord* head) {
        int k = 0;
        for (; head != nullptr; head = head->next) ++k;
        return k;
    };
    std::vector<double> g;
    sys.evaluate(0, 1, &g);
    EXPECT_EQ(count(mol->collisions), 1);  // 0-3 at 0.9
    ASSERT_EQ(count(mol->hbonds), 1);
    EXPECT_EQ(mol->hbonds->atomA, 0);
    EXPECT_EQ(mol->hbonds->atomB, 1);
    // The lists are made afresh; a donor without a heavy atom never bonds.
    parents[1] = -1;
    sys.evaluate(0, 1, &g);
    EXPECT_EQ(count(mol->hbonds), 0);
    EXPECT_EQ(count(mol->collisions), 1);
    // Untracked evaluations leave the lists alone.
    parents[1] = 2;
    sys.evaluate(0, 0, &g);
    EXPECT_EQ(count(mol->hbonds), 0);
    Free_Array(&mol->collisions);
    Free_Array(&mol->hbonds);
    mol->hbRoles = nullptr;
    mol->hbParents = nullptr;
}

// A polarizable field (code 52): the kernels' permanent field and the
// induced dipoles together give a total whose gradient follows from its
// energy; the pair tensors of a Hessian run grow to the class lists.
TEST(NonBondedPairs, PolarizableFieldEndToEnd) {
    PairSystem sys(18, 52);
    MerckPars* p = sys.pars();
    std::vector<double> alpha(sys.n), field(6 * sys.n), fieldGrad(6 * sys.n), dipoles(12 * sys.n, 0.0);
    for (int a = 0; a < sys.n; ++a) alpha[a] = 0.6 + 0.05 * (a % 7);
    p->polarizabilities = alpha.data();
    p->polField = field.data();
    p->polFieldGradient = fieldGrad.data();
    p->polDipoles = dipoles.data();
    initPairList(&p->pairs14, sys.n, 4);
    addPair(&p->pairs14, 2, 5);
    sys.sortInto(1.0, 4.0, 7.0);
    ASSERT_GT(p->nearPairs.count + p->midPairs.count, 0);
    auto total = [&](std::vector<double>* g) { return sys.evaluate(0, 0, g) + p->eComp[20]; };
    std::vector<double> g;
    total(&g);
    EXPECT_LT(p->eComp[20], 0.0);
    for (int k = 0; k < 3 * sys.n; k += 4) {
        const double h = 1e-5, keep = sys.x[k];
        std::vector<double> scratch;
        sys.x[k] = keep + h;
        const double ep = total(&scratch);
        sys.x[k] = keep - h;
        const double em = total(&scratch);
        sys.x[k] = keep;
        EXPECT_NEAR(g[k], (ep - em) / (2 * h), 1e-5 * std::fmax(1.0, std::fabs(g[k]))) << "coordinate " << k;
    }
    // A Hessian run writes 12 doubles per pair of the four lists, from none.
    std::free(p->polBlocks);
    p->polBlocks = nullptr;
    calcEGnbPairs(sys.n, 0, 1, 1, sys.x.data(), sys.map.hessian(), 0, 4, p);
    ASSERT_NE(p->polBlocks, nullptr);
    const int last = p->pairs14.count + p->touchPairs.count + p->nearPairs.count + p->midPairs.count - 1;
    EXPECT_TRUE(std::isfinite(p->polBlocks[12 * last + 11]));
    std::free(p->polBlocks);
    p->polBlocks = nullptr;
}

}  // namespace
