// Soft walls and the external field: forces by finite differences, walls
// cancelling at the centre, atoms near or past a face pushed back inward,
// the field's gradient as the derivative of its energy, per-atom shares.
#include "mechanics/energy/WallField.h"

#include "mechanics/driver/MmMolecule.h"
#include "mechanics/forcefield/MerckPars.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Three atoms of two vdW types in a 10 x 12 x 14 box.
struct Boxed {
    static constexpr int n = 3;
    std::vector<double> x = {0.3, -0.4, 0.5, 4.2, 5.1, -6.3, -4.6, 0.0, 6.6};
    std::vector<int32_t> types = {0, 1, 1};
    std::vector<double> r0 = {3.2, 2.8, 0.0, 2.4};
    std::vector<double> charges = {0.4, -0.3, -0.1};
    std::vector<double> weights = {12.0, 1.0, 16.0};
    std::vector<double> atomE = std::vector<double>(n, 0.0);
    std::unique_ptr<MmMolecule> mol{new MmMolecule{}};
    MerckPars pars{};

    Boxed() {
        mol->box[0] = 10.0;
        mol->box[1] = 12.0;
        mol->box[2] = 14.0;
        mol->options.wallSigma = 0.1;
        mol->options.wallEps = 0.0001;
        pars.mol = mol.get();
        pars.nAtoms = n;
        pars.nVdwTypes = 2;
        pars.vdwType = types.data();
        pars.vdwR0 = r0.data();
        pars.charges = charges.data();
    }
};

using Term = std::function<double(const double*, double*)>;

// Central differences of the energy against the analytic gradient.
void expectGradient(const Term& term, std::vector<double> x, double tol) {
    std::vector<double> g(x.size(), 0.0);
    term(x.data(), g.data());
    for (size_t k = 0; k < x.size(); ++k) {
        const double h = 1e-6, keep = x[k];
        x[k] = keep + h;
        const double ep = term(x.data(), nullptr);
        x[k] = keep - h;
        const double em = term(x.data(), nullptr);
        x[k] = keep;
        const double fd = (ep - em) / (2 * h);
        EXPECT_NEAR(g[k], fd, tol * std::fmax(1.0, std::fabs(fd))) << "coordinate " << k;
    }
}

TEST(WallField, WallGradientAndPerAtomShares) {
    Boxed f;
    f.pars.atomEnergies = f.atomE.data();
    std::vector<double> g(9, 0.0);
    const double e = Wallpotential(f.x.data(), g.data(), &f.pars);
    EXPECT_GT(e, 0.0);
    EXPECT_NEAR(f.atomE[0] + f.atomE[1] + f.atomE[2], e, 1e-15 * e);
    // Atom 0 sits near the centre: its share is far below the others'.
    EXPECT_LT(f.atomE[0], 1e-3 * f.atomE[2]);
    f.pars.atomEnergies = nullptr;
    expectGradient([&](const double* x, double* gr) { return Wallpotential(x, gr, &f.pars); }, f.x, 1e-6);
    EXPECT_GT(f.mol->explicitNb.virial, 0.0);
}

TEST(WallField, SixWallsCancelAtTheCentre) {
    Boxed f;
    std::vector<double> x(9, 0.0), g(9, 0.0);
    const double e = Wallpotential(x.data(), g.data(), &f.pars);
    EXPECT_GT(e, 0.0);
    for (double v : g) EXPECT_NEAR(v, 0.0, 1e-20);
}

TEST(WallField, AtomsOnOrPastAFaceArePushedInward) {
    Boxed f;
    // Atom 1 on the +x face, atom 2 past the -z face, atom 0 just inside +y.
    std::vector<double> x = {0.0, 5.95, 0.0, 5.0, 0.0, 0.0, 0.0, 0.0, -7.5};
    std::vector<double> g(9, 0.0);
    const double e = Wallpotential(x.data(), g.data(), &f.pars);
    EXPECT_TRUE(std::isfinite(e));
    EXPECT_GT(g[1], 0.0);  // force -g points to -y
    EXPECT_GT(g[3], 0.0);
    EXPECT_LT(g[8], 0.0);
    for (double v : g) EXPECT_TRUE(std::isfinite(v));
    // The linear continuation has the slope of the wall where it starts.
    expectGradient([&](const double* xs, double* gr) { return Wallpotential(xs, gr, &f.pars); }, x, 1e-6);
}

TEST(WallField, ZeroWellGivesNothing) {
    Boxed f;
    f.mol->options.wallEps = 0.0;
    std::vector<double> g(9, 0.0);
    EXPECT_EQ(Wallpotential(f.x.data(), g.data(), &f.pars), 0.0);
    for (double v : g) EXPECT_EQ(v, 0.0);
}

TEST(WallField, FieldKinds) {
    struct Case {
        int kind;
        double a;
        double energy;  // expected
    };
    Boxed f;
    const double lift = 7.0;
    const double gravity = 0.5 * (12.0 * (0.5 + lift) + 1.0 * (-6.3 + lift) + 16.0 * (6.6 + lift));
    const double electric = -2.0 * (0.4 * 0.5 - 0.3 * -6.3 - 0.1 * 6.6);
    const Case cases[] = {{1, 0.5, gravity}, {2, -2.0, electric}, {0, 3.0, 0.0}, {3, 3.0, 0.0}, {1, 0.0, 0.0}};
    f.mol->explicitNb.atomWeight = f.weights.data();
    for (const Case& c : cases) {
        f.mol->options.fieldKind = c.kind;
        f.mol->options.fieldStrength = c.a;
        std::fill(f.atomE.begin(), f.atomE.end(), 0.0);
        f.pars.atomEnergies = f.atomE.data();
        std::vector<double> g(9, 0.0);
        const double e = ExternalPotential(f.x.data(), g.data(), &f.pars);
        EXPECT_NEAR(e, c.energy, 1e-12) << "kind " << c.kind;
        EXPECT_NEAR(f.atomE[0] + f.atomE[1] + f.atomE[2], c.energy, 1e-12);
        if (c.energy == 0.0) {
            for (double v : g) EXPECT_EQ(v, 0.0);
            continue;
        }
        f.pars.atomEnergies = nullptr;
        expectGradient([&](const double* x, double* gr) { return ExternalPotential(x, gr, &f.pars); }, f.x, 1e-7);
    }
    f.mol->explicitNb.atomWeight = nullptr;
}

}  // namespace
