// XYZ files (plain and counted forms, reading and writing) and the counting
// readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "CLMacGUI/formats/CountingRead.h"
#include "CLMacGUI/formats/SmilesWriter.h"
#include "CLMacGUI/formats/XYZFile.h"
#include "CLMacGUI/formats/BondMatching.h"
#include "CLMacGUI/formats/tests/ForeignFixture.h"
#include "CLMacGUI/formats/tests/SaltFixtures.h"
#include "CLMacGUI/model/Elements.h"

namespace {

// Canonical text without stereo marks.
std::string Unmarked(std::string text) {
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '/' || c == '\\' || c == '@'; }),
               text.end());
    return text;
}

// Each record of an SD fixture read (its text) and its elements and
// coordinates alone read back as an XYZ file (the perceived text); records
// of one name are resonance forms of one structure at one geometry, any
// of which is right.
struct Perceived {
    std::string name;
    std::vector<std::string> wanted;  // the records' texts
    std::string got;                  // perceived from the first record
};

class XYZFileTest : public ForeignFixture {
  protected:
    int readXYZ(const std::string& text) {
        buffer = text;
        FILE* file = fmemopen(buffer.data(), buffer.size(), "r");
        if (!file) return -999;
        int status = ReadXYZInto(list, first, file);
        fclose(file);
        return status;
    }
    template <typename Writer>
    std::string written(Writer writer) {
        char* text = nullptr;
        size_t size = 0;
        FILE* file = open_memstream(&text, &size);
        EXPECT_EQ(writer(file), 0);
        fclose(file);
        std::string out(text, size);
        free(text);
        return out;
    }
    // The elements and coordinates of the first molecule alone, as a
    // counted XYZ file.
    std::string xyzTextOfFirst(const std::string& name) const {
        std::string text = std::to_string(first->main->centreCount) + "\n" + name + "\n";
        for (int32_t i = 0; i < first->main->centreCount; ++i) {
            const _Center* c = first->main->centres[i];
            char line[128];
            snprintf(line, sizeof line, "%s %.6f %.6f %.6f\n", atomLUT[c->atomicNumber].label, c->x, c->y, c->z);
            text += line;
        }
        return text;
    }
    std::vector<Perceived> perceiveRecords(const char* file) {
        std::vector<Perceived> all;
        CSmilesWriter writer;
        ForEachSDRecord({file}, [&](const char*, const std::string& name) {
            const std::string want = Unmarked(writer.PutToSmiles(first));
            if (!all.empty() && all.back().name == name) {
                all.back().wanted.push_back(want);
                return;
            }
            const std::string text = xyzTextOfFirst(name);
            Reset();
            EXPECT_EQ(readXYZ(text), 0) << name;
            all.push_back({name, {want}, Unmarked(writer.PutToSmiles(first))});
        });
        return all;
    }
};

TEST_F(XYZFileTest, ElementsAsSymbolsOrNumbers) {
    struct Case {
        const char* line;
        int atomicNumber;  // 0: no atom
    } cases[] = {{"cl 1 2 3", 17}, {"Cl 1 2 3", 17}, {"CL 1 2 3", 17}, {"17 1 2 3", 17}, {"X 1 2 3", 0},
                 {"0 1 2 3", 0},   {"? 1 2 3", 0},   {"104 1 2 3", 0}, {"C 1 2", 0},     {"C 1 2 3 -0.4 label", 6},
                 {"  \tO\t1.5 2 3\r\n", 8}, {"O 1.5x 2 3", 0}};
    for (const Case& c : cases) {
        Reset();
        ReadXYZLines(first, c.line);
        if (!c.atomicNumber) {
            EXPECT_EQ(first->main->centreCount, 0) << c.line;
            continue;
        }
        ASSERT_EQ(first->main->centreCount, 1) << c.line;
        EXPECT_EQ(atom(0, 0)->atomicNumber, c.atomicNumber) << c.line;
        EXPECT_DOUBLE_EQ(atom(0, 0)->x, 1.0 + (c.atomicNumber == 8 ? 0.5 : 0)) << c.line;
        EXPECT_DOUBLE_EQ(atom(0, 0)->z, 3) << c.line;
    }
}

