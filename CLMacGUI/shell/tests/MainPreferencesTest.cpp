/*
 * Checks how the main preferences move between the stored domain and the globals preferences and
 * Mpreferences. Small helpers put raw values into the domain or read them back with their type, so
 * a test can look behind the accessors. The tests store something, call getMainPreferences or an
 * accessor, and compare both sides; WriteMainPreferences is run to see the globals go back out.
 * Since store and globals outlive a test, the fixture empties the one and resets the other before
 * and after each. The job memory calculation is tested by itself, without the store.
 */
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/model/tests/support/PreferencesSandbox.h"
#include "platform/cf/CFNumber.h"
#include "platform/cf/CFPreferences.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

CFStringRef Text(const char* utf8) { return CFStringCreateWithCString(nullptr, utf8, kCFStringEncodingUTF8); }

// The value stored under key (retained; the caller releases).
CFTypeRef Stored(const char* key) {
    CFStringRef d = Text(kOVMainPrefsDomain), k = Text(key);
    CFTypeRef value = CFPreferencesCopyAppValue(k, d);
    CFRelease(d);
    CFRelease(k);
    return value;
}

std::string StoredText(const char* key) {
    // Three outcomes stay distinct: the text, "<not text>" for a value of another type, and
    // "<missing>" for no value, so a failed comparison tells which it was.
    CFTypeRef v = Stored(key);
    std::string out = "<missing>";
    if (v && CFGetTypeID(v) == CFStringGetTypeID()) {
        char buffer[512];
        CFStringGetCString(static_cast<CFStringRef>(v), buffer, sizeof buffer, kCFStringEncodingUTF8);
        out = buffer;
    } else if (v) {
        out = "<not text>";
    }
    if (v) CFRelease(v);
    return out;
}

// The stored number type, or 0 when the key holds no number.
CFNumberType StoredNumberType(const char* key, double* value) {
    // value is written only for a number, so callers give it a starting value. The number is
    // converted to a double whatever its stored type, while the returned type still tells an
    // integer from a float.
    CFTypeRef v = Stored(key);
    CFNumberType type = 0;
    if (v && CFGetTypeID(v) == CFNumberGetTypeID()) {
        type = CFNumberGetType(static_cast<CFNumberRef>(v));
        CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberFloat64Type, value);
    }
    if (v) CFRelease(v);
    return type;
}

// The platform keeps its "float" numbers as 32-bit floats.
constexpr CFNumberType kFloatKind = kCFNumberFloat32Type;

void StoreInt(const char* key, int32_t value) { SetMainPrefNum(&value, key, kPrefInt32); }

class MainPreferences : public ::testing::Test {
protected:
    void SetUp() override {
        PrefsForgetAll();
        SetMainPreferenceDefaults();
    }
    void TearDown() override {
        PrefsForgetAll();
        SetMainPreferenceDefaults();
    }
};

