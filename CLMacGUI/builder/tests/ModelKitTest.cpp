// The model kit window without a screen: its interface description made
// into a window as the application makes it, clicked through the platform's
// input as a person clicks; the kit state record is what the add operation
// will read.
#include <gtest/gtest.h>

#include <string>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/builder/KitMenus.h"
#include "CLMacGUI/builder/ModelKit.h"
#include "CLMacGUI/builder/ModelKitLibrary.h"
#include "CLMacGUI/builder/ModelKitState.h"
#include "CLMacGUI/builder/ModelKitView.h"
#include "CLMacGUI/builder/SmilesDialog.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/dialogs/Alerts.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/menus/Menus.h"
#include "platform/carbon/windows/OVInput.h"
#include "platform/presenter/Compositor.h"
#include "platform/quicktime/tests/support/GoldenImage.h"
#include "platform/cf/CFBundle.h"

namespace {

// A command sent to a window, as a control or a menu item of it sends it.
OSStatus Send(WindowRef window, UInt32 code, MenuItemIndex item = 0) {
    // Menu items count from 1, so item 0 marks a command that comes from a plain control, and a
    // real item adds the from-menu attribute. The menu reference stays null: the item index alone
    // tells the handler which choice was made.
    HICommand command = {item ? UInt32(kHICommandFromMenu | kHICommandFromControl) : UInt32(kHICommandFromControl),
                         code, {nullptr, item}};
    EventRef e = nullptr;
    CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, 0, kEventAttributeUserEvent, &e);
    SetEventParameter(e, kEventParamDirectObject, typeHICommand, sizeof command, &command);
    // Sending, unlike posting to a queue, runs the handlers before it returns, so the status is
    // the handler's own answer and the window's state can be checked right after.
    const OSStatus status = SendEventToEventTarget(e, GetWindowEventTarget(window));
    ReleaseEvent(e);
    return status;
}

// Types a text into the custom SMILES dialog and presses its OK.
OSStatus TypeSmiles(WindowRef dialog, const char* smiles) {
    ControlRef box = GetControlByRefID(dialog, 1000);
    CFStringRef t = CFStringCreateWithCString(nullptr, smiles, kCFStringEncodingUTF8);
    // The data of this tag is the string reference itself, hence its address and the size of a
    // pointer, not of the text.
    SetControlData(box, kControlEntireControl, kControlEditTextCFStringTag, sizeof t, &t);
    CFRelease(t);
    // The command's status goes back to the caller, who tells a built structure (noErr) from a
    // refused string (1) by it.
    return Send(dialog, 'ok  ');
}

// Fixture that opens the real kit window for a test and closes it afterwards. The tests act on the
// window by control ID, through clicks or commands, and then read the global gModelKit, which is
// where the window's handlers leave the choice. State and library are global, so they are reset or
// freed around each test.
class ModelKit : public testing::Test {
  protected:
    void SetUp() override {
        OVSetMainBundlePath(OV_BUNDLE_DIR);
        // The state record and the menu variants outlive a window, so both go back to their start
        // before the window opens. Without this a variant stepped to by one test would show up in
        // the next.
        ResetModelKitState();
        ResetKitMenuVariants();
        ShowModelKit();
        IsModelKitVisible(&window);
        ASSERT_NE(window, nullptr);
    }
    // This also runs when the assertion in SetUp failed, so the window may still be null here.
    void TearDown() override {
        // The window goes before the library, because its preview can be showing a molecule that
        // belongs to the library.
        if (window) DisposeDocumentWindow(window);
        window = nullptr;
        FreeLibraryList(&gModelKitLibrary);
    }
    ControlRef control(SInt32 id) const { return GetControlByRefID(window, id); }
    // A click in the middle of a control, as a person clicks.
    void click(SInt32 id) const {
        // A missing control ends this helper but not the test that called it; the ID in the
        // message tells which click failed.
        ControlRef c = control(id);
        ASSERT_NE(c, nullptr) << id;
        Rect r;
        GetControlBounds(c, &r);
        // The point takes the vertical coordinate first. A control from top 10 to bottom 30 and
        // left 40 to right 100 is clicked at 20 down and 70 across.
        ASSERT_EQ(OVClickWindow(window, Point{SInt16((r.top + r.bottom) / 2), SInt16((r.left + r.right) / 2)}, 0,
                                kEventMouseButtonPrimary, 1),
                  noErr)
            << id;
    }
    // Setting the tab control's value from code sends no command, so the tab command follows by
    // hand. The tab values are the build levels themselves, 1 to 4 in these tests.
    void chooseLevel(int level) const {
        SetControl32BitValue(control(kKitLevelTabs), level);
        Send(window, 'BTab');
    }
    std::string text(SInt32 id) const { return OVControlText(control(id)); }
    std::string caption() const {
        std::string c;
        ModelKitShownPicture(&c);
        return c;
    }
    WindowRef window = nullptr;
};

