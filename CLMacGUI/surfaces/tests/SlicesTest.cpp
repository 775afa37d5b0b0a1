// Property slices: the sheet and its frame, colours, sampling against
// scipy's linear interpolation, motions, sharing over a list and values
// read off at a picked point.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CLMacGUI/model/EntityPools.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/tests/ModelFixture.h"
#include "CLMacGUI/surfaces/Surfaces.h"
#include "CLMacGUI/surfaces/tests/TwoMoleculeList.h"

namespace {

struct Slices : MoleculeFixture {
    SliceRec* slice() {
        SliceRec* s = makeSlice(molecule, "slice=potential resolution=med");
        // ASSERT_NE cannot be used in a function that returns a value, so a null slice is reported
        // here and still returned.
        EXPECT_NE(s, nullptr);
        return s;
    }
    // Sheet point (x, y, 0) in molecule coordinates.
    static void mapped(const SliceRec* s, float x, float y, float out[3]) {
        const float* m = s->transform->rotation;
        // The matrix is stored by columns: 0..2 is the sheet's x axis, 4..6 its y axis and 12..14
        // its centre. The third column drops out because z is 0.
        for (int i = 0; i < 3; ++i) out[i] = m[i] * x + m[4 + i] * y + m[12 + i];
    }
};

TEST_F(Slices, NewSliceIsAFramedSheetSpanningFourUnits) {
    SliceRec* s = slice();
    EXPECT_EQ(s->columns, 60);
    EXPECT_EQ(s->rows, 60);
    EXPECT_EQ(s->layers, 1);
    EXPECT_EQ(s->dmode, kSliceDisplayMode);
    EXPECT_EQ(s->levels, 9);
    EXPECT_EQ(s->frameShown, 1);
    EXPECT_EQ(s->transform, s->ownTransform);
    EXPECT_FLOAT_EQ(s->transform->radius, 4.0f);
    float a[3], b[3];
    mapped(s, -1, -1, a);
    mapped(s, 1, 1, b);
    // Opposite corners agree in x and differ by 4 in y and z, so a new sheet stands in the
    // molecule's yz plane. Its axes have length 2, since sheet coordinates run from -1 to 1.
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(std::fabs(b[i] - a[i]), i == 0 ? 0.0f : 4.0f) << i;

    loadPlaneSlice(s);
    ASSERT_NE(s->points, nullptr);
    const float* first = s->points;
    const float* last = s->points + 3 * (60 * 60 - 1);
    EXPECT_FLOAT_EQ(first[0], -1);
    EXPECT_FLOAT_EQ(first[1], -1);
    EXPECT_NEAR(last[0], 1, 1e-5);
    EXPECT_NEAR(last[1], 1, 1e-5);
    // The first corner, the second point of the second row, and the last corner.
    for (int k : {0, 61, 3599}) {
        EXPECT_FLOAT_EQ(s->lowerPoints[3 * k + 2], -0.005f);
        EXPECT_FLOAT_EQ(s->upperPoints[3 * k + 2], 0.005f);
        EXPECT_FLOAT_EQ(s->normals[3 * k + 2], 1);
        // Index 256 lies one past the 0..255 colour range and marks a point without a value; no
        // volume has been sampled yet.
        EXPECT_EQ(s->colors[k], 256);
    }
    const std::vector<int32_t> strips(s->frameStrips, s->frameStrips + 11);
    // Two groups of 10 + 4 * 4 = 26 vertices make the 52 checked below, and a 0 ends the list.
    EXPECT_EQ(strips, (std::vector<int32_t>{10, 4, 4, 4, 4, 10, 4, 4, 4, 4, 0}));
    ASSERT_EQ(s->frameVertexCount, 52);
    for (int k = 0; k < 52; ++k) {
        const float* p = s->framePoints + 3 * k;
        const float* n = s->frameNormals + 3 * k;
        EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1, 1e-6) << k;
        EXPECT_NEAR(std::fabs(p[2]), 0.02, 1e-6) << k;
        // The larger of |x| and |y| tells which square outline a frame vertex is on: the sheet's
        // own edge at 1 or the outer rim at 1.04.
        const float edge = std::max(std::fabs(p[0]), std::fabs(p[1]));
        EXPECT_TRUE(std::fabs(edge - 1) < 1e-6 || std::fabs(edge - 1.04f) < 1e-6) << k;
    }
}

