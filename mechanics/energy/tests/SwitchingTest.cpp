/*
 * Checks the constants that bring Coulomb and van der Waals energies smoothly to zero between a
 * switch-on radius and a cut-off. The Coulomb tests set three constants in MerckPars and rebuild
 * the energy from them; the others fit a polynomial to a value, slope and curvature. Numerical
 * derivatives serve as the reference, and warnings are caught through an output callback.
 */
#include "mechanics/energy/Switching.h"

#include "kx/KXOutput.h"
#include "mechanics/forcefield/MerckPars.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// The callback is a plain function without context, so the text collects here; each capturing test
// clears it first and unsets the callback afterwards.
std::string gOutput;
void capture(const char* text) { gOutput += text; }

// Value, slope and curvature of f at r by central differences.
template <class F>
void derivatives(F f, double r, double h, double out[3]) {
    out[0] = f(r);
    out[1] = (f(r + h) - f(r - h)) / (2 * h);
    // Dividing by h * h magnifies rounding, which is why curvatures get looser tolerances than
    // values.
    out[2] = (f(r + h) - 2 * f(r) + f(r - h)) / (h * h);
}

TEST(Switching, PlainConstantsMatchTheClosedForm) {
    MerckPars pars{};
    const double on = 8.0, off = 10.0;
    seteqsm_ub(&on, &off, &pars);
    // With d = 10 - 8 = 2, zero slope and curvature at the cut-off give A = (1 + 2d / 30) / (d * d
    // * 100) = 0.0028333 and B = -0.26471. The shift, 0.1106667, then makes the value zero there
    // too.
    const double A = (1 + (2.0 / 3.0) * 0.2) / 400.0;
    const double B = -(1.0 / 4.0) * (18.0 / 17.0);
    EXPECT_NEAR(pars.elecSwitch[0], A, 1e-15);
    EXPECT_NEAR(pars.elecSwitch[1], B, 1e-14);
    EXPECT_NEAR(pars.elecSwitch[2], 8 * A * (2 * B + 1) + 0.1, 1e-14);
}

TEST(Switching, SmoothedEnergyVanishesAtTheCutoffAndJoinsAtTheSwitchOn) {
    struct Case {
        const char* name;
        void (*set)(const double*, const double*, MerckPars*);
        double buffer;
    };
    const Case cases[] = {{"plain", seteqsm_ub, 0.0}, {"buffered", seteqsm_, 0.05}};
    const double on = 8.0, off = 10.0;
    for (const Case& c : cases) {
        MerckPars pars{};
        c.set(&on, &off, &pars);
        const double* k = pars.elecSwitch;
        auto inner = [&](double r) { return 1.0 / (r + c.buffer) - k[2]; };
        auto outer = [&](double r) {
            const double s = r - on;
            // The added term starts with s cubed, so its value, slope and curvature are zero at
            // the switch-on radius and it joins the inner form without a step.
            return 1.0 / (r + c.buffer) + k[0] * s * s * s * (k[1] * s + 1.0) - k[2];
        };
        double atOff[3];
        derivatives(outer, off, 1e-4, atOff);
        EXPECT_NEAR(atOff[0], 0.0, 1e-12) << c.name;
        EXPECT_NEAR(atOff[1], 0.0, 1e-7) << c.name;
        EXPECT_NEAR(atOff[2], 0.0, 1e-5) << c.name;
        double in[3], out[3];
        derivatives(inner, on, 1e-4, in);
        derivatives(outer, on, 1e-4, out);
        for (int d = 0; d < 3; ++d) EXPECT_NEAR(in[d], out[d], 1e-5) << c.name << " derivative " << d;
        // The cut-off is judged by the plain distance, passed fourth; the buffered distance,
        // passed last, is the one inverted.
        EXPECT_EQ(smoothedCoulombFactor(k, on, off, 10.5, 10.5 + c.buffer), 0.0);
        EXPECT_NEAR(smoothedCoulombFactor(k, on, off, 9.0, 9.0 + c.buffer), outer(9.0), 1e-15);
    }
}

