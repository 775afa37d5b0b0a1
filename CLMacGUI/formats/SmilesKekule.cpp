// Repair of double bonds that the local typing rules leave in impossible
// places (SmilesBondTypes.cpp).
//
// While a string is typed a nitrogen's untyped links are not counted, so
// in a few ring systems (an [n+] in fused rings, imidazolium, some atom
// orders of N-substituted imidazoles) the rules end with a carbon one bond
// short or a neutral NH with four bonds. Only there, the double bonds of
// that ring system are placed again as a Kekule matching: the rules' own
// double bonds are the starting matching, those at an over-filled atom are
// dropped, and augmenting paths join the atoms still short of one. Only
// links the text left untyped move. The new placement is kept when every
// atom of the system is then consistent; otherwise the system stays as
// typed. Systems the rules type consistently are never touched, so keys
// made from their structures do not move.
//
// A metal in the system (a chelate ring fused to the ligand's rings) stays
// outside the matching, and bonds to metals count as dative: they fill no
// valence of the ligand atom. Selenium and tellurium count as sulphur does
// (selenophene's carbons were left one bond short). Ring systems with
// another element than C, N, O and the chalcogens (P, B, Si) are left
// alone: their valences are not guessed here.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "CLMacGUI/formats/Radicals.h"
#include "CLMacGUI/formats/SmilesReader.h"
#include "CLMacGUI/formats/StringUtils.h"
#include "CLMacGUI/model/CalcSetup.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/Molecule.h"

namespace {

bool isHeavyChalcogen(int z) { return z == 16 || z == 34 || z == 52; }

bool repairableElement(int z) { return z == 6 || z == 7 || z == 8 || isHeavyChalcogen(z); }

bool isMetalLink(const _Link* l) {
    return (l->a && isBuilderMetal(l->a->atomicNumber)) || (l->b && isBuilderMetal(l->b->atomicNumber));
}

bool integerCharge(const _Center* c, int* charge) {
    CFraction q = GetCenterFormalCharge(c);
    if (q.denominator == 0 || q.numerator % q.denominator != 0) return false;
    *charge = q.numerator / q.denominator;
    return true;
}

struct LinkSums {
    int valence = 0;  // orders 1-4 summed, written hydrogens added
    int links = 0;    // links other than to metals
    bool pi = false;  // a link of order 2 to 5
    bool aromatic = false;
};

// Links to metals are left out (dative).
LinkSums linkSums(const _Center* c) {
    LinkSums s;
    for (int32_t k = 0; k < c->linkCount; ++k) {
        if (isMetalLink(c->links[k])) continue;
        ++s.links;
        int order = c->links[k]->order;
        if (order >= 1 && order <= 4) s.valence += order;
        s.pi = s.pi || (order >= 2 && order <= 5);
        s.aromatic = s.aromatic || order == 5;
    }
    if (c->explicitHydrogens > 0) s.valence += c->explicitHydrogens;
    return s;
}

// A trigonal atom without a pi bond that needs one: a neutral carbon, a
// neutral two-linked nitrogen written without brackets, or a bracket atom
// whose links and hydrogens leave exactly one bond free.
bool shortOfDoubleBond(const _Center* c, int charge, const LinkSums& s) {
    if (c->geometry != kGeometryTrigonal || s.pi) return false;
    if (c->atomicNumber == 6 && charge == 0) return true;
    // A neutral ring nitrogen written without brackets and with two links
    // (the 'n' of a tetrazolium) takes a double bond, not a hydrogen.
    if (c->atomicNumber == 7 && charge == 0 && c->explicitHydrogens < 0 && s.links == 2) return true;
    return c->explicitHydrogens >= 0 && s.valence + 1 == CSmiles::UsualValence(c->atomicNumber, charge);
}

// More bonds and hydrogens than the element takes at its charge. S, Se
// and Te may expand their valence and are not judged; nor are aromatic
// atoms.
bool overFilled(const _Center* c, int charge, const LinkSums& s) {
    if (isHeavyChalcogen(c->atomicNumber) || s.aromatic) return false;
    return s.valence > CSmiles::UsualValence(c->atomicNumber, charge);
}

// True when the atom's bonds do not fit its element, charge and hydrogens.
// Atoms of other elements or with a fractional charge are not judged.
bool wrongValence(const _Center* c) {
    int charge = 0;
    if (!repairableElement(c->atomicNumber) || !integerCharge(c, &charge)) return false;
    LinkSums s = linkSums(c);
    return shortOfDoubleBond(c, charge, s) || overFilled(c, charge, s);
}

// The links of one ring system that the text left untyped and the rules
// made single or double, between the system's atoms (by index).
struct FreeLink {
    _Link* link;
    int a, b;
};

class KekuleMatching {
  public:
    KekuleMatching(std::vector<_Center*> atoms, std::vector<FreeLink> links)
        : atoms_(std::move(atoms)), links_(std::move(links)) {}

