// Ring perception (a set of smallest rings of up to nine bonds), ring
// queries and the walks over the bond graph.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "CLMacGUI/model/Molecule.h"

namespace {

constexpr int kRingDepthLimit = 9;
constexpr int32_t kCycleArrayStep = 10;

_Center* otherEnd(const _Link* link, const _Center* centre) { return link->a == centre ? link->b : link->a; }

// Depth-first search of the smallest ring through a starting bond (the one
// whose mark is 1). Bond marks hold the depth at which the bond was taken,
// centre visit marks the centres on the path. Only the bonds of the
// starting bond's block are walked (no other bond can lie on a ring through
// it), so a centre of thousands of chains costs nothing per chain.
struct RingSearch {
    const std::unordered_map<const _Link*, int32_t>* order;  // link -> position in the main array
    _Link* closer;                                           // the starting bond (mark 1)
    _Center* target;                                         // its end that closes the ring
    int32_t block;                                           // the starting bond's block
    std::vector<_Link*> path;                                // bonds on the current path
    std::vector<_Link*> best;                                // smallest ring so far, in link order

    RingSearch(const std::unordered_map<const _Link*, int32_t>* linkOrder, _Link* start, _Center* closingEnd)
        : order(linkOrder), closer(start), target(start->order != 0 ? closingEnd : nullptr), block(start->terminal) {}

    int limit() const { return best.empty() ? kRingDepthLimit : static_cast<int>(best.size()) - 1; }

    void enter(_Center* c, _Link* e, int d) {
        if (c->visit) return;
        e->mark = d;
        c->visit = 1;
        path.push_back(e);
        if (d >= 3 && c == target) {
            if (best.empty() || d < static_cast<int>(best.size())) takePath();
        } else if (d < limit()) {
            for (int32_t i = 0; i < c->linkCount; ++i) {
                if (best.size() == 3) break;
                _Link* l = c->links[i];
                if (l->mark || l->terminal != block) continue;
                _Center* x = otherEnd(l, c);
                if (x) enter(x, l, d + 1);
            }
        }
        path.pop_back();
        e->mark = 0;
        c->visit = 0;
    }

    // The ring is the path plus the starting bond, listed in link order.
    void takePath() {
        best.clear();
        for (_Link* l : path)
            if (l->order != 0) best.push_back(l);
        if (std::find(best.begin(), best.end(), closer) == best.end()) best.push_back(closer);
        std::sort(best.begin(), best.end(), [this](const _Link* x, const _Link* y) {
            return order->at(x) < order->at(y);
        });
    }
};

// Numbers the blocks (biconnected parts) of the structure's bond graph into
// each bond's `terminal` field: 1, 2, ... for the bonds of a block that holds
// a ring, 0 for a bond in no ring (a chain or terminal bond, a zero-order
// bond). Iterative, so a chain of any length is walked without recursion.
void numberRingBlocks(_Structure* s) {
    auto usable = [](const _Link* l) { return l->order != 0 && l->a && l->b && l->a != l->b; };
    // Discovery numbers are kept in the centres' visit marks (1-based; 0
    // not reached) while the walk lasts, and cleared after it.
    std::vector<int32_t> low;
    std::vector<_Center*> reached;
    struct Frame {
        _Center* centre;
        _Link* from;
        int32_t next;
    };
    std::vector<Frame> frames;
    std::vector<_Link*> edges;
    int32_t blocks = 0;
    auto discover = [&](_Center* c) {
        reached.push_back(c);
        low.push_back(static_cast<int32_t>(low.size()));
        c->visit = static_cast<int32_t>(low.size());
    };
    for (int32_t i = 0; i < s->linkCount; ++i) s->links[i]->terminal = 0;
    for (int32_t r = 0; r < s->centreCount; ++r) {
        _Center* root = s->centres[r];
        if (root->visit) continue;
        discover(root);
        frames.push_back({root, nullptr, 0});
        while (!frames.empty()) {
            Frame& f = frames.back();
            _Center* v = f.centre;
            const int32_t dv = v->visit - 1;
            if (f.next < v->linkCount) {
                _Link* l = v->links[f.next++];
                if (!usable(l) || l == f.from) continue;
                _Center* w = otherEnd(l, v);
                if (!w->visit) {
                    edges.push_back(l);
                    discover(w);
                    frames.push_back({w, l, 0});
                } else if (w->visit - 1 < dv) {
                    edges.push_back(l);
                    low[dv] = std::min(low[dv], w->visit - 1);
                }
                continue;
            }
            _Link* from = f.from;
            frames.pop_back();
            if (frames.empty()) break;
            const int32_t dp = frames.back().centre->visit - 1;
            low[dp] = std::min(low[dp], low[dv]);
            if (low[dv] < dp) continue;
            // The parent separates the block ending in `from`.
            size_t first = edges.size();
            while (first > 0 && edges[first - 1] != from) --first;
            if (first > 0) --first;
            if (edges.size() - first > 1) {
                ++blocks;
                for (size_t k = first; k < edges.size(); ++k) edges[k]->terminal = blocks;
            }
            edges.resize(first);
        }
    }
    for (_Center* c : reached) c->visit = 0;
}

bool makeRing(_Molecule* molecule, const std::vector<_Link*>& links) {
    _Cycle* ring = insertCycle(molecule);
    if (!ring) return false;
    for (_Link* l : links) {
        addLinkToCycle(l, ring);
        addCycleToLink(ring, l);
    }
    return true;
}

int ringSize(const _Cycle* ring) { return ring->links ? ring->links->count : 0; }

}  // namespace

