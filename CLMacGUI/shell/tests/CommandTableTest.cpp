// The command table against the menus the program loads: every item in
// every state of the program is enabled only where choosing it changes,
// opens or says something, and every change of a list whose job runs is
// refused with the one note. The walks read the menu file and the table,
// so an item or row added later is walked too.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <thread>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CLMacGUI/documents/CurrentMolecule.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/documents/SectionFile.h"
#include "CLMacGUI/model/DocumentRecords.h"
#include "CLMacGUI/formats/NameDatabase.h"
#include "CLMacGUI/formats/windows/DBBrowser.h"
#include "CLMacGUI/jobs/GraphicsRun.h"
#include "CLMacGUI/jobs/Submit.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXPickStack.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/mechanics/Minimizer.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/StructureText.h"
#include "CLMacGUI/model/Tautomers.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/properties/windows/PropertiesPalette.h"
#include "CLMacGUI/properties/windows/SpectraPalette.h"
#include "CLMacGUI/surfaces/Surfaces.h"
#include "CLMacGUI/surfaces/windows/SurfacePalette.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "CLMacGUI/shell/tests/support/SendCommand.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/controls/DataBrowser.h"
#include "CLMacGUI/sheet/LWGrid.h"
#include "CLMacGUI/sheet/Sheet.h"
#include "CLMacGUI/sheet/Spreadsheet.h"
#include "CLMacGUI/sheet/windows/SheetWindow.h"
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/model/tests/support/PreferencesSandbox.h"
#include "CLMacGUI/shell/App.h"
#include "CLMacGUI/shell/tests/ShellSessionTest.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/CommandTable.h"
#include "CLMacGUI/shell/Commands.h"
#include "CLMacGUI/shell/Constraints.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/shell/GLXPickModes.h"
#include "CLMacGUI/shell/FragmentCopy.h"
#include "CLMacGUI/shell/MainWindow.h"
#include "CLMacGUI/shell/Modes.h"
#include "CLMacGUI/shell/StandardNamesDB.h"
#include "CLMacGUI/shell/StatusBar.h"
#include "CLMacGUI/shell/ViewFocus.h"
#include "platform/carbon/dialogs/Alerts.h"
#include "platform/carbon/dialogs/Navigation.h"
#include "platform/carbon/printing/Printing.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/menus/Menus.h"
#include "platform/carbon/scrap/Scrap.h"
#include "platform/carbon/windows/MacWindows.h"
#include "platform/carbon/windows/OVInput.h"
#include "platform/cf/CFBundle.h"
#include "platform/cf/CFURL.h"
#include "CLMacGUI/shell/tests/support/SendAppleEvent.h"

