// The valences and ionic charges the periodic table gives (ElementValences.h),
// by which the readers place the charges a file does not state: a charged
// atom takes the valences of its isoelectronic neighbour.
#include <gtest/gtest.h>

#include <vector>

#include "CLMacGUI/formats/ElementValences.h"

namespace {

// Every main group and the metals of groups 1, 2 and 12, neutral and
// charged: the neighbour's valences, the octet's first.
TEST(ElementValences, ChargedAtomsTakeTheirNeighboursValences) {
    const struct {
        int z, charge;
        std::vector<int> valences;
        const char* as;
    } cases[] = {
        {6, 0, {4}, "C"},           {7, 0, {3}, "N"},          {8, 0, {2}, "O"},
        {16, 0, {2, 4, 6}, "S"},    {15, 0, {3, 5}, "P"},      {17, 0, {1, 3, 5, 7}, "Cl"},
        {5, -1, {4}, "B- as C"},    {13, -1, {4}, "Al- as Si"}, {6, -1, {3}, "C- as N"},
        {6, 1, {3}, "C+ as B"},     {7, 1, {4}, "N+ as C"},    {7, -1, {2}, "N- as O"},
        {8, 1, {3}, "O+ as N"},     {8, -1, {1}, "O- as F"},   {15, 1, {4}, "P+ as Si"},
        {15, -1, {2, 4, 6}, "P- as S"}, {33, -1, {2, 4, 6}, "As- as Se"}, {51, -1, {2, 4, 6}, "Sb- as Te"},
        {14, -2, {2, 4, 6}, "Si2- as S"}, {16, 1, {3, 5}, "S+ as P"}, {53, 1, {2, 4, 6}, "I+ as Te"},
        {17, -1, {0}, "Cl- as Ar"}, {17, 3, {4}, "Cl+3 as Si"}, {11, 1, {0}, "Na+ as Ne"},
        {56, 2, {0}, "Ba2+ as Xe"}, {30, 2, {0}, "Zn2+, its d shell full"}, {13, 3, {0}, "Al3+ as Ne"},
        {1, 0, {1}, "H"},           {1, 1, {0}, "H+"},         {1, -1, {0}, "H- as He"},
        {54, 0, {0}, "Xe, no expansion counted"}, {26, 2, {}, "Fe: the table says nothing"},
        {11, 2, {}, "Na2+: fewer than no electrons"},
    };
    for (const auto& c : cases) EXPECT_EQ(IonValences(c.z, c.charge), c.valences) << c.as;
    EXPECT_EQ(ChargedValence(7, 1), 4);
    EXPECT_EQ(ChargedValence(17, -1), 0);
    EXPECT_EQ(ChargedValence(26, 3), -1);
}

// The charges at which bonds fit an element: the octet's first, then an
// expanded valence that single bonds alone reach; none where the neutral
// element fits them.
TEST(ElementValences, ChargesThatFitTheBonds) {
    const struct {
        int z, valence, neighbours;
        std::vector<int> charges;
        const char* what;
    } cases[] = {
        {5, 4, 4, {-1}, "BF4-"},
        {13, 4, 4, {-1}, "AlCl4-"},
        {15, 6, 6, {-1}, "PF6-"},
        {51, 6, 6, {-1}, "SbF6-"},
        {14, 6, 6, {-2}, "SiF6 2-"},
        {14, 5, 5, {-1}, "SiF5-"},
        {7, 4, 4, {1}, "an ammonium"},
        {15, 4, 4, {1, -1}, "a phosphonium, or a PF4- the balance asks for"},
        {8, 3, 3, {1}, "an oxonium"},
        {16, 3, 3, {1, -1}, "a sulfonium, or an SF3-"},
        {53, 2, 2, {1}, "an iodonium"},
        {17, 4, 4, {3, 1}, "perchlorate's Cl+3 first"},
        {7, 2, 2, {-1}, "an amide anion, N- of two"},
        {6, 3, 3, {-1, 1}, "a carbanion or a carbocation"},
        {17, 0, 0, {-1}, "a halide"},
        {11, 0, 0, {1}, "a sodium ion"},
        {16, 4, 3, {0, 2}, "a sulfoxide: neutral first"},
        {15, 6, 4, {}, "P with two double bonds: no ion holds it"},
        {6, 4, 4, {0}, "a neutral carbon"},
        {26, 3, 3, {}, "iron: the table says nothing"},
    };
    for (const auto& c : cases) EXPECT_EQ(ChargesFitting(c.z, c.valence, c.neighbours), c.charges) << c.what;
}

// The charge of a bare atom as the ion of a salt.
TEST(ElementValences, BareIons) {
    const struct {
        int z, charge;
    } cases[] = {{3, 1}, {11, 1}, {55, 1}, {12, 2}, {38, 2}, {30, 2}, {48, 2}, {13, 3},
                 {9, -1}, {17, -1}, {53, -1}, {8, 0}, {7, 0}, {6, 0}, {1, 0}, {26, 0}, {5, 0}};
    for (const auto& c : cases) EXPECT_EQ(BareIonCharge(c.z), c.charge) << c.z;
    for (int z : {5, 6, 7, 8, 14, 15, 16, 32, 33, 34}) EXPECT_TRUE(TakesMultipleBonds(z)) << z;
    for (int z : {1, 9, 13, 17, 35, 51, 52, 53, 11, 26}) EXPECT_FALSE(TakesMultipleBonds(z)) << z;
}

}  // namespace
