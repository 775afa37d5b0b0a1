// Surfaces and slices: contour cells, levels, golden images of every
// surface style and both slice styles, and records that do not add up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/GLXPick.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/MacGLX/OpenGL/tests/ViewScene.h"
#include "CLMacGUI/model/VectorMath.h"
#include "CLMacGUI/surfaces/Surfaces.h"
#include "CLMacGUI/MacGLX/OpenGL/tests/SceneGolden.h"

namespace {

const std::string kData = OV_TEST_DATA_DIR;

template <typename T>
T* copyOut(const std::vector<T>& values) {
    T* out = static_cast<T*>(std::malloc(sizeof(T) * (values.empty() ? 1 : values.size())));
    if (out && !values.empty()) std::memcpy(out, values.data(), sizeof(T) * values.size());
    return out;
}

TEST(GLXContours, CellCases) {
    const float corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    float segments[2][2][3];
    struct Case {
        float a, b, c, d;
        int count;
    } cases[] = {
        {0, 0, 0, 0, 0},            // all below
        {1, 1, 1, 1, 0},            // all above
        {1, 0, 0, 0, 1},            // A alone
        {1, 1, 1, 0, 1},            // all but D
        {1, 1, 0, 0, 1},            // A and B: across the cell
        {0, 1, 1, 0, 2},            // saddle: B and C
        {1, 0, 0, 1, 2},            // saddle: A and D
        {1, NAN, 0, 0, 0},          // a NaN corner
    };
    for (const Case& c : cases) {
        const float values[4] = {c.a, c.b, c.c, c.d};
        EXPECT_EQ(GLXContourCell(0.5f, corners, values, segments), c.count) << c.a << c.b << c.c << c.d;
    }
    // A alone: from the middle of A-B to the middle of C-A.
    const float lone[4] = {1, 0, 0, 0};
    ASSERT_EQ(GLXContourCell(0.5f, corners, lone, segments), 1);
    EXPECT_FLOAT_EQ(segments[0][0][0], 0.5f);
    EXPECT_FLOAT_EQ(segments[0][0][1], 0);
    EXPECT_FLOAT_EQ(segments[0][1][0], 0);
    EXPECT_FLOAT_EQ(segments[0][1][1], 0.5f);
    // The saddle B, C never joins B and C: each segment cuts one corner off.
    const float saddle[4] = {0, 1, 1, 0};
    ASSERT_EQ(GLXContourCell(0.5f, corners, saddle, segments), 2);
    EXPECT_FLOAT_EQ(segments[0][0][0], 0.5f);  // on A-B
    EXPECT_FLOAT_EQ(segments[0][1][0], 1);     // on B-D
    EXPECT_FLOAT_EQ(segments[1][1][0], 0);     // on C-A
}

TEST(GLXContours, FiveLevelsUseTheMiddlesOfFiveBands) {
    int entries[256];
    double values[256];
    ASSERT_EQ(GLXLegendEntries(0x40000002, 5, 1, -1, entries, values), 5);
    const int expected[5] = {25, 76, 127, 178, 229};
    for (int t = 0; t < 5; ++t) {
        EXPECT_EQ(entries[t], expected[t]);
        EXPECT_NEAR(values[t], -1 + 0.2 + 0.4 * t, 1e-9);
    }
}

class SurfaceTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(scene.open(120, 90), 0);
        getColors();
        loadPropertyLUT();
        ASSERT_NE(scene.molecule->surfaces, nullptr);  // made empty with the molecule
        Ident(scene.view->record->rotation);
        scene.glx->displayFlags = kGLXNoEmpty;
        // A gentle turn so that the surfaces show their depth.
        float turn[16], product[16];
        V_RotateAxis4(turn, 0.5f, 'x');
        V_MultMat4(scene.view->record->rotation, turn, product);
        std::memcpy(scene.view->record->rotation, product, sizeof product);
        scene.glx->scale = 3.0f;
        setNearAndFar(scene.molecule, scene.glx);
    }
    void TearDown() override { scene.close(); }

    // Reads a surface file into a new record listed with the molecule.
    sur* loadSurface(const std::string& name) {
        std::ifstream in(kData + "/" + name);
        if (!in) return nullptr;
        std::vector<float> vertices[2];
        std::vector<int32_t> colours;
        std::vector<int32_t> strips[2];
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream f(line);
            std::string kind;
            int part;
            f >> kind >> part;
            if (kind == "v") {
                float v[6];
                int colour;
                for (float& x : v) f >> x;
                f >> colour;
                vertices[part].insert(vertices[part].end(), v, v + 6);
                if (part == 0) colours.push_back(colour);
            } else if (kind == "strip") {
                int length;
                f >> length;
                strips[part].push_back(length);
            }
        }
        auto* surface = static_cast<sur*>(std::calloc(1, sizeof(sur)));
        surface->vertices = copyOut(vertices[0]);
        surface->vertexCounts[0] = static_cast<int32_t>(vertices[0].size() / 6);
        surface->colors = copyOut(colours);
        surface->stripSizes[0] = copyOut(strips[0]);
        surface->stripCounts[0] = static_cast<int32_t>(strips[0].size());
        if (!strips[1].empty()) {
            surface->negVertices = copyOut(vertices[1]);
            surface->vertexCounts[1] = static_cast<int32_t>(vertices[1].size() / 6);
            surface->stripSizes[1] = copyOut(strips[1]);
            surface->stripCounts[1] = static_cast<int32_t>(strips[1].size());
        }
        surface->touchesBox = 1;
        surface->next = scene.molecule->surfaces->surfaces;
        scene.molecule->surfaces->surfaces = surface;
        return surface;
    }

    // Reads the slice file into a new plane slice.
    SliceRec* loadSlice() {
        std::ifstream in(kData + "/slice.slc");
        if (!in) return nullptr;
        std::vector<float> points, normals, values;
        std::vector<int32_t> colours;
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream f(line);
            std::string kind, value;
            float x, y, z;
            int colour;
            if (!(f >> kind >> x >> y >> z >> value >> colour) || kind != "p") continue;
            points.insert(points.end(), {x, y, z});
            normals.insert(normals.end(), {0, 0, 1});
            values.push_back(value == "nan" ? NAN : std::stof(value));
            colours.push_back(colour);
        }
        auto* slice = static_cast<SliceRec*>(std::calloc(1, sizeof(SliceRec)));
        slice->columns = 24;
        slice->rows = 18;
        slice->layers = 1;
        slice->points = copyOut(points);
        slice->normals = copyOut(normals);
        slice->values = copyOut(values);
        slice->colors = copyOut(colours);
        slice->minimum = -1;
        slice->maximum = 1;
        slice->levels = 6;
        slice->shape = 1;
        slice->spacing = 0.5f;
        slice->legendShown = 1;
        slice->legend[0] = 0.3f;
        slice->legend[1] = 0;
        slice->legend[2] = 0.8f;
        // A transform of its own, outside any pools.
        slice->transform = slice->ownTransform = static_cast<GLXViewRec*>(std::calloc(1, sizeof(GLXViewRec)));
        slice->transform->references = 1;
        Ident(slice->transform->rotation);
        slice->transform->rotation[0] = slice->transform->rotation[5] = slice->transform->rotation[10] = 1.6f;
        slice->next = scene.molecule->surfaces->slices;
        scene.molecule->surfaces->slices = slice;
        return slice;
    }

    _IsoEntity* addEntity(int kind, void* host, int dmode, int pdisp = 0) {
        auto* entity = static_cast<_IsoEntity*>(std::calloc(1, sizeof(_IsoEntity)));
        entity->kind = kind;
        entity->disp = 1;
        entity->dmode = dmode;
        entity->pdisp = pdisp;
        entity->hosts = static_cast<IsoHost**>(std::calloc(1, sizeof(IsoHost*)));
        entity->hosts[0] = static_cast<IsoHost*>(std::calloc(1, sizeof(IsoHost)));
        entity->hosts[0]->kind = kind == 3 ? kIsoHostSlice : kIsoHostSurface;
        entity->hosts[0]->data = host;
        entity->hostCount = 1;
        entity->next = scene.molecule->isoEntities;
        scene.molecule->isoEntities = entity;
        return entity;
    }

    ViewScene scene;
};

