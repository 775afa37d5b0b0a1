// Explicit-list non-bonded terms: the ramp, the 1-4 term, the group terms'
// gradients (switch derivative included, pairs inside a group evaluated),
// cut-off, hydrogen bonds, histogram, soft start and the list refresh.
#include "mechanics/energy/ExplicitList.h"

#include "kx/tests/KXTestSupport.h"
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/MmOptions.h"
#include "mechanics/energy/PairRecords.h"
#include "mechanics/energy/tests/TermCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using termcheck::checkGradient;
using termcheck::HessianMap;

// Four groups of consecutive atoms: a three-atom group (0-2), a pair (3-4),
// a single atom (5) and a pair (6-7); every group lists itself and all
// later groups as neighbours. Switching between 3.0 and 6.0 Angstrom.
struct Groups {
    static constexpr int n = 8;
    std::vector<double> x = {0.0, 0.0, 0.0,  1.0, 0.2, 0.1,  -0.3, 0.9, -0.2,  3.9, 0.5, 0.4,  4.6, 1.2, -0.1,
                             1.3, 3.6, 2.2,  -2.6, -3.1, 1.9,  -3.4, -3.4, 2.6};
    std::vector<double> charges = {-0.4, 0.25, 0.2, 0.3, -0.3, 0.5, -0.2, 0.15};
    std::vector<int32_t> types = {0, 1, 1, 0, 1, 0, 1, 1};
    // Two-by-two tables over atom types. The mixed pair 0-1 is read from slot 1 (2.8 and 0.06, see
    // OneFourPairs); slot 2 stays zero, so reading the mixed pair from there would lose its van
    // der Waals term.
    std::vector<double> r0 = {3.2, 2.8, 0.0, 2.4}, eps = {0.1, 0.06, 0.0, 0.03};
    std::vector<int32_t> first = {0, 3, 5, 6}, last = {2, 4, 5, 7};
    std::vector<double> centres = std::vector<double>(15, 0.0);
    // Partners of group g lie in verletList from verletStart[g] up to, but not including,
    // verletStart[g + 1]. The constructor gives the starts 0, 4, 7, 9, 10.
    std::vector<int32_t> verletStart, verletList;
    std::unique_ptr<MmMolecule> mol{new MmMolecule{}};
    MerckPars pars{};

    Groups() {
        mol->groups.count = 4;
        // mol borrows these arrays from the vectors, which therefore must not be resized; the
        // destructor detaches them before mol is destroyed.
        mol->groups.first = first.data();
        mol->groups.last = last.data();
        for (int g = 0; g < 4; ++g) {
            verletStart.push_back(static_cast<int32_t>(verletList.size()));
            for (int h = g; h < 4; ++h) verletList.push_back(h);
        }
        verletStart.push_back(static_cast<int32_t>(verletList.size()));
        pars.mol = mol.get();
        pars.nAtoms = n;
        pars.nVdwTypes = 2;
        pars.nbRanges[4] = 3.0;
        pars.nbRanges[5] = 6.0;
        // One excluded pair inside a group pair of the switching range.
        initPairList(&pars.shortPairs, n, 4);
        addPair(&pars.shortPairs, 1, 3);
        // Atoms 0 and 1 belong to group 0, so of that group's three inner pairs only 0-2 and 1-2
        // are left to evaluate.
        addPair(&pars.shortPairs, 0, 1);
    }
    ~Groups() {
        mol->groups.first = mol->groups.last = nullptr;
        mol->groups.count = 0;
        Free_Array(&mol->explicitNb.hbondList);
        Free_Array(&mol->explicitNb.contactList);
        freePairList(&pars.shortPairs);
    }

    // Runs EGnb4 with the fixture's current lists and settings, so a test changes members first
    // and then calls. Returns the Coulomb and van der Waals energies together; disp, when given,
    // carries the accumulated displacement from call to call.
    double nb4(const double* xs, double* grad, double* atomE = nullptr, double* disp = nullptr) {
        double eq = 0, ev = 0, virial = 0;
        EGnb4(xs, centres.data(), 1.0, charges.data(), types.data(), r0.data(), eps.data(), 1, verletStart.data(),
              verletList.data(), &eq, &ev, grad, atomE, disp, &virial, &pars);
        return eq + ev;
    }
    // EGnb3 gets the same inputs but must report no Coulomb energy, so the return value is the van
    // der Waals part alone.
    double nb3(const double* xs, double* grad) {
        double eq = 0, ev = 0;
        EGnb3(xs, centres.data(), 1.0, charges.data(), types.data(), r0.data(), eps.data(), 1, verletStart.data(),
              verletList.data(), &eq, &ev, grad, &pars);
        EXPECT_EQ(eq, 0.0);
        return ev;
    }
};