namespace {

std::string CodeText(UInt32 code) {
    char text[5];
    for (int i = 0; i < 4; ++i) text[i] = char(code >> (24 - 8 * i));
    text[4] = 0;
    return std::string("'") + text + "'";
}

// An interface description of the bundle (ui/<name>.json), read as the
// program reads it.
nlohmann::json InterfaceFile(CFStringRef name) {
    CFURLRef url = CFBundleCopyResourceURL(CFBundleGetMainBundle(), name, CFSTR("json"), CFSTR("ui"));
    UInt8 path[4096] = "";
    const bool found = url && CFURLGetFileSystemRepresentation(url, true, path, sizeof path);
    if (url) CFRelease(url);
    if (!found) return nlohmann::json();
    std::ifstream in(reinterpret_cast<char*>(path));
    return nlohmann::json::parse(in, nullptr, false);
}

UInt32 CommandCode(const std::string& c) {
    return c.size() != 4 ? 0
                         : UInt32(uint8_t(c[0])) << 24 | UInt32(uint8_t(c[1])) << 16 | UInt32(uint8_t(c[2])) << 8 |
                               uint8_t(c[3]);
}

// Every object of the description that sends a command, in order.
void EachCommandObject(const nlohmann::json& j, const std::function<void(const nlohmann::json&, UInt32)>& visit) {
    if (j.is_object()) {
        if (j.contains("command") && j["command"].is_string())
            if (const UInt32 code = CommandCode(j["command"])) visit(j, code);
        for (const auto& [key, value] : j.items()) EachCommandObject(value, visit);
    } else if (j.is_array()) {
        for (const auto& value : j) EachCommandObject(value, visit);
    }
}

// The command codes of the menu bar's file, in order (the bundle's
// ui/MainMenu.json), submenus' items included.
std::vector<UInt32> MenuFileCommands() {
    std::vector<UInt32> codes;
    EachCommandObject(InterfaceFile(CFSTR("MainMenu")), [&](const nlohmann::json&, UInt32 code) { codes.push_back(code); });
    return codes;
}

// The buttons and boxes of a palette's description (ui/<name>.json) that
// send a command: their ids and codes.
std::vector<std::pair<SInt32, UInt32>> PaletteButtons(CFStringRef name) {
    std::vector<std::pair<SInt32, UInt32>> buttons;
    EachCommandObject(InterfaceFile(name), [&](const nlohmann::json& j, UInt32 code) {
        const std::string kind = j.value("kind", "");
        if ((kind == "push" || kind == "bevel" || kind == "checkbox") && j.contains("id") && j["id"].is_number())
            buttons.push_back({SInt32(j["id"].get<int>()), code});
    });
    return buttons;
}

struct MenuItem {
    MenuRef menu = nullptr;
    MenuItemIndex index = 0;
};

MenuItem LoadedItem(UInt32 code) {
    MenuItem item;
    for (MenuRef bar : OVMenuBarMenus())
        if (GetIndMenuItemWithCommandID(bar, code, 1, &item.menu, &item.index) == noErr) return item;
    return MenuItem {};
}

bool Enabled(const MenuItem& item) {
    OVUpdateMenuStatus(item.menu, kMenuContextPullDown);
    return IsMenuItemEnabled(item.menu, item.index) != 0;
}

std::string ItemText(const MenuItem& item) {
    Str255 text;
    GetMenuItemText(item.menu, item.index, text);
    return std::string(reinterpret_cast<char*>(text + 1), text[0]);
}

std::string WindowTitle(WindowRef w) {
    CFStringRef title = nullptr;
    char text[256] = "";
    if (w && CopyWindowTitleAsCFString(w, &title) == noErr && title) {
        CFStringGetCString(title, text, sizeof text, kCFStringEncodingUTF8);
        CFRelease(title);
    }
    return text;
}

// What a person could see change: the windows, the mode, the current
// molecule and its list, the status bar, the Edit menu's Undo, the
// clipboard, the alerts and file dialogs shown.
std::string Observe() {
    std::string seen = "mode " + CodeText(GetCurrentMode()) + "\n";
    for (WindowRef w = FrontWindow(); w; w = GetNextWindow(w))
        seen += "window " + WindowTitle(w) + (IsWindowVisible(w) ? " shown\n" : " hidden\n");
    seen += "focus " + WindowTitle(GetUserFocusWindow()) + "\n";
    const ShellContext c = CurrentShellContext();
    if (c.molecule) seen += std::string("molecule ") + (c.molecule->name ? c.molecule->name : "") + "\n";
    if (const GLXViewRec* r = c.view ? c.view->record : nullptr) {
        char transform[512];
        std::snprintf(transform, sizeof transform, "view %g %g %g %g %g | %g %g %g %g\n", r->radius, r->scale,
                      r->translation[0], r->translation[1], r->translation[2], r->rotation[0], r->rotation[1],
                      r->rotation[5], r->rotation[10]);
        seen += transform;
    }
    if (c.main) {
        OVString* text = nullptr;
        if (SaveStructure(&text, c.main, 1) == 0 && text) seen += text->buffer;
        DisposeOVString(&text);
        int folds = 0, frozen = 0;
        for (int32_t i = 0; i < c.main->linkCount; ++i) folds += c.main->links[i]->foldCount;
        for (int32_t i = 0; i < c.main->centreCount; ++i) frozen += (c.main->centres[i]->flags & kCenterFrozen) != 0;
        seen += "model " + std::to_string(c.main->model) + " h " + std::to_string(c.main->hydrogens) + " hb " +
                std::to_string(c.main->hBondDisplay) + " labels " + std::to_string(c.main->labels) + " folds " +
                std::to_string(folds) + " frozen " + std::to_string(frozen) + " constraints " +
                std::to_string(c.molecule->constraintCount) + " method " + c.molecule->calc.conformerMethod + "\n";
    }
    if (c.molecule) {
        int surfaces = 0;
        for (const _IsoEntity* e = c.molecule->isoEntities; e; e = e->next) ++surfaces;
        seen += "surfaces " + std::to_string(surfaces) + " vibration " + std::to_string(c.molecule->vibration.mode) +
                "\n";
    }
    if (c.listDoc)
        seen += "unsaved changes " +
                std::to_string(ListOfDocument(c.listDoc) ? IsAnyListObjectDirty(c.listDoc) != 0 : c.listDoc->dirty != 0) +
                "\n";
    if (c.list)
        seen += "plots " + std::to_string(c.list->plotCount) + "\n";
    if (c.list)
        seen += "list " + std::to_string(c.list->count) + " " + std::to_string(c.list->current) + " " +
                std::to_string(c.list->animate) + " " + std::to_string(c.list->multiple) + " " +
                std::to_string(c.list->coupled) + " " + std::to_string(c.list->globalFlags) + "\n";
    for (StatusControlIndex i = 0; i < kStatusControlCount; ++i) {
        ControlRef control = StatusBarControl(i);
        if (!control) continue;
        char text[256] = "";
        int32_t length = 0;
        GetStatusBarControlText(i, 255, text, &length);
        seen += "status " + std::to_string(i) + (IsControlVisible(control) ? " shown " : " hidden ") +
                std::to_string(GetControl32BitValue(control)) + (IsControlActive(control) ? " on " : " off ") + text +
                "\n";
    }
    seen += std::string("undo ") + GetUndoMenuState()->title + "\n";
    ScrapRef scrap = nullptr;
    UInt32 flavors = 0;
    if (GetCurrentScrap(&scrap) == noErr) GetScrapFlavorCount(scrap, &flavors);
    seen += "scrap " + std::to_string(flavors) + "\n";
    seen += "minimizer " + std::to_string(isMinimizerRunning() != nullptr) + "\n";
    for (const OVAlertRecord& a : OVShownAlerts()) seen += "alert " + a.message + "\n";
    seen += "file dialogs " + std::to_string(OVShownNavDialogs().size()) + "\n";
    seen += "print dialogs " + std::to_string(OVPrintDialogsShown().size()) + "\n";
    if (_glx* glx = GetMainGLX()) {
        char scene[160];
        std::snprintf(scene, sizeof scene, "scene %g %g %g %g\n", glx->scale, glx->transX, glx->transY, glx->transZ);
        seen += scene;
    }
    seen += "picked " + std::to_string(GetMainGLX() ? sizePickStack(GetMainGLX()) : 0) + "\n";
    return seen;
}

// The lines of `after` that `before` lacks: what a choice changed.
std::string Changed(const std::string& before, const std::string& after) {
    std::set<std::string> old;
    std::istringstream in(before);
    for (std::string line; std::getline(in, line);) old.insert(line);
    std::istringstream now(after);
    std::string changed;
    for (std::string line; std::getline(now, line);)
        if (!old.count(line)) changed += line + "\n";
    return changed;
}

// Commands not chosen in the walk, and why; their own tests choose them.
const std::map<UInt32, const char*> kNotChosen = {
    {'quit', "ends the session (QuitXvfbTest)"},
    {'Help', "starts the desktop's opener (ShellApp.HelpAndReleaseNotesSayWhenNoBrowserOpens)"},
    {'rNot', "starts the desktop's opener (ShellApp.HelpAndReleaseNotesSayWhenNoBrowserOpens)"},
    {'abou', "runs its window modally (AboutWindowTest)"},
    {'Calc', "runs its dialog modally (CalcDialogTest)"},
    {'Fnd?', "runs its dialog modally over the sheet (FindDialogTest)"},
    {'Scal', "runs its dialog modally (CalcDialogTest)"},
    {'SubO', "runs its dialog modally (the jobs' tests)"},
    {'Rtrv', "runs its name dialog modally (the database windows' tests)"},
};

// Formamide as each kind of file a person opens.
struct FileKind {
    const char* name;  // the file's name: its extension says its kind
    const char* text;
};
const FileKind kFormamideFiles[] = {
    {"formamide.xyz", R"(6
formamide
O 1.5074 -0.7495 -0.2973
C 0.6669 0.1089 0.0534
N -0.7218 -0.0888 -0.0470
H 1.0102 1.0544 0.4552
H -1.2092 -0.6685 0.6478
H -1.2535 0.3435 -0.8122
)"},
    {"formamide.sdf", R"(formamide
  OrvantaModel

  6  5  0  0  0  0  0  0  0  0999 V2000
    1.5074   -0.7495   -0.2973 O   0  0  0  0  0  0  0  0  0  0  0  0
    0.6669    0.1089    0.0534 C   0  0  0  0  0  0  0  0  0  0  0  0
   -0.7218   -0.0888   -0.0470 N   0  0  0  0  0  0  0  0  0  0  0  0
    1.0102    1.0544    0.4552 H   0  0  0  0  0  0  0  0  0  0  0  0
   -1.2092   -0.6685    0.6478 H   0  0  0  0  0  0  0  0  0  0  0  0
   -1.2535    0.3435   -0.8122 H   0  0  0  0  0  0  0  0  0  0  0  0
  1  2  2  0
  2  3  1  0
  2  4  1  0
  3  5  1  0
  3  6  1  0
M  END
$$$$
)"},
    {"formamide.mol2", R"(@<TRIPOS>MOLECULE
formamide
 6 5 0 0 0
SMALL
NO_CHARGES

@<TRIPOS>ATOM
      1 O1      1.5074   -0.7495   -0.2973 O.2   1 FOR 0.0000
      2 C1      0.6669    0.1089    0.0534 C.2   1 FOR 0.0000
      3 N1     -0.7218   -0.0888   -0.0470 N.am  1 FOR 0.0000
      4 H1      1.0102    1.0544    0.4552 H     1 FOR 0.0000
      5 H2     -1.2092   -0.6685    0.6478 H     1 FOR 0.0000
      6 H3     -1.2535    0.3435   -0.8122 H     1 FOR 0.0000
@<TRIPOS>BOND
     1    1    2 2
     2    2    3 am
     3    2    4 1
     4    3    5 1
     5    3    6 1
)"},
    {"formamide.pdb", R"(HETATM    1  O1  FOR A   1       1.507  -0.750  -0.297  1.00  0.00           O
HETATM    2  C1  FOR A   1       0.667   0.109   0.053  1.00  0.00           C
HETATM    3  N1  FOR A   1      -0.722  -0.089  -0.047  1.00  0.00           N
HETATM    4  H1  FOR A   1       1.010   1.054   0.455  1.00  0.00           H
HETATM    5  H2  FOR A   1      -1.209  -0.668   0.648  1.00  0.00           H
HETATM    6  H3  FOR A   1      -1.254   0.344  -0.812  1.00  0.00           H
CONECT    1    2    2
CONECT    2    1    1    3    4
CONECT    3    2    5    6
CONECT    4    2
CONECT    5    3
CONECT    6    3
END
)"},
};

class CommandTableTest : public ShellSessionTest {
protected:
    void SetUp() override {
        MakeTestFolder("ov_cmdtable_test");
        gHardwareWarningShown = 1;
        ASSERT_EQ(InstallDocumentHandlers(), noErr);
        ASSERT_EQ(InitRequiredAppleEvents(), noErr);
    }
    void TearDown() override {
        Finish();
        RemoveTestFolder();
    }
    // The event, with the file it opens when one is given.
    static OSErr SendAppleEvent(AEEventID id, const std::string& file = "") {
        return SendCoreAppleEvent(id, file);
    }
    static void Send(UInt32 code) {
        HICommand command {};
        command.commandID = code;
        DoShellCommand(command);
    }
    // The program as it starts: the main window, nothing open.
    void Start() {
        PrefsForgetAll();
        OVClearAlerts();
        OVClearPrintDialogs();
        ClearCurrentScrap();  // each state starts with an empty clipboard
        getMainPreferences();
        ASSERT_EQ(InitGlobals(), noErr);
        ASSERT_EQ(SendAppleEvent(kAEOpenApplication), noErr);
        ASSERT_NE(gMainWindow.window, nullptr);
        SetUserFocusWindow(gMainWindow.window);
        EXPECT_EQ(isMinimizerRunning(), nullptr) << "no run is left from before";
    }
    void Finish() {
        if (job_) deleteJobRec(job_);
        job_ = nullptr;
        OVClearAlerts();  // answers scripted for the command and not asked
        if (gMainWindow.window) {
            for (int i = 0; i < 8; ++i) OVScriptAlertAnswer(kAlertStdAlertOtherButton);  // Don't Save
            SendAppleEvent(kAEQuitApplication);
            EXPECT_EQ(gMainWindow.window, nullptr) << "the quit ended the session";
        }
        OVEventLoopReset();
        OVClearAlerts();
        OVClearNavDialogs();
        OVSetKeyModifiers(0);
    }
public:
    // A new list whose current molecule is formamide (O=CH-NH2), in View mode.
    void NewFormamideList() {
        Send('new ');
        _Molecule* m = CurrentShellContext().molecule;
        ASSERT_NE(m, nullptr);
        AddFormamide(m);
        switchMainMode('View');
        DrawMainView();
    }
    // As the screen shows it (what the view fits and centres is what it
    // drew), moved off the middle as a person leaves it after looking round.
    static void DrawMainView() {
        _glx* glx = GetMainGLX();
        if (!glx) return;
        glx->redrawProc(glx);
        glx->transX += 2.0f;
    }
protected:
    static void AddFormamide(_Molecule* m) {
        const double atoms[][4] = {{8, 1.5074, -0.7495, -0.2973}, {6, 0.6669, 0.1089, 0.0534},
                                   {7, -0.7218, -0.0888, -0.0470}, {1, 1.0102, 1.0544, 0.4552},
                                   {1, -1.2092, -0.6685, 0.6478},  {1, -1.2535, 0.3435, -0.8122}};
        for (const auto& a : atoms)
            insertAtom(m, nullptr, int(a[0]), a[0] == 1 ? kGeometryTerminal : kGeometryTetrahedral, 0, a[1], a[2],
                       a[3]);
        const int bonds[][3] = {{0, 1, 2}, {1, 2, 1}, {1, 3, 1}, {2, 4, 1}, {2, 5, 1}};
        _Center** c = m->main->centres;
        for (const auto& b : bonds) insertLink(m, c[b[0]], c[b[1]], b[2]);
    }
public:
    // A list of three formamides, the first current.
    void NewListOfThree() {
        NewFormamideList();
        for (int i = 0; i < 2; ++i) {
            Send('Nmol');
            _Molecule* m = CurrentShellContext().molecule;
            ASSERT_NE(m, nullptr);
            AddFormamide(m);
        }
        switchMainMode('View');
        _MoleculeList* list = CurrentShellContext().list;
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->count, 3);
        Send('Back');
        Send('Back');
        ASSERT_EQ(list->current, 0);
        DrawMainView();
    }
    // The list's job runs: its record, and its documents held for it as a
    // submission holds them.
    void ListJobRunning() {
        NewListOfThree();
        HoldForItsJob();
    }
    void HoldForItsJob() {
        _MoleculeList* list = CurrentShellContext().list;
        ASSERT_NE(list, nullptr);
        job_ = NewJobRec(-1, (dir_ + "/Running.olst/listoutput").c_str(), "Running", list->document);
        ASSERT_NE(job_, nullptr);
        list->document->readOnly |= kDocReadOnlyInUse;
        for (int32_t i = 0; i < list->count; ++i)
            if (_DocInfo* d = list->molecules[i]->doc) d->readOnly |= kDocReadOnlyInUse;
    }
    void BrowserInFront() {
        NewFormamideList();
        ASSERT_EQ(ShowDBBrowser(), noErr);
        WindowRef browser = nullptr;
        ASSERT_TRUE(IsDBBrowserVisible(&browser));
        SetUserFocusWindow(browser);
    }

public:
    // A palette in front: its description and its window.
    struct Palette {
        CFStringRef file;
        WindowRef (*window)();
    };
    struct State {
        const char* name;
        void (CommandTableTest::*make)();
        Palette palette = {nullptr, nullptr};  // whose buttons are walked too
    };
    void NoDocument() {}
    void EmptyNewList() { Send('new '); }
    // The Tautomers mode over a molecule that has tautomers (formamide's
    // imidic acid).
    void TautomersMode() {
        NewFormamideList();
        ASSERT_EQ(IsTautomer(CurrentShellContext().molecule), 1);
        Send('Taut');
        ASSERT_EQ(GetCurrentMode(), OSType('Taut'));
    }
    void OneAtom() {
        Send('new ');
        _Molecule* m = CurrentShellContext().molecule;
        ASSERT_NE(m, nullptr);
        insertAtom(m, nullptr, 6, kGeometryTetrahedral, 0, 0.0, 0.0, 0.0);
        switchMainMode('View');
        DrawMainView();
    }
    // Every atom of the first of three deleted while building (the Add
    // mode, where Cut and Clear work on atoms); the others still show.
    void AllAtomsDeleted() {
        NewListOfThree();
        switchMainMode('Addf');
        _Molecule* m = CurrentShellContext().molecule;
        while (m->main->centreCount > 0) ASSERT_EQ(deleteAtom(m, m->main->centres[m->main->centreCount - 1]), 0);
        DrawMainView();
    }
    void TwoLists() {
        NewFormamideList();
        NewFormamideList();
    }
    void SheetInFront() {
        NewListOfThree();
        ASSERT_EQ(ShowSpreadsheet(CurrentShellContext().view), noErr);
        ASSERT_EQ(GetUserFocusWindow(), SpreadsheetWindowForList(CurrentShellContext().list));
    }
    void PropertiesInFront() {
        NewFormamideList();
        ASSERT_EQ(ShowPropPalette(), noErr);
        SetUserFocusWindow(GetPropPaletteWindow());
    }
    void SurfacesInFront() {
        NewFormamideList();
        ShowSurfacePalette();
        ASSERT_NE(IsSurfacePaletteVisible(), nullptr);
        SetUserFocusWindow(IsSurfacePaletteVisible());
    }
    // Water with its vibrations, read from its document.
    void WaterWithModes() {
        const std::string path = dir_ + "/water_freq.omol";
        std::filesystem::copy_file(std::string(OV_TEST_DATA_DIR) + "/water_freq.omol", path,
                                   std::filesystem::copy_options::overwrite_existing);
        OpenFile(path);
        ASSERT_TRUE(MoleculeHasSpectra(CurrentShellContext().molecule));
    }
    // Its first mode playing, from the Spectra palette, which stays in front.
    void ModePlaying() {
        WaterWithModes();
        ASSERT_EQ(ShowSpectraPalette(), noErr);
        WindowRef spectra = nullptr;
        ASSERT_TRUE(IsSpectraPaletteVisible(&spectra));
        ControlRef table = GetControlByRefID(spectra, kSpectraIRTable);
        std::vector<DataBrowserItemID> rows;
        GetDataBrowserItems(table, kDataBrowserNoItem, false, kDataBrowserItemAnyState, &rows);
        ASSERT_FALSE(rows.empty());
        SetDataBrowserSelectedItems(table, 1, &rows[0], kDataBrowserItemsAssign);
        SendCommandToWindow(spectra, 'SAnm');
        ASSERT_GE(CurrentShellContext().molecule->vibration.mode, 0) << "the mode plays";
        SetUserFocusWindow(spectra);
    }
    // Its IR spectrum plotted and picked in the view.
    void PlotInFront() {
        WaterWithModes();
        ASSERT_NE(AddIRPlot(), nullptr);
    }
    template <int K>
    void ReadFormamideFile() {
        const std::string path = dir_ + "/" + kFormamideFiles[K].name;
        std::ofstream(path) << kFormamideFiles[K].text;
        OpenFile(path);
        ASSERT_EQ(CurrentShellContext().atoms, 6) << kFormamideFiles[K].name;
    }
    void OpenFile(const std::string& path) {
        const char* paths[] = {path.c_str()};
        ASSERT_EQ(OpenDocumentsFromArguments(1, paths), noErr);
        ASSERT_NE(CurrentShellContext().molecule, nullptr) << path;
        SetUserFocusWindow(gMainWindow.window);
        DrawMainView();
    }

protected:
    void WalkEveryItemIn(const State& state);
    void WalkPaletteButtons(const State& state);
    void Restart(const State& state) {
        Finish();
        Start();
        (this->*state.make)();
    }
    JobRec* job_ = nullptr;
};

