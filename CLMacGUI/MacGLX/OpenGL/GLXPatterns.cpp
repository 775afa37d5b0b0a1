// Bit patterns of the view: the polygon stipple table and the marquee pens.
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"

namespace {

// The 4 x 4 ordered-dither (Bayer) matrix: a pixel is set in pattern k when
// its matrix value is below k, so pattern k covers k/16 of the pixels and
// every pattern contains the ones before it. Pattern 8 is the checkerboard.
constexpr int kBayer4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// 16 patterns of 32 x 32 bits, 4 bytes a row, the leftmost pixel in the
// highest bit of the first byte (OpenGL's default unpacking of glPolygonStipple).
constexpr GLXStippleTable makeStipples() {
    GLXStippleTable table {};
    for (int k = 0; k < 16; ++k)
        for (int row = 0; row < 32; ++row)
            for (int column = 0; column < 32; ++column)
                if (kBayer4[row % 4][column % 4] < k)
                    table.pattern[k][row * 4 + column / 8] |= static_cast<GLubyte>(0x80 >> (column % 8));
    return table;
}

// Marquee pens: diagonal stripes four pixels wide, phase p shifted by p
// pixels, so drawing the phases in turn makes the dashes march.
constexpr Pattern antsPattern(int phase) {
    Pattern pattern {};
    for (int row = 0; row < 8; ++row)
        for (int column = 0; column < 8; ++column)
            if ((row + column + phase) % 8 < 4) pattern.pat[row] |= static_cast<uint8_t>(0x80 >> column);
    return pattern;
}

}  // namespace

constexpr GLXStippleTable _tpat = makeStipples();

const Pattern gAntsPatterns[7] = {antsPattern(0), antsPattern(1), antsPattern(2), antsPattern(3),
                                  antsPattern(4), antsPattern(5), antsPattern(6)};

namespace {

// The evaluation pointer: a square frame centred on the hot spot (15, 16)
// with a short tick inward from the middle of each side and a centre dot.
constexpr bool inCross(int x, int y) {
    const bool frame = ((x == 8 || x == 22) && y >= 9 && y <= 23) || ((y == 9 || y == 23) && x >= 8 && x <= 22);
    const bool ticks = (y == 16 && ((x >= 9 && x <= 11) || (x >= 19 && x <= 21))) ||
                       (x == 15 && ((y >= 10 && y <= 12) || (y >= 20 && y <= 22)));
    return frame || ticks || (x == 15 && y == 16);
}

// The outline: every pixel within one of the cross, so the black bitmap
// drawn first frames the yellow one.
constexpr bool inOutline(int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (x + dx >= 0 && x + dx < 32 && y + dy >= 0 && y + dy < 32 && inCross(x + dx, y + dy)) return true;
    return false;
}

// 32 rows of 4 bytes, bottom row first, the leftmost pixel in the high bit.
struct PointerBitmap {
    GLubyte bits[128];
};
template <bool (*Inside)(int, int)>
constexpr PointerBitmap makeBitmap() {
    PointerBitmap bitmap {};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if (Inside(x, y)) bitmap.bits[y * 4 + x / 8] |= static_cast<GLubyte>(0x80 >> (x % 8));
    return bitmap;
}
constexpr PointerBitmap kCross = makeBitmap<inCross>();
constexpr PointerBitmap kOutline = makeBitmap<inOutline>();

}  // namespace

const GLubyte* const gPointerCross = kCross.bits;
const GLubyte* const gPointerOutline = kOutline.bits;