// The starting values are checked on both sides, in the record and in the controls. The popups
// count items while the record counts fragments, so the two numbers can differ, as item 7 and
// group 8 do.
TEST_F(ModelKit, StartsOnTheAtomLevelWithTheSp3Carbon) {
    EXPECT_EQ(BuildModeLevel(), 1);
    EXPECT_EQ(gModelKit.atomType, 1);
    EXPECT_EQ(gModelKit.bondKind, 1);
    EXPECT_EQ(gModelKit.hybridRow, 6);
    EXPECT_EQ(GetControl32BitValue(control(3000)), 1);
    EXPECT_EQ(GetControl32BitValue(control(3321)), 7) << "the group popup starts on carboxyl (group 8)";
    EXPECT_EQ(GetControl32BitValue(control(3331)), 6) << "the ring popup starts on phenyl (ring 7)";
    EXPECT_EQ(GetControl32BitValue(control(2621)), 8) << "the ligand popup starts on carbonyl (ligand 8)";
    EXPECT_EQ(caption(), "C.3");
    EXPECT_EQ(ModelKitPreviewState(), 0);
    Rect bounds;
    GetWindowBounds(window, kWindowContentRgn, &bounds);
    // The height depends on a preference, the row of modal buttons, so the expected value is
    // chosen by it instead of being fixed.
    EXPECT_EQ(bounds.bottom - bounds.top, Mpreferences.ModelModalButtons ? 471 : 410);
}

// Atom, group and ring exclude one another: choosing one sets the fields of the others to 0. The
// test goes through all three in turn and then through the variants behind a single menu item.
TEST_F(ModelKit, AtomButtonsSetTheirSybylTypesAndGroupsAndRingsTheirFragments) {
    const struct {
        SInt32 button;
        int type;
    } atoms[] = {{3000, 1}, {3001, 2}, {3002, 4}, {3003, 3}, {3004, 27}, {3009, 19},
                 {3011, 8}, {3012, 9}, {3015, 13}, {3019, 17}};
    for (const auto& a : atoms) {
        click(a.button);
        EXPECT_EQ(gModelKit.atomType, a.type) << a.button;
        EXPECT_EQ(GetControl32BitValue(control(a.button)), 1) << "the chosen button stays down";
        EXPECT_EQ(gModelKit.group + gModelKit.ring, 0);
    }
    // Button 3000 was the first one clicked and 3019 the last, so 3000 must have come up again on
    // the way.
    EXPECT_EQ(GetControl32BitValue(control(3000)), 0) << "only one button of the group is down";
    click(3330);
    EXPECT_EQ(gModelKit.ring, 7);
    EXPECT_EQ(gModelKit.atomType, 0);
    EXPECT_EQ(caption(), "Phenyl");
    click(3320);
    EXPECT_EQ(gModelKit.group, 8);
    EXPECT_EQ(gModelKit.ring, 0);
    // Item 4 (amide) steps through its variants 3, 4, 5 and back.
    SetControl32BitValue(control(3321), 4);
    // Changing the popup's value alone chooses nothing; this click on the button beside it takes
    // the item up.
    click(3320);
    // Slot 0 holds the group before any step. The three commands that follow give 4, 5 and then 3
    // again, so the last slot proves the wrap-around.
    int seen[4] = {gModelKit.group, 0, 0, 0};
    for (int k = 1; k < 4; ++k) {
        Send(window, 'bSit');
        seen[k] = gModelKit.group;
    }
    EXPECT_EQ(seen[0], 3);
    EXPECT_EQ(seen[1], 4);
    EXPECT_EQ(seen[2], 5);
    EXPECT_EQ(seen[3], 3);
    // A menu item without variants chooses nothing.
    SetControl32BitValue(control(3331), 5);
    click(3330);
    EXPECT_EQ(gModelKit.ring, 0);
    // The group popup's item, 4 as set above, stays in the record although the last click was on
    // the ring button.
    EXPECT_EQ(gModelKit.groupsMenuValue, 4);
}

