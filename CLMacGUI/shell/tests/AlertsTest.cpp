/*
 * Exercises the shell's alerts, held notes, error messages, sounds, spinning cursor, key filters
 * and two text parsers without a user present. Alerts and sounds go to logs kept for the whole
 * process, so a test clears the log, scripts the button to be chosen where that matters, makes the
 * call and then reads what was logged. The main bundle path and the custom sound setting are
 * shared in the same way: a test sets the ones it depends on, and those that turn custom sounds on
 * turn them off again at the end.
 */
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/KeyFilters.h"
#include "platform/carbon/windows/MouseTracking.h"
#include "platform/cf/CFBundle.h"
#include "platform/files/Files.h"
#include "platform/sound/Sound.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Widens each char to one UniChar, which is right for ASCII alone. The text must fit the 255
// characters of the record; the length field, not a closing zero, marks its end.
HFSUniStr255 UniName(const char* ascii) {
  HFSUniStr255 name {};
  name.length = UInt16(std::strlen(ascii));
  for (UInt16 i = 0; i < name.length; ++i) name.unicode[i] = UniChar(ascii[i]);
  return name;
}

// A null default text gives a button named "OK", while a null cancel or other text leaves that
// button out. The buttons are logged in the order default, cancel, other.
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
    // The answer has to be scripted before the call, since the alert returns its result from that
    // same call.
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

// While a holder lives, notes with the OK button alone are kept, in order
// and by the newest holder, and shown again on request; questions and
// alerts with a button text of their own are shown as ever.
TEST(NoteHolder, KeepsNotesAndShowsQuestions) {
  OVClearAlerts();
  {
    NoteHolder outer;
    // A held note returns the default result at once, as if OK had been clicked, so callers carry
    // on as usual.
    EXPECT_EQ(NewCenteredAlert(kAlertStopAlert, "First", "Why", nullptr, nullptr, nullptr, 6, 0), kAlertResultDefault);
    {
      NoteHolder inner;
      NewCenteredAlert(kAlertNoteAlert, "Inner", nullptr, nullptr, nullptr, nullptr, 9, 0);
      const std::vector<HeldNote> kept = inner.Take();
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_EQ(kept[0].message, "Inner");
      EXPECT_TRUE(inner.Take().empty()) << "taken once";
    }
    // The inner holder has ended, so notes go to the outer one again.
    NewCenteredAlert(kAlertNoteAlert, "Second", nullptr, nullptr, nullptr, nullptr, 6, 0);
    OVScriptAlertAnswer(kAlertStdAlertCancelButton);
    EXPECT_EQ(NewCenteredAlert(kAlertNoteAlert, "Open it?", nullptr, "Open", "Cancel", nullptr, 8, 0),
              kAlertResultCancel);
    // One button only, but with a text of its own, so it is shown and not held.
    NewCenteredAlert(kAlertStopAlert, "Fatal", nullptr, "Sorry", nullptr, nullptr, 7, 0);
    const std::vector<HeldNote> kept = outer.Take();
    // Of the five alerts so far the outer holder has "First" and "Second": "Inner" went to the
    // inner holder, and the question and "Fatal" were shown.
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].type, kAlertStopAlert);
    EXPECT_EQ(kept[0].message, "First");
    EXPECT_EQ(kept[0].explanation, "Why");
    EXPECT_EQ(kept[0].sound, 6);
    EXPECT_EQ(kept[1].message, "Second");
    // Show puts the note on screen even though a holder is still alive; it is not caught a second
    // time.
    NoteHolder::Show(kept[0]);
  }
  const auto shown = OVShownAlerts();
  // The log follows the order of showing, so "First", raised before the others, comes last.
  // "Second" was taken but not passed to Show, so it does not appear.
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].message, "Open it?");
  EXPECT_EQ(shown[1].message, "Fatal");
  EXPECT_EQ(shown[2].message, "First");
  EXPECT_EQ(shown[2].explanation, "Why");
  EXPECT_EQ(shown[2].type, kAlertStopAlert);
  NewCenteredAlert(kAlertNoteAlert, "After", nullptr, nullptr, nullptr, nullptr, 0, 0);
  // The log was not cleared in between: the three from before and this one.
  EXPECT_EQ(OVShownAlerts().size(), 4u) << "no holder: shown";
}

