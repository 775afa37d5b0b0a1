#include "mechanics/forcefield/BondTableRows.h"

int bondKindBetween(const int32_t* table, int a, int b) {
    int kind = 0;
    forEachBond(table, a, [&](int partner, int k) {
        if (partner == b && kind == 0) kind = k;
    });
    return kind;
}

namespace {

// The slot of b in a's chain, or of the first free pair; null when the
// chain is full or broken.
int32_t* findSlot(int32_t* table, int a, int b, bool* existing, int32_t** lastRowPairs) {
    const int rows = table[1];
    const int width = table[2];
    *existing = false;
    int row = a;
    for (int hops = 0; hops <= rows; ++hops) {
        int32_t* pairs = table + static_cast<int64_t>(row) * 2 * width;
        *lastRowPairs = pairs;
        int next = 0;
        for (int p = 0; p < width; ++p) {
            const int partner = pairs[2 * p];
            if (partner == b) {
                *existing = true;
                return pairs + 2 * p;
            }
            if (partner == 0) return pairs + 2 * p;
            if (partner < 0) {
                next = rows + partner;
                break;
            }
        }
        if (next <= 0) return nullptr;   // row full without continuation
        if (next >= rows) return nullptr;
        row = next;
    }
    return nullptr;
}

int setOne(int32_t* table, int a, int b, int kind, bool* added) {
    const int rows = table[1];
    const int width = table[2];
    *added = false;
    if (a <= 0 || a >= rows || width <= 0) return 12;
    bool existing = false;
    int32_t* lastPairs = nullptr;
    int32_t* slot = findSlot(table, a, b, &existing, &lastPairs);
    if (slot != nullptr) {
        slot[0] = b;
        slot[1] = kind;
        *added = !existing;
        return 0;
    }
    if (lastPairs == nullptr) return 12;
    // Move the last pair of the full row into a new overflow row.
    const int k = table[3] + 1;
    const int overflowRow = rows - k;
    const int64_t end = static_cast<int64_t>(overflowRow + 1) * 2 * width;
    if (overflowRow <= table[0] || end > table[4]) return 12;
    int32_t* over = table + static_cast<int64_t>(overflowRow) * 2 * width;
    for (int i = 0; i < 2 * width; ++i) over[i] = 0;
    over[0] = lastPairs[2 * (width - 1)];
    over[1] = lastPairs[2 * (width - 1) + 1];
    over[2] = b;
    over[3] = kind;
    lastPairs[2 * (width - 1)] = -k;
    lastPairs[2 * (width - 1) + 1] = 0;
    table[3] = k;
    *added = true;
    return width >= 2 ? 0 : 12;
}

}  // namespace

int setBondTableKind(int32_t* table, int a, int b, int kind) {
    if (table == nullptr || table[2] < 2) return 12;
    bool addedA = false, addedB = false;
    int status = setOne(table, a, b, kind, &addedA);
    if (status == 0) status = setOne(table, b, a, kind, &addedB);
    if (status == 0 && addedA) ++table[5];
    return status;
}
