/*
 * Shows one database hit as a molecule in a small GL view, marks the atoms that match the query,
 * and lets the person turn, pick and tumble it. The DBEntryView functions work on whichever view
 * they are given; the DBBrowserView functions bind them to gView, the browser's own. A view is
 * created in place of a placeholder control, then shown entries, and at the end disposed of, which
 * also stops its timer. Mouse tracking passes through gTracked, because its callbacks do not
 * receive the DBEntryView.
 */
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
#include "CLMacGUI/MacGLX/OpenGL/GLXPick.h"
#include "CLMacGUI/shell/ColorPalette.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "platform/carbon/menus/Menus.h"
#include "platform/carbon/ui/Nib.h"
#include "platform/carbon/windows/MouseTracking.h"

namespace {

// Serves both as the control's ID and as the ID of its mouse region, which
// DBEntryViewMouseTracking compares.
constexpr SInt32 kViewControlID = 2500;
// Bond orders drawn, as the browser has always shown its hits.
constexpr int32_t kBrowserDisplayFlags = 0x82;
constexpr int kBrowserBackground = kColorFirstBackground + 3;
// In seconds: ten steps of -0.06 make a turn of -0.6 each second, in the unit V_RotateVector4d
// takes.
constexpr EventTimerInterval kTumbleInterval = 0.1;
constexpr double kTumbleAngle = -0.06;
// The views' contextual menu: its item switches the tumbling.
constexpr MenuID kTumbleMenuID = 1011;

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
    // Stored only when molecule and molecule view are both ready, so after a failure the next call
    // tries again, with the pools already made.
    return v->molecule = m;
}

void markMatch(_Molecule* hit, _Molecule* query) {
    if (!query || !query->main || query->main->centreCount == 0) return;
    // Relies on MatchSegment leaving smilesPartner non-zero in the hit's matched atoms; on a
    // result other than 1 no atom is marked.
    if (MatchSegment(hit->main, query->main) != 1) return;
    for (int32_t i = 0; i < hit->main->centreCount; ++i)
        if (hit->main->centres[i]->smilesPartner != 0) hit->main->centres[i]->marked = 1;
}

void tumbleFired(EventLoopTimerRef, void* data) { DBEntryViewTumbleStep(static_cast<DBEntryView*>(data)); }

DBEntryView gView;

// The entry view being tracked (the tracking's procedures are told only
// the GL view).
DBEntryView* gTracked = nullptr;

int trackedSetDragCursor(uint32_t modifiers, int force) {
    return gTracked ? DBEntryViewSetDragCursor(gTracked, modifiers, force) : 0;
}

// A click without motion picks what lies under it; an open colour palette
// takes its colour.
void entryClicked(_glx* glx, Point point) {
    _MoleculeView* view = glx->current;
    if (!view) return;
    const PickResult* hit = pickMolecule(view, point, 0);
    // Only a hit on the view's own molecule becomes the pick; a click elsewhere clears the old
    // one.
    if (hit->status == kPickHit && hit->molecule == view->molecule) {
        const element e{hit->kind, hit->entity, hit->part, nullptr};
        setMVPick(view, &e);
    } else {
        clearMVPick(view);
    }
    if (IsColorPaletteVisible()) pickupColor(view);
    InvalGLXView(glx);
}

void entryHeld(_glx*, Point global) {
    if (gTracked) DBEntryViewContextualMenu(gTracked, global);
}

OSStatus browserTrack(EventRef event, _glx*) { return DBEntryViewTrack(&gView, event); }

}  // namespace

OSStatus DBEntryViewMouseTracking(EventHandlerCallRef, EventRef event, void*) {
    MouseTrackingRef region = nullptr;
    GetEventParameter(event, kEventParamMouseTrackingRef, typeMouseTrackingRef, nullptr, sizeof region, nullptr,
                      &region);
    MouseTrackingRegionID id = {0, 0};
    void* refCon = nullptr;
    if (region) {
        GetMouseTrackingRegionID(region, &id);
        GetMouseTrackingRegionRefCon(region, &refCon);
    }
    auto* view = static_cast<DBEntryView*>(refCon);
    // Forced, because leaving the region set the arrow without touching lastCursor; unforced, the
    // same drag cursor would be taken as already showing.
    if (GetEventKind(event) == kEventMouseEntered && id.id == kViewControlID && view)
        DBEntryViewSetDragCursor(view, GetCurrentEventKeyModifiers(), 1);
    else
        SetThemeCursor(kThemeArrowCursor);
    return noErr;
}

