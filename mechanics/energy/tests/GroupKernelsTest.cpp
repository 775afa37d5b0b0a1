// Group kernels against all-group-pair sums of the same forms written out
// here: the grid walk (free and periodic), the stored list and its
// selections, cell pairs, group lists with shares, the group switch and
// shift on two ions, the gradients by finite differences and the Hessian
// variants by finite differences of their gradients.
#include "mechanics/energy/GroupKernels.h"

#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/MmOptions.h"
#include "mechanics/energy/PairKernels.h"
#include "mechanics/energy/SortGrid.h"
#include "mechanics/forcefield/MerckPars.h"
#include "mechanics/energy/tests/TermCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

// The reference sums must use the same Coulomb factor as the kernels, since energies are compared
// to about 1e-10.
constexpr double kK = 332.0716;

// Twelve waters, five single atoms (two uncharged) and a two-group fragment
// whose groups are excluded from each other, in a 16 A box.
struct Solvent {
    std::vector<double> x, q;
    std::vector<int32_t> types, first, last, fragment;
    // Tables by type pair, indexed min * 2 + max, so reference() never reads slot 2. coefs holds
    // three numbers per slot, starting at 3 * slot.
    std::vector<double> r0 = {3.2, 2.6, 0.0, 1.8}, eps = {0.15, 0.05, 0.0, 0.02}, coefs;
    std::unique_ptr<MmMolecule> mol{new MmMolecule{}};
    MerckPars pars{};
    PairList exclusions;
    GroupTables tables;
    GroupView view;
    SortGrid grid;
    int n = 0;

    Solvent() {
        // A fixed seed and well-defined unsigned wrap-around give the same layout on each run; rnd
        // drops the low eight bits and returns steps of 1e-5 in [0, 1).
        unsigned s = 4242u;
        auto rnd = [&]() {
            s = s * 1103515245u + 12345u;
            return ((s >> 8) % 100000) / 100000.0;
        };
        auto addAtom = [&](double px, double py, double pz, double charge, int type) {
            x.insert(x.end(), {px, py, pz});
            q.push_back(charge);
            types.push_back(type);
            return n++;
        };
        // Random places at least 3 A from every earlier atom, also across
        // the periodic faces.
        auto place = [&](double* c) {
            for (bool clear = false; !clear;) {
                for (int m = 0; m < 3; ++m) c[m] = 14 * rnd() - 7;
                clear = true;
                for (int a = 0; a < n && clear; ++a) {
                    double r2 = 0.0;
                    for (int m = 0; m < 3; ++m) {
                        double d = std::fabs(c[m] - x[3 * a + m]);
                        // Minimum image along one axis of the 16 A box: a separation of 14 counts
                        // as 2. Only the site passed in is tested; the callers add the group's
                        // other atoms at fixed offsets afterwards.
                        d = std::fmin(d, 16 - d);
                        r2 += d * d;
                    }
                    clear = r2 > 9.0;
                }
            }
        };
        int frag = 0;
        for (int w = 0; w < 12; ++w) {
            double c[3];
            place(c);
            first.push_back(addAtom(c[0], c[1], c[2], -0.8, 0));
            addAtom(c[0] + 0.96, c[1], c[2], 0.4, 1);
            last.push_back(addAtom(c[0] - 0.24, c[1] + 0.93, c[2], 0.4, 1));
            fragment.push_back(frag++);
        }
        for (int k = 0; k < 5; ++k) {
            double c[3];
            place(c);
            // k = 0 and 1 are uncharged, then the charges run -1, +1, -1. After twelve waters
            // these are groups 12 to 16, so 14 and 15 form the ion pair of
            // SwitchAndShiftOnTwoIons.
            const int a = addAtom(c[0], c[1], c[2], k < 2 ? 0.0 : (k % 2 ? 1.0 : -1.0), 0);
            first.push_back(a);
            last.push_back(a);
            fragment.push_back(frag++);
        }
        double c[3];
        place(c);
        // Both groups get the same fragment number because frag is not advanced; the exclusion
        // test in reference() needs that as well as the listed pair. Their charges are -0.2 and
        // +0.2, so unlike the waters they can take a non-zero shift.
        for (int k = 0; k < 2; ++k) {
            first.push_back(addAtom(c[0] + 1.5 * k, c[1], c[2], 0.3, 0));
            last.push_back(addAtom(c[0] + 1.5 * k, c[1] + 1.0, c[2], k ? -0.1 : -0.5, 1));
            fragment.push_back(frag);
        }
        coefs = {-0.002, 0.3, -0.05, -0.001, 0.2, -0.04, 0.0, 0.0, 0.0, -0.001, 0.1, -0.01};
        for (int m = 0; m < 3; ++m) mol->box[m] = 16.0;
        mol->groups.count = static_cast<int>(first.size());
        // Taken only once all atoms and groups are in, since a later push_back could move the
        // arrays mol points at.
        mol->groups.first = first.data();
        mol->groups.last = last.data();
        mol->groups.fragmentOfGroup = fragment.data();
        pars.mol = mol.get();
        pars.nAtoms = n;
        pars.nVdwTypes = 2;
        // Slots 4 and 5 bound the van der Waals switch on atom distances, 6 and 7 the group switch
        // on centre distances. reference() repeats the same four numbers literally, so both places
        // must change together.
        pars.nbRanges[4] = 4.0;
        pars.nbRanges[5] = 6.0;
        pars.nbRanges[6] = 5.0;
        pars.nbRanges[7] = 7.5;
        // Exclusions count groups here, not atoms: there are 19 groups, and the last two, the
        // halves of the fragment, are excluded from each other.
        initPairList(&exclusions, groups(), 2);
        addPair(&exclusions, groups() - 2, groups() - 1);
    }
    ~Solvent() {
        freePairList(&exclusions);
        cleanOctGrid(&grid);
        mol->groups = MmChargeGroups{};
    }
    int groups() const { return static_cast<int>(first.size()); }
    void setPeriodic(bool on) { pars.engineFlags = on ? kEngPeriodicBox : 0; }

