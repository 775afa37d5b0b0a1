// The application end to end on the headless event model: start-up, the
// required Apple events, every menu command in three contexts, the save
// question at close and quit.
#include "CLMacGUI/documents/FileType.h"
#include "CLMacGUI/documents/MoleculeDirectory.h"
#include "CLMacGUI/documents/ListPackage.h"
#include "CLMacGUI/documents/PropArchiveReader.h"
#include "CLMacGUI/properties/Vibration.h"
#include "CLMacGUI/builder/ModelKitLibrary.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXPickStack.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/mechanics/Minimizer.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/StructureText.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/shell/UndoCommand.h"
#include "CLMacGUI/shell/ExportFile.h"
#include "CLMacGUI/shell/ListCommands.h"
#include "CLMacGUI/shell/ImageExport.h"
#include "CLMacGUI/documents/ListOpening.h"
#include "CLMacGUI/MacGLX/OpenGL/PlotDraw.h"
#include "CLMacGUI/MacGLX/OpenGL/SceneLayout.h"
#include "CLMacGUI/builder/BuilderAdd.h"
#include "CLMacGUI/shell/ViewFocus.h"
#include "CLMacGUI/shell/Alerts.h"
#include "platform/carbon/dialogs/Alerts.h"
#include "platform/carbon/qd/QDCanvas.h"
#include "CLMacGUI/shell/Animator.h"
#include "CLMacGUI/shell/tests/support/SendCommand.h"
#include "CLMacGUI/shell/App.h"
#include "CLMacGUI/shell/FragmentCopy.h"
#include "CLMacGUI/jobs/Submit.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXPick.h"
#include "CLMacGUI/sheet/Spreadsheet.h"
#include "CLMacGUI/sheet/windows/SheetWindow.h"
#include "mechanics/forcefield/MmffParamFile.h"
#include "mechanics/forcefield/MmffTermTables.h"
#include "CLMacGUI/documents/AppFolders.h"
#include "CLMacGUI/shell/Commands.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/DisplayModel.h"
#include "CLMacGUI/model/Residues.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/shell/MainWindow.h"
#include "CLMacGUI/shell/WindowMenu.h"
#include "CLMacGUI/shell/Modes.h"
#include "CLMacGUI/shell/MovieCapture.h"
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/shell/StatusBar.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "CLMacGUI/model/tests/support/PreferencesSandbox.h"
#include "CLMacGUI/model/FileReadProgress.h"
#include "CLMacGUI/shell/ProgressWindow.h"
#include "platform/carbon/dialogs/Navigation.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/windows/OVInput.h"
#include "platform/carbon/menus/Menus.h"
#include "platform/carbon/windows/OVInput.h"
#include "platform/cf/CFBundle.h"
#include "CLMacGUI/shell/tests/support/SendAppleEvent.h"

#include <gtest/gtest.h>

#include <GL/glu.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace {

// The water molecule document the documents' tests keep as a fixture.
const std::string kFixture = std::string(OV_SOURCE_DIR) + "/CLMacGUI/documents/tests/data/omol/first_save.omol";

OSStatus FailingWrite(_DocInfo*) { return ioErr; }

std::string WindowTitle(WindowRef window) {
    CFStringRef title = nullptr;
    if (!window || CopyWindowTitleAsCFString(window, &title) != noErr || !title) return "";
    char text[256] = "";
    CFStringGetCString(title, text, sizeof text, kCFStringEncodingUTF8);
    CFRelease(title);
    return text;
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The title the molecule keeps for its document window.
std::string MoleculeTitle(const _Molecule* m) {
    char text[256] = "";
    if (m->windowTitle) CFStringGetCString(m->windowTitle, text, sizeof text, kCFStringEncodingUTF8);
    return text;
}

std::string MainWindowTitle() {
    CFStringRef title = nullptr;
    CopyWindowTitleAsCFString(gMainWindow.window, &title);
    char text[256] = "";
    if (title) {
        CFStringGetCString(title, text, sizeof text, kCFStringEncodingUTF8);
        CFRelease(title);
    }
    return text;
}

class ShellApp : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        OVSetMainBundlePath(OV_BUNDLE_DIR);
        Initialize(500);  // menu bar and application handlers, once per process
    }
    static void TearDownTestSuite() { ClearMenuBar(); }
    void SetUp() override {
        char pattern[] = "/tmp/ov_app_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        setenv("TMPDIR", dir_.c_str(), 1);
        PrefsForgetAll();
        OVClearAlerts();
        // The software renderer's once-a-run warning is the view's own test.
        gHardwareWarningShown = 1;
        // As the program starts: the documents' types, then the shell's handlers.
        ASSERT_EQ(InstallDocumentHandlers(), noErr);
        ASSERT_EQ(InitRequiredAppleEvents(), noErr);
        getMainPreferences();
        ASSERT_EQ(InitGlobals(), noErr);
        ASSERT_EQ(Send(kAEOpenApplication), noErr);
        ASSERT_NE(gMainWindow.window, nullptr);
        SetUserFocusWindow(gMainWindow.window);
    }
    void TearDown() override {
        if (molecule_) DropMolecule();
        if (gMainWindow.window) {
            // Don't Save, for every document a test left unsaved (a quit
            // cancelled by an unanswered question would leave the main
            // window and its name database to the next test).
            for (int i = 0; i < 64; ++i) OVScriptAlertAnswer(kAlertStdAlertOtherButton);
            Send(kAEQuitApplication);
        }
        OVEventLoopReset();
        OVClearAlerts();
        OVSetKeyModifiers(0);
        unsetenv("TMPDIR");
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    static OSErr Send(AEEventID id, const std::vector<std::string>& files = {}) {
        return SendCoreAppleEvent(id, files);
    }
    // Chooses the item of the command in menu id.
    static OSStatus Choose(MenuID id, MenuCommand command) {
        MenuRef found = nullptr;
        MenuItemIndex item = 0;
        GetIndMenuItemWithCommandID(GetMenuHandle(id), command, 1, &found, &item);
        return OVChooseMenuItem(found, item);
    }
    // A current molecule in the main view with n atoms in a row.
    void MakeMolecule(int atoms) {
        _glx* main = GetMainGLX();
        ASSERT_NE(main, nullptr);
        ASSERT_EQ(addMolecule(&molecule_, main->pools), 0);
        ASSERT_EQ(initMolecule(molecule_, 1), 0);
        for (int i = 0; i < atoms; ++i) insertAtom(molecule_, nullptr, 6, kGeometryTetrahedral, 0, 1.5 * i, 0, 0);
        ASSERT_EQ(addMoleculeView(&view_, main->pools), 0);
        view_->molecule = molecule_;
        view_->glx = main;
        setCurrentMoleculeView(view_);
    }
    void DropMolecule() {
        _glx* main = GetMainGLX();
        if (main) {
            ViewLosingFocus(view_);
            main->current = nullptr;
            freeMoleculeView(&view_, main->pools);
            freeMolecule(molecule_, main->pools);
        }
        molecule_ = nullptr;
        view_ = nullptr;
    }
    std::string dir_;
    _Molecule* molecule_ = nullptr;
    _MoleculeView* view_ = nullptr;
};

TEST_F(ShellApp, OpenApplicationShowsTheMainWindowAndPalette) {
    EXPECT_EQ(GetCurrentMode(), OSType('View'));
    EXPECT_EQ(MainWindowTitle(), "OrvantaModel");
    WindowRef palette = IsMainToolsPaletteVisible();
    ASSERT_NE(palette, nullptr);
    Rect bounds;
    GetWindowBounds(palette, kWindowContentRgn, &bounds);
    EXPECT_EQ(bounds.right - bounds.left, 252) << "horizontal by default";
    EXPECT_EQ(bounds.bottom - bounds.top, 72);
    EXPECT_EQ(GetControl32BitValue(MainPaletteButton(4)), 1) << "the View button is down";
    EXPECT_EQ(GetInfoControlsState(), kInfoPlain);
    EXPECT_NE(getenv("ORVA_EXEC"), nullptr);
    EXPECT_TRUE(OVShownAlerts().empty());
    // Without a molecule the mode buttons are off.
    for (int i : {5, 6, 7, 8, 9, 10, 11, 12}) EXPECT_FALSE(IsControlEnabled(MainPaletteButton(i))) << i;
}

// After start-up every row of the document-type table has its init
// function: no command or file of a known type meets "not available".
TEST_F(ShellApp, EveryDocumentTypeHasItsInitAfterStartUp) {
    std::string missing;
    for (OSType type : DocumentTypesWithoutInit()) {
        char code[6] = {' ', char(type >> 24), char(type >> 16), char(type >> 8), char(type), 0};
        missing += code;
    }
    EXPECT_EQ(missing, "");
}

TEST_F(ShellApp, OpenDocumentsNeedsNoSecondMainWindow) {
    std::string file = dir_ + "/water.omol";
    fs::copy_file(kFixture, file);
    WindowRef main = gMainWindow.window;
    EXPECT_EQ(Send(kAEOpenDocuments, {file}), noErr);
    EXPECT_EQ(gMainWindow.window, main);
    // The file is a list of one, shown in the main view.
    _MoleculeView* view = GetCurrentMoleculeView();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->list, nullptr);
    EXPECT_EQ(view->list->count, 1);
    EXPECT_STREQ(view->molecule->name, "water");
    EXPECT_EQ(MainWindowTitle(), "water") << "the window is named after the molecule shown";
    EXPECT_EQ(view->molecule->main->centreCount, 3);
    EXPECT_EQ(ListDocumentOfCurrentView(), view->list->document);
    EXPECT_TRUE(OVShownAlerts().empty());
    EXPECT_EQ(Send(kAEPrintDocuments), noErr);
}

// A molecule directory opened through its input file or as the folder the
// open dialog offers: the list, its molecule and the main window are named
// after the directory, and the energy of its archive shows in the status bar, as it
// does for the single-file document the directory was written from.
TEST_F(ShellApp, AMoleculeDirectoryIsNamedAfterItsFolderAndShowsItsEnergy) {
    auto energyField = [] {
        char text[64] = "";
        int32_t length = 0;
        GetStatusBarControlText(13, sizeof text - 1, text, &length);
        return std::string(text);
    };
    const std::string single = dir_ + "/water.omol";
    fs::copy_file(std::string(OV_SOURCE_DIR) + "/CLMacGUI/surfaces/windows/tests/data/water.omol", single);
    ASSERT_EQ(Send(kAEOpenDocuments, {single}), noErr);
    _MoleculeView* view = GetCurrentMoleculeView();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->molecule->energies, nullptr) << "the fixture's archive";
    const std::string energy = energyField();
    ASSERT_NE(energy.find("au"), std::string::npos) << energy;
    FILE* previous = std::fopen(single.c_str(), "r");
    ASSERT_NE(previous, nullptr);
    for (const char* name : {"Wet Water", "Dry Water"}) {
        ASSERT_EQ(std::fseek(previous, 0, SEEK_SET), 0);
        ASSERT_EQ(SaveORVANTAMol(view->molecule, previous, name, dir_.c_str()), 0);
    }
    std::fclose(previous);
    // Through its input file, and as the folder the open dialog offers.
    const struct {
        const char* path;
        const char* name;
    } opens[] = {{"/Wet Water/input", "Wet Water"}, {"/Dry Water", "Dry Water"}};
    for (const auto& open : opens) {
        SCOPED_TRACE(open.path);
        SetStatusBarControlText(13, -1, " ");
        ASSERT_EQ(Send(kAEOpenDocuments, {dir_ + open.path}), noErr);
        EXPECT_TRUE(OVShownAlerts().empty());
        view = GetCurrentMoleculeView();
        ASSERT_NE(view, nullptr);
        ASSERT_NE(view->list, nullptr);
        EXPECT_STREQ(view->list->name, open.name);
        EXPECT_STREQ(view->molecule->name, open.name);
        EXPECT_EQ(MainWindowTitle(), open.name);
        ASSERT_NE(view->molecule->energies, nullptr);
        EXPECT_EQ(energyField(), energy);
        char* display = nullptr;
        ASSERT_EQ(ComposeDisplayNameFromFSRef(view->list->document->file, &display), noErr);
        EXPECT_STREQ(display, open.name) << "what the save question and the sheet's title show";
        std::free(display);
    }

    // A molecule without results shows none, not the one shown before.
    const std::string plain = dir_ + "/plain.omol";
    fs::copy_file(kFixture, plain);
    ASSERT_EQ(Send(kAEOpenDocuments, {plain}), noErr);
    ASSERT_EQ(GetCurrentMoleculeView()->molecule->energies, nullptr);
    EXPECT_EQ(energyField(), " ");
}

TEST_F(ShellApp, ModesFollowThePaletteAndStatusBar) {
    MakeMolecule(4);
    struct Case {
        OSType mode;
        int button;
        int32_t state;
        const char* prompt;
    } cases[] = {
        {'Dist', 10, kInfoMeasure, "Select two atoms, a bond, \xE2\x80\xA6"},
        {'Frez', -1, kInfoFreeze, "Select atom to freeze / thaw."},
        {'Dele', 8, kInfoBuild, "Select an object to delete."},
        {'Mnmz', 9, kInfoMinimize, "Starting Minimization... "},
        {'View', 4, kInfoPlain, " "},
    };
    for (const Case& c : cases) {
        switchMainMode(c.mode);
        EXPECT_EQ(GetCurrentMode(), c.mode);
        for (int i = 0; i < kPaletteButtonCount; ++i)
            EXPECT_EQ(GetControl32BitValue(MainPaletteButton(i)), i == c.button ? 1 : 0) << c.mode << " " << i;
        EXPECT_EQ(GetInfoControlsState(), c.state);
        char text[256];
        int32_t length = 0;
        ASSERT_EQ(GetStatusBarControlText(0, 255, text, &length), 0);
        EXPECT_STREQ(text, c.prompt);
        if (c.mode != 'Mnmz') continue;
        // The run started; a mode asked for meanwhile stops it and waits
        // for its end.
        EXPECT_EQ(gModeBeforeMinimize, OSType('Dele'));
        ASSERT_EQ(isMinimizerRunning(), molecule_);
        switchMainMode('View');
        EXPECT_EQ(GetCurrentMode(), OSType('Mnmz'));
        EXPECT_EQ(gModeBeforeMinimize, OSType('View'));
        WaitForMinimizer(molecule_);
        EXPECT_EQ(isMinimizerRunning(), nullptr);
    }
    // Freeze mode counts the frozen atoms.
    molecule_->main->centres[1]->flags |= kCenterFrozen;
    switchMainMode('Frez');
    char info[256];
    int32_t length = 0;
    GetStatusBarControlText(1, 255, info, &length);
    EXPECT_STREQ(info, "1 of 4 atoms frozen");
}

