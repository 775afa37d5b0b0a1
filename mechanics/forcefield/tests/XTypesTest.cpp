/*
 * Tests how an atom that needs a type of its own gets one at run time: first the geometry code
 * derived from bond directions, then the new rule row and its property row built from the atom's
 * signature and coordinates. The rows, their count and the last type number are program-wide
 * state, so the fixture resets them around each test of that part. Type numbers rise from the
 * highest one passed in, and the call updates that value for the next call.
 */
#include "mechanics/forcefield/XTypes.h"

#include "mechanics/forcefield/ForceFieldStatics.h"
#include "mechanics/forcefield/GenericField.h"
#include "mechanics/forcefield/MmffTypeProps.h"
#include "mechanics/forcefield/MmffTypeRules.h"
#include "mechanics/forcefield/tests/TypingFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using fixture::Capture;
using fixture::signaturesOf;

// Flattens the vectors into one run of x, y, z values, the layout get_iax_hint reads.
std::vector<double> directions(std::initializer_list<std::initializer_list<double>> vs) {
    std::vector<double> out;
    for (auto v : vs) out.insert(out.end(), v.begin(), v.end());
    return out;
}

TEST(GeometryCode, FromBondVectors) {
    const double c120 = std::cos(2 * M_PI / 3), s120 = std::sin(2 * M_PI / 3);
    // Pyramidal: three bonds at 107 degrees to each other.
    const double pyrTheta = 2 * std::asin(std::sin(107.0 * M_PI / 360) / std::sin(M_PI / 3));
    auto pyr = [&](double phi) {
        return std::vector<double>{std::sin(pyrTheta) * std::cos(phi), std::sin(pyrTheta) * std::sin(phi),
                                   std::cos(pyrTheta)};
    };
    std::vector<double> pyramidal;
    for (double phi : {0.0, 2 * M_PI / 3, 4 * M_PI / 3}) {
        auto v = pyr(phi);
        pyramidal.insert(pyramidal.end(), v.begin(), v.end());
    }
    const double t = 1 / std::sqrt(3.0);
    struct Case { const char* name; std::vector<double> v; int code; };
    // Vector lengths do not matter, as the linear row with 1 and -2 shows. The fac fragment and
    // the seesaw both have four bonds and one linear pair. They differ in the angle between the
    // other two bonds: 90 degrees gives code 6, 120 degrees gives code 5.
    const std::vector<Case> cases = {
        {"no neighbour", {}, 0},
        {"one neighbour", directions({{1, 0, 0}}), 1},
        {"linear", directions({{1, 0, 0}, {-2, 0, 0}}), 2},
        {"bent 120", directions({{1, 0, 0}, {c120, s120, 0}}), 4},
        {"trigonal planar", directions({{1, 0, 0}, {c120, s120, 0}, {c120, -s120, 0}}), 3},
        {"pyramidal 107", pyramidal, 4},
        {"T-shaped", directions({{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}}), 3},
        {"tetrahedral", directions({{t, t, t}, {t, -t, -t}, {-t, t, -t}, {-t, -t, t}}), 4},
        {"square planar", directions({{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}}), 6},
        {"fac fragment of an octahedron", directions({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}}), 6},
        {"seesaw", directions({{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {c120, s120, 0}}), 5},
        {"trigonal bipyramid", directions({{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {c120, s120, 0}, {c120, -s120, 0}}), 5},
        {"square pyramid", directions({{0, 0, 1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}}), 6},
        {"octahedral", directions({{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}), 6},
        // Two trans pairs bent to about 166 degrees: one linear pair, and the
        // exactly perpendicular pairs must count as right angles.
        {"distorted octahedron",
         directions({{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0.25}, {0, 0, 1}, {0.25, 0, -1}}), 6},
        {"ten neighbours", std::vector<double>(30, 1.0), 50},
    };
    for (const Case& c : cases) {
        // Three values make one neighbour, so the 30 values of the last row are ten neighbours. In
        // the empty row the count is 0 and data() may be null, so nothing may be read through it.
        EXPECT_EQ(get_iax_hint(static_cast<int>(c.v.size() / 3), c.v.data()), c.code) << c.name;
    }
    // Two axial bonds and five in the plane, 72 degrees apart. The code is 5 although there are
    // seven neighbours.
    std::vector<double> pentagonal = directions({{0, 0, 1}, {0, 0, -1}});
    for (int k = 0; k < 5; ++k) {
        const double phi = 2 * M_PI * k / 5;
        pentagonal.insert(pentagonal.end(), {std::cos(phi), std::sin(phi), 0.0});
    }
    EXPECT_EQ(get_iax_hint(7, pentagonal.data()), 5) << "pentagonal bipyramid";

    // Antiparallel bonds whose cosine rounds to just below -1 are linear.
    const double a[3] = {-1.1248758506492456, -0.16158613704906566, -0.8408735416380577};
    const double k = 0.5537242631647722;
    // The second vector is the first times a negative factor, so the exact cosine is -1. The acos
    // of a value even slightly below -1 is NaN, and a comparison with NaN would miss the linear
    // pair.
    const double antiparallel[6] = {a[0], a[1], a[2], -k * a[0], -k * a[1], -k * a[2]};
    EXPECT_EQ(get_iax_hint(2, antiparallel), 2) << "antiparallel";
}

// The reset before a test gives it empty tables whatever ran earlier, and the one after it keeps
// the made types from reaching other tests in the same program.
class XTypes : public ::testing::Test {
protected:
    void SetUp() override { resetForceFieldStatics(); }
    void TearDown() override { resetForceFieldStatics(); }
};

// Fe1 with two carbonyl-like carbons C2, C3 (linear) and a second iron
// Fe4 with the same pattern to C5, C6.
const fixture::Molecule kIrons{{26, 6, 6, 26, 6, 6}, {{1, 2, 1}, {1, 3, 1}, {4, 5, 1}, {4, 6, 1}}};
// Three coordinates per atom, in the order of kIrons. The carbons lie 1.8 to either side of their
// iron, along x for Fe1 and along y for Fe4.
const std::vector<double> kIronXyz = {0, 0, 0, 1.8, 0, 0, -1.8, 0, 0, 10, 0, 0, 10, 1.8, 0, 10, -1.8, 0};

TEST_F(XTypes, NewTypeFromTheAtomsPattern) {
    std::vector<AtomSignature> s = signaturesOf(kIrons);
    // New types start above 100: the 99 is raised to 100 first, so the first type made is 101.
    setLastMerckType(99);
    int highest = lastMerckType();
    const TypeTemplate* made = nullptr;
    makeXtype(s.data(), 0, kIronXyz.data(), &made, &highest, xTypeMap, &numXtypes, kMaxXTypes);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made, &xTypeMap[0]);
    EXPECT_EQ(made->type, 101);
    EXPECT_EQ(highest, 101);
    EXPECT_EQ(lastMerckType(), 101);
    EXPECT_EQ(numXtypes, 1);
    EXPECT_EQ(std::string(made->name), "Fe.2_");
    EXPECT_EQ(made->pattern.sigmaCount, 2);
    EXPECT_EQ(made->pattern.sigma[0], 6);   // neighbours become their elements
    EXPECT_EQ(made->pattern.sigma[1], 6);
    EXPECT_EQ(made->pattern.geometry, 0);   // the code the atom had then
    // The row after the new one must carry the end marker, because a search of the table stops
    // there. The table therefore needs one row more than the types it holds.
    EXPECT_EQ(xTypeMap[1].pattern.element, kMarkerTableEnd);
    EXPECT_EQ(s[0].assigned, made);

    const MerckTypeProps* p = typeProps(101);
    EXPECT_EQ(p->equiv[0], 101);
    EXPECT_EQ(p->equiv[2], 101);
    EXPECT_EQ(p->equiv[3], 0);
    EXPECT_EQ(p->atomicNumber, 26);
    EXPECT_EQ(p->crd, 2);
    EXPECT_EQ(p->val, 2);
    EXPECT_EQ(p->mltb, 0);
    // The linear flag and geometry come from the coordinates, while the pattern above kept the
    // signature's geometry code of 0.
    EXPECT_EQ(p->lin, 1);
    EXPECT_EQ(p->geometry, kGeomLinear);
    EXPECT_EQ(p->donorAcceptor, '-');
    double r = 0, e = 0;
    // getxvdw_ takes its inputs by address, so the constants need variables.
    const int fe = 26, one = 1;
    getxvdw_(&fe, &fe, &one, &one, &r, &e);
    // A is the returned radius unchanged and can be compared exactly. G is recomputed here from
    // the radius and the energy, so it gets a small tolerance for rounding.
    EXPECT_EQ(p->A, r);
    EXPECT_NEAR(p->G, std::sqrt(2 * e * std::pow(r, 6) * std::sqrt(1 / 2.5) * 0.005519982336056525), 1e-12);

    // The second iron has the same pattern: the table finds the X type.
    EXPECT_EQ(getTypeMatch(s.data(), xTypeMap, 0, 3, kXTypeMapRows), made);
    // Atom indexes count from 0 here: 3 is the iron Fe4, and 1 is the carbon C2, which the iron
    // row must not match.
    EXPECT_EQ(getTypeMatch(s.data(), xTypeMap, 0, 1, kXTypeMapRows), nullptr);
}

TEST_F(XTypes, PropertiesOfMultipleBonds) {
    // C1 with a double bond to O2, a triple... : C1(=O2)(-H3)-C4 and an
    // aromatic pair C5:C6 with C5-H7.
    std::vector<AtomSignature> s =
        signaturesOf({{6, 8, 1, 6, 6, 6, 1}, {{1, 2, 2}, {1, 3, 1}, {1, 4, 1}, {5, 6, 5}, {5, 7, 1}, {5, 4, 5}}});
    // Seven atoms at one point: only properties that follow from the bonds are checked below.
    const std::vector<double> xyz(21, 0.0);
    int highest = 0;
    const TypeTemplate* made = nullptr;
    makeXtype(s.data(), 0, xyz.data(), &made, &highest, xTypeMap, &numXtypes, kMaxXTypes);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(highest, 101);   // a highest type of 0 is raised to 100 first
    // The double bond counts 2 and the single bonds to H3 and C4 count 1 each: 2 + 1 + 1 = 4.
    EXPECT_EQ(typeProps(101)->val, 4);
    EXPECT_EQ(typeProps(101)->mltb, 2);
    EXPECT_EQ(typeProps(101)->sbmb, 1);
    // Index 4 is C5, with aromatic bonds to C6 and C4 and a single bond to H7. The highest type is
    // still 101 from the first call, so this one gets 102.
    makeXtype(s.data(), 4, xyz.data(), &made, &highest, xTypeMap, &numXtypes, kMaxXTypes);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->type, 102);
    EXPECT_EQ(typeProps(102)->arom, 1);
    EXPECT_EQ(typeProps(102)->val, 2);   // one sigma + half of two aromatic
    EXPECT_EQ(typeProps(102)->mltb, 2);
}

