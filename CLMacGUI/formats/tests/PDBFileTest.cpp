// The PDB reader's records (markup, alternate locations, waters, elements,
// models, SEQRES, HET, secondary structure, CONECT) and the writer's lines.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "CLMacGUI/documents/FileType.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/formats/tests/PDBTestSupport.h"
#include "CLMacGUI/model/Elements.h"

namespace {

using PDBFileTest = PDBFixture;

// ================================================================ records

TEST_F(PDBFileTest, MarkupAroundEveryLineReadsLikeThePlainFile) {
    const std::string plain = PDBAtom(1, " N  ", "GLY", 'A', 1, 1.0, 2.0, 3.0, "N") +
                              PDBAtom(2, " CA ", "GLY", 'A', 1, 2.4, 2.0, 3.0, "C");
    std::string page = "<html><body><pre>\n";
    for (const std::string& line : Lines(plain)) page += "<b>" + line.substr(0, 20) + "</b>" + line.substr(20) + "<br>\n";
    page += "</pre></body></html>\n";
    readText(page);
    ASSERT_EQ(main()->centreCount, 2);
    EXPECT_DOUBLE_EQ(main()->centres[1]->x, 2.4);
    EXPECT_EQ(main()->centres[1]->atomicNumber, 6);
    ASSERT_EQ(first->residueCount, 1);
    EXPECT_STREQ(first->residues[0]->name, "GLY");
}

TEST_F(PDBFileTest, AlternateLocationsKeepTheFirstAndWarnOnce) {
    readText(PDBAtom(1, " CA ", "SER", 'A', 1, 1, 0, 0, "C", 'A') + PDBAtom(2, " CA ", "SER", 'A', 1, 9, 0, 0, "C", 'B') +
             PDBAtom(3, " OG ", "SER", 'A', 1, 2, 0, 0, "O", 'A') + PDBAtom(4, " OG ", "SER", 'A', 1, 8, 0, 0, "O", 'B'));
    ASSERT_EQ(main()->centreCount, 2);
    EXPECT_DOUBLE_EQ(main()->centres[0]->x, 1);
    EXPECT_DOUBLE_EQ(main()->centres[1]->x, 2);
    const auto messages = alertMessages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "PDB Alternate locations are not supported."), 1);
}

TEST_F(PDBFileTest, ChainlessWaterGoesIntoTheTildeChain) {
    readText(PDBHetatm(1, " O  ", "HOH", ' ', 5, 0, 0, 0, "O") + PDBHetatm(2, " O  ", "HOH", 'B', 6, 3, 0, 0, "O"));
    ASSERT_EQ(first->residueCount, 2);
    EXPECT_STREQ(first->residues[0]->chain->label, "~");
    EXPECT_STREQ(first->residues[1]->chain->label, "B");
}

TEST_F(PDBFileTest, ElementFromTheElementColumnsElseFromTheName) {
    struct Case {
        const char* name;
        const char* element;
        int atomicNumber;
    } cases[] = {
        {" CA ", "", 6},   {"CA  ", "", 20},  {"1HB ", "", 1},  {"HG  ", "", 1},   {" N1 ", "", 7},
        {"FE  ", "FE", 26}, {"HG  ", "HG", 80}, {" CA ", "C", 6}, {" X  ", "", 0},  {" SE ", "Se", 34},
    };
    for (const Case& c : cases) {
        Reset();
        OVClearAlerts();
        readText(PDBHetatm(1, c.name, "LIG", 'A', 1, 0, 0, 0, c.element));
        ASSERT_GE(main()->centreCount, 1) << c.name;
        EXPECT_EQ(main()->centres[0]->atomicNumber, c.atomicNumber) << "'" << c.name << "' '" << c.element << "'";
    }
}

// Three models: three molecules named after the file, each with the SEQRES
// residues, chains and helix marks of the header.
TEST_F(PDBFileTest, EveryModelIsAMoleculeWithTheHeadersResidues) {
    std::string text = PDBSeqres(1, 'A', 2, {"GLY", "ALA"}) +
                       "HELIX    1   1 GLY A    1  ALA A    2  1                                   2\n";
    for (int m = 1; m <= 3; ++m) {
        text += "MODEL        " + std::to_string(m) + "\n";
        text += PDBAtom(1, " CA ", "GLY", 'A', 1, m, 0, 0, "C") + PDBAtom(2, " CA ", "ALA", 'A', 2, m, 3.8, 0, "C");
        text += "ENDMDL\n";
    }
    readText(text);
    ASSERT_EQ(list->count, 3);
    for (int m = 0; m < 3; ++m) {
        EXPECT_EQ(name(m), "file." + std::to_string(m + 1));
        ASSERT_EQ(main(m)->centreCount, 2) << m;
        EXPECT_DOUBLE_EQ(main(m)->centres[0]->x, m + 1);
        ASSERT_EQ(molecule(m)->residueCount, 2) << m;
        EXPECT_STREQ(molecule(m)->residues[1]->name, "ALA");
        EXPECT_EQ(molecule(m)->residues[1]->secondary, 1);
        EXPECT_EQ(molecule(m)->residues[1]->kind, kResiduePeptide);
        EXPECT_EQ(main(m)->centres[1]->residue, molecule(m)->residues[1]);
    }
}

