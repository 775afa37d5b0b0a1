// AGL stand-in over Mesa's OSMesa (software rendering, compatibility
// profile), and on a desktop over the desktop's own OpenGL for window
// contexts (AGLNative.h: the presenter installs that back end). Off-screen
// contexts always render into memory with OSMesa.
//
//   [x] aglChoosePixelFormat / aglDestroyPixelFormat / aglDescribePixelFormat
//       (RGBA, DOUBLEBUFFER, DEPTH_SIZE, STENCIL_SIZE, PIXEL_SIZE, OFFSCREEN,
//       ACCELERATED, ALL_RENDERERS, NO_RECOVERY, WINDOW, MINIMUM_POLICY)
//   [x] aglCreateContext with a share context (display lists and textures
//       shared), aglDestroyContext
//   [x] aglSetDrawable / aglGetDrawable (a view's canvas), aglSetOffScreen
//       (caller's memory), aglUpdateContext (follows the canvas size)
//   [x] aglSetCurrentContext / aglGetCurrentContext, aglSwapBuffers
//   [x] aglSetInteger / aglGetInteger: AGL_SWAP_INTERVAL, AGL_BUFFER_RECT;
//       aglEnable / aglDisable / aglIsEnabled: AGL_BUFFER_RECT
//   [x] aglGetError / aglErrorString
//   [x] aglQueryRendererInfo / aglNextRendererInfo / aglDescribeRenderer /
//       aglDestroyRendererInfo: one software renderer per screen
//   [x] aglUseFont: FreeType glyphs as glBitmap display lists (AGLFont.cpp)
//   [x] a replayable record of every display list for GL_SELECT (GLRecord.h)
//   [ ] full-screen contexts, stereo buffers, aglCopyContext
//
// Differences from the Mac behaviour:
//   - Headless the renderer is Mesa's software rasteriser: it is reported as
//     not accelerated, and a pixel format that asks for AGL_ACCELERATED is
//     not found (aglChoosePixelFormat returns null, AGL_NO_ERROR). With the
//     desktop's back end the renderer is accelerated unless it is a
//     software one (llvmpipe, softpipe).
//   - A window context draws into its own back buffer of the drawable's size
//     (or of the buffer rectangle); aglSwapBuffers copies it into the
//     drawable's canvas, which is what the view shows (the front buffer).
//     With the desktop's back end the context draws straight into its
//     window's back buffer at the view's place (the view still sees a
//     framebuffer of its own size) and the presenter shows it; the canvas
//     is left alone.
//     A single-buffered context is shown the same way: its drawing reaches
//     the canvas at aglSwapBuffers (glFlush alone copies nothing). There is
//     no display refresh to wait for, so the swap interval is stored and
//     reported but has no effect.
//   - Buffers follow the pixel contract of platform/carbon/qd/QDCanvas.h:
//     RGBA bytes, top row first. Rendering with OpenGL keeps OpenGL's own
//     coordinates (glReadPixels row 0 is the bottom row).
//   - Main thread only, like the views that use it.
#pragma once

#include <GL/gl.h>

#include "platform/carbon/qd/QDCanvas.h"

typedef struct OVAGLPixelFormat* AGLPixelFormat;
typedef struct OVAGLContext* AGLContext;
typedef struct OVAGLRendererInfo* AGLRendererInfo;
typedef CGrafPtr AGLDrawable;
typedef GDHandle AGLDevice;

// Attributes of pixel formats and renderers.
enum : GLint {
  AGL_NONE = 0,
  AGL_ALL_RENDERERS = 1,
  AGL_BUFFER_SIZE = 2,
  AGL_RGBA = 4,
  AGL_DOUBLEBUFFER = 5,
  AGL_STEREO = 6,
  AGL_RED_SIZE = 8,
  AGL_GREEN_SIZE = 9,
  AGL_BLUE_SIZE = 10,
  AGL_ALPHA_SIZE = 11,
  AGL_DEPTH_SIZE = 12,
  AGL_STENCIL_SIZE = 13,
  AGL_PIXEL_SIZE = 50,
  AGL_MINIMUM_POLICY = 51,
  AGL_MAXIMUM_POLICY = 52,
  AGL_OFFSCREEN = 53,
  AGL_FULLSCREEN = 54,
  AGL_RENDERER_ID = 70,
  AGL_SINGLE_RENDERER = 71,
  AGL_NO_RECOVERY = 72,
  AGL_ACCELERATED = 73,
  AGL_WINDOW = 80,
  AGL_COMPLIANT = 83,
  AGL_DISPLAY_MASK = 84,
  AGL_VIDEO_MEMORY = 120,
  AGL_TEXTURE_MEMORY = 121,
  AGL_BUFFER_MODES = 100,
  AGL_COLOR_MODES = 103,
  AGL_DEPTH_MODES = 105,
  AGL_STENCIL_MODES = 106,
  AGL_SWAP_RECT = 200,
  AGL_BUFFER_RECT = 202,
  AGL_SWAP_INTERVAL = 222
};

