// aglUseFont: FreeType glyphs as glBitmap display lists, and metrics that
// agree with what the lists draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/agl/AGL.h"
#include "platform/agl/GLRecord.h"
#include "platform/carbon/qd/QDFonts.h"
#include "platform/carbon/qd/QDThemeText.h"
#include "platform/quicktime/tests/support/GoldenImage.h"

namespace {

// Checks that the display lists made by aglUseFont hold drawable glyphs and advance the raster
// position as the text metrics say. Each test gets a fresh off-screen context that renders
// straight into the pixels of a GWorld, plus 256 list names from base_, so that character code c
// is always called as base_ + c. A test fills the lists, clears, and lets Draw call them; Ink or a
// golden image then reads the GWorld's memory. Clear must come before Draw, since it also sets the
// colour that the text takes.
class AGLFontTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 200, kHeight = 40;

  void SetUp() override {
    const GLint attribs[] = {AGL_RGBA, AGL_PIXEL_SIZE, 32, AGL_OFFSCREEN, AGL_NONE};
    // Rect runs top, left, bottom, right, so the height comes before the width.
    Rect bounds = {0, 0, kHeight, kWidth};
    ASSERT_EQ(NewGWorld(&world_, 32, &bounds, nullptr, nullptr, 0), noErr);
    pix_ = aglChoosePixelFormat(nullptr, 0, attribs);
    ctx_ = aglCreateContext(pix_, nullptr);
    ASSERT_NE(ctx_, nullptr);
    PixMapHandle pm = GetGWorldPixMap(world_);
    ASSERT_TRUE(aglSetOffScreen(ctx_, kWidth, kHeight, GetPixRowBytes(pm), GetPixBaseAddr(pm)));
    ASSERT_TRUE(aglSetCurrentContext(ctx_));
    glViewport(0, 0, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kWidth, 0, kHeight, -1, 1);  // one unit per pixel
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    base_ = glGenLists(256);
  }
  // The lists go while their context is still current, and the GWorld goes last because the
  // context draws into its memory. The final aglGetError keeps a leftover error from reaching the
  // next test.
  void TearDown() override {
    glDeleteLists(base_, 256);
    aglSetCurrentContext(nullptr);
    aglDestroyContext(ctx_);
    aglDestroyPixelFormat(pix_);
    DisposeGWorld(world_);
    aglGetError();
  }

  // Draws Mac Roman text at (x, y) and returns the raster x afterwards.
  float Draw(const std::string& text, float x, float y) {
    glRasterPos2f(x, y);
    // The unsigned char matters: as a signed char, 0xC9 would be negative and select a list below
    // base_ instead of base_ + 201.
    for (unsigned char c : text) glCallList(base_ + c);
    GLfloat pos[4];
    glGetFloatv(GL_CURRENT_RASTER_POSITION, pos);
    return pos[0];
  }

  void Clear() {
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(0, 0, 0);
  }

  // Rows (from the top) and columns that hold dark pixels.
  struct Box {
    // Without any dark pixel these start values remain, so top lies beyond bottom; count 0 is the
    // clear sign of an empty box.
    int top = 1 << 20, bottom = -1, left = 1 << 20, right = -1;
    long count = 0;
  };
  Box Ink() {
    // Drawing has to be complete before the memory is read directly.
    glFinish();
    Box b;
    const PixMap* pm = GetPortBitMapForCopyBits(world_);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (pm->baseAddr[(size_t)y * pm->rowBytes + (size_t)x * 4] < 128) {
          b.top = std::min(b.top, y);
          b.bottom = std::max(b.bottom, y);
          b.left = std::min(b.left, x);
          b.right = std::max(b.right, x);
          ++b.count;
        }
    return b;
  }

  GWorldPtr world_ = nullptr;
  AGLPixelFormat pix_ = nullptr;
  AGLContext ctx_ = nullptr;
  GLuint base_ = 0;
};

TEST_F(AGLFontTest, CompilesOneBitmapListPerCode) {
  ASSERT_TRUE(aglUseFont(ctx_, kFontIDGeneva, normal, 14, 0, 256, (GLint)base_));
  for (int c : {0, (int)'A', 0x12, 0xC9, 0xFF}) {
    EXPECT_TRUE(glIsList(base_ + c)) << c;
    // Codes without a visible glyph, such as 0, need their one glBitmap too.
    EXPECT_EQ(OVGLRecordCommandCount(base_ + c), 1u) << "one glBitmap for code " << c;
  }
}

