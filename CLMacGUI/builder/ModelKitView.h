// The model kit's 3-D preview: a GL view of its own that shows the current
// library fragment, turned and zoomed with the mouse; a click without a
// drag picks the atom where the fragment will join. Main thread only.
#pragma once

#include <cstdint>

#include "platform/carbon/windows/MacWindows.h"

struct _glx;
struct _Molecule;
struct ColorEntry;

// Mouse tracking of the small preview views: drags turn, move and zoom the
// molecule as in the main view (same modifiers), the drag cursor set by
// `setCursor`; a press that did not move, or any press while the view is
// empty, then calls `clicked` (when given) with the view point. A press
// held still for 2 seconds calls `held` (when given) with the global point
// and ends the tracking as a press that moved.
OSStatus TrackPreviewView(EventRef event, _glx* glx, int (*setCursor)(uint32_t, int), void (*clicked)(_glx*, Point),
                          void (*held)(_glx*, Point) = nullptr);
// The set-up shared by the preview views' initialisers: a GL view that
// draws its current molecule view, tracked by `track`, in its own pools,
// stored as the window's ('OvPr','cGLX') property.
OSStatus InitializePreviewGLX(WindowRef window, const Rect* bounds, _glx** out, OSStatus (*track)(EventRef, _glx*),
                              int32_t displayFlags, const ColorEntry* background);
// The view kind's initialiser for GLXHIViewCreate.
OSStatus GLXHIViewModelKitInitialize(WindowRef window, const Rect* bounds, _glx** out);
// Sets the drag cursor of the modifiers when forced or changed; the status
// of setting it, or the modifiers when nothing was set.
int GLXHIViewModelKitSetDragCursor(uint32_t modifiers, int force);
// The cursor id for the modifiers (option+command 138, option 134, command
// 139, shift 141, else 130).
int16_t ModelKitDragCursorFor(uint32_t modifiers);
// Makes the molecule's view the kit view's current one and shown, gives the
// view record the molecule's bounding radius, fits the scale and redraws.
void ModelKitViewShowMolecule(_glx* glx, _Molecule* molecule);
