// Constraints, frozen marks, planes, points, the dipole, the pointer and the
// marquee over a molecule.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "CLMacGUI/MacGLX/OpenGL/GLXPickStack.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/MacGLX/OpenGL/ViewHooks.h"
#include "CLMacGUI/MacGLX/OpenGL/tests/ViewScene.h"
#include "CLMacGUI/model/Residues.h"
#include "CLMacGUI/model/VectorMath.h"
#include "CLMacGUI/MacGLX/OpenGL/tests/SceneGolden.h"

namespace {

const std::string kData = OV_TEST_DATA_DIR;

// Each test gets its own 160 x 120 scene with the dipeptide loaded. A failed assertion in SetUp
// skips the test body, but GoogleTest still runs TearDown, so close() is reached after a failed
// open or load as well.
class MarksTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(scene.open(160, 120), 0);
        ASSERT_TRUE(scene.load(kData + "/dipeptide.mol3d", 3));
    }
    void TearDown() override { scene.close(); }

    // The index goes straight into the main structure's centre array with no range check, so
    // callers must keep to atoms the loaded file has.
    _Center* at(int i) { return scene.molecule->main->centres[i]; }

    // Two points on the eye's line through the molecule's centre, in model
    // space (the eye looks down -z; the view rotation applies), the second
    // 2 units nearer to the eye. False when the view cannot be inverted.
    bool pointsTowardTheEye(float points[6]) {
        // Model 5 hides the atoms, which leaves the marker alone in the picture. The transforms
        // applied below are still loaded on return, and the pointer test relies on that when it
        // draws model-space points straight away. When the inverse fails, points is left
        // unwritten.
        scene.setModel(5);
        scene.draw();
        GLXApplyTransforms(scene.glx, scene.molecule);
        float mv[16], inverse[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, mv);
        if (invert4(mv, inverse) != 0) return false;
        const float eye[2][3] = {{0, 0, -36.0f}, {0, 0, -34.0f}};
        // The inverse of the modelview matrix takes eye coordinates back to model space. The
        // farther point (z = -36) fills the first three floats and the nearer one (z = -34) the
        // last three.
        V_Trans34(eye[0], inverse, points);
        V_Trans34(eye[1], inverse, points + 3);
        return true;
    }

    ViewScene scene;
};

