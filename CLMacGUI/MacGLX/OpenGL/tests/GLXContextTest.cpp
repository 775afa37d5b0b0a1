// Contexts, the call table, unit shapes, lights, projections, fonts and
// tiles of views drawn through AGL.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/MacGLX/OpenGL/tests/ViewScene.h"
#include "platform/carbon/dialogs/Alerts.h"
#include "platform/carbon/events/OVEventHarness.h"

namespace {

// The Rect runs top, left, bottom, right, so height goes into the third field and width into the
// fourth. The check is an EXPECT because an ASSERT cannot be used in a function that returns a
// value; on failure the result may be null. The caller disposes of the window.
WindowRef NewTestWindow(int width, int height) {
    Rect bounds = {50, 50, static_cast<int16_t>(50 + height), static_cast<int16_t>(50 + width)};
    WindowRef window = nullptr;
    EXPECT_EQ(CreateNewWindow(kDocumentWindowClass, kWindowStandardHandlerAttribute, &bounds, &window), noErr);
    return window;
}

// Matches the whole message text and counts over every alert recorded since the last
// OVClearAlerts, so counts add up within a test.
int CountAlerts(const char* message) {
    int count = 0;
    for (const OVAlertRecord& alert : OVShownAlerts())
        if (alert.message == message) ++count;
    return count;
}

TEST(GLXContext, WindowViewsShareListsAndWarnOnceAboutTheRenderer) {
    SetMainPreferenceDefaults();
    OVClearAlerts();
    // The note is held back by two things: this flag for the running program and the preference
    // that remembers a renderer already noted. Both are reset so that the first window here counts
    // as a first start.
    gHardwareWarningShown = 0;
    SetMainPrefString("", "SoftwareRendererNoted");
    WindowRef w1 = NewTestWindow(64, 48), w2 = NewTestWindow(80, 40);
    Rect r1 = {0, 0, 48, 64}, r2 = {0, 0, 40, 80};
    _glx* first = nullptr;
    _glx* second = nullptr;
    ASSERT_EQ(SetupOpenGL(w1, &first, &r1, 0), 0);
    ASSERT_EQ(SetupOpenGL(w2, &second, &r2, 0), 0);
    const char* warning = "The video hardware on this computer may not fully support OrvantaModel.";
    EXPECT_EQ(CountAlerts(warning), 0) << "the note waits for the event loop";
    OVRunEventLoopIterations(4);
    EXPECT_EQ(CountAlerts(warning), 1);  // software renderer: once
    // glGetString reads the current context, so this relies on a view's context still being
    // current after the setups.
    const std::string renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    EXPECT_NE(OVShownAlerts().back().explanation.find("\"" + renderer + "\""), std::string::npos)
        << "the note names the context's renderer";
    // The next start with the same renderer says nothing; another renderer
    // is noted again.
    for (const char* noted : {"", "another renderer"}) {
        SCOPED_TRACE(noted);
        gHardwareWarningShown = 0;
        if (*noted) SetMainPrefString(noted, "SoftwareRendererNoted");
        WindowRef w3 = NewTestWindow(32, 32);
        Rect r3 = {0, 0, 32, 32};
        _glx* third = nullptr;
        ASSERT_EQ(SetupOpenGL(w3, &third, &r3, 0), 0);
        OVRunEventLoopIterations(4);
        // Alerts are not cleared between passes, so the counts are running totals: 1 from the two
        // windows above, then 2 once a different remembered renderer brings the note back.
        EXPECT_EQ(CountAlerts(warning), *noted ? 2 : 1);
        TeardownGLXViewGLX(third);
        DisposeWindow(w3);
    }
    // The first view's context stays the one that later contexts share with, even after a third
    // view has come and gone.
    EXPECT_EQ(aglShareContext, first->aglContext);
    EXPECT_EQ(first->usesOpenGL, 1);
    EXPECT_EQ(first->width, 64);
    EXPECT_EQ(second->height, 40);
    // A list of the first view is callable in the second.
    aglSetCurrentContext(second->aglContext);
    EXPECT_TRUE(glIsList(first->sphere[2]));
    // The view that owns the shared context goes first, while the second still lives; the global
    // must be cleared then and not keep a disposed context.
    TeardownGLXViewGLX(first);
    EXPECT_EQ(aglShareContext, nullptr);
    TeardownGLXViewGLX(second);
    for (_glx* slot : gGLXArray) EXPECT_EQ(slot, nullptr);
    AGLContext none = nullptr;
    // -50 is paramErr. Both calls must refuse null arguments, and together they raise the alert
    // below exactly once.
    EXPECT_EQ(DestroyGLFromWindow(&none, nullptr), -50);
    EXPECT_EQ(BuildGLFromWindow(nullptr, &none, nullptr), -50);
    EXPECT_EQ(CountAlerts("NULL parameter passed to BuildGLonDrawable."), 1);
    DisposeWindow(w1);
    DisposeWindow(w2);
}

// Each kind of view gets the buffers it draws with: windows and the
// views of pictures a depth buffer, test scenes none.
TEST(GLXContext, EachKindOfViewHasItsDepthBuffer) {
    SetMainPreferenceDefaults();
    // Marks the renderer note as already shown, so that it does not come up in this test.
    gHardwareWarningShown = 1;
    WindowRef window = NewTestWindow(40, 30);
    const Rect rect = {0, 0, 30, 40};
    struct Case {
        int kind;
        bool window, depth;
    } cases[] = {
        {kGLXWindowView, true, true}, {kGLXOffscreenView, false, false}, {kGLXOffscreenDepthView, false, true}};
    for (const Case& c : cases) {
        _glx* glx = nullptr;
        ASSERT_EQ(SetupOpenGL(c.window ? window : nullptr, &glx, &rect, c.kind), 0) << c.kind;
        aglSetCurrentContext(glx->aglContext);
        GLint bits = 0;
        glGetIntegerv(GL_DEPTH_BITS, &bits);
        // Only the presence of a depth buffer is compared, as the number of bits is the renderer's
        // choice.
        EXPECT_EQ(bits > 0, c.depth) << c.kind << ": " << bits << " bits";
        EXPECT_EQ(glx->offscreen, c.window ? 0 : 1) << c.kind;
        // Read before the teardown, because glx is not used after it. The test disposes of the
        // world itself.
        GWorldPtr world = glx->offscreenWorld;
        TeardownGLXViewGLX(glx);
        DisposeGWorld(world);
    }
    DisposeWindow(window);
}

// Gives each test a fresh 96 x 96 off-screen view with its context. If open fails, the test body
// is skipped but TearDown still runs, so close is also called on a scene that did not open.
class ViewTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(scene.open(96, 96), 0); }
    void TearDown() override { scene.close(); }
    ViewScene scene;
};

