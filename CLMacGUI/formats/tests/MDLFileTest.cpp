// MDL molfiles and SD files: the V2000 and V3000 tables, property lines,
// data items, several records into one list, drawings and hostile input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "CLMacGUI/documents/FileType.h"
#include "CLMacGUI/formats/MDLsd.h"
#include "CLMacGUI/formats/MDLskc.h"
#include "CLMacGUI/formats/SmilesWriter.h"
#include "CLMacGUI/formats/tests/ForeignFixture.h"
#include "CLMacGUI/model/CalcSetup.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/CachedCells.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/tests/support/ProgressRecorder.h"
#include "platform/carbon/dialogs/Alerts.h"

#if defined(__SANITIZE_ADDRESS__)
#define OV_TESTS_LEAK_CHECKER 1
#include <sanitizer/lsan_interface.h>
#endif

namespace {

std::string AtomLine(double x, double y, double z, const char* symbol, int massDifference = 0, int chargeCode = 0) {
    char line[128];
    snprintf(line, sizeof line, "%10.4f%10.4f%10.4f %-3s%2d%3d  0  0  0  0  0  0  0  0  0  0\n", x, y, z, symbol,
             massDifference, chargeCode);
    return line;
}

std::string BondLine(int a, int b, int type, int stereo = 0) {
    char line[64];
    snprintf(line, sizeof line, "%3d%3d%3d%3d\n", a, b, type, stereo);
    return line;
}

std::string Counts(int atoms, int bonds) {
    char line[64];
    snprintf(line, sizeof line, "%3d%3d  0  0  0  0  0  0  0  0999 V2000\n", atoms, bonds);
    return line;
}

std::string Header(const char* name, const char* dimension = "3D") {
    return std::string(name) + "\n  Orvanta 0101260000" + dimension + "\n\n";
}

int Charge(const _Center* atom) { return CenterHasFormalCharge(atom) ? atom->formalCharge.numerator : 99; }

class MDLFileTest : public ForeignFixture {
  protected:
    // Reads mdl/<stem>.sdf, records written by RDKit, and returns RDKit's
    // readings beside it (<stem>.txt: "record INDEX ATOMS <TAB> TEXT"), as
    // the record's index and the text, each record checked for its heavy
    // atoms. The item lines of a text are joined by '|'.
    std::vector<std::pair<int, std::string>> readWithReadings(const std::string& stem) {
        const std::string data = std::string(OV_TEST_DATA_DIR) + "/mdl/" + stem;
        auto bytes = ReadAll(data + ".sdf");
        std::string why;
        EXPECT_EQ(read(std::string(bytes.begin(), bytes.end()), 'sdf ', &why), 1) << why;
        std::ifstream readings(data + ".txt");
        std::vector<std::pair<int, std::string>> out;
        for (std::string line; std::getline(readings, line);) {
            if (line.empty() || line[0] == '#') continue;
            int index = -1, atoms = 0;
            if (std::sscanf(line.c_str(), "record %d %d", &index, &atoms) != 2 || index < 0 || index >= list->count) {
                ADD_FAILURE() << "no such record read: " << line;
                continue;
            }
            int heavy = 0;
            for (int32_t i = 0; i < molecule(index)->main->centreCount; ++i) heavy += atom(index, i)->atomicNumber > 1;
            EXPECT_EQ(heavy, atoms) << line;
            out.emplace_back(index, line.substr(line.find('\t') + 1));
        }
        return out;
    }
    // The rule of an item's text as RDKit read it: its lines joined as read.
    // Reads the fixture and expects every item of it as RDKit read it
    // ("ITEM <TAB> LINES-JOINED-BY-|"); the number of items.
    size_t expectItemsAsRead(const std::string& stem) {
        const auto readings = readWithReadings(stem);
        for (const auto& [index, reading] : readings) {
            const size_t tab = reading.find('\t');
            const std::string item = reading.substr(0, tab);
            EXPECT_STREQ(GetNamedCachedCellRule(molecule(index)->cells, item.c_str()),
                         JoinedRule(reading.substr(tab + 1)).c_str())
                << reading;
        }
        return readings.size();
    }
    // The rule of an item whose lines are joined by '|', each line without
    // the blanks at its end (which our reader drops, as Open Babel does).
    static std::string JoinedRule(const std::string& text) {
        std::string joined;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line, '|');) {
            line.erase(line.find_last_not_of(" \t") + 1);
            joined += line;
        }
        return CMDLsd::MakeRule(joined);
    }
};

TEST_F(MDLFileTest, V2000AtomsBondsChargesAndIsotopes) {
    std::string text = Header("acetate") + Counts(5, 3) + AtomLine(0, 0, 0.1, "C", 1) + AtomLine(1.5, 0, 0, "C") +
                       AtomLine(2.2, 1.1, 0, "O") + AtomLine(2.2, -1.1, 0, "O", 0, 5) + AtomLine(-1, 0, 0, "Q", 0, 9) +
                       BondLine(1, 2, 1, 6) + BondLine(2, 3, 2) + BondLine(2, 4, 4) +
                       "M  ISO  1   2  14\nM  END\n";
    ASSERT_EQ(read(text, 'sdf '), 1);
    ASSERT_EQ(list->count, 1);
    EXPECT_EQ(name(0), "acetate");
    _Structure* main = first->main;
    ASSERT_EQ(main->centreCount, 5);
    EXPECT_EQ(main->linkCount, 3);
    EXPECT_EQ(atom(0, 0)->isotope, 13) << "mass difference 1 on carbon";
    EXPECT_EQ(atom(0, 1)->isotope, 14) << "M  ISO sets the mass number";
    EXPECT_EQ(Charge(atom(0, 3)), -1) << "charge code 5";
    EXPECT_EQ(Charge(atom(0, 2)), 99) << "code 0 leaves the charge unset";
    EXPECT_EQ(Charge(atom(0, 4)), 99) << "a code outside 0-7 reads as 0";
    EXPECT_EQ(atom(0, 4)->atomicNumber, 0) << "a query atom is a dummy atom";
    EXPECT_DOUBLE_EQ(atom(0, 2)->x, 2.2);
    EXPECT_EQ(main->links[0]->wedge, 2) << "stereo code 6 is a hash";
    EXPECT_EQ(main->links[1]->order, 2);
    EXPECT_EQ(main->links[2]->order, 5) << "type 4 is aromatic";
}