// Errors (aglGetError).
enum : GLenum {
  AGL_NO_ERROR = 0,
  AGL_BAD_ATTRIBUTE = 10000,
  AGL_BAD_PROPERTY = 10001,
  AGL_BAD_PIXELFMT = 10002,
  AGL_BAD_RENDINFO = 10003,
  AGL_BAD_CONTEXT = 10004,
  AGL_BAD_DRAWABLE = 10005,
  AGL_BAD_GDEV = 10006,
  AGL_BAD_STATE = 10007,
  AGL_BAD_VALUE = 10008,
  AGL_BAD_MATCH = 10009,
  AGL_BAD_ENUM = 10010,
  AGL_BAD_OFFSCREEN = 10011,
  AGL_BAD_FULLSCREEN = 10012,
  AGL_BAD_WINDOW = 10013,
  AGL_BAD_POINTER = 10014,
  AGL_BAD_MODULE = 10015,
  AGL_BAD_ALLOC = 10016
};

// Pixel formats. gdevs may be null (all screens); attribs ends with AGL_NONE.
AGLPixelFormat aglChoosePixelFormat(const AGLDevice* gdevs, GLint ndev, const GLint* attribs);
void aglDestroyPixelFormat(AGLPixelFormat pix);  // null accepted
GLboolean aglDescribePixelFormat(AGLPixelFormat pix, GLint attrib, GLint* value);

// Contexts. `share` may be null; a context made with a share context sees
// its display lists and textures. Destroying a context that others share
// with keeps the shared lists alive for the others.
AGLContext aglCreateContext(AGLPixelFormat pix, AGLContext share);
GLboolean aglDestroyContext(AGLContext ctx);
GLboolean aglSetDrawable(AGLContext ctx, AGLDrawable drawable);  // null detaches
AGLDrawable aglGetDrawable(AGLContext ctx);
GLboolean aglSetOffScreen(AGLContext ctx, GLsizei width, GLsizei height, GLsizei rowbytes, GLvoid* baseaddr);
GLboolean aglUpdateContext(AGLContext ctx);
GLboolean aglSetCurrentContext(AGLContext ctx);  // null: none current
AGLContext aglGetCurrentContext();
void aglSwapBuffers(AGLContext ctx);

// Options. AGL_SWAP_INTERVAL takes one value; AGL_BUFFER_RECT four
// (x, y from the bottom of the drawable, width, height) and is used while
// enabled with aglEnable.
GLboolean aglSetInteger(AGLContext ctx, GLenum pname, const GLint* params);
GLboolean aglGetInteger(AGLContext ctx, GLenum pname, GLint* params);
GLboolean aglEnable(AGLContext ctx, GLenum pname);
GLboolean aglDisable(AGLContext ctx, GLenum pname);
GLboolean aglIsEnabled(AGLContext ctx, GLenum pname);

// Errors: the first error since the last call, then AGL_NO_ERROR.
GLenum aglGetError();
const GLubyte* aglErrorString(GLenum code);

// Renderers.
AGLRendererInfo aglQueryRendererInfo(const AGLDevice* gdevs, GLint ndev);
AGLRendererInfo aglNextRendererInfo(AGLRendererInfo rend);  // null after the last
void aglDestroyRendererInfo(AGLRendererInfo rend);
GLboolean aglDescribeRenderer(AGLRendererInfo rend, GLint prop, GLint* value);

// Fonts: compiles `count` display lists from `base`, one per character code
// `first` + i (Mac Roman, 0 to 255), each a glBitmap of the glyph of
// `fontID` in style `face` at `size` pixels that moves the raster position
// by the glyph's advance. The context must be current or is made current
// for the call. False with AGL_BAD_VALUE for a bad range or font.
GLboolean aglUseFont(AGLContext ctx, GLint fontID, Style face, GLint size, GLint first, GLint count, GLint base);

// The state recorded by the layer for a context (tests and the presenter).
// The back buffer of a window context: RGBA, top row first, `rowBytes` per
// row; null for an off-screen context or one without a drawable.
const uint8_t* OVAGLBackBuffer(AGLContext ctx, GLint* width, GLint* height, GLint* rowBytes);
