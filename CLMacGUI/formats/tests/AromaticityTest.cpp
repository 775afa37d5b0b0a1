// Aromaticity of finished structures (ForceAromatic): Kekule forms read
// from SMILES with their hydrogens written where the count depends on them.
#include <string>

#include "CLMacGUI/formats/tests/SmilesFixture.h"

namespace {

class Aromaticity : public SmilesFixture {
  protected:
    // Reads the Kekule form; `geometry` overrides the code of one atom
    // (index, code) as a builder would have set it.
    void kekule(const char* text, int index = -1, int code = 0) {
        renew();
        ASSERT_EQ(read(text), 0) << text;
        if (index >= 0) atom(index)->geometry = code;
    }
    // Number of aromatic links.
    int aromaticCount() const {
        int n = 0;
        for (int i = 0; i < linkCount(); ++i) n += link(i)->order == 5;
        return n;
    }
};

TEST_F(Aromaticity, RingsAndSystems) {
    struct Case {
        const char* name;
        const char* text;
        int index, code;  // geometry override, or -1
        int aromatic;     // aromatic links afterwards
    };
    const Case cases[] = {
        {"benzene", "[H]C1=C([H])C([H])=C([H])C([H])=C1[H]", -1, 0, 6},
        {"pyrrole", "[H]N1C=CC=C1", -1, 0, 5},
        {"pyridine", "C1=CC=NC=C1", -1, 0, 6},
        {"thiophene, sulfur with written single bonds", "C1=C-S-C=C1", -1, 0, 5},
        {"thiophene, untyped (tetrahedral) sulfur promoted", "C1=CSC=C1", -1, 0, 5},
        {"thiazole, untyped sulfur promoted", "C1=CSC=N1", -1, 0, 5},
        {"pyrrolide, tetrahedral N- promoted", "C1=C[N-]C=C1", -1, 0, 5},
        {"cyclopentadienide, tetrahedral carbanion promoted", "C1=C[C-]([H])C=C1", -1, 0, 5},
        {"thiopyrylium, S+ of a double bond promoted", "C1=CC=[S+]C=C1", -1, 0, 6},
        {"thiane: the promoted sulfur alone makes no ring aromatic", "C1CCSCC1", -1, 0, 0},
        {"furan, tetrahedral oxygen promoted", "C1=COC=C1", 2, 4, 5},
        {"cyclopentadiene", "C1=CCC=C1", -1, 0, 0},
        {"cyclopentadienyl anion", "C1=C[CH-]C=C1", 2, 3, 5},
        {"tropylium", "C1=CC=C[CH+]C=C1", 4, 3, 7},
        {"p-benzoquinone: exocyclic C=O", "O=C1C=CC(=O)C=C1", -1, 0, 0},
        {"naphthalene", "C1=CC=C2C=CC=CC2=C1", -1, 0, 11},
        {"azulene", "C1=CC=C2C=CC=C2C=C1", -1, 0, 11},
        {"borepin", "[H]B1C=CC=CC=C1", -1, 0, 0},
        {"cyclobutadiene", "C1=CC=C1", -1, 0, 0},
        {"half-charged ring carbon", "C1=CC=CC=[C+1/2]1[H]", -1, 0, 0},
        {"pyridinium: the N+ of the double bond gives one electron", "C1=CC=[NH+]C=C1", -1, 0, 6},
        {"biphenyl", "C1=CC=C(C=C1)C1=CC=CC=C1", -1, 0, 12},
    };
    for (const Case& c : cases) {
        kekule(c.text, c.index, c.code);
        CSmiles().ForceAromatic(molecule);
        EXPECT_EQ(aromaticCount(), c.aromatic) << c.name;
    }
}

TEST_F(Aromaticity, SecondRunChangesNothing) {
    kekule("[H]C1=C([H])C([H])=C([H])C([H])=C1[H]");
    CSmiles smiles;
    smiles.ForceAromatic(molecule);
    EXPECT_EQ(aromaticCount(), 6);
    EXPECT_FALSE(smiles.ForceRingAromatic(molecule));
}

TEST_F(Aromaticity, PromotionsAndRingRules) {
    // The promoted oxygen of furan.
    kekule("C1=COC=C1", 2, kGeometryTetrahedral);
    CSmiles().ForceAromatic(molecule);
    EXPECT_EQ(atom(2)->geometry, kGeometryTrigonal);

    // Cyclobutadiene held by zero-order links to a ligand point: single
    // ring bonds count 4 + 2 and pass; drawn with double bonds the ring
    // fails the exocyclic test and keeps its orders.
    kekule("C{1}1-C{1}-C{1}-C{1}-1;[*]{1}");
    for (int i = 0; i < 4; ++i) atom(i)->geometry = kGeometryTrigonal;
    CSmiles().ForceAromatic(molecule);
    EXPECT_EQ(aromaticCount(), 4);
    kekule("C{1}1=C{1}C{1}=C{1}1;[*]{1}");
    CSmiles().ForceAromatic(molecule);
    EXPECT_EQ(aromaticCount(), 0);
}

TEST_F(Aromaticity, ExactCountsWithFractions) {
    // Two half charges make a whole: the ring passes with the count 6.
    kekule("C1=C[C-1/2][C-1/2]C=C1", 2, kGeometryTrigonal);
    atom(3)->geometry = kGeometryTrigonal;
    std::vector<_Center*> atoms;
    for (int i = 0; i < 6; ++i) atoms.push_back(atom(i));
    CSmiles smiles;
    EXPECT_FALSE(smiles.HighConnected(atoms));
    smiles.ForceAromatic(molecule);
    EXPECT_EQ(aromaticCount(), 0);  // 6 carbons + 1 = 7: no
    kekule("C1=C[C-1/2]C=C[C+1/2]1", 2, kGeometryTrigonal);
    atom(5)->geometry = kGeometryTrigonal;
    CSmiles().ForceAromatic(molecule);
    EXPECT_EQ(aromaticCount(), 6);  // 6 + 1/2 - 1/2
}

TEST_F(Aromaticity, SpiroCentreJoinsSystems) {
    kekule("C1CC12CC2");
    std::vector<_Center*> atoms;
    CSmiles smiles;
    ASSERT_EQ(molecule->cycleCount, 2);
    for (int i = 0; i < molecule->cycleCount; ++i) molecule->cycles[i]->ringSystem = 0;
    EXPECT_TRUE(smiles.GetExtendedAtomList(molecule, molecule->cycles[0], atoms, 1));
    EXPECT_EQ(atoms.size(), 5u);
    EXPECT_EQ(molecule->cycles[1]->ringSystem, 1);
}

}  // namespace