// Every item of the menu bar (but those that start the desktop's viewers)
// chosen with no molecule, with an empty one and
// with a molecule of four atoms: no crash; disabled items do nothing;
// commands of subsystems not built yet say so.
TEST_F(ShellApp, EveryMenuCommandInThreeContexts) {
    for (int context = 0; context < 3; ++context) {
        if (context == 1) MakeMolecule(0);
        if (context == 2) {
            DropMolecule();
            MakeMolecule(4);
        }
        std::vector<std::pair<MenuRef, MenuItemIndex>> items;
        std::function<void(MenuRef)> collect = [&](MenuRef menu) {
            for (MenuItemIndex i = 1; i <= CountMenuItems(menu); ++i) {
                MenuRef sub = nullptr;
                if (GetMenuItemHierarchicalMenu(menu, i, &sub) == noErr && sub) collect(sub);
                MenuCommand command = 0;
                GetMenuItemCommandID(menu, i, &command);
                // 'abou' runs its window modally until OK (AboutWindowTest);
                // so do the calculation dialogs, and Submit asks to save
                // first (the jobs' tests and screen test); Retrieve runs its
                // name dialog modally (the database windows' screen test).
                const bool modal = command == 'abou' || command == 'Calc' || command == 'Scal' || command == 'SubO' ||
                                   command == 'Subm' || command == 'Rtrv';
                if (command && command != 'quit' && command != 'Help' && command != 'rNot' && !modal)
                    items.push_back({menu, i});
            }
        };
        for (MenuRef menu : OVMenuBarMenus()) collect(menu);
        ASSERT_GT(items.size(), 100u);
        for (auto [menu, item] : items) {
            MenuCommand command = 0;
            GetMenuItemCommandID(menu, item, &command);
            OVClearAlerts();
            OSStatus status = OVChooseMenuItem(menu, item);
            std::string name = CommandItemText(HICommand {kHICommandFromMenu, command, {menu, item}});
            for (const OVAlertRecord& alert : OVShownAlerts()) {
                // Printing says so when CUPS' lp or a printer is missing.
                bool expected = alert.message.find("is not available yet.") != std::string::npos ||
                                alert.message == "No printer is available.";
                EXPECT_TRUE(expected) << context << " '" << name << "': " << alert.message;
            }
            if (status == kDocUnimplementedErr) {
                ASSERT_EQ(OVShownAlerts().size(), 1u) << name;
                EXPECT_EQ(OVShownAlerts()[0].type, kAlertNoteAlert);
            }
            switchMainMode('View');
        }
        ASSERT_NE(gMainWindow.window, nullptr) << "no command closed the main window";
    }
}

// A completed edit shows the molecule's point group in the status bar's
// symmetry field.
TEST_F(ShellApp, EditsShowThePointGroupInTheSymmetryField) {
    MakeMolecule(0);
    for (int k = 0; k < 6; ++k) {
        const double a = k * M_PI / 3;
        insertAtom(molecule_, nullptr, 6, kGeometryTrigonal, 0, 1.39 * std::cos(a), 1.39 * std::sin(a), 0);
        insertAtom(molecule_, nullptr, 1, kGeometryTerminal, 0, 2.47 * std::cos(a), 2.47 * std::sin(a), 0);
    }
    auto field = [] {
        char text[32] = {0};
        int32_t length = 0;
        GetStatusBarControlText(17, sizeof text - 1, text, &length);
        return std::string(text, size_t(std::max(0, std::min<int32_t>(length, 31))));
    };
    GeometryChange(molecule_, "Undo Add Atom");
    EXPECT_EQ(field(), "D6h");
    molecule_->main->centres[1]->z = 0.5;  // one hydrogen out of the plane
    GeometryChange(molecule_, "Undo Move");
    EXPECT_EQ(field(), "Cs ");
    DropMolecule();
}

TEST_F(ShellApp, StatusRulesOverContexts) {
    MenuRef geometry = GetMenuHandle(133);
    MenuRef model = GetMenuHandle(132);
    ASSERT_NE(geometry, nullptr);
    auto enabled = [](MenuRef menu, MenuCommand command) {
        MenuRef found = nullptr;
        MenuItemIndex item = 0;
        GetIndMenuItemWithCommandID(menu, command, 1, &found, &item);
        OVUpdateMenuStatus(found, kMenuContextPullDown);
        return IsMenuItemEnabled(found, item) != 0;
    };
    auto marked = [](MenuRef menu, MenuCommand command) {
        MenuRef found = nullptr;
        MenuItemIndex item = 0;
        GetIndMenuItemWithCommandID(menu, command, 1, &found, &item);
        OVUpdateMenuStatus(found, kMenuContextPullDown);
        CharParameter mark = 0;
        GetItemMark(found, item, &mark);
        return mark == checkMark;
    };
    EXPECT_FALSE(enabled(geometry, 'Dist'));
    EXPECT_FALSE(enabled(model, 'Blsp'));
    EXPECT_TRUE(enabled(GetMenuHandle(138), 'pref'));
    MakeMolecule(3);
    EXPECT_TRUE(enabled(geometry, 'Dist'));
    EXPECT_TRUE(enabled(geometry, 'Angl'));
    EXPECT_FALSE(enabled(geometry, 'Dihd')) << "three atoms";
    EXPECT_TRUE(enabled(model, 'Blsp'));
    EXPECT_TRUE(marked(model, 'Blsp')) << "new molecules are ball and spoke";
    EXPECT_TRUE(enabled(GetMenuHandle(134), 'Mbnd'));

    // A read-only document disables the editing modes.
    _DocInfo* doc = nullptr;
    NewDocument(&doc, 'Olst', nullptr);
    doc->readOnly = kDocReadOnly;
    molecule_->doc = doc;
    EXPECT_FALSE(enabled(GetMenuHandle(134), 'Mbnd'));
    EXPECT_FALSE(enabled(geometry, 'Frez'));
    EXPECT_TRUE(enabled(geometry, 'Dist'));
    molecule_->doc = nullptr;
    DisposeDocument(&doc);

    // Shift turns Define Point into Define Ligand, in the menu and the mode.
    OVSetKeyModifiers(0x0200);
    MenuRef found = nullptr;
    MenuItemIndex item = 0;
    GetIndMenuItemWithCommandID(geometry, 'Dfpt', 1, &found, &item);
    EXPECT_EQ(OVChooseMenuItem(found, item), noErr);
    EXPECT_EQ(GetCurrentMode(), OSType('Dflg'));
    Str255 text;
    GetMenuItemText(found, item, text);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), "Define Ligand");
    OVSetKeyModifiers(0);

    // Option shows the JMol flavour of the XYZ export.
    MenuRef exportMenu = nullptr;
    GetIndMenuItemWithCommandID(GetMenuHandle(129), 'xyz ', 1, &exportMenu, &item);
    ASSERT_NE(exportMenu, nullptr);
    auto itemText = [&]() {
        Str255 t;
        GetMenuItemText(exportMenu, item, t);
        return std::string(reinterpret_cast<char*>(t + 1), t[0]);
    };
    OVSetKeyModifiers(0x0800);
    OVUpdateMenuStatus(exportMenu, kMenuContextPullDown);
    EXPECT_EQ(itemText(), "XYZ (JMol)\xC9") << "Mac Roman ellipsis";
    OVSetKeyModifiers(0);
    OVUpdateMenuStatus(exportMenu, kMenuContextPullDown);
    EXPECT_EQ(itemText(), "XYZ\xC9");
    EXPECT_TRUE(IsMenuItemEnabled(exportMenu, item));

    // Model styles check the molecule's model.
    GetIndMenuItemWithCommandID(model, 'Wire', 1, &found, &item);
    OVChooseMenuItem(found, item);
    EXPECT_EQ(molecule_->main->model, 0);
    EXPECT_TRUE(marked(model, 'Wire'));
    EXPECT_FALSE(marked(model, 'Blsp'));
    // Labels toggle against their check mark.
    GetIndMenuItemWithCommandID(model, 'sLab', 1, &found, &item);
    OVChooseMenuItem(found, item);
    EXPECT_EQ(molecule_->main->labels, 1);
    EXPECT_TRUE(molecule_->main->centres[0]->flags & kCenterLabelShown);
    OVChooseMenuItem(found, item);
    EXPECT_EQ(molecule_->main->labels, 0);
}

TEST_F(ShellApp, OpenChangeCloseSaveAndReopenAFixture) {
    std::string file = dir_ + "/water.omol";
    fs::copy_file(kFixture, file);
    const std::string original = Slurp(file);
    ASSERT_EQ(Send(kAEOpenDocuments, {file}), noErr);
    _MoleculeView* view = GetCurrentMoleculeView();
    ASSERT_NE(view, nullptr);
    _DocInfo* listDoc = ListDocumentOfCurrentView();
    ASSERT_NE(listDoc, nullptr);
    EXPECT_FALSE(IsAnyListObjectDirty(listDoc));

    // A model change makes the list dirty.
    EXPECT_EQ(Choose(132, 'Wire'), noErr);
    EXPECT_EQ(view->molecule->main->model, 0);
    EXPECT_TRUE(IsAnyListObjectDirty(listDoc));

    // Closing asks; Cancel keeps the list and the file.
    OVClearAlerts();
    OVScriptAlertAnswer(kAlertStdAlertCancelButton);
    EXPECT_EQ(Choose(129, 'clos'), userCanceledErr);
    ASSERT_EQ(OVShownAlerts().size(), 1u);
    EXPECT_EQ(OVShownAlerts()[0].message, "Do you want to save the changes to \xE2\x80\x9Cwater\xE2\x80\x9D?");
    EXPECT_EQ(GetCurrentMoleculeView(), view);
    EXPECT_EQ(Slurp(file), original);

    // A save that fails keeps the list, dirty, and the file as it was.
    DocWriteProc write = listDoc->write;
    listDoc->write = FailingWrite;
    OVScriptAlertAnswer(kAlertStdAlertOKButton);
    EXPECT_EQ(Choose(129, 'clos'), userCanceledErr);
    listDoc->write = write;
    EXPECT_TRUE(IsAnyListObjectDirty(listDoc));
    EXPECT_EQ(GetCurrentMoleculeView(), view);
    EXPECT_EQ(Slurp(file), original);
    // Quit is refused the same way and everything keeps running.
    OVScriptAlertAnswer(kAlertStdAlertCancelButton);
    EXPECT_EQ(Send(kAEQuitApplication), userCanceledErr);
    EXPECT_NE(gMainWindow.window, nullptr);

    // Save at the question writes the file and the list closes.
    OVScriptAlertAnswer(kAlertStdAlertOKButton);
    EXPECT_EQ(Choose(129, 'clos'), noErr);
    EXPECT_NE(Slurp(file), original);
    EXPECT_EQ(GetCurrentMoleculeView(), nullptr);
    // The model kit's library is a list document with a document for each molecule.
    const int library = gModelKitLibrary ? 1 + gModelKitLibrary->count : 0;
    EXPECT_EQ(CountDocuments() - library, 4) << "the main window, the palette, the model kit and the mini database browser";

    // Opened again, it is the same molecule, drawn as it was saved.
    OVClearAlerts();
    ASSERT_EQ(Send(kAEOpenDocuments, {file}), noErr);
    view = GetCurrentMoleculeView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->molecule->main->centreCount, 3);
    EXPECT_EQ(view->molecule->main->centres[0]->atomicNumber, 8);
    EXPECT_FALSE(IsAnyListObjectDirty(ListDocumentOfCurrentView()));
    EXPECT_TRUE(OVShownAlerts().empty());
}

// Ctrl+W (File > Close) while a palette has the keys, as after a click in
// one of its fields: the list of the main window closes (the palette goes
// only by its close box).
TEST_F(ShellApp, CloseWhileAPaletteHasTheKeysClosesTheList) {
    ASSERT_EQ(Choose(129, 'new '), noErr);
    ASSERT_NE(GetCurrentMoleculeView(), nullptr);
    ASSERT_EQ(Choose(136, 'Prop'), noErr);
    WindowRef palette = nullptr;
    for (WindowRef w = GetWindowList(); w; w = GetNextWindow(w))
        if (WindowTitle(w) == "Molecule Properties" && IsWindowVisible(w)) palette = w;
    ASSERT_NE(palette, nullptr);
    SetUserFocusWindow(palette);
    EXPECT_EQ(Choose(129, 'clos'), noErr);
    EXPECT_EQ(GetCurrentMoleculeView(), nullptr) << "Close closed the palette and left the list open";
}

TEST_F(ShellApp, AListPackageOpensAsOneListAndSavesInPlace) {
    // A package of two molecules, written by the documents' own writer.
    ASSERT_EQ(Choose(129, 'new '), noErr);
    _MoleculeList* list = GetCurrentMoleculeView()->list;
    insertAtom(list->molecules[0], nullptr, 6, kGeometryTetrahedral, 0, 0, 0, 0);
    ASSERT_EQ(Choose(129, 'Nmol'), noErr);
    insertAtom(list->molecules[1], nullptr, 7, kGeometryTetrahedral, 0, 0, 0, 0);
    insertAtom(list->molecules[1], nullptr, 1, kGeometryTetrahedral, 0, 1, 0, 0);
    std::string package = dir_ + "/pair.olst";
    ASSERT_EQ(SaveListPackage(list, package.c_str(), false), 0);
    OVScriptAlertAnswer(kAlertStdAlertOtherButton);  // Don't Save
    ASSERT_EQ(Choose(129, 'clos'), noErr);
    ASSERT_EQ(GetCurrentMoleculeView(), nullptr);

    // The folder opens as one list; Save writes it back in place.
    OVClearAlerts();
    ASSERT_EQ(Send(kAEOpenDocuments, {package}), noErr);
    EXPECT_TRUE(OVShownAlerts().empty());
    _MoleculeView* view = GetCurrentMoleculeView();
    ASSERT_NE(view, nullptr);
    list = view->list;
    ASSERT_EQ(list->count, 2);
    EXPECT_EQ(list->molecules[1]->main->centreCount, 2);
    EXPECT_EQ(ListDocumentOfCurrentView()->type, OSType('Olst'));
    EXPECT_EQ(Choose(132, 'Spfl'), noErr);
    EXPECT_TRUE(IsAnyListObjectDirty(list->document));
    EXPECT_EQ(Choose(129, 'save'), noErr);
    EXPECT_FALSE(IsAnyListObjectDirty(list->document));
    EXPECT_TRUE(OVShownAlerts().empty());
    // A clean list closes without a question.
    EXPECT_EQ(Choose(129, 'clos'), noErr);
    EXPECT_TRUE(OVShownAlerts().empty());

    // A folder that is neither a package nor holds molecules is skipped with a note.
    fs::create_directory(dir_ + "/empty");
    EXPECT_EQ(Send(kAEOpenDocuments, {dir_ + "/empty"}), userCanceledErr);
    ASSERT_EQ(OVShownAlerts().size(), 1u);
    EXPECT_NE(OVShownAlerts()[0].message.find("wasn't in a format recognized"), std::string::npos);
}

// An undo that changes a list marks its document changed, so closing or
// quitting asks about it.
TEST_F(ShellApp, AnUndoOfAListMarksItChanged) {
    ASSERT_EQ(Choose(129, 'new '), noErr);
    _MoleculeList* list = GetCurrentMoleculeView()->list;
    insertAtom(list->molecules[0], nullptr, 6, kGeometryTetrahedral, 0, 0, 0, 0);
    ASSERT_EQ(Choose(136, 'Sprd'), noErr);  // the sheet holds the list's undo state
    ASSERT_EQ(Choose(129, 'Nmol'), noErr);
    ASSERT_EQ(list->count, 2);
    ASSERT_EQ(GetUndoMenuState()->target, kUndoList) << GetUndoMenuState()->title;
    list->document->dirty = 0;
    for (int32_t i = 0; i < list->count; ++i) list->molecules[i]->doc->dirty = 0;
    ASSERT_EQ(DoUndo(), 0);
    EXPECT_EQ(list->count, 1) << "the molecule added is taken out";
    EXPECT_TRUE(IsAnyListObjectDirty(list->document));
}

