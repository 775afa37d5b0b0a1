/*
 * Tests mmnumdof_, which counts a molecule's symmetry-allowed degrees of freedom and its classes
 * of equivalent atoms. A case gives, for each atom, the 1-based number of the atom that each
 * operation moves it to. imageTable flattens these rows, and count passes them on with work space
 * and collects the results for comparison.
 */
#include "kx/MMNumDof.h"
#include "kx/tests/KXTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Image table from rows of images: images[a][k] is where op k takes atom a.
std::vector<int> imageTable(const std::vector<std::vector<int>>& images) {
  // Each atom's row has the fixed width kSymMapStride however few operations there are; unused
  // places stay 0.
  std::vector<int> ieq(size_t(kSymMapStride) * images.size(), 0);
  for (size_t a = 0; a < images.size(); ++a)
    for (size_t k = 0; k < images[a].size(); ++k) ieq[kSymMapStride * a + k] = images[a][k];
  return ieq;
}

struct Result {
  // Starting at -1 exposes an output that was not set.
  int ndof = -1, nclass = -1, ierr = -1;
  std::vector<int> repr;
};

Result count(const char* code, int order, const std::vector<std::vector<int>>& images) {
  // The number of operations is read from the first atom, so all rows of a case must be equally
  // long.
  const int n = int(images.size()), m = images.empty() ? 1 : int(images[0].size());
  std::vector<int> ieq = imageTable(images), work(size_t(n) * n);
  Result r;
  r.repr.assign(n, 0);
  mmnumdof_(&n, &m, code, &order, &r.ndof, &r.nclass, r.repr.data(), ieq.data(), work.data(), &r.ierr);
  return r;
}

TEST(DegreesOfFreedom, CountsByGroup) {
  // Water in C2v: E, C2, and two mirrors; O fixed, the hydrogens swapped.
  Result water = count("CNV", 2, {{1, 1, 1, 1}, {2, 3, 3, 2}, {3, 2, 2, 3}});
  EXPECT_EQ(water.ierr, 0);
  EXPECT_EQ(water.ndof, 2);
  EXPECT_EQ(water.nclass, 2);
  EXPECT_EQ(water.repr[0], 1);
  EXPECT_EQ(water.repr[1], 2);

  struct Case {
    const char* label;
    const char* code;
    int order;
    std::vector<std::vector<int>> images;
    int ndof, nclass;
  };
  // In the Cs case three in-plane atoms bring two freedoms each, less three overall motions: 3 * 2
  // - 3 = 3. For D-inf-h, 3 / 2 rounds down to 1.
  const Case cases[] = {
      {"single atom", "C1 ", 1, {{1}}, 0, 1},
      {"diatomic without symmetry", "C1 ", 1, {{1}, {2}}, 0, 2},
      {"diatomic C-inf-v", "CIV", 1, {{1, 1}, {2, 2}}, 1, 2},
      {"D-inf-h: n/2", "DIH", 1, {{1, 3, 3, 1}, {2, 2, 2, 2}, {3, 1, 1, 3}}, 1, 2},
      {"Cs, atoms in the plane", "CS ", 1, {{1, 1}, {2, 2}, {3, 3}}, 3 * 2 - 3, 3},
      {"Ci, one pair", "CI ", 1, {{1, 2}, {2, 1}}, 3 - 3, 1},
  };
  for (const Case& c : cases) {
    Result r = count(c.code, c.order, c.images);
    EXPECT_EQ(r.ierr, 0) << c.label;
    EXPECT_EQ(r.ndof, c.ndof) << c.label;
    EXPECT_EQ(r.nclass, c.nclass) << c.label;
  }
}

TEST(DegreesOfFreedom, Errors) {
  CapturedOutput out;
  Result kh = count("KH ", 1, {{1, 1}});
  EXPECT_EQ(kh.ierr, 15);
  EXPECT_EQ(out.take(), "This Point Group symmetry not yet coded KH\n");

  // An atom that no operation reaches leaves an empty class row.
  Result lost = count("CN ", 2, {{0, 0}, {2, 2}});
  EXPECT_EQ(lost.ierr, 15);
  EXPECT_EQ(out.take(), "***ERROR***  Inexplicable error in NumDOF\n");
}

}  // namespace
