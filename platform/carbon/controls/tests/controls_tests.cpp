#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/menus/Menus.h"
#include "platform/carbon/windows/MacWindows.h"
#include "platform/carbon/windows/OVInput.h"

namespace {

struct CommandLog {
  std::vector<HICommand> commands;
  std::vector<ControlRef> senders;  // the event's control, null when it has none
  std::string where;
};

OSStatus LogCommand(EventHandlerCallRef next, EventRef e, void* data) {
  auto* log = static_cast<CommandLog*>(data);
  HICommand cmd;
  GetEventParameter(e, kEventParamDirectObject, typeHICommand, nullptr, sizeof cmd, nullptr, &cmd);
  log->commands.push_back(cmd);
  ControlRef sender = nullptr;
  GetEventParameter(e, kEventParamControlRef, typeControlRef, nullptr, sizeof sender, nullptr, &sender);
  log->senders.push_back(sender);
  log->where += "window ";
  OSStatus st = CallNextEventHandler(next, e);
  return st == eventNotHandledErr ? noErr : st;
}

OSStatus AppCommand(EventHandlerCallRef, EventRef, void* data) {
  static_cast<CommandLog*>(data)->where += "app ";
  return noErr;
}

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OVEventLoopReset();
    OVClearMenuScript();
    Rect r = {100, 100, 400, 500};
    CreateNewWindow(kDocumentWindowClass, kWindowStandardHandlerAttribute, &r, &window_);
    ShowWindow(window_);
    EventTypeSpec spec = {kEventClassCommand, kEventCommandProcess};
    InstallEventHandler(GetWindowEventTarget(window_), LogCommand, 1, &spec, &log_, nullptr);
    InstallEventHandler(GetApplicationEventTarget(), AppCommand, 1, &spec, &log_, &appHandler_);
  }
  void TearDown() override {
    DisposeWindow(window_);
    RemoveEventHandler(appHandler_);
    OVClearMenuScript();
  }
  ControlRef Make(OSType kind, Rect r, SInt32 id, CFStringRef title = nullptr) {
    ControlRef c = nullptr;
    EXPECT_EQ(OVCreateControl(window_, &r, kind, title, &c), noErr);
    ControlID cid = {'OvPr', id};
    SetControlID(c, &cid);
    return c;
  }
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
  for (OSType kind : kinds) Make(kind, Rect{10, 10, 30, 60}, id++);
  id = 1000;
  for (OSType kind : kinds) {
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
  ControlRef c = reinterpret_cast<ControlRef>(1);
  EXPECT_EQ(GetControlByID(window_, &missing, &c), errUnknownControl);
  EXPECT_EQ(c, nullptr);
}

TEST_F(ControlsTest, PushButtonSendsItsCommandThroughWindowToApplication) {
  ControlRef ok = Make(kControlKindPushButton, Rect{10, 10, 30, 80}, 1, CFSTR("OK"));
  SetControlCommandID(ok, 'ok  ');
  EXPECT_EQ(OVClickWindow(window_, Point{15, 20}, 0, kEventMouseButtonPrimary, 1), noErr);
  ASSERT_EQ(log_.commands.size(), 1u);
  EXPECT_EQ(log_.commands[0].commandID, UInt32('ok  '));
  EXPECT_EQ(log_.commands[0].attributes, UInt32(kHICommandFromControl));
  EXPECT_EQ(log_.senders[0], ok) << "the command names the control that sent it";
  EXPECT_EQ(log_.where, "window app ");
}

TEST_F(ControlsTest, InactiveControlIgnoresTheClick) {
  ControlRef ok = Make(kControlKindPushButton, Rect{10, 10, 30, 80}, 1);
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
  ReleaseMenu(menu);
  EXPECT_EQ(GetControl32BitMaximum(popup), 3);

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
  for (int k = 0; k < 3; ++k) {
    Rect rr = {SInt16(40 + 25 * k), 10, SInt16(60 + 25 * k), 200};
    CreateRadioButtonControl(window_, &rr, CFSTR("r"), k == 0, true, &radios[k]);
    EmbedControl(radios[k], group);
  }
  Click(radios[2]);
  EXPECT_EQ(GetControl32BitValue(group), 3);
  EXPECT_EQ(GetControl32BitValue(radios[0]), 0);
  EXPECT_EQ(GetControl32BitValue(radios[2]), 1);

  Rect ar = {130, 10, 152, 23};
  ControlRef arrows;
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
  HandleControlClick(tab, Point{170, 250}, 0, nullptr);
  EXPECT_EQ(GetControl32BitValue(tab), 3);
}

static std::vector<SInt32> gSliderValues;
void SliderAction(ControlRef c, ControlPartCode) { gSliderValues.push_back(GetControl32BitValue(c)); }

