// Menus and the menu bar.
//
// [x] CreateNewMenu, RetainMenu, ReleaseMenu, DisposeMenu, titles,
//     kMenuAttrAutoDisable (a submenu's parent item follows its items)
// [x] items: text, command id, key equivalent and modifiers, mark (0x12
//     check), enable, attributes, hierarchical menus, command-key character
// [x] the menu bar: InsertMenu, DeleteMenu, GetMenuHandle, ClearMenuBar,
//     the hierarchical list (InsertMenu with -1)
// [x] menu command status: {'cmds', kEventCommandUpdateStatus} per item
// [x] choosing an item (OVChooseMenuItem) and key equivalents (OVMenuKey)
// [x] PopUpMenuSelect, ContextualMenuSelect: answered by the presenter or
//     by the menu script in tests, which also records what was shown
// [x] custom menus (CreateCustomMenu) whose content view is of a class
//     registered over kHIMenuViewClassID: optimal size, hit test, part
//     bounds and drawing asked of the class (OVMenuContent*)
// [ ] menu drawing (the presenter), icons, dynamic items
// Differences from the Mac behaviour:
// - Without a presenter and without a scripted answer, a popped-up menu is
//   dismissed (nothing chosen).
#pragma once

#include <string>
#include <vector>

#include "platform/carbon/events/CarbonEvents.h"
#include "platform/carbon/qd/QDCanvas.h"
#include "platform/cf/CFString.h"

typedef UInt32 MenuAttributes;
enum : MenuAttributes {
  // The menu's parent item is enabled exactly while one of its items is
  // (OVUpdateMenuStatus decides it after the items' own status).
  kMenuAttrAutoDisable = 1u << 2,
};
typedef UInt32 MenuItemAttributes;
enum : MenuItemAttributes {
  kMenuItemAttrDisabled = 1u << 0,
  kMenuItemAttrIconDisabled = 1u << 1,
  kMenuItemAttrSubmenuParentChoosable = 1u << 2,
  kMenuItemAttrDynamic = 1u << 3,
  kMenuItemAttrNotPreviousAlternate = 1u << 4,
  kMenuItemAttrHidden = 1u << 5,
  kMenuItemAttrSeparator = 1u << 6,
  kMenuItemAttrSectionHeader = 1u << 7,
  kMenuItemAttrIgnoreMeta = 1u << 8,
};

// Menu context bits of kEventCommandUpdateStatus.
enum : UInt32 {
  kMenuContextMenuBar = 1u << 0,
  kMenuContextPullDown = 1u << 8,
  kMenuContextPopUp = 1u << 9,
  kMenuContextSubmenu = 1u << 10,
  kMenuContextMenuBarTracking = 1u << 16,
  kMenuContextPopUpTracking = 1u << 17,
  kMenuContextKeyMatching = 1u << 18,
  kMenuContextMenuEnabling = 1u << 19,
  kMenuContextCommandIDSearch = 1u << 20,
};

// Modifier bits of menu key equivalents (SetMenuItemModifiers).
enum : UInt8 {
  kMenuNoModifiers = 0,
  kMenuShiftModifier = 1 << 0,
  kMenuOptionModifier = 1 << 1,
  kMenuControlModifier = 1 << 2,
  kMenuNoCommandModifier = 1 << 3,
};

const CharParameter checkMark = 0x12;
const CharParameter noMark = 0;
const CharParameter hMenuCmd = 0x1B;  // command character marking a hierarchical item

OSStatus CreateNewMenu(MenuID id, MenuAttributes attributes, MenuRef* out);
MenuRef NewMenu(MenuID id, ConstStringPtr title);
OSStatus RetainMenu(MenuRef menu);
OSStatus ReleaseMenu(MenuRef menu);
void DisposeMenu(MenuRef menu);
MenuID GetMenuID(MenuRef menu);
OSStatus SetMenuTitleWithCFString(MenuRef menu, CFStringRef title);
OSStatus CopyMenuTitleAsCFString(MenuRef menu, CFStringRef* out);
EventTargetRef GetMenuEventTarget(MenuRef menu);

UInt16 CountMenuItems(MenuRef menu);
OSStatus AppendMenuItemTextWithCFString(MenuRef menu, CFStringRef text, MenuItemAttributes attributes,
                                        MenuCommand command, MenuItemIndex* outIndex);