TEST(ExplicitList, Ramp) {
    struct Case {
        int a, b;
        double value;
    };
    // Progress c = 250/1000. The polynomial gives about 0.0489 here, 16/32 = 0.5 at the midpoint
    // and 126 - 420 + 540 - 315 + 70 = 1 at the end, so it joins the flat value 1 past the ramp
    // length.
    const double c = 0.25;
    const Case cases[] = {{-3, 1000, 0.0},
                          {0, 1000, 0.0},
                          {500, 1000, 0.5},
                          {250, 1000, std::pow(c, 5) * (126 - 420 * c + 540 * c * c - 315 * c * c * c + 70 * c * c * c * c)},
                          {1000, 1000, 1.0},
                          {1200, 1000, 1.0}};
    for (const Case& k : cases) EXPECT_NEAR(fswitching(k.a, k.b), k.value, 1e-15) << k.a;
}

TEST(ExplicitList, OneFourPairs) {
    Groups f;
    PairList p14;
    initPairList(&p14, Groups::n, 4);
    addPair(&p14, 0, 4);
    addPair(&p14, 2, 6);
    termcheck::TermEval term = [&](const double* x, double* grad, double*, MerckPars*, bool, bool) {
        double eq = 0, ev = 0, virial = 0;
        EGnb1_4(&p14, x, 0.75, f.charges.data(), f.types.data(), f.r0.data(), f.eps.data(), 1, 0, 0, &eq, &ev, grad,
                nullptr, nullptr, &virial, &f.pars);
        return eq + ev;
    };
    checkGradient(term, f.x, "EGnb1_4");

    // At r = R* the van der Waals energy is -eps; no charges, no Coulomb.
    PairList one;
    initPairList(&one, 2, 2);
    addPair(&one, 0, 1);
    const double x[6] = {0, 0, 0, 0, 0, 2.8};
    const int32_t types[2] = {0, 1};
    // The charges passed are -0.4 and 0.25, so the zero Coulomb energy expected below comes from
    // this flag and not from zero charges.
    f.mol->explicitNb.noElectrostatics = 1;
    // Starting from -1 shows that the call overwrites both energies; adding to them would leave -1
    // and -1.06.
    double eq = -1, ev = -1;
    std::vector<double> grad(6, 0.0);
    EGnb1_4(&one, x, 0.75, f.charges.data(), types, f.r0.data(), f.eps.data(), 1, 0, 0, &eq, &ev, grad.data(),
            nullptr, nullptr, nullptr, &f.pars);
    EXPECT_EQ(eq, 0.0);
    EXPECT_NEAR(ev, -0.06, 1e-14);
    freePairList(&p14);
    freePairList(&one);
}

TEST(ExplicitList, GroupTermGradientsIncludeTheSwitch) {
    Groups f;
    termcheck::TermEval nb4 = [&](const double* x, double* grad, double*, MerckPars*, bool, bool) {
        return f.nb4(x, grad);
    };
    termcheck::TermEval nb3 = [&](const double* x, double* grad, double*, MerckPars*, bool, bool) {
        return f.nb3(x, grad);
    };
    checkGradient(nb4, f.x, "EGnb4");
    checkGradient(nb3, f.x, "EGnb3");
    f.mol->explicitNb.vdwForm = 1;
    std::vector<double> radius = {1.6, 1.4, 1.3, 1.7, 1.2, 1.5, 1.4, 1.1}, well(8, 0.05);
    f.mol->explicitNb.atomRadius = radius.data();
    f.mol->explicitNb.atomWell = well.data();
    checkGradient(nb4, f.x, "EGnb4 per-atom 6-12");
    // radius and well are destroyed before f, so the borrowed pointers are cleared while the
    // vectors still exist.
    f.mol->explicitNb.atomRadius = f.mol->explicitNb.atomWell = nullptr;
}

