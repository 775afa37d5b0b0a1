// The main window's view driven as a person drives it, through the event
// harness: clicks at atoms' projected pixels, drags with the modifier keys,
// the marquee, the still press's menu, the contextual menus and the keys
// of the view.
#include <gtest/gtest.h>

#include <GL/glu.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "CLMacGUI/shell/GLXHIView.h"
#include "CLMacGUI/shell/GLXMainView.h"
#include "CLMacGUI/shell/GLXPickMenus.h"
#include "CLMacGUI/shell/GLXPickModes.h"
#include "CLMacGUI/shell/tests/MainWindowScene.h"
#include "CLMacGUI/mechanics/Minimizer.h"

namespace {

class MainWindowView : public MainWindowScene {};

// The view's window point of an atom and its window depth (GL y up).
struct Projected {
    _Center* atom;
    double x, y, depth;
};

std::vector<Projected> project(MainWindowScene& s) {
    GLdouble mv[16], p[16];
    GLint viewport[4];
    s.scene.matrices(mv, p, viewport);
    std::vector<Projected> out;
    for (int32_t i = 0; i < s.scene.molecule->main->centreCount; ++i) {
        _Center* c = s.scene.molecule->main->centres[i];
        Projected q{c, 0, 0, 0};
        gluProject(c->x, c->y, c->z, mv, p, viewport, &q.x, &q.y, &q.depth);
        out.push_back(q);
    }
    return out;
}

// The view point whose pick box is centred on the GL window point.
Point viewPointAt(const _glx* glx, double x, double y) {
    return Point{int16_t(std::lround(glx->height - y - 1)), int16_t(std::lround(x - 1))};
}

TEST_F(MainWindowView, TheWindowHasAFocusableGLXHIView) {
    ASSERT_NE(glx()->hiView, nullptr);
    EXPECT_TRUE(HIObjectIsOfClass(reinterpret_cast<HIObjectRef>(glx()->hiView), kGLXHIViewClassID));
    EXPECT_EQ(GetWindowGLX(window()), glx());
    Rect port, view;
    GetWindowPortBounds(window(), &port);
    GetControlBounds(glx()->hiView, &view);
    EXPECT_EQ(view.bottom, port.bottom - kStatusAreaHeight) << "the status area stays free";
    EXPECT_EQ(glx()->width, port.right);
    // A click takes the keyboard focus even without a molecule.
    DropMolecule();
    ClearKeyboardFocus(window());
    click(Point{50, 50});
    ControlRef focus = nullptr;
    GetKeyboardFocus(window(), &focus);
    EXPECT_EQ(focus, glx()->hiView);
    // A resize of the window resizes the view.
    ASSERT_EQ(OVResizeWindow(window(), 500, 420), noErr);
    GetControlBounds(glx()->hiView, &view);
    EXPECT_EQ(view.right, 500);
    EXPECT_EQ(glx()->width, 500);
    EXPECT_EQ(glx()->height, 420 - kStatusAreaHeight);
}

// Clicks at random points of a 300-atom scene of balls pick the atom whose
// sphere a ray test over the pick box finds nearest to the eye.
TEST_F(MainWindowView, RandomClicksPickTheNearestSphere) {
    std::mt19937 random(23);
    std::uniform_real_distribution<double> coordinate(-9, 9);
    std::vector<std::array<double, 3>> placed;
    while (placed.size() < 300) {
        std::array<double, 3> p = {coordinate(random), coordinate(random), coordinate(random)};
        bool apart = true;
        for (const auto& q : placed)
            if (std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]) < 2.2) apart = false;
        if (!apart) continue;
        placed.push_back(p);
        insertAtom(scene.molecule, nullptr, 6, kGeometryTetrahedral, 0, p[0], p[1], p[2]);
    }
    scene.setModel(3);
    glx()->scale = 0.8f;  // room around the molecule for misses
    scene.draw();
    _glx* g = glx();
    GLdouble mv[16], pr[16];
    GLint viewport[4];
    scene.matrices(mv, pr, viewport);

    // The nearest sphere (radii times grow) along the rays of the 6 x 6 pick
    // box around the GL point (x, y); second gets the runner-up's distance.
    auto rayTest = [&](double x, double y, double grow, double* best, double* second) -> _Center* {
        _Center* found = nullptr;
        *best = *second = 1e30;
        std::vector<double> nearest(scene.molecule->main->centreCount, 1e30);
        for (double dx = -2.5; dx <= 2.5; dx += 1)
            for (double dy = -2.5; dy <= 2.5; dy += 1) {
                double a[3], b[3];
                gluUnProject(x + dx, y + dy, 0, mv, pr, viewport, &a[0], &a[1], &a[2]);
                gluUnProject(x + dx, y + dy, 1, mv, pr, viewport, &b[0], &b[1], &b[2]);
                double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
                const double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                for (double& k : d) k /= l;
                for (int32_t i = 0; i < scene.molecule->main->centreCount; ++i) {
                    const _Center* c = scene.molecule->main->centres[i];
                    const double r = grow * OGLGetCenterDrawnRadius(g, c, 3, 0);
                    const double o[3] = {a[0] - c->x, a[1] - c->y, a[2] - c->z};
                    const double bq = o[0] * d[0] + o[1] * d[1] + o[2] * d[2];
                    const double cq = o[0] * o[0] + o[1] * o[1] + o[2] * o[2] - r * r;
                    const double disc = bq * bq - cq;
                    if (disc < 0) continue;
                    nearest[i] = std::min(nearest[i], -bq - std::sqrt(disc));
                }
            }
        for (int32_t i = 0; i < scene.molecule->main->centreCount; ++i) {
            if (nearest[i] < *best) {
                *second = *best;
                *best = nearest[i];
                found = scene.molecule->main->centres[i];
            } else if (nearest[i] < *second) {
                *second = nearest[i];
            }
        }
        return found;
    };

    std::uniform_int_distribution<int> pixel(10, 289);
    int hits = 0, misses = 0;
    for (int k = 0; k < 200; ++k) {
        const Point p{int16_t(pixel(random) * g->height / 300), int16_t(pixel(random) * g->width / 300)};
        const double x = p.h + 1, y = g->height - (p.v + 1);
        double best, second, ignored;
        _Center* expected = rayTest(x, y, 1.0, &best, &second);
        // Spheres are drawn as facets: a click that the facets may decide
        // either way (near an edge, or two surfaces at almost one depth)
        // is not counted.
        if (rayTest(x, y, 0.97, &ignored, &ignored) != expected || rayTest(x, y, 1.03, &ignored, &ignored) != expected)
            continue;
        clearPickStack(g);
        clearAllMarked(scene.molecule);
        click(p);
        const element* top = g->pickTop;
        if (!expected) {
            EXPECT_EQ(top, nullptr) << "nothing under " << p.h << "," << p.v;
            ++misses;
            continue;
        }
        if (second - best < 0.1) continue;
        ASSERT_NE(top, nullptr) << "a miss at " << p.h << "," << p.v;
        EXPECT_EQ(top->kind, kElemAtom);
        EXPECT_EQ(top->entity, reinterpret_cast<uintptr_t>(expected)) << "at " << p.h << "," << p.v;
        ++hits;
    }
    EXPECT_GE(hits, 60);
    EXPECT_GE(misses, 5);
}

