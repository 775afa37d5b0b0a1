// The GLXHIView class (see GLXHIView.h).
#include "CLMacGUI/shell/GLXHIView.h"

#include <cmath>
#include <cstdlib>

#include "CLMacGUI/shell/GLXMainView.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXMotion.h"
#include "CLMacGUI/shell/GLXPickModes.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/shell/StatusBar.h"
#include "platform/carbon/windows/MacWindows.h"

namespace {

// Wraps a `_glx` 3-D view in a HIToolbox custom control. GLXHIViewCreate registers the class once,
// packs window, bounds and initialiser into an initialise event, and hangs the finished view under
// the window's root control. GLXHIViewHandler then gets the view's events, with the GLXHIViewRec
// made at construction as instance data, and passes them to the procedures stored in the `_glx`.
// The order is construct, initialise, use, destruct, and rec->glx stays null until initialise has
// run. AdjustGLXHIView keeps size, origin and OpenGL viewport in step with the control's bounds.
constexpr EventParamName kParamBounds = 'Boun';
constexpr EventParamName kParamWindow = 'oWin';
constexpr EventParamName kParamInitProc = 'iGLX';
constexpr OSType kGLXProperty = 'cGLX';
constexpr OSType kOvPrCreator = 'OvPr';

// Set by the first successful registration and kept from then on, so later views do not register
// the same class identifier again.
HIObjectClassRef gClass = nullptr;

// The class handler is called only for the kinds registered here, so a new case in
// GLXHIViewHandler needs its entry in this table too.
const EventTypeSpec kViewEvents[] = {
    {kEventClassHIObject, kEventHIObjectConstruct},
    {kEventClassHIObject, kEventHIObjectInitialize},
    {kEventClassHIObject, kEventHIObjectDestruct},
    {kEventClassControl, kEventControlSetFocusPart},
    {kEventClassTextInput, kEventTextInputUnicodeForKeyEvent},
    {kEventClassKeyboard, kEventRawKeyDown},
    {kEventClassKeyboard, kEventRawKeyUp},
    {kEventClassMouse, kEventMouseWheelMoved},
    {kEventClassControl, kEventControlInitialize},
    {kEventClassControl, kEventControlDraw},
    {kEventClassControl, kEventControlHitTest},
    {kEventClassControl, kEventControlContextualMenuClick},
    {kEventClassControl, kEventControlClick},
    {kEventClassControl, kEventControlValueFieldChanged},
    {kEventClassControl, kEventControlHiliteChanged},
    {kEventClassControl, kEventControlBoundsChanged},
};

// The wheel reaches the window, not the view under the mouse: the window
// hands it to the view when the mouse is over it.
OSStatus windowWheel(EventHandlerCallRef, EventRef event, void* data) {
    auto view = static_cast<HIViewRef>(data);
    HIPoint where = {0, 0};
    if (GetEventParameter(event, kEventParamWindowMouseLocation, typeHIPoint, nullptr, sizeof where, nullptr, &where) !=
        noErr)
        return eventNotHandledErr;
    // The test is half-open: with left 10 and right 110, an x of 109.5 is inside and 110 is
    // outside. A miss answers eventNotHandledErr, which leaves the wheel to the window's other
    // handlers.
    Rect r;
    GetControlBounds(view, &r);
    if (!HIViewIsVisible(view) || where.x < r.left || where.x >= r.right || where.y < r.top || where.y >= r.bottom)
        return eventNotHandledErr;
    // The same event is sent on to the view, where it arrives in the wheel branch of
    // GLXHIViewHandler; the view's status becomes this handler's answer.
    return SendEventToEventTarget(event, GetControlEventTarget(view));
}

// The point of a wheel event in the view (h right, v down from its corner).
Point wheelPoint(const GLXHIViewRec* rec, EventRef event) {
    HIPoint where = {0, 0};
    GetEventParameter(event, kEventParamWindowMouseLocation, typeHIPoint, nullptr, sizeof where, nullptr, &where);
    Rect r = {0, 0, 0, 0};
    GetControlBounds(rec->view, &r);
    // Rounds first and then takes off the corner: x 150.6 in a view whose left is 20 gives 151 -
    // 20 = 131. Point lists v before h, hence y comes first.
    return Point{int16_t(std::lround(where.y) - r.top), int16_t(std::lround(where.x) - r.left)};
}

// A secondary click arrives as a contextual-menu click: the click procedure
// sees it as an ordinary click with its button (2 when absent).
void contextualClick(GLXHIViewRec* rec, EventRef event) {
    EventRef click = nullptr;
    if (CreateEvent(nullptr, kEventClassControl, kEventControlClick, GetCurrentEventTime(), 0, &click) != noErr) return;
    HIViewRef view = rec->view;
    // The click procedure reads its parameters from the event it is given, so what it needs has to
    // be copied across from the menu event or given a default.
    SetEventParameter(click, kEventParamDirectObject, typeControlRef, sizeof view, &view);
    EventMouseButton button = kEventMouseButtonSecondary;
    GetEventParameter(event, kEventParamMouseButton, typeMouseButton, nullptr, sizeof button, nullptr, &button);
    SetEventParameter(click, kEventParamMouseButton, typeMouseButton, sizeof button, &button);
    UInt32 modifiers = 0, clicks = 1;
    SetEventParameter(click, kEventParamKeyModifiers, typeUInt32, sizeof modifiers, &modifiers);
    GetEventParameter(event, kEventParamClickCount, typeUInt32, nullptr, sizeof clicks, nullptr, &clicks);
    SetEventParameter(click, kEventParamClickCount, typeUInt32, sizeof clicks, &clicks);
    // Our events carry the global point already; the window point rides along.
    Point where = {0, 0};
    if (GetEventParameter(event, kEventParamMouseLocation, typeQDPoint, nullptr, sizeof where, nullptr, &where) == noErr)
        SetEventParameter(click, kEventParamMouseLocation, typeQDPoint, sizeof where, &where);
    // As with the global point above, the window point is attached only when the source event had
    // one; an invented 0, 0 would look like a real place to whoever reads the click.
    HIPoint inWindow = {0, 0};
    if (GetEventParameter(event, kEventParamWindowMouseLocation, typeHIPoint, nullptr, sizeof inWindow, nullptr,
                          &inWindow) == noErr)
        SetEventParameter(click, kEventParamWindowMouseLocation, typeHIPoint, sizeof inWindow, &inWindow);
    // Called directly and not through the toolbox, so the click's status is dropped and the
    // handler gives its own answer to the menu event.
    if (rec->glx && rec->glx->clickProc) rec->glx->clickProc(click, rec->glx);
    // CreateEvent handed over one reference, which ends here; a click procedure that wants to keep
    // the event has to retain it.
    ReleaseEvent(click);
}

// A window view renders into the window's port, at the view's place; a
// draw event that brings a canvas of its own (whoever shows the window)
// gets that part of the port, the view's top-left at the canvas's 0, 0.
// True when the view's contexts draw into the window's port, which then
// holds the last frame.
bool drawnInPort(const GLXHIViewRec* rec) {
    const _glx* glx = rec->glx;
    // An offscreen view, or one without a window, has no port holding its last frame, so the draw
    // case renders it at every draw event.
    return glx && glx->window && !glx->offscreen && GetWindowPort(glx->window);
}

// Copies a finished frame and renders nothing itself: the draw case calls redrawProc first when
// that is needed. Without a canvas in the event, without a window, or for an offscreen view it
// does nothing.
void drawIntoCanvas(const GLXHIViewRec* rec, EventRef event) {
    CGrafPtr canvas = nullptr;
    const _glx* glx = rec->glx;
    if (!glx || !glx->window || glx->offscreen ||
        GetEventParameter(event, kEventParamGrafPort, typeGrafPtr, nullptr, sizeof canvas, nullptr, &canvas) != noErr ||
        !canvas)
        return;
    CGrafPtr port = GetWindowPort(glx->window);
    // When the canvas is the window's port the frame is already in place; copying it from the
    // view's bounds to 0, 0 would shift the picture.
    if (!port || port == canvas) return;
    Rect from;
    GetControlBounds(rec->view, &from);
    // The target has the source's size, so nothing is scaled: bounds of top 30, left 20, bottom
    // 230, right 320 give 0, 0, 200, 300.
    const Rect to = {0, 0, int16_t(from.bottom - from.top), int16_t(from.right - from.left)};
    CopyBits(GetPortBitMapForCopyBits(port), GetPortBitMapForCopyBits(canvas), &from, &to, srcCopy, nullptr);
}

// Lets the superclass go first, then takes bounds, window and initialiser back out of the event
// GLXHIViewCreate filled. All three are required: if one is missing, its parameter status is
// returned and no `_glx` is made.
OSStatus initialize(EventHandlerCallRef callRef, EventRef event, GLXHIViewRec* rec) {
    OSStatus status = CallNextEventHandler(callRef, event);
    // eventNotHandledErr only says that the superclass had nothing to do, so it does not stop the
    // set-up.
    if (status != noErr && status != eventNotHandledErr) return status;
    Rect bounds;
    WindowRef window = nullptr;
    GLXHIViewInitProc init = nullptr;
    status = GetEventParameter(event, kParamBounds, typeQDRectangle, nullptr, sizeof bounds, nullptr, &bounds);
    if (status == noErr)
        status = GetEventParameter(event, kParamWindow, typeWindowRef, nullptr, sizeof window, nullptr, &window);
    if (status == noErr)
        status = GetEventParameter(event, kParamInitProc, typeVoidPtr, nullptr, sizeof init, nullptr, &init);
    if (status != noErr) return status;
    // A null initialiser given to GLXHIViewCreate is left out of the event and fails above; this
    // catches an event that carries a null pointer explicitly.
    if (!init) return paramErr;
    status = init(window, &bounds, &rec->glx);
    if (status != noErr) return status;
    // The back pointer lets the tracker find the control when a click names none. The destruct
    // case clears it again.
    rec->glx->hiView = rec->view;
    _glx* glx = rec->glx;
    // The property holds the pointer and not the structure, so it means something only while the
    // `_glx` exists.
    SetControlProperty(rec->view, kOvPrCreator, kGLXProperty, sizeof glx, &glx);
    // rec->glx is set by now, so a bounds change sent from this call already finds a `_glx` to
    // adjust.
    SetControlBounds(rec->view, &bounds);
    // The view takes its size now: setting bounds it already has sends no
    // change.
    AdjustGLXHIView(glx, &bounds, &bounds);
    return noErr;
}

}  // namespace

