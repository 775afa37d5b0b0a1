// The Window menu: its first item brings the main window to the front;
// the items after it, made afresh each time the menu is looked at, name
// every other window shown (palettes, the output and progress windows,
// dialogs) and every molecule list open in the main view. The window in
// front and the list shown are checked; choosing a window brings it to the
// front, choosing a list shows it in the main view. A tools palette that
// was closed is listed as "Tools" all the same, and choosing it brings the
// palette back.
#pragma once

#include "platform/carbon/events/CarbonEvents.h"
#include "platform/carbon/menus/Menus.h"

// Commands: the main window (the menu's fixed item), a window or a list of
// the made items (the item's reference value numbers it).
constexpr MenuCommand kWindowMenuMain = 'Wmai';
constexpr MenuCommand kWindowMenuWindow = 'Wsel';
constexpr MenuCommand kWindowMenuList = 'Wlst';
// "Tools": listed while the tools palette is closed; shows it again.
constexpr MenuCommand kWindowMenuTools = 'Wtls';

// Makes the items after the first anew (called with the status of the
// first item, before the menu shows).
void UpdateWindowMenu(MenuRef menu);
// Carries out a command of the menu; eventNotHandledErr for other commands.
OSStatus DoWindowMenuCommand(const HICommand& command);