TEST_F(PDBFileTest, ModelNamesTakenInTheListGetTheNextFreeLabel) {
    _Molecule* other = CreateMoleculeForList(list, pools);
    ASSERT_EQ(MoleculeSetName(other, list, "file.2"), 0);
    readText("MODEL        1\n" + PDBAtom(1, " C  ", "UNL", 'A', 1, 0, 0, 0, "C") + "ENDMDL\nMODEL        2\n" +
             PDBAtom(1, " C  ", "UNL", 'A', 1, 0, 0, 0, "C") + "ENDMDL\n");
    ASSERT_EQ(list->count, 3);
    EXPECT_EQ(name(0), "file.1");
    EXPECT_NE(name(2), "file.2");
    EXPECT_EQ(name(2).rfind("file", 0), 0u) << name(2);
}

TEST_F(PDBFileTest, SeqresCountsEachChainAfreshAndBlankSlotsAddNothing) {
    readText("DBREF  1XYZ B   10    13  UNP    P00000   X_HUMAN          1      4\n" +
             PDBSeqres(1, 'A', 14, {"GLY", "ALA", "SER", "THR", "VAL", "LEU", "ILE", "MET", "PHE", "TRP", "PRO", "CYS", "TYR"}) +
             PDBSeqres(2, 'A', 14, {"HIS"}) + PDBSeqres(1, 'B', 4, {"  A", "  C", "  G", "  U", "", ""}));
    // Residues without atoms are removed once the file is read: look at
    // the chains before that through the log-free path of a second model.
    EXPECT_EQ(first->residueCount, 0) << "SEQRES residues without atoms are removed";
    const auto alerts = OVShownAlerts();
    ASSERT_FALSE(alerts.empty());
    EXPECT_NE(alerts.back().explanation.find("18 SEQRES residues without ATOMs skipped."), std::string::npos)
        << alerts.back().explanation;
}

// The SEQRES residues take numbers from DBREF that the atom records do not
// use (a tag before the first numbered residue), one of them matches by
// chance and a HET group repeats a SEQRES residue: only the four residues
// that truly have no atoms are reported.
TEST_F(PDBFileTest, SeqresMiscountWhenTheAtomsAreNumberedApart) {
    readFile("seqres_offset.pdb");
    EXPECT_EQ(first->residueCount, 5) << "only the residues with atoms stay";
    const auto alerts = OVShownAlerts();
    ASSERT_FALSE(alerts.empty());
    EXPECT_NE(alerts.back().explanation.find("4 SEQRES residues without ATOMs skipped."), std::string::npos)
        << alerts.back().explanation;
}

TEST_F(PDBFileTest, SeqresResiduesTakeTheChainsNumbersAndTheirAtoms) {
    readText("DBREF  1XYZ B   10    13  UNP    P00000   X_HUMAN          1      4\n" +
             PDBSeqres(1, 'A', 2, {"GLY", "ALA"}) + PDBSeqres(1, 'B', 2, {"  A", "  C"}) +
             PDBAtom(1, " CA ", "ALA", 'A', 2, 0, 0, 0, "C") + PDBAtom(2, " P  ", "  C", 'B', 11, 5, 0, 0, "P"));
    ASSERT_EQ(first->residueCount, 2);
    _resRec* alanine = main()->centres[0]->residue;
    _resRec* cytidine = main()->centres[1]->residue;
    ASSERT_TRUE(alanine && cytidine);
    EXPECT_EQ(alanine->sequence, 2);
    EXPECT_EQ(alanine->kind, kResiduePeptide);
    EXPECT_EQ(cytidine->sequence, 11);
    EXPECT_STREQ(cytidine->name, "C");
    EXPECT_EQ(cytidine->kind, kResidueNucleotide) << "'  C' is a nucleotide";
    EXPECT_EQ(static_cast<_NucleotideRec*>(cytidine->record)->phosphorus, main()->centres[1]);
    EXPECT_EQ(alanine->chain->head, alanine) << "the chain's emptied head moves on";
}