TEST_F(MainWindowView, DragThresholdSeparatesClicksFromDrags) {
    LoadDipeptide();
    std::vector<Projected> atoms = project(*this);
    const Projected& a = *std::min_element(atoms.begin(), atoms.end(),
                                           [](const Projected& l, const Projected& r) { return l.depth < r.depth; });
    const Point at = viewPointAt(glx(), a.x, a.y);
    const struct {
        int dh, dv;
        bool click;
    } cases[] = {{2, 2, true}, {-2, 0, true}, {3, 0, false}, {0, -3, false}};
    for (const auto& row : cases) {
        SCOPED_TRACE(std::to_string(row.dh) + "," + std::to_string(row.dv));
        clearPickStack(glx());
        drag(at, Point{int16_t(at.v + row.dv), int16_t(at.h + row.dh)}, 0);
        EXPECT_EQ(glx()->pickTop != nullptr, row.click);
    }
}

// Each modifier combination of a drag runs its motion at its rate.
TEST_F(MainWindowView, ModifiersChooseTheMotion) {
    LoadDipeptide();
    GLXViewRec* record = scene.view->record;
    auto turn = [&](const float before[16], const float* after) {
        double trace = 0;
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) trace += double(before[4 * i + k]) * after[4 * i + k];
        return std::acos(std::fmin(1.0, std::fmax(-1.0, (trace - 1) / 2)));
    };
    const Point start{150, 100};
    {
        SCOPED_TRACE("plain drag 100 px right rotates the molecule by 1 radian");
        float before[16];
        std::memcpy(before, record->rotation, sizeof before);
        drag(start, Point{150, 200}, 0);
        EXPECT_NEAR(turn(before, record->rotation), 1.0, 1e-3);
    }
    {
        SCOPED_TRACE("control-command 10 px up spins by 10 degrees");
        float before[16];
        std::memcpy(before, record->rotation, sizeof before);
        drag(start, Point{140, 100}, controlKey | cmdKey);
        EXPECT_NEAR(turn(before, record->rotation), 10 * M_PI / 180, 1e-3);
    }
    {
        SCOPED_TRACE("option-command 100 px up scales by 1.1");
        const float before = glx()->scale;
        drag(start, Point{50, 100}, optionKey | cmdKey);
        EXPECT_NEAR(glx()->scale / before, 1.1, 1e-4);
    }
    {
        SCOPED_TRACE("a wheel step of 3 scales by 1.03");
        const float before = glx()->scale;
        ASSERT_EQ(OVScrollWheel(window(), Point{100, 100}, kEventMouseWheelAxisY, 3, 0), noErr);
        EXPECT_NEAR(glx()->scale / before, 1.03, 1e-4);
    }
}

