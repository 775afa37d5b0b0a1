// Point picks through GL selection: clicks at atoms' projected pixels pick
// the atom in front, an atom beats the bonds that end on it, a click on
// nothing misses, and a pass that overflows its capped buffer misses.
#include <gtest/gtest.h>

#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/GLXPick.h"
#include "CLMacGUI/shell/GLXPickModes.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXPickStack.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/ReactionArrows.h"
#include "CLMacGUI/shell/Modes.h"
#include "CLMacGUI/MacGLX/OpenGL/bench/FrameBenchScene.h"
#include "CLMacGUI/MacGLX/OpenGL/tests/ViewScene.h"

namespace {

const std::string kData = std::string(OV_SOURCE_DIR) + "/CLMacGUI/MacGLX/OpenGL/tests/data";

struct Projected {
    _Center* atom;
    double x, y, depth;  // window pixels (y up) and window depth
};

// Window pixels (y up) and depth of a point in the molecule's frame.
Projected ProjectPoint(ViewScene& scene, double x, double y, double z) {
    GLdouble mv[16], p[16];
    GLint viewport[4];
    scene.matrices(mv, p, viewport);
    Projected q{nullptr, 0, 0, 0};
    gluProject(x, y, z, mv, p, viewport, &q.x, &q.y, &q.depth);
    return q;
}

// The view point (top-left origin) of window pixels.
Point ViewPoint(const _glx* glx, double x, double y) {
    return Point{int16_t(std::lround(glx->height - y - 1)), int16_t(std::lround(x - 1))};
}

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
        std::vector<Projected> out;
        for (int32_t i = 0; i < scene.molecule->main->centreCount; ++i) {
            _Center* c = scene.molecule->main->centres[i];
            Projected q = ProjectPoint(scene, c->x, c->y, c->z);
            q.atom = c;
            out.push_back(q);
        }
        return out;
    }
    const PickResult* clickAt(double x, double y) {
        return pickMolecule(scene.view, ViewPoint(scene.glx, x, y), 0);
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

// A shown object group is drawn as a band around each of its atoms in the
// search colour; a click on the band names the group and the atom, a click
// at the atom's centre still the atom. A hidden group is neither.
TEST_F(PickTest, AnObjectGroupIsDrawnAndPickedAroundItsAtoms) {
    // The atom with the most room around it on the screen.
    std::vector<Projected> atoms = project();
    const Projected* free = nullptr;
    double room = 0;
    for (const Projected& a : atoms) {
        double nearest = 1e9;
        for (const Projected& b : atoms)
            if (b.atom != a.atom) nearest = std::min(nearest, std::hypot(b.x - a.x, b.y - a.y));
        if (nearest > room) {
            room = nearest;
            free = &a;
        }
    }
    ASSERT_NE(free, nullptr);
    _Molecule* m = scene.molecule;
    _ObjectGroup* group = AddGroup(m);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(AddGroupArray(group, 1), 0);
    group->members[0] = GroupMember{1, free->atom};
    group->flag = 1;
    colorSettings.entries[kColorSearch].color = kDefaultColorEntries[kColorSearch].color;
    uint8_t red, green, blue, alpha;
    unpackColor(colorSettings.entries[kColorSearch].color, &red, &green, &blue, &alpha);
    auto searchPixels = [&] { return scene.pixelsNear(red, green, blue, 40); };
    const int without = searchPixels();
    m->main->changed = 1;
    const int with = searchPixels();
    EXPECT_GT(with, without + 50) << "the band is drawn";
    // Outward from the atom's centre: the atom, then the band.
    const PickResult* r = clickAt(free->x, free->y);
    ASSERT_EQ(r->status, kPickHit);
    EXPECT_EQ(r->kind, kElemAtom);
    // Outward in eight directions, up to the band.
    auto bandHits = [&] {
        int hits = 0;
        for (int k = 0; k < 8; ++k)
            for (int d = 1; d < 2 * kBallPixels; ++d) {
                r = clickAt(free->x + d * std::cos(k * M_PI / 4), free->y + d * std::sin(k * M_PI / 4));
                if (r->status != kPickHit || r->kind != kElemGroup) continue;
                EXPECT_EQ(r->entity, reinterpret_cast<uintptr_t>(group));
                EXPECT_EQ(r->part, reinterpret_cast<uintptr_t>(free->atom));
                ++hits;
                break;
            }
        return hits;
    };
    EXPECT_GE(bandHits(), 4) << "a click on the band picks the group";
    const element pick{kElemGroup, reinterpret_cast<uintptr_t>(group), 0, nullptr};
    EXPECT_EQ(markEntity(&pick, 1), m->view);
    EXPECT_EQ(group->marked, 1);
    clearAllMarked(m);
    EXPECT_EQ(group->marked, 0);
    // Hidden: nothing drawn or picked.
    group->flag = 0;
    EXPECT_LE(searchPixels(), without);
    EXPECT_EQ(bandHits(), 0);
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

// Box corners, reaction arrows and ribbons take part in the pick pass: a
// click on each names it (a corner by its number, part 0), and the marks
// follow the mode logic.
class PickAnnotationsTest : public PickTest {
  protected:
    Projected projectPoint(double x, double y, double z) { return ProjectPoint(scene, x, y, z); }
    // Atoms and bonds out of the pass, as hidden ones are.
    void hideAtoms() {
        _Structure* s = scene.molecule->main;
        for (int32_t i = 0; i < s->centreCount; ++i) s->centres[i]->pickProc = nullptr;
        for (int32_t i = 0; i < s->linkCount; ++i) s->links[i]->pick = nullptr;
    }
};

TEST_F(PickAnnotationsTest, BoxCornersAreHitByNumber) {
    _Molecule* m = scene.molecule;
    DisplayBox& box = m->boxes[0];
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (int32_t i = 0; i < m->main->centreCount; ++i) {
        const double at[3] = {m->main->centres[i]->x, m->main->centres[i]->y, m->main->centres[i]->z};
        for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], float(at[a])), hi[a] = std::max(hi[a], float(at[a]));
    }
    for (int a = 0; a < 3; ++a) box.minimum[a] = lo[a] - 0.5f, box.maximum[a] = hi[a] + 0.5f;
    box.show = 1;
    hideAtoms();
    // Corners number x, then y, then z, minimum first. The glyph points into
    // the box: click just inside each projected corner.
    int hits = 0;
    for (int k = 1; k <= 8; ++k) {
        const float x = (k - 1) & 1 ? box.maximum[0] - 0.05f : box.minimum[0] + 0.05f;
        const float y = (k - 1) & 2 ? box.maximum[1] - 0.05f : box.minimum[1] + 0.05f;
        const float z = (k - 1) & 4 ? box.maximum[2] - 0.05f : box.minimum[2] + 0.05f;
        const Projected q = projectPoint(x, y, z);
        const PickResult* r = clickAt(q.x, q.y);
        ASSERT_EQ(r->status, kPickHit) << "corner " << k;
        if (r->kind != kElemBoxCorner) continue;  // an edge or side only: not a corner
        EXPECT_GE(r->entity, 1u);
        EXPECT_LE(r->entity, 8u);
        EXPECT_EQ(r->part, 0u);
        ++hits;
    }
    EXPECT_GE(hits, 6) << "corners of the box are picked as corners";

    // The middle of an edge is no corner: its hits are dropped.
    const Projected edge = projectPoint((box.minimum[0] + box.maximum[0]) / 2, box.minimum[1], box.minimum[2]);
    const PickResult* r = clickAt(edge.x, edge.y);
    EXPECT_TRUE(r->status == kPickMiss || r->kind != kElemBoxCorner);

    // The mode logic marks the corner in the box and View's miss clears it.
    element corner{kElemBoxCorner, 3, 0, nullptr};
    scene.glx->pickMask = modeSelectivity[2].mask | kElemBoxCorner;
    ASSERT_EQ(handlePickMode(scene.glx, &corner, 2, 0), 1);
    EXPECT_EQ(box.cornerHighlight[2], 1);
    EXPECT_EQ(getStackLabels(scene.glx), "Corner");
    ASSERT_EQ(handlePickMode(scene.glx, &corner, 2, 0), 1) << "picked again: popped";
    EXPECT_EQ(box.cornerHighlight[2], 0);
    EXPECT_EQ(sizePickStack(scene.glx), 0);
    box.cornerHighlight[5] = 1;
    clearAllMarked(m);
    EXPECT_EQ(box.cornerHighlight[5], 0);
}

