// Closing a document or quitting while something is selected: the pick
// stack, the views and the main window keep nothing of the document that
// went, the other documents stay open; a file opened on its own names its
// molecule as the file does, and an edit of it undoes silently.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/GLXPickStack.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/builder/PickActions.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/documents/PropArchiveReader.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/StructureText.h"
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/model/tests/support/PreferencesSandbox.h"
#include "CLMacGUI/mechanics/Minimizer.h"
#include "CLMacGUI/properties/Vibration.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/Animator.h"
#include "CLMacGUI/shell/App.h"
#include "CLMacGUI/shell/tests/ShellSessionTest.h"
#include "CLMacGUI/shell/Commands.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/shell/ListCommands.h"
#include "CLMacGUI/shell/MainWindow.h"
#include "CLMacGUI/shell/Modes.h"
#include "CLMacGUI/shell/StatusBar.h"
#include "CLMacGUI/shell/WindowMenu.h"
#include "CLMacGUI/shell/ViewFocus.h"
#include "CLMacGUI/surfaces/Surfaces.h"
#include "platform/carbon/dialogs/Alerts.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/menus/Menus.h"
#include "platform/cf/CFBundle.h"
#include "CLMacGUI/shell/tests/support/SendAppleEvent.h"

namespace fs = std::filesystem;

