// Picks in the measuring and marking modes: the values shown in the status
// bar against RDKit's rdMolTransforms (tools/view/make_measure_fixture.py),
// typed values with their undo texts, the measurement's formula, bond picks
// that extend a chain, the stack text and the freezing mode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CLMacGUI/builder/BondRotationDrag.h"
#include "CLMacGUI/model/BondRotation.h"
#include "CLMacGUI/model/Residues.h"
#include "CLMacGUI/shell/GLXPickModes.h"
#include "CLMacGUI/shell/tests/MainWindowScene.h"
#include "CLMacGUI/shell/Constraints.h"
#include "CLMacGUI/model/VectorMath.h"
#include "platform/sound/Sound.h"

namespace {

// Measures one fixture molecule by feeding picks to the mode code, then compares the status bar,
// the geometry, the undo title and the pick stack with known results. SetUp reads the fixture
// twice, as a molecule and as text lines that become the expected rows. A test switches the mode
// first, because pick() looks up the current mode, and then picks atoms, bonds, planes or
// constraints. The current mode, pick stack, molecule and undo state are shared, so later steps of
// a test build on what earlier ones left.
struct Expected {
    std::string kind;
    // Zero-based indices into the molecule's centres. For "planedist" the first three define the
    // plane and the fourth is the atom measured from it.
    std::vector<int> atoms;
    // Angstroms for the two distance kinds, degrees for the angle and the dihedral.
    double value;
};

class MeasureTest : public MainWindowScene {
protected:
    void SetUp() override {
        MainWindowScene::SetUp();
        const std::string path = std::string(OV_SOURCE_DIR) + "/CLMacGUI/MacGLX/OpenGL/tests/data/measure.mol3d";
        ASSERT_TRUE(scene.load(path, 3));
        // Labels are set before any test runs because the stack text and the formulas are compared
        // with them.
        for (int32_t i = 0; i < scene.molecule->main->centreCount; ++i)
            SetCenterUniqueLabel(scene.molecule, scene.molecule->main->centres[i]);
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream f(line);
            Expected e;
            f >> e.kind;
            // A line whose first word is not one of the four kinds gives n = 0 and is skipped,
            // which passes over the structure's own lines. A line such as "angle 0 1 2 109.5"
            // gives n = 3, so three indices are read and then the value.
            const int n = e.kind == "dist" ? 2 : e.kind == "angle" ? 3 : e.kind == "dihedral" ? 4 : e.kind == "planedist" ? 4 : 0;
            if (!n) continue;
            e.atoms.resize(n);
            for (int& a : e.atoms) f >> a;
            f >> e.value;
            expected.push_back(e);
        }
        // Several tests loop over these rows and would pass without checking anything if the list
        // were empty.
        ASSERT_GE(expected.size(), 10u);
    }
    _Center* atom(int i) { return scene.molecule->main->centres[i]; }
    element atomElement(int i) { return element{kElemAtom, reinterpret_cast<uintptr_t>(atom(i)), 0, nullptr}; }
    // A mode pick as the view's click makes it after its pick.
    void pick(const element& e) {
        const int mode = GetCurModeIndex();
        // Only the first pick of a measurement takes the mode's own mask. While picks are on the
        // stack the mask stays as the earlier picks left it.
        if (!glx()->pickTop) glx()->pickMask = modeSelectivity[mode].mask;
        PickClearMeasureObject();
        ProcessPickedEntity(glx(), Point{0, 0}, 0, mode, &e, 0);
    }
    void pickAtoms(std::initializer_list<int> atoms) {
        for (int a : atoms) pick(atomElement(a));
    }
    // Reads field 2 as a number. The size passed is one less than the buffer to leave room for the
    // terminator written at text[length], and an empty field reads as 0.
    double shown() {
        char text[64] = "";
        int32_t length = 0;
        GetStatusBarControlText(2, sizeof text - 1, text, &length);
        text[length] = 0;
        return std::strtod(text, nullptr);
    }
    std::string shownText(int index) {
        char text[64] = "";
        int32_t length = 0;
        GetStatusBarControlText(index, sizeof text - 1, text, &length);
        return std::string(text, size_t(length));
    }
    std::vector<Expected> expected;
};

