// Model display commands.
#include "CLMacGUI/shell/DisplayModel.h"

#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/shell/MainWindow.h"
#include "platform/carbon/menus/Menus.h"

namespace {
constexpr MenuID kModelMenuID = 132;
const OSType kStyleCommands[6] = {'Wire', 'Blwr', 'Tube', 'Blsp', 'Spfl', 'Hide'};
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

void ModelChangeCommit(_Molecule* molecule) {
    if (!molecule) return;
    // TODO(documents): SetMolDocDirty marks the molecule's list document too.
    if (molecule->doc) molecule->doc->dirty = 1;
    if (molecule->main) molecule->main->changed = 1;
    boundMolecule(molecule);
    encompassingSphere(molecule);
    // TODO(view): setNearAndFar and InvalGLXView of the molecule's view.
}

void ChangeMolModel(_MoleculeView* view, int32_t model) {
    _Molecule* molecule = view ? view->molecule : nullptr;
    if (!molecule || !molecule->main) return;
    molecule->main->model = model;
    // TODO(documents): with 'Gmod' checked every molecule of the list takes
    // the model (SetListModel), and so do the molecule's attached frames.
    ModelChangeCommit(molecule);
    SetOrvantaMainWindowName(molecule);
}

void ChangeMolModelCheckCmd(_MoleculeView* view, OSType command) {
    _Molecule* molecule = view ? view->molecule : nullptr;
    if (!molecule || !molecule->main) return;
    int32_t on = GetMenuCommandMark(command) ? 0 : 1;
    _Structure* main = molecule->main;
    switch (command) {
    case 'Hydr': main->hydrogens = on; break;
    case 'HBnd':
        main->hBondDisplay = on;
        if (on)
            AddHydrogenBonds(molecule);
        else
            removeAllHLinks(molecule);
        break;
    case 'sLab':
        main->labels = on;
        for (int32_t i = 0; i < main->centreCount; ++i) {
            if (on)
                main->centres[i]->flags |= kCenterLabelShown;
            else
                main->centres[i]->flags &= ~kCenterLabelShown;
        }
        break;
    default:
        // TODO(documents): 'Ribn' and 'Gmod' change the list's ribbons and
        // global-model flag; the list-wide toggles reach every molecule.
        break;
    }
    ModelChangeCommit(molecule);
}
