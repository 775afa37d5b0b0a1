// The atom charge an export option selects (0 electrostatic, 1 Mulliken,
// 2 natural; other options none), shared by the Sybyl mol2 and MacroModel
// writers.
#pragma once

#include "CLMacGUI/model/Molecule.h"

// True with the charge when the atom carries the selected charge property.
inline bool ExportAtomCharge(const _Center* atom, int option, double* charge) {
    if (option < 0 || option > 2) return false;
    const PropRec* property = atom->chargeProps[option];
    if (!property || !property->values || property->rows * property->cols < 1) return false;
    if (propIsNoValue(property->values[0])) return false;
    *charge = property->values[0];
    return true;
}
