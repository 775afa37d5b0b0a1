// Document windows: creation, placement and closing.
#include "CLMacGUI/shell/DocWindows.h"

#include <algorithm>

#include "CLMacGUI/shell/MainWindow.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "platform/carbon/qd/QDCanvas.h"
#include "platform/carbon/ui/Nib.h"

namespace {

// The property holds the pointer itself, not a copy of the record, so the record must outlive the
// property or the property must be removed first.
OSStatus attachDocument(WindowRef window, _DocInfo* doc) {
    return SetWindowProperty(window, kOvPrSignature, kDocPtrTag, sizeof doc, &doc);
}

// Steps common to resource and nib windows once the window exists: the
// saved position, the cascade, the screen check, the set-up callback and
// the show. A failure disposes the window.
OSStatus placeAndSetUp(_DocInfo* doc, WindowRef window, WindowRef front, Boolean show, GrafPtr savedPort) {
    Rect saved;
    if (ReadWindowPosPrefs(doc->type, &saved)) {
        Rect r = saved;
        // A fixed-size window takes only its top left corner from the saved position and keeps the
        // record's own size. With a saved top of 100 and a `windowRect` from 50 to 350, the bottom
        // becomes 100 + 300 = 400.
        if (!(doc->windowAttributes & kWindowResizableAttribute)) {
            r.bottom = short(saved.top + (doc->windowRect.bottom - doc->windowRect.top));
            r.right = short(saved.left + (doc->windowRect.right - doc->windowRect.left));
        }
        SetWindowBounds(window, kWindowContentRgn, &r);
    }
    OSStatus result = noErr;
    if (front) result = RepositionWindow(window, front, kWindowCascadeOnParentWindow);
    // Runs after the cascade, which may have pushed the window past a screen edge.
    WindowCorrectPosition(window);
    // The callback fills the window while it is still hidden, so it is shown only once its set-up
    // has succeeded.
    if (doc->setUp) {
        result = doc->setUp(doc, window);
        if (result == noErr && show) TransitionWindow(window, kWindowZoomTransitionEffect, kWindowShowTransitionAction, nullptr);
    } else if (result == noErr && show) {
        TransitionWindow(window, kWindowZoomTransitionEffect, kWindowShowTransitionAction, nullptr);
    }
    if (result == noErr) return noErr;
    // The half-made window was never the document's: its close must not
    // run the document's closed callback (the caller still owns the record).
    RemoveWindowProperty(window, kOvPrSignature, kDocPtrTag);
    DisposeAnyWindow(window);
    // The callers made the new window's port current; that port goes with the window, so the
    // earlier one is put back.
    SetPort(savedPort);
    return result;
}

}  // namespace

_DocInfo* GetWindowDocument(WindowRef window) {
    _DocInfo* doc = nullptr;
    UInt32 actual = 0;
    // A null window, or one without the property, gives null, so callers can walk windows that
    // belong to no document.
    if (!window || GetWindowProperty(window, kOvPrSignature, kDocPtrTag, sizeof doc, &actual, &doc) != noErr)
        return nullptr;
    return doc;
}

// On failure `*window` stays null and the record is still the caller's to dispose. On success the
// new window's port is left current.
OSStatus NewWindowForDocument(_DocInfo* doc, WindowRef* window, Boolean show) {
    *window = nullptr;
    GrafPtr savedPort = nullptr;
    GetPort(&savedPort);
    OVWindowResource resource;
    OSStatus status = OVGetWindowResource(doc->windowResID, &resource);
    if (status != noErr) return status ? status : resNotFound;
    // Only the bounds of the resource are used here; the title string is owned by this call and
    // would leak.
    if (resource.title) CFRelease(resource.title);
    doc->windowRect = resource.bounds;
    // Looked up before the new window exists and carries the record, or the search could find the
    // new window and cascade it against itself.
    WindowRef front = GetFrontWindowOfDocType(doc->type);
    WindowRef made = nullptr;
    status = CreateNewWindow(doc->windowClass, doc->windowAttributes, &doc->windowRect, &made);
    if (status != noErr) return status;
    SetPort(GetWindowPort(made));
    attachDocument(made, doc);
    status = placeAndSetUp(doc, made, front, show, savedPort);
    if (status == noErr) *window = made;
    return status;
}

