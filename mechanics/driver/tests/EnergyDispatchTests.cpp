// calceg_: the whole evaluation against central differences of its own
// energy, and the levels and bits of the evaluation word as one table.
#include <gtest/gtest.h>


#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kx/tests/KXTestSupport.h"
#include "mechanics/driver/EnergyDispatch.h"
#include "mechanics/driver/NumHessian.h"
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/PairClasses.h"
#include "mechanics/energy/ExplicitList.h"
#include "mechanics/energy/NonBondedPairs.h"
#include "mechanics/energy/Switching.h"
#include "mechanics/energy/Torsion.h"
#include "mechanics/energy/tests/TermCheck.h"
#include "mechanics/forcefield/ForceFieldStatics.h"
#include "mechanics/forcefield/MmffParamFile.h"
#include "mechanics/forcefield/tests/MmffJob.h"

namespace {

using termcheck::HessianMap;
using termcheck::nearlyEqual;

// Runs calceg_ on a small hand-made fragment and compares its energy, gradient and Hessian with
// central differences, with direct calls of single terms, or with marker values that must survive.
// Fragment owns the arrays and lends raw pointers to a MerckPars, which calceg_ reads and also
// uses for its component energies, counters and gradient slots. Each evaluation is steered by a
// word whose low part is the level (0 energy, 1 gradient, 2 Hessian) and whose higher bits skip or
// split terms. The solvation test alone builds its molecule through mmffjob::Job, from the
// parameter files.
constexpr double kNoCutoff = 1e33;
constexpr double kPi = 3.14159265358979323846;

// A carbonyl-like fragment C0-C1(-O5)-C2 with hydrogens H3 on C0 and H4 on
// C2, and an unbonded atom 6 nearby: MMFF94 bonds, bends with stretch-bend,
// torsions, 1-4 pairs and non-bonded classes, all set up by hand.
struct Fragment {
    static constexpr int n = 7;
    std::vector<double> x = {0.0, 0.0, 0.0,   1.52, 0.05, -0.02, 2.01, 1.44, 0.11, -0.42, 0.93, 0.31,
                             3.09, 1.47, 0.24, 1.93, -0.86, 1.02, 0.6, 3.1, -1.7};
    // The order matters: r0, kb and geom go by bond index, and the angle and torsion rows refer to
    // it. Bond 4 is {1, 5}, with length 1.22 and constant 10.0.
    std::vector<BondTerm> bonds = {{0, 1}, {1, 2}, {0, 3}, {2, 4}, {1, 5}};
    std::vector<double> r0 = {1.50, 1.49, 1.09, 1.10, 1.22}, kb = {4.3, 4.2, 4.7, 4.6, 10.0};
    std::vector<BondGeometry> geom = std::vector<BondGeometry>(5);
    // Two bond indices, then three atoms with the apex in the middle: {2, 0, 3, 0, 1} is the angle
    // 3-0-1 made of bonds 2 and 0.
    std::vector<AngleTerm> angles = {{0, 1, 0, 1, 2}, {2, 0, 3, 0, 1}, {1, 3, 1, 2, 4}, {0, 4, 0, 1, 5},
                                     {1, 4, 2, 1, 5}};
    std::vector<MmffAngleParams> anglePar = {{2.0, 0.8, 0.2, 0.1},
                                             {1.92, 0.5, 0.1, 0.2},
                                             {1.9, 0.55, 0.1, 0.15},
                                             {2.1, 0.9, 0.3, 0.3},
                                             {2.1, 0.9, 0.3, 0.3}};
    // Seven integers per torsion, four atoms and then the three bonds along them: 3, 0, 1, 2 uses
    // bonds 2, 0 and 1. torsionPar has four values per torsion in the same order.
    std::vector<int32_t> torsions = {3, 0, 1, 2, 2, 0, 1, 0, 1, 2, 4, 0, 1, 3, 3, 0, 1, 5, 2, 0, 4, 5, 1, 2, 4, 4, 1, 3};
    std::vector<double> torsionPar = {0.2, -0.5, 0.3, 0.0, 0.1, 0.4, -0.2, 0.0, 0.0, 1.1, 0.2, 0.0, 0.3, 0.3, 0.1, 0.05};
    // The charges add up to zero.
    std::vector<double> charges = {-0.1, 0.45, -0.05, 0.08, 0.07, -0.52, 0.07};
    std::vector<int32_t> types = {0, 0, 0, 1, 1, 2, 1};
    // 3 x 3 tables by van der Waals type with zeros below the diagonal; types 0 and 1 meet at
    // index 1, where the distance is 3.4.
    std::vector<double> vdwR0 = {3.8, 3.4, 3.6, 0, 3.0, 3.2, 0, 0, 3.4}, vdwEps = {0.07, 0.05, 0.08, 0, 0.02, 0.05, 0, 0, 0.1};
    std::vector<double> vdwSwitch = std::vector<double>(27, 0.0);
    // Nine blocks of 3n gradient values. The tests below read single blocks or add all nine up.
    std::vector<double> slots = std::vector<double>(9 * 3 * n, 0.0), midDiag = std::vector<double>(6 * n, 0.0),
                        farDiag = std::vector<double>(6 * n, 0.0);
    std::unique_ptr<MmMolecule> mol{new MmMolecule{}};
    HessianMap map{n};

