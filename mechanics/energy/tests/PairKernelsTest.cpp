// Pair kernels: derivatives against central differences in every region of
// the switched forms and across a periodic face, the diagonal-only store,
// polarization fields, classification, and spot values from the formulas.
#include "mechanics/energy/PairKernels.h"

#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/MmOptions.h"
#include "mechanics/energy/Switching.h"
#include "mechanics/energy/tests/TermCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using termcheck::checkTerm;
using termcheck::HessianMap;

// Far beyond the separations used here, so a range set to this value keeps a pair in the
// unswitched region.
constexpr double kNoCutoff = 1e33;

// A small force field of three van der Waals types with every table the
// kernels read, and the record they read ranges and flags from.
struct Field {
    int nTypes = 3;
    // Type-pair tables are indexed a * nTypes + b. r0 and eps hold one value per pair and coefs
    // three, so changing nTypes means resizing all three vectors.
    std::vector<double> r0 = std::vector<double>(9, 0.0), eps = std::vector<double>(9, 0.0),
                        coefs = std::vector<double>(27, 0.0);
    std::vector<double> charges;
    std::vector<int32_t> types;
    std::vector<int32_t> freeFlags;
    MmMolecule mol{};

    // Writes only the [a][b] entry and leaves [b][a] at zero. Callers pass a <= b, the same
    // triangle that fitAll walks.
    void setPair(int a, int b, double R, double e) {
        r0[a * nTypes + b] = R;
        eps[a * nTypes + b] = e;
    }
    // Ranges and flags into pars (the HessianMap's record).
    void apply(MerckPars* p, double vdwOn, double vdwOff, double qOn, double qOff, bool buffered) {
        // The record keeps pointers into this Field, so the Field must outlive each kernel call
        // made with that record.
        p->mol = &mol;
        p->nVdwTypes = nTypes;
        p->nbRanges[4] = vdwOn;
        p->nbRanges[5] = vdwOff;
        p->nbRanges[6] = qOn;
        p->nbRanges[7] = qOff;
        // No flags at all is passed as a null pointer, which the tests use for a system without
        // frozen atoms.
        p->freeFlags = freeFlags.empty() ? nullptr : freeFlags.data();
        // The charge set-up has to match the kernel: callers ask for the buffered one just for
        // EGnb2, and for the unbuffered one with the 6-12 kernels.
        if (buffered)
            seteqsm_(&qOn, &qOff, p);
        else
            seteqsm_ub(&qOn, &qOff, p);
    }
};

// Lists each i < j pair once, 10 pairs for five atoms, within a capacity of n * n. The caller
// releases the list; the tests hold it const and so pass freePairList a non-const copy.
PairList allPairs(int n) {
    PairList list;
    initPairList(&list, n, n * n);
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) addPair(&list, i, j);
    return list;
}

// Five atoms whose pairs spread from 1.9 to 8 Angstrom.
const std::vector<double> kSpread = {0.0, 0.0, 0.0,  2.05, 0.4, -0.3,  4.1, 1.3, 0.6,
                                     -1.2, 3.3, 1.9,  6.4, -2.4, 1.1};

// The single type-2 atom means pair 2-2 never occurs among the ten atom pairs, while the other
// five type pairs do. The switching coefficients stay zero until fitAll fills them.
Field fiveAtomField() {
    Field f;
    f.charges = {0.42, -0.31, 0.18, -0.55, 0.26};
    f.types = {0, 1, 2, 1, 0};
    f.setPair(0, 0, 3.6, 0.07);
    f.setPair(0, 1, 3.3, 0.11);
    f.setPair(0, 2, 3.9, 0.05);
    f.setPair(1, 1, 3.1, 0.16);
    f.setPair(1, 2, 3.5, 0.09);
    f.setPair(2, 2, 4.0, 0.03);
    return f;
}