TEST_F(ShellApp, NewListMoleculesAndTheListCommands) {
    auto status = [](MenuID id, MenuCommand command, bool* marked) {
        MenuRef found = nullptr;
        MenuItemIndex item = 0;
        GetIndMenuItemWithCommandID(GetMenuHandle(id), command, 1, &found, &item);
        OVUpdateMenuStatus(found, kMenuContextPullDown);
        CharParameter mark = 0;
        GetItemMark(found, item, &mark);
        if (marked) *marked = mark == checkMark;
        return IsMenuItemEnabled(found, item) != 0;
    };
    // 'new ' makes a dirty untitled list with one empty molecule and enters 'Addf'.
    EXPECT_EQ(Choose(129, 'new '), noErr);
    _MoleculeView* view = GetCurrentMoleculeView();
    ASSERT_NE(view, nullptr);
    _MoleculeList* list = view->list;
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, 1);
    EXPECT_EQ(GetCurrentMode(), OSType('Addf'));
    EXPECT_NE(std::string(list->name).find("untitled"), std::string::npos);
    EXPECT_FALSE(status(129, 'Nmol', nullptr)) << "the list has no atoms yet";

    // Choosing the View tool in the new, empty document keeps it: it was
    // silently discarded.
    int documents = CountDocuments();
    switchMainMode('View');
    ASSERT_EQ(GetCurrentMoleculeView(), view);
    EXPECT_EQ(CountDocuments(), documents) << "the list and its molecule stay";
    EXPECT_EQ(list->count, 1);
    switchMainMode('Addf');

    // A list of two: the empty second molecule is dropped on leaving 'Addf'.
    view = GetCurrentMoleculeView();
    list = view->list;
    insertAtom(view->molecule, nullptr, 6, kGeometryTetrahedral, 0, 0, 0, 0);
    insertAtom(view->molecule, nullptr, 8, kGeometryTetrahedral, 0, 1.2, 0, 0);
    EXPECT_TRUE(status(129, 'Nmol', nullptr));
    EXPECT_FALSE(status(132, 'Cupl', nullptr)) << "one molecule";
    EXPECT_EQ(Choose(129, 'Nmol'), noErr);
    EXPECT_EQ(list->count, 2);
    EXPECT_EQ(GetCurrentMoleculeView()->molecule, list->molecules[1]);
    // Over the new, empty molecule New Molecule is off: a list never gets a
    // second empty molecule.
    EXPECT_FALSE(status(129, 'Nmol', nullptr));
    EXPECT_EQ(Choose(129, 'Nmol'), eventNotHandledErr);
    EXPECT_EQ(list->count, 2);
    switchMainMode('View');
    EXPECT_EQ(list->count, 1);
    EXPECT_EQ(GetCurrentMoleculeView()->molecule, list->molecules[0]);

    // Coupling needs more than one molecule; the global model reaches every one.
    EXPECT_EQ(Choose(129, 'Nmol'), noErr);
    insertAtom(list->molecules[1], nullptr, 7, kGeometryTetrahedral, 0, 0, 0, 0);
    switchMainMode('View');
    ASSERT_EQ(list->count, 2);
    bool marked = false;
    bool coupled = list->coupled != 0;
    EXPECT_TRUE(status(132, 'Cupl', &marked));
    EXPECT_EQ(marked, coupled);
    EXPECT_EQ(Choose(132, 'Cupl'), noErr);
    EXPECT_EQ(list->coupled != 0, !coupled);
    EXPECT_TRUE(status(132, 'Gmod', &marked));
    bool global = (list->globalFlags & kListGlobalModel) != 0;
    EXPECT_EQ(marked, global);
    if (global) {
        EXPECT_EQ(Choose(132, 'Gmod'), noErr);  // off first
    }
    EXPECT_EQ(Choose(132, 'Tube'), noErr);
    EXPECT_EQ(list->molecules[1]->main->model, 2);
    EXPECT_NE(list->molecules[0]->main->model, 2) << "without the global model only the current one";
    EXPECT_EQ(Choose(132, 'Gmod'), noErr);
    EXPECT_TRUE(list->globalFlags & kListGlobalModel);
    EXPECT_EQ(Choose(132, 'Wire'), noErr);
    EXPECT_EQ(list->molecules[0]->main->model, 0);
    EXPECT_EQ(list->molecules[1]->main->model, 0);
    // Labels always reach the whole list.
    EXPECT_EQ(Choose(132, 'sLab'), noErr);
    EXPECT_EQ(list->molecules[0]->main->labels, 1);
    EXPECT_EQ(list->molecules[1]->main->labels, 1);

    // Several molecules shown together, and back to one.
    EXPECT_EQ(Choose(136, 'Mult'), noErr);
    EXPECT_EQ(list->multiple, 1);
    EXPECT_EQ(Choose(136, 'Sing'), noErr);
    EXPECT_EQ(list->multiple, 0);
    EXPECT_TRUE(status(129, 'svas', nullptr));
    EXPECT_TRUE(IsAnyListObjectDirty(list->document));

    // Stepping through the list stops at its ends; playing from the last
    // molecule runs backwards.
    auto send = [](UInt32 command) {
        HICommand hi {};
        hi.commandID = command;
        return DoShellCommand(hi);
    };
    ASSERT_EQ(GetCurrentMoleculeView()->molecule, list->molecules[1]);
    EXPECT_EQ(send('Fwd '), noErr);
    EXPECT_EQ(GetCurrentMoleculeView()->molecule, list->molecules[1]);
    EXPECT_EQ(send('Back'), noErr);
    EXPECT_EQ(GetCurrentMoleculeView()->molecule, list->molecules[0]);
    EXPECT_EQ(send('Back'), noErr);
    EXPECT_EQ(GetCurrentMoleculeView()->molecule, list->molecules[0]);
    EXPECT_EQ(send('Fwd '), noErr);
    EXPECT_EQ(list->current, 1);
    // The status bar's popup names the list's molecules and marks the current one.
    ControlRef popup = StatusBarControl(12);
    ASSERT_NE(GetControlPopupMenuHandle(popup), nullptr);
    EXPECT_EQ(CountMenuItems(GetControlPopupMenuHandle(popup)), 2);
    EXPECT_EQ(GetControl32BitValue(popup), 2);
    // Choosing the first name there makes it current.
    Rect bounds;
    GetControlBounds(popup, &bounds);
    OVScriptMenuAnswer(1);
    HandleControlClick(popup, Point {short(bounds.top + 2), short(bounds.left + 2)}, 0, nullptr);
    EXPECT_EQ(GetCurrentMoleculeView()->molecule, list->molecules[0]);
    EXPECT_EQ(list->current, 0);
    EXPECT_EQ(send('Fwd '), noErr);
    EXPECT_EQ(send('Play'), noErr);
    EXPECT_EQ(list->animate, 1);
    EXPECT_EQ(list->direction, -1);
    EXPECT_TRUE(IsControlVisible(StatusBarControl(6)));
    EXPECT_EQ(send('Back'), noErr);
    EXPECT_EQ(list->current, 1) << "no stepping while it plays";
    EXPECT_EQ(send('Paus'), noErr);
    EXPECT_EQ(list->animate, 0);
    EXPECT_TRUE(IsControlVisible(StatusBarControl(5)));
    EXPECT_FALSE(IsControlVisible(StatusBarControl(6)));
}

// Ribbons reach the current molecule alone, or every molecule of the list
// under the global model, keep each molecule's colour mode, and check their
// Model-menu item while shown. Picked atoms take a display model of their
// own and give it back.
TEST_F(ShellApp, RibbonsFollowTheGlobalModelAndPickedAtomsTheirModel) {
    auto marked = [](MenuCommand command) {
        MenuRef found = nullptr;
        MenuItemIndex item = 0;
        GetIndMenuItemWithCommandID(GetMenuHandle(132), command, 1, &found, &item);
        OVUpdateMenuStatus(found, kMenuContextPullDown);
        CharParameter mark = 0;
        GetItemMark(found, item, &mark);
        return IsMenuItemEnabled(found, item) && mark == checkMark;
    };
    auto twoResidues = [](_Molecule* m) {
        for (int r = 0; r < 2; ++r) {
            _Center* atom = insertAtom(m, nullptr, 6, kGeometryTetrahedral, 0, 1.5 * r, 0, 0);
            addSingleResidueCenter(insertResidue(m, "GLY"), atom);
        }
    };
    ASSERT_EQ(Choose(129, 'new '), noErr);
    _MoleculeList* list = GetCurrentMoleculeView()->list;
    twoResidues(list->molecules[0]);
    ASSERT_EQ(Choose(129, 'Nmol'), noErr);
    twoResidues(list->molecules[1]);
    switchMainMode('View');
    ASSERT_EQ(list->count, 2);
    _Molecule* first = list->molecules[0];
    _Molecule* current = GetCurrentMoleculeView()->molecule;
    ASSERT_EQ(current, list->molecules[1]);
    if (list->globalFlags & kListGlobalModel) {
        EXPECT_EQ(Choose(132, 'Gmod'), noErr);
    }
    first->main->ribbonWord = kRibbonByChain;
    current->main->ribbonWord = kRibbonBySecondary;
    auto shown = [](const _Molecule* m) { return m->main->ribbonWord & 0xffffu; };

    EXPECT_FALSE(marked('Ribn'));
    EXPECT_EQ(Choose(132, 'Ribn'), noErr);
    EXPECT_EQ(shown(current), 1u);
    EXPECT_EQ(shown(first), 0u) << "without the global model only the current molecule";
    EXPECT_EQ(current->main->ribbonWord & 0xffff0000u, kRibbonBySecondary) << "its colour mode kept";
    EXPECT_TRUE(marked('Ribn'));
    EXPECT_TRUE(IsAnyListObjectDirty(list->document));

    EXPECT_EQ(Choose(132, 'Gmod'), noErr);
    EXPECT_EQ(Choose(132, 'Ribn'), noErr);
    EXPECT_EQ(shown(current), 0u);
    EXPECT_EQ(shown(first), 0u);
    EXPECT_FALSE(marked('Ribn'));
    EXPECT_EQ(Choose(132, 'Ribn'), noErr);
    EXPECT_EQ(shown(first), 1u) << "the global model reaches every molecule";
    EXPECT_EQ(first->main->ribbonWord & 0xffff0000u, kRibbonByChain);

    // Only the picked atoms of this molecule change.
    _glx* glx = current->view->glx;
    ASSERT_NE(glx, nullptr);
    clearPickStack(glx);
    const element atom{kElemAtom, uintptr_t(current->main->centres[0]), 0, nullptr};
    const element other{kElemAtom, uintptr_t(first->main->centres[0]), 0, nullptr};
    ASSERT_EQ(pushPickStack(glx, &other), 0);
    ASSERT_EQ(pushPickStack(glx, &atom), 0);
    ModelChangeSelectedItems(current, 4);
    EXPECT_EQ(current->main->centres[0]->model, 4);
    EXPECT_EQ(current->main->centres[1]->model, -1);
    EXPECT_EQ(first->main->centres[0]->model, -1) << "an atom of another molecule on the stack";
    ModelChangeSelectedItems(current, -1);
    EXPECT_EQ(current->main->centres[0]->model, -1);
    clearPickStack(glx);
}

// While a vibration plays the view draws its current frame in the
// molecule's place: every Model-menu toggle reaches each frame as it
// reaches the molecule, on and off, whether the mode plays one frame or
// several (the frames kept the settings they were made with).
TEST_F(ShellApp, ModelTogglesReachEveryFrameOfAPlayingVibration) {
    // A setting as the view shows it; labels count only when every atom's
    // label bit agrees with the structure's flag.
    const struct {
        MenuCommand command;
        int32_t (*setting)(const _Molecule*);
    } kToggles[] = {
        {'Hydr', [](const _Molecule* m) { return m->main->hydrogens; }},
        {'HBnd', [](const _Molecule* m) { return m->main->hBondDisplay; }},
        {'sLab', [](const _Molecule* m) {
             for (int32_t i = 0; i < m->main->centreCount; ++i)
                 if (((m->main->centres[i]->flags & kCenterLabelShown) != 0) != (m->main->labels != 0)) return -1;
             return m->main->labels;
         }},
        {'Ribn', [](const _Molecule* m) { return int32_t(m->main->ribbonWord & 0xffffu); }},
    };
    ASSERT_EQ(Choose(129, 'new '), noErr);
    _MoleculeList* list = GetCurrentMoleculeView()->list;
    _Molecule* m = list->molecules[0];
    for (int r = 0; r < 2; ++r) {  // two residues, so that ribbons may be shown
        _Center* atom = insertAtom(m, nullptr, 6, kGeometryTetrahedral, 0, 1.5 * r, 0, 0);
        addSingleResidueCenter(insertResidue(m, "GLY"), atom);
    }
    switchMainMode('View');
    ASSERT_EQ(readOldProparcData(m, "VIBFREQ\n 1\n 1000.0 A\n 0 0 0.1 0 0 -0.1\n"), 0);
    for (int32_t steps : {1, 6}) {
        SCOPED_TRACE(steps);
        m->vibration.frameSteps = steps;
        ASSERT_EQ(VibrationTurnMolAnimationOn(m, 0), 0);
        const _MoleculeList* frames = m->vibration.frames;
        ASSERT_NE(frames, nullptr);
        ASSERT_EQ(frames->count, steps);
        for (const auto& toggle : kToggles) {
            const char name[5] = {char(toggle.command >> 24), char(toggle.command >> 16), char(toggle.command >> 8),
                                  char(toggle.command), 0};
            for (int pass = 0; pass < 2; ++pass) {
                const int32_t before = toggle.setting(m);
                ASSERT_EQ(Choose(132, toggle.command), noErr) << name;
                EXPECT_EQ(toggle.setting(m), before ? 0 : 1) << name << " pass " << pass;
                for (int32_t k = 0; k < frames->count; ++k)
                    EXPECT_EQ(toggle.setting(frames->molecules[k]), toggle.setting(m)) << name << " frame " << k;
            }
        }
        // The display model reaches the frames too, and the molecule's title
        // says when it is hidden.
        for (MenuCommand style : {'Tube', 'Hide', 'Wire'}) {
            ASSERT_EQ(Choose(132, style), noErr);
            for (int32_t k = 0; k < frames->count; ++k) EXPECT_EQ(frames->molecules[k]->main->model, m->main->model);
            const bool hidden = MoleculeTitle(m).find("[Hidden]") != std::string::npos;
            EXPECT_EQ(hidden, style == 'Hide') << MoleculeTitle(m);
        }
    }
    VibrationTurnMolAnimationOff(m);
}

const std::string kShellData = std::string(OV_SOURCE_DIR) + "/CLMacGUI/shell/tests/data/";

// The hydrogens of the structure the main view draws (the current frame's
// while a vibration plays) that carry the drawn bit after a frame is drawn.
int DrawnHydrogens(const _Molecule* m) {
    OGLDrawModel(GetMainGLX());
    const _MoleculeList* frames = m->vibration.frames;
    const _Molecule* shown =
        frames && frames->count > 0 ? frames->molecules[std::clamp(frames->current, 0, frames->count - 1)] : m;
    int drawn = 0;
    for (int32_t i = 0; i < shown->main->centreCount; ++i) {
        const _Center* atom = shown->main->centres[i];
        if (atom->atomicNumber == 1 && (atom->flags & kCenterNew)) ++drawn;
    }
    return drawn;
}

// Closes the current list, answering Don't Save when it asks.
void CloseWithoutSaving() {
    _DocInfo* list = ListDocumentOfCurrentView();
    if (list && IsAnyListObjectDirty(list)) OVScriptAlertAnswer(kAlertStdAlertOtherButton);
    MenuRef file = nullptr;
    MenuItemIndex close = 0;
    GetIndMenuItemWithCommandID(GetMenuHandle(129), 'clos', 1, &file, &close);
    EXPECT_EQ(OVChooseMenuItem(file, close), noErr);
}

// A normal mode that moves every atom a little, so that a vibration plays.
std::string OneModeMovingEveryAtom(int atoms) {
    std::string text = "VIBFREQ\n 1\n 1000.0 A\n";
    for (int i = 0; i < atoms; ++i) text += " 0.1 0 0";
    return text + "\n";
}