TEST(Switching, NoCutoffOnlyClearsTheShift) {
    MerckPars pars{};
    pars.elecSwitch[0] = 3.0;
    pars.elecSwitch[1] = 4.0;
    pars.elecSwitch[2] = 5.0;
    // A switch-on radius of 1e32 or more means no cut-off; the limit itself counts, as the second
    // call shows. The constants start non-zero so that a cleared one can be told from one left
    // alone.
    const double on = 2e32, off = 3e32;
    seteqsm_(&on, &off, &pars);
    EXPECT_EQ(pars.elecSwitch[0], 3.0);
    EXPECT_EQ(pars.elecSwitch[1], 4.0);
    EXPECT_EQ(pars.elecSwitch[2], 0.0);
    pars.elecSwitch[2] = 5.0;
    const double exactly = 1e32;
    seteqsm_ub(&exactly, &off, &pars);
    EXPECT_EQ(pars.elecSwitch[2], 0.0);
}

// A 6-12 pair as the switched function: value, slope and curvature at the
// switch-on radius are matched, and all three are zero at the cut-off.
TEST(Switching, VanDerWaalsPolynomialMatchesAtSwitchOnAndVanishesAtCutoff) {
    const double on = 7.0, off = 9.0;
    auto lj = [](double r) { return 0.2 * (std::pow(3.5 / r, 12) - 2 * std::pow(3.5 / r, 6)); };
    double target[3];
    derivatives(lj, on, 1e-4, target);
    double c[3];
    gOutput.clear();
    OVSetOutputCB(capture);
    const int extrema = fitSmooth(on, off, target, c, 5);
    OVSetOutputCB(nullptr);
    // At 7 the pair energy is about -0.006 and rising, so it can reach zero at 9 without turning.
    EXPECT_EQ(extrema, 0);
    EXPECT_EQ(gOutput, "");
    auto sw = [&](double r) { return switchPolynomial(c, off, r); };
    double atOn[3], atOff[3];
    derivatives(sw, on, 1e-4, atOn);
    for (int d = 0; d < 3; ++d) EXPECT_NEAR(atOn[d], target[d], 1e-6 * (1 + std::fabs(target[d]))) << d;
    derivatives(sw, off, 1e-4, atOff);
    EXPECT_NEAR(atOff[0], 0.0, 1e-15);
    EXPECT_NEAR(atOff[1], 0.0, 1e-9);
    EXPECT_NEAR(atOff[2], 0.0, 1e-6);
}

TEST(Switching, DegenerateFitWritesZeros) {
    const double target[3] = {0, 0, 0};
    // Starting from ones shows that the zeros are written by the fit and not left over.
    double c[3] = {1, 1, 1};
    gOutput.clear();
    OVSetOutputCB(capture);
    EXPECT_EQ(fitSmooth(8.0, 10.0, target, c, 4), 0);
    OVSetOutputCB(nullptr);
    EXPECT_EQ(c[0], 0.0);
    EXPECT_EQ(c[1], 0.0);
    EXPECT_EQ(c[2], 0.0);
    // The whole message is compared, line break and indent included, so any change of wording must
    // be made here as well.
    EXPECT_EQ(gOutput, "WARNING: Switching function is degenerate\n         Derivatives will be discontinous\n");
}

TEST(Switching, ExtremumInsideTheRangeIsReported) {
    // A positive value with a slope pointing away from zero forces a turn.
    const double target[3] = {1.0, 5.0, 0.0};
    double c[3];
    gOutput.clear();
    OVSetOutputCB(capture);
    // The value climbs from 1 at radius 8 but must be 0 at 10, so it passes one maximum, and the
    // return value counts it.
    EXPECT_EQ(fitSmooth(8.0, 10.0, target, c, 3), 1);
    OVSetOutputCB(nullptr);
    EXPECT_NE(gOutput.find("extrema"), std::string::npos) << gOutput;
}

}  // namespace
