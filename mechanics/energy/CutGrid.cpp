/*
 * Evaluates the non-bonded energy with cut-offs in five levels: listed pairs, touching group
 * pairs, the rest of the neighbouring cells, and two ranges of relative cells. Each level above 0
 * can be saved as a second-order model (energy, gradient, second-derivative blocks) and later
 * extrapolated instead of computed. setupCutGrid must run first: it builds the exception lists,
 * sorts the groups and finds the touching pairs. As atoms move, resortCutGrid2 renews the cells
 * and resortGrid2TouchNear the touching list. All state lives in MerckPars, and level L always
 * uses gradient slot L + 1.
 */
#include "mechanics/energy/CutGrid.h"

#include "kx/KXOutput.h"
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/MmOptions.h"
#include "mechanics/driver/SparseHessian.h"
#include "mechanics/energy/GroupKernels.h"
#include "mechanics/energy/Multipoles.h"
#include "mechanics/energy/NonBondedPairs.h"
#include "mechanics/energy/PairKernels.h"
#include "mechanics/energy/RelativeCells.h"
#include "mechanics/energy/SortGrid.h"
#include "mechanics/forcefield/MerckPars.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

namespace {

// The relative-cell lists in pars->cutGridCells: one malloc'd block of
// ints, [near count, mid count, far count, then three ints per offset], so
// that the pair-class reset can release it with free.
struct CellLists {
    // The counts are numbers of offsets, not of ints; offsets points into the block and owns
    // nothing, so it is valid only until cutGridCells is replaced or freed.
    int nearCount = 0, midCount = 0, farCount = 0;
    const int32_t* offsets = nullptr;
};

CellLists cellListsOf(const void* block) {
    const auto* ints = static_cast<const int32_t*>(block);
    return {ints[0], ints[1], ints[2], ints + 3};
}

int makeCellLists(MerckPars* pars) {
    RelativeCells cells;
    const int status = genNearRange(pars->nbRanges[kNbGridStep], pars->nbRanges[kNbVdwCut],
                                     pars->nbRanges[kNbElecStart], pars->nbRanges[kNbElecCut], &cells, 1,
                                     std::max(pars->printLevel - 2, 0));
    if (status != 0) return status;
    // The vectors hold three ints per offset. With 2 near, 1 mid and no far offsets the block has
    // 3 + 6 + 3 = 12 ints, and the mid offsets start at block[9].
    const size_t ints = 3 + cells.nearCells.size() + cells.midCells.size() + cells.farCells.size();
    auto* block = static_cast<int32_t*>(std::malloc(ints * sizeof(int32_t)));
    if (block == nullptr) {
        KX_printf(" no room for relative cell lists\n");
        return 12;
    }
    block[0] = cells.nearCount();
    block[1] = cells.midCount();
    block[2] = cells.farCount();
    int32_t* out = block + 3;
    // The order near, mid, far is relied on by calcEGnbGridCut, which reads mid and far as one
    // consecutive run after the near offsets.
    for (const std::vector<int32_t>* list : {&cells.nearCells, &cells.midCells, &cells.farCells}) {
        std::copy(list->begin(), list->end(), out);
        out += list->size();
    }
    // The old block is freed only once the new one is complete, so a failure above leaves the
    // previous lists usable.
    std::free(pars->cutGridCells);
    pars->cutGridCells = block;
    return 0;
}

bool periodicRun(const MerckPars* pars) {
    return pars->mol != nullptr && (pars->engineFlags & kEngBoundaryMask) == kEngPeriodicBox;
}

int farmpmLevel(const MerckPars* pars) { return (pars->engineFlags & kEngFarMultipoleMask) >> 8; }

// Coordinates for sorting only: in a periodic box each group moved by whole
// box lengths so that its centre lies in the box centred on the origin.
void sortingCoordinates(const MerckPars* pars, const double* x, std::vector<double>* out) {
    out->assign(x, x + 3 * static_cast<size_t>(pars->nAtoms));
    if (!periodicRun(pars)) return;
    const MmChargeGroups& g = pars->mol->groups;
    const double* L = pars->mol->box;
    for (int k = 0; k < g.count; ++k) {
        // The shift is worked out from the group's centre and applied to all its atoms alike, so
        // no group is torn apart at the box face. In a box of length 20 a centre at 13 moves by
        // -20 to -7.
        double c[3] = {0.0, 0.0, 0.0};
        const int count = g.last[k] - g.first[k] + 1;
        for (int a = g.first[k]; a <= g.last[k]; ++a)
            for (int m = 0; m < 3; ++m) c[m] += x[3 * a + m] / count;
        for (int m = 0; m < 3; ++m) {
            // An axis without a positive length is not folded; written with a negation, the test
            // also skips a NaN.
            if (!(L[m] > 0.0)) continue;
            const double move = minimumImage612(c[m], L[m]) - c[m];
            for (int a = g.first[k]; a <= g.last[k]; ++a) (*out)[3 * a + m] += move;
        }
    }
}

int sortGroups(MerckPars* pars, const double* x) {
    const MmChargeGroups& g = pars->mol->groups;
    // The folded copy decides only which cell a group belongs to; the kernels are given the
    // caller's own coordinates. pars->mol must not be null here.
    std::vector<double> xs;
    sortingCoordinates(pars, x, &xs);
    const bool periodic = periodicRun(pars);
    const double* L = pars->mol->box;
    // Low corner, then high corner, of the box centred on the origin, matching the folding in
    // sortingCoordinates; passed on only for a periodic run.
    const double box[6] = {-0.5 * L[0], -0.5 * L[1], -0.5 * L[2], 0.5 * L[0], 0.5 * L[1], 0.5 * L[2]};
    return setupSortGrid(&pars->sortGrid, g.count, g.first, g.last, pars->nAtoms, xs.data(),
                         pars->nbRanges[kNbGridStep], periodic ? box : nullptr, 1, periodic ? 1 : 0);
}

// A null grad also switches the gradient off in the call. Hessian fields are left for levelCall to
// fill in.
GroupCall callOf(MerckPars* pars, const GroupView* view, const double* x, double* grad) {
    return {view, x, pars->charges, pars->vdwType, pars->vdwR0, pars->vdwEps, pars->vdwSwitch, grad != nullptr,
            grad, nullptr, pars};
}

double* slotOf(MerckPars* pars, int s) { return pars->gradSlots + static_cast<size_t>(s) * 3 * pars->nAtoms; }

// The level store: five slices (levels 0 to 4; level 0 is never saved) of
// coordinates and gradient (3n each) and per-atom energies (2n), and nine
// statistics per level 1 to 4, made on first use and released with the
// other run arrays.
bool levelStore(MerckPars* pars) {
    const size_t n = static_cast<size_t>(pars->nAtoms);
    // Allocates only what is still null, so a call after a failure keeps the arrays already made.
    // calloc matters for the statistics: entry 8 is the saved flag, and zero means that no model
    // exists yet.
    auto make = [](double*& p, size_t count) {
        if (p == nullptr) p = static_cast<double*>(std::calloc(count, sizeof(double)));
        return p != nullptr;
    };
    bool ok = make(pars->farCoordsSaved, 15 * n) && make(pars->farGradSaved, 15 * n) &&
              make(pars->atomEnergies, 10 * n);
    for (double*& stats : pars->approxStats) ok = ok && make(stats, 9);
    return ok;
}
double* levelCoords(MerckPars* pars, int L) { return pars->farCoordsSaved + 3 * static_cast<size_t>(L) * pars->nAtoms; }
double* levelGrad(MerckPars* pars, int L) { return pars->farGradSaved + 3 * static_cast<size_t>(L) * pars->nAtoms; }
double* levelEnergies(MerckPars* pars, int L) { return pars->atomEnergies + 2 * static_cast<size_t>(L) * pars->nAtoms; }
// Out-of-range levels and a missing store read as not saved, so level 0 never counts as saved and
// callers need no check of their own.
bool isSaved(const MerckPars* pars, int L) {
    return L >= 1 && L <= 4 && pars->approxStats[L - 1] != nullptr && pars->approxStats[L - 1][8] == 1.0;
}
void markSaved(MerckPars* pars, int L, bool saved) {
    if (L >= 1 && L <= 4 && pars->approxStats[L - 1] != nullptr) pars->approxStats[L - 1][8] = saved ? 1.0 : 0.0;
}

// Slice L of the group block store (the atom pairs inside each group);
// null without the store.
double* groupSlice(MerckPars* pars, int L) {
    if (pars->groupBlocks == nullptr || pars->groupBlockStart == nullptr) return nullptr;
    // Each slice holds nGroupPairs blocks of nine doubles, laid out by groupBlockStart and
    // groupBlockIndex.
    return pars->groupBlocks + 9 * static_cast<size_t>(L) * pars->nGroupPairs;
}

// Adds B d_b to a's entry and B^T d_a to b's.
void addBlockProduct(const double* B, int a, int b, const double* d, double* out) {
    // B is stored by rows as the derivative with respect to a, then b; reading it as B[3 * c + r]
    // gives the transpose, so one stored block serves both atoms of the pair. out is added to, not
    // set.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            out[3 * a + r] += B[3 * r + c] * d[3 * b + c];
            out[3 * b + r] += B[3 * c + r] * d[3 * a + c];
        }
}

