// Angle, out-of-plane, restraint and torsion terms: derivatives against
// central differences on fixtures that reach each branch, and spot values
// derived by hand from the formulas.
#include "mechanics/energy/AngleBend.h"
#include "mechanics/energy/BondStretch.h"
#include "mechanics/energy/OutOfPlane.h"
#include "mechanics/energy/Restraints.h"
#include "mechanics/energy/Torsion.h"
#include "kx/tests/KXTestSupport.h"
#include "mechanics/energy/tests/TermCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using termcheck::checkGradient;
using termcheck::checkTerm;
using termcheck::HessianMap;

constexpr double kPi = 3.14159265358979323846;
double rad(double deg) { return deg * kPi / 180.0; }

// The bond geometry the bond terms would leave for the listed bonds at x.
std::vector<BondGeometry> geometryOf(const double* x, const std::vector<BondTerm>& bonds) {
    std::vector<BondGeometry> g(bonds.size());
    // Zero constants are enough to get the geometry. With the gradient flag off grad is not
    // touched, so one element serves as a placeholder.
    std::vector<double> zero(bonds.size(), 0.0), grad(1, 0.0);
    double e = 0.0;
    EGbond3(static_cast<int>(bonds.size()), x, bonds.data(), zero.data(), zero.data(), 0, 0, g.data(), &e,
            grad.data(), nullptr, nullptr);
    return g;
}

// A term that reads the bond geometry of 'bonds' at x.
using GeomTerm = std::function<double(const double* x, const BondGeometry* g, double* grad, double* hess,
                                      MerckPars* pars, int wantGradient, int wantHessian)>;
// The geometry is rebuilt for each x because the derivative checks displace atoms: lengths kept
// from the undisplaced structure would make the energy differences wrong. Bonds and term are
// captured by value, so the returned evaluator can outlive its arguments.
termcheck::TermEval withGeometry(std::vector<BondTerm> bonds, GeomTerm term) {
    return [bonds, term](const double* x, double* grad, double* hess, MerckPars* pars, bool g, bool h) {
        const std::vector<BondGeometry> geom = geometryOf(x, bonds);
        return term(x, geom.data(), grad, hess, pars, g, h);
    };
}

// Atoms at the vertex j = 0, i = 1 and k = 2 with angle theta (degrees)
// and arm lengths ri, rk, slightly tilted out of a coordinate plane.
std::vector<double> angleAt(double theta, double ri = 1.52, double rk = 1.09) {
    // The second arm points along (cos t, 0.8 sin t, 0.6 sin t), a unit vector since 0.64 + 0.36 =
    // 1. At 90 degrees with rk = 1.09 atom k is displaced from the vertex by (0, 0.872, 0.654).
    const double t = rad(theta);
    return {0.1, -0.2, 0.05, 0.1 + ri, -0.2, 0.05, 0.1 + rk * std::cos(t), -0.2 + rk * std::sin(t) * 0.8,
            0.05 + rk * std::sin(t) * 0.6};
}

// Torsion i(0)-j(1)-k(2)-l(3): central bond along x of length L, bond
// angles a1 at j and a2 at k, dihedral phi (degrees).
std::vector<double> torsionAt(double phi, double a1 = 111.0, double a2 = 108.0, double L = 1.53) {
    // Atom i lies in the xy plane on the +y side, and l is turned about the x axis by p. So phi =
    // 0 puts both on the same side (cis), 180 on opposite sides, and 90 moves l off the axis along
    // +z.
    const double t1 = rad(a1), t2 = rad(a2), p = rad(phi);
    const double r1 = 1.45, r3 = 1.39;
    return {r1 * std::cos(t1), r1 * std::sin(t1), 0.0, 0.0, 0.0, 0.0, L, 0.0, 0.0,
            L - r3 * std::cos(t2), r3 * std::sin(t2) * std::cos(p), r3 * std::sin(t2) * std::sin(p)};
}

// Term entries refer to these bonds by position: 0 is the arm to atom 1 and 1 is the arm to atom
// 2.
const std::vector<BondTerm> kAngleBonds = {{1, 0}, {2, 0}};
const std::vector<BondTerm> kTorsionBonds = {{0, 1}, {1, 2}, {2, 3}};

