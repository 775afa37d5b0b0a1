// The application's alerts over the platform's standard alert, its sounds
// and the busy cursor. The file-error alert and the other reports are the
// documents' (Reports.h).
#include "CLMacGUI/shell/Alerts.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/cf/CFBundle.h"
#include "platform/carbon/windows/MouseTracking.h"
#include "platform/files/Files.h"
#include "platform/sound/Sound.h"
#include "platform/system/Processes.h"

// Shows modal standard alerts, plays the sound that goes with each and steps the busy cursor.
// UTF-8 texts become CFStrings in NewCenteredAlert and go on to CFStringCenteredAlert, which
// either hands the alert to the newest NoteHolder or runs it and maps the button hit to a result.
// Holders form a chain headed by gNoteHolder, and ReadOneOfManyFiles uses one to turn a reader's
// notes into a single reason. Custom sounds need InitSounds first: until then gWantCustomSounds is
// false and every sounding alert beeps.
Boolean gWantCustomSounds = false;
SInt16 gSoundArray[kSoundCount] = {};
UInt32 gSpinCursorCount = 0;

namespace {

// A CFString made here and released when the holder goes.
struct OwnedText {
    // Null when the source text is null, which callers rely on to mean "no such button" or "no
    // explanation". CFRelease must not be given null, hence the test in the destructor.
    CFStringRef text = nullptr;
    explicit OwnedText(const char* utf8)
        : text(utf8 ? CFStringCreateWithCString(nullptr, utf8, kCFStringEncodingUTF8) : nullptr) {}
    // Takes over the caller's reference: nothing is retained here, yet the destructor releases it.
    explicit OwnedText(CFStringRef made) : text(made) {}
    ~OwnedText() {
        if (text) CFRelease(text);
    }
    OwnedText(const OwnedText&) = delete;
    OwnedText& operator=(const OwnedText&) = delete;
};

// The holder that keeps notes now (NoteHolder), or null.
NoteHolder* gNoteHolder = nullptr;

std::string utf8(CFStringRef text) {
    if (!text) return std::string();
    // The size is the worst case for the encoding plus the terminator, so the buffer is usually
    // too long and is cut back to the C string's real length afterwards.
    std::string out(size_t(CFStringGetMaximumSizeForEncoding(CFStringGetLength(text), kCFStringEncodingUTF8)) + 1, '\0');
    if (!CFStringGetCString(text, out.data(), CFIndex(out.size()), kCFStringEncodingUTF8)) return std::string();
    out.resize(std::strlen(out.c_str()));
    return out;
}

void playAlertSound(short sound) {
    if (sound == 0) return;
    if (gWantCustomSounds)
        OVCustomNoise(sound);
    else
        OVringbell();
}

}  // namespace

// ================================================================= alerts

int CFStringCenteredAlert(AlertType type, CFStringRef message, CFStringRef explanation, CFStringRef defaultText,
                          CFStringRef cancelText, CFStringRef otherText, short sound, int /*reserved*/) {
    // A kept alert plays no sound and reports OK at once. Any button text of the caller's own
    // marks a question, which a holder must not answer for the user.
    if (gNoteHolder && !defaultText && !cancelText && !otherText) {
        gNoteHolder->notes_.push_back(HeldNote{type, utf8(message), utf8(explanation), sound});
        return kAlertResultDefault;
    }
    AlertStdCFStringAlertParamRec params;
    GetStandardAlertDefaultParams(&params, kStdCFStringAlertVersionOne);
    params.movable = true;
    params.defaultText = defaultText ? defaultText : kAlertDefaultOKText;
    params.cancelText = cancelText;
    params.otherText = otherText;
    // Naming the cancel button without a cancel text would point at a button the alert does not
    // have, so 0 is passed then.
    params.cancelButton = cancelText ? kAlertStdAlertCancelButton : 0;
    params.position = kWindowAlertPositionParentWindowScreen;
    playAlertSound(sound);

    OwnedText empty("");
    DialogRef alert = nullptr;
    // A null message is replaced by an empty CFString. This also covers a message whose bytes were
    // not valid UTF-8, for which CFStringCreateWithCString gives null.
    if (CreateStandardAlert(type, message ? message : empty.text, explanation, &params, &alert) != noErr || !alert)
        return 0;
    DialogItemIndex item = 0;
    if (RunStandardAlert(alert, nullptr, &item) != noErr) return 0;
    if (item == kAlertStdAlertCancelButton) return kAlertResultCancel;
    if (item == kAlertStdAlertOtherButton) return kAlertResultOther;
    return item == kAlertStdAlertOKButton ? kAlertResultDefault : 0;
}

