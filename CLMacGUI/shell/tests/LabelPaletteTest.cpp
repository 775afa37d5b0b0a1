// The label palette: its controls set from the current molecule, the label,
// font, size and ribbon commands on the molecules of the list, and the pane
// it opens on.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "CLMacGUI/MacGLX/OpenGL/tests/ViewScene.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/shell/LabelPalette.h"
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "CLMacGUI/model/tests/support/PreferencesSandbox.h"
#include "CLMacGUI/shell/tests/support/SendCommand.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/menus/Menus.h"
#include "platform/cf/CFBundle.h"

namespace {

const std::string kData = std::string(OV_SOURCE_DIR) + "/CLMacGUI/MacGLX/OpenGL/tests/data";

// The main view shows the first of a two-molecule list.
struct LabelPaletteTest : ::testing::Test {
    ViewScene scene;
    _Molecule* second = nullptr;
    // The list points into this array and keeps no copy, so the array has to live as long as the
    // list does; the scene's molecule comes first and the added one second.
    _Molecule* members[2] = {};
    _MoleculeList list{};
    void SetUp() override {
        OVSetMainBundlePath(OV_BUNDLE_DIR);
        PrefsForgetAll();
        ASSERT_EQ(scene.open(200, 150), 0);
        ASSERT_TRUE(scene.load(kData + "/dipeptide.mol3d", 3));
        scene.glx->isMain = 1;
        ASSERT_EQ(addMolecule(&second, scene.pools), 0);
        ASSERT_EQ(initMolecule(second, 1), 0);
        members[0] = scene.molecule;
        members[1] = second;
        list.molecules = members;
        list.count = 2;
        scene.view->list = &list;
        // The palette remembers its last pane between openings, so each test starts by naming the
        // first one; otherwise the ribbon test could leave its pane to the next.
        SetLabelPaletteNibDefaultPane(0);
    }
    void TearDown() override {
        // The palette goes first, while the molecules it shows still exist. Then the view lets go
        // of the list, which is a member of this fixture, and the second molecule returns to the
        // scene's pools before the scene is closed.
        if (GetLabelPaletteWindow()) SendCommandToWindow(GetLabelPaletteWindow(), 'ok  ');
        scene.view->list = nullptr;
        freeMolecule(second, scene.pools);
        scene.glx->isMain = 0;
        scene.close();
    }
    static ControlRef Control(SInt32 id) { return GetControlByRefID(GetLabelPaletteWindow(), id); }
    static SInt32 Value(SInt32 id) { return GetControl32BitValue(Control(id)); }
    static std::string Chosen(SInt32 id) {
        ControlRef c = Control(id);
        CFStringRef text = nullptr;
        // The control's value is the number of the chosen item, counted from 1, so it indexes the
        // menu directly. A value without an item text leaves the result empty.
        CopyMenuItemTextAsCFString(GetControlPopupMenuHandle(c), MenuItemIndex(GetControl32BitValue(c)), &text);
        char buffer[64] = "";
        if (text) {
            CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8);
            CFRelease(text);
        }
        return buffer;
    }
    // Chooses the popup item with this text and sends the popup's command.
    static void Choose(SInt32 id, const char* item, UInt32 command) {
        ControlRef c = Control(id);
        MenuRef menu = GetControlPopupMenuHandle(c);
        // Each value is tried in turn and read back as text. If nothing matches, the control stays
        // on the last item and the comparison after the loop reports it.
        for (UInt16 i = 1; i <= CountMenuItems(menu); ++i) {
            SetControl32BitValue(c, i);
            if (Chosen(id) == item) break;
        }
        ASSERT_EQ(Chosen(id), item);
        ASSERT_EQ(SendCommandToWindow(GetLabelPaletteWindow(), command), noErr);
    }
};

TEST_F(LabelPaletteTest, ControlsFollowTheCurrentMolecule) {
    // The molecule is filled in before the palette opens, since it is the opening that reads it.
    // Neither the size 13 nor the font name has an item of its own, so both popups have to fall
    // back.
    scene.molecule->labelKind = 3;
    scene.molecule->labelFont.size = 13;
    std::snprintf(scene.molecule->labelFont.name, sizeof scene.molecule->labelFont.name, "Zapf Nowhere");
    ShowLabelPaletteNib();
    ASSERT_NE(GetLabelPaletteWindow(), nullptr);
    for (const LabelRadio& r : kLabelRadios) EXPECT_EQ(Value(r.id), r.kind == 3 ? 1 : 0) << r.id;
    EXPECT_EQ(Chosen(kLabelSizePopup), "14") << "the first size not below the molecule's";
    EXPECT_EQ(Chosen(kLabelFontPopup), "Geneva") << "a font that is not installed shows the system font";
    EXPECT_EQ(CountMenuItems(GetControlPopupMenuHandle(Control(kLabelFontPopup))), 6) << "the installed fonts";

    scene.molecule->labelKind = 7;
    std::snprintf(scene.molecule->labelFont.name, sizeof scene.molecule->labelFont.name, "times");
    SwapLabelPaletteNib(scene.molecule);
    EXPECT_EQ(Value(507), 1);
    EXPECT_EQ(Value(503), 0);
    EXPECT_EQ(Chosen(kLabelFontPopup), "Times") << "names compare ignoring case";
    SwapLabelPaletteNib(nullptr);
    EXPECT_EQ(GetLabelPaletteWindow(), nullptr) << "no molecule closes the palette";
}

