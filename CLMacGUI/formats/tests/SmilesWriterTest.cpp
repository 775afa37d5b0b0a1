// The canonical SMILES writer: the dialect's texts, independence of atom
// order, round trips through the reader, and the ranking primitives.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <random>
#include <string>
#include <vector>

#include "CLMacGUI/formats/NameDatabase.h"
#include "CLMacGUI/formats/SmilesWriter.h"
#include "CLMacGUI/formats/tests/SmilesFixture.h"
#include "CLMacGUI/model/Molecule.h"

namespace {

// The tab-separated fields of a line of a committed list.
std::vector<std::string> TabFields(const char* line) {
    std::string rest(line, std::strcspn(line, "\n"));
    std::vector<std::string> fields;
    for (size_t at = 0; at <= rest.size();) {
        size_t tab = rest.find('\t', at);
        if (tab == std::string::npos) tab = rest.size();
        fields.push_back(rest.substr(at, tab - at));
        at = tab + 1;
    }
    return fields;
}

// The rows of a committed list, its '#' lines left out, as tab-separated
// fields.
std::vector<std::vector<std::string>> FixtureRows(const char* name) {
    std::vector<std::vector<std::string>> rows;
    std::FILE* file = std::fopen((std::string(OV_TEST_DATA_DIR) + "/" + name).c_str(), "r");
    if (!file) {
        ADD_FAILURE() << "no " << name;
        return rows;
    }
    static char line[65536];
    while (std::fgets(line, sizeof line, file))
        if (line[0] != '#') rows.push_back(TabFields(line));
    std::fclose(file);
    return rows;
}

// A text without its stereo marks.
std::string Unmarked(std::string t) {
    t.erase(std::remove_if(t.begin(), t.end(), [](char c) { return c == '/' || c == '\\' || c == '@'; }), t.end());
    return t;
}

class SmilesWriterTest : public SmilesFixture {
  protected:
    // The text of the structure built from `text`, which is to end with
    // `status` (kSmilesAtomsMeet leaves the structure complete).
    std::string canonical(const std::string& text, int status = 0) {
        renew();
        reader = CSmilesReader();
        EXPECT_EQ(reader.GetFromSmiles(molecule, text, &errorText, &errorPosition), status) << text << ": " << errorText;
        return writer.PutToSmiles(molecule);
    }
    CSmilesWriter writer;
};

TEST_F(SmilesWriterTest, DialectTexts) {
    struct Case {
        const char* input;
        const char* expected;
    } cases[] = {
        {"C", "C"},
        {"c1ccccc1", "c1ccccc1"},
        {"C1=CC=CC=C1", "c1ccccc1"},
        {"C=C", "cc"},                // both carbons sp2, the double bond unwritten
        {"CC", "CC"},
        {"C#C", "C#C"},
        {"O", "O"},
        {"[NH4+]", "[NH4+]"},
        {"[O-]C", "[O-]C"},  // hydrogens count in the depth: the oxygen starts
        {"[Fe+3]", "[Fe+3]"},
        {"[Cl-3]", "[Cl-3]"},
        {"[C+1/2]", "[C+1/2]"},  // a charged atom grows no hydrogens
    };
    for (const Case& k : cases) EXPECT_EQ(canonical(k.input), k.expected) << k.input;
}

TEST_F(SmilesWriterTest, CarbonylDoubleBondIsWritten) {
    std::string text = canonical("CC(=O)C");
    EXPECT_EQ(text, "O=c(C)C");
    EXPECT_NE(text.find('c'), std::string::npos) << text;  // the sp2 carbon in lower case
}

// The same structure in different atom orders gives one text, and the text
// reads back to itself.
TEST_F(SmilesWriterTest, IndependentOfAtomOrderAndStable) {
    const std::vector<std::vector<std::string>> orders = {
        {"CCO", "OCC", "C(O)C"},
        {"CC(=O)Oc1ccccc1C(=O)O", "OC(=O)c1ccccc1OC(C)=O", "c1cccc(OC(C)=O)c1C(O)=O"},
        {"c1ccc2ccccc2c1", "c1cc2ccccc2cc1", "C1=CC2=CC=CC=C2C=C1"},
        {"Cn1cnc2c1c(=O)n(C)c(=O)n2C", "CN1C(=O)N(C)c2ncn(C)c2C1=O", "O=c1n(C)c(=O)c2n(C)cnc2n1C"},
        // (S)-ibuprofen: its centre is written whichever way the text runs.
        {"CC(C)Cc1ccc(cc1)[C@H](C)C(O)=O", "c1c([C@@H](C(O)=O)C)ccc(c1)CC(C)C", "OC([C@@H](C)c1ccc(CC(C)C)cc1)=O",
         "c1([C@H](C)C(=O)O)ccc(CC(C)C)cc1"},
        {"C1CCCCC1.O", "O.C1CCCCC1"},
        {"NCC(=O)NCC(=O)O", "OC(=O)CNC(=O)CN"},
        // Porphin in three Kekule structures: the cis/trans marks of its meso
        // bonds (in the macrocycle only) follow the reader's placement.
        {"c1cc2cc3ccc(cc4ccc(cc5ccc(cc1n2)[nH]5)n4)[nH]3", "C1=CC2=CC3=CC=C(N3)C=C3N=C(C=C4NC(=CC1=N2)C=C4)C=C3",
         "C1=Cc2cc3ccc(cc4nc(cc5ccc(cc1n2)[nH]5)C=C4)[nH]3"},
    };
    for (const auto& group : orders) {
        std::string first = canonical(group[0]);
        ASSERT_FALSE(first.empty()) << group[0];
        for (const std::string& other : group) EXPECT_EQ(canonical(other), first) << other;
        EXPECT_EQ(canonical(first), first) << "round trip of " << first;
    }
}

// Atoms that tie on every ranking key but that no symmetry of the molecule
// maps onto each other (mirror images in the decalins, bridge atoms that
// only the pseudo-chiral marks of the bridgeheads tell apart, ends of a
// diene that only E and Z tell apart, lone ions) are started from by the
// smallest text, so every atom order gives one text, marks included.
TEST_F(SmilesWriterTest, TiedStartsGiveOneTextWithMarks) {
    const std::vector<std::vector<std::string>> orders = {
        {"[Na+].[Cl-]", "[Cl-].[Na+]"},
        // trans-decalin
        {"C1CCC[C@H]2CCCC[C@@H]21", "C1CCC[C@H]2[C@H]1CCCC2", "C1CC[C@H]2[C@@H](CCCC2)C1", "C1[C@H]2CCCC[C@@H]2CCC1",
         "C1[C@H]2[C@@H](CCCC2)CCC1"},
        // cis-decalin
        {"C1CCC[C@H]2CCCC[C@@H]12", "C1CCC[C@H]2CCCC[C@H]21", "C1CC[C@H]2[C@@H](C1)CCCC2", "C1[C@H]2CCCC[C@H]2CCC1",
         "C1[C@H]2[C@@H](CCC1)CCCC2"},
        // norbornane
        {"C12CC(CC1)CC2", "C12CC(CC2)CC1", "C12CCC(C1)CC2", "C1C2CCC1CC2", "C1CC2CCC1C2"},
        // meso-tartaric acid and cis-cyclohexane-1,2-diol: mirror-image starts
        {"OC([C@@H](O)[C@@H](O)C(O)=O)=O", "O=C(O)[C@H]([C@H](C(O)=O)O)O", "O[C@@H](C(=O)O)[C@H](O)C(=O)O",
         "C([C@@H]([C@H](O)C(O)=O)O)(=O)O", "[C@@H](O)([C@@H](C(=O)O)O)C(O)=O"},
        // (2E,4Z)-hexa-2,4-diene: the methyls tie on the graph alone
        {"C/C=C/C=C\\C", "C/C=C\\C=C\\C", "C\\C=C\\C=C/C", "C\\C=C/C=C/C"},
        {"C1CC[C@H]([C@H](C1)O)O", "C1CC[C@@H](O)[C@@H](O)C1", "C1CC[C@H]([C@@H](O)C1)O", "[C@@H]1(O)[C@@H](CCCC1)O",
         "[C@H]1(O)CCCC[C@H]1O", "O[C@H]1[C@H](CCCC1)O"},
    };
    for (const auto& group : orders) {
        std::string first = canonical(group[0]);
        ASSERT_FALSE(first.empty()) << group[0];
        for (const std::string& other : group) EXPECT_EQ(canonical(other), first) << group[0] << " and " << other;
        EXPECT_EQ(canonical(first), first) << "round trip of " << first;
    }
}

// Tied bare leaves (the fluorines of a CF3, the oxygens of a sulfonyl or
// phosphonic acid, the methyls of a t-butyl) are walked in one order only,
// and such leaves tied as starts (the first two) walked from once: the
// texts are those that walking every order and start gave, next to stereo
// centres and double bonds too, and where tied branches hold tied leaves
// on several levels (the last two), whose walks spend the text's allowance
// for ties.
TEST_F(SmilesWriterTest, TiedLeavesGiveTheTextOfEveryOrder) {
    const struct {
        const char* input;
        const char* expected;
        int status;  // of the build: the last alkane is too crowded for any structure (RDKit embeds none)
    } cases[] = {
        {"FC(F)(F)c1ccc(cc1)S(=O)(=O)NC(C)(C)C", "FC(c1ccc([S](=O)(=O)NC(C)(C)C)cc1)(F)F", 0},
        {"CC(C)(C)c1ccc(cc1)P(=O)(O)O", "CC(c1ccc(cc1)[P](=O)(O)O)(C)C", 0},
        {"OC(=O)[C@@H](N)CC(C)(C)C(F)(F)F", "FC(F)(F)C(C[C@@H](c(O)=O)N)(C)C", 0},
        {"C/C=C/C(C)(C)C(Cl)(Cl)Cl", "ClC(C(/cc/C)(C)C)(Cl)Cl", 0},
        {"CS(=O)(=O)N(C(F)(F)F)C(F)(F)F", "FC(N([S](=O)(=O)C)C(F)(F)F)(F)F", 0},
        {"C(C(C(F)(F)F)(C(F)(F)F)C(F)(F)F)(C(C(F)(F)F)(C(F)(F)F)C(F)(F)F)(C(C(F)(F)F)(C(F)(F)F)C(F)(F)F)"
         "C(C(F)(F)F)(C(F)(F)F)C(F)(F)F",
         "FC(C(C(C(C(F)(F)F)(C(F)(F)F)C(F)(F)F)(C(C(F)(F)F)(C(F)(F)F)C(F)(F)F)C(C(F)(F)F)(C(F)(F)F)C(F)(F)F)"
         "(C(F)(F)F)C(F)(F)F)(F)F", 0},
        {"C(C(C(C)(C)C)(C(C)(C)C)C(C)(C)C)(C(C(C)(C)C)(C(C)(C)C)C(C)(C)C)(C(C(C)(C)C)(C(C)(C)C)C(C)(C)C)"
         "C(C(C)(C)C)(C(C)(C)C)C(C)(C)C",
         "CC(C)(C)C(C(C(C(C)(C)C)(C(C)(C)C)C(C)(C)C)(C(C(C)(C)C)(C(C)(C)C)C(C)(C)C)C(C(C)(C)C)(C(C)(C)C)C(C)(C)C)"
         "(C(C)(C)C)C(C)(C)C",
         kSmilesAtomsMeet},
    };
    for (const auto& k : cases) EXPECT_EQ(canonical(k.input, k.status), k.expected) << k.input;
}

// One molecule, one perception and one text, whatever form it is written
// in: the common five-membered heteroaromatics, fused and charged ones,
// lower-case and Kekule, in RDKit's atom orders. Kekule sulphur rings
// (thiophene, thiazole, benzothiazole) and ring anions were left Kekule and
// gave a second canonical text ("c1cccS1" beside "c1cc:[S]:c1"). The
// aromatic bonds are those RDKit finds.
TEST_F(SmilesWriterTest, KekuleAndAromaticFormsGiveOnePerceptionAndOneText) {
    const struct {
        const char* name;
        int aromatic;  // aromatic bonds
        std::vector<const char*> forms;
    } molecules[] = {
        {"pyrrole", 5, {"c1cc[nH]c1", "c1[nH]ccc1", "C1=CNC=C1", "C1=CC=CN1"}},
        {"thiophene", 5, {"c1ccsc1", "s1cccc1", "C1=CSC=C1", "C1=CC=CS1"}},
        {"furan", 5, {"c1ccoc1", "c1occc1", "C1=COC=C1", "C1=CC=CO1"}},
        {"pyrazole", 5, {"c1cc[nH]n1", "c1c[nH]nc1", "C1=CNN=C1", "C1=CC=NN1"}},
        {"imidazole", 5, {"c1c[nH]cn1", "[nH]1cncc1", "C1=CNC=N1", "C1N=CNC=1"}},
        {"tetrazole", 5, {"c1nnn[nH]1", "n1n[nH]cn1", "C1=NN=NN1", "N1=NN=CN1"}},
        {"thiazole", 5, {"c1cscn1", "c1nccs1", "C1=CSC=N1", "C1=CN=CS1"}},
        {"isothiazole", 5, {"c1ccsn1", "c1nscc1", "C1=CSN=C1", "C1=CC=NS1"}},
        {"1,2,4-triazole", 5, {"c1nc[nH]n1", "n1cn[nH]c1", "C1=NC=NN1", "N1N=CN=C1"}},
        {"thiadiazole", 5, {"c1nncs1", "n1cscn1", "C1=NN=CS1", "C1SC=NN=1"}},
        {"indole", 10, {"c1ccc2[nH]ccc2c1", "c1cccc2[nH]ccc21", "C1=CC=C2NC=CC2=C1", "C1=CC2C(N1)=CC=CC=2"}},
        {"benzimidazole", 10, {"c1ccc2[nH]cnc2c1", "c12c(cccc2)nc[nH]1", "C1=CC=C2NC=NC2=C1", "C1C=C2C(=CC=1)N=CN2"}},
        {"benzothiazole", 10, {"c1ccc2scnc2c1", "c1sc2c(cccc2)n1", "C1=CC=C2SC=NC2=C1", "C1SC2=CC=CC=C2N=1"}},
        {"benzothiophene", 10, {"c1ccc2sccc2c1", "c12ccccc1ccs2", "C1=CC=C2SC=CC2=C1", "C12C=CSC2=CC=CC=1"}},
        {"purine", 10, {"c1ncc2[nH]cnc2n1", "n1cc2c(nc1)nc[nH]2", "C1=NC=C2NC=NC2=N1", "C12NC=NC2=NC=NC=1"}},
        {"adenine", 10, {"Nc1ncnc2[nH]cnc12", "Nc1ncnc2[nH]cnc21", "NC1=NC=NC2=C1N=CN2", "C12=C(C(=NC=N1)N)N=CN2"}},
        {"N-methylpyrrole", 5, {"Cn1cccc1", "c1ccn(c1)C", "CN1C=CC=C1", "C1C=CN(C)C=1"}},
        {"1-methylimidazolium", 5, {"C[n+]1cc[nH]c1", "[n+]1(cc[nH]c1)C", "C[N+]1=CNC=C1", "C1NC=[N+](C=1)C"}},
        {"imidazolium", 5, {"c1c[nH+]c[nH]1", "c1[nH]c[nH+]c1", "C1=C[NH+]=CN1", "C1=[NH+]C=CN1"}},
        {"pyrrolide", 5, {"c1cc[n-]c1", "c1ccc[n-]1", "C1=C[N-]C=C1", "[N-]1C=CC=C1"}},
        {"tetrazolide", 5, {"c1nnn[n-]1", "n1[n-]cnn1", "C1=NN=N[N-]1", "[N-]1N=NN=C1"}},
        {"cyclopentadienide", 5, {"c1cc[cH-]c1", "c1c[cH-]cc1", "C1=C[CH-]C=C1", "C1[CH-]C=CC=1"}},
        {"thiopyrylium", 6, {"c1cc[s+]cc1", "c1ccc[s+]c1", "C1=CC=[S+]C=C1", "[S+]1C=CC=CC=1"}},
        {"pyridinium", 6, {"c1cc[nH+]cc1", "[nH+]1ccccc1", "C1=CC=[NH+]C=C1", "C1C=C[NH+]=CC=1"}},
        {"N-acetylpyrrole", 5, {"CC(=O)n1cccc1", "CC(n1cccc1)=O", "CC(=O)N1C=CC=C1", "O=C(N1C=CC=C1)C"}},
        {"2-aminothiazole", 5, {"Nc1nccs1", "s1ccnc1N", "NC1=NC=CS1", "S1C(=NC=C1)N"}},
        {"thienothiophene", 9, {"c1csc2ccsc12", "c12c(ccs2)scc1", "C1=CC2=C(C=CS2)S1", "C1SC2C=CSC=2C=1"}},
    };
    for (const auto& m : molecules) {
        std::string first;
        for (const char* form : m.forms) {
            const std::string text = canonical(form);
            int aromatic = 0;
            for (int i = 0; i < linkCount(); ++i) aromatic += link(i)->order == 5;
            EXPECT_EQ(aromatic, m.aromatic) << m.name << ": " << form;
            if (first.empty()) first = text;
            EXPECT_EQ(text, first) << m.name << ": " << form;
        }
    }
}

// Mirror images whose walk can start at either of two tied ends (a hexitol,
// the chain graph the same from both ends) keep the same start: their texts
// differ in the marks alone, so the stereo filter gives both one key, which
// reads back to itself. Keeping the smaller text as written chose the other
// end for one of them, and the key read back as a second key.
TEST_F(SmilesWriterTest, MirrorImagesWithTiedStartsShareTheirKey) {
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"OC[C@H]([C@@H]([C@@H](O)[C@H](CO)O)O)O", "OC[C@@H]([C@H]([C@H](O)[C@@H](CO)O)O)O"},
        {"OC[C@@H](O)[C@@H](O)[C@H](O)[C@@H](O)CO", "OC[C@H](O)[C@H](O)[C@@H](O)[C@H](O)CO"},
        {"C[C@H](O)[C@H](O)[C@@H](C)O", "C[C@@H](O)[C@@H](O)[C@H](C)O"},
    };
    for (const auto& [text, mirror] : pairs) {
        const std::string one = canonical(text), other = canonical(mirror);
        ASSERT_FALSE(one.empty()) << text;
        EXPECT_EQ(WithFirstMarkAnticlockwise(one), WithFirstMarkAnticlockwise(other)) << one << " and " << other;
        const std::string key = CNameDatabase::StereoFilter(one);
        EXPECT_EQ(CNameDatabase::StereoFilter(canonical(key)), key) << text;
    }
}

