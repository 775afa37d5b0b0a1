// The force-field job doFF_ end to end: a whole run on small molecules,
// the status map, the summary texts by print level, and reuse of the work
// record by a second job.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "kx/tests/KXTestSupport.h"
#include "mechanics/driver/ForceFieldJob.h"
#include "mechanics/driver/MmSanity.h"
#include "mechanics/driver/tests/MmTestMolecules.h"

namespace {

void useSourceParams() { setenv("ORVA_EXEC", (std::string(OV_SOURCE_DIR) + "/resources").c_str(), 1); }

// Bent water, a little away from its minimum.
MmMolPtr water(const char* keys) {
  MmMolPtr mol = buildMolecule({{8, 0, 0, 0}, {1, 1.0, 0, 0}, {1, -0.3, 0.95, 0}}, {{1, 2, 1}, {1, 3, 1}});
  EXPECT_EQ(setMmKeys(mol.get(), keys), 0) << keys;
  EXPECT_EQ(checkMmSanity(mol.get()), 0);
  return mol;
}

struct JobResult {
  int status = -1;
  int flags = 0;
  int cycles = 0;
  double energy = 0.0;
  double gnorm = -1.0;
  int charge = -1;
  std::vector<double> g;
};

JobResult runJob(MmMolecule* mol, int pass = 0x10) {
  JobResult r;
  r.g.assign(3 * mol->nAtoms, 0.0);
  int limit = mol->maxCycles;
  const int extra = 10;
  doFF_(mol, mol->coords, r.g.data(), &mol->nCons, &limit, "a", "d", &pass, nullptr, &extra, &r.cycles, &r.energy,
        &r.gnorm, &r.charge, &r.status, &r.flags);
  return r;
}

double distance(const MmMolecule* m, int a, int b) {
  const double* x = m->coords;
  double s = 0.0;
  for (int k = 0; k < 3; ++k) s += (x[3 * a + k] - x[3 * b + k]) * (x[3 * a + k] - x[3 * b + k]);
  return std::sqrt(s);
}

}  // namespace

TEST(ForceFieldJob, WaterMinimizesToMmff94Geometry) {
  useSourceParams();
  MmMolPtr mol = water("OPT MMFF94 NOSYMTRY");
  CapturedOutput out;
  const JobResult r = runJob(mol.get());
  ASSERT_EQ(r.status, 0) << out.take();
  EXPECT_STREQ(mol->methodName, "MMFF94");
  // MMFF94 water: r0 0.969 A, theta0 103.978 degrees; the minimum is at
  // the reference values (no 1-3 non-bonded term).
  EXPECT_NEAR(distance(mol.get(), 0, 1), 0.969, 2e-3);
  EXPECT_NEAR(distance(mol.get(), 0, 2), 0.969, 2e-3);
  EXPECT_LT(std::fabs(r.energy), 1e-3);
  EXPECT_LT(r.gnorm, 1e-2);
  EXPECT_EQ(r.charge, 0);
  EXPECT_GT(r.cycles, 0);
  // A second job reuses the record and starts at the minimum.
  const JobResult again = runJob(mol.get());
  EXPECT_EQ(again.status, 0);
  EXPECT_NEAR(again.energy, r.energy, 1e-6);
}
