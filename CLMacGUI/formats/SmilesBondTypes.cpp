// Bond typing of a parsed SMILES graph: geometry codes for the atoms, then
// bond orders for the untyped (order 7) links, by rules on bond profiles.
//
//   GrowCycles
//   SetAtomTypes          codes from element and written bonds
//   SetBondTypesPass1     aromatic systems (CSmiles), single rings, sp2 rules
//   SetAtomTypes          (nothing left at 0)
//   SetBondTypesPass2     sp3 ends single; then sp2 rules and one default
//                         single bond in turn until nothing is untyped
//   RepairRingDoubleBonds ring systems left with a wrong valence get their
//                         double bonds placed again (SmilesKekule.cpp)
//   KekulizeConjugatedSystems  so do whole conjugated systems whose double
//                         bonds do not fit the text (SmilesKekule.cpp)
//
// Profiles: one hexadecimal digit per bond order (GetCenterBondProfile);
// below, u untyped (digit 7), s single, d double, t triple, a aromatic.
#include <algorithm>
#include <initializer_list>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "CLMacGUI/formats/SmilesReader.h"
#include "CLMacGUI/model/Molecule.h"

namespace {

constexpr int kUntyped = 7;

constexpr uint32_t k1u = 0x10000000, k2u = 0x20000000, k3u = 0x30000000;
constexpr uint32_t k1u1s = 0x10000010, k2u1s = 0x20000010, k1u2s = 0x10000020;
constexpr uint32_t k1u1d = 0x10000100, k2u1d = 0x20000100, k1u1d1s = 0x10000110;
constexpr uint32_t k1u1t = 0x10001000;
constexpr uint32_t k1u1a = 0x10100000, k2u1a = 0x20100000, k1u1a1s = 0x10100010, k1u2a = 0x10200000;

int digit(uint32_t profile, int k) { return static_cast<int>((profile >> (4 * k)) & 0xF); }

bool isOneOf(uint32_t profile, std::initializer_list<uint32_t> values) {
    for (uint32_t v : values)
        if (profile == v) return true;
    return false;
}

bool isHalogen(int z) { return z == 9 || z == 17 || z == 35 || z == 53; }

// Written hydrogens count as single links.
uint32_t effectiveProfile(const _Center* c) {
    uint32_t profile = GetCenterBondProfile(c);
    if (c->explicitHydrogens > 0) profile += 16u * static_cast<uint32_t>(c->explicitHydrogens);
    return profile;
}

// ------------------------------------------------------------ rule tests

bool CarbonDoubleOK(uint32_t p) { return isOneOf(p, {k1u, k2u, k3u, k1u1s, k2u1s, k1u2s}); }
bool CarbonDoubleForced(const _Center* c) {
    return !CenterHasFormalCharge(c) && isOneOf(effectiveProfile(c), {k1u, k1u1s, k1u2s});
}
bool CarbonAromaticOK(uint32_t p) { return isOneOf(p, {k2u, k3u, k2u1s, k1u1a, k2u1a, k1u1a1s}); }
bool CarbonAromaticForced(const _Center* c) { return isOneOf(effectiveProfile(c), {k1u1a, k1u1a1s}); }
bool CarbonSingleOK(uint32_t p) { return isOneOf(p, {k2u, k3u, k2u1s, k1u1d, k2u1d, k1u1d1s, k2u1a, k1u2a}); }
bool CarbonSingleForced(const _Center* c) {
    return !CenterHasFormalCharge(c) && isOneOf(effectiveProfile(c), {k1u1d, k1u1t, k2u1d, k1u1d1s, k1u2a});
}
// A positive nitrogen takes four bonds: "[nH2+]" of one link (guanidinium,
// an iminium) still needs its double bond.
bool positive(const _Center* c) {
    const CFraction charge = GetCenterFormalCharge(c);
    return charge.numerator != kFormalChargeUnset && charge > CFraction(0, 1);
}
bool NitrogenDoubleOK(uint32_t p) { return isOneOf(p, {k2u, k1u1s, k1u}); }
bool NitrogenSingleForced(const _Center* c) {
    return !positive(c) && isOneOf(effectiveProfile(c), {k3u, k2u1s, k1u2s});
}
bool NitrogenDoubleForced(const _Center* c) { return effectiveProfile(c) == (positive(c) ? k1u2s : k1u1s); }

// Element codes of the sp2 rules: c, n, o, s for trigonal partners, c2 and
// n2 for linear ones, x4 for any tetrahedral one, x for a terminal halogen,
// and none.
enum class Sp2Code { None, C, N, O, S, C2, N2, X4, X };

Sp2Code trigonalCode(int z) {
    switch (z) {
        case 6: return Sp2Code::C;
        case 7: return Sp2Code::N;
        case 8: return Sp2Code::O;
        case 16: return Sp2Code::S;
        default: return Sp2Code::None;
    }
}

Sp2Code partnerCode(const _Center* b) {
    switch (b->geometry) {
        case kGeometryTrigonal: return trigonalCode(b->atomicNumber);
        case kGeometryTetrahedral: return Sp2Code::X4;
        case kGeometryLinear:
            return b->atomicNumber == 6 ? Sp2Code::C2 : b->atomicNumber == 7 ? Sp2Code::N2 : Sp2Code::None;
        case kGeometryTerminal: return isHalogen(b->atomicNumber) ? Sp2Code::X : Sp2Code::None;
        default: return Sp2Code::None;
    }
}

// Sweeps of a rule over the untyped links in link order until a sweep
// changes nothing, as plain repeated sweeps would run it: a link's rule
// reads only its two ends (elements, geometry codes, charges, hydrogens and
// the orders of their links), so only the untyped links next to a change
// are looked at again, later in the same sweep or in the next one. A text
// of many pieces then costs what its changes cost, not pieces x links.
class Sp2Sweeps {
  public:
    explicit Sp2Sweeps(_Structure* main) : main_(main) {
        index_.reserve(size_t(main->linkCount));
        for (int32_t i = 0; i < main->linkCount; ++i) index_.emplace(main->links[i], i);
    }
    void MarkAllUntyped() {
        for (int32_t i = 0; i < main_->linkCount; ++i)
            if (main_->links[i]->order == kUntyped) next_.insert(i);
    }
    // The untyped links at the ends of a link that has just changed.
    void MarkAround(const _Link* link) {
        for (const _Center* end : {link->a, link->b}) {
            for (int32_t k = 0; end && k < end->linkCount; ++k) {
                const _Link* other = end->links[k];
                if (other->order != kUntyped) continue;
                const int32_t i = index_.at(other);
                (running_ && i > cursor_ ? now_ : next_).insert(i);
            }
        }
    }
    // rule(link) sets the link and returns true, or leaves it.
    template <typename Rule>
    void Run(Rule rule) {
        running_ = true;
        while (!next_.empty()) {
            now_.swap(next_);
            while (!now_.empty()) {
                cursor_ = *now_.begin();
                now_.erase(now_.begin());
                _Link* link = main_->links[cursor_];
                if (rule(link)) MarkAround(link);
            }
        }
        running_ = false;
    }

