// Building volume entities' meshes, phase swaps, colour indexes, rounded
// ranges and property labels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "CLMacGUI/model/tests/ModelFixture.h"
#include "CLMacGUI/surfaces/Surfaces.h"
#include "platform/carbon/events/OVEventHarness.h"

namespace {

// Checks how surface records become something to draw. The range and label tests pass plain values
// to helpers; the others take a molecule from the fixture and mostly reach its surface record
// through the first host of an entity made by AddIsoEntity. Sampled functions serve as volumes: a
// test fills a Field, hangs its volume on the record, calls MakeIsoSurface and inspects the mesh
// left there. The volume must be detached before the test ends, because the Field lives on the
// test's stack.
TEST(RangeTexts, RoundedToTheShownDigits) {
    const struct {
        float value;
        const char* text;
        float rounded;
    } cases[] = {
        {0.032f, "0.03200", 0.032f},   {-20, "-20.0000", -20},       {123.456789f, "123.457", 123.457f},
        {12345, "9999.99", 9999.99f},  {-12345, "-9999.99", -9999.99f},
        {-9.999999f, "-10.0000", -10}, {9.9999999f, "10.0000", 10},  {0, "0.00000", 0},
        {NAN, "0.00000", 0},  // a damaged range shows 0, never undefined arithmetic
    };
    for (const auto& c : cases) {
        float lo = c.value, hi = c.value;
        // Eight characters and the terminator: -9999.99 and -20.0000 fill the buffer exactly. With
        // five decimals -9.999999 would round to -10.00000, one character too many, so it drops a
        // decimal and becomes -10.0000.
        char loText[9], hiText[9];
        correctPotentials(&lo, &hi, loText, hiText);
        EXPECT_STREQ(loText, c.text) << c.value;
        EXPECT_STREQ(hiText, c.text) << c.value;
        EXPECT_FLOAT_EQ(lo, c.rounded) << c.value;
    }
    float lo = -1, hi = 2;
    correctPotentials(&lo, &hi, nullptr, nullptr);  // texts optional
    EXPECT_FLOAT_EQ(hi, 2);
}

TEST(RangeTexts, PropertyLabels) {
    const struct {
        const char* name;
        const char* label;
    } cases[] = {{"homo", "|HOMO|"}, {"LUMO+1", "|LUMO+1|"}, {"Potential", "potential"}, {"density", "density"}};
    for (const auto& c : cases) {
        char text[32];
        std::snprintf(text, sizeof text, "%s", c.name);
        MakePropertyAbsolute(text);
        EXPECT_STREQ(text, c.label) << c.name;
    }
}

using SurfaceDisplay = MoleculeFixture;

TEST_F(SurfaceDisplay, ColourIndexes) {
    char info[] = "surface=density property=potential";
    sur* s = insertSurface(molecule, info);
    const std::vector<float> values = {-1, 0, 1, 0.999f, NAN, 5, -5};
    s->properties = static_cast<float*>(std::malloc(values.size() * sizeof(float)));
    std::copy(values.begin(), values.end(), s->properties);
    s->vertexCounts[0] = static_cast<int32_t>(values.size());
    // Indexes run from 0 to 255, and 256 marks a value that is not a number. In the range -1 to 1
    // the value 0 lies halfway and gets 128, while 5 and -5 are held at 255 and 0. Equal ends
    // leave no width to divide by, so each number gets the middle, 128.
    const struct {
        float a, b;
        std::vector<int32_t> indexes;
    } cases[] = {
        {-1, 1, {0, 128, 255, 255, 256, 255, 0}},
        {1, -1, {255, 128, 0, 0, 256, 0, 255}},  // reversed ramp
        {0.5f, 0.5f, {128, 128, 128, 128, 256, 128, 128}},
    };
    for (const auto& c : cases) {
        s->propMin = c.a;
        s->propMax = c.b;
        assignSurfaceColors(s);
        ASSERT_NE(s->colors, nullptr);
        for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(s->colors[i], c.indexes[i]) << c.a << " " << c.b << " " << i;
    }
    // A two-phase surface keeps its indexes.
    s->stripCounts[1] = 1;
    // 77 is a marker: the range is still 0.5 to 0.5, so recolouring would turn it into 128.
    s->colors[0] = 77;
    assignSurfaceColors(s);
    EXPECT_EQ(s->colors[0], 77);
    s->stripCounts[1] = 0;

    const char* hosts[] = {"surface=density property=potential"};
    _IsoEntity* e = AddIsoEntity(molecule, "TYPE=density~PROP=potential~", hosts, 1);
    SetIEPropVals(e, -0.0123456f, 12.5f);
    char pval[80];
    EXPECT_STREQ(GetIEKeywordValue(e->keywords, pval, sizeof pval, "PVAL="), "-0.01235@12.5000");
}

struct Field {
    _vl v{};
    std::vector<float> values;
};

// n^3 points around the origin.
void fill(Field& f, double (*fn)(double, double, double), int n = 24, float step = 0.25f) {
    // Centres the grid: 24 points at a step of 0.25 run from -2.875 to 2.875.
    const float first = -step * float(n - 1) / 2;
    for (int a = 0; a < 3; ++a) {
        f.v.div[a] = n;
        f.v.first[a] = first;
        f.v.last[a] = first + (n - 1) * step;
    }
    f.v.step = step;
    // x runs fastest, so point (i, j, k) lands at i + n * (j + n * k). Values are appended, so a
    // Field is filled once.
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) f.values.push_back(float(fn(first + i * step, first + j * step, first + k * step)));
    f.v.values = f.values.data();
    f.v.useCount = 0;  // the test owns the values: nothing releases them
}