_Cycle* insertCycle(_Molecule* molecule) {
    if (AllocateCyclePools(molecule)) return nullptr;
    _Cycle* ring = static_cast<_Cycle*>(takeRecord(&molecule->cyclePool, kCyclesPerBlock, sizeof(_Cycle)));
    if (!ring) return nullptr;
    if (pointerArrayAppend(&molecule->cycles, &molecule->cycleCount, &molecule->cycleCapacity, kCyclesPerBlock,
                           ring)) {
        returnRecord(&molecule->cyclePool, ring, sizeof(_Cycle));
        return nullptr;
    }
    ring->molecule = molecule;
    return ring;
}

CyclePtrArray* NewCycleArray(int32_t n) {
    CyclePtrArray* array = static_cast<CyclePtrArray*>(std::calloc(1, sizeof(CyclePtrArray)));
    if (!array || n <= 0) return array;
    array->cycles = static_cast<_Cycle**>(std::calloc(static_cast<size_t>(n), sizeof(_Cycle*)));
    if (!array->cycles) {
        std::free(array);
        return nullptr;
    }
    array->capacity = n;
    return array;
}

void DisposeCycleArray(CyclePtrArray** array) {
    if (!array || !*array) return;
    std::free((*array)->cycles);
    std::free(*array);
    *array = nullptr;
}

void CyclePtrArrayAdd(CyclePtrArray** array, _Cycle* ring) {
    if (!array || !ring) return;
    if (!*array) {
        *array = NewCycleArray(kCycleArrayStep);
        if (!*array) return;
    }
    pointerArrayAppend(&(*array)->cycles, &(*array)->count, &(*array)->capacity, kCycleArrayStep, ring);
}

void addCycleToLink(_Cycle* ring, _Link* link) { CyclePtrArrayAdd(&link->rings, ring); }
void addLinkToCycle(_Link* link, _Cycle* ring) { LinkPtrArrayAdd(&ring->links, link); }

