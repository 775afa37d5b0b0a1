// The application's hook entries (see AppHooks.h).
#include "CLMacGUI/shell/AppHooks.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "CLMacGUI/MacGLX/OpenGL/SurfacePicks.h"
#include "CLMacGUI/MacGLX/OpenGL/ViewHooks.h"
#include "CLMacGUI/documents/CurrentMolecule.h"
#include "CLMacGUI/documents/IoHooks.h"
#include "CLMacGUI/formats/windows/MiniDBBrowser.h"
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/builder/BondRotationDrag.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/ColorPalette.h"
#include "CLMacGUI/shell/Collection.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/jobs/CommandList.h"
#include "CLMacGUI/jobs/JobRun.h"
#include "CLMacGUI/jobs/Xaction.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/formats/NameDatabaseRetrieve.h"
#include "CLMacGUI/mechanics/Minimizer.h"
#include "CLMacGUI/properties/windows/PlotsInSight.h"
#include "CLMacGUI/shell/MainWindow.h"
#include "CLMacGUI/shell/MoleculePalettes.h"
#include "CLMacGUI/shell/Modes.h"
#include "CLMacGUI/shell/MovieCapture.h"
#include "CLMacGUI/shell/OutputWindow.h"
#include "CLMacGUI/shell/ProgressWindow.h"
#include "CLMacGUI/shell/StatusBar.h"
#include "CLMacGUI/shell/ViewFocus.h"
#include "CLMacGUI/sheet/windows/SheetWindow.h"
#include "CLMacGUI/surfaces/ResultsHooks.h"
#include "platform/carbon/events/CarbonEvents.h"
#include "platform/carbon/menus/Menus.h"

namespace {

int alert(AlertType type, const char* message, const char* explanation, const char* defaultText,
          const char* cancelText, const char* otherText, short sound) {
    return NewCenteredAlert(type, message, explanation, defaultText, cancelText, otherText, sound, 0);
}

// Length 0 is the whole text.
void statusText(int32_t control, int32_t length, const char* text) {
    SetStatusBarControlText(control, length > 0 ? length : -1, text);
}

void log(const char* text) { log_msg("%s", text); }

int32_t clamped(int64_t value) { return int32_t(std::clamp<int64_t>(value, 0, INT32_MAX)); }

CFStringRef utf8(const char* text) { return CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8); }

// The bar of a long operation: the shared progress window's, shown once
// the operation has taken a while (at once when it says it is long). While
// a bar is up the progress window holds the program (menus off, clicks
// elsewhere refused) and its input is served at each step, so that Stop
// reaches an operation that can stop.
void progress(OVProgress* p, int32_t step) {
    auto* record = static_cast<ItemProgressRec*>(p->bar);
    if (step == kProgressBegin) {
        record = new (std::nothrow) ItemProgressRec{};
        if (!record) return;
        CFStringRef parts[3] = {p->verb ? utf8(p->verb) : nullptr, p->noun ? utf8(p->noun) : nullptr,
                                p->name ? utf8(p->name) : nullptr};
        InitItemProgressRec(record, parts[0], parts[1], parts[2]);
        for (CFStringRef part : parts)
            if (part) CFRelease(part);
        record->itemCount = clamped(p->maximum);
        p->bar = record;
        return;
    }
    if (!record) return;
    if (step == kProgressStep) {
        if (!record->bar && (p->showNow || TickCount() - record->startTick > kFileProgressDelay)) {
            MakeProgressWindow(record);
            if (!record->bar) return;
            if (p->canStop) EnableProgressStop(record->bar);
            BeginAppModalStateForWindow(GetProgressWindow());
        }
        if (!record->bar) return;
        record->itemCount = clamped(p->maximum);
        if (p->message) {
            CFStringRef text = utf8(p->message);
            DisplayCFStringProgressMessage(record->bar, text, record->itemCount);
            if (text) CFRelease(text);
        }
        SetProgress(record->bar, clamped(p->value));
        if (ServeProgressWindow(record->bar) && p->canStop) p->stopped = 1;
        return;
    }
    if (record->bar) {
        SetProgress(record->bar, record->itemCount);
        EndAppModalStateForWindow(GetProgressWindow());
        DisposeProgressBar(&record->bar);
    }
    ReleaseItemProgressRec(record);
    delete record;
    p->bar = nullptr;
}

constexpr MenuID kEditMenu = 131;
constexpr MenuItemIndex kUndoItem = 1;

void showUndoItem() {
    MenuRef menu = GetMenuHandle(kEditMenu);
    if (!menu) return;
    const char* title = GetUndoMenuState()->title;
    unsigned char pascal[256];
    size_t n = std::strlen(title);
    pascal[0] = static_cast<unsigned char>(n);
    std::memcpy(pascal + 1, title, n);
    SetMenuItemText(menu, kUndoItem, pascal);
}

