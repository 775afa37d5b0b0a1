// The main view's drag cursor: what a drag would do, by the modifier keys,
// the space bar and the mode. Cursor images are Resources/cursors/<id>.png
// (tools/cursors). And the main view's mouse tracking and keys. Main
// thread only.
#pragma once

#include <cstdint>

#include "platform/carbon/events/CarbonEvents.h"

constexpr int16_t kCursorMeasure = 128;
constexpr int16_t kCursorRotate = 130;
constexpr int16_t kCursorTranslate = 134;
constexpr int16_t kCursorDelete = 137;
constexpr int16_t kCursorZSpin = 138;
constexpr int16_t kCursorScale = 139;
constexpr int16_t kCursorBondRotate = 140;
constexpr int16_t kCursorMarquee = 141;

// The cursor id for the modifiers (Carbon bits), the mode and whether the
// space bar is down in a build mode.
int16_t GLXDragCursorFor(uint32_t modifiers, uint32_t mode, bool spaceInBuildMode);
// Sets the drag cursor of the current state; only when force is set or the
// id differs from the last one set.
void GLXHIViewMainSetDragCursor(uint32_t modifiers, bool force);
// The last cursor id set (0 none) and whether the space-bar cursor shows.
int16_t GLXMainDragCursor();
bool GLXMainSpaceCursor();

struct _glx;

// The main view's procedures (stored in its `_glx`): a click tracks the
// mouse until it goes up (drag motions, marquee, the still press's menu, the
// pick of a click); keys page through lists and molecules, leave the
// measuring modes and toggle stereo. Each returns eventNotHandledErr to pass
// the event on.
OSStatus GLXHIViewMainTrack(EventRef event, _glx* glx);
OSStatus GLXHIViewMainKeyDown(EventRef event, _glx* glx);
OSStatus GLXHIViewMainTextInput(EventRef event, _glx* glx);
OSStatus GLXHIViewMainKeyUp(EventRef event, _glx* glx);
// The character of the main view's keys: 11 page up, 12 page down, 27
// Escape (also command-period), 28 and 29 left and right arrow, '3' stereo,
// 8 and 127 (the delete keys) delete the selected atoms in the View mode.
// 0 when handled, else eventNotHandledErr.
OSStatus GLXMainViewKey(_glx* glx, UInt16 character, uint32_t modifiers);