int GrowCycles(_Molecule* molecule) {
    _Structure* s = molecule->main;
    if (!s) return 0;
    for (int32_t i = 0; i < s->linkCount; ++i) s->links[i]->mark = 0;
    for (int32_t i = 0; i < s->centreCount; ++i) s->centres[i]->visit = 0;
    numberRingBlocks(s);
    // Rings are listed in link order; only the bonds of ring blocks can be
    // in one.
    std::unordered_map<const _Link*, int32_t> order;
    for (int32_t i = 0; i < s->linkCount; ++i)
        if (s->links[i]->terminal) order[s->links[i]] = i;

    int made = 0;
    for (int32_t i = 0; i < s->linkCount; ++i) {
        _Link* l = s->links[i];
        if ((l->rings && l->rings->count) || !l->terminal) continue;
        RingSearch search(&order, l, l->b);
        search.enter(l->a, l, 1);
        if (!search.best.empty() && makeRing(molecule, search.best)) ++made;
    }

    // Bridgeheads: a centre of two rings with four single bonds may close a
    // smaller ring across the bridge than the two rings' envelope.
    for (int32_t i = 0; i < s->centreCount; ++i) {
        _Center* c = s->centres[i];
        if (GetCenterNumCycles(c) != 2 || GetCenterBondProfile(c) != 0x40) continue;
        _Link* pair[2];
        int found = 0;
        for (int32_t k = 0; k < c->linkCount; ++k) {
            _Link* l = c->links[k];
            if (IsLigandBond(l) || !l->rings || l->rings->count != 1) continue;
            if (found < 2) pair[found] = l;
            ++found;
        }
        if (found != 2) continue;
        _Cycle* rings[2] = {nullptr, nullptr};
        int ringsFound = 0;
        for (int32_t k = 0; k < c->linkCount && ringsFound < 2; ++k) {
            const CyclePtrArray* list = c->links[k]->rings;
            for (int32_t r = 0; list && r < list->count && ringsFound < 2; ++r)
                if (ringsFound == 0 || list->cycles[r] != rings[0]) rings[ringsFound++] = list->cycles[r];
        }
        if (ringsFound < 2) continue;
        _Center* start = otherEnd(pair[1], c);
        if (!start) continue;
        if (!pair[0]->terminal || pair[0]->terminal != pair[1]->terminal) continue;
        c->visit = 1;
        pair[0]->mark = 1;
        RingSearch search(&order, pair[0], otherEnd(pair[0], c));
        search.enter(start, pair[1], 2);
        c->visit = 0;
        pair[0]->mark = 0;
        // The starting bond was not on the path; the search adds it at the close.
        if (!search.best.empty() &&
            static_cast<int>(search.best.size()) < ringSize(rings[0]) + ringSize(rings[1]) - 2 &&
            makeRing(molecule, search.best))
            ++made;
    }
    return made;
}

int GetCycleCentersVector(const _Cycle* ring, std::vector<_Center*>* out) {
    out->clear();
    if (!ring->links || ring->links->count == 0) return 0;
    int32_t n = ring->links->count;
    _Link** links = ring->links->links;
    std::vector<bool> placed(static_cast<size_t>(n), false);
    std::vector<_Center*> chain = {links[0]->a, links[0]->b};
    placed[0] = true;
    int remaining = n - 1;
    for (int pass = 0; pass < n && remaining > 0; ++pass) {
        for (int32_t i = 1; i < n; ++i) {
            if (placed[i]) continue;
            _Link* l = links[i];
            if (l->a == chain.front() || l->b == chain.front()) {
                chain.insert(chain.begin(), otherEnd(l, chain.front()));
            } else if (l->a == chain.back() || l->b == chain.back()) {
                chain.push_back(otherEnd(l, chain.back()));
            } else {
                continue;
            }
            placed[i] = true;
            --remaining;
        }
    }
    // A closed ring ends where it began; list that centre once.
    if (remaining == 0 && chain.size() > 1 && chain.front() == chain.back()) chain.pop_back();
    *out = chain;
    return remaining == 0 ? 1 : 0;
}

uint64_t CycleGetHash(const _Cycle* ring) {
    uint64_t sum = 0;
    for (int32_t i = 0; ring->links && i < ring->links->count; ++i)
        sum += ring->links->links[i]->a->hash + ring->links->links[i]->b->hash;
    return sum;
}

int CycleIntersection(const _Cycle* first, const _Cycle* second) {
    int n = 0;
    for (int32_t i = 0; first->links && i < first->links->count; ++i) {
        const CyclePtrArray* rings = first->links->links[i]->rings;
        for (int32_t r = 0; rings && r < rings->count; ++r)
            if (rings->cycles[r] == second) {
                ++n;
                break;
            }
    }
    return n;
}

