/*
 * Sums the non-bonded energy and gradient of a free molecule over its sorted charge groups. After
 * an optional re-sort, the listed pairs and neighbouring cells are summed; then each occupied leaf
 * walks down the tree from the root, opening near nodes and treating the others as the FARMPM
 * level says. The walk only collects mid cells, because whether a pair is summed whole or from one
 * side depends on the lists of both cells. Energies go to eComp, gradients to separate slots and
 * pair counts to gridClassCounts, all in pars. testNearAlpha stands apart and only prints.
 */
#include "mechanics/energy/CellGrid.h"

#include "kx/KXOutput.h"
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/MmOptions.h"
#include "mechanics/energy/GroupKernels.h"
#include "mechanics/energy/Multipoles.h"
#include "mechanics/energy/NonBondedPairs.h"
#include "mechanics/energy/PairKernels.h"
#include "mechanics/energy/SortGrid.h"
#include "mechanics/forcefield/MerckPars.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Slot s starts after s blocks of 3 * nAtoms doubles; the cast carries the product in size_t, so a
// large system does not overflow an int.
double* slotOf(MerckPars* pars, int s) { return pars->gradSlots + static_cast<size_t>(s) * 3 * pars->nAtoms; }

// Cell indices unpack from x + nx * y + nxy * z, so consecutive numbers need not be neighbours:
// with nx = ny = 4, cells 3 (3,0,0) and 4 (0,1,0) are three columns apart. A cell is adjacent to
// itself, and nothing wraps round at the grid's edge.
bool adjacent(const SortGrid& grid, int a, int b) {
    const int ax = a % grid.nx, ay = (a / grid.nx) % grid.ny, az = a / grid.nxy;
    const int bx = b % grid.nx, by = (b / grid.nx) % grid.ny, bz = b / grid.nxy;
    return std::abs(ax - bx) <= 1 && std::abs(ay - by) <= 1 && std::abs(az - bz) <= 1;
}

double distance(const double* a, const double* b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// The share of the distance of two expansion centres that the extents of
// both nodes may fill for a translation: order 7 then keeps the far energy
// within about 1e-5 and the gradient within 1e-4 of their size on liquid
// water (the acceptance test alone lets the extents fill up to 0.8 of it,
// an error ten to twenty times that).
constexpr double kConvergenceShare = 0.5;

// Whether S may be taken through its multipole expansion at the leaf: the
// expansion converges fast enough (kConvergenceShare), and no atom of S is
// within the van der Waals cut-off of the leaf's atoms (the expansion
// carries charges only).
bool farEnough(const OctNode& leaf, const OctNode& S, double vdwOff) {
    const double reach = leaf.data[kNodeExtent] + S.data[kNodeExtent];
    // With extents 3 and 3 and centres 13 apart, reach is 6, below 0.5 * 13 = 6.5, and d - reach =
    // 7 must still exceed vdwOff. At 11 apart the limit is 5.5 and the node is refused whatever
    // the cut-off.
    const double d = distance(leaf.data + kNodeExpansionCentre, S.data + kNodeExpansionCentre);
    return reach < kConvergenceShare * d && d - reach > vdwOff;
}

}  // namespace

void allLeafs(int level, int leafLevel, int node, const SortGrid* grid, std::vector<int32_t>* heads) {
    // At the leaf level the node index is also the cell index, so cellHead can be read with it
    // directly. Heads are appended, so a caller wanting a fresh list clears it first.
    if (level == leafLevel) {
        if (grid->cellHead[node] >= 0) heads->push_back(grid->cellHead[node]);
        return;
    }
    const OctNode& n = grid->levels[level].nodes[node];
    for (int c = 0; c < 8; ++c)
        if (n.child[c] >= 0) allLeafs(level + 1, leafLevel, n.child[c], grid, heads);
}

