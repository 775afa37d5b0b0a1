// The AMBER parameter-file reader (famberb0), its type-name lists and the
// committed params.AMBER99 / params.AMBER99SB
// (tools/forcefield/make_params_amber.py).
#include "mechanics/forcefield/AmberParamFile.h"

#include "kx/KXOutput.h"
#include "kx/PropArchive.h"
#include "mechanics/forcefield/MmffParamFile.h"
#include "mechanics/forcefield/MmffTypeRules.h"
#include "mechanics/forcefield/tests/AmberReaderFuzzBody.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The tests run the reader on the shipped resources or on small files in a scratch folder, then
// check its status, the process-wide tables it filled and the text it printed. ORVA_EXEC decides
// which folder is read, and the output callback collects messages in this string. Because tables,
// open files and environment outlive a read, the fixture clears them around each test, and a test
// that reads more than once must close the files itself before the next read.
std::string gText;
void capture(const char* text) { gText += text; }
const std::string kResources = std::string(OV_SOURCE_DIR) + "/resources";
// Engine flag that selects params.AMBER99 as the base file; with 0 the reader looks for a set that
// does not ship.
constexpr uint32_t k99 = 0x4000u;

// A temporary engine folder with params/<name> files.
class Folder {
public:
    using Files = std::vector<std::pair<std::string, std::string>>;
    // mkdtemp writes the final name into its argument, so the template has to be a writable array.
    // ORVA_EXEC is switched only after the files are written and closed, and the names are kept
    // for the destructor.
    explicit Folder(const Files& files) {
        char tmpl[] = "/tmp/ov_amberXXXXXX";
        dir_ = mkdtemp(tmpl);
        mkdir((dir_ + "/params").c_str(), 0700);
        for (const auto& f : files) {
            std::FILE* out = std::fopen((dir_ + "/params/" + f.first).c_str(), "w");
            std::fputs(f.second.c_str(), out);
            std::fclose(out);
            names_.push_back(f.first);
        }
        setenv("ORVA_EXEC", dir_.c_str(), 1);
    }
    // rmdir removes only empty directories, so the files go first, then params, then the folder
    // itself. ORVA_EXEC goes back to the shipped resources, not to whatever value it had before.
    ~Folder() {
        for (const std::string& n : names_) std::remove((dir_ + "/params/" + n).c_str());
        rmdir((dir_ + "/params").c_str());
        rmdir(dir_.c_str());
        setenv("ORVA_EXEC", kResources.c_str(), 1);
    }
    // A copy's destructor would delete the directory while the original still uses it.
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

private:
    std::string dir_;
    std::vector<std::string> names_;
};

class AmberRead : public ::testing::Test {
protected:
    void SetUp() override {
        closeAmberParamFiles(&gAmberParamFile);
        freeAmberb0();
        resetAmberTables();
        gText.clear();
        OVSetOutputCB(capture);
        setenv("ORVA_EXEC", kResources.c_str(), 1);
    }
    // Unhooks the capture before clearing, so later output no longer lands in gText.
    void TearDown() override {
        OVSetOutputCB(nullptr);
        closeAmberParamFiles(&gAmberParamFile);
        freeAmberb0();
        resetAmberTables();
    }
    // Returns the reader's status: 0 on success, 6 in the failures tested here. Files may still be
    // open afterwards, so close them before reading again.
    static int read(uint32_t flags = 0, uint32_t engine = k99, const char* variant = "",
                    PropDict* properties = nullptr) {
        return famberb0(&gAmberParamFile, amberMap, amberHMap, flags, engine, properties, variant);
    }
    static int type(const char* name) { return convTypeName2Num(name, amberDict); }
    // Dereferences the row directly: call it only after a read, with a name that has a property
    // row.
    static const AmberTypeProps& props(const char* name) { return *amberProps(type(name)); }
};

