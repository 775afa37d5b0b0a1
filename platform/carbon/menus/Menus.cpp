// Menu records, the menu bar, command status and the menu script.
#include "platform/carbon/menus/Menus.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>

#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/hiview/HIView.h"
#include "platform/cf/CFInternal.h"

// A reference-counted menu. Creation gives the caller one reference; each list that holds the menu
// and each item that has it as a submenu add one more. The last ReleaseMenu frees the event
// target, the content view and the references to submenus. Item numbers start at 1, and 0 stands
// for the whole menu or for no choice.
struct OpaqueMenuRef {
  struct Item {
    std::string text;  // UTF-8
    MenuCommand command = 0;
    CharParameter cmdChar = 0;  // key equivalent, or hMenuCmd for a hierarchical item
    UInt8 modifiers = kMenuNoModifiers;
    CharParameter mark = 0;
    MenuItemAttributes attributes = 0;  // kMenuItemAttrDisabled marks a disabled item
    MenuRef submenu = nullptr;          // retained
    UInt32 refCon = 0;
  };
  MenuID id = 0;
  std::string title;
  std::vector<Item> items;  // item k is items[k - 1]
  bool enabled = true;      // item 0: the whole menu
  MenuAttributes attributes = 0;  // kMenuAttrAutoDisable
  int rc = 1;
  EventTargetRef target = nullptr;
  HIViewRef content = nullptr;  // custom menus: the content view, owned
  // Gives nullptr for 0 and for numbers past the end, which is the range check the item calls rely
  // on. The pointer goes stale once items are inserted or deleted.
  Item* item(MenuItemIndex k) { return k >= 1 && k <= items.size() ? &items[k - 1u] : nullptr; }
};

namespace {
std::vector<MenuRef> gMenuBar;    // left to right, retained
std::vector<MenuRef> gHierMenus;  // the hierarchical list, retained
// Taken from the front, one path for each menu shown.
std::deque<std::vector<MenuItemIndex>> gAnswers;  // each a path through submenus
std::vector<std::string> gLastShown;
}  // namespace

OSStatus CreateNewMenu(MenuID id, MenuAttributes attributes, MenuRef* out) {
  if (!out) return paramErr;
  auto* m = new OpaqueMenuRef();
  m->id = id;
  m->attributes = attributes;
  // Owned by the menu; ReleaseMenu disposes it.
  m->target = OVNewEventTarget(GetApplicationEventTarget(), m, nullptr);
  *out = m;
  return noErr;
}

MenuRef NewMenu(MenuID id, ConstStringPtr title) {
  MenuRef m = nullptr;
  CreateNewMenu(id, 0, &m);
  std::string utf8;
  // A Pascal string: title[0] holds the length and the bytes follow. If it can't be converted, the
  // title stays empty.
  if (title && OVConvertToUTF8(reinterpret_cast<const char*>(title + 1), title[0], kCFStringEncodingMacRoman, &utf8))
    m->title = utf8;
  return m;
}

OSStatus RetainMenu(MenuRef m) {
  if (!m) return paramErr;
  ++m->rc;
  return noErr;
}

OSStatus ReleaseMenu(MenuRef m) {
  if (!m) return paramErr;
  // Only the last reference goes on to tear the menu down.
  if (--m->rc > 0) return noErr;
  // Gives back the items' references, which can free whole chains of submenus.
  for (auto& it : m->items)
    if (it.submenu) ReleaseMenu(it.submenu);
  OVDisposeEventTarget(m->target);
  if (m->content) DisposeControl(m->content);
  delete m;
  return noErr;
}

static void RemoveFrom(std::vector<MenuRef>* list, MenuRef m) {
  auto it = std::find(list->begin(), list->end(), m);
  if (it == list->end()) return;
  // Erased before the release, so the list does not hold a menu that the release may free.
  list->erase(it);
  ReleaseMenu(m);
}

