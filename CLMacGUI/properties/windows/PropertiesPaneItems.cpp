// The point, plane and selected-items panes. A point or plane shows its
// label, read-only. Several picked items show their labels and the display
// model of their atoms, which the model popup changes for all of them.
#include <string>

#include "CLMacGUI/shell/GLXPickModes.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXPickStack.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/properties/windows/PropertiesPanes.h"
#include "CLMacGUI/shell/DisplayModel.h"
#include "CLMacGUI/shell/WindowHelpers.h"

namespace {

enum : SInt32 { kPointView = 402, kPlaneView = 405, kSelView = 410, kSelModel = 800, kSelReset = 801 };

ControlRef gPointView = nullptr, gPlaneView = nullptr;

struct SelPane {
    ControlRef view, model, reset;
};
SelPane gSel = {};

void clearLabelPane(ControlRef view) {
    if (GetPropPaletteWindow()) ClearKeyboardFocus(GetPropPaletteWindow());
    if (view) DeactivateControl(view);
}

// A picked point's or plane's label in the name field, not editable.
template <typename Record>
void fillLabelPane(_Molecule* molecule, int32_t kind, const char* title, ControlRef view) {
    auto* record = molecule ? static_cast<Record*>(PropPanePicked(molecule, kind)) : nullptr;
    if (!record) {
        clearLabelPane(view);
        return;
    }
    PropPaletteSetTitle(title);
    PropPaneSetText(PropPaletteLabelField(), record->label);
    PropPaletteEditableLabel(false);
    if (view) HIViewSetNeedsDisplay(view, true);
}

void PointPaneFill(_Molecule* molecule, int32_t) {
    fillLabelPane<_Point>(molecule, kElemPoint, "Point Properties", gPointView);
}
void PlanePaneFill(_Molecule* molecule, int32_t) {
    fillLabelPane<_Plane>(molecule, kElemPlane, "Plane Properties", gPlaneView);
}
void PointPaneDispose() { gPointView = nullptr; }
void PlanePaneDispose() { gPlaneView = nullptr; }

OSStatus addLabelPane(WindowRef window, SInt32 id, ControlRef* slot, PropertyPaneRec* pane,
                      void (*fill)(_Molecule*, int32_t), void (*dispose)()) {
    *slot = nullptr;
    if (!window) return noErr;
    *slot = GetControlByRefID(window, id);
    if (!*slot) return paramErr;
    HideControl(*slot);
    pane->view = *slot;
    pane->fill = fill;
    pane->dispose = dispose;
    return noErr;
}

_glx* stackOf(const _Molecule* molecule) {
    return molecule && molecule->view ? molecule->view->glx : nullptr;
}

// The display models of the picked atoms carry the check mark; the first
// picked atom's model is chosen.
void showSelectedModels(const _glx* glx) {
    if (!gSel.model) return;
    ClearPopupMenuMarks(gSel.model);
    SInt32 chosen = 0;
    for (const element* e = glx->pickTop; e; e = e->next) {
        if (e->kind != kElemAtom) continue;
        const int32_t model = reinterpret_cast<const _Center*>(e->entity)->model;
        if (model < -1 || model > 5) continue;
        CheckControlMenuItem(gSel.model, model + 2, checkMark);
        chosen = model + 2;  // the stack's bottom is the first picked
    }
    if (chosen) SetControl32BitValue(gSel.model, chosen);
}

void SelPaneFill(_Molecule* molecule, int32_t) {
    const _glx* glx = stackOf(molecule);
    if (!glx || !sizePickStack(glx)) {
        clearLabelPane(gSel.view);
        return;
    }
    PropPaletteSetTitle("Selected Items Properties");
    for (ControlRef c : {gSel.model, gSel.reset}) SetControlStateByDocState(c, molecule->doc);
    PropPaneSetText(PropPaletteLabelField(), getStackLabels(glx).c_str());
    PropPaletteEditableLabel(false);
    showSelectedModels(glx);
    if (gSel.view) HIViewSetNeedsDisplay(gSel.view, true);
}

// Every picked atom takes the model (-1: the molecule's own).
void setSelectedModel(_Molecule* molecule, int32_t model) {
    _glx* glx = stackOf(molecule);
    if (!glx) return;
    for (const element* e = glx->pickTop; e; e = e->next)
        if (e->kind == kElemAtom) SetCenterModelAndLightNeigbors(reinterpret_cast<_Center*>(e->entity), model);
    ModelChangeCommit(molecule);
    showSelectedModels(glx);
}

OSStatus SelPaneCommand(const HICommand& command) {
    const UInt32 code = command.commandID;
    _MoleculeView* view = PropPaneCurrentView();
    if (!view) return noErr;
    if (code != 'Mmod' && code != 'Mrst') return eventNotHandledErr;
    // The reset passes on once done, so that handlers after the palette's
    // hear it too; the model popup's choice is the pane's alone.
    const OSStatus answer = code == 'Mrst' ? OSStatus(eventNotHandledErr) : OSStatus(noErr);
    if (!PropPaneMayChange(view->molecule)) return answer;
    if (code == 'Mmod') {
        setSelectedModel(view->molecule, (gSel.model ? GetControl32BitValue(gSel.model) : 1) - 2);
    } else {
        setSelectedModel(view->molecule, -1);
        if (gSel.model) SetControl32BitValue(gSel.model, 1);
    }
    return answer;
}

void SelPaneDispose() { gSel = SelPane{}; }

}  // namespace

OSStatus AddPointPane(WindowRef window, PropertyPaneRec* pane) {
    return addLabelPane(window, kPointView, &gPointView, pane, PointPaneFill, PointPaneDispose);
}

OSStatus AddPlanePane(WindowRef window, PropertyPaneRec* pane) {
    return addLabelPane(window, kPlaneView, &gPlaneView, pane, PlanePaneFill, PlanePaneDispose);
}

OSStatus AddSelectedItemsPane(WindowRef window, PropertyPaneRec* pane) {
    gSel = SelPane{};
    if (!window) return noErr;
    gSel.view = GetControlByRefID(window, kSelView);
    if (!gSel.view) return paramErr;
    gSel.model = GetControlByRefID(window, kSelModel);
    gSel.reset = GetControlByRefID(window, kSelReset);
    HideControl(gSel.view);
    pane->view = gSel.view;
    pane->fill = SelPaneFill;
    pane->dispose = SelPaneDispose;
    pane->command = SelPaneCommand;
    return noErr;
}
