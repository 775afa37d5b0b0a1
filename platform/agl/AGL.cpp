// AGL stand-in over OSMesa; see AGL.h for what is implemented.
#include "platform/agl/AGL.h"

#include <GL/osmesa.h>
#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "platform/agl/AGLInternal.h"
#include "platform/agl/AGLNative.h"
#include "platform/agl/GLRecord.h"

// ===========================================================================
// Records

struct OVAGLPixelFormat {
  bool doubleBuffer;  // AGL_DOUBLEBUFFER asked for
  bool offscreen;     // AGL_OFFSCREEN asked for
  GLint depthBits;    // depth buffer bits given to OSMesa: 0, 16 or 24
  GLint stencilBits;  // 0 or 8
};

struct OVAGLContext {
  OSMesaContext mesa;          // owned; null for a native context
  void* native;                // owned by `backEnd`: the on-screen context (AGLNative.h), or null
  const OVAGLNativeBackEnd* backEnd;  // the back end of `native`
  OVGLRecordContext* record;   // owned; display-list records (GLRecord.h)
  OVAGLPixelFormat format;     // copy of the format it was made with
  AGLDrawable drawable;        // the view's canvas (not owned), or null
  // Off-screen target (aglSetOffScreen): caller's memory.
  uint8_t* offBase;
  GLsizei offWidth, offHeight, offRowBytes;
  // Back buffer of a window context: RGBA, top row first, width * 4 a row
  // (OSMesa only; a native context keeps its frame buffer in the back end).
  std::vector<uint8_t> back;
  GLint backWidth, backHeight;  // the frame's size, both back ends
  GLint swapInterval;          // stored for aglGetInteger
  GLint bufferRect[4];         // x, y (from the bottom), width, height
  bool bufferRectEnabled;
  uint8_t placeholder[4];      // 1 x 1 target while no drawable is bound
};

struct OVAGLRendererInfo {
  AGLRendererInfo next;  // owned chain
};