void DisposeMenu(MenuRef m) {
  if (!m) return;
  // Keeps m alive through both removals. For a new menu in the bar the count goes from 2 to 3,
  // back to 2 on removal, then to 0 with the two releases: this guard's and the creator's. A menu
  // still attached to an item survives.
  RetainMenu(m);
  RemoveFrom(&gMenuBar, m);
  RemoveFrom(&gHierMenus, m);
  ReleaseMenu(m);
  ReleaseMenu(m);
}

MenuID GetMenuID(MenuRef m) { return m ? m->id : 0; }

OSStatus SetMenuTitleWithCFString(MenuRef m, CFStringRef title) {
  if (!m) return paramErr;
  m->title = OVCFStringUTF8(title);
  return noErr;
}

OSStatus CopyMenuTitleAsCFString(MenuRef m, CFStringRef* out) {
  if (!m || !out) return paramErr;
  *out = OVCFStringCreate(m->title);
  return noErr;
}

EventTargetRef GetMenuEventTarget(MenuRef m) { return m ? m->target : nullptr; }

// ---------------------------------------------------------------- items

UInt16 CountMenuItems(MenuRef m) { return m ? UInt16(m->items.size()) : 0; }

OSStatus InsertMenuItemTextWithCFString(MenuRef m, CFStringRef text, MenuItemIndex after, MenuItemAttributes attrs,
                                        MenuCommand command) {
  if (!m) return paramErr;
  OpaqueMenuRef::Item item;
  item.text = OVCFStringUTF8(text);
  item.attributes = attrs;
  item.command = command;
  // The new item goes behind number `after`: 0 puts it first, and a number past the end appends
  // it.
  size_t at = std::min<size_t>(after, m->items.size());
  m->items.insert(m->items.begin() + long(at), item);
  return noErr;
}

OSStatus AppendMenuItemTextWithCFString(MenuRef m, CFStringRef text, MenuItemAttributes attrs, MenuCommand command,
                                        MenuItemIndex* outIndex) {
  if (!m) return paramErr;
  InsertMenuItemTextWithCFString(m, text, MenuItemIndex(m->items.size()), attrs, command);
  // The new item is last, so its number is the new count: 4 after three existing items.
  if (outIndex) *outIndex = MenuItemIndex(m->items.size());
  return noErr;
}

void DeleteMenuItem(MenuRef m, MenuItemIndex k) {
  if (!m || !m->item(k)) return;
  // The item held a reference to its submenu. Later items then move down by one number.
  if (m->items[k - 1u].submenu) ReleaseMenu(m->items[k - 1u].submenu);
  m->items.erase(m->items.begin() + (k - 1));
}

OSStatus DeleteMenuItems(MenuRef m, MenuItemIndex first, UInt32 count) {
  if (!m || !m->item(first)) return menuItemNotFoundErr;
  // Deletes at the same number each time, because the rest move up. With 4 items, first 2 and
  // count 5, items 2, 3 and 4 go and the loop stops.
  for (UInt32 n = 0; n < count && m->item(first); ++n) DeleteMenuItem(m, first);
  return noErr;
}

OSStatus SetMenuItemTextWithCFString(MenuRef m, MenuItemIndex k, CFStringRef text) {
  if (!m || !m->item(k)) return menuItemNotFoundErr;
  m->item(k)->text = OVCFStringUTF8(text);
  return noErr;
}

OSStatus CopyMenuItemTextAsCFString(MenuRef m, MenuItemIndex k, CFStringRef* out) {
  if (!m || !m->item(k) || !out) return menuItemNotFoundErr;
  *out = OVCFStringCreate(m->item(k)->text);
  return noErr;
}

void SetMenuItemText(MenuRef m, MenuItemIndex k, ConstStringPtr text) {
  std::string utf8;
  // A missing item or text that can't be converted leaves the old text in place.
  if (m && m->item(k) && text &&
      OVConvertToUTF8(reinterpret_cast<const char*>(text + 1), text[0], kCFStringEncodingMacRoman, &utf8))
    m->item(k)->text = utf8;
}

