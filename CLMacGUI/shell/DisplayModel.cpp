// Model display commands.
#include "CLMacGUI/shell/DisplayModel.h"

#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/shell/LabelPalette.h"
#include "CLMacGUI/shell/MainWindow.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "platform/carbon/menus/Menus.h"

namespace {
constexpr MenuID kModelMenuID = 132;
const OSType kStyleCommands[6] = {'Wire', 'Blwr', 'Tube', 'Blsp', 'Spfl', 'Hide'};

void setLabels(_Structure* main, int32_t on) {
    main->labels = on;
    for (int32_t i = 0; i < main->centreCount; ++i) {
        if (on)
            main->centres[i]->flags |= kCenterLabelShown;
        else
            main->centres[i]->flags &= ~kCenterLabelShown;
    }
}

void setHydrogenBonds(_Molecule* molecule, int32_t on) {
    molecule->main->hBondDisplay = on;
    if (on)
        AddHydrogenBonds(molecule);
    else
        removeAllHLinks(molecule);
}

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

void SetListModel(_MoleculeList* list, int32_t model) {
    forEachListMolecule(list, [model](_Molecule* m) { m->main->model = model; });
}

void DisplayListLabels(_MoleculeList* list, int32_t on) {
    forEachListMolecule(list, [on](_Molecule* m) { setLabels(m->main, on); });
}

void DisplayListHydrogens(_MoleculeList* list, int32_t on) {
    forEachListMolecule(list, [on](_Molecule* m) { m->main->hydrogens = on; });
}

void DisplayListHydBonds(_MoleculeList* list, int32_t on) {
    forEachListMolecule(list, [on](_Molecule* m) { setHydrogenBonds(m, on); });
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

OSType ModelStyleCommand(int32_t model) { return model >= 0 && model < 6 ? kStyleCommands[model] : 0; }

bool GetMenuCommandMark(OSType command) {
    MenuRef menu = GetMenuHandle(kModelMenuID);
    MenuRef found = nullptr;
    MenuItemIndex item = 0;
    if (!menu || GetIndMenuItemWithCommandID(menu, command, 1, &found, &item) != noErr) return false;
    CharParameter mark = 0;
    GetItemMark(found, item, &mark);
    return mark == checkMark;
}

void ModelChangeCommit(_Molecule* molecule) {
    if (!molecule) return;
    if (molecule->doc) molecule->doc->dirty = 1;  // and so its list has changes (IsAnyListObjectDirty)
    if (molecule->main) molecule->main->changed = 1;
    boundMolecule(molecule);
    encompassingSphere(molecule);
    if (_glx* glx = molecule->view ? molecule->view->glx : nullptr) {
        setNearAndFar(molecule, glx);
        InvalGLXView(glx);
    }
}

void ChangeMolModel(_MoleculeView* view, int32_t model) {
    _Molecule* molecule = view ? view->molecule : nullptr;
    if (!molecule || !molecule->main) return;
    molecule->main->model = model;
    if (GetMenuCommandMark('Gmod')) SetListModel(view->list, model);
    // TODO(view): the molecule's attached frame list (vibrations,
    // conformers) takes the model too.
    ModelChangeCommit(molecule);
    SetOrvantaMainWindowName(molecule);
}

void ChangeMolModelCheckCmd(_MoleculeView* view, OSType command) {
    _Molecule* molecule = view ? view->molecule : nullptr;
    if (!molecule || !molecule->main) return;
    int32_t on = GetMenuCommandMark(command) ? 0 : 1;
    _Structure* main = molecule->main;
    _MoleculeList* list = view->list;
    switch (command) {
    // The toggles reach every molecule of the list (the view's own among
    // them), or the molecule alone when it has no list.
    case 'Hydr':
        main->hydrogens = on;
        DisplayListHydrogens(list, on);
        break;
    case 'HBnd':
        if (!list) setHydrogenBonds(molecule, on);
        DisplayListHydBonds(list, on);
        break;
    case 'sLab':
        SetLabelPaletteNibDefaultPane(0);
        if (!list) setLabels(main, on);
        DisplayListLabels(list, on);
        break;
    case 'Gmod':
        if (list) {
            if (on)
                list->globalFlags |= kListGlobalModel;
            else
                list->globalFlags &= ~kListGlobalModel;
            if (list->document) list->document->dirty = 1;
        }
        break;
    case 'Ribn':
        SetLabelPaletteNibDefaultPane(1);
        // TODO(view): 'Ribn' sets the ribbon word of the list's molecules
        // (all of them under the global model) once structures carry one.
        break;
    }
    ModelChangeCommit(molecule);
}
