// seteqsm_, seteqsm_ub and fitSmooth.
#include "mechanics/energy/Switching.h"

#include "kx/KXOutput.h"
#include "mechanics/forcefield/MerckPars.h"

#include <cmath>

extern "C" void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b,
                       const int* ldb, int* info);

namespace {

constexpr double kNoCutoff = 1e32;

// A and B bring slope and second derivative to zero at r_off, where 1/rho is 1/R, and C then
// cancels the energy left there. r_off must exceed r_on, since w is a divisor. With r_on 8, r_off
// 10 and R 10, A is 0.0028333, B is -0.26471 and C is 0.110667, so 0.1 + 8A (2B + 1) - C gives 0.
void smoothConstants(double rOn, double rOff, double R, MerckPars* pars) {
    const double w = rOff - rOn;
    const double A = (1.0 + (2.0 / 3.0) * (w / R)) / (w * w * R * R);
    const double h = 1.0 / (2.0 * w);
    const double B = -(h + h / (3.0 * A * w * R * R * R));
    const double C = A * w * w * w * (B * w + 1.0) + 1.0 / R;
    if (pars->printLevel > 3 && 6.0 / (R * R * R) < 6.0 * A) {
        KX_printf("\ns The force constant in the smoothed electrstatic potential\n has an inflexion point.\n\n");
    }
    pars->elecSwitch[0] = A;
    pars->elecSwitch[1] = B;
    pars->elecSwitch[2] = C;
}

bool strictlyInside(double v) { return v > 0.0 && v < 1.0; }

}  // namespace

void seteqsm_(const double* rOn, const double* rOff, MerckPars* pars) {
    if (*rOn > kNoCutoff) {
        // A and B keep their old values; a pair with r <= r_on gets 1/rho - 0 and does not reach
        // the polynomial that reads them.
        pars->elecSwitch[2] = 0.0;
        return;
    }
    // At the cut-off the buffered rho is r_off + 0.05, so R carries the shift while the width w
    // does not.
    smoothConstants(*rOn, *rOff, *rOff + 0.05, pars);
}

void seteqsm_ub(const double* rOn, const double* rOff, MerckPars* pars) {
    if (*rOn >= kNoCutoff) {
        pars->elecSwitch[2] = 0.0;
        return;
    }
    smoothConstants(*rOn, *rOff, *rOff, pars);
}

double smoothedCoulombFactor(const double elecSwitch[3], double rOn, double rOff, double r, double rho) {
    if (r > rOff) return 0.0;
    if (r <= rOn) return 1.0 / rho - elecSwitch[2];
    const double s = r - rOn;
    return 1.0 / rho + elecSwitch[0] * s * s * s * (elecSwitch[1] * s + 1.0) - elecSwitch[2];
}

int fitSmooth(double rOn, double rOff, const double target[3], double coefficients[3], int printLevel) {
    return fitSmoothExtrema(rOn, rOff, target, coefficients, printLevel) != 0 ? 1 : 0;
}

// With s = r_off - r the fit is a3 s^3 + a4 s^4 + a5 s^5, which vanishes at the cut-off with its
// first two derivatives, leaving three equations at s = w. For w = 1 and target (1, 0, 0) the
// solution is 10, -15, 6, stored as (-10, -1.5, -0.4); its slope peaks at s = 0.5, so the result
// is kSwitchSlopeExtremum.
int fitSmoothExtrema(double rOn, double rOff, const double target[3], double coefficients[3], int printLevel) {
    const double w = rOff - rOn;
    const double w2 = w * w, w3 = w2 * w, w4 = w3 * w, w5 = w4 * w;
    // Column-major rows (w^3, w^4, w^5), (-3w^2, -4w^3, -5w^4), (6w, 12w^2, 20w^3).
    double a[9] = {w3, -3.0 * w2, 6.0 * w, w4, -4.0 * w3, 12.0 * w2, w5, -5.0 * w4, 20.0 * w3};
    double b[3] = {target[0], target[1], target[2]};
    const int n = 3, nrhs = 1;
    int ipiv[3];
    int info = 0;
    dgesv_(&n, &nrhs, a, &n, ipiv, b, &n, &info);
    const double a3 = b[0], a4 = b[1], a5 = b[2];
    // a3 is a divisor below, so |a3| up to 1e-10 counts as degenerate. The zeros make
    // switchPolynomial 0 at every r, and the returned 0 looks the same as a fit without extrema.
    if (info != 0 || a3 * a3 <= 1e-20) {
        if (printLevel > 3) {
            KX_printf("WARNING: Switching function is degenerate\n");
            KX_printf("         Derivatives will be discontinous\n");
        }
        coefficients[0] = coefficients[1] = coefficients[2] = 0.0;
        return 0;
    }
    coefficients[0] = -a3;
    coefficients[1] = a4 / a3;
    coefficients[2] = a5 / a4;

    int result = 0;
    // dE/ds is s^2 (3 a3 + 4 a4 s + 5 a5 s^2). The bracket's roots are divided by w, so 0 to 1
    // spans the range.
    const double disc = 16.0 * a4 * a4 - 60.0 * a3 * a5;
    if (disc >= 0.0) {
        const double root = std::sqrt(disc);
        const double xPlus = (-4.0 * a4 + root) / (10.0 * a5) / w;
        const double xMinus = (-4.0 * a4 - root) / (10.0 * a5) / w;
        if (strictlyInside(xPlus)) {
            result |= kSwitchValueExtremum;
            if (printLevel > 2) KX_printf("WARNING: VdW Switching function has extrema\n");
        } else if (strictlyInside(xMinus)) {
            result |= kSwitchValueExtremum;
            if (printLevel > 2) KX_printf("WARNING: Switching function has extrema\n");
        }
    }
    // The same test on the second derivative, s (6 a3 + 12 a4 s + 20 a5 s^2).
    const double discD = 144.0 * a4 * a4 - 480.0 * a3 * a5;
    if (discD >= 0.0) {
        const double root = std::sqrt(discD);
        const double yPlus = (-12.0 * a4 + root) / (40.0 * a5) / w;
        const double yMinus = (-12.0 * a4 - root) / (40.0 * a5) / w;
        if (strictlyInside(yPlus)) {
            result |= kSwitchSlopeExtremum;
            if (printLevel > 3) KX_printf("WARNING: Switching derivatives (2) have extrema\n");
        } else if (strictlyInside(yMinus)) {
            result |= kSwitchSlopeExtremum;
            if (printLevel > 3) KX_printf("WARNING: Switching derivatives (1) have extrema\n");
        }
    }
    return result;
}

double switchPolynomial(const double coefficients[3], double rOff, double r) {
    const double s = rOff - r;
    return -coefficients[0] * s * s * s * (1.0 + coefficients[1] * s * (1.0 + coefficients[2] * s));
}
