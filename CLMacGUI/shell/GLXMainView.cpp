// The main view's drag cursor (see GLXMainView.h).
#include "CLMacGUI/MacGLX/OpenGL/SurfacePicks.h"
#include "CLMacGUI/shell/GLXMainView.h"
#include "CLMacGUI/MacGLX/OpenGL/ViewHooks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "CLMacGUI/shell/GLXHIView.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXMotion.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXPick.h"
#include "CLMacGUI/shell/GLXPickModes.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/builder/PickActions.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/shell/ListCommands.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/jobs/JobRun.h"
#include "CLMacGUI/mechanics/Minimizer.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Residues.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/ColorPalette.h"
#include "CLMacGUI/shell/Modes.h"
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/shell/StatusBar.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/surfaces/SurfaceChanges.h"
#include "CLMacGUI/surfaces/Surfaces.h"
#include "platform/carbon/events/CarbonEvents.h"
#include "platform/carbon/windows/MouseTracking.h"

namespace {

// Turns mouse and key input of the main 3-D view into motion, picking and edits.
// GLXHIViewMainTrack follows a press from mouse-down to release: dragStart prepares it, dragStep
// chooses a motion from the modifier keys, and a press that stays within the tolerance ends as a
// click for the builder or the pick code. Typed keys pass through GLXHIViewMainTextInput to
// GLXMainViewKey, while raw key events serve only the space-bar cursor. The last cursor and the
// space-bar state are shared between tracking and keys, and glx->current is the molecule view they
// act on.
constexpr int kSpaceKeyCode = 49;

// The cursor last set from here, kept so that a drag does not set the same one again at every
// step.
int16_t gLastCursor = 0;
// True while the bond-rotation cursor is owed to the space bar in a build mode; GLXHIViewMainKeyUp
// reads it to know that there is a cursor to restore.
bool gSpaceCursor = false;

bool spaceDown() {
    KeyMap keys;
    GetKeys(keys);
    const UInt8* bytes = reinterpret_cast<const UInt8*>(keys);
    // The key map holds one bit per key code, eight to a byte: code 49 is byte 49 >> 3 = 6, bit 49
    // & 7 = 1. It is read as bytes so that the order of bytes within wider words does not matter.
    return (bytes[kSpaceKeyCode >> 3] >> (kSpaceKeyCode & 7)) & 1;
}

}  // namespace

// The order of the tests is the rule: the space bar wins over everything, option with command
// comes before either alone, and modifiers come before the mode. Shift is the exception in 'Dele',
// where it still gives the delete cursor because dragStep draws no marquee in that mode.
int16_t GLXDragCursorFor(uint32_t modifiers, uint32_t mode, bool spaceInBuildMode) {
    if (spaceInBuildMode) return kCursorBondRotate;
    bool option = modifiers & optionKey, command = modifiers & cmdKey, shift = modifiers & shiftKey;
    if (option && command) return kCursorZSpin;
    if (option) return kCursorTranslate;
    if (command) return kCursorScale;
    if (shift && mode != 'Dele') return kCursorMarquee;
    if (mode == 'Dele') return kCursorDelete;
    if (mode == 'Dist') return kCursorMeasure;
    return kCursorRotate;
}

// Polls the keyboard for the space bar itself, so modifiers need not mention it. force sets the
// cursor even when the id is unchanged, for moments when gLastCursor may no longer be what is
// shown.
void GLXHIViewMainSetDragCursor(uint32_t modifiers, bool force) {
    gSpaceCursor = spaceDown() && IsBuildMode();
    int16_t id = GLXDragCursorFor(modifiers, GetCurrentMode(), gSpaceCursor);
    if (!force && id == gLastCursor) return;
    OVSetResourceCursor(id);
    gLastCursor = id;
}

int16_t GLXMainDragCursor() { return gLastCursor; }
bool GLXMainSpaceCursor() { return gSpaceCursor; }

// ============================================================ tracking

