// The Undo command (see UndoCommand.h).
#include "CLMacGUI/shell/UndoCommand.h"

#include "CLMacGUI/MacGLX/OpenGL/GLXPickStack.h"
#include "CLMacGUI/MacGLX/OpenGL/ViewHooks.h"
#include "CLMacGUI/builder/PickStack.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/jobs/JobRun.h"
#include "CLMacGUI/model/EntityPools.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/mechanics/Minimizer.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/shell/Modes.h"
#include "CLMacGUI/shell/StatusBar.h"

namespace {

// An atom or a bond the view had picked, by its place in the structure.
struct PickPlace {
    int32_t kind;
    int32_t index;
};

template <typename Record>
int32_t placeOf(Record* const* records, int32_t count, const void* entity) {
    for (int32_t i = 0; i < count; ++i)
        if (records[i] == entity) return i;
    return -1;
}

PickPlace pickPlace(const _Molecule* m) {
    const _MoleculeView* view = m ? m->view : nullptr;
    if (!view || !m->main || !view->pickedObject) return {0, -1};
    const _Structure* s = m->main;
    if (view->pickKind == kElemAtom) return {kElemAtom, placeOf(s->centres, s->centreCount, view->pickedObject)};
    if (view->pickKind == kElemBond) return {kElemBond, placeOf(s->links, s->linkCount, view->pickedObject)};
    return {0, -1};
}

// The undo rebuilt the records (the view forgot its picks): the atom or
// bond at the same place is picked again, marked in the view and shown by
// the palette.
void pickAgain(_Molecule* m, PickPlace place) {
    if (place.index < 0 || !m || !m->view || !m->main) return;
    const _Structure* s = m->main;
    void* entity = nullptr;
    if (place.kind == kElemAtom && place.index < s->centreCount) entity = s->centres[place.index];
    if (place.kind == kElemBond && place.index < s->linkCount) entity = s->links[place.index];
    if (!entity) return;
    const element picked{place.kind, reinterpret_cast<uintptr_t>(entity), 0, nullptr};
    if (m->view->glx) doStackAction(m->view->glx, m->view, &picked);
    setMVPick(m->view, &picked);
}

}  // namespace

int DoUndo() {
    // Undo stops a running minimization and does nothing else.
    if (isMinimizerRunning()) {
        cancelMinimizer();
        return 0;
    }
    const UndoMenuState* item = GetUndoMenuState();
    switch (item->target) {
    case kUndoStructure: {
        auto* m = reinterpret_cast<_Molecule*>(item->object);
        // The molecule is its job's until the results are read back.
        if (RefuseEditWhileJobRuns(m)) return 0;
        const PickPlace picked = pickPlace(m);
        clearBuilderPicks();
        int status = UndoStructure(m);
        if (status) return status;
        pickAgain(m, picked);
        break;
    }
    case kUndoList: {
        auto* list = reinterpret_cast<_MoleculeList*>(item->object);
        if (RefuseWhileListJobRuns(list->document, kJobRefusesEdit)) return 0;
        UndoList(list);
        // The list now differs from its saved file: closing asks about it.
        if (list->document) list->document->dirty = 1;
        break;
    }
    default: break;
    }
    if (GetCurrentMode() == 'Taut') switchMainMode('View');
    InitInfoMessage(GetCurModeIndex());
    // The records were rebuilt: the pane shows the pick that is still there.
    GLXPropertiesUpdate();
    return 0;
}
