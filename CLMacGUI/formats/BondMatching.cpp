// Maximum matchings and Kekule forms; see BondMatching.h.
#include "CLMacGUI/formats/BondMatching.h"

#include <algorithm>
#include <array>
#include <climits>
#include <map>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <queue>
#include <unordered_map>
#include <unordered_set>

#include "CLMacGUI/formats/ElementValences.h"
#include "CLMacGUI/formats/ForeignText.h"
#include "CLMacGUI/model/Molecule.h"

namespace {

// Edmonds' algorithm on one connected component (local indices): each
// unmatched vertex in turn is the root of a search for an augmenting path,
// odd cycles (blossoms) contracted to their base as they are met.
class Blossoms {
  public:
    Blossoms(const std::vector<std::vector<int>>& adjacent, std::vector<int>* mate, const std::vector<char>& optional)
        : adjacent_(adjacent), mate_(*mate), optional_(optional), n_(int(adjacent.size())) {}

    void Run() {
        for (int v = 0; v < n_; ++v) {
            if (mate_[size_t(v)] != -1 || optional_[size_t(v)]) continue;
            int end = FindPath(v);
            while (end != -1) {  // flip the path's edges
                const int previous = parent_[size_t(end)], next = mate_[size_t(previous)];
                mate_[size_t(end)] = previous;
                mate_[size_t(previous)] = end;
                end = next;
            }
        }
    }

  private:
    int CommonBase(int a, int b) {
        std::vector<char> seen(size_t(n_), 0);
        for (;;) {
            a = base_[size_t(a)];
            seen[size_t(a)] = 1;
            if (mate_[size_t(a)] == -1) break;
            a = parent_[size_t(mate_[size_t(a)])];
        }
        for (;;) {
            b = base_[size_t(b)];
            if (seen[size_t(b)]) return b;
            b = parent_[size_t(mate_[size_t(b)])];
        }
    }

    void MarkPath(int v, int b, int child) {
        while (base_[size_t(v)] != b) {
            inBlossom_[size_t(base_[size_t(v)])] = inBlossom_[size_t(base_[size_t(mate_[size_t(v)])])] = 1;
            parent_[size_t(v)] = child;
            child = mate_[size_t(v)];
            v = parent_[size_t(mate_[size_t(v)])];
        }
    }

    // The unmatched end of an augmenting path from root, or -1.
    int FindPath(int root) {
        used_.assign(size_t(n_), 0);
        parent_.assign(size_t(n_), -1);
        base_.resize(size_t(n_));
        for (int i = 0; i < n_; ++i) base_[size_t(i)] = i;
        used_[size_t(root)] = 1;
        std::queue<int> queue;
        queue.push(root);
        while (!queue.empty()) {
            const int v = queue.front();
            queue.pop();
            for (int to : adjacent_[size_t(v)]) {
                if (base_[size_t(v)] == base_[size_t(to)] || mate_[size_t(v)] == to) continue;
                if (to == root || (mate_[size_t(to)] != -1 && parent_[size_t(mate_[size_t(to)])] != -1)) {
                    const int b = CommonBase(v, to);
                    inBlossom_.assign(size_t(n_), 0);
                    MarkPath(v, b, to);
                    MarkPath(to, b, v);
                    for (int i = 0; i < n_; ++i) {
                        if (!inBlossom_[size_t(base_[size_t(i)])]) continue;
                        base_[size_t(i)] = b;
                        if (!used_[size_t(i)]) {
                            used_[size_t(i)] = 1;
                            queue.push(i);
                        }
                    }
                } else if (parent_[size_t(to)] == -1) {
                    parent_[size_t(to)] = v;
                    if (mate_[size_t(to)] == -1) return to;
                    used_[size_t(mate_[size_t(to)])] = 1;
                    queue.push(mate_[size_t(to)]);
                }
            }
        }
        return -1;
    }

    const std::vector<std::vector<int>>& adjacent_;
    std::vector<int>& mate_;
    const std::vector<char>& optional_;
    const int n_;
    std::vector<char> used_, inBlossom_;
    std::vector<int> parent_, base_;
};

// The valence an atom of an aromatic system reaches with one double bond,
// by element and formal charge; 0 for elements that take none.
int AromaticValence(const _Center* atom) {
    const CFraction q = GetCenterFormalCharge(atom);
    const int charge = q.numerator == kFormalChargeUnset || q.denominator != 1 ? 0 : q.numerator;
    switch (atom->atomicNumber) {
        case 6: return 4 - std::abs(charge);
        case 5: return 3 - charge;
        case 7:
        case 15: return 3 + charge;
        case 8:
        case 16:
        case 34:
        case 52: return 2 + charge;
        default: return 0;
    }
}

// Whether the atom has room for one double bond among its aromatic links.
bool HasRoom(const _Center* atom) {
    int valence = 0;
    bool aromatic = false;
    for (int32_t k = 0; k < atom->linkCount; ++k) {
        const int order = atom->links[k]->order;
        aromatic = aromatic || order == 5;
        if (order == 5) valence += 1;
        else if (order >= 1 && order <= 4) valence += order;
    }
    return aromatic && valence < AromaticValence(atom);
}

}  // namespace

std::vector<int> MaximumMatching(int n, const std::vector<std::pair<int, int>>& edges, const std::vector<int>* start,
                                 const std::vector<char>* optional) {
    std::vector<int> mate(size_t(n > 0 ? n : 0), -1);
    std::vector<std::vector<int>> adjacent(mate.size());
    for (const auto& [u, v] : edges) {
        if (u < 0 || v < 0 || u >= n || v >= n || u == v) continue;
        adjacent[size_t(u)].push_back(v);
        adjacent[size_t(v)].push_back(u);
    }
    if (start && start->size() == mate.size()) {
        mate = *start;
    } else {
        // Greedy start: most vertices are matched without a search.
        for (const auto& [u, v] : edges)
            if (u >= 0 && v >= 0 && u < n && v < n && u != v && mate[size_t(u)] == -1 && mate[size_t(v)] == -1) {
                mate[size_t(u)] = v;
                mate[size_t(v)] = u;
            }
    }
    // Components one by one, so that each search resets only its own.
    std::vector<int> component(mate.size(), -1);
    for (int start = 0; start < n; ++start) {
        if (component[size_t(start)] != -1) continue;
        std::vector<int> members = {start};
        component[size_t(start)] = start;
        for (size_t i = 0; i < members.size(); ++i)
            for (int w : adjacent[size_t(members[i])])
                if (component[size_t(w)] == -1) {
                    component[size_t(w)] = start;
                    members.push_back(w);
                }
        if (members.size() < 2) continue;
        std::vector<int> local(mate.size(), -1);
        for (size_t i = 0; i < members.size(); ++i) local[size_t(members[i])] = int(i);
        std::vector<std::vector<int>> localAdjacent(members.size());
        std::vector<int> localMate(members.size(), -1);
        std::vector<char> localOptional(members.size(), 0);
        for (size_t i = 0; i < members.size(); ++i) {
            if (optional && size_t(members[i]) < optional->size()) localOptional[i] = (*optional)[size_t(members[i])];
            for (int w : adjacent[size_t(members[i])]) localAdjacent[i].push_back(local[size_t(w)]);
            const int m = mate[size_t(members[i])];
            localMate[i] = m == -1 ? -1 : local[size_t(m)];
        }
        Blossoms(localAdjacent, &localMate, localOptional).Run();
        for (size_t i = 0; i < members.size(); ++i)
            mate[size_t(members[i])] = localMate[i] == -1 ? -1 : members[size_t(localMate[i])];
    }
    return mate;
}