// A submenu's parent item is on exactly where one of the submenu's items
// is: none of them acts while all are off.
void ExpectSubmenuParentsFollowTheirItems(const char* state) {
    for (MenuRef bar : OVMenuBarMenus()) {
        OVUpdateMenuStatus(bar, kMenuContextPullDown);
        for (MenuItemIndex k = 1; k <= CountMenuItems(bar); ++k) {
            MenuRef sub = nullptr;
            if (GetMenuItemHierarchicalMenu(bar, k, &sub) != noErr || !sub) continue;
            bool anyOn = false;
            for (MenuItemIndex i = 1; i <= CountMenuItems(sub); ++i) {
                MenuCommand code = 0;
                GetMenuItemCommandID(sub, i, &code);
                anyOn = anyOn || (code && IsMenuItemEnabled(sub, i));
            }
            EXPECT_EQ(IsMenuItemEnabled(bar, k) != 0, anyOn)
                << state << ": '" << ItemText(MenuItem {bar, k}) << "' and its submenu's items";
        }
    }
}

// Each item of the loaded menus, in the state: an enabled one, chosen,
// changes, opens or says something; a disabled one, chosen, changes nothing.
void CommandTableTest::WalkEveryItemIn(const State& state) {
    Start();
    (this->*state.make)();
    ExpectSubmenuParentsFollowTheirItems(state.name);
    bool fresh = true;
    for (UInt32 code : MenuFileCommands()) {
        SCOPED_TRACE(std::string(state.name) + ": " + CodeText(code));
        if (!fresh) Restart(state);
        const MenuItem item = LoadedItem(code);
        ASSERT_NE(item.menu, nullptr) << "the item is in the loaded menus";
        const bool on = Enabled(item);
        if (on && kNotChosen.count(code)) continue;
        OVClearAlerts();
        OVClearNavDialogs();
        for (int i = 0; i < 4; ++i) OVScriptAlertAnswer(kAlertStdAlertCancelButton);
        const std::string before = Observe();
        OVChooseMenuItem(item.menu, item.index);
        const std::string after = Observe();
        OVClearMenuScript();
        // The checked item of a choice (the model style shown) names the
        // state; choosing it again may leave things as they are.
        CharParameter mark = noMark;
        GetItemMark(item.menu, item.index, &mark);
        if (!on) {
            EXPECT_TRUE(after == before) << "'" << ItemText(item) << "' is disabled and still acted:\n"
                                         << Changed(before, after);
        } else if (mark != checkMark) {
            EXPECT_TRUE(after != before) << "'" << ItemText(item) << "' is enabled and, chosen, did nothing";
        }
        fresh = after == before;
    }
    if (state.palette.file) {
        if (!fresh) Restart(state);
        WalkPaletteButtons(state);
    }
}

