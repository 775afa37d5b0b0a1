// Double-click edits, make/break/delete from the pick stack, the poof, the
// click steps after the pick, and replacing atoms by Sybyl types.
#include "CLMacGUI/builder/tests/BuilderFixture.h"

#include "CLMacGUI/builder/PickActions.h"
#include "CLMacGUI/builder/ReplaceSybyl.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXMotion.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/shell/Modes.h"
#include "platform/carbon/dialogs/Alerts.h"
#include "platform/cf/CFBundle.h"

class PickActionsTest : public BuilderFixture {
  protected:
    // The neighbours of c by free valences.
    static int valenceCount(_Center* c, int order = 0) {
        int n = 0;
        for (int32_t i = 0; i < c->linkCount; ++i) {
            _Link* l = c->links[i];
            _Center* x = l->a == c ? l->b : l->a;
            if ((x->flags & kCenterFreeValence) && (order == 0 || l->order == order)) ++n;
        }
        return n;
    }
    static double angleAt(const _Center* p, const _Center* q, const _Center* r) {
        const double a[3] = {p->x, p->y, p->z}, b[3] = {q->x, q->y, q->z}, c[3] = {r->x, r->y, r->z};
        return V_Angle3d(a, b, c) * 180 / M_PI;
    }
    // A centre with real bonds of the given orders to carbons around it and
    // one free valence.
    _Center* centreWithBonds(const std::vector<int>& orders) {
        _Center* x = atom(6, 0, 0, 0);
        const double dirs[5][3] = {{1.5, 0, 0}, {-0.75, 1.3, 0}, {-0.75, -0.65, 1.1}, {-0.5, -0.6, -1.2}, {0, 0, 1.5}};
        for (size_t i = 0; i < orders.size(); ++i)
            insertLink(molecule, x, atom(6, dirs[i][0], dirs[i][1], dirs[i][2]), orders[i]);
        freeValence(x, 0.3, 0.3, -0.9);
        verifyFragments(molecule);
        return x;
    }
};

TEST_F(PickActionsTest, ReplacingBySybylTypesFollowsTheTable) {
    struct Case {
        int type;
        std::vector<int> orders;
        int result;
        int valences;        // free valences on the atom afterwards (-1: not checked)
        int valenceOrder;    // order of those valences
        int atomicNumber;    // of the atom afterwards (0: not checked)
    };
    const Case cases[] = {
        {1, {1, 1}, 1, 2, 1, 6},          {1, {1, 1, 1}, 1, 1, 1, 6},     {1, {1, 1, 1, 1}, 1, 0, 0, 6},
        {27, {1, 1}, 1, 2, 1, 14},        {1, {2, 1}, 0, 1, 1, 6},        {2, {1, 1}, 1, 1, 2, 6},
        {2, {2, 1}, 1, 1, 1, 6},          {2, {1, 1, 2}, 1, 0, 0, 6},     {3, {5, 5}, 1, 1, 1, 6},
        {3, {1, 5}, 1, 1, 5, 6},          {3, {5, 1, 5}, 1, 0, 0, 6},     {19, {1, 1}, 1, 1, 1, 7},
        {19, {1, 1, 1}, 1, 0, 0, 7},      {4, {3, 1}, 1, 0, 0, 6},        {4, {1, 1}, 0, 1, 1, 6},
        {5, {1, 1}, 1, 1, 1, 7},          {12, {1, 1, 1}, 1, 1, 1, 15},   {6, {2, 1}, 1, 0, 0, 7},
        {11, {5, 5}, 1, 0, 0, 7},         {8, {1, 1}, 1, 0, 0, 8},        {10, {1, 1}, 1, 0, 0, 16},
        {7, {1, 1}, 0, 1, 1, 6},          {9, {1, 1}, 0, 1, 1, 6},        {14, {1, 1}, 0, 1, 1, 6},
        {21, {1}, 0, 1, 1, 6},            {1, {1, 1, 1, 1, 1}, 0, 1, 1, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " with " << c.orders.size() << " bonds");
        ASSERT_EQ(DoBuilderClear(molecule), 0);
        OVClearSoundLog();
        _Center* x = centreWithBonds(c.orders);
        _Link* bond = nullptr;
        EXPECT_EQ(replaceSybylAtom(molecule, x, c.type, &bond), c.result);
        if (c.result == 0) {
            EXPECT_EQ(OVSoundLog().size(), 1u);  // the bell
        }
        EXPECT_EQ(valenceCount(x), c.valences);
        if (c.valences > 0) {
            EXPECT_EQ(valenceCount(x, c.valenceOrder), c.valences);
        }
        EXPECT_EQ(x->atomicNumber, c.atomicNumber);
    }
}

