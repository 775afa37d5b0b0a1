// Canvases: allocation, pen drawing and CopyBits with scaling.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/carbon/qd/QDCanvas.h"

namespace {

// Each drawing test builds a Canvas, which creates a GWorld and makes it the current port, then
// issues QuickDraw calls that act on that port and reads the resulting bytes back through At. The
// CopyBits tests name source and destination explicitly, so there the current port does not select
// the pixels. The row-flipping test needs no canvas and works on a plain buffer.
const RGBColor kBlack = {0, 0, 0}, kRed = {0xFFFF, 0, 0}, kBlue = {0, 0, 0xFFFF};

struct Canvas {
  explicit Canvas(int w, int h, int left = 0, int top = 0) {
    // Rect lists top and left first, unlike the arguments here: Canvas(2, 2, 100, 50) gives {50,
    // 100, 52, 102}.
    Rect b = {(int16_t)top, (int16_t)left, (int16_t)(top + h), (int16_t)(left + w)};
    // EXPECT rather than ASSERT, because a fatal assertion returns a value-less result and cannot
    // be used in a constructor.
    EXPECT_EQ(NewGWorld(&world, 32, &b, nullptr, nullptr, 0), noErr);
    SetGWorld(world, nullptr);
  }
  ~Canvas() { DisposeGWorld(world); }
  // Pixel in local coordinates.
  const uint8_t* At(int h, int v) const {
    const PixMap& pm = world->pixMap;
    // The bounds' origin is subtracted because local coordinates need not start at 0: with bounds
    // from (100, 50), At(101, 51) is one row plus 4 bytes into the buffer. Rows are stepped by
    // rowBytes, which may exceed width * 4.
    return pm.baseAddr + (size_t)(v - pm.bounds.top) * pm.rowBytes + (size_t)(h - pm.bounds.left) * 4;
  }
  // The cast to const selects the other overload; without it this function would call itself
  // forever.
  uint8_t* At(int h, int v) { return const_cast<uint8_t*>(static_cast<const Canvas*>(this)->At(h, v)); }
  void Set(int h, int v, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = At(h, v);
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = 255;
  }
  GWorldPtr world = nullptr;
};

TEST(QDCanvas, NewWorldIsWhiteRGBAWithRowBytes) {
  Canvas c(10, 4);
  PixMapHandle pm = GetGWorldPixMap(c.world);
  EXPECT_TRUE(LockPixels(pm));
  EXPECT_EQ(GetPixDepth(pm), 32);
  // Ten pixels of 4 bytes need 40; a longer, padded row is allowed.
  EXPECT_GE(GetPixRowBytes(pm), 40);
  EXPECT_EQ(GetPixRowBytes(pm) % 4, 0);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm));
  EXPECT_EQ(std::memcmp(p, "\xFF\xFF\xFF\xFF", 4), 0);
  Rect bounds;
  GetPortBounds(c.world, &bounds);
  EXPECT_EQ(bounds.right, 10);
  EXPECT_EQ(bounds.bottom, 4);
}

TEST(QDCanvas, RefusesWhatItCannotMake) {
  struct Case {
    const char* what;
    int16_t depth;
    Rect bounds;
    OSErr expected;
  } cases[] = {{"8-bit depth", 8, {0, 0, 4, 4}, cDepthErr},
               {"empty rectangle", 32, {0, 0, 0, 4}, paramErr},
               {"device depth", 0, {0, 0, 4, 4}, noErr}};
  for (const Case& c : cases) {
    GWorldPtr world = nullptr;
    EXPECT_EQ(NewGWorld(&world, c.depth, &c.bounds, nullptr, nullptr, 0), c.expected) << c.what;
    // A refused request must leave the pointer null, which also makes the DisposeGWorld call below
    // a null call.
    EXPECT_EQ(world != nullptr, c.expected == noErr) << c.what;
    DisposeGWorld(world);
  }
  DisposeGWorld(nullptr);
}

