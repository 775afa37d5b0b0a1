// Rigid superposition: the score's derivatives, the canonical frame, the
// line search and the fit.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "geometry/AlignLineSearch.h"
#include "geometry/Superpose.h"
#include "kx/KXOutput.h"

namespace {

std::string gOut;
void capture(const char* text) { gOut += text; }

// A small non-planar point set.
const std::vector<double> kPoints = {0.0, 0.0, 0.0, 1.5, 0.0, 0.0, 2.1, 1.3, 0.0, 0.4, 2.2, 0.9,
                                     -1.0, 0.7, -1.2, 1.1, -0.8, 1.7};

double evaluate(SuperposeData* d, const double* x, double* g = nullptr, double* h = nullptr, int mode = 0) {
  int n = 6;
  double out[2];
  double xc[6];
  for (int i = 0; i < 6; ++i) xc[i] = x[i];
  calcFGH_R(&n, xc, out, g, h, nullptr, nullptr, &mode, nullptr, d);
  return out[0];
}

void moveAll(const double* m, const std::vector<double>& in, std::vector<double>* out) {
  out->resize(in.size());
  for (size_t p = 0; p < in.size() / 3; ++p) Trans4x3(m, &in[3 * p], &(*out)[3 * p]);
}

}  // namespace

TEST(Superpose, Trans4FollowsTheAngleConvention) {
  // Rz first, then Ry, then Rx: (1, 0, 0) turned by 90 degrees about z
  // becomes (0, 1, 0), which a 90-degree turn about x takes to (0, 0, 1).
  double m[16];
  Trans4(m, 1.0, 2.0, 3.0, M_PI / 2, 0.0, M_PI / 2);
  double p[3] = {1.0, 0.0, 0.0};
  Trans4x3(m, p, p);
  EXPECT_NEAR(p[0], 1.0, 1e-12);
  EXPECT_NEAR(p[1], 2.0, 1e-12);
  EXPECT_NEAR(p[2], 4.0, 1e-12);
  EXPECT_EQ(m[12], 0.0);
  EXPECT_EQ(m[15], 1.0);
}

TEST(Superpose, OrientMolPutsAnchorsIntoTheCanonicalFrame) {
  std::vector<double> xyz = kPoints;
  double orient[6];
  orientMol(xyz.data(), 6, 1, 3, 4, orient);
  EXPECT_NEAR(xyz[3], 0.0, 1e-12);
  EXPECT_NEAR(xyz[4], 0.0, 1e-12);
  EXPECT_NEAR(xyz[5], 0.0, 1e-12);
  EXPECT_GT(xyz[9], 0.0);  // b on +x
  EXPECT_NEAR(xyz[10], 0.0, 1e-12);
  EXPECT_NEAR(xyz[11], 0.0, 1e-12);
  EXPECT_GT(xyz[13], 0.0);  // c in the xy plane, y > 0
  EXPECT_NEAR(xyz[14], 0.0, 1e-12);
  // Distances are kept and the record reproduces the motion.
  double m[16];
  Trans4(m, 0, 0, 0, orient[3], orient[4], orient[5]);
  for (int p = 0; p < 6; ++p) {
    double q[3] = {kPoints[3 * p] + orient[0], kPoints[3 * p + 1] + orient[1], kPoints[3 * p + 2] + orient[2]};
    Trans4x3(m, q, q);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(q[i], xyz[3 * p + i], 1e-12);
  }

  // Two points: alpha stays 0. One point: only translated.
  std::vector<double> two = {1, 2, 3, 1, 5, 7};
  orientMol(two.data(), 2, 0, 1, 2, orient);
  EXPECT_EQ(orient[3], 0.0);
  EXPECT_NEAR(two[3], 5.0, 1e-12);
  std::vector<double> one = {1, 2, 3};
  orientMol(one.data(), 1, 0, 1, 2, orient);
  EXPECT_EQ(one, std::vector<double>({0, 0, 0}));
  EXPECT_EQ(orient[3] + orient[4] + orient[5], 0.0);
}

