// Anchored alignment: modes, must-fit rules, the pattern store and the
// matrix, checked against Kabsch and RDKit superpositions.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geometry/AlignCoords.h"
#include "geometry/Superpose.h"
#include "geometry/tests/PointPairs.h"
#include "kx/KXOutput.h"

namespace {

std::vector<PointPair> readPairs(const char* file) {
  return readPointPairs(std::string(OV_TEST_DATA_DIR) + "/" + file);
}

// Column-major 4 x 4 applied to a point.
void apply(const double* m, const double* p, double* out) {
  // Element (r, c) is m[4 * c + r], so the translation sits in m[12] to m[14]. The output must not
  // be the input point, because each row reads all three input coordinates.
  for (int r = 0; r < 3; ++r) out[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
}

// Root mean square distance recomputed from the returned matrix and the caller's original
// coordinates, with equal weights, so it tests the matrix without relying on the reported best
// value.
double rmsdAfter(const double* m, const std::vector<double>& ref, const std::vector<double>& mov) {
  double sum = 0.0;
  const size_t n = ref.size() / 3;
  for (size_t i = 0; i < n; ++i) {
    double q[3];
    apply(m, &mov[3 * i], q);
    for (int k = 0; k < 3; ++k) sum += (q[k] - ref[3 * i + k]) * (q[k] - ref[3 * i + k]);
  }
  return std::sqrt(sum / static_cast<double>(n));
}

struct Aligned {
  int result;
  double best, other, matrix[16];
  int within;
  std::vector<char> status;
};

// Takes mov by value because alignCoordsC gets a writable pointer to it, and the tests apply the
// matrix to their own untouched copy afterwards. An empty mustFit becomes a zero flag for each
// point.
Aligned align(const std::vector<double>& ref, std::vector<double> mov, int mode, const std::vector<double>& radius,
              const std::vector<int>& mustFit = {}, int c = 0, int verbosity = 0) {
  const int n = static_cast<int>(ref.size() / 3);
  Aligned a{};
  // The value -99 marks outputs that the call has not written; the failure tests look for it.
  for (double& v : a.matrix) v = -99.0;
  a.best = a.other = -99.0;
  a.within = -99;
  a.status.assign(n, 7);
  std::vector<double> movSave(3 * n), refWork(3 * n), weight(n, 1.0);
  std::vector<int> flags = mustFit.empty() ? std::vector<int>(n, 0) : mustFit;
  a.result = alignCoordsC(n, mode, c, 1, ref.data(), mov.data(), radius.data(), weight.data(), flags.data(),
                          movSave.data(), refWork.data(), a.status.data(), &a.best, &a.other, a.matrix, &a.within,
                          verbosity);
  return a;
}

// Ten points of a small molecule-like cloud and a known motion of them.
const std::vector<double> kCloud = {0.0,  0.0, 0.0,  1.5, 0.1,  0.0,  2.2,  1.3,  0.2, 1.4, 2.5,  0.1,
                                    0.0,  2.4, -0.2, -0.7, 1.2, -0.1, -2.2, 1.1, 0.5, 3.7, 1.4, -0.6,
                                    2.9,  3.8, 0.9,  -0.3, -1.3, 0.8};

// Reads a row-major matrix, unlike apply above, which takes the column-major one that the
// alignment returns.
std::vector<double> moved(const std::vector<double>& xyz, const double* rowMajor) {
  std::vector<double> out(xyz.size());
  for (size_t p = 0; p < xyz.size() / 3; ++p) Trans4x3(rowMajor, &xyz[3 * p], &out[3 * p]);
  return out;
}

}  // namespace

TEST(AlignCoords, KabschPairs) {
  const std::vector<PointPair> pairs = readPairs("kabsch_pairs.txt");
  ASSERT_EQ(pairs.size(), 20u);
  for (const PointPair& p : pairs) {
    const std::vector<double> radius(p.count(), 1.0);
    const Aligned a = align(p.ref, p.mov, 1, radius);
    ASSERT_EQ(a.result, 0) << p.name;
    const double rmsd = rmsdAfter(a.matrix, p.ref, p.mov);
    if (p.rmsd == 0.0) {
      EXPECT_LT(rmsd, 1e-6) << p.name;
    } else {
      EXPECT_NEAR(rmsd, p.rmsd, 1e-6) << p.name;
      // The reference is the least value any rigid motion can reach, so a clearly smaller one
      // would mean that the matrix is not a rigid motion.
      EXPECT_GE(rmsd, p.rmsd - 1e-12) << p.name;
    }
  }
}

TEST(AlignCoords, ConformerPairsMatchRdkitAlignMol) {
  const std::vector<PointPair> pairs = readPairs("conformer_pairs.txt");
  ASSERT_EQ(pairs.size(), 30u);
  for (const PointPair& p : pairs) {
    const std::vector<double> radius(p.count(), 1.0);
    const Aligned a = align(p.ref, p.mov, 1, radius);
    ASSERT_EQ(a.result, 0) << p.name;
    EXPECT_NEAR(rmsdAfter(a.matrix, p.ref, p.mov), p.rmsd, 1e-6) << p.name;
  }
}

TEST(AlignCoords, KnownMotionRecoveredInEveryMode) {
  double m[16];
  Trans4(m, 3.0, -2.0, 1.5, 0.7, -1.1, 2.4);
  const std::vector<double> ref = moved(kCloud, m);
  const std::vector<double> radius(10, 0.8);
  const std::vector<int> mustFit = {1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
  for (int mode = 1; mode <= 5; ++mode) {
    // Modes 4 and 5 also get the count 3, equal to the number of flags set in mustFit.
    const Aligned a = align(ref, kCloud, mode, radius, mustFit, mode >= 4 ? 3 : 0);
    ASSERT_EQ(a.result, 0) << mode;
    EXPECT_EQ(a.within, 10) << mode;
    EXPECT_LT(a.best, 1e-10) << mode;
    EXPECT_LT(a.other, 1e-10) << mode;
    for (int r = 0; r < 3; ++r) {
      // The two matrices are stored transposed to each other: row 0, column 3 is matrix[12] but
      // m[3].
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.matrix[4 * c + r], m[4 * r + c], 1e-6) << mode;
    }
  }
}

TEST(AlignCoords, ModeZeroOnlyOrients) {
  const std::vector<double> radius(10, 1.0);
  const Aligned a = align(kCloud, kCloud, 0, radius);
  EXPECT_EQ(a.result, 0);
  // The matrix carries the moving orientation: point 0 to the origin and
  // point 1 onto +x.
  double q[3];
  apply(a.matrix, &kCloud[0], q);
  EXPECT_NEAR(std::hypot(q[0], std::hypot(q[1], q[2])), 0.0, 1e-12);
  apply(a.matrix, &kCloud[3], q);
  EXPECT_NEAR(q[1], 0.0, 1e-12);
  EXPECT_NEAR(q[2], 0.0, 1e-12);
  // Zero y and z would also hold for a point on the negative x axis, so the sign needs its own
  // check.
  EXPECT_GT(q[0], 0.0);
}

TEST(AlignCoords, AnchorSearchPlacesAMisplacedAnchor) {
  // Anchor point 0 of the molecule sits far from its partner: the fit on
  // anchors (0, 1, 2) is poor, another triple fits the other nine.
  std::vector<double> mov = kCloud;
  // The shift is about 2.9 long against a radius of 0.5. The other nine points coincide with their
  // partners, hence the 9 expected below.
  mov[0] += 2.5;
  mov[1] -= 1.5;
  const std::vector<double> radius(10, 0.5);
  const Aligned one = align(kCloud, mov, 2, radius);
  const Aligned searched = align(kCloud, mov, 3, radius);
  EXPECT_EQ(searched.result, 0);
  EXPECT_LT(searched.best, one.best);
  EXPECT_EQ(searched.within, 9);
  EXPECT_NE(searched.status[0], 0);
}

TEST(AlignCoords, MustFitFailures) {
  std::vector<double> mov = kCloud;
  mov[0] += 2.5;  // point 0 must fit but cannot
  const std::vector<double> radius(10, 0.5);
  // The distance between points 0 and 2 drops from 2.56 to 1.35. That change of 1.21 exceeds twice
  // the radius, so no rigid motion can bring both within 0.5 of their partners.
  const std::vector<int> mustFit = {1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
  for (int mode : {4, 5}) {
    const Aligned a = align(kCloud, mov, mode, radius, mustFit, 3);
    EXPECT_EQ(a.result, -1) << mode;
    EXPECT_NE(a.matrix[0], -99.0) << mode;  // still written
    EXPECT_NE(a.within, -99) << mode;
  }
}

TEST(AlignCoords, AllocationFailureWritesNothing) {
  std::vector<double> mov = kCloud;
  mov[0] += 2.5;
  const std::vector<double> radius(10, 0.5);
  // The switch is global, so it is cleared straight after the call; left on, it would reach the
  // tests that run later.
  gAlignCoordsFailAllocation = true;
  const Aligned a = align(kCloud, mov, 3, radius);
  gAlignCoordsFailAllocation = false;
  EXPECT_EQ(a.result, 3);
  EXPECT_EQ(a.matrix[0], -99.0);
  EXPECT_EQ(a.best, -99.0);
  EXPECT_EQ(a.other, -99.0);
  EXPECT_EQ(a.within, -99);
}

namespace {
// The callback receives only the text, so the pieces are gathered in a file-level string that the
// test must clear first.
std::string gOut;
void capture(const char* text) { gOut += text; }
}  // namespace

TEST(AlignCoords, Trace) {
  const std::vector<double> radius(10, 1.0);
  gOut.clear();
  OVSetOutputCB(capture);
  // Earlier tests in the same process also advance this counter, so the expected call number is
  // relative to its value here.
  const int before = gAlignCoordsCalls;
  align(kCloud, kCloud, 2, radius, {}, 0, 1);
  // The callback is removed before the checks, so that later output does not end up in gOut.
  OVSetOutputCB(nullptr);
  EXPECT_NE(gOut.find("       ...  0  1  2 {xxxxxxxxxx}         0.00000\n"), std::string::npos) << gOut;
  char tail[64];
  std::snprintf(tail, sizeof tail, "(%5d)\n", before + 1);
  // The elapsed time varies from run to run, so this match stops just before it and the call
  // number after it is looked for separately.
  EXPECT_NE(gOut.find("       *** 10-2 : found  1, best={  0.00000 10   0.00000} ( 0) time "), std::string::npos)
      << gOut;
  EXPECT_NE(gOut.find(tail), std::string::npos) << gOut;
}
