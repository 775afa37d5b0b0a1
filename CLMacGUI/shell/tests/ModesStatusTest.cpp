// Mode tables, display flags, status-bar widths and control states, and the
// palette layout, on a main window made from the bundle's interface files.
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/builder/FragmentTables.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/MainWindow.h"
#include "CLMacGUI/shell/Modes.h"
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/shell/StatusBar.h"
#include "CLMacGUI/shell/ListCommands.h"
#include "CLMacGUI/shell/FragmentCopy.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "CLMacGUI/shell/App.h"
#include "CLMacGUI/model/tests/support/PreferencesSandbox.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/scrap/Scrap.h"
#include "platform/carbon/dialogs/Drag.h"
#include "platform/carbon/qd/QDThemeText.h"
#include "platform/carbon/windows/MouseTracking.h"
#include "platform/cf/CFBundle.h"
#include "platform/cf/CFInternal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

TEST(Modes, TableRowsAndPredicates) {
    InitModeState();
    // A button of -1 means the mode has no palette button, and a mask of -1 has every bit set, so
    // it leaves nothing out.
    struct Row {
        OSType code;
        int index;
        int button;
        int32_t state;
        int32_t mask;
        bool build;
        bool invalidates;
    } rows[] = {
        {'View', 1, 4, 2, -1, false, false},      {'Dist', 2, 10, 0, 0x9F, false, false},
        {'Dihd', 4, 12, 0, 0x4F, false, false},   {'Dflg', 6, -1, 3, 0x1, false, false},
        {'Addf', 8, 6, 3, 0x3, true, true},       {'Bbnd', 10, 7, 3, 0x8, true, true},
        {'Dele', 11, 8, 3, 0x5E00FF, true, true}, {'Frez', 12, -1, 4, 0x1, false, true},
        {'Taut', 13, 4, 8, -1, false, true},      {'Mnmz', 15, 9, 1, -1, true, true},
        {'Reac', 17, -1, 5, 0x9, false, true},    {'SrDB', 19, -1, 2, 0x1, false, false},
    };
    for (const Row& r : rows) {
        int index = ModeIndexForCode(r.code);
        EXPECT_EQ(index, r.index);
        EXPECT_EQ(MainModeInfo[index].button, r.button) << index;
        EXPECT_EQ(MainModeInfo[index].infoState, r.state) << index;
        EXPECT_EQ(modeSelectivity[index].mask, r.mask) << index;
        // The predicates read the current mode from BM. Both fields are written directly, so the
        // tables can be tested without a window for switchMainMode to act on; they must agree, as
        // one holds the code and the other its row.
        BM.mode = r.code;
        BM.modeIndex = index;
        EXPECT_EQ(IsBuildMode(), r.build) << index;
        EXPECT_EQ(ModeCanInvalidateArchive(), r.invalidates) << index;
        EXPECT_EQ(CurModeToolID(), r.button);
    }
    EXPECT_EQ(ModeIndexForCode('Zzzz'), -1);
    EXPECT_EQ(modeSelectivity[19].filter, 1) << "database search picks free valences only";
    EXPECT_EQ(modeSelectivity[10].filter, 2);
    // The loop left the last row's mode in BM, so the state is set up again before the starting
    // values are checked.
    InitModeState();
    EXPECT_EQ(GetCurrentMode(), OSType('View'));
    EXPECT_TRUE(CurModeAllowsFocusChange());
    EXPECT_DOUBLE_EQ(BM.kit.peptidePhi, -57.0);
    EXPECT_DOUBLE_EQ(BM.kit.helixTwist, 32.7);
    EXPECT_TRUE(std::isnan(SurfaceEvalPoint()->value));
}

TEST(Modes, DisplayFlagsFromPreferencesAndMode) {
    SetMainPreferenceDefaults();
    Mpreferences.ShowConstraints = 0;
    Mpreferences.ShowFrozens = 0;  // as every run starts
    // These three bits are on in every case below; minimization gets them and nothing more.
    const uint32_t base = 0x2 | 0x10 | 0x20;
    // Results (surfaces, slices, plots, the dipole) are drawn in every mode
    // but minimization, picked only where the mode's own bits say.
    const uint32_t seen = base | kGLXResults;
    // A writable document adds bits: 'Dist' has 0x44 when writable and 0x4 when not, so 0x40 is
    // the part withheld from a read-only one.
    struct Case {
        OSType mode;
        bool writable;
        uint32_t flags;
    } cases[] = {
        {'View', true, seen | 0x3C00}, {'Addf', true, seen | 0xFF},  {'Dele', true, seen | 0x1C7F},
        {'Dist', true, seen | 0x44},   {'Dist', false, seen | 0x4},  {'Angl', false, seen | 0x4},
        {'Mnmz', true, base},          {'SrDB', true, seen | 0x4000}, {'Frez', true, seen | 0x8},
    };
    for (const Case& c : cases) EXPECT_EQ(DisplayFlagsForMode(c.mode, c.writable), c.flags) << c.mode;
    SetMainPreferenceDefaults();
}

