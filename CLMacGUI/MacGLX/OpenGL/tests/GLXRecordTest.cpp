// The view record, colours, tables, patterns, tiles and the pure helpers.
#include <gtest/gtest.h>

#include <bitset>
#include <cmath>
#include <cstring>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/MacGLX/OpenGL/tests/ViewScene.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/VectorMath.h"
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/model/tests/support/PreferencesSandbox.h"

namespace {

// Exercises the view record and the helpers around it with little or no drawing: the list of live
// views, defaults and resets, colour packing and tables, bitmap bounds, stipple patterns, tiles,
// rotation, frame stepping, scene fit and legend marks. Most tests feed fixed inputs to one helper
// and compare with numbers worked out by hand. Some go through state shared by the whole process,
// namely gGLXArray, the preferences, colorSettings and the lookup tables, so they set that state
// up first. The first test expects an empty view list at its start and leaves it empty again.
TEST(GLXRecord, ViewsFillSlotsFromTheFrontAndMoveDownWhenFreed) {
    _glx* views[11] = {};
    for (_glx*& view : views) ASSERT_NE(view = newGLX(), nullptr);
    for (int i = 0; i < kMaxGLXViews; ++i) EXPECT_EQ(gGLXArray[i], views[i]);
    // The eleventh works but is not listed.
    for (_glx* listed : gGLXArray) EXPECT_NE(listed, views[10]);
    _glx* third = views[3];
    // Freeing takes the pointer's address so that it can null it. Slots 4 to 9 then move down by
    // one: slot 3 holds views[4], slot 8 holds views[9] and slot 9 becomes empty. The unlisted
    // eleventh view is not pulled into the gap.
    FreeGLX(&views[3]);
    EXPECT_EQ(views[3], nullptr);
    for (int i = 3; i < 9; ++i) EXPECT_EQ(gGLXArray[i], views[i + 1]);
    EXPECT_EQ(gGLXArray[9], nullptr);
    (void)third;
    FreeGLX(&views[10]);  // unlisted: only freed
    // views[3] is already null here, so this loop also passes the address of a null pointer.
    for (int i = 0; i < 10; ++i) FreeGLX(&views[i]);
    for (_glx* slot : gGLXArray) EXPECT_EQ(slot, nullptr);
    FreeGLX(nullptr);
}

TEST(GLXRecord, ClearSetsTheViewDefaultsFromThePreferences) {
    // The numbers expected below belong to the default preferences, so these must be in place
    // before the view is cleared.
    SetMainPreferenceDefaults();
    _glx* glx = newGLX();
    // Set beforehand to show that clearGLX drops the callback, whereas initGLX further down keeps
    // it.
    glx->redrawProc = OGLDrawModel;
    clearGLX(nullptr, glx);
    EXPECT_EQ(glx->eye, 2);
    EXPECT_EQ(glx->orthographic, 0);
    EXPECT_FLOAT_EQ(glx->eyeDistance, 36.0f);
    EXPECT_FLOAT_EQ(glx->zNear, -7.0f);
    EXPECT_FLOAT_EQ(glx->zFar, 7.0f);
    EXPECT_EQ(glx->swapOnDraw, 1);
    EXPECT_EQ(glx->redrawLevel, 2);
    EXPECT_FLOAT_EQ(glx->tubeRadius, 0.1f);
    EXPECT_FLOAT_EQ(glx->ballSpokeRatio, 0.25f);
    EXPECT_EQ(glx->wireWidth, 2);
    EXPECT_EQ(glx->lastMouse.v, -1);
    EXPECT_EQ(glx->lightFace, static_cast<GLenum>(GL_FRONT));
    EXPECT_EQ(glx->stipplePattern, 8);
    EXPECT_EQ(glx->resolution, 1);
    EXPECT_EQ(glx->redrawProc, nullptr);

    // A reset keeps the stipple pattern and callbacks, clears the pick state.
    glx->redrawProc = OGLDrawModel;
    glx->stipplePattern = 3;
    glx->pickMask = 7;
    glx->scale = 4;
    glx->buildFlag = 1;
    initGLX(glx);
    EXPECT_EQ(glx->stipplePattern, 3);
    EXPECT_EQ(glx->redrawProc, OGLDrawModel);
    EXPECT_EQ(glx->pickMask, 0);
    EXPECT_EQ(glx->buildFlag, 0);
    EXPECT_FLOAT_EQ(glx->scale, 1);
    FreeGLX(&glx);
}

// The shorter side always spans -7 to 7 and the longer one grows with the ratio of the sides: 400
// by 200 gives 7 * 400 / 200 = 14 to the left and right.
TEST(GLXRecord, AdjustSetsTheOrthographicBoxBySide) {
    struct Case {
        int16_t width, height;
        float left, right, bottom, top;
    } cases[] = {
        {200, 200, -7, 7, -7, 7},          // square: the second branch
        {400, 200, -14, 14, -7, 7},        // wide
        {200, 400, -7, 7, -14, 14},        // tall
    };
    for (const Case& c : cases) {
        _glx glx {};
        // Rect lists top, left, bottom, right, so the height comes before the width.
        glx.rect = Rect {0, 0, c.height, c.width};
        EXPECT_EQ(AdjustGLX(&glx), 0);
        EXPECT_FLOAT_EQ(glx.orthoLeft, c.left) << c.width << "x" << c.height;
        EXPECT_FLOAT_EQ(glx.orthoRight, c.right);
        EXPECT_FLOAT_EQ(glx.orthoBottom, c.bottom);
        EXPECT_FLOAT_EQ(glx.orthoTop, c.top);
        // The pixel size depends on the height alone, not on the shorter side: about 0.001926 for
        // both views 200 high and half that for the one 400 high.
        EXPECT_FLOAT_EQ(glx.pixelSize, static_cast<float>(0.38513929464638713 / c.height));
    }
}

TEST(GLXColours, PackedColoursKeepRedInTheLowestByte) {
    EXPECT_EQ(packColor(255, 0, 0, 255), 0xff0000ffu);
    uint8_t r, g, b, a;
    // Four different bytes, so that any two swapped channels show up.
    unpackColor(0x80402010u, &r, &g, &b, &a);
    EXPECT_EQ(r, 0x10);
    EXPECT_EQ(g, 0x20);
    EXPECT_EQ(b, 0x40);
    EXPECT_EQ(a, 0x80);
    RGBColor rgb;
    unpackToRGBColor(packColor(1, 2, 255, 0), &rgb);
    // An 8-bit channel is multiplied by 256, not spread over the full range: 1 becomes 256 and 255
    // becomes 65280, not 65535.
    EXPECT_EQ(rgb.red, 256);
    EXPECT_EQ(rgb.blue, 65280);
}

// Closeness is the sum of the channel differences. A colour too close is replaced by the
// background plus 32 in each channel, not by itself plus 32: 20, 20, 20 on black gives 32, not 52.
// The sum is kept to 8 bits, so 230 + 32 = 262 comes out as 6.
TEST(GLXColours, NearColourStaysVisibleOnItsBackground) {
    struct Case {
        uint32_t colour, background;
        uint8_t r, g, b;
    } cases[] = {
        {packColor(0, 0, 0, 255), packColor(0, 0, 0, 255), 32, 32, 32},              // black on black
        {packColor(255, 255, 255, 255), packColor(0, 0, 0, 255), 255, 255, 255},     // white on black
        {packColor(230, 240, 250, 255), packColor(230, 240, 250, 255), 6, 16, 26},   // wraps past 255
        {packColor(20, 20, 20, 0), packColor(0, 0, 0, 255), 32, 32, 32},             // 60 apart: too close
        {packColor(22, 21, 21, 0), packColor(0, 0, 0, 255), 22, 21, 21},             // 64 apart: kept
    };
    for (const Case& c : cases) {
        uint8_t r, g, b, a;
        unpackNearColor(c.colour, c.background, &r, &g, &b, &a);
        EXPECT_EQ(r, c.r);
        EXPECT_EQ(g, c.g);
        EXPECT_EQ(b, c.b);
        // The last two cases pass alpha 0 and still get an opaque colour back.
        EXPECT_EQ(a, 255);
    }
}

TEST(GLXColours, HsvToRgb) {
    struct Case {
        float h, s, v, r, g, b;
    } cases[] = {
        {0, 0, 0.4f, 0.4f, 0.4f, 0.4f},  // grey: the value three times
        {0, 1, 1, 1, 0, 0},
        {120, 1, 1, 0, 1, 0},
        {240, 1, 1, 0, 0, 1},            // sector 4, f = 0
        {300, 1, 0.5f, 0.5f, 0, 0.5f},
        {-30, 2, 1, 1, 0, 0},            // clamped to hue 0, saturation 1
    };
    for (const Case& c : cases) {
        // Values outside the range of a colour, so an output left unwritten fails the comparison.
        float r = -1, g = -1, b = -1;
        // A negative hue is clamped, not wrapped: -30 taken as 330 would give a blue of 0.5
        // instead of 0.
        hsv2rgb(c.h, c.s, c.v, &r, &g, &b);
        EXPECT_NEAR(r, c.r, 1e-6) << c.h;
        EXPECT_NEAR(g, c.g, 1e-6) << c.h;
        EXPECT_NEAR(b, c.b, 1e-6) << c.h;
    }
}

TEST(GLXColours, PropertyTableRunsFromRedToBlue) {
    // The colour settings come first because the table takes its alpha from the surface material.
    getColors();
    loadPropertyLUT();
    uint8_t r, g, b, a;
    unpackColor(pLUT[0].packed, &r, &g, &b, &a);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(a, 127);  // alpha 0.5 of the surface record, truncated
    unpackColor(pLUT[255].packed, &r, &g, &b, &a);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(b, 255);
    EXPECT_FLOAT_EQ(pLUT[0].rgba[3], 0.5f);
    EXPECT_EQ(std::memcmp(pLUT[77].rgba, pLUT[77].rgbaCopy, sizeof pLUT[77].rgba), 0);
    // The luminance table: red = green = luminance, blue 0.
    unpackColor(pLUTbr[0].packed, &r, &g, &b, &a);
    // 0.3 * 255 is 76.5, cut to 76 as for the alpha above.
    EXPECT_EQ(r, static_cast<int>(0.3 * 255));
    EXPECT_EQ(g, r);
    EXPECT_EQ(b, 0);
    // Entry 256 is the plane colour.
    unpackColor(pLUT[256].packed, &r, &g, &b, &a);
    EXPECT_EQ(r, 0x55);
}

TEST(GLXColours, MaterialRecordsJoinTheColourSettings) {
    // This value is overwritten by getColors, so a direct change to the field lasts only until the
    // next call.
    colorSettings.materials[kMaterialSurface][kMatDiffuse] = 0.2f;
    getColors();
    EXPECT_FLOAT_EQ(colorSettings.materials[kMaterialSurface][kMatDiffuse], 1.0f);
    EXPECT_FLOAT_EQ(colorSettings.materials[kMaterialResidue][kMatShininess], 60);
    EXPECT_FLOAT_EQ(colorSettings.materials[kMaterialElement][kMatAmbient], 0.25f);
}

TEST(GLXBitmaps, FindBitmapEdgesBoundsTheDifferingPixels) {
    Rect bounds = {0, 0, 12, 16};
    GWorldPtr world = nullptr;
    ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), noErr);
    PixMapHandle pm = GetGWorldPixMap(world);
    uint8_t* base = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm));
    const int32_t rowBytes = GetPixRowBytes(pm);
    // Rows are stepped by rowBytes, which may exceed the 16 * 4 bytes of pixels in a row.
    for (int row = 0; row < 12; ++row) std::memset(base + row * rowBytes, 0x20, 16 * 4);
    Rect edges;
    EXPECT_EQ(FindBitmapEdges(world, &bounds, &edges), 0);
    EXPECT_EQ(edges.top, 0);
    EXPECT_EQ(edges.bottom, 0);  // nothing differs: empty
    // One byte of the pixel in row 5, column 7 is enough to make it differ.
    base[5 * rowBytes + 7 * 4 + 1] = 0x99;
    FindBitmapEdges(world, &bounds, &edges);
    EXPECT_EQ(edges.top, 5);
    // The bottom edge is one past the last differing row, but the right edge is the last differing
    // column itself. A single pixel therefore gives 5 to 6 down and 7 to 7 across.
    EXPECT_EQ(edges.bottom, 6);
    EXPECT_EQ(edges.left, 7);
    EXPECT_EQ(edges.right, 7);
    // A second pixel in row 9, column 2 widens the bounds to take in both.
    base[9 * rowBytes + 2 * 4] = 0;
    FindBitmapEdges(world, &bounds, &edges);
    EXPECT_EQ(edges.top, 5);
    EXPECT_EQ(edges.bottom, 10);
    EXPECT_EQ(edges.left, 2);
    EXPECT_EQ(edges.right, 7);
    DisposeGWorld(world);
}

