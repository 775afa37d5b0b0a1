// Line search of the rigid alignment fit (More-Thuente with the package's
// own repairs). The settings that setlisal_ once kept in shared blocks are
// constants here; the state of a search lives in the locals of its call.
#include "geometry/AlignLineSearch.h"

#include <algorithm>
#include <cmath>

namespace {

// Settings of the search (ftol, gtol, maxfev are what setlisal_ sets).
constexpr double kFtol = 1e-10;
constexpr double kGtol = 0.9;
// Evaluation budget of one search. After 15 evaluations the step is set back to the best one seen,
// so the 16th and last is spent on that point.
constexpr int kMaxfev = 16;
// Smaller than the relative spacing of doubles (about 1.1e-16 at least), so the width test built
// on it holds only once both interval ends coincide.
constexpr double kXtol = 1e-17;
constexpr double kStpmin = 1e-20;
constexpr double kStpmax = 1e20;
constexpr double kXtrapf = 4.0;
constexpr double kShrink = 0.66;
constexpr double kHalf = 0.5;
// Single-precision constants of the original package, kept for identical
// step sequences.
constexpr double kExtension = static_cast<double>(0.9f);
// Slightly above the double 0.66 of kShrink; merging the two constants would alter the steps.
constexpr double kStepShrink = static_cast<double>(0.66f);

double dot(int n, const double* a, const double* b) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += a[i] * b[i];
  return s;
}

double norm(int n, const double* a) { return std::sqrt(dot(n, a, a)); }

}  // namespace

namespace {

struct MachineConstants {
  double eps, rmin;
};

MachineConstants machineConstants() {
  double e = 1.0;
  while (1.0 + e / 2.0 != 1.0) e /= 2.0;
  // Halving e once more makes 1 + e == 1: e is the machine epsilon.
  const double eps = e;
  double tiny = 1.0;
  // Divides by 16 until the result underflows to zero. With gradual underflow tiny ends at
  // 2^-1072, and rmin = 100 * tiny / eps comes to about 8.9e-306, whose reciprocal is still
  // finite.
  for (;;) {
    const double next = tiny * 0.0625;
    if (next == 0.0) break;
    tiny = next;
  }
  return {eps, 100.0 * tiny / eps};
}

}  // namespace

double tnmach_(int* k) {
  // Computed on the first call only; the initialisation of a local static is thread-safe.
  static const MachineConstants constants = machineConstants();
  if (*k == 1) return constants.eps;
  if (*k == 2) return constants.rmin;
  return 1.0 / constants.rmin;
}

void setlisal_(int* n, int* options, double* params, int* inform) {
  if (*n <= 0) return;
  *inform = -10;
  const int nn = *n;
  // Three entries scale with n. These arrays do not steer mlinesal_, which reads the constants at
  // the top, so a changed setting has to be made there.
  const int opt[18] = {0, 0, 0, 100 * nn, nn, 100 * nn, 0, 0, 0, 1, 6, 1, 0, 20, 0, 1, 0, 0};
  std::copy(opt, opt + 18, options);
  int one = 1;
  const double par[8] = {1e-8, std::sqrt(tnmach_(&one)), 0.5, 0.5, 1e-10, 1e-4, 0.9, 1e-7};
  std::copy(par, par + 8, params);
}

