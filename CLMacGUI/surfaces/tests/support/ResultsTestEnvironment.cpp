// Linked into a test program of the results layer: the platform alert hook
// (TestHooks.h) and the io and results layers' entries of the hook tables
// are installed before the first test.
#include <gtest/gtest.h>

#include "CLMacGUI/documents/IoHooks.h"
#include "CLMacGUI/model/tests/support/TestHooks.h"
#include "CLMacGUI/surfaces/ResultsHooks.h"

namespace {

class ResultsHooksEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        OVInstallTestAlertHook();
        OVInstallIoHooks();
        OVInstallResultsHooks();
    }
};

testing::Environment* const gEnvironment = testing::AddGlobalTestEnvironment(new ResultsHooksEnvironment);

}  // namespace