    // Places the double bonds again; false (nothing changed) when the
    // system cannot be made consistent this way.
    bool Repair();

  private:
    bool StartFromTypedBonds();
    bool Augment(int start);
    void SetOrders();
    void RestoreOrders(const std::vector<int>& saved);

    std::vector<_Center*> atoms_;
    std::vector<FreeLink> links_;
    std::vector<char> needs_;                          // atom must end with one double bond
    std::vector<int> mate_;                            // partner by a double bond, or -1
    std::vector<std::vector<int>> adj_;                // free-link partners among needing atoms
};

// The rules' double bonds are kept where neither end is over-filled; an
// atom with two double free links is a placement this repair does not read.
bool KekuleMatching::StartFromTypedBonds() {
    const size_t n = atoms_.size();
    needs_.assign(n, 0);
    mate_.assign(n, -1);
    std::vector<char> over(n, 0);
    for (size_t i = 0; i < n; ++i) {
        int charge = 0;
        integerCharge(atoms_[i], &charge);
        LinkSums s = linkSums(atoms_[i]);
        over[i] = overFilled(atoms_[i], charge, s);
        needs_[i] = shortOfDoubleBond(atoms_[i], charge, s);
    }
    for (const FreeLink& f : links_) {
        if (f.link->order != 2) continue;
        for (int end : {f.a, f.b}) {
            if (mate_[static_cast<size_t>(end)] >= 0) return false;
        }
        mate_[static_cast<size_t>(f.a)] = f.b;
        mate_[static_cast<size_t>(f.b)] = f.a;
    }
    for (size_t i = 0; i < n; ++i) {
        int partner = mate_[i];
        if (partner < 0) continue;
        if (over[i] || over[static_cast<size_t>(partner)]) {
            // The partner of an over-filled atom still needs its double bond.
            needs_[i] = !over[i];
            mate_[i] = -1;
        } else {
            needs_[i] = 1;
        }
    }
    adj_.assign(n, {});
    for (const FreeLink& f : links_) {
        if (!needs_[static_cast<size_t>(f.a)] || !needs_[static_cast<size_t>(f.b)]) continue;
        adj_[static_cast<size_t>(f.a)].push_back(f.b);
        adj_[static_cast<size_t>(f.b)].push_back(f.a);
    }
    return true;
}

// Breadth-first search for an alternating path from an unmatched atom to
// another; flips it when found. Odd cycles are not contracted, so a path
// through one may be missed: the repair then gives up rather than guess.
bool KekuleMatching::Augment(int start) {
    const size_t n = atoms_.size();
    std::vector<int> parent(n, -1);
    std::vector<char> seen(n, 0);
    std::vector<int> queue{start};
    seen[static_cast<size_t>(start)] = 1;
    for (size_t head = 0; head < queue.size(); ++head) {
        const int x = queue[head];
        for (const int v : adj_[static_cast<size_t>(x)]) {
            const size_t vi = static_cast<size_t>(v);
            if (seen[vi] || v == mate_[static_cast<size_t>(x)]) continue;
            seen[vi] = 1;
            parent[vi] = x;
            if (mate_[vi] < 0) {
                for (int y = v;;) {
                    const int from = parent[static_cast<size_t>(y)];
                    const int next = mate_[static_cast<size_t>(from)];
                    mate_[static_cast<size_t>(y)] = from;
                    mate_[static_cast<size_t>(from)] = y;
                    if (from == start) return true;
                    y = next;
                }
            }
            const int w = mate_[vi];
            if (!seen[static_cast<size_t>(w)]) {
                seen[static_cast<size_t>(w)] = 1;
                queue.push_back(w);
            }
        }
    }
    return false;
}

void KekuleMatching::SetOrders() {
    for (const FreeLink& f : links_) f.link->order = mate_[static_cast<size_t>(f.a)] == f.b ? 2 : 1;
}

void KekuleMatching::RestoreOrders(const std::vector<int>& saved) {
    for (size_t k = 0; k < links_.size(); ++k) links_[k].link->order = saved[k];
}

bool KekuleMatching::Repair() {
    std::vector<int> saved;
    for (const FreeLink& f : links_) saved.push_back(f.link->order);
    if (!StartFromTypedBonds()) return false;
    for (size_t i = 0; i < atoms_.size(); ++i)
        if (needs_[i] && mate_[i] < 0 && !Augment(static_cast<int>(i))) return false;
    SetOrders();
    for (const _Center* c : atoms_) {
        if (!wrongValence(c)) continue;
        RestoreOrders(saved);
        return false;
    }
    return true;
}

// The atoms and free links of one ring system, its metals and their links
// left out; false when an atom is of another element or has a fractional
// charge.
bool collectSystem(const std::vector<_Cycle*>& cycles, const std::unordered_set<const _Link*>& untyped,
                   std::vector<_Center*>* atoms, std::vector<FreeLink>* links) {
    std::unordered_map<const _Center*, int> index;
    std::vector<_Center*> ring;
    for (const _Cycle* cycle : cycles) {
        ring.clear();
        GetCycleCentersVector(cycle, &ring);
        for (_Center* c : ring) {
            int charge = 0;
            if (isBuilderMetal(c->atomicNumber)) continue;
            if (!repairableElement(c->atomicNumber) || !integerCharge(c, &charge)) return false;
            if (index.emplace(c, static_cast<int>(atoms->size())).second) atoms->push_back(c);
        }
    }
    std::unordered_set<const _Link*> taken;
    for (const _Cycle* cycle : cycles) {
        for (int32_t k = 0; cycle->links && k < cycle->links->count; ++k) {
            _Link* link = cycle->links->links[k];
            if ((link->order != 1 && link->order != 2) || isMetalLink(link) || !untyped.count(link) ||
                !taken.insert(link).second)
                continue;
            links->push_back({link, index.at(link->a), index.at(link->b)});
        }
    }
    return true;
}

}  // namespace

