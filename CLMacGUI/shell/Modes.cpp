// Interaction modes: the tables, the predicates and switchMainMode.
#include "CLMacGUI/shell/Modes.h"
#include "CLMacGUI/shell/ListCommands.h"
#include "CLMacGUI/shell/ViewFocus.h"

#include <cmath>
#include <cstring>

#include "CLMacGUI/model/ReactionArrows.h"
#include "CLMacGUI/model/BondRotation.h"
#include "CLMacGUI/builder/ModelKit.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/formats/windows/DBBrowser.h"
#include "CLMacGUI/jobs/JobRun.h"
#include "CLMacGUI/mechanics/Minimizer.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXPickStack.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Tautomers.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/shell/MainWindow.h"
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/shell/StatusBar.h"
#include "CLMacGUI/shell/MoleculePalettes.h"

// Holds the current interaction mode in BM and carries out each change of it. Tables of kModeCount
// rows share one index, BM.modeIndex, for a mode's code, pick rules, texts and palette button, so
// a new mode needs a row at the same place in each. switchMainMode first decides whether the
// change may happen now, then tidies up after the old mode, writes BM, does the new mode's own
// work and brings the model kit, tools palette, status bar and view into line. The predicates
// without an argument read BM, so they answer for the old mode until that write.
BuildModeRec BM;
OSType gModeBeforeMinimize = 'View';

namespace {

// Rows 0 and 16 hold zero and so have no code that leads to them; ModeIndexForCode('Dihd') gives
// 4, the row used in the other tables.
const OSType kModeCodes[kModeCount] = {0,      'View', 'Dist', 'Angl', 'Dihd', 'Dfpt', 'Dflg',
                                       'Dfpl', 'Addf', 'Mbnd', 'Bbnd', 'Dele', 'Frez', 'Taut',
                                       'Acnf', 'Mnmz', 0,      'Reac', 'Algn', 'SrDB'};

// Each row is mask, picks, filter, focusChange. This copy stays constant so that InitModeState can
// restore the live table; row 4, for instance, completes a dihedral after 4 picks.
const ModeSelectivity kStartSelectivity[kModeCount] = {
    {0, 0, 3, 1},      {-1, 0, 3, 1},        {0x9F, 2, 3, 0}, {0xAF, 3, 3, 0}, {0x4F, 4, 3, 0},
    {0x1, 0, 3, 0},    {0x1, 0, 3, 0},       {0x1, 0, 3, 0},  {0x3, 0, 3, 0},  {0x1, 2, 3, 0},
    {0x8, 1, 2, 0},    {0x5E00FF, 1, 3, 0},  {0x1, 1, 3, 0},  {-1, 0, 3, 0},   {0x9, 1, 3, 0},
    {-1, 0, 3, 0},     {-1, 0, 3, 0},        {0x9, 0, 3, 0},  {0x1, 1, 3, 0},  {0x1, 1, 1, 0},
};

bool isOneOf(OSType mode, std::initializer_list<OSType> codes) {
    for (OSType c : codes)
        if (c == mode) return true;
    return false;
}

// A missing molecule or one without a document counts as not writable, so callers may pass null.
bool documentWritable(const _Molecule* molecule) {
    return molecule && molecule->doc && molecule->doc->readOnly == 0;
}

}  // namespace

