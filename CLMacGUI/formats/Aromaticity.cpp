// CSmiles: aromaticity perception by exact pi-electron counts (Smiles.h).
#include <algorithm>

#include "CLMacGUI/formats/Smiles.h"
#include "CLMacGUI/model/Molecule.h"

namespace {

// Bond profile digit k (the number of the centre's links of order k).
int digit(uint32_t profile, int k) { return static_cast<int>((profile >> (4 * k)) & 0xF); }

bool contains(const std::vector<_Center*>& atoms, const _Center* centre) {
    return std::find(atoms.begin(), atoms.end(), centre) != atoms.end();
}

_Center* otherEnd(const _Link* link, const _Center* centre) { return link->a == centre ? link->b : link->a; }

std::vector<_Center*> ringCentres(const _Cycle* ring) {
    std::vector<_Center*> centres;
    GetCycleCentersVector(ring, &centres);
    return centres;
}

void setRingOrders(_Cycle* ring, int order) {
    for (int32_t i = 0; ring->links && i < ring->links->count; ++i) ring->links->links[i]->order = order;
}

bool ringOrdersAllIn(const _Cycle* ring, int first, int second) {
    for (int32_t i = 0; ring->links && i < ring->links->count; ++i) {
        int order = ring->links->links[i]->order;
        if (order != first && order != second) return false;
    }
    return true;
}

}  // namespace

bool CSmiles::GetExtendedAtomList(_Molecule* molecule, _Cycle* ring, std::vector<_Center*>& atoms, int system) {
    std::vector<_Center*> centres = ringCentres(ring);
    if (atoms.empty()) {
        atoms = centres;
    } else {
        bool touches = false;
        for (_Center* c : centres) touches = touches || contains(atoms, c);
        if (!touches) return false;
        for (_Center* c : centres)
            if (!contains(atoms, c)) atoms.push_back(c);
    }
    ring->ringSystem = system;
    for (int32_t i = 0; i < molecule->cycleCount; ++i)
        if (molecule->cycles[i]->ringSystem == 0) GetExtendedAtomList(molecule, molecule->cycles[i], atoms, system);
    return true;
}

bool CSmiles::HighConnected(const std::vector<_Center*>& atoms) {
    for (_Center* c : atoms) {
        uint32_t profile = GetCenterBondProfile(c);
        if (!(digit(profile, 2) || digit(profile, 3) || digit(profile, 4) || digit(profile, 5))) continue;
        for (int32_t k = 0; k < c->linkCount; ++k) {
            const _Link* link = c->links[k];
            if (link->order == 1 || link->order == 5) continue;
            _Center* other = otherEnd(link, c);
            if (other && !contains(atoms, other)) return true;
        }
    }
    return false;
}

bool CSmiles::PassesHueckel(const CFraction& count, bool sawBoron) {
    if (sawBoron || count < CFraction(2, 1)) return false;
    CFraction rest = count;
    rest -= CFraction(2, 1);
    return rest % 4 == CFraction(0, 1);
}

CSmiles::PiCount CSmiles::CountPiElectrons(const std::vector<_Center*>& atoms, CountMode mode) {
    PiCount result;
    for (_Center* c : atoms) {
        uint32_t profile = GetCenterBondProfile(c);
        const int z = c->atomicNumber;
        if (mode == CountMode::Typing || mode == CountMode::RingTyping) {
            // Only single, untyped and written aromatic (':') links while a
            // SMILES string is typed.
            if (c->geometry != kGeometryTrigonal || (profile & 0x0F0FFF0F) != 0) return result;
        } else if (c->geometry != kGeometryTrigonal) {
            if ((z == 7 && profile == 0x30) || (z == 8 && profile == 0x20))
                c->geometry = kGeometryTrigonal;
            else
                return result;
        }
        bool subtractCharge = true;
        CFraction electrons(0, 1);
        switch (z) {
            case 5:
                result.boron = true;
                break;
            case 6:
                electrons = CFraction(1, 1);
                if (mode == CountMode::Ring && profile == 0x110) subtractCharge = false;
                break;
            case 7:
                if (NitrogenHasLonePair(c, profile, mode)) {
                    electrons = CFraction(2, 1);
                } else {
                    // A nitrogen of a double bond gives its one electron; a
                    // positive charge is already counted in that bond (the
                    // pyridinium N+), so it is not taken off again.
                    electrons = CFraction(1, 1);
                    if (GetCenterFormalCharge(c) > CFraction(0, 1) && GetCenterFormalCharge(c).numerator != kFormalChargeUnset)
                        subtractCharge = false;
                }
                break;
            case 8:
                result.oxygen = true;
                electrons = CFraction(2, 1);
                break;
            case 16:
                electrons = CFraction(2, 1);
                break;
            default:
                break;
        }
        if (subtractCharge) electrons -= GetCenterFormalCharge(c);
        result.count += electrons;
    }
    result.eligible = true;
    return result;
}

