// Rigid superposition: the score with its exact derivatives and the damped
// Newton fit.
#include "geometry/Superpose.h"

#include <cmath>
#include <algorithm>
#include <utility>

#include "geometry/AlignLineSearch.h"
#include "geometry/BestRotation.h"
#include "geometry/PointGroup.h"  // jacobi_
#include "kx/KXOutput.h"


namespace {

constexpr double kPi = 3.14159265358979323846;

// ---------------------------------------------------------------- rotation

// First and second derivatives of the elementary rotations, row-major 3 x 3.
struct AxisRotation {
  double r[9], d1[9], d2[9];
};

void axisRotation(char axis, double angle, AxisRotation* out) {
  const double c = std::cos(angle), s = std::sin(angle);
  switch (axis) {
    case 'x': {
      const double r[9] = {1, 0, 0, 0, c, -s, 0, s, c};
      const double d1[9] = {0, 0, 0, 0, -s, -c, 0, c, -s};
      const double d2[9] = {0, 0, 0, 0, -c, s, 0, -s, -c};
      for (int i = 0; i < 9; ++i) out->r[i] = r[i], out->d1[i] = d1[i], out->d2[i] = d2[i];
      break;
    }
    case 'y': {
      const double r[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
      const double d1[9] = {-s, 0, c, 0, 0, 0, -c, 0, -s};
      const double d2[9] = {-c, 0, -s, 0, 0, 0, s, 0, -c};
      for (int i = 0; i < 9; ++i) out->r[i] = r[i], out->d1[i] = d1[i], out->d2[i] = d2[i];
      break;
    }
    default: {
      const double r[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
      const double d1[9] = {-s, -c, 0, c, -s, 0, 0, 0, 0};
      const double d2[9] = {-c, s, 0, -s, -c, 0, 0, 0, 0};
      for (int i = 0; i < 9; ++i) out->r[i] = r[i], out->d1[i] = d1[i], out->d2[i] = d2[i];
      break;
    }
  }
}

void mul3(const double* a, const double* b, double* c) {
  double t[9];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) t[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
  }
  for (int i = 0; i < 9; ++i) c[i] = t[i];
}

// R = Rx Ry Rz with its derivatives: dR[k] = dR/dtheta_k, d2R[3k+l].
struct RotationDerivatives {
  double R[9];
  double dR[3][9];
  double d2R[9][9];
};

// order 0: R only; 1: and dR; 2: and d2R.
void rotationDerivatives(const double* angles, int order, RotationDerivatives* out) {
  AxisRotation ax[3];
  axisRotation('x', angles[0], &ax[0]);
  axisRotation('y', angles[1], &ax[1]);
  axisRotation('z', angles[2], &ax[2]);
  // The product with factor k replaced by its derivative of order ord[k].
  auto product = [&](const int* ord, double* m) {
    const double* f[3];
    for (int k = 0; k < 3; ++k) f[k] = ord[k] == 0 ? ax[k].r : (ord[k] == 1 ? ax[k].d1 : ax[k].d2);
    mul3(f[0], f[1], m);
    mul3(m, f[2], m);
  };
  const int zero[3] = {0, 0, 0};
  product(zero, out->R);
  if (order < 1) return;
  for (int k = 0; k < 3; ++k) {
    int ord[3] = {0, 0, 0};
    ord[k] = 1;
    product(ord, out->dR[k]);
  }
  if (order < 2) return;
  for (int k = 0; k < 3; ++k) {
    for (int l = k; l < 3; ++l) {
      int ord2[3] = {0, 0, 0};
      ord2[k] += 1;
      ord2[l] += 1;
      product(ord2, out->d2R[3 * k + l]);
    }
  }
}

void apply3(const double* m, const double* v, double* out) {
  for (int i = 0; i < 3; ++i) out[i] = m[3 * i] * v[0] + m[3 * i + 1] * v[1] + m[3 * i + 2] * v[2];
}

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Solves the 6 x 6 system a s = b (a column-major, overwritten) by LU
// with partial pivoting, as LAPACK's dgesv does; false for an exactly zero
// pivot. A library call costs more than the solve at this size (the
// threaded BLAS synchronises its workers on every call).
bool solve6(double* a, double* b) {
  for (int c = 0; c < 6; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 6; ++r) {
      if (std::fabs(a[6 * c + r]) > std::fabs(a[6 * c + pivot])) pivot = r;
    }
    if (a[6 * c + pivot] == 0.0) return false;
    if (pivot != c) {
      for (int k = 0; k < 6; ++k) std::swap(a[6 * k + c], a[6 * k + pivot]);
      std::swap(b[c], b[pivot]);
    }
    for (int r = c + 1; r < 6; ++r) {
      const double factor = a[6 * c + r] / a[6 * c + c];
      a[6 * c + r] = factor;
      for (int k = c + 1; k < 6; ++k) a[6 * k + r] -= factor * a[6 * k + c];
      b[r] -= factor * b[c];
    }
  }
  for (int r = 5; r >= 0; --r) {
    double sum = b[r];
    for (int k = r + 1; k < 6; ++k) sum -= a[6 * k + r] * b[k];
    b[r] = sum / a[6 * r + r];
  }
  return true;
}

double norm6(const double* v) {
  double s = 0.0;
  for (int i = 0; i < 6; ++i) s += v[i] * v[i];
  return std::sqrt(s);
}

}  // namespace