int FollowAndCollectShortestPath(_Molecule* molecule, _Center* start, _Center* target,
                                 std::vector<_Center*>* out) {
    out->clear();
    _Structure* s = molecule->main;
    for (int32_t i = 0; i < s->centreCount; ++i) s->centres[i]->serial = INT_MAX;
    // Breadth-first numbering gives every centre its smallest bond distance.
    std::vector<_Center*> queue = {start};
    start->serial = 0;
    for (size_t q = 0; q < queue.size(); ++q) {
        _Center* c = queue[q];
        for (int32_t i = 0; i < c->linkCount; ++i) {
            _Center* x = otherEnd(c->links[i], c);
            if (x && x->serial == INT_MAX) {
                x->serial = c->serial + 1;
                queue.push_back(x);
            }
        }
    }
    if (target->serial == INT_MAX) return 0;
    _Center* c = target;
    while (c != start) {
        _Center* next = nullptr;
        for (int32_t i = 0; i < c->linkCount && !next; ++i) {
            _Center* x = otherEnd(c->links[i], c);
            if (x && x->serial == c->serial - 1) next = x;
        }
        if (!next || next == start) break;
        out->push_back(next);
        c = next;
    }
    return 1;
}

// ============================================================ ring queries

CenterGroup* GetCycleCenters(const _Cycle* ring) {
    std::vector<_Center*> centres;
    GetCycleCentersVector(ring, &centres);
    if (centres.empty()) return nullptr;
    CenterGroup* group = NewCenterGroup(static_cast<int32_t>(centres.size()));
    for (_Center* c : centres) CenterGroupAdd(&group, c);
    return group;
}

int CycleIsSimple(const _Cycle* ring) {
    for (int32_t i = 0; ring->links && i < ring->links->count; ++i) {
        const CyclePtrArray* rings = ring->links->links[i]->rings;
        for (int32_t r = 0; rings && r < rings->count; ++r)
            if (rings->cycles[r] != ring) return 0;
    }
    return 1;
}

int GetCenterCycleVector(const _Center* centre, std::vector<_Cycle*>* out) {
    out->clear();
    for (int32_t i = 0; i < centre->linkCount; ++i) {
        const CyclePtrArray* rings = centre->links[i]->rings;
        for (int32_t r = 0; rings && r < rings->count; ++r)
            if (std::find(out->begin(), out->end(), rings->cycles[r]) == out->end()) out->push_back(rings->cycles[r]);
    }
    return static_cast<int>(out->size());
}

// ================================================================== walks

int followLinkPath(_Center* target, _Center* start, std::vector<_Center*>* centres, std::vector<_Link*>* links) {
    for (int32_t i = 0; i < start->linkCount; ++i) {
        _Link* l = start->links[i];
        if (!l) break;
        if (l->mark) continue;
        l->mark = 1;
        links->push_back(l);
        _Center* x = otherEnd(l, start);
        if (!x) continue;
        if (x == target) return 1;
        if (!x->visit) {
            x->visit = 1;
            centres->push_back(x);
        }
        if (followLinkPath(target, x, centres, links)) return 1;
    }
    return 0;
}

int followLinkPathWithCenterVector(_Molecule*, _Center* c0, _Center* c1, std::vector<_Center*>* out) {
    out->clear();
    // Only the side's own centres are touched (no marks), so a bond of one
    // small piece of a large structure costs what that piece costs.
    std::unordered_set<const _Center*> reached{c1};
    std::vector<_Center*> stack = {c1};
    while (!stack.empty()) {
        _Center* c = stack.back();
        stack.pop_back();
        for (int32_t i = 0; i < c->linkCount; ++i) {
            _Link* l = c->links[i];
            if ((l->a == c0 && l->b == c1) || (l->a == c1 && l->b == c0)) continue;
            _Center* x = otherEnd(l, c);
            if (!x || !reached.insert(x).second) continue;
            out->push_back(x);
            stack.push_back(x);
        }
    }
    return reached.count(c0) ? 1 : 0;
}