void GetMenuItemText(MenuRef m, MenuItemIndex k, Str255 text) {
  if (!text) return;
  // Set first, so that the failures below return an empty string.
  text[0] = 0;
  std::string bytes;
  if (!m || !m->item(k) || !OVConvertFromUTF8(m->item(k)->text, kCFStringEncodingMacRoman, &bytes)) return;
  // The length must fit in one byte; longer text is cut at 255.
  bytes.resize(std::min<size_t>(bytes.size(), 255));
  text[0] = UInt8(bytes.size());
  memcpy(text + 1, bytes.data(), bytes.size());
}

OSStatus SetMenuItemCommandID(MenuRef m, MenuItemIndex k, MenuCommand command) {
  if (!m || !m->item(k)) return menuItemNotFoundErr;
  m->item(k)->command = command;
  return noErr;
}

OSStatus GetMenuItemCommandID(MenuRef m, MenuItemIndex k, MenuCommand* out) {
  if (!m || !m->item(k) || !out) return menuItemNotFoundErr;
  *out = m->item(k)->command;
  return noErr;
}

// Depth-first search through submenus; index counts matches from 1.
static bool FindCommand(MenuRef m, MenuCommand command, UInt32* index, MenuRef* outMenu, MenuItemIndex* outIndex) {
  // An item is tested before its submenu. The index pointer is shared with the recursive calls, so
  // matches are counted across all levels.
  for (size_t k = 0; m && k < m->items.size(); ++k) {
    // The countdown runs only on a match: with *index 2 the first match leaves 1 and the second is
    // taken.
    if (m->items[k].command == command && --*index == 0) {
      if (outMenu) *outMenu = m;
      if (outIndex) *outIndex = MenuItemIndex(k + 1);
      return true;
    }
    if (m->items[k].submenu && FindCommand(m->items[k].submenu, command, index, outMenu, outIndex)) return true;
  }
  return false;
}

OSStatus GetIndMenuItemWithCommandID(MenuRef m, MenuCommand command, UInt32 index, MenuRef* outMenu,
                                     MenuItemIndex* outIndex) {
  // 0 counts as 1; the countdown in FindCommand would otherwise wrap around.
  if (index == 0) index = 1;
  if (m) return FindCommand(m, command, &index, outMenu, outIndex) ? noErr : menuItemNotFoundErr;
  // The index is not reset between menus. Asking for match 3 when the first menu holds two leaves
  // 1, so the first match in a later menu is taken.
  for (MenuRef bar : gMenuBar)
    if (FindCommand(bar, command, &index, outMenu, outIndex)) return noErr;
  return menuItemNotFoundErr;
}

void EnableMenuCommand(MenuRef m, MenuCommand command) {
  MenuRef found;
  MenuItemIndex k;
  // Changes the first match only. A null m searches the menu bar.
  if (GetIndMenuItemWithCommandID(m, command, 1, &found, &k) == noErr) EnableMenuItem(found, k);
}

void DisableMenuCommand(MenuRef m, MenuCommand command) {
  MenuRef found;
  MenuItemIndex k;
  if (GetIndMenuItemWithCommandID(m, command, 1, &found, &k) == noErr) DisableMenuItem(found, k);
}

void SetItemCmd(MenuRef m, MenuItemIndex k, CharParameter cmdChar) {
  if (m && m->item(k)) m->item(k)->cmdChar = cmdChar;
}

void GetItemCmd(MenuRef m, MenuItemIndex k, CharParameter* cmdChar) {
  if (cmdChar) *cmdChar = m && m->item(k) ? m->item(k)->cmdChar : 0;
}

OSStatus SetMenuItemModifiers(MenuRef m, MenuItemIndex k, UInt8 modifiers) {
  if (!m || !m->item(k)) return menuItemNotFoundErr;
  m->item(k)->modifiers = modifiers;
  return noErr;
}

OSStatus GetMenuItemModifiers(MenuRef m, MenuItemIndex k, UInt8* modifiers) {
  if (!m || !m->item(k) || !modifiers) return menuItemNotFoundErr;
  *modifiers = m->item(k)->modifiers;
  return noErr;
}

void SetItemMark(MenuRef m, MenuItemIndex k, CharParameter mark) {
  if (m && m->item(k)) m->item(k)->mark = mark;
}

