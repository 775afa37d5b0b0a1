// Damaged structure files are refused, not half read: a number with a
// letter inside ("-3.Z113" read as -3, "3Z.306" as 3), a bond to an atom
// the file does not hold or from an atom to itself, a line cut inside its
// fields, a count that leaves out atoms or bonds, an element or atom type no
// table holds, a charge that is not a number. Each reader reads a sound file, then the same
// file with one such mutation, which must add nothing of the damaged part
// and name its line and field.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "CLMacGUI/formats/MacroModel.h"
#include "CLMacGUI/formats/PDBFile.h"
#include "CLMacGUI/formats/SmilesFile.h"
#include "CLMacGUI/formats/SybylMol.h"
#include "CLMacGUI/formats/XYZFile.h"
#include "CLMacGUI/formats/ForeignText.h"
#include "CLMacGUI/formats/tests/ForeignFixture.h"
#include "platform/carbon/dialogs/Alerts.h"

namespace {

// One water (two bonds) in each format; the same coordinates throughout.
const char kV2000[] =
    "water\n  Orvanta 0101260000 3D\n\n"
    "  3  2  0  0  0  0  0  0  0  0999 V2000\n"
    "   -3.0113    3.3060    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -2.0513    3.3060    0.0000 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -3.3318    4.2124    0.0000 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0\n"
    "  1  3  1  0\n"
    "M  CHG  1   1   0\n"
    "M  END\n$$$$\n";

const char kV3000[] =
    "water\n  Orvanta 0101260000 3D\n\n"
    "  0  0  0     0  0            999 V3000\n"
    "M  V30 BEGIN CTAB\nM  V30 COUNTS 3 2 0 0 0\nM  V30 BEGIN ATOM\n"
    "M  V30 1 O -3.0113 3.3060 0 0\n"
    "M  V30 2 H -2.0513 3.3060 0 0\n"
    "M  V30 3 H -3.3318 4.2124 0 0 CHG=0\n"
    "M  V30 END ATOM\nM  V30 BEGIN BOND\n"
    "M  V30 1 1 1 2\n"
    "M  V30 2 1 1 3\n"
    "M  V30 END BOND\nM  V30 END CTAB\nM  END\n$$$$\n";

const char kPDB[] =
    "HETATM    1  O   HOH A   1      -3.011   3.306   0.000  1.00  0.00           O\n"
    "HETATM    2  H1  HOH A   1      -2.051   3.306   0.000  1.00  0.00           H\n"
    "HETATM    3  H2  HOH A   1      -3.332   4.212   0.000  1.00  0.00           H\n"
    "CONECT    1    2    3\n"
    "END\n";

const char kMol2[] =
    "@<TRIPOS>MOLECULE\nwater\n 3 2 1\nSMALL\nNO_CHARGES\n\n@<TRIPOS>ATOM\n"
    "      1 O1         -3.0113    3.3060    0.0000 O.3       1 HOH         0.0000\n"
    "      2 H1         -2.0513    3.3060    0.0000 H         1 HOH         0.0000\n"
    "      3 H2         -3.3318    4.2124    0.0000 H         1 HOH         0.0000\n"
    "@<TRIPOS>BOND\n"
    "     1     1     2    1\n"
    "     2     1     3    1\n";

const char kSybylMol[] =
    "   3 MOL x 0\n"
    "   1   9   -3.0113 3.3060 0.0000 O1\n"
    "   2  13   -2.0513 3.3060 0.0000 H2\n"
    "   3  13   -3.3318 4.2124 0.0000 H3\n"
    "   2 MOL\n"
    "   1   1   2   1\n"
    "   2   1   3   1\n";

const char kMacroModel[] =
    "     3  MacroModel: water\n"
    "  16     2 1     3 1     0 0     0 0     0 0     0 0  -3.011300   3.306000   0.000000     0  0  0.00000  0.00000\n"
    "  42     1 1     0 0     0 0     0 0     0 0     0 0  -2.051300   3.306000   0.000000     0  0  0.00000  0.00000\n"
    "  42     1 1     0 0     0 0     0 0     0 0     0 0  -3.331800   4.212400   0.000000     0  0  0.00000  0.00000\n";

const char kXYZ[] =
    "3\nwater\n"
    "O -3.0113 3.3060 0.0000\n"
    "H -2.0513 3.3060 0.0000\n"
    "H -3.3318 4.2124 0.0000\n";

// Two frames: the water, then another water 5 A above it.
const std::string kXYZFrames = std::string(kXYZ) + "3\nabove\nO -3.0113 3.3060 5\nH -2.0513 3.3060 5\nH -3.3318 4.2124 5\n";

const char kTGF[] =
    "$Begsketch:\n"
    "$Obj: atom\n$Atom_coords: -3.0113 3.3060\n$Atom_symbol: \"O\"\n"
    "$Obj: atom\n$Atom_coords: -2.0513 3.3060\n$Atom_symbol: \"H\"\n"
    "$Obj: bond\n$Bond_atoms: 0 1\n"
    "$Endsketch:\n";

class ForeignDamageTest : public ForeignFixture {
  protected:
    // Reads text as a file of the type; the reader's status, why it
    // failed.
    int readAs(uint32_t type, std::string text, std::string* why) {
        why->clear();
        if (type == 'sdf ' || type == 'tgf ') return read(text, type, why);
        FILE* file = fmemopen(&text[0], text.size(), "r");
        if (!file) return -999;
        int status;
        if (type == 'Smil') {
            OVScriptAlertAnswer(3);  // "Don't Optimize"
            status = ReadSmilesFile(list, file, first);
        } else if (type == 'xyz ') status = ReadXYZInto(list, first, file, why);
        else if (type == 'Macr') status = ReadMacroModelFile(first, file, why);
        else if (type == 'Syb2') status = ReadSybylMol2File(first, file, why);
        else if (type == 'Sybl') status = ReadSybylMolFile(first, file, why);
        else status = readPDBFull(first, file, why);
        fclose(file);
        return status;
    }
    // Heavy atoms of the list (the PDB reader may grow hydrogens).
    int heavyAtoms() const {
        int heavy = 0;
        for (int32_t m = 0; m < list->count; ++m)
            for (int32_t i = 0; i < list->molecules[m]->main->centreCount; ++i)
                heavy += list->molecules[m]->main->centres[i]->atomicNumber > 1;
        return heavy;
    }
};

struct Mutation {
    uint32_t type;
    const char* sound;  // the file before the mutation
    const char* from;   // its first occurrence is replaced
    const char* to;
    const char* why;    // the reader's message
    int soundHeavy = 1;  // heavy atoms of the sound file
    int keptHeavy = 0;   // heavy atoms kept of the damaged one (frames before the damage)
};

const Mutation kMutations[] = {
    {'sdf ', kV2000, "   -3.0113", "   -3.Z113", "line 5: the x coordinate (columns 1-10) is not a number"},
    {'sdf ', kV2000, "    3.3060", "    3Z.306", "line 5: the y coordinate (columns 11-20) is not a number"},
    {'sdf ', kV2000, "O   0  0", "O   0 1Z", "line 5: the charge code (columns 37-39) is not a whole number"},
    {'sdf ', kV2000, "  1  3  1  0", "  1 99  1  0", "line 9: the bond names atom 99 of 3"},
    {'sdf ', kV2000, "  1  3  1  0", "  1  3 ", "line 9: the bond line is too short for its atoms and type"},
    {'sdf ', kV2000, "4.2124    0.0000 H   0  0  0  0  0  0  0  0  0  0  0  0", "4.21", "line 7: the atom line is too short for its coordinates and element"},
    {'sdf ', kV2000, "M  CHG  1   1   0", "M  CHG  1   1  1Z", "line 10: the charge (columns 15-17) is not a whole number"},
    {'sdf ', kV2000, "  3  2  0", "  3  1  0", "line 9: a bond line follows the 1 bond of the counts line"},
    {'sdf ', kV2000, " H   0  0", " Xq  0  0", "line 6: the element \"Xq\" (columns 32-34) is not known"},
    {'sdf ', kV2000, " H   0  0", "     0  0", "line 6: the element (columns 32-34) is blank"},
    {'sdf ', kV2000, "M  CHG  1   1   0", "M  CHG  1   1     x", "line 10: the charge (columns 15-19) is not a whole number"},
    {'sdf ', kV2000, "M  CHG  1   1   0", "M  CHG  1   1", "line 10: the charge (columns 15-17) is missing"},
    {'sdf ', kV3000, "M  V30 2 H -2.0513", "M  V30 2 Xq -2.0513", "line 9: the element \"XQ\" is not known"},
    {'sdf ', kV2000, "  1  3  1  0", "  1  1  1  0", "line 9: the bond joins atom 1 to itself"},
    {'sdf ', kV3000, "M  V30 2 1 1 3", "M  V30 2 1 1 1", "line 14: the bond joins atom 1 to itself"},
    {'sdf ', kV3000, "-3.0113", "-3.Z113", "line 8: the x coordinate \"-3.Z113\" is not a number"},
    {'sdf ', kV3000, "3.3060", "3Z.306", "line 8: the y coordinate \"3Z.306\" is not a number"},
    {'sdf ', kV3000, "CHG=0", "CHG=1X", "line 10: the charge \"1X\" is not a whole number"},
    {'sdf ', kV3000, "M  V30 2 1 1 3", "M  V30 2 1 1 99", "line 14: the bond names atom 99, which the table does not hold"},
    {'pdb ', kPDB, "  -3.011", "  -3.Z11", "line 1: the x coordinate (columns 31-38) is not a number."},
    {'pdb ', kPDB, "   3.306", "   3Z.30", "line 1: the y coordinate (columns 39-46) is not a number."},
    {'pdb ', kPDB, "  -2.051   3.306   0.000  1.00  0.00           H", "  -2.0",
     "line 2: the line ends inside its x coordinate (columns 31-38)."},
    {'pdb ', kPDB, "0.000  1.00", "0.000  1.Z0", "line 1: the occupancy (columns 55-60) is not a number."},
    {'pdb ', kPDB, "CONECT    1", "CONECT    Z", "line 4: the serial (columns 7-11) is not a whole number."},
    {'pdb ', kPDB, "CONECT    1    2    3", "CONECT    1    2   3x",
     "line 4: the bonded serial (columns 17-21) is not a whole number."},
    {'Syb2', kMol2, "-3.0113", "-3.Z113", "line 8: the x coordinate \"-3.Z113\" is not a number"},
    {'Syb2', kMol2, "3.3060", "3Z.306", "line 8: the y coordinate \"3Z.306\" is not a number"},
    {'Syb2', kMol2, "     2     1     3    1", "     2     1   999    1", "line 13: the bond names atom 999 of 3"},
    {'Syb2', kMol2, "4.2124    0.0000 H         1 HOH         0.0000", "4.2124", "line 10: the atom line is too short for its fields"},
    {'Syb2', kMol2, " 3 2 1", " 3 1 1", "line 13: a bond line follows the 1 bond of the MOLECULE record"},
    {'Syb2', kMol2, " 3 2 1", " 2 2 1", "line 10: an atom line follows the 2 atoms of the MOLECULE record"},
    {'Syb2', kMol2, "HOH         0.0000", "HOH         0.0Z00", "line 8: the partial charge \"0.0Z00\" is not a number"},
    {'Syb2', kMol2, "     2     1     3    1", "     2     1     3    x", "line 13: the bond type \"x\" is not a mol2 bond type"},
    {'Syb2', kMol2, "     2     1     3    1", "     2     1     1    1", "line 13: the bond joins atom 1 to itself"},
    {'Syb2', kMol2, " O.3 ", " Q.9 ", "line 8: the atom type \"Q.9\" is not a mol2 atom type"},
    {'Syb2', kMol2, " O.3 ", " Rf  ", "line 8: the atom type \"Rf\" is not a mol2 atom type"},
    {'Sybl', kSybylMol, "-3.0113", "-3.Z113", "line 2: the x coordinate \"-3.Z113\" is not a number"},
    {'Sybl', kSybylMol, "   2   1   3   1", "   2   1  99   1", "line 7: the bond names atom 99 of 3"},
    {'Sybl', kSybylMol, "   2   1   3   1", "   2   1   1   1", "line 7: the bond joins atom 1 to itself"},
    {'Sybl', kSybylMol, "   1   9   -3.0113", "   1  33   -3.0113", "line 2: the atom type 33 is not a Sybyl atom type"},
    {'Macr', kMacroModel, "-3.011300", "-3.Z11300", "line 2: the x coordinate \"-3.Z11300\" is not a number"},
    {'Macr', kMacroModel, "3.306000", "3Z.30600", "line 2: the y coordinate \"3Z.30600\" is not a number"},
    {'Macr', kMacroModel, "     3 1", "    99 1", "line 2: neighbour 2 names atom 99 of 3"},
    {'Macr', kMacroModel, "   4.212400   0.000000     0  0  0.00000  0.00000", "   4.2",
     "line 4: the atom line is too short for its type, neighbours and coordinates"},
    // Counts below zero, and a MacroModel header that counts fewer atoms
    // than its lines bond.
    {'sdf ', kV3000, "COUNTS 3 2", "COUNTS -3 2", "line 6: the COUNTS line holds a negative count"},
    {'sdf ', kV3000, "COUNTS 3 2", "COUNTS 3 -2", "line 6: the COUNTS line holds a negative count"},
    {'Macr', kMacroModel, "     3  MacroModel", "    -3  MacroModel", "line 1: the header's atom count -3 is negative"},
    {'Macr', kMacroModel, "     3  MacroModel", "     2  MacroModel", "line 2: neighbour 2 names atom 3 of 2"},
    {'xyz ', kXYZ, "-3.0113", "-3.Z113", "line 3: the x coordinate \"-3.Z113\" is not a number."},
    {'xyz ', kXYZ, "3.3060", "3Z.306", "line 3: the y coordinate \"3Z.306\" is not a number."},
    {'xyz ', kXYZ, "4.2124 0.0000", "4.2124", "line 5: the atom line is too short for an element and three coordinates."},
    {'xyz ', kXYZ, "H -2.0513", "Qq -2.0513", "line 4: the element \"Qq\" is not known."},
    {'xyz ', kXYZ, "3\nwater", "2\nwater", "line 5: an atom line follows the 2 atoms that the count of line 1 gives."},
    {'xyz ', kXYZ, "3\nwater", "3x\nwater", "line 1: the atom count \"3x\" is not a number of atoms."},
    {'xyz ', kXYZFrames.c_str(), "H -3.3318 4.2124 5\n", "",
     "line 9: the file ends after 2 of the 3 atom lines that the count of line 6 gives.", 2, 1},
    {'xyz ', kXYZFrames.c_str(), "3\nabove\nO -3.0113 3.3060 5\nH -2.0513 3.3060 5\nH -3.3318 4.2124 5\n", "3\n",
     "line 6: the file ends after the atom count.", 2, 1},
    {'tgf ', kTGF, "-3.0113", "-3.Z113", "line 3: the x coordinate \"-3.Z113\" is not a number"},
    {'tgf ', kTGF, "-2.0513 3.3060", "-2.0513", "line 6: the y coordinate is missing"},
    {'tgf ', kTGF, "$Bond_atoms: 0 1", "$Bond_atoms: 0 9", "line 9: the bond names object 9, which is no atom of the sketch"},
    // Hexadecimal numbers, which the C library reads ("0x1A" as 26, "0x1p3"
    // as 8, a letter seeded into "-0.674400" as -6.77e6) and no structure
    // file writes.
    {'sdf ', kV2000, "   -3.0113", "      0x1A", "line 5: the x coordinate (columns 1-10) is not a number"},
    {'sdf ', kV2000, "    3.3060", "     0x1p3", "line 5: the y coordinate (columns 11-20) is not a number"},
    {'sdf ', kV3000, "-3.0113", "-0x0113", "line 8: the x coordinate \"-0X0113\" is not a number"},
    {'sdf ', kV3000, "3.3060", "0x1p3", "line 8: the y coordinate \"0X1P3\" is not a number"},
    {'pdb ', kPDB, "  -3.011", "    0x1A", "line 1: the x coordinate (columns 31-38) is not a number."},
    {'pdb ', kPDB, "   3.306", "   0x1p3", "line 1: the y coordinate (columns 39-46) is not a number."},
    {'Syb2', kMol2, "-3.0113", "-0x0113", "line 8: the x coordinate \"-0x0113\" is not a number"},
    {'Sybl', kSybylMol, "-3.0113", "0x1A", "line 2: the x coordinate \"0x1A\" is not a number"},
    {'Macr', kMacroModel, "-3.011300", "-0x011300", "line 2: the x coordinate \"-0x011300\" is not a number"},
    {'xyz ', kXYZ, "-3.0113", "0x1p3", "line 3: the x coordinate \"0x1p3\" is not a number."},
    // A counted XYZ frame holds the atoms its count gives: a line without
    // its element, or a blank line, among them is no atom.
    {'xyz ', kXYZ, "H -2.0513", "-2.0513", "line 4: the atom line holds no element and three coordinates."},
    {'xyz ', kXYZ, "H -2.0513 3.3060 0.0000\n", "\n",
     "line 4: a blank line stands among the 3 atom lines that the count of line 1 gives."},
    // A PDB atom of blank name and element columns is of no element; a tab
    // moves the columns of the fields after it.
    {'pdb ', kPDB, "HETATM    2  H1  HOH A   1      -2.051   3.306   0.000  1.00  0.00           H",
     "HETATM    2      HOH A   1      -2.051   3.306   0.000  1.00  0.00            ",
     "line 2: the atom name (columns 13-16) and the element (columns 77-78) are blank."},
    {'pdb ', kPDB, "HETATM    2  H1", "HETATM\t   2 H1",
     "line 2: column 7 holds a tab; the fields of an atom record are fixed columns."},
    // A pair of atoms bonded by two lines (whatever their orders), a charge
    // MDL tables cannot hold, a charge entry moved out of its columns (its
    // atom number read from the wrong columns names another atom).
    {'sdf ', kV2000, "  1  3  1  0", "  1  2  2  0", "line 9: the bond joins atoms 1 and 2, which the bond of line 8 joins already"},
    {'sdf ', kV3000, "M  V30 2 1 1 3", "M  V30 2 2 2 1",
     "line 14: the bond joins atoms 2 and 1, which the bond of line 13 joins already"},
    {'sdf ', kV3000, "CHG=0", "CHG=99", "line 10: the charge 99 is outside -15 to 15"},
    {'sdf ', kV2000, "M  CHG  1   1   0", "M  CHG  1   1  99", "line 10: the charge 99 is outside -15 to 15"},
    {'sdf ', kV2000, "M  CHG  1   1   0", "M  CHG  1    1  0", "line 10: entry 1 is out of its columns: column 14 should be blank"},
};

std::string TypeName(uint32_t type) {
    return {char(type >> 24), char(type >> 16), char(type >> 8), char(type)};
}

TEST_F(ForeignDamageTest, DamagedFieldsDanglingBondsAndCutLinesAreRefused) {
    for (const Mutation& m : kMutations) {
        const std::string sound = m.sound;
        const size_t at = sound.find(m.from);
        ASSERT_NE(at, std::string::npos) << TypeName(m.type) << ": " << m.from;
        std::string damaged = sound;
        damaged.replace(at, strlen(m.from), m.to);

        Reset();
        std::string why;
        const int soundStatus = readAs(m.type, sound, &why);
        EXPECT_EQ(why, "") << TypeName(m.type) << ": the sound file reads";
        EXPECT_EQ(heavyAtoms(), m.soundHeavy) << TypeName(m.type) << ": the sound file reads";

        Reset();
        const int status = readAs(m.type, damaged, &why);
        EXPECT_NE(status, soundStatus) << TypeName(m.type) << ": " << m.to;
        EXPECT_EQ(why, m.why) << TypeName(m.type) << ": " << m.to;
        EXPECT_EQ(heavyAtoms(), m.keptHeavy) << TypeName(m.type) << ": " << m.to << ": nothing of it is kept";
        EXPECT_EQ(list->count, 1) << TypeName(m.type) << ": " << m.to;
    }
}

// What the formats write in an element's place and mean: the query and
// pseudo atoms of connection tables and the generic and dummy types of
// mol2 files are atoms of no element; D and T are hydrogen of mass 2 and
// 3. A symbol of no element and no such meaning refuses the file.
TEST_F(ForeignDamageTest, QueryAndPseudoAtomsAreReadAsTheFormatsMeanThem) {
    struct Case {
        uint32_t type;
        const char* symbol;
        int atomicNumber, mass;  // mass 0: the element's first isotope
    } cases[] = {
        {'sdf ', "A", 0, 0},   {'sdf ', "AH", 0, 0},  {'sdf ', "Q", 0, 0},     {'sdf ', "QH", 0, 0},
        {'sdf ', "M", 0, 0},   {'sdf ', "X", 0, 0},   {'sdf ', "*", 0, 0},     {'sdf ', "L", 0, 0},
        {'sdf ', "LP", 0, 0},  {'sdf ', "R#", 0, 0},  {'sdf ', "D", 1, 2},     {'sdf ', "T", 1, 3},
        {'sdf ', "Cl", 17, 0}, {'sdf3', "A", 0, 0},   {'sdf3', "[C,N]", 0, 0}, {'sdf3', "NOT[O]", 0, 0},
        {'sdf3', "D", 1, 2},   {'sdf3', "Cl", 17, 0}, {'Syb2', "LP", 0, 0},    {'Syb2', "Du", 0, 0},
        {'Syb2', "Du.C", 0, 0}, {'Syb2', "Any", 0, 0}, {'Syb2', "Hal", 0, 0},  {'Syb2', "Het", 0, 0},
        {'Syb2', "Hev", 0, 0}, {'Syb2', "Cl", 17, 0}, {'Syb2', "Fe", 26, 0},
    };
    for (const Case& c : cases) {
        std::string text;
        if (c.type == 'sdf ') {
            text = kV2000;
            text.replace(text.find(" H   0  0"), 4, std::string(" ") + c.symbol + std::string(3 - strlen(c.symbol), ' '));
        } else if (c.type == 'sdf3') {
            text = kV3000;
            text.replace(text.find("M  V30 2 H "), 11, std::string("M  V30 2 ") + c.symbol + " ");
        } else {
            text = kMol2;
            text.replace(text.find("0.0000 H         1"), 18, std::string("0.0000 ") + c.symbol + "         1");
        }
        Reset();
        std::string why;
        readAs(c.type == 'sdf3' ? 'sdf ' : c.type, text, &why);
        EXPECT_EQ(why, "") << c.symbol;
        ASSERT_EQ(first->main->centreCount, 3) << c.symbol;
        const _Center* read = first->main->centres[1];
        EXPECT_EQ(read->atomicNumber, c.atomicNumber) << c.symbol;
        EXPECT_EQ(read->isotope, c.mass ? c.mass : ForeignDefaultMass(c.atomicNumber)) << c.symbol;
    }
}

// A line longer than the readers keep is read as one line: its tail was
// read as the next line, so a 3,000-character SD data item or PDB remark
// refused the file naming a line that is not damaged, or named the damage
// of a later line by a wrong number. A NUL byte does not end a line: in an
// XYZ comment it counted as the frame's first atom line and the frame came
// out one atom short; in an atom line it is damage.
TEST_F(ForeignDamageTest, LongLinesAndNulBytesKeepTheirLines) {
    const std::string item(3000, 'x');
    std::string sd = kV2000;
    sd.replace(sd.find("$$$$"), 4, "> <note>\n" + item + "\n\n$$$$");
    Reset();
    std::string why;
    EXPECT_TRUE(readAs('sdf ', sd + sd, &why)) << why;
    EXPECT_EQ(list->count, 2);
    std::string damaged = sd + sd;
    damaged.replace(damaged.rfind("   -3.0113"), 10, "   -3.Z113");
    Reset();
    EXPECT_FALSE(readAs('sdf ', damaged, &why));
    EXPECT_EQ(why, "line 20: the x coordinate (columns 1-10) is not a number");

    std::string pdb = "REMARK " + item + "\n" + kPDB;
    Reset();
    EXPECT_EQ(readAs('pdb ', pdb, &why), 0) << why;
    EXPECT_EQ(heavyAtoms(), 1);
    pdb.replace(pdb.find("  -3.011"), 8, "  -3.Z11");
    Reset();
    EXPECT_NE(readAs('pdb ', pdb, &why), 0);
    EXPECT_EQ(why, "line 2: the x coordinate (columns 31-38) is not a number.");

    std::string xyz = kXYZ;
    xyz[xyz.find("water") + 2] = '\0';
    Reset();
    EXPECT_EQ(readAs('xyz ', xyz, &why), 0) << why;
    EXPECT_EQ(first->main->centreCount, 3);
    xyz = kXYZ;
    xyz[xyz.find("H -2.0513") + 4] = '\0';
    Reset();
    EXPECT_NE(readAs('xyz ', xyz, &why), 0);
    EXPECT_EQ(why, "line 4: column 5 holds a NUL byte.");
}

// A CONECT serial that several atom records carry (which atom it means is
// unknown) or that none does makes no bond: the atoms are read, the bonds
// to those serials left out, and one note says how many records named
// them.
TEST_F(ForeignDamageTest, PdbConectSerialsOfNoOneAtomAreLeftOutWithANote) {
    const struct {
        const char* from;
        const char* to;
        int bonds;  // of the oxygen, as read
        const char* explanation;
    } cases[] = {
        {"HETATM    3", "HETATM    2", 0,
         "1 CONECT record of the file names serial numbers that no atom or more than one atom carries; the bonds "
         "to those serials were left out."},
        {"CONECT    1    2    3", "CONECT    1    2    9\nCONECT    7    1", 1,
         "2 CONECT records of the file name serial numbers that no atom or more than one atom carries; the bonds "
         "to those serials were left out."},
    };
    for (const auto& c : cases) {
        std::string text = kPDB;
        text.replace(text.find(c.from), strlen(c.from), c.to);
        Reset();
        OVClearAlerts();
        std::string why;
        EXPECT_EQ(readAs('pdb ', text, &why), 0) << c.to;
        EXPECT_EQ(why, "") << c.to;
        EXPECT_EQ(heavyAtoms(), 1) << c.to;
        ASSERT_GE(first->main->centreCount, 3) << c.to;
        EXPECT_EQ(first->main->centres[0]->linkCount, c.bonds) << c.to;
        int notes = 0;
        for (const OVAlertRecord& alert : OVShownAlerts()) {
            if (alert.message != "Some bonds of \"file\" were left out.") continue;
            ++notes;
            EXPECT_EQ(alert.explanation, c.explanation) << c.to;
        }
        EXPECT_EQ(notes, 1) << c.to;
    }
}

// A UTF-8 byte-order mark before the first record (as editors on other
// systems write one) is skipped: the file reads as it does without.
TEST_F(ForeignDamageTest, AByteOrderMarkIsSkipped) {
    const struct {
        uint32_t type;
        std::string text;
    } files[] = {{'sdf ', kV2000}, {'sdf ', kV3000}, {'pdb ', kPDB}, {'Syb2', kMol2}, {'Sybl', kSybylMol},
                 {'Macr', kMacroModel}, {'xyz ', kXYZ}, {'xyz ', "O -3.0113 3.3060 0\nH -2.0513 3.3060 0\n"},
                 {'Smil', "CCO ethanol\nCC ethane\n"}, {'Smil', "SMILES Name\nO water\n"}};
    for (const auto& f : files) {
        Reset();
        std::string why;
        const int plainStatus = readAs(f.type, f.text, &why);
        const int32_t atoms = first->main->centreCount, bonds = first->main->linkCount;
        const std::string name = first->name ? first->name : "";
        Reset();
        EXPECT_EQ(readAs(f.type, "\xEF\xBB\xBF" + f.text, &why), plainStatus) << TypeName(f.type) << ": " << why;
        EXPECT_EQ(why, "") << TypeName(f.type);
        EXPECT_EQ(first->main->centreCount, atoms) << TypeName(f.type) << ": " << f.text;
        EXPECT_EQ(first->main->linkCount, bonds) << TypeName(f.type) << ": " << f.text;
        EXPECT_EQ(first->name ? first->name : "", name) << TypeName(f.type);
        EXPECT_EQ(list->count, 1 + int32_t(f.text == "CCO ethanol\nCC ethane\n")) << TypeName(f.type);
    }
}

// A number's field may hold blanks around it, and nothing else; fixed-column
// readers take a blank integer field as 0, a blank coordinate as no number.
TEST(ForeignWholeNumbers, FieldsParseWholeOrNotAtAll) {
    struct Case {
        const char* field;
        bool real;          // parses as a real number
        double value;
        bool integer;       // parses as an integer
    } cases[] = {
        {"  -3.0113 ", true, -3.0113, false}, {"-3.Z113", false, 0, false}, {"3Z.306", false, 0, false},
        {"  12\t", true, 12, true},          {"1e3", true, 1000, false},   {"1e", false, 0, false},
        {"", false, 0, false},               {"   ", false, 0, false},     {"+7", true, 7, true},
        {"7 8", false, 0, false},            {"nan", true, 0, false},      {"0x1A", false, 0, false},
        {"0x1p3", false, 0, false},          {"-0x674400", false, 0, false}, {"1.5e-3", true, 0.0015, false},
        {".5", true, 0.5, false},            {"5.", true, 5, false},       {"-inf", true, 0, false},
    };
    for (const Case& c : cases) {
        double real = 0;
        long integer = 0;
        EXPECT_EQ(ForeignWholeReal(std::string(c.field), &real), c.real) << '"' << c.field << '"';
        if (c.real && c.value != 0) {
            EXPECT_DOUBLE_EQ(real, c.value) << c.field;
        }
        EXPECT_EQ(ForeignWholeInteger(std::string(c.field), &integer), c.integer) << '"' << c.field << '"';
    }
}

}  // namespace
