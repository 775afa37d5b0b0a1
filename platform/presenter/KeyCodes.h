// Keys of a PC keyboard as the Mac event layer knows them.
//
// Scancodes are USB HID usage numbers (the numbering the SDL back end
// reports): layout-independent positions. They map to Mac virtual key codes
// by position, with the PC modifiers in the house order: Ctrl is the
// command key, Shift shift, Alt option, Super control.
#pragma once

#include <cstdint>

struct OVMacKey {
  uint16_t keyCode;   // Mac virtual key code
  uint16_t charCode;  // the character of a non-printing key (Return 0x0D, arrows 0x1C-0x1F, ...), else 0
};

// The Mac key at a scancode; false for keys the Mac keyboard lacks.
bool OVMacKeyFromScancode(int scancode, OVMacKey* out);

// Mac modifier bits (cmdKey, shiftKey, ...) from the PC modifiers held.
uint32_t OVMacModifiers(bool ctrl, bool shift, bool alt, bool super, bool capsLock);
