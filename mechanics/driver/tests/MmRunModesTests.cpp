// Run modes: the minimizer thread with its publications and its stop
// request, the modes that are refused, publication in the caller's atom
// order and frame (UNROTATE).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kx/tests/KXTestSupport.h"
#include "mechanics/driver/MmDriver.h"
#include "mechanics/driver/MmRunModes.h"
#include "mechanics/driver/MmSanity.h"
#include "mechanics/driver/tests/MmTestMolecules.h"

namespace {

// Drives minimizations of a small octane record through startMmMinimize and finishMmMinimize and
// checks what the caller sees: return codes, final status, printed warnings and published
// coordinates. The threaded cases install countAndStop before the start and remove it after the
// finish; two globals carry the count and the stop target between test and callback. One case puts
// a shell script in the engine's place to see which descriptors it inherits, and the last calls
// copyToShared directly with no run behind it. The threaded cases set ORVA_EXEC before building
// their molecule.
void useSourceParams() { setenv("ORVA_EXEC", (std::string(OV_SOURCE_DIR) + "/resources").c_str(), 1); }

// Octane, zig-zag with its hydrogens squeezed: many cycles to the minimum.
MmMolPtr octane(const char* keys) {
  std::vector<TestAtom> atoms;
  std::vector<TestBond> bonds;
  for (int i = 0; i < 8; ++i) atoms.push_back({6, 1.3 * i, 0.5 * (i % 2), 0.0});
  for (int i = 1; i < 8; ++i) bonds.push_back({i, i + 1, 1});
  // Atoms are numbered from 1, so the 18 hydrogens follow the eight carbons as 9 to 26.
  int next = 9;
  for (int i = 0; i < 8; ++i) {
    const int hs = (i == 0 || i == 7) ? 3 : 2;
    for (int h = 0; h < hs; ++h) {
      // Hydrogens sit 0.9 above or below their carbon in y, by the parity of i. On the end carbons
      // h = 0 and h = 2 share z = -0.8 and lie only 0.6 apart in x, a clash that the minimizer has
      // to relax.
      atoms.push_back({1, 1.3 * i + 0.3 * h, 0.5 * (i % 2) + (i % 2 ? 0.9 : -0.9), h == 1 ? 0.8 : -0.8});
      bonds.push_back({i + 1, next++, 1});
    }
  }
  MmMolPtr mol = buildMolecule(atoms, bonds);
  // EXPECT rather than ASSERT, because a fatal assertion needs a void function and this helper
  // returns the record.
  EXPECT_EQ(setMmKeys(mol.get(), keys), 0);
  EXPECT_EQ(checkMmSanity(mol.get()), 0);
  return mol;
}

std::atomic<int> gPublications{0};
// Borrowed pointer, null for a run that should end by itself. It is set before the start and
// cleared after the finish, so it does not change during a run.
MmMolecule* gToStop = nullptr;

int countAndStop(double*, double*, double*, int32_t* iteration) {
  ++gPublications;
  // The null test comes first, so the iteration is read only when a stop is wanted. A publication
  // at iteration 0 asks for no stop.
  if (gToStop != nullptr && *iteration >= 1) interruptMmMinimizer(gToStop);
  return 0;
}

}  // namespace