// Each button and box of the palette in front, as its description has
// them: an active one, clicked, changes, opens or says something; an
// inactive or hidden one does nothing.
void CommandTableTest::WalkPaletteButtons(const State& state) {
    bool fresh = true;
    for (const auto& [id, code] : PaletteButtons(state.palette.file)) {
        SCOPED_TRACE(std::string(state.name) + ": the palette's " + CodeText(code) + " (" + std::to_string(id) + ")");
        if (!fresh) Restart(state);
        WindowRef palette = state.palette.window();
        ASSERT_NE(palette, nullptr) << "the palette is in front";
        ControlRef control = GetControlByRefID(palette, id);
        if (!control || !IsControlVisible(control)) continue;
        const bool on = IsControlActive(control) && IsControlEnabled(control);
        OVClearAlerts();
        for (int i = 0; i < 4; ++i) OVScriptAlertAnswer(kAlertStdAlertCancelButton);
        const std::string before = Observe();
        Rect b;
        GetControlBounds(control, &b);
        OVClickWindow(palette, Point {SInt16((b.top + b.bottom) / 2), SInt16((b.left + b.right) / 2)}, 0,
                      kEventMouseButtonPrimary, 1);
        const std::string after = Observe();
        if (on)
            EXPECT_TRUE(after != before) << "an active button, clicked, did nothing";
        else
            EXPECT_TRUE(after == before) << "an inactive button, clicked, acted:\n" << Changed(before, after);
        fresh = after == before;
    }
}

}  // namespace

