// Reading property archives: PROP records, numbers, the older blocks, the
// dipole, and archives written by the engines' own writer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "CLMacGUI/documents/CurrentMolecule.h"
#include "CLMacGUI/model/tests/ModelFixture.h"
#include "CLMacGUI/documents/PropArchiveReader.h"
#include "CLMacGUI/model/Properties.h"
#include "kx/PropArchive.h"

namespace {

// parseNumeric returns the kind, copies the number's text and leaves the cursor at the first
// character it did not use. An exponent counts only after a decimal point: 1.0e-5 is read whole,
// but 1e5 gives the integer 1 and leaves e5. An exponent without digits is handed back, so 2.5e+x
// leaves e+x. A missing leading zero is added, and a sign without a number is an error that has
// used up the sign.
TEST(ParseNumeric, StatesOfTheScanner) {
    // The rest field is what must remain at the cursor after the call.
    struct Case { const char* input; int kind; const char* text; const char* rest; } cases[] = {
        {".5", kPropNumberReal, "0.5", ""},
        {"-.5 x", kPropNumberReal, "-0.5", " x"},
        {"42,", kPropNumberInteger, "42", ","},
        {"1.5e", kPropNumberReal, "1.5", "e"},
        {"1e5", kPropNumberInteger, "1", "e5"},
        {"1e-5", kPropNumberInteger, "1", "e-5"},
        {"1.0e-5", kPropNumberReal, "1.0e-5", ""},
        {"1.5D+02", kPropNumberReal, "1.5D+02", ""},
        {"2.5e+x", kPropNumberReal, "2.5", "e+x"},
        {"3.", kPropNumberReal, "3.", ""},
        {"+-1", kPropNumberError, "+", "-1"},
        {"-x", kPropNumberError, "-", "x"},
    };
    for (const Case& c : cases) {
        const char* cursor = c.input;
        std::string text;
        EXPECT_EQ(parseNumeric(&cursor, &text), c.kind) << c.input;
        EXPECT_EQ(text, c.text) << c.input;
        EXPECT_STREQ(cursor, c.rest) << c.input;
    }
}

// Fixture for the reader tests, adding a small molecule and a property lookup to MoleculeFixture.
// The atoms vector leaves out the ligand point, so atoms[i] matches the i-th value of a by-atom
// record, while the molecule's centres include it.
struct Archive : MoleculeFixture {
    // Three atoms and a ligand point between them, as the by-atom cases need.
    void threeAtoms(bool ligandPoint = false) {
        // The order matters: the oxygen comes first and the ligand point, if wanted, second, which
        // makes it centre 1 with hydrogens after it.
        atoms.push_back(atom(8));
        if (ligandPoint) atom(0, 0, 0, 0, 7);
        atoms.push_back(atom(1, 0.76));
        atoms.push_back(atom(1, -0.76));
    }
    double value(const char* name, int row = 1, int col = 1) {
        const double* v = propGetValue(molecule->properties, name, row, col);
        // A property or element that is not there gives -999, so the comparison fails instead of
        // reading through null. An element that exists but was never filled gives the no-value
        // marker instead.
        return v ? *v : -999;
    }
    std::vector<_Center*> atoms;
};

// One text holds good and bad records together, so every check also shows that a record before it
// did not upset the reading of the later ones.
TEST_F(Archive, RecordsOfTheCurrentLayout) {
    threeAtoms();
    parseProperty(molecule,
                  "PROP VALUE ENERGY = -76.0231\n"
                  "PROP STRING FORMULA = \"C6H6\"\n"
                  "PROP STRING BAD = C6H6\n"
                  "PROP VALUE DIPOLE_VEC 3 BEGIN 0.1 0.2 0.3 END\n"
                  "PROP VALUE M 2 3 BEGIN\n 1 2 3\n 4 5 6\nEND\n"
                  "PROP VALUE SHORT 3 BEGIN 7 END\n"
                  "PROP VALUE EXP1 = 1e-5\n"
                  "PROP VALUE EXP2 = 1.0e-5\n"
                  "PROP VALUE EXP3 = 1.5D+02\n"
                  "PROP VALUE X = 1, 2\n"
                  "PROP VALUE INBLOCK 2 BEGIN 1e-5 8 END\n"
                  "PROP STRING \"QUOTED NAME\" = \"say \\\"hi\\\"\"\n"
                  "PROP VALUE ENERGY = -76.5\n");
    PropRec* list = molecule->properties;
    EXPECT_EQ(value("ENERGY"), -76.5);  // the later record wins
    EXPECT_STREQ(propGetString(list, "FORMULA", 1, 1), "C6H6");
    // A string value must stand in quotes; the bare word drops this record only.
    EXPECT_FALSE(propertyExists(list, "BAD"));
    EXPECT_EQ(value("DIPOLE_VEC", 3), 0.3);
    // Blocks fill row by row. In the block of 2 by 3, row 2 column 1 is the fourth number, 4, and
    // row 2 column 3 is the sixth, 6.
    EXPECT_EQ(value("M", 2, 1), 4);
    EXPECT_EQ(value("M", 2, 3), 6);
    EXPECT_EQ(value("SHORT"), 7);
    // Three rows were declared and one number given, so the rest hold the no-value marker.
    EXPECT_TRUE(propIsNoValue(value("SHORT", 2)));
    // There is no decimal point, so the scanner stops before the e and only the 1 is stored.
    EXPECT_EQ(value("EXP1"), 1);
    EXPECT_DOUBLE_EQ(value("EXP2"), 1e-5);
    // The Fortran exponent letter D counts as E, so 1.5D+02 is 150.
    EXPECT_EQ(value("EXP3"), 150);
    // A record with an equals sign takes a single number; the comma and the 2 are passed over.
    EXPECT_EQ(value("X"), 1);
    EXPECT_EQ(value("INBLOCK"), 1);
    EXPECT_TRUE(propIsNoValue(value("INBLOCK", 2)));  // the word e ended the block
    // Quotes allow a blank in a name, and a backslash before a quote keeps that quote in the text.
    EXPECT_STREQ(propGetString(list, "QUOTED NAME", 1, 1), "say \"hi\"");
}

// By-atom values are dealt out in centre order, passing over ligand points. Q has a fourth number,
// 99, for which there is no atom, and it is ignored.
TEST_F(Archive, ByAtomBlocksSkipLigandPoints) {
    threeAtoms(true);
    parseProperty(molecule,
                  "PROP VALUE Q BYATOM BEGIN -0.8 0.4 0.4 99 END\n"
                  "PROP VALUE P BYATOM 2 BEGIN 1 2 3 4 5 6 END\n"
                  "PROP STRING L BYATOM BEGIN \"O\" \"H1\" \"H2\" END\n");
    const double q[3] = {-0.8, 0.4, 0.4};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(*propGetValue(atoms[i]->properties, "Q", 1, 1), q[i]);
        // With two values for each atom, atom i gets numbers 2i+1 and 2i+2 as one row. Column 2 is
        // therefore 2, 4 and 6.
        EXPECT_EQ(*propGetValue(atoms[i]->properties, "P", 1, 2), 2.0 * i + 2);
    }
    EXPECT_STREQ(propGetString(atoms[2]->properties, "L", 1, 1), "H2");
    EXPECT_EQ(molecule->main->centres[1]->properties, nullptr);  // the ligand point
    // A by-atom record is stored on the atoms and leaves nothing on the molecule.
    EXPECT_FALSE(propertyExists(molecule->properties, "Q"));
}

