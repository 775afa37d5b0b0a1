// Van der Waals radii: the built-in defaults, the current table the user
// may change, and the per-user preferences domain that ov_graphics reads.
#include <atomic>

#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Preferences.h"

namespace {

// Angstrom, by atomic number 0..102.
const double kDefaultVdW[kVdWTableSize] = {
    0.5,    1.2,    1.17,   1.1025, 1.2348, 2.0,    1.92,   1.55,   1.52,   1.5138, 1.4598, 1.3428, 1.359,
    2.025,  2.1,    1.8657, 1.8153, 1.782,  1.7406, 1.7154, 1.5291, 1.4832, 1.4283, 1.4148, 1.3608, 1.332,
    1.3104, 1.2924, 1.2753, 1.5723, 1.2438, 1.9719, 1.926,  1.9035, 1.8918, 1.8855, 1.863,  1.8513, 1.5291,
    1.6389, 1.5057, 1.4058, 1.4238, 1.3734, 1.3491, 1.3338, 1.3041, 1.4166, 1.2816, 2.0079, 1.9764, 1.989,
    2.0115, 2.025,  1.9818, 2.0331, 1.6668, 1.5849, 1.6002, 1.6227, 1.6092, 1.5957, 1.584,  1.5723, 1.5156,
    1.5525, 1.5426, 1.5336, 1.5264, 1.5183, 1.5102, 1.638,  1.4139, 1.4265, 1.3815, 1.3293, 1.404,  1.278,
    1.2393, 1.4814, 1.2168, 1.9566, 1.9332, 1.9665, 2.1195, 2.1375, 2.1438, 2.205,  1.6551, 1.5651, 1.5282,
    1.5408, 1.5273, 1.5408, 1.5408, 1.5219, 1.4967, 1.5021, 1.4904, 1.485,  1.4787, 1.4733, 1.4616};

// The current radii: changed only on the main thread, read by any thread
// that builds atoms (relaxed atomics: a reader sees an old or a new radius,
// never a torn one).
struct CurrentTable {
    std::atomic<double> radius[kVdWTableSize];
    CurrentTable() {
        for (int z = 0; z < kVdWTableSize; ++z) radius[z].store(kDefaultVdW[z], std::memory_order_relaxed);
    }
};
CurrentTable gCurrent;

bool inRange(int z) { return z >= 1 && z <= 102; }

}  // namespace

void initVDW() {
    for (int z = 0; z < kVdWTableSize; ++z) gCurrent.radius[z].store(kDefaultVdW[z], std::memory_order_relaxed);
}

double GetVDW(int z) { return inRange(z) ? gCurrent.radius[z].load(std::memory_order_relaxed) : 0; }

double GetVDWDefault(int z) { return inRange(z) ? kDefaultVdW[z] : 0; }

void SetVDW(int z, double radius) {
    if (inRange(z)) gCurrent.radius[z].store(radius, std::memory_order_relaxed);
}

void loadVDWRadius(_Structure* structure) {
    for (int32_t i = 0; i < structure->centreCount; ++i) {
        _Center* centre = structure->centres[i];
        centre->vdwRadius = static_cast<float>(GetVDW(centre->atomicNumber));
    }
}

int WriteVDWPrefs() {
    // The current user's own domain: a domain that every user could write
    // would let one user change another's results.
    for (int z = 1; z <= 102; ++z) PrefDomainSetDouble(kOVVdWPrefsDomain, atomLUT[z].name, GetVDW(z));
    return PrefDomainSynchronize(kOVVdWPrefsDomain);
}
