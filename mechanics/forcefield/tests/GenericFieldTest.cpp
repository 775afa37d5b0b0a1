/*
 * Runs the generic field's estimators for bonds, van der Waals pairs, bends, out-of-plane centres
 * and torsions over tables of hand-worked cases, and checks type labels and conversions. Inputs go
 * in by address, and outputs are mostly preset to -1 so that a value left unwritten fails. Bond
 * estimates need the element table, which the fixture fills before each of its tests; the other
 * estimators take everything from their arguments.
 */
#include "mechanics/forcefield/GenericField.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Holds the square element table. The member is constructed with the fixture object, before SetUp
// runs, so the storage exists when it is filled. The table-free tests use suites of other names
// because GoogleTest does not allow TEST and TEST_F in one suite.
class GenericField : public ::testing::Test {
protected:
    void SetUp() override { init_x_tble_(table.data()); }
    std::vector<double> table = std::vector<double>(kXBondElements * kXBondElements);

    // Puts two atoms on the x axis at the given distance and asks for the bond between atoms 1 and
    // 2, counted from one. The distance matters to the ligand point cases, which take their length
    // from the geometry.
    void bond(int za, int zb, int order, double* r0, double* k, int codeA = 4, int codeB = 4,
              double distance = 1.0) {
        const int elements[2] = {za, zb};
        const double xyz[6] = {0, 0, 0, distance, 0, 0};
        const int i = 1, j = 2;
        getxbond_(&i, &j, elements, &codeA, &codeB, &order, xyz, r0, k, table.data());
    }
};

// Multiple bonds scale the single-bond estimate: a double C=C gives 1.5 * 0.87 = 1.305 and 640 * 2
// = 1280. A ligand point keeps the measured 2.1 as its length, and a negative order there cuts the
// constant to a fifth, 640 / 5 = 128. Order 0 yields zero for both values, and an element past the
// table still gets a usable length.
TEST_F(GenericField, BondEstimates) {
    struct Case { const char* name; int za, zb, order, codeA, codeB; double distance, r0, k; };
    const Case cases[] = {
        {"C-C", 6, 6, 1, 4, 4, 1.0, 1.5, 640},
        {"C=C", 6, 6, 2, 3, 3, 1.0, 1.305, 1280},
        {"C-H", 6, 1, 1, 4, 1, 1.0, 1.0, 640},
        {"C-Cl", 6, 17, 1, 4, 1, 1.0, 1.8, 640},
        {"C#C", 6, 6, 3, 2, 2, 1.0, 1.5 * 0.78, 640 * 2.2},
        {"aromatic C:N", 6, 7, 5, 3, 3, 1.0, 1.5 * 0.91, 640 * 2.25},
        {"zero order", 6, 6, 0, 4, 4, 1.0, 0.0, 0.0},
        {"ligand point", 26, 0, 1, 6, 7, 2.1, 2.1, 640},
        {"ligand point, negative order", 26, 0, -1, 6, 7, 2.1, 2.1, 128},
        {"I-I (period 5)", 53, 53, 1, 1, 1, 1.0, 2.6, 640},
        {"special link counts as single", 6, 6, -7, 4, 4, 1.0, 1.5, 640},
        {"element past the table", 100, 6, 1, 4, 4, 1.0, 2.2, 640},
    };
    for (const Case& c : cases) {
        double r0 = -1, k = -1;
        bond(c.za, c.zb, c.order, &r0, &k, c.codeA, c.codeB, c.distance);
        EXPECT_NEAR(r0, c.r0, 1e-12) << c.name;
        EXPECT_NEAR(k, c.k, 1e-9) << c.name;
    }
}

