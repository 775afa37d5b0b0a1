/*
 * Checks that the editor record keeps what it is given, clamps selections to its text and accepts
 * a null handle.
 */
#include "platform/carbon/textedit/TextEdit.h"

#include <gtest/gtest.h>

TEST(TextEdit, RecordKeepsRectanglesTextAndSelection) {
  const Rect far = {-50, -50, 0, 0};
  TEHandle te = TENew(&far, &far);
  ASSERT_NE(te, nullptr);
  EXPECT_EQ((*te)->viewRect.top, -50);
  EXPECT_FALSE((*te)->autoView);
  TEAutoView(true, te);
  EXPECT_TRUE((*te)->autoView);
  TESetText("=@ENERGY", 8, te);
  EXPECT_STREQ(TEGetText(te), "=@ENERGY");
  EXPECT_EQ((*te)->selStart, 8);
  // The text has 8 bytes, so the end 99 comes back to 8 while the start 5 stands.
  TESetSelect(5, 99, te);
  EXPECT_EQ((*te)->selStart, 5);
  EXPECT_EQ((*te)->selEnd, 8);
  TESetSelect(-3, 2, te);
  EXPECT_EQ((*te)->selStart, 0);
  EXPECT_EQ((*te)->selEnd, 2);
  TEDispose(te);
}

TEST(TextEdit, NullEditorIsIgnored) {
  TEDispose(nullptr);
  TEAutoView(true, nullptr);
  TESetText("x", 1, nullptr);
  EXPECT_STREQ(TEGetText(nullptr), "");
}
