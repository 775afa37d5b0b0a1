// QuickDraw stand-in: canvases, the current port, pen drawing and CopyBits.
// See QDCanvas.h for what is implemented and the pixel contract.
#include "platform/carbon/qd/QDCanvas.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The single main screen: 32 bits deep, 1280 x 800 unless the presenter or a
// test sets its size (OVSetScreenBounds) and depth (OVSetScreenDepths);
// windows are placed and centred on it.
PixMap gScreenPixMap = {nullptr, 0, {0, 0, 800, 1280}, 32};
// A handle is a pointer to a pointer, so the screen's pixel map needs this named pointer for the
// device to refer to.
PixMapPtr gScreenPixMapRef = &gScreenPixMap;
GDevice gScreen = {&gScreenPixMapRef, {0, 0, 800, 1280}};
// The address of this variable is the screen's device handle; HasDepth and SetDepth recognise the
// screen by comparing with it.
GDPtr gScreenRef = &gScreen;

// Borrowed, not owned. Null is a legal state in which the pen calls do nothing.
CGrafPtr gCurrentPort = nullptr;  // main thread only
// Source of change counts: every change takes the next number, so a canvas
// made at the address of a freed one never looks unchanged.
uint32_t gChangeSerial = 0;
// Set by NewGWorld, UpdateGWorld and CopyBits, on success too; pen drawing leaves it alone.
OSErr gLastError = noErr;

int Width(const Rect& r) { return r.right - r.left; }
int Height(const Rect& r) { return r.bottom - r.top; }

// Sets the drawing state but not the pixels, which AllocatePixels supplies. pixMapRef points into
// the port itself, so a port must not be copied or moved in memory.
void InitPortState(OVGrafPort* port) {
  port->pixMapRef = &port->pixMap;
  port->foreColor = {0, 0, 0};
  port->backColor = {0xFFFF, 0xFFFF, 0xFFFF};
  port->penLoc = {0, 0};
  port->penSize = {1, 1};
  std::memset(port->penPat.pat, 0xFF, sizeof port->penPat.pat);
  port->txFont = 0;
  port->txSize = 0;
  port->txFace = normal;
  port->lockCount = 0;
  port->changeCount = ++gChangeSerial;
}

// Allocates pixels for bounds, filled with opaque white as a new GWorld is.
OSErr AllocatePixels(OVGrafPort* port, const Rect& bounds) {
  // Rows are packed without padding: a 100 x 50 canvas gets 400 bytes a row and 20000 in all.
  int w = Width(bounds), h = Height(bounds);
  if (w <= 0 || h <= 0) return paramErr;
  size_t rowBytes = (size_t)w * 4;
  size_t bytes = rowBytes * (size_t)h;
  auto* storage = static_cast<uint8_t*>(std::malloc(bytes));
  if (!storage) return memFullErr;
  std::memset(storage, 0xFF, bytes);
  // The old pixels go only after the new block is there, so a failed allocation leaves the port
  // unchanged. On a new port storage is null, which free accepts.
  std::free(port->storage);
  port->storage = storage;
  port->pixMap.baseAddr = storage;
  port->pixMap.rowBytes = (int32_t)rowBytes;
  port->pixMap.bounds = bounds;
  port->pixMap.pixelSize = 32;
  return noErr;
}

// Depth 0 is accepted as well and gives the same 32-bit canvas.
bool DepthSupported(int16_t depth) { return depth == 0 || depth == 32; }

// Intersection of r with the port's bounds; false when empty.
bool ClipToPort(const OVGrafPort* port, const Rect& r, Rect* out) {
  // The result is written even when it is empty, so callers must test the return value before
  // using it.
  const Rect& b = port->pixMap.bounds;
  out->top = std::max(r.top, b.top);
  out->left = std::max(r.left, b.left);
  out->bottom = std::min(r.bottom, b.bottom);
  out->right = std::min(r.right, b.right);
  return !EmptyRect(out);
}

// Takes local coordinates, which need not start at 0. With bounds starting at left 20, top 10 and
// 400 bytes a row, pixel h 22, v 11 lies at 1 * 400 + 2 * 4 = 408. Nothing is checked here:
// callers must clip first.
uint8_t* PixelAt(const PixMap& pm, int h, int v) {
  return pm.baseAddr + (size_t)(v - pm.bounds.top) * (size_t)pm.rowBytes +
         (size_t)(h - pm.bounds.left) * 4;
}

