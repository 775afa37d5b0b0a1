// Bond typing of parsed SMILES: geometry codes and final bond orders.
#include <string>

#include "CLMacGUI/formats/tests/SmilesFixture.h"

namespace {

using BondTyping = SmilesFixture;

TEST_F(BondTyping, OrdersAndGeometries) {
    struct Case {
        const char* text;
        const char* orders;      // link orders in creation order
        const char* geometries;  // atom geometry codes in order
    };
    const Case cases[] = {
        {"c1ccccc1", "555555", "333333"},
        {"c1ccc2ccccc2c1", "55555555555", "3333333333"},
        {"c1ccoc1", "55555", "33333"},
        {"c1cc[nH]c1", "21211", "33333"},
        {"C=CC=C", "212", "3333"},
        {"CC#N", "13", "424"},
        {"C(=O)O", "21", "333"},
        {"CSC", "11", "444"},
        {"C-S-C", "11", "434"},
        {"[H]C", "1", "44"},
        {"[H][H]", "1", "44"},
        {"BB", "1", "33"},
        {"ClC(Br)I", "111", "1411"},
        {"CC(=O)[O-].[Na+]", "121", "43334"},
        {"C=C=C", "22", "323"},  // the middle of cumulated double bonds is linear
        {"OC(=O)c1ccccc1", "121555555", "333333333"},
        {"c1ccncc1", "555555", "333333"},
        {"C#CC=C", "312", "2233"},
        {"N#N", "3", "44"},
        {"C[N+](C)(C)C", "1111", "44444"},
        {"N1-C=C-C=C-1", "11212", "33333"},  // all-single N first in its ring: trigonal
        {"N1C=CC=C1", "11212", "43333"},     // untyped links are not single: tetrahedral
        {"C1-C-C-N-C-1", "11111", "44444"},  // the carbons before it are tetrahedral
        {"O=C1C=CC(=O)C=C1", "21121212", "33333333"},
        // The canonical writer's forms: an aromatic sulphur in brackets
        // with ':' bonds (a thiazole), and guanidinium's "[nH2+]".
        {"Brc1c:[S]:cn1", "155555", "133333"},
        {"c1cc:[S]:c1", "55555", "33333"},
        {"[nH2+]c(N)N", "211", "3344"},
        {"C[NH+]=C", "12", "433"},
    };
    for (const Case& c : cases) {
        renew();
        ASSERT_EQ(read(c.text), 0) << c.text;
        EXPECT_EQ(orders(), c.orders) << c.text;
        EXPECT_EQ(geometries(), c.geometries) << c.text;
    }
}

// An even ring that fails the count alternates: every atom ends with
// exactly one double bond and no bond stays aromatic or untyped.
TEST_F(BondTyping, AntiaromaticRingsAlternate) {
    for (const char* text : {"c1ccc1", "c1ccccccc1"}) {
        renew();
        ASSERT_EQ(read(text), 0) << text;
        for (int i = 0; i < atomCount(); ++i)
            EXPECT_EQ(GetCenterBondProfile(atom(i)), 0x110u) << text << " atom " << i;
    }
}

// A ring written with an explicit single ring bond keeps that bond in the
// typing pass of the aromaticity perception.
TEST_F(BondTyping, WrittenSingleRingBondBlocksTypingAromaticity) {
    ASSERT_EQ(read("c1cccc-c1"), 0);
    int aromatic = 0;
    for (int i = 0; i < linkCount(); ++i) aromatic += link(i)->order == 5;
    EXPECT_EQ(aromatic, 0) << orders();
}

// Ring and conjugated systems where the local rules leave an atom with a
// wrong valence (a carbon a bond short, a neutral NH with four bonds, a
// hydrogen on a bare "n") get their double bonds placed again. Each atom's valence (bond orders plus written
// hydrogens) is the same in every Kekule structure, so the table checks
// it and not one particular placement.
TEST_F(BondTyping, WrongValencesAreRepairedAsKekuleStructures) {
    struct Case {
        const char* text;
        const char* valences;  // per atom, in order
    };
    const Case cases[] = {
        {"c1c[nH+]c[nH]1", "33433"},  // imidazolium: the rules put the double bond on the NH
        {"c1[nH+]c[nH]c1", "34333"},
        {"c1ccc2c[n+]3CCc4ccccc4c3cc2c1", "333434224333344343"},  // fused [n+], berberine core
        {"C1Cc2cc(c(cc2-c2cc3c(c[n+]12)c(OC)c(OC)cc3)OC)OC", "22434434434434421421332121"},
        {"c1nc(n(c1[N+]([O-])=O)CCO)C", "334344122211"},  // metronidazole in this atom order
        // Selenium and tellurium rings: two carbons were left a bond short.
        {"c1cc[se]c1", "33323"},
        {"c1cc[te]c1", "33323"},
        {"c1ccc2[se]ccc2c1", "333423343"},
        // Conjugated systems through atoms in no ring the ring search finds:
        // porphin (its bare "n" took hydrogens as pyrrole nitrogens) and a
        // triarylmethane iminium (its central carbon was left a radical).
        {"c2c3cc4ccc(cc1ccc(n1)cc1ccc(cc(c2)n3)[nH]1)[nH]4", "343433434334334334343333"},
        {"CN(c1ccc(cc1)c(c1ccc(cc1)N(C)C)c1ccc(cc1)[nH2+])C", "13433433443343331143343341"},
    };
    for (const Case& c : cases) {
        renew();
        ASSERT_EQ(read(c.text), 0) << c.text;
        std::string valences;
        for (int i = 0; i < atomCount(); ++i) {
            const _Center* centre = atom(i);
            int valence = centre->explicitHydrogens > 0 ? centre->explicitHydrogens : 0;
            for (int k = 0; k < centre->linkCount; ++k) {
                ASSERT_LE(centre->links[k]->order, 4) << c.text << " atom " << i << ": not a Kekule structure";
                valence += centre->links[k]->order;
            }
            valences += static_cast<char>('0' + valence);
        }
        EXPECT_EQ(valences, c.valences) << c.text << " orders " << orders();
    }
}

// The repair touches only systems with a wrong valence: thiophene keeps
// the rules' placement, and a double bond written in the text never moves
// (a text whose written double bond leaves an aromatic atom without one is
// refused: Parser.AtomsNoMoleculeHasAreRefusedByName).
TEST_F(BondTyping, RepairLeavesOtherSystemsAndWrittenBondsAlone) {
    struct Case {
        const char* text;
        const char* orders;
    };
    const Case cases[] = {
        {"c1ccsc1", "55555"},
        {"c1ccc=cc1", "212121"},
    };
    for (const Case& c : cases) {
        renew();
        ASSERT_EQ(read(c.text), 0) << c.text;
        EXPECT_EQ(orders(), c.orders) << c.text;
    }
}

}  // namespace
