// The add-plot dialog and its Y-axis table: the columns of the list in the
// X menu and the table, ticking and unticking curves (the plot made with
// the first tick and deleted with the last), the X column that cannot be
// ticked, Cancel and OK.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/SceneLayout.h"
#include "CLMacGUI/MacGLX/OpenGL/tests/ViewScene.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/FreeLabel.h"
#include "CLMacGUI/properties/Plot.h"
#include "CLMacGUI/properties/windows/AddPlotDialog.h"
#include "CLMacGUI/properties/windows/PlotsInSight.h"
#include "CLMacGUI/properties/windows/PlotYAxisTable.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "CLMacGUI/model/tests/support/PreferencesSandbox.h"
#include "CLMacGUI/shell/tests/support/SendCommand.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/dialogs/Alerts.h"
#include "platform/carbon/menus/Menus.h"
#include "platform/cf/CFBundle.h"

namespace {

// A list of one molecule whose spreadsheet has the columns Energy, Dipole
// and alpha (besides Molecule), shown in the main view.
struct AddPlotTest : ::testing::Test {
    // The list is put together by hand in the fixture and lent to the scene's view. SetUp joins
    // the two, and TearDown parts them again before scene.close.
    ViewScene scene;
    _Molecule* members[1] = {};
    _MoleculeList list{};
    void SetUp() override {
        OVSetMainBundlePath(OV_BUNDLE_DIR);
        // Drops preferences held from before, so that a test does not depend on what ran earlier.
        PrefsForgetAll();
        ASSERT_EQ(scene.open(200, 150), 0);
        scene.glx->isMain = 1;
        members[0] = scene.molecule;
        list.molecules = members;
        list.count = 1;
        list.pools = scene.pools;
        ASSERT_TRUE(addFreeLabelList(&list.labels, 1));
        // Each column holds the formula =1, which evaluates to 1.0 for the list's one molecule;
        // the test of a plot without points relies on that number.
        for (const char* column : {"Energy", "Dipole", "alpha"}) AddListCell(&list.columnCells, column, "=1");
        scene.view->list = &list;
    }
    void TearDown() override {
        // A failed assertion can leave the dialog open. It is closed before the plots are deleted,
        // since it may still be working on one, and the list is detached last because its arrays
        // belong to the fixture.
        if (GetAddPlotDialogWindow()) SendCommandToWindow(GetAddPlotDialogWindow(), 'ok  ');
        PlotDeleteAll(&list);
        FreeListCells(&list.columnCells);
        freeFreeLabelList(&list.labels);
        scene.view->list = nullptr;
        scene.glx->isMain = 0;
        scene.close();
    }
    static ControlRef Control(SInt32 id) { return GetControlByRefID(GetAddPlotDialogWindow(), id); }
    static ControlRef Table() { return Control(kAddPlotYAxisTable); }
    static MenuRef XMenu() { return GetControlPopupMenuHandle(Control(kAddPlotXAxisMenu)); }
    static std::string ItemText(MenuRef menu, MenuItemIndex i) {
        CFStringRef text = nullptr;
        CopyMenuItemTextAsCFString(menu, i, &text);
        char buffer[64] = "";
        if (text) {
            CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8);
            CFRelease(text);
        }
        return buffer;
    }
    // Menu items count from 1, so 0 means that no item has this title.
    static MenuItemIndex XItem(const std::string& title) {
        for (MenuItemIndex i = 1; i <= CountMenuItems(XMenu()); ++i)
            if (ItemText(XMenu(), i) == title) return i;
        return 0;
    }
    // The table's rows by title, in the order shown.
    static std::vector<PlotYAxisRow*> Rows() {
        std::vector<DataBrowserItemID> items;
        GetDataBrowserItems(Table(), kDataBrowserNoItem, false, kDataBrowserItemAnyState, &items);
        std::vector<PlotYAxisRow*> rows;
        // The table uses a row's address as its item ID, so the ID converts straight back. The
        // helpers fetch the rows afresh on every call, because a pointer kept across a refill of
        // the table could be stale.
        for (DataBrowserItemID item : items) rows.push_back(reinterpret_cast<PlotYAxisRow*>(item));
        return rows;
    }
    static PlotYAxisRow* Row(const std::string& title) {
        for (PlotYAxisRow* row : Rows())
            if (row->title == title) return row;
        return nullptr;
    }
    static bool Ticked(const std::string& title) {
        // Starts as off, so a cell that reports no value reads as unticked.
        ThemeButtonValue value = kThemeButtonOff;
        OVDataBrowserCellButton(Table(), DataBrowserItemID(Row(title)), 'pYck', &value);
        return value == kThemeButtonOn;
    }
    static bool Active(const std::string& title) { return OVDataBrowserItemActive(Table(), DataBrowserItemID(Row(title))); }
    // Clicks the row's check box as a person does.
    static void Tick(const std::string& title) {
        OVDataBrowserLayout layout;
        // Tick returns void because ASSERT_TRUE and FAIL require it. They leave this helper but
        // not the calling test, which records the failure and goes on.
        ASSERT_TRUE(OVGetDataBrowserLayout(Table(), &layout));
        const DataBrowserItemID item = DataBrowserItemID(Row(title));
        for (const OVDataBrowserRow& r : layout.visible)
            if (r.item == item)
                for (const OVDataBrowserColumn& c : layout.columns)
                    if (c.property == 'pYck') {
                        // Aims 4 below the row's top and at the middle of the column: one running
                        // from 0 to 20 is clicked at 10. The last argument is the number of
                        // clicks; a double-click passes 2.
                        OVDataBrowserClick(Table(), Point{SInt16(r.top + 4), SInt16((c.left + c.right) / 2)}, 0, 1);
                        return;
                    }
        FAIL() << "no check box for " << title;
    }
    static std::string Title(const PlotAxis* axis) { return GetOVStringBuffer(axis->data.title); }
};

