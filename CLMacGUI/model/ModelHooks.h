// The model's calls into the layers above it. The model, documents and
// formats, and the results libraries never call a window, a view or the
// shell directly: where they must tell the application something (an alert,
// a status text, "this molecule changed", "draw it again", "its records go
// away"), they call one of the entries of this table, which the layers above
// install at start-up (the application calls OVInstallAppHooks, which also
// installs the io, results and view entries; a test program installs what
// it needs).
//
// Every entry may be null. A null entry does nothing and returns the
// neutral value named with it, so the lower libraries run and test alone.
// Installing copies the table; the previous one is returned, so a test
// restores what it replaced. Main thread only, like the model.
#pragma once

#include <cstdint>

#include "platform/carbon/dialogs/Alerts.h"

struct _IsoEntity;
struct _Molecule;
struct sur;

// The class of the application's own events: a worker thread of a lower
// layer (the name database's) posts its results to the main loop as events
// of this class, which the application handles.
constexpr uint32_t kEventClassOrvanta = 'Orvt';
// Kinds of that class posted from below the application: play a vibrational
// mode of a molecule (a document read back the mode it was playing), with
// the molecule (kEventParamMolecule, typeVoidPtr) and the mode from 0
// (kEventParamVibrationMode, typeSInt32).
constexpr uint32_t kEventVibrationAnimate = 'mVib';
constexpr uint32_t kEventParamMolecule = 'Molp';
constexpr uint32_t kEventParamVibrationMode = 'vMdI';

// Results of an alert (NewCenteredAlert, OVModelAlert). 0 means the alert
// could not be made.
constexpr int kAlertResultDefault = 1;
constexpr int kAlertResultOther = 3;
constexpr int kAlertResultCancel = -128;

// What changed, for `changed`.
enum : uint32_t {
    kModelChangedEdit = 0x2,      // an edit was completed (GeometryChange): tools follow it
    kModelChangedEnergy = 0x4,    // the molecule's energies were dropped or replaced
    kModelChangedUndo = 0x8,      // the Edit menu's Undo item (GetUndoMenuState) changed; no molecule
    kModelChangedPointGroup = 0x10,  // the molecule's point group was found again: the status bar shows it
    kModelChangedResults = 0x20,  // its computed results were read anew or dropped: the palettes showing them refill
    kModelChangedSurfaces = 0x40,  // its surfaces or slices were added, read, dropped or changed: their lists refill
    kModelChangedStructure = 0x80,   // the structure changed: its name is looked up again and shown
    kModelChangedGeometry = 0x100,   // the geometry-derived data were recomputed: the cells reading them follow
};

// What the results layer releases, for `releaseResults`.
enum : uint32_t {
    kReleaseSurfaces = 0x1,          // the iso entities, meshes, slices and volumes
    kReleaseVibrationFrames = 0x2,   // the frame list of the vibration's animation
};

// A long operation's progress bar (`progress`): the operation fills the
// title parts and maximum and calls with kProgressBegin, then kProgressStep
// with value (and a message to show, or null), then kProgressEnd; the
// application keeps what it needs in `bar` (null until it shows one). At a
// step of an operation that can stop, the application may set `stopped`
// (the user clicked Stop, or the program is quitting): the operation then
// ends at its next clean point, keeping what it has read.
enum : int32_t { kProgressBegin = 0, kProgressStep = 1, kProgressEnd = 2 };
struct OVProgress {
    const char* verb;     // what is done: "Reading", "Opening", "Importing"
    const char* noun;     // to what kind: "SD File", "list"; may be null
    const char* name;     // the file's or list's name; may be null
    const char* message;  // with kProgressStep: the line to show now, or null
    int64_t value;        // how far, 0 .. maximum
    int64_t maximum;      // items or bytes; 0 or less means 100
    int32_t showNow;      // the operation decided it is long (many items): no delay before the bar
    int32_t canStop;      // the operation ends early when asked (its bar offers Stop)
    int32_t stopped;      // set by the application: stop at the next clean point
    void* bar;            // the application's
};

