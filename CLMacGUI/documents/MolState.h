// The molecule-state (model style, hydrogens, labels, view rotation) and
// vibration-state sections of a molecule document:
//
//   BEGINMOLSTATE
//   MODEL=%d~HYDROGEN=%d~LABELS=%d
//   eight "%12.8f" numbers: rotation matrix 0-7, as held in memory
//   eight "%12.8f" numbers: rotation matrix 8-15
//   ENDMOLSTATE
//   BEGINVIBSTATE
//   [VIBLEGEND=%-40s~VIBAMP=%8.4f~VIBFRAMES=%d]   only while a mode is animated
//   ENDVIBSTATE
#pragma once

#include <cstdint>

struct OVString;
struct _Molecule;

int SaveMolState(_Molecule* molecule, OVString** text);
int SaveVibState(_Molecule* molecule, OVString** text);
// Applies the rotation of a section-4 body (415 for no text). Numbers that
// cannot be read leave their slots unchanged.
int RestoreState(_Molecule* molecule, const char* body);
// Finds the saved mode among the molecule's modes; 415 for no text.
int RestoreVibration(_Molecule* molecule, const char* body);

// "%.0f %s" of the absolute frequency and label, " (imaginary)" added for a
// negative frequency; out holds at least 96 bytes.
void FormatVibLegend(double frequency, const char* label, char* out, int size);
// The index of the first mode whose legend equals the saved legend once
// both are trimmed, or -1.
int FindVibLegend(const char* savedLegend, const double* frequencies, const char* const* labels, int32_t count);
// The rotation matrix in use by the molecule's view (its own copy without a view).
float* MoleculeRotation(_Molecule* molecule);
