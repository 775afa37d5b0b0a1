// A list document of five molecules (M1 to M5) for the sheet's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/sheet/Cells.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/model/tests/support/PreferencesSandbox.h"

class SheetFixture : public testing::Test {
 protected:
  // The types are registered before NewDocument asks for one of them, and the pools exist before
  // the list and its molecules, which are made from them.
  void SetUp() override {
    RegisterListDocumentTypes();
    pools = initMolEntityPools();
    ASSERT_NE(pools, nullptr);
    ASSERT_EQ(NewDocument(&doc, 'Olst', nullptr), noErr);
    ASSERT_EQ(addMoleculeList(&list, doc, pools), 0);
    for (int i = 1; i <= 5; ++i) {
      _Molecule* m = NewListMolecule(list, pools, nullptr);
      ASSERT_NE(m, nullptr);
      const std::string name = "M" + std::to_string(i);
      ASSERT_EQ(MoleculeSetName(m, list, name.c_str()), 0);
    }
  }
  // The document goes before the pools, because its list was built with them. The null check
  // covers a SetUp that stopped early.
  void TearDown() override {
    if (doc) DisposeDocument(&doc);
    freeMolEntityPools(pools);
  }
  // Rows count from 1 as in the sheet, while the array starts at 0; the row is not checked.
  _Molecule* mol(int row) { return list->molecules[row - 1]; }
  void SetEnergy(int row, double hartree) {
    _Energy* e = NewEnergy(mol(row));
    ASSERT_NE(e, nullptr);
    e->energy = hartree;
  }
  MolEntityPools* pools = nullptr;
  _DocInfo* doc = nullptr;
  // Attached to doc by addMoleculeList, so TearDown does not free it separately.
  _MoleculeList* list = nullptr;
};
