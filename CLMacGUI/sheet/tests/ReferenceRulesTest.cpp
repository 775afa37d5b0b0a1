// 5,000 random rules evaluated by the reference evaluator of
// tools/sheet/reference_eval.py: ours must give the same code and text.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "CLMacGUI/sheet/Formula.h"
#include "CLMacGUI/sheet/LWGrid.h"
#include "CLMacGUI/sheet/tests/SheetFixture.h"

namespace {

class ReferenceRules : public SheetFixture {};

TEST_F(ReferenceRules, MatchTextForText) {
  std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/reference_rules.txt");
  ASSERT_TRUE(in.good());
  std::string line;
  int count = 0, mismatches = 0;
  while (std::getline(in, line)) {
    // A line is rule, code and text, separated by tabs.
    const size_t a = line.find('\t');
    const size_t b = line.find('\t', a + 1);
    // One check covers both tabs: if the first is missing, a + 1 wraps to 0 and the second search
    // fails as well.
    ASSERT_NE(b, std::string::npos) << line;
    const std::string rule = line.substr(0, a);
    const int code = std::stoi(line.substr(a + 1, b - a - 1));
    const std::string expected = line.substr(b + 1);
    std::string text;
    // Each rule is evaluated in the same cell, so the reference must assume row 1, column 1 too.
    const int got = formulaParse(list, LWCell(1, 1), "X", rule.c_str(), &text);
    if (got != code || text != expected) {
      // Ten differences are printed in full; the rest are only counted.
      if (++mismatches <= 10) ADD_FAILURE() << rule << ": got " << got << " \"" << text << "\", want " << code << " \"" << expected << "\"";
    }
    ++count;
  }
  // Catches a truncated file, which would otherwise pass.
  EXPECT_EQ(count, 5000);
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
