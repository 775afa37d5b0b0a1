// Entity pools and molecule views: pool blocks, shared view transforms,
// liveness checks and focus.
#include <gtest/gtest.h>

#include <cmath>

#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/VectorMath.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/MacGLX/OpenGL/ViewHooks.h"
#include "CLMacGUI/shell/ViewFocus.h"

namespace {

// Checks how views live in the entity pools and how their transforms, focus and centring behave.
// Each test starts with fresh pools attached to one main _glx in slot 0 of gGLXArray, so the
// functions under test meet the same global state. Views come from newView or along with a list's
// molecules, and the tests then read the fields of pools, records and lists directly. Tests that
// create a list dispose of it themselves while the pools still exist.
class MoleculeViews : public testing::Test {
  protected:
    void SetUp() override {
        pools = initMolEntityPools();
        ASSERT_NE(pools, nullptr);
        main.pools = pools;
        main.isMain = 1;
        gGLXArray[0] = &main;
    }
    void TearDown() override {
        // The slot points into the fixture, so it must be emptied before the fixture goes away.
        gGLXArray[0] = nullptr;
        // The loop ends because freeMoleculeView lowers viewCount. Views go before the pools,
        // which that call still needs.
        while (pools->viewCount) {
            _MoleculeView* view = pools->views[pools->viewCount - 1];
            freeMoleculeView(&view, pools);
        }
        freeMolEntityPools(pools);
    }
    _MoleculeView* newView() {
        _MoleculeView* view = nullptr;
        EXPECT_EQ(addMoleculeView(&view, pools), 0);
        // addMoleculeView is given only the pools, so the link to the _glx is made here.
        if (view) view->glx = &main;
        return view;
    }
    _glx main{};
    MolEntityPools* pools = nullptr;
};

TEST_F(MoleculeViews, BlocksOfFifty) {
    // Fifty views fill the first block exactly, so the second entry of each table must still be
    // empty.
    for (int i = 0; i < 50; ++i) newView();
    EXPECT_EQ(pools->viewCapacity, 50);
    EXPECT_NE(pools->viewPool.table[0].block, nullptr);
    EXPECT_EQ(pools->viewPool.table[1].block, nullptr);
    EXPECT_EQ(pools->recordPool.table[1].block, nullptr);
    newView();
    EXPECT_EQ(pools->viewCapacity, 100);
    EXPECT_NE(pools->viewPool.table[1].block, nullptr) << "the 51st view opens a second block";
    EXPECT_NE(pools->recordPool.table[1].block, nullptr) << "and a second block of view records";
    // Indices start at 0, so the 51st view is at 50. Nothing has been focused yet, so the focus
    // order is still the order of creation.
    EXPECT_EQ(pools->focusStack[50], pools->views[50]);
    EXPECT_EQ(pools->recordCount, 51);
}

TEST_F(MoleculeViews, NewViewTransform) {
    _MoleculeView* view = newView();
    ASSERT_NE(view->record, nullptr);
    EXPECT_EQ(view->record, view->ownRecord);
    EXPECT_EQ(view->record->scale, 1);
    EXPECT_EQ(view->record->references, 1);
    // Turned by -90 degrees about x, then about z: a pure rotation that
    // moves every axis onto another.
    float x[3] = {1, 0, 0}, out[3];
    V_Trans34(x, view->record->rotation, out);
    // A vector of length 1 has absolute components summing to 1 only when it lies on an axis;
    // turned by 45 degrees it would give about 1.41. The sign is left open.
    EXPECT_NEAR(std::fabs(out[0]) + std::fabs(out[1]) + std::fabs(out[2]), 1, 1e-6);
    EXPECT_NEAR(out[0], 0, 1e-6);
}

TEST_F(MoleculeViews, SharingAndUnsharingTransforms) {
    _MoleculeView* a = newView();
    _MoleculeView* b = newView();
    // A new record has scale 1, so the value 3 shows later whose transform a view has.
    a->record->scale = 3;
    MoleculeViewShareGLXView(b, a->record);
    EXPECT_EQ(a->record->references, 2);
    EXPECT_NE(b->ownRecord, a->record);

    MoleculeViewUnshareGLXView(a);  // uses its own: nothing changes
    EXPECT_EQ(a->record->references, 2);

    // Leaving the shared record copies its transform into the view's own one: b keeps scale 3
    // instead of falling back to 1, and the count drops from 2 to 1.
    MoleculeViewUnshareGLXView(b);
    EXPECT_EQ(b->record, b->ownRecord);
    EXPECT_EQ(b->record->scale, 3);
    EXPECT_EQ(a->record->references, 1);

    MoleculeViewShareGLXView(b, a->record);
    // Freeing a view that still shares must give up its reference, 2 to 1, without taking the
    // record from a.
    GLXViewRec* shared = a->record;
    freeMoleculeView(&b, pools);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(shared->references, 1) << "the shared record stays alive";
    EXPECT_EQ(shared->scale, 3);
}

TEST_F(MoleculeViews, LivenessAndFocus) {
    _MoleculeView* a = newView();
    _MoleculeView* b = newView();
    _MoleculeView* c = newView();
    EXPECT_EQ(validMoleculeView(b), 1);
    EXPECT_EQ(validMoleculeView(nullptr), 0);

    // The focus order goes from a, b, c to b, c, a.
    EXPECT_EQ(setCurrentMoleculeView(a), 0);
    EXPECT_EQ(GetCurrentMoleculeView(), a);
    EXPECT_EQ(pools->focusStack[2], a) << "the focused view moves to the end";
    EXPECT_EQ(pools->focusStack[0], b);

    // freeMoleculeView sets the caller's pointer to null, so a copy keeps the old address for the
    // liveness check.
    _MoleculeView* stale = c;
    freeMoleculeView(&c, pools);
    EXPECT_EQ(validMoleculeView(stale), 0);
    EXPECT_EQ(pools->viewCount, 2);

    // With c gone the order is b, a, so the last view is a.
    SetToLastView(&main);
    EXPECT_EQ(GetCurrentMoleculeView(), a);

    main.pickCount = 3;
    ViewGainingFocus(nullptr);
    EXPECT_EQ(GetCurrentMoleculeView(), nullptr);
    EXPECT_EQ(main.pickCount, 0) << "no molecule resets the view";
    freeMoleculeView(&a, pools);
}

TEST_F(MoleculeViews, CenteringKeepsDepth) {
    _MoleculeView* view = newView();
    view->record->translation[0] = 1;
    view->record->translation[2] = 5;
    MoleculeViewCenterModel(view);
    EXPECT_EQ(view->record->translation[0], 1) << "a view without a list is left alone";
    _MoleculeList* list = nullptr;
    ASSERT_EQ(addMoleculeList(&list, nullptr, pools), 0);
    // Linking the list is the only change between the two calls: now x returns to 0 while the
    // depth of 5 stays.
    view->list = list;
    MoleculeViewCenterModel(view);
    EXPECT_EQ(view->record->translation[0], 0);
    EXPECT_EQ(view->record->translation[2], 5);
    disposeMoleculeList(list, pools);
}

// Center fits what is shown, however far the view was zoomed in or out
// before (a job's results once left it zoomed in): the molecule, back in
// the middle, spans nine tenths of the view's side.
TEST_F(MoleculeViews, CenteringFitsTheShownMoleculeToTheView) {
    RegisterListDocumentTypes();
    _MoleculeList* list = nullptr;
    ASSERT_EQ(addMoleculeList(&list, nullptr, pools), 0);
    // With aspect 1 the view is square, so one side length serves for both directions.
    main.aspect = 1;
    struct Case {
        double span;  // the two atoms lie at -span and +span on x
        float scaleBefore;
    } cases[] = {{20.0, 1.0f},   // a protein-sized molecule is zoomed out to fit
                 {2.0, 1.0f},    // a small one is zoomed in to fill the view
                 {2.0, 9.0f},    // a view zoomed in too far comes back
                 {20.0, 0.01f}}; // and one zoomed out too far
    for (const Case& c : cases) {
        _Molecule* m = CreateMoleculeForList(list, pools);
        ASSERT_TRUE(m);
        m->view->glx = &main;
        insertAtom(m, nullptr, 6, 4, 0, -c.span, 0, 0);
        insertAtom(m, nullptr, 6, 4, 0, c.span, 0, 0);
        // The bounds are taken once both atoms are in, because the expected fit is worked out from
        // the record's radius.
        boundMolecule(m);
        // Earlier cases leave their molecules in the list. Making this one current leaves it the
        // only one shown, so the others don't widen the fit.
        ASSERT_EQ(setCurrentMoleculeView(m->view), 0);
        m->view->record->translation[0] = 3;
        main.scale = c.scaleBefore;
        MoleculeViewCenterModel(m->view);
        const double diameter = 2 * m->view->record->radius * m->view->record->scale;
        EXPECT_GT(diameter, 2 * c.span) << "the sphere holds the atoms";
        // The earlier scale has no part in the expected value, so span 2 must end alike from 1 and
        // from 9. A diameter of 45, for example, would need a main scale of 0.02 times initScale.
        EXPECT_NEAR(main.scale * diameter, 0.9 * initScale, 1e-3) << c.span << " at " << c.scaleBefore;
        EXPECT_EQ(m->view->record->translation[0], 0) << "alone, it is back in the middle";
        EXPECT_EQ(main.transX, 0);
    }
    // Focus is dropped first, so the current view is not one belonging to the list being disposed
    // of.
    ViewGainingFocus(nullptr);
    disposeMoleculeList(list, pools);
}

TEST_F(MoleculeViews, ListMembersFocusAndCentreTogether) {
    RegisterListDocumentTypes();
    _MoleculeList* list = nullptr;
    ASSERT_EQ(addMoleculeList(&list, nullptr, pools), 0);
    _Molecule* a = CreateMoleculeForList(list, pools);
    _Molecule* b = CreateMoleculeForList(list, pools);
    ASSERT_TRUE(a && b);
    a->view->glx = b->view->glx = &main;
    // Set by hand so that the 0 found later proves that focusing b hid a.
    a->view->shown = 1;
    b->view->record->translation[0] = 4;
    EXPECT_EQ(setCurrentMoleculeView(b->view), 0);
    EXPECT_EQ(list->current, 1);
    EXPECT_EQ(a->view->shown, 0) << "outside multiple mode one molecule is shown";
    EXPECT_EQ(b->view->shown, 1);
    // Centring is asked for through a but checked on b. The list starts coupled, and after
    // ToggleCoupled the same call leaves b at 4.
    MoleculeViewCenterModel(a->view);
    EXPECT_EQ(b->view->record->translation[0], 0) << "a coupled list centres every molecule";
    ToggleCoupled(list);
    b->view->record->translation[0] = 4;
    MoleculeViewCenterModel(a->view);
    EXPECT_EQ(b->view->record->translation[0], 4);
    ViewGainingFocus(nullptr);
    disposeMoleculeList(list, pools);
}

TEST_F(MoleculeViews, MoleculesOfThePools) {
    _Molecule* molecule = nullptr;
    ASSERT_EQ(addMolecule(&molecule, pools), 0);
    ASSERT_EQ(initMolecule(molecule, 1), 0);
    EXPECT_EQ(validMolecule(molecule), 1);
    _MoleculeView* view = newView();
    // This molecule comes straight from the pools without a list, so the test links view and
    // molecule both ways itself.
    view->molecule = molecule;
    molecule->view = view;
    SwapMolEntityGLXs(pools, &main);
    EXPECT_EQ(molecule->main->changed, 1);
    EXPECT_EQ(GetMainMEPPtr(), pools);
    freeMolecule(molecule, pools);
    // freeMolecule takes the pointer by value, so the old address remains here to be asked about.
    EXPECT_EQ(validMolecule(molecule), 0);
    EXPECT_EQ(validMolecule(nullptr), 0);
}

}  // namespace