void GetItemMark(MenuRef m, MenuItemIndex k, CharParameter* mark) {
  if (mark) *mark = m && m->item(k) ? m->item(k)->mark : 0;
}

void CheckMenuItem(MenuRef m, MenuItemIndex k, Boolean checked) { SetItemMark(m, k, checked ? checkMark : noMark); }

void EnableMenuItem(MenuRef m, MenuItemIndex k) {
  if (!m) return;
  // Number 0 switches the whole menu and leaves the items' own attributes alone.
  if (k == 0) m->enabled = true;
  else if (m->item(k)) m->item(k)->attributes &= ~kMenuItemAttrDisabled;
}

void DisableMenuItem(MenuRef m, MenuItemIndex k) {
  if (!m) return;
  if (k == 0) m->enabled = false;
  else if (m->item(k)) m->item(k)->attributes |= kMenuItemAttrDisabled;
}

Boolean IsMenuItemEnabled(MenuRef m, MenuItemIndex k) {
  // A disabled menu disables its items whatever their own attributes say.
  if (!m || !m->enabled) return false;
  if (k == 0) return true;
  // A number past the end counts as disabled, so callers can pass an unchecked choice.
  return m->item(k) && !(m->item(k)->attributes & kMenuItemAttrDisabled);
}

OSStatus ChangeMenuItemAttributes(MenuRef m, MenuItemIndex k, MenuItemAttributes set, MenuItemAttributes clear) {
  if (!m || !m->item(k)) return menuItemNotFoundErr;
  // Clearing comes last: a bit named in both masks ends up off.
  m->item(k)->attributes = (m->item(k)->attributes | set) & ~clear;
  return noErr;
}

OSStatus GetMenuItemAttributes(MenuRef m, MenuItemIndex k, MenuItemAttributes* out) {
  if (!m || !m->item(k) || !out) return menuItemNotFoundErr;
  *out = m->item(k)->attributes;
  return noErr;
}

OSStatus SetMenuItemHierarchicalMenu(MenuRef m, MenuItemIndex k, MenuRef submenu) {
  if (!m || !m->item(k)) return menuItemNotFoundErr;
  // Retained before the old one is released, so setting the same submenu again can't free it in
  // between.
  if (submenu) RetainMenu(submenu);
  if (m->item(k)->submenu) ReleaseMenu(m->item(k)->submenu);
  m->item(k)->submenu = submenu;
  return noErr;
}

OSStatus GetMenuItemHierarchicalMenu(MenuRef m, MenuItemIndex k, MenuRef* out) {
  // Handed out without a new reference; the item keeps its own.
  if (!m || !m->item(k) || !out) return menuItemNotFoundErr;
  *out = m->item(k)->submenu;
  return noErr;
}

OSStatus SetMenuItemRefCon(MenuRef m, MenuItemIndex k, UInt32 refCon) {
  if (!m || !m->item(k)) return menuItemNotFoundErr;
  m->item(k)->refCon = refCon;
  return noErr;
}

OSStatus GetMenuItemRefCon(MenuRef m, MenuItemIndex k, UInt32* refCon) {
  if (!m || !m->item(k) || !refCon) return menuItemNotFoundErr;
  *refCon = m->item(k)->refCon;
  return noErr;
}

// ---------------------------------------------------------------- menu bar

void InsertMenu(MenuRef m, MenuID beforeID) {
  if (!m) return;
  std::vector<MenuRef>* list = beforeID == hierMenu ? &gHierMenus : &gMenuBar;
  // A menu is in a list at most once, and so holds one reference per list.
  if (std::find(list->begin(), list->end(), m) != list->end()) return;
  RetainMenu(m);
  // With beforeID 0, or an ID that isn't in the list, the search ends at end() and the menu is
  // appended.
  auto at = std::find_if(list->begin(), list->end(), [&](MenuRef x) { return beforeID > 0 && x->id == beforeID; });
  list->insert(at, m);
}

void DeleteMenu(MenuID id) {
  // Removes one menu at most: the first match in the bar, else the first in the hierarchical list.
  for (auto* list : {&gMenuBar, &gHierMenus}) {
    auto it = std::find_if(list->begin(), list->end(), [&](MenuRef m) { return m->id == id; });
    if (it != list->end()) {
      MenuRef m = *it;
      list->erase(it);
      ReleaseMenu(m);
      return;
    }
  }
}

