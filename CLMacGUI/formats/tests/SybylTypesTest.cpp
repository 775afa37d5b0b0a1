// Sybyl type numbers to atomic numbers and geometry codes.
#include <gtest/gtest.h>

#include <string>

#include "CLMacGUI/model/SybylTypes.h"

TEST(SybylTypes, NumbersToElementsAndGeometry) {
    struct Case {
        int number;
        int atomicNumber;
        int geometry;
        const char* text;
    };
    // Rows 35 and 60 both fit number minus 34 (1 and 26), without geometry or text; -3, 0, 32 and
    // 34 give zeros and empty text, while LP and Du have text but atomic number 0.
    const Case cases[] = {
        {-3, 0, 0, ""},       {0, 0, 0, ""},        {1, 6, 4, "C.3"},     {3, 6, 3, "C.ar"},
        {7, 7, 2, "N.1"},     {13, 1, 1, "H"},      {14, 35, 1, "Br"},    {20, 0, 1, "LP"},
        {23, 20, 2, "Ca"},    {26, 0, 0, "Du"},     {29, 16, 4, "S.O"},   {31, 7, 4, "N.4"},
        {32, 0, 0, ""},       {34, 0, 0, ""},       {35, 1, 0, ""},       {60, 26, 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sybyl2Xan(c.number), c.atomicNumber) << c.number;
        EXPECT_EQ(sybyl2Xat(c.number), c.geometry) << c.number;
        // The std::string makes this compare characters, not pointers; it also needs a non-null
        // result, so numbers without text must give "".
        EXPECT_EQ(std::string(sybylTypeText(c.number)), c.text) << c.number;
    }
}
