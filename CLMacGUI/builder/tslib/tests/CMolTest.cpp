// The library molecule: entry points, kernel, bond lengths and review,
// reaction keys and arrows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "CLMacGUI/builder/tslib/CMol.h"
#include "CLMacGUI/builder/tslib/tests/TsFixtures.h"
#include "kx/KXOutput.h"

namespace {

// Checks how a molecule's storage behaves when it grows, loses bonds, is reset and is filled
// again, and how warnings and scratch memory work. Molecules are filled by index; createBondlink
// then builds the lists of bonds per atom, which addBond and removeBond keep in step. Comparing
// pointers before and after a call shows which memory is kept. The output callback and the scratch
// blocks are shared by the whole process, so the tests that use them clear them at the end.
std::string gCaptured;
// The callback gets only the text, so the text has to be gathered in a global; a test clears it
// first.
void capture(const char* text) { gCaptured += text; }

TEST(CMol, GettersStopAtTheCount) {
    CMol* mol = C_createMolecule(3, 0, 0, 0);
    ASSERT_NE(mol, nullptr);
    // Index 3 is one past the last of three atoms. The odd starting values show that a failed
    // getter leaves its outputs untouched.
    int element = 77, frozen = 77;
    const char* label = "x";
    double x = 9, y = 9, z = 9;
    EXPECT_EQ(C_getAtom(mol, 3, &element, &frozen, &label, &x, &y, &z), 0);
    EXPECT_EQ(element, 77);
    EXPECT_EQ(x, 9);
    // Writing atom 5 raises the count from 3 to 6. Atoms 3 and 4 come into use without being set
    // and must read as blank.
    EXPECT_EQ(C_setAtom(mol, 5, 6, 1, "C6", 1, 2, 3), 1);
    EXPECT_EQ(mol->atomCount, 6);
    for (int i : {3, 4}) {
        EXPECT_EQ(C_getAtom(mol, i, &element, &frozen, &label, &x, &y, &z), 1);
        EXPECT_EQ(element, 0);
        EXPECT_EQ(label, nullptr);
        EXPECT_EQ(x, 0);
    }
    EXPECT_EQ(C_getAtom(mol, 5, &element, &frozen, &label, &x, &y, &z), 1);
    EXPECT_STREQ(label, "C6");
    EXPECT_EQ(frozen, 1);
    EXPECT_EQ(z, 3);
    int a, b, c, d, order;
    double v, v2;
    EXPECT_EQ(C_getBond(mol, 0, &a, &b, &order), 0);
    EXPECT_EQ(C_getConstraint(mol, 0, &a, &b, &c, &d, &v, &v2), 0);
    EXPECT_EQ(C_getTransition(mol, 0, &a, &b, &c, &d), 0);
    // Setting arrow 1 first makes arrow 0 exist too; its atoms read -1, not 0, because 0 is a real
    // atom index.
    EXPECT_EQ(C_setTransition(mol, 1, 0, 1, 2, -1), 1);
    EXPECT_EQ(mol->transitionCount, 2);
    EXPECT_EQ(C_getTransition(mol, 0, &a, &b, &c, &d), 1);
    EXPECT_EQ(a, -1);
    C_freeMolecule(mol);
}

TEST(CMol, BondListsFollowBondIndexes) {
    CMol* mol = C_createMolecule(8, 3, 0, 0);
    C_setBond(mol, 0, 0, 1, 1);
    C_setBond(mol, 1, 2, 3, 1);
    // Bond 2 is never set: both ends 0, so it is in no list.
    ASSERT_EQ(createBondlink(mol), 1);
    EXPECT_EQ(mol->bondlink[0].count, 1);
    // The new bond gets index 3 and goes to the end of the lists of both its atoms.
    ASSERT_EQ(addBond(mol, 2, 7, 1), 1);
    EXPECT_EQ(mol->bondlink[2].bonds[mol->bondlink[2].count - 1], mol->bonds[3]);
    EXPECT_EQ(mol->bondlink[7].bonds[0], mol->bonds[3]);
    // Removing bond 0 moves the later pointers down one place, while the records stay where they
    // are. Pointers to records therefore outlive a removal, but indexes do not: the bond added as
    // 3 becomes 2.
    CMolBond* second = mol->bonds[1];
    CMolBond* third = mol->bonds[2];
    ASSERT_EQ(removeBond(mol, 0), 1);
    EXPECT_EQ(mol->bondCount, 3);
    EXPECT_EQ(mol->bonds[0], second);
    EXPECT_EQ(mol->bonds[1], third);
    EXPECT_EQ(mol->bondlink[0].count, 0);
    EXPECT_EQ(getBondNumber(mol, 3, 2), 0);
    EXPECT_EQ(getBondNumber(mol, 0, 1), kCMolError);
    EXPECT_EQ(getBond(mol, 7, 2), mol->bonds[2]);
    C_freeMolecule(mol);
}

// A reset molecule keeps its atom slots and bond records; refilled, it
// reads as a new one, and bonds removed or added later keep the spare
// records apart from the used ones (ASan sees a record lost or freed twice).
TEST(CMol, ResetMoleculeRefillsLikeANewOne) {
    CMol* mol = C_createMolecule(6, 5, 1, 1);
    for (int i = 0; i < 6; ++i) C_setAtom(mol, i, 6, 0, "C", i, 0, 0);
    for (int i = 0; i < 5; ++i) C_setBond(mol, i, i, i + 1, 2);
    ASSERT_EQ(createBondlink(mol), 1);
    CMolBond* firstRecord = mol->bonds[0];
    const CMolBondList* lists = mol->bondlink;
    C_resetMolecule(mol);
    EXPECT_EQ(mol->atomCount, 0);
    EXPECT_EQ(mol->bondCount, 0);
    EXPECT_EQ(mol->constraintCount, 0);
    EXPECT_EQ(mol->transitionCount, 0);
    EXPECT_EQ(mol->bondlink, nullptr);
    EXPECT_EQ(mol->atomCapacity, 6);
    EXPECT_EQ(mol->bondCapacity, 5);

    // Only atom 2 and bond 1 are set, so the lower indexes come back into use and would show the
    // old carbon and double bond if they were not blanked.
    ASSERT_EQ(C_setAtom(mol, 2, 8, 0, nullptr, 1, 2, 3), 1);
    ASSERT_EQ(C_setBond(mol, 1, 0, 2, 1), 1);
    EXPECT_EQ(mol->bonds[0], firstRecord) << "the records are kept";
    int element, frozen, a, b, order;
    const char* label = "x";
    double x, y, z;
    ASSERT_EQ(C_getAtom(mol, 0, &element, &frozen, &label, &x, &y, &z), 1);
    EXPECT_EQ(element, 0);
    EXPECT_EQ(label, nullptr);
    EXPECT_EQ(x, 0);
    ASSERT_EQ(C_getBond(mol, 0, &a, &b, &order), 1);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(order, 0) << "a bond never set is blank, not the old double bond";
    ASSERT_EQ(createBondlink(mol), 1);
    EXPECT_EQ(mol->bondlink, lists) << "the lists are made again in the old memory";
    EXPECT_EQ(mol->bondlink[0].count, 1);
    EXPECT_EQ(mol->bondlink[1].count, 0) << "no bond of the first filling is left";

    ASSERT_EQ(removeBond(mol, 0), 1);
    EXPECT_EQ(mol->bondCount, 1);
    EXPECT_EQ(getBond(mol, 0, 2), mol->bonds[0]);
    // One bond is left, so six more make seven, past the capacity of 5: the array has to grow
    // while it may still hold spare records.
    for (int i = 0; i < 6; ++i) ASSERT_EQ(addBond(mol, 0, 1, 1), 1);
    EXPECT_EQ(mol->bondCount, 7);
    EXPECT_EQ(mol->bondlink[1].count, 6);
    // The bond lists exist already and must grow with the atoms, so that atom 9 has an empty list
    // of its own.
    ASSERT_EQ(C_setAtom(mol, 9, 6, 0, "C9", 0, 0, 0), 1);
    EXPECT_EQ(mol->atomCount, 10);
    EXPECT_EQ(mol->bondlink[9].count, 0);
    C_freeMolecule(mol);
}

TEST(CMol, AdjacentAtomOfHighestElementFirstFound) {
    // Centre 0 with neighbours via bonds: 1 (C), 2 (O), 3 (C), 4 (O).
    CMol* mol = C_createMolecule(5, 4, 0, 0);
    const int elements[] = {6, 6, 8, 6, 8};
    for (int i = 0; i < 5; ++i) C_setAtom(mol, i, elements[i], 0, nullptr, i, 0, 0);
    for (int i = 0; i < 4; ++i) C_setBond(mol, i, 0, i + 1, 1);
    createBondlink(mol);
    // Atoms 2 and 4 are both oxygen; the tie goes to atom 2, whose bond comes first.
    EXPECT_EQ(getBondAdjAtom(mol, mol->bonds[0], 0), 2);
    C_freeMolecule(mol);
}

TEST(CMol, WarningsGoToTheOutputCallback) {
    gCaptured.clear();
    OVSetOutputCB(capture);
    printOVWarning("Selected atom %d is not part of a rotatable ring", 4);
    OVSetOutputCB(nullptr);
    // The heading line and the final line break are added by printOVWarning, not by its caller.
    EXPECT_EQ(gCaptured, "WARNING\nSelected atom 4 is not part of a rotatable ring\n");
}

TEST(CMol, ScratchBlocksAreReusedAndGrow) {
    void* a = staticMalloc(nullptr, 100);
    ASSERT_NE(a, nullptr);
    // A smaller request gets the same block back.
    EXPECT_EQ(staticMalloc(a, 50), a);
    // Growing replaces the block in the register, so the count stays 1. After this call only b may
    // be used, since a may have moved.
    void* b = staticMalloc(a, 4000);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(staticBlockCount(), 1);
    // More than a thousand blocks are registered, not dropped.
    for (int i = 0; i < 1100; ++i) ASSERT_NE(staticMalloc(nullptr, 8), nullptr);
    EXPECT_EQ(staticBlockCount(), 1101);
    staticFree();
    EXPECT_EQ(staticBlockCount(), 0);
}

}  // namespace