// Bend terms over one angle entry i=1, j=0, k=2 with the bonds above.
GeomTerm bend3(MmffAngleParams p, bool linear, std::vector<double> r0 = {1.5, 1.1}) {
    return [p, linear, r0](const double* x, const BondGeometry* g, double* grad, double* hess, MerckPars* pars,
                           int wg, int wh) {
        // The first two fields are the bond indices of the arms, followed by the atoms i, j and k
        // with the vertex in the middle.
        const AngleTerm t{0, 1, 1, 0, 2};
        double eb = 0.0, esb = 0.0;
        // The first two counts are ordinary bends, taken from the front of the list, and linear
        // entries, taken from its back. With a list length of 1 both are slot 0, so one entry
        // serves either kind. Bend and stretch-bend energies are returned as a sum because they
        // share one gradient.
        EGbend3(linear ? 0 : 1, linear ? 1 : 0, 1, x, &t, &p, r0.data(), wg, wh, g, &eb, &esb, grad, hess, pars);
        return eb + esb;
    };
}

// A bondIJ of -1 means the arm has no listed bond, and its length then comes from the coordinates
// instead of the geometry array.
GeomTerm bend1(HarmonicAngleParams p, int bondIJ) {
    return [p, bondIJ](const double* x, const BondGeometry* g, double* grad, double* hess, MerckPars* pars, int wg,
                       int wh) {
        const AngleTerm t{bondIJ, 1, 1, 0, 2};
        double e = 0.0;
        EGbend1(1, x, &t, &p, wg, wh, g, &e, grad, hess, pars);
        return e;
    };
}

// Negative atom numbers name centroids: -1 is record 0 and -2 is record 1. An arm that ends in a
// centroid has no bond, so its bond index is -1 as well.
GeomTerm bendU(AngleTerm t, CosineAngleParams p, std::vector<CentroidRecord> centroids) {
    return [t, p, centroids](const double* x, const BondGeometry* g, double* grad, double* hess, MerckPars* pars,
                             int wg, int wh) {
        double e = 0.0;
        EGbendU(1, x, &t, &p, centroids.data(), wg, wh, g, &e, grad, hess, pars);
        return e;
    };
}

// The value-initialised record leaves unused member slots at zero, and memberCount tells how many
// are filled. The member list has to fit the record's own array.
CentroidRecord centroidOf(int tethered, std::vector<int> members) {
    CentroidRecord c{};
    c.tethered = tethered;
    c.memberCount = static_cast<int>(members.size());
    for (size_t m = 0; m < members.size(); ++m) c.members[m] = members[m];
    return c;
}

// Five atoms: vertex 0, atom 1, and a three-atom group 2..4 whose centroid
// is the other end, plus a second group for the both-centroid case.
const std::vector<double> kCentroidFixture = {0.0, 0.0, 0.0,   1.1, 0.3, -0.2,  -0.6, 1.5, 0.4,
                                              0.4, 1.9, -0.5,  -0.1, 1.2, -0.9, 1.6, -0.7, 0.5};

// Pyramidal centre 0 with A = 1, C = 2, D = 3.
const std::vector<double> kPyramid = {0.0, 0.0, 0.0,  1.35, 0.1, 0.35, -0.6, 1.2, 0.3, -0.7, -1.1, 0.45};
const std::vector<BondTerm> kOopBonds = {{0, 1}, {0, 2}, {0, 3}};
// The atoms come in the order A, centre, C, D, so the centre is the second field. The next three
// are the positions in kOopBonds of the bonds to A, C and D.
const OopTerm kOop{1, 0, 2, 3, 0, 1, 2, 0};

GeomTerm oopW(double k) {
    return [k](const double* x, const BondGeometry* g, double* grad, double* hess, MerckPars* pars, int wg, int wh) {
        double e = 0.0;
        EGoopW(1, x, &kOop, &k, wg, wh, g, &e, grad, hess, pars);
        return e;
    };
}

// EGoopPl works from the coordinates alone, so the geometry passed by withGeometry goes unused
// here.
GeomTerm oopPl(double k) {
    return [k](const double* x, const BondGeometry*, double* grad, double* hess, MerckPars* pars, int wg, int wh) {
        double e = 0.0;
        EGoopPl(1, x, &kOop, &k, wg, wh, &e, grad, hess, pars);
        return e;
    };
}

// V holds the one- to fourfold constants. An entry is the four atoms followed by the bond indices
// of i-j, j-k and k-l, where -1 makes the term measure that bond itself.
GeomTerm tor3(std::vector<double> V, std::vector<int32_t> entry = {0, 1, 2, 3, 0, 1, 2}) {
    return [V, entry](const double* x, const BondGeometry* g, double* grad, double* hess, MerckPars* pars, int wg,
                      int wh) {
        double e = 0.0;
        EGtor3(1, x, entry.data(), V.data(), wg, wh, g, &e, grad, hess, pars);
        return e;
    };
}