void newstpal_(double* stx, double* fx, double* dx, double* sty, double* fy, double* dy, double* stp, double* fp,
               double* dp, int* brackt, double* stpmin, double* stpmax, int* info) {
  *info = 0;
  // The trial must lie inside a bracket and downhill from stx. A zero dx or stp == stx makes the
  // product 0 and returns here, which keeps the divisions by |dx| and by stp - stx below defined.
  if ((*brackt && (*stp <= std::min(*stx, *sty) || *stp >= std::max(*stx, *sty))) || *dx * (*stp - *stx) >= 0.0 ||
      *stpmax < *stpmin) {
    return;
  }
  // The trial slope with the sign of dx taken out: negative means the slope changed sign between
  // stx and stp.
  const double sgnd = *dp * (*dx / std::fabs(*dx));
  bool bound = false;
  double stpf = 0.0;
  if (*fp > *fx) {
    // Case 1: a higher value; the minimum is bracketed.
    *info = 1;
    bound = true;
    // Minimum of the cubic through both values and slopes. For f = 2x^2 - x with stx = 0 and stp =
    // 1: theta = -3 - 1 + 3 = -1, s = 3, gamma = 2, r = 2 / 8, so stpc = 0.25, the true minimum;
    // stpq agrees.
    const double theta = 3.0 * (*fx - *fp) / (*stp - *stx) + *dx + *dp;
    // Dividing by the largest magnitude keeps the squares under the root from overflowing.
    const double s = std::max({std::fabs(theta), std::fabs(*dx), std::fabs(*dp)});
    double gamma = s * std::sqrt((theta / s) * (theta / s) - (*dx / s) * (*dp / s));
    if (*stp < *stx) gamma = -gamma;
    const double p = (gamma - *dx) + theta;
    const double q = ((gamma - *dx) + gamma) + *dp;
    const double r = p / q;
    const double stpc = *stx + r * (*stp - *stx);
    const double stpq = *stx + ((*dx / ((*fx - *fp) / (*stp - *stx) + *dx)) / 2.0) * (*stp - *stx);
    // Takes the cubic step if it is nearer to stx, otherwise the midpoint of the two, so the
    // choice leans towards the lower end.
    stpf = std::fabs(stpc - *stx) < std::fabs(stpq - *stx) ? stpc : stpc + (stpq - stpc) / 2.0;
    *brackt = 1;
  } else if (sgnd < 0.0) {
    // Case 2: lower value, slopes of opposite sign; bracketed.
    *info = 2;
    const double theta = 3.0 * (*fx - *fp) / (*stp - *stx) + *dx + *dp;
    const double s = std::max({std::fabs(theta), std::fabs(*dx), std::fabs(*dp)});
    double gamma = s * std::sqrt((theta / s) * (theta / s) - (*dx / s) * (*dp / s));
    if (*stp > *stx) gamma = -gamma;
    const double p = (gamma - *dp) + theta;
    const double q = ((gamma - *dp) + gamma) + *dx;
    const double r = p / q;
    const double stpc = *stp + r * (*stx - *stp);
    // Secant step to the zero of the slope: slopes -1 at 0 and 1 at 1 give 0.5. The candidate
    // farther from stp is taken.
    const double stpq = *stp + (*dp / (*dp - *dx)) * (*stx - *stp);
    stpf = std::fabs(stpc - *stp) > std::fabs(stpq - *stp) ? stpc : stpq;
    *brackt = 1;
  } else if (std::fabs(*dp) < std::fabs(*dx)) {
    // Case 3: lower value, same sign, the slope decreases in magnitude.
    *info = 3;
    bound = true;
    const double theta = 3.0 * (*fx - *fp) / (*stp - *stx) + *dx + *dp;
    const double s = std::max({std::fabs(theta), std::fabs(*dx), std::fabs(*dp)});
    // The cubic may have no minimum here, which makes the radicand negative; the clamp turns that
    // into gamma = 0, and the test on r below then goes to a step limit.
    double gamma = s * std::sqrt(std::max(0.0, (theta / s) * (theta / s) - (*dx / s) * (*dp / s)));
    if (*stp > *stx) gamma = -gamma;
    const double p = (gamma - *dp) + theta;
    const double q = (gamma + (*dx - *dp)) + gamma;
    const double r = p / q;
    double stpc;
    if (r < 0.0 && gamma != 0.0) {
      stpc = *stp + r * (*stx - *stp);
    } else if (*stp > *stx) {
      stpc = *stpmax;
    } else {
      stpc = *stpmin;
    }
    const double stpq = *stp + (*dp / (*dp - *dx)) * (*stx - *stp);
    if (*brackt) {
      // Inside a bracket the candidate nearer to stp is taken; without one the farther, to
      // extrapolate faster.
      stpf = std::fabs(*stp - stpc) < std::fabs(*stp - stpq) ? stpc : stpq;
    } else {
      stpf = std::fabs(*stp - stpc) > std::fabs(*stp - stpq) ? stpc : stpq;
    }
  } else {
    // Case 4: lower value, same sign, the slope does not decrease.
    *info = 4;
    // With a bracket the cubic runs through stp and sty instead of stx; without one the step goes
    // straight to the limit.
    if (*brackt) {
      const double theta = 3.0 * (*fp - *fy) / (*sty - *stp) + *dy + *dp;
      const double s = std::max({std::fabs(theta), std::fabs(*dy), std::fabs(*dp)});
      double gamma = s * std::sqrt((theta / s) * (theta / s) - (*dy / s) * (*dp / s));
      if (*stp > *sty) gamma = -gamma;
      const double p = (gamma - *dp) + theta;
      const double q = ((gamma - *dp) + gamma) + *dy;
      const double r = p / q;
      stpf = *stp + r * (*sty - *stp);
    } else {
      stpf = *stp > *stx ? *stpmax : *stpmin;
    }
  }
  // Update the interval.
  if (*fp > *fx) {
    *sty = *stp;
    *fy = *fp;
    *dy = *dp;
  } else {
    // The minimum now lies between the old stx and the trial, so the old stx becomes the other
    // end. This must happen before stx is overwritten.
    if (sgnd < 0.0) {
      *sty = *stx;
      *fy = *fx;
      *dy = *dx;
    }
    *stx = *stp;
    *fx = *fp;
    *dx = *dp;
  }
  stpf = std::max(*stpmin, std::min(*stpmax, stpf));
  *stp = stpf;
  // Uses the updated ends: with stx = 0 and sty = 1 the next step is at most about 0.66, so it
  // cannot settle close to the far end.
  if (*brackt && bound) {
    const double limit = *stx + kStepShrink * (*sty - *stx);
    *stp = *sty > *stx ? std::min(limit, *stp) : std::max(limit, *stp);
  }
}

