// The floating colour palette ('Colr'): edits one of the named colours
// (colour settings, element colours, plot colours) at a time. While it is
// open a click on an object of a 3-D view loads that object's colour
// (pickupColor); the sliders, preset buttons and swatch change it live in
// every view. OK stores all colours in the preferences, Cancel reads them
// back. One palette at a time; main thread only.
#pragma once

#include <cstdint>

#include "CLMacGUI/shell/Documents.h"

struct _MoleculeView;

constexpr int16_t kColorPaletteWindowID = 146;
// Control references of the palette.
enum : SInt32 {
    kColorPaletteHint = 4500, kColorPaletteLabel = 4502, kColorPaletteEditing = 4503, kColorPalettePresets = 4504,
    kColorPaletteStart = 4505, kColorPaletteDefault = 4506, kColorPaletteWhite = 4507, kColorPaletteBlack = 4508,
    kColorPaletteRed = 4510, kColorPaletteGreen = 4511, kColorPaletteBlue = 4512,
    kColorPaletteRedText = 4520, kColorPaletteGreenText = 4521, kColorPaletteBlueText = 4522,
    kColorPaletteCancel = 4530, kColorPaletteOK = 4531
};

OSStatus ColorPaletteInitDocument(_DocInfo* doc, const void* data);
// Brings the palette forward, or opens it (command 'Colr'); the status of
// opening it.
OSStatus ShowColorPalette();
// The palette window while it is visible, else null: views call
// pickupColor on a click when it answers a window.
WindowRef IsColorPaletteVisible();
// Loads the colour of the view's picked object into the palette (the main
// view's background for a null view or an object without a colour).
void pickupColor(_MoleculeView* view);

// What the palette edits now, for the views and tests: the colour word
// (null when none), its label text and whether anything changed.
uint32_t* ColorPaletteEditedColor();
const char* ColorPaletteLabel();
bool ColorPaletteChanged();