// Model > Hydrogens hides and shows the hydrogens of a molecule read from
// any kind of file, still and while a vibration plays. (Those read from an
// XYZ file stayed drawn: the reader gave them the type of a tetrahedral
// centre, where the other readers make a terminal hydrogen.)
TEST_F(ShellApp, HydrogensToggleReachesMoleculesFromEveryKindOfFile) {
    const std::string kinds[] = {kShellData + "acetonitrile.sdf",  kShellData + "acetonitrile.xyz",
                                 kShellData + "acetonitrile.pdb",  kShellData + "acetonitrile.mol2",
                                 kShellData + "acetonitrile.smiles", kFixture};
    for (const std::string& source : kinds) {
        for (bool playing : {false, true}) {
            SCOPED_TRACE(source + (playing ? ", playing a mode" : ", still"));
            const std::string file = dir_ + "/" + fs::path(source).filename().string();
            fs::copy_file(source, file, fs::copy_options::overwrite_existing);
            ASSERT_EQ(Send(kAEOpenDocuments, {file}), noErr);
            ASSERT_NE(GetCurrentMoleculeView(), nullptr);
            _Molecule* m = GetCurrentMoleculeView()->molecule;
            int hydrogens = 0;
            for (int32_t i = 0; i < m->main->centreCount; ++i) hydrogens += m->main->centres[i]->atomicNumber == 1;
            ASSERT_GT(hydrogens, 0);
            if (playing) {
                ASSERT_EQ(readOldProparcData(m, OneModeMovingEveryAtom(m->main->centreCount).c_str()), 0);
                ASSERT_EQ(VibrationTurnMolAnimationOn(m, 0), 0);
            }
            const bool shownFirst = m->main->hydrogens != 0;
            EXPECT_EQ(DrawnHydrogens(m), shownFirst ? hydrogens : 0);
            ASSERT_EQ(Choose(132, 'Hydr'), noErr);
            EXPECT_EQ(DrawnHydrogens(m), shownFirst ? 0 : hydrogens) << "after the first choice";
            ASSERT_EQ(Choose(132, 'Hydr'), noErr);
            EXPECT_EQ(DrawnHydrogens(m), shownFirst ? hydrogens : 0) << "after the second choice";
            if (playing) VibrationTurnMolAnimationOff(m);
            CloseWithoutSaving();
        }
    }
}

// Build > Tautomers is on for a molecule that has tautomers, however it was
// read, before the mode was ever entered, and entering the mode from the
// menu steps to a tautomer; it is off for a molecule without any. (It was
// enabled by the record that entering the mode makes, so it stayed off.)
TEST_F(ShellApp, TautomersIsOnForAMoleculeWithTautomersAndEntersTheMode) {
    const struct {
        const char* name;
        std::string file, text;  // the file's text when no fixture is named
        bool tautomers;
    } cases[] = {
        {"2-pyridone from an MDL file", kShellData + "2-pyridone.sdf", "", true},
        {"2-pyridone from SMILES", "pyridone.smiles", "O=C1C=CC=CN1 2-pyridone\n", true},
        {"THF", "thf.smiles", "C1CCOC1 THF\n", false},
        {"acetonitrile", kShellData + "acetonitrile.sdf", "", false},
    };
    MenuRef build = GetMenuHandle(134);
    MenuRef found = nullptr;
    MenuItemIndex item = 0;
    ASSERT_EQ(GetIndMenuItemWithCommandID(build, 'Taut', 1, &found, &item), noErr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir_ + "/" + fs::path(c.file).filename().string();
        if (c.text.empty())
            fs::copy_file(c.file, file, fs::copy_options::overwrite_existing);
        else
            std::ofstream(file) << c.text;
        ASSERT_EQ(Send(kAEOpenDocuments, {file}), noErr);
        ASSERT_NE(GetCurrentMoleculeView(), nullptr);
        _Molecule* m = GetCurrentMoleculeView()->molecule;
        switchMainMode('View');
        OVUpdateMenuStatus(found, kMenuContextPullDown);
        EXPECT_EQ(IsMenuItemEnabled(found, item) != 0, c.tautomers);
        if (c.tautomers) {
            ASSERT_EQ(Choose(134, 'Taut'), noErr);
            EXPECT_EQ(GetCurrentMode(), UInt32('Taut'));
            OVString* before = nullptr;
            ASSERT_EQ(SaveStructure(&before, m->main, 0), 0);
            ASSERT_EQ(Choose(134, 'Tfwd'), noErr);
            OVString* after = nullptr;
            ASSERT_EQ(SaveStructure(&after, m->main, 0), 0);
            EXPECT_STRNE(before->buffer, after->buffer) << "a hydrogen moved";
            DisposeOVString(&before);
            DisposeOVString(&after);
            switchMainMode('View');
        }
        CloseWithoutSaving();
    }
}

TEST_F(ShellApp, QuitLeavesNoWindowsAndNoTemporaryFolder) {
    std::string run = AppTempAreaPath();
    ASSERT_TRUE(fs::exists(run));
    // An open list with changes: headless, the question takes Save.
    std::string file = dir_ + "/water.omol";
    fs::copy_file(kFixture, file);
    const std::string original = Slurp(file);
    ASSERT_EQ(Send(kAEOpenDocuments, {file}), noErr);
    ASSERT_EQ(Choose(132, 'Tube'), noErr);
    EXPECT_EQ(Send(kAEQuitApplication), noErr);
    EXPECT_NE(Slurp(file), original) << "saved on the way out";
    EXPECT_EQ(GetWindowList(), nullptr);
    EXPECT_EQ(gMainWindow.window, nullptr);
    EXPECT_EQ(GetMainGLX(), nullptr);
    EXPECT_FALSE(fs::exists(run));
    EXPECT_EQ(CountDocuments(), 0);
}

// A quit asked while a modal dialog holds the program (the main window's
// close box under the Calculations dialog) asks its questions and disposes
// the windows once the dialog's loop has ended, not inside it.
TEST_F(ShellApp, AQuitAskedUnderAModalDialogWaitsForIt) {
    static int dialog;
    static bool mainWindowInside = false;
    InstallEventLoopTimer(GetMainEventLoop(), 0.01, 0, [](EventLoopTimerRef, void*) {
        EXPECT_EQ(Send(kAEQuitApplication), noErr);
        mainWindowInside = gMainWindow.window != nullptr;
        OVQuitRunFrame(&dialog);
    }, nullptr, nullptr);
    OVRunFrameUntilQuit(&dialog);
    EXPECT_TRUE(mainWindowInside) << "nothing was disposed under the dialog";
    EXPECT_NE(gMainWindow.window, nullptr);
    OVRunEventLoopIterations(1);
    EXPECT_EQ(gMainWindow.window, nullptr) << "the quit ran once the dialog ended";
}

// At quit the globals let go of what they hold: the sheets' registry, the
// pick buffer, the copied structure, the job records and the MMFF94
// tables. Releasing twice frees nothing twice.
TEST_F(ShellApp, ReleaseGlobalsLetsGoOfWhatTheGlobalsHoldAndCanRunTwice) {
    // The minimizer reads its parameters from the staged bundle.
    struct ExecFolder {
        const char* was = getenv("ORVA_EXEC");
        std::string kept = was ? was : "";
        ExecFolder() { setenv("ORVA_EXEC", OV_BUNDLE_DIR "/SharedSupport/", 1); }
        ~ExecFolder() { was ? setenv("ORVA_EXEC", kept.c_str(), 1) : unsetenv("ORVA_EXEC"); }
    } exec;
    auto fill = [&] {
        MakeMolecule(0);
        _Center* o = insertAtom(molecule_, nullptr, 8, kGeometryTetrahedral, 0, 0, 0, 0.1);
        insertLink(molecule_, o, insertAtom(molecule_, nullptr, 1, 1, 0, 0.8, 0, -0.5), 1);
        insertLink(molecule_, o, insertAtom(molecule_, nullptr, 1, 1, 0, -0.8, 0, -0.5), 1);
        SpreadsheetRec* sheet = nullptr;
        ASSERT_EQ(addSpreadsheet(&sheet), 0);
        ASSERT_NE(addCell(sheet), nullptr);
        pickMolecule(view_, Point{20, 20}, 0);
        ASSERT_GT(GLXPickBufferWords(), 0u);
        ASSERT_EQ(AddToOVString(&gHaveScrapStructure, "copied"), 0);
        ASSERT_NE(NewJobRec(-1, "/nonexistent/list", "job", nullptr), nullptr);
        ASSERT_EQ(StartMinimize(molecule_, nullptr), 0);  // reads the MMFF94 tables
        ASSERT_EQ(WaitForMinimizer(molecule_), 0);
        ASSERT_EQ(gMerckParamFile.loadState, int32_t(kMerckLoaded));
        DropMolecule();
    };
    auto released = [] {
        EXPECT_EQ(gSpreadsheetInfo.count, 0);
        EXPECT_EQ(gSpreadsheetInfo.sheets, nullptr);
        EXPECT_EQ(gSpreadsheetInfo.pool.table, nullptr);
        EXPECT_EQ(GLXPickBufferWords(), 0u);
        EXPECT_EQ(gHaveScrapStructure, nullptr);
        EXPECT_EQ(gJobListHead, nullptr);
        EXPECT_EQ(gMerckParamFile.loadState, int32_t(kMerckNotLoaded));
        EXPECT_EQ(gMmffStretch.bond.rules, nullptr);
        EXPECT_EQ(gMmffTorsions.tor.rules, nullptr);
    };
    fill();
    ReleaseGlobals();
    released();
    // Filled again while the program still runs, then released twice; the
    // quit of the fixture releases once more.
    fill();
    ReleaseGlobals();
    ReleaseGlobals();
    released();
}

// Somebody away from the screen: an alert stays up, in a modal frame of
// the loop as the screen presenter runs it, until it is answered.
DialogItemIndex NobodyAnswers(const OVAlertRecord&) {
    static int key;
    while (!OVForcedQuit()) OVRunFrameUntilQuit(&key);
    return 0;  // unanswered: the default button
}

// TERM ends the program in order within seconds, also while an alert is
// up: the alert and the save question take their defaults.
TEST_F(ShellApp, TermSignalQuitsInOrderEvenWhileAnAlertIsUp) {
    std::string file = dir_ + "/water.omol";
    fs::copy_file(kFixture, file);
    const std::string original = Slurp(file);
    ASSERT_EQ(Send(kAEOpenDocuments, {file}), noErr);
    ASSERT_EQ(Choose(132, 'Tube'), noErr);
    ASSERT_EQ(InstallQuitSignals(), noErr);
    OVSetAlertPresenter(NobodyAnswers);
    EventLoopTimerRef alert = nullptr, signal = nullptr, watchdog = nullptr;
    InstallEventLoopTimer(GetMainEventLoop(), 0.1, 0, [](EventLoopTimerRef, void*) {
        NewCenteredAlert(kAlertNoteAlert, "Job \"water\" has completed.", nullptr, nullptr, nullptr, nullptr, 4, 0);
    }, nullptr, &alert);
    InstallEventLoopTimer(GetMainEventLoop(), 0.3, 0, [](EventLoopTimerRef, void*) { raise(SIGTERM); }, nullptr,
                          &signal);
    bool hung = false;
    InstallEventLoopTimer(GetMainEventLoop(), 20, 0, [](EventLoopTimerRef, void* data) {
        *static_cast<bool*>(data) = true;  // never hang the test: give up
        OVSetForcedQuit();
        QuitApplicationEventLoop();
    }, &hung, &watchdog);
    const auto start = std::chrono::steady_clock::now();
    RunApplicationEventLoop();
    const auto took = std::chrono::steady_clock::now() - start;
    for (EventLoopTimerRef t : {alert, signal, watchdog}) RemoveEventLoopTimer(t);
    OVSetAlertPresenter(nullptr);
    RemoveQuitSignals();
    EXPECT_FALSE(hung);
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_NE(Slurp(file), original) << "saved on the way out";
    EXPECT_EQ(gMainWindow.window, nullptr);
    EXPECT_EQ(CountDocuments(), 0);
    std::vector<OVAlertRecord> shown = OVShownAlerts();
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[0].message, "Job \"water\" has completed.");
    EXPECT_EQ(shown[1].message.rfind("Do you want to save the changes", 0), 0u) << shown[1].message;
    EXPECT_EQ(shown[1].answer, 1);
}

// A second quit asked while the first one's save question waits (the
// desktop's close of the main window, Quit chosen again) joins the first:
// the list is asked about once. (Quit asked twice whether to save the same
// list.) Cancel keeps everything open; Don't Save then quits once.
DialogItemIndex gSaveAnswer = kAlertStdAlertCancelButton;
bool gQuitAgain = true;  // once: the second quit comes while the first question waits
DialogItemIndex QuitAgainThenAnswer(const OVAlertRecord& alert) {
    if (gQuitAgain && alert.message.rfind("Do you want to save the changes", 0) == 0) {
        gQuitAgain = false;
        AppleEvent quit;
        AECreateAppleEvent(kCoreEventClass, kAEQuitApplication, nullptr, kAutoGenerateReturnID, kAnyTransactionID,
                           &quit);
        OVSendAppleEvent(&quit, nullptr);
        AEDisposeDesc(&quit);
    }
    return gSaveAnswer;
}

TEST_F(ShellApp, ASecondQuitWhileTheSaveQuestionWaitsAsksNothingMore) {
    std::string file = dir_ + "/water.omol";
    fs::copy_file(kFixture, file);
    ASSERT_EQ(Send(kAEOpenDocuments, {file}), noErr);
    ASSERT_EQ(Choose(132, 'Tube'), noErr);
    auto questions = [] {
        int n = 0;
        for (const OVAlertRecord& a : OVShownAlerts()) n += a.message.rfind("Do you want to save the changes", 0) == 0;
        return n;
    };
    const struct {
        DialogItemIndex answer;
        bool quits;
    } rows[] = {{kAlertStdAlertCancelButton, false}, {kAlertStdAlertOtherButton, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.answer);
        OVClearAlerts();
        gSaveAnswer = row.answer;
        gQuitAgain = true;
        OVSetAlertPresenter(QuitAgainThenAnswer);
        Choose(129, 'quit');
        OVRunEventLoopUntilIdle(1);
        OVSetAlertPresenter(nullptr);
        EXPECT_EQ(questions(), 1);
        EXPECT_EQ(gMainWindow.window == nullptr, row.quits);
    }
}

// TERM while the PDB completion prompts wait for an answer (the waters'
// question, then the hydrogens'): each takes its default, the file opens,
// and the quit frees every document once.
TEST_F(ShellApp, TermSignalWhileThePdbPromptsAreUpQuitsCleanly) {
    static std::string file;
    file = dir_ + "/waters.pdb";
    {
        std::ofstream out(file);
        out << "HETATM    1  C1  MET A   1       0.000   0.000   0.000  1.00  0.00           C\n"
               "HETATM    2  O   HOH A   2       5.000   0.000   0.000  1.00  0.00           O\n"
               "HETATM    3  O   HOH A   3       0.000   5.000   0.000  1.00  0.00           O\n"
               "END\n";
    }
    ASSERT_EQ(InstallQuitSignals(), noErr);
    // The signal comes while the first prompt waits for its answer.
    OVSetAlertPresenter([](const OVAlertRecord& alert) {
        raise(SIGTERM);
        return NobodyAnswers(alert);
    });
    EventLoopTimerRef open = nullptr, watchdog = nullptr;
    InstallEventLoopTimer(GetMainEventLoop(), 0.1, 0, [](EventLoopTimerRef, void*) {
        Send(kAEOpenDocuments, {file});
    }, nullptr, &open);
    bool hung = false;
    InstallEventLoopTimer(GetMainEventLoop(), 20, 0, [](EventLoopTimerRef, void* data) {
        *static_cast<bool*>(data) = true;
        OVSetForcedQuit();
        QuitApplicationEventLoop();
    }, &hung, &watchdog);
    RunApplicationEventLoop();
    for (EventLoopTimerRef t : {open, watchdog}) RemoveEventLoopTimer(t);
    OVSetAlertPresenter(nullptr);
    RemoveQuitSignals();
    EXPECT_FALSE(hung);
    EXPECT_EQ(gMainWindow.window, nullptr);
    EXPECT_EQ(CountDocuments(), 0);
    int prompts = 0;
    for (const OVAlertRecord& shown : OVShownAlerts())
        prompts += shown.message.rfind("Some hydrogens", 0) == 0 || shown.message.rfind("Some water molecules", 0) == 0;
    EXPECT_EQ(prompts, 2) << "both prompts were up and took their defaults";
}