// A ring carbon with two equal bare neighbours (a gem-dimethyl) holds no
// configuration and gets no mark: one written there followed the
// pseudo-chiral choice of a methyl and was the same in both enantiomers of
// camphene, so the stereo filter, which makes the first mark '@', gave the
// enantiomers keys that did not read back to themselves.
TEST_F(SmilesWriterTest, GemDimethylCarbonsAreNotMarked) {
    EXPECT_EQ(canonical("CC1CCC(C)(C)CC1").find('@'), std::string::npos);
    const std::string one = canonical("C=C1[C@H]2CC[C@H](C2)C1(C)C");
    const std::string other = canonical("C=C1[C@@H]2CC[C@@H](C2)C1(C)C");
    ASSERT_NE(one, other);
    EXPECT_EQ(std::count(one.begin(), one.end(), '@'), std::count(other.begin(), other.end(), '@'));
    EXPECT_EQ(CNameDatabase::StereoFilter(one), CNameDatabase::StereoFilter(other));
    const std::string key = CNameDatabase::StereoFilter(one);
    EXPECT_EQ(CNameDatabase::StereoFilter(canonical(key)), key);
}

// Chain stereo centres carry their marks: enantiomers give mirror texts,
// which the database's stereo filter makes one key, while diastereomers
// (threonine and allo-threonine) stay apart.
TEST_F(SmilesWriterTest, ChainCentresAreMarked) {
    auto marks = [](const std::string& t) { return std::count(t.begin(), t.end(), '@'); };
    std::string l = canonical("N[C@@H](C)C(=O)O");
    std::string d = canonical("N[C@H](C)C(=O)O");
    EXPECT_NE(l, d);
    EXPECT_EQ(canonical("C[C@H](N)C(=O)O"), l);
    EXPECT_EQ(canonical(l), l);
    EXPECT_EQ(canonical(d), d);
    EXPECT_EQ(CNameDatabase::StereoFilter(l), CNameDatabase::StereoFilter(d));
    // An unmarked centre is built one way or the other, but the text left
    // it open: it is written unmarked, whatever the build chose.
    std::string built = canonical("NC(C)C(=O)O");
    EXPECT_EQ(built.find('@'), std::string::npos) << built;
    EXPECT_EQ(canonical("CC(N)C(=O)O"), built);

    std::string threonine = canonical("C[C@@H](O)[C@H](N)C(=O)O");
    std::string allo = canonical("C[C@@H](O)[C@@H](N)C(=O)O");
    EXPECT_EQ(marks(threonine), 2) << threonine;
    EXPECT_EQ(marks(allo) >= 2, true) << allo;
    EXPECT_NE(CNameDatabase::StereoFilter(threonine), CNameDatabase::StereoFilter(allo));
    EXPECT_EQ(CNameDatabase::StereoFilter(canonical("C[C@H](O)[C@@H](N)C(=O)O")),
              CNameDatabase::StereoFilter(threonine));
}

