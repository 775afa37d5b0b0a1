// QuickDraw stand-in: RGBA canvases in place of graphics ports and
// off-screen worlds, the current port, pen drawing and CopyBits.
//
//   [x] NewGWorld / UpdateGWorld / DisposeGWorld, GetGWorldPixMap,
//       LockPixels / UnlockPixels, GetPixBaseAddr, GetPixRowBytes, GetPixDepth
//   [x] GetGWorld / SetGWorld, GetPort / SetPort, GetPortBounds,
//       GetPortBitMapForCopyBits, QDError
//   [x] GetMainDevice / GetGDevice / GetNextDevice (one screen, 32 bits unless the presenter says)
//   [x] HasDepth / SetDepth (a deeper X visual for the windows, no mode switch)
//   [x] RGBForeColor / RGBBackColor, PenSize, PenPat, PenNormal,
//       GetPenState / SetPenState, MoveTo,
//       Move, LineTo, Line, FrameRect, PaintRect, EraseRect, InvertRect, FillRect
//   [x] CopyBits (srcCopy, with scaling)
//   [ ] regions, clipping regions, colour tables, depths other than 32 bits
//
// Differences from the Mac behaviour:
//   - Every canvas is 32 bits deep and uses the pixel contract below, not the
//     Mac's big-endian ARGB words. NewGWorld refuses other depths (cDepthErr).
//   - CopyBits implements srcCopy (ditherCopy is treated the same); other
//     transfer modes and mask regions give paramErr from QDError. Shrinking
//     averages the covered source pixels (box filter); enlarging takes the
//     nearest source pixel.
//   - Drawing sets alpha to 255; InvertRect inverts red, green and blue only.
//
// Pixel contract of every buffer of the platform layer ("RGBA buffer"):
//   - 4 bytes per pixel, in memory order red, green, blue, alpha, each 0-255.
//     Pixels are handled as bytes, never as 32-bit words, so the byte order
//     of the machine never matters.
//   - Rows are stored top row first (row 0 is the top of the image, as on
//     screen and in PNG and JPEG files). OpenGL reads and draws bottom row
//     first; code that moves pixels between the two flips rows at that edge
//     (OVFlipRowsRGBA).
//   - Stride: rowBytes, at least width * 4 and a multiple of 4.
//   - Ownership: a canvas made by NewGWorld owns its pixels; they stay at the
//     same address until UpdateGWorld or DisposeGWorld. A context bound with
//     aglSetOffScreen draws into memory that the caller owns.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/carbon/qd/QDTypes.h"

typedef int16_t QDErr;
typedef uint32_t GWorldFlags;
typedef int16_t Style;  // QuickDraw face: bold 1, italic 2, underline 4, ...

enum : int16_t { cDepthErr = -157 };
enum : uint32_t { gwFlagErr = 0x80000000u };
enum : int16_t { srcCopy = 0, ditherCopy = 64 };
enum : Style { normal = 0, bold = 1, italic = 2, underline = 4 };

// Pixel map of a canvas (also what CopyBits takes as its bit map).
struct PixMap {
  uint8_t* baseAddr;  // first byte of the top row; owned by the canvas
  int32_t rowBytes;   // bytes from one row to the next (>= width * 4)
  Rect bounds;        // the canvas's local coordinates; width = right - left
  int16_t pixelSize;  // bits per pixel: 32 for canvases; the display's depth for the screen
};
typedef PixMap BitMap;
typedef PixMap* PixMapPtr;
typedef PixMapPtr* PixMapHandle;

// A graphics device (screen). The layer has one main screen of 32 bits.
struct GDevice {
  PixMapHandle gdPMap;  // its pixel map (no pixels; size and depth only)
  Rect gdRect;          // its bounds in global coordinates
};
typedef GDevice* GDPtr;
typedef GDPtr* GDHandle;

// A canvas: the stand-in for a colour graphics port and an off-screen world.
// Allocated by NewGWorld (or by the window layer for a view), freed by
// DisposeGWorld. The drawing state below is what QuickDraw keeps in a port.
struct OVGrafPort {
  PixMap pixMap;       // pixels and bounds
  PixMapPtr pixMapRef; // always &pixMap, so that &pixMapRef is a handle
  uint8_t* storage;    // allocation behind pixMap.baseAddr (owned)
  RGBColor foreColor;  // pen and text colour (default black)
  RGBColor backColor;  // erase colour (default white)
  Point penLoc;        // current pen location, local coordinates
  Point penSize;       // pen width (h) and height (v), default 1 x 1
  Pattern penPat;      // pen pattern, default all ones (black)
  int16_t txFont;      // font family number (QDFonts.h), default 0
  int16_t txSize;      // text size in points (= pixels), 0 means 12
  Style txFace;        // text style bits
  int32_t lockCount;   // LockPixels minus UnlockPixels (informational)
  uint32_t changeCount; // grows with every drawing into the pixels (OVCanvasChanged)
};
typedef OVGrafPort* CGrafPtr;
typedef CGrafPtr GrafPtr;
typedef CGrafPtr GWorldPtr;

