// The mini database browser: its rows (one per level of theory, the other
// entries of a theory as children by relative energy), and the window
// headless: filled from a molecule's cluster, kept when the same cluster
// comes again, emptied for no match, laid out, hidden and shown again, and
// replacing the current molecule by the entry shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/tests/ViewScene.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/formats/NameDatabaseRetrieve.h"
#include "CLMacGUI/formats/windows/DBBrowserView.h"
#include "CLMacGUI/formats/windows/MiniDBBrowser.h"
#include "CLMacGUI/jobs/GraphicsRun.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/Undo.h"
#include "platform/carbon/dialogs/Alerts.h"
#include "CLMacGUI/model/tests/support/PreferencesSandbox.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXPickStack.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/shell/ColorPalette.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/MainWindow.h"
#include "CLMacGUI/shell/StandardNamesDB.h"
#include "CLMacGUI/shell/StatusBar.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "CLMacGUI/shell/tests/support/SendCommand.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/menus/Menus.h"
#include "platform/carbon/windows/OVInput.h"
#include "platform/cf/CFBundle.h"

namespace {

std::string text(CFStringRef s) {
    char buffer[256] = "";
    if (s) CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8);
    return buffer;
}

struct RowsCase {
    const char* theory;
    double energy;
};

TEST(MiniDBBrowserRowsTest, OneRowPerTheoryWithItsOtherEntriesAsChildren) {
    // Reading order is not the shown order; an entry without a theory
    // before any other gets no row.
    const RowsCase entries[] = {{"6-31G*", -100.0}, {"3-21G", -99.0}, {"", -1.0}, {"3-21G", -99.5}, {"6-31G*", -99.99}};
    auto* cluster = new CNameCluster("O", CFSTR("water"), 0, entries[0].theory, 0, 18.0, entries[0].energy, 0, 0);
    for (size_t i = 1; i < std::size(entries); ++i)
        cluster->entries.push_back(new CNameEntry(nullptr, cluster, 0, entries[i].theory, 0, entries[i].energy, 0));
    std::vector<MiniDBBrowserRow*> rows = MiniDBBrowserRowsForCluster(cluster);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(text(rows[0]->text), "3-21G");
    EXPECT_DOUBLE_EQ(rows[0]->entry->energy, -99.5) << "a theory's row stands for its lowest energy";
    ASSERT_EQ(rows[0]->children.size(), 1u);
    EXPECT_EQ(text(rows[1]->text), "6-31G*");
    EXPECT_DOUBLE_EQ(rows[1]->entry->energy, -100.0);

    struct ChildCase {
        size_t row;
        const char* text;
    } children[] = {{0, "rel.Energy:1312.750000"}, {1, "rel.Energy:26.255000"}};
    for (const ChildCase& c : children) {
        std::vector<MiniDBBrowserRow*> opened = MiniDBBrowserChildRows(rows[c.row]);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(text(opened[0]->text), c.text);
        EXPECT_TRUE(opened[0]->children.empty());
        MiniDBBrowserFreeRow(opened[0]);
    }
    for (MiniDBBrowserRow* row : rows) MiniDBBrowserFreeRow(row);
    EXPECT_TRUE(MiniDBBrowserRowsForCluster(nullptr).empty());
    delete cluster;
}

