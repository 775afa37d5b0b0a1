// The element table against RDKit's standard atomic weights, colours and
// their preference keys, isotopes and the element-symbol look-ups.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/model/tests/support/PreferencesSandbox.h"
#include "platform/cf/CFNumber.h"
#include "platform/cf/CFPreferences.h"

namespace {

// Checks the element tables, which are indexed by atomic number with the dummy atom in row 0, and
// the look-ups from symbol to number and back. Weights are compared with a reference file, the
// other rows with literal values. Colours make a round trip: getColors loads the preferences into
// atomLUT and colorSettings, and setColors writes them out again. Those tables and the preferences
// are shared state, so the tests that change preferences clear them with PrefsForgetAll at the
// start and at the end.
TEST(Elements, WeightsAgreeWithRDKit) {
    std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/element_weights_rdkit.tsv");
    ASSERT_TRUE(in) << "reference table missing";
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        int z;
        std::string symbol;
        double weight;
        fields >> z >> symbol >> weight;
        // z indexes atomLUT below, so a number out of range has to end the test here; an EXPECT
        // would carry on to the look-up.
        ASSERT_GE(z, 1);
        ASSERT_LE(z, 103);
        EXPECT_EQ(symbol, atomLUT[z].label) << "Z " << z;
        EXPECT_NEAR(atomLUT[z].mass, weight, 0.01) << symbol;
        ++rows;
    }
    // The loop passes on however few lines it reads, so the count makes sure that a shortened file
    // fails.
    EXPECT_EQ(rows, 103);
}

TEST(Elements, TableRowsAndColours) {
    struct Case {
        int z;
        const char* symbol;
        const char* name;
        uint32_t color, defaultColor;
    } cases[] = {
        {0, "?", "Dummy", 0xff00ffff, 0xff00ffff},       {1, "H", "Hydrogen", 0xffffffff, 0xffffffff},
        {6, "C", "Carbon", 0xff646464, 0xff646464},      {8, "O", "Oxygen", 0xff2323e6, 0xff2323e6},
        {13, "Al", "Aluminum", 0xfffc00ff, 0xfffc00ff},  {26, "Fe", "Iron", 0xff00ff00, 0xff00ff00},
        {33, "As", "Arsenic", 0xff003bff, 0xff003bff},   {50, "Sn", "Tin", 0xffafafaf, 0xffafafaf},
        {57, "La", "Lanthanum", 0xff00ff00, 0xff00ff00}, {64, "Gd", "Gadolinium", 0xffff00b3, 0xffff00b3},
        {82, "Pb", "Lead", 0xffff0005, 0xffff000f},      {103, "Lr", "Lawrencium", 0xffff0005, 0xffff0005},
    };
    // The current and the default colour are checked separately because they can differ: lead has
    // 0xffff0005 as current and 0xffff000f as default.
    for (const Case& c : cases) {
        EXPECT_STREQ(atomLUT[c.z].label, c.symbol) << c.z;
        EXPECT_STREQ(atomLUT[c.z].name, c.name) << c.z;
        EXPECT_EQ(atomLUT[c.z].color, c.color) << c.name;
        EXPECT_EQ(atomLUT[c.z].defaultColor, c.defaultColor) << c.name;
    }
    EXPECT_EQ(atomLUT[0].mass, 0);
}

TEST(Elements, IsotopeRows) {
    struct Case {
        int z;
        int32_t isotopes[9];
    } cases[] = {
        {0, {0}},
        {1, {1, 2, 3}},
        {6, {12, 13, 14}},
        {7, {14, 15}},
        {8, {16, 18, 17}},
        {50, {120, 118, 116, 119, 117, 124, 122, 112, 114}},
        {54, {132, 129, 131, 134, 136, 130, 128, 124, 126}},
        {103, {262}},
    };
    // Initialisers shorter than nine values are filled with zeros, so hydrogen's {1, 2, 3} also
    // requires every slot after the third to be 0.
    for (const Case& c : cases)
        for (int i = 0; i < kIsotopesPerElement; ++i) EXPECT_EQ(gAtomIsotopes[c.z][i], c.isotopes[i]) << c.z << "[" << i << "]";
    // Starts at 1 because the dummy row holds no isotopes and its first slot is 0.
    for (int z = 1; z < kAtomLUTRows; ++z) EXPECT_GT(gAtomIsotopes[z][0], 0) << "every element has a default isotope, Z " << z;
}

