// The scancode table and the modifier mapping.
#include <gtest/gtest.h>

#include <set>

#include "platform/carbon/events/CarbonEvents.h"
#include "platform/presenter/KeyCodes.h"

namespace {

// Left Ctrl expects 0x37, the Mac Command key, and Left Super expects 0x3B, the Mac Control key.
// This is the same swap that the modifier test checks, so the two mappings have to change
// together.
TEST(KeyCodes, ScancodesMapToMacKeysByPosition) {
  struct Case {
    int scancode;
    uint16_t keyCode;
    uint16_t charCode;
    const char* name;
  } cases[] = {
      {4, 0x00, 0, "A"},          {22, 0x01, 0, "S"},          {29, 0x06, 0, "Z"},
      {30, 0x12, 0, "1"},         {34, 0x17, 0, "5"},          {39, 0x1D, 0, "0"},
      {40, 0x24, 0x0D, "Return"}, {41, 0x35, 0x1B, "Escape"},  {42, 0x33, 0x08, "Backspace"},
      {43, 0x30, 0x09, "Tab"},    {44, 0x31, 0, "Space"},      {76, 0x75, 0x7F, "Delete"},
      {80, 0x7B, 0x1C, "Left"},   {79, 0x7C, 0x1D, "Right"},   {82, 0x7E, 0x1E, "Up"},
      {81, 0x7D, 0x1F, "Down"},   {74, 0x73, 0x01, "Home"},    {77, 0x77, 0x04, "End"},
      {58, 0x7A, 0x10, "F1"},     {69, 0x6F, 0x10, "F12"},     {88, 0x4C, 0x03, "Keypad Enter"},
      {98, 0x52, 0, "Keypad 0"},  {224, 0x37, 0, "Left Ctrl"}, {227, 0x3B, 0, "Left Super"},
      {226, 0x3A, 0, "Left Alt"}, {225, 0x38, 0, "Left Shift"},
  };
  for (const Case& c : cases) {
    // No row expects 0xFFFF, so a lookup that returns true without filling both fields fails the
    // comparisons below.
    OVMacKey key = {0xFFFF, 0xFFFF};
    ASSERT_TRUE(OVMacKeyFromScancode(c.scancode, &key)) << c.name;
    EXPECT_EQ(key.keyCode, c.keyCode) << c.name;
    EXPECT_EQ(key.charCode, c.charCode) << c.name;
  }
  // No output struct is passed here, so a scancode without an entry, negative ones included, has
  // to be refused before a result is stored.
  for (int unknown : {0, 1, 70, 255, -3}) EXPECT_FALSE(OVMacKeyFromScancode(unknown, nullptr)) << unknown;
}

TEST(KeyCodes, LettersAndDigitsHaveDistinctKeyCodes) {
  std::set<uint16_t> seen;
  // 4 to 29 are the letters and 30 to 39 the digits. insert().second is false for a repeated key
  // code, which exposes a duplicated entry.
  for (int scancode = 4; scancode <= 39; ++scancode) {
    OVMacKey key;
    ASSERT_TRUE(OVMacKeyFromScancode(scancode, &key));
    EXPECT_TRUE(seen.insert(key.keyCode).second) << "scancode " << scancode;
  }
}

// Four flags are tried alone to catch swapped bits; alphaLock is checked only in the combined
// call.
TEST(KeyCodes, PcModifiersBecomeMacModifiers) {
  EXPECT_EQ(OVMacModifiers(true, false, false, false, false), uint32_t(cmdKey));
  EXPECT_EQ(OVMacModifiers(false, true, false, false, false), uint32_t(shiftKey));
  EXPECT_EQ(OVMacModifiers(false, false, true, false, false), uint32_t(optionKey));
  EXPECT_EQ(OVMacModifiers(false, false, false, true, false), uint32_t(controlKey));
  EXPECT_EQ(OVMacModifiers(true, true, true, true, true),
            uint32_t(cmdKey | shiftKey | optionKey | controlKey | alphaLock));
}

}  // namespace
