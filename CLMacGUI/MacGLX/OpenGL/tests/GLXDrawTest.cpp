// Frames, the choice of procedures by model style, labels, near and far,
// the molecule transform and golden images of off-screen views.
// Query objects count the primitives a frame sends down.
#define GL_GLEXT_PROTOTYPES 1
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include <fstream>
#include <sstream>
#include <string>

#include "CLMacGUI/MacGLX/OpenGL/GLXBatch.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXImpostors.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/model/Properties.h"
#include "CLMacGUI/MacGLX/OpenGL/tests/ViewScene.h"
#include "CLMacGUI/model/StructureText.h"
#include "CLMacGUI/model/VectorMath.h"
#include "platform/carbon/qd/QDFonts.h"
#include "CLMacGUI/MacGLX/OpenGL/tests/SceneGolden.h"

namespace {

const std::string kData = OV_TEST_DATA_DIR;

class DrawTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(scene.open(160, 120), 0); }
    void TearDown() override { scene.close(); }

    _Center* atom(int z, double x, double y, double zc, int geometry = kGeometryTetrahedral, int freeValence = 0) {
        return insertAtom(scene.molecule, nullptr, z, geometry, freeValence, x, y, zc);
    }

    ViewScene scene;
};

// ====================================================== procedure choice

TEST_F(DrawTest, AtomProceduresByModelAndMode) {
    _Center* carbon = atom(6, 0, 0, 0);
    _Center* valence = atom(1, 1, 0, 0, kGeometryTerminal, 1);
    _Center* cone = atom(8, 2, 0, 0);
    cone->flags |= kCenterSearchMatch;
    struct Case {
        int model;
        uint32_t flags;
        _Center* atom;
        CenterProc draw, pick;
    } cases[] = {
        {0, 0, carbon, OGLDrawViewWireCenter, OGLPickBallWireCenter},
        {0, kGLXBuild, carbon, OGLDrawBuildWireCenter, OGLPickBallWireCenter},
        {0, kGLXSearch, carbon, nullptr, OGLPickBallWireCenter},
        {0, kGLXSearch, cone, OGLDrawSearchConeCenter, OGLDrawSearchConeCenter},
        {1, kGLXSearch, valence, OGLDrawSearchBallWireCenter, OGLPickBallWireCenter},
        {1, kGLXSearch | kGLXBuild, carbon, OGLDrawViewBallWireCenter, OGLPickBallWireCenter},
        {1, kGLXBuild, carbon, OGLDrawBuildBallWireCenter, OGLPickBallWireCenter},
        {2, 0, carbon, OGLDrawViewTubeCenter, OGLPickTubeCenter},
        {2, kGLXSearch, valence, OGLDrawSearchTubeCenter, OGLPickTubeCenter},
        {3, 0, carbon, OGLDrawBallSpokeCenter, OGLPickBallSpokeCenter},
        {3, kGLXBuild, valence, OGLDrawBuildTubeCenter, OGLPickTubeCenter},
        {3, kGLXSearch, valence, OGLDrawSearchBallSpokeCenter, OGLPickBallSpokeCenter},
        {4, kGLXBuild, carbon, OGLDrawBuildSpaceFillCenter, OGLPickSpaceFillCenter},
        {4, kGLXSearch, cone, OGLDrawViewSpaceFillCenter, OGLPickSpaceFillCenter},
        {5, 0, carbon, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        scene.glx->displayFlags = c.flags;
        c.atom->flags |= kCenterNew;
        SetOpenGLCenterProc(scene.glx, c.atom, c.model, 1);
        EXPECT_EQ(c.atom->drawProc, c.draw) << c.model << " " << c.flags;
        EXPECT_EQ(c.atom->pickProc, c.pick) << c.model << " " << c.flags;
    }
    // Hidden hydrogens: a terminal hydrogen loses its drawn bit.
    scene.glx->displayFlags = 0;
    _Center* hydrogen = atom(1, 0, 1, 0, kGeometryTerminal);
    SetOpenGLCenterProc(scene.glx, hydrogen, 3, 0);
    EXPECT_EQ(hydrogen->drawProc, nullptr);
    EXPECT_FALSE(hydrogen->flags & kCenterNew);
    _Center* bridging = atom(1, 0, 2, 0, kGeometryLinear);
    SetOpenGLCenterProc(scene.glx, bridging, 3, 0);
    EXPECT_EQ(bridging->drawProc, OGLDrawBallSpokeCenter);
}

TEST_F(DrawTest, BondModelOfTwoAtomModels) {
    struct Case {
        int a, b, model;
    } cases[] = {{2, 2, 2}, {2, 3, 2}, {3, 2, 2}, {0, 4, 4}, {1, 0, 1}, {3, 4, 4}, {0, 3, 3}};
    for (const Case& c : cases) {
        const int models[2] = {c.a, c.b};
        EXPECT_EQ(LinkGetModelType(models), c.model) << c.a << " " << c.b;
    }
}

TEST_F(DrawTest, BondProceduresByModelAndMode) {
    _Center* c1 = atom(6, 0, 0, 0);
    _Center* c2 = atom(6, 1.5, 0, 0);
    _Center* o = atom(8, 0, 1.4, 0);
    _Center* lig = atom(0, 0, -2, 0, kGeometryLigandPoint);
    _Center* fv = atom(1, -1, 0, 0, kGeometryTerminal, 1);
    _Link* same = insertLink(scene.molecule, c1, c2, 1);
    _Link* mixed = insertLink(scene.molecule, c1, o, 2);
    _Link* ligand = insertLink(scene.molecule, c1, lig, 0);
    _Link* free = insertLink(scene.molecule, c1, fv, 1);
    for (_Center* a : {c1, c2, o, lig, fv}) a->flags |= kCenterNew;
    struct Case {
        _Link* bond;
        int a, b;
        uint32_t flags;
        LinkProc drawA, drawB, pick;
    } cases[] = {
        {same, 0, 0, 0, OGLDrawViewWireLink, nullptr, OGLPickWireLink},
        {same, 1, 1, kGLXBuild, OGLDrawBuildWireLink, nullptr, OGLPickWireLink},
        {mixed, 0, 0, 0, OGLDrawViewSplitWireLink, OGLDrawViewSplitWireLink, OGLPickWireLink},
        {mixed, 2, 3, 0, OGLDrawViewSplitTubeLink, nullptr, OGLPickSpokeLink},
        {mixed, 2, 2, kGLXBondOrders, OGLDrawTSSplitTubeLink, nullptr, OGLPickSpokeLink},
        {mixed, 2, 2, kGLXSearch, OGLDrawSearchSplitTubeLink, nullptr, OGLPickSpokeLink},
        {mixed, 2, 2, kGLXBuild, OGLDrawBuildSplitTubeLink, nullptr, OGLPickSpokeLink},
        {same, 2, 2, 0, OGLDrawViewTubeLink, nullptr, OGLPickSpokeLink},
        {same, 3, 3, 0, OGLDrawViewSpokeLink, nullptr, OGLPickSpokeLink},
        {same, 3, 3, kGLXBondOrders, OGLDrawBuildSpokeLink, nullptr, OGLPickSpokeLink},
        {free, 3, 3, kGLXBuild, OGLDrawBuildSplitTubeLink, nullptr, OGLPickSpokeLink},
        {free, 3, 3, kGLXSearch, OGLDrawSearchSpokeLink, nullptr, OGLPickSpokeLink},
        {same, 0, 4, 0, nullptr, nullptr, nullptr},
        {ligand, 4, 4, 0, OGLDrawViewSplitWireLink, OGLDrawViewSplitWireLink, OGLPickWireLink},
        {ligand, 4, 4, kGLXBuild, OGLDrawBuildSplitWireLink, OGLDrawBuildSplitWireLink, OGLPickWireLink},
    };
    for (const Case& c : cases) {
        scene.glx->displayFlags = c.flags;
        const int models[2] = {c.a, c.b};
        SetOpenGLLinkProc(scene.glx, c.bond, models, 1);
        EXPECT_EQ(c.bond->drawA, c.drawA) << c.a << c.b << " " << c.flags;
        EXPECT_EQ(c.bond->drawB, c.drawB) << c.a << c.b << " " << c.flags;
        EXPECT_EQ(c.bond->pick, c.pick) << c.a << c.b << " " << c.flags;
    }
    // Hidden terminal hydrogens take their bonds with them.
    _Center* h = atom(1, 0, 0, 1, kGeometryTerminal);
    h->flags |= kCenterNew;
    _Link* ch = insertLink(scene.molecule, c1, h, 1);
    const int models[2] = {3, 3};
    SetOpenGLLinkProc(scene.glx, ch, models, 0);
    EXPECT_EQ(ch->drawA, nullptr);
    EXPECT_EQ(ch->pick, nullptr);
}

// The charge labels read the atom's charge shortcuts.
TEST_F(DrawTest, ChargeLabelsReadTheShortcuts) {
    _Center* carbon = atom(6, 0, 0, 0);
    addChargeProperty(carbon, -0.3, kChargeMulliken);
    char text[32];
    ASSERT_TRUE(GLXCenterLabelText(carbon, 5, text, sizeof text));
    EXPECT_STREQ(text, "-0.30");
    ASSERT_TRUE(GLXCenterLabelText(carbon, 4, text, sizeof text));
    EXPECT_STREQ(text, "Pending");
}

TEST_F(DrawTest, LabelTextsByMode) {
    _Center* c = atom(6, 0, 0, 0);
    c->rsLabel = 2;
    char text[64];
    struct Case {
        int mode;
        bool made;
        const char* text;
    } cases[] = {
        {1, true, "C"},  {2, true, "12"},     {3, true, "S"},   {4, true, "Pending"},
        {6, true, "Pending"}, {8, true, "Pending"}, {9, false, ""}, {10, false, ""}, {42, false, ""},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(GLXCenterLabelText(c, k.mode, text, sizeof text), k.made) << k.mode;
        if (k.made) {
            EXPECT_STREQ(text, k.text) << k.mode;
        }
    }
    c->rsLabel = 0;
    ASSERT_TRUE(GLXCenterLabelText(c, 3, text, sizeof text));
    EXPECT_STREQ(text, "");
    c->hash = 0x1234;
    c->ranking[0] = 0xab;
    c->ranking[1] = 0x1cd;
    ASSERT_TRUE(GLXCenterLabelText(c, 10, text, sizeof text));
    EXPECT_STREQ(text, "ab-0000000000001234-cd");
    _Center* dummy = atom(0, 1, 1, 1);
    EXPECT_FALSE(GLXCenterLabelText(dummy, 2, text, sizeof text));  // no isotopes
}

// ========================================================= near and far

TEST_F(DrawTest, NearAndFarFollowTheMoleculeWithinTheirLimits) {
    _glx* glx = scene.glx;
    GLXViewRec* record = scene.view->record;
    record->radius = 2;
    record->scale = 1;
    glx->scale = 1;
    record->translation[2] = 0;
    glx->orthographic = 0;
    glx->eyeDistance = 36;
    setNearAndFar(scene.molecule, glx);
    EXPECT_FLOAT_EQ(glx->zNear, 34);
    EXPECT_FLOAT_EQ(glx->zFar, 38);
    // Perspective: never nearer than 0.1.
    glx->eyeDistance = 1;
    setNearAndFar(scene.molecule, glx);
    EXPECT_FLOAT_EQ(glx->zNear, 0.1f);
    EXPECT_FLOAT_EQ(glx->zFar, 3);
    // Orthographic: a scene behind the eye moves the eye back.
    glx->orthographic = 1;
    glx->eyeDistance = 0;
    setNearAndFar(scene.molecule, glx);
    EXPECT_FLOAT_EQ(glx->zNear, 0);
    EXPECT_FLOAT_EQ(glx->eyeDistance, 2);
    EXPECT_FLOAT_EQ(glx->zFar, 4);
    // Without a molecule: the views of the pools widen the default.
    glx->orthographic = 0;
    glx->eyeDistance = 36;
    record->radius = 10;
    setNearAndFar(nullptr, glx);
    EXPECT_FLOAT_EQ(glx->zNear, 26);
    EXPECT_FLOAT_EQ(glx->zFar, 46);
}

// ========================================================== transforms

TEST_F(DrawTest, MoleculeTransformIsTheProductOfTheTenSteps) {
    std::ifstream in(kData + "/transforms.txt");
    ASSERT_TRUE(in);
    std::string line;
    int cases = 0;
    atom(6, 0, 0, 0);
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        for (char& ch : line)
            if (ch == '|') ch = ' ';
        std::istringstream f(line);
        _glx* glx = scene.glx;
        GLXViewRec* record = scene.view->record;
        _Molecule* m = scene.molecule;
        float expected[16];
        f >> glx->eyeDistance >> glx->eye >> glx->scale >> glx->transX >> glx->transY >> glx->transZ;
        f >> record->translation[0] >> record->translation[1] >> record->translation[2] >> record->scale;
        for (float& v : record->rotation) f >> v;
        f >> m->main->centre[0] >> m->main->centre[1] >> m->main->centre[2];
        for (float& v : m->viewMatrix) f >> v;
        for (float& v : expected) f >> v;
        ASSERT_TRUE(f) << line;
        glMatrixMode(GL_MODELVIEW);
        GLXApplyTransforms(glx, m);
        float actual[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, actual);
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(actual[i], expected[i], 2e-4) << "case " << cases << " [" << i << "]";
        ++cases;
    }
    EXPECT_EQ(cases, 3);
}

