// Molecule views and entity pools (see MoleculeViews.h).
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/documents/CurrentMolecule.h"
#include "CLMacGUI/documents/MoleculeList.h"

#include <cstdlib>
#include <cstring>

#include "CLMacGUI/properties/Plot.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/shell/Modes.h"
#include "CLMacGUI/shell/OutputWindow.h"

namespace {

constexpr int32_t kListStep = 10;
constexpr int32_t kViewStep = 50;
constexpr int32_t kRecordStep = 50;
constexpr int32_t kMoleculeStep = 50;

bool poolsHoldView(const MolEntityPools* pools, const void* pointer) {
    for (int32_t i = 0; i < pools->viewCount; ++i)
        if (pools->views[i] == pointer) return true;
    return false;
}

// Grows the views array and the focus stack together: both or neither.
int growViewArrays(MolEntityPools* pools) {
    size_t slots = static_cast<size_t>(pools->viewCount) + kViewStep;
    _MoleculeView** views = static_cast<_MoleculeView**>(std::calloc(slots, sizeof(_MoleculeView*)));
    _MoleculeView** focus = static_cast<_MoleculeView**>(std::calloc(slots, sizeof(_MoleculeView*)));
    if (!views || !focus) {
        std::free(views);
        std::free(focus);
        return 1;
    }
    if (pools->viewCount) {
        std::memcpy(views, pools->views, pools->viewCount * sizeof(_MoleculeView*));
        std::memcpy(focus, pools->focusStack, pools->viewCount * sizeof(_MoleculeView*));
    }
    std::free(pools->views);
    std::free(pools->focusStack);
    pools->views = views;
    pools->focusStack = focus;
    pools->viewCapacity = static_cast<int32_t>(slots);
    return 0;
}

}  // namespace

// ================================================================== pools

MolEntityPools* initMolEntityPools() {
    return static_cast<MolEntityPools*>(std::calloc(1, sizeof(MolEntityPools)));
}

void freeMolEntityPools(MolEntityPools* pools) {
    if (!pools) return;
    killPools(&pools->listPool.table, &pools->listPool.capacity);
    killPools(&pools->viewPool.table, &pools->viewPool.capacity);
    killPools(&pools->recordPool.table, &pools->recordPool.capacity);
    killPools(&pools->moleculePool.table, &pools->moleculePool.capacity);
    std::free(pools->lists);
    std::free(pools->views);
    std::free(pools->focusStack);
    std::free(pools->records);
    std::free(pools->molecules);
    std::free(pools);
}

MolEntityPools* GetMainMEPPtr() {
    _glx* main = GetMainGLX();
    return main ? main->pools : nullptr;
}

MolEntityPools* SwapMolEntityGLXs(MolEntityPools* pools, _glx* glx) {
    if (!pools) return pools;
    for (int32_t i = 0; i < pools->viewCount; ++i) {
        _MoleculeView* view = pools->views[i];
        view->glx = glx;
        if (view->molecule && view->molecule->main) view->molecule->main->changed = 1;
    }
    return pools;
}

int addMolecule(_Molecule** molecule, MolEntityPools* pools) {
    *molecule = nullptr;
    _Molecule* record =
        static_cast<_Molecule*>(takeRecord(&pools->moleculePool, kMoleculesPerBlock, sizeof(_Molecule)));
    if (!record) return -108;
    if (pointerArrayAppend(&pools->molecules, &pools->moleculeCount,
                           &pools->moleculeCapacity, kMoleculeStep, record)) {
        // Hand the record back rather than lose it.
        returnRecord(&pools->moleculePool, record, sizeof(_Molecule));
        return -108;
    }
    *molecule = record;
    return 0;
}

int validMolecule(const void* pointer) {
    if (!pointer) return 0;
    for (_glx* glx : gGLXArray) {
        if (!glx) break;
        MolEntityPools* pools = glx->pools;
        if (!pools) continue;
        for (int32_t i = 0; i < pools->moleculeCount; ++i)
            if (pools->molecules[i] == pointer) return 1;
    }
    return 0;
}

// ========================================================== view records

int addGLXView(GLXViewRec** record, MolEntityPools* pools) {
    GLXViewRec* taken =
        static_cast<GLXViewRec*>(takeRecord(&pools->recordPool, kViewRecordsPerBlock, sizeof(GLXViewRec)));
    if (!taken) return -108;
    initGLXView(taken);
    if (pointerArrayAppend(&pools->records, &pools->recordCount,
                           &pools->recordCapacity, kRecordStep, taken)) {
        returnRecord(&pools->recordPool, taken, sizeof(GLXViewRec));
        return 1;
    }
    *record = taken;
    return 0;
}

void freeGLXView(GLXViewRec** record, MolEntityPools* pools) {
    if (!record || !*record || !pools) return;
    GLXViewRec* doomed = *record;
    *record = nullptr;
    if (--doomed->references > 0) return;
    pointerArrayRemove(pools->records, &pools->recordCount, doomed);
    returnRecord(&pools->recordPool, doomed, sizeof(GLXViewRec));
}

void MoleculeViewShareGLXView(_MoleculeView* view, GLXViewRec* record) {
    if (!view || !record) return;
    view->record = record;
    ++record->references;
}

void MoleculeViewUnshareGLXView(_MoleculeView* view) {
    if (!view || view->record == view->ownRecord) return;
    copyGLXView(view->record, view->ownRecord);
    --view->record->references;
    view->record = view->ownRecord;
}

// ======================================================== molecule views

int initMoleculeView(_MoleculeView* view, MolEntityPools* pools) {
    std::memset(view, 0, sizeof *view);
    GLXViewRec* record = nullptr;
    int status = addGLXView(&record, pools);
    if (status) return status;
    view->record = view->ownRecord = record;
    return 0;
}

