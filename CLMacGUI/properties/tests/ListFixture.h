// A list document with its molecule list in pools that a view holds (so
// that its molecules count as live), for the tests of plots, regressions and
// vibration frame lists.
#pragma once

#include <gtest/gtest.h>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/model/tests/support/PreferencesSandbox.h"

template <typename Base = testing::Test>
struct ListFixtureOf : Base {
    void SetUp() override {
        RegisterListDocumentTypes();
        pools = initMolEntityPools();
        ASSERT_NE(pools, nullptr);
        glx.pools = pools;
        glx.isMain = 1;
        gGLXArray[0] = &glx;
        ASSERT_EQ(NewDocument(&doc, 'Olst', nullptr), noErr);
        ASSERT_EQ(addMoleculeList(&list, doc, pools), 0);
    }
    void TearDown() override {
        if (doc) DisposeDocument(&doc);  // frees the list, its molecules and plots
        freeMolEntityPools(pools);
        gGLXArray[0] = nullptr;
    }
    _glx glx{};
    MolEntityPools* pools = nullptr;
    _DocInfo* doc = nullptr;
    _MoleculeList* list = nullptr;
};
using ListFixture = ListFixtureOf<>;