TEST(GLXPatterns, StipplePatternKCoversKSixteenths) {
    for (int k = 0; k < 16; ++k) {
        int set = 0;
        for (GLubyte byte : _tpat.pattern[k]) set += static_cast<int>(std::bitset<8>(byte).count());
        EXPECT_EQ(set, k * 64) << k;  // k/16 of 1024 pixels
        // Each pattern contains all pixels of the one before, so a higher k only adds pixels. The
        // test on k keeps pattern 0 from looking up pattern -1.
        for (int i = 0; k > 0 && i < 128; ++i) {
            EXPECT_EQ(_tpat.pattern[k][i] & _tpat.pattern[k - 1][i], _tpat.pattern[k - 1][i]) << k;
        }
    }
    // Pattern 8 is the checkerboard: rows alternate 0xaa and 0x55.
    for (int row = 0; row < 32; ++row)
        for (int b = 0; b < 4; ++b) EXPECT_EQ(_tpat.pattern[8][row * 4 + b], row % 2 ? 0x55 : 0xaa) << row;
    // The marquee pens are one stripe pattern in seven phases.
    for (int p = 0; p < 7; ++p) {
        // The stripe byte 0xf0 is rotated left by p bits: p = 1 gives 0xe1 and p = 3 gives 0x87.
        EXPECT_EQ(gAntsPatterns[p].pat[0], static_cast<uint8_t>(((0xf0 << p) | (0xf0 >> (8 - p))) & 0xff)) << p;
        for (int q = p + 1; q < 7; ++q) EXPECT_NE(std::memcmp(&gAntsPatterns[p], &gAntsPatterns[q], 8), 0);
    }
}

