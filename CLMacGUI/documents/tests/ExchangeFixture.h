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
#include "CLMacGUI/model/Properties.h"
#include "platform/carbon/dialogs/Alerts.h"

// Fixtures are read where they lie in the source tree, so the build has to define OV_SOURCE_DIR as
// the root that holds CLMacGUI.
inline std::string Fixture(const char* name) {
    return std::string(OV_SOURCE_DIR) + "/CLMacGUI/documents/tests/data/exchange/" + name;
}

inline std::vector<std::string> AlertMessages() {
    std::vector<std::string> out;
    for (const OVAlertRecord& a : OVShownAlerts()) out.push_back(a.message);
    return out;
}

// The whole text has to match: part of a message, or one with something added, does not count as
// shown.
inline bool Shown(const char* message) {
    for (const std::string& m : AlertMessages())
        if (m == message) return true;
    return false;
}

// The list and molecule records of golden.oxf (its surfaces aside).
inline void ExpectGoldenMolecules(const _MoleculeList* l) {
    // A failed ASSERT returns from this function alone, so a caller that goes on to use the list
    // wraps the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(l->count, 2);
    EXPECT_STREQ(l->name, "Test set");
    _Molecule* water = l->molecules[0];
    EXPECT_STREQ(water->name, "water");
    ASSERT_EQ(water->main->centreCount, 3);
    EXPECT_EQ(water->main->linkCount, 2);
    EXPECT_EQ(water->main->centres[0]->atomicNumber, 8);
    EXPECT_EQ(water->main->centres[0]->isotope, 16);
    EXPECT_DOUBLE_EQ(water->main->centres[1]->x, 0.757);
    EXPECT_STREQ(water->main->centres[1]->label, "H1");
    ASSERT_NE(water->main->centres[0]->chargeProps[0], nullptr);
    // Compared in single precision: -0.8 has no exact binary form, so a charge that passed through
    // a float would differ from the double -0.8.
    EXPECT_FLOAT_EQ(float(water->main->centres[0]->chargeProps[0]->values[0]), -0.8f);
    EXPECT_EQ(water->main->centres[0]->chargeProps[2], nullptr);
    EXPECT_STREQ(water->calc.theory, "Hartree-Fock");
    EXPECT_STREQ(water->calc.basis, "3-21G");
    ASSERT_NE(water->energies, nullptr);
    EXPECT_DOUBLE_EQ(water->energies->energy, -75.5);
    // The energies form a linked list, checked in order: -75.5, then -75.25, then an entry known
    // by its method "user-defined".
    ASSERT_NE(water->energies->next, nullptr);
    EXPECT_DOUBLE_EQ(water->energies->next->energy, -75.25);
    ASSERT_NE(water->energies->next->next, nullptr);
    EXPECT_STREQ(water->energies->next->next->method, "user-defined");
    EXPECT_EQ(water->archive.dipolePresent, 1);
    EXPECT_DOUBLE_EQ(water->archive.dipoleMagnitude, 1.85);
    EXPECT_EQ(water->vibration.present, 1);
    EXPECT_EQ(water->vibration.modeCount, 3);
    EXPECT_STREQ(propGetString(water->properties, "FREQ_LAB", 3, 1), " B2 ");
}

// Every list of a test draws on the one set of pools made in SetUp. The test's own list is in doc,
// and each list that Read makes has a document in extra.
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
        // The documents go before the pools, because their lists were made with those pools.
        for (_DocInfo*& d : extra) DisposeDocument(&d);
        if (doc) DisposeDocument(&doc);
        freeMolEntityPools(pools);
    }
    _MoleculeList* NewList(_DocInfo** d) {
        // EXPECT and not ASSERT, since a fatal assertion can only stand in a function that returns
        // void.
        EXPECT_EQ(NewDocument(d, 'Olst', nullptr), noErr);
        _MoleculeList* l = nullptr;
        EXPECT_EQ(addMoleculeList(&l, *d, pools), 0);
        return l;
    }
    // Reads a file into a new list; the status in *status.
    _MoleculeList* Read(const std::string& path, int* status) {
        _DocInfo* d = nullptr;
        _MoleculeList* l = NewList(&d);
        // TearDown disposes of the document, so the returned list lasts until the end of the test
        // and the caller frees nothing.
        extra.push_back(d);
        FILE* f = fopen(path.c_str(), "rb");
        // A path that cannot be opened gives status -43 (fnfErr) and a list still empty, so the
        // caller has a list to look at either way.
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