TEST_F(MeasureTest, DistancesAnglesAndDihedralsMatchRDKit) {
    int measured = 0;
    for (const Expected& e : expected) {
        if (e.kind == "planedist") continue;
        SCOPED_TRACE(e.kind + " " + std::to_string(e.atoms[0]) + " " + std::to_string(e.atoms[1]));
        switchMainMode(e.kind == "dist" ? 'Dist' : e.kind == "angle" ? 'Angl' : 'Dihd');
        for (int a : e.atoms) pick(atomElement(a));
        // The last atom completes the measurement and empties the stack, so the next row starts
        // without leftovers.
        EXPECT_EQ(glx()->pickTop, nullptr) << "the measurement takes the picks";
        // "%.3f" Angstroms, "%.1f" degrees.
        const double step = e.kind == "dist" ? 0.0005 : 0.05;
        // The tolerance is half of the last digit shown: 1.5234 appears as 1.523, which is 0.0004
        // off and passes. The extra 1e-6 covers floating-point error at the halfway point.
        EXPECT_NEAR(shown(), e.value, step + 1e-6);
        EXPECT_EQ(shownText(3), e.kind == "dist" ? "Angstroms" : "degrees");
        EXPECT_EQ(GetNumericalEditState(), 2) << "atoms of a writable molecule: editable";
        ++measured;
    }
    // Pins the number of rows measured, so a fixture that loses some of them fails here.
    EXPECT_EQ(measured, 13);
}

TEST_F(MeasureTest, AtomToPlaneDistanceMatchesTheFixture) {
    for (const Expected& e : expected) {
        if (e.kind != "planedist") continue;
        // The three atoms are pushed straight onto the stack in View mode, since here they are to
        // define a plane and not to be measured.
        switchMainMode('View');
        for (int i = 0; i < 3; ++i) {
            element a = atomElement(e.atoms[i]);
            pushPickStack(glx(), &a);
        }
        // The count is taken before the plane is made because the new plane is appended, which
        // makes the old count its index.
        const int planes = scene.molecule->planeCount;
        defineStackPlane(glx(), scene.molecule);
        ASSERT_EQ(scene.molecule->planeCount, planes + 1);
        _Plane* plane = scene.molecule->planes[planes];
        switchMainMode('Dist');
        pick(element{kElemPlane, reinterpret_cast<uintptr_t>(plane), 0, nullptr});
        pick(atomElement(e.atoms[3]));
        EXPECT_NEAR(shown(), e.value, 0.0005 + 1e-6);
        EXPECT_EQ(GetNumericalEditState(), 1) << "a plane's distance cannot be typed";
    }
}

// A bond gives its two atoms, and a second bond adjacent to the last one
// adds its far atom; atoms deeper in the stack are refused and the top
// atom picked again is taken off.
TEST_F(MeasureTest, AdjacentBondsGiveTheirAtoms) {
    // Tries both end orders, as a link may store its atoms either way round. It returns null for
    // atoms that are not bonded, hence the asserts before its results are used.
    auto bondOf = [&](int a, int b) -> _Link* {
        for (int32_t i = 0; i < scene.molecule->main->linkCount; ++i) {
            _Link* l = scene.molecule->main->links[i];
            if ((l->a == atom(a) && l->b == atom(b)) || (l->a == atom(b) && l->b == atom(a))) return l;
        }
        return nullptr;
    };
    ASSERT_NE(bondOf(0, 1), nullptr);
    ASSERT_NE(bondOf(1, 2), nullptr);
    switchMainMode('Angl');
    pick(element{kElemBond, reinterpret_cast<uintptr_t>(bondOf(0, 1)), 0, nullptr});
    EXPECT_EQ(sizePickStack(glx()), 2);
    EXPECT_EQ(getStackLabels(glx()), std::string(atom(0)->label) + " - " + atom(1)->label);
    element atomPick = atomElement(2);
    // Called directly to see the return value, where 0 means the pick was refused. The third
    // argument is the number of atoms the measurement needs: 3 for an angle, 4 for a dihedral.
    EXPECT_EQ(handlePickMode(glx(), &atomPick, 3, 0), 0) << "after a bond only bonds";
    pick(element{kElemBond, reinterpret_cast<uintptr_t>(bondOf(1, 2)), 0, nullptr});
    // Bond 1-2 shares atom 1 with bond 0-1, so it adds just atom 2. That is the third atom, which
    // completes the angle and empties the stack.
    EXPECT_EQ(glx()->pickTop, nullptr);
    for (const Expected& e : expected)
        if (e.kind == "angle" && e.atoms == std::vector<int>{0, 1, 2}) {
            EXPECT_NEAR(shown(), e.value, 0.05 + 1e-6);
        }
    switchMainMode('Dihd');
    // Leaves atom 5 on top of atom 4. Picking 4 is then refused, while picking 5 takes it off and
    // leaves one entry.
    pickAtoms({4, 5});
    element deeper = atomElement(4);
    EXPECT_EQ(handlePickMode(glx(), &deeper, 4, 0), 0);
    pick(atomElement(5));
    EXPECT_EQ(sizePickStack(glx()), 1) << "the top atom again is taken off";
}

