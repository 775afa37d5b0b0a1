// The results layer's hook entries (see ResultsHooks.h).
#include "CLMacGUI/surfaces/ResultsHooks.h"

#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/properties/Vibration.h"
#include "CLMacGUI/sheet/Cells.h"
#include "CLMacGUI/surfaces/Surfaces.h"

namespace {

void releaseResults(_Molecule* molecule, uint32_t what) {
    if (!molecule) return;
    if (what & kReleaseVibrationFrames) freeVibrationList(molecule);
    if (what & kReleaseAllResults) {
        freeMoleculeSurfaceData(molecule);
        FreeCellTree(&molecule->cells);
    }
}

float surfaceReach(const _Molecule* molecule) {
    float reach = 0;
    if (!molecule || !molecule->surfaces) return reach;
    for (const sur* s = molecule->surfaces->surfaces; s; s = s->next)
        if (s->owner && s->owner->disp == 1 && s->vertices && reach < s->reach) reach = s->reach;
    return reach;
}

}  // namespace

void OVInstallResultsHooks() {
    OVModelHooks hooks = OVGetModelHooks();
    hooks.releaseResults = releaseResults;
    hooks.surfaceReach = surfaceReach;
    OVSetModelHooks(hooks);
}