// Each test gets a fresh main window and tool palette built from the interface files, with empty
// preferences. The close handler is installed before the windows exist and removed after they are
// gone, because closing a window is what frees its document.
class MainWindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        OVSetMainBundlePath(OV_BUNDLE_DIR);
        PrefsForgetAll();
        InitModeState();
        // The software renderer's once-a-run note is the view's own test
        // (these tests run no event loop that would show it).
        gHardwareWarningShown = 1;
        // As at start-up: a closed window frees its document.
        EventTypeSpec closed = {kEventClassWindow, kEventWindowClosed};
        ASSERT_EQ(InstallApplicationEventHandler(WindowFreeWindow, 1, &closed, nullptr, &closeHandler), noErr);
        ASSERT_EQ(NewDocumentNibWindow('GEOM', nullptr, true, nullptr, CFSTR("MainWindow"), CFSTR("Geometry")), noErr);
        ASSERT_EQ(NewDocumentNibWindow('mplt', nullptr, true, nullptr, CFSTR("MainPalette"), CFSTR("MainPalette")),
                  noErr);
        window = gMainWindow.window;
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        // The quitting flag is raised only while the windows are disposed of; left on, it would
        // reach the next test through the global.
        gTryingToQuit = true;
        DisposeAllWindows();
        gTryingToQuit = false;
        RemoveEventHandler(closeHandler);
        PrefsForgetAll();
    }
    void resize(int width) {
        Rect b;
        GetWindowBounds(window, kWindowContentRgn, &b);
        // Only the right edge moves, so every width is measured from the same left edge and the
        // height stays as it was.
        b.right = short(b.left + width);
        SetWindowBounds(window, kWindowContentRgn, &b);
    }
    int width(StatusControlIndex i) {
        Rect b;
        GetControlBounds(StatusBarControl(i), &b);
        return b.right - b.left;
    }
    bool visible(StatusControlIndex i) { return IsControlVisible(StatusBarControl(i)); }
    WindowRef window = nullptr;
    EventHandlerRef closeHandler = nullptr;
};

TEST(StatusWidths, Rows) {
    // In these rows prompt and info share the width less 208: at 1000, 471 + 321 = 792. Popup and
    // database share the width less 424, so at 500 the database keeps 50 and the popup is left
    // with 26. At 1400 the popup stops at 250 though the title is 300 wide. At 448 that second
    // share would be 24, and 85 and 50 are used instead.
    struct Case {
        int w, title, prompt, info, popup, database;
    } cases[] = {
        {1000, 100, 471, 321, 100, 476}, {500, 85, 120, 172, 26, 50}, {448, 85, 120, 120, 85, 50},
        {700, 85, 292, 200, 85, 191},    {1400, 300, 671, 521, 250, 726},
    };
    for (const Case& c : cases) {
        StatusWidths s = ComputeStatusWidths(c.w, c.title);
        EXPECT_EQ(s.prompt, c.prompt) << c.w;
        EXPECT_EQ(s.info, c.info) << c.w;
        EXPECT_EQ(s.popup, c.popup) << c.w;
        EXPECT_EQ(s.database, c.database) << c.w;
    }
}

// The main window's set-up reads the saved colours and links the builder's
// fragment tables (without them no fragment can be added).
TEST_F(MainWindowFixture, SetUpReadsTheSavedColoursAndLinksTheFragmentTables) {
    // The fixture's windows are closed first, because the saved colours are read while a main
    // window is being set up.
    gTryingToQuit = true;
    DisposeAllWindows();
    gTryingToQuit = false;
    // A changed copy goes to the preferences, then the table's own entry and the fragment link are
    // blanked. Whatever stands there after the new window is made can only have come from its
    // set-up.
    ColorEntry carbon = atomLUT[6];
    carbon.color = 0xFF123456u;
    SetColorPref(&carbon);
    atomLUT[6].color = 0;
    hybridInfo[0].atoms = nullptr;
    ASSERT_EQ(NewDocumentNibWindow('GEOM', nullptr, true, nullptr, CFSTR("MainWindow"), CFSTR("Geometry")), noErr);
    EXPECT_EQ(atomLUT[6].color, 0xFF123456u);
    EXPECT_NE(hybridInfo[0].atoms, nullptr);
}

TEST_F(MainWindowFixture, ResizingLaysOutTheStatusBar) {
    resize(1000);
    // The same numbers as the width table gives for 1000; the controls in the window and
    // ComputeStatusWidths must not drift apart.
    EXPECT_EQ(width(0), 471);
    EXPECT_EQ(width(1), 321);
    EXPECT_EQ(width(12), 85) << "no lists: the narrowest title";
    Rect port, prompt, separator, name, frame;
    GetWindowPortBounds(window, &port);
    GetControlBounds(StatusBarControl(0), &prompt);
    GetControlBounds(StatusBarControl(4), &separator);
    GetControlBounds(StatusBarControl(34), &name);
    GetControlBounds(StatusBarControl(33), &frame);
    EXPECT_EQ(prompt.left, 5);
    // The bar is the bottom 60 pixels, with a first row 30 high. A control 20 high is centred in
    // it, (30 - 20) / 2 = 5, and set one lower, so its top is 54 above the bottom edge.
    EXPECT_EQ(prompt.top, port.bottom - 60 + (30 - 20) / 2 + 1);
    EXPECT_EQ(separator.top, port.bottom - 60 + 29);
    EXPECT_EQ(separator.right, 1000);
    EXPECT_EQ(name.left, frame.left + 5);
    EXPECT_EQ(name.right, frame.right - 5);
    resize(500);
    EXPECT_EQ(width(0), 120);
    EXPECT_EQ(width(1), 172);
    EXPECT_EQ(width(12), 26);
    EXPECT_EQ(width(33), 50);
}

