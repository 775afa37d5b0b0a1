// Marching cubes: every case closes up with its neighbours and is wound the
// same way, analytic fields give watertight meshes of the right topology,
// area and volume, and the edge cases of the build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "CLMacGUI/model/tests/ModelFixture.h"
#include "CLMacGUI/surfaces/Surfaces.h"

namespace {

// Grid edges whose ends lie on opposite sides of the isovalue.
int crossings(const _vl& v, float iso) {
    auto at = [&](int i, int j, int k) { return v.values[i + v.div[0] * (j + v.div[1] * size_t(k))]; };
    int n = 0;
    const int d[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int k = 0; k < v.div[2]; ++k)
        for (int j = 0; j < v.div[1]; ++j)
            for (int i = 0; i < v.div[0]; ++i)
                for (const auto& e : d) {
                    const int i2 = i + e[0], j2 = j + e[1], k2 = k + e[2];
                    if (i2 >= v.div[0] || j2 >= v.div[1] || k2 >= v.div[2]) continue;
                    if ((at(i, j, k) > iso) != (at(i2, j2, k2) > iso)) ++n;
                }
    return n;
}

struct Grid {
    _vl v{};
    std::vector<float> values;
    Grid(int n, float step, float first) {
        for (int a = 0; a < 3; ++a) {
            v.div[a] = n;
            v.first[a] = first;
            v.last[a] = first + (n - 1) * step;
        }
        v.step = step;
        values.assign(size_t(n) * n * n, 0.0f);
        v.values = values.data();
    }
    float& at(int i, int j, int k) { return values[i + v.div[0] * (j + v.div[1] * size_t(k))]; }
    template <typename F>
    void fill(F f) {
        for (int k = 0; k < v.div[2]; ++k)
            for (int j = 0; j < v.div[1]; ++j)
                for (int i = 0; i < v.div[0]; ++i)
                    at(i, j, k) = static_cast<float>(f(v.first[0] + i * v.step, v.first[1] + j * v.step, v.first[2] + k * v.step));
    }
};

// The mesh of one part welded by exact position: triangles in strip order.
struct Welded {
    std::vector<std::array<float, 3>> points;
    std::vector<std::array<int, 3>> triangles;
    std::vector<std::array<float, 3>> normals;  // summed vertex normals of each triangle
};

Welded weld(const sur* s, int part) {
    Welded w;
    std::map<std::tuple<float, float, float>, int> ids;
    const float* v = part == 0 ? s->vertices : s->negVertices;
    std::vector<int> id(size_t(s->vertexCounts[part]));
    for (int32_t n = 0; n < s->vertexCounts[part]; ++n) {
        const float* p = v + 6 * n;
        auto key = std::make_tuple(p[0], p[1], p[2]);
        auto it = ids.find(key);
        if (it == ids.end()) {
            it = ids.emplace(key, int(w.points.size())).first;
            w.points.push_back({p[0], p[1], p[2]});
        }
        id[size_t(n)] = it->second;
    }
    int32_t first = 0;
    for (int32_t st = 0; st < s->stripCounts[part]; ++st) {
        const int32_t n = s->stripSizes[part][st];
        for (int32_t t = 0; t + 2 < n; ++t) {
            int a = first + t, b = first + t + 1, c = first + t + 2;
            if (t % 2) std::swap(a, b);
            w.triangles.push_back({id[size_t(a)], id[size_t(b)], id[size_t(c)]});
            std::array<float, 3> sum{};
            for (int q : {a, b, c})
                for (int k = 0; k < 3; ++k) sum[k] += v[6 * q + 3 + k];
            w.normals.push_back(sum);
        }
        first += n;
    }
    return w;
}

// Every directed edge is used once and its reverse once; returns V - E + F.
int checkClosed(const Welded& w, const char* what) {
    std::map<std::pair<int, int>, int> directed;
    for (const auto& t : w.triangles)
        for (int e = 0; e < 3; ++e) ++directed[{t[e], t[(e + 1) % 3]}];
    int bad = 0;
    for (const auto& [edge, count] : directed)
        if (count != 1 || directed.count({edge.second, edge.first}) != 1) ++bad;
    EXPECT_EQ(bad, 0) << what;
    return int(w.points.size()) - int(directed.size() / 2) + int(w.triangles.size());
}

// Triangles face towards lower values: their winding agrees with the
// gradient normals.
void checkWinding(const Welded& w, const char* what) {
    int wrong = 0;
    for (size_t n = 0; n < w.triangles.size(); ++n) {
        const auto& p = w.points;
        const auto& t = w.triangles[n];
        float e1[3], e2[3];
        for (int k = 0; k < 3; ++k) e1[k] = p[t[1]][k] - p[t[0]][k], e2[k] = p[t[2]][k] - p[t[0]][k];
        const float cross[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        if (cross[0] * w.normals[n][0] + cross[1] * w.normals[n][1] + cross[2] * w.normals[n][2] <= 0) ++wrong;
    }
    EXPECT_EQ(wrong, 0) << what;
}

double signedVolume(const Welded& w) {
    double sum = 0;
    for (const auto& t : w.triangles) {
        const auto &a = w.points[t[0]], &b = w.points[t[1]], &c = w.points[t[2]];
        sum += a[0] * (double(b[1]) * c[2] - double(b[2]) * c[1]) - a[1] * (double(b[0]) * c[2] - double(b[2]) * c[0]) +
               a[2] * (double(b[0]) * c[1] - double(b[1]) * c[0]);
    }
    return sum / 6;
}

double meshArea(const Welded& w) {
    double sum = 0;
    for (const auto& t : w.triangles) {
        const auto &a = w.points[t[0]], &b = w.points[t[1]], &c = w.points[t[2]];
        const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const double x[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        sum += std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]) / 2;
    }
    return sum;
}

using MarchingCubes = MoleculeFixture;

TEST_F(MarchingCubes, EveryCaseClosesWithItsNeighboursAndFacesDown) {
    // The centre cell of a 4^3 grid carries the case; every other point lies
    // below, so each case gives closed surfaces.
    for (int c = 0; c < 256; ++c) {
        Grid g(4, 1.0f, 0.0f);
        for (int n = 0; n < 8; ++n) g.at(1 + (n & 1), 1 + ((n >> 1) & 1), 1 + ((n >> 2) & 1)) = (c >> n) & 1 ? 1.0f : 0.0f;
        char info[] = "volume=density";
        sur* s = insertSurface(molecule, info);
        PosMcube(s, &g.v, 0.5f);
        const std::string what = "case " + std::to_string(c);
        EXPECT_EQ(s->stripCounts[0] == 0, c == 0) << what;  // the neighbours close case 255
        const Welded w = weld(s, 0);
        EXPECT_EQ(int(w.points.size()), crossings(g.v, 0.5f)) << what;
        const int euler = checkClosed(w, what.c_str());
        EXPECT_EQ(euler % 2, 0) << what;
        // Closed and consistently wound: the signed volume is that of the
        // region above the isovalue, positive when faces look away from it.
        if (c != 0) {
            EXPECT_GT(signedVolume(w), 0) << what;
        }
        for (int32_t st = 0; st < s->stripCounts[0]; ++st) {
            EXPECT_GE(s->stripSizes[0][st], 3) << what;
            EXPECT_LE(s->stripSizes[0][st], 7) << what;
        }
        s->geomVolume = nullptr;
    }
}

TEST_F(MarchingCubes, FirstCaseEmitsItsEdgesInOrder) {
    Grid g(2, 1.0f, 0.0f);
    g.at(0, 0, 0) = 1;
    int32_t strips = 0, sizes[4], count = 0;
    float vertices[12 * 6];
    marchCube(0, 0, 0, 0, 0, 0, &g.v, 2.0f, &strips, sizes, &count, vertices, 0.25f);
    ASSERT_EQ(strips, 1);
    ASSERT_EQ(count, 3);
    const float expected[3][3] = {{0, 1.5f, 0}, {0, 0, 1.5f}, {1.5f, 0, 0}};  // 02 04 01
    for (int n = 0; n < 3; ++n)
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(vertices[6 * n + k], expected[n][k]) << n << " " << k;
    // Equal to the isovalue counts as below; a NaN corner closes the cell.
    count = strips = 0;
    marchCube(0, 0, 0, 0, 0, 0, &g.v, 2.0f, &strips, sizes, &count, vertices, 1.0f);
    EXPECT_EQ(count, 0);
    g.at(1, 1, 1) = NAN;
    marchCube(0, 0, 0, 0, 0, 0, &g.v, 2.0f, &strips, sizes, &count, vertices, 0.25f);
    EXPECT_EQ(count, 0);
}

TEST_F(MarchingCubes, SphereIsWatertightWithTheRightMeasures) {
    const float step = 0.05f;  // 20 cells per unit radius
    Grid g(56, step, -1.375f);
    g.fill([](double x, double y, double z) { return 1.0 - (x * x + y * y + z * z); });
    const float iso = 0.0137f;  // off the grid values
    const double r = std::sqrt(1.0 - iso);
    char info[] = "volume=density";
    sur* s = insertSurface(molecule, info);
    PosMcube(s, &g.v, iso);
    EXPECT_FLOAT_EQ(s->isovalue, iso);
    EXPECT_EQ(s->geomVolume, &g.v);
    EXPECT_EQ(s->touchesBox, 0);
    const Welded w = weld(s, 0);
    EXPECT_EQ(int(w.points.size()), crossings(g.v, iso));
    EXPECT_EQ(checkClosed(w, "sphere"), 2);
    checkWinding(w, "sphere");
    // Unit normals pointing outwards (down the field).
    for (int32_t n = 0; n < s->vertexCounts[0]; ++n) {
        const float* p = s->vertices + 6 * n;
        EXPECT_NEAR(std::sqrt(p[3] * p[3] + p[4] * p[4] + p[5] * p[5]), 1, 1e-5);
        EXPECT_GT(p[0] * p[3] + p[1] * p[4] + p[2] * p[5], 0.99 * std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]));
    }
    double area = 0, volume = 0;
    calcSurfaceAreaVolume(s, &area, &volume);
    // The cell edge is step x 0.99999, so the mesh is that much smaller.
    const double scale = 0.99999;
    EXPECT_NEAR(area / (4 * M_PI * r * r * scale * scale), 1, 0.01);
    EXPECT_NEAR(volume / (4.0 / 3 * M_PI * r * r * r), 1, 0.01);
    s->geomVolume = nullptr;
}

