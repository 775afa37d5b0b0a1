// Curve lines: fits, spline and line shapes against numpy and scipy values
// (tools/properties/make_fit_fixtures.py), equation texts, stick merging.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/properties/PlotCurve.h"

namespace {

// Each line holds a name and then its numbers; a name that occurs on several lines collects them
// all. A file that cannot be opened gives an empty map, which SetUp turns into a failure.
std::map<std::string, std::vector<double>> readFixture() {
    std::map<std::string, std::vector<double>> records;
    std::ifstream in(OV_TEST_DATA_DIR "/fits.txt");
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream line(text);
        std::string name;
        line >> name;
        for (double v; line >> v;) records[name].push_back(v);
    }
    return records;
}

// The tolerance is relative for wanted values above 1 and absolute below: at 1e-10, a value of 250
// may differ by 2.5e-8 and a value of 0.003 by 1e-10. The size check returns before the loop could
// read past the shorter vector, but the calling test goes on.
void expectClose(const std::vector<double>& got, const std::vector<double>& want, double relative, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], relative * std::fmax(1.0, std::fabs(want[i]))) << what << " " << i;
}

// A curve and an X axis whose maps are the identity.
struct Curve : testing::Test {
    void SetUp() override {
        PlotAxisInit(&xAxis, nullptr);
        xAxis.mapScale = 1;
        xAxis.mapOffset = 0;
        // The curve takes this axis over: TearDown disposes of the curve and the X axis and does
        // not touch the Y axis itself.
        PlotAxis* y = PlotAxisNew(nullptr);
        y->mapScale = 1;
        y->mapOffset = 0;
        SetOVString(&y->data.title, "Energy");
        curve = PlotCurveNew(y, nullptr);
        fixture = readFixture();
        // Checked here because fixture[name] quietly creates an empty record for a name that is
        // not there.
        ASSERT_FALSE(fixture.empty());
    }
    // PlotCurveDispose releases what the record holds, so it has to run before the record itself
    // is freed. The X axis is a member and is just disposed of.
    void TearDown() override {
        PlotCurveDispose(nullptr, curve);
        std::free(curve);
        PlotAxisDispose(nullptr, &xAxis);
    }
    // Curve and strips are kept between calls, so a test that expects no strips after an earlier
    // drawing also checks that the old line and equation were cleared.
    void draw(int fit, const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& e) {
        curve->fit = fit;
        PlotCurveLine(curve, static_cast<int>(x.size()), x.data(), y.data(), e.data(), &xAxis, &strips);
    }
    std::string text() { return curve->fitText ? GetOVStringBuffer(curve->fitText) : ""; }
    PlotAxis xAxis;
    PlotCurve* curve = nullptr;
    std::vector<PlotStrip> strips;
    std::map<std::string, std::vector<double>> fixture;
};

TEST_F(Curve, WeightedPolynomialsMatchPolyfit) {
    // These references stay good while fixture[c.name] is used below, since inserting into a
    // std::map moves no elements.
    const auto& x = fixture["x"];
    const auto& y = fixture["y"];
    const auto& s = fixture["sigma"];
    struct Case { int fit; const char* name; } cases[] = {
        {kFitLinear, "linear"}, {kFitQuadratic, "quadratic"}, {kFitCubic, "cubic"}};
    for (const Case& c : cases) {
        draw(c.fit, x, y, s);
        ASSERT_EQ(strips.size(), 1u) << c.name;
        expectClose(strips[0].y, fixture[c.name], 1e-10, c.name);
        // Searching backwards from position 0 can match at the very start alone, so this tests for
        // a prefix.
        EXPECT_EQ(text().rfind("Energy = ", 0), 0u) << text();
    }
}