OSStatus NewNibWindowForDocument(_DocInfo* doc, WindowRef* window, Boolean show, CFStringRef nibName,
                                 CFStringRef windowName) {
    if (window) *window = nullptr;
    GrafPtr savedPort = nullptr;
    GetPort(&savedPort);
    WindowRef front = GetFrontWindowOfDocType(doc->type);
    IBNibRef nib = nullptr;
    OSStatus status = CreateNibReference(nibName, &nib);
    if (status != noErr) return status;
    WindowRef made = nullptr;
    status = CreateWindowFromNib(nib, windowName, &made);
    // The window does not need the nib reference once made, and releasing it before the status
    // check covers the failure path too.
    DisposeNibReference(nib);
    if (status != noErr) return status;
    SetPort(GetWindowPort(made));
    attachDocument(made, doc);
    // Here the nib, not the record, decides size, attributes and class. They are copied back
    // because `placeAndSetUp` reads the record.
    GetWindowBounds(made, kWindowContentRgn, &doc->windowRect);
    GetWindowAttributes(made, &doc->windowAttributes);
    GetWindowClass(made, &doc->windowClass);
    status = placeAndSetUp(doc, made, front, show, savedPort);
    if (status == noErr && window) *window = made;
    return status;
}

OSStatus NewDocumentWindow(OSType type, WindowRef* window, Boolean show) {
    *window = nullptr;
    _DocInfo* doc = nullptr;
    OSStatus status = NewDocument(&doc, type, nullptr);
    if (status != noErr) {
        DisposeDocument(&doc);
        return status;
    }
    // A type with no window resource still succeeds, with `*window` left null.
    if (doc->windowResID) {
        status = NewWindowForDocument(doc, window, show);
        if (status != noErr) DisposeDocument(&doc);
    }
    return status;
}

OSStatus NewDocumentNibWindow(OSType type, WindowRef* window, Boolean show, const void* data, CFStringRef nibName,
                              CFStringRef windowName) {
    if (window) *window = nullptr;
    _DocInfo* doc = nullptr;
    OSStatus status = NewDocument(&doc, type, data);
    if (status == noErr) status = NewNibWindowForDocument(doc, window, show, nibName, windowName);
    // A record whose window could not be made is no one's: it goes.
    if (status != noErr) DisposeDocument(&doc);
    return status;
}

OSStatus OpenDocumentWindow(_DocInfo** doc, const FSRef* ref) {
    _DocInfo* opened = nullptr;
    OSStatus status = OpenDocument(&opened, ref);
    if (status == noErr && opened->windowResID) {
        WindowRef window = nullptr;
        status = NewWindowForDocument(opened, &window, true);
        if (status != noErr)
            DisposeDocument(&opened);
        else
            SelectWindow(window);
    }
    if (doc) *doc = opened;
    return status;
}

// The head of the list is tested even when hidden, while the step to the next window skips hidden
// ones. A caller that needs a visible window must check for itself.
WindowRef GetFrontWindowOfDocType(OSType type) {
    WindowRef window = GetWindowList();
    while (window) {
        _DocInfo* doc = GetWindowDocument(window);
        if (doc && doc->type == type) return window;
        window = GetNextWindowOfClass(window, kAllWindowClasses, true);
    }
    return nullptr;
}

void DisposeAllWindows() {
    while (WindowRef window = GetWindowList()) DisposeWindow(window);
}