// Level 2's blocks between atoms of neighbouring groups into the
// off-diagonal store: one entry per nine atom pairs of a group pair (A < B),
// the pairs in row order (atoms of A, then of B), so a group pair of nA x
// nB atoms takes ceil(nA nB / 9) consecutive entries. The store grows as
// needed; 12 when it cannot.
int storeCrossBlocks(MerckPars* pars, const CrossBlocks& cross) {
    CutGridBlocks* s = pars->cutGridBlocks;
    if (s == nullptr) return 0;
    const MmChargeGroups& g = pars->mol->groups;
    std::vector<int32_t> groupOf(pars->nAtoms, -1);
    for (int k = 0; k < g.count; ++k)
        for (int a = g.first[k]; a <= g.last[k]; ++a) groupOf[a] = k;
    const size_t pairs = cross.a.size();
    std::vector<size_t> order(pairs);
    for (size_t k = 0; k < pairs; ++k) order[k] = k;
    // Numbers a group pair as A * count + B, in 64 bits because 50000 groups already give keys
    // near 2.5e9, beyond an int.
    auto key = [&](size_t k) { return static_cast<int64_t>(groupOf[cross.a[k]]) * g.count + groupOf[cross.b[k]]; };
    // Only the index array is sorted; the blocks in cross stay where they are and are reached
    // through order.
    std::stable_sort(order.begin(), order.end(), [&](size_t p, size_t q) { return key(p) < key(q); });
    // A first pass counts entries, so the store grows at most once per call. Two groups of 3 atoms
    // need (9 + 8) / 9 = 1 entry; 3 atoms by 4 need (12 + 8) / 9 = 2.
    int64_t entries = 0;
    for (size_t k = 0; k < pairs; ++k)
        if (k == 0 || key(order[k]) != key(order[k - 1])) {
            const int A = groupOf[cross.a[order[k]]], B = groupOf[cross.b[order[k]]];
            entries += ((g.last[A] - g.first[A] + 1) * (g.last[B] - g.first[B] + 1) + 8) / 9;
        }
    if (entries > s->capacity) {
        // The counts are stored as 32-bit ints, and this limit keeps even 81 * entries, the number
        // of doubles, within that range.
        if (entries > INT32_MAX / 81) {
            KX_printf("Unable to allocate memory for near/touch Grid list and hessian\n");
            return 12;
        }
        // The pointer is replaced only when realloc succeeds; on failure the old array remains
        // valid and owned by the store.
        auto grow = [&](auto*& p, int64_t count) {
            void* q = std::realloc(p, static_cast<size_t>(count) * sizeof(*p));
            if (q != nullptr) p = static_cast<std::remove_reference_t<decltype(p)>>(q);
            return q != nullptr;
        };
        if (!grow(s->blocks, 81 * entries) || !grow(s->touching, entries) || !grow(s->groupA, entries) ||
            !grow(s->groupB, entries)) {
            KX_printf("Unable to allocate memory for near/touch Grid list and hessian\n");
            return 12;
        }
        // Raised only after all four arrays have grown. After a partial failure the capacity is
        // too low rather than too high, which merely repeats the growth next time.
        s->capacity = static_cast<int32_t>(entries);
        s->blockCapacity = static_cast<int32_t>(9 * entries);
    }
    // Atom pairs that cross does not contain keep zero blocks and so add nothing to the products.
    std::memset(s->blocks, 0, 81 * static_cast<size_t>(entries) * sizeof(double));
    int32_t start = 0, next = 0;
    for (size_t k = 0; k < pairs; ++k) {
        const size_t i = order[k];
        const int a = cross.a[i], b = cross.b[i], A = groupOf[a], B = groupOf[b];
        const int nB = g.last[B] - g.first[B] + 1;
        // A new key opens a new group pair: start is its first entry and next the one after its
        // last. The entry count must follow the same formula as the counting pass and
        // crossProducts.
        if (k == 0 || key(i) != key(order[k - 1])) {
            start = next;
            next += ((g.last[A] - g.first[A] + 1) * nB + 8) / 9;
            for (int32_t c = start; c < next; ++c) {
                s->groupA[c] = A;
                s->groupB[c] = B;
                s->touching[c] = 0;
            }
        }
        // With 3 atoms in A and 4 in B, the last atoms of both give p = 2 * 4 + 3 = 11: entry
        // start + 1, block 2 of it, at offset 18. Blocks are added, so a pair that occurs twice in
        // cross accumulates.
        const int p = (a - g.first[A]) * nB + (b - g.first[B]);
        double* dst = s->blocks + 81 * static_cast<size_t>(start + p / 9) + 9 * (p % 9);
        for (int q = 0; q < 9; ++q) dst[q] += cross.blocks[9 * i + q];
    }
    s->count = static_cast<int32_t>(entries);
    s->touchCount = 0;
    return 0;
}