static MenuRef FindByID(MenuRef m, MenuID id) {
  if (!m) return nullptr;
  // The menu itself comes before its submenus, which are searched depth first.
  if (m->id == id) return m;
  for (auto& item : m->items)
    if (MenuRef found = FindByID(item.submenu, id)) return found;
  return nullptr;
}

MenuRef GetMenuHandle(MenuID id) {
  for (auto* list : {&gMenuBar, &gHierMenus})
    for (MenuRef m : *list)
      if (MenuRef found = FindByID(m, id)) return found;
  return nullptr;
}

void ClearMenuBar() {
  std::vector<MenuRef> old;
  // The bar is already empty while the menus are being released.
  old.swap(gMenuBar);
  for (MenuRef m : old) ReleaseMenu(m);
}

void DrawMenuBar() {}
void InvalMenuBar() {}

OSStatus SetRootMenu(MenuRef root) {
  if (!root) return paramErr;
  // Held for the whole call, because clearing the bar could drop the last reference to root.
  RetainMenu(root);
  ClearMenuBar();
  // Items without a submenu are skipped. ID 0 appends, so the bar keeps the order of the items.
  for (auto& item : root->items)
    if (item.submenu) InsertMenu(item.submenu, 0);
  ReleaseMenu(root);
  return noErr;
}

OSStatus AcquireRootMenu(MenuRef* out) {
  if (!out) return paramErr;
  // A new menu on each call, which the caller must release. Adding items to it does not change the
  // bar until it goes through SetRootMenu.
  CreateNewMenu(0, 0, out);
  for (MenuRef m : gMenuBar) {
    MenuItemIndex k;
    CFStringRef title = OVCFStringCreate(m->title);
    AppendMenuItemTextWithCFString(*out, title, 0, 0, &k);
    // The item has its own copy of the text.
    CFRelease(title);
    // The item retains the bar's menu, so both share the same record.
    SetMenuItemHierarchicalMenu(*out, k, m);
  }
  return noErr;
}

// A copy of the list, without extra references to its menus.
std::vector<MenuRef> OVMenuBarMenus() { return gMenuBar; }
void InitContextualMenus() {}

// ---------------------------------------------------------------- status and choosing

static OSStatus SendCommandEvent(EventKind kind, MenuRef m, MenuItemIndex k, UInt32 context) {
  // Callers make sure that item k exists.
  HICommand cmd = {kHICommandFromMenu, m->item(k)->command, {m, k}};
  EventRef e = nullptr;
  CreateEvent(nullptr, kEventClassCommand, kind, 0, kEventAttributeUserEvent, &e);
  SetEventParameter(e, kEventParamDirectObject, typeHICommand, sizeof cmd, &cmd);
  if (kind == kEventCommandUpdateStatus)
    SetEventParameter(e, kEventParamMenuContext, typeUInt32, sizeof context, &context);
  UInt32 modifiers = GetCurrentEventKeyModifiers();
  SetEventParameter(e, kEventParamKeyModifiers, typeUInt32, sizeof modifiers, &modifiers);
  // The search for a handler starts at the user focus, for status and process events alike.
  OSStatus st = SendEventToEventTarget(e, GetUserFocusEventTarget());
  ReleaseEvent(e);
  return st;
}

static bool AnyItemEnabled(MenuRef m) {
  // A separator does not count as an enabled item.
  for (MenuItemIndex k = 1; k <= m->items.size(); ++k)
    if (!(m->item(k)->attributes & (kMenuItemAttrSeparator | kMenuItemAttrDisabled))) return true;
  return false;
}