// The menu and the table order the same four columns differently. The menu keeps the list's order,
// with Molecule first and alpha, added last, as item 4. The table sorts by title without case; by
// character code alpha would come last there too, since lower-case letters follow capitals.
TEST_F(AddPlotTest, ColumnsFillTheMenuAndTheTableSortedWithoutCase) {
    ASSERT_EQ(OpenAddPlotDialog(), noErr);
    ASSERT_NE(GetAddPlotDialogWindow(), nullptr);
    ASSERT_EQ(CountMenuItems(XMenu()), 4);
    EXPECT_EQ(ItemText(XMenu(), 1), "Molecule");
    EXPECT_EQ(ItemText(XMenu(), 4), "alpha");
    std::vector<std::string> order;
    for (PlotYAxisRow* row : Rows()) order.push_back(row->title);
    EXPECT_EQ(order, (std::vector<std::string>{"alpha", "Dipole", "Energy", "Molecule"}));
    EXPECT_FALSE(Active("Molecule")) << "the X column cannot be ticked";
    EXPECT_TRUE(Active("Energy"));
    EXPECT_FALSE(IsControlActive(Control(kAddPlotOKButton))) << "no plot yet";
    EXPECT_TRUE(CanAddPlot());
}

// Follows one plot from the first tick to OK. The X axis starts as Molecule, so that box is inert;
// the first accepted tick creates the plot, the second adds a curve to it, and OK closes the
// dialog with both curves kept.
TEST_F(AddPlotTest, TicksMakeTheCurvesAndOKKeepsThePlot) {
    ASSERT_EQ(OpenAddPlotDialog(), noErr);
    Tick("Molecule");
    EXPECT_EQ(list.plotCount, 0) << "the X column's box does nothing";
    Tick("Energy");
    ASSERT_EQ(list.plotCount, 1) << "the first tick makes the plot";
    // Kept until OK, so that the second curve and the change of X column are seen on this same
    // plot and not on a replacement.
    NPlot* plot = list.plots[0];
    EXPECT_EQ(Title(plot->xAxis), "Molecule");
    Tick("Dipole");
    ASSERT_EQ(plot->curveCount, 2);
    EXPECT_EQ(Title(plot->curves[0]->yAxis), "Energy");
    EXPECT_EQ(Title(plot->curves[1]->yAxis), "Dipole");
    EXPECT_TRUE(Ticked("Energy") && Ticked("Dipole"));
    EXPECT_FALSE(IsMenuItemEnabled(XMenu(), XItem("Energy"))) << "a ticked column is no X choice";
    EXPECT_TRUE(IsControlActive(Control(kAddPlotOKButton)));
    EXPECT_EQ(scene.view->pickedObject, plot);

    // Another X column: the old one can be ticked again, the new one not.
    SetControl32BitValue(Control(kAddPlotXAxisMenu), XItem("alpha"));
    // Setting the control's value moves the menu without telling the dialog, so the test sends the
    // menu's command itself.
    SendCommandToWindow(GetAddPlotDialogWindow(), 'cXax');
    EXPECT_EQ(Title(plot->xAxis), "alpha");
    EXPECT_TRUE(Active("Molecule"));
    EXPECT_FALSE(Active("alpha"));

    ASSERT_EQ(SendCommandToWindow(GetAddPlotDialogWindow(), 'ok  '), noErr);
    EXPECT_EQ(GetAddPlotDialogWindow(), nullptr);
    ASSERT_EQ(list.plotCount, 1) << "OK keeps the plot";
    EXPECT_EQ(list.plots[0]->curveCount, 2);
}

