// aglUseFont: FreeType glyphs (platform/carbon/qd/QDFonts.h) compiled as
// glBitmap display lists, one list per Mac Roman character code.
#include <vector>

#include "platform/agl/AGL.h"
#include "platform/agl/AGLInternal.h"
#include "platform/carbon/qd/QDFonts.h"

namespace {

// Unpack state that glBitmap reads while a list is compiled.
struct UnpackState {
  // SetUnpack and the brace list in aglUseFont rely on this field order.
  GLint alignment, rowLength, skipRows, skipPixels, lsbFirst, swapBytes;
};

UnpackState SaveUnpack() {
  UnpackState s;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &s.alignment);
  glGetIntegerv(GL_UNPACK_ROW_LENGTH, &s.rowLength);
  glGetIntegerv(GL_UNPACK_SKIP_ROWS, &s.skipRows);
  glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &s.skipPixels);
  glGetIntegerv(GL_UNPACK_LSB_FIRST, &s.lsbFirst);
  glGetIntegerv(GL_UNPACK_SWAP_BYTES, &s.swapBytes);
  return s;
}

void SetUnpack(const UnpackState& s) {
  glPixelStorei(GL_UNPACK_ALIGNMENT, s.alignment);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, s.rowLength);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, s.skipRows);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, s.skipPixels);
  glPixelStorei(GL_UNPACK_LSB_FIRST, s.lsbFirst);
  glPixelStorei(GL_UNPACK_SWAP_BYTES, s.swapBytes);
}

// One glyph as a glBitmap: rows bottom first, most significant bit leftmost,
// rows packed to whole bytes; the origin at the pen on the baseline.
void CompileGlyph(const OVGlyph& g, GLuint list) {
  // A glyph 10 pixels wide takes (10 + 7) / 8 = 2 bytes a row.
  const int rowBytes = (g.width + 7) / 8;
  std::vector<GLubyte> bits((size_t)rowBytes * (size_t)g.rows, 0);
  for (int r = 0; r < g.rows; ++r) {
    // Coverage row 0 is the top of the glyph but glBitmap reads from the bottom, so with 12 rows,
    // row 0 goes to row 11.
    GLubyte* out = bits.data() + (size_t)(g.rows - 1 - r) * rowBytes;
    // Coverage of 128 or more becomes a set bit. Column 10 sets 0x80 >> 2 = 0x20 in byte 1.
    for (int c = 0; c < g.width; ++c)
      if (g.coverage[(size_t)r * g.width + c] >= 128) out[c >> 3] |= (GLubyte)(0x80 >> (c & 7));
  }
  glNewList(list, GL_COMPILE);
  // With 12 rows and a top of 9, the y origin is 3, which puts three rows below the baseline. A
  // glyph without pixels passes null but still advances the pen.
  glBitmap(g.width, g.rows, (GLfloat)-g.left, (GLfloat)(g.rows - g.top), (GLfloat)g.advance, 0.0f,
           bits.empty() ? nullptr : bits.data());
  glEndList();
}

}  // namespace

GLboolean aglUseFont(AGLContext ctx, GLint fontID, Style face, GLint size, GLint first, GLint count, GLint base) {
  if (!ctx) {
    OVAGLSetError(AGL_BAD_CONTEXT);
    return GL_FALSE;
  }
  // The range must stay within the 256 character codes: first 200 with count 56 passes, count 57
  // fails. A count of 0 passes and compiles nothing.
  if (first < 0 || count < 0 || first + count > 256 || size <= 0 || size > 2048 || base <= 0) {
    OVAGLSetError(AGL_BAD_VALUE);
    return GL_FALSE;
  }
  const OVFontSpec spec{(int16_t)fontID, face, (int16_t)size};
  OVFontMetrics metrics;
  if (OVGetFontMetrics(spec, &metrics) != noErr) {
    OVAGLSetError(AGL_BAD_VALUE);
    return GL_FALSE;
  }
  AGLContext previous = aglGetCurrentContext();
  // Lists are compiled into whichever context is current, so ctx has to be current before any
  // OpenGL call below.
  if (previous != ctx && !aglSetCurrentContext(ctx)) return GL_FALSE;
  const UnpackState saved = SaveUnpack();
  SetUnpack(UnpackState{1, 0, 0, 0, 0, 0});
  GLboolean ok = GL_TRUE;
  for (GLint i = 0; i < count; ++i) {
    OVGlyph glyph;
    if (OVRenderGlyph(spec, OVMacRomanToUnicode((uint8_t)(first + i)), true, &glyph) != noErr) {
      // Leaving the loop instead of returning lets the unpack state and the previous context be
      // restored. Lists compiled before the failure remain.
      OVAGLSetError(AGL_BAD_VALUE);
      ok = GL_FALSE;
      break;
    }
    CompileGlyph(glyph, (GLuint)(base + i));
  }
  SetUnpack(saved);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  if (previous != ctx) aglSetCurrentContext(previous);
  return ok;
}