TEST_F(XTypes, LimitsLeaveTheAtomUntyped) {
    std::vector<AtomSignature> s = signaturesOf(kIrons);
    struct Case { const char* name; int highest, count; };
    // The last type row is 300: a highest type of 300 leaves no number.
    const Case cases[] = {{"type numbers used up", 300, 0}, {"above 300", 301, 0}, {"x types used up", 120, 110}};
    for (const Case& c : cases) {
        int highest = c.highest, count = c.count;
        // Starts as a valid pointer so that the null checked below must have been written by the
        // call.
        const TypeTemplate* made = &xTypeMap[5];
        Capture capture;
        makeXtype(s.data(), 0, kIronXyz.data(), &made, &highest, xTypeMap, &count, kMaxXTypes);
        EXPECT_EQ(made, nullptr) << c.name;
        // A refused call must leave both counters as they were, or later calls would work from
        // wrong numbers.
        EXPECT_EQ(count, c.count) << c.name;
        EXPECT_EQ(highest, c.highest) << c.name;
        EXPECT_EQ(capture.output(),
                  "WARNING: Maximum number of Forcefield types have been used\n"
                  "         300 maximum types, 110 maximum x-types\n")
            << c.name;
    }
    // The other side of the limit: from 299 one number is left, and 300 is used.
    int highest = 299, count = 0;
    const TypeTemplate* made = nullptr;
    makeXtype(s.data(), 0, kIronXyz.data(), &made, &highest, xTypeMap, &count, kMaxXTypes);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->type, 300);
}

}  // namespace