void CSmilesReader::RepairRingDoubleBonds(_Molecule* molecule, const std::vector<_Link*>& untypedInText) {
    // The rings of each ring system (numbered by the aromaticity pass) that
    // has an atom whose valence is wrong.
    std::map<int, std::vector<_Cycle*>> faulty;
    for (int32_t i = 0; i < molecule->cycleCount; ++i) {
        const _Cycle* cycle = molecule->cycles[i];
        for (int32_t k = 0; cycle->links && k < cycle->links->count; ++k) {
            const _Link* link = cycle->links->links[k];
            if (wrongValence(link->a) || wrongValence(link->b)) {
                faulty[cycle->ringSystem];
                break;
            }
        }
    }
    if (faulty.empty()) return;
    for (int32_t i = 0; i < molecule->cycleCount; ++i) {
        auto system = faulty.find(molecule->cycles[i]->ringSystem);
        if (system != faulty.end()) system->second.push_back(molecule->cycles[i]);
    }
    const std::unordered_set<const _Link*> untyped(untypedInText.begin(), untypedInText.end());
    for (const auto& [number, cycles] : faulty) {
        (void)number;
        std::vector<_Center*> atoms;
        std::vector<FreeLink> links;
        if (collectSystem(cycles, untyped, &atoms, &links)) KekuleMatching(std::move(atoms), std::move(links)).Repair();
    }
}