// An edited structure is named again from the name database; the status
// bar and the mini browser show the current molecule's name.
void nameChangedStructure(_Molecule* molecule) {
    if (!molecule) return;
    LookupMoleculeInNameDatabase(molecule, Mpreferences.ExpertMode);
    _MoleculeView* current = GetCurrentMoleculeView();
    if (!current || current->molecule != molecule) return;
    SetMiniDBBrowserFromSMILES(static_cast<CNameCluster*>(molecule->nameDB.cluster));
    SetDatabaseFieldsAndControls(molecule);
}

void changed(_Molecule* molecule, uint32_t what) {
    if (what & kModelChangedEdit) MainPaletteEnableTools();
    if (what & kModelChangedEnergy) SetStatusBarEnergy(molecule);
    if (what & kModelChangedUndo) showUndoItem();
    if (what & kModelChangedPointGroup) SetStatusBarPointGroup(molecule);
    // The list's sheet recomputes the molecule's row for a new geometry and
    // for energies read or dropped (an undo reads them back after the edit).
    if (what & (kModelChangedGeometry | kModelChangedEnergy)) SpreadsheetMoleculeChanged(molecule);
    if (what & kModelChangedStructure) nameChangedStructure(molecule);
    RefreshMoleculePalettes(molecule, what);
}

// The SMILES file reader's optimisation: an MMFF minimization waited for,
// its energy kept (the sheet's E column shows it); a run that cannot be set
// up leaves the structure as built.
int minimize(_Molecule* molecule) {
    if (StartMinimize(molecule, kSmilesMinimizeKeywords) != 0) {
        ReleaseMinimizerRun(molecule);
        return 1;
    }
    WaitForMinimizer(molecule, 1);
    return 0;
}

}  // namespace

void OVInstallAppHooks() {
    OVInstallIoHooks();
    OVInstallResultsHooks();
    OVInstallViewHooks();
    OVInstallViewFocus();
    OVInstallSheetHooks();
    SetDocumentInitProc('Ostp', CollectionFileInitDocument);
    OVModelHooks hooks = OVGetModelHooks();
    hooks.alert = alert;
    hooks.beep = OVringbell;
    hooks.busy = SpinCursor;
    hooks.statusText = statusText;
    hooks.progress = progress;
    hooks.log = log;
    hooks.changed = changed;
    hooks.releaseMechanics = MinimizerMoleculeGone;
    OVSetModelHooks(hooks);
    OVIoHooks io = OVGetIoHooks();
    io.planJob = CmdList5ForPlan;
    io.minimize = minimize;
    io.listClosing = [](_MoleculeList* list) {
        CloseListOutputWindow(list);
        CloseListSpreadsheet(list);
        MoleculePalettesListGone(list);
        for (int32_t i = 0; i < list->count; ++i) MinimizerMoleculeGone(list->molecules[i]);
        for (int32_t i = 0; i < list->deletedCount; ++i) MinimizerMoleculeGone(list->deleted[i]);
        DatabaseRetrieveListGone(list);
        JobListClosing(list);
    };
    io.memberLeaving = [](_MoleculeList* list, _Molecule* molecule) {
        SpreadsheetMoleculeLeaving(list, molecule);
        MoleculePalettesMoleculeGone(molecule);
        MinimizerMoleculeGone(molecule);
        JobMoleculeLeaving(molecule);
    };
    io.columnsChanged = RefreshListColumnPalettes;
    io.nameShown = [](_Molecule* molecule, _MoleculeList* list) {
        _MoleculeView* current = GetCurrentMoleculeView();
        if (current && current == molecule->view) SetOrvantaMainWindowName(molecule);
        if (current && current->list == list) StatusBarSetMoleculeView(current);
        if (WindowRef output = GetListOutputWindow(list)) SetOutputWinTitle(output);
    };
    OVSetIoHooks(io);
    OVViewHooks view = OVGetViewHooks();
    view.captureFrame = [](_glx* glx) { CaptureFrame(glx); };
    view.colorPaletteShown = [] { return IsColorPaletteVisible() ? 1 : 0; };
    view.clearEvaluatePoint = ClearEvaluatePoint;
    view.bondDragStep = [](_Molecule* molecule, int dy, int translate) {
        return translate ? translateAboutBond(molecule, dy) : rotateAboutBond(molecule, dy);
    };
    view.sliceMoved = [](_glx* glx, const SliceRec* slice) {
        recalcSliceTargetValue(glx, slice, SurfaceEvalPoint()->point);
    };
    // The scene goes where the palettes (and the sheet) leave room; a
    // document window over the view (the database browser) is moved by
    // the person as any other.
    view.areaInSight = [](const _glx* glx, PlotViewBox* area) {
        *area = ViewAreaInSight(glx, true);
        return 1;
    };
    OVSetViewHooks(view);
}
