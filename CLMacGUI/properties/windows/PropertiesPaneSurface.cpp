// The surface pane in the properties palette: the pane itself lives with
// the surface windows; here it is plugged into the palette's pane table.
#include "CLMacGUI/properties/windows/PropertiesPanes.h"
#include "CLMacGUI/surfaces/windows/SurfacePane.h"

namespace {

void SurfacePaneFill(_Molecule* molecule, int32_t) {
    SurfPaneFill(molecule);
    // The pane names the surface in the palette's name field, read-only.
    PropPaletteEditableLabel(false);
}

OSStatus SurfacePaneCommand(const HICommand& command) { return SurfPaneDoCommand(command.commandID); }

}  // namespace

OSStatus AddSurfacePane(WindowRef window, PropertyPaneRec* pane) {
    if (!window) return noErr;
    if (OSStatus status = AddSurfPane(window)) return status;
    pane->view = SurfPaneView();
    pane->fill = SurfacePaneFill;
    pane->dispose = SurfPaneDispose;
    pane->command = SurfacePaneCommand;
    return noErr;
}
