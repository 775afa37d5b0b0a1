// The main view's drag cursor (see GLXMainView.h).
#include "CLMacGUI/MacGLX/OpenGL/GLXMainView.h"

#include "CLMacGUI/shell/Modes.h"
#include "platform/carbon/events/CarbonEvents.h"
#include "platform/carbon/windows/MouseTracking.h"

namespace {

// Chooses the cursor for a drag from the modifier keys, the mode and the live state of the space
// bar, and sets it only on a change or when forced. The setter keeps the last id and the space
// state in two file-level variables, which the getters read back.
constexpr int kSpaceKeyCode = 49;

int16_t gLastCursor = 0;
bool gSpaceCursor = false;

bool spaceDown() {
    KeyMap keys;
    GetKeys(keys);
    const UInt8* bytes = reinterpret_cast<const UInt8*>(keys);
    // KeyMap is one bit per key code, so it is read as bytes: 49 gives byte 6 and bit 1.
    return (bytes[kSpaceKeyCode >> 3] >> (kSpaceKeyCode & 7)) & 1;
}

}  // namespace

int16_t GLXDragCursorFor(uint32_t modifiers, uint32_t mode, bool spaceInBuildMode) {
    if (spaceInBuildMode) return kCursorBondRotate;
    bool option = modifiers & optionKey, command = modifiers & cmdKey, shift = modifiers & shiftKey;
    if (option && command) return kCursorZSpin;
    if (option) return kCursorTranslate;
    if (command) return kCursorScale;
    if (shift && mode != 'Dele') return kCursorMarquee;
    if (mode == 'Dele') return kCursorDelete;
    if (mode == 'Dist') return kCursorMeasure;
    return kCursorRotate;
}

void GLXHIViewMainSetDragCursor(uint32_t modifiers, bool force) {
    // Stored before the early return, so it stays current even when the id does not change.
    gSpaceCursor = spaceDown() && IsBuildMode();
    int16_t id = GLXDragCursorFor(modifiers, GetCurrentMode(), gSpaceCursor);
    if (!force && id == gLastCursor) return;
    OVSetResourceCursor(id);
    gLastCursor = id;
}

int16_t GLXMainDragCursor() { return gLastCursor; }
bool GLXMainSpaceCursor() { return gSpaceCursor; }
