// Maximum matchings and Kekule forms; see BondMatching.h.
#include "CLMacGUI/formats/BondMatching.h"

#include <algorithm>
#include <array>
#include <map>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <queue>
#include <unordered_map>
#include <unordered_set>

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
    // An aromatic nitrogen of three bonds next to an atom left without its
    // double bond takes it as N+ (pyridinium, a pyridine bound to a metal);
    // the atoms already matched stay matched.
    std::vector<const _Center*> atoms(size_t(n), nullptr);
    for (const auto& [atom, v] : vertex) atoms[size_t(v)] = atom;
    std::vector<const _Center*> added;
    for (int v = 0; v < n; ++v) {
        if (mate[size_t(v)] != -1) continue;
        for (int32_t k = 0; k < atoms[size_t(v)]->linkCount; ++k) {
            const _Link* link = atoms[size_t(v)]->links[k];
            const _Center* other = link->a == atoms[size_t(v)] ? link->b : link->a;
            if (link->order == 5 && other && other->atomicNumber == 7 && !vertex.count(other)) {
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
// formal charge; 0 for elements that take no multiple bond (metals,
// halogens, hydrogen). A charged atom takes the valence of the atom its
// electrons make it like: N+ and O+ 4 and 3, N- and O- 2 and 1, C+ and C- 3.
int TargetValence(const _Center* atom) {
    const int n = Neighbours(atom);
    const CFraction q = GetCenterFormalCharge(atom);
    const int charge = q.denominator == 1 ? q.numerator : 0;
    if (charge != 0) return ChargedValence(atom->atomicNumber, charge);
    switch (atom->atomicNumber) {
        case 5: return 3;
        case 6:
        case 14: return 4;
        case 7: return n >= 4 ? 4 : 3;
        case 8: return n >= 3 ? 3 : 2;
        case 15:
        case 33: return n >= 4 ? 5 : 3;
        case 16:
        case 34: return n >= 4 ? 6 : n == 3 ? 4 : 2;
        default: return 0;
    }
}

}  // namespace

int ChargedValence(int atomicNumber, int charge) {
    int valence = 0;
    switch (atomicNumber) {
        case 5: valence = 3 - charge; break;
        case 6:
        case 14: valence = 4 - std::abs(charge); break;
        case 7:
        case 15:
        case 33: valence = 3 + charge; break;
        case 8:
        case 16:
        case 34: valence = 2 + charge; break;
        default: return 0;
    }
    return std::max(valence, 0);
}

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

// The charge that more bonds than an element's neutral valence make
// certain: B of four -1, N of four +1, O and S of three +1, P of four
// single bonds +1; 0 otherwise.
int OverValenceCharge(int z, int valence, int neighbours) {
    switch (z) {
        case 5: return valence == 4 ? -1 : 0;
        case 7: return valence == 4 ? 1 : 0;
        case 8:
        case 16: return valence == 3 ? 1 : 0;
        case 15: return neighbours == 4 && valence == 4 ? 1 : 0;
        default: return 0;
    }
}

bool TerminalChalcogen(const _Center* atom) {
    return (atom->atomicNumber == 8 || atom->atomicNumber == 16) && Neighbours(atom) == 1;
}

// A neutral nitrogen of three single bonds, which can take a double bond
// as N+.
bool CanBecomeIminium(const _Center* atom, const std::unordered_set<const _Center*>& settled) {
    if (atom->atomicNumber != 7 || settled.count(atom) || Neighbours(atom) != 3) return false;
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
// charge through a ring.
void LendNitrogenPairs(_Structure* s, const std::unordered_set<const _Center*>& settled, Round* round,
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
            if (n && atom->links[k]->order != 0 && !round->vertex.count(n) && CanBecomeIminium(n, settled))
                round->add(n);
        }
    }
    if (round->atoms.size() == before) return;
    std::unordered_set<const _Center*> lent(round->atoms.begin() + long(before), round->atoms.end());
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
    // No path may join two lent nitrogens (two amines made iminium).
    std::vector<char> optional(round->atoms.size(), 0);
    std::fill(optional.begin() + long(before), optional.end(), 1);
    *mate = MaximumMatching(int(round->atoms.size()), round->edges, mate, &optional);
}

// The charge of a metal atom of groups 1 and 2 as a cation (Li+ ... Cs+,
// Mg2+ ... Ba2+); 0 for other elements.
int SaltCationCharge(int z) {
    switch (z) {
        case 3: case 11: case 19: case 37: case 55: return 1;
        case 12: case 20: case 38: case 56: return 2;
        default: return 0;
    }
}

// Whether the file (or its atom types) gives the atom no charge, not even 0.
bool Unstated(const _Center* atom) { return !CenterHasFormalCharge(atom); }

bool Halogen(int z) { return z == 9 || z == 17 || z == 35 || z == 53; }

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

// The charge an atom's bonds make certain: more bonds than the neutral
// element takes (OverValenceCharge), and a halogen of single bonds to
// several atoms (perchlorate's Cl+3).
int CertainCharge(const _Center* atom, const OrderView& view) {
    const int valence = view.valence(atom), n = Neighbours(atom);
    if (Halogen(atom->atomicNumber)) return n > 1 && valence == n ? n - 1 : 0;
    return OverValenceCharge(atom->atomicNumber, valence, n);
}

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
    if (z == 8 || z == 16) return valence == 1;
    if (z == 7) return valence == 2 && only->atomicNumber == 7;
    if (z == 6) return valence == 3 && only->atomicNumber == 7;
    return false;
}

