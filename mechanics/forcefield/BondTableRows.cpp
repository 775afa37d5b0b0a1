/*
 * Looks up a pair's bond kind along the first atom's row chain and passes bond writes to the
 * driver.
 */
#include "mechanics/forcefield/BondTableRows.h"

#include "mechanics/driver/BondTable.h"

int bondKindBetween(const int32_t* table, int a, int b) {
    int kind = 0;
    forEachBond(table, a, [&](int partner, int k) {
        // The first nonzero kind wins; a zero-order bond also yields 0.
        if (partner == b && kind == 0) kind = k;
    });
    return kind;
}

int setBondTableKind(int32_t* table, int a, int b, int kind) {
    if (table == nullptr) return 12;
    return add_bondType_(table, &a, &b, &kind);
}
