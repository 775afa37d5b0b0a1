// MMFF94 bond stretch, partial charges and van der Waals tables (fmerckb2).
#include "mechanics/forcefield/ForceFieldAlloc.h"
#include "mechanics/forcefield/GenericField.h"
#include "mechanics/forcefield/MmffParamFile.h"
#include "mechanics/forcefield/MmffSetup.h"
#include "mechanics/forcefield/MmffSetupInternal.h"
#include "mechanics/forcefield/MmffTermTables.h"

#include "kx/KXOutput.h"
#include "mechanics/driver/BondTable.h"
#include "mechanics/forcefield/BondTableRows.h"
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/energy/PairKernels.h"
#include "mechanics/energy/PairList.h"
#include "mechanics/energy/Switching.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Fills the bond-stretch, partial-charge, van der Waals and, with a solvent model on, solvation
// arrays of a MerckPars. fmerckb2 drives it: it loads the shared rule tables if needed, lists each
// atom's neighbours, then walks the bonds from lower to higher atom. A bond takes its constants
// from a rule, or from empiricalStretch when no rule fits. The charge step looks up those finished
// rows through bondRow, so the bonds must be built first. Pair radii and well depths are then
// worked out per distinct atom type, not per atom.
constexpr double kRadii[110] = {
    0,     0.334, 0.849, 1.336, 1.074, 0.81,  0.773, 0.733, 0.724,   0.7422, 0.92,  1.539, 1.421, 1.244,
    1.154, 1.09501, 1.03, 1.01, 1.032, 1.953, 1.761, 1.513, 1.412, 1.402, 1.345, 1.382, 1.27,  1.241,
    1.164, 1.302, 1.193, 1.26,  1.197, 1.211, 1.19,  1.15,  1.147, 2.26,  2.052, 1.698, 1.567, 1.473,
    1.467, 1.322, 1.478, 1.332, 1.338, 1.386, 1.403, 1.459, 1.398, 1.407, 1.386, 1.33,  1.267, 2.57,
    2.277, 1.943, 1.841, 1.823, 1.816, 1.801, 1.78,  1.771, 1.735, 1.732, 1.71,  1.696, 1.673, 1.66,
    1.637, 1.671, 1.611, 1.511, 1.526, 1.38,  1.372, 1.371, 1.364, 1.262, 1.34,  1.518, 1.459, 1.512,
    1.5,   1.545, 1.42,  2.88,  2.512, 1.983, 1.721, 1.711, 1.684, 1.666, 1.657, 1.66,  1.801, 1.761,
    1.75,  1.724, 1.712, 1.689, 1.679, 1.398, 1,     1,     1,     1,     1,     1};
// Allred-Rochow electronegativities of the published rule (carbon 2.50).
constexpr double kChi[110] = {
    0,    2.2,  2.1,  0.97, 1.47, 1.6,  2.5,  3.07, 3.5,  4.1,  4,    1.01, 1.23, 1.47, 1.74, 2.06,
    2.44, 2.83, 3,    0.91, 1.04, 1.2,  1.32, 1.45, 1.56, 1.6,  1.64, 1.7,  1.75, 1.75, 1.66, 1.82,
    1.51, 2.23, 2.51, 2.74, 2.8,  0.89, 0.99, 1.11, 1.22, 1.23, 1.3,  1.35, 1.42, 1.54, 1.35, 1.42,
    1.46, 1.49, 1.72, 1.72, 2.72, 2.21, 2.5,  0.86, 0.97, 1.08, 1.08, 1.07, 1.07, 1.07, 1.07, 1.01,
    1.11, 1.1,  1.1,  1.1,  1.11, 1.11, 1.06, 1.14, 1.23, 1.33, 1.4,  1.46, 0.5,  1.55, 1.5,  1.44,
    1.44, 1.44, 1.55, 1.67, 1.67, 2,    2.2,  0.84, 0.95, 1,    1.06, 1.05, 1.05, 1.05, 1.5,  1,
    1.1,  1.08, 1.08, 1.08, 1.09, 1.09, 1.04, 1.12, 0.22, 1.33, 1.44, 1.44, 1.5,  1.55};

// Badger's d by rows (index larger row + 7 x smaller row) and by transition
// row (transition row + 5 x smaller row).
constexpr double kBadgerD[49] = {
    0.025, 0.3,  0.38, 0.49, 0.51, 0.25, 0.25,   // smaller row 0
    0,     0.68, 0.74, 0.85, 0.68, 0.97, 0.97,   // 1
    0,     0,    1.18, 1.02, 1.28, 0.84, 0.84,   // 2
    0,     0,    0,    1.41, 0.86, 1.14, 1.14,   // 3
    0,     0,    0,    0,    1.62, 1.25, 1.25,   // 4
    0,     0,    0,    0,    0,    1.25, 1.25,   // 5
    0,     0,    0,    0,    0,    0,    1.25};  // 6
// Transition rows run from 1 to 4, so entries 0 and 5 are fillers. There is data for smaller rows
// 0 and 1 only, which is why the lookup turns to kBadgerD for larger ones.
constexpr double kBadgerTD[10] = {0, 0.15, 0.62, 0.97, 0.97, 0, 1.14, 1.17, 1.17, 1.17};

// Atomic numbers outside 0 to 109 get radius 0 instead of reading past the table.
double radiusOf(int z) { return z >= 0 && z < 110 ? kRadii[z] : 0.0; }

