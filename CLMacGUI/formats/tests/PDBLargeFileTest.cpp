// PDB files past 99,999 atoms: our writer numbers them in hybrid-36 and
// reads its own file back whole; the files other programs write of that
// size (RDKit's and Open Babel's six-digit serials, OpenMM's serials
// wrapped at 100,000, PyMOL's 99999 repeated) keep every atom, and the
// CONECT records that match no one atom are left out with a note that
// counts them. The foreign files are rebuilt from the compact description
// of tools/formats/big_pdb_files.py and checked against the size and
// CRC-32 of the file the program wrote.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CLMacGUI/formats/tests/PDBTestSupport.h"

namespace {

constexpr int kWaters = 33400;

// Atom i of the lattice: O, H, H of water i / 3 (as the generator places them).
void LatticePosition(int i, double xyz[3]) {
    const int w = i / 3, k = i % 3;
    double x = double(w % 40) * 3.1, y = double(w / 40 % 40) * 3.1;
    const double z = double(w / 1600) * 3.1;
    if (k == 1) {
        x = x + 0.96;
    } else if (k == 2) {
        x = x - 0.24;
        y = y + 0.93;
    }
    xyz[0] = x, xyz[1] = y, xyz[2] = z;
}

// One file of the description: how its serials are numbered, its lines
// and what a reader should make of it.
struct BigForm {
    std::string name;
    int waters = 0;
    unsigned long size = 0, crc = 0;
    std::string atomRule, conectRule, residueRule;
    int bonds = 0, unmatched = 0;
    std::vector<std::string> head, between, tail;
    std::string atomTemplates[3];
    std::vector<std::string> conectTemplates;
    std::map<size_t, std::string> exceptions;  // line index -> text
};

std::vector<BigForm> ReadForms() {
    std::string all;
    gzFile packed = gzopen((std::string(OV_TEST_DATA_DIR) + "/pdb/big_forms.txt.gz").c_str(), "rb");
    if (!packed) return {};
    char chunk[65536];
    for (int n; (n = gzread(packed, chunk, sizeof chunk)) > 0;) all.append(chunk, size_t(n));
    gzclose(packed);
    std::vector<BigForm> forms;
    std::istringstream in(all);
    std::string line;
    auto take = [&](std::vector<std::string>* lines, const std::string& count) {
        for (int k = std::stoi(count); k > 0 && std::getline(in, line); --k) lines->push_back(line);
    };
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "@@@") {
            forms.emplace_back();
            std::string key;
            words >> forms.back().name >> key >> forms.back().waters >> key >> forms.back().size >> key >>
                forms.back().crc;
        } else if (forms.empty() || word.empty() || word[0] == '#') {
            continue;
        } else if (word == "serials") {
            std::string key;
            words >> forms.back().atomRule >> forms.back().conectRule >> key >> forms.back().residueRule;
        } else if (word == "expect") {
            std::string key;
            words >> key >> forms.back().bonds >> key >> forms.back().unmatched;
        } else if (word == "head" || word == "between" || word == "tail") {
            std::string count;
            words >> count;
            take(word == "head" ? &forms.back().head : word == "between" ? &forms.back().between : &forms.back().tail,
                 count);
        } else if (word == "atom") {
            const int kind = line[5] - '0';
            forms.back().atomTemplates[kind] = line.substr(7);
        } else if (word == "conect") {
            forms.back().conectTemplates.push_back(line.substr(7));
        } else if (word == "line") {
            size_t index = 0;
            words >> index;
            forms.back().exceptions[index] = line.substr(line.find(' ', 5) + 1);
        }
    }
    return forms;
}

// The serial of atom i under a rule: plain i + 1, wrapped at 100,000, or
// capped at 99,999.
int Serial(const std::string& rule, int i) {
    if (rule == "wrap") return (i + 1) % 100000;
    if (rule == "cap") return std::min(i + 1, 99999);
    return i + 1;
}

std::string Printed(const char* format, double value) {
    char text[32];
    snprintf(text, sizeof text, format, value);
    return text;
}

std::string Printed(int value, int width) {
    char text[32];
    snprintf(text, sizeof text, "%*d", width, value);
    return text;
}

// The template with each "{key}" replaced.
std::string Filled(std::string text, const std::map<std::string, std::string>& values) {
    for (const auto& [key, value] : values) {
        for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
    }
    return text;
}

