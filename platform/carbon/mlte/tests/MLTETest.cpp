/*
 * Exercises the text object through its public calls: setting and appending text, finding,
 * selecting, scrolling, copying to the scrap and drawing. Each test owns a fresh TextObject
 * without a window, puts text in through Set and reads the result back as UTF-8, offsets, scrap
 * data or pixels. Offsets count UTF-16 units while data sizes count bytes, so the expected numbers
 * differ by a factor of two. The scrap is shared by the process, so the copy test reads it
 * directly after its own TXNCopy.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/carbon/mlte/MLTE.h"
#include "platform/carbon/scrap/Scrap.h"

namespace {

struct TextObject {
  TXNObject o = nullptr;
  TextObject() {
    Rect frame = {0, 0, 60, 200};
    EXPECT_EQ(TXNNewObject(nullptr, nullptr, &frame, 0, 0, 'TEXT', 0, &o, nullptr, nullptr), noErr);
  }
  ~TextObject() { TXNDeleteObject(o); }
  void Set(const char* text, TXNOffset start, TXNOffset end) {
    ASSERT_EQ(TXNSetData(o, kTXNTextData, text, ByteCount(strlen(text)), start, end), noErr);
  }
  // Finds ASCII text from `from`; returns the start or -1.
  long Find(const char* what, TXNOffset from, bool ignoreCase) {
    // Each char is widened to one UTF-16 unit without any decoding, which is right for ASCII
    // alone.
    std::u16string u(what, what + strlen(what));
    TXNMatchTextRecord m = {u.data(), SInt32(u.size() * 2), 0};
    TXNOffset a = 0, b = 0;
    EXPECT_EQ(TXNFind(o, &m, kTXNUnicodeTextData, ignoreCase ? TXNMatchOptions(kTXNIgnoreCaseMask) : TXNMatchOptions(0), from, kTXNEndOffset,
                      nullptr, 0, &a, &b),
              noErr);
    // A start offset of kTXNUseCurrentSelection is how TXNFind reports no match while still
    // returning noErr. It must be tested before the length check, which holds for real matches
    // only.
    if (a == kTXNUseCurrentSelection) return -1;
    EXPECT_EQ(b - a, u.size());
    return long(a);
  }
};

TEST(MLTE, ReplaceAndAppendOffsetsBuildTheText) {
  TextObject t;
  t.Set("first run\n", kTXNStartOffset, kTXNEndOffset);
  // Start and end both at the end replace an empty range, which appends. The text is then 10 + 5 =
  // 15 units long.
  t.Set("more\n", kTXNEndOffset, kTXNEndOffset);
  EXPECT_EQ(OVTXNCopyText(t.o), "first run\nmore\n");
  TXNOffset a, b;
  TXNGetSelection(t.o, &a, &b);
  EXPECT_EQ(a, 15u) << "the insertion point follows the new text";
  t.Set("(No output available)", kTXNStartOffset, kTXNEndOffset);
  EXPECT_EQ(OVTXNCopyText(t.o), "(No output available)");
  EXPECT_EQ(TXNDataSize(t.o), 21u * 2) << "sizes count UTF-16 bytes";
  const char roman[] = {'\x80', 'n', 'g', 's', 't', '\xA1', 0};  // Mac Roman: A-umlaut, degree sign
  t.Set(roman, kTXNStartOffset, kTXNEndOffset);
  EXPECT_EQ(OVTXNCopyText(t.o), "\xC3\x84ngst\xC2\xB0");
  EXPECT_EQ(TXNSetData(t.o, 'PICT', "x", 1, 0, 0), paramErr);
}

TEST(MLTE, FindWorksInUtf16WithAndWithoutCase) {
  TextObject t;
  // The first line is 25 units with its newline and the second 15, so the matches below start at
  // 0, 25 and 40. Searching from 26 begins inside the second match and finds nothing.
  t.Set("SCF Done: E(RHF) = -76.0\nscf done again\n\x80nergie", kTXNStartOffset, kTXNEndOffset);
  struct Row {
    const char* what;
    TXNOffset from;
    bool ignoreCase;
    long expected;
  } rows[] = {
      {"SCF Done", 0, false, 0},
      {"scf done", 0, false, 25},
      {"scf done", 0, true, 0},
      {"scf done", 1, true, 25},
      {"scf done", 26, true, -1},
      {"missing", 0, true, -1},
      {"", 0, true, -1},
  };
  for (const Row& r : rows) EXPECT_EQ(t.Find(r.what, r.from, r.ignoreCase), r.expected) << r.what << " from " << r.from;
  std::u16string umlaut = u"\u00e4nergie";  // lower case finds the upper-case A-umlaut
  TXNMatchTextRecord m = {umlaut.data(), SInt32(umlaut.size() * 2), 0};
  TXNOffset a = 0, b = 0;
  ASSERT_EQ(TXNFind(t.o, &m, kTXNUnicodeTextData, kTXNIgnoreCaseMask, 0, kTXNEndOffset, nullptr, 0, &a, &b), noErr);
  EXPECT_EQ(a, 40u);
}

TEST(MLTE, SelectionScrollsIntoViewAndCopiesToTheScrap) {
  TextObject t;
  std::string many;
  for (int i = 0; i < 40; ++i) many += "line " + std::to_string(i) + "\n";
  t.Set(many.c_str(), kTXNStartOffset, kTXNEndOffset);
  EXPECT_EQ(OVTXNTopLine(t.o), 0);
  // The text is ASCII, so a byte position in the string is also its UTF-16 offset.
  size_t at = many.find("line 30");
  ASSERT_EQ(TXNSetSelection(t.o, TXNOffset(at), TXNOffset(at + 7)), noErr);
  TXNShowSelection(t.o, false);
  EXPECT_GT(OVTXNTopLine(t.o), 20);
  EXPECT_LE(OVTXNTopLine(t.o), 30) << "line 30 is on screen";
  ASSERT_EQ(TXNCopy(t.o), noErr);
  ScrapRef scrap;
  GetCurrentScrap(&scrap);
  char buffer[32] = {};
  Size size = sizeof buffer;
  ASSERT_EQ(GetScrapFlavorData(scrap, kScrapFlavorTypeText, &size, buffer), noErr);
  EXPECT_EQ(std::string(buffer, size_t(size)), "line 30");
  ASSERT_EQ(GetScrapFlavorSize(scrap, kScrapFlavorTypeUnicode, &size), noErr);
  // Seven characters of two bytes each; the plain text flavor above holds seven bytes.
  EXPECT_EQ(size, 14);
  TXNSelectAll(t.o);
  EXPECT_FALSE(TXNIsSelectionEmpty(t.o));
  // The end 5000 is cut to the text's 310 units and the pair is swapped, which leaves 3 to 310.
  ASSERT_EQ(TXNSetSelection(t.o, 5000, 3), noErr) << "clamped and ordered";
  TXNOffset a, b;
  TXNGetSelection(t.o, &a, &b);
  EXPECT_EQ(a, 3u);
  EXPECT_EQ(b, TXNOffset(many.size()));
}

TEST(MLTE, DrawsTextAndSelectionIntoItsFrame) {
  TextObject t;
  t.Set("CCCC\nH", kTXNStartOffset, kTXNEndOffset);
  // Offset 4 is the newline, so 5 to 6 selects the H alone.
  TXNSetSelection(t.o, 5, 6);
  Rect bounds = {0, 0, 80, 240};
  GWorldPtr canvas = nullptr;
  ASSERT_EQ(NewGWorld(&canvas, 32, &bounds, nullptr, nullptr, 0), noErr);
  PixMapHandle pm = GetGWorldPixMap(canvas);
  // A grey that is neither paper, glyph nor highlight shows which pixels the drawing left alone.
  memset(GetPixBaseAddr(pm), 0x40, size_t(GetPixRowBytes(pm)) * 80);
  TXNSetFrameBounds(t.o, 10, 10, 60, 200, 1);
  TXNDraw(t.o, canvas);
  auto px = [&](int x, int y) {
    return reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm)) + size_t(y) * size_t(GetPixRowBytes(pm)) + size_t(x) * 4;
  };
  EXPECT_EQ(px(5, 5)[0], 0x40) << "outside the frame nothing changes";
  EXPECT_EQ(px(190, 55)[0], 0xFF) << "the frame is white";
  int dark = 0, highlighted = 0;
  // The loop stays inside the frame because the grey outside, 0x40 or 64, would also pass the test
  // for dark pixels.
  for (int y = 10; y < 60; ++y)
    for (int x = 10; x < 200; ++x) {
      if (px(x, y)[0] < 80) ++dark;
      if (px(x, y)[0] == 0xB5 && px(x, y)[2] == 0xFF) ++highlighted;
    }
  EXPECT_GT(dark, 20) << "glyphs were drawn";
  EXPECT_GT(highlighted, 20) << "the selected H has its band";
  DisposeGWorld(canvas);
}

}  // namespace
