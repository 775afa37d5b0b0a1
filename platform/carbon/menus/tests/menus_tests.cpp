/*
 * Exercises menus from construction to command dispatch. The fixture builds a four-item menu with
 * one submenu, puts it in the bar and installs a status handler and a process handler on the
 * application target; the cases then choose items, press key equivalents or pop menus up. Handlers
 * and test bodies share one Status record: a test sets haveView, the status handler turns it into
 * enabling and marks, and the process handler logs the commands that ran. Scripted answers, the
 * presenter and key modifiers are shared beyond a single test, so they are cleared around their
 * use. A separate case without the fixture checks custom content supplied by registered view
 * classes.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/hiview/HIView.h"
#include "platform/carbon/menus/Menus.h"

namespace {

// A status handler in the style of the application's: enables items by a
// table, checks one, retitles another; ignores marks while key matching.
struct Status {
  // Command ids in the order they ran; it stays empty when a choice is refused or merely reported
  // to the caller.
  std::vector<UInt32> processed;
  bool haveView = false;
};

// Edits the item in place through the menu reference and index carried by the command. Commands it
// does not know return eventNotHandledErr, so an item such as 'pdb ' keeps the enabling it already
// had.
OSStatus UpdateStatus(EventHandlerCallRef, EventRef e, void* data) {
  auto* s = static_cast<Status*>(data);
  HICommand cmd;
  UInt32 context = 0;
  GetEventParameter(e, kEventParamDirectObject, typeHICommand, nullptr, sizeof cmd, nullptr, &cmd);
  GetEventParameter(e, kEventParamMenuContext, typeUInt32, nullptr, sizeof context, nullptr, &context);
  // Must come before the switch: the cases use cmd.menu, which is meaningful only for a command
  // that came from a menu.
  if (!(cmd.attributes & kHICommandFromMenu)) return eventNotHandledErr;
  switch (cmd.commandID) {
    case 'Wire':
      if (s->haveView) EnableMenuItem(cmd.menu.menuRef, cmd.menu.menuItemIndex);
      else DisableMenuItem(cmd.menu.menuRef, cmd.menu.menuItemIndex);
      if (!(context & kMenuContextKeyMatching)) CheckMenuItem(cmd.menu.menuRef, cmd.menu.menuItemIndex, s->haveView);
      return noErr;
    case 'Dfpt':
      SetMenuItemTextWithCFString(cmd.menu.menuRef, cmd.menu.menuItemIndex,
                                  (GetCurrentEventKeyModifiers() & shiftKey) ? CFSTR("Define Ligand") : CFSTR("Define Point"));
      return noErr;
    default: return eventNotHandledErr;
  }
}

// Returning noErr marks the command as handled, and that status is what OVChooseMenuItem hands
// back to the tests.
OSStatus Process(EventHandlerCallRef, EventRef e, void* data) {
  HICommand cmd;
  GetEventParameter(e, kEventParamDirectObject, typeHICommand, nullptr, sizeof cmd, nullptr, &cmd);
  static_cast<Status*>(data)->processed.push_back(cmd.commandID);
  return noErr;
}

class MenusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OVEventLoopReset();
    // An answer left queued by an earlier test would otherwise be taken by the first menu popped
    // up here.
    OVClearMenuScript();
    // Items are numbered from 1 in the order appended: 1 Wire, 2 the separator, 3 Define Point, 4
    // Export. The tests use these numbers directly, so a new item belongs at the end.
    CreateNewMenu(132, 0, &model_);
    SetMenuTitleWithCFString(model_, CFSTR("Model"));
    AppendMenuItemTextWithCFString(model_, CFSTR("Wire"), 0, 'Wire', nullptr);
    AppendMenuItemTextWithCFString(model_, CFSTR("-"), kMenuItemAttrSeparator, 0, nullptr);
    AppendMenuItemTextWithCFString(model_, CFSTR("Define Point"), 0, 'Dfpt', nullptr);
    AppendMenuItemTextWithCFString(model_, CFSTR("Export"), 0, 0, nullptr);
    CreateNewMenu(200, 0, &exportMenu_);
    AppendMenuItemTextWithCFString(exportMenu_, CFSTR("PDB"), 0, 'pdb ', nullptr);
    // Item 4 is Export, so it has to be appended before this call. It has command id 0 and
    // therefore gets no status event of its own.
    SetMenuItemHierarchicalMenu(model_, 4, exportMenu_);
    // No modifiers are set, so the equivalent is the command key with 1 and nothing else.
    SetItemCmd(model_, 1, '1');
    // Lookup by id and the key-equivalent search go through the menu bar, so the menu has to be in
    // it.
    InsertMenu(model_, 0);
    EventTypeSpec status = {kEventClassCommand, kEventCommandUpdateStatus};
    EventTypeSpec process = {kEventClassCommand, kEventCommandProcess};
    InstallEventHandler(GetApplicationEventTarget(), UpdateStatus, 1, &status, &status_, &h1_);
    InstallEventHandler(GetApplicationEventTarget(), Process, 1, &process, &status_, &h2_);
  }
  void TearDown() override {
    // The handlers hold a pointer to status_, so they must be gone before the fixture is
    // destroyed.
    RemoveEventHandler(h1_);
    RemoveEventHandler(h2_);
    ClearMenuBar();
    ReleaseMenu(exportMenu_);
    ReleaseMenu(model_);
    // The shift state set by one test would otherwise change the Define Point title in the next.
    OVSetKeyModifiers(0);
  }
  MenuRef model_ = nullptr, exportMenu_ = nullptr;
  EventHandlerRef h1_ = nullptr, h2_ = nullptr;
  Status status_;
};

TEST_F(MenusTest, ItemsAreFoundByCommandAndIdThroughSubmenus) {
  EXPECT_EQ(GetMenuHandle(132), model_);
  EXPECT_EQ(GetMenuHandle(200), exportMenu_) << "submenus of the bar are found by id";
  MenuRef found = nullptr;
  MenuItemIndex item = 0;
  // A null menu searches the bar, and index 1 asks for the first match, here one level down in the
  // Export submenu.
  ASSERT_EQ(GetIndMenuItemWithCommandID(nullptr, 'pdb ', 1, &found, &item), noErr);
  EXPECT_EQ(found, exportMenu_);
  EXPECT_EQ(item, 1);
  EXPECT_EQ(GetIndMenuItemWithCommandID(nullptr, 'none', 1, &found, &item), menuItemNotFoundErr);
  Str255 text;
  GetMenuItemText(model_, 3, text);
  // A Pascal string keeps its length in byte 0, so the characters start at text + 1.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), "Define Point");
  DeleteMenuItem(model_, 2);
  EXPECT_EQ(CountMenuItems(model_), 3);
}

TEST_F(MenusTest, ChoosingAnItemUpdatesItsStatusFirst) {
  EXPECT_EQ(OVChooseMenuItem(model_, 1), eventNotHandledErr) << "disabled without a view";
  // Starts at a value that is neither noMark nor checkMark, so the check shows that GetItemMark
  // wrote it.
  CharParameter mark = -1;
  GetItemMark(model_, 1, &mark);
  EXPECT_EQ(mark, noMark);
  EXPECT_TRUE(status_.processed.empty());
  status_.haveView = true;
  EXPECT_EQ(OVChooseMenuItem(model_, 1), noErr);
  GetItemMark(model_, 1, &mark);
  EXPECT_EQ(mark, checkMark);
  EXPECT_EQ(status_.processed, std::vector<UInt32>{'Wire'});
  OVSetKeyModifiers(shiftKey);
  OVUpdateMenuStatus(model_, kMenuContextMenuBarTracking);
  CFStringRef title = nullptr;
  CopyMenuItemTextAsCFString(model_, 3, &title);
  EXPECT_TRUE(CFEqual(title, CFSTR("Define Ligand")));
  // The copied title is owned by the caller and has to be released.
  CFRelease(title);
}

// A submenu that disables itself when all its items are off takes its
// parent item along; a plain submenu leaves its parent as it was.
TEST_F(MenusTest, AnAutoDisableSubmenusParentFollowsItsItems) {
  MenuRef automatic = nullptr;
  CreateNewMenu(201, kMenuAttrAutoDisable, &automatic);
  AppendMenuItemTextWithCFString(automatic, CFSTR("Wire"), 0, 'Wire', nullptr);
  // Appended without the disabled attribute, yet the parent is expected to go off when Wire does,
  // so a separator must not count as an enabled item.
  AppendMenuItemTextWithCFString(automatic, CFSTR("-"), kMenuItemAttrSeparator, 0, nullptr);
  AppendMenuItemTextWithCFString(model_, CFSTR("Styles"), 0, 0, nullptr);
  const MenuItemIndex parent = CountMenuItems(model_);
  SetMenuItemHierarchicalMenu(model_, parent, automatic);
  // The test gives up its own reference here and relies on the parent item to keep the submenu
  // alive for the loop below.
  ReleaseMenu(automatic);
  struct Case {
    bool haveView;
    bool parentOn;
  } cases[] = {{false, false}, {true, true}, {false, false}};
  // Off, on, then off again, so the parent is seen to change in both directions and not just to
  // keep its first state.
  for (const Case& c : cases) {
    status_.haveView = c.haveView;
    OVUpdateMenuStatus(model_, kMenuContextPullDown);
    EXPECT_EQ(IsMenuItemEnabled(model_, parent) != 0, c.parentOn) << "with a view: " << c.haveView;
    EXPECT_TRUE(IsMenuItemEnabled(model_, 4)) << "the plain submenu's parent stays as it was";
  }
}

TEST_F(MenusTest, KeyEquivalentsMatchTheirModifiersAndLeaveMarksAlone) {
  status_.haveView = true;
  CheckMenuItem(model_, 1, false);
  EXPECT_EQ(OVMenuKey('1', cmdKey | shiftKey), eventNotHandledErr) << "shift not part of the equivalent";
  EXPECT_EQ(OVMenuKey('1', 0), eventNotHandledErr) << "the command key is needed";
  EXPECT_EQ(OVMenuKey('1', cmdKey), noErr);
  // One entry only: the two presses that did not match must not have run anything.
  EXPECT_EQ(status_.processed, std::vector<UInt32>{'Wire'});
  CharParameter mark = -1;
  GetItemMark(model_, 1, &mark);
  EXPECT_EQ(mark, noMark) << "key matching only decides enabling";
}

TEST_F(MenusTest, PopUpAndContextualMenusAreAnsweredByTheScript) {
  OVScriptMenuAnswer(3);
  // The menu id sits in the high 16 bits: 132 * 65536 + 3 = 8650755.
  EXPECT_EQ(PopUpMenuSelect(model_, 0, 0, 1), (132 << 16) | 3);
  EXPECT_EQ(OVLastPoppedUpMenu().size(), 4u);
  UInt32 type = 99;
  MenuID id = -1;
  MenuItemIndex item = 99;
  // The single scripted answer was used up above and no presenter is set, so this menu counts as
  // dismissed.
  EXPECT_EQ(ContextualMenuSelect(model_, Point{0, 0}, false, 0, nullptr, nullptr, &type, &id, &item), userCanceledErr);
  EXPECT_EQ(type, kCMNothingSelected);
  OVScriptMenuAnswer(1);
  status_.haveView = false;
  EXPECT_EQ(ContextualMenuSelect(model_, Point{0, 0}, false, 0, nullptr, nullptr, &type, &id, &item), userCanceledErr)
      << "a disabled item cannot be chosen";
  status_.haveView = true;
  OVScriptMenuAnswer(1);
  EXPECT_EQ(ContextualMenuSelect(model_, Point{0, 0}, false, 0, nullptr, nullptr, &type, &id, &item), noErr);
  EXPECT_EQ(type, kCMMenuItemSelected);
  EXPECT_EQ(id, 132);
  EXPECT_EQ(item, 1);
  EXPECT_TRUE(status_.processed.empty()) << "the caller acts on the choice";
}

TEST_F(MenusTest, AChoiceInASubmenuNamesTheSubmenuAndRunsItsCommand) {
  status_.haveView = true;
  // Contextual and pop-up menus report the submenu's id and item.
  OVScriptMenuPath({4, 1});
  UInt32 type = 0;
  MenuID id = 0;
  MenuItemIndex item = 0;
  EXPECT_EQ(ContextualMenuSelect(model_, Point{0, 0}, false, 0, nullptr, nullptr, &type, &id, &item), noErr);
  EXPECT_EQ(type, kCMMenuItemSelected);
  EXPECT_EQ(id, 200);
  EXPECT_EQ(item, 1);
  OVScriptMenuPath({4, 1});
  EXPECT_EQ(PopUpMenuSelect(model_, 0, 0, 1), (200 << 16) | 1);
  // Paths that lead nowhere dismiss the menu instead of choosing a stray item.
  const std::vector<std::vector<MenuItemIndex>> strays = {{1, 1}, {4, 2}, {9, 1}, {4, 1, 1}};
  // Item 1 has no submenu, Export has no item 2, the menu has no item 9, and PDB has nothing below
  // it to step into.
  for (const auto& path : strays) {
    OVScriptMenuPath(path);
    EXPECT_EQ(PopUpMenuSelect(model_, 0, 0, 1), 0) << "path of " << path.size() << " from " << path[0];
  }
  // A popup control's answer is an item of its own menu: a submenu's item is none.
  OVScriptMenuPath({4, 1});
  EXPECT_EQ(OVNextMenuAnswer(model_), 0);
  // The presenter answers with the submenu; choosing it runs the command.
  OVSetMenuPresenter([](MenuRef menu, Point) -> OVMenuChoice {
    MenuRef sub = nullptr;
    GetMenuItemHierarchicalMenu(menu, 4, &sub);
    return OVMenuChoice{sub, 1};
  });
  const OVMenuChoice c = OVNextMenuChoice(model_);
  // The presenter is shared, so it is removed at once; left in place it would answer unscripted
  // menus in later tests.
  OVSetMenuPresenter(nullptr);
  EXPECT_EQ(c.menu, exportMenu_);
  EXPECT_EQ(OVChooseMenuItem(c.menu, c.item), noErr);
  EXPECT_EQ(status_.processed, std::vector<UInt32>{'pdb '});
}

TEST_F(MenusTest, UnscriptedMenusGoToThePresenterAtTheirPlace) {
  // Static because a lambda passed as a plain function pointer cannot capture locals; hence also
  // the explicit reset below.
  static Point shownAt;
  static MenuRef shown;
  shownAt = Point{0, 0};
  shown = nullptr;
  OVSetMenuPresenter([](MenuRef menu, Point where) -> OVMenuChoice {
    shown = menu;
    shownAt = where;
    return OVMenuChoice{menu, 3};
  });
  EXPECT_EQ(PopUpMenuSelect(model_, 120, 40, 1), (132 << 16) | 3);
  EXPECT_EQ(shown, model_);
  EXPECT_EQ(shownAt.v, 120);
  EXPECT_EQ(shownAt.h, 40);
  UInt32 type = 0;
  MenuID id = 0;
  MenuItemIndex item = 0;
  EXPECT_EQ(ContextualMenuSelect(model_, Point{300, 200}, false, 0, nullptr, nullptr, &type, &id, &item), noErr);
  EXPECT_EQ(item, 3);
  EXPECT_EQ(shownAt.v, 300);
  OVScriptMenuAnswer(4);
  EXPECT_EQ(PopUpMenuSelect(model_, 0, 0, 1), (132 << 16) | 4) << "the script comes first";
  OVSetMenuPresenter(nullptr);
  EXPECT_EQ(PopUpMenuSelect(model_, 0, 0, 1), 0) << "headless, nothing is chosen";
}

// A custom menu content: two cells side by side, 50 x 20 each.
OSStatus GridContent(EventHandlerCallRef next, EventRef e, void*) {
  if (GetEventClass(e) == kEventClassHIObject) {
    // Initialization is passed on so that the base view class can set itself up as well.
    if (GetEventKind(e) == kEventHIObjectInitialize) return CallNextEventHandler(next, e);
    return noErr;  // construct (no instance record) and destruct
  }
  switch (GetEventKind(e)) {
    case kEventControlGetOptimalBounds: {
      // A Rect is ordered top, left, bottom, right, so this is 100 wide and 20 high.
      Rect r = {0, 0, 20, 100};
      SetEventParameter(e, kEventParamControlOptimalBounds, typeQDRectangle, sizeof r, &r);
      return noErr;
    }
    case kEventControlHitTest: {
      HIPoint p;
      GetEventParameter(e, kEventParamMouseLocation, typeHIPoint, nullptr, sizeof p, nullptr, &p);
      // Integer division picks the cell: x 0 to 49 gives part 1, 50 to 99 gives part 2. The test's
      // Point{5, 70} is v 5, h 70, so 1 + 70 / 50 = 2; with v 30 it falls below the cells and
      // gives 0.
      ControlPartCode part = p.y < 20 && p.x >= 0 && p.x < 100 ? ControlPartCode(1 + int(p.x) / 50) : 0;
      SetEventParameter(e, kEventParamControlPart, typeControlPartCode, sizeof part, &part);
      return noErr;
    }
    default:
      return eventNotHandledErr;
  }
}

TEST(CustomMenus, ContentAnswersThroughItsClassAndMustBeAMenuView) {
  // kEventControlGetPartRegion is left out on purpose of the check below: without it, asking for a
  // part's bounds ends in eventNotHandledErr. The count of 5 passed at registration must match
  // this table.
  const EventTypeSpec events[] = {{kEventClassHIObject, kEventHIObjectConstruct},
                                  {kEventClassHIObject, kEventHIObjectInitialize},
                                  {kEventClassHIObject, kEventHIObjectDestruct},
                                  {kEventClassControl, kEventControlGetOptimalBounds},
                                  {kEventClassControl, kEventControlHitTest}};
  ASSERT_EQ(HIObjectRegisterSubclass(CFSTR("com.orvanta.test.grid"), kHIMenuViewClassID, 0, GridContent, 5, events,
                                     nullptr, nullptr),
            noErr);
  // Same handler and events as the grid class, so the base class is the only thing that can make
  // CreateCustomMenu refuse it.
  ASSERT_EQ(HIObjectRegisterSubclass(CFSTR("com.orvanta.test.plainview"), kHIViewClassID, 0, GridContent, 5, events,
                                     nullptr, nullptr),
            noErr);
  MenuDefSpec def = {kMenuDefClassID, {CFSTR("com.orvanta.test.grid"), nullptr}};
  MenuRef menu = nullptr;
  ASSERT_EQ(CreateCustomMenu(&def, 300, 0, &menu), noErr);
  ASSERT_NE(OVMenuContentView(menu), nullptr);
  EXPECT_TRUE(HIObjectIsOfClass(reinterpret_cast<HIObjectRef>(OVMenuContentView(menu)), kHIMenuViewClassID));
  AppendMenuItemTextWithCFString(menu, CFSTR("a"), 0, 0, nullptr);
  AppendMenuItemTextWithCFString(menu, CFSTR("b"), 0, 0, nullptr);
  Rect r;
  ASSERT_EQ(OVMenuContentOptimalBounds(menu, &r), noErr);
  EXPECT_EQ(r.right, 100);
  EXPECT_EQ(OVMenuContentHitTest(menu, Point{5, 70}), 2);
  EXPECT_EQ(OVMenuContentHitTest(menu, Point{30, 70}), 0);
  EXPECT_EQ(OVMenuContentPartBounds(menu, 1, &r), eventNotHandledErr) << "the class gives no region";
  DisposeMenu(menu);

  MenuRef plain = nullptr;
  def.view.classID = CFSTR("com.orvanta.test.plainview");
  EXPECT_EQ(CreateCustomMenu(&def, 301, 0, &plain), paramErr) << "content must be a menu view";
  EXPECT_EQ(OVMenuContentView(nullptr), nullptr);
}

}  // namespace
