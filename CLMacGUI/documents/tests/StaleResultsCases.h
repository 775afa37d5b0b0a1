// The edits after which a molecule's stored results stand or are stale, as
// every save judges them (editsInvalidateResults): the rows the molecule
// document's save and the exchange file's writer are both tested on.
#pragma once

#include <cstdint>

#include "CLMacGUI/model/Molecule.h"

struct StaleResultsCase {
    const char* name;
    uint32_t flags;          // edit flags
    int constrain, partial;  // the set-up's CONSTRAIN and PARTIAL
    bool stand;              // the results stand
};

inline constexpr StaleResultsCase kStaleResultsCases[] = {
    {"no edit", 0, 0, 0, true},
    {"frozen atoms", kEditFrozen, 0, 0, true},
    {"constraints", kEditConstraints, 0, 0, true},
    {"frozen atoms of a PARTIAL job", kEditFrozen, 0, 1, false},
    {"constraints of a CONSTRAIN job", kEditConstraints, 1, 0, false},
    {"constraints of a PARTIAL job", kEditConstraints, 0, 1, true},
    {"the structure", kEditStructure, 0, 0, false},
    {"a vibration frame", kEditVibrationFrame, 0, 0, false},
};
