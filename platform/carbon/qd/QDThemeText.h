// Theme text stand-in: measuring, drawing and truncating text in the
// current port with FreeType (QDFonts.h).
//
//   [x] GetThemeTextDimensions (with and without wrapping)
//   [x] DrawThemeTextBox (flush left, centre, flush right; wrapping at blanks)
//   [x] TruncateThemeText (truncEnd, truncMiddle)
//   [x] Mac Roman text in the port font (OVDrawMacRomanText, OVMacRomanTextWidth)
//   [x] CFString arguments (thin over the UTF-8 forms)
//
// Differences from the Mac behaviour:
//   - Every call also takes the text as a UTF-8 string; the CFString forms
//     convert and call those. A null CFString is paramErr (the Mac crashes).
//   - Theme fonts are DejaVu Sans at the sizes of the Mac theme: system 13,
//     small system 11, small emphasized 11 bold, views 12, emphasized 13 bold,
//     application 12, label 10. kThemeCurrentPortFont uses the port's font,
//     size and face.
//   - Text is drawn with antialiased coverage blended over the canvas in the
//     port's fore colour; the inactive state draws in grey.
#pragma once

#include <string>

#include "platform/carbon/qd/QDCanvas.h"
#include "platform/carbon/qd/QDFonts.h"
#include "platform/cf/CFString.h"

typedef uint16_t ThemeFontID;
typedef uint32_t ThemeDrawState;
typedef int16_t TruncCode;

enum : ThemeFontID {
  kThemeSystemFont = 0,
  kThemeSmallSystemFont = 1,
  kThemeSmallEmphasizedSystemFont = 2,
  kThemeViewsFont = 3,
  kThemeEmphasizedSystemFont = 4,
  kThemeApplicationFont = 5,
  kThemeLabelFont = 6,
  kThemeCurrentPortFont = 200
};
enum : ThemeDrawState { kThemeStateInactive = 0, kThemeStateActive = 1, kThemeStatePressed = 2 };
enum : TruncCode { truncEnd = 0, truncMiddle = 0x4000 };
enum : int16_t { teFlushDefault = 0, teCenter = 1, teFlushRight = -1, teFlushLeft = -2 };

// The font that a theme font id stands for in the current port.
OVFontSpec OVThemeFontSpec(ThemeFontID fontID);

// ioBounds: in, the wrap width in h when wrapToWidth; out, width (h) and
// height (v) of the text. outBaseline: minus the descent of the last line.
OSStatus GetThemeTextDimensions(const std::string& utf8, ThemeFontID fontID, ThemeDrawState state,
                                Boolean wrapToWidth, Point* ioBounds, int16_t* outBaseline);

// Draws the text into the box of the current port, top-aligned, clipped to
// the box; `just` is one of the te constants. The context is unused.
OSStatus DrawThemeTextBox(const std::string& utf8, ThemeFontID fontID, ThemeDrawState state,
                          Boolean wrapToWidth, const Rect* box, int16_t just, void* context);

// Shortens the text to fit `pixelWidthLimit` by putting an ellipsis at the
// end or in the middle; `truncated` tells whether it was changed.
OSStatus TruncateThemeText(std::string* utf8, ThemeFontID fontID, ThemeDrawState state,
                           int16_t pixelWidthLimit, TruncCode truncWhere, Boolean* truncated);

// The same with CFString texts; the truncated text replaces the content of
// the mutable string.
OSStatus GetThemeTextDimensions(CFStringRef text, ThemeFontID fontID, ThemeDrawState state, Boolean wrapToWidth,
                                Point* ioBounds, int16_t* outBaseline);
OSStatus DrawThemeTextBox(CFStringRef text, ThemeFontID fontID, ThemeDrawState state, Boolean wrapToWidth,
                          const Rect* box, int16_t just, void* context);
OSStatus TruncateThemeText(CFMutableStringRef text, ThemeFontID fontID, ThemeDrawState state,
                           int16_t pixelWidthLimit, TruncCode truncWhere, Boolean* truncated);

// Mac Roman text in the port's font at the pen location (the baseline);
// the pen moves to the end of the text.
void OVDrawMacRomanText(const char* text, size_t length);
int16_t OVMacRomanTextWidth(const char* text, size_t length);

// Draws code points with their baseline at (h, v) of the current port in
// colour `rgba`, clipped to `clip`; returns the pen advance.
int OVDrawGlyphRun(const OVFontSpec& spec, const std::vector<uint32_t>& codePoints, int h, int v,
                   const uint8_t rgba[4], const Rect& clip);
