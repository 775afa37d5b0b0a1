/*
 * Checks the system queries of SystemInfo with fake methods and then on the real machine.
 * OVSetSystemMethods installs a set of functions and returns the previous set, which the first two
 * tests keep and put back at their end so that the change does not reach later tests. The last
 * test installs nothing and so depends on that restoring.
 */
#include "platform/system/SystemInfo.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

// Echoing the leaf in eax lets the test see that the leaf arrived unchanged.
void fakeCpuid(UInt32 leaf, OVCpuidRegisters* out) { *out = {leaf, 1, 2, 3}; }
OSErr fakeGestalt(OSType, SInt32* response) {
  *response = 0x10C;
  return noErr;
}
int fakeModel(char* name, size_t size) {
  std::snprintf(name, size, "%s", "PowerMac7,2");
  return 0;
}

TEST(SystemInfo, InjectedMethodsAnswerAndRestore) {
  OVSystemMethods previous = OVSetSystemMethods({fakeCpuid, fakeGestalt, fakeModel});
  OVCpuidRegisters r;
  OVCpuid(0x80000001u, &r);
  EXPECT_EQ(r.eax, 0x80000001u);
  EXPECT_EQ(r.edx, 3u);
  SInt32 type = 0;
  EXPECT_EQ(Gestalt(gestaltNativeCPUtype, &type), noErr);
  EXPECT_EQ(type, 0x10C);
  int mib[2] = {CTL_HW, HW_MODEL};
  char model[50];
  size_t len = sizeof model;
  ASSERT_EQ(sysctl(mib, 2, model, &len, nullptr, 0), 0);
  EXPECT_STREQ(model, "PowerMac7,2");
  // The reported length counts the terminating null: 11 characters give 12.
  EXPECT_EQ(len, std::strlen("PowerMac7,2") + 1);
  OVSetSystemMethods(previous);
}

TEST(SystemInfo, SysctlShortBufferAndUnknownName) {
  OVSystemMethods previous = OVSetSystemMethods({nullptr, nullptr, fakeModel});
  int mib[2] = {CTL_HW, HW_MODEL};
  char model[4];
  size_t len = sizeof model;
  errno = 0;
  // The name needs 12 bytes and the buffer has 4, so the call must fail and leave len at 4.
  EXPECT_EQ(sysctl(mib, 2, model, &len, nullptr, 0), -1);
  EXPECT_EQ(errno, ENOMEM);
  EXPECT_EQ(len, 4u);

  size_t needed = 0;
  // A null buffer asks for the needed size alone.
  ASSERT_EQ(sysctl(mib, 2, nullptr, &needed, nullptr, 0), 0);
  EXPECT_EQ(needed, std::strlen("PowerMac7,2") + 1);

  int unknown[2] = {CTL_HW, 999};
  len = sizeof model;
  EXPECT_EQ(sysctl(unknown, 2, model, &len, nullptr, 0), -1);
  // errno still holds ENOMEM from the short-buffer call, so ENOENT can only come from this one.
  EXPECT_EQ(errno, ENOENT);
  OVSetSystemMethods(previous);
}

TEST(SystemInfo, RealMachineHasProcessorsAndMemory) {
  int ncpu[2] = {CTL_HW, HW_NCPU};
  int32_t count = 0;
  size_t len = sizeof count;
  ASSERT_EQ(sysctl(ncpu, 2, &count, &len, nullptr, 0), 0);
  EXPECT_GE(count, 1);
  int mem[2] = {CTL_HW, HW_MEMSIZE};
  uint64_t bytes = 0;
  len = sizeof bytes;
  ASSERT_EQ(sysctl(mem, 2, &bytes, &len, nullptr, 0), 0);
  EXPECT_GT(bytes, uint64_t(1) << 28);
}

}  // namespace
