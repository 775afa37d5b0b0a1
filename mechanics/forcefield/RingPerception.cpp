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
    // A view into list, not a copy: it is valid only until the lists are refilled, because a
    // refill may move the storage that b and e point into.
    struct Row {
        const int* b;
        const int* e;
        const int* begin() const { return b; }
        const int* end() const { return e; }
        size_t size() const { return static_cast<size_t>(e - b); }
        int operator[](size_t i) const { return b[i]; }
    };
    // Holds one more entry than there are atoms, so row a always ends at first[a + 1], even for
    // the last atom. With three atoms in a chain, first is {0, 1, 3, 4} and list is {1, 0, 2, 1}.
    std::vector<int> first;
    std::vector<int> list;
    // The empty case is tested apart because subtracting one from an unsigned zero would wrap
    // round.
    size_t size() const { return first.empty() ? 0 : first.size() - 1; }
    Row operator[](int a) const { return {list.data() + first[a], list.data() + first[a + 1]}; }
};

// Neighbours along bonds of positive kind and lone-pair bonds (ringBonds),
// or along every bond. Refills adj, keeping its memory.
void fillAdjacency(Adjacency* adj, int atomCount, const int32_t* table, bool ringBonds) {
    adj->first.resize(static_cast<size_t>(atomCount) + 1);
    adj->list.clear();
    for (int a = 0; a < atomCount; ++a) {
        adj->first[a] = static_cast<int>(adj->list.size());
        forEachBond(table, a + 1, [&](int partner, int kind) {
            // Partners come 1-based from the table, so atomCount itself is still valid. Larger
            // numbers are dropped, since they would index past every per-atom array used later.
            if (partner > atomCount) return;
            if (ringBonds && !(kind > 0 || kind == kBondKindLonePair)) return;
            adj->list.push_back(partner - 1);
        });
    }
    // Closes the last row. Without it operator[] would read a stale end for the last atom.
    adj->first[atomCount] = static_cast<int>(adj->list.size());
}

// For a single use with its own storage. The reserve of four neighbours per atom only saves
// reallocations; atoms with more still fit.
Adjacency adjacency(int atomCount, const int32_t* table, bool ringBonds) {
    Adjacency adj;
    adj.list.reserve(static_cast<size_t>(atomCount) * 4);
    fillAdjacency(&adj, atomCount, table, ringBonds);
    return adj;
}