TEST_F(XYZFileTest, PlainFilesGoIntoOneMolecule) {
    ASSERT_EQ(readXYZ("O 0.0 0.0 0.0\n3\ncomment\nH 0.96 0 0\nH -0.24 0.93 0\n"), 0);
    EXPECT_EQ(list->count, 1);
    EXPECT_EQ(first->main->centreCount, 3);
    EXPECT_EQ(first->main->linkCount, 2) << "bonds perceived from the coordinates";
    EXPECT_NE(atom(0, 0)->label, nullptr);
}

TEST_F(XYZFileTest, CountedFramesBecomeMolecules) {
    const std::string frame = "3\nwater\nO 0 0 0\nH 0.96 0 0\nH -0.24 0.93 0\n";
    ASSERT_EQ(readXYZ(frame + frame + "   \nblank count\nO 0 0 0\nH 0.96 0 0\nH -0.24 0.93 0\n\n\n"),
              0);
    ASSERT_EQ(list->count, 3) << "blank lines at the end start no frame";
    EXPECT_EQ(name(0), "file");
    for (int i = 1; i < 3; ++i) EXPECT_EQ(name(i).substr(0, 1), "M") << "no database: the next free M name";
    EXPECT_NE(name(1), name(2));
    EXPECT_EQ(molecule(2)->main->centreCount, 3) << "a blank count line reuses the count";
}

TEST_F(XYZFileTest, UnreadableStarts) {
    EXPECT_EQ(readXYZ(""), -39);
    EXPECT_EQ(readXYZ("  --- !!\nC 0 0 0\n"), -39);
    EXPECT_EQ(first->main->centreCount, 0);
}

TEST_F(XYZFileTest, WritersPlainAndCounted) {
    _Molecule* methane = build({{6, 0, 0, 0}, {1, 0.63, 0.63, 0.63}, {1, -0.63, -0.63, 0.63}, {1, -0.63, 0.63, -0.63},
                                {1, 0.63, -0.63, -0.63}},
                               {});
    std::string plain = written([&](FILE* f) { return WriteXYZText(f, methane); });
    auto lines = Lines(plain);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "C        0.000000      0.000000      0.000000");
    EXPECT_EQ(lines[1], "H        0.630000      0.630000      0.630000");
    _Molecule* second = build({{8, 1, 2, 3}}, {});
    ASSERT_EQ(MoleculeSetName(second, list, "oxygen"), 0);
    second->main->centre[0] = 1;
    second->main->centre[1] = 2;
    second->main->centre[2] = 3;
    std::string counted = written([&](FILE* f) { return WriteXYZJmolText(f, list); });
    lines = Lines(counted);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], "5");
    EXPECT_EQ(lines[1], "file") << "no energy: the name alone";
    EXPECT_EQ(lines[7], "1");
    EXPECT_EQ(lines[8], "oxygen");
    EXPECT_EQ(lines[9], "O                0.0000      0.0000      0.0000") << "centred, in the view's orientation";
    // Both read back.
    Reset();
    ASSERT_EQ(readXYZ(counted), 0);
    EXPECT_EQ(list->count, 2);
    EXPECT_EQ(molecule(0)->main->centreCount, 5);
}

