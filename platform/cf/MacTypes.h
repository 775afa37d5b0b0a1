// Basic Mac scalar types, status codes and geometry records shared by every
// platform stand-in. Four-character codes are written as multi-character
// literals ('cmds'), which g++ packs big-endian exactly as the Mac compilers
// did; ov_platform passes -Wno-multichar on to everything that links it.
//
// [x] integer, Boolean, OSType, OSStatus types
// [x] Rect, Point, HIPoint, HIRect, HISize
// [x] the status codes shared across modules
// Differences from the Mac behaviour:
// - Handles and master pointers do not exist; callers hold plain pointers.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint8_t UInt8;
typedef int8_t SInt8;
typedef uint16_t UInt16;
typedef int16_t SInt16;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef uint64_t UInt64;
typedef int64_t SInt64;
typedef float Float32;
typedef double Float64;
typedef unsigned char Boolean;
typedef UInt32 FourCharCode;
typedef FourCharCode OSType;
typedef FourCharCode ResType;
typedef SInt32 OSStatus;
typedef SInt16 OSErr;
typedef UInt16 UniChar;
typedef UInt32 UniCharCount;
typedef unsigned char Str255[256];
typedef unsigned char* StringPtr;
typedef const unsigned char* ConstStringPtr;
typedef SInt32 Fixed;
typedef long Size;
typedef UInt16 EventModifiers;
typedef SInt16 CharParameter;
typedef char* Ptr;
typedef Ptr* Handle;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// QuickDraw rectangle: 16-bit window or screen coordinates, bottom and right
// exclusive.
struct Rect {
  SInt16 top;
  SInt16 left;
  SInt16 bottom;
  SInt16 right;
};

struct Point {
  SInt16 v;
  SInt16 h;
};

struct CGPoint {
  double x;
  double y;
};
struct CGSize {
  double width;
  double height;
};
struct CGRect {
  CGPoint origin;
  CGSize size;
};
typedef CGPoint HIPoint;
typedef CGSize HISize;
typedef CGRect HIRect;

enum : OSStatus {
  noErr = 0,
  paramErr = -50,
  memFullErr = -108,
  fnfErr = -43,
  dupFNErr = -48,
  dirNFErr = -120,
  ioErr = -36,
  eofErr = -39,
  permErr = -54,
  wrPermErr = -61,
  bdNamErr = -37,
  userCanceledErr = -128,
  resNotFound = -192,
  errAECoercionFail = -1700,
  diffVolErr = -123,
  errFSRefsDifferent = -1420,
  errFSBadFSRef = -1401,
  errFSNotAFolder = -1407,
  errFSNoMoreItems = -1417,
  unimpErr = -4,
  procNotFound = -600,
  errUnknownControl = -30584,
  errDataNotSupported = -30581,
  errDataSizeMismatch = -30591,
  errInvalidPartCode = -30588,
  errControlIsNotEmbedder = -30590,
  controlHandleInvalidErr = -30599,
  errCouldntSetFocus = -30585,
  errNoRootControl = -30586,
  errItemNotControl = -30596,
  menuItemNotFoundErr = -5622,
  menuNotFoundErr = -5623,
  errWindowPropertyNotFound = -5604,
  errInvalidWindowRef = -5600,
  errWindowNotFound = -5610,
  errUnsupportedWindowAttributesForClass = -5620,
  errInvalidWindowProperty = -5603,
  gestaltUndefSelectorErr = -5551,
};

// Makes a four-character code from text, for tests and data files.
constexpr FourCharCode OVFourCC(const char (&s)[5]) {
  return (FourCharCode(UInt8(s[0])) << 24) | (FourCharCode(UInt8(s[1])) << 16) |
         (FourCharCode(UInt8(s[2])) << 8) | FourCharCode(UInt8(s[3]));
}