TEST(AmberTypes, NameLists) {
    TypeDict dict;
    initTypeDict(&dict);
    addTypeSymbol("CT", 1, &dict);
    addTypeSymbol("N*", 21, &dict);
    struct Case {
        const char* text;
        // Output pointers beyond this number are passed as null, and parsing stops after that many
        // names: "CT CT CT" with 2 yields two types and position 5, leaving the third name unread.
        int wanted;   // outputs given
        // Only the first count entries of types are compared. The position is the offset where
        // parsing stopped, so the numeric fields can be read from there; for "CT-" it is 2, before
        // the dangling dash.
        int count, types[4], position;
    };
    const Case cases[] = {
        {"CT-CT  310.0 1.526", 2, 2, {1, 1}, 5},
        {"X -CT-N*-X    9  1.4  0.0 3", 4, 4, {-999, 1, 21, -999}, 10},
        {"CT CT CT", 2, 2, {1, 1}, 5},
        {"   # a comment", 4, 0, {}, 3},
        {"", 4, 0, {}, 0},
        {"CT-", 4, 1, {1}, 2},
        {"ABCDEFGHIJKL-CT", 2, 2, {-999, -999}, 12},   // a long name: its rest is the next name
    };
    for (const Case& c : cases) {
        int t[4] = {7, 7, 7, 7};
        // Starts at -1 so that the empty text, which expects 0, shows the parser sets the position
        // even when it finds no name.
        int position = -1;
        const int count = parseAmberTypes(c.text, &dict, &t[0], c.wanted > 1 ? &t[1] : nullptr,
                                          c.wanted > 2 ? &t[2] : nullptr, c.wanted > 3 ? &t[3] : nullptr, &position);
        EXPECT_EQ(count, c.count) << c.text;
        for (int k = 0; k < c.count; ++k) EXPECT_EQ(t[k], c.types[k]) << c.text << " name " << k;
        EXPECT_EQ(position, c.position) << c.text;
    }
}

TEST_F(AmberRead, CommittedFileAndItsVariant) {
    ASSERT_EQ(read(0, k99, "99SB"), 0) << gText;
    // Built-in names keep their numbers; the shared numbers were split.
    EXPECT_EQ(type("CT"), 1);
    EXPECT_EQ(type("CL"), 34);
    EXPECT_EQ(type("IM"), 45);
    EXPECT_EQ(type("HS"), 49);
    EXPECT_EQ(type("C0"), 48);
    EXPECT_EQ(type("LP"), 10);
    EXPECT_EQ(type("X"), -999);
    EXPECT_GT(type("CB"), 54);   // a parm99 name without a built-in row
    // Exact comparison works because the value is stored as parsed, with no arithmetic on it.
    EXPECT_EQ(props("CT").r, 1.908);
    EXPECT_EQ(props("CT").eps, 0.1094);
    EXPECT_EQ(props("CT").polarizability, 0.878);
    // Equivalences: the sp2 carbons take the values of C*.
    EXPECT_EQ(props("CA").r, props("C*").r);
    EXPECT_EQ(props("CW").eps, props("C*").eps);
    EXPECT_EQ(props("NT").r, props("N").r);
    // One TOR section comes from each file, and sectionFile records the origin in reading order: 0
    // for the base file, 1 for the variant.
    EXPECT_EQ(gAmberParamFile.sectionCount[kAmbTor], 2);
    EXPECT_EQ(gAmberParamFile.sectionFile[kAmbTor][0], 0);
    EXPECT_EQ(gAmberParamFile.sectionFile[kAmbTor][1], 1);
    EXPECT_EQ(gAmberParamFile.sectionCount[kAmbBond], 1);
    EXPECT_GT(gAmberParamFile.lineCount[kAmbAng], 200);
    EXPECT_STREQ(loadedAmberSet(), "AMBER99=99SB");
    EXPECT_NE(gAmberParamFile.files[1], nullptr);
}