TEST_F(SmilesWriterTest, FragmentsAndLimits) {
    std::string text = canonical("CCO.C");
    EXPECT_EQ(text, "OCC.C");
    renew();
    EXPECT_EQ(writer.PutToSmiles(molecule), "");  // no atoms
    // 67 carbons and 136 hydrogens: 203 atoms.
    std::string big(67, 'C');
    renew();
    ASSERT_EQ(reader.GetFromSmiles(molecule, big, &errorText, &errorPosition), 0);
    EXPECT_EQ(writer.PutToSmiles(molecule), "");
    // The limit is a status the caller can show, not an empty success.
    std::string out = "stale";
    EXPECT_EQ(writer.PutToSmiles(molecule, &out), kSmilesWriterTooManyAtoms);
    EXPECT_EQ(out, "");
    EXPECT_NE(SmilesWriterProblem(kSmilesWriterTooManyAtoms, molecule).find("has 203 atoms"), std::string::npos);
    renew();
    EXPECT_EQ(writer.PutToSmiles(molecule, &out), 0) << "no atoms: no text and no failure";
}

// Azides (organic and ionic) and diazo groups are written without their
// bond characters ("[n-][n+]nC", "[n-][n+][n-]"); read back they keep
// their two double bonds (they came back as single bonds, a chain of
// radicals).
TEST_F(SmilesWriterTest, CumulatedNitrogenGroupsKeepTheirDoubleBonds) {
    auto doubles = [this]() {
        int count = 0;
        for (int32_t i = 0; i < molecule->main->linkCount; ++i) count += molecule->main->links[i]->order == 2;
        return count;
    };
    for (const char* text : {"CN=[N+]=[N-]", "[N-]=[N+]=NCCC(=O)O", "[N-]=[N+]=Nc1ccccc1", "O=C(N=[N+]=[N-])c1ccccc1",
                             "C=[N+]=[N-]", "[N-]=[N+]=C(C)C(=O)OC", "[N-]=[N+]=C1C=CC=C1",
                             "[N-]=[N+]=[N-]", "[Na+].[N-]=[N+]=[N-]", "[N-]=[N+]=NS(=O)(=O)c1ccccc1",
                             "[N-]=[N+]=NCCN=[N+]=[N-]"}) {
        const std::string once = canonical(text);
        const int written = doubles();
        ASSERT_FALSE(once.empty()) << text;
        EXPECT_EQ(canonical(once), once) << text;
        EXPECT_EQ(doubles(), written) << text << " read back from " << once;
    }
}

