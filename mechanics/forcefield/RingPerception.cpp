// Ring search by bounded depth-first paths, fragment walks and the
// per-atom ring table.
#include "mechanics/forcefield/RingPerception.h"

#include "kx/KXOutput.h"
#include "mechanics/forcefield/BondTableRows.h"
#include "mechanics/forcefield/MerckPars.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// 0-based neighbours of every atom, in one array (row a is
// list[first[a]] .. list[first[a + 1]]).
struct Adjacency {
    struct Row {
        const int* b;
        const int* e;
        const int* begin() const { return b; }
        const int* end() const { return e; }
        size_t size() const { return static_cast<size_t>(e - b); }
        int operator[](size_t i) const { return b[i]; }
    };
    std::vector<int> first;
    std::vector<int> list;
    size_t size() const { return first.empty() ? 0 : first.size() - 1; }
    Row operator[](int a) const { return {list.data() + first[a], list.data() + first[a + 1]}; }
};

// Neighbours along bonds of positive kind and lone-pair bonds (ringBonds),
// or along every bond.
Adjacency adjacency(int atomCount, const int32_t* table, bool ringBonds) {
    Adjacency adj;
    adj.first.resize(static_cast<size_t>(atomCount) + 1);
    adj.list.reserve(static_cast<size_t>(atomCount) * 4);
    for (int a = 0; a < atomCount; ++a) {
        adj.first[a] = static_cast<int>(adj.list.size());
        forEachBond(table, a + 1, [&](int partner, int kind) {
            if (partner > atomCount) return;
            if (ringBonds && !(kind > 0 || kind == kBondKindLonePair)) return;
            adj.list.push_back(partner - 1);
        });
    }
    adj.first[atomCount] = static_cast<int>(adj.list.size());
    return adj;
}

// Depth-first order of one fragment from its start atom, following the
// neighbour order (as a recursive walk would).
void walkFragment(const Adjacency& adj, int start, std::vector<char>& seen, std::vector<int>& order) {
    std::vector<std::pair<int, size_t>> stack;
    seen[start] = 1;
    order.push_back(start);
    stack.push_back({start, 0});
    while (!stack.empty()) {
        auto& [atom, next] = stack.back();
        if (next == adj[atom].size()) {
            stack.pop_back();
            continue;
        }
        const int partner = adj[atom][next++];
        if (seen[partner]) continue;
        seen[partner] = 1;
        order.push_back(partner);
        stack.push_back({partner, 0});
    }
}

// A heavy path through a fragment: the farthest atom (by atom weights along
// the walk tree) from the first atom, then the farthest from that one.
std::vector<int> backbone(const Adjacency& adj, const std::vector<int>& atoms, const int32_t* elements) {
    auto weight = [&](int a) { return elements[a] == 1 ? 1000 : 2000 * elements[a]; };
    auto farthest = [&](int from, std::vector<int>* parentOut) {
        std::vector<long long> dist(adj.size(), -1);
        std::vector<int> parent(adj.size(), -1);
        std::vector<int> stack{from};
        dist[from] = weight(from);
        int best = from;
        while (!stack.empty()) {
            const int a = stack.back();
            stack.pop_back();
            if (dist[a] > dist[best] || (dist[a] == dist[best] && a < best)) best = a;
            for (int b : adj[a]) {
                if (dist[b] >= 0) continue;
                dist[b] = dist[a] + weight(b);
                parent[b] = a;
                stack.push_back(b);
            }
        }
        if (parentOut) *parentOut = parent;
        return best;
    };
    const int end1 = farthest(atoms.front(), nullptr);
    std::vector<int> parent;
    const int end2 = farthest(end1, &parent);
    std::vector<int> path;
    for (int a = end2; a >= 0; a = parent[a]) path.push_back(a);
    return path;
}

// Canonical form in place: smallest atom first, second atom below the last.
void makeCanonical(std::vector<int>* ring) {
    std::rotate(ring->begin(), std::min_element(ring->begin(), ring->end()), ring->end());
    if (ring->size() > 2 && (*ring)[1] > ring->back()) std::reverse(ring->begin() + 1, ring->end());
}

