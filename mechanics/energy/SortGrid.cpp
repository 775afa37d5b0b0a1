// Sort grid: cells, item lists and oct-tree levels (see SortGrid.h).
#include "mechanics/energy/SortGrid.h"

#include <cstdlib>
#include <cstring>

#include "kx/KXOutput.h"

namespace {

// Bins atoms or charge groups into a regular grid of cells and, on request, stacks coarser
// oct-tree levels over it. Set-up fixes the box, the cell counts and the array sizes, builds the
// tree, and ends by placing the items. Placement threads each item into a doubly linked list
// through arrays indexed by item, so it can be repeated after the atoms move without allocating.
// The neighbour test, the face scan and the position lookup all rely on one index order, x + y *
// nx + z * nxy. Placement, neighbour tests and scans need a successful set-up first.
constexpr int kMaxOctLevels = 15;
constexpr int kStatusNoMemory = 12;

// Set-up sizes the per-item arrays with this count and placement loops over it, so both have to
// apply the same rule for groups against atoms.
int itemCountOf(int groupCount, const int* first, const int* last, int atomCount) {
    return (groupCount > 0 && first && last) ? groupCount : atomCount;
}

// Grows a per-cell array to `count` ints, keeping the old one on failure.
bool growInts(int32_t** array, int32_t count) {
    // A null array makes realloc act as malloc, so first allocation and growth share this path.
    // The added part has undefined contents; the caller has to fill it.
    void* grown = std::realloc(*array, static_cast<size_t>(count) * sizeof(int32_t));
    if (!grown) return false;
    *array = static_cast<int32_t*>(grown);
    return true;
}

// The count has to cover all entries of the levels array, including those beyond the levels in
// use, or their nodes leak. Entries never filled hold null from calloc, which free accepts.
void releaseLevels(SortGrid* grid, int count) {
    if (!grid->levels) return;
    for (int i = 0; i < count; ++i) std::free(grid->levels[i].nodes);
    std::free(grid->levels);
    grid->levels = nullptr;
}

// One level for the cells plus one per binary digit of the largest index, so that halving ends at
// a single node. For 5 cells the largest index is 4 (three digits), giving 4 levels of 5, 3, 2 and
// 1 nodes along that axis.
int octLevelCount(const SortGrid* grid) {
    int b = grid->nx - 1;
    if (grid->ny - 1 > b) b = grid->ny - 1;
    if (grid->nz - 1 > b) b = grid->nz - 1;
    if (b < 1) return 1;
    int digits = 0;
    for (unsigned v = static_cast<unsigned>(b); v; v >>= 1) ++digits;
    return 1 + digits;
}

int buildOctTree(SortGrid* grid) {
    int levels = octLevelCount(grid);
    // Fifteen levels allow a largest index of 14 binary digits, that is up to 16384 cells along an
    // axis. The test comes before any allocation, so existing levels stay untouched.
    if (levels > kMaxOctLevels) {
        KX_printf(" ERROR: Ran out of memory generating Oct Tree. Too many levels\n");
        return kStatusNoMemory;
    }
    // A level array that is long enough is reused. When the new tree needs fewer levels, the
    // surplus entries keep their nodes until the array is released, which is why the release goes
    // by capacity and not by the level count.
    if (grid->levelCapacity < levels || !grid->levels) {
        releaseLevels(grid, grid->levelCapacity);
        grid->levels = static_cast<SortGridLevel*>(std::calloc(static_cast<size_t>(levels), sizeof(SortGridLevel)));
        if (!grid->levels) {
            grid->levelCapacity = 0;
            grid->levelCount = 0;
            KX_printf(" ERROR: Ran out of memory generating Oct Tree\n");
            return kStatusNoMemory;
        }
        grid->levelCapacity = levels;
    }
    grid->levelCount = levels;

    // Node counts: the finest level has one node per cell; each coarser one
    // halves the index range.
    int ix = grid->nx - 1, iy = grid->ny - 1, iz = grid->nz - 1;
    // Runs from the finest level, stored last, down to index 0, the coarsest. ix, iy and iz hold
    // the largest index of the current level, not its node count.
    for (int l = levels - 1; l >= 0; --l) {
        SortGridLevel* level = &grid->levels[l];
        level->nx = ix + 1;
        level->ny = iy + 1;
        level->nz = iz + 1;
        level->nodeCount = level->nodeCountAgain = level->nx * level->ny * level->nz;
        // Nodes are allocated afresh on every set-up, since the level sizes may have changed;
        // calloc also clears the expansion storage.
        std::free(level->nodes);
        level->nodes = static_cast<OctNode*>(std::calloc(static_cast<size_t>(level->nodeCount), sizeof(OctNode)));
        if (!level->nodes) {
            KX_printf(" ERROR: Ran out of memory createing level %d of Oct-grid\n", l + 1);
            return kStatusNoMemory;
        }
        for (int n = 0; n < level->nodeCount; ++n) {
            OctNode* node = &level->nodes[n];
            // The zeros from calloc would read as links to node 0, so absent links need -1
            // explicitly.
            for (int c = 0; c < 8; ++c) node->child[c] = -1;
            node->parent = -1;
        }
        if (l == levels - 1) {
            for (int z = 0; z < level->nz; ++z)
                for (int y = 0; y < level->ny; ++y)
                    for (int x = 0; x < level->nx; ++x) {
                        // The node index here equals the cell index of the grid, so a finest node
                        // and its cell share one number.
                        double* centre = level->nodes[x + y * level->nx + z * level->nx * level->ny].data;
                        centre[0] = grid->origin[0] + (x + 0.5) * grid->edge[0];
                        centre[1] = grid->origin[1] + (y + 0.5) * grid->edge[1];
                        centre[2] = grid->origin[2] + (z + 0.5) * grid->edge[2];
                    }
        }
        // Halving the largest index rounds the node count up: 5 nodes have largest index 4, which
        // becomes 2, so 3 nodes. An odd last node therefore still gets a parent.
        ix >>= 1;
        iy >>= 1;
        iz >>= 1;
    }

    // Parent and child links, finest up to the second coarsest level.
    for (int l = levels - 1; l >= 1; --l) {
        SortGridLevel* level = &grid->levels[l];
        SortGridLevel* coarse = &grid->levels[l - 1];
        for (int z = 0; z < level->nz; ++z)
            for (int y = 0; y < level->ny; ++y)
                for (int x = 0; x < level->nx; ++x) {
                    int self = x + y * level->nx + z * level->nx * level->ny;
                    // Dropping the lowest bit of each coordinate gives the parent, and the dropped
                    // bits pick the child slot. Node (3, 2, 1) has parent (1, 1, 0) and sits in
                    // slot 1 + 0 + 4 = 5.
                    int parent = (x >> 1) + (y >> 1) * coarse->nx + (z >> 1) * coarse->nx * coarse->ny;
                    level->nodes[self].parent = parent;
                    coarse->nodes[parent].child[(x & 1) + 2 * (y & 1) + 4 * (z & 1)] = self;
                }
    }

    // Centres of the coarser levels: the mean of the children's centres.
    for (int l = levels - 2; l >= 0; --l) {
        // Works towards the coarsest level, because each mean needs the finer centres to be final.
        SortGridLevel* level = &grid->levels[l];
        const SortGridLevel* fine = &grid->levels[l + 1];
        for (int n = 0; n < level->nodeCount; ++n) {
            OctNode* node = &level->nodes[n];
            double sum[3] = {0, 0, 0};
            int children = 0;
            for (int c = 0; c < 8; ++c) {
                // Nodes at the upper end may lack children, so the mean covers only those present.
                // With 5 cells along x, the third coarse node has only cell 4 as a child along x
                // and takes its x centre.
                if (node->child[c] < 0) continue;
                const double* centre = fine->nodes[node->child[c]].data;
                for (int k = 0; k < 3; ++k) sum[k] += centre[k];
                ++children;
            }
            for (int k = 0; k < 3; ++k) node->data[k] = children ? sum[k] / children : 0.0;
        }
    }
    return 0;
}

}  // namespace

