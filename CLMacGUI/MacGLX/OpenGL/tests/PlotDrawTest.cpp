// Plot drawing in an off-screen view: the frames against golden images, the
// selection names of curves, points and axes, and the placement rules of
// axes, labels and point names.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/GLXMotion.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXPick.h"
#include "CLMacGUI/MacGLX/OpenGL/tests/SceneGolden.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/properties/Plot.h"
#include "CLMacGUI/MacGLX/OpenGL/PlotDraw.h"
#include "CLMacGUI/model/Properties.h"
#include "CLMacGUI/properties/Vibration.h"
#include "CLMacGUI/properties/tests/Psi4Fixture.h"
#include "CLMacGUI/documents/DocumentFiles.h"

namespace {

// A list document whose first molecule is the view's molecule, holding
// psi4's HF/6-31G* water modes (tools/properties/make_psi4_vibrations.py).
struct PlotScene : testing::Test {
    void SetUp() override { setUpIn(false); }
    // A window view draws with a depth buffer, as the program's view does.
    void setUpIn(bool window) {
        ASSERT_EQ(window ? scene.openInWindow(640, 480) : scene.open(640, 480), 0);
        RegisterListDocumentTypes();
        ASSERT_EQ(NewDocument(&doc, 'Olst', nullptr), noErr);
        ASSERT_EQ(addMoleculeList(&list, doc, scene.pools), 0);
        ASSERT_EQ(addMoleculeToList(scene.molecule, list), 0);
        scene.view->list = list;
        list->current = 0;
        scene.glx->displayFlags |= kGLXPlots;
        ASSERT_EQ(LoadPsi4Fixture(scene.molecule, "water"), 0);
        scene.settle();
    }
    void TearDown() override {
        // The scene owns its molecule: the list gives it up, then goes with
        // its plots.
        if (list) list->count = 0;
        if (doc) DisposeDocument(&doc);
        scene.view->list = nullptr;
        scene.close();
    }

    void declare(const char* name, std::vector<double> values) {
        auto* copy = static_cast<double*>(std::malloc(values.size() * sizeof(double)));
        std::memcpy(copy, values.data(), values.size() * sizeof(double));
        propDeclareValue(&scene.molecule->properties, name, static_cast<int>(values.size()), 1, copy);
    }
    static void title(PlotVector* vector, const char* text) { ASSERT_EQ(SetOVString(&vector->title, text), 0); }

    NPlot* plotOf(const char* x) {
        NPlot* plot = PlotAdd(list);
        title(&plot->xAxis->data, x);
        return plot;
    }
    PlotCurve* curveOf(NPlot* plot, const char* y) {
        PlotCurve* curve = PlotAddCurve(plot, PlotAxisNew(&plot->colorHints));
        title(&curve->yAxis->data, y);
        return curve;
    }

    // The IR spectrum of the water fixture: Lorentzian lines of width 20.
    NPlot* irSpectrum() {
        NPlot* plot = plotOf("FREQ_VAL");
        plot->xAxis->from = 1000;
        plot->xAxis->to = 4500;
        PlotCurve* curve = curveOf(plot, "IR_INTENS");
        curve->fit = kFitLorentzian;
        curve->fullWidthHalfHeight = 20;
        curve->marker = 0;
        return plot;
    }

