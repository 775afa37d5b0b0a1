/*
 * Checks how bond, angle, torsion and van der Waals terms are filled from a params.SYB file. Most
 * tests write a small parameter file through ParamFolder, build ethane or methanol as a SybJob,
 * call fill and read the arrays in job.pars. The parameter file has to be in place before fill
 * runs. The texts differ in a line or two, so each test shows which line is chosen or which
 * default replaces a missing one; the last test uses the committed file.
 */
#include "mechanics/forcefield/SybylSetup.h"

#include "mechanics/energy/PairList.h"
#include "mechanics/forcefield/ForceFieldReports.h"
#include "mechanics/forcefield/GenericField.h"
#include "mechanics/forcefield/MerckPars.h"
#include "mechanics/forcefield/tests/FieldJob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using fieldjob::ParamFolder;

// All 32 rows must be present and in order or the reader fails. Only types 1, 8 and 13, the ones
// in ethane and methanol, get a radius; the rest are 0.
std::string vdwSection() {
    std::string s = "VDW\n";
    for (int t = 1; t <= 32; ++t) {
        const double r = t == 13 ? 1.5 : t == 8 ? 1.52 : t == 1 ? 1.7 : 0.0;
        s += std::to_string(t) + " " + std::to_string(r) + " 0.1\n";
    }
    return s;
}

// Each argument must be empty or end in a newline, because the section's end line is appended
// directly.
std::string paramText(const std::string& stretch, const std::string& bend, const std::string& torsion) {
    return "STRETCH\n" + stretch + "ENDSTRETCH\n" + vdwSection() + "BEND\n" + bend + "ENDBEND\n" + "TORSION\n" +
           torsion + "ENDTORSION\n";
}

// A molecule together with the arrays that fillSybyl writes. Make a new one for each run so that
// no result of an earlier fill is left over.
struct SybJob : fieldjob::FieldJob {
    SybJob(std::vector<int32_t> z, std::vector<double> x, const std::vector<fixture::Bond>& bonds)
        : FieldJob(std::move(z), {}, std::move(x), bonds) {}
    // Starts at -1, so a 0 in a test shows that fillSybyl wrote it.
    int extensions = -1;
    // The flags go in twice, through pars and as an argument, and both must agree. Returns the
    // status: 0, or 6 for file trouble.
    int fill(uint32_t flags = 0) {
        pars.runFlags = flags;
        return fillSybyl(xTable.data(), &flags, xyz.data(), &extensions, &pars);
    }
};

SybJob ethane() { return SybJob(fieldjob::ethaneElements(), fieldjob::ethaneCoords(), fieldjob::ethaneBonds()); }

// Methanol: C1 O2, H3..H5 on carbon, H6 on oxygen.
SybJob methanol() {
    return SybJob({6, 8, 1, 1, 1, 1},
                  {0, 0, 0, 1.43, 0, 0, -0.36, 1, 0, -0.36, -0.5, 0.87, -0.36, -0.5, -0.87, 1.75, 0.9, 0},
                  {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}, {2, 6, 1}});
}

// Tests that want every bond covered put this C-H line in; the missing-bond test leaves it out.
const std::string kCH = "1 13 1 1.10 662.4\n";

TEST(SybylSetup, BondLinesLastFitWinsAndKindMustMatch) {
    struct Case { const char* name; std::string stretch; double r0, k; };
    const Case cases[] = {
        {"exact line", kCH + "1 1 1 1.54 633.6\n", 1.54, 633.6},
        {"later wildcard line overrides", kCH + "1 1 1 1.54 633.6\n0 1 1 1.50 600\n" + kCH, 1.50, 600},
        {"double-bond line never fits a single bond", kCH + "1 1 1 1.54 633.6\n1 1 2 1.33 1340\n", 1.54, 633.6},
    };
    for (const Case& c : cases) {
        ParamFolder folder("params.SYB", paramText(c.stretch, "0 1 0 0.02 109.5\n0 13 0 0.02 109.5\n", "0 1 1 0 1 0.2 3\n"));
        SybJob job = ethane();
        ASSERT_EQ(job.fill(), 0) << c.name;
        const int cc = job.bond(0, 1);
        ASSERT_GE(cc, 0) << c.name;
        EXPECT_DOUBLE_EQ(job.pars.bondR0[cc], c.r0) << c.name;
        // The force constant is stored divided by 143.9325, so 633.6 becomes about 4.402.
        EXPECT_DOUBLE_EQ(job.pars.bondK[cc], c.k / 143.9325) << c.name;
        EXPECT_EQ(job.extensions, 0) << c.name;
    }
}