    // The parameters keep raw pointers into this object's vectors, so these must not be resized
    // between evaluations.
    Fragment() {
        MerckPars* p = pars();
        mol->options.forceField = 10;
        p->mol = mol.get();
        p->nBondsQ = 5;
        p->bondAtoms = bonds.data();
        p->bondR0 = r0.data();
        p->bondK = kb.data();
        p->geomValues = geom.data();
        p->nAngleSlots = 5;
        p->nBends = 5;
        p->angleTerms = angles.data();
        p->anglePar = anglePar.data();
        p->nTors = 4;
        p->torsionTerms = torsions.data();
        p->torsionPar = torsionPar.data();
        p->charges = charges.data();
        p->nVdwTypes = 3;
        p->vdwType = types.data();
        p->vdwR0 = vdwR0.data();
        p->vdwEps = vdwEps.data();
        p->vdwSwitch = vdwSwitch.data();
        p->gradSlots = slots.data();
        p->midDiag = midDiag.data();
        p->farDiag = farDiag.data();
        p->Mtype = 7;
        // All 21 atom pairs. A value of -1 here would make calceg_ leave the Hessian out, as a
        // case in LevelsAndBits shows.
        p->nPcgPairs = n * (n - 1) / 2;
        // Entries 4 to 7 are practically infinite, so that no pair of this fragment is cut off;
        // the Verlet test puts finite values into 4 and 5.
        const double ranges[10] = {1.2, 3.0, 50.0, 0.1, kNoCutoff, 2 * kNoCutoff, kNoCutoff, 2 * kNoCutoff, 4.0, 0.5};
        for (int k = 0; k < 10; ++k) p->nbRanges[k] = ranges[k];
        // Reads entries 6 and 7, so the ranges have to be copied first.
        seteqsm_(&p->nbRanges[6], &p->nbRanges[7], p);
        initPairList(&p->shortPairs, n, 32);
        initPairList(&p->pairs14, n, 8);
        // The five bonded pairs, then the five that share a neighbour. With the four 1-4 pairs
        // below, 14 of the 21 pairs are short; what remains is 3-4 and the six pairs of the lone
        // atom 6.
        for (auto [a, b] : std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {0, 3}, {2, 4}, {1, 5}, {0, 2}, {1, 3},
                                                             {1, 4}, {0, 5}, {2, 5}})
            addPair(&p->shortPairs, a, b);
        for (auto [a, b] : std::vector<std::pair<int, int>>{{3, 2}, {0, 4}, {3, 5}, {5, 4}}) {
            // A 1-4 pair goes into both lists: it counts as short, and it has a term of its own.
            addPair(&p->shortPairs, a, b);
            addPair(&p->pairs14, a, b);
        }
        // Comes last, since it needs the finished short list, the ranges and the coordinates.
        sortNonBonded(p, x.data());
    }
    // Only the pair lists were allocated on behalf of the parameters; the other pointers belong to
    // the vectors, which free themselves.
    ~Fragment() {
        MerckPars* p = pars();
        for (PairList* l : {&p->shortPairs, &p->pairs14, &p->touchPairs, &p->nearPairs, &p->midPairs})
            freePairList(l);
        for (PairList& l : p->pairMoves) freePairList(&l);
        freePairList(&p->pcgPairs);
    }
    MerckPars* pars() { return map.pars(); }

