/*
 * Checks the shell's window helpers through their results: lists of items separated by '~',
 * centring and placing of rectangles, popup menus, mouse and key handling in controls, and window
 * positions kept in the preferences. The first two tests need no window. The others share a
 * fixture that empties the preferences and opens a new window for each test, so no test sees
 * another's controls or stored positions. Item numbers start at 1, as menu items do, while indexes
 * into a CFStringVector start at 0.
 */
#include "CLMacGUI/shell/WindowHelpers.h"
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/model/tests/support/PreferencesSandbox.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TildeLists, CountFindAndGet) {
    const char* list = "MMFF~MMFFaq~AM1~PM3~";
    EXPECT_EQ(countTildeStringItems(list), 4);
    // The count is of '~' characters, so the unterminated PM3 is left out: three of them give 3,
    // not 4.
    EXPECT_EQ(countTildeStringItems("MMFF~MMFFaq~AM1~PM3"), 3);
    EXPECT_EQ(countTildeStringItems(""), 0);
    EXPECT_EQ(findStringChoice(list, "AM1"), 3);
    EXPECT_EQ(findStringChoice(list, "am1"), -1) << "case-sensitive";
    EXPECT_EQ(findStringChoice(list, "MMF"), -1) << "whole items only";
    // An item not followed by '~' is found by getStringChoice only.
    const char* open = "MMFF~PM3";
    EXPECT_EQ(findStringChoice(open, "PM3"), -1);
    char out[256];
    // Choice 2 of "MMFF~PM3" starts after the first '~' and runs to the end of the string. Choice
    // 3 would start past it and gives null.
    ASSERT_NE(getStringChoice(open, out, 2), nullptr);
    EXPECT_STREQ(out, "PM3");
    EXPECT_EQ(getStringChoice(open, out, 3), nullptr);
    EXPECT_EQ(getStringChoice(nullptr, out, 1), nullptr);

    char copy[] = "A~BB~C~";
    // Each call copies one item and moves the cursor past its '~', so after three calls it stands
    // on the terminating zero, which is how a caller knows the list is used up.
    char* cursor = copy;
    const char* expected[] = {"A", "BB", "C"};
    for (const char* e : expected) {
        nextTildeString(&cursor, out);
        EXPECT_STREQ(out, e);
    }
    EXPECT_EQ(*cursor, 0);
    nextTildeStringNoAdvance("first~second~", out);
    EXPECT_STREQ(out, "first");
}

TEST(PositionRect, RatiosAndCentre) {
    // Rect fields run top, left, bottom, right, so this one is 100 high and 200 wide.
    Rect outer = {0, 0, 100, 200};
    Rect inner = {5, 5, 25, 45};  // 20 high, 40 wide
    // The result is the new left edge, (200 - 40) / 2 = 80; the top becomes (100 - 20) / 2 = 40.
    EXPECT_EQ(CenterRectInRect(outer, &inner), 80);
    EXPECT_EQ(inner.top, 40);
    EXPECT_EQ(inner.bottom, 60);
    // Ratios are 16.16 fixed point and apply to the free space, not to the outer size: 0x10000 is
    // 1.0, so left is 160 x 1. Free height is 100 - 20 = 80, and 80 x 21845 / 65536 = 26.67 gives
    // 26.
    EXPECT_EQ(PositionRectInRect(outer, &inner, 0x10000, 0x5555), 160);  // right edge, a third down
    EXPECT_EQ(inner.top, 26);                                              // 80 x 0x5555 >> 16 truncated
}

class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        PrefsForgetAll();
        Rect bounds = {100, 100, 300, 400};
        ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, kWindowStandardHandlerAttribute, &bounds, &window), noErr);
    }
    void TearDown() override {
        // The window's controls go with it, so the tests dispose of none themselves.
        DisposeWindow(window);
        PrefsForgetAll();
    }
    ControlRef popupWith(const char* list, SInt32 chosen) {
        Rect b = {10, 10, 30, 150};
        ControlRef popup = nullptr;
        CreatePopupButtonControl(window, &b, CFSTR(""), 0, false, 0, 0, 0, &popup);
        MenuRef menu = nullptr;
        CreateNewMenu(200, 0, &menu);
        SetControlPopupMenuHandle(popup, menu);
        ReleaseMenu(menu);  // the popup holds it now
        MakeCtlMenuFromString(popup, list);
        // The value comes after the menu is built: a control's value is held within its range, and
        // building the menu sets the maximum to the item count.
        SetControl32BitValue(popup, chosen);
        return popup;
    }
    std::string item(ControlRef popup, int n) {
        char text[256];
        GetTextFromPopupMenuChoice(popup, n, text);
        return text;
    }
    WindowRef window = nullptr;
};