// The Tools palette keeps its place when it hides and shows again (the
// application inactive and back, a new layout), and when it is closed and
// made again from the place it saved.
TEST_F(ShellApp, TheToolsPaletteKeepsItsPlaceOverTenHideAndShowCycles) {
    WindowRef palette = IsMainToolsPaletteVisible();
    ASSERT_NE(palette, nullptr);
    Rect start;
    GetWindowBounds(palette, kWindowContentRgn, &start);
    for (int i = 0; i < 10; ++i) {
        OVSetApplicationActive(false);
        EXPECT_FALSE(IsWindowVisible(palette));
        OVSetApplicationActive(true);
        AdjustMainPalette();
        palette = IsMainToolsPaletteVisible();
        ASSERT_NE(palette, nullptr);
        DisposeAnyWindow(palette);  // closed: its place is saved
        ASSERT_EQ(NewDocumentNibWindow('mplt', nullptr, true, nullptr, CFSTR("MainPalette"), CFSTR("MainPalette")),
                  noErr);
        palette = IsMainToolsPaletteVisible();
        ASSERT_NE(palette, nullptr);
    }
    Rect after;
    GetWindowBounds(palette, kWindowContentRgn, &after);
    EXPECT_EQ(after.top, start.top);
    EXPECT_EQ(after.left, start.left);
    EXPECT_EQ(after.bottom - after.top, start.bottom - start.top);
}

TEST_F(ShellApp, AReadOnlyMoleculeLeavesEditingModes) {
    MakeMolecule(3);
    switchMainMode('Dele');
    _DocInfo* doc = nullptr;
    NewDocument(&doc, 'Olst', nullptr);
    doc->readOnly = kDocReadOnly;
    molecule_->doc = doc;
    setCurrentMoleculeView(view_);
    EXPECT_EQ(GetCurrentMode(), OSType('View'));
    switchMainMode('Dist');  // measuring changes nothing: it stays
    setCurrentMoleculeView(view_);
    EXPECT_EQ(GetCurrentMode(), OSType('Dist'));
    molecule_->doc = nullptr;
    DisposeDocument(&doc);
}

TEST_F(ShellApp, OptionAtStartTurnsExpertModeOnForTheRun) {
    setenv("ORVA_EXEC", "/opt/engines/", 1);
    OVSetKeyModifiers(0x0800);
    ASSERT_EQ(InitGlobals(), noErr);
    EXPECT_EQ(Mpreferences.ExpertMode, 1);
    EXPECT_TRUE(gWantCustomSounds);
    EXPECT_STREQ(getenv("ORVA_EXEC"), "/opt/engines/") << "a set value is kept";
    char stored[kMainPrefStringSize];
    GetMainPrefString(stored, nullptr, "ExpertMode");
    EXPECT_STREQ(stored, "off") << "not written back";
    OVSetKeyModifiers(0);
    unsetenv("ORVA_EXEC");
    InitSounds(false);
    Mpreferences.ExpertMode = 0;
}

// The preferences are read before the globals: the stored expert mode turns
// the custom sounds on, and the run's temporary folder exists from the start.
TEST_F(ShellApp, StartUpReadsPreferencesBeforeTheGlobals) {
    SetMainPrefString("on", "ExpertMode");
    getMainPreferences();
    ASSERT_EQ(InitGlobals(), noErr);
    EXPECT_TRUE(gWantCustomSounds);
    EXPECT_EQ(gSoundArray[6], 6006);
    EXPECT_TRUE(fs::exists(std::string(AppTempAreaPath()) + "/lock"));
    AEEventHandlerUPP handler = nullptr;
    for (AEEventID id : {kAEOpenApplication, kAEOpenDocuments, kAEPrintDocuments, kAEQuitApplication})
        EXPECT_EQ(AEGetEventHandler(kCoreEventClass, id, &handler, nullptr, false), noErr) << id;
    InitSounds(false);
    Mpreferences.ExpertMode = 0;
}

TEST_F(ShellApp, DatabaseLoadedClearsOnlyTheFirstNagBit) {
    int32_t flags = 0x6 | 0x1;
    SetMainPrefNum(&flags, "AlertNagFlags", kPrefInt32);
    EventRef event = nullptr;
    CreateEvent(nullptr, kEventClassOrvanta, 'DBL!', 0, 0, &event);
    EXPECT_EQ(SendEventToEventTarget(event, GetApplicationEventTarget()), noErr);
    ReleaseEvent(event);
    int32_t stored = 0;
    GetMainPrefNum(&stored, "AlertNagFlags", kPrefInt32);
    EXPECT_EQ(stored, 0x6);
}

TEST_F(ShellApp, HelpWithoutABrowserSaysSo) {
    const char* path = getenv("PATH");
    std::string saved = path ? path : "";
    setenv("PATH", dir_.c_str(), 1);
    EXPECT_NE(OpenHelpPage(), noErr);
    setenv("PATH", saved.c_str(), 1);
    ASSERT_EQ(OVShownAlerts().size(), 1u);
    EXPECT_EQ(OVShownAlerts()[0].message, "OrvantaModel can't open its help pages.");
}

// An opener that finds no browser or viewer (xdg-open ends with status 3):
// the alert says so and names the file to open by hand.
TEST_F(ShellApp, HelpAndReleaseNotesSayWhenNoBrowserOpens) {
    const std::string script = dir_ + "/xdg-open";
    {
        std::ofstream out(script);
        out << "#!/bin/sh\nexit 3\n";
    }
    fs::permissions(script, fs::perms::owner_all);
    const char* path = getenv("PATH");
    const std::string saved = path ? path : "";
    setenv("PATH", (dir_ + ":/usr/bin:/bin").c_str(), 1);
    struct Case {
        UInt32 command;
        const char* message;
        std::string file;
    } cases[] = {
        {'Help', "OrvantaModel can't open its help pages.", std::string(OV_BUNDLE_DIR) + "/Resources/help/MainIndex.htm"},
        {'rNot', "OrvantaModel can't show its release notes.",
         std::string(OV_BUNDLE_DIR) + "/Resources/ReleaseNotes.pdf"},
    };
    for (const Case& c : cases) {
        OVClearAlerts();
        EXPECT_EQ(Choose(141, c.command), noErr);
        for (int i = 0; i < 300 && OVShownAlerts().empty(); ++i) RunCurrentEventLoop(0.01);
        ASSERT_EQ(OVShownAlerts().size(), 1u) << c.message;
        EXPECT_EQ(OVShownAlerts()[0].message, c.message);
        EXPECT_NE(OVShownAlerts()[0].explanation.find(c.file), std::string::npos) << OVShownAlerts()[0].explanation;
    }
    setenv("PATH", saved.c_str(), 1);
}

// The release notes go to the desktop's opener as one argument: a stand-in
// xdg-open on PATH records what it was given.
TEST_F(ShellApp, ReleaseNotesOpenWithTheDesktop) {
    std::string script = dir_ + "/xdg-open";
    {
        std::ofstream out(script);
        out << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"$(dirname \"$0\")/opened\"\n";
    }
    fs::permissions(script, fs::perms::owner_all);
    const char* path = getenv("PATH");
    std::string saved = path ? path : "";
    setenv("PATH", (dir_ + ":/usr/bin:/bin").c_str(), 1);
    ASSERT_EQ(Choose(141, 'rNot'), noErr);
    // The loop reaps the opener once it has ended.
    for (int i = 0; i < 300 && !fs::exists(dir_ + "/opened"); ++i) RunCurrentEventLoop(0.01);
    RunCurrentEventLoop(0.3);
    EXPECT_EQ(Slurp(dir_ + "/opened"), "1\n" + std::string(OV_BUNDLE_DIR) + "/Resources/ReleaseNotes.pdf\n");
    EXPECT_EQ(ShowPDFDocument("../Info.json"), bdNamErr);
    EXPECT_EQ(ShowPDFDocument("Missing.pdf"), fnfErr);
    setenv("PATH", saved.c_str(), 1);
}

// The structure edits of the Edit and Geometry menus through the command
// dispatcher, on formamide (which has one tautomer, formimidic acid).
class ShellEdits : public ShellApp {
protected:
    void SetUp() override {
        ShellApp::SetUp();
        MakeMolecule(0);
        const double atoms[][4] = {{8, 1.5074, -0.7495, -0.2973}, {6, 0.6669, 0.1089, 0.0534},
                                   {7, -0.7218, -0.0888, -0.0470}, {1, 1.0102, 1.0544, 0.4552},
                                   {1, -1.2092, -0.6685, 0.6478},  {1, -1.2535, 0.3435, -0.8122}};
        for (const auto& a : atoms)
            insertAtom(molecule_, nullptr, int(a[0]), a[0] == 1 ? kGeometryTerminal : kGeometryTetrahedral, 0, a[1],
                       a[2], a[3]);
        const int bonds[][3] = {{0, 1, 2}, {1, 2, 1}, {1, 3, 1}, {2, 4, 1}, {2, 5, 1}};
        _Center** c = molecule_->main->centres;
        for (const auto& b : bonds) insertLink(molecule_, c[b[0]], c[b[1]], b[2]);
        molecule_->editFlags = 0;
    }
    static OSStatus Send(UInt32 command) {
        HICommand hi {};
        hi.commandID = command;
        return DoShellCommand(hi);
    }
    std::string Text() {
        OVString* s = nullptr;
        EXPECT_EQ(SaveStructure(&s, molecule_->main, 1), 0);
        std::string out = s ? s->buffer : "";
        DisposeOVString(&s);
        return out;
    }
    int Frozen() {
        int n = 0;
        for (int32_t i = 0; i < molecule_->main->centreCount; ++i)
            n += (molecule_->main->centres[i]->flags & kCenterFrozen) != 0;
        return n;
    }
    // The Undo item of the Edit menu after a status update: its text, and
    // whether it is enabled.
    static std::string UndoItem(bool* enabled) {
        MenuRef found = nullptr;
        MenuItemIndex item = 0;
        GetIndMenuItemWithCommandID(GetMenuHandle(131), 'undo', 1, &found, &item);
        OVUpdateMenuStatus(found, kMenuContextPullDown);
        *enabled = IsMenuItemEnabled(found, item) != 0;
        return CommandItemText(HICommand {kHICommandFromMenu, 'undo', {found, item}});
    }
    // The hydrogens on O, C and N (of a copy of the molecule).
    std::vector<int> Hydrogens(_Molecule* m = nullptr) {
        if (!m) m = molecule_;
        std::vector<int> out;
        for (int i = 0; i < 3; ++i) {
            _Center* c = m->main->centres[i];
            int n = 0;
            for (int32_t k = 0; k < c->linkCount; ++k) {
                _Center* o = c->links[k]->a == c ? c->links[k]->b : c->links[k]->a;
                n += o && o->atomicNumber == 1;
            }
            out.push_back(n);
        }
        return out;
    }
};

TEST_F(ShellEdits, FreezeThawAndUndoRetitleTheEditMenu) {
    const std::string before = Text();
    bool enabled = true;
    EXPECT_EQ(Send('Frz '), noErr);
    EXPECT_EQ(Frozen(), 6);
    EXPECT_EQ(UndoItem(&enabled), "Undo Freeze All");
    EXPECT_TRUE(enabled);
    // Undo brings the structure text back and offers the redo.
    EXPECT_EQ(Send('undo'), noErr);
    EXPECT_EQ(Frozen(), 0);
    EXPECT_EQ(Text(), before);
    EXPECT_EQ(UndoItem(&enabled), "Redo Freeze All");
    EXPECT_TRUE(enabled);
    EXPECT_EQ(Send('undo'), noErr);
    EXPECT_EQ(Frozen(), 6);
    // Heavy atoms only, then thawing all.
    EXPECT_EQ(Send('ThwH'), noErr);
    EXPECT_EQ(Frozen(), 3);
    EXPECT_EQ(Send('Thaw'), noErr);
    EXPECT_EQ(Frozen(), 0);
    EXPECT_EQ(UndoItem(&enabled), "Undo Unfreeze All");
    EXPECT_EQ(Send('FrzH'), noErr);
    EXPECT_EQ(Frozen(), 3);
    EXPECT_TRUE(OVShownAlerts().empty());
    // A molecule that goes away takes the Undo item with it.
    DropMolecule();
    EXPECT_EQ(UndoItem(&enabled), "Can't Undo");
    EXPECT_FALSE(enabled);
    EXPECT_EQ(Send('undo'), noErr);
}

TEST_F(ShellEdits, TautomerStepAndBackThenUndo) {
    const std::string before = Text();
    const std::vector<int> start = Hydrogens();
    EXPECT_EQ(Send('Taut'), noErr);
    ASSERT_EQ(GetCurrentMode(), 'Taut');
    ASSERT_GT(molecule_->tautomers.count, 0) << "entering the mode looks for the tautomers";
    EXPECT_EQ(Send('Tfwd'), noErr);
    EXPECT_EQ(Hydrogens(), (std::vector<int> {1, 1, 1})) << "the hydrogen moved from N to O";
    bool enabled = false;
    EXPECT_EQ(UndoItem(&enabled), "Undo Tautomer");
    EXPECT_EQ(Send('Tbak'), noErr);
    EXPECT_EQ(Hydrogens(), start);
    // Undo returns to the structure before the first step and leaves the mode.
    EXPECT_EQ(Send('Tfwd'), noErr);
    EXPECT_EQ(Send('undo'), noErr);
    EXPECT_EQ(Hydrogens(), start);
    EXPECT_EQ(Text(), before);
    EXPECT_EQ(GetCurrentMode(), 'View');
}

// List Tautomers: a new list of copies, one for each tautomer and last the
// structure itself, the first shown in View mode; the molecule stays.
TEST_F(ShellEdits, TautomerListHoldsEveryTautomerThenTheStructure) {
    const std::string before = Text();
    const std::vector<int> start = Hydrogens();
    EXPECT_EQ(Send('Tlst'), noErr);
    _MoleculeView* shown = GetCurrentMoleculeView();
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(shown, view_);
    _MoleculeList* list = shown->list;
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->name, "[Tautomers]") << "named after the molecule's list (it has none)";
    ASSERT_EQ(list->count, 2);
    EXPECT_EQ(shown->molecule, list->molecules[0]);
    EXPECT_STREQ(list->molecules[0]->name, "M1");
    EXPECT_STREQ(list->molecules[1]->name, "M2");
    EXPECT_EQ(Hydrogens(list->molecules[0]), (std::vector<int> {1, 1, 1})) << "formimidic acid";
    EXPECT_EQ(Hydrogens(list->molecules[1]), start) << "formamide again";
    EXPECT_EQ(Text(), before);
    EXPECT_EQ(GetCurrentMode(), 'View');
    EXPECT_TRUE(list->document->dirty);
    bool enabled = true;
    EXPECT_EQ(UndoItem(&enabled), "Can't Undo") << "a copy is new: nothing to undo";
    // Without donors or acceptors (all carbon) the list holds one copy.
    OVScriptAlertAnswer(kAlertStdAlertOtherButton);  // Don't Save
    ASSERT_EQ(Choose(129, 'clos'), noErr);
    setCurrentMoleculeView(view_);
    for (int i : {0, 2}) molecule_->main->centres[i]->atomicNumber = 6;
    EXPECT_EQ(Send('Tlst'), noErr);
    ASSERT_NE(GetCurrentMoleculeView(), view_);
    EXPECT_EQ(GetCurrentMoleculeView()->list->count, 1);
    OVScriptAlertAnswer(kAlertStdAlertOtherButton);
    EXPECT_EQ(Choose(129, 'clos'), noErr);
}