TEST_F(PDBFileTest, SecondaryStructureMarks) {
    std::string text = PDBSeqres(1, 'A', 6, {"GLY", "ALA", "SER", "THR", "VAL", "LEU"});
    text += "HELIX    1   1 GLY A    1  ALA A    2  1                                   2\n";
    text += "SHEET    1   A 2 SER A   3  THR A   4  0\n";
    text += "TURN     1  T1 VAL A   5  LEU A   6\n";
    const char* names[] = {"GLY", "ALA", "SER", "THR", "VAL", "LEU"};
    for (int i = 0; i < 6; ++i) text += PDBAtom(i + 1, " CA ", names[i], 'A', i + 1, 3.8 * i, 0, 0, "C");
    readText(text);
    ASSERT_EQ(first->residueCount, 6);
    const int marks[] = {1, 1, 2, 2, 3, 3};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(first->residues[i]->secondary, marks[i]) << names[i];
}

TEST_F(PDBFileTest, ConectBondsEveryPartnerTheFifthAndSixthSingle) {
    // Carbons 1.34 apart would be double by distance.
    std::string text = PDBHetatm(1, " C1 ", "LIG", 'A', 1, 0, 0, 0, "C");
    const double at[6][3] = {{1.34, 0, 0}, {-1.34, 0, 0}, {0, 1.34, 0}, {0, -1.34, 0}, {0, 0, 1.34}, {0, 0, -1.34}};
    for (int i = 0; i < 6; ++i)
        text += PDBHetatm(i + 2, (" C" + std::to_string(i + 2)).c_str(), "LIG", 'A', 1, at[i][0], at[i][1], at[i][2], "C");
    text += PDBConect({1, 2, 3, 4, 5, 6, 7});
    readText(text);
    ASSERT_EQ(main()->centreCount, 7 + hydrogens());
    _Center* centre = main()->centres[0];
    int single = 0, doubles = 0;
    for (int32_t k = 0; k < centre->linkCount; ++k) {
        single += centre->links[k]->order == 1;
        doubles += centre->links[k]->order == 2;
    }
    EXPECT_EQ(centre->linkCount, 6);
    EXPECT_EQ(single, 2);
    EXPECT_EQ(doubles, 4);
}

// A file some record of which lists a partner twice states its orders:
// every bond of it takes the count of its partner within one record, once
// being single, whether the writer lists a bond from one atom (RDKit) or
// from both (Open Babel). The ring's distances alone (C1-C2 1.31 A) would
// give C1 and C2 two double bonds each.
TEST_F(PDBFileTest, ConectRepeatsStateTheOrderOfEveryBondOfTheFile) {
    const std::string atoms =
        "HETATM    1  C1  UNL     1       0.656  -0.644  -0.045  1.00  0.00           C\n"
        "HETATM    2  C2  UNL     1      -0.657  -0.654   0.056  1.00  0.00           C\n"
        "HETATM    3  C3  UNL     1      -1.344   0.588   0.098  1.00  0.00           C\n"
        "HETATM    4  S1  UNL     1      -0.006   1.778  -0.014  1.00  0.00           S\n"
        "HETATM    5  C4  UNL     1       1.352   0.550  -0.108  1.00  0.00           C\n"
        "HETATM    6  H1  UNL     1       1.281  -1.589  -0.086  1.00  0.00           H\n"
        "HETATM    7  H2  UNL     1      -1.279  -1.594   0.111  1.00  0.00           H\n"
        "HETATM    8  H3  UNL     1      -2.356   0.779   0.174  1.00  0.00           H\n"
        "HETATM    9  H4  UNL     1       2.353   0.786  -0.187  1.00  0.00           H\n";
    const std::string oneEnd = "CONECT    1    2    5    5    6\nCONECT    2    3    3    7\nCONECT    3    4    8\n"
                               "CONECT    4    5\nCONECT    5    9\nEND\n";
    const std::string bothEnds = "CONECT    1    2    5    5    6\nCONECT    2    1    3    3    7\n"
                                 "CONECT    3    2    2    4    8\nCONECT    4    3    5\nCONECT    5    1    1    4    9\n"
                                 "CONECT    6    1\nCONECT    7    2\nCONECT    8    3\nCONECT    9    5\nEND\n";
    for (const std::string& conect : {oneEnd, bothEnds}) {
        Reset();
        OVClearAlerts();
        readText(atoms + conect);
        ASSERT_EQ(main()->centreCount, 9) << conect;
        const struct {
            int a, b, order;
        } bonds[] = {{0, 1, 1}, {0, 4, 2}, {1, 2, 2}, {2, 3, 1}, {3, 4, 1}, {0, 5, 1}, {1, 6, 1}, {2, 7, 1}, {4, 8, 1}};
        for (const auto& bond : bonds) {
            const _Link* link = GetLink(main()->centres[bond.a], main()->centres[bond.b]);
            ASSERT_NE(link, nullptr) << bond.a << "-" << bond.b << "\n" << conect;
            EXPECT_EQ(link->order, bond.order) << bond.a << "-" << bond.b << "\n" << conect;
        }
        EXPECT_EQ(main()->linkCount, 9) << conect;
    }
}