TEST_F(MarchingCubes, TorusHasGenusOneAndTheNegativeMeshFacesDown) {
    Grid g(48, 0.1f, -2.35f);
    const double R = 1.4, a = 0.5;
    g.fill([&](double x, double y, double z) {
        const double q = std::sqrt(x * x + y * y) - R;
        return a * a - (q * q + z * z);
    });
    char info[] = "volume=density";
    sur* s = insertSurface(molecule, info);
    PosMcube(s, &g.v, 0.0031f);
    EXPECT_EQ(checkClosed(weld(s, 0), "torus"), 0);

    // x exp(-r^2): the negative lobe at the negated isovalue.
    Grid h(40, 0.15f, -2.925f);
    h.fill([](double x, double y, double z) { return x * std::exp(-(x * x + y * y + z * z)); });
    PosMcube(s, &h.v, 0.1f);
    NegMcube(s, &h.v, -0.1f);
    EXPECT_FLOAT_EQ(s->isovalue, 0.1f);  // the negative build keeps it
    const Welded pos = weld(s, 0), neg = weld(s, 1);
    EXPECT_EQ(checkClosed(pos, "positive lobe"), 2);
    EXPECT_EQ(checkClosed(neg, "negative lobe"), 2);
    // Both meshes face towards lower values: out of the positive lobe, into
    // the negative one.
    checkWinding(pos, "positive lobe");
    checkWinding(neg, "negative lobe");
    EXPECT_GT(signedVolume(pos), 0);
    EXPECT_LT(signedVolume(neg), 0);
    for (const auto& p : neg.points) EXPECT_LT(p[0], 0);
    NegMcube(s, nullptr, 0);
    EXPECT_EQ(s->negVertices, nullptr);
    EXPECT_EQ(s->stripCounts[1], 0);
    s->geomVolume = nullptr;
}

