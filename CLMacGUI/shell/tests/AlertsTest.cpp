#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/Preferences.h"
#include "platform/sound/Sound.h"

#include <gtest/gtest.h>

namespace {

TEST(NewCenteredAlert, ButtonsAnswersAndSound) {
  struct Case {
    const char* label;
    const char* cancel;
    const char* other;
    DialogItemIndex answer;
    int expected;
    std::vector<std::string> buttons;
  };
  const Case cases[] = {
      {"default only", nullptr, nullptr, kAlertStdAlertOKButton, kAlertResultDefault, {"OK"}},
      {"cancel chosen", "Cancel", nullptr, kAlertStdAlertCancelButton, kAlertResultCancel, {"OK", "Cancel"}},
      {"other chosen", "Cancel", "Don't Save", kAlertStdAlertOtherButton, kAlertResultOther,
       {"OK", "Cancel", "Don't Save"}},
  };
  for (const Case& c : cases) {
    OVClearAlerts();
    OVScriptAlertAnswer(c.answer);
    EXPECT_EQ(NewCenteredAlert(kAlertNoteAlert, "Message", "Why", nullptr, c.cancel, c.other, 0, 0), c.expected)
        << c.label;
    auto shown = OVShownAlerts();
    ASSERT_EQ(shown.size(), 1u) << c.label;
    EXPECT_EQ(shown[0].message, "Message");
    EXPECT_EQ(shown[0].explanation, "Why");
    EXPECT_EQ(shown[0].buttons, c.buttons) << c.label;
  }
}

// A sound number plays the application's sound when custom sounds are on;
// otherwise, or when the sound is missing, the system beep.
TEST(NewCenteredAlert, SoundBeforeTheAlert) {
  for (bool custom : {true, false}) {
    gCustomSoundsOn = custom;
    OVClearAlerts();
    OVClearSoundLog();
    OVScriptAlertAnswer(kAlertStdAlertOKButton);
    NewCenteredAlert(kAlertNoteAlert, "OrvantaModel ran out of memory while calculating symmetry.", nullptr, nullptr,
                     nullptr, nullptr, 6, 0);
    auto sounds = OVSoundLog();
    ASSERT_FALSE(sounds.empty());
    if (custom) {
      EXPECT_EQ(sounds.front().resourceID, 6);
    }
    EXPECT_EQ(sounds.back().resourceID, 0);  // no sound file in the tests' bundle: a beep
    auto shown = OVShownAlerts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].explanation.empty());
  }
  gCustomSoundsOn = true;
}

}  // namespace