// A read atom's bond array holds just its bonds (a lone atom one slot):
// bonds added afterwards grow it, and bonds removed and added again keep
// every other bond in place.
TEST_F(MDLFileTest, ReadAtomsTakeFurtherBonds) {
    std::string text = Header("pieces") + Counts(4, 2) + AtomLine(0, 0, 0, "C") + AtomLine(1.5, 0, 0, "O") +
                       AtomLine(-1, 0, 0, "N") + AtomLine(5, 5, 5, "Na") + BondLine(1, 2, 1) + BondLine(1, 3, 1) +
                       "M  END\n";
    ASSERT_EQ(read(text, 'sdf '), 1);
    _Center* carbon = atom(0, 0);
    _Center* sodium = atom(0, 3);
    ASSERT_EQ(carbon->linkCount, 2);
    ASSERT_EQ(sodium->linkCount, 0);
    std::vector<_Link*> added;
    for (int i = 0; i < 10; ++i) {
        _Center* h = insertAtom(first, nullptr, 1, 0, 0, double(i), 1, 0);
        ASSERT_NE(h, nullptr);
        added.push_back(insertLink(first, carbon, h, 1));
        ASSERT_NE(added.back(), nullptr);
    }
    ASSERT_NE(insertLink(first, sodium, atom(0, 2), 1), nullptr);
    removeLink(first, added[3]);
    ASSERT_NE(insertLink(first, carbon, sodium, 1), nullptr);
    EXPECT_EQ(carbon->linkCount, 12);
    EXPECT_EQ(sodium->linkCount, 2);
    for (int32_t i = 0; i < carbon->linkCount; ++i) {
        const _Link* link = carbon->links[i];
        ASSERT_NE(link, nullptr) << i;
        EXPECT_TRUE(link->a == carbon || link->b == carbon) << i;
    }
    _Link** end = carbon->links + carbon->linkCount;
    for (_Link* link : added) {
        if (link == added[3]) continue;
        EXPECT_NE(std::find(carbon->links, end, link), end);
    }
}

TEST_F(MDLFileTest, BondTypesAndPropertyLineEdges) {
    struct Case {
        int type, order;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 5}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {12, 1}};
    for (const Case& c : cases) {
        Reset();
        std::string text = Header("b") + Counts(2, 1) + AtomLine(0, 0, 0, "C") + AtomLine(1.4, 0, 0, "C") +
                           BondLine(1, 2, c.type) + "M  CHG  2   0   1   1   1\nm  end   \n";
        ASSERT_EQ(read(text, 'sdf '), 1) << c.type;
        ASSERT_EQ(first->main->linkCount, 1);
        EXPECT_EQ(first->main->links[0]->order, c.order) << "type " << c.type;
        EXPECT_EQ(Charge(atom(0, 0)), 99) << "entries after atom number 0 are not read";
    }
}

TEST_F(MDLFileTest, WriterPacksPropertyLinesAndChargeCodes) {
    _Molecule* m = build({}, {});
    for (int i = 0; i < 9; ++i) {
        _Center* c = insertAtom(m, nullptr, 7, 0, 0, i, 0, 0);
        c->formalCharge = CFraction(1, 1);
    }
    _Center* half = insertAtom(m, nullptr, 6, 0, 0, 0, 1, 0);
    half->formalCharge = CFraction(1, 2);
    _Center* four = insertAtom(m, nullptr, 6, 0, 0, 0, 2, 0);
    four->formalCharge = CFraction(4, 1);
    _Center* c13 = insertAtom(m, nullptr, 6, 0, 0, 0, 3, 0);
    c13->isotope = 13;
    _Center* c17 = insertAtom(m, nullptr, 6, 0, 0, 0, 4, 0);
    c17->isotope = 17;
    insertAtom(m, nullptr, 0, 0, 0, 0, 5, 0);  // dummy: left out with its link
    insertLink(m, m->main->centres[0], m->main->centres[1], 1);
    insertLink(m, m->main->centres[12], m->main->centres[13], 1);
    std::string text = write([&](CStream* s) { return CMDLsd().WriteSDList(s, list); });
    auto lines = Lines(text);
    ASSERT_EQ(lines.size(), 23u);
    EXPECT_EQ(lines[0], "file");
    EXPECT_EQ(lines[1].substr(0, 10), "  Orvanta ");
    EXPECT_EQ(lines[1].substr(20, 2), "3D");
    EXPECT_EQ(lines[3], " 13  1  0  0  0  0  0  0  0  0999 V2000");
    EXPECT_EQ(lines[4].substr(30), " N   0  3  0  0  0  0  0  0  0  0  0  0") << "charge +1 is code 3";
    EXPECT_EQ(lines[13].substr(34, 5), " 0  0") << "+1/2: code 0";
    EXPECT_EQ(lines[14].substr(34, 5), " 0  0") << "+4: code 0";
    EXPECT_EQ(lines[15].substr(34, 2), " 1") << "13C: mass difference 1";
    EXPECT_EQ(lines[16].substr(34, 2), " 0") << "12 + 5 is outside -3..4";
    EXPECT_EQ(lines[17], "  1  2  1  0  0  0  0");
    EXPECT_EQ(lines[18], "M  CHG  8   1   1   2   1   3   1   4   1   5   1   6   1   7   1   8   1");
    EXPECT_EQ(lines[19], "M  CHG  2   9   1  11   4");
    EXPECT_EQ(lines[20], "M  ISO  2  12  13  13  17");
    EXPECT_EQ(lines[21], "M  END");
    EXPECT_EQ(lines[22], "$$$$");
}

// Radicals are written on the atoms that carry the molecule's unpaired
// electrons, as other programs read them (the methyl radical was read as
// methane, O2 as H2O2); a multiplicity the atoms do not account for names
// no atom. The file reads back with its multiplicity.
TEST_F(MDLFileTest, RadicalsAreWrittenOnTheirAtoms) {
    const double h = 1.09;
    const struct Case {
        const char* name;
        std::vector<std::vector<double>> atoms;
        std::vector<std::vector<int>> bonds;
        int unpaired;
        const char* line;  // the property line before "M  END", "" for none
    } cases[] = {
        {"methyl", {{6, 0, 0, 0}, {1, h, 0, 0}, {1, -0.5, 0.94, 0}, {1, -0.5, -0.94, 0}}, {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}}, 1,
         "M  RAD  1   1   2"},
        {"triplet methylene", {{1, h, 0, 0}, {6, 0, 0, 0}, {1, -0.3, 1.05, 0}}, {{0, 1, 1}, {1, 2, 1}}, 2, "M  RAD  1   2   3"},
        {"triplet O2, [O][O]", {{8, 0, 0, 0}, {8, 1.21, 0, 0}}, {{0, 1, 1}}, 2, "M  RAD  2   1   2   2   2"},
        {"methane called a doublet", {{6, 0, 0, 0}, {1, h, 0, 0}, {1, -0.36, 1.03, 0}, {1, -0.36, -0.51, 0.89},
                                      {1, -0.36, -0.51, -0.89}},
         {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}}, 1, ""},
    };
    for (const Case& c : cases) {
        Reset();
        _Molecule* m = build(c.atoms, c.bonds);
        SetMultiplicityFromRadicals(m, c.unpaired);
        const std::vector<std::string> lines = Lines(write([&](CStream* s) { return CMDLsd().WriteSDList(s, list); }));
        ASSERT_GE(lines.size(), 3u) << c.name;
        const std::string& before = lines[lines.size() - 3];
        EXPECT_EQ(before.rfind("M  RAD", 0) == 0 ? before : "", c.line) << c.name;
        if (!*c.line) continue;
        Reset();
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        ASSERT_EQ(read(text, 'sdf '), 1) << c.name;
        EXPECT_EQ(UnpairedElectrons(first), c.unpaired) << c.name;
    }
    // A V3000 table marks the atom: the methyl radical among 996 neon atoms.
    Reset();
    _Molecule* big = build(cases[0].atoms, cases[0].bonds);
    for (int i = 0; i < 996; ++i) insertAtom(big, nullptr, 10, 0, 0, 3.0 * (i + 1), 3, 0);
    SetMultiplicityFromRadicals(big, 1);
    const std::string text = write([&](CStream* s) { return CMDLsd().WriteSDfile(s, big); });
    EXPECT_NE(text.find("M  V30 1 C 0.0000 0.0000 0.0000 0 RAD=2\n"), std::string::npos);
    EXPECT_EQ(text.find("RAD=", text.find("RAD=") + 1), std::string::npos) << "one atom marked";
}