// The shipped database attached to a main window, a molecule current in
// the main view, and the browser made as at start-up.
class MiniDBBrowserWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        OVSetMainBundlePath(OV_BUNDLE_DIR);
        PrefsForgetAll();
        Rect bounds = {0, 0, 100, 100};
        ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &bounds, &mainWindow), noErr);
        gMainWindow.window = mainWindow;
        database = new CNameDatabase();
        const std::string folder = std::string(OV_SOURCE_DIR) + "/resources/data/Names.ovdatabase";
        ASSERT_EQ(database->GetFromFile(folder, "Names.ovindex"), 0);
        ASSERT_EQ(AttachStandardNamesDB(database), 0);
        PublishLoadedNameDatabase(database);
        ASSERT_EQ(scene.open(200, 150), 0);
        scene.glx->isMain = 1;
        // The current molecule: the one member of a list document.
        RegisterListDocumentTypes();
        ASSERT_EQ(NewDocument(&listDoc, 'Olst', nullptr), noErr);
        ASSERT_EQ(addMoleculeList(&list, listDoc, scene.pools), 0);
        molecule = CreateMoleculeForList(list, scene.pools);
        ASSERT_NE(molecule, nullptr);
        molecule->view->glx = scene.glx;
        scene.glx->current = molecule->view;
        ASSERT_EQ(OpenMiniDBBrowser(), noErr);
        IsMiniDBBrowserVisible(&window);
        ASSERT_NE(window, nullptr);
        table = GetControlByRefID(window, 1010);
        ASSERT_NE(table, nullptr);
        for (const auto& [smiles, cluster] : database->clusters) {
            if (!twoTheories && theoryCount(cluster) >= 2) twoTheories = cluster;
            if (!other && cluster->entries.size() == 1) other = cluster;
        }
        ASSERT_NE(twoTheories, nullptr) << "the shipped database has compounds at two levels of theory";
        ASSERT_NE(other, nullptr);
    }
    void TearDown() override {
        HideWindow(window);
        scene.glx->current = nullptr;
        if (listDoc) DisposeDocument(&listDoc);
        scene.glx->isMain = 0;
        scene.close();
        PublishNameDatabase(nullptr);
        DisposeStandardNamesDB();
        gMainWindow.window = nullptr;
        DisposeWindow(mainWindow);
    }
    static size_t theoryCount(const CNameCluster* cluster) {
        std::vector<std::string> seen;
        for (const CNameEntry* e : cluster->entries)
            if (std::find(seen.begin(), seen.end(), e->theory) == seen.end()) seen.push_back(e->theory);
        return seen.size();
    }
    // The current molecule, built from the cluster's first entry.
    void moleculeOf(CNameCluster* cluster) {
        DatabaseRetrieveBuildOmolFromHit(molecule, database, cluster->entries.front(), 0);
        ASSERT_GT(molecule->main->centreCount, 0);
    }
    std::vector<DataBrowserItemID> rows() const {
        std::vector<DataBrowserItemID> items;
        GetDataBrowserItems(table, kDataBrowserNoItem, false, kDataBrowserItemAnyState, &items);
        return items;
    }
    std::string title() const {
        CFStringRef t = nullptr;
        CopyWindowTitleAsCFString(window, &t);
        std::string s = text(t);
        if (t) CFRelease(t);
        return s;
    }
    bool replaceActive() const {
        return IsControlActive(GetControlByRefID(window, 1000)) && IsControlActive(GetControlByRefID(window, 1001));
    }
    ViewScene scene;
    _DocInfo* listDoc = nullptr;
    _MoleculeList* list = nullptr;
    _Molecule* molecule = nullptr;
    WindowRef mainWindow = nullptr, window = nullptr;
    ControlRef table = nullptr;
    CNameDatabase* database = nullptr;
    CNameCluster* twoTheories = nullptr;
    CNameCluster* other = nullptr;
};

