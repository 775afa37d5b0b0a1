// Fonts of the platform layer over FreeType; see QDFonts.h.
#include "platform/carbon/qd/QDFonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <mutex>
#include <strings.h>

namespace {

const char* const kDefaultFontFolder = "/usr/share/fonts/truetype/dejavu";

// Mac Roman 0x80-0xFF.
const uint16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};

struct NamedFont {
  const char* name;
  int16_t id;
};
const NamedFont kFontNames[] = {
    {"System", systemFont},      {"Chicago", systemFont},       {"Lucida Grande", systemFont},
    {"Application", applFont},   {"New York", kFontIDNewYork},  {"Geneva", kFontIDGeneva},
    {"Monaco", kFontIDMonaco},   {"Times", kFontIDTimes},       {"Times New Roman", kFontIDTimes},
    {"Helvetica", kFontIDHelvetica}, {"Arial", kFontIDHelvetica}, {"Courier", kFontIDCourier},
    {"Courier New", kFontIDCourier}, {"DejaVu Sans", kFontIDGeneva}, {"DejaVu Serif", kFontIDTimes},
    {"DejaVu Sans Mono", kFontIDMonaco}};

enum class Family { Sans, Serif, Mono };

Family FamilyOf(int16_t fontID) {
  switch (fontID) {
    case kFontIDNewYork:
    case kFontIDTimes:
      return Family::Serif;
    case kFontIDMonaco:
    case kFontIDCourier:
      return Family::Mono;
    default:
      return Family::Sans;
  }
}

// FreeType state: one library and one face per file, guarded by a mutex
// because FreeType faces are not safe to share between threads.
std::mutex gFontMutex;
FT_Library gLibrary = nullptr;
std::map<std::string, FT_Face> gFaces;
std::string gFontFolder = kDefaultFontFolder;

// The face files of each family, indexed by style (bold 1, italic 2).
const char* const kFaceFiles[3][4] = {
    {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf", "DejaVuSans-BoldOblique.ttf"},
    {"DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf", "DejaVuSerif-Italic.ttf", "DejaVuSerif-BoldItalic.ttf"},
    {"DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf", "DejaVuSansMono-Oblique.ttf",
     "DejaVuSansMono-BoldOblique.ttf"}};

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The installed face nearest to a request, and the styles FreeType must
// make because that face lacks them. Within the family, a face with fewer
// of the asked styles comes after one with more (bold-italic, then bold,
// then italic, then regular); then the sans family, which every install has.
struct ResolvedFace {
  std::string path;
  bool synthBold = false;
  bool synthItalic = false;
};

ResolvedFace ResolveFaceUncached(int16_t fontID, int16_t face) {
  const int wanted = (face & 1) | (face & 2);  // bold 1, italic 2
  const int tries[4] = {wanted, wanted & 1, wanted & 2, 0};
  const int families[2] = {(int)FamilyOf(fontID), (int)Family::Sans};
  for (int family : families) {
    for (int style : tries) {
      if ((style & wanted) != style) continue;
      std::string path = gFontFolder + "/" + kFaceFiles[family][style];
      if (!IsFile(path)) continue;
      return ResolvedFace{path, (wanted & 1) && !(style & 1), (wanted & 2) && !(style & 2)};
    }
  }
  return ResolvedFace{gFontFolder + "/" + kFaceFiles[(int)FamilyOf(fontID)][wanted], false, false};
}

// Resolving looks at the font files on disk; the answer is kept per font
// folder, family and style (text is measured and drawn very often).
ResolvedFace ResolveFace(int16_t fontID, int16_t face) {
  static std::map<std::tuple<std::string, int16_t, int16_t>, ResolvedFace> known;
  const auto key = std::make_tuple(gFontFolder, fontID, int16_t(face & 3));
  auto it = known.find(key);
  if (it == known.end()) it = known.emplace(key, ResolveFaceUncached(fontID, face)).first;
  return it->second;
}

FT_Face FaceFor(const std::string& path) {
  if (!gLibrary && FT_Init_FreeType(&gLibrary) != 0) return nullptr;
  auto it = gFaces.find(path);
  if (it != gFaces.end()) return it->second;
  FT_Face face = nullptr;
  if (FT_New_Face(gLibrary, path.c_str(), 0, &face) != 0) return nullptr;
  gFaces[path] = face;
  return face;
}

// A face set to the request's size, with the styles still to be made.
struct StyledFace {
  FT_Face face = nullptr;
  bool synthBold = false;
  bool synthItalic = false;
};

StyledFace SizedFace(const OVFontSpec& spec) {
  const ResolvedFace resolved = ResolveFace(spec.fontID, spec.face);
  StyledFace styled{FaceFor(resolved.path), resolved.synthBold, resolved.synthItalic};
  if (!styled.face) return StyledFace{};
  int size = spec.size > 0 ? spec.size : 12;
  if (FT_Set_Pixel_Sizes(styled.face, 0, (FT_UInt)size) != 0) return StyledFace{};
  return styled;
}

// Loads a glyph into the face's slot and makes the missing styles: an
// oblique shear for italic, emboldening for bold (which widens the advance,
// so measuring loads glyphs the same way as drawing).
FT_Error LoadStyledGlyph(const StyledFace& styled, uint32_t codePoint) {
  // The same hinting for every use, so that advances never depend on
  // whether the glyph is drawn antialiased or as a one-bit bitmap.
  FT_Error error = FT_Load_Glyph(styled.face, FT_Get_Char_Index(styled.face, codePoint), FT_LOAD_DEFAULT);
  if (error != 0) return error;
  if (styled.synthItalic) FT_GlyphSlot_Oblique(styled.face->glyph);
  if (styled.synthBold) FT_GlyphSlot_Embolden(styled.face->glyph);
  return 0;
}

bool IsControl(uint32_t cp) { return cp < 0x20 || cp == 0x7F; }

int RoundedAdvance(FT_Face face) { return (int)((face->glyph->advance.x + 32) >> 6); }

}  // namespace