namespace {

// A maximum matching whose vertices join by tiers (tier[v], from 0): as
// each tier joins, the earlier tiers' free vertices look for partners
// first, this tier's ending their paths only; then this tier's own look.
// A vertex once matched stays matched, so of an odd set a vertex of the
// latest tier is the one left free.
std::vector<int> TieredMatching(int n, const std::vector<std::pair<int, int>>& edges, const std::vector<int>& tier) {
    const int top = tier.empty() ? 0 : *std::max_element(tier.begin(), tier.end());
    std::vector<int> mate;
    for (int t = 0; t <= top; ++t) {
        if (std::find(tier.begin(), tier.end(), t) == tier.end()) continue;
        std::vector<std::pair<int, int>> within;
        for (const auto& [u, v] : edges)
            if (tier[size_t(u)] <= t && tier[size_t(v)] <= t) within.emplace_back(u, v);
        if (mate.empty()) {
            mate = MaximumMatching(n, within);
            continue;
        }
        std::vector<char> optional(size_t(n), 0);
        for (int v = 0; v < n; ++v) optional[size_t(v)] = tier[size_t(v)] == t;
        mate = MaximumMatching(n, within, &mate, &optional);
        mate = MaximumMatching(n, within, &mate);
    }
    if (mate.empty()) mate.assign(size_t(std::max(n, 0)), -1);
    return mate;
}

// Whether an atom holds a lone pair better than a pi bond: group 15, and
// any atom below the second period (a silolide's Si-, whose Si=C bond is
// weak).
bool HoldsPairBetter(const _Center* atom) {
    return OuterElectrons(atom->atomicNumber) == 5 || PeriodOf(atom->atomicNumber) > 2;
}

// The tier an atom joins a matching in: those that hold a lone pair better
// after the others, group 16 last, so that of an odd aromatic ring the
// atom left without its double bond is the one that holds a charge best
// (a pyrrolide's N-).
int HeteroTier(const _Center* atom) {
    return OuterElectrons(atom->atomicNumber) == 6 ? 2 : HoldsPairBetter(atom) ? 1 : 0;
}

// Whether an atom of aromatic links without room can lend a lone pair to
// a double bond as a cation: N and P of three bonds, O and S of two
// (pyridinium, phosphininium, pyrylium, thiopyrylium).
bool LendsAromaticPair(const _Center* atom) {
    const int outer = OuterElectrons(atom->atomicNumber);
    if ((outer != 5 && outer != 6) || PeriodOf(atom->atomicNumber) < 2) return false;
    int links = 0;
    for (int32_t k = 0; k < atom->linkCount; ++k) links += atom->links[k]->order != 0;
    return links == 8 - outer;
}

}  // namespace

std::vector<int> KekuleOrders(const _Structure* structure) {
    std::vector<int> orders(size_t(structure->linkCount));
    std::unordered_map<const _Center*, int> vertex;  // atoms with room -> matching vertex
    for (int32_t i = 0; i < structure->centreCount; ++i)
        if (HasRoom(structure->centres[i])) vertex.emplace(structure->centres[i], int(vertex.size()));
    const int n = int(vertex.size());
    std::vector<std::pair<int, int>> edges;
    std::vector<int32_t> edgeLink;
    for (int32_t i = 0; i < structure->linkCount; ++i) {
        const _Link* link = structure->links[i];
        orders[size_t(i)] = link->order == 5 ? 1 : link->order;
        if (link->order != 5 || !link->a || !link->b) continue;
        const auto u = vertex.find(link->a), v = vertex.find(link->b);
        if (u == vertex.end() || v == vertex.end()) continue;
        edges.emplace_back(u->second, v->second);
        edgeLink.push_back(i);
    }
    std::vector<int> mate = MaximumMatching(n, edges);
    std::vector<const _Center*> atoms(size_t(n), nullptr);
    for (const auto& [atom, v] : vertex) atoms[size_t(v)] = atom;
    // An odd system: matched again by tiers, so that the atom left without
    // its double bond is a heteroatom where one can be.
    if (std::count(mate.begin(), mate.end(), -1) > 0) {
        std::vector<int> tier(size_t(n), 0);
        for (int v = 0; v < n; ++v) tier[size_t(v)] = HeteroTier(atoms[size_t(v)]);
        mate = TieredMatching(n, edges, tier);
    }
    // An aromatic N or P of three bonds, or O or S of two, next to an atom
    // left without its double bond takes it as a cation (pyridinium, a
    // pyridine bound to a metal, pyrylium); the atoms already matched stay
    // matched.
    std::vector<const _Center*> added;
    for (int v = 0; v < n; ++v) {
        if (mate[size_t(v)] != -1) continue;
        for (int32_t k = 0; k < atoms[size_t(v)]->linkCount; ++k) {
            const _Link* link = atoms[size_t(v)]->links[k];
            const _Center* other = link->a == atoms[size_t(v)] ? link->b : link->a;
            if (link->order == 5 && other && LendsAromaticPair(other) && !vertex.count(other)) {
                vertex.emplace(other, int(vertex.size()));
                added.push_back(other);
            }
        }
    }
    if (!added.empty()) {
        edges.clear();
        edgeLink.clear();
        for (int32_t i = 0; i < structure->linkCount; ++i) {
            const _Link* link = structure->links[i];
            if (link->order != 5 || !link->a || !link->b) continue;
            const auto u = vertex.find(link->a), v = vertex.find(link->b);
            if (u == vertex.end() || v == vertex.end()) continue;
            edges.emplace_back(u->second, v->second);
            edgeLink.push_back(i);
        }
        mate.resize(vertex.size(), -1);
        mate = MaximumMatching(int(vertex.size()), edges, &mate);
    }
    for (size_t e = 0; e < edges.size(); ++e)
        if (mate[size_t(edges[e].first)] == edges[e].second) orders[size_t(edgeLink[e])] = 2;
    return orders;
}

