// Engine run-time utilities: timers, date text, line reader, engineering
// notation, error function and memory helpers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kx/KXRuntime.h"
#include "kx/tests/KXTestSupport.h"

namespace {

// A stdio stream over the given bytes.
std::FILE* streamOf(const std::string& bytes) {
  // tmpfile opens in binary mode, so CR and LF bytes reach the reader unchanged. The rewind is
  // also required by C between writing to a stream and reading from it.
  std::FILE* f = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return f;
}

// Collects what gFGETS returns until it gives null, with a buffer of exactly size bytes, so the
// caller chooses where long lines are cut.
std::vector<std::string> readAll(const std::string& bytes, int size) {
  std::FILE* f = streamOf(bytes);
  std::vector<std::string> lines;
  std::vector<char> buffer(static_cast<size_t>(size));
  while (gFGETS(buffer.data(), size, f) != nullptr) lines.emplace_back(buffer.data());
  EXPECT_STREQ(buffer.data(), "") << "end of file leaves the buffer empty";
  std::fclose(f);
  return lines;
}

}  // namespace

TEST(GFgets, EveryLineEndConvention) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  // LF, CR, CRLF and form feed each come back as one "\n", and a last line without an end gains
  // one. "\n\r\n\r" is therefore three empty lines: LF, CRLF, CR. After a CR the next byte decides
  // whether it belongs to the line end; in "a\rb" it does not and must start the next line.
  const Case cases[] = {
      {"LF", "ab\ncd\n", {"ab\n", "cd\n"}},
      {"CR alone", "ab\rcd\r", {"ab\n", "cd\n"}},
      {"CRLF counts once", "ab\r\ncd\r\n", {"ab\n", "cd\n"}},
      {"form feed", "ab\fcd", {"ab\n", "cd\n"}},
      {"empty lines kept", "\n\r\n\r", {"\n", "\n", "\n"}},
      {"last line without end", "ab\ncd", {"ab\n", "cd\n"}},
      {"CR then text keeps the text", "a\rb", {"a\n", "b\n"}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readAll(c.bytes, 100), c.lines) << c.name;
  }
}

TEST(GFgets, LongLineIsCutAndContinued) {
  // Two of the 10 bytes are set aside for the line end and the NUL, so the 20 letters arrive as 8,
  // 8 and 4. A piece without "\n" tells the caller that the line goes on.
  std::vector<std::string> lines = readAll("abcdefghijklmnopqrst\nxy\n", 10);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "abcdefgh");
  EXPECT_EQ(lines[1], "ijklmnop");
  EXPECT_EQ(lines[2], "qrst\n");
  EXPECT_EQ(lines[3], "xy\n");
}

TEST(GFgets, TooSmallBufferReadsNothing) {
  std::FILE* f = streamOf("abc\n");
  char buffer[2] = {'x', 'x'};
  EXPECT_EQ(gFGETS(buffer, 2, f), nullptr);
  EXPECT_EQ(buffer[0], '\0');
  // The position is still 0, so the refused call has consumed no input.
  EXPECT_EQ(gFTELL(f), 0L);
  std::fclose(f);
}

TEST(SprintEng, FixedWidthEngineeringNotation) {
  struct Case {
    double x;
    int digits;
    const char* expected;
  };
  // Exponents are multiples of three, so 0.5 becomes 500.000e-3; from 1 up to 1000 blanks take the
  // exponent's place. A longer exponent costs decimals to hold the width: 1.5e12 with 3 digits
  // prints 1.50e+12. With 3 digits the texts have 11 characters, except for zero with 12 and 1e305
  // with 13.
  const Case cases[] = {
      {2500, 3, "   2.500e+3"},
      {0.5, 3, " 500.000e-3"},
      {12.5, 3, "  12.500   "},
      {-12.5, 3, " -12.500   "},
      {0, 3, "   0.0      "},
      {1.0, 3, "   1.000   "},
      {1.5e12, 3, "   1.50e+12"},
      {2.5e-12, 3, "   2.50e-12"},
      {-4.2e6, 2, "  -4.20e+6"},
      {3.0e150, 3, "   3.0e+150"},
      {1e305, 3, "   1.000e+305"},
  };
  for (const Case& c : cases) {
    char buffer[kEngBufferSize];
    int n = sprintEng(buffer, c.digits, c.x);
    EXPECT_STREQ(buffer, c.expected) << c.x;
    EXPECT_EQ(n, static_cast<int>(std::strlen(buffer))) << c.x;
  }
}