namespace {

AGLContext gCurrent = nullptr;  // main thread only
GLenum gError = AGL_NO_ERROR;
const OVAGLNativeBackEnd* gNative = nullptr;  // installed on-screen back end
std::vector<AGLContext> gContexts;            // every live context

// What is bound on this thread: nothing, an OSMesa context, or a context
// of `gBoundBackEnd`. Switching between the two releases the other first,
// since both set the thread's one OpenGL dispatch.
enum class Bound { None, Mesa, Native };
Bound gBound = Bound::None;
const OVAGLNativeBackEnd* gBoundBackEnd = nullptr;

// The software renderer's identity and memory figures.
constexpr GLint kRendererID = 0x00020400;  // generic software renderer
constexpr GLint kRendererMemory = 256 * 1024 * 1024;
constexpr GLint kDepthModes = 0x1 | 0x400 | 0x800;  // 0, 16 and 24 bits
constexpr GLint kBufferModes = 0x4 | 0x8;           // single and double

void SetError(GLenum code) {
  if (gError == AGL_NO_ERROR) gError = code;
}

bool ValidDevices(const AGLDevice* gdevs, GLint ndev) {
  if (!gdevs || ndev <= 0) return true;
  for (GLint i = 0; i < ndev; ++i)
    if (gdevs[i] != GetMainDevice()) return false;
  return true;
}

bool TakesValue(GLint attrib) {
  switch (attrib) {
    case AGL_BUFFER_SIZE: case AGL_RED_SIZE: case AGL_GREEN_SIZE: case AGL_BLUE_SIZE: case AGL_ALPHA_SIZE:
    case AGL_DEPTH_SIZE: case AGL_STENCIL_SIZE: case AGL_PIXEL_SIZE: case AGL_RENDERER_ID:
    case AGL_DISPLAY_MASK: case 3 /* level */: case 7 /* aux buffers */:
    case 14: case 15: case 16: case 17: /* accumulation sizes */
      return true;
    default:
      return false;
  }
}

bool IsFlag(GLint attrib) {
  switch (attrib) {
    case AGL_ALL_RENDERERS: case AGL_RGBA: case AGL_DOUBLEBUFFER: case AGL_STEREO: case AGL_MINIMUM_POLICY:
    case AGL_MAXIMUM_POLICY: case AGL_OFFSCREEN: case AGL_FULLSCREEN: case AGL_SINGLE_RENDERER:
    case AGL_NO_RECOVERY: case AGL_ACCELERATED: case AGL_WINDOW: case AGL_COMPLIANT:
      return true;
    default:
      return false;
  }
}

// The size of the buffer a window context renders into.
void TargetSize(const OVAGLContext* c, GLint* w, GLint* h) {
  if (c->bufferRectEnabled) {
    *w = c->bufferRect[2];
    *h = c->bufferRect[3];
    return;
  }
  Rect b;
  GetPortBounds(c->drawable, &b);
  *w = b.right - b.left;
  *h = b.bottom - b.top;
}

void ReleaseBound() {
  if (gBound == Bound::Native && gBoundBackEnd) gBoundBackEnd->release();
  if (gBound == Bound::Mesa) OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
  gBound = Bound::None;
  gBoundBackEnd = nullptr;
}

// Where a native context's frame sits in its port (x, y from the port's
// bottom, width, height).
void NativeRect(const OVAGLContext* c, GLint rect[4]) {
  rect[0] = c->bufferRectEnabled ? c->bufferRect[0] : 0;
  rect[1] = c->bufferRectEnabled ? c->bufferRect[1] : 0;
  rect[2] = std::max(c->backWidth, 1);
  rect[3] = std::max(c->backHeight, 1);
}

bool BindNative(AGLContext c) {
  if (gBound == Bound::Mesa) ReleaseBound();
  GLint rect[4];
  NativeRect(c, rect);
  bool inWindow = false;
  const bool ok = c->backEnd->makeCurrent(c->native, c->drawable, rect, &inWindow);
  gBound = Bound::Native;
  gBoundBackEnd = c->backEnd;
  if (!ok) return false;
  OVGLRecordMakeCurrent(c->record);
  OVGLRecordSetFrame(c->record, inWindow ? rect : nullptr);
  return true;
}

bool Bind(AGLContext c) {
  if (c->native) return BindNative(c);
  if (gBound == Bound::Native) ReleaseBound();
  gBound = Bound::Mesa;
  GLboolean ok;
  if (c->offBase) {
    ok = OSMesaMakeCurrent(c->mesa, c->offBase, GL_UNSIGNED_BYTE, c->offWidth, c->offHeight);
    if (ok) OSMesaPixelStore(OSMESA_ROW_LENGTH, c->offRowBytes / 4);
  } else if (c->drawable && !c->back.empty()) {
    ok = OSMesaMakeCurrent(c->mesa, c->back.data(), GL_UNSIGNED_BYTE, c->backWidth, c->backHeight);
    if (ok) OSMesaPixelStore(OSMESA_ROW_LENGTH, 0);
  } else {
    ok = OSMesaMakeCurrent(c->mesa, c->placeholder, GL_UNSIGNED_BYTE, 1, 1);
    if (ok) OSMesaPixelStore(OSMESA_ROW_LENGTH, 0);
  }
  if (!ok) return false;
  OSMesaPixelStore(OSMESA_Y_UP, 0);  // memory holds the top row first
  OVGLRecordMakeCurrent(c->record);
  return true;
}

// Sizes the back buffer to the drawable (or buffer rectangle); rebinds a
// current context whose buffer moved.
bool FitBackBuffer(AGLContext c) {
  if (!c->drawable) return true;
  GLint w, h;
  TargetSize(c, &w, &h);
  if (w <= 0 || h <= 0) {
    SetError(AGL_BAD_DRAWABLE);
    return false;
  }
  // A native context's frame buffer lives in the back end: only its size
  // is kept here, and the next bind makes it anew.
  if (w == c->backWidth && h == c->backHeight && (c->native || !c->back.empty())) return true;
  if (!c->native) {
    try {
      c->back.assign((size_t)w * (size_t)h * 4, 0);
    } catch (const std::bad_alloc&) {
      SetError(AGL_BAD_ALLOC);
      return false;
    }
  }
  c->backWidth = w;
  c->backHeight = h;
  if (gCurrent == c && !Bind(c)) {
    SetError(AGL_BAD_CONTEXT);
    return false;
  }
  return true;
}

// Copies the back buffer into the drawable's canvas (opaque, as on screen).
void Present(AGLContext c) {
  Rect b;
  GetPortBounds(c->drawable, &b);
  const PixMap* pm = GetPortBitMapForCopyBits(c->drawable);
  if (!pm || !pm->baseAddr) return;
  const int portW = b.right - b.left, portH = b.bottom - b.top;
  int x0 = 0, y0 = 0;
  if (c->bufferRectEnabled) {
    x0 = c->bufferRect[0];
    y0 = portH - c->bufferRect[1] - c->backHeight;  // rectangle's top row
  }
  for (int row = 0; row < c->backHeight; ++row) {
    const int y = y0 + row;
    if (y < 0 || y >= portH) continue;
    const int first = std::max(0, -x0), last = std::min(c->backWidth, portW - x0);
    if (first >= last) continue;
    const uint8_t* src = c->back.data() + ((size_t)row * c->backWidth + first) * 4;
    uint8_t* dst = pm->baseAddr + (size_t)y * pm->rowBytes + (size_t)(x0 + first) * 4;
    for (int x = first; x < last; ++x, src += 4, dst += 4) {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
      dst[3] = 255;
    }
  }
}

}  // namespace

