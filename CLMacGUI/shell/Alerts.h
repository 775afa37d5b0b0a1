// The application's alerts and sounds: the centred standard alert with its
// button numbering and sound, the beep and the custom alert sounds, and the
// spinning busy cursor. The fatal-error and file-error alerts are the
// documents' reports (Reports.h), shown through the model's message hook.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "CLMacGUI/documents/Reports.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "platform/carbon/dialogs/Alerts.h"
#include "platform/cf/CFString.h"

struct HFSUniStr255;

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

// A note kept back while a NoteHolder lives.
struct HeldNote {
    AlertType type;
    std::string message;
    std::string explanation;  // "" for none
    short sound;
};
// While one lives, every alert with the standard OK button alone (a file
// error, a reader's note) is kept instead of shown, and answered OK: an
// operation over many files tells of them in one alert of its own, and
// shows again those of the files it kept. Questions are shown as ever.
// The newest holder keeps them. Main thread only.
class NoteHolder {
  public:
    NoteHolder();
    ~NoteHolder();
    NoteHolder(const NoteHolder&) = delete;
    NoteHolder& operator=(const NoteHolder&) = delete;
    // The notes kept since the last Take, in order.
    std::vector<HeldNote> Take();
    // Shows a kept note as it would have been shown.
    static void Show(const HeldNote& note);

  private:
    friend int CFStringCenteredAlert(AlertType, CFStringRef, CFStringRef, CFStringRef, CFStringRef, CFStringRef,
                                     short, int);
    NoteHolder* outer_;
    std::vector<HeldNote> notes_;
};

// A file that an operation over many files could not take, and why in a
// sentence ("The file is missing.").
struct FileFailure {
    std::string file;    // its name as the user knows it
    std::string reason;
};
// One line per file: "beta.oxf: The file is missing.", lines joined by "\n".
std::string FileFailureLines(const std::vector<FileFailure>& failed);
// Reads one file of many through read (0 or its status) while a NoteHolder
// keeps the reader's notes. "" when it was read (its notes are then shown as
// they came) or the user cancelled (-128); else why not: a file that is
// missing or may not be read (read is then not called), the reader's first
// note, else the sentence for the status.
std::string ReadOneOfManyFiles(const std::string& path, const std::function<int()>& read);

// Note alert for an unexpected system error code met in a module; text
// replaces the standard message when given. Returns the alert's result.
int ErrAlert(const char* text, const char* moduleName, int errorCode);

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