// Each malformed record costs only itself, and reading goes on until ENDPROPARC.
TEST_F(Archive, HostileRecordsAreSkipped) {
    threeAtoms();
    std::string longLine(5000, '9');
    parseProperty(molecule, ("PROP VALUE HUGE 2000000000 2000000000 BEGIN 1 END\n"
                             "PROP VALUE NEG -5 BEGIN 3 END\n"
                             "PROP VALUE # junk\n"
                             "PROP VALUE \"unterminated = 4\n"
                             "PROP VALUE LONG = " + longLine + "\n"
                             "PROP VALUE OK = 2\n"
                             "ENDPROPARC\n"
                             "PROP VALUE AFTER = 1\n").c_str());
    // The product of the two sizes is 4e18, far beyond a 32-bit count, so the record is refused
    // rather than stored.
    EXPECT_FALSE(propertyExists(molecule->properties, "HUGE"));
    EXPECT_EQ(value("NEG"), 3);  // rows below 1 count as 1
    // This record follows the bad name, the open quote and the line of 5000 digits, so reading it
    // shows that the reader found the next line start each time.
    EXPECT_EQ(value("OK"), 2);
    // Nothing after ENDPROPARC is read.
    EXPECT_FALSE(propertyExists(molecule->properties, "AFTER"));
}