    // Names of the hits of a selection pass over a 6 x 6 pixel box at a
    // view point, one vector of names per hit.
    std::vector<std::vector<GLuint>> pickAt(int h, int v) {
        _glx* glx = scene.glx;
        std::vector<GLuint> buffer(4096);
        glx->pickPoint = Point{static_cast<int16_t>(v), static_cast<int16_t>(h)};
        resetPickProjection(glx);
        glSelectBuffer(static_cast<GLsizei>(buffer.size()), buffer.data());
        glRenderMode(GL_SELECT);
        GLXResetNames(glx);
        glInitNames();
        PlotDrawAll(list);
        const GLint hits = glRenderMode(GL_RENDER);
        resetProjection(glx);
        std::vector<std::vector<GLuint>> out;
        for (GLint k = 0, at = 0; k < hits; ++k) {
            const GLuint count = buffer[at];
            out.emplace_back(buffer.begin() + at + 3, buffer.begin() + at + 3 + count);
            at += 3 + static_cast<GLint>(count);
        }
        return out;
    }
    // The view point of a point in the plot's frame.
    Point viewPointOf(const NPlot* plot, double x, double y) {
        _glx* glx = scene.glx;
        resetProjection(glx);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glTranslated(0, 0, -glx->eyeDistance);
        glMultMatrixd(plot->matrix);
        double model[16], projection[16];
        glGetDoublev(GL_MODELVIEW_MATRIX, model);
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        glPopMatrix();
        GLint viewport[4] = {0, 0, glx->width, glx->height};
        double wx, wy, wz;
        gluProject(x, y, 0, model, projection, viewport, &wx, &wy, &wz);
        return Point{static_cast<int16_t>(glx->height - 1 - static_cast<int>(wy)), static_cast<int16_t>(wx)};
    }

