// The GLXHIView: the custom view that shows a 3-D view `_glx` in a window.
// Its class turns view events (draw, click, keys, text, wheel, focus,
// bounds) into calls of the procedures stored in the `_glx`. The main
// window's view is made with GLXHIViewMainInitialize; its tracking and keys
// are in GLXMainView.h. Main thread only.
#pragma once

#include "platform/carbon/hiview/HIView.h"

struct _glx;

// The class identifier; the shell tests a focused view against it.
#define kGLXHIViewClassID CFSTR("com.orvanta.model.glxhiview")
// The view's only part code.
constexpr ControlPartCode kGLXHIViewPart = 26;

// The view kind's initialiser: makes the view's `_glx` for the window over
// bounds (window coordinates); 0 or a status.
typedef OSStatus (*GLXHIViewInitProc)(WindowRef window, const Rect* bounds, _glx** glx);

// The instance record of one view.
struct GLXHIViewRec {
    HIViewRef view;            // the view itself
    ControlPartCode focusCode; // 26 while the view has the keyboard focus, else 0
    _glx* glx;                 // owned; set by the initialiser, torn down at destruction
};

// Makes one view (registering the class on first use) and, with a window,
// adds it to the window's root control. 0 or the first failing status.
OSStatus GLXHIViewCreate(WindowRef window, const Rect* bounds, HIViewRef* view, GLXHIViewInitProc initProc);
OSStatus GLXHIViewHandler(EventHandlerCallRef callRef, EventRef event, void* instance);
// The `_glx` of a view of this class, or null.
_glx* GLXHIViewGetGLX(HIViewRef view);
// New view bounds (window coordinates): size, origin, projection box,
// buffer rectangle and viewport. 0.
int AdjustGLXHIView(_glx* glx, const Rect* previous, const Rect* bounds);
// The main view's initialiser: context, procedures, background, pools, and
// the window property ('OvPr', 'cGLX').
OSStatus GLXHIViewMainInitialize(WindowRef window, const Rect* bounds, _glx** glx);