int64_t keyOf(const std::vector<int>& r) {
    return (static_cast<int64_t>(r[0]) << 40) + (static_cast<int64_t>(r[1]) << 20) + r[2];
}

// Every simple ring of at most maxSize atoms: for each start atom, the
// paths through higher-numbered atoms that come back to it. Each ring is
// met twice (once per direction); the sorted insert drops the repeat.
class RingSearch {
public:
    RingSearch(const Adjacency& adj, int maxSize) : adj_(adj), maxSize_(maxSize), onPath_(adj.size(), 0) {}

    // Rings in ascending key order, equal keys in the order found.
    std::vector<std::vector<int>> run(const std::vector<int>& fragmentAtoms) {
        sorted_.assign(fragmentAtoms.begin(), fragmentAtoms.end());
        std::sort(sorted_.begin(), sorted_.end());
        markCycleCore(sorted_);
        for (int start : sorted_) {
            if (!core_[start]) continue;
            path_.assign(1, start);
            onPath_[start] = 1;
            extend(start);
            onPath_[start] = 0;
        }
        std::vector<std::vector<int>> out = std::move(rings_);
        rings_.clear();
        return out;
    }

private:
    void extend(int start) {
        const int tip = path_.back();
        for (int next : adj_[tip]) {
            if (next == start && path_.size() >= 3) {
                ring_.assign(path_.begin(), path_.end());
                makeCanonical(&ring_);
                record(ring_);
                continue;
            }
            if (next <= start || onPath_[next] || !core_[next] || static_cast<int>(path_.size()) >= maxSize_) continue;
            path_.push_back(next);
            onPath_[next] = 1;
            extend(start);
            onPath_[next] = 0;
            path_.pop_back();
        }
    }

    // Atoms that can lie on a ring: what is left after leaves (atoms with at
    // most one neighbour left) are removed again and again. Hydrogens and
    // chains then cost the search nothing.
    void markCycleCore(const std::vector<int>& atoms) {
        if (core_.size() != adj_.size()) core_.assign(adj_.size(), 0);
        if (degree_.size() != adj_.size()) degree_.assign(adj_.size(), 0);
        std::vector<int>& degree = degree_;  // set for every atom of the fragment below
        std::vector<int>& leaves = leaves_;
        leaves.clear();
        for (int a : atoms) {
            core_[a] = 1;
            degree[a] = static_cast<int>(adj_[a].size());
            if (degree[a] <= 1) leaves.push_back(a);
        }
        while (!leaves.empty()) {
            const int a = leaves.back();
            leaves.pop_back();
            if (!core_[a]) continue;
            core_[a] = 0;
            for (int b : adj_[a]) {
                if (core_[b] && --degree[b] <= 1) leaves.push_back(b);
            }
        }
    }

    void record(const std::vector<int>& ring) {
        const int64_t key = keyOf(ring);
        auto at = std::upper_bound(rings_.begin(), rings_.end(), key,
                                   [](int64_t k, const std::vector<int>& r) { return k < keyOf(r); });
        for (auto it = std::lower_bound(rings_.begin(), rings_.end(), key,
                                        [](const std::vector<int>& r, int64_t k) { return keyOf(r) < k; });
             it != at; ++it) {
            if (*it == ring) return;
        }
        rings_.insert(at, ring);
    }

    const Adjacency& adj_;
    int maxSize_;
    std::vector<char> onPath_;
    std::vector<char> core_;   // 1: the atom may lie on a ring
    std::vector<int> path_;
    std::vector<std::vector<int>> rings_;
    // Working arrays kept from fragment to fragment.
    std::vector<int> sorted_, ring_, degree_, leaves_;
};

template <class T>
T* allocArray(size_t n) {
    return static_cast<T*>(std::malloc(sizeof(T) * (n == 0 ? 1 : n)));
}

void labelOf(const MerckPars* pars, int atom0, char* out, size_t size) {
    if (pars != nullptr && pars->labels != nullptr && pars->labelWidth > 0) {
        const size_t width = std::min(static_cast<size_t>(pars->labelWidth), size - 1);
        std::strncpy(out, pars->labels + static_cast<size_t>(atom0) * pars->labelWidth, width);
        out[width] = '\0';
    } else {
        std::snprintf(out, size, "%d", atom0 + 1);
    }
}