// A shift drag draws the marquee and picks every atom whose drawn disc
// meets it; atoms within a pixel of its edge may go either way.
TEST_F(MainWindowView, MarqueePicksTheAtomsItMeets) {
    LoadDipeptide();
    std::vector<Projected> atoms = project(*this);
    _glx* g = glx();
    // A marquee over the middle of the molecule's projected extent.
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (const Projected& a : atoms) {
        minX = std::min(minX, a.x), maxX = std::max(maxX, a.x);
        minY = std::min(minY, a.y), maxY = std::max(maxY, a.y);
    }
    const double left = minX + (maxX - minX) * 0.25, right = minX + (maxX - minX) * 0.75;
    const double bottom = minY + (maxY - minY) * 0.25, top = minY + (maxY - minY) * 0.75;
    const Point from = viewPointAt(g, left, top), to = viewPointAt(g, right, bottom);
    drag(from, to, shiftKey);
    EXPECT_TRUE(g->antsOn);
    std::vector<const _Center*> picked;
    for (const element* e = g->pickTop; e; e = e->next) {
        EXPECT_EQ(e->kind, kElemAtom);
        picked.push_back(reinterpret_cast<const _Center*>(e->entity));
    }
    // Centres well inside are picked; atoms whose drawn disc cannot reach
    // the marquee (30 pixels away) are not.
    int inside = 0;
    for (const Projected& a : atoms) {
        const bool centreInside = a.x > left + 1 && a.x < right - 1 && a.y < top - 1 && a.y > bottom + 1;
        const bool farOutside = a.x < left - 30 || a.x > right + 30 || a.y > top + 30 || a.y < bottom - 30;
        const bool isPicked = std::find(picked.begin(), picked.end(), a.atom) != picked.end();
        if (centreInside) {
            EXPECT_TRUE(isPicked) << a.atom->label;
            ++inside;
        }
        if (farOutside) {
            EXPECT_FALSE(isPicked) << a.atom->label;
        }
        EXPECT_EQ(a.atom->marked != 0, isPicked) << a.atom->label;
    }
    EXPECT_GE(inside, 2);
    // A marquee of zero height picks nothing; in Delete mode a shift drag
    // draws no marquee.
    drag(from, Point{from.v, to.h}, shiftKey);
    EXPECT_EQ(g->pickTop, nullptr);
    switchMainMode('Dele');
    drag(from, to, shiftKey);
    EXPECT_FALSE(g->antsOn);
    EXPECT_EQ(g->pickTop, nullptr);
}