TEST_F(AmberRead, FileChoiceAndVariantTexts) {
    struct Case {
        const char* name;
        uint32_t engine;
        const char* variant;
        int status;
        const char* message;
    };
    // All cases end with status 6, so the message tells a refused variant name from an accepted
    // one whose file is missing. Eight letters, digits or underscores pass the name check; nine do
    // not.
    const Case cases[] = {
        {"AMBER98: no such file ships", 0, "", 6, "Error opening AMBER parameter file (0)\n"},
        {"a variant file that does not exist", k99, "ZZ", 6, "params.AMBERZZ'\n"},
        {"a variant with a folder", k99, "../x", 6, "Bad AMBER parameter variant '../x'"},
        {"a variant with a slash", k99, "a/b", 6, "Bad AMBER parameter variant 'a/b'"},
        {"nine characters", k99, "123456789", 6, "Bad AMBER parameter variant '123456789'"},
        {"eight characters", k99, "SB_2_ok8", 6, "params.AMBERSB_2_ok8'\n"},
    };
    for (const Case& c : cases) {
        gText.clear();
        EXPECT_EQ(read(0, c.engine, c.variant), c.status) << c.name;
        EXPECT_NE(gText.find(c.message), std::string::npos) << c.name << "\n" << gText;
        closeAmberParamFiles(&gAmberParamFile);
    }
}

TEST_F(AmberRead, SectionsOfTwoFiles) {
    Folder folder(Folder::Files{{"params.AMBER99",
                    "$BEGIN MASS\nQQ 12.0 0.878\n$END\n$BEGIN CHG\nCT 0.25\n$END\n$BEGIN VDWALIAS\nCT C1 C2\n$END\n"
                    "$BEGIN MASS\nC1 12.0\nC2 12.0\nCT 12.01 0.878\n$END\n$BEGIN VDW\nQQ 1.9 0.1\nCT 1.908 0.1094 0.878\n"
                    "$END\n$BEGIN VDWALIAS\nCT QQ\n$END\n$BEGIN ODD\nx\n$END\n$EXTEND\n$BEGIN CHG\nCT 0.5\n$END\n"},
                   {"params.AMBERXY", "$BEGIN TOR\nX-CT-CT-X 9 1.4 0.0 3\n$END\n"}});
    ASSERT_EQ(read(0x1, k99, "XY"), 0) << gText;
    const int qq = type("QQ");
    EXPECT_EQ(qq, 55);                        // one above the highest built-in number
    // The alias line "CT QQ" comes after the VDW section and does not overwrite QQ's own 1.9 with
    // CT's 1.908.
    EXPECT_EQ(props("QQ").r, 1.9);
    EXPECT_EQ(props("QQ").polarizability, 0.0);   // the VDW line sets it (0 when left out)
    EXPECT_EQ(props("CT").charge, 0.0);           // the later MASS line cleared the CHG value
    EXPECT_EQ(props("C1").r, 1.908);              // aliases met before the VDW line
    EXPECT_EQ(props("C2").eps, 0.1094);
    EXPECT_EQ(props("C1").polarizability, 0.878);
    // An unknown section is only reported; the read still returned 0.
    EXPECT_NE(gText.find("unexpected section 'ODD' in params.MERK"), std::string::npos) << gText;
    EXPECT_EQ(gAmberParamFile.sectionCount[kAmbChg], 1);   // "$EXTEND" ended the base file
    EXPECT_EQ(gAmberParamFile.sectionCount[kAmbTor], 1);   // the variant was still read
    EXPECT_EQ(gAmberParamFile.sectionFile[kAmbTor][0], 1);
    // Lines are summed over both MASS sections: QQ in the first, then C1, C2 and CT.
    EXPECT_EQ(gAmberParamFile.lineCount[kAmbProp], 4);
}

