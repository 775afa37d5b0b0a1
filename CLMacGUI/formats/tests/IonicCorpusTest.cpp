// One molecule, whatever file carries it: the salts, hydrates, zwitterions,
// organic cations with their halides, anions without hydrogens and charged
// peptides of tools/formats/ionic_corpus.py (tests/data/ionic), each
// written by RDKit and Open Babel as XYZ, mol2 and PDB with and without
// CONECT records and with full, partial or blank charge columns, read as
// the molecule RDKit reads: its formula, total charge and canonical text.
#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>

#include "CLMacGUI/formats/BondMatching.h"
#include "CLMacGUI/formats/ForeignFile.h"
#include "CLMacGUI/formats/tests/PDBTestSupport.h"
#include "CLMacGUI/formats/tests/SaltFixtures.h"
#include "CLMacGUI/model/CalcSetup.h"
#include "CLMacGUI/model/Elements.h"

namespace {

const std::string kFolder = std::string(OV_TEST_DATA_DIR) + "/ionic/";

struct Answer {
    std::vector<std::string> smiles;  // RDKit's text, then its resonance forms
    std::string formula;
    int charge = 0;
};

// What a read gave.
struct Reading {
    std::string canonical, formula;
    int charge = 0;
    std::string note;  // the last alert's explanation
};

std::map<std::string, Answer> LoadAnswers() {
    std::map<std::string, Answer> answers;
    std::ifstream in(kFolder + "answers.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name;
        Answer a;
        std::string forms;
        std::getline(fields, name, '\t');
        std::getline(fields, forms, '\t');
        std::istringstream each(forms);
        for (std::string form; each >> form;) a.smiles.push_back(form);
        std::getline(fields, a.formula, '\t');
        fields >> a.charge;
        answers[name] = a;
    }
    return answers;
}

std::vector<std::string> CorpusFiles() {
    std::vector<std::string> files;
    if (DIR* dir = opendir(kFolder.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.' && std::string(entry->d_name) != "answers.txt") files.push_back(entry->d_name);
        closedir(dir);
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string Unmarked(std::string text) {
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '/' || c == '\\' || c == '@'; }),
               text.end());
    return text;
}

// Hill formula: C, H, then the others by symbol (by symbol alone without C).
std::string Formula(const _Structure* s) {
    std::map<std::string, int> counts;
    for (int32_t i = 0; i < s->centreCount; ++i) ++counts[atomLUT[s->centres[i]->atomicNumber].label];
    std::vector<std::string> order;
    if (counts.count("C")) order = {"C", "H"};
    for (const auto& [symbol, n] : counts)
        if (std::find(order.begin(), order.end(), symbol) == order.end()) order.push_back(symbol);
    std::string text;
    for (const std::string& symbol : order)
        if (counts.count(symbol)) text += symbol + (counts[symbol] > 1 ? std::to_string(counts[symbol]) : "");
    return text;
}

uint32_t TypeOf(const std::string& file) {
    if (file.size() > 4 && file.compare(file.size() - 4, 4, ".xyz") == 0) return 'xyz ';
    if (file.size() > 5 && file.compare(file.size() - 5, 5, ".mol2") == 0) return 'Syb2';
    return 'pdb ';
}

// The alerts cleared around each test, as for the PDB reader's.
class IonicCorpusTest : public PDBFixture {
  protected:
    // The file read through the reader the document dispatch uses; a PDB
    // file's first question answered with its second button ("Add Bonds";
    // "Add Hydrogens" where CONECT names every bond, so that a reading
    // that leaves an atom short shows in the formula).
    Reading readFile(const std::string& file) {
        Reset();
        OVScriptAlertAnswer(2);
        std::ifstream in(kFolder + file);
        std::stringstream text;
        text << in.rdbuf();
        buffer = text.str();
        FILE* stream = fmemopen(buffer.data(), buffer.size(), "r");
        EXPECT_NE(stream, nullptr) << file;
        Reading r;
        if (!stream) return r;
        EXPECT_EQ(ForeignReaderFor(TypeOf(file))(nullptr, list, first, stream), 0) << file;
        std::fclose(stream);
        r.canonical = Unmarked(CSmilesWriter().PutToSmiles(first));
        r.formula = Formula(first->main);
        r.charge = MoleculeFormalCharge(first);
        const auto alerts = OVShownAlerts();
        if (!alerts.empty()) r.note = alerts.back().explanation;
        return r;
    }
    std::string canonicalOf(const std::string& smiles) {
        Reset();
        return Unmarked(CanonicalOfSmiles(first, smiles));
    }
};

// Every file of the corpus reads as its molecule: the salt rule, the
// zwitterions' charges, the organic cations' halides, the multiple bonds
// of anions without hydrogens and the side chains of charged peptides
// come out the same from every file kind, whatever charges the file states.
TEST_F(IonicCorpusTest, EveryFileKindReadsAsTheMolecule) {
    const std::map<std::string, Answer> answers = LoadAnswers();
    ASSERT_EQ(answers.size(), 50u);
    std::map<std::string, std::vector<std::string>> wanted;  // any of these is right
    for (const auto& [name, a] : answers)
        for (const std::string& form : a.smiles) wanted[name].push_back(canonicalOf(form));
    std::map<std::string, std::pair<int, int>> byKind;  // kind -> right, files
    const std::vector<std::string> files = CorpusFiles();
    ASSERT_GT(files.size(), 500u);
    for (const std::string& file : files) {
        const std::string name = file.substr(0, file.find('.'));
        const std::string kind = file.substr(file.find('.') + 1);
        ASSERT_TRUE(answers.count(name)) << file;
        const Answer& a = answers.at(name);
        const Reading got = readFile(file);
        const std::vector<std::string>& forms = wanted[name];
        const bool right = std::find(forms.begin(), forms.end(), got.canonical) != forms.end() &&
                           got.formula == a.formula && got.charge == a.charge;
        auto& tally = byKind[kind];
        tally.first += right;
        ++tally.second;
        if (!right)
            ADD_FAILURE() << file << ": " << forms.front() << " " << a.formula << " " << a.charge << " but "
                          << got.canonical << " " << got.formula << " " << got.charge;
    }
    for (const auto& [kind, tally] : byKind) std::printf("%-24s %3d of %3d\n", kind.c_str(), tally.first, tally.second);
}

// The note of a read says what it placed where the file states nothing:
// the charges of an organic salt read from XYZ or mol2 were placed with
// no word of them; a charge the file states is not counted again.
TEST_F(IonicCorpusTest, TheNoteSaysWhatWasPlaced) {
    const struct {
        const char* file;
        const char* note;  // a part of the last alert's explanation; "" for no word of charges
    } cases[] = {
        {"tetramethylammonium_chloride.xyz", "2 formal charges placed where the file states none"},
        {"tetramethylammonium_chloride.rdkit.conect.blank.pdb", "2 formal charges placed where the file states none"},
        {"tetramethylammonium_chloride.rdkit.blank.pdb", "2 formal charges placed where the file states none"},
        // The N.4 type states the cation's charge: the chloride's alone is placed.
        {"tetramethylammonium_chloride.obabel.blank.mol2", "1 formal charge placed where the file states none"},
        {"glycine.rdkit.conect.partial.pdb", "1 formal charge placed where the file states none"},
        {"sodium_chloride.obabel.blank.mol2",
         "The file states no charges: 1 metal atom without bonds taken as a cation, and the anion's charges placed "
         "to balance it."},
        {"magnesium_chloride.rdkit.conect.blank.pdb", "The file states no charges: 1 metal atom"},
        {"glycine.rdkit.conect.pdb", ""},
        {"tetramethylammonium_chloride.obabel.mol2", ""},
    };
    for (const auto& c : cases) {
        const Reading got = readFile(c.file);
        if (*c.note) {
            EXPECT_NE(got.note.find(c.note), std::string::npos) << c.file << ": " << got.note;
        } else {
            EXPECT_EQ(got.note.find("charge"), std::string::npos) << c.file << ": " << got.note;
        }
    }
    // The metal's anion is told with it, not counted again.
    EXPECT_EQ(readFile("sodium_chloride.xyz").note.find("formal charge"), std::string::npos);
}

}  // namespace