int setupSortGrid(SortGrid* grid, int groupCount, const int* groupFirst, const int* groupLast,
                  int atomCount, const double* coords, double cellEdge, const double* box,
                  int octTree, int periodic) {
    // The bounds start inverted so that the first atom replaces both of them.
    double lo[3] = {2e23, 2e23, 2e23}, hi[3] = {-2e23, -2e23, -2e23};
    if (box) {
        for (int k = 0; k < 3; ++k) {
            lo[k] = box[k];
            hi[k] = box[k + 3];
        }
    } else {
        for (int i = 0; i < atomCount; ++i)
            for (int k = 0; k < 3; ++k) {
                double v = coords[3 * i + k];
                if (v < lo[k]) lo[k] = v;
                if (v > hi[k]) hi[k] = v;
            }
        // Without atoms the inverted bounds would survive and give a negative extent. A zero box
        // yields 3 cells along each axis when not periodic.
        if (atomCount <= 0)
            for (int k = 0; k < 3; ++k) lo[k] = hi[k] = 0;
    }

    // The three spare cells all lie at the upper end, because cells are counted from the origin. A
    // periodic grid gets none, as it has to keep to its box.
    int extra = periodic ? 0 : 3;
    int n[3];
    for (int k = 0; k < 3; ++k) {
        double extent = hi[k] - lo[k];
        // Pads the box by 0.7 of a cell when it is at least ten cells long, else by a tenth of its
        // length. With edge 3, a length of 20 becomes 22 and a length of 40 becomes 42.1.
        if (!periodic) extent = (cellEdge <= 0.1 * extent) ? extent + 0.7 * cellEdge : extent * 1.1;
        // The small addend keeps a quotient just under a whole number from losing a cell. An
        // extent of 22 with edge 3 gives 3 + 7 = 10 cells. A periodic extent of 20 gives 6 cells
        // spanning 18, and the remaining 2 are clamped into the last cell. The edge has to be
        // positive.
        n[k] = extra + static_cast<int>(extent / cellEdge + 0.0001);
        if (n[k] < 1) n[k] = 1;  // a flat periodic box still has one cell
        grid->extent[k] = extent;
        // Centres the padded extent on the box, so the padding is split evenly between both ends;
        // a periodic origin falls on the lower corner.
        grid->origin[k] = (lo[k] + hi[k]) / 2 - extent / 2;
        grid->upper[k] = grid->origin[k] + extent;
        grid->edge[k] = cellEdge;
        grid->invEdge[k] = 1.0 / cellEdge;
    }
    grid->nx = n[0];
    grid->ny = n[1];
    grid->nz = n[2];
    grid->nxy = n[0] * n[1];
    int64_t cells = static_cast<int64_t>(grid->nxy) * n[2];
    if (cells > INT32_MAX / 2) {
        KX_printf(" ERROR: Ran out of memory in sorted grid\n");
        return kStatusNoMemory;
    }
    grid->cellCount = static_cast<int32_t>(cells);

    // The capacity is recorded only after both arrays have grown, so a failure halfway leads to
    // another attempt next time. The second array is only sized here, not filled.
    if (grid->cellCount > grid->cellCapacity || !grid->cellHead) {
        bool first = !grid->cellHead;
        if (!growInts(&grid->cellHead, grid->cellCount) || !growInts(&grid->cellAux, grid->cellCount)) {
            KX_printf(first ? " ERROR: Ran out of memory in sorted grid\n"
                            : "ERROR: Ran out of memory in growth of sorted grid\n");
            return kStatusNoMemory;
        }
        grid->cellCapacity = grid->cellCount;
    }

    // Per-item arrays. They are sized for the first set-up's items and grow
    // when a later set-up brings more, so a re-used grid never writes past them.
    int items = itemCountOf(groupCount, groupFirst, groupLast, atomCount);
    if (!grid->itemCell || items > grid->itemCapacity) {
        // At least one element is requested, because realloc to zero bytes may return null and
        // would look like a failure.
        int32_t size = items > 0 ? items : 1;
        if (!growInts(&grid->itemCell, size) || !growInts(&grid->nextInCell, size) ||
            !growInts(&grid->prevInCell, size)) {
            KX_printf(" ERROR: Ran out of memory in sorted grid\n");
            return kStatusNoMemory;
        }
        grid->itemCapacity = size;
    }

    if (octTree) {
        int status = buildOctTree(grid);
        if (status) return status;
    } else {
        grid->levelCapacity = 0;
        grid->levelCount = 0;
        releaseLevels(grid, 0);
    }
    // Has to come after the sizes, origin and arrays are settled, since placement reads them all.
    resortOctGridGroups(grid, groupCount, groupFirst, groupLast, atomCount, coords);
    return 0;
}