// Depth-first order of one fragment from its start atom, following the
// neighbour order (as a recursive walk would).
void walkFragment(const Adjacency& adj, int start, std::vector<char>& seen, std::vector<int>& order,
                  std::vector<std::pair<int, size_t>>& stack) {
    stack.clear();
    // Atoms are marked when they are pushed, not when they are popped, so none enters the order
    // twice. The caller clears seen once per molecule and shares it between fragments, and order
    // is appended to, not cleared.
    seen[start] = 1;
    order.push_back(start);
    stack.push_back({start, 0});
    while (!stack.empty()) {
        auto& [atom, next] = stack.back();
        if (next == adj[atom].size()) {
            stack.pop_back();
            continue;
        }
        // The cursor must move on before the push below: push_back may reallocate the stack, after
        // which atom and next no longer refer to anything. With bonds 0-1, 0-2 and 1-3 in that
        // neighbour order, the walk gives 0, 1, 3, 2.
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
    // Heavy atoms outweigh hydrogens by far (carbon 12000, hydrogen 1000), so paths run through
    // the heavy skeleton. Hydrogen still counts for something, so a path can begin or end on one.
    auto weight = [&](int a) { return elements[a] == 1 ? 1000 : 2000 * elements[a]; };
    auto farthest = [&](int from, std::vector<int>* parentOut) {
        // A distance is the sum of the weights on the path, both ends included, and -1 means not
        // reached. Each atom gets its distance once, from the atom that first reaches it, so in a
        // ring the value depends on the walk and need not be the largest possible.
        std::vector<long long> dist(adj.size(), -1);
        std::vector<int> parent(adj.size(), -1);
        std::vector<int> stack{from};
        dist[from] = weight(from);
        int best = from;
        while (!stack.empty()) {
            const int a = stack.back();
            stack.pop_back();
            // Equal distances go to the lower atom number, which makes the chosen end independent
            // of the order in which the stack is emptied.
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
    // The second sweep starts at the end found by the first, which gives the heaviest path when
    // the fragment is a tree. For C0-C1-O2 the first sweep from 0 reaches 12000, 24000, 40000 and
    // picks atom 2; the second runs back from 2 and picks atom 0.
    const int end2 = farthest(end1, &parent);
    std::vector<int> path;
    // Parents lead from end2 back to end1, whose parent is -1, so the path starts at end2 and no
    // reversal is made.
    for (int a = end2; a >= 0; a = parent[a]) path.push_back(a);
    return path;
}

// Canonical form in place: smallest atom first, second atom below the last.
void makeCanonical(std::vector<int>* ring) {
    // {5, 2, 7, 3} rotates to {2, 7, 3, 5}; as 7 is above 5, the tail is then reversed to {2, 5,
    // 3, 7}. Both directions and every starting atom of a ring thus give the same sequence, which
    // record relies on to spot repeats.
    std::rotate(ring->begin(), std::min_element(ring->begin(), ring->end()), ring->end());
    if (ring->size() > 2 && (*ring)[1] > ring->back()) std::reverse(ring->begin() + 1, ring->end());
}

// Packs the first three atoms so that comparing keys compares them in turn, as long as the second
// and third stay below 2^20. {1, 2, 3} gives 2^40 + 2 * 2^20 + 3. The ring needs at least three
// atoms, which extend ensures before it records one.
int64_t keyOf(const std::vector<int>& r) {
    return (static_cast<int64_t>(r[0]) << 40) + (static_cast<int64_t>(r[1]) << 20) + r[2];
}

// One ring found: its canonical atoms in the search's atom pool.
struct RingEntry {
    int64_t key;
    // An offset and not a pointer, because the pool may move as further rings are added.
    int32_t first;
    int32_t size;
};

// Every simple ring of at most maxSize atoms: for each start atom, the
// paths through higher-numbered atoms that come back to it. Each ring is
// met twice (once per direction); the sorted insert drops the repeat. The
// rings of all fragments collect in one list in ascending key order, equal
// keys in the order found. A search object keeps its memory from molecule
// to molecule.
class RingSearch {
public:
    // Starts a molecule.
    void reset(const Adjacency* adj, int maxSize) {
        // The pointer is kept, not the lists, so the adjacency must outlive the search and must
        // not be refilled until the next reset.
        adj_ = adj;
        maxSize_ = maxSize;
        onPath_.assign(adj->size(), 0);
        core_.assign(adj->size(), 0);
        degree_.assign(adj->size(), 0);
        parent_.assign(adj->size(), -1);
        disc_.assign(adj->size(), 0);
        low_.assign(adj->size(), 0);
        // One flag per entry of the neighbour list, so each bond has a flag in the row of either
        // end. The list must be complete before this call.
        ringEdge_.assign(adj->list.size(), 0);
        entries_.clear();
        atoms_.clear();
    }

    // Adds the rings of one fragment.
    void run(const std::vector<int>& fragmentAtoms) {
        sorted_.assign(fragmentAtoms.begin(), fragmentAtoms.end());
        std::sort(sorted_.begin(), sorted_.end());
        // The order of the two steps matters: the bridge search walks only core atoms, so the
        // leaves have to be gone first. It then trims the core further.
        markCycleCore(sorted_);
        markRingBonds(sorted_);
        for (int start : sorted_) {
            // Starting only from core atoms is enough, and because extend admits only atoms above
            // the start, a ring is found solely from its lowest atom.
            if (!core_[start]) continue;
            path_.assign(1, start);
            onPath_[start] = 1;
            extend(start);
            onPath_[start] = 0;
        }
    }

    const std::vector<RingEntry>& entries() const { return entries_; }
    const int* atoms(const RingEntry& e) const { return atoms_.data() + e.first; }

private:
    void extend(int start) {
        const int tip = path_.back();
        const int end = adj_->first[tip + 1];
        for (int e = adj_->first[tip]; e < end; ++e) {
            if (!ringEdge_[e]) continue;
            const int next = adj_->list[e];
            // Three atoms on the path are needed, otherwise stepping straight back over the first
            // bond would count as a ring. With a shorter path the start atom falls through to the
            // next test, which turns it down.
            if (next == start && path_.size() >= 3) {
                // A copy is put in canonical form, since path_ is still needed in its own order
                // for the remaining branches.
                ring_.assign(path_.begin(), path_.end());
                makeCanonical(&ring_);
                record(ring_);
                continue;
            }
            // The size limit stops growth but not closure: with maxSize_ at 8, a path of eight
            // atoms can still close on the start, yet takes no ninth. It also bounds the depth of
            // the recursion.
            if (next <= start || onPath_[next] || !core_[next] || static_cast<int>(path_.size()) >= maxSize_) continue;
            path_.push_back(next);
            onPath_[next] = 1;
            extend(start);
            // Undoing the mark and the push leaves path_ and onPath_ as they were on entry, so
            // sibling branches can use the same atom again.
            onPath_[next] = 0;
            path_.pop_back();
        }
    }

    // Atoms that can lie on a ring: what is left after leaves (atoms with at
    // most one neighbour left) are removed again and again. Hydrogens and
    // chains then cost the search nothing.
    void markCycleCore(const std::vector<int>& atoms) {
        std::vector<int>& degree = degree_;  // set for every atom of the fragment below
        std::vector<int>& leaves = leaves_;
        leaves.clear();
        for (int a : atoms) {
            core_[a] = 1;
            degree[a] = static_cast<int>((*adj_)[a].size());
            // Isolated atoms have degree 0 and go straight out as well.
            if (degree[a] <= 1) leaves.push_back(a);
        }
        while (!leaves.empty()) {
            const int a = leaves.back();
            leaves.pop_back();
            // An atom can be queued twice, for example in a two-atom fragment: both start as
            // leaves, and removing one takes the other's degree to 0 and queues it again. This
            // test stops a second removal from lowering its neighbours' degrees once more.
            if (!core_[a]) continue;
            core_[a] = 0;
            for (int b : (*adj_)[a]) {
                // For a triangle 0, 1, 2 with the tail 2-3-4, atom 4 goes first, atom 3 then drops
                // to degree 1 and goes too, and atom 2 drops from 3 to 2 and stays.
                if (core_[b] && --degree[b] <= 1) leaves.push_back(b);
            }
        }
    }

    // Bonds on some cycle of the core: bonds that are not bridges (found by
    // the low points of a depth-first walk). A path that takes a bridge can
    // never come back, so the search leaves bridges out, and atoms with no
    // such bond (links between ring systems) drop out of the core.
    void markRingBonds(const std::vector<int>& atoms) {
        const Adjacency& adj = *adj_;
        // Numbering starts at 1 because 0 in disc_ stands for not visited. It can restart for each
        // fragment, as no bond links two fragments.
        int clock = 0;
        for (int root : atoms) {
            if (!core_[root] || disc_[root] != 0) continue;
            disc_[root] = low_[root] = ++clock;
            parent_[root] = -1;
            // An explicit stack of frames replaces recursion, so the depth of a long chain or
            // large ring does not load the call stack.
            frames_.push_back({root, adj.first[root]});
            while (!frames_.empty()) {
                const int a = frames_.back().atom;
                if (frames_.back().next < adj.first[a + 1]) {
                    const int b = adj.list[frames_.back().next++];
                    // The bond back to the parent must not count as a way round. Otherwise each
                    // atom would reach its parent's number and no bridge would show up.
                    if (!core_[b] || b == parent_[a]) continue;
                    if (disc_[b] != 0) {
                        // An atom already numbered closes a cycle, so low_[a] takes its discovery
                        // number: low_ is the earliest atom that the subtree below a can get back
                        // to.
                        low_[a] = std::min(low_[a], disc_[b]);
                        continue;
                    }
                    disc_[b] = low_[b] = ++clock;
                    parent_[b] = a;
                    frames_.push_back({b, adj.first[b]});
                } else {
                    frames_.pop_back();
                    // Runs once all neighbours of a are done, when low_[a] is final, so each
                    // parent takes in the whole subtree below it.
                    if (parent_[a] >= 0) low_[parent_[a]] = std::min(low_[parent_[a]], low_[a]);
                }
            }
        }
        for (int a : atoms) {
            if (!core_[a]) continue;
            bool onCycle = false;
            for (int e = adj.first[a]; e < adj.first[a + 1]; ++e) {
                const int b = adj.list[e];
                // A walk bond is a bridge when the child's subtree cannot get back to the parent
                // or above. Take triangles 0, 1, 2 and 3, 4, 5 joined by 2-3, numbered 1 to 6 in
                // walk order: low_[3] is 4, above disc_[2] = 3, so 2-3 is a bridge. Either end may
                // be the child, hence the two cases.
                const bool bridge = (parent_[b] == a && low_[b] > disc_[a]) || (parent_[a] == b && low_[a] > disc_[b]);
                ringEdge_[e] = core_[b] && !bridge;
                onCycle = onCycle || ringEdge_[e];
            }
            // Dropping a during the loop cannot change the flag of a later bond, since every bond
            // from a to a core atom has already proved to be a bridge.
            if (!onCycle) core_[a] = 0;
        }
    }

    void record(const std::vector<int>& ring) {
        const int64_t key = keyOf(ring);
        // The end of the equal keys is the insertion point, which keeps rings with the same key in
        // the order found.
        auto at = std::upper_bound(entries_.begin(), entries_.end(), key,
                                   [](int64_t k, const RingEntry& e) { return k < e.key; });
        // Equal keys do not prove equal rings: {0, 1, 2, 3} and {0, 1, 2, 4} share one. Size and
        // atoms are therefore compared before the ring is taken for a repeat.
        for (auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                        [](const RingEntry& e, int64_t k) { return e.key < k; });
             it != at; ++it) {
            if (it->size == static_cast<int32_t>(ring.size()) &&
                std::equal(ring.begin(), ring.end(), atoms_.begin() + it->first))
                return;
        }
        // The entry must be made before the atoms are appended, because the present pool size is
        // its offset.
        entries_.insert(at, RingEntry{key, static_cast<int32_t>(atoms_.size()), static_cast<int32_t>(ring.size())});
        atoms_.insert(atoms_.end(), ring.begin(), ring.end());
    }

    const Adjacency* adj_ = nullptr;
    int maxSize_ = 0;
    std::vector<char> onPath_;
    std::vector<char> core_;   // 1: the atom may lie on a ring
    std::vector<int> path_;
    std::vector<RingEntry> entries_;
    std::vector<int> atoms_;
    // Working arrays kept from fragment to fragment.
    std::vector<int> sorted_, ring_, degree_, leaves_;
    // Bridge search: parent in the walk, discovery order, low point, and
    // per neighbour entry whether its bond lies on a cycle.
    struct Frame {
        int atom;
        int next;   // next neighbour entry
    };
    std::vector<Frame> frames_;
    // A root has parent -1 and disc_ is 0 until an atom is visited; low_ never exceeds disc_ for a
    // visited atom.
    std::vector<int> parent_, disc_, low_;
    std::vector<char> ringEdge_;
};

// What find_rings keeps from call to call on one thread: once grown, a
// molecule of the same size allocates only its results.
struct RingWork {
    // The search holds a pointer to this member, so a RingWork must stay where it is between reset
    // and the last use of the results.
    Adjacency adj;
    RingSearch search;
    std::vector<char> seen;
    std::vector<int> walk, order;
    std::vector<MmFragment> frags;
    std::vector<std::pair<int, size_t>> stack;
};

template <class T>
T* allocArray(size_t n) {
    // Asking for at least one element leaves null to mean failure alone, even for an empty result.
    // The memory comes from malloc because callers release it with free.
    return static_cast<T*>(std::malloc(sizeof(T) * (n == 0 ? 1 : n)));
}

void labelOf(const MerckPars* pars, int atom0, char* out, size_t size) {
    if (pars != nullptr && pars->labels != nullptr && pars->labelWidth > 0) {
        // Labels sit at a fixed stride and may fill it without a terminator, so the copy is cut to
        // the width and closed by hand. At width 4, atom 2 starts at character 8.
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
        // Reads the record after the fragment, so the array must hold the end record as well.
        const int end = fragments[f + 1].start;
        int onLine = 0;
        for (int p = start; p < end; ++p) {
            // Tested before the line length, so a backbone of exactly 15 atoms goes straight on to
            // the second heading. A backbone that covers the whole fragment never gets one.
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

// Packs as keyOf does, but from a finished Ring. Keys compare properly only among rings with the
// same atom numbering, 0-based or 1-based.
int64_t ringKey(const Ring& ring) {
    return (static_cast<int64_t>(ring.atoms[0]) << 40) + (static_cast<int64_t>(ring.atoms[1]) << 20) +
           ring.atoms[2];
}

int find_rings(int atomCount, const int32_t* bondTable, int maxRingSize, int* ringCount, Ring** rings, int mode,
               const int32_t* atomicNumbers, int* fragmentCount, MmFragment** fragments,
               int32_t** fragmentAtoms) {
    static thread_local RingWork work;
    std::vector<int>& order = work.order;
    std::vector<MmFragment>& frags = work.frags;
    order.clear();
    frags.clear();
    try {
        fillAdjacency(&work.adj, atomCount, bondTable, true);
        const Adjacency& adj = work.adj;
        work.seen.assign(static_cast<size_t>(atomCount), 0);
        // Must follow fillAdjacency, because reset sizes its bond flags from the filled list.
        work.search.reset(&adj, maxRingSize);
        std::vector<int>& walk = work.walk;
        for (int a = 0; a < atomCount; ++a) {
            if (work.seen[a]) continue;
            walk.clear();
            walkFragment(adj, a, work.seen, walk, work.stack);
            work.search.run(walk);
            MmFragment f{static_cast<int32_t>(order.size()), 0};
            if (mode == 2) {
                std::vector<int> spine = backbone(adj, walk, atomicNumbers);
                std::vector<char> inSpine(atomCount, 0);
                for (int s : spine) inSpine[s] = 1;
                order.insert(order.end(), spine.begin(), spine.end());
                // The remaining atoms keep their walk order behind the backbone, so each fragment
                // stays one contiguous block of order.
                for (int w : walk)
                    if (!inSpine[w]) order.push_back(w);
                f.backbone = static_cast<int32_t>(spine.size());
            } else {
                order.insert(order.end(), walk.begin(), walk.end());
            }
            frags.push_back(f);
        }
        // The end record lets every fragment's length be read as the difference of two starts,
        // without a special case for the last.
        frags.push_back({static_cast<int32_t>(order.size()), 0});
    } catch (const std::bad_alloc&) {
        KX_printf("Unable to allocate memory for ring search\n");
        return 12;
    }

    const std::vector<RingEntry>& found = work.search.entries();
    Ring* list = nullptr;
    if (!found.empty()) {
        list = allocArray<Ring>(found.size());
        if (list == nullptr) {
            KX_printf("Unable to expand ring list\n");
            return 12;
        }
        for (size_t r = 0; r < found.size(); ++r) {
            const int size = found[r].size;
            list[r].size = size;
            list[r].atoms = allocArray<int32_t>(static_cast<size_t>(size));
            if (list[r].atoms == nullptr) {
                KX_printf("Unable to allocate list of atoms for ring #%d\n", static_cast<int>(r) + 1);
                // Only the first r rings own atoms at this point; later entries are still
                // uninitialised and must not be freed.
                free_Ring(static_cast<int>(r), list);
                return 12;
            }
            const int* atoms = work.search.atoms(found[r]);
            for (int p = 0; p < size; ++p) list[r].atoms[p] = atoms[p] + 1;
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
    // Past this point nothing can fail, and the caller's outputs are written only now, so a return
    // of 12 leaves them as they were.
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
    // From here on the atoms are 0-based, as both the ring table and the printing below need them.
    for (int r = 0; r < *ringCount; ++r)
        for (int p = 0; p < (*rings)[r].size; ++p) --(*rings)[r].atoms[p];
    // The start in the end record is the total number of atoms placed.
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
                // Slots fill from the front and are never emptied, so the first -1 ends an atom's
                // list. The lookups in RingSlots stop there.
                if (slots[s] == -1) { empty = s; break; }
            }
            if (empty >= 0) {
                slots[empty] = r;
                continue;
            }
            int largest = 0;
            for (int s = 1; s < kRingSlotsPerAtom; ++s) {
                // The strict comparison keeps the first of several equally large rings as the one
                // to replace.
                if ((*rings)[slots[s]].size > (*rings)[slots[largest]].size) largest = s;
            }
            // Small rings are preferred when an atom has more than six. With sizes 5, 6, 8, 6, 8,
            // 5, a new ring of 6 or of 8 takes the third slot, while one of 9 would be dropped. A
            // ring can therefore be listed for some of its atoms and not for others.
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
    std::vector<std::pair<int, size_t>> stack;
    int count = 0;
    for (int a = 0; a < atomCount; ++a) {
        if (seen[a]) continue;
        const int start = static_cast<int>(order.size());
        // The start is taken before the walk appends its atoms. Five atoms with bonds 1-3 and 2-4
        // give the order 1, 3, 2, 4, 5 and the records {0, 1}, {2, 3}, {4, 5}, then {5, 6} as the
        // end.
        fragments[count++] = {start, start + 1};
        walkFragment(adj, a, seen, order, stack);
    }
    const int total = static_cast<int>(order.size());
    fragments[count] = {total, total + 1};
    for (int p = 0; p < total; ++p) atomOrder[p] = order[p] + 1;
    *fragmentCount = count;
}

void free_Ring(int count, Ring* rings) {
    if (rings == nullptr) return;
    // count may be smaller than the list, which find_rings uses to release a half-built one.
    for (int r = 0; r < count; ++r) std::free(rings[r].atoms);
    std::free(rings);
}
