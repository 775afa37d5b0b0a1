// Theme text stand-in over FreeType; see QDThemeText.h.
#include "platform/carbon/qd/QDThemeText.h"
#include "platform/carbon/qd/QDTextBox.h"

#include <algorithm>

namespace {

const uint32_t kEllipsis = 0x2026;

// A width is a sum of whole-pixel advances, or -1 when measuring the line failed; OVTextDimensions
// turns that -1 into ioErr.
struct TextLine {
  std::vector<uint32_t> text;
  int width;
};

// Goes back through UTF-8 because OVMeasureText takes a string, so layout and truncation use the
// same rounded advances by which drawing moves the pen.
int Measure(const OVFontSpec& spec, const std::vector<uint32_t>& cps) {
  return OVMeasureText(spec, OVEncodeUTF8(cps));
}

// Splits at line breaks and, when wrapping, at blanks so that each line
// fits `wrapWidth` (a word longer than the width gets a line of its own).
std::vector<TextLine> LayOut(const OVFontSpec& spec, const std::string& utf8, bool wrap, int wrapWidth) {
  std::vector<TextLine> lines;
  std::vector<uint32_t> cps = OVDecodeUTF8(utf8);
  // Starting with one paragraph means empty text still lays out as one empty line, and a break at
  // the very end adds an empty line after it.
  std::vector<std::vector<uint32_t>> paragraphs(1);
  for (size_t i = 0; i < cps.size(); ++i) {
    if (cps[i] == '\r' || cps[i] == '\n') {
      // A CR LF pair is one break: "a\r\nb" gives two paragraphs, not three.
      if (cps[i] == '\r' && i + 1 < cps.size() && cps[i + 1] == '\n') ++i;
      paragraphs.emplace_back();
    } else {
      paragraphs.back().push_back(cps[i]);
    }
  }
  for (const auto& para : paragraphs) {
    if (!wrap) {
      lines.push_back({para, Measure(spec, para)});
      continue;
    }
    std::vector<uint32_t> current;
    size_t i = 0;
    while (i < para.size()) {
      size_t j = i;
      while (j < para.size() && para[j] != ' ') ++j;
      // The blank before a word is put back only when the line already holds something. So "a  b"
      // keeps both its blanks, while a blank that starts a paragraph is dropped.
      std::vector<uint32_t> candidate = current;
      if (!candidate.empty()) candidate.push_back(' ');
      candidate.insert(candidate.end(), para.begin() + (long)i, para.begin() + (long)j);
      // With a wrap width of 50, a line of 30, a blank of 4 and a word of 25 make 59, so the word
      // starts a new line. The test for an empty line lets an overlong word stand alone without an
      // empty line before it.
      if (!current.empty() && Measure(spec, candidate) > wrapWidth) {
        lines.push_back({current, Measure(spec, current)});
        current.assign(para.begin() + (long)i, para.begin() + (long)j);
      } else {
        current = candidate;
      }
      i = j < para.size() ? j + 1 : j;
    }
    // Pushed even when empty, so that a blank paragraph keeps its line height.
    lines.push_back({current, Measure(spec, current)});
  }
  return lines;
}

// Weighted mean of the two values, with 127 added to round to nearest. Coverage 255 gives src
// exactly and 0 gives dst; src 0 over dst 255 at coverage 128 gives 127.
uint8_t Blend(uint8_t dst, uint8_t src, int coverage) {
  return (uint8_t)((src * coverage + dst * (255 - coverage) + 127) / 255);
}

}  // namespace

OVFontSpec OVThemeFontSpec(ThemeFontID fontID) {
  switch (fontID) {
    case kThemeSystemFont: return {systemFont, normal, 13};
    case kThemeSmallSystemFont: return {systemFont, normal, 11};
    case kThemeSmallEmphasizedSystemFont: return {systemFont, bold, 11};
    case kThemeViewsFont: return {applFont, normal, 12};
    case kThemeEmphasizedSystemFont: return {systemFont, bold, 13};
    case kThemeApplicationFont: return {applFont, normal, 12};
    case kThemeLabelFont: return {applFont, normal, 10};
    // Unknown font IDs share this case and take the current port's font, read anew on each call.
    case kThemeCurrentPortFont:
    default: {
      GrafPtr port = nullptr;
      GetPort(&port);
      if (!port) return {applFont, normal, 12};
      return {port->txFont, port->txFace, (int16_t)(port->txSize > 0 ? port->txSize : 12)};
    }
  }
}

OSStatus GetThemeTextDimensions(const std::string& utf8, ThemeFontID fontID, ThemeDrawState,
                                Boolean wrapToWidth, Point* ioBounds, int16_t* outBaseline) {
  return OVTextDimensions(OVThemeFontSpec(fontID), utf8, wrapToWidth, ioBounds, outBaseline);
}