TEST_F(PickActionsTest, ReplacingGeometry) {
    // Two new tetrahedral valences between two neighbours.
    _Center* x = centreWithBonds({1, 1});
    _Link* bond = nullptr;
    ASSERT_EQ(replaceSybylAtom(molecule, x, 1, &bond), 1);
    std::vector<_Center*> v, n;
    for (int32_t i = 0; i < x->linkCount; ++i) {
        _Center* o = x->links[i]->a == x ? x->links[i]->b : x->links[i]->a;
        (o->flags & kCenterFreeValence ? v : n).push_back(o);
    }
    ASSERT_EQ(v.size(), 2u);
    EXPECT_NEAR(angleAt(v[0], x, v[1]), 109.47, 0.01);
    EXPECT_NEAR(angleAt(v[0], x, n[0]), angleAt(v[1], x, n[0]), 1e-9);
    EXPECT_NEAR(angleAt(v[0], x, n[1]), angleAt(v[1], x, n[1]), 1e-9);
    EXPECT_EQ(x->x, 0);

    // A carbon of ethane by "O.3": rebuilt as methanol, staggered.
    ASSERT_EQ(DoBuilderClear(molecule), 0);
    _Center* c1 = methane();
    _Center* f = valenceOf(c1);
    ASSERT_EQ(clickHybrid(atomPick(f), 6, 6), 1);
    ASSERT_EQ(replaceSybylAtom(molecule, f, 8, &bond), 1);
    expectProduct("methanol");
    EXPECT_EQ(f->atomicNumber, 8);
    ASSERT_NE(bond, nullptr);
    double length = 0;
    findBondLength(6, kGeometryTetrahedral, 8, kGeometryTetrahedral, 1, &length);
    EXPECT_NEAR(GetCenterDistance(c1, f), length, 1e-9);

    // A carbon with only free valences by "N.3": three valences.
    ASSERT_EQ(DoBuilderClear(molecule), 0);
    _Center* c = methane();
    ASSERT_EQ(replaceSybylAtom(molecule, c, -5, &bond), 1);
    int nitrogens = 0;
    for (int32_t i = 0; i < molecule->main->centreCount; ++i)
        if (centre(i)->atomicNumber == 7) {
            ++nitrogens;
            EXPECT_EQ(valenceCount(centre(i)), 3);
            EXPECT_EQ(centre(i)->geometry, kGeometryTetrahedral);
        }
    EXPECT_EQ(nitrogens, 1);
}

TEST_F(PickActionsTest, TenFreeValencesAreTooMany) {
    _Center* x = atom(6, 0, 0, 0);
    for (int i = 0; i < 10; ++i) freeValence(x, std::cos(i), std::sin(i), 0.1 * i);
    OVClearAlerts();
    _Link* bond = nullptr;
    EXPECT_EQ(replaceSybylAtom(molecule, x, 1, &bond), 0);
    ASSERT_EQ(OVShownAlerts().size(), 1u);
    EXPECT_EQ(OVShownAlerts()[0].message, "Warning- can't replace center (too many links to center)");
}

TEST_F(PickActionsTest, DoubleClickEdits) {
    _Center* c = methane();
    gModelKit.level = 2;
    // Only the atom of the click before takes a double click.
    EXPECT_EQ(BuilderDoubleClick(molecule, atomPick(c), 0), 0);
    ASSERT_EQ(clickHybrid(atomPick(c), 6, 6), 1);  // a real atom: picked
    EXPECT_EQ(molecule->bondRotation.picked, c);
    gModelKit.element = 6;
    EXPECT_EQ(BuilderDoubleClick(molecule, atomPick(c), 0), 0);  // same element
    gModelKit.element = 14;
    EXPECT_EQ(BuilderDoubleClick(molecule, atomPick(c), 0), 1);
    EXPECT_EQ(c->atomicNumber, 14);
    EXPECT_STREQ(molecule->undo[0].title, "Undo Change Element");
    // A bond: its order becomes the kit's bond kind.
    _Link* l = c->links[1];
    ASSERT_EQ(BuilderAdd(molecule, PickRecord{kPickBond, l, nullptr}, nullptr, 0), 1);
    gModelKit.bondKind = 2;
    EXPECT_EQ(BuilderDoubleClick(molecule, PickRecord{kPickBond, l, c}, 0), 1);
    EXPECT_EQ(l->order, 2);
    EXPECT_STREQ(molecule->undo[0].title, "Undo Change Bond");
    EXPECT_EQ(BuilderDoubleClick(molecule, PickRecord{kPickBond, l, c}, 0), 0);  // no change
    // A ligand point at the bond: the bell.
    _Center* point = insertAtom(molecule, nullptr, 0, kGeometryLigandPoint, 0, 3, 3, 3);
    gModelKit.bondKind = 1;
    OVClearSoundLog();
    EXPECT_EQ(BuilderDoubleClick(molecule, PickRecord{kPickBond, l, point}, 0), 0);
    EXPECT_EQ(OVSoundLog().size(), 1u);
    // At the Sybyl level the atom is replaced.
    molecule->bondRotation.picked = c;
    gModelKit.level = 1;
    gModelKit.atomType = 5;
    EXPECT_EQ(BuilderDoubleClick(molecule, atomPick(c), 0), 1);
    EXPECT_STREQ(molecule->undo[0].title, "Undo Replace Fragment");
}

