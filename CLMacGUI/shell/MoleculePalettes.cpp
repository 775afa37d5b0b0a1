// The palettes that follow the current molecule (see MoleculePalettes.h).
#include "CLMacGUI/shell/MoleculePalettes.h"

#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/properties/Plot.h"
#include "CLMacGUI/properties/windows/PropertiesPalette.h"
#include "CLMacGUI/properties/windows/PropertiesPanes.h"
#include "CLMacGUI/properties/windows/SpectraPalette.h"
#include "CLMacGUI/surfaces/windows/SurfacePalette.h"

namespace {

constexpr uint32_t kPropertiesNews =
    kModelChangedEdit | kModelChangedPointGroup | kModelChangedResults | kModelChangedSurfaces;

bool isCurrent(const _Molecule* molecule) {
    const _MoleculeView* view = GetCurrentMoleculeView();
    return view && view->molecule == molecule;
}

}  // namespace

void setCurMoleculePalettes(_Molecule* molecule) {
    if (!molecule) return;
    updatePropPalette();
    SwapSurfacePalette(molecule);
    SwapSpectraPalette(molecule);
}

void RefreshMoleculePalettes(_Molecule* molecule, uint32_t what) {
    if (!molecule) return;
    if (what & kModelChangedResults) {
        _MoleculeList* list = molecule->view ? molecule->view->list : nullptr;
        if (list && list->plotCount > 0) PlotSetDirtyForList(list);
        if (SpectraPaletteMolecule() == molecule) SpectraPaletteForceReload(molecule);
    }
    if (what & (kModelChangedResults | kModelChangedSurfaces)) SurfPaletteMoleculeChanged(molecule);
    if ((what & kPropertiesNews) && isCurrent(molecule)) updatePropPalette();
}

void RefreshListColumnPalettes(_MoleculeList* list) {
    if (!list) return;
    PlotPropInvalidateYAxisTable();
    updatePropPalette();
}
