// The focus of molecule views (see ViewFocus.h).
#include "CLMacGUI/shell/ViewFocus.h"

#include <cstring>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/MacGLX/OpenGL/SceneLayout.h"
#include "CLMacGUI/MacGLX/OpenGL/ViewHooks.h"
#include "CLMacGUI/documents/IoHooks.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/properties/Plot.h"
#include "CLMacGUI/shell/MainWindow.h"
#include "CLMacGUI/shell/Modes.h"
#include "CLMacGUI/shell/MovieCapture.h"
#include "CLMacGUI/shell/OutputWindow.h"
#include "CLMacGUI/shell/MoleculePalettes.h"
#include "CLMacGUI/sheet/windows/SheetWindow.h"

int ViewLosingFocus(_MoleculeView* view) {
    if (!validMoleculeView(view) || !validMolecule(view->molecule)) return 0;
    setMovingFragment(view->molecule, nullptr);
    noBondRotate(view->molecule);
    ResetGLXPickState(view->glx);
    return 0;
}

int ViewGainingFocus(_MoleculeView* view) {
    if (!validMoleculeView(view)) view = nullptr;
    _Molecule* molecule = view ? view->molecule : nullptr;
    _glx* main = GetMainGLX();
    if (!main || !main->pools) return 0;
    if (!molecule) initGLX(main);
    if (view) {
        MolEntityPools* pools = main->pools;
        for (int32_t i = pools->viewCount - 1; i >= 0; --i) {
            if (pools->focusStack[i] != view) continue;
            std::memmove(pools->focusStack + i, pools->focusStack + i + 1,
                         (pools->viewCount - i - 1) * sizeof(_MoleculeView*));
            pools->focusStack[pools->viewCount - 1] = view;
            break;
        }
    }
    main->current = view;
    if (molecule) {
        encompassingSphere(molecule);
        setNearAndFar(molecule, main);
    }
    // With a list, the molecule becomes the list's current one; outside
    // multiple mode it is the only one shown.
    if (view && molecule && view->list) {
        _MoleculeList* list = view->list;
        int index = GetListIndexForMolecule(list, molecule);
        if (index >= 0) {
            list->current = index;
            if (list->multiple) molecule->multipleDisplay = 1;
            if (!list->multiple)
                for (int32_t i = 0; i < list->count; ++i)
                    if (list->molecules[i]->view) list->molecules[i]->view->shown = list->molecules[i] == molecule;
        }
        // A frequency plot shows the modes of the current molecule.
        PlotSetFreqPlotsDirtyForList(list);
        // The list's output window follows its current molecule.
        if (WindowRef output = GetListOutputWindow(list)) SetOutputWindowToCurrentMolecule(output);
    }
    // The list's sheet marks the current molecule's row.
    if (view && view->list) SpreadsheetShowCurrentMolecule(view->list);
    // A read-only or missing molecule cannot be edited: leave an editing mode.
    bool writable = molecule && (!molecule->doc || molecule->doc->readOnly == 0);
    if (!writable && ModeCanInvalidateArchive()) switchMainMode('View');
    setCurMoleculePalettes(molecule);
    // The main window is named after what it shows now (a playing list
    // keeps its own name), so no closed document's name stays on it.
    if (!(view && view->list && view->list->animate > 0)) SetOrvantaMainWindowName(molecule);
    if (!molecule) AskToSaveMovieWithNothingLeft(main);
    return 0;
}

namespace {

// setCurrentMoleculeView of the documents (MoleculeViews.h).
int makeCurrent(_MoleculeView* view) {
    _glx* main = GetMainGLX();
    if (main && main->current != view) ViewLosingFocus(main->current);
    return ViewGainingFocus(view);
}

}  // namespace

void OVInstallViewFocus() {
    OVIoHooks hooks = OVGetIoHooks();
    hooks.makeCurrent = makeCurrent;
    OVSetIoHooks(hooks);
}

void SetToLastView(_glx* glx) {
    if (!glx || !glx->pools) return;
    MolEntityPools* pools = glx->pools;
    _MoleculeView* last = nullptr;
    for (int32_t i = pools->viewCount - 1; i >= 0 && !last; --i)
        if (pools->focusStack[i]->glx == glx) last = pools->focusStack[i];
    ViewGainingFocus(last);
    InvalGLXView(glx);
}

void MoleculeViewCenterModel(_MoleculeView* view) {
    if (!view || !view->list) return;
    // Alone in the view the molecule goes back to the middle of the scene
    // (a coupled list all together); beside the molecules of other lists
    // it keeps its place among them.
    _MoleculeList* list = view->list;
    SceneBox others;
    if (!ShownSceneBox(view->glx, list, &others)) {
        view->record->translation[0] = view->record->translation[1] = 0;
        if (list->coupled)
            for (int32_t i = 0; i < list->count; ++i) {
                _MoleculeView* other = list->molecules[i]->view;
                if (other && other->record) other->record->translation[0] = other->record->translation[1] = 0;
            }
    }
    // What is shown fills the view, however far it was zoomed in or out.
    GLXFitScene(view->glx, 1);
}
