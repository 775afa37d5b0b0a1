// The spectra palette (document type 'Spct', interface "Spectra"): the
// vibrational modes of the current molecule in a table (frequency, IR
// intensity, label), the animation of one mode with its amplitude and
// frame count, the animated mode's frames as a list of their own, and
// spectrum plots. One palette for the application; it follows the current
// molecule. Main thread only.
#pragma once

#include <string>

#include "CLMacGUI/shell/Documents.h"

struct _Molecule;
struct _MoleculeList;
struct NPlot;

// Controls of the palette's window.
enum : SInt32 {
    kSpectraPaneSelector = 1000, kSpectraIRTable = 1001, kSpectraAnimateButton = 1010, kSpectraAmplitudeField = 1011,
    kSpectraFramesField = 1012, kSpectraFrameListButton = 1013, kSpectraIRPlotButton = 1030
};

OSStatus SpectraPaletteInitDocument(_DocInfo* doc, const void* data);
// Opens the palette, or shows the current molecule in it and brings it
// forward. The opening status, or 0.
OSStatus ShowSpectraPalette();
// Shows the molecule (the table is rebuilt only for another molecule);
// null closes the palette. Nothing while the palette is closed.
void SwapSpectraPalette(_Molecule* molecule);
// The same, always rebuilding the table (new results, a finished job).
void SpectraPaletteForceReload(_Molecule* molecule);
// The molecule goes away (its list closes, it leaves its list): a palette
// showing it empties its table and shows nothing until the next molecule.
void SpectraPaletteMoleculeGone(_Molecule* molecule);
// The palette's window (null while closed); true when it is visible.
bool IsSpectraPaletteVisible(WindowRef* window);
// The molecule the table shows, or null.
_Molecule* SpectraPaletteMolecule();
// Whether the spectra commands apply: the molecule holds vibrations, UV/vis
// or NMR results and its structure has not been edited since.
bool MoleculeHasSpectra(const _Molecule* molecule);

// Texts of the IR table's cells for mode (from 0) of the molecule.
std::string SpectraFrequencyText(const _Molecule* molecule, int mode);
std::string SpectraIntensityText(const _Molecule* molecule, int mode);
std::string SpectraModeLabelText(const _Molecule* molecule, int mode);

// Spectrum plots of the current molecule view's list, picked in the view;
// null without a view or when memory runs out.
NPlot* AddIRPlot();
NPlot* AddUVPlot();
NPlot* AddNMRPlot(const char* shiftProperty);
