/*
 * Checks that records are pushed to the front of a doubly linked list with rising ordinals, that
 * freeing resets the head, and that image shifts are packed into flag bits.
 */
#include "mechanics/energy/PairRecords.h"

#include <gtest/gtest.h>

namespace {

TEST(PairRecords, FrontInsertionAndOrdinals) {
    PairRecord* head = nullptr;
    Add_Array(&head, 0, 1, 10, 11, 0, 0, 0, 0.5);
    Add_Array(&head, 0, 2, 20, 21, 0, 0, 0, 1.5);
    PairRecord* third = Add_Array(&head, 1, 2, 30, 31, 0, 0, 0, 2.5);
    ASSERT_EQ(head, third);
    EXPECT_EQ(head->ordinal, 2);
    EXPECT_EQ(head->previous, nullptr);
    const int atoms[] = {30, 20, 10};
    int n = 0;
    for (PairRecord* r = head; r != nullptr; r = r->next, ++n) {
        EXPECT_EQ(r->atomA, atoms[n]);
        EXPECT_EQ(r->ordinal, 2 - n);
        if (r->next != nullptr) {
            EXPECT_EQ(r->next->previous, r);
        }
    }
    EXPECT_EQ(n, 3);
    Free_Array(&head);
    EXPECT_EQ(head, nullptr);
    Free_Array(&head);
    EXPECT_EQ(head, nullptr);
}

TEST(PairRecords, ImageFlags) {
    struct Case { int x, y, z, flags; };
    // Two bits per axis, x highest: +1 gives 2, -1 gives 1, while 0 and 2 give 0. So (1, -1, 0) is
    // 2 * 16 + 1 * 4 = 36, and (2, 1, -1) is 0 + 8 + 1 = 9.
    const Case cases[] = {{1, -1, 0, 36}, {-1, 0, 1, 18}, {0, 0, 0, 0}, {2, 1, -1, 9}, {1, 1, 1, 42}};
    for (const Case& c : cases) {
        PairRecord* head = nullptr;
        EXPECT_EQ(Add_Array(&head, 0, 0, 0, 1, c.x, c.y, c.z, 0.0)->imageFlags, c.flags)
            << c.x << " " << c.y << " " << c.z;
        Free_Array(&head);
    }
}

}  // namespace