TEST_F(Curve, FourierTakesTheAngleInDegreesOfTheData) {
    // A plot X map that is not the identity: the angle still comes from the data.
    xAxis.mapScale = 0.01;
    // With this map an angle of 0 is drawn at 0.01 * 0 - 1.5 = -1.5. If the fit took the mapped X
    // as its angle, the Y values would no longer agree with the fixture.
    xAxis.mapOffset = -1.5;
    draw(kFitFourier, fixture["fourier_x"], fixture["fourier_y"], fixture["fourier_sigma"]);
    ASSERT_EQ(strips.size(), 1u);
    expectClose(strips[0].y, fixture["fourier"], 1e-9, "fourier");
    EXPECT_NEAR(strips[0].x.front(), -1.5, 1e-12);
    const std::string t = text();
    // Two line breaks split the long equation into three lines, and the second search below checks
    // that one of them follows the 3x cosine term.
    EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 2) << t;
    EXPECT_NE(t.find("(1-cos(3x))\n"), std::string::npos) << t;
}

TEST_F(Curve, NaturalSplineMatchesScipy) {
    draw(kFitSpline, fixture["x"], fixture["y"], fixture["sigma"]);
    ASSERT_EQ(strips.size(), 1u);
    expectClose(strips[0].x, fixture["spline_x"], 1e-12, "spline x");
    expectClose(strips[0].y, fixture["spline_y"], 1e-12, "spline y");
    // Two points leave nothing to bend: the 21 points of the one interval lie on the line y = 2x.
    // A single point, tried next, gives no strip.
    draw(kFitSpline, {1, 3}, {2, 6}, {1, 1});
    ASSERT_EQ(strips[0].x.size(), 21u);
    for (size_t i = 0; i < 21; ++i) EXPECT_NEAR(strips[0].y[i], 2 * strips[0].x[i], 1e-12);
    draw(kFitSpline, {1}, {2}, {1});
    EXPECT_TRUE(strips.empty());
    // On a logarithmic axis the spline runs through the mapped points: a
    // decade series gives a straight, forward line, never a loop.
    xAxis.scaleType = 1;
    // The map scale is 1 here, so drawn X is the decimal logarithm, running from -6 to 0 while Y
    // runs from 1 to 4. At 1e-4 the formula below gives 1 + (-4 + 6) / 2 = 2, the second data
    // value.
    draw(kFitSpline, {1e-6, 1e-4, 1e-2, 1}, {1, 2, 3, 4}, {1, 1, 1, 1});
    ASSERT_EQ(strips.size(), 1u);
    for (size_t i = 1; i < strips[0].x.size(); ++i) {
        EXPECT_GT(strips[0].x[i], strips[0].x[i - 1]) << i;
        EXPECT_NEAR(strips[0].y[i], 1 + (strips[0].x[i] + 6) / 2, 1e-9) << i;
    }
}

// A width above 0 gives a continuous curve, the sum of all lines, in place of the sticks of the
// next test. It is sampled at 4000 points between the X limits, and the last must hit the upper
// limit exactly, without accumulated rounding.
TEST_F(Curve, LineShapesMatchNumpySums) {
    xAxis.from = 400;
    xAxis.to = 4000;
    curve->yAxis->from = 0;
    curve->fullWidthHalfHeight = 20;
    std::vector<double> ones(fixture["shape_x"].size(), 1.0);
    for (auto [fit, name] : {std::pair{kFitLorentzian, "lorentzian"}, {kFitGaussian, "gaussian"}}) {
        draw(fit, fixture["shape_x"], fixture["shape_y"], ones);
        ASSERT_EQ(strips.size(), 1u);
        ASSERT_EQ(strips[0].y.size(), 4000u);
        EXPECT_EQ(strips[0].x.back(), 4000);
        std::vector<double> every40;
        // The fixture keeps one point in forty, 100 of the 4000.
        for (size_t i = 0; i < 4000; i += 40) every40.push_back(strips[0].y[i]);
        expectClose(every40, fixture[name], 1e-9, name);
    }
}

