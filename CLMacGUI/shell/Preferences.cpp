// In-memory preference domains (see Preferences.h).
#include "CLMacGUI/shell/Preferences.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

const char* const kOVMainPrefsDomain = "com.orvanta.OrvantaModel";
const char* const kOVVdWPrefsDomain = "com.orvanta.vdwradii";

NewMoleculeDisplay gNewMoleculeDisplay = {3, 0, 1};

namespace {

struct Domain {
    std::map<std::string, std::string> texts;
    std::map<std::string, double> numbers;
};

std::map<std::string, Domain>& domains() {
    static std::map<std::string, Domain> all;
    return all;
}

void copyOut(char* buffer, const std::string& text) {
    std::snprintf(buffer, kMainPrefStringSize, "%s", text.c_str());
}

}  // namespace

void GetMainPrefString(char* buffer, const char* defaultText, const char* key) {
    Domain& main = domains()[kOVMainPrefsDomain];
    auto text = main.texts.find(key);
    if (text != main.texts.end()) {
        copyOut(buffer, text->second);
        return;
    }
    auto number = main.numbers.find(key);
    if (number != main.numbers.end()) {
        char formatted[64];
        std::snprintf(formatted, sizeof formatted, "%f", number->second);
        main.texts[key] = formatted;
        main.numbers.erase(number);
        copyOut(buffer, formatted);
        return;
    }
    if (defaultText) {
        main.texts[key] = defaultText;
        copyOut(buffer, defaultText);
    } else {
        buffer[0] = 0;
    }
}

void SetMainPrefString(const char* text, const char* key) {
    Domain& main = domains()[kOVMainPrefsDomain];
    main.numbers.erase(key);
    main.texts[key] = text;
}

int SyncMainPrefs() { return 0; }

int PrefDomainGetDouble(const char* domain, const char* key, double* value) {
    Domain& d = domains()[domain];
    auto number = d.numbers.find(key);
    if (number == d.numbers.end()) return 0;
    *value = number->second;
    return 1;
}

void PrefDomainSetDouble(const char* domain, const char* key, double value) {
    Domain& d = domains()[domain];
    d.texts.erase(key);
    d.numbers[key] = value;
}

int PrefDomainSynchronize(const char*) { return 0; }

void PrefsForgetAll() { domains().clear(); }

SymmetryPrefs gSymmetryPrefs;
bool gCustomSoundsOn = true;