// OK looks at the plot's values before it closes; the plot drawn after it
// still shows its axis titles.
TEST_F(AddPlotTest, ThePlotKeepsItsTitlesAfterOK) {
    ASSERT_EQ(OpenAddPlotDialog(), noErr);
    Tick("Energy");
    ASSERT_EQ(list.plotCount, 1);
    NPlot* plot = list.plots[0];
    // Turns plots on for drawing. The first draw makes the title textures, and the assertion after
    // it makes sure that there is something OK could lose.
    scene.glx->displayFlags |= kGLXPlots;
    scene.draw();
    ASSERT_NE(plot->xAxis->data.titleTexture, nullptr);
    ASSERT_EQ(SendCommandToWindow(GetAddPlotDialogWindow(), 'ok  '), noErr);
    // What counts is the state after a redraw: textures may be dropped by OK as long as the next
    // draw has them again.
    scene.draw();
    EXPECT_NE(plot->xAxis->data.titleTexture, nullptr) << "the X axis's title";
    EXPECT_NE(plot->curves[0]->yAxis->data.titleTexture, nullptr) << "the Y axis's title";
}

// A column that holds no numbers (typed but never filled) cannot be the X
// axis of a plot: OK says why and the dialog stays for another choice; a
// column with numbers then makes the plot, its point at the values.
TEST_F(AddPlotTest, OKSaysWhyAPlotWouldShowNoPoints) {
    // Has to come before the dialog opens, since XItem must find the new column in the menu.
    AddListCell(&list.columnCells, "Typed", "");
    ASSERT_EQ(OpenAddPlotDialog(), noErr);
    SetControl32BitValue(Control(kAddPlotXAxisMenu), XItem("Typed"));
    SendCommandToWindow(GetAddPlotDialogWindow(), 'cXax');
    Tick("Energy");
    ASSERT_EQ(list.plotCount, 1);
    // Forgets earlier alerts, so that the count of 1 below belongs to this OK alone.
    OVClearAlerts();
    ASSERT_EQ(SendCommandToWindow(GetAddPlotDialogWindow(), 'ok  '), noErr);
    ASSERT_EQ(OVShownAlerts().size(), 1u);
    EXPECT_EQ(OVShownAlerts()[0].message, "This plot would show no points.");
    EXPECT_NE(OVShownAlerts()[0].explanation.find("Typed"), std::string::npos) << OVShownAlerts()[0].explanation;
    EXPECT_NE(GetAddPlotDialogWindow(), nullptr) << "the dialog stays open";

    // The refused plot is still there with its Energy curve. Another X column is set on that plot,
    // which is why the list still counts one plot at the end.
    SetControl32BitValue(Control(kAddPlotXAxisMenu), XItem("alpha"));
    SendCommandToWindow(GetAddPlotDialogWindow(), 'cXax');
    OVClearAlerts();
    ASSERT_EQ(SendCommandToWindow(GetAddPlotDialogWindow(), 'ok  '), noErr);
    EXPECT_TRUE(OVShownAlerts().empty());
    EXPECT_EQ(GetAddPlotDialogWindow(), nullptr);
    ASSERT_EQ(list.plotCount, 1);
    const NPlot* plot = list.plots[0];
    // One molecule gives one value per axis, and both columns hold =1, so the single point lies at
    // (1, 1).
    ASSERT_EQ(plot->xAxis->data.count, 1);
    EXPECT_EQ(plot->xAxis->data.values[0], 1.0);
    EXPECT_EQ(plot->curves[0]->yAxis->data.values[0], 1.0);
}

