// The Undo command (see UndoCommand.h).
#include "CLMacGUI/shell/UndoCommand.h"

#include "CLMacGUI/builder/PickStack.h"
#include "CLMacGUI/mechanics/Minimizer.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/shell/Modes.h"
#include "CLMacGUI/shell/StatusBar.h"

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
        clearBuilderPicks();
        int status = UndoStructure(m);
        if (status) return status;
        break;
    }
    case kUndoList: UndoList(reinterpret_cast<_MoleculeList*>(item->object)); break;
    default: break;
    }
    if (GetCurrentMode() == 'Taut') switchMainMode('View');
    InitInfoMessage(GetCurModeIndex());
    // TODO(properties): the property pane of the view's picked element.
    return 0;
}