// Adds the products of level 2's stored blocks with the displacements d;
// returns the atom pairs they cover.
int64_t crossProducts(const MerckPars* pars, const double* d, double* out) {
    const CutGridBlocks* s = pars->cutGridBlocks;
    if (s == nullptr) return 0;
    const MmChargeGroups& g = pars->mol->groups;
    int64_t pairs = 0;
    // e moves on by whole group pairs, so it always stands on the first entry of one, and that
    // entry's touching flag decides for them all.
    for (int e = 0; e < s->count;) {
        const int A = s->groupA[e], B = s->groupB[e];
        const int nB = g.last[B] - g.first[B] + 1, total = (g.last[A] - g.first[A] + 1) * nB;
        if (!s->touching[e]) {
            for (int p = 0; p < total; ++p)
                addBlockProduct(s->blocks + 81 * static_cast<size_t>(e + p / 9) + 9 * (p % 9), g.first[A] + p / nB,
                                g.first[B] + p % nB, d, out);
            pairs += total;
        }
        e += (total + 8) / 9;
    }
    return pairs;
}

// Level L from its saved model at x (see calcEGnbGridCut): the saved
// gradient plus the diagonal blocks, the blocks inside each group and, for
// level 2, those between neighbouring groups, times the displacements.
void extrapolateLevel(MerckPars* pars, int L, const double* x, int wantGradient, const double* diag) {
    // With H the stored blocks and d = x - x0, the gradient becomes g0 + H d and the energy
    // changes by d.g0 + 0.5 d.H d. For one coordinate with g0 = 2, H = 4 and d = 0.1, the gradient
    // is 2.4 and the correction 0.2 + 0.02 = 0.22. The level must have been saved: its
    // coordinates, gradient and statistics are read without a check.
    const int n = pars->nAtoms;
    const double* x0 = levelCoords(pars, L);
    const double* g0 = levelGrad(pars, L);
    const double* e = levelEnergies(pars, L);
    double* slot = wantGradient ? slotOf(pars, L + 1) : nullptr;
    double eq = 0.0, ev = 0.0, correction = 0.0;
    double maxG = 0.0, sumG = 0.0, maxD = 0.0, sumD = 0.0;
    std::vector<double> disp(3 * static_cast<size_t>(n)), coupled(3 * static_cast<size_t>(n), 0.0);
    for (size_t k = 0; k < disp.size(); ++k) disp[k] = x[k] - x0[k];
    const double* blocks = groupSlice(pars, L);
    const MmChargeGroups& groups = pars->mol->groups;
    for (int G = 0; blocks != nullptr && G < groups.count; ++G) {
        const int start = pars->groupBlockStart[G];
        // A negative start marks a group without stored blocks.
        if (start < 0) continue;
        for (int a = groups.first[G]; a < groups.last[G]; ++a)
            for (int b = a + 1; b <= groups.last[G]; ++b)
                addBlockProduct(blocks + 9 * groupBlockIndex(start, groups.first[G], groups.last[G], a, b), a, b,
                                disp.data(), coupled.data());
    }
    // Level 2's pair count now gives the atom pairs covered by its stored blocks; the other
    // levels' counts are left as they were.
    if (L == 2) pars->gridClassCounts[1] = static_cast<int32_t>(crossProducts(pars, disp.data(), coupled.data()));
    for (int a = 0; a < n; ++a) {
        eq += e[a];
        ev += e[n + a];
        double d[3], g[3];
        for (int m = 0; m < 3; ++m) d[m] = disp[3 * a + m];
        for (int m = 0; m < 3; ++m) g[m] = g0[3 * a + m] + coupled[3 * a + m];
        if (diag != nullptr) {
            // Six numbers per atom, the symmetric diagonal block in the order xx, xy, xz, yy, yz,
            // zz.
            const double* h = diag + 6 * a;
            g[0] += h[0] * d[0] + h[1] * d[1] + h[2] * d[2];
            g[1] += h[1] * d[0] + h[3] * d[1] + h[4] * d[2];
            g[2] += h[2] * d[0] + h[4] * d[1] + h[5] * d[2];
        }
        double dg2 = 0.0, d2 = 0.0;
        for (int m = 0; m < 3; ++m) {
            // g already holds the full new gradient, so the difference is H d alone; hence the
            // factor one half applies to this term and not to d.g0.
            const double dg = g[m] - g0[3 * a + m];
            correction += d[m] * g0[3 * a + m] + 0.5 * d[m] * dg;
            dg2 += dg * dg;
            d2 += d[m] * d[m];
            if (slot != nullptr) slot[3 * a + m] = g[m];
        }
        maxG = std::max(maxG, dg2);
        maxD = std::max(maxD, d2);
        sumG += dg2;
        sumD += d2;
    }
    // Components 5 + 2L and 6 + 2L keep the saved energies unchanged, and the model's change goes
    // to 24 + L; all three are needed for the level's energy. Level 2 uses 9, 10 and 26.
    pars->eComp[5 + 2 * L] = eq;
    pars->eComp[6 + 2 * L] = ev;
    pars->eComp[24 + L] = correction;
    double* stats = pars->approxStats[L - 1];
    // Largest and root-mean-square change per atom, first of the gradient, then of the position;
    // the maxima were kept as squares until here.
    stats[0] = std::sqrt(maxG);
    stats[1] = n > 0 ? std::sqrt(sumG / n) : 0.0;
    stats[2] = std::sqrt(maxD);
    stats[3] = n > 0 ? std::sqrt(sumD / n) : 0.0;
}

}  // namespace