TEST_F(MeasureTest, TypedValuesChangeTheGeometry) {
    auto distance = [&](int a, int b) {
        const double p[3] = {atom(a)->x, atom(a)->y, atom(a)->z}, q[3] = {atom(b)->x, atom(b)->y, atom(b)->z};
        return V_Distd(p, q);
    };
    switchMainMode('Dist');
    // Picked once for all the rows: the measured pair stays editable after the stack has been
    // emptied, and each typed value acts on it.
    pickAtoms({0, 1});
    struct Row {
        const char* typed;
        double distance;  // < 0: unchanged
        bool beep;
        const char* title;
    };
    // The rows run in order on the same two atoms. "3.5" moves them, "0" and "-2" beep and leave
    // them at 3.5 with the first row's undo title still in place, and "0.1" is raised to 0.25
    // without a beep.
    const Row rows[] = {
        {"3.5", 3.5, false, "Undo Set Distance"},
        {"0", -1, true, "Undo Set Distance"},
        {"-2", -1, true, "Undo Set Distance"},
        {"0.1", 0.25, false, "Undo Set Distance"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        const double was = distance(0, 1);
        // Cleared for each row so that a beep from an earlier row is not counted again.
        OVClearSoundLog();
        ProcessNumericTextData(window(), row.typed, 2);
        EXPECT_NEAR(distance(0, 1), row.distance < 0 ? was : row.distance, 1e-6);
        EXPECT_EQ(!OVSoundLog().empty(), row.beep);
        EXPECT_STREQ(GetUndoMenuState()->title, row.title);
    }
    switchMainMode('Angl');
    pickAtoms({0, 1, 2});
    // A full turn is dropped from the typed angle: 370 - 360 = 10. The last argument matches the
    // number of atoms measured, as the 2 and the 4 do for the distance and the dihedral.
    ProcessNumericTextData(window(), "370", 3);
    const double p[3] = {atom(0)->x, atom(0)->y, atom(0)->z}, q[3] = {atom(1)->x, atom(1)->y, atom(1)->z},
                 r[3] = {atom(2)->x, atom(2)->y, atom(2)->z};
    EXPECT_NEAR(V_Angle3d(p, q, r) * 180 / M_PI, 10, 1e-3) << "370 degrees is 10";
    EXPECT_STREQ(GetUndoMenuState()->title, "Undo Set Angle");
    switchMainMode('Dihd');
    pickAtoms({0, 1, 2, 3});
    ProcessNumericTextData(window(), "-60", 4);
    const double s[3] = {atom(3)->x, atom(3)->y, atom(3)->z};
    // Read again because the arrays above hold the positions from before the dihedral was typed,
    // and that edit moves atoms.
    const double p2[3] = {atom(0)->x, atom(0)->y, atom(0)->z}, q2[3] = {atom(1)->x, atom(1)->y, atom(1)->z},
                 r2[3] = {atom(2)->x, atom(2)->y, atom(2)->z};
    EXPECT_NEAR(V_Dihedrald(p2, q2, r2, s) * 180 / M_PI, -60, 1e-3);
    EXPECT_STREQ(GetUndoMenuState()->title, "Undo Set Dihedral");
}

TEST_F(MeasureTest, FormulaOfTheMeasurement) {
    switchMainMode('Dist');
    pickAtoms({0, 1});
    // The string is allocated for the caller, who must release it with free. Null means there is
    // nothing to express as a formula.
    char* formula = BuildModeFormula();
    ASSERT_NE(formula, nullptr);
    const std::string a = atom(0)->label, b = atom(1)->label;
    EXPECT_EQ(std::string(formula), "\"Distance " + a + "-" + b + "\"=@distance(" + a + "," + b + ")");
    std::free(formula);
    switchMainMode('Angl');
    pickAtoms({0, 1, 2});
    formula = BuildModeFormula();
    const std::string c = atom(2)->label;
    // The angle's title has a space before its closing quote and the distance's has none. The
    // comparison is exact, so both forms are fixed here.
    EXPECT_EQ(std::string(formula), "\"Angle " + a + "-" + b + "-" + c + " \"=@angle(" + a + "," + b + "," + c + ")");
    std::free(formula);
    // A picked distance constraint measures itself.
    _Constraint* k = insertConstraint(scene.molecule, 0, 1, atom(0), atom(6), nullptr, nullptr, 2.5, 2.5, 0, 1);
    ASSERT_NE(k, nullptr);
    switchMainMode('Dist');
    element ke{kElemDistance, reinterpret_cast<uintptr_t>(k), 0, nullptr};
    pick(ke);
    // The value shown is the constraint's own 2.5. It survives rounding to three decimals
    // unchanged, so the tolerance can be far tighter than for the fixture's values.
    EXPECT_NEAR(shown(), 2.5, 1e-9);
    formula = BuildModeFormula();
    const std::string label = k->label;
    EXPECT_EQ(std::string(formula), "\"Distance " + label + "\"=@constraint(" + label + ")");
    std::free(formula);
    char buffer[16];
    // Sixteen bytes hold 15 characters and a terminator, and the full formula is longer than that.
    EXPECT_EQ(GLXInfoDragFormula(buffer, sizeof buffer), 15) << "cut to the buffer";
    // Outside the measuring modes: the dipole, once one was computed.
    switchMainMode('View');
    clearPickStack(scene.glx);
    // The flag is the one thing changed between the two calls, so it alone decides between null
    // and the dipole formula.
    scene.molecule->archive.dipolePresent = 0;
    EXPECT_EQ(BuildModeFormula(), nullptr);
    scene.molecule->archive.dipolePresent = 1;
    formula = BuildModeFormula();
    ASSERT_NE(formula, nullptr);
    EXPECT_EQ(std::string(formula), "\"Dipole (debye)\"=@dipole");
    std::free(formula);
    scene.molecule->archive.dipolePresent = 0;
}

// A dihedral being measured follows a drag that turns its middle bond.
TEST_F(MeasureTest, BondRotationDragUpdatesTheMeasuredDihedral) {
    _Molecule* m = scene.molecule;
    _Link* middle = GetLink(atom(1), atom(2));
    ASSERT_NE(middle, nullptr);
    m->bondRotation.bond = middle;
    // Sets up by hand what a bond drag needs: the bond, and the lists of centres and links that
    // turn with it. A result of 0 is success, and the rotation below works from these lists.
    ASSERT_EQ(createRotatableList(middle, m->main, &m->bondRotation.centres, &m->bondRotation.links), 0);
    switchMainMode('Dihd');
    pickAtoms({0, 1, 2, 3});
    EXPECT_NEAR(shown(), -60.0, 0.05);
    ASSERT_EQ(rotateAboutBond(m, 30), 1);
    const double p[3] = {atom(0)->x, atom(0)->y, atom(0)->z}, q[3] = {atom(1)->x, atom(1)->y, atom(1)->z},
                 r[3] = {atom(2)->x, atom(2)->y, atom(2)->z}, s[3] = {atom(3)->x, atom(3)->y, atom(3)->z};
    const double now = V_Dihedrald(p, q, r, s) * 180 / M_PI;
    // The direction of the turn is left open: from -60, both -30 and -90 give 30 here. The
    // remainder brings the difference into -180 to 180, so crossing the half turn does no harm.
    EXPECT_NEAR(std::fabs(std::remainder(now + 60.0, 360.0)), 30.0, 0.01) << "turned by one degree a pixel";
    // No pick is made after the rotation, so the status text has to be refreshed by the drag
    // itself.
    EXPECT_NEAR(shown(), now, 0.05);
    noBondRotate(m);
}

TEST_F(MeasureTest, FreezeModeTogglesWithItsUndoTexts) {
    switchMainMode('Frez');
    pick(atomElement(2));
    EXPECT_TRUE(atom(2)->flags & kCenterFrozen);
    // The title names what undo would do next, so freezing offers "Unfreeze Atom" and thawing
    // offers "Re-freeze Atom".
    EXPECT_STREQ(GetUndoMenuState()->title, "Unfreeze Atom");
    pick(atomElement(2));
    EXPECT_FALSE(atom(2)->flags & kCenterFrozen);
    EXPECT_STREQ(GetUndoMenuState()->title, "Re-freeze Atom");
    // This mode keeps no picks, which is why the second pick of the same atom toggles the flag
    // again.
    EXPECT_EQ(glx()->pickTop, nullptr);
}

}  // namespace

