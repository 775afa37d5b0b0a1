// Linked into a test program of the view layer: the platform alert hook
// (TestHooks.h) and the io, results and view layers' entries of the hook
// tables are installed before the first test.
#include <gtest/gtest.h>

#include "CLMacGUI/MacGLX/OpenGL/ViewHooks.h"
#include "CLMacGUI/documents/IoHooks.h"
#include "CLMacGUI/model/tests/support/TestHooks.h"
#include "CLMacGUI/surfaces/ResultsHooks.h"

namespace {

class ViewHooksEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        OVInstallTestAlertHook();
        OVInstallIoHooks();
        OVInstallResultsHooks();
        OVInstallViewHooks();
    }
};

testing::Environment* const gEnvironment = testing::AddGlobalTestEnvironment(new ViewHooksEnvironment);

}  // namespace
