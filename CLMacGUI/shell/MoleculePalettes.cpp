// The palettes that follow the current molecule (see MoleculePalettes.h).
#include "CLMacGUI/shell/MoleculePalettes.h"

#include "CLMacGUI/builder/ModelKit.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/formats/windows/MiniDBBrowser.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/properties/Plot.h"
#include "CLMacGUI/properties/windows/PropertiesPalette.h"
#include "CLMacGUI/properties/windows/PropertiesPanes.h"
#include "CLMacGUI/properties/windows/RegressionPalette.h"
#include "CLMacGUI/properties/windows/SpectraPalette.h"
#include "CLMacGUI/sheet/windows/SheetWindow.h"
#include "CLMacGUI/shell/LabelPalette.h"
#include "CLMacGUI/shell/StatusBar.h"
#include "CLMacGUI/surfaces/windows/SurfaceAddDialog.h"
#include "CLMacGUI/surfaces/windows/SurfacePalette.h"

namespace {

// Keeps the palettes in step with the current molecule. A switch of molecule goes through
// setCurMoleculePalettes, which hands it to each palette or, for null, closes the windows that
// need one. Edits and new results go through RefreshMoleculePalettes, whose bit mask picks the
// palettes to update, and the Gone functions tell palettes about molecules or lists that are going
// away.
constexpr uint32_t kPropertiesNews =
    kModelChangedEdit | kModelChangedPointGroup | kModelChangedResults | kModelChangedSurfaces;

bool isCurrent(const _Molecule* molecule) {
    const _MoleculeView* view = GetCurrentMoleculeView();
    return view && view->molecule == molecule;
}

// No molecule is left: the windows that work on one go away.
void closeMoleculeWindows() {
    WindowRef window = nullptr;
    if (IsModelKitVisible(&window)) HideModelKit();
    SSItemAddClosePalette();
    SwapPropPane(nullptr, 0);
    // The button is toggled only when a visible browser was hidden, so a second call with no
    // molecule does not flip it back.
    if (IsMiniDBBrowserVisible(&window)) {
        HideWindow(window);
        StatusBarToggleBrowserButton();
    }
}

}  // namespace

void setCurMoleculePalettes(_Molecule* molecule) {
    if (molecule) updatePropPalette();
    else closeMoleculeWindows();
    // These four swaps get null too, so they run in both cases; only the SMILES step below reads
    // the molecule's fields.
    SwapSurfacePalette(molecule);
    SwapSpectraPalette(molecule);
    SwapLabelPaletteNib(molecule);
    SwapRegPalette(molecule);
    if (molecule) SetMiniDBBrowserFromSMILES(static_cast<CNameCluster*>(molecule->nameDB.cluster));
}

void MoleculePalettesMoleculeGone(_Molecule* molecule) {
    SurfPaletteMoleculeGone(molecule);
    SpectraPaletteMoleculeGone(molecule);
}

// Must run while the list's arrays are still intact. Deleted molecules are included because a
// palette may still refer to one.
void MoleculePalettesListGone(_MoleculeList* list) {
    if (!list) return;
    for (int32_t i = 0; i < list->count; ++i) MoleculePalettesMoleculeGone(list->molecules[i]);
    for (int32_t i = 0; i < list->deletedCount; ++i) MoleculePalettesMoleculeGone(list->deleted[i]);
    RegPaletteListGone(list);
}

void RefreshMoleculePalettes(_Molecule* molecule, uint32_t what) {
    if (!molecule) return;
    if (what & kModelChangedResults) {
        // A molecule without a view has no list to reach, so its plots are skipped while the other
        // palettes are still told.
        _MoleculeList* list = molecule->view ? molecule->view->list : nullptr;
        if (list && list->plotCount > 0) PlotSetDirtyForList(list);
        if (SpectraPaletteMolecule() == molecule) SpectraPaletteForceReload(molecule);
        SurfaceAddDialogMoleculeChanged(molecule);
    }
    if (what & (kModelChangedResults | kModelChangedSurfaces)) SurfPaletteMoleculeChanged(molecule);
    // Unlike the surface palette call above, this one needs the molecule to be current: a surface
    // change in another molecule reaches that palette but not the properties palette.
    if ((what & kPropertiesNews) && isCurrent(molecule)) updatePropPalette();
}

void RefreshListColumnPalettes(_MoleculeList* list) {
    if (!list) return;
    PlotPropInvalidateYAxisTable();
    updatePropPalette();
}