const ModeInfo MainModeInfo[kModeCount] = {
    {"ModeZero", "ModeZero messages shouldn't appear. Please report Me.", "", "", 0, -1},
    {"", " ", "", "", 4, 2},
    {"Distance", "Select two atoms, a bond, \xE2\x80\xA6", "Distance", "Angstroms", 10, 0},
    {"Angle", "Select three atoms, two adjacent bonds, \xE2\x80\xA6", "Angle", "degrees", 11, 0},
    {"Dihedral", "Select four atoms, three adjacent bonds, \xE2\x80\xA6", "Dihedral", "degrees", 12, 0},
    {"Define Point", "Select atoms to define a centroid.  Repeat an atom to end.", "", "", -1, 3},
    {"Define Ligand", "Select atoms to define a centroid.  Repeat an atom to end.", "", "", -1, 3},
    {"Define Plane", "Select atoms to define a plane.  Repeat an atom to end.", "", "", -1, 3},
    {"Add Fragment", "Select an unfilled valence.", "", "", 6, 3},
    {"Make Bond", "Select two unfilled valences to define bond.", "", "", 5, 3},
    {"Break Bond", "Select bond to break.", "", "", 7, 3},
    {"Delete", "Select an object to delete.", "", "", 8, 3},
    {"Freeze Center", "Select atom to freeze / thaw.", "Freeze All", "Unfreeze All", -1, 4},
    {"Tautomer Finder", "Tautomers", "", "", 4, 8},
    {"Alter Conformations", "Select Bond or atom.", "", "fold", 4, 7},
    {"Minimize", "Starting Minimization... ", "", "", 9, 1},
    {"Create Group", "Select an atom", "Group", "", 4, 2},
    {"Transition", "Select atom or bond as tail.", "", "", -1, 5},
    {"Align Molecule", "Select atoms to align.", "", "", -1, 6},
    {"Search Database", "Select free valence.", "", "", -1, 2},
};

ModeSelectivity modeSelectivity[kModeCount];

namespace {
// The constructor runs during static initialization, so BM is in 'View' and modeSelectivity is
// filled before main starts. The object stands below both, which it writes to.
struct StaticModeStart {
    StaticModeStart() { InitModeState(); }
} gStaticModeStart;
}  // namespace

void InitModeState() {
    BM = BuildModeRec {};
    BM.mode = 'View';
    BM.modeIndex = 1;
    BM.modelKitLevel = 0;
    // Needed after the reset above: zeroing BM leaves the value at 0.0, a plausible reading, where
    // a cleared point must hold NaN.
    ClearEvaluatePoint();
    BM.kit = ModelKitSettings {-57.0, -48.0, 180.0, 2.548, 32.7};
    std::memcpy(modeSelectivity, kStartSelectivity, sizeof modeSelectivity);
    gModeBeforeMinimize = 'View';
}

int ModeIndexForCode(OSType mode) {
    // Without this test a zero code would match row 0 and look like a real mode.
    if (mode == 0) return -1;
    for (int i = 0; i < kModeCount; ++i)
        if (kModeCodes[i] == mode) return i;
    return -1;
}

OSType GetCurrentMode() { return BM.mode; }
int32_t GetCurModeIndex() { return BM.modeIndex; }
bool IsBuildMode() { return isOneOf(BM.mode, {'Dele', 'Addf', 'Bbnd', 'Mbnd', 'Mnmz'}); }
bool IsAddMode() { return BM.mode == 'Addf'; }
// Narrower than ModeChangesMolecule: the define modes, 'Algn' and 'SrDB' count as changing the
// molecule there but are left out here.
bool ModeCanInvalidateArchive() {
    return isOneOf(BM.mode, {'Frez', 'Addf', 'Acnf', 'Bbnd', 'Dele', 'Mnmz', 'Mbnd', 'Reac', 'Taut'});
}
// Works by exclusion, so a code added later counts as changing the molecule until it is listed
// here; zero gives false.
bool ModeChangesMolecule(OSType mode) { return mode && !isOneOf(mode, {'View', 'Dist', 'Angl', 'Dihd'}); }
bool CurModeAllowsFocusChange() { return modeSelectivity[BM.modeIndex].focusChange != 0; }
int32_t CurModeToolID() { return MainModeInfo[BM.modeIndex].button; }
SurfaceEvalPointRec* SurfaceEvalPoint() { return &BM.evalPoint; }

// The null owner is what marks the point as cleared. NaN never equals itself, so test the owner or
// use isnan, not a comparison of value.
void ClearEvaluatePoint() {
    BM.evalPoint.owner = nullptr;
    for (int k = 0; k < 3; ++k) BM.evalPoint.point[k] = BM.evalPoint.marker[k] = 0;
    BM.evalPoint.value = std::nan("");
}