  private:
    _Structure* main_;
    std::unordered_map<const _Link*, int32_t> index_;  // link -> its place in the main array
    std::set<int32_t> now_, next_;                      // this sweep's links still to look at; the next sweep's
    int32_t cursor_ = -1;                               // the link being looked at in a sweep
    bool running_ = false;                              // inside Run: later links join this sweep
};

bool ringIsSimple(const _Cycle* ring) {
    for (int32_t i = 0; ring->links && i < ring->links->count; ++i) {
        const CyclePtrArray* rings = ring->links->links[i]->rings;
        if (rings && rings->count > 1) return false;
    }
    return true;
}

// A centre of two links outside rings with a triple bond or two double
// bonds (diazonium's N+, allene, CO2, azide, diazomethane) is linear: typed
// by element, such nitrogens and cumulated carbons were built bent.
void MakeSpCentresLinear(_Structure* main) {
    for (int32_t i = 0; i < main->centreCount; ++i) {
        _Center* c = main->centres[i];
        if (c->linkCount != 2 || c->explicitHydrogens > 0) continue;
        int doubles = 0, triples = 0;
        bool inRing = false;
        for (int32_t k = 0; k < 2; ++k) {
            const _Link* l = c->links[k];
            doubles += l->order == 2;
            triples += l->order == 3;
            inRing = inRing || (l->rings && l->rings->count > 0);
        }
        if (!inRing && (doubles == 2 || triples >= 1)) c->geometry = kGeometryLinear;
    }
}

// The middle nitrogen of an azide or a diazo group written without its
// bond characters, as the canonical writer writes them ("[n-][n+]nC",
// "[n-][n+]c"): an N+ of two untyped chain links, one of them to an N- of
// no other link, takes both links double (Y=N+=N-). The local rules would
// type them single, and the group would come back as a chain of radicals.
void TypeCumulatedNitrogens(_Structure* main) {
    for (int32_t i = 0; i < main->centreCount; ++i) {
        _Center* c = main->centres[i];
        if (c->atomicNumber != 7 || c->linkCount != 2 || c->explicitHydrogens > 0 || !(c->formalCharge == CFraction(1, 1)))
            continue;
        bool terminalAnion = false, open = true;
        for (int32_t k = 0; k < 2; ++k) {
            const _Link* l = c->links[k];
            const _Center* other = l->a == c ? l->b : l->a;
            open = open && l->order == kUntyped && !(l->rings && l->rings->count > 0);
            terminalAnion = terminalAnion || (other->atomicNumber == 7 && other->linkCount == 1 &&
                                              other->formalCharge == CFraction(-1, 1) && other->explicitHydrogens <= 0);
        }
        if (!open || !terminalAnion) continue;
        c->links[0]->order = 2;
        c->links[1]->order = 2;
    }
}

}  // namespace

