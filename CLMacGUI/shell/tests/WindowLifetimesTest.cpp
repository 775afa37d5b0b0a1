// Windows that hold records of another window's (the database browser's
// working list, the name database's entries, a list's spreadsheet, the
// model kit's library): each pair closes in either order without a record
// outliving its owner (quit disposes the windows front to back, so the
// front window decides the order). Freed memory is filled while these
// tests run, so that a read of it shows in every build. Also what Close and
// the save question act on and name.
#include <gtest/gtest.h>
#include <malloc.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/builder/ModelKit.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/formats/NameDatabase.h"
#include "CLMacGUI/formats/windows/DBBrowser.h"
#include "CLMacGUI/formats/windows/DBBrowserView.h"
#include "CLMacGUI/formats/windows/MiniDBBrowser.h"
#include "CLMacGUI/formats/windows/RetrieveByName.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/tests/support/PreferencesSandbox.h"
#include "CLMacGUI/sheet/windows/SheetWindow.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/App.h"
#include "CLMacGUI/shell/tests/ShellSessionTest.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/shell/ListCommands.h"
#include "CLMacGUI/shell/MainWindow.h"
#include "CLMacGUI/shell/StandardNamesDB.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "platform/carbon/controls/DataBrowser.h"
#include "platform/carbon/dialogs/Alerts.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/menus/Menus.h"
#include "platform/cf/CFBundle.h"
#include "CLMacGUI/shell/tests/support/SendAppleEvent.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFreedFill = 0xA5;  // what freed memory is filled with (glibc's M_PERTURB)

std::string WindowTitleOf(WindowRef window) {
    CFStringRef title = nullptr;
    CopyWindowTitleAsCFString(window, &title);
    char text[256] = "";
    if (title) {
        CFStringGetCString(title, text, sizeof text, kCFStringEncodingUTF8);
        CFRelease(title);
    }
    return text;
}

// Whether a stands before b in the window list (quit disposes it first).
bool Before(WindowRef a, WindowRef b) {
    for (WindowRef w = GetWindowList(); w; w = GetNextWindow(w)) {
        if (w == a) return true;
        if (w == b) return false;
    }
    return false;
}

int WindowCount() {
    int n = 0;
    for (WindowRef w = GetWindowList(); w; w = GetNextWindow(w)) ++n;
    return n;
}

class WindowLifetimes : public ShellSessionTest {
  protected:
    void SetUp() override {
        MakeTestFolder("ov_lifetimes_test");
        mallopt(M_PERTURB, kFreedFill);
        fs::copy_file(std::string(OV_SOURCE_DIR) + "/CLMacGUI/formats/windows/tests/data/phenol.sdf",
                      dir_ + "/phenol.sdf");
        Start();
    }
    void TearDown() override {
        Quit();
        mallopt(M_PERTURB, 0);
        OVEventLoopReset();
        OVClearAlerts();
        RemoveTestFolder();
    }
    // The program as it starts, its main window open.
    void Start() {
        PrefsForgetAll();
        OVClearAlerts();
        gHardwareWarningShown = 1;
        ASSERT_EQ(InstallDocumentHandlers(), noErr);
        ASSERT_EQ(InitRequiredAppleEvents(), noErr);
        getMainPreferences();
        ASSERT_EQ(InitGlobals(), noErr);
        ASSERT_EQ(Send(kAEOpenApplication), noErr);
        ASSERT_NE(gMainWindow.window, nullptr);
        SetUserFocusWindow(gMainWindow.window);
    }
    // Quit, changed documents not saved: every window goes.
    OSErr Quit() {
        if (!gMainWindow.window) return noErr;
        for (int i = 0; i < 4; ++i) OVScriptAlertAnswer(kAlertStdAlertOtherButton);  // Don't Save
        return Send(kAEQuitApplication);
    }
    static OSErr Send(AEEventID id, const std::string& file = "") {
        return SendCoreAppleEvent(id, file);
    }
    static OSStatus Choose(MenuID id, MenuCommand command) {
        MenuRef found = nullptr;
        MenuItemIndex item = 0;
        GetIndMenuItemWithCommandID(GetMenuHandle(id), command, 1, &found, &item);
        return OVChooseMenuItem(found, item);
    }
    // Runs the loop until `done` or 60 s have passed.
    static bool RunUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            OVRunEventLoopIterations(20);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // The phenol, current in the main view, with the database loaded.
    _Molecule* OpenPhenol() {
        if (Send(kAEOpenDocuments, dir_ + "/phenol.sdf") != noErr) return nullptr;
        if (ReplaceStandardNamesDB(StandardDatabaseFolder()) != 0 || !RunUntil(StandardNamesDBLoaded)) return nullptr;
        _MoleculeView* view = GetCurrentMoleculeView();
        return view ? view->molecule : nullptr;
    }
    // The browser's window; with `search`, after its Search listed the
    // phenol's hits.
    static WindowRef BrowserAfter(bool search) {
        WindowRef browser = nullptr;
        if (ShowDBBrowser() != noErr || !IsDBBrowserVisible(&browser)) return nullptr;
        if (!search) return browser;
        if (DBBrowserCommand('DBsr') != noErr) return nullptr;
        CNameDatabase* database = GetStandardNamesDB();
        if (!RunUntil([&] { return database->BusyState() == kDBIdle && HitRows(browser) > 0; })) return nullptr;
        OVRunEventLoopUntilIdle(1);
        return browser;
    }
    static UInt32 HitRows(WindowRef browser) {
        UInt32 rows = 0;
        if (ControlRef table = GetControlByRefID(browser, 1010))
            GetDataBrowserItemCount(table, kDataBrowserNoItem, false, kDataBrowserItemAnyState, &rows);
        return rows;
    }
};

