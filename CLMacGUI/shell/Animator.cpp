// The main window's animator (see Animator.h).
#include "CLMacGUI/shell/Animator.h"

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/properties/windows/PropertiesPalette.h"
#include "CLMacGUI/properties/windows/SpectraPalette.h"
#include "CLMacGUI/sheet/Spreadsheet.h"
#include "CLMacGUI/sheet/windows/SheetWindow.h"
#include "CLMacGUI/shell/Modes.h"
#include "CLMacGUI/shell/StatusBar.h"

namespace {

// Plays a molecule list or a vibration from one repeating timer on the main view. Each tick of
// WindowAnimatorTimerProc looks up what the view shows, sleeps if nothing plays, and otherwise
// steps and redraws once the pace has passed since gLastStep. A timer put to sleep does not start
// again by itself, so code that starts playback must call WakeWindowAnimator.
constexpr EventTimerInterval kTick = 0.01;       // seconds
constexpr double kListPauseMilliseconds = 150;   // added to the preference between list steps
constexpr int32_t kSpaceFillingModel = 4;

// One clock for both kinds of playback: stepping or waking either restarts the wait of the other.
EventTime gLastStep = 0;  // when the animator last stepped (event time, seconds)

double millisecondsSinceLastStep() { return (GetCurrentEventTime() - gLastStep) * 1000.0; }

bool listPlays(const _MoleculeList* list) { return list && list->animate > 0 && list->count > 1; }

// Null also for an empty list, so a non-null result has a count of at least 1 and the timer can
// divide by it.
_MoleculeList* vibrationFrames(const _Molecule* molecule) {
    _MoleculeList* frames = molecule ? molecule->vibration.frames : nullptr;
    return frames && frames->count > 0 ? frames : nullptr;
}

}  // namespace

void DrawAnimationFrame(_glx* glx) {
    if (!glx || !glx->redrawProc) return;
    const _Molecule* molecule = glx->current ? glx->current->molecule : nullptr;
    if (glx->capture || (molecule && molecule->main && molecule->main->model == kSpaceFillingModel)) {
        glx->redrawProc(glx);
        return;
    }
    // The redraw procedure receives nothing but the view, so the level has to be set in the view
    // before the call.
    glx->redrawLevel = 1;
    glx->redrawProc(glx);
    glx->redrawLevel = 2;
}

void FollowShownMolecule(_Molecule* molecule) {
    setVisiblePropPane(molecule, 0);
    if (IsSpectraPaletteVisible(nullptr)) SwapSpectraPalette(molecule);
    _MoleculeList* list = molecule && molecule->view ? molecule->view->list : nullptr;
    if (list) RedrawSpreadsheet(SpreadsheetOfList(list));
}

void WindowAnimatorTimerProc(EventLoopTimerRef timer, void* data) {
    auto glx = static_cast<_glx*>(data);
    _MoleculeView* view = glx ? glx->current : nullptr;
    _MoleculeList* list = view ? view->list : nullptr;
    _Molecule* molecule = view ? view->molecule : nullptr;
    const bool playing = listPlays(list);
    _MoleculeList* frames = vibrationFrames(molecule);
    if (!view || (!playing && !frames)) {
        // Nothing to play: sleep until something starts.
        if (timer) SetEventLoopTimerNextFireTime(timer, kEventDurationForever);
        return;
    }
    // The timer keeps ticking in other modes and gLastStep stands still, so playback goes on at
    // the first tick after the return to View mode.
    if (GetCurrentMode() != 'View') return;
    const double elapsed = millisecondsSinceLastStep();
    // A playing list comes before a vibration, whose frames stand still meanwhile. With a
    // preference of 100, the list steps once more than 250 ms have passed; a vibration of 20
    // frames is due after 5 ms, which the 10 ms tick stretches to one frame a tick.
    if (playing && elapsed > Mpreferences.AnimSpeedMillsecs + kListPauseMilliseconds) {
        // Stamped before the drawing, so the time spent drawing counts towards the next pace
        // instead of being added to it.
        gLastStep = GetCurrentEventTime();
        const int32_t frame = GetNextAnimFrame(list);
        _Molecule* shown = list->molecules[frame];
        // Its planes, focus and windows follow as for any molecule made current.
        if (shown->view) setCurrentMoleculeView(shown->view);
        SetSliderWhileAnimating(shown, frame);
        DrawAnimationFrame(glx);
        FollowShownMolecule(shown);
    } else if (!playing && elapsed > Mpreferences.AnimSpeedMillsecs / frames->count) {
        gLastStep = GetCurrentEventTime();
        GetNextVibFrame(frames);
        DrawAnimationFrame(glx);
    }
}

OSStatus ScheduleWindowAnimator(WindowRef window) {
    gLastStep = GetCurrentEventTime();
    _glx* glx = GetWindowGLX(window);
    if (!glx) return noErr;
    // Made on the first call and shared by the timers of later windows.
    static EventLoopTimerUPP tick = NewEventLoopTimerUPP(WindowAnimatorTimerProc);
    return InstallEventLoopTimer(GetMainEventLoop(), 0, kTick, tick, glx, &glx->animTimer);
}

void WakeWindowAnimator(_glx* glx) {
    if (!glx) glx = GetMainGLX();
    if (!glx || !glx->animTimer) return;
    gLastStep = GetCurrentEventTime();  // the first step comes a full pace later
    SetEventLoopTimerNextFireTime(glx->animTimer, 0);
}