// The class's single entry point. At construction there is no record yet, so that case runs before
// instance is looked at; afterwards instance is the GLXHIViewRec made there. A click, key or text
// whose procedure is null answers eventNotHandledErr and so travels on.
OSStatus GLXHIViewHandler(EventHandlerCallRef callRef, EventRef event, void* instance) {
    const EventClass cls = GetEventClass(event);
    const EventKind kind = GetEventKind(event);
    if (cls == kEventClassHIObject && kind == kEventHIObjectConstruct) {
        // The zeroed record matters: if initialisation fails before a `_glx` is made, the destruct
        // case sees a null glx and frees only the record.
        auto* rec = static_cast<GLXHIViewRec*>(std::calloc(1, sizeof(GLXHIViewRec)));
        if (!rec) return memFullErr;
        OSStatus status =
            GetEventParameter(event, kEventParamHIObjectInstance, typeHIObjectRef, nullptr, sizeof rec->view, nullptr,
                              &rec->view);
        if (status != noErr) {
            std::free(rec);
            return status;
        }
        // The toolbox reads the same parameter back, now as a plain pointer, and passes it as
        // instance in later calls.
        return SetEventParameter(event, kEventParamHIObjectInstance, typeVoidPtr, sizeof rec, &rec);
    }
    auto* rec = static_cast<GLXHIViewRec*>(instance);
    if (!rec) return eventNotHandledErr;
    _glx* glx = rec->glx;
    if (cls == kEventClassHIObject) {
        if (kind == kEventHIObjectInitialize) return initialize(callRef, event, rec);
        if (kind == kEventHIObjectDestruct) {
            if (glx) {
                // The view's window property goes with it (TeardownGLXViewGLX).
                if (!glx->window) glx->window = HIViewGetWindow(rec->view);
                // Cleared before the teardown, so that code run from there cannot reach the dying
                // control through the `_glx`.
                glx->hiView = nullptr;
                TeardownGLXViewGLX(glx);
            }
            std::free(rec);
            return noErr;
        }
        return eventNotHandledErr;
    }
    if (cls == kEventClassControl) {
        switch (kind) {
        case kEventControlInitialize: return noErr;
        case kEventControlDraw:
            // The window is composed again for any change of it (a status
            // text, a frame a drag step has already drawn into the port):
            // the scene is drawn again only when someone asked for it.
            if (glx && glx->redrawProc && (HIViewGetNeedsDisplay(rec->view) || !drawnInPort(rec)))
                glx->redrawProc(glx);
            // Runs even when no new frame was drawn; the canvas then gets the frame the port still
            // holds.
            drawIntoCanvas(rec, event);
            return noErr;
        case kEventControlHitTest: {
            HIPoint where = {0, 0};
            GetEventParameter(event, kEventParamMouseLocation, typeHIPoint, nullptr, sizeof where, nullptr, &where);
            HIRect bounds;
            HIViewGetBounds(rec->view, &bounds);
            // Compared in the view's own coordinates and half-open: with origin 0 and width 300, x
            // 299 hits and x 300 does not. Part 0 tells the toolbox that nothing was hit.
            ControlPartCode part = where.x >= bounds.origin.x && where.y >= bounds.origin.y &&
                                           where.x < bounds.origin.x + bounds.size.width &&
                                           where.y < bounds.origin.y + bounds.size.height
                                       ? kGLXHIViewPart
                                       : 0;
            return SetEventParameter(event, kEventParamControlPart, typeControlPartCode, sizeof part, &part);
        }
        case kEventControlSetFocusPart: {
            ControlPartCode part = 0;
            GetEventParameter(event, kEventParamControlPart, typeControlPartCode, nullptr, sizeof part, nullptr, &part);
            // Only the view's own part code takes the focus; any other request, such as moving on
            // to the next part, clears it. The part sent back tells the toolbox what was really
            // taken.
            rec->focusCode = part == kGLXHIViewPart ? kGLXHIViewPart : 0;
            return SetEventParameter(event, kEventParamControlPart, typeControlPartCode, sizeof rec->focusCode,
                                     &rec->focusCode);
        }
        case kEventControlContextualMenuClick:
            contextualClick(rec, event);
            // The click procedure has already run to its end, tracking included; reporting the
            // event as unhandled leaves it to the handlers further on.
            return eventNotHandledErr;
        case kEventControlClick: return glx && glx->clickProc ? glx->clickProc(event, glx) : eventNotHandledErr;
        case kEventControlValueFieldChanged:
        case kEventControlHiliteChanged:
            InvalGLXView(glx);
            return noErr;
        case kEventControlBoundsChanged: {
            Rect previous, current;
            OSStatus status =
                GetEventParameter(event, kEventParamPreviousBounds, typeQDRectangle, nullptr, sizeof previous, nullptr,
                                  &previous);
            if (status == noErr)
                status = GetEventParameter(event, kEventParamCurrentBounds, typeQDRectangle, nullptr, sizeof current,
                                           nullptr, &current);
            // Both rectangles must be present, otherwise the missing one's status is returned and
            // the view stays as it was. AdjustGLXHIView itself uses only the current one.
            if (status == noErr && glx) AdjustGLXHIView(glx, &previous, &current);
            return status;
        }
        default: return eventNotHandledErr;
        }
    }
    if (cls == kEventClassKeyboard && kind == kEventRawKeyDown)
        return glx && glx->keyDownProc ? glx->keyDownProc(event, glx) : eventNotHandledErr;
    if (cls == kEventClassKeyboard && kind == kEventRawKeyUp)
        return glx && glx->keyUpProc ? glx->keyUpProc(event, glx) : eventNotHandledErr;
    if (cls == kEventClassTextInput && kind == kEventTextInputUnicodeForKeyEvent)
        return glx && glx->textInputProc ? glx->textInputProc(event, glx) : eventNotHandledErr;
    if (cls == kEventClassMouse && kind == kEventMouseWheelMoved) {
        UInt16 axis = 0;
        SInt32 delta = 0;
        GetEventParameter(event, kEventParamMouseWheelAxis, typeMouseWheelAxis, nullptr, sizeof axis, nullptr, &axis);
        GetEventParameter(event, kEventParamMouseWheelDelta, typeSInt32, nullptr, sizeof delta, nullptr, &delta);
        // Only axis 1, the vertical wheel, scales. Since axis starts at 0, an event without the
        // parameter does not scale either, yet it still counts as handled.
        if (axis == 1 && glx) MainScaleMainWheel(glx, delta, wheelPoint(rec, event));
        return noErr;
    }
    return eventNotHandledErr;
}