int OVWrappedTextHeight(const OVFontSpec& spec, const std::string& utf8, int width) {
  if (utf8.empty()) return 0;
  // The vertical part comes first in a Point; the second is the wrap width, clamped to what
  // int16_t holds. A width of 40000 wraps at 32767, a negative one at 0.
  Point size = {0, int16_t(std::clamp(width, 0, 32767))};
  return OVTextDimensions(spec, utf8, true, &size, nullptr) == noErr ? size.v : 0;
}

OSStatus OVTextDimensions(const OVFontSpec& spec, const std::string& utf8, bool wrapToWidth, Point* ioBounds,
                          int16_t* outBaseline) {
  if (!ioBounds) return paramErr;
  OVFontMetrics m;
  OSStatus err = OVGetFontMetrics(spec, &m);
  if (err != noErr) return err;
  // On entry ioBounds->h is the wrap width, and it matters only when wrapping. It is overwritten
  // with the measured width below, so a caller that reuses the Point must set it again.
  std::vector<TextLine> lines = LayOut(spec, utf8, wrapToWidth, ioBounds->h);
  int width = 0;
  for (const TextLine& l : lines) {
    if (l.width < 0) return ioErr;
    width = std::max(width, l.width);
  }
  int lineHeight = m.ascent + m.descent;
  // Leading goes only between lines: three lines with ascent 12, descent 4 and leading 2 make 3 *
  // 16 + 2 * 2 = 52.
  int height = (int)lines.size() * lineHeight + ((int)lines.size() - 1) * m.leading;
  ioBounds->h = (int16_t)std::min(width, 32767);
  ioBounds->v = (int16_t)std::min(height, 32767);
  // The baseline is that of the last line, counted from the bottom of the text, hence negative: a
  // descent of 4 gives -4.
  if (outBaseline) *outBaseline = (int16_t)-m.descent;
  return noErr;
}

// Draws from pen position h on baseline v and returns the distance moved. Without a port nothing
// is drawn, but the advances still add up; a glyph that fails ends the run, and the distance so
// far is returned.
int OVDrawGlyphRun(const OVFontSpec& spec, const std::vector<uint32_t>& codePoints, int h, int v,
                   const uint8_t rgba[4], const Rect& clip) {
  GrafPtr port = nullptr;
  GetPort(&port);
  OVCanvasChanged(port);
  int pen = h;
  for (uint32_t cp : codePoints) {
    OVGlyph g;
    if (OVRenderGlyph(spec, cp, false, &g) != noErr) break;
    if (port) {
      const PixMap& pm = port->pixMap;
      const Rect& b = pm.bounds;
      for (int r = 0; r < g.rows; ++r) {
        int y = v - g.top + r;
        // Both the pixmap bounds and the clip must contain the pixel, with bottom and right
        // excluded. This also keeps the address computed below inside the pixmap.
        if (y < std::max(b.top, clip.top) || y >= std::min(b.bottom, clip.bottom)) continue;
        for (int c = 0; c < g.width; ++c) {
          int x = pen + g.left + c;
          if (x < std::max(b.left, clip.left) || x >= std::min(b.right, clip.right)) continue;
          int cov = g.coverage[(size_t)r * g.width + c];
          if (!cov) continue;
          uint8_t* p = pm.baseAddr + (size_t)(y - b.top) * pm.rowBytes + (size_t)(x - b.left) * 4;
          for (int k = 0; k < 3; ++k) p[k] = Blend(p[k], rgba[k], cov);
          p[3] = 255;
        }
      }
    }
    pen += g.advance;
  }
  return pen - h;
}

OSStatus DrawThemeTextBox(const std::string& utf8, ThemeFontID fontID, ThemeDrawState state,
                          Boolean wrapToWidth, const Rect* box, int16_t just, void*) {
  if (!box) return paramErr;
  GrafPtr port = nullptr;
  GetPort(&port);
  if (!port) return paramErr;
  OVFontSpec spec = OVThemeFontSpec(fontID);
  OVFontMetrics m;
  OSStatus err = OVGetFontMetrics(spec, &m);
  if (err != noErr) return err;
  uint8_t rgba[4];
  OVColorToRGBA(&port->foreColor, rgba);
  if (state == kThemeStateInactive) rgba[0] = rgba[1] = rgba[2] = 128;
  const int boxWidth = box->right - box->left;
  int baseline = box->top + m.ascent;
  for (const TextLine& line : LayOut(spec, utf8, wrapToWidth, boxWidth)) {
    int h = box->left;
    // A line of 60 in a box of 100 starts 20 in. One of 140 starts 20 left of the box and loses
    // both ends to the clip.
    if (just == teCenter) h += (boxWidth - line.width) / 2;
    else if (just == teFlushRight) h += boxWidth - line.width;
    OVDrawGlyphRun(spec, line.text, h, baseline, rgba, *box);
    baseline += m.ascent + m.descent + m.leading;
    // Compares the top of the next line with the box, so a line that only partly fits is still
    // drawn and cut off by the clip.
    if (baseline - m.ascent >= box->bottom) break;
  }
  return noErr;
}