TEST_F(PickActionsTest, MakeBreakAndDeleteFromThePickStack) {
    // Two methyl radicals joined through their free valences.
    _Center* a = atom(6, 0, 0, 0);
    _Center* fa = freeValence(a, 1.1, 0, 0);
    _Center* b = atom(6, 3, 0, 0);
    _Center* fb = freeValence(b, 1.9, 0, 0);
    verifyFragments(molecule);
    doStackAction(molecule, atomPick(fa));
    doStackAction(molecule, atomPick(fb));
    EXPECT_EQ(handleMakeBond(molecule), 1);
    EXPECT_STREQ(molecule->undo[0].title, "Undo Make Bond");
    EXPECT_EQ(builderPickCount(), 0);
    _Link* ab = GetLink(a, b);
    ASSERT_NE(ab, nullptr);
    EXPECT_EQ(molecule->fragmentCount, 1);

    doStackAction(molecule, PickRecord{kPickBond, ab, nullptr});
    EXPECT_EQ(handleBreakBond(molecule), 1);
    EXPECT_STREQ(molecule->undo[0].title, "Undo Break Bond");
    EXPECT_EQ(GetLink(a, b), nullptr);
    EXPECT_EQ(molecule->fragmentCount, 2);

    // Deleting plays the poof where the mouse is.
    OVSetMainBundlePath(OV_BUNDLE_DIR);
    doStackAction(molecule, atomPick(b));
    EXPECT_EQ(handlePickDelete(molecule, 200, 150), 1);
    EXPECT_STREQ(molecule->undo[0].title, "Undo Delete Atom");
    EXPECT_EQ(PlayPoof(10, 10), 5);
    // The last atom gone: back to adding fragments.
    switchMainMode('View');
    doStackAction(molecule, atomPick(a));
    EXPECT_EQ(handlePickDelete(molecule, 0, 0), 1);
    EXPECT_EQ(molecule->main->centreCount, 0);
    EXPECT_EQ(GetCurrentMode(), static_cast<OSType>('Addf'));
    EXPECT_EQ(handlePickDelete(molecule, 0, 0), 0);  // nothing picked
    OVSetMainBundlePath(nullptr);
}

// A selection deleted at once: each marked atom is found again among
// those still there, so a marked valence that went with its carbon is not
// touched again, and the valence left on the other carbon is new and
// unmarked. One edit for undo.
TEST_F(PickActionsTest, MarkedAtomsAreDeletedAsOneEdit) {
    _Center* first = methane();
    ASSERT_EQ(clickHybrid(atomPick(valenceOf(first)), 6, 6), 1);  // ethane
    _Center* second = nullptr;
    for (int32_t i = 0; i < molecule->main->centreCount; ++i)
        if (centre(i)->atomicNumber == 6 && centre(i) != first) second = centre(i);
    ASSERT_NE(second, nullptr);
    first->marked = 1;
    valenceOf(first)->marked = 1;
    valenceOf(second)->marked = 1;
    const int valencesOfSecond = valenceCount(second);
    // The first carbon, one valence of the second and, when it came up
    // before its carbon, the first carbon's valence.
    const int deleted = DeleteMarkedAtoms(molecule);
    EXPECT_GE(deleted, 2);
    EXPECT_LE(deleted, 3);
    int carbons = 0;
    for (int32_t i = 0; i < molecule->main->centreCount; ++i) {
        carbons += centre(i)->atomicNumber == 6;
        EXPECT_EQ(centre(i)->marked, 0);
    }
    EXPECT_EQ(carbons, 1);
    EXPECT_EQ(valenceCount(second), valencesOfSecond) << "one valence gone, one left where the carbon was";
    EXPECT_STREQ(molecule->undo[0].title, "Undo Delete Atom");
    EXPECT_EQ(DeleteMarkedAtoms(molecule), 0) << "nothing marked: nothing changes";
}

