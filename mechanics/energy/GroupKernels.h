// Non-bonded kernels over charge-group pairs for the cell-grid drivers.
// Within a visited group pair (I, J) every atom of I meets every atom of J,
// all with the image shift of the group centres (D = c_I - c_J folded to
// its nearest image in a periodic box). Electrostatics:
//   shifted    332.0716 q_a q_b / r - sigma, sigma = 332.0716 Q_I Q_J
//              / (n_I n_J coulCutoff), so the group pair loses
//              332.0716 Q_I Q_J / coulCutoff in total;
//   switched   the shifted form times S(|D|), the quintic group switch
//              between coulSwitchOn and coulCutoff (nbRanges[6], [7]);
//              beyond coulCutoff the group pair adds nothing at all;
//   plain      332.0716 q_a q_b / r.
// Van der Waals: 6-12 with its x^3/30 term, the switched 6-12 of the pair
// kernels (by atom distance), 12-only eps (x^2 + x^3 / 30), or none; never
// multiplied by S. Kernels marked partE add half of each pair's energies to
// both atoms (electrostatic at a, van der Waals at nAtoms + a).
//
// Visits: the grid walk (every pair of neighbouring cells once, and the
// groups of one cell among themselves), cell pairs (a chain against the
// chains of given cells), a stored list made by the sorting walk, or a
// PairList of group pairs. The walk and the cell pairs skip a group with
// itself, excluded group pairs of one fragment and the pairs listed as
// evaluated elsewhere; every form skips pairs
// whose groups both start with a frozen atom. The count out is the number
// of atom pairs visited.
#pragma once

#include "mechanics/energy/PairList.h"

#include <cstdint>
#include <vector>

struct MerckPars;
struct MmChargeGroups;
struct SortGrid;

// The charge groups as the kernels see them.
struct GroupView {
    int count = 0;
    const int32_t* first = nullptr;     // first and last atom of each group
    const int32_t* last = nullptr;
    const int32_t* fragment = nullptr;  // per group; null: every group its own
    const double* centres = nullptr;    // 3 per group
    const double* charge = nullptr;     // Q per group
    const double* invCount = nullptr;   // 1/n per group
    const PairList* exclusions = nullptr;  // group pairs left to the explicit lists; may be null
    const PairList* elsewhere = nullptr;   // group pairs another level evaluates (walk, cell pairs); may be null
};

// Storage behind a GroupView built from the atoms.
struct GroupTables {
    std::vector<double> centres, charge, invCount;
};

// Plain-mean centres, charges and 1/n of the groups at x.
GroupView makeGroupView(const MmChargeGroups& groups, const double* x, const double* charges,
                        const PairList* exclusions, GroupTables* store);

// What every kernel reads and where it writes.
struct GroupCall {
    const GroupView* groups;
    const double* x;
    const double* charges;
    const int32_t* vdwTypes;
    const double* r0Table;
    const double* epsTable;
    const double* switchCoefs;   // the switched 6-12 kernels
    int wantGradient;
    double* grad;
    double* atomEnergies;        // partE kernels: 2 x nAtoms
    MerckPars* pars;
    // Hessian kernels only. Each visited group pair adds its exact second
    // derivatives: the diagonal blocks always, the coupling blocks (inside
    // each group too, where the switch couples them) only when packed, into
    // the packed Hessian of pars; otherwise the diagonal blocks go to
    // diagBlocks (six doubles per atom: xx xy xz yy yz zz). Group pairs in
    // the switching region add nothing unless switchHessian is set.
    int wantHessian = 0;
    int packed = 0;
    int switchHessian = 0;
    double* hessian = nullptr;
    double* diagBlocks = nullptr;
    // Non-packed Hessian kernels: where the coupling blocks go besides the
    // diagonal ones (each left out when null). Blocks between two atoms of
    // one group go to groupBlocks, nine doubles per pair a < b in the
    // layout of groupBlockIndex with groupBlockStart per group; blocks
    // between atoms of two groups to crossBlocks.
    double* groupBlocks = nullptr;
    const int32_t* groupBlockStart = nullptr;
    struct CrossBlocks* crossBlocks = nullptr;
};