// Off-screen worlds.
QDErr NewGWorld(GWorldPtr* world, int16_t depth, const Rect* bounds, void* colorTable,
                GDHandle device, GWorldFlags flags);
GWorldFlags UpdateGWorld(GWorldPtr* world, int16_t depth, const Rect* bounds, void* colorTable,
                         GDHandle device, GWorldFlags flags);
void DisposeGWorld(GWorldPtr world);  // null accepted
PixMapHandle GetGWorldPixMap(GWorldPtr world);
Boolean LockPixels(PixMapHandle pm);
void UnlockPixels(PixMapHandle pm);
Ptr GetPixBaseAddr(PixMapHandle pm);
int32_t GetPixRowBytes(PixMapHandle pm);
int16_t GetPixDepth(PixMapHandle pm);

// Ports. The current port is global state of the main thread.
void GetGWorld(CGrafPtr* port, GDHandle* device);
void SetGWorld(CGrafPtr port, GDHandle device);
void GetPort(GrafPtr* port);
void SetPort(GrafPtr port);
Rect* GetPortBounds(CGrafPtr port, Rect* bounds);
const BitMap* GetPortBitMapForCopyBits(CGrafPtr port);
OSErr QDError();  // status of the last QuickDraw call that can fail

// Screens.
GDHandle GetMainDevice();
GDHandle GetGDevice();
GDHandle GetNextDevice(GDHandle device);  // null after the only screen
int16_t OVDeviceDepth(GDHandle device);   // bits per pixel of a screen
// The main screen's depth now and the deepest its windows can take (the
// presenter reads both from the display; 32 and 32 until then). A display
// of 24 bits or more reads as 32, the canvases' own depth.
void OVSetScreenDepths(int16_t current, int16_t deepest);
// The deepest mode of the screen (its bits per pixel) when it has at least
// `depth` bits, else 0.
short HasDepth(GDHandle device, short depth, short whichFlags, short flags);
// The screen switches to a mode HasDepth gave: windows made from now on
// take it (the presenter's switcher). 0, or paramErr for a mode it lacks.
OSErr SetDepth(GDHandle device, short mode, short whichFlags, short flags);
void OVSetDepthSwitcher(void (*switcher)(int16_t depth));

// Pen drawing in the current port (local coordinates).
void RGBForeColor(const RGBColor* color);
void RGBBackColor(const RGBColor* color);
void GetForeColor(RGBColor* color);
void GetBackColor(RGBColor* color);
void PenSize(int16_t width, int16_t height);
void PenPat(const Pattern* pattern);
void PenNormal();
// The pen of a port (location, size, pattern), saved and restored whole.
struct PenState {
  Point pnLoc;
  Point pnSize;
  int16_t pnMode;  // always 8 (patCopy): the canvas draws one mode
  Pattern pnPat;
};
void GetPenState(PenState* state);
void SetPenState(const PenState* state);
void MoveTo(int16_t h, int16_t v);
void Move(int16_t dh, int16_t dv);
void LineTo(int16_t h, int16_t v);
void Line(int16_t dh, int16_t dv);
void FrameRect(const Rect* r);
void PaintRect(const Rect* r);
void EraseRect(const Rect* r);
void InvertRect(const Rect* r);
void FillRect(const Rect* r, const Pattern* pattern);
void TextFont(int16_t font);
void TextSize(int16_t size);
void TextFace(Style face);

// Copies srcRect of src into dstRect of dst (each in its bit map's own
// coordinates), scaling when the sizes differ, clipped to both bit maps.
void CopyBits(const BitMap* src, const BitMap* dst, const Rect* srcRect, const Rect* dstRect,
              int16_t mode, void* maskRegion);

// Marks the canvas's pixels as changed, so that the presenter composes its
// window again. The drawing calls do it themselves; code that writes the
// pixels directly (rendering contexts) calls it after writing. Null accepted.
void OVCanvasChanged(CGrafPtr port);

// Pixel-contract helpers used at the edges (OpenGL, files).
// Reverses the order of the rows of an RGBA buffer in place.
void OVFlipRowsRGBA(uint8_t* pixels, int width, int height, size_t rowBytes);
// The RGBA bytes of a QuickDraw colour (each channel's high byte).
void OVColorToRGBA(const RGBColor* color, uint8_t rgba[4]);
