// The CHARMM parameter-file reader (fcharmm0) and the committed params.CHARMM
// (tools/charmm/make_params_charmm.py).
#include "mechanics/forcefield/CharmmParamFile.h"

#include "kx/KXOutput.h"
#include "mechanics/forcefield/MmffTypeRules.h"
#include "mechanics/forcefield/tests/FieldJob.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Kept at namespace scope because the output callback is a plain function and cannot carry state
// of its own.
std::string gText;
void capture(const char* text) { gText += text; }

// The reader works on global tables, a global dictionary and a global file record, so each test
// starts and ends by resetting them. Without that, types or rules read by one test would be
// visible to the next.
class CharmmRead : public ::testing::Test {
protected:
    void SetUp() override {
        freeCharmmDictionary();
        resetCharmmTables();
        gText.clear();
        OVSetOutputCB(capture);
    }
    void TearDown() override {
        // The callback is removed first, so anything printed during the cleanup no longer reaches
        // gText.
        OVSetOutputCB(nullptr);
        closeMerckParamFile(&gCharmmParamFile);
        freeCharmmDictionary();
        resetCharmmTables();
    }
    // Writes the text as params.CHARMM in a folder object that lives until the reader has
    // returned. The result is the reader's status, 0 for success and 6 for the failures tested
    // below. The fixture resets nothing between two calls within one test.
    int read(const std::string& text, uint32_t flags = 0) {
        fieldjob::ParamFolder folder("params.CHARMM", text);
        return fcharmm0(&gCharmmParamFile, charmmMap, charmmHmap, flags);
    }
    // Looks the name up in charmmDict, which SetUp frees, so call this only after a read.
    const CharmmTypeProps& props(const char* name) { return charmmProps[convTypeName2Num(name, charmmDict)]; }
};

TEST_F(CharmmRead, NonbondedLinesAndTheirOneFourValues) {
    ASSERT_EQ(read("NONBONDED nbxmod 5\ncutnb 14.0 ctofnb 12.0\nCTL2 0.0 -0.05 2.0\n"
                   "CTL3 0.0 -0.078 2.04 0.0 -0.01 1.9\nNBFIX\nHAL2 0.0 -0.028 1.34\n"),
              0)
        << gText;
    // Comparisons with double literals are exact, so the values must be stored as parsed, without
    // rounding to float. A line with three numbers uses its second and third for the 1-4 values as
    // well; CTL3 has six, and its last two replace them.
    EXPECT_EQ(props("CTL2").eps, -0.05);
    EXPECT_EQ(props("CTL2").r, 2.0);
    EXPECT_EQ(props("CTL2").eps14, -0.05);
    EXPECT_EQ(props("CTL2").r14, 2.0);
    EXPECT_EQ(props("CTL3").eps14, -0.01);
    EXPECT_EQ(props("CTL3").r14, 1.9);
    EXPECT_TRUE(props("HAL2").hasVdw);      // read after the NBFIX keyword line
    EXPECT_FALSE(props("CTL1").hasVdw);     // cleared, and known to have no values
    // Counts CTL2, CTL3 and HAL2 only: the cutnb option line and the NBFIX keyword are not
    // parameter lines.
    EXPECT_EQ(gCharmmParamFile.lineCount[kSecVdw], 3);
    // Neither name occurs in the text above, so these numbers come from the built-in types.
    EXPECT_EQ(convTypeName2Num("DUM", charmmDict), 99);
    EXPECT_EQ(convTypeName2Num("HCL", charmmDict), 2);
}

TEST_F(CharmmRead, SectionsRulesAndExtend) {
    // Without the extension flag reading stops at $EXTEND, so the unknown QQQ does no harm and the
    // status is 0.
    ASSERT_EQ(read("! comment\nBONDS\nCTL2 CTL2 222.5 1.53\nANGLES\nx y z\nSYMB\nCX 120 C 4 4 1 1 1 1\n"
                   "$EXTEND\nNONBONDED\nQQQ 0.0 -1 1\n"),
              0)
        << gText;
    EXPECT_EQ(gCharmmParamFile.sectionCount[kSecBond], 1);
    EXPECT_EQ(gCharmmParamFile.lineCount[kSecBond], 1);
    // The line "x y z" holds no usable angle values, yet it is counted and the read still
    // succeeds.
    EXPECT_EQ(gCharmmParamFile.lineCount[kSecAng], 1);
    // The appended rule follows the built-in rows; the end row after it.
    int rows = 0;
    while (charmmMap[rows].pattern.element != kMarkerTableEnd) ++rows;
    // The loop leaves rows at the end marker, so rows - 1 is the last real rule, here the one
    // added by SYMB.
    EXPECT_EQ(std::string(charmmMap[rows - 1].name, 2), "CX");
    EXPECT_EQ(charmmMap[rows - 1].type, 120);
    // With extensions the part after $EXTEND is read, and its unknown name fails.
    EXPECT_EQ(read("NONBONDED\n$EXTEND\nQQQ 0.0 -1 1\n", 0x800000u), 6);
    EXPECT_NE(gText.find("Bad type name 'QQQ'"), std::string::npos);
}

