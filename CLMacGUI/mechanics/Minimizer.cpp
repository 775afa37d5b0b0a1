// Interactive minimization in the application. See Minimizer.h.
#include "CLMacGUI/mechanics/Minimizer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <string>
#include <thread>

#include "CLMacGUI/MacGLX/OpenGL/GLXMotion.h"
#include "CLMacGUI/builder/SmilesDialog.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/documents/HostParamsPath.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/properties/windows/PropertiesPalette.h"
#include "CLMacGUI/sheet/windows/SheetWindow.h"
#include "CLMacGUI/shell/Modes.h"
#include "CLMacGUI/shell/StatusBar.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/menus/Menus.h"
#include "kx/KXOutput.h"
#include "kx/KXRuntime.h"
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/MmRunModes.h"

const char* const kMinimizeKeywords = "OPT UNROTATE BUILDER_PARENT PARTIAL CONSTRAIN MMFF SECOND";
const char* const kSmilesMinimizeKeywords = "OPT UNROTATE BUILDER_PARENT PARTIAL CONSTRAIN OPTCYCLE=100 MMFF SECOND";

namespace {

_Molecule* gRunning = nullptr;     // the molecule whose minimization is polled
// How often a wait that shows its progress looks at the run (ms).
constexpr int kProgressLookMs = 5;
std::FILE* gLog = nullptr;         // the debug log while open
std::string gLogPath;
OSType gSmilesResult = 0;

MinRunRec* runOf(_Molecule* m) { return m != nullptr ? m->minRun : nullptr; }

// Frees the run and its record; the thread is joined first (freeing the
// run record stops and joins a thread still running).
void freeRun(_Molecule* m) {
    MinRunRec* r = runOf(m);
    if (r == nullptr) return;
    if (r->timer != nullptr) RemoveEventLoopTimer(r->timer);
    freeMmMolecule(r->mm);
    std::free(r);
    m->minRun = nullptr;
}

void closeLog(bool withSummary, const MinRunRec* r) {
    if (gLog == nullptr) return;
    if (withSummary && r != nullptr) {
        char date[64] = {0};
        int count = 0;
        datestr_(date, &count, 50);
        std::fprintf(gLog, "Energy returned to FE was %.3g\n", r->energy != nullptr ? *r->energy : 0.0);
        std::fprintf(gLog, "-- Interactive minimizer terminated %s ---\n", date);
    }
    std::fflush(gLog);
    std::fclose(gLog);
    gLog = nullptr;
}

// The published coordinates into the main structure's atoms.
void copyCoordinates(_Molecule* m, const double* xyz) {
    if (xyz == nullptr || m->main == nullptr) return;
    for (int i = 0; i < m->main->centreCount; ++i) {
        _Center* c = m->main->centres[i];
        c->x = xyz[3 * i];
        c->y = xyz[3 * i + 1];
        c->z = xyz[3 * i + 2];
    }
}

// The moved atoms: bonds oriented, the centre kept in its place on the
// screen, the scene radius, the boundary box and the depth range.
void settle(_Molecule* m) {
    orientLinks(m->main);
    RefitMoleculeView(m, 1);
    MakeBoundaryBox(m);
}

// The end of a polled run: no molecule running, the timer removed, the
// thread joined, the log closed with its summary. finishMmMinimize's result.
int endPolledRun(MinRunRec* r) {
    gRunning = nullptr;
    if (r->timer != nullptr) {
        RemoveEventLoopTimer(r->timer);
        r->timer = nullptr;
    }
    const int end = finishMmMinimize(r->mm);
    closeLog(true, r);
    return end;
}

// The run's last energy (kcal/mol) as the molecule's mechanics energy, in
// hartree, its first energy record.
void keepRunEnergy(_Molecule* m, const MinRunRec* r) {
    if (r->energy == nullptr) return;
    _Energy* e = m->energies != nullptr ? m->energies : NewEnergy(m);
    if (e == nullptr) return;
    e->energy = *r->energy * kMinimizerHartreePerKcal;
    SetupEnergyUnits("Molecular Mechanics", "MMFF", "Molecular Mechanics", e);
}

OSStatus schedule(_Molecule* m, EventLoopTimerProcPtr poll) {
    MinRunRec* r = runOf(m);
    if (r == nullptr) return -1;
    gRunning = m;
    return InstallEventLoopTimer(GetMainEventLoop(), 0.0, 0.1, NewEventLoopTimerUPP(poll), m, &r->timer);
}

}  // namespace