// Metal and metalloid atoms carry their valence, so that other readers grow
// no hydrogens on them ("[Li]" was read as LiH, "[Si]" as SiH4); the
// organic elements, whose hydrogens are written atoms, carry none.
TEST_F(MDLFileTest, MetalsAndMetalloidsCarryTheirValence) {
    build({{3, 0, 0, 0}, {14, 3, 0, 0}, {11, 6, 0, 0}, {17, 8.5, 0, 0}, {6, 0, 3, 0}, {50, 3, 3, 0}},
                         {{2, 3, 1}, {5, 4, 2}});
    std::string text = write([&](CStream* s) { return CMDLsd().WriteSDList(s, list); });
    auto lines = Lines(text);
    ASSERT_GE(lines.size(), 12u);
    const struct {
        int line;
        const char* valence;  // columns 49-51
    } v2000[] = {{4, " 15"}, {5, " 15"}, {6, "  1"}, {7, "  0"}, {8, "  0"}, {9, "  2"}};
    for (const auto& c : v2000) EXPECT_EQ(lines[size_t(c.line)].substr(48, 3), c.valence) << lines[size_t(c.line)];
    EXPECT_EQ(lines[4].size(), 69u) << "the atom line keeps its width";
    // Read back: the valence field changes nothing of ours.
    Reset();
    ASSERT_EQ(read(text, 'sdf '), 1);
    ASSERT_EQ(first->main->centreCount, 6);
    EXPECT_EQ(first->main->linkCount, 2);
    // V3000 says VAL=-1 for a valence of 0.
    _Molecule* big = build({}, {});
    for (int i = 0; i < 1000; ++i) insertAtom(big, nullptr, i == 0 ? 3 : 6, 0, 0, i, 0, 0);
    text = write([&](CStream* s) { return CMDLsd().WriteSDfile(s, big); });
    EXPECT_NE(text.find("M  V30 1 Li 0.0000 0.0000 0.0000 0 VAL=-1\n"), std::string::npos);
    EXPECT_NE(text.find("M  V30 2 C 1.0000 0.0000 0.0000 0\n"), std::string::npos);
}

TEST_F(MDLFileTest, V3000FromAThousandAtomsOrLinks) {
    struct Case {
        int atoms, links;
        const char* version;
    } cases[] = {{999, 998, "V2000"}, {1000, 999, "V3000"}, {999, 999, "V2000"}};
    for (const Case& c : cases) {
        Reset();
        _Molecule* m = build({}, {});
        for (int i = 0; i < c.atoms; ++i) insertAtom(m, nullptr, 6, 0, 0, 1.5 * i, 0, 0);
        for (int i = 0; i < c.links; ++i)
            insertLink(m, m->main->centres[i % c.atoms], m->main->centres[(i + 1) % c.atoms], 1);
        std::string text = write([&](CStream* s) { return CMDLsd().WriteSDList(s, list); });
        EXPECT_EQ(Lines(text)[3].substr(34), c.version) << c.atoms << " atoms, " << c.links << " links";
        // Our own file reads back whole.
        _Molecule* again = CreateMoleculeForList(list, pools);
        buffer = text;
        CStream stream;
        stream.fopen(buffer.data(), "rb", int32_t(buffer.size()));
        std::string ignored;
        ASSERT_EQ(CMDLsd().ReadSDfile(&stream, again, ignored), 1);
        EXPECT_EQ(again->main->centreCount, c.atoms);
        EXPECT_EQ(again->main->linkCount, c.links);
    }
}

// The text other programs get on the clipboard: one molfile with LF line
// ends, V3000 past 999 atoms (its buffer grows to fit), read back whole.
TEST_F(MDLFileTest, MolfileTextForOtherProgramsReadsBack) {
    for (int atoms : {3, 1500}) {
        Reset();
        _Molecule* m = build({}, {});
        for (int i = 0; i < atoms; ++i) insertAtom(m, nullptr, i == 0 ? 8 : 1, 0, 0, 1.5 * i, 0.25 * i, 0);
        for (int i = 1; i < atoms; ++i) insertLink(m, m->main->centres[i - 1], m->main->centres[i], 1);
        std::string text;
        ASSERT_EQ(MolfileText(m, &text), 0);
        EXPECT_EQ(text.find('\r'), std::string::npos);
        EXPECT_EQ(text.find("$$$$"), std::string::npos);
        EXPECT_EQ(text.rfind("M  END\n"), text.size() - 7) << atoms << " atoms";
        EXPECT_TRUE(LooksLikeMolfile(text)) << Lines(text)[3];
        _Molecule* again = CreateMoleculeForList(list, pools);
        ASSERT_EQ(ReadForeignStructureText(again, text), 0);
        ASSERT_EQ(again->main->centreCount, atoms);
        EXPECT_EQ(again->main->linkCount, atoms - 1);
        EXPECT_EQ(again->main->centres[0]->atomicNumber, 8);
        EXPECT_DOUBLE_EQ(again->main->centres[atoms - 1]->x, 1.5 * (atoms - 1));
    }
}

