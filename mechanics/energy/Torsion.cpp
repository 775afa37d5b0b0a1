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

// The series with its gradient from the closed-form angle gradients, for
// a torsion outside the fade window. Returns false (nothing added) when
// the torsion is skipped or fades, which the general path handles.
bool seriesOutsideFade(const double* x, const int32_t* e, const double* V, const BondGeometry* geometry,
                       bool wantGradient, double* energy, double* grad) {
    const int i = e[0], j = e[1], k = e[2], l = e[3], bondJK = e[5];
    double b1[3], b2[3], b3[3];
    for (int m = 0; m < 3; ++m) {
        b1[m] = x[3 * i + m] - x[3 * j + m];
        b2[m] = x[3 * j + m] - x[3 * k + m];
        b3[m] = x[3 * l + m] - x[3 * k + m];
    }
    const double bb = dot3(b2, b2), b1b1 = dot3(b1, b1), b3b3 = dot3(b3, b3);
    const double L = bondJK >= 0 ? geometry[bondJK].r : std::sqrt(bb);
    if (!(L >= kMinCentralBond) || bb == 0.0 || b1b1 == 0.0 || b3b3 == 0.0) return false;
    double c1[3], c2[3];
    cross3(b1, b2, c1);
    cross3(b3, b2, c2);
    const double c1c1 = dot3(c1, c1), c2c2 = dot3(c2, c2);
    if (c1c1 < kFadeEnd * b1b1 * bb || c2c2 < kFadeEnd * b3b3 * bb) return false;
    // The central bond's length and its inverse from the bond terms when
    // the bond is listed.
    const double Lm = bondJK >= 0 ? L : std::sqrt(bb);
    const double iL = bondJK >= 0 ? geometry[bondJK].invR : 1.0 / Lm;
    const double ic1 = 1.0 / c1c1, ic2 = 1.0 / c2c2;
    const double norm = std::sqrt(ic1 * ic2);
    const double c = dot3(c1, c2) * norm, s = Lm * dot3(c1, b3) * norm;
    const double cos2 = c * c - s * s, sin2 = 2.0 * c * s;
    const double cos3 = c * cos2 - s * sin2, sin3 = s * cos2 + c * sin2;
    const double cos4 = cos2 * cos2 - sin2 * sin2, sin4 = 2.0 * sin2 * cos2;
    *energy += 0.5 * (V[0] * (1.0 + c) + V[1] * (1.0 - cos2) + V[2] * (1.0 + cos3) + V[3] * (1.0 + cos4));
    if (!wantGradient) return true;
    const double dE = -0.5 * (V[0] * s - 2.0 * V[1] * sin2 + 3.0 * V[2] * sin3 + 4.0 * V[3] * sin4);
    const double f1 = Lm * ic1, f2 = Lm * ic2;
    const double p1 = dot3(b1, b2) * iL * ic1, p3 = dot3(b3, b2) * iL * ic2;
    for (int m = 0; m < 3; ++m) {
        const double gi = -f1 * c1[m];
        const double gl = f2 * c2[m];
        const double gj = (f1 + p1) * c1[m] - p3 * c2[m];
        grad[3 * i + m] += dE * gi;
        grad[3 * j + m] += dE * gj;
        grad[3 * k + m] += dE * (-gi - gj - gl);
        grad[3 * l + m] += dE * gl;
    }
    return true;
}

template <bool H>
void series(const double* x, const int32_t* e, const double* V, const BondGeometry* geometry, bool wantGradient,
            double* energy, double* grad, double* hessian, MerckPars* pars) {
    if constexpr (!H) {
        if (seriesOutsideFade(x, e, V, geometry, wantGradient, energy, grad)) return;
    }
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
                int wantHessian, const BondGeometry* geometry, double* energy, double* grad, double* hessian,
                MerckPars* pars) {
    double e = 0.5 * pars->torsEnergyOffset;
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
    seriesList(count, kTorsionEntryInts, x, terms, par, wantGradient, wantHessian, geometry, energy, grad, hessian,
               pars);
}

void EGtor3Oop(int count, const double* x, const OopTerm* terms, const double* par, int wantGradient,
               int wantHessian, const BondGeometry* geometry, double* energy, double* grad, double* hessian,
               MerckPars* pars) {
    static_assert(sizeof(OopTerm) == 8 * sizeof(int32_t), "OopTerm is eight ints");
    seriesList(count, 8, x, reinterpret_cast<const int32_t*>(terms), par, wantGradient, wantHessian, geometry,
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