int addMoleculeView(_MoleculeView** view, MolEntityPools* pools) {
    *view = nullptr;
    if (pools->viewCount + 1 > pools->viewCapacity && growViewArrays(pools)) return 1;
    _MoleculeView* taken =
        static_cast<_MoleculeView*>(takeRecord(&pools->viewPool, kViewsPerBlock, sizeof(_MoleculeView)));
    if (!taken) return -108;
    int status = initMoleculeView(taken, pools);
    if (status) {
        returnRecord(&pools->viewPool, taken, sizeof(_MoleculeView));
        return status;
    }
    pools->views[pools->viewCount] = taken;
    pools->focusStack[pools->viewCount] = taken;
    ++pools->viewCount;
    *view = taken;
    return 0;
}

void freeMoleculeView(_MoleculeView** view, MolEntityPools* pools) {
    if (!view || !*view || !pools) return;
    _MoleculeView* doomed = *view;
    *view = nullptr;
    int32_t count = pools->viewCount;
    pointerArrayRemove(pools->views, &count, doomed);
    int32_t focusCount = pools->viewCount;
    pointerArrayRemove(pools->focusStack, &focusCount, doomed);
    bool wasLive = count < pools->viewCount;
    if (doomed->glx && doomed->glx->current == doomed) doomed->glx->current = nullptr;
    // A view made current before it was given its GL view is forgotten too.
    for (_glx* glx : gGLXArray) {
        if (!glx) break;
        if (glx->current == doomed) glx->current = nullptr;
    }
    GLXViewRec* record = doomed->record;
    returnRecord(&pools->viewPool, doomed, sizeof(_MoleculeView));
    if (wasLive) pools->viewCount = count;
    freeGLXView(&record, pools);
}

int validMoleculeView(const void* pointer) {
    if (!pointer) return 0;
    for (_glx* glx : gGLXArray) {
        if (!glx) break;
        if (glx->pools && poolsHoldView(glx->pools, pointer)) return 1;
    }
    return 0;
}

_MoleculeView* GetCurrentMoleculeView() {
    _glx* main = GetMainGLX();
    return main ? main->current : nullptr;
}

// ================================================================== focus

int ViewLosingFocus(_MoleculeView* view) {
    if (!validMoleculeView(view) || !validMolecule(view->molecule)) return 0;
    setMovingFragment(view->molecule, nullptr);
    noBondRotate(view->molecule);
    ResetGLXPickState(view->glx);
    return 0;
}

int ViewGainingFocus(_MoleculeView* view) {
    if (!validMoleculeView(view)) view = nullptr;
    _Molecule* molecule = view ? view->molecule : nullptr;
    _glx* main = GetMainGLX();
    if (!main || !main->pools) return 0;
    if (!molecule) initGLX(main);
    if (view) {
        MolEntityPools* pools = main->pools;
        for (int32_t i = pools->viewCount - 1; i >= 0; --i) {
            if (pools->focusStack[i] != view) continue;
            std::memmove(pools->focusStack + i, pools->focusStack + i + 1,
                         (pools->viewCount - i - 1) * sizeof(_MoleculeView*));
            pools->focusStack[pools->viewCount - 1] = view;
            break;
        }
    }
    main->current = view;
    if (molecule) {
        encompassingSphere(molecule);
        setNearAndFar(molecule, main);
    }
    // With a list, the molecule becomes the list's current one; outside
    // multiple mode it is the only one shown.
    if (view && molecule && view->list) {
        _MoleculeList* list = view->list;
        int index = GetListIndexForMolecule(list, molecule);
        if (index >= 0) {
            list->current = index;
            if (!list->multiple)
                for (int32_t i = 0; i < list->count; ++i)
                    if (list->molecules[i]->view) list->molecules[i]->view->shown = list->molecules[i] == molecule;
        }
        // A frequency plot shows the modes of the current molecule.
        PlotSetFreqPlotsDirtyForList(list);
        // The list's output window follows its current molecule.
        if (WindowRef output = GetListOutputWindow(list)) SetOutputWindowToCurrentMolecule(output);
    }
    // TODO(sheet): the spreadsheet's current row.
    // A read-only or missing molecule cannot be edited: leave an editing mode.
    bool writable = molecule && (!molecule->doc || molecule->doc->readOnly == 0);
    if (!writable && ModeCanInvalidateArchive()) switchMainMode('View');
    return 0;
}

int setCurrentMoleculeView(_MoleculeView* view) {
    _glx* main = GetMainGLX();
    if (main && main->current != view) ViewLosingFocus(main->current);
    return ViewGainingFocus(view);
}

void SetToLastView(_glx* glx) {
    if (!glx || !glx->pools) return;
    MolEntityPools* pools = glx->pools;
    _MoleculeView* last = nullptr;
    for (int32_t i = pools->viewCount - 1; i >= 0 && !last; --i)
        if (pools->focusStack[i]->glx == glx) last = pools->focusStack[i];
    ViewGainingFocus(last);
    // TODO(documents): setCurMoleculeControls shows the molecule's controls.
    InvalGLXView(glx);
}

void MoleculeViewCenterModel(_MoleculeView* view) {
    if (!view || !view->list) return;
    view->record->translation[0] = 0;
    view->record->translation[1] = 0;
    // A coupled list moves together: every molecule is centred.
    _MoleculeList* list = view->list;
    if (list->coupled)
        for (int32_t i = 0; i < list->count; ++i) {
            _MoleculeView* other = list->molecules[i]->view;
            if (other && other->record) other->record->translation[0] = other->record->translation[1] = 0;
        }
    // A molecule larger than the view is brought into it; a small one keeps its zoom.
    SetScaleForMolecule(view->molecule, 0, initScale);
    InvalGLXView(view->glx);
}
