// Vibration frame lists of a molecule.
#pragma once

struct _Molecule;

// Disposes of the frame list document, if any, and clears the molecule's
// frame list and its document.
void freeVibrationList(_Molecule* molecule);
