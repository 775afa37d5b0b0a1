// The point, plane, selected-items, plot and curve panes of the properties
// palette on an off-screen view of ethane in a list whose spreadsheet has
// the columns Energy, Dipole and alpha: the pane each pick shows with its
// values, and the edits made through each pane.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/GLXPickStack.h"
#include "CLMacGUI/MacGLX/OpenGL/tests/ViewScene.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/FreeLabel.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/properties/Plot.h"
#include "CLMacGUI/documents/IoHooks.h"
#include "CLMacGUI/properties/PlotAxis.h"
#include "CLMacGUI/properties/PlotCurve.h"
#include "CLMacGUI/properties/windows/PlotYAxisTable.h"
#include "CLMacGUI/properties/windows/PropertiesPalette.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/shell/KeyFilters.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "CLMacGUI/shell/tests/support/SendCommand.h"
#include "platform/carbon/controls/DataBrowser.h"
#include "platform/carbon/menus/Menus.h"
#include "platform/carbon/windows/OVInput.h"
#include "platform/cf/CFBundle.h"

namespace {

const std::string kEthane = std::string(OV_TEST_DATA_DIR) + "/ethane.mol3d";

// Each test gets a one-molecule list, drawn by an off-screen view, with the palette already open.
// The helpers work the palette as a user would: pick() selects an entity and swaps the pane,
// type() and choose() edit through the controls, and tests then read the model directly. A test
// adds its own plots, and TearDown deletes them.
struct PropertiesPanesTest : ::testing::Test {
    ViewScene scene;
    _Molecule* m = nullptr;
    _Molecule* members[1] = {};
    _MoleculeList list{};
    _DocInfo listDoc{};
    void SetUp() override {
        OVSetMainBundlePath(OV_BUNDLE_DIR);
        InitKeyFilters();
        ASSERT_EQ(scene.open(200, 150), 0);
        ASSERT_TRUE(scene.load(kEthane, 3));
        scene.glx->isMain = 1;
        m = scene.molecule;
        fillLabels(m->main);
        // The list points into the fixture's own array, so the array must outlive it and
        // list.count must stay equal to its length of 1.
        members[0] = m;
        list.molecules = members;
        list.count = 1;
        list.pools = scene.pools;
        // Heap copy, released with free() in TearDown. It is also the prefix the panes show, as in
        // "ethanes:Plot1".
        list.name = strdup("ethanes");
        list.document = &listDoc;
        ASSERT_TRUE(addFreeLabelList(&list.labels, 1));
        for (const char* column : {"Energy", "Dipole", "alpha"}) AddListCell(&list.columnCells, column, "=1");
        scene.view->list = &list;
        // The palette opens last, once the view, its molecule and its list are connected.
        ASSERT_EQ(ShowPropPalette(), noErr);
    }
    void TearDown() override {
        // Takes the pane down before the plots and columns it displays are freed. The window test
        // covers a SetUp that stopped early, since TearDown runs even then.
        if (GetPropPaletteWindow()) SwapPropPane(nullptr, 0);
        clearPickStack(scene.glx);
        PlotDeleteAll(&list);
        FreeListCells(&list.columnCells);
        freeFreeLabelList(&list.labels);
        free(list.name);
        // The list is a member of the fixture, not of the scene, so the view lets go of it before
        // the scene closes.
        scene.view->list = nullptr;
        scene.glx->isMain = 0;
        scene.close();
    }
    void pick(int32_t kind, void* entity) {
        // The picked entity travels as an integer holding its address, with the kind telling how
        // to read it back. Kind 0 means nothing is picked and hands over a null element.
        element e{kind, reinterpret_cast<uintptr_t>(entity), 0, nullptr};
        setMVPick(scene.view, kind ? &e : nullptr);
        HandleSwapPropPaneEvent(m, kind);
    }
    // Looked up afresh on each call rather than kept, because changing the pick swaps the controls
    // shown.
    static ControlRef control(SInt32 id) { return GetControlByRefID(GetPropPaletteWindow(), id); }
    static std::string text(SInt32 id) { return PropPaneText(control(id)); }
    static std::string title() {
        CFStringRef s = nullptr;
        CopyWindowTitleAsCFString(GetPropPaletteWindow(), &s);
        char out[128] = "";
        if (s) {
            CFStringGetCString(s, out, sizeof out, kCFStringEncodingUTF8);
            CFRelease(s);
        }
        return out;
    }
    // Menu items count from 1. The copied string belongs to the caller, hence the release; an item
    // without text gives "".
    static std::string itemText(SInt32 id, MenuItemIndex i) {
        CFStringRef s = nullptr;
        CopyMenuItemTextAsCFString(GetControlPopupMenuHandle(control(id)), i, &s);
        char out[128] = "";
        if (s) {
            CFStringGetCString(s, out, sizeof out, kCFStringEncodingUTF8);
            CFRelease(s);
        }
        return out;
    }
    static void type(SInt32 id, const char* value) {
        WindowRef w = GetPropPaletteWindow();
        SetUserFocusWindow(w);
        ASSERT_EQ(SetKeyboardFocus(w, control(id), kControlFocusNextPart), noErr);
        // With the old text selected, the typed characters replace it instead of being inserted
        // into it. The Return that follows commits the edit.
        TextBoxControlSelectAll(control(id));
        CFStringRef s = CFStringCreateWithCString(nullptr, value, kCFStringEncodingUTF8);
        OVTypeText(s);
        CFRelease(s);
        OVPressKey(kOVKeyCodeReturn, '\r', 0);
    }
    static void choose(SInt32 id, SInt32 item, UInt32 command) {
        // Setting the value from code sends no command, so the one a click would send is sent by
        // hand. The item is a menu position for popups and 1 for ticking a checkbox. A failed
        // ASSERT here leaves only this helper, and the calling test carries on.
        SetControl32BitValue(control(id), item);
        ASSERT_EQ(SendCommandToWindow(GetPropPaletteWindow(), command), noErr);
    }
    // A plot of Dipole and alpha against Energy.
    NPlot* addPlot() {
        NPlot* plot = PlotAdd(&list);
        PlotAxis* x = PlotAddXAxis(plot);
        // An axis is tied to a column through its title, so these strings must match the names
        // given to AddListCell in SetUp.
        SetOVString(&x->data.title, "Energy");
        for (const char* column : {"Dipole", "alpha"}) {
            PlotAxis* y = PlotAxisNew(&plot->colorHints);
            SetOVString(&y->data.title, column);
            PlotAddCurve(plot, y);
        }
        return plot;
    }
    // The titles of the Y-axis table's rows and which of them are ticked.
    static std::string rows() {
        std::vector<DataBrowserItemID> items;
        // Lists the top-level rows in any state, without descending into containers.
        GetDataBrowserItems(control(780), kDataBrowserNoItem, false, kDataBrowserItemAnyState, &items);
        std::string out;
        for (DataBrowserItemID item : items) {
            // The table uses the address of each row record as its item ID, so the ID converts
            // straight back to the row.
            auto* row = reinterpret_cast<PlotYAxisRow*>(item);
            // "+" marks a row that has a curve and "(x)" a disabled one, each row ending in a
            // space. With Energy on X and the other two plotted, the pieces are "Energy(x) ",
            // "Dipole+ " and "alpha+ ".
            out += row->title + (row->curve ? "+" : "") + (row->enabled ? "" : "(x)") + " ";
        }
        return out;
    }
};

TEST_F(PropertiesPanesTest, PointAndPlaneShowTheirLabelsReadOnly) {
    // The numbers are atom indices: two anchors for the point, three for the plane.
    _Point* point = insertPointWithAnchorIndexVector(m, {0, 1}, "Pt1");
    _Plane* plane = insertPlaneWithAnchorIndexVector(m, {0, 1, 2}, "Pl1");
    ASSERT_TRUE(point && plane);
    const struct {
        int32_t kind;
        void* entity;
        int pane;
        const char* title;
        const char* label;
    } cases[] = {
        {kElemPoint, point, kPointPane, "Point Properties", "Pt1"},
        {kElemPlane, plane, kPlanePane, "Plane Properties", "Pl1"},
    };
    for (const auto& c : cases) {
        pick(c.kind, c.entity);
        EXPECT_EQ(CurrentPropPaneID(), c.pane);
        EXPECT_EQ(title(), c.title);
        EXPECT_EQ(text(kPropLabelDisplay), c.label);
        EXPECT_FALSE(IsControlVisible(control(kPropLabelField))) << "the label is not editable";
        EXPECT_TRUE(IsControlVisible(control(c.pane == kPointPane ? 402 : 405)));
    }
    pick(0, nullptr);
    EXPECT_TRUE(IsControlVisible(control(kPropLabelField))) << "the molecule's name is editable again";
}

TEST_F(PropertiesPanesTest, SeveralPickedItemsShareTheSelectedItemsPane) {
    _Center* a = m->main->centres[0];
    _Center* b = m->main->centres[1];
    // Two different models, so the popup value checked below reveals which atom it was taken from.
    // The popup item is the model plus 2: model 1 shows item 3, item 6 sets model 4, and item 1
    // stands for -1, no model of the atom's own.
    a->model = 1;
    b->model = 3;
    for (_Center* c : {a, b}) {
        element e{kElemAtom, reinterpret_cast<uintptr_t>(c), 0, nullptr};
        // Both atoms go onto the pick stack one after the other; pick() handles a single element
        // only.
        doStackAction(scene.glx, scene.view, &e);
    }
    ASSERT_EQ(sizePickStack(scene.glx), 2);
    HandleSwapPropPaneEvent(m, kElemAtom);
    EXPECT_EQ(CurrentPropPaneID(), kSelectedItemsPane);
    EXPECT_EQ(title(), "Selected Items Properties");
    EXPECT_EQ(text(kPropLabelDisplay), std::string(a->label) + " - " + b->label);
    EXPECT_EQ(GetControl32BitValue(control(800)), 3) << "the first picked atom's model";
    choose(800, 6, 'Mmod');  // Space Filling
    EXPECT_EQ(a->model, 4);
    EXPECT_EQ(b->model, 4);
    EXPECT_EQ(m->main->centres[2]->model, -1) << "atoms not picked keep theirs";
    {
        // The reset acts, then passes on to the handlers after the palette's.
        CommandsPassedOn after;
        EXPECT_EQ(SendCommandToWindow(GetPropPaletteWindow(), 'Mrst'), eventNotHandledErr);
        EXPECT_EQ(after.codes, std::vector<UInt32>{'Mrst'});
    }
    EXPECT_EQ(a->model, -1);
    EXPECT_EQ(GetControl32BitValue(control(800)), 1);
    // Empties the stack first, so that the next pick is the only one.
    clearPickStack(scene.glx);
    pick(kElemAtom, a);
    EXPECT_EQ(CurrentPropPaneID(), kAtomPane) << "one pick shows its own pane";
}

TEST_F(PropertiesPanesTest, PlotPaneXAxisCurvesAndRange) {
    NPlot* plot = addPlot();
    pick(kElemPlotAxes, plot);
    EXPECT_EQ(CurrentPropPaneID(), kPlotPane);
    EXPECT_EQ(title(), "Plot Properties");
    EXPECT_EQ(text(kPropLabelDisplay), "ethanes:Plot1");
    // One item for each of the three columns is the least the popup can hold.
    ASSERT_GE(CountMenuItems(GetControlPopupMenuHandle(control(772))), 3);
    EXPECT_EQ(itemText(772, MenuItemIndex(GetControl32BitValue(control(772)))), "Energy") << "the plot's X column";
    EXPECT_TRUE(IsControlEnabled(control(772)));
    const std::string shown = rows();
    // The column used for X is listed but disabled, while the two plotted columns carry their
    // curves.
    EXPECT_NE(shown.find("Energy(x)"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Dipole+"), std::string::npos) << shown;
    EXPECT_NE(shown.find("alpha+"), std::string::npos) << shown;

    // Ten significant digits go in and eight remain, in the stored value as well as in the field:
    // 1.234567891 becomes 1.2345679.
    type(774, "1.234567891");
    EXPECT_DOUBLE_EQ(plot->xAxis->from, 1.2345679);
    EXPECT_EQ(text(774), "1.2345679");
    EXPECT_EQ(listDoc.dirty, 1) << "the list is marked changed";
    // From is 1.2345679 at this point, so -5 puts the range in reverse order, and the ends are
    // neither swapped nor clamped.
    type(775, "-5");
    EXPECT_DOUBLE_EQ(plot->xAxis->to, -5) << "From above To is taken as typed";
    ASSERT_EQ(SendCommandToWindow(GetPropPaletteWindow(), 'PlXr'), noErr);
    EXPECT_EQ(plot->xAxis->from, plot->xAxis->dataMin);
    EXPECT_EQ(plot->xAxis->to, plot->xAxis->dataMax);
    EXPECT_FALSE(std::isnan(plot->xAxis->from)) << "the reset range is the axis's own";

    // The X axis becomes another column.
    MenuItemIndex alpha = 0;
    // Finds the item by its text, so the test does not depend on the order of the columns. As
    // items start at 1, a result of 0 means not found.
    for (MenuItemIndex i = 1; i <= CountMenuItems(GetControlPopupMenuHandle(control(772))); ++i)
        if (itemText(772, i) == "alpha") alpha = i;
    ASSERT_NE(alpha, 0);
    choose(772, alpha, 'PlXC');
    EXPECT_STREQ(GetOVStringBuffer(plot->xAxis->data.title), "alpha");
}

TEST_F(PropertiesPanesTest, PlotOfAPropertyListsItsCurvesOnly) {
    NPlot* plot = addPlot();
    // "Molecule" is not one of the list's columns. It is set before the pick because the pane is
    // filled from the axis at that moment.
    SetOVString(&plot->xAxis->data.title, "Molecule");
    pick(kElemPlotAxes, plot);
    EXPECT_FALSE(IsControlEnabled(control(772)));
    EXPECT_EQ(itemText(772, 1), "Molecule");
    // Dipole was added first, yet alpha comes first here. Energy has no row, unlike when X is a
    // column.
    EXPECT_EQ(rows(), "alpha+ Dipole+ ") << "the curves alone, in the table's order";
}

// The sheet tells the documents' hooks when the list's columns change: the
// shown plot pane lists them again.
TEST_F(PropertiesPanesTest, TheYAxisTableFollowsTheListsColumns) {
    NPlot* plot = addPlot();
    pick(kElemPlotAxes, plot);
    ASSERT_EQ(rows().find("beta"), std::string::npos);
    AddListCell(&list.columnCells, "beta", "=2");
    ASSERT_NE(OVGetIoHooks().columnsChanged, nullptr);
    // Adding the cell changes only the list's data, so the test calls the hook itself, in the
    // sheet's place.
    OVGetIoHooks().columnsChanged(&list);
    EXPECT_NE(rows().find("beta"), std::string::npos) << rows();
}

TEST_F(PropertiesPanesTest, CurvePaneFitMarkerErrorsAndRange) {
    NPlot* plot = addPlot();
    PlotCurve* curve = plot->curves[0];
    // Set directly on the curve, since the popup offers no item for this fit.
    curve->fit = kFitGaussian;
    pick(kElemPlotCurve, curve);
    EXPECT_EQ(CurrentPropPaneID(), kCurvePane);
    EXPECT_EQ(title(), "Curve Properties");
    EXPECT_EQ(text(kPropLabelDisplay), "ethanes:Dipole");
    // Item 2 is Spline, as the table below confirms.
    EXPECT_EQ(GetControl32BitValue(control(785)), 2) << "a fit the popup lacks shows Spline";
    const struct {
        SInt32 item;
        int32_t fit;
    } fits[] = {{2, kFitSpline}, {8, kFitFourier}, {9, kFitLorentzian}, {1, kFitNone}};
    for (const auto& f : fits) {
        choose(785, f.item, 'curF');
        EXPECT_EQ(curve->fit, f.fit) << f.item;
    }
    // The marker is one less than the menu item: item 3 gives 2.
    choose(786, 3, 'curM');
    EXPECT_EQ(curve->marker, 2);
    choose(792, 1, 'crPL');
    EXPECT_EQ(curve->pointLabels, 1);
    choose(793, 1, 'crSp');
    EXPECT_EQ(curve->sphere, 1);
    EXPECT_EQ(plot->dirty, 1);
    EXPECT_EQ(listDoc.dirty, 1);

    EXPECT_EQ(itemText(787, 1), "None");
    MenuItemIndex alpha = 0;
    // Starts at 2 because item 1 is the fixed "None" entry.
    for (MenuItemIndex i = 2; i <= CountMenuItems(GetControlPopupMenuHandle(control(787))); ++i)
        if (itemText(787, i) == "alpha") alpha = i;
    ASSERT_NE(alpha, 0);
    choose(787, alpha, 'curE');
    EXPECT_STREQ(GetOVStringBuffer(curve->yAxis->error.title), "alpha");
    // choose() has already set the popup's value, so the pane is refreshed to make the next check
    // read what comes from the curve.
    updatePropPalette();
    EXPECT_EQ(GetControl32BitValue(control(787)), alpha) << "the error column is shown";
    choose(787, 1, 'curE');
    // Choosing "None" leaves a null title rather than an empty string.
    EXPECT_EQ(curve->yAxis->error.title, nullptr);

    type(789, "-2");
    type(790, "abc");
    EXPECT_DOUBLE_EQ(curve->yAxis->from, -2);
    EXPECT_DOUBLE_EQ(curve->yAxis->to, 0) << "a text that is not a number counts as 0";
    EXPECT_EQ(text(790), "0");
    // The reset replaces the typed -2 with the lowest value of the axis's data.
    ASSERT_EQ(SendCommandToWindow(GetPropPaletteWindow(), 'crRs'), noErr);
    EXPECT_EQ(curve->yAxis->from, curve->yAxis->dataMin);
}

}  // namespace