// Source of a bond's parameters, for the printout.
enum StretchNote { kNoteRule = 0, kNoteEmpirical = 1, kNoteEquivalence = 2, kNoteMetal = 11, kNoteSpecial = 21 };

// Kept only for the printout. One entry is pushed per bond row, in the same order, so the row
// number indexes both.
struct BondSetup {
    int note;       // StretchNote
    int hundreds;   // 0 none/reference bond, 1 BNDK, 2 Badger, 3 zero constant
};

// Bond-type index of a new bond entry: 1 for a single bond between two
// atoms whose types take part in conjugated single bonds (sbmb) or are
// aromatic, as the published tables are made. (Multiple-bond types without
// sbmb, such as S=O, NO2 and the O=+ of an oxonium, keep index 0: the
// table's "0 3 51" row is the C(=O)-O+= bond.)
int bondTypeIndex(int rc, const MerckTypeProps& pi, const MerckTypeProps& pj) {
    // The order of these tests matters: orders above 1 give 0, -1 and 0 give 1, and anything below
    // -1 is passed through, so -3 stays -3. Only an order of exactly 1 reaches the test on the
    // atom types.
    if (rc > 1) return 0;
    if (rc < 0) return rc < -1 ? rc : 1;
    if (rc == 0) return 1;
    const bool conj = (pi.sbmb != 0 || pi.arom != 0) && (pj.sbmb != 0 || pj.arom != 0);
    // A partner of geometry 5 forces index 1 even when the pair is not conjugated.
    if (!conj) return (pi.geometry == 5 || pj.geometry == 5) ? 1 : 0;
    return 1;
}

// Empirical r0 and kb of a bond (no BOND rule for the types or their
// equivalence types).
void empiricalStretch(int rc, int ti, int tj, int zi, int zj, const MerckTypeProps& pi, const MerckTypeProps& pj,
                      double* kbOut, double* r0Out, BondSetup* setup) {
    // Any bond touching type 32 or 72 is handled as order 1, including orders of 0 and below. That
    // also keeps such bonds out of the stretched-length and zero-constant branches further down.
    if (rc != 1 && (ti == 32 || ti == 72 || tj == 32 || tj == 72)) rc = 1;
    const int mi = pi.mltb, mj = pj.mltb;
    // Turns mltb into a class that sets the radius cut in case 1: class 1 loses 0.08, class 2
    // loses 0.03 and class 3 nothing.
    auto h = [](int m) { return m == 3 ? 1 : (m == 1 || m == 2) ? 2 : 3; };
    int b;
    // The mltb pair takes precedence over the bond order: 1 with 1 gives b = 4, and 1 with 2 gives
    // b = 5. Otherwise b follows rc, negative orders counting as 1; an rc of 0 reaches the default
    // case and shortens nothing.
    if (mi == 1 && mj == 1) b = 4;
    else if ((mi == 1 && mj == 2) || (mi == 2 && mj == 1)) b = 5;
    else b = rc < 0 ? 1 : rc;
    // Two aromatic atoms override the choice above unless the bond between them is single.
    if (pi.arom != 0 && pj.arom != 0 && rc != 1) b = (pi.pilp != 0 || pj.pilp != 0) ? 5 : 4;
    double Ri = radiusOf(zi), Rj = radiusOf(zj);
    // A hydrogen with more than one neighbour gets a 20% larger radius, 0.334 becoming 0.4008.
    if (zi == 1 && pi.crd > 1) Ri *= 1.2;
    if (zj == 1 && pj.crd > 1) Rj *= 1.2;
    if (zi <= 18 && pi.geometry > 4) Ri *= 1.04;
    if (zj <= 18 && pj.geometry > 4) Rj *= 1.04;
    // si and sj are shortened for the bond order, while Ri and Rj stay at their single-bond
    // values. Both pairs are needed: the first gives r0, the second the reference length rs.
    double si = Ri, sj = Rj;
    switch (b) {
        case 1:
            // Applies to positive orders with both mltb values set. A pair with mltb 3 and 2 is
            // shortened by 0.08 + 0.03 = 0.11 in total.
            if (mi != 0 && mj != 0 && rc > 0) {
                si -= h(mi) == 1 ? 0.08 : h(mi) == 2 ? 0.03 : 0.0;
                sj -= h(mj) == 1 ? 0.08 : h(mj) == 2 ? 0.03 : 0.0;
            }
            break;
        // The cut is made on each atom, so the bond shortens by twice the figure. Two carbons of
        // order 2 give 1.546 - 0.2 - 0.008 = 1.338, against an rs of 1.538.
        case 2: si -= 0.1, sj -= 0.1; break;
        case 3: si -= 0.17, sj -= 0.17; break;
        case 4: si -= 0.075, sj -= 0.075; break;
        case 5: si -= 0.04, sj -= 0.04; break;
        default: break;
    }
    double c, delta;
    // The first match wins, so a bond from a metal to hydrogen takes the metal values. Delta is
    // subtracted later, so the negative metal value lengthens the bond by 0.008.
    if (isMetal(zi) || isMetal(zj)) {
        c = (isHalogen(zi) || isHalogen(zj)) ? 0.08 : 0.01;
        delta = -0.008;
        setup->note = kNoteMetal;
    } else if (isNobel(zi) || isNobel(zj)) {
        c = 0.04;
        delta = 0.008;
        setup->note = kNoteMetal;
    } else if (zi == 1 || zj == 1) {
        c = 0.05;
        delta = 0.008;
    } else {
        c = 0.085;
        delta = 0.008;
    }
    // The absolute value is required: pow with a negative base and the exponent 1.4 yields NaN.
    // For carbon and oxygen the difference is 1.0, so dchi is 1 and the bond shortens by c.
    const double dchi = std::pow(std::fabs(mmffElectronegativity(zi) - mmffElectronegativity(zj)), 1.4);
    double r0 = si + sj - c * dchi - delta;
    // Negative orders lengthen r0: by 2% down to -3, and below that by 10%, or 60% if either atom
    // is hydrogen. Since rs is not stretched, kb falls with the sixth power of the longer r0.
    if (rc < 0) r0 *= rc < -3 ? (zi == 1 || zj == 1 ? 1.6 : 1.1) : 1.02;
    const double rs = Ri + Rj - c * dchi - delta;
    double kb;
    // A reference bond for the element pair is preferred; its constant is scaled by the sixth
    // power of the length ratio. An r0 10% shorter than the reference raises kb by a factor of
    // about 1.88.
    const int bndk = findBndkRule(zi, zj);
    if (bndk >= 0) {
        const MmffBndkRule& ref = gMmffStretch.bndk[bndk];
        kb = ref.kb * std::pow(ref.r0 / r0, 6);
        setup->hundreds = 1;
    } else {
        const int rowI = periodicRow(zi), rowJ = periodicRow(zj);
        // The atom of the larger row decides whether the transition table applies; on a tie zj is
        // used.
        const int heavyZ = rowI > rowJ ? zi : zj;
        const int small = rowI < rowJ ? rowI : rowJ, large = rowI < rowJ ? rowJ : rowI;
        const int trow = transitionRow(heavyZ);
        // Rows 1 and 2 without a transition metal read kBadgerD[9] = 0.74. Transition row 2 with
        // smaller row 1 reads kBadgerTD[7] = 1.17.
        const double d = (trow == -1 || small > 1) ? kBadgerD[large + 7 * small] : kBadgerTD[trow + 5 * small];
        // Badger's rule kb (rs - d)^3 = 1.86 for the single bond, carried to r0
        // like the reference-bond rule.
        const double span = rs - d;
        // A span of zero or less would divide by zero or give a negative constant, so kb becomes 0
        // instead.
        kb = span > 0 ? 1.86 / (span * span * span) * std::pow(rs / r0, 6) : 0.0;
        setup->hundreds = 2;
        // Unconnected pairs, atoms of atomic number 0 and untyped atoms get no force but keep
        // their r0. This is reached only without a reference bond; a matching one keeps its
        // constant.
        if (rc == 0 || zi == 0 || zj == 0 || ti <= 0 || tj <= 0) {
            kb = 0.0;
            setup->hundreds = 3;
        }
    }
    // No factor for the bond order: the shortened r0 carries it through the
    // sixth power (the published E94 constants of double and triple bonds
    // are kbref (r0ref / r0)^6 exactly).
    *kbOut = kb;
    *r0Out = r0;
}