// HIObjectCreate runs the handler's construct and initialise cases with the parameters packed into
// init; only then is the view put into the window. *view is cleared first and set last, so after a
// failure the caller holds null and has nothing to dispose of.
OSStatus GLXHIViewCreate(WindowRef window, const Rect* bounds, HIViewRef* view, GLXHIViewInitProc initProc) {
    if (view) *view = nullptr;
    OSStatus status = noErr;
    if (!gClass) {
        status = HIObjectRegisterSubclass(kGLXHIViewClassID, kHIViewClassID, 0, GLXHIViewHandler,
                                          sizeof kViewEvents / sizeof kViewEvents[0], kViewEvents, nullptr, &gClass);
        if (status != noErr) return status;
    }
    EventRef init = nullptr;
    status = CreateEvent(nullptr, kEventClassHIObject, kEventHIObjectInitialize, GetCurrentEventTime(), 0, &init);
    if (status != noErr) return status;
    // A null argument is left out of the event instead of being sent as null; initialize then
    // stops at the first parameter it cannot find.
    if (bounds) status = SetEventParameter(init, kParamBounds, typeQDRectangle, sizeof *bounds, bounds);
    if (status == noErr && window) status = SetEventParameter(init, kParamWindow, typeWindowRef, sizeof window, &window);
    if (status == noErr && initProc)
        status = SetEventParameter(init, kParamInitProc, typeVoidPtr, sizeof initProc, &initProc);
    HIObjectRef object = nullptr;
    if (status == noErr) status = HIObjectCreate(kGLXHIViewClassID, init, &object);
    // Released before the status is tested, so the failing path gives the event back as well.
    ReleaseEvent(init);
    if (status != noErr) return status;
    auto made = reinterpret_cast<HIViewRef>(object);
    if (window) {
        ControlRef root = nullptr;
        status = GetRootControl(window, &root);
        if (status == noErr) status = HIViewAddSubview(root, made);
        if (status == noErr) {
            static const EventTypeSpec wheel = {kEventClassMouse, kEventMouseWheelMoved};
            status = InstallWindowEventHandler(window, windowWheel, 1, &wheel, made, nullptr);
        }
        if (status != noErr) {
            // Disposing of the control leads to the destruct case, which tears down the `_glx` and
            // frees the record.
            DisposeControl(made);
            return status;
        }
    }
    if (view) *view = made;
    return noErr;
}