int StartMinimize(_Molecule* molecule, const char* keywords) {
    if (molecule == nullptr || molecule->main == nullptr) return 1;
    // A record left on the molecule goes first (its thread stopped and joined).
    freeRun(molecule);
    auto* r = static_cast<MinRunRec*>(std::calloc(1, sizeof(MinRunRec)));
    if (r == nullptr) return -108;
    molecule->minRun = r;
    std::string create = "OPT ";
    MinDebugKeys(r);
    if (r->logOpen) create += "PRIVATEIO ";
    _Structure* s = molecule->main;
    int status = 0;
    r->mm = createMmMolecule(s->centreCount, molecule->constraintCount, create.c_str(), &status);
    if (r->mm == nullptr) {
        freeRun(molecule);
        return 1;
    }
    MmMolecule* mm = r->mm;
    for (int i = 0; i < s->centreCount; ++i) {
        _Center* c = s->centres[i];
        c->serial = i + 1;
        const double xyz[3] = {c->x, c->y, c->z};
        setMmAtom(mm, i + 1, c->atomicNumber, "", nullptr, xyz, (c->flags & kCenterFrozen) ? 1 : 0);
    }
    for (int k = 0; k < s->linkCount; ++k) {
        const _Link* l = s->links[k];
        setMmBond(mm, l->a->serial, l->b->serial, l->order);
    }
    for (int k = 0; k < molecule->constraintCount; ++k) {
        const _Constraint* c = molecule->constraints[k];
        if (c == nullptr) continue;
        auto id = [&](int q) { return c->centres[q] != nullptr ? c->centres[q]->serial : 0; };
        switch (c->kind & 0xff) {
            case 1: setMmCons(mm, id(0), id(1), 0, 0, 1, c->value); break;
            case 2: setMmCons(mm, id(0), id(1), id(2), 0, 2, c->value); break;
            case 4: setMmCons(mm, id(0), id(1), id(2), id(3), 3, c->value); break;
            default: break;
        }
    }
    setMmKeys(mm, keywords != nullptr ? keywords : kMinimizeKeywords);
    if (r->logOpen) setMmKeys(mm, "PRINTLEV=3 PRINTCOORDS");
    if (int check = checkMmSanity(mm); check != 0) return check;
    double* gradient = nullptr;
    const int started = startMmMinimize(mm, 2, &r->iteration, &r->status, &r->energy, &gradient, &r->coords,
                                        &r->backRotation, &r->hessian);
    r->gradient = gradient;
    r->lastStep = -1;
    return started;
}

void setMinimizeMenuText(const char* text) {
    MenuRef menu = nullptr;
    MenuItemIndex item = 0;
    if (GetIndMenuItemWithCommandID(nullptr, 'Mnmz', 1, &menu, &item) != noErr || menu == nullptr) return;
    CFStringRef t = CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
    if (t != nullptr) {
        SetMenuItemTextWithCFString(menu, item, t);
        CFRelease(t);
    }
}

namespace {

// The run's steps are seen as they come: the view is drawn at once, not
// when the event loop next gets to it.
void redrawNow(_Molecule* m) {
    _glx* glx = m->view != nullptr ? m->view->glx : nullptr;
    if (glx == nullptr) return;
    if (m->main != nullptr) m->main->changed = 1;
    if (glx->redrawProc != nullptr)
        glx->redrawProc(glx);
    else
        InvalGLXView(glx);
}

std::string minimizerProgressText(int step, double gradient, bool stopped) {
    char text[96];
    std::snprintf(text, sizeof text, "Iterations: %3d    Gradient: %.4f%s", step, gradient, stopped ? " (stopped)" : "");
    return text;
}

// Status-bar fields 1 and 0 while the run is polled.
void showMinimizerProgress(int step, double gradient, bool stopped) {
    SetStatusBarControlText(1, -1, "Minimize - MMFF");
    SetStatusBarControlText(0, -1, minimizerProgressText(step, gradient, stopped).c_str());
}

// The molecule pane follows the run's energy from its first step on, a few
// times a second at most.
void showRunningEnergy(_Molecule* m, MinRunRec* r, int step) {
    const EventTime now = GetCurrentEventTime();
    if (step < 1 || r->energy == nullptr ||
        (r->energyShownAt > 0 && now - r->energyShownAt < kMinimizerEnergyShowInterval))
        return;
    r->energyShownAt = now;
    MolPropRunningEnergy(m, *r->energy);
}

}  // namespace

