#include "mechanics/forcefield/GenericFieldSetup.h"

#include "mechanics/energy/PairList.h"
#include "mechanics/forcefield/ForceFieldReports.h"
#include "mechanics/forcefield/GenericField.h"
#include "mechanics/forcefield/MerckPars.h"
#include "mechanics/forcefield/tests/BondTableFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// A work record for one molecule, typed with Sybyl type numbers.
struct XJob {
    std::vector<int32_t> elements, types;
    std::vector<double> xyz;
    std::vector<int32_t> table;
    std::vector<double> xTable = std::vector<double>(kXBondElements * kXBondElements);
    MerckPars pars{};

    XJob(std::vector<int32_t> z, std::vector<int32_t> t, std::vector<double> x, const std::vector<fixture::Bond>& bonds)
        : elements(std::move(z)), types(std::move(t)), xyz(std::move(x)) {
        const int n = static_cast<int>(elements.size());
        fixture::BondTable bt(n, bonds);
        table.assign(bt.data(), bt.data() + bt.data()[4]);
        init_x_tble_(xTable.data());
        pars.nAtoms = n;
        pars.nCoords = 3 * n;
        pars.nBondsQ = static_cast<int>(bonds.size());
        pars.bondTable = table.data();
        pars.atomicNumbers = elements.data();
        pars.atomTypes = types.data();
        for (int k = 0; k < 10; ++k) pars.nbRanges[k] = 1e33;
    }
    ~XJob() {
        pars.atomTypes = nullptr;
        freeMerckPars(&pars);
    }
    int fill(uint32_t flags = 0) { return fillX(xTable.data(), &flags, xyz.data(), &pars); }
};

// Staggered ethane: C1, C2, three H on each.
XJob ethane() {
    std::vector<double> x = {0, 0, 0, 1.54, 0, 0};
    for (int c = 0; c < 2; ++c)
        for (int h = 0; h < 3; ++h) {
            const double phi = 2.0944 * h + (c == 0 ? 0.0 : 1.0472);
            x.insert(x.end(), {c == 0 ? -0.36 : 1.9, std::cos(phi), std::sin(phi)});
        }
    return XJob({6, 6, 1, 1, 1, 1, 1, 1}, {1, 1, 13, 13, 13, 13, 13, 13}, x,
                {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}, {2, 6, 1}, {2, 7, 1}, {2, 8, 1}});
}

TEST(GenericFieldSetup, EthaneTermCounts) {
    XJob job = ethane();
    ASSERT_EQ(job.fill(), 0);
    const MerckPars& p = job.pars;
    EXPECT_EQ(p.nBondsH, 7);
    EXPECT_EQ(p.nBondsQ, 0);
    EXPECT_NEAR(p.bondR0[0], 1.5, 1e-12);
    EXPECT_NEAR(p.bondK[0], 640 / 143.9325, 1e-12);
    EXPECT_NEAR(p.bondR0[1], 1.0, 1e-12);
    EXPECT_EQ(p.nAngles1, 12);
    for (int a = 0; a < p.nAngles1; ++a) EXPECT_NEAR(p.angle1Par[a].theta0 * 57.29577951308232, 109.471, 1e-3);
    EXPECT_EQ(p.nOops, 0);
    EXPECT_EQ(p.nTors, 9);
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
    job.pars.consKindCount[3] = 3;   // planar constraints need room after the trigonal centres
    ASSERT_EQ(job.fill(), 0);
    EXPECT_EQ(job.pars.nOops, 1);
    EXPECT_DOUBLE_EQ(job.pars.oopPar[0], 240.0);   // half the estimate of 480
    EXPECT_EQ(job.pars.oopCapacity, 4);
    EXPECT_EQ(job.pars.oopTerms[0].centre, 0);
    EXPECT_EQ(job.pars.nAngles1, 3);
}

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
    EXPECT_EQ(job.pars.vdwR0[1], 10.0);
    EXPECT_EQ(job.pars.vdwEps[1], 0.0);
}

TEST(GenericFieldSetup, SwitchingFitWithCutoff) {
    XJob job = ethane();
    job.pars.nbRanges[4] = 8.0;
    job.pars.nbRanges[5] = 10.0;
    ASSERT_EQ(job.fill(), 0);
    EXPECT_NE(job.pars.vdwSwitch[0], 0.0);
}

TEST(GenericFieldSetup, Mm4EntryReportsAndReturnsOne) {
    int n = 0, ext = 0;
    uint32_t flags = 0;
    EXPECT_EQ(fillMM4ext(&n, nullptr, nullptr, nullptr, nullptr, &flags, &ext, nullptr), 1);
}

}  // namespace
