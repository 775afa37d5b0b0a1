// The on-screen back end of AGL window contexts.
//
// Headless (no back end installed) every context renders with OSMesa into
// memory and aglSwapBuffers copies the frame into the view's canvas. On a
// desktop the presenter installs a back end whose contexts are the
// desktop's own OpenGL (SDL2: GLX or EGL; the graphics card, or Mesa's
// llvmpipe): a window context then renders into a frame buffer of its own,
// and aglSwapBuffers hands the frame to the presenter, which shows it in
// the window's native window at the view's place. Off-screen contexts
// (aglSetOffScreen) always stay on OSMesa. The same drawing code runs on
// both: the OpenGL entry points reach whichever context is current.
//
// Buffers: a native context's frame buffer is width x height of the
// drawable (or of AGL_BUFFER_RECT), OpenGL's rows bottom-up; the presenter
// draws its colour texture into the window at the buffer rectangle.
#pragma once

#include <GL/gl.h>

#include "platform/agl/AGL.h"

struct OVAGLNativeBackEnd {
  // A new context sharing objects with the other native contexts; null on
  // failure. It is left current.
  void* (*create)();
  // Frees a context made by create (current or not).
  void (*destroy)(void* context);
  // Makes the context current, drawing into its frame buffer of
  // width x height (made or resized here). False on failure.
  bool (*makeCurrent)(void* context, GLint width, GLint height);
  // Makes no native context current.
  void (*release)();
  // The frame of the current context is complete: show it in the native
  // window of `drawable` at `rect` (x, y from the port's bottom, width,
  // height).
  void (*present)(void* context, AGLDrawable drawable, const GLint rect[4]);
  // The colour texture of the context's frame buffer (0 before its first
  // makeCurrent); every native context shares it.
  GLuint (*texture)(void* context);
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
// The native contexts drawing into `port` with their colour textures and
// buffer rectangles (x, y from the port's bottom, width, height), for the
// presenter; returns how many were written (at most `capacity`).
struct OVAGLNativeView {
  GLuint texture;   // colour texture of the context's frame buffer (shared)
  GLint rect[4];
};
int OVAGLNativeViewsOfPort(AGLDrawable port, OVAGLNativeView* views, int capacity);
// Binds again the context AGL has current, after the presenter used
// OpenGL of its own on this thread (and released it).
void OVAGLRestoreCurrent();
