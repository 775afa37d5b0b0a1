// A molecule list with one empty molecule (the document's) for the tests of
// the foreign structure files, and helpers that read text through a stream
// and write into a scratch folder.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "CLMacGUI/documents/CStream.h"
#include "CLMacGUI/documents/tests/TempFolder.h"
#include "CLMacGUI/formats/ForeignFile.h"
#include "CLMacGUI/formats/MDLsd.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/documents/tests/ListFixture.h"

class ForeignFixture : public ListFixture {
  protected:
    void SetUp() override {
        ListFixture::SetUp();
        first = CreateMoleculeForList(list, pools);
        ASSERT_NE(first, nullptr);
        ASSERT_EQ(MoleculeSetName(first, list, "file"), 0);
    }
    // A fresh list (tests that run a table of cases).
    void Reset() {
        TearDown();
        SetUp();
    }
    // Reads text as a file of the type ('sdf ', 'skc ', 'tgf ').
    int read(const std::string& text, uint32_t type, std::string* why = nullptr) {
        buffer = text;
        CStream stream;
        stream.fopen(buffer.data(), "rb", int32_t(buffer.size()));
        return ReadMDLStream(list, first, &stream, type, why);
    }
    // Writes through body into a file of the scratch folder; its bytes.
    template <typename Body>
    std::string write(Body body) {
        std::string path = folder.File("out");
        CStream stream;
        EXPECT_EQ(stream.fopen(path.c_str(), "wb"), 1);
        body(&stream);
        stream.fclose();
        auto bytes = ReadAll(path);
        return std::string(bytes.begin(), bytes.end());
    }
    _Molecule* molecule(int i) const { return list->molecules[i]; }
    _Center* atom(int m, int i) const { return list->molecules[m]->main->centres[i]; }
    std::string name(int i) const { return list->molecules[i]->name ? list->molecules[i]->name : ""; }
    // A new molecule of the list with atoms (atomic number, x, y, z).
    _Molecule* build(const std::vector<std::vector<double>>& atoms, const std::vector<std::vector<int>>& bonds) {
        _Molecule* m = first->main->centreCount == 0 ? first : CreateMoleculeForList(list, pools);
        for (const auto& a : atoms) insertAtom(m, nullptr, int(a[0]), 0, 0, a[1], a[2], a[3]);
        for (const auto& b : bonds) insertLink(m, m->main->centres[b[0]], m->main->centres[b[1]], b[2]);
        return m;
    }
    // Every record of the SD files (paths below the test data folder) read
    // by the codec into a fresh list's first molecule, then body(file,
    // record name). The number of records.
    template <typename Body>
    int ForEachSDRecord(std::initializer_list<const char*> files, Body body) {
        int records = 0;
        for (const char* file : files) {
            CStream stream;
            EXPECT_TRUE(stream.fopen((std::string(OV_TEST_DATA_DIR) + "/" + file).c_str(), "rb")) << file;
            CMDLsd codec;
            for (;;) {
                Reset();
                std::string name;
                if (!codec.ReadSDfile(&stream, first, name)) break;
                body(file, name);
                ++records;
            }
            stream.fclose();
        }
        return records;
    }
    std::string buffer;
    _Molecule* first = nullptr;
    TempFolder folder;
};

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}
