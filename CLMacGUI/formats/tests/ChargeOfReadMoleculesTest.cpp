// The total charge a molecule arrives with: every foreign format that
// carries formal charges gives the molecule their sum as its charge, which
// the Calculations dialog shows and a job runs with. A reader that left the
// charge at 0 ran ions as neutral molecules.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "CLMacGUI/formats/ForeignFile.h"
#include "CLMacGUI/formats/tests/ForeignFixture.h"
#include "CLMacGUI/model/CalcSetup.h"

namespace {

constexpr uint32_t kSD = 'sdf ', kMol2 = 'Syb2', kPDB = 'pdb ', kSmiles = 'Smil';

// Oxalate with its charges in the "M  CHG" line, or in the atom block's
// charge field (5 is -1, 3 is +1).
std::string OxalateMolfile(bool chargeField) {
    const char* oxygenCharge = chargeField ? "  5" : "  0";
    std::string text = "oxalate\n  test\n\n  6  5  0  0  0  0  0  0  0  0999 V2000\n"
                       "    0.7800    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                       "   -0.7800    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                       "    1.3520    1.1227    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n";
    text += std::string("    1.3520   -1.1227    0.0000 O   0") + oxygenCharge + "  0  0  0  0  0  0  0  0  0  0\n";
    text += "   -1.3520    1.1227    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n";
    text += std::string("   -1.3520   -1.1227    0.0000 O   0") + oxygenCharge + "  0  0  0  0  0  0  0  0  0  0\n";
    text += "  1  2  1  0\n  1  3  2  0\n  1  4  1  0\n  2  5  2  0\n  2  6  1  0\n";
    if (!chargeField) text += "M  CHG  2   4  -1   6  -1\n";
    return text + "M  END\n$$$$\n";
}

const char kAmmoniumV3000[] =
    "ammonium\n  test\n\n  0  0  0     0  0            999 V3000\n"
    "M  V30 BEGIN CTAB\nM  V30 COUNTS 5 4 0 0 0\nM  V30 BEGIN ATOM\n"
    "M  V30 1 N 0 0 0 0 CHG=1\nM  V30 2 H 0.59 0.59 0.59 0\nM  V30 3 H -0.59 -0.59 0.59 0\n"
    "M  V30 4 H -0.59 0.59 -0.59 0\nM  V30 5 H 0.59 -0.59 -0.59 0\nM  V30 END ATOM\n"
    "M  V30 BEGIN BOND\nM  V30 1 1 1 2\nM  V30 2 1 1 3\nM  V30 3 1 1 4\nM  V30 4 1 1 5\nM  V30 END BOND\n"
    "M  V30 END CTAB\nM  END\n$$$$\n";

const char kOxalateMol2[] =
    "@<TRIPOS>MOLECULE\noxalate\n 6 5 0 0 0\nSMALL\nUSER_CHARGES\n\n@<TRIPOS>ATOM\n"
    "      1 C1      0.7800    0.0000    0.0000 C.2     1 OXA   0.0000\n"
    "      2 C2     -0.7800    0.0000    0.0000 C.2     1 OXA   0.0000\n"
    "      3 O1      1.3520    1.1227    0.0000 O.co2   1 OXA  -0.5000\n"
    "      4 O2      1.3520   -1.1227    0.0000 O.co2   1 OXA  -0.5000\n"
    "      5 O3     -1.3520    1.1227    0.0000 O.co2   1 OXA  -0.5000\n"
    "      6 O4     -1.3520   -1.1227    0.0000 O.co2   1 OXA  -0.5000\n"
    "@<TRIPOS>BOND\n     1     1     2    1\n     2     1     3   ar\n     3     1     4   ar\n"
    "     4     2     5   ar\n     5     2     6   ar\n";

const char kAmmoniumMol2[] =
    "@<TRIPOS>MOLECULE\nammonium\n 5 4 0 0 0\nSMALL\nNO_CHARGES\n\n@<TRIPOS>ATOM\n"
    "      1 N1      0.0000    0.0000    0.0000 N.4     1 NH4   0.0000\n"
    "      2 H1      0.5947    0.5947    0.5947 H       1 NH4   0.0000\n"
    "      3 H2     -0.5947   -0.5947    0.5947 H       1 NH4   0.0000\n"
    "      4 H3     -0.5947    0.5947   -0.5947 H       1 NH4   0.0000\n"
    "      5 H4      0.5947   -0.5947   -0.5947 H       1 NH4   0.0000\n"
    "@<TRIPOS>BOND\n     1     1     2    1\n     2     1     3    1\n     3     1     4    1\n"
    "     4     1     5    1\n";

// Columns 78-79 hold the charge ("1-"); a blank there is neutral.
const char kOxalatePDB[] =
    "HETATM    1  C1  OXA A   1       0.780   0.000   0.000  1.00  0.00           C  \n"
    "HETATM    2  C2  OXA A   1      -0.780   0.000   0.000  1.00  0.00           C  \n"
    "HETATM    3  O1  OXA A   1       1.352   1.123   0.000  1.00  0.00           O  \n"
    "HETATM    4  O2  OXA A   1       1.352  -1.123   0.000  1.00  0.00           O1-\n"
    "HETATM    5  O3  OXA A   1      -1.352   1.123   0.000  1.00  0.00           O  \n"
    "HETATM    6  O4  OXA A   1      -1.352  -1.123   0.000  1.00  0.00           O1-\n"
    "CONECT    1    2    3    4\nCONECT    2    5    6\nEND\n";

const char kCalciumPDB[] =
    "HETATM    1 CA    CA A   1       0.000   0.000   0.000  1.00  0.00          CA2+\nEND\n";

// The methyl radical: "M  RAD" marks carbon a doublet (2).
const char kMethylMolfile[] =
    "methyl\n  test\n\n  4  3  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.0790    0.0000    0.0000 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -0.5395    0.9344    0.0000 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -0.5395   -0.9344    0.0000 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0\n  1  3  1  0\n  1  4  1  0\nM  RAD  1   1   2\nM  END\n$$$$\n";

// Methylene with RAD= on its carbon: 3 is a triplet, 2 a doublet.
std::string MethyleneV3000(int radical) {
    return "methylene\n  test\n\n  0  0  0     0  0            999 V3000\n"
           "M  V30 BEGIN CTAB\nM  V30 COUNTS 3 2 0 0 0\nM  V30 BEGIN ATOM\n"
           "M  V30 1 C 0 0 0 0 RAD=" + std::to_string(radical) + "\nM  V30 2 H 1.08 0 0 0\nM  V30 3 H -0.3 1.04 0 0\n"
           "M  V30 END ATOM\nM  V30 BEGIN BOND\nM  V30 1 1 1 2\nM  V30 2 1 1 3\nM  V30 END BOND\n"
           "M  V30 END CTAB\nM  END\n$$$$\n";
}

class ChargeOfReadMolecules : public ForeignFixture {
  protected:
    // Reads text as a file of the type through the reader the document
    // dispatch uses (SD through its stream reader); 0 when read.
    int readFile(const std::string& text, uint32_t type) {
        if (type == kSD) return read(text, kSD) ? 0 : -1;
        buffer = text;
        FILE* file = fmemopen(&buffer[0], buffer.size(), "r");
        if (!file) return -1;
        const int status = ForeignReaderFor(type)(nullptr, list, first, file);
        std::fclose(file);
        return status;
    }
};

}  // namespace