// A radical centre outside rings, with single bonds only (an aminyl N),
// is written upper case even where planar coordinates made it trigonal
// (as a molfile reading does): a lower-case atom wants a double bond, and
// the reader refuses one that cannot have it. Read back, the text is the
// same. A closed-shell chain nitrogen is written as before.
TEST_F(SmilesWriterTest, RadicalCentresOutsideRingsAreWrittenUpperCase) {
    struct Case {
        const char* input;
        const char* expected;
    } cases[] = {
        {"[NH2]", "[NH2]"},
        {"C[NH]", "[NH]C"},
        {"c1ccc(cc1)[N]c1ccccc1", "c2ccc([N]c1ccccc1)cc2"},
        {"C[N]C", "C[N]C"},
        {"CN=C", "cnC"},
    };
    for (const Case& k : cases) {
        renew();
        reader = CSmilesReader();
        ASSERT_EQ(reader.GetFromSmiles(molecule, k.input, &errorText, &errorPosition), 0) << k.input;
        for (int i = 0; i < atomCount(); ++i)
            if (atom(i)->atomicNumber == 7) atom(i)->geometry = kGeometryTrigonal;
        const std::string once = writer.PutToSmiles(molecule);
        EXPECT_EQ(once, k.expected) << k.input;
        EXPECT_EQ(canonical(once), once) << k.input;
    }
}