// Every item of the menu file has its row in the table and every row its
// item: a command added to one alone fails here.
TEST_F(CommandTableTest, EveryMenuItemHasItsRowAndEveryRowItsItem) {
    std::set<UInt32> items;
    for (UInt32 code : MenuFileCommands()) items.insert(code);
    ASSERT_GT(items.size(), 100u);
    std::set<UInt32> rows;
    for (const ShellCommand& row : ShellCommandTable()) {
        EXPECT_TRUE(rows.insert(row.code).second) << CodeText(row.code) << " has two rows";
        EXPECT_TRUE(items.count(row.code)) << CodeText(row.code) << " has a row and no menu item";
    }
    for (UInt32 code : items) EXPECT_TRUE(rows.count(code)) << CodeText(code) << " has a menu item and no row";
    // A mode is a change exactly when the modes say so.
    for (const ShellCommand& row : ShellCommandTable()) {
        if (ModeIndexForCode(row.code) < 0) continue;
        EXPECT_EQ(row.changes == kChangesMolecule, ModeChangesMolecule(row.code)) << CodeText(row.code);
    }
}

class CommandTableStates : public CommandTableTest, public ::testing::WithParamInterface<int> {};

WindowRef PropertiesWindow() { return GetPropPaletteWindow(); }
WindowRef SurfacesWindow() { return IsSurfacePaletteVisible(); }
WindowRef SpectraWindow() {
    WindowRef w = nullptr;
    return IsSpectraPaletteVisible(&w) ? w : nullptr;
}

