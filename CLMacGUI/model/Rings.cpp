// Ring perception (a set of smallest rings of up to nine bonds), ring
// queries and the walks over the bond graph.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "CLMacGUI/model/Molecule.h"

namespace {

constexpr int kRingDepthLimit = 9;
constexpr int32_t kCycleArrayStep = 10;

_Center* otherEnd(const _Link* link, const _Center* centre) { return link->a == centre ? link->b : link->a; }

// Depth-first search of the smallest ring through a starting bond (the one
// whose mark is 1). Bond marks hold the depth at which the bond was taken,
// centre visit marks the centres on the path.
struct RingSearch {
    const std::unordered_map<const _Link*, int32_t>* order;  // link -> position in the main array
    std::vector<_Link*> path;                               // bonds on the current path
    std::vector<_Link*> best;                               // smallest ring so far, in link order

    int limit() const { return best.empty() ? kRingDepthLimit : static_cast<int>(best.size()) - 1; }

    void enter(_Center* c, _Link* e, int d) {
        if (c->visit) return;
        e->mark = d;
        c->visit = 1;
        path.push_back(e);
        bool closed = false;
        if (d >= 3)
            for (int32_t i = 0; i < c->linkCount && !closed; ++i)
                if (c->links[i]->order != 0 && c->links[i]->mark == 1) closed = true;
        if (closed) {
            if (best.empty() || d < static_cast<int>(best.size())) takePath(c);
        } else if (d < limit()) {
            for (int32_t i = 0; i < c->linkCount; ++i) {
                if (best.size() == 3) break;
                _Link* l = c->links[i];
                if (l->mark || l->terminal || l->order == 0) continue;
                _Center* x = otherEnd(l, c);
                if (x) enter(x, l, d + 1);
            }
        }
        path.pop_back();
        e->mark = 0;
        c->visit = 0;
    }

    // The ring is the path plus the starting bond, listed in link order.
    void takePath(_Center* closing) {
        best.clear();
        for (_Link* l : path)
            if (l->order != 0) best.push_back(l);
        for (int32_t i = 0; i < closing->linkCount; ++i) {
            _Link* l = closing->links[i];
            if (l->order != 0 && l->mark == 1 && std::find(best.begin(), best.end(), l) == best.end())
                best.push_back(l);
        }
        std::sort(best.begin(), best.end(), [this](const _Link* x, const _Link* y) {
            return order->at(x) < order->at(y);
        });
    }
};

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

void CyclePtrArrayAdd(CyclePtrArray** array, _Cycle* ring) {
    if (!array || !ring) return;
    if (!*array) {
        *array = static_cast<CyclePtrArray*>(std::calloc(1, sizeof(CyclePtrArray)));
        if (!*array) return;
    }
    pointerArrayAppend(&(*array)->cycles, &(*array)->count, &(*array)->capacity, kCycleArrayStep, ring);
}

void addCycleToLink(_Cycle* ring, _Link* link) { CyclePtrArrayAdd(&link->rings, ring); }
void addLinkToCycle(_Link* link, _Cycle* ring) { LinkPtrArrayAdd(&ring->links, link); }

int GrowCycles(_Molecule* molecule) {
    _Structure* s = molecule->main;
    if (!s) return 0;
    std::unordered_map<const _Link*, int32_t> order;
    order.reserve(static_cast<size_t>(s->linkCount));
    for (int32_t i = 0; i < s->linkCount; ++i) {
        _Link* l = s->links[i];
        order[l] = i;
        l->mark = 0;
        l->terminal = (l->a && l->a->linkCount == 1) || (l->b && l->b->linkCount == 1);
    }
    for (int32_t i = 0; i < s->centreCount; ++i) s->centres[i]->visit = 0;

    int made = 0;
    for (int32_t i = 0; i < s->linkCount; ++i) {
        _Link* l = s->links[i];
        if ((l->rings && l->rings->count) || l->terminal || l->order == 0 || !l->a || !l->b) continue;
        RingSearch search{&order, {}, {}};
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
        c->visit = 1;
        pair[0]->mark = 1;
        RingSearch search{&order, {}, {}};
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
