// Balls and tubes drawn as shader impostors in window views: their look
// against the display lists, depth where pieces cut into each other, the
// vertex buffers kept across frames, and the meshes where there are no
// impostors.
#define GL_GLEXT_PROTOTYPES 1
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/GLXBatch.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXImpostors.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/MacGLX/OpenGL/tests/ViewScene.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/StructureText.h"

namespace {

const std::string kData = OV_TEST_DATA_DIR;
constexpr int kWidth = 320, kHeight = 240;

std::vector<uint8_t> frameOf(ViewScene& scene) {
    scene.draw();
    int32_t rowBytes = 0;
    const uint8_t* p = scene.pixels(&rowBytes);
    EXPECT_EQ(rowBytes, kWidth * 4);  // rows as the neighbourhoods below read them
    return std::vector<uint8_t>(p, p + size_t(rowBytes) * size_t(scene.glx->height));
}

// The points, lines and triangles a frame sends down.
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

bool covered(const uint8_t* q) { return q[0] > 8 || q[1] > 8 || q[2] > 8; }

// The channel that leads a pixel's colour, or 3 for a grey one: what tells
// the materials apart, whatever the shading (highlights whiten a pixel).
int hueOf(const uint8_t* q) {
    const int top = std::max({q[0], q[1], q[2]}), bottom = std::min({q[0], q[1], q[2]});
    if (top - bottom <= 20) return 3;
    return q[0] == top ? 0 : q[1] == top ? 1 : 2;
}

// True when no pixel next to pixel k of `frame` (or k itself) has `hue`:
// outlines of meshes and exact shapes may lie a pixel apart.
bool hueNowhereNear(const std::vector<uint8_t>& frame, size_t k, int hue) {
    const long row = kWidth * 4, at = long(k);
    for (long dy : {-row, 0L, row})
        for (long dx : {-4L, 0L, 4L}) {
            const long n = at + dy + dx;
            if (n >= 0 && n + 3 < long(frame.size()) && covered(&frame[size_t(n)]) && hueOf(&frame[size_t(n)]) == hue)
                return false;
        }
    return true;
}

// How two frames differ to the eye: pixels covered in one only, pixels
// where another material shows (a hue found nowhere near in the other
// frame), and the largest difference of a channel's mean over the pixels
// covered (the tone of the shading).
struct Difference {
    int coverage = 0;
    int otherPiece = 0;
    double tone = 0;
};
Difference differenceOf(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    Difference d;
    double sum[2][3] = {}, count[2] = {};
    for (size_t k = 0; k + 3 < a.size() && k + 3 < b.size(); k += 4) {
        const uint8_t* q[2] = {&a[k], &b[k]};
        bool in[2];
        for (int f = 0; f < 2; ++f) {
            in[f] = covered(q[f]);
            if (!in[f]) continue;
            ++count[f];
            for (int i = 0; i < 3; ++i) sum[f][i] += q[f][i];
        }
        d.coverage += in[0] != in[1];
        d.otherPiece += in[0] && in[1] && hueNowhereNear(a, k, hueOf(q[1]));
    }
    for (int i = 0; i < 3 && count[0] > 0 && count[1] > 0; ++i)
        d.tone = std::max(d.tone, std::fabs(sum[0][i] / count[0] - sum[1][i] / count[1]));
    return d;
}

// Draws one frame through the display lists (no batch), as the reference.
std::vector<uint8_t> listsFrameOf(ViewScene& scene) {
    GLXSetBatching(false);
    const std::vector<uint8_t> frame = frameOf(scene);
    GLXSetBatching(true);
    return frame;
}

class ImpostorFrames : public testing::Test {
  protected:
    void SetUp() override {
        GLXSetImpostors(GLXImpostorUse::Always);  // the headless renderer is a software one
        ASSERT_EQ(scene.openInWindow(kWidth, kHeight), 0);
        aglSetCurrentContext(scene.glx->aglContext);
        ASSERT_TRUE(GLXImpostorsReady()) << "the headless context runs GLSL";
    }
    void TearDown() override {
        scene.close();
        GLXSetImpostors(GLXImpostorUse::Default);
    }