void printFragmentsAndRings(int ringCount, const Ring* rings, int fragmentCount, const MmFragment* fragments,
                            const int32_t* fragmentAtoms, const MerckPars* pars) {
    char label[40];
    for (int f = 0; f < fragmentCount; ++f) {
        KX_printf("Fragment %3d : Backbone ", f + 1);
        const int start = fragments[f].start;
        const int end = fragments[f + 1].start;
        int onLine = 0;
        for (int p = start; p < end; ++p) {
            if (p - start == fragments[f].backbone && p > start) {
                KX_printf("\n             : Spinage  ");
                onLine = 0;
            } else if (onLine == 15) {
                KX_printf("\n             :    ....  ");
                onLine = 0;
            }
            labelOf(pars, fragmentAtoms[p], label, sizeof label);
            KX_printf(" %4s", label);
            ++onLine;
        }
        KX_printf(" [%d atoms]\n", end - start);
    }
    for (int r = 0; r < ringCount; ++r) {
        KX_printf("Ring %3d :", r + 1);
        for (int p = 0; p < rings[r].size; ++p) {
            labelOf(pars, rings[r].atoms[p], label, sizeof label);
            KX_printf(" %4s", label);
        }
        KX_printf("\n");
    }
}

}  // namespace

int64_t ringKey(const Ring& ring) {
    return (static_cast<int64_t>(ring.atoms[0]) << 40) + (static_cast<int64_t>(ring.atoms[1]) << 20) +
           ring.atoms[2];
}

int find_rings(int atomCount, const int32_t* bondTable, int maxRingSize, int* ringCount, Ring** rings, int mode,
               const int32_t* atomicNumbers, int* fragmentCount, MmFragment** fragments,
               int32_t** fragmentAtoms) {
    std::vector<std::vector<int>> found;
    std::vector<int> order;
    std::vector<MmFragment> frags;
    try {
        const Adjacency adj = adjacency(atomCount, bondTable, true);
        std::vector<char> seen(atomCount, 0);
        RingSearch search(adj, maxRingSize);
        std::vector<int> walk;
        for (int a = 0; a < atomCount; ++a) {
            if (seen[a]) continue;
            walk.clear();
            walkFragment(adj, a, seen, walk);
            std::vector<std::vector<int>> fragmentRings = search.run(walk);
            for (auto& r : fragmentRings) {
                const int64_t key = keyOf(r);
                auto at = std::upper_bound(found.begin(), found.end(), key,
                                           [](int64_t k, const std::vector<int>& x) { return k < keyOf(x); });
                found.insert(at, std::move(r));
            }
            MmFragment f{static_cast<int32_t>(order.size()), 0};
            if (mode == 2) {
                std::vector<int> spine = backbone(adj, walk, atomicNumbers);
                std::vector<char> inSpine(atomCount, 0);
                for (int s : spine) inSpine[s] = 1;
                order.insert(order.end(), spine.begin(), spine.end());
                for (int w : walk)
                    if (!inSpine[w]) order.push_back(w);
                f.backbone = static_cast<int32_t>(spine.size());
            } else {
                order.insert(order.end(), walk.begin(), walk.end());
            }
            frags.push_back(f);
        }
        frags.push_back({static_cast<int32_t>(order.size()), 0});
    } catch (const std::bad_alloc&) {
        KX_printf("Unable to allocate memory for ring search\n");
        return 12;
    }

    Ring* list = nullptr;
    if (!found.empty()) {
        list = allocArray<Ring>(found.size());
        if (list == nullptr) {
            KX_printf("Unable to expand ring list\n");
            return 12;
        }
        for (size_t r = 0; r < found.size(); ++r) {
            list[r].size = static_cast<int32_t>(found[r].size());
            list[r].atoms = allocArray<int32_t>(found[r].size());
            if (list[r].atoms == nullptr) {
                KX_printf("Unable to allocate list of atoms for ring #%d\n", static_cast<int>(r) + 1);
                free_Ring(static_cast<int>(r), list);
                return 12;
            }
            for (size_t p = 0; p < found[r].size(); ++p) list[r].atoms[p] = found[r][p] + 1;
        }
    }
    MmFragment* fragOut = allocArray<MmFragment>(frags.size());
    int32_t* atomsOut = allocArray<int32_t>(order.size());
    if (fragOut == nullptr || atomsOut == nullptr) {
        KX_printf("Unable to allocate memory to store fragments\n");
        std::free(fragOut);
        std::free(atomsOut);
        free_Ring(static_cast<int>(found.size()), list);
        return 12;
    }
    std::copy(frags.begin(), frags.end(), fragOut);
    for (size_t p = 0; p < order.size(); ++p) atomsOut[p] = order[p] + 1;
    *ringCount = static_cast<int>(found.size());
    *rings = list;
    *fragmentCount = static_cast<int>(frags.size()) - 1;
    *fragments = fragOut;
    *fragmentAtoms = atomsOut;
    return 0;
}

