// The colour palette: what a click on each kind of object edits, the
// sliders, the preset buttons, and saving or restoring at the end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CLMacGUI/MacGLX/OpenGL/GLXPickStack.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/model/Residues.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/shell/ColorPalette.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "CLMacGUI/model/tests/support/PreferencesSandbox.h"
#include "CLMacGUI/surfaces/Surfaces.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/dialogs/Alerts.h"
#include "platform/carbon/windows/OVInput.h"
#include "platform/cf/CFBundle.h"
#include "platform/sound/Sound.h"

namespace {

// Opens the real palette window and drives it with synthetic picks and clicks, then checks which
// colour entry it edits and what that entry holds. The fixture loads the colours from emptied
// preferences, registers one view and shows the palette. A test then sets the pick fields of that
// view and calls pickupColor, or clicks a control found by its id. The colour tables, preferences,
// alert list and sound log are shared by the whole process, so SetUp resets them before the
// palette opens.
class ColorPaletteTest : public testing::Test {
  protected:
    void SetUp() override {
        OVSetMainBundlePath(OV_BUNDLE_DIR);
        PrefsForgetAll();
        getColors();
        // The second background entry is the view's background, so a pick with no colour of its
        // own must land on this exact address.
        glx.background = &colorSettings.entries[kColorFirstBackground + 1];
        gGLXArray[0] = &glx;
        view.glx = &glx;
        OVClearAlerts();
        OVClearSoundLog();
        // As at start-up: a closed window frees its document.
        EventTypeSpec closed = {kEventClassWindow, kEventWindowClosed};
        ASSERT_EQ(InstallApplicationEventHandler(WindowFreeWindow, 1, &closed, nullptr, &closeHandler), noErr);
        ASSERT_EQ(ShowColorPalette(), noErr);
        ASSERT_NE(IsColorPaletteVisible(), nullptr);
    }
    void TearDown() override {
        // A test may have closed the palette itself, so only one still open is disposed of. This
        // comes before the handler is removed, so that a closing window can still free its
        // document.
        if (WindowRef w = IsColorPaletteVisible()) DisposeDocumentWindow(w);
        RemoveEventHandler(closeHandler);
        // The glx is a member of the fixture and dies with it; the global array must not keep its
        // address.
        gGLXArray[0] = nullptr;
    }
    EventHandlerRef closeHandler = nullptr;
    void Pick(int32_t kind, void* object) {
        view.pickKind = kind;
        view.pickedObject = object;
        pickupColor(&view);
    }
    // Clicks the middle of a control, or fromLeft pixels from its left edge when that is zero or
    // more. The palette must be open. A failed assertion here leaves only this helper, and the
    // calling test goes on.
    void Click(SInt32 id, int16_t fromLeft = -1) {
        WindowRef w = IsColorPaletteVisible();
        ControlRef c = GetControlByRefID(w, id);
        ASSERT_NE(c, nullptr) << id;
        Rect r;
        GetControlBounds(c, &r);
        // A Point holds the vertical coordinate first, so the middle of top and bottom comes
        // before the horizontal one.
        Point p = {int16_t((r.top + r.bottom) / 2), int16_t(fromLeft >= 0 ? r.left + fromLeft : (r.left + r.right) / 2)};
        OVClickWindow(w, p, 0, kEventMouseButtonPrimary, 1);
    }
    SInt32 Value(SInt32 id) { return GetControl32BitValue(GetControlByRefID(IsColorPaletteVisible(), id)); }

