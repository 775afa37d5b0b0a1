// Solvation helpers and the surface-area term: the overlap and switch
// derivatives, isolated and touching spheres, bonded weights, the cell
// search against a plain all-pairs product, and the gradient.
#include "mechanics/energy/Solvation.h"

#include "mechanics/driver/BondTable.h"
#include "mechanics/forcefield/MerckPars.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

constexpr double kFourPi = 12.566370614359172;

TEST(Solvation, OverlapAndSwitchDerivatives) {
    struct Case {
        double Ri, Rj, Rs, r;
    };
    const Case cases[] = {{1.7, 1.2, 1.4, 3.0}, {1.2, 1.7, 1.4, 2.2}, {1.5, 1.5, 0.0, 1.4}, {1.9, 1.1, 1.4, 5.5}};
    for (const Case& c : cases) {
        const double xi[3] = {0.0, 0.0, 0.0};
        auto at = [&](double r, double* b1, double* b2) {
            const double xj[3] = {r * 0.6, r * 0.8, 0.0};
            double geom[5], b;
            EXPECT_NEAR(Hassel_b(c.Ri, c.Rj, c.Rs, xi, xj, geom, &b, b1, b2), r, 1e-14);
            return b;
        };
        double d1, d2, t1, t2;
        const double b = at(c.r, &d1, &d2);
        EXPECT_GT(b, 0.0);
        const double h = 1e-5;
        EXPECT_NEAR(d1, (at(c.r + h, &t1, &t2) - at(c.r - h, &t1, &t2)) / (2 * h), 1e-7);
        at(c.r + h, &t1, &t2);
        double s1, s2;
        at(c.r - h, &s1, &s2);
        EXPECT_NEAR(d2, (t1 - s1) / (2 * h), 1e-6);
    }
    // At and beyond Ri + Rj + 2 Rs nothing overlaps.
    double geom[5], b, b1, b2;
    const double xi[3] = {0, 0, 0}, xj[3] = {0, 0, 1.7 + 1.2 + 2.8};
    Hassel_b(1.7, 1.2, 1.4, xi, xj, geom, &b, &b1, &b2);
    EXPECT_EQ(b, 0.0);
    EXPECT_EQ(b1, 0.0);

    double c1, c2;
    EXPECT_EQ(COT(2.14, 0.3, 1.84, &c1, &c2), 0.0);
    EXPECT_EQ(c1, 0.0);
    EXPECT_EQ(COT(2.5, 0.3, 1.84, &c1, &c2), 0.0);
    EXPECT_NEAR(COT(1.84, 0.3, 1.84, nullptr, nullptr), std::exp(-1.0), 1e-15);
    const double R = 1.93, h = 1e-5;
    COT(R, 0.3, 1.84, &c1, &c2);
    double p1, m1;
    EXPECT_NEAR(c1, (COT(R + h, 0.3, 1.84, &p1, nullptr) - COT(R - h, 0.3, 1.84, &m1, nullptr)) / (2 * h), 1e-8);
    EXPECT_NEAR(c2, (p1 - m1) / (2 * h), 1e-6);
}

// Atoms with radius, area parameter and tension; an optional bond table.
struct Solute {
    int n;
    std::vector<double> x, params;
    int32_t* bonds = nullptr;
    MerckPars pars{};

    Solute(std::vector<double> xyz, const std::vector<std::array<double, 3>>& rps) : n(rps.size()), x(std::move(xyz)) {
        params.assign(10 * n, 0.0);
        for (int a = 0; a < n; ++a)
            for (int k = 0; k < 3; ++k) params[10 * a + k] = rps[a][k];
        pars.nAtoms = n;
        pars.solvParams = params.data();
    }
    ~Solute() { freeBondTable(bonds); }
    void bond(int a, int b) {
        if (bonds == nullptr) {
            bonds = mallocBondTable(n, 4, 1.0);
            pars.bondTable = bonds;
        }
        int a1 = a + 1, b1 = b + 1, kind = 1;
        ASSERT_EQ(add_bondType_(bonds, &a1, &b1, &kind), 0);
    }
    double energy(const double* xs, double* grad) { return EGsolvFG(xs, grad != nullptr, grad, &pars); }
};

