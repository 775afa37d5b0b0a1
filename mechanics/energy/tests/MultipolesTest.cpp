// Multipole operations against direct Coulomb sums: the eight-digit case at
// 10 A, the error falling with the expansion order, translations, the
// local expansion's gradient, coincident centres and the upward pass on a
// sort grid.
#include "mechanics/energy/Multipoles.h"

#include "kx/tests/KXTestSupport.h"
#include "mechanics/energy/SortGrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

struct Charges {
    std::vector<double> x, q;
};

// n charges within radius a of the centre, by a fixed recurrence.
Charges cluster(int n, const double* centre, double a, unsigned seed) {
    Charges c;
    for (int k = 0; k < n; ++k) {
        double v[3], r2;
        do {
            for (double& e : v) {
                seed = seed * 1103515245u + 12345u;
                e = a * (2.0 * ((seed >> 8) % 100000) / 100000.0 - 1.0);
            }
            r2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        } while (r2 > a * a);
        for (int m = 0; m < 3; ++m) c.x.push_back(centre[m] + v[m]);
        seed = seed * 1103515245u + 12345u;
        c.q.push_back(((seed >> 8) % 2000) / 1000.0 - 1.0);
    }
    return c;
}

std::vector<double> multipole(const Charges& c, const double* centre) {
    std::vector<double> M(kFmaDoubles, 0.0), R(kFmaDoubles);
    for (size_t k = 0; k < c.q.size(); ++k) {
        fillM(c.x[3 * k] - centre[0], c.x[3 * k + 1] - centre[1], c.x[3 * k + 2] - centre[2], R.data());
        for (int i = 0; i < kFmaDoubles; ++i) M[i] += c.q[k] * R[i];
    }
    return M;
}

double direct(const Charges& c, const double* p, double* grad = nullptr) {
    double phi = 0.0;
    if (grad) grad[0] = grad[1] = grad[2] = 0.0;
    for (size_t k = 0; k < c.q.size(); ++k) {
        double d[3], r2 = 0.0;
        for (int m = 0; m < 3; ++m) {
            d[m] = p[m] - c.x[3 * k + m];
            r2 += d[m] * d[m];
        }
        const double r = std::sqrt(r2);
        phi += c.q[k] / r;
        if (grad)
            for (int m = 0; m < 3; ++m) grad[m] -= c.q[k] * d[m] / (r2 * r);
    }
    return phi;
}

// Keeps the orders up to p (the test's truncation helper).
void truncate(std::vector<double>& C, int p) {
    for (int l = p + 1; l <= kFmaOrder; ++l)
        for (int m = 0; m <= l; ++m) C[2 * (l * (l + 1) / 2 + m)] = C[2 * (l * (l + 1) / 2 + m) + 1] = 0.0;
}

TEST(Multipoles, LocalExpansionAtTenAngstrom) {
    const double source[3] = {0.3, -0.2, 0.1}, target[3] = {6.0, 7.0, -4.5};  // about 10.2 A apart
    const Charges c = cluster(8, source, 1.0, 7u);
    const std::vector<double> M = multipole(c, source);
    std::vector<double> L(kFmaDoubles);
    const double t[3] = {target[0] - source[0], target[1] - source[1], target[2] - source[2]};
    M2L(M.data(), L.data(), t);
    const Charges probes = cluster(6, target, 0.5, 99u);
    double scale = 0.0;  // sum of |q| / R, the size of the potential
    for (double q : c.q) scale += std::fabs(q) / 10.2;
    for (size_t k = 0; k < 6; ++k) {
        const double* p = &probes.x[3 * k];
        const double v[3] = {p[0] - target[0], p[1] - target[1], p[2] - target[2]};
        double g[3], gd[3];
        const double phi = evalLocal(L.data(), v, g), want = direct(c, p, gd);
        EXPECT_NEAR(phi, want, 1e-8 * scale);
        for (int m = 0; m < 3; ++m) EXPECT_NEAR(g[m], gd[m], 1e-7 * scale);
    }
}