int HaveEvaluatePoint() { return BM.evalPoint.owner ? 1 : 0; }

// The flags only accumulate: the preferences set theirs first and the mode adds its own, so a mode
// can show an extra whose preference is off but cannot hide one that is on. With only ShowFrozens
// on, 'Dist' gives 0x8 | 0x44 = 0x4C in a writable document and 0xC in a read-only one, plus
// kGLXResults.
uint32_t DisplayFlagsForMode(OSType mode, bool writable) {
    uint32_t flags = 0;
    if (Mpreferences.ShowConstraints) flags |= 0x4;
    if (Mpreferences.ShowFrozens) flags |= 0x8;
    if (Mpreferences.ShowPoints) flags |= 0x10;
    if (Mpreferences.ShowPlanes) flags |= 0x20;
    if (Mpreferences.ShowBondOrder) flags |= 0x2;
    switch (mode) {
    case 'View': flags |= 0x3C00; break;
    case 'Addf': flags |= 0xFF; break;
    case 'Mbnd':
    case 'Bbnd': flags |= 0x7F; break;
    case 'Dele': flags |= 0x1C7F; break;
    case 'Dfpt':
    case 'Dflg': flags |= 0x10; break;
    case 'Dfpl': flags |= 0x20; break;
    case 'Frez': flags |= 0x8; break;
    case 'Reac':
    case 'Taut': flags |= 0x2; break;
    case 'Acnf': flags |= 0x200; break;
    case 'Algn': flags |= 0x100; break;
    case 'SrDB': flags |= 0x4000; break;
    case 'Dist':
    case 'Angl':
    case 'Dihd': flags |= writable ? 0x44 : 0x4; break;
    default: break;
    }
    // What was made (surfaces, slices, plots, the dipole) stays in sight
    // whatever tool is active; only a minimization, which moves the atoms
    // under them until its end drops them, hides them.
    if (mode != 'Mnmz') flags |= kGLXResults;
    return flags;
}

void GLXSetModelDisplayModeForMode(_glx* view, OSType mode) {
    if (!view) return;
    const _Molecule* molecule = view->current ? view->current->molecule : nullptr;
    view->displayFlags = DisplayFlagsForMode(mode, documentWritable(molecule));
    InvalGLXView(view);
}

