// The screen presenter: each visible window of the model becomes a native
// window of the desktop (SDL2 over X11 or Wayland), drawn by the compositor
// through the window surface, and the desktop's mouse, wheel and keys become
// the input calls of OVInput.h. Without a display the program stays
// headless.
//
//   [x] one native window per visible top-level window: title, position,
//       size, resizable, floating windows above documents; the menu strip
//       on top of the main window (the first document window shown)
//   [x] frames through the window surface, uploaded for damaged windows
//       after each turn of the loop, during mouse tracking and in modal
//       loops; windows with 3-D views through the desktop's OpenGL
//       (ScreenGL.h), presented also when a view drew a frame
//   [x] no busy waiting: the display connection's descriptor is watched by
//       the event loop; a display-rate timer only where there is none
//   [x] mouse, wheel, keys (Mac key codes), text, focus, resize, close box,
//       quit; clicks outside a modal window beep
//   [x] pull-down menus of the strip, alerts as modal windows, theme
//       and resource cursors, sounds (WAV files and a made beep)
//   [x] popup, contextual and popup-button menus (OVSetMenuPresenter)
//   [x] drags follow the mouse over our windows, which hear them enter,
//       move within and leave (OVTrackDragAt), and drop on the control
//       under it (OVDropDragAt); no drops between programs
//   [x] the desktop clipboard over X11 while presenting (DesktopClipboard.h)
//   [ ] hierarchical submenus opened from a list, file dialogs
//   [x] for test drivers, OV_SCREEN_LAYOUT=<file>: a report written as JSON
//       each time the loop comes to rest: the newest input mark handled,
//       timers still to fire, states of threads and windows, and the
//       windows, controls, menu strip, open menus and alerts shown ("the
//       screen report" in ScreenPresenter.cpp; ScreenReport.h)
//   [x] a lost display: headless from then on, prompts take their defaults,
//       and the orderly quit
#pragma once

// Starts presenting when DISPLAY or WAYLAND_DISPLAY is set and SDL video
// starts: 0, else a negative code (the program then runs headless).
int OVStartScreenPresenter();
// Closes the native windows and SDL. Safe when not started.
void OVStopScreenPresenter();
// True while windows are shown on a display.
bool OVScreenPresenterActive();
