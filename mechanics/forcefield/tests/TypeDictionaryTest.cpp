/*
 * Checks the name-to-number dictionary of atom types and the parser that turns a template line
 * into a rule row. Each test builds its own dictionary, so numbers given out in one test cannot
 * shift those expected in another. Within a test the order of calls matters, because a name once
 * added changes what later lookups and template lines return. Messages are caught through the
 * engine's output callback and searched for a piece of their text.
 */
#include "mechanics/forcefield/TypeDictionary.h"

#include "kx/KXOutput.h"
#include "mechanics/forcefield/AtomTyping.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Global because the callback receives only the text and has no argument through which a test
// could pass its own buffer.
std::string gText;
void capture(const char* text) { gText += text; }

// Clears the text left by an earlier test before it hooks the output, and unhooks it at the end of
// the scope, so gText holds just what was printed while the object lived.
struct Quiet {
    Quiet() {
        gText.clear();
        OVSetOutputCB(capture);
    }
    ~Quiet() { OVSetOutputCB(nullptr); }
};

std::unique_ptr<TypeDict> dictionary() {
    std::unique_ptr<TypeDict> d(new TypeDict);
    initTypeDict(d.get());
    return d;
}

TEST(TypeDictionary, NamesAndNumbers) {
    auto d = dictionary();
    EXPECT_EQ(addTypeSymbol("CT", 12, d.get()), 12);
    EXPECT_EQ(addTypeSymbol("CT", 12, d.get()), 12);   // again: same answer
    EXPECT_EQ(convTypeName2Num("CT", d.get()), 12);
    EXPECT_EQ(convTypeName2Num("cT", d.get()), 12);    // first letter in any case
    EXPECT_EQ(convTypeName2Num("Ct", d.get()), -999);  // the rest exactly
    EXPECT_EQ(convTypeName2Num("CTX", d.get()), -999);
    // New numbers come from a counter that starts at 1, not from the highest number in use: 12 is
    // taken, yet "hc" gets 1 and "Cl-" gets 2.
    EXPECT_EQ(nextFreeTypeNumber("hc", d.get()), 1);
    EXPECT_EQ(convTypeName2Num("HC", d.get()), -999);   // stored rest "c"
    EXPECT_EQ(convTypeName2Num("Hc", d.get()), 1);
    EXPECT_EQ(nextFreeTypeNumber("Cl-", d.get()), 2);
    EXPECT_EQ(addTypeSymbol("SOD", 91, d.get()), 91);
    EXPECT_EQ(convTypeName2Num("SOD", d.get()), 91);
    char buffer[12];
    getTypeStr(buffer, 12, d.get());
    EXPECT_STREQ(buffer, "CT");
    getTypeStr(buffer, 91, d.get());
    EXPECT_STREQ(buffer, "SOD");
    // A number without a name is written as its digits.
    getTypeStr(buffer, 77, d.get());
    EXPECT_STREQ(buffer, "77");
    Quiet quiet;
    EXPECT_EQ(addTypeSymbol("CA", 12, d.get()), -1);    // 12 is CT's
    EXPECT_NE(gText.find("have some type # (12)"), std::string::npos);
    EXPECT_EQ(addTypeSymbol("ZZ", 301, d.get()), -1);
    EXPECT_EQ(addTypeSymbol("ZZ", 0, d.get()), -1);
}

TEST(TypeDictionary, FullTablesAndNumbers) {
    auto d = dictionary();
    Quiet quiet;
    for (int k = 0; k < kTypeDictEntries; ++k)
        ASSERT_EQ(addTypeSymbol(("X" + std::to_string(k)).c_str(), k + 1, d.get()), k + 1);
    EXPECT_EQ(addTypeSymbol("XX", 200, d.get()), -1);
    // The message tells a full table from a number clash, since both return -1.
    EXPECT_NE(gText.find("Too many atom types"), std::string::npos);
    auto e = dictionary();
    // Moving the counter to the end tests the number limit without filling the table: 299 is the
    // last number handed out.
    e->nextFree = 299;
    EXPECT_EQ(nextFreeTypeNumber("A1", e.get()), 299);
    EXPECT_EQ(nextFreeTypeNumber("A2", e.get()), -1);
}