TEST(Multipoles, ErrorFallsWithTheOrder) {
    const double source[3] = {0, 0, 0}, target[3] = {0.0, 4.0, 5.0};
    const Charges c = cluster(10, source, 1.0, 3u);
    const double t[3] = {target[0], target[1], target[2]}, R = std::sqrt(41.0), a = 1.0;
    const double p0[3] = {0.4, 3.5, 5.3};
    const double v[3] = {p0[0] - target[0], p0[1] - target[1], p0[2] - target[2]};
    const double want = direct(c, p0);
    double first = 0.0;
    for (int p = 1; p <= kFmaOrder; ++p) {
        SCOPED_TRACE(p);
        std::vector<double> M = multipole(c, source), L(kFmaDoubles);
        truncate(M, p);
        M2L(M.data(), L.data(), t);
        truncate(L, p);
        const double err = std::fabs(evalLocal(L.data(), v, nullptr) - want);
        // Charges within a of the source and the point within |v| of the
        // target: the error stays within a few times ((a + |v|)/R)^(p+1).
        const double bound = 20.0 * std::pow((a + 0.65) / R, p + 1);
        EXPECT_LT(err, bound);
        if (p == 1) first = err;
        if (p == kFmaOrder) {
            EXPECT_LT(err, 1e-3 * first);
        }
    }
}