// ================================================= conjugated systems
//
// The typing rules look at one ring or one bond at a time. In a conjugated
// system that runs through atoms outside the rings they find (the meso
// carbons of a porphyrin, the central carbon of a triarylmethane dye), they
// can take a ring for aromatic on its own and leave an atom of the system
// short of its double bond, or take a bare "n" for a pyrrole nitrogen and
// give it a hydrogen the text did not write. Such a system, checked against
// the text, gets its double bonds placed again as one Kekule structure.

namespace {

// Trigonal C, N, O and S, and the wildcards of aromatic rings (trigonal
// from the text: TypeAromaticWildcards).
bool systemAtom(const _Center* c) {
    if (!c || c->geometry != kGeometryTrigonal) return false;
    const int z = c->atomicNumber;
    return z == 0 || z == 6 || z == 7 || z == 8 || z == 16;
}

// What an atom asks of the matching: no double bond in the system, one, or
// (a wildcard, which may stand for an atom of either kind) one or none.
constexpr int kNeedsNone = 0, kNeedsOne = 1, kNeedsEither = 2;
// The matching's flag of an atom of such a need: 0 out, 1 to be matched,
// 2 matched only where another atom needs it.
char matchingFlag(int needs) { return needs == kNeedsOne ? 1 : needs == kNeedsEither ? 2 : 0; }

// The trigonal C, N, O and S atoms joined by links the text left untyped,
// and those links, by atom: atom i's links are links[first[i]] up to
// links[first[i + 1]] (indices into the graph's untyped links).
struct SystemGraph {
    std::vector<_Center*> atoms;  // by smilesScratch
    std::vector<int> first;
    std::vector<int> links;
    std::vector<_Link*> untyped;  // the system links, by index