TEST_F(CharmmRead, Failures) {
    struct Case { const char* name; std::string text; const char* message; };
    const Case cases[] = {
        {"short nonbonded line", "NONBONDED\nCTL2 0.0 -0.05\n", "cannot parse template in VDW section"},
        {"unknown type", "NONBONDED\nXYZ 0.0 -0.05 2.0\n", "Bad type name"},
        {"bad rule", "SYMB\nCX 400 C 4\n", "too large"},
        {"fifth section", "BONDS\nBONDS\nBONDS\nBONDS\nBONDS\n", "Too many (4) seperate 'BONDS' sections"},
    };
    for (const Case& c : cases) {
        // Messages of the previous case would otherwise still be in gText and could satisfy the
        // search.
        gText.clear();
        const int status = read(c.text);
        // A fifth BONDS section is reported but does not fail the read, unlike the other cases.
        EXPECT_EQ(status, std::string(c.name) == "fifth section" ? 0 : 6) << c.name;
        EXPECT_NE(gText.find(c.message), std::string::npos) << c.name << ": " << gText;
    }
    setenv("ORVA_EXEC", "/nonexistent-folder", 1);
    gText.clear();
    EXPECT_EQ(fcharmm0(&gCharmmParamFile, charmmMap, charmmHmap, 0), 6);
    EXPECT_NE(gText.find("Error opening CHARMM parameter file"), std::string::npos);
    // The environment outlives the test, so the variable is pointed back at the real resources for
    // whatever runs next.
    setenv("ORVA_EXEC", (std::string(OV_SOURCE_DIR) + "/resources").c_str(), 1);
}

TEST_F(CharmmRead, CommittedFile) {
    setenv("ORVA_EXEC", (std::string(OV_SOURCE_DIR) + "/resources").c_str(), 1);
    ASSERT_EQ(fcharmm0(&gCharmmParamFile, charmmMap, charmmHmap, 0), 0) << gText;
    EXPECT_GT(gCharmmParamFile.lineCount[kSecBond], 30);
    // Equals the number of names in the loop below; a type added to the file changes both.
    EXPECT_EQ(gCharmmParamFile.lineCount[kSecVdw], 30);
    EXPECT_EQ(props("CTL2").eps, -0.056);
    EXPECT_EQ(props("CTL2").r, 2.01);
    EXPECT_EQ(props("CTL2").eps14, -0.01);
    // Every built-in type has its values.
    for (const char* name : {"CTL1", "CTL2", "CTL3", "CTL5", "CEL1", "CEL2", "CL", "OBL", "OCL", "OT", "OSL", "O2L",
                             "OHL", "NTL", "NH3L", "SL", "PL", "CLA", "SOD", "MG", "POT", "HL", "HCL", "HOL", "HT",
                             "HAL1", "HAL2", "HAL3", "HEL1", "HEL2"})
        EXPECT_TRUE(props(name).hasVdw) << name;
}

}  // namespace

#include "mechanics/forcefield/tests/CharmmReaderFuzzBody.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// Every input of the fuzz corpus (seeds and inputs the target once broke).
TEST(CharmmReaderCorpus, Replays) {
    // Counted so that an empty corpus folder cannot pass without replaying anything.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(OV_TEST_DATA_DIR "/charmm_corpus")) {
        // Binary mode keeps the bytes exactly as stored, including line ends.
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The step returns an empty string on success and otherwise text that shows up in the
        // failure message beside the file name.
        EXPECT_EQ(charmmReaderFuzzStep(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "")
            << entry.path().filename();
        ++files;
    }
    EXPECT_GE(files, 4);
}

}  // namespace
