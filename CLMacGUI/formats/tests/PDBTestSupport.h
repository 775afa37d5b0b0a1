// PDB text for the reader tests: record lines in their columns, a fixture
// that reads text or a committed file into the list's document molecule,
// and look-ups of atoms and residues by name.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include "CLMacGUI/model/Residues.h"
#include "CLMacGUI/formats/PDBFile.h"
#include "CLMacGUI/formats/tests/ForeignFixture.h"
#include "platform/carbon/dialogs/Alerts.h"

// An ATOM (or HETATM) line; name is the 4-column field as written (" CA ",
// "CA  ", "1HB "), element the 2-column one ("" for none: the line then
// ends before column 76).
inline std::string PDBAtom(int serial, const char* name, const char* residue, char chain, int sequence, double x,
                           double y, double z, const char* element = "", char alternate = ' ',
                           const char* record = "ATOM") {
    char line[128];
    snprintf(line, sizeof line, "%-6s%5d %-4.4s%c%3.3s %c%4d    %8.3f%8.3f%8.3f", record, serial, name, alternate,
             residue, chain, sequence, x, y, z);
    std::string text = line;
    if (*element) {
        char tail[32];
        snprintf(tail, sizeof tail, "  1.00  0.00          %2.2s", element);
        text += tail;
    }
    return text + "\n";
}

inline std::string PDBHetatm(int serial, const char* name, const char* residue, char chain, int sequence, double x,
                             double y, double z, const char* element = "") {
    return PDBAtom(serial, name, residue, chain, sequence, x, y, z, element, ' ', "HETATM");
}

// "CONECT" with the atom and its partners in five columns each.
inline std::string PDBConect(std::initializer_list<int> serials) {
    std::string line = "CONECT";
    for (int s : serials) {
        char field[8];
        snprintf(field, sizeof field, "%5d", s);
        line += field;
    }
    return line + "\n";
}

// SEQRES: serial, chain, residue count and up to 13 names.
inline std::string PDBSeqres(int serial, char chain, int count, std::initializer_list<const char*> names) {
    char head[32];
    snprintf(head, sizeof head, "SEQRES %3d %c %4d  ", serial, chain, count);
    std::string line = head;
    for (const char* n : names) {
        char slot[8];
        snprintf(slot, sizeof slot, "%3.3s ", n);
        line += slot;
    }
    return line + "\n";
}

class PDBFixture : public ForeignFixture {
  protected:
    void SetUp() override {
        ForeignFixture::SetUp();
        OVClearAlerts();
    }
    void TearDown() override {
        OVClearAlerts();
        ForeignFixture::TearDown();
    }
    // Reads text through readPDBFull; the questions take the answers queued
    // with OVScriptAlertAnswer, else their default ("Don't ...").
    void readText(const std::string& text, int status = 0) {
        buffer = text;
        // An empty text reads as /dev/null (fmemopen of no bytes writes one).
        FILE* file = buffer.empty() ? fopen("/dev/null", "r") : fmemopen(&buffer[0], buffer.size(), "r");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(readPDBFull(first, file), status) << text;
        fclose(file);
    }
    void readFile(const std::string& name) { readPath(std::string(OV_TEST_DATA_DIR) + "/pdb/" + name); }
    void readPath(const std::string& path) {
        FILE* file = fopen(path.c_str(), "r");
        ASSERT_NE(file, nullptr) << path;
        EXPECT_EQ(readPDBFull(first, file), 0);
        fclose(file);
    }
    _Structure* main(int m = 0) const { return list->molecules[m]->main; }
    // The last atom of molecule m with the short label.
    _Center* named(const char* label, int m = 0) const {
        _Structure* s = main(m);
        for (int32_t i = s->centreCount - 1; i >= 0; --i)
            if (s->centres[i]->shortLabel && strcmp(s->centres[i]->shortLabel, label) == 0) return s->centres[i];
        return nullptr;
    }
    int hydrogens(int m = 0) const {
        int n = 0;
        for (int32_t i = 0; i < main(m)->centreCount; ++i) n += main(m)->centres[i]->atomicNumber == 1;
        return n;
    }
    std::vector<std::string> alertMessages() const {
        std::vector<std::string> messages;
        for (const auto& a : OVShownAlerts()) messages.push_back(a.message);
        return messages;
    }
};