// The 8 x 8 tile is anchored to the local coordinates, not to the filled rectangle, so
// neighbouring fills join without a seam. The high bit is the leftmost pixel: h = 9 gives column
// 1, a shift by 6.
bool PatternBit(const Pattern& p, int h, int v) {
  return (p.pat[v & 7] >> (7 - (h & 7))) & 1;
}

// Fills r (clipped) with the fore colour where the pattern bit is set and
// the back colour elsewhere.
void FillWithPattern(OVGrafPort* port, const Rect& r, const Pattern& pat) {
  Rect c;
  if (!ClipToPort(port, r, &c)) return;
  // Counted only after clipping, so drawing that falls wholly outside the canvas does not mark it
  // as changed.
  port->changeCount = ++gChangeSerial;
  uint8_t fore[4], back[4];
  OVColorToRGBA(&port->foreColor, fore);
  OVColorToRGBA(&port->backColor, back);
  for (int v = c.top; v < c.bottom; ++v) {
    uint8_t* p = PixelAt(port->pixMap, c.left, v);
    for (int h = c.left; h < c.right; ++h, p += 4) std::memcpy(p, PatternBit(pat, h, v) ? fore : back, 4);
  }
}

// Ignores the pen and its pattern, which is what erasing needs.
void FillSolid(OVGrafPort* port, const Rect& r, const RGBColor& color) {
  Rect c;
  if (!ClipToPort(port, r, &c)) return;
  port->changeCount = ++gChangeSerial;
  uint8_t rgba[4];
  OVColorToRGBA(&color, rgba);
  for (int v = c.top; v < c.bottom; ++v) {
    uint8_t* p = PixelAt(port->pixMap, c.left, v);
    for (int h = c.left; h < c.right; ++h, p += 4) std::memcpy(p, rgba, 4);
  }
}

// The pen is a rectangle hanging below and to the right of each point.
void StampPen(OVGrafPort* port, int h, int v) {
  // A pen 2 wide and 3 high at h 5, v 5 covers columns 5 to 6 and rows 5 to 7.
  Rect r;
  r.left = (int16_t)h;
  r.top = (int16_t)v;
  r.right = (int16_t)(h + port->penSize.h);
  r.bottom = (int16_t)(v + port->penSize.v);
  FillWithPattern(port, r, port->penPat);
}

// Bresenham's line in whole numbers, with dv kept negative so that one error term serves both axes
// and every direction. From (0,0) to (4,2), dh = 4, dv = -2 and err starts at 2; the pen is
// stamped at (0,0), (1,1), (2,1), (3,2) and (4,2).
void DrawLine(OVGrafPort* port, int h0, int v0, int h1, int v1) {
  if (port->penSize.h <= 0 || port->penSize.v <= 0) return;
  int dh = std::abs(h1 - h0), dv = -std::abs(v1 - v0);
  int sh = h0 < h1 ? 1 : -1, sv = v0 < v1 ? 1 : -1;
  int err = dh + dv;
  for (;;) {
    StampPen(port, h0, v0);
    // Tested after the stamp, so both end points are drawn and a line of no length still leaves
    // one pen mark.
    if (h0 == h1 && v0 == v1) break;
    // Both tests below use this value from before the step; when both pass, the move is diagonal.
    int e2 = 2 * err;
    if (e2 >= dv) { err += dv; h0 += sh; }
    if (e2 <= dh) { err += dh; v0 += sv; }
  }
}