// Polygons of a shape emitted in immediate mode, caught in feedback mode
// (Mesa cannot call display lists in feedback mode).
template <typename Emit>
int CountPolygons(Emit emit) {
    // Room for 262,144 floats. A triangle takes 11 of them (token, vertex count, three vertices of
    // three), so the largest shape counted here, 576 triangles, needs 6,336. The buffer must be
    // handed over before feedback mode is entered.
    std::vector<GLfloat> buffer(1 << 18);
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D, buffer.data());
    glRenderMode(GL_FEEDBACK);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Clipped or culled polygons would spoil the count. The box of 4 units each way, with the
    // shape halved, holds anything within 8 units of the origin, and culling is turned off so that
    // back faces are counted too.
    glOrtho(-4, 4, -4, 4, -4, 4);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glScalef(0.5f, 0.5f, 0.5f);
    glDisable(GL_CULL_FACE);
    emit();
    // Leaving feedback mode returns the number of floats written, or a negative number if the
    // buffer overflowed; the loop then does not run and the count is 0.
    int size = glRenderMode(GL_RENDER);
    int polygons = 0;
    for (int i = 0; i < size;) {
        const int token = static_cast<int>(buffer[i]);
        if (token == GL_POLYGON_TOKEN) {
            const int n = static_cast<int>(buffer[i + 1]);
            ++polygons;
            // Skips the token, the vertex count and n vertices of x, y and z: 2 + 3 * 3 = 11 for a
            // triangle.
            i += 2 + 3 * n;
        } else {
            // Other values are passed one at a time. Window coordinates in a view this small stay
            // far below the polygon token's value, so none is taken for one.
            ++i;
        }
    }
    return polygons;
}