TEST_F(ChargeOfReadMolecules, FilesGiveTheMoleculeTheSumOfItsFormalCharges) {
    const struct {
        const char* name;
        uint32_t type;
        std::string text;
        int charge;
    } cases[] = {
        {"SD, M  CHG", kSD, OxalateMolfile(false), -2},
        {"SD, the atom block's charge field", kSD, OxalateMolfile(true), -2},
        {"SD V3000, CHG=", kSD, kAmmoniumV3000, 1},
        {"mol2, carboxylate oxygens", kMol2, kOxalateMol2, -2},
        {"mol2, N.4", kMol2, kAmmoniumMol2, 1},
        {"PDB, columns 79-80", kPDB, kOxalatePDB, -2},
        {"PDB, a dication", kPDB, kCalciumPDB, 2},
        {"SMILES file", kSmiles, "[O-]C(=O)C(=O)[O-] oxalate\n", -2},
        {"SMILES file, a neutral molecule", kSmiles, "CC(=O)O acetic acid\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        ASSERT_EQ(readFile(c.text, c.type), 0);
        ASSERT_GT(first->main->centreCount, 0);
        EXPECT_EQ(MoleculeFormalCharge(first), c.charge);
        EXPECT_EQ(first->calc.charge, c.charge);
        EXPECT_EQ(first->calc.multiplicity, 1);
    }
}

// Every record of an SD file has its own charge.
TEST_F(ChargeOfReadMolecules, EachRecordOfAnSDFileKeepsItsOwnCharge) {
    ASSERT_EQ(readFile(OxalateMolfile(false) + kAmmoniumV3000 + OxalateMolfile(true), kSD), 0);
    ASSERT_EQ(list->count, 3);
    EXPECT_EQ(molecule(0)->calc.charge, -2);
    EXPECT_EQ(molecule(1)->calc.charge, 1);
    EXPECT_EQ(molecule(2)->calc.charge, -2);
}

// Another program's copy on the clipboard: a molfile or a SMILES.
TEST_F(ChargeOfReadMolecules, PastedTextGivesTheMoleculeItsCharge) {
    const struct {
        const char* name;
        std::string text;
        int charge;
    } cases[] = {{"molfile", OxalateMolfile(false), -2}, {"SMILES", "[NH4+]", 1}, {"SMILES, two ions", "[Na+].[Cl-]", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        ASSERT_EQ(ReadForeignStructureText(first, c.text), 0);
        EXPECT_EQ(first->calc.charge, c.charge);
    }
}

// Shared charges are fractions whose sum is whole; charges never set count 0.
TEST_F(ChargeOfReadMolecules, SharedChargesAddUpToAWholeCharge) {
    _Molecule* m = build({{6, 0, 0, 0}, {8, 1.26, 0, 0}, {8, -0.6, 1.1, 0}, {7, 3, 0, 0}}, {{0, 1, 5}, {0, 2, 5}});
    m->main->centres[1]->formalCharge = CFraction(-1, 2);
    m->main->centres[2]->formalCharge = CFraction(-1, 2);
    EXPECT_EQ(MoleculeFormalCharge(m), -1);
    m->main->centres[3]->formalCharge = CFraction(1, 1);
    EXPECT_EQ(MoleculeFormalCharge(m), 0);
    m->calc.charge = 5;
    SetChargeFromFormalCharges(m);
    EXPECT_EQ(m->calc.charge, 0);
}

// Radicals arrived as singlets (the methyl radical of an SD file had
// multiplicity 1, which its odd electron count cannot make): the file's
// radicals give the molecule its multiplicity, high spin, as its formal
// charges give its charge.
TEST_F(ChargeOfReadMolecules, RadicalsGiveTheMoleculeItsMultiplicity) {
    const struct {
        const char* name;
        uint32_t type;
        std::string text;
        int multiplicity;
    } cases[] = {
        {"SD, M  RAD", kSD, kMethylMolfile, 2},
        {"SD V3000, RAD=3", kSD, MethyleneV3000(3), 3},
        {"SD V3000, RAD=2", kSD, MethyleneV3000(2), 2},
        {"SD V3000, RAD=1 is a singlet", kSD, MethyleneV3000(1), 1},
        {"SMILES, a bracket atom short of hydrogens", kSmiles, "[CH3] methyl\n", 2},
        {"SMILES, ethyl", kSmiles, "C[CH2] ethyl\n", 2},
        {"SMILES, an oxygen atom", kSmiles, "[O] oxygen\n", 3},
        {"SMILES, two radical centres", kSmiles, "[CH2]C[CH2] trimethylene\n", 3},
        {"SMILES, a cation is no radical", kSmiles, "[CH3+] methyl cation\n", 1},
        {"SMILES, ammonium", kSmiles, "[NH4+] ammonium\n", 1},
        {"SMILES, brackets with all hydrogens", kSmiles, "[CH3][CH3] ethane\n", 1},
        {"SMILES, an aromatic bracket atom", kSmiles, "c1cc[nH]c1 pyrrole\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        ASSERT_EQ(readFile(c.text, c.type), 0);
        ASSERT_GT(first->main->centreCount, 0);
        EXPECT_EQ(first->calc.multiplicity, c.multiplicity);
        EXPECT_EQ(first->calc.charge, std::string(c.name).find("cation") != std::string::npos ||
                                              std::string(c.name).find("ammonium") != std::string::npos
                                          ? 1
                                          : 0);
    }
    // Each record its own; pasted text too.
    Reset();
    ASSERT_EQ(readFile(std::string(kMethylMolfile) + OxalateMolfile(false), kSD), 0);
    ASSERT_EQ(list->count, 2);
    EXPECT_EQ(molecule(0)->calc.multiplicity, 2);
    EXPECT_EQ(molecule(1)->calc.multiplicity, 1);
    for (const char* text : {kMethylMolfile, "[CH3]"}) {
        SCOPED_TRACE(text);
        Reset();
        ASSERT_EQ(ReadForeignStructureText(first, text), 0);
        EXPECT_EQ(first->calc.multiplicity, 2);
    }
}

// A SMILES radical arrives with the multiplicity of its ground state,
// whether read from a file or pasted: an atom or fragment's electrons left
// by its bonds fill its orbitals by Hund's rule ([C] a triplet, not a
// quintet; [CH] a doublet, not a quartet), and the text's bonds stay as
// written ([O][O] is the triplet of a single bond, not O=O). A molecule
// of an odd count of electrons that no atom rule leaves unpaired (a metal
// ion, a hydrogen atom, chlorine dioxide) is a doublet, not a singlet.
TEST_F(ChargeOfReadMolecules, SmilesRadicalsArriveInTheirGroundState) {
    const struct {
        const char* smiles;
        int multiplicity;
        int charge;
    } cases[] = {
        {"[C]", 3, 0},     {"[CH]", 2, 0},      {"[CH2]", 3, 0},   {"[CH3]", 2, 0},   {"[N]", 4, 0},
        {"[NH]", 3, 0},    {"[NH2]", 2, 0},     {"[O]", 3, 0},     {"[OH]", 2, 0},    {"[O][O]", 3, 0},
        {"[O-][O]", 2, -1}, {"[O-][O-]", 1, -2}, {"[F]", 2, 0},    {"[Cl]", 2, 0},    {"[B]", 2, 0},
        {"[C-]", 4, -1},   {"[N+]", 3, 1},      {"[OH-]", 1, -1},  {"[SH]", 2, 0},    {"[SiH2]", 1, 0},
        {"C[C]C", 3, 0},   {"C[N]", 3, 0},      {"C[O]", 2, 0},    {"[C]=O", 1, 0},   {"[N]=O", 2, 0},
        {"[C-]#N", 1, -1}, {"[CH2][CH2]", 3, 0}, {"O=[Cl]=O", 2, 0}, {"[H]", 2, 0}, {"[Cu+2]", 2, 2}, {"[Na]", 2, 0}, {"Cl[Cl]", 1, 0},
    };
    for (const auto& c : cases) {
        for (const bool pasted : {false, true}) {
            SCOPED_TRACE(std::string(c.smiles) + (pasted ? " pasted" : " from a file"));
            Reset();
            ASSERT_EQ(pasted ? ReadForeignStructureText(first, c.smiles) : readFile(std::string(c.smiles) + "\n", kSmiles),
                      0);
            EXPECT_EQ(first->calc.multiplicity, c.multiplicity);
            EXPECT_EQ(first->calc.charge, c.charge);
            int electrons = 0;
            for (int32_t i = 0; i < first->main->centreCount; ++i)
                electrons += ValenceElectrons(first->main->centres[i]->atomicNumber);
            EXPECT_TRUE(ChargeFitsMultiplicity(electrons, c.charge, c.multiplicity));
            // Bonds between heavy atoms as written: single unless the text says otherwise.
            const bool written = std::string(c.smiles).find_first_of("=#") != std::string::npos;
            for (int32_t i = 0; i < first->main->linkCount; ++i) {
                const _Link* l = first->main->links[i];
                if (l->a->atomicNumber > 1 && l->b->atomicNumber > 1 && !written) {
                    EXPECT_EQ(l->order, 1);
                }
            }
        }
    }
}