// ---------------------------------------------------------------- transforms

void Trans4(double* m, double tx, double ty, double tz, double a, double b, double c) {
  const double ca = std::cos(a), sa = std::sin(a);
  const double cb = std::cos(b), sb = std::sin(b);
  const double cc = std::cos(c), sc = std::sin(c);
  const double rows[16] = {cb * cc,
                           -cb * sc,
                           sb,
                           tx,
                           ca * sc + sa * sb * cc,
                           ca * cc - sa * sb * sc,
                           -sa * cb,
                           ty,
                           sa * sc - ca * sb * cc,
                           sa * cc + ca * sb * sc,
                           ca * cb,
                           tz,
                           0.0,
                           0.0,
                           0.0,
                           1.0};
  for (int i = 0; i < 16; ++i) m[i] = rows[i];
}

void Trans4x3(const double* m, const double* in, double* out) {
  const double p[3] = {in[0], in[1], in[2]};
  for (int i = 0; i < 3; ++i) out[i] = m[4 * i] * p[0] + m[4 * i + 1] * p[1] + m[4 * i + 2] * p[2] + m[4 * i + 3];
}

void orientMol(double* xyz, int count, int a, int b, int c, double* orient) {
  for (int i = 0; i < 6; ++i) orient[i] = 0.0;
  if (count < 1) return;
  for (int i = 0; i < 3; ++i) orient[i] = -xyz[3 * a + i];
  for (int p = 0; p < count; ++p) {
    for (int i = 0; i < 3; ++i) xyz[3 * p + i] += orient[i];
  }
  orient[3] = orient[4] = orient[5] = 0.0;
  if (count < 2) return;
  const double* pb = xyz + 3 * b;
  const double gamma = -std::atan2(pb[1], pb[0]);
  const double beta = std::atan2(pb[2], std::sqrt(pb[0] * pb[0] + pb[1] * pb[1]));
  double alpha = 0.0;
  double m[16];
  if (count > 2) {
    Trans4(m, 0.0, 0.0, 0.0, 0.0, beta, gamma);
    double pc[3];
    Trans4x3(m, xyz + 3 * c, pc);
    alpha = -std::atan2(pc[2], pc[1]);
  }
  orient[3] = alpha;
  orient[4] = beta;
  orient[5] = gamma;
  Trans4(m, 0.0, 0.0, 0.0, alpha, beta, gamma);
  for (int p = 0; p < count; ++p) Trans4x3(m, xyz + 3 * p, xyz + 3 * p);
}

