// Local derivatives of one multi-atom term. A term is written in the few
// vectors it is made of (bond vectors, vertex-to-end vectors, centroid
// offsets); Jet carries a scalar of those vectors with its gradient and,
// when asked, its Hessian in the vector components, so the second
// derivatives of angles, Wilson angles, dihedrals and plane distances come
// from the same arithmetic as the values. LocalScatter then maps vector
// derivatives onto the atoms (each vector a weighted sum of atom positions)
// and adds them to the gradient and the packed Hessian of MerckPars.
#pragma once

#include <cmath>

struct MerckPars;

namespace jet {

// A scalar with first and (with H) second derivatives in N variables.
template <int N, bool H>
struct Jet {
    double v = 0.0;
    double g[N] = {};
    double h[H ? N * N : 1] = {};
};

// The variable 'index' with value v.
template <int N, bool H>
Jet<N, H> variable(double v, int index) {
    Jet<N, H> r;
    r.v = v;
    r.g[index] = 1.0;
    return r;
}

template <int N, bool H>
Jet<N, H> constant(double v) {
    Jet<N, H> r;
    r.v = v;
    return r;
}

template <int N, bool H>
Jet<N, H> operator+(const Jet<N, H>& a, const Jet<N, H>& b) {
    Jet<N, H> r;
    r.v = a.v + b.v;
    for (int i = 0; i < N; ++i) r.g[i] = a.g[i] + b.g[i];
    if constexpr (H)
        for (int i = 0; i < N * N; ++i) r.h[i] = a.h[i] + b.h[i];
    return r;
}

template <int N, bool H>
Jet<N, H> operator-(const Jet<N, H>& a, const Jet<N, H>& b) {
    Jet<N, H> r;
    r.v = a.v - b.v;
    for (int i = 0; i < N; ++i) r.g[i] = a.g[i] - b.g[i];
    if constexpr (H)
        for (int i = 0; i < N * N; ++i) r.h[i] = a.h[i] - b.h[i];
    return r;
}

template <int N, bool H>
Jet<N, H> operator*(double s, const Jet<N, H>& a) {
    Jet<N, H> r;
    r.v = s * a.v;
    for (int i = 0; i < N; ++i) r.g[i] = s * a.g[i];
    if constexpr (H)
        for (int i = 0; i < N * N; ++i) r.h[i] = s * a.h[i];
    return r;
}

template <int N, bool H>
Jet<N, H> operator*(const Jet<N, H>& a, const Jet<N, H>& b) {
    Jet<N, H> r;
    r.v = a.v * b.v;
    for (int i = 0; i < N; ++i) r.g[i] = a.v * b.g[i] + b.v * a.g[i];
    if constexpr (H) {
        for (int i = 0; i < N; ++i)
            for (int j = 0; j < N; ++j)
                r.h[i * N + j] = a.v * b.h[i * N + j] + b.v * a.h[i * N + j] + a.g[i] * b.g[j] + b.g[i] * a.g[j];
    }
    return r;
}

// f(a) given f(a.v), f'(a.v) and f''(a.v).
template <int N, bool H>
Jet<N, H> apply(const Jet<N, H>& a, double f, double df, double d2f) {
    Jet<N, H> r;
    r.v = f;
    for (int i = 0; i < N; ++i) r.g[i] = df * a.g[i];
    if constexpr (H) {
        for (int i = 0; i < N; ++i)
            for (int j = 0; j < N; ++j) r.h[i * N + j] = df * a.h[i * N + j] + d2f * a.g[i] * a.g[j];
    }
    return r;
}

// 1/a; the caller keeps a away from zero.
template <int N, bool H>
Jet<N, H> inverse(const Jet<N, H>& a) {
    const double inv = 1.0 / a.v;
    return apply(a, inv, -inv * inv, 2.0 * inv * inv * inv);
}

// 1/sqrt(a) for a > 0.
template <int N, bool H>
Jet<N, H> invSqrt(const Jet<N, H>& a) {
    const double s = 1.0 / std::sqrt(a.v);
    return apply(a, s, -0.5 * s / a.v, 0.75 * s / (a.v * a.v));
}

// sqrt(a) for a > 0.
template <int N, bool H>
Jet<N, H> sqrtOf(const Jet<N, H>& a) {
    const double s = std::sqrt(a.v);
    return apply(a, s, 0.5 / s, -0.25 / (s * a.v));
}

// A 3-vector of jets; vec(k) is the k-th vector of the variables
// (components 3k, 3k+1, 3k+2).
template <int N, bool H>
struct Vec3 {
    Jet<N, H> c[3];
};

template <int N, bool H>
Vec3<N, H> vec(const double v[3], int k) {
    Vec3<N, H> r;
    for (int a = 0; a < 3; ++a) r.c[a] = variable<N, H>(v[a], 3 * k + a);
    return r;
}

template <int N, bool H>
Jet<N, H> dot(const Vec3<N, H>& a, const Vec3<N, H>& b) {
    return a.c[0] * b.c[0] + a.c[1] * b.c[1] + a.c[2] * b.c[2];
}

template <int N, bool H>
Vec3<N, H> cross(const Vec3<N, H>& a, const Vec3<N, H>& b) {
    return {{a.c[1] * b.c[2] - a.c[2] * b.c[1], a.c[2] * b.c[0] - a.c[0] * b.c[2],
             a.c[0] * b.c[1] - a.c[1] * b.c[0]}};
}

// E(q_1..q_n) of jets q: value e, first partials Eq[n], second partials
// Eqq[n*n] (symmetric).
template <int N, bool H>
Jet<N, H> compose(const Jet<N, H>* q, int n, double e, const double* Eq, const double* Eqq) {
    Jet<N, H> r;
    r.v = e;
    for (int k = 0; k < n; ++k)
        for (int i = 0; i < N; ++i) r.g[i] += Eq[k] * q[k].g[i];
    if constexpr (H) {
        for (int k = 0; k < n; ++k) {
            for (int i = 0; i < N * N; ++i) r.h[i] += Eq[k] * q[k].h[i];
            for (int l = 0; l < n; ++l) {
                const double w = Eqq[k * n + l];
                if (w == 0.0) continue;
                for (int i = 0; i < N; ++i)
                    for (int j = 0; j < N; ++j) r.h[i * N + j] += w * q[k].g[i] * q[l].g[j];
            }
        }
    }
    return r;
}

// 1/|v| as a jet of v.v, from a known 1/|v| (a saved bond value).
template <int N, bool H>
Jet<N, H> invLengthFrom(const Jet<N, H>& vv, double inv) {
    return apply(vv, inv, -0.5 * inv * inv * inv, 0.75 * inv * inv * inv * inv * inv);
}

// |v| as a jet of v.v, from a known |v| > 0.
template <int N, bool H>
Jet<N, H> lengthFrom(const Jet<N, H>& vv, double r) {
    return apply(vv, r, 0.5 / r, -0.25 / (r * r * r));
}

}  // namespace jet

