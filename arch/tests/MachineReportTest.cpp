/*
 * Checks the machine model text and its report with fake answers for the native processor type,
 * the hardware model name and CPUID. The tests set two globals, install hooks that read them, and
 * then call mac_model_string or os_report_to.
 */
#include "arch/ArchReport.h"
#include "arch/tests/FakeCpu.h"

#include <gtest/gtest.h>

namespace {

// The hooks are plain function pointers without a context argument, so a row reaches them through
// these globals.
SInt32 gNativeType;
const char* gModelName;

OSErr fakeGestalt(OSType selector, SInt32* response) {
  // Refuses other selectors and leaves the response unwritten.
  if (selector != gestaltNativeCPUtype) return gestaltUndefSelectorErr;
  *response = gNativeType;
  return noErr;
}

int fakeModel(char* name, size_t size) {
  std::snprintf(name, size, "%s", gModelName);
  return 0;
}

struct ModelCase {
  SInt32 nativeType;
  const char* modelName;
  const char* expected;
};

// A type in the table wins before the model name is looked at. Prefixes ignore case, and PowerMac4
// splits on the next digit: 2 gives G3, 4 gives G4.
const ModelCase kModelCases[] = {
    {0x101, "", "601"},           {0x103, "", "603"},         {0x104, "", "604"},
    {0x106, "", "603ev"},         {0x107, "", "603ev"},       {0x108, "", "G3"},
    {0x120, "", "G3"},            {0x109, "", "604e"},        {0x10A, "", "604ev"},
    {0x10C, "", "G4"},            {0x110, "", "G4"},          {0x113, "", "G4"},
    {0x139, "", "G5"},            {0x13C, "", "G5"},
    // Native type outside the table: the hardware model name decides.
    {0x69343836, "PowerBook3,1", "G3"},  {0, "PowerBook3,2", "G4"},
    {0, "PowerBook5,3", "G4"},           {0, "PowerBook6,1", "G4"},
    {0, "PowerMac3,6", "G4"},            {0, "PowerMac4,2", "G3"},
    {0, "PowerMac4,4", "G4"},            {0, "PowerMac5,1", "G4"},
    {0, "PowerMac6,3", "G4"},            {0, "PowerMac7,2", "G5"},
    {0, "powermac7,2", "G5"},            {0, "PowerMac8,1", "G5"},
    {0, "PowerMac9,1", "G5"},            {0, "PowerMac10,1", "G4"},
    {0, "PowerMac10,2", "G4"},           {0, "PowerMac11,2", "G5"},
    {0, "RackMac3,1", "G4"},             {0, "RACKMAC3,1", "G4"},
    // No prefix: the processor's model name.
    {0, "MacBookPro5,1", "Intel Core 2"}, {0, "", "Intel Core 2"},
};

TEST(MachineReport, ModelTextFromTypeOrModelName) {
  // One processor serves all rows, because mac_model_string fills its fallback name once per
  // process and would keep returning the first.
  FakeCpu core2;
  for (const ModelCase& c : kModelCases) {
    gNativeType = c.nativeType;
    gModelName = c.modelName;
    ScopedFakeCpu fake(core2, fakeGestalt, fakeModel);
    EXPECT_STREQ(mac_model_string(), c.expected) << std::hex << c.nativeType << " " << c.modelName;
  }
}

// With -v a headed line comes first; -n removes only the final newline.
TEST(MachineReport, OutputAndOptions) {
  gNativeType = 0x10C;
  gModelName = "";
  ScopedFakeCpu fake(FakeCpu(), fakeGestalt, fakeModel);
  EXPECT_EQ(captureReport(os_report_to, {}), "G4\n");
  EXPECT_EQ(captureReport(os_report_to, {"-v"}), "Mac OSX G4\nG4\n");
  EXPECT_EQ(captureReport(os_report_to, {"-vn"}), "Mac OSX G4\nG4");
  EXPECT_EQ(captureReport(os_report_to, {"-n"}), "G4");
}

}  // namespace
