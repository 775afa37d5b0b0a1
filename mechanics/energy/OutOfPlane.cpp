// EGoopW and EGoopPl: out-of-plane terms.
#include "mechanics/energy/OutOfPlane.h"

#include "mechanics/energy/LocalDerivs.h"
#include "mechanics/forcefield/MerckPars.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kRadToDeg = 57.29577951;
constexpr double kMmffOop = 0.021922175;
// Where cos^2 chi < 1e-8 the MMFF94 term uses this for 1/cos chi.
constexpr double kNearNormalFactor = 0.0001;

using jet::Vec3;

void diff(const double* x, int a, int b, double v[3]) {
    for (int c = 0; c < 3; ++c) v[c] = x[3 * a + c] - x[3 * b + c];
}

// The three vectors from the centre to A, C and D.
LocalScatter centreArms(const OopTerm& t) {
    LocalScatter map(3);
    map.add(0, t.a, 1.0);
    map.add(1, t.c, 1.0);
    map.add(2, t.d, 1.0);
    for (int m = 0; m < 3; ++m) map.add(m, t.centre, -1.0);
    return map;
}

void cross3(const double a[3], const double b[3], double out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}
double dot3(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The Wilson-angle term with its gradient in closed form.
void wilsonGradientOnly(const double* x, const OopTerm& t, double koop, const BondGeometry* geometry,
                        bool wantGradient, double* energy, double* grad) {
    const double k = kMmffOop * koop;
    double v[3][3];
    diff(x, t.a, t.centre, v[0]);
    diff(x, t.c, t.centre, v[1]);
    diff(x, t.d, t.centre, v[2]);
    // (u, w, out, bond) by vector index: A 0, C 1, D 2.
    const int passes[3][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}};
    const int bonds[3] = {t.bondD, t.bondA, t.bondC};
    double gv[9] = {};
    bool any = false;
    for (int p = 0; p < 3; ++p) {
        const double* u = v[passes[p][0]];
        const double* w = v[passes[p][1]];
        const double* o = v[passes[p][2]];
        double n[3];
        cross3(u, w, n);
        const double nn = dot3(n, n);
        const double oo = dot3(o, o);
        if (nn <= 1e-32 || oo == 0.0) continue;
        const double in = 1.0 / std::sqrt(nn);
        const double ir = bonds[p] >= 0 ? geometry[bonds[p]].invR : 1.0 / std::sqrt(oo);
        const double sRaw = dot3(n, o) * in * ir;
        const double s = std::clamp(sRaw, -1.0, 1.0);
        const double chi = kRadToDeg * std::asin(s);
        *energy += k * chi * chi;
        if (!wantGradient) continue;
        const double cos2 = 1.0 - s * s;
        const double ic = cos2 < 1e-8 ? kNearNormalFactor : 1.0 / std::sqrt(cos2);
        const double Eq = 2.0 * k * kRadToDeg * chi * ic;
        double pn[3], gu[3], gw[3];
        for (int m = 0; m < 3; ++m) pn[m] = o[m] * in * ir - sRaw * n[m] * in * in;
        cross3(w, pn, gu);
        cross3(pn, u, gw);
        for (int m = 0; m < 3; ++m) {
            gv[3 * passes[p][0] + m] += Eq * gu[m];
            gv[3 * passes[p][1] + m] += Eq * gw[m];
            // The out-of-plane vector's length comes in through 1/r; its
            // derivative is that of 1/|o| (the saved value is |o|).
            gv[3 * passes[p][2] + m] += Eq * (n[m] * in * ir - sRaw * o[m] * ir * ir);
        }
        any = true;
    }
    if (any) centreArms(t).addGradient(grad, gv, 1.0);
}

