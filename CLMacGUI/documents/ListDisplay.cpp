// Display settings of molecules and lists (see ListDisplay.h).
#include "CLMacGUI/documents/ListDisplay.h"

#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/model/Molecule.h"

namespace {

// Applies a display change to every molecule of the list, each committed
// on its own (its document marked, its bounds recomputed).
template <typename Change>
void forEachListMolecule(_MoleculeList* list, Change change) {
    if (!list) return;
    for (int32_t i = 0; i < list->count; ++i) {
        _Molecule* molecule = list->molecules[i];
        if (!molecule || !molecule->main) continue;
        change(molecule);
        ModelChangeCommit(molecule);
    }
}

}  // namespace

void ModelChangeCommit(_Molecule* molecule) {
    if (!molecule) return;
    if (molecule->doc) molecule->doc->dirty = 1;  // and so its list has changes (IsAnyListObjectDirty)
    if (molecule->main) molecule->main->changed = 1;
    boundMolecule(molecule);
    encompassingSphere(molecule);
    OVModelRedraw(molecule);
}

void SetStructureLabels(_Structure* main, int32_t on) {
    main->labels = on;
    for (int32_t i = 0; i < main->centreCount; ++i) {
        if (on)
            main->centres[i]->flags |= kCenterLabelShown;
        else
            main->centres[i]->flags &= ~kCenterLabelShown;
    }
}

void SetMoleculeHydrogenBonds(_Molecule* molecule, int32_t on) {
    molecule->main->hBondDisplay = on;
    if (on)
        AddHydrogenBonds(molecule);
    else
        removeAllHLinks(molecule);
}

void SetListModel(_MoleculeList* list, int32_t model) {
    forEachListMolecule(list, [model](_Molecule* m) { m->main->model = model; });
}

void DisplayListLabels(_MoleculeList* list, int32_t on) {
    forEachListMolecule(list, [on](_Molecule* m) { SetStructureLabels(m->main, on); });
}

void DisplayListHydrogens(_MoleculeList* list, int32_t on) {
    forEachListMolecule(list, [on](_Molecule* m) { m->main->hydrogens = on; });
}

void DisplayListHydBonds(_MoleculeList* list, int32_t on) {
    forEachListMolecule(list, [on](_Molecule* m) { SetMoleculeHydrogenBonds(m, on); });
}

void ChangeListRibbons(_MoleculeList* list, uint32_t mode, int32_t on) {
    // The main structure's display word: bit 0 draws the ribbons, the high
    // half is the colour mode residues without their own take; mode 0 keeps
    // each molecule's.
    forEachListMolecule(list, [mode, on](_Molecule* m) {
        uint32_t style = mode ? (mode & 0xffff0000u) : (m->main->displayFlags & 0xffff0000u);
        uint32_t word = (m->main->displayFlags & 0xffffu) | style;
        m->main->displayFlags = on ? word | 0x1u : word & ~0x1u;
    });
}