// Open Babel's XYZ list of the first five cdk2 records reads back as
// RDKit read those records (elements and coordinates).
TEST_F(XYZFileTest, OpenBabelsListAgreesWithRDKit) {
    const std::string data = std::string(OV_TEST_DATA_DIR) + "/mdl/";
    auto bytes = ReadAll(data + "cdk2_5.xyz");
    ASSERT_EQ(readXYZ(std::string(bytes.begin(), bytes.end())), 0);
    ASSERT_EQ(list->count, 5);
    FILE* expected = fopen((data + "rdkit_readings.txt").c_str(), "r");
    ASSERT_NE(expected, nullptr);
    char line[512];
    int index = -1, checked = 0;
    bool inFile = false;
    while (fgets(line, sizeof line, expected) && index < 5) {
        char word[64], symbol[8];
        int atoms, bonds, number, charge, isotope;
        double x, y, z;
        if (sscanf(line, "file %63s", word) == 1) {
            inFile = std::string(word) == "cdk2.sdf";
        } else if (!inFile) {
            continue;
        } else if (sscanf(line, "mol %d %d", &atoms, &bonds) == 2) {
            if (++index < 5) {
                EXPECT_EQ(molecule(index)->main->centreCount, atoms) << "#" << index;
            }
        } else if (sscanf(line, "atom %d %7s %lf %lf %lf %d %d", &number, symbol, &x, &y, &z, &charge, &isotope) == 7 &&
                   index < 5) {
            _Center* a = atom(index, number);
            EXPECT_EQ(a->atomicNumber, CenterElementToAtomicNumber(symbol));
            EXPECT_NEAR(a->x, x, 1e-4);
            EXPECT_NEAR(a->y, y, 1e-4);
            EXPECT_NEAR(a->z, z, 1e-4);
            ++checked;
        }
    }
    fclose(expected);
    EXPECT_GT(checked, 100);
}

// A frame that cannot be right adds nothing and names its line; the
// frames before it stay.
TEST_F(XYZFileTest, DamagedFramesAreRefused) {
    const std::string water = "3\nwater\nO 0 0 0\nH 0.96 0 0\nH -0.24 0.93 0\n";
    struct Case {
        const char* what;
        std::string text;
        int status;
        int molecules;  // in the list afterwards
        int firstAtoms;
        const char* why;
    } cases[] = {
        {"not a number", "O nan 0 0\nH 0.96 0 0\n", -39, 1, 0, "line 1: a coordinate is not a finite number."},
        {"infinite", "2\nx\nO 0 0 0\nH inf 0 0\n", -39, 1, 0, "line 4: a coordinate is not a finite number."},
        {"too large for a double", "2\nx\nO 0 0 1e999\nH 1 0 0\n", -39, 1, 0,
         "line 3: a coordinate is not a finite number."},
        {"one point", "3\nx\nO 0 0 0\nH 0.96 0 0\nH 0.96 0.01 0\n", -39, 1, 0,
         "line 5: the atom lies on the atom of line 4."},
        {"second frame", water + "2\nbad\nC 0 0 0\nC 0 0 0\n", -39, 1, 3,
         "line 9: the atom lies on the atom of line 8."},
        {"empty file", "", -39, 1, 0, "line 1: the file is empty."},
        {"no count and no element", "  --- !!\nC 0 0 0\n", -39, 1, 0,
         "line 1: the first line holds neither an atom count nor an element."},
        {"no atom line", "Carbon dioxide\nC O O\n", -39, 1, 0,
         "line 2: no line holds an element and three coordinates."},
    };
    for (const Case& c : cases) {
        Reset();
        buffer = c.text;
        FILE* file = fmemopen(buffer.data(), buffer.size(), "r");
        std::string why;
        EXPECT_EQ(ReadXYZInto(list, first, file, &why), c.status) << c.what;
        fclose(file);
        EXPECT_EQ(why, c.why) << c.what;
        EXPECT_EQ(list->count, c.molecules) << c.what;
        EXPECT_EQ(first->main->centreCount, c.firstAtoms) << c.what;
    }
}