TEST_F(GenericField, VanDerWaalsEstimates) {
    double r = 0, e = 0;
    const int c = 6, o = 8, zero = 0, code4 = 4, code7 = 7;
    getxvdw_(&c, &o, &code4, &code4, &r, &e);
    EXPECT_NEAR(r, 3.22, 1e-12);
    EXPECT_EQ(e, 0.12);
    // Element 0 marks a ligand point: radius 10 with zero depth, whatever the partner.
    getxvdw_(&c, &zero, &code4, &code7, &r, &e);
    EXPECT_EQ(r, 10.0);
    EXPECT_EQ(e, 0.0);
}

// The measured angle picks the ideal one. For a five-coordinate centre 79.9 gives 120, 80 gives
// 90, 100 gives 120 again and 170 gives 180, so the lower edge of the 90 degree window belongs to
// it and the upper edge does not. An undetermined centre has a zero constant unless flag 0x40 is
// set; then 150 is kept as measured, while 171 snaps to 180 with the constant doubled.
TEST(GenericFieldAngles, BendEstimates) {
    struct Case { const char* name; int centre; double theta; uint32_t flags; int endCode; double theta0, k; };
    const Case cases[] = {
        {"tetrahedral", 4, 109.0, 0, 1, 109.471, 0.02},
        {"trigonal", 3, 118.0, 0, 1, 120.0, 0.02},
        {"linear", 2, 178.0, 0, 1, 180.0, 0.08},
        {"octahedral at 175", 6, 175.0, 0, 1, 180.0, 0.08},
        {"octahedral at 92", 6, 92.0, 0, 1, 90.0, 0.05},
        {"five-coordinate at 79.9", 5, 79.9, 0, 1, 120.0, 0.05},
        {"five-coordinate at 80", 5, 80.0, 0, 1, 90.0, 0.05},
        {"five-coordinate at 100", 5, 100.0, 0, 1, 120.0, 0.05},
        {"five-coordinate at 170", 5, 170.0, 0, 1, 180.0, 0.08},
        {"ligand point centre", 7, 133.0, 0, 1, 133.0, 0.16},
        {"central code 1", 1, 100.0, 0, 1, 60.0, 0.005},
        {"central code 0", 0, 100.0, 0, 1, 60.0, 0.005},
        {"undetermined, flag clear", 50, 150.0, 0, 1, 60.0, 0.0},
        {"undetermined, flag set", 50, 150.0, 0x40, 1, 150.0, 0.12},
        {"undetermined, flag set, near linear", 50, 171.0, 0x40, 1, 180.0, 0.24},
        {"undetermined end atom", 4, 109.0, 0, 50, 180.0, 0.0},
    };
    for (const Case& c : cases) {
        // All three elements are carbon, so the cases differ only in codes, angle and flags.
        const int z = 6;
        double theta0 = -1, k = -1;
        getxbend_(&z, &z, &z, &c.endCode, &c.centre, &c.endCode, &c.theta, &theta0, &k, &c.flags);
        EXPECT_NEAR(theta0, c.theta0, 1e-12) << c.name;
        EXPECT_NEAR(k, c.k, 1e-12) << c.name;
    }
}

// One variable serves all three calls, so the drop from 480 to 0 shows that a rejected centre is
// written as zero and not left alone. The last call fails on element 0 among the neighbours
// although the centre is trigonal.
TEST(GenericFieldOop, OnlyRealTrigonalCentres) {
    const int c = 6, zero = 0, trigonal = 3, tetrahedral = 4;
    const uint32_t flags = 0;
    double k = -1;
    getxoop_(&c, &c, &c, &c, &trigonal, &k, &flags);
    EXPECT_EQ(k, 480.0);
    getxoop_(&c, &c, &c, &c, &tetrahedral, &k, &flags);
    EXPECT_EQ(k, 0.0);
    getxoop_(&c, &c, &zero, &c, &trigonal, &k, &flags);
    EXPECT_EQ(k, 0.0);
}