// Command-clicks in the add mode collect fragments in the moving set. In
// the make-bond and break-bond modes a click's pick goes to the mode:
// two atoms of two fragments are joined once both are picked, and a picked
// bond is broken.
TEST_F(PickActionsTest, ModeClicksActOnceTheModeHasItsPicks) {
    _MoleculeView* view = nullptr;
    ASSERT_EQ(addMoleculeView(&view, pools), 0);
    ASSERT_EQ(initMoleculeView(view, pools), 0);
    view->molecule = molecule;
    view->glx = mainView;
    molecule->view = view;
    mainView->current = view;
    gModelKit.level = 2;
    gModelKit.hybridRow = 6;
    gModelKit.element = 6;
    ASSERT_EQ(pickBuildEntityAfterPick(molecule, nothing(), nullptr, 0, kModeIndexAddFragment, 0), 1);
    const double place[3] = {3, 0, 0};
    ASSERT_EQ(pickBuildEntityAfterPick(molecule, nothing(), place, kOptionKey, kModeIndexAddFragment, 0), 1);
    ASSERT_EQ(molecule->fragmentCount, 2);
    _Center* first = nullptr;
    _Center* second = nullptr;
    for (int32_t i = 0; i < molecule->main->centreCount; ++i)
        if (centre(i)->atomicNumber == 6) (first ? second : first) = centre(i);
    ASSERT_NE(second, nullptr);
    const int32_t links = molecule->main->linkCount;

    // Command-clicks collect both fragments in the moving set; a plain
    // click keeps the one picked.
    EXPECT_EQ(pickBuildEntityAfterPick(molecule, atomPick(first), nullptr, kCommandKey, kModeIndexAddFragment, 0), 1);
    EXPECT_EQ(pickBuildEntityAfterPick(molecule, atomPick(second), nullptr, kCommandKey, kModeIndexAddFragment, 0), 1);
    EXPECT_TRUE(isMovingFragment(molecule, first->fragment));
    EXPECT_TRUE(isMovingFragment(molecule, second->fragment));
    EXPECT_EQ(pickBuildEntityAfterPick(molecule, atomPick(first), nullptr, 0, kModeIndexAddFragment, 0), 1);
    EXPECT_TRUE(isMovingFragment(molecule, first->fragment));
    EXPECT_FALSE(isMovingFragment(molecule, second->fragment));
    clearBuilderPicks();

    switchMainMode('Mbnd');
    EXPECT_EQ(pickBuildEntityAfterPick(molecule, atomPick(first), nullptr, 0, 9, 0), 1);
    EXPECT_EQ(GetLink(first, second), nullptr) << "one pick of two";
    EXPECT_EQ(pickBuildEntityAfterPick(molecule, atomPick(second), nullptr, 0, 9, 0), 1);
    _Link* made = GetLink(first, second);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(molecule->fragmentCount, 1);
    EXPECT_EQ(builderPickCount(), 0);

    switchMainMode('Bbnd');
    EXPECT_EQ(pickBuildEntityAfterPick(molecule, PickRecord{kPickBond, made, nullptr}, nullptr, 0, 10, 0), 1);
    EXPECT_EQ(GetLink(first, second), nullptr);
    EXPECT_LE(molecule->main->linkCount, links + 2) << "the broken ends' valences";
    switchMainMode('View');
    molecule->view = nullptr;
    mainView->current = nullptr;
}

TEST_F(PickActionsTest, ClicksAfterThePick) {
    gModelKit.level = 2;
    gModelKit.hybridRow = 6;
    gModelKit.element = 6;
    // In the minimize mode clicks do nothing.
    EXPECT_EQ(pickBuildEntityAfterPick(molecule, nothing(), nullptr, 0, kModeIndexMinimize, 0), 0);
    // The empty molecule: the fragment at its template coordinates.
    EXPECT_EQ(pickBuildEntityAfterPick(molecule, nothing(), nullptr, 0, kModeIndexAddFragment, 0), 1);
    int32_t count = molecule->main->centreCount;
    EXPECT_EQ(count, 5);
    // Empty space only deselects; with the option key it places.
    EXPECT_EQ(pickBuildEntityAfterPick(molecule, nothing(), nullptr, 0, kModeIndexAddFragment, 0), 1);
    EXPECT_EQ(molecule->main->centreCount, count);
    const double place[3] = {8, 0, 0};
    EXPECT_EQ(pickBuildEntityAfterPick(molecule, nothing(), place, kOptionKey, kModeIndexAddFragment, 0), 1);
    EXPECT_EQ(molecule->main->centreCount, 2 * count);
    EXPECT_EQ(molecule->fragmentCount, 2);
    // A double click on the carbon just clicked changes its element.
    _Center* c = centre(1);
    EXPECT_EQ(pickBuildEntityAfterPick(molecule, atomPick(c), nullptr, 0, kModeIndexAddFragment, 0), 1);
    gModelKit.element = 7;
    EXPECT_EQ(pickBuildEntityAfterPick(molecule, atomPick(c), nullptr, 0, kModeIndexAddFragment, 1), 1);
    EXPECT_EQ(c->atomicNumber, 7);
    // The picked fragment alone moves.
    EXPECT_EQ(c->fragment->moving, 0);
    EXPECT_NE(molecule->main->moving, 0);
}