TEST_F(DrawTest, WindowPointMapsIntoTheMolecule) {
    _glx* glx = scene.glx;
    glx->scale = 2;
    glx->transX = 1;
    GLXViewRec* record = scene.view->record;
    Ident(record->rotation);
    record->scale = 1;
    record->translation[0] = record->translation[1] = record->translation[2] = 0;
    Ident(scene.molecule->viewMatrix);
    scene.molecule->main->centre[0] = 0.5;
    // The view's centre pixel: x = 0 / scale - transX + centre.
    double point[3];
    Set2Dto3DPoint(glx, scene.molecule, glx->width / 2, glx->height / 2, point);
    EXPECT_NEAR(point[0], 0.0 / 2 - 1 + 0.5, 1e-6);
    EXPECT_NEAR(point[1], 0, 1e-6);
    // A zero scale cannot be undone: the point stays in window units.
    glx->scale = 0;
    Set2Dto3DPoint(glx, scene.molecule, 0, 0, point);
    EXPECT_FLOAT_EQ(static_cast<float>(point[0]), glx->orthoLeft);
}

// ============================================================== frames

TEST_F(DrawTest, EmptyMoleculeShowsItsNameAndEmpty) {
    scene.molecule->name = strdup("Glycine");
    EXPECT_TRUE(SceneMatchesGolden(scene, "empty.png"));
    scene.glx->displayFlags = kGLXNoEmpty;
    EXPECT_EQ(scene.drawnPixels(), 0);
}