namespace {

// How long the tracking call waits for something to happen before it reports a timeout, which
// GLXHIViewMainTrack treats as a still press.
constexpr EventTime kStillPressSeconds = 1.0;

// A global point in the view's own coordinates.
Point viewPoint(const _glx* glx, Point global) {
    Rect content = {0, 0, 0, 0};
    if (glx->window) GetWindowBounds(glx->window, kWindowContentRgn, &content);
    // Takes off the corner of the window's content, then the view's corner inside it: global h 500
    // with content left 100 and originLeft 20 gives 380. Without a window the content corner
    // counts as 0, 0.
    return Point{int16_t(global.v - content.top - glx->originTop), int16_t(global.h - content.left - glx->originLeft)};
}

// Mouse buttons 2 and 3 drag as if option (and command) were held.
uint32_t buttonModifiers(uint32_t modifiers, EventMouseButton button) {
    // The button's keys are added to those really held, so a drag with the third button and shift
    // still reaches dragStep's marquee branch.
    if (button == kEventMouseButtonSecondary) return modifiers | optionKey;
    if (button == kEventMouseButtonTertiary) return modifiers | optionKey | cmdKey;
    return modifiers;
}

// Runs once per press, before it is known whether this will be a drag or a click. The point kept
// as antsAnchor is the fixed corner from which dragStep spans a marquee.
void dragStart(_glx* glx, Point point) {
    GLXHIViewMainSetDragCursor(GetCurrentEventKeyModifiers(), true);
    startMotion(glx, point);
    _MoleculeView* view = glx->current;
    if (view && view->molecule) setNearAndFar(view->molecule, glx);
    // The lines below read glx->current afresh and do not reuse view, so a change of focus made by
    // this pick is respected.
    if (CurModeAllowsFocusChange()) PickMolFocus(glx, point);
    KillAnts(glx);
    glx->antsAnchor = point;
    if (glx->current && glx->current->molecule) glx->current->molecule->motionKind = 0;
}

// One movement of a press. Shift is tested first and ends in the marquee; otherwise the
// combination of option, command and control selects one motion. Pairs are tested before single
// keys, or option with control would end up as control alone.
void dragStep(_glx* glx, Point point, uint32_t modifiers) {
    GLXHIViewMainSetDragCursor(modifiers, false);
    const bool option = modifiers & optionKey, command = modifiers & cmdKey, control = modifiers & controlKey;
    if (modifiers & shiftKey) {
        if (!glx->current || GetCurrentMode() == 'Dele') return;
        // antsOn is still 0 only at a marquee's first step, so the old selection is dropped once
        // and not at each movement.
        if (!glx->antsOn) {
            clearAllMarked(glx->current->molecule);
            clearPickStack(glx);
        }
        glx->antsOn = 1;
        // Minimum and maximum give a proper rectangle whichever way the mouse goes: an anchor at v
        // 80, h 50 and a point at v 20, h 90 give top 20, left 50, bottom 80, right 90.
        glx->antsRect = Rect{std::min(glx->antsAnchor.v, point.v), std::min(glx->antsAnchor.h, point.h),
                             std::max(glx->antsAnchor.v, point.v), std::max(glx->antsAnchor.h, point.h)};
        pickFromAntBox(glx);
        SketchAntsRect(glx);
        return;
    }
    if (option && command) MainScaleMainMouse(glx, point);
    else if (control && command) MainZSpin(glx, point);
    else if (option && control) MainGlobalTranslate(glx, point);
    else if (control) MainRotate(glx, point);
    else if (option) MainTranslate(glx, point);
    else if (command) MainSpinObject(glx, point);
    else MainRotateObject(glx, point);
}

// The mapped property's value where the click met the picked surface or
// slice becomes the evaluation point; the surface windows are told.
void SurfPropEvaluate(_glx* glx, _Molecule* m, Point point) {
    if (!m || !m->view || !m->view->pickKind) return;
    // value starts as not-a-number, so a hit that yields no mapped value can be told from a real
    // 0. Row 0 of picked becomes the evaluation point, row 1 its marker.
    float value = std::nanf(""), picked[2][3] = {{0, 0, 0}, {0, 0, 0}};
    _IsoEntity* owner = nullptr;
    int found = 0;
    if (m->view->pickKind == kElemSlice) {
        _Molecule* sliceOwner = nullptr;
        found = processPickedSlice(glx, m, point, &value, picked, &sliceOwner);
        // The slice routine reports a molecule and not the surface entity, so the entity is looked
        // up from the view's own pick.
        owner = GetPickedIsoEntity(m->view->pickKind, m->view->pickedObject);
    } else {
        found = SurfPickEvaluate(glx, m, point.h, point.v, &value, picked, &owner);
    }
    // A miss leaves the earlier evaluation point as it was and tells nobody.
    if (!found) return;
    SurfaceEvalPointRec* evaluated = SurfaceEvalPoint();
    // Without a finite value the owner is null, but the places are still stored and the change is
    // still announced.
    evaluated->owner = std::isfinite(value) ? owner : nullptr;
    evaluated->value = value;
    for (int k = 0; k < 3; ++k) {
        evaluated->point[k] = picked[0][k];
        evaluated->marker[k] = picked[1][k];
    }
    OVModelChanged(m, kModelChangedSurfaces);
}

// A click in a build mode: what lies under the point goes to the builder
// with the point's place at the molecule's depth. 0 when nothing happened.
int buildClick(_glx* glx, Point point, uint32_t modifiers, int doubleClick) {
    _MoleculeView* view = glx->current;
    _Molecule* m = view ? view->molecule : nullptr;
    if (!m) return 0;
    // GLXHIViewMainTrack saves redrawLevel before the click and puts it back afterwards, so this
    // value lasts only for the build click.
    glx->redrawLevel = 2;
    const PickResult* hit = pickMolecule(view, point, 0);
    PickRecord pick = {hit->status == kPickHit ? hit->kind : -1, reinterpret_cast<void*>(hit->entity),
                       reinterpret_cast<void*>(hit->part)};
    // Something hit in another molecule counts as empty space (kind -1); otherwise the builder
    // would edit m with an entity that m does not own.
    if (hit->status == kPickHit && hit->molecule != m) pick.kind = -1;
    PickClearMeasureObject();
    double place[3] = {0, 0, 0};
    Set2Dto3DPoint(glx, m, point.h, point.v, place);
    int done = pickBuildEntityAfterPick(m, pick, place, modifiers, GetCurModeIndex(), doubleClick, point);
    InvalGLXView(glx);
    return done;
}

// A click of a mode that changes the molecule (the mode the click was made
// in), on one whose job runs: the note says why nothing happens (the job's
// results would replace the change).
bool clickRefused(const _glx* glx, OSType mode) {
    _Molecule* m = glx->current ? glx->current->molecule : nullptr;
    // The mode is tested first, so the note cannot appear for a click in a mode that changes
    // nothing.
    return ModeChangesMolecule(mode) && RefuseEditWhileJobRuns(m);
}

// A window point that may lie outside the view.
bool moved(Point a, Point b, int tolerance) {
    // Each axis is judged alone and strictly: with tolerance 2 a shift of 2 in both directions
    // still counts as still, while 3 along one axis is a movement.
    return std::abs(a.h - b.h) > tolerance || std::abs(a.v - b.v) > tolerance;
}

}  // namespace

