// A list document in pools of its own for the tests of Windows-version
// documents, with an import of whole documents into further lists.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/documents/WindowsDocument.h"
#include "CLMacGUI/documents/tests/TempFolder.h"
#include "CLMacGUI/model/Molecule.h"

// Gives each test new pools and an empty list document, and imports further documents into lists
// that share those pools. Documents made by Import are kept in extra, because the caller gets only
// the list; TearDown disposes of them and of doc first and frees the shared pools last.
const std::string kWindowsDocumentData = std::string(OV_SOURCE_DIR) + "/CLMacGUI/documents/tests/data/";
const std::string kTheirs = kWindowsDocumentData + "windoc/theirs.orvanta";

class WindowsDocumentTest : public testing::Test {
  protected:
    void SetUp() override {
        RegisterListDocumentTypes();
        pools = initMolEntityPools();
        list = NewList(&doc);
    }
    void TearDown() override {
        for (_DocInfo*& d : extra) DisposeDocument(&d);
        DisposeDocument(&doc);
        freeMolEntityPools(pools);
    }
    _MoleculeList* NewList(_DocInfo** d) {
        // EXPECT, since ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(NewDocument(d, 'Olst', nullptr), noErr);
        _MoleculeList* l = nullptr;
        EXPECT_EQ(addMoleculeList(&l, *d, pools), 0);
        return l;
    }
    _MoleculeList* Import(const std::string& path, int* status) {
        _DocInfo* d = nullptr;
        _MoleculeList* l = NewList(&d);
        // Recorded before the read, so a document whose import fails is disposed of too.
        extra.push_back(d);
        FSRef ref;
        // For a missing path no file is set, and the read below still runs to give its status.
        if (FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr) == noErr)
            NewFSRefPtr(&ref, &d->file);  // the document the molecules read their data from
        *status = ReadStructuredStoragePath(l, path.c_str());
        return l;
    }
    MolEntityPools* pools = nullptr;
    _DocInfo* doc = nullptr;
    _MoleculeList* list = nullptr;
    std::vector<_DocInfo*> extra;
    TempFolder folder;
};
