// Interactive minimization of model molecules: the polls copy the run's
// coordinates and store its energy in hartree, a stopped run stores none,
// a second start on a running molecule is safe, the blocking end, and a
// molecule freed while its run goes on.
#include "CLMacGUI/mechanics/Minimizer.h"

#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/model/tests/ModelFixture.h"
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/MmRunModes.h"
#include "platform/carbon/events/OVEventHarness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

class MinimizerTest : public MoleculeFixture {
 protected:
  void SetUp() override {
    MoleculeFixture::SetUp();
    setenv("ORVA_EXEC", (std::string(OV_SOURCE_DIR) + "/resources").c_str(), 1);
  }
  void TearDown() override {
    if (molecule->minRun != nullptr) WaitForMinimizer(molecule);
    MoleculeFixture::TearDown();
  }
  // Water a little away from its minimum.
  void water() {
    _Center* o = atom(8, 0, 0, 0.1);
    _Center* h1 = atom(1, 0.8, 0, -0.5);
    _Center* h2 = atom(1, -0.8, 0, -0.5);
    insertLink(molecule, o, h1, 1);
    insertLink(molecule, o, h2, 1);
  }
  // A chain of carbons: many cycles.
  void chain(int n) {
    _Center* prev = nullptr;
    for (int i = 0; i < n; ++i) {
      _Center* c = atom(6, 1.3 * i, 0.4 * (i % 2), 0);
      if (prev != nullptr) insertLink(molecule, prev, c, 1);
      prev = c;
    }
  }
  // Polls until the run has ended (at most 30 s).
  void pollToEnd(void (*poll)(EventLoopTimerRef, void*)) {
    for (int k = 0; k < 30000 && molecule->minRun != nullptr; ++k) {
      poll(nullptr, molecule);
      if (molecule->minRun != nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  double oh() const {
    const _Center* o = molecule->main->centres[0];
    const _Center* h = molecule->main->centres[1];
    return std::sqrt((o->x - h->x) * (o->x - h->x) + (o->y - h->y) * (o->y - h->y) + (o->z - h->z) * (o->z - h->z));
  }
};

}  // namespace

TEST(MinimizerEnergy, StoredInHartreeWithTheApplicationsFactor) {
  EXPECT_DOUBLE_EQ(-12.5 * kMinimizerHartreePerKcal, -0.01992000125);
}

TEST_F(MinimizerTest, PollsCopyTheCoordinatesAndStoreTheEnergy) {
  water();
  ASSERT_EQ(StartMinimize(molecule, nullptr), 0);
  ASSERT_EQ(ScheduleMinimizeTimer(molecule), noErr);
  EXPECT_EQ(isMinimizerRunning(), molecule);
  MinRunRec* r = molecule->minRun;
  ASSERT_NE(r, nullptr);
  pollToEnd(minimizerPollTimer);
  EXPECT_EQ(molecule->minRun, nullptr);
  EXPECT_EQ(isMinimizerRunning(), nullptr);
  EXPECT_NEAR(oh(), 0.969, 2e-3);
  ASSERT_NE(molecule->energies, nullptr);
  EXPECT_STREQ(molecule->energies->method, "Molecular Mechanics");
  EXPECT_STREQ(molecule->energies->basis, "MMFF");
  // MMFF94 water at its minimum: bonded terms vanish, the energy is small.
  EXPECT_LT(std::fabs(molecule->energies->energy), 1e-5);
}

TEST_F(MinimizerTest, AStoppedRunStoresNoEnergy) {
  chain(40);
  ASSERT_EQ(StartMinimize(molecule, nullptr), 0);
  ASSERT_EQ(ScheduleMinimizeTimer(molecule), noErr);
  cancelMinimizer();
  pollToEnd(minimizerPollTimer);
  EXPECT_EQ(molecule->minRun, nullptr);
  EXPECT_EQ(molecule->energies, nullptr);
}

TEST_F(MinimizerTest, ASecondStartOnARunningMoleculeIsSafe) {
  chain(40);
  ASSERT_EQ(StartMinimize(molecule, nullptr), 0);
  ASSERT_EQ(StartMinimize(molecule, nullptr), 0);
  EXPECT_EQ(WaitForMinimizer(molecule), 0);
  EXPECT_EQ(molecule->minRun, nullptr);
  EXPECT_EQ(molecule->energies, nullptr);   // the blocking end stores none
}

// The blocking end holds the main thread for the whole run (a reaction
// search of a protein: minutes); the display must be served meanwhile, or
// the desktop takes the program for dead.
TEST_F(MinimizerTest, ABlockingWaitServesTheDisplayWhileTheRunWorks) {
  struct Seen {
    MmMolecule* mm = nullptr;
    int servesWhileWorking = 0;
    int endings = 0;
  } seen;
  chain(40);
  ASSERT_EQ(StartMinimize(molecule, nullptr), 0);
  seen.mm = molecule->minRun->mm;
  OVSetBlockedWaitTiming(0, 0);  // every look serves: the run need not be long
  OVSetBlockedWaitHook(
      [](bool ending, void* data) {
        auto* s = static_cast<Seen*>(data);
        if (ending) ++s->endings;
        else if (mmThreadWorking(s->mm)) ++s->servesWhileWorking;
      },
      &seen);
  EXPECT_EQ(WaitForMinimizer(molecule), 0);
  OVSetBlockedWaitHook(nullptr, nullptr);
  OVSetBlockedWaitTiming(-1, -1);
  EXPECT_GE(seen.servesWhileWorking, 2);
  EXPECT_EQ(seen.endings, 1);
  EXPECT_EQ(molecule->minRun, nullptr);
}

// A wait that shows its progress (the reaction search's): the run's cycles
// go to a stoppable progress bar (begun and ended once, its maximum the
// run's cycle limit), and a stop asked at the bar ends the run early with
// the coordinates it reached; a run nobody stops goes to its end.
namespace {
struct ProgressSeen {
  int begins = 0, ends = 0, steps = 0;
  int64_t maximum = 0, lastValue = 0;
  int32_t canStop = 0;
  int64_t stopFrom = -1;  // the value from which the user asks to stop; -1 never
  std::vector<std::string> messages;
};
ProgressSeen* gSeen = nullptr;
void recordProgress(OVProgress* p, int32_t step) {
  if (step == kProgressBegin) ++gSeen->begins;
  if (step == kProgressEnd) ++gSeen->ends;
  if (step != kProgressStep) return;
  ++gSeen->steps;
  gSeen->maximum = p->maximum;
  gSeen->canStop = p->canStop;
  gSeen->lastValue = p->value;
  if (p->message) gSeen->messages.push_back(p->message);
  if (gSeen->stopFrom >= 0 && p->value >= gSeen->stopFrom) p->stopped = 1;
}
}  // namespace

TEST_F(MinimizerTest, AWaitThatShowsItsProgressStopsWhereTheRunGotWhenAsked) {
  ProgressSeen full, stopped;
  stopped.stopFrom = 1;
  for (ProgressSeen* seen : {&full, &stopped}) {
    SCOPED_TRACE(seen == &full ? "not stopped" : "stopped");
    TearDown();
    SetUp();
    // A run of about a second, so the first look at its progress comes long
    // before its end even on a loaded machine (a 40-atom run could end
    // before the waiting thread first looked, and the stop came too late).
    chain(240);
    const double x0 = molecule->main->centres[5]->y;
    ASSERT_EQ(StartMinimize(molecule, nullptr), 0);
    const int limit = molecule->minRun->mm->maxCycles;
    gSeen = seen;
    OVModelHooks hooks = OVGetModelHooks();
    hooks.progress = recordProgress;
    const OVModelHooks installed = OVSetModelHooks(hooks);
    bool wasStopped = seen == &full;  // the opposite of what the wait must say
    WaitForMinimizer(molecule, 0, &wasStopped);
    OVSetModelHooks(installed);
    EXPECT_EQ(wasStopped, seen == &stopped);
    EXPECT_EQ(molecule->minRun, nullptr);
    EXPECT_EQ(seen->begins, 1);
    EXPECT_EQ(seen->ends, 1);
    EXPECT_GE(seen->steps, 1);
    EXPECT_EQ(seen->maximum, limit);
    EXPECT_EQ(seen->canStop, 1);
    ASSERT_FALSE(seen->messages.empty());
    EXPECT_EQ(seen->messages.front().rfind("Iterations:", 0), 0u) << seen->messages.front();
    EXPECT_NE(molecule->main->centres[5]->y, x0) << "the coordinates the run reached";
  }
  EXPECT_LT(stopped.lastValue + 2, full.lastValue) << "the stopped run ended early";
}

TEST_F(MinimizerTest, SmilesPollEndsWithItsResult) {
  water();
  ASSERT_EQ(StartMinimize(molecule, kSmilesMinimizeKeywords), 0);
  ASSERT_EQ(ScheduleSMILESMinimizeTimer(molecule), noErr);
  pollToEnd(smilesMinimizerPollTimer);
  EXPECT_EQ(lastSmilesMinimizeResult(), OSType('ok  '));
  EXPECT_NEAR(oh(), 0.969, 2e-3);
}

// Closing a document while its molecule is being minimized: the run stops
// with the molecule, its poll timer goes and nothing points at the freed
// molecule any more.
TEST_F(MinimizerTest, FreeingAMoleculeWhileItsRunGoesOnStopsTheRun) {
  chain(40);
  ASSERT_EQ(StartMinimize(molecule, nullptr), 0);
  ASSERT_EQ(ScheduleMinimizeTimer(molecule), noErr);
  freeMolecule(molecule, pools);
  EXPECT_EQ(isMinimizerRunning(), nullptr);
  // The fixture frees a molecule of its own at the end.
  molecule = nullptr;
  ASSERT_EQ(addMolecule(&molecule, pools), 0);
  ASSERT_EQ(initMolecule(molecule, 1), 0);
}