    bool Has(const _Center* c, const _Link* l) const {
        const int i = c->smilesScratch;
        for (int k = first[static_cast<size_t>(i)]; k < first[static_cast<size_t>(i) + 1]; ++k)
            if (untyped[static_cast<size_t>(links[static_cast<size_t>(k)])] == l) return true;
        return false;
    }
};

SystemGraph systemGraph(_Structure* main, const std::vector<_Link*>& untypedInText) {
    SystemGraph g;
    for (_Link* l : untypedInText)
        if (systemAtom(l->a) && systemAtom(l->b) && !isMetalLink(l)) g.untyped.push_back(l);
    if (g.untyped.empty()) return g;
    const size_t n = static_cast<size_t>(main->centreCount);
    g.atoms.assign(main->centres, main->centres + n);
    for (size_t i = 0; i < n; ++i) g.atoms[i]->smilesScratch = static_cast<int32_t>(i);
    g.first.assign(n + 1, 0);
    for (const _Link* l : g.untyped) {
        ++g.first[static_cast<size_t>(l->a->smilesScratch) + 1];
        ++g.first[static_cast<size_t>(l->b->smilesScratch) + 1];
    }
    for (size_t i = 0; i < n; ++i) g.first[i + 1] += g.first[i];
    g.links.resize(static_cast<size_t>(g.first[n]));
    std::vector<int> fill(g.first.begin(), g.first.end() - 1);
    for (size_t k = 0; k < g.untyped.size(); ++k)
        for (const _Center* end : {g.untyped[k]->a, g.untyped[k]->b})
            g.links[static_cast<size_t>(fill[static_cast<size_t>(end->smilesScratch)]++)] = static_cast<int>(k);
    return g;
}

// Whether a written aromatic link from `c` is single in every Kekule form:
// its other end is a bracket atom whose links and written hydrogens already
// fill its valence (the "[S]" of a thiophene ring the canonical writer
// writes with ':' links), so it has no double bond to give.
bool singleAromaticLink(const _Link* l, const _Center* c) {
    const _Center* e = l->a == c ? l->b : l->a;
    int charge = 0;
    if (!e || e->explicitHydrogens < 0 || !isHeavyChalcogen(e->atomicNumber) || !integerCharge(e, &charge)) return false;
    return CSmiles::UsualValence(e->atomicNumber, charge) == linkSums(e).links + e->explicitHydrogens;
}

// The double bonds the atom takes inside the system, from what the text
// says of it: a bare atom has the usual valence (a lower-case carbon or a
// two-linked nitrogen one double bond, unless it has one outside the
// system), a bracket atom its written hydrogens and charge, a wildcard one
// or none (kNeedsEither) unless it has one outside. -1 when the text
// leaves it open (aromatic links written outside the system, valence
// beyond one double bond).
int systemNeeds(const _Center* c, const SystemGraph& g) {
    int charge = 0;
    if (!integerCharge(c, &charge)) return -1;
    int systemLinks = 0, outside = 0;
    bool outsideMultiple = false;
    for (int32_t k = 0; k < c->linkCount; ++k) {
        const _Link* l = c->links[k];
        if (isMetalLink(l)) continue;
        if (g.Has(c, l)) {
            ++systemLinks;
            continue;
        }
        const int order = l->order == 5 && singleAromaticLink(l, c) ? 1 : l->order;
        if (order < 1 || order > 3) return -1;
        outside += order;
        outsideMultiple = outsideMultiple || order > 1;
    }
    if (c->atomicNumber == 0) return outsideMultiple ? kNeedsNone : kNeedsEither;
    if (c->explicitHydrogens < 0) {
        if (charge != 0) return -1;
        switch (c->atomicNumber) {
            case 6: return outsideMultiple ? 0 : 1;
            case 7: return outsideMultiple || systemLinks + outside >= 3 ? 0 : 1;
            default: return 0;
        }
    }
    const int needs = CSmiles::UsualValence(c->atomicNumber, charge) - systemLinks - outside - c->explicitHydrogens;
    return needs == 0 || needs == 1 ? needs : -1;
}

// A matching over the given links (pairs of atom numbers) that pairs every
// atom flagged 1 in `open`, with one another or with atoms flagged 2 (which
// need not be paired), by depth-first search from the atom with fewest
// choices; false when there is none or the search runs too long (the atoms
// it looks at are counted, so a large system without a matching costs tens
// of milliseconds at most).
class PerfectMatching {
  public:
    PerfectMatching(size_t atoms, const std::vector<std::pair<int, int>>& links, const std::vector<char>& open)
        : open_(open), mate_(atoms, -1), first_(atoms + 1, 0) {
        for (const auto& [a, b] : links)
            if (usable(a, b)) ++first_[static_cast<size_t>(a) + 1], ++first_[static_cast<size_t>(b) + 1];
        for (size_t i = 0; i < atoms; ++i) first_[i + 1] += first_[i];
        next_.resize(static_cast<size_t>(first_[atoms]));
        std::vector<int> fill(first_.begin(), first_.end() - 1);
        for (const auto& [a, b] : links)
            if (usable(a, b)) {
                next_[static_cast<size_t>(fill[static_cast<size_t>(a)]++)] = b;
                next_[static_cast<size_t>(fill[static_cast<size_t>(b)]++)] = a;
            }
    }
    bool Find() { return search(); }
    int Mate(int atom) const { return mate_[static_cast<size_t>(atom)]; }

