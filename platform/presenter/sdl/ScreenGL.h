// The desktop's OpenGL for the screen presenter: the on-screen back end of
// AGL window contexts (platform/agl/AGLNative.h) and the presentation of
// windows that hold such views.
//
// At start a hidden window with the presenter's own context probes the
// renderer. When the views' drawing reaches that context (Mesa's drivers:
// the graphics card's, or llvmpipe), the back end is installed and the
// choice is logged once; otherwise (or with OV_VIEW_GL=offscreen in the
// environment) views stay on OSMesa and the presenter shows their frames
// through window surfaces as before.
//
// A native view context renders into a frame buffer object of its own
// (colour texture and depth buffer of the view's size), current on the
// hidden window. A window that holds such a view is an OpenGL window: each
// presentation draws the compositor's image of the window (menu strip and
// content), then every view's colour texture at its place, and swaps.
#pragma once

#include <SDL2/SDL.h>

#include <string>

#include "platform/carbon/qd/QDCanvas.h"

struct OVImage;

// Probes and installs the back end (SDL video must be up). True when views
// draw through the desktop's OpenGL; `log` receives the line that says
// which path was chosen and why.
bool OVScreenGLStart(std::string* log);
// Uninstalls the back end and frees the presenter's context and hidden
// window (without touching SDL when the connection is lost). Native view
// contexts left behind can only be destroyed.
void OVScreenGLStop(bool connectionAlive);
bool OVScreenGLActive();

// Window flags for a native window of a model window whose port `port`
// has (or has not) native view contexts.
bool OVScreenGLWantsWindow(CGrafPtr port);
// Takes the note that a view drew a new frame into `port` since the last
// call (the window must be presented again).
bool OVScreenGLTakeFrame(CGrafPtr port);
// Presents an OpenGL window: `strip` (may be null) on top, `content` below
// it, the views of `port` over the content; `fresh` when the images
// changed since the last presentation of this window. Leaves AGL's current
// context bound.
void OVScreenGLPresent(SDL_Window* window, const OVImage* strip, const OVImage& content, CGrafPtr port, bool fresh);
// Forgets what is kept for a native window that is being destroyed.
void OVScreenGLForgetWindow(SDL_Window* window);
