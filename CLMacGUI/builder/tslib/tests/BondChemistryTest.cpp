// Bond lengths, bond orders from distances, the review of candidate bonds,
// reaction keys and the arrow operations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "CLMacGUI/builder/tslib/CMol.h"
#include "CLMacGUI/builder/tslib/tests/TsFixtures.h"

namespace {

// Checks the bond functions on small molecules built by hand, many of them a single pair at a
// chosen distance along x. A test builds a molecule, runs a guess, the review or an arrow function
// on it, reads back orders, counts and constraints, and frees it. Bonds are checked by index, so
// the order of the bond list given to makeCMol matters. The arrow tests lean on the length
// guesses, because the distance an arrow asks for is the mean of two guessed lengths.
CMol* pair(int z1, int z2, double distance, int order) {
    return makeCMol({{z1, 0, 0, 0}, {z2, distance, 0, 0}}, {{0, 1, order}});
}

TEST(BondLengths, GuessesFromPairAndRowTables) {
    // Expected values are the single length times a factor for the order: 0.87 for 2, 0.78 for 3,
    // 0.73 for 4 and 0.93 for 5. A C-C double bond is thus 1.531 * 0.87 = 1.332.
    struct Case {
        int z1, z2, order;
        double expected;
    } cases[] = {
        {6, 6, 2, 1.531 * 0.87}, {6, 6, 1, 1.531},     {6, 2, 1, 1.0},          // C-He: rows 1 and 0
        {0, 6, 1, 1.096},        {53, 53, 1, 2.666},   {26, 34, 1, 2.393},      // dummy counts as H
        {6, 7, 3, 1.471 * 0.78}, {6, 6, 4, 1.531 * 0.73}, {6, 6, 5, 1.531 * 0.93},
        {92, 6, 1, 2.1},         {110, 1, 1, 1.8},     {118, 118, 1, 2.9},      // beyond the pair table
    };
    for (const Case& c : cases) {
        CMol* mol = pair(c.z1, c.z2, 1.0, c.order);
        EXPECT_NEAR(T_bondLengthGuess(mol, mol->bonds[0]), c.expected, 1e-12) << c.z1 << "-" << c.z2;
        C_freeMolecule(mol);
    }
}

TEST(BondLengths, TablesSpotValues) {
    EXPECT_EQ(T_covalentRadius(6), 0.77);
    EXPECT_EQ(T_electronegativity(9), 3.98);
    EXPECT_EQ(T_covalentRadius(103), 1.398);
    // The radius table ends at element 103; beyond it the answer is 0, not an error, so a caller
    // has to expect a zero radius.
    EXPECT_EQ(T_covalentRadius(104), 0);
    EXPECT_EQ(T_covalentRadius(200), 0);
}

TEST(BondLengths, OrderGuessesFromDistance) {
    struct Case {
        int z1, z2;
        double d;
        int expected;
    } cases[] = {
        {6, 6, 1.54, 1}, {6, 6, 1.34, 2}, {6, 6, 1.20, 2},  // C-C is never triple
        {7, 7, 1.10, 3}, {3, 9, 1.60, 0},                   // Li: f = 0.9
        {6, 1, 1.09, 1}, {16, 16, 1.80, 1}, {6, 17, 1.50, 1},  // halogen caps at 1
        {6, 8, 1.21, 2}, {6, 8, 1.43, 1}, {6, 6, 2.5, 0},
        {0, 6, 1.0, 0},  {6, 6, 0.0, 1},  {112, 6, 2.0, 0},
    };
    for (const Case& c : cases) {
        // Each pair is made with order 1, so a result of 0, 2 or 3 can come only from the elements
        // and the distance.
        CMol* mol = pair(c.z1, c.z2, c.d, 1);
        EXPECT_EQ(T_bondOrderGuess(mol, mol->bonds[0]), c.expected) << c.z1 << "-" << c.z2 << " at " << c.d;
        C_freeMolecule(mol);
    }
}

TEST(BondReview, PlanarBenzeneKeepsItsDelocalisedRing) {
    CMol* mol = makeBenzene(-5, -1);
    T_recheckBonds(mol);
    ASSERT_EQ(mol->bondCount, 12);
    // The ring bonds went in as -5 and the C-H bonds as -1; the review of a flat ring turns them
    // into the same orders with a positive sign.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(mol->bonds[i]->order, 5) << i;
    for (int i = 6; i < 12; ++i) EXPECT_EQ(mol->bonds[i]->order, 1) << i;
    C_freeMolecule(mol);
}

TEST(BondReview, BentRingTurnsSingleOrDouble) {
    // A ring atom pushed out of the plane breaks the angle sum: its two
    // bonds become single or double by distance.
    CMol* mol = makeBenzene(-5, -1);
    // Atom 0 and its hydrogen, atom 6, are both lifted. Bonds 0 and 5 are the ring bonds that meet
    // at atom 0.
    mol->atoms[0].z = 1.2;
    mol->atoms[6].z = 2.0;
    T_recheckBonds(mol);
    EXPECT_NE(mol->bonds[0]->order, 5);
    EXPECT_NE(mol->bonds[5]->order, 5);
    // No bond may keep a negative order or fall to 0, including those away from the bent atom.
    for (int i = 0; i < 12; ++i) EXPECT_GT(mol->bonds[i]->order, 0) << i;
    C_freeMolecule(mol);
}

TEST(BondReview, HydrogenBondContacts) {
    // N-H ... O keeps the contact as order 0; C-H ... O loses it.
    for (int donor : {7, 6}) {
        // The three heavy atoms and the hydrogen lie on one line, with H...O at 2.9 - 1.0 = 1.9.
        // Only the donor element differs between the two runs.
        CMol* mol = makeCMol({{donor, 0, 0, 0}, {1, 1.0, 0, 0}, {8, 2.9, 0, 0}, {6, 4.1, 0, 0}},
                             {{0, 1, -1}, {1, 2, -2}, {2, 3, -1}});
        T_recheckBonds(mol);
        if (donor == 7) {
            ASSERT_EQ(mol->bondCount, 3);
            EXPECT_EQ(mol->bonds[1]->order, 0);
        } else {
            // The contact is taken out of the list, not just set to 0, so the count drops from 3
            // to 2 and the lookup gives kCMolError.
            ASSERT_EQ(mol->bondCount, 2);
            EXPECT_EQ(getBondNumber(mol, 1, 2), kCMolError);
        }
        C_freeMolecule(mol);
    }
}

TEST(BondReview, MetalContactsAndOxygenBridges) {
    // A metal contact to an atom that has other bonds at both ends goes.
    CMol* mol = makeCMol({{26, 0, 0, 0}, {6, 2.0, 0, 0}, {1, 3.0, 0, 0}, {17, -2.2, 0, 0}},
                         {{0, 1, -3}, {1, 2, -1}, {0, 3, -1}});
    T_recheckBonds(mol);
    EXPECT_EQ(getBondNumber(mol, 0, 1), kCMolError);
    C_freeMolecule(mol);
    // Ti-O-C three-membered: the Ti-C bond goes, both bonds to O stay.
    mol = makeCMol({{22, 0, 0, 0}, {8, 1.9, 0, 0}, {6, 1.0, 1.6, 0}}, {{0, 1, 1}, {1, 2, 1}, {0, 2, 1}});
    T_recheckBonds(mol);
    EXPECT_EQ(mol->bondCount, 2);
    EXPECT_EQ(getBondNumber(mol, 0, 2), kCMolError);
    C_freeMolecule(mol);
}

TEST(BondReview, CleanUpOfImpossibleDoubleBonds) {
    // An allene-like carbon with two double bonds keeps the longer.
    CMol* mol = makeCMol({{6, 0, 0, 0}, {6, 1.30, 0, 0}, {6, -1.34, 0, 0}}, {{0, 1, 2}, {0, 2, 2}});
    T_recheckBonds(mol);
    EXPECT_EQ(mol->bonds[0]->order, 1);
    EXPECT_EQ(mol->bonds[1]->order, 2);
    C_freeMolecule(mol);
    // An oxygen with a double bond and another bond: both single.
    mol = makeCMol({{8, 0, 0, 0}, {6, 1.2, 0, 0}, {1, -0.9, 0.3, 0}}, {{0, 1, 2}, {0, 2, 1}});
    T_recheckBonds(mol);
    EXPECT_EQ(mol->bonds[0]->order, 1);
    C_freeMolecule(mol);
}

// ------------------------------------------------------------ reactions

// Formaldehyde: C 0, O 1, H 2, H 3.
CMol* formaldehyde() {
    return makeCMol({{6, 0, 0, 0}, {8, 1.21, 0, 0}, {1, -0.6, 0.94, 0}, {1, -0.6, -0.94, 0}},
                    {{0, 1, 2}, {0, 2, 1}, {0, 3, 1}});
}

// Copies the zero-terminated key with its final 0 and frees the original, which the caller of
// getTransitionCode owns. An empty vector means that there was no key at all.
std::vector<int> keyOf(const CMol* mol) {
    std::vector<int> out;
    int* key = getTransitionCode(mol);
    if (!key) return out;
    for (int i = 0; key[i]; ++i) out.push_back(key[i]);
    out.push_back(0);
    std::free(key);
    return out;
}

TEST(ReactionKeys, HalvesAreOrderedAndReversible) {
    CMol* mol = formaldehyde();
    EXPECT_TRUE(keyOf(mol).empty());
    C_setTransition(mol, 0, 0, 1, 1, 2);  // C=O to the O..H gap
    // Each end of the arrow gives its two elements in rising order, O..H as 1 8 and C=O as 6 8,
    // and the smaller pair comes first. Reversing the arrow therefore leaves the key unchanged.
    EXPECT_EQ(keyOf(mol), (std::vector<int>{1, 8, 6, 8, 0}));
    C_setTransition(mol, 0, 1, 2, 0, 1);  // reversed
    EXPECT_EQ(keyOf(mol), (std::vector<int>{1, 8, 6, 8, 0}));
    C_setTransition(mol, 0, 1, -1, 1, 2);  // a lone-pair source leaves only the destination
    EXPECT_EQ(keyOf(mol), (std::vector<int>{1, 8, 0}));
    C_freeMolecule(mol);
}

TEST(ReactionKeys, MarkingTheReactingAtoms) {
    CMol* mol = formaldehyde();
    C_setTransition(mol, 0, 1, -1, 1, 2);
    int codes[4];
    mapTransition(mol, codes, -7, -1);
    // The arrow names atoms 1 and 2, which get the first code, -7; the other two get -1. The
    // absent source atom, index -1, marks nothing.
    EXPECT_EQ(std::vector<int>(codes, codes + 4), (std::vector<int>{-1, -7, -7, -1}));
    C_freeMolecule(mol);
}

TEST(ReactionArrows, BondOrdersAndDistanceConstraints) {
    CMol* mol = formaldehyde();
    C_setConstraint(mol, 0, 0, 2, -1, -1, 1.1, 0);
    C_setTransition(mol, 0, 0, 1, 1, 2);
    ASSERT_EQ(applyTransition(mol), 1);
    ASSERT_EQ(mol->bondCount, 4);
    // The source bond goes from double to 5. The O..H gap had no bond, so one of order 0 is
    // appended as index 3.
    EXPECT_EQ(mol->bonds[0]->order, 5);
    EXPECT_EQ(mol->bonds[3]->order, 0);
    EXPECT_EQ(mol->bonds[3]->atom1, 1);
    EXPECT_EQ(mol->bonds[3]->atom2, 2);
    ASSERT_EQ(mol->constraintCount, 2);  // the earlier constraint is gone
    // The target is halfway between the double and the single C-O length: (1.227 + 1.410) / 2 =
    // 1.318.
    EXPECT_NEAR(mol->constraints[0].value, (1.410 * 0.87 + 1.410) / 2, 1e-12);
    EXPECT_NEAR(mol->constraints[1].value, (0.958 + 0.958) / 2, 1e-12);
    EXPECT_EQ(mol->constraints[1].atom3, -1);
    EXPECT_NE(mol->bondlink, nullptr);
    // The atoms are given as 2, 1 although the bond was made as 1, 2: the order of a pair does not
    // matter in the lookup.
    EXPECT_EQ(getConstraint(mol, 2, 1, -1, -1), &mol->constraints[1]);
    EXPECT_EQ(getConstraint(mol, 0, 2, -1, -1), nullptr);
    C_freeMolecule(mol);
}

TEST(ReactionArrows, OrderTables) {
    // final_ is the order the bond ends with; lengthOrder is the one averaged with the old order
    // for the distance. They can differ: a falling C=C ends as 5, but its target is the mean of
    // double and single, (1.332 + 1.531) / 2 = 1.431.
    struct Case {
        int old;
        bool rising;
        int final_, lengthOrder;
    } cases[] = {{1, false, 0, 0}, {2, false, 5, 1}, {3, false, 2, 2}, {4, false, 3, 3}, {5, false, 1, 0},
                 {1, true, 5, 2},  {2, true, 2, 3},  {3, true, 3, 4},  {4, true, 4, 5},  {5, true, 2, 2}};
    for (const Case& c : cases) {
        CMol* mol = pair(6, 6, 1.5, c.old);
        // With the bond as destination its order rises; with the bond as source it falls. The
        // other end is a lone atom, marked by -1.
        if (c.rising) C_setTransition(mol, 0, 0, -1, 0, 1);
        else C_setTransition(mol, 0, 0, 1, 0, -1);
        applyTransition(mol);
        EXPECT_EQ(mol->bonds[0]->order, c.final_) << c.old << (c.rising ? " rising" : " falling");
        // A copy of the bond lets the order be varied for the guess without changing the molecule.
        CMolBond probe = *mol->bonds[0];
        probe.order = c.old;
        const double a = T_bondLengthGuess(mol, &probe);
        probe.order = c.lengthOrder;
        const double b = T_bondLengthGuess(mol, &probe);
        ASSERT_EQ(mol->constraintCount, 1);
        EXPECT_NEAR(mol->constraints[0].value, (a + b) / 2, 1e-12);
        C_freeMolecule(mol);
    }
}

TEST(ReactionArrows, ArrowsFromLabels) {
    CMol* mol = formaldehyde();
    // Four labels make one arrow, blanks and tabs both separate them, and label 3 stands for atom
    // index 2.
    EXPECT_EQ(genTransition(mol, "1 2\t2 3"), 1);
    ASSERT_EQ(mol->transitionCount, 1);
    EXPECT_EQ(mol->transitions[0].atom4, 2);
    // Three labels are not a whole arrow: the call returns 0, and the arrow set by the call before
    // is gone as well.
    EXPECT_EQ(genTransition(mol, "1 2 2"), 0);
    EXPECT_EQ(mol->transitionCount, 0);
    // A label that no atom has becomes -1, and the call still succeeds.
    EXPECT_EQ(genTransition(mol, "1 2 9 3"), 1);
    EXPECT_EQ(mol->transitions[0].atom3, -1);
    C_freeMolecule(mol);
}

}  // namespace
