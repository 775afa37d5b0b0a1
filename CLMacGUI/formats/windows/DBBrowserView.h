// The 3-D views of the database windows: one name-database entry read into
// a molecule of the view's own pools, turned and zoomed with the mouse as
// the main view is, optionally tumbling. The database browser's view marks
// the atoms of the hit that match the search fragment; the mini browser's
// view shows the entries of the current molecule's compound. Main thread
// only.
#pragma once

#include <cstdint>

#include "CLMacGUI/formats/NameDatabase.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/events/CarbonEvents.h"
#include "platform/carbon/windows/MacWindows.h"

struct _glx;
struct _MoleculeView;
struct MolEntityPools;

// One entry view. Zero-initialised; filled by DBEntryViewCreate.
struct DBEntryView {
    HIViewRef control = nullptr;     // the GL view control (id 2500)
    _glx* glx = nullptr;
    MolEntityPools* pools = nullptr;  // the view's own; hold `molecule`
    _Molecule* molecule = nullptr;     // the shown entry's structure, made once
    _MoleculeView* moleculeView = nullptr;  // the molecule's; a fresh read forgets it
    CNameEntry* shown = nullptr;       // the entry read into `molecule`, or null
    int16_t lastCursor = 0;            // the drag cursor set last
    int tumbling = 0;                  // 1: the tumble timer turns the molecule
    EventLoopTimerRef tumbleTimer = nullptr;  // while the window is shown
};

// The view kind's initialiser for GLXHIViewCreate, for each window's view.
using DBEntryViewInitProc = OSStatus (*)(WindowRef window, const Rect* bounds, _glx** out);

// Makes the view in the place of the placeholder control, which is hidden,
// with its cursor region (the drag cursor of the keys held while the mouse
// is over the view).
OSStatus DBEntryViewCreate(DBEntryView* view, WindowRef window, ControlRef placeholder, DBEntryViewInitProc init);
void DBEntryViewSetBounds(DBEntryView* view, const Rect* bounds);
// Reads the entry into the view's molecule (null: the view shows nothing)
// unless it is already shown, fitted to the view; then, when `query` is
// given, marks the atoms of the hit that match it, and redraws. The
// molecule shown, or null.
_Molecule* DBEntryViewShow(DBEntryView* view, CNameDatabase* database, CNameEntry* entry, _Molecule* query);
// Mouse entered and exited the window's regions: the drag cursor over the
// view, else the arrow.
OSStatus DBEntryViewMouseTracking(EventHandlerCallRef next, EventRef event, void* data);
// Mouse tracking in the view: drags turn and move the molecule as in the
// main view; a press held still for 2 seconds opens the contextual menu
// (menu 1011, whose item switches the tumbling); a click without motion
// picks what lies under it, and an open colour palette takes its colour.
OSStatus DBEntryViewTrack(DBEntryView* view, EventRef event);
// The contextual menu at a global point; any item chosen switches the
// tumbling. 0 when cancelled, else the menu's status.
OSStatus DBEntryViewContextualMenu(DBEntryView* view, Point global);
// Sets the drag cursor of the modifiers when forced or changed.
int DBEntryViewSetDragCursor(DBEntryView* view, uint32_t modifiers, int force);
// Installs (window shown) or removes (window hidden) the timer that turns
// the shown molecule about the view's vertical axis every 0.1 s while
// `tumbling` is on.
void DBEntryViewTumbleTimer(DBEntryView* view, bool install);
// One step of the tumble: -0.06 radian about y.
void DBEntryViewTumbleStep(DBEntryView* view);
// The window goes: the timer, the view's molecule and pools are freed.
void DBEntryViewDispose(DBEntryView* view);

// ---- the database browser's view
OSStatus GLXHIViewDBBrowserInitialize(WindowRef window, const Rect* bounds, _glx** out);
int GLXHIViewDBBrowserSetDragCursor(uint32_t modifiers, int force);
OSStatus DBBrowserViewCreate(WindowRef window, ControlRef placeholder);
void DBBrowserViewSetBounds(const Rect* bounds);
_Molecule* DBBrowserViewShow(CNameDatabase* database, CNameEntry* entry, _Molecule* query);
void DBBrowserViewDispose();
// Starts (window shown) or stops (hidden) the browser view's tumble timer.
void DBBrowserViewTumbleTimer(bool install);
// The browser's view, for its window and tests.
DBEntryView* DBBrowserEntryView();