const CommandTableTest::State kStates[] = {
    {"no document", &CommandTableTest::NoDocument},
    {"an empty new list", &CommandTableTest::EmptyNewList},
    {"the Database Browser in front", &CommandTableTest::BrowserInFront},
    {"a molecule", &CommandTableTest::NewFormamideList},
    {"a list of three", &CommandTableTest::NewListOfThree},
    {"the list's job running", &CommandTableTest::ListJobRunning},
    {"the Tautomers mode", &CommandTableTest::TautomersMode},
    {"one atom", &CommandTableTest::OneAtom},
    {"all atoms deleted", &CommandTableTest::AllAtomsDeleted},
    {"two lists", &CommandTableTest::TwoLists},
    {"the sheet in front", &CommandTableTest::SheetInFront},
    {"a plot in front", &CommandTableTest::PlotInFront},
    {"the Properties palette in front", &CommandTableTest::PropertiesInFront, {CFSTR("PropPalette"), PropertiesWindow}},
    {"the Surfaces palette in front", &CommandTableTest::SurfacesInFront, {CFSTR("SurfPalette"), SurfacesWindow}},
    {"a mode playing", &CommandTableTest::ModePlaying, {CFSTR("Spectra"), SpectraWindow}},
    {"read from xyz", &CommandTableTest::ReadFormamideFile<0>},
    {"read from sdf", &CommandTableTest::ReadFormamideFile<1>},
    {"read from mol2", &CommandTableTest::ReadFormamideFile<2>},
    {"read from pdb", &CommandTableTest::ReadFormamideFile<3>},
};

TEST_P(CommandTableStates, AnEnabledItemActsAndADisabledOneDoesNothing) { WalkEveryItemIn(kStates[GetParam()]); }

