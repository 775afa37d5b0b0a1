// Cis/trans marks as SMILES defines them, relative to the direction in
// which each marked bond is written: 'F/C=C/F' is trans, 'C(/F)=C/F' cis.
// Texts that other programs write (marks on a bond written after its
// double-bond atom, in a branch or at a ring closure) build their isomer,
// and every spelling of a molecule gives one canonical text, which reads
// back as the same isomer.
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "CLMacGUI/formats/SmilesWriter.h"
#include "CLMacGUI/formats/tests/CisTransLabels.h"
#include "CLMacGUI/formats/tests/SmilesFixture.h"

namespace {

class SmilesCisTransTest : public SmilesFixture {
  protected:
    // The structure of `text`, built whole; what its labels say that the
    // coordinates do not (empty when all hold).
    std::string build(const std::string& text, const std::string& labels) {
        renew();
        reader = CSmilesReader();
        const int status = reader.GetFromSmiles(molecule, text, &errorText, &errorPosition);
        if (status != 0) return "status " + std::to_string(status) + " " + errorText;
        return CisTransLabelsDiffer(molecule, ParseCisTransLabels(labels));
    }
    CSmilesWriter writer;
};

// Spellings of one molecule each, with RDKit's reading of their marks
// (tools/smiles/make_ez_orders.py's labels): the marked bond written
// before or after its double-bond atom, in a branch of the first atom or
// of the second, at a ring closure, two marks on one atom.
TEST_F(SmilesCisTransTest, MarksReadRelativeToTheDirectionTheirBondIsWritten) {
    struct Case {
        const char* molecule;
        const char* text;
        const char* labels;
    } cases[] = {
        {"fumaric acid", "C(=C/C(=O)O)\\C(=O)O", "5-0-1-2:t"},  // as PubChem writes it
        {"fumaric acid", "OC(=O)/C=C/C(=O)O", "1-3-4-5:t"},
        {"fumaric acid", "C(\\C(=O)O)=C/C(=O)O", "1-0-4-5:t"},
        {"maleic acid", "C(=C\\C(=O)O)\\C(=O)O", "5-0-1-2:c"},
        {"maleic acid", "OC(=O)/C=C\\C(=O)O", "1-3-4-5:c"},
        {"maleic acid", "C(/C(=O)O)=C/C(=O)O", "1-0-4-5:c"},
        {"E-1-chloropropene", "C(\\Cl)=C/C", "1-0-2-3:t"},
        {"E-1-chloropropene", "Cl/C=C/C", "0-1-2-3:t"},
        {"Z-1-chloropropene", "C(/Cl)=C/C", "1-0-2-3:c"},
        {"Z-1-chloropropene", "Cl/C=C\\C", "0-1-2-3:c"},
        {"Z-1,2-difluoroethene", "C(/F)=C/F", "1-0-2-3:c"},
        {"E-1,2-difluoroethene", "F/C=C/F", "0-1-2-3:t"},
        {"E,E-hexa-2,4-diene", "C(=C/C=C/C)\\C", "5-0-1-2:t 1-2-3-4:t"},
        {"E,E-hexa-2,4-diene", "C/C=C/C=C/C", "0-1-2-3:t 2-3-4-5:t"},
        {"E,Z-hexa-2,4-diene", "C(=C/C=C\\C)\\C", "5-0-1-2:t 1-2-3-4:c"},
        {"E,Z-hexa-2,4-diene", "C/C=C/C=C\\C", "0-1-2-3:t 2-3-4-5:c"},
        {"E-2-benzylidenecyclohexanone", "O=C1CCCC/C1=C\\c1ccccc1", "1-6-7-8:t"},
        {"Z-2-benzylidenecyclohexanone", "C(=C1/CCCCC1=O)\\c1ccccc1", "8-0-1-6:c"},
        {"Z-2-benzylidenecyclohexanone", "c1ccccc1/C=C1/CCCCC1=O", "5-6-7-12:c"},
        {"Z-1-chloro-1,2-difluoroethene", "F/C(/Cl)=C/F", "2-1-3-4:c"},
        {"Z-1-chloro-1,2-difluoroethene", "C(/Cl)(\\F)=C/F", "1-0-3-4:c"},
        {"Z-1-chloro-1,2-difluoroethene", "FC(/Cl)=C/F", "2-1-3-4:c"},
        {"Z-1,2-difluoropropene", "C(=C(/C)\\F)\\F", "4-0-1-3:c"},
        {"E-1,2-difluoropropene", "C(\\F)=C(/F)C", "1-0-2-3:t"},
        {"E-cyclooctene", "C/1=C\\CCCCCC1", "7-0-1-2:t"},
        {"Z-cyclooctene", "C\\1=C\\CCCCCC1", "7-0-1-2:c"},
        {"Z-cyclooctene", "C1=C\\CCCCCC/1", "7-0-1-2:c"},
        {"Z-cyclooctene", "C\\1=C\\CCCCCC/1", "7-0-1-2:c"},
    };
    std::map<std::string, std::string> texts;  // molecule -> its canonical text
    for (const Case& k : cases) {
        EXPECT_EQ(build(k.text, k.labels), "") << k.molecule << ": " << k.text;
        const std::string text = writer.PutToSmiles(molecule);
        const std::vector<std::string> built = CisTransByHash(molecule);
        auto [first, added] = texts.emplace(k.molecule, text);
        EXPECT_EQ(text, first->second) << k.molecule << ": " << k.text;
        // The canonical text reads back as the same isomer, and to itself.
        renew();
        ASSERT_EQ(reader.GetFromSmiles(molecule, text, &errorText, &errorPosition), 0) << text;
        EXPECT_EQ(writer.PutToSmiles(molecule), text) << k.text;
        EXPECT_EQ(CisTransByHash(molecule), built) << k.text << " -> " << text;
    }
}

// 92 molecules with cis/trans double bonds (acids, halo-alkenes, dienes
// and polyenes, cross-conjugated trienes, ring-exo double bonds, rings of
// eight and ten, oximes, hydrazones, imines, azo compounds, retinals,
// tamoxifen), each as listed, as RDKit writes it canonically and in twelve
// random atom orders, with RDKit's reading of each order
// (tools/smiles/make_ez_orders.py): every order builds its isomer, every
// order of a molecule gives one canonical text, and that text reads back
// as the same isomer.
TEST_F(SmilesCisTransTest, EveryAtomOrderBuildsItsIsomerAndGivesOneText) {
    std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/ez_orders.txt");
    ASSERT_TRUE(in);
    std::map<std::string, std::string> texts;
    std::map<std::string, std::vector<std::string>> isomers;
    int orders = 0, wrongIsomer = 0, otherText = 0, wrongReadBack = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const size_t tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1);
        ASSERT_NE(tab2, std::string::npos) << line;
        const std::string name = line.substr(0, tab1), text = line.substr(tab1 + 1, tab2 - tab1 - 1);
        ++orders;
        const std::string differs = build(text, line.substr(tab2 + 1));
        if (!differs.empty() && ++wrongIsomer <= 10) ADD_FAILURE() << name << ": " << text << ":" << differs;
        const std::string canonical = writer.PutToSmiles(molecule);
        auto [first, added] = texts.emplace(name, canonical);
        if (canonical != first->second && ++otherText <= 10)
            ADD_FAILURE() << name << ": " << text << " gives " << canonical << ", another order " << first->second;
        if (!added) continue;
        // The first order's canonical text, read back.
        const std::vector<std::string> built = CisTransByHash(molecule);
        renew();
        reader = CSmilesReader();
        const int status = reader.GetFromSmiles(molecule, canonical, &errorText, &errorPosition);
        if ((status != 0 || writer.PutToSmiles(molecule) != canonical || CisTransByHash(molecule) != built) &&
            ++wrongReadBack <= 10)
            ADD_FAILURE() << name << ": " << canonical << " does not read back as its isomer";
    }
    EXPECT_EQ(texts.size(), 92u);
    EXPECT_GE(orders, 1200);
    EXPECT_EQ(wrongIsomer, 0);
    EXPECT_EQ(otherText, 0);
    EXPECT_EQ(wrongReadBack, 0);
}

// Keys of name databases written before the marks were read this way take
// the marks as values of the bond: equal marks make a double bond trans,
// whichever side of its atom each marked bond is written on.
TEST_F(SmilesCisTransTest, BondValueMarksOfOlderKeys) {
    struct Case {
        const char* text;
        const char* labels;
    } cases[] = {
        {"C(/F)=C/F", "1-0-2-3:t"},
        {"F/C=C/F", "0-1-2-3:t"},
        {"F/C=C\\F", "0-1-2-3:c"},
        {"C(\\Cl)=C/C", "1-0-2-3:c"},
        {"c/1c\\CCCCCC/1", "7-0-1-2:c"},
    };
    for (const Case& k : cases) {
        renew();
        reader = CSmilesReader();
        reader.SetBondValueMarks(true);
        ASSERT_EQ(reader.GetFromSmiles(molecule, k.text, &errorText, &errorPosition), 0) << k.text;
        EXPECT_EQ(CisTransLabelsDiffer(molecule, ParseCisTransLabels(k.labels)), "") << k.text;
    }
}

}  // namespace
