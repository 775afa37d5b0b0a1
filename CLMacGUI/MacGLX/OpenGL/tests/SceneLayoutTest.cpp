// Molecules of several lists in one view: a new list stands beside those
// shown, clicks land on the molecule drawn under them, and the view fits
// the scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "CLMacGUI/MacGLX/OpenGL/GLXMotion.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXPick.h"
#include "CLMacGUI/MacGLX/OpenGL/PlotDraw.h"
#include "CLMacGUI/MacGLX/OpenGL/SceneLayout.h"
#include "CLMacGUI/MacGLX/OpenGL/ViewHooks.h"
#include "CLMacGUI/MacGLX/OpenGL/tests/ViewScene.h"
#include "CLMacGUI/documents/MoleculeList.h"

namespace {

// A chain of carbons along x, `length` angstroms long, centred on 0.
void AddChain(ViewScene& scene, double length) {
    const int atoms = 5;
    _Center* last = nullptr;
    for (int i = 0; i < atoms; ++i) {
        _Center* c = insertAtom(scene.molecule, nullptr, 6, kGeometryTetrahedral, 0,
                                -length / 2 + length * i / (atoms - 1), 0, 0);
        if (last) insertLink(scene.molecule, last, c, 1);
        last = c;
    }
    scene.setModel(3);
}

// The molecule emptied as the builder's Clear does it.
void Empty(_Molecule* molecule) {
    freeMoleculeData(molecule);
    ASSERT_EQ(initMolecule(molecule, 0), 0);
}

// Two documents, each a list of one molecule, in one view: `first` opened
// before `second`, both at the scene's origin as read.
class TwoDocuments : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(first.open(240, 160), 0);
        ASSERT_EQ(second.attach(first.glx), 0);
        AddChain(first, 6);
        AddChain(second, 3);
        for (auto [scene, list] : {std::pair{&first, &firstList}, std::pair{&second, &secondList}}) {
            list->count = 1;
            list->molecules = &scene->molecule;
            scene->view->list = list;
        }
        first.glx->scale = 1;
    }
    void TearDown() override {
        second.close();
        first.close();
    }
    // The spheres of the two molecules in the scene.
    SceneBox Box(const ViewScene& scene) const {
        const GLXViewRec* r = scene.view->record;
        const float radius = r->radius * r->scale;
        return {r->translation[0] - radius, r->translation[1] - radius, r->translation[0] + radius,
                r->translation[1] + radius};
    }
    ViewScene first, second;
    _MoleculeList firstList{}, secondList{};
};

TEST_F(TwoDocuments, TheNewOneStandsBesideAndClicksLandOnEach) {
    CenterNewMoleculeInGLX(second.molecule, second.glx);
    const SceneBox a = Box(first), b = Box(second);
    EXPECT_GE(b.minX, a.maxX) << "to the right, not on top";
    EXPECT_NEAR((b.minY + b.maxY) / 2, (a.minY + a.maxY) / 2, 1e-5) << "level with it";
    EXPECT_EQ(first.view->record->translation[0], 0) << "what was shown stays where it was";
    // The view is centred on both and holds them.
    EXPECT_NEAR(first.glx->transX, -(a.minX + b.maxX) / 2, 1e-4);
    const float room = initScale / first.glx->aspect;  // the width of a wide view
    EXPECT_LE(first.glx->scale * (b.maxX - a.minX), room * 0.9f + 1e-3f);

    // Clicks along the middle row: each molecule is hit where it is drawn,
    // the first on the left, the second on the right, never one for the other.
    int firstRight = INT_MIN, secondLeft = INT_MAX, firstHits = 0, secondHits = 0;
    const int16_t row = int16_t(first.glx->height / 2);
    for (int16_t h = 2; h < first.glx->width; h += 2) {
        const PickResult* hit = pickMolecule(second.view, Point{row, h}, 1);
        if (hit->status != kPickHit) continue;
        if (hit->molecule == first.molecule) firstRight = std::max<int>(firstRight, h), ++firstHits;
        if (hit->molecule == second.molecule) secondLeft = std::min<int>(secondLeft, h), ++secondHits;
    }
    EXPECT_GT(firstHits, 3);
    EXPECT_GT(secondHits, 3);
    EXPECT_LT(firstRight, secondLeft);

    // Placed once: showing it again (a document read back) keeps it there.
    const float x = second.view->record->translation[0];
    CenterNewMoleculeInGLX(second.molecule, second.glx);
    EXPECT_EQ(second.view->record->translation[0], x);
}

