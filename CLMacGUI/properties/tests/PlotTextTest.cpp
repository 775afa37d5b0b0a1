// The plot-definition text: round trip of two plots, and the reader's cases.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/documents/SheetFile.h"
#include "CLMacGUI/properties/Plot.h"
#include "CLMacGUI/properties/PlotText.h"
#include "CLMacGUI/model/Properties.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/model/tests/support/PreferencesSandbox.h"

namespace {

// Fixture for the plot text tests, with two list documents that share one entity pool. A test
// fills list a and writes it to text, then reads that text into list b and compares. Cases that
// only read use list b alone.
struct PlotText : testing::Test {
    void SetUp() override {
        // The types are registered before NewDocument asks for an 'Olst' document, and the pools
        // exist before a list is added from them.
        RegisterListDocumentTypes();
        pools = initMolEntityPools();
        for (auto* slot : {&a, &b}) {
            ASSERT_EQ(NewDocument(&slot->doc, 'Olst', nullptr), noErr);
            ASSERT_EQ(addMoleculeList(&slot->list, slot->doc, pools), 0);
        }
    }
    // The documents go first and the pools last, because both lists were added from these pools.
    void TearDown() override {
        for (auto* slot : {&a, &b}) DisposeDocument(&slot->doc);
        DisposeOVString(&text);
        freeMolEntityPools(pools);
    }
    // Reads every block of text into list b.
    void readInto(const std::string& blocks) {
        // The reader expects a cursor just past the BEGIN_PLOT_DEFINITION line, so each pass finds
        // that word, steps over its newline and calls the reader. The reader moves the cursor on,
        // and the next search starts where it stopped. A failed ASSERT leaves only this helper,
        // not the calling test.
        const char* cursor = blocks.c_str();
        while (const char* begin = std::strstr(cursor, "BEGIN_PLOT_DEFINITION")) {
            cursor = std::strchr(begin, '\n');
            ASSERT_NE(cursor, nullptr);
            ++cursor;
            ASSERT_EQ(ReadNPlotDataFromString(b.list, &cursor), 0);
        }
    }
    // An axis without a title compares as an empty string, so a missing title on both sides counts
    // as equal.
    static std::string title(const PlotAxis* axis) { return axis->data.title ? GetOVStringBuffer(axis->data.title) : ""; }
    // TearDown disposes only of each doc; the list pointer is not freed on its own.
    struct { _DocInfo* doc = nullptr; _MoleculeList* list = nullptr; } a, b;
    MolEntityPools* pools = nullptr;
    // Filled by the writers and disposed of in TearDown, so a test that stops at an ASSERT still
    // releases it.
    OVString* text = nullptr;
};

// The first plot sets many fields away from one another's values, the second has two plain curves,
// so mixed-up plots, curves or fields show as a difference.
TEST_F(PlotText, TwoPlotsRoundTrip) {
    NPlot* ir = PlotAdd(a.list);
    SetOVString(&ir->xAxis->data.title, "FREQ_VAL");
    // Only the lower end of the x range is set. The upper end stays without a value, and that
    // state has to survive the trip too.
    ir->xAxis->from = 500;
    ir->xAxis->scaleType = 0;
    ir->xAxis->ticks = 6;
    ir->quadrant = 1;
    // Moves the plot so that the matrix comparison below covers a translation.
    PlotDeltaTranslate(ir, 1.25, -0.5);
    PlotAxis* y = PlotAxisNew(&ir->colorHints);
    SetOVString(&y->data.title, "IR_INTENS");
    y->scaleType = 1;
    // The reverse of the x axis: here the upper end is set and the lower one is left without a
    // value.
    y->to = 100;
    y->color = 0xff102030;
    PlotCurve* curve = PlotAddCurve(ir, y);
    curve->fit = kFitLorentzian;
    curve->fullWidthHalfHeight = 20;
    curve->lineWidth = 1.5f;
    curve->pointLabels = 1;
    curve->labelOrient = 4;
    curve->sphere = 0;
    NPlot* second = PlotAdd(a.list);
    SetOVString(&second->xAxis->data.title, "Molecule");
    for (const char* t : {"Energy", "Dipole"}) {
        PlotAxis* axis = PlotAxisNew(&second->colorHints);
        SetOVString(&axis->data.title, t);
        PlotAddCurve(second, axis);
    }
    ASSERT_EQ(WriteNPlotDataToString(a.list, &text), 0);
    const std::string written = GetOVStringBuffer(text);
    // Colours are written as bare hexadecimal digits, so 0xff102030 appears as ff102030.
    EXPECT_NE(written.find("\"\"Color\"=ff102030\"\n"), std::string::npos) << written;
    EXPECT_NE(written.find("\"\"From\"=500.000000\"\n"), std::string::npos);
    // The unset upper end of the x axis must not be written with the value of From.
    EXPECT_EQ(written.find("\"\"To\"=500"), std::string::npos);
    readInto(written);

    ASSERT_EQ(b.list->plotCount, 2);
    for (int i = 0; i < 2; ++i) {
        const NPlot* p = a.list->plots[i];
        const NPlot* q = b.list->plots[i];
        EXPECT_STREQ(GetOVStringBuffer(q->name), GetOVStringBuffer(p->name));
        EXPECT_EQ(title(q->xAxis), title(p->xAxis));
        EXPECT_EQ(q->quadrant, p->quadrant);
        EXPECT_EQ(q->xAxis->ticks, p->xAxis->ticks);
        EXPECT_EQ(q->xAxis->color, p->xAxis->color);
        // The matrix passes through decimal text, so its elements are compared within 1e-6 rather
        // than exactly.
        for (int k = 0; k < 16; ++k) EXPECT_NEAR(q->matrix[k], p->matrix[k], 1e-6) << k;
        ASSERT_EQ(q->curveCount, p->curveCount);
        for (int c = 0; c < p->curveCount; ++c) {
            const PlotCurve* pc = p->curves[c];
            const PlotCurve* qc = q->curves[c];
            EXPECT_EQ(title(qc->yAxis), title(pc->yAxis));
            EXPECT_EQ(qc->fit, pc->fit);
            EXPECT_EQ(qc->marker, pc->marker);
            EXPECT_EQ(qc->sphere, pc->sphere);
            EXPECT_EQ(qc->pointLabels, pc->pointLabels);
            EXPECT_EQ(qc->labelOrient, pc->labelOrient);
            EXPECT_FLOAT_EQ(qc->lineWidth, pc->lineWidth);
            EXPECT_EQ(qc->fullWidthHalfHeight, pc->fullWidthHalfHeight);
            EXPECT_EQ(qc->yAxis->color, pc->yAxis->color);
            EXPECT_EQ(qc->yAxis->scaleType, pc->yAxis->scaleType);
            // For the lower end the test compares whether a value is missing, since the first
            // plot's y axis never got one.
            EXPECT_EQ(propIsNoValue(qc->yAxis->from), propIsNoValue(pc->yAxis->from));
            EXPECT_EQ(qc->yAxis->to, pc->yAxis->to);
        }
    }
    EXPECT_EQ(b.list->plots[0]->xAxis->from, 500);
    EXPECT_TRUE(propIsNoValue(b.list->plots[0]->xAxis->to));
}

// Each body starts after the BEGIN line, where the reader expects its cursor. Keys match in either
// case. The quadrant number in the text is not the stored one: 1 is stored as 0 and 4 as 1.
TEST_F(PlotText, ReaderCases) {
    struct Case {
        const char* name;
        std::string body;
        // The checks capture nothing, so the lambdas convert to plain function pointers.
        void (*check)(const NPlot*);
    } cases[] = {
        {"position without matrix", "\"\"POSITION\"=1.5,-2,9\"\nEND_PLOT_DEFINITION\n",
         [](const NPlot* p) {
             // The first two numbers of POSITION go to the translation elements 12 and 13. The
             // third, 9, is not used, and element 14 stays 0.
             EXPECT_EQ(p->matrix[12], 1.5);
             EXPECT_EQ(p->matrix[13], -2);
             EXPECT_EQ(p->matrix[14], 0);
             EXPECT_EQ(p->matrix[0], 5);
         }},
        {"quadrant 1", "\"\"Quadrant\"=1\"\nEND_PLOT_DEFINITION\n", [](const NPlot* p) { EXPECT_EQ(p->quadrant, 0); }},
        {"quadrant 4", "\"\"quadrant\"=4\"\nEND_PLOT_DEFINITION\n", [](const NPlot* p) { EXPECT_EQ(p->quadrant, 1); }},
        {"matrix element 11", "\"\"MATRIX\"=1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\"\nEND_PLOT_DEFINITION\n",
         [](const NPlot* p) {
             EXPECT_EQ(p->matrix[8], 12);  // the twelfth number lands on element 8 again
             // No number reaches element 11, while the sixteenth still lands on element 15.
             EXPECT_EQ(p->matrix[11], 0);
             EXPECT_EQ(p->matrix[15], 16);
         }},
        {"fit names", "BEGIN_CURVE_DEFINITION\n\"\"Fit\"=lorentzian\"\nEND_CURVE_DEFINITION\n"
                      "BEGIN_CURVE_DEFINITION\n\"\"Fit\"=Polynomial\"\n\"\"Sphere\"\"\nEND_CURVE_DEFINITION\n"
                      "\"\"Y_Axis\"=ignored\"\nEND_PLOT_DEFINITION\n",
         [](const NPlot* p) {
             // Fit names are read without regard to case, and Polynomial gives kFitSpline. Sphere
             // written without a value means 1, and a curve that leaves it out has 0. The Y_Axis
             // line stands outside a curve block, so it gives the last curve no title.
             ASSERT_EQ(p->curveCount, 2);
             EXPECT_EQ(p->curves[0]->fit, kFitLorentzian);
             EXPECT_EQ(p->curves[1]->fit, kFitSpline);
             EXPECT_EQ(p->curves[0]->sphere, 0);
             EXPECT_EQ(p->curves[1]->sphere, 1);
             EXPECT_EQ(p->curves[1]->yAxis->data.title, nullptr);
         }},
        {"hostile values", "\"\"Axis_Ticks\"=0\"\n\"\"Color\"=1ffffffff\"\n\"\"Axis_Length\"=abc\"\nnot quoted=1\n"
                           "\"\"Axis_Ticks\n\"" + std::string(3000, 'x') + "\"\n",
         [](const NPlot* p) {
             // Zero ticks end as 2, a colour of nine hexadecimal digits as ffffffff, and a length
             // that is no number leaves 2.5. This body has no END line, yet the reader returns 0
             // and the plot is kept.
             EXPECT_EQ(p->xAxis->ticks, 2);
             EXPECT_EQ(p->xAxis->color, 0xffffffffu);
             EXPECT_EQ(p->xAxis->length, 2.5);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Plots add up in the list, so it is emptied first; otherwise plots[0] would still be the
        // previous case's plot.
        PlotDeleteAll(b.list);
        const char* cursor = c.body.c_str();
        ASSERT_EQ(ReadNPlotDataFromString(b.list, &cursor), 0);
        ASSERT_EQ(b.list->plotCount, 1);
        c.check(b.list->plots[0]);
    }
}

// A list's plots travel with its sheet text, as the list's document saves
// and opens it, next to the regression block the sheet carries.
TEST_F(PlotText, PlotsAreSavedWithTheListsSheetAndReadBack) {
    NPlot* plot = PlotAdd(a.list);
    SetOVString(&plot->xAxis->data.title, "Energy");
    PlotAxis* y = PlotAxisNew(&plot->colorHints);
    SetOVString(&y->data.title, "Dipole");
    PlotAddCurve(plot, y)->fit = kFitQuadratic;
    // A block of another kind that the list only carries along; it must come back character for
    // character.
    const char* regression = "BEGIN_REGRESSION\nLABEL Fit1\nEND_REGRESSION\n";
    SetOVString(&a.list->carriedSheetBlocks, regression);
    // One call writes both the plots and the carried block into the same text, and
    // ReadListSheetText has to separate them again.
    ASSERT_EQ(WriteSheetData(a.list, &text), 0);
    const std::string written = GetOVStringBuffer(text);
    EXPECT_NE(written.find("BEGIN_PLOT_DEFINITION"), std::string::npos) << written;
    ASSERT_EQ(ReadListSheetText(b.list, written.c_str(), nullptr), 0);
    ASSERT_EQ(b.list->plotCount, 1);
    EXPECT_EQ(title(b.list->plots[0]->xAxis), "Energy");
    ASSERT_EQ(b.list->plots[0]->curveCount, 1);
    EXPECT_EQ(title(b.list->plots[0]->curves[0]->yAxis), "Dipole");
    EXPECT_EQ(b.list->plots[0]->curves[0]->fit, kFitQuadratic);
    // Checked before the buffer is taken, since reading a text with nothing to carry could leave
    // this null.
    ASSERT_NE(b.list->carriedSheetBlocks, nullptr);
    EXPECT_STREQ(GetOVStringBuffer(b.list->carriedSheetBlocks), regression) << "the plot is no carried block";
}

// The plot read here gives up its default name for Spectrum, which leaves Plot1 free for the plot
// added afterwards.
TEST_F(PlotText, PlotNameReplacesTheDefaultName) {
    const std::string body = "\"\"plot_name\"=Spectrum\"\nEND_PLOT_DEFINITION\n";
    const char* cursor = body.c_str();
    ASSERT_EQ(ReadNPlotDataFromString(b.list, &cursor), 0);
    EXPECT_STREQ(GetOVStringBuffer(b.list->plots[0]->name), "Spectrum");
    EXPECT_STREQ(GetOVStringBuffer(PlotAdd(b.list)->name), "Plot1");  // the default's number came back
}

}  // namespace