    // Builds the view and the sort grid afresh for the given coordinates and packs the kernel's
    // arguments. Finite differences can move atoms between cells, so both must follow xs. The
    // result points into the fixture: the next call() replaces the view and grid under an earlier
    // GroupCall.
    GroupCall call(const double* xs, double* grad, double* shares = nullptr) {
        view = makeGroupView(mol->groups, xs, q.data(), &exclusions, &tables);
        const bool periodic = pars.engineFlags != 0;
        const double box[6] = {-8, -8, -8, 8, 8, 8};
        cleanOctGrid(&grid);
        grid = SortGrid();
        EXPECT_EQ(setupSortGrid(&grid, groups(), first.data(), last.data(), n, xs, 8.0, periodic ? box : nullptr, 0,
                                periodic ? 1 : 0),
                  0);
        return {&view, xs, q.data(), types.data(), r0.data(), eps.data(), coefs.data(), grad != nullptr, grad, shares,
                &pars};
    }

    // The same forms over every group pair, written out.
    double reference(const double* xs, bool switched, bool switchedVdw, bool skipExcluded,
                     const std::function<bool(int, int)>& take) {
        GroupTables t;
        const GroupView v = makeGroupView(mol->groups, xs, q.data(), nullptr, &t);
        const bool periodic = pars.engineFlags != 0;
        double e = 0.0;
        for (int I = 0; I < groups(); ++I)
            for (int J = I + 1; J < groups(); ++J) {
                if (skipExcluded && fragment[I] == fragment[J] && isPair(&exclusions, I, J)) continue;
                if (!take(I, J)) continue;
                double D[3], shift[3];
                for (int m = 0; m < 3; ++m) {
                    D[m] = v.centres[3 * I + m] - v.centres[3 * J + m];
                    // The image is chosen once per group pair from the centres, and the same shift
                    // goes to all its atom pairs, so a group is not split across a face. A raw
                    // difference of 13 becomes D = -3 with shift -16.
                    const double raw = D[m];
                    if (periodic && D[m] > 8) D[m] -= 16;
                    if (periodic && D[m] < -8) D[m] += 16;
                    shift[m] = D[m] - raw;
                }
                const double R = std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]);
                double S = 1.0;
                if (switched) {
                    if (R > 7.5) continue;
                    if (R > 5.0) {
                        // y runs from -1 at R = 5 to +1 at 7.5. At 6.25, y = 0 and S = 0.5; at y =
                        // -1 the bracket is -8, giving S = 1, and at y = 1 it is +8, giving S = 0.
                        const double y = 2 * (R - 6.25) / 2.5;
                        S = 0.5 - (3 * std::pow(y, 5) - 10 * y * y * y + 15 * y) / 16;
                    }
                }
                // The shift is the product of the group charges over 7.5, spread evenly over the
                // atom pairs. It sums to kK Q_I Q_J / 7.5 per group pair, vanishes up to rounding
                // for the neutral waters, and stays in force when switched is false.
                const double sigma = kK * v.charge[I] * v.charge[J] * v.invCount[I] * v.invCount[J] / 7.5;
                for (int a = first[I]; a <= last[I]; ++a)
                    for (int b = first[J]; b <= last[J]; ++b) {
                        double r2 = 0.0;
                        for (int m = 0; m < 3; ++m) r2 += std::pow(xs[3 * a + m] - xs[3 * b + m] + shift[m], 2);
                        const double r = std::sqrt(r2);
                        // S scales only the Coulomb part. The van der Waals term has its own
                        // switch on atom distances, yet with switched set it too is dropped once
                        // the centres are beyond 7.5, through the continue above.
                        e += S * (kK * q[a] * q[b] / r - sigma);
                        const int tp = std::min(types[a], types[b]) * 2 + std::max(types[a], types[b]);
                        double vv[2];
                        if (switchedVdw) {
                            switchedLennardJones612(eps[tp], r0[tp], r, &coefs[3 * tp], 4.0, 6.0, vv);
                        } else {
                            const double x6 = std::pow(r0[tp] / r, 6);
                            // At r = r0 this is eps (1 - 2 + 1/30), about -0.967 eps, so the value
                            // there is slightly shallower than in a plain 6-12 form.
                            vv[0] = eps[tp] * (x6 * x6 - 2 * x6 + x6 * x6 * x6 / 30);
                        }
                        e += vv[0];
                    }
            }
        return e;
    }
};