int calcEGnbGrid(int n, int track, int wantGradient, int wantHessian, const double* x, double* hessBlocks,
                 int evalWord, int classes, MerckPars* pars) {
    (void)hessBlocks;
    (void)evalWord;
    (void)classes;
    MmMolecule* mol = pars->mol;
    if (wantHessian && pars->Mtype > 1) KX_printf("DEBUG: Hessian Calc. not implemented correctly???\n");
    const int farmpm = (pars->engineFlags & kEngFarMultipoleMask) >> 8;
    if (farmpm > 4) {
        KX_printf("FARMPM=5 is not a level of the multipole grid\n");
        return 1;
    }
    if (mol != nullptr && (pars->engineFlags & kEngBoundaryMask) == kEngPeriodicBox) {
        KX_printf("The multipole grid needs a free molecule (no periodic box)\n");
        return 1;
    }
    SortGrid& grid = pars->sortGrid;
    if (mol == nullptr || mol->groups.count <= 0 || grid.cellHead == nullptr || grid.levelCount <= 0) {
        KX_printf("The grid modes need charge groups\n");
        return 12;
    }
    const MmChargeGroups& groups = mol->groups;
    if (track) {
        // The re-sort overwrites itemCell in place, so the old cells are copied first; the
        // comparison serves only the message.
        std::vector<int32_t> before(grid.itemCell, grid.itemCell + groups.count);
        resortOctGridGroups(&grid, groups.count, groups.first, groups.last, n, x);
        int moved = 0;
        for (int k = 0; k < groups.count; ++k) moved += before[k] != grid.itemCell[k];
        if (pars->printLevel > 3 && moved > 0) KX_printf("  Moved %d groups among cells\n", moved);
    }
    // The mid and far sums below are added with +=, so they must start from zero; components 7 and
    // 8 get nothing on this route and stay zero.
    for (int k = 5; k <= 14; ++k) pars->eComp[k] = 0.0;
    const size_t n3 = 3 * static_cast<size_t>(n);
    // Hands out slot s cleared, or null when no gradient is wanted. A slot is requested once per
    // evaluation, since a second request would wipe what the kernels have added.
    auto gradSlot = [&](int s) -> double* {
        if (!wantGradient) return nullptr;
        double* g = slotOf(pars, s);
        std::memset(g, 0, n3 * sizeof(double));
        return g;
    };
    GroupTables tables;
    GroupView view = makeGroupView(groups, x, pars->charges, &pars->ignoredGroupPairs, &tables);
    auto callOf = [&](double* grad) {
        return GroupCall{&view, x, pars->charges, pars->vdwType, pars->vdwR0, pars->vdwEps, pars->vdwSwitch,
                         grad != nullptr, grad, nullptr, pars};
    };

    // 1-4 pairs, pairs15x and neighbouring cells.
    double eq = 0.0, ev = 0.0, qScale = 1.0, vdwScale = 1.0;
    // The 1-4 scale factors depend on the force field and apply to pairs14 alone.
    scales14(pars, mol->options.forceField, &qScale, &vdwScale);
    EGnb6_12_es(&pars->pairs14, x, qScale, vdwScale, pars->charges, pars->vdwType, pars->vdwR0, pars->vdwEps,
                wantGradient, 0, 0, &eq, &ev, gradSlot(1), nullptr, nullptr, pars);
    // Stored at once, because the pairs15x call below reuses eq and ev.
    pars->eComp[5] = eq;
    pars->eComp[6] = ev;
    // No kernel here writes slot 2; it is cleared so that no gradient of an earlier evaluation
    // stays in it.
    gradSlot(2);
    double* g3 = gradSlot(3);
    EGnbs6_12_se(&pars->pairs15x, x, pars->charges, pars->vdwType, pars->vdwR0, pars->vdwEps, pars->vdwSwitch,
                 wantGradient, 0, 0, 0, nullptr, nullptr, 0.0, 0.0, &eq, &ev, g3, nullptr, nullptr, pars);
    // Shares slot 3 with pairs15x, so g3 must not be cleared between the two calls. The view
    // carries ignoredGroupPairs, the group pairs whose atom pairs setupCutGrid lists in pairs15x.
    const GroupSums nearSums = EGnb6_12s_e_GridNear_noH(&grid, callOf(g3));
    pars->eComp[9] = eq + nearSums.eCoulomb;
    pars->eComp[10] = ev + nearSums.eVdw;
    pars->gridClassCounts[0] = static_cast<int32_t>(nearSums.atomPairs + pars->pairs15x.count);

    const bool multipoles = farmpm >= 3;
    // Must follow the re-sort and precede the walk, which reads the nodes' extents, weights and
    // expansion centres.
    if (multipoles) generateMultipoles(&grid, groups.count, groups.first, groups.last, x, pars->charges);
    double* g4 = gradSlot(4);
    double* g5 = gradSlot(5);
    const int leafLevel = grid.levelCount - 1;
    std::vector<double> radius(grid.levelCount);
    // Half the mean cell edge; 1.73 * h is then about half the diagonal of a cubic cell. Edges of
    // 4 give h = 2 and a leaf radius of 3.46, and each coarser level doubles it: 6.92, 13.84.
    const double h = (grid.edge[0] + grid.edge[1] + grid.edge[2]) / 6.0;
    radius[leafLevel] = 1.73 * h;
    for (int l = leafLevel - 1; l >= 0; --l) radius[l] = 2.0 * radius[l + 1];
    const double alpha = pars->nbRanges[9], vdwOff = pars->nbRanges[5];
    pars->gridClassCounts[1] = pars->gridClassCounts[2] = 0;

    std::vector<int> ancestor(grid.levelCount);
    std::vector<int32_t> far;
    // Each leaf's mid cells (sorted), summed after the walk: a pair of cells
    // that both sides take as mid is summed once in full, one that only one
    // side takes (the other reaching it through a coarser node) from that
    // side alone.
    std::vector<std::vector<int32_t>> midOf(grid.cellCount);
    std::vector<std::pair<int, int>> stack;
    double local[kFmaDoubles], translated[kFmaDoubles];
    const GroupCall midCall = callOf(g4), farCall = callOf(g5);
    for (int j = 0; j < grid.cellCount; ++j) {
        if (grid.cellHead[j] < 0) continue;
        ancestor[leafLevel] = j;
        // Follows the parent links upwards, so that the walk can recognise at every level the node
        // that contains this leaf.
        for (int l = leafLevel; l > 0; --l) ancestor[l - 1] = grid.levels[l].nodes[ancestor[l]].parent;
        std::memset(local, 0, sizeof(local));
        std::vector<int32_t>& mid = midOf[j];
        far.clear();
        int farCount = 0;
        const OctNode& leaf = grid.levels[leafLevel].nodes[j];
        stack.assign(1, {0, leafLevel == 0 ? j : 0});
        // A tree of one level has no children to visit, and opening its root would read past the
        // last level.
        if (leafLevel == 0) stack.clear();
        while (!stack.empty()) {
            const auto [level, node] = stack.back();
            stack.pop_back();
            const OctNode& parent = grid.levels[level].nodes[node];
            const int childLevel = level + 1;
            for (int c = 0; c < 8; ++c) {
                const int child = parent.child[c];
                if (child < 0) continue;
                const OctNode& S = grid.levels[childLevel].nodes[child];
                const bool own = ancestor[childLevel] == child;
                // With cells of edge 4 and alpha = 1, a leaf three cells away has gap 12 - 2 *
                // 3.46 = 5.08, not below 3.46, and is well separated; two cells away the gap is
                // 1.08 and it is near.
                const double gap = distance(leaf.data, S.data) - radius[leafLevel] - radius[childLevel];
                // The leaf's own ancestors are opened whatever their gap, so a leaf never meets
                // its own charges through an expansion. A negative extent exempts a node from the
                // convergence test.
                if (own || gap < alpha * radius[childLevel] ||
                    (multipoles && S.data[kNodeExtent] >= 0.0 && !farEnough(leaf, S, vdwOff))) {
                    if (childLevel < leafLevel) {
                        // A near leaf that is adjacent, or the leaf itself, is dropped here
                        // because the neighbouring-cell kernel has already summed it.
                        stack.push_back({childLevel, child});
                    } else if (grid.cellHead[child] >= 0 && !adjacent(grid, j, child)) {
                        mid.push_back(child);
                    }
                } else if (farmpm == 1) {
                    allLeafs(childLevel, leafLevel, child, &grid, &far);
                } else if (multipoles && S.data[kNodeWeight] > 0.0) {
                    // The shift runs from the node's expansion centre to the leaf's. The
                    // translated expansions of all far nodes add up in local, so the leaf's atoms
                    // are evaluated once, after the walk.
                    double t[3];
                    for (int m = 0; m < 3; ++m)
                        t[m] = leaf.data[kNodeExpansionCentre + m] - S.data[kNodeExpansionCentre + m];
                    M2L(S.data + kNodeExpansion, translated, t);
                    for (int k = 0; k < kFmaDoubles; ++k) local[k] += translated[k];
                    ++farCount;
                }
            }
        }
        // The pass after the walk looks cells up with binary_search, which needs sorted lists.
        std::sort(mid.begin(), mid.end());
        if (!far.empty()) {
            const GroupSums fs = EGnb6_12s_e_GridPair_own(&grid, grid.cellHead[j], far.data(),
                                                          static_cast<int>(far.size()), farCall);
            pars->eComp[13] += fs.eCoulomb;
            pars->eComp[14] += fs.eVdw;
            pars->gridClassCounts[2] += static_cast<int32_t>(fs.atomPairs);
        }
        if (multipoles && farCount > 0) {
            std::vector<int32_t> atoms;
            // The groups of a cell form a linked list through nextInCell, ended by a negative
            // index.
            for (int g = grid.cellHead[j]; g >= 0; g = grid.nextInCell[g])
                for (int a = groups.first[g]; a <= groups.last[g]; ++a) atoms.push_back(a);
            double e = 0.0;
            L2P(atoms.data(), static_cast<int>(atoms.size()), leaf.data + kNodeExpansionCentre, local, x,
                pars->charges, &e, g5);
            pars->eComp[13] += e;
            // Here the far count is the number of translated nodes, not of atom pairs as in the
            // direct sum at FARMPM=1.
            pars->gridClassCounts[2] += farCount;
        }
    }
    for (int j = 0; j < grid.cellCount; ++j) {
        if (midOf[j].empty()) continue;
        std::vector<int32_t> both, oneSided;
        for (int k : midOf[j]) {
            // If cells 3 and 9 list each other, cell 3 takes the pair whole (9 > 3) and cell 9
            // skips it. If only 3 lists 9, cell 3 sums its own side, while 9 has reached 3 through
            // a coarser node.
            if (!std::binary_search(midOf[k].begin(), midOf[k].end(), j)) {
                oneSided.push_back(grid.cellHead[k]);
            } else if (k > j) {
                both.push_back(grid.cellHead[k]);
            }
        }
        for (const GroupSums& ms :
             {EGnb6_12s_e_GridPair_noH(&grid, grid.cellHead[j], both.data(), static_cast<int>(both.size()), midCall),
              EGnb6_12s_e_GridPair_own(&grid, grid.cellHead[j], oneSided.data(), static_cast<int>(oneSided.size()),
                                       midCall)}) {
            pars->eComp[11] += ms.eCoulomb;
            pars->eComp[12] += ms.eVdw;
            pars->gridClassCounts[1] += static_cast<int32_t>(ms.atomPairs);
        }
    }
    return 0;
}

