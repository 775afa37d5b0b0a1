// A list of two molecules with views, in pools that stand for the main
// view's (so both count as live), for the list-wide surface and slice operations. The test
// owns the molecules: the list is freed without them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/documents/tests/support/MainPools.h"
#include "CLMacGUI/model/Molecule.h"

struct TwoMoleculeList {
    std::unique_ptr<ScopedMainPools> main;
    _MoleculeList* list = nullptr;
    _Molecule* other = nullptr;
    MolEntityPools* pools = nullptr;

    // Index 0 is a new molecule, index 1 the given one; the current molecule
    // is 0.
    void open(MolEntityPools* entityPools, _Molecule* molecule) {
        pools = entityPools;
        main = std::make_unique<ScopedMainPools>(pools);
        ASSERT_EQ(addMoleculeList(&list, nullptr, pools), 0);
        ASSERT_EQ(addMolecule(&other, pools), 0);
        ASSERT_EQ(initMolecule(other, 1), 0);
        for (_Molecule* m : {other, molecule}) {
            _MoleculeView* view = nullptr;
            ASSERT_EQ(addMoleculeView(&view, pools), 0);
            ASSERT_EQ(initMoleculeView(view, pools), 0);
            view->list = list;
            view->molecule = m;
            m->view = view;
            ASSERT_EQ(addMoleculeToList(m, list), 0);
        }
        list->current = 0;
    }
    void close() {
        if (other) freeMolecule(other, pools);
        other = nullptr;
        if (list) {
            list->count = 0;
            disposeMoleculeList(list, pools);
        }
        list = nullptr;
        main.reset();
    }
};
