// The main view's drag cursor: what a drag would do, by the modifier keys,
// the space bar and the mode. Cursor images are Resources/cursors/<id>.png
// (tools/cursors). Main thread only.
// TODO(view): the GLXHIView class, MainWindowSetup's view, mouse tracking
// (drag threshold, modifier table, marquee, the still press's contextual
// menu) and the keys of the main view.
#pragma once

#include <cstdint>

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