namespace {

const std::string kSamples = std::string(OV_SOURCE_DIR) + "/resources/samples";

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

// As a click in the view picks: the element toggled on the main view's stack.
void Pick(_Molecule* m, int32_t kind, const void* entity, const void* part = nullptr) {
    const element e{kind, reinterpret_cast<uintptr_t>(entity), reinterpret_cast<uintptr_t>(part), nullptr};
    doStackAction(GetMainGLX(), m->view, &e);
}

_Center* FirstOf(_Molecule* m, int z) {
    for (int32_t i = 0; i < m->main->centreCount; ++i)
        if (m->main->centres[i]->atomicNumber == z) return m->main->centres[i];
    return nullptr;
}

class ClosingWithSelection : public ShellSessionTest {
  protected:
    void SetUp() override {
        MakeTestFolder("ov_closing_test");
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
        for (const char* name : {"aspirin.sdf", "caffeine.sdf"}) fs::copy_file(kSamples + "/" + name, dir_ + "/" + name);
    }
    void TearDown() override {
        if (gMainWindow.window) {
            for (int i = 0; i < 4; ++i) OVScriptAlertAnswer(kAlertStdAlertOtherButton);  // Don't Save
            Send(kAEQuitApplication);
        }
        OVEventLoopReset();
        OVClearAlerts();
        RemoveTestFolder();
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
    // Opens the sample and returns its molecule, current in the main view.
    _Molecule* Open(const char* name) {
        if (Send(kAEOpenDocuments, dir_ + "/" + name) != noErr) return nullptr;
        _MoleculeView* view = GetCurrentMoleculeView();
        return view && view->list && view->list->count == 1 ? view->molecule : nullptr;
    }
};

// What is selected when the document closes.
struct Selection {
    const char* what;
    std::function<void(_Molecule*)> pick;
};

const Selection kSelections[] = {
    {"an atom", [](_Molecule* m) { Pick(m, kElemAtom, m->main->centres[0]); }},
    {"a bond",
     [](_Molecule* m) {
         _Link* bond = m->main->links[0];
         Pick(m, kElemBond, bond, bond->b);
     }},
    {"several atoms",
     [](_Molecule* m) {
         for (int32_t i = 0; i < 4; ++i) Pick(m, kElemAtom, m->main->centres[i]);
     }},
    {"a surface",
     [](_Molecule* m) {
         const char* infos[] = {"surface=density"};
         _IsoEntity* surface = AddIsoEntity(m, "TYPE=density~DISP=1~", infos, 1);
         if (!surface) return;
         Pick(m, kElemSurface, surface->hosts[0]->data);
         Pick(m, kElemAtom, m->main->centres[1]);
     }},
};

// File > Close (and Close List) with each selection, another list open
// beneath: the main view keeps no pick of the closed document, shows the
// other list and is titled after it; then every document closes with a
// selection at quit.
TEST_F(ClosingWithSelection, CloseAndQuitKeepNothingOfTheClosedDocument) {
    for (const MenuCommand close : {MenuCommand('clos'), MenuCommand('cLst')}) {
        for (const Selection& selection : kSelections) {
            SCOPED_TRACE(selection.what);
            _Molecule* aspirin = Open("aspirin.sdf");
            ASSERT_NE(aspirin, nullptr);
            _Molecule* caffeine = Open("caffeine.sdf");
            ASSERT_NE(caffeine, nullptr);
            const int documents = CountDocuments();
            selection.pick(caffeine);
            ASSERT_GT(sizePickStack(GetMainGLX()), 0);
            SetUserFocusWindow(gMainWindow.window);
            ASSERT_EQ(Choose(129, close), noErr);
            EXPECT_EQ(sizePickStack(GetMainGLX()), 0);
            EXPECT_LT(CountDocuments(), documents);
            ASSERT_NE(GetCurrentMoleculeView(), nullptr);
            EXPECT_EQ(GetCurrentMoleculeView()->molecule, aspirin) << "the other document stays";
            EXPECT_EQ(MainWindowTitle(), "aspirin");

            // Picked again in the document left, it is closed in turn.
            Pick(aspirin, kElemAtom, aspirin->main->centres[2]);
            ASSERT_EQ(Choose(129, close), noErr);
            EXPECT_EQ(sizePickStack(GetMainGLX()), 0);
            EXPECT_EQ(GetCurrentMoleculeView(), nullptr);
            EXPECT_EQ(MainWindowTitle(), "OrvantaModel") << "no document is open";
        }
    }
    _Molecule* aspirin = Open("aspirin.sdf");
    _Molecule* caffeine = Open("caffeine.sdf");
    ASSERT_TRUE(aspirin && caffeine);
    Pick(caffeine, kElemAtom, caffeine->main->centres[0]);
    Pick(caffeine, kElemBond, caffeine->main->links[0], caffeine->main->links[0]->a);
    EXPECT_EQ(Send(kAEQuitApplication), noErr);
    EXPECT_EQ(CountDocuments(), 0);
}

// A list closed while its molecule is minimized, or while it plays: the
// run ends with it and the animator goes on with the list left.
TEST_F(ClosingWithSelection, ClosingAMinimizingOrPlayingListEndsItsRun) {
    _Molecule* aspirin = Open("aspirin.sdf");
    _Molecule* caffeine = Open("caffeine.sdf");
    ASSERT_TRUE(aspirin && caffeine);
    HICommand command{};
    command.commandID = 'Mnmz';
    ASSERT_EQ(DoShellCommand(command), noErr);
    ASSERT_EQ(isMinimizerRunning(), caffeine);
    SetUserFocusWindow(gMainWindow.window);
    ASSERT_EQ(Choose(129, 'clos'), noErr);
    EXPECT_EQ(isMinimizerRunning(), nullptr);
    RunCurrentEventLoop(0.3);  // a poll left behind would read the freed molecule
    EXPECT_EQ(GetCurrentMoleculeView()->molecule, aspirin);

    std::ofstream(dir_ + "/pair.sdf") << "one\n  hand\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\n"
                                         "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                                         "M  END\n$$$$\n"
                                         "two\n  hand\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\n"
                                         "    0.0000    0.0000    0.0000 N   0  0  0  0  0  0  0  0  0  0  0  0\n"
                                         "M  END\n$$$$\n";
    ASSERT_EQ(Send(kAEOpenDocuments, dir_ + "/pair.sdf"), noErr);
    ASSERT_EQ(GetCurrentMoleculeView()->list->count, 2);
    command.commandID = 'Play';
    ASSERT_EQ(DoShellCommand(command), noErr);
    ASSERT_EQ(Choose(129, 'clos'), noErr);
    _glx* main = GetMainGLX();
    OVEventUseVirtualClock(true);
    for (int step = 0; step < 3; ++step) {
        OVEventAdvanceClock(1);
        WindowAnimatorTimerProc(main->animTimer, main);
    }
    OVEventUseVirtualClock(false);
    EXPECT_EQ(GetCurrentMoleculeView()->molecule, aspirin);
    EXPECT_EQ(MainWindowTitle(), "aspirin");
}

// A file opened on its own names its molecule as the file's record does,
// even where that is the file's own name.
TEST_F(ClosingWithSelection, AFileOpenedOnItsOwnKeepsItsRecordsName) {
    _Molecule* caffeine = Open("caffeine.sdf");
    ASSERT_NE(caffeine, nullptr);
    EXPECT_STREQ(caffeine->name, "caffeine");
    EXPECT_EQ(MainWindowTitle(), "caffeine");
}

std::string StructureText(_Molecule* m) {
    OVString* text = nullptr;
    EXPECT_EQ(SaveStructure(&text, m->main, 0), 0);
    std::string out = text && text->buffer ? text->buffer : "";
    DisposeOVString(&text);
    return out;
}

// A hydrogen of a molecule read from a file of each kind, deleted and
// brought back by Undo with no alert (the file is no molecule document to
// read results back from); Redo deletes it again.
TEST_F(ClosingWithSelection, DeletingAnAtomOfAForeignFileUndoesSilently) {
    const std::string aspirin = std::string(OV_SOURCE_DIR) + "/CLMacGUI/documents/tests/data/filetype/aspirin";
    for (const char* file : {"caffeine.sdf", "aspirin_rdkit.sdf", "aspirin.mol2", "aspirin.pdb", "aspirin.xyz",
                             "aspirin.smiles"}) {
        SCOPED_TRACE(file);
        const std::string path = dir_ + "/" + file;
        if (!fs::exists(path)) fs::copy_file(aspirin + std::string(file).substr(7), path);
        _Molecule* m = Open(file);
        ASSERT_NE(m, nullptr);
        const std::string read = StructureText(m);
        _Center* hydrogen = FirstOf(m, 1);
        ASSERT_NE(hydrogen, nullptr);
        Pick(m, kElemAtom, hydrogen);
        ASSERT_EQ(DeleteMarkedAtoms(m), 1);
        const std::string deleted = StructureText(m);
        ASSERT_NE(deleted, read);
        OVClearAlerts();
        ASSERT_EQ(Choose(131, 'undo'), noErr);
        EXPECT_EQ(StructureText(m), read);
        ASSERT_EQ(Choose(131, 'undo'), noErr);
        EXPECT_EQ(StructureText(m), deleted) << "redo";
        for (const OVAlertRecord& alert : OVShownAlerts()) ADD_FAILURE() << alert.message;
        ListDocumentOfCurrentView()->dirty = 0;
        m->doc->dirty = 0;
        SetUserFocusWindow(gMainWindow.window);
        ASSERT_EQ(Choose(129, 'clos'), noErr);
    }
}

// Water with two modes, one of them playing (its frame list is a list of
// the main view of its own, after the water's), beside another document.
// Closing every document, then quitting, ends both documents with one
// question each: the frame list goes with the water, never before it (its
// document was disposed first while the water still pointed at it, and the
// water's disposal then disposed it again).
TEST_F(ClosingWithSelection, ClosingEveryDocumentWhileAModePlaysLeavesTheFramesToTheirMolecule) {
    const struct {
        const char* what;
        std::function<OSStatus()> close;
    } kCloses[] = {
        {"close all", [] { return CloseAllDocuments(); }},
        {"quit", [] { return OSStatus(Send(kAEQuitApplication)); }},  // last: the program ends
    };
    std::ofstream(dir_ + "/water.xyz") << "3\nwater\nO 0 0 0.1173\nH 0 0.7572 -0.4692\nH 0 -0.7572 -0.4692\n";
    for (const auto& close : kCloses) {
        SCOPED_TRACE(close.what);
        ASSERT_NE(Open("aspirin.sdf"), nullptr);
        _Molecule* water = Open("water.xyz");
        ASSERT_NE(water, nullptr);
        ASSERT_EQ(readOldProparcData(water, "VIBFREQ\n 2\n 1648.3 A1\n 1745.3 B2\n"
                                            " 0 0 0.07 0 -0.4 -0.57 0 0.4 -0.57\n"
                                            " 0 0.05 0 0 0.57 -0.4 0 0.57 0.4\n"),
                  0);
        ASSERT_EQ(VibrationTurnMolAnimationOn(water, 0), 0);
        ASSERT_TRUE(ListBelongsToMolecule(water->vibration.frames));
        MolEntityPools* pools = GetMainMEPPtr();
        ASSERT_EQ(pools->lists[pools->listCount - 1], water->vibration.frames) << "the frames are the last list";
        OVClearAlerts();
        for (int i = 0; i < 4; ++i) OVScriptAlertAnswer(kAlertStdAlertOtherButton);  // Don't Save
        EXPECT_EQ(close.close(), noErr);
        int lists = 0;
        for (int i = 0; i < CountDocuments(); ++i) lists += IsListDocumentType(GetIndDocument(i)->type) ? 1 : 0;
        EXPECT_EQ(lists, 0) << "every list closed, the frames with the water";
        if (_glx* main = GetMainGLX()) {
            EXPECT_EQ(main->pools->listCount, 0);
        }
        for (const OVAlertRecord& alert : OVShownAlerts())
            EXPECT_EQ(alert.message.find('['), std::string::npos) << "no question for the frames: " << alert.message;
    }
    EXPECT_EQ(CountDocuments(), 0);
}

// A PDB file's questions (missing hydrogens) come while it is read: the
// status bar's database field then names no molecule, not the one shown
// before, and a refused file leaves the field to the molecule still shown.
std::vector<std::string> gFieldAtAlerts;
std::string DatabaseField() { return OVControlText(StatusBarControl(34)); }
DialogItemIndex RecordDatabaseField(const OVAlertRecord&) {
    gFieldAtAlerts.push_back(DatabaseField());
    return kAlertStdAlertOKButton;
}

TEST_F(ClosingWithSelection, TheDatabaseFieldNamesNoMoleculeWhileAFileAsksItsQuestions) {
    ASSERT_NE(Open("caffeine.sdf"), nullptr);
    fs::copy_file(std::string(OV_SOURCE_DIR) + "/CLMacGUI/formats/tests/data/pdb/3m11_AKI.pdb", dir_ + "/ligand.pdb");
    SetStatusBarControlText(34, -1, "1,3,7-Trimethylpurine-2,6-dione");
    ASSERT_EQ(DatabaseField(), "1,3,7-Trimethylpurine-2,6-dione");
    gFieldAtAlerts.clear();
    OVSetAlertPresenter(RecordDatabaseField);
    const OSErr opened = Send(kAEOpenDocuments, dir_ + "/ligand.pdb");
    OVSetAlertPresenter(nullptr);
    ASSERT_EQ(opened, noErr);
    ASSERT_FALSE(gFieldAtAlerts.empty()) << "the file asks about its hydrogens";
    for (const std::string& field : gFieldAtAlerts) EXPECT_EQ(field, "");
}

// The status bar's list popup names the current list's molecules while
// other lists are made beside it: the database browser's working list (a
// search) and a playing mode's frame list used to stand their own popups
// in its place, blank or naming frames, and the Window menu offered them
// as lists of the person's.
std::string StandingPopupText() {
    ControlRef popup = StatusBarControl(12);
    MenuRef menu = popup ? GetControlPopupMenuHandle(popup) : nullptr;
    CFStringRef text = nullptr;
    if (!popup || !IsControlVisible(popup) || !menu ||
        CopyMenuItemTextAsCFString(menu, MenuItemIndex(GetControl32BitValue(popup)), &text) != noErr || !text)
        return "";
    char buffer[256] = "";
    CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8);
    CFRelease(text);
    return buffer;
}

// The lists the Window menu offers, after its other items.
std::vector<std::string> WindowMenuLists() {
    MenuRef menu = nullptr;
    CreateNewMenu(9002, 0, &menu);
    AppendMenuItemTextWithCFString(menu, CFSTR("OrvantaModel"), 0, 0, nullptr);
    UpdateWindowMenu(menu);
    std::vector<std::string> lists;
    for (MenuItemIndex i = CountMenuItems(menu); i > 1; --i) {
        CFStringRef text = nullptr;
        CopyMenuItemTextAsCFString(menu, i, &text);
        char buffer[256] = "";
        if (text) {
            CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8);
            CFRelease(text);
        }
        if (std::string(buffer) == "-") break;
        lists.insert(lists.begin(), buffer);
    }
    DisposeMenu(menu);
    return lists;
}