TEST_F(DrawTest, EveryModelStyleOfTheDipeptide) {
    ASSERT_TRUE(scene.load(kData + "/dipeptide.mol3d", 0));
    const char* names[] = {"dipeptide_wire.png", "dipeptide_ballwire.png", "dipeptide_tube.png",
                           "dipeptide_ballspoke.png", "dipeptide_spacefill.png"};
    for (int model = 0; model <= 4; ++model) {
        scene.setModel(model);
        EXPECT_TRUE(SceneMatchesGolden(scene, names[model])) << model;
    }
    scene.setModel(5);
    EXPECT_EQ(scene.drawnPixels(), 0);  // hidden
}

TEST_F(DrawTest, BuildAndSearchVariants) {
    ASSERT_TRUE(scene.load(kData + "/dipeptide.mol3d", 3));
    scene.molecule->main->centres[4]->marked = 1;
    scene.molecule->main->links[2]->marked = 1;
    scene.glx->displayFlags = kGLXBuild | kGLXBondOrders | kGLXRotArrow;
    scene.settle();
    EXPECT_TRUE(SceneMatchesGolden(scene, "dipeptide_build.png"));
    scene.glx->displayFlags = kGLXSearch;
    scene.molecule->main->centres[0]->flags |= kCenterSearchMatch;
    scene.settle();
    EXPECT_TRUE(SceneMatchesGolden(scene, "dipeptide_search.png"));
}

