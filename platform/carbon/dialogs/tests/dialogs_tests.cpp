/*
 * Drives the standard alert calls with nobody at the screen: a scripted answer stands in for the
 * click, and the recorded alerts show what would have appeared. The alert and sound records are
 * shared between tests, so each test clears those it counts on first.
 */
#include <string>

#include <gtest/gtest.h>

#include "platform/carbon/dialogs/Alerts.h"
#include "platform/sound/Sound.h"

namespace {

// Shows an alert the way the application's centred alert does: sound first,
// then default, cancel and other buttons as given.
DialogItemIndex Show(CFStringRef cancel, CFStringRef other, SInt16 sound) {
  if (sound) SysBeep(6);
  AlertStdCFStringAlertParamRec p;
  GetStandardAlertDefaultParams(&p, kStdCFStringAlertVersionOne);
  p.defaultText = CFSTR("Change");
  p.cancelText = cancel;
  p.otherText = other;
  p.cancelButton = cancel ? kAlertStdAlertCancelButton : 0;
  DialogRef d = nullptr;
  // EXPECT, because ASSERT's bare return does not compile in a function that returns a value.
  EXPECT_EQ(CreateStandardAlert(kAlertNoteAlert, CFSTR("Message"), CFSTR("Explanation"), &p, &d), noErr);
  DialogItemIndex hit = 0;
  EXPECT_EQ(RunStandardAlert(d, nullptr, &hit), noErr);
  return hit;
}

TEST(Alerts, ScriptAnswersAndRecordsWhatWasShown) {
  OVClearSoundLog();
  OVClearAlerts();
  struct Row {
    const char* name;
    CFStringRef cancel;
    CFStringRef other;
    DialogItemIndex scripted;
    DialogItemIndex expected;
    size_t buttons;
  };
  // The button count is the default plus each non-null title, so "Quit" and "Later" give 3.
  const Row rows[] = {
      {"one button", nullptr, nullptr, kAlertStdAlertOKButton, kAlertStdAlertOKButton, 1},
      {"cancel chosen", CFSTR("Quit"), nullptr, kAlertStdAlertCancelButton, kAlertStdAlertCancelButton, 2},
      {"other chosen", CFSTR("Quit"), CFSTR("Later"), kAlertStdAlertOtherButton, kAlertStdAlertOtherButton, 3},
      {"absent button answers the default", nullptr, nullptr, kAlertStdAlertCancelButton, kAlertStdAlertOKButton, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Must precede Show, which returns only once the alert has its answer.
    OVScriptAlertAnswer(r.scripted);
    EXPECT_EQ(Show(r.cancel, r.other, 6), r.expected);
    OVAlertRecord shown = OVShownAlerts().back();
    EXPECT_EQ(shown.buttons.size(), r.buttons);
    EXPECT_EQ(shown.buttons[0], "Change");
    EXPECT_EQ(shown.message, "Message");
    EXPECT_EQ(shown.explanation, "Explanation");
    // Each row beeps once, so a second entry would mean an earlier row's beep was carried over.
    EXPECT_EQ(shown.soundsBefore, std::vector<SInt16>{0}) << "the beep just before this alert only";
  }
  EXPECT_EQ(OVShownAlerts().size(), 4u);
}

TEST(Alerts, PascalStandardAlertAndTheDefaultAnswer) {
  OVClearAlerts();
  // The first byte is the length: 8 Mac Roman characters, which become 10 bytes of UTF-8 below.
  const unsigned char message[] = "\x08" "\x81" "ngstr\x9am";  // Mac Roman
  SInt16 hit = 0;
  EXPECT_EQ(StandardAlert(kAlertStopAlert, message, nullptr, nullptr, &hit), noErr);
  EXPECT_EQ(hit, kAlertStdAlertOKButton) << "nobody to answer: the default button";
  // Fatal on failure, since the checks below index element 0.
  ASSERT_EQ(OVShownAlerts().size(), 1u);
  EXPECT_EQ(OVShownAlerts()[0].message, "\xc3\x85ngstr\xc3\xb6m");
  EXPECT_EQ(OVShownAlerts()[0].buttons, std::vector<std::string>{"OK"});
  EXPECT_TRUE(OVShownAlerts()[0].soundsBefore.empty());
}

}  // namespace