TEST_F(ViewTest, HemispheresHaveFourNSquaredTriangles) {
    struct Case {
        int subdivision, triangles;
    } cases[] = {{1, 4}, {2, 16}, {3, 36}, {6, 144}, {9, 324}, {12, 576}};
    for (const Case& c : cases) {
        int counted = 0;
        // Checks the count emitHemisphere returns against the polygons OpenGL really received, for
        // example 4 * 12 * 12 = 576 at subdivision 12.
        EXPECT_EQ(CountPolygons([&] { counted = emitHemisphere(c.subdivision, 0); }), c.triangles) << c.subdivision;
        EXPECT_EQ(counted, c.triangles);
    }
    EXPECT_EQ(CountPolygons([] { emitHemisphere(3, 1); }), 36);
    // The five detail lists and the special one exist.
    for (GLuint list : scene.glx->sphere) EXPECT_TRUE(glIsList(list));
    EXPECT_TRUE(glIsList(scene.glx->sphereSpecial));
}

TEST_F(ViewTest, BondCylindersHaveOneTubePerComponent) {
    // The single tube is measured rather than written as a number, so the multiples below hold
    // whatever its number of ribs.
    const int one = CountPolygons([] { emitBondCylinder(5, 0, 1); });  // one quad strip
    ASSERT_GT(one, 0);
    struct Case {
        int order, components;
    } cases[] = {{2, 2}, {3, 3}, {4, 4}};
    for (const Case& c : cases) {
        EXPECT_EQ(CountPolygons([&] { emitBondCylinder(c.order, 0, 1); }), c.components * one) << c.order;
        EXPECT_EQ(CountPolygons([&] { emitBondCylinder(c.order, 0, 0.5f); }), c.components * one) << c.order;
    }
    // 25 ribs in one triangle strip.
    EXPECT_EQ(CountPolygons([] { emitBondCylinder(1, 0, 1); }), 48);
    // 25 ribs of two vertices make a strip of 50, which gives 50 - 2 = 48 triangles; order 0 gives
    // as many as order 1.
    EXPECT_EQ(CountPolygons([] { emitBondCylinder(0, 0, 1); }), 48);
    for (int order = 0; order < 6; ++order) {
        EXPECT_TRUE(glIsList(scene.glx->bondCylinder[order]));
        EXPECT_TRUE(glIsList(scene.glx->bondCylinderSecondHalf[order]));
    }
}

TEST_F(ViewTest, CallTableHasEverySlotAndTranslatedRoundsToFloat) {
    // Reads the table as a plain array, which works only while it begins with kOGLProcCount
    // function pointers and nothing between them.
    const auto* slots = reinterpret_cast<void (*const*)()>(&scene.glx->oglProcs);
    for (int i = 0; i < kOGLProcCount; ++i) EXPECT_NE(slots[i], nullptr) << i;
    glMatrixMode(GL_MODELVIEW);
    // The translation multiplies the current matrix, so it must start from the identity for m[12],
    // the x translation in column order, to be the bare 0.1.
    scene.glx->oglProcs.loadIdentityMatrix(scene.glx);
    scene.glx->oglProcs.translated(scene.glx, 0.1, 0, 0);
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_EQ(m[12], 0.1f);
}

TEST_F(ViewTest, LightsChangeOnlyOnAChangeOfState) {
    // The result is 1 only when the state really changes, so the first call also checks that a
    // newly opened view has its lights off.
    EXPECT_EQ(GLXLights(scene.glx, 1), 1);
    EXPECT_EQ(GLXLights(scene.glx, 1), 0);
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_EQ(GLXLights(scene.glx, 0), 1);
    twoSideLights(scene.glx);
    EXPECT_EQ(scene.glx->lightFace, static_cast<GLenum>(GL_FRONT_AND_BACK));
    oneSideLights(scene.glx);
    EXPECT_EQ(scene.glx->lightFace, static_cast<GLenum>(GL_FRONT));
}

