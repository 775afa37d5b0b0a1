// The shared search context: which windows can be searched, find next in an
// output window's text with its wrap-around beep.
#include <gtest/gtest.h>

#include <cstring>

#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/FindDialog.h"
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/model/tests/support/PreferencesSandbox.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/mlte/MLTE.h"
#include "platform/cf/CFBundle.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "CLMacGUI/shell/tests/support/SendCommand.h"
#include "platform/sound/Sound.h"

namespace {

// A window that looks like an output window: a record of type 'Outp' and a
// text object as its property.
struct TextWindow {
    WindowRef window = nullptr;
    _DocInfo doc = {};
    TXNObject text = nullptr;
    // The type can be changed so that a test can also build a window that must not be searchable.
    explicit TextWindow(const char* content, OSType type = 'Outp') {
        Rect b = {40, 40, 240, 440};
        CreateNewWindow(kDocumentWindowClass, 0, &b, &window);
        doc.type = type;
        // The property holds the address of the doc member, not a copy of it, so a TextWindow has
        // to stay where it was built for as long as its window exists.
        _DocInfo* p = &doc;
        SetWindowProperty(window, 'OvPr', kDocPtrTag, sizeof p, &p);
        Rect frame = {0, 0, 200, 400};
        TXNNewObject(nullptr, window, &frame, 0, 0, 'TEXT', 0, &text, nullptr, nullptr);
        // The start-to-end range replaces whatever the text object holds, and strlen leaves out
        // the closing zero byte, so match offsets count from the first character of content.
        TXNSetData(text, kTXNTextData, content, ByteCount(strlen(content)), kTXNStartOffset, kTXNEndOffset);
        SetWindowProperty(window, 'OvPr', kTextObjectTag, sizeof text, &text);
    }
    ~TextWindow() {
        // The text object is attached to the window, so it goes first, while that window still
        // exists.
        TXNDeleteObject(text);
        DisposeWindow(window);
    }
};

// The focused window decides the answer here, so the same call is made with each window focused in
// turn. Forgetting the preferences first is what makes the ignore-case key missing for the check
// at the end.
TEST(FindContext, OnlyOutputAndSheetWindowsCanBeSearched) {
    PrefsForgetAll();
    TextWindow output("x"), other("x", 'GEOM');
    SetUserFocusWindow(other.window);
    EXPECT_FALSE(FindDialogCanFind());
    SetUserFocusWindow(output.window);
    EXPECT_TRUE(FindDialogCanFind());
    // The search text lives in the shared context, so it is cleared here rather than assumed
    // empty.
    FindSetSearchText(nullptr);
    EXPECT_FALSE(FindDialogCanFindNext(output.window)) << "no search text yet";
    FindSetSearchText(CFSTR("x"));
    EXPECT_TRUE(FindDialogCanFindNext(output.window));
    char stored[kMainPrefStringSize];
    // The default passed is empty, so "yes" can only come from a stored value.
    GetMainPrefString(stored, "", "IgnoreCaseForFind");
    EXPECT_STREQ(stored, "yes") << "a missing key starts on and is stored";
    EXPECT_EQ(gFindContext.ignoreCase, 1);
}

// Each line matches only when case is ignored. "SCF Done" covers 0 to 8, the newline is at 8, and
// "scf done" covers 9 to 17. The third call finds nothing after 17, beeps and resets the offset;
// it does not search again itself, so it takes a fourth call to reach 0 again.
TEST(FindContext, FindNextWalksTheMatchesAndWrapsWithABeep) {
    TextWindow output("SCF Done\nscf done\nend\n");
    SetUserFocusWindow(output.window);
    FindSetSearchText(CFSTR("SCF DONE"));
    ASSERT_TRUE(FindDialogCanFindNext(output.window));
    OVClearSoundLog();
    struct Step {
        int32_t start;  // expected match start, -1 for a miss
    } steps[] = {{0}, {9}, {-1}, {0}};
    for (const Step& s : steps) {
        // A miss is not an error: the third step returns noErr too.
        EXPECT_EQ(FindDialogFindNext(), noErr);
        TXNOffset a, b;
        TXNGetSelection(output.text, &a, &b);
        if (s.start >= 0) {
            EXPECT_EQ(int32_t(a), s.start);
            EXPECT_EQ(b - a, 8u);
        }
        // A hit leaves the next search at the end of the match (0 + 8 = 8, then 9 + 8 = 17), a
        // miss at the top.
        EXPECT_EQ(gFindContext.startOffset, s.start >= 0 ? s.start + 8 : 0);
    }
    EXPECT_EQ(OVSoundLog().size(), 1u) << "one beep, at the miss";
    // Another window becomes the target and is searched from its top.
    TextWindow second("scf done");
    SetUserFocusWindow(second.window);
    ASSERT_TRUE(FindDialogCanFindNext(second.window));
    // The last hit in the first window left the offset at 8, so 0 shows that it was reset for the
    // new target before any search ran.
    EXPECT_EQ(gFindContext.startOffset, 0);
    EXPECT_EQ(FindDialogFindNext(), noErr);
    EXPECT_EQ(gFindContext.matchStart, 0);
    // The context is global and outlives both windows, so its pointers are cleared before the
    // destructors run.
    gFindContext.target = nullptr;
    gFindContext.targetDoc = nullptr;
}


// The control takes the string reference itself as its data, hence the address and size of the
// pointer rather than of the characters.
void SetSearchField(WindowRef dialog, CFStringRef text) {
    SetControlData(GetControlByRefID(dialog, kFindTextField), 0, kControlEditTextCFStringTag, sizeof text, &text);
}

TEST(FindDialog, FindSearchesTheWindowItWasOpenedFor) {
    OVSetMainBundlePath(OV_BUNDLE_DIR);
    PrefsForgetAll();
    TextWindow output("first\nSecond match\n");
    SetUserFocusWindow(output.window);
    WindowRef dialog = OpenFindDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(GetControl32BitValue(GetControlByRefID(dialog, kFindIgnoreCaseBox)), 1) << "starts on";
    EXPECT_FALSE(IsControlVisible(GetControlByRefID(dialog, kFindNotFoundText)));
    // The check box stores the option.
    SetControl32BitValue(GetControlByRefID(dialog, kFindIgnoreCaseBox), 0);
    // Setting the value from code sends no command as a click would, so the command is sent by
    // hand.
    EXPECT_EQ(SendCommandToWindow(dialog, 'Icas'), noErr);
    char stored[kMainPrefStringSize];
    GetMainPrefString(stored, "", "IgnoreCaseForFind");
    EXPECT_STREQ(stored, "no");
    // An output window answers a miss with the beep (its next search starts
    // at the top) and the dialog closes.
    OVClearSoundLog();
    SetSearchField(dialog, CFSTR("second"));
    EXPECT_EQ(SendCommandToWindow(dialog, 'Find'), noErr);
    EXPECT_EQ(OVSoundLog().size(), 1u) << "case counts now";
    EXPECT_FALSE(OVIsLiveWindow(dialog));
    EXPECT_EQ(gFindContext.target, output.window);

    // The miss closed the dialog as well, so a new one is opened with the output window focused
    // again.
    SetUserFocusWindow(output.window);
    dialog = OpenFindDialog();
    ASSERT_NE(dialog, nullptr);
    SetSearchField(dialog, CFSTR("Second"));
    EXPECT_EQ(SendCommandToWindow(dialog, 'Find'), noErr);
    EXPECT_FALSE(OVIsLiveWindow(dialog));
    TXNOffset a, b;
    TXNGetSelection(output.text, &a, &b);
    // "first" and its newline take 6 characters, so "Second" runs from 6 to 12.
    EXPECT_EQ(a, 6u);
    EXPECT_EQ(b, 12u);
    // Find next goes on with the same context after the dialog is gone.
    SetUserFocusWindow(output.window);
    EXPECT_TRUE(FindDialogCanFindNext(output.window));
    dialog = OpenFindDialog();
    ASSERT_NE(dialog, nullptr);
    // This is the standard Cancel command, which closes the dialog without searching.
    EXPECT_EQ(SendCommandToWindow(dialog, 'not!'), noErr);
    EXPECT_FALSE(OVIsLiveWindow(dialog));
    // The option was stored as "no" above; it is put back on for whatever runs next.
    SetMainPrefString("yes", "IgnoreCaseForFind");
    gFindContext.target = nullptr;
    gFindContext.targetDoc = nullptr;
}

}  // namespace