// ===========================================================================
// Pixel formats

AGLPixelFormat aglChoosePixelFormat(const AGLDevice* gdevs, GLint ndev, const GLint* attribs) {
  if (!ValidDevices(gdevs, ndev)) {
    SetError(AGL_BAD_GDEV);
    return nullptr;
  }
  bool rgba = false, doubleBuffer = false, offscreen = false, unavailable = false;
  GLint depth = 0, stencil = 0, pixelSize = 0;
  for (const GLint* a = attribs; a && *a != AGL_NONE; ++a) {
    const GLint attrib = *a;
    if (TakesValue(attrib)) {
      const GLint value = *++a;
      if (attrib == AGL_DEPTH_SIZE) depth = value;
      else if (attrib == AGL_STENCIL_SIZE) stencil = value;
      else if (attrib == AGL_PIXEL_SIZE) pixelSize = value;
      else if (attrib == AGL_RENDERER_ID && value != kRendererID) unavailable = true;
      continue;
    }
    if (!IsFlag(attrib)) {
      SetError(AGL_BAD_ATTRIBUTE);
      return nullptr;
    }
    if (attrib == AGL_RGBA) rgba = true;
    else if (attrib == AGL_DOUBLEBUFFER) doubleBuffer = true;
    else if (attrib == AGL_OFFSCREEN) offscreen = true;
    else if (attrib == AGL_ACCELERATED || attrib == AGL_STEREO || attrib == AGL_FULLSCREEN) unavailable = true;
  }
  // An accelerated window renderer exists only on a graphics card.
  if (unavailable && !offscreen && gNative && gNative->accelerated) {
    unavailable = false;
    for (const GLint* a = attribs; a && *a != AGL_NONE; ++a) {
      if (TakesValue(*a)) {
        if (*a == AGL_RENDERER_ID && a[1] != kRendererID) unavailable = true;
        ++a;
      } else if (*a == AGL_STEREO || *a == AGL_FULLSCREEN) {
        unavailable = true;
      }
    }
  }
  // No match: colour-index formats, hardware-only features, depths other
  // than 24 or 32 bits per pixel, more than 32 depth or 8 stencil bits.
  if (!rgba || unavailable || (pixelSize != 0 && pixelSize != 24 && pixelSize != 32) || depth < 0 ||
      depth > 32 || stencil < 0 || stencil > 8 || (offscreen && doubleBuffer))
    return nullptr;
  auto* pix = new (std::nothrow) OVAGLPixelFormat;
  if (!pix) {
    SetError(AGL_BAD_ALLOC);
    return nullptr;
  }
  pix->doubleBuffer = doubleBuffer;
  pix->offscreen = offscreen;
  pix->depthBits = depth == 0 ? 0 : depth <= 16 ? 16 : 24;
  pix->stencilBits = stencil == 0 ? 0 : 8;
  return pix;
}

void aglDestroyPixelFormat(AGLPixelFormat pix) { delete pix; }