int setupCutGrid(MerckPars* pars, const double* x) {
    setupFMA();
    MmMolecule* mol = pars->mol;
    if (mol == nullptr || mol->groups.count <= 0) {
        KX_printf("The grid modes need charge groups\n");
        return 12;
    }
    const MmChargeGroups& g = mol->groups;
    const int n = pars->nAtoms;
    // Atoms outside all groups keep -1 and are passed over when bonded pairs are turned into group
    // pairs.
    std::vector<int> groupOf(n, -1);
    for (int k = 0; k < g.count; ++k)
        for (int a = g.first[k]; a <= g.last[k]; ++a) groupOf[a] = k;
    // Group pairs that share a bonded pair, and the atom pairs they (and
    // each group) hold beyond the bonded ones.
    initPairList(&pars->ignoredGroupPairs, g.count, 16);
    const PairList& shortPairs = pars->shortPairs;
    for (int k = 0; k < shortPairs.count; ++k) {
        // A key packs a pair as a * stride + b: with stride 100, key 205 is the pair 2, 5.
        const int a = shortPairs.keys[k] / shortPairs.stride, b = shortPairs.keys[k] - a * shortPairs.stride;
        if (a < n && b < n && groupOf[a] != groupOf[b] && groupOf[a] >= 0 && groupOf[b] >= 0)
            addPair(&pars->ignoredGroupPairs, groupOf[a], groupOf[b]);
    }
    initPairList(&pars->pairs15x, n, 16);
    // Lists the atom pairs of two groups except those in shortPairs. Within a single group b
    // starts at a + 1, so that each pair is taken once and no atom is paired with itself.
    auto addGroupPairs = [&](int G, int H) {
        for (int a = g.first[G]; a <= g.last[G]; ++a)
            for (int b = (G == H ? a + 1 : g.first[H]); b <= g.last[H]; ++b)
                if (!isPair(&shortPairs, a, b)) addPair(&pars->pairs15x, a, b);
    };
    for (int k = 0; k < g.count; ++k) addGroupPairs(k, k);
    // The group kernels get ignoredGroupPairs through the view, so the atom pairs of these groups
    // have to be spelled out in pairs15x; both lists must be built together.
    for (int k = 0; k < pars->ignoredGroupPairs.count; ++k) {
        const PairList& e = pars->ignoredGroupPairs;
        const int G = e.keys[k] / e.stride;
        addGroupPairs(G, e.keys[k] - G * e.stride);
    }
    // The sort must come before resortGrid2TouchNear, which returns without doing anything while
    // the grid has no cells.
    const int status = sortGroups(pars, x);
    if (status != 0) return status;
    pars->nbSorted = 1;
    resortGrid2TouchNear(pars, x, 1, nullptr);
    return 0;
}

