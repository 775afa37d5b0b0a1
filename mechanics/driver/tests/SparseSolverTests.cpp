// Sparse symmetric solver against LAPACK's dense solvers, its flags and the
// quality of the minimum-degree ordering.
#include "mechanics/driver/SparseSolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

// LAPACK's Fortran entry point takes each argument by pointer and matrices by columns. It
// overwrites a with the factor and b with the solution, so callers pass copies.
extern "C" void dposv_(const char* uplo, const int* n, const int* nrhs, double* a, const int* lda, double* b,
                       const int* ldb, int* info);

namespace {

// Upper triangle in compressed rows, 1-based, diagonal first.
struct Sparse {
    // Row i takes entries ia[i-1] to ia[i]-1, counted from 1, and ia has n + 1 elements. The
    // matrix with rows (2 1 0), (1 2 1), (0 1 2) gives ia = 1 3 5 6, ja = 1 2 2 3 3 and a = 2 1 2
    // 1 2.
    int n = 0;
    std::vector<int> ia, ja;
    std::vector<double> a;
    std::vector<double> dense;  // full matrix, column-major
};

// Pattern from a symmetric set of off-diagonal pairs, values from dense.
Sparse fromDense(int n, const std::vector<double>& dense) {
    Sparse s;
    s.n = n;
    s.dense = dense;
    s.ia.push_back(1);
    for (int i = 0; i < n; ++i) {
        s.ja.push_back(i + 1);
        // The diagonal is stored even when it is zero, so no row is empty and each one starts with
        // its diagonal. Off-diagonal entries are dropped when exactly zero.
        s.a.push_back(dense[i * n + i]);
        for (int j = i + 1; j < n; ++j) {
            if (dense[j * n + i] == 0.0) continue;
            s.ja.push_back(j + 1);
            s.a.push_back(dense[j * n + i]);
        }
        // One past the row's last entry in 1-based counting, which is also where the next row
        // starts.
        s.ia.push_back(static_cast<int>(s.ja.size()) + 1);
    }
    return s;
}

// Random symmetric sparse matrix with about `perRow` partners per row;
// diagonally dominant (positive definite) when spd, else with a few
// negative diagonal entries.
Sparse randomMatrix(int n, int perRow, bool spd, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> val(-1.0, 1.0);
    std::uniform_int_distribution<int> col(0, n - 1);
    std::vector<double> d(static_cast<size_t>(n) * n, 0.0);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < perRow; ++k) {
            const int j = col(rng);
            if (j == i) continue;
            const double v = val(rng);
            // Both halves are written together to keep the matrix symmetric. A later draw may
            // overwrite an earlier pair, so the diagonal can only be set once all the draws are
            // done.
            d[j * n + i] = d[i * n + j] = v;
        }
    for (int i = 0; i < n; ++i) {
        double row = 0.0;
        for (int j = 0; j < n; ++j)
            if (j != i) row += std::fabs(d[j * n + i]);
        // The diagonal exceeds the sum of the other magnitudes in its row by at least 0.5, which
        // makes each eigenvalue at least 0.5 before any sign is flipped.
        d[i * n + i] = row + 0.5 + std::fabs(val(rng));
        // Rows 3, 10, 17 and so on, counted from 0, become negative. The indefinite test relies on
        // this pattern to recognise the row it is told about.
        if (!spd && i % 7 == 3) d[i * n + i] = -d[i * n + i];
    }
    return fromDense(n, d);
}

// Pattern of a 3-D lattice of "atoms" with 3x3 blocks to their lattice
// neighbours, the shape of a molecule's sparse Hessian.
Sparse latticeMatrix(int side) {
    const int atoms = side * side * side, n = 3 * atoms;
    std::vector<double> d(static_cast<size_t>(n) * n, 0.0);
    auto id = [side](int x, int y, int z) { return (x * side + y) * side + z; };
    for (int x = 0; x < side; ++x)
        for (int y = 0; y < side; ++y)
            for (int z = 0; z < side; ++z) {
                const int a = id(x, y, z);
                // Only the neighbour on the upper side of each axis is taken, with -1 at the edge
                // of the lattice, so each link is visited once and the mirrored write below fills
                // in the other half.
                const int nb[3] = {x + 1 < side ? id(x + 1, y, z) : -1, y + 1 < side ? id(x, y + 1, z) : -1,
                                   z + 1 < side ? id(x, y, z + 1) : -1};
                for (int b : nb) {
                    if (b < 0) continue;
                    for (int p = 0; p < 3; ++p)
                        for (int q = 0; q < 3; ++q) {
                            const double v = -0.1 * (1 + p + q);
                            d[(3 * b + q) * n + 3 * a + p] = d[(3 * a + p) * n + 3 * b + q] = v;
                        }
                }
            }
    for (int i = 0; i < n; ++i) {
        double row = 0.0;
        // The diagonal is still zero at this point, so the sum covers just the off-diagonal
        // entries. Adding 1 makes the matrix strictly diagonally dominant and so positive
        // definite.
        for (int j = 0; j < n; ++j) row += std::fabs(d[j * n + i]);
        d[i * n + i] = row + 1.0;
    }
    return fromDense(n, d);
}