// A line is read whole: a long comment (extended XYZ files carry lattice
// and property keys there) loses no atom, and the rest of a long atom
// line is no atom of its own.
TEST_F(XYZFileTest, LongLinesAreReadWhole) {
    const std::string comment(5000, 'c');
    ASSERT_EQ(readXYZ("3\n" + comment + "\nO 0 0 0\nH 0.96 0 0\nH -0.24 0.93 0\n"), 0);
    EXPECT_EQ(list->count, 1);
    EXPECT_EQ(first->main->centreCount, 3);
    Reset();
    ASSERT_EQ(readXYZ("O 0 0 0" + std::string(2000, ' ') + "C 5 5 5\nH 0.96 0 0\n"), 0);
    EXPECT_EQ(first->main->centreCount, 2);
}

// Bonds, their orders and charges from coordinates alone, on 152 NCI
// structures embedded and optimised by RDKit (committed with their bonds;
// tools/formats/xyz_perception.py, which finds Open Babel right for 128):
// each record's elements and coordinates read as an XYZ file give the
// record's molecule, compared as canonical texts without stereo marks.
TEST_F(XYZFileTest, PerceptionFindsTheRecordsMolecules) {
    const std::vector<Perceived> all = perceiveRecords("xyz_perception.sdf");
    int right = 0;
    for (const Perceived& p : all) {
        if (p.got == p.wanted.front()) ++right;
        else ADD_FAILURE() << p.name << ": " << p.wanted.front() << " but " << p.got;
    }
    EXPECT_EQ(all.size(), 152u);
    EXPECT_EQ(right, 152);
}

// The hydrogens of a molecule read from an XYZ file are the atoms the same
// molecule read from an MDL file has: a hydrogen with one bond is a free
// valence of geometry code 1, so that hiding hydrogens and building on them
// act alike. (The XYZ reader gave them the tetrahedral code of any centre
// with one neighbour, and Model > Hydrogens left them drawn.)
TEST_F(XYZFileTest, HydrogensAreTheAtomsAnMDLFileGives) {
    struct Hydrogen {
        int geometry;
        bool freeValence;
        bool operator==(const Hydrogen& o) const { return geometry == o.geometry && freeValence == o.freeValence; }
    };
    auto hydrogens = [this] {
        std::vector<Hydrogen> all;
        for (int32_t i = 0; i < first->main->centreCount; ++i) {
            const _Center* c = first->main->centres[i];
            if (c->atomicNumber == 1) all.push_back({c->geometry, (c->flags & kCenterFreeValence) != 0});
        }
        return all;
    };
    std::set<std::string> molecules;
    int terminal = 0;
    ForEachSDRecord({"xyz_perception.sdf"}, [&](const char*, const std::string& name) {
        const std::vector<Hydrogen> fromMDL = hydrogens();
        const std::string text = xyzTextOfFirst(name);
        Reset();
        ASSERT_EQ(readXYZ(text), 0) << name;
        const std::vector<Hydrogen> fromXYZ = hydrogens();
        EXPECT_TRUE(fromXYZ == fromMDL) << name;
        molecules.insert(name);
        for (const Hydrogen& h : fromXYZ) terminal += h.geometry == kGeometryTerminal && h.freeValence;
    });
    EXPECT_EQ(molecules.size(), 152u);
    EXPECT_GT(terminal, 500) << "the fixture's hydrogens are free valences";
}

// Charges that no single atom's valence shows: dye cations (the charge on
// an amino or ring nitrogen, reached through the rings: crystal violet,
// thioflavin T, ethidium) and zwitterions (a phenolate's O- beside a
// pyridinium, not a quinone with a carbon short). Once thioflavin T was
// left with a carbon short of a bond and the phenolate read as a quinone;
// Open Babel, which takes an XYZ file as neutral, gets none of the 18
// right (tools/formats/xyz_perception.py).
TEST_F(XYZFileTest, DyeCationsAndZwitterionsTakeTheirCharges) {
    const std::vector<Perceived> all = perceiveRecords("xyz_charged.sdf");
    int right = 0;
    for (const Perceived& p : all) {
        if (std::find(p.wanted.begin(), p.wanted.end(), p.got) != p.wanted.end()) ++right;
        else ADD_FAILURE() << p.name << ": " << p.wanted.front() << " but " << p.got;
    }
    EXPECT_EQ(all.size(), 18u);
    EXPECT_EQ(right, 18);
}