int buildRingDS(int atomCount, uint32_t runFlags, const int32_t* bondTable, const int32_t* atomicNumbers,
                Ring** rings, MmFragment** fragments, int32_t** fragmentAtoms, int32_t* atomRingTable,
                int* ringCount, int* fragmentCount, const MerckPars* pars) {
    *rings = nullptr;
    *fragments = nullptr;
    *fragmentAtoms = nullptr;
    *ringCount = 0;
    *fragmentCount = 0;
    for (int s = 0; s < kRingSlotsPerAtom * atomCount; ++s) atomRingTable[s] = -1;
    const bool backboneMode = (runFlags & kRunFlagBackbone) != 0;
    const int status = find_rings(atomCount, bondTable, kTypingMaxRingSize, ringCount, rings, backboneMode ? 2 : 0,
                                  atomicNumbers, fragmentCount, fragments, fragmentAtoms);
    if (status != 0) {
        KX_printf("Warning: error in finding rings.  Aborting!\n");
        return status;
    }
    for (int r = 0; r < *ringCount; ++r)
        for (int p = 0; p < (*rings)[r].size; ++p) --(*rings)[r].atoms[p];
    const int placed = (*fragments)[*fragmentCount].start;
    for (int p = 0; p < placed; ++p) --(*fragmentAtoms)[p];

    const int level = static_cast<int>(runFlags & 7u);
    if (level > 2) KX_printf("\nFound %d rings and %d fragments.\n", *ringCount, *fragmentCount);
    if (level > 3 && backboneMode) {
        printFragmentsAndRings(*ringCount, *rings, *fragmentCount, *fragments, *fragmentAtoms, pars);
    }

    for (int r = 0; r < *ringCount; ++r) {
        for (int p = 0; p < (*rings)[r].size; ++p) {
            int32_t* slots = atomRingTable + kRingSlotsPerAtom * (*rings)[r].atoms[p];
            int empty = -1;
            for (int s = 0; s < kRingSlotsPerAtom; ++s) {
                if (slots[s] == -1) { empty = s; break; }
            }
            if (empty >= 0) {
                slots[empty] = r;
                continue;
            }
            int largest = 0;
            for (int s = 1; s < kRingSlotsPerAtom; ++s) {
                if ((*rings)[slots[s]].size > (*rings)[slots[largest]].size) largest = s;
            }
            if ((*rings)[slots[largest]].size >= (*rings)[r].size) slots[largest] = r;
        }
    }
    return 0;
}

void find_fragments(int atomCount, const int32_t* bondTable, int* fragmentCount, MmFragment* fragments,
                    int32_t* atomOrder) {
    const Adjacency adj = adjacency(atomCount, bondTable, false);
    std::vector<char> seen(atomCount, 0);
    std::vector<int> order;
    int count = 0;
    for (int a = 0; a < atomCount; ++a) {
        if (seen[a]) continue;
        const int start = static_cast<int>(order.size());
        fragments[count++] = {start, start + 1};
        walkFragment(adj, a, seen, order);
    }
    const int total = static_cast<int>(order.size());
    fragments[count] = {total, total + 1};
    for (int p = 0; p < total; ++p) atomOrder[p] = order[p] + 1;
    *fragmentCount = count;
}

void free_Ring(int count, Ring* rings) {
    if (rings == nullptr) return;
    for (int r = 0; r < count; ++r) std::free(rings[r].atoms);
    std::free(rings);
}
