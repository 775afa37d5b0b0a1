/*
 * Feeds short parameter texts, and finally the real params.MMFF94, to readMerckParams and checks
 * what it leaves behind. A text goes through a temporary stream into gMerckParamFile (section
 * counts, line counts, file positions), the rule tables genTypeMap and hTypeMap, and the per-type
 * properties behind typeProps. These are process-wide, so the fixture resets them around each
 * test, while several tests read twice on purpose to see what a second read replaces. Failures are
 * judged by the status together with the captured message.
 */
#include "mechanics/forcefield/MmffParamFile.h"

#include "mechanics/forcefield/ForceFieldStatics.h"
#include "mechanics/forcefield/MmffTypeProps.h"
#include "mechanics/forcefield/MmffTypeRules.h"
#include "mechanics/forcefield/tests/TypingFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using fixture::Capture;

// Passed in the run flags, this bit makes the read go on past a $EXTEND line instead of ending
// there.
constexpr uint32_t kExtensions = 0x800000u;

// The reset runs on both sides of a test: before it for built-in rule rows and empty properties,
// after it so that other suites in the same program see no leftovers.
class ParamFileTest : public ::testing::Test {
protected:
    void SetUp() override { resetForceFieldStatics(); }
    void TearDown() override { resetForceFieldStatics(); }

    // Reads the text as a parameter file.
    int read(const std::string& text, uint32_t runFlags = 0, uint32_t engineFlags = 0, int solvent = 0) {
        // The stream is not closed here: the section index stores offsets into it, and a test
        // seeks through gMerckParamFile.file after the read.
        std::FILE* f = std::tmpfile();
        std::fwrite(text.data(), 1, text.size(), f);
        std::rewind(f);
        const int status = readMerckParams(&gMerckParamFile, f, genTypeMap, hTypeMap, runFlags, engineFlags, solvent);
        return status;
    }
    // The row the file's first SYMB line went to.
    int firstFileRow() const {
        // Call this before a read. It finds the end marker behind the built-in rows, which is
        // where the first SYMB line will land; after a read the marker has moved down. The row
        // bound is tested before the row is looked at.
        int r = 0;
        while (r < kGenTypeMapRows && genTypeMap[r].pattern.element != kMarkerTableEnd) ++r;
        return r;
    }
};

TEST_F(ParamFileTest, ExtendEndsTheReadUnlessExtensionsAreAllowed) {
    // Type 150 stands behind $EXTEND, so the first read leaves its atomic number 0 and counts one
    // PROP section. The second read of the same text, with the bit set, defines it as element 6.
    const std::string text = "$BEGIN PROP\n 5 1 1 1 0 0 0 0 0\n$END\n$EXTEND\n$BEGIN PROP\n 150 6 4 4 0 0 0 0 0\n$END\n";
    ASSERT_EQ(read(text), 0);
    EXPECT_EQ(typeProps(150)->atomicNumber, 0);
    EXPECT_EQ(gMerckParamFile.sectionCount[kSecProp], 1);
    ASSERT_EQ(read(text, kExtensions), 0);
    EXPECT_EQ(typeProps(150)->atomicNumber, 6);
    EXPECT_EQ(lastMerckTypeInFile(), 150);
}

TEST_F(ParamFileTest, FifthSectionOfAKindIsReportedAndStillApplied) {
    std::string text;
    // Five sections of one line each: the index has room for four positions, so sectionCount stays
    // at 4, yet the fifth line is applied and lineCount reaches 5.
    for (int k = 1; k <= 5; ++k) text += "$BEGIN PROP\n " + std::to_string(k) + " 6 4 4 0 0 0 0 0\n$END\n";
    Capture out;
    ASSERT_EQ(read(text), 0);
    EXPECT_NE(out.output().find("Too many (4) seperate 'PROP' sections\n"), std::string::npos);
    EXPECT_EQ(gMerckParamFile.sectionCount[kSecProp], 4);
    EXPECT_EQ(typeProps(5)->atomicNumber, 6);
    EXPECT_EQ(gMerckParamFile.lineCount[kSecProp], 5);
}