GeomTerm tor1(double phi0, double V, int bondJK) {
    return [phi0, V, bondJK](const double* x, const BondGeometry* g, double* grad, double* hess, MerckPars* pars,
                             int wg, int wh) {
        const int32_t entry[7] = {0, 1, 2, 3, 0, bondJK, 2};
        // The cosine and sine of the reference are stored beside the angle and must belong to the
        // same phi0, which is in radians.
        const double p[4] = {phi0, std::cos(phi0), std::sin(phi0), V};
        double e = 0.0;
        EGtor1(1, x, entry, p, wg, wh, g, &e, grad, hess, pars);
        return e;
    };
}

TEST(BondedTerms, GradientAndHessianFollowFromEnergy) {
    const MmffAngleParams mmff{rad(108.5), 0.75, 0.21, -0.14};
    const CosineAngleParams series{0.9, 0.4, -0.3, 0.25, 0.6};
    // Groups 0 and 1 are reached as atoms -1 and -2 in the bendU cases below, and their centroids
    // are plain averages over the member atoms.
    const std::vector<CentroidRecord> groups = {centroidOf(5, {2, 3, 4}), centroidOf(1, {1, 5})};
    struct Case {
        std::string name;
        std::vector<BondTerm> bonds;
        GeomTerm term;
        std::vector<double> x;
    };
    // The fixtures put each term on both sides of its special spots: angles of 178 and 176.5
    // degrees, where the sine is small, obtuse and acute bends, and arms taken from bonds as well
    // as measured. The case with two centroid ends needs no bonds at all, so its geometry array is
    // empty.
    const std::vector<Case> cases = {
        {"EGbend3 near reference", kAngleBonds, bend3(mmff, false), angleAt(104.0)},
        {"EGbend3 wide, stretched arms", kAngleBonds, bend3(mmff, false), angleAt(152.0, 1.61, 1.21)},
        {"EGbend3 acute", kAngleBonds, bend3(mmff, false), angleAt(62.0, 1.44, 1.02)},
        {"EGbend3 near 180", kAngleBonds, bend3(mmff, false), angleAt(178.0)},
        {"EGbend3 linear entry bent", kAngleBonds, bend3({rad(180), 0.4, 0, 0}, true), angleAt(121.0)},
        {"EGbend3 linear entry near 180", kAngleBonds, bend3({rad(180), 0.4, 0, 0}, true), angleAt(176.5)},
        {"EGbend1 bonded arm", kAngleBonds, bend1({rad(109.5), 0.8}, 0), angleAt(97.0)},
        {"EGbend1 measured arm", kAngleBonds, bend1({rad(109.5), 0.8}, -1), angleAt(131.0)},
        {"EGbendU atom ends, obtuse", kAngleBonds, bendU({0, 1, 1, 0, 2}, series, {}), angleAt(128.0)},
        {"EGbendU atom ends, acute", kAngleBonds, bendU({0, 1, 1, 0, 2}, series, {}), angleAt(71.0)},
        {"EGbendU centroid end", {{1, 0}}, bendU({0, -1, 1, 0, -1}, series, groups), kCentroidFixture},
        {"EGbendU two centroid ends", {}, bendU({-1, -1, -2, 0, -1}, series, groups), kCentroidFixture},
        {"EGoopW pyramidal", kOopBonds, oopW(0.06), kPyramid},
        {"EGoopW negative constant", kOopBonds, oopW(-0.02), kPyramid},
        {"EGoopPl pyramidal", kOopBonds, oopPl(12.5), kPyramid},
        {"EGtor3 gauche", kTorsionBonds, tor3({0.3, -1.1, 0.45, 0.2}), torsionAt(63.0)},
        {"EGtor3 near cis", kTorsionBonds, tor3({0.3, -1.1, 0.45, 0.2}), torsionAt(-8.0, 121.0, 96.0)},
        {"EGtor3 measured central bond", kTorsionBonds, tor3({1.0, 0.5, -0.7, 0.0}, {0, 1, 2, 3, -1, -1, -1}),
         torsionAt(-141.0)},
        {"EGtor1 bonded", kTorsionBonds, tor1(rad(50.0), 3.2, 1), torsionAt(-97.0)},
        {"EGtor1 unbonded", kTorsionBonds, tor1(rad(-150.0), 3.2, -1), torsionAt(33.0, 82.0, 140.0, 2.7)},
    };
    for (const Case& c : cases) checkTerm(withGeometry(c.bonds, c.term), c.x, c.name);
}

