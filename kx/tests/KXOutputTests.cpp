// Engine output routine, exit callbacks and print routines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kx/KXOutput.h"
#include "kx/tests/KXTestSupport.h"

TEST(KXPrintf, DropsTextWithoutCallbackButReturnsFullLength) {
  OVSetOutputCB(nullptr);
  EXPECT_EQ(isOVOutputSet(), 0);
  // The return value is the formatted length, 9 for "12 atoms\n", even though no callback receives
  // the text.
  EXPECT_EQ(KX_printf("%d atoms\n", 12), 9);
}

TEST(KXPrintf, HandsFormattedTextToCallback) {
  CapturedOutput out;
  EXPECT_EQ(isOVOutputSet(), 1);
  KX_printf("E = %.3f %s\n", 1.5, "kcal");
  EXPECT_EQ(out.take(), "E = 1.500 kcal\n");
}

TEST(KXPrintf, CutsLongOutputAt2045CharactersAndReportsFullLength) {
  CapturedOutput out;
  std::string longText(5000, 'x');
  // As with snprintf, the result counts the uncut text: 5000 letters and the "!". A caller can
  // detect the cut by comparing it with 2045.
  EXPECT_EQ(KX_printf("%s!", longText.c_str()), 5001);
  std::string got = out.take();
  EXPECT_EQ(got.size(), 2045u);
  EXPECT_EQ(got, std::string(2045, 'x'));
}

TEST(KXPrintf, RemovingCallbackStopsOutput) {
  CapturedOutput out;
  OVSetOutputCB(nullptr);
  EXPECT_EQ(isOVOutputSet(), 0);
  KX_printf("lost\n");
  EXPECT_EQ(out.take(), "");
}

namespace {
int gExitCode = -1;
std::string gExitReason;
// A null reason is mapped to "" because a std::string cannot be assigned from a null pointer. The
// result 77 differs from the 0 returned without a callback, so the tests can tell that it was
// passed through.
int recordExit(int code, const char* reason) {
  gExitCode = code;
  gExitReason = reason != nullptr ? reason : "";
  return 77;
}
}  // namespace

TEST(OVGlobalExit, ReturnsAtOnceWithoutCallback) {
  OVSetExitCB(nullptr);
  EXPECT_EQ(OV_GLB_EXIT(12), 0);
}

TEST(OVGlobalExit, CallsInstalledCallbackAndReturnsItsResult) {
  gExitCode = -1;
  OVSetExitCB(&recordExit);
  EXPECT_EQ(OV_GLB_EXIT(12, "pair list full"), 77);
  EXPECT_EQ(gExitCode, 12);
  EXPECT_EQ(gExitReason, "pair list full");
  EXPECT_EQ(FORT_EXIT(3), 77);
  EXPECT_EQ(gExitCode, 3);
  OVSetExitCB(nullptr);
}

TEST(KXQuoteStr, QuotesEscapesAndBoundsTheOutput) {
  // The size counts both quotes and the NUL, so "hi" needs 5 bytes; result 1 reports that
  // something was left out.
  struct Case {
    const char* name;
    const char* source;
    int size;
    const char* expected;
    int result;
  };
  // In the escape case, size 5 leaves two characters between the quotes. The letter takes one, and
  // the escaped quote needs two, so it is dropped whole rather than leaving a lone backslash.
  // Below 3 bytes not even an empty pair of quotes fits, and the result is an empty string.
  const Case cases[] = {
      {"fits", "hi", 10, "\"hi\"", 0},
      {"exactly fits", "hi", 5, "\"hi\"", 0},
      {"cut", "hi", 4, "\"h\"", 1},
      {"quote escaped", "a\"b", 10, "\"a\\\"b\"", 0},
      {"backslash escaped", "a\\b", 10, "\"a\\\\b\"", 0},
      {"escape pair not split", "a\"", 5, "\"a\"", 1},
      {"empty source", "", 3, "\"\"", 0},
      {"too small for quotes", "x", 2, "", 1},
  };
  for (const Case& c : cases) {
    char out[32];
    // Filling the buffer first means a missing NUL cannot be hidden by bytes that happen to be
    // zero.
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(kxQuoteStr(c.source, out, '"', c.size), c.result) << c.name;
    EXPECT_STREQ(out, c.expected) << c.name;
    EXPECT_LE(std::strlen(out) + 1, static_cast<size_t>(c.size)) << c.name;
  }
}

