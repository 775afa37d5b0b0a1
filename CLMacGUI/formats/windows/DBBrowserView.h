// The database browser's 3-D view: the selected hit, with the atoms that
// match the search fragment marked, turned and zoomed with the mouse as the
// main view is. Its molecule lives in pools of its own. Main thread only.
#pragma once

#include <cstdint>

#include "CLMacGUI/formats/NameDatabase.h"
#include "platform/carbon/windows/MacWindows.h"

struct _glx;

// The view kind's initialiser for GLXHIViewCreate.
OSStatus GLXHIViewDBBrowserInitialize(WindowRef window, const Rect* bounds, _glx** out);
// Sets the drag cursor of the modifiers when forced or changed.
int GLXHIViewDBBrowserSetDragCursor(uint32_t modifiers, int force);
// Makes the view in the place of the placeholder control, which is hidden.
OSStatus DBBrowserViewCreate(WindowRef window, ControlRef placeholder);
void DBBrowserViewSetBounds(const Rect* bounds);
// Reads the entry into the view's molecule (null: the view shows nothing)
// unless it is already shown; then, when `query` is given, marks the atoms
// of the hit that match it, and redraws. The molecule shown, or null.
_Molecule* DBBrowserViewShow(CNameDatabase* database, CNameEntry* entry, _Molecule* query);
// The window goes: the view's molecule and pools are freed.
void DBBrowserViewDispose();
