#include "CLMacGUI/jobs/Keywords.h"

#include <gtest/gtest.h>

#include <string>

TEST(Keywords, FindOptionKeywordWholeWordsOnly) {
    struct Row {
        const char* name;
        const char* line;
        const char* keyword;
        int found;
    } rows[] = {
        {"at the start", "OPT B3LYP", "OPT", 1},
        {"after a blank, at the end", "B3LYP OPT", "OPT", 1},
        {"followed by a value", "B3LYP OPT=5 FREQ", "OPT", 1},
        {"inside a longer word", "SOPT B3LYP", "OPT", 0},
        {"as the start of a longer word", "OPTCYCLE=3", "OPT", 0},
        {"case matters", "opt", "OPT", 0},
        {"empty line", "", "OPT", 0},
        {"empty keyword", "OPT", "", 0},
    };
    for (const Row& r : rows) EXPECT_EQ(FindOptionKeyword(r.line, r.keyword), r.found) << r.name;
    EXPECT_EQ(FindOptionKeyword(nullptr, "OPT"), 0);
    EXPECT_EQ(FindOptionKeyword("OPT", nullptr), 0);
}

TEST(Keywords, FindOptionKeywordCutsEveryOccurrenceWithItsValue) {
    struct Row {
        const char* name;
        const char* line;
        const char* keyword;
        const char* after;
        int result;
    } rows[] = {
        {"word and value", "B3LYP OPT=5 FREQ", "OPT", "B3LYP FREQ", 1},
        {"every occurrence", "OPT B3LYP OPT FREQ", "OPT", "B3LYP FREQ", 1},
        {"at the end keeps the blank before it", "B3LYP OPT", "OPT", "B3LYP ", 1},
        {"nothing to cut", "SOPT B3LYP", "OPT", "SOPT B3LYP", 0},
        {"adjacent occurrences", "OPT OPT=2 X", "OPT", "X", 1},
    };
    for (const Row& r : rows) {
        char line[64];
        std::snprintf(line, sizeof line, "%s", r.line);
        EXPECT_EQ(FindOptionKeyword(line, r.keyword, 1), r.result) << r.name;
        EXPECT_STREQ(line, r.after) << r.name;
    }
    char line[] = "B3LYP OPT";
    EXPECT_EQ(FindOptionKeyword(line, "OPT", 0), 1);
    EXPECT_STREQ(line, "B3LYP OPT") << "without remove the line is untouched";
}

TEST(Keywords, PropertyAndGraphicsVocabularies) {
    struct Row {
        const char* word;
        int prop;
        int graph;
    } rows[] = {
        {"PRINTMO", 1, 0},      {"printmo", 1, 0},        {"NOCTSOLVENT", 1, 0},
        {"WT=3~2", 1, 0},       {"  THERMO", 1, 0},       {"PRINTVIBS", 1, 0},
        {"MAXPROPWT=9", 1, 0},   {"prop:anything", 1, 0},  {"PROP:X=1", 1, 0},
        {"PRINTM", 0, 0},       {"B3LYP", 0, 0},          {"OPT", 0, 0},
        {"", 0, 0},             {"   ", 0, 0},            {"NEW_MC", 0, 1},
        {"new_mc", 0, 1},       {"GraphPrintLev=2", 0, 1}, {"graph:X", 0, 1},
        {"GRAPHS:X", 0, 1},     {"GRAPHPRINTX", 0, 0},    {"GRAPH", 0, 0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(IsProp(r.word), r.prop) << r.word;
        EXPECT_EQ(IsWordGraph(r.word), r.graph) << r.word;
    }
    // A word is cut after 31 characters before it is looked up.
    EXPECT_EQ(IsWordGraph("SOLVENT_RADIUS"), 1);
    EXPECT_EQ(IsProp(("PRINTVIB" + std::string(40, 'X')).c_str()), 1);
    EXPECT_EQ(IsProp(nullptr), 0);
    EXPECT_EQ(IsWordGraph(nullptr), 0);
}

TEST(Keywords, ListPropRows) {
    EXPECT_STREQ(ListProp(0), "PRINTMO");
    EXPECT_STREQ(ListProp(76), "NOCTSOLVENT");
    EXPECT_STREQ(ListProp(77), "");
    EXPECT_EQ(ListProp(78), nullptr);
    EXPECT_EQ(ListProp(-1), nullptr);
}