TEST_F(MainWindowFixture, InfoControlStates) {
    // Controls are named by their status bar index. 18 and 19, the constrain buttons, are in
    // neither list for the measuring state, since there the constrained state decides which one
    // shows.
    struct Case {
        int32_t state;
        std::vector<StatusControlIndex> shown, hidden;
    } cases[] = {
        {kInfoMinimize, {1, 16}, {20, 21, 24, 25, 26, 27, 18, 19, 30, 31, 32, 3, 2}},
        {kInfoFreeze, {20, 21, 1}, {16, 24, 25, 26, 27, 18, 19, 30, 31, 32, 3, 2}},
        {kInfoFolds, {26, 27, 2, 1}, {16, 20, 21, 24, 25, 18, 19, 30, 31, 32, 3}},
        {kInfoTautomers, {30, 31, 32, 1}, {16, 20, 21, 24, 25, 26, 27, 18, 19, 3, 2}},
        {kInfoMeasure, {3, 2, 1}, {16, 20, 21, 24, 25, 26, 27, 30, 31, 32}},
        {kInfoPlain, {3, 2, 1}, {16, 20, 21, 24, 25, 26, 27, 18, 19, 30, 31, 32}},
    };
    for (const Case& c : cases) {
        SetInfoControlsState(nullptr, c.state);
        EXPECT_EQ(GetInfoControlsState(), c.state);
        for (StatusControlIndex i : c.shown) EXPECT_TRUE(visible(i)) << c.state << " " << i;
        for (StatusControlIndex i : c.hidden) EXPECT_FALSE(visible(i)) << c.state << " " << i;
    }
    // The constrain buttons answer only in the measuring state.
    SetInfoControlsState(nullptr, kInfoMeasure);
    SetConstrainedState(1);
    EXPECT_TRUE(visible(19));
    EXPECT_FALSE(visible(18));
    // Put back to 0 while the buttons still answer, so that button 19 could only be showing below
    // if the call in the freeze state had an effect.
    SetConstrainedState(0);
    SetInfoControlsState(nullptr, kInfoFreeze);
    SetConstrainedState(1);
    EXPECT_FALSE(visible(19)) << "state 4: nothing changes";
    // Minimizing shows "Stop".
    SetInfoControlsState(nullptr, kInfoMinimize);
    // The limit of four passed below equals the length of the title, so the string is built with
    // an explicit length and not from a terminator.
    char title[8] = "";
    int32_t length = 0;
    EXPECT_EQ(GetStatusBarControlText(16, 4, title, &length), 0);
    EXPECT_EQ(std::string(title, 4), "Stop");
}

TEST_F(MainWindowFixture, StatusTextsAndNumericField) {
    SetStatusBarControlText(2, -1, "1.2345");
    char buffer[16] = "";
    int32_t length = 0;
    // Three characters of room are too few for "1.2345", yet the length comes back as 6, so a
    // caller can learn the size it needs from the failed call.
    EXPECT_EQ(GetStatusBarControlText(2, 3, buffer, &length), -30591);
    EXPECT_EQ(length, 6);
    EXPECT_EQ(GetStatusBarControlText(2, 15, buffer, &length), 0);
    EXPECT_STREQ(buffer, "1.2345");
    EXPECT_EQ(GetStatusBarControlText(4, 15, buffer, &length), -1) << "the separator has no text";
    EXPECT_EQ(GetStatusBarControlText(2, 15, nullptr, &length), -2);
    // The field's state governs dragging too: state 2 allows it, while state 0 makes the field
    // inactive and turns off dragging from the bar with it.
    SetNumericalEditState(2);
    EXPECT_EQ(GetNumericalEditState(), 2);
    EXPECT_TRUE(StatusBarDragEnabled());
    SetNumericalEditState(0);
    EXPECT_EQ(GetNumericalEditState(), 0);
    EXPECT_FALSE(IsControlActive(StatusBarControl(2)));
    EXPECT_FALSE(StatusBarDragEnabled());
    SetStatusBarControlText(34, -1, "benzene");
    // The message starts with the mode's own word and a trailing space, to which the pick string
    // is appended; the space therefore belongs to the start text.
    InitInfoMessage(2);
    EXPECT_EQ(GetStatusBarControlText(1, 15, buffer, &length), 0);
    EXPECT_STREQ(buffer, "Distance ");
    AddPickStringToInfoBox(2, "C1-C2");
    GetStatusBarControlText(1, 15, buffer, &length);
    EXPECT_STREQ(buffer, "Distance C1-C2");
    // The call ends the process, so it runs in a child process that must leave with code 0 and
    // print this text to its error stream.
    EXPECT_EXIT(InitInfoMessage(0), ::testing::ExitedWithCode(0), "Bad mode index passed into InitInfoMessage");
}

