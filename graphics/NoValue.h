// The no-value marker of grids and normals: the float with bit pattern
// 0x7FF00000 (every exponent bit set, so a NaN), written where a value is
// undefined (pruned points, points without a neighbour).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

inline float graphics_no_value() {
  const uint32_t bits = 0x7FF00000u;
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// True for infinities and NaNs, the marker among them.
inline bool graphics_non_finite(float v) { return !std::isfinite(v); }
