// Centring, rigid-motion projection and symmetry tidying; see RigidMotion.h.
#include "mechanics/driver/RigidMotion.h"

#include "kx/KXOutput.h"
#include "mechanics/forcefield/MerckPars.h"

extern "C" void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b,
                       const int* ldb, int* info);

// A repeated pass subtracts what rounding left after the first, and the 1e-30 limit applies to the
// squared coordinate sum, not to the mean. Atoms at x = 1 and 3 give a sum of 4 and a move of 2,
// and end at -1 and 1. The move is added to shift, so the caller must set shift beforehand.
void centats_(const int* n, double* xyz, double* shift) {
    const int count = *n;
    if (count < 1) return;
    auto sum = [&](double s[3]) {
        s[0] = s[1] = s[2] = 0.0;
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < 3; ++c) s[c] += xyz[3 * i + c];
    };
    double s[3];
    sum(s);
    for (int pass = 0; pass < 2 && s[0] * s[0] + s[1] * s[1] + s[2] * s[2] > 1e-30; ++pass) {
        for (int c = 0; c < 3; ++c) {
            const double move = s[c] / count;
            shift[c] += move;
            for (int i = 0; i < count; ++i) xyz[3 * i + c] -= move;
        }
        sum(s);
    }
}

namespace {

// w solving I w = L for the positions about c and the vector v; w = 0
// when the inertia tensor is singular.
void rotationOf(int atoms, const double* x, const double* v, const double c[3], double w[3]) {
    double L[3] = {0, 0, 0};
    double I[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < atoms; ++i) {
        const double r[3] = {x[3 * i] - c[0], x[3 * i + 1] - c[1], x[3 * i + 2] - c[2]};
        const double* u = v + 3 * i;
        L[0] += r[1] * u[2] - r[2] * u[1];
        L[1] += r[2] * u[0] - r[0] * u[2];
        L[2] += r[0] * u[1] - r[1] * u[0];
        const double rr = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) I[3 * b + a] += (a == b ? rr : 0.0) - r[a] * r[b];
    }
    int three = 3, one = 1, info = 0, pivots[3];
    w[0] = L[0];
    w[1] = L[1];
    w[2] = L[2];
    dgesv_(&three, &one, I, &three, pivots, w, &three, &info);
    if (info != 0) w[0] = w[1] = w[2] = 0.0;
}

// v_i += r_i x w - shift.
void removeRotation(int atoms, const double* x, double* v, const double c[3], const double w[3],
                    const double shift[3]) {
    for (int i = 0; i < atoms; ++i) {
        const double r[3] = {x[3 * i] - c[0], x[3 * i + 1] - c[1], x[3 * i + 2] - c[2]};
        // r x w is -(w x r), so adding it takes the rotation velocity w x r out of v.
        v[3 * i] += r[1] * w[2] - r[2] * w[1] - shift[0];
        v[3 * i + 1] += r[2] * w[0] - r[0] * w[2] - shift[1];
        v[3 * i + 2] += r[0] * w[1] - r[1] * w[0] - shift[2];
    }
}

void meanOf(int atoms, const double* v, double m[3]) {
    m[0] = m[1] = m[2] = 0.0;
    for (int i = 0; i < atoms; ++i)
        for (int c = 0; c < 3; ++c) m[c] += v[3 * i + c];
    for (int c = 0; c < 3; ++c) m[c] /= atoms;
}

}  // namespace

void project6_(const int* N, const double* x, double* v, double* centre, int* state, const int* mode) {
    const int atoms = *N / 3;
    if (*mode == 2 || *mode == 3) {
        *state = -1;
        return;
    }
    if (atoms < 1) return;
    const double zero[3] = {0, 0, 0};
    double mean[3], w[3];
    if (*mode == 1) {
        meanOf(atoms, x, centre);
        if (centre[0] * centre[0] + centre[1] * centre[1] + centre[2] * centre[2] < 1e-12)
            centre[0] = centre[1] = centre[2] = 0.0;
        *state = 1;
        // Translation goes first here, so w is then computed from a vector whose mean is already
        // zero.
        meanOf(atoms, v, mean);
        removeRotation(atoms, x, v, centre, zero, mean);
        rotationOf(atoms, x, v, centre, w);
        removeRotation(atoms, x, v, centre, w, zero);
        return;
    }
    // A negative state, as modes 2 and 3 leave it, keeps v unchanged until a mode 1 call sets
    // state to 1.
    if (*state < 0) return;
    meanOf(atoms, v, mean);
    rotationOf(atoms, x, v, centre, w);
    removeRotation(atoms, x, v, centre, w, mean);
    // The stored centre may no longer be the centroid of x, in which case removing the rotation
    // brings back some translation. The test compares the squared length of the summed vector,
    // atoms times mean, with 1e-6.
    meanOf(atoms, v, mean);
    if (atoms * atoms * (mean[0] * mean[0] + mean[1] * mean[1] + mean[2] * mean[2]) > 1e-6)
        removeRotation(atoms, x, v, centre, zero, mean);
}

void tidysymint_(const int* N, double* v, const MerckPars* pars) {
    if (pars->symActive == 0) return;
    const int n = *N;
    if (n != pars->ni3) KX_printf("ERROR: # of degrees of freedom not consistent\n");
    for (int r = 0; r < n / 3; ++r) {
        if (pars->crdMap[3 * r] != 5) continue;
        // Bit c of the flags fixes component c: flags 5 (binary 101) zero x and z and keep y.
        const unsigned flags = pars->siteFlags[pars->crdMap[3 * r + 2]];
        for (int c = 0; c < 3; ++c)
            if (flags & (1u << c)) v[3 * r + c] = 0.0;
    }
}