struct OVModelHooks {
    // ---- messages (the application)
    // A modal alert with a message, an optional explanation and up to three
    // buttons (null texts: "OK" for the default, no cancel or other button),
    // with sound number `sound`. Returns 1 default, 3 other, -128 cancel;
    // 0 when none was shown.
    int (*alert)(AlertType type, const char* message, const char* explanation, const char* defaultText,
                 const char* cancelText, const char* otherText, short sound);
    // The system beep.
    void (*beep)();
    // One step of the busy cursor during a long read.
    void (*busy)();
    // The text of a status-bar control (length 0: the whole text).
    void (*statusText)(int32_t control, int32_t length, const char* text);
    // A progress bar shown once the operation has taken a while (OVProgress).
    void (*progress)(OVProgress* progress, int32_t step);
    // One line for the application's debugging log. Also called from the
    // name-database threads: the installed function must be thread-safe.
    void (*log)(const char* text);

    // ---- notifications (the application)
    // kModelChanged* bits: an edit is complete, the energies changed, the
    // point group was found again, the geometry-derived data were
    // recomputed, the undo item changed (molecule null), the results or the
    // surfaces changed.
    void (*changed)(_Molecule* molecule, uint32_t what);

    // ---- the io layer
    // The molecule now differs from its document's file.
    void (*documentChanged)(_Molecule* molecule);
    // The molecule's window title is built again (its name, list or state
    // changed).
    void (*retitle)(_Molecule* molecule);
    // After a structure undo: the computed results still valid for the
    // state brought back are read again (the archive when `archive`, the
    // property archive when `properties`) from the molecule's cached
    // section texts or its document. 0 or the first failure; 0 when null.
    int (*reloadResults)(_Molecule* molecule, int archive, int properties);

    // ---- the view
    // The molecule's view fits its bounds again (its near and far planes);
    // with redraw it is drawn again too.
    void (*fitView)(_Molecule* molecule, int redraw);
    // The molecule's view is drawn again as it stands (no new fit).
    void (*drawAgain)(_Molecule* molecule);
    // The molecule goes away: its view forgets its picks.
    void (*releaseView)(_Molecule* molecule);
    // The molecule goes away: a minimization running on it stops, and its
    // run record is freed.
    void (*releaseMechanics)(_Molecule* molecule);
    // A surface, volume or slice entity whose data were just loaded is
    // shown (its mesh, or null for a slice): property range and colours,
    // then the view takes it in. The caller writes its "DISP=" item.
    void (*surfaceOn)(_Molecule* molecule, _IsoEntity* entity, sur* mesh);
    // A shown entity is hidden on the molecules a surface change reaches,
    // its data given back.
    void (*surfaceOff)(_Molecule* molecule, _IsoEntity* entity);

    // ---- the results layer
    // Frees what it hangs on the molecule (kRelease* bits).
    void (*releaseResults)(_Molecule* molecule, uint32_t what);
    // The farthest reach (Angstrom, from the molecule's centre) of the
    // molecule's shown surfaces; 0 when none is shown.
    float (*surfaceReach)(const _Molecule* molecule);
    // The molecule's computed results were dropped: its surfaces, volumes
    // and slices must be computed again (shown ones are hidden first).
    void (*invalidateSurfaces)(_Molecule* molecule);
};

// Installs the table and returns the previous one.
OVModelHooks OVSetModelHooks(const OVModelHooks& hooks);
const OVModelHooks& OVGetModelHooks();

// The calls through the table (nothing, or 0, when an entry is null).
int OVModelAlert(AlertType type, const char* message, const char* explanation, const char* defaultText,
                 const char* cancelText, const char* otherText, short sound);
void OVModelBeep();
void OVModelBusy();
void OVModelStatusText(int32_t control, int32_t length, const char* text);
void OVModelProgress(OVProgress* progress, int32_t step);
// printf-style; formatted only when a log is installed.
void OVModelLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void OVModelChanged(_Molecule* molecule, uint32_t what);
void OVModelDocumentChanged(_Molecule* molecule);
void OVModelRetitle(_Molecule* molecule);
int OVModelReloadResults(_Molecule* molecule, int archive, int properties);
// fitView with redraw, and without.
void OVModelRedraw(_Molecule* molecule);
void OVModelFitView(_Molecule* molecule);
void OVModelDrawAgain(_Molecule* molecule);
void OVModelReleaseView(_Molecule* molecule);
void OVModelReleaseMechanics(_Molecule* molecule);
void OVModelReleaseResults(_Molecule* molecule, uint32_t what);
float OVModelSurfaceReach(const _Molecule* molecule);
void OVModelSurfaceOn(_Molecule* molecule, _IsoEntity* entity, sur* mesh);
void OVModelSurfaceOff(_Molecule* molecule, _IsoEntity* entity);
void OVModelInvalidateSurfaces(_Molecule* molecule);