// Another program's clipboard text: a molfile or SD text gives its first
// record, anything else is read as the SMILES of its first word.
TEST_F(MDLFileTest, ClipboardTextOfAnotherProgramGivesOneStructure) {
    const std::string water = Header("water") + Counts(3, 2) + AtomLine(0, 0, 0.12, "O") + AtomLine(0, 0.76, -0.47, "H") +
                              AtomLine(0, -0.76, -0.47, "H") + BondLine(1, 2, 1) + BondLine(1, 3, 1) + "M  END\n";
    const std::string methane = Header("methane") + Counts(1, 0) + AtomLine(0, 0, 0, "C") + "M  END\n";
    struct Case {
        const char* name;
        std::string text;
        int status, atoms, carbons, oxygens;
    } cases[] = {
        {"molfile", water, 0, 3, 0, 1},
        {"SD text: its first record", water + "$$$$\n" + methane + "$$$$\n", 0, 3, 0, 1},
        {"SMILES with a name after it", "  CCO ethanol\n", 0, 9, 2, 1},
        {"SMILES on a line of its own", "O=C=O\n", 0, 3, 1, 2},
        {"empty", "", 412, 0, 0, 0},
        {"blank", " \n\t\n", 412, 0, 0, 0},
        {"prose", "Hello, world", 412, 0, 0, 0},
        {"molfile cut short", Header("cut") + Counts(3, 2) + AtomLine(0, 0, 0, "O"), 412, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Reset();
        EXPECT_EQ(ReadForeignStructureText(first, c.text), c.status) << c.name;
        const _Structure* main = first->main;
        EXPECT_EQ(main->centreCount, c.atoms) << c.name;
        int carbons = 0, oxygens = 0;
        for (int32_t i = 0; i < main->centreCount; ++i) {
            carbons += main->centres[i]->atomicNumber == 6;
            oxygens += main->centres[i]->atomicNumber == 8;
        }
        EXPECT_EQ(carbons, c.carbons) << c.name;
        EXPECT_EQ(oxygens, c.oxygens) << c.name;
    }
}

TEST_F(MDLFileTest, V3000LexerContinuationsAndPositions) {
    std::string text = Header("v3") + "  0  0  0     0  0            999 V3000\n"
                                      "M  V30 BEGIN CTAB\nM  V30 COUNTS 3 2 0 0 0\nM  V30 BEGIN ATOM\n"
                                      "M  V30 5 C 1.2-\nM  V30 5 0 0 0\n"
                                      "M  V30 6 N 0 1 0 0 CHG=1 MASS=15\n"
                                      "m  v30 7 \"O\" 0 2 0 0 chg = -1\n"
                                      "M  V30 END ATOM\nM  V30 BEGIN BOND\n"
                                      "M  V30 1 2 5 6\nM  V30 2 1 1 2\nM  V30 END BOND\nM  V30 END CTAB\nM  END\n";
    ASSERT_EQ(read(text, 'sdf '), 1);
    ASSERT_EQ(first->main->centreCount, 3);
    EXPECT_DOUBLE_EQ(atom(0, 0)->x, 1.25) << "the token carries over the continuation";
    EXPECT_EQ(Charge(atom(0, 1)), 1);
    EXPECT_EQ(atom(0, 1)->isotope, 15);
    EXPECT_EQ(atom(0, 2)->atomicNumber, 0) << "a quoted symbol keeps its quotes: a pseudo atom";
    EXPECT_EQ(Charge(atom(0, 2)), -1);
    ASSERT_EQ(first->main->linkCount, 1) << "atoms 5 and 6 are not positions 1-3";
    EXPECT_EQ(first->main->links[0]->order, 1);
}

TEST_F(MDLFileTest, DataItemsStayAsCachedCellsAndNameTheMolecule) {
    std::string text = "\n  Orvanta 0101260000\n\n" + Counts(1, 0) + AtomLine(0, 0, 0, "O") + "M  END\n" +
                       "> <product_name>\nAspirin\n\n>  <note> (1)\nab\ncd\n\n> <owner>\nO'Brien\\x\n$$$$\n";
    ASSERT_EQ(read(text, 'sdf '), 1);
    EXPECT_EQ(name(0), "Aspirin");
    EXPECT_STREQ(GetNamedCachedCellRule(first->cells, "note"), "='abcd'");
    EXPECT_STREQ(GetNamedCachedCellRule(first->cells, "owner"), "='O\\'Brien\\\\x'");
    std::string decoded;
    ASSERT_TRUE(CMDLsd::DecodeRule("='O\\'Brien\\\\x'", &decoded));
    EXPECT_EQ(decoded, "O'Brien\\x");
    EXPECT_FALSE(CMDLsd::DecodeRule("=3.5", &decoded));
}

TEST_F(MDLFileTest, EveryRecordBecomesAMoleculeWithAUniqueName) {
    std::string record = Header("water") + Counts(1, 0) + AtomLine(0, 0, 0, "O") + "M  END\n$$$$\n";
    std::string unnamed = "\n  x\n\n" + Counts(1, 0) + AtomLine(0, 0, 0, "N") + "M  END\n$$$$\n";
    ASSERT_EQ(read(record + record + unnamed + "\n\n", 'sdf '), 1);
    ASSERT_EQ(list->count, 3);
    EXPECT_EQ(name(0), "water");
    EXPECT_NE(name(1), "water");
    EXPECT_NE(name(1).find("water"), std::string::npos);
    EXPECT_EQ(name(2).substr(0, 1), "M") << "a record without a name gets the next free M name";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(molecule(i)->main->centreCount, 1);
    EXPECT_NE(atom(0, 0)->label, nullptr) << "finished: labels";
}

// Records glued without the "$$$$" that ends each (after "M  END", after
// a data item, with a blank name line) are each read as a record of their
// own, found by their counts line; a data item keeps its own value, and a
// line number after the glued record is counted from the file's start.
TEST_F(MDLFileTest, RecordsGluedWithoutTheirEndLineAreEachRead) {
    const std::string water = Header("water") + Counts(1, 0) + AtomLine(0, 0, 0, "O") + "M  END\n";
    const std::string unnamed = "\n  x\n\n" + Counts(1, 0) + AtomLine(0, 0, 0, "N") + "M  END\n";
    const std::string item = "> <note>\nab\n\n";
    ASSERT_EQ(read(water + unnamed + item + water + "$$$$\n" + water, 'sdf '), 1);
    ASSERT_EQ(list->count, 4);
    const int elements[] = {8, 7, 8, 8};
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(molecule(i)->main->centreCount, 1) << i;
        EXPECT_EQ(atom(i, 0)->atomicNumber, elements[i]) << i;
    }
    EXPECT_STREQ(GetNamedCachedCellRule(molecule(1)->cells, "note"), "='ab'");
    EXPECT_EQ(GetNamedCachedCellRule(molecule(2)->cells, "note"), nullptr);
    EXPECT_EQ(name(1).substr(0, 1), "M");

    std::string why;
    Reset();
    EXPECT_EQ(read(water + water + Header("cut") + Counts(1, 0) + "   x\n", 'sdf ', &why), 0);
    EXPECT_EQ(why, "line 17: the atom line is too short for its coordinates and element");
    EXPECT_EQ(list->count, 2) << "the records before the damaged one stay";
}

