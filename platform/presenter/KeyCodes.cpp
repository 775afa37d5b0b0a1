// The scancode table: positions of the US layout, as on a Mac keyboard.
#include "platform/presenter/KeyCodes.h"

#include "platform/carbon/events/CarbonEvents.h"

namespace {

struct Entry {
  int scancode;
  OVMacKey key;
};

// Characters of the non-printing keys.
constexpr uint16_t kEnterChar = 0x03, kHomeChar = 0x01, kEndChar = 0x04, kHelpChar = 0x05, kBackspaceChar = 0x08,
                   kTabChar = 0x09, kPageUpChar = 0x0B, kPageDownChar = 0x0C, kReturnChar = 0x0D,
                   kFunctionChar = 0x10, kEscapeChar = 0x1B, kLeftChar = 0x1C, kRightChar = 0x1D, kUpChar = 0x1E,
                   kDownChar = 0x1F, kDeleteChar = 0x7F;

// Rows are found by their scancode field, not their index, so gaps such as 70 to 72 need no filler
// rows. Each scancode must appear once, since the first match wins, but Mac codes may repeat: 49
// and 50 both give 0x2A, 73 and 117 both give help. A second value of 0 means no character is
// supplied here, as for letters and keypad digits.
constexpr Entry kTable[] = {
    // Letters A..Z (scancodes 4..29).
    {4, {0x00, 0}}, {5, {0x0B, 0}}, {6, {0x08, 0}}, {7, {0x02, 0}}, {8, {0x0E, 0}}, {9, {0x03, 0}},
    {10, {0x05, 0}}, {11, {0x04, 0}}, {12, {0x22, 0}}, {13, {0x26, 0}}, {14, {0x28, 0}}, {15, {0x25, 0}},
    {16, {0x2E, 0}}, {17, {0x2D, 0}}, {18, {0x1F, 0}}, {19, {0x23, 0}}, {20, {0x0C, 0}}, {21, {0x0F, 0}},
    {22, {0x01, 0}}, {23, {0x11, 0}}, {24, {0x20, 0}}, {25, {0x09, 0}}, {26, {0x0D, 0}}, {27, {0x07, 0}},
    {28, {0x10, 0}}, {29, {0x06, 0}},
    // Digits 1..9, 0.
    {30, {0x12, 0}}, {31, {0x13, 0}}, {32, {0x14, 0}}, {33, {0x15, 0}}, {34, {0x17, 0}}, {35, {0x16, 0}},
    {36, {0x1A, 0}}, {37, {0x1C, 0}}, {38, {0x19, 0}}, {39, {0x1D, 0}},
    {40, {0x24, kReturnChar}}, {41, {0x35, kEscapeChar}}, {42, {0x33, kBackspaceChar}}, {43, {0x30, kTabChar}},
    {44, {0x31, 0}},
    // - = [ ] \ (non-US #) ; ' ` , . /
    {45, {0x1B, 0}}, {46, {0x18, 0}}, {47, {0x21, 0}}, {48, {0x1E, 0}}, {49, {0x2A, 0}}, {50, {0x2A, 0}},
    {51, {0x29, 0}}, {52, {0x27, 0}}, {53, {0x32, 0}}, {54, {0x2B, 0}}, {55, {0x2F, 0}}, {56, {0x2C, 0}},
    {57, {0x39, 0}},  // caps lock
    // F1..F12.
    {58, {0x7A, kFunctionChar}}, {59, {0x78, kFunctionChar}}, {60, {0x63, kFunctionChar}},
    {61, {0x76, kFunctionChar}}, {62, {0x60, kFunctionChar}}, {63, {0x61, kFunctionChar}},
    {64, {0x62, kFunctionChar}}, {65, {0x64, kFunctionChar}}, {66, {0x65, kFunctionChar}},
    {67, {0x6D, kFunctionChar}}, {68, {0x67, kFunctionChar}}, {69, {0x6F, kFunctionChar}},
    // Insert is the Mac's help key; then the navigation block.
    {73, {0x72, kHelpChar}}, {74, {0x73, kHomeChar}}, {75, {0x74, kPageUpChar}}, {76, {0x75, kDeleteChar}},
    {77, {0x77, kEndChar}}, {78, {0x79, kPageDownChar}}, {79, {0x7C, kRightChar}}, {80, {0x7B, kLeftChar}},
    {81, {0x7D, kDownChar}}, {82, {0x7E, kUpChar}},
    // Keypad: Num Lock is the Mac's clear key.
    {83, {0x47, 0}}, {84, {0x4B, 0}}, {85, {0x43, 0}}, {86, {0x4E, 0}}, {87, {0x45, 0}},
    {88, {0x4C, kEnterChar}}, {89, {0x53, 0}}, {90, {0x54, 0}}, {91, {0x55, 0}}, {92, {0x56, 0}},
    {93, {0x57, 0}}, {94, {0x58, 0}}, {95, {0x59, 0}}, {96, {0x5B, 0}}, {97, {0x5C, 0}}, {98, {0x52, 0}},
    {99, {0x41, 0}}, {100, {0x0A, 0}}, {103, {0x51, 0}},
    // F13..F15, help.
    {104, {0x69, kFunctionChar}}, {105, {0x6B, kFunctionChar}}, {106, {0x71, kFunctionChar}},
    {117, {0x72, kHelpChar}},
    // Modifiers: Ctrl is command, Alt option, Super control.
    {224, {0x37, 0}}, {225, {0x38, 0}}, {226, {0x3A, 0}}, {227, {0x3B, 0}},
    {228, {0x36, 0}}, {229, {0x3C, 0}}, {230, {0x3D, 0}}, {231, {0x3E, 0}},
};

}  // namespace

// Scans the table from the top; only the result tells whether a key was found. Scancode 4 yields
// key code 0x00 and character 0, the same as a zeroed key, so zeros don't mean a miss. Scancode 40
// yields 0x24 with 0x0D, keypad Enter (88) 0x4C with 0x03. `out` may be null to ask only whether
// the key exists.
bool OVMacKeyFromScancode(int scancode, OVMacKey* out) {
  for (const Entry& e : kTable) {
    if (e.scancode == scancode) {
      if (out) *out = e.key;
      return true;
    }
  }
  // No row matched, as for scancode 70: `out` keeps what it held.
  return false;
}

// Each flag adds its own bit: Ctrl with Shift gives cmdKey | shiftKey, no flags give 0. Left and
// right keys share a bit here, though the table gives them separate key codes.
uint32_t OVMacModifiers(bool ctrl, bool shift, bool alt, bool super, bool capsLock) {
  uint32_t m = 0;
  // This pairing has to agree with the table's modifier rows, where Ctrl (224) carries the command
  // key's code.
  if (ctrl) m |= cmdKey;
  if (shift) m |= shiftKey;
  if (alt) m |= optionKey;
  if (super) m |= controlKey;
  if (capsLock) m |= alphaLock;
  return m;
}