TEST_F(MiniDBBrowserWindowTest, FilledFromTheMoleculesClusterAndKeptForTheSameOne) {
    EXPECT_FALSE(IsMiniDBBrowserVisible(nullptr)) << "made hidden";
    moleculeOf(twoTheories);
    ASSERT_EQ(ShowMiniDBBrowser(molecule), noErr);
    EXPECT_TRUE(IsMiniDBBrowserVisible(nullptr));
    std::vector<DataBrowserItemID> shown = rows();
    ASSERT_EQ(shown.size(), theoryCount(twoTheories));
    // The last row is selected and its entry is in the view, which names
    // the window.
    auto* last = reinterpret_cast<MiniDBBrowserRow*>(shown.back());
    EXPECT_TRUE(IsDataBrowserItemSelected(table, shown.back()));
    EXPECT_EQ(MiniDBBrowserShownEntry(), last->entry);
    EXPECT_EQ(title(), text(twoTheories->name));
    EXPECT_TRUE(replaceActive());
    ControlRef note = GetControlByRefID(window, 1002);
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(IsControlVisible(note));
    EXPECT_TRUE(IsControlVisible(table));

    // The same cluster again: the rows stay.
    ASSERT_EQ(SetMiniDBBrowserFromSMILES(twoTheories), noErr);
    EXPECT_EQ(rows(), shown);
    // Choosing the first row shows its entry.
    SetDataBrowserSelectedItems(table, 1, &shown.front(), kDataBrowserItemsAssign);
    EXPECT_EQ(MiniDBBrowserShownEntry(), reinterpret_cast<MiniDBBrowserRow*>(shown.front())->entry);

    // Another compound, then none.
    ASSERT_EQ(SetMiniDBBrowserFromSMILES(other), noErr);
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(MiniDBBrowserShownEntry(), other->entries.front());
    ASSERT_EQ(SetMiniDBBrowserFromSMILES(nullptr), noErr);
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(MiniDBBrowserShownEntry(), nullptr);
    EXPECT_EQ(title(), "No Match");
    EXPECT_FALSE(replaceActive());
    // Nothing matches: the empty table gives way to how to search.
    EXPECT_TRUE(IsControlVisible(note));
    EXPECT_FALSE(IsControlVisible(table));
    CFStringRef hint = nullptr;
    GetControlData(note, 0, kControlStaticTextCFStringTag, sizeof hint, &hint, nullptr);
    ASSERT_NE(hint, nullptr);
    EXPECT_NE(text(hint).find("Search > Search Database"), std::string::npos) << text(hint);
    CFRelease(hint);

    // While hidden it is not refilled.
    HideWindow(window);
    ASSERT_EQ(SetMiniDBBrowserFromSMILES(other), noErr);
    EXPECT_TRUE(rows().empty());
}

TEST_F(MiniDBBrowserWindowTest, ClosingHidesAndTheStatusBarButtonTogglesIt) {
    moleculeOf(other);
    ASSERT_EQ(StatusBarShowMiniDBBrowser(molecule), noErr);
    ASSERT_TRUE(IsMiniDBBrowserVisible(nullptr));
    ASSERT_EQ(StatusBarShowMiniDBBrowser(molecule), noErr);
    EXPECT_FALSE(IsMiniDBBrowserVisible(nullptr));
    ASSERT_EQ(ShowMiniDBBrowser(molecule), noErr);
    EventRef close = nullptr;
    CreateEvent(nullptr, kEventClassWindow, kEventWindowClose, 0, 0, &close);
    SetEventParameter(close, kEventParamDirectObject, typeWindowRef, sizeof window, &window);
    SendEventToEventTarget(close, GetWindowEventTarget(window));
    ReleaseEvent(close);
    EXPECT_FALSE(IsMiniDBBrowserVisible(nullptr));
    WindowRef still = nullptr;
    IsMiniDBBrowserVisible(&still);
    EXPECT_EQ(still, window) << "closing only hides the window";
    EXPECT_EQ(rows().size(), 1u) << "the shown entry stays while hidden";
    EXPECT_EQ(ShowMiniDBBrowser(nullptr), noErr);
    EXPECT_FALSE(IsMiniDBBrowserVisible(nullptr)) << "nothing to show without a molecule";
}

TEST_F(MiniDBBrowserWindowTest, LayoutFollowsTheWindowSize) {
    struct Case {
        short width, height;
        short viewRight, viewBottom, tableLeft, tableRight, tableBottom;
    } cases[] = {
        {420, 220, 188, 200, 203, 400, 12 + 24 * 5},
        {600, 400, 260, 380, 275, 580, 12 + 24 * 13},
    };
    ControlRef view = GetControlByRefID(window, 2500);
    ASSERT_NE(view, nullptr);
    for (const Case& c : cases) {
        SizeWindow(window, c.width, c.height, true);
        Rect v, t;
        GetControlBounds(view, &v);
        GetControlBounds(table, &t);
        EXPECT_EQ(v.right, c.viewRight) << c.width;
        EXPECT_EQ(v.bottom, c.viewBottom) << c.width;
        EXPECT_EQ(t.left, c.tableLeft) << c.width;
        EXPECT_EQ(t.right, c.tableRight) << c.width;
        EXPECT_EQ(t.bottom, c.tableBottom) << c.height;
    }
}

