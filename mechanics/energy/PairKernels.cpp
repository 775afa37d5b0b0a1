// The pair kernels of the non-bonded terms: one walker, shaped per kernel
// by compile-time choices of the electrostatic and van der Waals forms.
#include "mechanics/energy/PairKernels.h"

#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/MmOptions.h"
#include "mechanics/energy/HessianBlocks.h"
#include "mechanics/forcefield/MerckPars.h"

#include <cmath>

namespace {

// addField leaves this factor out, so the field output stays in bare charge over distance squared
// while the energies carry kcal/mol.
constexpr double kCoulomb = 332.0716;
constexpr double kElecBuffer = 0.05;
constexpr double kMmffDelta = 0.07;
constexpr double kMmffGamma = 0.12;
constexpr double kMmffB = 1.12;
// This is 1.07^7, the constant part of the first factor of the 14-7 form. The next two constants
// are 7 and 14 times it, taken out of the first and second derivatives, so the three must change
// together.
constexpr double kMmff107Pow7 = 1.605781476;
constexpr double kMmff7x = 11.240470332;
constexpr double kMmff14x = 22.480940664;
// Squared separations below this are coincident atoms: no direction, no term.
constexpr double kCoincident2 = 1e-20;

// Plain acts at every distance. Smoothed and Buffered share the switching and the cut-off and
// differ only in the base function, 1/r against 1/(r + 0.05).
enum class Elec { Plain, Smoothed, Buffered };
enum class Vdw { LennardJones, SwitchedLJ, Buffered147 };

// Per-call inputs that do not change from pair to pair.
struct Call {
    const double* x;
    double qScale, vdwScale;
    const double* charges;
    const int32_t* vdwTypes;
    // switchCoefs holds three doubles per type pair, at 3 * tp. The unswitched 6-12 kernels pass
    // null, which works because their van der Waals branch does not read it.
    const double *r0Table, *epsTable, *switchCoefs;
    PolarizationOut polar;
    bool wantGradient, wantHessian, packed, classify;
    // Used only when classify is set; the kernels without classification leave both null and both
    // thresholds at 0.
    PairList *list1, *list2;
    double t1, t2;
    double* grad;
    double* hessian;
    double* diagBlocks;
    MerckPars* pars;
};

// Energy with first and second derivative in r.
struct Radial {
    double e = 0.0, de = 0.0, d2e = 0.0;
};

// Returns the energy and its r-derivatives without the constant shift. shiftedQq tells the caller
// which charge product the shift applies to: the full qq inside the cut-off and 0 beyond it, so
// that a pair out of range contributes neither term nor shift.
template <Elec E>
Radial electrostatics(double qq, double r, double u, double rhoBuffered, const double sw[4], double* shiftedQq) {
    Radial out;
    *shiftedQq = qq;
    if constexpr (E == Elec::Plain) {
        out.e = qq * u;
        out.de = -out.e * u;
        out.d2e = 2.0 * out.e * u * u;
        return out;
    }
    const double rOn = sw[0], rOff = sw[1];
    if (r > rOff) {
        *shiftedQq = 0.0;
        return out;
    }
    // Both base functions have the form 1/(r + c), so the same derivative formulas, -rho^2 and 2
    // rho^3, serve either one.
    const double rho = E == Elec::Buffered ? rhoBuffered : u;
    out.e = qq * rho;
    out.de = -qq * rho * rho;
    out.d2e = 2.0 * qq * rho * rho * rho;
    if (r > rOn) {
        const double A = sw[2], B = sw[3];
        // The correction A s^3 (B s + 1) has zero value, slope and curvature at s = 0, so energy,
        // gradient and Hessian all stay continuous at the switch-on distance.
        const double s = r - rOn;
        out.e += qq * A * s * s * s * (B * s + 1.0);
        out.de += qq * A * s * s * (4.0 * B * s + 3.0);
        out.d2e += qq * A * s * (12.0 * B * s + 6.0);
    }
    return out;
}

// With x = (R/r)^6, dx/dr is -6x/r, which gives the factors below. At r = R, x is 1: the energy is
// -eps + eps/30, about -0.967 eps, and the slope is -0.6 eps/R rather than 0, so the minimum lies
// slightly outside R.
Radial lennardJones(double eps, double R, double u) {
    const double ratio = R * u;
    const double r2 = ratio * ratio;
    const double x = r2 * r2 * r2;
    const double x3 = x * x * x;
    // The 1/30 18th-power term keeps the curvature of the 6-12 form at the
    // well; its second derivative is 11.4 eps x^3 / r^2.
    return {eps * (x * x - 2.0 * x) + eps * x3 / 30.0, -(12.0 * eps * x * (x - 1.0) + 0.6 * eps * x3) * u,
            (12.0 * eps * x * (13.0 * x - 7.0) + 11.4 * eps * x3) * u * u};
}

// At r = R the first factor is 1 and B is 1 - 2, so the energy is -eps. With second false the
// curvature comes back as 0, which saves its cost in runs without a Hessian; a caller must not
// read that 0 as a real value.
Radial buffered147(double eps, double R, double r, bool second = true) {
    const double R2 = R * R;
    const double R7 = R2 * R2 * R2 * R;
    const double r2 = r * r;
    const double r5 = r2 * r2 * r;
    const double r6 = r5 * r, r7 = r6 * r;
    // One division for both reciprocals.
    const double fDen = r + kMmffDelta * R, gDen = r7 + kMmffGamma * R7;
    const double both = 1.0 / (fDen * gDen);
    const double f = gDen * both;
    const double g = fDen * both;
    const double f2 = f * f;
    const double f7 = f2 * f2 * f2 * f;
    const double pre = eps * R7 * f7;
    const double B = kMmffB * R7 * g - 2.0;
    return {kMmff107Pow7 * pre * B, -kMmff7x * pre * (f * B + kMmffB * R7 * r6 * g * g),
            second ? kMmff14x * pre * (4.0 * f2 * B + kMmffB * R7 * r5 * g * (7.0 * r * (f * g + r6 * g * g) - 3.0 * g))
                   : 0.0};
}

// sigma is the distance left to the cut-off, vdwOff - r, so the first derivative changes sign when
// taken in r and the second does not. All three results vanish at sigma = 0 and join the zero
// beyond the cut-off smoothly. Scaling c0 alone scales the whole polynomial, since c0 is its
// common factor.
Radial switchPoly(const double* c, double scale, double sigma) {
    const double c0 = c[0] * scale, c1 = c[1], c2 = c[2];
    return {-c0 * sigma * sigma * sigma * (1.0 + c1 * sigma * (1.0 + c2 * sigma)),
            c0 * sigma * sigma * (3.0 + c1 * sigma * (4.0 + 5.0 * c2 * sigma)),
            -c0 * sigma * (6.0 + c1 * sigma * (12.0 + 20.0 * c2 * sigma))};
}

// d points from j to i, so the charge of j gives the field qj d/r^3 at i, and the charge of i
// gives the opposite direction at j. Neither the charge scale nor the Coulomb cut-off enters here:
// every pair that reaches this call contributes with its raw charges.
void addField(const Call& c, int i, int j, const double d[3], double u, int* tensorCount) {
    const double u3 = u * u * u, u5 = u3 * u * u;
    const double qi = c.charges[i], qj = c.charges[j];
    // T is the derivative of d/r^3, stored as xx xy xz yy yz zz. It is even in d, which is why
    // both atoms add it with the same sign below although their fields have opposite signs.
    const double T[6] = {u3 - 3.0 * d[0] * d[0] * u5, -3.0 * d[0] * d[1] * u5, -3.0 * d[0] * d[2] * u5,
                         u3 - 3.0 * d[1] * d[1] * u5, -3.0 * d[1] * d[2] * u5, u3 - 3.0 * d[2] * d[2] * u5};
    for (int a = 0; a < 3; ++a) {
        c.polar.field[3 * i + a] += qj * d[a] * u3;
        c.polar.field[3 * j + a] -= qi * d[a] * u3;
    }
    for (int k = 0; k < 6; ++k) {
        c.polar.fieldGradient[6 * i + k] += qj * T[k];
        c.polar.fieldGradient[6 * j + k] += qi * T[k];
    }
    if (c.packed && c.polar.pairTensors != nullptr) {
        // The slot number advances only for pairs that get here; coincident pairs and skipped
        // frozen pairs take no slot. Code that reads the tensors back has to leave out the same
        // pairs or it will be misaligned. The cast keeps 12 * count from overflowing int.
        double* out = c.polar.pairTensors + 12 * static_cast<size_t>(*tensorCount);
        for (int k = 0; k < 6; ++k) {
            out[k] = -qi * T[k];
            out[6 + k] = -qj * T[k];
        }
        ++*tensorCount;
    }
}

// One pass over the sorted keys computes energies, and optionally classification, field, gradient
// and Hessian. The template arguments settle the functional forms at compile time, so the loop
// carries no run-time choice between them. The energy totals are overwritten, whereas grad, the
// field arrays and the Hessian are added to.
template <Elec KE, Vdw KV, bool KPolar, bool KSkipFrozen>
void walk(const PairList* pairs, const Call& c, double* eCoulomb, double* eVdw) {
    const MerckPars* pars = c.pars;
    const bool periodic = ((pars->engineFlags & kEngBoundaryMask) >> 16) == 1 && pars->mol != nullptr;
    const double* box = periodic ? pars->mol->box : nullptr;
    // Skipping needs a partial run and a flag array; without either, every pair is computed. A
    // free flag of 0 marks a frozen atom, and a pair is dropped only if both its atoms are frozen.
    const bool frozenRun = KSkipFrozen && (pars->runFlags & kRunPartial) && pars->freeFlags != nullptr;
    const double vdwOn = pars->nbRanges[4], vdwOff = pars->nbRanges[5];
    // The order is the one electrostatics reads: switch-on, cut-off, then the coefficients A and
    // B.
    const double sw[4] = {pars->nbRanges[6], pars->nbRanges[7], pars->elecSwitch[0], pars->elecSwitch[1]};
    const double shiftC = pars->elecSwitch[2];
    const int nTypes = pars->nVdwTypes;
    const int stride = pairs->stride;
    const int count = pairs->count;
    const int32_t* keys = pairs->keys;
    const double* x = c.x;
    const double* charges = c.charges;
    double* grad = c.grad;
    const bool second = c.wantHessian;
    // Everything the loop reads, in hand: writes through grad may alias
    // the caller's records as far as the compiler knows.
    const int32_t* vdwTypes = c.vdwTypes;
    const double* r0Table = c.r0Table;
    const double* epsTable = c.epsTable;
    const double qFactor = kCoulomb * c.qScale;
    const double vdwScale = c.vdwScale;
    const bool classify = c.classify, wantGradient = c.wantGradient;
    const double t1 = c.t1, t2 = c.t2;
    double eq = 0.0, ev = 0.0;
    int tensorCount = 0;
    int k = 0;
    // k runs on across the rows and is not reset, so the two loops together visit each key at most
    // once.
    for (int a = 0; a < stride && k < count; ++a) {
        const int base = a * stride;
        // The smaller atom's gradient is summed in hand over its partners.
        double gi[3] = {0.0, 0.0, 0.0};
        for (; k < count; ++k) {
            // A key is i * stride + j. With stride 10, key 37 gives 17 in row 2, which ends that
            // row, and j = 7 in row 3. The keys must ascend: one belonging to an earlier row would
            // give a negative j in every later row, and the walk would end there with the rest
            // unvisited.
            const int j = keys[k] - base;
            if (j < 0 || j >= stride) break;
            const int i = a;
            if (frozenRun && pars->freeFlags[i] == 0 && pars->freeFlags[j] == 0) continue;

            double d[3];
            for (int m = 0; m < 3; ++m) {
                d[m] = x[3 * i + m] - x[3 * j + m];
                if (periodic) {
                    // The two rules differ at exactly half a box: for d = 5 and L = 10 the 6-12
                    // rule keeps 5, while the MMFF94 rule gives -5.
                    d[m] = KV == Vdw::Buffered147 ? minimumImageMmff(d[m], box[m]) : minimumImage612(d[m], box[m]);
                }
            }
            const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
            if (dd < kCoincident2) continue;
            const double r = std::sqrt(dd) + 1e-16;
            double u, rho = 0.0;
            if constexpr (KE == Elec::Buffered) {
                // 1/r and 1/(r + 0.05) from one division.
                const double both = 1.0 / (r * (r + kElecBuffer));
                u = (r + kElecBuffer) * both;
                rho = r * both;
            } else {
                u = 1.0 / r;
            }

            double qq = qFactor * charges[i] * charges[j];
            double shifted = 0.0;
            const Radial q = electrostatics<KE>(qq, r, u, rho, sw, &shifted);
            // The shift is a constant per pair, so it changes the energy but none of the
            // derivatives.
            eq += q.e - (KE == Elec::Plain ? 0.0 : shiftC * shifted);
            // From here on qq is 0 for a pair beyond the Coulomb cut-off, which lets the test
            // before the gradient drop it.
            qq = shifted;

            const int ti = vdwTypes[i], tj = vdwTypes[j];
            const int tp = ti < tj ? ti * nTypes + tj : tj * nTypes + ti;
            double R = r0Table[tp];
            // Only the unswitched form takes its scale here. The switched 6-12 applies it below,
            // to eps or to c0 depending on the range, so scaling here as well would count it
            // twice.
            const double eps = epsTable[tp] * (KV == Vdw::LennardJones ? vdwScale : 1.0);
            Radial v;
            if constexpr (KV == Vdw::LennardJones) {
                v = lennardJones(eps, R, u);
            } else if (r >= vdwOff) {
                // With R at 0 a negative t1 can no longer match, and a negative t2 matches at any
                // distance, so such pairs go to list2 unless a positive t1 claims them first.
                if (KV == Vdw::Buffered147) R = 0.0;
            } else if (KV == Vdw::SwitchedLJ && eps == 0.0) {
                // no term
            } else if (r <= vdwOn) {
                v = KV == Vdw::Buffered147 ? buffered147(eps, R, r, second) : lennardJones(eps * vdwScale, R, u);
            } else {
                v = switchPoly(c.switchCoefs + 3 * tp, KV == Vdw::Buffered147 ? 1.0 : vdwScale, vdwOff - r);
            }
            ev += v.e;

            if (classify) {
                // Negative thresholds are multiples of R: t1 = -0.8 with R = 3.5 puts pairs closer
                // than 2.8 in list1. list1 is tested first, so a pair never enters both in one
                // visit. Pairs arrive in key order, which lets addPair append at the end of a
                // fresh list.
                if ((t1 < 0.0 && r < -t1 * R) || (t1 > 0.0 && r < t1)) {
                    addPair(c.list1, i, j);
                } else if ((t2 < 0.0 && r > -t2 * R) || (t2 > 0.0 && r > t2)) {
                    addPair(c.list2, i, j);
                }
            }
            // Placed before the gradient test because the field is also wanted in energy-only runs
            // and for pairs whose forces are zero.
            if constexpr (KPolar) addField(c, i, j, d, u, &tensorCount);

            // The energies are already summed at this point, so leaving early loses nothing: a
            // pair without charge product and without van der Waals derivatives adds nothing to
            // gradient or Hessian.
            if (!wantGradient || (qq == 0.0 && v.de == 0.0 && v.d2e == 0.0)) continue;
            const double de = q.de + v.de;
            // The gradient on i is dE/dr times the unit vector d/r, and j gets its negative. For d
            // = (2, 0, 0) and de = -3, f is -1.5, so i receives -3 and j receives +3 in x.
            const double f = de * u;
            for (int m = 0; m < 3; ++m) {
                gi[m] += f * d[m];
                grad[3 * j + m] -= f * d[m];
            }
            // Both terms depend on r alone, so their derivatives are summed first and one call per
            // pair builds the blocks.
            if (c.wantHessian) hessAddRadialPair(pars, c.hessian, c.diagBlocks, c.packed, i, j, d, u, de, q.d2e + v.d2e);
        }
        if (wantGradient) {
            for (int m = 0; m < 3; ++m) grad[3 * a + m] += gi[m];
        }
    }
    *eCoulomb = eq;
    *eVdw = ev;
}


}  // namespace