// The older layout has no PROP word: a keyword line is followed by bare numbers, one for each
// atom. MULLIKEN, CHELP and NPA fill the Mulliken, ESP and natural charges.
TEST_F(Archive, OlderBlocks) {
    threeAtoms(true);
    const char* text =
        "MULLIKEN\n -0.80 0.40 0.40\n"
        "CHELP\n -0.7 0.35 nan\nrest of the block\n"
        "DIPOLE\n 0.0 0.0 -2.0\n"
        "NPA\n -0.9\n";  // short: the following record still reads
    EXPECT_EQ(loadPropArchiveText(molecule, (std::string(text) + "PROP VALUE E = 5\n").c_str(), false), 0);
    EXPECT_EQ(value("E"), 5);
    EXPECT_FLOAT_EQ(atoms[1]->chargeProps[kChargeMulliken]->values[0], 0.4);
    // A ligand point inside a line takes 0 without using a number.
    EXPECT_EQ(molecule->main->centres[1]->chargeProps[kChargeMulliken]->values[0], 0.0);
    // A single nan discards the whole CHELP block, including the two good numbers before it, and
    // the line after it is skipped.
    for (_Center* a : atoms) EXPECT_EQ(a->chargeProps[kChargeESP], nullptr);
    EXPECT_FLOAT_EQ(atoms[0]->chargeProps[kChargeNatural]->values[0], -0.9);
    // NPA gave one number, so the first atom has a charge and this one has no entry at all, which
    // differs from a charge of 0.
    EXPECT_EQ(atoms[1]->chargeProps[kChargeNatural], nullptr);
    ASSERT_TRUE(molecule->archive.dipolePresent);
    // The length of (0, 0, -2) is 2, and dividing by it gives the unit vector (0, 0, -1).
    EXPECT_EQ(molecule->archive.dipoleMagnitude, 2.0);
    EXPECT_EQ(molecule->archive.dipoleUnit[2], -1.0);
    // Pointing down z: half a turn about x.
    EXPECT_EQ(molecule->archive.dipoleOrientation[5], -1.0f);
    EXPECT_EQ(molecule->archive.dipoleOrientation[10], -1.0f);
}

// For each direction the matrix must carry the unit dipole onto (0, 0, 1). A dipole of zero length
// has no direction, so the function clears dipolePresent instead.
TEST_F(Archive, DipoleOrientationTurnsTheDipoleOntoZ) {
    struct Case { double d[3]; bool present; } cases[] = {
        {{1, 0, 0}, true}, {{0.3, -1.2, 0.5}, true}, {{0, 0, 2}, true}, {{0, 0, 0}, false}};
    for (const Case& c : cases) {
        // Set again on each pass, because the function may clear it.
        molecule->archive.dipolePresent = 1;
        std::copy(c.d, c.d + 3, molecule->archive.dipole);
        PropLoadDipoleOrientMatrix(molecule);
        ASSERT_EQ(molecule->archive.dipolePresent != 0, c.present);
        if (!c.present) continue;
        const float* m = molecule->archive.dipoleOrientation;
        const double* u = molecule->archive.dipoleUnit;
        for (int row = 0; row < 3; ++row) {
            double image = 0;
            // The matrix is stored by columns, four floats each, so the element at row and col is
            // m[col * 4 + row]. For the dipole along x only column 0 counts, and it must be (0, 0,
            // 1).
            for (int col = 0; col < 3; ++col) image += m[col * 4 + row] * u[col];
            EXPECT_NEAR(image, row == 2 ? 1.0 : 0.0, 1e-6) << c.d[0] << " " << c.d[1] << " " << c.d[2];
        }
    }
}

// The property has to be stored before the check runs. With no dipole present it becomes the
// molecule's dipole, and (0, 3, 4) has length 5.
TEST_F(Archive, MMDipoleTakenWhenNoOtherDipole) {
    parseProperty(molecule, "PROP VALUE MM_DIPOLE 3 BEGIN 0 3 4 END\n");
    CheckForMMDipoleProperty(molecule);
    ASSERT_TRUE(molecule->archive.dipolePresent);
    EXPECT_EQ(molecule->archive.dipoleMagnitude, 5.0);
}

