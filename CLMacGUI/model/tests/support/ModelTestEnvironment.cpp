// Linked into a test program of the model or io layer: the platform alert
// hook is installed before the first test (TestHooks.h).
#include <gtest/gtest.h>

#include "CLMacGUI/model/tests/support/TestHooks.h"

namespace {

class ModelHooksEnvironment : public testing::Environment {
  public:
    void SetUp() override { OVInstallTestAlertHook(); }
};

testing::Environment* const gEnvironment = testing::AddGlobalTestEnvironment(new ModelHooksEnvironment);

}  // namespace