TEST_F(MainWindowFixture, PaletteLayoutByDirection) {
    WindowRef palette = IsMainToolsPaletteVisible();
    ASSERT_NE(palette, nullptr);
    auto cell = [&](int i) {
        Rect b;
        GetControlBounds(MainPaletteButton(i), &b);
        return b;
    };
    // AdjustMainPalette takes the direction from the preferences, so the key has to be stored
    // before the call.
    SetMainPrefString("vert", "MainPaletteDirection");
    AdjustMainPalette();
    Rect content;
    GetWindowBounds(palette, kWindowContentRgn, &content);
    EXPECT_EQ(content.right - content.left, 72);
    // Buttons are 36 square: two columns and seven rows give 72 by 252. Button 13 is in row 13 / 2
    // = 6, so its top is 6 * 36 = 216.
    EXPECT_EQ(content.bottom - content.top, 252);
    EXPECT_EQ(cell(0).top, 0);
    EXPECT_EQ(cell(1).top, 0);
    EXPECT_EQ(cell(1).left, 36) << "buttons 0 and 1 side by side";
    EXPECT_EQ(cell(13).top, 216);
    SetMainPrefString("horiz", "MainPaletteDirection");
    AdjustMainPalette();
    GetWindowBounds(palette, kWindowContentRgn, &content);
    EXPECT_EQ(content.right - content.left, 252);
    EXPECT_EQ(cell(1).left, 0);
    EXPECT_EQ(cell(1).top, 36) << "one above the other";
    // -1 matches no button, so the call leaves all of them up.
    ToggleMainPaletteButtons(-1);
    for (int i = 0; i < kPaletteButtonCount; ++i) EXPECT_EQ(GetControl32BitValue(MainPaletteButton(i)), 0);
}

TEST_F(MainWindowFixture, ModeSwitchKeepsBuildFlagForDelete) {
    _glx* view = GetMainGLX();
    ASSERT_NE(view, nullptr);
    // 'Dele' keeps whatever flag it finds, so it is entered twice: after 'Addf' the flag stays 1,
    // after 'View' it stays 0.
    switchMainMode('Addf');
    EXPECT_EQ(view->buildFlag, 1);
    switchMainMode('Dele');
    EXPECT_EQ(view->buildFlag, 1) << "'Dele' leaves it";
    switchMainMode('View');
    EXPECT_EQ(view->buildFlag, 0);
    switchMainMode('Dele');
    EXPECT_EQ(view->buildFlag, 0);
    // Row 2 is 'Dist'. Both wrong counts, 0 and then 1, have to come back as 2, the second time
    // without any change of mode.
    modeSelectivity[2].picks = 0;
    switchMainMode('Dist');
    EXPECT_EQ(modeSelectivity[2].picks, 2);
    modeSelectivity[2].picks = 1;
    switchMainMode('Dist');
    EXPECT_EQ(modeSelectivity[2].picks, 2) << "entering again resets the count";
    switchMainMode('Zzzz');
    EXPECT_EQ(GetCurModeIndex(), 2) << "an unknown code keeps the row";
}

}  // namespace

namespace {

// A formula provider returns the number of characters it wrote, and 0 says there is nothing to
// drag.
int Formula(char* formula, int size) { return std::snprintf(formula, size, "%s", "=Distance(C1,C2)"); }
int NoFormula(char*, int) { return 0; }

// The receivers have no context argument, so what they saw is left in these globals for the test
// to read.
std::string gDropped;
Rect gOutline;
OSStatus gOtherFlavor = noErr;
OSErr Receiver(DragRef drag, const Rect& outline) {
    gOutline = outline;
    char buffer[64] = "";
    // size goes in as the room in the buffer and comes back as the number of bytes delivered,
    // which is why the string is built from it and keeps the closing zero.
    Size size = sizeof buffer;
    OSErr err = GetFlavorData(drag, 1, 'COL ', buffer, &size, 0);
    gDropped = err == noErr ? std::string(buffer, size_t(size)) : "";
    // Asking the same item for plain text has to fail, so that the formula is not taken for
    // ordinary text.
    Size other = 0;
    gOtherFlavor = GetFlavorDataSize(drag, 1, 'TEXT', &other);
    return err;
}

TEST_F(MainWindowFixture, InfoTextDragsTheMeasurementFormula) {
    OVSetDragReceiver(Receiver);
    SetInfoDragFormulaProc(Formula);
    // The two refusals are kept apart: first a formula exists but the field is off, then the field
    // is on but the provider returns 0.
    SetNumericalEditState(0);
    EXPECT_EQ(StatusBarInfoTextDrag(nullptr), eventNotHandledErr) << "disabled with the numeric field";
    SetNumericalEditState(1);
    SetInfoDragFormulaProc(NoFormula);
    EXPECT_EQ(StatusBarInfoTextDrag(nullptr), eventNotHandledErr) << "nothing measured";
    SetInfoDragFormulaProc(Formula);
    gDropped.clear();
    EXPECT_EQ(StatusBarInfoTextDrag(nullptr), noErr);
    EXPECT_EQ(gDropped, std::string("=Distance(C1,C2)") + '\0') << "with its terminating zero";
    EXPECT_EQ(gOtherFlavor, badDragFlavorErr);
    Rect content, info;
    GetWindowBounds(window, kWindowContentRgn, &content);
    GetControlBounds(StatusBarControl(1), &info);
    // The outline is in screen coordinates, so the control's bounds are shifted by the content's
    // origin.
    EXPECT_EQ(gOutline.left, content.left + info.left);
    EXPECT_EQ(gOutline.bottom, content.top + info.bottom);
    SetInfoDragFormulaProc(nullptr);
    OVSetDragReceiver(nullptr);
}

// The quoted part before the equals sign is the title the drag image shows.
int TitledFormula(char* formula, int size) {
    return std::snprintf(formula, size, "%s", "\"Distance C1-C2\"=@distance(C1,C2)");
}

OVDragImage gImage;
bool gHadImage = false;
OSErr ImageReceiver(DragRef drag, const Rect& outline) {
    gOutline = outline;
    gHadImage = OVGetDragImage(drag, &gImage);
    return noErr;
}

// The image under the pointer is the formula's title in the system font:
// as high as the info text, as wide as the title plus 2, its top-left on
// the control's frame whatever the point the drag started from.
TEST_F(MainWindowFixture, InfoTextDragImageIsTheFormulasTitle) {
    OVSetDragReceiver(ImageReceiver);
    SetInfoDragFormulaProc(TitledFormula);
    SetNumericalEditState(1);
    Rect content, info;
    GetWindowBounds(window, kWindowContentRgn, &content);
    GetControlBounds(StatusBarControl(1), &info);
    Point title = {0, 0};
    int16_t baseline = 0;
    GetThemeTextDimensions(std::string("Distance C1-C2"), kThemeSystemFont, kThemeStateActive, false, &title,
                           &baseline);
    ASSERT_GT(title.h, 20);
    // The second start lies 4 down and 30 right inside the control, so its offset must be -4 and
    // -30; the first, the screen's corner, needs the control's full position. The image lands on
    // the same place either way.
    const Point starts[] = {{0, 0}, {int16_t(content.top + info.top + 4), int16_t(content.left + info.left + 30)}};
    for (const Point& start : starts) {
        gHadImage = false;
        EventRecord event{};
        event.where = start;
        EXPECT_EQ(StatusBarInfoTextDrag(&event), noErr);
        ASSERT_TRUE(gHadImage);
        EXPECT_EQ(gImage.width, title.h + 2);
        EXPECT_EQ(gImage.height, info.bottom - info.top);
        EXPECT_EQ(start.v + gImage.offset.v, content.top + info.top);
        EXPECT_EQ(start.h + gImage.offset.h, content.left + info.left);
        // Dark text on a light ground, the left column blank.
        int dark = 0;
        for (int y = 0; y < gImage.height; ++y)
            for (int x = 0; x < gImage.width; ++x) {
                // Pixels are four bytes each, row after row, and the first byte is enough to tell
                // the dark text from the light ground.
                const uint8_t* p = &gImage.rgba[size_t((y * gImage.width + x) * 4)];
                if (p[0] < 128) {
                    ++dark;
                    EXPECT_GT(x, 0) << "the text starts a pixel in";
                }
            }
        // More than a few dark pixels show that text was drawn, and less than half shows that the
        // ground was not filled dark.
        EXPECT_GT(dark, 30);
        EXPECT_LT(dark, gImage.width * gImage.height / 2);
    }
    SetInfoDragFormulaProc(nullptr);
    OVSetDragReceiver(nullptr);
}

}  // namespace