TEST(GLXTiles, SixHundredByThreeHundredInDefaultTiles) {
    GLXTile* tile = GLXTileNew();
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->CurrentTile, -1);
    GLXTileImageSize(tile, 600, 300);
    EXPECT_EQ(tile->Columns, 3);
    EXPECT_EQ(tile->Rows, 2);
    GLXTileRowOrder(tile, 7);  // ignored
    // A rejected order leaves the earlier setting in force.
    EXPECT_EQ(tile->RowOrder, 2);
    GLXTileFree(&tile);
    EXPECT_EQ(tile, nullptr);
    // The first call nulled the pointer, so a second one must do nothing.
    GLXTileFree(&tile);
    GLXTileSize(nullptr, 4, 4);
    EXPECT_EQ(GLXTileEnd(nullptr, nullptr), 0);
}

TEST(GLXMath, OrientGlobalTurnsAboutTheCentre) {
    GLXViewRec record {};
    initGLXView(&record);
    record.scale = 2;
    record.translation[0] = 1;
    const double centre[3] = {0, 0, 0};
    float identity[16];
    Ident(identity);
    // Work on a copy, since record serves as the reference here and as the start of the second
    // case.
    GLXViewRec same = record;
    orientGlobal(centre, &same, identity);
    EXPECT_NEAR(same.scale, 2, 1e-6);
    EXPECT_NEAR(same.translation[0], 1, 1e-6);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(same.rotation[i], record.rotation[i], 1e-6);
    // A half turn about z around the centre (1, 0, 0) leaves a molecule at
    // x = 1 where it is and keeps the scale.
    float half[16];
    V_RotateAxis4(half, static_cast<float>(M_PI), 'z');
    const double onIt[3] = {1, 0, 0};
    GLXViewRec turned = record;
    // About x = 1 the half turn maps x to 2 - x, so 1 stays 1; a turn about the origin would give
    // -1.
    orientGlobal(onIt, &turned, half);
    EXPECT_NEAR(turned.translation[0], 1, 1e-5);
    EXPECT_NEAR(turned.translation[1], 0, 1e-5);
    EXPECT_NEAR(turned.scale, 2, 1e-5);
}