// No cut-off and no scale factor; r must not be 0, because its reciprocal is taken unchecked.
void lennardJones612(double eps, double R, double r, double out[2], double* d2) {
    const Radial v = lennardJones(eps, R, 1.0 / r);
    out[0] = v.e;
    out[1] = v.de;
    if (d2 != nullptr) *d2 = v.d2e;
}

void switchedLennardJones612(double eps, double R, double r, const double* coefs, double vdwOn, double vdwOff,
                             double out[2], double* d2) {
    Radial v;
    // Takes the same branches as the walker with a scale of 1. Outside the range, or with eps
    // equal to 0, v keeps its zero defaults.
    if (r < vdwOff && eps != 0.0) v = r <= vdwOn ? lennardJones(eps, R, 1.0 / r) : switchPoly(coefs, 1.0, vdwOff - r);
    out[0] = v.e;
    out[1] = v.de;
    if (d2 != nullptr) *d2 = v.d2e;
}

void mmffBuffered147(double eps, double R, double r, double out[3]) {
    const Radial v = buffered147(eps, R, r);
    out[0] = v.e;
    out[1] = v.de;
    out[2] = v.d2e;
}

// For L = 10, d = 17 exceeds half the box by 12, so two edges are subtracted and the result is -3.
// An edge that is zero, negative or NaN leaves d unchanged.
double minimumImage612(double d, double L) {
    if (!(L > 0.0)) return d;
    const double h = 0.5 * L;
    if (d > h) d -= L * std::ceil((d - h) / L);
    if (d < -h) d += L * std::ceil((-h - d) / L);
    return d;
}

