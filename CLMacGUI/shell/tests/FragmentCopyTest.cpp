// Copy and cut of the selected fragment: clones, capping hydrogens,
// constraints whose atoms all come along, and the undoable cut.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "CLMacGUI/MacGLX/OpenGL/GLXPickStack.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/documents/OVString.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/shell/FragmentCopy.h"
#include "CLMacGUI/shell/tests/support/PreferencesSandbox.h"

namespace {

// Propane C1-C2-C3 (no hydrogens) in a source molecule, and an empty target.
struct FragmentCopy : ::testing::Test {
    MolEntityPools* pools = nullptr;
    _Molecule* source = nullptr;
    _Molecule* target = nullptr;
    _Center* c[3] = {};
    _Center** atoms = nullptr;
    void SetUp() override {
        pools = initMolEntityPools();
        ASSERT_NE(pools, nullptr);
        ASSERT_EQ(addMolecule(&source, pools), 0);
        ASSERT_EQ(initMolecule(source, 1), 0);
        ASSERT_EQ(addMolecule(&target, pools), 0);
        ASSERT_EQ(initMolecule(target, 1), 0);
        const double xyz[3][3] = {{0, 0, 0}, {1.54, 0, 0}, {2.05, 1.45, 0}};
        for (int i = 0; i < 3; ++i)
            c[i] = insertAtom(source, nullptr, 6, kGeometryTetrahedral, 0, xyz[i][0], xyz[i][1], xyz[i][2]);
        insertLink(source, c[0], c[1], 1);
        insertLink(source, c[1], c[2], 1);
        verifyFragments(source);
    }
    void TearDown() override {
        std::free(atoms);
        freeMolecule(target, pools);
        freeMolecule(source, pools);
        freeMolEntityPools(pools);
    }
    void mark(std::initializer_list<int> which) {
        for (int i : which) c[i]->marked = 1;
    }
    int carbons() const {
        int n = 0;
        for (int32_t i = 0; i < source->main->centreCount; ++i) n += source->main->centres[i]->atomicNumber == 6;
        return n;
    }
    int count(int z) const {
        int n = 0;
        for (int32_t i = 0; i < target->main->centreCount; ++i) n += target->main->centres[i]->atomicNumber == z;
        return n;
    }
};

TEST_F(FragmentCopy, OneAtomOfABondGetsAHydrogenAtTheCHLength) {
    mark({0});
    ASSERT_EQ(CopySelectedFragment(source, target, &atoms, 0), 0);
    ASSERT_NE(atoms, nullptr);
    EXPECT_EQ(atoms[0], c[0]);
    EXPECT_EQ(atoms[1], nullptr);
    ASSERT_EQ(target->main->centreCount, 2);
    _Center* clone = target->main->centres[0];
    _Center* h = target->main->centres[1];
    EXPECT_EQ(clone->atomicNumber, 6);
    EXPECT_EQ(h->atomicNumber, 1);
    EXPECT_TRUE(h->flags & kCenterFreeValence);
    ASSERT_EQ(clone->linkCount, 1);
    double ch = 0;
    findBondLength(6, clone->geometry, 1, kGeometryTerminal, 1, &ch);
    EXPECT_GT(ch, 0.9);
    EXPECT_NEAR(GetCenterDistance(clone, h), ch, 1e-6);
    EXPECT_NEAR(h->y, 0, 1e-9) << "the cap lies along the cut bond";
    EXPECT_GT(h->x, 0);
    ASSERT_NE(gHaveScrapStructure, nullptr);
    EXPECT_GT(GetOVStringLen(gHaveScrapStructure), 0);
    EXPECT_EQ(source->main->centreCount, 3) << "copy leaves the source alone";
}

TEST_F(FragmentCopy, BondsBetweenClonesAreKept) {
    mark({0, 1, 2});
    ASSERT_EQ(CopySelectedFragment(source, target, &atoms, 0), 0);
    EXPECT_EQ(count(6), 3);
    EXPECT_EQ(count(1), 0);
    EXPECT_EQ(target->main->linkCount, 2);
}

TEST_F(FragmentCopy, ConstraintsComeOnlyWithAllTheirAtoms) {
    _Center* o = insertAtom(source, nullptr, 8, kGeometryTetrahedral, 0, -1.4, 0, 0);
    insertLink(source, o, c[0], 1);
    insertConstraint(source, 0, 1, c[0], c[1], nullptr, nullptr, 1.5, 1.5, 0, 1);
    insertConstraint(source, 0, 2, c[0], c[1], c[2], nullptr, 110, 110, 0, 1);
    insertConstraint(source, 0, 4, o, c[0], c[1], c[2], 60, 60, 0, 1);
    struct Case {
        const char* name;
        std::initializer_list<int> marked;
        bool withO;
        int constraints;
    } cases[] = {
        {"distance only: the angle's third atom is not cloned", {0, 1}, false, 1},
        {"distance and angle, not the dihedral", {0, 1, 2}, false, 2},
        {"all three", {0, 1, 2}, true, 3},
    };
    for (const Case& k : cases) {
        clearAllMarked(source);
        mark(k.marked);
        o->marked = k.withO;
        freeMoleculeData(target);
        ASSERT_EQ(initMolecule(target, 0), 0);
        std::free(atoms);
        ASSERT_EQ(CopySelectedFragment(source, target, &atoms, 0), 0) << k.name;
        EXPECT_EQ(target->constraintCount, k.constraints) << k.name;
        for (int32_t i = 0; i < target->constraintCount; ++i)
            for (_Center* a : target->constraints[i]->centres) {
                if (!a) continue;
                EXPECT_EQ(a->molecule, target) << k.name;
            }
    }
}

TEST_F(FragmentCopy, ALoneHydrogenCapIsListedButNotCloned) {
    _Center* h = insertAtom(source, nullptr, 1, kGeometryTerminal, 0, -1.09, 0, 0);
    insertLink(source, h, c[0], 1);
    h->marked = 1;
    ASSERT_EQ(CopySelectedFragment(source, target, &atoms, 0), 0);
    EXPECT_EQ(target->main->centreCount, 0);
    ASSERT_NE(atoms, nullptr);
    EXPECT_EQ(atoms[0], h);
}

TEST_F(FragmentCopy, CutRemovesTheCopiedAtomsAsOneUndoableEdit) {
    mark({2});
    ASSERT_EQ(CopySelectedFragment(source, target, &atoms, 0), 0);
    ASSERT_EQ(CutSelectedFragment(source, &atoms), 0);
    EXPECT_EQ(atoms, nullptr);
    EXPECT_EQ(carbons(), 2);
    EXPECT_NE(std::strstr(GetUndoMenuState()->title, "Undo Cut"), nullptr) << GetUndoMenuState()->title;
    ASSERT_EQ(UndoStructure(source), 0);
    EXPECT_EQ(carbons(), 3) << "undo brings the cut atom back";
}

TEST_F(FragmentCopy, CutOfNothingIsNoEdit) {
    ASSERT_EQ(CutSelectedFragment(source, &atoms), 0);
    EXPECT_EQ(source->main->centreCount, 3);
}

}  // namespace