// A nitrogen gives its lone pair (2) when it has three links, written
// hydrogens counted, and no double link. Which links count differs: while
// typing untyped links are left out (they may still become double), and
// the ring pass of the reader also leaves out zero-order links.
bool CSmiles::NitrogenHasLonePair(const _Center* c, uint32_t profile, CountMode mode) {
    int links = 0;
    switch (mode) {
        case CountMode::Typing:
            links = GetCenterBondTypeCount(c, 0xFFFFFF);
            break;
        case CountMode::RingTyping:
            links = GetCenterBondTypeCount(c, 0xFFFFF0);
            break;
        default:
            links = c->linkCount;
            break;
    }
    if (c->explicitHydrogens > 0) links += c->explicitHydrogens;
    return links == 3 && digit(profile, 2) == 0;
}

// ============================================================== passes

void CSmiles::ExtendedRingBondTypes(_Molecule* molecule) {
    for (int32_t i = 0; i < molecule->cycleCount; ++i) molecule->cycles[i]->ringSystem = 0;
    int system = 0;
    std::vector<_Center*> atoms;
    for (int32_t i = 0; i < molecule->cycleCount; ++i) {
        if (molecule->cycles[i]->ringSystem != 0) continue;
        ++system;
        atoms.clear();
        GetExtendedAtomList(molecule, molecule->cycles[i], atoms, system);
        PiCount pi = CountPiElectrons(atoms, CountMode::Typing);
        if (!pi.eligible || !PassesHueckel(pi.count, pi.boron)) continue;
        for (int32_t k = 0; k < molecule->cycleCount; ++k) {
            _Cycle* ring = molecule->cycles[k];
            if (ring->ringSystem == system && ringOrdersAllIn(ring, 5, 7)) setRingOrders(ring, 5);
        }
    }
}

void CSmiles::ForceExtendedAromatic(_Molecule* molecule, bool orient) {
    for (int32_t i = 0; i < molecule->cycleCount; ++i) molecule->cycles[i]->ringSystem = 0;
    int system = 0;
    std::vector<_Center*> atoms;
    for (int32_t i = 0; i < molecule->cycleCount; ++i) {
        if (molecule->cycles[i]->ringSystem != 0) continue;
        ++system;
        atoms.clear();
        GetExtendedAtomList(molecule, molecule->cycles[i], atoms, system);
        if (HighConnected(atoms)) continue;
        PiCount pi = CountPiElectrons(atoms, CountMode::Extended);
        if (!pi.eligible || !PassesHueckel(pi.count, pi.boron)) continue;
        for (int32_t k = 0; k < molecule->cycleCount; ++k)
            if (molecule->cycles[k]->ringSystem == system) setRingOrders(molecule->cycles[k], 5);
    }
    if (orient && molecule->main) orientLinks(molecule->main);
}

bool CSmiles::ForceRingAromatic(_Molecule* molecule, bool orient) {
    bool changed = false;
    for (int32_t i = 0; i < molecule->cycleCount; ++i) {
        _Cycle* ring = molecule->cycles[i];
        std::vector<_Center*> atoms = ringCentres(ring);
        if (HighConnected(atoms)) continue;
        PiCount pi = CountPiElectrons(atoms, CountMode::Ring);
        if (!pi.eligible) continue;
        // Cyclopentadienyl and cyclobutadiene rings held by zero-order links
        // (to a metal) count as the aromatic anion and dianion.
        bool allBoundCarbons = true;
        for (_Center* c : atoms)
            allBoundCarbons = allBoundCarbons && c->atomicNumber == 6 && GetCenterBondTypeCount(c, 0xF) > 0;
        if (allBoundCarbons && atoms.size() == 5) pi.count += CFraction(1, 1);
        if (allBoundCarbons && atoms.size() == 4) pi.count += CFraction(2, 1);
        if (!PassesHueckel(pi.count, pi.boron)) continue;
        for (int32_t k = 0; ring->links && k < ring->links->count; ++k) {
            _Link* link = ring->links->links[k];
            if (link->order == 5) continue;
            link->order = 5;
            changed = true;
        }
    }
    if (orient && molecule->main) orientLinks(molecule->main);
    return changed;
}

int CSmiles::ForceAromatic(_Molecule* molecule, bool orient) {
    ForceExtendedAromatic(molecule, orient);
    while (ForceRingAromatic(molecule, orient)) {
    }
    return 0;
}
