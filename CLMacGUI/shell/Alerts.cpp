// The application's alerts over the platform's standard alert, its sounds
// and the busy cursor.
#include "CLMacGUI/shell/Alerts.h"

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

// The application's file error codes and their texts; a zero code ends
// the table.
struct FileIOErr {
    int code;
    const char* text;
};
const FileIOErr sFileIOErrs[] = {
    {400, "No data was found"},
    {401, "The molecule header keyword was not found"},
    {402, "The keyword found did not match the expected value"},
    {403, "The header data offset was negative or past the end of the file"},
    {404, "End of data encountered"},
    {405, "The molecule header was invalid"},
    {406, "The 'INPUT' or 'ARCHIVE' keyword was not found in the header"},
    {407, "A negative size value was found in the molecule header"},
    {408, "A data size value in the header is missing"},
    {409, "A data size value in the header was zero"},
    {410, "A data offset value in the header is missing"},
    {411, "An illegal buffer size <=0 was supplied"},
    {412, "Invalid data was found in the file or the data was formatted incorrectly."},
    {413, "The data file was smaller than expected"},
    {414, "Writing to the data file was interrupted"},
    {415, "A NULL data buffer was supplied"},
    {416, "Ran out of memory"},
    {417, "The search key was too large"},
    {418, "The (required) search key was not found"},
    {419, "Was unable to write to disk"},
    {421, "Can't open the specified directory"},
    {422, "A UNIX stat[NOT_A_PLAIN_FILE] error was encountered"},
    {424, "The Windows compound document header is corrupted."},
    {425, "You don't have sufficient privileges to access this file."},
    {426, " "},
    {0, nullptr},
};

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
    for (const FileIOErr* e = sFileIOErrs; e->code; ++e)
        if (e->code == errorCode) return e->text;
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
