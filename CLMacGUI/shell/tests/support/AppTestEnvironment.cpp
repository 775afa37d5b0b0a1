// Linked into a test program of the application layer: the application's
// hooks (AppHooks.h) and window types are installed before the first test,
// as at start-up.
#include <gtest/gtest.h>

#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/shell/AppHooks.h"
#include "CLMacGUI/shell/Documents.h"

namespace {

class AppHooksEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        OVInstallAppHooks();
        InstallShellDocumentTypes();
        RegisterListDocumentTypes();  // as the document handlers do at start-up
    }
};

testing::Environment* const gEnvironment = testing::AddGlobalTestEnvironment(new AppHooksEnvironment);

}  // namespace
