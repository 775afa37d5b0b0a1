// Preference domains kept by the platform's CFPreferences: one typed file per
// domain, read on first use and written by the synchronize calls.
#include "CLMacGUI/shell/Preferences.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "platform/cf/CFNumber.h"
#include "platform/cf/CFPreferences.h"
#include "platform/cf/CFString.h"

const char* const kOVMainPrefsDomain = "com.orvanta.OrvantaModel";
const char* const kOVVdWPrefsDomain = kOVVanDerWaalsRadiiDomainName;

NewMoleculeDisplay gNewMoleculeDisplay = {3, 0, 1};

namespace {

// A CF object released when the holder goes out of scope.
class Held {
public:
    explicit Held(CFTypeRef object) : object_(object) {}
    ~Held() { CFRelease(object_); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    CFTypeRef get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    CFTypeRef object_;
};

CFStringRef createText(const char* utf8) { return CFStringCreateWithCString(nullptr, utf8, kCFStringEncodingUTF8); }

// Domains this process has used, so that PrefsForgetAll reaches all of them.
std::set<std::string>& usedDomains() {
    static std::set<std::string> used = {kOVMainPrefsDomain, kOVVdWPrefsDomain};
    return used;
}

Held domainName(const char* domain) {
    usedDomains().insert(domain);
    return Held(createText(domain));
}

Held copyValue(const char* domain, const char* key) {
    Held name = domainName(domain);
    Held k(createText(key));
    if (!name || !k) return Held(nullptr);
    return Held(CFPreferencesCopyAppValue(static_cast<CFStringRef>(k.get()), static_cast<CFStringRef>(name.get())));
}

// Stores value under key; a null value removes the key.
void setValue(const char* domain, const char* key, CFTypeRef value) {
    Held name = domainName(domain);
    Held k(createText(key));
    if (!name || !k) return;
    CFPreferencesSetAppValue(static_cast<CFStringRef>(k.get()), value, static_cast<CFStringRef>(name.get()));
}

int synchronize(const char* domain) {
    Held name = domainName(domain);
    return name && CFPreferencesAppSynchronize(static_cast<CFStringRef>(name.get())) ? 0 : -1;
}

// Copies at most kMainPrefStringSize - 1 bytes, cut before a character
// rather than inside one.
void copyOut(char* buffer, const char* text) {
    size_t length = std::strlen(text);
    if (length >= size_t(kMainPrefStringSize)) {
        length = kMainPrefStringSize - 1;
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    }
    std::memcpy(buffer, text, length);
    buffer[length] = 0;
}

// Integers with "%lld" (the same text as "%d" for the 16- and 32-bit kinds),
// floating-point numbers with "%f".
void formatNumber(CFNumberRef number, char* text, size_t size) {
    if (CFNumberIsFloatType(number)) {
        double value = 0;
        CFNumberGetValue(number, kCFNumberFloat64Type, &value);
        std::snprintf(text, size, "%f", value);
    } else {
        long long value = 0;
        CFNumberGetValue(number, kCFNumberLongLongType, &value);
        std::snprintf(text, size, "%lld", value);
    }
}

}  // namespace

void GetMainPrefString(char* buffer, const char* defaultText, const char* key) {
    Held value = copyValue(kOVMainPrefsDomain, key);
    if (!value) {
        if (defaultText) {
            SetMainPrefString(defaultText, key);
            copyOut(buffer, defaultText);
        } else {
            buffer[0] = 0;
        }
        return;
    }
    CFTypeID type = CFGetTypeID(value.get());
    if (type == CFStringGetTypeID()) {
        copyOut(buffer, CFStringGetCStringPtr(static_cast<CFStringRef>(value.get()), kCFStringEncodingUTF8));
    } else if (type == CFNumberGetTypeID()) {
        char formatted[64];
        formatNumber(static_cast<CFNumberRef>(value.get()), formatted, sizeof formatted);
        SetMainPrefString(formatted, key);
        copyOut(buffer, formatted);
    }
    // A value of another kind (a flag, a list) is no text: the buffer stays.
}

void SetMainPrefString(const char* text, const char* key) {
    Held value(createText(text));
    if (value) setValue(kOVMainPrefsDomain, key, value.get());
}

int SyncMainPrefs() { return synchronize(kOVMainPrefsDomain); }

int PrefDomainGetDouble(const char* domain, const char* key, double* value) {
    Held stored = copyValue(domain, key);
    if (!stored || CFGetTypeID(stored.get()) != CFNumberGetTypeID()) return 0;
    CFNumberGetValue(static_cast<CFNumberRef>(stored.get()), kCFNumberFloat64Type, value);
    return 1;
}

void PrefDomainSetDouble(const char* domain, const char* key, double value) {
    Held number(CFNumberCreate(nullptr, kCFNumberFloat64Type, &value));
    setValue(domain, key, number.get());
}

int PrefDomainSynchronize(const char* domain) { return synchronize(domain); }

void PrefsForgetAll() {
    for (const std::string& domain : usedDomains()) {
        Held name(createText(domain.c_str()));
        auto id = static_cast<CFStringRef>(name.get());
        Held keys(CFPreferencesCopyKeyList(id, kCFPreferencesCurrentUser, kCFPreferencesAnyHost));
        if (!keys) continue;
        auto list = static_cast<CFArrayRef>(keys.get());
        for (CFIndex i = 0; i < CFArrayGetCount(list); ++i)
            CFPreferencesSetAppValue(static_cast<CFStringRef>(CFArrayGetValueAtIndex(list, i)), nullptr, id);
        CFPreferencesAppSynchronize(id);
    }
}

SymmetryPrefs gSymmetryPrefs;
bool gCustomSoundsOn = true;
