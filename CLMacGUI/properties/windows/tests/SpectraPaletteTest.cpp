// The spectra palette: the mode table's texts and order, animating a mode
// from its check box, the amplitude and frame-count fields, the IR plot
// button, and following the current molecule.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/tests/ViewScene.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/model/FreeLabel.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/properties/Plot.h"
#include "CLMacGUI/documents/PropArchiveReader.h"
#include "CLMacGUI/model/Properties.h"
#include "CLMacGUI/properties/Vibration.h"
#include "CLMacGUI/properties/windows/SpectraPalette.h"
#include "CLMacGUI/shell/Animator.h"
#include "CLMacGUI/shell/App.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "CLMacGUI/model/tests/support/PreferencesSandbox.h"
#include "CLMacGUI/shell/tests/support/SendCommand.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/controls/DataBrowser.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/cf/CFBundle.h"

namespace {

// Water with three modes, one of them imaginary, shown in the main view as
// the only molecule of a list.
constexpr const char* kModes =
    "VIBFREQ\n 3\n -123.456 A1\n 400.0 B2\n 1745.2 A1\n"
    " 0 0 0.07 0 -0.4 -0.57 0 0.4 -0.57\n"
    " 0 0.05 0 0 0.57 -0.4 0 0.57 0.4\n"
    " 0 0 0.05 0 0.5 0.4 0 -0.5 0.4\n";

// The list is built by hand around the scene's molecule: its array is the fixture's own
// one-element member, so the molecule still belongs to the scene. SetUp ties molecule, list and
// view together and TearDown unties them in reverse before the scene closes.
struct SpectraPaletteTest : ::testing::Test {
    ViewScene scene;
    _Molecule* members[1] = {};
    _MoleculeList list{};
    void SetUp() override {
        OVSetMainBundlePath(OV_BUNDLE_DIR);
        PrefsForgetAll();
        RegisterListDocumentTypes();
        ASSERT_EQ(scene.open(200, 150), 0);
        scene.glx->isMain = 1;
        _Molecule* m = scene.molecule;
        insertAtom(m, nullptr, 8, 4, 0, 0, 0, 0.1173);
        insertAtom(m, nullptr, 1, 1, 0, 0, 0.7572, -0.4692);
        insertAtom(m, nullptr, 1, 1, 0, 0, -0.7572, -0.4692);
        // The atoms must be in place first, because the mode text is laid out for them: after the
        // count and the three frequency lines, each mode has nine numbers, x, y and z for each of
        // the three atoms.
        ASSERT_EQ(readOldProparcData(m, kModes), 0);
        ASSERT_EQ(m->vibration.modeCount, 3);
        members[0] = m;
        list.molecules = members;
        list.count = 1;
        list.pools = scene.pools;
        ASSERT_TRUE(addFreeLabelList(&list.labels, 1));
        scene.view->list = &list;
    }
    // The order matters: the palette closes and the animation stops while the molecule still
    // exists, plots and labels go while the list is whole, and the view lets go of the list before
    // the scene is closed. The list is a fixture member, so a pointer left in the view would
    // outlive it.
    void TearDown() override {
        WindowRef window = nullptr;
        IsSpectraPaletteVisible(&window);
        if (window) SwapSpectraPalette(nullptr);
        VibrationTurnMolAnimationOff(scene.molecule);
        PlotDeleteAll(&list);
        freeFreeLabelList(&list.labels);
        scene.view->list = nullptr;
        scene.glx->isMain = 0;
        scene.close();
    }
    // Null while the palette is closed. The helpers below ask for the window on every call, so
    // they hold no reference that closing and reopening the palette could make stale.
    static WindowRef Window() {
        WindowRef window = nullptr;
        IsSpectraPaletteVisible(&window);
        return window;
    }
    static ControlRef Control(SInt32 id) { return GetControlByRefID(Window(), id); }
    static ControlRef Table() { return Control(kSpectraIRTable); }
    // The rows in the order shown.
    static std::vector<DataBrowserItemID> Rows() {
        // Positions in the result follow the table's sort order, while the values are item IDs.
        // The tests index by position, so rows[2] is the highest frequency.
        std::vector<DataBrowserItemID> rows;
        GetDataBrowserItems(Table(), kDataBrowserNoItem, false, kDataBrowserItemAnyState, &rows);
        return rows;
    }
    static std::string Cell(DataBrowserItemID row, DataBrowserPropertyID column) {
        std::string text;
        OVDataBrowserCellText(Table(), row, column, &text);
        return text;
    }
    static bool Checked(DataBrowserItemID row) {
        // Starting from off makes a cell that reports no button value read as unticked.
        ThemeButtonValue value = kThemeButtonOff;
        OVDataBrowserCellButton(Table(), row, 'spCk', &value);
        return value == kThemeButtonOn;
    }
    // Clicks a row's check box as a person does.
    static void ClickCheckBox(DataBrowserItemID row) {
        // Only rows in the visible part of the table have a place to click; a row outside it ends
        // in the FAIL below. The click lands 4 pixels under the row's top, midway across the check
        // box column.
        OVDataBrowserLayout layout;
        ASSERT_TRUE(OVGetDataBrowserLayout(Table(), &layout));
        for (const OVDataBrowserRow& r : layout.visible)
            if (r.item == row)
                for (const OVDataBrowserColumn& c : layout.columns)
                    if (c.property == 'spCk') {
                        OVDataBrowserClick(Table(), Point{SInt16(r.top + 4), SInt16((c.left + c.right) / 2)}, 0, 1);
                        return;
                    }
        FAIL() << "no check box for the row";
    }
    static void SetField(SInt32 id, const char* text) {
        CFStringRef s = CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
        // The control data for this tag is the string reference itself, so its address and the
        // size of a reference are passed, not the characters.
        SetControlData(Control(id), kControlEditTextPart, kControlEditTextCFStringTag, sizeof s, &s);
        CFRelease(s);
    }
    static std::string Field(SInt32 id) {
        char text[64] = "";
        Size actual = 0;
        GetControlData(Control(id), kControlEditTextPart, kControlEditTextTextTag, 63, text, &actual);
        // This tag gives bare characters, so the length comes from the returned size and not from
        // a terminator.
        return std::string(text, size_t(actual));
    }
};

TEST_F(SpectraPaletteTest, TableShowsTheModesSortedByFrequency) {
    ASSERT_EQ(ShowSpectraPalette(), noErr);
    ASSERT_NE(Window(), nullptr);
    EXPECT_EQ(SpectraPaletteMolecule(), scene.molecule);
    const std::vector<DataBrowserItemID> rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    // The sign of an imaginary frequency turns into a prefix and values get two decimals: -123.456
    // shows as (i)123.46 and 1745.2 as 1745.20. Sorting goes by the signed value, which puts
    // -123.456 ahead of 400.
    const char* frequencies[] = {"(i)123.46", "400.00", "1745.20"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Cell(rows[i], 'spFq'), frequencies[i]) << "the imaginary mode sorts first";
        EXPECT_EQ(Cell(rows[i], 'spIn'), "<unavailable>") << "no intensities in the results";
        EXPECT_FALSE(Checked(rows[i]));
    }
    EXPECT_EQ(Cell(rows[1], 'spMd'), " B2 ") << "the label as stored";
    EXPECT_EQ(Field(kSpectraAmplitudeField), "0.50");
    EXPECT_FALSE(IsControlVisible(Control(kSpectraAnimateButton)));
    EXPECT_FALSE(IsControlEnabled(Control(kSpectraFrameListButton))) << "no mode animated yet";
}