OSStatus InsertMenuItemTextWithCFString(MenuRef menu, CFStringRef text, MenuItemIndex afterItem,
                                        MenuItemAttributes attributes, MenuCommand command);
void DeleteMenuItem(MenuRef menu, MenuItemIndex item);
OSStatus DeleteMenuItems(MenuRef menu, MenuItemIndex first, UInt32 count);
OSStatus SetMenuItemTextWithCFString(MenuRef menu, MenuItemIndex item, CFStringRef text);
OSStatus CopyMenuItemTextAsCFString(MenuRef menu, MenuItemIndex item, CFStringRef* out);
// Pascal-string forms, text in Mac Roman.
void SetMenuItemText(MenuRef menu, MenuItemIndex item, ConstStringPtr text);
void GetMenuItemText(MenuRef menu, MenuItemIndex item, Str255 text);

OSStatus SetMenuItemCommandID(MenuRef menu, MenuItemIndex item, MenuCommand command);
OSStatus GetMenuItemCommandID(MenuRef menu, MenuItemIndex item, MenuCommand* out);
OSStatus GetIndMenuItemWithCommandID(MenuRef menu, MenuCommand command, UInt32 index, MenuRef* outMenu,
                                     MenuItemIndex* outIndex);
void EnableMenuCommand(MenuRef menu, MenuCommand command);
void DisableMenuCommand(MenuRef menu, MenuCommand command);
void SetItemCmd(MenuRef menu, MenuItemIndex item, CharParameter cmdChar);
void GetItemCmd(MenuRef menu, MenuItemIndex item, CharParameter* cmdChar);
OSStatus SetMenuItemModifiers(MenuRef menu, MenuItemIndex item, UInt8 modifiers);
OSStatus GetMenuItemModifiers(MenuRef menu, MenuItemIndex item, UInt8* modifiers);
void SetItemMark(MenuRef menu, MenuItemIndex item, CharParameter mark);
void GetItemMark(MenuRef menu, MenuItemIndex item, CharParameter* mark);
void CheckMenuItem(MenuRef menu, MenuItemIndex item, Boolean checked);
// Item 0 stands for the whole menu.
void EnableMenuItem(MenuRef menu, MenuItemIndex item);
void DisableMenuItem(MenuRef menu, MenuItemIndex item);
Boolean IsMenuItemEnabled(MenuRef menu, MenuItemIndex item);
OSStatus ChangeMenuItemAttributes(MenuRef menu, MenuItemIndex item, MenuItemAttributes setThese,
                                  MenuItemAttributes clearThese);
OSStatus GetMenuItemAttributes(MenuRef menu, MenuItemIndex item, MenuItemAttributes* out);
OSStatus SetMenuItemHierarchicalMenu(MenuRef menu, MenuItemIndex item, MenuRef submenu);
OSStatus GetMenuItemHierarchicalMenu(MenuRef menu, MenuItemIndex item, MenuRef* out);
OSStatus SetMenuItemRefCon(MenuRef menu, MenuItemIndex item, UInt32 refCon);
OSStatus GetMenuItemRefCon(MenuRef menu, MenuItemIndex item, UInt32* refCon);

// Menu bar. beforeID 0 appends; -1 (hierMenu) puts the menu in the
// hierarchical list, where GetMenuHandle also finds it.
const MenuID hierMenu = -1;
void InsertMenu(MenuRef menu, MenuID beforeID);
void DeleteMenu(MenuID id);
MenuRef GetMenuHandle(MenuID id);
#define GetMenuRef(id) GetMenuHandle(id)
void ClearMenuBar();
void DrawMenuBar();
void InvalMenuBar();
OSStatus SetRootMenu(MenuRef menu);
OSStatus AcquireRootMenu(MenuRef* out);
// The menus of the bar, left to right.
std::vector<MenuRef> OVMenuBarMenus();
void InitContextualMenus();

