// The label palette (document type 'Labl', interface "LabelPalette"): what
// the atoms of the current molecule list are labelled with, the label font
// and size, and the ribbon style, on a labels pane and a ribbons pane.
// Main thread only.
#pragma once

#include <cstdint>

#include "CLMacGUI/shell/Documents.h"

struct _Molecule;

// Controls of the palette's window.
enum : SInt32 {
    kLabelTab = 798, kLabelPane = 799, kRibbonPane = 820, kLabelFontPopup = 811, kLabelSizePopup = 812,
    kRibbonPopup = 600
};
// The label radio buttons, the command each sends and the label kind it
// chooses.
struct LabelRadio {
    SInt32 id;
    UInt32 command;
    int32_t kind;
};
extern const LabelRadio kLabelRadios[6];

OSStatus LabelPaletteNibInitDocument(_DocInfo* doc, const void* data);
// Brings the palette forward, or opens it.
void ShowLabelPaletteNib();
// The palette's window, or null while it is closed.
WindowRef GetLabelPaletteWindow();
// Sets the controls for a molecule; a null molecule closes the palette.
// Nothing while the palette is closed.
void SwapLabelPaletteNib(_Molecule* molecule);
// Remembers the pane (0 labels, 1 ribbons) the palette opens on and, when
// it is open, shows it.
void SetLabelPaletteNibDefaultPane(int pane);
