// The surface pane: the properties of the surface or slice picked in the
// current molecule view (its name, style, isovalue, area and volume, phase
// swap, mapped property with its colour range, and the property's value at
// the clicked point). A self-contained pane: the window that hosts it (the
// properties palette) holds its controls (resources/ui/SurfacePane.json,
// view 406 and what lies in it) and calls it through the procedures below.
#pragma once

#include <string>

#include "platform/carbon/events/CarbonEvents.h"
#include "platform/carbon/windows/MacWindows.h"

struct _Molecule;
struct _IsoEntity;

// Pick kinds of surfaces (three) and slices that choose the pane.
constexpr uint32_t kSurfPanePickMask = 0xF000;

// Control ids ({'OvPr', id}) of the pane.
enum : SInt32 {
    kSurfPaneView = 406,
    kSurfPanePropertyBox = 699,
    kSurfPaneRangeArea = 700,
    kSurfPaneRangeMin = 702,
    kSurfPaneRangeMax = 704,
    kSurfPaneRangeReset = 705,
    kSurfPaneValue = 713,
    kSurfPaneIsoArea = 720,
    kSurfPaneIsoLabel = 721,
    kSurfPaneIsoText = 722,
    kSurfPaneIsoField = 726,
    kSurfPaneStylePopup = 710,
    kSurfPaneSliceStylePopup = 753,
    kSurfPaneAreaLabel = 740,
    kSurfPaneArea = 742,
    kSurfPaneVolumeLabel = 750,
    kSurfPaneVolume = 752,
    kSurfPaneSwap = 754,
    kSurfPaneApplyToAll = 760,
    kSurfPaneNameField = 451,  // the host's label field
};

// Set-up in the host window: finds the controls and hides the pane's view.
// 0, -50 when view 406 is missing; a null window answers 0.
OSStatus AddSurfPane(WindowRef window);
// The pane's view (406), or null before set-up.
ControlRef SurfPaneView();
// Refills the pane from the molecule's current pick (cleared when the pick
// is no surface or slice) and shows the view.
void SurfPaneFill(_Molecule* molecule);
// The host's command handler while the pane is shown.
OSStatus SurfPaneCommand(EventHandlerCallRef next, EventRef event, void* data);
// The same for a command code (the popups' values are read from the pane).
OSStatus SurfPaneDoCommand(UInt32 code);
// Return or Enter in the range boxes or the isovalue box.
OSStatus SurfPaneKeyHandler(EventHandlerCallRef next, EventRef event, void* data);
void SurfPaneDispose();

// The text of the host's name field for an entity.
std::string SurfPaneLabelText(const _IsoEntity* entity);
// The property check box's title for an entity.
std::string SurfPanePropTitle(const _IsoEntity* entity);
// Shows the evaluation point's value (713).
void SurfPaneShowEvaluateValue();
