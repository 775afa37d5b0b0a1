// CSmiles: aromaticity perception by exact pi-electron counts (Smiles.h).
#include <algorithm>
#include <functional>
#include <queue>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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

// The fused ring systems of a molecule (rings joined by a shared centre),
// grown as the passes take them: from a ring, each time the lowest-numbered
// unnumbered ring that shares a centre with the system so far, its new
// centres appended in ring order. The centre order matters: the pi count
// promotes centres in that order and stops at the first that cannot take
// part. Candidates are found through an index of each centre's rings, so a
// text of thousands of pieces costs what its rings cost.
class RingSystems {
  public:
    explicit RingSystems(_Molecule* molecule) : molecule_(molecule) {
        centres_.resize(size_t(molecule->cycleCount));
        for (int32_t i = 0; i < molecule->cycleCount; ++i) {
            GetCycleCentersVector(molecule->cycles[i], &centres_[size_t(i)]);
            for (_Center* c : centres_[size_t(i)]) ringsOf_[c].push_back(i);
        }
    }
    // Grows atoms (the system so far) by ring i and the rings it reaches;
    // each ring taken in gets the number system and joins rings.
    void Grow(int32_t first, int system, std::vector<_Center*>* atoms, std::vector<_Cycle*>* rings) {
        std::unordered_set<const _Center*> in(atoms->begin(), atoms->end());
        std::priority_queue<int32_t, std::vector<int32_t>, std::greater<int32_t>> touching;
        std::vector<char> queued(centres_.size(), 0);
        auto take = [&](int32_t ring) {
            _Cycle* cycle = molecule_->cycles[ring];
            cycle->ringSystem = system;
            if (rings) rings->push_back(cycle);
            for (_Center* c : centres_[size_t(ring)]) {
                if (!in.insert(c).second) continue;
                atoms->push_back(c);
                for (int32_t other : ringsOf_[c])
                    if (!queued[size_t(other)] && molecule_->cycles[other]->ringSystem == 0) {
                        queued[size_t(other)] = 1;
                        touching.push(other);
                    }
            }
        };
        for (const _Center* c : *atoms) {
            auto found = ringsOf_.find(c);
            if (found == ringsOf_.end()) continue;
            for (int32_t other : found->second)
                if (!queued[size_t(other)] && molecule_->cycles[other]->ringSystem == 0) {
                    queued[size_t(other)] = 1;
                    touching.push(other);
                }
        }
        queued[size_t(first)] = 1;
        take(first);
        while (!touching.empty()) {
            const int32_t next = touching.top();
            touching.pop();
            if (molecule_->cycles[next]->ringSystem == 0) take(next);
        }
    }
    bool Touches(int32_t ring, const std::vector<_Center*>& atoms) const {
        for (const _Center* c : centres_[size_t(ring)])
            if (contains(atoms, c)) return true;
        return false;
    }

  private:
    _Molecule* molecule_;
    std::vector<std::vector<_Center*>> centres_;                      // each ring's centres in ring order
    std::unordered_map<const _Center*, std::vector<int32_t>> ringsOf_;  // centre -> its rings, in ring order
};

}  // namespace

