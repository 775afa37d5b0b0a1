// The compositor: turns the retained model of windows, controls and menus
// into RGBA images. The screen presenter, --snapshot and the tests all draw
// through these calls, so they show the same pixels.
//
//   [x] a window's content: its port canvas, then its controls depth-first
//       (every control kind with titles, values, fonts, active, enabled and
//       hilite states, focus ring, caret and selection), custom views (draw
//       event into a canvas of their size, or a 3-D view's content canvas)
//       and user panes that draw themselves
//   [x] damage: a window is composed again only when it, its controls, its
//       port or a view's content canvas changed since the last composition
//   [x] title bars, the menu strip, pull-down and popup menus with their
//       open submenus, alerts, and a
//       whole screen of windows back to front
//
// Images follow the platform's pixel contract (QDCanvas.h): RGBA bytes,
// top row first, width * 4 bytes a row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/carbon/dialogs/Alerts.h"
#include "platform/carbon/menus/Menus.h"
#include "platform/carbon/windows/MacWindows.h"

struct OVImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // width * 4 bytes a row, top row first
};

// Height of the menu strip at the top of the main window's native window.
constexpr int kOVMenuStripHeight = 22;

// True when the window changed since its image was last composed (or was
// never composed).
bool OVWindowNeedsCompose(WindowRef window);
// The window's content image, composed again only when it changed; null
// for a window that is not live or has no content. `composed`, when given,
// tells whether this call composed it.
const OVImage* OVComposeWindow(WindowRef window, bool* composed = nullptr);
// Drops the cached images of windows that are gone (and of all windows
// with `all`).
void OVForgetWindowImages(bool all);
// How many window compositions were done since start-up (for tests).
uint64_t OVCompositionCount();

// The title bar of a window (22 pixels, 16 for floating and utility
// windows) at the window's content width.
void OVComposeTitleBar(WindowRef window, OVImage* out);

// The menu strip of the given width; `openMenu` (index into OVMenuBarMenus,
// -1 for none) is drawn highlighted. `titleLefts`, when given, receives the
// left edge of each title and, last, the right edge of the last one.
void OVComposeMenuStrip(int width, int openMenu, OVImage* out, std::vector<int>* titleLefts = nullptr);

// A menu's list: marks, separators, disabled items, submenu arrows and key
// equivalents ("Ctrl+..."); `hilite` is the item under the mouse (0 none).
// `itemTops`, when given, receives each item's top edge and, last, the
// list's height. A custom menu (one with a content view) is drawn by its
// view; it has no rows, so `itemTops` then holds only the height.
void OVComposeMenu(MenuRef menu, MenuItemIndex hilite, OVImage* out, std::vector<int>* itemTops = nullptr);
// Where the submenu of `item` opens, relative to the top-left of its
// parent's list (`listWidth`, `itemTops` from OVComposeMenu): beside the
// item, its first row level with it.
void OVSubmenuPlace(int listWidth, const std::vector<int>& itemTops, MenuItemIndex item, int* left, int* top);
// Keeps a menu list of `width` x `height` at global `left`, `top` on
// `screen`: a submenu that would run past the right edge opens on the other
// side of its parent (global left edge `parentLeft`; pass `left` itself for
// a top-level list), and any list is then moved back inside the screen,
// its top-left corner winning when the list is larger than the screen.
void OVFitMenuOnScreen(const Rect& screen, int parentLeft, int width, int height, int* left, int* top);
// A menu's list with submenus open as on screen: `path` holds the item
// under the mouse at each level; an item with a submenu opens it beside
// itself. The area outside the lists is transparent.
void OVComposeMenuCascade(MenuRef menu, const std::vector<MenuItemIndex>& path, OVImage* out);
// The key equivalent of an item as the menus show it ("Ctrl+Shift+S"), or
// empty.
std::string OVMenuItemKeyText(MenuRef menu, MenuItemIndex item);

// An alert's content: message, explanation and its buttons, the default
// one marked. `buttonRects`, when given, receives each button's rectangle
// in button order (empty rectangles for absent buttons).
void OVComposeAlert(const OVAlertRecord& alert, OVImage* out, std::vector<Rect>* buttonRects = nullptr);

// The visible windows back to front on a screen of the given size, each
// with its title bar, and the menu strip across the top. The desktop is
// grey.
void OVComposeScreen(int width, int height, OVImage* out);

// Copies `src` into `dst` at (left, top), clipped to `dst`.
void OVBlitImage(const OVImage& src, OVImage* dst, int left, int top);
// Writes the image as a PNG file (temporary file and rename). 0 or an error.
int OVWriteImagePNG(const OVImage& image, const std::string& path);