// Holds the ordering and the work array that successive calls share. The usual sequence is order,
// then factor with path 4 (symbolic), 6 (numeric) and 3 (solve), all on one object, since each
// step reads what the former left in work.
struct Solver {
    int n;
    std::vector<int> perm, invPerm;
    std::vector<double> work;
    int workLen;
    int excess = 0;
    explicit Solver(int order, int len) : n(order), perm(order), invPerm(order), work(len + 2), workLen(len) {}
    // The integer and the floating-point parts of the solver's storage are the same memory, so
    // workLen bounds both together.
    int* iw() { return reinterpret_cast<int*>(work.data()); }
    // Fills perm and invPerm and also rearranges ia, ja and a in place, moving each entry to the
    // row of whichever index comes first in the new order. Later calls need this rearranged matrix
    // together with the same permutation; dense is left alone.
    int order(Sparse& s, int path = 4) {
        int flag = 0;
        odrv_(&n, s.ia.data(), s.ja.data(), s.a.data(), perm.data(), invPerm.data(), &workLen, iw(), &path, &flag);
        return flag;
    }
    // Returns the solver's flag and leaves the unused room in excess. b and z may be null for a
    // purely symbolic run, as the shifted test does with path 4.
    int factor(const Sparse& s, int path, const double* b, double* z) {
        int flag = 0;
        sdrvmd_(&n, perm.data(), invPerm.data(), s.ia.data(), s.ja.data(), s.a.data(), b, z, &workLen, iw(),
                work.data(), &excess, &path, &flag);
        return flag;
    }
};

// A generous estimate from the stored entries alone. The fill of the factor depends on the
// ordering and is unknown here, so the fill comparison multiplies it by 4.
int workFor(const Sparse& s) { return 3 * s.n + 4 * static_cast<int>(s.ja.size()) + 20 * s.n + 10; }

std::vector<double> lapackSolve(const Sparse& s, const std::vector<double>& b) {
    // dense keeps the original numbering whatever order() did to the compressed rows, so this
    // reference can be compared directly with z.
    std::vector<double> a = s.dense, x = b;
    int info = 0, one = 1;
    dposv_("L", &s.n, &one, a.data(), &s.n, x.data(), &s.n, &info);
    EXPECT_EQ(info, 0);
    return x;
}

double relErr(const std::vector<double>& x, const std::vector<double>& ref) {
    double num = 0.0, den = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        num += (x[i] - ref[i]) * (x[i] - ref[i]);
        den += ref[i] * ref[i];
    }
    // Error norm over reference norm: x = (3, 4.05) against (3, 4) gives 0.05 / 5 = 0.01. The
    // floor keeps an all-zero reference from dividing by zero.
    return std::sqrt(num / std::max(den, 1e-300));
}

bool isPermutation(const std::vector<int>& p, const std::vector<int>& ip) {
    const int n = static_cast<int>(p.size());
    std::vector<int> seen(n, 0);
    for (int k = 0; k < n; ++k) {
        // The range test comes first because it guards the index into seen; the counter then
        // catches a repeated value. For p = 2 3 1 the inverse must be 3 1 2.
        if (p[k] < 1 || p[k] > n || seen[p[k] - 1]++) return false;
        if (ip[p[k] - 1] != k + 1) return false;
    }
    return true;
}

// Entries of U for the ordering the solver holds (after a path-4 symbolic run).
int fillOf(Solver& s) { return s.iw()[2 * s.n] - 1; }

}  // namespace