TEST_F(SurfaceDisplay, VolumeEntitiesBuildTheirMeshes) {
    Field orbital, potential;
    // x * exp(-r^2) peaks near 0.43 at x = 0.71 and mirrors with the opposite sign, so the
    // isovalue 0.1 cuts one lobe on each side of x = 0.
    fill(orbital, [](double x, double y, double z) { return x * std::exp(-(x * x + y * y + z * z)); });
    fill(potential, [](double x, double, double) { return x; });

    const char* mo[] = {"surface=HOMO resolution=med"};
    _IsoEntity* e = AddIsoEntity(molecule, "TYPE=HOMO~ISOVAL=adjustable~SWAP=0~", mo, 1);
    sur* s = static_cast<sur*>(e->hosts[0]->data);
    s->geomVolume = &orbital.v;
    MakeIsoSurface(molecule, e, 0.1f);
    ASSERT_GT(s->vertexCounts[0], 0);
    ASSERT_GT(s->vertexCounts[1], 0);
    EXPECT_GT(s->vertices[0], 0);     // the positive lobe lies at x > 0
    EXPECT_LT(s->negVertices[0], 0);
    EXPECT_GT(s->radius, 0);
    SetIEKeywordValue(e, "SWAP=", "1");
    MakeIsoSurface(molecule, e, 0.1f);
    EXPECT_LT(s->vertices[0], 0);  // swapped
    // The Field is gone before the fixture tears the molecule down, so the record must not keep
    // pointing at it.
    s->geomVolume = nullptr;

    const char* dens[] = {"surface=density property=potential resolution=med"};
    _IsoEntity* d = AddIsoEntity(molecule, "TYPE=density~PROP=potential~ISOVAL=adjustable~PDISP=1~", dens, 1);
    sur* t = static_cast<sur*>(d->hosts[0]->data);
    t->geomVolume = &orbital.v;
    t->propVolume = &potential.v;
    d->pdisp = 1;  // as once its volumes are loaded
    MakeIsoSurface(molecule, d, 0.1f);
    EXPECT_EQ(t->stripCounts[1], 0);
    ASSERT_NE(t->properties, nullptr);
    EXPECT_NEAR(t->properties[0], t->vertices[0], 1e-5);  // the potential is x
    // The density entity meshes just the lobe at x > 0, where the property equals x, so even the
    // lowest value is positive.
    EXPECT_GT(t->propMin, 0);
    t->geomVolume = t->propVolume = nullptr;
}

// FNV-1a over a mesh part's strip sizes and vertices, bit for bit.
uint64_t meshFingerprint(const sur* s, int part) {
    // One hash runs through both arrays, strip sizes first. A vertex is six floats, its point and
    // its normal; properties and colours do not enter.
    uint64_t hash = 14695981039346656037ull;
    auto add = [&](const void* data, size_t bytes) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < bytes; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
    };
    add(s->stripSizes[part], sizeof(int32_t) * size_t(s->stripCounts[part]));
    add(part == 0 ? s->vertices : s->negVertices, sizeof(float) * 6 * size_t(s->vertexCounts[part]));
    return hash;
}

// A mesh made on the spot from a big volume (a fine grid of a large
// molecule) takes long: the display is served while it is built, the record
// keeps the mesh the view may draw meanwhile until the new one is whole, and
// the new mesh is the one made before, bit for bit.
TEST_F(SurfaceDisplay, ABigVolumesMeshIsBuiltWhileTheDisplayIsServed) {
    Field density;
    fill(density, [](double x, double y, double z) {
        return std::exp(-(x * x + y * y + z * z)) + 0.6 * std::exp(-2 * ((x - 1.1) * (x - 1.1) + y * y + z * z));
    }, 104, 0.055f);
    const char* hosts[] = {"surface=density resolution=high"};
    _IsoEntity* e = AddIsoEntity(molecule, "TYPE=density~ISOVAL=adjustable~", hosts, 1);
    sur* s = static_cast<sur*>(e->hosts[0]->data);
    s->geomVolume = &density.v;
    MakeIsoSurface(molecule, e, 0.3f);
    struct Seen {
        const sur* s;
        const float* vertices;
        int32_t vertexCount;
        int serves = 0, servesWithTheMeshWhole = 0, endings = 0;
    } seen{s, s->vertices, s->vertexCounts[0]};
    ASSERT_GT(seen.vertexCount, 0);
    OVSetBlockedWaitTiming(0, 0);  // every look serves
    // The lambda captures nothing, so it can be passed as a function pointer; it reaches its
    // counters through data.
    OVSetBlockedWaitHook(
        [](bool ending, void* data) {
            auto* d = static_cast<Seen*>(data);
            if (ending) {
                ++d->endings;
                return;
            }
            ++d->serves;
            if (d->s->vertices == d->vertices && d->s->vertexCounts[0] == d->vertexCount) ++d->servesWithTheMeshWhole;
        },
        &seen);
    MakeIsoSurface(molecule, e, 0.1f);
    // The hook holds the address of a local, so it is removed before the checks, and the timing is
    // put back with it.
    OVSetBlockedWaitHook(nullptr, nullptr);
    OVSetBlockedWaitTiming(-1, -1);
    // Without at least one serve, the next comparison would hold as 0 == 0.
    EXPECT_GE(seen.serves, 1);
    EXPECT_EQ(seen.servesWithTheMeshWhole, seen.serves);
    EXPECT_EQ(seen.endings, 1);
    EXPECT_FLOAT_EQ(s->isovalue, 0.1f);
    // Taken from the build on the main thread.
    EXPECT_EQ(s->vertexCounts[0], 63872);
    EXPECT_EQ(meshFingerprint(s, 0), 2614568698114036917u);
    s->geomVolume = nullptr;
}

}  // namespace