// Checks that the kind of a constraint chooses both its draw and its pick procedure. Kind 3 must
// get neither, so it is not treated as 1 and 2 combined. All rows pass the same four atoms,
// whatever their kind.
TEST_F(MarksTest, ConstraintProceduresByKind) {
    _Molecule* m = scene.molecule;
    struct Case {
        int kind;
        ConstraintProc draw, pick;
    } cases[] = {
        {1, OGLDrawDistanceConstraint, OGLPickDistanceConstraint},
        {1 | 0x200, OGLDrawNOE1Constraint, OGLPickNOE1Constraint},
        {2, OGLDrawAngleConstraint, OGLPickAngleConstraint},
        {4 | 0x100, OGLDrawDihedralConstraint, OGLPickDihedralConstraint},
        {3, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        _Constraint* constraint = insertConstraint(m, 0, c.kind, at(1), at(3), at(5), at(6), 1, 1, 0, 1);
        ASSERT_NE(constraint, nullptr);
        m->main->changed = 1;
        OpenGLStandardRenderProcs(scene.glx, m->main, m->main, 1);
        EXPECT_EQ(constraint->drawProc, c.draw) << c.kind;
        EXPECT_EQ(constraint->pickProc, c.pick) << c.kind;
    }
    // Constraints between hidden atoms get none.
    scene.setModel(5);
    OpenGLStandardRenderProcs(scene.glx, m->main, m->main, 1);
    // The loop above removes nothing, so this goes over the constraints of all the rows, including
    // those that had procedures while their atoms were visible.
    for (int32_t i = 0; i < m->constraintCount; ++i) EXPECT_EQ(m->constraints[i]->drawProc, nullptr);
}

TEST_F(MarksTest, EveryAnnotationOverTheDipeptide) {
    _Molecule* m = scene.molecule;
    insertConstraint(m, 0, 1, at(0), at(7), nullptr, nullptr, 4.0, 4.0, 1, 1);
    _Constraint* picked = insertConstraint(m, 0, 2, at(1), at(3), at(5), nullptr, 2.0, 2.0, 1, 1);
    picked->marked = 1;
    insertConstraint(m, 0, 4, at(1), at(3), at(5), at(6), 1.0, 1.0, 1, 1);
    insertConstraint(m, 0, 1 | 0x200, at(2), at(4), nullptr, nullptr, 10.0, 10.0, 1, 1);  // near: along the bond
    insertConstraint(m, 0, 1 | 0x200, at(8), at(10), nullptr, nullptr, 0.5, 0.5, 1, 1);   // far: leaning
    at(8)->flags |= kCenterFrozen;
    at(0)->flags |= kCenterFrozen;
    _Center* planeAtoms[3] = {at(3), at(4), at(5)};
    ASSERT_NE(insertPlane(m, planeAtoms, 3), nullptr);
    _Center* pointAtoms[3] = {at(6), at(7), at(8)};
    ASSERT_NE(insertPoint(m, pointAtoms, 3), nullptr);
    m->archive.dipolePresent = 1;
    m->archive.showDipole = 1;
    m->archive.dipole[0] = 1.5;
    Ident(m->archive.dipoleOrientation);
    scene.glx->displayFlags = kGLXConstraints | kGLXFrozen | kGLXPoints | kGLXPlanes | kGLXDipole;
    scene.glx->antsOn = 1;
    // The sides are 40 and 58 pixels long, an outline of about 196 pixels, of which the grey count
    // below asks for more than 80.
    scene.glx->antsRect = Rect {10, 12, 50, 70};
    scene.settle();
    EXPECT_TRUE(SceneMatchesGolden(scene, "annotations.png"));
    // The marquee is grey over the frame.
    EXPECT_GT(scene.pixelsNear(128, 128, 128, 2), 80);
    scene.glx->antsOn = 0;
}

// The arrow needs a dipole above 0.01 in some component and the
// molecule's show flag (the molecule pane's box).
TEST_F(MarksTest, TheDipoleIsDrawnOnlyWhenShownAndLargeEnough) {
    _Molecule* m = scene.molecule;
    scene.setModel(0);
    scene.glx->displayFlags = kGLXDipole;
    m->archive.dipolePresent = 1;
    m->archive.showDipole = 1;
    Ident(m->archive.dipoleOrientation);
    // Each component is under 0.01 in size, yet the vector's length is about 0.0107. A threshold
    // on the length would draw the arrow here, while one on the components does not.
    const double small[3] = {0.005, -0.003, 0.009};
    std::memcpy(m->archive.dipole, small, sizeof small);
    EXPECT_EQ(scene.pixelsNear(200, 200, 0, 2), 0);
    // Only z is raised and the other two stay below the threshold, so one large component is
    // enough.
    m->archive.dipole[2] = 0.5;
    EXPECT_GT(scene.pixelsNear(200, 200, 0, 2), 20);
    // The dipole is still present and large here, so the show flag alone has to suppress the
    // arrow.
    m->archive.showDipole = 0;
    EXPECT_EQ(scene.pixelsNear(200, 200, 0, 2), 0);
}

TEST_F(MarksTest, FrozenHiddenAtomGetsNoMark) {
    scene.glx->displayFlags = kGLXFrozen;
    at(0)->flags |= kCenterFrozen;
    // The frozen flag stays set through the whole test. Only the atom's own model changes, to 5
    // and then to -1, so the mark must follow the atom's visibility.
    at(0)->model = 5;
    scene.settle();
    EXPECT_EQ(scene.pixelsNear(237, 95, 237, 2), 0);
    at(0)->model = -1;
    scene.settle();
    EXPECT_GT(scene.pixelsNear(237, 95, 237, 2), 5);
}

TEST_F(MarksTest, PointerOnlyWhenItsSecondPointIsNearer) {
    float points[6];
    ASSERT_TRUE(pointsTowardTheEye(points));
    _glx* glx = scene.glx;
    // Draws the pointer alone and counts its pixels. Clearing the colour keeps the previous call's
    // pixels out of the count, and clearing the depth keeps its leftovers from hiding the new
    // marker. glFinish completes the drawing before the pixels are read, and the colour must match
    // exactly.
    auto yellowAfterPointer = [&](const float* p) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        OGLDrawPointer(glx, p);
        glFinish();
        int32_t rowBytes = 0;
        const uint8_t* px = scene.pixels(&rowBytes);
        int count = 0;
        for (int y = 0; y < glx->height; ++y)
            for (int x = 0; x < glx->width; ++x) {
                // Rows are rowBytes apart, which need not equal width * 4, and a pixel takes four
                // bytes with red, green and blue first.
                const uint8_t* q = px + y * rowBytes + x * 4;
                if (q[0] == 153 && q[1] == 153 && q[2] == 0) ++count;
            }
        return count;
    };
    EXPECT_GT(yellowAfterPointer(points), 40);
    // The same two points in reverse order: the second is now 2 units farther from the eye than
    // the first, and nothing may be drawn.
    float behind[6];
    std::memcpy(behind, points + 3, 3 * sizeof(float));
    std::memcpy(behind + 3, points, 3 * sizeof(float));
    EXPECT_EQ(yellowAfterPointer(behind), 0);
}