void testNearAlpha(double a, double alpha) {
    const double d = 1.73 * a / 2.0;
    // For a = 1 and alpha = 1, d is 0.865 and near offsets end at 3 * 0.865 = 2.595; span is 2 + 3
    // = 5, so offsets 0 to 4 are tried. Only one octant is scanned, so the count includes the cell
    // itself but not the mirrored offsets.
    const int span = static_cast<int>(alpha * d + 2.0 * d) + 3;
    int count = 0;
    double nearMax = 0.0, farMin = 2e23;
    for (int z = 0; z < span; ++z)
        for (int y = 0; y < span; ++y)
            for (int x = 0; x < span; ++x) {
                const double centre = a * std::sqrt(static_cast<double>(x * x + y * y + z * z));
                // Corner-to-corner distances of two cubes x, y, z cells apart.
                double lo2 = 0.0, hi2 = 0.0;
                for (int k : {x, y, z}) {
                    // At offset (2,0,0) with a = 1 the nearest corners are 1 apart and the
                    // farthest sqrt(9 + 1 + 1) = 3.32. Offsets 0 and 1 leave no gap along an axis.
                    const double gap = k > 0 ? (k - 1) * a : 0.0, span2 = (k + 1) * a;
                    lo2 += gap * gap;
                    hi2 += span2 * span2;
                }
                if (centre - 2.0 * d < alpha * d) {
                    ++count;
                    nearMax = std::max(nearMax, std::sqrt(hi2));
                } else {
                    farMin = std::min(farMin, std::sqrt(lo2));
                }
            }
    KX_printf(" Alpha = %5.2f %3d [%7.4f %7.4f]\n", alpha, count, nearMax, farMin);
}