namespace {

const _Center* Across(const _Link* link, const _Center* atom) { return link->a == atom ? link->b : link->a; }

// Bonds of non-zero order (the perceived neighbours).
int Neighbours(const _Center* atom) {
    int n = 0;
    for (int32_t k = 0; k < atom->linkCount; ++k) n += atom->links[k]->order != 0;
    return n;
}

// The valence an element reaches with the neighbours it has and its
// formal charge: of its valences at that charge (the periodic table's,
// IonValences) the lowest that its neighbours leave room for and that
// keeps its neighbours and lone pairs within the four places of an
// octet (S of four neighbours 6, as in a sulfate, not SF4's 4; of three,
// 4; P of four 5, of three 3); where none does, the lowest at least its
// neighbours (P- of six, 6), else as many as its neighbours (an N of four
// bonds is full). 0 for elements that take no multiple bond (metals,
// halogens, hydrogen).
int TargetValence(const _Center* atom) {
    const int z = atom->atomicNumber;
    if (!TakesMultipleBonds(z)) return 0;
    const int n = Neighbours(atom);
    const CFraction q = GetCenterFormalCharge(atom);
    const int charge = q.denominator == 1 ? q.numerator : 0;
    const int electrons = OuterElectrons(z) - charge;
    const std::vector<int> valences = IonValences(z, charge);
    for (int valence : valences)
        if (valence >= n && n + (electrons - valence) / 2 <= 4) return valence;
    for (int valence : valences)
        if (valence >= n) return valence;
    return n;
}

}  // namespace