// Leaving a mode drops the picks and the marks of the current molecule.
TEST_F(ShellEdits, ModeSwitchClearsPicksAndMarks) {
    _glx* glx = GetMainGLX();
    element e {kElemAtom, reinterpret_cast<uintptr_t>(molecule_->main->centres[0]), 0, nullptr};
    doStackAction(glx, view_, &e);
    ASSERT_EQ(sizePickStack(glx), 1);
    ASSERT_EQ(molecule_->main->centres[0]->marked, 1);
    molecule_->main->centres[1]->marked = 1;
    EXPECT_EQ(Send('Dist'), noErr);
    EXPECT_EQ(sizePickStack(glx), 0);
    EXPECT_EQ(molecule_->main->centres[0]->marked, 0);
    EXPECT_EQ(molecule_->main->centres[1]->marked, 0);
}

}  // namespace

namespace {
std::string gExportFolder;
OSStatus ExportHere(OSType, const char* defaultName, FSRef* folder, char* name, size_t size) {
    snprintf(name, size, "%s", defaultName);
    return FSPathMakeRef(reinterpret_cast<const UInt8*>(gExportFolder.c_str()), folder, nullptr);
}
OSStatus CancelExport(OSType, const char*, FSRef*, char*, size_t) { return userCanceledErr; }
}  // namespace

// The export command's picture and movie kinds: files under the proposed
// names; a movie starts, records the main view's frames and is written.
TEST_F(ShellApp, ExportCommandsWritePicturesAndMovies) {
    MakeMolecule(4);
    ASSERT_EQ(MoleculeSetName(molecule_, nullptr, "butane"), 0);
    gExportFolder = dir_;
    OVClearAlerts();
    EXPECT_EQ(ExportFile('PNGf'), userCanceledErr) << "nobody answered the save dialog";
    ExportDestinationProc old = SetExportDestinationProc(ExportHere);
    _glx* main = GetMainGLX();
    ASSERT_GT(main->rect.right, 0) << "the main view takes its size from the window";
    EXPECT_EQ(ExportFile('PNGf'), noErr);
    EXPECT_TRUE(fs::exists(dir_ + "/butane.PNG"));
    ASSERT_EQ(ExportFile('MooV'), noErr);
    EXPECT_TRUE(IsCapturing(main));
    const std::string title = MainWindowTitle();
    EXPECT_NE(title.find(" [recording QuickTime Movie]"), std::string::npos) << title;
    // Each frame the view draws is recorded.
    const int32_t before = main->capture->count;
    main->redrawProc(main);
    main->redrawProc(main);
    EXPECT_EQ(main->capture->count, before + 2);
    ASSERT_EQ(ExportFile('MooV'), noErr);
    EXPECT_EQ(main->capture, nullptr);
    EXPECT_TRUE(fs::exists(dir_ + "/Movie.mov")) << "a movie without a list";
    // A cancelled save discards the recording.
    SetExportDestinationProc(CancelExport);
    ASSERT_EQ(ExportFile('MooV'), noErr);
    EXPECT_EQ(ExportFile('MooV'), userCanceledErr);
    EXPECT_EQ(main->capture, nullptr);
    SetExportDestinationProc(old);
}

// ------------------------------------------------------------ File commands

namespace {

const char kThreeMolecules[] =
    "water\n  hand\n\n  3  2  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.1173 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    0.0000    0.7572   -0.4692 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    0.0000   -0.7572   -0.4692 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0\n  1  3  1  0\nM  END\n$$$$\n"
    "ammonia\n  hand\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.1100 N   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    0.0000    0.9377   -0.2567 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0\nM  END\n$$$$\n"
    "methane\n  hand\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    0.6291    0.6291    0.6291 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0\nM  END\n$$$$\n";

OVNavAnswer Chose(NavUserAction action, const std::vector<std::string>& chosen, const std::string& folder = "",
                  const std::string& name = "") {
    OVNavAnswer a;
    a.action = action;
    a.chosen = chosen;
    a.folder = folder;
    a.saveName = name;
    return a;
}

std::vector<std::string> MemberNames(const _MoleculeList* list) {
    std::vector<std::string> names;
    for (int32_t i = 0; list && i < list->count; ++i) names.push_back(list->molecules[i]->name);
    return names;
}

}  // namespace

// File → Open…: an SD file of three molecules opens as one list; a file
// its reader cannot read gives the reader's message and changes nothing;
// Cancel changes nothing.
TEST_F(ShellApp, OpenOpensTheChosenFileAsAListAndAnUnreadableOneChangesNothing) {
    const std::string three = dir_ + "/three.sdf", broken = dir_ + "/broken.sdf";
    std::ofstream(three) << kThreeMolecules;
    std::ofstream(broken) << "these are words, not atoms\n";
    OVClearNavDialogs();
    OVScriptNavAnswer(Chose(kNavUserActionOpen, {three}));
    ASSERT_EQ(Choose(129, 'open'), noErr);
    _MoleculeView* view = GetCurrentMoleculeView();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->list, nullptr);
    EXPECT_EQ(MemberNames(view->list), (std::vector<std::string>{"water", "ammonia", "methane"}));
    EXPECT_EQ(MainWindowTitle(), "water") << "the list opens on its first member, which names the window";
    const int documents = CountDocuments();

    OVClearAlerts();
    OVScriptNavAnswer(Chose(kNavUserActionOpen, {broken}));
    Choose(129, 'open');
    ASSERT_FALSE(OVShownAlerts().empty());
    EXPECT_NE(OVShownAlerts()[0].message.find("broken.sdf"), std::string::npos) << OVShownAlerts()[0].message;
    EXPECT_EQ(CountDocuments(), documents);
    EXPECT_EQ(GetCurrentMoleculeView(), view);
    EXPECT_EQ(MainWindowTitle(), "water");

    OVScriptNavAnswer(OVNavAnswer{});
    EXPECT_EQ(Choose(129, 'open'), noErr);
    EXPECT_EQ(CountDocuments(), documents);
    EXPECT_EQ(GetCurrentMoleculeView(), view);
    EXPECT_EQ(MainWindowTitle(), "water");
}

// A SMILES file named ".smi", as most programs write it, opens as SMILES
// from File → Open… and from the command line (the open-documents event it
// posts); it was refused as a format not recognized.
TEST_F(ShellApp, SmiFileOpensAsSmilesFromOpenAndTheCommandLine) {
    const std::string three = dir_ + "/three.smi";
    std::ofstream(three) << "CCO ethanol\nc1ccccc1 benzene\nO=n1ccccc1 pyridine N-oxide\n";
    for (bool commandLine : {false, true}) {
        SCOPED_TRACE(commandLine ? "command line" : "File > Open");
        OVClearAlerts();
        OVScriptAlertAnswer(kAlertStdAlertOtherButton);  // Don't Optimize
        if (commandLine) {
            ASSERT_EQ(Send(kAEOpenDocuments, {three}), noErr);
        } else {
            OVScriptNavAnswer(Chose(kNavUserActionOpen, {three}));
            ASSERT_EQ(Choose(129, 'open'), noErr);
        }
        ASSERT_EQ(OVShownAlerts().size(), 1u);
        EXPECT_NE(OVShownAlerts()[0].message.find("auto-optimize the SMILES structures"), std::string::npos)
            << OVShownAlerts()[0].message;
        _DocInfo* doc = ListDocumentOfCurrentView();
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->type, OSType('Smil'));
        _MoleculeList* opened = GetCurrentMoleculeView()->list;
        ASSERT_NE(opened, nullptr);
        EXPECT_EQ(MemberNames(opened), (std::vector<std::string>{"ethanol", "benzene", "pyridine N-oxide"}));
        EXPECT_EQ(MainWindowTitle(), "ethanol");
        doc->dirty = 0;
        for (int32_t i = 0; i < opened->count; ++i) opened->molecules[i]->doc->dirty = 0;
        SetUserFocusWindow(gMainWindow.window);
        ASSERT_EQ(Choose(129, 'clos'), noErr);
    }
}

// File → Open… of a file of each foreign kind: it opens as a list of its
// own document type, on its first member, with no alert but its reader's
// own question; closed again, no document is left behind.
TEST_F(ShellApp, OpenReadsAFileOfEachForeignKind) {
    const std::string data = std::string(OV_SOURCE_DIR) + "/CLMacGUI/";
    const std::string aspirin = data + "documents/tests/data/filetype/aspirin";
    const std::string h2o = std::string(OV_SOURCE_DIR) + "/graphics/numerics/tests/data/h2o_631gs/input";
    // A list directory of two molecule directories, by its marker file.
    const std::string waters = dir_ + "/waters";
    for (const char* member : {"/a", "/b"}) {
        fs::create_directories(waters + member);
        fs::copy_file(h2o, waters + member + "/input");
    }
    ASSERT_EQ(WriteORVANTAMarker(waters.c_str(), true), 0);
    // A MacroModel file is known by the writer's name in its title line.
    std::string macromodel = Slurp(data + "formats/tests/data/sybyl/cdk2_0.mmod");
    macromodel.replace(0, macromodel.find('\n'), "    30  MacroModel: cdk2_0");
    std::ofstream(dir_ + "/cdk2.mmod") << macromodel;
    std::ofstream(dir_ + "/formaldehyde.mol") << "   4 MOL file 0\n"
                                                 "   1   2   0.0000   0.0000   0.0000 C1\n"
                                                 "   2   9   1.2000   0.0000   0.0000 O2\n"
                                                 "   3  13  -0.5000   0.9000   0.0000 H3\n"
                                                 "   4  13  -0.5000  -0.9000   0.0000 H4\n"
                                                 "   3 MOL\n   1   1   2   2\n   2   1   3   1\n   3   1   4   1\n";
    const struct {
        std::string path;
        OSType type;
        int members;
        int atoms;             // of the first member; 0: some
        const char* question;  // the reader's, answered by its default
    } kCases[] = {
        {aspirin + "_rdkit.sdf", 'sdf ', 1, 21, nullptr},
        {data + "formats/tests/data/sketch/writer.skc", 'skc ', 1, 0, nullptr},
        {data + "formats/tests/data/sketch/writer.tgf", 'tgf ', 1, 0, nullptr},
        // An XYZ file states no bond orders: the read says it placed them.
        {aspirin + ".xyz", 'xyz ', 1, 21, "The following modifications have been made to \"aspirin.xyz\""},
        {aspirin + ".pdb", 'pdb ', 1, 21, "Some hydrogens in \"aspirin\" appear to be missing."},
        {aspirin + ".smiles", 'Smil', 1, 21, "auto-optimize the SMILES structures"},
        {dir_ + "/formaldehyde.mol", 'Sybl', 1, 4, nullptr},
        {aspirin + ".mol2", 'Syb2', 1, 21, nullptr},
        {dir_ + "/cdk2.mmod", 'Macr', 1, 30, nullptr},
        {data + "documents/tests/data/windoc/theirs.orvanta", 'PCss', 2, 4, nullptr},
        {data + "documents/tests/data/exchange/golden.oxf", 'Oani', 2, 0, nullptr},
        {h2o, 'OINP', 1, 3, nullptr},
        {waters + "/_orvantadir", 'OLST', 2, 3, nullptr},
    };
    const int before = CountDocuments();
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.path);
        OVClearAlerts();
        OVScriptNavAnswer(Chose(kNavUserActionOpen, {c.path}));
        ASSERT_EQ(Choose(129, 'open'), noErr);
        for (const OVAlertRecord& alert : OVShownAlerts())
            if (!c.question || alert.message.find(c.question) == std::string::npos) ADD_FAILURE() << alert.message;
        _DocInfo* doc = ListDocumentOfCurrentView();
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->type, c.type);
        _MoleculeList* list = GetCurrentMoleculeView()->list;
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->count, c.members);
        EXPECT_EQ(list->current, 0);
        const int atoms = list->molecules[0]->main->centreCount;
        if (c.atoms) EXPECT_EQ(atoms, c.atoms);
        else EXPECT_GT(atoms, 0);
        // Closed unchanged: no question, nothing left open.
        doc->dirty = 0;
        for (int32_t i = 0; i < list->count; ++i) list->molecules[i]->doc->dirty = 0;
        SetUserFocusWindow(gMainWindow.window);
        ASSERT_EQ(Choose(129, 'clos'), noErr);
        EXPECT_EQ(CountDocuments(), before);
    }
}

// Save As… writes the list as a package under the new name, the document
// follows it (Save then writes there without asking), and Quit from the
// menu ends in the orderly quit.
TEST_F(ShellApp, SaveAsWritesAPackageThatSaveThenUpdatesAndQuitEnds) {
    const std::string three = dir_ + "/three.sdf";
    std::ofstream(three) << kThreeMolecules;
    fs::create_directory(dir_ + "/saved");
    OVScriptNavAnswer(Chose(kNavUserActionOpen, {three}));
    ASSERT_EQ(Choose(129, 'open'), noErr);
    _DocInfo* doc = ListDocumentOfCurrentView();
    ASSERT_NE(doc, nullptr);

    OVClearNavDialogs();
    OVScriptNavAnswer(Chose(kNavUserActionSaveAs, {}, dir_ + "/saved", "kept"));
    ASSERT_EQ(Choose(129, 'svas'), noErr);
    ASSERT_EQ(OVShownNavDialogs().size(), 1u);
    EXPECT_EQ(OVShownNavDialogs()[0].saveFileName, "three.olst") << "the file's name is offered";
    EXPECT_EQ(OVShownNavDialogs()[0].location, dir_) << "the dialog starts in the file's folder";
    const std::string package = dir_ + "/saved/kept.olst";
    for (const char* member : {"water", "ammonia", "methane"})
        EXPECT_TRUE(fs::exists(package + "/" + member + ".omol")) << member;
    EXPECT_EQ(Slurp(three), kThreeMolecules) << "the SD file is left as it was";
    doc = ListDocumentOfCurrentView();
    ASSERT_NE(doc, nullptr);
    char path[4096] = "";
    ASSERT_NE(doc->file, nullptr);
    FSRefMakePath(doc->file, reinterpret_cast<UInt8*>(path), sizeof path);
    EXPECT_EQ(std::string(path).rfind(package, 0), 0u) << path;
    EXPECT_EQ(doc->type, OSType('Olst'));

    // An edit, then Save: written in place, no dialog.
    const auto before = fs::last_write_time(package + "/water.omol");
    GetCurrentMoleculeView()->molecule->doc->dirty = 1;
    doc->dirty = 1;
    ASSERT_EQ(Choose(129, 'save'), noErr);
    EXPECT_EQ(OVShownNavDialogs().size(), 1u);
    EXPECT_EQ(doc->dirty, 0);
    EXPECT_GE(fs::last_write_time(package + "/water.omol"), before);

    // File → Quit: the orderly quit.
    ASSERT_EQ(Choose(129, 'quit'), noErr);
    OVRunEventLoopIterations(5);
    EXPECT_EQ(gMainWindow.window, nullptr);
    EXPECT_EQ(CountDocuments(), 0);
}

// A file read for long enough shows its bar with the item being read, and
// the bar goes with the reading.
TEST(FileReadProgressTest, TheBarComesAfterTheDelayAndGoesWithTheReading) {
    OVEventUseVirtualClock(true);
    {
        FileReadProgress progress("SD File", 1000);
        progress.Step("Reading", "water", 10);
        EXPECT_EQ(GetProgressWindow(), nullptr) << "a quick read shows nothing";
        OVEventAdvanceClock(double(kFileProgressDelay + 1) / 60);
        progress.Step("Reading", "ammonia", 500);
        EXPECT_NE(GetProgressWindow(), nullptr);
        EXPECT_EQ(WindowTitle(GetProgressWindow()), "Reading SD File");
    }
    EXPECT_EQ(GetProgressWindow(), nullptr);
    OVEventUseVirtualClock(false);
    OVEventLoopReset();
}