// Whether the atom's one bond was placed here (its order not stated).
bool PlacedBond(const _Center* atom, const ValenceSettling& settling) {
    for (int32_t k = 0; k < atom->linkCount; ++k)
        if (atom->links[k]->order != 0) return Open(settling, atom->links[k]);
    return false;
}

// Whether the atom is a metal of groups 1 and 2 without bonds and without
// a charge (the cation of a salt whose file states none).
bool BareCation(const _Center* atom) {
    return SaltCationCharge(atom->atomicNumber) > 0 && Neighbours(atom) == 0 && Unstated(atom);
}

// The atoms whose missing bonds are none of a hydrogen's: those of a
// fragment that holds hydrogens, or of one whose only atoms short of their
// valence are anions (sulfate, azide, cyanide: no hydrogen left out).
std::unordered_set<const _Center*> CompleteAtoms(const _Structure* s, const OrderView& view) {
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
    for (int32_t i = 0; i < s->linkCount; ++i) {
        const _Link* link = s->links[i];
        const auto a = index.find(link->a), b = index.find(link->b);
        if (link->order != 0 && a != index.end() && b != index.end()) parent[size_t(find(a->second))] = find(b->second);
    }
    std::vector<char> incomplete(parent.size(), 0), hydrogens(parent.size(), 0);
    for (int32_t i = 0; i < s->centreCount; ++i) {
        const _Center* atom = s->centres[i];
        const size_t r = size_t(find(i));
        hydrogens[r] = hydrogens[r] || atom->atomicNumber == 1;
        incomplete[r] = incomplete[r] || (view.valence(atom) < TargetValence(atom) && !AnionLike(atom, view));
    }
    std::unordered_set<const _Center*> complete;
    for (int32_t i = 0; i < s->centreCount; ++i) {
        const size_t r = size_t(find(i));
        if (hydrogens[r] || !incomplete[r]) complete.insert(s->centres[i]);
    }
    return complete;
}

}  // namespace

