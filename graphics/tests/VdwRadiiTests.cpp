// Van der Waals radii: defaults, and values from the radii domain as the
// application's radius editor stores them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "graphics/VdwRadii.h"
#include "platform/cf/CFNumber.h"
#include "platform/cf/CFPreferences.h"
#include "platform/cf/CFString.h"

namespace {

// Points XDG_CONFIG_HOME at a fresh temporary folder for each test, so the radii domain starts
// empty and the user's own preferences stay untouched. The cache is reset after each switch of
// folder, or values from the former one could still be served.
class VdwRadiiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this buffer, so it must be a writable array and not a
    // literal.
    char pattern[] = "/tmp/ov_vdw_testXXXXXX";
    dir_ = mkdtemp(pattern);
    const char* old = std::getenv("XDG_CONFIG_HOME");
    hadOld_ = old != nullptr;
    if (old) old_ = old;
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    OVPreferencesResetCache();
  }
  void TearDown() override {
    // An unset variable must be unset again, since setting it to an empty string is not the same.
    if (hadOld_) setenv("XDG_CONFIG_HOME", old_.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
    OVPreferencesResetCache();
    std::filesystem::remove_all(dir_);
  }
  // Only sets the value; the tests synchronize the domain afterwards to write it out. type must
  // match what value points to.
  static void store(const char* element, CFNumberType type, const void* value) {
    CFStringRef key = CFStringCreateWithCString(nullptr, element, kCFStringEncodingUTF8);
    CFNumberRef number = CFNumberCreate(nullptr, type, value);
    CFPreferencesSetAppValue(key, number, kOVVanDerWaalsRadiiDomain);
    CFRelease(number);
    CFRelease(key);
  }
  std::string dir_, old_;
  bool hadOld_ = false;
};

TEST_F(VdwRadiiTest, DefaultsWithoutPreferences) {
  double radii[120];
  // The marker -1 shows which entries were written: index 104 keeps it although count allows 120.
  for (double& r : radii) r = -1;
  const int count = 120;
  fill_vdw_radii(radii, &count);
  EXPECT_EQ(count, 120);
  EXPECT_DOUBLE_EQ(radii[0], 0.5);
  EXPECT_DOUBLE_EQ(radii[1], 1.2);
  EXPECT_DOUBLE_EQ(radii[6], 1.92);
  EXPECT_DOUBLE_EQ(radii[53], 2.025);
  EXPECT_DOUBLE_EQ(radii[103], 1.4562);
  EXPECT_EQ(radii[104], -1);  // at most 104 entries
  EXPECT_STREQ(vdw_radius_key(13), "Aluminum");
  EXPECT_STREQ(vdw_radius_key(102), "Nobelium");
  double r = 0;
  // A result of 1 means the default was used, 0 that a stored radius was found. Element 200 gets
  // 0.5, the same as entry 0.
  EXPECT_EQ(read_vdw_radius_pref(6, &r), 1);
  EXPECT_EQ(read_vdw_radius_pref(200, &r), 1);  // no key for it
  EXPECT_DOUBLE_EQ(r, 0.5);
}

TEST_F(VdwRadiiTest, OnlyDoublesAreTaken) {
  const double carbon = 1.7;
  const int32_t hydrogen = 2;
  const float oxygen = 1.6f;
  store("Carbon", kCFNumberFloat64Type, &carbon);
  store("Hydrogen", kCFNumberSInt32Type, &hydrogen);
  store("Oxygen", kCFNumberFloat32Type, &oxygen);
  ASSERT_TRUE(CFPreferencesAppSynchronize(kOVVanDerWaalsRadiiDomain));
  OVPreferencesResetCache();  // as a new process would find the file
  double r = 0;
  EXPECT_EQ(read_vdw_radius_pref(6, &r), 0);
  EXPECT_DOUBLE_EQ(r, 1.7);
  // The stored integer 2 and the float 1.6 are passed over, and the defaults 1.2 and 1.52 come
  // back.
  EXPECT_EQ(read_vdw_radius_pref(1, &r), 1);
  EXPECT_DOUBLE_EQ(r, 1.2);
  EXPECT_EQ(read_vdw_radius_pref(8, &r), 1);
  EXPECT_DOUBLE_EQ(r, 1.52);
  // a later change by the application is seen at the next call
  const double changed = 1.75;
  store("Carbon", kCFNumberFloat64Type, &changed);
  ASSERT_TRUE(CFPreferencesAppSynchronize(kOVVanDerWaalsRadiiDomain));
  // No cache reset this time: the read itself must notice the change.
  EXPECT_EQ(read_vdw_radius_pref(6, &r), 0);
  EXPECT_DOUBLE_EQ(r, 1.75);
  // ... also when another process rewrote the file
  {
    // The block closes the stream, so the whole text is in the file before the next read.
    std::ofstream file(OVPreferencesFilePath(kOVVanDerWaalsRadiiDomain));
    file << R"({"format": "orvanta-preferences", "version": 1,)"
         << R"( "values": {"Carbon": {"float64": 1.8}}})";
  }
  EXPECT_EQ(read_vdw_radius_pref(6, &r), 0);
  EXPECT_DOUBLE_EQ(r, 1.8);
}

}  // namespace
