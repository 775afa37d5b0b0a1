// Basic Mac OS value types and status codes shared by the platform layer.
// Only the small records that the QuickDraw, AGL and QuickTime stand-ins
// pass around live here; other platform modules include this header rather
// than defining their own copies.
#pragma once

#include <cstdint>

typedef uint8_t UInt8;
typedef int8_t SInt8;
typedef uint16_t UInt16;
typedef int16_t SInt16;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef int64_t SInt64;
typedef uint64_t UInt64;
typedef unsigned char Boolean;  // 0 false, 1 true, as the Mac interfaces pass it
typedef int32_t OSStatus;       // 0 success, negative system codes
typedef int16_t OSErr;
typedef uint32_t FourCharCode;
typedef FourCharCode OSType;
typedef char* Ptr;
typedef Ptr* Handle;
typedef float Float32;
typedef double Float64;

// Status codes used by the stand-ins (values of the Mac OS).
enum : int32_t {
  noErr = 0,
  paramErr = -50,    // a bad argument
  memFullErr = -108, // out of memory
  nilHandleErr = -109,
  fnfErr = -43,      // file not found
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

constexpr FourCharCode OVFourCC(char a, char b, char c, char d) {
  return ((uint32_t)(uint8_t)a << 24) | ((uint32_t)(uint8_t)b << 16) |
         ((uint32_t)(uint8_t)c << 8) | (uint32_t)(uint8_t)d;
}

inline void SetRect(Rect* r, int16_t left, int16_t top, int16_t right, int16_t bottom) {
  r->left = left; r->top = top; r->right = right; r->bottom = bottom;
}
inline void OffsetRect(Rect* r, int16_t dh, int16_t dv) {
  r->left += dh; r->right += dh; r->top += dv; r->bottom += dv;
}
inline bool EmptyRect(const Rect* r) { return r->bottom <= r->top || r->right <= r->left; }
