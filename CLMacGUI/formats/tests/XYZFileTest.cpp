// XYZ files (plain and counted forms, reading and writing) and the counting
// readers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "CLMacGUI/formats/CountingRead.h"
#include "CLMacGUI/formats/XYZFile.h"
#include "CLMacGUI/formats/tests/ForeignFixture.h"
#include "CLMacGUI/model/Elements.h"

namespace {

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
};

TEST_F(XYZFileTest, ElementsAsSymbolsOrNumbers) {
    struct Case {
        const char* line;
        int atomicNumber;  // 0: no atom
    } cases[] = {{"cl 1 2 3", 17}, {"Cl 1 2 3", 17}, {"CL 1 2 3", 17}, {"17 1 2 3", 17}, {"X 1 2 3", 0},
                 {"0 1 2 3", 0},   {"? 1 2 3", 0},   {"104 1 2 3", 0}, {"C 1 2", 0},     {"C 1 2 3 -0.4 label", 6},
                 {"  \tO\t1.5x 2 3\r\n", 8}};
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
    ASSERT_EQ(readXYZ(frame + frame + "   \nblank count\nO 0 0 0\nH 0.96 0 0\nH -0.24 0.93 0\n2\nshort\nC 0 0 0\n"),
              0);
    ASSERT_EQ(list->count, 4);
    EXPECT_EQ(name(0), "file");
    for (int i = 1; i < 4; ++i) EXPECT_EQ(name(i).substr(0, 1), "M") << "no database: the next free M name";
    EXPECT_NE(name(1), name(2));
    EXPECT_EQ(molecule(2)->main->centreCount, 3) << "a blank count line reuses the count";
    EXPECT_EQ(molecule(3)->main->centreCount, 1) << "a frame cut short keeps its atoms";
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
