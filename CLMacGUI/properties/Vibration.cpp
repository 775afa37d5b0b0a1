// Vibration frame lists of a molecule.
#include "CLMacGUI/properties/Vibration.h"

#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/shell/Documents.h"

void freeVibrationList(_Molecule* molecule) {
    if (!molecule) return;
    VibrationState& v = molecule->vibration;
    // The list document owns the frame list and its frame molecules.
    if (v.framesDoc) DisposeDocument(&v.framesDoc);
    v.framesDoc = nullptr;
    v.frames = nullptr;
}