TEST(SybylSetup, MissingBondWithoutFallbacksHasNoTerm) {
    ParamFolder folder("params.SYB", paramText("1 1 1 1.54 633.6\n", "0 1 0 0.02 109.5\n", "0 1 1 0 1 0.2 3\n"));
    SybJob job = ethane();
    ASSERT_EQ(job.fill(), 0);
    // Only the C-C bond of ethane's seven has a line. The six C-H bonds get no term, yet
    // extensions is 1, so it does not count bonds.
    EXPECT_EQ(job.pars.nBondsH, 1);
    EXPECT_EQ(job.extensions, 1);
    SybJob present = ethane();
    ASSERT_EQ(present.fill(0x400), 0);   // present geometry
    EXPECT_EQ(present.pars.nBondsH, 7);
    // With this flag the missing C-H bonds take their present length and a force constant of 600
    // before the division.
    EXPECT_DOUBLE_EQ(present.pars.bondK[present.bond(0, 2)], 600 / 143.9325);
    SybJob estimated = ethane();
    ASSERT_EQ(estimated.fill(0x800000), 0);   // generic estimate
    // The generic estimate sets its own length of 1.0 for C-H, whatever the coordinates say.
    EXPECT_DOUBLE_EQ(estimated.pars.bondR0[estimated.bond(0, 2)], 1.0);
}

TEST(SybylSetup, PolarHydrogenClassAndAcceptorRadius) {
    ParamFolder folder("params.SYB", paramText(kCH + "1 8 1 1.43 600\n8 13 1 0.95 700\n", "0 1 0 0.02 109.5\n0 8 0 0.02 109\n",
                                 "0 1 8 0 1 0.2 3\n"));
    SybJob job = methanol();
    ASSERT_EQ(job.fill(), 0);
    const MerckPars& p = job.pars;
    // Classes: C.3, O.3, methyl H (13), hydroxyl H (913).
    ASSERT_EQ(p.nVdwTypes, 4);
    EXPECT_EQ(p.vdwType[2], p.vdwType[3]);
    EXPECT_NE(p.vdwType[5], p.vdwType[2]);
    const int o = p.vdwType[1], hp = p.vdwType[5];
    // The pair table is read at the smaller class times nVdwTypes plus the larger, so the two
    // classes are put in order first.
    const int lo = std::min(o, hp), hi = std::max(o, hp);
    // The sum of the oxygen and hydrogen radii is scaled by 0.7 for a hydroxyl hydrogen: 0.7 *
    // 3.02 = 2.114.
    EXPECT_NEAR(p.vdwR0[lo * p.nVdwTypes + hi], 0.7 * (1.5 + 1.52), 1e-12);
}

TEST(SybylSetup, AnglesWildcardsAndDefaults) {
    ParamFolder folder("params.SYB", paramText(kCH + "1 1 1 1.54 633.6\n", "0 1 0 0.03 109.5\n", "0 1 1 0 1 0.2 3\n"));
    SybJob job = ethane();
    ASSERT_EQ(job.fill(), 0);
    EXPECT_EQ(job.pars.nAngles1, 12);
    for (int a = 0; a < 12; ++a) EXPECT_NEAR(job.pars.angle1Par[a].k, 0.03 * 22.80813794361828, 1e-12);
    // No angle line for a C.3 centre: present angle with k 0.02.
    ParamFolder bare("params.SYB", paramText(kCH + "1 1 1 1.54 633.6\n", "0 8 0 0.03 109.5\n", "0 1 1 0 1 0.2 3\n"));
    // The only angle line now has an oxygen centre (type 8), so no angle of ethane fits it.
    SybJob missing = ethane();
    ASSERT_EQ(missing.fill(), 0);
    EXPECT_EQ(missing.extensions, 1);
    EXPECT_NEAR(missing.pars.angle1Par[0].k, 0.02 * 22.80813794361828, 1e-12);
}