// ============================================================ atom types

void CSmilesReader::SetAtomTypes(_Molecule* molecule, bool /*secondPass*/) {
    _Structure* main = molecule->main;
    for (int32_t i = 0; i < main->centreCount; ++i) {
        _Center* c = main->centres[i];
        if (c->geometry != kGeometryNone) continue;
        uint32_t p = GetCenterBondProfile(c);
        int code = kGeometryTetrahedral;
        switch (c->atomicNumber) {
            case 1:
                code = p == 0x10 ? kGeometryTerminal : kGeometryTetrahedral;
                break;
            case 9:
            case 17:
            case 35:
            case 53:
                code = kGeometryTerminal;
                break;
            case 6:
                if (digit(p, 3))
                    code = kGeometryLinear;
                else if (digit(p, 2) || digit(p, 5))
                    code = kGeometryTrigonal;
                else if (c->formalCharge == CFraction(1, 1) &&
                         c->linkCount + std::max(c->explicitHydrogens, 0) == 3)
                    code = kGeometryTrigonal;  // a carbocation (tropylium's CH+) is planar
                break;
            case 5:
            case 8:
                code = kGeometryTrigonal;
                break;
            case 0:
                // A wildcard takes the shape its written bonds give it.
                if (digit(p, 3)) code = kGeometryLinear;
                else if (digit(p, 2) || digit(p, 5)) code = kGeometryTrigonal;
                break;
            case 16:
                // Two single bonds, or the aromatic bonds of "[S]" as the
                // canonical writer writes a thiophene-type sulphur.
                code = p == 0x20 || (digit(p, 5) == 2 && (p & ~0xF00000u) == 0) ? kGeometryTrigonal
                                                                                : kGeometryTetrahedral;
                break;
            case 7:
                if (digit(p, 2) || digit(p, 5)) {
                    code = kGeometryTrigonal;
                } else if ((p & ~0xF0u) == 0) {
                    // All single: trigonal in a ring of only unset and
                    // trigonal centres (a pyrrole-type nitrogen).
                    const _Cycle* ring = CenterIsInCycle(c);
                    bool flat = ring != nullptr;
                    if (ring) {
                        std::vector<_Center*> centres;
                        GetCycleCentersVector(ring, &centres);
                        for (const _Center* r : centres)
                            flat = flat && (r->geometry == kGeometryNone || r->geometry == kGeometryTrigonal);
                    }
                    if (flat) code = kGeometryTrigonal;
                }
                break;
            default:
                break;
        }
        c->geometry = code;
    }
}

