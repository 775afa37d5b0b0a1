// Dense eigensolver against LAPACK dsyev; rigid-motion projections.
#include "mechanics/driver/RigidMotion.h"
#include "mechanics/driver/SymEigen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// The same draw goes to both mirrored places, so the matrix is exactly symmetric and reads the
// same by rows or by columns. The fixed seed makes a failing case repeatable.
std::vector<double> randomSymmetric(int n, unsigned seed, double scale = 1.0) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-scale, scale);
    std::vector<double> a(static_cast<size_t>(n) * n);
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i) a[j * n + i] = a[i * n + j] = u(rng);
    return a;
}

// Q diag(values) Q^T with a random orthogonal Q (from the eigenvectors of a
// random matrix), to make prescribed degenerate spectra.
std::vector<double> withSpectrum(const std::vector<double>& values, unsigned seed) {
    const int n = static_cast<int>(values.size());
    std::vector<double> q = randomSymmetric(n, seed), w(n);
    // The solver overwrites q with eigenvectors, component i of vector k at q[k * n + i]. The
    // random matrix's own eigenvalues in w are dropped.
    EXPECT_EQ(ssqeig2_(&n, q.data(), w.data()), 0);
    std::vector<double> a(static_cast<size_t>(n) * n, 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) a[j * n + i] += q[k * n + i] * values[k] * q[k * n + j];
    return a;
}

// Frobenius norm, used to scale the tolerances, so that a matrix with entries near 1e4 is held to
// the same relative accuracy as one with entries near 1.
double normOf(const std::vector<double>& a) {
    double s = 0.0;
    for (double v : a) s += v * v;
    return std::sqrt(s);
}

// Both solvers work in place, so each gets a copy and a0 stays intact for the residual. Only
// eigenvalues are compared with the reference: vectors may differ in sign, or by a rotation within
// a repeated eigenvalue, and are judged by orthonormality and residual instead.
void checkDecomposition(const std::vector<double>& a0, int n) {
    std::vector<double> a = a0, w(n), ref = a0, wref(n);
    // A failed ASSERT leaves this helper only; the calling test goes on to its next matrix.
    ASSERT_EQ(ssqeig_ab_(&n, a.data(), w.data()), 0);
    ASSERT_EQ(ssqeig2_(&n, ref.data(), wref.data()), 0);
    const double norm = normOf(a0);
    for (int k = 0; k < n; ++k) {
        EXPECT_NEAR(w[k], wref[k], 1e-10 * norm) << "eigenvalue " << k;
        if (k > 0) {
            EXPECT_LE(w[k - 1], w[k]);
        }
    }
    // Orthonormal columns and A v = lambda v.
    for (int k = 0; k < n; ++k) {
        for (int l = k; l < n; ++l) {
            double dot = 0.0;
            for (int i = 0; i < n; ++i) dot += a[k * n + i] * a[l * n + i];
            EXPECT_NEAR(dot, k == l ? 1.0 : 0.0, 1e-10) << k << "," << l;
        }
        for (int i = 0; i < n; ++i) {
            double av = 0.0;
            for (int j = 0; j < n; ++j) av += a0[j * n + i] * a[k * n + j];
            EXPECT_NEAR(av, w[k] * a[k * n + i], 1e-10 * norm);
        }
    }
}

}  // namespace

TEST(SymEigen, MatchesLapackOnRandomAndDegenerateMatrices) {
    for (int n : {1, 2, 3, 7, 30, 90}) {
        SCOPED_TRACE(n);
        checkDecomposition(randomSymmetric(n, 10 + n), n);
    }
    {
        SCOPED_TRACE("scaled by 1e4");
        checkDecomposition(randomSymmetric(20, 4, 1e4), 20);
    }
    {
        SCOPED_TRACE("degenerate spectrum with six zero modes");
        // The spectrum's norm is sqrt(1 + 1 + 4 + 75) = 9, so eigenvalues must agree within 9e-10,
        // including the six zeros.
        checkDecomposition(withSpectrum({0, 0, 0, 0, 0, 0, 1, 1, 2, 5, 5, 5}, 3), 12);
    }
    {
        SCOPED_TRACE("diagonal: unit vectors permuted");
        const int n = 4;
        std::vector<double> a = {3, 0, 0, 0, 0, -1, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1};
        std::vector<double> w(n);
        ASSERT_EQ(ssqeig_ab_(&n, a.data(), w.data()), 0);
        EXPECT_EQ(w, (std::vector<double>{-1, -1, 2, 3}));
        // Equal values keep their order: column of row 2, then of row 4.
        EXPECT_DOUBLE_EQ(std::fabs(a[0 * n + 1]), 1.0);
        // The sign of an eigenvector is arbitrary, hence the absolute value.
        EXPECT_DOUBLE_EQ(std::fabs(a[1 * n + 3]), 1.0);
        EXPECT_DOUBLE_EQ(std::fabs(a[2 * n + 2]), 1.0);
        EXPECT_DOUBLE_EQ(std::fabs(a[3 * n + 0]), 1.0);
    }
}