TEST_F(PickAnnotationsTest, AReactionArrowIsHitAsItsRecord) {
    _Molecule* m = scene.molecule;
    _Center* from = m->main->centres[0];
    _Center* to = m->main->centres[m->main->centreCount - 1];
    _Transition* t = NewTransition(m);
    ASSERT_NE(t, nullptr);
    t->centres[0] = from, t->centres[2] = to;
    t->sourceKind = 1, t->targetKind = 1, t->shown = 1;
    hideAtoms();
    float curve[21][3];
    double head[3], e[3];
    ASSERT_EQ(GLXTransitionCurve(scene.glx, t, curve, head, e), 1);
    const Projected q = projectPoint(curve[10][0], curve[10][1], curve[10][2]);
    const PickResult* r = clickAt(q.x, q.y);
    ASSERT_EQ(r->status, kPickHit);
    EXPECT_EQ(r->kind, kElemTransition);
    EXPECT_EQ(r->entity, reinterpret_cast<uintptr_t>(t));
    EXPECT_EQ(r->part, 0u);
    // Marked while picked; the molecule's marks clear it.
    element pick{kElemTransition, r->entity, 0, nullptr};
    EXPECT_NE(markEntity(&pick, 1), nullptr);
    EXPECT_EQ(t->selected, 1);
    clearAllMarked(m);
    EXPECT_EQ(t->selected, 0);
    // A hidden (incomplete) arrow is not in the pass.
    t->shown = 0;
    EXPECT_NE(clickAt(q.x, q.y)->kind, kElemTransition);
}

