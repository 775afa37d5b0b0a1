/*
 * Drives window controls through clicks, keys and data calls, and checks the values, selections,
 * focus and commands that come out. A shared fixture opens one window with the standard handler
 * and logs command events at the window and then at the application, so a test can see both that a
 * command was sent and how far it travelled. Some input goes straight to a control, and some goes
 * in at the window or as a key press to cover the dispatch as well. The event loop, the menu
 * script and the scrap are global, so they are reset or cleared where an earlier test or case
 * could leak into a later one. The last test manages its own window, because that window is
 * disposed of in the middle of a click.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/menus/Menus.h"
#include "platform/carbon/scrap/Scrap.h"
#include "platform/carbon/windows/MacWindows.h"
#include "platform/carbon/windows/OVInput.h"

namespace {

// Filled by both command handlers. Only the window handler pushes to commands and senders, once
// per event, so the two vectors stay the same length and index k in both means the same event.
struct CommandLog {
  std::vector<HICommand> commands;
  std::vector<ControlRef> senders;  // the event's control, null when it has none
  // One word per handler reached, in order, each with a trailing space: a command that passes both
  // handlers leaves "window app ".
  std::string where;
};

// Records the command at the window, then passes it on, so that the application handler still
// runs.
OSStatus LogCommand(EventHandlerCallRef next, EventRef e, void* data) {
  auto* log = static_cast<CommandLog*>(data);
  HICommand cmd;
  GetEventParameter(e, kEventParamDirectObject, typeHICommand, nullptr, sizeof cmd, nullptr, &cmd);
  log->commands.push_back(cmd);
  // Stays null when the event carries no control, since the result of the read is not checked.
  ControlRef sender = nullptr;
  GetEventParameter(e, kEventParamControlRef, typeControlRef, nullptr, sizeof sender, nullptr, &sender);
  log->senders.push_back(sender);
  // Appended before the event is passed on; after the call, the log would read "app window ".
  log->where += "window ";
  OSStatus st = CallNextEventHandler(next, e);
  // A command nobody further on takes still counts as handled, so the sender never sees
  // eventNotHandledErr from here.
  return st == eventNotHandledErr ? noErr : st;
}

// End of the chain: it notes that the command arrived but does not store it, so the size of
// commands counts each command once.
OSStatus AppCommand(EventHandlerCallRef, EventRef, void* data) {
  static_cast<CommandLog*>(data)->where += "app ";
  return noErr;
}

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Done before the window exists, so that leftover events or handlers' state and unused menu
    // answers cannot reach this test.
    OVEventLoopReset();
    OVClearMenuScript();
    // Rect order is top, left, bottom, right: 300 high and 400 wide, with the content origin at
    // global (100, 100). Tests that post global mouse positions depend on that origin.
    Rect r = {100, 100, 400, 500};
    CreateNewWindow(kDocumentWindowClass, kWindowStandardHandlerAttribute, &r, &window_);
    ShowWindow(window_);
    EventTypeSpec spec = {kEventClassCommand, kEventCommandProcess};
    InstallEventHandler(GetWindowEventTarget(window_), LogCommand, 1, &spec, &log_, nullptr);
    // The application target outlasts the window while log_ dies with the fixture, so this
    // handler's reference is kept for TearDown to remove.
    InstallEventHandler(GetApplicationEventTarget(), AppCommand, 1, &spec, &log_, &appHandler_);
  }
  void TearDown() override {
    DisposeWindow(window_);
    RemoveEventHandler(appHandler_);
    OVClearMenuScript();
  }
  // Creates a control in the fixture's window and gives it the signature 'OvPr' with the given id,
  // the pair that GetControlByID looks up. A failed creation is reported but does not stop the
  // test.
  ControlRef Make(OSType kind, Rect r, SInt32 id, CFStringRef title = nullptr) {
    ControlRef c = nullptr;
    EXPECT_EQ(OVCreateControl(window_, &r, kind, title, &c), noErr);
    ControlID cid = {'OvPr', id};
    SetControlID(c, &cid);
    return c;
  }
  // Clicks dv down and dh right of the control's top left corner, in window-content coordinates,
  // without going through the window's event dispatch. The offset picks the part: in the
  // 22-pixel-high arrows, 2 lands in the upper half and 20 in the lower.
  ControlPartCode Click(ControlRef c, SInt16 dv = 2, SInt16 dh = 2) {
    Rect b;
    GetControlBounds(c, &b);
    return HandleControlClick(c, Point{SInt16(b.top + dv), SInt16(b.left + dh)}, 0, kControlActionProcAuto);
  }
  WindowRef window_ = nullptr;
  EventHandlerRef appHandler_ = nullptr;
  CommandLog log_;
};

TEST_F(ControlsTest, ControlsAreFoundByIDWithTheirKinds) {
  const OSType kinds[] = {kControlKindPushButton, kControlKindBevelButton, kControlKindCheckBox,
                          kControlKindRadioGroup, kControlKindPopupButton, kControlKindStaticText,
                          kControlKindEditUnicodeText, kControlKindLittleArrows, kControlKindSlider,
                          kControlKindProgressBar, kControlKindTabs, kControlKindGroupBox, kControlKindUserPane,
                          kControlKindImageWell, kControlKindScrollBar, kControlKindSearchField};
  SInt32 id = 1000;
  // All the controls share one rectangle; that does no harm, because they are looked up by ID
  // (1000 to 1015) and not by position.
  for (OSType kind : kinds) Make(kind, Rect{10, 10, 30, 60}, id++);
  id = 1000;
  for (OSType kind : kinds) {
    // Placed before the increment below, so a failure shows the ID being looked up.
    SCOPED_TRACE(id);
    ControlID cid = {'OvPr', id++};
    ControlRef c = nullptr;
    ASSERT_EQ(GetControlByID(window_, &cid, &c), noErr);
    ControlKind k;
    GetControlKind(c, &k);
    EXPECT_EQ(k.kind, kind);
    EXPECT_EQ(GetControlOwner(c), window_);
  }
  ControlID missing = {'OvPr', 999};
  // Starts as a non-null value, so the null check below proves that a failed lookup clears its
  // result.
  ControlRef c = reinterpret_cast<ControlRef>(1);
  EXPECT_EQ(GetControlByID(window_, &missing, &c), errUnknownControl);
  EXPECT_EQ(c, nullptr);
}

TEST_F(ControlsTest, PushButtonSendsItsCommandThroughWindowToApplication) {
  ControlRef ok = Make(kControlKindPushButton, Rect{10, 10, 30, 80}, 1, CFSTR("OK"));
  SetControlCommandID(ok, 'ok  ');
  // Point is vertical first: 15 down and 20 across falls inside the button. This enters at the
  // window, so finding the control is tested along with the command.
  EXPECT_EQ(OVClickWindow(window_, Point{15, 20}, 0, kEventMouseButtonPrimary, 1), noErr);
  ASSERT_EQ(log_.commands.size(), 1u);
  EXPECT_EQ(log_.commands[0].commandID, UInt32('ok  '));
  EXPECT_EQ(log_.commands[0].attributes, UInt32(kHICommandFromControl));
  EXPECT_EQ(log_.senders[0], ok) << "the command names the control that sent it";
  EXPECT_EQ(log_.where, "window app ");
}

TEST_F(ControlsTest, InactiveControlIgnoresTheClick) {
  ControlRef ok = Make(kControlKindPushButton, Rect{10, 10, 30, 80}, 1);
  // With a command set, an empty log can only come from the control being inactive.
  SetControlCommandID(ok, 'ok  ');
  DeactivateControl(ok);
  EXPECT_EQ(Click(ok), kControlNoPart);
  EXPECT_TRUE(log_.commands.empty());
  ControlPartCode part = -1;
  EXPECT_EQ(FindControlUnderMouse(Point{15, 20}, window_, &part), ok) << "still found under the mouse";
}

TEST_F(ControlsTest, PopupClickSelectsTheItemAndSendsItsCommand) {
  MenuRef menu;
  CreateNewMenu(7000, 0, &menu);
  const char* names[] = {"MMFF", "MMFFaq", "AM1"};
  const UInt32 commands[] = {'MMFF', 'MMaq', 'AM1 '};
  for (int k = 0; k < 3; ++k) {
    CFStringRef s = CFStringCreateWithCString(nullptr, names[k], kCFStringEncodingUTF8);
    AppendMenuItemTextWithCFString(menu, s, 0, commands[k], nullptr);
    CFRelease(s);
  }
  ControlRef popup = Make(kControlKindPopupButton, Rect{50, 10, 70, 150}, 2);
  SetControlPopupMenuHandle(popup, menu);
  // Gives up the creator's reference. The clicks below still use the menu, so the pop-up has to
  // hold a reference of its own.
  ReleaseMenu(menu);
  EXPECT_EQ(GetControl32BitMaximum(popup), 3);

  // Queues one answer, item 2, for the next menu that pops up. The first click uses it up, which
  // is why the second click finds none and leaves both value and log as they were.
  OVScriptMenuAnswer(2);
  EXPECT_EQ(Click(popup), kControlMenuPart);
  EXPECT_EQ(GetControl32BitValue(popup), 2);
  ASSERT_EQ(log_.commands.size(), 1u);
  EXPECT_EQ(log_.commands[0].commandID, UInt32('MMaq'));
  EXPECT_EQ(log_.commands[0].menu.menuRef, menu);
  EXPECT_EQ(log_.commands[0].menu.menuItemIndex, 2);
  EXPECT_EQ(OVLastPoppedUpMenu(), (std::vector<std::string>{"MMFF", "MMFFaq", "AM1"}));

  EXPECT_EQ(Click(popup), kControlNoPart) << "no answer: the menu is dismissed";
  EXPECT_EQ(GetControl32BitValue(popup), 2);
  EXPECT_EQ(log_.commands.size(), 1u);
}

TEST_F(ControlsTest, ValueControlsActOnClicks) {
  ControlRef box = Make(kControlKindCheckBox, Rect{10, 10, 30, 100}, 1);
  Click(box);
  EXPECT_EQ(GetControl32BitValue(box), 1);
  Click(box);
  EXPECT_EQ(GetControl32BitValue(box), 0);

  Rect gr = {40, 10, 120, 200};
  ControlRef group;
  CreateRadioGroupControl(window_, &gr, &group);
  ControlRef radios[3];
  // Rows start 25 pixels apart: the third runs from 40 + 50 = 90 to 110, inside the group's 40 to
  // 120.
  for (int k = 0; k < 3; ++k) {
    Rect rr = {SInt16(40 + 25 * k), 10, SInt16(60 + 25 * k), 200};
    // The first button starts on, so the checks below also show that choosing another one turns it
    // off.
    CreateRadioButtonControl(window_, &rr, CFSTR("r"), k == 0, true, &radios[k]);
    EmbedControl(radios[k], group);
  }
  Click(radios[2]);
  // The group's value is the position of the chosen button counted from 1, so radios[2] gives 3.
  EXPECT_EQ(GetControl32BitValue(group), 3);
  EXPECT_EQ(GetControl32BitValue(radios[0]), 0);
  EXPECT_EQ(GetControl32BitValue(radios[2]), 1);

  Rect ar = {130, 10, 152, 23};
  ControlRef arrows;
  // Starts at 9 in a range of 0 to 10 with a step of 1: two clicks up give 10 and again 10, and
  // one click down gives 9.
  CreateLittleArrowsControl(window_, &ar, 9, 0, 10, 1, &arrows);
  Click(arrows, 2);
  Click(arrows, 2);
  EXPECT_EQ(GetControl32BitValue(arrows), 10) << "clamped at the maximum";
  Click(arrows, 20);
  EXPECT_EQ(GetControl32BitValue(arrows), 9);

  Rect tr = {160, 10, 180, 310};
  ControlTabEntry tabs[] = {{nullptr, CFSTR("Atoms"), true}, {nullptr, CFSTR("Bonds"), true},
                            {nullptr, CFSTR("Rings"), true}};
  ControlRef tab;
  CreateTabsControl(window_, &tr, 0, 0, 3, tabs, &tab);
  // 250 across lies in the last third of the 300-pixel-wide control, on the third tab; tab values
  // count from 1.
  HandleControlClick(tab, Point{170, 250}, 0, nullptr);
  EXPECT_EQ(GetControl32BitValue(tab), 3);
}

// Global because a control action procedure receives no user data; the test clears it before use.
static std::vector<SInt32> gSliderValues;
// Reads the value from inside the action, so the test also proves that the control is updated
// before its action is called.
void SliderAction(ControlRef c, ControlPartCode) { gSliderValues.push_back(GetControl32BitValue(c)); }

TEST_F(ControlsTest, SliderMapsThePointAndCallsItsLiveAction) {
  Rect r = {10, 10, 30, 111};  // 101 pixels wide: one pixel per step
  ControlRef slider;
  CreateSliderControl(window_, &r, 0, 0, 100, 0, 0, true, SliderAction, &slider);
  gSliderValues.clear();
  // 60 across is 50 pixels from the left edge, hence value 50. The list compared below also
  // requires exactly one action call for the click.
  EXPECT_EQ(HandleControlClick(slider, Point{20, 60}, 0, kControlActionProcAuto), kControlIndicatorPart);
  EXPECT_EQ(GetControl32BitValue(slider), 50);
  EXPECT_EQ(gSliderValues, std::vector<SInt32>{50});
}

// Despite its name it passes digits, backspace (8) and lower-case letters. The character comes by
// pointer, so the filter can replace it as well as judge it: 'x' (120) goes on as 'X' (88), while
// '.' is blocked.
ControlKeyFilterResult DigitsOnly(ControlRef, SInt16*, SInt16* charCode, EventModifiers*) {
  if (*charCode == 8 || (*charCode >= '0' && *charCode <= '9')) return kControlKeyFilterPassKey;
  if (*charCode >= 'a' && *charCode <= 'z') {  // upper-cases letters, like the calculation options filter
    *charCode = SInt16(*charCode - 32);
    return kControlKeyFilterPassKey;
  }
  return kControlKeyFilterBlockKey;
}

TEST_F(ControlsTest, EditTextRunsItsKeyFilterAndKeepsUnicodeText) {
  ControlRef field = Make(kControlKindEditUnicodeText, Rect{10, 10, 30, 200}, 1131, CFSTR(""));
  ControlKeyFilterUPP filter = DigitsOnly;
  ASSERT_EQ(SetControlData(field, kControlEditTextPart, kControlEditTextKeyFilterTag, sizeof filter, &filter), noErr);
  SetKeyboardFocus(window_, field, kControlEditTextPart);
  // '1' passes, 'x' becomes 'X', '.' is dropped and '2' passes, which leaves "1X2".
  for (char c : std::string("1x.2")) HandleControlKey(field, 0, c, 0);
  EXPECT_EQ(OVControlText(field), "1X2");
  // Backspace goes through the same filter, so a filter that blocked character 8 would make the
  // field impossible to correct.
  HandleControlKey(field, 51, 8, 0);
  EXPECT_EQ(OVControlText(field), "1X");

  // The assignment yields filter itself, so the address passed points at a null procedure, which
  // takes the filter off.
  SetControlData(field, kControlEditTextPart, kControlEditTextKeyFilterTag, sizeof(ControlKeyFilterUPP),
                 &(filter = nullptr));
  const char roman[] = "\x81 \xa1";  // Angstrom sign and degree sign in Mac Roman
  // The length is 3 bytes, without the terminator. The text goes in as Mac Roman and OVControlText
  // returns it as UTF-8, where each of the two symbols takes two bytes.
  ASSERT_EQ(SetControlData(field, kControlEditTextPart, kControlEditTextTextTag, 3, roman), noErr);
  EXPECT_EQ(OVControlText(field), "\xc3\x85 \xc2\xb0");
  Size size = 0;
  char back[8];
  ASSERT_EQ(GetControlData(field, kControlEditTextPart, kControlEditTextTextTag, sizeof back, back, &size), noErr);
  // Built from the returned size, since the bytes read back need not end in a null.
  EXPECT_EQ(std::string(back, size_t(size)), std::string(roman));
  // The text needs 3 bytes, so a 2-byte buffer is refused instead of receiving a shortened text.
  EXPECT_EQ(GetControlData(field, kControlEditTextPart, kControlEditTextTextTag, 2, back, &size), errDataSizeMismatch);

  // An end far past the text stands for its end: everything is selected, and the insertion below
  // replaces it all.
  ControlEditTextSelectionRec sel = {0, 32767};
  SetControlData(field, kControlEditTextPart, kControlEditTextSelectionTag, sizeof sel, &sel);
  // Greek alpha has no place in Mac Roman, so this text can only come back whole through the
  // CFString tag.
  OVControlInsertText(field, CFSTR("\xce\xb1-helix"));
  CFStringRef text = nullptr;
  ASSERT_EQ(GetControlData(field, kControlEditTextPart, kControlEditTextCFStringTag, sizeof text, &text, nullptr), noErr);
  EXPECT_TRUE(CFEqual(text, CFSTR("\xce\xb1-helix")));
  // The read hands over a reference that the caller must release.
  CFRelease(text);
  Size handleSize = 0;
  EXPECT_EQ(GetControlDataSize(field, kControlEditTextPart, kControlEditTextTEHandleTag, &handleSize), noErr)
      << "the edit-text marker tag answers";
}

// A key as the presenter gives it: Mac key code, character, modifiers
// (Control on this desktop is the Mac's Command, cmdKey).
struct Stroke {
  UInt16 keyCode, charCode;
  UInt32 modifiers;
};
constexpr Stroke kLeft = {123, 28, 0}, kRight = {124, 29, 0}, kHome = {115, 1, 0}, kEnd = {119, 4, 0};
constexpr Stroke kShiftLeft = {123, 28, shiftKey}, kShiftRight = {124, 29, shiftKey};
constexpr Stroke kShiftHome = {115, 1, shiftKey}, kShiftEnd = {119, 4, shiftKey};
// These carry the plain letter as their character, so only the modifier tells the field not to
// type it.
constexpr Stroke kSelectAll = {0, 'a', cmdKey}, kCut = {7, 'x', cmdKey}, kCopy = {8, 'c', cmdKey};
constexpr Stroke kPaste = {9, 'v', cmdKey}, kCtrlQ = {12, 'q', cmdKey};

// Runs each row on a fresh field holding "Angstrom units", 14 characters long, which is why the
// end is 14. In the row that turns back over its anchor, the range from 5 goes 5-6, then 5-5, then
// 4-5.
TEST_F(ControlsTest, OneLineFieldsTakeTheEditingKeys) {
  struct Case {
    const char* name;
    bool password;
    SInt16 selStart, selEnd;  // before the keys, in "Angstrom units"
    std::vector<Stroke> keys;
    const char* text;  // after them
    SInt16 wantStart, wantEnd;
  };
  // Cutting 0 to 9 takes "Angstrom " and leaves "units", so pasting at the end gives 5 + 9 = 14
  // characters. Copying 0 to 8 and pasting adds 8 to 14, which puts the caret at 22.
  const Case cases[] = {
      {"Ctrl+A selects all instead of typing a", false, 3, 3, {kSelectAll}, "Angstrom units", 0, 14},
      {"Home goes to the start", false, 5, 5, {kHome}, "Angstrom units", 0, 0},
      {"End goes to the end", false, 5, 5, {kEnd}, "Angstrom units", 14, 14},
      {"Shift+Right selects forward", false, 0, 0, {kShiftRight, kShiftRight, kShiftRight}, "Angstrom units", 0, 3},
      {"Shift+Left selects back", false, 5, 5, {kShiftLeft, kShiftLeft}, "Angstrom units", 3, 5},
      {"Shift-moves turn back over their anchor", false, 5, 5, {kShiftRight, kShiftLeft, kShiftLeft},
       "Angstrom units", 4, 5},
      {"Shift+Home selects to the start", false, 5, 5, {kShiftHome}, "Angstrom units", 0, 5},
      {"Shift+End selects to the end", false, 5, 5, {kShiftEnd}, "Angstrom units", 5, 14},
      {"Left collapses a selection to its start", false, 2, 6, {kLeft}, "Angstrom units", 2, 2},
      {"Right collapses a selection to its end", false, 2, 6, {kRight}, "Angstrom units", 6, 6},
      {"Ctrl+X cuts and Ctrl+V pastes at the caret", false, 0, 9, {kCut, kEnd, kPaste}, "unitsAngstrom ", 14, 14},
      {"Ctrl+C copies and leaves the text", false, 0, 8, {kCopy, kEnd, kPaste}, "Angstrom unitsAngstrom", 22, 22},
      {"Ctrl with another letter types nothing", false, 14, 14, {kCtrlQ}, "Angstrom units", 14, 14},
      {"A password is not copied out of its field", true, 0, 14, {kCopy, kEnd, kPaste}, "Angstrom units", 14, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the password row could paste what an earlier row copied; its text stays
    // unchanged only because the scrap is still empty.
    ClearCurrentScrap();
    ControlRef field = Make(kControlKindEditUnicodeText, Rect{10, 10, 30, 200}, 1140, CFSTR("Angstrom units"));
    Boolean password = c.password;
    SetControlData(field, kControlEditTextPart, kControlEditTextPasswordTag, sizeof password, &password);
    // OVPressKey names no window or control, so the keys find the field through the user focus
    // window and the keyboard focus set here.
    SetUserFocusWindow(window_);
    SetKeyboardFocus(window_, field, kControlEditTextPart);
    ControlEditTextSelectionRec sel = {c.selStart, c.selEnd};
    // Comes after the focus is set, so that the row's own range is the starting point whatever
    // selection the field takes on gaining the focus.
    SetControlData(field, kControlEditTextPart, kControlEditTextSelectionTag, sizeof sel, &sel);
    for (const Stroke& k : c.keys) OVPressKey(k.keyCode, k.charCode, k.modifiers);
    EXPECT_EQ(OVControlText(field), c.text);
    GetControlData(field, kControlEditTextPart, kControlEditTextSelectionTag, sizeof sel, &sel, nullptr);
    EXPECT_EQ(sel.selStart, c.wantStart);
    EXPECT_EQ(sel.selEnd, c.wantEnd);
    // Each row reuses the same ID and rectangle, so the old field must go before the next is made.
    DisposeControl(field);
  }
  // A command logged here would mean that a key such as Ctrl+X had passed the field and reached
  // the window.
  EXPECT_TRUE(log_.commands.empty()) << "the editing keys stay in the field";
}

TEST_F(ControlsTest, EditMenuCommandsActOnTheFocusedFieldBeforeTheProgram) {
  MenuRef edit = nullptr;
  CreateNewMenu(131, 0, &edit);
  SetMenuTitleWithCFString(edit, CFSTR("Edit"));
  AppendMenuItemTextWithCFString(edit, CFSTR("Copy"), 0, kHICommandCopy, nullptr);
  // The command key ties the key press to the menu item; the test never picks an item from the
  // menu itself.
  SetItemCmd(edit, 1, 'C');
  AppendMenuItemTextWithCFString(edit, CFSTR("Select All"), 0, kHICommandSelectAll, nullptr);
  SetItemCmd(edit, 2, 'A');
  DisableMenuItem(edit, 2);  // until the focus says it can
  InsertMenu(edit, 0);
  ControlRef field = Make(kControlKindEditUnicodeText, Rect{10, 10, 30, 200}, 1141, CFSTR("benzene"));
  SetUserFocusWindow(window_);
  SetKeyboardFocus(window_, field, kControlEditTextPart);
  // Equal ends mean a caret with nothing selected, the state in which the field must let Copy go
  // by.
  ControlEditTextSelectionRec sel = {2, 2};
  SetControlData(field, kControlEditTextPart, kControlEditTextSelectionTag, sizeof sel, &sel);

  // With only a caret in the field, Copy is the program's (a molecule copied
  // while a field held the focus used to copy nothing).
  OVPressKey(kCopy.keyCode, kCopy.charCode, kCopy.modifiers);
  ASSERT_EQ(log_.commands.size(), 1u);
  EXPECT_EQ(log_.commands[0].commandID, UInt32(kHICommandCopy));
  log_.commands.clear();

  // The same kind of key press now stops at the field: "benzene" has 7 letters, so all of it is 0
  // to 7, and nothing reaches the log emptied above.
  EXPECT_EQ(OVPressKey(kSelectAll.keyCode, kSelectAll.charCode, kSelectAll.modifiers), noErr);
  GetControlData(field, kControlEditTextPart, kControlEditTextSelectionTag, sizeof sel, &sel, nullptr);
  EXPECT_EQ(sel.selStart, 0);
  EXPECT_EQ(sel.selEnd, 7);
  EXPECT_TRUE(IsMenuItemEnabled(edit, 2)) << "the field enables the item";
  EXPECT_TRUE(log_.commands.empty()) << "the program's own Select All did not run";
  // The menu bar is shared and TearDown does not clear it, so the menu is taken out here before it
  // is disposed of.
  ClearMenuBar();
  DisposeMenu(edit);
}

TEST_F(ControlsTest, AClickPlacesTheCaretAndADragSelects) {
  const Rect bounds = {10, 10, 30, 200};
  ControlRef field = Make(kControlKindEditUnicodeText, bounds, 1142, CFSTR("Angstrom units"));
  SetKeyboardFocus(window_, field, kControlEditTextPart);  // focused by Tab: all of it selected
  // Horizontal position, in window content, of the boundary before character number `units`: field
  // edge, plus inset, plus the width of the text up to there. The extra pixel puts the point just
  // past the boundary, still nearest to it.
  auto x = [&](int units) { return SInt16(bounds.left + kOVEditTextInset + OVEditTextPrefixWidth(field, units) + 1); };
  auto selection = [&] {
    // Starts at -1, so a failed read cannot pass for a real selection.
    ControlEditTextSelectionRec sel = {-1, -1};
    GetControlData(field, kControlEditTextPart, kControlEditTextSelectionTag, sizeof sel, &sel, nullptr);
    return std::make_pair(sel.selStart, sel.selEnd);
  };
  const SInt16 v = 20;
  HandleControlClick(field, Point{v, x(3)}, 0, kControlActionProcAuto);
  EXPECT_EQ(selection(), std::make_pair(SInt16(3), SInt16(3))) << "a click puts the caret under the pointer";

  const Point contentTopLeft = {100, 100};  // the window's content origin, global
  // The drag and release are queued before the press, because the click call tracks the mouse
  // until release before it returns. Queued positions are global (20 down becomes 120), while the
  // press itself is given in window content.
  OVPostMouseTrackingEvent(kMouseTrackingMouseDragged, Point{SInt16(contentTopLeft.v + v), SInt16(100 + x(6))}, 0, 0);
  OVPostMouseTrackingEvent(kMouseTrackingMouseUp, Point{SInt16(contentTopLeft.v + v), SInt16(100 + x(8))}, 0, 0);
  HandleControlClick(field, Point{v, x(1)}, 0, kControlActionProcAuto);
  EXPECT_EQ(selection(), std::make_pair(SInt16(1), SInt16(8))) << "a drag selects from the press to the release";

  // The anchor is still 1 from the drag, so only the moving end changes, from 8 to 12.
  HandleControlClick(field, Point{v, x(12)}, shiftKey, kControlActionProcAuto);
  EXPECT_EQ(selection(), std::make_pair(SInt16(1), SInt16(12))) << "Shift-click extends from the anchor";
  HandleControlClick(field, Point{v, SInt16(bounds.right - 2)}, 0, kControlActionProcAuto);
  EXPECT_EQ(selection(), std::make_pair(SInt16(14), SInt16(14))) << "past the text: the end";
}

TEST_F(ControlsTest, DataPropertiesAndVisibility) {
  ControlRef pane = Make(kControlKindUserPane, Rect{10, 10, 100, 100}, 1);
  ControlRef inner = Make(kControlKindEditUnicodeText, Rect{20, 20, 40, 90}, 2);
  EmbedControl(inner, pane);
  // A tag that was never set is an error, while 'tabi' below can be stored in a plain pane and
  // read back.
  EXPECT_EQ(GetControlData(pane, 0, 'zzzz', 0, nullptr, nullptr), errDataNotSupported);
  UInt32 tabInfo = 42;
  EXPECT_EQ(SetControlData(pane, 0, 'tabi', sizeof tabInfo, &tabInfo), noErr);
  UInt32 back = 0;
  EXPECT_EQ(GetControlData(pane, 0, 'tabi', sizeof back, &back, nullptr), noErr);
  EXPECT_EQ(back, 42u);
  // The property holds the bytes of the pointer itself, not what it points to, so the check below
  // compares addresses.
  void* drag = &back;
  EXPECT_EQ(SetControlProperty(inner, 'OvPr', 'DDiP', sizeof drag, &drag), noErr);
  void* dragBack = nullptr;
  EXPECT_EQ(GetControlProperty(inner, 'OvPr', 'DDiP', sizeof dragBack, nullptr, &dragBack), noErr);
  EXPECT_EQ(dragBack, drag);

  // The field takes the focus while still visible, so that hiding its pane has a focus to take
  // away.
  SetKeyboardFocus(window_, inner, kControlEditTextPart);
  HideControl(pane);
  EXPECT_FALSE(IsControlVisible(inner)) << "hidden with its embedder";
  // Starts as the field, so the null expected below must have been written by the call.
  ControlRef focus = inner;
  GetKeyboardFocus(window_, &focus);
  EXPECT_EQ(focus, nullptr) << "a hidden control gives up the focus";
  EXPECT_EQ(SetKeyboardFocus(window_, inner, kControlEditTextPart), errCouldntSetFocus);
  ShowControl(pane);
  DisposeControl(pane);
  ControlID cid = {'OvPr', 2};
  ControlRef gone;
  EXPECT_EQ(GetControlByID(window_, &cid, &gone), errUnknownControl) << "disposed with its embedder";
}

}  // namespace

namespace {

// Takes only the 'ok  ' command and destroys the window while the button that sent it is still
// handling its click. Other commands are passed on.
OSStatus CloseOnOK(EventHandlerCallRef, EventRef e, void*) {
  HICommand cmd;
  GetEventParameter(e, kEventParamDirectObject, typeHICommand, nullptr, sizeof cmd, nullptr, &cmd);
  if (cmd.commandID != 'ok  ') return eventNotHandledErr;
  DisposeWindow(FrontWindow());  // the dialog goes away from inside its own button's command
  return noErr;
}

// Uses no fixture, whose TearDown would dispose of a window itself; here the command handler does
// that.
TEST(ControlLifetimes, ADialogClosedByItsOwnButtonIsNotTouchedAfterwards) {
  OVEventLoopReset();
  Rect r = {100, 100, 300, 500};
  WindowRef dialog = nullptr;
  CreateNewWindow(kMovableModalWindowClass, kWindowStandardHandlerAttribute, &r, &dialog);
  ShowWindow(dialog);
  Rect br = {60, 200, 80, 280};
  ControlRef ok;
  CreatePushButtonControl(dialog, &br, CFSTR("OK"), &ok);
  SetControlCommandID(ok, 'ok  ');
  EventTypeSpec spec = {kEventClassCommand, kEventCommandProcess};
  InstallEventHandler(GetWindowEventTarget(dialog), CloseOnOK, 1, &spec, nullptr, nullptr);
  // The middle of the button. The window and the button are gone by the time this returns, so
  // click handling must not use either after sending the command, and `ok` must not be used below.
  EXPECT_EQ(OVClickWindow(dialog, Point{70, 240}, 0, kEventMouseButtonPrimary, 1), noErr);
  EXPECT_FALSE(OVIsLiveWindow(dialog));
}

}  // namespace