// A data item's text is data, even a note quoting a molfile's first lines
// (name, program, comment and counts line): it was taken for a record
// glued on without "$$$$", the file refused at the quoted record's atom
// lines and only the first record kept. RDKit's writes of three records
// (V2000 and V3000, quoting both counts lines) with RDKit's readings
// (tools/formats/mdl_quoted_items.py); a blank comment line in the quote
// ends the item early, and the quoted counts line after it is no record
// either.
TEST_F(MDLFileTest, DataItemsQuotingMolfileLinesStayData) {
    const auto readings = readWithReadings("quoted_molfile_items");
    for (const auto& [index, note] : readings) {
        EXPECT_STREQ(GetNamedCachedCellRule(molecule(index)->cells, "note"), JoinedRule(note).c_str()) << note;
        EXPECT_STREQ(GetNamedCachedCellRule(molecule(index)->cells, "after"), "='kept'") << note;
    }
    EXPECT_EQ(readings.size(), 3u);
    EXPECT_EQ(list->count, 3);

    std::string why;
    Reset();
    const std::string quote = "> <note>\nquoted\n  RDKit          2D\n\n" + Counts(4, 3) + "\n> <after>\nkept\n\n";
    const std::string water = Header("water") + Counts(1, 0) + AtomLine(0, 0, 0, "O") + "M  END\n";
    ASSERT_EQ(read(water + quote + "$$$$\n" + water + "$$$$\n", 'sdf ', &why), 1) << why;
    ASSERT_EQ(list->count, 2);
    EXPECT_STREQ(GetNamedCachedCellRule(molecule(0)->cells, "after"), "='kept'");
    EXPECT_EQ(molecule(1)->main->centreCount, 1);
}

// Item lines that begin as the file's marks do ("> 5 mg given", a quoted
// "> <name>" header, "$$$$abc") are text of their item up to its blank
// line: the '>' line was taken for a header without a name and dropped
// with the rest of the item, the "$$$$abc" line ended the record and the
// read stopped at the next line. RDKit's writes of four records and its
// readings of every item (tools/formats/mdl_marked_items.py); a line that
// is "$$$$" alone still ends the record where the blank line is missing.
TEST_F(MDLFileTest, ItemLinesBeginningAsMarksStayInTheirItem) {
    EXPECT_EQ(expectItemsAsRead("marked_line_items"), 7u);
    EXPECT_EQ(list->count, 4);

    std::string why;
    Reset();
    const std::string water = Header("water") + Counts(1, 0) + AtomLine(0, 0, 0, "O") + "M  END\n";
    ASSERT_EQ(read(water + "> <a>\n1\n$$$$\n" + water + "> <b>\n2\n\n$$$$\n", 'sdf ', &why), 1) << why;
    ASSERT_EQ(list->count, 2);
    EXPECT_STREQ(GetNamedCachedCellRule(molecule(0)->cells, "a"), "='1'");
    EXPECT_STREQ(GetNamedCachedCellRule(molecule(1)->cells, "b"), "='2'");
}

// An item's text runs to its blank line: a line of "$$$$" with blanks or
// a tab after it, at the start, inside or at the end of an item, ended the
// record ("the counts line is too short" at the next line, the records
// after it lost). RDKit's writes of six records and its readings of every
// item (tools/formats/mdl_end_mark_items.py); "$$$$" alone inside an item
// stays text too, as both peers keep it. Where an item lacks its blank
// line, a "$$$$" line that the next record or the end of the file follows
// still ends the record, with blanks after it or without.
TEST_F(MDLFileTest, ItemLinesBeginningWithTheEndMarkStayInTheirItem) {
    EXPECT_EQ(expectItemsAsRead("end_mark_items"), 11u);
    EXPECT_EQ(list->count, 6);

    const std::string water = Header("water") + Counts(1, 0) + AtomLine(0, 0, 0, "O") + "M  END\n";
    const struct {
        std::string text;
        int records;
        const char* note;  // the first record's item
    } cases[] = {
        {water + "> <a>\n1\n$$$$ \n" + water + "> <b>\n2\n\n$$$$\n", 2, "='1'"},
        {water + "> <a>\n1\n$$$$\t\n\n" + water + "$$$$\n", 2, "='1$$$$'"},
        {water + "> <a>\n1\n$$$$  \n", 1, "='1'"},
        {water + "> <a>\n1\n$$$$\n\n\n", 1, "='1'"},
        {water + "> <a>\n$$$$\n2\n\n$$$$\n" + water + "$$$$\n", 2, "='$$$$2'"},
    };
    for (const auto& c : cases) {
        Reset();
        std::string why;
        ASSERT_EQ(read(c.text, 'sdf ', &why), 1) << c.text << why;
        ASSERT_EQ(list->count, c.records) << c.text;
        EXPECT_STREQ(GetNamedCachedCellRule(molecule(0)->cells, "a"), c.note) << c.text;
        EXPECT_EQ(molecule(c.records - 1)->main->centreCount, 1) << c.text;
    }
}

// A file of several records reports each record read with the position in
// the file; Stop ends the read between records, and the records read stay
// whole in the list.
TEST_F(MDLFileTest, ProgressAndStopKeepTheRecordsRead) {
    std::string text;
    for (const char* element : {"O", "N", "C", "S", "P"})
        text += Header((std::string("m") + element).c_str()) + Counts(1, 0) + AtomLine(0, 0, 0, element) + "M  END\n$$$$\n";
    {
        ProgressRecorder progress;
        ASSERT_EQ(read(text, 'sdf '), 1);
        ASSERT_EQ(list->count, 5);
        EXPECT_EQ(progress.reports.front().verb + " " + progress.reports.front().noun, "Reading SD File");
        EXPECT_EQ(progress.reports.front().maximum, int64_t(text.size()));
        EXPECT_EQ(progress.Messages(), (std::vector<std::string>{"Reading \"mO\"", "Reading \"mN\"", "Reading \"mC\"",
                                                                 "Reading \"mS\"", "Reading \"mP\""}));
    }
    Reset();
    ProgressRecorder progress;
    progress.stopAtStep = 2;
    ASSERT_EQ(read(text, 'sdf '), 1);
    ASSERT_EQ(list->count, 2);
    EXPECT_EQ(name(1), "mN");
    EXPECT_EQ(molecule(1)->main->centreCount, 1);
    EXPECT_NE(atom(1, 0)->label, nullptr) << "finished like every record";
}

TEST_F(MDLFileTest, ADrawingIsScaledAndBuiltIn3D) {
    std::string flat = Header("ethane", "2D") + Counts(2, 1) + AtomLine(0, 0, 0, "C") + AtomLine(3, 0, 0, "C") +
                       BondLine(1, 2, 1) + "M  END\n$$$$\n";
    ASSERT_EQ(read(flat, 'sdf '), 1);
    EXPECT_EQ(first->main->centreCount, 8) << "hydrogens grown in 3-D";
    EXPECT_NEAR(GetCenterDistance(atom(0, 0), atom(0, 1)), 1.54, 0.05);
    Reset();
    std::string solid = Header("ethane") + Counts(2, 1) + AtomLine(0, 0, 0, "C") + AtomLine(3, 0, 0, "C") +
                        BondLine(1, 2, 1) + "M  END\n";
    ASSERT_EQ(read(solid, 'sdf '), 1);
    EXPECT_EQ(first->main->centreCount, 2);
    EXPECT_NEAR(GetCenterDistance(atom(0, 0), atom(0, 1)), 3.0, 1e-9) << "a 3-D file keeps its coordinates";
}