TEST_F(MarchingCubes, BuildEdgeCases) {
    char info[] = "volume=density";
    sur* s = insertSurface(molecule, info);
    Grid flat(4, 1.0f, 0.0f);
    flat.v.div[2] = 1;  // no cells along z
    PosMcube(s, &flat.v, 0.5f);
    EXPECT_EQ(s->stripCounts[0], 0);
    EXPECT_EQ(s->vertices, nullptr);
    PosMcube(s, nullptr, 0.5f);
    EXPECT_EQ(s->vertices, nullptr);
    // A surface cut by the box sets the touches-box flag, and a rebuild
    // that stays inside keeps it.
    Grid g(10, 0.5f, -2.25f);
    g.fill([](double x, double, double) { return -x; });
    PosMcube(s, &g.v, 0.1f);
    EXPECT_GT(s->stripCounts[0], 0);
    EXPECT_EQ(s->touchesBox, 1);
    Grid ball(10, 0.5f, -2.25f);
    ball.fill([](double x, double y, double z) { return 1 - (x * x + y * y + z * z); });
    PosMcube(s, &ball.v, 0.01f);
    EXPECT_EQ(s->touchesBox, 1);
    // NaN points leave their cells open; the other cells still emit.
    ball.at(5, 5, 7) = NAN;
    PosMcube(s, &ball.v, 0.01f);
    EXPECT_GT(s->stripCounts[0], 0);
    s->geomVolume = nullptr;
}

