/*
 * Exercises atom typing in three steps: building a signature per atom from a bond list, matching
 * one signature against one pattern, and walking a block of rule rows to pick the winner.
 * Molecules are element lists plus {atom, atom, kind} triples with 1-based atoms, while the
 * signature vector is indexed from 0, so atom n is s[n - 1]. Signatures store neighbours as atom
 * numbers, which is why the matching calls take the whole array along with the atom under test.
 * Reported text is read through a Capture created before the call that prints.
 */
#include "mechanics/forcefield/AtomTyping.h"

#include "mechanics/forcefield/ForceFieldStatics.h"
#include "mechanics/forcefield/tests/TypingFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using fixture::Capture;
using fixture::Molecule;
using fixture::rule;
using fixture::signaturesOf;

// Methane: C1, H2..H5.
const Molecule kMethane{{6, 1, 1, 1, 1}, {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}}};
// Fluoromethane with a chlorine beyond: F1-C2(H3)(H4)-Cl5 -> the carbon's
// first sigma neighbour is fluorine.
const Molecule kFluoro{{9, 6, 1, 1, 17}, {{1, 2, 1}, {2, 3, 1}, {2, 4, 1}, {2, 5, 1}}};
// C1 bonded to Fe2, F3, H4, H5: the first sigma neighbour is no MMFF atom.
const Molecule kIron{{6, 26, 9, 1, 1}, {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}}};

TEST(AtomSignature, CountsAndSlotsFromTheBondTable) {
    // Ligand point 1 bonded to metal 2 by a single bond and to atoms 3-5 by
    // zero-order bonds; a carbonyl C6=O7; an aromatic pair 8:9; lone pair 10 on O7.
    const Molecule m{{0, 26, 6, 6, 6, 6, 8, 6, 6, 0},
                     {{1, 2, 1}, {1, 3, 0}, {1, 4, 0}, {1, 5, 0}, {6, 7, 2}, {8, 9, 5}, {7, 10, -100},
                      {3, 4, 0}}};
    const std::vector<AtomSignature> s = signaturesOf(m);
    // Atom 1 has four table entries, but only the single bond to atom 2 enters total. The
    // zero-order partners 3, 4 and 5 are counted as ligands and stored in the quad slots, so
    // quad[0] is 3 and quad[2] is 5.
    EXPECT_EQ(s[0].sigmaCount, 1);
    EXPECT_EQ(s[0].ligandCount, 3);
    EXPECT_EQ(s[0].total, 1);
    EXPECT_EQ(s[0].quad[0], 3);
    EXPECT_EQ(s[0].quad[2], 5);
    // Atom 3 has two zero-order bonds, to point 1 and to carbon 4. Only the one whose other end
    // has element 0 counts, which gives 1 and not 2.
    EXPECT_EQ(s[2].ligandCount, 1);      // the carbon side of a ligand bond
    EXPECT_EQ(s[2].total, 0);            // zero-order bond between two carbons is ignored
    EXPECT_EQ(s[5].doubleCount, 1);
    EXPECT_EQ(s[5].doubles[0], 7);
    EXPECT_EQ(s[7].aromaticCount, 1);
    EXPECT_EQ(s[6].lonePairCount, 1);
    EXPECT_EQ(s[6].total, 1);            // lone pairs are not bonds
    // A lone pair is recorded at both ends: atom 7 counts it, and atom 10 keeps 7 as its partner.
    EXPECT_EQ(s[9].lonePairCount, 1);
    EXPECT_EQ(s[9].lonePair[0], 7);
}

TEST(AtomSignature, DumpPrintsTheBondingTable) {
    Capture capture;
    // The second argument switches the dump on. Each pair prints the bond kind first and then the
    // partner, left-aligned in five columns, so the double bond reads (2, 2) from atom 1 and (2,
    // 1) from atom 2.
    signaturesOf({{6, 8}, {{1, 2, 2}}}, 1);
    EXPECT_EQ(capture.output(), "Dumping Bonding Table\n Atom 1     : (2, 2    )\n Atom 2     : (2, 1    )\n");
}

