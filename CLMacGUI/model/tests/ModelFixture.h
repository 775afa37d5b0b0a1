// A molecule taken from a view's entity pools, for the model's tests.
#pragma once

#include <gtest/gtest.h>

#include "CLMacGUI/model/EntityPools.h"
#include "CLMacGUI/model/Molecule.h"
// The model reads preference keys (model radii, colours): keep the user's own
// preferences out of its tests.
#include "CLMacGUI/model/tests/support/PreferencesSandbox.h"

class MoleculeFixture : public testing::Test {
  protected:
    void SetUp() override {
        pools = initMolEntityPools();
        ASSERT_NE(pools, nullptr);
        ASSERT_EQ(addMolecule(&molecule, pools), 0);
        ASSERT_EQ(initMolecule(molecule, 1), 0);
    }
    void TearDown() override {
        freeMolecule(molecule, pools);
        freeMolEntityPools(pools);
    }
    _Center* atom(int z, double x = 0, double y = 0, double zc = 0, int geometry = kGeometryTetrahedral) {
        return insertAtom(molecule, nullptr, z, geometry, 0, x, y, zc);
    }
    _Center* freeValence(_Center* on, double x, double y, double z) {
        _Center* h = insertAtom(molecule, nullptr, 1, kGeometryTerminal, 1, x, y, z);
        insertLink(molecule, on, h, 1);
        return h;
    }
    MolEntityPools* pools = nullptr;
    _Molecule* molecule = nullptr;
};
