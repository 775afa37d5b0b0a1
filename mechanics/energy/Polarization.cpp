/*
 * Solves for mutually induced dipoles over the listed atom pairs, then turns them into an energy
 * and a gradient. calcPol runs forEachPair once per sweep, with dipoleField giving the coupling,
 * and once more for the pair forces, so sweeps and forces see the same pairs, images and scales.
 * The field and its gradient in pars must already belong to the coordinates x. The dipoles stay in
 * pars->polDipoles to start the next call, so that buffer must hold usable numbers before the
 * first one.
 */
#include "mechanics/energy/Polarization.h"

#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/MmOptions.h"
#include "mechanics/energy/PairKernels.h"
#include "mechanics/forcefield/MerckPars.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kCoulomb = 332.0716;

// One listed pair: r = ri - rj (nearest image in a periodic box), its
// coupling scale and 1/r.
struct Pair {
    int i, j;
    double d[3];
    double s, u;
};

template <typename F>
void forEachPair(const double* x, const MerckPars* pars, F&& visit) {
    const PairList* lists[4] = {&pars->pairs14, &pars->touchPairs, &pars->nearPairs, &pars->midPairs};
    const bool periodic = pars->mol != nullptr && (pars->engineFlags & kEngBoundaryMask) == kEngPeriodicBox;
    for (int c = 0; c < 4; ++c) {
        const PairList* list = lists[c];
        if (list->keys == nullptr || list->stride <= 0) continue;
        for (int k = 0; k < list->count; ++k) {
            Pair p;
            // Undoes the pair key: with stride 100, key 307 gives i = 3 and j = 7, so i is the
            // smaller atom.
            p.i = list->keys[k] / list->stride;
            p.j = list->keys[k] - p.i * list->stride;
            double r2 = 0.0;
            for (int m = 0; m < 3; ++m) {
                p.d[m] = x[3 * p.i + m] - x[3 * p.j + m];
                if (periodic) p.d[m] = minimumImage612(p.d[m], pars->mol->box[m]);
                r2 += p.d[m] * p.d[m];
            }
            // Coincident atoms have no direction and would make 1/r infinite, so the pair adds
            // nothing.
            if (r2 == 0.0) continue;
            p.u = 1.0 / std::sqrt(r2);
            p.s = c == 0 ? kPol14Scale : 1.0;
            visit(p);
        }
    }
}

// T v with T = (3 r r^T - r^2 I) / r^5.
void dipoleField(const Pair& p, const double* v, double* out) {
    // T is even in r, so the same p serves both ends of the pair; only the dipole passed in
    // differs.
    const double u2 = p.u * p.u, u3 = u2 * p.u;
    const double rv = p.d[0] * v[0] + p.d[1] * v[1] + p.d[2] * v[2];
    for (int m = 0; m < 3; ++m) out[m] = u3 * (3.0 * rv * p.d[m] * u2 - v[m]);
}

// Symmetric 3 x 3 in the order xx xy xz yy yz zz, applied to v.
void symApply(const double* t, const double* v, double* out) {
    out[0] = t[0] * v[0] + t[1] * v[1] + t[2] * v[2];
    out[1] = t[1] * v[0] + t[3] * v[1] + t[4] * v[2];
    out[2] = t[2] * v[0] + t[4] * v[1] + t[5] * v[2];
}

}  // namespace