TEST_F(WindowFixture, PopupKeepsItsChoiceAcrossRebuilds) {
    ControlRef popup = popupWith("MMFF~AM1~PM3~", 3);
    EXPECT_EQ(GetControl32BitMaximum(popup), 3);
    // The choice is kept by its text, not its number: PM3 was item 3 and is item 2 here.
    MakeCtlMenuFromString(popup, "HF~PM3~");
    EXPECT_EQ(GetControl32BitValue(popup), 2) << "PM3 is still chosen";
    EXPECT_EQ(item(popup, 1), "HF");
    MakeCtlMenuFromString(popup, "B3LYP~MP2~HF~");
    EXPECT_EQ(GetControl32BitValue(popup), 1) << "a choice not in the new list selects item 1";
    EXPECT_EQ(GetControl32BitMaximum(popup), 3);

    SetControl32BitValue(popup, 3);  // HF
    // SEPARATOR becomes a disabled dividing line but still takes up a place, so "hf" is menu item
    // 3 and vector index 2.
    CFStringVector vector = {CFSTR("One"), CFSTR("SEPARATOR"), CFSTR("hf")};
    ASSERT_EQ(MakeCtlMenuFromCFStringVector(popup, vector), noErr);
    EXPECT_EQ(GetControl32BitValue(popup), 3) << "found again ignoring case";
    MenuRef menu = GetControlPopupMenuHandle(popup);
    MenuItemAttributes attributes = 0;
    GetMenuItemAttributes(menu, 2, &attributes);
    EXPECT_EQ(attributes & (kMenuItemAttrSeparator | kMenuItemAttrDisabled),
              kMenuItemAttrSeparator | kMenuItemAttrDisabled);
    GetMenuItemAttributes(menu, 1, &attributes);
    EXPECT_EQ(attributes & kMenuItemAttrSeparator, 0u);
    EXPECT_EQ(FindCFStringInVector(vector, CFSTR("HF")), 2);
    EXPECT_EQ(FindCFStringInVector(vector, nullptr), -1);
}

TEST_F(WindowFixture, PopupItemErrors) {
    ControlRef popup = popupWith("A~B~", 1);
    EXPECT_EQ(SetPopupControlItemText(nullptr, 1, CFSTR("x")), -30599);
    // Items 0 and 3 lie just outside the valid range 1 to 2.
    EXPECT_EQ(SetPopupControlItemText(popup, 0, CFSTR("x")), -5622);
    EXPECT_EQ(SetPopupControlItemText(popup, 3, CFSTR("x")), -5622);
    EXPECT_EQ(SetPopupControlItemText(popup, 2, CFSTR("Beta")), noErr);
    EXPECT_EQ(item(popup, 2), "Beta");
    EXPECT_EQ(AddCFStringToPopupControl(CFSTR("(C)"), popup), noErr);
    EXPECT_EQ(GetControl32BitMaximum(popup), 3);
    EXPECT_EQ(AddCFStringToPopupControl(CFSTR("x"), nullptr), -30599);
    Rect b = {40, 10, 60, 150};
    // This popup never gets a menu, which is reported with a different error from a null control.
    ControlRef bare = nullptr;
    CreatePopupButtonControl(window, &b, CFSTR(""), 0, false, 0, 0, 0, &bare);
    EXPECT_EQ(AddCFStringToPopupControl(CFSTR("x"), bare), -30581);
    Str255 p;
    ASSERT_EQ(GetPstrFromPopupMenuChoice(popup, 1, p), noErr);
    // A Pascal string holds its length in the first byte and the text from the second.
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(p[1], 'A');
}