OSStatus ScheduleMinimizeTimer(_Molecule* molecule) {
    saveUndoGeometry(molecule);
    const OSStatus status = schedule(molecule, minimizerPollTimer);
    if (status == noErr) setMinimizeMenuText("Stop Minimizer");
    return status;
}

OSStatus ScheduleSMILESMinimizeTimer(_Molecule* molecule) { return schedule(molecule, smilesMinimizerPollTimer); }

void minimizerPollTimer(EventLoopTimerRef, void* data) {
    auto* m = static_cast<_Molecule*>(data);
    MinRunRec* r = runOf(m);
    if (m == nullptr || r == nullptr || r->mm == nullptr) return;
    grab_sm(r->mm);
    const int status = mmStatus(r->mm);
    const int step = r->iteration != nullptr ? *r->iteration : 0;
    if (status > 1 || step != r->lastStep) {
        r->lastStep = step;
        copyCoordinates(m, r->coords);
        showMinimizerProgress(step, r->gradient != nullptr ? *r->gradient : 0.0, status == 4);
        if (status <= 1) showRunningEnergy(m, r, step);
        settle(m);
        if (m->main != nullptr && m->main->hBondDisplay) AddHydrogenBonds(m);
        redrawNow(m);
    }
    release_sm(r->mm);
    if (status <= 1) return;
    const int end = endPolledRun(r);
    GeometryChange(m, "Undo Minimize");
    redrawNow(m);
    if (status != 4 && end != kMmStopped) {
        keepRunEnergy(m, r);
        SetStatusBarEnergy(m);
        MolPropEnergy(m);
    }
    const std::string last =
        minimizerProgressText(r->lastStep, r->gradient != nullptr ? *r->gradient : 0.0, status == 4);
    // The new geometry (and energy) reaches the list's open sheet.
    SpreadsheetMoleculeChanged(m);
    freeRun(m);
    setMinimizeMenuText("Minimize");
    switchMainMode(gModeBeforeMinimize);
    // The mode's prompt would wipe out how the run ended (a short run ends
    // within one poll): its last step stays in view until the next action.
    SetStatusBarControlText(0, -1, last.c_str());
}

void smilesMinimizerPollTimer(EventLoopTimerRef, void* data) {
    auto* m = static_cast<_Molecule*>(data);
    MinRunRec* r = runOf(m);
    if (m == nullptr || r == nullptr || r->mm == nullptr) return;
    grab_sm(r->mm);
    const int status = mmStatus(r->mm);
    release_sm(r->mm);
    if (status <= 1) return;
    const int end = endPolledRun(r);
    if (status != 4 && end != kMmStopped) {
        copyCoordinates(m, r->coords);
        settle(m);
        gSmilesResult = 'ok  ';
    } else {
        gSmilesResult = 'not!';
    }
    freeRun(m);
    SmilesCustomDialogNibDismissDialog(gSmilesResult);
}

