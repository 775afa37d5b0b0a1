// Ready-laid-out spectrum plots of a molecule's computed properties: IR
// (frequencies against intensities, Lorentzian lines), UV/vis (wavelengths
// against intensities, Gaussian lines on a logarithmic axis) and NMR
// (shifts, sticks). Each becomes an ordinary plot of the list.
#pragma once

struct NPlot;
struct _Molecule;
struct _MoleculeList;

enum SpectrumKind { kSpectrumIR, kSpectrumUV, kSpectrumNMR };

// A new plot of the list in the kind's layout; for NMR, shiftProperty names
// the shift property ("NMR_SHIFTS_1", "NMR_SHIFTS_6") of molecule, whose
// coinciding shifts set the height of the Y axis. Null when memory runs
// out; a plot whose Y axis cannot be made keeps its X axis and no curve.
NPlot* AddSpectrumPlot(_MoleculeList* list, _Molecule* molecule, SpectrumKind kind, const char* shiftProperty);
// Largest number of the first rows of a shift property that lie within
// 0.02 of a group's first value (0 when the property is missing).
int NMRLargestShiftGroup(_Molecule* molecule, const char* shiftProperty);
