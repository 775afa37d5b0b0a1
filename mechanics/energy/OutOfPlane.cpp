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
    // Each arm is an atom minus the centre, so its derivative goes to the atom with +1 and to the
    // centre with -1. The centre thus collects minus the sum of the three arms and the net force
    // of a term is zero.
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

// The Wilson-angle term in closed form, with its gradient and (with a
// Hessian array) its Hessian. In each pass s = n.o / (|n| |o|) with
// n = u x w; with f(n, o) the cosine of n and o:
//   ds/du = w x f_n,  ds/dw = f_n x u,  ds/do = f_o,
//   d2s/du2 = -[w]x F_nn [w]x,  d2s/dw2 = -[u]x F_nn [u]x,
//   d2s/du dw = [w]x F_nn [u]x - [f_n]x,  d2s/du do = [w]x F_no,
//   d2s/dw do = -[u]x F_no,  d2s/do2 = F_oo.
void wilson(const double* x, const OopTerm& t, double koop, const BondGeometry* geometry, bool wantGradient,
            double* energy, double* grad, double* hessian, MerckPars* pars) {
    // The angle is measured in degrees. With koop = 0.1 and chi = 10 in one pass, that pass adds
    // 0.0021922175 * 100, about 0.219.
    const double k = kMmffOop * koop;
    double v[3][3];
    diff(x, t.a, t.centre, v[0]);
    diff(x, t.c, t.centre, v[1]);
    diff(x, t.d, t.centre, v[2]);
    // (u, w, out, bond) by vector index: A 0, C 1, D 2.
    const int passes[3][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}};
    // Listed by the out-of-plane arm of each pass, D, A, C, and not by arm index. The order must
    // follow the last column of passes.
    const int bonds[3] = {t.bondD, t.bondA, t.bondC};
    // Derivatives for the nine arm components, summed over the three passes and scattered to the
    // atoms once at the end.
    double gv[9] = {}, hv[81] = {};
    bool any = false;
    for (int p = 0; p < 3; ++p) {
        const int pu = passes[p][0], pw = passes[p][1], po = passes[p][2];
        const double* u = v[pu];
        const double* w = v[pw];
        const double* o = v[po];
        double n[3];
        cross3(u, w, n);
        const double nn = dot3(n, n);
        const double oo = dot3(o, o);
        // Two collinear arms give no plane and a zero-length arm no direction. Only this pass is
        // dropped; the other two may still count.
        if (nn <= 1e-32 || oo == 0.0) continue;
        const double in = 1.0 / std::sqrt(nn);
        // A negative bond index means that no stored length exists, so it is computed here. Stored
        // values must belong to the same coordinates x.
        const double ir = bonds[p] >= 0 ? geometry[bonds[p]].invR : 1.0 / std::sqrt(oo);
        const double sRaw = dot3(n, o) * in * ir;
        // Rounding can carry the sine slightly past 1, where asin returns NaN. The unclamped value
        // is still the one given to cosineDerivatives.
        const double s = std::clamp(sRaw, -1.0, 1.0);
        const double chi = kRadToDeg * std::asin(s);
        *energy += k * chi * chi;
        if (!wantGradient) continue;
        const double cos2 = 1.0 - s * s;
        const double ic = cos2 < 1e-8 ? kNearNormalFactor : 1.0 / std::sqrt(cos2);
        // This is dE/ds: 2 k chi times dchi/ds, which is kRadToDeg / cos chi.
        const double Eq = 2.0 * k * kRadToDeg * chi * ic;
        double f[6], F[36];
        cosineDerivatives(n, in, o, ir, sRaw, f, F);
        double gs[9];   // ds by vector index
        // f holds the derivatives by n first and by o second, so f itself serves as f_n and f + 3
        // as f_o.
        cross3(w, f, gs + 3 * pu);
        cross3(f, u, gs + 3 * pw);
        for (int m = 0; m < 3; ++m) gs[3 * po + m] = f[3 + m];
        for (int i = 0; i < 9; ++i) gv[i] += Eq * gs[i];
        any = true;
        if (hessian == nullptr) continue;
        // The second derivative d2E/ds2 is 2k times ((dchi/ds)^2 + chi * d2chi/ds2), where
        // d2chi/ds2 = kRadToDeg * s / cos^3 chi.
        const double Eqq = 2.0 * k * kRadToDeg * ic * (kRadToDeg * ic + chi * s * ic * ic);
        double Wx[9], Ux[9], Fx[9], Fnn[9], Fno[9], Foo[9];
        crossMatrix(w, Wx);
        crossMatrix(u, Ux);
        crossMatrix(f, Fx);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                // F is 6x6 over (n, o). The on-block is not copied, because it is the transpose of
                // Fno.
                Fnn[3 * r + c] = F[6 * r + c];
                Fno[3 * r + c] = F[6 * r + 3 + c];
                Foo[3 * r + c] = F[6 * (3 + r) + 3 + c];
            }
        double WF[9], UF[9], Huu[9], Hww[9], Huw[9], Huo[9], Hwo[9];
        product3(Wx, Fnn, WF);
        product3(Ux, Fnn, UF);
        product3(WF, Wx, Huu);
        product3(UF, Ux, Hww);
        product3(WF, Ux, Huw);
        product3(Wx, Fno, Huo);
        product3(Ux, Fno, Hwo);
        // Block (a, b) of the pass in vector space, and its transpose.
        auto put = [&](int a, int b, const double* B, double sign, const double* minus) {
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) {
                    double value = sign * B[3 * r + c];
                    if (minus != nullptr) value -= minus[3 * r + c];
                    value *= Eq;
                    hv[9 * (3 * a + r) + 3 * b + c] += value;
                    // Off-diagonal blocks are also written transposed, which keeps hv symmetric. A
                    // diagonal block would be counted twice, hence the test.
                    if (a != b) hv[9 * (3 * b + c) + 3 * a + r] += value;
                }
        };
        put(pu, pu, Huu, -1.0, nullptr);
        put(pw, pw, Hww, -1.0, nullptr);
        put(pu, pw, Huw, 1.0, Fx);
        put(pu, po, Huo, 1.0, nullptr);
        put(pw, po, Hwo, -1.0, nullptr);
        put(po, po, Foo, 1.0, nullptr);
        // Completes the chain rule: Eq times the second derivatives of s went in through put, and
        // this adds Eqq times the outer product of its gradient.
        for (int i = 0; i < 9; ++i)
            for (int j = 0; j < 9; ++j) hv[9 * i + j] += Eqq * gs[i] * gs[j];
    }
    // False when no gradient was wanted or all three passes were degenerate, so there is nothing
    // to scatter.
    if (!any) return;
    const LocalScatter map = centreArms(t);
    map.addGradient(grad, gv, 1.0);
    if (hessian != nullptr) map.addHessian(pars, hessian, hv, 1.0);
}