// levels is the number of levels to compute: 1 means level 0 alone, 5 means all. Returns 0, 1 when
// FARMPM is 3 or more, or 12 when the groups, grid, memory or box size do not allow the
// evaluation.
int calcEGnbGridCut(int n, int track, int wantGradient, int wantHessian, const double* x, double* hessBlocks,
                    int evalWord, int levels, MerckPars* pars) {
    (void)track;
    const int farmpm = farmpmLevel(pars);
    if (farmpm >= 3) {
        KX_printf("Multipole expansion not valid with NB-cuttofs\n");
        return 1;
    }
    MmMolecule* mol = pars->mol;
    if (mol == nullptr || mol->groups.count <= 0 || pars->sortGrid.cellHead == nullptr) {
        KX_printf("The grid modes need charge groups\n");
        return 12;
    }
    // Built on first use and kept between calls, since the lists depend on the ranges and not on
    // the coordinates.
    if (pars->cutGridCells == nullptr) {
        const int status = makeCellLists(pars);
        if (status != 0) return status;
    }
    const CellLists cells = cellListsOf(pars->cutGridCells);
    const SortGrid& grid = pars->sortGrid;
    const bool periodic = periodicRun(pars);
    if (periodic) {
        // Every offset must reach a distinct cell that no other offset (nor
        // its mirror) reaches.
        int reach[3] = {1, 1, 1};
        const int total = cells.nearCount + cells.midCount + cells.farCount;
        for (int k = 0; k < total; ++k)
            for (int m = 0; m < 3; ++m) reach[m] = std::max(reach[m], std::abs(cells.offsets[3 * k + m]));
        // With offsets reaching 2 cells, an axis needs at least 5 cells: -2 to 2 are then five
        // different columns, whereas with 4 cells -2 and 2 would wrap to the same one. reach
        // starts at 1 because level 2 visits the direct neighbours.
        if (grid.nx <= 2 * reach[0] || grid.ny <= 2 * reach[1] || grid.nz <= 2 * reach[2]) {
            KX_printf("The periodic box (%d x %d x %d cells) is too small for the cut-off grid ranges\n", grid.nx,
                      grid.ny, grid.nz);
            return 12;
        }
    }
    const size_t n3 = 3 * static_cast<size_t>(n);
    // Second derivatives are made only when asked for, with Mtype above 1 and a place to put them.
    const bool hess = wantHessian && pars->Mtype > 1 && hessBlocks != nullptr;
    // Extrapolation may raise levels below. With levels = 1 and level 3 alone lacking a model,
    // levels becomes 4: levels 1 and 2 are computed too, despite their models, and only level 4 is
    // extrapolated.
    const bool extrapolate = (evalWord & kEvalGridExtrapolate) != 0;
    bool save[5] = {false, false, false, false, false};
    bool anySave = false;
    for (int L = 1; L <= 4; ++L) anySave |= save[L] = (evalWord & (kEvalGridSaveLevel1 << (L - 1))) != 0;
    if ((anySave || extrapolate) && !levelStore(pars)) {
        KX_printf("No memory for the saved grid levels\n");
        return 12;
    }
    // Levels without a saved model are evaluated whatever was asked.
    if (extrapolate)
        for (int L = levels; L <= 4; ++L)
            if (!isSaved(pars, L)) levels = L + 1;
    // Levels neither computed nor extrapolated must report zero, and levels 3 and 4 add to their
    // components cell by cell.
    for (int k = 5; k <= 14; ++k) pars->eComp[k] = 0.0;
    for (int k = 24; k <= 28; ++k) pars->eComp[k] = 0.0;
    double* const diagStore = pars->farDiag;
    auto diagSlice = [&](int L) { return diagStore + static_cast<size_t>(L) * (6 * static_cast<size_t>(n) + 9); };
    // Diagonal blocks of level L go to its slice: cleared before the level
    // adds them; a direct Hessian evaluation drops the level's model.
    auto clearBlocks = [&](int L) {
        std::memset(diagSlice(L), 0, 6 * static_cast<size_t>(n) * sizeof(double));
        if (double* groupStore = groupSlice(pars, L))
            std::memset(groupStore, 0, 9 * static_cast<size_t>(pars->nGroupPairs) * sizeof(double));
    };
    // Gives the level's diagonal slice, cleared, or null when no blocks are to be stored. Unsaved,
    // the new blocks would no longer match the old saved gradient, so the model is dropped.
    auto levelDiag = [&](int L) -> double* {
        if (diagStore == nullptr || !(hess || save[L])) return nullptr;
        clearBlocks(L);
        if (L > 0 && !save[L]) markSaved(pars, L, false);
        return diagSlice(L);
    };
    CrossBlocks level2Blocks;
    // Per-atom energy shares are collected only for a level being saved, because extrapolateLevel
    // rebuilds the level's energy from them: n Coulomb values, then n van der Waals values.
    auto shares = [&](int L) -> double* {
        if (!save[L]) return nullptr;
        double* e = levelEnergies(pars, L);
        std::memset(e, 0, 2 * static_cast<size_t>(n) * sizeof(double));
        return e;
    };

    GroupTables tables;
    GroupView view = makeGroupView(mol->groups, x, pars->charges, &pars->ignoredGroupPairs, &tables);
    // Slot s belongs to level s - 1, so a level being saved gets its gradient even when the caller
    // wants none; the model cannot do without it.
    auto gradSlot = [&](int s) -> double* {
        if (!wantGradient && !(s >= 2 && save[s - 1])) return nullptr;
        double* g = slotOf(pars, s);
        std::memset(g, 0, n3 * sizeof(double));
        return g;
    };
    // A kernel call of level L: second derivatives when made or saved,
    // packed only for levels whose pairs are in the Hessian map and that
    // keep no model.
    auto levelCall = [&](int L, double* grad, bool packable) {
        // Clears the level's energy shares and blocks as a side effect, so it is called once per
        // level, before that level's kernels.
        GroupCall c = callOf(pars, &view, x, grad);
        c.atomEnergies = shares(L);
        if (grad != nullptr && (hess || save[L])) {
            c.wantHessian = 1;
            c.switchHessian = 1;
            // Packed second derivatives go straight to hessBlocks; a saved level must use the
            // separate block stores instead, as its model is built from them.
            c.packed = hess && packable && !save[L];
            c.hessian = hessBlocks;
            double* diag = levelDiag(L);
            c.diagBlocks = c.packed ? nullptr : diag;
            // Without a diagonal store an unpacked level has nowhere to put second derivatives, so
            // they are switched off.
            if (!c.packed && c.diagBlocks == nullptr) c.wantHessian = 0;
            if (c.wantHessian && !c.packed) {
                c.groupBlocks = groupSlice(pars, L);
                c.groupBlockStart = pars->groupBlockStart;
                if (L == 2 && save[2]) c.crossBlocks = &level2Blocks;
            }
        }
        return c;
    };

    if (levels > 0) {
        double* g = gradSlot(1);
        const int ff = mol->options.forceField;
        double qScale = 1.0, vdwScale = 1.0, eq = 0.0, ev = 0.0;
        scales14(pars, ff, &qScale, &vdwScale);
        const int h = hess && g != nullptr ? 1 : 0;
        // Prepares level 0's slice for the pairs15x call; the 1-4 pairs are given no diagonal
        // store and use hessBlocks alone.
        double* diag0 = h ? levelDiag(0) : nullptr;
        EGnb6_12_es(&pars->pairs14, x, qScale, vdwScale, pars->charges, pars->vdwType, pars->vdwR0, pars->vdwEps,
                    wantGradient, h, 1, &eq, &ev, g, hessBlocks, nullptr, pars);
        pars->eComp[5] = eq;
        pars->eComp[6] = ev;
        EGnbs6_12_se(&pars->pairs15x, x, pars->charges, pars->vdwType, pars->vdwR0, pars->vdwEps, pars->vdwSwitch,
                     wantGradient, diag0 != nullptr, 0, 0, nullptr, nullptr, 0.0, 0.0, &eq, &ev, g, hessBlocks, diag0,
                     pars);
        pars->eComp[5] += eq;
        pars->eComp[6] += ev;
        pars->eComp[24] = 0.0;
    }
    if (farmpm == 1) {
        if (levels > 1) {
            const GroupCall c = levelCall(1, gradSlot(2), true);
            // The fuller kernel is needed for second derivatives or per-atom energies; otherwise
            // the variant without them does the work.
            const GroupSums s = c.wantHessian || c.atomEnergies != nullptr
                                    ? EGnb6_12_eg_GroupPairList_save(&pars->cutGridPairs, c)
                                    : EGnb6_12_eg_GroupPairList_noH(&pars->cutGridPairs, c);
            pars->eComp[7] = s.eCoulomb;
            pars->eComp[8] = s.eVdw;
            pars->gridClassCounts[0] = static_cast<int32_t>(s.atomPairs);
            pars->eComp[25] = 0.0;
        }
        if (levels > 2) {
            // Tells the kernel which group pairs level 1 has already summed, so that touching
            // pairs are not counted twice. The call holds a pointer to view, so this must stay set
            // until the kernel returns.
            view.elsewhere = &pars->cutGridPairs;
            const GroupCall c = levelCall(2, gradSlot(3), false);
            const GroupSums s = c.wantHessian || c.atomEnergies != nullptr ? EGnb6_12s_e_GridNear(&grid, c)
                                                                           : EGnb6_12s_e_GridNear_noH(&grid, c);
            view.elsewhere = nullptr;
            if (save[2]) {
                // (empty without second derivatives: no stale blocks stay behind)
                const int status = storeCrossBlocks(pars, level2Blocks);
                if (status != 0) return status;
            }
            pars->eComp[9] = s.eCoulomb;
            pars->eComp[10] = s.eVdw;
            pars->gridClassCounts[1] = static_cast<int32_t>(s.atomPairs);
            pars->eComp[26] = 0.0;
        }
    } else if (farmpm == 2) {
        KX_printf("DEBUG: farmpm==2 not yet implemented!\n");
    }

    if (levels > 3) {
        // Counts of levels 3 and 4 grow cell by cell and so are reset here; a level not computed
        // keeps its last count.
        pars->gridClassCounts[2] = 0;
        pars->eComp[27] = 0.0;
        if (levels > 4) {
            pars->gridClassCounts[3] = 0;
            pars->eComp[28] = 0.0;
        }
        const GroupCall nearCall = levelCall(3, gradSlot(4), false);
        // Building the level 4 call clears slot 5 and the level's stores, so this happens only
        // when level 4 is computed; otherwise farCall is a copy that is not used.
        const GroupCall farCall = levels > 4 ? levelCall(4, gradSlot(5), false) : nearCall;
        std::vector<int32_t> heads;
        const int dims[3] = {grid.nx, grid.ny, grid.nz};
        // Fills heads with the first groups of the occupied cells at offsets from to from + count
        // - 1 around cell c. The vector is reused, so its contents last only until the next
        // gather.
        auto gather = [&](int c, int from, int count) {
            heads.clear();
            const int ix = c % grid.nx, iy = (c / grid.nx) % grid.ny, iz = c / grid.nxy;
            for (int k = from; k < from + count; ++k) {
                int p[3] = {ix + cells.offsets[3 * k], iy + cells.offsets[3 * k + 1], iz + cells.offsets[3 * k + 2]};
                bool inside = true;
                for (int m = 0; m < 3; ++m) {
                    // Outside the grid a free system drops the cell, while a periodic one wraps
                    // it: with 5 cells, p = -1 becomes (-1 + 5) % 5 = 4. The extra addition is
                    // needed because % keeps the sign in C++.
                    if (p[m] >= 0 && p[m] < dims[m]) continue;
                    if (!periodic) inside = false;
                    p[m] = ((p[m] % dims[m]) + dims[m]) % dims[m];
                }
                if (!inside) continue;
                const int cell = p[0] + grid.nx * p[1] + grid.nxy * p[2];
                if (grid.cellHead[cell] >= 0) heads.push_back(grid.cellHead[cell]);
            }
        };
        const bool nearFull = nearCall.wantHessian || nearCall.atomEnergies != nullptr;
        const bool farFull = farCall.wantHessian || farCall.atomEnergies != nullptr;
        for (int c = 0; c < grid.cellCount; ++c) {
            if (grid.cellHead[c] < 0) continue;
            gather(c, 0, cells.nearCount);
            const int nHeads = static_cast<int>(heads.size());
            const GroupSums s3 = nearFull ? EGnb6_12s_e_GridPair(&grid, grid.cellHead[c], heads.data(), nHeads, nearCall)
                                          : EGnb6_12s_e_GridPair_noH(&grid, grid.cellHead[c], heads.data(), nHeads,
                                                                     nearCall);
            pars->eComp[11] += s3.eCoulomb;
            pars->eComp[12] += s3.eVdw;
            pars->gridClassCounts[2] += static_cast<int32_t>(s3.atomPairs);
            if (levels > 4 && cells.midCount + cells.farCount > 0) {
                // Mid and far offsets lie one after the other in the block, so a single gather
                // covers both for level 4.
                gather(c, cells.nearCount, cells.midCount + cells.farCount);
                const int nFar = static_cast<int>(heads.size());
                const GroupSums s4 = farFull ? EGnb_e_GridPair(&grid, grid.cellHead[c], heads.data(), nFar, farCall)
                                             : EGnb_e_GridPair_noH(&grid, grid.cellHead[c], heads.data(), nFar, farCall);
                // Only the Coulomb energy is added at this level; component 14 stays zero unless
                // the level is extrapolated.
                pars->eComp[13] += s4.eCoulomb;
                pars->gridClassCounts[3] += static_cast<int32_t>(s4.atomPairs);
            }
        }
    }

    // Save, then stand the levels not evaluated in by their models.
    for (int L = 1; L <= 4; ++L) {
        // A level can be saved only if it was computed in this call, and levels 1 and 2 are
        // computed only at FARMPM=1; otherwise their slots hold no gradient for x.
        if (!save[L] || L >= levels || (L <= 2 && farmpm != 1)) continue;
        std::memcpy(levelCoords(pars, L), x, n3 * sizeof(double));
        std::memcpy(levelGrad(pars, L), slotOf(pars, L + 1), n3 * sizeof(double));
        // The deviations start again from zero at the new reference point; entry 8, the saved
        // flag, lies outside this range and is set last, once the model is complete.
        std::fill(pars->approxStats[L - 1], pars->approxStats[L - 1] + 4, 0.0);
        markSaved(pars, L, true);
    }
    if (extrapolate) {
        // Every level from here on has a model, because levels was raised past the unsaved ones
        // earlier.
        for (int L = levels; L <= 4; ++L) extrapolateLevel(pars, L, x, wantGradient, diagStore ? diagSlice(L) : nullptr);
    } else if (hess && diagStore != nullptr) {
        // Levels left out add no energy, so no blocks either (a saved
        // model keeps its own).
        for (int L = std::max(levels, 0); L <= 4; ++L)
            if (!isSaved(pars, L)) clearBlocks(L);
    }
    return 0;
}