TEST_F(DrawTest, LabelsBesideTheAtoms) {
    ASSERT_TRUE(scene.load(kData + "/dipeptide.mol3d", 3));
    scene.molecule->labelKind = 1;
    for (int32_t i = 0; i < scene.molecule->main->centreCount; ++i)
        scene.molecule->main->centres[i]->flags |= kCenterLabelShown;
    scene.settle();
    EXPECT_TRUE(SceneMatchesGolden(scene, "dipeptide_labels.png"));
    EXPECT_STREQ(scene.molecule->main->centres[0]->displayLabel, "C");
}

// The label font a structure text names is the one the frame draws with.
TEST_F(DrawTest, LabelsUseTheFontTheDocumentNames) {
    int hessian = 0;
    ASSERT_EQ(ReadStructure(" 6 0 0 0\n 8 1.2 0 0\nENDCART\nMOLFONT\nCourier\n18\nENDMOLFONT\n",
                            scene.molecule->main, &hessian),
              0);
    scene.molecule->labelKind = 1;
    for (int32_t i = 0; i < scene.molecule->main->centreCount; ++i)
        scene.molecule->main->centres[i]->flags |= kCenterLabelShown;
    scene.settle();
    scene.draw();
    // The frame compiled the document's font for the labels.
    bool compiled = false;
    for (const GLXFont* font = scene.glx->fontList; font; font = font->next)
        compiled |= font->fontID == kFontIDCourier && font->size == 18;
    EXPECT_TRUE(compiled);
}