bool all(int, int) { return true; }

// Compares the gradient from one call with central differences of the energy. x is taken by value
// because each coordinate is moved in place; energy must accept a null gradient. tol is relative
// for components above 1 in size and absolute below.
void expectGradient(const std::function<double(const double*, double*)>& energy, std::vector<double> x,
                    double tol) {
    std::vector<double> g(x.size(), 0.0);
    energy(x.data(), g.data());
    for (size_t k = 0; k < x.size(); ++k) {
        const double h = 1e-6, keep = x[k];
        x[k] = keep + h;
        const double ep = energy(x.data(), nullptr);
        x[k] = keep - h;
        const double em = energy(x.data(), nullptr);
        // Restored from the saved value, since adding h back could leave a rounding error in the
        // coordinates used for later components.
        x[k] = keep;
        EXPECT_NEAR(g[k], (ep - em) / (2 * h), tol * std::fmax(1.0, std::fabs(g[k]))) << "coordinate " << k;
    }
}

TEST(GroupKernels, GridWalkMatchesAllGroupPairs) {
    for (bool periodic : {false, true}) {
        SCOPED_TRACE(periodic);
        Solvent f;
        f.setPeriodic(periodic);
        // The first argument is the address of a member that call() refills. Both arguments are
        // evaluated before the kernel starts, so it sees the new grid.
        const GroupSums s = EGnb6_12s_e_GridNear_noH(&f.grid, f.call(f.x.data(), nullptr));
        const double want = f.reference(f.x.data(), true, true, true, all);
        EXPECT_NEAR(s.eCoulomb + s.eVdw, want, 1e-10 * std::fmax(1.0, std::fabs(want)));
        EXPECT_GT(s.atomPairs, 50);
        expectGradient(
            [&](const double* xs, double* g) {
                const GroupSums e = EGnb6_12s_e_GridNear_noH(&f.grid, f.call(xs, g));
                return e.eCoulomb + e.eVdw;
            },
            f.x, 1e-6);
    }
}