    _Center* atom(int z, double x, double y, double zc) {
        return insertAtom(scene.molecule, nullptr, z, kGeometryTetrahedral, 0, x, y, zc);
    }

    ViewScene scene;
};

}  // namespace

// In every model style, the build and search variants and both projections
// the impostors cover what the display lists cover, in the same tones; the
// shaders do draw them (fewer primitives than the meshes' frame).
TEST_F(ImpostorFrames, LookLikeTheDisplayListsInEveryStyle) {
    ASSERT_TRUE(scene.load(kData + "/dipeptide.mol3d", 0));
    scene.glx->scale = 3.2f;
    struct Case {
        const char* name;
        int model;
        uint32_t flags;
        int orthographic;
    } cases[] = {{"ball and wire", 1, 0, 0},    {"tube", 2, 0, 0},
                 {"ball and spoke", 3, 0, 0},   {"space filling", 4, 0, 0},
                 {"ball and spoke, orthographic", 3, 0, 1}, {"space filling, orthographic", 4, 0, 1},
                 {"build", 3, kGLXBuild, 0},    {"search", 2, kGLXSearch, 0}};
    for (const Case& c : cases) {
        scene.glx->displayFlags = c.flags;
        scene.glx->orthographic = c.orthographic;
        scene.setModel(c.model);
        const std::vector<uint8_t> lists = listsFrameOf(scene);
        // Against the meshes of every piece the impostors replace, as the
        // display lists have them (the meshes' frame leaves out the hidden
        // pieces and thins the rest by their size on screen).
        GLXSetImpostors(GLXImpostorUse::Never);
        GLXSetOcclusion(false);
        GLXSetLevelOfDetail(false);
        const GLuint meshes = primitivesOfFrame(scene);
        GLXSetLevelOfDetail(true);
        GLXSetOcclusion(true);
        GLXSetImpostors(GLXImpostorUse::Always);
        const GLuint impostors = primitivesOfFrame(scene);
        const Difference d = differenceOf(lists, frameOf(scene));
        EXPECT_LT(impostors, meshes / 4) << c.name;
        EXPECT_LE(d.coverage, kWidth * kHeight / 200) << c.name;
        EXPECT_LE(d.otherPiece, kWidth * kHeight / 200) << c.name;
        EXPECT_LE(d.tone, 6) << c.name;
    }
    scene.glx->orthographic = 0;
}