// ============================================================ bond passes

void CSmilesReader::SetBondTypesPass1(_Molecule* molecule) {
    ExtendedRingBondTypes(molecule);
    RingBondTypes(molecule);
    Sp2BondTypes(molecule);
}

void CSmilesReader::SetBondTypesPass2(_Molecule* molecule) {
    Sp3BondTypes(molecule);
    // Sweeps of the sp2 rules, then one default single bond (the first
    // untyped link), in turn until nothing is untyped. Untyped links only
    // become typed, so the first open one is found from where the last was.
    Sp2Sweeps sweeps(molecule->main);
    sweeps.MarkAllUntyped();
    _Structure* main = molecule->main;
    int32_t open = 0;
    for (;;) {
        sweeps.Run([this](_Link* link) { return Sp2Link(link); });
        while (open < main->linkCount && main->links[open]->order <= 5) ++open;
        if (open == main->linkCount) break;
        main->links[open]->order = 1;
        sweeps.MarkAround(main->links[open]);
    }
}

void CSmilesReader::RingBondTypes(_Molecule* molecule) {
    for (int32_t i = 0; i < molecule->cycleCount; ++i) {
        _Cycle* ring = molecule->cycles[i];
        if (!ringIsSimple(ring)) continue;
        std::vector<_Center*> atoms;
        GetCycleCentersVector(ring, &atoms);
        PiCount pi = CountPiElectrons(atoms, CountMode::RingTyping);
        if (!pi.eligible || pi.boron || pi.count < CFraction(2, 1)) continue;
        LinkPtrArray* links = ring->links;
        if (PassesHueckel(pi.count, false, pi.wildcards)) {
            bool open = true;
            for (int32_t k = 0; k < links->count; ++k)
                open = open && (links->links[k]->order == 5 || links->links[k]->order == kUntyped);
            for (int32_t k = 0; open && k < links->count; ++k) links->links[k]->order = 5;
            continue;
        }
        // An even ring without oxygen that fails the count alternates,
        // single first, in the order its bonds were made.
        bool allUntyped = true;
        for (int32_t k = 0; k < links->count; ++k) allUntyped = allUntyped && links->links[k]->order == kUntyped;
        if (atoms.size() % 2 != 0 || pi.oxygen || !allUntyped) continue;
        for (int32_t k = 0; k < links->count; ++k) links->links[k]->order = k % 2 == 0 ? 1 : 2;
    }
}

void CSmilesReader::Sp2BondTypes(_Molecule* molecule) {
    Sp2Sweeps sweeps(molecule->main);
    sweeps.MarkAllUntyped();
    sweeps.Run([this](_Link* link) { return Sp2Link(link); });
}

bool CSmilesReader::Sp2Link(_Link* link) {
    if (link->order != kUntyped || !link->a || !link->b) return false;
    _Center* first = link->a;
    _Center* second = link->b;
    int firstCode = first->geometry, secondCode = second->geometry;
    int set = firstCode == kGeometryTrigonal ? Sp2(link, first, second) : 0;
    if (!set && secondCode == kGeometryTrigonal) set = Sp2(link, second, first);
    return set != 0;
}

