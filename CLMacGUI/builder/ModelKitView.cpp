// The model kit's 3-D preview (see ModelKitView.h).
#include "CLMacGUI/builder/ModelKitView.h"

#include <cstdlib>

#include "CLMacGUI/MacGLX/OpenGL/GLXMotion.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXPick.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXPickStack.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/builder/ModelKitLibrary.h"
#include "CLMacGUI/builder/PickStack.h"
#include "CLMacGUI/documents/CurrentMolecule.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Preferences.h"
#include "platform/carbon/windows/MouseTracking.h"

namespace {

// Hosts small GL previews of a molecule and turns mouse presses on them into motion or picks.
// InitializePreviewGLX hangs the drawing and tracking callbacks on a new view, and
// ModelKitViewShowMolecule then gives it a current molecule; until that is done a press is
// consumed without effect. TrackPreviewView handles one whole press in its own loop and reports a
// click only once the loop has ended. For the kit view that click empties the pick stack and fills
// it from what lies under the pointer.
constexpr OSType kGLXProperty = 'cGLX';
constexpr OSType kOvPrCreator = 'OvPr';

// Starts at 0, which is no id of ModelKitDragCursorFor, so the first request sets a cursor even
// when it is not forced.
int16_t gLastKitCursor = 0;

Point viewPoint(const _glx* glx, Point global) {
    Rect content = {0, 0, 0, 0};
    if (glx->window) GetWindowBounds(glx->window, kWindowContentRgn, &content);
    // Both the content corner and the view's origin inside the window come off, since picks and
    // motion work in view coordinates. Without a window the content corner counts as 0,0.
    return Point{int16_t(global.v - content.top - glx->originTop), int16_t(global.h - content.left - glx->originLeft)};
}

uint32_t buttonModifiers(uint32_t modifiers, EventMouseButton button) {
    // The other buttons stand in for held keys, so secondary drags translate and tertiary drags
    // scale. Keys really held still count: control with the secondary button becomes
    // option+control, the global translation.
    if (button == kEventMouseButtonSecondary) return modifiers | optionKey;
    if (button == kEventMouseButtonTertiary) return modifiers | optionKey | cmdKey;
    return modifiers;
}

void moveByModifiers(_glx* glx, Point point, uint32_t modifiers) {
    const bool option = modifiers & optionKey, command = modifiers & cmdKey, control = modifiers & controlKey;
    // Pairs are tested before single keys, or option+command would end in the plain option branch.
    // With all three keys down this first test wins.
    if (option && command) MainScaleMainMouse(glx, point);
    else if (control && command) MainZSpin(glx, point);
    else if (option && control) MainGlobalTranslate(glx, point);
    else if (control) MainRotate(glx, point);
    else if (option) MainTranslate(glx, point);
    else if (command) MainSpinObject(glx, point);
    else MainRotateObject(glx, point);
}

// A click on the fragment: what it hits is toggled on the kit view's pick
// stack; an atom on top is where the fragment joins (BuilderAdd). 1 when
// something was hit.
int pickAt(_glx* glx, Point point) {
    _MoleculeView* view = glx->current;
    _Molecule* m = view->molecule;
    clearAllMarked(m);
    clearPickStack(glx);
    glx->redrawLevel = 2;
    const PickResult* hit = pickMolecule(view, point, 0);
    // A hit on some other molecule counts as a miss, so the stack can only hold parts of the
    // fragment shown.
    if (hit->status != kPickHit || hit->molecule != m) {
        clearPickStack(glx);
        clearAllMarked(m);
        return 0;
    }
    const element e{hit->kind, hit->entity, hit->part, nullptr};
    setMVPick(view, &e);
    doStackAction(glx, view, &e);
    InvalGLXView(glx);
    return 1;
}

void kitClicked(_glx* glx, Point point) {
    // pickAt leaves redrawLevel at 2; the level in force before the click is put back here.
    const int32_t level = glx->redrawLevel;
    pickAt(glx, point);
    glx->redrawLevel = level;
}

OSStatus kitTrack(EventRef event, _glx* glx) {
    return TrackPreviewView(event, glx, GLXHIViewModelKitSetDragCursor, kitClicked);
}

}  // namespace