TEST_F(ControlsTest, SliderMapsThePointAndCallsItsLiveAction) {
  Rect r = {10, 10, 30, 111};  // 101 pixels wide: one pixel per step
  ControlRef slider;
  CreateSliderControl(window_, &r, 0, 0, 100, 0, 0, true, SliderAction, &slider);
  gSliderValues.clear();
  EXPECT_EQ(HandleControlClick(slider, Point{20, 60}, 0, kControlActionProcAuto), kControlIndicatorPart);
  EXPECT_EQ(GetControl32BitValue(slider), 50);
  EXPECT_EQ(gSliderValues, std::vector<SInt32>{50});
}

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
  for (char c : std::string("1x.2")) HandleControlKey(field, 0, c, 0);
  EXPECT_EQ(OVControlText(field), "1X2");
  HandleControlKey(field, 51, 8, 0);
  EXPECT_EQ(OVControlText(field), "1X");

  SetControlData(field, kControlEditTextPart, kControlEditTextKeyFilterTag, sizeof(ControlKeyFilterUPP),
                 &(filter = nullptr));
  const char roman[] = "\x81 \xa1";  // Angstrom sign and degree sign in Mac Roman
  ASSERT_EQ(SetControlData(field, kControlEditTextPart, kControlEditTextTextTag, 3, roman), noErr);
  EXPECT_EQ(OVControlText(field), "\xc3\x85 \xc2\xb0");
  Size size = 0;
  char back[8];
  ASSERT_EQ(GetControlData(field, kControlEditTextPart, kControlEditTextTextTag, sizeof back, back, &size), noErr);
  EXPECT_EQ(std::string(back, size_t(size)), std::string(roman));
  EXPECT_EQ(GetControlData(field, kControlEditTextPart, kControlEditTextTextTag, 2, back, &size), errDataSizeMismatch);

  ControlEditTextSelectionRec sel = {0, 32767};
  SetControlData(field, kControlEditTextPart, kControlEditTextSelectionTag, sizeof sel, &sel);
  OVControlInsertText(field, CFSTR("\xce\xb1-helix"));
  CFStringRef text = nullptr;
  ASSERT_EQ(GetControlData(field, kControlEditTextPart, kControlEditTextCFStringTag, sizeof text, &text, nullptr), noErr);
  EXPECT_TRUE(CFEqual(text, CFSTR("\xce\xb1-helix")));
  CFRelease(text);
  Size handleSize = 0;
  EXPECT_EQ(GetControlDataSize(field, kControlEditTextPart, kControlEditTextTEHandleTag, &handleSize), noErr)
      << "the edit-text marker tag answers";
}

TEST_F(ControlsTest, DataPropertiesAndVisibility) {
  ControlRef pane = Make(kControlKindUserPane, Rect{10, 10, 100, 100}, 1);
  ControlRef inner = Make(kControlKindEditUnicodeText, Rect{20, 20, 40, 90}, 2);
  EmbedControl(inner, pane);
  EXPECT_EQ(GetControlData(pane, 0, 'zzzz', 0, nullptr, nullptr), errDataNotSupported);
  UInt32 tabInfo = 42;
  EXPECT_EQ(SetControlData(pane, 0, 'tabi', sizeof tabInfo, &tabInfo), noErr);
  UInt32 back = 0;
  EXPECT_EQ(GetControlData(pane, 0, 'tabi', sizeof back, &back, nullptr), noErr);
  EXPECT_EQ(back, 42u);
  void* drag = &back;
  EXPECT_EQ(SetControlProperty(inner, 'OvPr', 'DDiP', sizeof drag, &drag), noErr);
  void* dragBack = nullptr;
  EXPECT_EQ(GetControlProperty(inner, 'OvPr', 'DDiP', sizeof dragBack, nullptr, &dragBack), noErr);
  EXPECT_EQ(dragBack, drag);

  SetKeyboardFocus(window_, inner, kControlEditTextPart);
  HideControl(pane);
  EXPECT_FALSE(IsControlVisible(inner)) << "hidden with its embedder";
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

OSStatus CloseOnOK(EventHandlerCallRef, EventRef e, void*) {
  HICommand cmd;
  GetEventParameter(e, kEventParamDirectObject, typeHICommand, nullptr, sizeof cmd, nullptr, &cmd);
  if (cmd.commandID != 'ok  ') return eventNotHandledErr;
  DisposeWindow(FrontWindow());  // the dialog goes away from inside its own button's command
  return noErr;
}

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
  EXPECT_EQ(OVClickWindow(dialog, Point{70, 240}, 0, kEventMouseButtonPrimary, 1), noErr);
  EXPECT_FALSE(OVIsLiveWindow(dialog));
}

}  // namespace
