// Preference domains kept by the platform's CFPreferences: one typed file per
// domain, read on first use and written by the synchronize calls.
#include "CLMacGUI/model/Preferences.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <strings.h>
#include <string>

#include "CLMacGUI/model/CalcSetup.h"
#include "platform/carbon/qd/QDFonts.h"
#include "platform/system/Processes.h"
#include "platform/system/SystemInfo.h"

#include "platform/cf/CFNumber.h"
#include "platform/cf/CFPreferences.h"
#include "platform/cf/CFString.h"

// Stores typed values in CFPreferences domains and mirrors the main domain in the global records
// preferences and Mpreferences and in two font records. Values set go to the domain through the
// CFPreferences set call, and a synchronize call then asks for them to be written out.
// getMainPreferences first resets the records to defaults, then lets each stored key override its
// field; a read that finds no usable value usually stores the default, so a first run fills the
// domain. WriteMainPreferences goes the other way. Choice fields are kept as words in the domain
// and as integers in memory, so the choice tables and the functions that give the words must
// agree.
const char* const kOVMainPrefsDomain = "com.orvanta.OrvantaModel";
const char* const kOVVdWPrefsDomain = kOVVanDerWaalsRadiiDomainName;


namespace {

// A CF object released when the holder goes out of scope.
class Held {
public:
    // Takes over the caller's reference, so only objects from Create or Copy calls belong here;
    // one from a Get call would be released once too often.
    explicit Held(CFTypeRef object) : object_(object) {}
    ~Held() { CFRelease(object_); }
    // A copy would release the same object twice. Functions can still return a Held by value
    // because they return a freshly built one, which C++17 constructs directly in the caller.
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
    // Built on first use and holding its own copies of the names, so a caller's domain string need
    // not outlive the call. The two fixed domains are there from the start and are cleared even if
    // nothing has read them in this run.
    static std::set<std::string> used = {kOVMainPrefsDomain, kOVVdWPrefsDomain};
    return used;
}

// Reads, writes and synchronize calls on a domain all get its name here, which is what records the
// domain for PrefsForgetAll.
Held domainName(const char* domain) {
    usedDomains().insert(domain);
    return Held(createText(domain));
}

// The result is empty when the key has no value, and also when either string could not be made;
// callers cannot tell the two apart and treat both as a missing key.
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

// Turns the CFPreferences result into the code callers pass on: 0 when the domain was
// synchronized, -1 when it was not or its name could not be made.
int synchronize(const char* domain) {
    Held name = domainName(domain);
    return name && CFPreferencesAppSynchronize(static_cast<CFStringRef>(name.get())) ? 0 : -1;
}

// Copies at most kMainPrefStringSize - 1 bytes, cut before a character
// rather than inside one.
void copyOut(char* buffer, const char* text) {
    // text[length] is the first byte dropped. If it is a UTF-8 continuation byte (binary
    // 10xxxxxx), the cut would split a character, so the end moves back to that character's lead
    // byte. With a two-byte character on the last two bytes before the limit, C3 at size - 2 and
    // A9 at size - 1, the cut starts on A9, steps back to C3 and drops both.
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
    // The stored kind picks the format, so an integer 3 gives "3" and a floating-point 2.5 gives
    // "2.500000".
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

// The buffer must hold kMainPrefStringSize bytes, as copyOut may fill it to that size. A missing
// key is given the default text at once, so later reads find it.
void GetMainPrefString(char* buffer, const char* defaultText, const char* key) {
    Held value = copyValue(kOVMainPrefsDomain, key);
    if (!value) {
        if (defaultText) {
            SetMainPrefString(defaultText, key);
            copyOut(buffer, defaultText);
        } else {
            // With no default nothing is stored: the key stays missing and the caller gets an
            // empty text.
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
        // The number is replaced by its text, so the key changes kind on its first read as text
        // and takes the string branch from then on.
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

// Unlike GetMainPrefNum this read has no side effect on the key: a missing value or one that is
// not a number returns 0, leaves *value untouched and stores nothing.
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

// Removes the keys one by one and synchronizes each domain. The records in memory keep their
// values until getMainPreferences or SetMainPreferenceDefaults runs.
void PrefsForgetAll() {
    for (const std::string& domain : usedDomains()) {
        Held name(createText(domain.c_str()));
        auto id = static_cast<CFStringRef>(name.get());
        // The list is a separate copy, so removing keys while walking it does not disturb the
        // loop. A domain without keys gives no list and is skipped.
        Held keys(CFPreferencesCopyKeyList(id, kCFPreferencesCurrentUser, kCFPreferencesAnyHost));
        if (!keys) continue;
        auto list = static_cast<CFArrayRef>(keys.get());
        for (CFIndex i = 0; i < CFArrayGetCount(list); ++i)
            CFPreferencesSetAppValue(static_cast<CFStringRef>(CFArrayGetValueAtIndex(list, i)), nullptr, id);
        CFPreferencesAppSynchronize(id);
    }
}

// ============================================================ number keys

void GetMainPrefNum(void* value, const char* key, int type) {
    // The type goes unchanged to the CFNumber calls and also decides how value is cast, so a kind
    // other than these two is refused before anything is read or written. The caller's variable
    // must already hold the default, because a missing key is stored from it. For a stored text
    // "12" read as kPrefInt32, the variable becomes 12 and the key is rewritten as the number 12.
    if (type != kPrefInt32 && type != kPrefFloat) return;
    Held stored = copyValue(kOVMainPrefsDomain, key);
    if (stored && CFGetTypeID(stored.get()) == CFNumberGetTypeID()) {
        CFNumberGetValue(static_cast<CFNumberRef>(stored.get()), type, value);
        return;
    }
    if (stored && CFGetTypeID(stored.get()) == CFStringGetTypeID()) {
        auto text = static_cast<CFStringRef>(stored.get());
        if (type == kPrefInt32)
            *static_cast<int32_t*>(value) = CFStringGetIntValue(text);
        else
            *static_cast<float*>(value) = float(CFStringGetDoubleValue(text));
    }
    // A text converted, another kind or a missing key: the variable is
    // what the key holds from now on.
    SetMainPrefNum(value, key, type);
}

void SetMainPrefNum(const void* value, const char* key, int type) {
    if (type != kPrefInt32 && type != kPrefFloat) return;
    Held number(CFNumberCreate(nullptr, type, value));
    if (number) setValue(kOVMainPrefsDomain, key, number.get());
}

// ======================================================= settings records

Preferences preferences;
MPreferences Mpreferences;
int32_t newConformMethod = 0;
// The font number is 0 until SetMainPreferenceDefaults looks it up, which keeps font calls out of
// static initialization.
GLXFontPrefs gMolLabelPrefs = {"Helvetica", 0, 12, 0};
GLXFontPrefs gDefPlotFont = {"Helvetica", 0, 12, 0};

namespace {

// A text-valued key: the texts read (any case) and their values.
struct TextChoice {
    const char* text;
    int32_t value;
};
struct TextKey {
    const char* key;
    // Stored when the key is missing and then matched like any other text, so it overrides the
    // field. It must therefore mean the same as the value in defaultPreferences or
    // defaultMPreferences: "large" reads as 2, and toolpalette also starts at 2. Change both
    // together.
    const char* defaultText;
    const TextChoice* choices;
    int count;
};

const TextChoice kProjection[] = {{"perspective", 0}, {"orthogonal", 1}};
const TextChoice kGlobalRotate[] = {{"screen", 0}, {"molecule", 1}};
const TextChoice kToolPalette[] = {{"small", 1}, {"large", 2}, {"off", 0}};
const TextChoice kPaletteDirection[] = {{"vert", 0}, {"horiz", 1}};
const TextChoice kMonitorAlert[] = {{"always", 1}, {"errors", 2}};
const TextChoice kEnergyFormat[] = {{"hartrees", 1}, {"HeatFinKcals", 2}, {"HeatFinKJoules", 3}};
const TextChoice kOnOff[] = {{"off", 0}, {"on", 1}};

// The count comes from sizeof, so table must be the array itself; a pointer to it would give a
// wrong count.
#define OV_TEXT_KEY(key, def, table) TextKey{key, def, table, int(sizeof table / sizeof table[0])}

// A text that matches none of the choices leaves the field as it was.
void readTextKey(int32_t* field, const TextKey& k) {
    char text[kMainPrefStringSize];
    // GetMainPrefString leaves the buffer alone for a value that is neither text nor number. The
    // empty text then matches no choice and the field keeps its default.
    text[0] = 0;
    GetMainPrefString(text, k.defaultText, k.key);
    for (int i = 0; i < k.count; ++i)
        if (strcasecmp(text, k.choices[i].text) == 0) {
            *field = k.choices[i].value;
            return;
        }
}

// These functions turn a field back into the word its table reads. A value outside the table falls
// to the last branch, so toolPaletteText(7) gives "off" and projectionText(5) gives "perspective".
const char* projectionText(int32_t v) { return v == 1 ? "orthogonal" : "perspective"; }
const char* globalRotateText(int32_t v) { return v ? "molecule" : "screen"; }
const char* toolPaletteText(int32_t v) { return v == 2 ? "large" : v == 1 ? "small" : "off"; }
const char* paletteDirectionText(int32_t v) { return v ? "horiz" : "vert"; }
const char* monitorAlertText(int32_t v) { return v == 2 ? "errors" : "always"; }
const char* energyFormatText(int32_t v) {
    // The word for 1 is not among the choices in kEnergyFormat, so reading it back changes
    // nothing. The field still ends as 1 because getMainPreferences resets it to 1 before reading;
    // a different default would break that.
    return v == 3 ? "HeatFinKJoules" : v == 2 ? "HeatFinKcals" : "kHartreeUnits";
}
const char* onOffText(int32_t v) { return v ? "on" : "off"; }

void readInt(int32_t* field, const char* key) { GetMainPrefNum(field, key, kPrefInt32); }
void readFloat(float* field, const char* key) { GetMainPrefNum(field, key, kPrefFloat); }
void writeInt(int32_t value, const char* key) { SetMainPrefNum(&value, key, kPrefInt32); }
void writeFloat(float value, const char* key) { SetMainPrefNum(&value, key, kPrefFloat); }

// Reads a font record's name (text) and size (integer) keys.
void readFont(GLXFontPrefs* font, const char* nameKey, const char* sizeKey) {
    char name[kMainPrefStringSize];
    // The current name serves as the default, and the result goes to a separate buffer because
    // font->name is still being read during the call.
    GetMainPrefString(name, font->name, nameKey);
    size_t length = strnlen(name, sizeof font->name - 1);
    std::memcpy(font->name, name, length);
    font->name[length] = 0;
    // The number is derived from the name and not stored, so it has to be looked up again whenever
    // the name changes.
    font->fontNumber = OVFontIDFromName(font->name);
    readInt(&font->size, sizeKey);
}

Preferences defaultPreferences() {
    // The braces zero every field, so one not set below starts as 0.
    Preferences p {};
    p.projection = 0;
    p.depthcue = 1;
    p.tumble = 0;
    p.unused1 = 1;
    p.wirewidth = 2;
    p.meshwidth = 1;
    p.fieldviewy = 21.8;
    p.fdistance = 36.0f;
    p.linkcutoff = 1.3f;
    p.metalcutoff = 0.8f;
    p.tuberadius = 0.1f;
    p.ballspokeratio = 0.25f;
    p.maxcycles = 250;
    p.extracycles = 50;
    p.dtolerance = 0.001f;
    p.etolerance = 0.00001f;
    p.gtolerance = 0.0003f;
    p.stolerance = 0.08f;
    p.boxSides = 0;
    p.globalRotate = 0;
    p.expert = 0;
    p.unused2 = 1;
    p.maxsymatoms = 100;
    p.hydrogen = 1;
    p.model = 3;
    p.labels = 0;
    return p;
}

// The two machine-dependent values come in as arguments, which lets the static start use fixed
// numbers and SetMainPreferenceDefaults use measured ones.
MPreferences defaultMPreferences(int32_t processors, int32_t jobMemory) {
    MPreferences m {};
    m.toolpalette = 2;
    m.clipresolution = 4;
    m.showmonitorstartalert = 1;
    m.pickmovementtolerance = 2;
    m.energydisplayformat = 1;
    m.clipboardMolecules = 4;
    m.customSmilesSlots = 3;
    m.openGL = 1;  // the AGL stand-in is always linked in
    m.ModelModalButtons = 0;
    m.MainPaletteDirection = 1;
    m.concListQuota = processors;
    m.JobMaxMemoryMB = jobMemory;
    m.JobMaxDiskGB = 5;
    m.AnimSpeedMillsecs = 250.0;
    m.ShowConstraints = 1;
    m.ShowFrozens = 1;
    m.ShowPoints = 1;
    m.ShowPlanes = 1;
    m.ShowBondOrder = 1;
    m.DatabaseBrowserTumble = 1;
    m.DatabaseBrowserTumble2 = 1;
    m.ExpertMode = 0;
    m.StdNamesDatabasePath = nullptr;
    m.AlertNagFlags = 0;
    return m;
}

// Static start: the defaults without asking the machine.
struct StaticDefaults {
    StaticDefaults() {
        // Both records are defined earlier in this file, so they are already initialized when this
        // runs. The values 1 and 512 stand in until SetMainPreferenceDefaults asks the machine.
        preferences = defaultPreferences();
        Mpreferences = defaultMPreferences(1, 512);
    }
} gStaticDefaults;

}  // namespace

// getMainPreferences resets these three fields and reads no key for them, so right after it the
// result is 3, 0 and 1.
NewMoleculeDisplay NewMoleculeDisplayDefaults() {
    return {preferences.model, preferences.labels, preferences.hydrogen};
}

int32_t CalcJobMaxMemoryFor(uint64_t physicalBytes, int32_t quota) {
    if (quota < 1) quota = 1;
    // Each job gets an equal share of memory less 48 MB (50331648 bytes), in whole megabytes. With
    // 8 GB and a quota of 4 the share is 2048 MB and the result 2000.
    double mb = (double(physicalBytes) / double(quota) - 50331648.0) * (1.0 / 1048576.0);
    // A share under 48 MB makes the figure negative, so the result is held at 1 or more. The upper
    // bound keeps the conversion to int32_t in range, which would otherwise be undefined.
    if (mb < 1.0) return 1;
    if (mb >= 2147483647.0) return INT32_MAX;
    return int32_t(mb);
}

int32_t CalcJobMaxMemory() {
    int name[2] = {CTL_HW, HW_MEMSIZE};
    uint64_t bytes = 0;
    size_t size = sizeof bytes;
    // On failure the size counts as 0, which CalcJobMaxMemoryFor turns into the minimum of 1 MB.
    if (sysctl(name, 2, &bytes, &size, nullptr, 0) != 0) bytes = 0;
    return CalcJobMaxMemoryFor(bytes, Mpreferences.concListQuota);
}

void SetMainPreferenceDefaults() {
    // The record owns this path, and the assignment below sets the pointer to null, so it must be
    // freed first or it would leak. The path must therefore come from malloc or strdup.
    std::free(Mpreferences.StdNamesDatabasePath);
    preferences = defaultPreferences();
    // The quota has to be in place before CalcJobMaxMemory, which divides by
    // Mpreferences.concListQuota; the memory field is 0 only until the next lines fill it. The
    // default is capped at 512 MB: a share of 2000 gives 512, one of 464 stays 464.
    Mpreferences = defaultMPreferences(int32_t(MPProcessors()), 0);
    int32_t memory = CalcJobMaxMemory();
    Mpreferences.JobMaxMemoryMB = memory > 512 ? 512 : memory;
    gMolLabelPrefs = GLXFontPrefs {"Helvetica", OVFontIDFromName("Helvetica"), 12, 0};
    gDefPlotFont = gMolLabelPrefs;
    newConformMethod = 0;
    CalcSetupSetDefaults(&gDefaultCalcSetup);
}

int getMainPreferences() {
    // The reads below only override, so without this reset a key that is missing or unreadable
    // would keep, and often store, a value left from earlier.
    SetMainPreferenceDefaults();
    readFont(&gMolLabelPrefs, "DefMolLabelFont", "DefMolSizeFont");
    readFont(&gDefPlotFont, "DefPlotLabelFont", "DefPlotSizeFont");

    Preferences& p = preferences;
    MPreferences& m = Mpreferences;
    readTextKey(&p.projection, OV_TEXT_KEY("projection", "perspective", kProjection));
    readTextKey(&p.globalRotate, OV_TEXT_KEY("globalRotate", "screen", kGlobalRotate));
    readInt(&p.expert, "expert");
    readInt(&p.boxSides, "boxSides");
    readInt(&p.tumble, "tumble");
    readInt(&p.depthcue, "depthcue");
    readInt(&m.openGL, "openGL");
    // For the three settings fixed further down, the read matters only for the key: a missing one
    // is added and a text is turned into a number.
    readInt(&m.ShowConstraints, "ShowConstraints");
    readInt(&m.ShowFrozens, "ShowFrozens");
    readInt(&m.ShowPoints, "ShowPoints");
    readInt(&m.ShowPlanes, "ShowPlanes");
    readInt(&m.ShowBondOrder, "ShowBondOrder");
    // Every run starts with bond orders shown and constraints and frozen
    // atoms hidden, whatever was stored.
    m.ShowBondOrder = 1;
    m.ShowFrozens = 0;
    m.ShowConstraints = 0;
    readInt(&m.DatabaseBrowserTumble, "DatabaseBrowserTumble");
    readInt(&m.DatabaseBrowserTumble2, "DatabaseBrowserTumble");
    readTextKey(&m.toolpalette, OV_TEXT_KEY("toolpalette", "large", kToolPalette));
    readTextKey(&m.MainPaletteDirection, OV_TEXT_KEY("MainPaletteDirection", "horiz", kPaletteDirection));
    readInt(&m.clipresolution, "clipresolution");
    readInt(&m.ModelModalButtons, "ModelModalButtons");
    readTextKey(&m.showmonitorstartalert, OV_TEXT_KEY("showmonitorstartalert", "always", kMonitorAlert));
    readInt(&m.pickmovementtolerance, "pickmovementtolerance");
    readInt(&p.maxsymatoms, "maxsymatoms");
    readTextKey(&m.energydisplayformat, OV_TEXT_KEY("energydisplayformat", "kHartreeUnits", kEnergyFormat));
    readTextKey(&m.ExpertMode, OV_TEXT_KEY("ExpertMode", "off", kOnOff));
    readInt(&p.wirewidth, "wirewidth");
    readInt(&p.meshwidth, "meshwidth");
    // readFloat writes through a float pointer, so the field passes through a float local, which
    // also carries its default in.
    float fieldOfView = float(p.fieldviewy);
    readFloat(&fieldOfView, "fieldviewy");
    p.fieldviewy = fieldOfView;
    readFloat(&p.fdistance, "fdistance");
    readFloat(&p.linkcutoff, "linkcutoff");
    readFloat(&p.metalcutoff, "metalcutoff");
    readFloat(&p.tuberadius, "tuberadius");
    readFloat(&p.ballspokeratio, "ballspokeratio");
    readInt(&p.maxcycles, "maxcycles");
    readInt(&p.extracycles, "extracycles");
    readFloat(&p.dtolerance, "dtolerance");
    readFloat(&p.etolerance, "etolerance");
    readFloat(&p.gtolerance, "gtolerance");
    readFloat(&p.stolerance, "stolerance");
    readInt(&m.concListQuota, "concListQuota");
    readInt(&m.JobMaxMemoryMB, "JobMaxMemoryMB");
    readInt(&m.JobMaxDiskGB, "JobMaxDiskGB");
    // Kept as a whole number in the domain, so the default 250.0 goes in as 250 and a fraction
    // would be dropped.
    int32_t animation = int32_t(m.AnimSpeedMillsecs);
    readInt(&animation, "AnimSpeedMillsecs");
    m.AnimSpeedMillsecs = animation;
    readInt(&m.AlertNagFlags, "AlertNagFlags");
    // The name database's browser options are read by the application
    // after these (DBOptionsDialogLoadDBOptions).

    char path[kMainPrefStringSize];
    // No default is given, so a missing key stores nothing and the field stays null from the
    // reset.
    GetMainPrefString(path, nullptr, "StdNamesDatabasePath");
    if (path[0]) {
        // path is a local buffer, so the record needs its own heap copy, which the next
        // SetMainPreferenceDefaults frees. If the copy fails the old pointer stays.
        char* copy = strdup(path);
        if (copy) {
            std::free(m.StdNamesDatabasePath);
            m.StdNamesDatabasePath = copy;
        }
    }
    // The reads may have added or converted keys, so the domain is synchronized even though this
    // is a load; the result is 0 or -1.
    return SyncMainPrefs();
}

// Stores the fields as they stand, without range checks, and synchronizes once at the end.
int WriteMainPreferences() {
    const Preferences& p = preferences;
    const MPreferences& m = Mpreferences;
    SetMainPrefString(projectionText(p.projection), "projection");
    SetMainPrefString(globalRotateText(p.globalRotate), "globalRotate");
    writeInt(p.expert, "expert");
    writeInt(p.boxSides, "boxSides");
    writeInt(p.tumble, "tumble");
    writeInt(p.depthcue, "depthcue");
    writeInt(m.openGL, "openGL");
    SetMainPrefString(toolPaletteText(m.toolpalette), "toolpalette");
    SetMainPrefString(paletteDirectionText(m.MainPaletteDirection), "MainPaletteDirection");
    SetMainPrefString(onOffText(m.ExpertMode), "ExpertMode");
    writeInt(m.clipresolution, "clipresolution");
    SetMainPrefString(monitorAlertText(m.showmonitorstartalert), "showmonitorstartalert");
    writeInt(m.pickmovementtolerance, "pickmovementtolerance");
    writeInt(p.maxsymatoms, "maxsymatoms");
    SetMainPrefString(energyFormatText(m.energydisplayformat), "energydisplayformat");
    writeInt(p.wirewidth, "wirewidth");
    writeInt(p.meshwidth, "meshwidth");
    writeFloat(float(p.fieldviewy), "fieldviewy");
    writeFloat(p.fdistance, "fdistance");
    writeFloat(p.linkcutoff, "linkcutoff");
    writeFloat(p.metalcutoff, "metalcutoff");
    writeFloat(p.tuberadius, "tuberadius");
    writeFloat(p.ballspokeratio, "ballspokeratio");
    writeInt(p.maxcycles, "maxcycles");
    writeInt(p.extracycles, "extracycles");
    writeFloat(p.dtolerance, "dtolerance");
    writeFloat(p.etolerance, "etolerance");
    writeFloat(p.gtolerance, "gtolerance");
    writeFloat(p.stolerance, "stolerance");
    writeInt(m.concListQuota, "concListQuota");
    writeInt(m.JobMaxMemoryMB, "JobMaxMemoryMB");
    writeInt(m.JobMaxDiskGB, "JobMaxDiskGB");
    writeInt(int32_t(m.AnimSpeedMillsecs), "AnimSpeedMillsecs");
    // ShowConstraints, ShowFrozens and ShowBondOrder are stored as they are now, but
    // getMainPreferences replaces them with 0, 0 and 1 at the next load.
    writeInt(m.ShowConstraints, "ShowConstraints");
    writeInt(m.ShowFrozens, "ShowFrozens");
    writeInt(m.ShowPoints, "ShowPoints");
    writeInt(m.ShowPlanes, "ShowPlanes");
    writeInt(m.ShowBondOrder, "ShowBondOrder");
    writeInt(m.DatabaseBrowserTumble, "DatabaseBrowserTumble");
    writeInt(m.DatabaseBrowserTumble2, "DatabaseBrowserTumble");
    writeInt(m.AlertNagFlags, "AlertNagFlags");
    return SyncMainPrefs();
}