TEST_F(ParamFileTest, SectionIndexRecordsPositionsAfterBeginLines) {
    const std::string text = "# comment\n$begin symb\nXX 1 6 4 4 0\n$end\n$BEGIN TOR\n0 1 1 1 1 0.1 0.2 0.3\n$END\n";
    ASSERT_EQ(read(text), 0);
    EXPECT_EQ(gMerckParamFile.sectionCount[kSecSymb], 1);    // lower case starts a SYMB section
    ASSERT_EQ(gMerckParamFile.sectionCount[kSecTor], 1);
    EXPECT_EQ(gMerckParamFile.lineCount[kSecTor], 1);
    char line[64];
    // The stored position is the offset just behind the $BEGIN line, so the next fgets must return
    // the first data line of the section.
    std::fseek(gMerckParamFile.file, gMerckParamFile.sectionPos[kSecTor][0], SEEK_SET);
    ASSERT_NE(std::fgets(line, sizeof line, gMerckParamFile.file), nullptr);
    EXPECT_STREQ(line, "0 1 1 1 1 0.1 0.2 0.3\n");
}

TEST_F(ParamFileTest, TemplateLinesBecomeRules) {
    const int first = firstFileRow();
    // In these lines the symbol is followed by type, element, a number and the sigma class count.
    // A negative type gives a weaker rule: "NX -8" becomes type 8 with priority -1. The second
    // SYMB section continues in the next free row, so GEO lands at first + 3.
    ASSERT_EQ(read("$BEGIN SYMB\nLONGNAME12 1 6 4 4 0 7\n-8 8 7 3 3 1 1 0\nNX -8 7 3 0x3 0 0 0\n$END\n"
                   "$BEGIN SYMB\nGEO 20 6 4 4 0 x4\n$END\n"),
              0);
    const TypeTemplate& a = genTypeMap[first];
    // The explicit length of 8 keeps the check independent of a terminator behind a name that
    // fills the field.
    EXPECT_EQ(std::string(a.name, 8), "LONGNAME");
    EXPECT_EQ(a.type, 1);
    EXPECT_EQ(a.pattern.sigmaCount, 4);
    EXPECT_EQ(a.pattern.sigma[0], 0);        // the list ends at its 0
    EXPECT_EQ(a.pattern.doubleCount, 7);     // the next number is the next class count
    EXPECT_EQ(genTypeMap[first + 1].type, 8);   // symbol "-8", type 8
    const TypeTemplate& weak = genTypeMap[first + 2];
    EXPECT_EQ(weak.type, 8);
    EXPECT_EQ(weak.priority, -1);
    EXPECT_EQ(weak.pattern.sigmaCount, 3);   // hexadecimal 0x3
    EXPECT_EQ(genTypeMap[first + 3].pattern.geometry, 4);
    EXPECT_EQ(genTypeMap[first + 4].pattern.element, kMarkerTableEnd);
}

TEST_F(ParamFileTest, AReadWritesOverTheRowsOfTheLastRead) {
    const int first = firstFileRow();
    ASSERT_EQ(read("$BEGIN SYMB\nAA 1 6 4 4 0\nBB 1 6 4 4 0\n$END\n"), 0);
    // The shorter second read starts at the same row: CC replaces AA and the end marker replaces
    // BB, so a scan that stops at the marker meets no rule of the first read.
    ASSERT_EQ(read("$BEGIN SYMB\nCC 2 6 3 2 0 1 6\n$END\n"), 0);
    EXPECT_EQ(std::string(genTypeMap[first].name, 2), "CC");
    EXPECT_EQ(genTypeMap[first + 1].pattern.element, kMarkerTableEnd);
}