// Handles a whole press within one call: it takes the focus, loops on the tracking call until
// release, and then treats a press that never became a drag as a click. Only a null glx gives
// eventNotHandledErr.
OSStatus GLXHIViewMainTrack(EventRef event, _glx* glx) {
    if (!glx) return eventNotHandledErr;
    ControlRef control = nullptr;
    GetEventParameter(event, kEventParamDirectObject, typeControlRef, nullptr, sizeof control, nullptr, &control);
    Point global = {0, 0};
    GetEventParameter(event, kEventParamMouseLocation, typeQDPoint, nullptr, sizeof global, nullptr, &global);
    UInt32 modifiers = 0;
    GetEventParameter(event, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr, &modifiers);
    EventMouseButton button = kEventMouseButtonPrimary;
    GetEventParameter(event, kEventParamMouseButton, typeMouseButton, nullptr, sizeof button, nullptr, &button);
    if (!control) control = glx->hiView;
    if (glx->window) {
        // The focus moves here before tracking, so keys typed after the click reach this view.
        // Each setter is called only on a real change; SetKeyboardFocus leads to the focus case of
        // GLXHIViewHandler.
        if (GetUserFocusWindow() != glx->window) SetUserFocusWindow(glx->window);
        ControlRef focus = nullptr;
        GetKeyboardFocus(glx->window, &focus);
        if (control && focus != control) SetKeyboardFocus(glx->window, control, kGLXHIViewPart);
    }
    // With no molecule view current there is nothing to turn or pick, but the click has still
    // taken the focus.
    if (!glx->current) return noErr;
    // A molecule whose job runs is the job's: a drag turns the view only,
    // never its fragments or a bond.
    if (_Molecule* held = glx->current->molecule; held && MoleculeJobRuns(held)) {
        setMovingFragment(held, nullptr);
        noBondRotate(held);
    }

    const Point down = viewPoint(glx, global);
    // A preference of 0 or less falls back to 2, so a slight tremor of the hand does not turn a
    // click into a drag.
    const int tolerance = Mpreferences.pickmovementtolerance > 0 ? Mpreferences.pickmovementtolerance : 2;
    Point point = down;
    bool dragging = false, handled = false;
    // Starting with the mouse-down sends the first turn of the loop through dragStart before any
    // tracking call is made.
    MouseTrackingResult result = kMouseTrackingMouseDown;
    for (;;) {
        // Worked out anew at every turn, because the tracking call overwrites modifiers with the
        // keys held and the button's share has to be added again.
        const uint32_t mods = buttonModifiers(modifiers, button);
        switch (result) {
        case kMouseTrackingMouseDown: dragStart(glx, point); break;
        case kMouseTrackingMouseDragged:
            // dragging is never taken back: returning to the starting point does not make the
            // press a click again. dragStep below also runs for movements within the tolerance, so
            // the view may turn slightly during what ends as a click.
            if (!dragging && moved(point, down, tolerance)) dragging = true;
            dragStep(glx, point, mods);
            break;
        case kMouseTrackingKeyModifiersChanged: GLXHIViewMainSetDragCursor(mods, true); break;
        case kMouseTrackingTimedOut:
            // Counts only before a drag has begun. An answer other than -1 marks the press as
            // handled, which ends the loop and keeps the click code below from running.
            if (!dragging && glx->current && pickCMMOnly(glx->current, point) != -1) handled = true;
            break;
        default: break;
        }
        // The steps above are free to change glx->current, so it is tested again before the next
        // wait.
        if (handled || !glx->current) break;
        Point where = global;
        if (TrackMouseLocationWithOptions(nullptr, 0, kStillPressSeconds, &where, &modifiers, &result) != noErr ||
            result == kMouseTrackingMouseUp)
            break;
        // A still press reports where the mouse already was.
        if (result != kMouseTrackingTimedOut) point = viewPoint(glx, where);
    }
    ControlPartCode part = kGLXHIViewPart;
    SetEventParameter(event, kEventParamControlPart, typeControlPartCode, sizeof part, &part);
    if (glx->antsOn) {
        SketchAntsRect(glx);
        ScheduleAnts(glx);
    }
    _Molecule* m = glx->current && glx->current->molecule ? glx->current->molecule : nullptr;
    // Comes before the click handling, so that whatever the drag did is finished before a build
    // click starts an edit of its own.
    if (m) FinishDragEdit(m);
    bool redrawn = false;
    if (!dragging && !handled && glx->current) {
        UInt32 clicks = 1;
        GetEventParameter(event, kEventParamClickCount, typeUInt32, nullptr, sizeof clicks, nullptr, &clicks);
        const int doubleClick = clicks > 1;
        const int32_t level = glx->redrawLevel;
        // Read before the pick, which may leave the mode: clickRefused has to judge the mode in
        // which the click was made.
        const OSType code = GetCurrentMode();
        if (IsBuildMode()) {
            // The bell is for a build click that did nothing. A refused one stays quiet here,
            // since the refusal has its own note.
            if (!clickRefused(glx, code) && buildClick(glx, point, modifiers, doubleClick) == 0) OVringbell();
        } else {
            element e;
            const int mode = GetCurModeIndex();
            // The pick makes the molecule hit current (which may leave the
            // mode): that molecule is the one the click would change.
            pickEntity(glx, point, modifiers, mode, &e);
            // kind 0 is a click that hit nothing; it skips the job test and is processed even
            // while a job runs.
            if (e.kind == 0 || !clickRefused(glx, code))
                ProcessPickedEntity(glx, point, modifiers, mode, &e, doubleClick);
        }
        // Tested again because processing the click may have changed which view is current, or
        // left none.
        if (glx->current) {
            glx->redrawLevel = level;
            // Pick kinds with a bit in 0xf000 go to the surface evaluation; a click on anything
            // else clears the evaluation point, so no value stays behind from an earlier pick.
            if (glx->current->pickKind & 0xf000)
                SurfPropEvaluate(glx, glx->current->molecule, point);
            else
                ClearEvaluatePoint();
            if (IsColorPaletteVisible()) pickupColor(glx->current);
            GLXPropertiesSwap(glx->current->molecule, glx->current->pickKind);
        }
        InvalGLXView(glx);
        redrawn = true;
    }
    // A click has asked for its frame already: a second one would only
    // double the time to show it.
    stopMotion(glx, redrawn ? 0 : 1);
    GLXHIViewMainSetDragCursor(0, true);
    return noErr;
}