  private:
    // A link that may be double: both ends open, one of them to be paired.
    bool usable(int a, int b) const {
        const char fa = open_[static_cast<size_t>(a)], fb = open_[static_cast<size_t>(b)];
        return fa && fb && (fa == 1 || fb == 1);
    }
    bool search() {
        if (work_ > kWorkLimit) return false;
        int best = -1, fewest = INT32_MAX;
        for (size_t i = 0; i < open_.size() && fewest > 1; ++i, ++work_) {
            if (open_[i] != 1 || mate_[i] >= 0) continue;
            int choices = 0;
            for (int k = first_[i]; k < first_[i + 1]; ++k) choices += mate_[static_cast<size_t>(next_[static_cast<size_t>(k)])] < 0;
            if (choices < fewest) fewest = choices, best = static_cast<int>(i);
        }
        if (best < 0) return true;
        if (fewest == 0) return false;
        const size_t b = static_cast<size_t>(best);
        for (int k = first_[b]; k < first_[b + 1]; ++k) {
            const int v = next_[static_cast<size_t>(k)];
            const size_t vi = static_cast<size_t>(v);
            if (mate_[vi] >= 0) continue;
            mate_[b] = v;
            mate_[vi] = best;
            if (search()) return true;
            mate_[b] = mate_[vi] = -1;
            if (work_ > kWorkLimit) return false;
        }
        return false;
    }

    static constexpr long kWorkLimit = 20000000;
    const std::vector<char>& open_;
    std::vector<int> mate_;
    std::vector<int> first_;
    std::vector<int> next_;
    long work_ = 0;
};

// One connected system: its atoms' numbers in the graph, the double bonds
// each needs, and its links as pairs of positions in `atoms`.
struct PiSystem {
    std::vector<int> atoms;
    std::vector<int> needs;
    std::vector<int> links;  // indices into the graph's untyped links
    std::vector<std::pair<int, int>> pairs;
};

// Whether the typed orders already fit the text: every atom has as many
// double bonds in the system as it needs, save the atoms of aromatic
// (order 5) bonds, whose needing atoms must pair up over those bonds.
bool typedFits(const PiSystem& s, const SystemGraph& g) {
    const size_t n = s.atoms.size();
    std::vector<int> doubles(n, 0);
    std::vector<char> aromatic(n, 0), open(n, 0);
    std::vector<std::pair<int, int>> aromaticPairs;
    for (size_t k = 0; k < s.links.size(); ++k) {
        const int order = g.untyped[static_cast<size_t>(s.links[k])]->order;
        const auto [a, b] = s.pairs[k];
        if (order == 2) ++doubles[static_cast<size_t>(a)], ++doubles[static_cast<size_t>(b)];
        if (order == 5) {
            aromatic[static_cast<size_t>(a)] = aromatic[static_cast<size_t>(b)] = 1;
            aromaticPairs.push_back(s.pairs[k]);
        }
    }
    bool anyOpen = false;
    for (size_t i = 0; i < n; ++i) {
        if (aromatic[i] && doubles[i] == 0) {
            open[i] = matchingFlag(s.needs[i]);
            anyOpen = anyOpen || open[i] == 1;
        } else if (s.needs[i] == kNeedsEither ? doubles[i] > 1 : doubles[i] != s.needs[i]) {
            return false;
        }
    }
    return !anyOpen || PerfectMatching(n, aromaticPairs, open).Find();
}

}  // namespace

int CSmilesReader::RadicalElectrons(const _Molecule* molecule) {
    int unpaired = 0;
    for (int32_t i = 0; molecule && molecule->main && i < molecule->main->centreCount; ++i) {
        const _Center* c = molecule->main->centres[i];
        int charge = 0;
        if (!c || c->explicitHydrogens < 0 || !MainGroupElement(c->atomicNumber) || !integerCharge(c, &charge))
            continue;
        const LinkSums s = linkSums(c);
        if (s.aromatic) continue;
        int neighbours = c->explicitHydrogens;
        for (int32_t k = 0; k < c->linkCount; ++k) {
            const int order = c->links[k]->order;
            neighbours += !isMetalLink(c->links[k]) && order >= 1 && order <= 4;
        }
        unpaired += GroundStateUnpaired(c->atomicNumber, ValenceElectrons(c->atomicNumber) - charge, s.valence,
                                        neighbours);
    }
    return unpaired;
}

