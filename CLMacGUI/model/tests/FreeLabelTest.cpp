// The free-label register: lowest free numbers, reservation, release,
// element and prefix labels.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "CLMacGUI/model/FreeLabel.h"

namespace {

// Exercises a register that hands out numbered labels from chains of free number ranges: taking a
// label removes its number, releasing it puts the number back, and the lowest free number goes
// first. The fixture gives every test a new list with element slots and frees it afterwards.
// Labels are drawn either from an element's own chain or by prefix text, and the two count
// separately. Reservation and release take a whole label and work out for themselves which chain
// it belongs to.
class FreeLabels : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(addFreeLabelList(&list, kMoleculeElementSlots), 1); }
    void TearDown() override { freeFreeLabelList(&list); }
    // Prefix labels come from nextFreeString; element labels from their
    // element slot, as atoms take them.
    std::string next(const char* prefix) {
        // The buffer is local; returning it as a std::string copies the text before the buffer
        // goes away.
        char buf[kFreeLabelBufSize];
        nextFreeString(&list, prefix, buf);
        return buf;
    }
    std::string nextElement(int z, const char* symbol) {
        char buf[kFreeLabelBufSize];
        nextFreeRec(buf, elementChain(&list, z), symbol);
        return buf;
    }
    FreeLabelList list{};
};

// A label is its prefix and number as "%s%d" prints them, cut to the
// buffer, and its length is what it holds.
TEST(FreeLabelText, PrefixAndNumberCutToTheBuffer) {
    // The long prefixes are sized around the terminator: with kFreeLabelBufSize - 3 characters,
    // "42" just fits; with one more, only the 9 of "987" does; a prefix longer than the buffer
    // leaves no room for the number at all.
    const struct {
        std::string prefix;
        int number;
    } cases[] = {{"C", 1},
                 {"Bond", 12345},
                 {"", 7},
                 {"X", -3},
                 {"Ring", 2147483647},
                 {std::string(kFreeLabelBufSize - 3, 'p'), 42},
                 {std::string(kFreeLabelBufSize - 2, 'p'), 987},
                 {std::string(kFreeLabelBufSize + 10, 'p'), 5}};
    for (const auto& c : cases) {
        // A range holding one number, with no successor, is enough to show how nextFreeRec moves
        // first forward.
        FreeLabel range{c.number, c.number, nullptr};
        char buf[kFreeLabelBufSize];
        const int length = nextFreeRec(buf, &range, c.prefix.c_str());
        const std::string whole = c.prefix + std::to_string(c.number);
        const std::string expected = whole.substr(0, size_t(kFreeLabelBufSize - 1));
        EXPECT_EQ(std::string(buf), expected) << c.prefix.size() << " " << c.number;
        EXPECT_EQ(length, int(expected.size())) << c.prefix.size() << " " << c.number;
        // At INT_MAX first stays where it is, since adding 1 would overflow a signed int.
        EXPECT_EQ(range.first, c.number < INT_MAX ? c.number + 1 : c.number) << "the next label, never past INT_MAX";
    }
}

TEST_F(FreeLabels, ReleasedNumbersAreHandedOutAgainLowestFirst) {
    EXPECT_EQ(nextElement(6, "C"), "C1");
    EXPECT_EQ(nextElement(6, "C"), "C2");
    EXPECT_EQ(nextElement(6, "C"), "C3");
    releaseLabel(&list, "C1");
    EXPECT_EQ(nextElement(6, "C"), "C1");
    // Released in descending order on purpose: C2 must still come out before C3, so the order of
    // release does not matter.
    releaseLabel(&list, "C3");
    releaseLabel(&list, "C2");
    EXPECT_EQ(nextElement(6, "C"), "C2");
    EXPECT_EQ(nextElement(6, "C"), "C3");
    EXPECT_EQ(nextElement(6, "C"), "C4");
}

TEST_F(FreeLabels, ReservingInTheMiddleLeavesTheGap) {
    // Splits the open range into 1 to 4 and 6 onwards, which is why C6 follows C4 below.
    EXPECT_EQ(reserveLabel(&list, "C5"), 1);
    EXPECT_EQ(reserveLabel(&list, "C5"), 0) << "already taken";
    for (const char* expected : {"C1", "C2", "C3", "C4", "C6"}) EXPECT_EQ(nextElement(6, "C"), expected);
    EXPECT_EQ(reserveLabel(&list, "C3"), 0);
}

