// The application's alerts over the platform's standard alert, its sounds
// and the busy cursor.
#include "CLMacGUI/shell/Alerts.h"

#include "CLMacGUI/documents/SectionFile.h"

#include <cstdio>

#include "platform/cf/CFBundle.h"
#include "platform/carbon/windows/MouseTracking.h"
#include "platform/files/Files.h"
#include "platform/sound/Sound.h"
#include "platform/system/Processes.h"

Boolean gWantCustomSounds = false;
SInt16 gSoundArray[kSoundCount] = {};
UInt32 gSpinCursorCount = 0;

namespace {

// A CFString made here and released when the holder goes.
struct OwnedText {
    CFStringRef text = nullptr;
    explicit OwnedText(const char* utf8)
        : text(utf8 ? CFStringCreateWithCString(nullptr, utf8, kCFStringEncodingUTF8) : nullptr) {}
    explicit OwnedText(CFStringRef made) : text(made) {}
    ~OwnedText() {
        if (text) CFRelease(text);
    }
    OwnedText(const OwnedText&) = delete;
    OwnedText& operator=(const OwnedText&) = delete;
};

void playAlertSound(short sound) {
    if (sound == 0) return;
    if (gWantCustomSounds)
        OVCustomNoise(sound);
    else
        OVringbell();
}

std::string formatted(const char* format, const char* a) {
    char text[1024];
    std::snprintf(text, sizeof text, format, a);
    return text;
}

}  // namespace

// ================================================================= alerts

int CFStringCenteredAlert(AlertType type, CFStringRef message, CFStringRef explanation, CFStringRef defaultText,
                          CFStringRef cancelText, CFStringRef otherText, short sound, int /*reserved*/) {
    AlertStdCFStringAlertParamRec params;
    GetStandardAlertDefaultParams(&params, kStdCFStringAlertVersionOne);
    params.movable = true;
    params.defaultText = defaultText ? defaultText : kAlertDefaultOKText;
    params.cancelText = cancelText;
    params.otherText = otherText;
    params.cancelButton = cancelText ? kAlertStdAlertCancelButton : 0;
    params.position = kWindowAlertPositionParentWindowScreen;
    playAlertSound(sound);

    OwnedText empty("");
    DialogRef alert = nullptr;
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
    OwnedText m(message ? message : ""), e(explanation), d(defaultText), c(cancelText), o(otherText);
    return CFStringCenteredAlert(type, m.text, e.text, d.text, c.text, o.text, sound, reserved);
}

std::string SupportAddress() {
    CFTypeRef value = CFBundleGetValueForInfoDictionaryKey(CFBundleGetMainBundle(), CFSTR("OVSupportAddress"));
    char text[256];
    if (value && CFGetTypeID(value) == CFStringGetTypeID() &&
        CFStringGetCString(static_cast<CFStringRef>(value), text, sizeof text, kCFStringEncodingUTF8))
        return text;
    return "support@example.org";
}

void debugStr(const char* message) {
    std::string explanation = "Please report this message and what you were trying to do to " + SupportAddress() +
                              ". OrvantaModel will now quit.";
    std::fprintf(stderr, "OrvantaModel: fatal: %s\n", message ? message : "");
    NewCenteredAlert(kAlertStopAlert, message, explanation.c_str(), "Sorry", nullptr, nullptr, 7, 0);
    ExitToShell();
}

int ErrAlert(const char* text, const char* moduleName, int errorCode) {
    char message[512];
    if (text)
        std::snprintf(message, sizeof message, "%s", text);
    else
        std::snprintf(message, sizeof message, "%s trapped a MacOS error code of %d in module %s.", "OrvantaModel",
                      errorCode, moduleName ? moduleName : "");
    std::string explanation = "Please report the message above as a bug to " + SupportAddress() + ".";
    return NewCenteredAlert(kAlertNoteAlert, message, explanation.c_str(), nullptr, nullptr, nullptr, 6, 0);
}

std::string FriendlyErrorExplanation(int errorCode, const char* name) {
    switch (errorCode) {
    case 426: return "";
    case -61: return "You don't have write privileges to this file.";
    case -54: return formatted("You don't have read privileges for \"%s\".", name);
    case -53: return "The selected disk is not available.";
    case -48: return "A file of that name already exists in the selected location, and couldn't be replaced.";
    case -46: return "The selected disk is locked.";
    case -45: return "This file is locked (it can be unlocked from its Get Info window).";
    case -44: return "The selected area is write-protected.";
    case -38: return formatted("\"%s\" couldn't be opened.", name);
    case -37: return formatted("\"%s\" isn't a legal MacOS filename.", name);
    case -34:
    case -33: return "The selected disk is full.";
    default: break;
    }
    if (const char* text = GetFileIOErrMessage(errorCode)) return text;
    char text[64];
    std::snprintf(text, sizeof text, "A MacOS error [%d] occurred.", errorCode);
    return text;
}

int FriendlyError(int errorCode, const HFSUniStr255* fileName, const char* verb) {
    if (errorCode == userCanceledErr) return 0;
    char name[1024] = "";
    if (fileName) {
        OwnedText n(CFStringCreateWithCharacters(nullptr, fileName->unicode, fileName->length));
        if (!n.text || !CFStringGetCString(n.text, name, sizeof name, kCFStringEncodingUTF8)) name[0] = 0;
    }
    char message[1200];
    std::snprintf(message, sizeof message, "\"%s\" couldn't be %s.", name, verb ? verb : "");
    std::string explanation = FriendlyErrorExplanation(errorCode, name);
    return NewCenteredAlert(kAlertStopAlert, message, explanation.empty() ? nullptr : explanation.c_str(), nullptr,
                            nullptr, nullptr, 6, 0);
}

// ================================================================= sounds

void OVringbell() { SysBeep(6); }

void OVCustomNoise(int soundNumber) {
    if (soundNumber >= 1 && soundNumber < kSoundCount && gSoundArray[soundNumber] != 0 &&
        OVSoundPlayResource(gSoundArray[soundNumber]) == noErr)
        return;
    OVringbell();
}

void InitSounds(Boolean on) {
    for (SInt16& entry : gSoundArray) entry = 0;
    if (on) {
        for (int i = 0; i < kSoundCount; ++i) gSoundArray[i] = SInt16(6000 + i);
        gSoundArray[0] = gSoundArray[9] = gSoundArray[1] = 0;
    }
    gWantCustomSounds = on;
}

void SpinCursor() {
    if (gSpinCursorCount >= 4294967286u) gSpinCursorCount = 0;
    ++gSpinCursorCount;
    SetAnimatedThemeCursor(kThemeSpinningCursor, gSpinCursorCount);
}