void CSmilesReader::KekulizeConjugatedSystems(_Molecule* molecule, const std::vector<_Link*>& untypedInText) {
    const SystemGraph g = systemGraph(molecule->main, untypedInText);
    if (g.untyped.empty()) return;
    std::vector<int> position(g.atoms.size(), -1);
    std::vector<char> linkTaken(g.untyped.size(), 0);
    for (size_t start = 0; start < g.atoms.size(); ++start) {
        if (position[start] >= 0 || g.first[start] == g.first[start + 1]) continue;
        PiSystem s;
        position[start] = 0;
        s.atoms.push_back(static_cast<int>(start));
        bool known = true;
        for (size_t at = 0; at < s.atoms.size(); ++at) {
            const size_t i = static_cast<size_t>(s.atoms[at]);
            s.needs.push_back(systemNeeds(g.atoms[i], g));
            known = known && s.needs.back() >= 0;
            for (int k = g.first[i]; k < g.first[i + 1]; ++k) {
                const int link = g.links[static_cast<size_t>(k)];
                if (linkTaken[static_cast<size_t>(link)]) continue;
                linkTaken[static_cast<size_t>(link)] = 1;
                const _Link* l = g.untyped[static_cast<size_t>(link)];
                const size_t other = static_cast<size_t>((l->a == g.atoms[i] ? l->b : l->a)->smilesScratch);
                if (position[other] < 0) {
                    position[other] = static_cast<int>(s.atoms.size());
                    s.atoms.push_back(static_cast<int>(other));
                }
                s.links.push_back(link);
            }
        }
        if (!known) continue;
        for (int link : s.links) {
            const _Link* l = g.untyped[static_cast<size_t>(link)];
            s.pairs.emplace_back(position[static_cast<size_t>(l->a->smilesScratch)],
                                 position[static_cast<size_t>(l->b->smilesScratch)]);
        }
        if (typedFits(s, g)) continue;
        std::vector<char> open(s.atoms.size());
        for (size_t i = 0; i < s.atoms.size(); ++i) open[i] = matchingFlag(s.needs[i]);
        PerfectMatching matching(s.atoms.size(), s.pairs, open);
        if (!matching.Find()) continue;
        for (size_t k = 0; k < s.links.size(); ++k)
            g.untyped[static_cast<size_t>(s.links[k])]->order = matching.Mate(s.pairs[k].first) == s.pairs[k].second ? 2 : 1;
        // The written aromatic links the placement counted as single become
        // single, so the Kekule structure is whole (aromaticity is perceived
        // again from it): half aromatic, half double, an atom would count
        // one valence too many and lose its hydrogen.
        for (const int i : s.atoms) {
            const _Center* c = g.atoms[static_cast<size_t>(i)];
            for (int32_t k = 0; k < c->linkCount; ++k)
                if (c->links[k]->order == 5 && singleAromaticLink(c->links[k], c)) c->links[k]->order = 1;
        }
    }
}

// ================================================= atoms no molecule has