CenterGroup* AppendCenterGroup(const CenterGroup* source, _Molecule* molecule) {
    if (!source) return nullptr;
    CenterGroup* copies = NewCenterGroup(source->count > 0 ? source->count : 1);
    if (!copies) return nullptr;
    std::unordered_map<const _Center*, _Center*> copyOf;
    for (int32_t i = 0; i < source->count; ++i) {
        _Center* c = source->centres[i];
        c->serial = i;
        _Center* copy = cloneAtom(molecule, c);
        copyOf[c] = copy;
        CenterGroupAdd(&copies, copy);
        for (int32_t k = 0; k < c->linkCount; ++k) c->links[k]->mark = 0;
    }
    for (int32_t i = 0; i < source->count; ++i) {
        _Center* c = source->centres[i];
        for (int32_t k = 0; k < c->linkCount; ++k) {
            _Link* l = c->links[k];
            if (l->mark || !l->a || !l->b) continue;
            auto a = copyOf.find(l->a), b = copyOf.find(l->b);
            if (a == copyOf.end() || b == copyOf.end() || !a->second || !b->second) continue;
            insertLink(molecule, a->second, b->second, l->order);
            l->mark = 1;
        }
    }
    return copies;
}

// ======================================================= fragment matching

namespace {

// Maps a template (its centres and the bonds among them; free valences
// ignored) onto a structure, walking the template so that consecutive walk
// entries are bonded. Template centres are held by their index in `centres`
// (first-visit order); a template is a few dozen centres, so the pairing is
// kept in flat arrays searched linearly rather than in hash maps.
struct FragmentMatch {
    std::vector<_Center*> centres;       // template centres of the walk
    std::vector<uint32_t> profiles;      // their bond profiles
    std::vector<int> firstPosition;      // first walk position of each
    std::vector<_Center*> partnerOf;     // structure centre paired with each, or null
    std::vector<int> walk;               // indices into centres
    std::vector<_Center*> paired;        // structure centres now paired ...
    std::vector<int> pairedWith;         // ... and their template indices

    static bool ignored(const _Center* c) { return (c->flags & kCenterFreeValence) != 0; }

    int indexOf(const _Center* t) const {
        for (size_t i = 0; i < centres.size(); ++i)
            if (centres[i] == t) return static_cast<int>(i);
        return -1;
    }
    // The template index paired with structure centre s, or -1.
    int templateOf(const _Center* s) const {
        for (size_t i = 0; i < paired.size(); ++i)
            if (paired[i] == s) return pairedWith[i];
        return -1;
    }
    bool mappedAt(int position) const { return partnerOf[walk[position]] != nullptr; }