// HIObjectDynamicCast yields the record stored at construction only for an object of this class,
// so a view of another class gives null and not a misread record.
_glx* GLXHIViewGetGLX(HIViewRef view) {
    auto* rec = static_cast<GLXHIViewRec*>(HIObjectDynamicCast(reinterpret_cast<HIObjectRef>(view), kGLXHIViewClassID));
    return rec ? rec->glx : nullptr;
}

// Applies new bounds to what depends on them: rect takes the size with its corner at 0, 0, and the
// origin takes the place in the window. initialize calls it directly and the bounds-changed case
// after each change. The unnamed previous bounds are ignored.
int AdjustGLXHIView(_glx* glx, const Rect*, const Rect* bounds) {
    if (!glx || !bounds) return 0;
    const int16_t width = int16_t(bounds->right - bounds->left), height = int16_t(bounds->bottom - bounds->top);
    glx->rect = Rect{0, 0, height, width};
    glx->originTop = bounds->top;
    glx->originLeft = bounds->left;
    // OpenGL calls act on whichever context is current; without this the viewport call below could
    // change another view's context.
    if (glx->aglContext) aglSetCurrentContext(glx->aglContext);
    AdjustGLX(glx);
    if (glx->window && !glx->offscreen && glx->aglContext) {
        Rect port;
        GetWindowPortBounds(glx->window, &port);
        if (port.right != width || port.bottom != height) {
            // OpenGL counts y from the bottom of the port.
            const GLint rect[4] = {glx->originLeft, port.bottom - (height + glx->originTop), width, height};
            // In a port 600 high, a view 400 high with originTop 50 gets y = 600 - (400 + 50) =
            // 150. The rectangle is set before it is enabled, so the context does not start out
            // with an old one.
            aglSetInteger(glx->aglContext, AGL_BUFFER_RECT, rect);
            aglEnable(glx->aglContext, AGL_BUFFER_RECT);
        }
        // Tells AGL that the drawable may have moved or changed size, which is needed with or
        // without a buffer rectangle.
        aglUpdateContext(glx->aglContext);
    }
    glViewport(0, 0, width, height);
    return 0;
}