void OVUpdateMenuStatus(MenuRef m, UInt32 context) {
  for (MenuItemIndex k = 1; m && k <= m->items.size(); ++k) {
    // Handlers of the status event can enable, disable or mark the item. Items with command 0 are
    // not asked about.
    if (m->item(k)->command) SendCommandEvent(kEventCommandUpdateStatus, m, k, context);
    MenuRef sub = m->item(k)->submenu;
    if (!sub) continue;
    // The submenu is updated first, so the test below sees its new state.
    OVUpdateMenuStatus(sub, context | kMenuContextSubmenu);
    // With automatic disabling the parent item follows its submenu: it is disabled when only
    // separators and disabled items are left, and enabled again once one is usable.
    if (sub->attributes & kMenuAttrAutoDisable) AnyItemEnabled(sub) ? EnableMenuItem(m, k) : DisableMenuItem(m, k);
  }
}

OSStatus OVChooseMenuItem(MenuRef m, MenuItemIndex k) {
  if (!m || !m->item(k)) return menuItemNotFoundErr;
  OVUpdateMenuStatus(m, kMenuContextMenuBarTracking | kMenuContextPullDown | kMenuContextMenuEnabling);
  // Checked after the update, since a handler may just have changed the item. Without a command
  // there is nothing to send.
  if (!IsMenuItemEnabled(m, k) || m->item(k)->command == 0) return eventNotHandledErr;
  return SendCommandEvent(kEventCommandProcess, m, k, 0);
}

static bool KeyMatches(const OpaqueMenuRef::Item& item, UInt16 charCode, UInt32 modifiers) {
  // Items without a key, and those whose key field marks a submenu, can't match.
  if (item.cmdChar <= 0 || item.cmdChar == hMenuCmd) return false;
  if (std::toupper(item.cmdChar) != std::toupper(int(charCode))) return false;
  // This bit is inverted: Command is required unless the item opts out. An item with no modifier
  // bits matches Command-S but not Command-Shift-S, because the Shift states differ.
  bool wantsCmd = !(item.modifiers & kMenuNoCommandModifier);
  return wantsCmd == bool(modifiers & cmdKey) && bool(item.modifiers & kMenuShiftModifier) == bool(modifiers & shiftKey) &&
         bool(item.modifiers & kMenuOptionModifier) == bool(modifiers & optionKey) &&
         bool(item.modifiers & kMenuControlModifier) == bool(modifiers & controlKey);
}

static bool FindKey(MenuRef m, UInt16 charCode, UInt32 modifiers, MenuRef* outMenu, MenuItemIndex* outItem) {
  // Items in order, each followed by its submenu; the first match wins.
  for (MenuItemIndex k = 1; m && k <= m->items.size(); ++k) {
    if (KeyMatches(*m->item(k), charCode, modifiers)) {
      *outMenu = m;
      *outItem = k;
      return true;
    }
    if (FindKey(m->item(k)->submenu, charCode, modifiers, outMenu, outItem)) return true;
  }
  return false;
}

OSStatus OVMenuKey(UInt16 charCode, UInt32 modifiers) {
  for (MenuRef bar : gMenuBar) {
    MenuRef m = nullptr;
    MenuItemIndex k = 0;
    if (!FindKey(bar, charCode, modifiers, &m, &k)) continue;
    // Refreshes just the matched item, not the whole menu as a mouse choice does.
    if (m->item(k)->command) SendCommandEvent(kEventCommandUpdateStatus, m, k, kMenuContextKeyMatching);
    // The match may lie in a submenu, so the bar's menu must be enabled too. A disabled match ends
    // the search without trying later menus.
    if (!IsMenuItemEnabled(m, k) || !IsMenuItemEnabled(bar, 0) || m->item(k)->command == 0) return eventNotHandledErr;
    return SendCommandEvent(kEventCommandProcess, m, k, 0);
  }
  return eventNotHandledErr;
}

// ---------------------------------------------------------------- pop-up menus and the script

void OVScriptMenuAnswer(MenuItemIndex item) { gAnswers.push_back({item}); }
void OVScriptMenuPath(const std::vector<MenuItemIndex>& path) { gAnswers.push_back(path); }
// Drops unused answers along with the record of the last menu.
void OVClearMenuScript() {
  gAnswers.clear();
  gLastShown.clear();
}
std::vector<std::string> OVLastPoppedUpMenu() { return gLastShown; }

