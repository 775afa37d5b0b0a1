/*
 * Stores settings by domain and reads them back, through the preferences functions, through the
 * platform's own calls and from the JSON files behind them. A setter changes the values held in
 * memory, and a synchronize writes a domain to its file; the tests drop the memory in between to
 * read as a new process would. Small helpers plant or fetch a raw value, so that its stored kind
 * can be checked as well as its content. Memory and files are shared by the whole process, so the
 * fixture empties the domains around each test.
 */
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/model/tests/support/PreferencesSandbox.h"
#include "platform/cf/CFNumber.h"
#include "platform/cf/CFPreferences.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

namespace {

using CFHeld = std::unique_ptr<const void, void (*)(CFTypeRef)>;

// Takes over the reference that a Create or Copy call returned and releases it once. A null
// result, such as that of a missing key, is fine: unique_ptr does not call its deleter for null. A
// constant like kCFBooleanTrue must not be passed, since its reference is not ours to release.
CFHeld Hold(CFTypeRef object) { return CFHeld(object, CFRelease); }

CFHeld Text(const char* utf8) { return Hold(CFStringCreateWithCString(nullptr, utf8, kCFStringEncodingUTF8)); }

// The result is borrowed and lives only as long as the holder. A temporary holder lasts to the end
// of the full expression, which is enough for a call argument.
CFStringRef Str(const CFHeld& held) { return static_cast<CFStringRef>(held.get()); }

// The value under key in domain, as the platform hands it to any reader.
CFHeld Stored(const char* domain, const char* key) {
    CFHeld d = Text(domain), k = Text(key);
    return Hold(CFPreferencesCopyAppValue(Str(k), Str(d)));
}

// This changes the values in memory only. Callers pass objects that they release as soon as the
// call returns.
void Store(const char* domain, const char* key, CFTypeRef value) {
    CFHeld d = Text(domain), k = Text(key);
    CFPreferencesSetAppValue(Str(k), value, Str(d));
}

// Reads the file itself and not the memory, so it sees only what was synchronized. A missing file,
// broken JSON and a document without values all give null, which differs from the empty object of
// a domain that has a file but no keys.
nlohmann::json FileValues(CFStringRef domain) {
    std::ifstream in(OVPreferencesFilePath(domain));
    if (!in) return nullptr;
    // The false turns exceptions off: a parse error yields a discarded value, which is not an
    // object and so ends as null below.
    nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
    return doc.is_object() ? doc["values"] : nullptr;
}

class Preferences : public ::testing::Test {
protected:
    void SetUp() override { PrefsForgetAll(); }
    void TearDown() override { PrefsForgetAll(); }
};

// What one process synchronizes, a reader that starts afresh (ov_graphics,
// the next start of the application) finds with the same kind of value.
TEST_F(Preferences, SynchronizedKeysReachANewReaderWithTheirTypes) {
    SetMainPrefString("perspective", "projection");
    PrefDomainSetDouble(kOVMainPrefsDomain, "ballspokeratio", 0.3);
    PrefDomainSetDouble(kOVVdWPrefsDomain, "Carbon", 1.8);
    // A whole number is chosen on purpose, because written as a bare 2 it could come back as an
    // integer.
    PrefDomainSetDouble(kOVVdWPrefsDomain, "Hydrogen", 2.0);
    ASSERT_EQ(SyncMainPrefs(), 0);
    ASSERT_EQ(PrefDomainSynchronize(kOVVdWPrefsDomain), 0);
    // From here on the values can come only from the files.
    OVPreferencesResetCache();

    char text[kMainPrefStringSize];
    GetMainPrefString(text, nullptr, "projection");
    EXPECT_STREQ(text, "perspective");
    double value = 0;
    ASSERT_EQ(PrefDomainGetDouble(kOVMainPrefsDomain, "ballspokeratio", &value), 1);
    EXPECT_DOUBLE_EQ(value, 0.3);
    ASSERT_EQ(PrefDomainGetDouble(kOVVdWPrefsDomain, "Hydrogen", &value), 1);
    EXPECT_DOUBLE_EQ(value, 2.0);
    CFHeld hydrogen = Stored(kOVVdWPrefsDomain, "Hydrogen");
    // The type is asserted before the cast below, which checks nothing itself.
    ASSERT_EQ(CFGetTypeID(hydrogen.get()), CFNumberGetTypeID());
    EXPECT_EQ(CFNumberGetType(static_cast<CFNumberRef>(hydrogen.get())), kCFNumberFloat64Type)
        << "2.0 comes back a double, not an integer";

    // The radii live in the file ov_graphics reads, apart from the main keys.
    EXPECT_EQ(OVPreferencesFilePath(kOVVanDerWaalsRadiiDomain),
              gPreferencesSandbox->folder() + "/orvanta/com.orvanta.vdwradii.json");
    nlohmann::json radii = FileValues(kOVVanDerWaalsRadiiDomain);
    // Each value is stored as an object whose one key names its type, and that is how 2.0 stays a
    // double. The nested braces build such an object, not an array.
    EXPECT_EQ(radii["Carbon"], nlohmann::json({{"float64", 1.8}}));
    EXPECT_EQ(radii["Hydrogen"], nlohmann::json({{"float64", 2.0}}));
    EXPECT_FALSE(radii.contains("projection"));
    nlohmann::json main = FileValues(Str(Text(kOVMainPrefsDomain)));
    EXPECT_EQ(main["projection"], nlohmann::json({{"string", "perspective"}}));
    EXPECT_FALSE(main.contains("Carbon"));
}

TEST_F(Preferences, ChangesReachTheFileOnlyAtASynchronize) {
    SetMainPrefString("no", "IgnoreCaseForFind");
    PrefDomainSetDouble(kOVVdWPrefsDomain, "Carbon", 1.8);
    // Dropping the memory without a synchronize loses both changes, as the end of the process
    // would.
    OVPreferencesResetCache();
    char text[kMainPrefStringSize] = "unchanged";
    // Without a default a missing key gives an empty text; the preset buffer shows that it really
    // was written.
    GetMainPrefString(text, nullptr, "IgnoreCaseForFind");
    EXPECT_STREQ(text, "");
    double value = 0;
    EXPECT_EQ(PrefDomainGetDouble(kOVVdWPrefsDomain, "Carbon", &value), 0);
}

// GetMainPrefString hands out every stored kind of value as text; numbers
// are formatted and stored back as that text.
TEST_F(Preferences, MainStringOfEachStoredKind) {
    struct Case {
        const char* name;
        CFNumberType type;  // 0: a text value
        double number;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"text", 0, 0, "kHartreeUnits", "kHartreeUnits"},
        {"double", kCFNumberFloat64Type, 21.8, nullptr, "21.800000"},
        {"float", kCFNumberFloat32Type, 0.25, nullptr, "0.250000"},
        {"16-bit", kCFNumberSInt16Type, -7, nullptr, "-7"},
        {"32-bit", kCFNumberSInt32Type, 250, nullptr, "250"},
        {"int", kCFNumberIntType, 3, nullptr, "3"},
        {"64-bit", kCFNumberSInt64Type, 1099511627776.0, nullptr, "1099511627776"},
    };
    for (const Case& c : cases) {
        if (c.type == 0) {
            Store(kOVMainPrefsDomain, c.name, Text(c.text).get());
        } else {
            // CFNumberCreate reads as many bytes as the type says, so the pointer must lead to a
            // variable of exactly that width. 1099511627776 is 2 to the 40th: it needs the 64-bit
            // variable and is still exact in the table's double.
            int64_t whole = static_cast<int64_t>(c.number);
            float single = static_cast<float>(c.number);
            int16_t half = static_cast<int16_t>(whole);
            int32_t word = static_cast<int32_t>(whole);
            const void* raw = c.type == kCFNumberFloat64Type   ? static_cast<const void*>(&c.number)
                              : c.type == kCFNumberFloat32Type ? static_cast<const void*>(&single)
                              : c.type == kCFNumberSInt16Type  ? static_cast<const void*>(&half)
                              : c.type == kCFNumberSInt64Type  ? static_cast<const void*>(&whole)
                                                               : static_cast<const void*>(&word);
            Store(kOVMainPrefsDomain, c.name, Hold(CFNumberCreate(nullptr, c.type, raw)).get());
        }
        char text[kMainPrefStringSize] = "unchanged";
        // The default differs from every expected text, so a value that was wrongly taken as
        // missing would show.
        GetMainPrefString(text, "default", c.name);
        EXPECT_STREQ(text, c.expected) << c.name;
        CFHeld now = Stored(kOVMainPrefsDomain, c.name);
        ASSERT_EQ(CFGetTypeID(now.get()), CFStringGetTypeID()) << c.name << ": stored back as text";
        EXPECT_EQ(CFStringGetCStringPtr(static_cast<CFStringRef>(now.get()), kCFStringEncodingUTF8),
                  std::string(c.expected))
            << c.name;
    }
}