namespace {

// Waits for the run's thread as a long operation: its cycles in a progress
// bar (shown once the run has taken a while; the step's line when it
// changes), the desktop answered meanwhile as in any blocked wait, and a
// stop asked at the bar (Stop, Escape, Command-period) passed to the run,
// which ends at its next cycle keeping the coordinates it reached. True
// when it was asked to stop.
bool waitShowingProgress(MinRunRec* r) {
    OVProgress progress = {};
    progress.verb = "Minimizing";
    progress.maximum = r->mm->maxCycles;
    progress.canStop = 1;
    OVModelProgress(&progress, kProgressBegin);
    OVBeginBlockedWait();
    bool stopAsked = false;
    int shownStep = -1;
    std::string line;
    while (mmThreadWorking(r->mm)) {
        grab_sm(r->mm);
        const int step = r->iteration != nullptr ? *r->iteration : 0;
        const double gradient = r->gradient != nullptr ? *r->gradient : 0.0;
        release_sm(r->mm);
        progress.value = step;
        progress.message = nullptr;
        if (step != shownStep) {
            shownStep = step;
            line = minimizerProgressText(step, gradient, stopAsked);
            progress.message = line.c_str();
        }
        OVModelProgress(&progress, kProgressStep);
        if (progress.stopped && !stopAsked) {
            stopAsked = true;
            grab_sm(r->mm);
            interruptMmMinimizer(r->mm);
            release_sm(r->mm);
        }
        OVServeBlockedWait();
        std::this_thread::sleep_for(std::chrono::milliseconds(kProgressLookMs));
    }
    OVEndBlockedWait();
    OVModelProgress(&progress, kProgressEnd);
    return stopAsked;
}

}  // namespace

int WaitForMinimizer(_Molecule* molecule, int keepEnergy, bool* stopped) {
    MinRunRec* r = runOf(molecule);
    if (stopped != nullptr) *stopped = false;
    if (r == nullptr || r->mm == nullptr) return 0;
    gRunning = molecule;
    // The run ends on its thread; meanwhile the desktop is still answered.
    if (stopped != nullptr)
        *stopped = waitShowingProgress(r);
    else
        OVWaitUntil([](void* mm) { return !mmThreadWorking(static_cast<MmMolecule*>(mm)); }, r->mm);
    grab_sm(r->mm);
    const int status = mmStatus(r->mm);
    release_sm(r->mm);
    const int end = finishMmMinimize(r->mm);
    closeLog(false, r);
    gRunning = nullptr;
    copyCoordinates(molecule, r->coords);
    orientLinks(molecule->main);
    if (keepEnergy && status != 4 && end != kMmStopped) keepRunEnergy(molecule, r);
    freeRun(molecule);
    return end;
}

void cancelMinimizer() {
    MinRunRec* r = runOf(gRunning);
    if (r == nullptr || r->mm == nullptr) return;
    grab_sm(r->mm);
    interruptMmMinimizer(r->mm);
    release_sm(r->mm);
}

_Molecule* isMinimizerRunning() { return gRunning; }

OSType lastSmilesMinimizeResult() { return gSmilesResult; }

const char* minimizerLogPath() {
    if (gLogPath.empty()) {
        char folder[4096];
        if (GetHostParamsPath(folder, sizeof folder) == 0) gLogPath = std::string(folder) + "/OrvantaMinimizerOut.txt";
    }
    return gLogPath.c_str();
}

void MinDebugKeys(MinRunRec* run) {
    if (!(GetCurrentKeyModifiers() & optionKey)) {
        OVSetOutputCB(nullptr);
        return;
    }
    const char* path = minimizerLogPath();
    if (path[0] == '\0') return;
    if (gLog != nullptr) std::fclose(gLog);
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    gLog = fd >= 0 ? fdopen(fd, "a") : nullptr;
    if (gLog == nullptr) {
        if (fd >= 0) close(fd);
        return;
    }
    char date[64] = {0};
    int count = 0;
    datestr_(date, &count, 50);
    std::fprintf(gLog, "-- Interactive minimizer started %s ---\n", date);
    OVSetOutputCB(minimizerLogOutput);
    if (run != nullptr) run->logOpen = 1;
}

void minimizerLogOutput(const char* text) {
    if (gLog == nullptr || text == nullptr) return;
    std::fputs(text, gLog);
    if (text[0] != '\0' && text[0] != ' ' && text[1] == '\0') std::fflush(gLog);
}

void ReleaseMinimizerRun(_Molecule* molecule) {
    if (molecule != nullptr && molecule != gRunning) freeRun(molecule);
}

void MinimizerMoleculeGone(_Molecule* molecule) {
    if (runOf(molecule) == nullptr) return;
    if (molecule == gRunning) {
        gRunning = nullptr;
        closeLog(false, nullptr);
        setMinimizeMenuText("Minimize");
    }
    // Its poll timer goes and its thread is stopped and joined.
    freeRun(molecule);
}