// A window that holds records of another's, made the way a person makes it.
struct Holder {
    const char* what;
    bool floats;  // a floating window, which always stands before the main window
    std::function<WindowRef()> open;
};

// Each pair in every order a person can bring about: the holder closed
// first, then Quit; Quit with the holder in front; Quit with the main window
// in front (a floating window always stands before it). Every window goes
// and nothing reads freed memory (the database browser's list, made in the
// main view's pools, was freed from them after they went with the main
// window).
TEST_F(WindowLifetimes, EachPairClosesInEitherOrder) {
    const Holder holders[] = {
        {"the database browser after a search", false, [] { return BrowserAfter(true); }},
        {"the database browser before a search", false, [] { return BrowserAfter(false); }},
        {"the database browser hidden after a search", false,
         [] {
             WindowRef browser = BrowserAfter(true);
             if (browser) HideWindow(browser);
             return browser;
         }},
        {"the mini database browser", true,
         [] {
             ShowMiniDBBrowser(GetCurrentMoleculeView()->molecule);
             WindowRef mini = nullptr;
             return IsMiniDBBrowserVisible(&mini) ? mini : nullptr;
         }},
        {"the list's spreadsheet", true,
         [] {
             ShowSpreadsheet(GetCurrentMoleculeView());
             return SpreadsheetWindowForList(GetCurrentMoleculeView()->list);
         }},
        {"the model kit", true,
         [] {
             ShowModelKit();
             WindowRef kit = nullptr;
             return IsModelKitVisible(&kit) ? kit : nullptr;
         }},
    };
    enum Order { kHolderClosedFirst, kHolderInFront, kMainInFront };
    const char* const orderNames[] = {"closed first", "in front at Quit", "behind the main window at Quit"};
    for (const Holder& holder : holders)
        for (const Order order : {kHolderClosedFirst, kHolderInFront, kMainInFront}) {
            if (order == kMainInFront && holder.floats) continue;
            SCOPED_TRACE(std::string(holder.what) + ", " + orderNames[order]);
            if (!gMainWindow.window) Start();
            ASSERT_NE(OpenPhenol(), nullptr);
            WindowRef window = holder.open();
            ASSERT_NE(window, nullptr);
            if (order == kHolderClosedFirst) {
                DisposeWindow(window);
                OVRunEventLoopUntilIdle(1);
            } else {
                SelectWindow(order == kHolderInFront ? window : gMainWindow.window);
                EXPECT_EQ(Before(window, gMainWindow.window), order == kHolderInFront);
            }
            EXPECT_EQ(Quit(), noErr);
            EXPECT_EQ(gMainWindow.window, nullptr);
            EXPECT_EQ(WindowCount(), 0);
            EXPECT_EQ(CountDocuments(), 0);
            OVEventLoopReset();
        }
}

// The name database replaced (another folder chosen) while the browsers
// show its entries: they let go of them (the hit rows and the entries
// shown pointed into the freed database), and a search of the new one
// lists its hits again.
TEST_F(WindowLifetimes, TheDatabaseGoingLeavesNoneOfItsRecordsInItsWindows) {
    _Molecule* phenol = OpenPhenol();
    ASSERT_NE(phenol, nullptr);
    ASSERT_NE(phenol->nameDB.cluster, nullptr) << "the database names the phenol";
    WindowRef browser = BrowserAfter(true);
    ASSERT_NE(browser, nullptr);
    ASSERT_EQ(ShowMiniDBBrowser(phenol), noErr);
    ASSERT_NE(MiniDBBrowserShownEntry(), nullptr);

    ASSERT_EQ(ReplaceStandardNamesDB(StandardDatabaseFolder()), 0);
    EXPECT_EQ(HitRows(browser), 0u);
    EXPECT_EQ(DBBrowserEntryView()->shown, nullptr);
    EXPECT_EQ(MiniDBBrowserShownEntry(), nullptr);
    EXPECT_EQ(phenol->nameDB.cluster, nullptr);

    ASSERT_TRUE(RunUntil(StandardNamesDBLoaded));
    EXPECT_EQ(BrowserAfter(true), browser) << "the new database's hits";
}