// A file that states no orders (each partner listed once, or no CONECT
// and "Add Bonds") has them settled from the atoms' valences where its
// carbons carry their hydrogens, and the summary says they were guessed.
// The ring's distances alone give C1 and C2 two double bonds each; without
// hydrogens on its carbons a file keeps the distances' orders, unnoted.
TEST_F(PDBFileTest, UnstatedOrdersAreSettledByValenceAndNoted) {
    const std::string atoms =
        "HETATM    1  C1  UNL     1       0.656  -0.644  -0.045  1.00  0.00           C\n"
        "HETATM    2  C2  UNL     1      -0.657  -0.654   0.056  1.00  0.00           C\n"
        "HETATM    3  C3  UNL     1      -1.344   0.588   0.098  1.00  0.00           C\n"
        "HETATM    4  S1  UNL     1      -0.006   1.778  -0.014  1.00  0.00           S\n"
        "HETATM    5  C4  UNL     1       1.352   0.550  -0.108  1.00  0.00           C\n";
    const std::string hydrogens =
        "HETATM    6  H1  UNL     1       1.281  -1.589  -0.086  1.00  0.00           H\n"
        "HETATM    7  H2  UNL     1      -1.279  -1.594   0.111  1.00  0.00           H\n"
        "HETATM    8  H3  UNL     1      -2.356   0.779   0.174  1.00  0.00           H\n"
        "HETATM    9  H4  UNL     1       2.353   0.786  -0.187  1.00  0.00           H\n";
    const std::string conect = "CONECT    1    2    5    6\nCONECT    2    3    7\nCONECT    3    4    8\n"
                               "CONECT    4    5\nCONECT    5    9\n";
    const std::string note = "The file states no bond orders: 2 double or triple bonds placed by the bond lengths and the "
                             "atoms' valences.";
    const struct Case {
        const char* name;
        std::string text;
        int addBonds;  // the answer to "Add Bonds", 0 for none asked
        bool settled;
    } cases[] = {
        {"CONECT partners once", atoms + hydrogens + conect + "END\n", 0, true},
        {"no CONECT, bonds added", atoms + hydrogens + "END\n", 2, true},
        {"no hydrogens", atoms + "CONECT    1    2    5\nCONECT    2    3\nCONECT    3    4\nCONECT    4    5\nEND\n", 0, false},
    };
    for (const Case& c : cases) {
        Reset();
        OVClearAlerts();
        if (c.addBonds) OVScriptAlertAnswer(c.addBonds);
        readText(c.text);
        ASSERT_GE(main()->centreCount, 5) << c.name;
        int carbonsAtFour = 0, doubles = 0;
        for (int32_t i = 0; i < 5; ++i) {
            const _Center* atom = main()->centres[i];
            int valence = 0;
            for (int32_t k = 0; k < atom->linkCount; ++k) valence += atom->links[k]->order;
            carbonsAtFour += atom->atomicNumber == 6 && valence == 4;
            for (int32_t k = 0; k < atom->linkCount; ++k) doubles += atom->links[k]->order == 2;
        }
        std::string explanations;
        for (const auto& alert : OVShownAlerts()) explanations += alert.message + "\n" + alert.explanation;
        if (c.settled) {
            EXPECT_EQ(carbonsAtFour, 4) << c.name;
            EXPECT_EQ(doubles, 4) << c.name << ": two double bonds, each seen from both ends";
            EXPECT_NE(explanations.find(note), std::string::npos) << c.name << "\n" << explanations;
        } else {
            EXPECT_EQ(explanations.find("states no bond orders"), std::string::npos) << c.name << "\n" << explanations;
        }
    }
}