// Every mark is two characters wide, which keeps the printed column aligned.
const char* noteMark(int note) {
    switch (note) {
        case kNoteRule: return "  ";
        case kNoteEmpirical: return "* ";
        case kNoteEquivalence: return "1 ";
        case kNoteMetal: return "*u";
        case kNoteSpecial: return "*3";
        default: return "? ";
    }
}
// These strings carry the newline that ends a bond's printed row, so each value of h has to return
// one.
const char* hundredsMark(int h) {
    switch (h) {
        case 0:
        case 1: return " \n";
        case 2: return "+\n";
        case 3: return "+l\n";
        default: return "+?\n";
    }
}

// The van der Waals R* and well depth of a class pair.
void vdwPair(const MerckTypeProps& a, const MerckTypeProps& b, bool same, double* R, double* eps) {
    // R* of a single class is A times the fourth root of alpha. The pair radius is built from
    // these two, and the well depth from that radius, so the steps cannot be swapped.
    const double Ra = a.A * std::pow(a.alpha, 0.25), Rb = b.A * std::pow(b.alpha, 0.25);
    double r;
    bool donorAcceptor = false;
    if (same) {
        // Within one class the mixing rule is skipped and its own R* is used directly.
        r = Ra;
    } else if (a.donorAcceptor == 'D' || b.donorAcceptor == 'D') {
        // One donor is enough to select the plain mean, but the donorAcceptor correction needs a D
        // facing an A, in either order.
        r = 0.5 * (Ra + Rb);
        donorAcceptor = (a.donorAcceptor == 'D' && b.donorAcceptor == 'A') ||
                        (a.donorAcceptor == 'A' && b.donorAcceptor == 'D');
    } else {
        // Unequal radii pull the result above the mean. With Ra = 4 and Rb = 3, g is 1/7, the
        // factor is about 1.043 and r is about 3.65 instead of 3.5.
        const double g = (Ra - Rb) / (Ra + Rb);
        r = 0.5 * (Ra + Rb) * (1.0 + 0.2 * (1.0 - std::exp(-12.0 * g * g)));
    }
    const double denom = std::sqrt(a.alpha / a.N) + std::sqrt(b.alpha / b.N);
    // The comparisons also fail for NaN, so classes with all-zero properties get a depth of 0 here
    // rather than NaN.
    double e = denom > 0 && r > 0 ? 181.16 * a.G * b.G * a.alpha * b.alpha / denom / std::pow(r, 6) : 0.0;
    // Scaling comes after the depth is computed, because e depends on r to the minus sixth.
    // Shrinking r first would raise e by about 3.8 times before the halving.
    if (donorAcceptor) {
        r *= 0.8;
        e *= 0.5;
    }
    // Atomic number 0 on one side shrinks the pair to 5% of its radius and half its depth. On both
    // sides, fixed tiny values replace whatever the formulas gave.
    if (b.atomicNumber == 0) {
        if (a.atomicNumber == 0) {
            r = 0.001;
            e = 1e-5;
        } else {
            r *= 0.05;
            e *= 0.5;
        }
    } else if (a.atomicNumber == 0) {
        r *= 0.05;
        e *= 0.5;
    }
    *R = r;
    *eps = e;
}

