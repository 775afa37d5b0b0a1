// The main window's animator: a 0.01-second event-loop timer on the main
// view that plays the current list (one molecule after another while its
// Play button is down, every "AnimSpeedMillsecs" + 150 ms) and the current
// molecule's vibration (its n frames back and forth, one every
// "AnimSpeedMillsecs" / n ms), in the View mode only. While nothing plays
// the timer sleeps; whatever starts a list or a vibration playing wakes it.
#pragma once

#include "platform/carbon/events/CarbonEvents.h"
#include "platform/carbon/windows/MacWindows.h"

struct _glx;
struct _Molecule;

// Installs the animator of the window's view (stored in its animTimer,
// removed with the view). noErr without a view; the installation status.
OSStatus ScheduleWindowAnimator(WindowRef window);
// One tick: steps the list or the vibration when its time has come.
void WindowAnimatorTimerProc(EventLoopTimerRef timer, void* glx);
// Something started playing in the view (null: the main view): the
// animator ticks again, its first step a full pace from now.
void WakeWindowAnimator(_glx* glx);
// Draws the view's frame at once, as an animation step does: a
// space-filling model or a movie capture at the view's redraw level,
// anything else quickly (level 1), leaving the level at 2.
void DrawAnimationFrame(_glx* glx);
// The windows that show the current molecule follow the one the list shows
// now: the property pane, the spectra palette and the list's spreadsheet.
void FollowShownMolecule(_Molecule* molecule);