std::string Rebuilt(const BigForm& form) {
    std::vector<std::string> lines = form.head;
    for (int i = 0; i < 3 * form.waters; ++i) {
        double xyz[3];
        LatticePosition(i, xyz);
        int residue = (i / 3 + 1) % 65536;
        if (residue > 32767) residue -= 65536;
        lines.push_back(Filled(form.atomTemplates[i % 3],
                               {{"{s}", Printed(Serial(form.atomRule, i), 5)},
                                {"{r}", Printed(residue, 4)},
                                {"{x}", Printed("%8.3f", xyz[0])},
                                {"{y}", Printed("%8.3f", xyz[1])},
                                {"{z}", Printed("%8.3f", xyz[2])}}));
    }
    lines.insert(lines.end(), form.between.begin(), form.between.end());
    for (int w = 0; w < form.waters; ++w)
        for (const std::string& conect : form.conectTemplates)
            lines.push_back(Filled(conect, {{"{o}", Printed(Serial(form.conectRule, 3 * w), 5)},
                                            {"{h1}", Printed(Serial(form.conectRule, 3 * w + 1), 5)},
                                            {"{h2}", Printed(Serial(form.conectRule, 3 * w + 2), 5)}}));
    lines.insert(lines.end(), form.tail.begin(), form.tail.end());
    for (const auto& [index, text] : form.exceptions)
        if (index < lines.size()) lines[index] = text;
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

class PDBLargeFileTest : public PDBFixture {
  protected:
    // readPDBFull of the text; its status, why it refused (the file itself
    // is too long for a message).
    int readBig(const std::string& text, std::string* why) {
        buffer = text;
        FILE* file = fmemopen(&buffer[0], buffer.size(), "r");
        if (!file) return -999;
        const int status = readPDBFull(first, file, why);
        fclose(file);
        return status;
    }
    int bonds() const {
        int n = 0;
        for (int32_t i = 0; i < main()->linkCount; ++i) n += main()->links[i]->order != 0;
        return n;
    }
    int heavy() const {
        int n = 0;
        for (int32_t i = 0; i < main()->centreCount; ++i) n += main()->centres[i]->atomicNumber > 1;
        return n;
    }
    // The explanation of the note about CONECT records left out, or "".
    std::string leftOutNote() const {
        for (const auto& alert : OVShownAlerts())
            if (alert.message == "Some bonds of \"file\" were left out.") return alert.explanation;
        return "";
    }
};

// 100,200 atoms saved by our writer open again whole: serials past 99,999
// in hybrid-36, every bond of the CONECT records back.
TEST_F(PDBLargeFileTest, OurOwnFileOfMoreThan99999AtomsReadsBack) {
    for (int i = 0; i < 3 * kWaters; ++i) {
        double xyz[3];
        LatticePosition(i, xyz);
        ASSERT_NE(insertAtom(first, nullptr, i % 3 ? 1 : 8, 0, 0, xyz[0], xyz[1], xyz[2]), nullptr);
        if (i % 3) {
            ASSERT_NE(insertLink(first, main()->centres[i - i % 3], main()->centres[i], 1), nullptr);
        }
    }
    char* bytes = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&bytes, &size);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(WritePDBText(out, first), 0);
    fclose(out);
    const std::string text(bytes, size);
    free(bytes);
    EXPECT_NE(text.find("\nHETATM99999  H   UNK "), std::string::npos);
    EXPECT_NE(text.find("\nHETATMA0000  O   UNK "), std::string::npos) << "atom 100,000: the hybrid-36 serial";
    EXPECT_NE(text.find("\nHETATMA005K  H   UNK "), std::string::npos) << "atom 100,200";
    EXPECT_NE(text.find("\nCONECTA005IA005JA005K\n"), std::string::npos);

    Reset();
    OVClearAlerts();
    std::string why;
    ASSERT_EQ(readBig(text, &why), 0) << why;
    EXPECT_EQ(main()->centreCount, 3 * kWaters);
    EXPECT_EQ(heavy(), kWaters);
    EXPECT_EQ(bonds(), 2 * kWaters);
    EXPECT_EQ(leftOutNote(), "");
    double xyz[3];
    LatticePosition(3 * kWaters - 1, xyz);
    EXPECT_NEAR(main()->centres[3 * kWaters - 1]->x, xyz[0], 1e-9);
    EXPECT_TRUE(isBonded(main()->centres[3 * kWaters - 1], main()->centres[3 * kWaters - 3]));
}

// A structure of more atoms than five columns can number is refused before
// anything is written (its count alone is set: nothing else is read).
TEST_F(PDBLargeFileTest, MoreAtomsThanTheLastSerialWriteNothing) {
    char* bytes = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&bytes, &size);
    ASSERT_NE(out, nullptr);
    first->main->centreCount = int32_t(kPDBLastSerial + 1);
    EXPECT_EQ(WritePDBText(out, first), -50);
    first->main->centreCount = 0;
    fclose(out);
    EXPECT_EQ(size, 0u);
    free(bytes);
}

// Each foreign form keeps all 100,200 atoms; the bonds whose CONECT
// serials name one atom are read, the records that do not are counted in
// one note.
TEST_F(PDBLargeFileTest, ForeignFilesOfMoreThan99999AtomsKeepEveryAtom) {
    const std::vector<BigForm> forms = ReadForms();
    ASSERT_EQ(forms.size(), 4u);
    for (const BigForm& form : forms) {
        ASSERT_EQ(form.waters, kWaters) << form.name;
        const std::string text = Rebuilt(form);
        ASSERT_EQ(text.size(), form.size) << form.name << ": the description rebuilds the file written";
        ASSERT_EQ(crc32(0, reinterpret_cast<const Bytef*>(text.data()), uInt(text.size())), form.crc) << form.name;
        Reset();
        OVClearAlerts();
        std::string why;
        EXPECT_EQ(readBig(text, &why), 0) << form.name << ": " << why;
        EXPECT_EQ(main()->centreCount, 3 * kWaters) << form.name;
        EXPECT_EQ(heavy(), kWaters) << form.name;
        EXPECT_EQ(bonds(), form.bonds) << form.name;
        if (form.unmatched == 0) {
            EXPECT_EQ(leftOutNote(), "") << form.name;
        } else {
            EXPECT_EQ(leftOutNote(), std::to_string(form.unmatched) +
                                         " CONECT records of the file name serial numbers that no atom or more than "
                                         "one atom carries; the bonds to those serials were left out.")
                << form.name;
        }
        double xyz[3];
        LatticePosition(3 * kWaters - 1, xyz);
        EXPECT_NEAR(main()->centres[3 * kWaters - 1]->y, xyz[1], 1e-3) << form.name << ": the last atom's columns";
    }
}

}  // namespace