using jet::Jet;

// 3x3 matrices, row-major: [q]x (the matrix of q x (.)) and a product.
void crossMatrix(const double q[3], double m[9]);
void product3(const double* a, const double* b, double* out);

// The closed-form derivatives of c = a.b |a|^-1 |b|^-1 in the six
// components of (a, b), given ia = 1/|a| and ib = 1/|b| (which may come
// from saved bond values): gradient g and Hessian h (6 x 6, row-major):
//   dc/da = ia ib b - c ia^2 a,
//   d2c/da2 = -ia^3 ib (b a^T + a b^T) + 3 c ia^4 a a^T - c ia^2 I,
//   d2c/da db = ia ib I - ia ib^3 b b^T - ia^3 ib a a^T + c ia^2 ib^2 a b^T,
// and b alike.
void cosineDerivatives(const double a[3], double ia, const double b[3], double ib, double c, double g[6],
                       double h[36]);

// Maps derivatives in K vectors onto atoms. Vector m is
// sum over p of coef[m][p] * x(atom p); atoms are listed once each.
struct LocalScatter {
    static constexpr int kMaxAtoms = 64;
    static constexpr int kMaxVectors = 3;
    int nAtoms = 0;
    int nVectors = 0;
    int atoms[kMaxAtoms];
    double coef[kMaxVectors][kMaxAtoms];

    explicit LocalScatter(int vectors) : nVectors(vectors) {}

    // Adds weight w of atom a to vector m (merging repeats of an atom).
    // Returns 0, or -1 when the atom table is full.
    int add(int m, int a, double w) {
        for (int p = 0; p < nAtoms; ++p) {
            if (atoms[p] == a) {
                coef[m][p] += w;
                return 0;
            }
        }
        if (nAtoms == kMaxAtoms) return -1;
        atoms[nAtoms] = a;
        for (int k = 0; k < kMaxVectors; ++k) coef[k][nAtoms] = 0.0;
        coef[m][nAtoms] = w;
        ++nAtoms;
        return 0;
    }

    // grad(atom) += scale * sum over m of coef[m][p] * g(vector m).
    void addGradient(double* grad, const double* g, double scale) const {
        for (int p = 0; p < nAtoms; ++p) {
            double s[3] = {0.0, 0.0, 0.0};
            for (int m = 0; m < nVectors; ++m)
                for (int c = 0; c < 3; ++c) s[c] += coef[m][p] * g[3 * m + c];
            for (int c = 0; c < 3; ++c) grad[3 * atoms[p] + c] += scale * s[c];
        }
    }

    // Adds scale * the vector Hessian hv (3K x 3K, row-major, symmetric)
    // to the atom blocks of the packed Hessian.
    void addHessian(const MerckPars* pars, double* hessian, const double* hv, double scale) const;
};