TEST_F(MainWindowView, StillPressOverAnAtomOpensItsMenu) {
    LoadDipeptide();
    std::vector<Projected> atoms = project(*this);
    const Projected& a = *std::min_element(atoms.begin(), atoms.end(),
                                           [](const Projected& l, const Projected& r) { return l.depth < r.depth; });
    const Point at = viewPointAt(glx(), a.x, a.y);
    // Held 1.5 seconds, then the menu's "Freeze Atom" is chosen.
    OVScriptMenuAnswer(3);
    stillPress(at, 1.5);
    std::vector<std::string> shown = OVLastPoppedUpMenu();
    ASSERT_GE(shown.size(), 7u);
    EXPECT_EQ(shown[2], "Freeze Atom");
    EXPECT_TRUE(a.atom->flags & kCenterFrozen);
    EXPECT_STREQ(GetUndoMenuState()->title, "Unfreeze Atom");
    EXPECT_EQ(glx()->pickTop, nullptr) << "the press is no click";
    // Over empty space the press goes on and ends as a click that misses.
    OVClearMenuScript();
    stillPress(Point{5, 5}, 1.5);
    EXPECT_EQ(glx()->pickTop, nullptr);
}

TEST_F(MainWindowView, KeysOfTheView) {
    LoadDipeptide();
    click(Point{5, 5});  // the view takes the focus
    switchMainMode('Dist');
    EXPECT_EQ(OVPressKey(kOVKeyCodeEscape, 27, 0), noErr);
    EXPECT_EQ(GetCurrentMode(), OSType('View'));
    switchMainMode('Mnmz');
    _Molecule* running = isMinimizerRunning();
    ASSERT_NE(running, nullptr) << "Minimize started a run";
    EXPECT_EQ(OVPressKey(kOVKeyCodeEscape, 27, 0), noErr) << "Escape stops it";
    EXPECT_EQ(GetCurrentMode(), OSType('Mnmz'));
    WaitForMinimizer(running);
    EXPECT_EQ(isMinimizerRunning(), nullptr);
    switchMainMode('View');
    const int32_t stereo = glx()->stereo;
    EXPECT_EQ(OVPressKey(20, '3', 0), noErr);
    EXPECT_NE(glx()->stereo, stereo);
    OVPressKey(20, '3', 0);
    EXPECT_EQ(glx()->stereo, stereo);
    _MoleculeView* current = glx()->current;
    EXPECT_EQ(OVPressKey(kOVKeyCodePageUp, 11, 0), noErr);
    EXPECT_EQ(glx()->current, current) << "one list: nothing changes";
    EXPECT_EQ(GLXMainViewKey(glx(), 'q', 0), eventNotHandledErr);
}