void switchMainMode(OSType mode) {
    _glx* view = GetMainGLX();
    if (!view) return;
    _MoleculeView* current = GetCurrentMoleculeView();
    _Molecule* molecule = current ? current->molecule : nullptr;
    // A running minimization is stopped first; its poll then switches to
    // the requested mode.
    if (isMinimizerRunning()) {
        // BM is left untouched here, so the mode stays as it is until the poll makes the switch;
        // the requested code waits in gModeBeforeMinimize.
        cancelMinimizer();
        gModeBeforeMinimize = mode;
        return;
    }
    // A molecule whose job runs is the job's: no mode that changes it is
    // entered (the tool or kit button chosen goes back to the mode kept).
    if (ModeChangesMolecule(mode) && RefuseEditWhileJobRuns(molecule)) {
        // BM still describes the mode being kept, so its row gives the button to put down again.
        if (IsMainToolsPaletteVisible()) ToggleMainPaletteButtons(MainModeInfo[BM.modeIndex].button);
        SetModelKitModalButtons(BM.mode);
        return;
    }
    KillAnts(view);
    ClearModelKitModalButtons();
    ClearMainWindowKeyboardFocus();
    if (molecule) setMovingFragment(molecule, nullptr);

    // Saved because BM.mode is overwritten just below, while the steps for leaving 'Addf' and
    // entering 'Mnmz' still need the old code.
    OSType old = BM.mode;
    // Switching from 'Reac' to 'Reac' skips this and keeps the half-made transition.
    if (BM.mode == 'Reac' && mode != 'Reac') freeIncompleteTransition(molecule);
    BM.mode = mode;
    // Leaving the old mode.
    // Leaving 'Addf' with an empty molecule drops it from a list that has
    // other molecules. A new document's only molecule stays: the document
    // is the person's, and only closing it takes it away.
    bool emptyMolecule = molecule && (!molecule->main || molecule->main->centreCount == 0);
    if (old == 'Addf' && mode != 'Addf' && current && emptyMolecule) {
        _MoleculeList* list = current->list;
        if (list && list->count > 1) MoleculeListDiscardEmptyMolecule(molecule, list);
        // The discard may have removed the molecule both pointers refer to, so they are fetched
        // again before any later step uses them; either can now be null.
        current = GetCurrentMoleculeView();
        molecule = current ? current->molecule : nullptr;
    }
    if (old == 'Addf' && mode != 'Addf') HiliteModelKitBuildButtons(255);
    if (!current && mode != 'Addf') HideModelKit();
    ResetGLXPickState(view);
    clearMVPickAndProp(current);

    // Entering the new mode.
    int index = ModeIndexForCode(mode);
    if (index >= 0) BM.modeIndex = index;
    // 'Dele' keeps the flag it finds: entered from 'View' it stays 0, entered from 'Addf' it stays
    // 1.
    if (mode == 'View')
        view->buildFlag = 0;
    else if (mode != 'Dele')
        view->buildFlag = 1;
    // The pick counts in modeSelectivity are writable, so the measuring, defining and 'Reac' modes
    // put their own row back to its start value on entry, such as 2 for 'Dist'.
    switch (mode) {
    case 'Dist': modeSelectivity[2].picks = 2; break;
    case 'Angl': modeSelectivity[3].picks = 3; break;
    case 'Dihd': modeSelectivity[4].picks = 4; break;
    case 'Dfpt': modeSelectivity[5].picks = 0; break;
    case 'Dflg': modeSelectivity[6].picks = 0; break;
    case 'Dfpl': modeSelectivity[7].picks = 0; break;
    case 'Reac': modeSelectivity[17].picks = 0; break;
    case 'Addf':
        ShowModelKit();
        HiliteModelKitBuildButtons(0);
        break;
    case 'Acnf':
        if (molecule) GetDefaultFolds(molecule);
        break;
    case 'Taut':
        if (molecule) IsTautomer(molecule);
        break;
    case 'Dele': EnableSliderControls(false); break;
    case 'Mnmz':
        // Entering 'Mnmz' again must not record 'Mnmz' itself as the mode to return to.
        if (old != 'Mnmz') gModeBeforeMinimize = old;
        if (molecule) {
            // Zero means the run started and the timer can drive it; any other result gives the
            // run back at once, with no timer scheduled.
            if (StartMinimize(molecule, nullptr) == 0)
                ScheduleMinimizeTimer(molecule);
            else
                ReleaseMinimizerRun(molecule);
        }
        break;
    case 'SrDB':
        if (molecule) noBondRotate(molecule);
        HideModelKit();
        ShowDBBrowser();
        break;
    case 'View':
        if (molecule) setNearAndFar(molecule, view);
        HideModelKit();
        if (molecule) noBondRotate(molecule);
        // Also called with null, which closes the windows that need a molecule.
        setCurMoleculePalettes(molecule);
        StatusBarSetMoleculeView(current);
        break;
    default: break;
    }
    SetModelKitModalButtons(mode);
    GLXSetModelDisplayModeForMode(view, mode);
    // Read only after BM.modeIndex has been updated, or the palette and status bar would show the
    // old mode's row.
    const ModeInfo& info = MainModeInfo[BM.modeIndex];
    if (IsMainToolsPaletteVisible()) ToggleMainPaletteButtons(info.button);
    SetInfoControlsState(molecule, info.infoState);
    if (mode != 'View') EnableSliderControls(false);
    InitInfoMessage(BM.modeIndex);
    // Every molecule of the main view's lists draws afresh in the new mode.
    if (MolEntityPools* pools = view->pools)
        for (int32_t i = 0; i < pools->moleculeCount; ++i)
            if (pools->molecules[i] && pools->molecules[i]->main) pools->molecules[i]->main->changed = 1;
    // Comes after the changed marks, so the redraw it asks for finds them set.
    InvalGLXView(view);
}
