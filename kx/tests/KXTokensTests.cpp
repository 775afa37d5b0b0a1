// Keyword tokens, keyword patterns and levels of theory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kx/KXTokens.h"

namespace {

// Holds copies of both buffers, because nextKeyToken writes its next token into the same memory.
struct Token {
  std::string token;
  std::string value;
  bool operator==(const Token& o) const { return token == o.token && value == o.value; }
};

// Google Test finds this by argument-dependent lookup, so a failed comparison prints {OPT | }
// instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Token& t) {
  return os << "{" << t.token << " | " << t.value << "}";
}

// Splits a whole line by handing each returned pointer back to nextKeyToken until it gives null.
// size is the room in each buffer, terminator included, so size 5 allows pieces of four
// characters.
std::vector<Token> tokensOf(const char* line, int size = 64) {
  std::vector<Token> result;
  std::vector<char> token(static_cast<size_t>(size)), value(static_cast<size_t>(size));
  const char* p = line;
  while ((p = nextKeyToken(p, token.data(), value.data(), size)) != nullptr) {
    result.push_back({token.data(), value.data()});
  }
  // The call that finds no more tokens must also clear the buffer; otherwise the last token of the
  // line would still stand here.
  EXPECT_STREQ(token.data(), "");
  return result;
}

}  // namespace