// Flat molfiles without the "2D" mark (z all 0, as PubChem writes them)
// are drawings: their wedges decide the centres of the 3-D structure.
// L-alanine and 23 marked structures drawn by RDKit, with RDKit's CIP
// labels (tools/formats/flat_stereo_fixtures.py).
TEST_F(MDLFileTest, FlatFilesWithoutTheMarkKeepTheirWedges) {
    const std::string data = std::string(OV_TEST_DATA_DIR) + "/mdl/";
    auto bytes = ReadAll(data + "flat_stereo.sdf");
    ASSERT_EQ(read(std::string(bytes.begin(), bytes.end()), 'sdf '), 1);
    std::ifstream labels(data + "flat_stereo_labels.txt");
    std::string line;
    int record = 0, centres = 0;
    while (std::getline(labels, line)) {
        if (line.empty() || line[0] == '#') continue;
        ASSERT_LT(record, list->count);
        _Molecule* m = molecule(record);
        bool solid = false;
        for (int32_t i = 0; i < m->main->centreCount; ++i) solid = solid || m->main->centres[i]->z != 0.0;
        EXPECT_TRUE(solid) << line << ": built in 3-D";
        std::istringstream fields(line.substr(line.find('\t') + 1));
        std::string label;
        while (fields >> label) {
            const int index = std::stoi(label.substr(0, label.find(':')));
            const int wanted = label.back() == 'R' ? 1 : 2;
            EXPECT_EQ(m->main->centres[index]->rsLabel, wanted) << line << " atom " << index;
            ++centres;
        }
        ++record;
    }
    EXPECT_EQ(record, 24);
    EXPECT_EQ(centres, 41);
}

// Hostile and broken files: the read fails or skips, names the line, keeps
// what came before, and never reads past what is there.
// Coordinate, charge and count fields give the values the C library reads
// from them, bit for bit, whatever shape they have; a field that is not
// whole is refused.
TEST_F(MDLFileTest, NumericFieldsReadAsTheCLibraryReadsThem) {
    const char* const reals[] = {
        "    1.2345", "   -1.2345", "   -0.0000", "    0.1000", "  +12.5   ", "       .25", "      -.75",
        "        7.", "  1234.567", "-9999.9999", "0.10000001", "1234567890", "1.23456789", " 1.5e+02  ",
        "\t    2.125", "    1.2.3 ", "     -    ", "    +-1.0 ", "   12 34  ", "          ",
    };
    for (const char* field : reals) {
        Reset();
        const std::string line = std::string(field) + AtomLine(0, 0, 0, "C").substr(10);
        const std::string text = Header("n") + Counts(1, 0) + line + "M  END\n";
        char* stop = nullptr;
        std::string trimmed(field);
        trimmed.erase(0, trimmed.find_first_not_of(" \t"));
        trimmed.erase(trimmed.find_last_not_of(' ') + 1);
        const double expected = std::strtod(trimmed.c_str(), &stop);
        const bool whole = !trimmed.empty() && stop != trimmed.c_str() && *stop == '\0';
        std::string why;
        ASSERT_EQ(read(text, 'sdf ', &why), whole ? 1 : 0) << "\"" << field << "\" " << why;
        if (!whole) {
            EXPECT_NE(why.find("x coordinate (columns 1-10) is not a number"), std::string::npos) << field;
            continue;
        }
        const double x = atom(0, 0)->x;
        EXPECT_EQ(std::memcmp(&x, &expected, sizeof x), 0) << "\"" << field << "\" read as " << x;
    }
    const struct {
        const char* code;
        int charge;  // 99: none
        bool read;
    } codes[] = {{"  3", 1, true}, {" +5", -1, true}, {"  0", 99, true}, {"   ", 99, true}, {" -0", 99, true},
                 {"\t 2", 2, true}, {" 3.", 0, false}, {" 2x", 0, false}, {"+-1", 0, false}};
    for (const auto& c : codes) {
        Reset();
        std::string line = AtomLine(0, 0, 0, "C");
        line.replace(36, 3, c.code);
        std::string why;
        ASSERT_EQ(read(Header("c") + Counts(1, 0) + line + "M  END\n", 'sdf ', &why), c.read ? 1 : 0) << c.code << why;
        if (c.read) {
            EXPECT_EQ(Charge(atom(0, 0)), c.charge) << "\"" << c.code << "\"";
        } else {
            EXPECT_NE(why.find("charge code (columns 37-39) is not a whole number"), std::string::npos) << why;
        }
    }
}

TEST_F(MDLFileTest, BrokenFilesNameTheirLine) {
    struct Case {
        const char* what;
        std::string text;
        int result;
        const char* where;
        int atoms;
    } cases[] = {
        {"empty", "", 0, "line 0", 0},
        {"header only", "name\n", 0, "line 1", 0},
        {"short atom line", Header("x") + Counts(2, 0) + AtomLine(0, 0, 0, "C") + "   1.0000    0.0\n", 0, "line 6", 0},
        {"huge count", Header("x") + "999999  0\n" + AtomLine(0, 0, 0, "C"), 0, "line 5", 1},
        {"short counts", Header("x") + "  1\n", 0, "line 4", 0},
        {"short bond line", Header("x") + Counts(1, 1) + AtomLine(0, 0, 0, "C") + "  1  1\n", 0, "line 6", 0},
        {"no M  END", Header("x") + Counts(1, 0) + AtomLine(0, 0, 0, "C"), 0, "line 5", 1},
        {"short CHG", Header("x") + Counts(1, 0) + AtomLine(0, 0, 0, "C") + "M  CHG  3   1   1\nM  END\n", 0,
         "line 6", 0},
        {"negative counts", Header("x") + " -1 -1\n", 0, "line 4", 0},
        {"V3000 without end", Header("x") + "  0  0  0     0  0            999 V3000\nM  V30 BEGIN ATOM\n", 0,
         "line 5", 0},
        {"bond to atom 0", Header("x") + Counts(2, 2) + AtomLine(0, 0, 0, "C") + AtomLine(1.5, 0, 0, "C") +
                               "  1  2  2\n  0  1  1\nM  END\n",
         0, "line 8", 0},
        {"self bond", Header("x") + Counts(1, 1) + AtomLine(0, 0, 0, "C") + "  1  1  2\nM  END\n", 0, "line 6", 0},
        {"V3000 self bond", Header("x") + "  0  0  0     0  0            999 V3000\nM  V30 BEGIN ATOM\n"
                                          "M  V30 1 C 0 0 0 0\nM  V30 END ATOM\nM  V30 BEGIN BOND\nM  V30 1 1 1 1\nM  END\n",
         0, "line 9", 0},
    };
    for (const Case& c : cases) {
        Reset();
        std::string why;
        EXPECT_EQ(read(c.text, 'sdf ', &why), c.result) << c.what;
        if (*c.where) {
            EXPECT_EQ(why.substr(0, strlen(c.where) + 1), std::string(c.where) + ":") << c.what << ": " << why;
        }
        EXPECT_EQ(first->main->centreCount, c.atoms) << c.what;
        if (c.result) {
            EXPECT_EQ(first->main->linkCount, 0) << c.what;
        }
    }
}

