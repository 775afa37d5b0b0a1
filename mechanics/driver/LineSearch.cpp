// Line search and safeguarded step; see LineSearch.h.
#include "mechanics/driver/LineSearch.h"

#include "kx/KXOutput.h"
#include "mechanics/driver/MinCoords.h"
#include "mechanics/driver/TruncatedNewton.h"
#include "mechanics/forcefield/MerckPars.h"

#include <algorithm>
#include <cmath>

namespace {

// The search moves the coordinates along p by a trial step, evaluates energy and gradient there,
// and either accepts the point or asks newstp_ for the next step. Two ends are carried from trial
// to trial: bx, the best end, and by, the other one; once the bracket flag is set, the minimum is
// sought between them. When energy differences sink into the noise, the loop stops using newstp_
// and places steps from slopes alone. Each trial starts from xbase, so x, f and g describe the
// latest evaluated step.
constexpr double kStepMin = 1e-20;
// Relative width below which a bracket counts as closed and the search stops.
constexpr double kRelWidth = 1e-17;
// Without a bracket the next step may go this many times the last advance beyond the trial: from 0
// with a trial at 1, the limit is 5.
constexpr double kExtrapolate = 4.0;

// One end of the search interval: step length, energy, and slope along the path at that step.
struct End {
    double step, f, d;
};

}  // namespace