// Each round moves to the trial step, evaluates there, tests for an end and otherwise lets
// newstpal_ shrink or extend the interval. Steps are always measured from the start point saved in
// x0.
void mlinesal_(int* n, double* x, double* f, double* g, double* p, double* stp, int* info, double* x0, int* nfev,
               int* evalFlag, void* data, AlignEvalFn evaluate, AlignMoveFn move, AlignSlopeFn slope) {
  const int nn = *n;
  *nfev = 0;
  int infoc = 1;  // case of the last step computation; 0 failed
  // Returns with nfev = 0 and info as the caller passed it.
  if (nn <= 0 || *stp <= 0.0) return;

  double dginit = slope(n, g, p);
  for (int i = 0; i < nn; ++i) x0[i] = x[i];

  // Repair an uphill direction: blend with -g, then take -g itself.
  int repairs = 0;
  if (dginit >= 0.0) {
    repairs = 1;
    const double gnorm = norm(nn, g);
    if (gnorm > 0.0) {
      // norm(nn, p) is taken afresh for each j, from a p already partly changed; moving it out of
      // the loop would change the direction.
      for (int j = 0; j < nn; ++j) p[j] -= (norm(nn, p) / gnorm) * g[j];
    }
    dginit = slope(n, g, p);
    if (dginit >= 0.0) {
      repairs = 2;
      for (int j = 0; j < nn; ++j) p[j] = -g[j];
      dginit = slope(n, g, p);
      // Even -g does not descend, as with a zero gradient. x has not moved and nfev is 0, which
      // tells this 7 from the one set after a first trial.
      if (dginit >= 0.0) {
        *info = 7;
        return;
      }
    }
  }

  bool stage1 = true;
  int brackt = 0;
  const double finit = *f;
  const double dgtest = kFtol * dginit;
  double width = kStpmax - kStpmin;
  double width1 = width / kHalf;
  double stx = 0.0, fx = finit, dgx = dginit;
  double sty = 0.0, fy = finit, dgy = dginit;
  // If no trial gets below finit, the fall-back is step 0, the start point itself.
  double bestStp = 0.0, bestF = finit;
  const double fext = finit + kExtension * dginit;
  int mode = *evalFlag != 0 ? 1 : 33;
  double scratch[4] = {0.0, 0.0, 0.0, 0.0};
  double hScratch[36];
  double dg = dginit;
  int status = 0;

  for (;;) {
    double stmin, stmax;
    if (brackt) {
      stmin = std::min(stx, sty);
      stmax = std::max(stx, sty);
    } else {
      stmin = stx;
      // Upper limit while extrapolating: stx = 0 and stp = 1 give 5; if that step is taken and stx
      // becomes 1, the next limit is 5 + 4 * 4 = 21.
      stmax = *stp + kXtrapf * (*stp - stx);
    }
    *stp = std::max(*stp, kStpmin);
    *stp = std::min(*stp, kStpmax);
    // Out of options: go back to the best step. It is evaluated again below, so that x, f and g
    // belong to it.
    if ((brackt && (*stp <= stmin || *stp >= stmax)) || *nfev >= kMaxfev - 1 || infoc == 0 ||
        (brackt && stmax - stmin <= kXtol * stmax)) {
      *stp = bestStp;
    }

    move(n, x, x0, stp, p);
    double out[2] = {0.0, 0.0};
    evaluate(n, x, out, g, hScratch, &scratch[0], &scratch[1], &mode, &scratch[2], data);
    *f = out[0];
    *nfev += 1;
    dg = slope(n, g, p);
    const double ftest1 = finit + *stp * dgtest;

    // Later tests overwrite earlier ones, so convergence (1) wins over every early stop.
    status = 0;
    if ((brackt && (*stp <= stmin || *stp >= stmax)) || infoc == 0) status = 6;
    if (*stp == kStpmax && *f <= ftest1 && dg <= dgtest) status = 5;
    if (*stp == kStpmin && (*f > ftest1 || dg >= dgtest)) status = 4;
    if (*nfev >= kMaxfev) status = 3;
    if (brackt && stmax - stmin <= kXtol * stmax) status = 2;
    // Strong Wolfe test: enough decrease, and a slope of at most 0.9 times the initial one in
    // magnitude.
    if (*f <= ftest1 && std::fabs(dg) <= -kGtol * dginit) status = 1;
    // Keep extrapolating while the decrease is large and the slope still
    // points downhill.
    if (status == 1 && dg * dginit > 0.0 && *nfev < kMaxfev / 2 && !brackt && *f <= fext) status = 0;
    // Leaving before the next step is computed keeps stp, x, f and g at the same point.
    if (status != 0) break;

    // Once a trial has enough decrease and a slope no longer steeply downhill, the search works on
    // the plain function for good.
    if (stage1 && *f <= ftest1 && dg >= std::min(kFtol, kGtol) * dginit) stage1 = false;
    if (*f < bestF) {
      bestStp = *stp;
      bestF = *f;
    }

    if (stage1 && *f <= fx && *f > ftest1 && !brackt) {
      // The modified function (value minus the sufficient-decrease line).
      double fm = *f - *stp * dgtest;
      double fxm = fx - stx * dgtest;
      double fym = fy - sty * dgtest;
      double dgm = dg - dgtest;
      double dgxm = dgx - dgtest;
      double dgym = dgy - dgtest;
      newstpal_(&stx, &fxm, &dgxm, &sty, &fym, &dgym, stp, &fm, &dgm, &brackt, &stmin, &stmax, &infoc);
      // Adds the line back, as stx and sty may have moved and the interval is stored in plain
      // values.
      fx = fxm + stx * dgtest;
      fy = fym + sty * dgtest;
      dgx = dgxm + dgtest;
      dgy = dgym + dgtest;
    } else {
      double fcur = *f;
      newstpal_(&stx, &fx, &dgx, &sty, &fy, &dgy, stp, &fcur, &dg, &brackt, &stmin, &stmax, &infoc);
    }

    if (brackt) {
      // Forces a bisection when the interval has not shrunk below 0.66 of its width two updates
      // ago: from 1.0 to 0.7 takes the midpoint.
      if (std::fabs(sty - stx) >= kShrink * width1) *stp = stx + kHalf * (sty - stx);
      width1 = width;
      width = std::fabs(sty - stx);
    }
  }

  if (status == 1) {
    *info = infoc;
    // Cases 3 and 4 become 5 and 6 when no bracket was found.
    if ((infoc == 3 || infoc == 4) && !brackt) *info += 2;
    if (*nfev == 1) *info = dg * dginit < 0.0 ? 7 : 8;
    // Only the full replacement by -g is reported; the blended direction leaves info unchanged.
    if (repairs == 2) *info += 10;
  } else {
    *info = *stp == 0.0 ? -status - 10 : -status;
  }
}