TEST_F(FreeLabels, ReservingSplitsAndJoinsRanges) {
    EXPECT_EQ(reserveLabel(&list, "N10"), 1);
    EXPECT_EQ(reserveLabel(&list, "N4"), 1);   // (1,3) (5,9) (11..)
    EXPECT_EQ(reserveLabel(&list, "N7"), 1);   // (1,3) (5,6) (8,9) (11..)
    // Shortens the range (5,6) to 6 alone, so that the next reservation takes its last number.
    EXPECT_EQ(reserveLabel(&list, "N5"), 1);
    EXPECT_EQ(reserveLabel(&list, "N6"), 1);   // range (5,6) gone
    EXPECT_EQ(reserveLabel(&list, "N6"), 0);
    // Both neighbours, 4 and 6, are taken, so 5 returns as a range of its own. The run below
    // therefore skips 4, 6, 7 and 10.
    releaseLabel(&list, "N5");
    for (const char* expected : {"N1", "N2", "N3", "N5", "N8", "N9", "N11"}) EXPECT_EQ(nextElement(7, "N"), expected);
}

TEST_F(FreeLabels, ElementAndPrefixSyntax) {
    EXPECT_EQ(reserveLabel(&list, "C5"), 1);
    EXPECT_EQ(reserveLabel(&list, "C05"), 0) << "C05 is carbon 5";
    EXPECT_EQ(reserveLabel(&list, "Pln1"), 1);
    EXPECT_EQ(reserveLabel(&list, "Pln01"), 1) << "prefix Pln0 differs from Pln";
    EXPECT_EQ(reserveLabel(&list, "Cl3"), 1);
    EXPECT_EQ(reserveLabel(&list, "CL3"), 0) << "either case for the second letter";
    EXPECT_EQ(reserveLabel(&list, "Bond2"), 1);
    EXPECT_EQ(next("Bond"), "Bond1");
    // Bond2 was reserved above, so the count goes from 1 straight to 3.
    EXPECT_EQ(next("Bond"), "Bond3");
}

TEST_F(FreeLabels, BareLabelsAreReservedOnce) {
    // A label without a number has nothing to count, so it is simply taken or free as a whole.
    EXPECT_EQ(reserveLabel(&list, "Lig"), 1);
    EXPECT_EQ(reserveLabel(&list, "Lig"), 0);
    releaseLabel(&list, "Lig");
    EXPECT_EQ(reserveLabel(&list, "Lig"), 1);
    EXPECT_EQ(reserveLabel(&list, "C0"), 1) << "all-zero digits are no number";
    EXPECT_EQ(reserveLabel(&list, "C0"), 0);
}

TEST_F(FreeLabels, IndexedStringsForSurfaces) {
    char* first = OVLabelNextFreeIndexedString(&list, "Density1");
    // The digit at the end of the given text is not part of the prefix: the second call gives
    // Density2, not Density11.
    char* second = OVLabelNextFreeIndexedString(&list, "Density1");
    EXPECT_STREQ(first, "Density1");
    EXPECT_STREQ(second, "Density2");
    // The returned strings belong to the caller and are released with free, not delete.
    std::free(first);
    std::free(second);
    char* copy = LabelGetNextFreeString(&list, "M");
    EXPECT_STREQ(copy, "M1");
    std::free(copy);
}

TEST_F(FreeLabels, HugeNumbersAreNoNumbers) {
    // The digits do not fit an int, so the whole text is held as a bare label. Carbon's own
    // numbers are untouched, and C1 is still the first one handed out.
    EXPECT_EQ(reserveLabel(&list, "C99999999999999999999"), 1);
    EXPECT_EQ(reserveLabel(&list, "C99999999999999999999"), 0);
    EXPECT_EQ(nextElement(6, "C"), "C1");
}

TEST_F(FreeLabels, BarePrefixHasItsOwnNumbers) {
    EXPECT_EQ(next("C"), "C1") << "the bare prefix C is not an element label";
    EXPECT_EQ(nextElement(6, "C"), "C1");
}

TEST(FreeLabelList, ListWithoutElementSlotsUsesPrefixes) {
    FreeLabelList names{};
    // With 0 element slots there is no carbon chain to go to, so "C" is counted like any other
    // prefix.
    ASSERT_EQ(addFreeLabelList(&names, 0), 1);
    char buf[kFreeLabelBufSize];
    nextFreeString(&names, "C", buf);
    EXPECT_STREQ(buf, "C1");
    // Leaves 1 and 2 free below the reserved number, so the next M label is M1 and not M4.
    EXPECT_EQ(reserveLabel(&names, "M3"), 1);
    nextFreeString(&names, "M", buf);
    EXPECT_STREQ(buf, "M1");
    freeFreeLabelList(&names);
    freeFreeLabelList(&names);  // a freed list may be freed again
}

}  // namespace