TEST_F(SmilesWriterTest, IsotopesAndExplicitHydrogen) {
    EXPECT_EQ(canonical("[13CH4]"), "[13CH4]");
    // The deuterium is an atom of its own; the carbon, its valence filled,
    // is written without brackets.
    EXPECT_EQ(canonical("[2H]C"), "[2H]C");
    EXPECT_EQ(canonical("C[2H]"), "[2H]C");
}

TEST_F(SmilesWriterTest, CisTransMarks) {
    std::string trans = canonical("F/C=C/F");
    std::string cis = canonical("F/C=C\\F");
    EXPECT_NE(trans, cis);
    EXPECT_EQ(canonical("F\\C=C\\F"), trans);
    EXPECT_EQ(canonical("C(/F)=C/F"), cis);  // the first mark written after its atom
    // Both bonds "/" for trans; "/" and "\" for cis.
    EXPECT_EQ(std::count(trans.begin(), trans.end(), '/'), 2) << trans;
    EXPECT_EQ(std::count(cis.begin(), cis.end(), '/'), 1) << cis;
    EXPECT_EQ(std::count(cis.begin(), cis.end(), '\\'), 1) << cis;
    // Two equal substituents on one end: no marks.
    std::string none = canonical("CC(C)=CF");
    EXPECT_EQ(none.find('/'), std::string::npos) << none;
    // A double bond in a six-ring never gets marks.
    std::string ring = canonical("C1CCC=CC1");
    EXPECT_EQ(ring.find('/'), std::string::npos) << ring;
}

// The hydrogen of a C=NH is implicit in the text, so no text says where
// it lies: the built geometry decided a mark on the carbon's side, and an
// isothiourea, a carbonylguanidine or an imidate gave one of two texts by
// the atom order. Its double bond is written unmarked in every order; an
// =N- of a written substituent (an oxime) keeps its marks.
TEST_F(SmilesWriterTest, TheHydrogenOfAnImineTakesNoMark) {
    const std::vector<std::vector<const char*>> molecules = {
        {"CSC(=N)N", "NC(=N)SC", "N=C(N)SC", "C(SC)(N)=N", "S(C)C(N)=N"},
        {"NC(=N)NC(C)=O", "N=C(N)NC(=O)C", "CC(=O)NC(N)=N", "O=C(C)NC(=N)N"},
        {"CCOC(C)=N", "N=C(C)OCC", "C(=N)(C)OCC", "CC(=N)OCC", "O(CC)C(C)=N"},
        {"COC(=N)c1ccccc1", "N=C(OC)c1ccccc1", "c1ccccc1C(OC)=N", "c1ccc(cc1)C(=N)OC"},
    };
    for (const auto& orders : molecules) {
        const std::string first = canonical(orders[0]);
        EXPECT_EQ(first.find_first_of("/\\"), std::string::npos) << orders[0] << " -> " << first;
        for (const char* text : orders) EXPECT_EQ(canonical(text), first) << text;
    }
    const std::string oxime = canonical("CC/C(C)=N/O");
    EXPECT_NE(oxime.find_first_of("/\\"), std::string::npos) << oxime;
    EXPECT_NE(canonical("CC/C(C)=N\\O"), oxime);
}

TEST_F(SmilesWriterTest, HashAndDepthAreCopiedBack) {
    canonical("CCO");
    // The two carbons differ; the hydrogens keep hash 0.
    EXPECT_NE(atom(0)->hash, 0u);
    EXPECT_NE(atom(0)->hash, atom(1)->hash);
    EXPECT_EQ(atom(0)->ranking[1], 3);  // H-C-C-O-H: three bonds to the hydroxyl hydrogen
    for (int i = 3; i < atomCount(); ++i) EXPECT_EQ(atom(i)->hash, 0u);
    // Symmetric atoms get equal hashes.
    canonical("CCC");
    EXPECT_EQ(atom(0)->hash, atom(2)->hash);
}

TEST_F(SmilesWriterTest, ChiralSmilesFromGeometry) {
    // Seen from +z, three points anticlockwise in the x-y plane below.
    renew();
    _Center* c = insertAtom(molecule, nullptr, 6, 4, 0, 0, 0, 0);
    _Center* v = insertAtom(molecule, nullptr, 1, 1, 0, 0, 0, 1);
    _Center* n0 = insertAtom(molecule, nullptr, 9, 1, 0, 1, 0, -0.3);
    _Center* n1 = insertAtom(molecule, nullptr, 17, 1, 0, -0.5, 0.8, -0.3);
    _Center* n2 = insertAtom(molecule, nullptr, 35, 1, 0, -0.5, -0.8, -0.3);
    _Center* anti[3] = {n0, n1, n2};
    _Center* clock[3] = {n0, n2, n1};
    std::string a = CSmilesWriter::ChiralSmiles(v, c, anti);
    std::string b = CSmilesWriter::ChiralSmiles(v, c, clock);
    EXPECT_FALSE(a.empty());
    EXPECT_FALSE(b.empty());
    EXPECT_NE(a, b);
    _Center* same[3] = {n0, n0, n1};
    EXPECT_EQ(CSmilesWriter::ChiralSmiles(v, c, same), "");
    EXPECT_EQ(CSmilesWriter::ChiralSmiles(c, c, anti), "");  // view at the centre
}

}  // namespace

