// Sybyl mol and mol2 files: typing for export, the two readers and writers,
// the question about untyped atoms, and Open Babel's mol2 copies of the SD
// fixtures read against RDKit's readings and typed against Open Babel.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CLMacGUI/documents/CStream.h"
#include "CLMacGUI/formats/MDLsd.h"
#include "CLMacGUI/model/CalcSetup.h"
#include "CLMacGUI/formats/ForeignText.h"
#include "CLMacGUI/formats/SybylMol.h"
#include "CLMacGUI/model/SybylTypes.h"
#include "CLMacGUI/formats/tests/ForeignFixture.h"
#include "CLMacGUI/formats/tests/ReferenceReadings.h"
#include "CLMacGUI/formats/tests/SaltFixtures.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/model/Preferences.h"
#include "platform/carbon/dialogs/Alerts.h"

namespace {

class SybylFileTest : public ForeignFixture {
  protected:
    void SetUp() override {
        ForeignFixture::SetUp();
        OVClearAlerts();
    }
    int readText(const std::string& text, bool mol2, std::string* why = nullptr) {
        buffer = text;
        FILE* file = fmemopen(buffer.data(), buffer.size(), "r");
        if (!file) return -999;
        int status = mol2 ? ReadSybylMol2File(first, file, why) : ReadSybylMolFile(first, file, why);
        fclose(file);
        return status;
    }
    // The typed molecule's text, written without the question.
    std::string written(_Molecule* m, bool mol2, int option = -1) {
        SybylTyping typing;
        int untypedAtoms, untypedBonds;
        EXPECT_GE(TypeSybylStructure(m, &typing, &untypedAtoms, &untypedBonds, mol2), 0);
        for (int& t : typing.atomTypes)
            if (t <= 0) t = kSybylDummy;
        char* text = nullptr;
        size_t size = 0;
        FILE* file = open_memstream(&text, &size);
        EXPECT_EQ(mol2 ? WriteSybylMol2Text(file, m, typing, option) : WriteSybylMolText(file, m, typing), 0);
        fclose(file);
        std::string out(text, size);
        free(text);
        return out;
    }
    // Atoms (atomic number, geometry code) and bonds (ends, order) typed.
    std::vector<int> types(const std::vector<SybylAtomIn>& atoms, const std::vector<SybylBondIn>& bonds,
                           std::vector<int>* bondTypes = nullptr, int* untyped = nullptr) {
        std::vector<int> out, bondOut;
        int ua = 0, ub = 0;
        int n = xtosybyl(atoms, bonds, &out, &bondOut, &ua, &ub);
        EXPECT_EQ(n, ua + ub);
        if (bondTypes) *bondTypes = bondOut;
        if (untyped) *untyped = n;
        return out;
    }
};

TEST(SybylTypeTexts, TextsToNumbersAndBack) {
    const struct {
        const char* text;
        int number;
    } texts[] = {{"c.AR", 3}, {"C.ar", 3}, {"N.pl3", 19}, {"Fe", 60}, {"Co.oh", 61}, {"Xx", 0}, {"", 0},
                 {"Du", 26},  {"LP", 20},  {"Cl", 15},    {"Se", 68}, {"Hg.x.y", 114}, {"Abc", 0}, {".3", 0}};
    for (const auto& t : texts) EXPECT_EQ(sybylmne2sybyl(t.text), t.number) << t.text;
    const struct {
        int number;
        const char* symbol;
        const char* text;
    } names[] = {{3, "C", "C.ar"}, {13, "H", "H"},     {20, "LP", "LP"},     {26, "Du", "Du"},  {31, "N", "N.4"},
                 {33, "", ""},     {60, "Fe", "Fe"},   {138, "Rf", "Rf"},    {143, "Une", "Une"}, {144, "", ""},
                 {-1, "", ""},     {0, "", ""}};
    for (const auto& n : names) {
        EXPECT_STREQ(sybylAtomSymbol(n.number), n.symbol) << n.number;
        EXPECT_STREQ(sybylAtomTypeText(n.number), n.text) << n.number;
    }
    EXPECT_STREQ(sybylBondText(4), "am");
    EXPECT_STREQ(sybylBondText(9), "un");
    EXPECT_STREQ(sybylBondText(11), "");
}

TEST_F(SybylFileTest, TypingByElementAndBonds) {
    std::vector<int> bondTypes;
    int untyped = 0;
    // Acetamide stored with the C-N bond both ways round: N.am and "am".
    for (bool reversed : {false, true}) {
        std::vector<SybylAtomIn> atoms = {{6, 4}, {6, 3}, {8, 3}, {7, 3}, {1, 1}, {1, 1}};
        SybylBondIn cn = reversed ? SybylBondIn{3, 1, 1} : SybylBondIn{1, 3, 1};
        auto t = types(atoms, {{0, 1, 1}, {1, 2, 2}, cn, {3, 4, 1}, {3, 5, 1}}, &bondTypes, &untyped);
        EXPECT_EQ(t, (std::vector<int>{-4, 2, 9, 28, 13, 13})) << "the methyl lacks its hydrogens";
        EXPECT_EQ(bondTypes[2], kSybylBondAmide) << reversed;
        EXPECT_EQ(untyped, 1);
    }
    // Benzene-like carbon (single + two aromatic) and a three-single trigonal carbon.
    auto t = types({{6, 3}, {6, 3}, {6, 3}, {1, 1}, {6, 3}, {1, 1}, {1, 1}, {1, 1}},
                   {{0, 1, 5}, {0, 2, 5}, {0, 3, 1}, {4, 5, 1}, {4, 6, 1}, {4, 7, 1}}, &bondTypes);
    EXPECT_EQ(t[0], 3);
    EXPECT_EQ(t[4], 3);
    EXPECT_EQ(bondTypes[0], 5);
    // Sulfone, sulfoxide, sulfide and thione sulfur.
    t = types({{16, 4}, {8, 3}, {8, 3}, {6, 4}, {6, 4}}, {{0, 1, 2}, {0, 2, 2}, {0, 3, 1}, {0, 4, 1}});
    EXPECT_EQ(t[0], 30);
    t = types({{16, 4}, {8, 3}, {6, 4}, {6, 4}}, {{0, 1, 2}, {0, 2, 1}, {0, 3, 1}});
    EXPECT_EQ(t[0], 29);
    // An oxygen or a sulfur of two single bonds is sp3 whatever geometry
    // code the coordinates gave it (methanol's short bonds read trigonal).
    for (int geometry : {4, 3, 2, 0}) {
        t = types({{16, geometry}, {6, 4}, {6, 4}}, {{0, 1, 1}, {0, 2, 1}});
        EXPECT_EQ(t[0], 10) << geometry;
        t = types({{8, geometry}, {6, 4}, {1, 1}}, {{0, 1, 1}, {0, 2, 1}});
        EXPECT_EQ(t[0], 8) << geometry;
    }
    // A sulfone whose second double bond goes to a carbon is no "S.O2".
    t = types({{16, 4}, {8, 3}, {6, 3}, {6, 4}, {6, 4}}, {{0, 1, 2}, {0, 2, 2}, {0, 3, 1}, {0, 4, 1}});
    EXPECT_LE(t[0], 0);
    // Iron and a quadruple bond stay untyped; a lone dummy is "Du".
    t = types({{26, 6}, {6, 1}, {0, 0}}, {{0, 1, 4}}, &bondTypes, &untyped);
    EXPECT_EQ(t[0], -6);
    EXPECT_EQ(t[2], 26);
    EXPECT_EQ(bondTypes[0], kSybylBondUnknown);
    EXPECT_EQ(untyped, 3);
    // Bond ends outside the atoms count for nothing.
    t = types({{1, 1}}, {{0, 7, 1}}, &bondTypes);
    EXPECT_LE(t[0], 0);
}

TEST_F(SybylFileTest, OldFormatReads) {
    const std::string text =
        "   4 MOL x 0\n"
        "   1   2   0.0 0.0 0.0 C1\n"
        "   2   9   1.2 0.0 0.0 O2\n"
        "   3  13  -0.5 0.9 0.0 H3\n"
        "   4  60   9.0 9.0 9.0 Fe4\n"
        "   3 MOL\n"
        "   1   1   2   2\n"
        "   2   1   3   1\n"
        "   3   1   4  10\n";
    ASSERT_EQ(readText(text, false), 0);
    _Structure* main = first->main;
    ASSERT_EQ(main->centreCount, 4);
    EXPECT_EQ(main->linkCount, 2) << "\"nc\" (10) makes no bond";
    EXPECT_EQ(atom(0, 0)->atomicNumber, 6);
    EXPECT_EQ(atom(0, 0)->geometry, 3);
    EXPECT_EQ(atom(0, 3)->atomicNumber, 26);
    EXPECT_EQ(atom(0, 3)->geometry, 0) << "no bonds: its bond count";
    EXPECT_TRUE(atom(0, 2)->flags & kCenterFreeValence);
    EXPECT_NE(atom(0, 0)->label, nullptr);
    // Cut short: what was read stays, the message names the line.
    Reset();
    std::string why;
    EXPECT_EQ(readText(text.substr(0, text.find("   1   1   2")), false, &why), -39);
    EXPECT_EQ(first->main->centreCount, 4);
    EXPECT_EQ(why, "line 7: the file ends before bond 1 of 3");
    Reset();
    EXPECT_EQ(readText("   2 MOL x 0\n   1   1   0 0 0 C1\n   2 junk\n", false, &why), -39);
    EXPECT_EQ(first->main->centreCount, 0) << "a damaged line refuses the file";
    EXPECT_EQ(why, "line 3: the atom line is too short for its fields");
}

TEST_F(SybylFileTest, Mol2Reads) {
    const std::string text =
        "# comment\n@<TRIPOS>MOLECULE\nethyne oxide\n 4 3 1\nSMALL\n\n@<TRIPOS>ATOM\n"
        "1 C1 0 0 0 C.1\n2 C2 1.2 0 0 c.1\n3 X3 0 1 0 Fe\n4 X4 0 2 0 Any\n"
        "@<TRIPOS>BOND\n1 1 2 3\n2 1 3 nc\n3 2 4 Ar\n";
    ASSERT_EQ(readText(text, true), 0);
    EXPECT_EQ(name(0), "ethyne oxide");
    ASSERT_EQ(first->main->centreCount, 4);
    ASSERT_EQ(first->main->linkCount, 2);
    EXPECT_EQ(first->main->links[0]->order, 3);
    EXPECT_EQ(first->main->links[1]->order, 5);
    EXPECT_EQ(atom(0, 1)->geometry, 2) << "c.1 read without case";
    EXPECT_EQ(atom(0, 2)->atomicNumber, 26);
    EXPECT_EQ(atom(0, 2)->geometry, 0) << "a bare element takes its bond count";
    EXPECT_EQ(atom(0, 3)->atomicNumber, 0);
    EXPECT_EQ(atom(0, 3)->geometry, 1);
    // An empty title keeps the name; a taken one is made unique in the list.
    Reset();
    ASSERT_EQ(readText("@<TRIPOS>MOLECULE\n\n0 0\n", true), 0);
    EXPECT_EQ(name(0), "file");
    Reset();
    _Molecule* other = CreateMoleculeForList(list, pools);
    ASSERT_EQ(MoleculeSetName(other, list, "taken"), 0);
    ASSERT_EQ(readText("@<TRIPOS>MOLECULE\ntaken\n0 0\n", true), 0);
    EXPECT_EQ(name(0), "taken copy");
    // More than six bonds: geometry 50.
    Reset();
    std::string many = "@<TRIPOS>MOLECULE\nm\n8 7\n@<TRIPOS>ATOM\n1 S 0 0 0 S\n";
    for (int i = 2; i <= 8; ++i) many += std::to_string(i) + " F " + std::to_string(i) + " 0 0 F\n";
    many += "@<TRIPOS>BOND\n";
    for (int i = 2; i <= 8; ++i) many += std::to_string(i) + " 1 " + std::to_string(i) + " 1\n";
    ASSERT_EQ(readText(many, true), 0);
    EXPECT_EQ(atom(0, 0)->geometry, 50);
    // A missing section names the line after the last one read.
    Reset();
    std::string why;
    EXPECT_EQ(readText("@<TRIPOS>MOLECULE\nm\n2 1\n@<TRIPOS>ATOM\n1 C 0 0 0 C.3\n", true, &why), -39);
    EXPECT_EQ(first->main->centreCount, 1);
    EXPECT_EQ(why, "line 6: the file ends before atom 2 of 2");
}

TEST_F(SybylFileTest, WritersTextsAndReadingBack) {
    // Formaldehyde with a Mulliken charge on the oxygen and an iron.
    _Molecule* m = build({{6, 0, 0, 0}, {8, 1.2, 0, 0}, {1, -0.5, 0.9, 0}, {1, -0.5, -0.9, 0}, {26, 5, 5, 5}},
                         {{0, 1, 2}, {0, 2, 1}, {0, 3, 1}});
    for (int i = 0; i < 4; ++i) m->main->centres[i]->geometry = i == 0 ? 3 : i == 1 ? 3 : 1;
    addChargeProperty(m->main->centres[1], -0.4321, 1);
    const std::string mol = written(m, false);
    EXPECT_EQ(mol,
              "   5 MOL file                                              0\n"
              "   1   2   0.0000   0.0000   0.0000 C1 \n"
              "   2   9   1.2000   0.0000   0.0000 O2 \n"
              "   3  13  -0.5000   0.9000   0.0000 H3 \n"
              "   4  13  -0.5000  -0.9000   0.0000 H4 \n"
              "   5  60   5.0000   5.0000   5.0000 Fe5 \n"
              "   3 MOL\n"
              "   1   1   2            2\n"
              "   2   1   3            1\n"
              "   3   1   4            1\n"
              "   0 MOL\n");
    const std::string mol2 = written(m, true, 1);
    auto lines = Lines(mol2);
    ASSERT_GE(lines.size(), 22u);
    EXPECT_EQ(lines[1], "#\tFile Created by: OrvantaModel Export");
    EXPECT_EQ(lines[4], "@<TRIPOS>MOLECULE");
    EXPECT_EQ(lines[7], "SMALL");
    EXPECT_EQ(lines[8], "MULLIKEN_CHARGES");
    EXPECT_EQ(lines[9], "****");
    EXPECT_EQ(lines[13], "@<TRIPOS>ATOM");
    EXPECT_EQ(lines[14], "    1   C1         0.000000000     0.000000000     0.000000000     C.2   1  file");
    EXPECT_EQ(lines[15],
              "    2   O2         1.200000000     0.000000000     0.000000000     O.2   1  file   -0.432100");
    EXPECT_EQ(lines[18], "    5   Fe5        5.000000000     5.000000000     5.000000000      Fe   1  file")
        << "an untyped metal keeps its element in mol2";
    EXPECT_EQ(lines[21], "@<TRIPOS>BOND");
    EXPECT_EQ(lines[22], "    1      1      2    2");
    for (auto [option, kind] : {std::pair<int, const char*>{0, "NO_CHARGES"}, {-1, "NO_CHARGES"}, {3, "NO_CHARGES"}})
        EXPECT_EQ(Lines(written(m, true, option))[8], kind) << option;
    addChargeProperty(m->main->centres[1], 0.25, 0);
    EXPECT_EQ(Lines(written(m, true, 0))[8], "USER_CHARGES");
    // Both read back into the same structure.
    const std::string texts[] = {written(m, false, 1), written(m, true, 1)};
    for (bool asMol2 : {false, true}) {
        const std::string& text = texts[asMol2];
        Reset();
        ASSERT_EQ(readText(text, asMol2), 0) << asMol2;
        ASSERT_EQ(first->main->centreCount, 5);
        ASSERT_EQ(first->main->linkCount, 3);
        EXPECT_EQ(first->main->links[0]->order, 2);
        EXPECT_EQ(atom(0, 4)->atomicNumber, 26) << "an untyped atom keeps its element in both formats";
    }
}

// The old format names every real atom by its element, typed or not
// (never "Du"): methanol's oxygen, which the coordinates make trigonal, a
// carboxylate's charged oxygen, a selenium and a lone sodium ion read
// back as the elements written, with their geometry codes set as a
// molfile reading sets them.
TEST_F(SybylFileTest, OldFormatWritesEveryRealAtomAsItsElement) {
    struct Case {
        const char* name;
        std::vector<std::vector<double>> atoms;  // atomic number, x, y, z
        std::vector<std::vector<int>> bonds;
        std::vector<std::pair<int, int>> charges;  // atom, formal charge
    };
    const Case cases[] = {
        {"methanol",
         {{6, 0, 0, 0}, {8, 1.42, 0, 0}, {1, 1.75, 0.9, 0}, {1, -0.36, 1.03, 0}, {1, -0.36, -0.51, 0.89},
          {1, -0.36, -0.51, -0.89}},
         {{0, 1, 1}, {1, 2, 1}, {0, 3, 1}, {0, 4, 1}, {0, 5, 1}},
         {}},
        {"sodium acetate",
         {{6, 0, 0, 0}, {6, 1.5, 0, 0}, {8, 2.1, 1.1, 0}, {8, 2.1, -1.1, 0}, {11, 5, 0, 0}},
         {{0, 1, 1}, {1, 2, 2}, {1, 3, 1}},
         {{3, -1}, {4, 1}}},
        {"dimethyl selenide", {{34, 0, 0, 0}, {6, 1.95, 0, 0}, {6, -0.5, 1.9, 0}}, {{0, 1, 1}, {0, 2, 1}}, {}},
    };
    for (const Case& c : cases) {
        Reset();
        _Molecule* m = build(c.atoms, c.bonds);
        for (auto [atom, charge] : c.charges) m->main->centres[atom]->formalCharge = CFraction(charge, 1);
        ForeignSetGeometryCodes(m->main);
        const std::string text = written(m, false);
        EXPECT_EQ(text.find(" Du"), std::string::npos) << c.name << "\n" << text;
        Reset();
        ASSERT_EQ(readText(text, false), 0) << c.name;
        ASSERT_EQ(first->main->centreCount, int(c.atoms.size())) << c.name;
        for (size_t i = 0; i < c.atoms.size(); ++i)
            EXPECT_EQ(atom(0, int(i))->atomicNumber, int(c.atoms[i][0])) << c.name << " atom " << i + 1;
    }
}

// Sulfone and sulfoxide sulfur go out under their Tripos names, which RDKit
// reads ("S.O2" beside a sulfonate's O.co2 oxygens it refuses), and read
// back as the same types.
TEST_F(SybylFileTest, Mol2SulfurTypesUseTheTriposNames) {
    const struct {
        std::vector<std::vector<double>> atoms;
        std::vector<std::vector<int>> bonds;
        const char* type;
    } cases[] = {
        {{{16, 0, 0, 0}, {8, 1.4, 0, 0}, {8, -1.4, 0, 0}, {6, 0, 1.8, 0}, {6, 0, -1.8, 0}},
         {{0, 1, 2}, {0, 2, 2}, {0, 3, 1}, {0, 4, 1}}, "S.o2"},
        {{{16, 0, 0, 0}, {8, 1.4, 0, 0}, {6, 0, 1.8, 0}, {6, 0, -1.8, 0}}, {{0, 1, 2}, {0, 2, 1}, {0, 3, 1}}, "S.o"},
    };
    for (const auto& c : cases) {
        Reset();
        _Molecule* m = build(c.atoms, c.bonds);
        for (int32_t i = 0; i < m->main->centreCount; ++i)
            m->main->centres[i]->geometry = m->main->centres[i]->atomicNumber == 8 ? 3 : 4;
        const std::string text = written(m, true);
        const std::string sulfur = Lines(text)[14];
        EXPECT_EQ(sulfur.substr(sulfur.find("   1  file") - 5, 5), std::string(5 - strlen(c.type), ' ') + c.type)
            << sulfur;
        Reset();
        ASSERT_EQ(readText(text, true), 0) << text;
        EXPECT_EQ(atom(0, 0)->atomicNumber, 16);
        EXPECT_EQ(atom(0, 0)->geometry, 4) << c.type << " read back without case";
    }
}

// Opened through the data-file dispatch: a failed read says where, and a
// molecule with atoms stays open.
TEST_F(SybylFileTest, ReadThroughTheDispatch) {
    const struct {
        uint32_t type;
        const char* text;
        int status;
        const char* why;
    } cases[] = {
        {'Sybl', "   2 MOL x 0\n   1   1   0 0 0 C1\n", 0, "line 3: the file ends before atom 2 of 2"},
        {'Syb2', "@<TRIPOS>MOLECULE\nm\n1 0\n@<TRIPOS>ATOM\n1 C 0 0\n", -39, "line 5: the atom line is too short for its fields"},
        {'Macr', "h\n 3 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n", 0, ""},
    };
    for (const auto& c : cases) {
        Reset();
        OVClearAlerts();
        _DocInfo document{};
        document.type = c.type;
        buffer = c.text;
        FILE* file = fmemopen(buffer.data(), buffer.size(), "r");
        EXPECT_EQ(ReadForeignFile(&document, first, file), c.status) << c.text;
        fclose(file);
        if (!*c.why) {
            EXPECT_TRUE(OVShownAlerts().empty());
            EXPECT_EQ(first->main->centreCount, 1);
            continue;
        }
        ASSERT_EQ(OVShownAlerts().size(), 1u) << c.text;
        EXPECT_EQ(OVShownAlerts()[0].message, "OrvantaModel could not read all of \"this file\".");
        EXPECT_EQ(OVShownAlerts()[0].explanation, c.why);
    }
}

std::string Data(const std::string& name) { return std::string(OV_TEST_DATA_DIR) + "/" + name; }

// The type column of a mol2 file's atom lines.
std::vector<std::string> Mol2Types(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> types;
    std::string line;
    bool atoms = false;
    while (std::getline(in, line)) {
        if (line.rfind("@<TRIPOS>", 0) == 0) {
            atoms = line == "@<TRIPOS>ATOM";
            continue;
        }
        std::istringstream fields(line);
        std::string serial, name, x, y, z, type;
        if (atoms && fields >> serial >> name >> x >> y >> z >> type) types.push_back(type);
    }
    return types;
}

TEST_F(SybylFileTest, OpenBabelCopiesReadAsRDKitReadsTheirRecords) {
    const auto references = ReadReferenceMolecules(Data("sybyl/rdkit_readings.txt"));
    ASSERT_EQ(references.size(), 20u);
    for (const auto& ref : references) {
        Reset();
        FILE* file = fopen(Data("sybyl/" + ref.name + ".mol2").c_str(), "r");
        ASSERT_NE(file, nullptr) << ref.name;
        std::string why;
        EXPECT_EQ(ReadSybylMol2File(first, file, &why), 0) << ref.name << ": " << why;
        fclose(file);
        ExpectSameAsReference(first, ref);
    }
}

// Our types of the SD records (as our MDL reader reads them) against Open
// Babel's in its mol2 copies, for the records that carry their hydrogens
// (cdk2, egfr): the pubchem and nci records leave them implicit, our SD
// reader keeps them so, and the typing counts the bonds present, so their
// atoms short of hydrogens are untyped by design. The differences, each
// with its reason:
struct KnownDifference {
    const char* ours;
    const char* openBabel;
    const char* reason;
};
const KnownDifference kKnownDifferences[] = {
    {"C.2", "C.ar",
     "the records are Kekule structures; the typing reads the bonds as stored, it perceives no aromaticity"},
    {"N.2", "N.ar", "a pyridine-type ring nitrogen of a Kekule structure, as C.2 for C.ar"},
    {"N.pl3", "N.ar", "a pyrrole-type ring nitrogen: three single bonds, trigonal, which the typing table calls N.pl3"},
    {"S.3", "S.2", "a thiophene sulfur: two single bonds; Open Babel types aromatic sulfur S.2"},
};

// Open Babel's mol2 copies of 200 charged NCI structures (nitro groups,
// ammonium, pyridinium, iminium, carboxylates, N-oxides, metal-bound
// oxygens; tools/formats/mol2_charges.py) read with every atom's formal
// charge as RDKit reads the structure: mol2 files carry none, so they come
// from the N.4 and O.co2 types and the valences.
TEST_F(SybylFileTest, Mol2ChargesAsRDKitReadsTheStructures) {
    const std::string data = std::string(OV_TEST_DATA_DIR) + "/sybyl/";
    gzFile packed = gzopen((data + "openbabel_charged.mol2.gz").c_str(), "rb");
    ASSERT_NE(packed, nullptr);
    std::string all;
    char chunk[65536];
    for (int n; (n = gzread(packed, chunk, sizeof chunk)) > 0;) all.append(chunk, size_t(n));
    gzclose(packed);
    std::vector<std::string> files;
    for (size_t at = all.find("@<TRIPOS>MOLECULE"); at != std::string::npos;) {
        const size_t next = all.find("@<TRIPOS>MOLECULE", at + 1);
        files.push_back(all.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    ASSERT_EQ(files.size(), 200u);
    std::ifstream table(data + "openbabel_charged.txt");
    std::string line;
    size_t record = 0;
    int charged = 0;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#') continue;
        ASSERT_LT(record, files.size());
        Reset();
        ASSERT_EQ(readText(files[record], true), 0) << line;
        std::map<int, int> wanted;
        std::istringstream fields(line.substr(line.find('\t') + 1));
        for (std::string entry; fields >> entry;)
            wanted[std::stoi(entry.substr(0, entry.find(':')))] = std::stoi(entry.substr(entry.find(':') + 1));
        for (int32_t i = 0; i < first->main->centreCount; ++i) {
            const CFraction q = atom(0, i)->formalCharge;
            const int got = q.numerator == kFormalChargeUnset ? 0 : q.numerator;
            EXPECT_EQ(got, wanted.count(i) ? wanted[i] : 0) << line << " atom " << i;
            charged += got != 0;
        }
        ++record;
    }
    EXPECT_EQ(record, 200u);
    EXPECT_GT(charged, 300);
}

// Charged groups (carboxylates, ammonium, nitro, pyridinium) written to
// mol2: their charged atoms carry the types that Open Babel and RDKit both
// read back as the record's charges (tools/formats/mol2_charges.py
// make-written, written_charges.txt); an acetate's O- was once written as
// a bare "O" that Open Babel read as a radical. Our reader gets the charges
// back as well (a carboxylate's charge on either oxygen).
// A radical O or S of one bond (methoxyl, methanethiyl) is written with a
// charge entry of 0, so it reads back neutral, not as the anion a lone O
// or S of one bond is taken for when a file states no charges.
TEST_F(SybylFileTest, Mol2RadicalsOfOneBondReadBackNeutral) {
    for (int z : {8, 16}) {
        Reset();
        _Molecule* m = build({{6, 0, 0, 0}, {double(z), 1.43, 0, 0}, {1, -0.36, 1.03, 0}, {1, -0.36, -0.51, 0.89},
                              {1, -0.36, -0.51, -0.89}},
                             {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}});
        SetMultiplicityFromRadicals(m, 1);
        const std::string text = written(m, true);
        EXPECT_NE(text.find("@<TRIPOS>UNITY_ATOM_ATTR\n2 2\ncharge 0\nAtomExpr 0\n"), std::string::npos) << text;
        Reset();
        ASSERT_EQ(readText(text, true), 0) << z;
        ASSERT_EQ(first->main->centreCount, 5);
        const CFraction q = atom(0, 1)->formalCharge;
        EXPECT_TRUE(q.numerator == kFormalChargeUnset || q.numerator == 0) << z << ": charge " << q.numerator;
    }
}

TEST_F(SybylFileTest, Mol2WritesCarryTheirCharges) {
    auto bytes = ReadAll(Data("sybyl/written_charges.sdf"));
    std::string records(bytes.begin(), bytes.end());
    CStream stream;
    stream.fopen(records.data(), "rb", int32_t(records.size()));
    CMDLsd codec;
    std::ifstream table(Data("sybyl/written_charges.txt"));
    int checked = 0;
    for (std::string line; std::getline(table, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string smiles, typeList, chargeList;
        std::getline(fields, smiles, '\t');
        std::getline(fields, typeList, '\t');
        std::getline(fields, chargeList, '\t');
        Reset();
        // The file holds every group tried; the table only those both
        // readers got right, each under its record's title.
        _Molecule* m = CreateMoleculeForList(list, pools);
        std::string name;
        do {
            freeMoleculeData(m);
            initMolecule(m, 0);
            ASSERT_TRUE(codec.ReadSDfile(&stream, m, name)) << smiles;
        } while (name != smiles);
        const std::string text = written(m, true);
        std::vector<std::string> types;
        std::istringstream lines(text.substr(text.find("@<TRIPOS>ATOM")));
        std::string atomLine;
        std::getline(lines, atomLine);
        while (std::getline(lines, atomLine) && !atomLine.empty()) {
            std::istringstream columns(atomLine);
            std::string column[6];
            for (std::string& c : column) columns >> c;
            types.push_back(column[5]);
        }
        std::istringstream wantedTypes(typeList);
        for (std::string entry; wantedTypes >> entry;) {
            const size_t index = size_t(std::stoi(entry));
            ASSERT_LT(index, types.size()) << smiles;
            EXPECT_EQ(types[index], entry.substr(entry.find(':') + 1)) << smiles << " atom " << index;
        }
        std::multiset<std::pair<int, int>> wanted, got;
        std::istringstream wantedCharges(chargeList);
        for (std::string entry; wantedCharges >> entry;)
            wanted.insert({m->main->centres[std::stoi(entry)]->atomicNumber, std::stoi(entry.substr(entry.find(':') + 1))});
        ASSERT_EQ(readText(text, true), 0) << smiles;
        for (int32_t i = 0; i < first->main->centreCount; ++i) {
            const CFraction q = atom(0, i)->formalCharge;
            if (q.numerator != kFormalChargeUnset && q.numerator != 0) got.insert({atom(0, i)->atomicNumber, q.numerator});
        }
        EXPECT_EQ(got, wanted) << smiles;
        ++checked;
    }
    EXPECT_EQ(checked, 21);
}

// Formal charges stated in a UNITY_ATOM_ATTR record (Open Babel's "charge",
// RDKit's "AtomExpr"), before or after the bonds, replace those the types
// give; a record that states none or the next molecule's record leave the
// types' charges. The fixture: C.3, N.4 and O.3 in a
// chain, no hydrogens (so the O is not inferred O-).
TEST_F(SybylFileTest, Mol2ChargeRecordReads) {
    const std::string head = "@<TRIPOS>MOLECULE\nm\n3 2\nSMALL\nNO_CHARGES\n\n@<TRIPOS>ATOM\n"
                             "1 C1 0 0 0 C.3\n2 N2 1.5 0 0 N.4\n3 O3 3 0 0 O.3\n";
    const std::string bonds = "@<TRIPOS>BOND\n1 1 2 1\n2 2 3 1\n";
    const struct {
        const char* what;
        std::string text;
        int nitrogen, oxygen;
    } cases[] = {
        {"no record", head + bonds, 1, 0},
        {"charge, before the bonds", head + "@<TRIPOS>UNITY_ATOM_ATTR\n2 1\ncharge 1\n3 1\ncharge -1\n" + bonds, 1, -1},
        {"both names, blank lines", head + "\n\n@<TRIPOS>UNITY_ATOM_ATTR\n3 2\ncharge -1\nAtomExpr -1\n\n\n" + bonds, 0, -1},
        {"AtomExpr, after the bonds", head + bonds + "@<TRIPOS>UNITY_ATOM_ATTR\n3 1\nAtomExpr -1\n", 0, -1},
        {"no charge stated", head + bonds + "@<TRIPOS>UNITY_ATOM_ATTR\n3 1\npartial_charge -0.5\n", 1, 0},
        {"cut record", head + bonds + "@<TRIPOS>UNITY_ATOM_ATTR\n3 4\ncharge -1\n", 0, -1},
        {"next molecule's",
         head + bonds + "@<TRIPOS>MOLECULE\nn\n1 0\n@<TRIPOS>ATOM\n1 O1 0 0 0 O.3\n@<TRIPOS>UNITY_ATOM_ATTR\n1 1\ncharge -1\n",
         1, 0},
    };
    auto charge = [this](int i) {
        const CFraction q = atom(0, i)->formalCharge;
        return q.numerator == kFormalChargeUnset ? 0 : q.numerator;
    };
    for (const auto& c : cases) {
        Reset();
        ASSERT_EQ(readText(c.text, true), 0) << c.what;
        ASSERT_EQ(first->main->centreCount, 3) << c.what;
        EXPECT_EQ(first->main->linkCount, 2) << c.what;
        EXPECT_EQ(charge(0), 0) << c.what;
        EXPECT_EQ(charge(1), c.nitrogen) << c.what;
        EXPECT_EQ(charge(2), c.oxygen) << c.what;
    }
}

// A damaged line of a UNITY_ATOM_ATTR record refuses the file, named by its
// line: read past, it ended the record and the O- stated after it lost its
// charge in silence. So does an entry naming an atom the molecule does not
// have (0, one beyond the last, a negative one, also in a record before
// the atoms), which was passed over and its charge lost.
TEST_F(SybylFileTest, Mol2DamagedChargeRecordIsRefusedByItsLine) {
    const std::string head = "@<TRIPOS>MOLECULE\nm\n3 2\nSMALL\nNO_CHARGES\n\n@<TRIPOS>ATOM\n"
                             "1 C1 0 0 0 C.3\n2 N2 1.5 0 0 N.4\n3 O3 3 0 0 O.3\n";
    const std::string bonds = "@<TRIPOS>BOND\n1 1 2 1\n2 2 3 1\n";
    const std::string record = "@<TRIPOS>UNITY_ATOM_ATTR\n";
    const struct {
        std::string text;
        const char* why;
    } cases[] = {
        {head + record + "  garbage line\n3 1\ncharge -1\n" + bonds,
         "line 12: the UNITY_ATOM_ATTR line \"garbage line\" is not an atom number and an attribute count"},
        {head + bonds + record + "2 1\ncharge 1\nx 1\n3 1\ncharge -1\n",
         "line 17: the UNITY_ATOM_ATTR line \"x 1\" is not an atom number and an attribute count"},
        {head + bonds + record + "3 2\ncharge\ncharge -1\n",
         "line 16: the UNITY_ATOM_ATTR line \"charge\" is not an attribute name and value"},
        {head + bonds + record + "3 1\nAtomExpr minus\n",
         "line 16: the UNITY_ATOM_ATTR line \"AtomExpr minus\" is not a formal charge from -8 to 8"},
        {head + bonds + record + "3 1\ncharge -99999999999\n",
         "line 16: the UNITY_ATOM_ATTR line \"charge -99999999999\" is not a formal charge from -8 to 8"},
        {head + bonds + record + "4 1\ncharge -1\n", "line 15: the UNITY_ATOM_ATTR line \"4 1\" names atom 4 of 3"},
        {head + record + "2 1\ncharge 1\n0 1\ncharge -1\n" + bonds,
         "line 14: the UNITY_ATOM_ATTR line \"0 1\" names atom 0 of 3"},
        {head + bonds + record + "3 1\npartial_charge -0.5\n-2 1\ncharge -1\n",
         "line 17: the UNITY_ATOM_ATTR line \"-2 1\" names atom -2 of 3"},
        {"@<TRIPOS>MOLECULE\nm\n3 2\nSMALL\nNO_CHARGES\n\n" + record + "4 1\ncharge -1\n@<TRIPOS>ATOM\n"
             "1 C1 0 0 0 C.3\n2 N2 1.5 0 0 N.4\n3 O3 3 0 0 O.3\n" + bonds,
         "line 8: the UNITY_ATOM_ATTR line \"4 1\" names atom 4 of 3"},
    };
    for (const auto& c : cases) {
        Reset();
        std::string why;
        EXPECT_EQ(readText(c.text, true, &why), -39) << c.text;
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(first->main->centreCount, 0) << "nothing of a refused file is kept";
    }
}

// Open Babel's mol2 files of salts and cations, their charge entries
// carrying RDKit's "AtomExpr" beside "charge", whole and with an entry
// naming an atom the molecule does not have (tools/formats/mol2_attribute_range.py):
// each whole file reads as RDKit reads it, the record before the atoms too;
// each damaged one RDKit refuses and so do we, naming the entry's line. The
// entry was passed over: ZnCl2 read as a neutral zinc beside its chlorides,
// tropylium bromide as a neutral ring beside its bromide.
TEST_F(SybylFileTest, Mol2AttributeEntriesOfAtomsNotInTheMoleculeAreRefused) {
    const std::string folder = std::string(OV_TEST_DATA_DIR) + "/sybyl/attribute_range/";
    std::ifstream readings(folder + "readings.txt");
    ASSERT_TRUE(readings) << folder;
    int whole = 0, damaged = 0;
    for (std::string line; std::getline(readings, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string file, smiles;
        int charge = 0, badLine = 0;
        fields >> file >> smiles >> charge >> badLine;
        std::ifstream in(folder + file);
        std::stringstream text;
        text << in.rdbuf();
        Reset();
        std::string why;
        const int status = readText(text.str(), true, &why);
        if (smiles == "refused") {
            ++damaged;
            EXPECT_EQ(status, -39) << file;
            EXPECT_EQ(why.rfind("line " + std::to_string(badLine) + ": the UNITY_ATOM_ATTR line ", 0), 0u)
                << file << ": " << why;
            EXPECT_NE(why.find(" names atom "), std::string::npos) << file << ": " << why;
            EXPECT_EQ(first->main->centreCount, 0) << file;
            continue;
        }
        ++whole;
        ASSERT_EQ(status, 0) << file << ": " << why;
        EXPECT_EQ(MoleculeFormalCharge(first), charge) << file;
        const std::string ours = CSmilesWriter().PutToSmiles(first);
        _Molecule* scratch = nullptr;
        ASSERT_EQ(addMolecule(&scratch, pools), 0);
        ASSERT_EQ(initMolecule(scratch, 1), 0);
        const std::string theirs = CanonicalOfSmiles(scratch, smiles);
        freeMolecule(scratch, pools);
        EXPECT_EQ(ours, theirs) << file << " (RDKit " << smiles << ")";
    }
    EXPECT_EQ(whole, 12);
    EXPECT_EQ(damaged, 36);
}

// Delocalised groups written with "ar" bonds outside rings and the charge
// stated on one atom (Open Babel's carboxylates; the amidinium,
// guanidinium and nitro groups of other Tripos writers): the double bond
// goes where the stated charges leave room for it, in every atom order.
TEST_F(SybylFileTest, Mol2ArGroupsTakeTheirDoubleBondFromTheStatedCharge) {
    struct Atom {
        const char* type;
        int charge;  // stated in the UNITY_ATOM_ATTR record
    };
    struct Group {
        const char* what;
        std::vector<Atom> atoms;
        std::vector<std::array<int, 3>> bonds;  // ends (0-based), order (5 written "ar")
        std::pair<int, int> doubled;            // the "ar" bond that must become double
    };
    const Atom h{"H", 0};
    const std::vector<Group> groups = {
        {"carboxylate, first oxygen charged", {{"C.3", 0}, {"C.2", 0}, {"O.co2", -1}, {"O.co2", 0}, h, h, h},
         {{0, 1, 1}, {1, 2, 5}, {1, 3, 5}, {0, 4, 1}, {0, 5, 1}, {0, 6, 1}}, {1, 3}},
        {"carboxylate, second oxygen charged", {{"C.3", 0}, {"C.2", 0}, {"O.co2", 0}, {"O.co2", -1}, h, h, h},
         {{0, 1, 1}, {1, 2, 5}, {1, 3, 5}, {0, 4, 1}, {0, 5, 1}, {0, 6, 1}}, {1, 2}},
        {"zwitterion", {{"N.4", 1}, {"C.3", 0}, {"C.2", 0}, {"O.co2", 0}, {"O.co2", -1}, h, h, h, h, h},
         {{0, 1, 1}, {1, 2, 1}, {2, 3, 5}, {2, 4, 5}, {0, 5, 1}, {0, 6, 1}, {0, 7, 1}, {1, 8, 1}, {1, 9, 1}}, {2, 3}},
        {"nitro", {{"C.3", 0}, {"N.pl3", 1}, {"O.2", -1}, {"O.2", 0}, h, h, h},
         {{0, 1, 1}, {1, 2, 5}, {1, 3, 5}, {0, 4, 1}, {0, 5, 1}, {0, 6, 1}}, {1, 3}},
        {"amidinium", {{"C.3", 0}, {"C.cat", 0}, {"N.pl3", 0}, {"N.pl3", 1}, h, h, h, h, h, h, h},
         {{0, 1, 1}, {1, 2, 5}, {1, 3, 5}, {0, 4, 1}, {0, 5, 1}, {0, 6, 1}, {2, 7, 1}, {2, 8, 1}, {3, 9, 1}, {3, 10, 1}},
         {1, 3}},
        {"guanidinium", {{"C.cat", 0}, {"N.pl3", 0}, {"N.pl3", 1}, {"N.pl3", 0}, h, h, h, h, h, h},
         {{0, 1, 5}, {0, 2, 5}, {0, 3, 5}, {1, 4, 1}, {1, 5, 1}, {2, 6, 1}, {2, 7, 1}, {3, 8, 1}, {3, 9, 1}}, {0, 2}},
    };
    std::mt19937 random(7);
    for (const Group& g : groups) {
        const int n = int(g.atoms.size());
        std::vector<int> at(static_cast<size_t>(n));  // file position of each atom
        std::iota(at.begin(), at.end(), 0);
        for (int order = 0; order < 8; ++order) {
            if (order == 1) std::reverse(at.begin(), at.end());
            if (order > 1) std::shuffle(at.begin(), at.end(), random);
            std::vector<std::string> atomLines(static_cast<size_t>(n));
            std::string attributes;
            for (int i = 0; i < n; ++i) {
                atomLines[size_t(at[size_t(i)])] = ForeignFormat("%d A%d %d.0 0 0 %s\n", at[size_t(i)] + 1, i, i, g.atoms[size_t(i)].type);
                if (g.atoms[size_t(i)].charge)
                    attributes += ForeignFormat("%d 1\ncharge %d\n", at[size_t(i)] + 1, g.atoms[size_t(i)].charge);
            }
            std::string text = ForeignFormat("@<TRIPOS>MOLECULE\nm\n%d %zu\nSMALL\nNO_CHARGES\n\n@<TRIPOS>ATOM\n", n, g.bonds.size());
            for (const std::string& line : atomLines) text += line;
            text += "@<TRIPOS>UNITY_ATOM_ATTR\n" + attributes + "@<TRIPOS>BOND\n";
            for (size_t k = 0; k < g.bonds.size(); ++k)
                text += ForeignFormat("%zu %d %d %s\n", k + 1, at[size_t(g.bonds[k][0])] + 1, at[size_t(g.bonds[k][1])] + 1,
                                      g.bonds[k][2] == 5 ? "ar" : "1");
            Reset();
            ASSERT_EQ(readText(text, true), 0) << g.what << "\n" << text;
            for (const auto& bond : g.bonds) {
                const _Link* link = GetLink(atom(0, at[size_t(bond[0])]), atom(0, at[size_t(bond[1])]));
                ASSERT_NE(link, nullptr) << g.what;
                const bool doubled = std::make_pair(bond[0], bond[1]) == g.doubled;
                EXPECT_EQ(link->order, doubled ? 2 : 1) << g.what << ": bond " << bond[0] << "-" << bond[1] << "\n" << text;
            }
            for (int i = 0; i < n; ++i) {
                const CFraction q = atom(0, at[size_t(i)])->formalCharge;
                EXPECT_EQ(q.numerator == kFormalChargeUnset ? 0 : q.numerator, g.atoms[size_t(i)].charge) << g.what << ": atom " << i;
            }
        }
    }
}

// The charge record stands between the atoms and the bonds and runs
// straight into the BOND header: Open Babel reads it only there, and
// refused the whole file when a blank line followed the entries. An
// uncharged molecule has none.
TEST_F(SybylFileTest, Mol2ChargeRecordEndsAtTheBondHeader) {
    const std::string charged = "@<TRIPOS>MOLECULE\nm\n3 2\nSMALL\nNO_CHARGES\n\n@<TRIPOS>ATOM\n"
                                "1 C1 0 0 0 C.3\n2 N2 1.5 0 0 N.4\n3 O3 3 0 0 O.3\n"
                                "@<TRIPOS>UNITY_ATOM_ATTR\n2 1\ncharge 1\n3 1\ncharge -1\n"
                                "@<TRIPOS>BOND\n1 1 2 1\n2 2 3 1\n";
    ASSERT_EQ(readText(charged, true), 0);
    std::string text = written(first, true);
    EXPECT_NE(text.find("     O.3   1  m\n\n\n@<TRIPOS>UNITY_ATOM_ATTR\n2 2\ncharge 1\nAtomExpr 1\n"
                        "3 2\ncharge -1\nAtomExpr -1\n@<TRIPOS>BOND\n"),
              std::string::npos)
        << text;
    Reset();
    ASSERT_EQ(readText(text, true), 0);
    EXPECT_EQ(atom(0, 1)->formalCharge, CFraction(1, 1));
    EXPECT_EQ(atom(0, 2)->formalCharge, CFraction(-1, 1));
    Reset();
    ASSERT_EQ(readText("@<TRIPOS>MOLECULE\nm\n2 1\n@<TRIPOS>ATOM\n1 C1 0 0 0 C.3\n2 O2 1.4 0 0 O.3\n"
                       "@<TRIPOS>BOND\n1 1 2 1\n",
                       true),
              0);
    text = written(first, true);
    EXPECT_EQ(text.find("UNITY"), std::string::npos) << text;
    EXPECT_NE(text.find("   1  m\n\n\n@<TRIPOS>BOND\n"), std::string::npos) << text;
}

TEST_F(SybylFileTest, TypesAgainstOpenBabel) {
    std::map<std::pair<std::string, std::string>, int> differences;
    int compared = 0;
    for (const char* source : {"cdk2", "egfr_10"}) {
        Reset();
        auto bytes = ReadAll(Data(std::string("mdl/") + source + ".sdf"));
        buffer.assign(bytes.begin(), bytes.end());
        CStream stream;
        stream.fopen(buffer.data(), "rb", int32_t(buffer.size()));
        CMDLsd codec;
        for (int k = 0; k < 5; ++k) {
            _Molecule* m = CreateMoleculeForList(list, pools);
            std::string name;
            ASSERT_TRUE(codec.ReadSDfile(&stream, m, name)) << source << " " << k;
            SybylTyping typing;
            int ua, ub;
            ASSERT_GE(TypeSybylStructure(m, &typing, &ua, &ub), 0);
            const auto theirs = Mol2Types(Data("sybyl/" + std::string(source) + "_" + std::to_string(k) + ".mol2"));
            ASSERT_EQ(theirs.size(), typing.atomTypes.size()) << source << " " << k;
            for (size_t i = 0; i < theirs.size(); ++i, ++compared) {
                const std::string ours = typing.atomTypes[i] > 0 ? sybylAtomTypeText(typing.atomTypes[i]) : "untyped";
                if (ours != theirs[i]) ++differences[{ours, theirs[i]}];
            }
        }
    }
    EXPECT_GT(compared, 250);
    for (const auto& [pair, count] : differences) {
        bool known = false;
        for (const KnownDifference& d : kKnownDifferences) known |= pair.first == d.ours && pair.second == d.openBabel;
        EXPECT_TRUE(known) << "ours " << pair.first << ", Open Babel " << pair.second << ": " << count << " atoms";
    }
}

}  // namespace