TEST(MmRunModes, ThreadRunsToTheEndAndPublishesWholeSteps) {
  useSourceParams();
  MmMolPtr mol = octane("OPT MMFF94 NOSYMTRY BUILDER_PARENT REFRESH_TIME=0");
  gPublications = 0;
  gToStop = nullptr;
  MM_SetMinimizeCB(countAndStop);
  int32_t* iteration = nullptr;
  int32_t* status = nullptr;
  double* energy = nullptr;
  double* coords = nullptr;
  ASSERT_EQ(startMmMinimize(mol.get(), 2, &iteration, &status, &energy, nullptr, &coords, nullptr, nullptr), 0);
  // A second start while the thread runs is refused.
  EXPECT_EQ(startMmMinimize(mol.get(), 2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(finishMmMinimize(mol.get()), 0);
  MM_SetMinimizeCB(nullptr);
  EXPECT_EQ(mmStatus(mol.get()), 3);
  EXPECT_GT(gPublications.load(), 2);
  EXPECT_GT(*iteration, 0);
  // The published coordinates are the minimized ones.
  for (int k = 0; k < 3 * mol->nAtoms; ++k) EXPECT_NEAR(coords[k], mol->coords[k], 1e-9);
}

TEST(MmRunModes, AStoppedRunEndsWithStatusFourAndResult14) {
  useSourceParams();
  MmMolPtr mol = octane("OPT MMFF94 NOSYMTRY BUILDER_PARENT REFRESH_TIME=0");
  gPublications = 0;
  gToStop = mol.get();
  MM_SetMinimizeCB(countAndStop);
  int32_t* iteration = nullptr;
  ASSERT_EQ(startMmMinimize(mol.get(), 2, &iteration, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(finishMmMinimize(mol.get()), kMmStopped);
  MM_SetMinimizeCB(nullptr);
  // The record dies with this test, so the global must not keep its address.
  gToStop = nullptr;
  EXPECT_EQ(mmStatus(mol.get()), 4);
  // The stop is requested at the first publication with iteration 1 or later; the bound of 3
  // leaves the minimizer some room to notice it.
  EXPECT_LE(*iteration, 3);
  EXPECT_NE(mol->runResult & kResultSoftKill, 0);
}

TEST(MmRunModes, RefusedModes) {
  MmMolPtr mol = octane("OPT MMFF94");
  CapturedOutput out;
  EXPECT_EQ(startMmMinimize(mol.get(), 4, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(startMmMinimize(mol.get(), 5, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(startMmMinimize(mol.get(), 3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 16);
  EXPECT_NE(out.take().find("WARNING: unknown shared-memory method 3 (init_shared)\n"), std::string::npos);
  mol->runMode = 0;
  // Mode 1 without ORVA_MECHANICS starts nothing.
  unsetenv("ORVA_MECHANICS");
  EXPECT_EQ(startMmMinimize(mol.get(), 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
  EXPECT_NE(out.take().find("ORVA_MECHANICS environment variable not defined\n"), std::string::npos);
  mol->runMode = 0;
}

// The engine of mode 1 keeps only its standard descriptors: one of ours
// without close-on-exec stayed open in it as long as it ran. A stand-in
// engine lists what it holds.
TEST(MmRunModes, TheEngineOfModeOneInheritsOnlyItsStandardDescriptors) {
  char folder[] = "/tmp/ov-mmfds.XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string list = std::string(folder) + "/fds";
  const std::string engine = std::string(folder) + "/ov_mechanics";
  {
    // The inner block closes the stream before the start: the script must be complete on disk, and
    // Linux refuses to execute a file that is still open for writing.
    std::ofstream script(engine);
    // $$ is the process number of the shell itself, so ls lists the shell's descriptors and not
    // its own.
    script << "#!/bin/sh\nls /proc/$$/fd > " << list << "\n";
  }
  ASSERT_EQ(chmod(engine.c_str(), 0700), 0);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(dup2(ends[1], 200), 200);  // a descriptor of ours, no close-on-exec
  setenv("ORVA_MECHANICS", folder, 1);
  MmMolPtr mol = octane("OPT MMFF94");
  CapturedOutput out;
  ASSERT_EQ(startMmMinimize(mol.get(), 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  finishMmMinimize(mol.get());
  unsetenv("ORVA_MECHANICS");
  close(200);
  close(ends[0]);
  close(ends[1]);
  std::ifstream in(list);
  std::string held, fd;
  while (in >> fd) held += fd + " ";
  // The leading blank lets the search match whole numbers. Finding 2 shows that the script ran;
  // with an empty list the check for 200 would pass without proving anything.
  EXPECT_NE((" " + held).find(" 2 "), std::string::npos) << held;  // the stand-in listed
  EXPECT_EQ((" " + held).find(" 200 "), std::string::npos) << held;
  std::filesystem::remove_all(folder);
}

TEST(MmRunModes, PublicationInTheCallersOrderAndFrame) {
  MmMolPtr mol = buildMolecule({{6, 1, 0, 0}, {8, 0, 2, 0}}, {{1, 2, 1}});
  mol->runMode = 6;
  mol->coordBuffer = static_cast<double*>(std::calloc(9, sizeof(double)));
  // UNROTATE: 90 degrees about z, then a shift.
  mol->runFlags |= kRunUnrotate;
  // Rows of R give x' = -y and y' = x. Atom 1 at (1, 0, 0) turns to (0, 1, 0) and shifts to (10,
  // 1, 0); atom 2 at (0, 2, 0) turns to (-2, 0, 0) and shifts to (8, 0, 0). A transposed rotation
  // would give -1 for the y of atom 1.
  const double R[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
  std::copy(R, R + 9, mol->backRotation);
  mol->backTranslation[0] = 10.0;
  const double x[6] = {1, 0, 0, 0, 2, 0};
  const double e = -3.0;
  const int step = 7;
  copyToShared(x, &e, nullptr, &step, mol.get(), nullptr);
  EXPECT_DOUBLE_EQ(mol->coordBuffer[0], 10.0);
  EXPECT_DOUBLE_EQ(mol->coordBuffer[1], 1.0);
  EXPECT_DOUBLE_EQ(mol->coordBuffer[3], 8.0);
  EXPECT_DOUBLE_EQ(mol->energy, -3.0);
  EXPECT_EQ(mol->iteration, 7);
  // Atoms moved to other places: back in the caller's order.
  mol->runFlags &= ~kRunUnrotate;
  // The map is indexed from 1, so two atoms need three entries and entry 0 stays unused.
  mol->curToOrig = static_cast<int32_t*>(std::calloc(3, sizeof(int32_t)));
  mol->curToOrig[1] = 2;
  mol->curToOrig[2] = 1;
  copyToShared(x, nullptr, nullptr, nullptr, mol.get(), nullptr);
  // With the two atoms swapped, the caller's atom 1 receives the second triple (0, 2, 0) and atom
  // 2 the first, (1, 0, 0).
  EXPECT_DOUBLE_EQ(mol->coordBuffer[0], 0.0);
  EXPECT_DOUBLE_EQ(mol->coordBuffer[1], 2.0);
  EXPECT_DOUBLE_EQ(mol->coordBuffer[3], 1.0);
  mol->runMode = 0;
}