TEST_F(ViewTest, PickMatrixIsCentredUnderTheClick) {
    _glx* glx = scene.glx;
    glx->width = 100;
    glx->height = 100;
    glx->orthographic = 1;
    glx->orthoLeft = glx->orthoBottom = -1;
    glx->orthoRight = glx->orthoTop = 1;
    glx->zNear = -1;
    glx->zFar = 1;
    glx->pickPoint.v = 10;
    glx->pickPoint.h = 20;
    resetPickProjection(glx);
    // The window point (21, 89) maps to the centre of the pick box.
    float p[16];
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    // The click's h of 20 becomes x = 21, and its v of 10, counted from the top, becomes y = 100 -
    // 10 - 1 = 89 from the bottom. In the -1 to 1 projection these are -0.58 and 0.78, which the
    // pick matrix must bring to 0.
    const float x = (21.0f / 100) * 2 - 1, y = (89.0f / 100) * 2 - 1;
    EXPECT_NEAR(p[0] * x + p[12], 0, 1e-4);
    EXPECT_NEAR(p[5] * y + p[13], 0, 1e-4);
}

TEST_F(ViewTest, OVmapOfTheCentreAndOfASingularMatrix) {
    _glx* glx = scene.glx;
    glx->orthographic = 1;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The fill values lie outside the expected results, so an output left unwritten shows up.
    float a[3] = {9, 9, 9}, b[3] = {9, 9, 9};
    // Pixel 50 of 101 has its middle at 50.5, exactly half the width, so x comes out as 0. The two
    // points are the ends of the line through that pixel, at z = 1 and z = -1.
    EXPECT_EQ(OVmap(glx, 50, 50, 101, 101, a, b), 0);
    EXPECT_NEAR(a[0], 0, 1e-6);
    EXPECT_NEAR(a[2], 1, 1e-6);
    EXPECT_NEAR(b[2], -1, 1e-6);
    // A zero x scale leaves the matrix without an inverse: OVmap must return 1 and leave both
    // outputs as they were.
    glScalef(0, 1, 1);
    float c[3] = {7, 7, 7}, d[3] = {7, 7, 7};
    EXPECT_EQ(OVmap(glx, 50, 50, 101, 101, c, d), 1);
    EXPECT_EQ(c[0], 7);
    EXPECT_EQ(d[2], 7);
}

TEST_F(ViewTest, FontsAreCompiledOncePerSizeAndResolution) {
    _glx* glx = scene.glx;
    FontDescRec desc = {"Helvetica", 0, 14, 0};
    GLXFont* first = SetGLXCurFont(glx, &desc);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(SetGLXCurFont(glx, &desc), first);
    glx->resolution = 4;
    GLXFont* large = SetGLXCurFont(glx, &desc);
    ASSERT_NE(large, nullptr);
    EXPECT_NE(large, first);
    // The compiled size is the point size times the resolution, 14 * 4 = 56, so each resolution
    // has a font of its own, and going back to 1 finds the first again.
    EXPECT_EQ(large->size, 56);
    glx->resolution = 1;
    EXPECT_EQ(SetGLXCurFont(glx, &desc), first);
    EXPECT_EQ(GetGLXCurFontID(glx), 0);
    EXPECT_FLOAT_EQ(heightString(glx), 1.0f);
    const float m = strwidth(glx, "M"), mm = strwidth(glx, "MM");
    EXPECT_GT(m, 0.3f);
    EXPECT_NEAR(mm / m, 2.0, 0.2);
    EXPECT_FLOAT_EQ(strwidth(glx, nullptr), 1.0f);
}