TEST(Superpose, ScoreDerivativesMatchCentralDifferences) {
  std::vector<double> ref = kPoints, mov;
  double m[16];
  Trans4(m, 0.3, -0.2, 0.5, 0.2, -0.1, 0.3);
  moveAll(m, kPoints, &mov);
  mov[15] += 4.0;  // one point far beyond 12 D
  mov[7] += 0.4;   // one point between D and 3 D
  const std::vector<double> radius = {1.0, 0.8, 1.2, 1.0, 0.9, 1.1};
  const std::vector<double> weight = {1.0, 2.0, 0.5, 1.0, 1.5, 1.0};
  std::vector<char> status(6);
  const double poses[][6] = {{0, 0, 0, 0, 0, 0},
                             {0.1, -0.2, 0.3, 0.1, 0.2, -0.3},
                             {-0.5, 0.4, 1.2, -0.4, 0.0, 0.6},
                             {2.9, -1.4, 0.7, 1.0, -1.0, 0.5}};
  for (int form = 1; form <= 2; ++form) {
    SuperposeData d{6, ref.data(), mov.data(), status.data(), nullptr, form, radius.data(), weight.data()};
    for (const auto& pose : poses) {
      double g[6], h[36];
      evaluate(&d, pose, g, h, 2);
      const double step = 1e-5;
      for (int k = 0; k < 6; ++k) {
        double xp[6], xm[6], gp[6], gm[6];
        for (int i = 0; i < 6; ++i) xp[i] = xm[i] = pose[i];
        xp[k] += step;
        xm[k] -= step;
        const double fd = (evaluate(&d, xp, gp, nullptr, 1) - evaluate(&d, xm, gm, nullptr, 1)) / (2 * step);
        EXPECT_NEAR(g[k], fd, 1e-6 * (1 + std::fabs(fd))) << "form " << form << " gradient " << k;
        for (int l = 0; l < 6; ++l) {
          const double fh = (gp[l] - gm[l]) / (2 * step);
          EXPECT_NEAR(h[6 * k + l], fh, 1e-5 * (1 + std::fabs(fh))) << "form " << form << " H " << k << "," << l;
        }
      }
    }
  }
}

TEST(Superpose, SoftScoreBoundsAMisplacedPoint) {
  // One point 3 radii away: u = 1/25, f = (u^2 - 3u + 3)/3, about 0.96.
  const double ref[3] = {0, 0, 0}, mov[3] = {0, 0, 3.0 * 0.6};
  const double radius = 1.0;
  char status = 0;
  SuperposeData d{1, ref, mov, &status, nullptr, 2, &radius, nullptr};
  int n = 6, mode = 0;
  double out[2];
  calcFGH_R(&n, nullptr, out, nullptr, nullptr, nullptr, nullptr, &mode, nullptr, &d);
  const double u = 1.0 / 9.0;  // e = 9 D
  EXPECT_NEAR(out[0], (u * u - 3 * u + 3) / 3, 1e-12);
  EXPECT_EQ(out[1], 1.0);
  EXPECT_EQ(status, 1);
  const double far[3] = {0, 0, 5.0 * 0.6};  // 25 D: far outside
  d.moving = far;
  calcFGH_R(&n, nullptr, out, nullptr, nullptr, nullptr, nullptr, &mode, nullptr, &d);
  EXPECT_NEAR(out[0], 0.96053333333, 1e-9);
  EXPECT_LT(out[0], 1.0);
  EXPECT_EQ(status, 2);
  // Equal value at e = D from both sides of the branch.
  const double edge[3] = {0, 0, 0.6};
  d.moving = edge;
  calcFGH_R(&n, nullptr, out, nullptr, nullptr, nullptr, nullptr, &mode, nullptr, &d);
  EXPECT_NEAR(out[0], 1.0 / 3.0, 1e-12);
  EXPECT_EQ(status, 0);
}

// ---------------------------------------------------------------- line search

