// View motions: drag and wheel steps against their rates, moving fragments
// and their undo, centres that keep a molecule in place on the screen.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/GLXMotion.h"
#include "CLMacGUI/MacGLX/OpenGL/tests/ViewScene.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/model/VectorMath.h"
#include "CLMacGUI/surfaces/Surfaces.h"

namespace {

class MotionTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(scene.open(200, 200), 0);
        m = scene.molecule;
        // Two fragments: a C-O pair and a lone N.
        _Center* c = insertAtom(m, nullptr, 6, kGeometryTetrahedral, 0, 0, 0, 0);
        _Center* o = insertAtom(m, nullptr, 8, kGeometryTerminal, 0, 1.2, 0, 0);
        insertLink(m, c, o, 2);
        insertAtom(m, nullptr, 7, kGeometryTetrahedral, 0, 0, 3, 0);
        verifyFragments(m);
        centerMolecule(m);
        record = scene.view->record;
        preferences.globalRotate = 1;
        scene.glx->redrawProc = nullptr;  // the motion math only
    }
    void TearDown() override { scene.close(); }
    void drag(void (*motion)(_glx*, Point), int dh, int dv) {
        startMotion(scene.glx, Point{100, 100});
        motion(scene.glx, Point{int16_t(100 + dv), int16_t(100 + dh)});
    }
    // Angle of the turn from before to the record's rotation now.
    double turnAngle(const float before[16]) {
        double trace = 0;
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) trace += double(before[4 * i + k]) * record->rotation[4 * i + k];
        return std::acos(std::fmin(1.0, std::fmax(-1.0, (trace - 1) / 2)));
    }
    // Where the atom is drawn in the view (before the view-wide steps).
    void screenOf(const _Center* c, double out[3]) {
        float p[3] = {float(c->x - m->main->centre[0]), float(c->y - m->main->centre[1]),
                      float(c->z - m->main->centre[2])};
        float q[3];
        V_Trans34(p, record->rotation, q);
        for (int k = 0; k < 3; ++k) out[k] = record->translation[k] + record->scale * q[k];
    }
    ViewScene scene;
    _Molecule* m = nullptr;
    GLXViewRec* record = nullptr;
};

TEST_F(MotionTest, DragAndSpinRates) {
    const struct {
        const char* name;
        void (*motion)(_glx*, Point);
        int dh, dv;
        double radians;
    } cases[] = {
        {"rotate right 100 px", MainRotate, 100, 0, 1.0},
        {"rotate up 30 px", MainRotate, 0, -30, 0.3},
        {"rotate object diagonal", MainRotateObject, 30, -40, 0.5},
        {"z-spin 10 px up", MainZSpin, 0, -10, 10 * M_PI / 180},
        {"spin object 10 px up", MainSpinObject, 0, -10, 0.1},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        float before[16];
        std::memcpy(before, record->rotation, sizeof before);
        drag(row.motion, row.dh, row.dv);
        EXPECT_NEAR(turnAngle(before), row.radians, 1e-4);
    }
}

TEST_F(MotionTest, DragRightTurnsTheFrontToTheRight) {
    Ident(record->rotation);
    float front[3] = {0, 0, 1}, turned[3];
    drag(MainRotate, 10, 0);
    V_Trans34(front, record->rotation, turned);
    EXPECT_GT(turned[0], 0.05f);
}