// The delete key (and the forward delete) in the View mode deletes the
// atoms selected with the mouse, as the delete mode deletes an atom, as
// one edit; with nothing selected it does nothing and goes on.
TEST_F(MainWindowView, TheDeleteKeysDeleteTheSelectedAtoms) {
    struct Case {
        UInt16 keyCode, character;
    } cases[] = {{kOVKeyCodeDelete, 8}, {117, 127}};
    for (const Case& c : cases) {
        LoadDipeptide();
        switchMainMode('View');
        click(Point{5, 5});  // the view takes the focus; nothing is selected
        _Molecule* m = scene.molecule;
        const int32_t before = m->main->centreCount;
        EXPECT_EQ(GLXMainViewKey(glx(), c.character, 0), eventNotHandledErr) << "nothing to delete";
        EXPECT_EQ(m->main->centreCount, before);
        // Two atoms apart on the screen, the nearest to the eye first, each
        // clicked where it is drawn (the second with the command key, which
        // adds to the selection).
        std::vector<Projected> atoms = project(*this);
        atoms.erase(std::remove_if(atoms.begin(), atoms.end(), [](const Projected& a) { return a.atom->atomicNumber < 6; }),
                    atoms.end());
        std::sort(atoms.begin(), atoms.end(), [](const Projected& a, const Projected& b) { return a.depth < b.depth; });
        const Projected* second = nullptr;
        for (const Projected& a : atoms)
            if (!second && std::hypot(a.x - atoms[0].x, a.y - atoms[0].y) > 20) second = &a;
        ASSERT_NE(second, nullptr);
        std::vector<std::array<double, 3>> picked;  // where the picked heavy atoms were
        for (const Projected* a : {static_cast<const Projected*>(&atoms[0]), second}) {
            click(viewPointAt(glx(), a->x, a->y), picked.empty() ? 0u : UInt32(cmdKey));
            ASSERT_NE(glx()->pickTop, nullptr);
            ASSERT_EQ(glx()->pickTop->kind, kElemAtom);
            const auto* atom = reinterpret_cast<const _Center*>(glx()->pickTop->entity);
            ASSERT_EQ(sizePickStack(glx()), int(picked.size()) + 1) << "the selection grows by the atom clicked";
            // A hydrogen's place may be taken by the free valence left
            // behind; no atom comes where a heavy atom was.
            if (atom->atomicNumber > 1) picked.push_back({atom->x, atom->y, atom->z});
        }
        ASSERT_FALSE(picked.empty());
        EXPECT_EQ(OVPressKey(c.keyCode, c.character, 0), noErr) << c.character;
        for (int32_t i = 0; i < m->main->centreCount; ++i) {
            const _Center* c = m->main->centres[i];
            for (const auto& p : picked)
                EXPECT_GT(std::hypot(c->x - p[0], c->y - p[1], c->z - p[2]), 0.01) << "a picked atom is left";
            EXPECT_EQ(c->marked, 0);
        }
        EXPECT_EQ(glx()->pickTop, nullptr) << "the selection went with its atoms";
        EXPECT_STREQ(GetUndoMenuState()->title, "Undo Delete Atom");
        DropMolecule();
        ASSERT_EQ(scene.attach(gMainWindow.view), 0);
        setCurrentMoleculeView(scene.view);
    }
}

}  // namespace

