// The constraint editor and the objects defined from a view's pick stack.
#include <cmath>
#include <string>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/shell/Constraints.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/model/VectorMath.h"
#include "CLMacGUI/model/tests/ModelFixture.h"
#include "platform/carbon/dialogs/Alerts.h"

namespace {

// Adds to the base fixture a linked chain a-b-c-d and a view, glx, whose pick stack the tests
// fill. The constraint editor is reached through GetConstraintEditor() and isn't part of the
// fixture, so a test loads it with one of the Acquire calls before it relies on its contents.
class ConstraintsTest : public MoleculeFixture {
  protected:
    void SetUp() override {
        MoleculeFixture::SetUp();
        // A bent chain of four atoms with a non-trivial dihedral.
        a = atom(6, 0, 0, 0);
        b = atom(6, 1.5234, 0, 0);
        c = atom(6, 2.05, 1.43, 0);
        d = atom(8, 3.5, 1.6, 0.9);
        insertLink(molecule, a, b, 1);
        insertLink(molecule, b, c, 1);
        insertLink(molecule, c, d, 1);
        // Building the chain may leave edit flags behind. They are zeroed so that a later check of
        // kEditConstraints sees only what the tested call did.
        molecule->editFlags = 0;
        glx = newGLX();
        ASSERT_NE(glx, nullptr);
        OVClearAlerts();
    }
    void TearDown() override {
        // Clearing the stack also resets the marked field of the picked atoms, so it has to come
        // while both the view and the atoms still exist.
        clearPickStack(glx);
        FreeGLX(&glx);
        MoleculeFixture::TearDown();
    }
    // Sends one atom through the view's stack action, with its address carried as an integer in
    // the element. Picking an atom that is already on the stack takes it off again, so a test must
    // not pick the same atom twice by accident.
    void pick(_Center* atom) {
        element e{kElemAtom, reinterpret_cast<uintptr_t>(atom), 0, nullptr};
        doStackAction(glx, nullptr, &e);
    }
    _Center *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    _glx* glx = nullptr;
};

TEST_F(ConstraintsTest, AcquireFindsConstraintsInEitherDirection) {
    _Constraint* distance = insertConstraint(molecule, 0, 1, a, b, nullptr, nullptr, 1.5, 0, 0, 0);
    _Constraint* angle = insertConstraint(molecule, 0, 2, a, b, c, nullptr, 110, 0, 0, 0);
    _Constraint* dihedral = insertConstraint(molecule, 0, 4, a, b, c, d, 60, 0, 0, 0);
    EXPECT_EQ(AcquireDistanceConstraint(molecule, b, a), distance);
    EXPECT_EQ(GetConstraintEditor()->exists, 1);
    EXPECT_EQ(AcquireAngleConstraint(molecule, c, b, a), angle);
    // These are the same three atoms, but a is now the vertex instead of b. That is a different
    // angle, so there is no match.
    EXPECT_EQ(AcquireAngleConstraint(molecule, b, a, c), nullptr);
    EXPECT_EQ(AcquireDihedralConstraint(molecule, d, c, b, a), dihedral);
    // Only the middle pair is swapped here while the ends keep their places, and the lookup still
    // matches.
    EXPECT_EQ(AcquireDihedralConstraint(molecule, a, c, b, d), dihedral);
    // A miss must also wipe what the previous successful lookup left in the editor, hence the
    // checks on exists and current.
    EXPECT_EQ(AcquireDistanceConstraint(molecule, a, c), nullptr);
    EXPECT_EQ(GetConstraintEditor()->exists, 0);
    EXPECT_EQ(GetConstraintEditor()->current, nullptr);
}

// New constraints take the measured value through "%.3f" or "%.1f".
TEST_F(ConstraintsTest, NewValuesAreRoundedMeasurements) {
    double pa[3], pb[3], pc[3], pd[3];
    GetCenterXYZ(a, pa), GetCenterXYZ(b, pb), GetCenterXYZ(c, pc), GetCenterXYZ(d, pd);
    AcquireDistanceConstraint(molecule, a, b);
    // The a-b distance is 1.5234, which three decimals turn into 1.523.
    EXPECT_DOUBLE_EQ(GetConstraintEditor()->value, 1.523);
    AcquireAngleConstraint(molecule, a, b, c);
    // The factor turns radians into degrees. For these atoms the angle is about 110.22, so the
    // one-decimal value expected below is 110.2.
    double angle = V_Angle3d(pa, pb, pc) * 57.29577951308232;
    EXPECT_DOUBLE_EQ(GetConstraintEditor()->value, std::round(angle * 10) / 10);
    AcquireDihedralConstraint(molecule, a, b, c, d);
    double dihedral = V_Dihedrald(pa, pb, pc, pd) * 57.29577951308232;
    // Rounding to one decimal moves a value by at most 0.05, which is the tolerance here. The
    // check for a nonzero value shows that the chain really is twisted.
    EXPECT_NEAR(GetConstraintEditor()->value, dihedral, 0.05);
    EXPECT_NE(GetConstraintEditor()->value, 0);
}

TEST_F(ConstraintsTest, AddResetDeleteAndUndo) {
    // Loads the editor with the pair a-b, which AddConstraint then takes its atoms from.
    AcquireDistanceConstraint(molecule, a, b);
    // The numeric field is not active: the value is 0.
    _Constraint* k = AddConstraint(glx, molecule);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->value, 0);
    EXPECT_TRUE(molecule->editFlags & kEditConstraints);
    EXPECT_EQ(GetConstraintEditor()->current, k);
    // Resetting measures the atoms again, replacing the 0 with the rounded distance.
    EXPECT_DOUBLE_EQ(ConstraintResetValue(k), 1.523);
    EXPECT_EQ(k->steps, 0);
    // The label is copied into a string because k must not be read once the constraint has been
    // deleted.
    std::string label = k->label;