TEST(GroupKernels, StoredListAndSelections) {
    Solvent f;
    GridPairStore store;
    const GroupCall c = f.call(f.x.data(), nullptr);
    const GroupSums plain = EGnb6_12s_e_GridNear_sort(&f.grid, c, 1, 1.2, &store);
    // The sorting walk: plain electrostatics, 6-12, no cut-off.
    GroupSums walk = EGnb6_12s_e_GridNear_noH(&f.grid, c);
    EXPECT_EQ(plain.atomPairs, store.atomPairs);
    EXPECT_EQ(store.entryStart.size(), store.entryGroup.size() + 1);
    EXPECT_EQ(store.entryStart.back(), static_cast<int32_t>(store.partner.size()));
    // Selection 0 replays the whole list and must give the grid walk's energy; 1 and 2 split it
    // into two parts whose pair counts and Coulomb energies add up to the whole.
    const GroupSums every = EGnb6_12s_e_GridPairList_noH(0, store, c);
    EXPECT_NEAR(every.eCoulomb + every.eVdw, walk.eCoulomb + walk.eVdw, 1e-10);
    const GroupSums far = EGnb6_12s_e_GridPairList_noH(1, store, c);
    const GroupSums close = EGnb6_12s_e_GridPairList_noH(2, store, c);
    EXPECT_GT(close.atomPairs, 0);
    EXPECT_GT(far.atomPairs, 0);
    EXPECT_EQ(far.atomPairs + close.atomPairs, every.atomPairs);
    EXPECT_NEAR(far.eCoulomb + close.eCoulomb, every.eCoulomb, 1e-10);
}

TEST(GroupKernels, CellPairsAndGroupLists) {
    Solvent f;
    const GroupCall c = f.call(f.x.data(), nullptr);
    // Each occupied cell against every later cell: the pairs of different cells.
    double e = 0.0;
    for (int cell = 0; cell < f.grid.cellCount; ++cell) {
        // Heads of the later cells only, so each pair of different cells is met once and pairs
        // within one cell not at all; the reference below filters on itemCell to match.
        std::vector<int32_t> heads(f.grid.cellHead + cell + 1, f.grid.cellHead + f.grid.cellCount);
        const GroupSums s = EGnb6_12s_e_GridPair_noH(&f.grid, f.grid.cellHead[cell], heads.data(),
                                                     static_cast<int>(heads.size()), c);
        e += s.eCoulomb + s.eVdw;
    }
    const double want = f.reference(f.x.data(), true, true, true,
                                    [&](int I, int J) { return f.grid.itemCell[I] != f.grid.itemCell[J]; });
    EXPECT_NEAR(e, want, 1e-10 * std::fmax(1.0, std::fabs(want)));

    // Every group pair as a list: shifted, unswitched, 6-12 everywhere;
    // the shares add up to the totals.
    PairList pairs;
    initPairList(&pairs, f.groups(), 256);
    for (int I = 0; I < f.groups(); ++I)
        for (int J = I + 1; J < f.groups(); ++J) addPair(&pairs, I, J);
    // The first n entries take the Coulomb shares, the next n the van der Waals shares.
    std::vector<double> shares(2 * f.n, 0.0);
    GroupCall saved = f.call(f.x.data(), nullptr, shares.data());
    const GroupSums s = EGnb6_12_eg_GroupPairList_save(&pairs, saved);
    // skipExcluded is false because the explicit list holds the fragment's excluded pair too.
    EXPECT_NEAR(s.eCoulomb + s.eVdw, f.reference(f.x.data(), false, false, false, all), 1e-9);
    double eq = 0.0, ev = 0.0;
    for (int a = 0; a < f.n; ++a) {
        eq += shares[a];
        ev += shares[f.n + a];
    }
    EXPECT_NEAR(eq, s.eCoulomb, 1e-10);
    EXPECT_NEAR(ev, s.eVdw, 1e-10);
    // The gradient check runs on a different list kernel, whose gradient is compared with its own
    // energy and not with the sums above.
    expectGradient(
        [&](const double* xs, double* g) {
            const GroupSums r = EGnb12_eg_GroupPairList_noH(&pairs, f.call(xs, g));
            return r.eCoulomb + r.eVdw;
        },
        f.x, 1e-6);
    freePairList(&pairs);
}