// A sound number plays the application's sound when custom sounds are on;
// otherwise, or when the sound is missing, the system beep.
TEST(NewCenteredAlert, SoundBeforeTheAlert) {
  OVSetMainBundlePath(OV_TEST_DATA_DIR "/bundle");  // a bundle without sounds
  for (bool custom : {true, false}) {
    InitSounds(custom);
    OVClearAlerts();
    OVClearSoundLog();
    OVScriptAlertAnswer(kAlertStdAlertOKButton);
    NewCenteredAlert(kAlertNoteAlert, "OrvantaModel ran out of memory while calculating symmetry.", nullptr, nullptr,
                     nullptr, nullptr, 6, 0);
    auto sounds = OVSoundLog();
    ASSERT_FALSE(sounds.empty());
    if (custom) {
      // Sound 6 is asked for as resource 6000 + 6. It is not in this bundle, so the log goes on to
      // a beep, entry 0, which is checked below for both settings.
      EXPECT_EQ(sounds.front().resourceID, 6006);
    }
    EXPECT_EQ(sounds.back().resourceID, 0);  // no sound file in the tests' bundle: a beep
    auto shown = OVShownAlerts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].explanation.empty());
  }
  InitSounds(false);
}

// The staged bundle carries the alert sounds.
TEST(Sounds, BundleSoundsPlay) {
  OVSetMainBundlePath(OV_BUNDLE_DIR);
  InitSounds(true);
  // These are the numbers with an entry in the sound table; 0, 1 and 9 have none.
  for (int n : {2, 3, 4, 5, 6, 7, 8, 10}) {
    OVClearSoundLog();
    OVCustomNoise(n);
    auto log = OVSoundLog();
    // Exactly one entry means that the sound itself played and no beep followed it.
    ASSERT_EQ(log.size(), 1u) << n;
    EXPECT_EQ(log[0].resourceID, 6000 + n);
    EXPECT_TRUE(log[0].played) << n;
  }
  InitSounds(false);
}

TEST(Sounds, InitSoundsAndCustomNoise) {
  InitSounds(true);
  EXPECT_TRUE(gWantCustomSounds);
  // The index is the sound number and the value its resource, 6000 + number; 0 marks a number
  // without a sound.
  const SInt16 expected[kSoundCount] = {0, 0, 6002, 6003, 6004, 6005, 6006, 6007, 6008, 0, 6010};
  for (int i = 0; i < kSoundCount; ++i) EXPECT_EQ(gSoundArray[i], expected[i]) << i;
  // Unset and out-of-range numbers beep without asking for a sound.
  for (int n : {0, 9, 11, -1}) {
    OVClearSoundLog();
    OVCustomNoise(n);
    auto log = OVSoundLog();
    ASSERT_EQ(log.size(), 1u) << n;
    EXPECT_EQ(log[0].resourceID, 0) << n;
  }
  InitSounds(false);
  // Turning custom sounds off also empties the table, so a later lookup finds no resource.
  for (SInt16 entry : gSoundArray) EXPECT_EQ(entry, 0);
  EXPECT_FALSE(gWantCustomSounds);
}