// Our files state their orders as ligand writers do: each bond from both
// ends, its partner named once per order, aromatic bonds in a Kekule form;
// they read back with every atom at its valence (thiophene came back with
// five-valent carbons, a nitrile as an isonitrile-like single bond).
TEST_F(PDBFileTest, WrittenConectNamesAPartnerOncePerOrder) {
    _Molecule* m = build({{6, 0.656, -0.644, -0.045}, {6, -0.657, -0.654, 0.056}, {6, -1.344, 0.588, 0.098},
                          {16, -0.006, 1.778, -0.014}, {6, 1.352, 0.550, -0.108}, {1, 1.281, -1.589, -0.086},
                          {1, -1.279, -1.594, 0.111}, {1, -2.356, 0.779, 0.174}, {1, 2.353, 0.786, -0.187},
                          {6, 5, 0, 0}, {7, 6.16, 0, 0}, {1, 3.93, 0, 0}},
                         {{0, 1, 5}, {1, 2, 5}, {2, 3, 5}, {3, 4, 5}, {4, 0, 5}, {0, 5, 1}, {1, 6, 1}, {2, 7, 1}, {4, 8, 1},
                          {9, 10, 3}, {9, 11, 1}});
    char* bytes = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&bytes, &size);
    ASSERT_EQ(WritePDBText(out, m), 0);
    fclose(out);
    const std::string text(bytes, size);
    free(bytes);
    EXPECT_NE(text.find("\nCONECT   10   11   11   11   12\n"), std::string::npos) << text;
    int repeated = 0;  // ring atoms that name a partner twice
    for (const std::string& line : Lines(text))
        if (line.compare(0, 6, "CONECT") == 0 && line.size() >= 16 && std::stoi(line.substr(6, 5)) <= 5)
            for (size_t k = 11; k + 10 <= line.size(); k += 5) repeated += line.substr(k, 5) == line.substr(k + 5, 5);
    EXPECT_EQ(repeated, 4) << "two double bonds, each from both ends\n" << text;
    Reset();
    OVClearAlerts();
    readText(text);
    ASSERT_EQ(main()->centreCount, 12);
    const int valences[] = {4, 4, 4, 2, 4, 1, 1, 1, 1, 4, 3, 1};
    for (int32_t i = 0; i < 12; ++i) {
        int valence = 0;
        for (int32_t k = 0; k < main()->centres[i]->linkCount; ++k) valence += main()->centres[i]->links[k]->order;
        EXPECT_EQ(valence, valences[i]) << "atom " << i + 1 << "\n" << text;
    }
    EXPECT_EQ(main()->linkCount, 11);
}

// An atom of more than four bond entries goes on in a second record right
// after its full first one, and a double bond may be listed once in each
// (RDKit's methanesulfonamide: S=O2 split). A later record of the same atom
// that does not follow a full one continues nothing.
TEST_F(PDBFileTest, ConectContinuationRecordsCountWithTheirFirst) {
    const std::string atoms =
        "HETATM    1  C1  UNL     1       1.159   0.142  -0.316  1.00  0.00           C\n"
        "HETATM    2  S1  UNL     1      -0.230  -0.562   0.518  1.00  0.00           S\n"
        "HETATM    3  N1  UNL     1      -1.651   0.315   0.007  1.00  0.00           N\n"
        "HETATM    4  O1  UNL     1      -0.127  -0.427   2.006  1.00  0.00           O\n"
        "HETATM    5  O2  UNL     1      -0.467  -2.000   0.111  1.00  0.00           O\n"
        "HETATM    6  H1  UNL     1       0.863   0.985  -0.990  1.00  0.00           H\n"
        "HETATM    7  H2  UNL     1       1.816   0.589   0.470  1.00  0.00           H\n"
        "HETATM    8  H3  UNL     1       1.706  -0.579  -0.947  1.00  0.00           H\n"
        "HETATM    9  H4  UNL     1      -1.644   0.211  -1.048  1.00  0.00           H\n"
        "HETATM   10  H5  UNL     1      -1.424   1.325   0.189  1.00  0.00           H\n";
    const struct {
        const char* conect;
        int sulfurO2;  // order of S1-O2
    } cases[] = {
        {"CONECT    1    2    6    7    8\nCONECT    2    3    4    4    5\nCONECT    2    5\nCONECT    3    9   10\n", 2},
        // Not after a full record: a record of its own.
        {"CONECT    1    2    6    7    8\nCONECT    2    3    4    4\nCONECT    2    5\nCONECT    2    5\n"
         "CONECT    3    9   10\n",
         1},
        // Not right after it: a record of its own.
        {"CONECT    1    2    6    7    8\nCONECT    2    3    4    4    5\nCONECT    3    9   10\nCONECT    2    5\n", 1},
    };
    for (const auto& c : cases) {
        Reset();
        OVClearAlerts();
        readText(atoms + c.conect + "END\n");
        ASSERT_EQ(main()->centreCount, 10) << c.conect;
        const _Link* so1 = GetLink(main()->centres[1], main()->centres[3]);
        const _Link* so2 = GetLink(main()->centres[1], main()->centres[4]);
        ASSERT_NE(so1, nullptr) << c.conect;
        ASSERT_NE(so2, nullptr) << c.conect;
        EXPECT_EQ(so1->order, 2) << c.conect;
        EXPECT_EQ(so2->order, c.sulfurO2) << c.conect;
        EXPECT_EQ(main()->linkCount, 9) << c.conect;
    }
}