// The switching fit of one class pair at the switch-on radius.
void vdwSwitchFit(MerckPars* pars, int ffCode, double R, double eps, double coefs[3]) {
    // Entries 4 and 5 are the switch-on and switch-off radii.
    const double on = pars->nbRanges[4], off = pars->nbRanges[5];
    // Cleared before the early return, so a pair without a usable switching range ends with three
    // zeros.
    coefs[0] = coefs[1] = coefs[2] = 0.0;
    if (!(on < 1e32) || !(off > on)) return;   // no cut-off: nothing to switch
    double target[3];
    // These codes use a function of x = (R/r)^6 in place of the buffered 14-7 form. target holds
    // the energy and its first and second derivatives in r at the switch-on radius; df and d2f are
    // in x and are converted by the chain rule through dx and d2x. A change to f must be carried
    // into both derivatives.
    if (ffCode == 11 || ffCode == 40 || (ffCode >= 50 && ffCode <= 55)) {
        const double x = std::pow(R / on, 6);
        const double dx = -6.0 * x / on, d2x = 42.0 * x / (on * on);
        const double f = x * x - 2 * x + x * x * x / 30.0;
        const double df = 2 * x - 2 + 0.1 * x * x;
        const double d2f = 2 + 0.2 * x;
        target[0] = eps * f;
        target[1] = eps * df * dx;
        target[2] = eps * (d2f * dx * dx + df * d2x);
    } else {
        mmffBuffered147(eps, R, on, target);
    }
    fitSmooth(on, off, target, coefs, pars->printLevel);
}

template <class T>
T* allocArray(int64_t count) {
    // A count of zero or less still requests one element, so the callers' null tests mean a failed
    // allocation and not an empty array. The arrays are released with std::free.
    return static_cast<T*>(mallocR(sizeof(T) * static_cast<size_t>(count > 0 ? count : 1)));
}

