// The MMFF94 set-up in small pieces: the rule tables of the parameter file
// (buckets, order, duplicates, parse errors), typical molecules' terms, bad
// input, the load state after a failed read, the reports and the release.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mechanics/forcefield/ForceFieldReports.h"
#include "mechanics/forcefield/ForceFieldStatics.h"
#include "mechanics/forcefield/MmffParamFile.h"
#include "mechanics/forcefield/MmffTermTables.h"
#include "mechanics/forcefield/MmffTypeRules.h"
#include "mechanics/forcefield/tests/MmffJob.h"
#include "mechanics/forcefield/tests/MmffSuite.h"
#include "mechanics/forcefield/tests/TypingFixture.h"

namespace {

using fixture::Capture;
using mmffjob::Job;

// Coordinates are flat, x y z per atom in the order of the elements, so coords holds three times
// as many values as elements. Bonds number atoms from 1, while the job's record numbers them from
// 0.
struct SmallMolecule {
    const char* name;
    std::vector<int32_t> elements;
    std::vector<double> coords;
    std::vector<mmffjob::Bond> bonds;
};

// Hydrogen-complete molecules at their MMFF94 minima (RDKit, bond orders
// of one Kekule form).
const std::vector<SmallMolecule>& smallMolecules() {
    // Built once on first use and kept for the whole run, so references handed out by molecule()
    // stay valid. Heavy atoms come before hydrogens in each entry; the ring tests rely on this
    // when they take atoms 0 to 2, 3 or 4 as the ring.
    static const std::vector<SmallMolecule> kMolecules = {
// CCCC
{"butane", {6,6,6,6,1,1,1,1,1,1,1,1,1,1},
 {-1.5546, -0.3770, 0.3790, -0.7014, 0.3927, -0.6175, 0.7482, -0.0898, -0.6779, 1.5188, 0.1452, 0.6121, -1.2194, -0.2102, 1.4069, -1.5245, -1.4518, 0.1745, -2.5969, -0.0488, 0.3130, -0.7293, 1.4608, -0.3723, -1.1459, 0.2845, -1.6140, 1.2581, 0.4414, -1.4904, 0.7763, -1.1563, -0.9299, 1.1168, -0.4541, 1.4342, 1.4856, 1.1999, 0.9032, 2.5683, -0.1364, 0.4791},
 {{1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {1, 5, 1}, {1, 6, 1}, {1, 7, 1}, {2, 8, 1}, {2, 9, 1}, {3, 10, 1}, {3, 11, 1}, {4, 12, 1}, {4, 13, 1}, {4, 14, 1}}},
// C1CC1
{"cyclopropane", {6,6,6,1,1,1,1,1,1},
 {0.8510, -0.1604, 0.0480, -0.2815, 0.8070, -0.1475, -0.5695, -0.6466, 0.0994, 1.4064, -0.1125, 0.9776, 1.4486, -0.4256, -0.8165, -0.4512, 1.1971, -1.1444, -0.4934, 1.5102, 0.6497, -0.9763, -0.9280, 1.0638, -0.9341, -1.2411, -0.7302},
 {{1, 2, 1}, {2, 3, 1}, {3, 1, 1}, {1, 4, 1}, {1, 5, 1}, {2, 6, 1}, {2, 7, 1}, {3, 8, 1}, {3, 9, 1}}},
// C1CCC1
{"cyclobutane", {6,6,6,6,1,1,1,1,1,1,1,1},
 {0.2888, 1.0084, -0.2463, 1.0274, -0.3246, -0.0046, -0.3010, -0.8698, 0.5602, -1.0152, 0.1860, -0.3093, 0.3349, 1.6994, 0.6032, 0.5590, 1.5442, -1.1594, 1.3535, -0.8223, -0.9251, 1.8636, -0.2858, 0.6976, -0.5267, -1.9127, 0.3250, -0.4218, -0.7098, 1.6378, -1.2667, -0.1672, -1.3159, -1.8960, 0.6542, 0.1368},
 {{1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 1, 1}, {1, 5, 1}, {1, 6, 1}, {2, 7, 1}, {2, 8, 1}, {3, 9, 1}, {3, 10, 1}, {4, 11, 1}, {4, 12, 1}}},
// C1CCCC1
{"cyclopentane", {6,6,6,6,6,1,1,1,1,1,1,1,1,1,1},
 {0.3847, 0.9555, 0.7485, 1.2730, -0.0672, 0.0570, 0.3249, -1.1595, -0.4353, -1.0880, -0.5931, -0.3048, -0.9034, 0.8956, -0.0536, 0.1999, 0.6554, 1.7868, 0.8279, 1.9553, 0.7542, 2.0462, -0.4601, 0.7240, 1.7775, 0.3951, -0.7999, 0.4275, -2.0717, 0.1624, 0.5518, -1.4223, -1.4742, -1.5920, -1.0566, 0.5518, -1.6961, -0.7893, -1.1929, -0.7837, 1.4276, -1.0049, -1.7501, 1.3353, 0.4810},
 {{1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 5, 1}, {5, 1, 1}, {1, 6, 1}, {1, 7, 1}, {2, 8, 1}, {2, 9, 1}, {3, 10, 1}, {3, 11, 1}, {4, 12, 1}, {4, 13, 1}, {5, 14, 1}, {5, 15, 1}}},
// OO
{"peroxide", {8,8,1,1},
 {-0.6285, 0.2324, 0.3500, 0.6431, 0.1818, -0.3534, -1.1676, -0.1690, -0.3578, 1.1529, -0.2452, 0.3611},
 {{1, 2, 1}, {1, 3, 1}, {2, 4, 1}}},
// CCO
{"ethanol", {6,6,8,1,1,1,1,1,1},
 {-0.8628, 0.2206, 0.2045, 0.4056, -0.3731, -0.3724, 1.5279, 0.4019, 0.0236, -1.7390, -0.3558, -0.1051, -0.9869, 1.2576, -0.1241, -0.8201, 0.2362, 1.2985, 0.5497, -1.4015, -0.0277, 0.3631, -0.3783, -1.4654, 1.5625, 0.3924, 0.9953},
 {{1, 2, 1}, {2, 3, 1}, {1, 4, 1}, {1, 5, 1}, {1, 6, 1}, {2, 7, 1}, {2, 8, 1}, {3, 9, 1}}},
// c1ccccc1
{"benzene", {6,6,6,6,6,6,1,1,1,1,1,1},
 {1.0721, 0.8919, -0.0260, 1.3087, -0.4825, -0.0045, 0.2366, -1.3744, 0.0215, -1.0721, -0.8919, 0.0260, -1.3087, 0.4825, 0.0045, -0.2366, 1.3744, -0.0215, 1.9073, 1.5868, -0.0462, 2.3283, -0.8584, -0.0080, 0.4210, -2.4453, 0.0383, -1.9073, -1.5868, 0.0462, -2.3283, 0.8584, 0.0080, -0.4210, 2.4453, -0.0383},
 {{1, 2, 2}, {2, 3, 1}, {3, 4, 2}, {4, 5, 1}, {5, 6, 2}, {6, 1, 1}, {1, 7, 1}, {2, 8, 1}, {3, 9, 1}, {4, 10, 1}, {5, 11, 1}, {6, 12, 1}}},
// CN=C=S
{"methyl isothiocyanate", {6,7,6,16,1,1,1},
 {-0.882, -0.008, 0.137, 0.277, 0.884, 0.180, 1.311, 0.331, 0.136, 2.896, -0.516, 0.069, -0.911, -0.587, -0.794, -1.797, 0.592, 0.182, -0.894, -0.696, 0.990},
 {{1, 2, 1}, {2, 3, 2}, {3, 4, 2}, {1, 5, 1}, {1, 6, 1}, {1, 7, 1}}},
// CS(=O)(=O)Nc1cccs1
{"thienyl sulfonamide", {6,16,8,8,7,6,6,6,6,16,1,1,1,1,1,1,1},
 {-2.126, -0.454, 0.709, -1.825, 0.820, -0.504, -1.648, 0.194, -1.796, -2.823, 1.849, -0.300, -0.367, 1.495, -0.007, 0.746, 0.585, 0.226, 1.291, -0.258, -0.711, 2.381, -1.004, -0.171, 2.630, -0.679, 1.145, 1.556, 0.527, 1.718, -2.093, -0.010, 1.706, -1.387, -1.249, 0.601, -3.124, -0.859, 0.522, -0.504, 2.198, 0.719, 0.938, -0.341, -1.732, 2.959, -1.734, -0.726, 3.396, -1.080, 1.794},
 {{1, 2, 1}, {2, 3, 2}, {2, 4, 2}, {2, 5, 1}, {5, 6, 1}, {6, 7, 2}, {7, 8, 1}, {8, 9, 2}, {9, 10, 1}, {10, 6, 1}, {1, 11, 1}, {1, 12, 1}, {1, 13, 1}, {5, 14, 1}, {7, 15, 1}, {8, 16, 1}, {9, 17, 1}}},
// C=[N+](C)c1ccccc1
{"phenyl iminium", {6,7,6,6,6,6,6,6,6,1,1,1,1,1,1,1,1,1,1},
 {-1.802, 0.405, 1.594, -1.455, 0.137, 0.384, -2.364, -0.067, -0.757, -0.008, 0.021, 0.100, 0.709, 1.158, -0.284, 2.073, 1.042, -0.553, 2.706, -0.197, -0.437, 1.981, -1.327, -0.054, 0.617, -1.223, 0.217, -2.870, 0.499, 1.844, -1.044, 0.541, 2.381, -3.398, 0.044, -0.420, -2.144, 0.683, -1.521, -2.212, -1.076, -1.151, 0.234, 2.131, -0.381, 2.650, 1.916, -0.854, 3.771, -0.282, -0.648, 2.488, -2.288, 0.030, 0.069, -2.115, 0.512},
 {{1, 2, 2}, {2, 3, 1}, {2, 4, 1}, {4, 5, 2}, {5, 6, 1}, {6, 7, 2}, {7, 8, 1}, {8, 9, 2}, {9, 4, 1}, {1, 10, 1}, {1, 11, 1}, {3, 12, 1}, {3, 13, 1}, {3, 14, 1}, {5, 15, 1}, {6, 16, 1}, {7, 17, 1}, {8, 18, 1}, {9, 19, 1}}},
// C[S+](C)N
{"aminosulfonium", {6,16,6,7,1,1,1,1,1,1,1,1},
 {-0.4076, -1.3165, -0.5164, -0.7013, 0.0333, 0.6628, 1.0494, 0.3227, 1.0502, -0.7763, 1.2214, -0.5107, -0.0677, -2.1947, 0.0386, 0.3455, -1.0447, -1.2612, -1.3490, -1.5565, -1.0179, 1.4193, -0.5217, 1.6375, 1.1312, 1.2338, 1.6488, 1.6516, 0.4248, 0.1432, -1.5850, 1.2069, -1.1357, -0.7100, 2.1913, -0.1949},
 {{1, 2, 1}, {2, 3, 1}, {2, 4, 1}, {1, 5, 1}, {1, 6, 1}, {1, 7, 1}, {3, 8, 1}, {3, 9, 1}, {3, 10, 1}, {4, 11, 1}, {4, 12, 1}}},
// C=[O+]C(C)=O
{"acetyl methylene oxonium", {6,8,6,6,8,1,1,1,1,1},
 {1.129, -1.677, -0.026, 0.496, -0.814, 0.617, -0.147, 0.266, 0.044, -0.892, 1.284, 0.788, -0.078, 0.368, -1.211, 1.255, -1.693, -1.098, 1.588, -2.473, 0.542, -0.672, 2.315, 0.390, -2.001, 1.146, 0.703, -0.678, 1.278, 1.879},
 {{1, 2, 2}, {2, 3, 1}, {3, 4, 1}, {3, 5, 2}, {1, 6, 1}, {1, 7, 1}, {4, 8, 1}, {4, 9, 1}, {4, 10, 1}}},
// C=C[S+](C(C)C)C(C)C
{"vinyl sulfonium", {6,6,16,6,6,6,6,6,6,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1},
 {-0.6951, 2.8373, -0.4571, -0.3370, 1.7516, 0.2353, -0.6658, 0.1703, -0.5172, -0.8631, -0.8280, 1.0113, -2.2061, -0.4834, 1.6630, -0.8312, -2.3216, 0.6944, 1.0407, -0.3052, -1.0066, 1.4143, 0.4329, -2.2946, 2.1220, -0.1074, 0.0495, -0.5347, 3.8295, -0.0489, -1.1562, 2.7711, -1.4379, 0.1080, 1.8669, 1.2204, -0.0659, -0.5831, 1.7183, -2.2579, 0.5726, 1.9478, -2.3564, -1.0739, 2.5734, -3.0449, -0.6866, 0.9875, -1.0545, -2.9119, 1.5900, 0.1540, -2.6405, 0.3427, -1.5643, -2.5875, -0.0753, 0.9914, -1.3697, -1.2583, 0.6613, 0.2756, -3.0750, 1.5087, 1.5119, -2.1335, 2.3726, 0.0701, -2.6821, 2.2369, 0.9412, 0.3399, 1.9314, -0.6925, 0.9522, 3.0917, -0.4398, -0.3391},
 {{1, 2, 2}, {2, 3, 1}, {3, 4, 1}, {4, 5, 1}, {4, 6, 1}, {3, 7, 1}, {7, 8, 1}, {7, 9, 1}, {1, 10, 1}, {1, 11, 1}, {2, 12, 1}, {4, 13, 1}, {5, 14, 1}, {5, 15, 1}, {5, 16, 1}, {6, 17, 1}, {6, 18, 1}, {6, 19, 1}, {7, 20, 1}, {8, 21, 1}, {8, 22, 1}, {8, 23, 1}, {9, 24, 1}, {9, 25, 1}, {9, 26, 1}}},
// C=C=[N-]
{"ketenimine anion", {6,6,7,1,1},
 {-0.5908, 0.0007, 0.0089, 0.7064, -0.0009, -0.0107, 2.1672, -0.0026, -0.0328, -1.1397, 0.9335, 0.0566, -1.1431, -0.9308, -0.0221},
 {{1, 2, 2}, {2, 3, 2}, {1, 4, 1}, {1, 5, 1}}},
    };
    return kMolecules;
}

const SmallMolecule& molecule(const std::string& name) {
    for (const SmallMolecule& m : smallMolecules())
        if (name == m.name) return m;
    // An unknown name yields butane, the first entry, so a new test has to spell its name exactly
    // as in the table.
    return smallMolecules().front();
}

void useSourceParameters() {
    // The last argument lets the value replace an existing one; the failed-read test needs that to
    // come back from its bad folder.
    setenv("ORVA_EXEC", (std::string(OV_SOURCE_DIR) + "/resources").c_str(), 1);
}

// Jobs share the parameter tables, which the first job of a test loads and later ones reuse. They
// are released after the test body, when its local jobs are already gone, so each test starts with
// a fresh load.
class MmffSetup : public ::testing::Test {
protected:
    void SetUp() override {
        resetForceFieldStatics();
        useSourceParameters();
    }
    void TearDown() override {
        freeFmercks();
        resetForceFieldStatics();
    }
    // The whole set-up runs inside the Job constructor. Check status before touching pars(): after
    // a failure the record may be incomplete.
    static std::unique_ptr<Job> job(const std::string& name, uint32_t engineFlags = 0, uint32_t runFlags = 0,
                                    int printLevel = 0) {
        const SmallMolecule& m = molecule(name);
        return std::make_unique<Job>(m.elements, m.coords, m.bonds, engineFlags, runFlags, printLevel);
    }
    // The torsion entries of a job as (i j k l: V1 V2 V3) texts, 1-based.
    static std::vector<std::vector<double>> torsions(MerckPars* p) {
        // Each entry has eight numbers: the atoms i j k l as stored in the record, counted from 0,
        // then the four parameters, so V1 is at index 4, V2 at 5 and V3 at 6. Butane's carbon
        // chain reads 0 1 2 3.
        std::vector<std::vector<double>> out;
        for (int t = 0; t < p->nTors; ++t) {
            // A term takes seven integers, of which the first four are the atoms; its parameters
            // lie in a separate array with a stride of four.
            const int32_t* e = p->torsionTerms + 7 * t;
            // Small integers are exact as doubles, so two whole lists can be compared with ==.
            out.push_back({double(e[0]), double(e[1]), double(e[2]), double(e[3]), p->torsionPar[4 * t],
                           p->torsionPar[4 * t + 1], p->torsionPar[4 * t + 2], p->torsionPar[4 * t + 3]});
        }
        return out;
    }
};

// A parameter file read into the section index and the term tables.
class TermTableTest : public ::testing::Test {
protected:
    // These tests stop short of a job: open() fills the section index of a private record, then a
    // test calls one table reader itself. The rules still land in the global gMmff tables, hence
    // the resets.
    void SetUp() override { resetForceFieldStatics(); }
    void TearDown() override {
        closeMerckParamFile(&file_);
        resetForceFieldStatics();
    }
    void open(const std::string& text) {
        // The stream must stay open beyond this function, because the table readers go back to the
        // sections through file_. TearDown closes it.
        std::FILE* f = std::tmpfile();
        std::fwrite(text.data(), 1, text.size(), f);
        std::rewind(f);
        // A failed assertion leaves just this helper; the calling test is marked as failed but
        // runs on.
        ASSERT_EQ(readMerckParams(&file_, f, genTypeMap, hTypeMap, 0, 0, 0), 0);
    }
    // Value-initialised because the test of faulty lines calls closeMerckParamFile on it before
    // anything has been opened.
    MerckParamFile file_{};
};

// A bucket narrows a rule search to a short stretch of the sorted table. The cases sit where the
// numbering changes and at the limits of the type range, where -1 means that no bucket exists.
TEST(MmffBuckets, EdgesOfTheThreeBucketRules) {
    struct Case {
        int (*bucket)(int, int);
        int a, b, expected;
    };
    // Bond: 2(a - 1), plus 1 from b = 20, up to a = 10, so (10, 20) gives 19; from 11 it is a + 9.
    // Angle: the first number is clamped to 0..6 and centres 1 to 3 have seven buckets each, so
    // (40, 3) gives 14 + 6 = 20; from centre 4 it is b + 17. Torsion: from a = 4 it is a + 5, so
    // (194, 194) gives 199. The top types leave these formulas, as (200, 200) with 220 shows.
    const Case cases[] = {
        {mmffBondBucket, 1, 1, 0},     {mmffBondBucket, 1, 20, 1},    {mmffBondBucket, 10, 19, 18},
        {mmffBondBucket, 10, 20, 19},  {mmffBondBucket, 11, 11, 20},  {mmffBondBucket, 199, 199, 208},
        {mmffBondBucket, 200, 200, 220}, {mmffBondBucket, 0, 5, -1},  {mmffBondBucket, 5, 201, -1},
        {mmffBondBucket, -3, 5, -1},   {mmffAngleBucket, 0, 1, 0},    {mmffAngleBucket, 5, 1, 5},
        {mmffAngleBucket, 6, 1, 6},    {mmffAngleBucket, 40, 3, 20},  {mmffAngleBucket, -1000, 2, 7},
        {mmffAngleBucket, 0, 4, 21},   {mmffAngleBucket, 3, 199, 216}, {mmffAngleBucket, 3, 200, 219},
        {mmffAngleBucket, 3, 0, -1},   {mmffAngleBucket, 3, 201, -1}, {mmffTorsionBucket, 1, 1, 0},
        {mmffTorsionBucket, 1, 3, 2},  {mmffTorsionBucket, 1, 9, 3},  {mmffTorsionBucket, 2, 2, 4},
        {mmffTorsionBucket, 2, 40, 6}, {mmffTorsionBucket, 3, 3, 7},  {mmffTorsionBucket, 3, 4, 8},
        {mmffTorsionBucket, 4, 9, 9},  {mmffTorsionBucket, 194, 194, 199}, {mmffTorsionBucket, 195, 195, 210},
        {mmffTorsionBucket, 0, 3, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.bucket(c.a, c.b), c.expected) << c.a << "," << c.b;
}

TEST_F(TermTableTest, C94sDuplicatesKeepBothVariants) {
    // Two lines with equal types are normally a duplicate. Here the second is tagged C94S, so it
    // must fill the S fields of the existing rule instead of adding another.
    open("$BEGIN OOP\n"
         "   1   2   1   2   0.030  C94\n"
         "   1   2   1   2   0.045  C94S\n"
         "$END\n"
         "$BEGIN TOR\n"
         "0    1    1    3    10   -0.927    1.112    1.388   C94\n"
         "0    1    1    3    10   -0.763    1.244    0.986   C94S\n"
         "$END\n");
    ASSERT_EQ(readMmffAngleTables(&file_, 0), 0);
    ASSERT_EQ(readMmffTorsionTables(&file_, 0), 0);
    ASSERT_EQ(gMmffAngles.oop.count, 1);
    // Exact comparison is fine here, as the expected literal and the file's text are the same
    // decimal number.
    EXPECT_EQ(gMmffAngles.oop.rules[0].koop, 0.030);
    EXPECT_EQ(gMmffAngles.oop.rules[0].koopS, 0.045);
    // Either direction of the torsion finds the one rule.
    const int r = findTorsionRule(0, 10, 3, 1, 1);
    // The torsion 10-3-1-1 read backwards is 1-1-3-10, the order in which the file lists it.
    ASSERT_EQ(r, findTorsionRule(0, 1, 1, 3, 10));
    ASSERT_EQ(r, 0);
    EXPECT_EQ(gMmffTorsions.tor.rules[r].v[1], 1.112);
    EXPECT_EQ(gMmffTorsions.tor.rules[r].vS[1], 1.244);
}

// Fixes the third argument at 0, so that the stretch reader fits the two-argument pointer in the
// table of cases below.
int readStretch(MerckParamFile* file, int printLevel) { return readMmffStretchTables(file, printLevel, 0); }

TEST_F(TermTableTest, FaultyLinesAreRefusedWithTheLineQuoted) {
    // Each case pairs a text with the reader that must refuse it. Opening the text succeeds in
    // each case, since the fault is found when the section's terms are parsed.
    struct Case {
        const char* text;
        int (*reader)(MerckParamFile*, int);
        const char* message;
    };
    // The rules covered are: ascending order, which the bucket search depends on, no repeated
    // types without a C94S tag, types within range and no missing numbers. A blank line inside a
    // section is refused too and quoted as an empty line.
    const Case cases[] = {
        {"$BEGIN TOR\n0 1 1 1 1 0.1 0.2 0.3 C94\n0 1 1 1 1 0.2 0.2 0.3 C94\n$END\n", readMmffTorsionTables,
         "Duplicate Entry In MMFF94 Torsion Section.\n>> 0 1 1 1 1 0.2 0.2 0.3 C94\n"},
        {"$BEGIN TOR\n0 1 1 3 1 0.1 0.2 0.3\n0 1 1 1 1 0.2 0.2 0.3\n$END\n", readMmffTorsionTables,
         "Torsions must be in ascending order.\n>> 0 1 1 1 1 0.2 0.2 0.3\n"},
        {"$BEGIN TOR\n0 1 1 1 1 0.1 zero\n$END\n", readMmffTorsionTables,
         "Couldn't parse line in TOR section.\n>> 0 1 1 1 1 0.1 zero\n"},
        {"$BEGIN TOR\n0 1 1 1 500 0.1 0.2 0.3\n$END\n", readMmffTorsionTables,
         "Couldn't parse line in TOR section.\n>> 0 1 1 1 500 0.1 0.2 0.3\n"},
        {"$BEGIN OOP\n 1 2 1 2 0.03\n 1 2 1 2 0.04\n$END\n", readMmffAngleTables,
         "Couldn't parse line in OOP section.\n>>  1 2 1 2 0.04\n"},
        {"$BEGIN OOP\n 1 3 1 2 0.03\n 1 2 1 2 0.04\n$END\n", readMmffAngleTables,
         "OOP types must be in ascending order.\n>>  1 2 1 2 0.04\n"},
        {"$BEGIN ANG\n0 1 2 1 0.5 120.0\n0 1 1 1 0.5 109.5\n$END\n", readMmffAngleTables,
         "Angle types must be in ascending order.\n>> 0 1 1 1 0.5 109.5\n"},
        {"$BEGIN ANG\n0 1 1 1 0.5 109.5\n\n$END\n", readMmffAngleTables, "Couldn't parse line in ANG section.\n>> \n"},
        {"$BEGIN BOND\n0 1 2 4.5 1.5\n0 1 1 4.2 1.5\n$END\n", readStretch,
         "Bond entries in paramater file must be in order.\n>> 0 1 1 4.2 1.5\n"},
        {"$BEGIN BOND\n0 0 2 4.5 1.5\n$END\n", readStretch,
         "Couldn't parse line in BOND section.\n>> 0 0 2 4.5 1.5\n"},
        {"$BEGIN CHG\n0 1 5 0.0\n0 1 2 0.1\n$END\n", readStretch,
         "Charge entries in paramater file must be in order.\n>> 0 1 2 0.1\n"},
        {"$BEGIN BNDK\n1 6 1.08\n$END\n", readStretch, "Couldn't parse line in BNDK section.\n>> 1 6 1.08\n"},
    };
    for (const Case& c : cases) {
        // The order matters: drop the rules of the previous case, close its stream, then clear the
        // record so that no old section positions remain when the next text is opened.
        resetForceFieldStatics();
        closeMerckParamFile(&file_);
        file_ = MerckParamFile{};
        open(c.text);
        Capture capture;
        EXPECT_EQ(c.reader(&file_, 0), 6) << c.text;
        // The whole output is compared, so a second message or a repeated one would fail as well.
        EXPECT_EQ(capture.output(), c.message);
        // Nothing half read stays.
        EXPECT_FALSE(gMmffStretch.loaded || gMmffAngles.loaded || gMmffTorsions.loaded);
        // The rule arrays must be released too, not just flagged as not loaded; sections read
        // before the faulty one could otherwise stay behind.
        EXPECT_EQ(gMmffTorsions.tor.rules, nullptr);
        EXPECT_EQ(gMmffAngles.oop.rules, nullptr);
        EXPECT_EQ(gMmffStretch.bond.rules, nullptr);
    }
}

TEST_F(MmffSetup, RuleLookupsOfTheParameterFile) {
    // The job serves to load the parameter file; the lookups below search the global tables and do
    // not use its molecule.
    auto j = job("ethanol");
    ASSERT_EQ(j->status, 0);
    // Aromatic carbons: the single bond between rings uses only rules of
    // bond-type index 1, the ring bond those of index 0.
    const int single = findBondRule(1, 37, 37), ring = findBondRule(0, 37, 37);
    // Asserted rather than expected, because a failed lookup returns -1 and the next lines use the
    // result as an index.
    ASSERT_GE(single, 0);
    ASSERT_GE(ring, 0);
    EXPECT_EQ(gMmffStretch.bond.rules[single].bt, 1);
    EXPECT_EQ(gMmffStretch.bond.rules[ring].bt, 0);
    // Types outside 1..MM_mxTypes never index a bucket.
    EXPECT_EQ(findBondRule(0, 0, 1), -1);
    // MM_mxTypes itself is still a valid type, so the first number out of range is one above it.
    EXPECT_EQ(findBondRule(0, 1, MM_mxTypes + 1), -1);
    EXPECT_EQ(findChgRule(0, -5, 1), -1);
    EXPECT_EQ(findAngleRule(0, 1, 0, 1), -1);
    EXPECT_EQ(findTorsionRule(0, 1, 1, 1, 400), -1);
    // The 180-degree angle rule of a linear centre (type 4, C#C) is looked up
    // like any other.
    const int linear = findAngleRule(0, 1, 4, 4);
    ASSERT_GE(linear, 0);
    EXPECT_EQ(gMmffAngles.ang.rules[linear].b, 180.0);
}

TEST_F(MmffSetup, EmpiricalBondsFollowThePublishedRule) {
    // Bonds without a BOND rule: r0 = ri + rj - 0.085 |chi_i - chi_j|^1.4 -
    // 0.008 with the radii shortened by bond order (0.10 each for a double
    // bond, 0.03 each for a single bond between two sp2 atoms), chi of carbon
    // 2.50; kb = kbref (r0ref / r0)^6 from the BNDK row of the elements, with
    // no further factor for the bond order. (RDKit leaves out the shortening
    // and the 0.008, so its C=S is a single-bond 1.798 A.)
    struct Case {
        const char* molecule;
        int a, b;        // 1-based atoms of the bond
        int ta, tb;      // their MMFF94 types
        double r0, kb;
    };
    const Case cases[] = {
        {"methyl isothiocyanate", 3, 4, 4, 16, 1.59334, 6.16503},   // C=S of N=C=S
        {"thienyl sulfonamide", 5, 6, 43, 63, 1.45931, 4.18310},    // NSO2-C5A
        {"phenyl iminium", 2, 4, 54, 37, 1.39931, 5.38146},         // N+=C-CB
    };
    for (const Case& c : cases) {
        auto j = job(c.molecule);
        ASSERT_EQ(j->status, 0) << c.molecule;
        const MerckPars* p = j->pars();
        // The types are checked before the values, so that a change in typing shows up as such and
        // not as a puzzling length or force constant.
        EXPECT_EQ(p->atomTypes[c.a - 1], c.ta) << c.molecule;
        EXPECT_EQ(p->atomTypes[c.b - 1], c.tb) << c.molecule;
        // bondRow takes atoms counted from 0, hence the - 1 on the table's numbers, and its result
        // indexes bondR0 and bondK alike. A negative result means that the atoms share no bond.
        const int row = bondRow(c.a - 1, c.b - 1, p->bondAtoms, p->nBondsQ, p->firstBondOfAtom);
        ASSERT_GE(row, 0) << c.molecule;
        EXPECT_NEAR(p->bondR0[row], c.r0, 1e-5) << c.molecule;
        EXPECT_NEAR(p->bondK[row], c.kb, 1e-5) << c.molecule;
    }
}

// Three things are checked together: which rule a torsion takes, which end atoms become 1-4 pairs,
// and what happens when a default rule has to serve.
TEST_F(MmffSetup, TorsionsOfSmallRingsAndChains) {
    // Butane: the C-C-C-C torsion takes the rule of (1, 1, 1, 1).
    {
        auto j = job("butane");
        ASSERT_EQ(j->status, 0);
        // The list's order is left open, so the entry is searched for. The flag makes the test
        // fail if the torsion is missing, where the loop alone would pass silently.
        bool found = false;
        for (const auto& t : torsions(j->pars()))
            if (t[0] == 0 && t[1] == 1 && t[2] == 2 && t[3] == 3) {
                found = true;
                EXPECT_EQ(t[4], 0.103);
                EXPECT_EQ(t[5], 0.681);
                EXPECT_EQ(t[6], 0.332);
            }
        EXPECT_TRUE(found);
        EXPECT_EQ(j->pars()->pairs14.count, 27);   // three bonds, 3 x 3 each
    }
    // Rings: no 1-4 pair between atoms of a 4- or 5-ring torsion; a ring
    // carbon's torsion to a hydrogen outside the ring keeps its pair.
    for (const char* name : {"cyclobutane", "cyclopentane"}) {
        auto j = job(name);
        ASSERT_EQ(j->status, 0);
        MerckPars* p = j->pars();
        const int ringSize = std::string(name) == "cyclobutane" ? 4 : 5;
        for (int a = 0; a < ringSize; ++a) {
            // Ring torsions end on atoms that are closer the other way round. From atom 0 the
            // fourth atom is 3: in the 4-ring it is bonded to 0, in the 5-ring it is two bonds
            // away through atom 4. Such pairs belong to the bonded terms and must not count as
            // 1-4.
            const int across = (a + 3) % ringSize;
            EXPECT_FALSE(isPair(&p->pairs14, a, across)) << name << " " << a;
        }
        // Guards against an empty pair list, with which the loop above would pass without proving
        // anything.
        EXPECT_GT(p->pairs14.count, 0) << name;
    }
    // Hydrogen peroxide: the default *-6-6-* rule, V2 = -2.
    {
        auto j = job("peroxide");
        ASSERT_EQ(j->status, 0);
        const auto t = torsions(j->pars());
        // H-O-O-H has one hydrogen at each end and so exactly one torsion, whose V2 is at index 5.
        ASSERT_EQ(t.size(), 1u);
        EXPECT_EQ(t[0][4], 0.0);
        EXPECT_EQ(t[0][5], -2.0);
        EXPECT_EQ(t[0][6], 0.0);
    }
}

TEST_F(MmffSetup, CyclopropaneAnglesUseTheSmallRingTypes) {
    auto j = job("cyclopropane");
    ASSERT_EQ(j->status, 0);
    MerckPars* p = j->pars();
    int ringAngles = 0;
    for (int a = 0; a < p->nBends; ++a) {
        const AngleTerm& t = p->angleTerms[a];
        // The ring carbons are atoms 0 to 2, so angles with a hydrogen are left out by their
        // indices.
        if (t.i < 3 && t.j < 3 && t.k < 3) {
            ++ringAngles;
            // The 22-22-22 rule of angle type 3: 60 degrees.
            EXPECT_NEAR(p->anglePar[a].theta0 * 180.0 / 3.14159265358979, 59.5, 1.0);
        }
    }
    // Without this count the test would also pass if no ring angle had been found at all.
    EXPECT_EQ(ringAngles, 3);
}

TEST_F(MmffSetup, LinearAnglesGoToTheBackOfTheAngleList) {
    // Acetylene: the two H-C#C angles have 180-degree rules, so both are
    // linear entries at the back and no bend has a stretch-bend.
    const std::vector<int32_t> elements = {1, 6, 6, 1};
    // Four atoms on the x axis, symmetric about the origin: C-C 1.2 and C-H 1.06 apart.
    const std::vector<double> x = {-1.66, 0, 0, -0.6, 0, 0, 0.6, 0, 0, 1.66, 0, 0};
    Job j(elements, x, {{1, 2, 1}, {2, 3, 3}, {3, 4, 1}});
    ASSERT_EQ(j.status, 0);
    MerckPars* p = j.pars();
    EXPECT_EQ(p->nBends, 0);
    // Ordinary bends fill the angle arrays from the front, linear ones from the last slot
    // downwards. Here nBends is 0 and nStrBends must match the two entries read from the back.
    ASSERT_EQ(p->nStrBends, 2);
    for (int s = 0; s < 2; ++s) {
        // With s = 0 this is the last slot, holding the angle centred on atom 1, and with s = 1
        // the slot before it, centred on atom 2. The order of entry therefore runs backwards
        // through the array.
        const int e = p->nAngleSlots - 1 - s;
        EXPECT_NEAR(p->anglePar[e].theta0, 3.14159265358979, 1e-8);
        EXPECT_GT(p->anglePar[e].ka, 0.0);
        EXPECT_EQ(p->angleTerms[e].j, s == 0 ? 1 : 2);
    }
    EXPECT_EQ(p->nTors, 0);   // torsions about a linear axis get no term
}

TEST_F(MmffSetup, Mmff94sUsesItsOwnOutOfPlaneAndTorsionValues) {
    // Benzene is planar under both variants, its C-C-C-C torsions differ
    // not; an amide differs. Compare the whole torsion list of a molecule
    // whose types have C94S lines (ethanol has none: equal).
    auto a = job("ethanol"), b = job("ethanol", mmffjob::kMmff94s);
    ASSERT_EQ(a->status, 0);
    ASSERT_EQ(b->status, 0);
    EXPECT_EQ(torsions(a->pars()), torsions(b->pars()));
    // Shows that the two variants really do differ in the loaded file, so the equality above comes
    // from ethanol's own types and not from missing C94S values.
    const int r = findTorsionRule(0, 1, 1, 3, 10);
    ASSERT_GE(r, 0);
    EXPECT_NE(gMmffTorsions.tor.rules[r].v[0], gMmffTorsions.tor.rules[r].vS[0]);
}

TEST_F(MmffSetup, SolvationParametersByElementAndUnparameterizedAtoms) {
    // SASA_FG (solvent method 1): radius, p and sigma converted from
    // kJ/mol/nm^2; entries by atomic number.
    auto j = job("ethanol", 1u);
    ASSERT_EQ(j->status, 0);
    MerckPars* p = j->pars();
    ASSERT_NE(p->solvParams, nullptr);
    // Rows for the two carbons and the oxygen of ethanol, with sigma still in the units of the
    // file.
    const double expected[3][3] = {{1.70, 0.932, 6.694}, {1.70, 0.932, 6.694}, {1.52, 1.033, -2.510}};
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(p->solvParams[10 * a], expected[a][0]);
        EXPECT_EQ(p->solvParams[10 * a + 1], expected[a][1]);
        // Each atom has ten numbers, with sigma in the third. The factor is 1 / (4.184 x 100),
        // from kJ to kcal and from nm^2 to square angstroms: 6.694 becomes about 0.0160 for
        // carbon.
        EXPECT_DOUBLE_EQ(p->solvParams[10 * a + 2], expected[a][2] * 0.002390057361376673);
        EXPECT_EQ(p->solvParams[10 * a + 9], 0.0);
    }
    // Atom 3 is the first hydrogen.
    EXPECT_EQ(p->solvParams[10 * 3], 1.10);
    // Silane: silicon has no entry. The run stops unless IGNORE_WARN is given.
    const std::vector<int32_t> elements = {14, 1, 1, 1, 1};
    // The hydrogens go to alternate corners of a cube around the silicon. Each coordinate is 1.48
    // / sqrt(3), about 0.854, which gives Si-H bonds of 1.48 at tetrahedral angles.
    const double d = 1.48 / std::sqrt(3.0);
    const std::vector<double> x = {0, 0, 0, d, d, d, -d, -d, d, -d, d, -d, d, -d, -d};
    const std::vector<mmffjob::Bond> bonds = {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}};
    {
        Capture capture;
        Job stopped(elements, x, bonds, 1u);
        // This is status 1, unlike the 6 that bad input gives: the molecule itself is valid, but
        // the solvation model has no values for one of its atoms.
        EXPECT_EQ(stopped.status, 1);
        EXPECT_NE(capture.output().find("  Unparameterized atoms in solvation model.\n  [Use PRINTLEV=3 to see]\n"
                                        "  [Use the IGNORE_WARN keyword to override]\n"),
                  std::string::npos);
    }
    // The 0x80 bit is the IGNORE_WARN override. It is combined with the solvent method in the same
    // engine flags.
    Job ignored(elements, x, bonds, 1u | 0x80u);
    EXPECT_EQ(ignored.status, 0);
    // The silicon radius falls back to its van der Waals radius.
    EXPECT_GT(ignored.pars()->solvParams[0], 0.0);
}

// A sulfonium S+ with an amino group and the N- of a ketenimine anion: no
// published row fits them; they are typed as RDKit and Open Babel type them
// (S 17, N 8), so a job without extensions is set up and evaluated. The
// sulfoniums' energies are RDKit's: the S+ takes type 17's formal charge,
// 0, as the peers give it (a +1 from the fall-back row changed the
// vinyl sulfonium's electrostatics, where the aminosulfonium has no pair
// of the S beyond three bonds); the anion's C=N bond has no BOND row and
// the empirical rule differs from RDKit's, so only its types are compared.
TEST_F(MmffSetup, AminosulfoniumAndKetenimineAnionAreTyped) {
    struct Case {
        const char* molecule;
        std::vector<int32_t> types;   // RDKit's MMFF94 types
        double rdkitEnergy;           // at the fixture's geometry; NaN: not compared
    };
    const Case cases[] = {
        {"aminosulfonium", {1, 17, 1, 8, 5, 5, 5, 5, 5, 5, 23, 23}, 28.750659},
        {"vinyl sulfonium", {2, 2, 17, 1, 1, 1, 1, 1, 1, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, 15.804248},
        {"ketenimine anion", {2, 4, 8, 5, 5}, std::nan("")},
    };
    for (const Case& c : cases) {
        auto j = job(c.molecule);
        ASSERT_EQ(j->status, 0) << c.molecule;
        const MerckPars* p = j->pars();
        // atomTypes is a plain array, so its length has to come from the job. Comparing whole
        // vectors makes a failure print the complete list of types.
        EXPECT_EQ(std::vector<int32_t>(p->atomTypes, p->atomTypes + j->atoms()), c.types) << c.molecule;
        std::vector<double> g;
        // Asking for the gradient as well exercises the derivative code for these unusual types,
        // including the anion, whose energy has no reference value.
        const mmffjob::Terms t = j->evaluate(&g);
        EXPECT_TRUE(std::isfinite(t.total)) << c.molecule;
        // NaN is unequal even to itself, so the marker for "not compared" has to be tested with
        // isnan.
        if (!std::isnan(c.rdkitEnergy)) {
            EXPECT_NEAR(t.total, c.rdkitEnergy, 1e-4) << c.molecule;
        }
        for (double v : g) EXPECT_TRUE(std::isfinite(v)) << c.molecule;
    }
}

// A single bond between a carbonyl carbon and the O+ of an oxonium takes
// the table's "0 3 51" row: the O=+ type is no conjugating single-bond
// type (no sbmb), so the bond's type index is 0, as RDKit gives it. The
// total is RDKit's at the fixture's geometry.
TEST_F(MmffSetup, CarbonylToOxoniumBondTakesItsTableRow) {
    auto j = job("acetyl methylene oxonium");
    ASSERT_EQ(j->status, 0);
    const MerckPars* p = j->pars();
    EXPECT_EQ(std::vector<int32_t>(p->atomTypes, p->atomTypes + j->atoms()),
              (std::vector<int32_t>{3, 51, 3, 1, 7, 5, 5, 5, 5, 5}));
    // Atoms 1 and 2, counted from 0, are the O+ of type 51 and the carbonyl carbon of type 3.
    const int row = bondRow(1, 2, p->bondAtoms, p->nBondsQ, p->firstBondOfAtom);
    ASSERT_GE(row, 0);
    // The index is part of the key for the table lookup: with 1 instead of 0 the "0 3 51" row
    // would not be found and the bond would get other values.
    EXPECT_EQ(p->bondTypeIndex[row], 0);
    EXPECT_NEAR(p->bondK[row], 8.562, 1e-9);
    EXPECT_NEAR(p->bondR0[row], 1.290, 1e-9);
    // Called without a gradient vector, so the energy alone is requested from calceg_.
    EXPECT_NEAR(j->evaluate().total, -6.843652, 1e-4);
}

TEST_F(MmffSetup, BadAtomsAndBondsAreRefusedByName) {
    struct Case {
        std::vector<int32_t> elements;
        std::vector<mmffjob::Bond> bonds;
        const char* message;
    };
    // Messages count atoms from 1, as the caller does. In the third case the second bond is valid,
    // so the set-up has to refuse the job for the first one alone.
    const Case cases[] = {
        {{6, 120}, {{1, 2, 1}}, "Atom 2 has an unknown element (atomic number 120)\n"},
        {{6, -4}, {{1, 2, 1}}, "Atom 2 has an unknown element (atomic number -4)\n"},
        {{6, 8}, {{1, 1, 1}, {1, 2, 2}}, "Bond from atom 1 to itself\n"},
        {{6, 8}, {{1, 2, 9}}, "Bond 1-2 has an unknown bond kind 9\n"},
    };
    for (const Case& c : cases) {
        Capture capture;
        // All atoms lie at the origin: the refusals are decided by elements and bonds, so no
        // geometry is needed.
        const std::vector<double> x(3 * c.elements.size(), 0.0);
        Job j(c.elements, x, c.bonds);
        // The Job is destroyed after this failure as usual, so the release must also cope with a
        // record that was set up just in part.
        EXPECT_EQ(j.status, 6);
        EXPECT_NE(capture.output().find(c.message), std::string::npos) << capture.output();
    }
}

TEST_F(MmffSetup, AFailedReadLeavesNothingLoaded) {
    // Points the parameter search at a folder that does not exist. It has to happen before the
    // first job of the test, as loaded tables would be reused without a search.
    setenv("ORVA_EXEC", "/nonexistent-folder", 1);
    {
        Capture capture;
        auto j = job("ethanol");
        EXPECT_EQ(j->status, 6);
        EXPECT_NE(capture.output().find("Error finding parameters\n"), std::string::npos);
    }
    // If the state stayed at "loading" or "loaded", the next job would skip the read and work with
    // empty tables.
    EXPECT_EQ(gMerckParamFile.loadState, kMerckNotLoaded);
    useSourceParameters();
    auto j = job("ethanol");
    EXPECT_EQ(j->status, 0);
    EXPECT_EQ(gMerckParamFile.loadState, kMerckLoaded);
    EXPECT_GT(j->pars()->nTors, 0);
    // Released tables make the next job read the file again.
    freeFmercks();
    EXPECT_EQ(gMerckParamFile.loadState, kMerckNotLoaded);
    EXPECT_FALSE(gMmffTorsions.loaded);
    auto again = job("ethanol");
    EXPECT_EQ(again->status, 0);
    EXPECT_EQ(torsions(again->pars()), torsions(j->pars()));
}

TEST_F(MmffSetup, ReleasingARecordTwiceIsHarmless) {
    auto j = job("benzene");
    ASSERT_EQ(j->status, 0);
    MerckPars* p = j->pars();
    // The first release must clear the pointers it frees, as the second call and later the Job's
    // destructor go over the same record again.
    freeMerckPars(p);
    EXPECT_EQ(p->bondAtoms, nullptr);
    EXPECT_EQ(p->pairs14.keys, nullptr);
    EXPECT_EQ(p->ringData.rings, nullptr);
    freeMerckPars(p);
    // A null record is accepted too, so callers need no check of their own.
    freeMerckPars(nullptr);
}

TEST(MmffReports, FormulaTexts) {
    struct Case {
        std::vector<int32_t> elements;
        int width;
        const char* text;
    };
    std::vector<int32_t> many;
    for (int z = 1; z <= 54; ++z) many.push_back(z);
    // With carbon present the order is C, H, then alphabetical; without it plain alphabetical, as
    // in "Cl Na". A count of one is not written. The long formula is cut at a whole element: up to
    // "He" it has 55 characters, and the three dots make 58, within the width of 60.
    const Case cases[] = {
        {{6, 1, 1, 1, 1}, 60, "C H4"},
        {{1, 8, 1}, 60, "H2 O"},
        {{11, 17}, 60, "Cl Na"},
        {{6, 6, 8}, 60, "C2 O"},
        {{6, 6, 6, 6, 6, 6, 17, 1, 1, 1, 1, 1, 7}, 60, "C6 H5 Cl N"},
        {many, 60, "C H Ag Al Ar As B Be Br Ca Cd Cl Co Cr Cu F Fe Ga Ge He..."},
    };
    for (const Case& c : cases) {
        char text[64];
        // Starts at a value that no text can have, so a length that was never written is noticed.
        int length = -1;
        const int n = static_cast<int>(c.elements.size());
        // The count and the length are passed by address, the width by value.
        stoich_(&n, c.elements.data(), text, &length, c.width);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(length, static_cast<int>(std::string(c.text).size()));
        EXPECT_LE(std::string(text).size(), 58u);
    }
}

TEST_F(MmffSetup, TermCountsArePrintedFromLevelTwo) {
    auto j = job("ethanol");
    ASSERT_EQ(j->status, 0);
    {
        Capture capture;
        // The level is changed in the finished record, since print_numOterms reads it from there
        // at each call. The job was created before the capture, so nothing from its set-up mixes
        // in.
        j->pars()->printLevel = 1;
        print_numOterms(j->pars());
        EXPECT_EQ(capture.output(), "");
    }
    Capture capture;
    j->pars()->printLevel = 2;
    print_numOterms(j->pars());
    // Ethanol has nine atoms and no ring, hence 8 bonds. Its 12 torsions are 3 x 3 about the C-C
    // bond and 3 x 1 about the C-O bond.
    EXPECT_NE(capture.output().find(" Bond Stretch        :               8\n"), std::string::npos) << capture.output();
    EXPECT_NE(capture.output().find(" Torsions            :              12\n"), std::string::npos);
}

TEST_F(MmffSetup, PrintoutAtLevelThree) {
    // Capturing begins before the job is made, so anything the set-up prints belongs to the
    // compared text as well.
    Capture capture;
    auto j = job("ethanol", 0, 3, 4);
    ASSERT_EQ(j->status, 0);
    MerckPars* p = j->pars();
    // Labels are packed at four bytes per atom, padded with zero bytes; the 4 passed to
    // p_geomMerck is this stride.
    const char labels[] = "C1\0\0C2\0\0O3\0\0H4\0\0H5\0\0H6\0\0H7\0\0H8\0\0H9\0\0";
    const int n = j->atoms();
    const uint32_t flags = 3u | 0x2000u;
    // Atoms 0 and 3 get values other than the common 1, so the printout covers 0, 1 and 4.
    std::vector<int32_t> mobility(n, 1);
    mobility[0] = 0;
    mobility[3] = 4;
    p_geomMerck(&n, labels, 4, p->atomTypes, p->atomicNumbers, j->coords().data(), &flags, mobility.data(),
                p->typeSymbols, p->formalCharges, p->charges, nullptr, nullptr);
    const std::string path = std::string(OV_SOURCE_DIR) + "/mechanics/forcefield/tests/data/mmff_ethanol_level3.txt";
    // With OV_WRITE_GOLDEN set, the current output becomes the reference and the comparison below
    // then passes by itself. Look at the changed file before keeping it.
    if (std::getenv("OV_WRITE_GOLDEN") != nullptr) std::ofstream(path) << capture.output();
    // If the file is missing the stream reads as empty, and the comparison fails against any
    // output.
    std::ifstream in(path);
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(capture.output(), golden.str());
}

}  // namespace

namespace {

// Fused ring systems in every Kekule form (tools/mmff94/make_kekule_fixture.py).
TEST(MmffKekuleForms, TypesDoNotDependOnTheKekuleStructure) {
    // There is no fixture here, so the test clears the shared tables itself, before loading the
    // parameters and again at the end.
    resetForceFieldStatics();
    ASSERT_EQ(suite::loadParameters(), 0);
    std::ifstream in(std::string(OV_SOURCE_DIR) + "/mechanics/forcefield/tests/data/mmff94_kekule.txt");
    // The two vectors run in parallel: an M line opens an entry in both, and the A and B lines
    // after it fill the newest one.
    std::vector<suite::SuiteMolecule> forms;
    std::vector<std::vector<int>> expected;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::string tag;
        w >> tag;
        // The tags are M for name, atom count and form number, A for element, position and
        // expected type, B for two atoms and an order. Lines with another tag are passed over.
        if (tag == "M") {
            forms.emplace_back();
            expected.emplace_back();
            // The atom count is read just to get past it to the form number; the real size follows
            // from the A lines.
            int atoms, form;
            w >> forms.back().name >> atoms >> form;
            forms.back().name += " form " + std::to_string(form);
        } else if (tag == "A") {
            int z, type;
            double x, y, zc;
            w >> z >> x >> y >> zc >> type;
            forms.back().elements.push_back(z);
            forms.back().coords.insert(forms.back().coords.end(), {x, y, zc});
            expected.back().push_back(type);
        } else if (tag == "B") {
            suite::SuiteBond b;
            w >> b.a >> b.b >> b.order;
            // The bonds go into set 0, the set that typeMolecule is asked to use below.
            forms.back().bonds[0].push_back(b);
        }
    }
    // A missing or shortened data file would otherwise leave few or no forms to check, and the
    // test would pass without having tested them.
    ASSERT_EQ(forms.size(), 33u);
    for (size_t f = 0; f < forms.size(); ++f) {
        const suite::TypingResult r = suite::typeMolecule(forms[f], 0);
        ASSERT_EQ(r.status, 0) << forms[f].name;
        // Collects the differing atoms of a form into one message. An entry " 3:37/2" would say
        // that atom 3 was typed 37 where 2 is expected.
        std::string wrong;
        for (size_t a = 0; a < r.types.size(); ++a)
            if (r.types[a] != expected[f][a])
                wrong += " " + std::to_string(a + 1) + ":" + std::to_string(r.types[a]) + "/" +
                         std::to_string(expected[f][a]);
        EXPECT_TRUE(wrong.empty()) << forms[f].name << " (ours/RDKit):" << wrong;
    }
    resetForceFieldStatics();
}

}  // namespace