TEST(SprintEng, RingKeepsThirtyResults) {
  const char* first = dble2eng(3, 1.0);
  // A copy is needed for the comparison, because first points into the ring and changes with it.
  std::string firstText = first;
  for (int i = 0; i < 29; ++i) dble2eng(3, 2.0);
  EXPECT_EQ(std::string(first), firstText) << "the 29 following calls leave it alone";
  dble2eng(3, 2.0);
  EXPECT_NE(std::string(first), firstText) << "the 30th following call reuses it";
  char mine[kEngBufferSize];
  // This form writes to the caller's buffer, so later calls cannot overwrite the result.
  EXPECT_STREQ(dble2eng_t(mine, 3, 2500), "   2.500e+3");
}

TEST(FinalTime, ReportFormat) {
  CapturedOutput out;
  printRunTimes(nullptr, 0, 3725.5, 59.96, nullptr);
  EXPECT_EQ(out.take(),
            "  Job CPU Time :   1:02:05.5\n"
            "  Job Wall Time:   0:00:60.0\n\n");
  // Length -1 means a NUL-terminated label whose trailing blanks are dropped, and a negative time
  // prints as zero. 7322.25 is 2 hours, 2 minutes and 2.25 seconds.
  printRunTimes("Graphics   ", -1, -3.0, 7322.25, nullptr);
  EXPECT_EQ(out.take(),
            "  Graphics CPU Time :   0:00:00.0\n"
            "  Graphics Wall Time:   2:02:02.2\n\n");
  printRunTimes("Mechanics", 4, 0, 0, nullptr);
  EXPECT_EQ(out.take().substr(0, 15), "  Mech CPU Time");
  printFinalTime(std::string(100, 'L').c_str(), 0);
  EXPECT_EQ(out.take().find(std::string(60, 'L') + " CPU"), 2u) << "label cut at 60 characters";
}

TEST(FinalTime, ElapsedStartsAtZeroAndTimersAreSane) {
  // The first call of a fresh process returns exactly 0.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The threadsafe style runs this statement in a newly started process, where no earlier test has
  // called elaptime_ and set its zero. The exit status carries the result back.
  EXPECT_EXIT(std::exit(elaptime_() == 0.0 && elaptime_() >= 0.0 ? 0 : 1),
              testing::ExitedWithCode(0), "");
  EXPECT_GE(cputime_(), 0.0);
  EXPECT_GE(sptim_(), cputime_() - 0.05);
  EXPECT_GE(systime_(), 0.0);
}

TEST(Datestr, AsctimeLayoutBoundedBySize) {
  char text[40];
  int count = -1;
  datestr_(text, &count, sizeof text);
  EXPECT_EQ(count, 24);
  EXPECT_EQ(std::strlen(text), 24u);
  EXPECT_EQ(text[3], ' ');
  EXPECT_EQ(text[13], ':');
  char shortText[12];
  std::memset(shortText, '#', sizeof shortText);
  datestr_(shortText, &count, 10);
  // The array has 12 bytes but the call is told 10, so a NUL or any other byte put after the tenth
  // would overwrite a '#'.
  EXPECT_EQ(count, 10);
  // Ten characters cover weekday, month and day, so a second passing between the two calls does
  // not matter.
  EXPECT_EQ(std::string(shortText, 10), std::string(text, 10));
  EXPECT_EQ(shortText[10], '#') << "nothing written past size";
}

TEST(ErrorFunction, SelfTestPassesAndEntryPointsAgree) {
  int failures = -1;
  double tiny = testderf_(nullptr, &failures);
  EXPECT_EQ(failures, 0);
  EXPECT_NEAR(tiny, 1.128379167e-10, 1e-18);
  double x = 0.7;
  EXPECT_DOUBLE_EQ(derf_(&x) + derfc_(&x), 1.0);
}

TEST(MemoryHelpers, AllocateClearAndFree) {
  int n = 16;
  double* a = memget_(&n);
  ASSERT_NE(a, nullptr);
  // do_bzero_ counts bytes and not elements: 16 doubles are 128.
  int bytes = n * static_cast<int>(sizeof(double));
  a[3] = 7;
  do_bzero_(&bytes, a);
  EXPECT_EQ(a[3], 0.0);
  // memfre_ takes the address of the pointer so that it can clear it, which makes the repeated
  // call below harmless.
  EXPECT_EQ(memfre_(&a), 0);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(memfre_(&a), 0) << "a null array is ignored";
  int zero = 0;
  EXPECT_EQ(memget_(&zero), nullptr);
  EXPECT_EQ(spmemq_(), 0);
}