// ================================================================= keys

namespace {

// These are character codes, as text input delivers them, unlike kSpaceKeyCode, which is a key
// code from the raw events.
constexpr UInt16 kKeyBackspace = 8, kKeyPageUp = 11, kKeyPageDown = 12, kKeyEscape = 27, kKeyLeft = 28,
                 kKeyRight = 29, kKeyDelete = 127;

void showMolecule(_glx* glx, _Molecule* m) {
    _MoleculeView* view = m ? m->view : nullptr;
    if (!view) return;
    // A view without a `_glx` gets this one, while a view that has one keeps it; the redraw
    // therefore goes to view->glx and not to the argument.
    if (!view->glx) view->glx = glx;
    GLXMakeMoleculeViewCurrent(view);
    InvalGLXView(view->glx);
}

_Molecule* listMolecule(const _MoleculeList* list) {
    if (!list || list->count <= 0) return nullptr;
    // A negative current counts as the first molecule, while one past the end gives null.
    int32_t i = list->current < 0 ? 0 : list->current;
    return i < list->count ? list->molecules[i] : nullptr;
}

// The list step away among the view's lists that hold a molecule.
_MoleculeList* nextList(const _glx* glx, const _MoleculeList* from, int step) {
    const MolEntityPools* pools = glx->pools;
    if (!pools || pools->listCount <= 0) return nullptr;
    // A list that is not found among the pools leaves at on 0, so the search starts from the first
    // one.
    int32_t at = 0;
    for (int32_t i = 0; i < pools->listCount; ++i)
        if (pools->lists[i] == from) at = i;
    // k runs up to listCount itself, so the last list tried is the starting one. If no other
    // qualifies, the caller gets its own list back and changes nothing.
    for (int32_t k = 1; k <= pools->listCount; ++k) {
        // A remainder can be negative in C++, hence the second one: with 3 lists, at 0 and step
        // -1, -1 % 3 is -1, and (-1 + 3) % 3 is 2.
        int32_t i = ((at + step * k) % pools->listCount + pools->listCount) % pools->listCount;
        if (IsUserList(pools->lists[i]) && listMolecule(pools->lists[i])) return pools->lists[i];
    }
    return nullptr;
}

bool listSteppingActive() {
    ControlRef back = StatusBarControl(5);
    // The arrow keys follow the state of this status bar control: when it is missing or inactive,
    // stepping is off.
    return back && IsControlActive(back);
}

// The delete keys in the View mode: the selected atoms of a molecule that
// may be changed are deleted as the delete mode deletes them. False when
// there is nothing to delete, and the key goes on.
bool deleteSelection(_glx* glx) {
    _Molecule* m = glx->current->molecule;
    if (!m || GetCurrentMode() != 'View') return false;
    // Gathered into a list of their own, because the pick stack walked here is emptied before the
    // atoms are deleted. Picks of other kinds and atoms of other molecules are left out.
    std::vector<_Center*> atoms;
    for (const element* e = glx->pickTop; e; e = e->next) {
        auto* atom = e->kind == kElemAtom ? reinterpret_cast<_Center*>(e->entity) : nullptr;
        if (atom && atom->molecule == m) atoms.push_back(atom);
    }
    if (atoms.empty()) return false;
    if (RefuseEditWhileJobRuns(m)) return true;  // its job's results would replace the change
    if (m->doc && m->doc->readOnly != 0) return false;
    // The selection is taken off the stack and only its atoms stay marked.
    clearAllMarked(m);
    clearPickStack(glx);
    clearMVPick(glx->current);
    // Marked only after the clearing above, which would otherwise wipe the very marks
    // DeleteMarkedAtoms works from.
    for (_Center* atom : atoms) atom->marked = 1;
    DeleteMarkedAtoms(m);
    InvalGLXView(glx);
    return true;
}

}  // namespace