// The block holds the mode count, a line with frequency and label for each mode, then nine
// displacements per mode for the three atoms. Numbers may run over several lines, as in mode 2.
TEST_F(Archive, VibrationBlock) {
    threeAtoms();
    const char* text =
        "VIBFREQ\n   2\n   1648.30     A1 \n   3832.20     B2 \n"
        "  0.0000  0.0000  0.0700  0.0000 -0.4000 -0.5700  0.0000  0.4000 -0.5700\n"
        "  0.0000  0.0000  0.0500\n  0.0000  0.5700 -0.4000  0.0000  0.5700  0.4000\n";
    ASSERT_EQ(readOldProparcData(molecule, text), 0);
    ASSERT_TRUE(molecule->vibration.present);
    ASSERT_EQ(molecule->vibration.modeCount, 2);
    EXPECT_EQ(value("FREQ_VAL", 2), 3832.2);
    // The label keeps a blank on each side, so it is compared with them.
    EXPECT_STREQ(propGetString(molecule->properties, "FREQ_LAB", 1, 1), " A1 ");
    // This points at the molecule's own array and is not used after freeVibration below.
    const float* v = molecule->vibration.vectors;
    EXPECT_FLOAT_EQ(v[2], 0.07f);
    // Displacements are indexed as mode * 9 + atom * 3 + axis, all from 0. Index 8 is z of the
    // third atom in mode 1.
    EXPECT_FLOAT_EQ(v[8], -0.57f);
    EXPECT_FLOAT_EQ(v[9 + 2], 0.05f);   // mode 2 starts on its own line
    EXPECT_FLOAT_EQ(v[9 + 8], 0.4f);

    // Isotopes changed since the calculation: the modes no longer apply.
    freeVibration(molecule);
    molecule->vibration.present = 0;
    molecule->editFlags |= 0x10;
    // The call still returns 0: the block is passed over, not treated as an error.
    ASSERT_EQ(readOldProparcData(molecule, text), 0);
    EXPECT_FALSE(molecule->vibration.present);
}