// While this is null, a menu without a scripted answer counts as dismissed.
static OVMenuPresenter gMenuPresenter = nullptr;

void OVSetMenuPresenter(OVMenuPresenter presenter) { gMenuPresenter = presenter; }

OVMenuChoice OVNextMenuChoice(MenuRef shown, Point where) {
  gLastShown.clear();
  // The text of item k lands at index k - 1, whichever way the menu is answered.
  for (MenuItemIndex k = 1; shown && k <= shown->items.size(); ++k) gLastShown.push_back(shown->item(k)->text);
  // Scripted answers come before the presenter.
  if (gAnswers.empty()) {
    if (!gMenuPresenter || !shown) return OVMenuChoice{shown, 0};
    const OVTrackingLoop tracking;  // no modal work starts while the menu is up
    return gMenuPresenter(shown, where);
  }
  std::vector<MenuItemIndex> path = gAnswers.front();
  // Taken off before the walk, so a path that leads nowhere is used up as well.
  gAnswers.pop_front();
  // Walks the path through the submenus; a step that names no submenu item
  // dismisses the menu as a person's click beside it does.
  OVMenuChoice choice{shown, path.empty() ? MenuItemIndex(0) : path[0]};
  // For the path {2, 1} the choice starts as item 2 of the shown menu, then becomes item 1 of that
  // item's submenu.
  for (size_t k = 1; k < path.size(); ++k) {
    const OpaqueMenuRef::Item* item = choice.menu ? choice.menu->item(choice.item) : nullptr;
    if (!item || !item->submenu) return OVMenuChoice{shown, 0};
    choice = OVMenuChoice{item->submenu, path[k]};
  }
  return choice;
}

MenuItemIndex OVNextMenuAnswer(MenuRef shown, Point where) {
  OVMenuChoice choice = OVNextMenuChoice(shown, where);
  // A choice from a submenu gives 0, since the number alone would be read as an item of the shown
  // menu.
  return choice.menu == shown ? choice.item : 0;
}

SInt32 PopUpMenuSelect(MenuRef m, short top, short left, short) {
  if (!m) return 0;
  // Comes before the menu is shown, so the texts and the enabled test below reflect the handlers'
  // answers.
  OVUpdateMenuStatus(m, kMenuContextPopUp | kMenuContextPopUpTracking);
  OVMenuChoice c = OVNextMenuChoice(m, Point{top, left});
  // Dismissed and disabled choices both return 0.
  if (c.item == 0 || !IsMenuItemEnabled(c.menu, c.item)) return 0;
  // Menu ID in the high half, item in the low half: item 3 of menu 5 gives 327683. The ID is that
  // of the menu chosen from, which may be a submenu.
  return (SInt32(c.menu->id) << 16) | c.item;
}

OSStatus ContextualMenuSelect(MenuRef m, Point where, Boolean, UInt32, ConstStringPtr, const void*, UInt32* outType,
                              MenuID* outMenuID, MenuItemIndex* outItem) {
  if (!m) return paramErr;
  OVUpdateMenuStatus(m, kMenuContextPopUp | kMenuContextPopUpTracking);
  OVMenuChoice c = OVNextMenuChoice(m, where);
  // The outputs and the result all follow this one flag; without a choice the ID and item are 0.
  bool chosen = c.item != 0 && IsMenuItemEnabled(c.menu, c.item);
  if (outType) *outType = chosen ? kCMMenuItemSelected : kCMNothingSelected;
  if (outMenuID) *outMenuID = chosen ? c.menu->id : 0;
  if (outItem) *outItem = chosen ? c.item : 0;
  return chosen ? noErr : userCanceledErr;
}

// ===========================================================================
// Custom menus