TEST(BondedTerms, RestraintDerivativesFollowFromEnergy) {
    const std::vector<CentroidRecord> groups = {centroidOf(0, {2, 3, 4}), centroidOf(1, {0, 5}),
                                                centroidOf(3, {1, 2, 5})};
    // The zero constant on the third tether checks that an inactive entry leaves energy and
    // derivatives consistent.
    const double k[3] = {2.5, 1.0, 0.0};
    termcheck::TermEval cent = [&](const double* x, double* grad, double* hess, MerckPars* pars, bool g, bool h) {
        double e = 0.0;
        EGcent(3, x, k, groups.data(), g, h, &e, grad, hess, pars);
        return e;
    };
    checkTerm(cent, kCentroidFixture, "EGcent");

    // Pins on atoms 0..2 in the free, quadratic and linear zones.
    const int32_t atoms[3] = {0, 1, 2};
    // Each target is a position, a tolerance and a force constant. Atom 0 lies 0.1 from its target
    // with a tolerance of 1, so it contributes nothing, while atom 2 is about 2.84 away with a
    // tolerance of 0.2.
    const PinTarget pins[3] = {{0.1, 0.0, 0.0, 1.0, 3.0}, {0.3, 0.2, -0.4, 0.5, 3.0}, {0.0, -1.0, 2.0, 0.2, 1.5}};
    termcheck::TermEval pin = [&](const double* x, double* grad, double* hess, MerckPars* pars, bool g, bool h) {
        double e = 0.0;
        EGpin1(3, atoms, pins, x, g, h, &e, grad, hess, pars);
        return e;
    };
    checkTerm(pin, kPyramid, "EGpin1 three zones");
}

// Inside the fade window of a bond angle the Hessian leaves the fade out,
// so only the gradient is exact there.
TEST(BondedTerms, TorsionFadeGradient) {
    const GeomTerm t = tor3({0.8, -0.6, 1.2, 0.3});
    for (double s2 : {0.0012, 0.004, 0.0071}) {
        // Turns sin^2 back into an angle just short of 180 degrees: 0.0012 gives about 178.0 and
        // 0.0071 about 175.2. Both bond angles of the torsion are tried in turn, since each has
        // its own fade.
        const double angle = 180.0 - std::asin(std::sqrt(s2)) * 180.0 / kPi;
        checkGradient(withGeometry(kTorsionBonds, t), torsionAt(57.0, angle, 112.0),
                      "sin^2 " + std::to_string(s2), 1e-6);
        checkGradient(withGeometry(kTorsionBonds, t), torsionAt(-121.0, 104.0, angle),
                      "second angle sin^2 " + std::to_string(s2), 1e-6);
    }
}

// Gradient and Hessian are both requested even when the caller wants just the energy, so the spot
// values run through the derivative code too. The gradient is handed back if grad is not null.
double energyOf(const std::vector<BondTerm>& bonds, const GeomTerm& term, const std::vector<double>& x,
                std::vector<double>* grad = nullptr) {
    std::vector<double> g(x.size(), 0.0);
    HessianMap map(static_cast<int>(x.size() / 3));
    const double e = withGeometry(bonds, term)(x.data(), g.data(), map.hessian(), map.pars(), true, true);
    if (grad) *grad = g;
    return e;
}

double maxAbs(const std::vector<double>& v) {
    double m = 0.0;
    for (double a : v) m = std::fmax(m, std::fabs(a));
    return m;
}