namespace {

// Every reference SMILES: the canonical text reads back to itself.
TEST_F(SmilesWriterTest, ReferenceListRoundTrips) {
    std::FILE* file = std::fopen((std::string(OV_TEST_DATA_DIR) + "/smiles_reference.txt").c_str(), "r");
    ASSERT_NE(file, nullptr);
    char line[4096];
    int checked = 0, failed = 0;
    while (std::fgets(line, sizeof line, file)) {
        if (line[0] == '#') continue;
        std::string smiles(line, std::strcspn(line, "\t\n"));
        std::string text = canonical(smiles);
        if (text.empty()) continue;
        ++checked;
        // Marks included: the built geometry of the text must give the
        // text's own marks back.
        std::string again = canonical(text);
        if (again != text) {
            ++failed;
            if (failed < 20) ADD_FAILURE() << smiles << " -> " << text << " -> " << again;
        }
    }
    std::fclose(file);
    EXPECT_EQ(failed, 0) << "of " << checked;
}

// The canonical texts of the reference list, taken together, are those the
// writer has always given: a change of ranking, walk or marks that moves
// any one of them (a name-database key) changes the fingerprint. (Changed
// on purpose: 37 texts of Kekule sulphur rings, thiopyrylium and ring
// carbanions, now aromatic as their lower-case forms; then 35 texts whose
// cis/trans marks are read and written as SMILES defines them, relative to
// the direction each marked bond is written: 10 stilbene-like texts that
// marked a branch of the first atom built the other isomer, 6 of arginine
// write the mark of the hydrogen of its =NH, written after the nitrogen,
// the other way, 19 write a ring closure's mark as seen from each end;
// then 17 texts of arginine, metformin and amiloride no longer mark the
// hydrogen of their C=NH, which their texts leave open and the built
// geometry decided, so each order of one molecule gave one of two texts;
// then the texts that leave a centre (491) or a double bond open no longer
// mark the configuration the build chose for it; then 51 texts that open
// with a bare sulfonyl or phosphoryl atom, "S(=O)(=O)N..." and
// "P(=O)(O)O...", whose S and P now take the hydrogen the text implies, as
// RDKit reads them; then 46 texts of azides and diazo groups, whose N+
// of two double bonds has them written, "[n-]=[n+]=nC": the reader places
// unwritten double bonds one to an atom.)
TEST_F(SmilesWriterTest, ReferenceTextsKeepTheirFingerprint) {
    std::FILE* file = std::fopen((std::string(OV_TEST_DATA_DIR) + "/smiles_reference.txt").c_str(), "r");
    ASSERT_NE(file, nullptr);
    char line[4096];
    int texts = 0;
    uint64_t fingerprint = 14695981039346656037ull;  // FNV-1a over the texts, each ended by a newline
    while (std::fgets(line, sizeof line, file)) {
        if (line[0] == '#') continue;
        const std::string text = canonical(std::string(line, std::strcspn(line, "\t\n"))) + "\n";
        texts += text.size() > 1;
        for (unsigned char c : text) fingerprint = (fingerprint ^ c) * 1099511628211ull;
    }
    std::fclose(file);
    EXPECT_EQ(texts, 4586);
    EXPECT_EQ(fingerprint, 544717799809273465ull);
}

}  // namespace

namespace {

// Ten random atom orders of each of 400 NCI structures (RDKit, committed)
// give one canonical text each. The inputs leave double bonds unspecified,
// and ring centres unspecified, so the built geometry decides and the writer
// writes what it finds: the texts are compared without '/', '\\' and '@'.
TEST_F(SmilesWriterTest, RandomAtomOrdersGiveOneText) {
    std::FILE* file = std::fopen((std::string(OV_TEST_DATA_DIR) + "/random_orders.txt").c_str(), "r");
    ASSERT_NE(file, nullptr);
    static char line[65536];
    int molecules = 0, differing = 0;
    while (std::fgets(line, sizeof line, file)) {
        if (line[0] == '#') continue;
        const std::vector<std::string> orders = TabFields(line);
        ++molecules;
        std::string first = Unmarked(canonical(orders[0]));
        for (const std::string& o : orders) {
            std::string text = Unmarked(canonical(o));
            if (text != first) {
                ++differing;
                if (differing < 10) ADD_FAILURE() << orders[0] << ": " << first << " but " << o << ": " << text;
                break;
            }
        }
    }
    std::fclose(file);
    EXPECT_EQ(molecules, 400);
    EXPECT_EQ(differing, 0);
}

// The molecule's atoms and bonds copied into `into` in a shuffled order,
// with what the writer reads of them (element, geometry code, charge,
// isotope, free-valence mark, coordinates).
void Renumber(_Molecule* from, _Molecule* into, unsigned seed) {
    const _Structure* s = from->main;
    std::vector<int32_t> atoms(static_cast<size_t>(s->centreCount)), links(static_cast<size_t>(s->linkCount));
    for (size_t i = 0; i < atoms.size(); ++i) atoms[i] = static_cast<int32_t>(i);
    for (size_t i = 0; i < links.size(); ++i) links[i] = static_cast<int32_t>(i);
    std::mt19937 random(seed);
    std::shuffle(atoms.begin(), atoms.end(), random);
    std::shuffle(links.begin(), links.end(), random);
    std::vector<_Center*> copyOf(atoms.size());
    for (int32_t i : atoms) {
        _Center* c = s->centres[i];
        _Center* copy = insertAtom(into, nullptr, c->atomicNumber, c->geometry, 0, c->x, c->y, c->z);
        copy->isotope = c->isotope;
        copy->formalCharge = c->formalCharge;
        copy->flags = c->flags;
        c->serial = i;
        copyOf[static_cast<size_t>(i)] = copy;
    }
    for (int32_t i : links) {
        const _Link* l = s->links[i];
        // Each bond from either end, as a shuffled file would list it.
        _Center* a = copyOf[static_cast<size_t>(l->a->serial)];
        _Center* b = copyOf[static_cast<size_t>(l->b->serial)];
        if (random() & 1) std::swap(a, b);
        insertLink(into, a, b, l->order);
    }
}

// One built structure, its atoms and bonds numbered in ten random orders,
// gives one canonical text with its stereo marks: the writer ranks and
// marks what the structure is, not how it is numbered. 500 NCI structures,
// half of them with stereo marks, their stereo open or fixed.
TEST_F(SmilesWriterTest, RenumberedStructuresGiveOneText) {
    std::FILE* file = std::fopen((std::string(OV_TEST_DATA_DIR) + "/stereo_orders.txt").c_str(), "r");
    ASSERT_NE(file, nullptr);
    static char line[65536];
    int molecules = 0, differing = 0;
    _Molecule* copy = nullptr;
    ASSERT_EQ(addMolecule(&copy, pools), 0);
    ASSERT_EQ(initMolecule(copy, 1), 0);
    while (std::fgets(line, sizeof line, file)) {
        if (line[0] == '#') continue;
        const std::vector<std::string> fields = TabFields(line);
        ASSERT_GT(fields.size(), 1u);
        const std::string& text = fields[1];
        ++molecules;
        const std::string built = canonical(text);
        for (unsigned seed = 1; seed <= 10; ++seed) {
            freeMoleculeData(copy);
            ASSERT_EQ(initMolecule(copy, 0), 0);
            Renumber(molecule, copy, seed);
            const std::string again = writer.PutToSmiles(copy);
            if (again == built) continue;
            ++differing;
            if (differing <= 10) ADD_FAILURE() << text << ": " << built << " but renumbered (" << seed << ") " << again;
            break;
        }
    }
    std::fclose(file);
    freeMolecule(copy, pools);
    EXPECT_EQ(molecules, 500);
    EXPECT_EQ(differing, 0);
}

// Ten random atom orders of 500 NCI structures, half of them with stereo
// marks (RDKit, committed; tools/smiles/make_stereo_orders.py) give one
// canonical text each: with its stereo marks where the text fixes every
// stereo element, without them where it leaves one open (the build then
// decides it, and another order may build the other isomer).
TEST_F(SmilesWriterTest, RandomAtomOrdersOfStereoStructuresGiveOneText) {
    std::FILE* file = std::fopen((std::string(OV_TEST_DATA_DIR) + "/stereo_orders.txt").c_str(), "r");
    ASSERT_NE(file, nullptr);
    static char line[65536];
    int molecules = 0, fixed = 0, differing = 0;
    while (std::fgets(line, sizeof line, file)) {
        if (line[0] == '#') continue;
        const std::vector<std::string> fields = TabFields(line);
        ASSERT_EQ(fields.size(), 11u);
        const bool open = fields[0] == "1";
        ++molecules;
        fixed += !open;
        std::string first;
        for (size_t k = 1; k < fields.size(); ++k) {
            std::string text = canonical(fields[k]);
            if (open) text = Unmarked(text);
            if (k == 1) first = text;
            if (text == first) continue;
            ++differing;
            if (differing <= 10) ADD_FAILURE() << fields[1] << ": " << first << " but " << fields[k] << ": " << text;
            break;
        }
    }
    std::fclose(file);
    EXPECT_EQ(molecules, 500);
    EXPECT_EQ(fixed, 301);
    EXPECT_EQ(differing, 0);
}

}  // namespace

