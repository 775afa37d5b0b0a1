// Drag steps of the bond rotation (see BondRotationDrag.h).
#include "CLMacGUI/builder/BondRotationDrag.h"

#include "CLMacGUI/model/BondRotation.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/model/EntityPools.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/shell/GLXPickModes.h"
#include "CLMacGUI/shell/Modes.h"

namespace {

bool dragApplies(_Molecule* m) {
    if (!m || !m->bondRotation.bond || !m->bondRotation.centres) return false;
    if (GetCurrentMode() == 'Mnmz') return false;
    if (m->doc && (m->doc->readOnly & kDocReadOnly)) return false;
    return true;
}

void startDragStep(_Molecule* m) {
    m->editFlags |= kEditStructure;
    if (!m->bondRotation.dragUndoSaved) saveUndoGeometry(m);
    m->bondRotation.dragUndoSaved = 1;
}

// A distance, angle or dihedral being measured follows the moved atoms
// (the view sets near and far and redraws after the step).
void endDragStep() { TrackMeasureMouse(); }

}  // namespace

int rotateAboutBond(_Molecule* m, int dy) {
    if (!dragApplies(m)) return 0;
    if (dy == 0) return 1;
    startDragStep(m);
    BondRotation& r = m->bondRotation;
    rotateBond(r.centres[0], r.centres[1], r.centres, r.links, dy);
    endDragStep();
    return 1;
}

int translateAboutBond(_Molecule* m, int dy) {
    if (!dragApplies(m)) return 0;
    if (dy == 0) return 1;
    startDragStep(m);
    BondRotation& r = m->bondRotation;
    translateBond(r.centres[0], r.centres[1], r.centres, r.links, dy / 10.0);
    boundMolecule(m);
    if (m->view && m->view->record) m->view->record->radius = static_cast<float>(3 * m->main->radius);
    endDragStep();
    return 1;
}