// The orders of a few groups whose charges decide them: nitro (N+ and O-),
// carboxylate, ammonium, a nitrile's triple bond, a sulfone's two S=O.
TEST_F(XYZFileTest, ChargedGroupsAndMultipleBonds) {
    struct Case {
        const char* what;
        std::string xyz;
        const char* smiles;
    } cases[] = {
        {"nitromethane",
         "7\n\nC -1.49 0 0\nN 0 0 0\nO 0.61 1.06 0\nO 0.61 -1.06 0\nH -1.85 -1.03 0\nH -1.85 0.51 0.89\n"
         "H -1.85 0.51 -0.89\n",
         "O=[n+]([O-])C"},
        {"acetonitrile", "6\n\nC 0 0 0\nC 1.46 0 0\nN 2.62 0 0\nH -0.37 1.03 0\nH -0.37 -0.51 0.89\n"
                         "H -0.37 -0.51 -0.89\n",
         "N#CC"},
        {"methylammonium", "8\n\nC 0 0 0\nN 1.49 0 0\nH -0.37 1.03 0\nH -0.37 -0.51 0.89\nH -0.37 -0.51 -0.89\n"
                           "H 1.85 -1.03 0\nH 1.85 0.51 0.89\nH 1.85 0.51 -0.89\n",
         "[NH3+]C"},
        {"formate", "4\n\nC 0 0 0\nO 0.63 1.09 0\nO 0.63 -1.09 0\nH -1.10 0 0\n", "O=c[O-]"},
        // Once read as CN=NN and CN=N[N-]: the middle nitrogen of a line of
        // three takes both double bonds as N+.
        {"methyl azide",
         "7\n\nC -0.825 -0.031 0.112\nN 0.414 -0.805 0.121\nN 1.461 -0.134 0.154\nN 2.418 0.483 0.185\n"
         "H -0.876 0.618 -0.769\nH -1.679 -0.714 0.082\nH -0.911 0.583 1.015\n",
         "[n-]=[n+]=nC"},
        {"diazomethane",
         "5\n\nC -0.526 0.029 0.105\nN 0.774 -0.043 -0.091\nN 1.899 -0.104 -0.261\nH -1.084 0.926 -0.195\n"
         "H -1.063 -0.808 0.571\n",
         "[n-]=[n+]=c"},
        // A C-H stretched to 1.40 A was left unbonded.
        {"methane, one C-H at 1.40", "5\n\nC 0 0 0\nH 1.40 0 0\nH -0.36 1.03 0\nH -0.36 -0.51 0.89\nH -0.36 -0.51 -0.89\n",
         "C"},
    };
    CSmilesWriter writer;
    for (const Case& c : cases) {
        Reset();
        ASSERT_EQ(readXYZ(c.xyz), 0) << c.what;
        EXPECT_EQ(writer.PutToSmiles(first), c.smiles) << c.what;
    }
}

