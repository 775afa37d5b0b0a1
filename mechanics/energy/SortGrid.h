// The cell grid of a mechanics run: equal cubic cells, each with a list of
// the items (atoms or charge groups) that fall in it, and optional oct-tree
// levels for the multipole scheme. The run's grid lives in MerckPars; the
// molecule model builds a temporary one to find bonded and hydrogen-bonded
// pairs in large molecules.
//
// Lifetime: a grid starts zeroed; setupSortGrid allocates, later calls reuse
// and grow the arrays (never shrink), cleanOctGrid releases them and clears
// the pointers (counts and capacities stay, so zero the record before a new
// first set-up). Status: 0, or 12 when memory runs out (after a message
// through KX_printf).
#pragma once

#include <cstdint>

// Doubles of one oct-tree node: its centre (3) and multipole storage.
constexpr int kOctNodeDoubles = 84;

// One oct-tree node: centre and expansions, child indices (-1 absent; slot
// (x & 1) + 2 (y & 1) + 4 (z & 1) of the child's node coordinates), parent.
struct OctNode {
    double data[kOctNodeDoubles];  // data[0..2] the node's centre (Angstrom)
    int32_t child[8];
    int32_t parent;                // -1 at the coarsest level
    int32_t spare;
};

struct SortGridLevel {
    OctNode* nodes = nullptr;  // nx * ny * nz nodes, x fastest
    int32_t nx = 0, ny = 0, nz = 0;
    int32_t nodeCount = 0;
    int32_t nodeCountAgain = 0;
};

struct SortGrid {
    int32_t* itemCell = nullptr;    // per item, its cell index
    int32_t* nextInCell = nullptr;  // per item, next (earlier inserted) item of its cell, -1 at the end
    int32_t* prevInCell = nullptr;  // per item, previous (later inserted) item, -1 for the first
    int32_t nx = 0, ny = 0, nz = 0; // cells along x, y, z
    int32_t nxy = 0;                // nx * ny
    int32_t cellCount = 0;          // nx * ny * nz
    int32_t cellCapacity = 0;       // cells the per-cell arrays are sized for
    double origin[3] = {0, 0, 0};   // lower corner (Angstrom)
    double upper[3] = {0, 0, 0};    // origin + extent
    double extent[3] = {0, 0, 0};
    double edge[3] = {0, 0, 0};     // cell edge along each axis
    double invEdge[3] = {0, 0, 0};
    int32_t* cellHead = nullptr;    // per cell, first item, -1 when empty
    int32_t* cellAux = nullptr;     // second per-cell array for the users of the grid
    int32_t levelCount = 0;         // oct-tree levels in use, coarsest first
    int32_t levelCapacity = 0;
    SortGridLevel* levels = nullptr;
    int32_t itemCapacity = 0;       // items the per-item arrays are sized for
};

// Sorts items into cells of the given edge. The items are charge groups
// (group g spans atoms first[g]..last[g], inclusive) when groupCount > 0 and
// both arrays are given, else the atoms. coords holds 3 doubles per atom.
// box: min x, y, z, max x, y, z, or null for the atoms' bounding box.
int setupSortGrid(SortGrid* grid, int groupCount, const int* groupFirst, const int* groupLast,
                  int atomCount, const double* coords, double cellEdge, const double* box,
                  int octTree, int periodic);
// Empties every cell and places every item again (positions may have moved).
void resortOctGridGroups(SortGrid* grid, int groupCount, const int* groupFirst, const int* groupLast,
                         int atomCount, const double* coords);
// 1 when cell b is a or one of its 26 neighbours by index arithmetic (cells
// at the end of one row and the start of the next count as neighbours).
int nearCells(const SortGrid* grid, int a, int b);
// Largest item count of a cell on the grid's outer faces.
int checkOctExtremes(const SortGrid* grid);
void cleanOctGrid(SortGrid* grid);
// Cell of a position, clamped into the grid.
int sortGridCellOf(const SortGrid* grid, const double* position);