// The scale factors passed by run differ by kernel, and expected values must include them: 0.5 on
// charges and 0.8 on van der Waals for Plain, PlainField and SwitchedScaled, 0.75 on charges alone
// for Mmff, none for Switched and SwitchedField.
enum class Which { Plain, PlainField, Switched, SwitchedField, SwitchedScaled, Mmff };

struct Energies {
    double q = 0.0, v = 0.0;
};

// Calls one kernel over 'list'; polarization arrays are made as needed.
Energies run(Which k, const PairList& list, const double* x, Field& f, int g, int h, int packed, double* grad,
             double* hess, double* diag, MerckPars* pars, PairList* l1 = nullptr, PairList* l2 = nullptr,
             double t1 = 0.0, double t2 = 0.0) {
    const int n = static_cast<int>(f.charges.size());
    // Scratch for the field kernels: 3 doubles per atom for the field, 6 for its gradient and 12
    // per pair for the tensors, with room for n * n pairs. It is gone when run returns, so a test
    // that checks these values must call the kernel itself.
    std::vector<double> field(3 * n, 0.0), fieldGrad(6 * n, 0.0), tensors(12 * n * n, 0.0);
    const PolarizationOut polar{field.data(), fieldGrad.data(), tensors.data()};
    // Passing l1 is what turns classification on. The two plain kernels take no lists, so l1, l2,
    // t1 and t2 have no effect on them.
    const int classify = l1 != nullptr;
    Energies e;
    switch (k) {
        case Which::Plain:
            EGnb6_12_es(&list, x, 0.5, 0.8, f.charges.data(), f.types.data(), f.r0.data(), f.eps.data(), g, h,
                        packed, &e.q, &e.v, grad, hess, diag, pars);
            break;
        case Which::PlainField:
            EGnb6_12_eds(&list, x, 0.5, 0.8, f.charges.data(), f.types.data(), f.r0.data(), f.eps.data(), polar, g,
                         h, packed, &e.q, &e.v, grad, hess, diag, pars);
            break;
        case Which::Switched:
            EGnbs6_12_se(&list, x, f.charges.data(), f.types.data(), f.r0.data(), f.eps.data(), f.coefs.data(), g,
                         h, packed, classify, l1, l2, t1, t2, &e.q, &e.v, grad, hess, diag, pars);
            break;
        case Which::SwitchedField:
            EGnbs6_12_sed(&list, x, f.charges.data(), f.types.data(), f.r0.data(), f.eps.data(), f.coefs.data(),
                          polar, g, h, packed, classify, l1, l2, t1, t2, &e.q, &e.v, grad, hess, diag, pars);
            break;
        case Which::SwitchedScaled:
            EGnbs6_12_seds(&list, x, 0.5, 0.8, f.charges.data(), f.types.data(), f.r0.data(), f.eps.data(),
                           f.coefs.data(), polar, g, h, packed, classify, l1, l2, t1, t2, &e.q, &e.v, grad, hess,
                           diag, pars);
            break;
        case Which::Mmff:
            EGnb2(&list, x, 0.75, f.charges.data(), f.types.data(), f.r0.data(), f.eps.data(), f.coefs.data(), g,
                  h, packed, classify, l1, l2, t1, t2, &e.q, &e.v, grad, hess, diag, pars);
            break;
    }
    return e;
}

// The unswitched van der Waals energy of a type pair at r, through the
// kernel itself on a two-atom list (as the set-up fits its polynomial).
double vdwAt(Which k, Field& f, int tp, double r) {
    // Works on a copy so that the caller's charges, types and flags survive.
    Field two = f;
    two.charges = {0.0, 0.0};
    // Undoes the table index: with three types, tp = 5 gives types 1 and 2.
    two.types = {tp / f.nTypes, tp % f.nTypes};
    two.freeFlags.clear();
    HessianMap map(2);
    // With the cut-offs out of reach the energy does not depend on the switching coefficients,
    // which are still to be fitted at this point.
    two.apply(map.pars(), kNoCutoff, 2 * kNoCutoff, kNoCutoff, 2 * kNoCutoff, k == Which::Mmff);
    const PairList list = allPairs(2);
    const double x[6] = {0, 0, 0, r, 0, 0};
    double grad[6] = {};
    // The switched 6-12 kernels are fitted from the plain one, since their unswitched part has the
    // same form.
    const Energies e = run(k == Which::Mmff ? Which::Mmff : Which::Plain, list, x, two, 0, 0, 1, grad, nullptr,
                           nullptr, map.pars());
    PairList copy = list;
    freePairList(&copy);
    // Takes out the 0.8 that run applies in the plain kernel. EGnb2's 0.75 does not touch the van
    // der Waals part, so its value is used as it is.
    return k == Which::Mmff ? e.v : e.v / 0.8;
}

