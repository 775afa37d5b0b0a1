// Windows: the retained model of every window, front to back.
//
// [x] CreateNewWindow, DisposeWindow (sends kEventWindowClosed), classes and
//     attributes, content and structure bounds, titles
// [x] ShowWindow, HideWindow, TransitionWindow, visibility and latent
//     visibility (floating windows hidden while the application is inactive)
// [x] window order, SelectWindow, FrontWindow, FrontNonFloatingWindow,
//     GetFrontWindowOfClass, GetNextWindowOfClass
// [x] user focus (SetUserFocusWindow); keyboard focus is in Controls.h
// [x] window properties keyed by creator and tag, any size
// [x] RepositionWindow, GetAvailableWindowPositioningBounds with a
//     configurable screen (1280 x 800 by default, 22-pixel menu bar)
// [x] RunAppModalLoopForWindow, QuitAppModalLoopForWindow
// [x] BeginAppModalStateForWindow, EndAppModalStateForWindow; in such a
//     state and in app-modal loops the menus' key equivalents are off (the
//     presenter also refuses the menu strip)
// [x] the standard window handler: close box, keyboard routing to the
//     focused control, content clicks to controls
// [ ] collapsing, zooming, sheets, drawers, groups
// Differences from the Mac behaviour:
// - There is one screen, QuickDraw's main device; OVSetScreenBounds changes
//   its size.
// - Title bars are 22 pixels (16 for floating and utility windows); other
//   frame parts have no width, so structure = content plus the title bar.
// - A modal loop does not block clicks in other windows; the presenter does.
#pragma once

#include "platform/carbon/events/CarbonEvents.h"
#include "platform/cf/CFString.h"

enum : WindowClass {
  kAlertWindowClass = 1,
  kMovableAlertWindowClass = 2,
  kModalWindowClass = 3,
  kMovableModalWindowClass = 4,
  kFloatingWindowClass = 5,
  kDocumentWindowClass = 6,
  kUtilityWindowClass = 8,
  kHelpWindowClass = 10,
  kSheetWindowClass = 11,
  kToolbarWindowClass = 12,
  kPlainWindowClass = 13,
  kOverlayWindowClass = 14,
  kSheetAlertWindowClass = 15,
  kAltPlainWindowClass = 16,
  kDrawerWindowClass = 20,
  kAllWindowClasses = 0xFFFFFFFFu,
};

enum : WindowAttributes {
  kWindowNoAttributes = 0,
  kWindowCloseBoxAttribute = 1u << 0,
  kWindowHorizontalZoomAttribute = 1u << 1,
  kWindowVerticalZoomAttribute = 1u << 2,
  kWindowFullZoomAttribute = kWindowVerticalZoomAttribute | kWindowHorizontalZoomAttribute,
  kWindowCollapseBoxAttribute = 1u << 3,
  kWindowResizableAttribute = 1u << 4,
  kWindowSideTitlebarAttribute = 1u << 5,
  kWindowToolbarButtonAttribute = 1u << 6,
  kWindowMetalAttribute = 1u << 8,
  kWindowNoUpdatesAttribute = 1u << 16,
  kWindowNoActivatesAttribute = 1u << 17,
  kWindowOpaqueForEventsAttribute = 1u << 18,
  kWindowCompositingAttribute = 1u << 19,
  kWindowNoShadowAttribute = 1u << 21,
  kWindowHideOnSuspendAttribute = 1u << 24,
  kWindowStandardHandlerAttribute = 1u << 25,
  kWindowHideOnFullScreenAttribute = 1u << 26,
  kWindowInWindowMenuAttribute = 1u << 27,
  kWindowLiveResizeAttribute = 1u << 28,
  kWindowStandardDocumentAttributes = kWindowCloseBoxAttribute | kWindowFullZoomAttribute |
                                      kWindowCollapseBoxAttribute | kWindowResizableAttribute,
  kWindowStandardFloatingAttributes = kWindowCloseBoxAttribute | kWindowCollapseBoxAttribute,
};

typedef UInt16 WindowRegionCode;
enum : WindowRegionCode { kWindowTitleBarRgn = 0, kWindowStructureRgn = 32, kWindowContentRgn = 33 };

typedef UInt32 WindowPositionMethod;
enum : WindowPositionMethod {
  kWindowCenterOnMainScreen = 1,
  kWindowCenterOnParentWindow = 2,
  kWindowCenterOnParentWindowScreen = 3,
  kWindowCascadeOnMainScreen = 4,
  kWindowCascadeOnParentWindow = 5,
  kWindowCascadeOnParentWindowScreen = 6,
  kWindowCascadeStartAtParentWindowScreen = 10,
  kWindowAlertPositionOnMainScreen = 7,
  kWindowAlertPositionOnParentWindow = 8,
  kWindowAlertPositionOnParentWindowScreen = 9,
};

typedef UInt32 WindowTransitionEffect;
typedef UInt32 WindowTransitionAction;
enum : UInt32 {
  kWindowZoomTransitionEffect = 1,
  kWindowSheetTransitionEffect = 2,
  kWindowSlideTransitionEffect = 3,
  kWindowFadeTransitionEffect = 4,
  kWindowShowTransitionAction = 1,
  kWindowHideTransitionAction = 2,
};

// kEventWindowBoundsChanged attributes.
enum : UInt32 {
  kWindowBoundsChangeUserDrag = 1u << 0,
  kWindowBoundsChangeUserResize = 1u << 1,
  kWindowBoundsChangeSizeChanged = 1u << 2,
  kWindowBoundsChangeOriginChanged = 1u << 3,
};

