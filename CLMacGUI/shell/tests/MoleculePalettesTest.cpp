// The palettes that follow the current molecule: they show the molecule of
// the list made current, let go of a closing list at once (drawn before the
// next molecule comes, they read nothing of it), and close or hide when the
// last list has gone; a movie being recorded then asks to be saved.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/documents/PropArchiveReader.h"
#include "CLMacGUI/formats/windows/MiniDBBrowser.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/tests/support/PreferencesSandbox.h"
#include "CLMacGUI/properties/windows/PropertiesPalette.h"
#include "CLMacGUI/properties/windows/RegressionPalette.h"
#include "CLMacGUI/properties/windows/SpectraPalette.h"
#include "CLMacGUI/sheet/windows/SheetWindow.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "platform/carbon/windows/OVInput.h"
#include "CLMacGUI/shell/LabelPalette.h"
#include "CLMacGUI/shell/MoleculePalettes.h"
#include "CLMacGUI/shell/MovieCapture.h"
#include "CLMacGUI/shell/ViewFocus.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "CLMacGUI/surfaces/windows/SurfacePalette.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/controls/DataBrowser.h"
#include "platform/carbon/dialogs/Alerts.h"
#include "platform/carbon/menus/Menus.h"
#include "platform/cf/CFBundle.h"
#include "platform/presenter/Compositor.h"

namespace {

// Water with two vibrational modes: rows of the spectra palette's table.
constexpr const char* kModes =
    "VIBFREQ\n 2\n 400.0 B2\n 1745.2 A1\n"
    " 0 0.05 0 0 0.57 -0.4 0 0.57 0.4\n"
    " 0 0 0.05 0 0.5 0.4 0 -0.5 0.4\n";

struct OpenList {
    _DocInfo* doc = nullptr;
    _MoleculeList* list = nullptr;
    _Molecule* molecule = nullptr;
};

// Lists of one molecule each in the pools of a main view.
class MoleculePalettes : public ::testing::Test {
  protected:
    void SetUp() override {
        OVSetMainBundlePath(OV_BUNDLE_DIR);
        PrefsForgetAll();
        RegisterListDocumentTypes();
        OVClearAlerts();
        pools = initMolEntityPools();
        ASSERT_NE(pools, nullptr);
        glx.pools = pools;
        glx.isMain = 1;
        gGLXArray[0] = &glx;
        gHardwareWarningShown = 1;  // the mini browser's view: the software renderer's note is not this test's
    }
    void TearDown() override {
        for (OpenList& open : lists) close(open);
        setCurMoleculePalettes(nullptr);
        if (glx.capture) AbortQTCapture(&glx);
        OVForgetWindowImages(true);
        gGLXArray[0] = nullptr;
        freeMolEntityPools(pools);
    }
    // A list whose molecule has vibrations and the label kind given, and a
    // sheet column of each title; its molecule is made current.
    OpenList& open(const std::vector<const char*>& columns, int32_t labelKind) {
        lists.emplace_back();
        OpenList& open = lists.back();
        EXPECT_EQ(NewListDocument(&open.doc, &open.list, pools), 0);
        open.molecule = NewListMolecule(open.list, pools, nullptr);
        EXPECT_NE(open.molecule, nullptr);
        _Molecule* m = open.molecule;
        m->view->glx = &glx;
        insertAtom(m, nullptr, 8, 4, 0, 0, 0, 0.1173);
        insertAtom(m, nullptr, 1, 1, 0, 0, 0.7572, -0.4692);
        insertAtom(m, nullptr, 1, 1, 0, 0, -0.7572, -0.4692);
        EXPECT_EQ(readOldProparcData(m, kModes), 0);
        m->labelKind = labelKind;
        for (const char* title : columns) AddListCell(&open.list->columnCells, title, "=E()");
        makeCurrent(open);
        return open;
    }
    void makeCurrent(const OpenList& open) { ViewGainingFocus(open.molecule->view); }
    // As File > Close does: the list goes, the main view shows the last view
    // still open.
    void close(OpenList& open) {
        if (!open.doc) return;
        DisposeDocument(&open.doc);
        SetToLastView(&glx);
    }
    static void openEveryPalette(_Molecule* molecule) {
        ShowSurfacePalette();
        ShowSpectraPalette();
        ShowLabelPaletteNib();
        ShowRegPalette();
        ShowPropPalette();
        SSItemAddShowPalette();
        ShowMiniDBBrowser(molecule);
    }
    static WindowRef spectraWindow() {
        WindowRef window = nullptr;
        IsSpectraPaletteVisible(&window);
        return window;
    }
    static std::vector<WindowRef> paletteWindows() {
        WindowRef mini = nullptr;
        if (!IsMiniDBBrowserVisible(&mini)) mini = nullptr;
        return {IsSurfacePaletteVisible(), spectraWindow(), GetLabelPaletteWindow(), IsRegPaletteVisible(),
                GetPropPaletteWindow(), IsSSAddItemWindowVisible(), mini};
    }
    static void drawEveryPalette() {
        for (WindowRef window : paletteWindows()) {
            if (!window) continue;
            EXPECT_NE(OVComposeWindow(window), nullptr);
        }
    }
    static int spectraRows() {
        std::vector<DataBrowserItemID> rows;
        GetDataBrowserItems(GetControlByRefID(spectraWindow(), kSpectraIRTable), kDataBrowserNoItem, false,
                            kDataBrowserItemAnyState, &rows);
        return int(rows.size());
    }
    static std::vector<std::string> dependentChoices() {
        MenuRef menu = GetControlPopupMenuHandle(GetControlByRefID(IsRegPaletteVisible(), kRegDependentPopup));
        std::vector<std::string> items;
        for (UInt16 i = 1; menu && i <= CountMenuItems(menu); ++i) {
            CFStringRef text = nullptr;
            CopyMenuItemTextAsCFString(menu, i, &text);
            char buffer[64] = "";
            if (text) {
                CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8);
                CFRelease(text);
            }
            items.push_back(buffer);
        }
        return items;
    }
    static int32_t chosenLabelKind() {
        for (const LabelRadio& radio : kLabelRadios)
            if (GetControl32BitValue(GetControlByRefID(GetLabelPaletteWindow(), radio.id)) == 1) return radio.kind;
        return -1;
    }