namespace {

// Twenty random atom orders of molecules whose stereo a text leaves open
// or states (RDKit, committed; tools/smiles/make_open_stereo_orders.py)
// give one canonical text each, with a mark for every configuration the
// text states and none for what it leaves open: the build's choice of an
// open centre or double bond used to be marked, so an ester typed in 11
// orders gave '[C@@H]' in 6 and '[C@H]' in 5. The text reads back to itself.
TEST_F(SmilesWriterTest, AtomOrdersGiveOneTextMarkingOnlyStatedStereo) {
    std::FILE* file = std::fopen((std::string(OV_TEST_DATA_DIR) + "/open_stereo_orders.txt").c_str(), "r");
    ASSERT_NE(file, nullptr);
    static char line[65536];
    int molecules = 0;
    while (std::fgets(line, sizeof line, file)) {
        if (line[0] == '#') continue;
        const std::vector<std::string> fields = TabFields(line);
        ASSERT_EQ(fields.size(), 23u) << fields[0];
        ++molecules;
        const std::string& name = fields[0];
        const int centres = std::stoi(fields[1]);
        const bool doubleBond = fields[2] == "1";
        const std::string first = canonical(fields[3]);
        int marks = 0;  // '@' and '@@' alike
        for (size_t at = first.find('@'); at != std::string::npos; at = first.find('@', at + 1)) {
            ++marks;
            if (at + 1 < first.size() && first[at + 1] == '@') ++at;
        }
        EXPECT_EQ(marks, centres) << name << ": " << first;
        EXPECT_EQ(first.find_first_of("/\\") != std::string::npos, doubleBond) << name << ": " << first;
        EXPECT_EQ(canonical(first), first) << name;
        for (size_t k = 4; k < fields.size(); ++k) EXPECT_EQ(canonical(fields[k]), first) << name << ": " << fields[k];
    }
    std::fclose(file);
    EXPECT_EQ(molecules, 24);
}

}  // namespace

namespace {

// A 3-D file states where the hydrogen of a C=NH lies (its reading flags no
// stereo open): the imine's E/Z is marked on its bracketed hydrogen, one
// text in every atom order, the two isomers apart, each reading back to
// itself. A typed text that leaves it open stays unmarked.
TEST_F(SmilesWriterTest, AnImineHydrogenStatedByAFileIsMarked) {
    const std::string open = canonical("CC(=N)c1ccccc1");
    EXPECT_EQ(open.find_first_of("/\\"), std::string::npos) << open;
    const std::string e = canonical("C/C(=N/[H])c1ccccc1"), z = canonical("C/C(=N\\[H])c1ccccc1");
    EXPECT_NE(e, z);
    for (const std::string& t : {e, z}) {
        EXPECT_NE(t.find("[H]"), std::string::npos) << t;
        EXPECT_EQ(canonical(t), t);
    }
    // The structure built from the open text, as a file gives it.
    canonical("N=C(C)c1ccccc1");
    for (int i = 0; i < atomCount(); ++i) atom(i)->flags &= ~(kCenterStereoOpen | kCenterDoubleBondOpen);
    const std::string stated = writer.PutToSmiles(molecule);
    EXPECT_TRUE(stated == e || stated == z) << stated;
    _Molecule* copy = nullptr;
    ASSERT_EQ(addMolecule(&copy, pools), 0);
    for (unsigned seed = 1; seed <= 10; ++seed) {
        ASSERT_EQ(initMolecule(copy, 0), 0);
        Renumber(molecule, copy, seed);
        EXPECT_EQ(writer.PutToSmiles(copy), stated) << seed;
        freeMoleculeData(copy);
    }
    freeMolecule(copy, pools);
}

}  // namespace

