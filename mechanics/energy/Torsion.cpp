// EGtor3, EGtor3Oop and EGtor1: torsion series and dihedral restraints.
#include "mechanics/energy/Torsion.h"

#include "mechanics/energy/LocalDerivs.h"
#include "mechanics/forcefield/MerckPars.h"

#include <cmath>

namespace {

using jet::Vec3;

// The sin^2 window of a bond angle over which a torsion fades in.
constexpr double kFadeStart = 0.001;
constexpr double kFadeEnd = 0.0075;
constexpr double kFadeScale = 153.84615384615384;  // 1 / (kFadeEnd - kFadeStart)
// Below this sin^2 of a bond angle a restraint's dihedral is undefined.
constexpr double kRestraintLinear = 1e-12;
constexpr double kMinCentralBond = 0.001;

// The fade f(s) and df/ds of one bond angle's sin^2.
struct Fade {
    double f, df;
};
Fade fade(double s) {
    if (s >= kFadeEnd) return {1.0, 0.0};
    const double t = (s - kFadeStart) * kFadeScale;
    return {t * t * t * (6.0 * t * t - 15.0 * t + 10.0), 30.0 * t * t * (1.0 - t) * (1.0 - t) * kFadeScale};
}

// The dihedral of one entry as jets of b1 = xi - xj, b2 = xj - xk,
// b3 = xl - xk, with the bond angles' sin^2.
template <bool H>
struct Dihedral {
    Jet<9, H> cosPhi, sinPhi;
    Jet<9, H> s1, s2;  // sin^2 of angles i-j-k and j-k-l
    LocalScatter map{3};
};

// Returns false when the central bond is shorter than minL or a bond angle
// is linear (sin^2 below minSin2).
template <bool H>
bool dihedral(const double* x, const int32_t* e, const BondGeometry* geometry, double minL, double minSin2,
              Dihedral<H>* out) {
    const int i = e[0], j = e[1], k = e[2], l = e[3], bondJK = e[5];
    double v[3][3];
    for (int c = 0; c < 3; ++c) {
        v[0][c] = x[3 * i + c] - x[3 * j + c];
        v[1][c] = x[3 * j + c] - x[3 * k + c];
        v[2][c] = x[3 * l + c] - x[3 * k + c];
    }
    const double bb = v[1][0] * v[1][0] + v[1][1] * v[1][1] + v[1][2] * v[1][2];
    const double L = bondJK >= 0 ? geometry[bondJK].r : std::sqrt(bb);
    if (!(L >= minL) || bb == 0.0) return false;
    const Vec3<9, H> b1 = jet::vec<9, H>(v[0], 0), b2 = jet::vec<9, H>(v[1], 1), b3 = jet::vec<9, H>(v[2], 2);
    const Vec3<9, H> c1 = jet::cross(b1, b2), c2 = jet::cross(b3, b2);
    const Jet<9, H> c1c1 = jet::dot(c1, c1), c2c2 = jet::dot(c2, c2);
    const Jet<9, H> b1b1 = jet::dot(b1, b1), b2b2 = jet::dot(b2, b2), b3b3 = jet::dot(b3, b3);
    if (b1b1.v == 0.0 || b3b3.v == 0.0) return false;
    const Jet<9, H> invB2 = jet::inverse(b2b2);
    out->s1 = c1c1 * jet::inverse(b1b1) * invB2;
    out->s2 = c2c2 * jet::inverse(b3b3) * invB2;
    if (!(out->s1.v >= minSin2) || !(out->s2.v >= minSin2)) return false;
    const Jet<9, H> norm = jet::invSqrt(c1c1 * c2c2);
    out->cosPhi = jet::dot(c1, c2) * norm;
    out->sinPhi = jet::lengthFrom(b2b2, std::sqrt(bb)) * jet::dot(c1, b3) * norm;
    out->map.add(0, i, 1.0);
    out->map.add(0, j, -1.0);
    out->map.add(1, j, 1.0);
    out->map.add(1, k, -1.0);
    out->map.add(2, l, 1.0);
    out->map.add(2, k, -1.0);
    return true;
}

double dot3(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void cross3(const double a[3], const double b[3], double out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// (I - 2 a a^T / a.a) / a.a: the derivative of a / a.a by a (row-major).
void reflectionOver(const double a[3], double aa, double r[9]) {
    const double inv = 1.0 / aa;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[3 * i + j] = ((i == j ? 1.0 : 0.0) - 2.0 * a[i] * a[j] * inv) * inv;
}

// The dihedral of one entry with its gradient and (withHessian) Hessian in
// the vectors u = xi - xj, v = xj - xk, w = xl - xk (9 variables, row-major
// 9 x 9), in closed form, for a torsion outside the fade window. With
// A = u x v, B = w x v, P = A / A.A, Q = B / B.B, a = u.v / |v|, b = w.v / |v|:
//   dphi/du = -|v| P,  dphi/dw = |v| Q,  dphi/dv = a P - b Q.
// Returns false when the torsion is skipped or fades (the general path).
struct ClosedDihedral {
    double cosPhi, sinPhi;
    double g[9];
    double h[81];
};

bool closedDihedral(const double* x, const int32_t* e, const BondGeometry* geometry, bool withHessian,
                    ClosedDihedral* out) {
    const int i = e[0], j = e[1], k = e[2], l = e[3], bondJK = e[5];
    double u[3], v[3], w[3];
    for (int m = 0; m < 3; ++m) {
        u[m] = x[3 * i + m] - x[3 * j + m];
        v[m] = x[3 * j + m] - x[3 * k + m];
        w[m] = x[3 * l + m] - x[3 * k + m];
    }
    const double vv = dot3(v, v), uu = dot3(u, u), ww = dot3(w, w);
    const double L = bondJK >= 0 ? geometry[bondJK].r : std::sqrt(vv);
    if (!(L >= kMinCentralBond) || vv == 0.0 || uu == 0.0 || ww == 0.0) return false;
    double A[3], B[3];
    cross3(u, v, A);
    cross3(w, v, B);
    const double AA = dot3(A, A), BB = dot3(B, B);
    if (AA < kFadeEnd * uu * vv || BB < kFadeEnd * ww * vv) return false;
    // The central bond's length and its inverse from the bond terms when
    // the bond is listed.
    const double Lm = bondJK >= 0 ? L : std::sqrt(vv);
    const double iL = bondJK >= 0 ? geometry[bondJK].invR : 1.0 / Lm;
    const double norm = 1.0 / std::sqrt(AA * BB);
    out->cosPhi = dot3(A, B) * norm;
    out->sinPhi = Lm * dot3(A, w) * norm;
    double P[3], Q[3], vh[3];
    for (int m = 0; m < 3; ++m) {
        P[m] = A[m] / AA;
        Q[m] = B[m] / BB;
        vh[m] = v[m] * iL;
    }
    const double a = dot3(u, v) * iL, b = dot3(w, v) * iL;
    for (int m = 0; m < 3; ++m) {
        out->g[m] = -Lm * P[m];
        out->g[3 + m] = a * P[m] - b * Q[m];
        out->g[6 + m] = Lm * Q[m];
    }
    if (!withHessian) return true;
    double NA[9], NB[9], Vx[9], Ux[9], Wx[9], NAVx[9], NBVx[9], NAUx[9], NBWx[9];
    reflectionOver(A, AA, NA);
    reflectionOver(B, BB, NB);
    crossMatrix(v, Vx);
    crossMatrix(u, Ux);
    crossMatrix(w, Wx);
    product3(NA, Vx, NAVx);
    product3(NB, Vx, NBVx);
    product3(NA, Ux, NAUx);
    product3(NB, Wx, NBWx);
    // dA/du = -[v]x, dA/dv = [u]x; dB/dw = -[v]x, dB/dv = [w]x.
    double* h = out->h;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const int rc = 3 * r + c;
            const double uu_ = Lm * NAVx[rc];                                   // d(g_u)/du
            const double uv = -P[r] * vh[c] - Lm * NAUx[rc];                   // d(g_u)/dv
            const double ww_ = -Lm * NBVx[rc];                                  // d(g_w)/dw
            const double wv = Q[r] * vh[c] + Lm * NBWx[rc];                    // d(g_w)/dv
            const double vv_ = P[r] * (u[c] - a * vh[c]) * iL + a * NAUx[rc] -  // d(g_v)/dv
                               Q[r] * (w[c] - b * vh[c]) * iL - b * NBWx[rc];
            h[9 * r + c] = uu_;
            h[9 * r + 3 + c] = uv;
            h[9 * (3 + c) + r] = uv;
            h[9 * (6 + r) + 6 + c] = ww_;
            h[9 * (6 + r) + 3 + c] = wv;
            h[9 * (3 + c) + 6 + r] = wv;
            h[9 * (3 + r) + 3 + c] = vv_;
            h[9 * r + 6 + c] = 0.0;
            h[9 * (6 + c) + r] = 0.0;
        }
    // The v-v block is symmetric in exact arithmetic; keep it so.
    for (int r = 0; r < 3; ++r)
        for (int c = r + 1; c < 3; ++c) {
            const double s = 0.5 * (h[9 * (3 + r) + 3 + c] + h[9 * (3 + c) + 3 + r]);
            h[9 * (3 + r) + 3 + c] = h[9 * (3 + c) + 3 + r] = s;
        }
    return true;
}

// The series of a torsion outside the fade window with its gradient and
// (with a Hessian array) Hessian, from the closed-form dihedral
// derivatives. Returns false (nothing added) when the torsion is skipped
// or fades, which the general path handles.
bool seriesOutsideFade(const double* x, const int32_t* e, const double* V, const BondGeometry* geometry,
                       bool wantGradient, double* energy, double* grad, double* hessian, MerckPars* pars) {
    ClosedDihedral d;
    const bool withHessian = wantGradient && hessian != nullptr;
    if (!closedDihedral(x, e, geometry, withHessian, &d)) return false;
    const double c = d.cosPhi, s = d.sinPhi;
    const double cos2 = c * c - s * s, sin2 = 2.0 * c * s;
    const double cos3 = c * cos2 - s * sin2, sin3 = s * cos2 + c * sin2;
    const double cos4 = cos2 * cos2 - sin2 * sin2, sin4 = 2.0 * sin2 * cos2;
    *energy += 0.5 * (V[0] * (1.0 + c) + V[1] * (1.0 - cos2) + V[2] * (1.0 + cos3) + V[3] * (1.0 + cos4));
    if (!wantGradient) return true;
    const double dE = -0.5 * (V[0] * s - 2.0 * V[1] * sin2 + 3.0 * V[2] * sin3 + 4.0 * V[3] * sin4);
    LocalScatter map(3);
    map.add(0, e[0], 1.0);
    map.add(0, e[1], -1.0);
    map.add(1, e[1], 1.0);
    map.add(1, e[2], -1.0);
    map.add(2, e[3], 1.0);
    map.add(2, e[2], -1.0);
    map.addGradient(grad, d.g, dE);
    if (!withHessian) return true;
    const double d2E = -0.5 * (V[0] * c - 4.0 * V[1] * cos2 + 9.0 * V[2] * cos3 + 16.0 * V[3] * cos4);
    for (int r = 0; r < 9; ++r)
        for (int q = 0; q < 9; ++q) d.h[9 * r + q] = dE * d.h[9 * r + q] + d2E * d.g[r] * d.g[q];
    map.addHessian(pars, hessian, d.h, 1.0);
    return true;
}

template <bool H>
void series(const double* x, const int32_t* e, const double* V, const BondGeometry* geometry, bool wantGradient,
            double* energy, double* grad, double* hessian, MerckPars* pars) {
    if (seriesOutsideFade(x, e, V, geometry, wantGradient, energy, grad, H ? hessian : nullptr, pars)) return;
    Dihedral<H> d;
    if (!dihedral<H>(x, e, geometry, kMinCentralBond, kFadeStart, &d)) return;
    const Fade f1 = fade(d.s1.v), f2 = fade(d.s2.v);
    const double F = f1.f * f2.f;
    const Jet<9, H>& c = d.cosPhi;
    const Jet<9, H>& s = d.sinPhi;
    const Jet<9, H> cos2 = c * c - s * s, sin2 = 2.0 * (c * s);
    const Jet<9, H> cos3 = c * cos2 - s * sin2;
    const Jet<9, H> cos4 = cos2 * cos2 - sin2 * sin2;
    const Jet<9, H> one = jet::constant<9, H>(1.0);
    const Jet<9, H> Et =
        0.5 * (V[0] * (one + c) + V[1] * (one - cos2) + V[2] * (one + cos3) + V[3] * (one + cos4));
    *energy += F * Et.v;
    if (!wantGradient) return;
    d.map.addGradient(grad, Et.g, F);
    if (F < 1.0) {
        d.map.addGradient(grad, d.s1.g, Et.v * f2.f * f1.df);
        d.map.addGradient(grad, d.s2.g, Et.v * f1.f * f2.df);
    }
    if constexpr (H) d.map.addHessian(pars, hessian, Et.h, F);
}

template <bool H>
void restraint(const double* x, const int32_t* e, const double* p, const BondGeometry* geometry,
               bool wantGradient, double* energy, double* grad, double* hessian, MerckPars* pars) {
    Dihedral<H> d;
    if (!dihedral<H>(x, e, geometry, 0.0, kRestraintLinear, &d)) return;
    const double V = p[3];
    const Jet<9, H> E = V * (jet::constant<9, H>(1.0) - p[1] * d.cosPhi - p[2] * d.sinPhi);
    *energy += E.v;
    if (!wantGradient) return;
    d.map.addGradient(grad, E.g, 1.0);
    if constexpr (H) d.map.addHessian(pars, hessian, E.h, 1.0);
}

void seriesList(int count, int stride, const double* x, const int32_t* terms, const double* par, int wantGradient,
                int wantHessian, const BondGeometry* geometry, double start, double* energy, double* grad,
                double* hessian, MerckPars* pars) {
    double e = start;
    for (int n = 0; n < count; ++n) {
        const int32_t* t = terms + static_cast<size_t>(stride) * n;
        if (wantGradient && wantHessian)
            series<true>(x, t, par + 4 * n, geometry, true, &e, grad, hessian, pars);
        else
            series<false>(x, t, par + 4 * n, geometry, wantGradient != 0, &e, grad, hessian, pars);
    }
    *energy = e;
}

}  // namespace

void EGtor3(int count, const double* x, const int32_t* terms, const double* par, int wantGradient,
            int wantHessian, const BondGeometry* geometry, double* energy, double* grad, double* hessian,
            MerckPars* pars) {
    seriesList(count, kTorsionEntryInts, x, terms, par, wantGradient, wantHessian, geometry,
               0.5 * pars->torsEnergyOffset, energy, grad, hessian, pars);
}

void EGtor3Oop(int count, const double* x, const OopTerm* terms, const double* par, int wantGradient,
               int wantHessian, const BondGeometry* geometry, double* energy, double* grad, double* hessian,
               MerckPars* pars) {
    static_assert(sizeof(OopTerm) == 8 * sizeof(int32_t), "OopTerm is eight ints");
    // The torsions' constant offset belongs to the torsion list alone.
    seriesList(count, 8, x, reinterpret_cast<const int32_t*>(terms), par, wantGradient, wantHessian, geometry, 0.0,
               energy, grad, hessian, pars);
}

void EGtor1(int count, const double* x, const int32_t* terms, const double* par, int wantGradient,
            int wantHessian, const BondGeometry* geometry, double* energy, double* grad, double* hessian,
            MerckPars* pars) {
    double e = 0.0;
    for (int n = 0; n < count; ++n) {
        const int32_t* t = terms + static_cast<size_t>(kTorsionEntryInts) * n;
        if (wantGradient && wantHessian)
            restraint<true>(x, t, par + 4 * n, geometry, true, &e, grad, hessian, pars);
        else
            restraint<false>(x, t, par + 4 * n, geometry, wantGradient != 0, &e, grad, hessian, pars);
    }
    *energy = e;
}