TEST(Elements, SymbolLookups) {
    struct Case {
        const char* symbol;
        int name2num;
        int lut;
    } cases[] = {
        {"CL", 17, 17}, {"Cl", 17, 17}, {"cl", 17, 17}, {"Cla", 0, 0}, {"C", 6, 6},  {"Rf", 104, 0},
        {"Ha", 105, 0}, {"Xx", 0, 0},   {"1H", 0, 0},   {"", 0, 0},    {"?", 0, 0},  {"Lr", 103, 103},
    };
    // The two look-ups disagree past Lr: "Rf" is 104 for atomName2Num but 0 for
    // CenterElementToAtomicNumber. Both ignore case and match the whole text, so "Cla" is not
    // taken for Cl. Unknown text gives 0, which is also the dummy's number, so a caller cannot
    // tell "Xx" from "?" by the result.
    for (const Case& c : cases) {
        EXPECT_EQ(atomName2Num(c.symbol), c.name2num) << '"' << c.symbol << '"';
        EXPECT_EQ(CenterElementToAtomicNumber(c.symbol), c.lut) << '"' << c.symbol << '"';
    }
    char buffer[8];
    // The label is the return value whether or not a buffer is passed; with a buffer it is copied
    // there as well.
    EXPECT_STREQ(getAtomLabel(0, nullptr), "Du");
    EXPECT_STREQ(getAtomLabel(6, buffer), "C");
    EXPECT_STREQ(buffer, "C");
    EXPECT_STREQ(getAtomLabel(111, nullptr), "Rg");
    // An empty label and no label are different answers: 112 gives "", while 115 and -1 give a
    // null pointer that must not be read as text.
    EXPECT_STREQ(getAtomLabel(112, nullptr), "");
    EXPECT_STREQ(getAtomLabel(113, nullptr), "ABC");
    EXPECT_STREQ(getAtomLabel(114, nullptr), "J");
    EXPECT_EQ(getAtomLabel(115, nullptr), nullptr);
    EXPECT_EQ(getAtomLabel(-1, nullptr), nullptr);
}

TEST(Elements, ColourSettingsOrderAndDefaults) {
    EXPECT_EQ(kColorSettingsCount, 72);
    EXPECT_STREQ(kDefaultColorEntries[0].name, "Plane");
    EXPECT_STREQ(kDefaultColorEntries[11].label, "A");
    // Counted from the end of the table: with 72 entries this is index 68.
    EXPECT_STREQ(kDefaultColorEntries[kColorSettingsCount - 4].name, "Main");
    EXPECT_EQ(kDefaultColorEntries[kColorSettingsCount - 4].color, 0xff424200u);
    for (const ColorEntry& e : kDefaultColorEntries) EXPECT_EQ(e.color, e.defaultColor) << e.name;
}

TEST(Elements, ColoursGoThroughThePreferences) {
    // With no keys stored, getColors has to fall back on the defaults, and it also writes them to
    // the preferences, which the reads below rely on.
    PrefsForgetAll();
    getColors();
    char text[kMainPrefStringSize];
    GetMainPrefString(text, nullptr, "Plane");
    EXPECT_STREQ(text, "ff555555") << "missing keys are written with their default";
    GetMainPrefString(text, nullptr, "Carbon");
    EXPECT_STREQ(text, "ff646464");

    SetMainPrefString("ff0000ff", "Helix");
    SetMainPrefString("ff00ff00", "Oxygen");
    // The stored texts reach the tables only through this second load, which parses them as
    // hexadecimal: "ff00ff00" becomes 0xff00ff00.
    getColors();
    // The entries lie group after group, so the sum of the three group sizes is the first entry
    // behind them, and Helix is the one after that.
    EXPECT_EQ(colorSettings.entries[kSpecialColors + kNucleotideColors + kAminoAcidColors + 1].color, 0xff0000ffu);
    EXPECT_EQ(atomLUT[8].color, 0xff00ff00u);
    // Loading a preference replaces the current colour only; the default must survive so that it
    // can be restored.
    EXPECT_EQ(atomLUT[8].defaultColor, 0xff2323e6u);

    atomLUT[8].color = 0x00000001;  // written without leading zeros
    setColors();
    GetMainPrefString(text, nullptr, "Oxygen");
    EXPECT_STREQ(text, "1");
    // atomLUT is global and PrefsForgetAll is only known to act on the preferences, so oxygen is
    // put back by hand for other tests that read its row.
    atomLUT[8].color = atomLUT[8].defaultColor;
    PrefsForgetAll();
}

// A colour key that holds no text (a flag written by hand into the file) is
// replaced by the current colour, as a missing key is.
TEST(Elements, ColourKeyOfAnotherKindIsRewritten) {
    PrefsForgetAll();
    CFStringRef domain = CFStringCreateWithCString(nullptr, kOVMainPrefsDomain, kCFStringEncodingUTF8);
    // Stores a boolean under a key that normally holds text, so the key exists but yields no
    // colour.
    CFPreferencesSetAppValue(CFSTR("Plane"), kCFBooleanTrue, domain);
    // The string came from a Create function, so this code owns the reference and has to release
    // it.
    CFRelease(domain);
    getColors();
    EXPECT_EQ(colorSettings.entries[0].color, 0xff555555u);
    char text[kMainPrefStringSize];
    // The stored value is read as well as the table, since the key itself must have been replaced
    // by text.
    GetMainPrefString(text, nullptr, "Plane");
    EXPECT_STREQ(text, "ff555555");
    PrefsForgetAll();
}

}  // namespace
