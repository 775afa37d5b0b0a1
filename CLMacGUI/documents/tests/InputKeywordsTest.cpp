// Job keywords collected from the input section of a single-file molecule
// document written into a scratch folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "CLMacGUI/documents/InputSections.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/StructureText.h"
#include "CLMacGUI/model/tests/ModelFixture.h"

namespace {

// These tests write a two-section document to disk and check the status and text that
// GetInputFileKeywords returns for it. document() lays out the bytes, collect() writes them to a
// file and hands the reopened stream to the reader, and text() gives the result for comparison.
// The out string lives for a whole test, so a later call has to replace what an earlier one left
// there.
const char kStructure[] = "title\n0 1\n 6 0.000000000 0.000000000 0.000000000\nENDCART\n";

// A document of two sections behind its 256-byte header record.
std::string document(const std::string& inputBody) {
    // The sizes in the header include the begin and end lines. An empty body gives 11 + 9 = 20
    // bytes, so the header starts INPUT=256~20~ARCHIVE=276~26~.
    std::string input = "BEGININPUT\n" + inputBody + "ENDINPUT\n";
    std::string archive = "BEGINARCHIVE\nx\nENDARCHIVE\n";
    std::string header = "INPUT=256~" + std::to_string(input.size()) + "~ARCHIVE=" +
                         std::to_string(256 + input.size()) + "~" + std::to_string(archive.size()) + "~";
    // Padding to 255 characters plus the newline makes 256, the offset stated for the input
    // section; another length would shift both sections away from their stated places.
    header.resize(255, ' ');
    return header + "\n" + input + archive;
}

class InputKeywordsTest : public MoleculeFixture {
  protected:
    void SetUp() override {
        MoleculeFixture::SetUp();
        // mkdtemp writes the unique name into its argument, so this has to be a writable array.
        char pattern[] = "/tmp/ov_model_keywords.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        DisposeOVString(&out);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        MoleculeFixture::TearDown();
    }
    // Writes the document, opens it and collects its keywords into out.
    int collect(const std::string& bytes) {
        std::string path = folder + "/molecule.ov";
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        f = std::fopen(path.c_str(), "rb");
        int status = GetInputFileKeywords(molecule, f, &out);
        std::fclose(f);
        return status;
    }
    std::string text() const { return out ? GetOVStringBuffer(out) : ""; }

    std::string folder;
    OVString* out = nullptr;
};

}  // namespace

TEST_F(InputKeywordsTest, KeywordsLessPropertiesAndGraphics) {
    std::string manyProps;
    for (int i = 0; i < 200; ++i) manyProps += "PRINTMO ";  // 1600 characters
    struct Case {
        const char* name;
        std::string keywords;  // the lines before the title
        // Null marks the row whose long text the loop builds itself. In these rows a result with a
        // task word starts with a blank, and one without starts with SOPT.
        const char* expected;
    } cases[] = {
        {"continuation lines joined", "C OPT B3LYP\nC 6-31G* PRINTMO\n NEW_MC FREQ\n", " OPT B3LYP 6-31G* FREQ"},
        {"no task word: SOPT leads", "  HF 3-21G WT=1~2 GRAPHPRINT=1 PROP:ESP\n", "SOPT HF 3-21G"},
        {"SOPT given", "SOPT MMFF\n", " SOPT MMFF"},
        {"OPT with a value counts", "OPT=5 MMFF\n", " OPT=5 MMFF"},
        {"OPT inside a word does not", "TSOPT PM3\n", "SOPT TSOPT PM3"},
        {"lower-case continuation", "c OPT\nHF\n", " OPT HF"},
        {"CR LF line ends", "C OPT\r\nHF\r\n", " OPT HF"},
        {"runs of blanks", "C OPT   HF\n   FREQ   \n", " OPT HF FREQ"},
        {"only properties", "PRINTMO THERMO\n", "SOPT"},
        {"words beyond the line buffer kept", "C " + manyProps + "OPT\nB3LYP " + manyProps + "FREQ\n",
         " OPT B3LYP FREQ"},
        {"a single keyword line longer than the buffer",
         "HF " + std::string(3000, 'X') + " TAIL\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(collect(document(c.keywords + kStructure)), 0);
        std::string expected = c.expected ? c.expected : "SOPT HF " + std::string(3000, 'X') + " TAIL";
        EXPECT_EQ(text(), expected);
    }
}

// In the last row the header claims bytes 256 to 280 for the input, but the cut at 270 leaves 14
// of those 24 bytes.
TEST_F(InputKeywordsTest, FailuresLeaveTheOutputEmpty) {
    struct Case {
        const char* name;
        std::string bytes;
        int status;
    } cases[] = {
        {"input section of begin and end lines only", document(""), 400},
        {"no header record", std::string("BEGININPUT\nOPT\nENDINPUT\n"), 405},
        {"input section beyond the end of the file", document("OPT\n").substr(0, 270), 403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Old text is put in first, so an empty result proves that the failing call cleared it.
        ASSERT_EQ(SetOVString(&out, "stale"), 0);
        EXPECT_EQ(collect(c.bytes), c.status);
        EXPECT_EQ(text(), "");
    }
}

TEST_F(InputKeywordsTest, OnlySingleFileDocumentsWithAFile) {
    EXPECT_EQ(GetInputFileKeywords(molecule, nullptr, &out), 400) << "no file";
    std::string bytes = document("OPT\n" + std::string(kStructure));
    FILE* f = tmpfile();
    // The write leaves the stream at its end and nothing here rewinds it, so the successful call
    // below depends on the reader setting the position itself.
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    molecule->docType = 0x50437373;  // 'PCss', a compound document
    EXPECT_EQ(GetInputFileKeywords(molecule, f, &out), 400);
    EXPECT_EQ(GetInputFileKeywords(nullptr, f, &out), 400);
    EXPECT_EQ(GetInputFileKeywords(molecule, f, nullptr), 415);
    // With the type restored, the same stream succeeds, which shows that the refusals above did
    // not come from its bytes.
    molecule->docType = kDocTypeMolecule;
    EXPECT_EQ(GetInputFileKeywords(molecule, f, &out), 0);
    EXPECT_EQ(text(), " OPT");
    std::fclose(f);
}
