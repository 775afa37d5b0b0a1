// Molecule views and entity pools (see MoleculeViews.h).
#include "CLMacGUI/documents/MoleculeViews.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "CLMacGUI/documents/IoHooks.h"

namespace {

constexpr int32_t kListStep = 10;
// Smallest growth of the view arrays. Up to 100 views this step decides, above that half the
// present count does: 50 slots become 100, 100 become 150, 150 become 225.
constexpr int32_t kViewStep = 50;
constexpr int32_t kRecordStep = 50;

// Grows the views array and the focus stack together: both or neither. By
// at least kViewStep, and half again the present size, so that a list of
// thousands of molecules copies them a few dozen times.
int growViewArrays(MolEntityPools* pools) {
    size_t slots = static_cast<size_t>(pools->viewCount) +
                   static_cast<size_t>(std::max(kViewStep, pools->viewCount / 2));
    // Capacity is kept as an int32_t, so a size that would not fit is refused before anything is
    // allocated.
    if (slots > static_cast<size_t>(INT32_MAX)) return 1;
    _MoleculeView** views = static_cast<_MoleculeView**>(std::calloc(slots, sizeof(_MoleculeView*)));
    _MoleculeView** focus = static_cast<_MoleculeView**>(std::calloc(slots, sizeof(_MoleculeView*)));
    // Both new arrays must exist before the old ones are freed, so a failure leaves the pools as
    // they were. One of the two may have succeeded, and free accepts null for the other.
    if (!views || !focus) {
        std::free(views);
        std::free(focus);
        return 1;
    }
    // With no views yet the old arrays may be null, which memcpy must not be given even for zero
    // bytes.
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

MolEntityPools* GetMainMEPPtr() {
    auto pools = OVGetIoHooks().mainPools;
    return pools ? pools() : nullptr;
}

// Answers 0 for null and also when no liveMolecule hook is installed, so 0 does not by itself
// prove that the molecule is gone.
int validMolecule(const void* pointer) {
    auto live = OVGetIoHooks().liveMolecule;
    return pointer && live ? live(pointer) : 0;
}

MolEntityPools* SwapMolEntityGLXs(MolEntityPools* pools, _glx* glx) {
    if (!pools) return pools;
    for (int32_t i = 0; i < pools->viewCount; ++i) {
        _MoleculeView* view = pools->views[i];
        view->glx = glx;
        // Marks the molecule changed, since its view now belongs to another _glx.
        if (view->molecule && view->molecule->main) view->molecule->main->changed = 1;
    }
    return pools;
}



// ========================================================== view records

int addGLXView(GLXViewRec** record, MolEntityPools* pools) {
    GLXViewRec* taken =
        static_cast<GLXViewRec*>(takeRecord(&pools->recordPool, kViewRecordsPerBlock, sizeof(GLXViewRec)));
    if (!taken) return -108;
    initGLXView(taken);
    if (pointerArrayAppend(&pools->records, &pools->recordCount,
                           &pools->recordCapacity, kRecordStep, taken)) {
        // The record never got into the live array, so it goes straight back to its pool and the
        // caller's pointer stays untouched.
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
    // The caller's pointer is cleared in either case, but the record goes only with its last
    // reference: at 2 the first call leaves 1 and returns, the second reaches 0 and removes it.
    if (--doomed->references > 0) return;
    pointerArrayRemove(pools->records, &pools->recordCount, doomed);
    returnRecord(&pools->recordPool, doomed, sizeof(GLXViewRec));
}

void MoleculeViewShareGLXView(_MoleculeView* view, GLXViewRec* record) {
    if (!view || !record) return;
    // ownRecord is left alone, so that MoleculeViewUnshareGLXView has a record to go back to.
    view->record = record;
    ++record->references;
}

void MoleculeViewUnshareGLXView(_MoleculeView* view) {
    if (!view || view->record == view->ownRecord) return;
    // Must come before the switch below, after which both arguments would name the same record.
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
    // A new view starts unshared, which is recognised by record and ownRecord being equal.
    view->record = view->ownRecord = record;
    return 0;
}

int addMoleculeView(_MoleculeView** view, MolEntityPools* pools) {
    *view = nullptr;
    // Room is made first, so once the record is taken and initialised the two stores below cannot
    // fail.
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
    // The end of the focus stack is its most recent place, so a new view counts as the latest
    // focused.
    pools->focusStack[pools->viewCount] = taken;
    ++pools->viewCount;
    *view = taken;
    return 0;
}

void freeMoleculeView(_MoleculeView** view, MolEntityPools* pools) {
    if (!view || !*view || !pools) return;
    _MoleculeView* doomed = *view;
    *view = nullptr;
    // Both arrays share viewCount, so each removal works on its own copy of it. Lowering the
    // shared count after the first would hide the last entry from the second.
    int32_t count = pools->viewCount;
    pointerArrayRemove(pools->views, &count, doomed);
    int32_t focusCount = pools->viewCount;
    pointerArrayRemove(pools->focusStack, &focusCount, doomed);
    // A view not found in the array leaves the count unchanged, and viewCount must then stay as it
    // is.
    bool wasLive = count < pools->viewCount;
    if (auto forget = OVGetIoHooks().forgetView) forget(doomed);
    // Read before the view goes back to its pool, as its memory may not be used afterwards.
    GLXViewRec* record = doomed->record;
    returnRecord(&pools->viewPool, doomed, sizeof(_MoleculeView));
    if (wasLive) pools->viewCount = count;
    freeGLXView(&record, pools);
}

_MoleculeView* GetCurrentMoleculeView() {
    auto current = OVGetIoHooks().currentView;
    return current ? current() : nullptr;
}

// Without a makeCurrent hook this returns 0 and changes nothing.
int setCurrentMoleculeView(_MoleculeView* view) {
    auto make = OVGetIoHooks().makeCurrent;
    return make ? make(view) : 0;
}