// The codec's reading of rdkit-data's SD files agrees with RDKit's (counts,
// coordinates, charges, isotopes), read from the committed report of
// tools/formats/mdl_rdkit_fixtures.py. Drawings are compared as drawn.
TEST_F(MDLFileTest, AgreesWithRDKitOnItsTestFiles) {
    const std::string data = std::string(OV_TEST_DATA_DIR) + "/mdl/";
    FILE* expected = fopen((data + "rdkit_readings.txt").c_str(), "r");
    ASSERT_NE(expected, nullptr);
    char line[512];
    std::string file;
    std::vector<_Molecule*> read;
    int checked = 0, index = -1;
    while (fgets(line, sizeof line, expected)) {
        char word[64], symbol[8];
        int atoms, bonds, number, charge, isotope;
        double x, y, z;
        if (sscanf(line, "file %63s", word) == 1) {
            Reset();
            file = word;
            auto bytes = ReadAll(data + file);
            buffer.assign(bytes.begin(), bytes.end());
            CStream stream;
            stream.fopen(buffer.data(), "rb", int32_t(buffer.size()));
            CMDLsd codec;
            read.clear();
            for (;;) {
                _Molecule* m = CreateMoleculeForList(list, pools);
                std::string name;
                if (!codec.ReadSDfile(&stream, m, name)) {
                    EXPECT_TRUE(codec.atEnd) << file << ": " << codec.error;
                    break;
                }
                read.push_back(m);
            }
            index = -1;
        } else if (sscanf(line, "mol %d %d", &atoms, &bonds) == 2) {
            ++index;
            ASSERT_LT(size_t(index), read.size()) << file;
            EXPECT_EQ(read[size_t(index)]->main->centreCount, atoms) << file << " #" << index;
            EXPECT_EQ(read[size_t(index)]->main->linkCount, bonds) << file << " #" << index;
        } else if (sscanf(line, "atom %d %7s %lf %lf %lf %d %d", &number, symbol, &x, &y, &z, &charge, &isotope) == 7) {
            ASSERT_LT(number, read[size_t(index)]->main->centreCount);
            _Center* a = read[size_t(index)]->main->centres[number];
            EXPECT_EQ(a->atomicNumber, CenterElementToAtomicNumber(symbol)) << file << " #" << index << " atom " << number;
            EXPECT_NEAR(a->x, x, 1e-4);
            EXPECT_NEAR(a->y, y, 1e-4);
            EXPECT_NEAR(a->z, z, 1e-4);
            EXPECT_EQ(CenterHasFormalCharge(a) ? a->formalCharge.numerator : 0, charge) << file << " atom " << number;
            if (isotope) {
                EXPECT_EQ(a->isotope, isotope) << file << " atom " << number;
            }
            ++checked;
        } else if (sscanf(line, "end %d", &number) == 1) {
            EXPECT_EQ(int(read.size()), number) << file;
        }
    }
    fclose(expected);
    EXPECT_GT(checked, 1000);
}

// A list read takes its atom and bond blocks from shared huge-page regions;
// every molecule of it is field by field the molecule its record gives on
// its own, read and finished as clipboard text is, with heap blocks.
// The records of a list read live in arena regions, which the leak checker
// must scan: while the list lives, nothing its atoms point to is a leak.
TEST_F(MDLFileTest, ArenaRecordsOfALiveListLeakNothing) {
#if defined(OV_TESTS_LEAK_CHECKER)
    auto bytes = ReadAll(std::string(OV_TEST_DATA_DIR) + "/mdl/nci_10.sdf");
    ASSERT_EQ(read(std::string(bytes.begin(), bytes.end()), 'sdf '), 1);
    ASSERT_EQ(list->count, 10);
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "the leaks reported above are records of the live list";
#else
    GTEST_SKIP() << "the leak checker runs in the sanitize build";
#endif
}

TEST_F(MDLFileTest, AListReadEqualsItsRecordsReadOneByOne) {
    const std::string data = std::string(OV_TEST_DATA_DIR) + "/mdl/";
    int compared = 0;
    for (const char* file : {"cdk2.sdf", "egfr_10.sdf", "pubchem_10.sdf", "nci_10.sdf", "cdk2_v3000.sdf"}) {
        Reset();
        auto bytes = ReadAll(data + file);
        const std::string text(bytes.begin(), bytes.end());
        ASSERT_EQ(read(text, 'sdf '), 1) << file;
        const int32_t count = list->count;
        size_t at = 0;
        for (int32_t k = 0; k < count; ++k) {
            const size_t end = text.find("$$$$", at);
            ASSERT_NE(end, std::string::npos) << file << " #" << k;
            _Molecule* alone = CreateMoleculeForList(list, pools);
            ASSERT_NE(alone, nullptr);
            ASSERT_EQ(ReadForeignStructureText(alone, text.substr(at, end - at)), 0) << file << " #" << k;
            at = text.find('\n', end) + 1;
            const _Structure* a = molecule(k)->main;
            const _Structure* b = alone->main;
            const std::string where = std::string(file) + " #" + std::to_string(k);
            ASSERT_EQ(a->centreCount, b->centreCount) << where;
            ASSERT_EQ(a->linkCount, b->linkCount) << where;
            auto index = [](const _Structure* s, const _Center* c) {
                return int(std::find(s->centres, s->centres + s->centreCount, c) - s->centres);
            };
            for (int32_t i = 0; i < a->centreCount; ++i) {
                const _Center* p = a->centres[i];
                const _Center* q = b->centres[i];
                EXPECT_EQ(p->atomicNumber, q->atomicNumber) << where << " atom " << i;
                EXPECT_EQ(p->x, q->x) << where << " atom " << i;
                EXPECT_EQ(p->y, q->y) << where << " atom " << i;
                EXPECT_EQ(p->z, q->z) << where << " atom " << i;
                EXPECT_EQ(p->formalCharge.numerator, q->formalCharge.numerator) << where << " atom " << i;
                EXPECT_EQ(p->formalCharge.denominator, q->formalCharge.denominator) << where << " atom " << i;
                EXPECT_EQ(p->isotope, q->isotope) << where << " atom " << i;
                EXPECT_EQ(p->geometry, q->geometry) << where << " atom " << i;
                EXPECT_EQ(p->flags, q->flags) << where << " atom " << i;
                EXPECT_EQ(p->vdwRadius, q->vdwRadius) << where << " atom " << i;
                EXPECT_EQ(p->rsLabel, q->rsLabel) << where << " atom " << i;
                EXPECT_STREQ(p->label, q->label) << where << " atom " << i;
                EXPECT_STREQ(p->shortLabel, q->shortLabel) << where << " atom " << i;
                ASSERT_EQ(p->linkCount, q->linkCount) << where << " atom " << i;
                for (int32_t l = 0; l < p->linkCount; ++l)
                    EXPECT_EQ(std::find(a->links, a->links + a->linkCount, p->links[l]) - a->links,
                              std::find(b->links, b->links + b->linkCount, q->links[l]) - b->links)
                        << where << " atom " << i << " link " << l;
            }
            for (int32_t i = 0; i < a->linkCount; ++i) {
                const _Link* p = a->links[i];
                const _Link* q = b->links[i];
                EXPECT_EQ(index(a, p->a), index(b, q->a)) << where << " bond " << i;
                EXPECT_EQ(index(a, p->b), index(b, q->b)) << where << " bond " << i;
                EXPECT_EQ(p->order, q->order) << where << " bond " << i;
                EXPECT_EQ(p->wedge, q->wedge) << where << " bond " << i;
                EXPECT_EQ(p->length, q->length) << where << " bond " << i;
                EXPECT_STREQ(p->label, q->label) << where << " bond " << i;
            }
            EXPECT_EQ(molecule(k)->fragmentCount, alone->fragmentCount) << where;
            EXPECT_EQ(molecule(k)->cycleCount, alone->cycleCount) << where;
            const char* smilesA = GetOVStringBuffer(molecule(k)->nameDB.names[0]);
            const char* smilesB = GetOVStringBuffer(alone->nameDB.names[0]);
            EXPECT_STREQ(smilesA ? smilesA : "", smilesB ? smilesB : "") << where;
            ++compared;
        }
    }
    EXPECT_GT(compared, 60);
}

