// Input as a person gives it: the presenter turns mouse and keys into these
// calls, and tests call them directly. Each produces the Carbon events a real
// click or key press produces, in the same order.
#pragma once

#include "platform/carbon/events/CarbonEvents.h"
#include "platform/cf/CFString.h"

// A click in the content of the window at a point in its local coordinates:
// the window is selected, then {'wind', kEventWindowClickContentRgn} goes to
// it; its standard handler sends {'cntl', kEventControlClick} to the control
// under the point, whose standard handler calls HandleControlClick. A
// secondary-button click or a control-click sends
// {'cntl', kEventControlContextualMenuClick} instead and tracks nothing.
// The control events carry kEventParamMouseLocation (typeQDPoint, global),
// kEventParamWindowMouseLocation (typeHIPoint, window content),
// kEventParamKeyModifiers, kEventParamMouseButton and kEventParamClickCount.
// Returns the status of the content-click event.
OSStatus OVClickWindow(WindowRef window, Point local, UInt32 modifiers, EventMouseButton button, UInt32 clickCount);
// The scroll wheel over the window at a point in its local coordinates:
// {'mous', kEventMouseWheelMoved} to the window with kEventParamMouseLocation
// (global), kEventParamWindowMouseLocation, kEventParamKeyModifiers,
// kEventParamMouseWheelAxis (kEventMouseWheelAxisY for the usual wheel) and
// kEventParamMouseWheelDelta (typeSInt32, positive away from the user).
// One notch of a wheel is a delta of kWheelDeltaPerNotch: the 3-D view
// scales by 1 % per unit (3 % a notch), a data browser scrolls one row per
// unit (three rows a notch), a grid one row per event whatever the delta.
enum : UInt16 { kEventMouseWheelAxisX = 0, kEventMouseWheelAxisY = 1 };
constexpr SInt32 kWheelDeltaPerNotch = 3;
OSStatus OVScrollWheel(WindowRef window, Point local, UInt16 axis, SInt32 delta, UInt32 modifiers);
// A resize by the grow box to a new content size, as a person drags it:
// {'wind', kEventWindowResizeStarted}; {'wind', kEventWindowGetMinimumSize}
// and {'wind', kEventWindowGetMaximumSize} (handlers answer
// kEventParamDimensions, typeHIPoint) bound the size; the bounds change with
// kWindowBoundsChangeUserResize; {'wind', kEventWindowResizeCompleted}.
OSStatus OVResizeWindow(WindowRef window, SInt16 width, SInt16 height);
// A click in the window's close box: {'wind', kEventWindowClose}.
OSStatus OVClickCloseBox(WindowRef window);
// A key press: with the command key, the menu bar's key equivalents are
// tried first; then raw key down to the user focus and, when nobody handles
// it, the text-input event with its character; then raw key up.
OSStatus OVPressKey(UInt16 keyCode, UInt16 charCode, UInt32 modifiers);
// Typed text (one text-input event per character).
OSStatus OVTypeText(CFStringRef text);

// Key codes of the keys the program looks at.
enum : UInt16 {
  kOVKeyCodeReturn = 36,
  kOVKeyCodeTab = 48,
  kOVKeyCodeSpace = 49,
  kOVKeyCodeDelete = 51,
  kOVKeyCodeEscape = 53,
  kOVKeyCodeEnter = 76,
  kOVKeyCodeLeftArrow = 123,
  kOVKeyCodeRightArrow = 124,
  kOVKeyCodeDownArrow = 125,
  kOVKeyCodeUpArrow = 126,
  kOVKeyCodePageUp = 116,
  kOVKeyCodePageDown = 121,
};
