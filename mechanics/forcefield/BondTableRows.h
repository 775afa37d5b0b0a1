// Reading the job's connection table (BondTable): one array of 32-bit ints,
//   [0] atom capacity + 4  [1] rows R  [2] pairs per row w  [3] overflow rows
//   [4] total ints         [5] bond count
// then row a (atom a, 1-based) from int a*2w: w pairs (partner, bond kind).
// Partner 0 ends the row; a negative partner -k continues the chain in
// overflow row R - k. Bond kinds: 1-4 bond orders (-1 also single),
// 5 aromatic, 0 zero order (bond to a ligand point), -100 lone pair.
// The table's owner operations (mallocBondTable, add_bondType_,
// connected_atoms_, isConnc) are the mechanics driver's (BondTable.h).
#pragma once

#include <cstdint>

constexpr int kBondKindLonePair = -100;
constexpr int kBondKindAromatic = 5;

// Calls visit(partner, kind) (partner 1-based) for every bond in the chain
// of the 1-based atom, in table order following overflow rows. A chain that
// points outside the table, or loops, ends the walk.
template <class Visit>
void forEachBond(const int32_t* table, int atom, Visit visit) {
    const int rows = table[1];
    const int width = table[2];
    if (atom <= 0 || atom >= rows || width <= 0) return;
    int row = atom;
    for (int hops = 0; hops <= rows; ++hops) {
        const int32_t* pairs = table + static_cast<int64_t>(row) * 2 * width;
        int next = 0;
        for (int p = 0; p < width; ++p) {
            const int partner = pairs[2 * p];
            if (partner == 0) return;
            if (partner < 0) {
                next = rows + partner;
                break;
            }
            visit(partner, static_cast<int>(pairs[2 * p + 1]));
        }
        if (next <= 0 || next >= rows) return;
        row = next;
    }
}

// The bond kind stored for the pair (1-based atoms), 0 when not bonded.
int bondKindBetween(const int32_t* table, int a, int b);

// Records a bond of the given kind between the 1-based atoms a and b in
// both rows: an existing entry takes the new kind, else the first free
// slot, the row's last pair moving to a new overflow row when the row is
// full. A new bond raises the bond count. Returns 0, or 12 when the table
// has no room (the table is then unchanged for that row).
// The typing's by-value form of the driver's add_bondType_.
int setBondTableKind(int32_t* table, int a, int b, int kind);