// Width 0 draws one strip per stick. A line close to an existing stick adds its height to it and
// leaves the stick's X alone: 10 and 10.01 with heights 1 and 2 become one stick of 3 at 10. For
// this range of 100, a distance of 0.015 merges and 0.03 does not.
TEST_F(Curve, SticksMergeCloseLines) {
    xAxis.from = 0;
    xAxis.to = 100;
    curve->yAxis->from = 0;
    curve->fullWidthHalfHeight = 0;
    struct Case { std::vector<double> x, y; std::vector<std::pair<double, double>> sticks; } cases[] = {
        {{10, 10.01, 50}, {1, 2, 3}, {{10, 3}, {50, 3}}},
        {{10, 10.05, 10.06}, {1, 2, 4}, {{10, 1}, {10.05, 6}}},
        {{10, 10.03, 10.015}, {1, 2, 4}, {{10, 5}, {10.03, 2}}},  // near both: the first stick takes it
        {{-5, 20, 120}, {1, 2, 3}, {{20, 2}}},                    // outside the X limits
    };
    for (const Case& c : cases) {
        draw(kFitLorentzian, c.x, c.y, std::vector<double>(c.x.size(), 1.0));
        ASSERT_EQ(strips.size(), c.sticks.size());
        for (size_t i = 0; i < strips.size(); ++i) {
            EXPECT_EQ(strips[i].x[0], c.sticks[i].first);
            // A stick starts at the Y axis's lower limit, 0 here, and rises to the summed height.
            EXPECT_EQ(strips[i].y[0], 0);
            EXPECT_NEAR(strips[i].y[1], c.sticks[i].second, 1e-12);
        }
    }
}

// Checks what is left when the data cannot carry the chosen fit, and how the equation is then put
// into words.
TEST_F(Curve, DegenerateSamplesAndTexts) {
    // Equal X values give no slope, so the linear fit becomes a vertical line from the largest Y
    // down to the smallest. The cubic below gives the same text but draws nothing.
    draw(kFitLinear, {2, 2}, {1, 5}, {1, 1});
    EXPECT_EQ(text(), "x = +2");
    ASSERT_EQ(strips.size(), 1u);
    EXPECT_EQ(strips[0].y, (std::vector<double>{5, 1}));
    draw(kFitCubic, {2, 2}, {1, 5}, {1, 1});
    EXPECT_EQ(text(), "x = +2");
    EXPECT_TRUE(strips.empty());
    draw(kFitQuadratic, {1, 1, 1}, {3, 3, 3}, {1, 1, 1});
    EXPECT_EQ(text(), "");
    EXPECT_TRUE(strips.empty());
    // A slope of 0 drops the x term from a linear equation, whereas the quadratic further down
    // writes out its zero terms.
    draw(kFitLinear, {0, 1, 2}, {3, 3, 3}, {1, 1, 1});
    EXPECT_EQ(text(), "Energy = +3");
    // The slope is (2.2 - 1.2) / 2 = 0.5 and the line meets x = 0 at 1.2.
    draw(kFitLinear, {0, 2}, {1.2, 2.2}, {1, 1});
    EXPECT_EQ(text(), "Energy = +0.5x +1.2");
    draw(kFitQuadratic, {0, 1, 2}, {0, 1, 4}, {1, 1, 1});
    EXPECT_EQ(text(), "Energy = +1x\u00b2 +0x +0") << text();
    // An untitled Y axis appears as Molecule. With both axes logarithmic the fit runs on the
    // logarithms, where these equal X and Y values give slope 1 and intercept 0.
    SetOVString(&curve->yAxis->data.title, "");
    curve->yAxis->scaleType = 1;
    xAxis.scaleType = 1;
    draw(kFitLinear, {1, 10, 100}, {1, 10, 100}, {1, 1, 1});
    EXPECT_EQ(text(), "log(Molecule) = +1log(x) +0") << text();
    for (int fit : {kFitNone, kFitLennardJones, kFitSmoothGrid, kFitSmoothPatch}) {
        draw(fit, {0, 1}, {0, 1}, {1, 1});
        EXPECT_TRUE(strips.empty()) << fit;
    }
}