OSStatus CreateNewWindow(WindowClass cls, WindowAttributes attributes, const Rect* contentBounds, WindowRef* out);
// Sends kEventWindowClosed to the window (passing on to the application),
// then removes its controls, handlers and properties and frees it.
void DisposeWindow(WindowRef window);
// False for a window that was disposed or never made.
bool OVIsLiveWindow(WindowRef window);
// A floating window that floats above the document windows but under the
// other floating windows, the palettes (the spreadsheet): the screen keeps
// the palettes above it wherever it is clicked. Set on a document window
// (the database browser), the screen likewise keeps it above the other
// document windows and under the palettes, while the model orders it as a
// document window. Not a Mac call; off unless set. Whether a window is one.
void OVSetWindowUnderPalettes(WindowRef window, bool under);
bool OVWindowUnderPalettes(WindowRef window);
EventTargetRef GetWindowEventTarget(WindowRef window);

OSStatus GetWindowClass(WindowRef window, WindowClass* out);
OSStatus GetWindowAttributes(WindowRef window, WindowAttributes* out);
OSStatus ChangeWindowAttributes(WindowRef window, WindowAttributes setThese, WindowAttributes clearThese);
OSStatus SetWindowTitleWithCFString(WindowRef window, CFStringRef title);
OSStatus CopyWindowTitleAsCFString(WindowRef window, CFStringRef* out);

OSStatus GetWindowBounds(WindowRef window, WindowRegionCode region, Rect* out);
// Changes the bounds and sends kEventWindowBoundsChanged; the window's port
// follows the new size.
OSStatus SetWindowBounds(WindowRef window, WindowRegionCode region, const Rect* bounds);
void MoveWindow(WindowRef window, SInt16 h, SInt16 v, Boolean front);
void SizeWindow(WindowRef window, SInt16 w, SInt16 h, Boolean update);
// The content in local coordinates: {0, 0, height, width}.
Rect* GetWindowPortBounds(WindowRef window, Rect* out);
// The window's port: an RGBA canvas of the content's size (QDCanvas.h),
// made on first use, resized with the window, freed with it. NULL when it
// cannot be made (an empty window).
CGrafPtr GetWindowPort(WindowRef window);
WindowRef GetWindowFromPort(CGrafPtr port);
// Between the current port's local coordinates and global ones; a port that
// belongs to no window (an off-screen world) has its origin at 0, 0.
void LocalToGlobal(Point* pt);
void GlobalToLocal(Point* pt);
OSStatus RepositionWindow(WindowRef window, WindowRef parent, WindowPositionMethod method);
// The main screen (QuickDraw's main device) less the 22-pixel menu bar.
OSStatus GetAvailableWindowPositioningBounds(GDHandle device, Rect* out);
// Sets the whole screen (menu bar included) of the main device.
void OVSetScreenBounds(const Rect* screen);

void ShowWindow(WindowRef window);
void HideWindow(WindowRef window);
Boolean IsWindowVisible(WindowRef window);
// True for a visible window and for a floating window hidden only because
// the application is inactive.
Boolean IsWindowLatentVisible(WindowRef window, UInt32* latentFlags);
OSStatus TransitionWindow(WindowRef window, WindowTransitionEffect effect, WindowTransitionAction action,
                          const Rect* rect);
// Hides or shows again the floating windows, as the Mac does when the
// application is deactivated or activated.
void OVSetApplicationActive(bool active);

void SelectWindow(WindowRef window);
void BringToFront(WindowRef window);
WindowRef FrontWindow();
WindowRef FrontNonFloatingWindow();
WindowRef ActiveNonFloatingWindow();
WindowRef GetWindowList();  // the frontmost window, visible or not
WindowRef GetNextWindow(WindowRef window);
WindowRef GetFrontWindowOfClass(WindowClass cls, Boolean mustBeVisible);
WindowRef GetNextWindowOfClass(WindowRef window, WindowClass cls, Boolean mustBeVisible);

OSStatus SetUserFocusWindow(WindowRef window);
WindowRef GetUserFocusWindow();

OSStatus SetWindowProperty(WindowRef window, OSType creator, OSType tag, UInt32 size, const void* data);
OSStatus GetWindowProperty(WindowRef window, OSType creator, OSType tag, UInt32 bufferSize, UInt32* actualSize,
                           void* buffer);
OSStatus GetWindowPropertySize(WindowRef window, OSType creator, OSType tag, UInt32* size);
OSStatus RemoveWindowProperty(WindowRef window, OSType creator, OSType tag);
void SetWRefCon(WindowRef window, SInt32 data);
SInt32 GetWRefCon(WindowRef window);

// Runs the event loop until QuitAppModalLoopForWindow(window); timers keep
// firing. The window is marked modal meanwhile.
OSStatus RunAppModalLoopForWindow(WindowRef window);
OSStatus QuitAppModalLoopForWindow(WindowRef window);
// The window of the innermost modal loop, or NULL.
WindowRef OVCurrentModalWindow();
// A modal state without a loop of its own, for a long operation on the
// main thread that serves its window's input now and then (a progress
// window's Stop button): the window is the modal one and takes the user
// focus; the menus are off until the matching End, which gives the focus
// back. Begin and End pair up, innermost first.
OSStatus BeginAppModalStateForWindow(WindowRef window);
OSStatus EndAppModalStateForWindow(WindowRef window);
// True between a Begin and its End.
bool OVInAppModalState();
// True while a modal window holds the program (an app-modal loop or an
// app-modal state): the menus and their key equivalents are off, as the
// menu bar is on the Mac; the editing keys still reach a focused field.
bool OVMenusHeldByModal();

// Damage for the presenter: a count that grows with every change of the
// window or its controls that shows on screen (its port's pixels have their
// own count, OVCanvasChanged). Unknown windows count 0.
void OVInvalidateWindow(WindowRef window);
UInt32 OVWindowChangeCount(WindowRef window);