// Serial numbers need not rise: CONECT finds its atoms by index.
TEST_F(PDBFileTest, ConectFindsAtomsWhateverTheOrderOfSerials) {
    readText(PDBHetatm(30, " C1 ", "LIG", 'A', 1, 0, 0, 0, "C") + PDBHetatm(7, " O1 ", "LIG", 'A', 1, 1.43, 0, 0, "O") +
             PDBHetatm(12, " N1 ", "LIG", 'A', 1, -1.47, 0, 0, "N") + PDBConect({30, 7, 12}) + PDBConect({0, 30}) +
             PDBConect({12, 12}));
    EXPECT_EQ(main()->centres[0]->linkCount, 2);
    EXPECT_TRUE(isBonded(main()->centres[0], main()->centres[1]));
    EXPECT_TRUE(isBonded(main()->centres[0], main()->centres[2]));
}

// Damaged lines read what they hold; nothing past a line's end is used.
TEST_F(PDBFileTest, ShortAndDamagedLines) {
    struct Case {
        const char* text;
        int atoms;
        int status;
    } cases[] = {
        {"", 0, 0},
        // Atom records too short for their coordinates are refused.
        {"ATOM\n", 0, -39},
        {"ATOM      1  CA  GLY A   1       1.000\n", 0, -39},
        {"HETATM99999 C1   LIG A99999999999999999999999999999999999999999999999\n", 1, 0},
        {"ATOM      1  CA BGLY A   1       1.000   2.000   3.000\n", 0, 0},
        {"CONECT\nSEQRES\nSEQRES   1 A 9999\nHET\nHELIX\nSHEET\nTURN\nDBREF\nMODEL\n", 0, 0},
        {"SEQRES   1 A 9999  GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY "
         "GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY "
         "GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY GLY\n",
         0, 0},
        {"MODEL 2147483647999\nATOM      1  C\n", 0, -39},
        {"HETATM    1  C1  LIG A   1 <b    1.000   2.000   3.000\n", 1, 0},
    };
    for (const Case& c : cases) {
        Reset();
        OVClearAlerts();
        readText(c.text, c.status);
        int heavy = 0;
        for (int32_t m = 0; m < list->count; ++m)
            for (int32_t i = 0; i < main(m)->centreCount; ++i) heavy += main(m)->centres[i]->atomicNumber != 1;
        EXPECT_EQ(heavy, c.atoms) << c.text;
    }
}

// A read that fails part way (here a folder opened as a file) is no short
// file: it is refused, naming the line it could not read.
TEST_F(PDBFileTest, AFailedReadIsRefused) {
    FILE* file = fopen(folder.path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    std::string why;
    EXPECT_EQ(readPDBFull(first, file, &why), -39);
    fclose(file);
    EXPECT_EQ(why, "line 1: the file could not be read.");
    EXPECT_EQ(first->main->centreCount, 0);
}

// A document of our own kind whose content is PDB text is read by the
// PDB reader; its refusal names the line and the cause as the PDB
// document's does (it once gave -39 with no word).
TEST_F(PDBFileTest, PDBContentOfAnotherDocumentNamesItsRefusal) {
    const std::string path = folder.path + "/content";
    std::ofstream(path) << "HEADER    damaged\n" << PDBAtom(1, " N  ", "GLY", 'A', 1, 1.0, 2.0, 3.0, "N")
                        << "ATOM      2  CA  GLY A   1       nan     2.000   3.000\n";
    _DocInfo document;
    memset(&document, 0, sizeof document);
    document.data = first;
    document.fd = -1;
    document.stream = fopen(path.c_str(), "r");
    ASSERT_NE(document.stream, nullptr);
    EXPECT_EQ(ProcessDataFile(&document), -39);
    fclose(document.stream);
    const auto alerts = OVShownAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].explanation, "line 3: a coordinate is not a finite number.");
    EXPECT_EQ(first->main->centreCount, 0);
}

TEST(PDBNumber, Fields) {
    struct Case {
        const char* field;
        int width;
        bool found;
        int number;
    } cases[] = {
        {"  12", 4, true, 12}, {"12ab", 4, true, 12}, {"    ", 4, false, -1}, {" -3 ", 4, false, -1},
        {"1234567", 4, true, 1234}, {"", 0, false, -1}, {"  7A", 4, true, 7},
    };
    for (const Case& c : cases) {
        int number = 0;
        EXPECT_EQ(parsePDBNumber(c.field, c.width, &number), c.found) << c.field;
        EXPECT_EQ(number, c.number) << c.field;
    }
}

// Five columns hold serials up to 99,999 in decimal, then in hybrid-36.
TEST(PDBSerials, HybridThirtySix) {
    const struct {
        long serial;
        const char* text;
    } cases[] = {{0, "    0"},          {99999, "99999"},    {100000, "A0000"},   {100035, "A000Z"},
                 {100036, "A0010"},     {43770015, "ZZZZZ"}, {43770016, "a0000"}, {kPDBLastSerial, "zzzzz"}};
    for (const auto& c : cases) {
        EXPECT_EQ(PDBSerialText(c.serial), c.text) << c.serial;
        long read = -1;
        if (c.serial >= 100000) {
            EXPECT_TRUE(ReadPDBHybrid36(c.text, &read)) << c.text;
            EXPECT_EQ(read, c.serial) << c.text;
        }
    }
    EXPECT_EQ(PDBSerialText(kPDBLastSerial + 1), "");
    long read = 0;
    for (const char* field : {"A000z", "a000Z", "    A", "12345", "A00", "A0 00"})
        EXPECT_FALSE(ReadPDBHybrid36(field, &read)) << field;
}

