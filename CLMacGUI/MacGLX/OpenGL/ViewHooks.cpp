// The view's hook entries (see ViewHooks.h).
#include "CLMacGUI/MacGLX/OpenGL/ViewHooks.h"

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/MacGLX/OpenGL/PlotDraw.h"
#include "CLMacGUI/MacGLX/OpenGL/SurfacePicks.h"
#include "CLMacGUI/documents/IoHooks.h"
#include "CLMacGUI/model/EntityPools.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/model/Molecule.h"

namespace {

// Connects the view with the application, the model and the documents through tables of function
// pointers. Calls out of the view go through gHooks, the one table shared by all views, and the
// wrappers test an entry before using it. Calls into the view reach the functions of the unnamed
// namespace once OVInstallViewHooks has entered them in the other two tables. Those that concern
// all views walk gGLXArray, whose used slots come first: the walk ends at the first null.
OVViewHooks gHooks{};

_glx* viewOf(const _Molecule* molecule) {
    return molecule && molecule->view ? molecule->view->glx : nullptr;
}

void fitView(_Molecule* molecule, int redraw) {
    if (_glx* glx = viewOf(molecule)) {
        // The planes are set even when redraw is 0; the caller then has to see to the redraw.
        setNearAndFar(molecule, glx);
        if (redraw) InvalGLXView(glx);
    }
}

void drawAgain(_Molecule* molecule) {
    if (_glx* glx = viewOf(molecule)) InvalGLXView(glx);
}

void fitScene(_Molecule* molecule) {
    _glx* glx = viewOf(molecule);
    // A molecule that is null or has no GL view falls back to the main view.
    SetBoundsForScene(glx ? glx : GetMainGLX());
}

// Every view forgets the molecule's picks, whether or not the molecule
// still names its view (a closing document lets go of the view first).
void releaseView(_Molecule* molecule) {
    for (_glx* glx : gGLXArray) {
        if (!glx) break;
        forgetMoleculePicks(glx, molecule);
    }
    // The view pointer is looked up in the live pools before it is used, since the molecule may
    // still name a view that is gone.
    if (molecule->view && validMoleculeView(molecule->view)) clearMVPick(molecule->view);
}

void forgetPlot(const NPlot* plot, const PlotCurve* curve) {
    for (_glx* glx : gGLXArray) {
        if (!glx) break;
        forgetPlotPicks(glx, plot, curve);
    }
}

MolEntityPools* mainPools() {
    _glx* main = GetMainGLX();
    return main ? main->pools : nullptr;
}

_MoleculeView* currentView() {
    _glx* main = GetMainGLX();
    return main ? main->current : nullptr;
}

MolEntityPools* viewPools(const _MoleculeView* view) {
    // Unlike viewOf, this needs a view that is not null; only its glx may be missing.
    return view->glx ? view->glx->pools : nullptr;
}

// Compares addresses without reading through pointer, so a pointer to something already freed can
// be asked about.
bool poolsHoldView(const MolEntityPools* pools, const void* pointer) {
    for (int32_t i = 0; i < pools->viewCount; ++i)
        if (pools->views[i] == pointer) return true;
    return false;
}

// validMolecule of the documents (never called with null).
int liveMolecule(const void* pointer) {
    for (_glx* glx : gGLXArray) {
        if (!glx) break;
        MolEntityPools* pools = glx->pools;
        // A view without pools is skipped and the search goes on, whereas an empty slot ends it.
        if (!pools) continue;
        for (int32_t i = 0; i < pools->moleculeCount; ++i)
            if (pools->molecules[i] == pointer) return 1;
    }
    return 0;
}

// A molecule view made current before it was given its GL view is
// forgotten too.
void forgetView(_MoleculeView* view) {
    // Reads the view's own fields, so it has to run before the view is freed.
    if (view->glx && view->glx->current == view) view->glx->current = nullptr;
    for (_glx* glx : gGLXArray) {
        if (!glx) break;
        if (glx->current == view) glx->current = nullptr;
    }
}

}  // namespace

int validMoleculeView(const void* pointer) {
    if (!pointer) return 0;
    for (_glx* glx : gGLXArray) {
        if (!glx) break;
        if (glx->pools && poolsHoldView(glx->pools, pointer)) return 1;
    }
    return 0;
}

OVViewHooks OVSetViewHooks(const OVViewHooks& hooks) {
    const OVViewHooks previous = gHooks;
    // The whole table is replaced. To change one entry, start from a copy of OVGetViewHooks(), or
    // the entries left null are lost.
    gHooks = hooks;
    return previous;
}

// Refers to the live table, so a reference that is kept shows later installs too.
const OVViewHooks& OVGetViewHooks() { return gHooks; }

void OVViewCaptureFrame(_glx* glx) {
    if (gHooks.captureFrame) gHooks.captureFrame(glx);
}

int OVViewColorPaletteShown() { return gHooks.colorPaletteShown ? gHooks.colorPaletteShown() : 0; }

void OVViewClearEvaluatePoint() {
    if (gHooks.clearEvaluatePoint) gHooks.clearEvaluatePoint();
}

int OVViewBondDragStep(_Molecule* molecule, int dy, int translate) {
    return gHooks.bondDragStep ? gHooks.bondDragStep(molecule, dy, translate) : 0;
}

void OVViewSliceMoved(_glx* glx, const SliceRec* slice) {
    if (gHooks.sliceMoved) gHooks.sliceMoved(glx, slice);
}

void GLXPropertiesSwap(_Molecule* molecule, int32_t kinds) {
    if (gHooks.propertiesSwap) gHooks.propertiesSwap(molecule, kinds);
}

void GLXPropertiesUpdate() {
    if (gHooks.propertiesUpdate) gHooks.propertiesUpdate();
}

int OVViewEvaluationPointer(float points[6]) {
    return gHooks.evaluationPointer ? gHooks.evaluationPointer(points) : 0;
}

PlotViewBox OVViewAreaInSight(const _glx* glx) {
    PlotViewBox area = {0, 0, double(glx->width), double(glx->height)};
    // The area is set anew when the hook returns 0, because the hook may have written to it before
    // declining. A 640 by 480 view then gives 0, 0, 640, 480.
    if (gHooks.areaInSight && !gHooks.areaInSight(glx, &area)) area = {0, 0, double(glx->width), double(glx->height)};
    return area;
}

void OVInstallViewHooks() {
    // Each table is read, changed in a copy and set again, which preserves entries that others
    // installed before; running this twice sets the same entries.
    OVModelHooks hooks = OVGetModelHooks();
    hooks.fitView = fitView;
    hooks.drawAgain = drawAgain;
    hooks.releaseView = releaseView;
    hooks.surfaceOn = SetSurfaceOnEnvironment;
    hooks.surfaceOff = SetSurfaceOffEnvironment;
    OVSetModelHooks(hooks);
    OVIoHooks io = OVGetIoHooks();
    io.mainPools = mainPools;
    io.currentView = currentView;
    io.liveMolecule = liveMolecule;
    io.forgetView = forgetView;
    io.viewPools = viewPools;
    io.fitScene = fitScene;
    io.forgetPlot = forgetPlot;
    OVSetIoHooks(io);
}
