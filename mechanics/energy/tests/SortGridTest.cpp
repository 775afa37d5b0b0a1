/*
 * Checks how items are binned into a cell grid, chained in per-cell lists and topped by a tree of
 * coarser levels. Each test fills a grid through setupSortGrid, which must return 0 before the
 * arrays are read. The expected numbers rest on one cell numbering, x + nx * y + nx * ny * z, used
 * for cells and tree nodes alike.
 */
#include <gtest/gtest.h>

#include <vector>

#include "mechanics/energy/SortGrid.h"

namespace {

// Frees the grid when the test ends, including when a failed ASSERT leaves the body early.
struct Grid {
    SortGrid grid;
    ~Grid() { cleanOctGrid(&grid); }
};

// Follows a cell's chain from its head; a negative index ends it, so an empty cell gives 0.
int listLength(const SortGrid& g, int cell) {
    int n = 0;
    for (int i = g.cellHead[cell]; i >= 0; i = g.nextInCell[i]) ++n;
    return n;
}

}  // namespace

TEST(SortGrid, CellCountsFollowPaddingRule) {
    struct Case {
        const char* name;
        double span, edge;
        int periodic;
        int nx;
        double extent;
    };
    // Without a box the smaller pad wins: 10 % of 10 is 1, below 0.7 * 4 = 2.8, so the extent is
    // 11; for 100 it is 2.8 against 10, so 102.8. The periodic box is not padded.
    const Case cases[] = {
        {"10 A span pads by 10%", 10, 4, 0, 5, 11.0},
        {"100 A span pads by 0.7 edge", 100, 4, 0, 28, 102.8},
        {"periodic 30 A box, 10 A cells", 30, 10, 1, 3, 30.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Grid g;
        std::vector<double> xyz = {0, 0, 0, c.span, c.span, c.span};
        const double box[6] = {0, 0, 0, c.span, c.span, c.span};
        ASSERT_EQ(setupSortGrid(&g.grid, 0, nullptr, nullptr, 2, xyz.data(), c.edge,
                                c.periodic ? box : nullptr, 0, c.periodic), 0);
        EXPECT_EQ(g.grid.nx, c.nx);
        EXPECT_NEAR(g.grid.extent[0], c.extent, 1e-9);
        EXPECT_EQ(g.grid.cellCount, c.nx * c.nx * c.nx);
        if (c.periodic) {
            EXPECT_DOUBLE_EQ(g.grid.origin[0], 0.0);
        }
    }
}

TEST(SortGrid, ItemsOnFacesAreClampedAndListsRunNewestFirst) {
    Grid g;
    const double box[6] = {0, 0, 0, 30, 30, 30};
    // Item 0 below the origin, items 1 and 2 on the upper face, item 3 inside.
    std::vector<double> xyz = {-1, -1, -1, 30, 30, 30, 30, 30, 30, 15, 15, 15};
    ASSERT_EQ(setupSortGrid(&g.grid, 0, nullptr, nullptr, 4, xyz.data(), 10, box, 0, 1), 0);
    EXPECT_EQ(g.grid.itemCell[0], 0);
    EXPECT_EQ(g.grid.itemCell[1], g.grid.cellCount - 1);
    // 15 / 10 falls in cell 1 on each axis of the 3 x 3 x 3 grid, hence index 13.
    EXPECT_EQ(g.grid.itemCell[3], 1 + 3 + 9);
    int last = g.grid.cellCount - 1;
    // Insertion is at the head: item 2 went in after item 1, so the chain runs 2, 1, -1 and the
    // prev links run the other way.
    EXPECT_EQ(g.grid.cellHead[last], 2);
    EXPECT_EQ(g.grid.nextInCell[2], 1);
    EXPECT_EQ(g.grid.nextInCell[1], -1);
    EXPECT_EQ(g.grid.prevInCell[1], 2);
    EXPECT_EQ(g.grid.prevInCell[2], -1);
    EXPECT_EQ(g.grid.cellHead[5], -1);
    EXPECT_EQ(checkOctExtremes(&g.grid), 2);
}

TEST(SortGrid, GroupsArePlacedAtTheirAtomsMean) {
    Grid g;
    const double box[6] = {0, 0, 0, 30, 30, 30};
    std::vector<double> xyz = {1, 1, 1, 19, 19, 19, 25, 25, 25};
    // Both ends are inclusive: group 0 holds atoms 0 and 1, group 1 only atom 2. A mean exactly on
    // an inner face, 10, belongs to the upper cell.
    const int first[2] = {0, 2}, last[2] = {1, 2};
    ASSERT_EQ(setupSortGrid(&g.grid, 2, first, last, 3, xyz.data(), 10, box, 0, 1), 0);
    EXPECT_EQ(g.grid.itemCell[0], 1 + 3 + 9);  // mean (10, 10, 10)
    EXPECT_EQ(g.grid.itemCell[1], 26);
}

TEST(SortGrid, RepeatedSetUpGrowsItemArrays) {
    Grid g;
    std::vector<double> xyz(3 * 200);
    for (int i = 0; i < 200; ++i) xyz[3 * i] = i * 0.5;
    ASSERT_EQ(setupSortGrid(&g.grid, 0, nullptr, nullptr, 2, xyz.data(), 4, nullptr, 0, 0), 0);
    // The second call reuses the grid without cleaning it. An item lost from the lists or linked
    // twice would change the total.
    ASSERT_EQ(setupSortGrid(&g.grid, 0, nullptr, nullptr, 200, xyz.data(), 4, nullptr, 0, 0), 0);
    int total = 0;
    for (int c = 0; c < g.grid.cellCount; ++c) total += listLength(g.grid, c);
    EXPECT_EQ(total, 200);
}

TEST(SortGrid, OctTreeLevelsHalveTowardsTheRoot) {
    Grid g;
    // Periodic box 50 x 40 x 30 with 10 A cells: 5 x 4 x 3 cells.
    const double box[6] = {0, 0, 0, 50, 40, 30};
    std::vector<double> xyz = {5, 5, 5};
    ASSERT_EQ(setupSortGrid(&g.grid, 0, nullptr, nullptr, 1, xyz.data(), 10, box, 1, 1), 0);
    ASSERT_EQ(g.grid.levelCount, 4);
    // Each level halves the finer one, rounding up, until one cell is left: x goes 5, 3, 2, 1 and
    // z goes 3, 2, 1, 1. Level 0 is the root.
    const int dims[4][3] = {{1, 1, 1}, {2, 1, 1}, {3, 2, 2}, {5, 4, 3}};
    for (int l = 0; l < 4; ++l) {
        SCOPED_TRACE(l);
        EXPECT_EQ(g.grid.levels[l].nx, dims[l][0]);
        EXPECT_EQ(g.grid.levels[l].ny, dims[l][1]);
        EXPECT_EQ(g.grid.levels[l].nz, dims[l][2]);
    }
    const OctNode& finest = g.grid.levels[3].nodes[0];
    // Leaf nodes sit at the centres of their cells.
    EXPECT_DOUBLE_EQ(finest.data[0], 5.0);
    EXPECT_DOUBLE_EQ(g.grid.levels[3].nodes[4 + 5 * 3].data[0], 45.0);
    EXPECT_DOUBLE_EQ(g.grid.levels[3].nodes[4 + 5 * 3].data[1], 35.0);
    EXPECT_EQ(finest.parent, 0);
    const OctNode& node = g.grid.levels[3].nodes[1 + 5];  // (1, 1, 0)
    // The child slot comes from the odd or even cell index, x counting 1 and y counting 2, so (1,
    // 1, 0) is slot 3 of its parent.
    EXPECT_EQ(g.grid.levels[2].nodes[node.parent].child[3], 1 + 5);
    const OctNode& root = g.grid.levels[0].nodes[0];
    EXPECT_EQ(root.child[0], 0);
    EXPECT_EQ(root.child[1], 1);
    // Level 1 is 2 x 1 x 1, so the root has no child in the y direction and the slot holds -1.
    EXPECT_EQ(root.child[2], -1);
    // A set-up after cleaning rebuilds the levels.
    cleanOctGrid(&g.grid);
    g.grid = SortGrid();
    ASSERT_EQ(setupSortGrid(&g.grid, 0, nullptr, nullptr, 1, xyz.data(), 10, box, 1, 1), 0);
    EXPECT_EQ(g.grid.levelCount, 4);
}

TEST(SortGrid, NearCellsByIndexArithmetic) {
    Grid g;
    const double box[6] = {0, 0, 0, 50, 50, 50};
    std::vector<double> xyz = {1, 1, 1};
    ASSERT_EQ(setupSortGrid(&g.grid, 0, nullptr, nullptr, 1, xyz.data(), 10, box, 0, 1), 0);
    // In this 5 x 5 x 5 grid cell 7 is (2, 1, 0). Cells are near when no axis differs by more than
    // one: 38 is (3, 2, 1) and near, 10 is (0, 2, 0) and two away in x.
    EXPECT_EQ(nearCells(&g.grid, 7, 7), 1);
    EXPECT_EQ(nearCells(&g.grid, 7, 10), 0);
    EXPECT_EQ(nearCells(&g.grid, 7, 7 + 25 + 5 + 1), 1);
    EXPECT_EQ(nearCells(&g.grid, 7 + 25, 7 - 1), 1);
    EXPECT_EQ(nearCells(&g.grid, 7, 7 + 50), 0);
}