// At this level the choice is an element with a geometry, and the atom type is 0 meanwhile.
// Clicking a ligand in turn sets the element to 0, and going back to level 1 clears the ligand and
// restores the atom type.
TEST_F(ModelKit, HybridLevelSetsElementGeometryAndBond) {
    chooseLevel(2);
    EXPECT_EQ(BuildModeLevel(), 2);
    EXPECT_EQ(gModelKit.element, 6);
    EXPECT_EQ(gModelKit.atomType, 0);
    EXPECT_EQ(gModelKit.hybridRow, 6);
    click(2304);
    EXPECT_EQ(gModelKit.hybridRow, 5);
    // The square pyramid's button alternates its two attachments.
    click(2307);
    EXPECT_EQ(gModelKit.hybridRow, 8);
    click(2307);
    EXPECT_EQ(gModelKit.hybridRow, 9);
    click(2307);
    EXPECT_EQ(gModelKit.hybridRow, 8);
    click(2502);
    EXPECT_EQ(gModelKit.bondKind, 2);
    click(2505);
    EXPECT_EQ(gModelKit.bondKind, 5);
    click(2506);
    EXPECT_EQ(gModelKit.bondKind, 0);
    // The element button's periodic-table menu: oxygen.
    OVScriptMenuAnswer(8);
    // The menu's answer has to be set before this click, because the click itself opens the menu
    // and takes the choice.
    click(2011);
    EXPECT_EQ(gModelKit.element, 8);
    EXPECT_EQ(gModelKit.rememberedElement, 8);
    Str255 title;
    GetControlTitle(control(2011), title);
    // The title is a Pascal string: byte 0 holds the length and the text starts at byte 1, with no
    // terminating zero to rely on.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(title + 1), title[0]), "O");
    EXPECT_EQ(caption(), "O\nsquare pyramid (axial)");
    click(2620);
    EXPECT_EQ(gModelKit.ligand, 8);
    EXPECT_EQ(gModelKit.element, 0);
    // Back at level 1 the atom button's choice returns.
    chooseLevel(1);
    EXPECT_EQ(gModelKit.atomType, 1);
    EXPECT_EQ(gModelKit.ligand, 0);
}