TEST_F(ParamFileTest, PropWordsSetDativeMarkChargeAndGeometry) {
    // The words follow the nine numeric columns of a PROP line: a mark (* gives -33, - gives -1, +
    // gives 1), a charge and x with a geometry number. A "!" ends the line's data, so "! 1.0" sets
    // no charge.
    struct Case {
        const char* words;
        int dative;
        double charge;
        int geometry;
    };
    const Case cases[] = {
        {"* 0.5 x5", -33, 0.5, 5}, {"- x6", -1, 0.0, 6}, {"0.5", 0, 0.5, 0},   {"+", 1, 0.0, 0},
        {"990 ! sym", 0, 990.0, 0}, {"! 1.0", 0, 0.0, 0}, {"-0.25 x3", 0, -0.25, 3}, {"x2", 0, 0.0, 2},
    };
    // Type 40 is read anew for each case, so values must not linger: "0.5" comes right after "-
    // x6" and expects mark 0 and geometry 0.
    for (const Case& c : cases) {
        ASSERT_EQ(read(std::string("$BEGIN PROP\n 40 7 3 3 1 0 0 0 0 ") + c.words + "\n$END\n"), 0) << c.words;
        const MerckTypeProps* p = typeProps(40);
        EXPECT_EQ(p->dativeMark, c.dative) << c.words;
        EXPECT_DOUBLE_EQ(p->formalCharge, c.charge) << c.words;
        EXPECT_EQ(p->geometry, c.geometry) << c.words;
        EXPECT_EQ(p->crd, 3) << c.words;
    }
    Capture out;
    // An unreadable word is reported but does not fail the read. Parsing goes on behind the "?",
    // so type 40 still gets its charge of 0.5.
    ASSERT_EQ(read("$BEGIN PROP\n 40 7 3 3 1 0 0 0 0 ? 0.5\n 41 7 3 3 1 0 0 0 0 abc\n$END\n"), 0);
    EXPECT_NE(out.output().find("cannot parse charge dative bond '?' in PROP section\n"), std::string::npos);
    EXPECT_NE(out.output().find("cannot parse charge in PROP section\n"), std::string::npos);
    EXPECT_DOUBLE_EQ(typeProps(40)->formalCharge, 0.5);
}

TEST_F(ParamFileTest, MalformedLinesGiveStatusSixAndAMessage) {
    struct Case {
        const char* text;
        const char* message;
    };
    // The texts are matched to the space: the SYMB message has one blank before "Max", the PROP
    // and VDW messages two. Type 299 is refused in PROP, whereas a SYMB line accepts it below.
    const Case cases[] = {
        {"$BEGIN SYMB\nS 400 6 4 4 0\n$END\n", "Type number '400' is too large. Max is 300\n"},
        {"$BEGIN PROP\n 299 6 4 4 0 0 0 0 0\n$END\n", "Type number '299' is too large.  Max is 300\n"},
        {"$BEGIN PROP\n -7 6 4 4 0 0 0 0 0\n$END\n", "cannot parse template PROP section\n"},
        {"$BEGIN PROP\n 7 6 4\n$END\n", "cannot parse template PROP section\n"},
        {"$BEGIN DEF\nCR 1 1 1\n$END\n", "cannot parse template in DEF section\n"},
        {"$BEGIN VDW\n 1 1.0 2.0 3.0\n$END\n", "cannot parse template in VDW section\n"},
        {"$BEGIN VDW\n 5000000 1.0 2.0 3.0 4.0 A\n$END\n", "Type number '5000000' is too large.  Max is 300\n"},
        {"$BEGIN PBCI\n0 1 0.5\n$END\n", "cannot parse template in PBCI section\n"},
        {"$BEGIN SYMB\nS 1 6\n$END\n", "cannot parse template in template\n"},
        {"$BEGIN SYMB\nS 1 6 4 0 0 0 1 0 0 2 0 0\n$END\n", "  Type may not have quad-bonds && ligand bonds\n"},
    };
    for (const Case& c : cases) {
        Capture out;
        EXPECT_EQ(read(c.text), 6) << c.text;
        EXPECT_NE(out.output().find(c.message), std::string::npos) << c.text << out.output();
    }
    // Type 299 is the highest a rule line may name.
    EXPECT_EQ(read("$BEGIN SYMB\nS 299 6 4 4 0\n$END\n"), 0);
}

TEST_F(ParamFileTest, RuleTableFullStopsTheRead) {
    std::string text = "$BEGIN HDEF\n";
    // The built-in hydrogen rows leave room for fewer than twenty more. The read must stop with
    // the end marker still in the last row, since scans of the table rely on it.
    for (int k = 0; k < 20; ++k) text += "HX 5 6 -1\n";
    text += "$END\n";
    Capture out;
    EXPECT_EQ(read(text), 6);
    EXPECT_NE(out.output().find("Too many general hydrogen types (50)\n"), std::string::npos);
    EXPECT_EQ(hTypeMap[kHTypeMapRows - 1].pattern.element, kMarkerTableEnd);
}