TEST_F(SurfaceTest, EverySurfaceStyle) {
    sur* sphere = loadSurface("sphere.surf");
    ASSERT_NE(sphere, nullptr);
    ASSERT_GT(sphere->stripCounts[0], 100);
    _IsoEntity* entity = addEntity(1, sphere, 1);
    scene.glx->displayFlags |= kGLXSurfaces;
    struct Case {
        int dmode, pdisp;
        const char* golden;
    } cases[] = {
        {1, 0, "surface_dots.png"},         {2, 0, "surface_mesh.png"},
        {3, 0, "surface_solid.png"},        {0x40000003, 0, "surface_translucent.png"},
        {3, 1, "surface_coloured.png"},     {2, 1, "surface_coloured_mesh.png"},
    };
    for (const Case& c : cases) {
        entity->dmode = c.dmode;
        entity->pdisp = c.pdisp;
        EXPECT_TRUE(SceneMatchesGolden(scene, c.golden)) << c.golden;
    }
    // Translucent dots and meshes are not drawn; nor is a hidden entity.
    for (int dmode : {0x40000001, 0x40000002, 7}) {
        entity->dmode = dmode;
        EXPECT_EQ(scene.drawnPixels(), 0) << dmode;
    }
    entity->dmode = 3;
    entity->disp = 0;
    EXPECT_EQ(scene.drawnPixels(), 0);
    // Without the display flag nothing is drawn either.
    entity->disp = 1;
    scene.glx->displayFlags &= ~kGLXSurfaces;
    EXPECT_EQ(scene.drawnPixels(), 0);
}

