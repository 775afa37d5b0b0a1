// Trilinear sampling against fields it must reproduce exactly, the box
// borders, normals, and mapping a property volume onto a mesh.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CLMacGUI/model/tests/ModelFixture.h"
#include "CLMacGUI/surfaces/Surfaces.h"

namespace {

// A trilinear field: sampling reproduces it exactly inside every cell.
double field(double x, double y, double z) { return 1 + 2 * x - y + 3 * z + 0.5 * x * y * z; }

struct Grid {
    _vl v{};
    std::vector<float> values;
    Grid(int nx, int ny, int nz, float step, const float* first, double (*f)(double, double, double)) {
        v.div[0] = nx, v.div[1] = ny, v.div[2] = nz;
        v.step = step;
        for (int a = 0; a < 3; ++a) {
            v.first[a] = first[a];
            v.last[a] = first[a] + (v.div[a] - 1) * step;
        }
        for (int k = 0; k < nz; ++k)
            for (int j = 0; j < ny; ++j)
                for (int i = 0; i < nx; ++i)
                    values.push_back(static_cast<float>(f(first[0] + i * step, first[1] + j * step, first[2] + k * step)));
        v.values = values.data();
    }
};

bool isNoValue(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits == 0x7FF00000u;
}

TEST(Sampling, ReproducesATrilinearFieldBordersIncluded) {
    const float first[3] = {-1, -0.5f, 0.25f};
    Grid g(5, 4, 6, 0.5f, first, field);
    const float points[][3] = {
        {-1, -0.5f, 0.25f},      // first corner
        {1, 1, 2.75f},           // last corner: the last cell with fraction 1
        {0.13f, 0.41f, 1.07f},   // inside a cell
        {1, 0.2f, 0.3f},         // on the far x face
        {-0.99f, 0.999f, 2.7f},  // near the far y face
    };
    for (const auto& p : points)
        EXPECT_NEAR(linearSlice(p, &g.v), field(p[0], p[1], p[2]), 1e-4) << p[0] << " " << p[1] << " " << p[2];
    const float outside[][3] = {{1.0001f, 0, 1}, {-1.0001f, 0, 1}, {0, -0.51f, 1}, {0, 0, 2.76f}, {NAN, 0, 1}};
    for (const auto& p : outside) EXPECT_TRUE(isNoValue(linearSlice(p, &g.v))) << p[0] << " " << p[1] << " " << p[2];
}

TEST(Sampling, DegenerateGridsAndMissingValues) {
    const float first[3] = {0, 0, 0};
    Grid flat(4, 1, 4, 1, first, field);  // one point along y: no cell
    const float origin[3] = {0, 0, 0};
    EXPECT_TRUE(isNoValue(linearSlice(origin, &flat.v)));
    EXPECT_TRUE(isNoValue(linearSlice(origin, nullptr)));

    Grid g(4, 4, 4, 1, first, field);
    g.values[1 + 4 * (1 + 4 * 1)] = NAN;  // point (1, 1, 1)
    const float nearIt[3] = {1.5f, 0.5f, 1};  // even at weight 0 along z
    EXPECT_TRUE(std::isnan(linearSlice(nearIt, &g.v)));
    const float corner[3] = {2.5f, 2.5f, 2.5f};  // a cell that does not touch it
    EXPECT_FALSE(std::isnan(linearSlice(corner, &g.v)));
}

double slope(double x, double, double) { return -3 * x; }

TEST(Sampling, NormalsPointTowardsLowerValues) {
    const float first[3] = {0, 0, 0};
    Grid g(6, 6, 6, 0.5f, first, slope);
    float n[3];
    const float inside[3] = {1.2f, 1.1f, 1.3f};
    linearPosGrad(inside, n, &g.v);
    EXPECT_NEAR(n[0], 1, 1e-6);
    EXPECT_NEAR(n[1], 0, 1e-6);
    EXPECT_NEAR(n[2], 0, 1e-6);
    // On the border: one-sided, still along +x.
    const float border[3] = {0, 1.1f, 1.3f};
    linearPosGrad(border, n, &g.v);
    EXPECT_NEAR(n[0], 1, 1e-6);
    // A flat field gives the zero vector.
    Grid flat(3, 3, 3, 1, first, [](double, double, double) { return 2.0; });
    linearPosGrad(inside, n, &flat.v);
    EXPECT_FLOAT_EQ(n[0], 0);
    EXPECT_FLOAT_EQ(n[1], 0);
    EXPECT_FLOAT_EQ(n[2], 0);
}

double negativeField(double x, double y, double z) { return -1 - x - y - z; }

using PropertyMapping = MoleculeFixture;

TEST_F(PropertyMapping, VerticesOutsideTheGridHaveNoValue) {
    const float first[3] = {0, 0, 0};
    Grid g(3, 3, 3, 1, first, negativeField);
    for (const char* prop : {"potential", "HOMO"}) {
        std::string info = std::string("surface=density property=") + prop;
        sur* s = insertSurface(molecule, info.data());
        const float verts[] = {0.5f, 0.5f, 0.5f, 0, 0, 1, 5, 5, 5, 0, 0, 1, 2, 2, 2, 0, 0, 1};
        s->vertices = static_cast<float*>(std::malloc(sizeof verts));
        std::memcpy(s->vertices, verts, sizeof verts);
        s->vertexCounts[0] = 3;
        loadSurfProp(s, &g.v);
        ASSERT_NE(s->properties, nullptr);
        ASSERT_NE(s->colors, nullptr);
        const bool orbital = std::string(prop) == "HOMO";
        EXPECT_NEAR(s->properties[0], orbital ? 2.5 : -2.5, 1e-6) << prop;
        EXPECT_TRUE(isNoValue(s->properties[1])) << prop;
        // All-negative values: the true maximum, the outside vertex ignored.
        EXPECT_NEAR(s->propMin, orbital ? 2.5 : -7, 1e-6) << prop;
        EXPECT_NEAR(s->propMax, orbital ? 7 : -2.5, 1e-6) << prop;
        EXPECT_EQ(s->propVolume, &g.v);
        s->propVolume = nullptr;  // the grid is the test's, not counted
    }
}

}  // namespace