TEST_F(MotionTest, ScaleByDragAndWheel) {
    const struct {
        const char* name;
        int pixelsUp, wheel;
        double factor;
    } cases[] = {
        {"drag 100 px up", 100, 0, 1.1},
        {"drag 50 px down", -50, 0, 0.95},
        {"wheel 3", 0, 3, 1.03},
        {"wheel -100: factor 0, ignored", 0, -100, 1.0},
        {"wheel -99: factor 0.01, ignored", 0, -99, 1.0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        scene.glx->scale = 2;
        scene.glx->transX = 1;
        if (row.wheel)
            MainScaleMainWheel(scene.glx, row.wheel, Point{10, 10});
        else
            drag(MainScaleMainMouse, 0, -row.pixelsUp);
        EXPECT_NEAR(scene.glx->scale, 2 * row.factor, 1e-5);
        // One molecule view: the molecule grows about itself.
        EXPECT_NEAR(scene.glx->transX, 1 / row.factor, 1e-5);
    }
}

// A picked slice takes the motions instead of the view: a wheel step
// scales its sheet, a drag moves it, and it samples its volume again.
TEST_F(MotionTest, PickedSliceTakesTheMotions) {
    SliceRec* slice = makeSlice(m, "slice=potential resolution=med");
    ASSERT_NE(slice, nullptr);
    loadPlaneSlice(slice);
    // A volume whose value is its x coordinate, over the whole scene.
    _vl volume{};
    std::vector<float> values(size_t(11) * 11 * 11);
    for (int k = 0; k < 11; ++k)
        for (int j = 0; j < 11; ++j)
            for (int i = 0; i < 11; ++i) values[size_t(i + 11 * (j + 11 * k))] = -5.0f + i;
    for (int a = 0; a < 3; ++a) {
        volume.div[a] = 11;
        volume.first[a] = -5;
        volume.last[a] = 5;
    }
    volume.step = 1;
    volume.values = values.data();
    volume.useCount = 1;
    slice->volume = &volume;
    scene.view->pickKind = 0x8000;
    scene.view->pickedObject = slice;
    const float scaleBefore = scene.glx->scale;
    const float axis = slice->transform->rotation[2];
    MainScaleMainWheel(scene.glx, 10, Point{10, 10});
    EXPECT_EQ(scene.glx->scale, scaleBefore) << "the view keeps its scale";
    EXPECT_NEAR(slice->transform->rotation[2], axis * 1.1f, 1e-5) << "the sheet grew about its centre";
    // The sheet's centre in view coordinates (x to the right).
    auto viewX = [&] {
        const float* t = slice->transform->rotation;
        float p[3] = {float(t[12] - m->main->centre[0]), float(t[13] - m->main->centre[1]),
                      float(t[14] - m->main->centre[2])};
        float q[3];
        V_Trans34(p, record->rotation, q);
        return record->translation[0] + record->scale * q[0];
    };
    const float x = viewX();
    drag(MainTranslate, 20, 0);
    EXPECT_GT(viewX(), x + 0.01f) << "dragged to the right";
    const float* t = slice->transform->rotation;
    EXPECT_NEAR(slice->transform->radius, std::sqrt(t[12] * t[12] + t[13] * t[13] + t[14] * t[14]), 1e-5);
    ASSERT_NE(slice->values, nullptr);
    // The sheet's centre sample lies at the new centre: its value is its x.
    const int centre = 30 * 60 + 30;
    const float* p = slice->points + 3 * centre;
    EXPECT_NEAR(slice->values[centre], t[0] * p[0] + t[4] * p[1] + t[8] * p[2] + t[12], 1e-4);
    slice->volume = nullptr;
    scene.view->pickKind = 0;
    scene.view->pickedObject = nullptr;
}

TEST_F(MotionTest, NoMovementChangesNothing) {
    float before[16];
    std::memcpy(before, record->rotation, sizeof before);
    scene.glx->tumble = 5;
    drag(MainRotate, 0, 0);
    EXPECT_EQ(std::memcmp(before, record->rotation, sizeof before), 0);
    EXPECT_EQ(scene.glx->tumble, 0);
}

// A moving fragment turns in its atoms' coordinates, the rest stays, and
// the drag is one undoable edit.
TEST_F(MotionTest, MovingFragmentRotatesItsAtomsAndUndoes) {
    _Center* n = m->main->centres[2];
    _Structure* fragment = n->fragment;
    ASSERT_NE(fragment, nullptr);
    ASSERT_NE(fragment, m->main);
    _Center* c = m->main->centres[0];
    _Center* o = m->main->centres[1];
    ASSERT_NE(c->fragment, fragment);
    double cBefore[3] = {c->x, c->y, c->z};
    double distance = GetCenterDistance(c, o);
    setMovingFragment(m, c->fragment);
    EXPECT_EQ(isMovingFragment(m, c->fragment), 1);
    EXPECT_EQ(isMovingFragment(m, fragment), 0);
    float rotation[16];
    std::memcpy(rotation, record->rotation, sizeof rotation);
    // One drag of two steps: one undoable edit.
    startMotion(scene.glx, Point{100, 100});
    MainRotateObject(scene.glx, Point{100, 150});
    MainRotateObject(scene.glx, Point{80, 150});
    EXPECT_EQ(std::memcmp(rotation, record->rotation, sizeof rotation), 0) << "the view did not turn";
    EXPECT_NE(c->x, cBefore[0]);
    EXPECT_NEAR(GetCenterDistance(c, o), distance, 1e-9);
    EXPECT_EQ(n->x, 0);
    EXPECT_TRUE(m->motionKind & kMotionFragment);
    FinishDragEdit(m);
    EXPECT_EQ(m->motionKind, 0);
    EXPECT_STREQ(GetUndoMenuState()->title, "Undo Fragment Movement");
    ASSERT_EQ(UndoStructure(m), 0);
    _Center* restored = m->main->centres[0];
    EXPECT_NEAR(restored->x, cBefore[0], 1e-4);
    EXPECT_NEAR(restored->y, cBefore[1], 1e-4);
    EXPECT_STREQ(GetUndoMenuState()->title, "Redo Fragment Movement");
}

TEST_F(MotionTest, RecentringKeepsAtomsInPlaceOnTheScreen) {
    record->scale = 1.5f;
    record->translation[0] = 0.7f;
    V_RotateAxis4(record->rotation, 0.4f, 'y');
    _Center* c = m->main->centres[0];
    double before[3], after[3];
    screenOf(c, before);
    insertAtom(m, nullptr, 6, kGeometryTetrahedral, 0, 5, 5, 5);
    updateCenterMolecule(m);
    screenOf(c, after);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(after[k], before[k], 1e-4) << k;
    // adjustMoleculeCenter: another centre, the same place on the screen.
    const double centre[3] = {1, -2, 0.5};
    adjustMoleculeCenter(m, centre);
    screenOf(c, after);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(after[k], before[k], 1e-4) << k;
}

TEST_F(MotionTest, PerspectiveDeltaNeverUsesATinyFactor) {
    _glx* glx = scene.glx;
    glx->orthographic = 0;
    glx->scale = 1;
    glx->pixelSize = 0.01f;
    glx->eyeDistance = 10;
    glx->transZ = 0;
    float dx = 10, dy = 10;
    dragDeltaToScene(&dx, &dy, glx, 20);  // behind the eye
    EXPECT_FLOAT_EQ(dx, 10 * 0.005f);
    dx = 10, dy = -4;
    dragDeltaToScene(&dx, &dy, glx, 0);
    EXPECT_FLOAT_EQ(dx, 10 * 0.1f);
    EXPECT_FLOAT_EQ(dy, -4 * 0.1f);
}

}  // namespace