void mvX(int* n, double* x, double* x0, double* step, double* p) {
  for (int i = 0; i < *n; ++i) x[i] = x0[i] + *step * p[i];
}

double calcGdir(int* n, double* g, double* p) {
  double s = 0.0;
  for (int i = 0; i < *n; ++i) s += g[i] * p[i];
  return s;
}

// ---------------------------------------------------------------- score

void calcFGH_R(int* /*n*/, double* x, double* out, double* g, double* h, double* /*s1*/, double* /*s2*/, int* mode,
               double* /*s3*/, void* data) {
  const SuperposeData* d = static_cast<const SuperposeData*>(data);
  const int level = *mode & 7;
  const double zero[6] = {0, 0, 0, 0, 0, 0};
  const double* par = x != nullptr ? x : zero;
  RotationDerivatives rd;
  rotationDerivatives(par, level < 2 ? level : 2, &rd);

  // The derivatives are sums over the points of f' and f'' times terms
  // linear in d = reference - q and the moving point m; they are gathered
  // in small moments first: A = sum f' d m^T, B = sum f' m m^T, sd = sum f' d,
  // sm = sum f' m, s1 = sum f', and H2 = sum f'' de de^T.
  double score = 0.0, outside = 0.0;
  double A[9] = {0}, B[9] = {0}, sd[3] = {0, 0, 0}, sm[3] = {0, 0, 0}, sumF1 = 0.0;
  double H2[36] = {0};
  for (int i = 0; i < d->count; ++i) {
    const double* m = d->moving + 3 * i;
    const double* ref = d->reference + 3 * i;
    const double r = d->radius[i];
    const double D = (0.6 * r) * (0.6 * r);
    double q[3];
    apply3(rd.R, m, q);
    const double dv[3] = {ref[0] - q[0] - par[3], ref[1] - q[1] - par[4], ref[2] - q[2] - par[5]};
    const double e = dot3(dv, dv);
    char flag = 0;
    if (e > 3.0 * D) {
      outside += 1.0;
      flag = e > 12.0 * D ? 2 : 1;
    }
    if (d->status != nullptr) d->status[i] = flag;

    double f, f1, f2;
    if (d->scoreForm <= 1) {
      f = e / D;
      f1 = 1.0 / D;
      f2 = 0.0;
    } else if (e <= D) {
      f = e / (3.0 * D);
      f1 = 1.0 / (3.0 * D);
      f2 = 0.0;
    } else {
      const double u = D / e;
      const double e2 = e * e, e3 = e2 * e;
      f = (u * u - 3.0 * u + 3.0) / 3.0;
      f1 = (3.0 * D / e2 - 2.0 * D * D / e3) / 3.0;
      f2 = (6.0 * D * D / (e3 * e) - 6.0 * D / e3) / 3.0;
    }
    if (d->weight != nullptr) {
      f *= d->weight[i];
      f1 *= d->weight[i];
      f2 *= d->weight[i];
    }
    score += f;
    if (level == 0) continue;

    for (int a = 0; a < 3; ++a) {
      sd[a] += f1 * dv[a];
      sm[a] += f1 * m[a];
      for (int b = 0; b < 3; ++b) A[3 * a + b] += f1 * dv[a] * m[b];
    }
    sumF1 += f1;
    if (level < 2) continue;
    for (int a = 0; a < 3; ++a) {
      for (int b = a; b < 3; ++b) B[3 * a + b] += f1 * m[a] * m[b];
    }
    if (f2 != 0.0) {
      // de/dtheta = -2 d . dq/dtheta
      double de[6];
      for (int k = 0; k < 3; ++k) {
        double dq[3];
        apply3(rd.dR[k], m, dq);
        de[k] = -2.0 * dot3(dv, dq);
        de[3 + k] = -2.0 * dv[k];
      }
      for (int k = 0; k < 6; ++k) {
        for (int l = k; l < 6; ++l) H2[6 * k + l] += f2 * de[k] * de[l];
      }
    }
  }

  out[0] = score;
  out[1] = outside;
  if (level == 0) return;
  // <M, A> = sum_ab M[a][b] A[a][b]
  auto inner = [](const double* M, const double* N) {
    double s = 0.0;
    for (int i = 0; i < 9; ++i) s += M[i] * N[i];
    return s;
  };
  for (int k = 0; k < 3; ++k) {
    g[k] = -2.0 * inner(rd.dR[k], A);
    g[3 + k] = -2.0 * sd[k];
  }
  if (level < 2) return;
  for (int a = 0; a < 3; ++a) {
    for (int b = 0; b < a; ++b) B[3 * a + b] = B[3 * b + a];
  }
  double hess[36];
  for (int k = 0; k < 3; ++k) {
    for (int l = k; l < 3; ++l) {
      // 2 sum f' (dR_k m).(dR_l m) - 2 sum f' d.(d2R_kl m)
      double C[9];
      mul3(rd.dR[l], B, C);
      hess[6 * k + l] = 2.0 * inner(rd.dR[k], C) - 2.0 * inner(rd.d2R[3 * k + l], A);
    }
    double dsm[3];
    apply3(rd.dR[k], sm, dsm);
    for (int j = 0; j < 3; ++j) hess[6 * k + 3 + j] = 2.0 * dsm[j];
  }
  for (int i = 3; i < 6; ++i) {
    for (int j = i; j < 6; ++j) hess[6 * i + j] = i == j ? 2.0 * sumF1 : 0.0;
  }
  for (int k = 0; k < 6; ++k) {
    for (int l = k; l < 6; ++l) {
      const double v = hess[6 * k + l] + H2[6 * k + l];
      h[6 * k + l] = h[6 * l + k] = v;
    }
  }
}