// Covers two ways in which a plot being made goes away. Unticking its one curve deletes it, and
// the dialog stays open for a new start; Cancel deletes a plot with two curves and closes the
// dialog.
TEST_F(AddPlotTest, LastUntickDeletesThePlotAndCancelLeavesTheListAsItWas) {
    ASSERT_EQ(OpenAddPlotDialog(), noErr);
    Tick("Energy");
    ASSERT_EQ(list.plotCount, 1);
    Tick("Energy");
    EXPECT_EQ(list.plotCount, 0) << "the last untick deletes the plot";
    EXPECT_FALSE(IsControlActive(Control(kAddPlotOKButton)));
    // The view had picked the plot when it was made; a pick left in place would point at a deleted
    // object.
    EXPECT_EQ(scene.view->pickedObject, nullptr);
    EXPECT_TRUE(IsMenuItemEnabled(XMenu(), XItem("Energy")));
    Tick("Energy");
    Tick("alpha");
    ASSERT_EQ(list.plotCount, 1) << "a new plot with the next tick";
    ASSERT_EQ(SendCommandToWindow(GetAddPlotDialogWindow(), 'not!'), noErr);
    EXPECT_EQ(list.plotCount, 0) << "Cancel deletes the plot being made";
    EXPECT_EQ(GetAddPlotDialogWindow(), nullptr);
}

// Builds a plot by hand and loads it into the table directly. The curve titles ENERGY and dipole
// differ in case from the columns Energy and Dipole, so the ticks prove that case is ignored when
// the two are matched.
TEST_F(AddPlotTest, TableOfAnExistingPlotTicksItsCurvesWithoutCase) {
    NPlot* plot = PlotAdd(&list);
    SetOVString(&plot->xAxis->data.title, "Molecule");
    for (const char* y : {"ENERGY", "dipole"}) {
        PlotAxis* axis = PlotAxisNew(&plot->colorHints);
        SetOVString(&axis->data.title, y);
        PlotAddCurve(plot, axis);
    }
    // The dialog is opened for its table and menu. The table is then cleared, which also drops its
    // current plot, and filled again with the plot made above.
    ASSERT_EQ(OpenAddPlotDialog(), noErr);
    PlotYAxisDBTableClear(Table());
    EXPECT_EQ(PlotYAxisDBTableGetCurrentPlot(Table()), nullptr);
    PlotYAxisDBTableAddRows(Table(), {"Molecule", "Energy", "Dipole", "alpha"}, plot, kEncodingUTF8);
    EXPECT_EQ(PlotYAxisDBTableGetCurrentPlot(Table()), plot);
    EXPECT_TRUE(Ticked("Energy"));
    EXPECT_TRUE(Ticked("Dipole"));
    EXPECT_FALSE(Ticked("alpha"));
    EXPECT_FALSE(IsMenuItemEnabled(XMenu(), XItem("Energy")));
    EXPECT_FALSE(IsMenuItemEnabled(XMenu(), XItem("Dipole")));
    // Double-clicking a row toggles it like its box.
    const DataBrowserItemID alpha = DataBrowserItemID(Row("alpha"));
    SetDataBrowserSelectedItems(Table(), 1, &alpha, kDataBrowserItemsAssign);
    OVDataBrowserLayout layout;
    ASSERT_TRUE(OVGetDataBrowserLayout(Table(), &layout));
    // Two clicks in the second column, 20 from its left edge. The plot had two curves, so alpha
    // makes the third.
    for (const OVDataBrowserRow& r : layout.visible)
        if (r.item == alpha) OVDataBrowserClick(Table(), Point{SInt16(r.top + 4), SInt16(layout.columns[1].left + 20)}, 0, 2);
    EXPECT_EQ(plot->curveCount, 3);
    EXPECT_TRUE(Ticked("alpha"));
}