GLboolean aglDescribePixelFormat(AGLPixelFormat pix, GLint attrib, GLint* value) {
  if (!pix) {
    SetError(AGL_BAD_PIXELFMT);
    return GL_FALSE;
  }
  if (!value) {
    SetError(AGL_BAD_POINTER);
    return GL_FALSE;
  }
  switch (attrib) {
    case AGL_RGBA: *value = 1; break;
    case AGL_DOUBLEBUFFER: *value = pix->doubleBuffer; break;
    case AGL_OFFSCREEN: *value = pix->offscreen; break;
    case AGL_WINDOW: *value = !pix->offscreen; break;
    case AGL_DEPTH_SIZE: *value = pix->depthBits; break;
    case AGL_STENCIL_SIZE: *value = pix->stencilBits; break;
    case AGL_PIXEL_SIZE: case AGL_BUFFER_SIZE: *value = 32; break;
    case AGL_RED_SIZE: case AGL_GREEN_SIZE: case AGL_BLUE_SIZE: case AGL_ALPHA_SIZE: *value = 8; break;
    case AGL_ACCELERATED: *value = !pix->offscreen && gNative && gNative->accelerated; break;
    case AGL_STEREO: case AGL_FULLSCREEN: *value = 0; break;
    case AGL_RENDERER_ID: *value = kRendererID; break;
    default:
      SetError(AGL_BAD_ATTRIBUTE);
      return GL_FALSE;
  }
  return GL_TRUE;
}

// ===========================================================================
// Contexts

namespace {

// A window context on the installed on-screen back end. Its objects are
// shared with every other native context; it cannot share an OSMesa
// context's (AGL_BAD_MATCH).
AGLContext CreateNativeContext(AGLPixelFormat pix, AGLContext share) {
  if (share && !share->native) {
    SetError(AGL_BAD_MATCH);
    return nullptr;
  }
  void* native = gNative->create();
  // The back end left its new context bound: bind AGL's current one again.
  gBound = native ? Bound::Native : gBound;
  gBoundBackEnd = native ? gNative : gBoundBackEnd;
  OVAGLRestoreCurrent();
  if (!native) {
    SetError(AGL_BAD_ALLOC);
    return nullptr;
  }
  OVGLRecordContext* record = OVGLRecordContextNew(share ? share->record : nullptr);
  AGLContext c = record ? new (std::nothrow) OVAGLContext() : nullptr;
  if (!c) {
    OVGLRecordContextFree(record);
    gNative->destroy(native);
    OVAGLRestoreCurrent();
    SetError(AGL_BAD_ALLOC);
    return nullptr;
  }
  c->native = native;
  c->backEnd = gNative;
  c->record = record;
  c->format = *pix;
  gContexts.push_back(c);
  return c;
}

}  // namespace

namespace {

// The software rasteriser frees its binning memory after every frame and
// takes it again for the next; by default the C library hands such memory
// back to the system each time and every frame then pays tens of thousands
// of page faults. Freed memory stays in the heap for reuse instead (up to
// 256 MB of it); blocks under 32 MB come from the heap.
void KeepFrameMemory() {
  static const bool kept = [] {
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    return true;
  }();
  (void)kept;
}

}  // namespace

AGLContext aglCreateContext(AGLPixelFormat pix, AGLContext share) {
  if (!pix) {
    SetError(AGL_BAD_PIXELFMT);
    return nullptr;
  }
  KeepFrameMemory();
  if (!pix->offscreen && gNative) return CreateNativeContext(pix, share);
  if (share && share->native) {
    SetError(AGL_BAD_MATCH);
    return nullptr;
  }
  const int attribs[] = {OSMESA_FORMAT,  OSMESA_RGBA,           OSMESA_DEPTH_BITS, pix->depthBits,
                         OSMESA_STENCIL_BITS, pix->stencilBits, OSMESA_PROFILE,    OSMESA_COMPAT_PROFILE,
                         0};
  OSMesaContext mesa = OSMesaCreateContextAttribs(attribs, share ? share->mesa : nullptr);
  if (!mesa) {
    SetError(share ? AGL_BAD_MATCH : AGL_BAD_ALLOC);
    return nullptr;
  }
  OVGLRecordContext* record = OVGLRecordContextNew(share ? share->record : nullptr);
  AGLContext c = record ? new (std::nothrow) OVAGLContext() : nullptr;
  if (!c) {
    OVGLRecordContextFree(record);
    OSMesaDestroyContext(mesa);
    SetError(AGL_BAD_ALLOC);
    return nullptr;
  }
  c->mesa = mesa;
  c->record = record;
  c->format = *pix;
  c->swapInterval = 0;
  gContexts.push_back(c);
  return c;
}