// Archives written by the engines' writer, every class, read back.
TEST_F(Archive, EngineArchivesReadBack) {
    threeAtoms();
    PropDict dict;
    const double energy = -76.0231;
    const std::vector<double> charges = {-0.8, 0.4, 0.4};
    const std::vector<double> coords = {0, 0, 0.1173, 0, 0.7572, -0.4692, 0, -0.7572, -0.4692};
    // Each row holds two atom numbers, counted from 1, and the value for that pair.
    const std::vector<double> pairs = {1, 2, 0.95, 1, 3, 0.95};
    // 1234567 has seven digits and would be rounded by a format that keeps six.
    const std::vector<double> vec = {1.5, 2.5, 1234567.0, -3.0};
    // The quote inside the third label makes the writer escape it and the reader undo that.
    const char* labels[] = {"O", "H", "H\"q"};
    const char* tags[] = {"C1", "N2"};
    const std::vector<double> tagged = {1.5, 2.5};
    const std::vector<double> dipole = {0.1, -1.9, 0.0};
    // Each row is one mode: its frequency, then nine displacements, which makes the ten columns
    // given to add2propCg.
    const std::vector<double> modes = {1648.3, 0.0, 0.07, -0.4, 0.0, -0.57, 0.4, 0.0, -0.57, 0.4,  //
                                       3832.2, 0.0, 0.05, 0.0, 0.0, 0.57, -0.4, 0.0, 0.57, 0.4};
    const char* modeLabels[] = {"A1", "B2"};
    const std::vector<double> mulliken = {-0.7, 0.35, 0.35};
    add2propCg(&dict, "ENERGY", 1, 1, kPropValue, &energy, nullptr);
    add2propCg(&dict, "QBY", 3, 1, kPropByAtom, charges.data(), nullptr);
    add2propCg(&dict, "BONDORDER", 2, 3, kPropPairs, pairs.data(), nullptr);
    add2propCg(&dict, "COORDS", 3, 3, kPropByAtom, coords.data(), nullptr);
    add2propCg(&dict, "SHIFTS", 2, 1, kPropTagged, tagged.data(), tags);
    add2propCg(&dict, "VECTOR", 4, 1, kPropVector, vec.data(), nullptr);
    add2propCg(&dict, "LABELS", 3, 1, kPropTextByAtom, nullptr, labels);
    add2propCg(&dict, "NAME", 1, 1, kPropText, nullptr, "water \\ H2O");
    add2propCg(&dict, "TEXTS", 1, 3, kPropTexts, nullptr, labels);
    add2propCg(&dict, "DIPOLE", 1, 3, kPropBlock, dipole.data(), nullptr);
    add2propCg(&dict, "MULLIKEN", 3, 1, kPropBlock, mulliken.data(), nullptr);
    add2propCg(&dict, "VIBFREQ", 2, 10, kPropVibrations, modes.data(), modeLabels);
    add2propCg(&dict, "LAST", 1, 1, kPropValue, &energy, nullptr);
    // The tag is set on the stored entry, and VECTOR must still read as plain numbers with it.
    findProp("VECTOR", &dict)->tag = "kcal";
    std::FILE* f = std::tmpfile();
    int count = 0;
    writePropArc(&dict, f, &count);
    // The same stream was just written, so it must be repositioned before it is read.
    std::rewind(f);
    std::string text;
    // The int keeps EOF distinct from each byte value.
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    std::fclose(f);
    deletePropDict(&dict);

    ASSERT_EQ(loadPropArchiveText(molecule, text.c_str(), false), 0) << text;
    EXPECT_EQ(value("ENERGY"), energy);
    EXPECT_EQ(value("LAST"), energy);  // after the skipped pair and tagged entries
    EXPECT_EQ(value("VECTOR", 3), 1234567.0);
    EXPECT_STREQ(propGetString(molecule->properties, "NAME", 1, 1), "water \\ H2O");
    EXPECT_STREQ(propGetString(molecule->properties, "TEXTS", 1, 3), "H\"q");
    // Pair and tagged entries are read past and not stored.
    EXPECT_FALSE(propertyExists(molecule->properties, "BONDORDER"));
    EXPECT_FALSE(propertyExists(molecule->properties, "SHIFTS"));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(*propGetValue(atoms[i]->properties, "QBY", 1, 1), charges[i]) << i;
        // COORDS has three columns per atom, so column 3 of atom i is coords[3 * i + 2]; for the
        // second atom that is -0.4692.
        EXPECT_EQ(*propGetValue(atoms[i]->properties, "COORDS", 1, 3), coords[3 * i + 2]) << i;
        EXPECT_STREQ(propGetString(atoms[i]->properties, "LABELS", 1, 1), labels[i]) << i;
        EXPECT_FLOAT_EQ(atoms[i]->chargeProps[kChargeMulliken]->values[0], mulliken[i]) << i;  // read as floats
    }
    EXPECT_TRUE(molecule->archive.dipolePresent);
    EXPECT_NEAR(molecule->archive.dipole[1], -1.9, 1e-6);
    ASSERT_EQ(molecule->vibration.modeCount, 2);
    EXPECT_NEAR(value("FREQ_VAL", 1), 1648.3, 1e-9);
    EXPECT_STREQ(propGetString(molecule->properties, "FREQ_LAB", 2, 1), " B2 ");
    // The frequency leads each input row but is not part of the vectors. Index 9 + 4 is therefore
    // modes[10 + 1 + 4], which is 0.57.
    EXPECT_FLOAT_EQ(molecule->vibration.vectors[9 + 4], 0.57f);
    EXPECT_FLOAT_EQ(molecule->vibration.vectors[9 + 5], -0.4f);
}

}  // namespace

namespace {

// The archive is looked up as proparc in the folder of the given input path. The input file itself
// is never created here.
TEST_F(Archive, DirectoryArchiveAndStoredWeight) {
    threeAtoms();
    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char folder[] = "/tmp/ov_proparc_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string input = std::string(folder) + "/input";
    // A folder without an archive is no error.
    EXPECT_EQ(loadORVANTAProparc(molecule, input.c_str()), 0);  // no archive yet
    const std::string path = std::string(folder) + "/proparc";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The heading and the blank line stand before the first record and must be passed over.
    std::fputs(" Orvanta Properties Archive 117\n    \nPROP VALUE WEIGHT = 18.5\n", f);
    std::fclose(f);
    // Taken before loading, because a stored WEIGHT then replaces the sum over the atoms.
    const double summed = MolecularWeight(molecule);
    ASSERT_EQ(loadORVANTAProparc(molecule, input.c_str()), 0);
    EXPECT_EQ(MolecularWeight(molecule), 18.5);
    // Makes sure that 18.5 came from the archive and is not simply the sum.
    EXPECT_NE(summed, 18.5);
    // The file goes first, since rmdir removes only an empty folder.
    std::remove(path.c_str());
    rmdir(folder);
}

}  // namespace