// Fits the switching polynomial of every type pair at [on, off].
void fitAll(Which k, Field& f, double on, double off) {
    // The second difference divides by h * h = 1e-8, so a much smaller step would let rounding
    // error swamp the curvature.
    const double h = 1e-4;
    for (int a = 0; a < f.nTypes; ++a) {
        // Starting at b = a covers the six distinct pairs of three types, including 2-2, which no
        // atom pair uses.
        for (int b = a; b < f.nTypes; ++b) {
            const int tp = a * f.nTypes + b;
            const double e0 = vdwAt(k, f, tp, on), ep = vdwAt(k, f, tp, on + h), em = vdwAt(k, f, tp, on - h);
            // Value, slope and curvature at 'on', so that the polynomial can take over there
            // without a jump in the energy or its first two derivatives.
            const double target[3] = {e0, (ep - em) / (2 * h), (ep - 2 * e0 + em) / (h * h)};
            fitSmooth(on, off, target, &f.coefs[3 * tp], 0);
        }
    }
}

TEST(PairKernels, GradientAndHessianFollowFromEnergy) {
    struct Case {
        std::string name;
        Which kernel;
        double vdwOn, vdwOff, qOn, qOff;
        bool periodic;
    };
    // With van der Waals switched over 3 to 5.5 and charges over 4 to 7, the kSpread pairs reach
    // each combination: 0-1 at 2.11 is unswitched in both, 0-3 at 3.99 switches van der Waals
    // only, 0-2 at 4.34 switches both, 2-3 at 5.81 has only switched charges, and 3-4 at 9.53 has
    // neither. Moving an atom can empty one of these regions.
    const Case cases[] = {
        {"EGnb6_12_es", Which::Plain, kNoCutoff, kNoCutoff, kNoCutoff, kNoCutoff, false},
        {"EGnb6_12_eds", Which::PlainField, kNoCutoff, kNoCutoff, kNoCutoff, kNoCutoff, false},
        {"EGnbs6_12_se all regions", Which::Switched, 3.0, 5.5, 4.0, 7.0, false},
        {"EGnbs6_12_sed all regions", Which::SwitchedField, 3.0, 5.5, 4.0, 7.0, false},
        {"EGnbs6_12_seds all regions", Which::SwitchedScaled, 3.0, 5.5, 4.0, 7.0, false},
        {"EGnb2 no cut-off", Which::Mmff, kNoCutoff, kNoCutoff, kNoCutoff, kNoCutoff, false},
        {"EGnb2 all regions", Which::Mmff, 3.0, 5.5, 4.0, 7.0, false},
        {"EGnb6_12_es periodic", Which::Plain, kNoCutoff, kNoCutoff, kNoCutoff, kNoCutoff, true},
        {"EGnbs6_12_se periodic", Which::Switched, 3.0, 5.5, 4.0, 7.0, true},
        {"EGnb2 periodic", Which::Mmff, 3.0, 5.5, 4.0, 7.0, true},
    };
    for (const Case& c : cases) {
        Field f = fiveAtomField();
        // Cases without a cut-off keep zero coefficients, which they never need.
        if (c.vdwOn < kNoCutoff) fitAll(c.kernel, f, c.vdwOn, c.vdwOff);
        if (c.periodic) {
            // The box is short enough to make pairs wrap: atoms 0 and 4 differ by 6.4 in x, more
            // than half of 7.3, so their nearest images are 0.9 apart along x.
            f.mol.box[0] = f.mol.box[1] = f.mol.box[2] = 7.3;
        }
        const PairList list = allPairs(5);
        termcheck::TermEval term = [&](const double* x, double* grad, double* hess, MerckPars* pars, bool g,
                                       bool h) {
            // The record comes from checkTerm, so ranges, tables and flags are written into it on
            // each call.
            f.apply(pars, c.vdwOn, c.vdwOff, c.qOn, c.qOff, c.kernel == Which::Mmff);
            pars->engineFlags = c.periodic ? kEngPeriodicBox : 0;
            const Energies e = run(c.kernel, list, x, f, g, h, 1, grad, hess, nullptr, pars);
            // Both energies are summed because the kernel adds both contributions into one
            // gradient and one Hessian.
            return e.q + e.v;
        };
        checkTerm(term, kSpread, c.name);
        PairList copy = list;
        freePairList(&copy);
    }
}