// The canonical texts a list read leaves on its molecules are the keys the
// name database finds them by: any change of the writer that changes one of
// them shows here, record by record (file, record, text, as committed).
// A hydrogen whose mass number the file states, on its atom line or in an
// "M  ISO" line read after the bonds, is an atom of the molecule, not a
// free valence: the canonical text keeps it, as the text of the same
// molecule read from a sketch does.
TEST_F(MDLFileTest, LabelledHydrogensKeepTheirMassInTheCanonicalText) {
    const std::string chloroform = AtomLine(0, 0, 0, "C") + AtomLine(1.77, 0, 0, "Cl") +
                                   AtomLine(-0.59, 1.67, 0, "Cl") + AtomLine(-0.59, -0.83, 1.45, "Cl");
    const std::string bonds = BondLine(1, 2, 1) + BondLine(1, 3, 1) + BondLine(1, 4, 1) + BondLine(1, 5, 1);
    struct Case {
        const char* name;
        std::string text, key;
    } cases[] = {
        {"mass difference", Header("d") + Counts(5, 4) + chloroform + AtomLine(-0.36, -0.51, -0.89, "H", 1) + bonds +
                                "M  END\n",
         "ClC(Cl)(Cl)[2H]"},
        {"M  ISO", Header("t") + Counts(5, 4) + chloroform + AtomLine(-0.36, -0.51, -0.89, "H") + bonds +
                       "M  ISO  1   5   3\nM  END\n",
         "ClC(Cl)(Cl)[3H]"},
        {"protium", Header("h") + Counts(5, 4) + chloroform + AtomLine(-0.36, -0.51, -0.89, "H") + bonds +
                        "M  ISO  1   5   1\nM  END\n",
         "ClC(Cl)Cl"},
    };
    for (const Case& c : cases) {
        Reset();
        ASSERT_EQ(read(c.text, 'sdf '), 1) << c.name;
        EXPECT_EQ(CSmilesWriter().PutToSmiles(first), c.key) << c.name;
        const std::string sketch = write([&](CStream* s) { return CMDLskc().WriteSKCList(s, list); });
        Reset();
        ASSERT_EQ(read(sketch, 'skc '), 1) << c.name;
        EXPECT_EQ(CSmilesWriter().PutToSmiles(first), c.key) << c.name << " from the sketch";
    }
}

TEST_F(MDLFileTest, ReadsKeepTheirCanonicalTexts) {
    const std::string data = std::string(OV_TEST_DATA_DIR) + "/mdl/";
    std::ifstream expected(data + "sd_canonical.txt");
    ASSERT_TRUE(expected.good());
    std::string line, file;
    int compared = 0;
    while (std::getline(expected, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1);
        ASSERT_NE(tab2, std::string::npos) << line;
        if (line.compare(0, tab1, file) != 0) {
            file = line.substr(0, tab1);
            Reset();
            auto bytes = ReadAll(data + file);
            ASSERT_EQ(read(std::string(bytes.begin(), bytes.end()), 'sdf '), 1) << file;
        }
        const int record = std::atoi(line.c_str() + tab1 + 1);
        ASSERT_LT(record, list->count) << file;
        const char* text = GetOVStringBuffer(molecule(record)->nameDB.names[0]);
        EXPECT_EQ(text ? text : "", line.substr(tab2 + 1)) << file << " #" << record;
        ++compared;
    }
    EXPECT_EQ(compared, 106);
}

}  // namespace

namespace {

// An SD file opened on its own through the document machinery: a list of
// its records, which is never saved back over the foreign file; a broken
// record keeps those before it and says what was lost.
TEST_F(MDLFileTest, OpenedAsADocumentOfItsOwn) {
    std::string record = Header("water") + Counts(1, 0) + AtomLine(0, 0, 0, "O") + "M  END\n$$$$\n";
    std::string path = folder.File("three.sdf");
    std::ofstream(path) << record << record << record << Header("broken") << Counts(2, 0) << AtomLine(0, 0, 0, "C");
    FSRef ref;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), noErr);
    OVClearAlerts();
    uint32_t type = 0;
    ASSERT_EQ(DetermineFileType(&type, &ref), 0);
    ASSERT_EQ(type, uint32_t(kFileTypeMDL));
    _DocInfo* opened = nullptr;
    ASSERT_EQ(NewDocument(&opened, type, nullptr), noErr);
    ASSERT_EQ(OpenAndReadDocumentFile(&ref, &opened), noErr);
    _MoleculeList* read = ListOfDocument(opened);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->count, 4) << "three records and the broken one's atom";
    EXPECT_EQ(opened->write, nullptr) << "saving goes elsewhere, never over the SD file";
    ASSERT_EQ(OVShownAlerts().size(), 1u);
    EXPECT_EQ(OVShownAlerts()[0].message, "OrvantaModel could not read all of \"three.sdf\".");
    EXPECT_EQ(OVShownAlerts()[0].explanation, "line 26: the file ends inside the atom block");
    DisposeDocument(&opened);
}

}  // namespace
