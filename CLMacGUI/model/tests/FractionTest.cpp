// CFraction: arithmetic, comparison, remainder and text form, checked
// against a table computed with Python's fractions module.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CLMacGUI/model/Fraction.h"

namespace {

// Checks CFraction against a tab-separated table in which the first field of a row selects the
// kind of check: text parsing, operators on two fractions, or remainder by an integer. Two helpers
// turn text into a fraction and back, and most expected values pass through them, so a parsing
// error shows up in the arithmetic rows too. The remaining tests cover what the type decides for
// itself: reduced form, factors, lenient text, and results beyond 32 bits, which turn into zero.
CFraction parse(const std::string& text) {
    CFraction f;
    f.GetFromString(text);
    return f;
}

std::string written(const CFraction& f) {
    std::string text;
    f.PutToString(text);
    return text;
}

std::vector<std::vector<std::string>> reference() {
    std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/fraction_cases.tsv");
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, '\t')) fields.push_back(field);
        rows.push_back(fields);
    }
    return rows;
}

TEST(Fraction, AgreesWithPythonFractions) {
    auto rows = reference();
    // A file that cannot be opened gives no rows, and the loop would then pass without checking
    // anything.
    ASSERT_GT(rows.size(), 250u);
    for (const auto& row : rows) {
        std::string name;
        for (const auto& f : row) name += f + " ";
        // Fields are indexed directly, so a parse row needs at least five columns, an ops row
        // eight and a mod row four.
        if (row[0] == "parse") {
            CFraction f = parse(row[1]);
            EXPECT_EQ(f.numerator, std::stoi(row[2])) << name;
            EXPECT_EQ(f.denominator, std::stoi(row[3])) << name;
            EXPECT_EQ(written(f), row[4]) << name;
            EXPECT_EQ(parse(written(f)), f) << name << " round trip";
        } else if (row[0] == "ops") {
            CFraction a = parse(row[1]), b = parse(row[2]);
            EXPECT_EQ(written(a + b), written(parse(row[3]))) << name << " sum";
            CFraction d = a;
            d -= b;
            EXPECT_EQ(d, parse(row[4])) << name << " difference";
            CFraction s = a;
            s += b;
            EXPECT_EQ(s, parse(row[3])) << name << " +=";
            EXPECT_EQ(a < b, row[5] == "1") << name << " <";
            EXPECT_EQ(a > b, row[6] == "1") << name << " >";
            EXPECT_EQ(a == b, row[7] == "1") << name << " ==";
            // Uses the same column as ==, inverted, so the two operators can never both hold for a
            // row.
            EXPECT_EQ(a != b, row[7] != "1") << name << " !=";
        } else if (row[0] == "mod") {
            CFraction a = parse(row[1]);
            CFraction r = a % std::stoi(row[2]);
            CFraction expected = parse(row[3]);
            // Comparing part by part is stricter than comparing values: the remainder must have
            // the same numerator and denominator as the parsed expectation.
            EXPECT_EQ(r.numerator, expected.numerator) << name;
            EXPECT_EQ(r.denominator, expected.denominator) << name;
        }
    }
}

TEST(Fraction, ConstructionNormalises) {
    // The common factor 2 is divided out and the sign moves to the numerator: 2/-4 becomes -1/2.
    EXPECT_EQ(written(CFraction(2, -4)), "-1/2");
    // Zero has a single form, 0/1, whatever denominator was given.
    EXPECT_EQ(CFraction(0, 5).denominator, 1);
    EXPECT_EQ(written(CFraction(3, 1)), "3");
    EXPECT_TRUE(CFraction(2, 4) == CFraction(1, 2));
}

TEST(Fraction, FactorsFollowTheirOwnRules) {
    // Differs from the mathematical rule, under which the greatest common factor of 0 and 7 is 7;
    // here a zero gives 1.
    EXPECT_EQ(CFraction::GCF(0, 7), 1);
    EXPECT_EQ(CFraction::GCF(1, 7), 1);
    EXPECT_EQ(CFraction::GCF(12, 18), 6);
    EXPECT_EQ(CFraction::GCF(-12, 18), 6);
    EXPECT_EQ(CFraction::LCM(4, 6), 12);
}

TEST(Fraction, IncrementAndDecrement) {
    CFraction half(1, 2);
    CFraction old = half++;
    EXPECT_EQ(old, CFraction(1, 2));
    EXPECT_EQ(half, CFraction(3, 2));
    --half;
    EXPECT_EQ(half, CFraction(1, 2));
    CFraction before = half--;
    EXPECT_EQ(before, CFraction(1, 2));
    EXPECT_EQ(half, CFraction(-1, 2));
}

// Stray characters are skipped and not rejected: "x1y" reads as 1, and in "1/2/3" the second slash
// drops out, so the digits 2 and 3 join to give 1/23. A missing or zero denominator, or a number
// too large for 32 bits, makes the whole value 0/1.
TEST(Fraction, LenientAndMalformedTexts) {
    struct Case {
        const char* text;
        int numerator, denominator;
    } cases[] = {
        {"x1y", 1, 1},         {"3/", 0, 1},           {"", 0, 1},          {"-", 0, 1},
        {" 1 / 2 ", 1, 2},     {"--3", -3, 1},         {"+2", 2, 1},        {"1/2/3", 1, 23},
        {"3/0", 0, 1},         {"99999999999", 0, 1},  {"1/99999999999", 0, 1},
        {"0.000000000000000001", 0, 1},
    };
    for (const Case& c : cases) {
        CFraction f = parse(c.text);
        EXPECT_EQ(f.numerator, c.numerator) << '"' << c.text << '"';
        EXPECT_EQ(f.denominator, c.denominator) << '"' << c.text << '"';
    }
}

TEST(Fraction, ResultsTooLargeForThirtyTwoBitsBecomeZero) {
    // 2147483647 is the largest 32-bit signed value, so adding 1 no longer fits.
    CFraction big(2147483647, 1);
    CFraction sum = big + CFraction(1, 1);
    EXPECT_EQ(sum, CFraction(0, 1));
    // Neighbouring integers share no factor, so the common denominator is their product, about
    // 4.6e18, and the sum cannot be reduced to fit.
    CFraction a(1, 2147483647), b(1, 2147483646);
    a += b;
    EXPECT_EQ(a.denominator, 1);
}

}  // namespace