// The message is put together from the file name and the verb passed in, here "saved"; the code
// chooses just the explanation. Code -128 shows no alert, 426 gives the message alone, and a code
// without a text of its own, such as -9999, falls back to the general sentence with its number.
TEST(FriendlyError, MessagesByCode) {
  struct Case {
    int code;
    const char* explanation;  // null: no alert; "": message only
  };
  const Case cases[] = {
      {-128, nullptr},
      {426, ""},
      {420, "A system error [420] occurred."},
      {-49, "A system error [-49] occurred: file already open for writing."},
      {-37, "\"benzene.omol\" isn't a legal file name."},
      {-61, "You don't have write privileges to this file."},
      {-54, "You don't have read privileges for \"benzene.omol\"."},
      {-38, "\"benzene.omol\" couldn't be opened."},
      {-33, "The selected disk is full."},
      {-34, "The selected disk is full."},
      {412, "Invalid data was found in the file or the data was formatted incorrectly."},
      {425, "You don't have sufficient privileges to access this file."},
      {-9999, "A system error [-9999] occurred."},
  };
  HFSUniStr255 name = UniName("benzene.omol");
  for (const Case& c : cases) {
    OVClearAlerts();
    FriendlyError(c.code, &name, "saved");
    auto shown = OVShownAlerts();
    if (!c.explanation) {
      EXPECT_TRUE(shown.empty()) << c.code;
      // There is no logged alert to look at for this code, and shown[0] would be out of range.
      continue;
    }
    ASSERT_EQ(shown.size(), 1u) << c.code;
    EXPECT_EQ(shown[0].type, kAlertStopAlert);
    EXPECT_EQ(shown[0].message, "\"benzene.omol\" couldn't be saved.") << c.code;
    EXPECT_EQ(shown[0].explanation, c.explanation) << c.code;
  }
}

TEST(ErrAlert, StandardMessageNamesModuleAndCode) {
  OVClearAlerts();
  ErrAlert(nullptr, "ReadArchive", -36);
  auto shown = OVShownAlerts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].message, "OrvantaModel trapped a system error code of -36 (input/output error) in module ReadArchive.");
  // Searching backwards from position 0 can match only at the start, so this tests the beginning
  // of the text and leaves the rest open.
  EXPECT_EQ(shown[0].explanation.rfind("Please report the message above as a bug to ", 0), 0u);
}

TEST(DebugStrDeathTest, AlertsThenQuits) {
  // The death test runs debugStr in a child process, so its exit does not end the test run. The
  // exit code must be 0, and the pattern is looked for in what the child writes to standard error.
  EXPECT_EXIT(debugStr("No InitDocument method for 'zzzz' type yet."), ::testing::ExitedWithCode(0),
              "No InitDocument method");
}

TEST(SpinCursor, StepsAndWraps) {
  // This is 2^32 - 10. A plain increment would give 4294967287, so the 1 expected after the call
  // shows that the count starts over before it can overflow.
  gSpinCursorCount = 4294967286u;
  SpinCursor();
  EXPECT_EQ(gSpinCursorCount, 1u);
  EXPECT_EQ(OVCurrentCursor().id, SInt32(kThemeSpinningCursor));
  EXPECT_EQ(OVCurrentCursor().animationStep, 1u);
  SpinCursor();
  EXPECT_EQ(OVCurrentCursor().animationStep, 2u);
}

// ============================================================ key filters