TEST(BondedTerms, SpotValues) {
    // Bend and out-of-plane prefactors multiply angle deviations in degrees, whereas 143.9325 goes
    // with the cosine forms.
    const double kp = 0.021922 * 0.8, S = 0.021922175 * 0.75, Kc = 143.9325 * 0.9;
    // A trigonal centre in the xy plane and one with D along the normal.
    const std::vector<double> planar = {0, 0, 0, 1.0, 0, 0, -0.5, 0.866025403784, 0, -0.5, -0.866025403784, 0};
    // D is 90 degrees out of the plane of A and C, while A and C are each 60 degrees out of the
    // plane of the other two. Summing the squares gives 8100 + 3600 + 3600.
    const std::vector<double> normal = {0, 0, 0, -0.5, 0.866025403784439, 0, 1.0, 0, 0, 0, 0, 1.0};
    // Z lifted 0.1 above the plane of A, C and D.
    const std::vector<double> lifted = {0.2, 0.3, 0.1, 1.0, 0, 0, -0.5, 0.9, 0, -0.5, -0.8, 0};
    const double oopK = 0.021922175 * 0.05;
    struct Case {
        const char* name;
        std::vector<BondTerm> bonds;
        GeomTerm term;
        std::vector<double> x;
        // The torsion rows follow from the series: twofold at 90 is 2.0 * (1 - cos 180) / 2 = 2.0,
        // onefold at 0 is 1.5 * (1 + cos 0) / 2 = 1.5, and threefold at 60 has 1 + cos 180 = 0.
        // EGtor1 opposite its reference is 5.0 * (1 - cos 180) = 10.
        double energy;
        // Set also where the energy is not zero, such as a torsion at its maximum or an exactly
        // linear EGbend1. False makes no claim about the gradient.
        bool zeroGradient;
    };
    // Traced by hand: EGbend1 at 180 deviates by 180 - 109.5 = 70.5 degrees. The stretch-bend row
    // has arms 0.1 too long and 0.1 too short, so its extra part is 2.5121 * (0.02 - 0.01) * 10 =
    // 0.25121. A zero ka switches off the stretch-bend part with it. The linear form is
    // proportional to 1 + cos, hence 0 at 180 and 143.9325 * 0.4 at 90. The lifted centre gives
    // 7.0 * 0.1^2 = 0.07.
    const Case cases[] = {
        {"EGbend1 at reference", kAngleBonds, bend1({rad(109.5), 0.8}, 0), angleAt(109.5), 0.0, true},
        {"EGbend1 12 degrees over", kAngleBonds, bend1({rad(109.5), 0.8}, 0), angleAt(121.5), kp * 144.0, false},
        {"EGbend1 exactly linear", kAngleBonds, bend1({rad(109.5), 0.8}, 0),
         {0, 0, 0, 1.5, 0, 0, -1.1, 0, 0}, kp * 70.5 * 70.5, true},
        {"EGbend3 MMFF 10 degrees over, no stretch", kAngleBonds, bend3({rad(108.5), 0.75, 0.21, -0.14}, false,
                                                                        {1.52, 1.09}),
         angleAt(118.5), S * 100.0 * (1.0 - 0.06981317007977318), false},
        {"EGbend3 stretch-bend", kAngleBonds, bend3({rad(108.5), 0.75, 0.2, 0.1}, false, {1.42, 1.19}),
         angleAt(118.5), S * 100.0 * (1.0 - 0.06981317007977318) + 2.5121 * (0.2 * 0.1 - 0.1 * 0.1) * 10.0, false},
        {"EGbend3 zero ka with stretch-bend", kAngleBonds, bend3({rad(108.5), 0.0, 0.3, 0.3}, false),
         angleAt(130.0), 0.0, true},
        {"EGbend3 linear at 180", kAngleBonds, bend3({rad(180), 0.4, 0, 0}, true), {0, 0, 0, 1.5, 0, 0, -1.1, 0, 0},
         0.0, false},
        {"EGbend3 linear at 90", kAngleBonds, bend3({rad(180), 0.4, 0, 0}, true), angleAt(90.0), 143.9325 * 0.4,
         false},
        {"EGbendU C0 = C3 = 1 at 60", kAngleBonds, bendU({0, 1, 1, 0, 2}, {0.9, 1, 0, 0, 1}, {}), angleAt(60.0),
         Kc * 1.375, false},
        {"EGbendU C0 = C3 = 1 at 120", kAngleBonds, bendU({0, 1, 1, 0, 2}, {0.9, 1, 0, 0, 1}, {}), angleAt(120.0),
         Kc * 0.75, false},
        {"EGoopW planar", kOopBonds, oopW(0.05), planar, 0.0, true},
        {"EGoopW along the normal", kOopBonds, oopW(0.05), normal, oopK * (8100.0 + 3600.0 + 3600.0), false},
        {"EGoopPl planar", kOopBonds, oopPl(7.0), planar, 0.0, true},
        {"EGoopPl 0.1 out of plane", kOopBonds, oopPl(7.0), lifted, 0.07, false},
        {"EGtor3 zero series", kTorsionBonds, tor3({0, 0, 0, 0}), torsionAt(40.0), 0.0, true},
        {"EGtor3 twofold at 90", kTorsionBonds, tor3({0, 2.0, 0, 0}), torsionAt(90.0), 2.0, true},
        {"EGtor3 onefold at 0", kTorsionBonds, tor3({1.5, 0, 0, 0}), torsionAt(0.0), 1.5, true},
        {"EGtor3 threefold at 60", kTorsionBonds, tor3({0, 0, 2.0, 0}), torsionAt(60.0), 0.0, true},
        {"EGtor3 fourfold at 45", kTorsionBonds, tor3({0, 0, 0, 1.0}), torsionAt(45.0), 0.0, true},
        {"EGtor3 angle nearly linear", kTorsionBonds, tor3({1, 1, 1, 1}), torsionAt(60.0, 178.5), 0.0, true},
        {"EGtor1 at its reference", kTorsionBonds, tor1(rad(-70.0), 5.0, 1), torsionAt(-70.0), 0.0, true},
        {"EGtor1 opposite its reference", kTorsionBonds, tor1(rad(-70.0), 5.0, -1), torsionAt(110.0), 10.0, true},
    };
    for (const Case& c : cases) {
        std::vector<double> grad;
        EXPECT_NEAR(energyOf(c.bonds, c.term, c.x, &grad), c.energy, 1e-7) << c.name;
        if (c.zeroGradient) {
            EXPECT_LT(maxAbs(grad), 1e-7) << c.name;
        }
    }
}