bool CSmiles::GetExtendedAtomList(_Molecule* molecule, _Cycle* ring, std::vector<_Center*>& atoms, int system) {
    int32_t index = -1;
    for (int32_t i = 0; i < molecule->cycleCount && index < 0; ++i)
        if (molecule->cycles[i] == ring) index = i;
    if (index < 0) return false;
    RingSystems systems(molecule);
    if (!atoms.empty() && !systems.Touches(index, atoms)) return false;
    systems.Grow(index, system, &atoms, nullptr);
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

bool CSmiles::PassesHueckel(const CFraction& count, bool sawBoron, int wildcards) {
    if (sawBoron) return false;
    for (int extra = 0; extra <= 2 * wildcards && extra <= 4; ++extra) {
        CFraction total = count;
        total += CFraction(extra, 1);
        if (total < CFraction(2, 1)) continue;
        total -= CFraction(2, 1);
        if (total % 4 == CFraction(0, 1)) return true;
    }
    return false;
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
            if (GivesLonePairToRing(c, profile))
                c->geometry = kGeometryTrigonal;
            else
                return result;
        }
        bool subtractCharge = true;
        CFraction electrons(0, 1);
        switch (z) {
            case 5:
                // A borate B- holds a carbon's electrons and counts as one
                // (the [bH-] of borazine's ionic form); a neutral boron's
                // empty orbital keeps its set from passing.
                if (GetCenterFormalCharge(c) != CFraction(-1, 1)) result.boron = true;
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
            case 0:
                ++result.wildcards;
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

// A centre typed tetrahedral that a finished ring may still take as
// trigonal, giving it a lone pair: a nitrogen of three single links (the
// NH of pyrrole), an oxygen of two (furan), and, beyond those, what the
// same rings are written with in Kekule form: a sulphur of two single links
// (thiophene, thiazole) or a sulphonium of a single and a double link
// (thiopyrylium), a nitrogen anion of two single links (pyrrolide,
// tetrazolide) and a carbanion of three (cyclopentadienide). Their lower-case forms are
// trigonal from the text, so without these a Kekule text and its aromatic
// form were perceived apart and gave two canonical texts.
bool CSmiles::GivesLonePairToRing(const _Center* c, uint32_t profile) const {
    const int z = c->atomicNumber;
    if ((z == 7 && profile == 0x30) || (z == 8 && profile == 0x20)) return true;
    // A wildcard of single ring bonds may stand for an NH or an O.
    if (z == 0 && c->geometry != kGeometryLigandPoint && (profile & ~0xF0u) == 0 && c->linkCount <= 3) return true;
    const CFraction charge = GetCenterFormalCharge(c);
    const bool anion = charge == CFraction(-1, 1);
    return (z == 16 && profile == 0x20 && charge == CFraction(0, 1)) ||
           (z == 16 && profile == 0x110 && charge == CFraction(1, 1)) || (z == 7 && profile == 0x20 && anion) ||
           (z == 6 && profile == 0x30 && anion);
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
    RingSystems systems(molecule);
    int system = 0;
    std::vector<_Center*> atoms;
    std::vector<_Cycle*> rings;
    for (int32_t i = 0; i < molecule->cycleCount; ++i) {
        if (molecule->cycles[i]->ringSystem != 0) continue;
        atoms.clear();
        rings.clear();
        systems.Grow(i, ++system, &atoms, &rings);
        PiCount pi = CountPiElectrons(atoms, CountMode::Typing);
        if (!pi.eligible || !PassesHueckel(pi)) continue;
        // Setting a ring aromatic leaves every other ring's test as it was:
        // the rings' order does not matter.
        for (_Cycle* ring : rings)
            if (ringOrdersAllIn(ring, 5, 7)) setRingOrders(ring, 5);
    }
}

void CSmiles::ForceExtendedAromatic(_Molecule* molecule, bool orient) {
    for (int32_t i = 0; i < molecule->cycleCount; ++i) molecule->cycles[i]->ringSystem = 0;
    RingSystems systems(molecule);
    int system = 0;
    std::vector<_Center*> atoms;
    std::vector<_Cycle*> rings;
    for (int32_t i = 0; i < molecule->cycleCount; ++i) {
        if (molecule->cycles[i]->ringSystem != 0) continue;
        atoms.clear();
        rings.clear();
        systems.Grow(i, ++system, &atoms, &rings);
        if (HighConnected(atoms)) continue;
        PiCount pi = CountPiElectrons(atoms, CountMode::Extended);
        if (!pi.eligible || !PassesHueckel(pi)) continue;
        for (_Cycle* ring : rings) setRingOrders(ring, 5);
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
        if (!PassesHueckel(pi)) continue;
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

int CSmiles::CisTransMarkFrom(const _Link* link, const _Center* from) {
    return link->a == from ? link->cisTransMark : OppositeCisTransMark(link->cisTransMark);
}

void CSmiles::SetCisTransMarkFrom(_Link* link, const _Center* from, int mark) {
    link->cisTransMark = link->a == from ? mark : OppositeCisTransMark(mark);
}