OSStatus CreateCustomMenu(const MenuDefSpec* def, MenuID id, MenuAttributes attributes, MenuRef* out) {
  if (!def || !out || def->defType != kMenuDefClassID || !def->view.classID) return paramErr;
  HIObjectRef object = nullptr;
  // The view is made before the menu, so a failure here leaves no menu to undo.
  OSStatus st = HIObjectCreate(def->view.classID, def->view.initEvent, &object);
  if (st != noErr) return st;
  // HIObjectCreate accepts any registered view class, so the menu view ancestry is checked
  // afterwards and a wrong view is disposed at once.
  if (!HIObjectIsOfClass(object, kHIMenuViewClassID)) {
    DisposeControl(reinterpret_cast<HIViewRef>(object));
    return paramErr;  // a menu's content must be a menu view
  }
  MenuRef m = nullptr;
  CreateNewMenu(id, attributes, &m);
  // The menu owns the view from here on, and ReleaseMenu disposes it.
  m->content = reinterpret_cast<HIViewRef>(object);
  *out = m;
  return noErr;
}

HIViewRef OVMenuContentView(MenuRef m) { return m ? m->content : nullptr; }

// Sends one control event to the content view and returns its status.
static OSStatus AskContent(MenuRef m, EventKind kind, EventRef* out) {
  // On paramErr no event is made. On noErr the caller gets the event addressed to the view, adds
  // its own parameters, sends it and must release it.
  if (!m || !m->content) return paramErr;
  CreateEvent(nullptr, kEventClassControl, kind, 0, 0, out);
  SetEventParameter(*out, kEventParamDirectObject, typeControlRef, sizeof m->content, &m->content);
  return noErr;
}

OSStatus OVMenuContentOptimalBounds(MenuRef m, Rect* bounds) {
  EventRef e = nullptr;
  // A null bounds is refused before an event exists, so the early return has nothing to release.
  OSStatus st = bounds ? AskContent(m, kEventControlGetOptimalBounds, &e) : OSStatus(paramErr);
  if (st != noErr) return st;
  st = SendEventToEventTarget(e, GetControlEventTarget(m->content));
  // A handler that returns noErr without storing the bounds makes this an error as well.
  if (st == noErr)
    st = GetEventParameter(e, kEventParamControlOptimalBounds, typeQDRectangle, nullptr, sizeof *bounds, nullptr, bounds);
  ReleaseEvent(e);
  return st;
}

MenuItemIndex OVMenuContentHitTest(MenuRef m, Point where) {
  EventRef e = nullptr;
  if (AskContent(m, kEventControlHitTest, &e) != noErr) return 0;
  HIPoint p;
  p.x = where.h;
  p.y = where.v;
  SetEventParameter(e, kEventParamMouseLocation, typeHIPoint, sizeof p, &p);
  ControlPartCode part = 0;
  if (SendEventToEventTarget(e, GetControlEventTarget(m->content)) != noErr ||
      GetEventParameter(e, kEventParamControlPart, typeControlPartCode, nullptr, sizeof part, nullptr, &part) != noErr)
    part = 0;
  ReleaseEvent(e);
  // The part is the item number, and parts outside the menu count as a miss: with 3 items, part 26
  // gives 0.
  return part > 0 && part <= CountMenuItems(m) ? MenuItemIndex(part) : 0;
}

OSStatus OVMenuContentPartBounds(MenuRef m, MenuItemIndex part, Rect* bounds) {
  EventRef e = nullptr;
  OSStatus st = bounds ? AskContent(m, kEventControlGetPartRegion, &e) : OSStatus(paramErr);
  if (st != noErr) return st;
  // The item number goes to the view as its part code, the reverse of the hit test.
  ControlPartCode code = ControlPartCode(part);
  SetEventParameter(e, kEventParamControlPart, typeControlPartCode, sizeof code, &code);
  st = SendEventToEventTarget(e, GetControlEventTarget(m->content));
  if (st == noErr)
    st = GetEventParameter(e, kEventParamControlRegion, typeQDRectangle, nullptr, sizeof *bounds, nullptr, bounds);
  ReleaseEvent(e);
  return st;
}

OSStatus OVMenuContentDraw(MenuRef m, CGrafPtr canvas, MenuItemIndex highlighted) {
  if (!m || !m->content || !canvas) return paramErr;
  // Set before the draw event, so the view can read the highlighted part while it paints.
  HiliteControl(m->content, ControlPartCode(highlighted));
  return OVHIViewDraw(m->content, canvas);
}