TEST_F(DrawTest, BondOrdersZeroToFive) {
    ASSERT_TRUE(scene.load(kData + "/ring.mol3d", 2));
    // Face on and larger, so that every bond's tubes show.
    Ident(scene.view->record->rotation);
    scene.glx->scale = 4;
    scene.glx->displayFlags = kGLXBuild | kGLXBondOrders;
    scene.settle();
    EXPECT_TRUE(SceneMatchesGolden(scene, "ring_tube_orders.png"));
    scene.setModel(0);
    EXPECT_TRUE(SceneMatchesGolden(scene, "ring_wire_orders.png"));
}

TEST_F(DrawTest, StereoWritesEachEyeIntoItsChannels) {
    ASSERT_TRUE(scene.load(kData + "/dipeptide.mol3d", 3));
    SetGLXBackgroundColor(scene.glx, &colorSettings.entries[kColorFirstBackground + 1]);
    scene.glx->stereo = 1;
    EXPECT_TRUE(SceneMatchesGolden(scene, "dipeptide_stereo.png"));
    EXPECT_EQ(scene.glx->stereo, 1);
    EXPECT_EQ(scene.glx->eye, 2);
    EXPECT_EQ(scene.glx->swapOnDraw, 1);
}

TEST_F(DrawTest, TiledRenderEqualsTheWholeFrame) {
    ASSERT_TRUE(scene.load(kData + "/dipeptide.mol3d", 3));
    scene.molecule->labelKind = 1;
    for (int32_t i = 0; i < scene.molecule->main->centreCount; ++i)
        scene.molecule->main->centres[i]->flags |= kCenterLabelShown;
    scene.glx->orthographic = 1;
    scene.glx->eyeDistance = 0;
    scene.settle();
    scene.draw();
    int32_t rowBytes = 0;
    const uint8_t* pixels = scene.pixels(&rowBytes);
    const int width = scene.glx->width, height = scene.glx->height;
    std::vector<uint8_t> whole(pixels, pixels + static_cast<size_t>(rowBytes) * height);

    // The same frame in 64 x 48 tiles, each copied into its place.
    std::vector<uint8_t> tiled(whole.size(), 0);
    GLXTile* tile = GLXTileNew();
    GLXTileSize(tile, 64, 48);
    GLXTileImageSize(tile, width, height);
    GLXTileOrtho(tile, scene.glx->orthoLeft, scene.glx->orthoRight, scene.glx->orthoBottom, scene.glx->orthoTop,
                 scene.glx->zNear, scene.glx->zFar);
    scene.glx->tile = tile;
    scene.glx->redrawProc = OGLDrawModelTiled;
    Rect rect;
    int more = 1;
    while (more) {
        GLXTileBegin(tile);
        OGLDrawModelTiled(scene.glx);
        glFinish();
        const int tw = tile->CurrentTileWidth, th = tile->CurrentTileHeight;
        // The tile sits at the bottom-left of the buffer (OpenGL's origin).
        more = GLXTileEnd(tile, &rect);
        for (int y = 0; y < th; ++y)
            std::memcpy(&tiled[static_cast<size_t>(rect.top + y) * rowBytes + rect.left * 4],
                        pixels + static_cast<size_t>(height - th + y) * rowBytes, static_cast<size_t>(tw) * 4);
    }
    scene.glx->tile = nullptr;
    GLXTileFree(&tile);
    int bad = 0;
    for (size_t i = 0; i < whole.size(); ++i)
        if (std::abs(whole[i] - tiled[i]) > 12) ++bad;
    EXPECT_LT(bad, static_cast<int>(whole.size() / 200)) << bad;
}

