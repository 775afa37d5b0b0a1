// Linked into a test program of the io layer: the platform alert hook
// (TestHooks.h) and the io layer's own entries of the model's table are
// installed before the first test.
#include <gtest/gtest.h>

#include "CLMacGUI/documents/IoHooks.h"
#include "CLMacGUI/model/tests/support/TestHooks.h"

namespace {

class IoHooksEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        OVInstallTestAlertHook();
        OVInstallIoHooks();
    }
};

testing::Environment* const gEnvironment = testing::AddGlobalTestEnvironment(new IoHooksEnvironment);

}  // namespace