OSStatus TrackPreviewView(EventRef event, _glx* glx, int (*setCursor)(uint32_t, int),
                          void (*clicked)(_glx*, Point), void (*held)(_glx*, Point)) {
    // No view means the event is passed on, while a view with no molecule reports it as handled
    // and does nothing.
    if (!glx) return eventNotHandledErr;
    Point global = {0, 0};
    GetEventParameter(event, kEventParamMouseLocation, typeQDPoint, nullptr, sizeof global, nullptr, &global);
    UInt32 modifiers = 0;
    GetEventParameter(event, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr, &modifiers);
    EventMouseButton button = kEventMouseButtonPrimary;
    GetEventParameter(event, kEventParamMouseButton, typeMouseButton, nullptr, sizeof button, nullptr, &button);
    if (!glx->current || !glx->current->molecule) return noErr;
    const Point down = viewPoint(glx, global);
    // A preference of zero or less falls back to 2 points.
    const int tolerance = Mpreferences.pickmovementtolerance > 0 ? Mpreferences.pickmovementtolerance : 2;
    Point point = down;
    bool dragged = false, menuShown = false;
    MouseTrackingResult result = kMouseTrackingMouseDown;
    for (;;) {
        const uint32_t mods = buttonModifiers(modifiers, button);
        switch (result) {
        case kMouseTrackingMouseDown:
            setCursor(mods, 1);
            startMotion(glx, point);
            setNearAndFar(glx->current->molecule, glx);
            glx->current->molecule->motionKind = 0;
            break;
        case kMouseTrackingMouseDragged:
            // Once set, the flag stays set, so returning to the starting point does not make the
            // press a click again. With a tolerance of 2, a move from 100 to 102 is still a click
            // and one to 103 is a drag. The motion itself is applied even below the tolerance.
            if (std::abs(point.h - down.h) > tolerance || std::abs(point.v - down.v) > tolerance) dragged = true;
            moveByModifiers(glx, point, mods);
            break;
        case kMouseTrackingKeyModifiersChanged: setCursor(mods, 1); break;
        case kMouseTrackingTimedOut:
            if (!dragged && held) {
                // The callback may run a menu that swallows the mouse-up, so the loop must not
                // wait for one; marking the press as dragged also keeps it from counting as a
                // click on a molecule with atoms.
                held(glx, global);
                dragged = menuShown = true;
            }
            break;
        default: break;
        }
        // The menu took the rest of the press.
        if (menuShown || !glx->current) break;
        Point where = global;
        // Tracking refreshes `modifiers` on each round, while `button` stays that of the first
        // event. A mouse-up leaves before `point` is updated, so a click is reported at the last
        // point handled.
        if (TrackMouseLocationWithOptions(nullptr, 0, 2.0, &where, &modifiers, &result) != noErr ||
            result == kMouseTrackingMouseUp)
            break;
        if (result != kMouseTrackingTimedOut) point = viewPoint(glx, where);
    }
    // Read again because the callbacks run during the loop may have changed or cleared the current
    // view.
    _Molecule* m = glx->current ? glx->current->molecule : nullptr;
    if (clicked && m && (!dragged || m->main->centreCount == 0)) clicked(glx, point);
    stopMotion(glx, 0);
    setCursor(0, 1);
    return noErr;
}

int16_t ModelKitDragCursorFor(uint32_t modifiers) {
    const bool option = modifiers & optionKey, command = modifiers & cmdKey;
    // Same precedence as the motions, but control has no cursor of its own, and shift counts only
    // when option and command are both up.
    if (option && command) return 138;
    if (option) return 134;
    if (command) return 139;
    if (modifiers & shiftKey) return 141;
    return 130;
}

int GLXHIViewModelKitSetDragCursor(uint32_t modifiers, int force) {
    int16_t id = ModelKitDragCursorFor(modifiers);
    if (!force && id == gLastKitCursor) return int(modifiers);
    gLastKitCursor = id;
    return OVSetResourceCursor(id);
}

OSStatus InitializePreviewGLX(WindowRef window, const Rect* bounds, _glx** out, OSStatus (*track)(EventRef, _glx*),
                              int32_t displayFlags, const ColorEntry* background) {
    *out = nullptr;
    _glx* glx = nullptr;
    OSStatus status = SetupOpenGL(window, &glx, bounds, 0);
    if (status != noErr) return status;
    glx->redrawProc = OGLDrawModelKitModel;
    glx->renderProcs = OpenGLStandardRenderProcs;
    glx->clickProc = track;
    glx->displayFlags = displayFlags;
    SetGLXBackgroundColor(glx, background);
    glx->pools = initMolEntityPools();
    if (!glx->pools) {
        // The pools are the last thing that can fail before the view is handed out; it is torn
        // down here and `*out` stays null.
        TeardownGLXViewGLX(glx);
        return memFullErr;
    }
    *out = glx;
    // The property holds the pointer, not a copy of the view. `*out` is already set, so an error
    // from this call still leaves the caller with a live view.
    return SetWindowProperty(window, kOvPrCreator, kGLXProperty, sizeof glx, &glx);
}

OSStatus GLXHIViewModelKitInitialize(WindowRef window, const Rect* bounds, _glx** out) {
    return InitializePreviewGLX(window, bounds, out, kitTrack, 3, &colorSettings.entries[kColorFirstBackground + 1]);
}

void ModelKitViewShowMolecule(_glx* glx, _Molecule* molecule) {
    if (!glx || !molecule || !molecule->view) return;
    _MoleculeView* view = molecule->view;
    view->glx = glx;
    view->shown = 1;
    glx->current = view;
    // Centring comes before bounding, and the radius must be known before it is copied to the view
    // record and before the scale and clipping planes are fitted.
    centerMolecule(molecule);
    boundMolecule(molecule);
    if (view->record) view->record->radius = float(molecule->main->radius);
    molecule->main->changed = 1;
    SetScaleForMolecule(molecule, 1, initScale);
    setNearAndFar(molecule, glx);
    InvalGLXView(glx);
}