TEST_F(DrawTest, BadRecordsNeverCrashAFrame) {
    _Center* a = atom(150, 0, 0, 0);    // atomic number beyond the table
    _Center* b = atom(-4, 1.5, 0, 0);
    _Center* c = atom(6, 0, 1.5, 0);
    _Center* d = atom(6, 1.5, 1.5, 0);
    insertLink(scene.molecule, a, b, 6);  // further bond kinds
    insertLink(scene.molecule, c, d, 7);
    insertLink(scene.molecule, a, c, 1);
    scene.molecule->labelKind = 0;
    for (_Center* x : {a, b, c, d}) x->flags |= kCenterLabelShown;
    SetCenterShortLabel(c, "\xa5\xc3\xe9");  // Mac Roman bullet, root, e-acute
    for (int model = 0; model <= 4; ++model) {
        scene.setModel(model);
        for (uint32_t flags : {0u, uint32_t(kGLXBuild | kGLXBondOrders), uint32_t(kGLXSearch)}) {
            scene.glx->displayFlags = flags;
            scene.settle();
            EXPECT_GT(scene.drawnPixels(), 0) << model << " " << flags;
        }
    }
}

}  // namespace

namespace {

TEST(GLXModelKit, DrawsOnlyTheCurrentMoleculeFromItsMainStructure) {
    ViewScene scene;
    ASSERT_EQ(scene.open(96, 72), 0);
    ASSERT_TRUE(scene.load(kData + "/dipeptide.mol3d", 3));
    scene.glx->redrawProc = OGLDrawModelKitModel;
    const int drawn = scene.drawnPixels();
    EXPECT_GT(drawn, 100);
    // The kit view draws no "(Empty)" for a view without a molecule view.
    scene.glx->current = nullptr;
    EXPECT_EQ(scene.drawnPixels(), 0);
    scene.glx->current = scene.view;
    scene.close();
}

}  // namespace

// ================================================== batched window frames

// A window view draws its balls, tubes and wires as one batch, lit on the
// processor: at full detail the frame matches the display lists' frame of
// the same view (lighting, transforms, stipple, labels and marks kept) in
// every model style and in the build and search variants. (The meshes: a
// context without impostors.)
TEST(BatchedFrames, MatchTheDisplayListsInEveryStyle) {
    GLXSetLevelOfDetail(false);
    GLXSetImpostors(GLXImpostorUse::Never);
    ViewScene scene;
    ASSERT_EQ(scene.openInWindow(320, 240), 0);
    ASSERT_TRUE(scene.load(kData + "/dipeptide.mol3d", 0));
    scene.glx->scale = 3.2f;  // balls large enough to keep full detail
    struct Case {
        const char* name;
        int model;
        uint32_t flags;
        bool marks;
    } cases[] = {{"wire", 0, 0, false},          {"ball and wire", 1, 0, false}, {"tube", 2, 0, false},
                 {"ball and spoke", 3, 0, false}, {"space filling", 4, 0, false}, {"build, marked", 3, kGLXBuild, true},
                 {"search, marked", 2, kGLXSearch, true}};
    for (const Case& c : cases) {
        scene.glx->displayFlags = c.flags;
        scene.setModel(c.model);
        _Structure* main = scene.molecule->main;
        main->centres[4]->marked = c.marks;
        main->links[2]->marked = c.marks;
        main->centres[0]->flags = c.marks ? (main->centres[0]->flags | kCenterLabelShown) : main->centres[0]->flags;
        GLXSetBatching(false);
        scene.draw();
        int32_t rowBytes = 0;
        const uint8_t* p = scene.pixels(&rowBytes);
        const std::vector<uint8_t> lists(p, p + size_t(rowBytes) * 240);
        GLXSetBatching(true);
        scene.draw();
        p = scene.pixels(&rowBytes);
        int bad = 0, drawn = 0;
        for (size_t k = 0; k + 3 < lists.size(); k += 4) {
            int worst = 0;
            for (int i = 0; i < 3; ++i) worst = std::max(worst, std::abs(int(p[k + i]) - int(lists[k + i])));
            bad += worst > 12;
            drawn += lists[k] > 8 || lists[k + 1] > 8 || lists[k + 2] > 8;
        }
        EXPECT_GT(drawn, 500) << c.name;
        EXPECT_LE(bad, 320 * 240 / 200) << c.name;
    }
    scene.close();
    GLXSetImpostors(GLXImpostorUse::Default);
    GLXSetLevelOfDetail(true);
}

