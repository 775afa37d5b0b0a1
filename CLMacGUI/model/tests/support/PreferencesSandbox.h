// Gives a test program a preferences folder of its own: $XDG_CONFIG_HOME
// points at a fresh temporary folder before the first test and the folder
// is removed after the last, so no test reads or changes the user's own
// preferences. Including this header in one source of a test program is
// enough; every test still starts with PrefsForgetAll() when it needs a
// clean slate.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/cf/CFPreferences.h"

class PreferencesSandbox : public ::testing::Environment {
public:
    void SetUp() override {
        char pattern[] = "/tmp/ov_prefs_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
        OVPreferencesResetCache();
    }
    void TearDown() override {
        OVPreferencesResetCache();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
};

inline PreferencesSandbox* const gPreferencesSandbox =
    static_cast<PreferencesSandbox*>(::testing::AddGlobalTestEnvironment(new PreferencesSandbox));