TEST_F(WindowFixture, ClicksAndKeys) {
    Rect b1 = {10, 10, 30, 100}, b2 = {40, 10, 60, 100};
    ControlRef first = nullptr, second = nullptr;
    CreateEditUnicodeTextControl(window, &b1, CFSTR("1.5"), false, nullptr, &first);
    CreateEditUnicodeTextControl(window, &b2, CFSTR("2"), false, nullptr, &second);
    SetControlRefID(second, 1130);
    EXPECT_EQ(GetControlByRefID(window, 1130), second);
    EXPECT_EQ(GetControlByRefID(window, 999), nullptr);

    // A click on an inactive control: part 0, but control and value reported.
    DeactivateControl(second);
    ControlRef hit = nullptr;
    // A starting value of 99 shows whether the call wrote its result.
    SInt32 value = 99;
    // Point is vertical, then horizontal: 50 down and 20 across falls in the second field, which
    // spans 40 to 60.
    EXPECT_EQ(CtlMouseClick(window, Point {50, 20}, 0, &hit, &value), kControlNoPart);
    EXPECT_EQ(hit, second);
    EXPECT_EQ(value, GetControl32BitValue(second));
    // A click on an active field gives it the keyboard focus.
    CtlMouseClick(window, Point {20, 20}, 0, &hit, nullptr);
    ControlRef focus = nullptr;
    GetKeyboardFocus(window, &focus);
    EXPECT_EQ(focus, first);
    // An inactive control cannot take the focus, so the second field must be active again before
    // Tab is sent.
    ActivateControl(second);

    // Tab moves the focus and is handled with part 0.
    EventRef key = nullptr;
    CreateEvent(nullptr, kEventClassKeyboard, kEventRawKeyDown, 0, 0, &key);
    // 48 is the virtual key code of Tab and 9 its character code; the event carries both, as a
    // real key press does.
    UInt32 tab = 48;
    char ch = 9;
    SetEventParameter(key, kEventParamKeyCode, typeUInt32, sizeof tab, &tab);
    SetEventParameter(key, kEventParamKeyMacCharCodes, typeChar, sizeof ch, &ch);
    EXPECT_EQ(CtlKeyClick(window, key, &hit, &value), kControlNoPart);
    // The control reported is the one that had the focus when the key arrived, not the one Tab
    // moved to.
    EXPECT_EQ(hit, first);
    GetKeyboardFocus(window, &focus);
    EXPECT_EQ(focus, second);
    ReleaseEvent(key);

    double number = 0;
    ASSERT_EQ(TextBoxToDouble(first, &number), noErr);
    EXPECT_DOUBLE_EQ(number, 1.5);
    Size length = 0;
    EXPECT_EQ(GetTextControlLength(first, &length), noErr);
    // Still the three characters of "1.5": Tab put nothing into the field.
    EXPECT_EQ(length, 3);
}

TEST_F(WindowFixture, WindowPositionsByType) {
    Rect read = {1, 2, 3, 4};
    EXPECT_FALSE(ReadWindowPosPrefs('Outp', &read));
    EXPECT_EQ(read.top, 1) << "unchanged when nothing is stored";
    // The position stored is the window's bounds from SetUp, read back below edge by edge.
    WriteWindowPosPrefs('Outp', window);
    ASSERT_TRUE(ReadWindowPosPrefs('Outp', &read));
    EXPECT_EQ(read.top, 100);
    EXPECT_EQ(read.left, 100);
    EXPECT_EQ(read.bottom, 300);
    EXPECT_EQ(read.right, 400);
    // A null window has an all-zero rectangle: nothing is stored.
    WriteWindowPosPrefs('Jsts', nullptr);
    // Positions are kept per type, so the one stored for 'Outp' does not answer for 'Jsts'.
    EXPECT_FALSE(ReadWindowPosPrefs('Jsts', &read));
    // A short array is no position.
    SetMainPrefString("junk", "Prgs");
    EXPECT_FALSE(ReadWindowPosPrefs('Prgs', &read));
}

}  // namespace