// Where two balls cut into each other, or a tube into a ball, each pixel
// shows the surface nearest the eye: the shaders write each pixel's depth
// on the sphere or cylinder, not the depth of the quad it was drawn on.
TEST_F(ImpostorFrames, IntersectingPiecesShowTheNearerSurface) {
    struct Case {
        const char* name;
        int model;
        double oxygenZ;  // the oxygen's depth against the carbon's (towards the eye: +)
        int orthographic;
    } cases[] = {{"balls, oxygen at +0.9", 4, 0.9, 0}, {"balls, oxygen at -0.9", 4, -0.9, 0},
                 {"balls, oxygen at +0.9, orthographic", 4, 0.9, 1},
                 {"balls and a tube, oxygen at -0.6", 3, -0.6, 0}};
    for (const Case& c : cases) {
        _Center* carbon = atom(6, -0.45, 0, 0);
        _Center* oxygen = atom(8, 0.45, 0.1, c.oxygenZ);
        insertLink(scene.molecule, carbon, oxygen, 1);
        scene.glx->orthographic = c.orthographic;
        scene.glx->scale = 3.2f;
        scene.setModel(c.model);
        const std::vector<uint8_t> lists = listsFrameOf(scene);
        const Difference d = differenceOf(lists, frameOf(scene));
        EXPECT_LE(d.coverage, kWidth * kHeight / 300) << c.name;
        EXPECT_LE(d.otherPiece, kWidth * kHeight / 300) << c.name;
        deleteAtom(scene.molecule, oxygen);
        deleteAtom(scene.molecule, carbon);
    }
    // A tube through the side of a ball at a slant (a bond between two
    // carbons past an oxygen of no bond): the few pixels where the ball's
    // surface and the tube's cross show the tube's depth across its width.
    {
        _Center* c1 = atom(6, -1.4, 0, 0.5);
        _Center* c2 = atom(6, 1.4, 0, -0.5);
        _Center* o = atom(8, 0, 0.2, -0.1);
        insertLink(scene.molecule, c1, c2, 1);
        scene.glx->scale = 3.2f;
        scene.setModel(3);
        const std::vector<uint8_t> lists = listsFrameOf(scene);
        const Difference d = differenceOf(lists, frameOf(scene));
        EXPECT_LE(d.coverage, kWidth * kHeight / 300) << "tube through a ball";
        EXPECT_LE(d.otherPiece, 4) << "tube through a ball";
        for (_Center* a : {c1, c2, o}) deleteAtom(scene.molecule, a);
    }
    // Two tubes through each other (red between oxygens, blue between
    // nitrogens), crossing at the origin at a slant.
    for (int orthographic : {0, 1}) {
        _Center* o1 = atom(8, -1, -1, 0.3);
        _Center* o2 = atom(8, 1, 1, -0.3);
        _Center* n1 = atom(7, -1, 1, -0.3);
        _Center* n2 = atom(7, 1, -1, 0.3);
        insertLink(scene.molecule, o1, o2, 1);
        insertLink(scene.molecule, n1, n2, 1);
        scene.glx->orthographic = orthographic;
        scene.glx->scale = 3.2f;
        scene.setModel(2);
        const std::vector<uint8_t> lists = listsFrameOf(scene);
        const Difference d = differenceOf(lists, frameOf(scene));
        EXPECT_LE(d.coverage, kWidth * kHeight / 300) << "crossing tubes " << orthographic;
        EXPECT_LE(d.otherPiece, kWidth * kHeight / 1000) << "crossing tubes " << orthographic;
        for (_Center* a : {o1, o2, n1, n2}) deleteAtom(scene.molecule, a);
    }
    scene.glx->orthographic = 0;
}

// The lines of double, triple, quadruple and aromatic bonds drawn in the
// build styles are impostors too, of the cylinders' elliptic sections at
// their offsets, and so are the dashed lines of aromatic bonds and of
// bonds of order 0 with their bands: turned about the bond (lines side by
// side, at a slant, one behind the other) and in both projections they
// cover what the display lists cover, in the same tones, with fewer
// primitives.
TEST_F(ImpostorFrames, LinesOfMultipleBondsLookLikeTheirCylinders) {
    _Center* c1 = atom(6, -0.65, 0, 0);
    _Center* c2 = atom(7, 0.65, 0, 0);
    _Link* bond = insertLink(scene.molecule, c1, c2, 1);
    scene.glx->displayFlags = kGLXBuild;
    float* rotation = scene.view->record->rotation;
    float kept[16];
    std::copy(rotation, rotation + 16, kept);
    for (int order : {0, 2, 3, 4, 5})
        for (int model : {2, 3})
            for (int degrees : {0, 40, 90})
                for (int orthographic : {0, 1}) {
                    bond->order = order;
                    scene.glx->orthographic = orthographic;
                    scene.glx->scale = 7.0f;
                    // A turn about the bond (the x axis).
                    const float c = std::cos(float(degrees) * float(M_PI) / 180),
                                s = std::sin(float(degrees) * float(M_PI) / 180);
                    const float turn[16] = {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1};
                    std::copy(turn, turn + 16, rotation);
                    scene.setModel(model);
                    const std::string name = "order " + std::to_string(order) + ", model " + std::to_string(model) +
                                             ", " + std::to_string(degrees) + " degrees" +
                                             (orthographic ? ", orthographic" : "");
                    const std::vector<uint8_t> lists = listsFrameOf(scene);
                    GLXSetImpostors(GLXImpostorUse::Never);
                    const GLuint meshes = primitivesOfFrame(scene);
                    GLXSetImpostors(GLXImpostorUse::Always);
                    const GLuint impostors = primitivesOfFrame(scene);
                    const Difference d = differenceOf(lists, frameOf(scene));
                    EXPECT_LT(impostors, meshes / 4) << name;
                    EXPECT_LE(d.coverage, kWidth * kHeight / 300) << name;
                    EXPECT_LE(d.otherPiece, kWidth * kHeight / 1000) << name;
                    EXPECT_LE(d.tone, 6) << name;
                }
    std::copy(kept, kept + 16, rotation);
    scene.glx->displayFlags = 0;
    scene.glx->orthographic = 0;
    deleteAtom(scene.molecule, c2);
    deleteAtom(scene.molecule, c1);
}