TEST(SymEigen, ScratchGrowsOnlyAndBadMatricesAreReported) {
    const int big = 40, small = 5;
    std::vector<double> a = randomSymmetric(big, 1), w(big);
    ASSERT_EQ(ssqeig_ab_(&big, a.data(), w.data()), 0);
    // At least, not equal: an earlier solve in the same process may have left a larger scratch,
    // such as the order 90 case above.
    EXPECT_GE(ssqeigScratch()->order, big);
    EXPECT_EQ(ssqeigScratch()->length, 5 * ssqeigScratch()->order + 10);
    const double* block = ssqeigScratch()->block;
    std::vector<double> b = randomSymmetric(small, 2), v(small);
    ASSERT_EQ(ssqeig_ab_(&small, b.data(), v.data()), 0);
    // An unchanged pointer shows that the smaller solve reused the block.
    EXPECT_EQ(ssqeigScratch()->block, block);

    std::vector<double> bad = randomSymmetric(6, 3), x(6);
    // Only row 4 of column 2 becomes NaN; its mirror at 4 * 6 + 2 stays finite, so the solver has
    // to notice this one entry.
    bad[2 * 6 + 4] = std::nan("");
    const int six = 6;
    EXPECT_EQ(ssqeig_ab_(&six, bad.data(), x.data()), -1);
}

TEST(RigidMotion, ProjectionRemovesTranslationAndRotation) {
    const std::vector<double> x = {0.3, 0.1, -0.2, 1.4, 0.2, 0.1, -0.5, 1.1, 0.4, 0.2, -0.9, 1.3};
    const int N = 12;
    const double w[3] = {0.2, -0.7, 0.4}, t[3] = {0.5, -0.1, 0.3};
    double c[3] = {0, 0, 0};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k) c[k] += x[3 * i + k] / 4;
    struct Case {
        const char* name;
        int mode;
    };
    for (const Case& cs : {Case{"start", 1}, Case{"continue", 0}}) {
        SCOPED_TRACE(cs.name);
        std::vector<double> v(12), internal = {0.1, 0, 0, -0.1, 0, 0, 0, 0.05, 0, 0, -0.05, 0};
        for (int i = 0; i < 4; ++i) {
            const double r[3] = {x[3 * i] - c[0], x[3 * i + 1] - c[1], x[3 * i + 2] - c[2]};
            // v = w x r + t with r taken from the centroid: a pure rigid motion, of which the
            // projection should leave nothing.
            v[3 * i] = w[1] * r[2] - w[2] * r[1] + t[0];
            v[3 * i + 1] = w[2] * r[0] - w[0] * r[2] + t[1];
            v[3 * i + 2] = w[0] * r[1] - w[1] * r[0] + t[2];
        }
        double centre[3];
        int state = 0, one = 1;
        // A continuing call depends on what a mode 1 call leaves in centre and state, so one is
        // made first on a zero vector at the same coordinates.
        if (cs.mode == 0) {
            std::vector<double> dummy(12, 0.0);
            project6_(&N, x.data(), dummy.data(), centre, &state, &one);
        }
        project6_(&N, x.data(), v.data(), centre, &state, &cs.mode);
        for (double value : v) EXPECT_NEAR(value, 0.0, 1e-12);
    }
    {
        SCOPED_TRACE("single atom: translation only");
        const int three = 3, one = 1;
        double centre[3];
        int state = 0;
        std::vector<double> p = {1, 2, 3}, v = {0.4, -0.2, 0.1};
        project6_(&three, p.data(), v.data(), centre, &state, &one);
        for (double value : v) EXPECT_NEAR(value, 0.0, 1e-15);
    }
    {
        SCOPED_TRACE("off after mode 2 until mode 1");
        double centre[3];
        int state = 0, two = 2, other = 0;
        // All ones is a pure translation, which an active projection would remove; finding it
        // unchanged proves that the mode 0 call did nothing.
        std::vector<double> v(12, 1.0);
        project6_(&N, x.data(), v.data(), centre, &state, &two);
        project6_(&N, x.data(), v.data(), centre, &state, &other);
        EXPECT_EQ(state, -1);
        for (double value : v) EXPECT_EQ(value, 1.0);
    }
}

TEST(RigidMotion, CentringMovesTheCentroidToTheOrigin) {
    std::vector<double> xyz = {1, 2, 3, 3, 2, 1};
    double shift[3] = {0, 0, 0};
    const int two = 2;
    centats_(&two, xyz.data(), shift);
    EXPECT_DOUBLE_EQ(shift[0], 2.0);
    EXPECT_DOUBLE_EQ(shift[1], 2.0);
    EXPECT_DOUBLE_EQ(shift[2], 2.0);
    EXPECT_EQ(xyz, (std::vector<double>{-1, 0, 1, 1, 0, -1}));
    // The centroid is now zero, and shift must stay at 2: a call that overwrote shift would turn
    // it into 0.
    centats_(&two, xyz.data(), shift);
    EXPECT_DOUBLE_EQ(shift[0], 2.0);
}
