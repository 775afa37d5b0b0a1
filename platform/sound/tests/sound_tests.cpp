/*
 * Checks the sound log and the back-end calls against a temporary bundle with one sound file. The
 * back end used here stores paths in gPlayed, so requests can be compared with what was really
 * passed on. Log, back end and bundle path are shared by the whole program, so the test sets them
 * up first and clears the last two at the end.
 */
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/cf/CFBundle.h"
#include "platform/sound/Sound.h"

namespace {

std::vector<std::string> gPlayed;
bool RecordingBackEnd(const char* path) {
  gPlayed.push_back(path ? path : "beep");
  return true;
}

TEST(Sound, BeepsAndResourcesAreRecordedAndMissingOnesReported) {
  char tmpl[] = "/tmp/ov_sound_XXXXXX";
  std::string bundle = mkdtemp(tmpl);
  ASSERT_EQ(system(("mkdir -p " + bundle + "/Resources/sounds && touch " + bundle + "/Resources/sounds/6002.wav").c_str()), 0);
  OVSetMainBundlePath(bundle.c_str());
  OVSetSoundBackEnd(RecordingBackEnd);
  OVClearSoundLog();
  gPlayed.clear();

  SysBeep(6);
  EXPECT_EQ(OVSoundPlayResource(6002), noErr);
  EXPECT_EQ(OVSoundPlayResource(6009), resNotFound) << "no such sound: the caller beeps";
  auto log = OVSoundLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].resourceID, 0);
  EXPECT_EQ(log[1].resourceID, 6002);
  EXPECT_TRUE(log[1].played);
  EXPECT_FALSE(log[2].played);
  // The missing 6009 is logged but not passed on.
  ASSERT_EQ(gPlayed.size(), 2u);
  EXPECT_EQ(gPlayed[1], bundle + "/Resources/sounds/6002.wav");

  OVSetSoundBackEnd(nullptr);
  SysBeep(6);  // silent without a back end, still recorded
  EXPECT_EQ(OVSoundLog().size(), 4u);
  OVSetMainBundlePath(nullptr);
  EXPECT_EQ(system(("rm -rf " + bundle).c_str()), 0);
}

}  // namespace