TEST_F(LabelPaletteTest, LabelKindReachesEveryMoleculeOfTheList) {
    ShowLabelPaletteNib();
    // 'CMss' stands for kind 2, hence radio 502. The kind goes to the whole list even though the
    // global-model flag is not set, unlike the font and size below.
    ASSERT_EQ(SendCommandToWindow(GetLabelPaletteWindow(), 'CMss'), noErr);
    EXPECT_EQ(scene.molecule->labelKind, 2);
    EXPECT_EQ(second->labelKind, 2);
    EXPECT_EQ(Value(502), 1);
    EXPECT_EQ(Value(500), 0);
    EXPECT_EQ(scene.molecule->main->labels, 1) << "labels are shown";
}

TEST_F(LabelPaletteTest, FontAndSizeBecomeTheDefaultsAndReachTheListUnderTheGlobalModel) {
    ShowLabelPaletteNib();
    Choose(kLabelSizePopup, "18", 'CfFs');
    EXPECT_EQ(scene.molecule->labelFont.size, 18);
    EXPECT_EQ(second->labelFont.size, 12) << "without the global model only the molecule";
    EXPECT_EQ(gMolLabelPrefs.size, 18);
    // GetMainPrefNum writes the caller's value under a missing key and leaves it in the variable,
    // so starting from 0 makes sure 18 can only come from the store.
    int32_t stored = 0;
    GetMainPrefNum(&stored, "DefMolSizeFont", kPrefInt32);
    EXPECT_EQ(stored, 18);

    list.globalFlags = kListGlobalModel;
    Choose(kLabelFontPopup, "Courier", 'CfFt');
    EXPECT_STREQ(scene.molecule->labelFont.name, "Courier");
    EXPECT_STREQ(second->labelFont.name, "Courier");
    EXPECT_EQ(second->labelFont.fontNumber, OVFontIDFromName("Courier"));
    char text[kMainPrefStringSize];
    GetMainPrefString(text, nullptr, "DefMolLabelFont");
    EXPECT_STREQ(text, "Courier");
}

TEST_F(LabelPaletteTest, RibbonStyleAndPanes) {
    ShowLabelPaletteNib();
    // The current molecule alone, or the whole list under the global model.
    Choose(kRibbonPopup, "Chain", 'CfRc');
    // ribbonWord holds the style in its upper 16 bits and the shown flag in bit 0. Chain is style
    // 4, so 4 << 16 with bit 0 set gives the 0x40001 expected further down.
    EXPECT_EQ(scene.molecule->main->ribbonWord >> 16, 4u);
    EXPECT_EQ(scene.molecule->main->ribbonWord & 1u, 1u) << "ribbons shown";
    EXPECT_EQ(second->main->ribbonWord & 1u, 0u) << "without the global model";
    list.globalFlags |= kListGlobalModel;
    Choose(kRibbonPopup, "Chain", 'CfRc');
    EXPECT_EQ(second->main->ribbonWord, 0x40001u) << "style and ribbons shown";

    // Tab values count from 1 while the default pane counts from 0: tab 2 is the ribbon pane, and
    // default pane 0 reads back as tab 1.
    SetControl32BitValue(Control(kLabelTab), 2);
    ASSERT_EQ(SendCommandToWindow(GetLabelPaletteWindow(), 'CfTb'), noErr);
    EXPECT_TRUE(IsControlVisible(Control(kRibbonPane)));
    EXPECT_FALSE(IsControlVisible(Control(kLabelPane)));
    EXPECT_EQ(scene.molecule->main->ribbonWord >> 16, 4u) << "the ribbon pane keeps the style";

    // The palette opens again on the pane last shown, or the one a command named.
    SendCommandToWindow(GetLabelPaletteWindow(), 'ok  ');
    ShowLabelPaletteNib();
    EXPECT_EQ(Value(kLabelTab), 2);
    // The palette is open here, so naming a pane has to switch it at once and not only at the next
    // opening.
    SetLabelPaletteNibDefaultPane(0);
    EXPECT_EQ(Value(kLabelTab), 1);
    EXPECT_TRUE(IsControlVisible(Control(kLabelPane)));
}

}  // namespace
