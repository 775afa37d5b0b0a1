// Model display commands.
#include "CLMacGUI/shell/DisplayModel.h"

#include "CLMacGUI/documents/CurrentMolecule.h"
#include "CLMacGUI/documents/ListDisplay.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/shell/LabelPalette.h"
#include "CLMacGUI/shell/MainWindow.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXPickStack.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "platform/carbon/menus/Menus.h"

namespace {
constexpr MenuID kModelMenuID = 132;
const OSType kStyleCommands[6] = {'Wire', 'Blwr', 'Tube', 'Blsp', 'Spfl', 'Hide'};

// The Model menu's display toggles (as against 'Gmod', a setting of the list).
bool isDisplayToggle(OSType command) {
    return command == 'Hydr' || command == 'HBnd' || command == 'sLab' || command == 'Ribn';
}

// A display toggle on one molecule; the caller commits it.
void setMoleculeToggle(_Molecule* molecule, OSType command, int32_t on) {
    switch (command) {
    case 'Hydr': molecule->main->hydrogens = on; break;
    case 'HBnd': SetMoleculeHydrogenBonds(molecule, on); break;
    case 'sLab': SetStructureLabels(molecule->main, on); break;
    case 'Ribn': SetMoleculeRibbons(molecule, 0, on); break;
    }
}

// A display toggle on every molecule of a list, each committed.
void setListToggle(_MoleculeList* list, OSType command, int32_t on) {
    switch (command) {
    case 'Hydr': DisplayListHydrogens(list, on); break;
    case 'HBnd': DisplayListHydBonds(list, on); break;
    case 'sLab': DisplayListLabels(list, on); break;
    case 'Ribn': SetListRibbons(list, 0, on); break;
    }
}

void setGlobalModel(_MoleculeList* list, int32_t on) {
    if (!list) return;
    if (on)
        list->globalFlags |= kListGlobalModel;
    else
        list->globalFlags &= ~kListGlobalModel;
    if (list->document) list->document->dirty = 1;
}

}  // namespace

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

void ChangeMolModel(_MoleculeView* view, int32_t model) {
    _Molecule* molecule = view ? view->molecule : nullptr;
    if (!molecule || !molecule->main) return;
    molecule->main->model = model;
    if (GetMenuCommandMark('Gmod')) SetListModel(view->list, model);
    // The vibration frames it plays are drawn in its model too.
    SetListModel(molecule->vibration.frames, model);
    ModelChangeCommit(molecule);
    SetMoleculeWindowName(molecule);  // "[Hidden]" comes and goes with the model
    SetOrvantaMainWindowName(molecule);
}

void ChangeMolModelCheckCmd(_MoleculeView* view, OSType command) {
    _Molecule* molecule = view ? view->molecule : nullptr;
    if (!molecule || !molecule->main) return;
    int32_t on = GetMenuCommandMark(command) ? 0 : 1;
    _MoleculeList* list = view->list;
    if (command == 'Gmod') {
        setGlobalModel(list, on);
    } else if (isDisplayToggle(command)) {
        if (command == 'sLab' || command == 'Ribn') SetLabelPaletteNibDefaultPane(command == 'sLab' ? 0 : 1);
        // Every molecule of the list (the view's own among them), or the
        // molecule alone when it has no list; ribbons follow the global model.
        if (!list)
            setMoleculeToggle(molecule, command, on);
        else if (command == 'Ribn')
            ChangeListRibbons(list, 0, on);
        else
            setListToggle(list, command, on);
        // A playing vibration draws its current frame in the molecule's
        // place: every frame takes the setting too.
        setListToggle(molecule->vibration.frames, command, on);
    }
    ModelChangeCommit(molecule);
}

void ModelChangeSelectedItems(_Molecule* molecule, int32_t model) {
    if (!molecule) return;
    _glx* glx = molecule->view ? molecule->view->glx : nullptr;
    for (element* e = glx ? glx->pickTop : nullptr; e; e = e->next) {
        if (e->kind != kElemAtom) continue;
        _Center* atom = reinterpret_cast<_Center*>(e->entity);
        if (atom && atom->molecule == molecule) SetCenterModelAndLightNeigbors(atom, model);
    }
    ModelChangeCommit(molecule);
}