// For L = 10, d = 17 gives q = 1.7, truncated to 1 and raised to 2 because the remainder is at
// least 0.5, so the result is -3.
double minimumImageMmff(double d, double L) {
    if (!(L > 0.0)) return d;
    const double q = d / L;
    double n = std::trunc(q);
    if (std::fabs(q - n) >= 0.5) n += q > 0.0 ? 1.0 : -1.0;
    return d - n * L;
}

void EGnb6_12_es(const PairList* pairs, const double* x, double qScale, double vdwScale, const double* charges,
                 const int32_t* vdwTypes, const double* r0Table, const double* epsTable, int wantGradient,
                 int wantHessian, int packed, double* eCoulomb, double* eVdw, double* grad, double* hessian,
                 double* diagBlocks, MerckPars* pars) {
    // Call is filled by position, so the order here must follow its field order. A Hessian request
    // without the gradient flag is dropped, since the walker leaves a pair before the Hessian step
    // when no gradient is wanted.
    const Call c{x, qScale, vdwScale, charges, vdwTypes, r0Table, epsTable, nullptr, {},
                 wantGradient != 0, wantGradient && wantHessian, packed != 0, false, nullptr, nullptr, 0.0, 0.0,
                 grad, hessian, diagBlocks, pars};
    walk<Elec::Plain, Vdw::LennardJones, false, true>(pairs, c, eCoulomb, eVdw);
}