// Acts on one typed character. A key the view knows but cannot act on now, such as an arrow while
// stepping is off, is still swallowed with noErr; unknown characters, and a delete key with
// nothing to delete, go on to the next handler.
OSStatus GLXMainViewKey(_glx* glx, UInt16 character, uint32_t modifiers) {
    if (!glx || !glx->current) return eventNotHandledErr;
    // Command-period is the Mac's customary cancel and takes the same path as Escape.
    if ((modifiers & cmdKey) && character == '.') character = kKeyEscape;
    _MoleculeList* list = glx->current->list;
    switch (character) {
    case kKeyPageUp:
    case kKeyPageDown: {
        _MoleculeList* next = nextList(glx, list, character == kKeyPageUp ? 1 : -1);
        // nextList may hand back the list already shown; then there is nothing to switch to.
        if (next && next != list) showMolecule(glx, listMolecule(next));
        return noErr;
    }
    case kKeyEscape: {
        // Escape leaves the modes listed here for 'View'; in 'Mnmz' it cancels a running
        // minimisation and does not switch the mode here.
        const OSType mode = GetCurrentMode();
        if (mode == 'Dist' || mode == 'Angl' || mode == 'Dihd' || mode == 'Dfpt' || mode == 'Dflg' || mode == 'Dfpl')
            switchMainMode('View');
        if (mode == 'Mnmz' && isMinimizerRunning()) cancelMinimizer();
        return noErr;
    }
    case kKeyLeft:
    case kKeyRight: {
        if (!list || !listSteppingActive() || list->animate > 0) return noErr;
        const int32_t index = list->current < 0 ? 0 : list->current;
        const int32_t to = index + (character == kKeyLeft ? -1 : 1);
        // Stepping stops at the ends, while the page keys wrap round: in a list of 5, right from
        // index 4 gives 5, which is refused.
        if (to >= 0 && to < list->count) {
            list->current = to;
            showMolecule(glx, list->molecules[to]);
        }
        return noErr;
    }
    case '3': switchStereoMode(glx); return noErr;
    case kKeyBackspace:
    case kKeyDelete: return deleteSelection(glx) ? noErr : eventNotHandledErr;
    default: return eventNotHandledErr;
    }
}