// A tenth sigma, fifth double, tenth quadruple or fifth aromatic neighbour
// has no slot: the signature keeps the real count, stores what fits and
// reports it, and nothing beyond the slots is written.
TEST(AtomSignature, OverfullClassesAreClampedAndReported) {
    struct Case {
        const char* name;
        // The partners run one past the slots of the class. Sigma, double, quadruple and aromatic
        // still count all of them, whereas triple stops at 2 of 3 and lone pairs at 14 of 15.
        int kind, partners, expectedCount;
        const char* message;
    };
    const Case cases[] = {
        {"sigma", 1, 10, 10, "has too many sigma bonds"},
        {"double", 2, 5, 5, "has too many double bonds"},
        {"triple", 3, 3, 2, "has too many triple bonds"},
        {"quadruple", 4, 10, 10, "has too many quadruple bonds"},
        {"aromatic", 5, 5, 5, "has too many aromatic/delocalized bonds"},
        {"lone pair", -100, 15, 14, "has too many lone pairs"},
    };
    for (const Case& c : cases) {
        Molecule m{{26}, {}};
        for (int p = 0; p < c.partners; ++p) {
            m.elements.push_back(6);
            m.bonds.push_back({1, p + 2, c.kind});
        }
        Capture capture;
        const std::vector<AtomSignature> s = signaturesOf(m);
        const AtomSignature& fe = s[0];
        EXPECT_NE(capture.output().find(c.message), std::string::npos) << c.name << ": " << capture.output();
        const int counts[] = {fe.sigmaCount, fe.doubleCount, fe.tripleCount, fe.quadCount, fe.aromaticCount,
                              fe.lonePairCount};
        // Same order as counts. Every class other than the one under test must stay 0, so a write
        // that spills into another counter is noticed.
        const int kinds[] = {1, 2, 3, 4, 5, -100};
        for (int k = 0; k < 6; ++k) EXPECT_EQ(counts[k], kinds[k] == c.kind ? c.expectedCount : 0) << c.name;
        // Every stored slot holds a partner; the fields after the class are intact.
        EXPECT_EQ(fe.ligandCount, 0) << c.name;
        EXPECT_EQ(fe.assigned, nullptr) << c.name;
        EXPECT_EQ(fe.geometry, 0) << c.name;
        // The partners are atoms 2 to 11, so the ninth slot, index 8, must hold atom 10. Atom 11
        // finds no room and must not overwrite it.
        if (c.kind == 1) {
            EXPECT_EQ(fe.sigma[8], 10) << c.name;
        }
        if (c.kind == 4) {
            EXPECT_EQ(fe.quad[8], 10) << c.name;
        }
    }
}

TEST(AtomSignature, TenthLigandIsCountedNotStored) {
    // Element 0 makes atom 1 a ligand point, whose partners use the same nine quad slots as
    // quadruple bonds do.
    Molecule m{{0}, {}};
    for (int p = 0; p < 10; ++p) {
        m.elements.push_back(6);
        m.bonds.push_back({1, p + 2, 0});
    }
    Capture capture;
    const std::vector<AtomSignature> s = signaturesOf(m);
    EXPECT_EQ(s[0].ligandCount, 10);
    EXPECT_EQ(s[0].quad[8], 10);
    EXPECT_NE(capture.output().find("has too many ligand points"), std::string::npos);
}