TEST_F(Preferences, MainStringOfMissingAndOtherKeys) {
    char text[kMainPrefStringSize] = "unchanged";
    // A default is not only returned but stored under the key, so it reaches the file at the next
    // synchronize and outlives the reset.
    GetMainPrefString(text, "perspective", "projection");
    EXPECT_STREQ(text, "perspective");
    ASSERT_EQ(SyncMainPrefs(), 0);
    OVPreferencesResetCache();
    EXPECT_NE(Stored(kOVMainPrefsDomain, "projection"), nullptr) << "a missing key keeps the default it was given";

    std::strcpy(text, "unchanged");
    GetMainPrefString(text, nullptr, "tumble");
    EXPECT_STREQ(text, "");
    EXPECT_EQ(Stored(kOVMainPrefsDomain, "tumble"), nullptr) << "no default, nothing stored";

    // A value that is neither text nor number is a third case: the buffer is left alone, the
    // default is not used, and the stored flag is not replaced.
    Store(kOVMainPrefsDomain, "ExpertMode", kCFBooleanTrue);
    std::strcpy(text, "unchanged");
    GetMainPrefString(text, "default", "ExpertMode");
    EXPECT_STREQ(text, "unchanged") << "a flag is no text";
    EXPECT_EQ(Stored(kOVMainPrefsDomain, "ExpertMode").get(), kCFBooleanTrue);
}

