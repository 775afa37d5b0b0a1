// The application's alerts and sounds: the centred standard alert with its
// button numbering and sound, the fatal-error alert, the file-error alert
// that turns an error code into a sentence, the beep and the custom alert
// sounds, and the spinning busy cursor.
#pragma once

#include <string>

#include "platform/carbon/dialogs/Alerts.h"
#include "platform/cf/CFString.h"

struct HFSUniStr255;

// Results of NewCenteredAlert. 0 means the alert could not be made.
constexpr int kAlertResultDefault = 1;
constexpr int kAlertResultOther = 3;
constexpr int kAlertResultCancel = -128;

// Shows a centred modal alert of the given type with a message and an
// optional explanation (null for none) and waits for the user. A null
// default-button text gives the standard "OK"; a null cancel or other text
// leaves that button out. A non-zero sound plays the application's sound of
// that number when custom sounds are on, else the system beep. Texts are
// UTF-8. Returns kAlertResultDefault, kAlertResultOther, kAlertResultCancel,
// or 0 when the alert could not be made. The last argument is ignored.
int NewCenteredAlert(AlertType type, const char* message, const char* explanation, const char* defaultText,
                     const char* cancelText, const char* otherText, short sound, int reserved);
// The same with CFString texts, which stay the caller's.
int CFStringCenteredAlert(AlertType type, CFStringRef message, CFStringRef explanation, CFStringRef defaultText,
                          CFStringRef cancelText, CFStringRef otherText, short sound, int reserved);

// Fatal internal error: a stop alert asking the user to report the message,
// then the process ends at once.
[[noreturn]] void debugStr(const char* message);
// Note alert for an unexpected system error code met in a module; text
// replaces the standard message when given. Returns the alert's result.
int ErrAlert(const char* text, const char* moduleName, int errorCode);
// Stop alert for a failed file operation: ""name" couldn't be <verb>." with
// an explanation chosen by the error code. -128 shows nothing. fileName may
// be null (an empty name).
int FriendlyError(int errorCode, const HFSUniStr255* fileName, const char* verb);
// The sentence FriendlyError explains errorCode with ("" for none); name is
// the file's name (UTF-8).
std::string FriendlyErrorExplanation(int errorCode, const char* name);

// The support address the report texts name (the bundle's
// "OVSupportAddress" value).
std::string SupportAddress();

// ------------------------------------------------------------------ sounds

constexpr int kSoundCount = 11;
// Custom alert sounds on (the ExpertMode setting at start-up).
extern Boolean gWantCustomSounds;
// Sound number 0..10 -> 'snd ' resource id, or 0 for none.
extern SInt16 gSoundArray[kSoundCount];

// The system beep.
void OVringbell();
// Plays custom sound n (1..10) to the end when it is set and present; every
// other case beeps.
void OVCustomNoise(int soundNumber);
// Fills gSoundArray (6000 + n for n = 2..8 and 10 when on) and sets
// gWantCustomSounds.
void InitSounds(Boolean on);

// Advances the spinning busy cursor one step.
void SpinCursor();
// The busy cursor's step counter (tests start it where they need).
extern UInt32 gSpinCursorCount;