    DeleteConstraint(glx, molecule);
    EXPECT_EQ(molecule->constraintCount, 0);
    EXPECT_STREQ(GetUndoMenuState()->title, "Undo Delete Constraint");
    // Its atoms stay picked.
    EXPECT_EQ(sizePickStack(glx), 2);
    EXPECT_EQ(findTypeOnStack(glx, kElemAtom), 2);
    // Undo can replace the atoms, so picks that point at the old ones are dropped first.
    clearPickStack(glx);
    ASSERT_EQ(UndoStructure(molecule), 0);
    ASSERT_EQ(molecule->constraintCount, 1);
    EXPECT_EQ(molecule->constraints[0]->label, label);
    // Deleting what is not in the molecule does nothing.
    DeleteConstraint(glx, molecule);
    EXPECT_EQ(molecule->constraintCount, 1);
}

// The editor named atoms of another molecule, since freed: Add makes
// nothing of them (it inserted the freed atoms into this molecule).
TEST_F(ConstraintsTest, AddMakesNothingOfAtomsOfAnotherMolecule) {
    _Molecule* other = nullptr;
    ASSERT_EQ(addMolecule(&other, pools), 0);
    ASSERT_EQ(initMolecule(other, 1), 0);
    _Center* x = insertAtom(other, nullptr, 6, kGeometryTetrahedral, 0, 0, 0, 0);
    _Center* y = insertAtom(other, nullptr, 6, kGeometryTetrahedral, 0, 1.5, 0, 0);
    // Leaves x and y in the editor. It isn't reloaded afterwards, so AddConstraint is refused once
    // while these atoms exist and once after freeMolecule has released them.
    AcquireDistanceConstraint(other, x, y);
    EXPECT_EQ(AddConstraint(glx, molecule), nullptr);
    freeMolecule(other, pools);
    EXPECT_EQ(AddConstraint(glx, molecule), nullptr);
    EXPECT_EQ(molecule->constraintCount, 0);
    EXPECT_FALSE(molecule->editFlags & kEditConstraints);
}

// Nine constraints on one pair are accepted as duplicates and numbered in turn. Deleting the
// fourth leaves a gap, and the next one made must take number 4 rather than 10.
TEST_F(ConstraintsTest, DeletedLabelNumberIsReused) {
    _Constraint* fourth = nullptr;
    for (int i = 1; i <= 9; ++i) {
        _Constraint* k = insertConstraint(molecule, 0, 1, a, b, nullptr, nullptr, 1.5, 0, 0, 0);
        if (i == 4) fourth = k;
    }
    ASSERT_STREQ(fourth->label, "Constraint4");
    AcquireDistanceConstraint(molecule, a, b);
    // All nine join a and b, so the lookup can't be relied on to pick the fourth. It is set as
    // current by hand, since DeleteConstraint works on the current one.
    GetConstraintEditor()->current = fourth;
    DeleteConstraint(glx, molecule);
    clearPickStack(glx);
    AcquireDistanceConstraint(molecule, c, d);
    _Constraint* made = AddConstraint(glx, molecule);
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->label, "Constraint4");
}