// Codes, angles and bond order decide the period and barrier: 0.2 around a single bond, 8.0 around
// a double one. At an angle of 176 the torsion is ill-defined, so the barrier becomes zero while
// the period is still reported as 3. A one-neighbour centre does the reverse, with period 0 and
// barrier 0.2.
TEST(GenericFieldTorsions, TorsionEstimates) {
    struct Case { const char* name; int ci, cj, ck, cl; double tj, tk; int order; int n; double v; };
    const Case cases[] = {
        {"C.3-C.3", 4, 4, 4, 4, 109.5, 109.5, 1, 3, 0.2},
        {"C.2=C.2", 3, 3, 3, 3, 120, 120, 2, 2, 8.0},
        {"C.3-C.2 single", 4, 4, 3, 3, 109.5, 120, 1, 2, 0.2},
        {"octahedral next to tetrahedral", 4, 6, 4, 4, 90, 109.5, 1, 4, 0.2},
        {"linear angle at j", 4, 4, 4, 4, 176, 109.5, 1, 3, 0.0},
        {"ligand point end", 7, 4, 4, 4, 109.5, 109.5, 1, 3, 0.0},
        {"undetermined centre", 4, 50, 4, 4, 109.5, 109.5, 1, 3, 0.0},
        {"five-coordinate near 90", 4, 5, 4, 4, 90, 109.5, 1, 4, 0.2},
        {"one-neighbour centre", 4, 1, 4, 4, 109.5, 109.5, 1, 0, 0.2},
        {"double bond between tetrahedral centres", 4, 4, 4, 4, 109.5, 109.5, 2, 3, 8.0},
    };
    for (const Case& c : cases) {
        int n = -1;
        double v = -1;
        getxtor_(&c.ci, &c.cj, &c.ck, &c.cl, &c.tj, &c.tk, &c.order, &n, &v);
        EXPECT_EQ(n, c.n) << c.name;
        EXPECT_EQ(v, c.v) << c.name;
    }
}

TEST(GenericFieldTypes, LabelsAndSybylTable) {
    struct Case { int code, element; const char* label; };
    const Case cases[] = {{6, 26, "Fe.6_"}, {50, 26, "Fe.D0"}, {7, 0, "Lig_"}, {7, 26, "Fe.7_"},
                          {4, 6, "C.4_"},   {3, 114, "114.3_"}, {50, 112, "112.D0"}};
    for (const Case& c : cases) {
        char label[8];
        getxtype(&c.code, &c.element, label);
        // A label occupies a field of eight characters, and strnlen keeps the read inside it even
        // if no terminator were found.
        EXPECT_EQ(std::string(label, strnlen(label, 8)), c.label) << c.label;
    }
    // Labels are packed eight characters per atom, so the second starts at labels + 8. Code -6
    // gives the same label as 6.
    const int n = 2, codes[2] = {-6, 4}, elements[2] = {26, 6};
    char labels[16];
    labelX(&n, codes, elements, labels);
    EXPECT_STREQ(labels, "Fe.6_");
    EXPECT_STREQ(labels + 8, "C.4_");

    struct Syb { int type, code, element; };
    // Each row is type, expected code and expected element. A negative type names its element
    // directly, -60 giving 60, though its code comes back as 0. Types 40 and 101 fall back to code
    // 0 and carbon.
    const Syb sybyl[] = {{-7, 7, 7}, {-60, 0, 60}, {40, 0, 6}, {-26, 26, 26}, {101, 0, 6},
                         {20, 0, 0},  {1, 4, 6},   {31, 4, 7}, {0, 0, 1},     {23, 2, 20}};
    for (const Syb& s : sybyl) {
        EXPECT_EQ(isyb2x_(&s.type), s.code) << s.type;
        EXPECT_EQ(isyb2an_(&s.type), s.element) << s.type;
    }
    EXPECT_STREQ(sybylTypeNames[19], "N.pl3");
    // This table is indexed by atomic number and has a symbol for 111, whereas the labels above
    // write elements 112 and 114 as numbers.
    EXPECT_STREQ(MM_at_label[111], "Rg");
    EXPECT_STREQ(MM_at_label[26], "Fe");
}

}  // namespace