TEST(Multipoles, TranslationsKeepThePotential) {
    const double a[3] = {0.0, 0.0, 0.0}, b[3] = {0.5, -0.4, 0.3};
    const Charges c = cluster(6, a, 0.6, 11u);
    std::vector<double> M = multipole(c, a), moved(kFmaDoubles), L(kFmaDoubles);
    const double t[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    M2M(M.data(), moved.data(), t);
    // Translating by the zero vector copies.
    std::vector<double> same(kFmaDoubles);
    const double zero[3] = {0, 0, 0};
    M2M(M.data(), same.data(), zero);
    EXPECT_EQ(same, M);
    const double target[3] = {9.0, 5.0, 8.0};
    const double tl[3] = {target[0] - b[0], target[1] - b[1], target[2] - b[2]};
    M2L(moved.data(), L.data(), tl);
    const double v[3] = {0.2, 0.3, -0.1};
    const double p[3] = {target[0] + v[0], target[1] + v[1], target[2] + v[2]};
    EXPECT_NEAR(evalLocal(L.data(), v, nullptr), direct(c, p), 1e-8 * std::fabs(direct(c, p)));
    // The monopole is the total charge.
    double total = 0.0;
    for (double q : c.q) total += q;
    EXPECT_NEAR(moved[0], total, 1e-14);
}

TEST(Multipoles, CoincidentCentresWarnAndGiveNothing) {
    CapturedOutput out;
    std::vector<double> M(kFmaDoubles, 1.0), L(kFmaDoubles, 5.0);
    const double t[3] = {0, 0, 0};
    M2L(M.data(), L.data(), t);
    for (double v : L) EXPECT_EQ(v, 0.0);
    EXPECT_NE(out.take().find("R=0 in M2L"), std::string::npos);
}

TEST(Multipoles, UpwardPassOnASortGrid) {
    // Twelve charges in a 12 A box of 3 A cells (4 x 4 x 4 leaves); atom 0
    // has charge 0 and sits alone in its cell.
    const double centre[3] = {6.0, 6.0, 6.0};
    Charges c = cluster(12, centre, 5.0, 21u);
    c.x[0] = 0.5, c.x[1] = 0.5, c.x[2] = 11.5;
    c.q[0] = 0.0;
    SortGrid grid;
    const double box[6] = {0, 0, 0, 12, 12, 12};
    ASSERT_EQ(setupSortGrid(&grid, 0, nullptr, nullptr, 12, c.x.data(), 3.0, box, 1, 0), 0);
    generateMultipoles(&grid, 0, nullptr, nullptr, c.x.data(), c.q.data());
    const OctNode& root = grid.levels[0].nodes[0];
    const double* rc = root.data + kNodeExpansionCentre;
    double total = 0.0;
    for (double q : c.q) total += q;
    EXPECT_NEAR(root.data[kNodeCharge], total, 1e-13);
    // The root's expansion gives the far potential of all charges.
    const double far[3] = {rc[0] + 30.0, rc[1] - 25.0, rc[2] + 40.0};
    std::vector<double> L(kFmaDoubles);
    const double t[3] = {far[0] - rc[0], far[1] - rc[1], far[2] - rc[2]};
    M2L(root.data + kNodeExpansion, L.data(), t);
    const double zero[3] = {0, 0, 0};
    EXPECT_NEAR(evalLocal(L.data(), zero, nullptr), direct(c, far), 1e-9);
    // The empty-charge cell keeps its centre and a zero expansion.
    const int cell = sortGridCellOf(&grid, &c.x[0]);
    const OctNode& leaf = grid.levels[grid.levelCount - 1].nodes[cell];
    ASSERT_EQ(grid.cellHead[cell], 0);
    ASSERT_LT(grid.nextInCell[0], 0);
    for (int m = 0; m < 3; ++m) EXPECT_EQ(leaf.data[kNodeExpansionCentre + m], leaf.data[m]);
    for (int k = 0; k < kFmaDoubles; ++k) EXPECT_EQ(leaf.data[kNodeExpansion + k], 0.0);
    // Its extent reaches its one atom, uncharged as it is; the root's the
    // farthest atom from its expansion centre; empty cells have none (-1).
    EXPECT_NEAR(leaf.data[kNodeExtent],
                std::sqrt((c.x[0] - leaf.data[0]) * (c.x[0] - leaf.data[0]) +
                          (c.x[1] - leaf.data[1]) * (c.x[1] - leaf.data[1]) +
                          (c.x[2] - leaf.data[2]) * (c.x[2] - leaf.data[2])),
                1e-12);
    double farthest = 0.0;
    for (int a = 0; a < 12; ++a) {
        double d2 = 0.0;
        for (int m = 0; m < 3; ++m) d2 += (c.x[3 * a + m] - rc[m]) * (c.x[3 * a + m] - rc[m]);
        farthest = std::fmax(farthest, std::sqrt(d2));
    }
    EXPECT_GE(root.data[kNodeExtent], farthest - 1e-12);
    int empty = 0;
    for (int k = 0; k < grid.cellCount; ++k)
        if (grid.cellHead[k] < 0) {
            EXPECT_EQ(grid.levels[grid.levelCount - 1].nodes[k].data[kNodeExtent], -1.0);
            ++empty;
        }
    EXPECT_GT(empty, 0);
    cleanOctGrid(&grid);
}

TEST(Multipoles, L2PEnergyAndForces) {
    const double source[3] = {0, 0, 0}, target[3] = {8.0, -6.0, 3.0};
    const Charges far = cluster(5, source, 1.0, 5u);
    Charges near = cluster(4, target, 0.9, 17u);
    std::vector<double> L(kFmaDoubles);
    M2L(multipole(far, source).data(), L.data(), target);
    const int32_t atoms[4] = {0, 1, 2, 3};
    double e = 0.0, want = 0.0;
    std::vector<double> g(12, 0.0);
    L2P(atoms, 4, target, L.data(), near.x.data(), near.q.data(), &e, g.data());
    for (int k = 0; k < 4; ++k) {
        double gd[3];
        want += 0.5 * 332.0716 * near.q[k] * direct(far, &near.x[3 * k], gd);
        for (int m = 0; m < 3; ++m) EXPECT_NEAR(g[3 * k + m], 332.0716 * near.q[k] * gd[m], 1e-5);
    }
    EXPECT_NEAR(e, want, 1e-7 * std::fabs(want));
}

}  // namespace