int16_t OVFontIDFromName(const char* name) {
  if (!name) return applFont;
  for (const NamedFont& f : kFontNames)
    if (strcasecmp(f.name, name) == 0) return f.id;
  return applFont;
}

void GetFNum(ConstStr255Param name, short* familyID) {
  if (!familyID) return;
  *familyID = systemFont;
  if (!name) return;
  const std::string text(reinterpret_cast<const char*>(name + 1), name[0]);
  for (const NamedFont& f : kFontNames)
    if (strcasecmp(f.name, text.c_str()) == 0) *familyID = f.id;
}

std::string OVFontFilePath(int16_t fontID, int16_t face) {
  std::lock_guard<std::mutex> lock(gFontMutex);
  return ResolveFace(fontID, face).path;
}

std::string OVSetFontFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(gFontMutex);
  std::string previous = gFontFolder;
  gFontFolder = folder.empty() ? std::string(kDefaultFontFolder) : folder;
  return previous;
}

uint32_t OVMacRomanToUnicode(uint8_t code) {
  if (code >= 0x80) return kMacRomanHigh[code - 0x80];
  switch (code) {  // the symbols of the Mac system font in the control range
    case 0x11: return 0x2318;  // command key
    case 0x12: return 0x2713;  // check mark
    case 0x13: return 0x25C6;  // diamond
    case 0x14: return 0xF8FF;  // the maker's logo (no glyph here)
    default: return code;
  }
}