    ViewScene scene;
    _DocInfo* doc = nullptr;
    _MoleculeList* list = nullptr;
};

TEST_F(PlotScene, WaterInfraredSpectrumMatchesItsGolden) {
    NPlot* plot = irSpectrum();
    EXPECT_TRUE(SceneMatchesGolden(scene, "plot_ir_water.png"));
    EXPECT_EQ(plot->dirty, 0) << "drawing reloads a dirty plot";
    ASSERT_EQ(plot->xAxis->data.count, 3);
    EXPECT_EQ(plot->pointNames[2], 2) << "a frequency plot names its points by mode";
    // Intensities are labelled with their mode's frequency.
    ASSERT_NE(plot->curves[0]->yAxis->data.pointLabels, nullptr);
    ASSERT_NE(plot->curves[0]->yAxis->data.pointLabels[0], nullptr);
    EXPECT_STREQ(plot->curves[0]->yAxis->data.pointLabels[0]->text, "1826");
}

// A sort can put first in the list a member the view never showed, which
// has no view to draw in: the plots are still drawn, in the view that shows
// the list's current molecule.
TEST_F(PlotScene, APlotIsDrawnWhenTheListsFirstMemberWasNeverShown) {
    _Molecule* unseen = CreateMoleculeForList(list, scene.pools);
    ASSERT_NE(unseen, nullptr);
    ASSERT_EQ(list->count, 2);
    ASSERT_TRUE(unseen->view == nullptr || unseen->view->glx == nullptr);
    std::swap(list->molecules[0], list->molecules[1]);
    list->current = 1;
    NPlot* plot = irSpectrum();
    EXPECT_TRUE(SceneMatchesGolden(scene, "plot_ir_water.png"));
    EXPECT_EQ(plot->dirty, 0) << "the plot was never drawn";
    std::swap(list->molecules[0], list->molecules[1]);
    list->current = 0;
    DeleteListMolecule(unseen, list, 1);
}

TEST_F(PlotScene, TwoCurvesWithMarkersGridAndPointLabelsMatchTheirGolden) {
    declare("XV", {1, 2, 3, 4, 5});
    declare("YA", {2.0, 3.5, 3.0, 4.5, 6.0});
    declare("YB", {40, 10, 25, 5, 30});
    NPlot* plot = plotOf("XV");
    plot->quadrant = 1;
    PlotCurve* a = curveOf(plot, "YA");
    a->fit = kFitPointToPoint;
    a->pointLabels = 1;
    PlotCurve* b = curveOf(plot, "YB");
    b->fit = kFitLinear;
    EXPECT_TRUE(SceneMatchesGolden(scene, "plot_two_curves.png"));
    EXPECT_NE(GetOVStringBuffer(b->fitText)[0], '\0') << "the linear fit wrote its equation";
}

TEST_F(PlotScene, LogarithmicAxisMatchesItsGolden) {
    declare("CONC", {1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1});
    declare("RATE", {0.5, 1.1, 2.0, 3.2, 3.9, 4.4, 4.6});
    NPlot* plot = plotOf("CONC");
    plot->xAxis->scaleType = 1;
    PlotCurve* curve = curveOf(plot, "RATE");
    curve->fit = kFitSpline;
    EXPECT_TRUE(SceneMatchesGolden(scene, "plot_log_axis.png"));
}

TEST_F(PlotScene, SelectionNamesACurveAPointAndThePlot) {
    declare("XV", {1, 2, 3});
    declare("YA", {1, 2, 3});
    NPlot* plot = plotOf("XV");
    plot->showGrid = 0;
    PlotCurve* curve = curveOf(plot, "YA");
    curve->fit = kFitPointToPoint;
    curve->marker = 1;
    curve->sphere = 0;
    scene.draw();  // loads the data and maps
    auto hitKinds = [&](Point p) {
        std::set<std::vector<GLuint>> seen;
        for (std::vector<GLuint> hit : pickAt(p.h, p.v)) {
            if (hit.size() >= 2) hit[1] = GLXRecordOfName(scene.glx, hit[1]) == curve ? 1 : (GLXRecordOfName(scene.glx, hit[1]) == plot ? 2 : 0);
            seen.insert(hit);
        }
        return seen;
    };
    const PlotAxis* x = plot->xAxis;
    const PlotAxis* y = curve->yAxis;
    // The middle point: its marker (point name 1) and the line through it.
    auto middle = hitKinds(viewPointOf(plot, PlotAxisMapValue(x, 2), PlotAxisMapValue(y, 2)));
    EXPECT_EQ(middle.count({kPlotNameCurvePoints, 1, 1}), 1u);
    EXPECT_EQ(middle.count({kPlotNameCurveLine, 1, 0}), 1u);
    // Halfway between two points: the line alone.
    auto between = hitKinds(viewPointOf(plot, PlotAxisMapValue(x, 2.5), PlotAxisMapValue(y, 2.5)));
    EXPECT_EQ(between, (std::set<std::vector<GLuint>>{{kPlotNameCurveLine, 1, 0}}));
    // The X axis line below the plot: the plot.
    auto axis = hitKinds(viewPointOf(plot, 0.3, -GetPlotHalfY(plot)));
    EXPECT_EQ(axis, (std::set<std::vector<GLuint>>{{kPlotNamePlot, 2, 0}}));
}

// The view's own point pick finds a plot's point: the curve as entity, the
// point's name as part.
TEST_F(PlotScene, ViewPicksFindTheCurvesPoints) {
    declare("XV", {1, 2, 3});
    declare("YA", {1, 2, 3});
    NPlot* plot = plotOf("XV");
    plot->showGrid = 0;
    PlotCurve* curve = curveOf(plot, "YA");
    curve->fit = kFitPointToPoint;
    curve->marker = 1;
    curve->sphere = 0;
    scene.draw();
    const Point at = viewPointOf(plot, PlotAxisMapValue(plot->xAxis, 3), PlotAxisMapValue(curve->yAxis, 3));
    const PickResult* hit = pickMolecule(scene.view, at, 0);
    ASSERT_EQ(hit->status, kPickHit);
    EXPECT_EQ(hit->molecule, scene.molecule);
    EXPECT_TRUE(hit->kind == int32_t(kPlotNameCurvePoints) || hit->kind == int32_t(kPlotNameCurveLine)) << hit->kind;
    EXPECT_EQ(hit->entity, reinterpret_cast<uintptr_t>(curve));
    scene.glx->displayFlags &= ~kGLXPlots;
    EXPECT_EQ(pickMolecule(scene.view, at, 0)->status, kPickMiss) << "hidden plots are not picked";
}

// A picked plot takes the view's drag instead of the view.
TEST_F(PlotScene, PickedPlotTakesTheDrags) {
    NPlot* plot = irSpectrum();
    scene.view->pickKind = kPlotNameCurvePoints;
    scene.view->pickedObject = plot->curves[0];
    const double x = plot->matrix[12];
    startMotion(scene.glx, Point{100, 100});
    MainTranslate(scene.glx, Point{100, 130});
    EXPECT_GT(plot->matrix[12], x) << "dragged to the right";
    scene.view->pickKind = 0;
    scene.view->pickedObject = nullptr;
}

// The wheel scales what is under the pointer: a plot there, picked or not;
// elsewhere the molecule, even while a plot is picked.
TEST_F(PlotScene, TheWheelScalesThePlotUnderThePointerAndTheViewElsewhere) {
    NPlot* plot = irSpectrum();
    PlotScale(plot, 0.25);  // a small plot in the middle of the view
    const PlotViewBox box = PlotBoxInView(plot, scene.glx);
    ASSERT_GT(box.left, 20);
    ASSERT_LT(box.right, scene.glx->width - 20);
    const Point middle{int16_t((box.top + box.bottom) / 2), int16_t((box.left + box.right) / 2)};
    const Point corner{5, 5};
    const struct {
        const char* name;
        bool picked;
        Point where;
        bool plotScales;
    } cases[] = {
        {"over the picked plot", true, middle, true},
        {"over a plot not picked", false, middle, true},
        {"beside the picked plot", true, corner, false},
        {"beside a plot not picked", false, corner, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        scene.view->pickKind = row.picked ? int32_t(kPlotNamePlot) : 0;
        scene.view->pickedObject = row.picked ? plot : nullptr;
        const double size = plot->matrix[0];
        const float scale = scene.glx->scale;
        MainScaleMainWheel(scene.glx, 10, row.where);
        EXPECT_NEAR(plot->matrix[0], row.plotScales ? size * 1.1 : size, 1e-9);
        EXPECT_NEAR(scene.glx->scale, row.plotScales ? scale : scale * 1.1f, 1e-5);
    }
    scene.view->pickKind = 0;
    scene.view->pickedObject = nullptr;
}

// Texts keep a legible size however small the plot, and a plot too wide
// for its view with such texts is made small enough to show whole.
TEST_F(PlotScene, APlotIsFittedToItsViewWithLegibleTexts) {
    NPlot* plot = irSpectrum();
    plot->xAxis->length = 7.5;
    plot->xAxis->labelScale = 0.07;
    PlotScale(plot, 0.5);
    // Its texts at their label scale would be smaller than the least height.
    const Point a = viewPointOf(plot, 0, 0), b = viewPointOf(plot, 0, plot->xAxis->labelScale);
    ASSERT_LT(std::abs(a.v - b.v), kPlotLeastTextPixels);
    PlotFitToView(plot, scene.glx);
    const PlotViewBox box = PlotBoxInView(plot, scene.glx);
    EXPECT_GE(box.left, 9.5);
    EXPECT_LE(box.right, scene.glx->width - 9.5);
    EXPECT_GE(box.top, 9.5);
    EXPECT_LE(box.bottom, scene.glx->height - 9.5);
    EXPECT_NEAR(std::min(box.left, scene.glx->width - box.right), 10, 0.5) << "no smaller than it must be";
    // Fitting again changes nothing.
    const double size = plot->matrix[0];
    PlotFitToView(plot, scene.glx);
    EXPECT_EQ(plot->matrix[0], size);
}

// Plots added one after another to views of several shapes each show whole
// in the part of the view in sight and apart from the others, also when the
// first one was made as large as the view allows before the next came.
TEST_F(PlotScene, NewPlotsLandInsideTheViewApartFromTheOthers) {
    const struct {
        int left, width, height, plots;
        bool firstFillsTheView;
    } cases[] = {
        {0, 640, 480, 2, true},  {0, 640, 480, 2, false}, {0, 1000, 540, 2, true}, {0, 1000, 540, 3, true},
        {0, 640, 480, 4, true},  {0, 800, 600, 5, false}, {0, 400, 700, 3, true},  {0, 1200, 400, 6, true},
        {600, 1000, 540, 1, false}, {500, 1200, 600, 2, true},
    };
    const int width = scene.glx->width, height = scene.glx->height;
    for (const auto& row : cases) {
        SCOPED_TRACE(std::to_string(row.width) + " x " + std::to_string(row.height) + " in sight from " +
                     std::to_string(row.left) + ", " +
                     std::to_string(row.plots) + " plots" + (row.firstFillsTheView ? ", the first filling the view" : ""));
        PlotDeleteAll(list);
        scene.glx->width = row.width;
        scene.glx->height = row.height;
        const PlotViewBox inSight = {double(row.left), 0, double(row.width), double(row.height)};
        for (int n = 0; n < row.plots; ++n) {
            NPlot* plot = plotOf("FREQ_VAL");
            curveOf(plot, "IR_INTENS");
            if (n == 0 && row.firstFillsTheView) PlotScale(plot, 10);
            PlotPlaceInView(plot, scene.glx, inSight);
        }
        ASSERT_EQ(list->plotCount, row.plots);
        std::vector<PlotViewBox> boxes;
        for (int i = 0; i < list->plotCount; ++i) {
            const PlotViewBox box = PlotBoxInView(list->plots[i], scene.glx);
            EXPECT_GE(box.left, row.left - 0.5) << "plot " << i;
            EXPECT_GE(box.top, -0.5) << "plot " << i;
            EXPECT_LE(box.right, row.width + 0.5) << "plot " << i;
            EXPECT_LE(box.bottom, row.height + 0.5) << "plot " << i;
            for (int j = 0; j < i; ++j)
                EXPECT_TRUE(box.left >= boxes[j].right || boxes[j].left >= box.right || box.top >= boxes[j].bottom ||
                            boxes[j].top >= box.bottom)
                    << "plots " << j << " and " << i << " overlap";
            boxes.push_back(box);
        }
    }
    scene.glx->width = width;
    scene.glx->height = height;
}

TEST_F(PlotScene, FilteredAndMissingPointsAreLeftOutKeepingTheirNames) {
    declare("XV", {1, 2, 3, 4});
    declare("YA", {1, kPropNoValue, 3, 4});
    declare("KEEP", {1, 1, 0, 1});
    NPlot* plot = plotOf("XV");
    title(&plot->filter, "KEEP");
    PlotCurve* curve = curveOf(plot, "YA");
    curve->fit = kFitPointToPoint;
    curve->marker = 1;
    curve->sphere = 0;
    scene.draw();
    const PlotAxis* x = plot->xAxis;
    const PlotAxis* y = curve->yAxis;
    std::set<GLuint> pointNames;
    for (double v : {1.0, 2.0, 3.0, 4.0})
        for (const auto& hit : pickAt(viewPointOf(plot, PlotAxisMapValue(x, v), PlotAxisMapValue(y, v)).h,
                                      viewPointOf(plot, PlotAxisMapValue(x, v), PlotAxisMapValue(y, v)).v))
            if (hit.size() == 3 && hit[0] == kPlotNameCurvePoints) pointNames.insert(hit[2]);
    EXPECT_EQ(pointNames, (std::set<GLuint>{0, 3})) << "rows 1 (missing) and 2 (filtered) are not drawn";
}

TEST_F(PlotScene, FrequencyPlotHighlightsTheModeTheMoleculeShows) {
    NPlot* plot = irSpectrum();
    EXPECT_EQ(PlotCurrentIndex(plot, list), -1) << "no mode animated";
    scene.molecule->vibration.mode = 2;
    EXPECT_EQ(PlotCurrentIndex(plot, list), 2);
    NPlot* rows = plotOf("Molecule");
    EXPECT_EQ(PlotCurrentIndex(rows, list), 0) << "other plots follow the list's current molecule";
}

// A molecule animating a mode shows its list's current frame.
TEST_F(PlotScene, AnimatedMoleculeShowsTheCurrentFrame) {
    auto frame = [&] {
        scene.draw();
        int32_t rowBytes = 0;
        const uint8_t* p = scene.pixels(&rowBytes);
        return std::vector<uint8_t>(p, p + size_t(rowBytes) * scene.glx->height);
    };
    const std::vector<uint8_t> still = frame();
    ASSERT_EQ(VibrationTurnMolAnimationOn(scene.molecule, 2), 0);
    _MoleculeList* frames = scene.molecule->vibration.frames;
    ASSERT_NE(frames, nullptr);
    frames->current = 0;
    const std::vector<uint8_t> first = frame();
    frames->current = frames->count / 2;  // the middle frame is the rest geometry
    EXPECT_EQ(frame(), still);
    EXPECT_NE(first, still) << "the first frame is displaced";
    VibrationTurnMolAnimationOff(scene.molecule);
    EXPECT_EQ(frame(), still);
}

TEST(PlotColours, MarkedPlotsAndCurvesHighlight) {
    NPlot plot;
    PlotInit(&plot);
    PlotCurve* curve = PlotAddCurve(&plot, PlotAxisNew(&plot.colorHints));
    EXPECT_EQ(GetPlotColor(&plot), plot.xAxis->color);
    EXPECT_EQ(GetPlotCurveColor(curve), curve->yAxis->color);
    plot.marked = 1;
    curve->marked = 1;
    EXPECT_EQ(GetPlotColor(&plot), kPlotHighlightColor);
    EXPECT_EQ(GetPlotCurveColor(curve), kPlotHighlightColor);
    PlotDispose(&plot);
}

// The plot in a window's view, which has a depth buffer: every point of a
// curve shows its marker there as it does in a picture.
struct WindowPlotScene : PlotScene {
    void SetUp() override { setUpIn(true); }
};

TEST_F(WindowPlotScene, EveryPointShowsItsMarker) {
    declare("XV", {1, 2, 3});
    declare("YA", {1, 2, 3});
    NPlot* plot = plotOf("XV");
    plot->showGrid = 0;
    PlotCurve* curve = curveOf(plot, "YA");
    curve->fit = kFitNone;
    curve->marker = 1;
    curve->sphere = 0;
    uint8_t r, g, b, a;
    unpackColor(curve->yAxis->color, &r, &g, &b, &a);
    scene.draw();
    int32_t rowBytes = 0;
    const uint8_t* pixels = scene.pixels(&rowBytes);
    for (double v : {1.0, 2.0, 3.0}) {
        const Point at = viewPointOf(plot, PlotAxisMapValue(plot->xAxis, v), PlotAxisMapValue(curve->yAxis, v));
        const uint8_t* p = pixels + size_t(at.v) * rowBytes + size_t(at.h) * 4;
        EXPECT_TRUE(std::abs(p[0] - r) < 16 && std::abs(p[1] - g) < 16 && std::abs(p[2] - b) < 16)
            << "point " << v << " at " << at.h << "," << at.v << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
    }
}

}  // namespace

namespace {

// Tick labels a small plot cannot hold apart are left out, the first and
// the last always drawn (they overlapped, unreadable, on a small spectrum).
TEST(PlotTickLabels, LabelsThatWouldOverlapAreLeftOut) {
    const struct {
        const char* name;
        std::vector<PlotLabelSpan> spans;
        std::vector<int> shown;
    } cases[] = {
        {"room for all", {{0, 1}, {2, 3}, {4, 5}, {6, 7}}, {0, 1, 2, 3}},
        {"every other one", {{0, 1.5}, {1, 2.5}, {2, 3.5}, {3, 4.5}, {4, 5.5}}, {0, 2, 4}},
        {"none between", {{0, 3}, {1, 4}, {2, 5}}, {0, 2}},
        {"one too near the last", {{0, 1}, {2, 3}, {3.2, 4.2}}, {0, 2}},
        {"within the gap", {{0, 1}, {1.2, 2.2}, {4, 5}}, {0, 2}},
        {"one label", {{0, 1}}, {0}},
        {"none", {}, {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PlotTickLabelsShown(row.spans, 0.5), row.shown);
    }
}

}  // namespace