namespace {

// Chains whose middle carbon lies between two branches alike but for their
// configuration (ribitol and xylitol, ribaric and xylaric acid, the
// 2,4-dichloropentan-3-ols, branches alike two bonds out), and the chiral
// forms whose middle carbon is no stereo centre (the arabitols): four
// stereoisomers of each parent, six random atom orders each (RDKit,
// committed; tools/smiles/make_pseudo_asymmetric_orders.py). Every order
// of one isomer gives one text, isomers RDKit tells apart get texts of
// their own (the middle carbon went unmarked, so ribitol and xylitol shared
// one), and each text reads back to itself.
TEST_F(SmilesWriterTest, PseudoAsymmetricCentresTellMesoFormsApart) {
    const auto rows = FixtureRows("pseudo_asymmetric_orders.txt");
    std::map<std::string, std::string> isomerOfText;  // our text -> RDKit's canonical text
    for (const std::vector<std::string>& fields : rows) {
        ASSERT_EQ(fields.size(), 8u) << fields[0];
        const std::string first = canonical(fields[2]);
        for (size_t k = 3; k < fields.size(); ++k) EXPECT_EQ(canonical(fields[k]), first) << fields[0] << ": " << fields[k];
        EXPECT_EQ(canonical(first), first) << fields[0];
        // A meso form marks its middle carbon too; the chiral form only the
        // two outer centres.
        const bool meso = fields[1].find_first_of("rs") != std::string::npos;
        int marked = 0;
        for (size_t at = first.find("[C@"); at != std::string::npos; at = first.find("[C@", at + 1)) ++marked;
        EXPECT_EQ(marked, meso ? 3 : 2) << fields[0] << ": " << first;
        const auto named = isomerOfText.emplace(first, fields[0]);
        EXPECT_TRUE(named.second) << fields[0] << " and " << named.first->second << " both give " << first
                                  << (meso ? " (a meso form)" : "");
    }
    EXPECT_EQ(rows.size(), 16u);
}

}  // namespace

namespace {

// Legal forms that other programs read and the reader refused: aromatic
// N-oxides written with a bare n=O ("Atom 2 (n) has 4 bonds", or a carbon
// blamed in fused rings), the wildcard '*' outside brackets ("Atomic
// symbol expected."), the wildcard as an atom of an aromatic ring ("no
// placement of double bonds gives it one") and atom classes ("[CH3:1]",
// "\"]\" expected."). Each reads as RDKit reads it (committed;
// tools/smiles/make_legal_forms.py): the charge-separated [n+][O-], a
// dummy atom without hydrogens, a wildcard that takes the double bond its
// aromatic ring needs of it or none, a class that changes nothing; the
// same atoms and charges, and the canonical text of RDKit's own reading.
TEST_F(SmilesWriterTest, LegalFormsReadAsOtherProgramsReadThem) {
    const auto rows = FixtureRows("legal_forms.txt");
    for (const std::vector<std::string>& fields : rows) {
        ASSERT_EQ(fields.size(), 4u) << fields[0];
        const std::string theirs = canonical(fields[1]);
        const std::string ours = canonical(fields[0]);
        EXPECT_EQ(ours, theirs) << fields[0];
        EXPECT_EQ(atomCount(), std::atoi(fields[2].c_str())) << fields[0];
        std::vector<int> charges, expected;
        for (int i = 0; i < atomCount(); ++i) {
            const CFraction q = atom(i)->formalCharge;
            if (q.numerator != kFormalChargeUnset && q.numerator != 0) charges.push_back(q.numerator);
        }
        for (const char* at = fields[3].c_str(); *at;) {
            char* end = nullptr;
            expected.push_back(int(std::strtol(at, &end, 10)));
            at = end + std::strspn(end, " ");
        }
        std::sort(charges.begin(), charges.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(charges, expected) << fields[0];
    }
    EXPECT_EQ(rows.size(), 34u);
}

// Configurations the builder does not make (square plane, trigonal
// bipyramid, octahedron, allene, and '@' at a centre of six neighbours) are
// read and built without their mark, which the canonical text then lacks:
// the conversion says so, naming each atom and its mark, where it used to
// end with 0. All 30 octahedral orders of one cobalt complex give one text.
TEST_F(SmilesWriterTest, ConfigurationsNotBuiltAreNamedNotDroppedInSilence) {
    const struct {
        const char* text;
        const char* named;
    } cases[] = {
        {"F[Co@OH25](Cl)(Br)(I)(O)N", "atom 2 (Co) @OH25."},
        {"Cl[Pt@SP1](Cl)([NH3])[NH3]", "atom 2 (Pt) @SP1."},
        {"S[As@TB1](F)(Cl)(Br)N", "atom 2 (As) @TB1."},
        {"OC(Cl)=[C@AL1]=C(C)F", "atom 4 (C) @AL1."},
        {"F[Co@](Cl)(Br)(I)(O)N", "atom 2 (Co) @."},
        {"F[Co@OH1](Cl)(Br)(I)(O)N.F[Pt@SP3](Cl)(Br)I", "atoms 2 (Co) @OH1, 9 (Pt) @SP3."},
    };
    for (const auto& c : cases) {
        const std::string text = canonical(c.text, kSmilesConfigurationNotKept);
        EXPECT_EQ(errorText.find("Only tetrahedral centres and double bonds are built with their configuration;"), 0u)
            << errorText;
        EXPECT_NE(errorText.find(c.named), std::string::npos) << c.text << ": " << errorText;
        EXPECT_EQ(text.find('@'), std::string::npos) << text;
        EXPECT_GT(atomCount(), 5) << "the structure is complete";
    }
    EXPECT_EQ(canonical("F[Co](Cl)(Br)(I)(O)N"), canonical("F[Co@OH7](Cl)(Br)(I)(O)N", kSmilesConfigurationNotKept));
    std::set<std::string> texts;
    for (int order = 1; order <= 30; ++order)
        texts.insert(canonical("F[Co@OH" + std::to_string(order) + "](Cl)(Br)(I)(O)N", kSmilesConfigurationNotKept));
    EXPECT_EQ(texts.size(), 1u);
    EXPECT_NE(canonical("F[C@TH1](Cl)(Br)I").find('@'), std::string::npos) << "the tetrahedral class is kept";
}

}  // namespace