ChargesPlaced PlaceCharges(_Structure* s, const std::vector<int>& orders, const ValenceSettling& settling) {
    OrderView view;
    for (int32_t i = 0; i < s->linkCount && size_t(i) < orders.size(); ++i) view.order[s->links[i]] = orders[size_t(i)];
    // Without hydrogens an atom's missing bonds may be theirs: its charge
    // is then placed only to balance another's (a salt's anion). Where the
    // file states charges, the atoms it leaves blank take those their
    // bonds make certain, and the others only to balance.
    const std::unordered_set<const _Center*> complete = CompleteAtoms(s, view);
    const bool stated = !std::all_of(s->centres, s->centres + s->centreCount, Unstated);
    ChargesPlaced placed;
    // sites: anions sure to be short (halides, atoms of complete
    // fragments); loose: an O or S of a placed bond that may want a
    // hydrogen, which balances only a metal.
    std::vector<_Center*> cations, sites, loose;
    for (int32_t i = 0; i < s->centreCount; ++i) {
        _Center* atom = s->centres[i];
        if (!Unstated(atom)) continue;
        if (const int charge = CertainCharge(atom, view)) {
            atom->formalCharge = CFraction(charge, 1);
            ++placed.charged;
        } else if (BareCation(atom)) {
            cations.push_back(atom);
        } else if (AnionLike(atom, view)) {
            const bool halide = Halogen(atom->atomicNumber), whole = complete.count(atom) > 0;
            if (whole && !halide && !stated) {
                atom->formalCharge = CFraction(-1, 1);
                ++placed.charged;
            } else if (halide || whole) {
                sites.push_back(atom);
            } else if (PlacedBond(atom, settling)) {
                loose.push_back(atom);
            }
        }
    }
    // The balance metals and anion sites answer: every positive charge,
    // and the negative charges of anions (not a carbon of four bonds
    // stated -1).
    int balance = 0;
    for (int32_t i = 0; i < s->centreCount; ++i) {
        const _Center* atom = s->centres[i];
        const CFraction q = GetCenterFormalCharge(atom);
        if (q.denominator != 1 || q.numerator == kFormalChargeUnset || q.numerator == 0) continue;
        if (q.numerator > 0 || AnionLike(atom, view)) balance += q.numerator;
    }
    // A metal is made a cation where its charge can be balanced: by the
    // anion sites of a file that states no charges, else by the anions'
    // stated charges alone.
    const int room = stated ? 0 : int(sites.size() + loose.size());
    int metalCharge = 0;
    for (_Center* atom : cations) {
        const int charge = SaltCationCharge(atom->atomicNumber);
        if (balance + charge > room) continue;
        atom->formalCharge = CFraction(charge, 1);
        balance += charge;
        metalCharge += charge;
        ++placed.cations;
    }
    int sitesCharged = 0;
    for (size_t k = 0; k < sites.size() && balance > 0; ++k, --balance, ++sitesCharged)
        sites[k]->formalCharge = CFraction(-1, 1);
    for (size_t k = 0; k < loose.size() && balance > 0 && sitesCharged < metalCharge; ++k, --balance, ++sitesCharged)
        loose[k]->formalCharge = CFraction(-1, 1);
    // The anions' charges that balance the metals are told with them.
    placed.charged += std::max(0, sitesCharged - metalCharge);
    return placed;
}

namespace {

// A maximum matching of the atoms short of their valence (outside
// settled), a one-linked O or S joining last, so that of an odd conjugated
// set it is the one left short (a phenolate's O-, not a ring carbon).
std::vector<int> MatchShortAtoms(const _Structure* s, const std::unordered_set<const _Center*>& settled, Round* round) {
    std::vector<const _Center*> terminal;
    for (int32_t i = 0; i < s->centreCount; ++i) {
        const _Center* atom = s->centres[i];
        if (settled.count(atom) || Valence(atom) >= TargetValence(atom)) continue;
        if (TerminalChalcogen(atom)) terminal.push_back(atom);
        else round->add(atom);
    }
    round->collectEdges(s);
    std::vector<int> mate = MaximumMatching(int(round->atoms.size()), round->edges);
    if (terminal.empty()) return mate;
    for (const _Center* atom : terminal) round->add(atom);
    mate.resize(round->atoms.size(), -1);
    round->collectEdges(s);
    return MaximumMatching(int(round->atoms.size()), round->edges, &mate);
}

}  // namespace

int OrdersFromValence(_Structure* s, const ValenceSettling& settling) {
    for (int32_t i = 0; i < s->linkCount; ++i)
        if (Open(settling, s->links[i])) s->links[i]->order = 1;
    std::unordered_set<const _Center*> settled;
    CumulatedNitrogens(s, settling, &settled);
    AmideCarbonyls(s, settling, &settled);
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
    // The N+ of a nitrate or an iminium is lent where a short atom is no
    // missing hydrogen (the structure holds its hydrogens) or a salt's
    // anion needs it for its cation's balance.
    if (HasHydrogens(s) || std::any_of(s->centres, s->centres + s->centreCount, BareCation))
        LendNitrogenPairs(s, settled, &first, &mate);
    first.raise(mate);
    // Triple and cumulated bonds: the atoms still short (cyanate's C#N,
    // its O left the O-).
    Round second;
    second.settling = &settling;
    second.raise(MatchShortAtoms(s, settled, &second));
    int multiple = 0;
    for (int32_t i = 0; i < s->linkCount; ++i) multiple += Open(settling, s->links[i]) && s->links[i]->order >= 2;
    const ChargesPlaced charges = PlaceCharges(s, KekuleOrders(s), settling);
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