namespace {

// View mode: a pick toggles; shift picks the bonded path from the newest
// picked atom; the view's picked element follows the top of the stack.
TEST_F(MeasureTest, ViewModeTogglesAndPicksBondedPaths) {
    switchMainMode('View');
    // Passes the modifiers on, which pick() fixes at 0, and uses mode index 1 directly.
    auto viewPick = [&](int a, uint32_t modifiers) {
        const element e = atomElement(a);
        ProcessPickedEntity(glx(), Point{0, 0}, modifiers, 1, &e, 0);
    };
    viewPick(0, 0);
    viewPick(7, shiftKey);  // O0-C1-C2-C4-O6-C7
    std::vector<int> picked;
    // Stack entries hold addresses, so each is matched against the atoms to get back its index.
    // The walk starts at the top, which lists the newest pick first.
    for (const element* e = glx()->pickTop; e; e = e->next)
        for (int i = 0; i < scene.molecule->main->centreCount; ++i)
            if (e->entity == reinterpret_cast<uintptr_t>(atom(i))) picked.push_back(i);
    // The path is pushed backwards from the clicked end, 6, 4, 2, 1, and atom 7 goes on last. Atom
    // 0 was picked earlier and stays at the bottom.
    EXPECT_EQ(picked, (std::vector<int>{7, 1, 2, 4, 6, 0})) << "newest first: the clicked atom on top";
    for (int i : {0, 1, 2, 4, 6, 7}) EXPECT_TRUE(atom(i)->marked) << i;
    EXPECT_EQ(scene.view->pickedObject, atom(7));
    viewPick(7, 0);
    EXPECT_FALSE(atom(7)->marked);
    EXPECT_EQ(sizePickStack(glx()), 5);
    // With atom 7 gone the picked object moves to the new top, which is atom 1, instead of
    // becoming null.
    EXPECT_EQ(scene.view->pickedObject, reinterpret_cast<void*>(glx()->pickTop->entity));
    // A miss picks nothing.
    const element miss{0, 0, 0, nullptr};
    // An element of kind 0 stands for a click that hit nothing. The five picks already on the
    // stack must survive it.
    ProcessPickedEntity(glx(), Point{0, 0}, 0, 1, &miss, 0);
    EXPECT_EQ(sizePickStack(glx()), 5);
}

}  // namespace