TEST(NextKeyToken, SplitsKeywordLines) {
  struct Case {
    const char* name;
    const char* line;
    int size;
    std::vector<Token> tokens;
  };
  // The token keeps quotes and backslashes as typed, while the value has the enclosing quotes and
  // the escapes removed. Only a quote right after the first = protects blanks, so A=x'b c' breaks
  // in two. With size 5, FREEZE=1-5 comes out as FREE, ZE=1 and -5, and each piece is searched for
  // its own =, which is why the value is 1 and not 1-5.
  const std::vector<Case> cases = {
      {"plain words upper-cased", " opt  printlev=verbose\t", 64,
       {{"OPT", ""}, {"PRINTLEV=VERBOSE", "VERBOSE"}}},
      {"quoted value keeps case and blanks", "LABEL='a b' x", 64,
       {{"LABEL='a b'", "a b"}, {"X", ""}}},
      {"double quotes", "T=\"My Mol\"", 64, {{"T=\"My Mol\"", "My Mol"}}},
      {"escaped quote", "T='it\\'s'", 64, {{"T='it\\'s'", "it's"}}},
      {"escaped backslash", "T='a\\\\b'", 64, {{"T='a\\\\b'", "a\\b"}}},
      {"other backslash kept", "T='a\\nb'", 64, {{"T='a\\nb'", "a\\nb"}}},
      {"only first = starts value", "A=B=c", 64, {{"A=B=C", "B=C"}}},
      {"quote not after = is plain", "A='b c'", 64, {{"A='b c'", "b c"}}},
      {"quote later is plain", "A=x'b c'", 64, {{"A=X'B", "X'B"}, {"C'", ""}}},
      {"blank line", "   \t ", 64, {}},
      {"cut token continues", "FREEZE=1-5", 5, {{"FREE", ""}, {"ZE=1", "1"}, {"-5", ""}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tokensOf(c.line, c.size), c.tokens) << c.name;
  }
}

TEST(NextKeyToken, NullLineAndNullValue) {
  // Both buffers start with junk so that the clearing on a null line can be seen.
  char token[8] = "junk";
  char value[8] = "junk";
  EXPECT_EQ(nextKeyToken(nullptr, token, value, 8), nullptr);
  EXPECT_STREQ(token, "");
  EXPECT_STREQ(value, "");
  // A caller that needs no value may pass null for it. The returned pointer stands on the blank
  // after the token, not on the next word.
  const char* rest = nextKeyToken("a=b c", token, nullptr, 8);
  EXPECT_STREQ(token, "A=B");
  EXPECT_STREQ(rest, " c");
}

TEST(Tokcmp, PatternAlternativesAndWildcards) {
  struct Case {
    const char* pattern;
    const char* word;
    int expected;
  };
  // Case is forgiven in the word only: OPT accepts opt, but the pattern opt refuses OPT. A star
  // needs at least one character, so FREEZE= fails against FREEZE=*, and it ends the comparison,
  // so X*Y accepts XZ. A question mark stands for exactly one character, which lets in PRINTLEV=3
  // and keeps out PRINTLEV=10.
  const Case cases[] = {
      {"OPT", "opt", 1},
      {"OPT", "OPT", 1},
      {"OPT", "OPTX", 0},
      {"OPT", "OP", 0},
      {"opt", "OPT", 0},
      {"opt", "opt", 1},
      {"GEOMETRYCY*|OPTCYCLE*", "OPTCYCLE=100", 1},
      {"GEOMETRYCY*|OPTCYCLE*", "optcycle=5", 1},
      {"GEOMETRYCY*|OPTCYCLE*", "OPTCYCLE", 0},
      {"GEOMETRYCY*|OPTCYCLE*", "GEOMETRYCYCLE=3", 1},
      {"FREEZE=*", "FREEZE=", 0},
      {"FREEZE=*", "FREEZE=1-5", 1},
      {"PRINTLEV=?", "PRINTLEV=3", 1},
      {"PRINTLEV=?", "PRINTLEV=10", 0},
      {"A|B|C", "c", 1},
      {"A|B|C", "D", 0},
      {"", "", 1},
      {"X*Y", "XZ", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tokcmp(c.pattern, c.word), c.expected) << c.pattern << " vs " << c.word;
  }
}

TEST(Parselevel, TakesLevelsApart) {
  struct Case {
    const char* method;
    const char* basis;
    const char* reference;
    const char* name;
    const char* options;
    int classWord;
  };
  // The class word is written as a sum where a second part is added to the base value: B3LYP gives
  // 1 and the basis LACVP adds 0x20. The prefix is cut off by spelling alone, so RM1 becomes R and
  // M1, and RO has to be tried before R for ROHF to leave HF. Text up to a colon is dropped, and
  // text in parentheses becomes the options.
  const Case cases[] = {
      {"ROHF", "6-31G*", "RO", "HF", "", 1},
      {"RHF", "6-31G*", "R", "HF", "", 1},
      {"UB3LYP", "", "U", "B3LYP", "", 1},
      {"B3LYP(SG1)", "6-31G*", "", "B3LYP", "SG1", 1},
      {"MP2", "", "", "MP2", "", 3},
      {"ump2", "6-311+G**", "U", "MP2", "", 3},
      {"CIS;2", "", "", "CIS", "", 3},
      {"CIS", "", "", "CIS", "", 1},
      {"CIS(D)", "", "", "CIS", "D", 3},
      {"G3", "", "", "G3", "", 3},
      {"RM1", "", "R", "M1", "", 1},
      {"AM1", "", "", "AM1", "", 1 + 0x1c},
      {"X:PM3", "", "", "PM3", "", 1 + 0x1c},
      {"MMFF", "", "", "MMFF", "", 8},
      {"MMFF94", "", "", "MMFF94", "", 8},
      {"SYBYL", "", "", "SYBYL", "", 8},
      {"MM4", "", "", "MM4", "", 8},
      {"MMB3", "", "", "MMB3", "", 8},
      {"MMAB", "", "", "MMAB", "", 1},
      {"HF", "MNDO", "", "HF", "", 1 + 0x1c},
      {"HF", "MND", "", "HF", "", 1 + 0x1c},
      {"B3LYP", "LAV3P*", "", "B3LYP", "", 1 + 0x10},
      {"B3LYP", "LACVP", "", "B3LYP", "", 1 + 0x20},
      {"BLYP", "DN*", "", "BLYP", "", 1 + 0x100},
      {"BLYP", "DN", "", "BLYP", "", 1 + 0x100},
      {"BLYP", "DN**", "", "BLYP", "", 1 + 0x100},
      {"BLYP", "DNP", "", "BLYP", "", 1},
      {"", "", "", "", "", 1},
  };
  for (const Case& c : cases) {
    // Three characters are just enough for the longest prefix, RO, and its terminator.
    char reference[3], name[32], options[32];
    int classWord = -1;
    // The five trailing numbers are the text lengths of method, basis, reference, name and
    // options. Zero marks a zero-terminated text, and outputs are then terminated too.
    parselevel_(c.method, c.basis, reference, name, options, &classWord, 0, 0, 0, 0, 0);
    EXPECT_STREQ(reference, c.reference) << c.method;
    EXPECT_STREQ(name, c.name) << c.method;
    EXPECT_STREQ(options, c.options) << c.method;
    EXPECT_EQ(classWord, c.classWord) << c.method << " / " << c.basis;
  }
}

TEST(Parselevel, BlankPaddedArguments) {
  char reference[4], name[8], options[6];
  int classWord = 0;
  // With real lengths the outputs are filled with blanks to their full width and get no
  // terminator, so they must be compared by length.
  parselevel_("UMP2      ", "DN*     ", reference, name, options, &classWord, 10, 8, 4, 8, 6);
  EXPECT_EQ(std::string(reference, 4), "U   ");
  EXPECT_EQ(std::string(name, 8), "MP2     ");
  EXPECT_EQ(std::string(options, 6), "      ");
  // MP2 supplies 1 + 2 and the basis DN* supplies 0x100.
  EXPECT_EQ(classWord, 1 + 2 + 0x100);
  // A method longer than the work text is cut at 31 characters.
  std::string longMethod(40, 'A');
  char longName[32];
  parselevel_(longMethod.c_str(), "", reference, longName, options, &classWord, 0, 0, 0, 0, 0);
  EXPECT_EQ(std::string(longName), std::string(31, 'A'));
}

TEST(Prettyprintmethod, ReadableLevels) {
  struct Case {
    const char* method;
    const char* basis;
    const char* expected;
  };
  // RHF is left out when a basis is given, G3 stands without its basis, and MECH gives way to the
  // basis name. Elsewhere the prefix is dropped, as in UMP2, but a lone R stays because nothing
  // would be left of it.
  const Case cases[] = {
      {"RHF", "6-31G*", "6-31G*"},
      {"B3LYP", "6-31G*", "B3LYP/6-31G*"},
      {"UMP2", "6-311+G**", "MP2/6-311+G**"},
      {"G3", "6-31G*", "G3"},
      {"", "", "QM?"},
      {"", "STO-3G", "STO-3G"},
      {"R", "", "R"},
      {"B3LYP", "", "B3LYP"},
      {"MECH", "MMFF", "MMFF"},
      {" B3 LYP ", " 6-31 G* ", "B3LYP/6-31G*"},
  };
  for (const Case& c : cases) {
    char out[kPrettyLevelMax + 1];
    prettyprintmethod_(c.method, c.basis, out, 0, 0, 0);
    EXPECT_STREQ(out, c.expected) << c.method << " / " << c.basis;
  }
  char padded[10];
  prettyprintmethod_("RHF", "6-31G*", padded, 3, 6, 10);
  EXPECT_EQ(std::string(padded, 10), "6-31G*    ");
}

TEST(StripWhiteSpace, RemovesEveryBlank) {
  // An array rather than a pointer to a literal, since the text is shortened in place.
  char text[] = " a\tb \nc ";
  stripWhiteSpace(text);
  EXPECT_STREQ(text, "abc");
}

// The one reader of keyword values: every form a check accepts is the
// number every engine gets. The mechanics engine once read OPTCYCLE=1e3 as
// 1 (strtol stopped at the "e") and TOLE=1.0D-4 as 1.0 while the checks
// took 1000 and 0.0001.
TEST(KXReadNumber, EveryFormOfANumberAndNothingElse) {
  // The whole flag asks for a whole value, not for a text without point or exponent: 5.0 and 1e3
  // pass with it, while 1.5 and 1e-1 are refused. 1e999 is refused because it overflows a double.
  const struct {
    const char* text;
    int whole;
    int read;      // 1: a number
    double value;  // when read
  } rows[] = {
      {"1000", 1, 1, 1000},     {"1e3", 1, 1, 1000},       {"1E3", 1, 1, 1000},      {"2E2", 1, 1, 200},
      {"0010", 1, 1, 10},       {"+5", 1, 1, 5},           {"5.0", 1, 1, 5},         {"-3", 1, 1, -3},
      {"1.0D-4", 0, 1, 1e-4},   {"1.0d-4", 0, 1, 1e-4},    {"350.5", 0, 1, 350.5},   {".5", 0, 1, 0.5},
      {"1.5", 1, 0, 0},         {"1e-1", 1, 0, 0},         {"40x", 1, 0, 0},         {"", 0, 0, 0},
      {"e3", 0, 0, 0},          {"1e", 0, 0, 0},           {"1e3.5", 0, 0, 0},       {"+-5", 0, 0, 0},
      {"0x10", 1, 0, 0},        {"nan", 0, 0, 0},          {"inf", 0, 0, 0},         {"1e999", 0, 0, 0},
      {" 5", 1, 0, 0},          {"5 ", 1, 0, 0},           {"\"5\"", 1, 0, 0},       {"1,2", 0, 0, 0},
      {"1000000000000000000000000", 1, 0, 0},  // 25 characters
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    // No row has the value -7, so a write on refusal would show.
    double value = -7;
    EXPECT_EQ(KXReadNumber(r.text, r.whole, &value), r.read);
    EXPECT_DOUBLE_EQ(value, r.read ? r.value : -7) << "a refused text leaves the value";
  }
  double value = 0;
  EXPECT_EQ(KXReadNumber(nullptr, 0, &value), 0);
  int n = -7;
  EXPECT_EQ(KXReadInt("1e3", &n), 1);
  EXPECT_EQ(n, 1000);
  EXPECT_EQ(KXReadInt("2147483647", &n), 1);
  EXPECT_EQ(n, 2147483647);
  EXPECT_EQ(KXReadInt("2147483648", &n), 0) << "past an int";
  EXPECT_EQ(KXReadInt("-3e9", &n), 0);
  EXPECT_EQ(KXReadInt("2.5", &n), 0);
  // The three refused texts must have left the last accepted number in place.
  EXPECT_EQ(n, 2147483647);
}