TEST(ExplicitList, PairsInsideAGroupAreEvaluated) {
    // Only group 0 (three atoms, one pair excluded): its two other pairs.
    Groups f;
    f.verletStart = {0, 1, 1, 1, 1};
    f.verletList = {0};
    std::vector<double> grad(24, 0.0);
    const double e = f.nb4(f.x.data(), grad.data());
    EXPECT_NE(e, 0.0);
    EXPECT_NE(grad[3 * 2], 0.0);
}

TEST(ExplicitList, GroupPairAtTheCutoffAddsNothing) {
    Groups f;
    f.pars.nbRanges[4] = 5.0;
    f.pars.nbRanges[5] = 6.0;
    // Groups 2 (atom 5) and 3 (atoms 6, 7): centre distance exactly 6.
    f.verletStart = {0, 0, 0, 1, 1};
    f.verletList = {3};
    f.x[15] = 0.0;
    f.x[16] = 0.0;
    f.x[17] = 0.0;
    // Atoms 6 and 7 sit at y = +0.3 and -0.3 around x = 6, which puts their centre exactly 6 from
    // atom 5 although each atom is about 6.007 away.
    f.x[18] = 6.0;
    f.x[19] = 0.3;
    f.x[20] = 0.0;
    f.x[21] = 6.0;
    f.x[22] = -0.3;
    f.x[23] = 0.0;
    std::vector<double> grad(24, 0.0);
    EXPECT_EQ(f.nb4(f.x.data(), grad.data()), 0.0);
    for (double v : grad) EXPECT_EQ(v, 0.0);
}

TEST(ExplicitList, HydrogenBondsAndHistogram) {
    Groups f;
    // Acceptor 5, donor hydrogen 4 on heavy atom 3, in a straight line.
    std::vector<char> roles(8, ' ');
    roles[5] = 'A';
    roles[4] = 'D';
    std::vector<int32_t> parents(8, -1);
    parents[4] = 3;
    f.mol->hbRoles = roles.data();
    f.mol->hbParents = parents.data();
    f.verletStart = {0, 0, 1, 1, 1};
    f.verletList = {2};
    f.mol->explicitNb.histogramRange = 10.0;  // bins of 0.05 Angstrom up to 10
    auto place = [&](double r2) {
        const double r = std::sqrt(r2);
        f.x[9] = -1.0, f.x[10] = 0, f.x[11] = 0;  // 3
        f.x[12] = 0.0, f.x[13] = 0, f.x[14] = 0;  // 4
        f.x[15] = r, f.x[16] = 0, f.x[17] = 0;    // 5
        std::vector<double> grad(24, 0.0);
        f.nb4(f.x.data(), grad.data());
        int count = 0;
        for (PairRecord* p = f.mol->explicitNb.hbondList; p != nullptr; p = p->next) ++count;
        return count;
    };
    // The distances are about 1.22, 1.48 and 2.6: too short, accepted, too long. Getting 0 after 1
    // also shows that nb4 starts the bond list afresh on each evaluation.
    EXPECT_EQ(place(1.5), 0);
    EXPECT_EQ(place(2.2), 1);
    EXPECT_EQ(place(6.76), 0);
    std::fill(f.mol->explicitNb.histogram, f.mol->explicitNb.histogram + 200, 0);
    // Centre distance of groups 1 and 2 exactly 10 falls outside the bins.
    f.x[9] = 0, f.x[12] = 0, f.x[15] = 0;
    f.x[10] = 0, f.x[13] = 0, f.x[16] = 10.0;
    // Widening the ranges keeps a distance of 10 well inside the cut-off, so only the histogram's
    // own limit can drop the pair. Atoms 3 and 4 now coincide, which works only because group 1
    // does not list itself.
    f.pars.nbRanges[4] = 20.0;
    f.pars.nbRanges[5] = 30.0;
    std::vector<double> grad(24, 0.0);
    f.nb4(f.x.data(), grad.data());
    int total = 0;
    for (int b = 0; b < 200; ++b) total += f.mol->explicitNb.histogram[b];
    EXPECT_EQ(total, 0);
    f.x[16] = 9.99;
    f.nb4(f.x.data(), grad.data());
    // 9.99 / 0.05 = 199.8, which truncates to the last of the 200 bins.
    EXPECT_EQ(f.mol->explicitNb.histogram[199], 1);
    f.mol->hbRoles = nullptr;
    f.mol->hbParents = nullptr;
}