GLboolean aglDestroyContext(AGLContext ctx) {
  if (!ctx) {
    SetError(AGL_BAD_CONTEXT);
    return GL_FALSE;
  }
  if (gCurrent == ctx) aglSetCurrentContext(nullptr);
  OVGLRecordContextFree(ctx->record);
  if (ctx->native) {
    ctx->backEnd->destroy(ctx->native);
    // Destroying may have changed what the thread has bound.
    gBound = Bound::Native;
    gBoundBackEnd = ctx->backEnd;
    OVAGLRestoreCurrent();
  } else {
    OSMesaDestroyContext(ctx->mesa);
  }
  gContexts.erase(std::remove(gContexts.begin(), gContexts.end(), ctx), gContexts.end());
  delete ctx;
  return GL_TRUE;
}

GLboolean aglSetDrawable(AGLContext ctx, AGLDrawable drawable) {
  if (!ctx) {
    SetError(AGL_BAD_CONTEXT);
    return GL_FALSE;
  }
  ctx->offBase = nullptr;
  ctx->drawable = drawable;
  if (!drawable) {
    ctx->back.clear();
    ctx->backWidth = ctx->backHeight = 0;
    if (gCurrent == ctx) Bind(ctx);
    return GL_TRUE;
  }
  ctx->backWidth = ctx->backHeight = 0;  // force a fresh buffer of the new size
  if (!FitBackBuffer(ctx)) {
    // An empty canvas or no memory: the context is left without a drawable.
    ctx->drawable = nullptr;
    ctx->back.clear();
    if (gCurrent == ctx) Bind(ctx);
    return GL_FALSE;
  }
  if (gCurrent == ctx && !Bind(ctx)) {
    SetError(AGL_BAD_CONTEXT);
    return GL_FALSE;
  }
  return GL_TRUE;
}

AGLDrawable aglGetDrawable(AGLContext ctx) { return ctx ? ctx->drawable : nullptr; }

GLboolean aglSetOffScreen(AGLContext ctx, GLsizei width, GLsizei height, GLsizei rowbytes, GLvoid* baseaddr) {
  if (!ctx) {
    SetError(AGL_BAD_CONTEXT);
    return GL_FALSE;
  }
  if (!ctx->format.offscreen || ctx->native) {
    SetError(AGL_BAD_OFFSCREEN);
    return GL_FALSE;
  }
  if (!baseaddr || width <= 0 || height <= 0 || rowbytes < width * 4 || rowbytes % 4 != 0) {
    SetError(AGL_BAD_VALUE);
    return GL_FALSE;
  }
  ctx->drawable = nullptr;
  ctx->back.clear();
  ctx->backWidth = ctx->backHeight = 0;
  ctx->offBase = static_cast<uint8_t*>(baseaddr);
  ctx->offWidth = width;
  ctx->offHeight = height;
  ctx->offRowBytes = rowbytes;
  if (gCurrent == ctx && !Bind(ctx)) {
    SetError(AGL_BAD_OFFSCREEN);
    return GL_FALSE;
  }
  return GL_TRUE;
}

GLboolean aglUpdateContext(AGLContext ctx) {
  if (!ctx) {
    SetError(AGL_BAD_CONTEXT);
    return GL_FALSE;
  }
  return FitBackBuffer(ctx) ? GL_TRUE : GL_FALSE;
}

GLboolean aglSetCurrentContext(AGLContext ctx) {
  if (!ctx) {
    if (gCurrent) glFinish();
    ReleaseBound();
    OVGLRecordMakeCurrent(nullptr);
    gCurrent = nullptr;
    return GL_TRUE;
  }
  AGLContext previous = gCurrent;
  gCurrent = ctx;
  if (!FitBackBuffer(ctx) || !Bind(ctx)) {
    gCurrent = previous;
    SetError(AGL_BAD_CONTEXT);
    return GL_FALSE;
  }
  return GL_TRUE;
}