TEST_F(MarchingCubes, RandomFieldsCloseUp) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(0, 1);
    for (int round = 0; round < 4; ++round) {
        Grid g(14, 0.3f, 0.0f);
        for (int k = 1; k < 13; ++k)
            for (int j = 1; j < 13; ++j)
                for (int i = 1; i < 13; ++i) g.at(i, j, k) = value(random);
        char info[] = "volume=density";
        sur* s = insertSurface(molecule, info);
        PosMcube(s, &g.v, 0.5f);
        const Welded w = weld(s, 0);
        EXPECT_EQ(int(w.points.size()), crossings(g.v, 0.5f));
        checkClosed(w, "random");
        s->geomVolume = nullptr;
    }
}

// Analytic fields against scikit-image's marching cubes on the same grids
// (tools/surfaces/make_skimage_reference.py): the welded vertices are its
// vertices, one on each crossing grid edge, and the areas agree.
TEST_F(MarchingCubes, AnalyticFieldsAgreeWithScikitImage) {
    const std::map<std::string, std::function<double(double, double, double)>> fields = {
        {"sphere", [](double x, double y, double z) { return 1.0 - (x * x + y * y + z * z); }},
        {"torus",
         [](double x, double y, double z) {
             const double q = std::sqrt(x * x + y * y) - 1.4;
             return 0.25 - (q * q + z * z);
         }},
        {"density",
         [](double x, double y, double z) {
             const double centres[3][3] = {{0, 0, 0}, {0.45, 0, 0}, {-0.2, 0.35, 0.1}};
             double total = 0;
             for (const auto& c : centres)
                 total += std::exp(-((x - c[0]) * (x - c[0]) + (y - c[1]) * (y - c[1]) + (z - c[2]) * (z - c[2])) / 0.1);
             return total;
         }},
        {"p_positive", [](double x, double y, double z) { return x * std::exp(-(x * x + y * y + z * z)); }},
        {"p_negative", [](double x, double y, double z) { return x * std::exp(-(x * x + y * y + z * z)); }},
    };
    std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/skimage_reference.txt");
    ASSERT_TRUE(in);
    std::string text;
    int rows = 0;
    while (std::getline(in, text)) {
        if (text.empty() || text[0] == '#') continue;
        std::istringstream line(text);
        std::string name;
        int n = 0, vertices = 0;
        float step = 0, first = 0, level = 0;
        double area = 0;
        ASSERT_TRUE(line >> name >> n >> step >> first >> level >> vertices >> area) << text;
        ASSERT_EQ(fields.count(name), 1u) << name;
        SCOPED_TRACE(name);
        Grid g(n, step, first);
        g.fill(fields.at(name));
        char info[] = "volume=density";
        sur* s = insertSurface(molecule, info);
        const bool negative = level < 0;
        if (negative)
            NegMcube(s, &g.v, level);
        else
            PosMcube(s, &g.v, level);
        const Welded w = weld(s, negative ? 1 : 0);
        EXPECT_EQ(int(w.points.size()), vertices);
        EXPECT_EQ(int(w.points.size()), crossings(g.v, level));
        EXPECT_NEAR(meshArea(w) / area, 1, 0.005);
        s->geomVolume = nullptr;
        ++rows;
    }
    EXPECT_EQ(rows, 5);
}

}  // namespace