    _glx glx{};
    MolEntityPools* pools = nullptr;
    std::deque<OpenList> lists;  // references to its items stay valid
};

// The Add Column palette closed with its close box frees its document, as
// every palette does (the leak checker of the sanitize build sees the
// record otherwise); shown again, it is a new window.
TEST_F(MoleculePalettes, TheAddColumnPaletteClosedByItsCloseBoxFreesItsDocument) {
    const EventTypeSpec closed = {kEventClassWindow, kEventWindowClosed};
    EventHandlerRef freeing = nullptr;
    ASSERT_EQ(InstallApplicationEventHandler(WindowFreeWindow, 1, &closed, nullptr, &freeing), noErr);
    open({"E"}, 0);
    SSItemAddShowPalette();
    WindowRef window = IsSSAddItemWindowVisible();
    ASSERT_NE(window, nullptr);
    ASSERT_NE(GetWindowDocument(window), nullptr);
    EXPECT_EQ(OVClickCloseBox(window), noErr);
    EXPECT_EQ(IsSSAddItemWindowVisible(), nullptr);
    SSItemAddShowPalette();
    EXPECT_NE(IsSSAddItemWindowVisible(), nullptr) << "shown again";
    SSItemAddClosePalette();
    RemoveEventHandler(freeing);
}