TEST_F(Slices, LayersStackAboutTheMiddle) {
    SliceRec* s = slice();
    // Set before loadPlaneSlice, which lays out the points and the frame for the layer count it
    // finds.
    s->layers = 2;
    loadPlaneSlice(s);
    ASSERT_NE(s->points, nullptr);
    EXPECT_FLOAT_EQ(s->points[2], -0.5f);
    // Layers are stored one after the other, 3600 points apiece, so the second starts at point
    // 3600. The two lie one unit apart, centred on z = 0.
    EXPECT_FLOAT_EQ(s->points[3 * 3600 + 2], 0.5f);
    // Ten strips per layer put the terminator at index 20.
    EXPECT_EQ(s->frameStrips[20], 0);
    EXPECT_EQ(s->frameVertexCount, 104);
}

TEST_F(Slices, ColoursFollowTheRangeEitherWay) {
    SliceRec* s = slice();
    loadPlaneSlice(s);
    struct Case {
        float minimum, maximum, value;
        int index;
    } cases[] = {
        {0, 1, 0, 0},        {0, 1, 1, 255},   {0, 1, 0.5f, 127}, {0, 1, -3, 0},
        {0, 1, 7, 255},      {0, 1, NAN, 256}, {1, 0, 1, 0},      {1, 0, 0, 255},
        {2, 2, 5, 128},      {2, 2, NAN, 128},
    };
    // At the middle of 0..1 the position 0.5 * 255 = 127.5 is cut to 127, and values beyond the
    // range take the end colours. A range given high to low runs the colours backwards. Equal
    // bounds give 128 whatever the value, NaN included, so that case takes precedence over the
    // missing-value colour.
    for (const Case& c : cases) {
        s->minimum = c.minimum;
        s->maximum = c.maximum;
        s->values[0] = c.value;
        assignColorsSlice(s);
        EXPECT_EQ(s->colors[0], c.index) << c.minimum << ".." << c.maximum << " at " << c.value;
    }
}

// A random volume sampled through a turned, scaled and moved sheet, against
// scipy.ndimage.map_coordinates(order=1) (tools/surfaces/make_slice_reference.py).
TEST_F(Slices, SamplesAgreeWithScipyAndAreEmptyOutsideTheBox) {
    std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/slice_reference.txt");
    ASSERT_TRUE(in);
    std::vector<float> values, matrix;
    std::vector<std::string> samples;
    _vl volume{};
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream line(text);
        std::string key;
        line >> key;
        if (key == "div") line >> volume.div[0] >> volume.div[1] >> volume.div[2];
        if (key == "first") line >> volume.first[0] >> volume.first[1] >> volume.first[2];
        if (key == "step") line >> volume.step;
        // The key is tested before the extraction, so a row's numbers are consumed by the loop
        // that matches its key.
        for (float v; key == "values" && line >> v;) values.push_back(v);
        for (float v; key == "matrix" && line >> v;) matrix.push_back(v);
        // Kept as text because stream extraction into a float does not accept "nan", which marks
        // points outside the box.
        for (std::string v; key == "samples" && line >> v;) samples.push_back(v);
    }
    ASSERT_EQ(values.size(), size_t(volume.div[0]) * volume.div[1] * volume.div[2]);
    ASSERT_EQ(matrix.size(), 16u);
    ASSERT_EQ(samples.size(), 3600u);
    // div counts grid points, so an axis spans div - 1 steps.
    for (int a = 0; a < 3; ++a) volume.last[a] = volume.first[a] + (volume.div[a] - 1) * volume.step;
    volume.values = values.data();
    // A non-zero count marks the values as loaded; the last part of the test sets it to 0 to get
    // the opposite case.
    volume.useCount = 1;
    SliceRec* s = slice();
    std::memcpy(s->transform->rotation, matrix.data(), sizeof s->transform->rotation);
    loadPlaneSlice(s);
    s->volume = &volume;
    s->minimum = -2;
    s->maximum = 3;
    loadValuesSlice(s);
    int inside = 0;
    for (int k = 0; k < 3600; ++k) {
        if (samples[size_t(k)] == "nan") {
            EXPECT_TRUE(std::isnan(s->values[k])) << k;
            EXPECT_EQ(s->colors[k], 256) << k;
            continue;
        }
        ++inside;
        EXPECT_NEAR(s->values[k], std::stod(samples[size_t(k)]), 2e-5) << k;
    }
    // Makes sure that enough points were really compared, rather than nearly all being outside.
    EXPECT_GT(inside, 1000);
    s->volume = nullptr;  // the volume is the test's
    // Values not loaded: the samples stay as they were.
    const float before = s->values[1234];
    volume.useCount = 0;
    s->volume = &volume;
    // A marker that any resampling of this point would replace.
    s->values[1234] = 42;
    loadValuesSlice(s);
    EXPECT_EQ(s->values[1234], 42) << before;
    s->volume = nullptr;
}