TEST(ExplicitList, SoftStartRampsTheInteractions) {
    Groups f;
    std::vector<double> grad(24, 0.0);
    const double full = f.nb4(f.x.data(), grad.data());
    f.mol->explicitNb.softStart = 1;
    f.mol->explicitNb.step = 500;
    EXPECT_NEAR(f.nb4(f.x.data(), grad.data()), 0.5 * full, 1e-12);
    EXPECT_EQ(f.mol->explicitNb.softStart, 1);
    f.mol->explicitNb.step = 1000;
    EXPECT_NEAR(f.nb4(f.x.data(), grad.data()), full, 1e-12);
    // Reaching step 1000 gives the full energy and makes the kernel clear the flag itself; at step
    // 500 it was still set.
    EXPECT_EQ(f.mol->explicitNb.softStart, 0);
}

TEST(ExplicitList, ListRefreshByAccumulatedDisplacement) {
    Groups f;
    std::vector<double> ref = f.x;
    f.mol->explicitNb.refCoords = ref.data();
    f.mol->explicitNb.skin = 2.0;
    std::vector<double> grad(24, 0.0);
    double disp = 0.0;
    std::vector<double> x = f.x;
    x[4] += 0.3;  // 12 x 0.09 < 4
    CapturedOutput out;
    // disp is both input and output: each call adds the displacement found against refCoords, 0.3
    // both times as x does not move in between. The list is renewed once 12 disp^2 exceeds the
    // squared skin: 1.08 stays below 4, 4.32 does not.
    f.nb4(x.data(), grad.data(), nullptr, &disp);
    EXPECT_NEAR(disp, 0.3, 1e-15);
    EXPECT_EQ(f.mol->explicitNb.verletStart, nullptr);
    f.nb4(x.data(), grad.data(), nullptr, &disp);  // 0.6: 12 x 0.36 > 4
    EXPECT_EQ(disp, 0.0);
    // The list was rebuilt at the moved geometry, which became the reference.
    MmExplicitNb& st = f.mol->explicitNb;
    ASSERT_NE(st.verletStart, nullptr);
    EXPECT_EQ(st.verletList[st.verletStart[0]], 0);
    // refCoords points at ref itself, so the vector shows the reference being overwritten with the
    // moved coordinates.
    EXPECT_EQ(ref, x);
    // The rebuilt arrays hang on explicitNb, apart from the fixture's own vectors, and the test
    // has to free them.
    std::free(st.verletStart);
    std::free(st.verletList);
    st.verletStart = st.verletList = nullptr;
    st.refCoords = nullptr;
}

TEST(ExplicitList, AtomListVariant) {
    Groups f;
    std::vector<int32_t> start, list;
    for (int k = 0; k < Groups::n; ++k) {
        start.push_back(static_cast<int32_t>(list.size()));
        // Atom lists start at k + 1, leaving out the atom itself, unlike the group lists. That
        // makes 28 pairs and an empty range for atom 7.
        for (int l = k + 1; l < Groups::n; ++l) list.push_back(l);
    }
    start.push_back(static_cast<int32_t>(list.size()));
    // The 7.0 must vanish: the sum checked below holds only if each call resets the per-atom
    // energies.
    std::vector<double> atomE(8, 7.0);
    termcheck::TermEval term = [&](const double* x, double* grad, double*, MerckPars*, bool, bool) {
        double eq = 0, ev = 0, virial = 0;
        EGnb4A(x, f.centres.data(), 1.0, f.charges.data(), f.types.data(), f.r0.data(), f.eps.data(), 1, start.data(),
               list.data(), &eq, &ev, grad, atomE.data(), nullptr, &virial, &f.pars);
        return eq + ev;
    };
    checkGradient(term, f.x, "EGnb4A");
    std::vector<double> grad(24, 0.0);
    const double e = term(f.x.data(), grad.data(), nullptr, nullptr, true, false);
    double sum = 0.0;
    for (double v : atomE) sum += v;
    // The per-atom energies add up to twice the total, as when each pair is credited in full to
    // both its atoms.
    EXPECT_NEAR(sum, 2.0 * e, 1e-9 * std::fabs(e));
    // A step below zero turns the term off, although this test never sets softStart.
    f.mol->explicitNb.step = -1;
    EXPECT_EQ(term(f.x.data(), grad.data(), nullptr, nullptr, true, false), 0.0);
}

}  // namespace