// The record is fetched before the property is removed, as nothing else here leads to it. With the
// property gone, `WindowFreeWindow` returns early, so neither the closed callback nor the saving
// of the position runs on this path.
void DisposeDocumentWindow(WindowRef window) {
    if (!window) return;
    _DocInfo* doc = GetWindowDocument(window);
    RemoveWindowProperty(window, kOvPrSignature, kDocPtrTag);  // the close handler finds no record
    DisposeWindow(window);
    if (doc) DisposeDocument(&doc);
}

OSStatus WindowFreeWindow(EventHandlerCallRef, EventRef event, void*) {
    WindowRef window = nullptr;
    OSStatus status =
        GetEventParameter(event, kEventParamDirectObject, typeWindowRef, nullptr, sizeof window, nullptr, &window);
    if (status != noErr) return status;
    _DocInfo* doc = nullptr;
    UInt32 actual = 0;
    status = GetWindowProperty(window, kOvPrSignature, kDocPtrTag, sizeof doc, &actual, &doc);
    if (status != noErr) return status;
    OSType type = doc->type;  // the callback may dispose the record
    status = doc->closed ? doc->closed(doc, window) : noErr;
    // The position is saved even when the callback fails; the callback's status is what the
    // handler returns.
    WriteWindowPosPrefs(type, window);
    return status;
}

OSStatus WindowCorrectPosition(WindowRef window) {
    Rect a;
    OSStatus status = GetAvailableWindowPositioningBounds(nullptr, &a);
    if (status != noErr) return status;
    Rect w;
    GetWindowBounds(window, kWindowStructureRgn, &w);
    // Size is cut before anything moves, so a later shift off one edge can't push the opposite
    // edge out. In an area from 22 to 768, a window from 700 to 1500 is cut to 1446, then shifted
    // by -678 to fill 22 to 768.
    if (w.bottom - w.top > a.bottom - a.top) w.bottom = short(w.top + (a.bottom - a.top));
    if (w.right - w.left > a.right - a.left) w.right = short(w.left + (a.right - a.left));
    auto shift = [](Rect* r, int dv, int dh) {
        r->top = short(r->top + dv);
        r->bottom = short(r->bottom + dv);
        r->left = short(r->left + dh);
        r->right = short(r->right + dh);
    };
    if (w.top < a.top) shift(&w, a.top - w.top, 0);
    if (w.left < a.left) shift(&w, 0, a.left - w.left);
    if (w.bottom > a.bottom) shift(&w, a.bottom - w.bottom, 0);
    if (w.right > a.right) shift(&w, 0, a.right - w.right);
    return SetWindowBounds(window, kWindowStructureRgn, &w);
}

OSStatus WindowKeepOffMenuStrip(WindowRef window) {
    if (!window || !gMainWindow.window || window == gMainWindow.window) return noErr;
    Rect strip, w, a;
    GetWindowBounds(gMainWindow.window, kWindowTitleBarRgn, &strip);
    GetWindowBounds(window, kWindowStructureRgn, &w);
    // Strict comparisons: a window that only touches the title bar's edge does not cover it.
    const bool covers = w.top < strip.bottom && w.bottom > strip.top && w.left < strip.right && w.right > strip.left;
    if (!covers) return noErr;
    OSStatus status = GetAvailableWindowPositioningBounds(nullptr, &a);
    if (status != noErr) return status;
    // Taken before the top moves. A window from 10 to 410 under a strip ending at 44 goes to 44 to
    // 444, or ends at 400 if the screen does.
    const short height = short(w.bottom - w.top);
    w.top = strip.bottom;
    w.bottom = short(std::min<int>(w.top + height, a.bottom));
    return SetWindowBounds(window, kWindowStructureRgn, &w);
}

void CloseAuxPalettes() {
    for (OSType type : {OSType('Prop'), OSType('Surf'), OSType('pTab'), OSType('Rgrs'), OSType('SSai')}) {
        // Only the first window found of each type is considered, and a hidden one is left alone.
        WindowRef window = GetFrontWindowOfDocType(type);
        if (window && IsWindowVisible(window)) DisposeAnyWindow(window);
    }
}