namespace {

// The points, lines and triangles a frame of the scene sends down.
GLuint primitivesOfFrame(ViewScene& scene) {
    GLuint query = 0, primitives = 0;
    glGenQueries(1, &query);
    glBeginQuery(GL_PRIMITIVES_GENERATED, query);
    scene.draw();
    glEndQuery(GL_PRIMITIVES_GENERATED);
    glGetQueryObjectuiv(query, GL_QUERY_RESULT, &primitives);
    glDeleteQueries(1, &query);
    return primitives;
}

// How two frames of one size differ to the eye: pixels covered in one and
// not in the other (against the black background), and the largest
// difference of a channel's mean over the covered pixels (the pieces' tone,
// whatever the detail of their shading).
struct FrameDifference {
    int coverage = 0;
    double meanChannel = 0;
};
FrameDifference differenceOf(const std::vector<uint8_t>& a, const uint8_t* b) {
    FrameDifference d;
    double sum[2][3] = {}, covered[2] = {};
    for (size_t k = 0; k + 3 < a.size(); k += 4) {
        const uint8_t* frames[2] = {&a[k], b + k};
        bool in[2];
        for (int f = 0; f < 2; ++f) {
            const uint8_t* q = frames[f];
            in[f] = q[0] > 8 || q[1] > 8 || q[2] > 8;
            if (!in[f]) continue;
            ++covered[f];
            for (int i = 0; i < 3; ++i) sum[f][i] += q[i];
        }
        d.coverage += in[0] != in[1];
    }
    for (int i = 0; i < 3 && covered[0] > 0 && covered[1] > 0; ++i)
        d.meanChannel = std::max(d.meanChannel, std::fabs(sum[0][i] / covered[0] - sum[1][i] / covered[1]));
    return d;
}

}  // namespace

// The level of detail follows each piece's size on screen, the view's scale
// included: a molecule seen small draws its tubes as hairlines and its balls
// coarsely, and still looks like the frame at full detail. (Tubes once took
// their size without the view's scale and kept their ribs at any distance.)
// The meshes: a context without impostors.
TEST(BatchedFrames, DetailFollowsTheSizeOnScreenAtEveryViewScale) {
    GLXSetImpostors(GLXImpostorUse::Never);
    ViewScene scene;
    ASSERT_EQ(scene.openInWindow(320, 240), 0);
    ASSERT_TRUE(scene.load(kData + "/dipeptide.mol3d", 3));
    struct Case {
        const char* name;
        float scale;         // the view's scale
        double mostOfFull;   // most primitives with detail by size, as a share of full detail's
        double toneWithin;   // largest difference of a channel's mean over the drawn pixels
    } cases[] = {{"near", 3.2f, 1.0, 6}, {"middle", 0.8f, 0.3, 6},
                 // A molecule some 40 pixels across: the coarse balls show
                 // more of the bonds between them.
                 {"far", 0.16f, 0.04, 16}};
    for (const Case& c : cases) {
        scene.glx->scale = c.scale;
        GLXSetLevelOfDetail(false);
        const GLuint full = primitivesOfFrame(scene);
        int32_t rowBytes = 0;
        const uint8_t* p = scene.pixels(&rowBytes);
        const std::vector<uint8_t> fullPicture(p, p + size_t(rowBytes) * 240);
        GLXSetLevelOfDetail(true);
        const GLuint sized = primitivesOfFrame(scene);
        p = scene.pixels(&rowBytes);
        EXPECT_GT(sized, 0u) << c.name;
        EXPECT_LE(double(sized), c.mostOfFull * full) << c.name << ": " << sized << " of " << full;
        const FrameDifference d = differenceOf(fullPicture, p);
        EXPECT_LE(d.coverage, 320 * 240 / 200) << c.name;
        EXPECT_LE(d.meanChannel, c.toneWithin) << c.name;
    }
    scene.close();
    GLXSetImpostors(GLXImpostorUse::Default);
}

// A structure held still while others move is drawn through the stipple at
// any size on screen: its small balls stay meshes, which the stipple
// thins, rather than sprites, which it would not.
TEST(BatchedFrames, HeldStructuresStayStippledWhenSmall) {
    ViewScene scene;
    ASSERT_EQ(scene.openInWindow(320, 240), 0);
    ASSERT_TRUE(scene.load(kData + "/dipeptide.mol3d", 3));
    scene.glx->scale = 0.16f;
    const int plain = scene.drawnPixels();
    scene.molecule->main->moving = 3;
    GLXSetLevelOfDetail(false);
    const int fullDetail = scene.drawnPixels();
    GLXSetLevelOfDetail(true);
    const int sized = scene.drawnPixels();
    scene.molecule->main->moving = 0;
    EXPECT_LT(fullDetail, plain * 3 / 4);
    EXPECT_LT(sized, plain * 3 / 4) << sized << " of " << plain;
    scene.close();
}

