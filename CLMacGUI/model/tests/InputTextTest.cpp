// The input text's head and property block as every route reads them:
// line ends, continuation marks in either case, lines of any length, and
// what no job can run as written, refused by name.
#include <gtest/gtest.h>

#include <string>

#include "CLMacGUI/model/InputText.h"

namespace {

// An input text of the lines given, each ended by `end`, behind which the
// title, charge line, one atom and a property block follow.
std::string inputOf(const std::string& keywordLines, const std::string& end, const std::string& block = "THERMO",
                    const std::string& afterBlock = "") {
    std::string text = keywordLines;
    for (const char* line : {"water", "0 1", "8 0 0 0", "ENDCART", "BEGINPROPIN"}) text += end + line;
    text += end + block + end + "ENDPROPIN" + end + afterBlock + (afterBlock.empty() ? "" : end) + "ENDINPUT" + end;
    return text;
}

std::string blanks(size_t n) { return std::string(n, ' '); }

}  // namespace

// The same job written every way a file may hold it reads as one set of
// words, title and charge line; the lines after the keywords start where
// the title does.
TEST(InputText, EveryLayoutOfTheKeywordLinesReadsAsTheSameWords) {
    struct Layout {
        const char* name;
        std::string lines;  // the keyword lines, "\n" between them
    };
    const Layout layouts[] = {
        {"continued line", "C OPT AM1\n  FREQ"},
        {"continued in lower case", "c OPT AM1\n  FREQ"},
        {"mark alone on its line", "C\nC OPT\t AM1\n FREQ"},
        {"tab after the mark", "C\tOPT AM1\nFREQ"},
        {"one line past 4,100 blanks", "OPT AM1" + blanks(4100) + "FREQ"},
        {"one line of 1,025 characters", "  OPT " + blanks(1009) + " AM1  FREQ"},
        {"continued line past 1,023 bytes", "C OPT" + blanks(2000) + "AM1\n" + blanks(1100) + "FREQ"},
    };
    EXPECT_EQ(std::string(layouts[5].lines).size(), 1025u);
    for (const Layout& layout : layouts)
        for (const std::string end : {"\n", "\r\n", "\r"}) {
            SCOPED_TRACE(std::string(layout.name) + (end == "\n" ? " LF" : end == "\r" ? " CR" : " CR LF"));
            std::string lines = layout.lines;
            for (size_t at = 0; (at = lines.find('\n', at)) != std::string::npos; at += end.size())
                lines.replace(at, 1, end);
            const std::string text = inputOf(lines, end);
            InputText input;
            ASSERT_EQ(ReadInputText(text.data(), text.size(), &input), 0);
            EXPECT_EQ(input.keywords, "OPT AM1 FREQ");
            EXPECT_EQ(input.title, "water");
            EXPECT_EQ(input.chargeLine, "0 1");
            EXPECT_EQ(text.compare(input.titleAt, 5, "water"), 0);
            EXPECT_EQ(text.compare(input.structureAt, 7, "8 0 0 0"), 0);
            EXPECT_TRUE(input.hasPropertyBlock);
            EXPECT_TRUE(input.propertyBlockEnded);
            EXPECT_EQ(input.propertyBlock, "THERMO\n");
            EXPECT_EQ(input.refusal, "");
        }
}

