// A dialog window's appearance: the theme background of its content, its
// default button (drawn with a ring, pressed by Return and Enter) and its
// cancel button (pressed by Escape and Command-period).
// Main thread only.
#pragma once

#include "platform/carbon/windows/MacWindows.h"

// Theme brushes a window's background can take.
typedef SInt16 ThemeBrush;
enum : ThemeBrush { kThemeBrushDialogBackgroundActive = 1, kThemeBrushDialogBackgroundInactive = 2 };
// The window's content takes the brush's colour: its port is painted with
// it (again whenever the window's size changes) and erases to it. paramErr
// for a brush without a colour here; the window is shown anew when update
// is set.
OSStatus SetThemeWindowBackground(WindowRef window, ThemeBrush brush, Boolean update);
// The window's default button (null for none): drawn with a ring, and
// pressed, as a click presses it, by Return or Enter when no handler of the
// window took the key. The button must be a control of the window.
OSStatus SetWindowDefaultButton(WindowRef window, ControlRef button);
OSStatus GetWindowDefaultButton(WindowRef window, ControlRef* button);
// The window's cancel button (null for none): pressed, as a click presses
// it, by Escape or Command-period when no handler of the window took the
// key. The button must be a control of the window.
OSStatus SetWindowCancelButton(WindowRef window, ControlRef button);
OSStatus GetWindowCancelButton(WindowRef window, ControlRef* button);
