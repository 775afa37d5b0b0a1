// QuickDraw value types (rectangles, points, colours, patterns) and the
// few extra status codes of the QuickDraw, AGL and QuickTime stand-ins;
// the scalar Mac types come from platform/system/MacTypes.h.
#pragma once

#include <cstdint>

#include "platform/system/MacTypes.h"

typedef float Float32;
typedef double Float64;
typedef char* Ptr;
typedef Ptr* Handle;

// Status codes used by the QuickDraw, AGL and QuickTime stand-ins beyond
// those of MacTypes.h (values of the Mac OS).
enum : int32_t {
  ioErr = -36,       // read or write failed
  unimpErr = -4      // asked for something this stand-in does not do
};

// QuickDraw rectangle: top and left inclusive, bottom and right exclusive;
// y grows downwards. Width = right - left, height = bottom - top.
struct Rect {
  int16_t top;
  int16_t left;
  int16_t bottom;
  int16_t right;
};

// QuickDraw point: v is the row (downwards), h the column.
struct Point {
  int16_t v;
  int16_t h;
};

// QuickDraw colour: 16-bit channels, 0 to 65535. An 8-bit value c maps to
// c * 257 when converted exactly, c * 256 where the Mac did so.
struct RGBColor {
  uint16_t red;
  uint16_t green;
  uint16_t blue;
};

// An 8 x 8 one-bit pattern; bit 7 of byte r is column 0 of row r.
struct Pattern {
  uint8_t pat[8];
};


inline void SetRect(Rect* r, int16_t left, int16_t top, int16_t right, int16_t bottom) {
  r->left = left; r->top = top; r->right = right; r->bottom = bottom;
}
inline void OffsetRect(Rect* r, int16_t dh, int16_t dv) {
  r->left += dh; r->right += dh; r->top += dv; r->bottom += dv;
}
inline bool EmptyRect(const Rect* r) { return r->bottom <= r->top || r->right <= r->left; }
