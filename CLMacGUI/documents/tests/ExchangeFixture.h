// A list document in pools of its own for the exchange-file tests, with a
// reader of whole files into further lists, and the fixtures' paths.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/documents/ExchangeFile.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/documents/tests/TempFolder.h"
#include "CLMacGUI/model/Molecule.h"
#include "platform/carbon/dialogs/Alerts.h"

inline std::string Fixture(const char* name) {
    return std::string(OV_SOURCE_DIR) + "/CLMacGUI/documents/tests/data/exchange/" + name;
}

inline std::vector<std::string> AlertMessages() {
    std::vector<std::string> out;
    for (const OVAlertRecord& a : OVShownAlerts()) out.push_back(a.message);
    return out;
}

inline bool Shown(const char* message) {
    for (const std::string& m : AlertMessages())
        if (m == message) return true;
    return false;
}

class ExchangeTest : public testing::Test {
  protected:
    void SetUp() override {
        RegisterListDocumentTypes();
        pools = initMolEntityPools();
        ASSERT_NE(pools, nullptr);
        list = NewList(&doc);
        OVClearAlerts();
    }
    void TearDown() override {
        for (_DocInfo*& d : extra) DisposeDocument(&d);
        if (doc) DisposeDocument(&doc);
        freeMolEntityPools(pools);
    }
    _MoleculeList* NewList(_DocInfo** d) {
        EXPECT_EQ(NewDocument(d, 'Olst', nullptr), noErr);
        _MoleculeList* l = nullptr;
        EXPECT_EQ(addMoleculeList(&l, *d, pools), 0);
        return l;
    }
    // Reads a file into a new list; the status in *status.
    _MoleculeList* Read(const std::string& path, int* status) {
        _DocInfo* d = nullptr;
        _MoleculeList* l = NewList(&d);
        extra.push_back(d);
        FILE* f = fopen(path.c_str(), "rb");
        EXPECT_NE(f, nullptr) << path;
        *status = f ? ReadExchangeFile(f, l) : -43;
        if (f) fclose(f);
        return l;
    }
    _Molecule* Add(_MoleculeList* l, const char* name) {
        _Molecule* m = NewListMolecule(l, pools, nullptr);
        EXPECT_NE(m, nullptr);
        EXPECT_EQ(MoleculeSetName(m, l, name), 0);
        return m;
    }
    MolEntityPools* pools = nullptr;
    _DocInfo* doc = nullptr;
    _MoleculeList* list = nullptr;
    std::vector<_DocInfo*> extra;
    TempFolder folder;
};
