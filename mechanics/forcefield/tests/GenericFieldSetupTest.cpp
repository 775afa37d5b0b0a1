/*
 * Sets up tiny molecules by hand, lets fillX turn their elements, types, coordinates and bonds
 * into a filled MerckPars, and checks the resulting term counts and constants. Each job carries
 * its own record, so settings such as ranges or constraint counts have to be written into it
 * before fill is called, and results are read from it afterwards. The van der Waals switching fit
 * is also called directly, with its printed warnings caught through an output callback.
 */
#include "mechanics/forcefield/GenericFieldSetup.h"

#include "mechanics/energy/PairList.h"
#include "mechanics/forcefield/ForceFieldReports.h"
#include "mechanics/forcefield/GenericField.h"
#include "mechanics/forcefield/MerckPars.h"
#include "mechanics/forcefield/tests/FieldJob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "kx/KXOutput.h"

namespace {

// The output callback is a plain function pointer and cannot carry state, so the text collects in
// a global that has to be cleared before each case.
std::string gPrinted;
void capturePrinted(const char* text) { gPrinted += text; }

struct XJob : fieldjob::FieldJob {
    using FieldJob::FieldJob;
    int fill(uint32_t flags = 0) { return fillX(xTable.data(), &flags, xyz.data(), &pars); }
};

TEST(GenericFieldSetup, EthaneTermCounts) {
    XJob job(fieldjob::ethaneElements(), {1, 1, 13, 13, 13, 13, 13, 13}, fieldjob::ethaneCoords(),
             fieldjob::ethaneBonds());
    ASSERT_EQ(job.fill(), 0);
    const MerckPars& p = job.pars;
    // The C-C bond is counted here together with the six C-H bonds, which leaves nBondsQ at zero.
    EXPECT_EQ(p.nBondsH, 7);
    EXPECT_EQ(p.nBondsQ, 0);
    EXPECT_NEAR(p.bondR0[0], 1.5, 1e-12);
    // The estimate of 640 is stored divided by 143.9325, about 4.447.
    EXPECT_NEAR(p.bondK[0], 640 / 143.9325, 1e-12);
    EXPECT_NEAR(p.bondR0[1], 1.0, 1e-12);
    // Four neighbours on a carbon make six angles, and two carbons make 12. The three hydrogens at
    // either end likewise give 3 * 3 = 9 torsions and as many 1-4 pairs.
    EXPECT_EQ(p.nAngles1, 12);
    // Reference angles are kept in radians and converted to degrees for the comparison.
    for (int a = 0; a < p.nAngles1; ++a) EXPECT_NEAR(p.angle1Par[a].theta0 * 57.29577951308232, 109.471, 1e-3);
    EXPECT_EQ(p.nOops, 0);
    EXPECT_EQ(p.nTors, 9);
    // The estimate for two tetrahedral centres has period 3 and sits in the third of the four
    // parameters.
    for (int t = 0; t < p.nTors; ++t) EXPECT_DOUBLE_EQ(p.torsionPar[4 * t + 2], 0.2);
    EXPECT_EQ(p.pairs14.count, 9);
    EXPECT_EQ(p.nVdwTypes, 2);
    EXPECT_EQ(p.nBends, 0);
    // Bond indices of every torsion point at real bonds.
    for (int t = 0; t < p.nTors; ++t)
        for (int s = 4; s < 7; ++s) EXPECT_GE(p.torsionTerms[7 * t + s], 0);
}

TEST(GenericFieldSetup, TrigonalCarbonHasOneOutOfPlaneEntry) {
    // Formaldehyde: C.2 with O.2 and two H.
    XJob job({6, 8, 1, 1}, {2, 9, 13, 13}, {0, 0, 0, 1.2, 0, 0, -0.5, 0.9, 0, -0.5, -0.9, 0},
             {{1, 2, 2}, {1, 3, 1}, {1, 4, 1}});
    // Must be set before fill, which sizes the out-of-plane table from it: one trigonal centre
    // plus three constraints gives the capacity of 4 checked below.
    job.pars.consKindCount[3] = 3;   // planar constraints need room after the trigonal centres
    ASSERT_EQ(job.fill(), 0);
    EXPECT_EQ(job.pars.nOops, 1);
    EXPECT_DOUBLE_EQ(job.pars.oopPar[0], 240.0);   // half the estimate of 480
    EXPECT_EQ(job.pars.oopCapacity, 4);
    EXPECT_EQ(job.pars.oopTerms[0].centre, 0);
    EXPECT_EQ(job.pars.nAngles1, 3);
}

// In a three-ring the two ends of a would-be torsion are the same atom, and every pair of atoms is
// already bonded, so neither list may gain an entry.
TEST(GenericFieldSetup, ThreeRingHasNoTorsionAndNo14Pair) {
    XJob job({6, 6, 6}, {1, 1, 1}, {0, 0, 0, 1.5, 0, 0, 0.75, 1.3, 0}, {{1, 2, 1}, {2, 3, 1}, {1, 3, 1}});
    ASSERT_EQ(job.fill(), 0);
    EXPECT_EQ(job.pars.nTors, 0);
    EXPECT_EQ(job.pars.pairs14.count, 0);
    EXPECT_EQ(job.pars.nAngles1, 3);
}

TEST(GenericFieldSetup, OneElementOneClassAndLigandPoint) {
    XJob job({26, 0}, {-6, -7}, {0, 0, 0, 2.0, 0, 0}, {{1, 2, 0}});
    ASSERT_EQ(job.fill(), 0);
    EXPECT_EQ(job.pars.nVdwTypes, 2);
    // The entry that involves element 0 gets a radius of 10 with zero depth, so it adds no van der
    // Waals energy.
    EXPECT_EQ(job.pars.vdwR0[1], 10.0);
    EXPECT_EQ(job.pars.vdwEps[1], 0.0);
}

TEST(GenericFieldSetup, SwitchingFitWithCutoff) {
    XJob job(fieldjob::ethaneElements(), {1, 1, 13, 13, 13, 13, 13, 13}, fieldjob::ethaneCoords(),
             fieldjob::ethaneBonds());
    // The switch starts at the first range and ends at the second; both have to be in place before
    // fill, which makes the fit.
    job.pars.nbRanges[4] = 8.0;
    job.pars.nbRanges[5] = 10.0;
    ASSERT_EQ(job.fill(), 0);
    EXPECT_NE(job.pars.vdwSwitch[0], 0.0);
}

// A 6-12 pair (R* 1 A, eps 0.1) switched on at 2 A: cut off at 2.5 A only
// the slope of the fit turns inside the range, at 4.5 A its value does too,
// at 3 A neither. Each fault is named for what it is.
TEST(GenericFieldSetup, SwitchingFitNamesTheExtremumItHas) {
    const char* const kValue = "WARNING: Switching function has extrema for atom type 6-8\n";
    const char* const kSlope = "WARNING: Switching derivatives have extrema for atom type 6-8\n";
    struct Case {
        const char* name;
        double cutoff;
        int printLevel;
        int result;
        std::string printed;
    };
    // The slope warning needs print level 3 and the value warning already appears at level 2, yet
    // the result is 1 whenever an extremum exists, printed or not.
    const Case cases[] = {
        {"slope only", 2.5, 3, 1, kSlope},
        {"slope only, quiet below level 3", 2.5, 2, 1, ""},
        {"value and slope", 4.5, 3, 1, std::string(kValue) + kSlope},
        {"value at level 2", 4.5, 2, 1, kValue},
        {"neither", 3.0, 3, 0, ""},
    };
    for (const Case& c : cases) {
        MerckPars pars{};
        pars.nbRanges[4] = 2.0;
        pars.nbRanges[5] = c.cutoff;
        pars.printLevel = c.printLevel;
        double coefs[3];
        gPrinted.clear();
        // The callback is installed just around the call, so nothing printed elsewhere gets into
        // the comparison.
        OVSetOutputCB(capturePrinted);
        const int result = fitVdwSwitch612(&pars, 1.0, 0.1, 6, 8, 2, 1, coefs);
        OVSetOutputCB(nullptr);
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(gPrinted, c.printed) << c.name;
        // Coefficients are delivered even when the result reports an extremum.
        EXPECT_NE(coefs[0], 0.0) << c.name;
    }
}

// Zero counts and null arrays are enough here, because the result has to be 1 without any molecule
// to work on.
TEST(GenericFieldSetup, Mm4EntryReportsAndReturnsOne) {
    int n = 0, ext = 0;
    uint32_t flags = 0;
    EXPECT_EQ(fillMM4ext(&n, nullptr, nullptr, nullptr, nullptr, &flags, &ext, nullptr), 1);
}

}  // namespace