// Solvation parameters of every atom (10 doubles each) from the entries of
// the solvent section. 0, 1 (unparameterized atoms stop the run) or 12.
int solvationParameters(MerckPars* pars, const MerckTypeProps* aProps,
                        const std::vector<std::vector<MmffNeighbour>>& nb, int model, int printLevel) {
    // Each atom starts from defaults, takes the matching rule's ten values, and then has gaps in
    // radius q[0] and, for models 2 and 3, charge q[8] filled in. Filled gaps are counted, and the
    // count decides at the end whether the run goes on.
    const int n = pars->nAtoms;
    std::free(pars->solvParams);
    pars->solvParams = allocArray<double>(10 * static_cast<int64_t>(n));
    if (pars->solvParams == nullptr) {
        KX_printf("Unable to allocate space for SOLVENT tables\n");
        return 12;
    }
    const MmffStretchTables& T = gMmffStretch;
    // The rule tables are global and may hold another model's section. Model 1 fits only its own
    // section; the other models share one, and a solvModel of 0 fits nothing.
    const bool tablesFit = T.solvModel != 0 && (T.solvModel == 1) == (model == 1);
    if (printLevel > 2) KX_printf("\nSolvation Terms    Ri    pi     sigma\n");
    int unparameterized = 0, used = 0;
    for (int a = 0; a < n; ++a) {
        double* q = pars->solvParams + 10 * a;
        for (int k = 0; k < 10; ++k) q[k] = 0.0;
        // The negative radius is a marker for "not set" that is tested after the rule search.
        q[0] = -1.0;
        q[1] = 1.0;
        const int type = pars->atomTypes[a], z = pars->atomicNumbers[a];
        char symbol[9] = {};
        // Symbols are stored as 8-byte fields without a guaranteed terminator. The ninth byte of
        // the buffer supplies one, and the loop below cuts the name at its first blank.
        if (pars->typeSymbols != nullptr) std::memcpy(symbol, pars->typeSymbols + 8 * a, 8);
        for (char* c = symbol; *c != '\0'; ++c)
            if (*c == ' ') *c = '\0';
        const char* mark = "";
        bool matched = false;
        // There is no early exit, so the last matching rule wins and the order of the table
        // matters. A negative type matches by atomic number; a positive one needs the type plus
        // the symbol or "*".
        for (int r = 0; tablesFit && r < T.solvCount; ++r) {
            const MmffSolvRule& e = T.solv[r];
            const bool hit = e.type < 0 ? -e.type == z
                                        : e.type == type && (std::strcmp(e.symbol, "*") == 0 ||
                                                             std::strcmp(e.symbol, symbol) == 0);
            if (!hit) continue;
            std::memcpy(q, e.p, sizeof e.p);
            matched = true;
            mark = e.type < 0 ? "[a]" : "";
        }
        bool missing = !matched;
        // Also reached when a rule matched but left its radius negative. Half of the class's own
        // R* is used, and the atom still counts as unparameterized.
        if (q[0] < 0) {
            const MerckTypeProps& P = setupProps(aProps, type);
            q[0] = 0.5 * P.A * std::pow(P.alpha, 0.25);
            missing = true;
            mark = "[x]";
        }
        if (model == 2 || model == 3) {
            const double formal = pars->formalCharges != nullptr ? pars->formalCharges[a] : 0.0;
            // A value below -99.9 in a rule is a request for the atom's formal charge, not a
            // charge itself.
            if (q[8] < -99.9) {
                // Taking the formal charge here is what the rule asked for, so the atom is not
                // counted as missing.
                q[8] = formal;
            } else if (z == 1 && formal == 0.0) {
                int heavy = -1, heavyCount = 0;
                // Hydrogens without a formal charge take an equal part of the charge on their
                // heavy neighbour, provided there is exactly one. With +1 on an atom bearing four
                // hydrogens, each gets 0.25.
                for (const MmffNeighbour& k : nb[a])
                    if (pars->atomicNumbers[k.atom] > 1) heavy = k.atom, ++heavyCount;
                q[8] = 0.0;
                if (heavyCount == 1 && pars->formalCharges != nullptr && pars->formalCharges[heavy] != 0.0) {
                    int hydrogens = 0;
                    for (const MmffNeighbour& k : nb[heavy])
                        if (pars->atomicNumbers[k.atom] == 1) ++hydrogens;
                    q[8] = pars->formalCharges[heavy] / (hydrogens > 0 ? hydrogens : 1);
                }
            } else if (q[8] == 0.0 && (formal < 0.0 || (formal > 0.0 && z != 7))) {
                q[8] = formal;
                missing = true;
                if (mark[0] == '\0') mark = "[c]";
            }
        }
        if (missing) ++unparameterized;
        if (q[0] > 0) ++used;
        if (printLevel > 2) {
            KX_printf("   %4s (%-5s )  %5.3f %5.3f %8.4f %7.4f", setupLabel(pars, a).text, symbol, q[0], q[1], q[2], q[3]);
            for (int k = 4; k < 10; ++k) {
                if (q[k] != 0.0) KX_printf(" %5.3f", q[k]);
                else KX_printf(" %5s", ".");
            }
            KX_printf("%s\n", mark);
        }
    }
    if (printLevel > 2)
        KX_printf("   %d of %d atoms used. (%%%5.1f)\n", used, n, n > 0 ? 100.0 * used / n : 0.0);
    if (unparameterized == 0) return 0;
    KX_printf("\n");
    KX_printf("  Unparameterized atoms in solvation model.\n");
    if (printLevel < 3) KX_printf("  [Use PRINTLEV=3 to see]\n");
    // This flag lets the run go on with incomplete parameters, so it is tested before the paths
    // that stop or drop the solvent.
    if (pars->engineFlags & 0x80u) {
        KX_printf("  ...Will continue setting missing terms to zero.\n");
        return 0;
    }
    MmMolecule* mol = pars->mol;
    // Without a solvent request in the molecule's options the caller gets 1 and stops. Otherwise
    // the solvent term is dropped and the run continues.
    if (mol == nullptr || (mol->options.postSolvent & 7) == 0) {
        KX_printf("  [Use the IGNORE_WARN keyword to override]\n");
        return 1;
    }
    KX_printf("  ...Solvation calculation ignored.\n");
    // Both places have to be cleared, because solventModelOf reads the engine flags first and then
    // falls back to this option.
    mol->options.postSolvent = 0;
    pars->engineFlags &= ~7u;
    return 0;
}

}  // namespace

int solventModelOf(const MerckPars* pars) {
    // A model in the low three bits of the engine flags takes precedence over the molecule's
    // option; 0 means no solvent.
    const int model = static_cast<int>(pars->engineFlags & 7u);
    if (model != 0) return model;
    return pars->mol != nullptr ? (pars->mol->options.postSolvent & 7) : 0;
}

const MerckTypeProps& setupProps(const MerckTypeProps* aProps, int type) {
    // Static, so the returned reference stays valid. Types outside the table read as all zeros,
    // which the code here treats as atomic number 0 and no pbci.
    static const MerckTypeProps kZero{};
    if (aProps == nullptr || type < kMinMerckType || type > kMaxMerckType) return kZero;
    return aProps[type - kMinMerckType];
}

std::vector<std::vector<MmffNeighbour>> mmffNeighbours(const MerckPars* pars) {
    std::vector<std::vector<MmffNeighbour>> nb(static_cast<size_t>(pars->nAtoms));
    if (pars->bondTable == nullptr) return nb;
    // The bond table counts atoms from 1 and the result from 0. Partners outside the atom range
    // are dropped, while kinds of zero or below are kept for the callers to judge.
    for (int a = 0; a < pars->nAtoms; ++a)
        forEachBond(pars->bondTable, a + 1, [&](int partner, int kind) {
            if (partner >= 1 && partner <= pars->nAtoms) nb[a].push_back({partner - 1, kind});
        });
    return nb;
}