TEST_F(MiniDBBrowserWindowTest, ReplaceTakesTheShownEntryUndoably) {
    moleculeOf(twoTheories);
    ASSERT_EQ(ShowMiniDBBrowser(molecule), noErr);
    // The molecule drawn differs from the entry: one atom moved far away.
    _Center* first = molecule->main->centres[0];
    first->x += 5.0;
    const double moved = first->x;
    ASSERT_EQ(MiniDBBrowserCommand('DBrp'), noErr);
    EXPECT_NE(molecule->main->centres[0]->x, moved);
    EXPECT_EQ(molecule->nameDB.cluster, twoTheories);
    EXPECT_STREQ(molecule->undo[0].title, "Undo Replace");
    EXPECT_EQ(MiniDBBrowserCommand('what'), eventNotHandledErr);

    // With nothing shown there is nothing to replace with.
    ASSERT_EQ(SetMiniDBBrowserFromSMILES(nullptr), noErr);
    const int32_t atoms = molecule->main->centreCount;
    EXPECT_EQ(MiniDBBrowserCommand('DBrp'), noErr);
    EXPECT_EQ(molecule->main->centreCount, atoms);
}

// "Replace all" asks first; each molecule of the document then takes its
// own compound's entry at the shown entry's theory, or its first entry; a
// molecule the database does not know is left alone.
TEST_F(MiniDBBrowserWindowTest, ReplaceAllTakesEachCompoundsOwnEntry) {
    moleculeOf(twoTheories);
    _Molecule* second = CreateMoleculeForList(list, scene.pools);
    _Molecule* unknown = CreateMoleculeForList(list, scene.pools);
    ASSERT_TRUE(second && unknown);
    DatabaseRetrieveBuildOmolFromHit(second, database, other->entries.front(), 0);
    insertAtom(unknown, nullptr, 54, 0, 0, 0, 0, 0);  // xenon
    scene.glx->current = molecule->view;
    ASSERT_EQ(ShowMiniDBBrowser(molecule), noErr);
    const std::string theory = MiniDBBrowserShownEntry()->theory;
    second->main->centres[0]->x += 5.0;
    const double moved = second->main->centres[0]->x;

    OVClearAlerts();
    OVScriptAlertAnswer(2);  // "Don't Replace"
    ASSERT_EQ(MiniDBBrowserCommand('DBrA'), noErr);
    ASSERT_EQ(OVShownAlerts().size(), 1u);
    EXPECT_EQ(OVShownAlerts()[0].message, "Replace ALL molecules in the current document with database structures?");
    EXPECT_EQ(OVShownAlerts()[0].buttons[0], "Replace");
    EXPECT_EQ(second->main->centres[0]->x, moved) << "nothing replaced";

    OVScriptAlertAnswer(1);  // "Replace"
    ASSERT_EQ(MiniDBBrowserCommand('DBrA'), noErr);
    EXPECT_NE(second->main->centres[0]->x, moved);
    EXPECT_STREQ(second->undo[0].title, "Undo Replace");
    EXPECT_EQ(second->nameDB.cluster, other);
    EXPECT_STREQ(molecule->undo[0].title, "Undo Replace");
    EXPECT_EQ(unknown->main->centreCount, 1);
    EXPECT_STRNE(unknown->undo[0].title, "Undo Replace");
    OVClearAlerts();
}

// An edit of the current molecule names it again and the visible mini
// browser follows; the status bar's retrieve refuses a molecule without a
// name-database match or a read-only one.
TEST_F(MiniDBBrowserWindowTest, AnEditNamesTheMoleculeAgainAndTheBrowserFollows) {
    moleculeOf(twoTheories);
    ASSERT_EQ(ShowMiniDBBrowser(molecule), noErr);
    ASSERT_EQ(SetMiniDBBrowserFromSMILES(other), noErr);
    ASSERT_EQ(rows().size(), 1u);
    molecule->nameDB.cluster = nullptr;
    SetOVString(&molecule->nameDB.names[1], "");
    saveUndoGeometry(molecule);
    molecule->main->centres[0]->x += 0.1;
    GeometryChange(molecule, "Undo Move");
    EXPECT_EQ(molecule->nameDB.cluster, twoTheories);
    EXPECT_EQ(GetOVStringBuffer(molecule->nameDB.names[1]), text(twoTheories->name));
    EXPECT_EQ(rows().size(), theoryCount(twoTheories));
}

