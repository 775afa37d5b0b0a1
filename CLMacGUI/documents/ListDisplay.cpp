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
        // The changes passed in use molecule->main without a check, so molecules lacking one are
        // left out here.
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
    // The bounds follow the changed display and are brought up to date before the redraw uses the
    // molecule.
    boundMolecule(molecule);
    encompassingSphere(molecule);
    OVModelRedraw(molecule);
}

// Sets the structure's own switch and the flag of each centre together, leaving the centres' other
// flags alone. It doesn't commit; the caller does, and main must not be null.
void SetStructureLabels(_Structure* main, int32_t on) {
    main->labels = on;
    for (int32_t i = 0; i < main->centreCount; ++i) {
        if (on)
            main->centres[i]->flags |= kCenterLabelShown;
        else
            main->centres[i]->flags &= ~kCenterLabelShown;
    }
}

// Stores the switch and makes or removes the bonds to match. The caller must make sure main exists
// and commit afterwards, as forEachListMolecule does.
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

void SetMoleculeRibbons(_Molecule* molecule, uint32_t style, int32_t shown) {
    if (!molecule || !molecule->main) return;
    uint32_t& word = molecule->main->ribbonWord;
    // The upper 16 bits hold the style and the lower 16 the shown value; style 0 keeps the present
    // style. From 0x00030001, style 0 with shown 0 gives 0x00030000, while style 0x00050000 with
    // shown 1 gives 0x00050001.
    const uint32_t high = style ? (style & 0xffff0000u) : (word & 0xffff0000u);
    word = high | (static_cast<uint32_t>(shown) & 0xffffu);
    ModelChangeCommit(molecule);
}

void SetListRibbons(_MoleculeList* list, uint32_t style, int32_t shown) {
    if (!list) return;
    // SetMoleculeRibbons checks for null and commits by itself, so going through
    // forEachListMolecule would commit each molecule twice.
    for (int32_t i = 0; i < list->count; ++i) SetMoleculeRibbons(list->molecules[i], style, shown);
}

void ChangeListRibbons(_MoleculeList* list, uint32_t style, int32_t shown) {
    if (!list) return;
    if (list->globalFlags & kListGlobalModel) {
        SetListRibbons(list, style, shown);
        return;
    }
    // An index outside the list means there is no current molecule, and nothing changes.
    if (list->current >= 0 && list->current < list->count)
        SetMoleculeRibbons(list->molecules[list->current], style, shown);
}