SetupLabel setupLabel(const MerckPars* pars, int atom) {
    SetupLabel l{};
    if (pars->labels != nullptr && pars->labelWidth > 0) {
        // Longer labels are cut at 39 characters to leave room for the terminator. A blank-free
        // but empty label falls through to the element name and the atom number counted from 1.
        const int width = pars->labelWidth < 39 ? pars->labelWidth : 39;
        std::strncpy(l.text, pars->labels + static_cast<size_t>(atom) * pars->labelWidth, width);
        l.text[width] = '\0';
        if (l.text[0] != '\0') return l;
    }
    const int z = pars->atomicNumbers != nullptr ? pars->atomicNumbers[atom] : 0;
    char element[5] = "?";
    if (z >= 0 && z < 115) {
        std::memcpy(element, MM_at_label[z], 4);
        element[4] = '\0';
        for (int k = 3; k >= 0 && element[k] == ' '; --k) element[k] = '\0';
    }
    std::snprintf(l.text, sizeof l.text, "%s%d", element, atom + 1);
    return l;
}

int transitionRow(int z) {
    // Only 21-30, 39-48, 57-80 and 89 upward count as transition rows, the third including the
    // lanthanides. All else returns -1, which selects the main-group table.
    if (z <= 20) return -1;
    if (z <= 30) return 1;
    if (z <= 38) return -1;
    if (z <= 48) return 2;
    if (z <= 56) return -1;
    if (z <= 80) return 3;
    if (z <= 88) return -1;
    return 4;
}

double mmffElectronegativity(int z) { return z >= 0 && z < 110 ? kChi[z] : 0.0; }

int bondRow(int a, int b, const BondTerm* bonds, int bondCount, const int32_t* firstBondOfAtom) {
    if (bonds == nullptr || firstBondOfAtom == nullptr || a < 0 || b < 0) return -1;
    // Rows are stored with the lower atom first, so the arguments may come in either order. The
    // scan relies on rows being sorted by i, as fmerckb2 writes them, and stops at the first row
    // of a higher atom.
    const int lo = a < b ? a : b, hi = a < b ? b : a;
    for (int r = firstBondOfAtom[lo]; r >= 0 && r < bondCount && bonds[r].i <= lo; ++r)
        if (bonds[r].i == lo && bonds[r].j == hi) return r;
    return -1;
}

