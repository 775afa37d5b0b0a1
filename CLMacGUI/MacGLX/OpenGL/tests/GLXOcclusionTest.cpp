// The map of what a frame's balls hide: which pieces it leaves out under
// perspective and orthographic projections, and where it must hide nothing.
#include <gtest/gtest.h>

#include <cmath>

#include "CLMacGUI/MacGLX/OpenGL/GLXOcclusion.h"

namespace {

constexpr int kViewport[4] = {10, 20, 320, 240};

// glFrustum's matrix for a 40-degree field, near 1 and far 100.
void perspective(float* p) {
    const float f = 1 / std::tan(20 * float(M_PI) / 180), aspect = 320.0f / 240, nearZ = 1, farZ = 100;
    for (int i = 0; i < 16; ++i) p[i] = 0;
    p[0] = f / aspect;
    p[5] = f;
    p[10] = (farZ + nearZ) / (nearZ - farZ);
    p[11] = -1;
    p[14] = 2 * farZ * nearZ / (nearZ - farZ);
}

// glOrtho's matrix for a box 16 x 12 units, near 1 and far 100.
void orthographic(float* p) {
    for (int i = 0; i < 16; ++i) p[i] = 0;
    p[0] = 2 / 16.0f;
    p[5] = 2 / 12.0f;
    p[10] = -2 / 99.0f;
    p[14] = -101 / 99.0f;
    p[15] = 1;
}

// Whether a cube of half side `half` about `centre` is hidden.
bool hides(const GLXOcclusionMap& map, float x, float y, float z, float half) {
    const float low[3] = {x - half, y - half, z - half}, high[3] = {x + half, y + half, z + half};
    return GLXOcclusionHides(&map, low, high);
}

}  // namespace

// One ball of radius 2 at depth 20 in perspective, pieces about it.
TEST(OcclusionMap, HidesWhatLiesWhollyBehindABallInPerspective) {
    struct Case {
        const char* name;
        float x, y, z, half;
        bool hidden;
    } cases[] = {
        {"straight behind", 0, 0, -25, 0.5f, true},
        // As wide as the ball, but three times as far: a third on screen.
        {"wide and far behind", 0, 0, -60, 1.5f, true},
        {"in front", 0, 0, -15, 0.5f, false},
        {"beside the ball", 5, 0, -25, 0.5f, false},
        {"reaching past the ball's shadow", 2.2f, 0, -25, 0.5f, false},
        {"outside the view", 100, 0, -25, 0.5f, true},
        {"reaching behind the eye", 0, 0, 0, 1, false},
    };
    float p[16];
    perspective(p);
    GLXOcclusionMap map;
    GLXOcclusionBegin(&map, p, kViewport);
    ASSERT_TRUE(map.on);
    const float ball[3] = {0, 0, -20};
    GLXOcclusionAddBall(&map, ball, 2, 1.84f, 1.6f);
    for (const Case& c : cases) EXPECT_EQ(hides(map, c.x, c.y, c.z, c.half), c.hidden) << c.name;
}

// The two discs a ball covers, seen in an orthographic view (20 pixels a
// unit, no change of size with depth): a ball of radius 2 at depth 40 with
// a rim disc of 1.84 (36.8 pixels) at depth 40 and an inner ball of 1.6,
// whose disc halfway up (depth 39.2) has a radius of 1.39 (27.7 pixels).
TEST(OcclusionMap, CoversTheRimDiscAndTheInnerDiscAtTheirDepths) {
    struct Case {
        const char* name;
        float x, front, half;  // the piece's middle across and its nearest depth
        bool hidden;
    } cases[] = {
        {"middle, behind the inner disc", 0, -39.5f, 0.05f, true},
        {"middle, before the inner disc", 0, -39.0f, 0.05f, false},
        // 28-30 pixels from the middle: inside the rim disc only.
        {"rim band, behind the centre plane", 1.45f, -40.5f, 0.05f, true},
        {"rim band, before the centre plane", 1.45f, -39.5f, 0.05f, false},
        {"past the rim", 1.9f, -45, 0.05f, false},
        {"wide, behind the centre plane", 0, -48, 1, true},
        {"wider than the rim", 0, -48, 1.9f, false},
    };
    float p[16];
    orthographic(p);
    GLXOcclusionMap map;
    GLXOcclusionBegin(&map, p, kViewport);
    ASSERT_TRUE(map.on);
    const float ball[3] = {0, 0, -40};
    GLXOcclusionAddBall(&map, ball, 2, 1.84f, 1.6f);
    for (const Case& c : cases) EXPECT_EQ(hides(map, c.x, 0, c.front - c.half, c.half), c.hidden) << c.name;
}

// Where the map cannot tell, it hides nothing.
TEST(OcclusionMap, HidesNothingWhereABallMayBeCutOrTheProjectionIsNotModelled) {
    float p[16];
    perspective(p);
    struct Case {
        const char* name;
        float ballZ;          // depth of the ball of radius 2
        int shearedElement;   // a projection element made non-zero, or -1
    } cases[] = {{"ball cut by the near plane", -2.5f, -1},
                 {"ball cut by the far plane", -99, -1},
                 {"projection mixing x and y", -20, 4},
                 {"clip w depending on x", -20, 3}};
    for (const Case& c : cases) {
        float q[16];
        for (int i = 0; i < 16; ++i) q[i] = p[i];
        if (c.shearedElement >= 0) q[c.shearedElement] = 0.1f;
        GLXOcclusionMap map;
        GLXOcclusionBegin(&map, q, kViewport);
        const float ball[3] = {0, 0, c.ballZ};
        GLXOcclusionAddBall(&map, ball, 2, 1.84f, 1.6f);
        EXPECT_FALSE(hides(map, 0, 0, c.ballZ - 5, 0.1f)) << c.name;
    }
}