    void build(_Center** tmpl, int n) {
        std::vector<char> visited(static_cast<size_t>(n), 0);
        for (int i = 0; i < n; ++i)
            if (!ignored(tmpl[i]) && !visited[position(tmpl, n, tmpl[i])]) enter(tmpl, n, i, &visited);
        profiles.resize(centres.size());
        for (size_t i = 0; i < centres.size(); ++i) profiles[i] = GetCenterBondProfile(centres[i]);
        partnerOf.assign(centres.size(), nullptr);
        firstPosition.assign(centres.size(), -1);
        for (size_t k = 0; k < walk.size(); ++k)
            if (firstPosition[walk[k]] < 0) firstPosition[walk[k]] = static_cast<int>(k);
    }
    static int position(_Center** tmpl, int n, const _Center* c) {
        for (int i = 0; i < n; ++i)
            if (tmpl[i] == c) return i;
        return -1;
    }
    void enter(_Center** tmpl, int n, int i, std::vector<char>* visited) {
        _Center* c = tmpl[i];
        (*visited)[i] = 1;
        const int index = static_cast<int>(centres.size());
        centres.push_back(c);
        walk.push_back(index);
        for (int32_t l = 0; l < c->linkCount; ++l) {
            _Center* x = otherEnd(c->links[l], c);
            const int at = x ? position(tmpl, n, x) : -1;
            if (at < 0 || ignored(x) || (*visited)[at]) continue;
            enter(tmpl, n, at, visited);
            walk.push_back(index);
        }
    }
    void pair(int t, _Center* s) {
        partnerOf[t] = s;
        paired.push_back(s);
        pairedWith.push_back(t);
    }
    void unpair(int t) {
        for (size_t i = 0; i < pairedWith.size(); ++i)
            if (pairedWith[i] == t) {
                paired.erase(paired.begin() + static_cast<long>(i));
                pairedWith.erase(pairedWith.begin() + static_cast<long>(i));
                break;
            }
        partnerOf[t] = nullptr;
    }
    void clear() {
        std::fill(partnerOf.begin(), partnerOf.end(), nullptr);
        paired.clear();
        pairedWith.clear();
    }
    void undoFrom(size_t position) {
        for (size_t k = position; k < walk.size(); ++k) {
            const int t = walk[k];
            if (firstPosition[t] == static_cast<int>(k) && partnerOf[t]) unpair(t);
        }
    }
    bool sameKind(const _Center* s, int t) const {
        return s->atomicNumber == centres[t]->atomicNumber && GetCenterBondProfile(s) == profiles[t];
    }
    // Every bond of x to a mapped structure centre has the template bond's order.
    bool bondsAgree(int t, const _Center* x) const {
        for (int32_t i = 0; i < x->linkCount; ++i) {
            const _Center* y = otherEnd(x->links[i], x);
            const int ty = y ? templateOf(y) : -1;
            if (ty < 0) continue;
            const _Link* tl = GetLink(centres[t], centres[ty]);
            if (!tl || tl->order != x->links[i]->order) return false;
        }
        return true;
    }
    bool neighboursMapped(int t) const {
        const _Center* s = partnerOf[t];
        const _Center* c = centres[t];
        for (int32_t i = 0; i < c->linkCount; ++i) {
            const _Center* x = otherEnd(c->links[i], c);
            const int tx = x && !ignored(x) ? indexOf(x) : -1;
            if (tx < 0) continue;
            if (!partnerOf[tx] || !isBonded(partnerOf[tx], s)) return false;
        }
        return true;
    }
    bool extend(size_t k, _Center* s) {
        pair(walk[k], s);
        size_t j = k + 1;
        while (j < walk.size() && mappedAt(static_cast<int>(j))) ++j;
        if (j == walk.size()) {
            if (neighboursMapped(walk[k])) return true;
            undoFrom(k);
            return false;
        }
        const int t = walk[j];
        _Center* ps = partnerOf[walk[j - 1]];
        for (int32_t i = 0; i < ps->linkCount; ++i) {
            _Center* x = otherEnd(ps->links[i], ps);
            if (!x || templateOf(x) >= 0 || !sameKind(x, t) || !bondsAgree(t, x)) continue;
            if (extend(j, x) && neighboursMapped(walk[k])) return true;
            undoFrom(j);
        }
        undoFrom(k);
        return false;
    }
};

}  // namespace

int MatchFragment(_Structure* structure, _Center** tmpl, int n, int first, int* out, int wrap,
                  std::vector<_Center*>* partners) {
    *out = 0;
    if (!structure || !tmpl || n <= 0 || first < 0 || first >= structure->centreCount) return 0;
    FragmentMatch match;
    match.build(tmpl, n);
    if (match.walk.empty()) return 0;
    auto tryAt = [&](int32_t i) {
        _Center* s = structure->centres[i];
        if (!match.sameKind(s, match.walk[0])) return false;
        if (match.extend(0, s)) return true;
        match.clear();
        return false;
    };
    int32_t found = -1;
    for (int32_t i = first; i < structure->centreCount && found < 0; ++i)
        if (tryAt(i)) found = i;
    for (int32_t i = 0; wrap && i < first && found < 0; ++i)
        if (tryAt(i)) found = i;
    if (found < 0) return 0;
    *out = found;
    if (partners) {
        partners->assign(static_cast<size_t>(n), nullptr);
        for (int i = 0; i < n; ++i) {
            const int t = match.indexOf(tmpl[i]);
            if (t >= 0) (*partners)[i] = match.partnerOf[t];
        }
    }
    return 1;
}
