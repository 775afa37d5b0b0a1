// Basic Mac OS scalar types and result codes that the platform stand-ins
// and the code above them share. Only what our code uses.
#pragma once

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#include <cstddef>
#include <cstdint>

typedef uint8_t  UInt8;
typedef int8_t   SInt8;
typedef uint16_t UInt16;
typedef int16_t  SInt16;
typedef uint32_t UInt32;
typedef int32_t  SInt32;
typedef uint64_t UInt64;
typedef int64_t  SInt64;
typedef unsigned char Boolean;

typedef SInt16 OSErr;          // classic result code
typedef SInt32 OSStatus;       // Carbon result code
typedef UInt32 FourCharCode;   // 'abcd' packed big-end first
typedef FourCharCode OSType;

// ---------------------------------------------------------------- more of the basic types
// Four-character codes may also be written as multi-character literals
// ('cmds'); g++ packs them as the Mac compilers did, and ov_platform passes
// -Wno-multichar on to everything that links it.

typedef float Float32;
typedef double Float64;
typedef FourCharCode ResType;
typedef UInt16 UniChar;
typedef UInt32 UniCharCount;
typedef unsigned char Str255[256];
typedef const unsigned char* ConstStr255Param;  // a Pascal string: length byte, then the characters
typedef unsigned char* StringPtr;
typedef const unsigned char* ConstStringPtr;
typedef SInt32 Fixed;
typedef long Size;
typedef UInt16 EventModifiers;
typedef SInt16 CharParameter;
typedef char* Ptr;
typedef Ptr* Handle;

// Rect and Point (QuickDraw) are in platform/carbon/qd/QDTypes.h.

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

// Result codes shared by several stand-ins (ioErr and unimpErr are in
// platform/carbon/qd/QDTypes.h).
constexpr OSStatus dskFulErr = -34;
constexpr OSStatus bdNamErr = -37;
constexpr OSStatus eofErr = -39;
constexpr OSStatus dupFNErr = -48;
constexpr OSStatus permErr = -54;
constexpr OSStatus wrPermErr = -61;
constexpr OSStatus dirNFErr = -120;
constexpr OSStatus diffVolErr = -123;
constexpr OSStatus resNotFound = -192;
constexpr OSStatus procNotFound = -600;
constexpr OSStatus errFSBadFSRef = -1401;
constexpr OSStatus errFSNotAFolder = -1407;
constexpr OSStatus errFSNoMoreItems = -1417;
constexpr OSStatus errFSRefsDifferent = -1420;
constexpr OSStatus errAECoercionFail = -1700;
constexpr OSStatus errInvalidWindowRef = -5600;
constexpr OSStatus errInvalidWindowProperty = -5603;
constexpr OSStatus errWindowPropertyNotFound = -5604;
constexpr OSStatus errWindowNotFound = -5610;
constexpr OSStatus errUnsupportedWindowAttributesForClass = -5620;
constexpr OSStatus menuItemNotFoundErr = -5622;
constexpr OSStatus menuNotFoundErr = -5623;
constexpr OSStatus errDataNotSupported = -30581;
constexpr OSStatus errUnknownControl = -30584;
constexpr OSStatus errCouldntSetFocus = -30585;
constexpr OSStatus errNoRootControl = -30586;
constexpr OSStatus errInvalidPartCode = -30588;
constexpr OSStatus errControlIsNotEmbedder = -30590;
constexpr OSStatus errDataSizeMismatch = -30591;
constexpr OSStatus errItemNotControl = -30596;
constexpr OSStatus controlHandleInvalidErr = -30599;

// Result codes are constants of type OSStatus (not enumerators), so a
// conditional that mixes them with other statuses stays free of warnings.
constexpr OSStatus noErr = 0;
constexpr OSStatus paramErr = -50;                 // bad parameter
constexpr OSStatus fnfErr = -43;                   // file not found
constexpr OSStatus memFullErr = -108;              // out of memory
constexpr OSStatus userCanceledErr = -128;         // cancelled by the user
constexpr OSStatus gestaltUndefSelectorErr = -5551;

// Packs four characters the way a Mac multi-character literal does.
constexpr FourCharCode OVFourCC(char a, char b, char c, char d) {
  return (FourCharCode(UInt8(a)) << 24) | (FourCharCode(UInt8(b)) << 16) |
         (FourCharCode(UInt8(c)) << 8) | FourCharCode(UInt8(d));
}