int NewCenteredAlert(AlertType type, const char* message, const char* explanation, const char* defaultText,
                     const char* cancelText, const char* otherText, short sound, int reserved) {
    // The holders live until the return, so the CFStrings outlast the modal alert that uses them.
    OwnedText m(message ? message : ""), e(explanation), d(defaultText), c(cancelText), o(otherText);
    return CFStringCenteredAlert(type, m.text, e.text, d.text, c.text, o.text, sound, reserved);
}

NoteHolder::NoteHolder() : outer_(gNoteHolder) { gNoteHolder = this; }

// Holders must go in the reverse order of their making, as locals do. If A encloses B, B's end
// makes A the newest again.
NoteHolder::~NoteHolder() { gNoteHolder = outer_; }

std::vector<HeldNote> NoteHolder::Take() {
    std::vector<HeldNote> notes;
    notes.swap(notes_);
    return notes;
}

void NoteHolder::Show(const HeldNote& note) {
    NoteHolder* holder = gNoteHolder;
    // With no holder set the note is really shown. Otherwise the living holder, or one outside it,
    // would simply keep it again.
    gNoteHolder = nullptr;
    NewCenteredAlert(note.type, note.message.c_str(), note.explanation.empty() ? nullptr : note.explanation.c_str(),
                     nullptr, nullptr, nullptr, note.sound, 0);
    gNoteHolder = holder;
}

std::string FileFailureLines(const std::vector<FileFailure>& failed) {
    std::string lines;
    // The separator precedes each line but the first: {"a", "x"} and {"b", "y"} give "a: x\nb: y",
    // with no newline at the end.
    for (const FileFailure& f : failed) lines += (lines.empty() ? "" : "\n") + f.file + ": " + f.reason;
    return lines;
}

std::string ReadOneOfManyFiles(const std::string& path, const std::function<int()>& read) {
    const std::string leaf = path.substr(path.rfind('/') + 1);
    if (access(path.c_str(), F_OK) != 0) return "The file is missing.";
    if (access(path.c_str(), R_OK) != 0) return FriendlyErrorExplanation(-54, leaf.c_str());
    NoteHolder holder;
    const int status = read();
    // The notes are taken out before the status is judged, so the holder is empty when they are
    // shown again below.
    std::vector<HeldNote> notes = holder.Take();
    if (status == 0) {
        for (const HeldNote& note : notes) NoteHolder::Show(note);
        return std::string();
    }
    // The first note outranks the status, even a cancel: a reader that left a note and returned
    // userCanceledErr yields the note's message, not "".
    if (!notes.empty()) return notes.front().message;
    if (status == userCanceledErr) return std::string();  // the user's own answer
    const std::string why = FriendlyErrorExplanation(status, leaf.c_str());
    return why.empty() ? SystemErrorSentence(status) : why;
}

namespace {

// " (file not found)" for a code with words of its own, else "".
std::string namedError(int errorCode) {
    const std::string name = SystemErrorName(errorCode);
    return name.empty() ? name : " (" + name + ")";
}

}  // namespace

int ErrAlert(const char* text, const char* moduleName, int errorCode) {
    char message[512];
    if (text)
        std::snprintf(message, sizeof message, "%s", text);
    else
        std::snprintf(message, sizeof message, "%s trapped a system error code of %d%s in module %s.", "OrvantaModel",
                      errorCode, namedError(errorCode).c_str(), moduleName ? moduleName : "");
    std::string explanation = "Please report the message above as a bug to " + SupportAddress() + ".";
    return NewCenteredAlert(kAlertNoteAlert, message, explanation.c_str(), nullptr, nullptr, nullptr, 6, 0);
}

// ================================================================= sounds

void OVringbell() { SysBeep(6); }

void OVCustomNoise(int soundNumber) {
    // Sound 0, a number out of range, an entry of 0 and a resource that fails to play all end in
    // the beep.
    if (soundNumber >= 1 && soundNumber < kSoundCount && gSoundArray[soundNumber] != 0 &&
        OVSoundPlayResource(gSoundArray[soundNumber]) == noErr)
        return;
    OVringbell();
}

void InitSounds(Boolean on) {
    for (SInt16& entry : gSoundArray) entry = 0;
    if (on) {
        for (int i = 0; i < kSoundCount; ++i) gSoundArray[i] = SInt16(6000 + i);
        // These three numbers have no custom sound and fall back to the beep, while sound 6, for
        // instance, plays resource 6006.
        gSoundArray[0] = gSoundArray[9] = gSoundArray[1] = 0;
    }
    gWantCustomSounds = on;
}

void SpinCursor() {
    // Restarts the count ten short of 2^32, before the unsigned counter could overflow; the cursor
    // then gets step 1.
    if (gSpinCursorCount >= 4294967286u) gSpinCursorCount = 0;
    ++gSpinCursorCount;
    SetAnimatedThemeCursor(kThemeSpinningCursor, gSpinCursorCount);
}