TEST(GLXAnimation, FramesGoBackAndForth) {
    int32_t direction = 1;
    int index = 0;
    const int expected[] = {1, 2, 1, 0, 1, 2};
    for (int step : expected) {
        // The direction is passed by address because it must outlast the call: it reverses at
        // either end, so an end frame is shown once per turn and not twice.
        index = GLXNextFrameIndex(index, 3, &direction);
        EXPECT_EQ(index, step);
    }
    direction = 1;
    EXPECT_EQ(GLXNextFrameIndex(0, 1, &direction), 0);  // one item stays
    direction = 0;
    EXPECT_EQ(GLXNextFrameIndex(1, 3, &direction), 1);  // no direction: no move
}

// The scene fit zooms out until the shown molecules' spheres fit with a
// tenth to spare along the tighter side, and never zooms in.
TEST(GLXScene, TheSceneFitOnlyZoomsOut) {
    ViewScene scene;
    ASSERT_EQ(scene.open(100, 100), 0);
    ASSERT_FLOAT_EQ(scene.glx->aspect, 1.0f);
    scene.view->shown = 1;
    scene.view->record->radius = 10;
    scene.glx->scale = 1;
    SetBoundsForScene(scene.glx);
    // With the scene 14 wide this is 0.9 * 14 / 20 = 0.63, below the starting scale of 1, so it is
    // taken.
    EXPECT_NEAR(scene.glx->scale, 0.9 * initScale / 20, 1e-5) << "a sphere 20 wide in a scene of 14";
    const float fitted = scene.glx->scale;
    // A radius of 1 would allow 0.9 * 14 / 2 = 6.3, which is above the current scale.
    scene.view->record->radius = 1;
    SetBoundsForScene(scene.glx);
    EXPECT_EQ(scene.glx->scale, fitted) << "a small scene is not zoomed in";
    scene.view->shown = 0;
    // If it counted, this radius would shrink the scale to 0.063.
    scene.view->record->radius = 100;
    SetBoundsForScene(scene.glx);
    EXPECT_EQ(scene.glx->scale, fitted) << "a molecule not shown does not count";
    scene.close();
}