// While a bar is up the progress window holds the program: it is the modal
// window with the keys, the menus are off. Stop (a click, Escape or
// Command-period) reaches an operation that can stop, at its next step; a
// writer's Stop button is inactive. With the last bar the program is free.
TEST(FileReadProgressTest, StopEscapeAndCommandPeriodReachAnOperationThatCanStop) {
    OVEventUseVirtualClock(true);
    const Point stop = {45, 247};  // the Stop button of the first bar
    {
        FileReadProgress reading("Opening", "list", "Amides", 40);
        reading.AllowStop();
        reading.ShowNow();
        reading.Step("Opening item", "a1", 0);
        WindowRef window = GetProgressWindow();
        ASSERT_NE(window, nullptr) << "many items: at once";
        EXPECT_EQ(WindowTitle(window), "Opening list \"Amides\"");
        EXPECT_EQ(OVCurrentModalWindow(), window);
        EXPECT_TRUE(OVInAppModalState());
        EXPECT_EQ(GetUserFocusEventTarget(), GetWindowEventTarget(window));
        reading.Step(nullptr, nullptr, 1);
        EXPECT_FALSE(reading.Stopped());
        OVClickWindow(window, stop, 0, kEventMouseButtonPrimary, 1);
        EXPECT_FALSE(reading.Stopped()) << "the reader hears it at its next step";
        reading.Step(nullptr, nullptr, 2);
        EXPECT_TRUE(reading.Stopped());
    }
    EXPECT_EQ(GetProgressWindow(), nullptr);
    EXPECT_FALSE(OVInAppModalState());
    EXPECT_EQ(OVCurrentModalWindow(), nullptr);

    struct Key {
        const char* what;
        UInt16 code, character;
        UInt32 modifiers;
    };
    for (const Key& key : {Key{"Escape", kOVKeyCodeEscape, 27, 0}, Key{"Command-period", 47, '.', cmdKey}}) {
        SCOPED_TRACE(key.what);
        FileReadProgress writing("Writing", "Exchange File", "Amides", 10);
        writing.ShowNow();
        writing.Step("Writing", "a1", 0);
        OVClickWindow(GetProgressWindow(), stop, 0, kEventMouseButtonPrimary, 1);
        writing.Step(nullptr, nullptr, 1);
        EXPECT_FALSE(writing.Stopped()) << "a writer cannot stop";
        FileReadProgress reading("Reading", "SD File", nullptr, 100);
        reading.AllowStop();
        reading.ShowNow();
        reading.Step("Reading", "water", 0);
        OVPressKey(key.code, key.character, key.modifiers);
        reading.Step(nullptr, nullptr, 1);
        writing.Step(nullptr, nullptr, 2);
        EXPECT_TRUE(reading.Stopped());
        EXPECT_FALSE(writing.Stopped());
    }
    EXPECT_FALSE(OVInAppModalState());
    OVEventUseVirtualClock(false);
    OVEventLoopReset();
}

// Stop in the progress window while a list of many molecules opens from
// its package: the list keeps the members opened before the click, each
// whole, and the program is free again.
TEST_F(ShellApp, StopWhileAListOpensKeepsTheMembersOpened) {
    ASSERT_EQ(Choose(129, 'new '), noErr);
    _MoleculeList* list = GetCurrentMoleculeView()->list;
    for (int i = 0; i < 12; ++i) {
        if (i > 0) {
            ASSERT_EQ(Choose(129, 'Nmol'), noErr);
        }
        insertAtom(list->molecules[i], nullptr, 6, kGeometryTetrahedral, 0, 0, 0, 0);
        insertAtom(list->molecules[i], nullptr, 8, kGeometryTetrahedral, 0, 1.2, 0, 0);
    }
    const std::string package = dir_ + "/twelve.olst";
    ASSERT_EQ(SaveListPackage(list, package.c_str(), false), 0);
    OVScriptAlertAnswer(kAlertStdAlertOtherButton);  // Don't Save
    ASSERT_EQ(Choose(129, 'clos'), noErr);

    // A person clicks Stop as soon as the window shows.
    static int clicks = 0;
    clicks = 0;
    OVSetEventLoopPresentHook(
        [](void*) {
            if (WindowRef window = GetProgressWindow(); window && clicks++ == 0)
                OVClickWindow(window, Point{45, 247}, 0, kEventMouseButtonPrimary, 1);
        },
        nullptr);
    OVClearAlerts();
    const OSErr opened = Send(kAEOpenDocuments, {package});
    OVSetEventLoopPresentHook(nullptr, nullptr);
    ASSERT_EQ(opened, noErr);
    EXPECT_TRUE(OVShownAlerts().empty());
    EXPECT_EQ(clicks > 0, true) << "the bar of twelve members shows at once";
    _MoleculeView* view = GetCurrentMoleculeView();
    ASSERT_NE(view, nullptr);
    EXPECT_GE(view->list->count, 1);
    EXPECT_LT(view->list->count, 12);
    for (int32_t i = 0; i < view->list->count; ++i) EXPECT_EQ(view->list->molecules[i]->main->centreCount, 2) << i;
    EXPECT_EQ(GetProgressWindow(), nullptr);
    EXPECT_FALSE(OVInAppModalState());
}

// The Window menu names the windows shown and the lists open, checks the
// list shown, and shows the list chosen.
// Every way a molecule arrives in the main view beside a document already
// shown (a new document, the builder's first fragment in it, a paste into
// it, an append to it, a paste as a new member, an undo back to nothing)
// gives its list a place of its own: nothing is drawn over caffeine, and
// what is built in a new document starts in the middle of the view.
TEST_F(ShellApp, ArrivingMoleculesStandBesideTheDocumentShown) {
    const std::string caffeine = std::string(OV_SOURCE_DIR) + "/resources/samples/caffeine.sdf";
    ASSERT_EQ(Send(kAEOpenDocuments, {caffeine}), noErr);
    _glx* glx = GetMainGLX();
    ASSERT_TRUE(glx && GetCurrentMoleculeView());
    _MoleculeList* first = GetCurrentMoleculeView()->list;
    ASSERT_EQ(ImageToClipboard(glx, 'copy', 0), noErr);
    // The current list's molecules stand clear of every other list shown,
    // each at the list's place.
    auto standsApart = [&](const char* way) {
        _MoleculeView* view = GetCurrentMoleculeView();
        ASSERT_TRUE(view && view->list && view->list != first) << way;
        _MoleculeList* list = view->list;
        SceneBox others;
        ASSERT_TRUE(ShownSceneBox(glx, list, &others)) << way;
        for (int32_t i = 0; i < list->count; ++i) {
            const GLXViewRec* r = list->molecules[i]->view->record;
            // (a read moves a member's transform by its centre's small shift)
            EXPECT_NEAR(r->translation[0], view->record->translation[0], 0.5) << way << ": member " << i;
            const float reach = list->molecules[i]->main->centreCount ? r->radius * r->scale : 0;
            EXPECT_GT(r->translation[0] - reach, others.maxX) << way << ": member " << i << " over caffeine";
        }
    };
    auto inTheMiddle = [&](const char* way) {
        const GLXViewRec* r = GetCurrentMoleculeView()->record;
        EXPECT_NEAR(r->translation[0] + glx->transX, 0, 1e-4) << way;
        EXPECT_NEAR(r->translation[1] + glx->transY, 0, 1e-4) << way;
    };

    ASSERT_EQ(Choose(129, 'new '), noErr);
    standsApart("new document");
    inTheMiddle("new document");

    _Molecule* built = GetCurrentMoleculeView()->molecule;
    PickRecord nothing{};
    BuilderAdd(built, nothing, nullptr, 0);
    ASSERT_GT(built->main->centreCount, 0) << "the kit's fragment is added";
    standsApart("first fragment");
    inTheMiddle("first fragment");

    SendCommandToWindow(gMainWindow.window, 'undo');
    ASSERT_EQ(built->main->centreCount, 0);
    standsApart("undone to nothing");
    inTheMiddle("undone to nothing");

    ASSERT_NE(MenuPasteMolecule(GetCurrentMoleculeView()->list), nullptr);
    standsApart("paste into the new document");

    ASSERT_EQ(AppendMolToList(caffeine.c_str(), GetCurrentMoleculeView()->list), 0);
    standsApart("append");

    ASSERT_EQ(Choose(129, 'new '), noErr);
    ASSERT_NE(MenuPasteMolecule(GetCurrentMoleculeView()->list), nullptr);
    standsApart("paste into a second new document");
    ASSERT_NE(MenuPasteMolecule(GetCurrentMoleculeView()->list), nullptr);
    EXPECT_EQ(GetCurrentMoleculeView()->list->count, 2) << "a member of its own";
    standsApart("paste as a new member");
}

// The first fragment of a new document lands under the pointer, wherever
// the person clicks in the view (it landed in the view's middle), and the
// view stays.
TEST_F(ShellApp, TheFirstFragmentOfANewDocumentLandsUnderThePointer) {
    const std::string caffeine = std::string(OV_SOURCE_DIR) + "/resources/samples/caffeine.sdf";
    ASSERT_EQ(Send(kAEOpenDocuments, {caffeine}), noErr);
    _glx* glx = GetMainGLX();
    ASSERT_NE(glx, nullptr);
    Rect bounds;
    GetControlBounds(glx->hiView, &bounds);
    const struct {
        int dh, dv;  // from the view's middle, view pixels
    } clicks[] = {{-103, -66}, {140, 90}, {0, 0}};
    for (const auto& c : clicks) {
        SCOPED_TRACE(::testing::Message() << c.dh << ", " << c.dv);
        ASSERT_EQ(Choose(129, 'new '), noErr);
        ASSERT_EQ(GetCurrentMode(), OSType('Addf'));
        _Molecule* m = GetCurrentMoleculeView()->molecule;
        ASSERT_EQ(m->main->centreCount, 0);
        const float transX = glx->transX, transY = glx->transY, scale = glx->scale;
        const int h = glx->width / 2 + c.dh, v = glx->height / 2 + c.dv;
        OVClickWindow(gMainWindow.window, Point{SInt16(bounds.top + v), SInt16(bounds.left + h)}, 0,
                      kEventMouseButtonPrimary, 1);
        ASSERT_GT(m->main->centreCount, 0) << "the kit's fragment is added";
        PlotViewBox box;
        ASSERT_TRUE(ShownSceneBoxInView(glx, &box));
        EXPECT_NEAR((box.left + box.right) / 2, h, 3) << "under the pointer";
        EXPECT_NEAR((box.top + box.bottom) / 2, v, 3) << "under the pointer";
        EXPECT_EQ(glx->transX, transX) << "the view stays";
        EXPECT_EQ(glx->transY, transY);
        EXPECT_EQ(glx->scale, scale);
    }
}

// Every free valence drawn in the open is built on by a click on its drawn
// stub (its half of the bond, past the carbon's ball), not only on the cap
// at its end, also when the molecule stands off the view's middle.
TEST_F(ShellApp, AClickOnAValenceStubBuildsOnTheValence) {
    _glx* glx = GetMainGLX();
    ASSERT_NE(glx, nullptr);
    Rect bounds;
    GetControlBounds(glx->hiView, &bounds);
    auto clickView = [&](double h, double v) {
        OVClickWindow(gMainWindow.window, Point{SInt16(bounds.top + std::lround(v)), SInt16(bounds.left + std::lround(h))},
                      0, kEventMouseButtonPrimary, 1);
    };
    struct Shown {
        double h, v, depth;  // view pixels and window depth
    };
    auto shown = [&](_Molecule* m, const _Center* c) {
        GLdouble mv[16], p[16];
        const GLint viewport[4] = {0, 0, glx->width, glx->height};
        aglSetCurrentContext(glx->aglContext);
        resetProjection(glx);
        GLXApplyTransforms(glx, m);
        glGetDoublev(GL_MODELVIEW_MATRIX, mv);
        glGetDoublev(GL_PROJECTION_MATRIX, p);
        glx->oglProcs.loadIdentityMatrix(glx);
        Shown q{0, 0, 0};
        gluProject(c->x, c->y, c->z, mv, p, viewport, &q.h, &q.v, &q.depth);
        q.v = glx->height - q.v;
        return q;
    };
    auto ownerOf = [](const _Center* f) { return f->links[0]->a == f ? f->links[0]->b : f->links[0]->a; };
    // Ethane built from the kit's sp3 carbon placed left of the view's
    // middle; its free valences in their order.
    auto ethane = [&](_Molecule** out) {
        std::vector<_Center*> valences;
        EXPECT_EQ(Choose(129, 'new '), noErr);
        _Molecule* m = GetCurrentMoleculeView()->molecule;
        *out = m;
        clickView(glx->width / 2.0 - 100, glx->height / 2.0);
        _Center* first = nullptr;
        for (int32_t i = 0; i < m->main->centreCount && !first; ++i)
            if (m->main->centres[i]->flags & kCenterFreeValence) first = m->main->centres[i];
        EXPECT_NE(first, nullptr);
        if (!first) return valences;
        EXPECT_EQ(BuilderAdd(m, PickRecord{kPickAtom, first, nullptr}, nullptr, 0), 1);
        glx->redrawProc(glx);
        for (int32_t i = 0; i < m->main->centreCount; ++i)
            if (m->main->centres[i]->flags & kCenterFreeValence) valences.push_back(m->main->centres[i]);
        return valences;
    };
    _Molecule* m = nullptr;
    const size_t count = ethane(&m).size();
    ASSERT_EQ(count, 6u);
    int checked = 0;
    for (size_t k = 0; k < count; ++k) {
        const std::vector<_Center*> valences = ethane(&m);
        ASSERT_EQ(valences.size(), count);
        _Center* f = valences[k];
        const Shown end = shown(m, f), from = shown(m, ownerOf(f));
        const double length = std::hypot(end.h - from.h, end.v - from.v);
        // The stub's middle: halfway from the owner's ball to the cap.
        const double ball = OGLGetCenterDrawnRadius(glx, ownerOf(f), 3, 0) * length /
                            std::max(1e-6, std::sqrt(std::pow(f->x - ownerOf(f)->x, 2) + std::pow(f->y - ownerOf(f)->y, 2) +
                                                     std::pow(f->z - ownerOf(f)->z, 2)));
        const double t = (ball / std::max(length, 1e-6) + 1) / 2;
        const Shown at{from.h + t * (end.h - from.h), from.v + t * (end.v - from.v), 0};
        if (length < 24 || t > 0.85) continue;  // seen end on: the cap is all there is
        // Left out: a stub with a nearer atom or stub drawn over its middle.
        bool covered = false;
        for (int32_t i = 0; i < m->main->centreCount; ++i) {
            const _Center* c = m->main->centres[i];
            if (c == f) continue;
            const Shown q = shown(m, c);
            const Shown o = c->flags & kCenterFreeValence ? shown(m, ownerOf(c)) : q;
            for (double s = 0; s <= 1; s += 0.05)
                if (std::hypot(o.h + s * (q.h - o.h) - at.h, o.v + s * (q.v - o.v) - at.v) < 8 &&
                    o.depth + s * (q.depth - o.depth) < end.depth + t * (from.depth - end.depth))
                    covered = true;
        }
        if (covered) continue;
        SCOPED_TRACE(::testing::Message() << "valence " << k << " stub middle at " << at.h << ", " << at.v);
        const int32_t before = m->main->centreCount;
        clickView(at.h, at.v);
        EXPECT_FALSE(f->flags & kCenterFreeValence) << "the valence is built on";
        EXPECT_EQ(f->atomicNumber, 6);
        EXPECT_GT(m->main->centreCount, before);
        ++checked;
    }
    EXPECT_GE(checked, 2);
}