TEST(BondedTerms, TorsionEnergyStartsAtHalfTheOffset) {
    HessianMap map(4);
    // All constants are zero, so the energy is the offset's share alone, 4.0 / 2 = 2.0.
    map.pars()->torsEnergyOffset = 4.0;
    const std::vector<double> x = torsionAt(60.0);
    const std::vector<BondGeometry> g = geometryOf(x.data(), kTorsionBonds);
    const int32_t entry[7] = {0, 1, 2, 3, 0, 1, 2};
    const double V[4] = {0, 0, 0, 0};
    std::vector<double> grad(12, 0.0);
    double e = -1.0;
    EGtor3(1, x.data(), entry, V, 1, 0, g.data(), &e, grad.data(), nullptr, map.pars());
    EXPECT_DOUBLE_EQ(e, 2.0);
    // With no entries the result is still 2.0, not 4.0: the term sets the energy instead of adding
    // to the value left by the first call.
    EGtor3(0, x.data(), entry, V, 1, 0, g.data(), &e, grad.data(), nullptr, map.pars());
    EXPECT_DOUBLE_EQ(e, 2.0);
}

TEST(BondedTerms, ImproperInOutOfPlaneListMatchesTorsionEntry) {
    const std::vector<double> x = torsionAt(23.0);
    const std::vector<BondGeometry> g = geometryOf(x.data(), kTorsionBonds);
    // The first seven fields match a torsion entry one for one, which lets the improper reuse the
    // same layout; the first bond index is -1 in both.
    const OopTerm improper{0, 1, 2, 3, -1, 1, 2, 0};
    const int32_t entry[7] = {0, 1, 2, 3, -1, 1, 2};
    const double V[4] = {0.0, 2.2, 0.0, 0.0};
    HessianMap a(4), b(4);
    std::vector<double> ga(12, 0.0), gb(12, 0.0);
    double ea = 0.0, eb = 0.0;
    EGtor3Oop(1, x.data(), &improper, V, 1, 1, g.data(), &ea, ga.data(), a.hessian(), a.pars());
    EGtor3(1, x.data(), entry, V, 1, 1, g.data(), &eb, gb.data(), b.hessian(), b.pars());
    // Guards the comparisons below, which two zero results would also pass. They are exact because
    // both routes are expected to do identical arithmetic.
    EXPECT_GT(ea, 0.0);
    EXPECT_EQ(ea, eb);
    EXPECT_EQ(ga, gb);
    EXPECT_EQ(a.dense(), b.dense());
}

TEST(BondedTerms, ImproperEnergyLeavesOutTheTorsionOffset) {
    // The torsions' constant offset is counted once, by the torsion list; a
    // planar improper is 0 whatever the offset.
    const OopTerm improper{0, 1, 2, 3, -1, 1, 2, 0};
    const double V[4] = {0.0, 2.2, 0.0, 0.0};
    // At 0 and 180 the twofold term vanishes, so the value itself can be checked. At 23 degrees it
    // does not, and there the two energies need only agree.
    for (double degrees : {0.0, 180.0, 23.0}) {
        const std::vector<double> x = torsionAt(degrees);
        const std::vector<BondGeometry> g = geometryOf(x.data(), kTorsionBonds);
        HessianMap plain(4), offset(4);
        offset.pars()->torsEnergyOffset = 6.0;
        std::vector<double> grad(12, 0.0);
        double e0 = -1.0, e1 = -1.0;
        EGtor3Oop(1, x.data(), &improper, V, 1, 0, g.data(), &e0, grad.data(), nullptr, plain.pars());
        EGtor3Oop(1, x.data(), &improper, V, 1, 0, g.data(), &e1, grad.data(), nullptr, offset.pars());
        EXPECT_EQ(e0, e1) << degrees;
        if (degrees != 23.0) {
            EXPECT_NEAR(e1, 0.0, 1e-12) << degrees;
        }
    }
}

