// File-error alerts, the support address and fatal errors (see Reports.h).
#include "CLMacGUI/documents/Reports.h"

#include <cstdio>

#include "CLMacGUI/documents/SectionFile.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "platform/cf/CFBundle.h"
#include "platform/cf/CFString.h"
#include "platform/files/Files.h"
#include "platform/system/Processes.h"

namespace {

// Fills the single %s of the format with a. The text is cut at 1023 bytes, so a very long name
// loses the end of its sentence rather than overrunning the buffer. a goes straight to snprintf
// and must not be null.
std::string formatted(const char* format, const char* a) {
    char text[1024];
    std::snprintf(text, sizeof text, format, a);
    return text;
}

}  // namespace

std::string SystemErrorName(int errorCode) {
    // The file and memory codes the platform layer returns, in words.
    static const struct {
        int code;
        const char* text;
    } kNames[] = {
        {-33, "directory full"},
        {-34, "disk full"},
        {-35, "no such volume"},
        {-36, "input/output error"},
        {-37, "bad file name"},
        {-38, "file not open"},
        {-39, "end of file"},
        {-40, "position before the start of the file"},
        {-42, "too many files open"},
        {-43, "file not found"},
        {-44, "volume is write-protected"},
        {-45, "file is locked"},
        {-46, "volume is locked"},
        {-47, "file is busy"},
        {-48, "file already exists"},
        {-49, "file already open for writing"},
        {-50, "invalid argument"},
        {-51, "bad file reference"},
        {-53, "volume is off line"},
        {-54, "permission denied"},
        {-61, "no write permission"},
        {-108, "out of memory"},
        {-120, "folder not found"},
        {-1401, "bad file reference"},
    };
    // Linear search by exact code. A code not in the table, such as -41, gives "", which
    // SystemErrorSentence takes as the sign to leave the words out.
    for (const auto& entry : kNames)
        if (entry.code == errorCode) return entry.text;
    return "";
}

std::string SystemErrorSentence(int errorCode) {
    const std::string name = SystemErrorName(errorCode);
    // The longest entry, for -40, makes a sentence of under 80 characters, so 160 holds any code;
    // check this when adding longer words.
    char text[160];
    if (name.empty())
        std::snprintf(text, sizeof text, "A system error [%d] occurred.", errorCode);
    else
        std::snprintf(text, sizeof text, "A system error [%d] occurred: %s.", errorCode, name.c_str());
    return text;
}

std::string SupportAddress() {
    CFTypeRef value = CFBundleGetValueForInfoDictionaryKey(CFBundleGetMainBundle(), CFSTR("OVSupportAddress"));
    char text[256];
    // The value is borrowed from the bundle, so it is not released. A property list entry can be a
    // number or an array, hence the type check before the cast. A string needing more than 255
    // UTF-8 bytes fails to convert and gives the fallback address.
    if (value && CFGetTypeID(value) == CFStringGetTypeID() &&
        CFStringGetCString(static_cast<CFStringRef>(value), text, sizeof text, kCFStringEncodingUTF8))
        return text;
    return "support@example.org";
}

void debugStr(const char* message) {
    std::string explanation = "Please report this message and what you were trying to do to " + SupportAddress() +
                              ". OrvantaModel will now quit.";
    // Written before the alert, so the message is on stderr even while the alert is still waiting
    // for the user.
    std::fprintf(stderr, "OrvantaModel: fatal: %s\n", message ? message : "");
    OVModelAlert(kAlertStopAlert, message, explanation.c_str(), "Sorry", nullptr, nullptr, 7);
    ExitToShell();
}

// Tries three sources in order: the sentences here, then GetFileIOErrMessage, then the general
// system sentence. If the second has no text for -36, the result is "A system error [-36]
// occurred: input/output error." name is read only for -54, -38 and -37, and must not be null
// there.
std::string FriendlyErrorExplanation(int errorCode, const char* name) {
    switch (errorCode) {
    // The empty text makes FriendlyError show its alert without an explanation.
    case 426: return "";
    case -61: return "You don't have write privileges to this file.";
    case -54: return formatted("You don't have read privileges for \"%s\".", name);
    case -53: return "The selected disk is not available.";
    case -48: return "A file of that name already exists in the selected location, and couldn't be replaced.";
    case -46: return "The selected disk is locked.";
    case -45: return "This file is locked (it can be unlocked from its Get Info window).";
    case -44: return "The selected area is write-protected.";
    case -38: return formatted("\"%s\" couldn't be opened.", name);
    case -37: return formatted("\"%s\" isn't a legal file name.", name);
    case -34:
    case -33: return "The selected disk is full.";
    default: break;
    }
    if (const char* text = GetFileIOErrMessage(errorCode)) return text;
    return SystemErrorSentence(errorCode);
}

int AlertUnreadableDocument(const char* name, const std::string& why) {
    char message[1200];
    std::snprintf(message, sizeof message, "\"%s\" couldn't be opened.", name ? name : "");
    OVModelAlert(kAlertStopAlert, message, why.c_str(), nullptr, nullptr, nullptr, 6);
    // Fixed, whatever button the alert reports. FriendlyError has no exception for -39, so handing
    // it this result would raise a second alert.
    return -39;
}

int FriendlyError(int errorCode, const HFSUniStr255* fileName, const char* verb) {
    if (errorCode == userCanceledErr) return 0;
    char name[1024] = "";
    if (fileName) {
        CFStringRef text = CFStringCreateWithCharacters(nullptr, fileName->unicode, fileName->length);
        // A name holds at most 255 UTF-16 units of up to 3 UTF-8 bytes each, 765 in all, so 1024
        // is enough. If conversion fails, the name is emptied and the alert still appears.
        if (!text || !CFStringGetCString(text, name, sizeof name, kCFStringEncodingUTF8)) name[0] = 0;
        if (text) CFRelease(text);
    }
    char message[1200];
    std::snprintf(message, sizeof message, "\"%s\" couldn't be %s.", name, verb ? verb : "");
    std::string explanation = FriendlyErrorExplanation(errorCode, name);
    return OVModelAlert(kAlertStopAlert, message, explanation.empty() ? nullptr : explanation.c_str(), nullptr,
                        nullptr, nullptr, 6);
}