// ---------------------------------------------------------------- fit

namespace {

void tracePoints(const SuperposeData* d) {
  for (int i = 0; i < d->count; ++i) KX_printf("%s", d->status != nullptr && d->status[i] == 0 ? "*" : " ");
}

// One line search along p from x (F and g refreshed); returns evaluations.
int lineSearch(SuperposeData* data, double* x, double* F, double* g, double* p, double* step) {
  int n = 6, info = 0, nfev = 0, evalFlag = 0;
  double x0[6];
  mlinesal_(&n, x, F, g, p, step, &info, x0, &nfev, &evalFlag, data, calcFGH_R, mvX, calcGdir);
  return nfev;
}

// The Newton iteration converges on any stationary point, saddle points
// of the score included (the plain score of two flexible conformers has
// them). At a saddle, moves x along the direction of most negative
// curvature to the lowest of a few trial points; false when x is no saddle
// or no trial point is lower.
bool leaveSaddle(SuperposeData* data, double* x, double* F, double* g) {
  int n = 6, mode = 2;
  double out[2], h[36];
  calcFGH_R(&n, x, out, g, h, nullptr, nullptr, &mode, nullptr, data);
  double w[6], vectors[36];
  const int zero = 0;
  jacobi_(&n, h, w, vectors, &n, &n, &zero);
  int lowest = 0, highest = 0;
  for (int i = 1; i < 6; ++i) {
    if (w[i] < w[lowest]) lowest = i;
    if (w[i] > w[highest]) highest = i;
  }
  if (w[lowest] >= -1e-8 * (1.0 + std::fabs(w[highest]))) return false;
  const double* v = vectors + 6 * lowest;  // eigenvector of the lowest eigenvalue
  const double steps[] = {0.25, -0.25, 0.5, -0.5, 1.0, -1.0, 2.0, -2.0};
  double best = out[0], bestStep = 0.0;
  for (double t : steps) {
    double trial[6];
    for (int i = 0; i < 6; ++i) trial[i] = x[i] + t * v[i];
    mode = 0;
    calcFGH_R(&n, trial, out, nullptr, nullptr, nullptr, nullptr, &mode, nullptr, data);
    if (out[0] < best) {
      best = out[0];
      bestStep = t;
    }
  }
  if (bestStep == 0.0 || !(best < *F - 1e-12 * (1.0 + std::fabs(*F)))) return false;
  for (int i = 0; i < 6; ++i) x[i] += bestStep * v[i];
  mode = 1;
  calcFGH_R(&n, x, out, g, nullptr, nullptr, nullptr, &mode, nullptr, data);
  *F = out[0];
  return true;
}

// The minimum of the plain score (scoreForm 1) in closed form: with the
// point weights v = w / (0.6 r)^2 it is the weighted least-squares
// superposition, the weighted centroids matched and the best rotation
// between them (BestRotation.h). x gets its angles (R = Rx Ry Rz) and
// translation; false (x untouched) when a radius is 0.
bool plainMinimum(const SuperposeData* d, double* x) {
  const int n = d->count;
  double total = 0.0, cm[3] = {0, 0, 0}, cr[3] = {0, 0, 0};
  auto weightOf = [d](int i) {
    const double D = (0.6 * d->radius[i]) * (0.6 * d->radius[i]);
    return (d->weight != nullptr ? d->weight[i] : 1.0) / D;
  };
  for (int i = 0; i < n; ++i) {
    if (!(d->radius[i] != 0.0)) return false;
    const double v = weightOf(i);
    total += v;
    for (int a = 0; a < 3; ++a) {
      cm[a] += v * d->moving[3 * i + a];
      cr[a] += v * d->reference[3 * i + a];
    }
  }
  if (!(total > 0.0)) return false;
  for (int a = 0; a < 3; ++a) {
    cm[a] /= total;
    cr[a] /= total;
  }
  double s[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};  // sum v (m - cm)(ref - cr)^T
  for (int i = 0; i < n; ++i) {
    const double v = weightOf(i);
    const double* m = d->moving + 3 * i;
    const double* ref = d->reference + 3 * i;
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) s[3 * a + b] += v * (m[a] - cm[a]) * (ref[b] - cr[b]);
  }
  double c[9];  // column-major
  rotationFromCorrelation(s, c);
  const double R[9] = {c[0], c[3], c[6], c[1], c[4], c[7], c[2], c[5], c[8]};  // row-major
  // Angles of R = Rx(a) Ry(b) Rz(c): R02 = sin b, R12 = -sin a cos b,
  // R22 = cos a cos b, R01 = -cos b sin c, R00 = cos b cos c.
  const double sb = std::max(-1.0, std::min(1.0, R[2]));
  x[1] = std::asin(sb);
  if (std::fabs(sb) < 1.0 - 1e-12) {
    x[0] = std::atan2(-R[5], R[8]);
    x[2] = std::atan2(-R[1], R[0]);
  } else {  // cos b = 0: only a + c or a - c is fixed; c = 0
    x[0] = std::atan2(R[3] * sb, R[4]);
    x[2] = 0.0;
  }
  for (int a = 0; a < 3; ++a) x[3 + a] = cr[a] - (R[3 * a] * cm[0] + R[3 * a + 1] * cm[1] + R[3 * a + 2] * cm[2]);
  return true;
}

}  // namespace