// A first start with an empty domain writes every key it reads, with its
// default and its kind.
TEST_F(MainPreferences, FirstStartWritesEveryKey) {
    ASSERT_EQ(getMainPreferences(), 0);
    const struct {
        const char* key;
        const char* text;
    } texts[] = {
        {"projection", "perspective"}, {"globalRotate", "screen"}, {"toolpalette", "large"},
        {"MainPaletteDirection", "horiz"}, {"showmonitorstartalert", "always"},
        {"energydisplayformat", "kHartreeUnits"}, {"ExpertMode", "off"}, {"DefMolLabelFont", "Helvetica"},
        {"DefPlotLabelFont", "Helvetica"},
    };
    for (const auto& t : texts) EXPECT_EQ(StoredText(t.key), t.text) << t.key;
    // Type 3 is the 32-bit integer kind. Fractional defaults carry the f suffix because a stored
    // 32-bit float is widened before the comparison: 0.1f as a double is not equal to 0.1.
    const struct {
        const char* key;
        CFNumberType type;
        double value;
    } numbers[] = {
        {"expert", 3, 0}, {"boxSides", 3, 0}, {"tumble", 3, 0}, {"depthcue", 3, 1}, {"openGL", 3, 1},
        {"ShowConstraints", 3, 1}, {"ShowFrozens", 3, 1}, {"ShowPoints", 3, 1}, {"ShowPlanes", 3, 1},
        {"ShowBondOrder", 3, 1}, {"DatabaseBrowserTumble", 3, 1}, {"clipresolution", 3, 4},
        {"ModelModalButtons", 3, 0}, {"pickmovementtolerance", 3, 2}, {"maxsymatoms", 3, 100},
        {"wirewidth", 3, 2}, {"meshwidth", 3, 1}, {"fieldviewy", kFloatKind, 21.8f}, {"fdistance", kFloatKind, 36},
        {"linkcutoff", kFloatKind, 1.3f}, {"metalcutoff", kFloatKind, 0.8f}, {"tuberadius", kFloatKind, 0.1f},
        {"ballspokeratio", kFloatKind, 0.25}, {"maxcycles", 3, 250}, {"extracycles", 3, 50},
        {"dtolerance", kFloatKind, 0.001f}, {"etolerance", kFloatKind, 0.00001f}, {"gtolerance", kFloatKind, 0.0003f},
        {"stolerance", kFloatKind, 0.08f}, {"JobMaxDiskGB", 3, 5}, {"AnimSpeedMillsecs", 3, 250},
        {"AlertNagFlags", 3, 0}, {"DefMolSizeFont", 3, 12}, {"DefPlotSizeFont", 3, 12},
    };
    for (const auto& n : numbers) {
        double value = -1;
        EXPECT_EQ(StoredNumberType(n.key, &value), n.type) << n.key;
        EXPECT_DOUBLE_EQ(value, n.value) << n.key;
    }
    // These two are not pinned to one value, so only their ranges are checked.
    double quota = 0, memory = 0;
    EXPECT_EQ(StoredNumberType("concListQuota", &quota), 3);
    EXPECT_GE(quota, 1);
    EXPECT_EQ(StoredNumberType("JobMaxMemoryMB", &memory), 3);
    EXPECT_GE(memory, 1);
    EXPECT_LE(memory, 512);
    EXPECT_EQ(StoredText("StdNamesDatabasePath"), "<missing>");
    // The display flags every run starts with.
    EXPECT_EQ(Mpreferences.ShowConstraints, 0);
    // The store received 1 for this key and for ShowConstraints, yet the globals hold 0: the start
    // overrides what was read.
    EXPECT_EQ(Mpreferences.ShowFrozens, 0);
    EXPECT_EQ(Mpreferences.ShowBondOrder, 1);
}

TEST_F(MainPreferences, StoredValuesAndCoercions) {
    StoreInt("ShowConstraints", 1);
    StoreInt("ShowBondOrder", 0);
    SetMainPrefString("HeatFinKJoules", "energydisplayformat");
    // Several values here differ from their key's usual kind or spelling: text under a number key,
    // a number under a text key, and a capital in "On".
    SetMainPrefString("300", "maxcycles");
    StoreInt("projection", 1);
    SetMainPrefString("ORTHOGONAL", "globalRotate");  // matches nothing of its key
    SetMainPrefString("On", "ExpertMode");
    SetMainPrefString("/data/names", "StdNamesDatabasePath");
    StoreInt("AnimSpeedMillsecs", 400);
    ASSERT_EQ(getMainPreferences(), 0);

    EXPECT_EQ(Mpreferences.ShowConstraints, 0) << "stored 1, still hidden";
    EXPECT_EQ(Mpreferences.ShowBondOrder, 1) << "stored 0, still shown";
    EXPECT_EQ(Mpreferences.energydisplayformat, 3);
    EXPECT_EQ(preferences.maxcycles, 300);
    double value = 0;
    EXPECT_EQ(StoredNumberType("maxcycles", &value), 3) << "the text is stored back as a number";
    EXPECT_EQ(value, 300);
    EXPECT_EQ(preferences.projection, 0) << "the text \"1\" matches no value";
    EXPECT_EQ(StoredText("projection"), "1");
    EXPECT_EQ(preferences.globalRotate, 0);
    EXPECT_EQ(Mpreferences.ExpertMode, 1);
    ASSERT_NE(Mpreferences.StdNamesDatabasePath, nullptr);
    EXPECT_STREQ(Mpreferences.StdNamesDatabasePath, "/data/names");
    EXPECT_DOUBLE_EQ(Mpreferences.AnimSpeedMillsecs, 400.0);

    // Writing goes from the globals outward: format 3 becomes its text again, projection 0
    // replaces the unmatched "1" with "perspective", and "On" is stored as "on".
    ASSERT_EQ(WriteMainPreferences(), 0);
    EXPECT_EQ(StoredText("energydisplayformat"), "HeatFinKJoules");
    EXPECT_EQ(StoredText("projection"), "perspective");
    EXPECT_EQ(StoredText("ExpertMode"), "on");
}