void EGnb6_12_eds(const PairList* pairs, const double* x, double qScale, double vdwScale, const double* charges,
                  const int32_t* vdwTypes, const double* r0Table, const double* epsTable, PolarizationOut polar,
                  int wantGradient, int wantHessian, int packed, double* eCoulomb, double* eVdw, double* grad,
                  double* hessian, double* diagBlocks, MerckPars* pars) {
    const Call c{x, qScale, vdwScale, charges, vdwTypes, r0Table, epsTable, nullptr, polar,
                 wantGradient != 0, wantGradient && wantHessian, packed != 0, false, nullptr, nullptr, 0.0, 0.0,
                 grad, hessian, diagBlocks, pars};
    walk<Elec::Plain, Vdw::LennardJones, true, true>(pairs, c, eCoulomb, eVdw);
}

void EGnbs6_12_se(const PairList* pairs, const double* x, const double* charges, const int32_t* vdwTypes,
                  const double* r0Table, const double* epsTable, const double* switchCoefs, int wantGradient,
                  int wantHessian, int packed, int classify, PairList* list1, PairList* list2, double t1, double t2,
                  double* eCoulomb, double* eVdw, double* grad, double* hessian, double* diagBlocks,
                  MerckPars* pars) {
    // Both scale factors are fixed at 1, so this kernel suits only pairs that interact at full
    // strength.
    const Call c{x, 1.0, 1.0, charges, vdwTypes, r0Table, epsTable, switchCoefs, {},
                 wantGradient != 0, wantGradient && wantHessian, packed != 0, classify != 0, list1, list2, t1, t2,
                 grad, hessian, diagBlocks, pars};
    walk<Elec::Smoothed, Vdw::SwitchedLJ, false, true>(pairs, c, eCoulomb, eVdw);
}