namespace {

// f = sum (x_i - c_i)^2 with c = (1, -2).
void quadratic(int* n, double* x, double* out, double* g, double*, double*, double*, int*, double*, void*) {
  const double c[2] = {1.0, -2.0};
  out[0] = 0.0;
  for (int i = 0; i < *n; ++i) {
    out[0] += (x[i] - c[i]) * (x[i] - c[i]);
    g[i] = 2.0 * (x[i] - c[i]);
  }
}

struct SearchOutcome {
  int info, nfev;
  double stp, x0, x1;
};

SearchOutcome search(std::vector<double> x, std::vector<double> p, double stp) {
  int n = 2, info = 0, nfev = 0, flag = 0;
  double f, g[2], x0[2];
  double out[2];
  quadratic(&n, x.data(), out, g, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  f = out[0];
  mlinesal_(&n, x.data(), &f, g, p.data(), &stp, &info, x0, &nfev, &flag, nullptr, quadratic, mvX, calcGdir);
  return {info, nfev, stp, x[0], x[1]};
}

}  // namespace

TEST(AlignLineSearch, Cases) {
  // The exact step along the steepest descent from (0, 0) is 1/2.
  SearchOutcome r = search({0, 0}, {-2, 4}, 1.0);
  EXPECT_GT(r.info, 0);
  EXPECT_NEAR(r.x0, 1.0, 0.1);
  EXPECT_NEAR(r.x1, -2.0, 0.2);
  // A first trial at the minimum: slope 0 and f far below the extension
  // line would keep extrapolating, but the conditions hold: info 7 or 8 with
  // one evaluation when accepted at once.
  r = search({0, 0}, {1, -2}, 1.0);
  EXPECT_EQ(r.nfev, 1);
  EXPECT_TRUE(r.info == 8 || r.info == 7) << r.info;
  // An uphill direction is repaired before the search.
  r = search({0, 0}, {2, -4}, 0.25);
  EXPECT_GT(r.info, 0);
  EXPECT_LT(std::hypot(r.x0 - 1.0, r.x1 + 2.0), std::hypot(1.0, 2.0));
  // At the minimum the gradient is zero: no direction can be repaired.
  r = search({1, -2}, {1, 0}, 1.0);
  EXPECT_EQ(r.info, 7);
  EXPECT_EQ(r.nfev, 0);
  // A tiny first step keeps extrapolating (up to four times the step)
  // while the slope still points downhill.
  r = search({0, 0}, {-2, 4}, 1e-4);
  EXPECT_GT(r.info, 0);
  EXPECT_GT(r.nfev, 3);
  EXPECT_GT(r.x0, 0.1);
  EXPECT_LT(r.x0, 1.0);
}

TEST(AlignLineSearch, MachineConstants) {
  int one = 1, two = 2, three = 3;
  EXPECT_EQ(tnmach_(&one), std::ldexp(1.0, -52));
  EXPECT_GT(tnmach_(&two), 0.0);
  EXPECT_DOUBLE_EQ(tnmach_(&three) * tnmach_(&two), 1.0);
  int n = 0, options[18] = {0}, inform = 0;
  double params[8] = {0};
  setlisal_(&n, options, params, &inform);
  EXPECT_EQ(inform, 0);
  n = 6;
  setlisal_(&n, options, params, &inform);
  EXPECT_EQ(inform, -10);
  EXPECT_EQ(options[3], 600);
  EXPECT_EQ(params[6], 0.9);
}

// ---------------------------------------------------------------- fit

TEST(Superpose, IdenticalSetsExitEarly) {
  std::vector<double> ref = kPoints, mov = kPoints;
  const std::vector<double> radius(6, 1.0);
  std::vector<char> status(6, 9);
  SuperposeData d{6, ref.data(), mov.data(), status.data(), nullptr, 2, radius.data(), nullptr};
  SuperposeResult r{};
  r.rot2[0] = 0.25;
  r.delx = 7.0;
  gOut.clear();
  OVSetOutputCB(capture);
  doSuperR(&d, &r, 1);
  OVSetOutputCB(nullptr);
  EXPECT_EQ(r.score, 0.0);
  EXPECT_EQ(r.delx, 0.0);
  EXPECT_EQ(r.rot2[0], 0.25);  // untouched
  EXPECT_EQ(gOut, "exiting early 0.000000 0.000000\n");
  EXPECT_EQ(std::string(status.begin(), status.end()), std::string(6, '\0'));
}

TEST(Superpose, FitRecoversASmallMotionInBothForms) {
  for (int form = 1; form <= 2; ++form) {
    double m[16];
    Trans4(m, 0.4, -0.3, 0.2, 0.3, -0.25, 0.35);
    std::vector<double> mov;
    moveAll(m, kPoints, &mov);
    const std::vector<double> radius(6, 1.0);
    std::vector<char> status(6);
    SuperposeData d{6, kPoints.data(), mov.data(), status.data(), nullptr, form, radius.data(), nullptr};
    SuperposeResult r{};
    doSuperR(&d, &r, 0);
    EXPECT_LT(r.score, 1e-10) << form;
    double fit[16];
    Trans4(fit, r.tran2[0], r.tran2[1], r.tran2[2], r.rot2[0], r.rot2[1], r.rot2[2]);
    std::vector<double> back;
    moveAll(fit, mov, &back);
    for (size_t i = 0; i < back.size(); ++i) EXPECT_NEAR(back[i], kPoints[i], 1e-6) << form;
  }
}

TEST(Superpose, TraceLinesAreFormatted) {
  double m[16];
  Trans4(m, 0.2, 0.0, 0.0, 0.0, 0.0, 0.2);
  std::vector<double> mov;
  moveAll(m, kPoints, &mov);
  const std::vector<double> radius(6, 1.0);
  std::vector<char> status(6);
  SuperposeData d{6, kPoints.data(), mov.data(), status.data(), nullptr, 2, radius.data(), nullptr};
  SuperposeResult r{};
  r.tran1[0] = 1.5;
  r.rot1[2] = 1.0;
  gOut.clear();
  OVSetOutputCB(capture);
  doSuperR(&d, &r, 1);
  OVSetOutputCB(nullptr);
  EXPECT_EQ(gOut.rfind("Start    : F0   = ", 0), 0u) << gOut;
  EXPECT_NE(gOut.find("Iteration: Fxxx =        Score ( S2)      delx     gnorm [tests]   < L>  [matches...]\n"),
            std::string::npos)
      << gOut;
  EXPECT_NE(gOut.find("Iteration: F1   = "), std::string::npos);
  EXPECT_NE(gOut.find("\n-------- 6\nTran. #1 :         1.5           0           0\n"), std::string::npos) << gOut;
  EXPECT_NE(gOut.find("Rot.  #1 :           0           0    57.29583\n"), std::string::npos) << gOut;
  EXPECT_NE(gOut.find("Score(RMS) "), std::string::npos);
}