TEST(PickRibbons, ARibbonIsHitAsItsResidue) {
    ViewScene scene;
    ASSERT_EQ(scene.open(160, 120), 0);
    ASSERT_TRUE(scene.load(kData + "/backbone.mol3d", 0));
    ASSERT_EQ(scene.loadPeptides(kData + "/backbone.mol3d"), 64);
    _Molecule* m = scene.molecule;
    scene.glx->scale = 0.55f;
    scene.draw();
    _Structure* s = m->main;
    for (int32_t i = 0; i < s->centreCount; ++i) s->centres[i]->pickProc = nullptr;
    for (int32_t i = 0; i < s->linkCount; ++i) s->links[i]->pick = nullptr;
    // Clicks at the alpha carbons of the middle residues.
    auto clickAtom = [&](const _Center* c) {
        const Projected q = ProjectPoint(scene, c->x, c->y, c->z);
        return pickMolecule(scene.view, ViewPoint(scene.glx, q.x, q.y), 0);
    };
    // Without the ribbon bit nothing is there.
    EXPECT_EQ(clickAtom(m->peptides[30]->ca)->status, kPickMiss);
    s->ribbonWord |= 0x1;
    int residues = 0;
    for (int k = 20; k < 40; ++k) {
        const PickResult* r = clickAtom(m->peptides[k]->ca);
        if (r->status != kPickHit) continue;
        ASSERT_EQ(r->kind, kElemResidue);
        bool known = false;
        for (int32_t i = 0; i < m->residueCount; ++i) known = known || r->entity == reinterpret_cast<uintptr_t>(m->residues[i]);
        EXPECT_TRUE(known);
        ++residues;
    }
    EXPECT_GE(residues, 15) << "the ribbon passes by its alpha carbons";
    element pick{kElemResidue, reinterpret_cast<uintptr_t>(m->residues[3]), 0, nullptr};
    markEntity(&pick, 1);
    EXPECT_EQ(m->residues[3]->marked, 1);
    clearAllMarked(m);
    EXPECT_EQ(m->residues[3]->marked, 0);
    scene.close();
}