TEST(GLXLegend, EntriesAndValuesByMode) {
    int entries[256];
    double values[256];
    struct Case {
        int mode, levels, count;
        int entries[4];
        double values[4];
    } cases[] = {
        {0x40000002, 4, 4, {31, 94, 157, 220}, {0.125, 0.375, 0.625, 0.875}},
        {1, 5, 4, {0, 64, 128, 192}, {0, 0.25, 0.5, 0.75}},
        {1, 1, 0, {}, {}},   // a bar without labels
        {1, 0, 0, {}, {}},
        {2, 0, 0, {}, {}},
        {2, -3, 0, {}, {}},
    };
    for (const Case& c : cases) {
        // The maximum is passed before the minimum. In the first case 255 / 4 = 63 entries make a
        // band and marks sit in the middles: 31, 94, 157, 220. In mode 1 five levels make four
        // steps of 64 entries, and the top end gets no mark.
        ASSERT_EQ(GLXLegendEntries(c.mode, c.levels, 1, 0, entries, values), c.count) << c.mode << " " << c.levels;
        for (int k = 0; k < c.count; ++k) {
            EXPECT_EQ(entries[k], c.entries[k]);
            EXPECT_NEAR(values[k], c.values[k], 1e-9);
        }
    }
    // Many levels never step past the table.
    int count = GLXLegendEntries(2, 1000, 1, 0, entries, values);
    EXPECT_EQ(count, 0);  // 255 / 1000 is 0: no mark fits
    count = GLXLegendEntries(2, 255, 1, 0, entries, values);
    // 255 / 255 is a step of one entry, and the 256 marks fill both arrays exactly.
    EXPECT_EQ(count, 256);
    EXPECT_LE(entries[count - 1], 255);
}

}  // namespace
