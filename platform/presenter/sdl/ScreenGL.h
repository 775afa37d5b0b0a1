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
// A native view context draws straight into the default framebuffer (the
// back buffer) of its window at the view's place, so each frame is drawn
// once; until its port has a native window it is current on the hidden
// one. A window that holds such a view is an OpenGL window: each
// presentation draws the compositor's image of the window (menu strip and
// content) around the views as a texture, uploaded where it shows and only
// when it changed, and swaps. A swap leaves the back buffer undefined, so
// a presentation that no view frame started (a control changed, the
// window was exposed) first asks the views to draw again
// (OVScreenGLRedrawViews).
#pragma once

#include <SDL2/SDL.h>

#include <string>

#include "platform/carbon/events/CarbonTypes.h"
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
// The native window that shows `port` (its views draw into it from their
// next bind on).
void OVScreenGLUseWindow(CGrafPtr port, SDL_Window* window);
// When a view of `w` has no frame in the window's back buffer (none drawn
// since the window's last swap), marks the window's 3-D views as needing
// display (composing the window draws them) and returns true.
bool OVScreenGLRedrawViews(WindowRef w);
// Presents an OpenGL window: `strip` (may be null) on top, `content` below
// it, the views of `port` in their places; `fresh` when the images changed
// since the last presentation of this window. Leaves AGL's current context
// bound.
void OVScreenGLPresent(SDL_Window* window, const OVImage* strip, const OVImage& content, CGrafPtr port, bool fresh);
// Forgets what is kept for a native window that is being destroyed.
void OVScreenGLForgetWindow(SDL_Window* window);