// Data that cannot fix a fit's parameters give no equation and no line,
// never a line of numbers that are not finite.
TEST_F(Curve, UnderdeterminedFitsDrawNothing) {
    // What counts is the number of distinct X values, not of points: repeats add no information
    // about further parameters. In the overflow rows the squares alone, such as 1e300 squared,
    // exceed the largest double of about 1.8e308.
    struct Case {
        int fit;
        std::vector<double> x, y;
        const char* why;
    } cases[] = {
        {kFitQuadratic, {0, 1, 0, 1}, {1, 2, 3, 5}, "two distinct X for three parameters"},
        {kFitCubic, {0, 1, 2, 2}, {1, 2, 3, 5}, "three distinct X for four parameters"},
        {kFitFourier, {0, 60, 120, 180, 240, 300}, {1, 2, 3, 4, 5, 6}, "six angles for seven terms"},
        {kFitFourier, {0, 60, 120, 180, 240, 300, 360}, {1, 2, 3, 4, 5, 6, 1}, "360 degrees is 0 again"},
        {kFitLinear, {0, 1e300, -1e300}, {1e300, -1e300, 1e300}, "sums that overflow"},
        {kFitQuadratic, {0, 1e200, 2e200}, {0, 1, 2}, "sums that overflow"},
    };
    for (const Case& c : cases) {
        draw(c.fit, c.x, c.y, std::vector<double>(c.x.size(), 1.0));
        EXPECT_TRUE(strips.empty()) << c.why;
        EXPECT_EQ(text(), "") << c.why;
    }
    // Enough distinct abscissas: the fits are made.
    draw(kFitQuadratic, {0, 1, 2, 2}, {1, 2, 5, 5}, {1, 1, 1, 1});
    // Three distinct X values suffice for the three parameters, although the fourth point repeats
    // one.
    ASSERT_EQ(strips.size(), 1u);
    for (double v : strips[0].y) EXPECT_TRUE(std::isfinite(v));
    // Seven different angles below 360 degrees, the fewest that can fix seven terms.
    draw(kFitFourier, {0, 50, 100, 150, 200, 250, 300}, {1, 2, 3, 4, 5, 6, 7}, std::vector<double>(7, 1.0));
    EXPECT_EQ(strips.size(), 1u);
}

// A skyline makes one strip for each pair of neighbours and steps halfway between them: from (0,
// 1) to (2, 3) it stays at 1 until x = 1, then jumps to 3. Point to point keeps all points in a
// single strip.
TEST_F(Curve, StepsAndSegments) {
    draw(kFitSkyline, {0, 2, 4}, {1, 3, 2}, {1, 1, 1});
    ASSERT_EQ(strips.size(), 2u);
    EXPECT_EQ(strips[0].x, (std::vector<double>{0, 1, 1, 2}));
    EXPECT_EQ(strips[1].y, (std::vector<double>{3, 3, 2, 2}));
    draw(kFitPointToPoint, {0, 2, 4}, {1, 3, 2}, {1, 1, 1});
    ASSERT_EQ(strips.size(), 1u);
    EXPECT_EQ(strips[0].y, (std::vector<double>{1, 3, 2}));
}

// Markers 1 to 6 are handed out once each through the hints, and the seventh curve gets 0.
TEST(CurveRecords, DefaultsAndMarkerHints) {
    uint32_t hints = 0;
    PlotCurve curves[7];
    for (PlotCurve& c : curves) PlotCurveInit(&c, &hints);
    EXPECT_EQ(curves[0].marker, 1);
    EXPECT_EQ(curves[5].marker, 6);
    EXPECT_EQ(curves[6].marker, 0);  // all taken
    EXPECT_EQ(curves[0].fit, kFitSpline);
    EXPECT_EQ(curves[0].fullWidthHalfHeight, 4.0);
    // One table serves markers and fits: entries 0 to 6 belong to the markers, so a fit's name is
    // found at 7 plus its number.
    EXPECT_STREQ(kPlotMarkerFitNames[7 + kFitLorentzian], "Lorentzian");
}

}  // namespace