// A real grid: psi4's density of water (6-31G*, a cube file turned into our
// volume file by tools/surfaces/make_surface_files.py) read by the volume
// reader and contoured; scikit-image contours the cube's own values.
TEST_F(MarchingCubes, Psi4WaterDensityReadsAndContoursAsScikitImageDoes) {
    constexpr double kBohr = 0.529177210903;
    FILE* f = std::fopen((std::string(OV_TEST_DATA_DIR) + "/h2o_density.vol").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char info[] = "volume=density";
    _vl* v = insertVolume(molecule, info);
    ASSERT_EQ(loadVolumeData(v, f), 0);
    std::fclose(f);
    EXPECT_EQ(v->div[0], 16);
    EXPECT_EQ(v->div[1], 24);
    EXPECT_EQ(v->div[2], 19);
    EXPECT_NEAR(v->first[1], -4.6 * kBohr, 1e-6);
    EXPECT_NEAR(v->step, 0.4 * kBohr, 1e-6);
    // The largest value lies at a grid point next to the oxygen nucleus
    // (0, 0, 0.221665 bohr): the axes are in the right order.
    const size_t points = size_t(v->div[0]) * v->div[1] * v->div[2];
    const size_t top = size_t(std::max_element(v->values, v->values + points) - v->values);
    const double at[3] = {v->first[0] + v->step * double(top % v->div[0]),
                          v->first[1] + v->step * double(top / v->div[0] % v->div[1]),
                          v->first[2] + v->step * double(top / (size_t(v->div[0]) * v->div[1]))};
    EXPECT_LT(std::hypot(at[0], at[1], at[2] - 0.221665 * kBohr), v->step);

    std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/h2o_density_reference.txt");
    std::string comment;
    std::getline(in, comment);
    float level = 0;
    int vertices = 0;
    double area = 0;
    ASSERT_TRUE(in >> level >> vertices >> area);
    sur* s = insertSurface(molecule, info);
    PosMcube(s, v, level);
    const Welded w = weld(s, 0);
    EXPECT_EQ(int(w.points.size()), vertices);
    EXPECT_EQ(int(w.points.size()), crossings(*v, level));
    EXPECT_EQ(checkClosed(w, "water density"), 2);
    EXPECT_NEAR(meshArea(w) / area, 1, 0.005);
    s->geomVolume = nullptr;
}