// For periodicity 3 a negative n flips the sign of the stored constant, while for 2 it is the
// positive n that does. A stored -1.2 comes with an offset of 2 * 1.2 = 2.4 and a positive
// constant with none. In the last case the line has bond kind 2, which does not fit the single C-C
// bond.
TEST(SybylSetup, TorsionSignConventionsAndDefault) {
    struct Case { const char* name; std::string line; int mult; double v, offset; };
    const Case cases[] = {
        {"n = -3", "13 1 1 13 1 1.2 -3\n", 3, -1.2, 2.4},
        {"n = 2", "13 1 1 13 1 1.2 2\n", 2, -1.2, 2.4},
        {"n = -2", "13 1 1 13 1 1.2 -2\n", 2, 1.2, 0.0},
        {"n = 3", "13 1 1 13 1 1.2 3\n", 3, 1.2, 0.0},
        {"no line: default 0.2", "13 1 1 13 2 1.2 3\n", 3, 0.2, 0.0},
    };
    for (const Case& c : cases) {
        ParamFolder folder("params.SYB", paramText(kCH + "1 1 1 1.54 633.6\n", "0 1 0 0.02 109.5\n", c.line));
        SybJob job = ethane();
        ASSERT_EQ(job.fill(), 0) << c.name;
        // Three hydrogens on each carbon make 3 * 3 = 9 torsions, and as many 1-4 pairs.
        ASSERT_EQ(job.pars.nTors, 9) << c.name;
        // The slot is the periodicity less one, so this also checks that the term has the right n.
        EXPECT_DOUBLE_EQ(job.pars.torsionPar[c.mult - 1], c.v) << c.name;
        EXPECT_DOUBLE_EQ(job.pars.torsionOffsets[0], c.offset) << c.name;
        // The total sums the offset over all torsions: 9 * 2.4 = 21.6 for the flipped cases.
        EXPECT_DOUBLE_EQ(job.pars.torsEnergyOffset, 9 * c.offset) << c.name;
        EXPECT_EQ(job.pars.pairs14.count, 9) << c.name;
    }
}

TEST(SybylSetup, FileProblemsFailWithSix) {
    struct Case { const char* name; std::string text; };
    // The sections that are present may be empty; it is the missing header that makes the set-up
    // fail.
    const Case cases[] = {
        {"no stretch section", vdwSection() + "BEND\nENDBEND\nTORSION\nENDTORSION\n"},
        {"no bend section", "STRETCH\nENDSTRETCH\n" + vdwSection() + "TORSION\nENDTORSION\n"},
        {"no torsion section", "STRETCH\nENDSTRETCH\n" + vdwSection() + "BEND\nENDBEND\n"},
    };
    for (const Case& c : cases) {
        ParamFolder folder("params.SYB", c.text);
        SybJob job = ethane();
        EXPECT_EQ(job.fill(), 6) << c.name;
    }
    // A folder that does not exist gives the same status 6 as a damaged file.
    setenv("ORVA_EXEC", "/nonexistent-folder", 1);
    SybJob job = ethane();
    EXPECT_EQ(job.fill(), 6);
    // The environment belongs to the whole process, so the variable is set back to a usable folder
    // for the tests that follow.
    setenv("ORVA_EXEC", (std::string(OV_SOURCE_DIR) + "/resources").c_str(), 1);
}

TEST(SybylSetup, CommittedParameterFile) {
    setenv("ORVA_EXEC", (std::string(OV_SOURCE_DIR) + "/resources").c_str(), 1);
    SybJob job = methanol();
    ASSERT_EQ(job.fill(), 0);
    // nBondsH includes the C-O bond here: four bonds to hydrogen plus one.
    EXPECT_EQ(job.pars.nBondsH, 5);
    // Six angles at the carbon and one at the oxygen; the three torsions all run H-C-O-H.
    EXPECT_EQ(job.pars.nAngles1, 7);
    EXPECT_EQ(job.pars.nTors, 3);
    EXPECT_EQ(job.types[0], 1);
    EXPECT_EQ(job.types[1], 8);
}

}  // namespace