TEST(MatchApat, PatternCases) {
    const std::vector<AtomSignature> methane = signaturesOf(kMethane);
    const std::vector<AtomSignature> fluoro = signaturesOf(kFluoro);
    const std::vector<AtomSignature> iron = signaturesOf(kIron);
    struct Case {
        const char* name;
        const std::vector<AtomSignature>* sigs;
        int atom;
        TypeTemplate row;
        int fits;
    };
    // Makes a carbon rule with exactly four sigma bonds, where the codes claim neighbours one
    // after another. A list shorter than four leaves the remaining neighbours unconstrained, as
    // {1, 0} does on methane.
    auto sigmaRule = [](std::initializer_list<int> codes, int total = 4) {
        TypeTemplate t = rule("T", 1, 6, total);
        t.pattern.sigmaCount = 4;
        int n = 0;
        for (int c : codes) t.pattern.sigma[n++] = c;
        return t;
    };
    // A negative total is a minimum: -1 accepts the carbon's four bonds and the hydrogen's single
    // one, while -5 rejects four.
    TypeTemplate atLeastOne = rule("HC", 5, 6, -1);
    TypeTemplate hydrogenAny = rule("H", 5, 1, -1);
    TypeTemplate atLeastFive = rule("C5", 5, 6, -5);
    TypeTemplate mmffa = sigmaRule({kCodeMmffAtom, 17});
    // On kIron this code looks at Fe2 alone and fails, although F3 would fit. With 26 listed
    // before it, iron is already claimed and the code gets F3, so the order of codes changes the
    // result.
    TypeTemplate mmffaOnly = sigmaRule({kCodeMmffAtom});
    TypeTemplate mmffaAfterIron = sigmaRule({26, kCodeMmffAtom});
    TypeTemplate metalFirst = sigmaRule({kCodeMetal});
    TypeTemplate atLeastTwoSigma = rule("T", 1, 6, -2);
    // A negative sigmaCount is a minimum too, so methane's four sigma bonds satisfy -2.
    atLeastTwoSigma.pattern.sigmaCount = -2;
    atLeastTwoSigma.pattern.sigma[0] = 1;
    TypeTemplate geometryFour = sigmaRule({0});
    geometryFour.pattern.geometry = 4;
    const Case cases[] = {
        {"four hydrogens", &methane, 0, sigmaRule({1, 1, 1, 1}), 1},
        {"three H and a non-H", &methane, 0, sigmaRule({1, 1, 1, kCodeNotHydrogen}), 0},
        {"list ends at code 0", &methane, 0, sigmaRule({1, 0}), 1},
        {"wrong exact total", &methane, 0, sigmaRule({1, 1, 1, 1}, 3), 0},
        {"at least one bond", &methane, 0, atLeastOne, 1},
        {"at least one bond, hydrogen", &methane, 1, hydrogenAny, 1},
        {"at least five bonds", &methane, 0, atLeastFive, 0},
        {"element differs", &methane, 1, atLeastOne, 0},
        {"MMFFA on the first neighbour", &fluoro, 1, mmffa, 1},
        {"MMFFA tries only the first unclaimed", &iron, 0, mmffaOnly, 0},
        {"MMFFA after iron is claimed", &iron, 0, mmffaAfterIron, 1},
        {"metal code", &methane, 0, metalFirst, 0},
        {"at least two sigma", &methane, 0, atLeastTwoSigma, 1},
        {"geometry required", &methane, 0, geometryFour, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matchApat(c.sigs->data(), &(*c.sigs)[c.atom], &c.row.pattern), c.fits) << c.name;
    }
}

TEST(MatchApat, AlreadyTypedElementField) {
    std::vector<AtomSignature> water = signaturesOf({{8, 1, 1}, {{1, 2, 1}, {1, 3, 1}}});
    TypeTemplate oh2 = rule("OH2", 70, 8, 2);
    TypeTemplate other = rule("OR", 6, 8, 2);
    // A negative element asks for an atom already typed with that number instead of for an
    // element. The oxygen therefore fails while untyped, fails again with type 6, and fits once
    // its assigned row has type 70.
    TypeTemplate typed70 = rule("HOH", 31, -70, 0);
    EXPECT_EQ(matchApat(water.data(), &water[0], &typed70.pattern), 0);
    water[0].assigned = &other;
    EXPECT_EQ(matchApat(water.data(), &water[0], &typed70.pattern), 0);
    water[0].assigned = &oh2;
    EXPECT_EQ(matchApat(water.data(), &water[0], &typed70.pattern), 1);
    // As a neighbour code: a hydrogen whose oxygen is typed 70.
    TypeTemplate onTyped = rule("HOH", 31, 1, 1);
    onTyped.pattern.sigmaCount = 1;
    // This depends on water[0].assigned still pointing at oh2 from the step above; the hydrogen
    // itself has no type yet.
    onTyped.pattern.sigma[0] = -70;
    EXPECT_EQ(matchApat(water.data(), &water[1], &onTyped.pattern), 1);
}

