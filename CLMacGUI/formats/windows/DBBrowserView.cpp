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
#include "CLMacGUI/model/VectorMath.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "platform/carbon/windows/MouseTracking.h"

namespace {

constexpr SInt32 kViewControlID = 2500;
// Bond orders drawn, as the browser has always shown its hits.
constexpr int32_t kBrowserDisplayFlags = 0x82;
constexpr int kBrowserBackground = kColorFirstBackground + 3;
constexpr EventTimerInterval kTumbleInterval = 0.1;
constexpr double kTumbleAngle = -0.06;

// The view's molecule with its molecule view, made once.
_Molecule* viewMolecule(DBEntryView* v) {
    if (v->molecule) return v->molecule;
    if (!v->pools && !(v->pools = initMolEntityPools())) return nullptr;
    _Molecule* m = nullptr;
    _MoleculeView* view = nullptr;
    if (addMolecule(&m, v->pools) != 0) return nullptr;
    if (initMolecule(m, 1) != 0 || addMoleculeView(&view, v->pools) != 0 ||
        initMoleculeView(view, v->pools) != 0) {
        freeMolecule(m, v->pools);
        return nullptr;
    }
    view->molecule = m;
    m->view = v->moleculeView = view;
    return v->molecule = m;
}

void markMatch(_Molecule* hit, _Molecule* query) {
    if (!query || !query->main || query->main->centreCount == 0) return;
    if (MatchSegment(hit->main, query->main) != 1) return;
    for (int32_t i = 0; i < hit->main->centreCount; ++i)
        if (hit->main->centres[i]->smilesPartner != 0) hit->main->centres[i]->marked = 1;
}

void tumbleFired(EventLoopTimerRef, void* data) { DBEntryViewTumbleStep(static_cast<DBEntryView*>(data)); }

DBEntryView gView;

OSStatus browserTrack(EventRef event, _glx* glx) {
    return TrackPreviewView(event, glx, GLXHIViewDBBrowserSetDragCursor, nullptr);
}

}  // namespace

int DBEntryViewSetDragCursor(DBEntryView* view, uint32_t modifiers, int force) {
    const int16_t id = ModelKitDragCursorFor(modifiers);
    if (!force && id == view->lastCursor) return int(modifiers);
    view->lastCursor = id;
    return OVSetResourceCursor(id);
}

OSStatus DBEntryViewCreate(DBEntryView* v, WindowRef window, ControlRef placeholder, DBEntryViewInitProc init) {
    if (!placeholder) return paramErr;
    Rect bounds;
    GetControlBounds(placeholder, &bounds);
    HIViewRef control = nullptr;
    OSStatus status = GLXHIViewCreate(window, &bounds, &control, init);
    if (status != noErr) return status;
    SetControlRefID(control, kViewControlID);
    HideControl(placeholder);
    v->control = control;
    v->glx = GLXHIViewGetGLX(control);
    v->shown = nullptr;
    return noErr;
}

void DBEntryViewSetBounds(DBEntryView* v, const Rect* bounds) {
    if (v->control) SetControlBounds(v->control, bounds);
}

_Molecule* DBEntryViewShow(DBEntryView* v, CNameDatabase* database, CNameEntry* entry, _Molecule* query) {
    _glx* glx = v->glx;
    _Molecule* m = viewMolecule(v);
    if (!glx || !m) return nullptr;
    if (entry != v->shown || !entry) {
        v->shown = entry;
        glx->current = nullptr;
        freeMoleculeData(m);
        initMolecule(m, 1);
        m->view = v->moleculeView;
        if (entry) DatabaseRetrieveBuildOmolFromHit(m, database, entry, 0);
        m->view = v->moleculeView;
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

void DBEntryViewTumbleStep(DBEntryView* v) {
    _glx* glx = v->glx;
    if (!v->tumbling || !glx || !glx->current || !v->molecule || !v->molecule->main ||
        v->molecule->main->centreCount == 0 || !glx->current->record)
        return;
    double turn[16];
    const double yAxis[3] = {0, 1, 0};
    V_RotateVector4d(turn, kTumbleAngle, yAxis);
    float motion[16], product[16];
    V_DtoFMat4(turn, motion);
    float* rotation = glx->current->record->rotation;
    V_MultMat4(rotation, motion, product);
    for (int k = 0; k < 16; ++k) rotation[k] = product[k];
    InvalGLXView(glx);
}

void DBEntryViewTumbleTimer(DBEntryView* v, bool install) {
    if (install && !v->tumbleTimer) {
        InstallEventLoopTimer(GetMainEventLoop(), kTumbleInterval, kTumbleInterval, NewEventLoopTimerUPP(tumbleFired),
                              v, &v->tumbleTimer);
    } else if (!install && v->tumbleTimer) {
        RemoveEventLoopTimer(v->tumbleTimer);
        v->tumbleTimer = nullptr;
    }
}

void DBEntryViewDispose(DBEntryView* v) {
    DBEntryViewTumbleTimer(v, false);
    if (v->molecule) freeMolecule(v->molecule, v->pools);
    freeMolEntityPools(v->pools);
    *v = DBEntryView();
}

int GLXHIViewDBBrowserSetDragCursor(uint32_t modifiers, int force) {
    return DBEntryViewSetDragCursor(&gView, modifiers, force);
}

OSStatus GLXHIViewDBBrowserInitialize(WindowRef window, const Rect* bounds, _glx** out) {
    return InitializePreviewGLX(window, bounds, out, browserTrack, kBrowserDisplayFlags,
                                &colorSettings.entries[kBrowserBackground]);
}

OSStatus DBBrowserViewCreate(WindowRef window, ControlRef placeholder) {
    return DBEntryViewCreate(&gView, window, placeholder, GLXHIViewDBBrowserInitialize);
}

void DBBrowserViewSetBounds(const Rect* bounds) { DBEntryViewSetBounds(&gView, bounds); }

_Molecule* DBBrowserViewShow(CNameDatabase* database, CNameEntry* entry, _Molecule* query) {
    return DBEntryViewShow(&gView, database, entry, query);
}

void DBBrowserViewDispose() { DBEntryViewDispose(&gView); }
