// A list document with its molecule list in pools that stand for the main
// view's (so that its molecules count as live), for the tests of lists,
// foreign files, plots, regressions and vibration frame lists.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/documents/tests/support/MainPools.h"
#include "CLMacGUI/model/tests/support/PreferencesSandbox.h"

template <typename Base = testing::Test>
struct ListFixtureOf : Base {
    void SetUp() override {
        RegisterListDocumentTypes();
        pools = initMolEntityPools();
        ASSERT_NE(pools, nullptr);
        main = std::make_unique<ScopedMainPools>(pools);
        ASSERT_EQ(NewDocument(&doc, 'Olst', nullptr), noErr);
        ASSERT_EQ(addMoleculeList(&list, doc, pools), 0);
    }
    void TearDown() override {
        if (doc) DisposeDocument(&doc);  // frees the list, its molecules and plots
        main.reset();
        freeMolEntityPools(pools);
    }
    std::unique_ptr<ScopedMainPools> main;
    MolEntityPools* pools = nullptr;
    _DocInfo* doc = nullptr;
    _MoleculeList* list = nullptr;
};
using ListFixture = ListFixtureOf<>;