TEST(KeyFilters, PassBlockBeepAndChange) {
  // Block and Beep both return the block result; they differ in the sound log, where Beep leaves
  // one entry and Block none.
  enum Outcome { Pass, Block, Beep };
  struct Case {
    const char* name;
    ControlKeyFilterProcPtr filter;
    int charCode;
    Outcome outcome;
    int changedTo;  // the character passed on
  };
  const Case cases[] = {
      {"pep float space", AppAcceptOnlyPepFloatChars, ' ', Block, ' '},
      {"pep float e", AppAcceptOnlyPepFloatChars, 'e', Pass, 'e'},
      {"float space beeps", AppAcceptOnlyFloatChars, ' ', Beep, ' '},
      {"float return", AppAcceptOnlyFloatChars, 13, Block, 13},
      {"float digit", AppAcceptOnlyFloatChars, '7', Pass, '7'},
      {"float letter", AppAcceptOnlyFloatChars, 'x', Beep, 'x'},
      {"nav backspace beeps", AppAcceptOnlyNavKeys, 8, Beep, 8},
      {"nav tab", AppAcceptOnlyNavKeys, 9, Pass, 9},
      {"nav enter", AppAcceptOnlyNavKeys, 3, Block, 3},
      {"pep seq A lower", AppPepSeqFilter, 'A', Pass, 'a'},
      {"pep seq space", AppPepSeqFilter, ' ', Block, ' '},
      {"pep seq digit", AppPepSeqFilter, '1', Beep, '1'},
      {"ascii tab beeps", AppAcceptOnlyNormalASCII, 9, Beep, 9},
      {"ascii delete", AppAcceptOnlyNormalASCII, 127, Pass, 127},
      {"calc tilde beeps", AppCalcOptionBox, '~', Beep, '~'},
      {"calc lower to upper", AppCalcOptionBox, 'b', Pass, 'B'},
      {"calc brace", AppCalcOptionBox, '{', Pass, '{'},
      {"charge lower to upper", AppMultChargeBox, 'x', Pass, 'X'},
      {"charge dot beeps", AppMultChargeBox, '.', Beep, '.'},
      {"posint minus beeps", AppAcceptOnlyPosInts, '-', Beep, '-'},
      {"posint return", AppAcceptOnlyPosInts, 13, Block, 13},
      {"posint arrow", AppAcceptOnlyPosInts, 29, Pass, 29},
  };
  for (const Case& c : cases) {
    OVClearSoundLog();
    SInt16 key = 0, ch = SInt16(c.charCode);
    EventModifiers mods = 0;
    // The filter gets the character by pointer and may replace it: 'A' leaves the peptide filter
    // as 'a', and 'b' leaves the calculation filter as 'B'. Blocked characters stay as they were.
    ControlKeyFilterResult r = c.filter(nullptr, &key, &ch, &mods);
    EXPECT_EQ(r, c.outcome == Pass ? kControlKeyFilterPassKey : kControlKeyFilterBlockKey) << c.name;
    EXPECT_EQ(OVSoundLog().size(), c.outcome == Beep ? 1u : 0u) << c.name;
    EXPECT_EQ(ch, c.changedTo) << c.name;
  }
}

TEST(IsNumericVal, Texts) {
  EXPECT_EQ(isNumericVal("1.5e-3", 6), 1);
  EXPECT_EQ(isNumericVal("1,5", 3), 0);
  // The zero byte ends the text before the count of 4 is reached, and a text with nothing in it
  // counts as numeric.
  EXPECT_EQ(isNumericVal("", 4), 1);
  EXPECT_EQ(isNumericVal("12x", 2), 1);  // only the first count characters
  EXPECT_EQ(isNumericVal("1D+2", 10), 1);  // stops at the zero byte
}

// In the first case the cursor passes 2 blanks, the quote, 2 blanks, "C1", a blank and the closing
// quote: 2 + 1 + 2 + 2 + 1 + 1 = 9. Without an opening quote only the blanks are passed and the
// result is 0. In the third case 16 letters must fit 10 bytes, so the first four and last four are
// kept around a '~'; these 9 characters and the zero byte fill the buffer, and the result is the
// size, 10, not the text's length.
TEST(GetLabel, QuotedLabels) {
  struct Case {
    const char* text;
    int size;
    int result;
    const char* label;
    int cursorAfter;  // characters consumed
  };
  const Case cases[] = {
      {"  \"  C1 \"rest", 32, 2, "C1", 9},
      {"   C1", 32, 0, "", 3},
      {"\"abcdefghijklmnop\"", 10, 10, "abcd~mnop", 18},
      {"\"a\\\"b\"", 32, 3, "a\"b", 6},
      {"\"   \"", 32, 0, "", 5},
      {"\"unterminated", 32, 12, "unterminated", 13},
  };
  for (const Case& c : cases) {
    const char* cursor = c.text;
    char label[64] = "";
    EXPECT_EQ(get_label(&cursor, label, c.size), c.result) << c.text;
    // A result of 0 means no label, and the buffer's content is then not checked.
    if (c.result) {
      EXPECT_STREQ(label, c.label) << c.text;
    }
    EXPECT_EQ(cursor - c.text, c.cursorAfter) << c.text;
  }
  // A label longer than the work buffer is cut at 132 characters.
  std::string longText = "\"" + std::string(200, 'x') + "\"";
  const char* cursor = longText.c_str();
  // Larger than the 200 characters of the text, so the cut at 132 cannot come from the caller's
  // size.
  char label[300];
  EXPECT_EQ(get_label(&cursor, label, sizeof label), 132);
  EXPECT_EQ(std::strlen(label), 132u);
}

}  // namespace