TEST_F(Slices, MotionsActAboutTheSheetsCentreInViewUnits) {
    // The molecule's view: scale 2, no turn, centre at the origin.
    GLXViewRec record{};
    initGLXView(&record);
    // Indices 0, 5, 10 and 15 are the diagonal, so this writes the identity.
    for (int k = 0; k < 16; ++k) record.rotation[k] = k % 5 == 0 ? 1 : 0;
    record.scale = 2;
    _MoleculeView view{};
    // Both records live on the stack, which is why the molecule's view pointer is cleared at the
    // end of the test.
    view.record = &record;
    molecule->view = &view;
    SliceRec* s = slice();
    float* m = s->transform->rotation;
    float before[16];
    std::memcpy(before, m, sizeof before);
    sliceTrans('x', 1, m, molecule);
    EXPECT_NEAR(m[12] - before[12], 0.5, 1e-6) << "one view unit is half a molecule unit at scale 2";
    for (int k = 0; k < 12; ++k) EXPECT_NEAR(m[k], before[k], 1e-6) << k;
    // For 'z' the amount is a scale factor: the axes grow from length 2 to 4. The motions below
    // build on this state, not on the initial one.
    sliceTrans('z', 2, m, molecule);
    for (int k = 0; k < 12; ++k) EXPECT_NEAR(m[k], 2 * before[k], 1e-5) << k;
    EXPECT_NEAR(m[12], 0.5, 1e-6) << "scaling keeps the centre";
    // A quarter turn about the view's z axis: the sheet's y axis (along the
    // molecule's y) turns to -x, its x axis (along z) stays, and the sheet
    // turns about its own centre.
    const float quarter[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Stored by columns, this matrix takes x to y and y to -x, so the sheet's y axis (0, 4, 0)
    // becomes (-4, 0, 0). The centre stays at (0.5, 0, 0); a turn about the view's origin would
    // have moved it to (0, 0.5, 0).
    sliceRotate(quarter, m, molecule);
    EXPECT_NEAR(m[4], -4, 1e-5);
    EXPECT_NEAR(m[5], 0, 1e-5);
    EXPECT_NEAR(m[2], 4, 1e-5);
    EXPECT_NEAR(m[12], 0.5, 1e-5);
    EXPECT_NEAR(m[13], 0, 1e-5);
    m[12] = 3, m[13] = 4, m[14] = 0;
    // The radius is the distance of the sheet's centre from the origin, here a 3-4-5 triangle, and
    // it is stored in the transform as well as returned.
    EXPECT_FLOAT_EQ(radiusSlice(s), 5);
    EXPECT_FLOAT_EQ(s->transform->radius, 5);
    molecule->view = nullptr;
}

TEST_F(Slices, PickedValuesInterpolateOnTheTriangle) {
    SliceRec* s = slice();
    loadPlaneSlice(s);
    // A linear field in sheet coordinates, which interpolation on a triangle reproduces exactly
    // wherever the point lies.
    for (int k = 0; k < 3600; ++k) s->values[k] = 3 * s->points[3 * k] + 2 * s->points[3 * k + 1] + 1;
    // Row 10, column 20: cell 620, whose two triangles have the names 1240 and 1241.
    const int cell = 10 * 60 + 20;
    const float* corner = s->points + 3 * cell;
    // The cell width: 60 points from -1 to 1 leave 59 gaps of 2 / 59.
    const float h = 0.033898305f;
    struct Case {
        // Twice the cell index, plus 1 for the triangle on the side where dx exceeds dy.
        int name;
        float dx, dy;  // inside the triangle the name selects
    } cases[] = {{2 * cell + 1, 0.7f, 0.2f}, {2 * cell, 0.2f, 0.7f}};
    for (const Case& c : cases) {
        const float x = corner[0] + c.dx * h, y = corner[1] + c.dy * h;
        const float r0[3] = {x, y, 5}, r1[3] = {x, y, -5};
        float value = 0, picked[2][3];
        ASSERT_EQ(sliceValueOnRay(s, c.name, r0, r1, &value, picked), 1);
        EXPECT_NEAR(value, 3 * x + 2 * y + 1, 1e-5) << c.name;
        EXPECT_NEAR(picked[0][2], 0, 1e-6);
        EXPECT_NEAR(picked[1][2], 1, 1e-6) << "one unit towards the eye's side";
    }
    float value, picked[2][3];
    const float r0[3] = {0, 0, 5}, r1[3] = {0, 0, -5};
    EXPECT_EQ(sliceValueOnRay(s, -1, r0, r1, &value, picked), 0);
    // Point 59 * 60 = 3540 begins the last row, which has no further row to form a cell with.
    EXPECT_EQ(sliceValueOnRay(s, 2 * (59 * 60), r0, r1, &value, picked), 0) << "no cell past the last row";
    // A degenerate triangle reads the mean of its corners.
    const float a[3] = {0, 0, 0}, b[3] = {1, 1, 1}, cc[3] = {2, 2, 2}, p[3] = {1, 1, 1};
    // The corners are collinear, so no weights can be solved for. The result is (1 + 2 + 6) / 3 =
    // 3, although p coincides with the corner of value 2.
    EXPECT_FLOAT_EQ(linearValue(p, a, b, cc, 1, 2, 6), 3);
    // Interpolation never leaves the corners' range.
    const float far[3] = {5, 0, 0}, x0[3] = {0, 0, 0}, x1[3] = {1, 0, 0}, y1[3] = {0, 1, 0};
    // Extending the plane to x = 5 would give 5; the result is held to the largest corner value,
    // 1.
    EXPECT_FLOAT_EQ(linearValue(far, x0, x1, y1, 0, 1, 0), 1);
}

TEST_F(Slices, ApplyToAllSharesTheCurrentMoleculesTransform) {
    TwoMoleculeList two;
    two.open(pools, molecule);
    _MoleculeList* list = two.list;
    _Molecule* other = two.other;
    // SetSliceOnEnvironment shares the transform while this flag is set, so it has to be on before
    // the call.
    list->globalFlags |= kListGlobalSurf;
    const char* infos[] = {"slice=potential resolution=med"};
    const char* keywords = "TYPE=slice~PROP=potential~DMODE=1073741826~PVAL=-0.5@0.25~";
    _IsoEntity* theirs = AddIsoEntity(other, keywords, infos, 1);
    _IsoEntity* ours = AddIsoEntity(molecule, keywords, infos, 1);
    ASSERT_TRUE(theirs && ours);
    auto* theirSlice = static_cast<SliceRec*>(theirs->hosts[0]->data);
    auto* ourSlice = static_cast<SliceRec*>(ours->hosts[0]->data);
    SetSliceOnEnvironment(molecule, ours, ourSlice);
    EXPECT_EQ(ourSlice->transform, theirSlice->transform);
    // One reference for the slice that owns the transform and one for ours.
    EXPECT_EQ(theirSlice->transform->references, 2);
    EXPECT_FLOAT_EQ(ourSlice->minimum, -0.5f);
    EXPECT_FLOAT_EQ(ourSlice->maximum, 0.25f);
    EXPECT_EQ(ours->disp, 1);
    EXPECT_EQ(ours->pdisp, 1);
    // Shown again: still one reference, not two.
    SetSliceOnEnvironment(molecule, ours, ourSlice);
    EXPECT_EQ(theirSlice->transform->references, 2);
    // Without apply-to-all the slice keeps what it has.
    list->globalFlags &= ~kListGlobalSurf;
    // Clearing the flag does not undo sharing that is already in place; ShareListSlices with false
    // does that.
    SetSliceOnEnvironment(molecule, ours, ourSlice);
    EXPECT_EQ(ourSlice->transform, theirSlice->transform);
    // Our slice goes first: it gives back the shared reference and its own
    // record (the sanitize build checks that nothing leaks).
    freeMoleculeSurfaceData(molecule);
    // Read through the other molecule's slice, which still exists until two.close().
    EXPECT_EQ(theirSlice->transform->references, 1);
    two.close();
}

TEST_F(Slices, TurningApplyToAllOnAndOffSharesAndUnsharesTheList) {
    TwoMoleculeList two;
    two.open(pools, molecule);
    _MoleculeList* list = two.list;
    _Molecule* current = two.other;  // index 0, the list's current molecule
    const char* infos[] = {"slice=potential resolution=med"};
    const char* keywords = "TYPE=slice~PROP=potential~DMODE=1073741826~PVAL=-0.5@0.25~";
    _IsoEntity* theirs = AddIsoEntity(current, keywords, infos, 1);
    _IsoEntity* ours = AddIsoEntity(molecule, keywords, infos, 1);
    ASSERT_TRUE(theirs && ours);
    auto* theirSlice = static_cast<SliceRec*>(theirs->hosts[0]->data);
    auto* ourSlice = static_cast<SliceRec*>(ours->hosts[0]->data);
    // The slices must start out separate, or the sharing checks below would prove nothing.
    ASSERT_NE(ourSlice->transform, theirSlice->transform);
    // Recognisable values, set on the shared transform alone, to show later that unsharing copies
    // its state.
    theirSlice->transform->scale = 3.5f;
    theirSlice->transform->translation[0] = 1.25f;

    ShareListSlices(list, current, true);
    EXPECT_EQ(ourSlice->transform, theirSlice->transform) << "moves with the current molecule's slice";
    EXPECT_EQ(theirSlice->transform->references, 2);
    // A second call must not count the same slice again, or one unshare would leave a reference
    // behind.
    ShareListSlices(list, current, true);
    EXPECT_EQ(theirSlice->transform->references, 2) << "shared once";

    ShareListSlices(list, current, false);
    EXPECT_EQ(ourSlice->transform, ourSlice->ownTransform) << "its own transform again";
    EXPECT_EQ(theirSlice->transform->references, 1);
    // The state is copied into the slice's own transform on unsharing, so the sheet does not jump
    // back to its earlier place.
    EXPECT_FLOAT_EQ(ourSlice->transform->scale, 3.5f) << "where the shared one left it";
    EXPECT_FLOAT_EQ(ourSlice->transform->translation[0], 1.25f);
    two.close();
}

}  // namespace
