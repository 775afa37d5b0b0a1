// The cell grid of a mechanics run: equal cubic cells, each with a list of
// the items (atoms or charge groups) that fall in it, and optional oct-tree
// levels for the multipole scheme. Only the record lives here so far.
// TODO(energy): setupSortGrid and the cell and oct-tree operations.
#pragma once

#include <cstdint>

struct SortGridLevel {
    double* nodes = nullptr;   // node array (multipole expansions)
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
};
