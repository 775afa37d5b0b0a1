// EGbond1 and EGbond3: harmonic and MMFF94 quartic bond stretching.
#include "mechanics/energy/BondStretch.h"

#include "mechanics/energy/HessianBlocks.h"
#include "mechanics/forcefield/MerckPars.h"

#include <cmath>

namespace {

// The MMFF94 quartic coefficient, kept at the literal the field publishes.
constexpr double kQuartic = 2.333333333333;
// Differentiating d^2 (1 - 2 d + q d^2) gives 2 d (1 - 3 d + 2 q d^2), hence the doubled
// coefficient.
constexpr double kQuarticTwice = 4.666666666666;

enum class Form { Harmonic, Quartic };

// Energy, first and second derivative with respect to r for one entry.
struct Stretch {
    double e, de, d2e;
};

Stretch stretch(Form form, double kb, double delta) {
    if (form == Form::Harmonic) {
        return {kMdynAToKcalHalf * kb * delta * delta, kMdynAToKcal * kb * delta, kMdynAToKcal * kb};
    }
    const double d2 = delta * delta;
    // At delta = 0.1 the three brackets are about 0.823 for the energy, 0.747 for the slope and
    // 0.54 for the curvature. They must change together, or the gradient and Hessian stop matching
    // the energy.
    return {kMdynAToKcalHalf * kb * d2 * (1.0 - 2.0 * delta + kQuartic * d2),
            kMdynAToKcal * kb * delta * (1.0 - 3.0 * delta + kQuarticTwice * d2),
            kMdynAToKcal * kb * (1.0 - 6.0 * delta * (1.0 - kQuartic * delta))};
}

// B = (E'' - E'/r) d d^T / r^2 + (E'/r) I onto both diagonal blocks, minus
// B onto the coupling block.
void addStretchHessian(MerckPars* pars, double* hessian, int i, int j, const double d[3], double r,
                       const Stretch& s) {
    // Needs r > 0, which the caller ensures. Along the bond B has the stiffness E'', and across it
    // E'/r, which is negative for a compressed bond.
    const double invR = 1.0 / r;
    const double radial = (s.d2e - s.de * invR) * invR * invR;
    const double iso = s.de * invR;
    double B[9];
    for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) B[3 * a + b] = radial * d[a] * d[b] + (a == b ? iso : 0.0);
    }
    hessAddDiagonal(pars, hessian, i, B);
    hessAddDiagonal(pars, hessian, j, B);
    hessAddCoupling(pars, hessian, i, j, B, -1.0);
}

void bondTerms(Form form, int count, const double* x, const BondTerm* terms, const double* r0Array,
               const double* kbArray, int wantGradient, int wantHessian, BondGeometry* geometry,
               double* energy, double* grad, double* hessian, MerckPars* pars) {
    double total = 0.0;
    for (int n = 0; n < count; ++n) {
        const int i = terms[n].i;
        const int j = terms[n].j;
        const double d[3] = {x[3 * i] - x[3 * j], x[3 * i + 1] - x[3 * j + 1], x[3 * i + 2] - x[3 * j + 2]};
        const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        geometry[n].r = r;
        // Coincident atoms store an infinite inverse here; atomArm in the angle terms tests for
        // that and skips the angle.
        geometry[n].invR = 1.0 / r;

        const double kb = kbArray[n];
        double r0 = r0Array[n];
        // The sign of r0 is only a flag. With r0 = -4, a distance of 3 adds nothing and a distance
        // of 5 is treated as delta = 1. The quartic form gives a negative r0 no such meaning.
        if (form == Form::Harmonic && r0 < 0.0) {
            r0 = -r0;
            if (r <= r0) continue;
        }
        if (kb <= 0.0) continue;

        const Stretch s = stretch(form, kb, r - r0);
        total += s.e;
        // Coincident atoms have no bond direction: energy only.
        if (!wantGradient || r == 0.0) continue;
        // Dividing by r here lets the unnormalised d serve as the direction. The two atoms get
        // opposite shares, so the net force is zero.
        const double f = s.de / r;
        for (int c = 0; c < 3; ++c) {
            grad[3 * i + c] += f * d[c];
            grad[3 * j + c] -= f * d[c];
        }
        // Reached only when the gradient is wanted as well, so wantHessian alone has no effect.
        if (wantHessian) addStretchHessian(pars, hessian, i, j, d, r, s);
    }
    *energy = total;
}

}  // namespace

void EGbond3(int count, const double* x, const BondTerm* terms, const double* r0, const double* kb,
             int wantGradient, int wantHessian, BondGeometry* geometry, double* energy, double* grad,
             double* hessian, MerckPars* pars) {
    bondTerms(Form::Quartic, count, x, terms, r0, kb, wantGradient, wantHessian, geometry, energy, grad,
              hessian, pars);
}

void EGbond1(int count, const double* x, const BondTerm* terms, const double* r0, const double* kb,
             int wantGradient, int wantHessian, BondGeometry* geometry, double* energy, double* grad,
             double* hessian, MerckPars* pars) {
    bondTerms(Form::Harmonic, count, x, terms, r0, kb, wantGradient, wantHessian, geometry, energy, grad,
              hessian, pars);
}