namespace {

// A block of 6 x 6 x 6 carbon atoms 1.6 apart, unbonded: in space filling
// only its faces show.
void addPackedBlock(_Molecule* molecule) {
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            for (int k = 0; k < 6; ++k)
                insertAtom(molecule, nullptr, 6, kGeometryTetrahedral, 0, 1.6 * (i - 2.5), 1.6 * (j - 2.5),
                           1.6 * (k - 2.5));
}

}  // namespace

// Balls and tubes hidden behind the balls in front of them are left out,
// meshes and impostors alike, and the frame stays the same to the pixel: in
// space filling a packed block's inner atoms go; a structure drawn stippled
// hides nothing (its balls have holes), so nothing behind it may go. Three
// turns each.
TEST(BatchedFrames, LeaveOutWhatBallsHideWithTheSamePicture) {
    struct Case {
        const char* name;
        bool block;          // the packed block, else the backbone
        int model;
        float scale;
        int moving;          // the main structure's state (3: held, stippled)
        GLXImpostorUse impostors;
        double mostOfAll;    // most primitives with occlusion, as a share of those without
    } cases[] = {{"block, space filling", true, 4, 0.8f, 0, GLXImpostorUse::Never, 0.75},
                 {"block, space filling, held", true, 4, 0.8f, 3, GLXImpostorUse::Never, 1.0},
                 {"backbone, space filling", false, 4, 0.6f, 0, GLXImpostorUse::Never, 0.95},
                 {"backbone, space filling, near", false, 4, 1.6f, 0, GLXImpostorUse::Never, 1.0},
                 {"backbone, ball and spoke", false, 3, 0.6f, 0, GLXImpostorUse::Never, 1.0},
                 {"backbone, tube", false, 2, 0.6f, 0, GLXImpostorUse::Never, 1.0},
                 {"block, space filling, impostors", true, 4, 0.8f, 0, GLXImpostorUse::Always, 0.75},
                 {"block, space filling, held, impostors", true, 4, 0.8f, 3, GLXImpostorUse::Always, 1.0},
                 {"backbone, ball and spoke, impostors", false, 3, 0.6f, 0, GLXImpostorUse::Always, 1.0},
                 {"backbone, space filling, near, impostors", false, 4, 1.6f, 0, GLXImpostorUse::Always, 1.0}};
    for (const Case& c : cases) {
        GLXSetImpostors(c.impostors);
        ViewScene scene;
        ASSERT_EQ(scene.openInWindow(320, 240), 0);
        if (c.block) {
            addPackedBlock(scene.molecule);
            scene.setModel(c.model);
        } else {
            ASSERT_TRUE(scene.load(kData + "/backbone.mol3d", c.model));
        }
        scene.glx->scale = c.scale;
        scene.molecule->main->moving = c.moving;
        Ident(scene.view->record->rotation);
        for (int turn = 0; turn < 3; ++turn) {
            float step[16], turned[16];
            V_RotateAxis4(step, 0.7f, turn % 2 ? 'x' : 'y');
            V_MultMat4(scene.view->record->rotation, step, turned);
            std::memcpy(scene.view->record->rotation, turned, sizeof turned);
            GLXSetOcclusion(false);
            const GLuint all = primitivesOfFrame(scene);
            int32_t rowBytes = 0;
            const uint8_t* p = scene.pixels(&rowBytes);
            const std::vector<uint8_t> without(p, p + size_t(rowBytes) * 240);
            GLXSetOcclusion(true);
            const GLuint left = primitivesOfFrame(scene);
            p = scene.pixels(&rowBytes);
            int differing = 0, drawn = 0;
            for (size_t k = 0; k + 3 < without.size(); k += 4) {
                differing += std::memcmp(&without[k], p + k, 3) != 0;
                drawn += without[k] > 8 || without[k + 1] > 8 || without[k + 2] > 8;
            }
            EXPECT_GT(drawn, 2000) << c.name << " turn " << turn;
            EXPECT_EQ(differing, 0) << c.name << " turn " << turn;
            EXPECT_LE(double(left), c.mostOfAll * all) << c.name << " turn " << turn << ": " << left << " of " << all;
        }
        scene.molecule->main->moving = 0;
        scene.close();
    }
    GLXSetImpostors(GLXImpostorUse::Default);
}