// The energy is k times the squared distance of the centre from the plane through A, C and D. The
// jets carry derivatives by nine vector components, and H decides at compile time whether second
// derivatives are carried too.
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
    // A, C and D lie on a line and define no plane, so the term adds nothing and the division by
    // N2 is avoided.
    if (N2.v < 1e-20) return;
    const Jet<9, H> V = jet::dot(e, n);
    // V / |n| is the signed distance, so V * V / N2 is its square and no root is needed. For C - A
    // = (1,0,0), D - A = (0,1,0) and centre - A = (0.2,0.2,0.1), V = 0.1 and E = 0.01 k.
    const Jet<9, H> E = k * (V * V * jet::inverse(N2));
    *energy += E.v;
    if (!wantGradient) return;
    LocalScatter map(3);
    // The indices must match those given to jet::vec above. A is the origin of all three vectors
    // and takes minus their sum.
    map.add(0, t.c, 1.0);
    map.add(1, t.d, 1.0);
    map.add(2, t.centre, 1.0);
    for (int m = 0; m < 3; ++m) map.add(m, t.a, -1.0);
    map.addGradient(grad, E.g, 1.0);
    if constexpr (H) map.addHessian(pars, hessian, E.h, 1.0);
}

}  // namespace

// energy receives the sum over the terms and is overwritten, so it is 0 for an empty list. A
// Hessian is formed only together with a gradient; otherwise wilson gets a null array and skips
// that work.
void EGoopW(int count, const double* x, const OopTerm* terms, const double* koop, int wantGradient,
            int wantHessian, const BondGeometry* geometry, double* energy, double* grad, double* hessian,
            MerckPars* pars) {
    double e = 0.0;
    for (int n = 0; n < count; ++n) {
        wilson(x, terms[n], koop[n], geometry, wantGradient != 0, &e, grad,
               wantGradient && wantHessian ? hessian : nullptr, pars);
    }
    *energy = e;
}

void EGoopPl(int count, const double* x, const OopTerm* terms, const double* k, int wantGradient,
             int wantHessian, double* energy, double* grad, double* hessian, MerckPars* pars) {
    double e = 0.0;
    for (int n = 0; n < count; ++n) {
        // The Hessian version runs only when both flags are set, so energy and gradient calls do
        // not pay for second derivatives.
        if (wantGradient && wantHessian)
            planeDistance<true>(x, terms[n], k[n], true, &e, grad, hessian, pars);
        else
            planeDistance<false>(x, terms[n], k[n], wantGradient != 0, &e, grad, hessian, pars);
    }
    *energy = e;
}