TEST_F(SurfaceTest, TwoLobesTakeTheOrbitalMaterials) {
    sur* lobes = loadSurface("lobes.surf");
    ASSERT_NE(lobes, nullptr);
    ASSERT_GT(lobes->stripCounts[1], 0);
    _IsoEntity* entity = addEntity(2, lobes, 3);
    scene.glx->displayFlags |= kGLXSurfaces;
    EXPECT_TRUE(SceneMatchesGolden(scene, "surface_lobes.png"));
    entity->dmode = 2;
    EXPECT_TRUE(SceneMatchesGolden(scene, "surface_lobes_mesh.png"));
}

// Picks of shown meshes: the one-part sphere as 0x1000 with a triangle
// number inside its vertices, an orbital's lobes as 0x2000 or 0x4000,
// nothing where no mesh is, nothing from a hidden entity.
TEST_F(SurfaceTest, PicksNameTheSurfaceAndItsTriangle) {
    sur* sphere = loadSurface("sphere.surf");
    ASSERT_NE(sphere, nullptr);
    _IsoEntity* entity = addEntity(1, sphere, 3);
    scene.glx->displayFlags |= kGLXSurfaces;
    scene.draw();
    const PickResult* hit = pickMolecule(scene.view, Point{45, 60}, 0);
    ASSERT_EQ(hit->status, kPickHit);
    EXPECT_EQ(hit->kind, kElemSurface);
    EXPECT_EQ(hit->entity, reinterpret_cast<uintptr_t>(sphere));
    EXPECT_LT(hit->part, uintptr_t(sphere->vertexCounts[0]));
    EXPECT_EQ(pickMolecule(scene.view, Point{2, 2}, 0)->status, kPickMiss);
    entity->disp = 0;
    EXPECT_EQ(pickMolecule(scene.view, Point{45, 60}, 0)->status, kPickMiss);
    entity->disp = 1;
    scene.glx->displayFlags &= ~kGLXSurfaces;
    EXPECT_EQ(pickMolecule(scene.view, Point{45, 60}, 0)->status, kPickMiss);
}

TEST_F(SurfaceTest, PicksOfAnOrbitalNameItsLobe) {
    sur* lobes = loadSurface("lobes.surf");
    ASSERT_NE(lobes, nullptr);
    addEntity(2, lobes, 3);
    scene.glx->displayFlags |= kGLXSurfaces;
    scene.draw();
    int plus = 0, minus = 0;
    for (int16_t v = 5; v < 90; v += 10)
        for (int16_t h = 5; h < 120; h += 10) {
            const PickResult* hit = pickMolecule(scene.view, Point{v, h}, 0);
            if (hit->status != kPickHit) continue;
            EXPECT_EQ(hit->entity, reinterpret_cast<uintptr_t>(lobes));
            if (hit->kind == kElemSurfacePlus) {
                ++plus;
                EXPECT_LT(hit->part, uintptr_t(lobes->vertexCounts[0]));
            } else {
                EXPECT_EQ(hit->kind, kElemSurfaceMinus);
                EXPECT_LT(hit->part, uintptr_t(lobes->vertexCounts[1]));
                ++minus;
            }
        }
    EXPECT_GT(plus, 0);
    EXPECT_GT(minus, 0);
}

TEST_F(SurfaceTest, StripsBeyondTheVerticesStopTheWalk) {
    sur* sphere = loadSurface("sphere.surf");
    ASSERT_NE(sphere, nullptr);
    addEntity(1, sphere, 3, 1);
    scene.glx->displayFlags |= kGLXSurfaces;
    const int whole = scene.drawnPixels();
    // Claim more vertices in a strip than there are: the strips before it
    // are drawn, nothing past the array is read.
    sphere->stripSizes[0][sphere->stripCounts[0] / 2] = 1 << 30;
    const int half = scene.drawnPixels();
    EXPECT_GT(half, 0);
    EXPECT_LT(half, whole);
    sphere->stripSizes[0][0] = -5;
    EXPECT_EQ(scene.drawnPixels(), 0);
    for (int dmode : {1, 2}) {
        sphere->stripSizes[0][0] = 1 << 30;
        addEntity(1, sphere, dmode, 1);
        scene.drawnPixels();  // no crash, no read past the arrays
    }
}