TEST_F(MoleculePalettes, RegressionAndLabelPalettesFollowTheListMadeCurrent) {
    OpenList& first = open({"Energy", "Volume"}, 2);
    ShowRegPalette();
    ShowLabelPaletteNib();
    ASSERT_NE(IsRegPaletteVisible(), nullptr);
    ASSERT_NE(GetLabelPaletteWindow(), nullptr);
    EXPECT_EQ(dependentChoices(), (std::vector<std::string>{"Energy", "Volume"}));
    EXPECT_EQ(chosenLabelKind(), 2);

    OpenList& second = open({"Dipole", "Area", "Weight"}, 4);
    EXPECT_EQ(dependentChoices(), (std::vector<std::string>{"Dipole", "Area", "Weight"}));
    EXPECT_EQ(chosenLabelKind(), 4);

    makeCurrent(first);
    EXPECT_EQ(dependentChoices(), (std::vector<std::string>{"Energy", "Volume"}));
    EXPECT_EQ(chosenLabelKind(), 2);
    (void)second;
}

// Each palette is drawn between the closing of the current list and the
// next molecule being handed to it (under the sanitizers a read of the
// freed list or molecule fails here); then they show the list left.
TEST_F(MoleculePalettes, PalettesDrawnAfterTheirListClosedReadNothingOfIt) {
    OpenList& other = open({"Dipole"}, 0);
    OpenList& closing = open({"Energy", "Volume"}, 1);
    openEveryPalette(closing.molecule);
    ASSERT_EQ(spectraRows(), 2);
    ASSERT_EQ(SpectraPaletteMolecule(), closing.molecule);

    DisposeDocument(&closing.doc);
    EXPECT_EQ(SpectraPaletteMolecule(), nullptr);
    EXPECT_EQ(SurfPaletteMolecule(), nullptr);
    EXPECT_EQ(spectraRows(), 0);
    drawEveryPalette();

    SetToLastView(&glx);
    EXPECT_EQ(SpectraPaletteMolecule(), other.molecule);
    EXPECT_EQ(spectraRows(), 2);
    EXPECT_EQ(dependentChoices(), (std::vector<std::string>{"Dipole"}));
    drawEveryPalette();
}

TEST_F(MoleculePalettes, ClosingTheLastListClosesThePalettesOfAMolecule) {
    OpenList& last = open({"Energy"}, 0);
    openEveryPalette(last.molecule);
    const std::vector<WindowRef> before = paletteWindows();
    for (size_t i = 0; i < before.size(); ++i) ASSERT_NE(before[i], nullptr) << "palette " << i;

    close(last);
    EXPECT_EQ(GetCurrentMoleculeView(), nullptr);
    const std::vector<WindowRef> after = paletteWindows();
    for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i], nullptr) << "palette " << i;
    WindowRef mini = nullptr;
    EXPECT_FALSE(IsMiniDBBrowserVisible(&mini));
    // The browser is only hidden: it comes back with the next molecule.
    EXPECT_NE(mini, nullptr);
    EXPECT_TRUE(OVShownAlerts().empty()) << "no movie was being recorded";
}

TEST_F(MoleculePalettes, LosingTheLastMoleculeWhileRecordingAsksToSaveTheMovie) {
    struct Case {
        const char* name;
        DialogItemIndex answer;
    };
    // "Save" ends in the export dialog, cancelled here: either way the
    // recording ends.
    for (const Case& c : {Case{"Don't Save", kAlertStdAlertCancelButton}, Case{"Save", kAlertStdAlertOKButton}}) {
        SCOPED_TRACE(c.name);
        OVClearAlerts();
        OpenList& last = open({}, 0);
        ASSERT_EQ(StartQTCapture(&glx), noErr);
        OVScriptAlertAnswer(c.answer);
        close(last);
        const std::vector<OVAlertRecord> alerts = OVShownAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].message, "There is nothing left to record in your QuickTime Movie.");
        EXPECT_EQ(alerts[0].explanation, "Would you like to save it now?");
        EXPECT_EQ(glx.capture, nullptr);
    }
}

}  // namespace