double calcPol(const double* x, double* grad, MerckPars* pars) {
    const int n = pars->nAtoms;
    const double* alpha = pars->polarizabilities;
    const double* E0 = pars->polField;
    const double* F = pars->polFieldGradient;
    double* work = pars->polDipoles;
    if (n <= 0 || alpha == nullptr || E0 == nullptr || F == nullptr || work == nullptr) return 0.0;
    const size_t n3 = 3 * static_cast<size_t>(n);
    double* mu = work;                // induced dipoles, kept for the next call
    double* mu0 = work + n3;          // direct dipoles
    double* next = work + 2 * n3;     // the iterate being formed
    std::memset(pars->polField + n3, 0, n3 * sizeof(double));
    for (int i = 0; i < n; ++i)
        for (int m = 0; m < 3; ++m) mu0[3 * i + m] = alpha[i] * E0[3 * i + m];

    // Jacobi sweeps from the previous dipoles.
    for (int sweep = 0; sweep < kPolMaxSweeps; ++sweep) {
        // A sweep starts from the direct dipoles and reads only the old mu, so the order of the
        // pairs matters no further than rounding.
        std::memcpy(next, mu0, n3 * sizeof(double));
        forEachPair(x, pars, [&](const Pair& p) {
            double fi[3], fj[3];
            dipoleField(p, mu + 3 * p.j, fi);
            dipoleField(p, mu + 3 * p.i, fj);
            for (int m = 0; m < 3; ++m) {
                next[3 * p.i + m] += p.s * alpha[p.i] * fi[m];
                next[3 * p.j + m] += p.s * alpha[p.j] * fj[m];
            }
        });
        double change = 0.0;
        // The largest change of a single component decides. The copy to mu comes before the test,
        // so mu holds the newest iterate also when the sweeps run out.
        for (size_t k = 0; k < n3; ++k) change = std::max(change, std::fabs(next[k] - mu[k]));
        std::memcpy(mu, next, n3 * sizeof(double));
        if (change < kPolTolerance) break;
    }

    double dot = 0.0;
    for (size_t k = 0; k < n3; ++k) dot += mu[k] * E0[k];
    // One half of -mu . E0 remains because, for self-consistent dipoles, the coupling and the cost
    // of inducing them cancel the other half.
    const double energy = -0.5 * kCoulomb * dot;
    if (grad == nullptr) return energy;

    // The permanent field moves with its own atom (F_i) and with each
    // partner charge; the dipole-dipole coupling moves with the pair.
    for (int i = 0; i < n; ++i) {
        // From here mu is treated as fixed. That is right for self-consistent dipoles, where the
        // energy is stationary in mu; ending the sweeps too early would make forces and energy
        // disagree.
        double f[3];
        symApply(F + 6 * static_cast<size_t>(i), mu + 3 * i, f);
        for (int m = 0; m < 3; ++m) grad[3 * i + m] -= kCoulomb * f[m];
    }
    const double* q = pars->charges;
    forEachPair(x, pars, [&](const Pair& p) {
        const double u2 = p.u * p.u, u3 = u2 * p.u, u5 = u3 * u2;
        const double* mi = mu + 3 * p.i;
        const double* mj = mu + 3 * p.j;
        // d(E0_j)/d(r_i) = -q_i S and d(E0_i)/d(r_j) = -q_j S, S = I/r^3 - 3 r r^T / r^5.
        if (q != nullptr) {
            const double rmi = p.d[0] * mi[0] + p.d[1] * mi[1] + p.d[2] * mi[2];
            const double rmj = p.d[0] * mj[0] + p.d[1] * mj[1] + p.d[2] * mj[2];
            for (int m = 0; m < 3; ++m) {
                const double Smj = u3 * mj[m] - 3.0 * u5 * p.d[m] * rmj;
                const double Smi = u3 * mi[m] - 3.0 * u5 * p.d[m] * rmi;
                grad[3 * p.i + m] += kCoulomb * q[p.i] * Smj;
                grad[3 * p.j + m] += kCoulomb * q[p.j] * Smi;
            }
        }
        const double rmi = p.d[0] * mi[0] + p.d[1] * mi[1] + p.d[2] * mi[2];
        const double rmj = p.d[0] * mj[0] + p.d[1] * mj[1] + p.d[2] * mj[2];
        const double mm = mi[0] * mj[0] + mi[1] * mj[1] + mi[2] * mj[2];
        // G is -332.0716 s times the derivative of mu_i . T mu_j in r_i, without a half because
        // the pair occurs twice in the full sum. T depends on ri - rj alone, so atom j takes the
        // opposite.
        const double pre = -3.0 * kCoulomb * p.s * u5;
        for (int m = 0; m < 3; ++m) {
            const double G = pre * (rmj * mi[m] + rmi * mj[m] + mm * p.d[m] - 5.0 * rmi * rmj * p.d[m] * u2);
            grad[3 * p.i + m] += G;
            grad[3 * p.j + m] -= G;
        }
    });
    return energy;
}
