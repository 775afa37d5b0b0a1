// Induced dipoles against a dense solve of (I - alpha s T) mu = alpha E0,
// forces by finite differences (the permanent field recomputed at every
// geometry as the field kernels make it), zero polarizabilities.
#include "mechanics/energy/Polarization.h"

#include "mechanics/energy/PairList.h"
#include "mechanics/forcefield/MerckPars.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// LAPACK's general linear solver, called the Fortran way: arguments go by pointer and matrices are
// column-major. It overwrites a with the factors and b with the solution.
extern "C" void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b, const int* ldb,
                       int* info);

namespace {

// Six atoms; 0-1 a 1-4 pair, the others spread over the touching, near and
// mid classes; 2-5 not listed at all.
struct Polar {
    static constexpr int n = 6;
    std::vector<double> x = {0.0, 0.0, 0.0, 2.6, 0.4, -0.3, 0.5, 2.9, 0.6,
                             -1.8, 0.7, 2.4, 2.1, -2.2, 1.3, -2.5, -1.9, -1.1};
    std::vector<double> q = {0.45, -0.3, 0.2, -0.5, 0.35, -0.2};
    std::vector<double> alpha = {1.1, 0.9, 1.4, 0.7, 1.2, 0.8};
    // The field has two blocks of 3n, the permanent one first; the gradient has six tensor
    // components per atom.
    std::vector<double> field = std::vector<double>(6 * n), fieldGrad = std::vector<double>(6 * n);
    std::vector<double> dipoles = std::vector<double>(12 * n, 0.0);
    // Receives raw pointers into the vectors above, so these must not be reallocated while the
    // fixture is in use.
    MerckPars pars{};

    Polar() {
        pars.nAtoms = n;
        pars.charges = q.data();
        pars.polarizabilities = alpha.data();
        pars.polField = field.data();
        pars.polFieldGradient = fieldGrad.data();
        pars.polDipoles = dipoles.data();
        // Stride n is what lets pairs() decode a key as i = key / n and j = key % n; key 8 is pair
        // 1-2.
        for (PairList* l : {&pars.pairs14, &pars.touchPairs, &pars.nearPairs, &pars.midPairs}) initPairList(l, n, 8);
        addPair(&pars.pairs14, 0, 1);
        for (auto [a, b] : {std::pair{0, 2}, {1, 2}, {0, 3}}) addPair(&pars.touchPairs, a, b);
        for (auto [a, b] : {std::pair{1, 4}, {2, 3}, {3, 4}, {0, 4}}) addPair(&pars.nearPairs, a, b);
        for (auto [a, b] : {std::pair{0, 5}, {1, 5}, {3, 5}, {4, 5}, {1, 3}, {2, 4}}) addPair(&pars.midPairs, a, b);
    }
    ~Polar() {
        for (PairList* l : {&pars.pairs14, &pars.touchPairs, &pars.nearPairs, &pars.midPairs}) freePairList(l);
    }

    // Listed pairs with their coupling scale.
    std::vector<std::tuple<int, int, double>> pairs() const {
        std::vector<std::tuple<int, int, double>> out;
        const PairList* lists[4] = {&pars.pairs14, &pars.touchPairs, &pars.nearPairs, &pars.midPairs};
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < lists[c]->count; ++k) {
                const int i = lists[c]->keys[k] / n, j = lists[c]->keys[k] % n;
                out.emplace_back(i, j, c == 0 ? 0.833 : 1.0);
            }
        return out;
    }

    // The permanent field and its gradient tensor, as the field kernels leave them.
    void fill(const double* xs) {
        std::fill(field.begin(), field.end(), 0.0);
        std::fill(fieldGrad.begin(), fieldGrad.end(), 0.0);
        // The scale applies to the coupling between dipoles, not to the permanent field, so it is
        // ignored here.
        for (auto [i, j, s] : pairs()) {
            (void)s;
            double d[3];
            for (int m = 0; m < 3; ++m) d[m] = xs[3 * i + m] - xs[3 * j + m];
            const double u = 1.0 / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            const double u3 = u * u * u, u5 = u3 * u * u;
            // Derivative of d / r^3 with respect to the position of atom i, stored as xx, xy, xz,
            // yy, yz, zz. The trace is 3 u3 - 3 r^2 u5 = 0.
            const double T[6] = {u3 - 3 * d[0] * d[0] * u5, -3 * d[0] * d[1] * u5, -3 * d[0] * d[2] * u5,
                                 u3 - 3 * d[1] * d[1] * u5, -3 * d[1] * d[2] * u5, u3 - 3 * d[2] * d[2] * u5};
            // Swapping the atoms reverses d: the field term changes sign, while the gradient
            // tensor is even in d and is added with the same sign for both.
            for (int m = 0; m < 3; ++m) {
                field[3 * i + m] += q[j] * d[m] * u3;
                field[3 * j + m] -= q[i] * d[m] * u3;
            }
            for (int k = 0; k < 6; ++k) {
                fieldGrad[6 * i + k] += q[j] * T[k];
                fieldGrad[6 * j + k] += q[i] * T[k];
            }
        }
    }