// Records of serials past 99,999: decimal serials of six digits push the
// rest of the record one column right and run together in CONECT records
// (as RDKit and Open Babel write them); a residue number that outgrew its
// columns moves the coordinates on; hybrid-36 serials stay in their columns.
TEST_F(PDBFileTest, SerialsPastTheFiveColumns) {
    const struct {
        const char* name;
        std::string text;
        int atoms, bonds;
    } cases[] = {
        {"six digits",
         "HETATM99999  O   UNL     1       0.000   0.000   0.000  1.00  0.00           O  \n"
         "HETATM100000  H1  UNL     1       0.960   0.000   0.000  1.00  0.00           H  \n"
         "HETATM100001  H2  UNL     1      -0.240   0.930   0.000  1.00  0.00           H  \n"
         "HETATM100002  O   UNL     1       0.000   0.000   3.100  1.00  0.00           O  \n"
         "HETATM100003  H1  UNL     1       0.960   0.000   3.100  1.00  0.00           H  \n"
         "HETATM100004  H2  UNL     1      -0.240   0.930   3.100  1.00  0.00           H  \n"
         "CONECT99999100000100001\nCONECT100002100003100004\nEND\n",
         6, 4},
        {"residue number of five digits",
         "HETATM29998  O   HOH  10000       0.000   0.000   0.000  1.00  0.00           O  \n"
         "HETATM29999  H   HOH     0       0.960   0.000   0.000  1.00  0.00           H  \n"
         "HETATM30000  H   HOH     0      -0.240   0.930   0.000  1.00  0.00           H  \n"
         "CONECT299982999930000\nEND\n",
         3, 2},
        {"hybrid-36",
         "HETATMA0000  O   UNK  0001       0.000   0.000   0.000  1.00  0.00           O  \n"
         "HETATMA0001  H   UNK  0001       0.960   0.000   0.000  1.00  0.00           H  \n"
         "HETATMA0002  H   UNK  0001      -0.240   0.930   0.000  1.00  0.00           H  \n"
         "CONECTA0000A0001A0002\nEND\n",
         3, 2},
    };
    for (const auto& c : cases) {
        Reset();
        OVClearAlerts();
        readText(c.text);
        ASSERT_EQ(main()->centreCount, c.atoms) << c.name;
        EXPECT_EQ(main()->linkCount, c.bonds) << c.name;
        for (int i = 0; i < c.atoms; ++i) {
            const _Center* atom = main()->centres[i];
            EXPECT_EQ(atom->atomicNumber, i % 3 ? 1 : 8) << c.name << " atom " << i;
            EXPECT_DOUBLE_EQ(atom->x, i % 3 == 1 ? 0.96 : i % 3 == 2 ? -0.24 : 0.0) << c.name << " atom " << i;
            EXPECT_DOUBLE_EQ(atom->z, i < 3 ? 0.0 : 3.1) << c.name << " atom " << i;
            if (i % 3) {
                EXPECT_TRUE(isBonded(atom, main()->centres[i - i % 3])) << c.name << " atom " << i;
            }
        }
        const std::vector<std::string> messages = alertMessages();
        EXPECT_EQ(std::count(messages.begin(), messages.end(), "Some bonds of \"file\" were left out."), 0) << c.name;
    }
}

// ================================================================ writing

TEST_F(PDBFileTest, WrittenLinesAndConectRecordsFromBothEnds) {
    // A centre bonded to five atoms, one of them a dummy.
    _Molecule* m = build({{14, 0, 0, 0}, {1, 1.5, 0, 0}, {1, -1.5, 0, 0}, {1, 0, 1.5, 0}, {1, 0, -1.5, 0}, {0, 0, 0, 1.5}},
                         {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}, {0, 5, 1}});
    std::string path = folder.File("out.pdb");
    FILE* file = fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(WritePDBText(file, m), 0);
    fclose(file);
    std::ifstream in(path);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto lines = Lines(all);
    ASSERT_EQ(lines.size(), 2u + 6u + 2u + 5u + 1u);
    EXPECT_EQ(lines[0], "HEADER");
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("REMARK OrvantaModel exported [A-Z][a-z]+day, [A-Z][a-z]+ [0-9]{1,2}, "
                                                      "[0-9]{4} [0-9]{1,2}:[0-9]{2}:[0-9]{2} [AP]M")))
        << lines[1];
    // The standard columns: atom name, occupancy, temperature factor, element.
    EXPECT_EQ(lines[2], "HETATM    1 SI1  UNK  0001       0.000   0.000   0.000  1.00  0.00          SI  ");
    EXPECT_EQ(lines[3], "HETATM    2  H1  UNK  0001       1.500   0.000   0.000  1.00  0.00           H  ");
    EXPECT_EQ(lines[6], "HETATM    5  H4  UNK  0001       0.000  -1.500   0.000  1.00  0.00           H  ");
    EXPECT_EQ(lines[7], "HETATM    6  ?1  UNK  0001       0.000   0.000   1.500  1.00  0.00           ?  ");
    EXPECT_EQ(lines[8], "CONECT    1    2    3    4    5");
    EXPECT_EQ(lines[9], "CONECT    1    6");
    EXPECT_EQ(lines[10], "CONECT    2    1");
    EXPECT_EQ(lines[14], "CONECT    6    1");
    EXPECT_EQ(lines[15], "END");
}