// One destination channel row of a box-filtered or nearest-neighbour copy.
// Source spans are in source pixel units relative to srcRect.
void ScaleCopy(const PixMap& src, const PixMap& dst, const Rect& sr, const Rect& dr, const Rect& clip) {
  // Source pixels per destination pixel, so above 1 means shrinking. Callers pass non-empty
  // rectangles, or these divisions would be by zero. Positions are measured from dr and not from
  // clip, so clipping hides part of the picture without shifting or rescaling it.
  const double sx = (double)Width(sr) / Width(dr);
  const double sy = (double)Height(sr) / Height(dr);
  const bool same = Width(sr) == Width(dr) && Height(sr) == Height(dr);
  if (same) {
    // The common case (windows, views): whole row spans.
    for (int v = clip.top; v < clip.bottom; ++v)
      std::memmove(PixelAt(dst, clip.left, v), PixelAt(src, sr.left + (clip.left - dr.left), sr.top + (v - dr.top)),
                   size_t(Width(clip)) * 4);
    return;
  }
  for (int v = clip.top; v < clip.bottom; ++v) {
    uint8_t* out = PixelAt(dst, clip.left, v);
    const double y0 = (v - dr.top) * sy, y1 = y0 + sy;
    for (int h = clip.left; h < clip.right; ++h, out += 4) {
      const double x0 = (h - dr.left) * sx, x1 = x0 + sx;
      // Both axes must be free of shrinking to come here; sx = 0.5 with sy = 2 is averaged below.
      // The half step samples at the destination pixel's centre: widening 2 pixels to 4 gives
      // 0.25, 0.75, 1.25 and 1.75, so source columns 0, 0, 1, 1.
      if (same || (sx <= 1.0 && sy <= 1.0)) {
        // Same size or enlarging: the nearest source pixel.
        int sh = std::min(Width(sr) - 1, (int)(x0 + (same ? 0.0 : sx * 0.5)));
        int svv = std::min(Height(sr) - 1, (int)(y0 + (same ? 0.0 : sy * 0.5)));
        std::memcpy(out, PixelAt(src, sr.left + sh, sr.top + svv), 4);
        continue;
      }
      // Shrinking: average the source pixels under the destination pixel,
      // each weighted by the area it covers.
      double acc[4] = {0, 0, 0, 0}, total = 0;
      // Reducing 3 pixels to 2 gives a span of 1.5: the first result weighs columns 0 and 1 by 1
      // and 0.5, the second weighs columns 1 and 2 by 0.5 and 1.
      for (int yy = (int)y0; yy < Height(sr) && yy < y1; ++yy) {
        double wy = std::min<double>(yy + 1, y1) - std::max<double>(yy, y0);
        if (wy <= 0) continue;
        for (int xx = (int)x0; xx < Width(sr) && xx < x1; ++xx) {
          double wx = std::min<double>(xx + 1, x1) - std::max<double>(xx, x0);
          if (wx <= 0) continue;
          const uint8_t* p = PixelAt(src, sr.left + xx, sr.top + yy);
          double w = wx * wy;
          for (int c = 0; c < 4; ++c) acc[c] += p[c] * w;
          total += w;
        }
      }
      // Dividing by the weight actually gathered keeps the brightness right when a span is cut at
      // the source's edge. The 0.5 rounds to nearest, and the cap keeps 255.5 within a byte.
      for (int c = 0; c < 4; ++c) out[c] = (uint8_t)std::min(255.0, acc[c] / total + 0.5);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Off-screen worlds

QDErr NewGWorld(GWorldPtr* world, int16_t depth, const Rect* bounds, void*, GDHandle, GWorldFlags) {
  if (!world || !bounds) return gLastError = paramErr;
  *world = nullptr;
  // The result is already null here, so a refused depth or a failed allocation leaves the caller
  // with null and not a stale pointer.
  if (!DepthSupported(depth)) return gLastError = cDepthErr;
  // Zeroed memory matters: AllocatePixels frees port->storage, which must be null the first time.
  auto* port = static_cast<OVGrafPort*>(std::calloc(1, sizeof(OVGrafPort)));
  if (!port) return gLastError = memFullErr;
  InitPortState(port);
  OSErr err = AllocatePixels(port, *bounds);
  if (err != noErr) {
    std::free(port);
    return gLastError = err;
  }
  *world = port;
  return gLastError = noErr;
}

// Returns 0 or gwFlagErr, with the detail in QDError. A null world is created; an equal size only
// moves the coordinates and keeps the pixels, as from {0,0,10,10} to {5,5,15,15}; another size
// replaces the pixels, which makes earlier base addresses stale. An existing port keeps its
// address, pen and colours throughout.
GWorldFlags UpdateGWorld(GWorldPtr* world, int16_t depth, const Rect* bounds, void* colorTable,
                         GDHandle device, GWorldFlags flags) {
  if (!world || !bounds || !DepthSupported(depth)) {
    gLastError = world && bounds ? (OSErr)cDepthErr : (OSErr)paramErr;
    return gwFlagErr;
  }
  if (!*world) return NewGWorld(world, depth, bounds, colorTable, device, flags) == noErr ? 0u : (GWorldFlags)gwFlagErr;
  const Rect& old = (*world)->pixMap.bounds;
  if (Width(old) == Width(*bounds) && Height(old) == Height(*bounds)) {
    (*world)->pixMap.bounds = *bounds;
    gLastError = noErr;
    return 0;
  }
  // A new size gets new (white) pixels; on failure the old ones stay.
  gLastError = AllocatePixels(*world, *bounds);
  return gLastError == noErr ? 0u : (GWorldFlags)gwFlagErr;
}

void DisposeGWorld(GWorldPtr world) {
  if (!world) return;
  // Clearing the current port turns later pen calls into no-ops instead of writes to freed memory.
  // Copies of the pointer that callers saved through GetPort or GetGWorld are not cleared.
  if (gCurrentPort == world) gCurrentPort = nullptr;
  std::free(world->storage);
  std::free(world);
}

// The handle points into the port, so it stays good across UpdateGWorld but ends with
// DisposeGWorld.
PixMapHandle GetGWorldPixMap(GWorldPtr world) { return world ? &world->pixMapRef : nullptr; }

// Locks nothing; it reports whether there are pixels to use. The screen's own map has none and
// gives 0.
Boolean LockPixels(PixMapHandle pm) { return pm && *pm && (*pm)->baseAddr ? 1 : 0; }

// Nothing to release, since canvas pixels do not move between a lock and an unlock.
void UnlockPixels(PixMapHandle) {}

Ptr GetPixBaseAddr(PixMapHandle pm) { return pm && *pm ? reinterpret_cast<Ptr>((*pm)->baseAddr) : nullptr; }

int32_t GetPixRowBytes(PixMapHandle pm) { return pm && *pm ? (*pm)->rowBytes : 0; }

int16_t GetPixDepth(PixMapHandle pm) { return pm && *pm ? (*pm)->pixelSize : 0; }

// ---------------------------------------------------------------------------
// Ports and screens

void GetGWorld(CGrafPtr* port, GDHandle* device) {
  if (port) *port = gCurrentPort;
  // The device is the main screen whatever the port, even for an off-screen world.
  if (device) *device = &gScreenRef;
}

// The device is ignored and the port is not checked; null selects no port.
void SetGWorld(CGrafPtr port, GDHandle) { gCurrentPort = port; }

void GetPort(GrafPtr* port) {
  if (port) *port = gCurrentPort;
}

void SetPort(GrafPtr port) { gCurrentPort = port; }

Rect* GetPortBounds(CGrafPtr port, Rect* bounds) {
  if (!bounds) return nullptr;
  *bounds = port ? port->pixMap.bounds : Rect{0, 0, 0, 0};
  return bounds;
}

// Hands out the port's own map, not a copy. CopyBits compares this address to see that it draws
// into the current port.
const BitMap* GetPortBitMapForCopyBits(CGrafPtr port) { return port ? &port->pixMap : nullptr; }

OSErr QDError() { return gLastError; }

namespace {
int16_t gDeepestScreenDepth = 32;         // what the screen's windows can take
void (*gDepthSwitcher)(int16_t) = nullptr;  // the presenter's; null headless
}  // namespace

// A true-colour display (24 bits or more) is drawn as our 32-bit canvases
// are: the off-screen worlds and contexts made at the device's depth need it.
static int16_t canvasDepth(int16_t displayDepth) { return displayDepth >= 24 ? 32 : displayDepth; }

void OVSetScreenDepths(int16_t current, int16_t deepest) {
  gScreenPixMap.pixelSize = canvasDepth(current);
  // The deepest depth is never below the current one. With 16 now and 24 at most, the pixel map
  // reads 16 while HasDepth answers 24 to a request for 24 bits or fewer.
  gDeepestScreenDepth = std::max(current, deepest);
}

// Null removes the switcher; SetDepth then just records the new depth.
void OVSetDepthSwitcher(void (*switcher)(int16_t depth)) { gDepthSwitcher = switcher; }

short HasDepth(GDHandle device, short depth, short, short) {
  if (device != &gScreenRef) return 0;
  return gDeepestScreenDepth >= depth ? gDeepestScreenDepth : 0;
}

OSErr SetDepth(GDHandle device, short mode, short, short) {
  // Checked before the switcher runs, so a refused mode changes nothing. Any mode from 1 up to the
  // deepest is accepted.
  if (device != &gScreenRef || mode <= 0 || mode > gDeepestScreenDepth) return paramErr;
  if (gDepthSwitcher) gDepthSwitcher(mode);
  // The switcher received the mode as given, but the recorded depth is the canvas's: mode 24 is
  // stored as 32.
  gScreenPixMap.pixelSize = canvasDepth(mode);
  return noErr;
}

GDHandle GetMainDevice() { return &gScreenRef; }
GDHandle GetGDevice() { return &gScreenRef; }
GDHandle GetNextDevice(GDHandle) { return nullptr; }
int16_t OVDeviceDepth(GDHandle device) {
  // Each link of the handle is tested, and a broken one gives 0.
  return device && *device && (*device)->gdPMap && *(*device)->gdPMap ? (*(*device)->gdPMap)->pixelSize : 0;
}

// ---------------------------------------------------------------------------
// Pen drawing

void RGBForeColor(const RGBColor* color) {
  if (gCurrentPort && color) gCurrentPort->foreColor = *color;
}
void RGBBackColor(const RGBColor* color) {
  if (gCurrentPort && color) gCurrentPort->backColor = *color;
}
void GetForeColor(RGBColor* color) {
  if (color) *color = gCurrentPort ? gCurrentPort->foreColor : RGBColor{0, 0, 0};
}
void GetBackColor(RGBColor* color) {
  if (color) *color = gCurrentPort ? gCurrentPort->backColor : RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
}
void PenSize(int16_t width, int16_t height) {
  // A Point holds the vertical value first, hence height before width here and v before h in
  // MoveTo and LineTo.
  if (gCurrentPort) gCurrentPort->penSize = {height, width};
}
void PenPat(const Pattern* pattern) {
  if (gCurrentPort && pattern) gCurrentPort->penPat = *pattern;
}
void PenNormal() {
  // Resets size and pattern only; the pen's location and the colours stay.
  if (!gCurrentPort) return;
  gCurrentPort->penSize = {1, 1};
  std::memset(gCurrentPort->penPat.pat, 0xFF, sizeof gCurrentPort->penPat.pat);
}
void GetPenState(PenState* state) {
  if (state == nullptr) return;
  *state = PenState{{0, 0}, {1, 1}, 8, {}};
  // The defaults are filled in first, so a caller without a current port still gets a usable pen:
  // 1 x 1 and solid.
  std::memset(state->pnPat.pat, 0xFF, sizeof state->pnPat.pat);
  if (!gCurrentPort) return;
  state->pnLoc = gCurrentPort->penLoc;
  state->pnSize = gCurrentPort->penSize;
  state->pnPat = gCurrentPort->penPat;
}
void SetPenState(const PenState* state) {
  if (!gCurrentPort || state == nullptr) return;
  // pnMode is not read back. The values are copied, so a pen saved from one port can be set in
  // another.
  gCurrentPort->penLoc = state->pnLoc;
  gCurrentPort->penSize = state->pnSize;
  gCurrentPort->penPat = state->pnPat;
}
void MoveTo(int16_t h, int16_t v) {
  if (gCurrentPort) gCurrentPort->penLoc = {v, h};
}
void Move(int16_t dh, int16_t dv) {
  if (gCurrentPort) MoveTo((int16_t)(gCurrentPort->penLoc.h + dh), (int16_t)(gCurrentPort->penLoc.v + dv));
}
void LineTo(int16_t h, int16_t v) {
  if (!gCurrentPort) return;
  // Both ends are stamped, so the next LineTo starts on this one's last mark and joined lines have
  // no gap.
  DrawLine(gCurrentPort, gCurrentPort->penLoc.h, gCurrentPort->penLoc.v, h, v);
  gCurrentPort->penLoc = {v, h};
}
void Line(int16_t dh, int16_t dv) {
  if (gCurrentPort) LineTo((int16_t)(gCurrentPort->penLoc.h + dh), (int16_t)(gCurrentPort->penLoc.v + dv));
}

void FrameRect(const Rect* r) {
  if (!gCurrentPort || !r || EmptyRect(r)) return;
  OVGrafPort* port = gCurrentPort;
  const int16_t pw = port->penSize.h, ph = port->penSize.v;
  if (pw <= 0 || ph <= 0) return;
  // The frame lies inside the rectangle: bands of pen height at top and
  // bottom, of pen width at left and right.
  Rect top = {r->top, r->left, (int16_t)std::min<int>(r->top + ph, r->bottom), r->right};
  // The limits stop a thick pen from leaving the rectangle: in one 4 high, a pen 6 high makes both
  // the top and the bottom band cover all 4 rows. With 10 x 10 and a 3 x 3 pen, the top band is
  // rows 0 to 2 and the bottom one rows 7 to 9.
  Rect bottom = {(int16_t)std::max<int>(r->bottom - ph, r->top), r->left, r->bottom, r->right};
  Rect left = {r->top, r->left, r->bottom, (int16_t)std::min<int>(r->left + pw, r->right)};
  Rect right = {r->top, (int16_t)std::max<int>(r->right - pw, r->left), r->bottom, r->right};
  // The bands overlap at the corners, which does no harm because the pattern is aligned to the
  // canvas and paints the same pixels again.
  for (const Rect* band : {&top, &bottom, &left, &right}) FillWithPattern(port, *band, port->penPat);
}

void PaintRect(const Rect* r) {
  if (gCurrentPort && r) FillWithPattern(gCurrentPort, *r, gCurrentPort->penPat);
}

void EraseRect(const Rect* r) {
  if (gCurrentPort && r) FillSolid(gCurrentPort, *r, gCurrentPort->backColor);
}

void FillRect(const Rect* r, const Pattern* pattern) {
  if (gCurrentPort && r && pattern) FillWithPattern(gCurrentPort, *r, *pattern);
}

void OVCanvasChanged(CGrafPtr port) {
  if (port) port->changeCount = ++gChangeSerial;
}

void InvertRect(const Rect* r) {
  Rect c;
  // Clipping comes before the count, as in the fills. Inverting the same rectangle twice restores
  // it: 0x30 becomes 0xCF and then 0x30 again.
  if (!gCurrentPort || !r || !ClipToPort(gCurrentPort, *r, &c)) return;
  gCurrentPort->changeCount = ++gChangeSerial;
  for (int v = c.top; v < c.bottom; ++v) {
    uint8_t* p = PixelAt(gCurrentPort->pixMap, c.left, v);
    for (int h = c.left; h < c.right; ++h, p += 4) {
      p[0] = (uint8_t)~p[0];
      p[1] = (uint8_t)~p[1];
      p[2] = (uint8_t)~p[2];
    }
  }
}

void TextFont(int16_t font) {
  // Only stored in the port, like the size and face below; no pixels change, so the change count
  // stays.
  if (gCurrentPort) gCurrentPort->txFont = font;
}
void TextSize(int16_t size) {
  if (gCurrentPort) gCurrentPort->txSize = size;
}
void TextFace(Style face) {
  if (gCurrentPort) gCurrentPort->txFace = face;
}

// ---------------------------------------------------------------------------
// CopyBits

void CopyBits(const BitMap* src, const BitMap* dst, const Rect* srcRect, const Rect* dstRect, int16_t mode,
              void* maskRegion) {
  // A map without pixels, such as the screen's, is refused here too.
  if (!src || !dst || !srcRect || !dstRect || !src->baseAddr || !dst->baseAddr) {
    gLastError = paramErr;
    return;
  }
  if ((mode != srcCopy && mode != ditherCopy) || maskRegion) {
    gLastError = paramErr;
    return;
  }
  gLastError = noErr;
  // An empty rectangle is no error: nothing is copied and QDError gives noErr. It also keeps the
  // divisions below from being by zero.
  if (EmptyRect(srcRect) || EmptyRect(dstRect)) return;
  // Copies into the current port (the usual case) mark it changed; other
  // destinations are marked by their owners.
  if (gCurrentPort && dst == &gCurrentPort->pixMap) gCurrentPort->changeCount = ++gChangeSerial;
  // The source rectangle must lie inside the source; a part outside it is
  // cut off together with the matching part of the destination.
  Rect sr = *srcRect, dr = *dstRect;
  // Destination pixels per source pixel, taken before any cropping so that the requested scale
  // still holds for the part that is left.
  const double kx = (double)Width(dr) / Width(sr), ky = (double)Height(dr) / Height(sr);
  const Rect& sb = src->bounds;
  Rect clippedSrc = {std::max(sr.top, sb.top), std::max(sr.left, sb.left), std::min(sr.bottom, sb.bottom),
                     std::min(sr.right, sb.right)};
  if (EmptyRect(&clippedSrc)) return;
  if (clippedSrc.top != sr.top || clippedSrc.left != sr.left || clippedSrc.bottom != sr.bottom ||
      clippedSrc.right != sr.right) {
    // With a source 100 wide, a srcRect from 50 to 150 and a dstRect from 0 to 200, kx is 2. The
    // source is cut to 50 to 100, and the destination to 0 to 100.
    dr.left = (int16_t)(dstRect->left + (int)((clippedSrc.left - sr.left) * kx));
    dr.top = (int16_t)(dstRect->top + (int)((clippedSrc.top - sr.top) * ky));
    dr.right = (int16_t)(dstRect->left + (int)((clippedSrc.right - sr.left) * kx));
    dr.bottom = (int16_t)(dstRect->top + (int)((clippedSrc.bottom - sr.top) * ky));
    sr = clippedSrc;
    // Rounding down can leave a thin strip with no destination pixels, and ScaleCopy would then
    // divide by zero.
    if (EmptyRect(&dr)) return;
  }
  const Rect& db = dst->bounds;
  Rect clip = {std::max(dr.top, db.top), std::max(dr.left, db.left), std::min(dr.bottom, db.bottom),
               std::min(dr.right, db.right)};
  // dr itself goes on uncropped, because ScaleCopy needs it to work out positions; clip only
  // limits what is written.
  if (EmptyRect(&clip)) return;
  if (src->baseAddr == dst->baseAddr) {
    // Overlapping copy within one canvas: work from a copy of the source.
    std::vector<uint8_t> copy((size_t)Height(sb) * (size_t)src->rowBytes);
    // The whole buffer is copied with the same row length and bounds, so source coordinates still
    // hold in it. Without it, rows already written could be read again as source, for instance
    // when scrolling down.
    std::memcpy(copy.data(), src->baseAddr, copy.size());
    PixMap tmp = *src;
    tmp.baseAddr = copy.data();
    ScaleCopy(tmp, *dst, sr, dr, clip);
    return;
  }
  ScaleCopy(*src, *dst, sr, dr, clip);
}

// ---------------------------------------------------------------------------
// Pixel-contract helpers

void OVFlipRowsRGBA(uint8_t* pixels, int width, int height, size_t rowBytes) {
  if (!pixels || width <= 0 || height <= 1) return;
  std::vector<uint8_t> tmp((size_t)width * 4);
  // Rows are swapped from the outside in, and the middle row of an odd height stays where it is.
  // Only width * 4 bytes move, so any padding at the end of a row is left alone.
  for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
    uint8_t* a = pixels + (size_t)top * rowBytes;
    uint8_t* b = pixels + (size_t)bottom * rowBytes;
    std::memcpy(tmp.data(), a, tmp.size());
    std::memcpy(a, b, tmp.size());
    std::memcpy(b, tmp.data(), tmp.size());
  }
}

void OVColorToRGBA(const RGBColor* color, uint8_t rgba[4]) {
  // Dropping the low byte makes 0x8000 and 0x80FF both 0x80, while 0xFFFF gives 255.
  rgba[0] = (uint8_t)(color->red >> 8);
  rgba[1] = (uint8_t)(color->green >> 8);
  rgba[2] = (uint8_t)(color->blue >> 8);
  rgba[3] = 255;
}