// The kept vertex buffers: a turn of the molecule draws from the buffers
// kept since the frame before; a change of what is drawn makes new ones, and
// a change of colours reaches the kept ones. After every change the frame
// is the one a fresh context would draw.
TEST_F(ImpostorFrames, KeptBuffersFollowEveryChange) {
    ASSERT_TRUE(scene.load(kData + "/dipeptide.mol3d", 3));
    scene.glx->scale = 2.4f;
    _Structure* main = scene.molecule->main;
    const uint32_t carbonColour = atomLUT[6].color;
    auto reloadMaterials = [this] {
        DeleteOpenGLMaterialLUT(scene.glx);
        loadOpenGLMaterialLUT(scene.glx);
    };
    struct Case {
        const char* name;
        std::function<void()> change;
        bool newBuffers;
    } cases[] = {
        {"turn", [&] { scene.view->record->rotation[0] = 0.8f, scene.view->record->rotation[2] = -0.6f,
                       scene.view->record->rotation[8] = 0.6f, scene.view->record->rotation[10] = 0.8f; },
         false},
        {"coordinates", [&] { main->centres[1]->x += 0.4; scene.settle(); }, true},
        {"element", [&] { main->centres[1]->atomicNumber = 16; scene.settle(); }, true},
        {"colour settings",
         [&] {
             atomLUT[6].color = atomLUT[7].color;
             reloadMaterials();
         },
         false},
        {"selection", [&] { main->centres[2]->marked = 1; main->links[0]->marked = 1; }, true},
        {"style", [&] { scene.setModel(4); }, true},
        {"view size",
         [&] {
             scene.glx->rect = Rect{0, 0, 160, 200};
             AdjustGLX(scene.glx);
         },
         false},
    };
    frameOf(scene);
    for (const Case& c : cases) {
        std::vector<uint8_t> before = frameOf(scene);
        const long uploads = GLXImpostorUploads();
        c.change();
        const std::vector<uint8_t> after = frameOf(scene);
        EXPECT_EQ(GLXImpostorUploads() > uploads, c.newBuffers) << c.name;
        GLXForgetImpostors(scene.glx->aglContext);
        EXPECT_EQ(frameOf(scene), after) << c.name << ": the kept buffers were stale";
        EXPECT_NE(after, before) << c.name;
    }
    atomLUT[6].color = carbonColour;
    reloadMaterials();
}