TEST(CountingReaders, ValuesAndOffsets) {
    unsigned char bytes[] = {'a', 'b', 'c', 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    FILE* file = fmemopen(bytes, sizeof bytes, "r");
    int64_t offset = 0;
    char small[2];
    EXPECT_EQ(fread_string(small, 2, file, offset), 1);
    EXPECT_STREQ(small, "a");
    EXPECT_EQ(offset, 4) << "the whole string is consumed";
    int32_t values[3];
    EXPECT_EQ(fread_int_array(values, 3, file, offset), 2) << "nine bytes hold two whole values";
    EXPECT_EQ(offset, 13) << "the partial value's byte still counts";
    char c;
    EXPECT_EQ(fread_char(&c, file, offset), 0);
    fclose(file);

    file = fmemopen(bytes, sizeof bytes, "r");
    offset = 0;
    char big[10];
    EXPECT_EQ(fread_string(big, 10, file, offset), 3);
    EXPECT_STREQ(big, "abc");
    float f;
    double d;
    EXPECT_EQ(fread_float(&f, file, offset), 1);
    EXPECT_EQ(fread_double(&d, file, offset), 0) << "five bytes left";
    EXPECT_EQ(offset, 13);
    fclose(file);

    unsigned char open[] = {'x', 'y', 'z'};
    file = fmemopen(open, sizeof open, "r");
    offset = 0;
    big[0] = 'q';
    EXPECT_EQ(fread_string(big, 2, file, offset), -1) << "no terminator before the end";
    EXPECT_EQ(big[1], '\0') << "still terminated";
    EXPECT_EQ(offset, 3);
    fclose(file);
}

}  // namespace

namespace {

class XYZSaltTest : public XYZFileTest {};

// Salts in XYZ files (no orders, no charges) read as ions: the metal atom
// without bonds a cation, the anion's charges placed to balance it, with
// or without a hydrogen on the anion (Na2CO3 read as "[Na].[Na].[O]C([O])=O",
// a neutral metal beside oxygen radicals). The note counts the cations.
TEST_F(XYZSaltTest, SaltsReadAsBalancedIons) {
    const std::vector<SaltFile> salts = LoadSaltFiles(first);
    ASSERT_EQ(salts.size(), 12u);
    for (const SaltFile& salt : salts) {
        ASSERT_FALSE(salt.canonical.empty()) << salt.smiles;
        Reset();
        int placed = 0, cations = 0;
        buffer = SaltFileText(salt.name + ".xyz");
        FILE* file = fmemopen(buffer.data(), buffer.size(), "r");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(ReadXYZInto(list, first, file, nullptr, &placed, &cations), 0) << salt.name;
        fclose(file);
        EXPECT_EQ(CSmilesWriter().PutToSmiles(first), salt.canonical) << salt.name;
        EXPECT_EQ(cations, salt.cations) << salt.name;
    }
}

// A metal atom with nothing to balance it stays neutral, and a salt whose
// metal is bonded to its anion is left as bonded.
TEST_F(XYZSaltTest, MetalsWithoutAnionsStayNeutral) {
    struct Case {
        const char* what;
        const char* xyz;
        const char* smiles;
    } cases[] = {
        {"a sodium atom", "1\n\nNa 0 0 0\n", "[Na]"},
        {"sodium beside methane", "6\n\nC 0 0 0\nH 1.09 0 0\nH -0.36 1.03 0\nH -0.36 -0.51 0.89\n"
                                  "H -0.36 -0.51 -0.89\nNa 4 0 0\n", "C.[Na]"},
        {"sodium chloride", "2\n\nNa 0 0 0\nCl 3.2 0 0\n", "[Cl-].[Na+]"},
        {"calcium beside one chloride", "2\n\nCa 0 0 0\nCl 3.2 0 0\n", "[Cl].[Ca]"},
    };
    for (const Case& c : cases) {
        Reset();
        ASSERT_EQ(readXYZ(c.xyz), 0) << c.what;
        const std::string got = CSmilesWriter().PutToSmiles(first);
        Reset();
        EXPECT_EQ(got, CanonicalOfSmiles(first, c.smiles)) << c.what;
    }
    EXPECT_EQ(PlacedOrdersNote(1, 2),
              "The file states no bond orders: 1 double or triple bond placed by the bond lengths and the atoms' "
              "valences. The file states no charges: 2 metal atoms without bonds taken as cations, and the anions' "
              "charges placed to balance them.");
    EXPECT_EQ(PlacedOrdersNote(0, 1),
              "The file states no charges: 1 metal atom without bonds taken as a cation, and the anion's charges "
              "placed to balance it.");
}

}  // namespace
