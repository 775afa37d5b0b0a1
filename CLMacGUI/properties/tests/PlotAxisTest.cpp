// Plot vectors and axes: ranges to limits, maps, tick label texts, colours,
// and vectors loaded from a list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/properties/PlotAxis.h"
#include "CLMacGUI/model/Properties.h"
#include "CLMacGUI/documents/tests/ListFixture.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/model/tests/support/PreferencesSandbox.h"

namespace {

// One axis made without colour hints, so that no standard colour is booked. A test fills it with
// data(), calls PlotAxisSetLimits to get limits and map, and reads the tick texts back with
// labels().
struct Axis : testing::Test {
    void SetUp() override { PlotAxisInit(&axis, nullptr); }
    void TearDown() override { PlotAxisDispose(nullptr, &axis); }
    void data(const std::vector<double>& values) {
        double* v = PlotVectorDataNew(&axis.data, static_cast<int>(values.size()));
        for (size_t i = 0; i < values.size(); ++i) v[i] = values[i];
    }
    // Asks PlotAxisTickCount for the number of ticks rather than reading axis.ticks, so the texts
    // also show how an unusable tick number is corrected.
    std::vector<std::string> labels() {
        std::vector<std::string> out;
        for (int i = 0; i < PlotAxisTickCount(&axis); ++i) {
            char text[64];
            PlotAxisNumericLabelText(&axis, i, text, sizeof text);
            out.push_back(text);
        }
        return out;
    }
    PlotAxis axis;
};

// Linear limits follow the data at a precision that suits the spread: 1.23 to 4.56 gives 1.2 to
// 4.6. Logarithmic limits go to the nearest power of ten by exponent, not outwards: 30 has the
// logarithm 1.48, which gives 10, so a value may lie beyond its limit. Equal values are widened by
// 1 on both sides, and data without a usable value get a fixed range.
TEST_F(Axis, RangesToLimits) {
    const double unset = kPropNoValue;
    struct Case { const char* name; std::vector<double> values; int scale; double lo, hi; } cases[] = {
        {"spread 6.7", {3.2, 5.7, 9.9}, 0, 3.2, 9.9},
        {"spread 360", {120, 300, 480}, 0, 120, 480},
        {"spread 3.33", {1.23, 4.56}, 0, 1.2, 4.6},
        {"one value", {5, 5, 5}, 0, 4, 6},
        {"zeros", {0, 0}, 0, -1, 1},
        {"none", {}, 0, 0, 1},
        {"unset and NaN only", {unset, std::nan("")}, 0, 0, 1},
        {"unset skipped", {unset, 2.0, 7.0}, 0, 2.0, 7.0},
        {"log", {0.002, 0.5, 30}, 1, 0.001, 10},
        {"log skips values at or below 0", {-5, 0, 0.02, 800}, 1, 0.01, 1000},
        {"log without a positive value", {-1, 0}, 1, 1, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one axis, so scale type and data are both set again before the limits
        // are computed.
        axis.scaleType = c.scale;
        data(c.values);
        PlotAxisSetLimits(&axis);
        EXPECT_NEAR(axis.dataMin, c.lo, 1e-12);
        EXPECT_NEAR(axis.dataMax, c.hi, 1e-12);
        // Equal or absent values have no spread, and a map that divided by it would not be finite.
        EXPECT_TRUE(std::isfinite(axis.mapScale) && std::isfinite(axis.mapOffset));
    }
}

// Limits given in from and to win over the data's 1000 to 2000. With length 7.5 the ends map to
// 3.725 on either side of 0, which is half the length less a margin of 0.025; the midpoint 2250
// maps to 0.
TEST_F(Axis, UserLimitsFillTheAxis) {
    axis.length = 7.5;
    axis.from = 500;
    axis.to = 4000;
    data({1000, 2000});
    PlotAxisSetLimits(&axis);
    EXPECT_NEAR(PlotAxisMapValue(&axis, 500), -3.725, 1e-12);
    EXPECT_NEAR(PlotAxisMapValue(&axis, 4000), 3.725, 1e-12);
    const double in[2] = {500, 2250};
    double out[2];
    PlotAxisTransform(&axis, 2, in, out);
    EXPECT_NEAR(out[1], 0.0, 1e-12);
    // Four ticks make three steps of 3500/3 = 1166.67, and the texts are rounded to whole numbers:
    // 1666.67 becomes 1667.
    EXPECT_EQ(labels(), (std::vector<std::string>{"500", "1667", "2833", "4000"}));
}

// The ticks are evenly spaced in the exponent: six decades in three steps put them at -6, -4, -2
// and 0. The ends map to half the length less 0.025, as on a linear axis.
TEST_F(Axis, LogarithmicMapAndLabels) {
    axis.scaleType = 1;
    axis.from = 1e-6;
    axis.to = 1;
    data({0.5});
    PlotAxisSetLimits(&axis);
    EXPECT_EQ(labels(), (std::vector<std::string>{"1e-06", "0.0001", "0.01", "1"}));
    EXPECT_NEAR(PlotAxisMapValue(&axis, 1e-6), -0.975, 1e-12);
    EXPECT_NEAR(PlotAxisMapValue(&axis, 1), 0.975, 1e-12);
    // Zero and negative values have no logarithm. They come out as NaN, so code that uses mapped
    // values must expect it.
    EXPECT_TRUE(std::isnan(PlotAxisMapValue(&axis, 0)));
    EXPECT_TRUE(std::isnan(PlotAxisMapValue(&axis, -3)));
}

// With from equal to to there is no span to divide by, so the scale falls back to 1 and the offset
// brings the value itself to 0.
TEST_F(Axis, OneValueMapsToTheMiddleAndTicksAtLeastTwo) {
    axis.from = axis.to = 3;
    PlotAxisSetLimits(&axis);
    EXPECT_EQ(axis.mapScale, 1);
    EXPECT_EQ(PlotAxisMapValue(&axis, 3), 0);
    axis.ticks = 0;  // from a hand-edited plot text
    // The limits are changed without another PlotAxisSetLimits: the label texts follow from and to
    // directly. A tick number of 0 counts as two, one for each end.
    axis.from = 0;
    axis.to = 10;
    EXPECT_EQ(labels(), (std::vector<std::string>{"0", "10"}));
}

// Bit i of the hints says that standard colour i is taken, and a new axis gets the lowest free
// one. Five axes give 0x1f; disposing of axis 2 clears bit 2 and leaves 0x1b, so the next axis
// gets colour 2 again.
TEST(AxisColors, HintsHandOutAndTakeBackStandardColours) {
    uint32_t hints = 0;
    PlotAxis axes[5];
    for (PlotAxis& a : axes) PlotAxisInit(&a, &hints);
    EXPECT_EQ(axes[4].colorIndex, 4);
    EXPECT_EQ(axes[4].color, 0xffff88ffu);
    EXPECT_EQ(hints, 0x1fu);
    axes[1].color = 0xff123456;  // the user's own colour
    // A colour outside the standard set turns the index to -1, which is why disposing of this axis
    // clears no bit.
    PlotAxisReserveStandardColor(&hints, &axes[1]);
    EXPECT_EQ(axes[1].colorIndex, -1);
    PlotAxisDispose(&hints, &axes[1]);
    EXPECT_EQ(hints, 0x1fu);  // frees nothing
    PlotAxisDispose(&hints, &axes[2]);
    EXPECT_EQ(hints, 0x1bu);
    PlotAxis again;
    PlotAxisInit(&again, &hints);
    EXPECT_EQ(again.colorIndex, 2);
    for (PlotAxis* a : {&axes[0], &axes[3], &axes[4], &again}) PlotAxisDispose(&hints, a);
    EXPECT_EQ(hints, 0x02u);  // axis 1's standard colour was never given back
}

// Vectors loaded from a list of three molecules.
struct Vectors : ListFixture {
    void SetUp() override {
        ListFixture::SetUp();
        for (int i = 0; i < 3; ++i) ASSERT_NE(NewListMolecule(list, pools, nullptr), nullptr);
        // Counted from 0, this is the second molecule, the same one that property() writes to.
        list->current = 1;
        PlotVectorInit(&vector);
    }
    // The vector goes first, then the base frees the list it was loaded from.
    void TearDown() override {
        PlotVectorDispose(&vector);
        ListFixture::TearDown();
    }
    void title(const char* text) { SetOVString(&vector.title, text); }
    // Declares a property of one column on the current molecule. The array comes from malloc and
    // is handed over to propDeclareValue; the test does not free it.
    void property(const char* name, std::vector<double> values) {
        double* array = static_cast<double*>(std::malloc(values.size() * sizeof(double)));
        std::copy(values.begin(), values.end(), array);
        propDeclareValue(&list->molecules[1]->properties, name, static_cast<int>(values.size()), 1, array);
    }
    std::vector<double> values() { return std::vector<double>(vector.values, vector.values + vector.count); }
    PlotVector vector;
};

TEST_F(Vectors, RowNumbersAndProperties) {
    title("molecule");
    PlotVectorLoadData(&vector, list);
    EXPECT_EQ(values(), (std::vector<double>{1, 2, 3}));
    // One past the last row reads as 1.0, whereas index -1 below reads as the no-value mark.
    EXPECT_EQ(GetPlotVectorDataValue(&vector, 3), 1.0);

    property("FREQ_VAL", {1648.3, 3832.2});
    // Titles match property names without regard to case.
    title("freq_val");
    PlotVectorLoadData(&vector, list);
    EXPECT_EQ(values(), (std::vector<double>{1648.3, 3832.2}));
    EXPECT_TRUE(propIsNoValue(GetPlotVectorDataValue(&vector, -1)));

    title("NO_SUCH");
    // An unknown title has to empty the vector; the two frequencies loaded before must not stay in
    // it.
    PlotVectorLoadData(&vector, list);
    EXPECT_EQ(vector.count, 0);
}

// The two loaders treat gaps differently. A filter keeps 0 and reads an unset row as 1. An error
// vector takes magnitudes and replaces both 0 and unset rows, since an error of 0 cannot be
// divided by in a weight: -0.5, 0, unset, 0.2 becomes 0.5, 0.2, 0.2, 0.2.
TEST_F(Vectors, FilterAndErrorVectors) {
    property("F", {0, kPropNoValue, 2});
    title("F");
    PlotVectorFilterLoadData(&vector, list);
    EXPECT_EQ(values(), (std::vector<double>{0, 1, 2}));

    property("E", {-0.5, 0, kPropNoValue, 0.2});
    title("E");
    PlotVectorErrorLoadData(&vector, list);
    EXPECT_EQ(values(), (std::vector<double>{0.5, 0.2, 0.2, 0.2}));
    EXPECT_EQ(vector.defaultValue, 0.2);

    // Without one nonzero error to borrow from, the rows all get 1 and so weigh the same.
    property("Z", {0, kPropNoValue});
    title("Z");
    PlotVectorErrorLoadData(&vector, list);
    EXPECT_EQ(values(), (std::vector<double>{1, 1}));

    // No error column: the vector is empty and a read gives 1.0 again, not the 0.2 set as default
    // by the earlier load.
    title("");
    PlotVectorErrorLoadData(&vector, list);
    EXPECT_EQ(vector.count, 0);
    EXPECT_EQ(GetPlotVectorDataValue(&vector, 0), 1.0);
}

}  // namespace

// The stored title is looked up without regard to case, and one that is not known, or is empty, is
// shown as it stands. The 6 that ends NMR_SHIFTS_6 is carbon's atomic number, shown as 13C.
TEST(PlotVectorShownTitle, SpectrumPropertiesInWordsWithUnits) {
    const struct {
        const char* stored;
        const char* shown;
    } cases[] = {{"FREQ_VAL", "Frequency (cm-1)"},  {"ir_intens", "IR intensity (km/mol)"},
                 {"UVVIS_WAVELENGTH", "Wavelength (nm)"}, {"NMR_SHIFTS_6", "13C shift (ppm)"},
                 {"Weight", "Weight"},                {"", ""}};
    for (const auto& c : cases) EXPECT_STREQ(PlotVectorShownTitle(c.stored), c.shown) << c.stored;
}
