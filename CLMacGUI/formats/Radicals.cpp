// Radicals of main-group atoms; see Radicals.h.
#include "CLMacGUI/formats/Radicals.h"

#include <unordered_map>

#include "CLMacGUI/formats/BondMatching.h"
#include "CLMacGUI/model/CalcSetup.h"
#include "CLMacGUI/model/Molecule.h"

// Finds how many unpaired electrons each main-group atom holds and accepts the answer only as a
// whole. RadicalElectronsByAtom sums bond orders and neighbours per atom, passes them with the
// charge-corrected valence electrons to GroundStateUnpaired, and compares the total with the
// molecule's own count.
bool MainGroupElement(int z) {
    return (z >= 5 && z <= 9) || (z >= 13 && z <= 17) || (z >= 31 && z <= 35) || (z >= 49 && z <= 53);
}

int GroundStateUnpaired(int z, int valenceElectrons, int bondOrders, int neighbours) {
    int electrons = valenceElectrons - bondOrders;
    int orbitals = 4 - bondOrders;
    if (electrons <= 0 || orbitals <= 0 || electrons > 2 * orbitals) return 0;
    // Two electrons and one orbital leave together as the lone pair. For [O], 6 electrons in 4
    // orbitals become 4 in 3, giving 2 * 3 - 4 = 2 unpaired; a silylene's 2 in 2 become 0 in 1,
    // giving none.
    if ((neighbours <= 1 || z > 10) && electrons >= 2) {
        electrons -= 2;
        orbitals -= 1;
    }
    // Past one electron per orbital, each further one pairs with another and lowers the count.
    return electrons <= orbitals ? electrons : 2 * orbitals - electrons;
}

std::vector<int> RadicalElectronsByAtom(const _Molecule* molecule) {
    const _Structure* s = molecule && molecule->main ? molecule->main : nullptr;
    std::vector<int> unpaired(size_t(s ? s->centreCount : 0), 0);
    const int wanted = UnpairedElectrons(molecule);
    if (!s || wanted == 0) return unpaired;
    const std::vector<int> orders = KekuleOrders(s);
    std::unordered_map<const _Center*, size_t> index;
    for (int32_t i = 0; i < s->centreCount; ++i) index.emplace(s->centres[i], size_t(i));
    std::vector<int> bondOrders(unpaired.size(), 0), neighbours(unpaired.size(), 0);
    for (int32_t k = 0; k < s->linkCount; ++k) {
        const _Link* link = s->links[k];
        const int order = orders[size_t(k)];
        if (!link->a || !link->b || order < 1 || order > 4) continue;
        if (isBuilderMetal(link->a->atomicNumber) || isBuilderMetal(link->b->atomicNumber)) continue;
        for (const _Center* end : {link->a, link->b}) {
            const auto at = index.find(end);
            if (at == index.end()) continue;
            bondOrders[at->second] += order;
            ++neighbours[at->second];
        }
    }
    int found = 0;
    for (int32_t i = 0; i < s->centreCount; ++i) {
        const _Center* atom = s->centres[i];
        const CFraction q = GetCenterFormalCharge(atom);
        // A fractional charge leaves no whole number of electrons to place, so such an atom stays
        // at 0.
        if (!MainGroupElement(atom->atomicNumber) || q.denominator != 1) continue;
        // A positive charge removes electrons: an N+ with four single bonds has 5 - 1 - 4 = 0
        // left.
        unpaired[size_t(i)] = GroundStateUnpaired(atom->atomicNumber, ValenceElectrons(atom->atomicNumber) - q.numerator,
                                                  bondOrders[size_t(i)], neighbours[size_t(i)]);
        found += unpaired[size_t(i)];
    }
    if (found != wanted) unpaired.assign(unpaired.size(), 0);
    return unpaired;
}