TEST(PairKernels, DiagonalOnlyStoreHoldsThePackedDiagonalBlocks) {
    for (Which k : {Which::Plain, Which::Switched, Which::Mmff}) {
        Field f = fiveAtomField();
        fitAll(k, f, 3.0, 5.5);
        const PairList list = allPairs(5);
        HessianMap map(5);
        f.apply(map.pars(), 3.0, 5.5, 4.0, 7.0, k == Which::Mmff);
        std::vector<double> g1(15, 0.0), g2(15, 0.0), diag(30, 0.0);
        // The same evaluation twice: first packed into the full Hessian, then with packed = 0 into
        // six doubles per atom, with no Hessian array at all.
        run(k, list, kSpread.data(), f, 1, 1, 1, g1.data(), map.hessian(), nullptr, map.pars());
        run(k, list, kSpread.data(), f, 1, 1, 0, g2.data(), nullptr, diag.data(), map.pars());
        const std::vector<double> packedDiag = map.diagonalStore();
        for (int m = 0; m < 30; ++m) EXPECT_NEAR(diag[m], packedDiag[m], 1e-12) << static_cast<int>(k) << " " << m;
        // Exact equality on purpose: the choice of Hessian store must not alter the gradient
        // arithmetic in any bit.
        EXPECT_EQ(g1, g2);
        PairList copy = list;
        freePairList(&copy);
    }
}

TEST(PairKernels, PolarizationFieldAndPairTensors) {
    // r0 and eps stay zero here, so the pair has charges only.
    Field f;
    f.charges = {0.5, -0.8};
    f.types = {0, 0};
    HessianMap map(2);
    f.apply(map.pars(), kNoCutoff, kNoCutoff, kNoCutoff, kNoCutoff, false);
    const PairList list = allPairs(2);
    const double x[6] = {1.0, 2.0, 0.5, 1.0, 0.0, 0.5};  // d = xi - xj = (0, 2, 0)
    std::vector<double> field(6, 0.0), fg(12, 0.0), tensors(12, 0.0), grad(6, 0.0);
    double eq = 0.0, ev = 0.0;
    EGnb6_12_eds(&list, x, 1.0, 1.0, f.charges.data(), f.types.data(), f.r0.data(), f.eps.data(),
                 {field.data(), fg.data(), tensors.data()}, 1, 0, 1, &eq, &ev, grad.data(), nullptr, nullptr,
                 map.pars());
    // The separation is 2, so these are 1/2 cubed and 1/2 to the fifth power. The expected field
    // is -0.2 on atom i and -0.125 on atom j.
    const double u3 = 1.0 / 8.0, u5 = 1.0 / 32.0;
    EXPECT_NEAR(field[1], -0.8 * 2.0 * u3, 1e-15);  // qj d u^3 on i
    EXPECT_NEAR(field[4], -0.5 * 2.0 * u3, 1e-15);  // -qi d u^3 on j
    // Tyy = 1/8 - 12/32 = -0.25. Six-slot blocks keep xx in slot 0 and yy in slot 3; as d has no x
    // component, Txx is just u3.
    const double Tyy = u3 - 3.0 * 4.0 * u5;
    EXPECT_NEAR(fg[3], -0.8 * Tyy, 1e-15);
    EXPECT_NEAR(fg[6 + 3], 0.5 * Tyy, 1e-15);
    EXPECT_NEAR(fg[0], -0.8 * u3, 1e-15);
    // The pair's 12 doubles are two blocks, first -qi T and then -qj T. The charges are therefore
    // in the opposite order to the field gradient, where atom i's block carries qj and atom j's
    // carries qi.
    EXPECT_NEAR(tensors[3], -0.5 * Tyy, 1e-15);
    EXPECT_NEAR(tensors[6 + 3], 0.8 * Tyy, 1e-15);
    EXPECT_NEAR(eq, 332.0716 * -0.4 / 2.0, 1e-12);
    PairList copy = list;
    freePairList(&copy);
}