TEST_F(SpectraPaletteTest, CheckBoxesStartMoveAndStopTheAnimation) {
    ASSERT_EQ(ShowSpectraPalette(), noErr);
    std::vector<DataBrowserItemID> rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    // Typed before the click, since starting the animation is what reads the field. Three decimals
    // make the rounding visible: 0.333 must come back as 0.33 in both the molecule and the field.
    SetField(kSpectraAmplitudeField, "0.333");
    ClickCheckBox(rows[2]);
    _Molecule* m = scene.molecule;
    // Modes count from 0 in the order of the results. Those are already ascending in kModes, so
    // row position and mode number agree here.
    EXPECT_EQ(m->vibration.mode, 2) << "the 1745 mode plays";
    ASSERT_NE(m->vibration.frames, nullptr);
    EXPECT_FLOAT_EQ(m->vibration.amplitude, 0.33f) << "the amplitude is taken rounded";
    EXPECT_EQ(Field(kSpectraAmplitudeField), "0.33");
    EXPECT_TRUE(Checked(rows[2]));
    EXPECT_TRUE(IsControlEnabled(Control(kSpectraFrameListButton)));

    ClickCheckBox(rows[1]);
    EXPECT_EQ(m->vibration.mode, 1) << "another box moves the animation";
    EXPECT_FALSE(Checked(rows[2]));
    EXPECT_TRUE(Checked(rows[1]));

    ClickCheckBox(rows[1]);
    // -1 stands for no mode, because 0 is a real one, the imaginary mode.
    EXPECT_EQ(m->vibration.mode, -1) << "the animated mode's box stops it";
    EXPECT_EQ(m->vibration.frames, nullptr);
    EXPECT_FALSE(Checked(rows[1]));
}