TEST_F(MiniDBBrowserWindowTest, RetrieveButtonRefusesWhatItCannotReplace) {
    moleculeOf(twoTheories);
    // The lowest energy wins; of equal ones the later.
    CNameEntry* lowest = LowestEnergyEntry(twoTheories);
    ASSERT_NE(lowest, nullptr);
    for (CNameEntry* e : twoTheories->entries) EXPECT_LE(lowest->energy, e->energy);
    EXPECT_EQ(LowestEnergyEntry(nullptr), nullptr);

    _DocInfo readOnly{};
    readOnly.readOnly = kDocReadOnly;
    _DocInfo* own = molecule->doc;
    molecule->doc = &readOnly;
    EXPECT_EQ(OrvantaModelDatabaseRetrieveButton(), -54);
    molecule->doc = own;
    molecule->nameDB.cluster = nullptr;
    EXPECT_EQ(OrvantaModelDatabaseRetrieveButton(), -50);
}

// The view's molecule turns while tumbling is on and only while the window
// is shown; a press held still opens the view's menu, whose item switches
// the tumbling and picks nothing; a click without motion picks the atom
// under it, and an open colour palette takes the atom's colour.
TEST_F(MiniDBBrowserWindowTest, HeldPressSwitchesTumblingAndAClickPicksTheAtom) {
    CNameCluster* methane = database->clusters.count("C") ? database->clusters.at("C") : nullptr;
    ASSERT_NE(methane, nullptr) << "the shipped database has methane";
    moleculeOf(methane);
    ASSERT_EQ(ShowMiniDBBrowser(molecule), noErr);
    DBEntryView* view = MiniDBBrowserEntryView();
    ASSERT_NE(view->glx, nullptr);
    ASSERT_NE(view->glx->current, nullptr) << "the entry is shown";
    _MoleculeView* shown = view->glx->current;
    Rect b, content;
    GetControlBounds(view->control, &b);
    GetWindowBounds(window, kWindowContentRgn, &content);
    // Methane's carbon lies in the middle of the fitted view.
    const Point middle = {short((b.top + b.bottom) / 2), short((b.left + b.right) / 2)};
    const Point global = {short(content.top + middle.v), short(content.left + middle.h)};
    OVEventUseVirtualClock(true);

    // Held still for 3 seconds, then released.
    view->tumbling = 0;
    OVPostMouseTrackingEvent(kMouseTrackingMouseUp, global, 0, 3.0);
    OVScriptMenuAnswer(1);
    OVClickWindow(window, middle, 0, kEventMouseButtonPrimary, 1);
    EXPECT_EQ(OVLastPoppedUpMenu(), std::vector<std::string>{"Tumble"});
    OVClearMouseTrackingScript();
    OVClearMenuScript();
    EXPECT_EQ(view->tumbling, 1);
    EXPECT_EQ(shown->pickKind, 0) << "the held press picks nothing";

    auto turns = [&] {
        float before[16];
        std::copy(shown->record->rotation, shown->record->rotation + 16, before);
        OVRunEventLoopUntilIdle(0.35);
        return !std::equal(before, before + 16, shown->record->rotation);
    };
    EXPECT_TRUE(turns()) << "shown and tumbling";
    HideWindow(window);
    EXPECT_FALSE(turns()) << "hidden";
    ShowWindow(window);
    EXPECT_TRUE(turns()) << "shown again";
    view->tumbling = 0;
    EXPECT_FALSE(turns()) << "tumbling off";

    ASSERT_EQ(ShowColorPalette(), noErr);
    OVClickWindow(window, middle, 0, kEventMouseButtonPrimary, 1);
    EXPECT_EQ(shown->pickKind, kElemAtom);
    ASSERT_NE(shown->pickedObject, nullptr);
    EXPECT_EQ(static_cast<_Center*>(shown->pickedObject)->atomicNumber, 6);
    EXPECT_STREQ(ColorPaletteLabel(), "Carbon Color");
    if (WindowRef colors = IsColorPaletteVisible()) DisposeDocumentWindow(colors);
    OVEventUseVirtualClock(false);
}

}  // namespace