TEST_F(AGLFontTest, RasterAdvanceEqualsMeasuredWidth) {
  struct Case {
    const char* what;
    int16_t font;
    Style face;
    int size;
    std::string text;
    std::string utf8;
  } cases[] = {
      {"plain", kFontIDGeneva, normal, 14, "Benzene C6H6", "Benzene C6H6"},
      {"bold", kFontIDGeneva, bold, 24, "MM", "MM"},
      {"italic serif", kFontIDTimes, italic, 18, "Energy", "Energy"},
      {"mono", kFontIDMonaco, normal, 12, "1.234 \xB1 0.5", "1.234 \xC2\xB1 0.5"},
      {"ellipsis and check mark", kFontIDGeneva, normal, 16, "Done\xC9 \x12", "Done\xE2\x80\xA6 \xE2\x9C\x93"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(aglUseFont(ctx_, c.font, c.face, c.size, 0, 256, (GLint)base_)) << c.what;
    Clear();
    const float end = Draw(c.text, 5, 12);
    // The lists take Mac Roman bytes and the measurement takes UTF-8, hence the two spellings of
    // each text: \xB1 and \xC2\xB1 are the same plus-minus sign.
    const int measured = OVMeasureText({c.font, c.face, (int16_t)c.size}, c.utf8);
    EXPECT_EQ(end - 5, (float)measured) << c.what;
    // The theme measurement in the same port font gives the same width.
    SetGWorld(world_, nullptr);
    // kThemeCurrentPortFont reads the font from the current port, so the port must carry the same
    // font, size and face as the lists.
    TextFont(c.font);
    TextSize((int16_t)c.size);
    TextFace(c.face);
    Point dims = {0, 0};
    ASSERT_EQ(GetThemeTextDimensions(c.utf8, kThemeCurrentPortFont, kThemeStateActive, 0, &dims, nullptr), noErr);
    EXPECT_EQ(dims.h, measured) << c.what;
    // The ink stays within ascent and descent of the baseline (row
    // kHeight - 12 from the top) and within the advance.
    OVFontMetrics m;
    ASSERT_EQ(OVGetFontMetrics({c.font, c.face, (int16_t)c.size}, &m), noErr);
    Box ink = Ink();
    // GL counts y upwards and rows run downwards: 40 - 12 = 28 is the first row below the
    // baseline.
    const int baselineRow = kHeight - 12;
    EXPECT_GE(ink.top, baselineRow - m.ascent) << c.what;
    EXPECT_LE(ink.bottom, baselineRow + m.descent) << c.what;
    // Two pixels of slack on either side allow for ink that overhangs its advance, as slanted
    // letters can.
    EXPECT_GE(ink.left, 5 - 2) << c.what;
    EXPECT_LE(ink.right, 5 + measured + 2) << c.what;
    EXPECT_EQ(dims.v, m.ascent + m.descent) << c.what;
  }
}

TEST_F(AGLFontTest, MacRomanSymbolsHaveGlyphs) {
  ASSERT_TRUE(aglUseFont(ctx_, kFontIDGeneva, normal, 20, 0, 256, (GLint)base_));
  for (unsigned char code : {0x12, 0xC9, 0xA5, 0x80}) {
    Clear();
    Draw(std::string(1, (char)code), 10, 10);
    EXPECT_GT(Ink().count, 3) << "code " << (int)code;
  }
  Clear();
  Draw(std::string(1, '\x01'), 10, 10);
  EXPECT_EQ(Ink().count, 0) << "control codes draw nothing";
}

TEST_F(AGLFontTest, BitmapStringGolden) {
  ASSERT_TRUE(aglUseFont(ctx_, kFontIDGeneva, bold, 18, 0, 256, (GLint)base_));
  Clear();
  // glRasterPos latches the current colour, so this must follow Clear, which sets black, and
  // precede Draw.
  glColor3f(0.1f, 0.2f, 0.6f);
  Draw("C6H6 -0.1234 \xC9 \x12", 4, 14);
  glFinish();
  const PixMap* pm = GetPortBitMapForCopyBits(world_);
  EXPECT_TRUE(OVMatchesGolden("bitmap_string.png", pm->baseAddr, kWidth, kHeight, (size_t)pm->rowBytes, 12, 0.0));
}

TEST_F(AGLFontTest, RefusesBadRequests) {
  // Codes 250 to 259 would run past the last one, 255.
  EXPECT_FALSE(aglUseFont(ctx_, kFontIDGeneva, normal, 12, 250, 10, (GLint)base_));
  EXPECT_EQ(aglGetError(), AGL_BAD_VALUE);
  EXPECT_FALSE(aglUseFont(ctx_, kFontIDGeneva, normal, 0, 0, 256, (GLint)base_));
  EXPECT_EQ(aglGetError(), AGL_BAD_VALUE);
  EXPECT_FALSE(aglUseFont(nullptr, kFontIDGeneva, normal, 12, 0, 256, (GLint)base_));
  EXPECT_EQ(aglGetError(), AGL_BAD_CONTEXT);
}

TEST_F(AGLFontTest, LeavesUnpackStateAsFound) {
  // 8 differs from GL's default of 4, so merely resetting the default would be noticed.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
  // The base names the list of the first code, 65, so adding 65 keeps the base_ + c numbering.
  ASSERT_TRUE(aglUseFont(ctx_, kFontIDGeneva, normal, 12, 65, 3, (GLint)base_ + 65));
  GLint alignment = 0, rowLength = -1;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
  EXPECT_EQ(alignment, 8);
  EXPECT_EQ(rowLength, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

}  // namespace