namespace {

// The contextual menu of a pick: the atom's isotopes with the current one
// checked and a choice among them, the bond's orders, the general menu.
TEST_F(MainWindowView, ContextualMenusOfAtomsAndBonds) {
    LoadDipeptide();
    _Molecule* m = scene.molecule;
    _Center* carbon = nullptr;
    for (int32_t i = 0; i < m->main->centreCount && !carbon; ++i)
        if (m->main->centres[i]->atomicNumber == 6) carbon = m->main->centres[i];
    ASSERT_NE(carbon, nullptr);
    carbon->isotope = 12;
    const element atomPick{kElemAtom, reinterpret_cast<uintptr_t>(carbon), 0, nullptr};
    OVScriptMenuPath({1, 2});
    EXPECT_EQ(DoPickContextualMenu(glx(), m, Point{100, 100}, &atomPick), 1);
    EXPECT_EQ(carbon->isotope, 13);
    EXPECT_STREQ(GetUndoMenuState()->title, "Undo Isotope Change");
    MenuRef isotopes = GetMenuHandle(kIsotopeMenuID);
    ASSERT_NE(isotopes, nullptr);
    OVScriptMenuAnswer(0);
    EXPECT_EQ(DoPickContextualMenu(glx(), m, Point{100, 100}, &atomPick), 0) << "dismissed";
    EXPECT_EQ(CountMenuItems(isotopes), 3);
    CharParameter mark = 0;
    GetItemMark(isotopes, 2, &mark);
    EXPECT_NE(mark, 0) << "13 is checked";
    GetItemMark(isotopes, 1, &mark);
    EXPECT_EQ(mark, 0);
    // Item 2 is the periodic-table menu: item n is element n.
    EXPECT_TRUE(IsMenuItemEnabled(GetMenuHandle(kAtomMenuID), 2));
    OVScriptMenuPath({2, 7});
    EXPECT_EQ(DoPickContextualMenu(glx(), m, Point{100, 100}, &atomPick), 1);
    EXPECT_EQ(carbon->atomicNumber, 7);
    EXPECT_EQ(carbon->isotope, 14);
    EXPECT_STREQ(GetUndoMenuState()->title, "Undo Element Change");
    OVScriptMenuPath({2, 7});
    DoPickContextualMenu(glx(), m, Point{100, 100}, &atomPick);
    EXPECT_STREQ(GetUndoMenuState()->title, "Undo Element Change") << "the same element records nothing new";

    _Link* bond = m->main->links[0];
    const element bondPick{kElemBond, reinterpret_cast<uintptr_t>(bond), 0, nullptr};
    OVScriptMenuAnswer(3);
    EXPECT_EQ(DoPickContextualMenu(glx(), m, Point{100, 100}, &bondPick), 1);
    EXPECT_EQ(bond->order, 5) << "item 3 is aromatic";
    EXPECT_STREQ(GetUndoMenuState()->title, "Undo Bond Type Change");
    ClearUndo(kUndoStructure, long(m));
    OVScriptMenuAnswer(3);
    DoPickContextualMenu(glx(), m, Point{100, 100}, &bondPick);
    EXPECT_STREQ(GetUndoMenuState()->title, "Can't Undo") << "the same order changes nothing";

    // A plane has the general menu.
    _Plane plane{};
    const element planePick{kElemPlane, reinterpret_cast<uintptr_t>(&plane), 0, nullptr};
    OVScriptMenuAnswer(0);
    DoPickContextualMenu(glx(), m, Point{100, 100}, &planePick);
    ASSERT_FALSE(OVLastPoppedUpMenu().empty());
    EXPECT_EQ(OVLastPoppedUpMenu()[0], "Properties\u2026");
}

}  // namespace

namespace {

int gFramesDrawn = 0;
void CountingDraw(_glx* glx) {
    ++gFramesDrawn;
    OGLDrawModel(glx);
}

// Composing the window (for a status text, a drag step's frame already in
// the port) draws the scene again only when the view asked for it.
TEST_F(MainWindowView, ComposingTheWindowDrawsTheSceneOnlyWhenAsked) {
    LoadDipeptide();
    glx()->redrawProc = CountingDraw;
    Rect bounds;
    GetControlBounds(glx()->hiView, &bounds);
    const Rect local = {0, 0, int16_t(bounds.bottom - bounds.top), int16_t(bounds.right - bounds.left)};
    auto compose = [&] {
        GWorldPtr canvas = nullptr;
        ASSERT_EQ(NewGWorld(&canvas, 32, &local, nullptr, nullptr, 0), noErr);
        EXPECT_EQ(OVHIViewDraw(glx()->hiView, canvas), noErr);
        DisposeGWorld(canvas);
    };
    gFramesDrawn = 0;
    InvalGLXView(glx());
    compose();
    EXPECT_EQ(gFramesDrawn, 1) << "asked for";
    compose();
    EXPECT_EQ(gFramesDrawn, 1) << "the port holds the frame";
    glx()->redrawProc(glx());  // a drag step draws at once
    compose();
    EXPECT_EQ(gFramesDrawn, 2);
    InvalGLXView(glx());
    compose();
    EXPECT_EQ(gFramesDrawn, 3);
    glx()->redrawProc = OGLDrawModel;
}

}  // namespace