void doSuperR(SuperposeData* data, SuperposeResult* result, int verbosity) {
  int n = 6;
  double x[6] = {0, 0, 0, 0, 0, 0};
  // The plain score is a weighted least-squares superposition: start at
  // its minimum, which the iteration then only confirms (it used to take
  // about 11 Newton steps and 50 evaluations, and could stop at a saddle).
  const bool closedForm = data->scoreForm <= 1 && plainMinimum(data, x);
  double step = 1.0;
  int options[18];
  double params[8];
  int inform = 0;
  setlisal_(&n, options, params, &inform);

  double out[2] = {0, 0};
  double g[6], H[36];
  int mode = 2;
  calcFGH_R(&n, x, out, g, H, nullptr, nullptr, &mode, nullptr, data);
  double F = out[0];
  double gnorm = norm6(g);
  if (gnorm < 1e-5 * (0.005 * std::fabs(F) + 0.005) && gnorm < 5e-8) {
    // A closed-form start that is no motion (identical sets) leaves the
    // result's motion as the caller set it, as a start at the identity does.
    if (closedForm && norm6(x) > 1e-12) {
      for (int i = 0; i < 3; ++i) {
        result->rot2[i] = x[i];
        result->tran2[i] = x[3 + i];
      }
    }
    result->score = F;
    result->gnorm = gnorm;
    result->delx = 0.0;
    if (verbosity != 0) KX_printf("exiting early %f %f\n", norm6(x), gnorm);
    return;
  }
  if (verbosity != 0) {
    KX_printf("Start    : F%-3d = %12.8g (%8.3g) %30s [", 0, F, out[1], " ");
    tracePoints(data);
    KX_printf("]\n");
  }

  double Fold = F;
  double outsideAtStart = out[1];
  double delx = 0.0;
  bool forcedPartial = false;
  int newtonRun = 0;
  int converged = 0, stall = 0, stuck = 0, escapes = 0;

  for (int k = 0; k < 100; ++k) {
    for (int a = 0; a < 3; ++a) {
      if (x[a] > kPi) {
        x[a] -= 2.0 * kPi;
      } else if (x[a] < -kPi) {
        x[a] += 2.0 * kPi;
      }
    }
    char kind = 'M';
    int nfev = 0;
    bool newtonUsable = false;
    double s[6];
    if (!forcedPartial) {
      mode = 3;
      calcFGH_R(&n, x, out, g, H, nullptr, nullptr, &mode, nullptr, data);
      F = Fold = out[0];
      outsideAtStart = out[1];
      double a[36];
      for (int i = 0; i < 36; ++i) a[i] = H[i];
      for (int i = 0; i < 6; ++i) s[i] = g[i];
      newtonUsable = solve6(a, s) && calcGdir(&n, g, s) >= 0.0;
    }
    if (newtonUsable) {
      double p[6];
      if (newtonRun < 4) {
        for (int i = 0; i < 6; ++i) p[i] = -s[i];
        step = 1.0;
        kind = ' ';
        ++newtonRun;
      } else {
        for (int i = 0; i < 6; ++i) p[i] = -g[i];
        kind = 'G';
        newtonRun = 0;
      }
      nfev = lineSearch(data, x, &F, g, p, &step);
      delx = step * norm6(p);
      forcedPartial = nfev > 4;
    } else {
      // The partial sequence: translation, translation, rotation,
      // translation, the steepest single angle, rotation.
      forcedPartial = false;
      double xold[6];
      for (int i = 0; i < 6; ++i) xold[i] = x[i];
      step = 1.0;
      for (int search = 0; search < 6; ++search) {
        double p[6] = {0, 0, 0, 0, 0, 0};
        if (search == 0 || search == 1 || search == 3) {
          for (int i = 3; i < 6; ++i) p[i] = -g[i];
        } else if (search == 2 || search == 5) {
          for (int i = 0; i < 3; ++i) p[i] = -g[i];
        } else {
          const double g0 = g[0] * g[0], g1 = g[1] * g[1], g2 = g[2] * g[2];
          const int axis = (g0 > g1 && g0 > g2) ? 0 : ((g1 >= g0 && g1 > g2) ? 1 : 2);
          p[axis] = -g[axis];
        }
        nfev += lineSearch(data, x, &F, g, p, &step);
      }
      double dx[6];
      for (int i = 0; i < 6; ++i) dx[i] = x[i] - xold[i];
      delx = norm6(dx);
      newtonRun = 0;
    }

    gnorm = norm6(g);
    const double xnorm = norm6(x);
    const double drop = Fold - F;
    const bool t1 = drop >= 0.0 && drop < 0.0005 * (1.0 + F);
    const bool t2 = delx < 0.0005 * (1.0 + xnorm);
    const bool t3 = gnorm < 0.0005 * (1.0 + F);
    const bool t4 = gnorm < 0.005;
    const bool t5 = delx < 0.005;
    const int met = t1 + t2 + t3 + t4 + t5;
    if (met >= 4) {
      converged += 2;
    } else if (met == 3 && t1) {
      converged += 1;
    } else {
      converged = 0;
    }
    if (met == 5 && drop < 0.01 * 0.0005 * (1.0 + F) && delx < 0.05 * 0.0005 * (1.0 + xnorm) &&
        gnorm < 0.05 * 0.0005 * (1.0 + F) && gnorm < 0.05 * 0.005 && delx < 0.05 * 0.005) {
      converged = 9;
    }

    stall = (k > 10 && kind == 'M' && gnorm < 1.0) ? stall + 1 : 0;
    if (stall != 0 && data->mustFit != nullptr) {
      bool missing = false;
      for (int i = 0; i < data->count; ++i) {
        if (data->mustFit[i] == 1 && data->status != nullptr && data->status[i] != 0) missing = true;
      }
      stuck = missing ? stuck + 1 : 0;
    }

    if (verbosity != 0) {
      if (k == 0) {
        KX_printf("Iteration: F%-3s = %12s (%3s) %9s %9s [%5s]   <%2s>  [%s]\n", "xxx", "Score", "S2", "delx", "gnorm",
                  "tests", "L", "matches...");
      }
      KX_printf("Iteration: F%-3d = %12.7g (%3g) %9.3g %9.3g [%c%c%c%c%c]", k + 1, F, outsideAtStart, delx, gnorm,
                t1 ? '1' : ' ', t2 ? '2' : ' ', t3 ? '3' : ' ', t4 ? '4' : ' ', t5 ? '5' : ' ');
      if (converged > 0) {
        KX_printf(" %d", converged);
      } else {
        KX_printf(" %s", stuck == 1 ? "." : (stuck == 2 ? "x" : (stuck > 2 ? "X" : " ")));
      }
      KX_printf(" <%2d>%c [", nfev, kind);
      tracePoints(data);
      KX_printf("]");
      KX_printf(" {%8.3f %8.3f %8.3f,  %9.4f %9.4f %9.4f}", x[0] * kTraceDegrees, x[1] * kTraceDegrees,
                x[2] * kTraceDegrees, x[3], x[4], x[5]);
      KX_printf("\n");
    }

    if (converged >= 3 && escapes < 3 && leaveSaddle(data, x, &F, g)) {
      ++escapes;
      converged = 0;
      forcedPartial = false;
      newtonRun = 0;
      continue;
    }
    if (converged >= 3 || (stall != 0 && stuck > 3)) break;
  }

  for (int i = 0; i < 3; ++i) {
    result->rot2[i] = x[i];
    result->tran2[i] = x[3 + i];
  }
  result->score = F;
  result->gnorm = gnorm;
  result->delx = delx;
  if (verbosity > 0) {
    tracePoints(data);
    KX_printf("\n");
    KX_printf("-------- %d\n", n);
    const double* t1 = result->tran1;
    const double* r1 = result->rot1;
    KX_printf("Tran. #1 : %11.7g %11.7g %11.7g\n", t1[0], t1[1], t1[2]);
    KX_printf("Rot.  #1 : %11.7g %11.7g %11.7g\n", r1[0] * kTraceDegrees, r1[1] * kTraceDegrees, r1[2] * kTraceDegrees);
    KX_printf("Rot.  #2 : %11.7g %11.7g %11.7g\n", x[0] * kTraceDegrees, x[1] * kTraceDegrees, x[2] * kTraceDegrees);
    KX_printf("Tran. #2 : %11.7g %11.7g %11.7g\n", x[3], x[4], x[5]);
    KX_printf("Score(RMS) %11.7g\n", F);
  }
}