// The part of an 800 x 600 view (its window's content at 0, 100) that
// other windows leave in sight: only shown document, floating and utility
// windows are avoided, and only when they leave a quarter of the view.
TEST_F(AddPlotTest, TheViewAreaInSightAvoidsTheWindowsOverIt) {
    // A Rect lists top, left, bottom and right, so this content is 800 wide and 600 high and
    // starts 100 below the global origin.
    const Rect content = {100, 0, 700, 800};
    WindowRef own = nullptr;
    ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, kWindowNoAttributes, &content, &own), noErr);
    ShowWindow(own);
    _glx* glx = scene.glx;
    // Saved because the glx belongs to the scene; its own size is put back before TearDown closes
    // it.
    const int32_t width = glx->width, height = glx->height;
    glx->window = own;
    glx->width = 800;
    glx->height = 600;
    // Global bounds become view coordinates by taking the content's top, 100, off the vertical
    // values. The sheet's left edge at 620 leaves the width from 0 to 620. The palette's content
    // begins at 520, which is 420 in the view, and the area in sight is expected to end at 404, 16
    // above that.
    const struct {
        const char* name;
        WindowClass kind;
        bool shown;
        Rect bounds;  // content, global
        // The whole view, 800 x 600 = 480000, is expected when too little is left. A quarter is
        // 120000: the sheet leaves 620 x 600 = 372000 and is avoided, while the window over nearly
        // all of it leaves a strip 10 wide, or 6000, and is ignored.
        PlotViewBox inSight;
    } cases[] = {
        {"a sheet over the right end", kDocumentWindowClass, true, {150, 620, 550, 1140}, {0, 0, 620, 600}},
        {"a palette over the bottom", kFloatingWindowClass, true, {520, 100, 800, 900}, {0, 0, 800, 404}},
        {"a window beside the view", kDocumentWindowClass, true, {100, 900, 300, 1200}, {0, 0, 800, 600}},
        {"a window over nearly all of it", kDocumentWindowClass, true, {90, -10, 710, 790}, {0, 0, 800, 600}},
        {"a dialog, which goes away", kMovableModalWindowClass, true, {150, 620, 550, 1140}, {0, 0, 800, 600}},
        {"a hidden window", kDocumentWindowClass, false, {150, 620, 550, 1140}, {0, 0, 800, 600}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        WindowRef other = nullptr;
        ASSERT_EQ(CreateNewWindow(row.kind, kWindowNoAttributes, &row.bounds, &other), noErr);
        if (row.shown) ShowWindow(other);
        const PlotViewBox box = ViewAreaInSight(glx);
        EXPECT_EQ(box.left, row.inSight.left);
        EXPECT_EQ(box.top, row.inSight.top);
        EXPECT_EQ(box.right, row.inSight.right);
        EXPECT_EQ(box.bottom, row.inSight.bottom);
        // Disposed of within the loop, or the next case would be measured with this window still
        // over the view.
        DisposeWindow(other);
    }
    // The glx lets go of the window before the window is disposed of.
    glx->window = nullptr;
    glx->width = width;
    glx->height = height;
    DisposeWindow(own);
}

