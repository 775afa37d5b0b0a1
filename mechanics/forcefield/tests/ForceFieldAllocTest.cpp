/*
 * Checks three groups of small helpers: the running total of allocated bytes with its printed
 * form, the element classes, and the comparison of type words. The total is shared by the process,
 * so the fixture resets the statics around each test.
 */
#include "mechanics/forcefield/ForceFieldAlloc.h"

#include "mechanics/forcefield/ForceFieldStatics.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class ForceFieldAlloc : public ::testing::Test {
protected:
    void SetUp() override { resetForceFieldStatics(); }
    void TearDown() override { resetForceFieldStatics(); }
};

std::string sizeText() {
    char buffer[32];
    fprintMallocRSize(buffer);
    return buffer;
}

TEST_F(ForceFieldAlloc, RunningTotalAndItsText) {
    EXPECT_EQ(sizeText(), "  0 bytes");
    void* block = mallocR(2048);
    EXPECT_EQ(sizeText(), "  2.00 Kb");
    // Freeing does not lower the total; the next step still builds on these 2048 bytes.
    std::free(block);
    int local = 0;
    // 2048 and the rest make exactly 3 Mb. The pointer comes back unchanged and only the size is
    // counted, so a stack variable will do.
    EXPECT_EQ(addAllocR(3 * 1024 * 1024 - 2048, &local), &local);
    EXPECT_EQ(sizeText(), "  3.00 Mb");
    addAllocR(1024LL * 1024 * 1024, nullptr);
    EXPECT_EQ(sizeText(), "  1.00 Gb");
    resetMallocRTotal();
    addAllocR(1000, nullptr);
    EXPECT_EQ(sizeText(), "1000 bytes");
}

TEST_F(ForceFieldAlloc, ElementClasses) {
    struct Case { int z; int metal, noble, halogen; };
    // Neighbours pin the range edges, such as 32 inside the metals and 33 outside. Classes may
    // overlap, as 118 shows.
    const Case cases[] = {
        {3, 0, 0, 0},  {4, 0, 0, 0},  {11, 0, 0, 0}, {12, 1, 0, 0}, {13, 1, 0, 0}, {14, 0, 0, 0},
        {19, 1, 0, 0}, {32, 1, 0, 0}, {33, 0, 0, 0}, {37, 1, 0, 0}, {51, 1, 0, 0}, {52, 0, 0, 0},
        {55, 1, 0, 0}, {84, 1, 0, 0}, {85, 0, 0, 1}, {86, 0, 1, 0}, {87, 1, 0, 0}, {118, 1, 1, 0},
        {2, 0, 1, 0},  {9, 0, 0, 1},  {17, 0, 0, 1}, {53, 0, 0, 1}, {6, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isMetal(c.z), c.metal) << c.z;
        EXPECT_EQ(isNobel(c.z), c.noble) << c.z;
        EXPECT_EQ(isHalogen(c.z), c.halogen) << c.z;
    }
}

TEST_F(ForceFieldAlloc, WordComparison) {
    struct Case { const char* a; const char* b; int result; };
    // A blank ends the comparison as equal, while a word that simply stops first gives -1.
    // Otherwise the result is the second character minus the first, so CA against CB is 1.
    const Case cases[] = {
        {"CR", "CR ", 0},  {"CR", "CR3R", -1}, {"C", "CR", -1},   {"CR", "CR", 0},
        {"CR ", "CR3R", 0}, {"CR3R", "CR", 1},  {"CA", "CB", 1},   {"CB", "CA", -1},
        {"", "", 0},        {"", "X", -1},      {"C=O x", "C=O", 0}, {"OC=O", "OC=S", 'S' - 'O'},
    };
    for (const Case& c : cases) EXPECT_EQ(cmpWord(c.a, c.b), c.result) << "'" << c.a << "' vs '" << c.b << "'";
}

}  // namespace