TEST(QDCanvas, UpdateResizesAndKeepsTheRecord) {
  Canvas c(8, 8);
  GWorldPtr before = c.world;
  Rect bigger = {0, 0, 20, 30};
  EXPECT_EQ(UpdateGWorld(&c.world, 32, &bigger, nullptr, nullptr, 0), 0u);
  // The record must stay at the same address, so that pointers to the world held elsewhere survive
  // a resize.
  EXPECT_EQ(c.world, before);
  Rect b;
  GetPortBounds(c.world, &b);
  EXPECT_EQ(b.right, 30);
  EXPECT_EQ(b.bottom, 20);
  EXPECT_GE(GetPixRowBytes(GetGWorldPixMap(c.world)), 120);
  Rect bad = {0, 0, 0, 0};
  EXPECT_EQ(UpdateGWorld(&c.world, 32, &bad, nullptr, nullptr, 0), (GWorldFlags)gwFlagErr);
  GetPortBounds(c.world, &b);
  EXPECT_EQ(b.right, 30) << "a failed update keeps the old pixels";
}

TEST(QDCanvas, PenDrawing) {
  Canvas c(12, 12);
  RGBForeColor(&kRed);
  // Covers columns 2 to 7 and rows 2 to 5, so (7, 5) is the last painted pixel.
  Rect r = {2, 2, 6, 8};  // top, left, bottom, right
  PaintRect(&r);
  EXPECT_EQ(c.At(2, 2)[0], 255);
  EXPECT_EQ(c.At(2, 2)[1], 0);
  EXPECT_EQ(c.At(7, 5)[1], 0);
  EXPECT_EQ(c.At(8, 5)[1], 255) << "right edge is exclusive";
  EXPECT_EQ(c.At(7, 6)[1], 255) << "bottom edge is exclusive";

  // Red (255, 0, 0) becomes (0, 255, 255); alpha is left at 255, or the pixels would turn
  // transparent.
  InvertRect(&r);
  EXPECT_EQ(c.At(3, 3)[0], 0);
  EXPECT_EQ(c.At(3, 3)[1], 255);
  EXPECT_EQ(c.At(3, 3)[3], 255);

  RGBBackColor(&kBlue);
  EraseRect(&r);
  EXPECT_EQ(c.At(3, 3)[2], 255);
  EXPECT_EQ(c.At(3, 3)[0], 0);

  RGBForeColor(&kBlack);
  // The frame grows inwards: columns 0 and 1 turn black, while column 2 at row 6, below the
  // earlier rectangle, stays white.
  PenSize(2, 2);
  Rect frame = {0, 0, 12, 12};
  FrameRect(&frame);
  EXPECT_EQ(c.At(1, 6)[0], 0) << "frame of pen width 2 on the left";
  EXPECT_EQ(c.At(2, 6)[0], 255);
  EXPECT_EQ(c.At(10, 11)[0], 0);

  PenNormal();
  MoveTo(0, 11);
  LineTo(11, 0);
  EXPECT_EQ(c.At(5, 6)[1], 0) << "anti-diagonal";
  EXPECT_EQ(c.world->penLoc.h, 11);

  // A half-set pattern draws fore and back colours alternately.
  const Pattern checker = {{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}};
  // One row, columns 4 and 5. Row 8 wraps to pattern byte 0, 0xAA, where column 4 is bit 3 (set)
  // and column 5 is bit 2 (clear).
  Rect small = {8, 4, 9, 6};
  FillRect(&small, &checker);
  EXPECT_EQ(c.At(4, 8)[2], 0);    // bit set: black
  EXPECT_EQ(c.At(5, 8)[2], 255);  // bit clear: blue back colour
}

TEST(QDCanvas, DrawingIsClippedToTheCanvas) {
  Canvas c(4, 4);
  RGBForeColor(&kRed);
  Rect huge = {-100, -100, 100, 100};
  PaintRect(&huge);
  EXPECT_EQ(c.At(3, 3)[1], 0);
  MoveTo(-50, 2);
  LineTo(50, 2);
  EXPECT_EQ(c.At(0, 2)[0], 255);
}