TEST_F(ParamFileTest, SolventMethodChoosesTheSolventSection) {
    // The two sections differ in length, so the line count tells which was taken: method 1 reads
    // SASA_FG with one line, method 2 SASA_CT with two. An unknown method gives status 1, not the
    // 6 of a malformed line.
    const std::string text = "$BEGIN SASA_FG\n1 * 1.0 1.0 1.0\n$END\n$BEGIN SASA_CT\n1 * 1.0 1.0 1.0\n2 * 1 1 1\n$END\n";
    ASSERT_EQ(read(text, 0, 1), 0);
    EXPECT_EQ(gMerckParamFile.lineCount[kSecSolvent], 1);
    ASSERT_EQ(read(text, 0, 0, 2), 0);   // the job's setting when the flag bits are 0
    EXPECT_EQ(gMerckParamFile.lineCount[kSecSolvent], 2);
    Capture out;
    EXPECT_EQ(read(text, 0, 4), 1);
    EXPECT_EQ(out.output(), "Unknown solvent method 4\n");
}

TEST_F(ParamFileTest, ReadKeepsTheLoadState) {
    // The read leaves the load state to its caller: a state of "loading" set beforehand survives
    // it, and freeFmercks is what puts it back to not loaded.
    gMerckParamFile.loadState = kMerckLoading;
    ASSERT_EQ(read("$BEGIN PROP\n 1 6 4 4 0 0 0 0 0\n$END\n"), 0);
    EXPECT_EQ(gMerckParamFile.loadState, kMerckLoading);
    freeFmercks();
    EXPECT_EQ(gMerckParamFile.loadState, kMerckNotLoaded);
}

TEST_F(ParamFileTest, MissingFileIsStatusSix) {
    Capture out;
    EXPECT_EQ(readMerckParams(&gMerckParamFile, nullptr, genTypeMap, hTypeMap, 0, 0, 0), 6);
    EXPECT_EQ(out.output(), "Error opening MMFF94 parameter file\n");
}

// The generated params.MMFF94: spot values of every section it carries.
TEST_F(ParamFileTest, CommittedFileCarriesThePublishedTables) {
    const std::string path = std::string(OV_SOURCE_DIR) + "/resources/params/params.MMFF94";
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(readMerckParams(&gMerckParamFile, f, genTypeMap, hTypeMap, 0, 0, 0), 0);
    EXPECT_EQ(lastMerckType(), 99);   // the read ends at "$EXTEND"
    EXPECT_EQ(MM_mxTypes, 200);
    const int counts[][2] = {{kSecDef, 95}, {kSecProp, 95}, {kSecVdw, 95}, {kSecPbci, 98}};
    for (const auto& c : counts) EXPECT_EQ(gMerckParamFile.lineCount[c[0]], c[1]) << c[0];
    // For these kinds just the presence of one section is checked, not the number of lines.
    for (int kind : {kSecBond, kSecBndk, kSecAng, kSecStbn, kSecDfsb, kSecOop, kSecTor, kSecChg, kSecSolvent})
        EXPECT_EQ(gMerckParamFile.sectionCount[kind], 1) << kind;
    EXPECT_EQ(typeProps(37)->arom, 1);                  // CB
    EXPECT_DOUBLE_EQ(typeProps(1)->alpha, 1.050);       // CR
    EXPECT_EQ(typeProps(6)->donorAcceptor, 'A');        // OR
    EXPECT_DOUBLE_EQ(typeProps(2)->pbci, -0.135);       // C=C
    EXPECT_DOUBLE_EQ(typeProps(34)->formalCharge, 1.0); // NR+
    EXPECT_DOUBLE_EQ(typeProps(32)->formalCharge, 990.0);
    EXPECT_EQ(typeProps(10)->equiv[1], 10);             // NC=O levels 2..5: 10 10 8 0
    EXPECT_EQ(typeProps(10)->equiv[2], 8);
    closeMerckParamFile(&gMerckParamFile);

    // The same file with extensions allowed: the highest type rises from 99 to 172, and type 171
    // from the extended part becomes readable.
    f = std::fopen(path.c_str(), "rb");
    ASSERT_EQ(readMerckParams(&gMerckParamFile, f, genTypeMap, hTypeMap, kExtensions, 0, 0), 0);
    EXPECT_EQ(lastMerckTypeInFile(), 172);
    EXPECT_DOUBLE_EQ(typeProps(171)->formalCharge, 990.0);
    closeMerckParamFile(&gMerckParamFile);
}

}  // namespace