namespace {

// Reaction mode: the first pick starts an arrow at its atom, the second ends
// it there (complete, labelled); picking the source again takes the arrow
// back; the reaction button follows the molecule's arrows.
TEST_F(MeasureTest, ReactionModePicksDrawArrows) {
    switchMainMode('Reac');
    _Molecule* m = scene.molecule;
    pick(atomElement(0));
    // The arrow joins the molecule's list at the first pick, before it has an end. Its shown field
    // stays 0 until the second pick completes it.
    ASSERT_NE(m->transitions, nullptr);
    EXPECT_EQ(m->transitions->centres[0], atom(0));
    EXPECT_EQ(m->transitions->sourceKind, 1);
    EXPECT_EQ(m->transitions->shown, 0);
    const std::string headPrompt = "Select atom, bond or SHIFT-click two atoms as head.";
    EXPECT_EQ(shownText(0), headPrompt);
    pick(atomElement(3));
    EXPECT_NE(shownText(0), headPrompt);
    _Transition* first = m->transitions;
    ASSERT_NE(first, nullptr);
    // The source atom is in slot 0 and the end atom in slot 2.
    EXPECT_EQ(first->centres[2], atom(3));
    EXPECT_EQ(first->shown, 1);
    ASSERT_NE(first->label, nullptr);
    EXPECT_STREQ(first->label, "Transition 1");
    EXPECT_EQ(NumberOfTransitions(m), 1);
    EXPECT_EQ(glx()->pickTop, nullptr);
    EXPECT_TRUE(IsControlActive(StatusBarControl(24))) << "the reaction button";

    // A bond source, then the same atom twice: a gap needs Shift, so the
    // second arrow ends on the atom.
    _Link* bond = scene.molecule->main->links[1];
    pick(element{kElemBond, reinterpret_cast<uintptr_t>(bond), 0, nullptr});
    // New arrows go to the head of the list, so m->transitions now points to the second arrow and
    // no longer to the first.
    ASSERT_NE(m->transitions, first);
    // The source kind tells what the arrow starts from: 8 for this bond, 1 for the atom above.
    EXPECT_EQ(m->transitions->sourceKind, 8);
    pick(atomElement(5));
    EXPECT_EQ(m->transitions->shown, 1);
    EXPECT_EQ(NumberOfTransitions(m), 2);

    // An atom source picked again as its own end takes the arrow back.
    pick(atomElement(6));
    // The count includes an arrow that has no end yet, so it rises to 3 here and falls back to 2
    // when the arrow is withdrawn.
    EXPECT_EQ(NumberOfTransitions(m), 3);
    pick(atomElement(6));
    EXPECT_EQ(NumberOfTransitions(m), 2);
    switchMainMode('View');
}

}  // namespace