// Sorts the groups afresh and returns how many changed cell; 0 also stands for a missing grid or a
// failed sort.
int resortCutGrid2(MerckPars* pars, const double* x) {
    if (pars->mol == nullptr || pars->mol->groups.count <= 0 || pars->sortGrid.itemCell == nullptr) return 0;
    const int count = pars->mol->groups.count;
    std::vector<int32_t> before(pars->sortGrid.itemCell, pars->sortGrid.itemCell + count);
    // Cell indices can be compared only between grids of one shape, so when any dimension changes
    // every group counts as moved.
    const int nx = pars->sortGrid.nx, ny = pars->sortGrid.ny, nz = pars->sortGrid.nz;
    if (sortGroups(pars, x) != 0) return 0;
    int moved = 0;
    const bool sameShape = nx == pars->sortGrid.nx && ny == pars->sortGrid.ny && nz == pars->sortGrid.nz;
    for (int k = 0; k < count; ++k) moved += !sameShape || before[k] != pars->sortGrid.itemCell[k];
    if (moved > 0) {
        // The cell lists depend only on the ranges; the grid's shape may
        // have changed with the extent of a free system.
        if (pars->printLevel > 3) KX_printf("  Moved %d groups among cells (2)\n", moved);
    }
    return moved;
}

// Rebuilds the list of group pairs within the touching range and returns its length. With rebuild
// 0 the group list is still replaced, while touchPairs and the Hessian map stay as they were;
// touchChanged reports whether the list differs.
int resortGrid2TouchNear(MerckPars* pars, const double* x, int rebuild, int* touchChanged) {
    if (touchChanged != nullptr) *touchChanged = 0;
    MmMolecule* mol = pars->mol;
    if (mol == nullptr || mol->groups.count <= 0 || pars->sortGrid.cellHead == nullptr) return 0;
    const MmChargeGroups& g = mol->groups;
    GroupTables tables;
    const GroupView view = makeGroupView(g, x, pars->charges, &pars->ignoredGroupPairs, &tables);
    GridPairStore store;
    GroupCall call = callOf(pars, &view, x, nullptr);
    // The null gradient makes this a search for close pairs only; the results arrive in store.
    EGnb6_12s_e_GridNear_sort(&pars->sortGrid, call, 1, pars->nbRanges[kNbTouch], &store);
    PairList touching;
    initPairList(&touching, g.count, 16);
    const int entries = static_cast<int>(store.entryGroup.size());
    // Entry e's partners occupy positions entryStart[e] up to, but not including, entryStart[e +
    // 1], and close marks those within the touching range.
    for (int e = 0; e < entries; ++e)
        for (int p = store.entryStart[e]; p < store.entryStart[e + 1]; ++p)
            if (store.close[p]) addPair(&touching, store.entryGroup[e], store.partner[p]);
    // The comparison has to come before the old list is freed. The new list is then handed to
    // pars, which is why touching is not freed here; the next call releases it.
    const bool changed = cmp2PairLists(&touching, &pars->cutGridPairs) != 0;
    freePairList(&pars->cutGridPairs);
    pars->cutGridPairs = touching;
    if (changed && rebuild) {
        // The old touching pairs must leave pcgPairs while touchPairs still lists them; once that
        // list is rebuilt they could no longer be told from the others.
        if (pars->Mtype > 3) delPairs(&pars->pcgPairs, &pars->touchPairs);
        initPairList(&pars->touchPairs, pars->nAtoms, 16);
        for (int k = 0; k < pars->cutGridPairs.count; ++k) {
            const int G = pars->cutGridPairs.keys[k] / pars->cutGridPairs.stride;
            const int H = pars->cutGridPairs.keys[k] - G * pars->cutGridPairs.stride;
            // Each touching group pair is expanded to all its atom pairs: two groups of 3 atoms
            // give 9.
            for (int a = g.first[G]; a <= g.last[G]; ++a)
                for (int b = g.first[H]; b <= g.last[H]; ++b) addPair(&pars->touchPairs, a, b);
        }
        if (pars->Mtype > 3) {
            // The pair count and the Hessian map follow from pcgPairs, so both are renewed
            // directly after the merge; a failure of the map ends the run.
            mergePairLists(&pars->pcgPairs, &pars->touchPairs);
            pars->nPcgPairs = pars->pcgPairs.count;
            const int status = formHessMap(pars);
            if (status != 0) OV_GLB_EXIT(status);
        }
    }
    if (touchChanged != nullptr) *touchChanged = changed ? 1 : 0;
    return pars->cutGridPairs.count;
}