// A new plot stands beside the molecule shown, clear of it and at a
// readable size (the molecule fitted into the rest of the part in sight
// when the plot would cover it); a view with no room for that size still
// keeps the plot clear of the molecule, only smaller. The view's window
// has its content at (100, 0); a palette or the sheet may stand over it.
TEST_F(AddPlotTest, ANewPlotStandsBesideTheMoleculeAtAReadableSize) {
    // Two linked atoms 3 apart give the molecule an extent, so that standing clear of it means
    // something.
    _Center* a = insertAtom(scene.molecule, nullptr, 6, kGeometryTetrahedral, 0, -1.5, 0, 0);
    _Center* b = insertAtom(scene.molecule, nullptr, 6, kGeometryTetrahedral, 0, 1.5, 0, 0);
    insertLink(scene.molecule, a, b, 1);
    boundMolecule(scene.molecule);
    _glx* glx = scene.glx;
    const Rect small = glx->rect;
    // The cases vary the room left beside the molecule. The two marked as not readable leave 420 x
    // 540 beside the sheet and 420 x 300 in the small view; there the plot must still be clear of
    // the molecule and in sight, but its size is not checked.
    const struct {
        const char* name;
        short width, height;
        float scale;           // the molecule's extent in the view
        Rect palette;          // content, global; empty: none
        bool readable;         // room for the least readable size beside the molecule
    } cases[] = {
        {"a wide view, a small molecule", 800, 600, 0.6f, {}, true},
        {"a wide view filled by the molecule", 800, 600, 3.0f, {}, true},
        {"a tall view filled by the molecule", 500, 800, 3.0f, {}, true},
        {"a palette over the right end", 900, 600, 3.0f, {150, 600, 500, 900}, true},
        {"a palette over the bottom", 700, 700, 3.0f, {560, 0, 800, 700}, true},
        {"the sheet at its own place", 800, 540, 3.0f, {160, 620, 560, 1140}, true},
        {"the sheet over the right half", 800, 540, 3.0f, {100, 420, 640, 800}, false},
        {"a view too small for a plot beside", 420, 300, 3.0f, {}, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const Rect content = {100, 0, short(100 + row.height), row.width};
        WindowRef own = nullptr, palette = nullptr;
        ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, kWindowNoAttributes, &content, &own), noErr);
        ShowWindow(own);
        // An empty Rect has bottom equal to top, so cases without a palette open none.
        if (row.palette.bottom > row.palette.top) {
            ASSERT_EQ(CreateNewWindow(kFloatingWindowClass, kWindowNoAttributes, &row.palette, &palette), noErr);
            ShowWindow(palette);
        }
        glx->window = own;
        glx->rect = Rect{0, 0, row.height, row.width};
        AdjustGLX(glx);
        glx->scale = row.scale;
        glx->transX = glx->transY = 0;
        // Taken before the dialog opens, so that the dialog's own window plays no part in the
        // limits tested below.
        const PlotViewBox inSight = ViewAreaInSight(glx);
        ASSERT_EQ(OpenAddPlotDialog(), noErr);
        Tick("Energy");
        ASSERT_EQ(list.plotCount, 1);
        const PlotViewBox plot = PlotBoxInView(list.plots[0], glx);
        PlotViewBox molecule{};
        // Measured after the tick, because making the plot may also refit the molecule; a box
        // taken earlier could be out of date.
        ASSERT_TRUE(ShownSceneBoxInView(glx, &molecule));
        // Two boxes are apart when one ends before the other begins in at least one direction.
        // Touching is allowed: a plot whose right edge is at 300 passes beside a molecule that
        // starts at 300.
        const bool apart = plot.right <= molecule.left || plot.left >= molecule.right ||
                           plot.bottom <= molecule.top || plot.top >= molecule.bottom;
        EXPECT_TRUE(apart) << "plot " << plot.left << ", " << plot.top << " .. " << plot.right << ", "
                           << plot.bottom << "; molecule " << molecule.left << ", " << molecule.top << " .. "
                           << molecule.right << ", " << molecule.bottom;
        EXPECT_GE(plot.left, inSight.left);
        EXPECT_GE(plot.top, inSight.top);
        EXPECT_LE(plot.right, inSight.right);
        EXPECT_LE(plot.bottom, inSight.bottom);
        EXPECT_GE(molecule.left, inSight.left) << "the molecule stays in sight";
        EXPECT_LE(molecule.right, inSight.right);
        EXPECT_LE(molecule.bottom, inSight.bottom);
        if (row.readable) {
            EXPECT_GE(plot.right - plot.left, 300) << "readable";
            EXPECT_GE(plot.bottom - plot.top, 200) << "readable";
        }
        SendCommandToWindow(GetAddPlotDialogWindow(), 'ok  ');
        // The next case asserts a count of 1 and expects free room, so this case's plot must go
        // first.
        PlotDeleteAll(&list);
        if (palette) DisposeWindow(palette);
        glx->window = nullptr;
        DisposeWindow(own);
    }
    glx->rect = small;
    AdjustGLX(glx);
}

