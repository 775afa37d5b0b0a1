// Relative cell offsets of the cut-off grid: for cubic cells of edge a, the
// offsets (dx, dy, dz) of the cells whose nearest corners lie within the
// near range b (van der Waals), the mid range c (charges) and the far
// range d (end of the charge switch), over one half of space so that every
// unordered pair of cells is met once. Offsets with every component 0 or 1
// (the cell and its neighbours) are left to the neighbour walk.
#pragma once

#include <cstdint>
#include <vector>

struct RelativeCells {
    std::vector<int32_t> nearCells, midCells, farCells;  // three ints per offset
    int nearCount() const { return static_cast<int>(nearCells.size() / 3); }
    int midCount() const { return static_cast<int>(midCells.size() / 3); }
    int farCount() const { return static_cast<int>(farCells.size() / 3); }
};

// Largest number of offsets one range may need (per list); beyond it the
// ranges are refused.
constexpr int64_t kMaxRelativeCells = 1 << 24;

// Fills out (replacing what it held). d <= 0: no far range, every offset
// within c goes to the mid list. b <= 0: no near list. withNear 0: near
// offsets are not kept. Returns 0, or 12 after a message when the ranges
// need more offsets than kMaxRelativeCells or memory allows (out is then
// empty). Print level 1: a statistics line; 2: a map per plane; above 2:
// one line per offset.
int genNearRange(double a, double b, double c, double d, RelativeCells* out, int withNear, int printLevel);

// Diagnostic: one statistics line for each mid range from the edge up to
// (not reaching) five edges in steps of 0.5, without far range.
void testNearRange(double a);