// Save As of a sample opened from the program's own Resources starts in
// the person's home folder, not among the program's files; a document
// elsewhere starts in its own folder.
TEST_F(ShellApp, SaveAsOfABundledSampleStartsAtHome) {
    const std::string home = dir_ + "/home", mine = dir_ + "/mine.sdf";
    fs::create_directories(home);
    const char* oldHome = getenv("HOME");
    const std::string keptHome = oldHome ? oldHome : "";
    setenv("HOME", home.c_str(), 1);
    const std::string sample = std::string(OV_BUNDLE_DIR) + "/Resources/samples/caffeine.sdf";
    fs::copy_file(sample, mine);
    struct Case {
        std::string file, expected;
    } cases[] = {{sample, home}, {mine, dir_}};
    for (const Case& c : cases) {
        OVClearNavDialogs();
        ASSERT_EQ(Send(kAEOpenDocuments, {c.file}), noErr) << c.file;
        OVScriptNavAnswer(OVNavAnswer{});  // Cancel
        Choose(129, 'svas');
        ASSERT_EQ(OVShownNavDialogs().size(), 1u) << c.file;
        EXPECT_EQ(fs::weakly_canonical(OVShownNavDialogs()[0].location), fs::weakly_canonical(c.expected)) << c.file;
    }
    if (oldHome) setenv("HOME", keptHome.c_str(), 1);
    else unsetenv("HOME");
}

TEST_F(ShellApp, WindowMenuListsWindowsAndListsAndShowsTheOneChosen) {
    const std::string three = dir_ + "/three.sdf", water = dir_ + "/water.omol";
    std::ofstream(three) << kThreeMolecules;
    fs::copy_file(kFixture, water);
    ASSERT_EQ(Send(kAEOpenDocuments, {three, water}), noErr);
    ASSERT_EQ(Choose(138, 'pTab'), noErr);
    MenuRef menu = GetMenuHandle(140);
    ASSERT_NE(menu, nullptr);
    OVUpdateMenuStatus(menu, 0);
    std::vector<std::string> texts;
    std::map<std::string, MenuItemIndex> at;
    for (MenuItemIndex k = 1; k <= CountMenuItems(menu); ++k) {
        CFStringRef text = nullptr;
        CopyMenuItemTextAsCFString(menu, k, &text);
        char buffer[256] = "";
        if (text) CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8);
        if (text) CFRelease(text);
        texts.push_back(buffer);
        at[buffer] = k;
    }
    for (const char* expected : {"OrvantaModel", "Periodic Table", "three", "water"})
        EXPECT_TRUE(at.count(expected)) << expected;
    CharParameter mark = 0;
    GetItemMark(menu, at["water"], &mark);
    EXPECT_NE(mark, noMark) << "the list shown (the last opened) is checked";
    ASSERT_EQ(OVChooseMenuItem(menu, at["three"]), noErr);
    _MoleculeView* view = GetCurrentMoleculeView();
    ASSERT_TRUE(view && view->list);
    EXPECT_STREQ(view->list->name, "three");

    // The spreadsheet of "three" is titled "three" too: the menu listed
    // "three" twice. Its item names the window; the list's stays "three".
    ASSERT_EQ(ShowSpreadsheet(view), noErr);
    OVUpdateMenuStatus(menu, 0);
    std::map<std::string, int> times;
    for (MenuItemIndex k = 1; k <= CountMenuItems(menu); ++k) {
        CFStringRef text = nullptr;
        CopyMenuItemTextAsCFString(menu, k, &text);
        char buffer[256] = "";
        if (text) CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8);
        if (text) CFRelease(text);
        ++times[buffer];
    }
    EXPECT_EQ(times["three"], 1) << "the list, once";
    EXPECT_EQ(times["three (Spreadsheet)"], 1) << "its spreadsheet window";
}

// A tools palette closed with its close box is listed in the Window menu
// as "Tools" and comes back from there, its button following the mode.
TEST_F(ShellApp, ToolsPaletteClosedComesBackFromTheWindowMenu) {
    MenuRef menu = GetMenuHandle(140);
    ASSERT_NE(menu, nullptr);
    const auto toolsItem = [menu]() -> MenuItemIndex {
        OVUpdateMenuStatus(menu, 0);
        for (MenuItemIndex k = 1; k <= CountMenuItems(menu); ++k) {
            MenuCommand command = 0;
            GetMenuItemCommandID(menu, k, &command);
            if (command == kWindowMenuTools) return k;
        }
        return 0;
    };
    ASSERT_NE(IsMainToolsPaletteVisible(), nullptr);
    EXPECT_EQ(toolsItem(), 0) << "not listed while the palette is open";
    switchMainMode('Dist');
    ASSERT_EQ(OVClickCloseBox(IsMainToolsPaletteVisible()), noErr);
    ASSERT_EQ(IsMainToolsPaletteVisible(), nullptr);
    const MenuItemIndex item = toolsItem();
    ASSERT_NE(item, 0);
    ASSERT_EQ(OVChooseMenuItem(menu, item), noErr);
    WindowRef palette = IsMainToolsPaletteVisible();
    ASSERT_NE(palette, nullptr);
    EXPECT_TRUE(IsWindowVisible(palette));
    EXPECT_EQ(GetControl32BitValue(MainPaletteButton(10)), 1) << "the Distance tool is down";
    EXPECT_EQ(toolsItem(), 0);
    switchMainMode('View');
}

// ------------------------------------------------------------ the list animator

namespace {

// A click at a point of a status-bar control, `across` of its width from
// its left edge.
void ClickStatusControl(StatusControlIndex index, double across = 0.5) {
    Rect b;
    GetControlBounds(StatusBarControl(index), &b);
    const Point at = {SInt16((b.top + b.bottom) / 2), SInt16(b.left + across * (b.right - b.left - 1))};
    OVClickWindow(gMainWindow.window, at, 0, kEventMouseButtonPrimary, 1);
}

}  // namespace

// Play steps the list back and forth, one molecule each time the animation
// pace has passed, with the slider following; Pause keeps the molecule
// shown; the slider, clicked or dragged, shows the molecule at its value
// and marks it in the list's popup.
TEST_F(ShellApp, PlayStepsTheListAndTheSliderChoosesItsMolecule) {
    const std::string three = dir_ + "/three.sdf";
    std::ofstream(three) << kThreeMolecules;
    ASSERT_EQ(Send(kAEOpenDocuments, {three}), noErr);
    _MoleculeView* view = GetCurrentMoleculeView();
    ASSERT_TRUE(view && view->list);
    _MoleculeList* list = view->list;
    ASSERT_EQ(list->count, 3);
    _glx* main = GetMainGLX();
    ASSERT_NE(main->animTimer, nullptr) << "the main view has its animator";
    Mpreferences.AnimSpeedMillsecs = 100;  // a step every 250 ms
    OVEventUseVirtualClock(true);

    ClickStatusControl(5);  // Play: the pace starts now
    EXPECT_EQ(list->animate, 1);
    EXPECT_EQ(MainWindowTitle(), "three") << "a playing list shows its own name";
    int32_t shown = list->current;
    for (int32_t next : {1, 2, 1, 0, 1}) {
        OVEventAdvanceClock(0.2);
        WindowAnimatorTimerProc(main->animTimer, main);
        EXPECT_EQ(list->current, shown) << "not before the pace has passed";
        OVEventAdvanceClock(0.1);
        WindowAnimatorTimerProc(main->animTimer, main);
        ASSERT_EQ(list->current, next);
        EXPECT_EQ(GetCurrentMoleculeView(), list->molecules[next]->view);
        EXPECT_TRUE(list->molecules[next]->view->shown);
        EXPECT_FALSE(list->molecules[shown]->view->shown);
        EXPECT_EQ(GetControl32BitValue(StatusBarControl(9)), next) << "the slider follows";
        shown = next;
    }

    ClickStatusControl(6);  // Pause
    EXPECT_EQ(list->animate, 0);
    EXPECT_NE(MainWindowTitle(), "three") << "a paused list is titled with its molecule";
    OVEventAdvanceClock(1);
    WindowAnimatorTimerProc(main->animTimer, main);
    EXPECT_EQ(list->current, 1) << "a paused list stays";

    // The slider's right end: the last molecule, shown forward.
    ClickStatusControl(9, 1.0);
    EXPECT_EQ(list->current, 2);
    EXPECT_EQ(GetCurrentMoleculeView(), list->molecules[2]->view);
    EXPECT_EQ(GetControl32BitValue(StatusBarControl(12)), 3) << "the popup marks it";
    EXPECT_EQ(list->direction, 1);
    // A drag from there to the left end passes the middle and ends on the
    // first molecule, going backward.
    Rect b;
    GetControlBounds(StatusBarControl(9), &b);
    Rect content;
    GetWindowBounds(gMainWindow.window, kWindowContentRgn, &content);
    const SInt16 v = SInt16(content.top + (b.top + b.bottom) / 2);
    OVPostMouseTrackingEvent(kMouseTrackingMouseDragged, Point{v, SInt16(content.left + (b.left + b.right) / 2)}, 0, 0);
    OVPostMouseTrackingEvent(kMouseTrackingMouseDragged, Point{v, SInt16(content.left + b.left)}, 0, 0);
    OVPostMouseTrackingEvent(kMouseTrackingMouseUp, Point{v, SInt16(content.left + b.left)}, 0, 0);
    ClickStatusControl(9, 1.0);
    EXPECT_EQ(list->current, 0);
    EXPECT_EQ(GetCurrentMoleculeView(), list->molecules[0]->view);
    EXPECT_EQ(GetControl32BitValue(StatusBarControl(12)), 1);
    EXPECT_EQ(list->direction, -1);
    EXPECT_EQ(GetControl32BitValue(StatusBarControl(9)), 0);
    OVEventUseVirtualClock(false);
}

// Select All with the keys on the view picks every atom of the molecule
// shown and still reaches the application's handler.
TEST_F(ShellApp, SelectAllInTheMainWindowPicksTheMolecule) {
    MakeMolecule(4);
    ClearKeyboardFocus(gMainWindow.window);
    SendCommandToWindow(gMainWindow.window, 'sall');
    EXPECT_EQ(sizePickStack(GetMainGLX()), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(molecule_->main->centres[i]->marked, 1) << i;
}

// Close (Ctrl+W) closes the output window in front as its close box does,
// so it can be closed without a window manager; the list stays open.
TEST_F(ShellApp, CloseClosesTheOutputWindowInFrontAndKeepsTheList) {
    const std::string water = dir_ + "/water.omol";
    fs::copy_file(kFixture, water);
    ASSERT_EQ(Send(kAEOpenDocuments, {water}), noErr);
    ASSERT_EQ(Choose(136, 'Outp'), noErr);
    WindowRef output = GetUserFocusWindow();
    ASSERT_NE(output, gMainWindow.window);
    ASSERT_NE(output, nullptr);
    ASSERT_EQ(Choose(129, 'clos'), noErr);
    EXPECT_FALSE(OVIsLiveWindow(output) && IsWindowVisible(output));
    EXPECT_NE(ListDocumentOfCurrentView(), nullptr) << "the list is still open";
}

// A list's sheet shows again where the list was saved with it; a place
// over the main window's title bar, where the menus are shown on screen,
// hid them (a reopened list's sheet opened over the menu strip). The sheet
// keeps its size and comes just under the strip.
TEST_F(ShellApp, AReopenedListsSheetStaysOffTheMenuStrip) {
    const std::string water = dir_ + "/water.omol";
    fs::copy_file(kFixture, water);
    ASSERT_EQ(Send(kAEOpenDocuments, {water}), noErr);
    _MoleculeView* view = GetCurrentMoleculeView();
    ASSERT_TRUE(view && view->list);
    Rect strip;
    GetWindowBounds(gMainWindow.window, kWindowTitleBarRgn, &strip);
    ASSERT_GT(strip.bottom, strip.top);
    const struct {
        const char* place;
        Rect saved;  // the sheet's structure as the list saved it
    } cases[] = {
        {"on the strip", {strip.top, short(strip.left + 40), short(strip.top + 300), short(strip.left + 440)}},
        {"its top edge in the strip", {short(strip.bottom - 5), short(strip.left + 40), short(strip.bottom + 295),
                                       short(strip.left + 440)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        _MoleculeList* list = view->list;
        list->sheetBounds[0] = c.saved.top, list->sheetBounds[1] = c.saved.left;
        list->sheetBounds[2] = c.saved.bottom, list->sheetBounds[3] = c.saved.right;
        ASSERT_EQ(ShowSpreadsheet(view), noErr);
        WindowRef sheet = SpreadsheetWindowForList(list);
        ASSERT_NE(sheet, nullptr);
        Rect shown;
        GetWindowBounds(sheet, kWindowStructureRgn, &shown);
        EXPECT_GE(shown.top, strip.bottom) << "the menus stay in sight";
        EXPECT_EQ(shown.left, c.saved.left);
        EXPECT_EQ(shown.bottom - shown.top, c.saved.bottom - c.saved.top);
        DisposeDocumentWindow(sheet);
    }
    // A place clear of the strip is kept as it was saved.
    const Rect clear = {short(strip.bottom + 60), short(strip.left + 40), short(strip.bottom + 360),
                        short(strip.left + 440)};
    _MoleculeList* list = view->list;
    list->sheetBounds[0] = clear.top, list->sheetBounds[1] = clear.left;
    list->sheetBounds[2] = clear.bottom, list->sheetBounds[3] = clear.right;
    ASSERT_EQ(ShowSpreadsheet(view), noErr);
    Rect shown;
    GetWindowBounds(SpreadsheetWindowForList(list), kWindowStructureRgn, &shown);
    EXPECT_EQ(shown.top, clear.top);
    EXPECT_EQ(shown.left, clear.left);
}

// The display-depth check at start-up: a display of 8 bits or more passes
// quietly; a shallower one that can take no 8-bit mode is refused, one that
// can is switched when the person answers Change, else the start ends.
TEST(DisplayDepth, ShallowDisplaysAreSwitchedOrRefused) {
    const char* kSorry = "Sorry, OrvantaModel requires a display that can handle at least 256 colors/grays.";
    const char* kChange = "OrvantaModel requires a display mode of at least 256 colors/grays. Change this display now?";
    const struct {
        int16_t current, deepest;
        DialogItemIndex answer;  // 0: no alert expected
        OSStatus status;
        const char* alert;
        int16_t depthAfter;
    } cases[] = {
        {24, 32, 0, noErr, nullptr, 32},  // true colour is drawn at the canvases' 32 bits
        {16, 32, 0, noErr, nullptr, 16},
        {8, 8, 0, noErr, nullptr, 8},
        {4, 4, 1, userCanceledErr, kSorry, 4},
        {4, 24, 1, noErr, kChange, 32},
        {4, 24, 2, userCanceledErr, kChange, 4},
    };
    for (const auto& c : cases) {
        OVClearAlerts();
        OVSetScreenDepths(c.current, c.deepest);
        if (c.answer) OVScriptAlertAnswer(c.answer);
        EXPECT_EQ(CheckDisplayDepth(), c.status) << c.current << " of " << c.deepest << " bits";
        const std::vector<OVAlertRecord> alerts = OVShownAlerts();
        if (!c.alert) {
            EXPECT_TRUE(alerts.empty()) << c.current << " bits";
        } else {
            ASSERT_EQ(alerts.size(), 1u) << c.current << " bits";
            EXPECT_EQ(alerts[0].message, c.alert);
            if (c.alert == kChange) {
                EXPECT_EQ(alerts[0].buttons[0], "Change");
            }
        }
        EXPECT_EQ(OVDeviceDepth(GetMainDevice()), c.depthAfter);
    }
    OVSetScreenDepths(32, 32);
}