    // Evaluates at the fragment's own coordinates or at those given, without sorting the pairs
    // again, and returns the total E[0]. A null g asks for no gradient, and Hessian blocks of a
    // level 2 word land in map.
    double eval(int word, std::vector<double>* g = nullptr, int* status = nullptr, const double* at = nullptr) {
        double E[30] = {};
        int st = -1;
        const int nvar = 3 * n;
        calceg_(&nvar, at != nullptr ? at : x.data(), E, g != nullptr ? g->data() : nullptr, nullptr, nullptr,
                nullptr, &word, &st, pars());
        if (status) *status = st;
        return E[0];
    }
};

TEST(EnergyDispatch, GradientAndHessianOfTheWholeEvaluation) {
    Fragment f;
    // Without at least one classified pair the non-bonded terms would go untested.
    ASSERT_GT(f.pars()->touchPairs.count + f.pars()->nearPairs.count + f.pars()->midPairs.count, 0);
    std::vector<double> g(3 * f.n, 0.0);
    f.map.clear();
    const double e = f.eval(2, &g);
    EXPECT_TRUE(std::isfinite(e));
    // Taken before the displaced evaluations, which run at level 1 and serve only as reference.
    const std::vector<double> H = f.map.dense();
    const int N = 3 * f.n;
    const double h = 1e-5;
    for (int c = 0; c < N; ++c) {
        std::vector<double> xp = f.x, xm = f.x, gp(N, 0.0), gm(N, 0.0);
        xp[c] += h;
        xm[c] -= h;
        // One displaced pair of evaluations checks two things: the energies give gradient
        // component c, and the two gradients give column c of the Hessian.
        const double ep = f.eval(1, &gp, nullptr, xp.data());
        const double em = f.eval(1, &gm, nullptr, xm.data());
        EXPECT_TRUE(nearlyEqual(g[c], (ep - em) / (2 * h), 1e-6)) << "g" << c;
        for (int r = 0; r < N; ++r)
            EXPECT_TRUE(nearlyEqual(H[r * N + c], (gp[r] - gm[r]) / (2 * h), 1e-5)) << "H" << r << "," << c;
    }
}

TEST(EnergyDispatch, EnergyTableIsTheComponents) {
    Fragment f;
    // A large leftover value: if it entered the total without showing up in a component, the sum
    // below would be off by 1e6.
    f.pars()->eFarSaved = 1e6;
    double E[30];
    std::vector<double> g(3 * f.n);
    int word = 1, status = -1;
    const int nvar = 3 * f.n;
    calceg_(&nvar, f.x.data(), E, g.data(), nullptr, nullptr, nullptr, &word, &status, f.pars());
    double sum = 0.0;
    for (int k = 1; k < 30; ++k) {
        // The returned table is shifted by one against eComp because E[0] holds the total. E
        // starts uninitialized, so calceg_ has to write all 30 entries.
        EXPECT_EQ(E[k], f.pars()->eComp[k - 1]) << k;
        sum += E[k];
    }
    EXPECT_DOUBLE_EQ(E[0], sum);
    EXPECT_EQ(f.pars()->eTotal, E[0]);
    EXPECT_NE(E[1], 0.0);  // bonds
    EXPECT_NE(E[2], 0.0);  // bends
    EXPECT_NE(E[3], 0.0);  // stretch-bend
    EXPECT_NE(E[5], 0.0);  // torsions
    EXPECT_NE(E[6], 0.0);  // 1-4 electrostatics
    EXPECT_EQ(status, 0);
}