void EGnbs6_12_sed(const PairList* pairs, const double* x, const double* charges, const int32_t* vdwTypes,
                   const double* r0Table, const double* epsTable, const double* switchCoefs, PolarizationOut polar,
                   int wantGradient, int wantHessian, int packed, int classify, PairList* list1, PairList* list2,
                   double t1, double t2, double* eCoulomb, double* eVdw, double* grad, double* hessian,
                   double* diagBlocks, MerckPars* pars) {
    const Call c{x, 1.0, 1.0, charges, vdwTypes, r0Table, epsTable, switchCoefs, polar,
                 wantGradient != 0, wantGradient && wantHessian, packed != 0, classify != 0, list1, list2, t1, t2,
                 grad, hessian, diagBlocks, pars};
    walk<Elec::Smoothed, Vdw::SwitchedLJ, true, true>(pairs, c, eCoulomb, eVdw);
}

void EGnbs6_12_seds(const PairList* pairs, const double* x, double qScale, double vdwScale, const double* charges,
                    const int32_t* vdwTypes, const double* r0Table, const double* epsTable,
                    const double* switchCoefs, PolarizationOut polar, int wantGradient, int wantHessian,
                    int packed, int classify, PairList* list1, PairList* list2, double t1, double t2,
                    double* eCoulomb, double* eVdw, double* grad, double* hessian, double* diagBlocks,
                    MerckPars* pars) {
    // The scales reach the energies, gradient and Hessian, but not the polarization field, which
    // addField builds from the unscaled charges.
    const Call c{x, qScale, vdwScale, charges, vdwTypes, r0Table, epsTable, switchCoefs, polar,
                 wantGradient != 0, wantGradient && wantHessian, packed != 0, classify != 0, list1, list2, t1, t2,
                 grad, hessian, diagBlocks, pars};
    walk<Elec::Smoothed, Vdw::SwitchedLJ, true, true>(pairs, c, eCoulomb, eVdw);
}

void EGnb2(const PairList* pairs, const double* x, double qScale, const double* charges, const int32_t* vdwTypes,
           const double* r0Table, const double* epsTable, const double* switchCoefs, int wantGradient,
           int wantHessian, int packed, int classify, PairList* list1, PairList* list2, double t1, double t2,
           double* eCoulomb, double* eVdw, double* grad, double* hessian, double* diagBlocks, MerckPars* pars) {
    const Call c{x, qScale, 1.0, charges, vdwTypes, r0Table, epsTable, switchCoefs, {},
                 wantGradient != 0, wantGradient && wantHessian, packed != 0, classify != 0, list1, list2, t1, t2,
                 grad, hessian, diagBlocks, pars};
    // The last template argument is false, so the free flags are not consulted. vdwScale is passed
    // as 1 and the buffered form does not use it.
    walk<Elec::Buffered, Vdw::Buffered147, false, false>(pairs, c, eCoulomb, eVdw);
}