// Levels 3 and 4 share one sequence box, so its text must be put aside and brought back when the
// level changes. The test fills the box at both levels and then visits each a second time.
TEST_F(ModelKit, SequenceButtonsWriteTheBoxAndEachLevelKeepsItsText) {
    chooseLevel(3);
    EXPECT_EQ(ModelKitPreviewState(), 2) << "sequence mode is on at the start";
    click(1100);
    click(1101);
    click(1105);
    EXPECT_EQ(text(kKitSequenceBox), "gly-ala-ser");
    click(3801);
    EXPECT_EQ(text(3820), "135.00");
    EXPECT_EQ(text(3830), "-140.00");
    EXPECT_FALSE(IsControlActive(control(3809)));
    // This call brings the record up to date with the controls; the text and the angle are checked
    // in the record after it.
    ModelKitReadControls();
    EXPECT_EQ(std::string(gModelKit.sequenceText), "gly-ala-ser");
    EXPECT_EQ(gModelKit.sequenceChecked, 1);
    EXPECT_DOUBLE_EQ(gModelKit.firstPeptideAngle, 135);
    ModelKitSetStrandID(3);
    // The control's value is one above the strand ID here: ID 3 shows as 4.
    EXPECT_EQ(GetControl32BitValue(control(3870)), 4);

    chooseLevel(4);
    EXPECT_EQ(text(kKitSequenceBox), "");
    click(2730);
    click(2732);
    click(2731);
    // The letters stand in the order of the clicks, not of the button IDs: 2730, 2732, 2731 give
    // A, T, G.
    EXPECT_EQ(text(kKitSequenceBox), "A-T-G");
    click(2752);
    ModelKitReadControls();
    EXPECT_EQ(gModelKit.helixForm, 2);
    // The builder reads the values as the fields show them.
    EXPECT_EQ(text(2761), "3.38");
    EXPECT_DOUBLE_EQ(gModelKit.helixRise, 3.38);
    EXPECT_DOUBLE_EQ(gModelKit.helixTwist, 36.0);
    chooseLevel(3);
    EXPECT_EQ(text(kKitSequenceBox), "gly-ala-ser");
    chooseLevel(4);
    EXPECT_EQ(text(kKitSequenceBox), "A-T-G");
}

// Buttons 2732 and 2734 replace each other, so after a change of kind both are checked: one must
// appear and the other go. Kind 5 follows kind 4 to show that a change between two uracil kinds
// leaves the uracil button in place.
TEST_F(ModelKit, NucleotideKindShowsThymineOrUracil) {
    chooseLevel(4);
    auto kind = [&](MenuItemIndex item) { Send(window, 'Nstr', item); };
    EXPECT_TRUE(IsControlVisible(control(2732)));
    EXPECT_FALSE(IsControlVisible(control(2734)));
    kind(2);
    EXPECT_TRUE(IsControlVisible(control(2732)));
    kind(4);
    EXPECT_FALSE(IsControlVisible(control(2732)));
    EXPECT_TRUE(IsControlVisible(control(2734)));
    kind(5);
    EXPECT_TRUE(IsControlVisible(control(2734)));
    ModelKitReadControls();
    EXPECT_EQ(gModelKit.strandKindValue, 5);
}

// The row is switched on and off again, so the window must shrink back as well as grow. The
// content region is measured, which leaves the title bar out.
TEST_F(ModelKit, ModalRowSizesTheWindow) {
    ShowModelKitModalButtons(window, true, false);
    Rect bounds;
    GetWindowBounds(window, kWindowContentRgn, &bounds);
    EXPECT_EQ(bounds.bottom - bounds.top, kKitHeightWithModal);
    EXPECT_TRUE(IsControlVisible(control(kKitModalGroup)));
    ShowModelKitModalButtons(window, false, false);
    GetWindowBounds(window, kWindowContentRgn, &bounds);
    EXPECT_EQ(bounds.bottom - bounds.top, kKitHeightWithoutModal);
}