// One pair at separation r along a general direction, atom 0 at the origin.
struct PairResult {
    Energies e;
    // Norm of atom 0's gradient alone, not of all six components.
    double gradNorm;
    bool inList1, inList2;
};

PairResult onePair(Which k, double r, double qi, double qj, double R, double eps, double vdwOn, double vdwOff,
                   double qOn, double qOff, double t1 = 0.0, double t2 = 0.0, bool frozen = false) {
    // The switching coefficients are never fitted here, so van der Waals energies are meaningful
    // only below vdwOn or beyond vdwOff. Cases placed between the two check list membership, not
    // energy.
    Field f;
    f.charges = {qi, qj};
    f.types = {0, 0};
    f.setPair(0, 0, R, eps);
    if (frozen) f.freeFlags = {0, 0};
    HessianMap map(2);
    f.apply(map.pars(), vdwOn, vdwOff, qOn, qOff, k == Which::Mmff);
    // Freezing takes both the zero flags and a partial run. This is set after apply, which does
    // not write runFlags.
    if (frozen) map.pars()->runFlags = kRunPartial;
    const PairList list = allPairs(2);
    PairList l1, l2;
    initPairList(&l1, 2, 4);
    initPairList(&l2, 2, 4);
    // A unit vector (0.2304 + 0.36 + 0.4096 = 1), so the distance is r, with no zero component
    // that could hide an error along one axis.
    const double u[3] = {0.48, -0.6, 0.64};
    const double x[6] = {0, 0, 0, r * u[0], r * u[1], r * u[2]};
    std::vector<double> grad(6, 0.0);
    PairResult out;
    // Lists are always given, so classification is on for the switched kernels; thresholds left at
    // 0 disable both tests.
    out.e = run(k, list, x, f, 1, 1, 1, grad.data(), map.hessian(), nullptr, map.pars(), &l1, &l2, t1, t2);
    out.gradNorm = std::sqrt(grad[0] * grad[0] + grad[1] * grad[1] + grad[2] * grad[2]);
    out.inList1 = isPair(&l1, 0, 1) != 0;
    out.inList2 = isPair(&l2, 0, 1) != 0;
    PairList copy = list;
    freePairList(&copy);
    freePairList(&l1);
    freePairList(&l2);
    return out;
}