// The SD fixtures written as PDB carry every atom's element in the
// element columns (76-77) and its name in the name field after the
// convention (a two-letter symbol from column 12, a one-letter one from
// 13), charges in 78-79; RDKit and Open Babel read the elements of 975 of
// 975 rdkit-data records so (tools/formats/sybyl_roundtrip.py), and so
// does our reader.
TEST_F(PDBFileTest, WrittenColumnsNameEveryElement) {
    int atoms = 0, twoLetters = 0, charged = 0;
    ForEachSDRecord({"mdl/cdk2.sdf", "mdl/egfr_10.sdf", "mdl/nci_10.sdf", "mdl/pubchem_10.sdf"}, [&](const char* file,
                                                                                                 const std::string& name) {
        char* text = nullptr;
        size_t size = 0;
        FILE* out = open_memstream(&text, &size);
        ASSERT_EQ(WritePDBText(out, first), 0);
        fclose(out);
        const auto lines = Lines(std::string(text, size));
        free(text);
        int32_t i = 0;
        for (const std::string& line : lines) {
            if (line.compare(0, 6, "HETATM") != 0) continue;
            ASSERT_EQ(line.size(), 80u) << line;
            const _Center* a = atom(0, i++);
            std::string element = line.substr(76, 2);
            element.erase(0, element.find_first_not_of(' '));
            EXPECT_EQ(CenterElementToAtomicNumber(element.c_str()), a->atomicNumber) << file << " " << line;
            // The name starts with the symbol where a reader without the
            // element columns looks for it.
            const std::string symbol = line.substr(12, 4).substr(element.size() == 2 ? 0 : 1, element.size());
            EXPECT_EQ(symbol, element) << line;
            const int charge = CenterHasFormalCharge(a) ? a->formalCharge.numerator : 0;
            EXPECT_EQ(line.substr(78, 2), charge == 0 ? "  " : std::to_string(std::abs(charge)) + (charge > 0 ? "+" : "-"))
                << line;
            twoLetters += element.size() == 2;
            charged += charge != 0;
            ++atoms;
        }
        EXPECT_EQ(i, first->main->centreCount) << file << " " << name;
    });
    EXPECT_GT(atoms, 1500);
    EXPECT_GT(twoLetters, 10) << "Cl and Br among them";
    EXPECT_GT(charged, 0);
}

// What we write reads back: the atoms, their elements and the bonds.
TEST_F(PDBFileTest, WrittenFileReadsBack) {
    _Molecule* m = build({{6, 0, 0, 0}, {8, 1.21, 0, 0}, {7, -0.7, 1.2, 0}},
                         {{0, 1, 2}, {0, 2, 1}});
    FSRef ref;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(folder.path.c_str()), &ref, nullptr), noErr);
    _DocInfo moleculeDoc{};
    moleculeDoc.data = m;
    CFStringRef fileName = CFStringCreateWithCString(nullptr, "amide.pdb", kCFStringEncodingUTF8);
    ASSERT_EQ(writePDB(&moleculeDoc, fileName, &ref), 0);
    CFRelease(fileName);
    Reset();
    OVClearAlerts();
    readPath(folder.File("amide.pdb"));
    ASSERT_EQ(main()->centreCount, 3 + hydrogens());
    EXPECT_EQ(main()->centres[1]->atomicNumber, 8);
    EXPECT_EQ(main()->centres[2]->atomicNumber, 7);
    EXPECT_DOUBLE_EQ(main()->centres[1]->x, 1.21);
    ASSERT_NE(GetLink(main()->centres[0], main()->centres[1]), nullptr);
    EXPECT_EQ(GetLink(main()->centres[0], main()->centres[1])->order, 2) << "C=O by its length";
    EXPECT_TRUE(isBonded(main()->centres[0], main()->centres[2]));
}

}  // namespace