// A long bond seen from the side: a click on either half names the bond and
// the atom that half ends on; a click at an atom names the atom.
TEST(PickBondHalves, EachHalfNamesItsEndAtom) {
    ViewScene scene;
    ASSERT_EQ(scene.open(200, 200), 0);
    _Molecule* m = scene.molecule;
    _Center* a = insertAtom(m, nullptr, 6, kGeometryTerminal, 0, -1.6, 0, 0);
    _Center* b = insertAtom(m, nullptr, 6, kGeometryTerminal, 0, 1.6, 0, 0);
    _Link* bond = insertLink(m, a, b, 1);
    ASSERT_TRUE(a && b && bond);
    scene.setModel(3);
    scene.draw();
    auto clickAtX = [&](double x) {
        const Projected q = ProjectPoint(scene, x, 0, 0);
        return *pickMolecule(scene.view, ViewPoint(scene.glx, q.x, q.y), 0);
    };
    struct Case {
        double x;
        int32_t kind;
        const void* entity;
        const void* part;
    } cases[] = {{-0.5, kElemBond, bond, a}, {0.5, kElemBond, bond, b}, {-1.6, kElemAtom, a, nullptr},
                 {1.6, kElemAtom, b, nullptr}};
    for (const Case& c : cases) {
        const PickResult r = clickAtX(c.x);
        ASSERT_EQ(r.status, kPickHit) << c.x;
        EXPECT_EQ(r.kind, c.kind) << c.x;
        EXPECT_EQ(r.entity, reinterpret_cast<uintptr_t>(c.entity)) << c.x;
        EXPECT_EQ(r.part, reinterpret_cast<uintptr_t>(c.part)) << c.x;
    }
    scene.close();
}

}  // namespace

// Passing over shapes outside the pick box changes no pick: a grid of
// clicks over the 1,000-atom scene in wire and ball-and-spoke, in an
// off-screen view and in a window view, gives the result of the pass that
// draws every shape.
TEST(PickCulling, SameHitsAsDrawingEveryShape) {
    for (const bool inWindow : {false, true}) {
        ViewScene scene;
        ASSERT_EQ(inWindow ? scene.openInWindow(200, 150) : scene.open(200, 150), 0);
        AddFrameBenchMolecule(scene.molecule, 150);
        scene.glx->scale = 0.7f;
        for (const int model : {0, 3}) {
            scene.setModel(model);
            scene.draw();
            int hits = 0;
            for (int16_t v = 5; v < 150; v += 18)
                for (int16_t h = 5; h < 200; h += 18) {
                    GLXSetPickCulling(false);
                    const PickResult reference = *pickMolecule(scene.view, Point{v, h}, 0);
                    GLXSetPickCulling(true);
                    const PickResult culled = *pickMolecule(scene.view, Point{v, h}, 0);
                    SCOPED_TRACE(testing::Message() << (inWindow ? "window" : "off-screen") << " model " << model
                                                    << " at " << h << "," << v);
                    EXPECT_EQ(culled.status, reference.status);
                    EXPECT_EQ(culled.kind, reference.kind);
                    EXPECT_EQ(culled.entity, reference.entity);
                    EXPECT_EQ(culled.part, reference.part);
                    hits += reference.status == kPickHit;
                }
            EXPECT_GT(hits, 5) << model;  // the grid does hit the scene
        }
        scene.close();
    }
}