int sortGridCellOf(const SortGrid* grid, const double* p) {
    int idx[3];
    const int limit[3] = {grid->nx, grid->ny, grid->nz};
    for (int k = 0; k < 3; ++k) {
        double t = (p[k] - grid->origin[k]) * grid->invEdge[k];
        // The range is tested on the double before the cast, because converting a value too large
        // for int is undefined. Positions below the origin go to cell 0 and those past the end to
        // the last cell.
        int i = t > 0 ? (t < limit[k] ? static_cast<int>(t) : limit[k] - 1) : 0;
        idx[k] = i;
    }
    // With nx = 10 and nxy = 100, cell (2, 1, 3) becomes 2 + 10 + 300 = 312.
    return idx[0] + idx[1] * grid->nx + idx[2] * grid->nxy;
}

void resortOctGridGroups(SortGrid* grid, int groupCount, const int* groupFirst, const int* groupLast,
                         int atomCount, const double* coords) {
    for (int c = 0; c < grid->cellCount; ++c) grid->cellHead[c] = -1;
    bool groups = groupCount > 0 && groupFirst && groupLast;
    int items = itemCountOf(groupCount, groupFirst, groupLast, atomCount);
    // A direct call may bring more items than set-up allowed for; those beyond the capacity are
    // left out of the lists.
    if (items > grid->itemCapacity) items = grid->itemCapacity;
    for (int i = 0; i < items; ++i) {
        double p[3] = {0, 0, 0};
        if (groups) {
            int first = groupFirst[i], last = groupLast[i];
            // The atom range is clipped to the existing atoms, and the mean is taken over the
            // clipped range. A group left empty keeps the position (0, 0, 0) and is filed in the
            // cell of that point.
            if (first < 0) first = 0;
            if (last >= atomCount) last = atomCount - 1;
            for (int a = first; a <= last; ++a)
                for (int k = 0; k < 3; ++k) p[k] += coords[3 * a + k];
            if (last >= first)
                for (int k = 0; k < 3; ++k) p[k] /= (last - first + 1);
        } else {
            for (int k = 0; k < 3; ++k) p[k] = coords[3 * i + k];
        }
        int cell = sortGridCellOf(grid, p);
        // Inserts at the front, so a list runs from the highest item index to the lowest. Items 0,
        // 4 and 7 in one cell give head 7, then 4, then 0, with 4 as the previous item of 0. The
        // old head must be read before it is replaced.
        int head = grid->cellHead[cell];
        grid->itemCell[i] = cell;
        grid->nextInCell[i] = head;
        grid->prevInCell[i] = -1;
        if (head >= 0) grid->prevInCell[head] = i;
        grid->cellHead[cell] = i;
    }
}

