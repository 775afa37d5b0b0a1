// Fonts of the platform layer: QuickDraw font numbers and styles mapped to
// the DejaVu faces (fonts-dejavu-core), rendered with FreeType.
//
//   [x] font numbers and names, GetFNum (Geneva, Monaco, Times, Courier, Helvetica,
//       the system and application fonts) -> DejaVu Sans / Serif / Mono
//   [x] bold and italic faces; other style bits are ignored
//   [x] a style whose face is not installed: the nearest installed face
//       (same family, then sans) with the style made by FreeType (oblique
//       shear for italic, emboldening for bold)
//   [x] Mac Roman codes -> Unicode (0x11 command key, 0x12 check mark,
//       0x13 diamond, 0xC9 ellipsis, ...)
//   [x] glyph coverage bitmaps and integer pixel advances; line metrics
//
// One point is one pixel (72 dpi), as on the Mac screen. Advances are
// rounded to whole pixels glyph by glyph and no kerning is applied, so the
// width that OVMeasureText reports is exactly the distance that drawing the
// glyphs one after the other moves the pen, both on a canvas and as
// OpenGL bitmaps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/carbon/qd/QDTypes.h"

// QuickDraw font family numbers the application may pass.
enum : int16_t {
  systemFont = 0,
  applFont = 1,
  kFontIDNewYork = 2,
  kFontIDGeneva = 3,
  kFontIDMonaco = 4,
  kFontIDTimes = 20,
  kFontIDHelvetica = 21,
  kFontIDCourier = 22
};

// A font request: family number, QuickDraw style bits, size in pixels.
struct OVFontSpec {
  int16_t fontID;
  int16_t face;
  int16_t size;
};

// Line metrics in whole pixels: ascent above and descent below the baseline
// (both positive), leading between lines.
struct OVFontMetrics {
  int ascent;
  int descent;
  int leading;
};

// One rendered glyph: an 8-bit coverage bitmap, rows top first.
struct OVGlyph {
  int width;    // pixels
  int rows;     // pixels
  int left;     // from the pen to the bitmap's left edge
  int top;      // from the baseline up to the bitmap's top row
  int advance;  // whole pixels the pen moves
  std::vector<uint8_t> coverage;  // width * rows bytes, 0 (none) to 255 (full)
};

// The family number for a font name ("Monaco", "Times", ...); applFont for
// names it does not know.
int16_t OVFontIDFromName(const char* name);

// The family number of a font name given as a Pascal string, over the fonts
// this layer draws with (any case); 0, the system font, for a name it does
// not know or a null name, as the Mac does.
void GetFNum(ConstStr255Param name, short* familyID);

// The font file used for a family and style: the nearest installed face.
std::string OVFontFilePath(int16_t fontID, int16_t face);

// Sets the folder the face files are read from (empty: the system's DejaVu
// folder) and returns the previous one.
std::string OVSetFontFolder(const std::string& folder);

// The Unicode code point of a Mac Roman character code.
uint32_t OVMacRomanToUnicode(uint8_t code);

// Renders one code point. Returns noErr, fnfErr when the font file cannot be
// opened, or ioErr when FreeType fails. A code point the font lacks gives an
// empty glyph with advance 0 for controls and the font's missing-glyph box
// otherwise.
OSStatus OVRenderGlyph(const OVFontSpec& spec, uint32_t codePoint, bool monochrome, OVGlyph* glyph);

OSStatus OVGetFontMetrics(const OVFontSpec& spec, OVFontMetrics* metrics);

// Width in pixels of a UTF-8 text (sum of rounded advances); -1 on failure.
int OVMeasureText(const OVFontSpec& spec, const std::string& utf8);

// Decodes UTF-8 into code points; malformed bytes become U+FFFD.
std::vector<uint32_t> OVDecodeUTF8(const std::string& utf8);
std::string OVEncodeUTF8(const std::vector<uint32_t>& codePoints);