// A stored text longer than the buffer is cut at 255 bytes, or before the
// character that would be split there.
TEST_F(Preferences, LongTextIsCutBeforeACharacter) {
    std::string ascii(300, 'a');
    // A cut at 255 bytes would keep bytes 0 to 254 and so the first half of the é. The cut moves
    // back to 254, which leaves the 254 letters alone.
    std::string accented = std::string(254, 'a') + "\xc3\xa9" + "tail";  // é at bytes 254-255
    char text[kMainPrefStringSize];
    SetMainPrefString(ascii.c_str(), "StdNamesDatabasePath");
    GetMainPrefString(text, nullptr, "StdNamesDatabasePath");
    EXPECT_EQ(std::string(text), ascii.substr(0, 255));
    SetMainPrefString(accented.c_str(), "StdNamesDatabasePath");
    GetMainPrefString(text, nullptr, "StdNamesDatabasePath");
    EXPECT_EQ(std::string(text), accented.substr(0, 254));
}

// A number of another type is widened, so the 16-bit 2 reads as 2.0, but the text "1.70" is not
// parsed. The value is reset to -1 before the two failing reads, and still being -1 after both
// shows that neither wrote to it.
TEST_F(Preferences, DomainNumbersOnlyFromNumbers) {
    int16_t two = 2;
    Store(kOVVdWPrefsDomain, "Helium", Hold(CFNumberCreate(nullptr, kCFNumberSInt16Type, &two)).get());
    Store(kOVVdWPrefsDomain, "Carbon", Text("1.70").get());
    double value = -1;
    ASSERT_EQ(PrefDomainGetDouble(kOVVdWPrefsDomain, "Helium", &value), 1);
    EXPECT_EQ(value, 2.0);
    value = -1;
    EXPECT_EQ(PrefDomainGetDouble(kOVVdWPrefsDomain, "Carbon", &value), 0) << "a text is no number";
    EXPECT_EQ(PrefDomainGetDouble(kOVVdWPrefsDomain, "Neon", &value), 0);
    EXPECT_EQ(value, -1) << "a missing key leaves the value";

    PrefDomainSetDouble(kOVVdWPrefsDomain, "Carbon", 1.75);
    ASSERT_EQ(PrefDomainGetDouble(kOVVdWPrefsDomain, "Carbon", &value), 1) << "a number replaces the text";
    EXPECT_EQ(value, 1.75);
}