int nearCells(const SortGrid* grid, int a, int b) {
    const int nx = grid->nx;
    auto inPlane = [nx](int d) {
        return d == 0 || d == 1 || d == -1 || d == nx || d == -nx || d == nx + 1 || d == nx - 1 ||
               d == -nx + 1 || d == -nx - 1;
    };
    if (inPlane(b - a)) return 1;
    // Moves a one plane towards b and repeats the in-plane test. With nx = 10 and nxy = 100, cells
    // 55 and 166 differ by 111; after the shift to 155 the difference is 11 = nx + 1, so they are
    // neighbours.
    a += (a < b) ? grid->nxy : -grid->nxy;
    return inPlane(b - a) ? 1 : 0;
}

int checkOctExtremes(const SortGrid* grid) {
    // A cleaned grid keeps its cell counts but has no head array, so both have to be checked.
    if (grid->nx == 0 || !grid->cellHead) return 0;
    auto length = [grid](int x, int y, int z) {
        int count = 0;
        for (int i = grid->cellHead[x + y * grid->nx + z * grid->nxy]; i >= 0; i = grid->nextInCell[i]) ++count;
        return count;
    };
    int best = 0;
    auto take = [&best](int v) { if (v > best) best = v; };
    // A grid one cell thick along an axis has the same plane, row or column
    // at both ends; visit it once.
    int zs[2] = {0, grid->nz - 1}, ys[2] = {0, grid->ny - 1}, xs[2] = {0, grid->nx - 1};
    for (int zi = 0; zi < (grid->nz > 1 ? 2 : 1); ++zi)
        for (int y = 0; y < grid->ny; ++y)
            for (int x = 0; x < grid->nx; ++x) take(length(x, y, zs[zi]));
    for (int yi = 0; yi < (grid->ny > 1 ? 2 : 1); ++yi)
        for (int z = 1; z < grid->nz - 1; ++z)
            for (int x = 1; x < grid->nx - 1; ++x) take(length(x, ys[yi], z));
    for (int xi = 0; xi < (grid->nx > 1 ? 2 : 1); ++xi)
        for (int z = 1; z < grid->nz - 1; ++z)
            for (int y = 1; y < grid->ny - 1; ++y) take(length(xs[xi], y, z));
    return best;
}

void cleanOctGrid(SortGrid* grid) {
    if (!grid) return;
    std::free(grid->cellHead);
    std::free(grid->itemCell);
    std::free(grid->nextInCell);
    std::free(grid->prevInCell);
    std::free(grid->cellAux);
    // Clearing the pointers makes a second call harmless and makes a later set-up allocate again.
    grid->cellHead = grid->itemCell = grid->nextInCell = grid->prevInCell = grid->cellAux = nullptr;
    releaseLevels(grid, grid->levelCount > grid->levelCapacity ? grid->levelCount : grid->levelCapacity);
}