TEST(QDCopyBits, ScalesAndClips) {
  Canvas src(4, 4);
  // A 2 x 2 checker of black and white pixels in the top-left quarter,
  // red elsewhere.
  for (int v = 0; v < 4; ++v)
    for (int h = 0; h < 4; ++h) {
      if (h < 2 && v < 2) {
        // Black at (0, 0) and (1, 1), white at (1, 0) and (0, 1), so halving averages to 510 / 4 =
        // 127.5.
        uint8_t g = (h + v) % 2 ? 255 : 0;
        src.Set(h, v, g, g, g);
      } else {
        src.Set(h, v, 255, 0, 0);
      }
    }
  struct Case {
    const char* what;
    Rect srcRect, dstRect;
    int probeH, probeV;
    uint8_t r, g, b;
  } cases[] = {
      {"same size", {0, 0, 4, 4}, {0, 0, 4, 4}, 1, 0, 255, 255, 255},
      {"halved: 2x2 block averaged", {0, 0, 4, 4}, {0, 0, 2, 2}, 0, 0, 128, 128, 128},
      {"halved: red block", {0, 0, 4, 4}, {0, 0, 2, 2}, 1, 1, 255, 0, 0},
      {"doubled: nearest pixel", {0, 0, 2, 2}, {0, 0, 4, 4}, 2, 0, 255, 255, 255},
      {"doubled: nearest pixel 2", {0, 0, 2, 2}, {0, 0, 4, 4}, 1, 1, 0, 0, 0},
      {"offset destination", {2, 2, 4, 4}, {4, 4, 6, 6}, 5, 5, 255, 0, 0},
      {"clipped at the destination edge", {0, 0, 4, 4}, {6, 6, 10, 10}, 7, 6, 255, 255, 255},
  };
  for (const Case& c : cases) {
    // A fresh white destination for each case, so pixels left by one cannot satisfy the next.
    Canvas dst(8, 8);
    CopyBits(GetPortBitMapForCopyBits(src.world), GetPortBitMapForCopyBits(dst.world), &c.srcRect, &c.dstRect,
             srcCopy, nullptr);
    // CopyBits returns nothing; its status is read through QDError right after the call.
    EXPECT_EQ(QDError(), noErr) << c.what;
    const uint8_t* p = dst.At(c.probeH, c.probeV);
    // The tolerance of 1 admits 127.5 rounded either way.
    EXPECT_NEAR(p[0], c.r, 1) << c.what;
    EXPECT_NEAR(p[1], c.g, 1) << c.what;
    EXPECT_NEAR(p[2], c.b, 1) << c.what;
  }
}

TEST(QDCopyBits, HonoursBitMapBoundsAndRefusesOtherModes) {
  Canvas src(2, 2, 100, 50);  // local coordinates start at (100, 50)
  src.Set(101, 51, 0, 0, 255);
  Canvas dst(2, 2);
  // The source rectangle is in the source's own coordinates, so (101, 51) lands on (1, 1) of the
  // destination.
  Rect sr = {50, 100, 52, 102}, dr = {0, 0, 2, 2};
  CopyBits(GetPortBitMapForCopyBits(src.world), GetPortBitMapForCopyBits(dst.world), &sr, &dr, srcCopy, nullptr);
  EXPECT_EQ(dst.At(1, 1)[2], 255);
  EXPECT_EQ(dst.At(1, 1)[0], 0);
  CopyBits(GetPortBitMapForCopyBits(src.world), GetPortBitMapForCopyBits(dst.world), &sr, &dr, 1 /* srcOr */,
           nullptr);
  EXPECT_EQ(QDError(), paramErr);
}

TEST(QDPixels, FlipRowsReversesRowOrder) {
  uint8_t buf[3 * 8];  // 2 pixels wide, 3 rows, 8 bytes a row
  // Every byte holds its row number, so the rows 0, 1, 2 must read 2, 1, 0 afterwards, with the
  // middle one in place.
  for (int i = 0; i < 24; ++i) buf[i] = (uint8_t)(i / 8);
  OVFlipRowsRGBA(buf, 2, 3, 8);
  EXPECT_EQ(buf[0], 2);
  EXPECT_EQ(buf[8], 1);
  EXPECT_EQ(buf[16], 0);
}

}  // namespace