namespace {

TEST_F(MainWindowFixture, ListPopupHelpers) {
    ControlRef popup = GetNewPopupControl(window);
    ASSERT_NE(popup, nullptr);
    Rect a, b;
    GetControlBounds(popup, &a);
    GetControlBounds(StatusBarControl(12), &b);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
    MenuID firstID = GetMenuID(AddMenuToControl(popup));
    MenuRef second = AddMenuToControl(popup);  // the control lets the first go
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetMenuID(second), firstID + 1) << "ids never reused";
    // Each name ends with a tilde, so the string makes three items and no empty fourth.
    MakeCtlMenuFromString(popup, "benzene~toluene~phenol~");
    SetPopupControlItemSelected(popup, 2);
    CharParameter mark = 0;
    GetItemMark(second, 2, &mark);
    EXPECT_EQ(mark, checkMark);
    SetPopupControlItemSelected(popup, 3);
    GetItemMark(second, 2, &mark);
    EXPECT_EQ(mark, noMark);
    EXPECT_EQ(GetControl32BitValue(popup), 3);
    DeleteItemFromPopupControl(1, popup);
    EXPECT_EQ(GetControl32BitMaximum(popup), 2);
    DeleteItemFromPopupControl(9, popup);
    EXPECT_EQ(CountMenuItems(second), 2);
    // A maximum of 0 is raised to 1, so that the slider keeps a range to move in.
    SetAnimControlSliderMaximum(0);
    EXPECT_EQ(GetControl32BitMaximum(StatusBarControl(9)), 1);
    SetAnimControlSliderMaximum(4);
    EXPECT_EQ(GetControl32BitMaximum(StatusBarControl(9)), 4);
}