TEST(BondedTerms, LinearEntriesComeFromTheBackOfTheAngleList) {
    // Ten slots: entry 0 an MMFF94 bend, 8 and 9 linear; the slots between
    // hold poison that must never be read.
    const std::vector<double> x = angleAt(150.0);
    const std::vector<BondGeometry> g = geometryOf(x.data(), kAngleBonds);
    // An index of -7 or a NaN parameter picked up from an unused slot would spoil the sums or read
    // outside the arrays.
    std::vector<AngleTerm> terms(10, AngleTerm{-7, -7, -7, -7, -7});
    std::vector<MmffAngleParams> par(10, MmffAngleParams{NAN, NAN, NAN, NAN});
    terms[0] = terms[8] = terms[9] = {0, 1, 1, 0, 2};
    par[0] = {rad(120.0), 0.5, 0.0, 0.0};
    par[8] = {rad(180.0), 0.3, 0, 0};
    par[9] = {rad(180.0), 0.2, 0, 0};
    const double r0[2] = {1.52, 1.09};
    double eb = 0.0, esb = 0.0;
    std::vector<double> grad(9, 0.0);
    // One bend from the front, two linear entries from the back, and a list length of 10 that
    // locates that back end.
    EGbend3(1, 2, 10, x.data(), terms.data(), par.data(), r0, 1, 0, g.data(), &eb, &esb, grad.data(), nullptr,
            nullptr);
    const double c = std::cos(rad(150.0));
    const double S = 0.021922175 * 0.5;
    // The bend is 30 degrees over its 120 reference, giving about 7.799. The linear entries share
    // one angle, so their constants add to 0.3 + 0.2 = 0.5 and give about 9.642.
    EXPECT_NEAR(eb, S * 900.0 * (1.0 - 30.0 * 0.006981317007977318) + 143.9325 * 0.5 * (1.0 + c), 1e-9);
    EXPECT_NEAR(esb, 0.0, 1e-12);
}

TEST(BondedTerms, CentroidEndSpreadsItsGradientOverMembers) {
    // The same angle with an atom end and with a centroid end whose three
    // members sit exactly where the centroid is needed: each member moves by
    // a third of the atom end's gradient.
    const CosineAngleParams p{0.7, 0.2, 0.5, -0.3, 0.4};
    const std::vector<double> single = {0, 0, 0, 1.2, 0.2, 0, -0.4, 1.0, 0.3};
    std::vector<double> grouped = single;
    // The offsets add up to zero on each axis, so the mean of atoms 3 to 5 falls on atom 2. Atom 2
    // stays in the grouped structure but takes no part in its angle.
    const double offsets[3][3] = {{0.5, 0, 0}, {-0.25, 0.4, 0}, {-0.25, -0.4, 0}};
    for (auto& o : offsets)
        for (int c = 0; c < 3; ++c) grouped.push_back(single[6 + c] + o[c]);
    const std::vector<CentroidRecord> groups = {centroidOf(2, {3, 4, 5})};
    std::vector<double> g1, g2;
    const double e1 = energyOf({}, bendU({-1, -1, 1, 0, 2}, p, {}), single, &g1);
    const double e2 = energyOf({}, bendU({-1, -1, 1, 0, -1}, p, groups), grouped, &g2);
    EXPECT_NEAR(e1, e2, 1e-12);
    // The centroid is the sum of its members divided by three, so by the chain rule each member
    // receives a third of the gradient at that end.
    for (int m = 3; m < 6; ++m)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(g2[3 * m + c], g1[6 + c] / 3.0, 1e-12);
}

TEST(BondedTerms, PinZones) {
    const double k = 2.0;
    struct Case {
        double d, tolerance, energy;
    };
    // With tolerance 1 the penalty starts at 0.95, so d = 1.0 costs 0.05^2 = 0.0025. At 2.45 the
    // excess is 1.5, and beyond an excess of 1 the energy goes on linearly: 1 + 2 * 0.5 = 2.0
    // instead of 2.25. With tolerance 0 the excess is the distance itself, 0.3^2 = 0.09.
    const Case cases[] = {
        {0.95, 1.0, 0.0},
        {1.0, 1.0, 71.96625 * k * 0.0025},
        {2.45, 1.0, 71.96625 * k * 2.0},
        {0.3, 0.0, 71.96625 * k * 0.09},
    };
    for (const Case& c : cases) {
        const int32_t atom = 0;
        const PinTarget t{1.0, 2.0, 3.0, c.tolerance, k};
        const double u[3] = {0.48, -0.6, 0.64};
        const double x[3] = {1.0 + c.d * u[0], 2.0 + c.d * u[1], 3.0 + c.d * u[2]};
        double e = -1.0;
        double grad[3] = {0, 0, 0};
        EGpin1(1, &atom, &t, x, 1, 0, &e, grad, nullptr, nullptr);
        EXPECT_NEAR(e, c.energy, 1e-9) << "d " << c.d;
        // In the linear zone the force no longer grows with distance: for k = 2 its size stays at
        // 287.865. The small margin keeps rounding at the zone's edge from selecting a case.
        if (c.d > 1.95 * c.tolerance + 1e-9 && c.tolerance > 0) {
            EXPECT_NEAR(std::sqrt(grad[0] * grad[0] + grad[1] * grad[1] + grad[2] * grad[2]), 143.9325 * k, 1e-9);
        }
    }
}

