// Free valences and dummies to hydrogens; see AddHydrogens.h.
#include "CLMacGUI/builder/AddHydrogens.h"

#include "CLMacGUI/model/Molecule.h"

void addHydrogens(_Structure* structure, int mark) {
    if (!structure) return;
    for (int32_t i = 0; i < structure->centreCount; ++i) {
        _Center* c = structure->centres[i];
        // The flag counts whatever the atomic number, so a terminal free valence already numbered
        // 1 still gets mark 1.
        bool grow = c->geometry == kGeometryTerminal && (c->atomicNumber == 0 || (c->flags & kCenterFreeValence));
        if (grow) c->atomicNumber = 1;
        if (mark) c->visit = grow ? 1 : 0;
    }
    // Runs after the loop so that the radii come from the new atomic numbers.
    loadVDWRadius(structure);
    fillLabels(structure);
}