// A domain name that is not a single file name reaches no file.
TEST_F(Preferences, DomainThatIsNoFileName) {
    // The setter has no result, so the refusal shows in the read, which finds nothing even in
    // memory, and in the synchronize, which gives -1.
    PrefDomainSetDouble("../escape", "Carbon", 1.0);
    double value = 0;
    EXPECT_EQ(PrefDomainGetDouble("../escape", "Carbon", &value), 0);
    EXPECT_EQ(PrefDomainSynchronize("../escape"), -1);
    // Domain files live in the sandbox's orvanta folder, so "../escape" would have landed one
    // level up, at this path.
    EXPECT_FALSE(std::filesystem::exists(gPreferencesSandbox->folder() + "/escape.json"));
}

int FailingRename(const char*, const char*) {
    errno = EIO;
    return -1;
}

TEST_F(Preferences, AFailedWriteIsReported) {
    // The functions are replaced for the whole process, so the previous ones are kept and put back
    // before the retry.
    OVPreferencesIO previous = OVSetPreferencesIO({FailingRename, nullptr});
    SetMainPrefString("yes", "IgnoreCaseForFind");
    PrefDomainSetDouble(kOVVdWPrefsDomain, "Carbon", 1.8);
    EXPECT_EQ(SyncMainPrefs(), -1);
    EXPECT_EQ(PrefDomainSynchronize(kOVVdWPrefsDomain), -1);
    OVSetPreferencesIO(previous);
    // A failed write does not drop the change or count it as saved: the same synchronize succeeds
    // without setting the values again.
    EXPECT_EQ(SyncMainPrefs(), 0) << "the change waits for the next synchronize";
    EXPECT_EQ(PrefDomainSynchronize(kOVVdWPrefsDomain), 0);
}

// Every domain used, in memory and in its file, starts empty again.
TEST_F(Preferences, ForgetAllEmptiesEveryDomainUsed) {
    const char* other = "com.orvanta.forgettest";
    SetMainPrefString("perspective", "projection");
    PrefDomainSetDouble(kOVVdWPrefsDomain, "Carbon", 1.8);
    PrefDomainSetDouble(other, "x", 1.0);
    ASSERT_EQ(SyncMainPrefs(), 0);
    ASSERT_EQ(PrefDomainSynchronize(kOVVdWPrefsDomain), 0);
    ASSERT_EQ(PrefDomainSynchronize(other), 0);
    // Carbon is in the file and oxygen only in memory, so the two together show that both places
    // are emptied.
    PrefDomainSetDouble(kOVVdWPrefsDomain, "Oxygen", 1.5);  // not yet synchronized

    PrefsForgetAll();
    double value = 0;
    // Oxygen is read before the reset, while memory still answers; the reads after the reset go to
    // the files.
    EXPECT_EQ(PrefDomainGetDouble(kOVVdWPrefsDomain, "Oxygen", &value), 0);
    OVPreferencesResetCache();
    char text[kMainPrefStringSize];
    GetMainPrefString(text, nullptr, "projection");
    EXPECT_STREQ(text, "");
    EXPECT_EQ(PrefDomainGetDouble(kOVVdWPrefsDomain, "Carbon", &value), 0);
    EXPECT_EQ(PrefDomainGetDouble(other, "x", &value), 0);
    // The radii file still exists with an empty set of values; had it been removed, the result
    // would be null.
    EXPECT_EQ(FileValues(kOVVanDerWaalsRadiiDomain), nlohmann::json::object());
}

}  // namespace
