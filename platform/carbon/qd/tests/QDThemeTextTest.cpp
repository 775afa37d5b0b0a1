// Theme text: measuring, drawing and truncating with FreeType.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/carbon/qd/QDFonts.h"
#include "platform/carbon/qd/QDThemeText.h"
#include "platform/quicktime/tests/support/GoldenImage.h"

namespace {

// Checks theme text mostly by comparing calls with one another, so that few expectations depend on
// exact glyph sizes; one test compares a whole rendering with a stored image. A Port supplies the
// current port that the drawing calls write to, and the tests then read its pixels directly. The
// CFString forms are held to the results of the UTF-8 forms for the same text. The font helpers
// for names, Mac Roman codes and UTF-8 are tested first, without a port.
const char kEllipsis[] = "\xE2\x80\xA6";

// Owns the world and makes it current. Pixel pointers taken from it must not be used after the
// Port goes out of scope.
struct Port {
  Port(int w, int h) {
    // The casts are required: narrowing an int variable inside braces does not compile.
    Rect b = {0, 0, (int16_t)h, (int16_t)w};
    EXPECT_EQ(NewGWorld(&world, 32, &b, nullptr, nullptr, 0), noErr);
    SetGWorld(world, nullptr);
  }
  ~Port() { DisposeGWorld(world); }
  GWorldPtr world = nullptr;
};

TEST(QDFonts, MacRomanAndFontNames) {
  struct Case {
    uint8_t code;
    uint32_t unicode;
  } cases[] = {{'A', 'A'}, {0xC9, 0x2026}, {0x12, 0x2713}, {0x11, 0x2318}, {0x80, 0x00C4}, {0xA5, 0x2022},
               {0xDB, 0x20AC}, {0xFF, 0x02C7}};
  // The codes 0x11 and 0x12 lie in the control range yet map to symbols, not to themselves. The
  // cast in the message prints the code as a number instead of a character.
  for (const Case& c : cases) EXPECT_EQ(OVMacRomanToUnicode(c.code), c.unicode) << (int)c.code;
  EXPECT_EQ(OVFontIDFromName("Monaco"), kFontIDMonaco);
  EXPECT_EQ(OVFontIDFromName("times"), kFontIDTimes);
  // An unknown name gives the application font here, whereas GetFNum gives the system font for
  // one.
  EXPECT_EQ(OVFontIDFromName("No Such Font"), applFont);
  // Only part of the path is compared, because the font folder depends on the installation.
  EXPECT_NE(OVFontFilePath(kFontIDCourier, bold).find("DejaVuSansMono-Bold"), std::string::npos);
  EXPECT_NE(OVFontFilePath(kFontIDTimes, italic).find("DejaVuSerif-Italic"), std::string::npos);
}

// GetFNum takes a Pascal string: the length byte bounds the name, and an
// unknown name gives the system font.
TEST(QDFonts, GetFNumLooksUpPascalNames) {
  const struct {
    const char* name;  // the characters; the length byte is made from them
    short id;
  } cases[] = {{"Times", kFontIDTimes}, {"courier new", kFontIDCourier}, {"Monaco", kFontIDMonaco},
               {"Helvetica", kFontIDHelvetica}, {"No Such Font", systemFont}, {"", systemFont}};
  for (const auto& c : cases) {
    // Sets the length byte and zeroes the rest; the characters are then copied without a
    // terminator. "Times" becomes 5 followed by its five letters.
    Str255 pascal = {static_cast<unsigned char>(strlen(c.name))};
    memcpy(pascal + 1, c.name, pascal[0]);
    // Preset so that a call which leaves the output untouched is noticed.
    short id = -1;
    GetFNum(pascal, &id);
    EXPECT_EQ(id, c.id) << c.name;
  }
  // The length byte, not a terminator, ends the name: "Timesx" cut to 5.
  const unsigned char cut[] = {5, 'T', 'i', 'm', 'e', 's', 'x'};
  short id = -1;
  GetFNum(cut, &id);
  EXPECT_EQ(id, kFontIDTimes);
  // id still holds the Times id from the call before, so a null name must actively write the
  // system font.
  GetFNum(nullptr, &id);
  EXPECT_EQ(id, systemFont);
}

TEST(QDFonts, UTF8RoundTripAndMalformedBytes) {
  // Holds one sequence of each UTF-8 length, from one byte for 'a' to four bytes for U+1F600.
  const std::string text = "a\xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80";
  EXPECT_EQ(OVDecodeUTF8(text), (std::vector<uint32_t>{'a', 0xE9, 0x2026, 0x1F600}));
  EXPECT_EQ(OVEncodeUTF8(OVDecodeUTF8(text)), text);
  // A sequence cut short yields one replacement character for each of its bytes, here two.
  EXPECT_EQ(OVDecodeUTF8("\xE2\x80"), (std::vector<uint32_t>{0xFFFD, 0xFFFD}));
  // Decoding resumes right after a bad byte, so the 'x' survives.
  EXPECT_EQ(OVDecodeUTF8("\xFFx"), (std::vector<uint32_t>{0xFFFD, 'x'}));
}

TEST(QDThemeText, DimensionsFollowTheText) {
  Port port(100, 100);
  // Point lists v before h, so 60 is the wrap width passed in; the call replaces it with the
  // measured width.
  Point one = {0, 0}, two = {0, 0}, wrapped = {0, 60};
  int16_t baseline = 0;
  ASSERT_EQ(GetThemeTextDimensions("M", kThemeSystemFont, kThemeStateActive, 0, &one, &baseline), noErr);
  ASSERT_EQ(GetThemeTextDimensions("MM", kThemeSystemFont, kThemeStateActive, 0, &two, nullptr), noErr);
  // Holds only if the width is a plain sum of equal advances, with no kerning or rounding across
  // the pair.
  EXPECT_EQ(two.h, 2 * one.h);
  EXPECT_EQ(two.v, one.v);
  EXPECT_LT(baseline, 0);
  ASSERT_EQ(GetThemeTextDimensions("one two three four five", kThemeSystemFont, kThemeStateActive, 1, &wrapped,
                                   nullptr),
            noErr);
  EXPECT_LE(wrapped.h, 60);
  EXPECT_GE(wrapped.v, 3 * one.v) << "wrapping makes several lines";
  Point bold = {0, 0};
  ASSERT_EQ(GetThemeTextDimensions("MM", kThemeEmphasizedSystemFont, kThemeStateActive, 0, &bold, nullptr), noErr);
  EXPECT_GT(bold.h, two.h);
}

TEST(QDThemeText, Truncation) {
  Port port(10, 10);
  const std::string text = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const OVFontSpec spec = OVThemeFontSpec(kThemeSmallSystemFont);
  // Limits are derived from the measured width, so the cases keep their meaning if the font's
  // metrics change. The first case sets the limit to exactly this width, which must count as
  // fitting.
  const int full = OVMeasureText(spec, text);
  struct Case {
    const char* what;
    TruncCode where;
    int limit;
    bool truncated;
  } cases[] = {{"fits", truncMiddle, full, false},
               {"middle", truncMiddle, full / 2, true},
               {"end", truncEnd, full / 2, true},
               {"very narrow", truncMiddle, 5, true}};
  for (const Case& c : cases) {
    std::string s = text;
    // Neither 0 nor 1, so the call must write the flag in both outcomes.
    Boolean truncated = 2;
    ASSERT_EQ(TruncateThemeText(&s, kThemeSmallSystemFont, kThemeStateActive, (int16_t)c.limit, c.where, &truncated),
              noErr)
        << c.what;
    EXPECT_EQ(truncated, c.truncated ? 1 : 0) << c.what;
    if (!c.truncated) {
      EXPECT_EQ(s, text) << c.what;
      continue;
    }
    const size_t dots = s.find(kEllipsis);
    ASSERT_NE(dots, std::string::npos) << c.what;
    // The 5-pixel case is exempt from the width check: it only has to contain the ellipsis, which
    // may itself be wider than the limit.
    if (c.limit > 20) {
      EXPECT_LE(OVMeasureText(spec, s), c.limit) << c.what;
    }
    if (c.where == truncEnd) {
      // The ellipsis takes 3 bytes in UTF-8, so this means that nothing follows it.
      EXPECT_EQ(dots + 3, s.size()) << c.what;
      EXPECT_EQ(s.substr(0, 3), "ABC") << c.what;
    } else if (c.limit > 20) {
      EXPECT_EQ(s.substr(0, 3), "ABC") << c.what;
      EXPECT_EQ(s.substr(s.size() - 3), "XYZ") << c.what;
      const size_t head = dots, tail = s.size() - dots - 3;
      // The letters are ASCII, so bytes count letters. An odd number kept gives the extra one to
      // the head: five letters split into 3 and 2.
      EXPECT_TRUE(head == tail || head == tail + 1) << c.what << ": " << s;
    }
  }
  std::string s = text;
  // 7 is neither truncEnd (0) nor truncMiddle (0x4000).
  EXPECT_EQ(TruncateThemeText(&s, kThemeSystemFont, kThemeStateActive, 10, 7, nullptr), paramErr);
}

// A list cell of a canvas: a long file name truncated in the middle and
// drawn in a box, then a centred title.
TEST(QDThemeText, TruncatedTextGolden) {
  Port port(220, 44);
  const RGBColor background = {0xEEEE, 0xEEEE, 0xFFFF}, ink = {0x1111, 0x2222, 0x6666};
  RGBBackColor(&background);
  Rect all = {0, 0, 44, 220};
  // The background must be laid down before the text, since glyph edges are blended with what is
  // already on the canvas.
  EraseRect(&all);
  RGBForeColor(&ink);
  std::string name = "/Users/chemist/Molecules/benzene-dimer-optimised-b3lyp.omol";
  Boolean truncated = 0;
  ASSERT_EQ(TruncateThemeText(&name, kThemeSmallSystemFont, kThemeStateActive, 200, truncMiddle, &truncated), noErr);
  EXPECT_TRUE(truncated);
  // Exactly 200 pixels wide, the limit given to the truncation above, so the shortened name fits
  // without being clipped.
  Rect line1 = {4, 10, 20, 210};
  ASSERT_EQ(DrawThemeTextBox(name, kThemeSmallSystemFont, kThemeStateActive, 0, &line1, teFlushLeft, nullptr),
            noErr);
  Rect line2 = {22, 10, 40, 210};
  ASSERT_EQ(DrawThemeTextBox("Energy \xE2\x9C\x93", kThemeEmphasizedSystemFont, kThemeStateActive, 0, &line2,
                             teCenter, nullptr),
            noErr);
  const PixMap& pm = port.world->pixMap;
  EXPECT_TRUE(OVMatchesGolden("theme_text_truncated.png", pm.baseAddr, 220, 44, (size_t)pm.rowBytes, 12, 0.0));
}

TEST(QDThemeText, DrawingStaysInsideTheBox) {
  Port port(60, 30);
  // Columns 5 to 29 and rows 5 to 19. With wrapping off, ten wide letters overrun the 25 columns,
  // so the right edge has to clip.
  Rect box = {5, 5, 20, 30};
  ASSERT_EQ(DrawThemeTextBox("WWWWWWWWWW", kThemeSystemFont, kThemeStateActive, 0, &box, teFlushLeft, nullptr), noErr);
  const PixMap& pm = port.world->pixMap;
  bool inkInside = false, inkOutside = false;
  for (int v = 0; v < 30; ++v)
    for (int h = 0; h < 60; ++h) {
      // Tests the red byte against a canvas that starts at 255; very faint antialiased edges above
      // the threshold do not count as ink.
      bool ink = pm.baseAddr[(size_t)v * pm.rowBytes + (size_t)h * 4] < 200;
      bool inside = v >= box.top && v < box.bottom && h >= box.left && h < box.right;
      (inside ? inkInside : inkOutside) |= ink;
    }
  // Without this check the test would also pass if nothing were drawn.
  EXPECT_TRUE(inkInside);
  EXPECT_FALSE(inkOutside);
}

// The CFString forms give what the UTF-8 forms give for the same text.
TEST(QDThemeText, CFStringFormsFollowTheUTF8Forms) {
  // Covers a non-ASCII symbol, text that can wrap at blanks, the empty string and a long text
  // without blanks.
  const std::string texts[] = {"Energy \xE2\x9C\x93", "one two three four five six", "",
                               "/Users/chemist/Molecules/benzene-dimer-optimised-b3lyp.omol"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    CFStringRef cf = CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
    ASSERT_NE(cf, nullptr);
    Port port(120, 40);
    // Each call needs its own Point, because h goes in as the wrap width and comes out as the text
    // width.
    Point fromUTF8 = {0, 80}, fromCF = {0, 80};
    int16_t baseUTF8 = 0, baseCF = 0;
    ASSERT_EQ(GetThemeTextDimensions(text, kThemeSmallSystemFont, kThemeStateActive, 1, &fromUTF8, &baseUTF8), noErr);
    ASSERT_EQ(GetThemeTextDimensions(cf, kThemeSmallSystemFont, kThemeStateActive, 1, &fromCF, &baseCF), noErr);
    EXPECT_EQ(fromCF.h, fromUTF8.h);
    EXPECT_EQ(fromCF.v, fromUTF8.v);
    EXPECT_EQ(baseCF, baseUTF8);

    // Drawn pixels are the same.
    Rect box = {2, 2, 38, 118};
    ASSERT_EQ(DrawThemeTextBox(text, kThemeSmallSystemFont, kThemeStateActive, 1, &box, teCenter, nullptr), noErr);
    const PixMap& pm = port.world->pixMap;
    // The pixels are copied out because the second drawing reuses the same canvas.
    std::vector<uint8_t> drawn(pm.baseAddr, pm.baseAddr + (size_t)pm.rowBytes * 40);
    Rect all = {0, 0, 40, 120};
    // Restores a plain background; leftovers of the first drawing would otherwise blend into the
    // second and spoil the comparison.
    EraseRect(&all);
    ASSERT_EQ(DrawThemeTextBox(cf, kThemeSmallSystemFont, kThemeStateActive, 1, &box, teCenter, nullptr), noErr);
    EXPECT_TRUE(std::equal(drawn.begin(), drawn.end(), pm.baseAddr));

    // Truncation replaces the mutable string's content, or leaves it.
    for (TruncCode where : {truncEnd, truncMiddle}) {
      std::string shortened = text;
      Boolean cutUTF8 = 2, cutCF = 2;
      ASSERT_EQ(TruncateThemeText(&shortened, kThemeSmallSystemFont, kThemeStateActive, 60, where, &cutUTF8), noErr);
      // A new copy for each mode, since truncation overwrites it while cf must keep the full text.
      // The 0 sets no length limit.
      CFMutableStringRef mutableText = CFStringCreateMutableCopy(nullptr, 0, cf);
      ASSERT_EQ(TruncateThemeText(mutableText, kThemeSmallSystemFont, kThemeStateActive, 60, where, &cutCF), noErr);
      EXPECT_EQ(cutCF, cutUTF8);
      EXPECT_STREQ(CFStringGetCStringPtr(mutableText, kCFStringEncodingUTF8), shortened.c_str());
      CFRelease(mutableText);
    }
    CFRelease(cf);
  }
}

TEST(QDThemeText, NullCFStringIsAParameterError) {
  Port port(10, 10);
  Point bounds = {0, 0};
  Rect box = {0, 0, 10, 10};
  Boolean truncated = 2;
  EXPECT_EQ(GetThemeTextDimensions((CFStringRef) nullptr, kThemeSystemFont, kThemeStateActive, 0, &bounds, nullptr),
            paramErr);
  EXPECT_EQ(DrawThemeTextBox((CFStringRef) nullptr, kThemeSystemFont, kThemeStateActive, 0, &box, teFlushLeft,
                             nullptr),
            paramErr);
  // The cast is needed here: a bare nullptr would match the std::string pointer form equally well,
  // and the call would be ambiguous.
  EXPECT_EQ(TruncateThemeText((CFMutableStringRef) nullptr, kThemeSystemFont, kThemeStateActive, 10, truncEnd,
                              &truncated),
            paramErr);
  // The flag is cleared from 2 even though the call fails.
  EXPECT_EQ(truncated, 0);
}

}  // namespace