// The frame marks the point evaluated on the picked surface only while the
// properties palette gives one (its hook), the surfaces are shown and the
// current pick is a surface.
TEST_F(MarksTest, EvaluationPointerOverAPickedSurfaceWhileThePaletteGivesIt) {
    // The hook lambda captures nothing, so the points and the palette switch reach it through
    // static variables.
    static float given[6];
    static bool palette;
    ASSERT_TRUE(pointsTowardTheEye(given));  // the marker toward the eye
    _glx* glx = scene.glx;
    // Starting from a copy of the current hooks replaces only evaluationPointer and leaves the
    // others as they were.
    OVViewHooks hooks = OVGetViewHooks();
    hooks.evaluationPointer = [](float points[6]) {
        if (!palette) return 0;
        std::memcpy(points, given, sizeof given);
        return 1;
    };
    const OVViewHooks previous = OVSetViewHooks(hooks);
    // The first row meets all three conditions. Each row that expects no marker differs from it in
    // just one of them, so a failure names the condition that was ignored.
    const struct {
        const char* what;
        bool palette;
        int32_t pick;
        uint32_t flags;
        bool drawn;
    } cases[] = {
        {"a surface picked, the palette shown", true, kElemSurface, kGLXSurfaces, true},
        {"one lobe of an orbital picked", true, kElemSurfaceMinus, kGLXSurfaces, true},
        {"the palette hidden", false, kElemSurface, kGLXSurfaces, false},
        {"an atom picked", true, kElemAtom, kGLXSurfaces, false},
        {"surfaces not shown", true, kElemSurface, 0, false},
    };
    for (const auto& c : cases) {
        palette = c.palette;
        scene.view->pickKind = c.pick;
        glx->displayFlags = c.flags;
        scene.draw();
        const int yellow = scene.pixelsNear(153, 153, 0, 0);
        if (c.drawn)
            EXPECT_GT(yellow, 40) << c.what;
        else
            EXPECT_EQ(yellow, 0) << c.what;
    }
    scene.view->pickKind = 0;
    // The hooks outlive the scene, so they must be put back or later tests would still call this
    // lambda. The checks in the loop are EXPECTs, which do not return early, so this line is
    // reached even when one fails.
    OVSetViewHooks(previous);
}

}  // namespace