AGLContext aglGetCurrentContext() { return gCurrent; }

void aglSwapBuffers(AGLContext ctx) {
  if (!ctx) {
    SetError(AGL_BAD_CONTEXT);
    return;
  }
  AGLContext previous = gCurrent;
  if (previous != ctx) aglSetCurrentContext(ctx);
  if (ctx->native) {
    // The frame is in the window's back buffer: the presenter shows it; the
    // canvas is not involved.
    if (ctx->drawable) {
      GLint rect[4];
      NativeRect(ctx, rect);
      ctx->backEnd->present(ctx->native, ctx->drawable, rect);
    }
    if (previous != ctx) aglSetCurrentContext(previous);
    return;
  }
  glFinish();
  if (ctx->drawable && !ctx->back.empty()) {
    Present(ctx);
    OVCanvasChanged(ctx->drawable);
  }
  if (previous != ctx) aglSetCurrentContext(previous);
}

// ===========================================================================
// Options and errors

GLboolean aglSetInteger(AGLContext ctx, GLenum pname, const GLint* params) {
  if (!ctx) {
    SetError(AGL_BAD_CONTEXT);
    return GL_FALSE;
  }
  if (!params) {
    SetError(AGL_BAD_POINTER);
    return GL_FALSE;
  }
  switch (pname) {
    case AGL_SWAP_INTERVAL:
      ctx->swapInterval = params[0];
      return GL_TRUE;
    case AGL_BUFFER_RECT:
      if (params[2] <= 0 || params[3] <= 0) {
        SetError(AGL_BAD_VALUE);
        return GL_FALSE;
      }
      std::memcpy(ctx->bufferRect, params, sizeof ctx->bufferRect);
      return ctx->bufferRectEnabled ? aglUpdateContext(ctx) : GL_TRUE;
    default:
      SetError(AGL_BAD_ENUM);
      return GL_FALSE;
  }
}

GLboolean aglGetInteger(AGLContext ctx, GLenum pname, GLint* params) {
  if (!ctx) {
    SetError(AGL_BAD_CONTEXT);
    return GL_FALSE;
  }
  if (!params) {
    SetError(AGL_BAD_POINTER);
    return GL_FALSE;
  }
  switch (pname) {
    case AGL_SWAP_INTERVAL:
      params[0] = ctx->swapInterval;
      return GL_TRUE;
    case AGL_BUFFER_RECT:
      std::memcpy(params, ctx->bufferRect, sizeof ctx->bufferRect);
      return GL_TRUE;
    default:
      SetError(AGL_BAD_ENUM);
      return GL_FALSE;
  }
}

namespace {
GLboolean SetEnabled(AGLContext ctx, GLenum pname, bool on) {
  if (!ctx) {
    SetError(AGL_BAD_CONTEXT);
    return GL_FALSE;
  }
  if (pname != AGL_BUFFER_RECT) {
    SetError(AGL_BAD_ENUM);
    return GL_FALSE;
  }
  if (on && (ctx->bufferRect[2] <= 0 || ctx->bufferRect[3] <= 0)) {
    SetError(AGL_BAD_STATE);
    return GL_FALSE;
  }
  ctx->bufferRectEnabled = on;
  return aglUpdateContext(ctx);
}
}  // namespace

GLboolean aglEnable(AGLContext ctx, GLenum pname) { return SetEnabled(ctx, pname, true); }
GLboolean aglDisable(AGLContext ctx, GLenum pname) { return SetEnabled(ctx, pname, false); }
GLboolean aglIsEnabled(AGLContext ctx, GLenum pname) {
  return ctx && pname == AGL_BUFFER_RECT && ctx->bufferRectEnabled ? GL_TRUE : GL_FALSE;
}

GLenum aglGetError() {
  GLenum e = gError;
  gError = AGL_NO_ERROR;
  return e;
}

