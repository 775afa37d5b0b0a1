/*
 * Builds menus, windows and controls from JSON descriptions and checks what the toolbox calls then
 * report about them. One test loads the application's real main menu from its own bundle; the
 * others share a fixture that points the main bundle at test data and opens its "Dialogs"
 * description. Interaction tests record the commands a window receives while scripted menu
 * answers, clicks and key presses are fed in. The bundle path, menu bar and window list are global
 * to the process, so a test has to put them back before the next one runs.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/carbon/controls/DataBrowser.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/ui/Nib.h"
#include "platform/carbon/windows/OVInput.h"

namespace {

// The commands the application dispatches and whose menu status it keeps:
// every one must be in the main menu bar.
const char* const kMainMenuCommands[] = {
    "View", "Dist", "Angl", "Dihd", "Dfpl", "Mbnd", "Bbnd", "Dele", "Frez", "Taut", "Acnf", "Algn", "Reac", "Dfpt",
    "Addf", "SrDB", "Mnmz", "Wire", "Blwr", "Tube", "Blsp", "Spfl", "Hide", "Ribn", "sLab", "Hydr", "HBnd", "Gmod",
    "Cupl", "Cntr", "Sing", "Mult", "Fwd ", "Back", "Play", "Paus", "aLst", "Tsch", "Tfwd", "Tbak", "Tlst", "Frz ",
    "FrzH", "Thaw", "ThwH", "Dfld", "!Con", "Con ", "undo", "new ", "Nmol", "open", "Amol", "Dmol", "clos", "cLst",
    "save", "svas", "JPEG", "PNGf", "PICT", "MooV", "PCss", "OINP", "OLST", "Oani", "Ostp", "Smil", "Stab", "Sybl",
    "Syb2", "Macr", "devi", "pdb ", "sdf ", "skc ", "tgf ", "xyz ", "Calc", "Scal", "SubO", "Rtrv", "Plot", "abou",
    "Subm", "pref", "Colr", "Labl", "pTab", "Outp", "Prop", "Spct", "Rgrs", "Surf", "Sprd", "Jmon", "DBsh", "rNot",
    "Help", "Stop", "More", "page", "prnt", "quit", "Vibr", "copy", "sall", "clea", "cut ", "past", "Fnd?", "FndN",
    "Spnt", "tgz ", "RtrM",
};

// Packs four bytes with the first one highest, so "Fwd " gives 0x46776420, trailing space
// included. The UInt8 casts keep a byte above 127 from sign-extending into its neighbours. The
// string must hold at least four bytes.
FourCharCode Code(const char* s) {
  return (FourCharCode(UInt8(s[0])) << 24) | (FourCharCode(UInt8(s[1])) << 16) | (FourCharCode(UInt8(s[2])) << 8) |
         FourCharCode(UInt8(s[3]));
}

// Walks the menu and, by recursion, each submenu, adding every non-zero command to a multiset so
// that a command found twice counts as 2. Items are numbered from 1.
void CountCommands(MenuRef m, std::multiset<UInt32>* out) {
  for (MenuItemIndex k = 1; k <= CountMenuItems(m); ++k) {
    // Reset for each item, so a lookup that writes nothing counts as no command instead of
    // repeating the previous item's.
    MenuCommand c = 0;
    GetMenuItemCommandID(m, k, &c);
    if (c) out->insert(c);
    MenuRef sub = nullptr;
    GetMenuItemHierarchicalMenu(m, k, &sub);
    if (sub) CountCommands(sub, out);
  }
}

TEST(MainMenu, CarriesEveryCommandOnceInItsMenus) {
  OVSetMainBundlePath(OV_BUNDLE_DIR);
  IBNibRef nib = nullptr;
  ASSERT_EQ(CreateNibReference(CFSTR("MainMenu"), &nib), noErr);
  ASSERT_EQ(SetMenuBarFromNib(nib, CFSTR("MainMenu")), noErr);
  // The reference goes before the menus are read: the installed menu bar must not depend on it.
  DisposeNibReference(nib);

  std::vector<std::string> titles;
  std::multiset<UInt32> commands;
  for (MenuRef m : OVMenuBarMenus()) {
    CFStringRef t;
    // A Copy call hands over a reference, released below once the text is in the buffer.
    CopyMenuTitleAsCFString(m, &t);
    char buf[64];
    CFStringGetCString(t, buf, sizeof buf, kCFStringEncodingUTF8);
    titles.push_back(buf);
    CFRelease(t);
    CountCommands(m, &commands);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"File", "Edit", "Model", "Geometry", "Build", "Setup", "Display",
                                              "Search", "Options", "Activities", "Window", "Help"}));
  // A count of 0 means the command is missing, 2 that two items send it; both fail, and the trace
  // names the command.
  for (const char* name : kMainMenuCommands) {
    SCOPED_TRACE(name);
    EXPECT_EQ(commands.count(Code(name)), 1u);
  }
  EXPECT_EQ(GetMenuID(GetMenuHandle(132)), 132);
  MenuRef model = GetMenuHandle(132), found = nullptr;
  MenuItemIndex item = 0;
  // With a null menu the search starts at the root menu, and index 1 asks for the first match. It
  // must land in the menu with id 132.
  ASSERT_EQ(GetIndMenuItemWithCommandID(nullptr, 'Gmod', 1, &found, &item), noErr);
  EXPECT_EQ(found, model) << "the global-model mark is read from the Model menu";
  // This test has no fixture to clean up after it, so it empties the global menu bar itself.
  ClearMenuBar();
}

// Opens the "Dialogs" description before each test and afterwards returns the process-wide state
// to empty, so tests may leave their windows open.
class DescriptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OVSetMainBundlePath(OV_TEST_DATA_DIR "/bundle");
    ASSERT_EQ(CreateNibReference(CFSTR("Dialogs"), &nib_), noErr);
  }
  // Disposes the head of the window list until the list is empty, then drops the bundle path and
  // any scripted menu answers a test did not use up.
  void TearDown() override {
    DisposeNibReference(nib_);
    while (GetWindowList()) DisposeWindow(GetWindowList());
    OVSetMainBundlePath(nullptr);
    OVClearMenuScript();
  }
  // Finds a control by its number under the 'OvPr' signature. A failed lookup is recorded but does
  // not stop the test, so the result may be null; callers that go on to depend on it assert on it.
  ControlRef Get(WindowRef w, SInt32 id) {
    ControlID cid = {'OvPr', id};
    ControlRef c = nullptr;
    EXPECT_EQ(GetControlByID(w, &cid, &c), noErr) << id;
    return c;
  }
  IBNibRef nib_ = nullptr;
};

TEST_F(DescriptionTest, WindowYieldsItsControlsByIdWithKindsAndValues) {
  WindowRef w = nullptr;
  ASSERT_EQ(CreateWindowFromNib(nib_, CFSTR("Calculations"), &w), noErr);
  WindowClass cls;
  GetWindowClass(w, &cls);
  EXPECT_EQ(cls, UInt32(kMovableModalWindowClass));
  WindowAttributes attrs;
  GetWindowAttributes(w, &attrs);
  // Compared for equality, not by mask, so an attribute the description did not ask for fails too.
  EXPECT_EQ(attrs, UInt32(kWindowStandardHandlerAttribute | kWindowCompositingAttribute));
  Rect content;
  GetWindowBounds(w, kWindowContentRgn, &content);
  EXPECT_EQ(content.right, 700);
  EXPECT_FALSE(IsWindowVisible(w)) << "shown by its owner after set-up";

  struct Row {
    SInt32 id;
    OSType kind;
    SInt32 value, minimum, maximum;
    bool visible, active;
  };
  // Popup and tab values are item numbers and start at 1: control 2001 has its second of three
  // items chosen. 2012 is the one hidden control and 2014 the one inactive control, so both flags
  // are seen in both states.
  const Row rows[] = {
      {2001, kControlKindPopupButton, 2, 1, 3, true, true},
      {2002, kControlKindPopupButton, 1, 1, 3, true, true},
      {2003, kControlKindEditUnicodeText, 0, 0, 0, true, true},
      {2005, kControlKindLittleArrows, 0, -9, 9, true, true},
      {2006, kControlKindRadioGroup, 1, 0, 2, true, true},
      {2008, kControlKindRadioButton, 0, 0, 1, true, true},
      {2009, kControlKindCheckBox, 1, 0, 2, true, true},
      {2010, kControlKindTabs, 1, 1, 2, true, true},
      {2011, kControlKindSlider, 4, 1, 64, true, true},
      {2012, kControlKindProgressBar, 0, 0, 100, false, true},
      {2014, kControlKindPushButton, 0, 0, 0, true, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    ControlRef c = Get(w, r.id);
    // Stops here on a missing control, since the calls below would be given a null one.
    ASSERT_NE(c, nullptr);
    ControlKind kind;
    GetControlKind(c, &kind);
    EXPECT_EQ(kind.kind, r.kind);
    EXPECT_EQ(GetControl32BitValue(c), r.value);
    EXPECT_EQ(GetControl32BitMinimum(c), r.minimum);
    EXPECT_EQ(GetControl32BitMaximum(c), r.maximum);
    EXPECT_EQ(bool(IsControlVisible(c)), r.visible);
    EXPECT_EQ(bool(IsControlActive(c)), r.active);
  }
  EXPECT_EQ(OVControlText(Get(w, 2003)), "OPT FREQ");
  ControlRef parent = nullptr;
  // Embedding comes from the description: the radio button 2008 must have the group 2006 as its
  // parent.
  GetSuperControl(Get(w, 2008), &parent);
  EXPECT_EQ(parent, Get(w, 2006));
  ControlFontStyleRec font;
  GetControlData(Get(w, 2004), 0, kControlFontStyleTag, sizeof font, &font, nullptr);
  EXPECT_EQ(font.font, -2);
  // Index 2 is the last of the three colour components, each running from 0 to 65535.
  EXPECT_EQ(font.foreColor[2], 65535);
  UInt32 command = 0;
  GetControlCommandID(Get(w, 2013), &command);
  EXPECT_EQ(command, UInt32('not!'));
  Str255 item;
  GetMenuItemText(GetControlPopupMenuHandle(Get(w, 2002)), 3, item);
  // A Str255 keeps its length in byte 0 and has no terminator, so the string is built from item +
  // 1 with item[0] characters, six here.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(item + 1), item[0]), "6-31G*");
}

// Appends the command's id to the vector passed as user data. Returning noErr marks the command as
// handled, so it goes no further than the window under test.
OSStatus RecordCommand(EventHandlerCallRef, EventRef e, void* data) {
  HICommand cmd;
  GetEventParameter(e, kEventParamDirectObject, typeHICommand, nullptr, sizeof cmd, nullptr, &cmd);
  static_cast<std::vector<UInt32>*>(data)->push_back(cmd.commandID);
  return noErr;
}

TEST_F(DescriptionTest, PopupClickSendsTheItemsCommandOrThePopupsOwn) {
  WindowRef w = nullptr;
  ASSERT_EQ(CreateWindowFromNib(nib_, CFSTR("Calculations"), &w), noErr);
  std::vector<UInt32> commands;
  EventTypeSpec spec = {kEventClassCommand, kEventCommandProcess};
  InstallEventHandler(GetWindowEventTarget(w), RecordCommand, 1, &spec, &commands, nullptr);
  // The answer is scripted before the click, because the menu is opened and answered inside
  // HandleControlClick.
  OVScriptMenuAnswer(1);
  EXPECT_EQ(HandleControlClick(Get(w, 2001), Point{20, 100}, 0, kControlActionProcAuto), kControlMenuPart);
  OVScriptMenuAnswer(3);
  HandleControlClick(Get(w, 2002), Point{50, 100}, 0, kControlActionProcAuto);
  // One command per click, in click order; a second send for the same choice would make the vector
  // longer and fail.
  EXPECT_EQ(commands, (std::vector<UInt32>{'MMFF', 'Basi'}));
  EXPECT_EQ(GetControl32BitValue(Get(w, 2002)), 3);
}

// Return and Escape in a dialog press its OK and Cancel buttons, from a
// one-line field too; a multi-line field keeps Return; a palette has a
// default button only when its description names one.
TEST_F(DescriptionTest, ReturnAndEscapePressTheDefaultAndCancelButtons) {
  struct Case {
    const char* window;
    SInt32 focus;  // field with the keyboard focus
    UInt16 code, character;
    UInt32 modifiers;
    UInt32 pressed;  // command sent, 0 for none
  };
  // "Ask" has both buttons, while "Finder" has a default but no cancel button, so Escape there
  // must send nothing. Field 3002 is the one that keeps Return, yet Escape still reaches the
  // cancel button from it.
  const Case cases[] = {
      {"Ask", 3001, kOVKeyCodeReturn, 13, 0, 'ok  '},
      {"Ask", 3001, kOVKeyCodeEnter, 3, 0, 'ok  '},
      {"Ask", 3001, kOVKeyCodeEscape, 27, 0, 'not!'},
      {"Ask", 3001, 47, '.', cmdKey, 'not!'},
      {"Ask", 3002, kOVKeyCodeReturn, 13, 0, 0},
      {"Ask", 3002, kOVKeyCodeEscape, 27, 0, 'not!'},
      {"Finder", 3101, kOVKeyCodeReturn, 13, 0, 'Find'},
      {"Finder", 3101, kOVKeyCodeEscape, 27, 0, 0},
  };
  // Each case gets a new window and an empty vector, so a press in one case cannot show up in the
  // next.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.window) + " key " + std::to_string(c.code));
    WindowRef w = nullptr;
    CFStringRef name = CFStringCreateWithCString(nullptr, c.window, kCFStringEncodingUTF8);
    ASSERT_EQ(CreateWindowFromNib(nib_, name, &w), noErr);
    CFRelease(name);
    std::vector<UInt32> commands;
    EventTypeSpec spec = {kEventClassCommand, kEventCommandProcess};
    InstallEventHandler(GetWindowEventTarget(w), RecordCommand, 1, &spec, &commands, nullptr);
    // The window must be shown and hold the user focus first, since OVPressKey sends its events to
    // the user focus target.
    ShowWindow(w);
    SetUserFocusWindow(w);
    SetKeyboardFocus(w, Get(w, c.focus), kControlFocusNextPart);
    OVPressKey(c.code, c.character, c.modifiers);
    // The whole vector is compared, so 'ok  ' expects exactly one command and 0 expects an empty
    // vector.
    EXPECT_EQ(commands, c.pressed ? std::vector<UInt32>{c.pressed} : std::vector<UInt32>{});
    // Disposed inside the loop, while the vector its handler points to is still in scope.
    DisposeWindow(w);
  }
}

TEST_F(DescriptionTest, DataBrowsersTakeColumnsAndFlagsFromTheirDescription) {
  WindowRef w = nullptr;
  ASSERT_EQ(CreateWindowFromNib(nib_, CFSTR("Hits"), &w), noErr);
  ControlRef browser = Get(w, 7);
  ASSERT_NE(browser, nullptr);
  UInt32 columns = 0;
  GetDataBrowserTableViewColumnCount(browser, &columns);
  EXPECT_EQ(columns, 2u);
  UInt16 height = 0, width = 0;
  GetDataBrowserTableViewRowHeight(browser, &height);
  EXPECT_EQ(height, 20);
  // Columns are looked up by property id, not by position, so 'sfCk' has to reach the browser as
  // the column's id.
  GetDataBrowserTableViewNamedColumnWidth(browser, 'sfCk', &width);
  EXPECT_EQ(width, 30);
  DataBrowserSelectionFlags flags = 0;
  GetDataBrowserSelectionFlags(browser, &flags);
  EXPECT_EQ(flags, DataBrowserSelectionFlags(kDataBrowserSelectOnlyOne));
  OVDataBrowserLayout l;
  ASSERT_TRUE(OVGetDataBrowserLayout(browser, &l));
  // Asserted because the checks below index into the vector.
  ASSERT_EQ(l.columns.size(), 2u);
  EXPECT_TRUE(l.columns[0].disclosure);
  EXPECT_EQ(l.columns[0].title, "Name");
  EXPECT_EQ(l.columns[1].right, 340) << "the last column fills the width";
  WindowRef bad = nullptr;
  // One faulty data browser makes the whole window fail with paramErr.
  EXPECT_EQ(CreateWindowFromNib(nib_, CFSTR("BadBrowser"), &bad), paramErr);
}

TEST_F(DescriptionTest, BrokenDescriptionsAreRefusedWithoutLeftovers) {
  // A non-null start value, so the null check below proves that the failing call cleared it.
  WindowRef w = reinterpret_cast<WindowRef>(1);
  EXPECT_EQ(CreateWindowFromNib(nib_, CFSTR("Broken"), &w), paramErr);
  EXPECT_EQ(w, nullptr);
  EXPECT_EQ(GetWindowList(), nullptr) << "the half-made window is gone";
  EXPECT_EQ(CreateWindowFromNib(nib_, CFSTR("BadBounds"), &w), paramErr);
  // The errors differ by cause: paramErr for a description that exists but cannot be used, "can't
  // find object" for a name the nib lacks, and "can't find nib file" for a missing nib.
  EXPECT_EQ(CreateWindowFromNib(nib_, CFSTR("NoSuchWindow"), &w), kIBCarbonRuntimeCantFindObject);
  IBNibRef other = nullptr;
  EXPECT_EQ(CreateNibReference(CFSTR("NoSuchNib"), &other), kIBCarbonRuntimeCantFindNibFile);
  // This path would lead back to the very description SetUp opens, so the refusal comes from the
  // form of the name and not from a missing file.
  EXPECT_EQ(CreateNibReference(CFSTR("../ui/Dialogs"), &other), kIBCarbonRuntimeCantFindNibFile)
      << "nib names are single names inside Resources/ui";
}

TEST_F(DescriptionTest, MenusAndResourcesById) {
  MenuRef isotopes = nullptr;
  ASSERT_EQ(CreateMenuFromNib(nib_, CFSTR("Isotopes"), &isotopes), noErr);
  // The separator counts as an item: it is number 2, between two ordinary items, and the checked
  // one is number 3.
  EXPECT_EQ(CountMenuItems(isotopes), 3);
  CharParameter mark;
  GetItemMark(isotopes, 3, &mark);
  EXPECT_EQ(mark, checkMark);
  EXPECT_FALSE(IsMenuItemEnabled(isotopes, 2)) << "separators are disabled";
  ReleaseMenu(isotopes);

  OVWindowResource wind;
  ASSERT_EQ(OVGetWindowResource(128, &wind), noErr);
  EXPECT_EQ(wind.windowClass, UInt32(kFloatingWindowClass));
  EXPECT_EQ(wind.bounds.bottom, 302);
  // The title belongs to the caller after a successful call.
  CFRelease(wind.title);
  EXPECT_EQ(OVGetWindowResource(129, &wind), resNotFound);
  // The same id 128 now yields a real window, which TearDown disposes together with the control
  // made in it.
  WindowRef palette = GetNewCWindow(128, nullptr, nullptr);
  ASSERT_NE(palette, nullptr);
  ControlRef popup = GetNewControl(1141, palette);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(GetControlOwner(popup), palette);
  MenuRef list = GetMenu(7000);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(GetMenuID(list), 7000);
  ReleaseMenu(list);
}

}  // namespace