// A new, empty document: its empty place lies beside what is shown and
// the view is centred on it, at the scale a small molecule opened alone
// gets however far out the view was zoomed for the first (its first atoms
// were drawn a few pixels wide); what the builder then puts into the empty
// molecule (at the molecule's own origin) stays in the middle of the view,
// where the person clicked, and clear of the first document.
TEST_F(TwoDocuments, WhatIsBuiltInANewDocumentStaysWhereItWasPut) {
    first.glx->isMain = 1;  // where the builder places what it builds
    first.glx->scale = 0.2f;  // zoomed out to hold a protein
    Empty(second.molecule);
    CenterNewMoleculeInGLX(second.molecule, second.glx);
    const GLXViewRec* place = second.view->record;
    const SceneBox a = Box(first);
    EXPECT_GT(place->translation[0], a.maxX) << "its own place, right of the first";
    EXPECT_NEAR(place->translation[1], (a.minY + a.maxY) / 2, 1e-5);
    EXPECT_EQ(place->translation[0] + first.glx->transX, 0) << "the view's middle is the new place";
    EXPECT_EQ(first.glx->scale, kDefaultViewScale) << "at the scale of a small molecule opened alone";

    // The builder's first fragment, as a click in an empty molecule adds it.
    AddChain(second, 3);
    const float transX = first.glx->transX, transY = first.glx->transY, x = place->translation[0];
    RefitMoleculeView(second.molecule, 0);
    EXPECT_EQ(place->translation[0], x) << "it stays in its place";
    EXPECT_EQ(first.glx->transX, transX) << "the view stays: the atoms are where they were put";
    EXPECT_EQ(first.glx->transY, transY);
    EXPECT_GE(Box(second).minX, a.maxX) << "clear of the first document";
}

// A list emptied: by Clear (its transform back to the start, at the
// origin, where the first document stands) it gets a place clear of the
// first again; emptied in place (an undo back to nothing) it keeps its
// place. Either way the view looks at the place.
TEST_F(TwoDocuments, AnEmptiedListStandsClearOfTheOthers) {
    first.glx->isMain = 1;
    CenterNewMoleculeInGLX(second.molecule, second.glx);
    const float x = second.view->record->translation[0];
    const SceneBox a = Box(first);
    Empty(second.molecule);
    RefitMoleculeView(second.molecule, 0);
    EXPECT_EQ(second.view->record->translation[0], x) << "kept";
    ResetMoleculeViewTransform(second.molecule, 0);
    RefitMoleculeView(second.molecule, 0);
    EXPECT_GT(second.view->record->translation[0], a.maxX) << "placed again, clear of the first";
    EXPECT_EQ(second.view->record->translation[0] + first.glx->transX, 0) << "the view looks at the place";
}

TEST_F(TwoDocuments, AMoleculeAloneStaysAtTheMiddle) {
    first.view->shown = 0;
    CenterNewMoleculeInGLX(second.molecule, second.glx);
    EXPECT_EQ(second.view->record->translation[0], 0);
    EXPECT_EQ(second.glx->transX, 0);
    EXPECT_EQ(second.glx->scale, 1) << "a small molecule does not zoom the view in";
}