const GLubyte* aglErrorString(GLenum code) {
  static const char* const kStrings[] = {
      "invalid pixel format attribute", "invalid renderer property", "invalid pixel format",
      "invalid renderer info",          "invalid context",           "invalid drawable",
      "invalid graphics device",        "invalid context state",     "invalid numerical value",
      "invalid share context",          "invalid enumerant",         "invalid offscreen drawable",
      "invalid full screen drawable",   "invalid window",            "invalid pointer",
      "invalid code module",            "memory allocation failure"};
  const char* s;
  if (code == AGL_NO_ERROR) s = "no error";
  else if (code >= AGL_BAD_ATTRIBUTE && code <= AGL_BAD_ALLOC) s = kStrings[code - AGL_BAD_ATTRIBUTE];
  else s = "unknown error";
  return reinterpret_cast<const GLubyte*>(s);
}

// ===========================================================================
// Renderers

AGLRendererInfo aglQueryRendererInfo(const AGLDevice* gdevs, GLint ndev) {
  if (!ValidDevices(gdevs, ndev)) {
    SetError(AGL_BAD_GDEV);
    return nullptr;
  }
  auto* info = new (std::nothrow) OVAGLRendererInfo{nullptr};
  if (!info) SetError(AGL_BAD_ALLOC);
  return info;
}

AGLRendererInfo aglNextRendererInfo(AGLRendererInfo rend) { return rend ? rend->next : nullptr; }

void aglDestroyRendererInfo(AGLRendererInfo rend) {
  while (rend) {
    AGLRendererInfo next = rend->next;
    delete rend;
    rend = next;
  }
}

GLboolean aglDescribeRenderer(AGLRendererInfo rend, GLint prop, GLint* value) {
  if (!rend) {
    SetError(AGL_BAD_RENDINFO);
    return GL_FALSE;
  }
  if (!value) {
    SetError(AGL_BAD_POINTER);
    return GL_FALSE;
  }
  switch (prop) {
    case AGL_RENDERER_ID: *value = kRendererID; break;
    case AGL_ACCELERATED: *value = gNative && gNative->accelerated; break;
    case AGL_FULLSCREEN: *value = 0; break;
    case AGL_OFFSCREEN: case AGL_WINDOW: case AGL_COMPLIANT: *value = 1; break;
    case AGL_VIDEO_MEMORY: case AGL_TEXTURE_MEMORY: *value = kRendererMemory; break;
    case AGL_DEPTH_MODES: *value = kDepthModes; break;
    case AGL_BUFFER_MODES: *value = kBufferModes; break;
    default:
      SetError(AGL_BAD_PROPERTY);
      return GL_FALSE;
  }
  return GL_TRUE;
}

// ===========================================================================
// Layer internals

const uint8_t* OVAGLBackBuffer(AGLContext ctx, GLint* width, GLint* height, GLint* rowBytes) {
  if (!ctx || ctx->back.empty()) return nullptr;
  if (width) *width = ctx->backWidth;
  if (height) *height = ctx->backHeight;
  if (rowBytes) *rowBytes = ctx->backWidth * 4;
  return ctx->back.data();
}

void OVAGLSetError(GLenum code) { SetError(code); }


// ===========================================================================
// On-screen back end (AGLNative.h)

void OVAGLSetNativeBackEnd(const OVAGLNativeBackEnd* backEnd) { gNative = backEnd; }
const OVAGLNativeBackEnd* OVAGLNativeBackEndInstalled() { return gNative; }

bool OVAGLPortHasNativeContext(AGLDrawable port) {
  for (AGLContext c : gContexts)
    if (c->native && port && c->drawable == port) return true;
  return false;
}

int OVAGLNativeViewsOfPort(AGLDrawable port, OVAGLNativeView* views, int capacity) {
  int n = 0;
  for (AGLContext c : gContexts) {
    if (!c->native || !port || c->drawable != port || n >= capacity) continue;
    OVAGLNativeView& v = views[n++];
    v.context = c->native;
    NativeRect(c, v.rect);
  }
  return n;
}

void OVAGLSuspendCurrent() { OVGLRecordMakeCurrent(nullptr); }

void OVAGLRestoreCurrent() {
  if (gCurrent) {
    if (!Bind(gCurrent)) SetError(AGL_BAD_CONTEXT);
    return;
  }
  ReleaseBound();
}