// Close (Ctrl+W) with the list's spreadsheet clicked closes the sheet
// alone (it closed the whole document); the sheet, hidden, comes back with
// its document. With the main window in front Close closes the document,
// its sheet with it.
TEST_F(WindowLifetimes, CloseWithTheSheetInFrontClosesTheSheetAlone) {
    ASSERT_NE(OpenPhenol(), nullptr);
    _MoleculeList* list = GetCurrentMoleculeView()->list;
    ASSERT_EQ(ShowSpreadsheet(GetCurrentMoleculeView()), noErr);
    WindowRef sheet = SpreadsheetWindowForList(list);
    ASSERT_NE(sheet, nullptr);
    SelectWindow(sheet);
    SetUserFocusWindow(sheet);  // as a click in the sheet does
    const int documents = CountDocuments();
    ASSERT_EQ(Choose(129, 'clos'), noErr);
    EXPECT_FALSE(IsWindowVisible(sheet)) << "the sheet closed";
    ASSERT_NE(GetCurrentMoleculeView(), nullptr) << "the document stays";
    EXPECT_EQ(GetCurrentMoleculeView()->list, list);
    EXPECT_EQ(CountDocuments(), documents);
    ASSERT_EQ(ShowSpreadsheet(GetCurrentMoleculeView()), noErr);
    EXPECT_TRUE(IsWindowVisible(sheet)) << "shown again";

    SetUserFocusWindow(gMainWindow.window);
    OVScriptAlertAnswer(kAlertStdAlertOtherButton);  // Don't Save
    ASSERT_EQ(Choose(129, 'clos'), noErr);
    EXPECT_EQ(GetCurrentMoleculeView(), nullptr) << "the document and its sheet";
    EXPECT_FALSE(OVIsLiveWindow(sheet));
}

// The save question names a document as the main window shows it: a new
// document by its molecule ("M1", its list being "untitled n"), a retrieved
// compound by the compound's name, an opened SD file by the molecule named
// after it ("phenol", not "phenol.sdf"); a list of several molecules by the
// list's name.
TEST_F(WindowLifetimes, TheSaveQuestionNamesTheDocumentAsTheWindowShowsIt) {
    const struct {
        const char* what;
        std::function<_Molecule*()> make;
    } cases[] = {
        {"a new document",
         [] {
             if (Choose(129, 'new ') != noErr) return static_cast<_Molecule*>(nullptr);
             _Molecule* m = GetCurrentMoleculeView()->molecule;
             insertAtom(m, nullptr, 6, kGeometryTetrahedral, 0, 0, 0, 0);
             m->doc->dirty = 1;
             return m;
         }},
        {"a retrieved compound",
         [] {
             CNameDatabase* database = GetStandardNamesDB();
             std::vector<CNameEntry*> benzene = RetrieveByNameMatches(database, CFSTR("benzene"));
             if (benzene.empty() || RetrieveByNameEntry(database, benzene.front()) != noErr)
                 return static_cast<_Molecule*>(nullptr);
             RunUntil([&] {
                 _MoleculeView* v = GetCurrentMoleculeView();
                 return database->BusyState() == kDBIdle && v && v->molecule->main->centreCount > 0;
             });
             OVRunEventLoopUntilIdle(1);
             return GetCurrentMoleculeView()->molecule;
         }},
        {"an opened file",
         [this] {
             _Molecule* m = OpenPhenol();
             if (m) m->doc->dirty = 1;
             return m;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!gMainWindow.window) Start();
        ASSERT_TRUE(StandardNamesDBLoaded() || OpenPhenol());
        CloseAllDocuments();
        _Molecule* m = c.make();
        ASSERT_NE(m, nullptr);
        const std::string title = WindowTitleOf(gMainWindow.window);
        EXPECT_EQ(SaveQuestionName(m->view->list->document), title);
        OVClearAlerts();
        ASSERT_EQ(Quit(), noErr);
        ASSERT_FALSE(OVShownAlerts().empty());
        EXPECT_EQ(OVShownAlerts().front().message,
                  "Do you want to save the changes to \xE2\x80\x9C" + title + "\xE2\x80\x9D?");
        OVEventLoopReset();
    }
    Start();
    ASSERT_EQ(Choose(129, 'new '), noErr);
    _MoleculeList* list = GetCurrentMoleculeView()->list;
    insertAtom(list->molecules[0], nullptr, 6, kGeometryTetrahedral, 0, 0, 0, 0);
    ASSERT_NE(MenuAddNewListMolecule(list), nullptr);
    EXPECT_EQ(SaveQuestionName(list->document), list->name) << "several molecules: the list";
}

}  // namespace
