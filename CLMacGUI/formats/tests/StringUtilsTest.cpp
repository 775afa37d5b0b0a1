// The byte-string helpers of the structure formats.
#include <gtest/gtest.h>

#include "CLMacGUI/formats/StringUtils.h"

namespace {

// Checks the byte-string helpers on ordinary and edge input. Some return their result (ToUpper,
// Right, SpanExcluding), while others edit the caller's string in place (MakeUpper, TrimLeft,
// Remove, Replace), so those tests work on a named variable. The tests share no state.
TEST(StringUtils, CaseMapping) {
    EXPECT_EQ(ToUpper("cl"), "CL");
    EXPECT_EQ(ToUpper("c@+1 h"), "C@+1 H");
    EXPECT_EQ(ToLower("BrCl9"), "brcl9");
    std::string text = "Se";
    MakeUpper(text);
    EXPECT_EQ(text, "SE");
    MakeLower(text);
    EXPECT_EQ(text, "se");
    // The hex escape ends at x, which is no hex digit, so this is two bytes: 0xC4 and a letter
    // that does change case.
    std::string high = "\xC4x";  // bytes above 127 pass through the C locale unchanged
    MakeUpper(high);
    EXPECT_EQ(high, "\xC4X");
}

TEST(StringUtils, Trim) {
    struct Case {
        const char* name;
        std::string text;
        bool right;
        std::string set;
        std::string expected;
    };
    const Case cases[] = {
        {"trailing blanks and line end", "ab  \r\n", true, kWhitespaceSet, "ab"},
        {"inner blanks stay", " a b ", true, kWhitespaceSet, " a b"},
        {"all blanks right", " \t", true, kWhitespaceSet, ""},
        {"empty set right", "ab  ", true, "", "ab  "},
        {"leading tabs only", "\t\t", false, kWhitespaceSet, ""},
        {"leading mixed", "\r\n\t x y", false, kWhitespaceSet, "x y"},
        {"empty set left", "  ab", false, "", "  ab"},
        {"empty text", "", false, kWhitespaceSet, ""},
    };
    for (const Case& c : cases) {
        // The table is const and trimming edits in place, so each row works on a copy.
        std::string text = c.text;
        if (c.right)
            TrimRight(text, c.set);
        else
            TrimLeft(text, c.set);
        EXPECT_EQ(text, c.expected) << c.name;
    }
}

TEST(StringUtils, RightAndSpan) {
    EXPECT_EQ(Right("benzene", 3), "ene");
    // A count beyond the length yields the whole text.
    EXPECT_EQ(Right("ab", 5), "ab");
    EXPECT_EQ(Right("ab", 2), "ab");
    EXPECT_EQ(Right("ab", 0), "");
    EXPECT_EQ(SpanExcluding("C1 2.0", " "), "C1");
    // An empty set stops at nothing, so the whole text comes back.
    EXPECT_EQ(SpanExcluding("C1 2.0", ""), "C1 2.0");
    EXPECT_EQ(SpanExcluding("C1 2.0", "xyz"), "C1 2.0");
    EXPECT_EQ(SpanExcluding(" C1", " "), "");
}

TEST(StringUtils, RemoveAndReplace) {
    std::string text = "a-b--c";
    Remove(text, '-');
    EXPECT_EQ(text, "abc");
    Remove(text, 'x');
    EXPECT_EQ(text, "abc");

    struct Case {
        const char* name;
        std::string text, pattern, replacement, expected;
    };
    // Replacing rescans from the start after a change: "aab" becomes "ab", then "b", where a
    // single pass would stop at "ab". With "a" to "aa" that rescan would never finish, so the text
    // is expected back unchanged.
    const Case cases[] = {
        {"restarts from the beginning", "aab", "ab", "b", "b"},
        {"replacement holds the pattern", "aaa", "a", "aa", "aaa"},
        {"empty pattern", "abc", "", "x", "abc"},
        {"every occurrence", "C=C=C", "=", "-", "C-C-C"},
        {"shrinking", "Cl.Cl", "Cl", "X", "X.X"},
        {"absent", "CCO", "N", "P", "CCO"},
    };
    for (const Case& c : cases) {
        std::string t = c.text;
        Replace(t, c.pattern, c.replacement);
        EXPECT_EQ(t, c.expected) << c.name;
    }
}

}  // namespace