// The initialiser to pass to GLXHIViewCreate for the main view; initialize hands it the address of
// rec->glx as out. SetupOpenGL makes the `_glx`, and the procedures GLXHIViewHandler calls are
// filled in afterwards.
OSStatus GLXHIViewMainInitialize(WindowRef window, const Rect* bounds, _glx** out) {
    *out = nullptr;
    _glx* glx = nullptr;
    OSStatus status = SetupOpenGL(window, &glx, bounds, 0);
    if (status != noErr) return status;
    // The procedures go in before the view gets its first draw or click; the handler skips one
    // that is still null.
    glx->redrawProc = OGLDrawModel;
    glx->renderProcs = OpenGLStandardRenderProcs;
    glx->clickProc = GLXHIViewMainTrack;
    glx->keyDownProc = GLXHIViewMainKeyDown;
    glx->textInputProc = GLXHIViewMainTextInput;
    glx->keyUpProc = GLXHIViewMainKeyUp;
    glx->isMain = 1;
    SetGLXBackgroundColor(glx, &colorSettings.entries[kColorFirstBackground]);
    glx->pools = initMolEntityPools();
    if (!glx->pools) {
        // *out is still null here, so the record never holds the pointer torn down and the
        // destruct case cannot tear it down a second time.
        TeardownGLXViewGLX(glx);
        return memFullErr;
    }
    SetInfoDragFormulaProc(GLXInfoDragFormula);
    *out = glx;
    // *out is already set, so if only the property fails, the `_glx` stays with the record and
    // goes when the view is destroyed.
    return SetWindowProperty(window, kOvPrCreator, kGLXProperty, sizeof glx, &glx);
}
