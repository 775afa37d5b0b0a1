// The sheet's tab-separated text: every cell text reads back as written.
#include <gtest/gtest.h>

#include "CLMacGUI/sheet/SheetText.h"

namespace {

TEST(SheetText, FieldsRoundTripThroughTheTable) {
  const SheetTable table = {
      {"Name", "Energy", "Note"},
      {"M1", "-76.0266", "plain"},
      {"M2", "", "a\ttab"},
      {"M\"3\"", "\"quoted\"", "two\nlines"},
      {"M4", "cr\r\nlf", "end\""},
  };
  std::string text;
  for (const auto& row : table) {
    for (size_t i = 0; i < row.size(); ++i) text += (i ? "\t" : "") + SheetTextField(row[i]);
    text += "\n";
  }
  EXPECT_EQ(ParseSheetText(text), table);
}

TEST(SheetText, ReadsWhatOtherProgramsPaste) {
  struct Case {
    const char* text;
    SheetTable want;
  } const cases[] = {
      {"", {}},
      {"1\t2", {{"1", "2"}}},
      {"1\t2\r\n3\t4\r\n", {{"1", "2"}, {"3", "4"}}},
      {"1\r2\r", {{"1"}, {"2"}}},
      {"a\t\tc\n", {{"a", "", "c"}}},
      {"\"x\"\"y\"\tz\n", {{"x\"y", "z"}}},
      {"\"open\tquote", {{"open\tquote"}}},  // an unclosed quote runs to the end
      {"say \"hi\"\n", {{"say \"hi\""}}},     // quotes inside a field are text
  };
  for (const Case& c : cases) EXPECT_EQ(ParseSheetText(c.text), c.want) << c.text;
}

}  // namespace