TEST(BondedTerms, DegenerateGeometryGivesFiniteResults) {
    // Coincident arm atoms, collinear torsions and collapsed planes must give
    // finite energies and gradients, never NaN.
    const std::vector<double> coincident = {0, 0, 0, 0, 0, 0, 1.0, 0.2, 0.1, 2.0, 0.5, 0.3};
    // All bond angles are 180 degrees and no plane is defined, while the coincident set has a
    // first bond of zero length. Four atoms in both sets let the bends, which read three, share
    // them with the four-atom terms.
    const std::vector<double> collinear = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0};
    struct Case {
        const char* name;
        std::vector<BondTerm> bonds;
        GeomTerm term;
    };
    const Case cases[] = {
        {"EGbend3", kAngleBonds, bend3({rad(108.5), 0.75, 0.21, -0.14}, false)},
        {"EGbend1", kAngleBonds, bend1({rad(109.5), 0.8}, -1)},
        {"EGbendU", kAngleBonds, bendU({0, 1, 1, 0, 2}, {0.9, 0.4, -0.3, 0.25, 0.6}, {})},
        {"EGoopW", kOopBonds, oopW(0.05)},
        {"EGoopPl", kOopBonds, oopPl(5.0)},
        {"EGtor3", kTorsionBonds, tor3({1, 1, 1, 1})},
        {"EGtor1", kTorsionBonds, tor1(0.3, 2.0, -1)},
    };
    for (const Case& c : cases) {
        // Each term gets both structures, and the finite check covers the gradient as well as the
        // energy because a division by a vanishing sine or length may show up in the derivatives
        // alone.
        for (const auto* x : {&coincident, &collinear}) {
            std::vector<double> grad;
            const double e = energyOf(c.bonds, c.term, *x, &grad);
            EXPECT_TRUE(std::isfinite(e)) << c.name;
            for (double v : grad) EXPECT_TRUE(std::isfinite(v)) << c.name;
        }
    }
}

}  // namespace

namespace {

TEST(BondedTerms, CentroidRecordsAreCheckedOnce) {
    struct Case {
        const char* name;
        std::vector<CentroidRecord> records;
        AngleTerm angle;
        int status;
    };
    // Ends are atom 0 and centroid record 0, and the vertex is atom 1. The failing records below
    // are built against these numbers: members {1, 3, 4} contain the vertex and {0, 3, 4} the
    // other end.
    const AngleTerm plain{-1, -1, 0, 1, -1};
    // The unknown centroid is atom -2, which means record 1 while just one record exists. Each bad
    // record or reference returns -22.
    const Case cases[] = {
        {"sound", {centroidOf(5, {2, 3, 4})}, plain, 0},
        {"member twice", {centroidOf(5, {2, 3, 2})}, plain, -22},
        {"tethered atom among members", {centroidOf(3, {2, 3, 4})}, plain, -22},
        {"end holds the vertex", {centroidOf(5, {1, 3, 4})}, plain, -22},
        {"end holds the other end", {centroidOf(5, {0, 3, 4})}, plain, -22},
        {"unknown centroid", {centroidOf(5, {2, 3, 4})}, {-1, -1, 0, 1, -2}, -22},
        {"no members", {centroidOf(5, {})}, plain, -22},
    };
    for (const Case& c : cases) {
        // Used here for its parameter record; the Hessian storage plays no part in the check.
        HessianMap map(6);
        MerckPars* p = map.pars();
        // The parameter record keeps plain pointers to these local copies, so they have to stay
        // alive until checkCentroids returns.
        std::vector<CentroidRecord> records = c.records;
        AngleTerm angle = c.angle;
        p->nLigPts = static_cast<int>(records.size());
        p->ligPts = records.data();
        p->nUbAngles = 1;
        p->ubTerms = &angle;
        CapturedOutput out;
        EXPECT_EQ(checkCentroids(p), c.status) << c.name;
        // A refusal must print a message and a sound set must print nothing, so status and output
        // are checked together.
        EXPECT_EQ(out.take().empty(), c.status == 0) << c.name;
    }
}

}  // namespace