OSStatus DBEntryViewTrack(DBEntryView* view, EventRef event) {
    // The previous value is put back afterwards, so a tracking started inside another one leaves
    // the outer one its view.
    DBEntryView* outer = gTracked;
    gTracked = view;
    const OSStatus status = TrackPreviewView(event, view->glx, trackedSetDragCursor, entryClicked, entryHeld);
    gTracked = outer;
    return status;
}

OSStatus DBEntryViewContextualMenu(DBEntryView* view, Point global) {
    // Loaded once and shared by all views. If loading fails, the null is kept and later calls
    // return resNotFound too.
    static MenuRef menu = [] {
        MenuRef loaded = GetMenu(kTumbleMenuID);
        if (loaded) InsertMenu(loaded, -1);
        return loaded;
    }();
    if (!menu) return resNotFound;
    UInt32 type = 0;
    MenuID chosenMenu = 0;
    MenuItemIndex item = 0;
    const OSStatus status = ContextualMenuSelect(menu, global, false, 0, nullptr, nullptr, &type, &chosenMenu, &item);
    // Dismissing the menu is no error for the caller.
    if (status == userCanceledErr) return noErr;
    // Every item switches the tumbling.
    if (status == noErr && item > 0 && chosenMenu == kTumbleMenuID) view->tumbling = !view->tumbling;
    return status;
}

int DBEntryViewSetDragCursor(DBEntryView* view, uint32_t modifiers, int force) {
    const int16_t id = ModelKitDragCursorFor(modifiers);
    // Without force an unchanged cursor is not set again, and the modifiers are returned as they
    // came.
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
    // Over the view the cursor is the drag cursor of the keys held.
    static EventHandlerUPP tracking = NewEventHandlerUPP(DBEntryViewMouseTracking);
    const EventTypeSpec mouse[] = {{kEventClassMouse, kEventMouseEntered}, {kEventClassMouse, kEventMouseExited}};
    status = ManageControlAreaCursor(window, control, kViewControlID, v, true);
    if (status == noErr) status = InstallWindowEventHandler(window, tracking, 2, mouse, nullptr, nullptr);
    if (status != noErr) return status;
    // The view's fields are filled only after every step has succeeded; until then
    // DBEntryViewSetBounds does nothing.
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
    // Showing the same entry again skips the rebuild, so the molecule keeps its rotation and only
    // the marks are renewed. A null entry takes this branch each time and empties the view.
    if (entry != v->shown || !entry) {
        v->shown = entry;
        // Taken off the GL view before its data is freed, so that no drawing reaches freed atoms.
        // It stays null if the entry yields no atoms, and the function then returns null.
        glx->current = nullptr;
        freeMoleculeData(m);
        initMolecule(m, 1);
        m->view = v->moleculeView;
        if (entry) DatabaseRetrieveBuildOmolFromHit(m, database, entry, 0);
        // Set again after the build, since the lines below reach the GL view through m->view.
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
        // Marks of an earlier query are wiped first; otherwise they would remain beside the new
        // ones.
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
    // Copying the product back makes each step add to the rotation reached so far, including turns
    // made by hand.
    for (int k = 0; k < 16; ++k) rotation[k] = product[k];
    InvalGLXView(glx);
}

// May be called repeatedly: a timer that is not null counts as installed, so a second install or
// removal does nothing.
void DBEntryViewTumbleTimer(DBEntryView* v, bool install) {
    if (install && !v->tumbleTimer) {
        InstallEventLoopTimer(GetMainEventLoop(), kTumbleInterval, kTumbleInterval, NewEventLoopTimerUPP(tumbleFired),
                              v, &v->tumbleTimer);
    } else if (!install && v->tumbleTimer) {
        RemoveEventLoopTimer(v->tumbleTimer);
        v->tumbleTimer = nullptr;
    }
}

// The timer goes first because it holds a pointer to this view, and the molecule goes before the
// pools it was made in. The final reset leaves the view ready for another DBEntryViewCreate.
void DBEntryViewDispose(DBEntryView* v) {
    DBEntryViewTumbleTimer(v, false);
    if (v->molecule) freeMolecule(v->molecule, v->pools);
    freeMolEntityPools(v->pools);
    *v = DBEntryView();
}

int GLXHIViewDBBrowserSetDragCursor(uint32_t modifiers, int force) {
    return DBEntryViewSetDragCursor(&gView, modifiers, force);
}

// Passes browserTrack as the tracking procedure, which ties mouse events in this GL view to gView.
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

void DBBrowserViewTumbleTimer(bool install) { DBEntryViewTumbleTimer(&gView, install); }

DBEntryView* DBBrowserEntryView() { return &gView; }