int CSmilesReader::Sp2(_Link* link, _Center* a, _Center* b) {
    using C = Sp2Code;
    const Sp2Code codeA = trigonalCode(a->atomicNumber);
    const Sp2Code codeB = partnerCode(b);
    const uint32_t pA = GetCenterBondProfile(a);
    const uint32_t pB = GetCenterBondProfile(b);
    int order = 0;
    if (codeA == C::C && codeB == C::C) {
        if (CarbonDoubleForced(a) && CarbonDoubleOK(pB))
            order = 2;
        else if (CarbonAromaticForced(a) && CarbonAromaticOK(pB))
            order = 5;
        else if (CarbonSingleForced(a) && CarbonSingleOK(pB))
            order = 1;
    } else if (codeA == C::N && codeB == C::C) {
        if (NitrogenDoubleOK(pA) && CarbonDoubleForced(b))
            order = 2;
        else if (NitrogenSingleForced(a) && CarbonSingleOK(pB))
            order = 1;
        else if (NitrogenDoubleForced(a) && CarbonDoubleOK(pB))
            order = 2;
    } else if (codeA == C::C && codeB == C::N) {
        if (CarbonDoubleForced(a) && NitrogenDoubleOK(pB))
            order = 2;
        else if (CarbonSingleOK(pA) && NitrogenSingleForced(b))
            order = 1;
        else if (CarbonDoubleOK(pA) && NitrogenDoubleForced(b))
            order = 2;
    } else if (codeA == C::N && codeB == C::N) {
        if (NitrogenSingleForced(a) || NitrogenSingleForced(b)) {
            order = 1;
        } else if (NitrogenDoubleForced(a) && NitrogenDoubleOK(pB)) {
            order = 2;
        } else if (a->explicitHydrogens == 0 && b->explicitHydrogens == 0) {
            // The ends of an azide-like N=N.
            if (pA == k1u && pB == k2u) {
                order = 2;
                a->geometry = kGeometryTerminal;
                b->geometry = kGeometryLinear;
            } else if (pA == k2u && pB == k1u) {
                order = 2;
                a->geometry = kGeometryLinear;
                b->geometry = kGeometryTerminal;
            }
        }
    } else if (codeA == C::N && codeB == C::N2) {
        if (b->explicitHydrogens == 0 && pB == k1u1d && pA == k2u) order = 2;
    } else if (codeA == C::C && codeB == C::C2) {
        if (CarbonSingleOK(pA) && pB == k1u1t) order = 1;
    } else if (codeA == C::O || codeA == C::S || codeB == C::O || codeB == C::S || codeB == C::X4 ||
               (codeB == C::X && pB == k1u)) {
        order = 1;
    }
    if (order) link->order = order;
    return order != 0;
}

void CSmilesReader::Sp3BondTypes(_Molecule* molecule) {
    _Structure* main = molecule->main;
    for (int32_t i = 0; i < main->linkCount; ++i) {
        _Link* link = main->links[i];
        if (link->order != kUntyped) continue;
        if ((link->a && link->a->geometry == kGeometryTetrahedral) ||
            (link->b && link->b->geometry == kGeometryTetrahedral))
            link->order = 1;
    }
}

int CSmilesReader::DefaultBondTypes(_Molecule* molecule) {
    _Structure* main = molecule->main;
    for (int32_t i = 0; i < main->linkCount; ++i) {
        if (main->links[i]->order <= 5) continue;
        main->links[i]->order = 1;
        return 1;
    }
    return 0;
}

// ============================================================ the whole

namespace {

bool unchargedAtom(const _Center* c) {
    return c->formalCharge.numerator == kFormalChargeUnset || c->formalCharge.numerator == 0;
}

// The link of an aromatic ring nitrogen (two ring links, neither written
// double or single) written double to an oxygen of no other link; null
// when there is none. A chain "n" (the writer's sp2 nitrogen: "O=[n](=O)c",
// "O=n[O]") is no N-oxide, nor a ring "n" whose ring double bond is
// written too ("O=[n]1=cccc c1": five bonds, as written).
_Link* ringNitrogenOxygen(const _Center* n) {
    if (n->atomicNumber != 7 || n->linkCount != 3 || n->explicitHydrogens > 0 || !unchargedAtom(n)) return nullptr;
    _Link* oxide = nullptr;
    int ringLinks = 0;
    for (int32_t k = 0; k < n->linkCount; ++k) {
        _Link* l = n->links[k];
        const _Center* o = l->a == n ? l->b : l->a;
        ringLinks += l->rings && l->rings->count > 0 && (l->order == kUntyped || l->order == 5);
        if (l->order == 2 && o && o->atomicNumber == 8 && o->linkCount == 1 && o->explicitHydrogens <= 0 &&
            unchargedAtom(o))
            oxide = l;
    }
    return ringLinks == 2 ? oxide : nullptr;
}

}  // namespace