TEST(TypeDictionary, PatternCodes) {
    auto d = dictionary();
    addTypeSymbol("CT", 12, d.get());
    struct Case { const char* token; int code; };
    // A known type name gives its negated number (CT is 12, so -12), an element its atomic number,
    // and a plain number itself. An unknown name and a number too large to hold both give 0.
    const Case cases[] = {
        {"", 0}, {"7", 7}, {"-22", -22}, {"0", 0}, {"CT", -12}, {"C", 6}, {"Cl", 17}, {"nonh", -999},
        {"METAL", -1000}, {"Ligand", -1001}, {"MMFFA", -1002}, {"QQ", 0}, {"99999999999", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(getPatNum(c.token, d.get()), c.code) << c.token;
    EXPECT_EQ(getPatNum("CT", nullptr), 0);
}

TEST(TypeDictionary, TemplateLines) {
    auto d = dictionary();
    addTypeSymbol("CT", 12, d.get());
    TypeTemplate t{};
    // Numeric type, carbon with four hydrogens; commas and blanks separate.
    ASSERT_EQ(readTemplate("CH4 23 C 4, 4 H H H H", &t, d.get()), 0);
    EXPECT_EQ(std::string(t.name, strnlen(t.name, 8)), "CH4");
    EXPECT_EQ(t.type, 23);
    EXPECT_EQ(t.pattern.element, 6);
    EXPECT_EQ(t.pattern.total, 4);
    EXPECT_EQ(t.pattern.sigmaCount, 4);
    EXPECT_EQ(t.pattern.sigma[3], 1);
    EXPECT_EQ(convTypeName2Num("CH4", d.get()), 23);   // entered under its number
    EXPECT_EQ(t.priority, 0);
    // Weak row, neighbour already typed CT, carbon neighbour, geometry code.
    ASSERT_EQ(readTemplate("HX -CX C 4 4 CT C 0 x4  # comment", &t, d.get()), 0);
    EXPECT_EQ(t.priority, -1);
    EXPECT_GT(t.type, 0);
    // Zero ends the list of sigma neighbours, so the row keeps two: CT as -12 and carbon as 6.
    EXPECT_EQ(t.pattern.sigma[0], -12);
    EXPECT_EQ(t.pattern.sigma[1], 6);
    EXPECT_EQ(t.pattern.geometry, 4);
    // A type named by the dictionary.
    ASSERT_EQ(readTemplate("C3 CT C 4 4 0 0 0 0", &t, d.get()), 0);
    EXPECT_EQ(t.type, 12);
    // Double-bond class after an empty sigma class.
    ASSERT_EQ(readTemplate("O2 55 O 1 0 1 C", &t, d.get()), 0);
    EXPECT_EQ(t.pattern.doubleCount, 1);
    EXPECT_EQ(t.pattern.doubles[0], 6);
    // The 77 is a marker: a line with nothing but a comment succeeds and must leave the caller's
    // row as it was.
    TypeTemplate untouched{};
    untouched.type = 77;
    EXPECT_EQ(readTemplate("   # only a comment", &untouched, d.get()), 0);
    EXPECT_EQ(untouched.type, 77);
}

TEST(TypeDictionary, BadTemplateLines) {
    auto d = dictionary();
    struct Case { const char* name; const char* line; const char* message; };
    const Case cases[] = {
        {"twelve-character token", "CT 12 C 4 ABCDEFGHIJKL", "Bad token"},
        {"three tokens", "CT 12 C", "cannot parse template"},
        {"element as type", "CT Cl C 4", "Expected type a type name"},
        {"type 300", "CT 300 C 4", "too large. Max is 300"},
        {"huge type", "CT 99999999999 C 4", "too large"},
        {"quadruple and ligand", "M 40 Fe 2 0 0 0 1 C 0 1 C", "quad-bonds && ligand"},
        {"name without dictionary", "CT CT C 4", "cannot parse template"},
    };
    for (const Case& c : cases) {
        // A new Quiet for each row empties gText, so the message of an earlier row cannot satisfy
        // this one.
        Quiet quiet;
        TypeTemplate t{};
        EXPECT_EQ(readTemplate(c.line, &t, std::string(c.name) == "name without dictionary" ? nullptr : d.get()), 6)
            << c.name;
        EXPECT_NE(gText.find(c.message), std::string::npos) << c.name << ": " << gText;
    }
}

}  // namespace