OSStatus TruncateThemeText(std::string* utf8, ThemeFontID fontID, ThemeDrawState, int16_t pixelWidthLimit,
                           TruncCode truncWhere, Boolean* truncated) {
  if (!utf8) return paramErr;
  if (truncated) *truncated = 0;
  if (truncWhere != truncEnd && truncWhere != truncMiddle) return paramErr;
  OVFontSpec spec = OVThemeFontSpec(fontID);
  int width = OVMeasureText(spec, *utf8);
  if (width < 0) return ioErr;
  if (width <= pixelWidthLimit) return noErr;
  const std::vector<uint32_t> cps = OVDecodeUTF8(*utf8);
  // Keep the most characters k for which the shortened text fits; in the
  // middle form the first ceil(k/2) and the last floor(k/2) are kept.
  auto shortened = [&](size_t k) {
    std::vector<uint32_t> out;
    size_t head = truncWhere == truncMiddle ? (k + 1) / 2 : k;
    size_t tail = k - head;
    out.insert(out.end(), cps.begin(), cps.begin() + (long)head);
    out.push_back(kEllipsis);
    out.insert(out.end(), cps.end() - (long)tail, cps.end());
    return out;
  };
  size_t lo = 0, hi = cps.size();  // k = lo always fits or is 0
  while (lo < hi) {
    // Rounding up is needed for the loop to end: with lo 3 and hi 4, rounding down would try 3
    // again forever.
    size_t mid = (lo + hi + 1) / 2;
    if (Measure(spec, shortened(mid)) <= pixelWidthLimit) lo = mid;
    else hi = mid - 1;
  }
  *utf8 = OVEncodeUTF8(shortened(lo));
  // When not even one character fits beside it, the result is the ellipsis alone, even if that is
  // wider than the limit.
  if (truncated) *truncated = 1;
  return noErr;
}

void OVDrawMacRomanText(const char* text, size_t length) {
  GrafPtr port = nullptr;
  GetPort(&port);
  if (!port || !text) return;
  std::vector<uint32_t> cps;
  for (size_t i = 0; i < length; ++i) cps.push_back(OVMacRomanToUnicode((uint8_t)text[i]));
  uint8_t rgba[4];
  OVColorToRGBA(&port->foreColor, rgba);
  OVFontSpec spec = OVThemeFontSpec(kThemeCurrentPortFont);
  int advance = OVDrawGlyphRun(spec, cps, port->penLoc.h, port->penLoc.v, rgba, port->pixMap.bounds);
  // Moving the pen lets the next call continue where this text ended.
  port->penLoc.h = (int16_t)(port->penLoc.h + advance);
}

int16_t OVMacRomanTextWidth(const char* text, size_t length) {
  if (!text) return 0;
  std::vector<uint32_t> cps;
  for (size_t i = 0; i < length; ++i) cps.push_back(OVMacRomanToUnicode((uint8_t)text[i]));
  int w = Measure(OVThemeFontSpec(kThemeCurrentPortFont), cps);
  // A failed measure of -1 is reported as width 0.
  return (int16_t)std::max(0, w);
}

namespace {

// The text of a CFString as UTF-8; false for null.
bool UTF8Of(CFStringRef text, std::string* utf8) {
  if (!text) return false;
  const char* p = CFStringGetCStringPtr(text, kCFStringEncodingUTF8);
  *utf8 = p ? p : "";
  return true;
}

}  // namespace

OSStatus GetThemeTextDimensions(CFStringRef text, ThemeFontID fontID, ThemeDrawState state, Boolean wrapToWidth,
                                Point* ioBounds, int16_t* outBaseline) {
  std::string utf8;
  if (!UTF8Of(text, &utf8)) return paramErr;
  return GetThemeTextDimensions(utf8, fontID, state, wrapToWidth, ioBounds, outBaseline);
}

OSStatus DrawThemeTextBox(CFStringRef text, ThemeFontID fontID, ThemeDrawState state, Boolean wrapToWidth,
                          const Rect* box, int16_t just, void* context) {
  std::string utf8;
  if (!UTF8Of(text, &utf8)) return paramErr;
  return DrawThemeTextBox(utf8, fontID, state, wrapToWidth, box, just, context);
}

OSStatus TruncateThemeText(CFMutableStringRef text, ThemeFontID fontID, ThemeDrawState state,
                           int16_t pixelWidthLimit, TruncCode truncWhere, Boolean* truncated) {
  if (truncated) *truncated = 0;
  std::string utf8;
  if (!UTF8Of(text, &utf8)) return paramErr;
  Boolean changed = 0;
  OSStatus err = TruncateThemeText(&utf8, fontID, state, pixelWidthLimit, truncWhere, &changed);
  if (err != noErr || !changed) return err;
  CFStringRef shorter = CFStringCreateWithCString(nullptr, utf8.c_str(), kCFStringEncodingUTF8);
  if (!shorter) return memFullErr;
  CFStringReplaceAll(text, shorter);
  CFRelease(shorter);
  // Set only once the string has been replaced, so a memFullErr return leaves it 0.
  if (truncated) *truncated = 1;
  return noErr;
}