// Sends {'cmds', kEventCommandUpdateStatus} for every item with a command
// id, with the given menu context, to the user focus; handlers enable,
// check and retitle the items. The parent item of a submenu with
// kMenuAttrAutoDisable is then enabled exactly when one of the submenu's
// items is.
void OVUpdateMenuStatus(MenuRef menu, UInt32 context);
// Chooses an item as a person does: status update, then, when the item is
// enabled and has a command id, {'cmds', kEventCommandProcess} to the user
// focus. Returns the command's status, or menuItemNotFoundErr / a disabled
// item's eventNotHandledErr.
OSStatus OVChooseMenuItem(MenuRef menu, MenuItemIndex item);
// The key-equivalent search of the menu bar for a command-key press;
// eventNotHandledErr when no enabled item has the key.
OSStatus OVMenuKey(UInt16 charCode, UInt32 modifiers);

// Pops the menu up and returns (menu id << 16) | item, 0 when dismissed.
SInt32 PopUpMenuSelect(MenuRef menu, short top, short left, short popUpItem);
typedef UInt32 ContextualMenuResult;
enum : UInt32 { kCMNothingSelected = 0, kCMMenuItemSelected = 1, kCMShowHelpSelected = 3 };
OSStatus ContextualMenuSelect(MenuRef menu, Point globalLocation, Boolean reserved, UInt32 helpType,
                              ConstStringPtr helpItemString, const void* selection, UInt32* outUserSelectionType,
                              MenuID* outMenuID, MenuItemIndex* outMenuItem);

// ---------------------------------------------------------------- script

// Queues the answer of the next popped-up menu (popup controls, PopUpMenuSelect,
// ContextualMenuSelect): the item index, 0 to dismiss.
void OVScriptMenuAnswer(MenuItemIndex item);
// Queues a choice inside hierarchical submenus: the item of the shown menu,
// then the item of each submenu opened on the way ({6, 2}: item 2 of item
// 6's submenu).
void OVScriptMenuPath(const std::vector<MenuItemIndex>& path);
void OVClearMenuScript();
// The items shown by the last popped-up menu, as texts.
std::vector<std::string> OVLastPoppedUpMenu();
// Takes the next scripted answer; without one, the screen presenter shows
// the menu at `where` (global; v < 0: at the mouse) and returns the item
// chosen. 0 when dismissed or when there is neither.
// An item of a submenu chosen there is not an item of `shown`: 0.
MenuItemIndex OVNextMenuAnswer(MenuRef shown, Point where = Point{-1, -1});
// A choice from a menu or one of its submenus: the menu the item is in.
struct OVMenuChoice {
  MenuRef menu = nullptr;
  MenuItemIndex item = 0;  // 0: dismissed
};
// As OVNextMenuAnswer, but a choice inside a submenu names that submenu.
OVMenuChoice OVNextMenuChoice(MenuRef shown, Point where = Point{-1, -1});
// The screen presenter's menus (NULL: none, headless).
typedef OVMenuChoice (*OVMenuPresenter)(MenuRef menu, Point where);
void OVSetMenuPresenter(OVMenuPresenter presenter);

// ------------------------------------------------------------ custom menus
// A custom menu's content is a view of a class registered with
// HIObjectRegisterSubclass over kHIMenuViewClassID. The class answers
// kEventControlGetOptimalBounds (kEventParamControlOptimalBounds),
// kEventControlHitTest (kEventParamControlPart: the item), kEventControl-
// GetPartRegion (kEventParamControlRegion, the part's bounds) and
// kEventControlDraw (kEventParamGrafPort; the highlighted item is the view's
// hilite, GetControlHilite).
enum : UInt32 { kMenuDefProcPtr = 0, kMenuDefClassID = 1 };
struct MenuDefSpec {
  UInt32 defType;  // kMenuDefClassID
  struct {
    CFStringRef classID;
    EventRef initEvent;  // may be null
  } view;
};
OSStatus CreateCustomMenu(const MenuDefSpec* def, MenuID id, MenuAttributes attributes, MenuRef* out);
// The content view of a custom menu; null for a standard menu.
HIViewRef OVMenuContentView(MenuRef menu);
OSStatus OVMenuContentOptimalBounds(MenuRef menu, Rect* bounds);
// The item at a point of the content (content coordinates); 0 for none.
MenuItemIndex OVMenuContentHitTest(MenuRef menu, Point where);
// eventNotHandledErr when the class gives no region for the part.
OSStatus OVMenuContentPartBounds(MenuRef menu, MenuItemIndex part, Rect* bounds);
// Draws the content with `highlighted` (0: none) into the canvas.
OSStatus OVMenuContentDraw(MenuRef menu, CGrafPtr canvas, MenuItemIndex highlighted);