TEST(SparseSolver, PositiveDefiniteSystemsMatchLapack) {
    struct Case {
        const char* name;
        Sparse m;
    };
    // The last case draws 40 partners for each of 12 rows, which fills nearly the whole matrix, so
    // the solver is also tried where ordering can save little.
    Case cases[] = {{"random n=40", randomMatrix(40, 3, true, 1)},
                    {"random n=200", randomMatrix(200, 5, true, 2)},
                    {"lattice 4^3", latticeMatrix(4)},
                    {"dense n=12", randomMatrix(12, 40, true, 3)}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sparse s = c.m;
        Solver solver(s.n, workFor(s));
        ASSERT_EQ(solver.order(s), 0);
        EXPECT_TRUE(isPermutation(solver.perm, solver.invPerm));
        // Reordered rows hold their diagonal first and only later columns.
        for (int i = 1; i <= s.n; ++i) {
            ASSERT_LT(s.ia[i - 1], s.ia[i]);
            EXPECT_EQ(s.ja[s.ia[i - 1] - 1], i);
            for (int p = s.ia[i - 1]; p < s.ia[i]; ++p)
                EXPECT_GE(solver.invPerm[s.ja[p - 1] - 1], solver.invPerm[i - 1]);
        }
        std::vector<double> b(s.n), z(s.n, 0.0);
        for (int i = 0; i < s.n; ++i) b[i] = std::sin(1.0 + i);
        // Kept to show that b comes back unchanged from the separate steps, which matters because
        // the same b is used again for the reference and for path 1.
        const std::vector<double> b0 = b;
        ASSERT_EQ(solver.factor(s, 4, b.data(), z.data()), 0);
        EXPECT_GT(solver.excess, 0);
        ASSERT_EQ(solver.factor(s, 6, b.data(), z.data()), 0);
        ASSERT_EQ(solver.factor(s, 3, b.data(), z.data()), 0);
        EXPECT_EQ(b, b0);
        EXPECT_LT(relErr(z, lapackSolve(s, b)), 1e-10);
        // Path 1 does all three in one call.
        std::vector<double> z1(s.n, 0.0);
        ASSERT_EQ(solver.factor(s, 1, b.data(), z1.data()), 0);
        EXPECT_LT(relErr(z1, z), 1e-14);
    }
}

TEST(SparseSolver, IndefiniteMatricesGetPositivePivotsAndANegativeFlag) {
    Sparse s = randomMatrix(60, 3, false, 5);
    Solver solver(s.n, workFor(s));
    ASSERT_EQ(solver.order(s), 0);
    std::vector<double> b(s.n, 1.0), z(s.n);
    const int flag = solver.factor(s, 1, b.data(), z.data());
    ASSERT_LT(flag, 0);
    ASSERT_GE(-flag, 1);
    // The flag is minus the 1-based row, so -4 means index 3, and 3 % 7 = 3 matches a row whose
    // sign was flipped.
    ASSERT_LE(-flag, s.n);
    // The flagged row is one of the negative diagonals (old numbering).
    EXPECT_EQ((-flag - 1) % 7, 3);
    // The modified matrix is positive definite: z.b > 0 for any b != 0.
    std::mt19937 rng(9);
    std::normal_distribution<double> g;
    for (int t = 0; t < 20; ++t) {
        for (double& v : b) v = g(rng);
        // Path 3 only solves, with the factor that path 1 left in work. Since z is the inverse of
        // M times b, a positive z.b for many random b supports M being positive definite.
        ASSERT_LE(solver.factor(s, 3, b.data(), z.data()), 0);
        double zb = 0.0;
        for (int i = 0; i < s.n; ++i) zb += z[i] * b[i];
        EXPECT_GT(zb, 0.0);
    }
}