// Fitting: zoomed in or out, the view comes to hold what is shown with a
// tenth to spare; a fit that may only zoom out leaves a small scene alone.
TEST_F(TwoDocuments, TheSceneFitZoomsBothWaysWhenAsked) {
    CenterNewMoleculeInGLX(second.molecule, second.glx);
    const SceneBox a = Box(first), b = Box(second);
    const float room = initScale / first.glx->aspect;
    const float fit = 0.9f * room / (b.maxX - a.minX);
    struct Case {
        float before;
        int zoomIn;
        float after;
    } cases[] = {{fit * 8, 1, fit}, {fit / 8, 1, fit}, {fit * 8, 0, fit}, {fit / 8, 0, fit / 8}};
    for (const Case& c : cases) {
        first.glx->scale = c.before;
        first.glx->transX = 5;
        GLXFitScene(first.glx, c.zoomIn);
        EXPECT_NEAR(first.glx->scale, c.after, 1e-4 * fit) << c.before << " zoomIn " << c.zoomIn;
        EXPECT_NEAR(first.glx->transX, -(a.minX + b.maxX) / 2, 1e-4) << "centred on the scene";
    }
    // Nothing shown: nothing to fit.
    first.view->shown = second.view->shown = 0;
    first.glx->scale = 3;
    GLXFitScene(first.glx, 1);
    EXPECT_EQ(first.glx->scale, 3);
}

// The part of the view that palettes leave in sight: its left half here.
int LeftHalfInSight(const _glx* glx, PlotViewBox* area) {
    *area = {0, 0, glx->width / 2.0, double(glx->height)};
    return 1;
}

// With palettes over the right half of the view, the scene is centred in
// the left half and fitted to it (a new document used to stand under the
// palettes at the right); an empty new document's place is shown there too.
TEST_F(TwoDocuments, TheSceneGoesWhereThePalettesLeaveRoom) {
    OVViewHooks hooks = OVGetViewHooks();
    hooks.areaInSight = LeftHalfInSight;
    const OVViewHooks before = OVSetViewHooks(hooks);
    CenterNewMoleculeInGLX(second.molecule, second.glx);
    GLXFitScene(first.glx, 1);
    PlotViewBox drawn{};
    ASSERT_TRUE(ShownSceneBoxInView(first.glx, &drawn));
    const double width = first.glx->width;
    EXPECT_NEAR((drawn.left + drawn.right) / 2, width / 4, 1) << "centred in the left half";
    EXPECT_GE(drawn.left, 0);
    EXPECT_LE(drawn.right, width / 2 + 1) << "clear of the palettes";
    EXPECT_NEAR(drawn.right - drawn.left, 0.9 * width / 2, 1) << "and fitted to it";

    first.glx->isMain = 1;
    Empty(second.molecule);
    ResetMoleculeViewTransform(second.molecule, 0);
    CenterNewMoleculeInGLX(second.molecule, second.glx);
    const float place = second.view->record->translation[0];
    // The place's view point: the middle of the left half.
    const float room = initScale / first.glx->aspect;
    EXPECT_NEAR((place + first.glx->transX) * first.glx->scale / room * width + width / 2, width / 4, 1);
    OVSetViewHooks(before);
}

// While the view builds it draws only the current molecule: Center fits
// that one, not the others left undrawn (a first atom went to the edge of
// the view, unzoomed, beside a molecule not drawn).
TEST_F(TwoDocuments, WhileBuildingTheFitTakesTheCurrentMoleculeAlone) {
    CenterNewMoleculeInGLX(second.molecule, second.glx);
    first.glx->current = second.view;
    first.glx->buildFlag = 1;
    GLXFitScene(first.glx, 1);
    const SceneBox b = Box(second);
    EXPECT_NEAR(first.glx->transX, -(b.minX + b.maxX) / 2, 1e-4) << "centred on the molecule built";
    const float room = initScale;  // the height of a wide view
    EXPECT_NEAR(first.glx->scale * (b.maxY - b.minY), 0.9f * room, 1e-3f) << "and fitted to it";
    first.glx->buildFlag = 0;
}

}  // namespace
