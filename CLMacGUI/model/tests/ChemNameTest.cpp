// Chemical-name collation: ordered pairs and the parts of a name.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CLMacGUI/model/ChemName.h"

namespace {

// Checks the sort order that chemNameCmp gives two names, as -1, 0 or 1, and the character
// positions that chemNameSplit reports for a name's prefix, root and trailing number. Each pair is
// compared in both directions, so a rule that holds one way only fails. The list test then feeds
// the comparison to std::sort, and the last test uses odd or overlong names whose answer matters
// less than getting one.
TEST(ChemName, OrderedPairs) {
    const char* pairs[][2] = {
        {"ethyl", "methyl"},   {"ethyl", "3-ethyl"},  {"1,4-ethyl", "2-ethyl"}, {"ethyl", "ethyl+"},
        {"ethyl+", "ethyl+1"}, {"ethyl", "ethyl3"},   {"ethyl3", "ethyl299"},   {"ver1", "ver1.1"},
        {"ver1.1", "ver2.3.2"}, {"ethyl3", "ethyl03"}, {"ethyl", "ethyl0"},     {"7", "007"},
        {"007", "alanine"},    {"Ethyl", "ethyl"},    {"(S)-alanine", "(S)-valine"},
        {"alanine", "(S)-alanine"}, {"(R)-alanine", "(S)-alanine"}, {"ethyl 2", "ethyl-2"},
        {"M2", "M10"},         {"xylene2", "p-xylene"},
    };
    for (auto& pair : pairs) {
        EXPECT_EQ(chemNameCmp(pair[0], pair[1]), -1) << pair[0] << " < " << pair[1];
        EXPECT_EQ(chemNameCmp(pair[1], pair[0]), 1) << pair[1] << " > " << pair[0];
    }
    EXPECT_EQ(chemNameCmp("benzene", "benzene"), 0);
}

TEST(ChemName, SplitsIntoParts) {
    // Positions count from 0 and ends are inclusive: the hyphen at 3 closes the prefix, and the
    // root runs from 4 to 10. A part that is absent is -1.
    ChemNameParts alanine = chemNameSplit("(S)-alanine");
    EXPECT_EQ(alanine.rootStart, 4);
    EXPECT_EQ(alanine.prefixEnd, 3);
    EXPECT_EQ(alanine.rootEnd, 10);
    EXPECT_EQ(alanine.numberStart, -1);

    ChemNameParts version = chemNameSplit("ver1.1");
    EXPECT_EQ(version.rootEnd, 2);
    EXPECT_EQ(version.separator, 0) << "the dot joins the number's runs";
    EXPECT_EQ(version.numberStart, 3);

    // Both leading zeros, at 6 and 7, are counted in zeros and skipped, so numberStart is 8, where
    // the 7 stands.
    ChemNameParts zeros = chemNameSplit("ethyl-007");
    EXPECT_EQ(zeros.separator, '-');
    EXPECT_EQ(zeros.rootEnd, 4);
    EXPECT_EQ(zeros.zeros, 2);
    EXPECT_EQ(zeros.numberStart, 8);

    EXPECT_EQ(chemNameSplit("007").rootStart, -1) << "only a number";
    EXPECT_EQ(chemNameSplit("").rootStart, -1);
}

TEST(ChemName, SortsAListTheWayAChemistExpects) {
    std::vector<std::string> names = {"methyl", "ethyl10", "ethyl2", "2-ethyl", "ethyl", "1,4-ethyl", "007", "7"};
    // std::sort needs a strict ordering, so names that compare equal must give false; hence < 0
    // and not <= 0.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return chemNameCmp(a.c_str(), b.c_str()) < 0; });
    // The root decides first, then the prefix (none first), then the number.
    std::vector<std::string> expected = {"7", "007", "ethyl", "ethyl2", "ethyl10", "1,4-ethyl", "2-ethyl", "methyl"};
    EXPECT_EQ(names, expected);
}

TEST(ChemName, HostileNamesStayInBounds) {
    // A run of 500 nines fits no built-in integer type, yet equal names must still compare as 0.
    std::string digits(500, '9');
    EXPECT_EQ(chemNameCmp(("a" + digits).c_str(), ("a" + digits).c_str()), 0);
    EXPECT_EQ(chemNameCmp("((((", ")))"), chemNameCmp("((((", ")))"));
    EXPECT_NE(chemNameCmp("N'", "x"), 2);
    EXPECT_EQ(chemNameCmp("-", "-"), 0);
}

}  // namespace
