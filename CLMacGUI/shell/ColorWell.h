// The colour well `ColorCube`: a small view that shows one RGB colour,
// accepts colours dropped on it (a 'colr' flavour of 6 bytes: three 16-bit
// components) and then sends its command to the application; and the
// slider mapping of the colour palette.
#pragma once

#include <cstdint>

#include "platform/carbon/dialogs/Drag.h"
#include "platform/carbon/qd/QDTypes.h"

constexpr OSType kColorCubeColorTag = OVFourCC('c', 'o', 'l', 'r');
constexpr OSType kColorCubeKindTag = OVFourCC('k', 'i', 'n', 'd');
constexpr OSType kColorCubeKind = OVFourCC('c', 'C', 'u', 'b');
constexpr ControlPartCode kColorCubeClickPart = 10;
constexpr ControlPartCode kColorCubeInnerPart = 26;

// Registers the class once (at toolbox initialisation, so interface files
// can make wells).
OSStatus ColorCubeRegisterClass();
OSStatus ColorCubeCreate(HIViewRef* view);
OSStatus ColorCubeSetColor(HIViewRef view, const RGBColor& colour);
OSStatus ColorCubeGetColor(HIViewRef view, RGBColor* colour);
// Whether the drag now over the well carries a colour (the accept flag).
bool ColorCubeAccepts(HIViewRef view);
// The 'colr' flavour of exactly 6 bytes of the first item that has one; a
// 'colr' of another size is skipped; any failing drag call ends the search
// with none. The answer for the last drag asked about is remembered.
bool GetColorFromDrag(DragRef drag, RGBColor* colour);

// Slider mapping of the palette: a component (0 to 255) shows as
// floor(c / 2.55 + 0.5) percent; a percent gives floor(v x 2.55 + 0.5).
int ColorComponentToPercent(int component);
int PercentToColorComponent(int percent);