namespace {

// Whether the bond is short enough to be more than single: a multiple
// bond is at least 0.1 A shorter than the single one (aromatic C-C 1.39
// for 1.53), a single bond between conjugated atoms at most 0.07 (1.46).
// So atoms short of their hydrogens (a file without them) get no double
// bonds along their single ones.
// With loose, any bond shorter than the single one: a structure drawn
// roughly (an ETKDG geometry) gives a trisubstituted C=C or an ester's
// C=O lengths up to the single bond's.
bool ShortForSingle(const _Link* link, bool loose = false) {
    const double margin = loose ? 0.0 : 0.06;
    double single = 0.0;
    findBondLength(link->a->atomicNumber, link->a->geometry, link->b->atomicNumber, link->b->geometry, 1, &single);
    return GetCenterDistance(link->a, link->b) < single - margin;
}

bool Open(const ValenceSettling& settling, const _Link* link) {
    return link->order != 0 && (!settling.open || settling.open->count(link));
}

int Valence(const _Center* atom) {
    int sum = 0;
    for (int32_t k = 0; k < atom->linkCount; ++k) sum += atom->links[k]->order;
    return sum;
}

// One round: each vertex (atoms with room, by `room`) gets at most one more
// bond order, by a maximum matching over the bonds between them; start
// carries a matching to extend. Returns the matching, links raised.
struct Round {
    const ValenceSettling* settling = nullptr;
    std::unordered_map<const _Center*, int> vertex;
    std::vector<const _Center*> atoms;
    std::vector<std::pair<int, int>> edges;
    std::vector<_Link*> edgeLink;
    void add(const _Center* atom) {
        if (vertex.emplace(atom, int(atoms.size())).second) atoms.push_back(atom);
    }
    bool loose = false;  // bonds up to the single bond's length count (ShortForSingle)
    std::unordered_set<const _Center*> lent;  // atoms that may lend a lone pair (LendLonePairs)
    void collectEdges(const _Structure* s) {
        edges.clear();
        edgeLink.clear();
        for (int32_t i = 0; i < s->linkCount; ++i) {
            _Link* link = s->links[i];
            if (link->order == 0 || link->order >= 3 || !Open(*settling, link)) continue;
            const auto u = vertex.find(link->a), v = vertex.find(link->b);
            if (u == vertex.end() || v == vertex.end() || !ShortForSingle(link, loose)) continue;
            edges.emplace_back(u->second, v->second);
            edgeLink.push_back(link);
        }
    }
    void raise(const std::vector<int>& mate) {
        for (size_t e = 0; e < edges.size(); ++e)
            if (mate[size_t(edges[e].first)] == edges[e].second) ++edgeLink[e]->order;
    }
};

bool Chalcogen(int z) { return OuterElectrons(z) == 6 && PeriodOf(z) >= 2; }

bool TerminalChalcogen(const _Center* atom) { return Chalcogen(atom->atomicNumber) && Neighbours(atom) == 1; }

// The bonds of non-zero order of an atom.
std::vector<_Link*> ModelLinks(const _Center* atom) {
    std::vector<_Link*> links;
    for (int32_t k = 0; k < atom->linkCount; ++k)
        if (atom->links[k]->order != 0) links.push_back(atom->links[k]);
    return links;
}

// Amides (and ureas, carbamates, imides): a carbon of three bonds, one to
// an O or S of no other bond and one to a nitrogen, takes its C=O before
// anything else is placed, so no C=N or C=C of the matching leaves the
// carbonyl a pair of radicals. Both atoms are settled.
void AmideCarbonyls(_Structure* s, const ValenceSettling& settling, std::unordered_set<const _Center*>* settled) {
    for (int32_t i = 0; i < s->centreCount; ++i) {
        const _Center* carbon = s->centres[i];
        if (carbon->atomicNumber != 6 || settled->count(carbon) || CenterHasFormalCharge(carbon)) continue;
        const std::vector<_Link*> links = ModelLinks(carbon);
        if (links.size() != 3 || Valence(carbon) != 3) continue;
        _Link* carbonyl = nullptr;
        int chalcogens = 0;
        bool nitrogen = false;
        for (_Link* link : links) {
            const _Center* other = Across(link, carbon);
            if (!other) continue;
            nitrogen = nitrogen || (other->atomicNumber == 7 && Neighbours(other) == 3);
            if ((other->atomicNumber == 8 || other->atomicNumber == 16) && Neighbours(other) == 1) {
                ++chalcogens;
                carbonyl = link;
            }
        }
        if (!nitrogen || chalcogens != 1 || !Open(settling, carbonyl) || !ShortForSingle(carbonyl, true)) continue;
        const _Center* oxygen = Across(carbonyl, carbon);
        if (settled->count(oxygen) || CenterHasFormalCharge(oxygen)) continue;
        carbonyl->order = 2;
        settled->insert(carbon);
        settled->insert(oxygen);
    }
}

// The bonds beyond an atom's octet (S of four neighbours 6 and of three 4,
// P of four 5: a sulfonyl's, a sulfate's, a phosphoryl's) go to its
// terminal oxygens and sulfurs before the matching, the most shortened
// bonds first, so that of a sulfonamide's or a sulfonyl imide's anion the
// N is the atom left short (S(=O)(=O)[N-]), not an O. The chalcogens made
// double, and the centre once full, are settled.
void HypervalentOxides(_Structure* s, const ValenceSettling& settling, std::unordered_set<const _Center*>* settled) {
    for (int32_t i = 0; i < s->centreCount; ++i) {
        const _Center* centre = s->centres[i];
        if (settled->count(centre)) continue;
        const CFraction q = GetCenterFormalCharge(centre);
        const int target = TargetValence(centre), octet = ChargedValence(centre->atomicNumber, q.denominator == 1 ? q.numerator : 0);
        int room = std::min(target - Valence(centre), target - octet);
        if (octet < 0 || target <= octet || room <= 0) continue;
        std::vector<std::pair<double, _Link*>> oxides;  // shortening (length over the single bond's), bond
        for (_Link* link : ModelLinks(centre)) {
            const _Center* oxygen = Across(link, centre);
            if (!TerminalChalcogen(oxygen) || settled->count(oxygen) || Valence(oxygen) >= TargetValence(oxygen)) continue;
            if (!Open(settling, link) || !ShortForSingle(link, true)) continue;
            double single = 0.0;
            findBondLength(link->a->atomicNumber, link->a->geometry, link->b->atomicNumber, link->b->geometry, 1, &single);
            oxides.emplace_back(single > 0 ? GetCenterDistance(link->a, link->b) / single : 1.0, link);
        }
        std::stable_sort(oxides.begin(), oxides.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t k = 0; k < oxides.size() && room > 0; ++k, --room) {
            oxides[k].second->order = 2;
            settled->insert(Across(oxides[k].second, centre));
        }
        if (Valence(centre) >= target) settled->insert(centre);
    }
}

// Azides and diazo groups, Y=N+=N- with Y a nitrogen or a carbon: a
// nitrogen of two bonds in a line (within 20 degrees), one of them to a
// nitrogen of no other bond, both short enough to be multiple. Both bonds
// become double; the three atoms are settled (no matching raises them:
// the end would otherwise take a triple bond and the middle stay N).
void CumulatedNitrogens(_Structure* s, const ValenceSettling& settling, std::unordered_set<const _Center*>* settled) {
    constexpr double kLinear = -0.94;  // cosine of 160 degrees
    for (int32_t i = 0; i < s->centreCount; ++i) {
        const _Center* middle = s->centres[i];
        if (middle->atomicNumber != 7) continue;
        const std::vector<_Link*> links = ModelLinks(middle);
        if (links.size() != 2) continue;
        for (int end = 0; end < 2; ++end) {
            const _Center* tip = Across(links[size_t(end)], middle);
            const _Center* other = Across(links[size_t(1 - end)], middle);
            if (!tip || !other || tip->atomicNumber != 7 || ModelLinks(tip).size() != 1) continue;
            if (other->atomicNumber != 7 && other->atomicNumber != 6) continue;
            const double u[3] = {tip->x - middle->x, tip->y - middle->y, tip->z - middle->z};
            const double v[3] = {other->x - middle->x, other->y - middle->y, other->z - middle->z};
            const double lengths = std::sqrt((u[0] * u[0] + u[1] * u[1] + u[2] * u[2]) * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
            if (lengths <= 0 || (u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) > kLinear * lengths) continue;
            if (!ShortForSingle(links[0]) || !ShortForSingle(links[1]) || settled->count(other)) continue;
            if (!Open(settling, links[0]) || !Open(settling, links[1])) continue;
            links[0]->order = links[1]->order = 2;
            settled->insert(middle);
            settled->insert(tip);
            settled->insert(other);
            break;
        }
    }
}


// A neutral atom of group 15 of three single bonds, or of group 16 of
// two, that can take a double bond as a cation: N+ and P+ as C and Si, O+
// and S+ as N and P.
bool CanBecomeOnium(const _Center* atom, int group, const std::unordered_set<const _Center*>& settled) {
    const int z = atom->atomicNumber;
    if (OuterElectrons(z) != group - 10 || PeriodOf(z) < 2 || settled.count(atom) || Neighbours(atom) != 18 - group)
        return false;
    for (int32_t k = 0; k < atom->linkCount; ++k)
        if (atom->links[k]->order > 1) return false;
    return true;
}

// Atoms the matching left short take a double bond from a three-linked
// nitrogen, which becomes N+: a nitrogen next to a short atom (nitro,
// N-oxides, amidinium), and, where the structure holds its hydrogens (so a
// short carbon is no missing hydrogen), any such nitrogen of the short
// atom's conjugated system, reached by an alternating path (dye cations:
// the charge of crystal violet or thioflavin T on an amino or ring
// nitrogen). Atoms already matched stay matched; a short one-linked O or
// S away from such a nitrogen stays short (O-) rather than draw the
// charge through a ring. Group 15 lends first (N+, P+: a phosphininium);
// where atoms are still short, group 16 (O+, S+: a pyrylium).
void LendLonePairs(_Structure* s, const std::unordered_set<const _Center*>& settled, int group, Round* round,
                   std::vector<int>* mate) {
    bool shortInside = false;  // a short atom other than a terminal O or S
    for (size_t v = 0; v < round->atoms.size(); ++v)
        shortInside = shortInside || ((*mate)[v] == -1 && !TerminalChalcogen(round->atoms[v]));
    const bool reachAcross = shortInside && HasHydrogens(s);
    const size_t before = round->atoms.size();
    for (size_t v = 0; v < before; ++v) {
        const _Center* atom = round->atoms[v];
        if ((*mate)[v] != -1 && !reachAcross) continue;
        for (int32_t k = 0; k < atom->linkCount; ++k) {
            const _Center* n = Across(atom->links[k], atom);
            if (n && atom->links[k]->order != 0 && !round->vertex.count(n) && CanBecomeOnium(n, group, settled))
                round->add(n);
        }
    }
    if (round->atoms.size() == before) return;
    const std::unordered_set<const _Center*> lent(round->atoms.begin() + long(before), round->atoms.end());
    round->lent.insert(lent.begin(), lent.end());
    std::vector<char> excluded(round->atoms.size(), 0);
    for (size_t v = 0; v < before; ++v) {
        const _Center* atom = round->atoms[v];
        if ((*mate)[v] != -1 || !TerminalChalcogen(atom)) continue;
        bool nextToLent = false;
        for (int32_t k = 0; k < atom->linkCount; ++k) nextToLent = nextToLent || lent.count(Across(atom->links[k], atom));
        excluded[v] = !nextToLent;
    }
    mate->resize(round->atoms.size(), -1);
    round->collectEdges(s);
    std::vector<std::pair<int, int>> edges;
    std::vector<_Link*> links;
    for (size_t e = 0; e < round->edges.size(); ++e) {
        if (excluded[size_t(round->edges[e].first)] || excluded[size_t(round->edges[e].second)]) continue;
        edges.push_back(round->edges[e]);
        links.push_back(round->edgeLink[e]);
    }
    round->edges = std::move(edges);
    round->edgeLink = std::move(links);
    // No path may join two lent atoms (two amines made iminium), of this
    // group or the one before.
    std::vector<char> optional(round->atoms.size(), 0);
    for (size_t v = 0; v < round->atoms.size(); ++v) optional[v] = round->lent.count(round->atoms[v]) > 0;
    *mate = MaximumMatching(int(round->atoms.size()), round->edges, mate, &optional);
}

// Whether the file (or its atom types) gives the atom no charge, not even 0.
bool Unstated(const _Center* atom) { return !CenterHasFormalCharge(atom); }

bool Halogen(int z) { return OuterElectrons(z) == 7 && PeriodOf(z) >= 2; }

// The orders each atom's charge is judged by: the given orders, aromatic
// counted 1 (callers pass a Kekule form).
struct OrderView {
    std::unordered_map<const _Link*, int> order;
    int of(const _Link* link) const {
        const auto found = order.find(link);
        const int o = found == order.end() ? link->order : found->second;
        return o == 5 ? 1 : o;
    }
    int valence(const _Center* atom) const {
        int sum = 0;
        for (int32_t k = 0; k < atom->linkCount; ++k) sum += of(atom->links[k]);
        return sum;
    }
};

// An atom one bond short whose missing bond is no hydrogen left out where
// the structure holds its hydrogens: an O or S of one single bond, the
// end =N- of an azide or diazo group, the C of a cyanide (C#N, one
// neighbour). Halogens without bonds are anions too.
bool AnionLike(const _Center* atom, const OrderView& view) {
    const int z = atom->atomicNumber, n = Neighbours(atom), valence = view.valence(atom);
    if (Halogen(z)) return n == 0;
    if (n != 1) return false;
    const _Center* only = nullptr;
    for (int32_t k = 0; k < atom->linkCount && !only; ++k)
        if (atom->links[k]->order != 0) only = Across(atom->links[k], atom);
    if (!only) return false;
    if (Chalcogen(z)) return valence == 1;
    if (z == 7) return valence == 2 && only->atomicNumber == 7;
    if (z == 6) return valence == 3 && only->atomicNumber == 7;
    return false;
}

// Whether the atom is a metal without bonds and without a charge that a
// salt holds as a cation (Na+, Mg2+, Zn2+, Al3+; BareIonCharge).
bool BareCation(const _Center* atom) {
    return BareIonCharge(atom->atomicNumber) > 0 && Neighbours(atom) == 0 && Unstated(atom);
}

// Whether the atom has fewer bonds than the first valence of its element
// at its charge (a metal without bonds aside, which is an ion).
bool ShortOfBonds(const _Center* atom, const OrderView& view) {
    const CFraction q = GetCenterFormalCharge(atom);
    const int first = ChargedValence(atom->atomicNumber, q.denominator == 1 ? q.numerator : 0);
    return first > 0 && view.valence(atom) < first && !BareCation(atom);
}

// Which atoms' missing bonds are none of a hydrogen's.
struct Completeness {
    // Anions may be placed here: the structure has C-H bonds (the file
    // carries its hydrogens), or the atom's fragment holds hydrogens, or
    // its only atoms short of bonds are anions (sulfate, azide, cyanide).
    std::unordered_set<const _Center*> complete;
    // Carbons too may be charged here (either sign): as complete, but a
    // fragment's own hydrogens count only where it has C-H bonds or no
    // carbon (a docking program's polar hydrogens leave carbons short).
    std::unordered_set<const _Center*> whole;
    // The fragment of each atom (an index of one of its atoms).
    std::unordered_map<const _Center*, int> fragment;
};

Completeness CompleteAtoms(const _Structure* s, const OrderView& view) {
    // The fragments: a union-find over the atoms' indexes (halving paths,
    // so a chain of 100,000 atoms costs no deep recursion).
    std::unordered_map<const _Center*, int> index;
    for (int32_t i = 0; i < s->centreCount; ++i) index[s->centres[i]] = i;
    std::vector<int> parent(size_t(s->centreCount));
    for (size_t i = 0; i < parent.size(); ++i) parent[i] = int(i);
    auto find = [&parent](int a) {
        while (parent[size_t(a)] != a) a = parent[size_t(a)] = parent[size_t(parent[size_t(a)])];
        return a;
    };
    bool carbonHydrogens = false;  // in the whole structure
    for (int32_t i = 0; i < s->linkCount; ++i) {
        const _Link* link = s->links[i];
        const auto a = index.find(link->a), b = index.find(link->b);
        if (link->order == 0 || a == index.end() || b == index.end()) continue;
        parent[size_t(find(a->second))] = find(b->second);
        const int pair = link->a->atomicNumber * link->b->atomicNumber;
        carbonHydrogens = carbonHydrogens || (pair == 6 && link->a->atomicNumber + link->b->atomicNumber == 7);
    }
    std::vector<char> incomplete(parent.size(), 0), hydrogens(parent.size(), 0), carbons(parent.size(), 0),
        carbonH(parent.size(), 0);
    for (int32_t i = 0; i < s->centreCount; ++i) {
        const _Center* atom = s->centres[i];
        const size_t r = size_t(find(i));
        hydrogens[r] = hydrogens[r] || atom->atomicNumber == 1;
        carbons[r] = carbons[r] || atom->atomicNumber == 6;
        if (atom->atomicNumber == 6)
            for (int32_t k = 0; k < atom->linkCount; ++k)
                carbonH[r] = carbonH[r] || (atom->links[k]->order != 0 && Across(atom->links[k], atom)->atomicNumber == 1);
        incomplete[r] = incomplete[r] || (ShortOfBonds(atom, view) && !AnionLike(atom, view));
    }
    Completeness known;
    for (int32_t i = 0; i < s->centreCount; ++i) {
        const size_t r = size_t(find(i));
        const bool sure = carbonHydrogens || !incomplete[r];
        if (sure || hydrogens[r]) known.complete.insert(s->centres[i]);
        if (sure || carbonH[r] || (hydrogens[r] && !carbons[r])) known.whole.insert(s->centres[i]);
        known.fragment[s->centres[i]] = int(r);
    }
    return known;
}

// The atoms whose charge the molecule's balance decides, in the order
// they are taken.
struct BalanceSites {
    std::vector<_Center*> metals;  // bare metals, cations where anions balance them
    std::vector<_Center*> sure;    // anions sure to be short: halides, atoms of complete fragments
    std::vector<_Center*> loose;   // anions that may want a hydrogen instead
    std::vector<_Center*> either;  // carbons of three bonds that may want a hydrogen: -1 or +1
    std::vector<_Center*> cations; // atoms one bond short that fit only a positive charge
    // Atoms that must take one of several charges (SF5: -1 or +1; a
    // halogen of four single bonds: +3 as perchlorate's, or +1), in the
    // order of preference.
    std::vector<std::pair<_Center*, std::vector<int>>> choices;
    int negativeRoom() const { return int(sure.size() + loose.size() + either.size()); }
    int positiveRoom() const { return int(either.size() + cations.size()); }
};

// Of the charges an atom must take one of, the first after which the
// sites can still balance the molecule; else the nearest to a balance.
int ChooseCharge(const std::vector<int>& charges, int total, const BalanceSites& sites) {
    int best = charges.front(), distance = INT_MAX;
    for (int charge : charges) {
        const int after = total + charge;
        const int off = after > sites.negativeRoom() ? after - sites.negativeRoom()
                        : after < -sites.positiveRoom() ? -sites.positiveRoom() - after
                                                         : 0;
        if (off < distance) best = charge, distance = off;
    }
    return best;
}

void SetCharge(_Center* atom, int charge) { atom->formalCharge = CFraction(charge, 1); }

// The charges an atom's bonds make certain are set (and counted); the
// atoms whose charge the balance decides are gathered.
BalanceSites GatherCharges(_Structure* s, const OrderView& view, const Completeness& known, bool stated,
                           ChargesPlaced* placed) {
    BalanceSites sites;
    for (int32_t i = 0; i < s->centreCount; ++i) {
        _Center* atom = s->centres[i];
        if (!Unstated(atom)) continue;
        const int z = atom->atomicNumber, valence = view.valence(atom);
        if (BareCation(atom)) {
            sites.metals.push_back(atom);
            continue;
        }
        // A metal of groups 1, 2 and 12 with bonds is coordinated: its
        // bonds say nothing of its charge; nor do a hydrogen's, whose bond
        // the distances missed where it has none.
        if (z == 1 || (BareIonCharge(z) > 0 && OuterElectrons(z) <= 2)) continue;
        // The charges at which the bonds fit the element: none where the
        // neutral element takes them (or the table says nothing).
        const std::vector<int> fits = ChargesFitting(z, valence, Neighbours(atom));
        if (fits.empty() || fits.front() == 0) continue;
        if (valence > ChargedValence(z, 0)) {
            // More bonds than the element's first valence: the charge is
            // certain (N+ and P+ of four as C and Si, B- and Al- of four as
            // C, O+ and S+ of three as N, P- and Sb- of six as S, I+ of
            // two as Te); where several fit, the balance chooses.
            if (fits.size() == 1) {
                SetCharge(atom, fits.front());
                ++placed->charged;
            } else {
                sites.choices.emplace_back(atom, fits);
            }
            continue;
        }
        // One bond short: an anion (a halide, N- of two bonds as O, O-
        // of one as F), or with a carbon's three bonds an ion of either
        // sign (a cyclopentadienide, an acetylide, a tropylium).
        const bool negative = FitsValence(z, -1, valence), positive = FitsValence(z, 1, valence);
        const bool halide = Halogen(z) && Neighbours(atom) == 0;
        if (negative && positive) {
            if (known.whole.count(atom)) sites.choices.push_back({atom, {-1, 1}});
            else sites.either.push_back(atom);
        } else if (negative) {
            const bool complete = known.complete.count(atom) > 0;
            if (complete && !halide && !stated && AnionLike(atom, view)) {
                SetCharge(atom, -1);
                ++placed->charged;
            } else if (complete || halide) {
                sites.sure.push_back(atom);
            } else {
                sites.loose.push_back(atom);
            }
        } else if (positive) {
            sites.cations.push_back(atom);
        }
    }
    // Of the atoms that may want a hydrogen instead, those of an acid's
    // anion go first (an O of a carboxylate or a phosphate: its neighbour
    // holds a double bond), then other chalcogens (an alcohol's O), then
    // the rest.
    auto rank = [&view](const _Center* atom) {
        if (!TerminalChalcogen(atom)) return 2;
        for (int32_t k = 0; k < atom->linkCount; ++k) {
            const _Center* centre = Across(atom->links[k], atom);
            if (atom->links[k]->order == 0 || !centre) continue;
            for (int32_t j = 0; j < centre->linkCount; ++j)
                if (view.of(centre->links[j]) >= 2) return 0;
        }
        return 1;
    };
    std::stable_sort(sites.loose.begin(), sites.loose.end(),
                     [&rank](const _Center* a, const _Center* b) { return rank(a) < rank(b); });
    return sites;
}

// The charges the molecule's balance decides: bare metals made cations
// where anions can balance them, the atoms of several fitting charges
// given the one the rest can balance, then the anions balance what
// positive charge is left (the chloride of a tetramethylammonium), and
// cations what negative charge.
void BalanceCharges(_Structure* s, const OrderView& view, const Completeness& known, bool stated,
                    const BalanceSites& sites, ChargesPlaced* placed) {
    // The balance: every charge stated or placed so far that the atom's
    // bonds explain (not a -1 stated on a carbon of four bonds).
    auto explained = [&view](const _Center* atom) {
        const CFraction q = GetCenterFormalCharge(atom);
        return q.denominator == 1 && FitsValence(atom->atomicNumber, q.numerator, view.valence(atom)) ? q.numerator : 0;
    };
    int total = 0;
    for (int32_t i = 0; i < s->centreCount; ++i) total += explained(s->centres[i]);
    // A metal is made a cation where its charge can be balanced: by the
    // atoms that may take a negative charge when the file states none,
    // else by the charges stated and certain alone.
    int room = stated ? 0 : sites.negativeRoom();
    for (const auto& [atom, charges] : sites.choices) room += !stated && charges.front() < 0;
    int metalCharge = 0;
    for (_Center* atom : sites.metals) {
        const int charge = BareIonCharge(atom->atomicNumber);
        if (total + charge > room) continue;
        SetCharge(atom, charge);
        total += charge;
        metalCharge += charge;
        ++placed->cations;
    }
    for (const auto& [atom, charges] : sites.choices) {
        const int charge = ChooseCharge(charges, total, sites);
        SetCharge(atom, charge);
        total += charge;
        ++placed->charged;
    }
    // An atom that may want a hydrogen instead, and an anion of another
    // kind than those placed at once, balance only the charge of other
    // ions (a salt's), not of their own fragment: C-[N+]-O without its
    // hydrogens keeps its O, and a histidine whose residue list gives its
    // ND1 a double bond beside its hydrogen keeps a neutral NE2.
    std::unordered_map<int, int> fragmentCharge;
    for (int32_t i = 0; i < s->centreCount; ++i) fragmentCharge[known.fragment.at(s->centres[i])] += explained(s->centres[i]);
    int balancing = 0;
    auto give = [&](_Center* atom, int charge, bool own) {
        const int f = known.fragment.at(atom);
        if (CenterHasFormalCharge(atom) || (!own && (total - fragmentCharge[f]) * charge >= 0)) return;
        SetCharge(atom, charge);
        total += charge;
        fragmentCharge[f] += charge;
        ++balancing;
    };
    for (_Center* atom : sites.sure)
        if (total > 0) give(atom, -1, AnionLike(atom, view));
    for (auto* list : {&sites.loose, &sites.either})
        for (_Center* atom : *list)
            if (total > 0) give(atom, -1, false);
    for (auto* list : {&sites.either, &sites.cations})
        for (_Center* atom : *list)
            if (total < 0) give(atom, 1, false);
    // The anions' charges that balance the metals are told with them.
    placed->charged += std::max(0, balancing - metalCharge);
}

}  // namespace

ChargesPlaced PlaceCharges(_Structure* s, const std::vector<int>& orders) {
    OrderView view;
    for (int32_t i = 0; i < s->linkCount && size_t(i) < orders.size(); ++i) view.order[s->links[i]] = orders[size_t(i)];
    // Without hydrogens an atom's missing bonds may be theirs: its charge
    // is then placed only to balance another's (a salt's anion). Where the
    // file states charges, the atoms it leaves blank take those their
    // bonds make certain, and the others only to balance.
    const Completeness known = CompleteAtoms(s, view);
    const bool stated = !std::all_of(s->centres, s->centres + s->centreCount, Unstated);
    ChargesPlaced placed;
    const BalanceSites sites = GatherCharges(s, view, known, stated, &placed);
    BalanceCharges(s, view, known, stated, sites, &placed);
    return placed;
}

namespace {

// A maximum matching of the atoms short of their valence (outside
// settled), joining in tiers: the others, then the atoms that hold a lone
// pair better than a pi bond (group 15, and those below period 2), then
// a one-linked O or S, then atoms whose valence reaches beyond their octet
// (S of three neighbours, P of four: a sulfonium's S keeps its three
// bonds), so that of an odd conjugated set the atom left short is the one
// that holds a charge best (a phenolate's O-, an azolate's or an imide's
// N-, not a ring carbon). As a tier joins, the earlier tiers' free atoms
// find partners first; an atom once matched stays matched.
std::vector<int> MatchShortAtoms(const _Structure* s, const std::unordered_set<const _Center*>& settled, Round* round) {
    std::vector<const _Center*> tiers[4];
    for (int32_t i = 0; i < s->centreCount; ++i) {
        const _Center* atom = s->centres[i];
        if (settled.count(atom) || Valence(atom) >= TargetValence(atom)) continue;
        const CFraction q = GetCenterFormalCharge(atom);
        const bool expanded = TargetValence(atom) > ChargedValence(atom->atomicNumber, q.denominator == 1 ? q.numerator : 0);
        tiers[expanded ? 3 : TerminalChalcogen(atom) ? 2 : HoldsPairBetter(atom) ? 1 : 0].push_back(atom);
    }
    std::vector<int> tier;
    for (int t = 0; t < 4; ++t)
        for (const _Center* atom : tiers[t]) round->add(atom), tier.push_back(t);
    round->collectEdges(s);
    return TieredMatching(int(round->atoms.size()), round->edges, tier);
}

}  // namespace

int OrdersFromValence(_Structure* s, const ValenceSettling& settling) {
    for (int32_t i = 0; i < s->linkCount; ++i)
        if (Open(settling, s->links[i])) s->links[i]->order = 1;
    std::unordered_set<const _Center*> settled;
    CumulatedNitrogens(s, settling, &settled);
    AmideCarbonyls(s, settling, &settled);
    HypervalentOxides(s, settling, &settled);
    // Double bonds: the atoms short of their valence, a one-linked O or S
    // last, so that of an odd conjugated set it is the one left short (a
    // phenolate's O-, not a ring carbon).
    Round first;
    first.settling = &settling;
    std::vector<int> mate = MatchShortAtoms(s, settled, &first);
    // Where the lengths left atoms short in a structure with its hydrogens
    // (so a short atom is no missing hydrogen), any bond shorter than a
    // single one may join them: a conjugated chain of doubles is placed
    // whole before a triple bond is looked for.
    if (HasHydrogens(s) && std::count(mate.begin(), mate.end(), -1) > 0) {
        first.loose = true;
        first.collectEdges(s);
        mate = MaximumMatching(int(first.atoms.size()), first.edges, &mate);
    }
    // The N+ of a nitrate or an iminium (and the O+ of a pyrylium) is lent
    // where a short atom is no missing hydrogen (the structure holds its
    // hydrogens) or a salt's anion needs it for its cation's balance.
    if (HasHydrogens(s) || std::any_of(s->centres, s->centres + s->centreCount, BareCation))
        for (int group : {15, 16}) LendLonePairs(s, settled, group, &first, &mate);
    first.raise(mate);
    // Triple and cumulated bonds: the atoms still short (cyanate's C#N,
    // its O left the O-).
    Round second;
    second.settling = &settling;
    second.raise(MatchShortAtoms(s, settled, &second));
    int multiple = 0;
    for (int32_t i = 0; i < s->linkCount; ++i) multiple += Open(settling, s->links[i]) && s->links[i]->order >= 2;
    const ChargesPlaced charges = PlaceCharges(s, KekuleOrders(s));
    if (settling.cations) *settling.cations = charges.cations;
    if (settling.charged) *settling.charged = charges.charged;
    if (settling.leftShort) {
        std::unordered_set<const _Center*> touched;
        for (int32_t i = 0; i < s->linkCount; ++i)
            if (Open(settling, s->links[i])) touched.insert(s->links[i]->a), touched.insert(s->links[i]->b);
        *settling.leftShort = 0;
        for (const _Center* atom : touched) *settling.leftShort += Valence(atom) < TargetValence(atom);
    }
    return multiple;
}

std::string PlacedOrdersNote(int placed, int cations, int charged) {
    std::vector<std::string> parts;
    if (placed > 0)
        parts.push_back("The file states no bond orders: " + ForeignCount(placed, "double or triple bond") +
                        " placed by the bond lengths and the atoms' valences.");
    if (cations > 0)
        parts.push_back("The file states no charges: " + ForeignCount(cations, "metal atom") +
                        (cations == 1 ? " without bonds taken as a cation, and the anion's charges placed to balance it."
                                      : " without bonds taken as cations, and the anions' charges placed to balance them."));
    if (charged > 0)
        parts.push_back(ForeignCount(charged, "formal charge") +
                        " placed where the file states none, by the atoms' bonds and the molecule's balance.");
    std::string note;
    for (const std::string& part : parts) note += (note.empty() ? "" : " ") + part;
    return note;
}

bool HasHydrogens(const _Structure* s) {
    for (int32_t i = 0; i < s->centreCount; ++i)
        if (s->centres[i]->atomicNumber == 1) return true;
    return false;
}


int KeepStatedChargesPossible(_Structure* s, const std::unordered_set<const _Link*>& open) {
    int lowered = 0;
    for (int32_t i = 0; i < s->centreCount; ++i) {
        const _Center* atom = s->centres[i];
        const CFraction q = GetCenterFormalCharge(atom);
        const bool stated = CenterHasFormalCharge(atom) && q.denominator == 1;
        if (!stated && TakesMultipleBonds(atom->atomicNumber)) continue;
        const std::vector<int> valences = IonValences(atom->atomicNumber, stated ? q.numerator : 0);
        const int most = TakesMultipleBonds(atom->atomicNumber) && !valences.empty() ? valences.back() : Neighbours(atom);
        std::vector<_Link*> multiple;
        for (int32_t k = 0; k < atom->linkCount; ++k)
            if (atom->links[k]->order >= 2 && atom->links[k]->order <= 4 && open.count(atom->links[k]))
                multiple.push_back(atom->links[k]);
        std::stable_sort(multiple.begin(), multiple.end(), [](const _Link* a, const _Link* b) { return a->order > b->order; });
        for (_Link* link : multiple) {
            const int excess = Valence(atom) - std::max(most, Neighbours(atom));
            if (excess <= 0) break;
            const int drop = std::min(excess, link->order - 1);
            link->order -= drop;
            lowered += drop > 0;
        }
    }
    return lowered;
}

bool IonContact(int a, int b) {
    auto anionSide = [](int z) { return z == 1 || (OuterElectrons(z) >= 5 && OuterElectrons(z) <= 7); };
    auto cationSide = [](int z) { return BareIonCharge(z) > 0 && OuterElectrons(z) <= 2; };
    return (cationSide(a) && anionSide(b)) || (cationSide(b) && anionSide(a));
}

int SeparateIonContacts(_Molecule* molecule, const std::unordered_set<const _Link*>* kept) {
    _Structure* s = molecule->main;
    std::vector<_Link*> contacts;
    for (int32_t i = 0; i < s->linkCount; ++i) {
        _Link* link = s->links[i];
        if (!link->a || !link->b || (kept && kept->count(link))) continue;
        if (IonContact(link->a->atomicNumber, link->b->atomicNumber)) contacts.push_back(link);
    }
    for (_Link* link : contacts) removeLink(molecule, link);
    return int(contacts.size());
}

void BondLoneHydrogens(_Molecule* molecule) {
    constexpr double kLoneHydrogenReach = 1.5;
    _Structure* s = molecule->main;
    std::vector<_Center*> lone;
    for (int32_t i = 0; i < s->centreCount; ++i)
        if (s->centres[i]->atomicNumber == 1 && s->centres[i]->linkCount == 0) lone.push_back(s->centres[i]);
    if (lone.empty()) return;
    auto index = [](double v) { return int64_t(std::floor(std::clamp(v / kLoneHydrogenReach, -1e15, 1e15))); };
    std::map<std::array<int64_t, 3>, std::vector<_Center*>> cells;
    for (int32_t i = 0; i < s->centreCount; ++i) {
        _Center* c = s->centres[i];
        if (c->atomicNumber > 1) cells[{index(c->x), index(c->y), index(c->z)}].push_back(c);
    }
    for (_Center* h : lone) {
        _Center* nearest = nullptr;
        double best = kLoneHydrogenReach;
        const std::array<int64_t, 3> at{index(h->x), index(h->y), index(h->z)};
        for (int64_t di = -1; di <= 1; ++di)
            for (int64_t dj = -1; dj <= 1; ++dj)
                for (int64_t dk = -1; dk <= 1; ++dk) {
                    auto found = cells.find({at[0] + di, at[1] + dj, at[2] + dk});
                    if (found == cells.end()) continue;
                    for (_Center* c : found->second) {
                        const double d = GetCenterDistance(h, c);
                        if (d < best) best = d, nearest = c;
                    }
                }
        if (nearest) insertLink(molecule, h, nearest, 1);
    }
}