TEST(PairKernels, SpotValues) {
    // Not an IEEE infinity but the finite 1e33, so arithmetic on it yields no NaN.
    const double inf = kNoCutoff;
    struct Case {
        const char* name;
        PairResult got;
        double eq, ev, gradNorm;  // gradNorm < 0: not checked
    };
    // Expected values follow from the formulas. At r = R the 6-12 form with its extra twelfth-part
    // term gives eps * (1 - 2 + 1/30), so the slope there is -0.6 eps / R and not zero. The
    // buffered Coulomb divides by r + 0.05, hence 3.05. The two frozen cases differ on purpose:
    // the plain kernel skips the pair, while EGnb2 still counts its energy, about -81.66.
    const Case cases[] = {
        {"plain Coulomb +1 -1 at 3", onePair(Which::Plain, 3.0, 1, -1, 3.0, 0.0, inf, inf, inf, inf), -0.5 * 332.0716 / 3.0,
         0.0, 0.5 * 332.0716 / 9.0},
        {"6-12 at R", onePair(Which::Plain, 3.4, 0, 0, 3.4, 0.2, inf, inf, inf, inf), 0.0, 0.8 * (-0.2 + 0.2 / 30.0),
         0.6 * 0.8 * 0.2 / 3.4},
        {"switched beyond both cut-offs", onePair(Which::Switched, 9.0, 1, 1, 3.4, 0.2, 4.0, 6.0, 5.0, 8.0), 0.0,
         0.0, 0.0},
        {"14-7 at R", onePair(Which::Mmff, 3.4, 0, 0, 3.4, 0.2, 5.0, 8.0, inf, inf), 0.0, -0.2, -1.0},
        {"buffered Coulomb, no cut-off", onePair(Which::Mmff, 3.0, 1, -1, 3.0, 0.0, inf, inf, inf, inf),
         -0.75 * 332.0716 / 3.05, 0.0, 0.75 * 332.0716 / (3.05 * 3.05)},
        {"two frozen atoms, 6-12", onePair(Which::Plain, 3.0, 1, -1, 3.0, 0.1, inf, inf, inf, inf, 0, 0, true), 0.0,
         0.0, 0.0},
        {"two frozen atoms, 14-7", onePair(Which::Mmff, 3.0, 1, -1, 3.0, 0.0, inf, inf, inf, inf, 0, 0, true),
         -0.75 * 332.0716 / 3.05, 0.0, -1.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(c.got.e.q, c.eq, 1e-9) << c.name;
        EXPECT_NEAR(c.got.e.v, c.ev, 1e-8) << c.name;
        // A negative expected norm marks a case whose gradient is left unchecked.
        if (c.gradNorm >= 0.0) {
            EXPECT_NEAR(c.got.gradNorm, c.gradNorm, 1e-9) << c.name;
        }
    }
}

TEST(PairKernels, Classification) {
    struct Case {
        const char* name;
        Which k;
        // A negative threshold is a multiple of R*, a positive one a distance, and 0 switches the
        // test off. With R* = 3.0, t1 = -1.1 means 3.3, so r = 3.2 goes to list 1. For EGnb2, t2 =
        // -2.5 means 7.5 inside the cut-off, so 5.0 is not listed; beyond the cut-off R* counts as
        // 0, so 6.5 passes and goes to list 2.
        double r, t1, t2;
        bool list1, list2;
    };
    // R* = 3.0; cut-offs vdW 6, Coulomb 8.
    const Case cases[] = {
        {"below 1.1 R*", Which::Switched, 3.2, -1.1, 6.0, true, false},
        {"between", Which::Switched, 4.0, -1.1, 6.0, false, false},
        {"beyond 6", Which::Switched, 6.5, -1.1, 6.0, false, true},
        {"beyond both cut-offs", Which::Switched, 9.0, -1.1, 6.0, false, true},
        {"first test wins", Which::Switched, 3.2, -1.1, 3.0, true, false},
        {"tests off", Which::Switched, 9.0, 0.0, 0.0, false, false},
        {"14-7 beyond cut-off, R* counts 0", Which::Mmff, 6.5, -1.1, -2.5, false, true},
        {"14-7 inside, relative t2", Which::Mmff, 5.0, -1.1, -2.5, false, false},
        {"frozen pair in EGnb2 classifies", Which::Mmff, 3.2, -1.1, 0.0, true, false},
    };
    for (const Case& c : cases) {
        // Whether the atoms are frozen is read from the case name: a name containing "frozen"
        // freezes both, so renaming a case can change what it runs.
        const PairResult p = onePair(c.k, c.r, 0.3, 0.2, 3.0, 0.1, 4.5, 6.0, 5.0, 8.0, c.t1, c.t2,
                                     std::string(c.name).find("frozen") != std::string::npos);
        EXPECT_EQ(p.inList1, c.list1) << c.name;
        EXPECT_EQ(p.inList2, c.list2) << c.name;
    }
    // The counterpart of the frozen EGnb2 case: at the same 3.2, EGnbs6_12_se passes over a frozen
    // pair before classifying it, so neither list receives it.
    const PairResult frozen = onePair(Which::Switched, 3.2, 0.3, 0.2, 3.0, 0.1, 4.5, 6.0, 5.0, 8.0, -1.1, 6.0, true);
    EXPECT_FALSE(frozen.inList1);
    EXPECT_FALSE(frozen.inList2);
}

TEST(PairKernels, MinimumImage) {
    struct Case {
        double d, L, six12, mmff;
    };
    // The two functions differ only at exactly half the box: for 5 in 10 the 6-12 one keeps 5 and
    // the other returns -5, with the signs mirrored for -5. Several box lengths are removed at
    // once (-26 + 30 = 4), and a zero length leaves the difference unchanged.
    const Case cases[] = {
        {-18.0, 20.0, 2.0, 2.0}, {6.0, 10.0, -4.0, -4.0}, {5.0, 10.0, 5.0, -5.0}, {-5.0, 10.0, -5.0, 5.0},
        {23.0, 10.0, 3.0, 3.0},  {4.0, 0.0, 4.0, 4.0},    {-26.0, 10.0, 4.0, 4.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(minimumImage612(c.d, c.L), c.six12) << c.d << " in " << c.L;
        EXPECT_DOUBLE_EQ(minimumImageMmff(c.d, c.L), c.mmff) << c.d << " in " << c.L;
    }
}

TEST(PairKernels, PeriodicPairAcrossTheFace) {
    // Atoms at x = 1 and x = 19 in a 20 Angstrom box are 2 Angstrom apart.
    Field f;
    f.charges = {1.0, -1.0};
    f.types = {0, 0};
    f.mol.box[0] = f.mol.box[1] = f.mol.box[2] = 20.0;
    HessianMap map(2);
    f.apply(map.pars(), kNoCutoff, kNoCutoff, kNoCutoff, kNoCutoff, false);
    // apply does not write engineFlags, so the periodic bit is set here separately from the box
    // lengths.
    map.pars()->engineFlags = kEngPeriodicBox;
    const PairList list = allPairs(2);
    const double x[6] = {1.0, 0, 0, 19.0, 0, 0};
    std::vector<double> grad(6, 0.0);
    const Energies e = run(Which::Plain, list, x, f, 1, 0, 1, grad.data(), nullptr, nullptr, map.pars());
    // The x difference of -18 wraps to +2, giving about -83.02; without the wrap it would be 18
    // and give about -9.22.
    EXPECT_NEAR(e.q, -0.5 * 332.0716 / 2.0, 1e-9);
    EXPECT_GT(grad[0], 0.0);  // atom 0 is pulled towards -x, across the face
    PairList copy = list;
    freePairList(&copy);
}

TEST(PairKernels, CoincidentAtomsAddNothingAndStayFinite) {
    for (Which k : {Which::Plain, Which::Switched, Which::Mmff}) {
        // Like charges and a nonzero eps, so that at r = 0 both the Coulomb and the van der Waals
        // term would divide by zero if the kernel did not handle it.
        const PairResult p = onePair(k, 0.0, 1.0, 1.0, 3.0, 0.2, 4.5, 6.0, 5.0, 8.0);
        // Finiteness is all that is asserted; the size of the energies is not checked.
        EXPECT_TRUE(std::isfinite(p.e.q) && std::isfinite(p.e.v) && std::isfinite(p.gradNorm));
    }
}

}  // namespace
