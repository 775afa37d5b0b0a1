#include "mechanics/forcefield/BondTableRows.h"

int bondKindBetween(const int32_t* table, int a, int b) {
    int kind = 0;
    forEachBond(table, a, [&](int partner, int k) {
        if (partner == b && kind == 0) kind = k;
    });
    return kind;
}