TEST_F(ViewTest, TilesCoverTheImageInRowOrder) {
    GLXTile* tile = GLXTileNew();
    GLXTileImageSize(tile, 600, 300);
    GLXTileOrtho(tile, -6, 6, -3, 3, -1, 1);
    Rect rect;
    std::vector<Rect> rects;
    do {
        GLXTileBegin(tile);
        EXPECT_GE(tile->CurrentRow, 0);
        EXPECT_LT(tile->CurrentRow, 2);
    } while (GLXTileEnd(tile, &rect) && (rects.push_back(rect), true));
    rects.push_back(rect);
    // Three columns by two rows. Full tiles are 256 pixels, which leaves 600 - 2 * 256 = 88 for
    // the last column and 300 - 256 = 44 for the second row.
    ASSERT_EQ(rects.size(), 6u);
    EXPECT_EQ(rects[2].right - rects[2].left, 88);   // the last column
    EXPECT_EQ(rects[5].bottom - rects[5].top, 44);   // the top row
    EXPECT_EQ(rects[5].top, 0);
    EXPECT_EQ(tile->CurrentTile, -1);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 96);  // restored after the last tile
    // Top row first.
    GLXTileRowOrder(tile, 1);
    GLXTileBegin(tile);
    // Rows are numbered from the bottom as in OpenGL, while the rect counts from the top, so row 1
    // of two has top 0.
    EXPECT_EQ(tile->CurrentRow, 1);
    GLXTileEnd(tile, &rect);
    EXPECT_EQ(rect.top, 0);
    GLXTileFree(&tile);
}

}  // namespace

namespace {

// The redraw procedure is a plain function pointer that gets only the view, so the count lives in
// a global, which the test resets before use.
int gRedraws = 0;
void CountRedraw(_glx*) { ++gRedraws; }

TEST(GLXMarquee, KillAntsRedrawsOnlyWhatWasShown) {
    _glx* glx = newGLX();
    clearGLX(nullptr, glx);
    glx->redrawProc = CountRedraw;
    gRedraws = 0;
    KillAnts(glx);  // nothing shown: nothing to do
    EXPECT_EQ(gRedraws, 0);
    glx->antsOn = 1;
    KillAnts(glx);
    EXPECT_EQ(glx->antsOn, 0);
    EXPECT_EQ(gRedraws, 1);
    // A running marquee: the timer fires at once and steps the phases on a
    // view drawn without OpenGL; killing it redraws at full detail.
    glx->usesOpenGL = 0;
    ASSERT_EQ(ScheduleAnts(glx), noErr);
    ASSERT_NE(glx->antsTimer, nullptr);
    glx->antsOn = 1;
    // Lowered so that the 2 expected after KillAnts shows that the call raised it.
    glx->redrawLevel = 0;
    RunCurrentEventLoop(0.05);
    KillAnts(glx);
    EXPECT_EQ(glx->antsTimer, nullptr);
    EXPECT_EQ(glx->antsOn, 0);
    EXPECT_EQ(glx->redrawLevel, 2);
    // One redraw from the first marquee and one from this one: the timer's own steps do not go
    // through redrawProc.
    EXPECT_EQ(gRedraws, 2);
    // Invalidation redraws at once for views that ask for it.
    glx->redrawAtOnce = 1;
    InvalGLXView(glx);
    EXPECT_EQ(gRedraws, 3);
    InvalGLXView(nullptr);
    FreeGLX(&glx);
}

TEST_F(ViewTest, TextureTextIsUploadedAsRGBABytes) {
    _glx* glx = scene.glx;
    glx->backgroundRed = glx->backgroundGreen = glx->backgroundBlue = 0;
    // Red text on black: the texture's red channel carries the text.
    GLXTextureText* text = GLXTextureTextGenTexture(glx, "Hi", packColor(255, 0, 0, 255), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_GT(text->width, 0);
    EXPECT_GT(text->height, 0);
    // The texture is 512 x 64, and s and t are the shares of it that the text fills.
    EXPECT_FLOAT_EQ(text->t, text->height / 64);
    EXPECT_FLOAT_EQ(text->s, text->width / 512);
    EXPECT_STREQ(text->text, "Hi");
    std::vector<uint8_t> texels(512 * 64 * 4);
    glBindTexture(GL_TEXTURE_2D, text->texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    int red = 0, blue = 0;
    for (size_t i = 0; i < texels.size(); i += 4) {
        if (texels[i] > 200) ++red;
        if (texels[i + 2] > 200) ++blue;
    }
    // The number of red texels depends on the glyphs, so its limit is loose. Blue must be exactly
    // 0: with red and blue swapped in the upload, the text would show up there.
    EXPECT_GT(red, 20);
    EXPECT_EQ(blue, 0);
    GLXTextureTextDispose(&text);
    EXPECT_EQ(text, nullptr);
    // The first call cleared the pointer, so this one must accept a null text.
    GLXTextureTextDispose(&text);
}

}  // namespace