TEST_F(AmberRead, Adjustments) {
    // There is no VDW section, so a radius other than 0 can only come from the adjustments.
    Folder folder(Folder::Files{{"params.AMBER99", "$BEGIN MASS\nCT 12.01 0.878\nCA 12.01 0.36\n$END\n"}});
    PropDict list;
    const int count = 2, width = 3, cls = kPropTagged;
    // Two rows of radius, well depth and polarizability, one tag per row. Had the second row been
    // applied, CT's radius would be 2.0 instead of 1.9.
    const double values[6] = {1.9, 0.11, 0.9, 2.0, 0.2, 0.5};
    const char* tags[2] = {"CT", "CT CA"};
    addPropEntry(&list, "ADJUST_FF", &count, &width, &cls, values, tags, 0, 0);
    ASSERT_EQ(read(0, k99, "", &list), 0) << gText;
    EXPECT_EQ(props("CT").r, 1.9);
    EXPECT_EQ(props("CT").eps, 0.11);
    EXPECT_EQ(props("CT").polarizability, 0.9);
    EXPECT_EQ(props("CA").r, 0.0);   // a row naming two types is skipped
    EXPECT_EQ(props("CA").polarizability, 0.36);
    deletePropDict(&list);
}

TEST_F(AmberRead, Failures) {
    std::string manyMasses = "$BEGIN MASS\n";
    // New names spread over the dictionary's tables (H, C, O, N, the rest); N3 is a built-in name.
    for (int k = 0; k < 260; ++k) manyMasses += std::string(1, "HCONQ"[k % 5]) + std::to_string(k) + " 1.0\n";
    struct Case {
        const char* name;
        std::string text;
        const char* message;
    };
    // The sections need no $END because reading fails inside them. For "type 299", new names start
    // at 55; the 245 names before H245 include the built-in N3, so 244 new ones take 55 to 298 and
    // H245 would get 299, which is already refused. The 19 aliases are A to S, without the leading
    // CT.
    const Case cases[] = {
        {"a MASS line without mass", "$BEGIN MASS\nQQ\n", "cannot parse template MASS/POL/PROP section\n>> QQ\n"},
        {"type 299", manyMasses, "Type number '299' is too large.  Max is 300\n>>H245 1.0\n"},
        {"a VDW line for an unknown name", "$BEGIN VDW\nZZ 1.0 0.1\n",
         "Could not find atom type 'ZZ' in AMBER file\n>>ZZ 1.0 0.1\n"},
        {"a short VDW line", "$BEGIN VDW\nCT 1.0\n", "cannot parse template in VDW section\n>> CT 1.0\n"},
        {"a CHG line with three fields", "$BEGIN CHG\nCT 0.1 0.2\n", "Unable to parse Charge line\n>>CT 0.1 0.2\n"},
        {"a CHG line for an unknown name", "$BEGIN CHG\nZZ 0.1\n",
         " Bad type name 'ZZ'\nUnable to parse Charge line\n>>ZZ 0.1\n"},
        {"too many aliases", "$BEGIN VDWALIAS\nCT A B C D E F G H I J K L M N O P Q R S\n",
         "\n Too many VDW-RENAME aliases (19)\n"},
        {"a bad rule", "$BEGIN SYMB\nQX 300 C 4\n", "too large. Max is 300"},
    };
    for (const Case& c : cases) {
        gText.clear();
        Folder folder(Folder::Files{{"params.AMBER99", c.text}});
        EXPECT_EQ(read(0, k99), 6) << c.name;
        EXPECT_NE(gText.find(c.message), std::string::npos) << c.name << "\n" << gText;
        closeAmberParamFiles(&gAmberParamFile);
        // The fixture clears the tables only around the whole test, so each case does it here;
        // otherwise names added by one case would still be known to the next.
        freeAmberb0();
        resetAmberTables();
    }
}

// Needs no fixture: each fuzz step makes its own folder and resets the AMBER tables before and
// after.
TEST(AmberReaderCorpus, Replays) {
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(OV_TEST_DATA_DIR "/amber_corpus")) {
        // Binary mode hands the corpus bytes to the step unchanged.
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(amberReaderFuzzStep(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "")
            << entry.path().filename();
        ++files;
    }
    // Without this bound an empty corpus directory would pass with nothing replayed.
    EXPECT_GE(files, 4);
}

}  // namespace