    double energy(const double* xs, double* grad) {
        fill(xs);
        return calcPol(xs, grad, &pars);
    }
};

TEST(Polarization, DipolesMatchADenseSolve) {
    Polar f;
    const int n = Polar::n, N = 3 * n;
    f.fill(f.x.data());
    std::vector<double> A(N * N, 0.0), b(N);
    for (int k = 0; k < N; ++k) A[k * N + k] = 1.0;
    for (auto [i, j, s] : f.pairs()) {
        double d[3];
        for (int m = 0; m < 3; ++m) d[m] = f.x[3 * i + m] - f.x[3 * j + m];
        const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2], r5 = r2 * r2 * std::sqrt(r2);
        for (int a = 0; a < 3; ++a)
            for (int c = 0; c < 3; ++c) {
                // Negative of the tensor in fill(): it maps a dipole on one atom to its field at
                // the other. It is symmetric and even in d, so both off-diagonal blocks use it.
                const double T = (3 * d[a] * d[c] - (a == c ? r2 : 0.0)) / r5;
                // Column-major: A(row, col) at col * N + row.
                A[(3 * j + c) * N + 3 * i + a] -= f.alpha[i] * s * T;
                // The row atom's alpha scales the block, so the matrix is not symmetric when
                // alphas differ, as with 1.1 and 0.9 for atoms 0 and 1. Hence the general solver.
                A[(3 * i + c) * N + 3 * j + a] -= f.alpha[j] * s * T;
            }
    }
    for (int i = 0; i < n; ++i)
        for (int m = 0; m < 3; ++m) b[3 * i + m] = f.alpha[i] * f.field[3 * i + m];
    std::vector<int> ipiv(N);
    int one = 1, info = 0;
    dgesv_(&N, &one, A.data(), &N, ipiv.data(), b.data(), &N, &info);
    ASSERT_EQ(info, 0);
    // The first field block must survive this call, because the dot product below reads it as the
    // permanent field.
    const double e = calcPol(f.x.data(), nullptr, &f.pars);
    double dot = 0.0;
    for (int k = 0; k < N; ++k) {
        EXPECT_NEAR(f.dipoles[k], b[k], 1e-10) << k;
        dot += b[k] * f.field[k];
    }
    EXPECT_NEAR(e, -166.0358 * dot, 1e-10 * std::fabs(e));
    // Direct dipoles in the second block, the second field block cleared.
    EXPECT_NEAR(f.dipoles[N + 4], f.alpha[1] * f.field[4], 1e-15);
    for (int k = N; k < 2 * N; ++k) EXPECT_EQ(f.field[k], 0.0);
}

TEST(Polarization, ForcesFollowFromTheEnergy) {
    Polar f;
    std::vector<double> g(18, 0.0);
    f.energy(f.x.data(), g.data());
    std::vector<double> x = f.x;
    for (int k = 0; k < 18; ++k) {
        // The error of a central difference shrinks with h^2, but a much smaller h would lose
        // digits in ep - em. Restoring from keep avoids the rounding left by adding and
        // subtracting h.
        const double h = 1e-5, keep = x[k];
        x[k] = keep + h;
        const double ep = f.energy(x.data(), nullptr);
        x[k] = keep - h;
        const double em = f.energy(x.data(), nullptr);
        x[k] = keep;
        // g is compared with +dE/dx, so calcPol delivers the gradient and not its negative, the
        // force.
        EXPECT_NEAR(g[k], (ep - em) / (2 * h), 1e-6) << "coordinate " << k;
    }
}

TEST(Polarization, ZeroPolarizabilitiesGiveNothing) {
    Polar f;
    // Filled in place, so pars.polarizabilities still points at these values.
    std::fill(f.alpha.begin(), f.alpha.end(), 0.0);
    std::vector<double> g(18, 0.0);
    EXPECT_EQ(f.energy(f.x.data(), g.data()), 0.0);
    // Exact comparison also rejects a NaN, which dividing zero by a zero alpha would give.
    for (double v : g) EXPECT_EQ(v, 0.0);
    for (int k = 0; k < 18; ++k) EXPECT_EQ(f.dipoles[k], 0.0);
}

}  // namespace