template <bool H>
void wilson(const double* x, const OopTerm& t, double koop, const BondGeometry* geometry, bool wantGradient,
            double* energy, double* grad, double* hessian, MerckPars* pars) {
    const double k = kMmffOop * koop;
    double v[3][3];
    diff(x, t.a, t.centre, v[0]);
    diff(x, t.c, t.centre, v[1]);
    diff(x, t.d, t.centre, v[2]);
    const Vec3<9, H> vA = jet::vec<9, H>(v[0], 0), vC = jet::vec<9, H>(v[1], 1), vD = jet::vec<9, H>(v[2], 2);
    struct Pass {
        const Vec3<9, H>* u;
        const Vec3<9, H>* w;
        const Vec3<9, H>* out;
        int bond;
    };
    const Pass passes[3] = {{&vA, &vC, &vD, t.bondD}, {&vC, &vD, &vA, t.bondA}, {&vD, &vA, &vC, t.bondC}};
    LocalScatter map = centreArms(t);
    for (const Pass& p : passes) {
        const Vec3<9, H> n = jet::cross(*p.u, *p.w);
        const Jet<9, H> nn = jet::dot(n, n);
        if (nn.v <= 1e-32) continue;
        const Jet<9, H> vv = jet::dot(*p.out, *p.out);
        if (vv.v == 0.0) continue;
        const double invR = p.bond >= 0 ? geometry[p.bond].invR : 1.0 / std::sqrt(vv.v);
        const Jet<9, H> sj = jet::dot(n, *p.out) * jet::invSqrt(nn) * jet::invLengthFrom(vv, invR);
        const double s = std::clamp(sj.v, -1.0, 1.0);
        const double chi = kRadToDeg * std::asin(s);
        *energy += k * chi * chi;
        if (!wantGradient) continue;
        const double cos2 = 1.0 - s * s;
        const double ic = cos2 < 1e-8 ? kNearNormalFactor : 1.0 / std::sqrt(cos2);
        const double Eq = 2.0 * k * kRadToDeg * chi * ic;
        const double Eqq = 2.0 * k * kRadToDeg * ic * (kRadToDeg * ic + chi * s * ic * ic);
        const Jet<9, H> e = jet::compose(&sj, 1, 0.0, &Eq, &Eqq);
        map.addGradient(grad, e.g, 1.0);
        if constexpr (H) map.addHessian(pars, hessian, e.h, 1.0);
    }
}

template <bool H>
void planeDistance(const double* x, const OopTerm& t, double k, bool wantGradient, double* energy, double* grad,
                   double* hessian, MerckPars* pars) {
    double v[3][3];
    diff(x, t.c, t.a, v[0]);
    diff(x, t.d, t.a, v[1]);
    diff(x, t.centre, t.a, v[2]);
    const Vec3<9, H> a = jet::vec<9, H>(v[0], 0), b = jet::vec<9, H>(v[1], 1), e = jet::vec<9, H>(v[2], 2);
    const Vec3<9, H> n = jet::cross(a, b);
    const Jet<9, H> N2 = jet::dot(n, n);
    if (N2.v < 1e-20) return;
    const Jet<9, H> V = jet::dot(e, n);
    const Jet<9, H> E = k * (V * V * jet::inverse(N2));
    *energy += E.v;
    if (!wantGradient) return;
    LocalScatter map(3);
    map.add(0, t.c, 1.0);
    map.add(1, t.d, 1.0);
    map.add(2, t.centre, 1.0);
    for (int m = 0; m < 3; ++m) map.add(m, t.a, -1.0);
    map.addGradient(grad, E.g, 1.0);
    if constexpr (H) map.addHessian(pars, hessian, E.h, 1.0);
}

}  // namespace

void EGoopW(int count, const double* x, const OopTerm* terms, const double* koop, int wantGradient,
            int wantHessian, const BondGeometry* geometry, double* energy, double* grad, double* hessian,
            MerckPars* pars) {
    double e = 0.0;
    for (int n = 0; n < count; ++n) {
        if (wantGradient && wantHessian)
            wilson<true>(x, terms[n], koop[n], geometry, true, &e, grad, hessian, pars);
        else
            wilsonGradientOnly(x, terms[n], koop[n], geometry, wantGradient != 0, &e, grad);
    }
    *energy = e;
}

void EGoopPl(int count, const double* x, const OopTerm* terms, const double* k, int wantGradient,
             int wantHessian, double* energy, double* grad, double* hessian, MerckPars* pars) {
    double e = 0.0;
    for (int n = 0; n < count; ++n) {
        if (wantGradient && wantHessian)
            planeDistance<true>(x, terms[n], k[n], true, &e, grad, hessian, pars);
        else
            planeDistance<false>(x, terms[n], k[n], wantGradient != 0, &e, grad, hessian, pars);
    }
    *energy = e;
}