namespace {

// Valence electrons of the judged main-group elements, with whether the
// element may expand its octet (third row and beyond); 0 for elements that
// are not judged (metals, noble gases, the rest).
struct ValenceShell {
    int electrons;
    bool expands;
};

ValenceShell valenceShell(int z) {
    switch (z) {
        case 1: return {1, false};
        case 5: return {3, false};
        case 6: return {4, false};
        case 7: return {5, false};
        case 8: return {6, false};
        case 9: return {7, false};
        case 14: return {4, true};
        case 15: return {5, true};
        case 16: return {6, true};
        case 17: return {7, true};
        case 33: return {5, true};
        case 34: return {6, true};
        case 35: return {7, true};
        case 52: return {6, true};
        case 53: return {7, true};
        default: return {0, false};
    }
}

// The bonds an atom takes at most: its valence electrons less its charge,
// each bond using one; without an expanded octet also at most the shell's
// vacancies (two for hydrogen, eight less the electrons otherwise). -1 when
// the charge takes more electrons than the shell holds, gives a shell that
// cannot expand more than it holds full, or, on an atom of the second row
// (boron to fluorine), is above +2: "[C+3]", "[N+3]", "[O+4]" leave a
// carbon one electron and the others two, which no molecule has.
int mostBonds(int z, int charge) {
    const ValenceShell shell = valenceShell(z);
    const int electrons = shell.electrons - charge;
    const int full = z == 1 ? 2 : 8;
    if (electrons < 0 || (!shell.expands && electrons > full)) return -1;
    if (z >= 5 && z <= 9 && charge > 2) return -1;
    return shell.expands ? electrons : std::min(electrons, full - electrons);
}

// A neutral nitrogen written with five bonds (N(=O)=O) is kept as written;
// with four (a neutral "[NH4]") it would hold nine electrons.
bool allowedBonds(int z, int charge, int used) {
    const int most = mostBonds(z, charge);
    return used <= most || (z == 7 && charge == 0 && used == 5);
}

// Bonds counted against that limit: orders 1 to 4, an aromatic bond as one
// (the Kekule structure decides which take a second), written hydrogens.
// Zero-order links (ligand ties) and bonds to metals (dative, as the ring
// repair counts them) take none.
int bondsUsed(const _Center* c) {
    int used = c->explicitHydrogens > 0 ? c->explicitHydrogens : 0;
    for (int32_t k = 0; k < c->linkCount; ++k) {
        if (isMetalLink(c->links[k])) continue;
        const int order = c->links[k]->order;
        if (order >= 1 && order <= 4) used += order;
        if (order == 5) used += 1;
    }
    return used;
}

// Whether an atom written aromatic ended without the double bond it needs:
// a bracket atom by its written hydrogens and charge ("[cH2]" needs none),
// a bare one by its element (shortOfDoubleBond).
// A bracket atom's single links to metals count here: the "[nH]" of a
// chelate ring (ethylenediamine at Cu or Co, as the canonical writer writes
// a five-ring N of three single links) has no bond free for a double one.
bool aromaticWithoutDoubleBond(const _Center* c, int charge) {
    const LinkSums s = linkSums(c);
    if (c->explicitHydrogens >= 0) {
        int metalSingles = 0;
        for (int32_t k = 0; k < c->linkCount; ++k) metalSingles += isMetalLink(c->links[k]) && c->links[k]->order == 1;
        return c->geometry == kGeometryTrigonal && !s.pi &&
               s.valence + metalSingles + 1 == CSmiles::UsualValence(c->atomicNumber, charge);
    }
    return shortOfDoubleBond(c, charge, s);
}

}  // namespace

int CSmilesReader::CheckWrittenAtoms(std::string* errorText, int* errorPosition) const {
    for (size_t i = 0; i < writtenAtoms_.size(); ++i) {
        const WrittenAtom& w = writtenAtoms_[i];
        const _Center* c = w.centre;
        const int z = c->atomicNumber;
        int charge = 0;
        if (valenceShell(z).electrons == 0 || !integerCharge(c, &charge)) continue;
        std::string symbol = atomLUT[z].label;
        if (w.lowerCase) symbol = ToLower(symbol);
        std::string why;
        const int most = mostBonds(z, charge), used = bondsUsed(c);
        if (most < 0)
            why = "cannot carry the charge " + std::string(charge > 0 ? "+" : "") + std::to_string(charge) + ".";
        else if (!allowedBonds(z, charge, used))
            why = "has " + std::to_string(used) + " bonds" + (c->explicitHydrogens > 0 ? " and hydrogens" : "") +
                  "; it takes at most " + std::to_string(most) + ".";
        else if (w.lowerCase && aromaticWithoutDoubleBond(c, charge))
            why = "is written aromatic, but no placement of double bonds gives it one.";
        if (why.empty()) continue;
        *errorText += "Atom " + std::to_string(i + 1) + " (" + symbol + ") " + why;
        *errorPosition = w.position;
        return kSmilesImpossibleAtom;
    }
    return 0;
}