TEST_F(MainPreferences, UnlistedEnergyFormatTextsReadAsHartrees) {
    for (const char* text : {"kHartreeUnits", "calories"}) {
        SetMainPrefString(text, "energydisplayformat");
        // Set to 2 first, so that a result of 1 shows the reading assigned it and did not leave
        // the old value standing.
        Mpreferences.energydisplayformat = 2;
        getMainPreferences();
        EXPECT_EQ(Mpreferences.energydisplayformat, 1) << text;
    }
}

TEST_F(MainPreferences, NumberAccessors) {
    int32_t count = 7;
    GetMainPrefNum(&count, "SomeCount", kPrefInt32);  // missing: the default is stored
    double stored = 0;
    EXPECT_EQ(StoredNumberType("SomeCount", &stored), 3);
    EXPECT_EQ(stored, 7);

    float f = 0;
    // Text under a number key is parsed and the key rewritten as a number, here as a float because
    // the caller asked for one.
    SetMainPrefString("2.5", "SomeFloat");
    GetMainPrefNum(&f, "SomeFloat", kPrefFloat);
    EXPECT_FLOAT_EQ(f, 2.5f);
    EXPECT_EQ(StoredNumberType("SomeFloat", &stored), kFloatKind);

    StoreInt("Mixed", 9);
    GetMainPrefNum(&f, "Mixed", kPrefFloat);  // an integer read as a float
    EXPECT_FLOAT_EQ(f, 9.0f);
    EXPECT_EQ(StoredNumberType("Mixed", &stored), 3) << "a number is not stored back";

    int32_t untouched = 5;
    GetMainPrefNum(&untouched, "Other", 99);
    SetMainPrefNum(&untouched, "Other", 4);
    EXPECT_EQ(StoredText("Other"), "<missing>");
}

TEST(JobMaxMemory, Rows) {
    // The memory in MiB is shared out by the quota and 48 is taken off each share: 1024 / 2 - 48 =
    // 464. For 100 MiB over four the share is 25, which would go below zero, so 1 is returned.
    struct Case {
        uint64_t bytes;
        int32_t quota;
        int32_t expected;
    } cases[] = {
        {1ull << 30, 2, 464},
        {2ull << 30, 1, 2000},
        {64ull << 30, 1, 65488},        // above 4 GiB: counted in 64 bits
        {100ull << 20, 4, 1},           // less than 48 MiB a processor: at least 1
        {1ull << 30, 0, 976},           // a zero quota counts as one
    };
    for (const Case& c : cases)
        EXPECT_EQ(CalcJobMaxMemoryFor(c.bytes, c.quota), c.expected) << c.bytes << " / " << c.quota;
    SetMainPreferenceDefaults();
    // The default is held to 512 at most, a limit the calculation alone does not have, as its 2000
    // and 65488 show.
    EXPECT_GE(Mpreferences.JobMaxMemoryMB, 1);
    EXPECT_LE(Mpreferences.JobMaxMemoryMB, 512);
}

}  // namespace