namespace {

// The scene starts without a loaded file; each test inserts its own atoms or loads a molecule
// before adding arrows.
class TransitionTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(scene.open(160, 120), 0); }
    void TearDown() override { scene.close(); }

    // Pushes a new transition onto the head of the molecule's list. Centres 0 and 1 are the
    // source, 2 and 3 the target; an end on a single atom passes null for its second centre.
    // calloc leaves the fields not set here at zero, so an arrow is unselected until a test says
    // otherwise.
    _Transition* arrow(_Center* s1, _Center* s2, int sourceKind, _Center* t1, _Center* t2, int targetKind) {
        auto* t = static_cast<_Transition*>(std::calloc(1, sizeof(_Transition)));
        t->centres[0] = s1, t->centres[1] = s2, t->centres[2] = t1, t->centres[3] = t2;
        t->sourceKind = sourceKind;
        t->targetKind = targetKind;
        t->shown = 1;
        t->next = scene.molecule->transitions;
        scene.molecule->transitions = t;
        return t;
    }
    ViewScene scene;
};

TEST_F(TransitionTest, TangentsAreClampedToHalfAndThree) {
    _Molecule* m = scene.molecule;
    struct Case {
        double distance, tangent;
    } cases[] = {{10, 3}, {0.2, 0.5}, {1.5, 1.5}};
    for (const Case& c : cases) {
        // Atoms from earlier rows stay in the molecule, but each arrow refers only to the pair
        // inserted in its own turn.
        _Center* a = insertAtom(m, nullptr, 6, kGeometryTetrahedral, 0, 0, 0, 0);
        _Center* b = insertAtom(m, nullptr, 6, kGeometryTetrahedral, 0, c.distance, 0, 0);
        scene.settle();
        _Transition* t = arrow(a, nullptr, 1, b, nullptr, 1);
        float curve[21][3];
        double head[3], e[3];
        ASSERT_EQ(GLXTransitionCurve(scene.glx, t, curve, head, e), 1);
        // Unbonded atoms: the arrow leaves along s and enters against it.
        EXPECT_NEAR(e[0], -1, 1e-9);
        // h is the target's drawn radius plus a gap of 0.2. The curve stops at T, that far short
        // of the target's centre, while the head's tip lies on the ball's surface at distance - (h
        // - 0.2). For a distance of 0.2, T is minus the radius, so the curve ends on the negative
        // side of the source.
        const double h = OGLGetCenterDrawnRadius(scene.glx, b, GetCenterModel(b), 0) + 0.2;
        const double T = c.distance - h, D = c.tangent;
        // Hermite curve at c = 0.5 with tangents D along x at both ends.
        const double expected = D * 0.5 + (3 * T - D - 2 * D) * 0.25 + (-2 * T + D + D) * 0.125;
        EXPECT_NEAR(curve[10][0], expected, 1e-4) << c.distance;
        EXPECT_NEAR(curve[0][0], 0, 1e-6);
        EXPECT_NEAR(curve[20][0], T, 1e-4);
        EXPECT_NEAR(head[0], c.distance - (h - 0.2), 1e-6);
        // The arrow was pushed at the head, so its next is the rest of the list. It has to be read
        // before freeTransition releases the record.
        scene.molecule->transitions = t->next;
        freeTransition(m, t);
        scene.molecule->transitions = nullptr;
    }
}

TEST_F(TransitionTest, ArrowsBetweenAtomsBondsAndGaps) {
    ASSERT_TRUE(scene.load(kData + "/dipeptide.mol3d", 2));
    auto at = [&](int i) { return scene.molecule->main->centres[i]; };
    arrow(at(2), nullptr, 1, at(9), nullptr, 1);                  // atom to atom
    _Transition* picked = arrow(at(3), at(4), 2, at(8), at(10), 8);  // bond to bond
    picked->selected = 1;
    arrow(at(0), nullptr, 1, at(5), at(7), 0);                    // atom to a gap
    // This arrow and the one from an atom to itself stay in the list while the picture is drawn,
    // so the golden image also checks that they are left out.
    _Transition* hidden = arrow(at(1), nullptr, 1, at(6), nullptr, 1);
    hidden->shown = 0;
    arrow(at(1), nullptr, 1, at(1), nullptr, 1);  // no length: not drawn
    EXPECT_TRUE(SceneMatchesGolden(scene, "transitions.png"));
    EXPECT_GT(scene.pixelsNear(160, 160, 0, 4), 10);  // the selected one
}

}  // namespace