TEST(GroupKernels, SwitchAndShiftOnTwoIons) {
    double S, dS;
    groupSwitch(5.0, 5.0, 7.5, &S, &dS);
    EXPECT_EQ(S, 1.0);
    EXPECT_NEAR(dS, 0.0, 1e-15);
    groupSwitch(6.25, 5.0, 7.5, &S, &dS);
    EXPECT_NEAR(S, 0.5, 1e-15);
    groupSwitch(7.5, 5.0, 7.5, &S, &dS);
    EXPECT_NEAR(S, 0.0, 1e-15);
    EXPECT_NEAR(dS, 0.0, 1e-15);

    // The two charged single atoms (groups 14 and 15): just inside the
    // switch-on, E = 332.0716 (-1) (1/R - 1/7.5); beyond 7.5 nothing.
    Solvent f;
    const int a = f.first[14], b = f.first[15];
    ASSERT_EQ(f.q[a] * f.q[b], -1.0);
    // 4.9 gives -332.0716 (0.20408 - 0.13333), about -23.49, with S still 1; 7.6 lies just past
    // the cut-off.
    for (double R : {4.9, 7.6}) {
        std::vector<double> x = f.x;
        // The moved ion may land close to other atoms; the kernel call below sees only groups 14
        // and 15, so that does not matter.
        for (int m = 0; m < 3; ++m) x[3 * b + m] = x[3 * a + m] + (m == 0 ? R : 0.0);
        int32_t head[1];
        const GroupCall c = f.call(x.data(), nullptr);
        // Walk just these two through the cell-pair form, each its own chain.
        std::vector<int32_t> next(f.grid.nextInCell, f.grid.nextInCell + f.groups());
        // Cutting both chain links keeps the kernel from walking on to other groups of the same
        // cells; the saved links go back right after the call.
        f.grid.nextInCell[14] = f.grid.nextInCell[15] = -1;
        head[0] = 15;
        const GroupSums s = EGnb_e_GridPair_noH(&f.grid, 14, head, 1, c);
        std::copy(next.begin(), next.end(), f.grid.nextInCell);
        EXPECT_NEAR(s.eCoulomb, R < 7.5 ? -kK * (1 / R - 1 / 7.5) : 0.0, 1e-9) << R;
        EXPECT_EQ(s.eVdw, 0.0);
    }
}