INSTANTIATE_TEST_SUITE_P(EveryState, CommandTableStates, ::testing::Range(0, int(std::size(kStates))),
                         [](const ::testing::TestParamInfo<int>& info) {
                             std::string name;
                             for (const char* c = kStates[info.param].name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

// What a change needs besides a list of three before it acts (its item is
// enabled): the state a person leaves before the job starts.
bool RunUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        OVRunEventLoopIterations(20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
void PickTheFirstBond(_Molecule* m) {
    AcquireDistanceConstraint(m, m->main->centres[0], m->main->centres[1]);
}
const std::map<UInt32, std::function<void(_Molecule*)>> kPreparations = {
    {'Dmol',
     [](_Molecule* m) {
         ASSERT_EQ(ShowSpreadsheet(m->view), noErr);
         SpreadsheetRec* sheet = SpreadsheetOfList(m->view->list);
         ASSERT_TRUE(sheet && sheet->grid);
         sheet->grid->cells[2][0].flags |= kLWCellSelected;  // the second molecule's row
         WindowRef window = SpreadsheetWindowForList(m->view->list);
         SelectWindow(window);
         SetUserFocusWindow(window);
     }},
    {'past', [](_Molecule* m) { ASSERT_EQ(PutFragmentOnScrap(m), noErr); }},
    {'clea', [](_Molecule*) { switchMainMode('Addf'); }},
    {'!Con', PickTheFirstBond},
    {'Con ',
     [](_Molecule* m) {
         PickTheFirstBond(m);
         ASSERT_NE(AddConstraint(GetMainGLX(), m), nullptr);
     }},
    {'Taut', [](_Molecule* m) { ASSERT_EQ(IsTautomer(m), 1); }},
    {'Tfwd', [](_Molecule* m) { ASSERT_EQ(IsTautomer(m), 1); }},
    {'Tbak', [](_Molecule* m) { ASSERT_EQ(IsTautomer(m), 1); }},
    {'RtrM',
     [](_Molecule* m) {
         // The molecule as the database names it: one of its clusters.
         ASSERT_EQ(ReplaceStandardNamesDB(StandardDatabaseFolder()), 0);
         ASSERT_TRUE(RunUntil(StandardNamesDBLoaded));
         ASSERT_FALSE(GetStandardNamesDB()->clusters.empty());
         m->nameDB.cluster = GetStandardNamesDB()->clusters.begin()->second;
         ASSERT_TRUE(MoleculeHasDatabaseHits(m));
     }},
};

// Every command the table marks as changing a molecule or a list, chosen
// while the list's job runs (from its menu where it is on, else as a key
// or button sends it), shows the one note and changes nothing: not the
// molecule, not the list, not the Undo item.
TEST_F(CommandTableTest, EveryChangeChosenWhileTheListsJobRunsIsRefusedWithTheNote) {
    const std::string note = "\xE2\x80\x9D can't be changed while its job is running.";
    for (const ShellCommand& row : ShellCommandTable()) {
        if (row.changes == kChangesNothing) continue;
        SCOPED_TRACE(CodeText(row.code));
        Start();
        NewListOfThree();
        // An undo kept from before the job, on the job's molecule.
        _Molecule* m = CurrentShellContext().molecule;
        SetMolFreezeState(m, 'Frz ');
        const auto prepare = kPreparations.find(row.code);
        if (prepare != kPreparations.end()) prepare->second(m);
        HoldForItsJob();
        const MenuItem item = LoadedItem(row.code);
        ASSERT_NE(item.menu, nullptr);
        // A change that says why is on and is chosen from its menu; a
        // building tool is off, as on the Tools palette, and its code comes
        // as a key or a button sends it.
        const bool on = Enabled(item);
        EXPECT_TRUE(on || !(row.needs & kSaysWhyWhileItsJobRuns)) << ItemText(item) << " is off";
        OVClearAlerts();
        const std::string before = Observe();
        if (on)
            OVChooseMenuItem(item.menu, item.index);
        else
            Send(row.code);
        std::vector<std::string> said;
        for (const OVAlertRecord& a : OVShownAlerts()) said.push_back(a.message);
        ASSERT_EQ(said.size(), 1u) << ItemText(item);
        EXPECT_EQ(said[0].substr(said[0].size() - std::min(said[0].size(), note.size())), note) << said[0];
        OVClearAlerts();
        EXPECT_EQ(Observe(), before) << ItemText(item) << " changed something";
        Finish();
    }
}

namespace {

// A section of a saved molecule document as stored ("" when it has none).
std::string StoredSection(const std::string& path, int index) {
    FILE* file = std::fopen(path.c_str(), "r");
    HeaderSectionRec table[kSectionCount];
    char* body = nullptr;
    std::string text;
    if (file && ParseHeaderRecordPOSIX(file, table) == 0 && MakeSectionBufPOSIX(file, table, index, &body) == 0)
        text = body;
    std::free(body);
    if (file) std::fclose(file);
    return text;
}

// What stored results describe: the atoms, their positions, the charge and
// the multiplicity.
std::string ResultsSubject(const _Molecule* m) {
    std::string subject = std::to_string(m->calc.charge) + " " + std::to_string(m->calc.multiplicity) + "\n";
    for (int32_t i = 0; i < m->main->centreCount; ++i) {
        const _Center* c = m->main->centres[i];
        char line[96];
        std::snprintf(line, sizeof line, "%d %.6f %.6f %.6f\n", c->atomicNumber, c->x, c->y, c->z);
        subject += line;
    }
    return subject;
}

std::string StructureOf(_Molecule* m) {
    OVString* text = nullptr;
    std::string out;
    if (SaveStructure(&text, m->main, 0) == 0 && text) out = text->buffer;
    DisposeOVString(&text);
    return out;
}

bool DocumentIsOpen(const _DocInfo* doc) {
    for (int i = 0; i < CountDocuments(); ++i)
        if (GetIndDocument(i) == doc) return true;
    return false;
}

// Commands that start a job whose point is new results.
const std::set<UInt32> kComputesResults = {'Subm'};

}  // namespace

// Every command of the table, chosen on a saved molecule with results
// (nothing frozen, no constraint): one that leaves the structure as it was
// (Thaw All, Thaw Heavy Atoms, a display or a window) records no undo
// step, and one that leaves the atoms, their positions, charge and
// multiplicity (those, and freezing, constraints, display) keeps the
// results byte for byte through the next save. (Thaw All with nothing
// frozen was recorded, and the save then wrote the results empty.)
TEST_F(CommandTableTest, EveryCommandKeepsTheResultsOfWhatItLeftAlone) {
    const std::string fixture = std::string(OV_TEST_DATA_DIR) + "/water_freq.omol";
    const std::string file = dir_ + "/water.omol";
    for (const ShellCommand& row : ShellCommandTable()) {
        if (kNotChosen.count(row.code) || kComputesResults.count(row.code)) continue;
        SCOPED_TRACE(CodeText(row.code));
        Start();
        std::filesystem::remove(file);
        std::filesystem::copy_file(fixture, file);
        ASSERT_EQ(SendAppleEvent(kAEOpenDocuments, file), noErr);
        _DocInfo* listDoc = ListDocumentOfCurrentView();
        _Molecule* m = CurrentShellContext().molecule;
        ASSERT_TRUE(listDoc && m);
        const std::string results = StoredSection(file, kSectionArchive);
        ASSERT_GT(results.size(), 1000u);
        const std::string subject = ResultsSubject(m), structure = StructureOf(m);
        const std::string undo = GetUndoMenuState()->title;

        // From its menu where it is on; a change that is off there (Thaw
        // All with nothing frozen) as a key or button sends it.
        const MenuItem item = LoadedItem(row.code);
        ASSERT_NE(item.menu, nullptr);
        for (int i = 0; i < 4; ++i) OVScriptAlertAnswer(kAlertStdAlertCancelButton);
        if (Enabled(item))
            OVChooseMenuItem(item.menu, item.index);
        else if (row.changes == kChangesMolecule)
            Send(row.code);
        OVClearMenuScript();
        OVClearAlerts();
        if (DocumentIsOpen(listDoc) && validMolecule(m)) {
            if (StructureOf(m) == structure) {
                EXPECT_EQ(GetUndoMenuState()->title, undo) << "a change of nothing records no undo step";
            }
            // The save writes, whatever the command marked.
            const std::string after = ResultsSubject(m);
            SetListDocDirtyAll(listDoc);
            if (SaveListDocument(listDoc) == noErr && after == subject) {
                EXPECT_EQ(StoredSection(file, kSectionArchive), results) << "the results were dropped";
            }
        } else {
            EXPECT_EQ(StoredSection(file, kSectionArchive), results);
        }
        Finish();
    }
}

// A distance typed for a constrained pair while the list's job runs is
// refused with the note; the constraint stays, and so does the status
// bar's button that says the pair is constrained, also when the bar is
// refreshed for the same molecule afterwards (it read "Constrain").
TEST_F(CommandTableTest, ARefusedTypedDistanceLeavesTheConstrainedButton) {
    Start();
    NewListOfThree();
    _Molecule* m = CurrentShellContext().molecule;
    _glx* glx = GetMainGLX();
    switchMainMode('Dist');
    for (int i : {0, 1}) {
        const element atom{kElemAtom, reinterpret_cast<uintptr_t>(m->main->centres[i]), 0, nullptr};
        const int mode = GetCurModeIndex();
        if (!glx->pickTop) glx->pickMask = modeSelectivity[mode].mask;
        PickClearMeasureObject();
        ProcessPickedEntity(glx, Point{0, 0}, 0, mode, &atom, 0);
    }
    Send('!Con');
    ASSERT_EQ(m->constraintCount, 1);
    auto constrainedShown = [] {
        return IsControlVisible(StatusBarControl(19)) && !IsControlVisible(StatusBarControl(18));
    };
    ASSERT_TRUE(constrainedShown()) << "the button says the pair is constrained";
    HoldForItsJob();
    OVClearAlerts();
    const std::string before = Observe();
    ProcessNumericTextData(gMainWindow.window, "1.5", GetCurModeIndex());
    ASSERT_EQ(OVShownAlerts().size(), 1u);
    EXPECT_NE(OVShownAlerts()[0].message.find("can't be changed while its job is running"), std::string::npos);
    OVClearAlerts();
    EXPECT_EQ(m->constraintCount, 1);
    EXPECT_TRUE(constrainedShown());
    EXPECT_EQ(Observe(), before);
    // The molecule's name shown again (the job's results read back, the
    // database naming it) refreshes the bar for the same molecule: the
    // measurement stands, and so does its button.
    MoleculeUpdateNameAliases(m);
    EXPECT_TRUE(constrainedShown()) << "the button read Constrain though the constraint stayed";
    EXPECT_EQ(m->constraintCount, 1);
}