// Plots of one list never stand over a molecule, however many there are
// and whatever windows are open: a second plot beside another document's
// molecule (it moved the first plot over that molecule's surface), with
// and without the sheet over the view.
TEST_F(AddPlotTest, EveryPlotKeepsClearOfEveryMoleculeShown) {
    _Center* a = insertAtom(scene.molecule, nullptr, 6, kGeometryTetrahedral, 0, -1.5, 0, 0);
    _Center* b = insertAtom(scene.molecule, nullptr, 6, kGeometryTetrahedral, 0, 1.5, 0, 0);
    insertLink(scene.molecule, a, b, 1);
    boundMolecule(scene.molecule);
    // Another document beside it, as a second file opened.
    ViewScene other;
    // Attaches the second document to the same glx, so that both molecules are shown in one view.
    ASSERT_EQ(other.attach(scene.glx), 0);
    for (double x : {-2.0, 0.0, 2.0}) insertAtom(other.molecule, nullptr, 8, kGeometryTetrahedral, 0, x, 1, 0);
    _Molecule* otherMembers[1] = {other.molecule};
    _MoleculeList otherList{};
    otherList.molecules = otherMembers;
    otherList.count = 1;
    other.view->list = &otherList;
    _glx* glx = scene.glx;
    // Makes the first document the current one, so that the dialog's plots go into its list, where
    // they are counted below.
    glx->current = scene.view;
    const Rect small = glx->rect;
    const struct {
        const char* name;
        Rect sheet;  // content, global; empty: none
    } cases[] = {{"no other window", {}}, {"the sheet open over the right", {100, 420, 640, 800}}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const Rect content = {100, 0, 640, 800};
        WindowRef own = nullptr, sheet = nullptr;
        ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, kWindowNoAttributes, &content, &own), noErr);
        ShowWindow(own);
        if (row.sheet.bottom > row.sheet.top) {
            ASSERT_EQ(CreateNewWindow(kUtilityWindowClass, kWindowNoAttributes, &row.sheet, &sheet), noErr);
            ShowWindow(sheet);
        }
        glx->window = own;
        glx->rect = Rect{0, 0, 540, 800};
        AdjustGLX(glx);
        glx->scale = 1;
        glx->transX = glx->transY = 0;
        CenterNewMoleculeInGLX(other.molecule, glx);
        const PlotViewBox inSight = ViewAreaInSight(glx);
        // Each plot gets a dialog of its own, so the list grows to three. Molecule is chosen as X
        // every time because the X column cannot be ticked, and the column ticked here must be
        // free.
        for (const char* column : {"Energy", "Dipole", "alpha"}) {
            ASSERT_EQ(OpenAddPlotDialog(), noErr);
            SetControl32BitValue(Control(kAddPlotXAxisMenu), XItem("Molecule"));
            SendCommandToWindow(GetAddPlotDialogWindow(), 'cXax');
            Tick(column);
            SendCommandToWindow(GetAddPlotDialogWindow(), 'ok  ');
        }
        ASSERT_EQ(list.plotCount, 3);
        PlotViewBox molecules{};
        ASSERT_TRUE(ShownSceneBoxInView(glx, &molecules));
        EXPECT_GE(molecules.left, inSight.left) << "the molecules stay in sight";
        EXPECT_LE(molecules.right, inSight.right);
        // Runs once all three plots stand, since placing a later one may move an earlier one or
        // the molecules. Each plot is compared with one box around everything shown, which also
        // rules out a place between the two molecules.
        for (int32_t i = 0; i < list.plotCount; ++i) {
            const PlotViewBox p = PlotBoxInView(list.plots[i], glx);
            const bool apart = p.right <= molecules.left || p.left >= molecules.right || p.bottom <= molecules.top ||
                               p.top >= molecules.bottom;
            EXPECT_TRUE(apart) << "plot " << i << " at " << p.left << ", " << p.top << " .. " << p.right << ", "
                               << p.bottom << "; molecules " << molecules.left << ", " << molecules.top << " .. "
                               << molecules.right << ", " << molecules.bottom;
            EXPECT_GE(p.left, inSight.left) << i;
            EXPECT_LE(p.right, inSight.right) << i;
            EXPECT_GE(p.top, inSight.top) << i;
            EXPECT_LE(p.bottom, inSight.bottom) << i;
            // k stays below i, so each pair is compared once: 0 with 1, then 0 and 1 with 2.
            for (int32_t k = 0; k < i; ++k) {
                const PlotViewBox q = PlotBoxInView(list.plots[k], glx);
                EXPECT_TRUE(p.right <= q.left || p.left >= q.right || p.bottom <= q.top || p.top >= q.bottom)
                    << "plots " << k << " and " << i << " apart";
            }
        }
        PlotDeleteAll(&list);
        if (sheet) DisposeWindow(sheet);
        glx->window = nullptr;
        DisposeWindow(own);
    }
    glx->rect = small;
    AdjustGLX(glx);
    // otherList is a local of this test, so the view lets go of it before it is closed, as
    // TearDown does for the first list.
    other.view->list = nullptr;
    other.close();
    // Names the first view again, so that TearDown does not find the glx pointing at the closed
    // one.
    glx->current = scene.view;
}

}  // namespace
