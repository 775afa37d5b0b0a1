// The on-screen back end of AGL window contexts.
//
// Headless (no back end installed) every context renders with OSMesa into
// memory and aglSwapBuffers copies the frame into the view's canvas. On a
// desktop the presenter installs a back end whose contexts are the
// desktop's own OpenGL (SDL2: GLX or EGL; the graphics card, or Mesa's
// llvmpipe): a window context then draws straight into the default
// framebuffer (the back buffer) of its port's native window, at the view's
// rectangle, and aglSwapBuffers tells the presenter the frame is there; the
// presenter draws the window's other parts around it and swaps. Off-screen
// contexts (aglSetOffScreen) always stay on OSMesa. The same drawing code
// runs on both: the OpenGL entry points reach whichever context is current.
//
// Frames: the view sees a framebuffer of its own size. Viewport, scissor
// and glReadPixels positions are moved to the view's rectangle and the
// scissor test keeps the view's drawing inside it (GLRecord.h,
// OVGLRecordSetFrame). Rows are OpenGL's, bottom-up.
#pragma once

#include <GL/gl.h>

#include "platform/agl/AGL.h"

struct OVAGLNativeBackEnd {
  // A new context sharing objects with the other native contexts; null on
  // failure. It is left current.
  void* (*create)();
  // Frees a context made by create (current or not).
  void (*destroy)(void* context);
  // Makes the context current. It draws into the default framebuffer of
  // the native window that shows `drawable`, at `rect` (x, y from the
  // port's bottom, width, height), and `*inWindow` is set; while the port
  // has no native window (or `drawable` is null) it draws into a buffer of
  // the rectangle's size of its own, where nothing is seen but frames can
  // be read back. False on failure.
  bool (*makeCurrent)(void* context, AGLDrawable drawable, const GLint rect[4], bool* inWindow);
  // Makes no native context current.
  void (*release)();
  // The frame of the current context is complete in the window's back
  // buffer at `rect` (x, y from the port's bottom, width, height): the
  // window must be presented.
  void (*present)(void* context, AGLDrawable drawable, const GLint rect[4]);
  const char* renderer;  // the renderer's name, as OpenGL reports it
  bool accelerated;      // false for a software renderer (llvmpipe, softpipe)
};

// Installs the back end (null: headless, OSMesa only). Contexts made before
// keep their back end. The back end must outlive its contexts.
void OVAGLSetNativeBackEnd(const OVAGLNativeBackEnd* backEnd);
const OVAGLNativeBackEnd* OVAGLNativeBackEndInstalled();

// True when a native context draws into `port` (the presenter shows such a
// window through OpenGL).
bool OVAGLPortHasNativeContext(AGLDrawable port);
// The native contexts drawing into `port` with their buffer rectangles
// (x, y from the port's bottom, width, height), for the presenter; returns
// how many were written (at most `capacity`).
struct OVAGLNativeView {
  void* context;  // the back end's context (not owned)
  GLint rect[4];
};
int OVAGLNativeViewsOfPort(AGLDrawable port, OVAGLNativeView* views, int capacity);
// The presenter is about to use OpenGL of its own on this thread: calls
// reach OpenGL unchanged (no frame, no recording) until OVAGLRestoreCurrent.
void OVAGLSuspendCurrent();
// Binds again the context AGL has current, after the presenter used
// OpenGL of its own on this thread (and released it).
void OVAGLRestoreCurrent();
