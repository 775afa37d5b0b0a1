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

constexpr OSStatus noErr = 0;
constexpr OSStatus paramErr = -50;
constexpr OSStatus memFullErr = -108;
constexpr OSStatus fnfErr = -43;
constexpr OSStatus dupFNErr = -48;
constexpr OSStatus dirNFErr = -120;
constexpr OSStatus ioErr = -36;
constexpr OSStatus eofErr = -39;
constexpr OSStatus permErr = -54;
constexpr OSStatus wrPermErr = -61;
constexpr OSStatus bdNamErr = -37;
constexpr OSStatus userCanceledErr = -128;
constexpr OSStatus resNotFound = -192;
constexpr OSStatus errAECoercionFail = -1700;
constexpr OSStatus diffVolErr = -123;
constexpr OSStatus errFSRefsDifferent = -1420;
constexpr OSStatus errFSBadFSRef = -1401;
constexpr OSStatus errFSNotAFolder = -1407;
constexpr OSStatus errFSNoMoreItems = -1417;
constexpr OSStatus unimpErr = -4;
constexpr OSStatus procNotFound = -600;
constexpr OSStatus errUnknownControl = -30584;
constexpr OSStatus errDataNotSupported = -30581;
constexpr OSStatus errDataSizeMismatch = -30591;
constexpr OSStatus errInvalidPartCode = -30588;
constexpr OSStatus errControlIsNotEmbedder = -30590;
constexpr OSStatus controlHandleInvalidErr = -30599;
constexpr OSStatus errCouldntSetFocus = -30585;
constexpr OSStatus errNoRootControl = -30586;
constexpr OSStatus errItemNotControl = -30596;
constexpr OSStatus menuItemNotFoundErr = -5622;
constexpr OSStatus menuNotFoundErr = -5623;
constexpr OSStatus errWindowPropertyNotFound = -5604;
constexpr OSStatus errInvalidWindowRef = -5600;
constexpr OSStatus errWindowNotFound = -5610;
constexpr OSStatus errUnsupportedWindowAttributesForClass = -5620;
constexpr OSStatus errInvalidWindowProperty = -5603;
constexpr OSStatus gestaltUndefSelectorErr = -5551;

// Makes a four-character code from text, for tests and data files.
constexpr FourCharCode OVFourCC(const char (&s)[5]) {
  return (FourCharCode(UInt8(s[0])) << 24) | (FourCharCode(UInt8(s[1])) << 16) |
         (FourCharCode(UInt8(s[2])) << 8) | FourCharCode(UInt8(s[3]));
}
