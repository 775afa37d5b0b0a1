/*
 * Runs whole molecules through xtomerck_ and checks the atom types, formal charges, bond kinds and
 * printed reports that come back. Rule tables and parameters are global, so the fixture resets
 * them and then loads the parameter file before each test; tests that need the extension types
 * reload with another flag. The helper type() turns element and bond lists into a bond table,
 * calls the typing and returns copies of its output. Reports are read through a Capture that must
 * be open before the call that prints.
 */
#include "mechanics/forcefield/MmffTyping.h"

#include "mechanics/forcefield/BondTableRows.h"
#include "mechanics/forcefield/ForceFieldStatics.h"
#include "mechanics/forcefield/MerckPars.h"
#include "mechanics/forcefield/MmffParamFile.h"
#include "mechanics/forcefield/MmffTypeProps.h"
#include "mechanics/forcefield/MmffTypeRules.h"
#include "mechanics/forcefield/RingPerception.h"
#include "mechanics/forcefield/tests/MmffSuite.h"
#include "mechanics/forcefield/tests/TypingFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using fixture::Capture;

// Small molecules with explicit hydrogens, drawn in Kekule form, with their
// MMFF94 types and formal charges (the published MMFF94 assignments, as
// RDKit's MMFF94 typing gives them).
struct SmallCase {
    const char* name;
    std::vector<int32_t> elements;
    // Each bond is two atom numbers, counted from 1, and an order; order 5 stands for an aromatic
    // bond.
    std::vector<suite::SuiteBond> bonds;
    std::vector<int> types;
    // Types and charges run parallel to the elements. A delocalised charge is shared out: the -1
    // of nitrate appears as -0.3333 on each of three oxygens, whichever one was drawn with the
    // double bond.
    std::vector<double> charges;
};

