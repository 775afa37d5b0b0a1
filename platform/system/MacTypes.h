// Basic Mac OS scalar types and result codes that the platform stand-ins
// and the code above them share. Only what our code uses.
#pragma once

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

enum {
  noErr = 0,
  paramErr = -50,              // bad parameter
  fnfErr = -43,                // file not found
  memFullErr = -108,           // out of memory
  userCanceledErr = -128,      // cancelled by the user
  gestaltUndefSelectorErr = -5551
};

// Packs four characters the way a Mac multi-character literal does.
constexpr FourCharCode OVFourCC(char a, char b, char c, char d) {
  return (FourCharCode(UInt8(a)) << 24) | (FourCharCode(UInt8(b)) << 16) |
         (FourCharCode(UInt8(c)) << 8) | FourCharCode(UInt8(d));
}