// Each list of the main view owns a popup of its members' names: made with
// the list and shown for the current view's list, refreshed once members
// change, measured for the status bar's popup width, gone with the list.
TEST_F(MainWindowFixture, EachListOwnsAPopupOfItsMemberNames) {
    RegisterListDocumentTypes();
    // Kept because StatusBarControl(12) gives whichever popup now stands in the bar, and the one
    // from the interface file has to return when the current list goes.
    ControlRef nib = StatusBarControl(12);
    _DocInfo* firstDoc = nullptr;
    ASSERT_EQ(MenuNewListDocument(&firstDoc, nullptr), 0);
    _MoleculeList* first = ListOfDocument(firstDoc);
    ControlRef popup = StatusBarControl(12);
    ASSERT_NE(popup, nib) << "the new list's own popup stands in the bar";
    EXPECT_TRUE(IsControlVisible(popup));
    EXPECT_FALSE(IsControlVisible(nib));
    StatusBarRefreshListPopups();  // as the event loop does once the command is done
    EXPECT_EQ(CountMenuItems(GetControlPopupMenuHandle(popup)), 1);

    _Molecule* second = NewListMolecule(first, first->pools, nullptr);
    ASSERT_NE(second, nullptr);
    const int narrow = width(12);
    ASSERT_EQ(MoleculeSetName(second, first, "2-(4-isobutylphenyl)propanoic acid, racemic"), 0);
    EXPECT_EQ(CountMenuItems(GetControlPopupMenuHandle(popup)), 1) << "refreshed once the command is done";
    StatusBarRefreshListPopups();
    MenuRef menu = GetControlPopupMenuHandle(popup);
    ASSERT_EQ(CountMenuItems(menu), 2);
    CFStringRef text = nullptr;
    ASSERT_EQ(CopyMenuItemTextAsCFString(menu, 2, &text), noErr);
    EXPECT_EQ(OVCFStringUTF8(text), "2-(4-isobutylphenyl)propanoic acid, racemic");
    CFRelease(text);
    EXPECT_GT(width(12), narrow) << "a longer name widens the popup";
    EXPECT_EQ(CalcMoleculeListMaxLegendWidth(first), 0) << "measured already";

    // The slider shows the first member again.
    setCurrentMoleculeView(second->view);
    // The list is put on its second member by hand, with the slider to match, so the move to 0 has
    // something to change.
    first->current = 1;
    SetAnimControlSliderMaximum(1);
    SetControl32BitValue(StatusBarControl(9), 1);
    SetAnimControlSliderValue(0);
    EXPECT_EQ(first->current, 0);
    EXPECT_EQ(GetCurrentMoleculeView(), first->molecules[0]->view);
    EXPECT_EQ(GetControl32BitValue(StatusBarControl(9)), 0);
    SetAnimControlSliderValue(7);
    EXPECT_EQ(GetControl32BitValue(StatusBarControl(9)), 1) << "clamped to the slider's range";

    // Choosing in the popup makes that member current; so does letting the
    // slider go at a value.
    auto hit = [](ControlRef c, SInt32 value) {
        // Setting the value only positions the control; the hit event is what runs its handler, as
        // a user's choice would. Popup values count from 1 and slider values from 0, so popup 2,
        // slider 1 and current 1 are the same member.
        SetControl32BitValue(c, value);
        EventRef e = nullptr;
        CreateEvent(nullptr, kEventClassControl, kEventControlHit, 0, 0, &e);
        SetEventParameter(e, kEventParamDirectObject, typeControlRef, sizeof c, &c);
        SendEventToEventTarget(e, GetControlEventTarget(c));
        ReleaseEvent(e);
    };
    hit(popup, 2);
    EXPECT_EQ(first->current, 1);
    EXPECT_EQ(GetCurrentMoleculeView(), second->view);
    CFStringRef title = nullptr;
    CopyWindowTitleAsCFString(window, &title);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(OVCFStringUTF8(title), "2-(4-isobutylphenyl)propanoic acid, racemic") << "the main window names it";
    CFRelease(title);
    hit(StatusBarControl(9), 0);
    EXPECT_EQ(first->current, 0);
    hit(popup, 2);
    EXPECT_EQ(GetControl32BitValue(StatusBarControl(9)), 1) << "the slider follows the popup";

    // A member added and removed again: the popup's items and the slider's
    // last value follow once the command is done.
    _Molecule* third = NewListMolecule(first, first->pools, nullptr);
    ASSERT_NE(third, nullptr);
    StatusBarRefreshListPopups();
    EXPECT_EQ(CountMenuItems(GetControlPopupMenuHandle(popup)), 3);
    // The slider's last value is the member count less one: three members give 2, and two give 1
    // again.
    EXPECT_EQ(GetControl32BitMaximum(StatusBarControl(9)), 2);
    ASSERT_EQ(DeleteListMolecule(third, first, 1), 0);
    StatusBarRefreshListPopups();
    EXPECT_EQ(CountMenuItems(GetControlPopupMenuHandle(popup)), 2);
    EXPECT_EQ(GetControl32BitMaximum(StatusBarControl(9)), 1);

    // A second list's popup takes the bar while its view is current, and
    // goes with its list.
    _DocInfo* otherDoc = nullptr;
    ASSERT_EQ(MenuNewListDocument(&otherDoc, nullptr), 0);
    ControlRef other = StatusBarControl(12);
    EXPECT_NE(other, popup);
    EXPECT_FALSE(IsControlVisible(popup));
    StatusBarSetMoleculeView(second->view);
    EXPECT_EQ(StatusBarControl(12), popup);
    StatusBarSetMoleculeView(ListOfDocument(otherDoc)->molecules[0]->view);
    // Disposed of while its own popup stands in the bar, the case in which the bar must fall back
    // and not keep a control that is gone.
    DisposeDocument(&otherDoc);
    EXPECT_EQ(StatusBarControl(12), nib) << "its popup went with the list";
    setCurrentMoleculeView(second->view);
    DisposeDocument(&firstDoc);
}