// The application's 'mVib' event, posted when a document read back the mode
// it was playing, plays that mode and shows it ticked in the palette; the
// animator then steps its frames at the pace of the preference; a
// molecule gone by the time the event comes is left alone.
TEST_F(SpectraPaletteTest, TheVibrationEventPlaysItsModeAtTheAnimationPace) {
    ASSERT_EQ(ShowSpectraPalette(), noErr);
    _Molecule* m = scene.molecule;
    // The event carries the pointer's value, hence the address and size of the pointer variable.
    // The handler is called directly, so its status comes back at once and no event loop has to
    // run.
    auto post = [](_Molecule* molecule, SInt32 mode) {
        EventRef e = nullptr;
        CreateEvent(nullptr, kEventClassOrvanta, kEventVibrationAnimate, 0, 0, &e);
        SetEventParameter(e, kEventParamMolecule, typeVoidPtr, sizeof molecule, &molecule);
        SetEventParameter(e, kEventParamVibrationMode, typeSInt32, sizeof mode, &mode);
        const OSStatus status = AppCustomEventHandler(nullptr, e, nullptr);
        ReleaseEvent(e);
        return status;
    };
    EXPECT_EQ(post(m, 2), noErr);
    EXPECT_EQ(m->vibration.mode, 2);
    ASSERT_NE(m->vibration.frames, nullptr);
    EXPECT_TRUE(Checked(Rows()[2])) << "the 1745 mode shows ticked";

    _MoleculeList* frames = m->vibration.frames;
    ASSERT_GE(frames->count, 2);
    Mpreferences.AnimSpeedMillsecs = 200;
    // The preference is the time of a whole cycle, shared among its frames: with 20 frames, 200 ms
    // gives 10 ms a frame.
    const double pace = 0.2 / frames->count;  // seconds a frame
    OVEventUseVirtualClock(true);
    OVEventAdvanceClock(1);
    WindowAnimatorTimerProc(nullptr, scene.glx);
    // Read after one timer call, so whatever that first call does to the frame is already part of
    // the starting point.
    const int32_t first = frames->current;
    OVEventAdvanceClock(0.9 * pace);
    WindowAnimatorTimerProc(nullptr, scene.glx);
    EXPECT_EQ(frames->current, first) << "not before the pace has passed";
    // Together with the 0.9 before it this makes 1.1 paces since the starting call, enough for one
    // step and too little for two. Either direction of play is accepted.
    OVEventAdvanceClock(0.2 * pace);
    WindowAnimatorTimerProc(nullptr, scene.glx);
    EXPECT_EQ(std::abs(frames->current - first), 1) << "one frame a pace";
    // The virtual clock is shared by the whole process. Only EXPECT checks stand between switching
    // it on and off, so a failed one still reaches this line.
    OVEventUseVirtualClock(false);

    // A real address that is not a molecule: the handler has to look it up among the views'
    // molecules before using it, and the mode playing on the true molecule stays 2.
    _Molecule* gone = reinterpret_cast<_Molecule*>(&list);  // no molecule of any view
    EXPECT_EQ(post(gone, 1), noErr);
    EXPECT_EQ(m->vibration.mode, 2);
}

TEST_F(SpectraPaletteTest, IRPlotButtonMakesOnePlotAndDisables) {
    // Set before the palette opens, so that the plot button is already enabled at the check below.
    scene.molecule->vibration.present = 1;
    ASSERT_EQ(ShowSpectraPalette(), noErr);
    ASSERT_TRUE(IsControlEnabled(Control(kSpectraIRPlotButton)));
    ASSERT_EQ(SendCommandToWindow(Window(), 'SIRp'), noErr);
    ASSERT_EQ(list.plotCount, 1);
    const NPlot* plot = list.plots[0];
    // Turned 180 degrees about z, and made smaller for this small view.
    const double size = plot->matrix[10];
    EXPECT_GT(size, 0);
    EXPECT_LT(size, 2.5);
    EXPECT_DOUBLE_EQ(plot->matrix[0], -size);
    EXPECT_DOUBLE_EQ(plot->matrix[5], -size);
    EXPECT_DOUBLE_EQ(plot->matrix[15], 1.0);
    ASSERT_EQ(plot->curveCount, 1);
    EXPECT_EQ(plot->curves[0]->fit, kFitLorentzian);
    EXPECT_EQ(plot->curves[0]->marker, 0);
    EXPECT_EQ(scene.view->pickedObject, plot);
    EXPECT_FALSE(IsControlEnabled(Control(kSpectraIRPlotButton)));
    SpectraPaletteForceReload(scene.molecule);
    EXPECT_FALSE(IsControlEnabled(Control(kSpectraIRPlotButton))) << "the list has its IR plot";

    // The plot is deleted as well, so that an existing plot can no longer be the reason for the
    // disabled button and only the edit flag is left to explain it.
    scene.molecule->editFlags |= kEditStructure;
    PlotDeleteAll(&list);
    SwapSpectraPalette(scene.molecule);
    EXPECT_FALSE(IsControlEnabled(Control(kSpectraIRPlotButton))) << "an edited structure has no spectrum";
}

TEST_F(SpectraPaletteTest, ClosedBySwitchingToNoMolecule) {
    // Covers the call with no palette open, which must neither fail nor create one; the same call
    // after opening must close the window and forget the molecule.
    SwapSpectraPalette(nullptr);  // closed: nothing
    EXPECT_EQ(Window(), nullptr);
    ASSERT_EQ(ShowSpectraPalette(), noErr);
    ASSERT_NE(Window(), nullptr);
    SwapSpectraPalette(nullptr);
    EXPECT_EQ(Window(), nullptr);
    EXPECT_EQ(SpectraPaletteMolecule(), nullptr);
}

}  // namespace