    _glx glx{};
    _MoleculeView view{};
};

// Compares addresses, not colour values, so two entries that happen to hold the same colour can't
// be taken for each other. The rows run in turn on one open palette, so each pick must also
// replace what the one before it left.
TEST_F(ColorPaletteTest, EachPickedKindEditsItsColour) {
    _Center carbon{};
    carbon.atomicNumber = 6;
    _IsoEntity plain{}, mapped{};
    // pdisp is the only difference between the two entities. With it set, the surface has no
    // single colour to edit and the pick falls back to the background with a bell.
    mapped.pdisp = 1;
    sur plainSurface{}, mappedSurface{};
    plainSurface.owner = &plain;
    mappedSurface.owner = &mapped;
    _pepRec alanine{};
    // The amino acid number is the offset into the peptide colours: 2 must select
    // kColorFirstPeptide + 2.
    alanine.aminoAcid = 2;
    _resRec peptide{};
    peptide.kind = kResiduePeptide;
    peptide.record = &alanine;
    _resRec plainResidue{};
    // Gives a non-null object to the rows whose expected result depends on the kind alone.
    int dummy = 0;
    const uint32_t* background = &colorSettings.entries[kColorFirstBackground + 1].color;
    struct Row {
        int32_t kind;
        void* object;
        const uint32_t* edited;
        std::string label;  // empty: the background's label
        bool bell;
    } rows[] = {
        {kElemAtom, &carbon, &atomLUT[6].color, "Carbon Color", false},
        {kElemBond, &dummy, &colorSettings.entries[kColorSpoke].color, "Spoke Color", false},
        {kElemSurface, &plainSurface, &colorSettings.entries[kColorSurface].color, "Surface Color", false},
        {kElemSurface, &mappedSurface, background, "Unexpected Entity [1000]", true},
        {kElemSurfacePlus, &plainSurface, &colorSettings.entries[kColorPositiveMO].color, "Positive MO Color", false},
        {kElemSurfaceMinus, &plainSurface, &colorSettings.entries[kColorNegativeMO].color, "Negative MO Color", false},
        {kElemSlice, &dummy, &colorSettings.entries[kColorPlane].color, "Plane Background Color", false},
        {kElemResidue, &peptide, &colorSettings.entries[kColorFirstPeptide + 2].color, "", false},
        {kElemResidue, &plainResidue, background, "Unexpected Entity [400000]", true},
        {kElemHBond, &dummy, &colorSettings.entries[kColorHBond].color, "Hydrogen Bond Color", false},
        {kElemPlane, &dummy, background, "Unexpected Entity [80]", true},
        {kElemPoint, &dummy, background, "Unexpected Entity [2]", true},
        {0, nullptr, background, "", false},
    };
    const std::string backgroundLabel = std::string(colorSettings.entries[kColorFirstBackground + 1].name) +
                                        " Background Color";
    for (const Row& row : rows) {
        // Cleared for each row, so the count below is the bells of this one pick.
        OVClearSoundLog();
        Pick(row.kind, row.object);
        EXPECT_EQ(ColorPaletteEditedColor(), row.edited) << std::hex << row.kind;
        // The peptide row has an empty label, which would be read as the background's, so its
        // label isn't compared. The residue that rings the bell has a label and is.
        if (row.kind != kElemResidue || row.bell) {
            EXPECT_EQ(ColorPaletteLabel(), row.label.empty() ? backgroundLabel : row.label) << std::hex << row.kind;
        }
        EXPECT_EQ(OVSoundLog().size(), row.bell ? 1u : 0u) << std::hex << row.kind;
    }
}

TEST_F(ColorPaletteTest, SlidersAndPresetsChangeTheColourLive) {
    _Center carbon{};
    carbon.atomicNumber = 6;
    // Red is the lowest byte and green the next, so green at 128 later turns this into 0xFF008080.
    // It is set before the pick because the Start button must return to it.
    atomLUT[6].color = 0xFF000080u;  // red 128, alpha kept
    Pick(kElemAtom, &carbon);
    EXPECT_EQ(Value(kColorPaletteRed), 50) << "128 shows as 50 %";
    EXPECT_EQ(Value(kColorPaletteGreen), 0);
    Rect r;
    GetControlBounds(GetControlByRefID(IsColorPaletteVisible(), kColorPaletteGreen), &r);
    // The last pixel inside the control is its width less one, and half of that is the middle of
    // the track: a control 101 pixels wide is clicked at 50.
    Click(kColorPaletteGreen, int16_t((r.right - r.left - 1) / 2));  // half way: 50 %
    EXPECT_EQ(Value(kColorPaletteGreen), 50);
    EXPECT_EQ(atomLUT[6].color, 0xFF008080u) << "50 % gives 128; the other bits stay";
    EXPECT_TRUE(ColorPaletteChanged());
    Click(kColorPaletteWhite);
    EXPECT_EQ(atomLUT[6].color, 0xFFFFFFFFu);
    Click(kColorPaletteBlack);
    EXPECT_EQ(atomLUT[6].color, 0xFF000000u);
    // Start brings back the colour from when the atom was picked, undoing the slider and both
    // presets; Default below goes to the entry's own default instead.
    Click(kColorPaletteStart);
    EXPECT_EQ(atomLUT[6].color, 0xFF000080u);
    Click(kColorPaletteDefault);
    EXPECT_EQ(atomLUT[6].color, atomLUT[6].defaultColor);
}

TEST_F(ColorPaletteTest, CloseAsksAboutChangesAndCancelRestoresThePreferences) {
    _Center carbon{};
    carbon.atomicNumber = 6;
    // SetUp emptied the preferences and read the colours, so this is the value that reading them
    // again must give.
    const uint32_t stored = atomLUT[6].color;
    Pick(kElemAtom, &carbon);
    Click(kColorPaletteBlack);
    // Were the stored colour already black, the restore checked below would prove nothing.
    ASSERT_NE(atomLUT[6].color, stored);
    WindowRef w = IsColorPaletteVisible();
    // The answer is queued before the click, because the alert is asked and answered while the
    // close box is handled.
    OVScriptAlertAnswer(kAlertStdAlertCancelButton);
    OVClickCloseBox(w);
    ASSERT_EQ(OVShownAlerts().size(), 1u);
    EXPECT_EQ(OVShownAlerts()[0].message, "Save color changes?");
    EXPECT_EQ(IsColorPaletteVisible(), w) << "Cancel keeps the palette open";
    OVScriptAlertAnswer(kAlertStdAlertOtherButton);  // Don't Save
    OVClickCloseBox(w);
    EXPECT_EQ(IsColorPaletteVisible(), nullptr);
    EXPECT_EQ(atomLUT[6].color, stored) << "the colours are read back from the preferences";

    // OK keeps the change: the preferences hold it afterwards.
    ShowColorPalette();
    Pick(kElemAtom, &carbon);
    Click(kColorPaletteWhite);
    Click(kColorPaletteOK);
    EXPECT_EQ(IsColorPaletteVisible(), nullptr);
    // Wiped in memory, so that the white found below can only have come from the preferences.
    atomLUT[6].color = 0;
    getColors();
    // Only the three colour bytes are compared; the top byte is left out.
    EXPECT_EQ(atomLUT[6].color & 0xFFFFFFu, 0xFFFFFFu);
}

}  // namespace
