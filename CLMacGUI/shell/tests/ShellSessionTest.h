// A test of the shell as the program runs it: the bundle and the menus are
// set up once for the suite, and each test works in a private temporary
// folder of its own (TMPDIR points there while it runs).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "CLMacGUI/shell/App.h"
#include "platform/carbon/menus/Menus.h"
#include "platform/cf/CFBundle.h"

class ShellSessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        OVSetMainBundlePath(OV_BUNDLE_DIR);
        Initialize(500);
    }
    static void TearDownTestSuite() { ClearMenuBar(); }

    // Makes the test's folder, "/tmp/<stem>.XXXXXX", and points TMPDIR at it.
    void MakeTestFolder(const char* stem) {
        std::string pattern = std::string("/tmp/") + stem + ".XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        setenv("TMPDIR", dir_.c_str(), 1);
    }
    void RemoveTestFolder() {
        unsetenv("TMPDIR");
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::string dir_;  // the test's own folder
};