TEST_F(SurfaceTest, ContourAndSheetSlicesWithLegends) {
    SliceRec* slice = loadSlice();
    ASSERT_NE(slice, nullptr);
    _IsoEntity* entity = addEntity(3, slice, 0);
    scene.glx->displayFlags |= kGLXSlices;
    slice->dmode = 0x40000002;
    EXPECT_TRUE(SceneMatchesGolden(scene, "slice_contours.png"));
    slice->dmode = 3;
    EXPECT_TRUE(SceneMatchesGolden(scene, "slice_sheet.png"));
    // Two levels and fewer: the bar alone, no division by zero.
    slice->levels = 1;
    EXPECT_GT(scene.drawnPixels(), 0);
    slice->levels = 0;
    slice->dmode = 0x40000002;
    EXPECT_EQ(scene.drawnPixels(), 0);  // no level, no line, no mark
    entity->disp = 0;
    slice->levels = 6;
    EXPECT_EQ(scene.drawnPixels(), 0);
}

// A shown slice is picked with a cell's triangle number; a hidden slice
// not at all.
TEST_F(SurfaceTest, PicksNameTheSliceCell) {
    SliceRec* slice = loadSlice();
    ASSERT_NE(slice, nullptr);
    _IsoEntity* entity = addEntity(3, slice, 0);
    scene.glx->displayFlags |= kGLXSlices;
    slice->dmode = 3;
    slice->legendShown = 0;
    scene.draw();
    // Names are 2s and 2s + 1 for the cell whose first sample is s.
    const uintptr_t names = uintptr_t(2) * slice->rows * slice->columns;
    int cells = 0;
    for (int16_t v = 5; v < 90; v += 10)
        for (int16_t h = 5; h < 120; h += 10) {
            const PickResult* hit = pickMolecule(scene.view, Point{v, h}, 0);
            if (hit->status != kPickHit) continue;
            EXPECT_EQ(hit->kind, kElemSlice);
            EXPECT_EQ(hit->entity, reinterpret_cast<uintptr_t>(slice));
            EXPECT_LT(hit->part, names);
            EXPECT_LT((hit->part / 2) % uintptr_t(slice->columns), uintptr_t(slice->columns - 1)) << "a cell's first sample";
            ++cells;
        }
    EXPECT_GT(cells, 0);
    entity->disp = 0;
    for (int16_t v = 5; v < 90; v += 10)
        for (int16_t h = 5; h < 120; h += 10) EXPECT_EQ(pickMolecule(scene.view, Point{v, h}, 0)->status, kPickMiss);
}

TEST_F(SurfaceTest, SelectedPlaneSlicesShowTheirOutlines) {
    SliceRec* slice = loadSlice();
    ASSERT_NE(slice, nullptr);
    addEntity(3, slice, 0);
    scene.glx->displayFlags |= kGLXSlices;
    slice->dmode = 0;  // neither contours nor a sheet
    slice->legendShown = 0;
    slice->layers = 1;
    EXPECT_EQ(scene.drawnPixels(), 0);
    scene.view->pickedObject = slice;
    scene.view->pickKind = 0x8000;
    // Three stacked planes: outlines at z = -0.5, 0 and 0.5 of the slice.
    slice->rows = 6;  // 3 layers of 6 x 24 fit the 18 x 24 points
    slice->layers = 3;
    scene.glx->orthographic = 1;
    scene.glx->eyeDistance = 0;
    float turn[16];
    V_RotateAxis4(turn, 1.2f, 'x');
    std::memcpy(scene.view->record->rotation, turn, sizeof turn);
    // The view's extent takes in the slice.
    setNearAndFar(nullptr, scene.glx);
    EXPECT_LE(scene.glx->zFar - scene.glx->zNear, 2 * 3.0f * 3 * 1.6f + 0.01f);
    EXPECT_GE(scene.glx->zFar - scene.glx->zNear, 2 * 3.0f * 3 * 1.6f - 0.01f);
    EXPECT_TRUE(SceneMatchesGolden(scene, "slice_outline.png"));
}

}  // namespace