int fmerckb2(MerckParamFile* file, MerckTypeProps* aProps, const uint32_t* flags, MerckPars* pars) {
    const int printLevel = flagPrintLevel(flags);
    // Read once here, because solvationParameters may clear the settings it comes from.
    const int model = solventModelOf(pars);
    // The tables are shared between calls, so the file is read only if they are not already in
    // memory.
    if (!gMmffStretch.loaded) {
        const int status = readMmffStretchTables(file, printLevel, model);
        if (status != 0) return status;
    }
    const int n = pars->nAtoms;
    const int32_t* types = pars->atomTypes;
    const int32_t* Z = pars->atomicNumbers;
    auto props = [&](int atom) -> const MerckTypeProps& { return setupProps(aProps, types[atom]); };
    const auto nb = mmffNeighbours(pars);

    // On entry nBondsQ is the upper limit for bonds; it is overwritten below with the number of
    // rows actually stored.
    const int capacity = pars->nBondsQ;
    // Room for the distance restraints that fixCons appends after the bonds.
    const int room = capacity + 1 + (pars->mol != nullptr ? pars->mol->nCons : 0);
    pars->bondCapacity = room;
    std::free(pars->bondAtoms);
    std::free(pars->bondK);
    std::free(pars->bondR0);
    std::free(pars->bondTypeIndex);
    std::free(pars->firstBondOfAtom);
    pars->bondAtoms = allocArray<BondTerm>(room);
    pars->bondK = allocArray<double>(room);
    pars->bondR0 = allocArray<double>(room);
    pars->bondTypeIndex = allocArray<int32_t>(room);
    pars->firstBondOfAtom = allocArray<int32_t>(n);
    std::vector<BondSetup> setups;
    if (pars->bondAtoms == nullptr || pars->bondK == nullptr || pars->bondR0 == nullptr ||
        pars->bondTypeIndex == nullptr || pars->firstBondOfAtom == nullptr) {
        KX_printf("Unable to allocate space to read in bond tables\n");
        return 12;
    }
    // The counts other than nBonds size later terms, so they are taken before the test that skips
    // unconnected pairs.
    int nBonds = 0, angles = 0, oopCap = 0, torsions = 0, cosineCap = 0;
    for (int i = 0; i < n; ++i) {
        pars->firstBondOfAtom[i] = -1;
        const MerckTypeProps& pi = props(i);
        if (pi.geometry == 5) cosineCap += 10;
        if (pi.geometry == 6) cosineCap += 16;
        int heavy = 0;
        for (const MmffNeighbour& k : nb[i])
            if (Z[k.atom] != 0 && k.kind > 0) ++heavy;
        // Only atoms with exactly three real neighbours on positive bond kinds can be an
        // out-of-plane centre.
        if (heavy == 3) ++oopCap;
        const int ni = static_cast<int>(nb[i].size());
        for (const MmffNeighbour& nj : nb[i]) {
            const int j = nj.atom;
            // Each bond is handled once, from its lower atom. This also yields the sorted rows
            // that bondRow needs.
            if (j <= i) continue;
            // The two loops count angles centred on j and then on i; the index tests make each
            // angle count once. With centre 0 and ends 1 and 2, only the pass for bond 0-1 finds
            // it, in the second loop.
            for (const MmffNeighbour& k : nb[j])
                if (k.atom > i) {
                    ++angles;
                    if (Z[k.atom] == 0 || Z[i] == 0) ++cosineCap;
                }
            for (const MmffNeighbour& k : nb[i])
                if (k.atom > j) {
                    ++angles;
                    if (Z[k.atom] == 0 || Z[j] == 0) ++cosineCap;
                }
            const int nj2 = static_cast<int>(nb[j].size());
            // Every other neighbour of i is paired with every other neighbour of j: two atoms with
            // four neighbours each give 3 x 3 = 9. In a three-membered ring this includes pairs
            // where both ends are the same atom.
            torsions += (ni - 1) * (nj2 - 1);
            const int rc = isConnc(pars->bondTable, i, j) != 0 ? nj.kind : 0;
            // Unconnected real atoms get no stretch row, but a pair involving atomic number 0
            // keeps one.
            if (rc == 0 && Z[i] != 0 && Z[j] != 0) continue;
            if (nBonds >= capacity) {
                KX_printf("Warning: Too many bonds: %d > %d\n", nBonds + 1, capacity);
                return 12;
            }
            const MerckTypeProps& pj = props(j);
            const int ti = types[i], tj = types[j];
            const int bt = bondTypeIndex(rc, pi, pj);
            BondSetup setup{kNoteRule, 0};
            int rule = -1;
            // The search goes from specific to general: the special table for negative orders,
            // then the types themselves, then their equivalence types. Only when all fail is the
            // bond estimated.
            if (rc < 0) rule = findBondRule(-1, ti, tj);
            if (rule < 0) rule = findBondRule(bt, ti, tj);
            if (rule < 0 && (ti != pi.equiv[0] || tj != pj.equiv[0])) {
                rule = findBondRule(bt, pi.equiv[0], pj.equiv[0]);
                if (rule >= 0) setup.note = kNoteEquivalence;
            }
            double kb, r0;
            if (rule >= 0) {
                kb = gMmffStretch.bond.rules[rule].kb;
                r0 = gMmffStretch.bond.rules[rule].r0;
            } else {
                setup.note = rc < 0 ? kNoteSpecial : kNoteEmpirical;
                empiricalStretch(rc, ti, tj, Z[i], Z[j], pi, pj, &kb, &r0, &setup);
                // empiricalStretch may have replaced the note with the metal mark; for negative
                // orders the special mark has to win.
                if (rc < 0) setup.note = kNoteSpecial;
            }
            // Set only by the atom's first row. An atom with no higher-numbered partner keeps -1.
            if (pars->firstBondOfAtom[i] < 0) pars->firstBondOfAtom[i] = nBonds;
            pars->bondAtoms[nBonds] = BondTerm{i, j};
            pars->bondK[nBonds] = kb;
            pars->bondR0[nBonds] = r0;
            pars->bondTypeIndex[nBonds] = bt;
            setups.push_back(setup);
            ++nBonds;
        }
    }
    pars->nBondsQ = nBonds;
    pars->nBends = angles;
    pars->oopCapacity = oopCap;
    pars->nTors = torsions;
    pars->nUbCapacity = cosineCap;

    // Partial charges from the formal charges and bond charge increments.
    std::free(pars->charges);
    pars->charges = allocArray<double>(n);
    if (pars->charges == nullptr) {
        KX_printf("Unable to allocate space to read in bond tables\n");
        return 12;
    }
    const double* q0 = pars->formalCharges;
    if (printLevel > 2) KX_printf("\nBond-Charge Increments\n");
    int estimates = 0;
    for (int i = 0; i < n; ++i) {
        const double qi0 = q0 != nullptr ? q0[i] : 0.0;
        // Atoms of atomic number 0 keep their formal charge and take part in no increments of
        // their own.
        if (Z[i] == 0) {
            pars->charges[i] = qi0;
            continue;
        }
        const MerckTypeProps& pi = props(i);
        // A pbci of exactly 0 is read as "not tabulated" and estimated from the electronegativity,
        // which gives -0.625 for carbon.
        bool estI = pi.pbci == 0.0;
        const double pbciI = estI ? -0.25 * mmffElectronegativity(Z[i]) : pi.pbci;
        double sum = 0.0;
        int count = 0;
        for (const MmffNeighbour& k : nb[i]) {
            if (k.kind == 0 || types[k.atom] <= 0) continue;
            const MerckTypeProps& pk = props(k.atom);
            const int row = bondRow(i, k.atom, pars->bondAtoms, nBonds, pars->firstBondOfAtom);
            const int bt = row >= 0 ? pars->bondTypeIndex[row] : k.kind;
            const int ti = types[i], tk = types[k.atom];
            const int rule = findChgRule(bt, ti, tk);
            double w;
            bool estimated = false;
            const bool estK = pk.pbci == 0.0;
            const double pbciK = estK ? -0.25 * mmffElectronegativity(Z[k.atom]) : pk.pbci;
            if (rule >= 0) {
                w = gMmffStretch.chg.rules[rule].bci;
                // The increment is stored for the lower type first, so the sign flips when seen
                // from the other side. What one atom gains the other loses; without the flip the
                // total charge would drift.
                if (ti > tk) w = -w;
            } else {
                estimated = true;
                w = pbciK - pbciI;
                // Estimates involving types above 99 are capped at 0.2 in size; the square is
                // compared so that both signs are covered.
                if (w * w > 0.04000000000000001 && (ti > 99 || tk > 99) && (estI || estK)) w = w < 0 ? -0.2 : 0.2;
                if (k.kind == 5 && (pi.geometry == 5 || pk.geometry == 5)) w *= 0.3;
            }
            // An order of -3 passes on only a third of the increment.
            if (k.kind < 0) w /= std::fabs(static_cast<double>(k.kind));
            const double qk0 = q0 != nullptr ? q0[k.atom] : 0.0;
            // pbciAdjust is the fraction of an atom's formal charge handed to each neighbour. An
            // atom with -1 and 0.5 gives -0.5 to its single neighbour here and keeps -0.5 through
            // the factor after the loop.
            sum += pk.pbciAdjust * qk0 - w;
            ++count;
            if (printLevel > 2) {
                KX_printf(" %4s - %4s : %7.4f ", setupLabel(pars, i).text, setupLabel(pars, k.atom).text, w);
                if (pk.pbciAdjust != 0.0) KX_printf("%7.4f ", pk.pbciAdjust);
                else KX_printf("       ");
                KX_printf(", q(%3d)= %7.4f ", i + 1, qi0 * (1.0 - count * pi.pbciAdjust) + sum);
                if (estimated) KX_printf("(%2d)  (%6.4f - %6.4f)\n", ++estimates, pbciK, pbciI);
                else KX_printf("\n");
            }
        }
        pars->charges[i] = qi0 * (1.0 - count * pi.pbciAdjust) + sum;
    }

    // Van der Waals classes, tables and switching fits.
    std::free(pars->vdwType);
    pars->vdwType = allocArray<int32_t>(n);
    if (pars->vdwType == nullptr) {
        KX_printf("Unable to allocate space for VDW tables\n");
        return 12;
    }
    std::vector<int> classType;
    for (int i = 0; i < n; ++i) {
        // Classes are numbered by first appearance, so types 1, 5, 5, 6 become classes 0, 1, 1, 2.
        // Atoms of one type then share one table entry.
        int c = 0;
        while (c < static_cast<int>(classType.size()) && classType[c] != types[i]) ++c;
        if (c == static_cast<int>(classType.size())) classType.push_back(types[i]);
        pars->vdwType[i] = c;
    }
    const int nc = static_cast<int>(classType.size());
    std::free(pars->vdwR0);
    std::free(pars->vdwEps);
    std::free(pars->vdwSwitch);
    pars->nVdwTypes = nc;
    pars->vdwR0 = allocArray<double>(static_cast<int64_t>(nc) * nc);
    pars->vdwEps = allocArray<double>(static_cast<int64_t>(nc) * nc);
    pars->vdwSwitch = allocArray<double>(3 * static_cast<int64_t>(nc) * nc);
    if (pars->vdwR0 == nullptr || pars->vdwEps == nullptr || pars->vdwSwitch == nullptr) {
        KX_printf("Unable to allocate space for VDW tables\n");
        return 12;
    }
    std::memset(pars->vdwR0, 0, sizeof(double) * nc * nc);
    std::memset(pars->vdwEps, 0, sizeof(double) * nc * nc);
    std::memset(pars->vdwSwitch, 0, sizeof(double) * 3 * nc * nc);
    const int ffCode = pars->mol != nullptr ? pars->mol->options.forceField : 10;
    // Only entries with a <= b are filled and the rest stay zero, so a reader has to put the
    // smaller class first.
    for (int a = 0; a < nc; ++a)
        for (int b = a; b < nc; ++b) {
            const int at = a * nc + b;
            vdwPair(setupProps(aProps, classType[a]), setupProps(aProps, classType[b]), a == b, &pars->vdwR0[at],
                    &pars->vdwEps[at]);
            vdwSwitchFit(pars, ffCode, pars->vdwR0[at], pars->vdwEps[at], &pars->vdwSwitch[3 * at]);
        }

    if (printLevel > 2) {
        KX_printf("\nBond-Stretch Terms Used: (k*dr^2*( 1 + cs*dr +(7/12)*(cs*dr)^2))\n");
        for (int b = 0; b < nBonds; ++b) {
            KX_printf("%5d : %4s -%4s (%2d) -> %8.4f * (Rij - %8.4f)^2 ", b + 1,
                      setupLabel(pars, pars->bondAtoms[b].i).text, setupLabel(pars, pars->bondAtoms[b].j).text,
                      pars->bondTypeIndex[b], pars->bondK[b], pars->bondR0[b]);
            KX_printf("%s%s", noteMark(setups[b].note), hundredsMark(setups[b].hundreds));
        }
        KX_printf("\nPossible Vdw-Type Pairs:  eps*       Rij*  (Buffered 14-7)\n");
        int line = 0;
        for (int a = 0; a < nc; ++a)
            for (int b = a; b < nc; ++b)
                KX_printf("%5d : %3d -%3d => %10.5f , %8.4f A\n", ++line, classType[a], classType[b],
                          pars->vdwEps[a * nc + b], pars->vdwR0[a * nc + b]);
    }

    if (model != 0) {
        const int status = solvationParameters(pars, aProps, nb, model, printLevel);
        if (status != 0) return status;
    }
    // For a file in this state the shared tables are released again, so the next call reads them
    // anew.
    if (file != nullptr && file->loadState == kMerckNotLoaded) freeFmerckb2();
    return 0;
}