void CSmilesReader::TypeAromaticWildcards() {
    for (const WrittenAtom& w : writtenAtoms_) {
        _Center* c = w.centre;
        if (c->atomicNumber != 0 || c->geometry == kGeometryLigandPoint) continue;
        for (int32_t k = 0; k < c->linkCount; ++k) {
            const _Link* l = c->links[k];
            const _Center* other = l->a == c ? l->b : l->a;
            if (l->order == kUntyped && l->rings && l->rings->count > 0 && other && other->atomicNumber != 0 &&
                other->geometry == kGeometryTrigonal) {
                c->geometry = kGeometryTrigonal;
                break;
            }
        }
    }
}

void CSmilesReader::SeparateAromaticNOxides() {
    for (const WrittenAtom& w : writtenAtoms_) {
        _Link* oxide = w.lowerCase ? ringNitrogenOxygen(w.centre) : nullptr;
        if (!oxide) continue;
        _Center* o = oxide->a == w.centre ? oxide->b : oxide->a;
        oxide->order = 1;
        w.centre->formalCharge = CFraction(1, 1);
        o->formalCharge = CFraction(-1, 1);
        w.centre->explicitHydrogens = o->explicitHydrogens = 0;
    }
}

int CSmilesReader::ReadGraph(_Molecule* molecule, const std::string& text, std::string* errorText,
                             int* errorPosition) {
    errorText->clear();
    *errorPosition = 0;
    Reset(text);
    if (text.empty()) return 0;
    int status = Parse(molecule);
    if (status) {
        *errorPosition = position_;
        DumpErrors(status, errorText);
        return status;
    }
    status = DeleteIncompleteLinks(molecule, errorText);
    if (status) return status;
    GrowCycles(molecule);
    SeparateAromaticNOxides();
    TypeAromaticWildcards();
    // The links the text left untyped, which the repairs after the rules
    // may make double; not those of a bracket atom written in capitals,
    // whose unwritten bonds are single as the text has them: its free
    // valence is a radical's ([O][O] is not O=O). A wildcard of an aromatic
    // ring is no radical: it takes what the ring needs of it.
    std::unordered_set<const _Center*> capitalBrackets;
    for (const WrittenAtom& w : writtenAtoms_)
        if (!w.lowerCase && w.centre->explicitHydrogens >= 0 &&
            !(w.centre->atomicNumber == 0 && w.centre->geometry == kGeometryTrigonal))
            capitalBrackets.insert(w.centre);
    std::vector<_Link*> untyped;
    untyped.reserve(static_cast<size_t>(molecule->main->linkCount));
    for (int32_t i = 0; i < molecule->main->linkCount; ++i) {
        _Link* l = molecule->main->links[i];
        if (l->order == kUntyped && !capitalBrackets.count(l->a) && !capitalBrackets.count(l->b)) untyped.push_back(l);
    }
    TypeCumulatedNitrogens(molecule->main);
    SetAtomTypes(molecule, false);
    SetBondTypesPass1(molecule);
    SetAtomTypes(molecule, true);
    SetBondTypesPass2(molecule);
    RepairRingDoubleBonds(molecule, untyped);
    KekulizeConjugatedSystems(molecule, untyped);
    status = CheckWrittenAtoms(errorText, errorPosition);
    if (status) return status;
    MakeSpCentresLinear(molecule->main);
    // Every link so far is one the text wrote; hydrogens grown later follow.
    for (MarkedCentre& m : marked_) m.textLinks = m.centre->linkCount;
    return 0;
}