// The Hessian variants, free and periodic, against finite differences of
// their own gradients; group pairs inside the switch-on distance and in
// the switching region are both present.
TEST(GroupKernels, HessianVariantsFollowTheirGradients) {
    using Kernel = std::function<GroupSums(Solvent&, const GroupCall&)>;
    PairList everyPair;
    const struct {
        const char* name;
        Kernel kernel;
    } cases[] = {
        {"walk, 6-12", [](Solvent& f, const GroupCall& c) { return EGnb6_12_e_GridNear(&f.grid, c); }},
        {"walk, switched 6-12", [](Solvent& f, const GroupCall& c) { return EGnb6_12s_e_GridNear(&f.grid, c); }},
        {"cell pairs",
         [](Solvent& f, const GroupCall& c) {
             GroupSums sum;
             for (int cell = 0; cell < f.grid.cellCount; ++cell) {
                 std::vector<int32_t> heads(f.grid.cellHead + cell + 1, f.grid.cellHead + f.grid.cellCount);
                 const GroupSums s = EGnb6_12s_e_GridPair(&f.grid, f.grid.cellHead[cell], heads.data(),
                                                          static_cast<int>(heads.size()), c);
                 sum.eCoulomb += s.eCoulomb + s.eVdw;
             }
             return sum;
         }},
        {"cell pairs, charges only",
         [](Solvent& f, const GroupCall& c) {
             // One cell against all later ones is enough here, since the energy is only compared
             // with its own derivatives.
             std::vector<int32_t> heads(f.grid.cellHead + 1, f.grid.cellHead + f.grid.cellCount);
             return EGnb_e_GridPair(&f.grid, f.grid.cellHead[0], heads.data(), static_cast<int>(heads.size()), c);
         }},
        {"stored list",
         [](Solvent& f, const GroupCall& c) {
             GridPairStore store;
             // Building the store also evaluates the pairs, so derivatives are switched off to
             // leave the buffers to the list pass that follows. The store is rebuilt on each
             // evaluation because the coordinates may have moved.
             GroupCall quiet = c;
             quiet.wantGradient = 0;
             quiet.wantHessian = 0;
             EGnb6_12s_e_GridNear_sort(&f.grid, quiet, 1, 1.2, &store);
             return EGnb6_12s_e_GridPairList(0, store, c);
         }},
        {"group list", [&](Solvent&, const GroupCall& c) { return EGnb6_12_eg_GroupPairList(&everyPair, c); }},
    };
    for (bool periodic : {false, true}) {
        Solvent f;
        f.setPeriodic(periodic);
        initPairList(&everyPair, f.groups(), 256);
        for (int I = 0; I < f.groups(); ++I)
            for (int J = I + 1; J < f.groups(); ++J) addPair(&everyPair, I, J);
        // Both regions of the switch are met.
        int inner = 0, switching = 0;
        {
            GroupTables t;
            const GroupView v = makeGroupView(f.mol->groups, f.x.data(), f.q.data(), nullptr, &t);
            for (int I = 0; I < f.groups(); ++I)
                for (int J = I + 1; J < f.groups(); ++J) {
                    double R2 = 0.0;
                    for (int m = 0; m < 3; ++m) {
                        double d = v.centres[3 * I + m] - v.centres[3 * J + m];
                        if (periodic) d = minimumImage612(d, 16.0);
                        R2 += d * d;
                    }
                    // 25 and 56.25 are the squares of the switch limits 5 and 7.5.
                    inner += R2 < 25.0;
                    switching += R2 > 25.0 && R2 < 56.25;
                }
        }
        ASSERT_GT(inner, 0);
        ASSERT_GT(switching, 0);
        for (const auto& k : cases) {
            SCOPED_TRACE(std::string(k.name) + (periodic ? ", periodic" : ", free"));
            const termcheck::TermEval term = [&](const double* xs, double* grad, double* hessian, MerckPars* p,
                                                 bool wantGradient, bool wantHessian) {
                // The checker passes its own parameter block, so the fixture's settings are copied
                // into it before it replaces pars in the call.
                p->mol = f.pars.mol;
                p->engineFlags = f.pars.engineFlags;
                p->nVdwTypes = f.pars.nVdwTypes;
                std::copy(std::begin(f.pars.nbRanges), std::end(f.pars.nbRanges), std::begin(p->nbRanges));
                GroupCall c = f.call(xs, wantGradient ? grad : nullptr);
                c.pars = p;
                c.wantHessian = wantHessian;
                c.packed = 1;
                c.switchHessian = 1;
                c.hessian = hessian;
                const GroupSums s = k.kernel(f, c);
                return s.eCoulomb + s.eVdw;
            };
            termcheck::checkTerm(term, f.x, k.name);
            // Without the packed Hessian the diagonal blocks are the same.
            termcheck::HessianMap map(f.n);
            std::vector<double> grad(3 * f.n, 0.0), diag(6 * f.n, 0.0);
            term(f.x.data(), grad.data(), map.hessian(), map.pars(), true, true);
            // The second run leaves hessian and packed unset and collects only the diagonal
            // blocks, six numbers per atom for a symmetric 3 x 3 block. grad is used again but not
            // compared afterwards.
            GroupCall c = f.call(f.x.data(), grad.data());
            c.pars = map.pars();
            c.wantHessian = 1;
            c.switchHessian = 1;
            c.diagBlocks = diag.data();
            k.kernel(f, c);
            const std::vector<double> want = map.diagonalStore();
            for (size_t m = 0; m < diag.size(); ++m) EXPECT_NEAR(diag[m], want[m], 1e-9 * std::fmax(1.0, std::fabs(want[m])));
        }
        // Freed inside the loop because the next pass initialises the list again.
        freePairList(&everyPair);
    }
}

}  // namespace