// Each row scripts the alert's answer. The other button makes the constraint held by the editor
// and returns 3, while OK adds nothing and returns -1.
TEST_F(ConstraintsTest, HelpfulDependentMessageOffersAndMakes) {
    const struct {
        const char* name;
        DialogItemIndex answer;
        int result;
        const char* article;
    } cases[] = {
        {"angle", kAlertStdAlertOtherButton, 3, "an angle constraint"},
        {"distance", kAlertStdAlertOKButton, -1, "a distance constraint"},
        {"dihedral", kAlertStdAlertOKButton, -1, "a dihedral constraint"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        OVClearAlerts();
        AcquireAngleConstraint(molecule, a, b, c);
        // Read again for each row, because the first row adds an angle that stays in the molecule
        // for the later ones.
        int before = molecule->constraintCount;
        // The answer has to be queued before the call, which shows its alert and returns the
        // result in one go.
        OVScriptAlertAnswer(row.answer);
        EXPECT_EQ(HelpfulDependentMessage(molecule, row.name), row.result);
        EXPECT_EQ(molecule->constraintCount, before + (row.result == 3 ? 1 : 0));
        auto shown = OVShownAlerts();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].message, std::string("Unable to set dependent ") + row.name + ".");
        EXPECT_NE(shown[0].explanation.find(row.article), std::string::npos);
    }
}

TEST_F(ConstraintsTest, PlanePointAndLigandFromPicks) {
    // Two picks: the alert, nothing made.
    pick(a), pick(b);
    OVScriptAlertAnswer(kAlertStdAlertOKButton);
    // Even a refused definition empties the stack, so the next picks start from nothing.
    defineStackPlane(glx, molecule);
    EXPECT_EQ(molecule->planeCount, 0);
    EXPECT_EQ(OVShownAlerts().size(), 1u);
    EXPECT_EQ(sizePickStack(glx), 0);

    pick(a), pick(b), pick(c);
    defineStackPlane(glx, molecule);
    ASSERT_EQ(molecule->planeCount, 1);
    EXPECT_STREQ(GetUndoMenuState()->title, "Undo Add Plane");
    ASSERT_EQ(UndoStructure(molecule), 0);
    EXPECT_EQ(molecule->planeCount, 0);
    EXPECT_STREQ(GetUndoMenuState()->title, "Redo Add Plane");
    // A second call reverses the first undo, so the plane comes back. The menu title has already
    // changed to Redo at this point.
    ASSERT_EQ(UndoStructure(molecule), 0);
    EXPECT_EQ(molecule->planeCount, 1);
    // The two undo steps may have replaced the atoms, so the pointers are fetched again, relying
    // on the order in which SetUp inserted them.
    a = molecule->main->centres[0], b = molecule->main->centres[1];
    c = molecule->main->centres[2], d = molecule->main->centres[3];

    // A point with no anchor is refused.
    defineStackPoint(glx, molecule);
    EXPECT_EQ(molecule->pointCount, 0);
    pick(c), pick(d);
    defineStackPoint(glx, molecule);
    ASSERT_EQ(molecule->pointCount, 1);
    // The point lies midway between its anchors: for x, (2.05 + 3.5) / 2 = 2.775.
    EXPECT_NEAR(molecule->points[0]->position[0], (c->x + d->x) / 2, 1e-9);
    EXPECT_STREQ(GetUndoMenuState()->title, "Undo Add Point");

    defineStackLigand(glx, molecule);  // no atom: refused
    int32_t atoms = molecule->main->centreCount;
    EXPECT_EQ(atoms, 4);
    pick(a), pick(b), pick(c);
    defineStackLigand(glx, molecule);
    ASSERT_EQ(molecule->main->centreCount, 5);
    _Center* ligand = molecule->main->centres[4];
    // The ligand is an ordinary entry in the atom list with atomic number 0, linked to each picked
    // atom and placed at their mean: for x, (0 + 1.5234 + 2.05) / 3, about 1.191.
    EXPECT_EQ(ligand->atomicNumber, 0);
    EXPECT_EQ(ligand->linkCount, 3);
    EXPECT_NEAR(ligand->x, (a->x + b->x + c->x) / 3, 1e-9);
    EXPECT_STREQ(GetUndoMenuState()->title, "Undo Add Ligand");
}

TEST_F(ConstraintsTest, PickStackTogglesAndMarks) {
    pick(a), pick(b);
    EXPECT_EQ(a->marked, 1);
    EXPECT_EQ(findOnStack(glx, glx->pickTop), 1);
    pick(a);  // again: off the stack and unmarked
    EXPECT_EQ(a->marked, 0);
    EXPECT_EQ(sizePickStack(glx), 1);
    pick(c);
    // The stack holds b with c on top, and swapping brings b to the top.
    swapPickStack(glx);
    EXPECT_EQ(reinterpret_cast<_Center*>(glx->pickTop->entity), b);
    clearPickStack(glx);
    EXPECT_EQ(b->marked + c->marked, 0);
    EXPECT_EQ(glx->pickCount, 0);
}

}  // namespace