// With impostors off (a context without GLSL) the batch draws its meshes,
// sprites and hairlines: many more primitives, the same picture.
TEST_F(ImpostorFrames, WithoutShadersTheMeshesDrawTheSamePicture) {
    ASSERT_TRUE(scene.load(kData + "/dipeptide.mol3d", 3));
    // Near, the meshes are fine; far, balls are sprites and tubes hairlines.
    struct Case {
        float scale;
        bool moreThanImpostors;
    } cases[] = {{3.2f, true}, {0.4f, false}};
    for (const Case& c : cases) {
        scene.glx->scale = c.scale;
        const GLuint impostors = primitivesOfFrame(scene);
        const std::vector<uint8_t> withShaders = frameOf(scene);
        const long uploads = GLXImpostorUploads();
        GLXSetImpostors(GLXImpostorUse::Never);
        EXPECT_FALSE(GLXImpostorsReady());
        GLXForgetImpostors(scene.glx->aglContext);
        const GLuint meshes = primitivesOfFrame(scene);
        const Difference d = differenceOf(withShaders, frameOf(scene));
        GLXSetImpostors(GLXImpostorUse::Always);
        EXPECT_EQ(GLXImpostorUploads(), uploads) << c.scale;
        if (c.moreThanImpostors) {
            EXPECT_GT(meshes, 4 * impostors) << c.scale;
        }
        EXPECT_LE(d.coverage, kWidth * kHeight / 100) << c.scale;
        EXPECT_LE(d.otherPiece, kWidth * kHeight / 200) << c.scale;
        EXPECT_LE(d.tone, 10) << c.scale;
    }
}

// By default a software rasteriser (this headless one) draws impostors for
// the styles whose pieces seldom cover one another, and meshes for the
// space-filling balls, which crowd one another: there the depth test culls
// a mesh's hidden pixels before shading, an impostor's only after. Every
// style keeps its picture.
TEST_F(ImpostorFrames, BySoftwareDefaultOnlyCrowdedBallsKeepTheirMeshes) {
    ASSERT_TRUE(scene.load(kData + "/dipeptide.mol3d", 3));
    GLXSetImpostors(GLXImpostorUse::Default);
    EXPECT_TRUE(GLXImpostorsReady());
    EXPECT_FALSE(GLXImpostorsForCrowdedBalls()) << reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    scene.glx->scale = 3.2f;
    struct Case {
        const char* name;
        int model;
        bool impostors;
    } cases[] = {{"ball and wire", 1, true}, {"tube", 2, true}, {"ball and spoke", 3, true},
                 {"space filling", 4, false}};
    for (const Case& c : cases) {
        scene.setModel(c.model);
        const GLuint primitives = primitivesOfFrame(scene);
        const std::vector<uint8_t> frame = frameOf(scene);
        GLXSetImpostors(c.impostors ? GLXImpostorUse::Always : GLXImpostorUse::Never);
        EXPECT_EQ(primitivesOfFrame(scene), primitives) << c.name;
        EXPECT_EQ(frameOf(scene), frame) << c.name;
        GLXSetImpostors(GLXImpostorUse::Default);
    }
}

// Each number of lights has programs of its own: with one light, the two
// of the view and a third from the side in red, the impostors are lit as
// the display lists are, and every light shows.
TEST_F(ImpostorFrames, LitByEveryLightThatIsOn) {
    ASSERT_TRUE(scene.load(kData + "/dipeptide.mol3d", 3));
    scene.glx->scale = 3.2f;
    const float red[4] = {0.8f, 0.1f, 0.1f, 1}, side[4] = {1, 0, 0.2f, 0};
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glLightfv(GL_LIGHT2, GL_DIFFUSE, red);
    glLightfv(GL_LIGHT2, GL_SPECULAR, red);
    glLightfv(GL_LIGHT2, GL_POSITION, side);
    glPopMatrix();
    struct Case {
        const char* name;
        bool light1, light2;
    } cases[] = {{"one light", false, false}, {"two lights", true, false}, {"three lights", true, true}};
    std::vector<std::vector<uint8_t>> frames;
    for (const Case& c : cases) {
        (c.light1 ? glEnable : glDisable)(GL_LIGHT1);
        (c.light2 ? glEnable : glDisable)(GL_LIGHT2);
        const std::vector<uint8_t> lists = listsFrameOf(scene);
        frames.push_back(frameOf(scene));
        const Difference d = differenceOf(lists, frames.back());
        EXPECT_LE(d.coverage, kWidth * kHeight / 200) << c.name;
        EXPECT_LE(d.tone, 6) << c.name;
    }
    EXPECT_NE(frames[0], frames[1]);
    EXPECT_NE(frames[1], frames[2]);
    glEnable(GL_LIGHT1);
    glDisable(GL_LIGHT2);
}
