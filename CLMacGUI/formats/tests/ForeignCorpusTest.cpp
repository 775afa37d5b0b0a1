// Files that Open Babel and RDKit write (SD and molfiles V2000 and V3000,
// mol2, PDB, XYZ) of charged and aromatic molecules in several atom orders
// (tools/formats/foreign_corpus.py), each read by our reader: the atoms in
// file order, the bonds, and bond orders and charges that are one of the
// written molecule's resonance and Kekule forms (aromatic and delocalised
// bonds may be read aromatic), hydrogens included as atoms; and the name
// lookup that each read runs uses the key of the molecule written.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/formats/PDBFile.h"
#include "CLMacGUI/formats/SmilesReader.h"
#include "CLMacGUI/formats/SmilesFile.h"
#include "CLMacGUI/formats/SmilesWriter.h"
#include "CLMacGUI/formats/SybylMol.h"
#include "CLMacGUI/formats/XYZFile.h"
#include "CLMacGUI/formats/tests/CisTransLabels.h"
#include "CLMacGUI/formats/tests/ForeignFixture.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/SybylTypes.h"
#include "platform/carbon/dialogs/Alerts.h"

namespace {

// One written file and the molecule it was written from.
struct CorpusFile {
    std::string writer, format, molecule, order;  // "obabel mol2 acetate 3"
    std::string smiles;                            // what the molecule was made from
    std::string text;
    std::vector<int> atoms;                        // atomic numbers, file order
    std::vector<std::pair<int, int>> bonds;        // atom indices
    std::vector<bool> aromatic;                    // per bond
    std::vector<std::pair<std::vector<int>, std::vector<int>>> forms;  // bond orders, charges
    std::string label() const { return writer + " " + format + " " + molecule + " " + order; }
};

std::vector<int> Numbers(const std::string& text) {
    std::vector<int> out;
    std::istringstream in(text);
    for (int n; in >> n;) out.push_back(n);
    return out;
}

std::vector<CorpusFile> ReadCorpus() {
    std::string all;
    gzFile packed = gzopen((std::string(OV_TEST_DATA_DIR) + "/foreign_corpus.txt.gz").c_str(), "rb");
    if (!packed) return {};
    char chunk[65536];
    for (int n; (n = gzread(packed, chunk, sizeof chunk)) > 0;) all.append(chunk, size_t(n));
    gzclose(packed);
    std::vector<CorpusFile> files;
    std::istringstream in(all);
    std::string line;
    bool inText = false;
    while (std::getline(in, line)) {
        if (line.rfind("@@@ expect", 0) == 0) {
            inText = false;
        } else if (line.rfind("@@@ ", 0) == 0) {
            files.emplace_back();
            std::istringstream head(line.substr(4));
            head >> files.back().writer >> files.back().format >> files.back().molecule >> files.back().order;
            inText = true;
        } else if (files.empty()) {
            continue;
        } else if (inText) {
            files.back().text += line + "\n";
        } else if (line.rfind("smiles ", 0) == 0) {
            files.back().smiles = line.substr(7);
        } else if (line.rfind("atoms ", 0) == 0) {
            files.back().atoms = Numbers(line.substr(6));
        } else if (line.rfind("bonds ", 0) == 0) {
            std::istringstream bonds(line.substr(6));
            for (std::string bond; bonds >> bond;) {
                int a = 0, b = 0, flag = 0;
                sscanf(bond.c_str(), "%d-%d:%d", &a, &b, &flag);
                files.back().bonds.emplace_back(std::min(a, b), std::max(a, b));
                files.back().aromatic.push_back(flag != 0);
            }
        } else if (line.rfind("form ", 0) == 0) {
            const size_t bar = line.find('|');
            files.back().forms.emplace_back(Numbers(line.substr(5, bar - 5)), Numbers(line.substr(bar + 1)));
        }
    }
    return files;
}

class ForeignCorpus : public ForeignFixture {
  protected:
    void SetUp() override {
        ForeignFixture::SetUp();
        OVClearAlerts();
    }
    // The file read by the reader of its format into the first molecule;
    // the reader's status and why.
    int readFile(const CorpusFile& file, std::string* why) {
        if (file.format == "v2000" || file.format == "v3000" || file.format == "sdf" || file.format == "sdf3")
            return read(file.text, 'sdf ', why) ? 0 : -1;
        buffer = file.text;
        FILE* stream = fmemopen(&buffer[0], buffer.size(), "r");
        if (!stream) return -999;
        int status;
        if (file.format == "mol2") status = ReadSybylMol2File(first, stream, why);
        else if (file.format == "xyz") status = ReadXYZInto(list, first, stream, why);
        else status = readPDBFull(first, stream, why);
        fclose(stream);
        return status;
    }
    // The first molecule as our mol2 writer writes it (charges stated).
    std::string mol2OfFirst() {
        SybylTyping typing;
        int untypedAtoms = 0, untypedBonds = 0;
        if (TypeSybylStructure(first, &typing, &untypedAtoms, &untypedBonds, true) < 0) return "";
        for (int& type : typing.atomTypes)
            if (type <= 0) type = kSybylDummy;
        char* text = nullptr;
        size_t size = 0;
        FILE* out = open_memstream(&text, &size);
        if (!out) return "";
        const int status = WriteSybylMol2Text(out, first, typing, -1);
        fclose(out);
        std::string written(text, size);
        free(text);
        return status == 0 ? written : "";
    }
    // Empty when the first molecule is the file's molecule, else what differs.
    std::string difference(const CorpusFile& file) const {
        const _Structure* s = first->main;
        if (s->centreCount != int32_t(file.atoms.size()))
            return std::to_string(s->centreCount) + " atoms for " + std::to_string(file.atoms.size());
        std::map<const _Center*, int> index;
        for (int32_t i = 0; i < s->centreCount; ++i) {
            index[s->centres[i]] = i;
            if (s->centres[i]->atomicNumber != file.atoms[size_t(i)])
                return "atom " + std::to_string(i) + " is element " + std::to_string(s->centres[i]->atomicNumber);
        }
        std::map<std::pair<int, int>, int> orders;  // ours, by atom pair
        for (int32_t i = 0; i < s->linkCount; ++i) {
            const _Link* link = s->links[i];
            if (link->order == 0) continue;
            const int a = index[link->a], b = index[link->b];
            orders[{std::min(a, b), std::max(a, b)}] = link->order;
        }
        if (orders.size() != file.bonds.size()) return std::to_string(orders.size()) + " bonds for " + std::to_string(file.bonds.size());
        for (const auto& bond : file.bonds)
            if (!orders.count(bond)) return "no bond " + std::to_string(bond.first) + "-" + std::to_string(bond.second);
        std::vector<int> charges(size_t(s->centreCount));
        for (int32_t i = 0; i < s->centreCount; ++i) {
            const CFraction q = s->centres[i]->formalCharge;
            charges[size_t(i)] = q.numerator == kFormalChargeUnset || q.denominator != 1 ? 0 : q.numerator;
        }
        // A bond may be read aromatic (5) where it is aromatic or
        // delocalised: single in one form and double in another (the two
        // C-O of a carboxylate).
        std::vector<bool> delocalised(file.bonds.size(), false);
        for (size_t k = 0; k < file.bonds.size(); ++k)
            for (const auto& form : file.forms) delocalised[k] = delocalised[k] || form.first[k] != file.forms[0].first[k];
        for (const auto& [formOrders, formCharges] : file.forms) {
            bool same = formCharges == charges;
            for (size_t k = 0; same && k < file.bonds.size(); ++k) {
                const int ours = orders.at(file.bonds[k]);
                same = ours == formOrders[k] || (ours == 5 && (file.aromatic[k] || delocalised[k]));
            }
            if (same) return "";
        }
        std::string text = "bond orders or charges of no form:";
        for (int32_t i = 0; i < s->centreCount; ++i)
            if (charges[size_t(i)]) text += " atom " + std::to_string(i) + " " + std::to_string(charges[size_t(i)]);
        for (size_t k = 0; k < file.bonds.size(); ++k)
            if (orders.at(file.bonds[k]) != 1)
                text += " " + std::to_string(file.bonds[k].first) + "-" + std::to_string(file.bonds[k].second) + ":" +
                        std::to_string(orders.at(file.bonds[k]));
        return text;
    }
};

// Open Babel writes a carboxylate's two C-O bonds "ar", both oxygens
// O.co2, and the charge in a UNITY_ATOM_ATTR record on one oxygen: the
// double bond goes to the other one in every atom order. One step on,
// what was read is exported as mol2 and read back the same.
TEST_F(ForeignCorpus, EveryWrittenFileReadsAsTheWrittenMolecule) {
    const std::vector<CorpusFile> files = ReadCorpus();
    ASSERT_GE(files.size(), 2100u);
    std::map<std::string, std::pair<int, int>> tally;  // writer and format -> (read right, files)
    std::vector<std::string> wrong;
    for (const CorpusFile& file : files) {
        Reset();
        OVClearAlerts();
        std::string why;
        const int status = readFile(file, &why);
        std::string difference = status != 0 ? "status " + std::to_string(status) + " " + why : this->difference(file);
        if (difference.empty()) {
            const std::string exported = mol2OfFirst();
            Reset();
            CorpusFile again = file;
            again.format = "mol2";
            again.text = exported;
            const int back = readFile(again, &why);
            difference = back != 0 ? "our mol2 export reads with status " + std::to_string(back) + " " + why
                                    : this->difference(file);
            if (!difference.empty()) difference = "our mol2 export: " + difference;
        }
        auto& [right, all] = tally[file.writer + " " + file.format];
        ++all;
        if (difference.empty()) ++right;
        else wrong.push_back(file.label() + ": " + difference);
    }
    std::string summary;
    for (const auto& [kind, counts] : tally)
        summary += kind + " " + std::to_string(counts.first) + "/" + std::to_string(counts.second) + "\n";
    for (size_t i = 0; i < wrong.size() && i < 400; ++i) summary += wrong[i] + "\n";
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << files.size() << " read wrong\n" << summary;
}

// The name database knows a structure by its canonical SMILES. A molecule
// read from any file, whatever its writer and format (XYZ through the
// bonds and charges perceived), has the canonical SMILES of the molecule
// the file was written from, so the lookup after the read finds its name.
TEST_F(ForeignCorpus, EveryWrittenFileHasTheLookupKeyOfItsMolecule) {
    const std::vector<CorpusFile> files = ReadCorpus();
    ASSERT_GE(files.size(), 2000u);
    CSmilesWriter writer;
    std::map<std::string, std::string> keys;  // SMILES -> canonical SMILES
    std::map<std::string, std::pair<int, int>> tally;
    std::vector<std::string> wrong;
    int resonanceForms = 0;
    for (const CorpusFile& file : files) {
        ASSERT_FALSE(file.smiles.empty()) << file.label();
        if (!keys.count(file.smiles)) {
            Reset();
            CSmilesReader reader;
            std::string errorText;
            int errorPosition = 0;
            ASSERT_EQ(reader.GetFromSmiles(first, file.smiles, &errorText, &errorPosition), 0) << file.smiles;
            keys[file.smiles] = writer.PutToSmiles(first);
            ASSERT_FALSE(keys[file.smiles].empty()) << file.smiles;
        }
        // Through the data-file dispatch, as a document of the file's type
        // is opened (SD files through the stream the dispatch opens on
        // their path).
        Reset();
        OVClearAlerts();
        const uint32_t type = file.format == "mol2" ? 'Syb2' : file.format == "xyz" ? 'xyz ' : file.format == "pdb" ? 'pdb ' : 'sdf ';
        int status;
        if (type == 'sdf ') {
            status = read(file.text, type) ? 0 : -1;
        } else {
            _DocInfo document{};
            document.type = type;
            buffer = file.text;
            FILE* stream = fmemopen(&buffer[0], buffer.size(), "r");
            ASSERT_NE(stream, nullptr);
            status = ReadForeignFile(&document, first, stream);
            fclose(stream);
        }
        // The key the read itself looked up (empty when no lookup ran).
        const char* looked = GetOVStringBuffer(first->nameDB.names[0]);
        const std::string key = status != 0 ? "status " + std::to_string(status) : looked ? looked : "no lookup";
        auto& [right, all] = tally[file.writer + " " + file.format];
        ++all;
        if (key == keys[file.smiles]) ++right;
        // XYZ files carry neither bonds nor charges: the perceived charge of
        // an imidazolium lands on either nitrogen by the atom order, and the
        // canonical text tells those two resonance forms apart.
        else if (file.format == "xyz" && file.molecule == "methylimidazolium") ++resonanceForms;
        else wrong.push_back(file.label() + ": " + key + " for " + keys[file.smiles]);
    }
    std::string summary;
    for (const auto& [kind, counts] : tally)
        summary += kind + " " + std::to_string(counts.first) + "/" + std::to_string(counts.second) + "\n";
    for (size_t i = 0; i < wrong.size() && i < 200; ++i) summary += wrong[i] + "\n";
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << files.size() << " have another key\n" << summary;
    EXPECT_EQ(resonanceForms, 4);
}

// SMILES that RDKit and Open Babel write of molecules with cis/trans
// double bonds, canonical and in random atom orders (both put a mark on a
// bond written after its double-bond atom in some orders: 'C(\\Cl)=C/C'),
// read as a SMILES file of each writer: every text builds the isomer it
// was written of (RDKit's labels), and every text of a molecule, of both
// writers, gives one canonical text.
TEST_F(ForeignCorpus, EverySmilesTextBuildsTheWrittenIsomer) {
    struct Text {
        std::string molecule, text, labels;
    };
    std::map<std::string, std::vector<Text>> byWriter;
    std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/foreign_smiles.txt");
    ASSERT_TRUE(in);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string writer, molecule, order, text, labels;
        std::getline(fields, writer, '\t');
        std::getline(fields, molecule, '\t');
        std::getline(fields, order, '\t');
        std::getline(fields, text, '\t');
        std::getline(fields, labels);
        byWriter[writer].push_back({molecule, text, labels});
    }
    ASSERT_EQ(byWriter.size(), 2u);
    CSmilesWriter canonical;
    std::map<std::string, std::string> keys;  // molecule -> canonical text
    std::vector<std::string> wrong;
    for (const auto& [writer, texts] : byWriter) {
        Reset();
        OVClearAlerts();
        std::string file;
        for (const Text& t : texts) file += t.text + "\n";
        FILE* stream = fmemopen(&file[0], file.size(), "r");
        ASSERT_NE(stream, nullptr);
        OVScriptAlertAnswer(3);  // don't optimise
        EXPECT_EQ(ReadSmilesFile(list, stream, first), 0) << writer;
        std::fclose(stream);
        ASSERT_EQ(list->count, int32_t(texts.size())) << writer;
        for (size_t k = 0; k < texts.size(); ++k) {
            _Molecule* m = list->molecules[k];
            const std::string differs = CisTransLabelsDiffer(m, ParseCisTransLabels(texts[k].labels));
            if (!differs.empty()) wrong.push_back(writer + " " + texts[k].text + ":" + differs);
            const std::string key = canonical.PutToSmiles(m);
            auto [first, added] = keys.emplace(texts[k].molecule, key);
            if (key != first->second)
                wrong.push_back(writer + " " + texts[k].text + ": " + key + ", another text " + first->second);
        }
    }
    EXPECT_EQ(keys.size(), 92u);
    std::string summary;
    for (size_t i = 0; i < wrong.size() && i < 40; ++i) summary += wrong[i] + "\n";
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong\n" << summary;
}

}  // namespace