// The custom SMILES dialog builds its fragment into the newest SMILES slot;
// a bad string shows the reader's message and leaves the slots' structures.
TEST_F(ModelKit, CustomSmilesBuildsOrExplains) {
    SetMainPrefString("no", "OptimizeSmilesStrings");
    WindowRef dialog = nullptr;
    ASSERT_EQ(NewDocumentNibWindow('SmCD', &dialog, true, nullptr, CFSTR("SmilesCustom"), CFSTR("SmilesCustom")),
              noErr);
    // The preference was set before the dialog opened, and this box shows that it arrived. With it
    // off, the string is built without the optimizing step.
    ASSERT_EQ(GetControl32BitValue(GetControlByRefID(dialog, 1005)), 0);
    auto type = [&](const char* smiles) { return TypeSmiles(dialog, smiles); };
    const _MoleculeList* lib = gModelKitLibrary;
    ASSERT_NE(lib, nullptr);
    // Both strings below are checked against this one slot, so the refused first string must not
    // use it up.
    const int first = gLibFirstSmilesIndex;
    // The branch is never closed, so the reader must refuse the string.
    EXPECT_EQ(type("CC(=O"), 1);
    EXPECT_FALSE(OVControlText(GetControlByRefID(dialog, 1001)).empty()) << "the reader's message";
    EXPECT_EQ(lib->molecules[first]->main->centreCount, 0) << "the slot keeps its empty structure";
    EXPECT_EQ(type("CCO"), noErr);
    _Molecule* made = lib->molecules[first];
    // The string names three heavy atoms; more than 3 centres means that hydrogens were added too.
    EXPECT_GT(made->main->centreCount, 3);
    ASSERT_NE(made->nameDB.names[0], nullptr);
    EXPECT_STREQ(GetOVStringBuffer(made->nameDB.names[0]), "CCO");
    DisposeDocumentWindow(dialog);
    // The kit shows the new fragment in its 3-D preview, which draws it.
    SetModelKitSceneFromSmiles();
    EXPECT_EQ(ModelKitPreviewState(), 1);
    EXPECT_EQ(gModelKit.libraryVisible, 1);
    _glx* view = ModelKitGLX();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->current, nullptr);
    // The same pointer is expected, not an equal molecule: the preview shows the library's own
    // entry.
    EXPECT_EQ(view->current->molecule, made);
    // The view is drawn by a direct call, since the test runs no event loop that would do it.
    // Composing the window afterwards picks up the new picture.
    view->redrawProc(view);
    const OVImage* image = OVComposeWindow(window);
    ASSERT_NE(image, nullptr);
    Rect well;
    GetControlBounds(control(kKitView), &well);
    const OVTestImage whole = {image->width, image->height, image->rgba};
    std::vector<uint8_t> region =
        OVCropTestImage(whole, well.left, well.top, well.right - well.left, well.bottom - well.top);
    // The cropped pixels are packed without padding, so a row is the well's width times 4 bytes.
    EXPECT_TRUE(OVMatchesGolden("kit_preview_ethanol.png", region.data(), well.right - well.left,
                                well.bottom - well.top, size_t(well.right - well.left) * 4));
}

// A configuration the builder does not make (an octahedral mark) is built
// without it, and a note names the atom and its mark: the mark was dropped
// in silence.
TEST_F(ModelKit, CustomSmilesNamesTheMarksItDoesNotKeep) {
    SetMainPrefString("no", "OptimizeSmilesStrings");
    WindowRef dialog = nullptr;
    ASSERT_EQ(NewDocumentNibWindow('SmCD', &dialog, true, nullptr, CFSTR("SmilesCustom"), CFSTR("SmilesCustom")),
              noErr);
    OVClearAlerts();
    // The dropped mark is a warning, not a failure: the status is still noErr.
    EXPECT_EQ(TypeSmiles(dialog, "F[Co@OH25](Cl)(Br)(I)(O)N"), noErr);
    ASSERT_EQ(OVShownAlerts().size(), 1u);
    EXPECT_EQ(OVShownAlerts()[0].message, "The structure was built without some of its configuration marks.");
    // Atoms are counted from 1 in the order of the string, so F is atom 1 and Co atom 2.
    EXPECT_NE(OVShownAlerts()[0].explanation.find("atom 2 (Co) @OH25."), std::string::npos)
        << OVShownAlerts()[0].explanation;
    // The string has seven heavy atoms, F, Co, Cl, Br, I, O and N, so more than 6 centres means
    // that dropping the mark cost no atom.
    EXPECT_GT(gModelKitLibrary->molecules[gLibFirstSmilesIndex]->main->centreCount, 6);
    DisposeDocumentWindow(dialog);
}

}  // namespace