TEST(MatchApat, LonePairsAndLigandPoints) {
    // O1 with lone pairs 2..11 (ten) and a lone-pair atom 12 on C13.
    Molecule m{{8}, {}};
    for (int p = 0; p < 10; ++p) {
        m.elements.push_back(0);
        m.bonds.push_back({1, p + 2, -100});
    }
    m.elements.push_back(0);
    m.elements.push_back(6);
    m.bonds.push_back({12, 13, -100});
    const std::vector<AtomSignature> s = signaturesOf(m);
    TypeTemplate lpq = rule("LPq", -1, 0, 0);
    // The negative count is tested on the partner atom. Atoms 2 and 12 each have one lone-pair
    // entry of their own, yet only atom 2 fits, because its partner holds ten.
    lpq.pattern.lonePairCount = -10;
    TypeTemplate lp1 = rule("LP_", -1, 0, 0);
    lp1.pattern.lonePairCount = 1;
    EXPECT_EQ(matchApat(s.data(), &s[1], &lpq.pattern), 1);    // its oxygen has ten lone pairs
    EXPECT_EQ(matchApat(s.data(), &s[11], &lpq.pattern), 0);   // its carbon has one
    EXPECT_EQ(matchApat(s.data(), &s[11], &lp1.pattern), 1);
}

// A fitting row replaces the current best when its priority is equal or higher. A fitting row of
// type 0 clears the best whatever was found before, and a later row can then win again.
TEST(GetTypeMatch, PrioritiesAndCancelRows) {
    const std::vector<AtomSignature> s = signaturesOf(kMethane);
    // These rows fit any carbon with at least one bond, so only row order, type and priority
    // decide the winner.
    auto fits = [](const char* name, int type, int priority) { return rule(name, type, 6, -1, priority); };
    // Element -500 marks the end of a block; rows behind it are not considered.
    TypeTemplate end = rule("END", 0, -500, 0);
    struct Case {
        const char* name;
        std::vector<TypeTemplate> rows;
        const char* winner;   // null: no match
    };
    const Case cases[] = {
        {"later of equal priority", {fits("A", 1, 0), fits("B", 2, 0), end}, "B"},
        {"lower priority never replaces", {fits("A", 1, 0), fits("B", 2, -1), end}, "A"},
        {"higher priority stays", {fits("A", 1, 3), fits("B", 2, 0), end}, "A"},
        {"cancel row clears", {fits("A", 1, 0), fits("X", 0, 0), end}, nullptr},
        {"set again after cancel", {fits("A", 1, 0), fits("X", 0, 0), fits("C", 3, 0), end}, "C"},
        {"ligand type on a carbon cancels", {fits("A", 1, 0), fits("L", -1, 0), end}, nullptr},
        {"block end stops the walk", {fits("A", 1, 0), end, fits("B", 2, 0)}, "A"},
        {"element mismatch is skipped", {fits("A", 1, 0), rule("N", 8, 7, -1), end}, "A"},
    };
    for (const Case& c : cases) {
        const TypeTemplate* best = getTypeMatch(s.data(), c.rows.data(), 0, 0, static_cast<int>(c.rows.size()));
        if (c.winner == nullptr) {
            EXPECT_EQ(best, nullptr) << c.name;
        } else {
            // A fatal check, since the next line dereferences best. A null here also skips the
            // remaining cases.
            ASSERT_NE(best, nullptr) << c.name;
            EXPECT_STREQ(best->name, c.winner) << c.name;
        }
    }
    std::vector<TypeTemplate> rows = {fits("A", 1, 0), end};
    // 400 lies outside both the two rows and the five atoms, and the answer has to be null.
    EXPECT_EQ(getTypeMatch(s.data(), rows.data(), 400, 0), nullptr);
}

TEST(GetTypeMatch, LigandTypeOnALigandPoint) {
    const std::vector<AtomSignature> s = signaturesOf({{0, 6, 6}, {{1, 2, 0}, {1, 3, 0}}});
    std::vector<TypeTemplate> rows = {rule("Lig_", -1, 0, 0), rule("END", 0, -500, 0)};
    // Type -1 is a valid result here because atom 1 has element 0; the same type on a carbon
    // cancels the match in the table above.
    const TypeTemplate* best = getTypeMatch(s.data(), rows.data(), 0, 0, 2);
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(best->type, -1);
}

}  // namespace
