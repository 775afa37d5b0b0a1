/*
 * Builds doubly linked lists of malloc'd pair records by pushing at the head, so a walk along next
 * runs from the newest record to the oldest. Add_Array hands the new record to the list, and
 * Free_Array is the matching release: pointers into the list dangle after it.
 */
#include "mechanics/energy/PairRecords.h"

#include "kx/KXOutput.h"

#include <cstdlib>

namespace {
int signBits(int sign, int plus, int minus) {
    if (sign == 1) return plus;
    if (sign == -1) return minus;
    return 0;
}
}  // namespace

// Two bits per axis keep the signs apart: (1, -1, 0) gives 32 + 4 = 36.
int pairImageFlags(int xSign, int ySign, int zSign) {
    return signBits(xSign, 32, 16) + signBits(ySign, 8, 4) + signBits(zSign, 2, 1);
}

PairRecord* Add_Array(PairRecord** head, int groupA, int groupB, int atomA, int atomB, int xSign, int ySign,
                      int zSign, double weight) {
    auto* rec = static_cast<PairRecord*>(std::malloc(sizeof(PairRecord)));
    if (rec == nullptr) {
        KX_printf("Unable to allocate memory for a list of atom pairs\n");
        OV_GLB_EXIT(12);
        return nullptr;
    }
    rec->groupA = groupA;
    rec->groupB = groupB;
    rec->atomA = atomA;
    rec->atomB = atomB;
    rec->imageFlags = pairImageFlags(xSign, ySign, zSign);
    rec->weight = weight;
    rec->next = *head;
    rec->previous = nullptr;
    rec->ordinal = *head != nullptr ? (*head)->ordinal + 1 : 0;
    if (*head != nullptr) (*head)->previous = rec;
    *head = rec;
    return rec;
}

void Free_Array(PairRecord** head) {
    PairRecord* rec = *head;
    while (rec != nullptr) {
        // next is read before the record that holds it is freed.
        PairRecord* next = rec->next;
        std::free(rec);
        rec = next;
    }
    *head = nullptr;
}