TEST(SparseSolver, ShiftedFactorizationSolvesOrNamesTheFailedPivot) {
    // A + shift I solved exactly when positive definite; otherwise the row
    // of the first non-positive pivot and its value, which a large enough
    // shift turns positive.
    struct Case {
        const char* name;
        Sparse m;
        double shift;
        bool positive;
    };
    Case cases[] = {{"positive definite", randomMatrix(50, 4, true, 11), 0.0, true},
                    {"positive definite, shifted", latticeMatrix(3), 2.5, true},
                    {"indefinite", randomMatrix(50, 4, false, 12), 0.0, false},
                    {"indefinite, small shift", randomMatrix(50, 4, false, 12), 1.0, false}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sparse s = c.m;
        Solver solver(s.n, workFor(s));
        ASSERT_EQ(solver.order(s), 0);
        // The shifted factorization needs the symbolic result in work. That depends on the pattern
        // and not on the values, so the same run also serves the second shift below.
        ASSERT_EQ(solver.factor(s, 4, nullptr, nullptr), 0);
        double bad = 0.0;
        const int row = sparseShiftedFactor(s.n, solver.perm.data(), solver.invPerm.data(), s.ia.data(), s.ja.data(),
                                            s.a.data(), c.shift, solver.workLen, solver.work.data(), &bad);
        if (!c.positive) {
            ASSERT_GE(row, 1);
            ASSERT_LE(row, s.n);
            EXPECT_LE(bad, 0.0);
            // With n = 50 and entries of at most 1, a diagonal is no lower than -(49 + 1.5) and
            // its disc reaches at most 49 further, to -99.5. A shift of at least 200 moves the
            // whole spectrum above zero.
            const double more = c.shift + 4.0 * s.n;   // beyond every Gershgorin disc
            EXPECT_EQ(sparseShiftedFactor(s.n, solver.perm.data(), solver.invPerm.data(), s.ia.data(),
                                          s.ja.data(), s.a.data(), more, solver.workLen, solver.work.data(), &bad),
                      0);
            continue;
        }
        ASSERT_EQ(row, 0);
        std::vector<double> b(s.n), z(s.n, 0.0);
        for (int i = 0; i < s.n; ++i) b[i] = std::cos(0.3 * i);
        // Solves with the shifted factor just written into work, so no other factorization may
        // come in between.
        ASSERT_EQ(solver.factor(s, 3, b.data(), z.data()), 0);
        Sparse shifted = s;
        // Changing dense alone is enough because lapackSolve reads nothing else but n.
        for (int i = 0; i < s.n; ++i) shifted.dense[i * s.n + i] += c.shift;
        EXPECT_LT(relErr(z, lapackSolve(shifted, b)), 1e-10);
    }
}

