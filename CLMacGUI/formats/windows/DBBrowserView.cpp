#include "CLMacGUI/formats/windows/DBBrowserView.h"

#include "CLMacGUI/shell/GLXHIView.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXMotion.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/builder/ModelKitView.h"
#include "CLMacGUI/documents/CurrentMolecule.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/formats/FragmentMatch.h"
#include "CLMacGUI/formats/NameDatabaseRetrieve.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/windows/MouseTracking.h"

namespace {

constexpr SInt32 kViewControlID = 2500;
// Bond orders drawn, as the browser has always shown its hits.
constexpr int32_t kBrowserDisplayFlags = 0x82;
constexpr int kBrowserBackground = kColorFirstBackground + 3;

struct BrowserView {
    HIViewRef control = nullptr;
    _glx* glx = nullptr;
    MolEntityPools* pools = nullptr;
    _Molecule* molecule = nullptr;
    _MoleculeView* moleculeView = nullptr;  // the molecule's; a fresh read forgets it
    CNameEntry* shown = nullptr;
    int16_t lastCursor = 0;
};
BrowserView gView;

OSStatus browserTrack(EventRef event, _glx* glx) {
    return TrackPreviewView(event, glx, GLXHIViewDBBrowserSetDragCursor, nullptr);
}

// The view's molecule with its molecule view, made once.
_Molecule* viewMolecule() {
    if (gView.molecule) return gView.molecule;
    if (!gView.pools && !(gView.pools = initMolEntityPools())) return nullptr;
    _Molecule* m = nullptr;
    _MoleculeView* view = nullptr;
    if (addMolecule(&m, gView.pools) != 0) return nullptr;
    if (initMolecule(m, 1) != 0 || addMoleculeView(&view, gView.pools) != 0 ||
        initMoleculeView(view, gView.pools) != 0) {
        freeMolecule(m, gView.pools);
        return nullptr;
    }
    view->molecule = m;
    m->view = gView.moleculeView = view;
    return gView.molecule = m;
}

void markMatch(_Molecule* hit, _Molecule* query) {
    if (!query || !query->main || query->main->centreCount == 0) return;
    if (MatchSegment(hit->main, query->main) != 1) return;
    for (int32_t i = 0; i < hit->main->centreCount; ++i)
        if (hit->main->centres[i]->smilesPartner != 0) hit->main->centres[i]->marked = 1;
}

}  // namespace

int GLXHIViewDBBrowserSetDragCursor(uint32_t modifiers, int force) {
    const int16_t id = ModelKitDragCursorFor(modifiers);
    if (!force && id == gView.lastCursor) return int(modifiers);
    gView.lastCursor = id;
    return OVSetResourceCursor(id);
}

OSStatus GLXHIViewDBBrowserInitialize(WindowRef window, const Rect* bounds, _glx** out) {
    return InitializePreviewGLX(window, bounds, out, browserTrack, kBrowserDisplayFlags,
                                &colorSettings.entries[kBrowserBackground]);
}

OSStatus DBBrowserViewCreate(WindowRef window, ControlRef placeholder) {
    if (!placeholder) return paramErr;
    Rect bounds;
    GetControlBounds(placeholder, &bounds);
    HIViewRef control = nullptr;
    OSStatus status = GLXHIViewCreate(window, &bounds, &control, GLXHIViewDBBrowserInitialize);
    if (status != noErr) return status;
    SetControlRefID(control, kViewControlID);
    HideControl(placeholder);
    gView.control = control;
    gView.glx = GLXHIViewGetGLX(control);
    gView.shown = nullptr;
    return noErr;
}

void DBBrowserViewSetBounds(const Rect* bounds) {
    if (gView.control) SetControlBounds(gView.control, bounds);
}

_Molecule* DBBrowserViewShow(CNameDatabase* database, CNameEntry* entry, _Molecule* query) {
    _glx* glx = gView.glx;
    _Molecule* m = viewMolecule();
    if (!glx || !m) return nullptr;
    if (entry != gView.shown || !entry) {
        gView.shown = entry;
        glx->current = nullptr;
        freeMoleculeData(m);
        initMolecule(m, 1);
        m->view = gView.moleculeView;
        if (entry) DatabaseRetrieveBuildOmolFromHit(m, database, entry, 0);
        m->view = gView.moleculeView;
        if (entry && m->main && m->main->centreCount > 0) {
            m->view->glx = glx;
            m->view->shown = 1;
            centerMolecule(m);
            boundMolecule(m);
            m->main->changed = 1;
            SetScaleForMolecule(m, 1, initScale);
            setNearAndFar(m, glx);
            glx->current = m->view;
        }
    }
    if (glx->current) {
        for (int32_t i = 0; i < m->main->centreCount; ++i) m->main->centres[i]->marked = 0;
        markMatch(m, query);
        m->main->changed = 1;
    }
    InvalGLXView(glx);
    return glx->current ? m : nullptr;
}

void DBBrowserViewDispose() {
    if (gView.molecule) freeMolecule(gView.molecule, gView.pools);
    freeMolEntityPools(gView.pools);
    gView = BrowserView();
}