// Coupling blocks d2E / dx_a dx_b (a < b, row-major) between atoms of
// different groups, in the order the kernel met them.
struct CrossBlocks {
    std::vector<int32_t> a, b;
    std::vector<double> blocks;  // nine per pair
};

struct GroupSums {
    double eCoulomb = 0.0, eVdw = 0.0;
    int64_t atomPairs = 0;
};

// Group pairs stored by the sorting walk: entry e (first group
// entryGroup[e]) owns pairs entryStart[e] .. entryStart[e+1]-1, each with
// its partner, the index of its first atom pair and a close mark.
struct GridPairStore {
    std::vector<int32_t> entryGroup, entryStart, partner, blockStart;
    std::vector<char> close;
    int64_t atomPairs = 0;
};

// Grid walk: switched electrostatics, switched 6-12.
GroupSums EGnb6_12s_e_GridNear_noH(const SortGrid* grid, const GroupCall& call);
// Grid walk storing the visited pairs (plain electrostatics, 6-12, no
// cut-off); with mark, a pair is close when an atom pair has r below
// closeFactor R*.
GroupSums EGnb6_12s_e_GridNear_sort(const SortGrid* grid, const GroupCall& call, int mark, double closeFactor,
                                    GridPairStore* store);
// Cell pairs: the chain from head against the chains of cellHeads.
GroupSums EGnb6_12s_e_GridPair_noH(const SortGrid* grid, int head, const int32_t* cellHeads, int nCells,
                                   const GroupCall& call);
// Cell pairs seen from the first chain only: half of every energy, and the
// whole gradient on the atoms of the first chain's groups, so that a pair
// of cells met from both sides (in any mix of direct sums and multipole
// expansions) counts once with consistent forces.
GroupSums EGnb6_12s_e_GridPair_own(const SortGrid* grid, int head, const int32_t* cellHeads, int nCells,
                                   const GroupCall& call);
// Charges only (atoms of I without charge skipped), with and without shares.
GroupSums EGnb_e_GridPair_noH(const SortGrid* grid, int head, const int32_t* cellHeads, int nCells,
                              const GroupCall& call);
GroupSums EGnb_e_GridPair_noH_partE(const SortGrid* grid, int head, const int32_t* cellHeads, int nCells,
                                    const GroupCall& call);
// Stored list, filtered: 1 pairs not marked close, 2 pairs marked close,
// else all.
GroupSums EGnb6_12s_e_GridPairList_noH(int selection, const GridPairStore& store, const GroupCall& call);
GroupSums EGnb12s_e_GridPairList_noH(int selection, const GridPairStore& store, const GroupCall& call);
// PairList of group pairs: shifted electrostatics without switch, 6-12 or
// 12-only; _save and the 12-only kernel keep shares, and _save adds second
// derivatives like the Hessian variants below.
GroupSums EGnb6_12_eg_GroupPairList_noH(const PairList* pairs, const GroupCall& call);
GroupSums EGnb6_12_eg_GroupPairList_save(const PairList* pairs, const GroupCall& call);
GroupSums EGnb12_eg_GroupPairList_noH(const PairList* pairs, const GroupCall& call);

// The Hessian variants: the same visits and forms as their _noH
// counterparts (the grid walk with the unswitched 6-12 in
// EGnb6_12_e_GridNear), adding second derivatives as GroupCall says; all
// keep shares when atomEnergies is set.
GroupSums EGnb6_12_e_GridNear(const SortGrid* grid, const GroupCall& call);
GroupSums EGnb6_12s_e_GridNear(const SortGrid* grid, const GroupCall& call);
GroupSums EGnb6_12s_e_GridPair(const SortGrid* grid, int head, const int32_t* cellHeads, int nCells,
                               const GroupCall& call);
GroupSums EGnb_e_GridPair(const SortGrid* grid, int head, const int32_t* cellHeads, int nCells,
                          const GroupCall& call);
GroupSums EGnb6_12s_e_GridPairList(int selection, const GridPairStore& store, const GroupCall& call);
GroupSums EGnb6_12_eg_GroupPairList(const PairList* pairs, const GroupCall& call);

// The group switch S(R), dS/dR and (d2S may be null) d2S/dR2.
void groupSwitch(double R, double on, double off, double* S, double* dS, double* d2S = nullptr);