// A list gets a new empty molecule only while its current one has atoms.
TEST_F(MainWindowFixture, ANewListMoleculeOnlyAfterTheCurrentOneHasAtoms) {
    RegisterListDocumentTypes();
    _DocInfo* doc = nullptr;
    ASSERT_EQ(MenuNewListDocument(&doc, nullptr), 0);
    _MoleculeList* list = ListOfDocument(doc);
    EXPECT_EQ(CurrentMoleculeIsEmpty(), 1);
    // The new list already holds one empty molecule, so nothing is added and the result is null;
    // one carbon is enough to allow it.
    EXPECT_EQ(MenuAddNewListMolecule(list), nullptr);
    EXPECT_EQ(list->count, 1);
    insertAtom(list->molecules[0], nullptr, 6, kGeometryTetrahedral, 0, 0, 0, 0);
    EXPECT_EQ(CurrentMoleculeIsEmpty(), 0);
    _Molecule* added = MenuAddNewListMolecule(list);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(list->count, 2);
    EXPECT_EQ(GetCurrentMoleculeView(), added->view);
    EXPECT_EQ(CurrentMoleculeIsEmpty(), 1);
    DisposeDocument(&doc);
}

// The text another program offers on the desktop clipboard.
std::string gForeignClipboardText;

bool foreignClipboardTypes(std::vector<std::string>* types) {
    *types = {"text/plain"};
    return true;
}

OSStatus foreignClipboardRead(const char* type, std::vector<uint8_t>* bytes) {
    // A type that was not offered is refused, so the paste can only work from the plain text.
    if (std::string(type) != "text/plain") return noTypeErr;
    bytes->assign(gForeignClipboardText.begin(), gForeignClipboardText.end());
    return noErr;
}

// A SMILES another program copied pastes as its molecule: a radical with
// the multiplicity of its ground state ([CH3] a doublet, [O][O] the
// triplet of a single bond), an ion with its charge; a byte-order mark
// before the text is not part of it.
TEST_F(MainWindowFixture, PastedSmilesOfAnotherProgramArriveWithTheirMultiplicity) {
    RegisterListDocumentTypes();
    const OVDesktopClipboardBackEnd foreign = {nullptr, foreignClipboardTypes, foreignClipboardRead};
    OVSetDesktopClipboard(&foreign);
    // A multiplicity is the number of unpaired electrons plus one: [CH3] has one and gives 2,
    // [O][O] has one on each oxygen and gives 3, [O-][O] has one left and gives 2. The newline and
    // the word after the SMILES are not part of the molecule.
    const struct {
        const char* text;
        int multiplicity, charge;
    } cases[] = {{"[CH3]", 2, 0}, {"[CH2]\n", 3, 0}, {"[O][O]", 3, 0}, {"[O-][O]", 2, -1},
                 {"\xEF\xBB\xBF[NH2] amidogen", 2, 0}, {"CC(=O)[O-]", 1, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        gForeignClipboardText = c.text;
        _DocInfo* doc = nullptr;
        ASSERT_EQ(MenuNewListDocument(&doc, nullptr), 0);
        _Molecule* pasted = MenuPasteMolecule(ListOfDocument(doc));
        ASSERT_NE(pasted, nullptr);
        EXPECT_EQ(pasted->calc.multiplicity, c.multiplicity);
        EXPECT_EQ(pasted->calc.charge, c.charge);
        for (int32_t i = 0; i < pasted->main->linkCount; ++i) {
            const _Link* l = pasted->main->links[i];
            // The link between two oxygens must stay single, as written, and not be raised to a
            // double bond that would use up the unpaired electrons.
            if (l->a->atomicNumber == 8 && l->b->atomicNumber == 8) {
                EXPECT_EQ(l->order, 1);
            }
        }
        DisposeDocument(&doc);
    }
    // The back end is a local of this test, so it is taken out before the test returns.
    OVSetDesktopClipboard(nullptr);
}

// A molecule copied from one list goes on the scrap as structure text and
// SMILES; Paste puts it into a new document's empty molecule, then adds it
// to that list as a new member. A scrap without a molecule pastes nothing.
TEST_F(MainWindowFixture, PasteAddsTheCopiedMoleculeToTheCurrentList) {
    RegisterListDocumentTypes();
    _DocInfo* source = nullptr;
    ASSERT_EQ(MenuNewListDocument(&source, nullptr), 0);
    _Molecule* water = ListOfDocument(source)->molecules[0];
    _Center* o = insertAtom(water, nullptr, 8, kGeometryTetrahedral, 0, 0, 0, 0);
    insertLink(water, o, insertAtom(water, nullptr, 1, kGeometryTerminal, 0, 0.96, 0, 0), 1);
    insertLink(water, o, insertAtom(water, nullptr, 1, kGeometryTerminal, 0, -0.24, 0.93, 0), 1);
    ASSERT_EQ(ClearCurrentScrap(), noErr);
    ASSERT_EQ(PutFragmentOnScrap(water), noErr);
    ScrapRef scrap = nullptr;
    ASSERT_EQ(GetCurrentScrap(&scrap), noErr);
    char smiles[16] = "";
    // One byte less than the buffer is offered, and the buffer starts as zeros, so the text is
    // terminated even when the scrap adds no zero.
    Size size = sizeof smiles - 1;
    ASSERT_EQ(GetScrapFlavorData(scrap, kScrapFlavorTypeText, &size, smiles), noErr);
    EXPECT_STREQ(smiles, "O") << "other programs get SMILES";

    _DocInfo* target = nullptr;
    ASSERT_EQ(MenuNewListDocument(&target, nullptr), 0);
    _MoleculeList* list = ListOfDocument(target);
    _Molecule* pasted = MenuPasteMolecule(list);
    ASSERT_EQ(pasted, list->molecules[0]) << "the new document's empty molecule takes it";
    EXPECT_EQ(list->count, 1);
    // All three atoms arrive though the SMILES on the scrap names only the oxygen.
    EXPECT_EQ(pasted->main->centreCount, 3);
    EXPECT_EQ(pasted->main->linkCount, 2);
    // The first member now has atoms, so this paste has to make a second one and show it.
    _Molecule* second = MenuPasteMolecule(list);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(list->count, 2);
    EXPECT_EQ(GetCurrentMoleculeView(), second->view);
    EXPECT_EQ(second->main->centreCount, 3);
    EXPECT_TRUE(target->dirty);

    // An emptied scrap gives an empty text and a null result, and the list keeps the two members
    // it had.
    ASSERT_EQ(ClearCurrentScrap(), noErr);
    EXPECT_EQ(ScrapMoleculeText(), "");
    EXPECT_EQ(MenuPasteMolecule(list), nullptr);
    EXPECT_EQ(list->count, 2);
    DisposeDocument(&target);
    DisposeDocument(&source);
}

TEST_F(MainWindowFixture, EnergyText) {
    SetStatusBarEnergy(nullptr);
    char text[64] = "";
    int32_t length = 0;
    GetStatusBarControlText(13, 63, text, &length);
    EXPECT_STREQ(text, " ");
    char first[] = "-76.0107 au", second[] = "-47697.6 kcal/mol";
    _Energy e2 {};
    e2.displayText = second;
    _Energy e1 {};
    e1.displayText = first;
    // The records form a chain; with e2 behind e1 the bar shows e2's text, and with the link cut
    // it goes back to e1's.
    e1.next = &e2;
    _Molecule molecule {};
    molecule.energies = &e1;
    SetStatusBarEnergy(&molecule);
    GetStatusBarControlText(13, 63, text, &length);
    EXPECT_STREQ(text, second) << "the second record when there is one";
    e1.next = nullptr;
    SetStatusBarEnergy(&molecule);
    GetStatusBarControlText(13, 63, text, &length);
    EXPECT_STREQ(text, first);
}

}  // namespace