// What no job can run as written is named, whichever route reads it.
TEST(InputText, WhatNoJobCanRunIsRefusedByName) {
    const std::string longest = "OPT AM1 " + std::string(kInputKeywordsMax - 8, 'X');
    const struct {
        const char* name;
        std::string text;
        const char* refusal;  // "" when a job can run it
    } cases[] = {
        {"vertical tab between words", inputOf("OPT AM1\vFREQ", "\n"),
         "The job's words hold a control character (0x0B) after \u201cAM1\u201d: a job's words are parted by blanks "
         "and tabs only."},
        {"control character first", inputOf("\x01OPT AM1", "\n"),
         "The job's words hold a control character (0x01) before the first word: a job's words are parted by "
         "blanks and tabs only."},
        {"control character on a continued line", inputOf("C OPT AM1\n  FR\x1b" "EQ", "\n"),
         "The job's words hold a control character (0x1B) after \u201cFR\u201d: a job's words are parted by blanks "
         "and tabs only."},
        {"control character in the property block", inputOf("OPT AM1", "\n", "THERMO \x7f"),
         "The job's words hold a control character (0x7F) after \u201cTHERMO\u201d: a job's words are parted by "
         "blanks and tabs only."},
        {"keywords a job holds, to the last character", inputOf(longest, "\n"), ""},
        {"one character more", inputOf(longest + "Y", "\n"),
         "The job's keywords take 510 characters with single blanks between the words; a job holds at most 509."},
        {"blanks do not count", inputOf("OPT" + blanks(600) + "AM1", "\n"), ""},
        {"a word after the property block", inputOf("OPT AM1", "\n", "THERMO", "FREQ"),
         "\u201cFREQ\u201d stands after ENDPROPIN, where no step of a job reads it: a job's words stand on its keyword "
         "lines or in its property block."},
        {"a blank line after the property block", inputOf("OPT AM1", "\n", "THERMO", "   "), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InputText input;
        ASSERT_EQ(ReadInputText(c.text.data(), c.text.size(), &input), 0);
        EXPECT_EQ(input.refusal, c.refusal);
    }
}

TEST(InputText, ATextThatEndsBeforeItsChargeLineIsNoInput) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"keywords alone", "OPT AM1\n"},
        {"continued to the end", "C OPT AM1\nC FREQ\n"},
        {"no charge line", "OPT AM1\nwater\n"},
        {"ENDINPUT among the keyword lines", "C OPT AM1\nENDINPUT\nwater\n0 1\n"},
        {"ENDINPUT for the charge line", "OPT AM1\nwater\nENDINPUT\n"},
    };
    for (const auto& c : cases) {
        InputText input;
        EXPECT_EQ(ReadInputText(c.text.data(), c.text.size(), &input), 404) << c.name;
    }
    // A title that begins with C is the title: only keyword lines are marked.
    const std::string text = "OPT AM1\nC 2\n0 1\nENDCART\nENDINPUT\n";
    InputText input;
    ASSERT_EQ(ReadInputText(text.data(), text.size(), &input), 0);
    EXPECT_EQ(input.keywords, "OPT AM1");
    EXPECT_EQ(input.title, "C 2");
    EXPECT_FALSE(input.hasPropertyBlock);
}

// A job's keywords written back as one line read back as the same words,
// also when the first word is a lone C (which would mark a continued line).
TEST(InputText, KeywordsWrittenAsOneLineReadBackAsTheSameWords) {
    for (const std::string keywords : {"OPT AM1 FREQ", "c OPT AM1", "C", "Cl2 OPT", "CCSD FREQ"}) {
        const std::string text = InputKeywordLine(keywords) + "\nwater\n0 1\nENDCART\nENDINPUT\n";
        InputText input;
        ASSERT_EQ(ReadInputText(text.data(), text.size(), &input), 0) << keywords;
        EXPECT_EQ(input.keywords, keywords);
        EXPECT_EQ(input.title, "water");
    }
}