OSStatus GLXHIViewMainTextInput(EventRef event, _glx* glx) {
    if (!glx || !glx->current) return eventNotHandledErr;
    UniChar text[8] = {0};
    UInt32 size = 0;
    if (GetEventParameter(event, kEventParamTextInputSendText, typeUnicodeText, nullptr, sizeof text, &size, text) !=
            noErr ||
        size < sizeof(UniChar)) {
        // A longer text is not a key of the view.
        return eventNotHandledErr;
    }
    // The modifiers come from the raw key event carried inside the text event. Without one they
    // stay 0, and a period is then just a period.
    UInt32 modifiers = 0;
    EventRef raw = nullptr;
    if (GetEventParameter(event, kEventParamTextInputSendKeyboardEvent, typeEventRef, nullptr, sizeof raw, nullptr,
                          &raw) == noErr &&
        raw)
        GetEventParameter(raw, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr, &modifiers);
    // Only the first character decides, even when the text holds several.
    return GLXMainViewKey(glx, text[0], modifiers);
}

// Shows the bond-rotation cursor as soon as the space bar goes down in a build mode, without
// waiting for a drag, and records it in the state that GLXHIViewMainKeyUp undoes.
OSStatus GLXHIViewMainKeyDown(EventRef event, _glx* glx) {
    UInt32 code = 0;
    GetEventParameter(event, kEventParamKeyCode, typeUInt32, nullptr, sizeof code, nullptr, &code);
    if (glx && glx->current && code == kSpaceKeyCode && IsBuildMode()) {
        OVSetResourceCursor(kCursorBondRotate);
        gLastCursor = kCursorBondRotate;
        gSpaceCursor = true;
    }
    // The answer is unhandled even for the space bar: the toolbox then goes on to make text input
    // of the key, which is how it gets to GLXHIViewMainTextInput.
    return eventNotHandledErr;
}

OSStatus GLXHIViewMainKeyUp(EventRef event, _glx*) {
    if (gSpaceCursor) {
        // The release of any key arrives here, not just the space bar's. The call below polls the
        // keyboard again and sets the flag back if the space bar is still down in a build mode.
        gSpaceCursor = false;
        UInt32 modifiers = 0;
        GetEventParameter(event, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr, &modifiers);
        GLXHIViewMainSetDragCursor(modifiers, true);
    }
    return eventNotHandledErr;
}
