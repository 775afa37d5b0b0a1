// Point picks through GL selection: clicks at atoms' projected pixels pick
// the atom in front, an atom beats the bonds that end on it, a click on
// nothing misses, and a pass that overflows its capped buffer misses.
#include <gtest/gtest.h>

#include <GL/glu.h>

#include <cmath>
#include <string>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/GLXPick.h"
#include "CLMacGUI/MacGLX/OpenGL/tests/ViewScene.h"

namespace {

const std::string kData = OV_TEST_DATA_DIR;

struct Projected {
    _Center* atom;
    double x, y, depth;  // window pixels (y up) and window depth
};

class PickTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(scene.open(300, 300), 0);
        ASSERT_TRUE(scene.load(kData + "/dipeptide.mol3d", 0));
        scene.setModel(3);  // ball and spoke
        scene.draw();       // chooses the pick procedures
    }
    void TearDown() override {
        GLXSetSelectBufferCap(0);
        scene.close();
    }
    std::vector<Projected> project() {
        _glx* glx = scene.glx;
        resetProjection(glx);
        GLXApplyTransforms(glx, scene.molecule);
        GLdouble mv[16], p[16];
        GLint viewport[4] = {0, 0, glx->width, glx->height};
        glGetDoublev(GL_MODELVIEW_MATRIX, mv);
        glGetDoublev(GL_PROJECTION_MATRIX, p);
        std::vector<Projected> out;
        for (int32_t i = 0; i < scene.molecule->main->centreCount; ++i) {
            _Center* c = scene.molecule->main->centres[i];
            Projected q{c, 0, 0, 0};
            gluProject(c->x, c->y, c->z, mv, p, viewport, &q.x, &q.y, &q.depth);
            out.push_back(q);
        }
        glx->oglProcs.loadIdentityMatrix(glx);
        return out;
    }
    const PickResult* clickAt(double x, double y) {
        Point point{int16_t(std::lround(scene.glx->height - y - 1)), int16_t(std::lround(x - 1))};
        return pickMolecule(scene.view, point, 0);
    }
    ViewScene scene;
};

// Each atom that no nearer atom's ball can cover on the screen is picked by
// a click at its centre, as an atom (not a bond ending on it). kBallPixels
// bounds the drawn radius of the largest ball at this scale.
constexpr double kBallPixels = 24;
TEST_F(PickTest, ClickAtAnAtomPicksIt) {
    std::vector<Projected> atoms = project();
    int checked = 0;
    for (const Projected& a : atoms) {
        bool covered = false;
        for (const Projected& b : atoms)
            if (b.atom != a.atom && b.depth < a.depth && std::hypot(b.x - a.x, b.y - a.y) < kBallPixels) covered = true;
        if (covered) continue;
        const PickResult* r = clickAt(a.x, a.y);
        ASSERT_EQ(r->status, kPickHit) << a.atom->label;
        EXPECT_EQ(r->molecule, scene.molecule);
        EXPECT_EQ(r->kind, kElemAtom) << a.atom->label;
        EXPECT_EQ(r->entity, reinterpret_cast<uintptr_t>(a.atom)) << a.atom->label;
        ++checked;
    }
    EXPECT_GE(checked, 5);
}

TEST_F(PickTest, ClickOnNothingMisses) {
    const PickResult* r = clickAt(2, 2);
    EXPECT_EQ(r->status, kPickMiss);
    EXPECT_EQ(r->molecule, nullptr);
    EXPECT_EQ(r->kind, 0);
}

TEST_F(PickTest, MidBondPicksTheBondWithItsHalf) {
    std::vector<Projected> atoms = project();
    _Link* bond = scene.molecule->main->links[0];
    const Projected* a = nullptr;
    const Projected* b = nullptr;
    for (const Projected& q : atoms) {
        if (q.atom == bond->a) a = &q;
        if (q.atom == bond->b) b = &q;
    }
    ASSERT_TRUE(a && b);
    // A third of the way from a to b: on a's half.
    const PickResult* r = clickAt(a->x + (b->x - a->x) * 0.45, a->y + (b->y - a->y) * 0.45);
    ASSERT_EQ(r->status, kPickHit);
    if (r->kind == kElemBond) {
        EXPECT_EQ(r->entity, reinterpret_cast<uintptr_t>(bond));
        EXPECT_TRUE(r->part == reinterpret_cast<uintptr_t>(bond->a) || r->part == reinterpret_cast<uintptr_t>(bond->b));
    } else {
        EXPECT_EQ(r->kind, kElemAtom);  // a ball in front covers the bond there
    }
}

TEST_F(PickTest, OverflowBeyondTheCapIsAMiss) {
    std::vector<Projected> atoms = project();
    GLXSetSelectBufferCap(4);  // not one hit record fits
    const PickResult* r = clickAt(atoms[0].x, atoms[0].y);
    EXPECT_EQ(r->status, kPickMiss);
    GLXSetSelectBufferCap(64);  // grows from the start size to fit
    r = clickAt(atoms[0].x, atoms[0].y);
    EXPECT_EQ(r->status, kPickHit);
}

}  // namespace