OSStatus OVRenderGlyph(const OVFontSpec& spec, uint32_t codePoint, bool monochrome, OVGlyph* glyph) {
  if (!glyph) return paramErr;
  *glyph = OVGlyph{0, 0, 0, 0, 0, {}};
  std::lock_guard<std::mutex> lock(gFontMutex);
  const StyledFace styled = SizedFace(spec);
  if (!styled.face) return fnfErr;
  if (IsControl(codePoint)) return noErr;
  // Rendered glyphs are kept per face, size, made styles and mode: text is
  // drawn again and again (tables redraw every visible cell on a scroll).
  static std::map<std::tuple<FT_Face, int, bool, bool, bool, uint32_t>, OVGlyph> rendered;
  const auto key = std::make_tuple(styled.face, spec.size > 0 ? int(spec.size) : 12, styled.synthBold,
                                   styled.synthItalic, monochrome, codePoint);
  if (auto it = rendered.find(key); it != rendered.end()) {
    *glyph = it->second;
    return noErr;
  }
  if (LoadStyledGlyph(styled, codePoint) != 0) return ioErr;
  FT_Face face = styled.face;
  FT_GlyphSlot slot = face->glyph;
  if (FT_Render_Glyph(slot, monochrome ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) return ioErr;
  const FT_Bitmap& bm = slot->bitmap;
  glyph->width = (int)bm.width;
  glyph->rows = (int)bm.rows;
  glyph->left = slot->bitmap_left;
  glyph->top = slot->bitmap_top;
  glyph->advance = RoundedAdvance(face);
  glyph->coverage.assign((size_t)glyph->width * glyph->rows, 0);
  for (int r = 0; r < glyph->rows; ++r) {
    const uint8_t* row = bm.buffer + (ptrdiff_t)r * bm.pitch;
    for (int c = 0; c < glyph->width; ++c) {
      uint8_t v = bm.pixel_mode == FT_PIXEL_MODE_MONO ? (((row[c >> 3] >> (7 - (c & 7))) & 1) ? 255 : 0) : row[c];
      glyph->coverage[(size_t)r * glyph->width + c] = v;
    }
  }
  rendered.emplace(key, *glyph);
  return noErr;
}

OSStatus OVGetFontMetrics(const OVFontSpec& spec, OVFontMetrics* metrics) {
  if (!metrics) return paramErr;
  std::lock_guard<std::mutex> lock(gFontMutex);
  FT_Face face = SizedFace(spec).face;
  if (!face) return fnfErr;
  const FT_Size_Metrics& m = face->size->metrics;
  metrics->ascent = (int)((m.ascender + 63) >> 6);
  metrics->descent = (int)((-m.descender + 63) >> 6);
  int height = (int)((m.height + 32) >> 6);
  metrics->leading = std::max(0, height - metrics->ascent - metrics->descent);
  return noErr;
}

int OVMeasureText(const OVFontSpec& spec, const std::string& utf8) {
  std::lock_guard<std::mutex> lock(gFontMutex);
  const StyledFace styled = SizedFace(spec);
  if (!styled.face) return -1;
  // Advances of glyphs already loaded once, per face, size and made styles.
  static std::map<std::tuple<FT_Face, int, bool, bool, uint32_t>, int> advances;
  const int size = spec.size > 0 ? spec.size : 12;
  int width = 0;
  for (uint32_t cp : OVDecodeUTF8(utf8)) {
    if (IsControl(cp)) continue;
    const auto key = std::make_tuple(styled.face, size, styled.synthBold, styled.synthItalic, cp);
    auto it = advances.find(key);
    if (it == advances.end()) {
      if (LoadStyledGlyph(styled, cp) != 0) return -1;
      it = advances.emplace(key, RoundedAdvance(styled.face)).first;
    }
    width += it->second;
  }
  return width;
}

std::vector<uint32_t> OVDecodeUTF8(const std::string& utf8) {
  std::vector<uint32_t> out;
  const size_t n = utf8.size();
  size_t i = 0;
  while (i < n) {
    const uint8_t b = (uint8_t)utf8[i];
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    const int extra = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    bool ok = extra > 0 && i + (size_t)extra < n;
    uint32_t cp = ok ? (uint32_t)(b & (0x3F >> extra)) : 0;
    for (int k = 1; ok && k <= extra; ++k) {
      const uint8_t c = (uint8_t)utf8[i + k];
      if ((c & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (c & 0x3F);
    }
    if (!ok) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += (size_t)extra + 1;
  }
  return out;
}

std::string OVEncodeUTF8(const std::vector<uint32_t>& codePoints) {
  std::string out;
  for (uint32_t cp : codePoints) {
    if (cp < 0x80) {
      out += (char)cp;
    } else if (cp < 0x800) {
      out += (char)(0xC0 | (cp >> 6));
      out += (char)(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += (char)(0xE0 | (cp >> 12));
      out += (char)(0x80 | ((cp >> 6) & 0x3F));
      out += (char)(0x80 | (cp & 0x3F));
    } else {
      out += (char)(0xF0 | (cp >> 18));
      out += (char)(0x80 | ((cp >> 12) & 0x3F));
      out += (char)(0x80 | ((cp >> 6) & 0x3F));
      out += (char)(0x80 | (cp & 0x3F));
    }
  }
  return out;
}