namespace {

// The numeric field's cursor region follows the field when the status bar
// is laid out again, and the main window picks the cursor by region.
TEST_F(MainWindowFixture, CursorRegionsFollowTheirControls) {
    ControlRef field = StatusBarControl(2);
    MouseTrackingRef region = nullptr;
    UInt32 actual = 0;
    ASSERT_EQ(GetControlProperty(field, kOvPrSignature, 'CMou', sizeof region, &actual, &region), noErr);
    resize(1000);
    Rect bounds;
    // Read after the resize, so the point lies in the field's new place; a region left at the old
    // bounds could miss it.
    GetControlBounds(field, &bounds);
    Point inside = {short(bounds.top + 2), short(bounds.left + 2)};
    OVMoveMouse(window, Point {5, 5}, 0);  // over the main view first
    SetNumericalEditState(1);
    OVMoveMouse(window, inside, 0);
    EXPECT_EQ(OVCurrentCursor().id, SInt32(kThemeIBeamCursor)) << "the field at its new place";
    SetNumericalEditState(0);
    // The pointer leaves and comes back so that the cursor is chosen afresh on entering the
    // region; staying inside, it could keep the old one.
    OVMoveMouse(window, Point {5, 5}, 0);
    OVMoveMouse(window, inside, 0);
    EXPECT_EQ(OVCurrentCursor().id, SInt32(kThemeArrowCursor)) << "an inactive field";
}

}  // namespace

namespace {

// Row 1's left group (prompt, info) and right group (numeric field, units,
// constrain buttons) never overlap at the widths the layout allows.
TEST_F(MainWindowFixture, RowOneGroupsDoNotOverlap) {
    // Neighbouring widths such as 757 and 758, or 1000 and 1001, are both tried, so a jump in the
    // layout between them would show.
    for (int w : {559, 700, 757, 758, 800, 1000, 1001, 1600}) {
        resize(w);
        Rect info, field;
        GetControlBounds(StatusBarControl(1), &info);
        GetControlBounds(StatusBarControl(2), &field);
        EXPECT_LE(info.right, field.left) << w;
    }
}

}  // namespace

namespace {

TEST_F(MainWindowFixture, PointGroupText) {
    struct Case {
        const char* stored;
        const char* shown;
    } cases[] = {{"D6h", "D6h"}, {"Cs", "Cs"}, {"---", "--"}};  // "---": analysed now; no atoms gives "--"
    for (const Case& c : cases) {
        // A zeroed molecule has no atoms, which matters for "---" alone; the other two symbols are
        // shown as they are stored.
        _Molecule molecule {};
        std::snprintf(molecule.calc.pointGroup, sizeof molecule.calc.pointGroup, "%s", c.stored);
        SetStatusBarPointGroup(&molecule);
        char text[16] = "";
        int32_t length = 0;
        GetStatusBarControlText(17, 15, text, &length);
        EXPECT_STREQ(text, c.shown) << c.stored;
    }
    SetStatusBarPointGroup(nullptr);
    char text[16] = "";
    int32_t length = 0;
    GetStatusBarControlText(17, 15, text, &length);
    EXPECT_STREQ(text, " ");
}

}  // namespace
