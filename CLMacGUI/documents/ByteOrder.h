// Explicit byte-order helpers. File records are read and written field by
// field through these, never by copying structs: OV_Get*/OV_Put* work on
// byte buffers in a named order; the swap* family converts single values in
// place between host order and the little-endian order of the files shared
// with the Windows version (on a little-endian host they change nothing).
#pragma once

#include <cstdint>
#include <cstring>

inline uint16_t OV_Get2LE(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t OV_Get4LE(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t OV_Get8LE(const uint8_t* p) { return OV_Get4LE(p) | (uint64_t(OV_Get4LE(p + 4)) << 32); }
inline uint16_t OV_Get2BE(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t OV_Get4BE(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline uint64_t OV_Get8BE(const uint8_t* p) { return (uint64_t(OV_Get4BE(p)) << 32) | OV_Get4BE(p + 4); }

inline void OV_Put2LE(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void OV_Put4LE(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void OV_Put8LE(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void OV_Put2BE(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void OV_Put4BE(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}
inline void OV_Put8BE(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (56 - 8 * i));
}

// Host order <-> little-endian, in place.
template <typename T>
inline void OV_SwapLE(T* value) {
    static_assert(sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8, "2, 4 or 8 bytes");
    uint8_t bytes[sizeof(T)];
    memcpy(bytes, value, sizeof(T));
    uint64_t v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) v |= uint64_t(bytes[i]) << (8 * i);  // read as LE
    // Writing the same number back in host order swaps on a big-endian host.
    if constexpr (sizeof(T) == 2) {
        uint16_t h = uint16_t(v);
        memcpy(value, &h, 2);
    } else if constexpr (sizeof(T) == 4) {
        uint32_t h = uint32_t(v);
        memcpy(value, &h, 4);
    } else {
        memcpy(value, &v, 8);
    }
}

inline void swapShort(int16_t* v) { OV_SwapLE(v); }
inline void swapUShort(uint16_t* v) { OV_SwapLE(v); }
inline void swapInt(int32_t* v) { OV_SwapLE(v); }
inline void swapUInt(uint32_t* v) { OV_SwapLE(v); }
inline void swapFloat(float* v) { OV_SwapLE(v); }
inline void swapDouble(double* v) { OV_SwapLE(v); }

inline void swapCopyShort(uint8_t* buffer, int16_t value) { OV_Put2LE(buffer, uint16_t(value)); }
inline void swapCopyInt(uint8_t* buffer, int32_t value) { OV_Put4LE(buffer, uint32_t(value)); }
inline void swapCopyFloat(uint8_t* buffer, float value) {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    OV_Put4LE(buffer, bits);
}