TEST(EnergyDispatch, LevelsAndBits) {
    // Written into g and chosen energy slots before the call; finding it afterwards shows that the
    // evaluation did not touch them.
    const double kSentinel = -12345.0;
    // One row per behaviour: setUp alters a fresh fragment before the call, and check looks at the
    // gradient, the status and the printed text.
    struct Case {
        std::string name;
        int word;
        std::function<void(Fragment&)> setUp;
        std::function<void(Fragment&, const std::vector<double>& g, int status, const std::string& out)> check;
    };
    const std::vector<Case> cases = {
        {"level 0 leaves g and the gradient count alone", 0, nullptr,
         [&](Fragment& f, const std::vector<double>& g, int, const std::string&) {
             for (double v : g) EXPECT_EQ(v, kSentinel);
             EXPECT_EQ(f.pars()->nGradEvals, 0);
             EXPECT_EQ(f.pars()->nEnergyEvals, 1);
         }},
        {"no Hessian before the first map", 2, [](Fragment& f) { f.pars()->nPcgPairs = -1; },
         [&](Fragment& f, const std::vector<double>&, int, const std::string&) {
             EXPECT_EQ(f.pars()->nHessEvals, 0);
             // Level 2 falls back to energy and gradient when there is no pair map yet.
             EXPECT_EQ(f.pars()->nGradEvals, 1);
             for (double v : f.map.dense()) EXPECT_EQ(v, 0.0);
         }},
        {"reclassify without moves", 1 | kEvalReclassify, [](Fragment& f) { f.pars()->printLevel = 3; },
         [&](Fragment&, const std::vector<double>&, int status, const std::string& out) {
             EXPECT_EQ(status, 0);
             EXPECT_EQ(out.find("Sorted Non-bonded"), std::string::npos) << out;
         }},
        {"MM4 mode 130", 1, [](Fragment& f) { f.mol->options.forceField = 130; },
         [&](Fragment& f, const std::vector<double>&, int, const std::string& out) {
             // The message prints the mode in hexadecimal: 130 is 0x82. The evaluation still goes
             // on to a non-zero total.
             EXPECT_NE(out.find("Unimplmented FF_MM4_mode 82 in calcEG\n"), std::string::npos) << out;
             EXPECT_NE(f.pars()->eTotal, 0.0);
         }},
        {"unknown solvent method", 1,
         [&](Fragment& f) {
             f.pars()->engineFlags = 4;
             f.pars()->eComp[17] = 5.0;
         },
         [&](Fragment& f, const std::vector<double>&, int, const std::string& out) {
             EXPECT_NE(out.find("Unknown solvent method in calcEG\n"), std::string::npos);
             // An unrecognised method reports itself and leaves the solvation slot as it was,
             // neither cleared nor added to.
             EXPECT_EQ(f.pars()->eComp[17], 5.0);
         }},
        {"skip bends", 1 | kEvalSkipBends, [&](Fragment& f) { f.pars()->eComp[1] = f.pars()->eComp[2] = kSentinel; },
         [&](Fragment& f, const std::vector<double>&, int, const std::string&) {
             // Bends and stretch-bend share one skip bit, so both slots must keep the marker.
             EXPECT_EQ(f.pars()->eComp[1], kSentinel);
             EXPECT_EQ(f.pars()->eComp[2], kSentinel);
         }},
        {"skip torsions", 1 | kEvalSkipTorsions, [&](Fragment& f) { f.pars()->eComp[4] = kSentinel; },
         [&](Fragment& f, const std::vector<double>&, int, const std::string&) {
             EXPECT_EQ(f.pars()->eComp[4], kSentinel);
             EXPECT_NE(f.pars()->eComp[5], kSentinel);
         }},
        {"non-bonded level 0", 1 | 0x400,
         [&](Fragment& f) {
             for (int k = 4; k <= 14; ++k) f.pars()->eComp[k] = kSentinel;
         },
         [&](Fragment& f, const std::vector<double>&, int, const std::string&) {
             // The range starts at index 4, the torsion slot, so this setting passes over the
             // torsions as well as the non-bonded terms.
             for (int k = 4; k <= 14; ++k) EXPECT_EQ(f.pars()->eComp[k], kSentinel) << k;
         }},
        {"non-bonded level 2 from the word", 1 | 0x2000,
         [&](Fragment& f) {
             for (int k = 5; k <= 14; ++k) f.pars()->eComp[k] = kSentinel;
         },
         [&](Fragment& f, const std::vector<double>&, int, const std::string&) {
             EXPECT_NE(f.pars()->eComp[5], kSentinel);  // 1-4
             EXPECT_NE(f.pars()->eComp[7], kSentinel);  // touching
             EXPECT_EQ(f.pars()->eComp[9], kSentinel);  // near not asked for
             EXPECT_EQ(f.pars()->eComp[13], kSentinel);
         }},
        {"bonded split", 1 | kEvalBondedSplit, nullptr,
         [&](Fragment& f, const std::vector<double>& g, int, const std::string&) {
             // A second fragment evaluated without the bit serves as reference: the split may move
             // contributions between slots but must not change their sum.
             Fragment plain;
             std::vector<double> g0(3 * plain.n, 0.0);
             plain.eval(1, &g0);
             for (size_t i = 0; i < g.size(); ++i) EXPECT_NEAR(g[i], g0[i], 1e-12);
             const double* bonded = f.pars()->gradSlots;
             // Block 6 starts at 6 * 21 = 126 and receives the part that the unsplit run keeps in
             // block 0.
             const double* restraint = f.pars()->gradSlots + 6 * 3 * f.n;
             const double* plainBonded = plain.pars()->gradSlots;
             for (int i = 0; i < 3 * f.n; ++i) EXPECT_NEAR(bonded[i] + restraint[i], plainBonded[i], 1e-12);
             double r2 = 0;
             for (int i = 0; i < 3 * f.n; ++i) r2 += restraint[i] * restraint[i];
             // Guards against a split that moves nothing, which would pass the sum check above
             // just as well.
             EXPECT_GT(r2, 0.0);
         }},
        {"variable entry of code 9", 1,
         [&](Fragment& f) {
             // Static because crdMap keeps a pointer to it after this lambda has returned.
             static std::vector<int32_t> map;
             // Triples with the atom in the middle: atom 0 free, atom 1 with code 9, and atom 3
             // with code ~0 as a terminal atom.
             map = {0, 0, -1, 9, 1, -1, ~0, 3, 0};
             // One entry per atom: the rest are dependent (nothing moves them).
             for (int a = 0; a < f.n; ++a)
                 if (a != 0 && a != 1 && a != 3) map.insert(map.end(), {99, a, -1});
             f.pars()->crdMap = map.data();
             // Three coordinates for each of the three entries that own a place in g: entry 0 at
             // g[0], entry 1 at g[3], entry 2 at g[6].
             f.pars()->ni3 = 9;
             f.pars()->refCart = f.x.data();
         },
         [&](Fragment& f, const std::vector<double>& g, int, const std::string&) {
             const double* s = f.pars()->gradSlots;
             double g0 = 0.0, g3 = 0.0;
             for (int k = 0; k < 9; ++k) {
                 // The x component of an atom is its sum over all nine blocks; offset 9 is 3 * 3,
                 // the x of atom 3.
                 g0 += s[k * 3 * f.n + 0];
                 g3 += s[k * 3 * f.n + 9];
             }
             EXPECT_NEAR(g[0], g0, 1e-12);
             EXPECT_EQ(g[3], kSentinel);  // the frozen entry's slots stay
             EXPECT_NEAR(g[6], g3, 1e-12);  // terminal atom 3
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row, so that altered flags, counters and slots cannot leak into the
        // next case.
        Fragment f;
        if (c.setUp) c.setUp(f);
        std::vector<double> g(3 * f.n, kSentinel);
        int status = -1;
        CapturedOutput out;
        f.eval(c.word, &g, &status);
        c.check(f, g, status, out.take());
    }
}

TEST(EnergyDispatch, ReclassifyReportsMovesAndTouchChanges) {
    Fragment f;
    // Pull the lone atom onto the fragment: its pairs leave the far and mid
    // classes and some come to touch.
    std::vector<double> x = f.x;
    // Moves atom 6 after the constructor has sorted the pairs by the old coordinates, so the lists
    // are out of date.
    x[18] = 1.0;
    x[19] = 1.2;
    x[20] = 1.4;
    f.pars()->printLevel = 3;
    CapturedOutput out;
    int status = -1;
    std::vector<double> g(3 * f.n);
    // A pair moves one class per evaluation: mid to near, then near to touch.
    f.eval(1 | kEvalReclassify, &g, &status, x.data());
    std::string text = out.take();
    EXPECT_EQ(status, kEvalStatusMoved) << text;
    EXPECT_NE(text.find(" 1 atom-pairs have changed classes.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("mid  ->near :   1\n"), std::string::npos) << text;
    f.eval(1 | kEvalReclassify, &g, &status, x.data());
    text = out.take();
    EXPECT_EQ(status, kEvalStatusTouchChanged) << text;
    EXPECT_NE(text.find("near ->touch:   1\n"), std::string::npos) << text;
    // The move lists are only a passage and must be empty once the pairs have been refiled.
    for (const PairList& l : f.pars()->pairMoves) EXPECT_EQ(l.count, 0);
    EXPECT_EQ(f.pars()->nearPairs.count, 0);
}

TEST(EnergyDispatch, CoincidentBondedAtomsGiveAMessageNotNaN) {
    Fragment f;
    std::vector<double> x = f.x;
    // Puts atom 1 exactly on atom 0, so their bond has length zero and no direction. The message
    // counts atoms from 1.
    for (int m = 0; m < 3; ++m) x[3 + m] = x[m];
    CapturedOutput out;
    std::vector<double> g(3 * f.n);
    const double e = f.eval(1, &g, nullptr, x.data());
    EXPECT_TRUE(std::isfinite(e));
    for (double v : g) EXPECT_TRUE(std::isfinite(v));
    EXPECT_NE(out.take().find("Atoms 1 and 2 lie on top of each other"), std::string::npos);
}

}  // namespace

namespace {

// g against central differences of the fragment's whole energy.
void expectGradientOfEnergy(Fragment& f, const std::vector<double>& g) {
    const double h = 1e-5;
    for (int c = 0; c < 3 * f.n; ++c) {
        std::vector<double> xp = f.x, xm = f.x;
        xp[c] += h;
        xm[c] -= h;
        // Level 0 with a null gradient, under whatever flags and lists the caller has set, so g is
        // compared with the energy of that same route.
        const double d = (f.eval(0, nullptr, nullptr, xp.data()) - f.eval(0, nullptr, nullptr, xm.data())) / (2 * h);
        EXPECT_TRUE(nearlyEqual(g[c], d, 1e-6)) << c << ": " << g[c] << " vs " << d;
    }
}

// The Verlet-list route: each atom its own group, every group listing
// itself and the later ones.
TEST(EnergyDispatch, VerletListRouteFollowsItsEnergy) {
    Fragment f;
    MmMolecule* mol = f.mol.get();
    std::vector<int32_t> first(f.n), last(f.n), start, list;
    std::vector<double> centres(3 * f.n + 3, 0.0);
    for (int g = 0; g < f.n; ++g) {
        // Groups of one atom. start[g] to start[g + 1] is the range of group g in list: 0, 7, 13
        // and so on up to 28, with one closing entry.
        first[g] = last[g] = g;
        start.push_back(static_cast<int32_t>(list.size()));
        for (int h = g; h < f.n; ++h) list.push_back(h);
    }
    start.push_back(static_cast<int32_t>(list.size()));
    mol->groups.count = f.n;
    mol->groups.first = first.data();
    mol->groups.last = last.data();
    mol->groups.centres = centres.data();
    mol->explicitNb.verletStart = start.data();
    mol->explicitNb.verletList = list.data();
    f.pars()->engineFlags = kEngVerletNb;
    // Finite cut-offs in place of 1e33, so the gradient check also covers a route with limited
    // range.
    f.pars()->nbRanges[4] = 3.0;
    f.pars()->nbRanges[5] = 5.0;

    std::vector<double> g(3 * f.n, 0.0);
    double E[30];
    int word = 1, status = -1;
    const int nvar = 3 * f.n;
    calceg_(&nvar, f.x.data(), E, g.data(), nullptr, nullptr, nullptr, &word, &status, f.pars());
    EXPECT_NE(E[6], 0.0);
    EXPECT_NE(E[7], 0.0);
    const double torsions = E[5];
    // Repeats the call on the same parameters; anything not reset between evaluations would show
    // up in E[5].
    calceg_(&nvar, f.x.data(), E, g.data(), nullptr, nullptr, nullptr, &word, &status, f.pars());
    EXPECT_EQ(E[5], torsions);  // the 1-4 share does not pile up
    expectGradientOfEnergy(f, g);
    // The vectors were declared after f and are destroyed before it, so the molecule must give up
    // its pointers to them here.
    mol->groups = MmChargeGroups{};
    mol->explicitNb.verletStart = mol->explicitNb.verletList = nullptr;
}

// Without charge groups the set-up lists atoms: the dispatcher evaluates
// that list with the atom-pair term, not with the group term (which would
// read atom rows as groups) and not as nothing.
TEST(EnergyDispatch, AtomVerletListTakesTheAtomPairTerm) {
    Fragment f;
    MmMolecule* mol = f.mol.get();
    std::vector<int32_t> start, list;
    for (int k = 0; k < f.n; ++k) {
        start.push_back(static_cast<int32_t>(list.size()));
        // Unlike the group list above, an atom does not list itself: 21 entries, and the last atom
        // has an empty range.
        for (int l = k + 1; l < f.n; ++l) list.push_back(l);
    }
    start.push_back(static_cast<int32_t>(list.size()));
    // A group count of zero is what sends the evaluation to the atom-pair term.
    ASSERT_EQ(mol->groups.count, 0);
    mol->explicitNb.verletStart = start.data();
    mol->explicitNb.verletList = list.data();
    f.pars()->engineFlags = kEngVerletNb;

    std::vector<double> g(3 * f.n, 0.0);
    double E[30];
    int word = 1, status = -1;
    const int nvar = 3 * f.n;
    calceg_(&nvar, f.x.data(), E, g.data(), nullptr, nullptr, nullptr, &word, &status, f.pars());
    double eq = 0.0, ev = 0.0;
    std::vector<double> direct(3 * f.n, 0.0);
    // The same list, charges and tables given straight to the term; E[6] and E[7] must then hold
    // its electrostatic and van der Waals energies and nothing else.
    EGnb4A(f.x.data(), nullptr, 1.0, f.charges.data(), f.types.data(), f.vdwR0.data(), f.vdwEps.data(), 1,
           start.data(), list.data(), &eq, &ev, direct.data(), nullptr, nullptr, nullptr, f.pars());
    EXPECT_NE(eq, 0.0);
    EXPECT_NE(ev, 0.0);
    EXPECT_DOUBLE_EQ(E[6], eq);
    EXPECT_DOUBLE_EQ(E[7], ev);
    expectGradientOfEnergy(f, g);
    // The Sybyl form exists only over groups: a note at the first
    // evaluation, and no non-bonded energy rather than another field's.
    mol->options.forceField = kFFSybyl;
    // The note is tied to the first evaluation and the calls above have raised the counter, so it
    // is set back to zero.
    f.pars()->nEnergyEvals = 0;
    CapturedOutput out;
    calceg_(&nvar, f.x.data(), E, g.data(), nullptr, nullptr, nullptr, &word, &status, f.pars());
    EXPECT_NE(out.take().find("The Sybyl explicit-list term needs charge groups"), std::string::npos);
    EXPECT_EQ(E[6], 0.0);
    EXPECT_EQ(E[7], 0.0);
    calceg_(&nvar, f.x.data(), E, g.data(), nullptr, nullptr, nullptr, &word, &status, f.pars());
    // The counter is past zero now, so the second call must stay silent.
    EXPECT_EQ(out.take(), "");
    mol->explicitNb.verletStart = mol->explicitNb.verletList = nullptr;
}

}  // namespace

// The solvation terms take their radii and tensions from the force field's
// set-up (the SASA_FG or SASA_CT section of params.MMFF94): spread far
// apart, every atom of ethanol keeps its whole sphere, so the term is the
// sum of tension times sphere area with the file's values; at the real
// geometry the gradient through calceg_ follows the energy (the exact-area
// variant keeps the Hasel-form derivative, so it is left out there).
TEST(EnergyDispatch, SolvationTermsTakeTheForceFieldsParameters) {
    const std::vector<int32_t> elements = {6, 6, 8, 1, 1, 1, 1, 1, 1};
    const std::vector<double> x = {0.0,   0.0,  0.0,  1.52,  0.0,  0.0,   2.0,   1.35, 0.0,
                                   -0.39, 1.03, 0.0,  -0.39, -0.51, 0.89, -0.39, -0.51, -0.89,
                                   1.89,  -0.51, 0.89, 1.89, -0.51, -0.89, 2.96,  1.3,  0.0};
    // Two atoms numbered from 1 and the bond order.
    const std::vector<mmffjob::Bond> bonds = {{1, 2, 1}, {2, 3, 1}, {1, 4, 1}, {1, 5, 1},
                                              {1, 6, 1}, {2, 7, 1}, {2, 8, 1}, {3, 9, 1}};
    const struct {
        const char* name;
        uint32_t method;
        double probe, sigmaC, sigmaO;  // kcal/mol/A^2
        // Whether the gradient is compared with differences at the real geometry.
        bool gradient;
    } cases[] = {
        {"SASA_FG", 1u, 1.4, 6.694 * 0.002390057361376673, -2.510 * 0.002390057361376673, true},
        {"SASA_CT, Hasel areas", 3u, 0.0, 10.0 * 0.001, -50.0 * 0.001, true},
        {"SASA_CT, exact areas", 2u, 0.0, 10.0 * 0.001, -50.0 * 0.001, false},
    };
    resetForceFieldStatics();
    // Has to precede the first Job, which looks for the parameter files below this directory.
    setenv("ORVA_EXEC", (std::string(OV_SOURCE_DIR) + "/resources").c_str(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mmffjob::Job job(elements, x, bonds, c.method);
        ASSERT_EQ(job.status, 0);
        const double pi = 3.14159265358979323846;
        // Two carbons of radius 1.70 and one oxygen of 1.52, each enlarged by the probe; the
        // hydrogens add nothing. For SASA_FG that is 3.86 - 0.64, about 3.22 kcal/mol.
        const double want = 2 * c.sigmaC * 4 * pi * std::pow(1.70 + c.probe, 2) +
                            c.sigmaO * 4 * pi * std::pow(1.52 + c.probe, 2);
        std::vector<double> apart = x;
        // Tenfold spacing puts even the O-H pair 9.6 A apart, more than twice the largest enlarged
        // radius of 3.1 A, so no sphere covers part of another.
        for (double& v : apart) v *= 10.0;
        job.evaluate(nullptr, apart.data());
        EXPECT_NEAR(job.pars()->eComp[17], want, 1e-9 * std::fabs(want));

        std::vector<double> g;
        job.evaluate(&g);
        EXPECT_NE(job.pars()->eComp[17], 0.0);
        if (!c.gradient) continue;
        std::vector<double> xs = x;
        for (size_t k = 0; k < xs.size(); ++k) {
            const double h = 1e-5, keep = xs[k];
            // Both displacements start from the saved value and it is put back afterwards, so
            // rounding errors do not build up over the coordinates.
            xs[k] = keep + h;
            const double ep = job.evaluate(nullptr, xs.data()).total;
            xs[k] = keep - h;
            const double em = job.evaluate(nullptr, xs.data()).total;
            xs[k] = keep;
            EXPECT_TRUE(nearlyEqual(g[k], (ep - em) / (2 * h), 1e-6)) << k << ": " << g[k];
        }
    }
    // Leaves no loaded parameters behind for tests that run later in the same process.
    freeFmercks();
    resetForceFieldStatics();
}

TEST(EnergyDispatch, NumericalHessianAgreesWithEveryAnalyticBlock) {
    // The minimizer's numerical Hessian over the real terms of the
    // fragment, checked block by block against the analytic blocks.
    Fragment f;
    std::vector<double> g(3 * f.n, 0.0);
    f.map.clear();
    // The level 2 call fills the map with the analytic blocks the numerical ones are compared
    // with, and gives the energy and gradient at the undisplaced point.
    f.pars()->eTotal = f.eval(2, &g);
    f.pars()->refCart = f.x.data();
    std::vector<double> H(9 * f.n * f.n, 0.0);
    CapturedOutput out;
    // The comparison reports through printed warnings, so the output must be switched on for their
    // absence to mean agreement.
    f.pars()->printLevel = 1;
    EXPECT_EQ(calcNumHessian(nullptr, f.pars(), 1, 1, 0, g.data(), H.data()), 0);
    const std::string text = out.take();
    EXPECT_EQ(text.find("HESSIAN WARNING"), std::string::npos) << text;
    EXPECT_EQ(text.find("GRADIENT WARNING"), std::string::npos) << text;
    // Shows that the blocks were really compared; without this a run that checked nothing would
    // also print no warning.
    EXPECT_NE(text.find("(28 blocks)"), std::string::npos) << text;  // 7 own + 21 pairs
    f.pars()->refCart = nullptr;
}