TEST(PrintRoutines, FormatsByReferenceTexts) {
  struct Case {
    const char* name;
    void (*print)(const char*, int);
    const char* text;
    int length;
    const char* expected;
  };
  // Length 0 means NUL-terminated text. Trailing blanks are trimmed, but not below two characters,
  // so "a" and nine blanks print as "a ". A control character ends the text. println_ also turns
  // backslash and n into a line end and adds one of its own.
  const Case cases[] = {
      {"prints trims blanks", prints_, "abc       ", 10, "abc"},
      {"prints leading control char", prints_, "\001abc", 4, ""},
      {"prints keeps two chars", prints_, "a         ", 10, "a "},
      {"prints stops at length", prints_, "abcdef", 3, "abc"},
      {"prints NUL-terminated", prints_, "xyz", 0, "xyz"},
      {"println escapes", println_, "a\\nb", 4, "a\nb\n"},
      {"println doubled backslash", println_, "a\\\\b", 4, "a\\b\n"},
      {"println control ends text", println_, "ab\tcd", 5, "ab\n"},
  };
  for (const Case& c : cases) {
    CapturedOutput out;
    c.print(c.text, c.length);
    EXPECT_EQ(out.take(), c.expected) << c.name;
  }
}

TEST(PrintRoutines, LongTextIsCutAt132Characters) {
  CapturedOutput out;
  std::string text(200, 'q');
  prints_(text.c_str(), 200);
  EXPECT_EQ(out.take(), std::string(132, 'q'));
}

TEST(PrintRoutines, OneValueFormats) {
  CapturedOutput out;
  double x = 2.5;
  int n = 42;
  // The length 11 takes in three trailing blanks of the format, which are trimmed before the value
  // is formatted.
  printd_(" E=%8.3f   ", &x, 11);
  EXPECT_EQ(out.take(), " E=   2.500");
  printd_("%lf", &x, 3);
  EXPECT_EQ(out.take(), "2.500000");
  printi_("n=%d\\n", &n, 6);
  EXPECT_EQ(out.take(), "n=42\n");
  // The format is used only when it holds a single conversion that suits the value; otherwise its
  // text is printed untouched, so "%%" stays doubled. Two conversions with one value would read an
  // argument that was never passed.
  printi_("%5.1f%%", &n, 0);
  EXPECT_EQ(out.take(), "%5.1f%%") << "an int never reaches a float conversion";
  printd_("%s", &x, 0);
  EXPECT_EQ(out.take(), "%s") << "a double never reaches a text conversion";
  printi_("%d %d", &n, 0);
  EXPECT_EQ(out.take(), "%d %d");
}

TEST(UnescapeFortranText, HonoursLimitAndLeavesOtherBackslashes) {
  // An array and not a pointer to a literal, because the text is rewritten in place.
  char text[] = "a\\tb\\nc\\\\d\\n";
  unescapeFortranText(text, 100);
  EXPECT_STREQ(text, "a\\tb\nc\\d\n");
  char limited[] = "ab\\ncd";
  // The limit 3 ends between the backslash and the n, so the pair is not converted.
  unescapeFortranText(limited, 3);
  EXPECT_STREQ(limited, "ab\\ncd");
}

TEST(Xerbla, PrintsAndReturns) {
  CapturedOutput out;
  int info = 4;
  // The name is padded with blanks to the 8 characters passed as its length; they must not appear
  // in the message.
  xerbla_("DGESV   ", &info, 8);
  EXPECT_EQ(out.take(), " ** On entry to DGESV parameter number 4 had an illegal value\n");
}

TEST(PrivateIO, WritesOnlyWhenAFileIsOpen) {
  privateIO("dropped\n");
  std::FILE* f = std::tmpfile();
  setPrivateIOFile(f);
  privateIO("kept\n");
  // Detaching does not close the file: the test still rewinds, reads and closes it.
  setPrivateIOFile(nullptr);
  privateIO("dropped too\n");
  std::rewind(f);
  char line[32] = {};
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "kept\n");
  EXPECT_EQ(std::fgets(line, sizeof line, f), nullptr);
  std::fclose(f);
}

TEST(KXPrintf, UnixPrintOutWritesToStandardOutput) {
  OVSetOutputCB(unixPrintOut);
  testing::internal::CaptureStdout();
  KX_printf("cycle %d\n", 3);
  KX_printf(".");
  unixPrintOut(nullptr);
  const std::string got = testing::internal::GetCapturedStdout();
  OVSetOutputCB(nullptr);
  EXPECT_EQ(got, "cycle 3\n.");
}