// Other tests pick molecules by position: 0 is pyrrole, 2 acetate and 10 benzene. Add new cases at
// the end, or adjust those indices.
const SmallCase kSmallCases[] = {
    {"pyrrole", {6, 6, 6, 7, 6, 1, 1, 1, 1, 1}, {{1, 2, 1}, {2, 3, 2}, {3, 4, 1}, {4, 5, 1}, {5, 1, 2}, {1, 6, 1}, {2, 7, 1}, {3, 8, 1}, {4, 9, 1}, {5, 10, 1}}, {64, 64, 63, 39, 63, 5, 5, 5, 23, 5}, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
    {"imidazolium", {6, 6, 7, 6, 7, 1, 1, 1, 1, 1}, {{1, 2, 2}, {2, 3, 1}, {3, 4, 2}, {4, 5, 1}, {5, 1, 1}, {1, 6, 1}, {2, 7, 1}, {3, 8, 1}, {4, 9, 1}, {5, 10, 1}}, {78, 78, 81, 80, 81, 5, 5, 36, 5, 36}, {0.0, 0.0, 0.5, 0.0, 0.5, 0.0, 0.0, 0.0, 0.0, 0.0}},
    {"acetate", {6, 6, 8, 8, 1, 1, 1}, {{1, 2, 1}, {2, 3, 2}, {2, 4, 1}, {1, 5, 1}, {1, 6, 1}, {1, 7, 1}}, {1, 41, 32, 32, 5, 5, 5}, {0.0, 0.0, -0.5, -0.5, 0.0, 0.0, 0.0}},
    {"nitromethane", {6, 7, 8, 8, 1, 1, 1}, {{1, 2, 1}, {2, 3, 2}, {2, 4, 1}, {1, 5, 1}, {1, 6, 1}, {1, 7, 1}}, {1, 45, 32, 32, 5, 5, 5}, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
    {"methanesulfonate", {6, 16, 8, 8, 8, 1, 1, 1}, {{1, 2, 1}, {2, 3, 2}, {2, 4, 2}, {2, 5, 1}, {1, 6, 1}, {1, 7, 1}, {1, 8, 1}}, {1, 18, 32, 32, 32, 5, 5, 5}, {0.0, 0.0, -0.3333, -0.3333, -0.3333, 0.0, 0.0, 0.0}},
    {"guanidinium", {7, 6, 7, 7, 1, 1, 1, 1, 1, 1}, {{1, 2, 1}, {2, 3, 2}, {2, 4, 1}, {1, 5, 1}, {1, 6, 1}, {3, 7, 1}, {3, 8, 1}, {4, 9, 1}, {4, 10, 1}}, {56, 57, 56, 56, 36, 36, 36, 36, 36, 36}, {0.3333, 0.0, 0.3333, 0.3333, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
    {"pyridine N-oxide", {8, 7, 6, 6, 6, 6, 6, 1, 1, 1, 1, 1}, {{1, 2, 1}, {2, 3, 2}, {3, 4, 1}, {4, 5, 2}, {5, 6, 1}, {6, 7, 2}, {7, 2, 1}, {3, 8, 1}, {4, 9, 1}, {5, 10, 1}, {6, 11, 1}, {7, 12, 1}}, {32, 69, 37, 37, 37, 37, 37, 5, 5, 5, 5, 5}, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
    {"thiophene", {6, 6, 6, 16, 6, 1, 1, 1, 1}, {{1, 2, 1}, {2, 3, 2}, {3, 4, 1}, {4, 5, 1}, {5, 1, 2}, {1, 6, 1}, {2, 7, 1}, {3, 8, 1}, {5, 9, 1}}, {64, 64, 63, 44, 63, 5, 5, 5, 5}, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
    {"tetrazolide", {6, 7, 7, 7, 7, 1}, {{1, 2, 2}, {2, 3, 1}, {3, 4, 2}, {4, 5, 1}, {5, 1, 1}, {1, 6, 1}}, {78, 76, 76, 76, 76, 5}, {0.0, -0.25, -0.25, -0.25, -0.25, 0.0}},
    {"furan", {6, 6, 6, 8, 6, 1, 1, 1, 1}, {{1, 2, 1}, {2, 3, 2}, {3, 4, 1}, {4, 5, 1}, {5, 1, 2}, {1, 6, 1}, {2, 7, 1}, {3, 8, 1}, {5, 9, 1}}, {64, 64, 63, 59, 63, 5, 5, 5, 5}, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
    {"benzene", {6, 6, 6, 6, 6, 6, 1, 1, 1, 1, 1, 1}, {{1, 2, 2}, {2, 3, 1}, {3, 4, 2}, {4, 5, 1}, {5, 6, 2}, {6, 1, 1}, {1, 7, 1}, {2, 8, 1}, {3, 9, 1}, {4, 10, 1}, {5, 11, 1}, {6, 12, 1}}, {37, 37, 37, 37, 37, 37, 5, 5, 5, 5, 5, 5}, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
    {"cyclopropane", {6, 6, 6, 1, 1, 1, 1, 1, 1}, {{1, 2, 1}, {2, 3, 1}, {3, 1, 1}, {1, 4, 1}, {1, 5, 1}, {2, 6, 1}, {2, 7, 1}, {3, 8, 1}, {3, 9, 1}}, {22, 22, 22, 5, 5, 5, 5, 5, 5}, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
    {"cyclobutene", {6, 6, 6, 6, 1, 1, 1, 1, 1, 1}, {{1, 2, 1}, {2, 3, 1}, {3, 4, 2}, {4, 1, 1}, {1, 5, 1}, {1, 6, 1}, {2, 7, 1}, {2, 8, 1}, {3, 9, 1}, {4, 10, 1}}, {20, 20, 30, 30, 5, 5, 5, 5, 5, 5}, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
    {"perchlorate", {8, 17, 8, 8, 8}, {{1, 2, 1}, {2, 3, 1}, {2, 4, 1}, {2, 5, 1}}, {32, 77, 32, 32, 32}, {-0.25, 0.0, -0.25, -0.25, -0.25}},
    {"phosphate diester", {6, 8, 15, 8, 8, 8, 6, 1, 1, 1, 1, 1, 1}, {{1, 2, 1}, {2, 3, 1}, {3, 4, 2}, {3, 5, 1}, {3, 6, 1}, {6, 7, 1}, {1, 8, 1}, {1, 9, 1}, {1, 10, 1}, {7, 11, 1}, {7, 12, 1}, {7, 13, 1}}, {1, 6, 25, 32, 32, 6, 1, 5, 5, 5, 5, 5, 5}, {0.0, 0.0, 0.0, -0.5, -0.5, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
    {"ammonium", {6, 7, 1, 1, 1, 1, 1, 1}, {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}, {2, 6, 1}, {2, 7, 1}, {2, 8, 1}}, {1, 34, 5, 5, 5, 36, 36, 36}, {0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
    {"enol", {8, 6, 6, 1, 1, 1, 1}, {{1, 2, 1}, {2, 3, 2}, {1, 4, 1}, {2, 5, 1}, {3, 6, 1}, {3, 7, 1}}, {6, 2, 2, 29, 5, 5, 5}, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
    {"carboxylic acid", {6, 6, 8, 8, 1, 1, 1, 1}, {{1, 2, 1}, {2, 3, 2}, {2, 4, 1}, {1, 5, 1}, {1, 6, 1}, {1, 7, 1}, {4, 8, 1}}, {1, 3, 7, 6, 5, 5, 5, 24}, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
    {"nitrate", {8, 7, 8, 8}, {{1, 2, 1}, {2, 3, 2}, {2, 4, 1}}, {32, 45, 32, 32}, {-0.3333, 0.0, -0.3333, -0.3333}},
    // Charged centres without a published row of their own (typed as RDKit
    // does; the sulfonium S+ with type 17's formal charge, 0, as RDKit gives it).
    {"aminosulfonium", {6, 16, 6, 7, 1, 1, 1, 1, 1, 1, 1, 1}, {{1, 2, 1}, {2, 3, 1}, {2, 4, 1}, {1, 5, 1}, {1, 6, 1}, {1, 7, 1}, {3, 8, 1}, {3, 9, 1}, {3, 10, 1}, {4, 11, 1}, {4, 12, 1}}, {1, 17, 1, 8, 5, 5, 5, 5, 5, 5, 23, 23}, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
    {"ketenimine anion", {6, 6, 7, 1, 1}, {{1, 2, 2}, {2, 3, 2}, {1, 4, 1}, {1, 5, 1}}, {2, 4, 8, 5, 5}, {0.0, 0.0, -1.0, 0.0, 0.0}},
    {"methanesulfinate", {6, 16, 8, 8, 1, 1, 1}, {{1, 2, 1}, {2, 3, 2}, {2, 4, 1}, {1, 5, 1}, {1, 6, 1}, {1, 7, 1}}, {1, 73, 32, 32, 5, 5, 5}, {0.0, 0.0, -0.5, -0.5, 0.0, 0.0, 0.0}},
    {"methanesulfinate, S=O oxygen first", {8, 16, 8, 6, 1, 1, 1}, {{1, 2, 2}, {2, 3, 1}, {2, 4, 1}, {4, 5, 1}, {4, 6, 1}, {4, 7, 1}}, {32, 73, 32, 1, 5, 5, 5}, {-0.5, 0.0, -0.5, 0.0, 0.0, 0.0, 0.0}},
    {"dimethyl sulfone drawn S+(=O)O-", {6, 16, 6, 8, 8, 1, 1, 1, 1, 1, 1}, {{1, 2, 1}, {2, 3, 1}, {2, 4, 2}, {2, 5, 1}, {1, 6, 1}, {1, 7, 1}, {1, 8, 1}, {3, 9, 1}, {3, 10, 1}, {3, 11, 1}}, {1, 18, 1, 32, 32, 5, 5, 5, 5, 5, 5}, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
    {"pyrrolide", {7, 6, 6, 6, 6, 1, 1, 1, 1}, {{1, 2, 1}, {2, 3, 2}, {3, 4, 1}, {4, 5, 2}, {5, 1, 1}, {2, 6, 1}, {3, 7, 1}, {4, 8, 1}, {5, 9, 1}}, {76, 78, 78, 78, 78, 5, 5, 5, 5}, {-1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
};

class MmffTypingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset has to come before the load, because it also removes rows that were read from
        // the file.
        resetForceFieldStatics();
        ASSERT_EQ(suite::loadParameters(), 0);
    }
    void TearDown() override { resetForceFieldStatics(); }

    // Types a small molecule without coordinates (AROMOOPSUM 0: no planarity test).
    struct Result {
        // Output of one typing run. The types, charges and symbols are indexed from 0, whereas
        // atom numbers in the bond table start at 1.
        int status;
        std::vector<int32_t> types;
        std::vector<double> charges;
        std::vector<std::string> symbols;
        std::vector<int32_t> bondTable;
    };
    // Builds the inputs in local buffers, so the caller's lists stay unchanged and can be typed
    // again. With pars left null there are neither hint codes nor engine flags; a caller that
    // passes pars gets ring data back in it and has to release that.
    Result type(const std::vector<int32_t>& elementsIn, const std::vector<suite::SuiteBond>& bonds,
                uint32_t runFlags = 0, MerckPars* pars = nullptr, const char* const* hints = nullptr) {
        const int n = static_cast<int>(elementsIn.size());
        fixture::BondTable table(n);
        for (const suite::SuiteBond& b : bonds) table.add(b.a, b.b, b.order);
        Result r;
        // Entry 4 of the table holds its total length, which gives the end of the copy. The typing
        // works on this copy and rewrites bond kinds in it, so the result shows the bonds after
        // typing.
        r.bondTable.assign(table.data(), table.data() + table.data()[4]);
        std::vector<int32_t> elements = elementsIn;
        std::vector<double> coords(3 * n, 0.0);
        // Atom a sits at (a, 0, 0), one unit from the next, so no two atoms coincide.
        for (int a = 0; a < n; ++a) coords[3 * a] = a;   // distinct positions
        // The fill values -7 and 9.0 match no expected type or charge, so an atom the typing
        // leaves unwritten fails the comparison.
        r.types.assign(n, -7);
        r.charges.assign(n, 9.0);
        // Symbols come back as 8-byte fields packed end to end, without a terminator between full
        // ones; the extra byte keeps the buffer terminated.
        std::vector<char> symbols(8 * n + 1, '\0');
        const double oopSum = 0.0;
        r.status = xtomerck_(nullptr, &n, elements.data(), r.bondTable.data(), &runFlags, coords.data(), &oopSum,
                             r.types.data(), symbols.data(), r.charges.data(), hints, pars, aProps);
        // Cuts out the field of each atom; strnlen stops a full 8-character symbol from running
        // into the next one.
        for (int a = 0; a < n; ++a) r.symbols.emplace_back(symbols.data() + 8 * a, strnlen(symbols.data() + 8 * a, 8));
        return r;
    }
};

TEST_F(MmffTypingTest, AromaticityAndFormalChargeRules) {
    for (const SmallCase& c : kSmallCases) {
        const Result r = type(c.elements, c.bonds);
        EXPECT_EQ(r.status, 0) << c.name;
        for (size_t a = 0; a < c.types.size(); ++a) {
            EXPECT_EQ(r.types[a], c.types[a]) << c.name << " atom " << a + 1 << " " << r.symbols[a];
            // The table gives thirds rounded to four digits, about 0.00003 away from the exact
            // value, which the tolerance of 0.0001 allows.
            EXPECT_NEAR(r.charges[a], c.charges[a], 1e-4) << c.name << " atom " << a + 1 << " " << r.symbols[a];
        }
    }
}

TEST_F(MmffTypingTest, AromaticRingBondsBecomeAromatic) {
    const SmallCase& pyrrole = kSmallCases[0];
    const Result r = type(pyrrole.elements, pyrrole.bonds);
    // The expression a % 5 + 1 is the next ring atom and closes the ring, since atom 5 is followed
    // by atom 1. The bonds were drawn as alternating single and double ones, and all five must
    // come back as kind 5.
    for (int a = 1; a <= 5; ++a) EXPECT_EQ(bondKindBetween(r.bondTable.data(), a, a % 5 + 1), 5) << a;
    EXPECT_EQ(bondKindBetween(r.bondTable.data(), 4, 9), 1);   // N-H stays single
}

TEST_F(MmffTypingTest, CyclooctatetraeneIsNotAromaticUnlessDrawnAromatic) {
    // Starts with sixteen hydrogens; the loop turns atoms 1 to 8 into the ring carbons, and carbon
    // a carries hydrogen a + 8.
    std::vector<int32_t> elements(16, 1);
    std::vector<suite::SuiteBond> kekule, aromatic;
    for (int a = 1; a <= 8; ++a) {
        elements[a - 1] = 6;
        // Odd atoms start a double bond and even atoms a single one, so the ring alternates and
        // closes with the single bond 8-1.
        kekule.push_back({a, a % 8 + 1, a % 2 == 1 ? 2 : 1});
        aromatic.push_back({a, a % 8 + 1, 5});
        kekule.push_back({a, a + 8, 1});
        aromatic.push_back({a, a + 8, 1});
    }
    const Result k = type(elements, kekule);
    // The same ring gives type 2, a plain double-bond carbon, when drawn in Kekule form and type
    // 37, the benzene carbon, when its bonds are entered as aromatic. Bonds drawn aromatic are
    // thus accepted without the electron count that rules out eight electrons.
    for (int a = 0; a < 8; ++a) EXPECT_EQ(k.types[a], 2) << a;
    const Result ar = type(elements, aromatic);
    for (int a = 0; a < 8; ++a) EXPECT_EQ(ar.types[a], 37) << a;
}

TEST_F(MmffTypingTest, NetChargeIsRemovedOnlyAboveOneUnitWithASolventMethod) {
    // Sulfate: -2 with the solvent method is neutralised; acetate (-1) keeps its charges.
    const std::vector<int32_t> sulfate{16, 8, 8, 8, 8};
    const std::vector<suite::SuiteBond> sulfateBonds{{1, 2, 2}, {1, 3, 2}, {1, 4, 1}, {1, 5, 1}};
    MerckPars pars{};
    // Value 1 turns the solvent method on; the later run with 0 shows the charges it would
    // otherwise remove.
    pars.engineFlags = 1;
    Result r = type(sulfate, sulfateBonds, 0, &pars);
    // Starts at 1 to skip the sulfur and look at the four oxygens.
    for (int a = 1; a < 5; ++a) EXPECT_DOUBLE_EQ(r.charges[a], 0.0);
    {
        Capture out;
        // Repeats the run with run flag 1 so that the neutralising message is printed and can be
        // captured.
        r = type(sulfate, sulfateBonds, 1, &pars);
        EXPECT_NE(out.output().find("  System has net-charge.  Solvent method is neutralizing!\n"), std::string::npos);
    }
    pars.engineFlags = 0;
    r = type(sulfate, sulfateBonds, 0, &pars);
    // Without the solvent method the charge of -2 is spread over four oxygens, -0.5 on each.
    for (int a = 1; a < 5; ++a) EXPECT_DOUBLE_EQ(r.charges[a], -0.5) << r.symbols[a];
    pars.engineFlags = 1;
    const SmallCase& acetate = kSmallCases[2];
    r = type(acetate.elements, acetate.bonds, 0, &pars);
    // Acetate sums to exactly -1, which is not above one unit, so its oxygens keep -0.5 even with
    // the solvent method on.
    EXPECT_DOUBLE_EQ(r.charges[2], -0.5);
    free_Ring(pars.ringData.ringCount, pars.ringData.rings);
    std::free(pars.ringData.fragments);
    std::free(pars.ringData.fragmentAtoms);
    std::free(pars.ringData.atomRings);
}

TEST_F(MmffTypingTest, UnknownAtomsGetXTypesAndACount) {
    // Xenon difluoride: no rule types xenon.
    Capture out;
    const Result r = type({54, 9, 9}, {{1, 2, 1}, {1, 3, 1}}, 3);
    // The status is the negated number of atoms without a rule type, here all three.
    EXPECT_EQ(r.status, -3);   // the fluorines have no MMFF94 neighbour either
    // Types above 100 lie outside the numbers of the published MMFF94 set, so this shows that a
    // substitute type was assigned.
    EXPECT_GT(r.types[0], 100);
    EXPECT_NE(out.output().find("  Unknown atom type Xe1 (1).  Using X-type\n"), std::string::npos);
}

TEST_F(MmffTypingTest, TypingCodeOfEachFragment) {
    struct Case {
        const char* name;
        std::vector<int32_t> elements;
        std::vector<suite::SuiteBond> bonds;
        // Looked for right behind the report label, so it only has to be the start of the printed
        // code. The closing newline in the two-fragment case proves that the water is not appended
        // to the line of the formaldehyde. In the acetate code both oxygens are double-bonded,
        // although one was drawn single.
        const char* code;
    };
    const SmallCase& benzene = kSmallCases[10];
    const SmallCase& acetate = kSmallCases[2];
    const Case cases[] = {
        {"benzene", benzene.elements, benzene.bonds, "c1ccccc1"},
        {"acetate", acetate.elements, acetate.bonds, "C(C)(=O)=O"},
        {"two fragments", {6, 8, 1, 1, 8, 1, 1}, {{1, 2, 2}, {1, 3, 1}, {1, 4, 1}, {5, 6, 1}, {5, 7, 1}}, "C=O\n"},
    };
    for (const Case& c : cases) {
        Capture out;
        type(c.elements, c.bonds, 3u | kRunFlagTypingCode);
        EXPECT_NE(out.output().find(std::string(" SMILE(ov) code      : ") + c.code), std::string::npos)
            << c.name << "\n" << out.output();
    }
    Capture none;
    // Uses the same run flags as the loop except for the typing-code flag, so a missing report can
    // only be due to that flag.
    type(benzene.elements, benzene.bonds, 3u);   // without the typing-code flag
    EXPECT_EQ(none.output().find("SMILE(ov)"), std::string::npos);
}

TEST_F(MmffTypingTest, CyclopropenylCationWithTheExtensionTypes) {
    // SetUp has already read the file without extensions, so the tables are cleared before they
    // are read again with them.
    resetForceFieldStatics();
    ASSERT_EQ(suite::loadParameters(kRunFlagExtensions), 0);
    // C1=C2 double bond, C3 the cationic carbon; one hydrogen each.
    const Result r = type({6, 6, 6, 1, 1, 1}, {{1, 2, 2}, {2, 3, 1}, {3, 1, 1}, {1, 4, 1}, {2, 5, 1}, {3, 6, 1}},
                          kRunFlagExtensions);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.types[0], 172);
    EXPECT_EQ(r.types[1], 172);
    EXPECT_EQ(r.types[2], 170);
    // The single positive charge is shared equally by the three ring carbons, although only one
    // was drawn as cationic.
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(r.charges[a], 1.0 / 3.0, 1e-12) << a;
}

// The typing reads its rules through an index built when the tables are
// set or read: rows read from the file, and their removal by a reset, must
// reach the next typing.
TEST_F(MmffTypingTest, TypingFollowsTheRuleTablesAsTheyAreReadAndReset) {
    // One stage in a sequence: the steps run in order on the same global tables, and each one
    // inherits what the previous one left.
    struct Step {
        const char* name;
        bool reset;
        int load;          // -1 none, else the run flags of the read
        int cationType;    // type of the cationic carbon: the extension type, else the trigonal fall-back
    };
    // The second step resets without reading anything, so the carbon must fall back from 170 to 2.
    // The third reads the file without extensions and stays at 2; the fourth reads on top of that,
    // with no reset, and must bring 170 back.
    const Step steps[] = {
        {"extensions read", true, static_cast<int>(kRunFlagExtensions), 170},
        {"tables reset", true, -1, 2},
        {"plain file read", false, 0, 2},
        {"extensions read again", false, static_cast<int>(kRunFlagExtensions), 170},
    };
    for (const Step& s : steps) {
        // Reset comes before the read, so a step that asks for both ends with the freshly read
        // rows.
        if (s.reset) resetForceFieldStatics();
        if (s.load >= 0) {
            ASSERT_EQ(suite::loadParameters(static_cast<uint32_t>(s.load)), 0) << s.name;
        }
        const Result r = type({6, 6, 6, 1, 1, 1}, {{1, 2, 2}, {2, 3, 1}, {3, 1, 1}, {1, 4, 1}, {2, 5, 1}, {3, 6, 1}},
                              kRunFlagExtensions);
        EXPECT_EQ(r.status, 0) << s.name;
        EXPECT_EQ(r.types[2], s.cationType) << s.name;
    }
}

TEST_F(MmffTypingTest, HintsChooseTheType) {
    // Methylamine N1 (C2, hydrogens 3-7); the hint of the nitrogen is text 0
    // or type 34.
    const std::vector<int32_t> elements{7, 6, 1, 1, 1, 1, 1};
    const std::vector<suite::SuiteBond> bonds{{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {2, 5, 1}, {2, 6, 1}, {2, 7, 1}};
    struct Case {
        const char* text;
        // A hint code is negative: -1000 minus a type number, so -1034 asks for type 34, or -2001
        // minus a text index, so -2001 asks for text 0. Zero means no hint.
        int code;
        int type;
    };
    const Case cases[] = {
        {"NR+", -2001, 34},   // by name: the first row of that name, though it does not fit
        {"+N/2", -2001, 8},   // a signed text with "/" leaves the atom as typed
        {nullptr, -1034, 34}, // type hint
        {nullptr, -2001, 8},  // no such text hint: a warning, the rule type stays
    };
    for (const Case& c : cases) {
        // Only the nitrogen gets a code. The carbon keeps 0 and must still come out as type 1,
        // which shows that a hint affects its own atom alone.
        std::vector<int32_t> codes(elements.size(), 0);
        codes[0] = c.code;
        MerckPars pars{};
        // Stores only a pointer, so the vector has to stay alive until the typing has returned.
        pars.hintCodes = codes.data();
        // The list ends with a null entry. In the case without a text it is therefore empty, and
        // code -2001 points at a text that does not exist.
        const char* texts[] = {c.text, nullptr};
        const Result r = type(elements, bonds, 0, &pars, texts);
        EXPECT_EQ(r.types[0], c.type) << (c.text ? c.text : "(none)") << " " << c.code;
        EXPECT_EQ(r.types[1], 1);
        // The typing leaves its ring data in pars and the caller releases it: the rings through
        // free_Ring, which needs their count, and the three flat arrays with free. Each case
        // starts from a zeroed pars.
        free_Ring(pars.ringData.ringCount, pars.ringData.rings);
        std::free(pars.ringData.fragments);
        std::free(pars.ringData.fragmentAtoms);
        std::free(pars.ringData.atomRings);
    }
}

TEST_F(MmffTypingTest, TypeNamesAndReports) {
    EXPECT_STREQ(getMMFFtypeName(37), "CB");
    EXPECT_STREQ(getMMFFtypeName(5), "HC");
    EXPECT_STREQ(getMMFFtypeName(1), "CR");
    EXPECT_STREQ(getMMFFtypeName(39), "NPYL");
    // Numbers below or above the known types give a question mark, so the result can be printed
    // without a check.
    EXPECT_STREQ(getMMFFtypeName(-3), "?");
    EXPECT_STREQ(getMMFFtypeName(100000), "?");
    {
        Capture out;
        // No molecule has been typed in this test so far, and the report must then be completely
        // empty, without even a heading.
        dumpXtypes(0, aProps);
        EXPECT_EQ(out.output(), "");
    }
    {
        Capture out;
        dumpTypes();
        const std::string& text = out.output();
        // Searching backwards from position 0 can only match at the very start, so this tests that
        // the report begins with the heading.
        EXPECT_EQ(text.rfind("\n Rules used in typing merck atoms:\nGeneric:\n", 0), 0u);
        EXPECT_NE(text.find("  1) ****     0   0   0 "), std::string::npos);
        EXPECT_NE(text.find("\n st8    :\n"), std::string::npos);
        EXPECT_NE(text.find("\nAromatic:\n"), std::string::npos);
        EXPECT_NE(text.find("CB      37   0   (C*    )   <  6  6  0  0  0 >\n"), std::string::npos);
        EXPECT_NE(text.find("  37)     CB      "), std::string::npos);
    }
    Capture out;
    // The expected line shows name, type 1, element 6 and total 4, then the sigma list as its
    // count and codes, where -999 is the not-hydrogen code. The other neighbour classes follow as
    // zero counts with padded, empty lists, so the spacing is part of the check.
    printTM(&genTypeMap[2]);   // CHR3: sig 4: 1 NONH NONH NONH
    EXPECT_EQ(out.output(), "CHR3     1   6   4 4:    1 -999 -999 -999 0:           0:      0:      0:           \n");
}

}  // namespace