TEST_F(ClosingWithSelection, TheListPopupNamesTheCurrentListWhileOtherListsAreMade) {
    std::ofstream(dir_ + "/water.xyz") << "3\nwater\nO 0 0 0.1173\nH 0 0.7572 -0.4692\nH 0 -0.7572 -0.4692\n";
    _Molecule* water = Open("water.xyz");
    ASSERT_NE(water, nullptr);
    ASSERT_EQ(StandingPopupText(), "water");
    // A list without a document, as the database browser makes for a search.
    _MoleculeList* search = nullptr;
    ASSERT_EQ(addMoleculeList(&search, nullptr, GetMainMEPPtr()), 0);
    ASSERT_NE(CreateMoleculeForList(search, GetMainMEPPtr()), nullptr);
    EXPECT_EQ(StandingPopupText(), "water") << "while the search's list is there";
    EXPECT_EQ(WindowMenuLists(), std::vector<std::string>{"water"}) << "the Window menu offers the person's lists";
    disposeMoleculeList(search, GetMainMEPPtr());
    EXPECT_EQ(StandingPopupText(), "water") << "once it is gone";
    ASSERT_EQ(readOldProparcData(water, "VIBFREQ\n 1\n 1648.3 A1\n 0 0 0.07 0 -0.4 -0.57 0 0.4 -0.57\n"), 0);
    ASSERT_EQ(VibrationTurnMolAnimationOn(water, 0), 0);
    EXPECT_EQ(StandingPopupText(), "water") << "while a mode plays";
    EXPECT_EQ(WindowMenuLists(), std::vector<std::string>{"water"}) << "not the frames";
    VibrationTurnMolAnimationOff(water);
    EXPECT_EQ(StandingPopupText(), "water") << "once the mode stops";
}

// A new document of one molecule is offered by the title the main window
// shows for it, "M1", beside the other lists by their names (it was offered
// as its list's "untitled n", a name shown nowhere else).
TEST_F(ClosingWithSelection, TheWindowMenuOffersANewDocumentByItsTitle) {
    std::ofstream(dir_ + "/water.xyz") << "3\nwater\nO 0 0 0.1173\nH 0 0.7572 -0.4692\nH 0 -0.7572 -0.4692\n";
    ASSERT_NE(Open("water.xyz"), nullptr);
    _DocInfo* doc = nullptr;
    ASSERT_EQ(MenuNewListDocument(&doc, nullptr), 0);
    _MoleculeView* shown = GetCurrentMoleculeView();
    ASSERT_TRUE(shown && shown->molecule && shown->molecule->name);
    EXPECT_STREQ(shown->molecule->name, "M1");
    EXPECT_EQ(WindowMenuLists(), (std::vector<std::string>{"water", "M1"}));
}

}  // namespace