// One rule ends the property block wherever it is read: a line whose first
// word is ENDPROPIN (blanks and tabs before it, any case). The rest of a
// marker line is read as the next line would be: after BEGINPROPIN as the
// block's, after ENDPROPIN as a line after it, where a word is refused.
TEST(InputText, ThePropertyBlockEndsAtALineWhoseFirstWordIsTheMarker) {
    const std::string afterBlock =
        "\u201cFREQ\u201d stands after ENDPROPIN, where no step of a job reads it: a job's words stand on its keyword "
        "lines or in its property block.";
    const std::string notClosed =
        "The property block of the job's input is not closed: no line begins with ENDPROPIN after its BEGINPROPIN "
        "line.";
    const struct {
        const char* name;
        std::string lines;  // from the BEGINPROPIN line on
        const char* block;
        bool closed;
        std::string refusal;
    } cases[] = {
        {"at the line's start", "BEGINPROPIN\nTHERMO\nENDPROPIN\n", "THERMO\n", true, ""},
        {"a blank before", "BEGINPROPIN\nTHERMO\n ENDPROPIN\n", "THERMO\n", true, ""},
        {"a tab before", "BEGINPROPIN\nTHERMO\n\tENDPROPIN\n", "THERMO\n", true, ""},
        {"lower case, blanks after", "beginpropin\nTHERMO\nEndPropin \t\n", "THERMO\n", true, ""},
        {"a word after BEGINPROPIN", "\t BEGINPROPIN THERMO\nENDPROPIN\n", " THERMO\n", true, ""},
        {"a word after ENDPROPIN", "BEGINPROPIN\nTHERMO\nENDPROPIN FREQ\n", "THERMO\n", true, afterBlock},
        {"a tab and a word after ENDPROPIN", "BEGINPROPIN\nENDPROPIN\tFREQ\n", "", true, afterBlock},
        {"the marker inside a longer word", "BEGINPROPIN\nENDPROPINS\n", "ENDPROPINS\n", false, notClosed},
        {"the marker not first", "BEGINPROPIN\nTHERMO ENDPROPIN\n", "THERMO ENDPROPIN\n", false, notClosed},
        {"never closed", "BEGINPROPIN\nTHERMO\n", "THERMO\n", false, notClosed},
        {"a line of 1,100 bytes", "BEGINPROPIN\n" + std::string(1090, ' ') + "THERMO\nENDPROPIN\n",
         nullptr, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = "OPT AM1\nwater\n0 1\n8 0 0 0\nENDCART\n" + c.lines + "ENDINPUT\n";
        InputText input;
        ASSERT_EQ(ReadInputText(text.data(), text.size(), &input), 0);
        EXPECT_TRUE(input.hasPropertyBlock);
        EXPECT_EQ(input.propertyBlockEnded, c.closed);
        if (c.block) EXPECT_EQ(input.propertyBlock, c.block);
        else EXPECT_NE(input.propertyBlock.find("THERMO"), std::string::npos);
        EXPECT_EQ(input.refusal, c.refusal);
        EXPECT_EQ(input.unreadable, c.closed ? "" : notClosed);
        // The same block kept in a section of its own reads the same.
        std::string block, refusal;
        EXPECT_EQ(ReadPropertySection(c.lines.data(), c.lines.size(), &block, &refusal), c.closed);
        EXPECT_EQ(block, input.propertyBlock);
        EXPECT_EQ(refusal, c.refusal);
    }
}

// The charge and multiplicity line begins with two whole numbers on every
// route: "0 1x" was refused by the document reader and read as 0 1 by the
// check and the engine step.
TEST(InputText, TheChargeLineBeginsWithTwoWholeNumbers) {
    const struct {
        const char* line;
        bool read;
        int charge, multiplicity;
    } cases[] = {
        {"0 1", true, 0, 1},        {" -1\t2", true, -1, 2},   {"+1 2 doublet", true, 1, 2},
        {"0 1x", false, 0, 0},      {"0x 1", false, 0, 0},     {"0", false, 0, 0},
        {"0 1.0", false, 0, 0},     {"zero one", false, 0, 0}, {"0 99999999999", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string text = std::string("SOPT AM1\nwater\n") + c.line + "\n8 0 0 0\nENDCART\nENDINPUT\n";
        InputText input;
        ASSERT_EQ(ReadInputText(text.data(), text.size(), &input), 0);
        EXPECT_EQ(input.chargeRead, c.read);
        if (c.read) {
            EXPECT_EQ(input.charge, c.charge);
            EXPECT_EQ(input.multiplicity, c.multiplicity);
            EXPECT_EQ(input.refusal, "");
        } else {
            EXPECT_EQ(input.refusal, "The charge and multiplicity line of the job's input, \u201c" +
                                         std::string(c.line) + "\u201d, does not begin with two whole numbers.");
        }
    }
}