// Picks one of four cases from the energies and slopes at the best end and the trial, interpolates
// a new step, then updates the ends and limits the step.
void newstp_(double* sb, double* fb, double* db, double* so, double* fo, double* do_, double* st, const double* ft,
             const double* dt, int* bracket, const double* stmin, const double* stmax, int* result) {
    const double sbv = *sb, stv = *st, fbv = *fb, ftv = *ft, dbv = *db, dtv = *dt;
    // Result 0 leaves both ends and st as they were. Past this test dbv is nonzero and points from
    // the best end towards the trial, which the divisions below rely on. The caller reacts to 0 by
    // evaluating its best step once more and stopping.
    if ((*bracket && (stv <= std::min(sbv, *so) || stv >= std::max(sbv, *so))) || dbv * (stv - sbv) >= 0.0 ||
        *stmax < *stmin) {
        *result = 0;
        return;
    }
    // Negative when the two slopes have opposite signs, so that a minimum lies between them: dbv =
    // -2 and dtv = 3 give -3.
    const double sgnd = dtv * (dbv / std::fabs(dbv));
    bool bound = false;
    double next;
    // The energy rose, so the minimum is bracketed. With sb = 0, fb = 0, db = -1 and st = 1, ft =
    // 1, dt = 4, the cubic gives c = 1/3 and the quadratic q = 0.25; c is farther from sb, so next
    // is their mean, about 0.292.
    if (ftv > fbv) {
        *result = 1;
        bound = true;
        const double theta = 3.0 * (fbv - ftv) / (stv - sbv) + dbv + dtv;
        const double s = std::max({std::fabs(theta), std::fabs(dbv), std::fabs(dtv)});
        // Dividing by s keeps the squares from overflowing, and the floor of 0 keeps a negative
        // radicand out of the square root.
        double gamma = s * std::sqrt(std::max(0.0, (theta / s) * (theta / s) - (dbv / s) * (dtv / s)));
        if (stv < sbv) gamma = -gamma;
        const double r = (gamma - dbv + theta) / (2.0 * gamma - dbv + dtv);
        const double c = sbv + r * (stv - sbv);
        const double q = sbv + (dbv / ((fbv - ftv) / (stv - sbv) + dbv)) * 0.5 * (stv - sbv);
        next = std::fabs(c - sbv) < std::fabs(q - sbv) ? c : c + 0.5 * (q - c);
        *bracket = 1;
    } else if (sgnd < 0.0) {
        *result = 2;
        // Lower energy but a slope of opposite sign: the minimum is bracketed again, and the
        // candidate farther from the trial wins. The secant q is the zero of the line through both
        // slopes; for slopes -2 at 0 and 1 at 1 it is 2/3.
        const double theta = 3.0 * (fbv - ftv) / (stv - sbv) + dbv + dtv;
        const double s = std::max({std::fabs(theta), std::fabs(dbv), std::fabs(dtv)});
        double gamma = s * std::sqrt(std::max(0.0, (theta / s) * (theta / s) - (dbv / s) * (dtv / s)));
        if (stv > sbv) gamma = -gamma;
        const double r = (gamma - dtv + theta) / (2.0 * gamma - dtv + dbv);
        const double c = stv + r * (sbv - stv);
        const double q = stv + (dtv / (dtv - dbv)) * (sbv - stv);
        next = std::fabs(c - stv) > std::fabs(q - stv) ? c : q;
        *bracket = 1;
    } else if (std::fabs(dtv) < std::fabs(dbv)) {
        *result = 3;
        // Same slope sign but flatter, so the minimum may lie beyond the trial.
        bound = true;
        const double theta = 3.0 * (fbv - ftv) / (stv - sbv) + dbv + dtv;
        const double s = std::max({std::fabs(theta), std::fabs(dbv), std::fabs(dtv)});
        double gamma = s * std::sqrt(std::max(0.0, (theta / s) * (theta / s) - (dbv / s) * (dtv / s)));
        if (stv > sbv) gamma = -gamma;
        const double r = (gamma - dtv + theta) / (gamma + (dbv - dtv) + gamma);
        double c;
        // The cubic counts only if its minimum lies beyond the trial (r negative); otherwise the
        // limit in that direction stands in for it.
        if (r < 0.0 && gamma != 0.0)
            c = stv + r * (sbv - stv);
        else
            c = stv > sbv ? *stmax : *stmin;
        const double q = stv + (dtv / (dtv - dbv)) * (sbv - stv);
        // Inside a bracket the candidate nearer the trial is taken, to stay cautious; without one
        // the farther is taken, to advance faster.
        if (*bracket)
            next = std::fabs(stv - c) < std::fabs(stv - q) ? c : q;
        else
            next = std::fabs(stv - c) > std::fabs(stv - q) ? c : q;
    } else {
        *result = 4;
        // The slope did not flatten, so the best end says little about the minimum. A bracket
        // allows a cubic through the trial and the other end; without one the step goes straight
        // to a limit.
        if (*bracket) {
            const double sov = *so, fov = *fo, dov = *do_;
            const double theta = 3.0 * (ftv - fov) / (sov - stv) + dov + dtv;
            const double s = std::max({std::fabs(theta), std::fabs(dov), std::fabs(dtv)});
            double gamma = s * std::sqrt(std::max(0.0, (theta / s) * (theta / s) - (dov / s) * (dtv / s)));
            if (stv > sov) gamma = -gamma;
            const double r = (gamma - dtv + theta) / (2.0 * gamma - dtv + dov);
            next = stv + r * (sov - stv);
        } else {
            next = stv > sbv ? *stmax : *stmin;
        }
    }
    // A higher trial replaces only the other end. Otherwise the trial becomes the best end, and
    // the old best end becomes the other one if the slope changed sign, which keeps the minimum
    // between them.
    if (ftv > fbv) {
        *so = stv;
        *fo = ftv;
        *do_ = dtv;
    } else {
        if (sgnd < 0.0) {
            *so = sbv;
            *fo = fbv;
            *do_ = dbv;
        }
        *sb = stv;
        *fb = ftv;
        *db = dtv;
    }
    next = std::min(*stmax, std::max(*stmin, next));
    if (*bracket && bound) {
        // Uses the ends just updated: the step may go at most 0.66 of the way from the best end to
        // the other, so that the bracket keeps shrinking.
        const double limit = *sb + 0.66 * (*so - *sb);
        next = *so > *sb ? std::min(limit, next) : std::max(limit, next);
    }
    *st = next;
}