TEST(Solvation, IsolatedTouchingAndBondedAreas) {
    const double s = 1.7 + 1.2 + 2.8;
    Solute f({0, 0, 0, s, 0, 0}, {{1.7, 2.5, 0.01}, {1.2, 1.9, 0.0}});
    // Touching at exactly Ri + Rj + 2.8: the full sphere; atom 1 has no tension.
    EXPECT_NEAR(f.energy(f.x.data(), nullptr), 0.01 * kFourPi * 3.1 * 3.1, 1e-13);
    // Closer, unbonded then bonded: the factor 1 - kappa b with kappa = p/S, 0.8875 p/S.
    f.x[3] = 2.6;
    double geom[5], b, b1, b2;
    Hassel_b(1.7, 1.2, 1.4, f.x.data(), f.x.data() + 3, geom, &b, &b1, &b2);
    const double S = kFourPi * 3.1 * 3.1, c = 2.5 / S;
    EXPECT_NEAR(f.energy(f.x.data(), nullptr), 0.01 * S * (1 - c * b), 1e-13);
    f.bond(0, 1);
    EXPECT_NEAR(f.energy(f.x.data(), nullptr), 0.01 * S * (1 - 0.8875 * c * b), 1e-13);
    // No parameters, no term.
    f.pars.solvParams = nullptr;
    EXPECT_EQ(f.energy(f.x.data(), nullptr), 0.0);
}

// A loose cluster of 40 atoms of radii 1.1 to 2.0 (one large 3.0 atom, so
// overlaps reach beyond a cell of the small ones) against the product over
// all overlapping pairs; then a chain of bonds and the gradient.
TEST(Solvation, CellSearchMatchesAllPairsAndGradient) {
    std::vector<double> x;
    std::vector<std::array<double, 3>> rps;
    unsigned s = 777u;
    auto next = [&]() {
        s = s * 1103515245u + 12345u;
        return ((s >> 8) % 100000) / 100000.0;
    };
    for (int a = 0; a < 40; ++a) {
        for (int m = 0; m < 3; ++m) x.push_back(14.0 * next());
        rps.push_back({a == 7 ? 3.0 : 1.1 + 0.9 * next(), 1.5 + next(), 0.005 + 0.02 * next() - (a % 9 == 0 ? 0.02 : 0)});
    }
    Solute f(x, rps);
    double want = 0.0;
    for (int i = 0; i < f.n; ++i) {
        const double Ri = rps[i][0], S = kFourPi * (Ri + 1.4) * (Ri + 1.4), c = rps[i][1] / S;
        double P = 1.0;
        for (int j = 0; j < f.n; ++j) {
            if (j == i) continue;
            double geom[5], b, b1, b2;
            Hassel_b(Ri, rps[j][0], 1.4, &x[3 * i], &x[3 * j], geom, &b, &b1, &b2);
            if (b > 0.0) P *= 1.0 - c * b;
        }
        want += rps[i][2] * S * P;
    }
    EXPECT_NEAR(f.energy(f.x.data(), nullptr), want, 1e-12 * std::fabs(want));

    for (int a = 0; a + 1 < 12; ++a) f.bond(a, a + 1);
    f.bond(0, 2);  // a three-membered ring
    std::vector<double> g(3 * f.n, 0.0);
    f.energy(f.x.data(), g.data());
    for (int k = 0; k < 3 * f.n; ++k) {
        const double h = 1e-6, keep = f.x[k];
        f.x[k] = keep + h;
        const double ep = f.energy(f.x.data(), nullptr);
        f.x[k] = keep - h;
        const double em = f.energy(f.x.data(), nullptr);
        f.x[k] = keep;
        EXPECT_NEAR(g[k], (ep - em) / (2 * h), 1e-7) << "coordinate " << k;
    }
}

}  // namespace