TEST(SparseSolver, SmallCasesFollowTheModificationRule) {
    struct Case {
        const char* name;
        std::vector<double> dense;
        int n;
        int flag;
        std::vector<double> dinvExpected;  // solution of M x = 1 per row
    };
    // n = 1: pivot max(|a|, 1e-6 max(1, |a|)).
    const Case cases[] = {
        {"one positive", {4.0}, 1, 0, {0.25}},
        {"one negative", {-4.0}, 1, -1, {0.25}},
        {"one zero", {0.0}, 1, -1, {1e6}},
        {"diagonal, row 2 negative", {2.0, 0, 0, 0, -5.0, 0, 0, 0, 8.0}, 3, -2, {0.5, 0.2, 0.125}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sparse s = fromDense(c.n, c.dense);
        Solver solver(s.n, workFor(s));
        ASSERT_EQ(solver.order(s), 0);
        std::vector<double> b(s.n, 1.0), z(s.n);
        EXPECT_EQ(solver.factor(s, 1, b.data(), z.data()), c.flag);
        // The tolerance scales with the expected value, so the 1e6 answer and the 0.125 one are
        // held to the same relative accuracy.
        for (int i = 0; i < s.n; ++i) EXPECT_NEAR(z[i], c.dinvExpected[i], 1e-12 * c.dinvExpected[i]);
    }
}

// An error flag is a multiple of N for the kind of error plus a small number that is 1 or a row.
// With N = 20 a bad path gives 11 * 20 + 1 = 221.
TEST(SparseSolver, FlagsForBadInput) {
    Sparse base = randomMatrix(20, 3, true, 7);
    const int n = base.n;
    std::vector<double> b(n, 1.0), z(n);
    {
        SCOPED_TRACE("path outside the allowed values");
        for (int path : {0, 6}) {
            Sparse s = base;
            Solver solver(n, workFor(s));
            EXPECT_EQ(solver.order(s, path), 11 * n + 1);
        }
        Sparse s = base;
        Solver solver(n, workFor(s));
        ASSERT_EQ(solver.order(s), 0);
        for (int path : {0, 7}) EXPECT_EQ(solver.factor(s, path, b.data(), z.data()), 11 * n + 1);
    }
    {
        SCOPED_TRACE("work array smaller than 5N + 2");
        Sparse s = base;
        Solver big(n, workFor(s));
        ASSERT_EQ(big.order(s), 0);
        // One element below the minimum, 101 instead of 102. The ordering is borrowed from the
        // larger solver so that the check under test is the one in the factorization.
        Solver small(n, 5 * n + 1);
        small.perm = big.perm;
        small.invPerm = big.invPerm;
        EXPECT_EQ(small.factor(s, 4, b.data(), z.data()), 10 * n + 1);
    }
    {
        SCOPED_TRACE("adjacency does not fit");
        Sparse s = base;
        // Room for 3N + 4 = 64 elements, too few for the neighbour lists of this matrix. The flag
        // must lie between 181 and 200, that is 9N plus a row.
        Solver solver(n, n + 2 * n + 4);
        const int flag = solver.order(s, 1);
        EXPECT_GT(flag, 9 * n);
        EXPECT_LE(flag, 10 * n);
    }
    {
        SCOPED_TRACE("duplicate entry");
        Sparse s = fromDense(3, {2, 1, 0, 1, 2, 1, 0, 1, 2});
        // Row 2 holds column 3 twice.
        s.ja = {1, 2, 2, 3, 3, 3};
        s.a = {2, 1, 2, 1, 1, 2};
        s.ia = {1, 3, 6, 7};
        Solver solver(3, 200);
        // The identity is set by hand and order() is skipped, so the doubled entry reaches the
        // symbolic step as written. The flag is 2N plus the row, 2 * 3 + 2 = 8.
        for (int k = 0; k < 3; ++k) solver.perm[k] = solver.invPerm[k] = k + 1;
        EXPECT_EQ(solver.factor(s, 4, b.data(), z.data()), 2 * 3 + 2);
    }
}

TEST(SparseSolver, SymbolicRoomCheckAsksForMoreStorage) {
    Sparse s0 = latticeMatrix(3);
    const int n = s0.n;
    Sparse s = s0;
    Solver probe(n, workFor(s));
    ASSERT_EQ(probe.order(s), 0);
    std::vector<double> b(n, 1.0), z(n);
    ASSERT_EQ(probe.factor(s, 4, b.data(), z.data()), 0);
    // Shrink the work array so that the excess is exactly 0, then -3N.
    for (int shortBy : {0, 3 * n}) {
        // The probe's length minus its excess is exactly what this matrix and ordering need. The
        // ordering is copied and s stays as the probe rearranged it, since the two belong
        // together.
        Solver tight(n, probe.workLen - probe.excess - shortBy);
        tight.perm = probe.perm;
        tight.invPerm = probe.invPerm;
        const int flag = tight.factor(s, 4, b.data(), z.data());
        EXPECT_EQ(tight.excess, -shortBy);
        // With n = 81 an exact fit gives 12 * 81 + 1 = 973, and 243 elements short gives 3 more,
        // 976. The flag is set even at an excess of 0, yet the numeric step below then succeeds.
        EXPECT_EQ(flag, 12 * n + 1 + shortBy / n);
        // Numeric factorization into too little room.
        EXPECT_EQ(tight.factor(s, 5, b.data(), z.data()), shortBy == 0 ? 0 : 7 * n + 1);
    }
}

TEST(SparseSolver, MinimumDegreeFillsLessThanTheNaturalOrder) {
    long mdFill = 0, naturalFill = 0;
    for (int side : {3, 4, 5}) {
        Sparse s = latticeMatrix(side);
        // Copied before md.order() rearranges s, so both orderings start from the same storage.
        Sparse natural = s;
        Solver md(s.n, workFor(s) * 4);
        ASSERT_EQ(md.order(s), 0);
        std::vector<double> b(s.n, 1.0), z(s.n);
        ASSERT_EQ(md.factor(s, 4, b.data(), z.data()), 0);
        mdFill += fillOf(md);
        Solver nat(s.n, workFor(s) * 4);
        // Path 5 works with the permutation it is given, so the identity must be in place before
        // the call.
        for (int k = 0; k < s.n; ++k) nat.perm[k] = nat.invPerm[k] = k + 1;
        ASSERT_EQ(nat.order(natural, 5), 0);
        ASSERT_EQ(nat.factor(natural, 4, b.data(), z.data()), 0);
        naturalFill += fillOf(nat);
    }
    // The totals over the three lattice sizes are compared, not each size by itself.
    EXPECT_LT(mdFill, naturalFill);
}