void linesearcht_(const int* n, double* x, double* f, double* g, double* p, const double* ftol, const double* gtol,
                  const int* maxfev, double* alpha, double* stpmax, int* code, double* xbase, int* nfev,
                  const int* printLevel, const int* lsFlag, const int* mm4Flag, MerckPars* pars) {
    const int N = *n;
    *nfev = 0;
    // Unusable input returns before x, f, g or p is touched, with nfev at 0.
    if (N < 1 || *alpha <= 0.0 || *ftol < 0.0 || *gtol < 0.0 || *stpmax < kStepMin || *maxfev < 1) return;
    double d0 = varDot(N, g, p);
    const double G0 = varDot(N, g, g);
    std::copy(x, x + N, xbase);
    int repairs = 0;
    if (d0 >= 0.0) {
        if (*printLevel > 1) KX_printf("WARNING: Hessian not accurate (l)");
        repairs = 1;
        // The scale gives the added -g part the length of p. The new slope is then the old one
        // minus |p||g|, which cannot be positive apart from rounding; it stays at 0 when p runs
        // along +g. Only then is p replaced by -g, and that fails only for a vanishing gradient.
        const double scale = std::sqrt(varDot(N, p, p) / std::max(G0, 1e-300));
        for (int i = 0; i < N; ++i) p[i] -= scale * g[i];
        d0 = varDot(N, g, p);
        if (d0 >= 0.0) {
            if (*printLevel > 1) KX_printf(" ...Hessian not accurate in 2 directions");
            repairs = 2;
            for (int i = 0; i < N; ++i) p[i] = -g[i];
            d0 = varDot(N, g, p);
        }
        if (*printLevel > 1) KX_printf("\n");
        if (d0 >= 0.0) {
            KX_printf("WARNING: GRADIENT not accurate\n");
            *code = 7;
            return;
        }
        *alpha = 0.25 / std::sqrt(largestTripleSq(N, p));
        *stpmax = 5.0 * *alpha;
    }
    // Relative energy noise: with f0 = 99 and the smaller value, changes under 5e-7 count as
    // noise.
    const double noise = *mm4Flag ? 5e-5 : 5e-9;
    const double f0 = *f;
    // Negative, since d0 is negative here; it is the slope of the line the energy must fall below
    // to count as a sufficient decrease.
    const double dtest = *ftol * d0;
    const int word = *lsFlag == 0 ? 33 : 1;
    // Starts nonzero because 0 would end the search at its first trial.
    int result = 1, bracket = 0;
    bool stage1 = true, noisy = false;
    double width = *stpmax - kStepMin, width1 = 2.0 * width;
    End bx = {0.0, f0, d0}, by = {0.0, f0, d0};
    double bestStep = 0.0, bestF = f0, bestD = d0, bestG = d0;
    double scaleS = 0.0;
    double stmin = 0.0, stmax = 0.0;
    for (;;) {
        if (bracket) {
            stmin = std::min(bx.step, by.step);
            stmax = std::max(bx.step, by.step);
        } else {
            stmin = bx.step;
            stmax = *alpha + kExtrapolate * (*alpha - bx.step);
        }
        *alpha = std::min(*stpmax, std::max(kStepMin, *alpha));
        // The search is about to end, so this last evaluation goes to the best step found, leaving
        // x, f and g at that point rather than at a poorer trial.
        if ((bracket && (*alpha <= stmin || *alpha >= stmax)) || *nfev >= *maxfev - 1 || result == 0 ||
            (bracket && stmax - stmin <= kRelWidth * stmax)) {
            if (bestStep != 0.0)
                *alpha = bestStep;
            else if (*printLevel > 3)
                KX_printf("WARNING: Unable to decrease energy in line search (l)\n");
        }
        // Trial.
        moveatoms_(n, x, xbase, alpha, p, pars);
        double E[kTnEnergySlots];
        int status = 0;
        const int zero = 0;
        (void)zero;
        tnEvaluate(N, x, E, g, nullptr, nullptr, nullptr, word, &status, pars);
        ++*nfev;
        *f = E[0];
        const double d = calgdp_(n, g, p, xbase, x, pars);
        const double G = varDot(N, g, g);
        if (!std::isfinite(*f) || !std::isfinite(d) || !std::isfinite(G)) {
            std::copy(xbase, xbase + N, x);
            *f = f0;
            *code = kLsNotFinite;
            return;
        }
        const double ftest = f0 + *alpha * dtest;
        // Once set, noisy stays set for the rest of the call. A bracket built on energies that no
        // longer differ is dropped from the second evaluation on.
        if (std::fabs(f0 - *f) < noise * (std::fabs(f0) + 1.0)) {
            noisy = true;
            if (*nfev >= 2 && bracket) bracket = 0;
        }
        int info = 0;
        // Order matters: later tests overwrite earlier ones, so acceptance (1) wins over every
        // stop reason. The equality tests on alpha work because clamping stores the limits
        // themselves.
        if ((bracket && (*alpha <= stmin || *alpha >= stmax)) || result == 0) info = 6;
        if (*alpha == *stpmax && *f <= ftest && d <= dtest) info = 5;
        if (*alpha == kStepMin && (*f > ftest || d >= dtest)) info = 4;
        if (*nfev >= *maxfev) info = 3;
        if (bracket && stmax - stmin <= kRelWidth * stmax) info = 2;
        // With ftol below the noise, the energy test is left out and the slope test is tightened
        // by 0.7 in exchange.
        if ((*ftol < noise && std::fabs(d) <= 0.7 * *gtol * std::fabs(d0)) ||
            (*ftol >= noise && *f <= ftest && std::fabs(d) <= *gtol * std::fabs(d0)))
            info = 1;
        if (info == 0 && noisy && ((std::fabs(d) < std::fabs(d0) && G < G0) || std::fabs(d) <= *gtol * std::fabs(d0)))
            info = 1;
        // Withdraws an acceptance while the path still runs downhill steeply and evaluations
        // remain: with f0 = 10 and d0 = -2, an energy of 8.2 or less keeps the search going.
        if (info == 1 && d * d0 > 0.0 && *nfev < *maxfev / 2 && !bracket && *f <= f0 + 0.9 * d0) info = 0;
        if (*printLevel > 3) {
            if (scaleS == 0.0) {
                scaleS = 1.73 / (N * std::sqrt(varDot(N, p, p)));
                KX_printf(" ..ls : %2d", 0);
                KX_printf(" %12.4e", 0.0);
                KX_printf(" %12.3e", 0.0);
                KX_printf(" g*s= %9.1e", d0 * scaleS);
                KX_printf(" |G|= %9.1e\n", std::sqrt(G0));
            }
            KX_printf(" ..ls : %2d", *nfev);
            KX_printf(" %12.4e", *f - f0);
            KX_printf(" %12.3e", *alpha);
            KX_printf(" g*s= %9.1e", d * scaleS);
            KX_printf(" |G|= %9.1e", std::sqrt(G));
            KX_printf(" [%d]", info);
            KX_printf(noisy ? " (g)" : " (f)");
            if (bracket) KX_printf(" [] ");
            KX_printf("\n");
        }
        if (info == 1) {
            // A first-trial acceptance gives 7 if the slope changed sign, else 8. The failed
            // repair above also returns 7, but with nfev 0. Later acceptances give the newstp_
            // case, with 3 and 4 becoming 5 and 6 when there is no bracket.
            if (*nfev == 1)
                *code = d * d0 < 0.0 ? 7 : 8;
            else
                *code = !bracket && (result == 3 || result == 4) ? result + 2 : result;
            if (repairs == 2) *code += 10;
            return;
        }
        if (info != 0) {
            *code = -info - (*alpha == 0.0 ? 10 : 0);
            return;
        }
        // Update.
        const double trial = *alpha;
        if (stage1 && *f <= ftest && d >= std::min(*ftol, *gtol) * d0) stage1 = false;
        // Energies rank the trials until noise sets in; after that, gradient size and slope do.
        if (!noisy) {
            if (*f < bestF) {
                bestStep = *alpha;
                bestF = *f;
                bestD = d;
            }
        } else if (G < bestG || (bestStep == 0.0 && std::fabs(d) < std::fabs(bestD))) {
            bestStep = *alpha;
            bestF = *f;
            bestD = d;
            bestG = G;
        }
        // Step at which a straight line through two slopes reaches zero: -2 at 0 and -1 at 1 give
        // 2.
        auto zeroOfLine = [](double s1, double d1, double s2, double d2) { return s1 - d1 * (s2 - s1) / (d2 - d1); };
        if (noisy) {
            if (!bracket && d > 0.0) {
                bracket = 1;
                result = 2;
                by = {*alpha, *f, d};
                *alpha = std::fabs(*alpha - bx.step) < 0.01 ? 0.5 * (*alpha + bx.step)
                                                            : zeroOfLine(bx.step, bx.d, *alpha, d);
            } else if (!bracket && d > bx.d) {
                result = 4;
                // Still downhill but flatter: the last two points move up and their slopes are
                // extrapolated. The energy of bx may lag behind, because the energy branches are
                // not reached again once noisy is set.
                bx.step = by.step;
                bx.d = by.d;
                by = {*alpha, *f, d};
                *alpha = zeroOfLine(bx.step, bx.d, by.step, by.d);
            } else if (!bracket) {
                // The slope grew steeper, so extrapolation would point backwards; the step is
                // halved instead.
                result = 4;
                *alpha *= 0.5;
            } else {
                result = 2;
                // The sign of the slope decides which end the trial replaces, keeping the zero
                // between them. Nearly equal steps or slopes would make the secant unreliable,
                // hence the midpoint.
                if (d > 0.0)
                    by = {*alpha, *f, d};
                else
                    bx = {*alpha, *f, d};
                *alpha = std::fabs(by.step - bx.step) < 0.01 || std::fabs(by.d - bx.d) < 1e-10
                             ? 0.5 * (bx.step + by.step)
                             : zeroOfLine(bx.step, bx.d, by.step, by.d);
            }
        } else if (stage1 && *f <= bx.f && *f > ftest && !bracket) {
            // The shifted function f - s dtest until the first stage ends.
            double fm = *f - *alpha * dtest, dm = d - dtest;
            double fxm = bx.f - bx.step * dtest, dxm = bx.d - dtest;
            double fym = by.f - by.step * dtest, dym = by.d - dtest;
            newstp_(&bx.step, &fxm, &dxm, &by.step, &fym, &dym, alpha, &fm, &dm, &bracket, &stmin, &stmax, &result);
            // The shift is undone with the steps newstp_ has just stored, since an end may now sit
            // at another step than before the call.
            bx.f = fxm + bx.step * dtest;
            bx.d = dxm + dtest;
            by.f = fym + by.step * dtest;
            by.d = dym + dtest;
        } else {
            const double ft = *f;
            newstp_(&bx.step, &bx.f, &bx.d, &by.step, &by.f, &by.d, alpha, &ft, &d, &bracket, &stmin, &stmax,
                    &result);
        }
        if (bracket) {
            // width1 is the width two updates back. If the bracket has not shrunk below 0.66 of
            // it, interpolation is too slow and the midpoint is taken.
            if (std::fabs(by.step - bx.step) >= 0.66 * width1) *alpha = bx.step + 0.5 * (by.step - bx.step);
            width1 = width;
            width = std::fabs(by.step - bx.step);
        }
        // Stops early when the first trial nearly meets the slope test and the next step would
        // differ by less than 0.1. The trial step is put back so that alpha matches x, f and g.
        if (*nfev == 1 && std::fabs(d) <= 2.0 * *gtol * std::fabs(d0) && std::fabs(*alpha - trial) < 0.1) {
            *alpha = trial;
            *code = -2;
            return;
        }
        // A breakdown in the interpolation, such as a division by equal slopes, falls back to half
        // the last trial step.
        if (!std::isfinite(*alpha)) *alpha = 0.5 * trial;
    }
}
